// Copy and paste through the system clipboard, saving a carried block into the custom blocks
// folder, and reloading the block library, on a main window over a program folder of fixture
// blocks ("Sine": one input, one output; "Gain": two inputs, one output; "Audio Output").
#include "BinaryPacker.h"
#include "BlockManager.h"
#include "Browser.h"
#include "BrowserBlock.h"
#include "CanvasBlock.h"
#include "ClipboardPayload.h"
#include "MainWindow.h"
#include "MessageCapture.h"
#include "ModalDriver.h"
#include "PastePlan.h"
#include "PatchCable.h"
#include "PatchComment.h"
#include "PatchDocument.h"
#include "PatchFile.h"
#include "PatchScene.h"
#include "Preferences.h"
#include "RecordBuilder.h"
#include "SocketItem.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBox>
#include <QUndoStack>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A minimal block file with one input and one output. The name is HTML-escaped so names such as
// "a/b:c", or ones with quotes, stay inside the attribute, while info goes in as given.
QByteArray blockXml(const QString& name, const QString& info = QStringLiteral("Mine"))
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<block name=\"%1\">\n"
                          "<category>Effects</category>\n<info>%2</info>\n"
                          "<data name=\"d\">\n<var socket=\"in\" info=\"In\"/>\n"
                          "<var socket=\"out\" info=\"Out\"/>\n</data>\n"
                          "<function name=\"f\">data->out0 = data->in0[0];</function>\n"
                          "</block>\n")
        .arg(name.toHtmlEscaped(), info)
        .toUtf8();
}

// An unreadable or missing file gives an empty array, which lets tests compare "not written" with
// QByteArray().
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The mouse passing over a scene point without a button; a patch scene takes it as its last
// click position.
void hover(QGraphicsScene* scene, const QPointF& at)
{
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setScenePos(at);
    move.setButtons(Qt::NoButton);
    QApplication::sendEvent(scene, &move);
}

// Positions in the order of ids; each id must name a block in the document.
QList<QPoint> placesOf(PatchDocument* doc, const QList<int>& ids)
{
    QList<QPoint> out;
    for (const int id : ids)
        out << QPoint(doc->blockInstance(id)->x, doc->blockInstance(id)->y);
    return out;
}

// "id:out.socket>in.socket" per cable, by id.
QStringList cablesOf(PatchDocument* doc)
{
    // Entries follow the document's own cable order, for example "1:1.0>2.1" for cable 1 from
    // output 0 of block 1 into input 1 of block 2.
    QStringList out;
    for (const BlockConnection* c : doc->blockConnections())
        out << QStringLiteral("%1:%2.%3>%4.%5")
                   .arg(c->id)
                   .arg(c->outBlock->id)
                   .arg(c->outBlockSocketId)
                   .arg(c->inBlock->id)
                   .arg(c->inBlockSocketId);
    return out;
}

QList<int> idsOf(PatchDocument* doc)
{
    QList<int> out;
    for (const BlockInstance* i : doc->blockInstances())
        out << i->id;
    return out;
}

// Each comment as "id@x,y:text", for example "1@280,400:hello".
QStringList commentsOf(PatchDocument* doc)
{
    QStringList out;
    for (const Comment* c : doc->comments())
        out << QStringLiteral("%1@%2,%3:%4").arg(c->id).arg(c->x).arg(c->y).arg(c->text);
    return out;
}

// Null when the browser dock's widget is not a QToolBox.
QToolBox* palette(MainWindow* window)
{
    return qobject_cast<QToolBox*>(window->browserDock()->widget());
}

// Every block of the palette's pages.
QList<BlockBase*> paletteBlocks(MainWindow* window)
{
    // Takes every top-level item of each page's scene as a block, so the palette scenes must hold
    // nothing else at top level; each page is taken to be a QGraphicsView.
    QList<BlockBase*> out;
    QToolBox* box = palette(window);
    for (int i = 0; box && i < box->count(); ++i) {
        auto* view = qobject_cast<QGraphicsView*>(box->widget(i));
        for (QGraphicsItem* item : view->scene()->items()) {
            if (!item->parentItem())
                out << static_cast<BlockBase*>(item);
        }
    }
    return out;
}

// Whether every socket of the block is drawn from its description's own variables.
bool socketsPointIntoDescription(const BlockBase* block)
{
    const BlockDescription* d = block->description();
    if (!d || d->variables.empty())
        return false;
    // A socket's variable pointer must fall between the addresses of the description's first and
    // last variables. A socket still pointing at a description that a reload replaced fails the
    // check.
    const Variable* first = &d->variables.front();
    const Variable* last = &d->variables.back();
    const QList<SocketItem*> sockets = block->inSockets() + block->outSockets();
    for (const SocketItem* s : sockets) {
        if (s->variable() < first || s->variable() > last)
            return false;
    }
    // The count is checked too: a block drawn from an older description with fewer outputs gives
    // the wrong number of sockets.
    return sockets.size() == d->inputs.size() + d->outputs.size();
}

// A block file of `inputs` inputs and one output under that name.
QByteArray socketsBlock(const QString& name, int inputs)
{
    // With inputs 4 the file holds four input variables before the output; with 0 it has only the
    // output. The name is not escaped.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<block name=\"%1\">\n"
                          "<category>Effects</category>\n<data name=\"d\">\n%2"
                          "<var socket=\"out\" info=\"Out\"/>\n</data>\n"
                          "<function name=\"f\">data->out0 = 0;</function>\n</block>\n")
        .arg(name, QStringLiteral("<var socket=\"in\" info=\"In\"/>\n").repeated(inputs))
        .toUtf8();
}

// The patch item by item as the editor holds it: each block with the description it uses
// (its inputs counted), each cable by its ends, each comment.
QStringList patchItems(PatchDocument* doc)
{
    // A pasted Sine, for example, reads "block 3 Sine at 600,200 [440;0] of 1 inputs": the values
    // are joined by semicolons, and the input count comes from the description the instance
    // actually uses.
    QStringList out;
    for (const BlockInstance* b : doc->blockInstances()) {
        out << QStringLiteral("block %1 %2 at %3,%4 [%5] of %6 inputs")
                   .arg(b->id)
                   .arg(b->description->name)
                   .arg(b->x)
                   .arg(b->y)
                   .arg(b->values.join(';'))
                   .arg(b->description->inputs.size());
    }
    for (const BlockConnection* c : doc->blockConnections())
        out << QStringLiteral("cable %1.%2>%3.%4")
                   .arg(c->outBlock->id)
                   .arg(c->outBlockSocketId)
                   .arg(c->inBlock->id)
                   .arg(c->inBlockSocketId);
    for (const Comment* c : doc->comments())
        out << QStringLiteral("comment %1 at %2,%3: %4")
                   .arg(c->id)
                   .arg(c->x)
                   .arg(c->y)
                   .arg(c->text);
    return out;
}

} // namespace

// Each test gets a fresh program folder, custom folder and main window from init, torn down in
// cleanup; settings and the clipboard are cleared in init too.
class TestClipboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyPasteIsOneUndoStep();
    void copyTakesOnlyTheSelection_data();
    void copyTakesOnlyTheSelection();
    void copyRefusesWhatPasteRefuses_data();
    void copyRefusesWhatPasteRefuses();
    void pastingTwiceGivesNewIds();
    void storedIdZeroReplacesNothing();
    void customBlockBetweenDocumentsAndEditors();
    void libraryBlockMissingElsewhere();
    void textThatIsNoPayload();
    void nothingWithoutDocument();
    void pastesKeepThePatchAsItIs_data();
    void pastesKeepThePatchAsItIs();

    void saveBlockIntoCustomFolder();
    void saveBlockUnderLongNames_data();
    void saveBlockUnderLongNames();
    void saveBlockAsksThroughDialog_data();
    void saveBlockAsksThroughDialog();
    void saveBlockReplacingAnswersTheQuestion();
    void failedSaveKeepsExistingFile();
    void saveBlockUnderLibraryName();
    void saveBlockNamesTheFileThatWins_data();
    void saveBlockNamesTheFileThatWins();
    void libraryBlockIsNotSaved();

    void reloadRebuildsPaletteAndEveryCanvas();

private:
    PatchDocument* sourceDocument();
    // A document holding a carried block of that name, origin OriginPatch.
    const BlockInstance* carriedBlock(PatchDocument* doc, const QString& name,
                                      const QByteArray& xml);
    // Builds a MainWindow with the custom folder setting absent, then restores the setting for the
    // rest of the test.
    std::unique_ptr<MainWindow> otherEditor(TempProgramDir& program);

    // The temporary program folder holding the fixture blocks that the window's library is read
    // from.
    std::unique_ptr<TempProgramDir> program;
    // The custom blocks folder named in the settings. It starts with echo.xml only, which several
    // tests check by listing it.
    std::unique_ptr<QTemporaryDir> custom;
    // Built last, after the folders and the setting exist, since the library it loads includes the
    // custom folder's Echo.
    std::unique_ptr<MainWindow> window;
};

void TestClipboard::initTestCase()
{
    // Set in the environment once, before any window exists, so every MainWindow here starts with
    // the same audio choice.
    qputenv("KNOTLATTICE_AUDIO", "null");
}

void TestClipboard::init()
{
    // Clearing the settings first keeps a preference left by another test or run from changing
    // what the window reads.
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    QVERIFY(program->copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    custom = std::make_unique<QTemporaryDir>();
    QVERIFY(writeAll(custom->filePath("echo.xml"), blockXml("Echo")));
    // The setting must be written before the MainWindow is built; the window's library then holds
    // Echo as a user block.
    QSettings().setValue(Preferences::CustomBlocksPath, custom->path());
    window = std::make_unique<MainWindow>();
    // An empty clipboard at the start, so no earlier copy can be pasted by accident.
    QGuiApplication::clipboard()->clear();
}

void TestClipboard::cleanup()
{
    // The window goes first, while the folders it read from still exist.
    window.reset();
    custom.reset();
    program.reset();
}

// Sine at (300, 200) cabled into Gain at (500, 260), and a comment at (280, 400), all
// selected.
PatchDocument* TestClipboard::sourceDocument()
{
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 300, 200);
    doc->addBlockHandler("Gain", 500, 260);
    // Cable 1 runs from output 0 of block 1 (Sine) into input 1 of block 2 (Gain); the handlers
    // give ids in order, so the blocks are 1 and 2.
    doc->addConnectionHandler(1, 1, 0, 2, 1);
    doc->addCommentInstanceHandler(1, 280, 400, "hello");
    // endMacro follows each comment add in these tests, so no undo macro stays open before the
    // copy and the counted paste.
    doc->undoStack()->endMacro();
    doc->selectAll();
    return doc;
}

const BlockInstance* TestClipboard::carriedBlock(PatchDocument* doc, const QString& name,
                                                 const QByteArray& xml)
{
    // The description is added to the document alone, with origin OriginPatch, so the window's
    // library does not know the block unless a save puts it there.
    doc->addBlockDescription(BlockManager::loadBlock(xml, BlockDescription::OriginPatch));
    BlockInstance instance;
    // The next free id, so repeated calls in one document give 1, 2, 3 and so on.
    instance.id = doc->highestInstanceId() + 1;
    instance.description = doc->getBlockDescription(name);
    instance.values = QStringList{"0", "0", "0"};
    // Every carried block lands at 100,100 with three values.
    return doc->addBlock(name, 100, 100, &instance);
}

// Another editor, over a program folder of its own and without a custom blocks folder.
std::unique_ptr<MainWindow> TestClipboard::otherEditor(TempProgramDir& other)
{
    // The setting is read when the editor is built, so removing it just around make_unique is
    // enough to get an editor without a custom folder.
    QSettings().remove(Preferences::CustomBlocksPath);
    auto editor = std::make_unique<MainWindow>();
    QSettings().setValue(Preferences::CustomBlocksPath, custom->path());
    Q_UNUSED(other);
    return editor;
}

void TestClipboard::copyPasteIsOneUndoStep()
{
    PatchDocument* doc = sourceDocument();
    window->copy();
    QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());

    // Worked example: the copy's top-left is (280, 200), the comment's x and the Sine's y. The
    // click's fraction is dropped to (700, 600), so the Sine lands at (720, 600), the Gain at
    // 700+220, 600+60 = (920, 660), and the comment at (700, 800).
    hover(doc->patchScene(), QPointF(700.7, 600.2));
    // Read after the hover, so the paste must add exactly one step.
    const int steps = doc->undoStack()->count();
    const int selected = doc->patchScene()->selectedItems().size();
    MessageCapture messages;
    window->paste();
    QVERIFY(messages.warnings().isEmpty());

    QCOMPARE(idsOf(doc), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(placesOf(doc, {3, 4}), (QList<QPoint>{{720, 600}, {920, 660}}));
    QCOMPARE(cablesOf(doc), (QStringList{"1:1.0>2.1", "2:3.0>4.1"}));
    QCOMPARE(commentsOf(doc), (QStringList{"1@280,400:hello", "2@700,800:hello"}));
    // One step named "paste" covers the blocks, the cable and the comment together.
    QCOMPARE(doc->undoStack()->count(), steps + 1);
    QCOMPARE(doc->undoStack()->text(steps), QStringLiteral("paste"));
    QVERIFY(!doc->isMacroOpen());
    // Nothing pasted is selected, and what was selected stays so.
    QCOMPARE(doc->patchScene()->selectedItems().size(), selected);
    QVERIFY(!doc->patchScene()->blockItem(3)->isSelected());

    // One undo removes the two blocks, the cable, the comment and their scene items.
    doc->undo();
    QCOMPARE(idsOf(doc), (QList<int>{1, 2}));
    QCOMPARE(cablesOf(doc), QStringList{"1:1.0>2.1"});
    QCOMPARE(commentsOf(doc), QStringList{"1@280,400:hello"});
    QVERIFY(!doc->patchScene()->blockItem(3));
    QVERIFY(!doc->patchScene()->commentItem(2));

    // Redo brings them back under the same ids and places.
    doc->redo();
    QCOMPARE(idsOf(doc), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(placesOf(doc, {3, 4}), (QList<QPoint>{{720, 600}, {920, 660}}));
    QCOMPARE(cablesOf(doc), (QStringList{"1:1.0>2.1", "2:3.0>4.1"}));
    QCOMPARE(commentsOf(doc), (QStringList{"1@280,400:hello", "2@700,800:hello"}));
    QVERIFY(doc->patchScene()->cableItem(2));
    QVERIFY(doc->patchScene()->commentItem(2));
}

void TestClipboard::copyTakesOnlyTheSelection_data()
{
    // The blocks and comments selected; then what the clipboard holds: block ids, cables as
    // "block.output>block.input", comment ids, the header's top-left and the carried files.
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<QList<int>>("comments");
    QTest::addColumn<QList<int>>("copiedBlocks");
    QTest::addColumn<QStringList>("copiedCables");
    QTest::addColumn<QList<int>>("copiedComments");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<int>("files");

    // With a block alone, the header's top-left is that block's position.
    QTest::newRow("one block") << QList<int>{1} << QList<int>() << QList<int>{1} << QStringList()
                               << QList<int>() << QPoint(300, 200) << 0;
    // Only the cable between two selected blocks goes in; the one from Gain into the unselected
    // Echo is left out.
    QTest::newRow("two cabled blocks of three")
        << QList<int>{1, 2} << QList<int>() << QList<int>{1, 2} << QStringList{"1.0>2.1"}
        << QList<int>() << QPoint(300, 200) << 0;
    // The comment at (900, 100) gives the y and the Gain at (500, 260) the x: (500, 100).
    QTest::newRow("a block and the far comment")
        << QList<int>{2} << QList<int>{2} << QList<int>{2} << QStringList() << QList<int>{2}
        << QPoint(500, 100) << 0;
    // Echo comes from the custom folder, so its file goes with it as one extra part; library
    // blocks carry none.
    QTest::newRow("the user block carries its file")
        << QList<int>{2, 3} << QList<int>() << QList<int>{2, 3} << QStringList{"2.0>3.0"}
        << QList<int>() << QPoint(500, 260) << 1;
    QTest::newRow("a comment alone") << QList<int>() << QList<int>{1} << QList<int>()
                                     << QStringList() << QList<int>{1} << QPoint(280, 400) << 0;
}

void TestClipboard::copyTakesOnlyTheSelection()
{
    QFETCH(QList<int>, blocks);
    QFETCH(QList<int>, comments);
    QFETCH(QList<int>, copiedBlocks);
    QFETCH(QStringList, copiedCables);
    QFETCH(QList<int>, copiedComments);
    QFETCH(QPoint, topLeft);
    QFETCH(int, files);

    // Sine 1 -> Gain 2 -> the user's Echo 3, the comment 1 at (280, 400) and 2 at (900, 100).
    PatchDocument* doc = window->currentDocument();
    // Blocks 1 and 2 come from the handlers and Echo is added with id 3 explicitly; cables 1 and 2
    // then join them in a chain.
    doc->addBlockHandler("Sine", 300, 200);
    doc->addBlockHandler("Gain", 500, 260);
    BlockInstance echo;
    echo.id = 3;
    echo.description = window->blockManager()->blockDescription("Echo");
    QVERIFY(echo.description);
    echo.values = QStringList{"0", "0", "0"};
    doc->addBlock("Echo", 700, 300, &echo);
    doc->addConnectionHandler(1, 1, 0, 2, 1);
    doc->addConnectionHandler(2, 2, 0, 3, 0);
    doc->addCommentInstanceHandler(1, 280, 400, "hello");
    // Each comment's undo macro is closed before the next one is added.
    doc->undoStack()->endMacro();
    doc->addCommentInstanceHandler(2, 900, 100, "far");
    doc->undoStack()->endMacro();
    PatchScene* scene = doc->patchScene();
    // Start from nothing selected, then select exactly the row's items.
    scene->deselectAll();
    for (const int id : blocks)
        scene->blockItem(id)->setSelected(true);
    for (const int id : comments)
        scene->commentItem(id)->setSelected(true);

    window->copy();
    // The clipboard holds base64 of a payload whose first part is the packed record and whose
    // other parts are the carried block files.
    const QList<QByteArray> parts = util::unpackClipboardPayload(
        QByteArray::fromBase64(QGuiApplication::clipboard()->text().toLatin1()));
    QVERIFY(!parts.isEmpty());
    const PackedPatch copied = BinaryPacker().load(parts.first());
    QList<int> ids;
    QStringList cables;
    for (const PackedInstance& block : copied.blocks) {
        ids << block.id;
        // Each cable is stored on its source block as three numbers, read here as output socket,
        // target block and target input; value() gives 0 for a missing one.
        for (const QList<qint32>& cable : block.connections)
            cables << QStringLiteral("%1.%2>%3.%4")
                          .arg(block.id)
                          .arg(cable.value(0))
                          .arg(cable.value(1))
                          .arg(cable.value(2));
    }
    // Sorted, so only the sets of ids, cables and comments are compared, not the record's order.
    std::sort(ids.begin(), ids.end());
    cables.sort();
    QList<int> commentIds;
    for (const Comment& comment : copied.comments)
        commentIds << comment.id;
    std::sort(commentIds.begin(), commentIds.end());
    QCOMPARE(ids, copiedBlocks);
    QCOMPARE(cables, copiedCables);
    QCOMPARE(commentIds, copiedComments);
    QCOMPARE(QPoint(copied.x, copied.y), topLeft);
    // One extra part per carried file.
    QCOMPARE(parts.size() - 1, files);
}

void TestClipboard::copyRefusesWhatPasteRefuses_data()
{
    // "big N": N instances of one carried block of 738 KB, each carrying its own copy of the
    // file. "long value": a Sine whose value text is longer than a record stores. "blocks N": N
    // Sines. An empty refusal: copied, and it pastes.
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("16 instances fit") << "big 16" << QString();
    // Worked example: 18 copies of 738 KB are 13284 KB, and base64 makes that about 17.3 MB of
    // text, over the 16.0 MB limit; 16 copies come to about 15.4 MB and fit.
    QTest::newRow("18 instances would not paste")
        << "big 18"
        << "Cannot copy the selection: with the block file that each of its blocks "
           "from outside the library carries, it would take 17.3 MB on the "
           "clipboard, and a paste takes at most 16.0 MB.";
    // 70000 digits, the separator and the second value "0" make 70002 bytes of value text, above
    // the 65535 a record holds.
    QTest::newRow("a value text a record would cut")
        << "long value"
        << "Cannot copy the selection. The value text of block 1 (Sine) takes 70002 bytes; a "
           "patch holds at most 65535 bytes of one text.";
    QTest::newRow("65,536 blocks")
        << "blocks 65536"
        << "Cannot copy more than 65535 blocks or 65535 comments at once.";
}

void TestClipboard::copyRefusesWhatPasteRefuses()
{
    QFETCH(QString, selection);
    QFETCH(QString, refusal);
    // "big 18" gives the kind "big" and the count 18; for "long value" the count is 0, and it is
    // replaced by one instance below.
    const QString kind = selection.section(' ', 0, 0);
    const int count = selection.section(' ', 1).toInt();
    PatchDocument* doc = window->currentDocument();
    int instances = count;
    if (kind == "big") {
        QByteArray xml = blockXml("Big");
        // "<help>" and "</help>\n" take 14 bytes, so the padding brings the file to exactly 738 ×
        // 1024 bytes, as checked next.
        const QByteArray help =
            "<help>" + QByteArray(738 * 1024 - xml.size() - 14, 'x') + "</help>\n";
        xml.insert(xml.lastIndexOf("</block>"), help);
        QCOMPARE(xml.size(), 738 * 1024);
        // Each call adds the same description again and one more instance with the next id, so the
        // document holds count instances that each carry the file.
        for (int i = 0; i < count; ++i)
            carriedBlock(doc, "Big", xml);
    } else {
        BlockInstance sine;
        sine.description = window->blockManager()->blockDescription("Sine");
        sine.values = QStringList{"440", "0"};
        if (kind == "long") {
            // As a carried description's defaults appended to a block's stored values make it.
            sine.values[0] = QString(70000, '4');
            // One Sine whose first value is 70000 characters long.
            instances = 1;
        }
        for (int id = 1; id <= instances; ++id) {
            sine.id = id;
            // Ten pixels apart, a hundred to a row: id 150 lands at (500, 10). The return value is
            // checked, so every block must be added.
            QVERIFY(doc->addBlock("Sine", 10 * (id % 100), 10 * (id / 100), &sine));
        }
    }
    doc->selectAll();
    // A known text, so a refused copy can be seen to leave the clipboard as it was.
    QGuiApplication::clipboard()->setText("kept");

    MessageCapture messages;
    window->copy();
    const QString text = QGuiApplication::clipboard()->text();
    // A refused copy changes nothing on the clipboard and gives exactly one warning, starting with
    // the expected text.
    if (!refusal.isEmpty()) {
        QCOMPARE(text, QStringLiteral("kept"));
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY2(messages.warnings().first().startsWith(refusal),
                 qPrintable(messages.warnings().first()));
        return;
    }
    QVERIFY(messages.warnings().isEmpty());
    // Whatever copy accepts must also be within the limit that paste applies to the text.
    QVERIFY(text.size() <= PastePlan::maxTextSize);
    // Whatever copy puts on the clipboard pastes.
    window->newDocument();
    // Pasted into a new document, so every copied block must arrive.
    window->paste();
    QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('\n')));
    QCOMPARE(window->currentDocument()->blockInstances().size(), instances);
}

void TestClipboard::pastingTwiceGivesNewIds()
{
    PatchDocument* doc = sourceDocument();
    window->copy();
    // Each paste lands relative to its own click. With the top-left at (280, 200), the Sine goes
    // to (1020, 1000) and then (2020, 1500), and the comment's x to 1000 and then 2000.
    hover(doc->patchScene(), QPointF(1000, 1000));
    window->paste();
    hover(doc->patchScene(), QPointF(2000, 1500));
    window->paste();
    QCOMPARE(idsOf(doc), (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(placesOf(doc, {3, 4, 5, 6}),
             (QList<QPoint>{{1020, 1000}, {1220, 1060}, {2020, 1500}, {2220, 1560}}));
    QCOMPARE(cablesOf(doc), (QStringList{"1:1.0>2.1", "2:3.0>4.1", "3:5.0>6.1"}));
    QCOMPARE(doc->comments().size(), 3);
    // Comment 3, the second pasted one, sits at the second click's x.
    QCOMPARE(doc->comment(3)->x, 2000);
}

void TestClipboard::storedIdZeroReplacesNothing()
{
    // A record from elsewhere whose block and comment carry id 0.
    PatchDocument* doc = window->currentDocument();
    // Block 1 and comment 1 "kept" exist already and must survive the paste untouched.
    doc->addBlockHandler("Sine", 10, 10);
    doc->addCommentInstanceHandler(1, 20, 20, "kept");
    doc->undoStack()->endMacro();
    BlockInstance zero = *doc->blockInstance(1);
    // Id 0 must not be taken as a reference to an existing block; the pasted copy gets the next
    // free id, 2.
    zero.id = 0;
    // Without outputs, no cable goes into the record.
    zero.outputs.clear();
    Comment note{0, 50, 50, "zero"};
    const QByteArray record = BinaryPacker().pack({&zero}, {&note});
    // The bare record, without a carried-file wrapper, is put on the clipboard as base64 text.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(record.toBase64()));

    MessageCapture messages;
    window->paste();
    QVERIFY(messages.warnings().isEmpty());
    // Ids 1 and 2, and comment 2 holds "zero", so nothing already in the patch was replaced.
    QCOMPARE(idsOf(doc), (QList<int>{1, 2}));
    QCOMPARE(doc->comments().size(), 2);
    QCOMPARE(doc->comment(1)->text, QStringLiteral("kept"));
    QCOMPARE(doc->comment(2)->text, QStringLiteral("zero"));
    QVERIFY(doc->patchScene()->blockItem(1));
}

void TestClipboard::customBlockBetweenDocumentsAndEditors()
{
    PatchDocument* source = window->currentDocument();
    BlockInstance echo;
    echo.id = 1;
    echo.description = window->blockManager()->blockDescription("Echo");
    QVERIFY(echo.description);
    // Echo comes from the custom folder, which is why it is a user block and the copy carries its
    // file.
    QCOMPARE(echo.description->origin, BlockDescription::OriginUser);
    echo.values = QStringList{"0", "0", "0"};
    source->addBlock("Echo", 40, 40, &echo);
    source->addBlockHandler("Sine", 200, 40);
    source->addConnectionHandler(1, 1, 0, 2, 0);
    source->selectAll();
    window->copy();

    // Another tab of this editor: the carried file equals the library's user block.
    window->newDocument();
    // A second tab of the same window. The carried file equals the library's Echo, so the
    // document's Echo is the user block, OriginUser, and the pasted block uses it.
    PatchDocument* second = window->currentDocument();
    QVERIFY(second != source);
    MessageCapture messages;
    window->paste();
    QVERIFY(messages.warnings().isEmpty());
    QCOMPARE(idsOf(second), (QList<int>{1, 2}));
    QCOMPARE(cablesOf(second), QStringList{"1:1.0>2.0"});
    const BlockDescription* own = second->getBlockDescription("Echo");
    QVERIFY(own);
    QCOMPARE(own->origin, BlockDescription::OriginUser);
    QCOMPARE(second->blockInstance(1)->description, own);

    // Another editor whose library lacks the user's block.
    TempProgramDir elsewhere;
    QVERIFY(elsewhere.copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    // This editor has no custom folder, so it does not know Echo.
    std::unique_ptr<MainWindow> editor = otherEditor(elsewhere);
    QVERIFY(!editor->blockManager()->blockDescription("Echo"));
    editor->paste();
    QVERIFY(messages.warnings().isEmpty());
    PatchDocument* third = editor->currentDocument();
    QCOMPARE(idsOf(third), (QList<int>{1, 2}));
    QCOMPARE(cablesOf(third), QStringList{"1:1.0>2.0"});
    // There the carried file supplies the description: the document holds it as OriginPatch and
    // the pasted block uses it, with no warning.
    QCOMPARE(third->getBlockDescription("Echo")->origin, BlockDescription::OriginPatch);
    QCOMPARE(third->blockInstance(1)->description, third->getBlockDescription("Echo"));
}

void TestClipboard::libraryBlockMissingElsewhere()
{
    sourceDocument();
    window->copy();

    // An editor without Gain and with another Sine.
    TempProgramDir elsewhere;
    QVERIFY(elsewhere.copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    // The other program folder loses gain.xml, and its Sine gets a different text, so its
    // description no longer matches the copied one.
    QVERIFY(QFile::remove(elsewhere.path("blocks/gain.xml")));
    QByteArray sine = readAll(elsewhere.path("blocks/sine.xml"));
    QVERIFY(writeAll(elsewhere.path("blocks/sine.xml"), sine.replace("Sine oscillator", "Other")));
    std::unique_ptr<MainWindow> editor = otherEditor(elsewhere);
    PatchDocument* doc = editor->currentDocument();

    MessageCapture messages;
    editor->paste();
    // Two warnings in this order: the differing Sine first, then the missing Gain, which stops the
    // cable and the comment from being pasted.
    QCOMPARE(messages.warnings(),
             (QStringList{"The following local block descriptions were different from those "
                          "used in this patch:\n\n- Sine\n\nThese blocks may not operate as "
                          "expected",
                          "The following local block descriptions were not found:\n\n- Gain\n"
                          "\nCannot assemble patch"}));
    // The blocks found are added, without cables and comments, as one step.
    QCOMPARE(idsOf(doc), QList<int>{1});
    // Only the Sine, id 1, arrives; the cable needed Gain, and the comment is dropped with it.
    QVERIFY(doc->blockConnections().isEmpty());
    QVERIFY(doc->comments().isEmpty());
    QVERIFY(!doc->isMacroOpen());
    // Even this partial paste is one undo step, and undoing it empties the document.
    QCOMPARE(doc->undoStack()->count(), 1);
    doc->undo();
    QVERIFY(doc->blockInstances().isEmpty());
}

void TestClipboard::textThatIsNoPayload()
{
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 10, 10);
    const int steps = doc->undoStack()->count();
    QGuiApplication::clipboard()->setText("hello");
    MessageCapture messages;
    window->paste();
    // Text that does not hold a payload gives one warning and adds no undo step.
    QCOMPARE(messages.warnings(), QStringList{"Cant open patch. Unknown format."});
    QCOMPARE(idsOf(doc), QList<int>{1});
    QCOMPARE(doc->undoStack()->count(), steps);

    messages.clear();
    // With an empty clipboard, a paste does nothing at all, not even a message.
    QGuiApplication::clipboard()->clear();
    window->paste();
    QVERIFY(messages.messages().isEmpty());
    QCOMPARE(doc->undoStack()->count(), steps);
}

void TestClipboard::nothingWithoutDocument()
{
    QGuiApplication::clipboard()->setText("kept");
    // With the last document closed, copy and paste must both do nothing, so the clipboard keeps
    // its text.
    window->closeCurrentDocument();
    QVERIFY(!window->currentDocument());
    window->copy();
    window->paste();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

void TestClipboard::pastesKeepThePatchAsItIs_data()
{
    QTest::addColumn<QString>("kind");
    // What the one warning of the paste holds; no warning when empty.
    QTest::addColumn<QStringList>("warning");
    // The start of the first pasted block's line, and the inputs of the description it uses.
    QTest::addColumn<QString>("pasted");
    // The input count of the description the found block uses. The 2 of the first row shows that
    // the library's Audio Output was kept over the carried one, which has no inputs.
    QTest::addColumn<int>("inputs");

    // A payload that carries its own "Audio Output", without inputs, pasted into a patch whose
    // output takes two cables: the patch's output must keep the library's description.
    QTest::newRow("carried Audio Output")
        << "output" << QStringList{"carries its own description", "- Audio Output\n"}
        << "block 4 Audio Output at 600,200 " << 2;
    // A carried Gain of four inputs, one pasted cable on its fourth: the pasted Gain takes the
    // library's of two inputs, and the cable it cannot have is counted.
    QTest::newRow("carried Gain of more inputs")
        << "gain" << QStringList{"- Gain\n", "1 pasted cable(s) were left out"}
        << "block 3 Sine at 600,200 " << 1;
    // The custom folder's Echo serves the patch; the payload brings another.
    QTest::newRow("carried Echo of other bytes")
        << "echo" << QStringList{"- Echo\n"} << "block 3 Echo at 600,200 " << 1;
    // Clicked left of and above the canvas: the paste goes where a record stores it.
    QTest::newRow("click left of the canvas")
        << "place" << QStringList() << "block 2 Sine at 0,0 " << 1;
}

// Whatever a paste brings, the blocks already in the patch keep their descriptions, and the
// patch saved after it opens again item for item as it was.
void TestClipboard::pastesKeepThePatchAsItIs()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, warning);
    QFETCH(QString, pasted);
    QFETCH(int, inputs);

    // A separate library read from the fixtures, used only to take the hashes of the library's
    // Sine and Gain, so the record names them as unchanged.
    BlockManager library;
    library.loadBlocks(testsupport::sourcePath("tests/app/fixtures/blocks"),
                       BlockDescription::OriginLibrary);
    const QByteArray sine = library.blockDescription("Sine")->hash.toLatin1();
    // The hash of a carried file once loaded, written into the record so the carried description
    // matches its file.
    auto hashOf = [](const QByteArray& xml) {
        return BlockManager::loadBlock(xml, BlockDescription::OriginPatch).hash.toLatin1();
    };

    PatchDocument* doc = window->currentDocument();
    RecordBuilder payload;
    QList<QByteArray> carried;
    // The payload's top-left is (2000, 2000), so a click at (600, 200) puts the block stored there
    // at (600, 200).
    QPointF click(600, 200);
    if (kind == "output") {
        doc->addBlockHandler("Sine", 100, 100);
        doc->addBlockHandler("Sine", 100, 300);
        // Audio Output is block 3, with two cables on inputs 0 and 1; the pasted one becomes block
        // 4.
        doc->addBlockHandler("Audio Output", 400, 200);
        doc->addConnectionHandler(1, 1, 0, 3, 0);
        doc->addConnectionHandler(2, 2, 0, 3, 1);
        const QByteArray output = socketsBlock("Audio Output", 0);
        // The carried Audio Output has no inputs at all, unlike the library's two.
        payload.block("Audio Output", hashOf(output), 1, 2000, 2000, "");
        carried << output;
    } else if (kind == "gain") {
        doc->addBlockHandler("Sine", 100, 100);
        doc->addBlockHandler("Gain", 300, 100);
        doc->addConnectionHandler(1, 1, 0, 2, 1);
        const QByteArray gain = socketsBlock("Gain", 4);
        // The cable triple reads output 0 into block 2's input 3. That is the fourth input, which
        // the carried Gain has and the library's lacks, so the paste must drop the cable and say
        // so.
        payload.block("Sine", sine, 1, 2000, 2000, "440;0", {{0, 2, 3}});
        payload.block("Gain", hashOf(gain), 2, 2200, 2000, "0;0;0;0");
        // A second Sine, 200 below, cabled into Gain's first input, which the library's Gain has
        // too.
        payload.block("Sine", sine, 3, 2000, 2200, "440;0", {{0, 2, 0}});
        carried << gain;
    } else if (kind == "echo") {
        doc->addBlockHandler("Sine", 100, 100);
        doc->addBlockHandler("Echo", 300, 100);
        doc->addConnectionHandler(1, 1, 0, 2, 0);
        const QByteArray echo = blockXml("Echo", "Other");
        // The carried Echo differs from echo.xml only in its info text, so its bytes and hash
        // differ.
        payload.block("Echo", hashOf(echo), 1, 2000, 2000, "0");
        carried << echo;
    } else {
        doc->addBlockHandler("Sine", 100, 100);
        payload.block("Sine", sine, 1, 2000, 2000, "440;0", {{0, 2, 0}});
        payload.block("Gain", library.blockDescription("Gain")->hash.toLatin1(), 2, 2100, 2050,
                      "0");
        // The click lies left of and above the canvas; the expected line puts the Sine at 0,0.
        click = QPointF(-250.5, -40);
    }
    // The descriptions the existing blocks use, by pointer, taken before the paste.
    const QList<const BlockDescription*> before = [doc] {
        QList<const BlockDescription*> out;
        for (const BlockInstance* b : doc->blockInstances())
            out << b->description;
        return out;
    }();
    // Packed the way copy packs it: record first, carried files after, then base64 on the
    // clipboard.
    const QByteArray bytes = util::clipboardPayload(packedRecord(6, payload.body()), carried);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(bytes.toBase64()));
    hover(doc->patchScene(), click);

    MessageCapture messages;
    window->paste();
    // Either no warning, or exactly one that holds every listed part.
    QCOMPARE(messages.warnings().size(), warning.isEmpty() ? 0 : 1);
    for (const QString& part : warning)
        QVERIFY2(messages.warnings().first().contains(part),
                 qPrintable(messages.warnings().first()));
    // The blocks already there keep their descriptions.
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(doc->blockInstances().at(i)->description, before.at(i));
    // Kept for the comparison after reopening; exactly one line must start with the row's prefix.
    QStringList items = patchItems(doc);
    const QStringList line =
        items.filter(QRegularExpression("^" + QRegularExpression::escape(pasted)));
    QVERIFY2(line.size() == 1, qPrintable(items.join('|')));
    QVERIFY2(line.first().endsWith(QStringLiteral(" of %1 inputs").arg(inputs)),
             qPrintable(line.first()));

    // Saved into the custom folder through the file dialog, which the driver accepts with this
    // path.
    const QString path = custom->filePath("pasted.ktl");
    {
        ModalDriver driver;
        driver.acceptFileDialog(path);
        QCOMPARE(window->savePatch(doc), MainWindow::SaveResult::Saved);
    }
    // A fresh window opens the saved file. No warning may come, and its items, sorted, must equal
    // the ones seen before saving, including the description each block uses.
    MainWindow reopened;
    MessageCapture reopening;
    reopened.openFromPath(path);
    QVERIFY2(reopening.warnings().isEmpty(), qPrintable(reopening.warnings().join('|')));
    PatchDocument* back = reopened.currentDocument();
    QCOMPARE(back->patchInfo()->path, path);
    QStringList again = patchItems(back);
    items.sort();
    again.sort();
    QCOMPARE(again, items);
}

void TestClipboard::saveBlockIntoCustomFolder()
{
    // "/" and ":" in the name become "_" in the file name, so "a/b:c" is saved as a_b_c.xml.
    const QByteArray xml = blockXml("a/b:c");
    PatchDocument* first = window->currentDocument();
    const BlockInstance* instance = carriedBlock(first, "a/b:c", xml);
    window->newDocument();
    PatchDocument* second = window->currentDocument();
    // A second document holds the same carried description, to see that it too turns into the user
    // block.
    carriedBlock(second, "a/b:c", xml);

    MessageCapture messages;
    // Saved straight into the custom folder without a dialog, since no file of that name exists
    // there.
    window->inspectorSaveBlockRequested(instance, true);
    QVERIFY(messages.warnings().isEmpty());
    QCOMPARE(readAll(custom->filePath("a_b_c.xml")), xml);

    // The library now holds the block as a user block.
    const BlockDescription* library = window->blockManager()->blockDescription("a/b:c");
    QVERIFY(library);
    QCOMPARE(library->origin, BlockDescription::OriginUser);
    // A second save lists each block once.
    window->inspectorSaveBlockRequested(carriedBlock(first, "d", blockXml("d")), true);
    // Echo from init, a/b:c and d must each show once in the palette after two saves.
    QStringList names;
    for (const BlockBase* block : paletteBlocks(window.get()))
        names << block->description()->name;
    QCOMPARE(names.count("a/b:c"), 1);
    QCOMPARE(names.count("d"), 1);
    QCOMPARE(names.count("Echo"), 1);
    // Both documents now use the user block rather than their carried copy.
    QCOMPARE(first->getBlockDescription("a/b:c")->origin, BlockDescription::OriginUser);
    QCOMPARE(second->getBlockDescription("a/b:c")->origin, BlockDescription::OriginUser);
}

void TestClipboard::saveBlockUnderLongNames_data()
{
    // The file's name in bytes, ".xml" with it, and whether a file of that name is there
    // (replaced through the dialog) or not (written into the custom folder).
    QTest::addColumn<int>("length");
    // Replaced files are written through the file dialog and the replace question; new ones go
    // straight into the folder.
    QTest::addColumn<bool>("existing");
    QTest::newRow("200 bytes, new") << 200 << false;
    QTest::newRow("200 bytes, replaced") << 200 << true;
    // No room beside it for the name QSaveFile writes aside under.
    QTest::newRow("255 bytes, new") << 255 << false;
    QTest::newRow("255 bytes, replaced") << 255 << true;
}

void TestClipboard::saveBlockUnderLongNames()
{
    QFETCH(int, length);
    QFETCH(bool, existing);
    // Name characters plus ".xml" make length bytes: 196 plus 4 gives 200.
    const QString name(length - 4, QLatin1Char('n'));
    const QString path = custom->filePath(name + ".xml");
    const QByteArray xml = blockXml(name);
    const BlockInstance* instance = carriedBlock(window->currentDocument(), name, xml);
    // A file made new gets what the user's mask leaves; a replaced one keeps its own.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                     QFile::WriteUser | QFile::ReadGroup;
    ModalDriver driver;
    QTimer confirm;
    if (existing) {
        // An older file with other permissions is made first, so the save must replace it and keep
        // those permissions.
        QVERIFY(writeAll(path, "old"));
        permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                      QFile::ReadOther;
        QVERIFY(QFile::setPermissions(path, permissions));
        // The replace question opens modally inside the dialog's accept, so a timer started before
        // accept clicks its Yes.
        connect(&confirm, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        driver.answer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            dialog->setDirectory(custom->path());
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name + ".xml");
            // Started just before accept, since accept does not return while the question is open.
            confirm.start(10);
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    MessageCapture messages;
    // Under mask 027, a new file created with mode 0666 gets 0640: owner read and write, group
    // read, as expected above. The mask is put back right after the save.
    const mode_t before = ::umask(027);
    window->inspectorSaveBlockRequested(instance, true);
    ::umask(before);
    confirm.stop();
    // Lines starting with "This plugin" are dropped from the warnings, as in the other dialog
    // tests; any other warning fails the test.
    const QStringList warnings = messages.warnings().filter(QRegularExpression("^(?!This plugin)"));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('|')));
    QCOMPARE(readAll(path), xml);
    // New files follow the mask; replaced files keep the permissions set before.
    QCOMPARE(QFile::permissions(path), permissions);
    // Nothing is left beside it.
    QCOMPARE(QDir(custom->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"echo.xml", name + ".xml"}));
    // Hidden files are listed too, so a temporary file left beside the block would show.
    QCOMPARE(window->blockManager()->blockDescription(name)->origin, BlockDescription::OriginUser);
}

void TestClipboard::saveBlockAsksThroughDialog_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("toUserFolder");
    QTest::addColumn<bool>("folderSet");
    // An existing file, the folder box unticked and no folder set each lead to the dialog instead
    // of a direct write.
    QTest::newRow("file already in the folder") << true << true << true;
    QTest::newRow("folder box unticked") << false << false << true;
    QTest::newRow("no custom folder") << false << true << false;
}

void TestClipboard::saveBlockAsksThroughDialog()
{
    QFETCH(bool, existing);
    QFETCH(bool, toUserFolder);
    QFETCH(bool, folderSet);
    const QString path = custom->filePath("a_b_c.xml");
    if (existing)
        QVERIFY(writeAll(path, "old"));
    // Without the setting, this window's save has no custom folder.
    if (!folderSet)
        QSettings().remove(Preferences::CustomBlocksPath);
    const BlockInstance* instance =
        carriedBlock(window->currentDocument(), "a/b:c", blockXml("a/b:c"));

    ModalDriver driver;
    QString offered;
    QString suffix;
    // The dialog is rejected after its offered name and default suffix are recorded.
    driver.answer([&](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                offered = name->text();
            suffix = dialog->defaultSuffix();
            dialog->reject();
        }
    });
    window->inspectorSaveBlockRequested(instance, toUserFolder);
    // Exactly one dialog opens.
    QCOMPARE(driver.seen().size(), 1);
    // The offered name has the same "_" replacements but no suffix; the dialog adds "xml".
    QCOMPARE(offered, QStringLiteral("a_b_c"));
    QCOMPARE(suffix, QStringLiteral("xml"));
    // A rejected dialog writes nothing: an existing file keeps "old", and otherwise no file
    // appears.
    QCOMPARE(readAll(path), existing ? QByteArray("old") : QByteArray());
    // Nor does the library gain the block.
    QVERIFY(!window->blockManager()->blockDescription("a/b:c"));
}

void TestClipboard::saveBlockReplacingAnswersTheQuestion()
{
    const QString path = custom->filePath("a_b_c.xml");
    QVERIFY(writeAll(path, "old"));
    const QByteArray xml = blockXml("a/b:c");
    const BlockInstance* instance = carriedBlock(window->currentDocument(), "a/b:c", xml);

    // The dialog asks whether to replace the file from inside its accept.
    ModalDriver driver;
    // A timer answers the replace question with Yes, and its text is kept.
    QTimer confirm;
    QStringList questions;
    connect(&confirm, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            questions << box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    driver.answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        dialog->setDirectory(custom->path());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("a_b_c.xml");
        confirm.start(10);
        static_cast<QDialog*>(dialog)->accept();
    });
    window->inspectorSaveBlockRequested(instance, true);
    confirm.stop();
    // Exactly one question, saying the file already exists, after which the save goes through.
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions.first().contains("already exists"));
    QCOMPARE(readAll(path), xml);
    QVERIFY(window->blockManager()->blockDescription("a/b:c"));
}

void TestClipboard::failedSaveKeepsExistingFile()
{
    const QString path = custom->filePath("a_b_c.xml");
    QVERIFY(writeAll(path, "old"));
    const BlockInstance* instance =
        carriedBlock(window->currentDocument(), "a/b:c", blockXml("a/b:c"));

    ModalDriver driver;
    QTimer confirm;
    connect(&confirm, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    driver.answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        dialog->setDirectory(custom->path());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("a_b_c.xml");
        confirm.start(10);
        static_cast<QDialog*>(dialog)->accept();
    });

    // Files may not grow beyond 16 bytes while the block is written (even for root).
    rlimit previous{};
    // The current limit is saved and later restored.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process; ignoring it makes
    // the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // 16 bytes is less than any blockXml file, so the write must fail.
    small.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    MessageCapture messages;
    // Through the dialog, whose replace question the timer answers with Yes.
    window->inspectorSaveBlockRequested(instance, false);
    // The limit and the signal handler are restored right after the save, before the checks run.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    confirm.stop();

    // The dialog's own platform notices aside, the one warning is the failed write.
    const QStringList warnings = messages.warnings().filter(QRegularExpression("^(?!This plugin)"));
    // One warning, about opening the file for writing, ending with the path on its own line.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().startsWith("Cannot open file for writing: "));
    QVERIFY(warnings.first().endsWith("\n" + path));
    // The old file is untouched and the block is not added to the library.
    QCOMPARE(readAll(path), QByteArray("old"));
    QVERIFY(!window->blockManager()->blockDescription("a/b:c"));
    // No temporary file is left beside it either.
    QCOMPARE(QDir(custom->path()).entryList(QDir::Files), (QStringList{"a_b_c.xml", "echo.xml"}));
}

void TestClipboard::saveBlockUnderLibraryName()
{
    // A carried block named like the library's Sine, with different info.
    const QByteArray xml = blockXml("Sine", "Carried");
    const BlockDescription* library = window->blockManager()->blockDescription("Sine");
    const QString libraryInfo = library->info;
    const BlockInstance* instance = carriedBlock(window->currentDocument(), "Sine", xml);

    MessageCapture messages;
    // Saved straight into the custom folder as Sine.xml, with one warning about the library's
    // Sine.
    window->inspectorSaveBlockRequested(instance, true);
    QCOMPARE(readAll(custom->filePath("Sine.xml")), xml);
    QCOMPARE(messages.warnings().size(), 1);
    QVERIFY(messages.warnings().first().startsWith(
        "The library already holds a block named \"Sine\"."));
    QVERIFY(messages.warnings().first().contains("takes the place of the library's block"));
    // The running library keeps its own Sine pointer and info.
    QCOMPARE(window->blockManager()->blockDescription("Sine"), library);
    QCOMPARE(library->info, libraryInfo);
    // The document's Sine stays the carried one, unlike a save under a new name, which switches
    // documents to the user block.
    QCOMPARE(window->currentDocument()->getBlockDescription("Sine")->origin,
             BlockDescription::OriginPatch);
}

void TestClipboard::saveBlockNamesTheFileThatWins_data()
{
    // The block saved ("Sine" from the program's library, "Echo" from the custom folder's
    // echo.xml), where its file goes ("" straight into the custom folder, else through the
    // dialog into that folder below the custom folder or outside it), and what the message
    // says of the next start.
    QTest::addColumn<QString>("name");
    // "" writes straight into the custom folder, "sub" goes through the dialog into a folder below
    // it, and "outside" into a temporary folder elsewhere.
    QTest::addColumn<QString>("into");
    QTest::addColumn<QString>("next");
    QTest::newRow("a library block, into the custom folder") << "Sine"
                                                             << ""
                                                             << "takes the place";
    QTest::newRow("a custom block, beside its own file") << "Echo"
                                                         << ""
                                                         << "reads last";
    QTest::newRow("a custom block, into a subfolder of the custom folder") << "Echo"
                                                                           << "sub"
                                                                           << "reads last";
    QTest::newRow("a custom block, outside the custom folder") << "Echo"
                                                               << "outside"
                                                               << "keeps its own";
}

void TestClipboard::saveBlockNamesTheFileThatWins()
{
    QFETCH(QString, name);
    QFETCH(QString, into);
    QFETCH(QString, next);
    QTemporaryDir outside;
    // Only "sub" needs a folder inside the custom folder; for "" the folder is unused.
    const QString folder = into == "sub" ? custom->filePath("sub") : outside.path();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray xml = blockXml(name, "Carried");
    const BlockInstance* instance = carriedBlock(window->currentDocument(), name, xml);

    ModalDriver driver;
    // The dialog is answered only when a folder is chosen, and the file is then "saved.xml".
    if (!into.isEmpty()) {
        driver.answer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            dialog->setDirectory(folder);
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("saved.xml");
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    MessageCapture messages;
    window->inspectorSaveBlockRequested(instance, into.isEmpty());
    // When a dialog was expected, it must have been opened and answered.
    QCOMPARE(driver.pending(), 0);
    // Straight saves go to name.xml in the custom folder; dialog saves go to saved.xml in the
    // chosen folder.
    const QString target = into.isEmpty() ? custom->filePath(name + ".xml") : folder + "/saved.xml";
    QCOMPARE(readAll(target), xml);
    // Exactly one warning apart from the platform notices, and it names the target in native form.
    const QStringList warnings = messages.warnings().filter(QRegularExpression("^(?!This plugin)"));
    QCOMPARE(warnings.size(), 1);
    const QString said = warnings.first();
    QVERIFY2(said.startsWith("The library already holds a block named \"" + name + "\"."),
             qPrintable(said));
    QVERIFY2(said.contains(next), qPrintable(said));
    QVERIFY2(said.contains(QDir::toNativeSeparators(target)), qPrintable(said));

    // What the next start holds: the library folder, then the custom folder, the one read last
    // winning.
    BlockManager restart;
    // Simulates the next start: the library first, then the custom folder as user blocks.
    restart.loadBlocks(program->path("blocks"), BlockDescription::OriginLibrary);
    restart.loadBlocks(custom->path(), BlockDescription::OriginUser);
    const BlockDescription* used = restart.blockDescription(name);
    QVERIFY(used);
    // A file saved outside the custom folder is not read, so the next start keeps the description
    // this run uses.
    if (next == "keeps its own") {
        QCOMPARE(used->info, window->blockManager()->blockDescription(name)->info);
    } else if (next == "takes the place") {
        QCOMPARE(used->info, QStringLiteral("Carried"));
    } else {
        // Both files are named, and the one the next start uses as the one it uses.
        const QString other = custom->filePath("echo.xml");
        // Two Echo files in the custom folder: the message names echo.xml and says which one the
        // next start uses.
        QVERIFY2(said.contains(QDir::toNativeSeparators(other)), qPrintable(said));
        QVERIFY2(said.contains("uses " + QDir::toNativeSeparators(used->filePath) +
                               ", the one it reads last"),
                 qPrintable(said));
    }
    // This run keeps the block it has.
    QVERIFY(window->blockManager()->blockDescription(name)->info != QStringLiteral("Carried"));
}

void TestClipboard::libraryBlockIsNotSaved()
{
    PatchDocument* doc = window->currentDocument();
    doc->addBlockHandler("Sine", 10, 10);
    ModalDriver driver;
    window->inspectorSaveBlockRequested(doc->blockInstance(1), true);
    // Neither route saves a library block: no dialog opens, and the folder still holds only
    // echo.xml.
    window->inspectorSaveBlockRequested(doc->blockInstance(1), false);
    QVERIFY(driver.seen().isEmpty());
    QCOMPARE(QDir(custom->path()).entryList(QDir::Files), QStringList{"echo.xml"});
}

void TestClipboard::reloadRebuildsPaletteAndEveryCanvas()
{
    // The first document has Sine 1, Gain 2, a cable and the comment "hello".
    PatchDocument* first = sourceDocument();
    window->newDocument();
    PatchDocument* second = window->currentDocument();
    second->addBlockHandler("Sine", 100, 100);
    second->addBlockHandler("Gain", 300, 100);
    second->addConnectionHandler(1, 1, 0, 2, 0);
    // The comment's HTML "<b>bold</b>" shows as the plain text "bold".
    second->addCommentInstanceHandler(1, 50, 300, "<b>bold</b>");
    second->undoStack()->endMacro();
    // The first document is marked unchanged and put in front, so the second tab is the one not on
    // screen.
    first->setChanged(false);
    window->tabWidget()->setCurrentWidget(first);

    // The Sine file gains a second output and a new label.
    const QString sinePath = program->path("blocks/sine.xml");
    QByteArray sine = readAll(sinePath);
    // Relies on the fixture's exact output line: the Sine gets a second output, "Twice", and new
    // info.
    sine.replace("<var socket=\"out\" info=\"Signal\"/>",
                 "<var socket=\"out\" info=\"Signal\"/><var socket=\"out\" info=\"Twice\"/>");
    sine.replace("Sine oscillator", "Reread");
    QVERIFY(writeAll(sinePath, sine));

    // The pointer is kept to show that reloading updates the description in place rather than
    // replacing it.
    const BlockDescription* library = window->blockManager()->blockDescription("Sine");
    const QStringList firstCables = cablesOf(first);
    const QStringList secondComments = commentsOf(second);
    const int firstSteps = first->undoStack()->count();
    // Neither the undo count of the first document nor the undo index of the second may move.
    const int secondIndex = second->undoStack()->index();
    window->reloadBlocks();
    // Deferred deletes are run now, so scene items the reload threw away are gone before the
    // checks use the rebuilt ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(window->blockManager()->blockDescription("Sine"), library);
    QCOMPARE(library->info, QStringLiteral("Reread"));
    QCOMPARE(library->outputs.size(), 2);
    // The model, the undo stacks and the change marks are untouched.
    QCOMPARE(cablesOf(first), firstCables);
    QCOMPARE(commentsOf(second), secondComments);
    QCOMPARE(first->undoStack()->count(), firstSteps);
    QCOMPARE(second->undoStack()->index(), secondIndex);
    // The reload changes no document: the first stays unchanged and the second stays changed.
    QVERIFY(!first->changed());
    QVERIFY(second->changed());

    for (PatchDocument* doc : {first, second}) {
        PatchScene* scene = doc->patchScene();
        for (const BlockInstance* instance : doc->blockInstances()) {
            CanvasBlock* item = scene->blockItem(instance->id);
            QVERIFY(item);
            QCOMPARE(item->pos(), QPointF(instance->x, instance->y));
            // Every canvas block's sockets come from the reloaded description, which is why the
            // Sine item now has two outputs.
            QVERIFY(socketsPointIntoDescription(item));
        }
        QCOMPARE(scene->blockItem(1)->outSockets().size(), 2);
        for (const BlockConnection* cable : doc->blockConnections()) {
            PatchCable* item = scene->cableItem(cable->id);
            QVERIFY(item);
            QCOMPARE(item->outBlock(), scene->blockItem(cable->outBlock->id));
            // A cable is joined to the rebuilt block and to its socket at the stored input index.
            QCOMPARE(item->inSocket(), item->inBlock()->inSockets().at(cable->inBlockSocketId));
        }
        for (Comment* comment : doc->comments()) {
            PatchComment* item = scene->commentItem(comment->id);
            QVERIFY(item);
            QCOMPARE(item->pos(), QPointF(comment->x, comment->y));
            // Comments are rebuilt too, with their text.
            QCOMPARE(item->toPlainText(), doc == first ? QString("hello") : QString("bold"));
        }
    }
    bool paletteSine = false;
    for (BlockBase* block : paletteBlocks(window.get())) {
        QVERIFY(socketsPointIntoDescription(block));
        if (block->description() == library) {
            paletteSine = true;
            // The palette's Sine is drawn from the same reloaded description.
            QCOMPARE(block->outSockets().size(), 2);
        }
    }
    QVERIFY(paletteSine);

    // A rebuilt comment still reports its edits to its document.
    second->patchScene()->commentItem(1)->setPos(60, 310);
    // Moving the rebuilt comment and announcing it updates the document's comment, so the item
    // still reports to its document.
    second->patchScene()->commentItem(1)->announceMove();
    QCOMPARE(second->comment(1)->x, 60);
    // And a link in it still opens the patch it names, from either tab.
    QTemporaryDir linked;
    for (PatchDocument* doc : {first, second}) {
        const QString path = linked.filePath(doc == first ? "linked one.ktl" : "linked two.ktl");
        // Both files hold the first document's save data; their names contain a blank.
        QVERIFY(writeAll(path, util::patchFileBytes(window->getSaveData(first), {}, false)));
        const int tabs = window->tabWidget()->count();
        // The link opens a new tab named after the file's base name, "linked one" for the first,
        // holding the two blocks of the saved data.
        emit doc->patchScene()->commentItem(1)->linkActivated(path);
        QCOMPARE(window->tabWidget()->count(), tabs + 1);
        QCOMPARE(window->currentDocument()->patchInfo()->name, QFileInfo(path).baseName());
        QCOMPARE(window->currentDocument()->blockInstances().size(), 2);
        // The first tab goes back in front, so each link is followed from the same state.
        window->tabWidget()->setCurrentWidget(first);
    }

    // Paint and hover everything that shows a socket: the palette, and the tab not in front.
    window->show();
    // The window must be on screen for grabs and hover events to paint.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QToolBox* box = palette(window.get());
    for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        auto* view = qobject_cast<QGraphicsView*>(box->widget(i));
        QVERIFY(!view->grab().isNull());
        for (QGraphicsItem* item : view->scene()->items()) {
            // Each socket is hovered slightly inside its corner, and the page must paint both
            // before and after.
            if (item->type() == SocketItem::Type)
                hover(view->scene(), item->scenePos() + QPointF(7, 7));
        }
        QVERIFY(!view->grab().isNull());
    }
    // The second tab is brought forward and painted, and its Sine's sockets are hovered.
    window->tabWidget()->setCurrentWidget(second);
    QVERIFY(!second->grab().isNull());
    CanvasBlock* sineItem = second->patchScene()->blockItem(1);
    for (SocketItem* socket : sineItem->outSockets() + sineItem->inSockets())
        hover(second->patchScene(), socket->scenePos() + QPointF(7, 7));
    // The whole canvas, not only the part in view, of both tabs.
    for (PatchDocument* doc : {first, second}) {
        QImage image(600, 600, QImage::Format_ARGB32);
        QPainter painter(&image);
        // Both scenes are rendered whole, over their items' bounding rectangle, so items outside
        // any view are painted too.
        doc->patchScene()->render(&painter, QRectF(), doc->patchScene()->itemsBoundingRect());
    }
}

KL_TEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
