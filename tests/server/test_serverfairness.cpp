// knotlattice-repository against one client, with an account or without, that tries to break
// it for everyone: bodies that hold upload room, one user's uploads, downloads nobody reads,
// requests dripped at the connection cap, log-in floods, text parts with a NUL byte and request
// lines that are none. Every client is on the loopback; every loop is bounded.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

const QByteArray bob = "&uid=2&pass=YT8+Yg==";

using Sockets = RawHttp::Sockets;

// The head of `request` asking to be told before its body is sent, and the body.
QPair<QByteArray, QByteArray> announced(const QByteArray& request)
{
    const int headEnd = request.indexOf("\r\n\r\n");
    return qMakePair(request.left(headEnd) + "\r\nExpect: 100-continue\r\n\r\n",
                     request.mid(headEnd + 4));
}

// The first status the server sends on `socket` (100 for "go on"), 0 when none came.
int firstStatus(QTcpSocket& socket)
{
    QByteArray got;
    while (!got.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
        got += socket.readAll();
    return RawHttp::parse(got).status;
}

QByteArray logIn(const QByteArray& name, const QByteArray& password)
{
    return RawHttp::get("get_uid&name=" + name.toBase64() + "&pass=" + password.toBase64());
}

// A seed of five users, u1 to u5, each with the password "pw-" and its name.
QString writeUsers(ServerProcess& server, const QByteArray& extraPatch = QByteArray())
{
    const QString seed = server.folderPath() + "/users-seed";
    QByteArray users;
    for (int i = 1; i <= 5; ++i)
        users += "u" + QByteArray::number(i) + " pw-u" + QByteArray::number(i) + "\n";
    bool ok = testsupport::writeFile(seed + "/users.txt", users);
    if (!extraPatch.isEmpty())
        ok = ok && testsupport::writeFile(seed + "/patches/Big.ktl", extraPatch);
    return ok ? seed : QString();
}

QByteArray user(int uid)
{
    return "&uid=" + QByteArray::number(uid) +
           "&pass=" + ("pw-u" + QByteArray::number(uid)).toBase64();
}

} // namespace

class TestServerFairness : public QObject
{
    Q_OBJECT
private slots:
    void onlyChangesTakeABody_data();
    void onlyChangesTakeABody();
    void oneUserHoldsAShareOfTheUploadRoom();
    void unreadDownloadsShareOneBuffer();
    void replyBytesInFlightAreBounded();
    void slowRequestsAreClosed_data();
    void slowRequestsAreClosed();
    void failedLogInsArePaused_data();
    void failedLogInsArePaused();
    void textPartsWithANulAreRefused();
    void malformedRequestLinesAreAnswered_data();
    void malformedRequestLinesAreAnswered();
};

void TestServerFairness::onlyChangesTakeABody_data()
{
    QTest::addColumn<QByteArray>("request");
    // The first status: 100 when the server asks for the body.
    QTest::addColumn<int>("status");

    const QByteArray form =
        RawHttp::multipartBody(RawHttp::patchParts("Big", QByteArray(900000, 'A')));
    auto formTo = [&](const QByteArray& method, const QByteArray& query) {
        return method + " /action.php?action=" + query +
               " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
               RawHttp::boundary + "\r\nContent-Length: " + QByteArray::number(form.size()) +
               "\r\n\r\n" + form;
    };
    QTest::newRow("a form to version") << formTo("POST", "version") << 400;
    QTest::newRow("a form to an unknown action") << formTo("POST", "no_such_action") << 400;
    QTest::newRow("a form to a list") << formTo("POST", "list_patches") << 400;
    QTest::newRow("a form to the log-in")
        << formTo("POST", "get_uid&name=Ym9i&pass=YT8+Yg==") << 400;
    QTest::newRow("a body to another path")
        << QByteArray(formTo("POST", "upload_patch" + bob).replace("/action.php", "/other.php"))
        << 400;
    QTest::newRow("a GET with a body") << formTo("GET", "version") << 400;
    QTest::newRow("a change's body that is no form")
        << QByteArray(formTo("POST", "upload_patch" + bob)
                          .replace("multipart/form-data", "application/x-www-form-urlencoded"))
        << 400;
}

void TestServerFairness::onlyChangesTakeABody()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const auto parts = announced(request);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(parts.first);
    // Refused before any byte of the body is sent: no upload room is held for it.
    QCOMPARE(firstStatus(socket), status);
    // A change by a user still gets its body asked for.
    QTcpSocket change;
    change.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(change.waitForConnected(10000));
    change.write(
        announced(RawHttp::post("upload_patch" + bob, RawHttp::patchParts("Small", "eA=="))).first);
    QCOMPARE(firstStatus(change), 100);
    QVERIFY(server.stop());
}

void TestServerFairness::oneUserHoldsAShareOfTheUploadRoom()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", writeUsers(server)}));
    const QByteArray file = QByteArray(16 * 1024 * 1024 - 3, 'u').toBase64();
    // u1 starts an upload of the largest size and stalls; a second one of hers does not fit her
    // share, while the other users' do.
    Sockets uploads = RawHttp::openConnections(server.port(), 2);
    const auto first =
        announced(RawHttp::post("upload_patch" + user(1), RawHttp::patchParts("A", file)));
    uploads[0]->write(first.first);
    QCOMPARE(firstStatus(*uploads[0]), 100);
    uploads[0]->write(first.second.left(1000));
    uploads[1]->write(first.first);
    QCOMPARE(firstStatus(*uploads[1]), 503);
    for (int uid = 2; uid <= 3; ++uid) {
        const RawHttp::Answer a =
            RawHttp::exchange(server.port(), RawHttp::post("upload_patch" + user(uid),
                                                           RawHttp::patchParts("B", file)));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, QByteArray("1"));
    }
    QVERIFY(server.stop());
}

void TestServerFairness::unreadDownloadsShareOneBuffer()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps freed memory in quarantine");
#endif
    ServerProcess server;
    QByteArray big(16 * 1024 * 1024, 'p');
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    QVERIFY(server.start({"--seed", writeUsers(server, big)}));
    const qint64 before = server.residentBytes();
    QVERIFY(before > 0);
    qint64 peak = before;
    for (int round = 0; round < 2; ++round) {
        {
            // Each asks for the 16 MiB patch and reads no more than the head of its answer.
            Sockets readers = RawHttp::openConnections(server.port(), 24);
            for (auto& s : readers) {
                s->setReadBufferSize(4096);
                s->write(RawHttp::get("get_patch&id=1"));
            }
            for (auto& s : readers)
                QCOMPARE(firstStatus(*s), 200);
            peak = qMax(peak, server.residentBytes());
        }
        // Closed: the memory goes back.
        QTRY_VERIFY_WITH_TIMEOUT(server.residentBytes() - before < 40 * 1000 * 1000, 30000);
    }
    qInfo("resident: %.1f MB before, %.1f MB with 24 unread downloads", before / 1e6, peak / 1e6);
    // A copy each took 17 MB a connection.
    QVERIFY2(peak - before < 120 * 1000 * 1000,
             qPrintable(QStringLiteral("grew %1 bytes").arg(peak - before)));
    const RawHttp::Answer whole =
        RawHttp::exchange(server.port(), RawHttp::get("get_patch&id=1"), 30000);
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body == big);
    QVERIFY(server.stop());
}

void TestServerFairness::replyBytesInFlightAreBounded()
{
    ServerProcess server;
    // Nine different patches of 16 MiB: eight fill the room for replies in flight.
    const QString seed = writeUsers(server);
    for (int i = 0; i < 9; ++i) {
        QVERIFY(testsupport::writeFile(QStringLiteral("%1/patches/P%2.ktl").arg(seed).arg(i),
                                       QByteArray(16 * 1024 * 1024, char('a' + i))));
    }
    QVERIFY(server.start({"--seed", seed}));
    Sockets readers = RawHttp::openConnections(server.port(), 9);
    int ok = 0;
    int busy = 0;
    for (size_t i = 0; i < readers.size(); ++i) {
        readers[i]->setReadBufferSize(4096);
        readers[i]->write(RawHttp::get("get_patch&id=" + QByteArray::number(int(i) + 1)));
        const int status = firstStatus(*readers[i]);
        ok += status == 200;
        busy += status == 503;
    }
    QCOMPARE(ok, 8);
    QCOMPARE(busy, 1);
    // Room again once they close.
    readers.clear();
    QTRY_COMPARE_WITH_TIMEOUT(
        RawHttp::exchange(server.port(), RawHttp::get("get_patch&id=9"), 30000).status, 200, 30000);
    QVERIFY(server.stop());
}

void TestServerFairness::slowRequestsAreClosed_data()
{
    QTest::addColumn<QByteArray>("request");
    // Bytes sent at once before the drip.
    QTest::addColumn<int>("atOnce");
    // What the log shows of a request cut at its deadline ("" when none: its line never came).
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("headers a byte at a time")
        << "GET /action.php?action=version HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(4000, 'h') +
               "\r\n\r\n"
        << 0 << QByteArray();
    QTest::newRow("a request line a byte at a time")
        << "GET /action.php?action=version&x=" + QByteArray(4000, 'q') + " HTTP/1.1\r\n\r\n"
        << 0 << QByteArray();
    const QByteArray upload =
        RawHttp::post("upload_patch" + bob, RawHttp::patchParts("Slow", QByteArray(3000, 'A')));
    QTest::newRow("a change's body a byte at a time")
        << upload << upload.indexOf("\r\n\r\n") + 4 << QByteArray("POST upload_patch 408");
}

void TestServerFairness::slowRequestsAreClosed()
{
    QFETCH(QByteArray, request);
    QFETCH(int, atOnce);
    QFETCH(QByteArray, logged);
    ServerProcess server;
    QVERIFY(server.start(
        {"--seed", server.writeSeed(), "--max-connections", "2", "--idle-timeout", "5"}));
    // Both places taken by clients that send a byte every 300 ms, never silent for long.
    Sockets slow = RawHttp::openConnections(server.port(), 2);
    for (auto& s : slow)
        s->write(request.left(atOnce));
    int dripped = atOnce;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (auto& s : slow) {
            if (s->state() == QAbstractSocket::ConnectedState && dripped < request.size())
                s->write(request.mid(dripped, 1));
        }
        ++dripped;
    });
    drip.start(300);
    // A new client waits for a place, which the deadline frees; the drip goes on meanwhile.
    QElapsedTimer timer;
    timer.start();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    probe.write(RawHttp::get("version"));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += probe.readAll(), RawHttp::answerLength(got) > 0), 30000);
    drip.stop();
    QCOMPARE(RawHttp::parse(got).status, 200);
    for (auto& s : slow) {
        if (s->state() == QAbstractSocket::ConnectedState)
            s->waitForDisconnected(5000);
        QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);
    }
    qInfo("served after %lld ms", timer.elapsed());
    if (!logged.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(logged), 10000);
    QVERIFY(server.stop());
}

void TestServerFairness::failedLogInsArePaused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each a request that fails.
    QTest::addColumn<QList<QByteArray>>("failures");
    // A request with the right password, paused after the failures.
    QTest::addColumn<QByteArray>("probe");
    // A log-in that the pause leaves alone ("" none).
    QTest::addColumn<QByteArray>("unaffected");

    QList<QByteArray> wrongAnn;
    QList<QByteArray> otherNames;
    QList<QByteArray> wrongBob;
    QList<QByteArray> wrongBobPadded;
    for (int i = 0; i < 5; ++i) {
        wrongBobPadded << RawHttp::get("delete_patch&id=1&uid=" + QByteArray(i + 1, '0') +
                                       "2&pass=" + ("guess-" + QByteArray::number(i)).toBase64());
        wrongAnn << logIn("ann", "guess-" + QByteArray::number(i));
        otherNames << logIn("name" + QByteArray::number(i), "guess");
        wrongBob << RawHttp::get("delete_patch&id=1&uid=2&pass=" +
                                 ("guess-" + QByteArray::number(i)).toBase64());
    }
    QTest::newRow("a name's owner, after wrong passwords for it")
        << QStringList() << wrongAnn << logIn("ann", "pw-ann") << logIn("bob", "a?>b");
    QTest::newRow("any name, after failures of others from one address, when asked for")
        << QStringList{"--throttle-addresses"} << otherNames << logIn("ann", "pw-ann")
        << QByteArray();
    QTest::newRow("a user's change, after changes with wrong passwords for the uid")
        << QStringList() << wrongBob
        << RawHttp::post("upload_patch" + bob, RawHttp::patchParts("Late", "eA=="))
        << logIn("ann", "pw-ann");
    QTest::newRow("a user's change, after wrong passwords for the uid written with zeros before it")
        << QStringList() << wrongBobPadded
        << RawHttp::post("upload_patch" + bob, RawHttp::patchParts("Late", "eA=="))
        << logIn("ann", "pw-ann");
}

void TestServerFairness::failedLogInsArePaused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QByteArray>, failures);
    QFETCH(QByteArray, probe);
    QFETCH(QByteArray, unaffected);
    ServerProcess server;
    QVERIFY(server.start(QStringList{"--seed", server.writeSeed()} + arguments));
    for (const QByteArray& request : qAsConst(failures)) {
        const RawHttp::Answer a = RawHttp::exchange(server.port(), request);
        QCOMPARE(a.status, 200);
        QVERIFY(a.body.isEmpty() || a.body == "0");
    }
    const RawHttp::Answer paused = RawHttp::exchange(server.port(), probe);
    QCOMPARE(paused.status, 429);
    // Not refused as a wrong password (the editor keeps the saved one), and only for a
    // short time.
    QVERIFY(paused.body.contains("try again"));
    if (!unaffected.isEmpty()) {
        const RawHttp::Answer other = RawHttp::exchange(server.port(), unaffected);
        QCOMPARE(other.status, 200);
        QVERIFY(!other.body.isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(RawHttp::exchange(server.port(), probe).status, 200, 20000);
    QVERIFY(server.stop());
}

void TestServerFairness::textPartsWithANulAreRefused()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    RawHttp::Parts parts = RawHttp::patchParts("Cut", "eA==");
    parts[0].second = QByteArray("Cut\0off", 7);
    const RawHttp::Answer a =
        RawHttp::exchange(server.port(), RawHttp::post("upload_patch" + bob, parts));
    QCOMPARE(a.status, 400);
    const QByteArray list = RawHttp::exchange(server.port(), RawHttp::get("list_patches")).body;
    QVERIFY(!list.contains("pname=\"Cut"));
    QVERIFY(server.stop());
}

void TestServerFairness::malformedRequestLinesAreAnswered_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("a request line of one word") << QByteArray("HELLO\r\n\r\n");
    QTest::newRow("control bytes") << QByteArray("\x01\x02\x03\r\n\r\n");
    QTest::newRow("a control byte in the target")
        << QByteArray("GET /action.php?action=ver\x01sion HTTP/1.1\r\nHost: x\r\n\r\n");
    QTest::newRow("lines ended by a bare carriage return")
        << QByteArray("GET /action.php?action=version HTTP/1.1\rHost: x\r\r");
}

void TestServerFairness::malformedRequestLinesAreAnswered()
{
    QFETCH(QByteArray, request);
    ServerProcess server;
    QVERIFY(server.start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(request);
    // Answered and closed at once, well before the 10 s request deadline would close it.
    QByteArray got;
    QElapsedTimer waited;
    waited.start();
    while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < 5000 &&
           socket.waitForReadyRead(int(qMax<qint64>(1, 5000 - waited.elapsed()))))
        got += socket.readAll();
    got += socket.readAll();
    const RawHttp::Answer answer = RawHttp::parse(got);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.body, QByteArray("The request line is malformed"));
    QVERIFY(got.contains("\r\nConnection: close\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(" 127.0.0.1 - - 400\n"), 10000);
    QVERIFY(server.stop());
}

KL_TEST_MAIN(TestServerFairness)
#include "test_serverfairness.moc"
