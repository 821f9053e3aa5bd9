/*
 * Keeps the repository's users, patches, blocks and comments in one SQLite file. Each thread gets
 * its own prepared connection, found by the store's serial in a thread-local map, while the store
 * owns every connection. Every change runs through write, which begins and commits a BEGIN
 * IMMEDIATE transaction only at the outermost level, so changes made inside transaction() join the
 * caller's and any failure rolls the whole of it back. Additions, edits and deletions share
 * addEntry, changeEntry and removeEntry, steered by a Shape and by measure, vet and bind
 * callbacks; the measured reply bytes are checked by fits before the row is written. Outcome keeps
 * refusals (no row, another owner, a bound passed, a name held) apart from database failures,
 * which are reported through the error sink.
 */
#include "RepositoryStore.h"

#include "PasswordDigest.h"
#include "ServerLimits.h"
#include "StoreQuery.h"
#include "StoreRows.h"
#include "StoreSchema.h"
#include "XmlReply.h"

#include <QDateTime>

#include <cstdio>
#include <sqlite3.h>
#include <unordered_map>

// Per entry kind: the table nextId is asked about, the word used in error messages, the list whose
// bounds fits checks, and the prepared statements for adding, reading a row before a change,
// looking up the owner, removing, and removing the entry's comments.
struct RepositoryStore::Shape
{
    const char* table;
    const char* what;
    int list; // the patch or block list; comments name theirs when added
    Statement add;
    Statement forChange;
    Statement owner;
    Statement remove;
    Statement removeComments;

    static const Shape patch;
    static const Shape block;
    static const Shape comment;
};

const RepositoryStore::Shape RepositoryStore::Shape::patch{"patches",
                                                           "patch",
                                                           StoreSchema::PatchList,
                                                           Statement::AddPatch,
                                                           Statement::PatchForChange,
                                                           Statement::PatchOwner,
                                                           Statement::RemovePatch,
                                                           Statement::RemovePatchComments};
const RepositoryStore::Shape RepositoryStore::Shape::block{"blocks",
                                                           "block",
                                                           StoreSchema::BlockList,
                                                           Statement::AddBlock,
                                                           Statement::BlockForChange,
                                                           Statement::BlockOwner,
                                                           Statement::RemoveBlock,
                                                           Statement::RemoveBlockComments};
// Comments use only `add` and `what`; Statement::Count fills the slots that changeEntry and
// removeEntry read, and in the code shown only addComment takes this shape.
const RepositoryStore::Shape RepositoryStore::Shape::comment{"comments",
                                                             "comment",
                                                             -1,
                                                             Statement::AddComment,
                                                             Statement::Count,
                                                             Statement::Count,
                                                             Statement::Count,
                                                             Statement::Count};

namespace {

// Each store takes the next value atomically, starting at 1, so two stores (even on the same path)
// never share a key in a thread's map.
std::atomic<quint64> nextSerial{1};

// This thread's connection of each store, by the store's serial (never reused, so a gone
// store's entry is never looked at again; the store closed the connection itself).
thread_local std::unordered_map<quint64, StoreConnection*> threadConnections;

} // namespace

// The path is kept so connection() can open more connections to the same file for other threads.
RepositoryStore::RepositoryStore(const QString& path) : filePath(path), serial(nextSerial++) {}

// Only the destroying thread's own map entry can be erased here; other threads' entries under this
// serial stay but are never looked up, since no later store gets this serial. Clearing
// `connections` under the mutex destroys every connection the store owns.
RepositoryStore::~RepositoryStore()
{
    const std::lock_guard<std::mutex> lock(mutex);
    threadConnections.erase(serial);
    connections.clear();
}

void RepositoryStore::setErrorSink(std::function<void(const QString&)> sink)
{
    errorSink = std::move(sink);
}

// The first connection is opened with `true` where connection() passes false, and only it runs
// StoreSchema::ready. On any failure the new store is dropped by its unique_ptr and null is
// returned.
std::unique_ptr<RepositoryStore> RepositoryStore::open(const QString& path, QString* error)
{
    std::unique_ptr<RepositoryStore> store(new RepositoryStore(path));
    auto c = std::make_unique<StoreConnection>();
    QString reason;
    // Open, schema check, then statement preparation; the first step that fails stops the rest and
    // its reason goes into `error`.
    if (!c->open(path, true, &reason) || !StoreSchema::ready(*c, &reason) || !c->prepare(&reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    }
    // The opening thread gets this connection as its own entry, so its later calls do not open a
    // second one; the lock guards `connections`, which other threads append to.
    const std::lock_guard<std::mutex> lock(store->mutex);
    threadConnections[store->serial] = c.get();
    store->connections.push_back(std::move(c));
    return store;
}

// The thread-local map is touched only by its own thread, so the lookup needs no lock. On a miss a
// new connection is opened and prepared, a failure is reported, and null is returned, which
// callers turn into Failed, false or -1.
StoreConnection* RepositoryStore::connection()
{
    const auto it = threadConnections.find(serial);
    if (it != threadConnections.end())
        return it->second;
    auto c = std::make_unique<StoreConnection>();
    QString reason;
    if (!c->open(filePath, false, &reason) || !c->prepare(&reason)) {
        report(QStringLiteral("%1: %2").arg(filePath, reason));
        return nullptr;
    }
    StoreConnection* raw = c.get();
    // The lock covers only the shared `connections` vector; `threadConnections` is per thread.
    const std::lock_guard<std::mutex> lock(mutex);
    connections.push_back(std::move(c));
    threadConnections[serial] = raw;
    return raw;
}

void RepositoryStore::report(const QString& message)
{
    if (errorSink)
        errorSink(message);
    else
        std::fprintf(stderr, "knotlattice-repository: %s\n", qPrintable(message));
}

// Always answers false, so a write body can end with `return fail(...)`, and logIn can use
// `fail(...), -1` to return -1.
bool RepositoryStore::fail(StoreConnection& c, const char* what)
{
    report(QStringLiteral("database error while %1: %2").arg(QLatin1String(what), c.lastError()));
    return false;
}

// Example: a vet answering Refused sets `outcome` to Refused, reports nothing and returns false,
// so the body stops and write rolls back; Failed is also reported; Done returns true and the body
// goes on.
bool RepositoryStore::settle(StoreConnection& c, Outcome& outcome, Outcome o, const char* what)
{
    outcome = o;
    if (o == Outcome::Failed)
        fail(c, what);
    return o == Outcome::Done;
}

// `depth` lets calls nest: only the call that finds depth 0 begins and commits. If transaction()'s
// body calls addPatch, the inner write sees depth 1, runs its body and returns its result without
// committing; an inner failure sets `broken`, and the outer level then rolls back even when its
// own body returned true.
bool RepositoryStore::write(StoreConnection& c, const std::function<bool()>& body)
{
    const bool outer = c.depth == 0;
    if (outer) {
        if (!c.execute("BEGIN IMMEDIATE"))
            return fail(c, "starting a change");
        // `broken` is cleared only when an outermost transaction starts, so a failure at any depth
        // stays recorded until that transaction ends.
        c.broken = false;
    }
    ++c.depth;
    const bool ok = body();
    --c.depth;
    if (!ok)
        c.broken = true;
    // Nested levels hand back their own result; committing or rolling back belongs to the
    // outermost level.
    if (!outer)
        return ok;
    if (c.broken) {
        c.execute("ROLLBACK");
        return false;
    }
    // A COMMIT that fails can leave the transaction open, so ROLLBACK ends it before this
    // connection's next BEGIN.
    if (!c.execute("COMMIT")) {
        fail(c, "committing a change");
        c.execute("ROLLBACK");
        return false;
    }
    // A connection's own commits leave its data_version as it was.
    ++changes;
    return true;
}

// Returns the shared `changes` counter, which write bumps for this process's own commits and this
// method bumps when this thread's connection sees the DataVersion value move. Example: baseline 5,
// another process commits, the next call reads 6, keeps 6 and increments `changes`. With no
// connection or a failed read it also increments, so callers see a change rather than keep stale
// replies.
quint64 RepositoryStore::generation()
{
    StoreConnection* c = connection();
    if (!c)
        return ++changes;
    StoreQuery q((*c)[Statement::DataVersion]);
    if (q.step() != SQLITE_ROW)
        return ++changes;
    // Changes from other connections, this process's or another's. A connection's first reading
    // is its baseline: every worker opens one on its first request, and counting that as a
    // change would drop the shared replies of the others. An outside change made before it
    // opened is seen by the connections open then.
    const qint64 version = q.int64(0);
    // A negative stored value marks a connection that has not read the value yet.
    if (c->dataVersion < 0) {
        c->dataVersion = version;
        return changes.load();
    }
    if (version != c->dataVersion) {
        c->dataVersion = version;
        return ++changes;
    }
    return changes.load();
}

// With no connection `body` never runs and the answer is false.
bool RepositoryStore::transaction(const std::function<bool()>& body)
{
    StoreConnection* c = connection();
    return c && write(*c, body);
}

// Zero means "use the clock", so a fixed time of exactly 0 cannot be chosen.
qint64 RepositoryStore::now() const
{
    const qint64 fixed = fixedTime.load();
    return fixed ? fixed : QDateTime::currentSecsSinceEpoch();
}

// Examples: "" and "   " are refused as blank, " bob" because it differs from its trimmed form,
// 101 QChars as too long. Each QChar is then checked, so a tab (a control character) or a
// zero-width joiner (a format character) is refused.
bool RepositoryStore::acceptableUserName(const QString& name)
{
    if (name.trimmed().isEmpty() || name != name.trimmed() || name.size() > 100)
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

// Only the size is checked; an empty file passes.
bool RepositoryStore::acceptableFile(const QByteArray& data)
{
    return data.size() <= serverlimits::maxFileBytes;
}

// --- Users ---------------------------------------------------------------------------------

RepositoryStore::Outcome RepositoryStore::addUser(const QString& name, const QByteArray& password,
                                                  int* uid)
{
    // The name is checked before a connection is taken or the slow derivation runs.
    if (!acceptableUserName(name))
        return Outcome::Refused;
    StoreConnection* c = connection();
    if (!c)
        return Outcome::Failed;
    // Salt and digest are made before write, so the key derivation runs before BEGIN IMMEDIATE
    // takes the write lock rather than while holding it.
    const QByteArray salt = PasswordDigest::newSalt();
    const QByteArray digest =
        PasswordDigest::derive(password, salt, serverlimits::passwordIterations);
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        {
            // The lookup and the insert run in one immediate transaction, so two adds of the same
            // name cannot both pass the check; the inner scope ends the lookup before the insert.
            StoreQuery taken((*c)[Statement::UserNamed]);
            const int rc = taken.text(1, name).step();
            if (rc != SQLITE_DONE)
                return settle(*c, outcome, rc == SQLITE_ROW ? Outcome::Refused : Outcome::Failed,
                              "looking up a user");
        }
        StoreQuery q((*c)[Statement::AddUser]);
        q.text(1, name).blob(2, salt).blob(3, digest).integer(4, serverlimits::passwordIterations);
        if (q.step() != SQLITE_DONE)
            return fail(*c, "adding a user");
        // Read on the same connection right after the insert, inside the transaction, so it is
        // this row's id.
        if (uid)
            *uid = int(sqlite3_last_insert_rowid(c->db));
        outcome = Outcome::Done;
        return true;
    });
    return outcome;
}

// The user's row is copied and its statement reset before the slow derivation: a statement
// left open holds a read of the file, and while any is held the write-ahead log cannot start
// over, so it grows with every change.
int RepositoryStore::logIn(const QString& name, const QByteArray& password)
{
    StoreConnection* c = connection();
    if (!c)
        return -1;
    int uid = 0;
    QByteArray salt;
    int iterations = 0;
    QByteArray digest;
    {
        StoreQuery q((*c)[Statement::LogIn]);
        const int rc = q.text(1, name).step();
        // A step error reports and returns -1; no row leaves uid 0, which the dummy derivation
        // below handles.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail(*c, "logging in"), -1;
        if (rc == SQLITE_ROW) {
            uid = int(q.int64(0));
            salt = q.bytes(1);
            iterations = int(q.int64(2));
            digest = q.bytes(3);
        }
    }
    if (!uid) {
        // As long as a known name takes, so the time tells no names.
        PasswordDigest::derive(password, QByteArray(PasswordDigest::saltBytes, 'x'),
                               serverlimits::passwordIterations);
        return 0;
    }
    // The row's own salt and iteration count are used, so users stored with another iteration
    // count still verify.
    return PasswordDigest::matches(password, salt, iterations, digest) ? uid : 0;
}

// Three answers: true for a match; false with `failed` false for an unknown uid or a wrong
// password; false with `failed` true only when the database failed.
bool RepositoryStore::checkPassword(int uid, const QByteArray& password, bool* failed)
{
    if (failed)
        *failed = false;
    auto failure = [failed] {
        if (failed)
            *failed = true;
        return false;
    };
    StoreConnection* c = connection();
    if (!c)
        return failure();
    QByteArray salt;
    int iterations = 0;
    QByteArray digest;
    {
        StoreQuery q((*c)[Statement::PasswordOf]);
        const int rc = q.integer(1, uid).step();
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            return fail(*c, "checking a password"), failure();
        salt = q.bytes(0);
        iterations = int(q.int64(1));
        digest = q.bytes(2);
    }
    return PasswordDigest::matches(password, salt, iterations, digest);
}

// Nothing to bind; rows come in the order the Users statement yields them.
bool RepositoryStore::users(QList<User>& out)
{
    out.clear();
    return readRows(
        Statement::Users, [](StoreQuery&) {},
        [&out](StoreQuery& q) {
            out.append({int(q.int64(0)), q.string(1)});
        },
        "listing users");
}

// --- Bounds --------------------------------------------------------------------------------

int RepositoryStore::nextId(StoreConnection& c, const char* table)
{
    // The table name is bound as text; anything but a row gives 0, which addEntry treats as a
    // failure.
    StoreQuery q(c[Statement::NextId]);
    return q.text(1, QLatin1String(table)).step() == SQLITE_ROW ? int(q.int64(0)) : 0;
}

// An unknown uid still answers true with an empty name; only a step error answers false, so
// addEntry goes on for such a uid with an empty user name.
bool RepositoryStore::userName(StoreConnection& c, int uid, QString& out)
{
    StoreQuery q(c[Statement::UserName]);
    const int rc = q.integer(1, uid).step();
    out = rc == SQLITE_ROW ? q.string(0) : QString();
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Rows whose first column is -1 are everyone's totals for the list, other rows the user's; a
// missing row leaves zeros. `frame` is the list's fixed XML wrapping, so the bound covers the
// whole reply. A count or size of zero or less skips its check: changeEntry passes 0 entries and
// the byte change, so an entry going from 500 to 450 reply bytes (-50) is never refused, while one
// going from 400 to 520 is checked with 120 more bytes.
RepositoryStore::Outcome RepositoryStore::fits(StoreConnection& c, int list, qint64 owner, int uid,
                                               int entries, qint64 bytes)
{
    if (!bounded.load() || (entries <= 0 && bytes <= 0))
        return Outcome::Done;
    StoreQuery q(c[Statement::ListTotals]);
    q.integer(1, list).integer(2, owner).integer(3, uid);
    qint64 held[2][2] = {{0, 0}, {0, 0}}; // everyone's, the user's: entries, bytes
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const int who = q.int64(0) == -1 ? 0 : 1;
        held[who][0] = q.int64(1);
        held[who][1] = q.int64(2);
    }
    if (rc != SQLITE_DONE)
        return Outcome::Failed;
    const qint64 frame = XmlReply::frameBytes(StoreSchema::listRoot(StoreSchema::List(list)));
    using namespace serverlimits;
    const bool within = (entries <= 0 || (held[0][0] + entries <= maxListEntries &&
                                          held[1][0] + entries <= maxUserListEntries)) &&
                        (bytes <= 0 || (frame + held[0][1] + bytes <= maxListReplyBytes &&
                                        frame + held[1][1] + bytes <= maxUserListReplyBytes));
    return within ? Outcome::Done : Outcome::Refused;
}

RepositoryStore::Outcome RepositoryStore::blockNameFree(StoreConnection& c, const QString& name,
                                                        int id)
{
    // With bounds off every name is free, so duplicate block names can be stored.
    if (!bounded.load())
        return Outcome::Done;
    StoreQuery q(c[Statement::BlockNameHeld]);
    // The entry's own id is bound too, so an entry keeping its own name is not refused; any other
    // row holding the name refuses.
    const int rc = q.text(1, name).integer(2, id).step();
    return rc == SQLITE_DONE  ? Outcome::Done
           : rc == SQLITE_ROW ? Outcome::Refused
                              : Outcome::Failed;
}

// --- Changes -------------------------------------------------------------------------------

RepositoryStore::Outcome
RepositoryStore::addEntry(const Shape& shape, int list, qint64 owner, int uid,
                          const std::function<qint64(int id, const QString& user)>& measure,
                          const Vet& vet, const Bind& bind, int* id)
{
    // Flow inside one transaction: take the next id and the user's name, measure the reply bytes,
    // vet, check the bounds, insert. The first refusal or failure stops it and rolls it back.
    StoreConnection* c = connection();
    if (!c)
        return Outcome::Failed;
    const QByteArray what = QByteArray("adding a ") + shape.what;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        // Taken inside the immediate transaction, so the id measured into the reply is the one the
        // insert gets.
        const int newId = nextId(*c, shape.table);
        QString user;
        if (!newId || !userName(*c, uid, user))
            return fail(*c, what);
        // Measure runs before vet, so addBlock's vet sees the new id that measure wrote into its
        // copy, not the id it was given.
        const qint64 bytes = measure(newId, user);
        if ((vet && !settle(*c, outcome, vet(*c), what)) ||
            !settle(*c, outcome, fits(*c, list, owner, uid, 1, bytes), what))
            return false;
        StoreQuery q((*c)[shape.add]);
        // Parameters 1 to 3 are the same for every shape; bind fills from 4 on.
        q.integer(1, newId).integer(2, uid).integer(3, bytes);
        bind(q);
        if (q.step() != SQLITE_DONE)
            return settle(*c, outcome, Outcome::Failed, what);
        if (id)
            *id = newId;
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::addPatch(const Patch& given, int* id)
{
    // An oversized file is refused before any database work.
    if (!acceptableFile(given.data))
        return Outcome::Refused;
    // A copy, because measure writes the new id and user name into it.
    Patch p = given;
    p.date = p.date ? p.date : now();
    return addEntry(
        Shape::patch, StoreSchema::PatchList, 0, p.uid,
        [&p](int newId, const QString& user) {
            p.id = newId;
            p.user = user;
            return XmlReply::entryBytes(p);
        },
        nullptr,
        [&p](StoreQuery& q) {
            q.text(4, p.name).text(5, p.filename).text(6, p.description).blob(7, p.data);
            q.integer(8, p.date);
        },
        id);
}

RepositoryStore::Outcome RepositoryStore::addBlock(const Block& given, int* id)
{
    if (!acceptableFile(given.data))
        return Outcome::Refused;
    Block b = given;
    b.date = b.date ? b.date : now();
    return addEntry(
        Shape::block, StoreSchema::BlockList, 0, b.uid,
        [&b](int newId, const QString& user) {
            b.id = newId;
            b.user = user;
            return XmlReply::entryBytes(b);
        },
        [this, &b](StoreConnection& c) { return blockNameFree(c, b.name, b.id); },
        [&b](StoreQuery& q) {
            q.text(4, b.name).text(5, b.title).text(6, b.filename).text(7, b.hash);
            q.text(8, b.description).text(9, b.category).blob(10, b.data).integer(11, b.date);
        },
        id);
}

RepositoryStore::Outcome RepositoryStore::addComment(const Comment& given, int* id)
{
    Comment n = given;
    n.date = n.date ? n.date : now();
    // The owner passed to fits is the commented entry and the list its comments, so the bounds
    // count only that entry's comments and the user's share of them.
    return addEntry(
        Shape::comment, n.onBlock ? StoreSchema::BlockComments : StoreSchema::PatchComments,
        n.target, n.uid,
        [&n](int newId, const QString& user) {
            n.id = newId;
            n.user = user;
            return XmlReply::entryBytes(n);
        },
        // Refused when the entry commented on does not exist.
        [&n](StoreConnection& c) {
            StoreQuery exists(c[n.onBlock ? Statement::BlockExists : Statement::PatchExists]);
            const int rc = exists.integer(1, n.target).step();
            return rc == SQLITE_ROW    ? Outcome::Done
                   : rc == SQLITE_DONE ? Outcome::Refused
                                       : Outcome::Failed;
        },
        [&n](StoreQuery& q) {
            // onBlock is stored as 1 or 0, the form comments() binds when listing an entry's
            // comments.
            q.integer(4, n.onBlock ? 1 : 0).integer(5, n.target).text(6, n.content);
            q.integer(7, n.date);
        },
        id);
}

RepositoryStore::Outcome RepositoryStore::changeEntry(const Shape& shape, int id, int uid,
                                                      Statement change, const Measure& measure,
                                                      const Vet& vet, const Bind& bind)
{
    // Same shape as addEntry, but against an existing row: check ownership, measure, vet, check
    // the byte change against the bounds, then run `change`.
    StoreConnection* c = connection();
    if (!c)
        return Outcome::Failed;
    const QByteArray what = QByteArray("changing a ") + shape.what;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        qint64 before = 0;
        qint64 bytes = 0;
        {
            StoreQuery row((*c)[shape.forChange]);
            const int rc = row.integer(1, id).step();
            // A missing row or another owner refuses; only a step error counts as a failure.
            if (rc != SQLITE_ROW || row.int64(0) != uid)
                return settle(*c, outcome,
                              rc == SQLITE_ROW || rc == SQLITE_DONE ? Outcome::Refused
                                                                    : Outcome::Failed,
                              what);
            // Column 0 is the owner, column 1 the stored reply bytes; measure reads the rest while
            // the row is still open, and the scope ends the statement before the update.
            before = row.int64(1);
            bytes = measure(row);
        }
        if ((vet && !settle(*c, outcome, vet(*c), what)) ||
            !settle(*c, outcome, fits(*c, shape.list, 0, uid, 0, bytes - before), what))
            return false;
        StoreQuery q((*c)[change]);
        // Parameter 1 is always the new reply bytes; bind numbers from 2, with the id last.
        q.integer(1, bytes);
        bind(q);
        if (q.step() != SQLITE_DONE)
            return settle(*c, outcome, Outcome::Failed, what);
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::updatePatch(int id, int uid, const PatchEdit& edit)
{
    // The file size is checked only when a file comes with the edit.
    if (edit.withFile && !acceptableFile(edit.data))
        return Outcome::Refused;
    return changeEntry(
        Shape::patch, id, uid,
        edit.withFile ? Statement::ChangePatchWithFile : Statement::ChangePatch,
        [&](StoreQuery& row) {
            Patch p;
            p.id = id;
            p.uid = uid;
            p.user = row.string(2);
            // Without a new file the stored file name is kept, so the measured bytes match what
            // the row will hold.
            p.filename = edit.withFile ? edit.filename : row.string(3);
            p.date = row.int64(4);
            p.name = edit.name;
            p.description = edit.description;
            return XmlReply::entryBytes(p);
        },
        nullptr,
        [&](StoreQuery& q) {
            // The id's position follows the statement: 6 with a file, 4 without.
            q.text(2, edit.name).text(3, edit.description);
            if (edit.withFile)
                q.text(4, edit.filename).blob(5, edit.data).integer(6, id);
            else
                q.integer(4, id);
        });
}

RepositoryStore::Outcome RepositoryStore::updateBlock(int id, int uid, const BlockEdit& edit)
{
    if (edit.withFile && !acceptableFile(edit.data))
        return Outcome::Refused;
    return changeEntry(
        Shape::block, id, uid,
        edit.withFile ? Statement::ChangeBlockWithFile : Statement::ChangeBlock,
        [&](StoreQuery& row) {
            Block b;
            b.id = id;
            b.uid = uid;
            b.user = row.string(2);
            // Name, file name, hash and category change only with a file, so the name vet below
            // runs only then.
            b.name = edit.withFile ? edit.name : row.string(3);
            b.filename = edit.withFile ? edit.filename : row.string(4);
            b.hash = edit.withFile ? edit.hash : row.string(5);
            b.category = edit.withFile ? edit.category : row.string(6);
            b.date = row.int64(7);
            b.title = edit.title;
            b.description = edit.description;
            return XmlReply::entryBytes(b);
        },
        [&](StoreConnection& c) {
            return edit.withFile ? blockNameFree(c, edit.name, id) : Outcome::Done;
        },
        [&](StoreQuery& q) {
            q.text(2, edit.title).text(3, edit.description);
            if (edit.withFile) {
                q.text(4, edit.name).text(5, edit.hash).text(6, edit.filename);
                q.text(7, edit.category).blob(8, edit.data).integer(9, id);
            } else {
                q.integer(4, id);
            }
        });
}

RepositoryStore::Outcome RepositoryStore::removeEntry(const Shape& shape, int id, int uid)
{
    StoreConnection* c = connection();
    if (!c)
        return Outcome::Failed;
    const QByteArray what = QByteArray("removing a ") + shape.what;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        {
            // Same ownership rule as changeEntry: no row or another owner refuses.
            StoreQuery owner((*c)[shape.owner]);
            const int rc = owner.integer(1, id).step();
            if (rc != SQLITE_ROW || owner.int64(0) != uid)
                return settle(*c, outcome,
                              rc == SQLITE_ROW || rc == SQLITE_DONE ? Outcome::Refused
                                                                    : Outcome::Failed,
                              what);
        }
        StoreQuery entry((*c)[shape.remove]);
        StoreQuery notes((*c)[shape.removeComments]);
        // The entry is removed first; `&&` skips the comments when that step fails, and the
        // rollback undoes either way.
        const bool ok = entry.integer(1, id).step() == SQLITE_DONE &&
                        notes.integer(1, id).step() == SQLITE_DONE;
        return settle(*c, outcome, ok ? Outcome::Done : Outcome::Failed, what);
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::deletePatch(int id, int uid)
{
    return removeEntry(Shape::patch, id, uid);
}

RepositoryStore::Outcome RepositoryStore::deleteBlock(int id, int uid)
{
    return removeEntry(Shape::block, id, uid);
}

// --- Reads ---------------------------------------------------------------------------------

namespace {

// A row reader for a patch or block list: each row's entry, with its file from `dataColumn`
// unless that is -1.
template <typename Entry>
std::function<void(StoreQuery&)> appendEntry(QList<Entry>& out, Entry (*read)(const StoreQuery&),
                                             int dataColumn)
{
    // Holds `out` by reference, so it must run only while the list is alive, as in patches() and
    // blocks(). The file column is 7 for patches and 10 for blocks.
    return [&out, read, dataColumn](StoreQuery& q) {
        Entry e = read(q);
        if (dataColumn >= 0)
            e.data = q.bytes(dataColumn);
        out.append(e);
    };
}

} // namespace

// Rows are handed to `row` as they come; on a step error the rows already appended stay in the
// caller's list and the answer is false.
bool RepositoryStore::readRows(Statement s, const std::function<void(StoreQuery&)>& bind,
                               const std::function<void(StoreQuery&)>& row, const char* what)
{
    StoreConnection* c = connection();
    if (!c)
        return false;
    StoreQuery q((*c)[s]);
    bind(q);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        row(q);
    return rc == SQLITE_DONE || fail(*c, what);
}

bool RepositoryStore::patches(QList<Patch>& out, int uid, bool withData)
{
    // Picked by [uid >= 0][withData]: uid -1 with data gives PatchesWithData, uid 3 without gives
    // UserPatches.
    static const Statement lists[2][2] = {{Statement::Patches, Statement::PatchesWithData},
                                          {Statement::UserPatches, Statement::UserPatchesWithData}};
    out.clear();
    return readRows(
        lists[uid >= 0][withData], [uid](StoreQuery& q) { q.integer(1, uid); },
        appendEntry(out, &StoreRows::patch, withData ? 7 : -1), "listing patches");
}

bool RepositoryStore::blocks(QList<Block>& out, int uid, bool withData)
{
    static const Statement lists[2][2] = {{Statement::Blocks, Statement::BlocksWithData},
                                          {Statement::UserBlocks, Statement::UserBlocksWithData}};
    out.clear();
    return readRows(
        lists[uid >= 0][withData], [uid](StoreQuery& q) { q.integer(1, uid); },
        appendEntry(out, &StoreRows::block, withData ? 10 : -1), "listing blocks");
}

bool RepositoryStore::comments(QList<Comment>& out, bool onBlock, int target)
{
    out.clear();
    return readRows(
        Statement::EntryComments,
        [&](StoreQuery& q) { q.integer(1, onBlock ? 1 : 0).integer(2, target); },
        [&out](StoreQuery& q) { out.append(StoreRows::comment(q)); }, "listing comments");
}

bool RepositoryStore::comments(QList<Comment>& out)
{
    out.clear();
    return readRows(
        Statement::AllComments, [](StoreQuery&) {},
        [&out](StoreQuery& q) { out.append(StoreRows::comment(q)); }, "listing comments");
}

// Only column 0 of the first row is read; no row refuses, leaving `out` as it was.
RepositoryStore::Outcome RepositoryStore::readData(Statement s,
                                                   const std::function<void(StoreQuery&)>& bind,
                                                   QByteArray& out, const char* what)
{
    StoreConnection* c = connection();
    if (!c)
        return Outcome::Failed;
    StoreQuery q((*c)[s]);
    bind(q);
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        out = q.bytes(0);
        return Outcome::Done;
    }
    if (rc == SQLITE_DONE)
        return Outcome::Refused;
    fail(*c, what);
    return Outcome::Failed;
}

RepositoryStore::Outcome RepositoryStore::patchData(int id, QByteArray& out)
{
    return readData(
        Statement::PatchData, [id](StoreQuery& q) { q.integer(1, id); }, out, "reading a patch");
}

RepositoryStore::Outcome RepositoryStore::blockData(const QString& name, const QString& hash,
                                                    QByteArray& out)
{
    // A block file is found by both its name and its hash.
    return readData(
        Statement::BlockData, [&](StoreQuery& q) { q.text(1, name).text(2, hash); }, out,
        "reading a block");
}

bool RepositoryStore::counts(Counts& out)
{
    StoreConnection* c = connection();
    if (!c)
        return false;
    StoreQuery q((*c)[Statement::Counts]);
    if (q.step() != SQLITE_ROW)
        return fail(*c, "counting entries");
    // Column order is users, patches, blocks, comments.
    out.users = int(q.int64(0));
    out.patches = int(q.int64(1));
    out.blocks = int(q.int64(2));
    out.comments = int(q.int64(3));
    return true;
}

bool RepositoryStore::version(int out[3])
{
    // Defaults of 1.0.0 are set before anything else, so `out` holds them even on failure, and a
    // missing row answers true with them.
    out[0] = 1;
    out[1] = 0;
    out[2] = 0;
    StoreConnection* c = connection();
    if (!c)
        return false;
    StoreQuery q((*c)[Statement::Version]);
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        // Missing parts keep the defaults and a part that is not a number becomes 0: "2.5" gives
        // 2.5.0, "x.1" gives 0.1.0.
        const QStringList numbers = q.string(0).split(QLatin1Char('.'));
        for (int i = 0; i < 3 && i < numbers.size(); ++i)
            out[i] = numbers.at(i).toInt();
        return true;
    }
    return rc == SQLITE_DONE || fail(*c, "reading the version");
}

bool RepositoryStore::setVersion(int major, int sub, int build)
{
    StoreConnection* c = connection();
    if (!c)
        return false;
    return write(*c, [&] {
        StoreQuery q((*c)[Statement::SetVersion]);
        // Written as "major.sub.build", e.g. 2, 5, 1 as "2.5.1", the form version() splits back.
        q.text(1, QStringLiteral("%1.%2.%3").arg(major).arg(sub).arg(build));
        return q.step() == SQLITE_DONE || fail(*c, "setting the version");
    });
}
