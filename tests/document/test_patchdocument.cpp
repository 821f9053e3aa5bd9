/*
 * Tests for PatchDocument that drive it through its handlers and add/remove calls, then check the
 * document's own records, the scene's items, the change mark and the warnings logged. Each test
 * builds a FixtureHost and a PatchDocument on it. Tests that use the host's actions also set
 * host.current to the document they expect to be acted on. Data-driven tests describe a case as a
 * short token script or a list. A shared runner, or a loop in the test, plays that description
 * against the document before the assertions run. Block ids, comment ids, the main audio output,
 * cable bookkeeping per socket, zoom, comment links and block descriptions are each covered in
 * turn.
 */
#include "CanvasBlock.h"
#include "FixtureHost.h"
#include "MessageCapture.h"
#include "PatchCable.h"
#include "PatchComment.h"
#include "PatchDocument.h"
#include "PatchScene.h"
#include "TestMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

namespace {

const QString osc = QStringLiteral("Oscillator");
const QString mixer = QStringLiteral("Mixer");
const QString output = QStringLiteral("Audio Output");

// Collects the ids of all stored instances, so a test can find which id an add produced by taking
// a set difference.
QSet<int> instanceIds(const PatchDocument& doc)
{
    QSet<int> ids;
    for (const BlockInstance* instance : doc.blockInstances())
        ids.insert(instance->id);
    return ids;
}

// Counts scene items whose type() equals the given item type, for example CanvasBlock::Type or
// PatchCable::Type, across every item in the scene.
int countItems(const PatchScene* scene, int type)
{
    int count = 0;
    for (const QGraphicsItem* item : scene->items())
        count += item->type() == type ? 1 : 0;
    return count;
}

// A source instance as loading and pasting make them: a known description, an id, no cables.
BlockInstance sourceInstance(const FixtureHost& host, const QString& name, int id)
{
    // nodeId 7 is an arbitrary marker; replacedInstance checks that it survives into the stored
    // instance. Values start as the description's defaults, one per variable, in variable order.
    BlockInstance source;
    source.id = id;
    source.nodeId = 7;
    source.description = host.library.blockDescription(name);
    for (const Variable& variable : source.description->variables)
        source.values.append(variable.value);
    return source;
}

// Drives a document through its handlers, the way the scene and paste do. Tokens: "b" adds an
// Oscillator, "a" an Audio Output, "A<id>" / "o<id>" paste an Audio Output / Oscillator with
// that id, "r<id>" removes a block, "c" adds a comment, "k<id>" removes a comment.
void runScript(PatchDocument& doc, FixtureHost& host, const QString& script)
{
    // Empty tokens are skipped, so an empty script runs nothing. The id is whatever follows the
    // first character; for tokens with no digits toInt yields 0, which is unused.
    const QStringList tokens = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        const int id = token.mid(1).toInt();
        switch (token.at(0).toLatin1()) {
        case 'b':
            doc.addBlockHandler(osc, 10, 10);
            break;
        case 'a':
            doc.addBlockHandler(output, 10, 10);
            break;
        case 'A': {
            const BlockInstance source = sourceInstance(host, output, id);
            doc.addBlockInstanceHandler(output, 20, 20, &source);
            break;
        }
        case 'o': {
            const BlockInstance source = sourceInstance(host, osc, id);
            doc.addBlockInstanceHandler(osc, 20, 20, &source);
            break;
        }
        case 'r':
            doc.removeBlockHandler(id);
            break;
        case 'c':
            doc.addCommentHandler();
            break;
        case 'k':
            doc.removeCommentHandler(id);
            break;
        default:
            // QFAIL returns from this void helper, so the tokens after a bad one are never run.
            // The calling test also records the failure.
            QFAIL(qPrintable(QStringLiteral("bad token ") + token));
        }
    }
}

} // namespace

class TestPatchDocument : public QObject
{
    Q_OBJECT

private slots:
    void newDocument();
    void ids_data();
    void ids();
    void secondAudioOutput();
    void mainOutput_data();
    void mainOutput();
    void valueFormatting_data();
    void valueFormatting();
    void replacedInstance_data();
    void replacedInstance();
    void connectionGuards_data();
    void connectionGuards();
    void oneCablePerSocket_data();
    void oneCablePerSocket();
    void replacingDropsOnlyItsCables();
    void zoom_data();
    void zoom();
    void commentLink_data();
    void commentLink();
    void addCommentOnlyInCurrentDocument();
    void userBlockFiles_data();
    void userBlockFiles();
    void descriptions();
};

// A fresh document has no blocks, no main output and no change mark. Its context menu is exactly
// the four actions in this order.
void TestPatchDocument::newDocument()
{
    FixtureHost host;
    PatchDocument doc(&host);
    QCOMPARE(doc.patchInfo()->name, QStringLiteral("new patch"));
    QCOMPARE(doc.patchInfo()->zoomLevel, 0);
    QVERIFY(doc.patchInfo()->includeBlocks);
    // The creation date is accepted if it is within five seconds of the test's own clock, to allow
    // for slow machines.
    QVERIFY(qAbs(qint64(doc.patchInfo()->date) - QDateTime::currentSecsSinceEpoch()) < 5);
    QCOMPARE(doc.sceneRect(), QRectF(0, 0, 4000, 4000));
    QCOMPARE(doc.contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList menu;
    for (const QAction* action : doc.actions())
        menu << action->text();
    QCOMPARE(menu, QStringList({"delete", "copy", "paste", "comment"}));
    QVERIFY(!doc.changed());
    QVERIFY(doc.isEmpty());
    QVERIFY(!doc.mainOut());
}

void TestPatchDocument::ids_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("nextBlock");
    QTest::addColumn<int>("nextComment");
    QTest::addColumn<bool>("empty");

    // Each row plays a script, checks isEmpty, then adds one Oscillator and one comment. It
    // expects them to get nextBlock and nextComment.
    QTest::newRow("empty document") << "" << 1 << 1 << true;
    QTest::newRow("comments are no blocks") << "c c" << 1 << 3 << true;
    QTest::newRow("three blocks") << "b b b" << 4 << 1 << false;
    // Three blocks get ids 1, 2 and 3. Removing 3 makes the next id 3 again, while removing 2
    // leaves the next id at 4, so only the top id is reused.
    QTest::newRow("removed highest block id is reused") << "b b b r3" << 3 << 1 << false;
    QTest::newRow("removed middle block id is not") << "b b b r2" << 4 << 1 << false;
    QTest::newRow("all blocks removed") << "b b r2 r1" << 1 << 1 << true;
    // Pasting an Oscillator with id 9 after block 1 makes the next added block 10, one past the
    // highest id present.
    QTest::newRow("pasted id counts") << "b o9" << 10 << 1 << false;
    QTest::newRow("removed highest comment id is reused") << "c c k2" << 1 << 2 << true;
    // Comment ids follow the same rule as block ids: after comments 1 and 2, removing 1 still
    // gives 3 next.
    QTest::newRow("removed lower comment id is not") << "c c k1" << 1 << 3 << true;
}

void TestPatchDocument::ids()
{
    QFETCH(QString, script);
    QFETCH(int, nextBlock);
    QFETCH(int, nextComment);
    QFETCH(bool, empty);

    FixtureHost host;
    PatchDocument doc(&host);
    // Setting host.current lets handlers that consult the host's current document act on this one.
    host.current = &doc;
    runScript(doc, host, script);
    QCOMPARE(doc.isEmpty(), empty);

    const QSet<int> before = instanceIds(doc);
    doc.addBlockHandler(osc, 0, 0);
    const QSet<int> added = instanceIds(doc) - before;
    QCOMPARE(added, QSet<int>({nextBlock}));

    doc.addCommentHandler();
    QVERIFY(doc.comment(nextComment));
    QCOMPARE(doc.highestCommentId(), nextComment);
}

// Only one Audio Output may be added through the handler. A second attempt logs a warning and adds
// neither an instance nor a canvas item. It still sets the change mark, which was cleared just
// before.
void TestPatchDocument::secondAudioOutput()
{
    FixtureHost host;
    PatchDocument doc(&host);
    MessageCapture messages;

    doc.addBlockHandler(output, 0, 0);
    QVERIFY(doc.mainOut());
    QCOMPARE(doc.mainOut()->id, 1);
    doc.setChanged(false);

    doc.addBlockHandler(output, 50, 50);
    QCOMPARE(messages.warnings(),
             QStringList({"You have already added a main audio output to your patch."}));
    QCOMPARE(doc.blockInstances().size(), 1);
    QCOMPARE(countItems(doc.patchScene(), CanvasBlock::Type), 1);
    QVERIFY(doc.changed());
    // addBlock refuses the second output too, returning null rather than a new instance.
    QCOMPARE(doc.addBlock(output, 0, 0, nullptr), nullptr);

    // Once the main output is removed, a new output is accepted silently and takes the freed id 1
    // again.
    doc.removeBlockHandler(1);
    QVERIFY(!doc.mainOut());
    messages.clear();
    doc.addBlockHandler(output, 0, 0);
    QVERIFY(messages.warnings().isEmpty());
    QVERIFY(doc.mainOut());
    QCOMPARE(doc.mainOut()->id, 1);
}

void TestPatchDocument::mainOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("mainId");

    // Rows use the runScript tokens. "a" adds an output as id 1, while "A2" and "o2" paste an
    // output or an Oscillator under id 2, replacing any block with that id. A mainId of 0 means
    // the test expects no main output.
    QTest::newRow("a pasted output becomes the main one") << "a A2" << 2;
    QTest::newRow("removing the main of two keeps the other") << "a A2 r2" << 1;
    QTest::newRow("removing the other of two keeps the main") << "a A2 r1" << 2;
    QTest::newRow("removing both leaves none") << "a A2 r1 r2" << 0;
    QTest::newRow("a third output is refused while one is left") << "a A2 r2 a" << 1;
    // Pasting an Oscillator as id 1 replaces the only output, so no main output is left.
    QTest::newRow("non-output replacing the only output") << "a o1" << 0;
    // Replacing the pasted main output 2 with an Oscillator hands the role back to the remaining
    // output 1.
    QTest::newRow("non-output replacing the main of two") << "a A2 o2" << 1;
    QTest::newRow("output replacing the main output") << "a A1" << 1;
}

void TestPatchDocument::mainOutput()
{
    QFETCH(QString, script);
    QFETCH(int, mainId);

    FixtureHost host;
    PatchDocument doc(&host);
    MessageCapture messages;
    runScript(doc, host, script);

    // With no expected main output there is nothing further to compare, so the test stops here.
    if (mainId == 0) {
        QVERIFY(!doc.mainOut());
        return;
    }
    QVERIFY(doc.mainOut());
    QCOMPARE(doc.mainOut()->id, mainId);
    // The pointer is the stored instance of that id, and it is an output.
    QCOMPARE(doc.mainOut(), doc.blockInstance(mainId));
    QCOMPARE(doc.mainOut()->description->name, output);
    // The canvas item for that id must show the same instance, so the scene is not left holding a
    // replaced one.
    QCOMPARE(doc.patchScene()->blockItem(mainId)->instance(), doc.mainOut());
}

void TestPatchDocument::valueFormatting_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // Scalar values come out in the shortest form with at most six significant digits, switching
    // to exponent form for large numbers. Text that is empty or not a number becomes "0".
    QTest::newRow("whole number") << "v"
                                  << "2.000000"
                                  << "2";
    QTest::newRow("trailing zero") << "v"
                                   << "0.50"
                                   << "0.5";
    QTest::newRow("negative") << "v"
                              << "-0.125"
                              << "-0.125";
    QTest::newRow("six significant digits") << "v"
                                            << "3.14159265"
                                            << "3.14159";
    QTest::newRow("large number") << "v"
                                  << "1234567"
                                  << "1.23457e+06";
    QTest::newRow("empty text") << "v"
                                << ""
                                << "0";
    QTest::newRow("not a number") << "v"
                                  << "abc"
                                  << "0";
    // A name with a bracketed size marks an array, whose text is kept exactly as written, spacing
    // of digits included, and even when empty.
    QTest::newRow("array kept") << "table[3]"
                                << "1.0,2.50,3"
                                << "1.0,2.50,3";
    QTest::newRow("empty array kept") << "buf[8]"
                                      << ""
                                      << "";
}

void TestPatchDocument::valueFormatting()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    FixtureHost host;
    // The test block has one input socket and one named variable whose name and default come from
    // the row.
    QVERIFY(host.addLibraryBlock(FixtureHost::blockXml(
        QStringLiteral("Values"), QStringLiteral("Math"),
        QStringLiteral("<v socket=\"in\"/><v name=\"%1\" value=\"%2\"/>").arg(variable, value))));
    PatchDocument doc(&host);
    doc.addBlockHandler(QStringLiteral("Values"), 0, 0);
    const BlockInstance* instance = doc.blockInstance(1);
    QVERIFY(instance);
    // in0, the variable, rate.
    QCOMPARE(instance->values, QStringList({"0", expected, "0"}));
}

void TestPatchDocument::replacedInstance_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("warning");

    // Each row pastes a source instance with id 1 over the existing Oscillator 1. The row gives
    // the block type and the warning logged for the replacement.
    QTest::newRow("same block type") << osc << "Replace [Oscillator] instance with id: 1";
    QTest::newRow("other block type") << mixer << "Replace [Mixer] instance with id: 1";
}

void TestPatchDocument::replacedInstance()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, warning);

    FixtureHost host;
    PatchDocument doc(&host);
    // Oscillator 1 and Mixer 2 are joined by cable 4, from output 0 of block 1 to input 0 of block
    // 2. The replacement must drop this cable.
    doc.addBlock(osc, 0, 0, nullptr);
    doc.addBlock(mixer, 0, 100, nullptr);
    doc.addConnection(4, 1, 0, 2, 0);
    QCOMPARE(doc.blockConnections().size(), 1);

    MessageCapture messages;
    BlockInstance source = sourceInstance(host, sourceName, 1);
    // The stored instance takes its type, position and nodeId from the source and the given
    // coordinates, not from the instance it replaces.
    BlockInstance* replacing = doc.addBlock(sourceName, 300, 40, &source);
    QCOMPARE(messages.warnings(), QStringList({warning}));
    QVERIFY(replacing);
    QCOMPARE(doc.blockInstance(1), replacing);
    QCOMPARE(replacing->description->name, sourceName);
    QCOMPARE(QPoint(replacing->x, replacing->y), QPoint(300, 40));
    QCOMPARE(replacing->nodeId, 7);

    // The replaced instance leaves no item and no cable pointing at it.
    QCOMPARE(countItems(doc.patchScene(), CanvasBlock::Type), 2);
    QCOMPARE(doc.patchScene()->blockItem(1)->instance(), replacing);
    QCOMPARE(countItems(doc.patchScene(), PatchCable::Type), 0);
    QVERIFY(doc.blockConnections().isEmpty());
    QVERIFY(doc.blockInstance(2)->inputs.isEmpty());

    // Connections naming a replaced id are refused without a word and without a change mark.
    doc.setChanged(false);
    // One cable goes into block 1 and one comes out of it, so both directions involving the
    // replaced id are tried.
    doc.addConnection(5, 2, 0, 1, 0);
    doc.addConnection(6, 1, 0, 2, 1);
    QVERIFY(doc.blockConnections().isEmpty());
    QVERIFY(!doc.changed());
    // The single warning is the replacement message from before; neither refused connection added
    // one.
    QCOMPARE(messages.warnings().size(), 1);
}

void TestPatchDocument::connectionGuards_data()
{
    QTest::addColumn<int>("outBlock");
    QTest::addColumn<int>("outSocket");
    QTest::addColumn<int>("inBlock");
    QTest::addColumn<int>("inSocket");
    QTest::addColumn<bool>("stored");

    // Oscillator 1 has a single output and Mixer 2 has two inputs, so valid sockets are output 0
    // and inputs 0 or 1. The other rows step just outside those ranges or name a missing block.
    QTest::newRow("valid") << 1 << 0 << 2 << 1 << true;
    QTest::newRow("no such source block") << 9 << 0 << 2 << 0 << false;
    QTest::newRow("no such target block") << 1 << 0 << 9 << 0 << false;
    QTest::newRow("output socket out of range") << 1 << 1 << 2 << 0 << false;
    QTest::newRow("input socket out of range") << 1 << 0 << 2 << 2 << false;
    QTest::newRow("negative socket") << 1 << -1 << 2 << 0 << false;
}

void TestPatchDocument::connectionGuards()
{
    QFETCH(int, outBlock);
    QFETCH(int, outSocket);
    QFETCH(int, inBlock);
    QFETCH(int, inSocket);
    QFETCH(bool, stored);

    FixtureHost host;
    PatchDocument doc(&host);
    doc.addBlock(osc, 0, 0, nullptr);
    doc.addBlock(mixer, 0, 100, nullptr);
    doc.addConnection(3, outBlock, outSocket, inBlock, inSocket);
    QCOMPARE(doc.blockConnections().size(), stored ? 1 : 0);
    QCOMPARE(countItems(doc.patchScene(), PatchCable::Type), stored ? 1 : 0);
    // Refused rows have already shown that no record and no cable item were made, so nothing more
    // is checked for them.
    if (!stored)
        return;
    const BlockConnection* connection = doc.blockConnection(3);
    // A stored cable is recorded on both ends, keyed by socket number, in the source's outputs and
    // the target's inputs.
    QCOMPARE(doc.blockInstance(1)->outputs.value(outSocket), connection);
    QCOMPARE(doc.blockInstance(2)->inputs.value(inSocket), connection);
    QCOMPARE(doc.patchScene()->cableItem(3)->inBlock()->instanceId(), 2);

    // The same id again replaces the cable; the old socket entry goes with it.
    doc.addConnection(3, 1, 0, 2, 0);
    QCOMPARE(doc.blockConnections().size(), 1);
    QCOMPARE(countItems(doc.patchScene(), PatchCable::Type), 1);
    QVERIFY(!doc.blockInstance(2)->inputs.contains(1));
    QCOMPARE(doc.blockInstance(2)->inputs.value(0), doc.blockConnection(3));

    // Removing the cable clears both socket maps as well as the record and the scene item.
    doc.removeConnection(3);
    QVERIFY(doc.blockConnections().isEmpty());
    QVERIFY(doc.blockInstance(1)->outputs.isEmpty());
    QVERIFY(doc.blockInstance(2)->inputs.isEmpty());
    QCOMPARE(countItems(doc.patchScene(), PatchCable::Type), 0);
}

void TestPatchDocument::oneCablePerSocket_data()
{
    // Cables as "id out.socket>in.socket", added in order to Oscillators 1 and 2 and Mixer 3.
    QTest::addColumn<QString>("cables");
    // kept lists the cable ids expected to remain, in the order blockConnections returns them.
    QTest::addColumn<QList<int>>("kept");

    QTest::newRow("free sockets keep both") << "1 1.0>3.0 2 2.0>3.1" << QList<int>{1, 2};
    // Cables 1 and 2 both end at Mixer input 3.0, so adding 2 evicts 1.
    QTest::newRow("a new cable takes the input") << "1 1.0>3.0 2 2.0>3.0" << QList<int>{2};
    QTest::newRow("a new cable takes the output") << "1 1.0>3.0 2 1.0>3.1" << QList<int>{2};
    // Cable 3 shares its output with cable 1 and its input with cable 2, so it evicts both and is
    // the only one left.
    QTest::newRow("a new cable takes both sockets")
        << "1 1.0>3.0 2 2.0>3.1 3 1.0>3.1" << QList<int>{3};
    QTest::newRow("the same two sockets under a new id") << "1 1.0>3.0 2 1.0>3.0" << QList<int>{2};
}

void TestPatchDocument::oneCablePerSocket()
{
    QFETCH(QString, cables);
    QFETCH(QList<int>, kept);

    FixtureHost host;
    PatchDocument doc(&host);
    doc.addBlock(osc, 0, 0, nullptr);
    doc.addBlock(osc, 100, 0, nullptr);
    doc.addBlock(mixer, 0, 100, nullptr);
    const QStringList tokens = cables.split(QLatin1Char(' '));
    // The string alternates id tokens and end tokens, so tokens are consumed in pairs. Each end
    // splits on '>' and then '.' into a block and a socket.
    for (int i = 0; i + 1 < tokens.size(); i += 2) {
        const QStringList ends = tokens[i + 1].split(QLatin1Char('>'));
        const QStringList out = ends[0].split(QLatin1Char('.'));
        const QStringList in = ends[1].split(QLatin1Char('.'));
        // addConnection must report success even when the new cable evicts an older one.
        QVERIFY(doc.addConnection(tokens[i].toInt(), out[0].toInt(), out[1].toInt(), in[0].toInt(),
                                  in[1].toInt()));
    }

    QList<int> ids;
    for (const BlockConnection* c : doc.blockConnections())
        ids << c->id;
    QCOMPARE(ids, kept);
    QCOMPARE(countItems(doc.patchScene(), PatchCable::Type), kept.size());
    // Every socket records exactly the cables that are left.
    int recorded = 0;
    for (const BlockInstance* b : doc.blockInstances()) {
        for (const BlockConnection* c : b->inputs) {
            QVERIFY(kept.contains(c->id));
            QCOMPARE(c->inBlock, b);
            ++recorded;
        }
        for (const BlockConnection* c : b->outputs) {
            QVERIFY(kept.contains(c->id));
            QCOMPARE(c->outBlock, b);
            ++recorded;
        }
    }
    // Each kept cable appears once on its input side and once on its output side, and no evicted
    // cable appears anywhere.
    QCOMPARE(recorded, 2 * kept.size());
}

void TestPatchDocument::replacingDropsOnlyItsCables()
{
    FixtureHost host;
    PatchDocument doc(&host);
    // 1 -> 3 -> 2 -> 4, and 1 -> 4: block 3 has a cable on each side.
    doc.addBlock(osc, 0, 0, nullptr);
    doc.addBlock(osc, 100, 0, nullptr);
    doc.addBlock(mixer, 0, 100, nullptr);
    doc.addBlock(mixer, 100, 100, nullptr);
    QVERIFY(doc.addConnection(1, 1, 0, 3, 0));
    QVERIFY(doc.addConnection(2, 3, 0, 2, 0));
    QVERIFY(doc.addConnection(3, 2, 0, 4, 0));
    QVERIFY(doc.addConnection(4, 4, 0, 1, 0));

    // The replacement warning is expected, so it does not appear as unexpected output in the test
    // log.
    QTest::ignoreMessage(QtWarningMsg, "Replace [Mixer] instance with id: 3");
    BlockInstance source = sourceInstance(host, mixer, 3);
    QVERIFY(doc.addBlock(mixer, 0, 200, &source));
    // The document drops the cables itself: the canvas is not asked to, which would push steps.
    QCOMPARE(doc.undoStack()->count(), 0);

    QList<int> ids;
    for (const BlockConnection* c : doc.blockConnections())
        ids << c->id;
    QCOMPARE(ids, (QList<int>{3, 4}));
    QCOMPARE(countItems(doc.patchScene(), PatchCable::Type), 2);
    // Block 1 lost the cable to block 3 but keeps cable 4 on its input. Block 2 lost its input but
    // keeps cable 3 on its output.
    QVERIFY(doc.blockInstance(1)->outputs.isEmpty());
    QVERIFY(doc.blockInstance(2)->inputs.isEmpty());
    QCOMPARE(doc.blockInstance(2)->outputs.value(0), doc.blockConnection(3));
    QCOMPARE(doc.blockInstance(1)->inputs.value(0), doc.blockConnection(4));
    QVERIFY(doc.blockInstance(3)->inputs.isEmpty() && doc.blockInstance(3)->outputs.isEmpty());
}

void TestPatchDocument::zoom_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("changed");

    // Steps: "w+" and "w-" are Ctrl+wheel one notch up or down, "s+" and "s-" are plain wheel, and
    // "W+" is Ctrl+Shift+wheel. "in", "out" and "reset" call the zoom slots, "saved" clears the
    // change mark, and "set<n>" calls setZoomLevel.
    QTest::newRow("ctrl+wheel up twice, then reset") << "w+ w+ reset" << 0 << true;
    QTest::newRow("ctrl+wheel up twice") << "w+ w+" << 2 << true;
    QTest::newRow("ctrl+wheel down") << "w-" << -1 << true;
    QTest::newRow("plain wheel scrolls") << "s+ s-" << 0 << false;
    QTest::newRow("ctrl+shift wheel scrolls") << "W+" << 0 << false;
    QTest::newRow("zoom in and out") << "in in out" << 1 << true;
    QTest::newRow("set level 3") << "set3" << 3 << true;
    QTest::newRow("set level -2") << "set-2" << -2 << true;
    QTest::newRow("set level 0 marks nothing") << "set0" << 0 << false;
    // setZoomLevel sets an absolute level rather than adding to the current one: after three steps
    // up, set-1 gives -1.
    QTest::newRow("set level starts from 0") << "w+ w+ w+ set-1" << -1 << true;
    // A patch may say any number of steps; what it says is held to what use reaches.
    QTest::newRow("set level 40") << "set40" << 40 << true;
    QTest::newRow("set level 41 is held at 40") << "set41" << 40 << true;
    QTest::newRow("set level 65535 is held at 40") << "set65535" << 40 << true;
    QTest::newRow("set level -65535 is held at -40") << "set-65535" << -40 << true;
    // Zooming stops where a file's level is held, and a step that does nothing marks nothing.
    QTest::newRow("zoom in stops at 40") << "set40 saved in" << 40 << false;
    QTest::newRow("ctrl+wheel up stops at 40") << "set40 saved w+" << 40 << false;
    QTest::newRow("zoom out stops at -40") << "set-40 saved out out" << -40 << false;
    QTest::newRow("ctrl+wheel down stops at -40") << "set-40 saved w-" << -40 << false;
}

void TestPatchDocument::zoom()
{
    QFETCH(QString, steps);
    QFETCH(int, level);
    QFETCH(bool, changed);

    FixtureHost host;
    PatchDocument doc(&host);
    // The view needs a size so the wheel event lands inside a real viewport.
    doc.resize(400, 300);
    // Builds a wheel event at viewport point (100, 100) with a vertical angle delta. One notch is
    // 120, and it is sent straight to the viewport.
    const auto wheel = [&doc](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(100, 100), doc.viewport()->mapToGlobal(QPoint(100, 100)),
                          QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(doc.viewport(), &event);
    };
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("w+"))
            wheel(120, Qt::ControlModifier);
        else if (step == QLatin1String("w-"))
            wheel(-120, Qt::ControlModifier);
        else if (step == QLatin1String("s+"))
            wheel(120, Qt::NoModifier);
        else if (step == QLatin1String("s-"))
            wheel(-120, Qt::NoModifier);
        else if (step == QLatin1String("W+"))
            wheel(120, Qt::ControlModifier | Qt::ShiftModifier);
        else if (step == QLatin1String("in"))
            doc.zoomIn();
        else if (step == QLatin1String("out"))
            doc.zoomOut();
        else if (step == QLatin1String("reset"))
            doc.zoomReset();
        else if (step == QLatin1String("saved"))
            doc.setChanged(false);
        else if (step.startsWith(QLatin1String("set")))
            doc.setZoomLevel(step.mid(3).toInt());
    }
    QCOMPARE(doc.patchInfo()->zoomLevel, level);
    QCOMPARE(doc.changed(), changed);
    // The view scale must be 1.15 raised to the zoom level, for example about 1.3225 at level 2
    // and about 0.8696 at level -1, on both axes.
    const double scale = std::pow(1.15, level);
    QVERIFY(qAbs(doc.transform().m11() - scale) < 1e-9);
    QVERIFY(qAbs(doc.transform().m22() - scale) < 1e-9);
}

void TestPatchDocument::commentLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    // Only a link ending exactly in lower-case ".ktl" is opened. An upper-case suffix, a URL or
    // ".ktl" inside the name is not opened.
    QTest::newRow("patch file") << "/tmp/tutorial/first.ktl" << true;
    QTest::newRow("upper-case suffix") << "/tmp/tutorial/first.KTL" << false;
    QTest::newRow("web page") << "https://example.org/page.html" << false;
    QTest::newRow("suffix inside the name") << "/tmp/first.ktl.txt" << false;
}

void TestPatchDocument::commentLink()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    FixtureHost host;
    PatchDocument doc(&host);
    doc.commentLink(link);
    // The host is expected to receive the path with native separators, so on Windows it would get
    // backslashes.
    QCOMPARE(host.openedPaths,
             opened ? QStringList({QDir::toNativeSeparators(link)}) : QStringList());
}

void TestPatchDocument::addCommentOnlyInCurrentDocument()
{
    FixtureHost host;
    PatchDocument doc(&host);
    PatchDocument other(&host);
    // The host's "comment" action acts on host.current, not on whichever document is asked to
    // trigger it.
    host.current = &other;
    host.getAction(QStringLiteral("comment"))->trigger();
    QVERIFY(doc.comments().isEmpty());
    QCOMPARE(other.comments().size(), 1);

    host.current = &doc;
    host.getAction(QStringLiteral("comment"))->trigger();
    QCOMPARE(doc.comments().size(), 1);
    QCOMPARE(other.comments().size(), 1);
    const Comment* added = doc.comment(1);
    QVERIFY(added);
    // A comment added by the action is placed at the origin, opens in edit mode and pushes one
    // undo step.
    QCOMPARE(QPoint(added->x, added->y), QPoint(0, 0));
    QVERIFY(doc.patchScene()->commentItem(1)->editing());
    QCOMPARE(doc.undoStack()->count(), 1);
}

void TestPatchDocument::userBlockFiles_data()
{
    QTest::addColumn<QString>("kind");

    // "user" and "missing" register Own as a user block on disk, and "missing" deletes its file
    // before the read. "patch" loads Own from bytes carried with the patch. "library" registers it
    // as a library block.
    QTest::newRow("user block read from its file") << "user";
    QTest::newRow("user block whose file is gone") << "missing";
    QTest::newRow("carried block keeps its bytes") << "patch";
    QTest::newRow("library block is not carried") << "library";
}

void TestPatchDocument::userBlockFiles()
{
    QFETCH(QString, kind);

    FixtureHost host;
    const QByteArray xml = FixtureHost::blockXml(QStringLiteral("Own"), QStringLiteral("Math"),
                                                 QStringLiteral("<v socket=\"out\"/>"));
    QVERIFY(host.addLibraryBlock(xml, kind == QLatin1String("library")
                                          ? BlockDescription::OriginLibrary
                                          : BlockDescription::OriginUser));
    PatchDocument doc(&host);
    // Turning line feeds into CRLF makes the carried bytes differ from the file on disk. A match
    // later proves they were kept rather than read back.
    const QByteArray carriedBytes = QByteArray(xml).replace("\n", "\r\n");
    if (kind == QLatin1String("patch")) {
        doc.addBlockDescription(
            BlockManager::loadBlock(carriedBytes, BlockDescription::OriginPatch));
        BlockInstance source;
        source.description = doc.getBlockDescription(QStringLiteral("Own"));
        source.values = QStringList({"0", "0"});
        // The same source is added twice under ids 1 and 2. The result must still have a single
        // entry for Own.
        for (int id : {1, 2}) {
            source.id = id;
            doc.addBlock(QStringLiteral("Own"), 0, 0, &source);
        }
    } else {
        doc.addBlock(QStringLiteral("Own"), 0, 0, nullptr);
        doc.addBlock(QStringLiteral("Own"), 0, 50, nullptr);
    }
    // An Oscillator from the library is always present, and it must never appear among the user
    // block files.
    doc.addBlock(osc, 0, 100, nullptr);
    if (kind == QLatin1String("missing"))
        QVERIFY(QFile::remove(host.blockFilePath(QStringLiteral("Own"))));

    MessageCapture messages;
    bool ok = false;
    const QHash<QString, BlockDescription> files = doc.getUserBlockFiles(&ok);
    if (kind == QLatin1String("missing")) {
        QVERIFY(!ok);
        QVERIFY(files.isEmpty());
        // An unreadable file makes the whole call fail with an empty result and one warning naming
        // the path.
        QCOMPARE(messages.warnings(),
                 QStringList({"Could not read file : " + host.blockFilePath("Own")}));
        return;
    }
    QVERIFY(ok);
    QVERIFY(messages.warnings().isEmpty());
    if (kind == QLatin1String("library")) {
        QVERIFY(files.isEmpty());
        return;
    }
    QCOMPARE(files.keys(), QStringList({"Own"}));
    const BlockDescription& carried = files.value(QStringLiteral("Own"));
    QCOMPARE(carried.name, QStringLiteral("Own"));
    if (kind == QLatin1String("user")) {
        QCOMPARE(carried.filePath, host.blockFilePath(QStringLiteral("Own")));
        QCOMPARE(carried.rawData, xml);
    } else {
        QVERIFY(carried.filePath.isEmpty());
        QCOMPARE(carried.rawData, carriedBytes);
    }
}

void TestPatchDocument::descriptions()
{
    FixtureHost host;
    PatchDocument doc(&host);
    // The loaded description is copied before storing so that second differs only in category.
    // That difference shows whether a later add with the same name overwrote the stored entry.
    BlockDescription first = BlockManager::loadBlock(
        FixtureHost::blockXml(QStringLiteral("Carried"), QStringLiteral("Math"),
                              QStringLiteral("<v socket=\"in\"/>")),
        BlockDescription::OriginPatch);
    BlockDescription second = first;
    second.category = QStringLiteral("Logic");
    doc.addBlockDescription(first);
    const BlockDescription* stored = doc.getBlockDescription(QStringLiteral("Carried"));
    QVERIFY(stored);
    QCOMPARE(stored->inputs.size(), 1);
    // The stored description's input list points into its own variables, so the stored object must
    // never be moved.
    QCOMPARE(stored->inputs.first(), &stored->variables.front());

    // A copy held elsewhere must not move the stored descriptions on the next write.
    const PatchDocument::Descriptions copy = *doc.getBlockDescriptions();
    doc.addBlockDescription(second);
    doc.addBlockDescription(BlockManager::loadBlock(
        FixtureHost::blockXml(QStringLiteral("Other"), QStringLiteral("Math"), QString()),
        BlockDescription::OriginPatch));
    doc.updateDescriptionOrigin(QStringLiteral("Carried"), BlockDescription::OriginUser);
    doc.updateDescriptionOrigin(QStringLiteral("Unknown"), BlockDescription::OriginUser);
    // After further adds and an origin change, the same name still yields the same pointer. Its
    // category is unchanged and its origin is updated. The unknown name in the other update is
    // ignored without effect.
    QCOMPARE(doc.getBlockDescription(QStringLiteral("Carried")), stored);
    QCOMPARE(stored->category, QStringLiteral("Math"));
    QCOMPARE(stored->origin, BlockDescription::OriginUser);
    QCOMPARE(copy.value(QStringLiteral("Carried")).origin, BlockDescription::OriginPatch);
    // The Math category holds Carried and Other, with the stored Carried first. None of these
    // description calls sets the change mark.
    QCOMPARE(doc.blocksInCategories()->value(QStringLiteral("Math")).size(), 2);
    QCOMPARE(doc.blocksInCategories()->value(QStringLiteral("Math")).first(), stored);
    QVERIFY(!doc.changed());
}

KL_TEST_MAIN(TestPatchDocument)
#include "test_patchdocument.moc"
