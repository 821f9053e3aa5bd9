#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A pipe with no writer, and a watch that gives it one after `seconds` and closes it again: a
// reader that waits for a writer gets an empty pipe then, rather than waiting for good. fired()
// tells whether anything was waiting that long.
class PipeWatchdog
{
public:
    explicit PipeWatchdog(const QString& path, int seconds = 10);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    bool made() const { return ok; }
    bool fired() const { return gaveWriter; }

private:
    std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;
    std::atomic<bool> gaveWriter{false};
    bool ok = false;
    std::thread watch;
};
