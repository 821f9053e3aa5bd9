// knotlattice-repository under connections past its cap or its open-file limit, old and slow
// clients, idle connections, malformed and oversized requests, and many requests: it keeps
// answering, and what it refuses leaves nothing behind. Every loop is bounded; every client is
// on the loopback.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The query suffix that logs requests in as user 2. Uploads sent with it are expected to be
// accepted, so it has to match a user in the seed that writeSeed writes. The wrong-password
// request in memoryStaysBounded differs from it in the pass value.
const QByteArray bob = "&uid=2&pass=YT8+Yg==";

using Sockets = RawHttp::Sockets;

// A new client's list request answered, in milliseconds; -1 when it was not within `bound`.
qint64 servedWithin(quint16 port, int bound)
{
    // The time includes connecting, so a client held in the listen queue counts as not served.
    QElapsedTimer timer;
    timer.start();
    const RawHttp::Answer a = RawHttp::exchange(port, RawHttp::get("list_patches"), bound);
    // Any status but 200, a body without the seeded patch name, or an exchange that ran past
    // `bound` all give -1. Callers treat every negative as a failure.
    return a.status == 200 && a.body.contains("Bells") ? timer.elapsed() : -1;
}

// A form whose body ends before its closing boundary, with the length of what is sent.
QByteArray unclosedForm()
{
    // The request is framed correctly, so the server reads it whole. The refusal then has to come
    // from the form itself, not from waiting for more bytes.
    QByteArray body = RawHttp::multipartBody(RawHttp::patchParts("Cut", "eA=="));
    // This removes a closing line laid out as "--", the boundary, "--\r\n", the same layout
    // formPartsOfOtherNamesAreNotKept builds by hand. That is the boundary's length plus six
    // bytes.
    body.chop(int(qstrlen(RawHttp::boundary)) + 6);
    // Content-Length is taken after the chop, so the announced length matches exactly what is
    // sent.
    return "POST /action.php?action=upload_patch" + bob +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
           RawHttp::boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// Only the seeded patch.
bool nothingStored(quint16 port)
{
    // Each call opens a new connection, so it works even after the connection under test was
    // closed.
    const QByteArray list = RawHttp::exchange(port, RawHttp::get("list_patches")).body;
    // Exactly one patch element, and it is the seeded one. Any upload that got through would add a
    // second element and fail the count.
    return list.count("<patch ") == 1 && list.contains("pname=\"Bells\"");
}

} // namespace

// Each test function, apart from the two _data ones, starts its own ServerProcess. No connections,
// users or stored patches carry over from one test to the next.
class TestServerRobustness : public QObject
{
    Q_OBJECT
private slots:
    void connectionsPastTheCap();
    void connectionsPastTheOpenFileLimit();
    void perAddressLimit();
    void uploadsPastTheBufferBound();
    void refusedChangesHoldNoUploadRoom();
    void keepAliveByVersion_data();
    void keepAliveByVersion();
    void slowClientBlocksNoOne();
    void idleTimeoutCountsSilenceOnly();
    void refusedWithoutWaiting_data();
    void refusedWithoutWaiting();
    void formPartsOfOtherNamesAreNotKept();
    void memoryStaysBounded();
};

void TestServerRobustness::connectionsPastTheCap()
{
    ServerProcess server;
    // With the cap at 8, the 40 idle connections below are five times what the server will serve
    // at once.
    QVERIFY(server.start({"--seed", server.writeSeed(), "--max-connections", "8"}));
    {
        // Those past the cap wait in the listen queue until a place is free.
        Sockets idle = RawHttp::openConnections(server.port(), 40);
        // 200 ms is enough to show that a 41st client is kept waiting, without slowing the test
        // much.
        QVERIFY(servedWithin(server.port(), 200) < 0);
        QVERIFY(server.isRunning());
    }
    // Leaving the block destroys `idle`. The server must free those places, so the next client is
    // served within a second.
    const qint64 ms = servedWithin(server.port(), 1000);
    QVERIFY2(ms >= 0, "a new client was not served within 1 s");
    QVERIFY(server.stop());
}

void TestServerRobustness::connectionsPastTheOpenFileLimit()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}, 64));
    // Three rounds show that running out of handles does not last: after each round, a fresh
    // client must still be served.
    for (int round = 0; round < 3; ++round) {
        // Many clients at once, so that every worker has opened its database; each is closed
        // after its answer, so those past the cap are served too.
        {
            Sockets clients = RawHttp::openConnections(server.port(), 32);
            for (auto& s : clients)
                s->write(RawHttp::get("list_patches", "HTTP/1.0"));
            // All 32 requests were written before any answer is read, so the server has every one
            // of them in flight together.
            for (auto& s : clients) {
                QByteArray got;
                // Reading goes on until answerLength sees a whole answer, or until 10 s pass with
                // nothing arriving.
                while (RawHttp::answerLength(got) == 0 && s->waitForReadyRead(10000))
                    got += s->readAll();
                const RawHttp::Answer a = RawHttp::parse(got);
                // On failure, the first 300 bytes of what arrived go into the message.
                QVERIFY2(a.status == 200 && a.body.contains("Bells"), got.left(300).constData());
            }
        }
        {
            // 150 idle sockets are far more than 32 served ones, so the server runs out of
            // handles.
            Sockets idle = RawHttp::openConnections(server.port(), 150);
            // The last ones wait in the listen queue or are turned away; either way the
            // server is out of handles until they close.
            QVERIFY(server.isRunning());
        }
        const qint64 ms = servedWithin(server.port(), 1000);
        QVERIFY2(ms >= 0, qPrintable(QStringLiteral("round %1: a new client was not served "
                                                    "within 1 s")
                                         .arg(round)));
    }
    QVERIFY(server.stop());
}

void TestServerRobustness::perAddressLimit()
{
    // Off unless asked for: many connections from one address are all served.
    {
        ServerProcess server;
        QVERIFY(server.start({"--seed", server.writeSeed()}));
        // All 20 come from the loopback address, which is the same address each time.
        Sockets sockets = RawHttp::openConnections(server.port(), 20);
        for (auto& s : sockets)
            s->write(RawHttp::get("version"));
        for (auto& s : sockets) {
            QByteArray got;
            while (RawHttp::answerLength(got) == 0 && s->waitForReadyRead(10000))
                got += s->readAll();
            QVERIFY2(got.startsWith("HTTP/1.1 200 OK"), got.constData());
        }
        QVERIFY(server.stop());
    }
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed(), "--max-per-address", "2"}));
    // Two connections fill the limit of 2. Being HTTP/1.1, they stay open after their answers and
    // keep holding their places.
    Sockets held = RawHttp::openConnections(server.port(), 2);
    for (auto& s : held) {
        s->write(RawHttp::get("version"));
        QByteArray got;
        while (RawHttp::answerLength(got) == 0 && s->waitForReadyRead(10000))
            got += s->readAll();
        QVERIFY(got.startsWith("HTTP/1.1 200 OK"));
    }
    // A third one is closed at once.
    const RawHttp::Answer third = RawHttp::exchange(server.port(), RawHttp::get("version"));
    // Status 0 means no answer was parsed at all. The connection was dropped, not refused with a
    // status.
    QCOMPARE(third.status, 0);
    QVERIFY(third.closed);
    held.clear();
    // The server notices the closes asynchronously, so the check is retried for up to 10 s until a
    // new connection is served.
    QVERIFY(QTest::qWaitFor(
        [&] { return RawHttp::exchange(server.port(), RawHttp::get("version")).status == 200; },
        10000));
    QVERIFY(server.stop());
}

void TestServerRobustness::uploadsPastTheBufferBound()
{
    ServerProcess server;
    // Five users, u1 to u5, each with the password "pw-" and its name: one user's uploads hold
    // only a share of the room.
    const QString seed = server.folderPath() + "/users-seed";
    QByteArray users;
    for (int i = 1; i <= 5; ++i)
        users += "u" + QByteArray::number(i) + " pw-u" + QByteArray::number(i) + "\n";
    QVERIFY(testsupport::writeFile(seed + "/users.txt", users));
    QVERIFY(server.start({"--seed", seed}));
    auto user = [](int uid) {
        return "&uid=" + QByteArray::number(uid) +
               "&pass=" + ("pw-u" + QByteArray::number(uid)).toBase64();
    };
    // Bodies of nearly the largest size, announced: the server holds room for each before it
    // asks for the body.
    const QByteArray file = QByteArray(16 * 1024 * 1024 - 3, 'u').toBase64();
    // Only the head goes out, with the final blank line moved after an Expect: 100-continue
    // header. The server must reserve room and answer 100 Continue before any body byte arrives.
    auto announce = [&](int uid) {
        const QByteArray request =
            RawHttp::post("upload_patch" + user(uid), RawHttp::patchParts("Big", file));
        return request.left(request.indexOf("\r\n\r\n")) + "\r\nExpect: 100-continue\r\n\r\n";
    };
    // This is user 1's complete upload. Below, only its body bytes after the head are sent on the
    // held sockets, and the whole request is resent later to check that room came back.
    const QByteArray request =
        RawHttp::post("upload_patch" + user(1), RawHttp::patchParts("Big", file));
    const int headEnd = request.indexOf("\r\n\r\n");
    Sockets uploads = RawHttp::openConnections(server.port(), 4);
    // Users u1 to u4 each hold one upload, so the four together fill the bound.
    for (size_t i = 0; i < uploads.size(); ++i) {
        auto& s = uploads[i];
        s->write(announce(int(i) + 1));
        QByteArray got;
        while (!got.contains("\r\n\r\n") && s->waitForReadyRead(10000))
            got += s->readAll();
        QVERIFY2(got.startsWith("HTTP/1.1 100 Continue"), got.constData());
        // 1000 body bytes and then nothing more. Each upload stays in progress, holding its
        // reserved room.
        s->write(request.mid(headEnd + 4, 1000));
    }
    // The fifth would pass the bound: refused for now.
    const RawHttp::Answer fifth = RawHttp::exchange(server.port(), announce(5));
    // 503 is a refusal for now, not a rejection of the request itself.
    QCOMPARE(fifth.status, 503);
    for (auto& s : uploads)
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    // Ended uploads give their room back.
    uploads.clear();
    // Room is freed only after the server sees the closes, so the full upload is retried for up to
    // 20 s. A body of "1" means it was stored.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const RawHttp::Answer a = RawHttp::exchange(server.port(), request);
            return a.status == 200 && a.body == "1";
        },
        20000));
    const QByteArray list = RawHttp::exchange(server.port(), RawHttp::get("list_patches")).body;
    // One "Big" only: the four cut-off uploads stored nothing, and the retry loop stops at its
    // first success.
    QCOMPARE(list.count("pname=\"Big\""), 1);
    QVERIFY(server.stop());
}

void TestServerRobustness::refusedChangesHoldNoUploadRoom()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const QByteArray file = QByteArray(16 * 1024 * 1024 - 3, 'u').toBase64();
    // The result pairs the head, now carrying Expect: 100-continue, with the body that belongs
    // after it.
    auto announced = [&](const QByteArray& query) {
        const QByteArray request = RawHttp::post(query, RawHttp::patchParts("Big", file));
        const int headEnd = request.indexOf("\r\n\r\n");
        return qMakePair(request.left(headEnd) + "\r\nExpect: 100-continue\r\n\r\n",
                         request.mid(headEnd + 4));
    };
    // More uploads than the bound holds, by clients without a valid password, that stall.
    const auto anonymous = announced("upload_patch");
    // A password that does not match user 2's, so the login fails.
    const auto wrong = announced("upload_patch&uid=2&pass=" + QByteArray("a?>c").toBase64());
    Sockets stalled = RawHttp::openConnections(server.port(), 6);
    for (size_t i = 0; i < stalled.size(); ++i) {
        // Even sockets send the anonymous head and odd ones the wrong-password head. All six then
        // get the same body bytes.
        stalled[i]->write(i % 2 ? wrong.first : anonymous.first);
        QByteArray got;
        while (!got.contains("\r\n\r\n") && stalled[i]->waitForReadyRead(10000))
            got += stalled[i]->readAll();
        // The server still answers 100 Continue to these. Their login fails only when the whole
        // request has arrived.
        QVERIFY2(got.startsWith("HTTP/1.1 100 Continue"), got.constData());
        stalled[i]->write(anonymous.second.left(1000));
    }
    // A user's upload still has room.
    const RawHttp::Answer a = RawHttp::exchange(
        server.port(), RawHttp::post("upload_patch" + bob, RawHttp::patchParts("Big", file)));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("1"));
    // The stalled ones, once whole, are refused.
    for (auto& s : stalled)
        s->write(anonymous.second.mid(1000));
    // Each socket's bytes are collected across polls, because an answer may arrive in pieces.
    std::vector<QByteArray> got(stalled.size());
    auto allAnswered = [&] {
        bool all = true;
        for (size_t i = 0; i < stalled.size(); ++i) {
            got[i] += stalled[i]->readAll();
            all = all && RawHttp::answerLength(got[i]) > 0;
        }
        return all;
    };
    // Up to 60 s, since six bodies of about 22 MB each must still be read in full.
    QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 60000);
    for (const QByteArray& answer : got)
        QCOMPARE(RawHttp::parse(answer).body, QByteArray("0"));
    const QByteArray list = RawHttp::exchange(server.port(), RawHttp::get("list_patches")).body;
    // Only bob's upload was stored.
    QCOMPARE(list.count("pname=\"Big\""), 1);
    QVERIFY(server.stop());
}

void TestServerRobustness::keepAliveByVersion_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("closed");
    // HTTP/1.0 closes unless it asks for keep-alive, and HTTP/1.1 stays open unless it asks to
    // close. Every row expects an HTTP/1.1 status line in reply.
    QTest::newRow("HTTP/1.0") << QByteArray("GET /action.php?action=version HTTP/1.0\r\n\r\n")
                              << true;
    QTest::newRow("HTTP/1.0 asking for keep-alive")
        << QByteArray("GET /action.php?action=version HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n")
        << false;
    QTest::newRow("HTTP/1.1") << QByteArray("GET /action.php?action=version HTTP/1.1\r\n"
                                            "Host: x\r\n\r\n")
                              << false;
    QTest::newRow("HTTP/1.1 asking to close")
        << QByteArray("GET /action.php?action=version HTTP/1.1\r\nHost: x\r\n"
                      "Connection: close\r\n\r\n")
        << true;
}

void TestServerRobustness::keepAliveByVersion()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, closed);
    ServerProcess server;
    QVERIFY(server.start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(socket.waitForConnected(10000));
    // Two rounds. In the rows that expect a close, the loop stops after the first.
    for (int i = 0; i < 2; ++i) {
        socket.write(request);
        QByteArray got;
        while (RawHttp::answerLength(got) == 0 && socket.waitForReadyRead(10000))
            got += socket.readAll();
        QVERIFY2(got.startsWith("HTTP/1.1 200 OK") && got.contains("<version "), got.constData());
        if (closed) {
            // The close may already have been seen while reading, so waiting is done only if the
            // socket still shows as connected.
            if (socket.state() == QAbstractSocket::ConnectedState)
                QVERIFY(socket.waitForDisconnected(10000));
            break;
        }
        // Kept open: the second request is answered on the same connection.
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }
    QVERIFY(server.stop());
}

void TestServerRobustness::slowClientBlocksNoOne()
{
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const QByteArray request = RawHttp::get("list_patches");
    QTcpSocket slow;
    slow.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(slow.waitForConnected(10000));
    // Counts the bytes sent so far. The drip handler moves it forward one byte per timer tick.
    int dripped = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, &slow, [&] {
        if (dripped < request.size())
            slow.write(request.mid(dripped++, 1));
    });
    // One byte a second, so the loop below runs for about four seconds.
    drip.start(1000);
    // Others are served while the slow one has sent a few bytes of its request.
    int served = 0;
    // Each turn asks for a whole new client's answer within 1 s while the slow client's request is
    // still incomplete.
    while (dripped < 4) {
        QVERIFY(servedWithin(server.port(), 1000) >= 0);
        ++served;
        // Bounds the loop in case the drip timer never fires.
        QVERIFY(served < 100000);
        // servedWithin blocks, so the event loop gets a turn here for the drip timer to fire.
        QCoreApplication::processEvents();
    }
    // At least 20 clients in about 4 s, one every 200 ms on average, while one connection sits
    // half-read.
    QVERIFY2(served >= 20, qPrintable(QString::number(served)));
    QCOMPARE(slow.state(), QAbstractSocket::ConnectedState);
    // The rest at once: the slow client is answered too.
    drip.stop();
    // Sends all the remaining bytes of the request in one write.
    slow.write(request.mid(dripped));
    QByteArray got;
    while (RawHttp::answerLength(got) == 0 && slow.waitForReadyRead(10000))
        got += slow.readAll();
    QVERIFY(got.startsWith("HTTP/1.1 200 OK"));
    QVERIFY(server.stop());
}

void TestServerRobustness::idleTimeoutCountsSilenceOnly()
{
    ServerProcess server;
    // The timeout is one second.
    QVERIFY(server.start({"--idle-timeout", "1"}));
    const QByteArray request = RawHttp::get("version");

    // Half a request, then silence: closed after the timeout.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(silent.waitForConnected(10000));
    // Ten bytes, so the request is incomplete and the connection has gone silent.
    silent.write(request.left(10));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(silent.waitForDisconnected(10000));
    // At least 500 ms shows the close came from the timeout and not at once. The margin allows for
    // timer granularity.
    QVERIFY2(timer.elapsed() >= 500, qPrintable(QString::number(timer.elapsed())));

    // A byte every 300 ms for longer than the timeout: never silent for a second, so kept.
    QTcpSocket dripping;
    dripping.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(dripping.waitForConnected(10000));
    int dripped = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, &dripping, [&] {
        if (dripped < request.size())
            dripping.write(request.mid(dripped++, 1));
    });
    // 300 ms gaps, each well under the one-second timeout.
    drip.start(300);
    // Nine bytes take 2.7 s, well past the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(dripped >= 9, 10000);
    drip.stop();
    // About 2.7 s have passed with data arriving, so the connection must still be open.
    QCOMPARE(dripping.state(), QAbstractSocket::ConnectedState);
    dripping.write(request.mid(dripped));
    QByteArray got;
    while (RawHttp::answerLength(got) == 0 && dripping.waitForReadyRead(10000))
        got += dripping.readAll();
    QVERIFY2(got.startsWith("HTTP/1.1 200 OK"), got.constData());
    QVERIFY(server.stop());
}

void TestServerRobustness::refusedWithoutWaiting_data()
{
    QTest::addColumn<QByteArray>("request");
    // Written in pieces of this size, each a write of its own (0: at once).
    QTest::addColumn<int>("piece");
    // The status wanted, or 0: the connection closed without one.
    QTest::addColumn<int>("status");

    // This decodes to one byte past 16 MiB.
    const QByteArray file16 = QByteArray(16 * 1024 * 1024 + 1, 'k').toBase64();
    // Only the head and 64 KiB of this body are sent. Its announced Content-Length is far larger,
    // so the 413 must come before the rest is awaited.
    const QByteArray upload17 =
        RawHttp::post("upload_patch" + bob,
                      RawHttp::patchParts("Big", QByteArray(17 * 1024 * 1024, 'k').toBase64()));
    QTest::newRow("a 1 MB query") << "GET /action.php?action=list_patches&x=" +
                                         QByteArray(1000 * 1000, 'q') +
                                         " HTTP/1.1\r\nHost: x\r\n\r\n"
                                  << 0 << 414;
    QTest::newRow("a 1 MB query in pieces")
        << "GET /action.php?action=list_patches&x=" + QByteArray(1000 * 1000, 'q') +
               " HTTP/1.1\r\nHost: x\r\n\r\n"
        << 4096 << 414;
    QTest::newRow("headers past 64 KiB in pieces")
        << "GET /action.php?action=version HTTP/1.1\r\nHost: x\r\nX-Pad: " +
               QByteArray(70 * 1024, 'h') + "\r\n\r\n"
        << 1024 << 431;
    // Each line is about forty bytes, and 2000 of them go past 64 KiB although no single line is
    // long.
    QTest::newRow("many small headers past 64 KiB")
        << "GET /action.php?action=version HTTP/1.1\r\nHost: x\r\n" +
               QByteArray("X-Pad: hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh\r\n").repeated(2000) + "\r\n"
        << 512 << 431;
    // Bare line feeds are accepted as line ends. The 200 answer is checked together with
    // nothingStored, so this GET upload adds no patch.
    QTest::newRow("bare line feeds")
        << QByteArray("GET /action.php?action=upload_patch" + bob + " HTTP/1.1\nHost: x\n\n") << 0
        << 200;
    QTest::newRow("a file decoding to 17 MiB")
        << upload17.left(upload17.indexOf("\r\n\r\n") + 4 + 65536) << 0 << 413;
    QTest::newRow("a file decoding to 16 MiB and a byte")
        << RawHttp::post("upload_patch" + bob, RawHttp::patchParts("Big", file16)) << 0 << 413;
    // Chunked framing gives no Content-Length, and it is refused with 411.
    QTest::newRow("a body without its length")
        << QByteArray("POST /action.php?action=upload_patch" + bob +
                      " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nabcd\r\n0\r\n\r\n")
        << 0 << 411;
    // There is no login here, so this checks only the header parse.
    QTest::newRow("a length that is no number")
        << QByteArray("POST /action.php?action=upload_patch HTTP/1.1\r\nHost: x\r\n"
                      "Content-Length: lots\r\n\r\n")
        << 0 << 400;
    QTest::newRow("a form without its closing boundary") << unclosedForm() << 0 << 400;
    QTest::newRow("a request line of one word") << QByteArray("HELLO\r\n\r\n") << 0 << 400;
    QTest::newRow("a request line without a version")
        << QByteArray("GET /action.php?action=version\r\n\r\n") << 0 << 400;
    // An unsupported version is answered with 505 rather than 400.
    QTest::newRow("an unknown version") << QByteArray("GET / HTTP/9.9\r\n\r\n") << 0 << 505;
    QTest::newRow("control bytes") << QByteArray("\x01\x02\x03\r\n\r\n") << 0 << 400;
    QTest::newRow("a header line without a colon")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nnonsense\r\n\r\n") << 0 << 400;
}

void TestServerRobustness::refusedWithoutWaiting()
{
    QFETCH(QByteArray, request);
    QFETCH(int, piece);
    QFETCH(int, status);
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(socket.waitForConnected(10000));
    QByteArray got;
    // The loop stops writing once the server closes, so a refusal given part way through the
    // request ends the sending.
    for (int at = 0; at < request.size() && socket.state() == QAbstractSocket::ConnectedState;) {
        const int size = piece ? piece : request.size();
        socket.write(request.mid(at, size));
        at += size;
        // Each piece is flushed before the next, so every piece reaches the server as a separate
        // write.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
        }
        // Reading between pieces keeps an early answer from being lost when the connection closes.
        got += socket.readAll();
    }
    QElapsedTimer timer;
    timer.start();
    // Waits up to 10 s in total for a whole answer or a close. A server still waiting for more
    // bytes fails the check below.
    while (RawHttp::answerLength(got) == 0 && socket.state() == QAbstractSocket::ConnectedState &&
           timer.elapsed() < 10000) {
        socket.waitForReadyRead(10000 - int(timer.elapsed()));
        got += socket.readAll();
    }
    // A last read picks up bytes that arrived just before the disconnect.
    got += socket.readAll();
    // parse gives status 0 when nothing arrived.
    const RawHttp::Answer answer = RawHttp::parse(got);
    QVERIFY2(RawHttp::answerLength(got) > 0 || socket.state() != QAbstractSocket::ConnectedState,
             "left waiting");
    QCOMPARE(answer.status, status);
    // Each refusal must leave only the seeded patch behind.
    QVERIFY(nothingStored(server.port()));
    QVERIFY(server.isRunning());
    QVERIFY(server.stop());
}

void TestServerRobustness::formPartsOfOtherNamesAreNotKept()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps freed memory in quarantine");
#endif
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    // Bodies of nearly 17 MB, each of 280,000 tiny parts no action reads, without a log-in.
    QByteArray body;
    // Each part carries a unique name and a one-byte value.
    for (int i = 0; i < 280000; ++i)
        body += "--" + QByteArray(RawHttp::boundary) +
                "\r\nContent-Disposition: form-data; name=\"p" + QByteArray::number(i) +
                "\"\r\n\r\nx\r\n";
    body += "--" + QByteArray(RawHttp::boundary) + "--\r\n";
    // There is no login in the query. Each upload is answered "0" once its body has been read.
    const QByteArray request = "POST /action.php?action=upload_patch HTTP/1.1\r\nHost: x\r\n"
                               "Content-Type: multipart/form-data; boundary=" +
                               QByteArray(RawHttp::boundary) +
                               "\r\nContent-Length: " + QByteArray::number(body.size()) +
                               "\r\n\r\n" + body;
    // The baseline is taken after start-up, so only what the uploads add is measured.
    const qint64 before = server.residentBytes();
    QVERIFY(before > 0);
    // Sent at once, so the server holds all four together.
    Sockets uploads = RawHttp::openConnections(server.port(), 4);
    for (auto& s : uploads)
        s->write(request);
    std::vector<QByteArray> got(uploads.size());
    auto allAnswered = [&] {
        bool all = true;
        for (size_t i = 0; i < uploads.size(); ++i) {
            got[i] += uploads[i]->readAll();
            all = all && RawHttp::answerLength(got[i]) > 0;
        }
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 60000);
    for (const QByteArray& answer : got) {
        const RawHttp::Answer a = RawHttp::parse(answer);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, QByteArray("0"));
    }
    const qint64 after = server.residentBytes();
    qInfo("resident: %.1f MB before and %.1f MB after the uploads", before / 1e6, after / 1e6);
    // Kept, their names and values took about 40 MB a body.
    QVERIFY2(after - before < 24 * 1000 * 1000,
             qPrintable(QStringLiteral("grew %1 bytes").arg(after - before)));
    QVERIFY(nothingStored(server.port()));
    QVERIFY(server.stop());
}

void TestServerRobustness::memoryStaysBounded()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps freed memory in quarantine");
#endif
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    // Refused requests, each on a connection of its own, with the status each gets.
    const QList<QPair<QByteArray, int>> refused{
        {"GET /action.php?action=version HTTP/1.1\r\nHost: x\r\nX-Pad: " +
             QByteArray(70 * 1024, 'h') + "\r\n\r\n",
         431},
        {"POST /action.php?action=upload_patch" + bob +
             " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
             RawHttp::boundary + "\r\nContent-Length: 40000000\r\n\r\n",
         413},
        {RawHttp::post("upload_patch" + bob,
                       {{"name", "Big"}, {"description", QByteArray(64 * 1024 + 1, 'd')}}),
         413},
        {unclosedForm(), 400},
        {RawHttp::post("upload_patch&uid=2&pass=YT8+Yw==", RawHttp::patchParts("Wrong", "eA==")),
         200},
    };
    // Requests pipelined on a few keep-alive connections, answers read by their lengths; among
    // them requests for no action (404), and between rounds the refused ones.
    auto requests = [&](int total) {
        // 8 connections with 50 pipelined requests each gives 400 answers a round. 20,000 requests
        // is 50 rounds, and 100,000 is 250.
        const int connections = 8;
        const int batch = 50;
        // 49 list requests and one for an unknown action. Both the success path and the not-found
        // path run each round.
        const QByteArray burst =
            RawHttp::get("list_patches").repeated(batch - 1) + RawHttp::get("no_such_action");
        Sockets sockets = RawHttp::openConnections(server.port(), connections);
        int answered = 0;
        int rounds = 0;
        while (answered < total) {
            for (auto& s : sockets)
                s->write(burst);
            for (auto& s : sockets) {
                QByteArray got;
                int count = 0;
                while (count < batch) {
                    int length = 0;
                    // Pipelined answers may arrive together in one read. Complete answers are cut
                    // from the front and counted until none is left whole.
                    while ((length = RawHttp::answerLength(got)) > 0 && count < batch) {
                        got.remove(0, length);
                        ++count;
                    }
                    // Ten seconds without a byte from the server fails the whole run.
                    if (count < batch && !s->waitForReadyRead(10000))
                        return false;
                    got += s->readAll();
                }
                answered += batch;
            }
            // Every second round: each password check takes tens of milliseconds.
            const bool mixIn = ++rounds % 2 == 0;
            // Over 250 rounds this mixes in the five refused requests 125 times, for 625 in all.
            for (int i = 0; mixIn && i < refused.size(); ++i) {
                if (RawHttp::exchange(server.port(), refused.at(i).first).status !=
                    refused.at(i).second)
                    return false;
            }
        }
        // After all the refused uploads, only the seeded patch may be stored.
        return nothingStored(server.port());
    };
    // The warm-up means growth that stops after a first load is not counted against the bound.
    QVERIFY(requests(20000));
    const qint64 warm = server.residentBytes();
    QVERIFY(warm > 0);
    QVERIFY(requests(100000));
    const qint64 after = server.residentBytes();
    qInfo("resident: %.1f MB after the warm-up, %.1f MB after 100,000 more requests", warm / 1e6,
          after / 1e6);
    // A leak of 80 bytes a request, or of 100 KB a refused one, would break this bound.
    QVERIFY2(after - warm < 8 * 1000 * 1000,
             qPrintable(QStringLiteral("grew %1 bytes").arg(after - warm)));
    QVERIFY(server.stop());
}

KL_TEST_MAIN(TestServerRobustness)
#include "test_serverrobustness.moc"
