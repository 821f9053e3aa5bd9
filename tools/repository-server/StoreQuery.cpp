/*
 * Wraps one prepared statement borrowed from a StoreConnection for a single use. Bindings chain by
 * returning *this, and the first binding failure is remembered, so step returns it instead of
 * running. The destructor resets the statement and clears its bindings, readying it for the next
 * StoreQuery. The column readers hold only after step returned SQLITE_ROW.
 */
#include "StoreQuery.h"

#include <sqlite3.h>

StoreQuery::~StoreQuery()
{
    if (s) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
}

StoreQuery& StoreQuery::bound(int rc)
{
    if (rc != SQLITE_OK && bindError == SQLITE_OK)
        bindError = rc;
    return *this;
}

StoreQuery& StoreQuery::integer(int at, qint64 value)
{
    return bound(sqlite3_bind_int64(s, at, value));
}

StoreQuery& StoreQuery::text(int at, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // An empty or null QString binds "" rather than a null pointer, so the column gets empty text
    // instead of SQL NULL, which the NOT NULL columns would refuse.
    return bound(sqlite3_bind_text(s, at, utf8.isNull() ? "" : utf8.constData(), utf8.size(),
                                   SQLITE_TRANSIENT));
}

StoreQuery& StoreQuery::blob(int at, const QByteArray& value)
{
    if (value.isEmpty())
        return bound(sqlite3_bind_zeroblob(s, at, 0));
    // The bytes stay alive in `kept` until the statement is reset.
    kept.push_back(value);
    return bound(sqlite3_bind_blob64(s, at, kept.back().constData(), sqlite3_uint64(value.size()),
                                     SQLITE_STATIC));
}

int StoreQuery::step()
{
    return bindError != SQLITE_OK ? bindError : sqlite3_step(s);
}

qint64 StoreQuery::int64(int column) const
{
    return sqlite3_column_int64(s, column);
}

QString StoreQuery::string(int column) const
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                             sqlite3_column_bytes(s, column));
}

QByteArray StoreQuery::bytes(int column) const
{
    const void* data = sqlite3_column_blob(s, column);
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(s, column));
}
