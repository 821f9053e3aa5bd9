#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

// A program whose starter has gone, as an emulator program is after its editor crashed: it is
// started through a process that ends at once, so another process adopts it, and its input is
// a pipe that this object holds open (so the program does not end by itself). Its output and
// errors go nowhere.
class HostlessProgram
{
public:
    HostlessProgram(const QString& program, const QProcessEnvironment& environment);
    ~HostlessProgram();
    HostlessProgram(const HostlessProgram&) = delete;
    HostlessProgram& operator=(const HostlessProgram&) = delete;

    // Started, and running the program's own file (not still the copy of the starter).
    bool started() const { return pid > 0; }
    qint64 processId() const { return pid; }
    // Neither ended nor left for its new parent to collect.
    bool running() const;
    // Waits until it is no longer running; false when it still runs after the wait.
    bool waitForExit(int timeoutMs) const;
    void send(const QByteArray& bytes);

    // Whether process `pid` is alive, not merely waiting for its parent to collect it.
    static bool alive(qint64 pid);

private:
    pid_t pid = -1;
    int input = -1;
};
