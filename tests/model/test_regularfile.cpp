// Reading a file whole only when it is a regular file within a bound, told before any byte is
// read.
#include "PipeWatchdog.h"
#include "RegularFile.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registered so that QFETCH can carry the status enum as a column type.
Q_DECLARE_METATYPE(util::FileReadStatus)

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void TestRegularFile::read_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<util::FileReadStatus>("status");
    using S = util::FileReadStatus;
    QTest::newRow("empty") << "file" << qint64(0) << S::Ok;
    QTest::newRow("at the bound") << "file" << qint64(100) << S::Ok;
    // One byte over the bound of 100 used in read() must be refused whole, not cut to 100 bytes.
    QTest::newRow("a byte past the bound") << "file" << qint64(101) << S::TooLarge;
    QTest::newRow("link to a file at the bound") << "link" << qint64(100) << S::Ok;
    // Opening a FIFO that has no writer can block, so the expected answer is NotRegular without
    // waiting, which the watchdog checks after the read.
    QTest::newRow("pipe with no writer") << "pipe" << qint64(0) << S::NotRegular;
    // /dev/zero never ends, so a link to it must be refused by kind rather than read up to the
    // bound.
    QTest::newRow("link to /dev/zero") << "zero" << qint64(0) << S::NotRegular;
    QTest::newRow("folder") << "folder" << qint64(0) << S::NotRegular;
    // Nothing is made at the path for this kind, so the read fails with an error text.
    QTest::newRow("missing") << "missing" << qint64(0) << S::Failed;
}

void TestRegularFile::read()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(util::FileReadStatus, status);
    constexpr qint64 bound = 100;

    QTemporaryDir dir;
    const QString path = dir.filePath("file");
    std::unique_ptr<PipeWatchdog> pipe;
    const QByteArray content(int(size), 'k');
    if (kind == "file" || kind == "link") {
        // For a link the bytes go to "target" and the path becomes a link to it, so the read has
        // to follow the link.
        const QString target = kind == "link" ? dir.filePath("target") : path;
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), size);
        file.close();
        if (kind == "link")
            QVERIFY(QFile::link(target, path));
    } else if (kind == "pipe") {
        pipe = std::make_unique<PipeWatchdog>(path);
        QVERIFY(pipe->made());
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    }

    const util::FileRead read = util::readRegularFile(path, bound);
    if (pipe)
        QVERIFY2(!pipe->fired(), "the read waited for a writer of the pipe");
    QCOMPARE(read.status, status);
    // Data comes back only with Ok; every other status leaves it empty.
    QCOMPARE(read.data, status == util::FileReadStatus::Ok ? content : QByteArray());
    // The error text is set exactly when the status is Failed.
    QCOMPARE(read.error.isEmpty(), status != util::FileReadStatus::Failed);
}

KL_TEST_MAIN(TestRegularFile)

#include "test_regularfile.moc"
