#include "PipeWatchdog.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PipeWatchdog::PipeWatchdog(const QString& path, int seconds)
{
    const QByteArray name = QFile::encodeName(path);
    ok = ::mkfifo(name.constData(), 0600) == 0;
    if (!ok)
        return;
    watch = std::thread([this, name, seconds] {
        std::unique_lock<std::mutex> lock(mutex);
        if (stopped.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop; }))
            return;
        // Opening for writing without waiting works only while a reader has it open, and a
        // reader gives no sign when it comes: try again until one does or the watch ends.
        for (;;) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                gaveWriter = true;
                ::close(fd);
                return;
            }
            if (stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop; }))
                return;
        }
    });
}

PipeWatchdog::~PipeWatchdog()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    stopped.notify_all();
    if (watch.joinable())
        watch.join();
}
