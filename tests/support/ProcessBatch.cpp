/*
 * Runs a list of process descriptions with at most `width` running at once and writes each outcome
 * back into its entry. run() starts entries in list order until the window is full. It then sweeps
 * every started slot, waiting up to 5 ms on each, and frees a slot once its process has ended or
 * has outlived its timeout. The outer loop ends only when every entry was started and none still
 * runs.
 */
#include "ProcessBatch.h"

#include <QElapsedTimer>
#include <QProcess>

#include <memory>

// Checks go in order of precedence, so a timeout is reported even though exitCode stays -1;
// timeoutMs 1500 shows as "still running after 1 s" by integer division.
QString ProcessBatch::Process::failure() const
{
    if (timedOut)
        return QStringLiteral("still running after %1 s").arg(timeoutMs / 1000);
    if (startFailed)
        return QStringLiteral("did not start");
    if (crashed)
        return QStringLiteral("ended by a signal");
    if (exitCode != 0)
        return QStringLiteral("exit status %1").arg(exitCode);
    return QString();
}

void ProcessBatch::run(std::vector<Process>& processes, int width)
{
    // With a width of 0 or below no process would ever start and the outer loop would never end,
    // so it is raised to 1.
    width = qMax(1, width);
    std::vector<std::unique_ptr<QProcess>> running(processes.size());
    std::vector<QElapsedTimer> clocks(processes.size());
    size_t next = 0;
    int count = 0;
    while (next < processes.size() || count > 0) {
        while (count < width && next < processes.size()) {
            const Process& t = processes[next];
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(t.environment);
            p->setWorkingDirectory(t.folder);
            p->setStandardInputFile(t.input.isEmpty() ? QProcess::nullDevice() : t.input);
            p->setStandardOutputFile(t.output);
            p->setStandardErrorFile(t.errors);
            p->start(t.program, t.arguments);
            clocks[next].start();
            running[next] = std::move(p);
            ++next;
            ++count;
        }
        for (size_t i = 0; i < next; ++i) {
            QProcess* p = running[i].get();
            if (!p)
                continue;
            Process& t = processes[i];
            const bool done = p->state() == QProcess::NotRunning || p->waitForFinished(5);
            if (!done && clocks[i].elapsed() < t.timeoutMs)
                continue;
            if (!done) {
                p->kill();
                p->waitForFinished();
                t.timedOut = true;
            } else {
                // A process that failed to start is also NotRunning, so it is handled here and
                // gets exitCode -1 rather than QProcess's value.
                t.startFailed = p->error() == QProcess::FailedToStart;
                t.crashed = !t.startFailed && p->exitStatus() == QProcess::CrashExit;
                t.exitCode = t.startFailed ? -1 : p->exitCode();
            }
            running[i].reset();
            --count;
        }
    }
}
