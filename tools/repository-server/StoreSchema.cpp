/*
 * Brings a repository file up to schemaVersion. create stamps an empty file with the application
 * id and the first version's tables. ready refuses files from a newer version and switches the
 * file to write-ahead logging. upgrade then adds each entry's reply size and the list_totals
 * table, fills both from the existing rows, and installs triggers that keep the totals in step
 * with later changes. Each writing step takes an IMMEDIATE transaction and re-reads what it
 * checked, so when several processes open one file at once the work is done only once.
 */
#include "StoreSchema.h"

#include "StoreConnection.h"
#include "StoreQuery.h"
#include "StoreRows.h"
#include "XmlReply.h"

#include <QList>

#include <sqlite3.h>

namespace {

// Marks the file as ours ("KLRP"); other SQLite files are refused.
constexpr int applicationId = 0x4b4c5250;
// Kept in the file's user_version; create writes 1, and upgrade raises it to this value.
constexpr int schemaVersion = 2;

// The first version.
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

// The second: what each entry adds to its list's reply, and the lists' totals.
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

// Every entry's bytes in its list, as the first version's files lack them.
bool measureEntries(StoreConnection& c)
{
    // All sizes are collected first, and the scan's statement is reset when its StoreQuery closes,
    // so no update runs on a table while a scan over it is still open.
    auto each = [&c](const char* rows, const char* keep, auto measure) {
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* write = nullptr;
        bool ok = sqlite3_prepare_v2(c.db, rows, -1, &read, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(c.db, keep, -1, &write, nullptr) == SQLITE_OK;
        QList<QPair<qint64, qint64>> sizes;
        {
            StoreQuery q(read);
            int rc = SQLITE_DONE;
            while (ok && (rc = q.step()) == SQLITE_ROW)
                sizes.append({q.int64(0), measure(q)});
            ok = ok && rc == SQLITE_DONE;
        }
        for (int i = 0; ok && i < sizes.size(); ++i) {
            // A fresh StoreQuery for each row resets the update between runs; parameter 1 is
            // reply_bytes and parameter 2 is the id.
            StoreQuery q(write);
            ok = q.integer(1, sizes.at(i).second).integer(2, sizes.at(i).first).step() ==
                 SQLITE_DONE;
        }
        // Both are finalized even if one failed to compile, because finalizing nullptr does
        // nothing.
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        return ok;
    };
    // Patches, then blocks, then comments; && stops at the first failed list, and upgrade then
    // rolls back everything.
    return each("SELECT p.id, p.uid, p.name, IFNULL(u.name, ''), p.filename, p.description, "
                "p.date FROM patches p LEFT JOIN users u ON u.id = p.uid",
                "UPDATE patches SET reply_bytes = ? WHERE id = ?",
                [](const StoreQuery& q) { return XmlReply::entryBytes(StoreRows::patch(q)); }) &&
           each("SELECT b.id, b.uid, b.name, IFNULL(u.name, ''), b.filename, b.description, "
                "b.date, b.title, b.hash, b.category FROM blocks b "
                "LEFT JOIN users u ON u.id = b.uid",
                "UPDATE blocks SET reply_bytes = ? WHERE id = ?",
                [](const StoreQuery& q) { return XmlReply::entryBytes(StoreRows::block(q)); }) &&
           each("SELECT c.id, c.on_block, c.target, c.uid, IFNULL(u.name, ''), c.content, c.date "
                "FROM comments c LEFT JOIN users u ON u.id = c.uid",
                "UPDATE comments SET reply_bytes = ? WHERE id = ?",
                [](const StoreQuery& q) { return XmlReply::entryBytes(StoreRows::comment(q)); });
}

} // namespace

const char* StoreSchema::listRoot(List list)
{
    // Any value other than PatchList and BlockList gives "comments".
    return list == PatchList ? "patches" : list == BlockList ? "blocks" : "comments";
}

bool StoreSchema::ready(StoreConnection& c, QString* error)
{
    auto failWith = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // create runs first, so a new file is already stamped and at version 1 before the version
    // check below.
    if (!create(c, error))
        return false;
    // A file at a higher version is refused rather than used with a layout this code does not
    // know. For example, a file at version 3 stops here, while one at version 1 goes on to
    // upgrade.
    if (c.single("PRAGMA user_version", 0) > schemaVersion)
        return failWith(QStringLiteral("made by a newer version of this server"));
    // WAL stays set in the file; readers never wait for the writer.
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c.db, "PRAGMA journal_mode=WAL", -1, &s, nullptr);
    const bool wal = s && sqlite3_step(s) == SQLITE_ROW &&
                     qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal") == 0;
    sqlite3_finalize(s);
    if (!wal)
        return failWith(
            QStringLiteral("cannot use write-ahead logging here: %1").arg(c.lastError()));
    // upgrade reports through its own string, so the message here can carry a prefix.
    QString reason;
    if (!upgrade(c, &reason))
        return failWith(
            QStringLiteral("cannot bring the file to this server's version: %1").arg(reason));
    return true;
}

bool StoreSchema::create(StoreConnection& c, QString* error)
{
    auto failWith = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    bool ok = false;
    const qint64 id = c.single("PRAGMA application_id", 0, &ok);
    if (!ok)
        return failWith(c.lastError());
    if (id != 0 && id != applicationId)
        return failWith(QStringLiteral("this is another program's database"));
    // A file that is already stamped needs nothing from create; ready checks its version.
    if (id != 0)
        return true;
    // A new file, or one that another process is creating at this moment.
    if (!c.execute("BEGIN IMMEDIATE"))
        return failWith(c.lastError());
    // Re-read under the lock: if another process finished creating the file meanwhile, again is
    // nonzero and only the empty COMMIT follows.
    const qint64 again = c.single("PRAGMA application_id", 0);
    const qint64 objects = c.single("SELECT count(*) FROM sqlite_master", 0);
    // No id, but tables already exist: an SQLite file of some other origin, refused without
    // change.
    if (again == 0 && objects != 0) {
        c.execute("ROLLBACK");
        return failWith(QStringLiteral("this is another program's database"));
    }
    if (again == 0) {
        for (const char* sql : schema) {
            if (!c.execute(sql)) {
                const QString message = c.lastError();
                c.execute("ROLLBACK");
                return failWith(message);
            }
        }
        // The id and version are set inside the same transaction as the tables, so other
        // connections see the tables and the mark together or neither.
        c.execute(
            QStringLiteral("PRAGMA application_id=%1").arg(applicationId).toLatin1().constData());
        // The first version's tables; upgrade() brings them up to date.
        c.execute("PRAGMA user_version=1");
    }
    if (!c.execute("COMMIT")) {
        const QString message = c.lastError();
        // A COMMIT that fails, for example while busy, can leave the transaction open; the
        // ROLLBACK ends it so the lock is released.
        c.execute("ROLLBACK");
        return failWith(message);
    }
    return true;
}

bool StoreSchema::upgrade(StoreConnection& c, QString* reason)
{
    // This check runs without the lock, so opening a file that is already up to date ends here
    // without a write transaction.
    if (c.single("PRAGMA user_version", 0) >= schemaVersion)
        return true;
    if (!c.execute("BEGIN IMMEDIATE")) {
        *reason = c.lastError();
        return false;
    }
    // Another process may have done it meanwhile.
    bool ok = c.single("PRAGMA user_version", 0) >= schemaVersion;
    if (!ok) {
        ok = true;
        // Once ok is false, && skips every later step, so the first failure leaves the rest unrun.
        for (const char* sql : schemaTwo)
            ok = ok && c.execute(sql);
        // Sizes are measured after the reply_bytes columns exist and before the totals are summed,
        // so the sums use final values.
        ok = ok && measureEntries(c);
        // list is 0 for patches, 1 for blocks and 2 + on_block for comments; owner is the
        // commented entry's id for comments and 0 otherwise; uid -1 holds the whole list. For
        // example, two patches by uid 5 of 300 and 200 bytes give rows (0,0,5,2,500) and
        // (0,0,-1,2,500). Comment lists get rows only where comments exist.
        for (const char* sql : schemaTwoTotals)
            ok = ok && c.execute(sql);
        // The new version is written last, inside the same transaction, so a file marked at this
        // version always has its totals and triggers.
        ok =
            ok &&
            c.execute(
                QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion).toLatin1().constData());
    }
    if (ok && c.execute("COMMIT"))
        return true;
    *reason = c.lastError();
    // SQLite's schema changes are transactional, so the ROLLBACK also undoes the added columns,
    // the table and the triggers.
    c.execute("ROLLBACK");
    return false;
}
