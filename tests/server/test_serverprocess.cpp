// knotlattice-repository as a process among others: a log nobody reads, a stop signal while
// requests are in flight, and an open-file limit below what its processor count would take.
// Every client is on the loopback; every wait has a deadline.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether the server has read everything a client on `clientPort` sent it: its side of the
// connection holds no unread bytes (Linux's table of TCP sockets).
bool serverReadAll(quint16 serverPort, quint16 clientPort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        ":" + QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote =
        ":" + QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue ...
        if (f.size() > 4 && f.at(1).endsWith(local) && f.at(2).endsWith(remote))
            return f.at(4).endsWith(":00000000");
    }
    return false;
}

bool refusesConnections(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    probe.waitForConnected(1000);
    return probe.error() == QAbstractSocket::ConnectionRefusedError;
}

// An answer on a socket that is already open, read to its length.
RawHttp::Answer readAnswer(QTcpSocket& socket, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray got;
    while (RawHttp::answerLength(got) == 0 && timer.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed()))) &&
            socket.state() != QAbstractSocket::ConnectedState)
            break;
        got += socket.readAll();
    }
    got += socket.readAll();
    const int length = RawHttp::answerLength(got);
    return RawHttp::parse(length ? got.left(length) : got);
}

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

} // namespace

class TestServerProcess : public QObject
{
    Q_OBJECT
private slots:
    void answersWhileItsLogIsNotRead();
    void finishesRequestsInFlightWhenStopped_data();
    void finishesRequestsInFlightWhenStopped();
    void fitsWorkersToTheOpenFileLimit_data();
    void fitsWorkersToTheOpenFileLimit();
};

// Standard output is a pipe that nobody reads until every request was answered; then all the
// lines are there, or counted as dropped.
void TestServerProcess::answersWhileItsLogIsNotRead()
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("out.fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both ends, so the server's open does not wait for a reader; none reads until the end.
    const int pipeEnd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(pipeEnd >= 0);
    // A small pipe, so the log outgrows it and the server's own queue quickly.
    QVERIFY(fcntl(pipeEnd, F_SETPIPE_SZ, 4096) >= 0);
    auto readPipe = [pipeEnd] {
        QByteArray bytes;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(pipeEnd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, int(n));
        return bytes;
    };

    QProcess process;
    process.setStandardOutputFile(fifo);
    process.setStandardErrorFile(folder.filePath(QStringLiteral("err.log")));
    process.start(ServerProcess::program(),
                  {"--port", "0", "--data", folder.filePath(QStringLiteral("r.sqlite"))});
    QVERIFY(process.waitForStarted(30000));
    QByteArray out;
    const QRegularExpression address(QStringLiteral("repository at http://127.0.0.1:(\\d+)/"));
    QRegularExpressionMatch found;
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += readPipe();
            found = address.match(QString::fromUtf8(out));
            return found.hasMatch();
        },
        30000));
    const quint16 port = quint16(found.captured(1).toUInt());

    // About 47 bytes a line: far past the pipe and the server's queue together.
    const int requests = 4000;
    for (int i = 0; i < requests; ++i) {
        const RawHttp::Answer a = RawHttp::exchange(port, RawHttp::get("version"), 5000);
        QVERIFY2(a.status == 200,
                 qPrintable(QStringLiteral("request %1 got no answer").arg(i + 1)));
    }

    // Read now: every request has its line or its place in a count of dropped lines.
    const QRegularExpression droppedNote(QStringLiteral("^\\S+ (\\d+) log lines dropped: "));
    int logged = 0;
    int dropped = 0;
    const bool accounted = QTest::qWaitFor(
        [&] {
            out += readPipe();
            logged = out.count(" 127.0.0.1 GET version 200\n");
            dropped = 0;
            for (const QByteArray& line : out.split('\n')) {
                const QRegularExpressionMatch m = droppedNote.match(QString::fromUtf8(line));
                if (m.hasMatch())
                    dropped += m.captured(1).toInt();
            }
            return logged + dropped >= requests;
        },
        20000);
    QVERIFY2(accounted,
             qPrintable(QStringLiteral("%1 logged, %2 dropped").arg(logged).arg(dropped)));
    QCOMPARE(logged + dropped, requests);
    QVERIFY2(dropped > 0, "the pipe and the queue held every line");
    // The log goes on once it is read.
    QCOMPARE(RawHttp::exchange(port, RawHttp::get("list_patches"), 5000).status, 200);
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += readPipe();
            return out.contains(" 127.0.0.1 GET list_patches 200\n");
        },
        10000));
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    ::close(pipeEnd);
}

void TestServerProcess::finishesRequestsInFlightWhenStopped_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<RawHttp::Parts>("parts");
    // Asked of the restarted server: its answer holds `stored` once.
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray bob = "&uid=2&pass=YT8+Yg==";
    const QByteArray ann = "&uid=1&pass=" + QByteArray("pw-ann").toBase64();
    QTest::newRow("an upload") << "upload_patch" + bob
                               << RawHttp::Parts{{"name", "Late"},
                                                 {"filename", "late.ktl"},
                                                 {"description", "sent as the server stopped"},
                                                 {"file", QByteArray(3000, 'x').toBase64()}}
                               << QByteArray("list_patches") << QByteArray("pname=\"Late\"");
    QTest::newRow("a comment") << "upload_patch_comment&id=1" + bob
                               << RawHttp::Parts{{"comment", "late words " + QByteArray(3000, 'w')}}
                               << QByteArray("list_patch_comments&id=1")
                               << QByteArray("late words");
    QTest::newRow("an update") << "update_patch&id=1" + ann
                               << RawHttp::Parts{{"name", "Renamed"},
                                                 {"description", QByteArray(3000, 'd')}}
                               << QByteArray("list_patches") << QByteArray("pname=\"Renamed\"");
}

// The body of a change is only half sent when the server is told to stop; the rest comes after.
// The change is stored and answered, once.
void TestServerProcess::finishesRequestsInFlightWhenStopped()
{
    QFETCH(QByteArray, query);
    QFETCH(RawHttp::Parts, parts);
    QFETCH(QByteArray, check);
    QFETCH(QByteArray, stored);
    ServerProcess server;
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    const QByteArray request = RawHttp::post(query, parts);
    const int half =
        request.indexOf("\r\n\r\n") + 4 + (request.size() - request.indexOf("\r\n\r\n")) / 2;

    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QVERIFY(client.waitForConnected(5000));
    client.write(request.left(half));
    QVERIFY(client.waitForBytesWritten(5000));
    QVERIFY(
        QTest::qWaitFor([&] { return serverReadAll(server.port(), client.localPort()); }, 5000));

    server.terminate();
    // It takes no one new.
    QVERIFY(QTest::qWaitFor([&] { return refusesConnections(server.port()); }, 5000));
    client.write(request.mid(half));
    client.waitForBytesWritten(5000);
    const RawHttp::Answer a = readAnswer(client, 10000);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("1"));
    QVERIFY(server.waitForExit(30000));

    QVERIFY(server.start());
    const QByteArray list = RawHttp::exchange(server.port(), RawHttp::get(check)).body;
    QVERIFY2(list.count(stored) == 1, list.left(2000).constData());
    QVERIFY(server.stop());
}

void TestServerProcess::fitsWorkersToTheOpenFileLimit_data()
{
    QTest::addColumn<int>("processors");
    QTest::newRow("32 processors") << 32;
    QTest::newRow("256 processors") << 256;
}

// Under 64 file handles, a machine of many processors still keeps room for connections: with
// 20 clients holding theirs, another one is served.
void TestServerProcess::fitsWorkersToTheOpenFileLimit()
{
    QFETCH(int, processors);
    ServerProcess server;
    QVERIFY(server.start(
        {"--seed", server.writeSeed(), "--assume-processors", QString::number(processors)}, 64));
    for (int round = 0; round < 2; ++round) {
        Sockets held;
        for (int i = 0; i < 20; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        }
        for (auto& s : held)
            QVERIFY(s->waitForConnected(5000));
        // Each held one has a request answered, so every worker has opened its database.
        for (auto& s : held)
            s->write(RawHttp::get("list_patches"));
        for (auto& s : held) {
            const RawHttp::Answer a = readAnswer(*s, 5000);
            QVERIFY2(a.status == 200 && a.body.contains("Bells"), a.head.constData());
        }
        const RawHttp::Answer next =
            RawHttp::exchange(server.port(), RawHttp::get("list_patches"), 2000);
        QVERIFY2(next.status == 200 && next.body.contains("Bells"),
                 qPrintable(QStringLiteral("round %1: a new client was not served").arg(round)));
    }
    QVERIFY(server.stop());
}

KL_TEST_MAIN(TestServerProcess)
#include "test_serverprocess.moc"
