/*
 * Turns the current row of a stepped StoreQuery into a patch, block or comment entry. Patches and
 * blocks share the first seven columns, read by readCommon, and a block adds title, hash and
 * category after them.
 */
#include "StoreRows.h"

#include "StoreQuery.h"

namespace {

template <typename Entry> void readCommon(const StoreQuery& q, Entry& e)
{
    e.id = int(q.int64(0));
    e.uid = int(q.int64(1));
    e.name = q.string(2);
    e.user = q.string(3);
    e.filename = q.string(4);
    e.description = q.string(5);
    e.date = q.int64(6);
}

} // namespace

RepositoryStore::Patch StoreRows::patch(const StoreQuery& q)
{
    RepositoryStore::Patch p;
    readCommon(q, p);
    return p;
}

RepositoryStore::Block StoreRows::block(const StoreQuery& q)
{
    RepositoryStore::Block b;
    readCommon(q, b);
    b.title = q.string(7);
    b.hash = q.string(8);
    b.category = q.string(9);
    return b;
}

RepositoryStore::Comment StoreRows::comment(const StoreQuery& q)
{
    RepositoryStore::Comment comment;
    comment.id = int(q.int64(0));
    // Any nonzero on_block marks a comment on a block; zero marks one on a patch.
    comment.onBlock = q.int64(1) != 0;
    comment.target = int(q.int64(2));
    comment.uid = int(q.int64(3));
    comment.user = q.string(4);
    comment.content = q.string(5);
    comment.date = q.int64(6);
    return comment;
}
