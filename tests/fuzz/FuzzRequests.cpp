// What a client sends the repository server, through the server's own web layer on a loopback
// port and its protocol against a store in a temporary database. An input is a request target
// (its query, or a whole target when it starts with "/"), then after the first line feed a
// multipart body, which makes it a POST. Every request must get a status line within the
// deadline, never a database failure, and a list answered 200 must be well-formed XML. The
// query splitter must read back what it decoded, written out again. Changes the input made to
// the store are undone before the next, so each input meets the same repository.
#include "FuzzTarget.h"

#include "BlockManager.h"
#include "HttpDaemon.h"
#include "PasswordDigest.h"
#include "QueryString.h"
#include "RepositoryStore.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr const char* boundary = "kfz";
// A request of the largest input is answered well within this; a hang is a finding.
constexpr int answerDeadlineMs = 8000;

const QByteArray blockFile = "<block name=\"fz.Gain\">\n<category>Math</category>\n"
                             "<function name=\"f_x\">return;</function>\n</block>\n";

struct Repository
{
    explicit Repository(const QString& folderTemplate) : folder(folderTemplate) {}
    ~Repository()
    {
        daemon.reset();
        store.reset();
        sqlite3_close(live);
        sqlite3_close(pristine);
    }

    QTemporaryDir folder;
    std::unique_ptr<RepositoryStore> store;
    std::unique_ptr<HttpDaemon> daemon;
    quint16 port = 0;
    // The database as each input meets it, and a connection of the harness's own to the file:
    // the server's commits change its data version, its own copies do not.
    sqlite3* pristine = nullptr;
    sqlite3* live = nullptr;
    qint64 seenVersion = 0;
};

// Its folder goes when the process ends.
std::unique_ptr<Repository> repository;

// A log-in costs a key derivation of many rounds; the fuzz users' digests take one, so changes
// cost no more than reads. Unknown names still take the full count.
void cheapenPasswords(const QString& path)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK, "open the fuzz database");
    sqlite3_stmt* read = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT id, salt FROM users", -1, &read, nullptr) == SQLITE_OK,
          "read the fuzz users");
    QList<QPair<int, QByteArray>> salts;
    while (sqlite3_step(read) == SQLITE_ROW)
        salts.append({sqlite3_column_int(read, 0),
                      QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                                 sqlite3_column_bytes(read, 1))});
    sqlite3_finalize(read);
    for (const auto& user : salts) {
        const QByteArray digest =
            PasswordDigest::derive(user.first == 1 ? "pw" : "pw2", user.second, 1);
        sqlite3_stmt* write = nullptr;
        check(sqlite3_prepare_v2(db, "UPDATE users SET digest = ?, iterations = 1 WHERE id = ?", -1,
                                 &write, nullptr) == SQLITE_OK,
              "cheapen a password");
        sqlite3_bind_blob(write, 1, digest.constData(), digest.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(write, 2, user.first);
        check(sqlite3_step(write) == SQLITE_DONE, "cheapen a password");
        sqlite3_finalize(write);
    }
    sqlite3_close(db);
}

// One patch (id 1) and one block (id 1) of user 1 with a comment each.
void addEntries(RepositoryStore& store)
{
    RepositoryStore::Patch p;
    p.uid = 1;
    p.name = QStringLiteral("Bells");
    p.filename = QStringLiteral("Bells.ktl");
    p.description = QStringLiteral("Bells ring.");
    p.data = "bells-bytes";
    int id = 0;
    check(store.addPatch(p, &id) == RepositoryStore::Outcome::Done && id == 1, "add the patch");
    RepositoryStore::Block b;
    b.uid = 1;
    b.name = QStringLiteral("fz.Gain");
    b.title = QStringLiteral("Gain");
    b.filename = QStringLiteral("gain.xml");
    b.hash = BlockManager::blockHash(blockFile);
    b.description = QStringLiteral("Gain.");
    b.category = QStringLiteral("Math");
    b.data = blockFile;
    check(store.addBlock(b, &id) == RepositoryStore::Outcome::Done && id == 1, "add the block");
    for (const bool onBlock : {false, true}) {
        RepositoryStore::Comment c;
        c.onBlock = onBlock;
        c.target = 1;
        c.uid = 2;
        c.content = QStringLiteral("nice");
        check(store.addComment(c) == RepositoryStore::Outcome::Done, "add a comment");
    }
}

// Copies the whole database from one connection to another.
void copyDatabase(sqlite3* from, sqlite3* to)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    check(backup != nullptr, "a copy of the database");
    check(sqlite3_backup_step(backup, -1) == SQLITE_DONE, "the database copied");
    check(sqlite3_backup_finish(backup) == SQLITE_OK, "the database copied");
}

qint64 dataVersion(sqlite3* db)
{
    sqlite3_stmt* q = nullptr;
    check(sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &q, nullptr) == SQLITE_OK &&
              sqlite3_step(q) == SQLITE_ROW,
          "the data version");
    const qint64 version = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return version;
}

// Bytes a request line cannot carry, as percent escapes: the splitter still meets every escape
// the input writes itself.
QByteArray requestTarget(const QByteArray& line)
{
    QByteArray out;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out.startsWith('/') ? out : "/action.php?" + out;
}

// The length of the first whole answer in `bytes`, 0 while incomplete or without a length.
int answerLength(const QByteArray& bytes)
{
    const int headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return 0;
    const QByteArray head = bytes.left(headEnd).toLower();
    const int at = head.indexOf("\r\ncontent-length:");
    if (at < 0)
        return 0;
    const int length = head.mid(at + 17).split('\r').first().trimmed().toInt();
    return bytes.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
}

// 1 when `fd` has bytes (or their end) before `deadline` has run answerDeadlineMs, else 0.
int waitReadable(int fd, const QElapsedTimer& deadline)
{
    for (;;) {
        const qint64 left = answerDeadlineMs - deadline.elapsed();
        if (left <= 0)
            return 0;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// Sends the request on a new loopback connection and reads its answer, to its length or until
// the server closes. The client closes first where it can: its ports are the ones the loopback
// reuses at once, so thousands of requests a second never run out of them.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(s >= 0, "a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Interrupted, the connection is still made; its outcome comes when it is writable.
        check(errno == EINTR, "the server takes a connection");
        int result = -1;
        for (;;) {
            pollfd p{s, POLLOUT, 0};
            result = ::poll(&p, 1, answerDeadlineMs);
            if (result >= 0 || errno != EINTR)
                break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        check(result > 0 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                  error == 0,
              "the server takes a connection");
    }
    // The server may answer and close before it read all; what it answers is what counts.
    qint64 sent = 0;
    while (sent < request.size()) {
        const ssize_t n =
            ::send(s, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    QByteArray answer;
    char buffer[65536];
    QElapsedTimer deadline;
    deadline.start();
    while (answerLength(answer) == 0) {
        // libFuzzer's timer signal interrupts the wait; the deadline holds across it.
        const int ready = waitReadable(s, deadline);
        check(ready > 0, "an answer within the deadline");
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, int(n));
    }
    ::close(s);
    return answer;
}

// The splitter reads a query written from its own pairs as the pairs.
void checkSplit(const QByteArray& rawQuery)
{
    const QueryString::Pairs pairs = QueryString::split(rawQuery);
    check(pairs.size() <= rawQuery.count('&') + 1, "no more pairs than the query has");
    auto encoded = [](const QString& text) { return text.toUtf8().toPercentEncoding(); };
    QByteArray again;
    for (const auto& pair : pairs) {
        if (!again.isEmpty())
            again += '&';
        again += encoded(pair.first) + '=' + encoded(pair.second);
        check(QueryString::decode(encoded(pair.first)) == pair.first, "a key reads back");
        check(QueryString::decode(encoded(pair.second)) == pair.second, "a value reads back");
    }
    check(QueryString::split(again) == pairs, "the pairs read back");
}

bool wellFormed(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

extern "C" void fuzzSetUp(int*, char***)
{
    qInstallMessageHandler(quiet);
    std::signal(SIGPIPE, SIG_IGN);
    // In memory where there is a memory file system: each change is synced.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    repository = std::make_unique<Repository>(base + QStringLiteral("/kl-fuzz-requests-XXXXXX"));
    check(repository->folder.isValid(), "a temporary folder");
    const QString path = repository->folder.filePath(QStringLiteral("repository.sqlite"));
    QString error;
    {
        std::unique_ptr<RepositoryStore> made = RepositoryStore::open(path, &error);
        check(made != nullptr, "a store");
        check(made->addUser(QStringLiteral("ann"), "pw") == RepositoryStore::Outcome::Done,
              "user ann");
        check(made->addUser(QStringLiteral("bob"), "pw2") == RepositoryStore::Outcome::Done,
              "user bob");
        check(made->setVersion(1, 2, 3), "a version");
    }
    cheapenPasswords(path);
    repository->store = RepositoryStore::open(path, &error);
    check(repository->store != nullptr, "the store again");
    repository->store->setErrorSink([](const QString& message) {
        std::fprintf(stderr, "database: %s\n", qPrintable(message));
    });
    addEntries(*repository->store);
    check(sqlite3_open(path.toUtf8().constData(), &repository->live) == SQLITE_OK &&
              sqlite3_busy_timeout(repository->live, 10000) == SQLITE_OK &&
              sqlite3_open(":memory:", &repository->pristine) == SQLITE_OK,
          "the harness's connections");
    copyDatabase(repository->live, repository->pristine);
    repository->seenVersion = dataVersion(repository->live);
    repository->daemon = std::make_unique<HttpDaemon>(*repository->store);
    HttpDaemon::Options options;
    options.threads = 1;
    options.maxConnections = 16;
    check(repository->daemon->start(options, &error), "the server starts");
    repository->port = repository->daemon->port();
}

extern "C" int fuzzOne(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int lineEnd = input.indexOf('\n');
    const QByteArray line = lineEnd < 0 ? input : input.left(lineEnd);
    const bool post = lineEnd >= 0;
    const QByteArray body = post ? input.mid(lineEnd + 1) : QByteArray();

    const QByteArray target = requestTarget(line);
    checkSplit(QueryString::queryOf(target));

    QByteArray request = (post ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (post)
        request += "Content-Type: multipart/form-data; boundary=" + QByteArray(boundary) +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    const QByteArray answer = exchange(repository->port, request);

    check(answer.startsWith("HTTP/1.1 ") && answer.size() >= 12, "a status line");
    const int status = answer.mid(9, 3).toInt();
    check(status >= 200 && status < 600, "a status");
    check(status != 500, "no database failure");
    const int headEnd = answer.indexOf("\r\n\r\n");
    check(headEnd > 0, "a whole head");
    const QString action =
        QueryString::value(QueryString::split(QueryString::queryOf(target)), "action");
    if (status == 200 && QueryString::pathOf(target) == "/action.php" &&
        action.startsWith(QLatin1String("list_")))
        check(wellFormed(answer.mid(headEnd + 4)), "a list is well-formed XML");

    // The server's workers have committed; the next input meets the repository as it was.
    if (dataVersion(repository->live) != repository->seenVersion)
        copyDatabase(repository->pristine, repository->live);
    return 0;
}
