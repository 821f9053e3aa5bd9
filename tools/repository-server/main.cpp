// knotlattice-repository [--data FILE] [--seed FOLDER] [--add-user NAME] [--port N]
//                        [--listen ADDRESS] [--max-connections N] [--max-per-address N]
//                        [--idle-timeout SECONDS] [--throttle-addresses]
//
// The repository server: keeps users, patches, blocks and comments in one SQLite file and
// answers the editor on HTTP until it gets SIGINT or SIGTERM; then it takes no new connection
// and lets the requests in flight finish for up to 10 seconds.
//
// Exit status: 0 when stopped by a signal or done; 1 when it cannot do what was asked (the
// database, the port, the seed, a user); 2 for a command line it does not understand.
#include "HttpDaemon.h"
#include "LogWriter.h"
#include "RepositoryStore.h"
#include "RequestLog.h"
#include "SeedImport.h"
#include "ServerLimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr quint16 defaultPort = 8470;
// How long the requests in flight at SIGTERM or SIGINT may take to finish.
constexpr int stopGraceMs = 10000;

int usageError(const QString& text)
{
    std::fprintf(stderr, "knotlattice-repository: %s\n", qPrintable(text));
    return 2;
}

int failure(const QString& text)
{
    std::fprintf(stderr, "knotlattice-repository: %s\n", qPrintable(text));
    return 1;
}

QString defaultDataFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/repository.sqlite");
}

// The first line of standard input, without echo when it is a terminal. `tooLong` is set for a
// line past the password bound, of which only the start is read.
QByteArray readPassword(const QString& name, bool* tooLong)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Password for %s: ", qPrintable(name));
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QFile in;
    QByteArray line;
    // Room for the bound and a line end of two bytes; readLine's limit counts its terminator.
    const qint64 room = serverlimits::maxPasswordBytes + 3;
    if (in.open(stdin, QIODevice::ReadOnly))
        line = in.readLine(room);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    const bool ended = line.endsWith('\n');
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *tooLong = line.size() > serverlimits::maxPasswordBytes || (!ended && !in.atEnd());
    return line;
}

// Whether this process can change the file at `path` and make files beside it (SQLite's log
// and lock files): tried for real, as permission bits alone do not tell for the superuser, and
// a read-only file system or an immutable file stops the superuser too. The reason otherwise.
bool writable(const QString& path, QString* reason)
{
    const QString folder = QFileInfo(path).absolutePath();
    QByteArray probe =
        QFile::encodeName(folder + QStringLiteral("/.knotlattice-write-check-XXXXXX"));
    const int made = ::mkstemp(probe.data());
    if (made < 0) {
        *reason = QStringLiteral("its folder %1 cannot be written (%2)")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(made);
    ::unlink(probe.constData());
    for (const QString& file :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(file))
            continue;
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            *reason = file == path
                          ? QStringLiteral("it cannot be written (%1)").arg(why)
                          : QStringLiteral("%1 beside it cannot be written (%2)").arg(file, why);
            return false;
        }
        ::close(fd);
    }
    return true;
}

// Lets the process hold `wanted` file handles when the hard limit allows; gives how many it
// may hold.
rlim_t raiseOpenFileLimit(rlim_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("knotlattice-repository"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Knotlattice repository server. It keeps users, patches, blocks and "
                       "comments in one database file; the editor reaches it at the address it "
                       "prints."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("The database file (default %1).").arg(defaultDataFile()),
        QStringLiteral("FILE"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Fill an empty database from a folder with users.txt, patches/, blocks/ "
                       "and version.txt."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption addUserOption(
        QStringLiteral("add-user"),
        QStringLiteral("Add a user, reading the password from standard input, and exit."),
        QStringLiteral("NAME"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port to listen on (default %1; 0 picks a free one).").arg(defaultPort),
        QStringLiteral("N"), QString::number(defaultPort));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address to listen on (default 127.0.0.1; 0.0.0.0 serves the local "
                       "network)."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption connectionsOption(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections served at once (default %1).")
            .arg(serverlimits::defaultMaxConnections),
        QStringLiteral("N"), QString::number(serverlimits::defaultMaxConnections));
    const QCommandLineOption perAddressOption(
        QStringLiteral("max-per-address"),
        QStringLiteral("Connections from one client address at once (default 0: no limit; "
                       "behind a reverse proxy every client has the proxy's address)."),
        QStringLiteral("N"), QString::number(serverlimits::defaultMaxPerAddress));
    const QCommandLineOption idleOption(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a connection may stay silent before it is closed (default %1).")
            .arg(serverlimits::defaultIdleTimeoutSeconds),
        QStringLiteral("SECONDS"), QString::number(serverlimits::defaultIdleTimeoutSeconds));
    const QCommandLineOption throttleOption(
        QStringLiteral("throttle-addresses"),
        QStringLiteral("Throttle failed log-ins per client address too, not only per user name "
                       "(leave it off behind a reverse proxy, where every client has the proxy's "
                       "address)."));
    // The processor count the worker count starts from, so the fitting to the open-file limit
    // can be tried as on any machine.
    QCommandLineOption processorsOption(QStringLiteral("assume-processors"),
                                        QStringLiteral("Processor cores to assume."),
                                        QStringLiteral("N"));
    processorsOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({dataOption, seedOption, addUserOption, portOption, listenOption,
                       connectionsOption, perAddressOption, idleOption, throttleOption,
                       processorsOption});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return usageError(QStringLiteral("--port needs a number from 0 to 65535"));
    const QHostAddress address(parser.value(listenOption));
    if (address.isNull())
        return usageError(QStringLiteral("--listen needs an IP address"));
    auto count = [&parser](const QCommandLineOption& option, uint low, uint high, uint* out) {
        bool good = false;
        *out = parser.value(option).toUInt(&good);
        return good && *out >= low && *out <= high;
    };
    uint maxConnections = 0;
    uint maxPerAddress = 0;
    uint idleTimeout = 0;
    if (!count(connectionsOption, 1, 1000000, &maxConnections))
        return usageError(QStringLiteral("--max-connections needs a number from 1 to 1000000"));
    if (!count(perAddressOption, 0, 1000000, &maxPerAddress))
        return usageError(QStringLiteral("--max-per-address needs a number from 0 to 1000000"));
    if (!count(idleOption, 1, 86400, &idleTimeout))
        return usageError(QStringLiteral("--idle-timeout needs a number of seconds from 1 to "
                                         "86400"));
    uint processors = uint(qMax(1, QThread::idealThreadCount()));
    if (parser.isSet(processorsOption) && !count(processorsOption, 1, 4096, &processors))
        return usageError(QStringLiteral("--assume-processors needs a number from 1 to 4096"));
    const QString seed = parser.value(seedOption);
    if (parser.isSet(seedOption) && !QFileInfo(seed).isDir())
        return failure(QStringLiteral("no such folder: %1").arg(seed));
    const QString newUser = parser.value(addUserOption);
    if (parser.isSet(addUserOption) && !RepositoryStore::acceptableUserName(newUser))
        return usageError(QStringLiteral("--add-user needs a name without control characters "
                                         "or blanks around it, at most 100 characters"));

    const QString dataFile =
        parser.isSet(dataOption) ? parser.value(dataOption) : defaultDataFile();
    QDir().mkpath(QFileInfo(dataFile).absolutePath());
    QString error;
    // SQLite opens a file it cannot write read-only, and every change would fail.
    if (!writable(dataFile, &error))
        return failure(QStringLiteral("cannot use the database %1: %2").arg(dataFile, error));
    std::unique_ptr<RepositoryStore> store = RepositoryStore::open(dataFile, &error);
    if (!store)
        return failure(QStringLiteral("cannot open the database %1").arg(error));

    // Shown after the address, which comes first.
    QStringList notes;
    if (parser.isSet(seedOption)) {
        switch (SeedImport::apply(*store, seed, &error)) {
        case SeedImport::Result::Applied:
            notes << QStringLiteral("Seed %1 applied").arg(seed);
            break;
        case SeedImport::Result::NotEmpty:
            notes << QStringLiteral("Seed not applied: the database already holds entries");
            break;
        case SeedImport::Result::Failed:
            return failure(error);
        }
    }
    if (parser.isSet(addUserOption)) {
        bool tooLong = false;
        const QByteArray password = readPassword(newUser, &tooLong);
        if (tooLong)
            return failure(QStringLiteral("the password is longer than %1 bytes; nothing was added")
                               .arg(serverlimits::maxPasswordBytes));
        if (password.isEmpty())
            return failure(QStringLiteral("no password on standard input; nothing was added"));
        int uid = 0;
        switch (store->addUser(newUser, password, &uid)) {
        case RepositoryStore::Outcome::Done:
            std::printf("Added user %s (uid %d) to %s\n", qPrintable(newUser), uid,
                        qPrintable(dataFile));
            return 0;
        case RepositoryStore::Outcome::Refused:
            return failure(QStringLiteral("a user %1 exists already").arg(newUser));
        case RepositoryStore::Outcome::Failed:
            return failure(QStringLiteral("cannot add the user"));
        }
    }

    auto reservedHandles = [](unsigned threads) {
        return rlim_t(serverlimits::reservedFileHandles +
                      serverlimits::fileHandlesPerWorker * threads);
    };
    unsigned threads = processors;
    const rlim_t handles = raiseOpenFileLimit(maxConnections + reservedHandles(threads));
    while (threads > 1 &&
           handles < reservedHandles(threads) + serverlimits::minConnectionsPerWorker * threads)
        --threads;
    if (handles < maxConnections + reservedHandles(threads)) {
        const uint fitting =
            handles > reservedHandles(threads) ? uint(handles - reservedHandles(threads)) : 1u;
        notes << QStringLiteral("The open-file limit (%1) allows %2 connections at once")
                     .arg(quint64(handles))
                     .arg(fitting);
        maxConnections = fitting;
    }

    // The workers inherit this mask, so the signals reach sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Neither log waits for its reader: a blocked output must not hold a request.
    LogWriter out(STDOUT_FILENO, [](qint64 count) {
        return RequestLog::droppedLine(QDateTime::currentSecsSinceEpoch(), count);
    });
    LogWriter err(STDERR_FILENO, [](qint64 count) {
        return "knotlattice-repository: " +
               RequestLog::droppedLine(QDateTime::currentSecsSinceEpoch(), count);
    });
    std::fflush(stdout);
    std::fflush(stderr);
    store->setErrorSink([&err](const QString& message) {
        err.write("knotlattice-repository: " + message.toLocal8Bit() + '\n');
    });
    // Declared after the error log, so the store reports to standard error again before the
    // log goes.
    struct ErrorSinkReset
    {
        RepositoryStore& store;
        ~ErrorSinkReset() { store.setErrorSink({}); }
    } errorSinkReset{*store};
    // Messages of a start that fails are in its error; the others are shown once it runs.
    std::mutex startMutex;
    bool running = false;
    QStringList startMessages;
    HttpDaemon::Options options;
    options.address = address;
    options.port = quint16(port);
    options.threads = threads;
    options.maxConnections = maxConnections;
    options.maxPerAddress = maxPerAddress;
    options.idleTimeoutSeconds = idleTimeout;
    options.throttleAddresses = parser.isSet(throttleOption);
    options.log = [&out](const QByteArray& line) { out.write(line); };
    options.diagnostics = [&](const QString& message) {
        {
            const std::lock_guard<std::mutex> lock(startMutex);
            if (!running) {
                startMessages << message;
                return;
            }
        }
        err.write("knotlattice-repository: " + message.toLocal8Bit() + '\n');
    };
    HttpDaemon daemon(*store);
    if (!daemon.start(options, &error))
        return failure(QStringLiteral("cannot listen on %1 port %2: %3")
                           .arg(address.toString())
                           .arg(port)
                           .arg(error));
    {
        const std::lock_guard<std::mutex> lock(startMutex);
        running = true;
        for (const QString& message : qAsConst(startMessages))
            err.write("knotlattice-repository: " + message.toLocal8Bit() + '\n');
    }

    RepositoryStore::Counts counts;
    store->counts(counts);
    QByteArray banner = "Knotlattice repository at " + daemon.endpoint().toUtf8() + '\n';
    banner += QByteArray::number(counts.users) + " users, " + QByteArray::number(counts.patches) +
              " patches, " + QByteArray::number(counts.blocks) + " blocks\n";
    banner += "Data: " + QFileInfo(dataFile).absoluteFilePath().toUtf8() + '\n';
    for (const QString& note : qAsConst(notes))
        banner += note.toUtf8() + '\n';
    if (counts.users == 0)
        banner += "No user can log in: add one with --add-user NAME\n";
    out.write(banner);

    int received = 0;
    sigwait(&stopSignals, &received);
    daemon.stopAfterRequests(stopGraceMs);
    return 0;
}
