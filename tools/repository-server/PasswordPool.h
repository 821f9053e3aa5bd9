#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads of their own for password derivations (tens of milliseconds each), so that the
// web server's workers, and the reads they serve, never wait behind them. The queue is
// bounded: a job past it is refused at once.
class PasswordPool
{
public:
    // Gets true to do its work, false when the pool stops before it ran.
    using Job = std::function<void(bool run)>;

    PasswordPool(int threads, int maxWaiting);
    ~PasswordPool();
    PasswordPool(const PasswordPool&) = delete;
    PasswordPool& operator=(const PasswordPool&) = delete;

    // False, without calling `job`, when the queue is full or the pool stopped.
    bool submit(Job job);
    // Runs the jobs under way to their end, hands the waiting ones false, and joins the threads.
    void stop();

private:
    void work();

    const int maxWaiting;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting;
    bool stopping = false;
    std::vector<std::thread> threads;
};
