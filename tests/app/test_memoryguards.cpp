// What opening a patch costs in memory, where that tells a sound open from a faulty one: the
// growth of the process's peak resident size while the patch opens, shows and paints. Each
// bound lies far from both: the time of it is measured in bench/open.
#include "BlockDescription.h"
#include "BlockManager.h"
#include "LongCables.h"
#include "MainWindow.h"
#include "PatchDocument.h"
#include "Preferences.h"
#include "ProcessMemory.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using processmemory::resetPeak;
using processmemory::statusKb;

// Notes a paint of one widget: the canvas shown.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* viewport) : viewport(viewport) {}
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == viewport && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget* viewport;
};

} // namespace

class TestMemoryGuards : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openingStaysWithinMemory_data();
    void openingStaysWithinMemory();

private:
    std::unique_ptr<TempProgramDir> program;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<MainWindow> window;
};

void TestMemoryGuards::init()
{
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    QVERIFY(program->copyIn(testsupport::sourcePath("runtime/blocks/i2o1_add.xml"),
                            "blocks/i2o1_add.xml"));
    files = std::make_unique<QTemporaryDir>();
    QSettings().setValue(Preferences::DefaultPatchPath, files->path());
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMemoryGuards::cleanup()
{
    window.reset();
    files.reset();
    program.reset();
}

void TestMemoryGuards::openingStaysWithinMemory_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("boundMb");
    // Left to itself, the scene's item index listed each long cable in thousands of areas:
    // +2.1 GB at the first paint, against about +110 MB with its depth held.
    QTest::newRow("20,000 blocks, long random cables") << 20000 << 600;
}

void TestMemoryGuards::openingStaysWithinMemory()
{
    QFETCH(int, blocks);
    QFETCH(int, boundMb);
    const BlockDescription* add = window->blockManager()->blockDescription(QStringLiteral("Add"));
    QVERIFY(add);
    const QByteArray bytes = longRandomCables("Add", add->hash.toLatin1(), "0;0;0", blocks);
    const QString path = QDir(files->path()).filePath(QStringLiteral("cables.ktl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    const long before = statusKb("VmRSS:");
    QVERIFY(before > 0);
    QVERIFY(resetPeak());
    window->openFromPath(path);
    PatchDocument* doc = window->currentDocument();
    QCOMPARE(doc->blockInstances().size(), blocks);
    PaintWatch watch(doc->viewport());
    doc->viewport()->installEventFilter(&watch);
    doc->viewport()->update();
    QTRY_VERIFY_WITH_TIMEOUT(watch.painted, 120000);
    doc->viewport()->removeEventFilter(&watch);

    const long grownMb = (statusKb("VmHWM:") - before) / 1024;
    QVERIFY2(
        grownMb < boundMb,
        qPrintable(
            QStringLiteral("the open took +%1 MB, more than %2 MB").arg(grownMb).arg(boundMb)));
}

KL_TEST_MAIN(TestMemoryGuards)

#include "test_memoryguards.moc"
