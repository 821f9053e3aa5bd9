#pragma once

#include <QtGlobal>

// Every bound of the repository server in one place. The file bound is the size the editor
// downloads (its reply limit), so whatever the server stores can be fetched again.
namespace serverlimits {

// A decoded upload file ("file" part), at most the editor's reply limit.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
// One text part (name, title, description, comment ...) and a block file's category, in UTF-8
// bytes as sent.
constexpr qint64 maxTextPartBytes = 64 * 1024;
// What the editor reads of one list reply (list_patches, list_blocks, a user's lists, the
// comments of one entry): its bytes as written, escaping included, and its entries. The
// store refuses a change that would push a list past either, so every list stays readable.
constexpr qint64 maxListReplyBytes = 16 * 1024 * 1024;
constexpr qint64 maxListEntries = 65536;
// Of each such list one user holds at most this share of the entries and of the bytes (a
// quarter: 16,384 entries, 4 MiB), so that one account cannot fill a list for everyone.
constexpr qint64 userListShareDivisor = 4;
constexpr qint64 maxUserListEntries = maxListEntries / userListShareDivisor;
constexpr qint64 maxUserListReplyBytes = maxListReplyBytes / userListShareDivisor;
// A request body: the Base64 text of the largest file plus room for the other parts.
constexpr qint64 maxBodyBytes = (maxFileBytes + 2) / 3 * 4 + 256 * 1024;
// Upload bytes held by all connections at once; a new upload past it gets 503.
constexpr qint64 maxBufferedUploadBytes = 96 * 1024 * 1024;
// The share of them one user's uploads hold at once: room for one upload of the largest size,
// so one account never takes them all.
constexpr qint64 maxBufferedUploadBytesPerUser = maxBufferedUploadBytes / 4;
// Request line and headers together.
constexpr qint64 maxHeaderBytes = 64 * 1024;
// libmicrohttpd's memory per connection: its read buffer holds the request line and the
// headers, so it must exceed maxHeaderBytes.
constexpr size_t connectionMemoryBytes = 128 * 1024;
// Part headers parsed by the multipart reader.
constexpr size_t postBufferBytes = 16 * 1024;

// Defaults that the command line can change.
constexpr unsigned defaultMaxConnections = 4096;
// Off: behind a reverse proxy every client has the proxy's address.
constexpr unsigned defaultMaxPerAddress = 0;
constexpr unsigned defaultIdleTimeoutSeconds = 30;
// File handles kept besides the connections: for the listening socket, the logs and the main
// thread's database connection, and for each worker its epoll handle and its own database
// connection (the file and its log).
constexpr unsigned reservedFileHandles = 16;
constexpr unsigned fileHandlesPerWorker = 3;
// Under a small open-file limit there are fewer workers, each with room for this many
// connections.
constexpr unsigned minConnectionsPerWorker = 4;

// List replies kept for answering again while the database is unchanged.
constexpr qint64 maxCacheBytes = 48 * 1024 * 1024;
constexpr int maxCacheEntries = 1024;
constexpr qint64 maxCachedReplyBytes = 16 * 1024 * 1024;
// Reply bodies held by connections that are still sending them, each distinct buffer counted
// once (requests for one file or list share it); a reply past it gets 503.
constexpr qint64 maxReplyBytesInFlight = 128 * 1024 * 1024;

// A request, its headers and its body, must arrive whole within this many seconds, counted
// from the connection's opening or, on a kept-alive connection, from the end of the previous
// answer ...
constexpr int requestSeconds = 10;
// ... plus a second for each of these bytes of body it declares (256 kbit/s: the largest upload
// may take 12 minutes). Past it the connection is closed.
constexpr qint64 requestMinimumBytesPerSecond = 32 * 1024;

// Password derivations (log-ins and changes) run on this many threads of their own, so that
// reads never wait behind them; past this many waiting, a log-in or change gets 503.
constexpr int passwordThreads = 2;
constexpr int maxWaitingPasswordChecks = 128;
// Failed log-ins: this many for one user name (or uid of a change) within the window pause
// that name's log-ins for the pause; attempts during a pause get 429 at once, without a
// derivation, and do not lengthen it, so guessing at a name keeps its owner out for at most
// loginPauseSeconds at a time. The same holds per client address with --throttle-addresses.
constexpr int loginFailuresBeforePause = 5;
constexpr int loginFailureWindowSeconds = 60;
constexpr int loginPauseSeconds = 10;
// Names (and addresses) whose failures are remembered at once; past it, those out of their
// window are forgotten, and then all.
constexpr int maxThrottledNames = 65536;

// SQLite waits this long for another writer before a change fails.
constexpr int busyTimeoutMs = 10000;
// PBKDF2-SHA256 rounds of a new password digest; each row keeps its own count.
constexpr int passwordIterations = 20000;
// A password's UTF-8 bytes. --add-user refuses a longer one; a log-in carries one of this
// length well within the request's header bound.
constexpr int maxPasswordBytes = 4096;

} // namespace serverlimits
