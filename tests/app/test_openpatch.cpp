// Opening a patch file into a new tab: which descriptions the blocks get, which warnings the
// user sees, how cables, the view and the recent files come out, and what happens to blocks
// whose descriptions never arrive.
#include "BinaryUtil.h"
#include "BlockConnection.h"
#include "BlockDescription.h"
#include "BlockInstance.h"
#include "BlockManager.h"
#include "MainWindow.h"
#include "MessageCapture.h"
#include "ModalDriver.h"
#include "PatchDocument.h"
#include "PatchFile.h"
#include "PatchInfo.h"
#include "PatchRecord.h"
#include "Preferences.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

// Reads a whole file. A path that cannot be opened yields an empty array, which callers test for,
// as carriedBlocks does before building on the fixture.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened for writing and the write took every byte. A short write therefore
// makes open() return null, and the caller's QVERIFY fails instead of opening a partial file.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Blocks placed by name, with the hash each was saved with, and cables between them.
struct Saved
{
    // One description per instance, at the same index: record() points instances[k] at
    // descriptions[k], so add() is what grows the two together.
    std::vector<BlockDescription> descriptions;
    // Instances and cables hold raw pointers into these vectors. record() sets every one of them
    // afresh on each call, so growth of the vectors before it leaves nothing stale at recording
    // time.
    std::vector<BlockInstance> instances;
    std::vector<BlockConnection> cables;

    // Stands for a description of that name whose file had `hash`.
    void add(const QString& name, const QString& hash, int id)
    {
        // The description carries only a name and a hash, which is what the opener matches against
        // its library. The placement follows the id: id 4 lands at (400, 200) and id 9 at (900,
        // 200).
        BlockDescription d;
        d.name = name;
        d.hash = hash;
        descriptions.push_back(d);
        BlockInstance i;
        i.id = id;
        i.x = 100 * id;
        i.y = 200;
        instances.push_back(i);
    }
    // Both arguments are positions in the order of add(), not block ids; in
    // cablesAreNumberedFromZero, connect(0, 1) joins the blocks with ids 4 and 7.
    void connect(int fromIndex, int toIndex)
    {
        BlockConnection c;
        // Saved ids count up from 50, so two cables are 50 and 51; the opened document is expected
        // to number them 0 and 1.
        c.id = 50 + int(cables.size());
        // Every cable runs from output socket 0 to input socket 0.
        c.outBlockSocketId = 0;
        c.inBlockSocketId = 0;
        cables.push_back(c);
        // The ends stay as indices, parallel to cables, and become pointers only in record(), once
        // no more blocks are added.
        from.push_back(fromIndex);
        to.push_back(toIndex);
    }
    QByteArray record(const PatchInfo& info, int centreX = 2000, int centreY = 2000)
    {
        QList<const BlockInstance*> list;
        for (size_t k = 0; k < instances.size(); ++k) {
            instances[k].description = &descriptions[k];
            // Emptied first so that a second record() does not list each cable twice on its
            // blocks.
            instances[k].outputs.clear();
            instances[k].inputs.clear();
        }
        for (size_t k = 0; k < cables.size(); ++k) {
            // Each cable is linked both ways: it names its two blocks, and each block lists it
            // among its outputs or inputs.
            cables[k].outBlock = &instances[size_t(from[k])];
            cables[k].inBlock = &instances[size_t(to[k])];
            instances[size_t(from[k])].outputs.insert(0, &cables[k]);
            instances[size_t(to[k])].inputs.insert(0, &cables[k]);
        }
        for (BlockInstance& i : instances)
            list << &i;
        // An empty list goes as the second argument. The centre defaults to (2000, 2000), which
        // viewComesBackAtItsCentreAndZoom overrides to check where the view opens.
        return util::makePatchRecord(list, {}, info, centreX, centreY);
    }

    std::vector<int> from;
    std::vector<int> to;
};

// With includeBlocks false, the record is written without carried block files; carriedBlocks sets
// it back to true for its own patch.
PatchInfo namedInfo(const QString& name)
{
    PatchInfo info;
    info.name = name;
    info.includeBlocks = false;
    return info;
}

// A record of the first release: block records without hashes and no header.
QByteArray version0Record(const QByteArray& name)
{
    // The record is laid out as follows: a 32-bit big-endian length that counts the trailing zero,
    // the zero-terminated name, a one-byte id, two 16-bit coordinates, a length-prefixed
    // zero-terminated value string, and a one-byte cable count. For "Gain" the first length is 5.
    QByteArray r;
    util::bin::appendBE32(r, quint32(name.size() + 1));
    r += name + '\0';
    r += char(1);                          // id
    r += QByteArray::fromHex("0064 00c8"); // x 100, y 200
    const QByteArray values = "0;0;0";
    // "0;0;0" plus its zero makes this length 6.
    util::bin::appendBE32(r, quint32(values.size() + 1));
    r += values + '\0';
    r += char(0); // no cables
    return r;
}

} // namespace

// Every test starts from cleared settings, a temporary program folder holding the fixture blocks,
// and a temporary folder that is also the default patch path. It also gets a new main window with
// a single tab.
class TestOpenPatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recentFilesAfterOpen_data();
    void recentFilesAfterOpen();
    void repairedFileReplacesLeftoverTab_data();
    void repairedFileReplacesLeftoverTab();
    void carriedBlocks_data();
    void carriedBlocks();
    void damagedCarriedBlockIsReported();
    void version0NeverWarnsOfDifferentBlocks();
    void cablesAreNumberedFromZero();
    void viewComesBackAtItsCentreAndZoom();
    void firmwareAlwaysOpensANewTab();
    void blockWithoutDescriptionIsLeftOut();
    void noRepositoryConnectionOpensTheRest();

private:
    // Writes the bytes to the path, opens it through the window and returns whichever document is
    // current afterwards. It returns null only when writing failed.
    PatchDocument* open(const QString& path, const QByteArray& bytes);

    std::unique_ptr<TempProgramDir> program;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<MainWindow> window;
};

void TestOpenPatch::init()
{
    // Recent files or preferences left by an earlier test would break the counts here, such as the
    // recent list holding exactly one entry.
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    // The window's library comes from this folder. The tests take the Sine and Gain hashes from
    // it, so records made with them match it.
    QVERIFY(program->copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    files = std::make_unique<QTemporaryDir>();
    QSettings().setValue(Preferences::DefaultPatchPath, files->path());
    // Made last, once the blocks and the default patch path are in place.
    window = std::make_unique<MainWindow>();
}

void TestOpenPatch::cleanup()
{
    // Released in the reverse order of init(), the window before the folders it used.
    window.reset();
    files.reset();
    program.reset();
}

PatchDocument* TestOpenPatch::open(const QString& path, const QByteArray& bytes)
{
    if (!writeAll(path, bytes))
        return nullptr;
    window->openFromPath(path);
    return window->currentDocument();
}

void TestOpenPatch::recentFilesAfterOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("recent");   // the file is at the front of the recent files
    QTest::addColumn<bool>("withPath"); // the new tab saves back to the file
    QTest::addColumn<int>("tabs");
    // Two tabs mean the file opened beside the first, untitled one; one tab means nothing new
    // opened. A cut or missing-block open still makes a tab, but without a path, so a Save cannot
    // write the partial patch over the file.
    QTest::newRow("opens completely") << "complete" << true << true << 2;
    QTest::newRow("unknown format") << "damaged" << false << false << 2;
    QTest::newRow("cut short, part of it read") << "cut" << true << false << 2;
    QTest::newRow("empty patch") << "empty" << true << true << 2;
    QTest::newRow("missing blocks, not fetched") << "missing" << true << false << 2;
    // The path is never written, so nothing opens and nothing is recorded.
    QTest::newRow("cannot be read") << "unreadable" << false << false << 1;
    // The file takes the first tab's name: no second tab is made, and the file is not added to the
    // recent files.
    QTest::newRow("its name is open already") << "open already" << false << false << 1;
}

void TestOpenPatch::recentFilesAfterOpen()
{
    QFETCH(QString, kind);
    QFETCH(bool, recent);
    QFETCH(bool, withPath);
    QFETCH(int, tabs);

    // Taken from the window's library, so the saved blocks match it and no warning of different
    // blocks comes.
    const QString sineHash = window->blockManager()->blockDescription("Sine")->hash;
    QString path = files->path() + "/drum.ktl";
    QByteArray bytes;
    Saved saved;
    ModalDriver driver;
    if (kind == "complete") {
        saved.add("Sine", sineHash, 1);
        bytes = saved.record(namedInfo("drum"));
    } else if (kind == "damaged") {
        // The length is given explicitly because the bytes hold a zero, and construction from a
        // plain C string would stop there.
        bytes = QByteArray("\x00\x07 not a patch", 14);
    } else if (kind == "cut") {
        // Forty Sine blocks make up the record, which is kept whole ahead of the separator.
        for (int id = 1; id <= 40; ++id)
            saved.add("Sine", sineHash, id);
        // The record whole, the block file it carries cut.
        const QByteArray carried =
            qCompress(readAll(testsupport::sourcePath("tests/app/fixtures/blocks/sine.xml")));
        // The separator is followed by half of a compressed block file, so the patch part reads
        // completely while the carried file is cut.
        bytes = saved.record(namedInfo("drum")) + util::bin::createSeparator() +
                carried.left(carried.size() / 2);
    } else if (kind == "empty") {
        bytes = saved.record(namedInfo("drum"));
    } else if (kind == "missing") {
        // A name the library lacks, so the window asks about fetching it; the driver answers
        // Cancel, and nothing is fetched.
        saved.add("Nowhere", "1234", 1);
        bytes = saved.record(namedInfo("drum"));
        driver.answerBox(QMessageBox::Cancel);
    } else if (kind == "open already") {
        // The first tab's name.
        path = files->path() + "/new patch.ktl";
        saved.add("Sine", sineHash, 1);
        bytes = saved.record(namedInfo("x"));
    }
    MessageCapture messages;
    // The unreadable case never writes the file and opens the path directly, because open() would
    // write it first.
    if (kind == "unreadable")
        window->openFromPath(path);
    else
        QVERIFY(open(path, bytes));

    QCOMPARE(window->tabWidget()->count(), tabs);
    // Settings are cleared in init(), so when the file counts as recent it is the only entry, and
    // a menu action exists for its path.
    QCOMPARE(window->recentFileList().value(0) == path, recent);
    QCOMPARE(window->recentFileList().size(), recent ? 1 : 0);
    QCOMPARE(window->getAction(path) != nullptr, recent);
    // The path is checked only when a tab was added for the file.
    if (tabs == 2)
        QCOMPARE(window->currentDocument()->patchInfo()->path, withPath ? path : QString());
}

void TestOpenPatch::repairedFileReplacesLeftoverTab_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced"); // the repaired file opens in place of the first tab
    QTest::newRow("unknown format") << "damaged" << true;
    QTest::newRow("carried block cut short") << "cut" << true;
    QTest::newRow("missing blocks, not fetched") << "missing" << true;
    // What the user changed is a patch of its own, named after the file.
    QTest::newRow("a leftover that was edited") << "edited" << false;
}

void TestOpenPatch::repairedFileReplacesLeftoverTab()
{
    QFETCH(QString, kind);
    QFETCH(bool, replaced);

    // Two Sine blocks that match the library: the file as it is once repaired.
    const QString sineHash = window->blockManager()->blockDescription("Sine")->hash;
    const QString path = files->path() + "/drum.ktl";
    Saved good;
    good.add("Sine", sineHash, 1);
    good.add("Sine", sineHash, 2);
    const QByteArray repaired = good.record(namedInfo("drum"));
    QByteArray broken;
    ModalDriver driver;
    // The edited case starts from the same unreadable bytes as the damaged one.
    if (kind == "damaged" || kind == "edited") {
        broken = QByteArray("\x00\x07 not a patch", 14);
    } else if (kind == "cut") {
        const QByteArray carried =
            qCompress(readAll(testsupport::sourcePath("tests/app/fixtures/blocks/sine.xml")));
        broken = repaired + util::bin::createSeparator() + carried.left(carried.size() / 2);
    } else {
        Saved missing;
        missing.add("Nowhere", "1234", 1);
        broken = missing.record(namedInfo("drum"));
        driver.answerBox(QMessageBox::Cancel);
    }
    {
        MessageCapture messages;
        QVERIFY(open(path, broken));
    }
    // A second tab, so that the place of the first shows.
    window->newDocument();
    QCOMPARE(window->tabWidget()->count(), 3);
    // A QPointer goes null when the leftover tab is deleted, which is how its replacement shows.
    QPointer<PatchDocument> leftover = window->documentAt(1);
    QCOMPARE(leftover->patchInfo()->name, QStringLiteral("drum"));
    QVERIFY(leftover->patchInfo()->path.isEmpty());
    // A comment makes the leftover a changed patch. Reopening the file then makes that tab current
    // instead of replacing it, and three tabs remain.
    if (kind == "edited")
        leftover->addComment(1, 10, 10, QStringLiteral("mine"));

    MessageCapture messages;
    PatchDocument* doc = open(path, repaired);
    QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
    if (!replaced) {
        QCOMPARE(doc, leftover.data());
        QCOMPARE(window->tabWidget()->count(), 3);
        return;
    }
    // Replacing keeps three tabs: the repaired file sits at index 1, where the leftover was, and
    // the leftover object is gone.
    QCOMPARE(window->tabWidget()->count(), 3);
    QCOMPARE(window->tabWidget()->currentIndex(), 1);
    QVERIFY(leftover.isNull());
    QCOMPARE(doc->patchInfo()->path, path);
    QCOMPARE(doc->blockInstances().size(), 2);
    QCOMPARE(window->recentFileList().value(0), path);
    // Now the tab stands for its file.
    QCOMPARE(open(path, repaired), doc);
    QCOMPARE(window->tabWidget()->count(), 3);
}

void TestOpenPatch::carriedBlocks_data()
{
    QTest::addColumn<bool>("sameAsLibrary");
    QTest::newRow("same name and hash as the library's") << true;
    QTest::newRow("another hash") << false;
}

void TestOpenPatch::carriedBlocks()
{
    QFETCH(bool, sameAsLibrary);
    // The library's own description; blocks bound to this pointer show that the library's code was
    // used.
    const BlockDescription* library = window->blockManager()->blockDescription("Sine");
    QByteArray file = readAll(testsupport::sourcePath("tests/app/fixtures/blocks/sine.xml"));
    QVERIFY(!file.isEmpty());
    // Changing the help text changes the file, and with it the hash, as the check below confirms.
    if (!sameAsLibrary)
        file.replace("A sine wave.", "A sine wave, carried.");
    BlockDescription carried =
        BlockManager::loadBlock(file, BlockDescription::OriginPatch, QString(), QString());
    QCOMPARE(carried.hash == library->hash, sameAsLibrary);

    // The blocks were saved with the carried file, so they name its hash.
    Saved saved;
    saved.add("Sine", carried.hash, 1);
    saved.add("Sine", carried.hash, 2);
    PatchInfo info = namedInfo("carry");
    // The record says it carries block files, and the bytes built below add the carried Sine to
    // it.
    info.includeBlocks = true;
    const QByteArray bytes =
        util::patchFileBytes(saved.record(info), {{QStringLiteral("Sine"), carried}}, true);

    MessageCapture messages;
    PatchDocument* doc = open(files->path() + "/carry.ktl", bytes);
    QVERIFY(doc);
    // Code of the patch's own that runs in place of a shipped block's is told, once.
    if (sameAsLibrary) {
        QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
    } else {
        QCOMPARE(messages.warnings(),
                 QStringList{"The patch brings its own code for blocks that the program ships: "
                             "its blocks of these names run the patch's code, not the "
                             "program's.\n\n- Sine\n"});
    }
    QCOMPARE(doc->patchInfo()->path, files->path() + "/carry.ktl");
    const BlockDescription* own = doc->getBlockDescription("Sine");
    // With the same hash, the document keeps no Sine of its own and binds to the library's. With
    // another hash, it has its own Sine, whose help says "carried".
    QCOMPARE(own == nullptr, sameAsLibrary);
    const InstanceList opened = doc->blockInstances();
    QCOMPARE(opened.size(), 2);
    for (const BlockInstance* instance : opened) {
        // Both blocks share one description: the library's when the hashes match, the document's
        // own otherwise.
        QCOMPARE(instance->description, sameAsLibrary ? library : own);
        QCOMPARE(instance->description->help.contains("carried"), !sameAsLibrary);
    }
}

void TestOpenPatch::damagedCarriedBlockIsReported()
{
    Saved saved;
    saved.add("Sine", window->blockManager()->blockDescription("Sine")->hash, 1);
    const QByteArray bytes = saved.record(namedInfo("torn")) + util::bin::createSeparator() +
                             QByteArray("\x00\x00\x00\x10junk", 8);
    MessageCapture messages;
    PatchDocument* doc = open(files->path() + "/torn.ktl", bytes);
    QVERIFY(doc);
    // There is one warning in all, and it counts the damaged carried file.
    QCOMPARE(messages.warnings().size(), 1);
    QVERIFY2(messages.warnings().first().contains("- 1 block file the patch carries is damaged"),
             qPrintable(messages.warnings().first()));
    // The Sine block still opens, bound through its library hash.
    QCOMPARE(doc->blockInstances().size(), 1);
    // The file holds more than the tab: a Save must not write the tab over it.
    QVERIFY(doc->patchInfo()->path.isEmpty());
}

void TestOpenPatch::version0NeverWarnsOfDifferentBlocks()
{
    // The first release stored no hashes; the library's Gain is taken as it is.
    MessageCapture messages;
    PatchDocument* doc = open(files->path() + "/old.ktl", version0Record("Gain"));
    QVERIFY(doc);
    // With no saved hash there is nothing for the library's Gain to differ from, so no warning
    // comes.
    QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
    QCOMPARE(doc->blockInstances().size(), 1);
    QCOMPARE(doc->blockInstances().first()->description->name, QStringLiteral("Gain"));
}

void TestOpenPatch::cablesAreNumberedFromZero()
{
    // The saved ids are 4, 7 and 9 for the blocks and 50 and 51 for the cables. They come back as
    // cables 0 and 1: cable 0 leaves block 4, cable 1 leaves block 7, and the highest cable id is
    // 1.
    const QString hash = window->blockManager()->blockDescription("Gain")->hash;
    Saved saved;
    saved.add("Gain", hash, 4);
    saved.add("Gain", hash, 7);
    saved.add("Gain", hash, 9);
    saved.connect(0, 1);
    saved.connect(1, 2);
    PatchDocument* doc = open(files->path() + "/chain.ktl", saved.record(namedInfo("chain")));
    QVERIFY(doc);
    const QList<const BlockConnection*> cables = doc->blockConnections();
    QCOMPARE(cables.size(), 2);
    QVERIFY(doc->blockConnection(0) && doc->blockConnection(1));
    QCOMPARE(doc->blockConnection(0)->outBlock->id, 4);
    QCOMPARE(doc->blockConnection(1)->outBlock->id, 7);
    QCOMPARE(doc->highestConnectionId(), 1);
}

void TestOpenPatch::viewComesBackAtItsCentreAndZoom()
{
    // Shown and exposed so that the viewport has its real size before the centre is measured from
    // it.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Saved saved;
    saved.add("Sine", window->blockManager()->blockDescription("Sine")->hash, 1);
    PatchInfo info = namedInfo("view");
    // Zoom level 3 is expected as a scale of 1.15 cubed, about 1.5209.
    info.zoomLevel = 3;
    // The centre is (2600, 1500) in place of the default (2000, 2000).
    PatchDocument* doc = open(files->path() + "/view.ktl", saved.record(info, 2600, 1500));
    QVERIFY(doc);
    QCOMPARE(doc->patchInfo()->zoomLevel, 3);
    QVERIFY(qAbs(doc->transform().m11() - 1.15 * 1.15 * 1.15) < 1e-9);
    // The scene point under the middle of the viewport must lie within one unit of the saved
    // centre.
    const QPointF centre = doc->mapToScene(doc->viewport()->rect().center());
    QVERIFY2(qAbs(centre.x() - 2600) <= 1 && qAbs(centre.y() - 1500) <= 1,
             qPrintable(QString("centre %1, %2").arg(centre.x()).arg(centre.y())));
}

void TestOpenPatch::firmwareAlwaysOpensANewTab()
{
    Saved saved;
    saved.add("Sine", window->blockManager()->blockDescription("Sine")->hash, 1);
    // Both files hold the same bytes, so only the file names differ. Opening firmware.ktl twice
    // makes two tabs while drum.ktl twice makes one, giving the order first tab, firmware, drum,
    // firmware.
    const QByteArray bytes = saved.record(namedInfo("x"));
    QVERIFY(writeAll(files->path() + "/firmware.ktl", bytes));
    QVERIFY(writeAll(files->path() + "/drum.ktl", bytes));
    for (int i = 0; i < 2; ++i) {
        window->openFromPath(files->path() + "/firmware.ktl");
        window->openFromPath(files->path() + "/drum.ktl");
    }
    // The first tab, two of firmware and one of drum.
    QCOMPARE(window->tabWidget()->count(), 4);
    QCOMPARE(window->tabWidget()->tabText(1), QStringLiteral("firmware"));
    QCOMPARE(window->tabWidget()->tabText(3), QStringLiteral("firmware"));
}

void TestOpenPatch::blockWithoutDescriptionIsLeftOut()
{
    Saved saved;
    saved.add("Sine", window->blockManager()->blockDescription("Sine")->hash, 1);
    saved.add("Nowhere", "1234", 2);
    saved.connect(0, 1);
    QList<RepositoryBlock> asked;
    // The fetcher only records what it is asked for; the answer comes later through
    // repositoryBlockFiles().
    window->setBlockFetcher([&asked](QList<RepositoryBlock>& blocks) { asked = blocks; });
    ModalDriver driver;
    // Ok on the box asks for the missing block to be fetched.
    driver.answerBox(QMessageBox::Ok);
    PatchDocument* doc = open(files->path() + "/partial.ktl", saved.record(namedInfo("partial")));
    QVERIFY(doc);
    // Only the block the library lacks is asked for, by its saved name and hash.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().name, QStringLiteral("Nowhere"));
    QCOMPARE(asked.first().hash, QStringLiteral("1234"));
    // Until the download answers, the document holds nothing.
    QVERIFY(doc->isEmpty());

    // The download came back without it.
    MessageCapture messages;
    QList<QByteArray> none;
    // An empty answer: Nowhere never arrives.
    window->repositoryBlockFiles(none);
    // The Sine block (id 1) opens alone, and the cable to Nowhere is dropped with the missing
    // block.
    QCOMPARE(doc->blockInstances().size(), 1);
    QCOMPARE(doc->blockInstances().first()->id, 1);
    QVERIFY(doc->blockConnections().isEmpty());
    QVERIFY(messages.contains(QtDebugMsg, "1 block(s) Nowhere left out"));
}

// Without a repository connection the blocks cannot be fetched: the rest opens at once,
// not tied to its file, and the box says why.
void TestOpenPatch::noRepositoryConnectionOpensTheRest()
{
    Saved saved;
    saved.add("Sine", window->blockManager()->blockDescription("Sine")->hash, 1);
    saved.add("Nowhere", "1234", 2);
    saved.connect(0, 1);
    // The fetcher is set empty.
    window->setBlockFetcher({});
    ModalDriver driver;
    // The box about the missing block is answered Ok.
    driver.answerBox(QMessageBox::Ok);
    MessageCapture messages;
    PatchDocument* doc = open(files->path() + "/partial.ktl", saved.record(namedInfo("partial")));
    QVERIFY(doc);
    QCOMPARE(doc->blockInstances().size(), 1);
    QCOMPARE(doc->blockInstances().first()->id, 1);
    // Not tied to its file, since the patch opened only in part.
    QVERIFY(doc->patchInfo()->path.isEmpty());
    // Only the report about the part that could not be opened is checked; other warnings may come
    // too.
    const QStringList report = messages.warnings().filter("Part of the patch could not be opened");
    QCOMPARE(report.size(), 1);
    QVERIFY2(report.first().contains("- Nowhere (1 block): it could not be downloaded (there is no "
                                     "repository connection)"),
             qPrintable(report.first()));
}

KL_TEST_MAIN(TestOpenPatch)

#include "test_openpatch.moc"
