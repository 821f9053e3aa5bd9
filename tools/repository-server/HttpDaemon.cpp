/*
 * Serves the repository protocol over HTTP through libmicrohttpd, which gets each socket from a
 * gate once its request line is whole. Every request gets an Exchange that beginRequest creates,
 * handleRequest drives through its stages and endRequest frees. Password checks run on a pool
 * thread while the connection is suspended, and the pool's task resumes it. Three mutex-guarded
 * tables are shared across threads: tracked connections (trackMutex, also read by the watchdog
 * thread that cuts overdue ones), upload reservations (uploadMutex) and large reply buffers in
 * flight (replyMutex). start builds the pool, daemon, gate and watchdog in that order, and stop
 * takes them down roughly in reverse.
 */
#include "HttpDaemon.h"

#include "PasswordPool.h"
#include "RequestLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <linux/tcp.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// One request from its first line to its end.
struct HttpDaemon::Exchange
{
    // Headers lasts until firstCall; the two Check stages mean the connection is suspended for a
    // password check, either before any body byte is read or before the answer; Body covers
    // reading the upload and the final call.
    enum class Stage
    {
        Headers,
        CheckBeforeBody,
        Body,
        CheckBeforeAnswer
    };

    MHD_Connection* connection = nullptr;
    QByteArray target; // as received: path and raw query
    QueryString::Pairs query;
    QString address;
    QByteArray method;
    Stage stage = Stage::Headers;
    // The Content-Length, or 0 when the header is absent.
    qint64 declared = 0;
    qint64 received = 0;
    // Upload bytes held in reserveUpload under checkedUser; endRequest gives them back.
    qint64 reserved = 0;
    MHD_PostProcessor* post = nullptr;
    QHash<QByteArray, QByteArray> parts;
    // postPart's state: the name of the part being read, and whether its bytes are being dropped.
    QByteArray currentKey;
    bool skippingKey = false;
    bool malformed = false;
    // A change refused from its query alone: the body is read and dropped, then this is the
    // answer.
    bool refusedEarly = false;
    RepositoryProtocol::Reply early;
    // The user a password check accepted, 0 until then; it is also the key of the upload
    // reservation.
    int checkedUser = 0;
    // The answer the password pool gave (CheckBeforeAnswer), or its refusal to take the check.
    bool checkAnswered = false;
    RepositoryProtocol::Reply checked;
    // The status of the reply actually queued, 0 until one is; endRequest logs it.
    int status = 0;

    // Leaves parts and checkedUser unset; callers swap the parts in so the form is not copied.
    RepositoryProtocol::Request request() const
    {
        RepositoryProtocol::Request r;
        r.method = method;
        r.path = QueryString::pathOf(target);
        r.query = query;
        return r;
    }
    QString action() const { return QueryString::value(query, QStringLiteral("action")); }
};

// A reply body held by libmicrohttpd until the response is freed.
struct HttpDaemon::HeldReply
{
    HttpDaemon* daemon = nullptr;
    QByteArray body;
    // True when the body is registered in repliesInFlight and must be released when libmicrohttpd
    // frees the response.
    bool counted = false;
};

namespace {

// Replies below this are not counted in flight: the connection cap bounds them.
constexpr qint64 countedReplyBytes = 64 * 1024;

struct SocketCounts
{
    quint64 received = 0;
    quint64 sent = 0;
};

// Reads the kernel's byte counters for the socket. It fails on a negative fd, a failed getsockopt,
// or a returned tcp_info too short to reach tcpi_bytes_sent.
bool socketCounts(int fd, SocketCounts* out)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_sent) + sizeof info.tcpi_bytes_sent)
        return false;
    out->received = info.tcpi_bytes_received;
    out->sent = info.tcpi_bytes_sent;
    return true;
}

// Steady clock, so deadlines do not move when the wall clock is set.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives an empty string when the address is missing or is of another family, because text stays
// zero-filled.
QString clientAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return QString();
    char text[INET6_ADDRSTRLEN] = {0};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return QString::fromLatin1(text);
}

// The +4 covers ": " and CRLF. For example, key "Host" with value "example" adds 4 + 7 + 4 = 15,
// the length of "Host: example\r\n".
MHD_Result addHeaderBytes(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    // Name, ": ", value and the line end, as they came.
    *static_cast<qint64*>(cls) += qint64(std::strlen(key)) + (value ? std::strlen(value) : 0) + 4;
    return MHD_YES;
}

// A case-insensitive prefix test, so "multipart/form-data; boundary=x" matches and a null type
// does not.
bool isMultipart(const char* contentType)
{
    static const char prefix[] = "multipart/form-data";
    return contentType && qstrnicmp(contentType, prefix, sizeof prefix - 1) == 0;
}

RepositoryProtocol::Reply refusal(int status, const char* text)
{
    RepositoryProtocol::Reply r;
    r.status = status;
    r.body = text;
    return r;
}

RepositoryProtocol::Reply throttled()
{
    return refusal(429, "Too many failed log-ins for this name; try again in " +
                            QByteArray::number(serverlimits::loginPauseSeconds) + " seconds");
}

RepositoryProtocol::Reply busy()
{
    return refusal(503, "Too many log-ins at once; try again");
}

} // namespace

struct HttpDaemonCallbacks
{
    // Runs as the URI log callback, before the first handleRequest of each request, and its return
    // value becomes *context there. inFlight is what stopAfterRequests waits on, and endRequest
    // lowers it again. requestSeen keeps connectionClosed from logging a connection that did send
    // a request.
    static void* beginRequest(void* cls, const char* uri, MHD_Connection* connection)
    {
        auto* self = static_cast<HttpDaemon*>(cls);
        auto* exchange = new HttpDaemon::Exchange;
        exchange->connection = connection;
        exchange->target = uri;
        exchange->query = QueryString::split(QueryString::queryOf(exchange->target));
        if (self->options.log || self->options.throttleAddresses)
            exchange->address = clientAddress(connection);
        const std::lock_guard<std::mutex> lock(self->trackMutex);
        const auto it = self->tracked.find(connection);
        if (it != self->tracked.end())
            it->second.requestSeen = true;
        ++self->inFlight;
        return exchange;
    }

    // Called repeatedly per request, and what it does depends on the stage. The first call vets
    // headers, a resumed call acts on the check, calls with upload data feed the form parser, and
    // the final call with no data left answers.
    static MHD_Result handleRequest(void* cls, MHD_Connection* connection, const char*,
                                    const char* method, const char* version, const char* uploadData,
                                    size_t* uploadDataSize, void** context)
    {
        using Stage = HttpDaemon::Exchange::Stage;
        auto* self = static_cast<HttpDaemon*>(cls);
        // beginRequest made it.
        auto* exchange = static_cast<HttpDaemon::Exchange*>(*context);
        if (exchange->stage == Stage::Headers)
            return MHD_Result(self->firstCall(connection, *exchange, method, version));
        if (exchange->stage == Stage::CheckBeforeAnswer) {
            // Resumed: the pool's answer.
            self->track(connection, HttpDaemon::Phase::Resumed);
            return MHD_Result(self->queueReply(connection, *exchange, exchange->checked));
        }
        if (exchange->stage == Stage::CheckBeforeBody) {
            self->track(connection, HttpDaemon::Phase::Resumed);
            exchange->stage = Stage::Body;
            if (self->afterBodyCheck(connection, *exchange) != MHD_YES)
                return MHD_NO;
            // A status here means afterBodyCheck already queued a reply (check answer, 503). The
            // data present is marked consumed so the call is accepted.
            if (exchange->status) {
                // Refused before its body: the connection closes after the answer.
                *uploadDataSize = 0;
                return MHD_YES;
            }
        }
        // Each chunk must be marked consumed by zeroing *uploadDataSize. Once the form is
        // malformed, later chunks are still counted but no longer parsed.
        if (*uploadDataSize) {
            exchange->received += qint64(*uploadDataSize);
            // libmicrohttpd keeps to the declared length; this only guards that promise.
            if (exchange->received > serverlimits::maxBodyBytes)
                return MHD_NO;
            if (exchange->post && !exchange->malformed &&
                MHD_post_process(exchange->post, uploadData, *uploadDataSize) != MHD_YES)
                exchange->malformed = true;
            *uploadDataSize = 0;
            return MHD_YES;
        }
        // Called again before the body (after a resume): the body is still to come.
        if (exchange->received < exchange->declared)
            return MHD_YES;
        // From here the watchdog leaves the connection alone, so a slow answer is not cut.
        self->track(connection, HttpDaemon::Phase::Answering);
        if (exchange->post) {
            // Flushes the last part; a body without its closing boundary is malformed.
            if (MHD_destroy_post_processor(exchange->post) != MHD_YES)
                exchange->malformed = true;
            exchange->post = nullptr;
        }
        if (exchange->refusedEarly)
            return MHD_Result(self->queueReply(connection, *exchange, exchange->early));
        if (exchange->malformed)
            return MHD_Result(self->queueReply(connection, *exchange,
                                               refusal(400, "The form data is malformed")));
        // Only the "file" part may carry binary bytes; every other part is text.
        for (auto it = exchange->parts.cbegin(); it != exchange->parts.cend(); ++it) {
            // A NUL would cut the text where it is stored.
            if (it.key() != "file" && it.value().contains('\0'))
                return MHD_Result(self->queueReply(
                    connection, *exchange, refusal(400, "A text form part holds a NUL byte")));
        }
        const QString action = exchange->action();
        const bool atEndpoint = QueryString::pathOf(exchange->target) == "/action.php";
        // A log-in query, or a change that had no body and so no check before it, is checked now
        // and answered from CheckBeforeAnswer on resume.
        if (atEndpoint && exchange->checkedUser == 0 &&
            (action == QLatin1String("get_uid") || RepositoryProtocol::isChange(action)))
            return MHD_Result(self->startCheck(connection, *exchange, false));
        RepositoryProtocol::Request request = exchange->request();
        request.parts.swap(exchange->parts);
        request.checkedUser = exchange->checkedUser;
        // Everything else, including changes whose check passed before the body, is answered here
        // on the daemon's worker thread.
        return MHD_Result(self->queueReply(connection, *exchange, self->protocol.answer(request)));
    }

    // Collects form parts into exchange.parts. Trace: the first chunk of "a" at offset 0 differs
    // from currentKey, so "a" is inserted empty and filled. Its next chunk at offset 100 continues
    // it. A second part also named "a" arrives at offset 0 with "a" already non-empty, so it is
    // skipped. A name that readsPart rejects is skipped from its first chunk onward.
    static MHD_Result postPart(void* cls, MHD_ValueKind, const char* key, const char*, const char*,
                               const char*, const char* data, uint64_t offset, size_t size)
    {
        auto* exchange = static_cast<HttpDaemon::Exchange*>(cls);
        const QByteArray name(key ? key : "");
        // A value starts at offset 0; only the first part of each name counts, and only names
        // an action reads are kept (the others' bytes count against the body bound all the
        // same).
        const bool continuing =
            name == exchange->currentKey && (offset > 0 || exchange->parts.value(name).isEmpty());
        if (!continuing) {
            exchange->currentKey = name;
            exchange->skippingKey =
                !RepositoryProtocol::readsPart(name) || exchange->parts.contains(name);
            if (!exchange->skippingKey)
                exchange->parts.insert(name, QByteArray(""));
        }
        if (!exchange->skippingKey && size)
            exchange->parts[name].append(data, int(size));
        return MHD_YES;
    }

    // libmicrohttpd calls this once per request, whether it completed or was cut. It logs, frees
    // the parser and the upload reservation, resets tracking for a kept-alive next request, and
    // deletes the exchange.
    static void endRequest(void* cls, MHD_Connection* connection, void** context,
                           MHD_RequestTerminationCode)
    {
        auto* self = static_cast<HttpDaemon*>(cls);
        auto* exchange = static_cast<HttpDaemon::Exchange*>(*context);
        if (!exchange)
            return;
        bool cut = false;
        {
            const std::lock_guard<std::mutex> lock(self->trackMutex);
            const auto it = self->tracked.find(connection);
            cut = it != self->tracked.end() && it->second.cut;
        }
        // The logged status is the one sent, else 408 when the watchdog cut the connection, else
        // 0.
        if (self->options.log)
            self->options.log(RequestLog::line(QDateTime::currentSecsSinceEpoch(),
                                               exchange->address, exchange->method,
                                               exchange->action(),
                                               exchange->status ? exchange->status
                                               : cut            ? 408
                                                                : 0));
        if (exchange->post)
            MHD_destroy_post_processor(exchange->post);
        self->releaseUpload(exchange->checkedUser, exchange->reserved);
        self->track(connection, HttpDaemon::Phase::Ended);
        delete exchange;
        *context = nullptr;
        --self->inFlight;
    }

    // STARTED builds the connection's Tracked entry from what gate.admit left under its fd. Any
    // other code removes the entry and reports the closed connection.
    static void connectionEvent(void* cls, MHD_Connection* connection, void**,
                                MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<HttpDaemon*>(cls);
        std::unique_lock<std::mutex> lock(self->trackMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            HttpDaemon::Tracked t;
            t.fd = info ? info->connect_fd : -1;
            t.start = nowMs();
            // Its time at the gate counts against its first request.
            const auto handed = self->admitted.find(t.fd);
            if (handed != self->admitted.end()) {
                t.start = handed->second.first;
                t.address = handed->second.second;
                self->admitted.erase(handed);
            }
            // Every request starts with requestSeconds to finish; track(Declared) lengthens this
            // for a body.
            t.deadline = t.start + serverlimits::requestSeconds * 1000;
            self->tracked[connection] = t;
        } else {
            // Called before libmicrohttpd closes the socket, so the watchdog never touches a
            // handle that another connection got since.
            const auto it = self->tracked.find(connection);
            if (it == self->tracked.end())
                return;
            const HttpDaemon::Tracked t = it->second;
            self->tracked.erase(it);
            // The log and the gate run without trackMutex held, which gate.admit also takes.
            lock.unlock();
            self->connectionClosed(connection, t);
            self->gate.released(t.address);
        }
    }

    // Messages longer than the 511 characters that fit are cut short by vsnprintf.
    static void diagnostic(void* cls, const char* format, va_list arguments)
    {
        auto* self = static_cast<HttpDaemon*>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        self->noteDiagnostic(QString::fromLocal8Bit(text).trimmed());
    }
};

HttpDaemon::HttpDaemon(RepositoryStore& store) : protocol(store) {}

HttpDaemon::~HttpDaemon()
{
    stop();
}

// start reports lastDiagnostic as its error when libmicrohttpd will not start.
void HttpDaemon::noteDiagnostic(const QString& message)
{
    {
        const std::lock_guard<std::mutex> lock(diagnosticMutex);
        lastDiagnostic = message;
    }
    if (options.diagnostics)
        options.diagnostics(message);
}

// Vets the request line and headers on the first call. Checks run in a fixed order: header size
// 431, Transfer-Encoding 411, unparsable length 400, oversize 413, then only a multipart POST
// change to /action.php may have a body. stage becomes Body first so that every later call skips
// this, even after a refusal.
int HttpDaemon::firstCall(MHD_Connection* connection, Exchange& exchange, const char* method,
                          const char* version)
{
    exchange.stage = Exchange::Stage::Body;
    exchange.method = method;
    // The request line is method, target and version plus two spaces and CRLF, hence +4.
    qint64 headerBytes =
        qint64(exchange.target.size() + std::strlen(method) + std::strlen(version)) + 4;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &addHeaderBytes, &headerBytes);
    if (headerBytes > serverlimits::maxHeaderBytes)
        return queueReply(connection, exchange,
                          refusal(431, "The request's headers are larger than 64 KiB"));
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return queueReply(connection, exchange, refusal(411, "A body needs a Content-Length"));
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        bool ok = false;
        // trimmed allows surrounding spaces, and toLongLong gives ok == false on trailing junk
        // such as "12abc".
        exchange.declared = QByteArray(length).trimmed().toLongLong(&ok);
        if (!ok || exchange.declared < 0)
            return queueReply(connection, exchange, refusal(400, "Bad Content-Length"));
    }
    if (exchange.declared > serverlimits::maxBodyBytes)
        return queueReply(connection, exchange,
                          refusal(413, "The body is larger than this repository accepts"));
    // With no body, libmicrohttpd calls again with no data; received (0) is not below declared
    // (0), so that call answers.
    if (exchange.declared == 0)
        return MHD_YES;
    // Only a change's form takes a body, so nobody holds upload room without a password.
    const char* contentType =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0 || !isMultipart(contentType) ||
        QueryString::pathOf(exchange.target) != "/action.php" ||
        !RepositoryProtocol::isChange(exchange.action()))
        return queueReply(connection, exchange,
                          refusal(400, "Only a change takes a body, as a multipart form"));
    // The deadline grows with the declared length before the connection pauses for the check.
    track(connection, Phase::Declared, exchange.declared);
    return startCheck(connection, exchange, true);
}

// Runs when the check before the body resumes the connection. A check the pool would not take
// answers at once (503). A refused change reads its body without reserving room. Otherwise room is
// reserved, and the parser is made only after the reservation succeeds.
int HttpDaemon::afterBodyCheck(MHD_Connection* connection, Exchange& exchange)
{
    if (exchange.checkAnswered)
        return queueReply(connection, exchange, exchange.checked);
    // A change without a valid password holds no room: its body is read and dropped.
    if (exchange.refusedEarly)
        return MHD_YES;
    if (!reserveUpload(exchange.checkedUser, exchange.declared))
        return queueReply(connection, exchange,
                          refusal(503, "Too many uploads at once; try again"));
    exchange.reserved = exchange.declared;
    exchange.post = MHD_create_post_processor(connection, serverlimits::postBufferBytes,
                                              &HttpDaemonCallbacks::postPart, &exchange);
    // A failed parser makes the request answer 400 once its body has been read.
    if (!exchange.post)
        exchange.malformed = true;
    return MHD_YES;
}

// A log-in is throttled by its base64-decoded name. A change is throttled by the uid read as a
// number, so text that is not a number gives "uid:0". The client address is an extra key when that
// option is on.
QList<QByteArray> HttpDaemon::throttleKeys(const Exchange& exchange) const
{
    QList<QByteArray> keys;
    if (exchange.action() == QLatin1String("get_uid"))
        keys << "name:" +
                    QByteArray::fromBase64(
                        QueryString::value(exchange.query, QStringLiteral("name")).toLatin1());
    else // by number: "2" and "002" are one user
        keys << "uid:" + QByteArray::number(
                             QueryString::value(exchange.query, QStringLiteral("uid")).toInt());
    if (options.throttleAddresses)
        keys << "address:" + exchange.address.toLatin1();
    return keys;
}

// Refuses with 429 if any throttle key is paused. Otherwise it suspends the connection and hands
// the check to the pool. The suspend comes before submit so the task's resume cannot come first.
// If the pool is absent or will not queue, a 503 is stored and the connection resumes at once.
int HttpDaemon::startCheck(MHD_Connection* connection, Exchange& exchange, bool beforeBody)
{
    const qint64 now = nowMs();
    for (const QByteArray& key : throttleKeys(exchange)) {
        if (!throttle.allows(key, now))
            return queueReply(connection, exchange, throttled());
    }
    exchange.stage =
        beforeBody ? Exchange::Stage::CheckBeforeBody : Exchange::Stage::CheckBeforeAnswer;
    track(connection, Phase::Paused);
    MHD_suspend_connection(connection);
    Exchange* const pending = &exchange;
    const bool queued = passwords && passwords->submit([this, pending, beforeBody](bool run) {
        if (run) {
            check(*pending, beforeBody);
        } else {
            pending->checkAnswered = true;
            pending->checked = busy();
        }
        // The connection, and so the exchange, waits for this.
        MHD_resume_connection(pending->connection);
    });
    if (!queued) {
        exchange.checkAnswered = true;
        exchange.checked = busy();
        MHD_resume_connection(connection);
    }
    return MHD_YES;
}

// On the password pool.
void HttpDaemon::check(Exchange& exchange, bool beforeBody)
{
    RepositoryProtocol::Request request = exchange.request();
    RepositoryProtocol::Reply reply;
    bool failedLogIn = false;
    bool loggedIn = false;
    if (exchange.action() == QLatin1String("get_uid")) {
        reply = protocol.answer(request);
        failedLogIn = reply.status == 200 && reply.body.isEmpty();
        loggedIn = reply.status == 200 && !reply.body.isEmpty();
        exchange.checkAnswered = true;
        exchange.checked = reply;
    } else {
        int user = 0;
        const bool refused = protocol.refusedBeforeBody(request, &reply, &user);
        // A database failure is no failed log-in.
        failedLogIn = refused && reply.status == 200;
        loggedIn = !refused;
        if (beforeBody) {
            exchange.refusedEarly = refused;
            exchange.early = reply;
            exchange.checkedUser = user;
        } else {
            exchange.checkAnswered = true;
            if (refused) {
                exchange.checked = reply;
            } else {
                request.parts.swap(exchange.parts);
                request.checkedUser = user;
                exchange.checkedUser = user;
                exchange.checked = protocol.answer(request);
            }
        }
    }
    // Failures count against every key, the address included. A success clears only the name or
    // uid key, so an address keeps its failures across names.
    const qint64 now = nowMs();
    for (const QByteArray& key : throttleKeys(exchange)) {
        if (failedLogIn)
            throttle.failed(key, now);
        else if (loggedIn && !key.startsWith("address:"))
            throttle.succeeded(key);
    }
}

// Holds bytes against both the global bound and the user's own bound. For example, a user already
// holding 8 of a per-user bound of 10 cannot reserve 3 more. operator[] creates an entry, which is
// removed again on failure if it is still zero.
bool HttpDaemon::reserveUpload(int user, qint64 bytes)
{
    const std::lock_guard<std::mutex> lock(uploadMutex);
    qint64& mine = userUploads[user];
    if (buffered.load() + bytes > serverlimits::maxBufferedUploadBytes ||
        mine + bytes > serverlimits::maxBufferedUploadBytesPerUser) {
        if (mine == 0)
            userUploads.remove(user);
        return false;
    }
    mine += bytes;
    buffered += bytes;
    return true;
}

// A request that never reserved passes 0 and takes no lock.
void HttpDaemon::releaseUpload(int user, qint64 bytes)
{
    if (bytes <= 0)
        return;
    const std::lock_guard<std::mutex> lock(uploadMutex);
    buffered -= bytes;
    const auto it = userUploads.find(user);
    if (it != userUploads.end() && (*it -= bytes) <= 0)
        userUploads.erase(it);
}

// Copies the reply into a HeldReply whose buffer the response uses and whose free callback
// releases and deletes it. Bodies of 64 KiB or more are counted per buffer pointer, so implicitly
// shared copies of one QByteArray count once. A buffer not yet counted that would push the total
// past maxReplyBytesInFlight is swapped for a 503.
int HttpDaemon::queueReply(MHD_Connection* connection, Exchange& exchange,
                           const RepositoryProtocol::Reply& reply)
{
    auto* held = new HeldReply{this, reply.body, false};
    int status = reply.status;
    QByteArray contentType = reply.contentType;
    // Counted once per buffer: replies that send one cached list or one shared file hold it
    // together.
    if (held->body.size() >= countedReplyBytes) {
        const std::lock_guard<std::mutex> lock(replyMutex);
        InFlight& in = repliesInFlight[held->body.constData()];
        if (in.holders == 0 &&
            replyBytes + held->body.size() > serverlimits::maxReplyBytesInFlight) {
            // Removes the entry operator[] just made, since this buffer is not sent.
            repliesInFlight.erase(held->body.constData());
            held->body = "The server is busy sending other replies; try again";
            status = 503;
            contentType = "text/plain; charset=utf-8";
        } else {
            if (in.holders++ == 0) {
                in.size = held->body.size();
                replyBytes += in.size;
            }
            held->counted = true;
        }
    }
    // libmicrohttpd owns the response from here; destroying our handle after queuing leaves its
    // own reference, and the callback runs when that goes.
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(held->body.size()), const_cast<char*>(held->body.constData()),
        [](void* kept) {
            auto* h = static_cast<HeldReply*>(kept);
            if (h->counted)
                h->daemon->releaseReply(h->body.constData());
            delete h;
        },
        held);
    if (!response) {
        if (held->counted)
            releaseReply(held->body.constData());
        delete held;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.constData());
    exchange.status = status;
    const MHD_Result queued = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return queued;
}

// Only the last holder of a buffer subtracts its size. trim is set only when the total falls to
// zero.
void HttpDaemon::releaseReply(const char* data)
{
    bool trim = false;
    {
        const std::lock_guard<std::mutex> lock(replyMutex);
        const auto it = repliesInFlight.find(data);
        if (it == repliesInFlight.end() || --it->second.holders > 0)
            return;
        replyBytes -= it->second.size;
        repliesInFlight.erase(it);
        trim = replyBytes == 0;
    }
    // Large bodies are mapped and go back at once; this returns what smaller ones left in the
    // heaps once nothing large is in flight, at most once a second.
    static std::atomic<qint64> lastTrim{0};
    const qint64 now = nowMs();
    qint64 last = lastTrim.load();
    // compare_exchange_strong lets one thread per second win the trim when several reach zero
    // together.
    if (trim && now - last >= 1000 && lastTrim.compare_exchange_strong(last, now))
        malloc_trim(0);
}

// Adjusts a connection's deadline and flags; unknown connections are ignored.
void HttpDaemon::track(MHD_Connection* connection, Phase phase, qint64 declared)
{
    const qint64 now = nowMs();
    const std::lock_guard<std::mutex> lock(trackMutex);
    const auto it = tracked.find(connection);
    if (it == tracked.end())
        return;
    Tracked& t = it->second;
    switch (phase) {
    case Phase::Declared:
        // The declared length buys time at the minimum rate. For example, 1,000,000 bytes at a
        // minimum of 10,000 bytes per second adds 100 s.
        t.deadline = t.start + serverlimits::requestSeconds * 1000 +
                     declared * 1000 / serverlimits::requestMinimumBytesPerSecond;
        break;
    case Phase::Paused:
        t.pausedAt = now;
        break;
    case Phase::Resumed:
        // The wait for the password pool is not the client's.
        if (t.pausedAt >= 0)
            t.deadline += now - t.pausedAt;
        t.pausedAt = -1;
        break;
    case Phase::Answering:
        t.answering = true;
        break;
    case Phase::Ended: {
        SocketCounts counts;
        // These counts are the baseline connectionClosed compares against to spot bytes that came
        // after this request.
        if (socketCounts(t.fd, &counts)) {
            t.received = counts.received;
            t.sent = counts.sent;
        }
        t.requestSeen = false;
        // A kept-alive connection's next request counts from here.
        t.start = now;
        t.deadline = now + serverlimits::requestSeconds * 1000;
        t.answering = false;
        t.pausedAt = -1;
        break;
    }
    }
}

// Logs a connection that closed with no request in progress after receiving more than one byte
// past the last snapshot and sending nothing new. For example, 500 bytes at the snapshot and 501
// now is just the end of stream, so nothing is logged; 530 now is logged, with 408 if the watchdog
// cut it.
void HttpDaemon::connectionClosed(MHD_Connection* connection, const Tracked& t)
{
    // A client that hangs up halfway gets no answer, nor one the deadline closes. The log shows
    // each connection that sent bytes of a request and got none. The count takes in the
    // client's end of the stream as a byte.
    SocketCounts counts;
    if (!options.log || stopping || t.requestSeen || !socketCounts(t.fd, &counts) ||
        counts.received <= t.received + 1 || counts.sent != t.sent)
        return;
    options.log(RequestLog::line(QDateTime::currentSecsSinceEpoch(), clientAddress(connection),
                                 QByteArray(), QString(), t.cut ? 408 : 0));
}

// Holds trackMutex except while waiting, and scans every 250 ms or when stop wakes it. Connections
// that are already cut, answering, paused, without an fd, or not yet overdue are left alone.
void HttpDaemon::watch()
{
    std::unique_lock<std::mutex> lock(trackMutex);
    while (watching) {
        const qint64 now = nowMs();
        for (auto& entry : tracked) {
            Tracked& t = entry.second;
            if (t.cut || t.answering || t.pausedAt >= 0 || t.fd < 0 || now <= t.deadline)
                continue;
            // libmicrohttpd sees the end of the stream and closes the connection itself.
            ::shutdown(t.fd, SHUT_RDWR);
            t.cut = true;
        }
        watchWake.wait_for(lock, std::chrono::milliseconds(250));
    }
}

bool HttpDaemon::start(const Options& o, QString* error)
{
    // Restarting tears down any earlier daemon first.
    stop();
    options = o;
    {
        const std::lock_guard<std::mutex> lock(diagnosticMutex);
        lastDiagnostic.clear();
    }
    // libmicrohttpd shares the cap among the workers; a worker with no share never wakes to
    // stop.
    const unsigned threads =
        qBound(1u, o.threads ? o.threads : unsigned(QThread::idealThreadCount()),
               qMax(1u, o.maxConnections));
    // The gate takes the connections: libmicrohttpd gets each once its request line is whole,
    // and ITC wakes the worker that is to serve it.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                           MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_NO_LISTEN_SOCKET;
    // A fixed threshold keeps every large reply body mapped, so its memory goes back when the
    // last connection sending it closes (a sliding one moves them into heaps that keep it).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    passwords = std::make_unique<PasswordPool>(serverlimits::passwordThreads,
                                               serverlimits::maxWaitingPasswordChecks);
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr,
        reinterpret_cast<MHD_AccessHandlerCallback>(&HttpDaemonCallbacks::handleRequest), this,
        MHD_OPTION_EXTERNAL_LOGGER, &HttpDaemonCallbacks::diagnostic, this,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, o.maxConnections,
        MHD_OPTION_CONNECTION_TIMEOUT, o.idleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        serverlimits::connectionMemoryBytes, MHD_OPTION_URI_LOG_CALLBACK,
        &HttpDaemonCallbacks::beginRequest, this, MHD_OPTION_NOTIFY_COMPLETED,
        &HttpDaemonCallbacks::endRequest, this, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpDaemonCallbacks::connectionEvent, this, MHD_OPTION_END);
    if (!daemon) {
        passwords.reset();
        const std::lock_guard<std::mutex> lock(diagnosticMutex);
        if (error)
            *error = lastDiagnostic.isEmpty() ? QStringLiteral("the web server did not start")
                                              : lastDiagnostic;
        return false;
    }
    stopping = false;
    // The fd's accept time and address are recorded before the handover so connectionEvent finds
    // them when the connection starts; a refused handover removes them.
    gate.admit = [this](int fd, const sockaddr* address, socklen_t size, const QString& text,
                        qint64 taken) {
        {
            const std::lock_guard<std::mutex> lock(trackMutex);
            admitted[fd] = std::make_pair(taken, text);
        }
        if (MHD_add_connection(daemon, fd, address, size) == MHD_YES)
            return true;
        const std::lock_guard<std::mutex> lock(trackMutex);
        admitted.erase(fd);
        return false;
    };
    // Logs requests the gate answered itself, except while stopping.
    gate.answered = [this](const QString& address, int status) {
        if (options.log && !stopping)
            options.log(RequestLog::line(QDateTime::currentSecsSinceEpoch(), address, QByteArray(),
                                         QString(), status));
    };
    RequestGate::Options gated;
    gated.address = o.address;
    gated.port = o.port;
    gated.maxConnections = o.maxConnections;
    gated.maxPerAddress = o.maxPerAddress;
    gated.deadlineMs = qint64(serverlimits::requestSeconds) * 1000;
    gated.idleMs = qint64(o.idleTimeoutSeconds) * 1000;
    // On failure the daemon and pool made above are taken down again, leaving no half-started
    // state.
    if (!gate.start(gated, error)) {
        MHD_stop_daemon(daemon);
        daemon = nullptr;
        passwords.reset();
        return false;
    }
    boundPort = gate.port();
    watching = true;
    watchdog = std::thread(&HttpDaemon::watch, this);
    return true;
}

// stopping is set first so connections closing during shutdown are not logged. The order is: the
// gate stops taking, the watchdog is joined, the pool stops, then the daemon stops. admitted is
// cleared of fds that were never handed over.
void HttpDaemon::stop()
{
    stopping = true;
    gate.stop();
    if (watchdog.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(trackMutex);
            watching = false;
        }
        watchWake.notify_all();
        watchdog.join();
    }
    // Every suspended connection is resumed before the daemon stops.
    if (passwords)
        passwords->stop();
    if (daemon)
        MHD_stop_daemon(daemon);
    daemon = nullptr;
    passwords.reset();
    const std::lock_guard<std::mutex> lock(trackMutex);
    admitted.clear();
}

// Stops the gate taking new connections, then polls every 5 ms until no request is in flight or
// graceMs has passed; graceMs 0 stops at once.
void HttpDaemon::stopAfterRequests(int graceMs)
{
    if (!daemon)
        return;
    gate.stopTaking();
    QElapsedTimer waited;
    waited.start();
    while (inFlight.load() > 0 && waited.elapsed() < graceMs)
        QThread::msleep(5);
    stop();
}

QString HttpDaemon::endpoint() const
{
    QString host = options.address.toString();
    if (options.address.protocol() == QAbstractSocket::IPv6Protocol)
        host = "[" + host + "]";
    return QStringLiteral("http://%1:%2/action.php").arg(host).arg(boundPort);
}
