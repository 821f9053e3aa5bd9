#include "LogWriter.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>

struct LogWriter::State
{
    int fd = -1;
    DroppedNote note;
    qint64 maxQueuedBytes = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<QByteArray> queue;
    qint64 queuedBytes = 0;
    qint64 dropped = 0;
    bool writing = false;
    bool stopping = false;

    // With the mutex held.
    void noteDropped()
    {
        if (!dropped)
            return;
        const QByteArray line = note(dropped);
        dropped = 0;
        queue.push_back(line);
        queuedBytes += line.size();
    }

    // Blocks as long as the reader does; an output that fails (closed, full disk) loses the
    // bytes, as a log must not stop the server.
    void writeOut(const QByteArray& bytes) const
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty() || dropped; });
            // Nothing came after the dropped lines: their count is the last word.
            if (queue.empty())
                noteDropped();
            if (queue.empty() && stopping)
                return;
            QByteArray batch;
            batch.reserve(int(queuedBytes));
            for (const QByteArray& line : queue)
                batch += line;
            queue.clear();
            queuedBytes = 0;
            writing = true;
            lock.unlock();
            writeOut(batch);
            lock.lock();
            writing = false;
            if (queue.empty() && !dropped)
                drained.notify_all();
        }
    }
};

LogWriter::LogWriter(int fd, DroppedNote note, qint64 maxQueuedBytes)
    : state(std::make_shared<State>())
{
    state->fd = fd;
    state->note = std::move(note);
    state->maxQueuedBytes = maxQueuedBytes;
    thread = std::thread([kept = state] { kept->run(); });
}

LogWriter::~LogWriter()
{
    const bool done = drain(1000);
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_one();
    // A thread still blocked on the output ends with the process.
    if (done)
        thread.join();
    else
        thread.detach();
}

void LogWriter::write(const QByteArray& line)
{
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->queuedBytes + line.size() > state->maxQueuedBytes) {
            ++state->dropped;
            return;
        }
        // The count goes where the lines were lost, even past the bound: it is one short line.
        state->noteDropped();
        state->queue.push_back(line);
        state->queuedBytes += line.size();
    }
    state->wake.notify_one();
}

bool LogWriter::drain(int ms)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    return state->drained.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return state->queue.empty() && !state->dropped && !state->writing;
    });
}
