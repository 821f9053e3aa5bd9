/*
 * Runs the server program as a child process in a temporary folder, with its output and errors in
 * log files of their own for each run. It learns the bound address by reading the output log for a
 * marker line. start must succeed before port and endpoint mean anything, and log and errors read
 * the files of the latest start. kill, stop, terminate and waitForExit end the process in
 * different ways, and the destructor kills whatever is still running. writeSeed fills a folder the
 * server can be started with through --seed.
 */
#include "ServerProcess.h"

#include "TestMain.h"

#include <QTest>

#include <csignal>

using testsupport::readFile;

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess()
{
    // kill also waits for the process to end, so none is left behind the object.
    if (isRunning())
        kill();
}

QString ServerProcess::program()
{
    // Another build's program can be tried with the same tests.
    const QString chosen = qEnvironmentVariable("KL_SERVER_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(KNOTLATTICE_REPOSITORY_PROGRAM) : chosen;
}

bool ServerProcess::start(const QStringList& arguments, int openFiles)
{
    ++runs;
    // Each run logs to a file of its own, so an address is never read from an earlier run.
    const QString out = folder.filePath(QStringLiteral("out-%1.log").arg(runs));
    const QString err = folder.filePath(QStringLiteral("err-%1.log").arg(runs));
    process.setStandardOutputFile(out);
    process.setStandardErrorFile(err);
    process.setWorkingDirectory(folder.path());
    // Port 0 lets the system pick a free port, which the server then prints. The caller's
    // arguments follow the fixed ones.
    const QStringList all = QStringList{"--port", "0", "--data", dataFile()} + arguments;
    if (openFiles > 0) {
        // The shell sets the open-file limit, then execs the program as $0 with every argument as
        // $@. The server thus replaces the shell and keeps its process id.
        process.start(
            QStringLiteral("/bin/sh"),
            QStringList{"-c", QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(openFiles),
                        program()} +
                all);
    } else {
        process.start(program(), all);
    }
    if (!process.waitForStarted(30000))
        return false;
    const QByteArray marker = "Knotlattice repository at ";
    // Polls the log for up to 30 s. A process that exits first ends the wait, and the marker check
    // below then fails.
    const bool up = QTest::qWaitFor(
        [&] { return readFile(out).contains(marker) || process.state() == QProcess::NotRunning; },
        30000);
    const QByteArray text = readFile(out);
    const int at = text.indexOf(marker);
    if (!up || at < 0)
        return false;
    const int end = text.indexOf('\n', at);
    // The address is the rest of the marker's line.
    address = QString::fromUtf8(text.mid(at + marker.size(), end - at - marker.size()));
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    boundPort = quint16(address.mid(colon + 1).section(QLatin1Char('/'), 0, 0).toUInt());
    return boundPort != 0;
}

void ServerProcess::kill()
{
    process.kill();
    process.waitForFinished(30000);
}

bool ServerProcess::stop()
{
    process.terminate();
    // True only for a normal exit with code 0 within 30 s.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void ServerProcess::terminate()
{
    process.terminate();
}

bool ServerProcess::waitForExit(int ms)
{
    // A process that has already ended is judged by its recorded exit.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray ServerProcess::log() const
{
    // Only the latest run's file; earlier runs' logs stay in the folder.
    return readFile(folder.filePath(QStringLiteral("out-%1.log").arg(runs)));
}

QByteArray ServerProcess::errors() const
{
    return readFile(folder.filePath(QStringLiteral("err-%1.log").arg(runs)));
}

qint64 ServerProcess::residentBytes() const
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(process.processId()));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    // -1 whenever no VmRSS line is found.
    return -1;
}

QString ServerProcess::writeSeed()
{
    const QString seed = folder.filePath(QStringLiteral("seed"));
    const QByteArray half = "<block name=\"demo.Half\">\n<category>Math</category>\n"
                            "<function name=\"f_x\">return;</function>\n</block>\n";
    const QByteArray plus = "<block name=\"demo.a+b\">\n<category>Mix</category>\n</block>\n";
    // && stops at the first failed write, and then an empty path is returned.
    const bool ok =
        testsupport::writeFile(seed + "/users.txt", "# name password\nann pw-ann\nbob a?>b\n") &&
        testsupport::writeFile(seed + "/version.txt", "1.2.3\n") &&
        testsupport::writeFile(seed + "/patches/Bells.ktl", "bells-bytes") &&
        testsupport::writeFile(seed + "/patches/Bells.ktl.txt", "Bells ring.") &&
        testsupport::writeFile(seed + "/blocks/half.xml", half) &&
        testsupport::writeFile(seed + "/blocks/plus.xml", plus);
    return ok ? seed : QString();
}
