// knotlattice-repository under ApacheBench (Debian apache2-utils): patch-list requests a second
// for a list of 100 patches at concurrency 1, 8 and 64, with keep-alive and without, and the
// server's resident memory after a warm-up and after 100,000 more requests. Goals: at least
// 20,000 requests a second at concurrency 64 with keep-alive; less than 10 MB growth.
//
// Then the list's latency at concurrency 8 while 64 connections send log-ins with wrong
// passwords (each for a name of its own, so no pause helps); goal: median under 10 ms. And 100
// connections that ask for a 16 MiB patch and never read: goal: peak resident memory under
// 300 MB, and 60 s after they close within 30 MB of the level before, round after round.
//
//   bench_repositoryserver [--program PATH] [--no-data] [--requests N] [--rounds N]
//                          [--skip-ab]
//
// --program measures another build of the server; --no-data leaves out --data for a program
// that keeps nothing on disk.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates any missing parent folders first, so the seed's patches folder needs no separate
    // step; the result is true only when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty array stands for both an unreadable file and an empty one, so callers cannot tell the
// two apart.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A seed of one user and 100 patches of a few hundred bytes, described as people do.
QString writeSeed(const QString& folder)
{
    // The seed has one user and 100 patches, numbered from 000 to 099, each with a description
    // file beside it.
    const QString seed = folder + "/seed";
    writeFile(seed + "/users.txt", "bench bench-password\n");
    for (int i = 0; i < 100; ++i) {
        // The number is padded to three digits, e.g. i = 7 gives "Patch number 007.ktl", so the
        // names sort in the same order as their numbers.
        const QString path = QStringLiteral("%1/patches/Patch number %2.ktl")
                                 .arg(seed)
                                 .arg(i, 3, 10, QLatin1Char('0'));
        // The sizes run from 300 bytes up to 399 bytes, each file filled with one letter from 'a'
        // to 'z' in turn, so patch 26 is 326 bytes of 'a'.
        writeFile(path, QByteArray(300 + i, char('a' + i % 26)));
        writeFile(path + ".txt", "A description of a few words, as people write them.");
    }
    return seed;
}

// Reads the Linux status file of `pid`; e.g. "VmRSS:   20480 kB" becomes 20480 * 1024 = 20,971,520
// bytes. Gives -1 when there is no such line, as when the process is gone.
qint64 residentBytes(qint64 pid)
{
    for (const QByteArray& line :
         readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// perSecond stays 0 when ab gave no rate, and problem then says why; a run with a rate can still
// carry a problem.
struct AbResult
{
    double perSecond = 0;
    QString problem;
};

// Runs ApacheBench quietly (-q) with a 10 s socket timeout (-s), `requests` requests in total (-n)
// at `concurrency` (-c), adding -k for keep-alive, and reads the figures from its report.
AbResult ab(const QString& url, int concurrency, int requests, bool keepAlive)
{
    QStringList arguments{
        "-q", "-s", "10", "-n", QString::number(requests), "-c", QString::number(concurrency)};
    if (keepAlive)
        arguments << "-k";
    arguments << url;
    QProcess process;
    process.start(QStringLiteral("ab"), arguments);
    AbResult r;
    // Failing to start usually means the ab program is not on the path.
    if (!process.waitForStarted(10000)) {
        r.problem = QStringLiteral("ab did not start (install apache2-utils)");
        return r;
    }
    // A hung run is killed and waited for, so no stray ab process goes on loading the server
    // during the next measurement.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        r.problem = QStringLiteral("ab did not finish within 180 s");
        return r;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const auto rate =
        QRegularExpression(QStringLiteral("Requests per second:\\s+([0-9.]+)")).match(out);
    const auto failed =
        QRegularExpression(QStringLiteral("Failed requests:\\s+([0-9]+)")).match(out);
    const auto non2xx =
        QRegularExpression(QStringLiteral("Non-2xx responses:\\s+([0-9]+)")).match(out);
    // Without a rate the last line of standard error is the most telling, since ab prints its
    // fatal message there.
    if (!rate.hasMatch()) {
        r.problem = err.isEmpty() ? QStringLiteral("no result") : err.section('\n', -1);
        return r;
    }
    r.perSecond = rate.captured(1).toDouble();
    // Failures and non-2xx counts are appended to the same text, so a run can report both, e.g. "3
    // failed 12 not 2xx".
    if (failed.hasMatch() && failed.captured(1).toInt() > 0)
        r.problem = QStringLiteral("%1 failed").arg(failed.captured(1));
    if (non2xx.hasMatch())
        r.problem += QStringLiteral(" %1 not 2xx").arg(non2xx.captured(1));
    return r;
}

// A blocking connection to the loopback; -1 when refused.
int connectTo(quint16 port, int receiveBuffer = 0)
{
    // A zero `receiveBuffer` keeps the system's default receive buffer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Setting the buffer before connect matters, because the window offered to the server is fixed
    // by the handshake; unreadDownloads passes 4096 so an unread answer soon fills it.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The 10 s receive timeout makes recv in readAnswer fail instead of blocking forever on a
    // server that stopped answering.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops over partial sends until every byte has gone out; any error or a send of zero bytes gives
// false.
bool sendAll(int fd, const QByteArray& bytes)
{
    for (int at = 0; at < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a connection the server closed into an error here rather
        // than a SIGPIPE that would end the whole benchmark.
        const ssize_t n =
            ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += int(n);
    }
    return true;
}

// One whole answer by its Content-Length; its status, 0 when none came.
int readAnswer(int fd)
{
    QByteArray got;
    char buffer[65536];
    for (;;) {
        // The head is checked again on each pass, because it may arrive across several recv calls.
        const int headEnd = got.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = got.left(headEnd).toLower();
            const int at = head.indexOf("content-length:");
            // The offset of 15 skips "content-length:"; with no such header the length is 0 and
            // the answer ends at the blank line. E.g. a 40-byte head and "Content-Length: 5" need
            // 40 + 4 + 5 = 49 bytes.
            const int length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toInt();
            if (got.size() >= headEnd + 4 + length)
                return got.mid(9, 3).toInt();
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Closing, an error or the 10 s timeout all give status 0, which the callers treat as a
        // dead connection.
        if (n <= 0)
            return 0;
        got.append(buffer, int(n));
    }
}

QByteArray get(const QByteArray& query)
{
    // `query` carries the action and its parameters, e.g. "get_patch&id=1", and ends up on a
    // single request line.
    return "GET /action.php?action=" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Starts `program` on a free port with `arguments`; its port, 0 when it did not come up.
quint16 startServer(QProcess& server, const QString& program, const QStringList& arguments,
                    const QString& log)
{
    // The log file is where the port is read from, so standard output must go there before the
    // start.
    server.setStandardOutputFile(log);
    server.setStandardErrorFile(log + ".err");
    // Port 0 lets the server pick a free port, which it then announces in its log.
    server.start(program, QStringList{"--port", "0"} + arguments);
    if (!server.waitForStarted(10000))
        return 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        const auto m = QRegularExpression(QStringLiteral("repository at http://[^:]+:(\\d+)/"))
                           .match(QString::fromUtf8(readFile(log)));
        if (m.hasMatch())
            return quint16(m.captured(1).toUInt());
        QThread::msleep(20);
    }
    return 0;
}

void stopServer(QProcess& server)
{
    // Asks the server to end first and kills it only after 10 s, so the server can close its data
    // file; the QProcess can then start the next server.
    server.terminate();
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished();
    }
}

// List requests at concurrency 8 for `seconds`, while 64 connections send log-ins with wrong
// passwords, each for a name of its own.
void logInFlood(quint16 port, int seconds)
{
    // The threads capture these locals by reference, so every thread is joined below before the
    // function returns.
    std::atomic<bool> running{true};
    std::atomic<int> attempts{0};
    std::atomic<int> refusedAtOnce{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 64; ++t) {
        flood.emplace_back([&, t] {
            int fd = -1;
            // `i` changes the name on each attempt, so no two log-ins of the whole flood use the
            // same name, e.g. "flood-5-0", "flood-5-1".
            for (int i = 0; running; ++i) {
                if (fd < 0)
                    fd = connectTo(port);
                const QByteArray name =
                    "flood-" + QByteArray::number(t) + "-" + QByteArray::number(i);
                // Name and password are sent base64-encoded; a failed connect or send drops the
                // socket and the next pass connects again.
                if (fd < 0 || !sendAll(fd, get("get_uid&name=" + name.toBase64() +
                                               "&pass=" + QByteArray("wrong").toBase64()))) {
                    ::close(fd);
                    fd = -1;
                    continue;
                }
                const int status = readAnswer(fd);
                ++attempts;
                // The count includes status 0, so answers that never came are counted as refusals
                // too.
                if (status != 200)
                    ++refusedAtOnce;
                if (status == 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        // Each reader keeps one keep-alive connection and stops at the first failed send or
        // non-200 answer, so a reader that stopped early adds fewer latencies.
        readers.emplace_back([&] {
            std::vector<double> mine;
            int fd = connectTo(port);
            while (running && fd >= 0) {
                QElapsedTimer timer;
                timer.start();
                if (!sendAll(fd, get("list_patches")) || readAnswer(fd) != 200)
                    break;
                // Each latency covers sending the request and reading the whole answer, in
                // milliseconds.
                mine.push_back(timer.nsecsElapsed() / 1e6);
            }
            if (fd >= 0)
                ::close(fd);
            // Each reader collects into its own vector and takes the lock only once, at the end,
            // so locking does not add to the measured latencies.
            const std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    QThread::sleep(unsigned(seconds));
    running = false;
    for (std::thread& t : readers)
        t.join();
    for (std::thread& t : flood)
        t.join();
    std::sort(latencies.begin(), latencies.end());
    // Takes the value at position q * n, capped at the last one; with 1000 latencies the median is
    // index 500 and the 99th percentile index 990.
    auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))];
    };
    std::printf("list latency at c = 8 under a flood of 64 wrong log-ins (%d s): %zu lists, "
                "median %.2f ms, 99th percentile %.2f ms, worst %.2f ms; %d log-ins answered, "
                "%d of them not with 200\n",
                seconds, latencies.size(), at(0.5), at(0.99),
                latencies.empty() ? 0.0 : latencies.back(), attempts.load(), refusedAtOnce.load());
    std::fflush(stdout);
}

// Rounds of 100 connections that ask for the 16 MiB patch 1 and never read.
void unreadDownloads(QProcess& server, quint16 port, int rounds)
{
    // Every figure comes from the server's own resident memory, read through its process id.
    const qint64 pid = server.processId();
    // The level before: the server has opened its database on every worker and read the patch
    // whole (its page caches are full), as it will have after its first minutes.
    const qint64 fresh = residentBytes(pid);
    std::vector<int> warm;
    // Sixteen whole downloads fill the server's caches, so later growth is compared with a
    // warmed-up server rather than a fresh one.
    for (int i = 0; i < 16; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0 && sendAll(fd, get("get_patch&id=1")))
            warm.push_back(fd);
        else if (fd >= 0)
            ::close(fd);
    }
    // The requests were all sent before any answer is read, so the sixteen downloads overlap in
    // the server.
    for (int fd : warm) {
        readAnswer(fd);
        ::close(fd);
    }
    QThread::sleep(2);
    std::printf("unread 16 MiB downloads: resident %.1f MB at the start, %.1f MB after 16 whole "
                "downloads\n",
                fresh / 1e6, residentBytes(pid) / 1e6);
    for (int round = 1; round <= rounds; ++round) {
        const qint64 before = residentBytes(pid);
        std::vector<int> sockets;
        for (int i = 0; i < 100; ++i) {
            // Each socket sends its request with a 4096-byte receive buffer and is never read, so
            // the server is left holding the rest of each 16 MiB answer.
            const int fd = connectTo(port, 4096);
            if (fd >= 0 && sendAll(fd, get("get_patch&id=1")))
                sockets.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
        // Memory is sampled every 50 ms for 5 s, and the highest reading is kept as the peak.
        qint64 peak = before;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            peak = std::max(peak, residentBytes(pid));
            QThread::msleep(50);
        }
        for (int fd : sockets)
            ::close(fd);
        const qint64 closed = residentBytes(pid);
        // The 60 s wait gives the server time to release what it held for the closed connections
        // before the "after" figure is taken.
        QThread::sleep(60);
        const qint64 after = residentBytes(pid);
        // The connection count can be below 100 when some connects or sends failed.
        std::printf("unread 16 MiB downloads, round %d: %zu connections, resident %.1f MB "
                    "before, peak %.1f MB, %.1f MB at the close, %.1f MB 60 s later (%+.1f MB)\n",
                    round, sockets.size(), before / 1e6, peak / 1e6, closed / 1e6, after / 1e6,
                    (after - before) / 1e6);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption programOption(
        QStringLiteral("program"), QStringLiteral("The server program to measure."),
        QStringLiteral("PATH"), QStringLiteral(KNOTLATTICE_REPOSITORY_PROGRAM));
    const QCommandLineOption noDataOption(QStringLiteral("no-data"),
                                          QStringLiteral("Start the program without --data."));
    const QCommandLineOption requestsOption(QStringLiteral("requests"),
                                            QStringLiteral("Requests of each keep-alive run."),
                                            QStringLiteral("N"), QStringLiteral("50000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of unread downloads."),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption skipAbOption(QStringLiteral("skip-ab"),
                                          QStringLiteral("Leave out the ApacheBench table."));
    parser.addHelpOption();
    parser.addOptions({programOption, noDataOption, requestsOption, roundsOption, skipAbOption});
    parser.process(app);
    // Keep-alive runs use at least 1000 requests; runs without keep-alive use half as many.
    const int requests = qMax(1000, parser.value(requestsOption).toInt());
    const QString program = parser.value(programOption);

    // Both seeds, both data files and the logs sit in this folder, which is removed when main
    // returns.
    QTemporaryDir folder;
    const QString seed = writeSeed(folder.path());
    QStringList arguments{"--seed", seed};
    // With --no-data no data path is passed at all, for a program that keeps nothing on disk.
    if (!parser.isSet(noDataOption))
        arguments << "--data" << folder.filePath(QStringLiteral("bench.sqlite"));
    QProcess server;
    const quint16 port =
        startServer(server, program, arguments, folder.filePath(QStringLiteral("server.log")));
    if (!port) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/action.php?action=list_patches").arg(port);
    std::printf("%s, list of 100 patches, %d processor threads\n", qPrintable(program),
                QThread::idealThreadCount());

    if (!parser.isSet(skipAbOption)) {
        // Warm-up, then the table.
        ab(url, 8, 20000, true);
        const qint64 warm = residentBytes(server.processId());
        std::printf("%-12s %-11s %14s\n", "concurrency", "keep-alive", "requests/s");
        for (int concurrency : {1, 8, 64}) {
            for (bool keepAlive : {true, false}) {
                const AbResult r =
                    ab(url, concurrency, keepAlive ? requests : requests / 2, keepAlive);
                std::printf("%-12d %-11s %14.0f %s\n", concurrency, keepAlive ? "yes" : "no",
                            r.perSecond, qPrintable(r.problem));
                std::fflush(stdout);
            }
        }
        // The growth is measured over the 100,000 extra requests alone, after the table's runs.
        const qint64 before = residentBytes(server.processId());
        const AbResult more = ab(url, 8, 100000, true);
        const qint64 after = residentBytes(server.processId());
        std::printf("resident memory: %.1f MB after the warm-up, %.1f MB before and %.1f MB "
                    "after 100,000 more requests (%+.1f MB) %s\n",
                    warm / 1e6, before / 1e6, after / 1e6, (after - before) / 1e6,
                    qPrintable(more.problem));
    }
    // The flood runs against the same server even with --skip-ab, before that server is stopped.
    logInFlood(port, 10);
    stopServer(server);

    // A database of one 16 MiB patch.
    const QString bigSeed = folder.filePath(QStringLiteral("big-seed"));
    writeFile(bigSeed + "/users.txt", "bench bench-password\n");
    QByteArray big(16 * 1024 * 1024, 'b');
    // Each 4 KiB page of the big patch starts with the low byte of its page index, so the pages do
    // not all hold the same bytes.
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    writeFile(bigSeed + "/patches/Big.ktl", big);
    QStringList bigArguments{"--seed", bigSeed};
    if (!parser.isSet(noDataOption))
        bigArguments << "--data" << folder.filePath(QStringLiteral("big.sqlite"));
    // The same QProcess is started again now that stopServer has ended the first server.
    const quint16 bigPort =
        startServer(server, program, bigArguments, folder.filePath(QStringLiteral("big.log")));
    if (!bigPort) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    // At least one round is run even when --rounds is zero or not a number.
    unreadDownloads(server, bigPort, qMax(1, parser.value(roundsOption).toInt()));
    stopServer(server);
    return 0;
}
