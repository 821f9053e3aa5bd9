/*
 * Keeps two maps of bodies, each tagged with a generation. Entries holds built list replies within
 * byte and count bounds; files holds stored files only while some reply still shares their buffer.
 * A lookup succeeds only when the generation matches, so once the generation moves, every older
 * body is a miss.
 */
#include "ReplyCache.h"

#include "ServerLimits.h"

bool ReplyCache::find(const QByteArray& key, quint64 generation, QByteArray* body) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.constFind(key);
    if (it == entries.cend() || it->generation != generation)
        return false;
    *body = it->body;
    return true;
}

void ReplyCache::keep(const QByteArray& key, quint64 generation, const QByteArray& body)
{
    if (body.size() > serverlimits::maxCachedReplyBytes)
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto old = entries.constFind(key);
    if (old != entries.cend())
        bytes -= old->body.size();
    // On overflow, entries of other generations go first; if the current generation alone still
    // overflows, the whole map is cleared so the new body always fits.
    if (bytes + body.size() > serverlimits::maxCacheBytes ||
        entries.size() >= serverlimits::maxCacheEntries) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->generation == generation) {
                ++it;
                continue;
            }
            bytes -= it->body.size();
            it = entries.erase(it);
        }
        if (bytes + body.size() > serverlimits::maxCacheBytes ||
            entries.size() >= serverlimits::maxCacheEntries) {
            entries.clear();
            bytes = 0;
        }
    }
    entries.insert(key, {generation, body});
    bytes += body.size();
}

bool ReplyCache::shared(const QByteArray& key, quint64 generation, QByteArray* body,
                        const std::function<bool(QByteArray*)>& load)
{
    const std::lock_guard<std::mutex> lock(fileMutex);
    // Bodies no reply holds any longer go, so the memory returns once their connections end.
    for (auto it = files.begin(); it != files.end();) {
        // isDetached is true when this map holds the only reference to the buffer, meaning no
        // reply shares it any longer.
        if (it->body.isDetached() || it->generation != generation)
            it = files.erase(it);
        else
            ++it;
    }
    const auto it = files.constFind(key);
    if (it != files.cend()) {
        *body = it->body;
        return true;
    }
    if (!load(body))
        return false;
    files.insert(key, {generation, *body});
    return true;
}
