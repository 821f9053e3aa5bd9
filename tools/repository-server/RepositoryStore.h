#pragma once

#include "StoreConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class StoreQuery;

// The repository's users, patches, blocks, comments and version text in one SQLite file.
//
// Safe to use from any number of threads: each thread gets a connection of its own (the web
// server's workers give no hook when they end, so the store owns every connection and closes
// them when it goes). The file is in WAL mode with full syncing, and every change is one
// BEGIN IMMEDIATE transaction, so a change that was answered survives a kill of the process.
// Ids come from AUTOINCREMENT and are never handed out twice.
class RepositoryStore
{
public:
    enum class Outcome
    {
        Done,
        Refused, // no such entry, another user's entry, a name taken
        Failed   // the database failed; reported through the error sink
    };

    struct User
    {
        int uid = 0;
        QString name;
    };
    struct Patch
    {
        int id = 0;
        int uid = 0;
        QString name;
        QString user; // the uploader's name, filled by reads
        QString filename;
        QString description;
        QByteArray data;
        qint64 date = 0;
    };
    struct Block
    {
        int id = 0;
        int uid = 0;
        QString name;
        QString title;
        QString user;
        QString filename;
        QString hash;
        QString description;
        QString category;
        QByteArray data;
        qint64 date = 0;
    };
    struct Comment
    {
        int id = 0;
        bool onBlock = false;
        int target = 0;
        int uid = 0;
        QString user;
        QString content;
        qint64 date = 0;
    };
    // A patch or block edit; the file fields change only with `withFile`.
    struct PatchEdit
    {
        QString name;
        QString description;
        bool withFile = false;
        QString filename;
        QByteArray data;
    };
    struct BlockEdit
    {
        QString title;
        QString description;
        bool withFile = false;
        QString name;
        QString hash;
        QString filename;
        QString category;
        QByteArray data;
    };
    struct Counts
    {
        int users = 0;
        int patches = 0;
        int blocks = 0;
        int comments = 0;
    };

    // Opens or creates the file; null with a message when it cannot, or when the file is some
    // other database.
    static std::unique_ptr<RepositoryStore> open(const QString& path, QString* error);
    ~RepositoryStore();
    RepositoryStore(const RepositoryStore&) = delete;
    RepositoryStore& operator=(const RepositoryStore&) = delete;

    // What every change is checked against, whoever makes it (the protocol, a seed, the
    // command line): a user name without control characters or blanks around it, at most 100
    // characters; a file the editor can download again.
    static bool acceptableUserName(const QString& name);
    static bool acceptableFile(const QByteArray& data);

    QString path() const { return filePath; }
    // Off, changes are not held to the list bounds nor to one entry per block name: only for
    // fixtures that must hold what some other repository may hold. On unless turned off.
    void setBounded(bool on) { bounded.store(on); }
    // Where database failures are reported (standard error unless set).
    void setErrorSink(std::function<void(const QString&)> sink);

    // Runs `body` in one write transaction on this thread's connection; the changes it makes
    // join it. Committed when `body` and every change in it succeeded, else rolled back.
    bool transaction(const std::function<bool()>& body);

    // Users. `password` is the UTF-8 text the user types. Refused for a name taken or not
    // acceptable.
    Outcome addUser(const QString& name, const QByteArray& password, int* uid = nullptr);
    // The uid whose name and password match, 0 when none does, -1 when the database failed.
    int logIn(const QString& name, const QByteArray& password);
    // Whether `uid` names a user whose password this is.
    bool checkPassword(int uid, const QByteArray& password, bool* failed = nullptr);
    bool users(QList<User>& out);

    // Every addition and change below is refused when it would push a list reply past what
    // the editor reads, or past its user's share of that list (ServerLimits.h); one that
    // makes an entry smaller is never refused for that, so nothing stored turns unreadable.
    // A block name belongs to the first entry that holds it: another entry of that name is
    // refused.
    //
    // Entries; uids given are kept, ids are ignored and returned; a date of 0 is now.
    // Refused too for a file that is not acceptable.
    Outcome addPatch(const Patch& patch, int* id = nullptr);
    Outcome addBlock(const Block& block, int* id = nullptr);
    // Refused when the entry commented on does not exist.
    Outcome addComment(const Comment& comment, int* id = nullptr);
    // Refused too for a file that is not acceptable.
    Outcome updatePatch(int id, int uid, const PatchEdit& edit);
    Outcome updateBlock(int id, int uid, const BlockEdit& edit);
    // Removes the entry and its comments.
    Outcome deletePatch(int id, int uid);
    Outcome deleteBlock(int id, int uid);

    // Reads; `uid` < 0 lists everyone's. Data bytes only with `withData`.
    bool patches(QList<Patch>& out, int uid = -1, bool withData = false);
    bool blocks(QList<Block>& out, int uid = -1, bool withData = false);
    bool comments(QList<Comment>& out, bool onBlock, int target);
    // All comments, in id order.
    bool comments(QList<Comment>& out);
    Outcome patchData(int id, QByteArray& out);
    Outcome blockData(const QString& name, const QString& hash, QByteArray& out);
    bool counts(Counts& out);

    // The newest editor version, "major.sub.build".
    bool version(int out[3]);
    bool setVersion(int major, int sub, int build);

    // A number that changes whenever a change was committed to the file, by this process or
    // another, since this thread last asked.
    quint64 generation();

    // Dates of new entries: these Unix seconds, or the clock while 0.
    void setFixedTime(qint64 seconds) { fixedTime.store(seconds); }
    qint64 now() const;

private:
    // What the patch and block twins, and comments, differ in.
    struct Shape;
    // Reads the columns of a row that a change needs; answers the entry's new reply bytes.
    using Measure = std::function<qint64(StoreQuery& row)>;
    // Binds the columns after the id, the user and the reply bytes.
    using Bind = std::function<void(StoreQuery& q)>;
    // Refused for a change that breaks a rule of its own (a block name held by another).
    using Vet = std::function<Outcome(StoreConnection& c)>;

    explicit RepositoryStore(const QString& path);
    StoreConnection* connection();
    bool write(StoreConnection& c, const std::function<bool()>& body);
    bool fail(StoreConnection& c, const char* what);
    void report(const QString& message);
    // Inside a change: keeps `o` as its outcome and answers whether the change goes on.
    bool settle(StoreConnection& c, Outcome& outcome, Outcome o, const char* what);

    // The id the next entry of `table` gets, 0 when the database failed.
    int nextId(StoreConnection& c, const char* table);
    // The user's name as lists show it; false when the database failed.
    bool userName(StoreConnection& c, int uid, QString& out);
    // Done when list `list` of `owner` can take `entries` more entries and `bytes` more reply
    // bytes, of which `uid` holds its share; Refused when it cannot.
    Outcome fits(StoreConnection& c, int list, qint64 owner, int uid, int entries, qint64 bytes);
    Outcome blockNameFree(StoreConnection& c, const QString& name, int id);

    // One new entry: its id and user name are filled before `measure(id, user)`.
    Outcome addEntry(const Shape& shape, int list, qint64 owner, int uid,
                     const std::function<qint64(int id, const QString& user)>& measure,
                     const Vet& vet, const Bind& bind, int* id);
    // A change of `uid`'s entry `id` through `change` (its first binding the reply bytes).
    Outcome changeEntry(const Shape& shape, int id, int uid, Statement change,
                        const Measure& measure, const Vet& vet, const Bind& bind);
    Outcome removeEntry(const Shape& shape, int id, int uid);
    bool readRows(Statement s, const std::function<void(StoreQuery&)>& bind,
                  const std::function<void(StoreQuery&)>& row, const char* what);
    Outcome readData(Statement s, const std::function<void(StoreQuery&)>& bind, QByteArray& out,
                     const char* what);

    const QString filePath;
    const quint64 serial;
    std::atomic<qint64> fixedTime{0};
    std::atomic<bool> bounded{true};
    std::atomic<quint64> changes{1};
    std::mutex mutex;
    std::vector<std::unique_ptr<StoreConnection>> connections;
    std::function<void(const QString&)> errorSink;
};
