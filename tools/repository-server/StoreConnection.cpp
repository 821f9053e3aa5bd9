#include "StoreConnection.h"

#include "ServerLimits.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace {

// In the order of Statement.
const char* const sql[] = {
    // DataVersion
    "PRAGMA data_version",
    // UserNamed
    "SELECT id FROM users WHERE name = ?",
    // AddUser
    "INSERT INTO users(name, salt, digest, iterations) VALUES(?, ?, ?, ?)",
    // LogIn
    "SELECT id, salt, iterations, digest FROM users WHERE name = ?",
    // PasswordOf
    "SELECT salt, iterations, digest FROM users WHERE id = ?",
    // Users
    "SELECT id, name FROM users ORDER BY id",
    // UserName
    "SELECT name FROM users WHERE id = ?",
    // NextId: AUTOINCREMENT hands out one more than the largest id the table ever held.
    "SELECT IFNULL((SELECT seq FROM sqlite_sequence WHERE name = ?), 0) + 1",
    // ListTotals
    "SELECT uid, entries, bytes FROM list_totals WHERE list = ? AND owner = ? AND uid IN (?, -1)",
    // BlockNameHeld
    "SELECT 1 FROM blocks WHERE name = ? AND id <> ? LIMIT 1",
    // PatchExists, BlockExists
    "SELECT 1 FROM patches WHERE id = ?",
    "SELECT 1 FROM blocks WHERE id = ?",
    // AddPatch
    "INSERT INTO patches(id, uid, reply_bytes, name, filename, description, data, date) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
    // AddBlock
    "INSERT INTO blocks(id, uid, reply_bytes, name, title, filename, hash, description, "
    "category, data, date) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    // AddComment
    "INSERT INTO comments(id, uid, reply_bytes, on_block, target, content, date) "
    "VALUES(?, ?, ?, ?, ?, ?, ?)",
    // PatchForChange
    "SELECT p.uid, p.reply_bytes, IFNULL(u.name, ''), p.filename, p.date FROM patches p "
    "LEFT JOIN users u ON u.id = p.uid WHERE p.id = ?",
    // BlockForChange
    "SELECT b.uid, b.reply_bytes, IFNULL(u.name, ''), b.name, b.filename, b.hash, b.category, "
    "b.date FROM blocks b LEFT JOIN users u ON u.id = b.uid WHERE b.id = ?",
    // ChangePatch, ChangeBlock
    "UPDATE patches SET reply_bytes = ?, name = ?, description = ? WHERE id = ?",
    "UPDATE blocks SET reply_bytes = ?, title = ?, description = ? WHERE id = ?",
    // ChangePatchWithFile
    "UPDATE patches SET reply_bytes = ?, name = ?, description = ?, filename = ?, data = ? "
    "WHERE id = ?",
    // ChangeBlockWithFile
    "UPDATE blocks SET reply_bytes = ?, title = ?, description = ?, name = ?, hash = ?, "
    "filename = ?, category = ?, data = ? WHERE id = ?",
    // PatchOwner, BlockOwner
    "SELECT uid FROM patches WHERE id = ?",
    "SELECT uid FROM blocks WHERE id = ?",
    // RemovePatch, RemoveBlock
    "DELETE FROM patches WHERE id = ?",
    "DELETE FROM blocks WHERE id = ?",
    // RemovePatchComments, RemoveBlockComments
    "DELETE FROM comments WHERE on_block = 0 AND target = ?",
    "DELETE FROM comments WHERE on_block = 1 AND target = ?",
    // Patches, PatchesWithData, UserPatches, UserPatchesWithData
    "SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date "
    "FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE ? < 0 ORDER BY p.id",
    "SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date, "
    "p.data FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE ? < 0 ORDER BY p.id",
    "SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date "
    "FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE p.uid = ? ORDER BY p.id",
    "SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, p.date, "
    "p.data FROM patches p LEFT JOIN users u ON u.id = p.uid WHERE p.uid = ? ORDER BY p.id",
    // Blocks, BlocksWithData, UserBlocks, UserBlocksWithData
    "SELECT b.id, b.uid, b.name, IFNULL(u.name, ''), b.filename, b.description, b.date, "
    "b.title, b.hash, b.category FROM blocks b LEFT JOIN users u ON u.id = b.uid "
    "WHERE ? < 0 ORDER BY b.id",
    "SELECT b.id, b.uid, b.name, IFNULL(u.name, ''), b.filename, b.description, b.date, "
    "b.title, b.hash, b.category, b.data FROM blocks b LEFT JOIN users u ON u.id = b.uid "
    "WHERE ? < 0 ORDER BY b.id",
    "SELECT b.id, b.uid, b.name, IFNULL(u.name, ''), b.filename, b.description, b.date, "
    "b.title, b.hash, b.category FROM blocks b LEFT JOIN users u ON u.id = b.uid "
    "WHERE b.uid = ? ORDER BY b.id",
    "SELECT b.id, b.uid, b.name, IFNULL(u.name, ''), b.filename, b.description, b.date, "
    "b.title, b.hash, b.category, b.data FROM blocks b LEFT JOIN users u ON u.id = b.uid "
    "WHERE b.uid = ? ORDER BY b.id",
    // EntryComments
    "SELECT c.id, c.on_block, c.target, c.uid, IFNULL(u.name, ''), c.content, c.date "
    "FROM comments c LEFT JOIN users u ON u.id = c.uid WHERE c.on_block = ? AND c.target = ? "
    "ORDER BY c.id",
    // AllComments
    "SELECT c.id, c.on_block, c.target, c.uid, IFNULL(u.name, ''), c.content, c.date "
    "FROM comments c LEFT JOIN users u ON u.id = c.uid ORDER BY c.id",
    // PatchData
    "SELECT data FROM patches WHERE id = ?",
    // BlockData
    "SELECT data FROM blocks WHERE name = ? AND hash = ? ORDER BY id LIMIT 1",
    // Counts
    "SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM patches), "
    "(SELECT count(*) FROM blocks), (SELECT count(*) FROM comments)",
    // Version
    "SELECT value FROM settings WHERE key = 'version'",
    // SetVersion
    "INSERT OR REPLACE INTO settings(key, value) VALUES('version', ?)",
};
// This checks only the count, not the order: adding an enum value without its text fails to
// compile, but a text put in the wrong slot compiles and runs under another statement's name.
static_assert(sizeof(sql) / sizeof(sql[0]) == size_t(Statement::Count),
              "one text for each statement");

} // namespace

// Every slot is finalized, including those prepare never reached; they stay nullptr from the
// value-initialised array, and sqlite3_finalize takes a null pointer as a no-op. Statements go
// before the handle, since sqlite3_close_v2 otherwise keeps the connection alive until they are
// finalized.
StoreConnection::~StoreConnection()
{
    for (sqlite3_stmt* s : statements)
        sqlite3_finalize(s);
    // db is nullptr only if open never ran or SQLite could not allocate a handle; after a failed
    // sqlite3_open_v2 SQLite usually still returns a handle, so it is closed here as well.
    if (db)
        sqlite3_close_v2(db);
}

QString StoreConnection::lastError() const
{
    // The fixed text appears only when no handle exists; a failed open that left a handle reports
    // SQLite's own message instead.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
}

bool StoreConnection::execute(const char* text) const
{
    // Every statement in the text runs, and any rows are discarded; on failure the reason stays on
    // the connection for lastError to read.
    return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 StoreConnection::single(const char* text, qint64 fallback, bool* ok) const
{
    sqlite3_stmt* s = nullptr;
    qint64 value = fallback;
    bool good = sqlite3_prepare_v2(db, text, -1, &s, nullptr) == SQLITE_OK;
    if (good) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        // SQLITE_DONE counts as success: an empty result is a valid answer, and the fallback
        // stands for it.
        good = rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    // This also runs when preparation failed; s is then nullptr, for which finalize does nothing.
    sqlite3_finalize(s);
    if (ok)
        *ok = good;
    return value;
}

bool StoreConnection::open(const QString& path, bool create, QString* error)
{
    // NOMUTEX drops SQLite's per-connection locking, because each connection belongs to one
    // thread. Without `create` the file must already exist, or the open fails.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFileInfo(path).absoluteFilePath().toUtf8().constData(), &db, flags,
                        nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        // db may still hold the failed handle here; the destructor closes it.
        return false;
    }
    // synchronous and journal_size_limit hold only for this connection, so every connection sets
    // them here, unlike the WAL journal mode, which StoreSchema stores in the file. Extended
    // result codes make the returned codes more specific than the base values.
    sqlite3_extended_result_codes(db, 1);
    // While another connection holds the write lock, statements on this one retry for up to
    // busyTimeoutMs before failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db, serverlimits::busyTimeoutMs);
    // The write-ahead log grows to the largest change; after a checkpoint it is cut back, so
    // one large upload does not keep a file of its size for good.
    if (!execute("PRAGMA synchronous=FULL") || !execute("PRAGMA journal_size_limit=4194304")) {
        if (error)
            *error = lastError();
        return false;
    }
    return true;
}

bool StoreConnection::prepare(QString* error)
{
    // The index serves both sql and statements, whose sizes the static_assert keeps equal.
    for (size_t i = 0; i < statements.size(); ++i) {
        // PERSISTENT tells SQLite that the statement is kept and reused for the connection's
        // lifetime. On a failure the statements already compiled stay in the array, and the
        // destructor finalizes them.
        if (sqlite3_prepare_v3(db, sql[i], -1, SQLITE_PREPARE_PERSISTENT, &statements[i],
                               nullptr) != SQLITE_OK) {
            if (error)
                *error = lastError();
            return false;
        }
    }
    return true;
}
