#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

struct sqlite3_stmt;

// A prepared statement in use: bindings and reading, reset when it goes. A binding that fails
// makes the step fail with its code, so no statement runs with a value missing.
class StoreQuery
{
public:
    explicit StoreQuery(sqlite3_stmt* statement) : s(statement) {}
    ~StoreQuery();
    StoreQuery(const StoreQuery&) = delete;
    StoreQuery& operator=(const StoreQuery&) = delete;

    bool valid() const { return s != nullptr; }
    StoreQuery& integer(int at, qint64 value);
    StoreQuery& text(int at, const QString& value);
    StoreQuery& blob(int at, const QByteArray& value);
    // SQLITE_ROW, SQLITE_DONE, or the code of the failure (a binding's first).
    int step();

    qint64 int64(int column) const;
    QString string(int column) const;
    QByteArray bytes(int column) const;

private:
    StoreQuery& bound(int rc);

    sqlite3_stmt* s;
    std::vector<QByteArray> kept;
    int bindError = 0;
};
