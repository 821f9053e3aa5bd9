#pragma once

#include "LoginThrottle.h"
#include "RepositoryProtocol.h"
#include "RequestGate.h"
#include "ServerLimits.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

struct MHD_Daemon;
struct MHD_Connection;
class PasswordPool;
class RepositoryStore;

// The repository on HTTP, through libmicrohttpd: a pool of worker threads on epoll, a cap on
// connections, an idle timeout, and the bounds of ServerLimits on headers and bodies. Multipart
// bodies go through libmicrohttpd's post processor; the query is read raw, so "+" stays "+".
//
// Only a change takes a body, and only once its password is checked; each user's uploads hold
// at most a share of the upload room. Password checks run on a pool of their own while their
// connection is suspended, behind a throttle of failed log-ins. A request must arrive whole
// within a deadline that grows with its declared length; a watchdog closes those past it.
// Connections come through a RequestGate, which answers a malformed request line itself.
class HttpDaemon
{
public:
    struct Options
    {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        // 0 picks a free one.
        quint16 port = 0;
        // 0: one per processor core.
        unsigned threads = 0;
        unsigned maxConnections = serverlimits::defaultMaxConnections;
        // 0: no limit per client address.
        unsigned maxPerAddress = serverlimits::defaultMaxPerAddress;
        unsigned idleTimeoutSeconds = serverlimits::defaultIdleTimeoutSeconds;
        // Failed log-ins throttled per client address too, not only per user name.
        bool throttleAddresses = false;
        // Gets each finished request's log line (RequestLog); no log when empty. Called on the
        // worker threads.
        std::function<void(const QByteArray&)> log;
        // libmicrohttpd's own messages; dropped when empty.
        std::function<void(const QString&)> diagnostics;
    };

    explicit HttpDaemon(RepositoryStore& store);
    ~HttpDaemon();
    HttpDaemon(const HttpDaemon&) = delete;
    HttpDaemon& operator=(const HttpDaemon&) = delete;

    bool start(const Options& options, QString* error);
    // Closes every connection and waits for the workers.
    void stop();
    // Stops taking connections, lets the requests in flight finish for up to `graceMs`, then
    // stops: a change the store has taken is answered.
    void stopAfterRequests(int graceMs);
    bool isRunning() const { return daemon != nullptr; }
    quint16 port() const { return boundPort; }
    // "http://ADDRESS:PORT/action.php".
    QString endpoint() const;
    // Upload bytes held by all connections at this moment.
    qint64 bufferedUploadBytes() const { return buffered.load(); }

private:
    struct Exchange;
    struct HeldReply;
    // libmicrohttpd's callbacks, in the source.
    friend struct HttpDaemonCallbacks;

    // A connection's request deadline.
    struct Tracked
    {
        int fd = -1;
        qint64 start = 0;
        qint64 deadline = 0;
        // The request is whole: the idle timeout alone bounds the answer.
        bool answering = false;
        qint64 pausedAt = -1;
        // Closed by the watchdog.
        bool cut = false;
        // The request line of the current request came (libmicrohttpd took it).
        bool requestSeen = false;
        // The socket's byte counts when the previous request ended (0 before the first).
        quint64 received = 0;
        quint64 sent = 0;
        // The client's address, as the gate counts it.
        QString address;
    };
    enum class Phase
    {
        Declared,
        Paused,
        Resumed,
        Answering,
        Ended
    };

    int firstCall(MHD_Connection* connection, Exchange& exchange, const char* method,
                  const char* version);
    int afterBodyCheck(MHD_Connection* connection, Exchange& exchange);
    // Suspends the connection and checks its password on the pool; `beforeBody`: the check of a
    // change's query before its body, otherwise the whole answer of a log-in or a change
    // without a body.
    int startCheck(MHD_Connection* connection, Exchange& exchange, bool beforeBody);
    void check(Exchange& exchange, bool beforeBody);
    QList<QByteArray> throttleKeys(const Exchange& exchange) const;
    int queueReply(MHD_Connection* connection, Exchange& exchange,
                   const RepositoryProtocol::Reply& reply);
    void releaseReply(const char* data);
    bool reserveUpload(int user, qint64 bytes);
    void releaseUpload(int user, qint64 bytes);
    void track(MHD_Connection* connection, Phase phase, qint64 declared = 0);
    void watch();
    void connectionClosed(MHD_Connection* connection, const Tracked& t);
    void noteDiagnostic(const QString& message);

    RepositoryProtocol protocol;
    Options options;
    MHD_Daemon* daemon = nullptr;
    quint16 boundPort = 0;
    std::atomic<qint64> buffered{0};
    // Requests from their first line to their end.
    std::atomic<int> inFlight{0};
    std::mutex diagnosticMutex;
    QString lastDiagnostic;

    std::unique_ptr<PasswordPool> passwords;
    LoginThrottle throttle;

    std::mutex uploadMutex;
    QHash<int, qint64> userUploads;

    struct InFlight
    {
        qint64 size = 0;
        int holders = 0;
    };
    std::mutex replyMutex;
    std::unordered_map<const char*, InFlight> repliesInFlight;
    qint64 replyBytes = 0;

    std::mutex trackMutex;
    std::unordered_map<MHD_Connection*, Tracked> tracked;
    // Connections the gate handed on, by socket, until libmicrohttpd starts them: when they
    // were taken and from where.
    std::unordered_map<int, std::pair<qint64, QString>> admitted;
    RequestGate gate;
    std::condition_variable watchWake;
    bool watching = false;
    std::atomic<bool> stopping{false};
    std::thread watchdog;
};
