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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!stop && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Opening for writing without waiting works only while a reader has it open.
        while (!stop) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                gaveWriter = true;
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

PipeWatchdog::~PipeWatchdog()
{
    stop = true;
    if (watch.joinable())
        watch.join();
}
