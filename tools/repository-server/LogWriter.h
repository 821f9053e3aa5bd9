#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <thread>

// Lines written to a file descriptor by a thread of their own, so that no caller ever waits on
// the reader: a pipe nobody reads, or a terminal stopped with Ctrl+S, holds back the log and
// nothing else. While more than `maxQueuedBytes` wait, further lines are dropped and counted;
// the count is written in their place once there is room again, or once the queue has drained.
class LogWriter
{
public:
    // Gives the line that reports `count` dropped lines.
    using DroppedNote = std::function<QByteArray(qint64 count)>;

    static constexpr qint64 defaultMaxQueuedBytes = 64 * 1024;

    LogWriter(int fd, DroppedNote note, qint64 maxQueuedBytes = defaultMaxQueuedBytes);
    // Waits up to a second for what is queued to be written, then leaves the rest.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Never waits for the output.
    void write(const QByteArray& line);
    // Waits up to `ms` until every line given so far is written; false when some is not.
    bool drain(int ms);

private:
    struct State;
    // Shared with the thread, which may outlive this object while the output stays blocked.
    std::shared_ptr<State> state;
    std::thread thread;
};
