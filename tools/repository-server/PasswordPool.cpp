/*
 * Runs password jobs on a fixed set of threads fed by one bounded queue: submit appends under the
 * mutex and wakes one worker, each worker pops jobs and runs them with true, and stop, also called
 * by the destructor, takes every waiting job, hands each false and joins the threads.
 */
#include "PasswordPool.h"

PasswordPool::PasswordPool(int count, int maxWaiting) : maxWaiting(maxWaiting)
{
    for (int i = 0; i < count; ++i)
        threads.emplace_back(&PasswordPool::work, this);
}

PasswordPool::~PasswordPool()
{
    stop();
}

bool PasswordPool::submit(Job job)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (stopping || int(waiting.size()) >= maxWaiting)
            return false;
        waiting.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
}

void PasswordPool::stop()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        // The dropped jobs are called after the lock is released, so a job that calls submit gets
        // false instead of blocking on the mutex.
        dropped.swap(waiting);
    }
    wake.notify_all();
    for (Job& job : dropped)
        job(false);
    for (std::thread& t : threads) {
        if (t.joinable())
            t.join();
    }
    threads.clear();
}

void PasswordPool::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            // The queue can only be empty here while stopping, because stop has already taken
            // every waiting job; a job popped before that still runs with true.
            if (waiting.empty())
                return;
            job = std::move(waiting.front());
            waiting.pop_front();
        }
        job(true);
    }
}
