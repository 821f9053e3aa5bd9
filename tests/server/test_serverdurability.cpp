// What knotlattice-repository acknowledged survives SIGKILL, and a kill in the middle of an
// upload leaves a readable database with the upload whole or absent.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include "BlockManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <sqlite3.h>

namespace {

// Query suffix for seeded user 1, with the password base64-encoded here as it goes in the request.
const QByteArray ann = "&uid=1&pass=" + QByteArray("pw-ann").toBase64();
// Query suffix for seeded user 2, with its password already encoded.
const QByteArray bob = "&uid=2&pass=YT8+Yg==";

// A request and the body it must get: "1" for an acknowledged change.
using Change = QPair<QByteArray, QByteArray>;
// A query and text its answer must hold ("!" first: must not hold).
using Check = QPair<QByteArray, QByteArray>;

// Bytes drawn from 0 to 255 by a generator seeded with seed. The same arguments always give the
// same bytes, so data built in a _data function can be compared with what comes back later.
QByteArray noise(int bytes, quint32 seed)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : out)
        c = char(generator.bounded(256));
    return out;
}

// Form fields for upload_patch. The file content goes as base64.
RawHttp::Parts patchParts(const QByteArray& name, const QByteArray& data)
{
    return {{"name", name},
            {"filename", name + ".ktl"},
            {"description", "About " + name},
            {"file", data.toBase64()}};
}

// Form fields for upload_block. The hash comes from BlockManager::blockHash over the same file
// text, so it matches the bytes sent.
RawHttp::Parts blockParts(const QByteArray& name)
{
    const QByteArray file = "<block name=\"" + name + "\"><category>Delay</category></block>";
    return {{"name", name},
            {"title", name},
            {"description", "d"},
            {"hash", BlockManager::blockHash(file).toLatin1()},
            {"filename", name + ".xml"},
            {"file", file.toBase64()}};
}

// PRAGMA integrity_check of the file, and how many patches are named `name`; "" when the file
// cannot be read at all.
QByteArray inspect(const QString& path, const QByteArray& name, int* count)
{
    sqlite3* db = nullptr;
    QByteArray result;
    // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails to open instead of
    // being created, and the result stays empty.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        // *count is written only when the count query yields a row, so the caller's starting -1
        // survives a missing patches table.
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM patches WHERE name = ?", -1, &s,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                *count = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    // Closed whether or not the open succeeded, since a failed sqlite3_open_v2 can still hand back
    // a handle.
    sqlite3_close(db);
    return result;
}

} // namespace

// Changes and checks are both pairs of byte arrays.
Q_DECLARE_METATYPE(QList<Change>)

class TestServerDurability : public QObject
{
    Q_OBJECT
private slots:
    void acknowledgedChangesSurviveAKill_data();
    void acknowledgedChangesSurviveAKill();
    void killDuringAnUpload_data();
    void killDuringAnUpload();
    void largeUploadLeavesNoLargeLog();
};

void TestServerDurability::acknowledgedChangesSurviveAKill_data()
{
    QTest::addColumn<QList<Change>>("changes");
    QTest::addColumn<QList<Check>>("checks");
    const QByteArray drone = noise(4096, 1);
    // Each Change is a full raw request paired with the body it must get, here "1".
    const Change upload{RawHttp::post("upload_patch" + bob, patchParts("Drone", drone)), "1"};
    const Change edit{RawHttp::post("update_patch&id=1" + ann,
                                    {{"name", "Bells Two"}, {"description", "Edited"}}),
                      "1"};
    const Change remove{RawHttp::get("delete_patch&id=1" + ann), "1"};
    const Change block{RawHttp::post("upload_block" + bob, blockParts("bob.Echo")), "1"};
    const Change blockEdit{
        RawHttp::post("update_block&id=1" + ann, {{"title", "Halves"}, {"description", "x"}}), "1"};
    const Change blockRemove{RawHttp::get("delete_block&id=2" + ann), "1"};
    const Change comment{
        RawHttp::post("upload_patch_comment" + bob + "&id=1", {{"comment", "Kept?"}}), "1"};
    const Change blockComment{
        RawHttp::post("upload_block_comment" + bob + "&id=1", {{"comment", "Also kept?"}}), "1"};
    // The checks run against the restarted server. The uploaded patch is read back as id 2 because
    // the seed already holds patch 1.
    const Check uploaded{"list_patches", "pname=\"Drone\""};
    const Check uploadedBytes{"get_patch&id=2", drone};
    const Check edited{"list_patches", "pname=\"Bells Two\""};
    // The leading "!" means the seeded patch's name must be gone after the delete.
    const Check removed{"list_patches", "!pname=\"Bells"};
    const Check blockUploaded{"list_blocks", "bname=\"bob.Echo\""};
    const Check blockEdited{"list_blocks", "title=\"Halves\""};
    // After block 2 is deleted, this text must no longer appear in the block list.
    const Check blockRemoved{"list_blocks", "!demo.a+b"};
    const Check commented{"list_patch_comments&id=1", "Kept?"};
    const Check blockCommented{"list_block_comments&id=1", "Also kept?"};

    QTest::newRow("patch upload") << QList<Change>{upload} << QList<Check>{uploaded, uploadedBytes};
    QTest::newRow("patch edit") << QList<Change>{edit} << QList<Check>{edited};
    QTest::newRow("patch delete") << QList<Change>{remove} << QList<Check>{removed};
    QTest::newRow("block upload") << QList<Change>{block} << QList<Check>{blockUploaded};
    QTest::newRow("block edit") << QList<Change>{blockEdit} << QList<Check>{blockEdited};
    QTest::newRow("block delete") << QList<Change>{blockRemove} << QList<Check>{blockRemoved};
    QTest::newRow("patch comment") << QList<Change>{comment} << QList<Check>{commented};
    QTest::newRow("block comment") << QList<Change>{blockComment} << QList<Check>{blockCommented};
    // Every change in one sequence, with the edits and the block delete after the uploads and
    // comments. All of their effects must survive one kill.
    QTest::newRow("all of them, one after another")
        << QList<Change>{upload, block, comment, blockComment, edit, blockEdit, blockRemove}
        << QList<Check>{uploaded,       uploadedBytes, blockUploaded, commented,
                        blockCommented, edited,        blockEdited,   blockRemoved};
}

void TestServerDurability::acknowledgedChangesSurviveAKill()
{
    QFETCH(QList<Change>, changes);
    QFETCH(QList<Check>, checks);
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    for (const Change& change : changes) {
        const RawHttp::Answer got = RawHttp::exchange(server.port(), change.first);
        // Every change must be answered with 200 and its expected body before the kill, so only
        // acknowledged changes are checked.
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, change.second);
    }
    // At once after the last acknowledgement.
    server.kill();

    // Restarted without the seed, so the checks see only what the data file kept.
    QVERIFY(server.start());
    for (const Check& check : checks) {
        const QByteArray body = RawHttp::exchange(server.port(), RawHttp::get(check.first)).body;
        // A check starting with "!" needs the rest of its text to be absent; any other check needs
        // its text present.
        const bool absent = check.second.startsWith('!');
        const QByteArray text = absent ? check.second.mid(1) : check.second;
        QVERIFY2(body.contains(text) != absent,
                 (check.first + " gave " + body.left(300)).constData());
    }
    QVERIFY(server.stop());
}

void TestServerDurability::killDuringAnUpload_data()
{
    // Bytes of the body sent before the kill, as a share of it.
    QTest::addColumn<double>("share");
    QTest::newRow("headers only") << 0.0;
    QTest::newRow("a tenth") << 0.1;
    QTest::newRow("half") << 0.5;
    // -1 is a marker for all but the last byte, computed as body - 1 rather than as a share.
    QTest::newRow("all but the last byte") << -1.0;
    QTest::newRow("all of it") << 1.0;
}

void TestServerDurability::killDuringAnUpload()
{
    QFETCH(double, share);
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const QByteArray data = noise(10 * 1000 * 1000, 7);
    const QByteArray request = RawHttp::post("upload_patch" + bob, patchParts("Big", data));
    // The body starts after the blank line that ends the headers. For example, with share 0.5 the
    // sent count is headEnd plus half the body's bytes, and with 0 it is the headers alone.
    const int headEnd = request.indexOf("\r\n\r\n") + 4;
    const int body = request.size() - headEnd;
    const int sent = headEnd + (share < 0 ? body - 1 : int(body * share));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(request.left(sent));
    // Waits until every chosen byte has left the socket before the kill, so the server could have
    // received them.
    while (socket.bytesToWrite() > 0)
        QVERIFY(socket.waitForBytesWritten(10000));
    server.kill();

    int count = -1;
    // The file is checked directly, before any restart, so the result reflects the state the kill
    // left. integrity_check must answer "ok".
    QCOMPARE(inspect(server.dataFile(), "Big", &count), QByteArray("ok"));
    // Big may be present only when the whole body was sent, and only once.
    QVERIFY(count == 0 || (count == 1 && share == 1.0));
    QVERIFY(server.start());
    const QByteArray list = RawHttp::exchange(server.port(), RawHttp::get("list_patches")).body;
    QVERIFY(list.contains("pname=\"Bells\""));
    // The served list agrees with the file: Big is listed exactly when it is stored.
    QCOMPARE(list.contains("pname=\"Big\""), count == 1);
    if (count == 1)
        QCOMPARE(RawHttp::exchange(server.port(), RawHttp::get("get_patch&id=2")).body, data);
    QVERIFY(server.stop());
}

// The write-ahead log grows to hold a large upload, and is cut back after the next change.
void TestServerDurability::largeUploadLeavesNoLargeLog()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const QByteArray big = noise(12 * 1024 * 1024, 7);
    QCOMPARE(RawHttp::exchange(server.port(),
                               RawHttp::post("upload_patch" + bob, patchParts("Big", big)))
                 .body,
             QByteArray("1"));
    // The write-ahead log sits beside the data file, named with "-wal" appended.
    const QString log = server.dataFile() + "-wal";
    // After the 12 MiB upload is acknowledged, the log is larger than the upload itself.
    QVERIFY2(QFileInfo(log).size() > 12 * 1024 * 1024,
             qPrintable(QString::number(QFileInfo(log).size())));
    const RawHttp::Parts say{{"comment", "Big indeed"}};
    QCOMPARE(
        RawHttp::exchange(server.port(), RawHttp::post("upload_patch_comment" + ann + "&id=1", say))
            .body,
        QByteArray("1"));
    // One small change later, the log must be down to at most 4 MiB.
    QVERIFY2(QFileInfo(log).size() <= 4 * 1024 * 1024,
             qPrintable(QString::number(QFileInfo(log).size())));
    // The large patch still reads back byte for byte after the log shrank.
    QCOMPARE(RawHttp::exchange(server.port(), RawHttp::get("get_patch&id=2")).body, big);
    QVERIFY(server.stop());
}

KL_TEST_MAIN(TestServerDurability)
#include "test_serverdurability.moc"
