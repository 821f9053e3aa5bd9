#include "LoginThrottle.h"

#include "ServerLimits.h"

namespace {

constexpr qint64 windowMs = qint64(serverlimits::loginFailureWindowSeconds) * 1000;
constexpr qint64 pauseMs = qint64(serverlimits::loginPauseSeconds) * 1000;

} // namespace

bool LoginThrottle::allows(const QByteArray& key, qint64 nowMs)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.constFind(key);
    return it == entries.cend() || it->pausedUntil <= nowMs;
}

void LoginThrottle::failed(const QByteArray& key, qint64 nowMs)
{
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(key);
    if (it == entries.end()) {
        makeRoom(nowMs);
        it = entries.insert(key, Entry());
    }
    // Checks that were under way when the pause began do not lengthen it.
    if (it->pausedUntil > nowMs)
        return;
    if (it->failures == 0 || nowMs - it->firstFailure > windowMs) {
        it->firstFailure = nowMs;
        it->failures = 0;
    }
    if (++it->failures >= serverlimits::loginFailuresBeforePause) {
        it->pausedUntil = nowMs + pauseMs;
        it->failures = 0;
    }
}

void LoginThrottle::succeeded(const QByteArray& key)
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries.remove(key);
}

void LoginThrottle::makeRoom(qint64 nowMs)
{
    if (entries.size() < serverlimits::maxThrottledNames)
        return;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->pausedUntil <= nowMs && nowMs - it->firstFailure > windowMs)
            it = entries.erase(it);
        else
            ++it;
    }
    // Still full of fresh failures: an attacker's many names; forgetting them all costs
    // nothing but a few more derivations.
    if (entries.size() >= serverlimits::maxThrottledNames)
        entries.clear();
}
