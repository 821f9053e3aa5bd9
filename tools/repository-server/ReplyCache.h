#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>
#include <mutex>

// List replies kept by the database generation they were made at (RepositoryStore::generation),
// so the busiest answers are not built again while nothing changed. Bounded in bytes and
// entries; stale entries go first.
class ReplyCache
{
public:
    // The body kept for `key` at `generation`.
    bool find(const QByteArray& key, quint64 generation, QByteArray* body) const;
    void keep(const QByteArray& key, quint64 generation, const QByteArray& body);

    // A stored file as every reply in flight shares it: while some reply still holds the body
    // of `key` at `generation`, a new request gets that buffer instead of a copy of its own;
    // otherwise `load` reads it (one load at a time, so a crowd asking for one file reads it
    // once). Kept only while a reply holds it. False when `load` gave no body.
    bool shared(const QByteArray& key, quint64 generation, QByteArray* body,
                const std::function<bool(QByteArray*)>& load);

private:
    struct Entry
    {
        quint64 generation = 0;
        QByteArray body;
    };

    mutable std::mutex mutex;
    QHash<QByteArray, Entry> entries;
    qint64 bytes = 0;
    std::mutex fileMutex;
    QHash<QByteArray, Entry> files;
};
