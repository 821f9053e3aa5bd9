// knotlattice-repository against one account that tries to spoil the repository for everyone:
// lists filled past what the editor reads, a block name taken over, the write-ahead log kept
// from starting over. Every client is on the loopback; every loop is bounded.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include "BlockManager.h"

#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

// What the editor reads of one list reply.
constexpr int replyLimit = 16 * 1024 * 1024;
// The most entries the editor reads from one list; checkReadable holds every list to it.
constexpr int entryLimit = 65536;

// Seeded users have uids 1 to 8. listsStayReadable sends from uids 2 to 7, or from uid 2 alone,
// leaving uid 8 for its last check.
const int userCount = 8;

QByteArray userName(int uid)
{
    return "user" + QByteArray::number(uid);
}

QByteArray password(int uid)
{
    return "pw-" + QByteArray::number(uid);
}

QByteArray as(int uid)
{
    // Query suffix that signs a request as uid, with the password sent Base64-encoded.
    return "&uid=" + QByteArray::number(uid) + "&pass=" + password(uid).toBase64();
}

// A seed of `userCount` users (uid 1 owns the seeded entries) with one patch and one block.
QString writeSeed(const ServerProcess& server)
{
    const QString seed = server.folderPath() + "/bounds-seed";
    QByteArray users;
    for (int uid = 1; uid <= userCount; ++uid)
        users += userName(uid) + " " + password(uid) + "\n";
    const bool ok =
        testsupport::writeFile(seed + "/users.txt", users) &&
        testsupport::writeFile(seed + "/patches/First.ktl", "first-bytes") &&
        testsupport::writeFile(seed + "/blocks/first.xml",
                               "<block name=\"seed.First\"><category>Math</category></block>\n");
    // An empty path tells the caller a write failed.
    return ok ? seed : QString();
}

// 64 KiB a part, of the characters that grow most as a list writes them.
QByteArray escaped()
{
    // Callers cut it to 60000 bytes for names and categories, below the 64 KiB at which a category
    // is refused in seedStaysReadable_data.
    return QByteArray(64 * 1024, '<');
}

QByteArray sectionEnds()
{
    // 64 * 1024 / 3 is 21845 repeats, 65535 bytes; each "]]>" is the sequence that ends an XML
    // CDATA section.
    return QByteArray("]]>").repeated(64 * 1024 / 3);
}

QByteArray blockFile(const QByteArray& name, const QByteArray& category)
{
    QByteArray attribute = name;
    // & is replaced first, so the entities added after it are not escaped again; quotes are
    // escaped only in the attribute.
    attribute.replace("&", "&amp;").replace("<", "&lt;").replace("\"", "&quot;");
    QByteArray text = category;
    text.replace("&", "&amp;").replace("<", "&lt;");
    return "<block name=\"" + attribute + "\"><category>" + text + "</category></block>\n";
}

RawHttp::Parts blockParts(const QByteArray& name, const QByteArray& file)
{
    // The hash is taken of the raw file, which is then sent Base64-encoded. A caller that changes
    // the file must build the parts again to keep the two matching.
    return {{"name", name},
            {"title", "t"},
            {"description", "d"},
            {"hash", BlockManager::blockHash(file).toLatin1()},
            {"filename", name + ".xml"},
            {"file", file.toBase64()}};
}

RawHttp::Parts with(RawHttp::Parts parts, const QByteArray& name, const QByteArray& value)
{
    // Every part of that name is replaced. An absent name leaves the parts unchanged, and nothing
    // is added.
    for (auto& p : parts) {
        if (p.first == name)
            p.second = value;
    }
    return parts;
}

struct Sent
{
    int stored = 0;
    int refused = 0;
    QByteArray other; // the first answer that was neither "1" nor "0"
};

void count(Sent& sent, const RawHttp::Answer& a)
{
    // Only a 200 whose body is exactly "1" or "0" is counted. Any other answer is kept once, as
    // its status and up to 200 body bytes, for the failure message.
    if (a.status == 200 && a.body == "1")
        ++sent.stored;
    else if (a.status == 200 && a.body == "0")
        ++sent.refused;
    else if (sent.other.isEmpty())
        sent.other = QByteArray::number(a.status) + " " + a.body.left(200);
}

// Hostile changes, `perUser` each from users 2 .. 1 + `users`, stopping at a user's first
// refusal (nothing more would be stored for it).
using Change = std::function<QByteArray(int uid, int n)>;
// One request at a time, each on its own connection with 30 s. With users 6 and perUser 14, uids 2
// to 7 send up to 84 requests.
Sent sendAll(quint16 port, int users, int perUser, const Change& change)
{
    Sent sent;
    for (int uid = 2; uid < 2 + users; ++uid) {
        for (int n = 0; n < perUser; ++n) {
            const RawHttp::Answer a = RawHttp::exchange(port, change(uid, n), 30000);
            const int refusedBefore = sent.refused;
            count(sent, a);
            // Only a refusal ends a user's turn; an unexpected answer is recorded and sending goes
            // on.
            if (sent.refused != refusedBefore)
                break;
        }
    }
    return sent;
}

// A list as the editor reads it: whole, within its bounds, every entry that was stored.
void checkReadable(quint16 port, const QByteArray& query, const QByteArray& entry, int least)
{
    // The body is read whole by its Content-Length, so its size is what the editor would receive.
    const RawHttp::Answer a = RawHttp::exchange(port, RawHttp::get(query), 30000);
    QVERIFY2(a.status == 200, query.constData());
    QVERIFY2(a.body.size() <= replyLimit,
             qPrintable(QStringLiteral("%1: %2 bytes").arg(query.constData()).arg(a.body.size())));
    // Entries are counted by their opening tag and a space, as "<patch ".
    const int entries = a.body.count("<" + entry + " ");
    QVERIFY2(entries <= entryLimit,
             qPrintable(QStringLiteral("%1: %2 entries").arg(query.constData()).arg(entries)));
    // least is the number known to be stored, so a list may not drop entries to stay small.
    QVERIFY2(entries >= least, qPrintable(QStringLiteral("%1: %2 entries, %3 were stored")
                                              .arg(query.constData())
                                              .arg(entries)
                                              .arg(least)));
}

} // namespace

class TestServerBounds : public QObject
{
    Q_OBJECT
private slots:
    void listsStayReadable_data();
    void listsStayReadable();
    void seedStaysReadable_data();
    void seedStaysReadable();
    void blockUploadsAreChecked_data();
    void blockUploadsAreChecked();
    void writeAheadLogStaysBounded_data();
    void writeAheadLogStaysBounded();
    void firstVersionFilesAreCounted();
};

// Which list is filled, and whether by six users or by one user alone.
enum class Fill
{
    PatchesByMany,
    BlocksByMany,
    CommentsByMany,
    PatchesByOne,
    BlocksByOne,
    CommentsByOne
};
// Lets QFETCH carry the enum.
Q_DECLARE_METATYPE(Fill)

void TestServerBounds::listsStayReadable_data()
{
    QTest::addColumn<Fill>("fill");
    // Each entry writes about 830 KB into its list: 21 of them pass 16 MiB.
    QTest::newRow("patch list, many users") << Fill::PatchesByMany;
    QTest::newRow("block list, many users") << Fill::BlocksByMany;
    QTest::newRow("comments of one patch, many users") << Fill::CommentsByMany;
    QTest::newRow("patch list, one user's share") << Fill::PatchesByOne;
    QTest::newRow("block list, one user's share") << Fill::BlocksByOne;
    QTest::newRow("comments of one patch, one user's share") << Fill::CommentsByOne;
}

// Nothing is stored that would make a list unreadable for every editor, and one user cannot
// fill a list alone: after its share, another user still stores.
void TestServerBounds::listsStayReadable()
{
    QFETCH(Fill, fill);
    ServerProcess server;
    const QString seed = writeSeed(server);
    QVERIFY(!seed.isEmpty());
    QVERIFY2(server.start({"--seed", seed}), server.errors().constData());
    const quint16 port = server.port();

    const bool one =
        fill == Fill::PatchesByOne || fill == Fill::BlocksByOne || fill == Fill::CommentsByOne;
    Change change;
    QByteArray list;
    QByteArray entry;
    if (fill == Fill::PatchesByMany || fill == Fill::PatchesByOne) {
        // n makes each patch name differ. The other fields are the full 64 KiB parts.
        change = [](int uid, int n) {
            return RawHttp::post("upload_patch" + as(uid),
                                 {{"name", escaped().left(60000) + QByteArray::number(n)},
                                  {"filename", escaped()},
                                  {"description", sectionEnds()},
                                  {"file", QByteArray("x").toBase64()}});
        };
        list = "list_patches";
        entry = "patch";
    } else if (fill == Fill::BlocksByMany || fill == Fill::BlocksByOne) {
        change = [](int uid, int n) {
            // The name begins "u<uid>.<n>", unique per request, and the same name is written into
            // the block file beside a 60000-byte category.
            const QByteArray name =
                "u" + QByteArray::number(uid) + "." + QByteArray::number(n) + escaped().left(60000);
            const QByteArray file = blockFile(name, escaped().left(60000));
            RawHttp::Parts parts = blockParts(name, file);
            // The title, filename and description are then replaced by full-size fields. The hash
            // still matches, because the file is unchanged.
            parts = with(with(parts, "title", escaped()), "filename", escaped());
            return RawHttp::post("upload_block" + as(uid),
                                 with(parts, "description", sectionEnds()));
        };
        list = "list_blocks";
        entry = "block";
    } else {
        // Every comment goes to patch 1, so one list takes them all; comments need no distinct
        // name, so n is unused.
        change = [](int uid, int) {
            return RawHttp::post("upload_patch_comment" + as(uid) + "&id=1",
                                 {{"comment", sectionEnds()}});
        };
        list = "list_patch_comments&id=1";
        entry = "comment";
    }
    // Enough for four times the editor's bound, or for twice a quarter of it from one user.
    const Sent sent = one ? sendAll(port, 1, 20, change) : sendAll(port, userCount - 2, 14, change);
    // Any answer other than "1" or "0" fails the row, and at least one refusal must show that the
    // bound was reached.
    QVERIFY2(sent.other.isEmpty(), sent.other.constData());
    QVERIFY2(sent.refused > 0, "every change was stored");

    // The seed adds one patch and one block but no comment.
    const int seeded = fill == Fill::CommentsByMany || fill == Fill::CommentsByOne ? 0 : 1;
    checkReadable(port, list, entry, sent.stored + seeded);
    if (entry != "comment") {
        for (int uid = 1; uid <= userCount; ++uid)
            checkReadable(port, "list_user_" + list.mid(5) + "&uid=" + QByteArray::number(uid),
                          entry, 0);
    }
    if (one) {
        // The others are not shut out by one user's entries: another stores one as large.
        const RawHttp::Answer a = RawHttp::exchange(port, change(userCount, 0), 30000);
        QCOMPARE(a.body, QByteArray("1"));
        checkReadable(port, list, entry, sent.stored + seeded + 1);
    }
    QVERIFY(server.stop());
}

void TestServerBounds::seedStaysReadable_data()
{
    QTest::addColumn<int>("patches");
    QTest::addColumn<QByteArray>("blockFile");
    QTest::addColumn<QByteArray>("reason");
    // 65537 is one past entryLimit.
    QTest::newRow("65,537 one-byte patches") << 65537 << QByteArray() << QByteArray("patch list");
    QTest::newRow("two block files of one name")
        << 0 << blockFile("seed.First", "Mix") << QByteArray("names the block seed.First again");
    QTest::newRow("a block file whose category is past 64 KiB")
        << 0 << blockFile("seed.Wide", QByteArray(70000, 'a')) << QByteArray("category");
}

// A seed the editor could not read, or that breaks a rule an upload meets, is refused whole
// with the reason, and the server does not start.
void TestServerBounds::seedStaysReadable()
{
    QFETCH(int, patches);
    QFETCH(QByteArray, blockFile);
    QFETCH(QByteArray, reason);
    ServerProcess server;
    const QString seed = writeSeed(server);
    QVERIFY(!seed.isEmpty());
    for (int i = 0; i < patches; ++i) {
        const QString path =
            QStringLiteral("%1/patches/p%2.ktl").arg(seed).arg(i, 5, 10, QChar('0'));
        QVERIFY(testsupport::writeFile(path, "x"));
    }
    if (!blockFile.isEmpty())
        QVERIFY(testsupport::writeFile(seed + "/blocks/second.xml", blockFile));

    // Starting at all fails the row; the message counts what the server lists.
    if (server.start({"--seed", seed})) {
        const QByteArray patchList =
            RawHttp::exchange(server.port(), RawHttp::get("list_patches"), 30000).body;
        const QByteArray blockList =
            RawHttp::exchange(server.port(), RawHttp::get("list_blocks"), 30000).body;
        QFAIL(qPrintable(QStringLiteral("started with %1 patches (%2 bytes) and %3 blocks")
                             .arg(patchList.count("<patch "))
                             .arg(patchList.size())
                             .arg(blockList.count("<block "))));
    }
    // The server's error output must name the reason.
    QVERIFY2(server.errors().contains(reason), server.errors().constData());
}

struct Step
{
    QByteArray request;
    // The body of a 200, or the status; "!text": a 200 whose body lacks the text.
    QByteArray expect;
};
Q_DECLARE_METATYPE(QList<Step>)

void TestServerBounds::blockUploadsAreChecked_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // User 2 holds "two.Echo" (block 2) before each row; user 1 holds "seed.First" (block 1).
    const QByteArray mine = blockFile("two.Echo", "Mine-of-one");
    // The hash of the file that user 2 uploads before the steps.
    const QByteArray theirHash = BlockManager::blockHash(blockFile("two.Echo", "Delay")).toLatin1();
    QTest::newRow("update to another user's name and hash")
        << QList<Step>{{RawHttp::post("update_block&id=1" + as(1),
                                      with(blockParts("two.Echo", mine), "hash", theirHash)),
                        "0"}};
    QTest::newRow("update to another user's name") << QList<Step>{
        {RawHttp::post("update_block&id=1" + as(1), blockParts("two.Echo", mine)), "0"}};
    QTest::newRow("upload of another user's name")
        << QList<Step>{{RawHttp::post("upload_block" + as(1), blockParts("two.Echo", mine)), "0"}};
    QTest::newRow("upload whose hash is not its file's") << QList<Step>{
        {RawHttp::post("upload_block" + as(1),
                       with(blockParts("one.Gain", blockFile("one.Gain", "Mix")), "hash", "0000")),
         "0"},
        {RawHttp::get("get_block&name=one.Gain&hash=0000"), "404"}};
    QTest::newRow("upload whose file names another block") << QList<Step>{
        {RawHttp::post("upload_block" + as(1), with(blockParts("two.Echo", mine), "name", "one.X")),
         "0"}};
    const QByteArray wide = blockFile("one.Wide", QByteArray(70000, 'a'));
    QTest::newRow("upload whose category is past 64 KiB")
        << QList<Step>{{RawHttp::post("upload_block" + as(1), blockParts("one.Wide", wide)), "0"},
                       {RawHttp::get("list_blocks"), "!one.Wide"}};
    QTest::newRow("update whose file names another block")
        << QList<Step>{{RawHttp::post("update_block&id=1" + as(1),
                                      with(blockParts("two.Echo", mine), "name", "seed.First")),
                        "0"}};
}

void TestServerBounds::blockUploadsAreChecked()
{
    QFETCH(QList<Step>, steps);
    ServerProcess server;
    const QString seed = writeSeed(server);
    QVERIFY2(server.start({"--seed", seed}), server.errors().constData());
    const quint16 port = server.port();
    // Uploaded as uid 2 before each row's steps, so "two.Echo" is user 2's as the rows assume.
    const QByteArray echo = blockFile("two.Echo", "Delay");
    const QByteArray echoHash = BlockManager::blockHash(echo).toLatin1();
    QCOMPARE(
        RawHttp::exchange(port, RawHttp::post("upload_block" + as(2), blockParts("two.Echo", echo)))
            .body,
        QByteArray("1"));

    for (const Step& step : steps) {
        const RawHttp::Answer a = RawHttp::exchange(port, step.request, 30000);
        // A leading '!' means a 200 whose body must not contain the rest.
        if (step.expect.startsWith('!')) {
            QVERIFY2(a.status == 200 && !a.body.contains(step.expect.mid(1)), a.body.constData());
            continue;
        }
        // A 200 is compared by its body and any other answer by its status number, so "404"
        // matches a not-found.
        const QByteArray got = a.status == 200 ? a.body : QByteArray::number(a.status);
        QCOMPARE(got, step.expect);
    }
    // User 2's block is still user 2's file, the one entry of its name.
    QCOMPARE(RawHttp::exchange(port, RawHttp::get("get_block&name=two.Echo&hash=" + echoHash)).body,
             echo);
    const QByteArray blocks = RawHttp::exchange(port, RawHttp::get("list_blocks")).body;
    // Exactly one entry for each name shows that no refused upload or update added or renamed one.
    QCOMPARE(blocks.count("bname=\"two.Echo\""), 1);
    QCOMPARE(blocks.count("bname=\"seed.First\""), 1);
    QVERIFY(server.stop());
}

void TestServerBounds::writeAheadLogStaysBounded_data()
{
    QTest::addColumn<QByteArray>("flood");
    // Log-ins for uid 3, with name and password Base64-encoded.
    QTest::newRow("log-ins") << "get_uid&name=" + userName(3).toBase64() +
                                    "&pass=" + password(3).toBase64();
    // A change signed as uid 3, for a patch id far above the single seeded one.
    QTest::newRow("password checks of changes") << "delete_patch&id=99999" + as(3);
}

// Each log-in and each change derives a password for tens of milliseconds; a read held open
// meanwhile keeps the log from starting over, and it would grow with every upload.
void TestServerBounds::writeAheadLogStaysBounded()
{
    QFETCH(QByteArray, flood);
    ServerProcess server;
    const QString seed = writeSeed(server);
    QVERIFY2(server.start({"--seed", seed}), server.errors().constData());
    const quint16 port = server.port();

    // Set once the uploads end. Each thread holds it by reference, and it outlives them because
    // every thread is waited on below.
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(QThread::create([port, flood, &done] {
            // At most 2000 requests per thread, so the flood ends even if done is never set.
            for (int n = 0; n < 2000 && !done.load(); ++n)
                RawHttp::exchange(port, RawHttp::get(flood), 10000);
        }));
        threads.back()->start();
    }
    // SQLite's write-ahead log sits beside the database, named with "-wal".
    const QString wal = server.dataFile() + "-wal";
    qint64 largest = 0;
    int stored = 0;
    // 512 KiB per upload, about 683 KiB once Base64. Forty uploads are 20 MiB of data, past the 12
    // MiB allowed, so a log that never starts over would fail the check.
    const QByteArray file(512 * 1024, 'k');
    for (int n = 0; n < 40; ++n) {
        const RawHttp::Answer a = RawHttp::exchange(
            port,
            RawHttp::post("upload_patch" + as(2), {{"name", "Big" + QByteArray::number(n)},
                                                   {"filename", "big.ktl"},
                                                   {"description", "d"},
                                                   {"file", file.toBase64()}}),
            30000);
        stored += a.body == "1" ? 1 : 0;
        // Sampled after every upload while the flood runs; a missing file counts as size 0.
        largest = qMax(largest, QFileInfo(wal).size());
    }
    done = true;
    for (auto& t : threads)
        QVERIFY(t->wait(30000));
    // Every upload must be stored despite the flood.
    QCOMPARE(stored, 40);
    // The log starts over at the next change once no read holds it; its size limit is 4 MiB.
    QVERIFY2(largest <= 12 * 1024 * 1024,
             qPrintable(QStringLiteral("the write-ahead log reached %1 bytes").arg(largest)));
    QVERIFY(server.stop());
}

// Runs `sql` on the file; the first row's columns as text, joined by "|", for a query.
QByteArray runSql(const QString& path, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    QByteArray result = "failed";
    // Read-write without create: a missing file fails to open, and the result stays "failed".
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        const char* rest = sql.constData();
        result.clear();
        // Runs the statements in turn, as prepare_v2 sets rest to the text after each one. A blank
        // tail leaves s null, and the loop stops.
        while (rest && *rest && sqlite3_prepare_v2(db, rest, -1, &s, &rest) == SQLITE_OK && s) {
            const int rc = sqlite3_step(s);
            // Each statement is stepped once, so only its first row is read. A batch with no rows
            // gives an empty result.
            if (rc == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(s); ++i)
                    result += QByteArray(i ? "|" : "") +
                              reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            } else if (rc != SQLITE_DONE) {
                // An error replaces the result, but the following statements still run.
                result = "failed: " + QByteArray(sqlite3_errmsg(db));
            }
            sqlite3_finalize(s);
            s = nullptr;
        }
    }
    // sqlite3_close also releases a handle whose open failed, and does nothing on null.
    sqlite3_close(db);
    return result;
}

// A file of the first version, which kept no reply sizes, is counted when the server opens
// it: every entry stays listed, and the totals are the lists' own sizes.
void TestServerBounds::firstVersionFilesAreCounted()
{
    ServerProcess server;
    const QString seed = writeSeed(server);
    QVERIFY2(server.start({"--seed", seed}), server.errors().constData());
    // The first start creates the file in the current layout; the server must stop before the file
    // is edited.
    QVERIFY(server.stop());
    const QByteArray older =
        "DROP TRIGGER patches_added; DROP TRIGGER patches_removed; DROP TRIGGER patches_changed;"
        "DROP TRIGGER blocks_added; DROP TRIGGER blocks_removed; DROP TRIGGER blocks_changed;"
        "DROP TRIGGER comments_added; DROP TRIGGER comments_removed;"
        "DROP TRIGGER comments_changed; DROP TABLE list_totals;"
        "ALTER TABLE patches DROP COLUMN reply_bytes; ALTER TABLE blocks DROP COLUMN reply_bytes;"
        "ALTER TABLE comments DROP COLUMN reply_bytes; PRAGMA user_version=1;"
        "INSERT INTO patches(uid, name, filename, description, data, date) "
        "VALUES(2, '<&>', 'b\"c', ']]>x', x'00', 7);"
        "INSERT INTO comments(on_block, target, uid, content, date) VALUES(0, 1, 3, 'a]]>b', 9);"
        "INSERT INTO comments(on_block, target, uid, content, date) VALUES(0, 1, 2, 'c', 9);";
    // Returns the file to the first layout: no triggers, no totals table, no reply_bytes columns,
    // user_version 1. The added rows were never counted, and their text needs escaping when
    // listed.
    QCOMPARE(runSql(server.dataFile(), older), QByteArray());
    // Started without a seed, so the edited file is all the server has.
    QVERIFY2(server.start(), server.errors().constData());

    const struct
    {
        QByteArray query;
        QByteArray entry;
        QByteArray totals;
    } lists[] = {
        {"list_patches", "patch",
         "SELECT entries, bytes FROM list_totals WHERE list = 0 AND uid = -1"},
        {"list_blocks", "block",
         "SELECT entries, bytes FROM list_totals WHERE list = 1 AND uid = -1"},
        {"list_patch_comments&id=1", "comment",
         "SELECT entries, bytes FROM list_totals WHERE list = 2 AND owner = 1 AND uid = -1"},
        {"list_user_patches&uid=2", "patch",
         "SELECT entries, bytes FROM list_totals WHERE list = 0 AND uid = 2"}};
    for (const auto& list : lists) {
        const QByteArray body = RawHttp::exchange(server.port(), RawHttp::get(list.query)).body;
        // "patch" needs its own root name; blocks and comments take entry + "s".
        const QByteArray root = list.entry == "patch" ? "patches" : list.entry + "s";
        const QByteArray empty =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + "></" + root + ">";
        // The stored totals must equal the entry count and the body's bytes beyond the empty
        // document. A 300-byte body with 2 entries expects "2|" and 300 minus the empty document's
        // length.
        const QByteArray expected = QByteArray::number(body.count("<" + list.entry + " ")) + "|" +
                                    QByteArray::number(body.size() - empty.size());
        QCOMPARE(runSql(server.dataFile(), list.totals), expected);
    }
    // The seeded patch and the inserted one are both listed.
    QCOMPARE(RawHttp::exchange(server.port(), RawHttp::get("list_patches")).body.count("<patch "),
             2);
    QVERIFY(server.stop());
}

KL_TEST_MAIN(TestServerBounds)
#include "test_serverbounds.moc"
