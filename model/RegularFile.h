#pragma once

#include <QByteArray>
#include <QString>

namespace util {

enum class FileReadStatus
{
    Ok,
    // It could not be opened or read; the reason is in the error text.
    Failed,
    // A folder, a device, a pipe or a socket: nothing to read whole.
    NotRegular,
    // More than the caller's bound, told by its size before anything is read.
    TooLarge
};

struct FileRead
{
    QByteArray data;
    FileReadStatus status = FileReadStatus::Failed;
    QString error;
};

// Reads the regular file at `path` (a link is followed) when it holds at most `maxSize` bytes.
// Its type and size are taken from the opened file before a byte is read, and the open does
// not wait for a writer, so a pipe is refused at once. A file that grows past `maxSize` while
// it is read is refused too; at most `maxSize` + 1 bytes are read.
FileRead readRegularFile(const QString& path, qint64 maxSize);

} // namespace util
