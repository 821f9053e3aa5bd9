#pragma once

#include <QByteArray>
#include <QHash>

#include <mutex>

// Failed log-ins counted per key (a user name, a uid, an address): a few failures within a
// window pause the key for a short time (ServerLimits). A pause never grows while it lasts, so
// whoever guesses at a name keeps its owner out for at most one pause at a time.
class LoginThrottle
{
public:
    // Milliseconds of a monotonic clock; the tests of the class give their own.
    bool allows(const QByteArray& key, qint64 nowMs);
    void failed(const QByteArray& key, qint64 nowMs);
    void succeeded(const QByteArray& key);

private:
    struct Entry
    {
        qint64 firstFailure = 0;
        int failures = 0;
        qint64 pausedUntil = 0;
    };
    void makeRoom(qint64 nowMs);

    std::mutex mutex;
    QHash<QByteArray, Entry> entries;
};
