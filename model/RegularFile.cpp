/*
 * Reads a file through one descriptor, so the type check, the size check and the read all apply to
 * the same opened file rather than to the path looked up again.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

FileRead readRegularFile(const QString& path, qint64 maxSize)
{
    FileRead result;
    // Without O_NONBLOCK, opening a pipe with no writer waits for one for good.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Before QFile takes over, failures report errno's text and keep the default Failed status.
    if (fd < 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = FileReadStatus::NotRegular;
        ::close(fd);
        return result;
    }
    if (qint64(info.st_size) > maxSize) {
        result.status = FileReadStatus::TooLarge;
        ::close(fd);
        return result;
    }

    QFile file;
    // Once open succeeds, QFile owns the descriptor, so the later returns do not close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        result.error = file.errorString();
        ::close(fd);
        return result;
    }
    // Reading one byte past the bound reveals growth. With maxSize 100 and a file grown to 150,
    // 101 bytes come back and the file is refused.
    result.data = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        // A failed read never returns partial bytes.
        result.data.clear();
        return result;
    }
    if (result.data.size() > maxSize) {
        result.status = FileReadStatus::TooLarge;
        result.data.clear();
        return result;
    }
    result.status = FileReadStatus::Ok;
    return result;
}

} // namespace util
