#include "HostlessProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Waits until `fd` is readable or hung up; false when the time ran out first.
bool waitReadable(int fd, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, int(deadline.remainingTime()));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

HostlessProgram::HostlessProgram(const QString& program, const QProcessEnvironment& environment)
{
    // A write to a program that has just ended must not end the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    // Everything the children use is made before the fork: after it they only call what is
    // safe in a copy of a threaded process.
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> entries;
    for (const QString& entry : environment.toStringList())
        entries << entry.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};

    int pipeEnds[2];
    int report[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return;
    }
    const pid_t starter = fork();
    if (starter == 0) {
        const pid_t program = fork();
        if (program == 0) {
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(pipeEnds[0], 0);
            dup2(nowhere, 1);
            dup2(nowhere, 2);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        ssize_t written = write(report[1], &program, sizeof program);
        _exit(written == sizeof program ? 0 : 1);
    }
    close(pipeEnds[0]);
    close(report[1]);
    pid_t found = -1;
    if (starter > 0) {
        if (read(report[0], &found, sizeof found) != sizeof found)
            found = -1;
        waitpid(starter, nullptr, 0);
    }
    // The program holds the report pipe until its exec closes it, so its end of file says the
    // program runs its own file (or has died).
    char drained = 0;
    const bool execed =
        found > 0 && waitReadable(report[0], 10000) && read(report[0], &drained, 1) == 0;
    close(report[0]);
    input = pipeEnds[1];
    if (execed && alive(found))
        pid = found;
}

HostlessProgram::~HostlessProgram()
{
    if (pid > 0 && running()) {
        send("x");
        close(input);
        input = -1;
        if (!waitForExit(5000))
            kill(pid, SIGKILL);
    }
    if (input >= 0)
        close(input);
}

bool HostlessProgram::alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold anything, so the state follows the last ')'.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool HostlessProgram::running() const
{
    return pid > 0 && alive(pid);
}

bool HostlessProgram::waitForExit(int timeoutMs) const
{
    if (!running())
        return true;
    // Another process adopted it, so only a process handle tells its end without polling.
    const int handle = int(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    const bool ended = waitReadable(handle, timeoutMs);
    close(handle);
    return ended || !running();
}

void HostlessProgram::send(const QByteArray& bytes)
{
    if (input < 0)
        return;
    const ssize_t ignored = write(input, bytes.constData(), size_t(bytes.size()));
    Q_UNUSED(ignored);
}
