#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <sys/socket.h>

// Takes the connections from the listening socket and holds each until its request line has
// come whole, so a line that is no request line (one word, control bytes, a bare carriage
// return as its end) is answered 400 at once instead of being dropped without a word or
// waited on. The connection caps count the connections held here and those handed on.
class RequestGate
{
public:
    enum class Verdict
    {
        Wait,
        Admit,
        Refuse
    };
    // The first bytes a client sent: a request line still to come whole, one to hand on, or
    // none at all.
    static Verdict judge(const char* data, size_t size);

    struct Options
    {
        QHostAddress address;
        quint16 port = 0;
        unsigned maxConnections = 0;
        // 0: no limit per client address.
        unsigned maxPerAddress = 0;
        qint64 deadlineMs = 0;
        // Silence closes a connection after this (0: never).
        qint64 idleMs = 0;
    };
    // Hands a connection on, with its client's address as text and the moment it was taken;
    // false when it was not taken (its socket is closed then).
    std::function<bool(int fd, const sockaddr* address, socklen_t size, const QString& text,
                       qint64 takenMs)>
        admit;
    // The connection from `address` got `status`: 400, 408 when its deadline closed it, 0 when
    // it hung up halfway.
    std::function<void(const QString& address, int status)> answered;

    ~RequestGate();
    bool start(const Options& options, QString* error);
    // Closes the listening socket; the connections held go on.
    void stopTaking();
    // Closes everything held here.
    void stop();
    quint16 port() const { return boundPort; }
    // A connection handed on from `address` has closed.
    void released(const QString& address);

private:
    struct Held
    {
        sockaddr_storage address{};
        socklen_t size = 0;
        QString text;
        qint64 taken = 0;
        // When the last bytes came, and how many have come.
        qint64 heard = 0;
        size_t bytes = 0;
        qint64 closesAt(const Options& o) const;
    };
    void run();
    void takeConnections();
    void look(int fd, bool hungUp);
    void refuse(int fd, int status);
    void drop(int fd);
    bool atCap() const;
    void wake();

    Options options;
    int listening = -1;
    int epoll = -1;
    int wakeFd = -1;
    quint16 boundPort = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> taking{false};
    bool listeningWatched = false;
    std::thread thread;
    // The gate's thread alone touches `held`; `open` and `perAddress` count the connections
    // handed on too.
    std::unordered_map<int, Held> held;
    mutable std::mutex countMutex;
    unsigned open = 0;
    QHash<QString, unsigned> perAddress;
};
