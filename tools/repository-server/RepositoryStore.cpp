#include "RepositoryStore.h"

#include "PasswordDigest.h"
#include "ServerLimits.h"
#include "XmlReply.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <sqlite3.h>
#include <unordered_map>

// One connection of one thread, with its prepared statements.
struct RepositoryStore::Connection
{
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements;
    int depth = 0;
    bool broken = false;
    // The file's data_version when this connection last looked.
    qint64 dataVersion = -1;

    ~Connection()
    {
        for (auto& s : statements)
            sqlite3_finalize(s.second);
        if (db)
            sqlite3_close_v2(db);
    }
};

namespace {

// Marks the file as ours ("KLRP"); other SQLite files are refused.
constexpr int applicationId = 0x4b4c5250;
constexpr int schemaVersion = 2;

const char* const schema[] = {
    "CREATE TABLE users(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
    "salt BLOB NOT NULL, digest BLOB NOT NULL, iterations INTEGER NOT NULL)",
    "CREATE TABLE patches(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL, "
    "name TEXT NOT NULL, filename TEXT NOT NULL, description TEXT NOT NULL, data BLOB NOT NULL, "
    "date INTEGER NOT NULL)",
    "CREATE INDEX patches_uid ON patches(uid)",
    "CREATE TABLE blocks(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL, "
    "name TEXT NOT NULL, title TEXT NOT NULL, filename TEXT NOT NULL, hash TEXT NOT NULL, "
    "description TEXT NOT NULL, category TEXT NOT NULL, data BLOB NOT NULL, "
    "date INTEGER NOT NULL)",
    "CREATE INDEX blocks_uid ON blocks(uid)",
    "CREATE INDEX blocks_name ON blocks(name, hash)",
    "CREATE TABLE comments(id INTEGER PRIMARY KEY AUTOINCREMENT, on_block INTEGER NOT NULL, "
    "target INTEGER NOT NULL, uid INTEGER NOT NULL, content TEXT NOT NULL, "
    "date INTEGER NOT NULL)",
    "CREATE INDEX comments_target ON comments(on_block, target)",
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

// The lists whose replies the store keeps within the editor's bounds. Each entry keeps the
// bytes it adds to its list's reply; list_totals keeps the sums, for everyone (uid -1) and by
// user, up to date through triggers, so a check reads two rows.
enum List
{
    PatchList = 0,
    BlockList = 1,
    PatchComments = 2, // owner: the patch
    BlockComments = 3  // owner: the block
};
const char* const listRoots[] = {"patches", "blocks", "comments", "comments"};

const char* const schemaTwo[] = {
    "ALTER TABLE patches ADD COLUMN reply_bytes INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE blocks ADD COLUMN reply_bytes INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE comments ADD COLUMN reply_bytes INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE list_totals(list INTEGER NOT NULL, owner INTEGER NOT NULL, "
    "uid INTEGER NOT NULL, entries INTEGER NOT NULL, bytes INTEGER NOT NULL, "
    "PRIMARY KEY(list, owner, uid)) WITHOUT ROWID",
};
// Run after every entry's reply_bytes is known.
const char* const schemaTwoTotals[] = {
    "INSERT INTO list_totals SELECT 0, 0, uid, count(*), sum(reply_bytes) FROM patches "
    "GROUP BY uid",
    "INSERT INTO list_totals SELECT 0, 0, -1, count(*), IFNULL(sum(reply_bytes), 0) "
    "FROM patches",
    "INSERT INTO list_totals SELECT 1, 0, uid, count(*), sum(reply_bytes) FROM blocks "
    "GROUP BY uid",
    "INSERT INTO list_totals SELECT 1, 0, -1, count(*), IFNULL(sum(reply_bytes), 0) "
    "FROM blocks",
    "INSERT INTO list_totals SELECT 2 + on_block, target, uid, count(*), sum(reply_bytes) "
    "FROM comments GROUP BY on_block, target, uid",
    "INSERT INTO list_totals SELECT 2 + on_block, target, -1, count(*), sum(reply_bytes) "
    "FROM comments GROUP BY on_block, target",
    "CREATE TRIGGER patches_added AFTER INSERT ON patches BEGIN "
    "INSERT INTO list_totals VALUES(0, 0, NEW.uid, 1, NEW.reply_bytes), "
    "(0, 0, -1, 1, NEW.reply_bytes) ON CONFLICT(list, owner, uid) "
    "DO UPDATE SET entries = entries + 1, bytes = bytes + excluded.bytes; END",
    "CREATE TRIGGER patches_removed AFTER DELETE ON patches BEGIN "
    "UPDATE list_totals SET entries = entries - 1, bytes = bytes - OLD.reply_bytes "
    "WHERE list = 0 AND owner = 0 AND uid IN (OLD.uid, -1); END",
    "CREATE TRIGGER patches_changed AFTER UPDATE OF reply_bytes ON patches BEGIN "
    "UPDATE list_totals SET bytes = bytes - OLD.reply_bytes + NEW.reply_bytes "
    "WHERE list = 0 AND owner = 0 AND uid IN (OLD.uid, -1); END",
    "CREATE TRIGGER blocks_added AFTER INSERT ON blocks BEGIN "
    "INSERT INTO list_totals VALUES(1, 0, NEW.uid, 1, NEW.reply_bytes), "
    "(1, 0, -1, 1, NEW.reply_bytes) ON CONFLICT(list, owner, uid) "
    "DO UPDATE SET entries = entries + 1, bytes = bytes + excluded.bytes; END",
    "CREATE TRIGGER blocks_removed AFTER DELETE ON blocks BEGIN "
    "UPDATE list_totals SET entries = entries - 1, bytes = bytes - OLD.reply_bytes "
    "WHERE list = 1 AND owner = 0 AND uid IN (OLD.uid, -1); END",
    "CREATE TRIGGER blocks_changed AFTER UPDATE OF reply_bytes ON blocks BEGIN "
    "UPDATE list_totals SET bytes = bytes - OLD.reply_bytes + NEW.reply_bytes "
    "WHERE list = 1 AND owner = 0 AND uid IN (OLD.uid, -1); END",
    "CREATE TRIGGER comments_added AFTER INSERT ON comments BEGIN "
    "INSERT INTO list_totals VALUES(2 + NEW.on_block, NEW.target, NEW.uid, 1, NEW.reply_bytes), "
    "(2 + NEW.on_block, NEW.target, -1, 1, NEW.reply_bytes) ON CONFLICT(list, owner, uid) "
    "DO UPDATE SET entries = entries + 1, bytes = bytes + excluded.bytes; END",
    "CREATE TRIGGER comments_removed AFTER DELETE ON comments BEGIN "
    "UPDATE list_totals SET entries = entries - 1, bytes = bytes - OLD.reply_bytes "
    "WHERE list = 2 + OLD.on_block AND owner = OLD.target AND uid IN (OLD.uid, -1); END",
    "CREATE TRIGGER comments_changed AFTER UPDATE OF reply_bytes ON comments BEGIN "
    "UPDATE list_totals SET bytes = bytes - OLD.reply_bytes + NEW.reply_bytes "
    "WHERE list = 2 + OLD.on_block AND owner = OLD.target AND uid IN (OLD.uid, -1); END",
};

std::atomic<quint64> nextSerial{1};

// This thread's connection of each store, by the store's serial (never reused, so a gone
// store's entry is never looked at again; the store closed the connection itself).
thread_local std::unordered_map<quint64, void*> threadConnections;

// A prepared statement in use: bindings and reading, reset when it goes. A binding that
// fails makes the step fail with its code, so no statement runs with a value missing.
class Query
{
public:
    explicit Query(sqlite3_stmt* statement) : s(statement) {}
    ~Query()
    {
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool valid() const { return s != nullptr; }
    Query& integer(int at, qint64 value) { return bound(sqlite3_bind_int64(s, at, value)); }
    Query& text(int at, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        return bound(sqlite3_bind_text(s, at, utf8.isNull() ? "" : utf8.constData(), utf8.size(),
                                       SQLITE_TRANSIENT));
    }
    Query& blob(int at, const QByteArray& value)
    {
        if (value.isEmpty())
            return bound(sqlite3_bind_zeroblob(s, at, 0));
        // The bytes stay alive in `kept` until the statement is reset.
        kept.push_back(value);
        return bound(sqlite3_bind_blob64(s, at, kept.back().constData(),
                                         sqlite3_uint64(value.size()), SQLITE_STATIC));
    }
    int step() { return bindError != SQLITE_OK ? bindError : sqlite3_step(s); }
    qint64 int64(int column) const { return sqlite3_column_int64(s, column); }
    QString string(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                                 sqlite3_column_bytes(s, column));
    }
    QByteArray bytes(int column) const
    {
        const void* data = sqlite3_column_blob(s, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(s, column));
    }

private:
    Query& bound(int rc)
    {
        if (rc != SQLITE_OK && bindError == SQLITE_OK)
            bindError = rc;
        return *this;
    }

    sqlite3_stmt* s;
    std::vector<QByteArray> kept;
    int bindError = SQLITE_OK;
};

sqlite3_stmt* prepared(sqlite3* db, std::unordered_map<const char*, sqlite3_stmt*>& cache,
                       const char* sql)
{
    const auto it = cache.find(sql);
    if (it != cache.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        return nullptr;
    cache.emplace(sql, statement);
    return statement;
}

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The first column of the first row of a one-value query, or `fallback`.
qint64 single(sqlite3* db, const char* sql, qint64 fallback, bool* ok = nullptr)
{
    sqlite3_stmt* s = nullptr;
    qint64 value = fallback;
    bool good = sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
    if (good) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        good = rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    sqlite3_finalize(s);
    if (ok)
        *ok = good;
    return value;
}

} // namespace

RepositoryStore::RepositoryStore(const QString& path) : filePath(path), serial(nextSerial++) {}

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

std::unique_ptr<RepositoryStore> RepositoryStore::open(const QString& path, QString* error)
{
    std::unique_ptr<RepositoryStore> store(new RepositoryStore(path));
    auto c = std::make_unique<Connection>();
    if (!store->openConnection(*c, true, error))
        return nullptr;
    Connection* raw = c.get();
    {
        const std::lock_guard<std::mutex> lock(store->mutex);
        threadConnections[store->serial] = raw;
        store->connections.push_back(std::move(c));
    }
    if (!store->upgrade(*raw)) {
        if (error)
            *error = QStringLiteral("%1: cannot bring the file to this server's version: %2")
                         .arg(path, QString::fromUtf8(sqlite3_errmsg(raw->db)));
        return nullptr;
    }
    return store;
}

// A file of the first version learns what each entry adds to its list's reply.
bool RepositoryStore::upgrade(Connection& c)
{
    if (single(c.db, "PRAGMA user_version", 0) >= schemaVersion)
        return true;
    return write(c, [&] {
        // Another process may have done it meanwhile.
        if (single(c.db, "PRAGMA user_version", 0) >= schemaVersion)
            return true;
        for (const char* sql : schemaTwo) {
            if (!execute(c.db, sql))
                return false;
        }
        QList<Patch> patchRows;
        QList<Block> blockRows;
        QList<Comment> commentRows;
        if (!patches(patchRows) || !blocks(blockRows) || !comments(commentRows))
            return false;
        auto keep = [&](const char* sql, int id, qint64 bytes) {
            Query q(prepared(c.db, c.statements, sql));
            return q.valid() && q.integer(1, bytes).integer(2, id).step() == SQLITE_DONE;
        };
        for (const Patch& p : qAsConst(patchRows)) {
            if (!keep("UPDATE patches SET reply_bytes = ? WHERE id = ?", p.id,
                      XmlReply::entryBytes(p)))
                return false;
        }
        for (const Block& b : qAsConst(blockRows)) {
            if (!keep("UPDATE blocks SET reply_bytes = ? WHERE id = ?", b.id,
                      XmlReply::entryBytes(b)))
                return false;
        }
        for (const Comment& n : qAsConst(commentRows)) {
            if (!keep("UPDATE comments SET reply_bytes = ? WHERE id = ?", n.id,
                      XmlReply::entryBytes(n)))
                return false;
        }
        for (const char* sql : schemaTwoTotals) {
            if (!execute(c.db, sql))
                return false;
        }
        return execute(
            c.db,
            QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion).toLatin1().constData());
    });
}

bool RepositoryStore::openConnection(Connection& c, bool create, QString* error)
{
    auto failWith = [&](const QString& text) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(filePath, text);
        return false;
    };
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFileInfo(filePath).absoluteFilePath().toUtf8().constData(), &c.db, flags,
                        nullptr) != SQLITE_OK)
        return failWith(c.db ? QString::fromUtf8(sqlite3_errmsg(c.db))
                             : QStringLiteral("cannot open"));
    sqlite3_extended_result_codes(c.db, 1);
    sqlite3_busy_timeout(c.db, serverlimits::busyTimeoutMs);
    // The write-ahead log grows to the largest change; after a checkpoint it is cut back, so
    // one large upload does not keep a file of its size for good.
    if (!execute(c.db, "PRAGMA synchronous=FULL") ||
        !execute(c.db, "PRAGMA journal_size_limit=4194304"))
        return failWith(QString::fromUtf8(sqlite3_errmsg(c.db)));
    if (!create)
        return true;

    bool ok = false;
    const qint64 id = single(c.db, "PRAGMA application_id", 0, &ok);
    if (!ok)
        return failWith(QString::fromUtf8(sqlite3_errmsg(c.db)));
    if (id == 0) {
        // A new file, or one that another process is creating at this moment.
        if (!execute(c.db, "BEGIN IMMEDIATE"))
            return failWith(QString::fromUtf8(sqlite3_errmsg(c.db)));
        const qint64 again = single(c.db, "PRAGMA application_id", 0);
        const qint64 objects = single(c.db, "SELECT count(*) FROM sqlite_master", 0);
        if (again == 0 && objects != 0) {
            execute(c.db, "ROLLBACK");
            return failWith(QStringLiteral("this is another program's database"));
        }
        if (again == 0) {
            for (const char* sql : schema) {
                if (!execute(c.db, sql)) {
                    const QString message = QString::fromUtf8(sqlite3_errmsg(c.db));
                    execute(c.db, "ROLLBACK");
                    return failWith(message);
                }
            }
            execute(c.db, QStringLiteral("PRAGMA application_id=%1")
                              .arg(applicationId)
                              .toLatin1()
                              .constData());
            // The first version's tables; open() brings them up to date.
            execute(c.db, "PRAGMA user_version=1");
        }
        if (!execute(c.db, "COMMIT")) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(c.db));
            execute(c.db, "ROLLBACK");
            return failWith(message);
        }
    } else if (id != applicationId) {
        return failWith(QStringLiteral("this is another program's database"));
    }
    if (single(c.db, "PRAGMA user_version", 0) > schemaVersion)
        return failWith(QStringLiteral("made by a newer version of this server"));
    // WAL stays set in the file; readers never wait for the writer.
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c.db, "PRAGMA journal_mode=WAL", -1, &s, nullptr);
    const bool wal = s && sqlite3_step(s) == SQLITE_ROW &&
                     qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal") == 0;
    sqlite3_finalize(s);
    if (!wal)
        return failWith(QStringLiteral("cannot use write-ahead logging here: %1")
                            .arg(QString::fromUtf8(sqlite3_errmsg(c.db))));
    return true;
}

RepositoryStore::Connection* RepositoryStore::connection()
{
    const auto it = threadConnections.find(serial);
    if (it != threadConnections.end())
        return static_cast<Connection*>(it->second);
    auto c = std::make_unique<Connection>();
    QString error;
    if (!openConnection(*c, false, &error)) {
        if (errorSink)
            errorSink(error);
        else
            std::fprintf(stderr, "knotlattice-repository: %s\n", qPrintable(error));
        return nullptr;
    }
    Connection* raw = c.get();
    const std::lock_guard<std::mutex> lock(mutex);
    connections.push_back(std::move(c));
    threadConnections[serial] = raw;
    return raw;
}

bool RepositoryStore::fail(Connection& c, const char* what)
{
    const QString message = QStringLiteral("database error while %1: %2")
                                .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(c.db)));
    if (errorSink)
        errorSink(message);
    else
        std::fprintf(stderr, "knotlattice-repository: %s\n", qPrintable(message));
    return false;
}

bool RepositoryStore::write(Connection& c, const std::function<bool()>& body)
{
    const bool outer = c.depth == 0;
    if (outer) {
        if (!execute(c.db, "BEGIN IMMEDIATE"))
            return fail(c, "starting a change");
        c.broken = false;
    }
    ++c.depth;
    const bool ok = body();
    --c.depth;
    if (!ok)
        c.broken = true;
    if (!outer)
        return ok;
    if (c.broken) {
        execute(c.db, "ROLLBACK");
        return false;
    }
    if (!execute(c.db, "COMMIT")) {
        fail(c, "committing a change");
        execute(c.db, "ROLLBACK");
        return false;
    }
    // A connection's own commits leave its data_version as it was.
    ++changes;
    return true;
}

quint64 RepositoryStore::generation()
{
    Connection* c = connection();
    if (!c)
        return ++changes;
    Query q(prepared(c->db, c->statements, "PRAGMA data_version"));
    if (!q.valid() || q.step() != SQLITE_ROW)
        return ++changes;
    // Changes from other connections, this process's or another's.
    const qint64 version = q.int64(0);
    if (version != c->dataVersion) {
        c->dataVersion = version;
        return ++changes;
    }
    return changes.load();
}

bool RepositoryStore::transaction(const std::function<bool()>& body)
{
    Connection* c = connection();
    return c && write(*c, body);
}

qint64 RepositoryStore::now() const
{
    const qint64 fixed = fixedTime.load();
    return fixed ? fixed : QDateTime::currentSecsSinceEpoch();
}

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

bool RepositoryStore::acceptableFile(const QByteArray& data)
{
    return data.size() <= serverlimits::maxFileBytes;
}

// --- Users ---------------------------------------------------------------------------------

RepositoryStore::Outcome RepositoryStore::addUser(const QString& name, const QByteArray& password,
                                                  int* uid)
{
    if (!acceptableUserName(name))
        return Outcome::Refused;
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    const QByteArray salt = PasswordDigest::newSalt();
    const QByteArray digest =
        PasswordDigest::derive(password, salt, serverlimits::passwordIterations);
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        {
            Query taken(prepared(c->db, c->statements, "SELECT id FROM users WHERE name = ?"));
            if (!taken.valid())
                return fail(*c, "looking up a user");
            taken.text(1, name);
            const int rc = taken.step();
            if (rc == SQLITE_ROW) {
                outcome = Outcome::Refused;
                return false;
            }
            if (rc != SQLITE_DONE)
                return fail(*c, "looking up a user");
        }
        Query q(prepared(c->db, c->statements,
                         "INSERT INTO users(name, salt, digest, iterations) VALUES(?, ?, ?, ?)"));
        if (!q.valid())
            return fail(*c, "adding a user");
        q.text(1, name).blob(2, salt).blob(3, digest).integer(4, serverlimits::passwordIterations);
        if (q.step() != SQLITE_DONE)
            return fail(*c, "adding a user");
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
    Connection* c = connection();
    if (!c)
        return -1;
    int uid = 0;
    QByteArray salt;
    int iterations = 0;
    QByteArray digest;
    {
        Query q(prepared(c->db, c->statements,
                         "SELECT id, salt, iterations, digest FROM users WHERE name = ?"));
        if (!q.valid())
            return fail(*c, "logging in"), -1;
        q.text(1, name);
        const int rc = q.step();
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
    return PasswordDigest::matches(password, salt, iterations, digest) ? uid : 0;
}

bool RepositoryStore::checkPassword(int uid, const QByteArray& password, bool* failed)
{
    if (failed)
        *failed = false;
    auto failure = [failed] {
        if (failed)
            *failed = true;
        return false;
    };
    Connection* c = connection();
    if (!c)
        return failure();
    QByteArray salt;
    int iterations = 0;
    QByteArray digest;
    {
        Query q(prepared(c->db, c->statements,
                         "SELECT salt, iterations, digest FROM users WHERE id = ?"));
        if (!q.valid())
            return fail(*c, "checking a password"), failure();
        q.integer(1, uid);
        const int rc = q.step();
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

bool RepositoryStore::users(QList<User>& out)
{
    out.clear();
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements, "SELECT id, name FROM users ORDER BY id"));
    if (!q.valid())
        return fail(*c, "listing users");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        out.append({int(q.int64(0)), q.string(1)});
    return rc == SQLITE_DONE || fail(*c, "listing users");
}

// --- Changes -------------------------------------------------------------------------------

int RepositoryStore::nextId(Connection& c, const char* table)
{
    // AUTOINCREMENT hands out one more than the largest id the table ever held.
    Query q(prepared(c.db, c.statements,
                     "SELECT IFNULL((SELECT seq FROM sqlite_sequence WHERE name = ?), 0) + 1"));
    if (!q.valid())
        return 0;
    q.text(1, QLatin1String(table));
    return q.step() == SQLITE_ROW ? int(q.int64(0)) : 0;
}

bool RepositoryStore::userName(Connection& c, int uid, QString& out)
{
    Query q(prepared(c.db, c.statements, "SELECT name FROM users WHERE id = ?"));
    if (!q.valid())
        return false;
    q.integer(1, uid);
    const int rc = q.step();
    out = rc == SQLITE_ROW ? q.string(0) : QString();
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

RepositoryStore::Outcome RepositoryStore::fits(Connection& c, int list, qint64 owner, int uid,
                                               int entries, qint64 bytes)
{
    if (!bounded.load() || (entries <= 0 && bytes <= 0))
        return Outcome::Done;
    Query q(prepared(c.db, c.statements,
                     "SELECT uid, entries, bytes FROM list_totals "
                     "WHERE list = ? AND owner = ? AND uid IN (?, -1)"));
    if (!q.valid())
        return Outcome::Failed;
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
    const qint64 frame = XmlReply::frameBytes(listRoots[list]);
    using namespace serverlimits;
    const bool within = (entries <= 0 || (held[0][0] + entries <= maxListEntries &&
                                          held[1][0] + entries <= maxUserListEntries)) &&
                        (bytes <= 0 || (frame + held[0][1] + bytes <= maxListReplyBytes &&
                                        frame + held[1][1] + bytes <= maxUserListReplyBytes));
    return within ? Outcome::Done : Outcome::Refused;
}

bool RepositoryStore::blockNameTaken(Connection& c, const QString& name, int id, bool* failed)
{
    *failed = false;
    if (!bounded.load())
        return false;
    Query q(
        prepared(c.db, c.statements, "SELECT 1 FROM blocks WHERE name = ? AND id <> ? LIMIT 1"));
    if (!q.valid()) {
        *failed = true;
        return false;
    }
    q.text(1, name).integer(2, id);
    const int rc = q.step();
    *failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    return rc == SQLITE_ROW;
}

RepositoryStore::Outcome RepositoryStore::addPatch(const Patch& given, int* id)
{
    if (!acceptableFile(given.data))
        return Outcome::Refused;
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        Patch p = given;
        p.date = p.date ? p.date : now();
        p.id = nextId(*c, "patches");
        if (!p.id || !userName(*c, p.uid, p.user))
            return fail(*c, "adding a patch");
        const qint64 bytes = XmlReply::entryBytes(p);
        const Outcome room = fits(*c, PatchList, 0, p.uid, 1, bytes);
        if (room != Outcome::Done) {
            outcome = room;
            return room == Outcome::Refused ? false : fail(*c, "adding a patch");
        }
        Query q(prepared(c->db, c->statements,
                         "INSERT INTO patches(id, uid, name, filename, description, data, date, "
                         "reply_bytes) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
        if (!q.valid())
            return fail(*c, "adding a patch");
        q.integer(1, p.id).integer(2, p.uid).text(3, p.name).text(4, p.filename);
        q.text(5, p.description).blob(6, p.data).integer(7, p.date).integer(8, bytes);
        if (q.step() != SQLITE_DONE)
            return fail(*c, "adding a patch");
        if (id)
            *id = p.id;
        outcome = Outcome::Done;
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::addBlock(const Block& given, int* id)
{
    if (!acceptableFile(given.data))
        return Outcome::Refused;
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        Block b = given;
        b.date = b.date ? b.date : now();
        b.id = nextId(*c, "blocks");
        bool failed = false;
        if (!b.id || !userName(*c, b.uid, b.user))
            return fail(*c, "adding a block");
        if (blockNameTaken(*c, b.name, b.id, &failed)) {
            outcome = Outcome::Refused;
            return false;
        }
        if (failed)
            return fail(*c, "adding a block");
        const qint64 bytes = XmlReply::entryBytes(b);
        const Outcome room = fits(*c, BlockList, 0, b.uid, 1, bytes);
        if (room != Outcome::Done) {
            outcome = room;
            return room == Outcome::Refused ? false : fail(*c, "adding a block");
        }
        Query q(prepared(c->db, c->statements,
                         "INSERT INTO blocks(id, uid, name, title, filename, hash, description, "
                         "category, data, date, reply_bytes) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        if (!q.valid())
            return fail(*c, "adding a block");
        q.integer(1, b.id).integer(2, b.uid).text(3, b.name).text(4, b.title);
        q.text(5, b.filename).text(6, b.hash).text(7, b.description).text(8, b.category);
        q.blob(9, b.data).integer(10, b.date).integer(11, bytes);
        if (q.step() != SQLITE_DONE)
            return fail(*c, "adding a block");
        if (id)
            *id = b.id;
        outcome = Outcome::Done;
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::addComment(const Comment& given, int* id)
{
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        {
            Query exists(prepared(c->db, c->statements,
                                  given.onBlock ? "SELECT 1 FROM blocks WHERE id = ?"
                                                : "SELECT 1 FROM patches WHERE id = ?"));
            if (!exists.valid())
                return fail(*c, "adding a comment");
            exists.integer(1, given.target);
            const int rc = exists.step();
            if (rc == SQLITE_DONE) {
                outcome = Outcome::Refused;
                return false;
            }
            if (rc != SQLITE_ROW)
                return fail(*c, "adding a comment");
        }
        Comment n = given;
        n.date = n.date ? n.date : now();
        n.id = nextId(*c, "comments");
        if (!n.id || !userName(*c, n.uid, n.user))
            return fail(*c, "adding a comment");
        const qint64 bytes = XmlReply::entryBytes(n);
        const Outcome room =
            fits(*c, n.onBlock ? BlockComments : PatchComments, n.target, n.uid, 1, bytes);
        if (room != Outcome::Done) {
            outcome = room;
            return room == Outcome::Refused ? false : fail(*c, "adding a comment");
        }
        Query q(prepared(c->db, c->statements,
                         "INSERT INTO comments(id, on_block, target, uid, content, date, "
                         "reply_bytes) VALUES(?, ?, ?, ?, ?, ?, ?)"));
        if (!q.valid())
            return fail(*c, "adding a comment");
        q.integer(1, n.id).integer(2, n.onBlock ? 1 : 0).integer(3, n.target).integer(4, n.uid);
        q.text(5, n.content).integer(6, n.date).integer(7, bytes);
        if (q.step() != SQLITE_DONE)
            return fail(*c, "adding a comment");
        if (id)
            *id = n.id;
        outcome = Outcome::Done;
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::updatePatch(int id, int uid, const PatchEdit& edit)
{
    if (edit.withFile && !acceptableFile(edit.data))
        return Outcome::Refused;
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        Patch p;
        qint64 before = 0;
        {
            Query q(prepared(c->db, c->statements,
                             "SELECT p.uid, IFNULL(u.name, ''), p.filename, p.date, p.reply_bytes "
                             "FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE p.id = ?"));
            if (!q.valid())
                return fail(*c, "changing a patch");
            q.integer(1, id);
            const int rc = q.step();
            if (rc == SQLITE_DONE || (rc == SQLITE_ROW && q.int64(0) != uid)) {
                outcome = Outcome::Refused;
                return false;
            }
            if (rc != SQLITE_ROW)
                return fail(*c, "changing a patch");
            p.id = id;
            p.uid = uid;
            p.user = q.string(1);
            p.filename = q.string(2);
            p.date = q.int64(3);
            before = q.int64(4);
        }
        p.name = edit.name;
        p.description = edit.description;
        if (edit.withFile)
            p.filename = edit.filename;
        const qint64 bytes = XmlReply::entryBytes(p);
        const Outcome room = fits(*c, PatchList, 0, uid, 0, bytes - before);
        if (room != Outcome::Done) {
            outcome = room;
            return room == Outcome::Refused ? false : fail(*c, "changing a patch");
        }
        Query q(prepared(c->db, c->statements,
                         edit.withFile ? "UPDATE patches SET name = ?, description = ?, "
                                         "reply_bytes = ?, filename = ?, data = ? WHERE id = ?"
                                       : "UPDATE patches SET name = ?, description = ?, "
                                         "reply_bytes = ? WHERE id = ?"));
        if (!q.valid())
            return fail(*c, "changing a patch");
        q.text(1, edit.name).text(2, edit.description).integer(3, bytes);
        if (edit.withFile)
            q.text(4, edit.filename).blob(5, edit.data).integer(6, id);
        else
            q.integer(4, id);
        if (q.step() != SQLITE_DONE)
            return fail(*c, "changing a patch");
        outcome = Outcome::Done;
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::updateBlock(int id, int uid, const BlockEdit& edit)
{
    if (edit.withFile && !acceptableFile(edit.data))
        return Outcome::Refused;
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        Block b;
        qint64 before = 0;
        {
            Query q(prepared(c->db, c->statements,
                             "SELECT b.uid, IFNULL(u.name, ''), b.name, b.filename, b.hash, "
                             "b.category, b.date, b.reply_bytes FROM blocks b "
                             "LEFT JOIN users u ON u.id = b.uid WHERE b.id = ?"));
            if (!q.valid())
                return fail(*c, "changing a block");
            q.integer(1, id);
            const int rc = q.step();
            if (rc == SQLITE_DONE || (rc == SQLITE_ROW && q.int64(0) != uid)) {
                outcome = Outcome::Refused;
                return false;
            }
            if (rc != SQLITE_ROW)
                return fail(*c, "changing a block");
            b.id = id;
            b.uid = uid;
            b.user = q.string(1);
            b.name = q.string(2);
            b.filename = q.string(3);
            b.hash = q.string(4);
            b.category = q.string(5);
            b.date = q.int64(6);
            before = q.int64(7);
        }
        b.title = edit.title;
        b.description = edit.description;
        if (edit.withFile) {
            b.name = edit.name;
            b.hash = edit.hash;
            b.filename = edit.filename;
            b.category = edit.category;
            bool failed = false;
            if (blockNameTaken(*c, b.name, id, &failed)) {
                outcome = Outcome::Refused;
                return false;
            }
            if (failed)
                return fail(*c, "changing a block");
        }
        const qint64 bytes = XmlReply::entryBytes(b);
        const Outcome room = fits(*c, BlockList, 0, uid, 0, bytes - before);
        if (room != Outcome::Done) {
            outcome = room;
            return room == Outcome::Refused ? false : fail(*c, "changing a block");
        }
        Query q(prepared(c->db, c->statements,
                         edit.withFile ? "UPDATE blocks SET title = ?, description = ?, "
                                         "reply_bytes = ?, name = ?, hash = ?, filename = ?, "
                                         "category = ?, data = ? WHERE id = ?"
                                       : "UPDATE blocks SET title = ?, description = ?, "
                                         "reply_bytes = ? WHERE id = ?"));
        if (!q.valid())
            return fail(*c, "changing a block");
        q.text(1, edit.title).text(2, edit.description).integer(3, bytes);
        if (edit.withFile) {
            q.text(4, edit.name).text(5, edit.hash).text(6, edit.filename);
            q.text(7, edit.category).blob(8, edit.data).integer(9, id);
        } else {
            q.integer(4, id);
        }
        if (q.step() != SQLITE_DONE)
            return fail(*c, "changing a block");
        outcome = Outcome::Done;
        return true;
    });
    return outcome;
}

namespace {

// Done when `uid` owns the entry, Refused when it does not or there is none.
RepositoryStore::Outcome owner(sqlite3* db, std::unordered_map<const char*, sqlite3_stmt*>& cache,
                               const char* sql, int id, int uid)
{
    Query q(prepared(db, cache, sql));
    if (!q.valid())
        return RepositoryStore::Outcome::Failed;
    q.integer(1, id);
    const int rc = q.step();
    if (rc == SQLITE_ROW)
        return q.int64(0) == uid ? RepositoryStore::Outcome::Done
                                 : RepositoryStore::Outcome::Refused;
    return rc == SQLITE_DONE ? RepositoryStore::Outcome::Refused : RepositoryStore::Outcome::Failed;
}

} // namespace

RepositoryStore::Outcome RepositoryStore::deletePatch(int id, int uid)
{
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        outcome = owner(c->db, c->statements, "SELECT uid FROM patches WHERE id = ?", id, uid);
        if (outcome != Outcome::Done)
            return outcome == Outcome::Refused ? false : fail(*c, "removing a patch");
        Query entry(prepared(c->db, c->statements, "DELETE FROM patches WHERE id = ?"));
        Query notes(prepared(c->db, c->statements,
                             "DELETE FROM comments WHERE on_block = 0 AND target = ?"));
        if (!entry.valid() || !notes.valid() || entry.integer(1, id).step() != SQLITE_DONE ||
            notes.integer(1, id).step() != SQLITE_DONE) {
            outcome = Outcome::Failed;
            return fail(*c, "removing a patch");
        }
        return true;
    });
    return outcome;
}

RepositoryStore::Outcome RepositoryStore::deleteBlock(int id, int uid)
{
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    write(*c, [&] {
        outcome = owner(c->db, c->statements, "SELECT uid FROM blocks WHERE id = ?", id, uid);
        if (outcome != Outcome::Done)
            return outcome == Outcome::Refused ? false : fail(*c, "removing a block");
        Query entry(prepared(c->db, c->statements, "DELETE FROM blocks WHERE id = ?"));
        Query notes(prepared(c->db, c->statements,
                             "DELETE FROM comments WHERE on_block = 1 AND target = ?"));
        if (!entry.valid() || !notes.valid() || entry.integer(1, id).step() != SQLITE_DONE ||
            notes.integer(1, id).step() != SQLITE_DONE) {
            outcome = Outcome::Failed;
            return fail(*c, "removing a block");
        }
        return true;
    });
    return outcome;
}

// --- Reads ---------------------------------------------------------------------------------

bool RepositoryStore::patches(QList<Patch>& out, int uid, bool withData)
{
    static const char* const sql[2][2] = {
        {"SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date "
         "FROM patches p LEFT JOIN users u ON u.id = p.uid ORDER BY p.id",
         "SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date, "
         "p.data FROM patches p LEFT JOIN users u ON u.id = p.uid ORDER BY p.id"},
        {"SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date "
         "FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE p.uid = ? ORDER BY p.id",
         "SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date, "
         "p.data FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE p.uid = ? "
         "ORDER BY p.id"}};
    out.clear();
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements, sql[uid >= 0][withData]));
    if (!q.valid())
        return fail(*c, "listing patches");
    if (uid >= 0)
        q.integer(1, uid);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Patch p;
        p.id = int(q.int64(0));
        p.uid = int(q.int64(1));
        p.name = q.string(2);
        p.user = q.string(3);
        p.filename = q.string(4);
        p.description = q.string(5);
        p.date = q.int64(6);
        if (withData)
            p.data = q.bytes(7);
        out.append(p);
    }
    return rc == SQLITE_DONE || fail(*c, "listing patches");
}

bool RepositoryStore::blocks(QList<Block>& out, int uid, bool withData)
{
    static const char* const sql[2][2] = {
        {"SELECT b.id, b.uid, b.name, b.title, IFNULL(u.name, ''), b.filename, b.hash, "
         "b.description, b.category, b.date FROM blocks b LEFT JOIN users u ON u.id = b.uid "
         "ORDER BY b.id",
         "SELECT b.id, b.uid, b.name, b.title, IFNULL(u.name, ''), b.filename, b.hash, "
         "b.description, b.category, b.date, b.data FROM blocks b "
         "LEFT JOIN users u ON u.id = b.uid ORDER BY b.id"},
        {"SELECT b.id, b.uid, b.name, b.title, IFNULL(u.name, ''), b.filename, b.hash, "
         "b.description, b.category, b.date FROM blocks b LEFT JOIN users u ON u.id = b.uid "
         "WHERE b.uid = ? ORDER BY b.id",
         "SELECT b.id, b.uid, b.name, b.title, IFNULL(u.name, ''), b.filename, b.hash, "
         "b.description, b.category, b.date, b.data FROM blocks b "
         "LEFT JOIN users u ON u.id = b.uid WHERE b.uid = ? ORDER BY b.id"}};
    out.clear();
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements, sql[uid >= 0][withData]));
    if (!q.valid())
        return fail(*c, "listing blocks");
    if (uid >= 0)
        q.integer(1, uid);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Block b;
        b.id = int(q.int64(0));
        b.uid = int(q.int64(1));
        b.name = q.string(2);
        b.title = q.string(3);
        b.user = q.string(4);
        b.filename = q.string(5);
        b.hash = q.string(6);
        b.description = q.string(7);
        b.category = q.string(8);
        b.date = q.int64(9);
        if (withData)
            b.data = q.bytes(10);
        out.append(b);
    }
    return rc == SQLITE_DONE || fail(*c, "listing blocks");
}

bool RepositoryStore::comments(QList<Comment>& out, bool onBlock, int target)
{
    out.clear();
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements,
                     "SELECT c.id, c.uid, IFNULL(u.name, ''), c.content, c.date FROM comments c "
                     "LEFT JOIN users u ON u.id = c.uid WHERE c.on_block = ? AND c.target = ? "
                     "ORDER BY c.id"));
    if (!q.valid())
        return fail(*c, "listing comments");
    q.integer(1, onBlock ? 1 : 0).integer(2, target);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Comment comment;
        comment.id = int(q.int64(0));
        comment.onBlock = onBlock;
        comment.target = target;
        comment.uid = int(q.int64(1));
        comment.user = q.string(2);
        comment.content = q.string(3);
        comment.date = q.int64(4);
        out.append(comment);
    }
    return rc == SQLITE_DONE || fail(*c, "listing comments");
}

bool RepositoryStore::comments(QList<Comment>& out)
{
    out.clear();
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements,
                     "SELECT c.id, c.on_block, c.target, c.uid, IFNULL(u.name, ''), c.content, "
                     "c.date FROM comments c LEFT JOIN users u ON u.id = c.uid ORDER BY c.id"));
    if (!q.valid())
        return fail(*c, "listing comments");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Comment comment;
        comment.id = int(q.int64(0));
        comment.onBlock = q.int64(1) != 0;
        comment.target = int(q.int64(2));
        comment.uid = int(q.int64(3));
        comment.user = q.string(4);
        comment.content = q.string(5);
        comment.date = q.int64(6);
        out.append(comment);
    }
    return rc == SQLITE_DONE || fail(*c, "listing comments");
}

RepositoryStore::Outcome RepositoryStore::patchData(int id, QByteArray& out)
{
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Query q(prepared(c->db, c->statements, "SELECT data FROM patches WHERE id = ?"));
    if (!q.valid())
        return fail(*c, "reading a patch"), Outcome::Failed;
    q.integer(1, id);
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        out = q.bytes(0);
        return Outcome::Done;
    }
    if (rc == SQLITE_DONE)
        return Outcome::Refused;
    fail(*c, "reading a patch");
    return Outcome::Failed;
}

RepositoryStore::Outcome RepositoryStore::blockData(const QString& name, const QString& hash,
                                                    QByteArray& out)
{
    Connection* c = connection();
    if (!c)
        return Outcome::Failed;
    Query q(prepared(c->db, c->statements,
                     "SELECT data FROM blocks WHERE name = ? AND hash = ? ORDER BY id LIMIT 1"));
    if (!q.valid())
        return fail(*c, "reading a block"), Outcome::Failed;
    q.text(1, name).text(2, hash);
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        out = q.bytes(0);
        return Outcome::Done;
    }
    if (rc == SQLITE_DONE)
        return Outcome::Refused;
    fail(*c, "reading a block");
    return Outcome::Failed;
}

bool RepositoryStore::counts(Counts& out)
{
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements,
                     "SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM patches), "
                     "(SELECT count(*) FROM blocks), (SELECT count(*) FROM comments)"));
    if (!q.valid() || q.step() != SQLITE_ROW)
        return fail(*c, "counting entries");
    out.users = int(q.int64(0));
    out.patches = int(q.int64(1));
    out.blocks = int(q.int64(2));
    out.comments = int(q.int64(3));
    return true;
}

bool RepositoryStore::version(int out[3])
{
    out[0] = 1;
    out[1] = 0;
    out[2] = 0;
    Connection* c = connection();
    if (!c)
        return false;
    Query q(prepared(c->db, c->statements, "SELECT value FROM settings WHERE key = 'version'"));
    if (!q.valid())
        return fail(*c, "reading the version");
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        const QStringList numbers = q.string(0).split(QLatin1Char('.'));
        for (int i = 0; i < 3 && i < numbers.size(); ++i)
            out[i] = numbers.at(i).toInt();
        return true;
    }
    return rc == SQLITE_DONE || fail(*c, "reading the version");
}

bool RepositoryStore::setVersion(int major, int sub, int build)
{
    Connection* c = connection();
    if (!c)
        return false;
    return write(*c, [&] {
        Query q(prepared(c->db, c->statements,
                         "INSERT OR REPLACE INTO settings(key, value) VALUES('version', ?)"));
        if (!q.valid())
            return fail(*c, "setting the version");
        q.text(1, QStringLiteral("%1.%2.%3").arg(major).arg(sub).arg(build));
        return q.step() == SQLITE_DONE || fail(*c, "setting the version");
    });
}
