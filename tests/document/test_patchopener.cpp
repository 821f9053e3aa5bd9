// The steps that build a document from a decoded patch.
#include "FixtureHost.h"
#include "MessageCapture.h"
#include "OpenOutcome.h"
#include "PatchComment.h"
#include "PatchDocument.h"
#include "PatchOpener.h"
#include "PatchScene.h"
#include "TestMain.h"

#include <QtTest>

namespace {

// A packed block record with one value "0". Each cable entry is {output socket, target block id,
// target input socket}, with the source block being this record.
PackedInstance packed(const QString& name, qint32 id, const QList<QList<qint32>>& cables = {})
{
    PackedInstance block;
    block.name = name;
    block.id = id;
    block.values = QStringList{QStringLiteral("0")};
    block.connections = cables;
    return block;
}

PatchOpener::Library libraryOf(const FixtureHost& host)
{
    // The lambda holds the host by reference, so the host must outlive every use of the returned
    // library.
    return [&host](const QString& name) { return host.library.blockDescription(name); };
}

QString cablesOf(const PatchDocument& doc)
{
    // Renders each stored cable as "id:outBlock.outSocket>inBlock.inSocket", in the document's
    // order, joined by spaces for one string comparison.
    QStringList lines;
    for (const BlockConnection* c : doc.blockConnections())
        lines << QStringLiteral("%1:%2.%3>%4.%5")
                     .arg(c->id)
                     .arg(c->outBlock->id)
                     .arg(c->outBlockSocketId)
                     .arg(c->inBlock->id)
                     .arg(c->inBlockSocketId);
    return lines.join(QLatin1Char(' '));
}

} // namespace

class TestPatchOpener : public QObject
{
    Q_OBJECT
private slots:
    void cables_data();
    void cables();
    void binding();
    void blocksWithoutDescription();
    void commentsKeepTheirText();
    void namelessFiles_data();
    void namelessFiles();
    void commentsOfOneId_data();
    void commentsOfOneId();
    void wideCarriedBlocks_data();
    void wideCarriedBlocks();
};

void TestPatchOpener::cables_data()
{
    // Oscillators 1 and 2 (one input, one output) and Mixer 3 (two inputs, one output); each
    // row gives the cables stored with block 1, then those with block 2.
    QTest::addColumn<QList<QList<qint32>>>("fromOne");
    QTest::addColumn<QList<QList<qint32>>>("fromTwo");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("warning");

    using Cables = QList<QList<qint32>>;
    // Cable ids are assigned from 0 in stored order, block 1's cables first, so block 2's first
    // cable is 1.
    QTest::newRow("numbered from 0 in stored order")
        << Cables{{0, 3, 0}} << Cables{{0, 3, 1}} << "0:1.0>3.0 1:2.0>3.1" << QString();
    QTest::newRow("the last cable to an input wins")
        << Cables{{0, 3, 0}} << Cables{{0, 3, 0}} << "1:2.0>3.0"
        << "One cable of the patch was left out: a socket takes one cable, and the last one to "
           "it was kept.";
    // 255 cables to input 3.0 get ids 0 to 254. Only the last, 254, is kept, and the other 254 are
    // counted in the warning.
    QTest::newRow("255 cables on one input keep one")
        <<
        [] {
            Cables many;
            for (int i = 0; i < 255; ++i)
                many.append({0, 3, 0});
            return many;
        }()
        << Cables{} << "254:1.0>3.0"
        << "254 cables of the patch were left out: a socket takes one cable, and the last one "
           "to each was kept.";
    QTest::newRow("the last cable from an output wins")
        << Cables{{0, 3, 0}, {0, 3, 1}} << Cables{} << "1:1.0>3.1"
        << "One cable of the patch was left out: a socket takes one cable, and the last one to "
           "it was kept.";
    // Cable 0 takes 3.0 and is evicted when cable 1 leaves the same output for 3.1. That frees 3.0
    // for block 2's cable 2, so one cable is left out in all.
    QTest::newRow("a socket freed by a later cable is free again")
        << Cables{{0, 3, 0}, {0, 3, 1}} << Cables{{0, 3, 0}} << "1:1.0>3.1 2:2.0>3.0"
        << "One cable of the patch was left out: a socket takes one cable, and the last one to "
           "it was kept.";
    // Block 2's entries name input 7, block 9, output 1 and a two-number entry. All are refused
    // without a warning and evict nothing, so cable 0 stays.
    QTest::newRow("a refused cable takes no socket")
        << Cables{{0, 3, 0}} << Cables{{0, 3, 7}, {0, 9, 0}, {1, 3, 0}, {0, 3}} << "0:1.0>3.0"
        << QString();
}

void TestPatchOpener::cables()
{
    QFETCH(QList<QList<qint32>>, fromOne);
    QFETCH(QList<QList<qint32>>, fromTwo);
    QFETCH(QString, kept);
    QFETCH(QString, warning);

    FixtureHost host;
    PatchDocument doc(&host);
    PackedPatch patch;
    patch.blocks << packed("Oscillator", 1, fromOne) << packed("Oscillator", 2, fromTwo)
                 << packed("Mixer", 3);
    // addBlocks returns how many blocks were left out; every block here has a library description.
    QCOMPARE(PatchOpener::addBlocks(&doc, patch, libraryOf(host)), 0);
    MessageCapture messages;
    // The capture starts after the blocks are added, so only warnings from adding cables are
    // compared.
    PatchOpener::addCables(&doc, patch);
    QCOMPARE(cablesOf(doc), kept);
    QCOMPARE(messages.warnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
}

void TestPatchOpener::binding()
{
    FixtureHost host;
    PatchDocument doc(&host);
    const QByteArray echo = FixtureHost::blockXml(QStringLiteral("Echo"), QStringLiteral("Fx"),
                                                  QStringLiteral("<v socket=\"in\"/>"));
    PackedPatch patch;
    patch.blocks << packed("Nowhere", 1) << packed("Nowhere", 2) << packed("Echo", 3)
                 << packed("Mixer", 4) << packed("Mixer", 5) << packed("Audio Output", 6)
                 << packed("Cut", 7) << packed("Oscillator", 8) << packed("Elsewhere", 9);
    // Hashes are set out of block order. The two unserved names get different hashes, and the test
    // expects only the first block of each name to be listed.
    patch.blocks[0].hash = QStringLiteral("1111");
    patch.blocks[8].hash = QStringLiteral("9999");
    patch.blocks[1].hash = QStringLiteral("2222");
    patch.blocks[3].hash = patch.blocks[4].hash = QStringLiteral("abcd");
    patch.blocks[5].hash = QStringLiteral("abcd");
    // Oscillator carries the library's own hash, so it counts neither as different nor as not
    // found.
    patch.blocks[7].hash = host.library.blockDescription("Oscillator")->hash;
    // A carried block whose file was cut short still names itself, one that does not parse at
    // all names nothing. Two names that nothing serves are more than the one file that names
    // nothing could have been: both are asked for.
    const QByteArray cut = FixtureHost::blockXml(QStringLiteral("Cut"), QStringLiteral("Fx"),
                                                 QStringLiteral("<v socket=\"in\"/>"))
                               .left(40);
    const PatchOpener::Binding binding =
        PatchOpener::bindBlocks(&doc, patch, {echo, cut, QByteArray("junk")}, libraryOf(host));

    // Nowhere is listed once though two blocks use it. The junk file is not presumed to be either
    // name, because two names lack a source.
    QCOMPARE(binding.notFound, (QStringList{"Nowhere", "Elsewhere"}));
    QCOMPARE(binding.notFoundHashes, (QStringList{"1111", "9999"}));
    QCOMPARE(binding.different, QStringList{"Mixer"});
    // The truncated Cut file still yields its name, so Cut is reported as damaged rather than as
    // not found.
    QCOMPARE(binding.damaged, QStringList{"Cut"});
    QVERIFY(binding.unnamedDamaged.isEmpty());
    QVERIFY(binding.usesCarried);
    QVERIFY(doc.getBlockDescription("Echo"));

    MessageCapture messages;
    // Four blocks are left out: two Nowhere, Cut and Elsewhere. The five kept are Echo, both
    // Mixers, Audio Output and Oscillator, with Echo bound to the carried description.
    QCOMPARE(PatchOpener::addBlocks(&doc, patch, libraryOf(host)), 4);
    QCOMPARE(doc.blockInstances().size(), 5);
    QCOMPARE(doc.blockInstance(3)->description, doc.getBlockDescription("Echo"));
    // One line per name, however many of its blocks are left out.
    QCOMPARE(messages.texts(QtDebugMsg),
             (QStringList{"2 block(s) Nowhere left out: the description is missing",
                          "1 block(s) Cut left out: the description is missing",
                          "1 block(s) Elsewhere left out: the description is missing"}));
}

// A carried file that no longer names its block is taken for the block nothing serves, as
// long as there are as many such files as such names; a patch that carries nothing is asked
// for; one that uses only the library carries nothing it uses.
void TestPatchOpener::namelessFiles_data()
{
    // files are the carried block files, and presumed is the expected unnamedDamaged list.
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QStringList>("notFound");
    QTest::addColumn<QStringList>("presumed");
    QTest::newRow("one nameless file")
        << QList<QByteArray>{"junk"} << QStringList() << QStringList{"Nowhere"};
    // Two unreadable files and one unserved name still presume that name, since the files
    // outnumber the names.
    QTest::newRow("two nameless files")
        << QList<QByteArray>{"junk", ""} << QStringList() << QStringList{"Nowhere"};
    QTest::newRow("no file") << QList<QByteArray>() << QStringList{"Nowhere"} << QStringList();
}

void TestPatchOpener::namelessFiles()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QStringList, notFound);
    QFETCH(QStringList, presumed);
    FixtureHost host;
    PatchDocument doc(&host);
    PackedPatch patch;
    patch.blocks << packed("Oscillator", 1) << packed("Nowhere", 2) << packed("Nowhere", 3);
    const PatchOpener::Binding binding =
        PatchOpener::bindBlocks(&doc, patch, files, libraryOf(host));
    QCOMPARE(binding.notFound, notFound);
    QCOMPARE(binding.unnamedDamaged, presumed);
    // usesCarried stays false in every row, since no carried file serves a block here.
    QVERIFY(!binding.usesCarried);
}

// A later comment of an id takes a free one, the lowest above 0 and 0 last, never one a later
// comment of the patch has; past the ids a record has, comments are left out and counted.
void TestPatchOpener::commentsOfOneId_data()
{
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("leftOut");
    // The second 5 cannot keep 5. It takes 1, the lowest free id above 0, which no later comment
    // claims.
    QTest::newRow("5, 5, 6") << QList<int>{5, 5, 6} << QList<int>{5, 1, 6} << 0;
    // The second 1 skips 2 and 0 because later comments hold them, so it takes 3.
    QTest::newRow("1, 1, 2, 0") << QList<int>{1, 1, 2, 0} << QList<int>{1, 3, 2, 0} << 0;
    QTest::newRow("7 three times") << QList<int>{7, 7, 7} << QList<int>{7, 1, 2} << 0;
    QList<int> all;
    QList<int> kept;
    // Ids 1 to 65534 are all taken. The first extra 1 falls back to 0, and the second has no id
    // left, so it is the one comment counted as left out.
    for (int id = 1; id <= 65534; ++id)
        all << id;
    kept = all;
    all << 1 << 1;
    kept << 0;
    QTest::newRow("1 to 65,534, then 1 twice") << all << kept << 1;
}

void TestPatchOpener::commentsOfOneId()
{
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, ids);
    QFETCH(int, leftOut);
    FixtureHost host;
    PatchDocument doc(&host);
    PackedPatch patch;
    for (int i = 0; i < stored.size(); ++i)
        patch.comments << Comment{stored[i], i, 0, QString::number(i)};
    // Each comment's text is its stored position, so the text check ties each kept id to the
    // record it came from.
    QCOMPARE(PatchOpener::addComments(&doc, patch), leftOut);
    QCOMPARE(doc.comments().size(), ids.size());
    // The i-th comment kept is the one stored i-th, under its id.
    for (int i = 0; i < ids.size(); ++i) {
        const Comment* c = doc.comment(ids[i]);
        QVERIFY2(c, qPrintable(QString::number(ids[i])));
        QCOMPARE(c->text, QString::number(i));
    }
}

void TestPatchOpener::blocksWithoutDescription()
{
    FixtureHost host;
    PatchDocument doc(&host);
    PackedPatch patch;
    patch.nodeId = 5;
    patch.blocks << packed("Oscillator", 1) << packed("Mixer", 2);
    patch.blocks[1].nodeValue = 9;
    patch.blocks[1].values.clear();
    // Block 1 has no node value of its own and takes the patch's nodeId 5. Block 2's own value 9
    // is used instead.
    QCOMPARE(PatchOpener::addBlocks(&doc, patch, libraryOf(host)), 0);
    QCOMPARE(doc.blockInstance(1)->nodeId, 5);
    QCOMPARE(doc.blockInstance(2)->nodeId, 9);
    // Values the record lacks come from the description.
    QCOMPARE(doc.blockInstance(2)->values.size(),
             int(host.library.blockDescription("Mixer")->variables.size()));
}

void TestPatchOpener::commentsKeepTheirText()
{
    FixtureHost host;
    PatchDocument doc(&host);
    PackedPatch patch;
    patch.comments << Comment{3, 10, 20, QStringLiteral("plain")}
                   << Comment{4, 30, 40, QStringLiteral("<b>bold</b>")};
    PatchOpener::addComments(&doc, patch);
    QCOMPARE(doc.comments().size(), 2);
    QCOMPARE(doc.comment(3)->text, QStringLiteral("plain"));
    QCOMPARE(doc.comment(4)->text, QStringLiteral("<b>bold</b>"));
    // The point (31, 41) lies just inside the second comment placed at (30, 40).
    QGraphicsItem* item = doc.patchScene()->itemAt(QPointF(31, 41), QTransform());
    QVERIFY(item && item->type() == PatchComment::Type);
    // The text is kept as rich text, so the item's plain text drops the tags.
    QCOMPARE(static_cast<PatchComment*>(item)->toPlainText(), QStringLiteral("bold"));
}

KL_TEST_MAIN(TestPatchOpener)
#include "test_patchopener.moc"

// A carried block may declare as many editable variables as the inspector shows at once; one
// that declares more is refused with its reason, and the rest of the patch comes through.
void TestPatchOpener::wideCarriedBlocks_data()
{
    // editable is how many editable int32_t variables the Wide block declares, besides its one
    // input socket.
    QTest::addColumn<int>("editable");
    QTest::addColumn<QString>("refusal");
    const QString refusal = "- Wide (1 block): the block file the patch carries for it declares "
                            "more than 256 editable variables";
    // Exactly the maximum is accepted, and one more is refused with the reason line.
    QTest::newRow("at the bound") << BlockManager::maxEditableVariables << QString();
    QTest::newRow("one past the bound") << BlockManager::maxEditableVariables + 1 << refusal;
    QTest::newRow("6,000") << 6000 << refusal;
}

void TestPatchOpener::wideCarriedBlocks()
{
    QFETCH(int, editable);
    QFETCH(QString, refusal);
    QString variables = QStringLiteral("<v socket=\"in\"/>");
    for (int i = 0; i < editable; ++i)
        variables += QStringLiteral("<v name=\"v%1\" dtype=\"int32_t\" editable=\"1\"/>").arg(i);
    const QByteArray wide =
        FixtureHost::blockXml(QStringLiteral("Wide"), QStringLiteral("Fx"), variables);
    FixtureHost host;
    PatchDocument doc(&host);
    PackedPatch patch;
    patch.blocks << packed("Oscillator", 1) << packed("Wide", 2) << packed("Mixer", 3);

    MessageCapture messages;
    OpenOutcome outcome;
    // The binding and the left-out list both feed the outcome, whose report is then searched line
    // by line.
    outcome.addBinding(PatchOpener::bindBlocks(&doc, patch, {wide}, libraryOf(host)));
    PatchOpener::LeftOut leftOut;
    PatchOpener::addBlocks(&doc, patch, libraryOf(host), &leftOut);
    outcome.addLeftOut(leftOut);

    QVERIFY(doc.blockInstance(1));
    QVERIFY(doc.blockInstance(3));
    // The report is split into lines so the refusal must match one whole line. The failure message
    // shows all lines joined by '|'.
    const QStringList lines = outcome.report(true).split(QLatin1Char('\n'));
    if (refusal.isEmpty()) {
        QVERIFY(doc.blockInstance(2));
        QVERIFY2(outcome.whole(), qPrintable(lines.join('|')));
    } else {
        QVERIFY(!doc.blockInstance(2));
        QVERIFY(!outcome.whole());
        QVERIFY2(lines.contains(refusal), qPrintable(lines.join('|')));
    }
}
