#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

struct sqlite3;
struct sqlite3_stmt;

// Every statement the store runs; each connection prepares them all when it opens.
enum class Statement
{
    DataVersion,
    UserNamed,
    AddUser,
    LogIn,
    PasswordOf,
    Users,
    UserName,
    NextId,
    ListTotals,
    BlockNameHeld,
    PatchExists,
    BlockExists,
    AddPatch,
    AddBlock,
    AddComment,
    PatchForChange,
    BlockForChange,
    ChangePatch,
    ChangeBlock,
    ChangePatchWithFile,
    ChangeBlockWithFile,
    PatchOwner,
    BlockOwner,
    RemovePatch,
    RemoveBlock,
    RemovePatchComments,
    RemoveBlockComments,
    Patches,
    PatchesWithData,
    UserPatches,
    UserPatchesWithData,
    Blocks,
    BlocksWithData,
    UserBlocks,
    UserBlocksWithData,
    EntryComments,
    AllComments,
    PatchData,
    BlockData,
    Counts,
    Version,
    SetVersion,
    Count
};

// One thread's connection to the repository's file, with its prepared statements.
struct StoreConnection
{
    sqlite3* db = nullptr;
    std::array<sqlite3_stmt*, size_t(Statement::Count)> statements{};
    // Nesting of write transactions, and whether a part of the current one failed.
    int depth = 0;
    bool broken = false;
    // The file's data_version when this connection last looked.
    qint64 dataVersion = -1;

    StoreConnection() = default;
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Opens the file (creating it with `create`) with the store's settings; false with the
    // reason when it cannot.
    bool open(const QString& path, bool create, QString* error);
    // Prepares every statement; false with the reason when one fails.
    bool prepare(QString* error);
    sqlite3_stmt* operator[](Statement s) const { return statements[size_t(s)]; }
    QString lastError() const;

    bool execute(const char* sql) const;
    // The first column of the first row of a one-value query, or `fallback`.
    qint64 single(const char* sql, qint64 fallback, bool* ok = nullptr) const;
};
