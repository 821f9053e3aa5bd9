/*
 * Runs its own thread that accepts connections and watches each with epoll. It peeks at each
 * connection's first bytes without consuming them until `judge` rules on the request line. An
 * admitted socket goes to `admit` with its bytes still unread, a malformed one gets a 400 and is
 * closed, and one whose deadline or idle time runs out is closed. `start` builds the listening
 * socket, epoll set and eventfd, then starts `run`; `stopTaking`, `stop` and `released` wake the
 * thread through the eventfd. `held` belongs to the gate thread, while `open` and `perAddress` are
 * shared under `countMutex` and keep counting handed-on connections until `released` is called.
 */
#include "RequestGate.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// A request line longer than this is libmicrohttpd's to judge (it answers one too long for
// its buffer itself).
constexpr size_t lookBytes = 8 * 1024;

// `refuse` sends this as the body of each 400 reply and takes Content-Length from its size minus
// the terminating zero.
const char badRequestBody[] = "The request line is malformed";

qint64 nowMs()
{
    // A steady clock, so deadlines and idle times do not jump when the wall clock is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isTokenByte(unsigned char c)
{
    // The `c &&` guard matters because strchr also matches the string's terminating zero, which
    // would otherwise let a NUL byte count as a token byte.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c && std::strchr("!#$%&'*+-.^_`|~", c));
}

// No space and no control byte; bytes past ASCII are the target's own business.
bool isTargetByte(unsigned char c)
{
    // Bytes from 0x80 up pass, so UTF-8 or other encoded targets are not judged here.
    return c > ' ' && c != 0x7f;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/" digit "." digit.
bool isVersion(const char* data, size_t size)
{
    // The version must be exactly 8 bytes: "HTTP/1.1" passes, while "HTTP/10.0" or "HTTP/1.1 "
    // with a trailing space is refused.
    return size == 8 && std::memcmp(data, "HTTP/", 5) == 0 && isDigit(data[5]) && data[6] == '.' &&
           isDigit(data[7]);
}

} // namespace

RequestGate::Verdict RequestGate::judge(const char* data, size_t size)
{
    // Returns Wait while the line may still be incomplete, Refuse as soon as its shape is wrong,
    // and Admit for a well-formed line or one too long to judge.
    size_t at = 0;
    // Empty lines before a request line are passed over, as HTTP allows.
    while (at < size && (data[at] == '\r' || data[at] == '\n')) {
        if (data[at] == '\n') {
            ++at;
            continue;
        }
        if (at + 1 == size)
            return Verdict::Wait;
        if (data[at + 1] != '\n')
            return Verdict::Refuse;
        at += 2;
    }
    const size_t line = at;
    size_t end = at;
    // Stops at the first CR or LF, so `end` is the length of the request line from `line`.
    while (end < size && data[end] != '\r' && data[end] != '\n')
        ++end;
    // With no line end yet, a full 8 KiB peek is admitted, and fewer bytes wait: "GET / HTTP/1.1"
    // with no line end yet (14 bytes) gives Wait.
    if (end == size)
        return size >= lookBytes ? Verdict::Admit : Verdict::Wait;
    // A line ended by CR must be ended by CRLF: "GET / HTTP/1.1\rX" is refused.
    if (data[end] == '\r') {
        if (end + 1 == size)
            return Verdict::Wait;
        if (data[end + 1] != '\n')
            return Verdict::Refuse;
    }
    // Method, one space, target, one space, version.
    size_t i = line;
    while (i < end && isTokenByte(static_cast<unsigned char>(data[i])))
        ++i;
    // The method must be non-empty and followed by exactly one space; "GET  /" fails one step
    // later because the target then starts with a space and comes out empty.
    if (i == line || i == end || data[i] != ' ')
        return Verdict::Refuse;
    const size_t target = ++i;
    while (i < end && isTargetByte(static_cast<unsigned char>(data[i])))
        ++i;
    if (i == target || i == end || data[i] != ' ')
        return Verdict::Refuse;
    ++i;
    // "GET /a HTTP/1.1\r\n" gives i=3 after the method and target=4, then i=6 at the space, so i=7
    // leaves 8 bytes "HTTP/1.1", which gives Admit.
    return isVersion(data + i, end - i) ? Verdict::Admit : Verdict::Refuse;
}

qint64 RequestGate::Held::closesAt(const Options& o) const
{
    // The earlier of the overall deadline and the idle limit: taken 0, deadlineMs 10000, idleMs
    // 3000 and heard 8000 give min(10000, 11000) = 10000.
    const qint64 deadline = taken + o.deadlineMs;
    return o.idleMs > 0 ? qMin(deadline, heard + o.idleMs) : deadline;
}

RequestGate::~RequestGate()
{
    stop();
}

bool RequestGate::start(const Options& o, QString* error)
{
    // Stopping first lets a second `start` replace the sockets and thread instead of leaking them.
    stop();
    options = o;
    // `errno` is read before `stop` runs, because `stop` calls close and could change it. `stop`
    // then closes whatever was opened so far.
    auto fail = [&](const char* what) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (error)
            *error = what ? QString::fromLatin1(what) + QStringLiteral(": ") + why : why;
        stop();
        return false;
    };
    const bool v6 = o.address.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage address{};
    socklen_t size = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(o.port);
        const Q_IPV6ADDR bytes = o.address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(o.port);
        a->sin_addr.s_addr = htonl(o.address.toIPv4Address());
        size = sizeof *a;
    }
    // Non-blocking, so the accept4 loop in `takeConnections` ends on EAGAIN instead of blocking
    // the thread.
    listening = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return fail("cannot make a socket");
    const int on = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (v6)
        ::setsockopt(listening, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), size) != 0)
        return fail(nullptr);
    if (::listen(listening, SOMAXCONN) != 0)
        return fail(nullptr);
    // With port 0 the kernel picks the port; reading it back lets `port()` report the real one.
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    boundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // The eventfd lets other threads interrupt `epoll_wait`; `wake` writes to it and `run` drains
    // it.
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll < 0 || wakeFd < 0)
        return fail("cannot wait for connections");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, wakeFd, &event);
    event.data.fd = listening;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listening, &event);
    // Matches the registration just made, so `run` adds or removes the listening socket only when
    // its wanted state changes.
    listeningWatched = true;
    taking = true;
    running = true;
    // The thread starts last, after every handle and option it reads is set.
    thread = std::thread(&RequestGate::run, this);
    return true;
}

void RequestGate::stopTaking()
{
    // The flag only takes effect when `run` next loops, which the wake forces.
    taking = false;
    wake();
    // The gate's thread closes the listening socket.
}

void RequestGate::stop()
{
    // Joining first guarantees the gate thread no longer touches `held` or the handles closed
    // below.
    if (thread.joinable()) {
        running = false;
        wake();
        thread.join();
    }
    for (const auto& entry : held)
        ::close(entry.first);
    held.clear();
    // Handles are closed under the lock that `released` holds while writing to `wakeFd`.
    const std::lock_guard<std::mutex> lock(countMutex);
    for (int* fd : {&listening, &epoll, &wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    listeningWatched = false;
    // Counts are reset, including those of connections handed on that were never released.
    open = 0;
    perAddress.clear();
}

void RequestGate::wake()
{
    // Adds one to the eventfd counter; any nonzero count makes it readable until `run` reads it
    // back to zero.
    if (wakeFd >= 0) {
        const quint64 one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
}

void RequestGate::released(const QString& address)
{
    {
        const std::lock_guard<std::mutex> lock(countMutex);
        // `open` never goes below zero, and an address's entry is erased at zero so the hash holds
        // only addresses with live connections.
        if (open > 0)
            --open;
        const auto it = perAddress.find(address);
        if (it != perAddress.end() && --*it == 0)
            perAddress.erase(it);
        // Under the lock: stop() closes the wake handle under it while workers may still call.
        wake();
    }
}

bool RequestGate::atCap() const
{
    const std::lock_guard<std::mutex> lock(countMutex);
    // A `maxConnections` of 0 means no cap.
    return options.maxConnections && open >= options.maxConnections;
}

void RequestGate::run()
{
    epoll_event events[64];
    while (running) {
        // At the cap new clients wait in the backlog until a connection closes.
        const bool watch = taking && !atCap();
        // The socket is kept out of the level-triggered epoll set while at the cap; registered, it
        // would report readable on every wait.
        if (listening >= 0 && watch != listeningWatched) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = listening;
            ::epoll_ctl(epoll, watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listening, &event);
            listeningWatched = watch;
        }
        // Closed here rather than in `stopTaking`, so the listening socket is only ever closed on
        // this thread.
        if (!taking && listening >= 0) {
            ::close(listening);
            listening = -1;
        }
        // Waits until the nearest close time: held connections due in 500 and 2000 ms give 500.
        // With nothing held it stays -1, and `qMin` keeps -1, so the wait is unbounded until an
        // event or wake.
        qint64 wait = -1;
        const qint64 now = nowMs();
        for (const auto& entry : held) {
            const qint64 left = qMax<qint64>(0, entry.second.closesAt(options) - now);
            wait = wait < 0 ? left : qMin(wait, left);
        }
        // An interrupted wait returns -1, so no events are handled and the loop goes round again.
        const int count = ::epoll_wait(epoll, events, 64, int(qMin<qint64>(wait, 60000)));
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wakeFd) {
                quint64 value = 0;
                (void)!::read(wakeFd, &value, sizeof value);
            } else if (fd == listening) {
                takeConnections();
            } else if (held.count(fd)) {
                // The hang-up bits tell `look` that no more bytes can come.
                look(fd, events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR));
            }
        }
        const qint64 later = nowMs();
        // Due sockets are collected first, because `drop` erases from `held` and would break the
        // iteration.
        std::vector<int> late;
        for (const auto& entry : held) {
            if (later >= entry.second.closesAt(options))
                late.push_back(entry.first);
        }
        for (const int fd : late) {
            // A connection that sent nothing is no request; silence is no deadline.
            const Held& h = held[fd];
            // 408 only when the overall deadline passed; an idle close reports 0. With taken 0,
            // deadlineMs 10000, idleMs 3000 and heard 500, at 3500 the status is 0.
            if (answered && h.bytes > 0)
                answered(h.text, later >= h.taken + options.deadlineMs ? 408 : 0);
            drop(fd);
        }
    }
}

void RequestGate::takeConnections()
{
    // At most 64 accepts per event, so held connections also get turns. Clients left in the
    // backlog keep the socket readable, and accepting resumes on the next loop.
    for (int taken = 0; taken < 64 && !atCap(); ++taken) {
        Held h;
        h.size = sizeof h.address;
        const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&h.address), &h.size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        // EAGAIN ends the batch once the backlog is empty, and any other accept error ends it as
        // well.
        if (fd < 0)
            return;
        h.text = QHostAddress(reinterpret_cast<const sockaddr*>(&h.address)).toString();
        // IPv4-mapped addresses are shown and counted as plain IPv4, dropping the 7-character
        // prefix.
        if (h.text.startsWith(QLatin1String("::ffff:")))
            h.text = h.text.mid(7);
        h.taken = nowMs();
        h.heard = h.taken;
        {
            const std::lock_guard<std::mutex> lock(countMutex);
            unsigned& mine = perAddress[h.text];
            // A client over its per-address cap is closed at once without a reply and is not
            // counted.
            if (options.maxPerAddress && mine >= options.maxPerAddress) {
                if (mine == 0)
                    perAddress.remove(h.text);
                ::close(fd);
                continue;
            }
            // Counted before epoll registration; if registration fails, `released` undoes both
            // counts.
            ++mine;
            ++open;
        }
        epoll_event event{};
        // EPOLLRDHUP reports a client that shut down its sending side while its partial line sits
        // unread.
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            released(h.text);
            continue;
        }
        held.emplace(fd, h);
    }
}

void RequestGate::look(int fd, bool hungUp)
{
    // Each call peeks up to `lookBytes` from the start again, so `judge` always sees the whole
    // beginning of the stream.
    char data[lookBytes];
    // MSG_PEEK leaves the bytes in the socket for whoever reads the request after admission.
    const ssize_t got = ::recv(fd, data, sizeof data, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // 0 means the client closed with nothing buffered; any other error also ends the connection.
    if (got <= 0) {
        // Gone before a request line.
        drop(fd);
        return;
    }
    Held& h = held[fd];
    // Because every peek starts from the beginning, `heard` moves only when the count grows, so
    // idle time measures the silence since the last new bytes.
    if (size_t(got) > h.bytes) {
        h.bytes = size_t(got);
        h.heard = nowMs();
    }
    switch (judge(data, size_t(got))) {
    case Verdict::Wait:
        // Its line can no longer come whole: logged as a request that got no answer.
        if (hungUp) {
            if (answered)
                answered(h.text, 0);
            drop(fd);
        }
        return;
    case Verdict::Refuse:
        refuse(fd, 400);
        return;
    case Verdict::Admit: {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        const Held h = held[fd];
        held.erase(fd);
        // libmicrohttpd reads the line again; it closes the socket when it does not take it.
        if (!admit ||
            !admit(fd, reinterpret_cast<const sockaddr*>(&h.address), h.size, h.text, h.taken))
            released(h.text);
        return;
    }
    }
}

void RequestGate::refuse(int fd, int status)
{
    // What came is read first: closing a socket with unread bytes would reset the stream and
    // could take the answer with it.
    char sink[4096];
    // Drains at most 64 × 4096 = 256 KiB of pending input, so a client sending without pause
    // cannot hold the thread here.
    for (int i = 0; i < 64 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    // The reply is always 400; `status` only goes to `answered`.
    const QByteArray reply = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; "
                             "charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(int(sizeof badRequestBody - 1)) +
                             "\r\nConnection: close\r\n\r\n" + badRequestBody;
    (void)!::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    if (answered)
        answered(held[fd].text, status);
    drop(fd);
}

void RequestGate::drop(int fd)
{
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    // The socket is closed even if it is not held, but only a held entry releases its counts.
    const auto it = held.find(fd);
    if (it == held.end())
        return;
    const QString text = it->second.text;
    held.erase(it);
    released(text);
}
