#pragma once

#include "RepositoryStore.h"

class StoreQuery;

// Entries from rows whose columns come in the lists' order: id, uid, name, the user's name,
// file name, description, date, then a block's title, hash and category; a comment's id,
// on_block, target, uid, the user's name, content, date.
class StoreRows
{
public:
    static RepositoryStore::Patch patch(const StoreQuery& q);
    static RepositoryStore::Block block(const StoreQuery& q);
    static RepositoryStore::Comment comment(const StoreQuery& q);
};
