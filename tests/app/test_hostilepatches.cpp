// Large and hostile patch files through the main window's open path, and documents whose ids
// do not fit a record through save and reopen.
#include "BinaryPacker.h"
#include "BinaryUtil.h"
#include "BlockDescription.h"
#include "BlockInstance.h"
#include "BlockManager.h"
#include "CanvasBlock.h"
#include "Comment.h"
#include "FirmwareImages.h"
#include "Help.h"
#include "MainWindow.h"
#include "MessageCapture.h"
#include "MessageHandler.h"
#include "ModalDriver.h"
#include "PatchComment.h"
#include "PatchDocument.h"
#include "PatchFile.h"
#include "PatchScene.h"
#include "PipeWatchdog.h"
#include "Preferences.h"
#include "RecordBuilder.h"
#include "RecordFit.h"
#include "SaveWindow.h"
#include "ShownText.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUndoStack>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using Cables = QVector<RecordBuilder::Cable>;

// Builds a minimal block file with one input and one output socket, whose function copies the
// input to the output. The name goes in unescaped, in both the block's name and its data name, so
// callers whose names hold markup pass them through xmlEscaped first.
QByteArray carriedBlock(const QByteArray& name)
{
    return "<block name=\"" + name + "\">\n<category>Effects</category>\n<data name=\"" + name +
           "_data\">\n<var socket=\"in\" info=\"In\"/>\n<var socket=\"out\" info=\"Out\"/>\n"
           "</data>\n<function name=\"echo\">data->out0 = data->in0[0];</function>\n</block>\n";
}

// A name as a block file writes it: markup escaped.
QByteArray xmlEscaped(const QByteArray& text)
{
    // The bytes are read as UTF-8, and Qt's toHtmlEscaped turns <, >, & and " into entities.
    // Written back out as UTF-8, the name matches what a block file holds for it, while the record
    // keeps the raw bytes.
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// A 200 x 200 picture file: a rich text that loaded it would be that large.
QString writeSquare(const QString& folder)
{
    // The picture is filled red and saved as PNG. An empty path comes back when saving fails, and
    // initTestCase checks for that before any test relies on the picture.
    QImage square(200, 200, QImage::Format_RGB32);
    square.fill(Qt::red);
    const QString path = folder + QStringLiteral("/square.png");
    return square.save(path) ? path : QString();
}

// `count` Gains at random places across 20,000 pixels, each output feeding the first input of
// another picked at random.
RecordBuilder longCables(const QByteArray& gain, int count)
{
    // The fixed seed makes every run build the same positions and the same cable targets, so the
    // row's counts and the save and reopen comparison hold from run to run.
    std::mt19937 random(7);
    // Inclusive bounds: each coordinate is one of 20,001 values from 0 to 20,000. Cables between
    // far-apart blocks span up to the whole width.
    std::uniform_int_distribution<int> place(0, 20000);
    // The ids 1 to count, shuffled, become the block each Gain's output feeds. Each id is used
    // once, so no input gets two cables and the one-cable rule drops none of the 3,000.
    std::vector<quint32> targets;
    for (int i = 1; i <= count; ++i)
        targets.push_back(quint32(i));
    std::shuffle(targets.begin(), targets.end(), random);
    // A Gain drawn to feed itself has its target swapped with the next slot, wrapping to the
    // first. With count 3 and targets [1, 3, 2], slot 0 holds 1 and is swapped with slot 1, giving
    // [3, 1, 2].
    for (int i = 0; i < count; ++i) {
        if (targets[size_t(i)] == quint32(i + 1))
            std::swap(targets[size_t(i)], targets[size_t((i + 1) % count)]);
    }
    RecordBuilder patch;
    for (int i = 0; i < count; ++i) {
        // Block i+1 gets the value text "0" and one cable from its output 0 to input 0 of its
        // drawn target.
        patch.block("Gain", gain, quint32(i + 1), quint32(place(random)), quint32(place(random)),
                    "0", {{0, targets[size_t(i)], 0}});
    }
    return patch;
}

// The hash is the one the program computes when it loads this XML as a block a patch carries. A
// record that names this hash lets the open match the instance with the carried file.
QByteArray hashOf(const QByteArray& xml)
{
    return BlockManager::loadBlock(xml, BlockDescription::OriginPatch).hash.toLatin1();
}

// A Sine (id 1) and a Gain (id 2) of the fixture library, the Sine feeding the Gain.
RecordBuilder sineIntoGain(const BlockManager& library)
{
    // Hashes come from the library passed in, so the records match the descriptions the window's
    // own library loads from the same fixture folder.
    const QByteArray sine = library.blockDescription("Sine")->hash.toLatin1();
    const QByteArray gain = library.blockDescription("Gain")->hash.toLatin1();
    RecordBuilder patch;
    // Values are ';'-separated, so "440;0" gives the Sine two values. The cable runs from the
    // Sine's output 0 to input 0 of block 2.
    patch.block("Sine", sine, 1, 100, 100, "440;0", Cables{{0, 2, 0}});
    patch.block("Gain", gain, 2, 100, 300, "0");
    return patch;
}

// A carried block of one input and `outputs` outputs.
QByteArray fanBlock(int outputs)
{
    // The output socket is repeated once per output. fanBlock(257) has outputs 0 to 256, which is
    // why shape can put a cable on socket 256 and fan out to 257 Gains.
    return "<block name=\"Fan\"><category>Effects</category><data name=\"fan_data\">"
           "<var socket=\"in\" info=\"In\"/>" +
           QByteArray("<var socket=\"out\" info=\"Out\"/>").repeated(outputs) +
           "</data><function name=\"fan\">x</function></block>";
}

// Every item of a document as a line: blocks by id with the description they use, place,
// node id and values; cables by their ends; comments by id with place and text.
QStringList itemsOf(PatchDocument* doc)
{
    // Blocks and comments keep the document's order. Two documents compare equal only when the
    // open of a saved file rebuilt them in the same order with the same ids, places and values.
    QStringList items;
    for (const BlockInstance* b : doc->blockInstances()) {
        items << QStringLiteral("block %1 ").arg(b->id) + b->description->name + " " +
                     b->description->hash +
                     QStringLiteral(" at %1,%2 node %3: ").arg(b->x).arg(b->y).arg(b->nodeId) +
                     b->values.join(';');
    }
    // Cables are sorted by their text before they are appended, so a different order of
    // connections after a reopen does not count as a difference.
    QStringList cables;
    for (const BlockConnection* c : doc->blockConnections()) {
        cables << QStringLiteral("cable %1.%2 > %3.%4")
                      .arg(c->outBlock->id)
                      .arg(c->outBlockSocketId)
                      .arg(c->inBlock->id)
                      .arg(c->inBlockSocketId);
    }
    cables.sort();
    items << cables;
    for (const Comment* c : doc->comments())
        items << QStringLiteral("comment %1 at %2,%3: ").arg(c->id).arg(c->x).arg(c->y) + c->text;
    return items;
}

// A value text that, 1,025 times over, takes a patch past 64 MiB.
const QString bigValue = QString(65500, QLatin1Char('v'));

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and init and cleanup wrap every row in a fresh settings store, program folder
// and main window.
class TestHostilePatches : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostileFiles_data();
    void hostileFiles();
    void filesNotRead_data();
    void filesNotRead();
    void deepRichTextShows_data();
    void deepRichTextShows();
    void deepRichTextChild();
    void carriedBlocksKeepTheSaveAsBox_data();
    void carriedBlocksKeepTheSaveAsBox();
    void idsSurviveSaveAndReopen_data();
    void idsSurviveSaveAndReopen();
    void longBlockListsAreCut();
    void notFoundBoxIsPlain();
    void commentsLoadNoImage();
    void saveRefusesWhatDoesNotFit_data();
    void saveRefusesWhatDoesNotFit();
    void pasteRefusesWhatDoesNotFit_data();
    void pasteRefusesWhatDoesNotFit();
    void editsRefusedWhenTheyWouldNotFit_data();
    void editsRefusedWhenTheyWouldNotFit();
    void editsRefusedAfterOtherEdits_data();
    void editsRefusedAfterOtherEdits();

private:
    // Documents that do not fit a record, made through the mutators that open and paste use.
    void shape(PatchDocument* doc, const QString& kind);
    // Program folder holding the fixture block library copied in by init. It is replaced for every
    // test so no block from an earlier row remains.
    std::unique_ptr<TempProgramDir> program;
    // Folder the rows write their patch files into. It is also the default patch path, so saves
    // without an explicit path land here.
    std::unique_ptr<QTemporaryDir> files;
    // Main window under test, built anew for each row. It is destroyed first in cleanup.
    std::unique_ptr<MainWindow> window;
    // Files the hostile files point at.
    QTemporaryDir pointedAt;
    // Path of the 200 × 200 picture in pointedAt. It is written once in initTestCase and stays
    // valid for the whole run, since pointedAt lives as long as the test object.
    QString square;
};

void TestHostilePatches::initTestCase()
{
    // The picture lives in pointedAt rather than files because files is replaced per test.
    // Comments in several rows point at this fixed path.
    square = writeSquare(pointedAt.path());
    QVERIFY(!square.isEmpty());
}

void TestHostilePatches::init()
{
    // Clearing the settings keeps the recent files and preferences of one row from reaching the
    // next. Rows check recentFileList, so a leftover entry would break them.
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    QVERIFY(program->copyIn(testsupport::sourcePath("tests/app/fixtures/blocks"), "blocks"));
    files = std::make_unique<QTemporaryDir>();
    // The default patch path is set before the window is built, so the new window starts from it.
    QSettings().setValue(Preferences::DefaultPatchPath, files->path());
    window = std::make_unique<MainWindow>();
}

void TestHostilePatches::cleanup()
{
    // Torn down in reverse order of creation, so the window goes before the folders its documents
    // and library point into.
    window.reset();
    files.reset();
    program.reset();
}

// What opening a hostile file comes to: the patch opened whole, under its file's path; opened
// in part, in a tab not tied to the file; opened in a tab not tied to the file since Save would
// refuse what opened; or refused, with an empty tab not tied to it.
enum class Outcome
{
    Whole,
    WithoutPath,
    Unsavable,
    Refused
};
// Q_DECLARE_METATYPE lets Outcome be a QTest column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Outcome)

void TestHostilePatches::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("cables");
    QTest::addColumn<int>("comments");
    const Outcome whole = Outcome::Whole;
    const Outcome partly = Outcome::WithoutPath;
    const Outcome unsavable = Outcome::Unsavable;
    const Outcome refused = Outcome::Refused;

    // A separate library loaded from the same fixture folder supplies the Sine and Gain hashes the
    // records name. They match what the window's library reports.
    BlockManager library;
    library.loadBlocks(testsupport::sourcePath("tests/app/fixtures/blocks"),
                       BlockDescription::OriginLibrary);
    const QByteArray sine = library.blockDescription("Sine")->hash.toLatin1();
    const QByteArray gain = library.blockDescription("Gain")->hash.toLatin1();
    const QString tooMany = QStringLiteral("Cant open patch. It holds more than 65536 blocks or "
                                           "comments, or more than 2097152 values or cables.");

    // 61 KB of file that inflates to 4.5 million block records.
    QTest::newRow("4.5 million empty block records")
        << RecordBuilder().emptyBlocks(4500000).file() << refused << tooMany << 0 << 0 << 0;
    // 65,537 comments is one past the 65,536 that the refusal message allows. A Sine and a Gain
    // are included so the refusal cannot rest on an empty patch.
    RecordBuilder comments = sineIntoGain(library);
    for (int i = 0; i < 65537; ++i)
        comments.comment(1, 10, 10, "");
    QTest::newRow("65,537 comments") << comments.file() << refused << tooMany << 0 << 0 << 0;
    // 65 blocks of 32,768 values, and 8,225 blocks of 255 cables: each a little over 32 a
    // block for the largest patch.
    RecordBuilder values;
    // 32,767 semicolons split into 32,768 empty values. 65 blocks of them make 65 × 32,768 =
    // 2,129,920 values, past 2,097,152.
    const QByteArray manyValues = QByteArray(32767, ';');
    for (quint32 id = 1; id <= 65; ++id)
        values.block("Sine", sine, id, 0, 0, manyValues);
    QTest::newRow("2,129,920 values") << values.file() << refused << tooMany << 0 << 0 << 0;
    RecordBuilder cables;
    // 8,225 × 255 = 2,097,375 cables, 223 past 2,097,152. Each block's cable c runs from its own
    // output c to its own input c.
    for (quint32 id = 1; id <= 8225; ++id) {
        Cables out;
        for (quint32 c = 0; c < 255; ++c)
            out.push_back({c, id, c});
        cables.block("Sine", sine, id, 0, 0, "440;0", out);
    }
    QTest::newRow("2,097,375 cables") << cables.file() << refused << tooMany << 0 << 0 << 0;

    // 255 cables from the Sine's output to the Gain's first input, and as many from 255 Sines.
    RecordBuilder oneInput;
    // 255 identical cables, all from output 0 to input 0 of block 300. One is kept and 254 are
    // reported, which leaves 2 blocks and 1 cable.
    oneInput.block("Sine", sine, 1, 100, 100, "440;0", Cables(255, {0, 300, 0}));
    oneInput.block("Gain", gain, 300, 100, 300, "0");
    QTest::newRow("255 cables on one input, one block")
        << oneInput.file() << whole << "254 cables of the patch were left out" << 2 << 1 << 0;
    RecordBuilder manySources;
    // 255 Sines side by side, 10 pixels apart, each feeding input 0 of the Gain at id 300. Only
    // one cable reaches the input, so 256 blocks remain with one cable.
    for (quint32 id = 1; id <= 255; ++id)
        manySources.block("Sine", sine, id, 10 * id, 100, "440;0", Cables{{0, 300, 0}});
    manySources.block("Gain", gain, 300, 100, 300, "0");
    QTest::newRow("255 cables on one input, 255 blocks")
        << manySources.file() << whole << "254 cables of the patch were left out" << 256 << 1 << 0;
    RecordBuilder fanOut;
    // Both cables leave the Sine's output 0, one to each of the Gain's first two inputs. The row
    // expects one of them kept and one reported.
    fanOut.block("Sine", sine, 1, 100, 100, "440;0", Cables{{0, 2, 0}, {0, 2, 1}});
    fanOut.block("Gain", gain, 2, 100, 300, "0");
    QTest::newRow("one output, two cables")
        << fanOut.file() << whole << "One cable of the patch was left out" << 2 << 1 << 0;

    // A user block carried in the file that cannot be read: the library's blocks still open,
    // the user is told which blocks were left out, and the tab is not tied to the file, whose
    // Save would write it back without them.
    const QByteArray echo = carriedBlock("Echo");
    RecordBuilder withEcho = sineIntoGain(library);
    // Block 3 is the carried Echo, feeding input 1 of the Gain. Whole, the file opens 3 blocks and
    // 2 cables; with the Echo left out, its cable goes too.
    withEcho.block("Echo", hashOf(echo), 3, 300, 100, "0", Cables{{0, 2, 1}});
    const QByteArray compressed = qCompress(echo);
    const QString damaged =
        QStringLiteral("- Echo (1 block): the block file the patch carries for it is damaged\n");
    const QString unreadable = QStringLiteral(
        "- Echo (1 block): the block file the patch carries for it cannot be read\n");
    // Half of the packed Echo file is cut off, which leaves a stream that ends early.
    QTest::newRow("carried block cut short")
        << withEcho.file({compressed.left(compressed.size() / 2)}) << partly << damaged << 2 << 1
        << 0;
    // Eight bytes just before the stream's last four are flipped with 0x5A. The length prefix and
    // the zlib header stay as they were, but the data no longer unpacks to what was packed.
    QByteArray corrupt = compressed;
    for (int i = corrupt.size() - 12; i < corrupt.size() - 4; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    QTest::newRow("carried block corrupt")
        << withEcho.file({corrupt}) << partly << damaged << 2 << 1 << 0;
    QTest::newRow("carried block whole")
        << withEcho.file({compressed}) << whole << QString() << 3 << 2 << 0;
    QByteArray manyElements = echo;
    // 131,072 empty <a/> elements are added inside the block, besides its own elements.
    manyElements.replace("</block>", QByteArray(131072, 'x').replace("x", "<a/>") + "</block>");
    QTest::newRow("carried block of 131,073 elements")
        << withEcho.file({qCompress(manyElements)}) << partly << unreadable << 2 << 1 << 0;
    QByteArray deep = echo;
    // 65 <a> tags opened and then closed inside the block give a nesting 65 levels deeper than the
    // block element.
    deep.replace("</block>", QByteArray(65, 'x').replace("x", "<a>") +
                                 QByteArray(65, 'x').replace("x", "</a>") + "</block>");
    QTest::newRow("carried block nested 65 deep")
        << withEcho.file({qCompress(deep)}) << partly << unreadable << 2 << 1 << 0;
    // Entity a is 1,000 characters and b is ten a's, so each &b; stands for 10,000 characters. The
    // info element's ten &b; come to 100,000 characters from a declaration of about a kilobyte.
    QByteArray entities = "<!DOCTYPE block [<!ENTITY a \"" + QByteArray(1000, 'a') +
                          "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n" + echo;
    entities.replace("</block>", "<info>&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;</info></block>");
    QTest::newRow("carried block that expands entities")
        << withEcho.file({qCompress(entities)}) << partly << unreadable << 2 << 1 << 0;
    // A damaged copy of a block the library has costs no block, but still the file.
    const QByteArray sineFile =
        testsupport::readFile(testsupport::sourcePath("tests/app/fixtures/blocks/sine.xml"));
    const QByteArray sineCompressed = qCompress(sineFile);
    QTest::newRow("damaged copy of a library block")
        << sineIntoGain(library).file({sineCompressed.left(sineCompressed.size() / 2)}) << partly
        << "- Sine: the block file the patch carries for it is damaged; another description of "
           "it is used"
        << 2 << 1 << 0;

    // Parts by the thousand, each of which would have been a box of its own.
    QList<QByteArray> junk;
    // Ten thousand identical damaged parts. The warning sums them up in one line instead of one
    // line or box each.
    for (int i = 0; i < 10000; ++i)
        junk << QByteArray("\x00\x00\x00\x10junk", 8);
    QTest::newRow("10,000 damaged carried parts")
        << sineIntoGain(library).file(junk) << partly
        << "- 10000 block files the patch carries are damaged" << 2 << 1 << 0;
    QList<QByteArray> named;
    for (int i = 0; i < 1000; ++i) {
        // Each of the 1,000 blocks B0 to B999 is packed and loses its last 6 bytes. None of them
        // is used by an instance, so the two library blocks still open.
        const QByteArray part = qCompress(carriedBlock("B" + QByteArray::number(i)));
        named << part.left(part.size() - 6);
    }
    QTest::newRow("1,000 carried blocks cut short")
        << sineIntoGain(library).file(named) << partly
        << "- B0: the block file the patch carries for it is damaged; another description" << 2 << 1
        << 0;
    // The same file is checked against other parts of the one warning: B19 is the last of the 20
    // names listed, and 1,000 − 20 = 980 are counted as "and 980 more".
    QTest::newRow("1,000 carried blocks cut short, the rest counted")
        << sineIntoGain(library).file(named) << partly << "- B19: the block file" << 2 << 1 << 0;
    QTest::newRow("1,000 carried blocks cut short, 20 listed")
        << sineIntoGain(library).file(named) << partly << "\nand 980 more\n"
        << 2 << 1 << 0;

    // Texts of the file reach boxes as plain text and bounded, rich text of the file loads
    // nothing, and long cables and long comments settle at once (every row is painted).
    const auto damagedNamed = [&](const QByteArray& name) {
        // Inside the carried XML the name is escaped. The record carries it raw, so the report
        // shows exactly what the record said, and only half of the packed file is kept so that it
        // is reported as damaged.
        const QByteArray xml = carriedBlock(xmlEscaped(name));
        RecordBuilder patch = sineIntoGain(library);
        patch.block(name, hashOf(xml), 3, 300, 100, "0", Cables{{0, 2, 1}});
        const QByteArray packed = qCompress(xml);
        return patch.file({packed.left(packed.size() / 2)});
    };
    QTest::newRow("block name that is an image tag")
        << damagedNamed("<img src=\"/dev/zero\">") << partly
        << "- <img src=\"/dev/zero\"> (1 block): the block file the patch carries for it is "
           "damaged"
        << 2 << 1 << 0;
    // The bytes E2 80 AE are the UTF-8 form of U+202E, the right-to-left override. The expected
    // warning shows a U+FFFD replacement character in its place, with the tags as typed.
    QTest::newRow("block name in bold, turned right to left")
        << damagedNamed("<b>Bold</b>\xE2\x80\xAE"
                        "evil")
        << partly << QString("- <b>Bold</b>\uFFFDevil (1 block)") << 2 << 1 << 0;
    // A name of 65,535 characters is cut to its first 60 and an ellipsis (U+2026), with its full
    // length in parentheses.
    QTest::newRow("block name of 65,535 characters")
        << damagedNamed(QByteArray(65535, 'n')) << partly
        << QString("- " + QString(60, 'n') + QChar(0x2026) + " (65535 characters) (1 block)") << 2
        << 1 << 0;
    // A name in the report of instances left out, where a box would take it for markup. The
    // first instance of an id is built; a later one would have taken its place, and a Save
    // would have written fewer blocks than the file holds.
    const auto twiceNamed = [&](const QByteArray& name) {
        // Two records share id 3. The carried file is whole, so only the repeat is left out: the
        // Sine, the Gain and the first instance make 3 blocks.
        const QByteArray xml = carriedBlock(xmlEscaped(name));
        RecordBuilder patch = sineIntoGain(library);
        patch.block(name, hashOf(xml), 3, 300, 100, "0");
        patch.block(name, hashOf(xml), 3, 400, 100, "0");
        return patch.file({qCompress(xml)});
    };
    const QString repeated = QStringLiteral(": an earlier instance has the same id");
    QTest::newRow("one id twice, named as an image tag")
        << twiceNamed("<img src=\"/dev/zero\">") << partly
        << "- <img src=\"/dev/zero\"> (1 block)" + repeated << 3 << 1 << 0;
    QTest::newRow("one id twice, named in bold, turned right to left")
        << twiceNamed("<b>Bold</b>\xE2\x80\xAE"
                      "evil")
        << partly << QString("- <b>Bold</b>\uFFFDevil (1 block)") + repeated << 3 << 1 << 0;
    QTest::newRow("one id twice, named at length")
        << twiceNamed(QByteArray(65535, 'n')) << partly
        << "- " + QString(60, 'n') + QChar(0x2026) + " (65535 characters) (1 block)" + repeated << 3
        << 1 << 0;
    // The second Sine's cable goes with it: kept, it would take the first one's output.
    RecordBuilder twoOfOneId = sineIntoGain(library);
    // The second record with id 1 is a Sine with a cable into the Gain's input 1. It is left out
    // with its cable, so the Gain keeps only the first Sine's cable.
    twoOfOneId.block("Sine", sine, 1, 300, 100, "220;0", Cables{{0, 2, 1}});
    QTest::newRow("two records of one id")
        << twoOfOneId.file() << partly << "- Sine (1 block)" + repeated << 2 << 1 << 0;
    RecordBuilder sameId = sineIntoGain(library);
    // Ten thousand records with id 7: the first opens, and the 9,999 others are reported under one
    // line. Added to the Sine and the Gain, that makes 3 blocks.
    for (quint32 i = 0; i < 10000; ++i)
        sameId.block("Sine", sine, 7, 10 * (i % 100), 500, "440;0");
    QTest::newRow("10,000 blocks of one id")
        << sameId.file() << partly << "- Sine (9999 blocks)" + repeated << 3 << 1 << 0;
    RecordBuilder pictures = sineIntoGain(library);
    // The three comments reach a picture by an img tag to a device, an img tag to the real square
    // and a CSS background-image. hostileFiles checks that no comment item loaded any picture.
    pictures.comment(1, 10, 10, "Before<br><img src=\"/dev/zero\">");
    pictures.comment(2, 10, 60, "<p>A <img src=\"" + square.toUtf8() + "\"> square</p>");
    pictures.comment(3, 10, 110,
                     "<p style=\"background-image: url(" + square.toUtf8() + ")\">x</p>");
    QTest::newRow("comments with pictures") << pictures.file() << whole << QString() << 2 << 1 << 3;
    RecordBuilder longComments;
    QByteArray rich;
    // Whole sentences of the same rich text are appended until the text reaches at least 60,000
    // bytes.
    while (rich.size() < 60000)
        rich += "<p><b>Note:</b> the envelope opens the <i>filter</i>, then the delay</p>";
    // The thousand comments are spread over a grid, 37 pixels apart across and 41 down per ten
    // ids. They make a single warning saying the canvas shows only the start of each.
    for (quint32 id = 1; id <= 1000; ++id)
        longComments.comment(id, 37 * (id % 100), 41 * (id / 10), rich);
    QTest::newRow("1,000 comments of 60 KB rich text")
        << longComments.file() << whole
        << "1000 comments of the patch are too long to show whole: the canvas shows the start "
           "of each. Their whole text is kept and saved"
        << 0 << 0 << 1000;
    QTest::newRow("3,000 blocks with long cables")
        << longCables(gain, 3000).file() << whole << QString() << 3000 << 3000 << 0;
    // Carried block files that held the reader for seconds to minutes: one start tag of many
    // attributes (each compared with every other), declared attribute defaults (given to every
    // element), and many tags of a few. The patch carries each file under its own hash.
    auto carrying = [&library](const QByteArray& xml) {
        RecordBuilder patch = sineIntoGain(library);
        patch.block("Echo", hashOf(xml), 3, 300, 100, "0", Cables{{0, 2, 1}});
        return patch.file({qCompress(xml)});
    };
    // Builds count empty attributes named a0, a1, ... to a(count−1). The names are distinct, so
    // none is a repeat.
    auto attributes = [](int count) {
        QByteArray list;
        for (int i = 0; i < count; ++i)
            list += " a" + QByteArray::number(i) + "=\"\"";
        return list;
    };
    QByteArray wideTag = echo;
    // The Echo's start tag gets 25,000 attributes besides its name.
    wideTag.replace("<block name=\"Echo\"", "<block name=\"Echo\"" + attributes(25000));
    QTest::newRow("carried block with a tag of 25,000 attributes")
        << carrying(wideTag) << partly << unreadable << 2 << 1 << 0;
    QByteArray defaults = echo;
    // The attribute list becomes an ATTLIST declaring 20,000 attributes of the block element, each
    // with the default "v".
    defaults.prepend("<!DOCTYPE block [<!ATTLIST block" +
                     attributes(20000).replace("=\"\"", " CDATA \"v\"") + ">]>\n");
    QTest::newRow("carried block declaring 20,000 attribute defaults")
        << carrying(defaults) << partly << unreadable << 2 << 1 << 0;
    QByteArray manyTags = echo;
    // 2,049 empty elements, each with the same 64 attributes, are added inside the block.
    manyTags.replace("</block>", ("<a" + attributes(64) + "/>").repeated(2049) + "</block>");
    QTest::newRow("carried block of 2,049 tags of 64 attributes")
        << carrying(manyTags) << partly << unreadable << 2 << 1 << 0;
    // 63 added attributes plus the name make 64 on one tag. At this size the carried block still
    // reads, and the patch opens whole with 3 blocks and 2 cables.
    QTest::newRow("carried block with a tag of 64 attributes")
        << carrying(QByteArray(echo).replace("<block name=\"Echo\"",
                                             "<block name=\"Echo\"" + attributes(63)))
        << whole << QString() << 3 << 2 << 0;

    // Comments that share an id: nothing refers to a comment's id, so a later one takes a free
    // id; past the ids a record has (0 to 65,534), a comment is left out and counted.
    RecordBuilder twoOfFive = sineIntoGain(library);
    // Comments 5, 5 and 6: the second 5 is moved to a free id, and all three open with no warning.
    twoOfFive.comment(5, 10, 10, "first").comment(5, 10, 60, "second").comment(6, 10, 110, "third");
    QTest::newRow("two comments of id 5, one of id 6")
        << twoOfFive.file() << whole << QString() << 2 << 1 << 3;
    RecordBuilder allSeven;
    for (quint32 i = 0; i < 1000; ++i)
        allSeven.comment(7, 10 * (i % 100), 50 * (i / 100), "note " + QByteArray::number(i));
    QTest::newRow("1,000 comments of id 7")
        << allSeven.file() << whole << QString() << 0 << 0 << 1000;
    RecordBuilder allZero;
    // 65,535 comments of id 0 can take ids 0 to 65,534, one each, so all of them open.
    for (quint32 i = 0; i < 65535; ++i)
        allZero.comment(0, i % 4000, i / 4000, "");
    QTest::newRow("65,535 comments of id 0, as many as a record holds")
        << allZero.file() << whole << QString() << 0 << 0 << 65535;
    RecordBuilder wrapping;
    // i % 65535 repeats id 0 at i = 65,535, so 65,536 comments fall on 65,535 ids. 65,535 open and
    // one is reported.
    for (quint32 i = 0; i < 65536; ++i)
        wrapping.comment(i % 65535, i % 4000, i / 4000, "");
    QTest::newRow("65,536 comments whose ids wrap")
        << wrapping.file() << partly << "- 1 comment: a patch holds at most 65535 comments" << 0
        << 0 << 65535;

    // A patch whose header says no blocks travel with it, but which carries the block it uses:
    // a Save carries it again.
    const QByteArray myGain = carriedBlock("MyGain");
    RecordBuilder usesMyGain = sineIntoGain(library);
    // The record uses MyGain by the hash of its carried file. The header builder leaves blocks
    // marked as not travelling, yet the row expects the patch to open whole with 3 blocks and 2
    // cables.
    usesMyGain.block("MyGain", hashOf(myGain), 3, 300, 300, "0", Cables{{0, 2, 1}});
    QTest::newRow("carried block used while the header says none travel")
        << usesMyGain.file({qCompress(myGain)}) << whole << QString() << 3 << 2 << 0;

    // Cables on sockets the block's present description lacks, and to a block the patch does
    // not hold, cost the tab its file; those the one-cable rule drops do not.
    RecordBuilder widerGain;
    // Sines 1, 2 and 3 feed inputs 0, 2 and 3 of block 4, and block 4's output 1 feeds Sine 1.
    widerGain.block("Sine", sine, 1, 100, 100, "440;0", Cables{{0, 4, 0}});
    widerGain.block("Sine", sine, 2, 200, 100, "440;0", Cables{{0, 4, 2}});
    widerGain.block("Sine", sine, 3, 300, 100, "440;0", Cables{{0, 4, 3}});
    // The hash "abcd" is unknown, so block 4 takes the library's Gain by its name. The warning
    // numbers sockets from one, so record input 2 is reported as input 3 and output 1 as output 2.
    // One cable (Sine 1 into input 0) survives.
    widerGain.block("Gain", "abcd", 4, 100, 300, "0", Cables{{1, 1, 0}});
    QTest::newRow("cables on sockets the description lacks")
        << widerGain.file() << partly
        << "- Gain (3 cables): on input 3, input 4, output 2, which the block's description here "
           "does not have"
        << 4 << 1 << 0;
    RecordBuilder nowhere = sineIntoGain(library);
    // Block 3's only cable leads to id 99, which no record holds. The Sine itself opens, giving 3
    // blocks.
    nowhere.block("Sine", sine, 3, 300, 100, "440;0", Cables{{0, 99, 0}});
    QTest::newRow("cable to a block the patch does not hold")
        << nowhere.file() << partly << "- 1 cable leads to a block the patch does not hold" << 3
        << 1 << 0;

    // A values text as long as a text may be, which the description's defaults lengthen.
    RecordBuilder fullValues;
    // A single value of 65,535 bytes, the largest a text may be. The Sine's other value comes from
    // its description's defaults and pushes the text to 65,543 bytes, so the patch opens but
    // cannot be saved.
    fullValues.block("Sine", sine, 1, 100, 100, QByteArray(65535, '1'));
    QTest::newRow("values text of 65,535 bytes that defaults lengthen")
        << fullValues.file() << unsavable
        << "The patch opened, but it cannot be saved as it is: The value text of block 1 (Sine) "
           "takes 65543 "
           "bytes"
        << 1 << 0 << 0;

    // A carried block damaged so that it no longer says whose it is: not asked of the
    // repository, and the patch's other blocks open.
    const QString noName = QStringLiteral(
        "- Echo (1 block): the block file the patch carries for it is damaged so that it no "
        "longer names its block\n\nThe tab is not tied");
    // The carried part does not unpack at all, so no block name can be read from it.
    QTest::newRow("carried block that does not inflate at all")
        << withEcho.file({QByteArray("\x00\x00\x00\x10junk", 8)}) << partly << noName << 2 << 1
        << 0;
    // The block's start tag is garbled, so the file unpacks but no longer names its block.
    QTest::newRow("carried block whose head is damaged")
        << withEcho.file({qCompress(QByteArray(echo).replace("<block name", "<blo\x01k nam"))})
        << partly << noName << 2 << 1 << 0;

    // Records that do not read as one whole patch, though all their blocks came through.
    const QString notWhole = QStringLiteral("- the file does not read as one whole patch");
    // The record body of a Sine feeding a Gain, used unpacked so single fields can be overwritten
    // before it is packed again.
    const QByteArray body = sineIntoGain(library).body();
    RecordBuilder noted = sineIntoGain(library);
    noted.comment(1, 10, 10, "note");
    QByteArray longComment = noted.body();
    // The two bytes in front of "note" hold its length, 4. Set to 0x4000 = 16,384, they claim more
    // text than the body holds.
    longComment.replace(QByteArray::fromHex("0004") + "note", QByteArray::fromHex("4000") + "note");
    QTest::newRow("comment text length beyond the body")
        << packedRecord(6, longComment) + QByteArray(4, '\0') << partly << notWhole << 2 << 1 << 1;
    QByteArray longValues = body;
    // The row overwrites the two bytes four from the end, which its name calls the values text
    // length, with 0xFF00 = 65,280, past the end of the body.
    longValues.replace(longValues.size() - 4, 2, QByteArray::fromHex("FF00"));
    QTest::newRow("values text length beyond the body")
        << packedRecord(6, longValues) + QByteArray(4, '\0') << partly << notWhole << 2 << 1 << 0;
    // Every row below appends to or repeats a whole record. All of them keep the two blocks and
    // the cable, but the file does not read as one patch.
    const QByteArray whole6 = sineIntoGain(library).record();
    QTest::newRow("trailing garbage after the record")
        << whole6 + "garbage" << partly << notWhole << 2 << 1 << 0;
    QTest::newRow("two zlib streams")
        << packedRecord(6, body) + qCompress(body) + QByteArray(4, '\0') << partly << notWhole << 2
        << 1 << 0;
    QTest::newRow("trailing zeros")
        << whole6 + QByteArray(16, '\0') << partly << notWhole << 2 << 1 << 0;
    // A body that yields nothing is refused, unlike the rows above, whose blocks came through.
    QTest::newRow("body of garbage")
        << packedRecord(6, "garbage") + QByteArray(4, '\0') << refused
        << "- the patch record of the file is damaged: nothing of it could be read" << 0 << 0 << 0;
    QTest::newRow("record followed by a firmware tail")
        << whole6 + "<]" << partly << notWhole << 2 << 1 << 0;

    // A patch that brings its own code for a block the program ships: told once, by name.
    QByteArray ownGain =
        testsupport::readFile(testsupport::sourcePath("tests/app/fixtures/blocks/gain.xml"));
    // Changing the code text changes the block's hash but not its name, Gain. The patch opens
    // whole and warns once, naming Gain.
    ownGain.replace(">> 10", ">> 2");
    RecordBuilder withOwnGain;
    withOwnGain.block("Sine", sine, 1, 100, 100, "440;0", Cables{{0, 2, 0}});
    withOwnGain.block("Gain", hashOf(ownGain), 2, 100, 300, "0");
    QTest::newRow("carried block in place of a shipped one")
        << withOwnGain.file({qCompress(ownGain)}) << whole
        << "The patch brings its own code for blocks that the program ships: its blocks of these "
           "names run the patch's code, not the program's.\n\n- Gain\n"
        << 2 << 1 << 0;

    // Refused as before.
    const QByteArray record = sineIntoGain(library).record();
    QByteArray version7 = record;
    // A single header byte is changed to 7; the row expects "Unknown format".
    version7[1] = 7;
    QTest::newRow("version 7") << version7 << refused << "Cant open patch. Unknown format." << 0
                               << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << refused << "Cant open patch. Unknown format."
                                << 0 << 0 << 0;
    QByteArray declaredHuge = record;
    // A single header byte is changed to 0x7F; the row expects the open to refuse a declared size
    // as too large.
    declaredHuge[2] = char(0x7F);
    QTest::newRow("declares more than 64 MiB")
        << declaredHuge << refused << "Cant open patch. The packed data is too large." << 0 << 0
        << 0;
    // Declares 16 bytes, inflates to 65 MiB.
    QByteArray bomb = packedRecord(6, QByteArray(65 * 1024 * 1024, '\0')) + QByteArray(4, '\0');
    bomb.replace(2, 4, QByteArray::fromHex("00000010"));
    QTest::newRow("inflates beyond 64 MiB")
        << bomb << refused << "Cant open patch. The packed data is too large." << 0 << 0 << 0;
    // 12 MB of blocks with their own code tables that inflate to nothing, after the zlib
    // header of a whole record: it still reads to the same patch.
    QByteArray padded = record;
    // The code tables are inserted after the record's first eight bytes. The rest of the record
    // follows unchanged.
    padded.insert(2 + 4 + 2, firmwareimages::emptyTableBlocks(12 * 1000 * 1000));
    QTest::newRow("stream padded with 12 MB of empty blocks")
        << padded << refused
        << "Cant open patch. The packed data runs on far beyond what it unpacks to." << 0 << 0 << 0;
    // The last 9 bytes of the record are dropped, so the stream ends early.
    QTest::newRow("stream cut short")
        << record.left(record.size() - 9) << refused
        << "Cant open patch. The packed data is damaged." << 0 << 0 << 0;
}

void TestHostilePatches::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(Outcome, outcome);
    QFETCH(QString, warning);
    QFETCH(int, blocks);
    QFETCH(int, cables);
    QFETCH(int, comments);

    // The file's base name is "hostile", and the open takes the patch name from it.
    const QString path = files->path() + "/hostile.ktl";
    QVERIFY(testsupport::writeFile(path, file));
    ModalDriver driver;
    int boxes = 0;
    // Every modal the open raises is counted and turned down. The count must stay 0, since each
    // warning is only captured here and must not become a box of its own.
    driver.answer([&boxes](QWidget* w) {
        ++boxes;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    window->show();
    // The window is shown and exposed before the open so that the repaint below can lay out and
    // paint.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    MessageCapture messages;
    window->openFromPath(path);
    // Settled: the canvas painted once, which is when the scene builds its item index and lays
    // out what it shows.
    window->currentDocument()->viewport()->repaint();

    QCOMPARE(boxes, 0);
    // One warning at most: each would be a box to click away.
    const QStringList warnings = messages.warnings();
    QVERIFY2(warnings.size() == (warning.isEmpty() ? 0 : 1),
             qPrintable(warnings.join('|').left(500)));
    if (!warning.isEmpty())
        QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first().left(1500)));
    // Each warning is a box: plain text, on a screen.
    for (const QString& text : warnings) {
        // Each captured warning is routed as the program routes a message and shown as a box. The
        // box must show plain text and stay under 5,000 characters.
        const std::unique_ptr<QMessageBox> box = messageBox(routeMessage(QtWarningMsg, text));
        QVERIFY(box);
        QVERIFY(testsupport::showsPlainText(box.get()));
        QVERIFY2(box->text().size() < 5000, qPrintable(box->text().left(200)));
    }
    // No warning may offer to fetch blocks that were not found: all blocks here come from the
    // library or from the file itself.
    QVERIFY2(warnings.filter("not found").isEmpty(), qPrintable(warnings.join('|')));
    PatchDocument* doc = window->currentDocument();
    QCOMPARE(doc->patchInfo()->name, QStringLiteral("hostile"));
    QCOMPARE(doc->blockInstances().size(), blocks);
    QCOMPARE(doc->blockConnections().size(), cables);
    QCOMPARE(doc->comments().size(), comments);
    // An open that leaves things out still leaves the document unchanged.
    QVERIFY(!doc->changed());
    // No comment loaded a picture from anywhere.
    for (const Comment* c : doc->comments()) {
        // Each comment has a canvas item under its id, and its text document must not have loaded
        // any picture.
        PatchComment* item = doc->patchScene()->commentItem(c->id);
        QVERIFY(item);
        QCOMPARE(testsupport::loadedImages(item->document()), 0);
    }
    // Only a whole patch may be saved over its file.
    QCOMPARE(doc->patchInfo()->path, outcome == Outcome::Whole ? path : QString());
    if (outcome == Outcome::WithoutPath || outcome == Outcome::Unsavable) {
        QVERIFY2(warnings.first().contains("The tab is not tied to the file"),
                 qPrintable(warnings.first().left(1500)));
        // Save asks where to (the dialog is turned down) and leaves the file as it was.
        QCOMPARE(window->savePatch(doc), MainWindow::SaveResult::Cancelled);
        QCOMPARE(boxes, 1);
        QCOMPARE(testsupport::readFile(path), file);
    }
    // A file that gave nothing is no recent file.
    QCOMPARE(window->recentFileList().contains(path), outcome != Outcome::Refused);
    if (outcome == Outcome::Refused)
        return;

    // What opened is saved: over its file when whole, elsewhere when not. Save refuses only
    // what the open said it would.
    const QString readback = files->path() + "/readback.ktl";
    if (outcome == Outcome::Unsavable) {
        // Given a path, Save goes straight to the writer, which must refuse with one warning and
        // create no file.
        doc->patchInfo()->path = readback;
        MessageCapture refusal;
        QCOMPARE(window->savePatch(doc), MainWindow::SaveResult::Failed);
        QCOMPARE(refusal.warnings().size(), 1);
        QVERIFY(!QFile::exists(readback));
        return;
    }
    if (outcome == Outcome::Whole) {
        // A whole patch saves over its own file. The copy lets the reopen read the same bytes from
        // another path, so it opens as a new tab.
        QCOMPARE(window->savePatch(doc), MainWindow::SaveResult::Saved);
        QVERIFY(QFile::copy(path, readback));
    } else {
        doc->patchInfo()->path = readback;
        QCOMPARE(window->savePatch(doc), MainWindow::SaveResult::Saved);
    }
    // The saved file reads back whole, without a question, item for item the same.
    driver.answer([](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    // The pending count must be the same after the reopen, which shows no question came up.
    const int waiting = driver.pending();
    MessageCapture again;
    window->openFromPath(readback);
    QCOMPARE(driver.pending(), waiting);
    PatchDocument* reopened = window->currentDocument();
    QVERIFY(reopened != doc);
    QVERIFY2(again.warnings().filter("could not be opened").isEmpty(),
             qPrintable(again.warnings().join('|').left(1500)));
    QCOMPARE(reopened->patchInfo()->path, readback);
    // itemsOf compares ids, places, node ids, values, cables and comments, so the reopened tab
    // must hold exactly what the first open built.
    QCOMPARE(itemsOf(reopened), itemsOf(doc));
}

// Files that are refused before they are read: what is no regular file (a pipe is not even
// waited on), and what is larger than any patch, told by its size. A link in a comment opens
// through the same door.
void TestHostilePatches::filesNotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("warning");
    // These fragments are matched inside the warning, which must also name the path in native
    // form.
    const QString notAFile = QStringLiteral("is not a file (it is a folder, a device or a pipe), "
                                            "so nothing was read.");
    const QString tooLarge =
        QStringLiteral("is larger than the largest patch file (%L1 bytes), so nothing was read.")
            .arg(util::maxPatchFileSize);
    // The pipe and the comment's link row share the same refusal, so a link from a comment takes
    // the same checks as File > Open.
    QTest::newRow("pipe with no writer") << "pipe" << false << notAFile;
    QTest::newRow("pipe, from a comment's link") << "pipe" << true << notAFile;
    QTest::newRow("link to /dev/zero") << "zero" << false << notAFile;
    QTest::newRow("folder") << "folder" << false << notAFile;
    QTest::newRow("sparse, a byte past the largest patch") << "sparse" << false << tooLarge;
    QTest::newRow("patch, then zeros past the largest patch") << "trailing" << false << tooLarge;
}

void TestHostilePatches::filesNotRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    QFETCH(QString, warning);

    const QString path = files->path() + "/hostile.ktl";
    std::unique_ptr<PipeWatchdog> watchdog;
    if (kind == "pipe") {
        // The watchdog creates a FIFO at the path. fired() reports whether the open blocked
        // waiting for a writer, which the test treats as a failure.
        watchdog = std::make_unique<PipeWatchdog>(path);
        QVERIFY(watchdog->made());
    } else if (kind == "zero") {
        // A symbolic link at the path, pointing to /dev/zero.
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "folder") {
        // A folder made at the patch's path.
        QVERIFY(QDir().mkpath(path));
    } else {
        // Sparse: its size costs no disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "trailing") {
            BlockManager library;
            library.loadBlocks(testsupport::sourcePath("tests/app/fixtures/blocks"),
                               BlockDescription::OriginLibrary);
            // For the "trailing" row a valid record is written first, so only its size past the
            // largest patch can cause the refusal.
            QVERIFY(file.write(sineIntoGain(library).record()) > 0);
        }
        // resize to one byte past util::maxPatchFileSize gives the refusal's threshold exactly.
        QVERIFY(file.resize(util::maxPatchFileSize + 1));
    }
    // The tab count and the current document are kept so the test can show that nothing opened and
    // the current tab stayed.
    const int tabs = window->tabWidget()->count();
    PatchDocument* before = window->currentDocument();

    MessageCapture messages;
    if (throughLink) {
        QVERIFY(before);
        // Opening the path as a link from a comment of the current document.
        before->commentLink(path);
    } else {
        window->openFromPath(path);
    }
    if (watchdog)
        QVERIFY2(!watchdog->fired(), "the open waited for a writer of the pipe");

    const QStringList warnings = messages.warnings();
    QVERIFY2(warnings.size() == 1, qPrintable(warnings.join('|').left(500)));
    QVERIFY2(warnings.first().contains(QDir::toNativeSeparators(path)),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
    // Nothing opened, nothing remembered.
    QCOMPARE(window->tabWidget()->count(), tabs);
    QCOMPARE(window->currentDocument(), before);
    QVERIFY(!window->recentFileList().contains(path));
}

namespace {

// Tables nested 40 deep, each cell holding its level: today's layout of them would take ages.
QByteArray deepTables()
{
    // Forty cells each open a table inside the previous one and write their level, 0 to 39. All 40
    // tables are closed only at the end.
    QByteArray html;
    for (int i = 0; i < 40; ++i)
        html += "<table><tr><td>" + QByteArray::number(i) + " ";
    for (int i = 0; i < 40; ++i)
        html += "</td></tr></table>";
    return html;
}

// Environment variable shared by parent and child: its value names the source in the child, and
// its absence makes the child slot skip in an ordinary run.
const char* childCase = "KL_DEEP_RICH_TEXT";

} // namespace

// Rich text nested 40 deep from a file, a carried block's help and the clipboard shows promptly
// with all its text, and the model keeps the text whole. Each runs in a child process, which
// is stopped when it takes longer than a patch should ever take to show.
void TestHostilePatches::deepRichTextShows_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("comment in a patch file") << "file";
    QTest::newRow("help of a carried block") << "help";
    QTest::newRow("pasted comment") << "paste";
}

void TestHostilePatches::deepRichTextShows()
{
    QFETCH(QString, source);
    QProcess child;
    // The child runs the same test binary with only deepRichTextChild selected, and the source is
    // passed through the environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childCase, source);
    child.setProcessEnvironment(environment);
    // Merged channels make readAll return the child's test output together with its errors, for
    // the failure message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"deepRichTextChild"});
    QVERIFY(child.waitForStarted());
    // After 60 seconds the child is killed and waited for, so a layout that hangs fails the row
    // instead of stalling the run.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        QFAIL("still laying the text out after 60 s");
    }
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAll().right(2000).constData());
}

void TestHostilePatches::deepRichTextChild()
{
    // An empty variable means no parent started this run, so the slot skips.
    const QString source = qEnvironmentVariable(childCase);
    if (source.isEmpty())
        QSKIP("runs in the child process of deepRichTextShows");
    const QByteArray html = deepTables();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    MessageCapture messages;
    QString shown;
    if (source == "file" || source == "help") {
        BlockManager library;
        library.loadBlocks(testsupport::sourcePath("tests/app/fixtures/blocks"),
                           BlockDescription::OriginLibrary);
        RecordBuilder patch = sineIntoGain(library);
        QList<QByteArray> carried;
        if (source == "help") {
            QByteArray echo = carriedBlock("Echo");
            // The HTML is escaped so that it arrives as the text of the help element; the help
            // dock then shows it as rich text.
            echo.replace("</block>", "<help>" + xmlEscaped(html) + "</help>\n</block>");
            patch.block("Echo", hashOf(echo), 3, 300, 100, "0", Cables{{0, 2, 1}});
            carried << qCompress(echo);
        } else {
            patch.comment(1, 300, 300, html);
        }
        const QString path = files->path() + "/deep.ktl";
        QVERIFY(testsupport::writeFile(path, patch.file(carried)));
        window->openFromPath(path);
        PatchDocument* doc = window->currentDocument();
        QCOMPARE(doc->patchInfo()->path, path);
        if (source == "help") {
            // Selecting the Echo makes the help dock show its help. QTRY_VERIFY waits until the
            // HTML names Echo, and the plain text taken from it must hold every level.
            doc->patchScene()->blockItem(3)->setSelected(true);
            QTRY_VERIFY(window->helpDock()->html().contains("Echo"));
            QTextDocument help;
            help.setHtml(window->helpDock()->html());
            shown = help.toPlainText();
        }
    } else {
        // The comment is packed the way a copy would pack it and placed on the clipboard as
        // Base64, which paste reads back into the current tab.
        Comment note{1, 50, 50, QString::fromUtf8(html)};
        const QByteArray record = BinaryPacker().pack({}, {&note});
        QGuiApplication::clipboard()->setText(QString::fromLatin1(record.toBase64()));
        window->paste();
    }
    PatchDocument* doc = window->currentDocument();
    // The repaint forces the layout of the deep tables, which is the step the parent times.
    doc->viewport()->repaint();
    if (source != "help") {
        QCOMPARE(doc->comments().size(), 1);
        const Comment* kept = doc->comments().first();
        // The model must keep the stored text byte for byte, even though the item shows it laid
        // out.
        QCOMPARE(kept->text, QString::fromUtf8(html));
        PatchComment* item = doc->patchScene()->commentItem(kept->id);
        QVERIFY(item);
        shown = item->document()->toPlainText();
        QVERIFY(item->boundingRect().width() > 0);
    }
    // Each level number, 0 to 39, has to appear in the shown text, whether it comes from the help
    // or from the comment item.
    for (int i = 0; i < 40; ++i)
        QVERIFY2(shown.contains(QString::number(i)), qPrintable(shown.left(300)));
    QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
}

// A patch whose header says no blocks travel but which carries the block it uses opens as
// one that carries them; the Save As box starts ticked and has the last word.
void TestHostilePatches::carriedBlocksKeepTheSaveAsBox_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("left ticked") << true;
    QTest::newRow("unticked") << false;
}

void TestHostilePatches::carriedBlocksKeepTheSaveAsBox()
{
    QFETCH(bool, ticked);
    const QByteArray myGain = carriedBlock("MyGain");
    // The window's own library supplies the hashes here, because this test opens no second
    // library.
    RecordBuilder patch = sineIntoGain(*window->blockManager());
    patch.block("MyGain", hashOf(myGain), 3, 300, 300, "0", Cables{{0, 2, 1}});
    const QString path = files->path() + "/carrying.ktl";
    QVERIFY(testsupport::writeFile(path, patch.file({qCompress(myGain)})));
    // Read back, the file's header says blocks do not travel, even though the file carries MyGain.
    QVERIFY(util::readPatchFile(testsupport::readFile(path)).patch.includeBlocks == false);
    window->openFromPath(path);
    PatchDocument* doc = window->currentDocument();
    QCOMPARE(doc->patchInfo()->path, path);
    // After the open, the document says its blocks travel, because it carries one.
    QVERIFY(doc->patchInfo()->includeBlocks);

    const QString saved = files->path() + "/saved.ktl";
    ModalDriver driver;
    bool offered = false;
    // The Save As dialog is answered: the box's starting state is recorded, set to the row's
    // choice, and the file chosen before accepting.
    driver.answer([&](QWidget* w) {
        auto* dialog = qobject_cast<SaveWindow*>(w);
        QVERIFY(dialog);
        offered = dialog->includeBox()->isChecked();
        dialog->includeBox()->setChecked(ticked);
        dialog->selectFile(saved);
        static_cast<QDialog*>(dialog)->accept();
    });
    QCOMPARE(window->savePatchAs(doc), MainWindow::SaveResult::Saved);
    QVERIFY(offered);
    const util::PatchFileContents contents = util::readPatchFile(testsupport::readFile(saved));
    QCOMPARE(contents.patch.includeBlocks, ticked);
    // When ticked, the saved file carries exactly the MyGain file. When unticked, it carries
    // nothing.
    QCOMPARE(contents.blockFiles, ticked ? QList<QByteArray>{myGain} : QList<QByteArray>());
}

void TestHostilePatches::idsSurviveSaveAndReopen_data()
{
    QTest::addColumn<QList<int>>("blockIds");
    QTest::addColumn<QList<int>>("commentIds");

    QTest::newRow("comment id 65535") << QList<int>{1, 2} << QList<int>{65535, 1};
    // 65,536 and 65,535 lie at or past the highest comment id a record has, and 0 is the lowest.
    QTest::newRow("comment ids 65535 and 65536") << QList<int>{1, 2} << QList<int>{65536, 65535, 0};
    // In 16 bits, 65,536 wraps to 0, so both blocks would claim id 0 unless one is given a new id.
    QTest::newRow("block ids 65536 and 0 meet in 16 bits") << QList<int>{0, 65536} << QList<int>{};
    QTest::newRow("block ids above 65535") << QList<int>{70000, 65535, 131072} << QList<int>{7};
    QTest::newRow("negative block id") << QList<int>{-1, 1} << QList<int>{};
}

void TestHostilePatches::idsSurviveSaveAndReopen()
{
    QFETCH(QList<int>, blockIds);
    QFETCH(QList<int>, commentIds);

    PatchDocument* doc = window->currentDocument();
    const BlockDescription* sine = window->blockManager()->blockDescription("Sine");
    QStringList positions;
    // Blocks are added directly with the ids of the row, placed 100 pixels apart on one line.
    // Their places are the only way to tell them apart after the reopen.
    for (int i = 0; i < blockIds.size(); ++i) {
        BlockInstance source;
        source.id = blockIds[i];
        source.description = sine;
        source.values = QStringList{"440", "0"};
        QVERIFY(doc->addBlock("Sine", 100 * i, 50, &source));
        positions << QStringLiteral("%1,50").arg(100 * i);
    }
    // Each block feeds the next: the cables follow their blocks to their new ids.
    for (int i = 1; i < blockIds.size(); ++i)
        QVERIFY(doc->addConnection(i, blockIds[i - 1], 0, blockIds[i], 0));
    QStringList texts;
    for (int i = 0; i < commentIds.size(); ++i) {
        doc->addComment(commentIds[i], 10 * i, 20, QStringLiteral("note %1").arg(i));
        texts << QStringLiteral("note %1").arg(i);
    }

    const QString path = files->path() + "/ids.ktl";
    doc->patchInfo()->path = path;
    // The path is set on the document, so Save writes without a dialog.
    QCOMPARE(window->savePatch(doc), MainWindow::SaveResult::Saved);
    ModalDriver driver;
    int boxes = 0;
    // Any box that comes up during the reopen is counted and must not appear.
    driver.answer([&boxes](QWidget* w) {
        ++boxes;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->reject();
    });
    MessageCapture messages;
    window->openFromPath(path);
    QCOMPARE(boxes, 0);
    QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
    PatchDocument* reopened = window->currentDocument();
    QVERIFY(reopened != doc);

    QStringList reopenedPositions;
    QSet<int> ids;
    // Ids can change on save, so blocks are matched by place. A distinct id for each block shows
    // no two were merged.
    for (const BlockInstance* b : reopened->blockInstances()) {
        reopenedPositions << QStringLiteral("%1,%2").arg(b->x).arg(b->y);
        ids.insert(b->id);
    }
    reopenedPositions.sort();
    positions.sort();
    QCOMPARE(reopenedPositions, positions);
    QCOMPARE(ids.size(), blockIds.size());
    // The chain is whole: every block but the first is fed by the one to its left.
    QCOMPARE(reopened->blockConnections().size(), blockIds.size() - 1);
    // Every cable joins blocks exactly 100 pixels apart, the left one feeding the right, so the
    // chain was rebuilt in order.
    for (const BlockConnection* c : reopened->blockConnections())
        QCOMPARE(c->inBlock->x - c->outBlock->x, 100);
    QStringList reopenedTexts;
    for (const Comment* c : reopened->comments()) {
        reopenedTexts << c->text;
        // Comment ids after the reopen lie between 0 and 65,534, the ids a record has.
        QVERIFY(c->id >= 0 && c->id < 65535);
    }
    reopenedTexts.sort();
    texts.sort();
    QCOMPARE(reopenedTexts, texts);
}

void TestHostilePatches::longBlockListsAreCut()
{
    // 65,535 blocks of as many unknown names: the box names the first 20.
    RecordBuilder patch;
    // The hash "abcd" and the distinct names give 65,535 blocks the library cannot find.
    for (quint32 id = 1; id <= 65535; ++id)
        patch.block("Unknown " + QByteArray::number(id), "abcd", id, 0, 0, "0");
    // The file is read directly and the patch handed to openPatch, which raises the box offering
    // to fetch the missing blocks.
    util::PatchFileContents contents = util::readPatchFile(patch.file());
    contents.patch.name = QStringLiteral("unknown");

    ModalDriver driver;
    QString informative;
    driver.answer([&informative](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        informative = box->informativeText();
        // Cancelling the offer makes openPatch return false.
        box->button(QMessageBox::Cancel)->click();
    });
    MessageCapture messages;
    QVERIFY(!window->openPatch(contents.patch, contents.blockFiles));
    QString expected;
    for (int id = 1; id <= 20; ++id)
        expected += QStringLiteral("- Unknown %1\n").arg(id);
    // 20 names are listed, and 65,535 − 20 = 65,515 are counted.
    QCOMPARE(informative, expected + "and 65515 more\n\nDo you wish to download them ?");
}

// Names from the file in the box that offers to fetch them: shown as typed, each on one line
// and short.
void TestHostilePatches::notFoundBoxIsPlain()
{
    RecordBuilder patch;
    const QList<QByteArray> names{"<img src=\"/dev/zero\">",
                                  "<b>Bold</b>\xE2\x80\xAE"
                                  "evil",
                                  QByteArray(65535, 'n')};
    // Three names from the file, then twenty names of 65,535 copies of A to T, each placed after
    // them: 23 missing blocks in all.
    quint32 id = 0;
    for (const QByteArray& name : names)
        patch.block(name, "abcd", ++id, 0, 0, "0");
    for (int i = 0; i < 20; ++i)
        patch.block(QByteArray(65535, char('A' + i)), "abcd", ++id, 0, 0, "0");
    util::PatchFileContents contents = util::readPatchFile(patch.file());
    contents.patch.name = QStringLiteral("names");

    ModalDriver driver;
    bool plain = false;
    QString informative;
    driver.answer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        plain = testsupport::showsPlainText(box);
        informative = box->informativeText();
        box->button(QMessageBox::Cancel)->click();
    });
    MessageCapture messages;
    QVERIFY(!window->openPatch(contents.patch, contents.blockFiles));
    QVERIFY(plain);
    const QStringList lines = informative.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("- <img src=\"/dev/zero\">"));
    QCOMPARE(lines.value(1), QString("- <b>Bold</b>\uFFFDevil"));
    QCOMPARE(lines.value(2), "- " + QString(60, 'n') + QChar(0x2026) + " (65535 characters)");
    QCOMPARE(lines.value(3), "- " + QString(60, 'A') + QChar(0x2026) + " (65535 characters)");
    QCOMPARE(lines.value(20), QStringLiteral("and 3 more"));
    // Twenty names cut to 60 characters, the count and the question stay well under 3,000
    // characters.
    QVERIFY(informative.size() < 3000);
}

// Pictures in comments: the program's own show, any other file none, however it is named.
void TestHostilePatches::commentsLoadNoImage()
{
    RecordBuilder patch;
    // The picture is reached by an absolute path, a file URL, and a bare name that sits beside the
    // patch, since the patch is written into pointedAt.
    patch.comment(1, 10, 10, "<p><img src=\"" + square.toUtf8() + "\"></p>");
    patch.comment(2, 10, 300, "<p><img src=\"file://" + square.toUtf8() + "\"></p>");
    patch.comment(3, 10, 600, "<p><img src=\"square.png\"></p>");
    // The last two point at the program's own resource icon, once by ":/" and once by "qrc:".
    patch.comment(4, 10, 900, "<br><img src=\":/icons/newplay.png\">");
    patch.comment(5, 10, 1200, "<br><img src=\"qrc:/icons/newplay.png\">");
    const QString path = pointedAt.path() + "/pictures.ktl";
    QVERIFY(testsupport::writeFile(path, patch.file()));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    MessageCapture messages;
    window->openFromPath(path);
    PatchDocument* doc = window->currentDocument();
    doc->viewport()->repaint();
    QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
    QCOMPARE(doc->comments().size(), 5);
    for (int id = 1; id <= 3; ++id) {
        PatchComment* item = doc->patchScene()->commentItem(id);
        QCOMPARE(testsupport::loadedImages(item->document()), 0);
        // A comment that had laid out the 200-pixel picture would stand at least that tall, so
        // less than 100 pixels shows it was not laid out.
        QVERIFY2(item->boundingRect().height() < 100,
                 qPrintable(QString::number(item->boundingRect().height())));
    }
    // Resource images do load: one picture each.
    for (int id = 4; id <= 5; ++id)
        QCOMPARE(testsupport::loadedImages(doc->patchScene()->commentItem(id)->document()), 1);
}

void TestHostilePatches::shape(PatchDocument* doc, const QString& kind)
{
    const BlockDescription* sine = window->blockManager()->blockDescription("Sine");
    const BlockDescription* gain = window->blockManager()->blockDescription("Gain");
    // Ids are laid out 300 to a row, 10 pixels apart: id 301 sits at 10,10. nodeId defaults to 0.
    // A block the document refuses fails the row.
    auto add = [doc](const BlockDescription* description, int id, const QStringList& values,
                     int nodeId = 0) {
        BlockInstance source;
        source.id = id;
        source.nodeId = nodeId;
        source.description = description;
        source.values = values;
        QVERIFY(doc->addBlock(description->name, 10 * (id % 300), 10 * (id / 300), &source));
    };
    // The count is the first word of the kind. "a cable on socket 256" and "library files" yield
    // 0, which their branches ignore.
    const int count = kind.section(' ', 0, 0).toInt();
    if (kind.endsWith("blocks")) {
        for (int id = 1; id <= count; ++id)
            add(sine, id, {"440", "0"});
    } else if (kind.endsWith("big values")) {
        for (int id = 1; id <= count; ++id)
            add(sine, id, {bigValue, "0"});
    } else if (kind.endsWith("node ids")) {
        for (int id = 1; id <= count; ++id)
            add(sine, id, {"440", "0"}, 1000 + id);
    } else if (kind.endsWith("cables leaving a block") || kind == "a cable on socket 256") {
        // The Fan's description is added to the document itself as a block the patch carries, so
        // the document can build Fan instances.
        doc->addBlockDescription(
            BlockManager::loadBlock(fanBlock(257), BlockDescription::OriginPatch));
        // The Fan is block 1, and 257 Gains take ids 2 to 258, one for each of its outputs.
        add(doc->getBlockDescription("Fan"), 1, {"0"});
        for (int i = 0; i < 257; ++i)
            add(gain, 2 + i, {"0"});
        if (kind == "a cable on socket 256") {
            QVERIFY(doc->addConnection(1, 1, 256, 2, 0));
            return;
        }
        // Cable i runs from the Fan's output i to a Gain of its own. No input gets two cables, so
        // the one-cable rule never drops a cable here.
        for (int i = 0; i < count; ++i)
            QVERIFY(doc->addConnection(i + 1, 1, i, 2 + i, 0));
    } else if (kind == "a comment of 65,536 bytes") {
        doc->addComment(1, 10, 10, QString(65536, QLatin1Char('c')));
    } else if (kind.startsWith("carried files") || kind == "library files") {
        for (const char* name : {"Echo", "Delay"}) {
            // Echo and Delay are loaded as library blocks or as carried blocks according to the
            // kind.
            BlockDescription carried = BlockManager::loadBlock(
                carriedBlock(name), kind == "library files" ? BlockDescription::OriginLibrary
                                                            : BlockDescription::OriginPatch);
            // A library block's description keeps no file; it gets the one it would carry.
            carried.rawData = carriedBlock(name);
            // Past the file's end, as the reader counts a carried file's bytes.
            carried.rawData.append(QByteArray(util::bin::maxUncompressedSize / 2, ' '));
            // Each file is half of util::bin::maxUncompressedSize of padding on top of its XML, so
            // the two together exceed the limit once both are carried.
            doc->addBlockDescription(carried);
            // The id is the name's first character code, so Echo is 69 and Delay is 68.
            add(doc->getBlockDescription(name), name[0], {"0"});
        }
    }
}

void TestHostilePatches::saveRefusesWhatDoesNotFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("includeBlocks");
    // Empty when the patch is saved.
    QTest::addColumn<QString>("reason");

    // One block past the 65,536 the message allows.
    QTest::newRow("65,537 blocks")
        << "65537 blocks" << true
        << "The patch would hold 65537 blocks; a patch holds at most 65536.";
    // 1,025 blocks of the big value come to 67,162,141 bytes unpacked, past 64 MiB.
    QTest::newRow("1,025 blocks of big values")
        << "1025 big values" << true << "The patch would take 67162141 bytes unpacked";
    // 256 distinct node ids save. A 257th is refused in the message's terms of patches of the
    // repository.
    QTest::newRow("256 node ids") << "256 node ids" << true << QString();
    QTest::newRow("257 node ids") << "257 node ids" << true << "257 patches of the repository";
    QTest::newRow("255 cables leaving a block")
        << "255 cables leaving a block" << true << QString();
    QTest::newRow("256 cables leaving a block")
        << "256 cables leaving a block" << true
        << "Block 1 (Fan) would have 256 cables leaving it; a patch holds at most 255 a block.";
    QTest::newRow("a cable on socket 256")
        << "a cable on socket 256" << true << "Block 1 (Fan) has a cable on socket 256";
    QTest::newRow("a comment of 65,536 bytes")
        << "a comment of 65,536 bytes" << true
        << "The text of comment 1 takes 65536 bytes; a patch holds at most 65535 bytes of one "
           "text.";
    // The carried files only count when the patch carries them, so the same document saves with
    // includeBlocks off.
    QTest::newRow("carried files past 64 MiB")
        << "carried files" << true << "The block files the patch carries would take";
    QTest::newRow("the same files not carried") << "carried files" << false << QString();
}

void TestHostilePatches::saveRefusesWhatDoesNotFit()
{
    QFETCH(QString, kind);
    QFETCH(bool, includeBlocks);
    QFETCH(QString, reason);

    PatchDocument* doc = window->currentDocument();
    shape(doc, kind);
    // Whether blocks travel is set per row, after shaping.
    doc->includeBlocks(includeBlocks);
    const QString path = files->path() + "/kept.ktl";
    // A file with known content already sits at the path, so a refused save can be shown to have
    // left it untouched.
    const QByteArray before = "the file as it was";
    QVERIFY(testsupport::writeFile(path, before));
    doc->patchInfo()->path = path;
    // Marked changed, so a refused save can be shown to keep the mark and a successful one to
    // clear it.
    doc->setChanged(true);

    MessageCapture messages;
    const MainWindow::SaveResult result = window->savePatch(doc);
    if (reason.isEmpty()) {
        QCOMPARE(result, MainWindow::SaveResult::Saved);
        QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
        QVERIFY(!doc->changed());
        return;
    }
    QCOMPARE(result, MainWindow::SaveResult::Failed);
    QCOMPARE(messages.warnings().size(), 1);
    const QString warning = messages.warnings().first();
    QVERIFY2(warning.startsWith("The patch was not saved, and " + path + " was left as it was. ") &&
                 warning.contains(reason),
             qPrintable(warning.left(500)));
    QCOMPARE(testsupport::readFile(path), before);
    QVERIFY(doc->changed());
    // A refused save leaves the save count at 0 and keeps the path out of the recent list.
    QCOMPARE(doc->patchInfo()->saved, 0);
    QVERIFY(!window->recentFileList().contains(path));
}

void TestHostilePatches::pasteRefusesWhatDoesNotFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    // Empty when the paste is made.
    QTest::addColumn<QString>("reason");

    BlockManager library;
    library.loadBlocks(testsupport::sourcePath("tests/app/fixtures/blocks"),
                       BlockDescription::OriginLibrary);
    const QByteArray sine = library.blockDescription("Sine")->hash.toLatin1();
    // Packs a body of count Sines, with ids 1 to count and the given value text, as the payload a
    // copy would put on the clipboard.
    auto sines = [&sine](int count, const QByteArray& values) {
        RecordBuilder record;
        for (int id = 1; id <= count; ++id)
            record.block("Sine", sine, quint32(id), 0, 0, values);
        return packedRecord(6, record.body());
    };
    // 60,000 shaped plus 60,000 pasted makes 120,000, which is refused whole.
    QTest::newRow("60,000 blocks into 60,000")
        << "60000 blocks" << sines(60000, "440;0")
        << "Nothing was pasted. The patch would hold 120000 blocks; a patch holds at most 65536.";
    // 60,000 + 5,536 = 65,536, the most a patch holds, so this paste is made. 5,537 reaches 65,537
    // and is refused.
    QTest::newRow("5,536 blocks into 60,000")
        << "60000 blocks" << sines(5536, "440;0") << QString();
    QTest::newRow("5,537 blocks into 60,000")
        << "60000 blocks" << sines(5537, "440;0")
        << "Nothing was pasted. The patch would hold 65537 blocks; a patch holds at most 65536.";
    // 600 shaped plus 425 pasted big values is 1,025 blocks, past 64 MiB. 424 makes 1,024 and
    // fits.
    QTest::newRow("big values past 64 MiB")
        << "600 big values" << sines(425, bigValue.toLatin1() + ";0")
        << "Nothing was pasted. The patch would take 67164691 bytes unpacked";
    QTest::newRow("big values up to 64 MiB")
        << "600 big values" << sines(424, bigValue.toLatin1() + ";0") << QString();
}

void TestHostilePatches::pasteRefusesWhatDoesNotFit()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    QFETCH(QString, reason);

    PatchDocument* doc = window->currentDocument();
    shape(doc, kind);
    // With the undo stack emptied, a refused paste can be shown to have pushed nothing onto it.
    doc->clearUndoStack();
    const int blocks = doc->blockInstances().size();
    // The clipboard holds the packed record as Base64 text, the form paste reads.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(payload.toBase64()));

    MessageCapture messages;
    window->paste();
    if (reason.isEmpty()) {
        QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('|')));
        QVERIFY(doc->blockInstances().size() > blocks);
        return;
    }
    QCOMPARE(messages.warnings().size(), 1);
    QVERIFY2(messages.warnings().first().startsWith(reason),
             qPrintable(messages.warnings().first().left(300)));
    QCOMPARE(doc->blockInstances().size(), blocks);
    QCOMPARE(doc->undoStack()->count(), 0);
}

void TestHostilePatches::editsRefusedWhenTheyWouldNotFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("edit");
    // Empty when the edit is made.
    QTest::addColumn<QString>("reason");

    QTest::newRow("a block into 65,536")
        << "65536 blocks"
        << "block"
        << "The block was not added. The patch would hold 65537 blocks; a patch holds at most "
           "65536.";
    // 254 cables occupy the Fan's outputs 0 to 253. The edit adds output 254 to Gain 256, the
    // 255th cable.
    QTest::newRow("a 255th cable leaving a block") << "254 cables leaving a block"
                                                   << "cable 254" << QString();
    QTest::newRow("a 256th cable leaving a block")
        << "255 cables leaving a block"
        << "cable 255"
        << "The cable was not added. Block 1 (Fan) would have 256 cables leaving it; a patch "
           "holds at most 255 a block.";
    // 1,024 blocks of big values leave about 12 KB of the 64 MiB.
    QTest::newRow("a comment text within 64 MiB") << "1024 big values"
                                                  << "text 10000" << QString();
    QTest::newRow("a comment text past 64 MiB")
        << "1024 big values"
        << "text 20000"
        << "The comment keeps its earlier text. The patch would take 67116625 bytes unpacked";
    QTest::newRow("a comment into 1,025 blocks of big values")
        << "1025 big values"
        << "comment"
        << "The comment was not added. The patch would take 67162161 bytes unpacked";
    // 65,535 bytes is the most one comment text holds, so one byte more is refused.
    QTest::newRow("a comment text of 65,535 bytes") << "1 blocks"
                                                    << "text 65535" << QString();
    QTest::newRow("a comment text of 65,536 bytes")
        << "1 blocks"
        << "text 65536"
        << "The comment keeps its earlier text. The text of comment 1 takes 65536 bytes";
    // The Sine's values join as the new value, ';' and "0". 65,533 bytes give a text of 65,535 and
    // are accepted; 65,534 give 65,536, as the message reports.
    QTest::newRow("a value of 65,533 bytes") << "1 blocks"
                                             << "value 65533" << QString();
    QTest::newRow("a value of 65,534 bytes")
        << "1 blocks"
        << "value 65534"
        << "The value was not changed. The value text of block 1 (Sine) takes 65536 bytes";
}

void TestHostilePatches::editsRefusedWhenTheyWouldNotFit()
{
    QFETCH(QString, kind);
    QFETCH(QString, edit);
    QFETCH(QString, reason);

    PatchDocument* doc = window->currentDocument();
    shape(doc, kind);
    // Comment 1, "kept", is the one the text edits change, and its text must survive a refused
    // edit.
    doc->addComment(1, 10, 10, "kept");
    doc->clearUndoStack();
    const int blocks = doc->blockInstances().size();
    const int cables = doc->blockConnections().size();
    const int comments = doc->comments().size();
    const QString value = doc->blockInstance(1)->values.first();

    MessageCapture messages;
    // The size is the edit's second word. "block" and "comment" have none, which yields 0.
    const int size = edit.section(' ', 1).toInt();
    if (edit == "block") {
        doc->addBlockHandler("Gain", 100, 100);
    } else if (edit.startsWith("cable")) {
        // The new cable leaves the Fan at output size and enters Gain 2 + size, the next Gain
        // without a cable.
        doc->patchScene()->requestAddConnection(1, size, 2 + size, 0);
    } else if (edit == "comment") {
        doc->addCommentHandler();
    } else if (edit.startsWith("text")) {
        doc->editCommentHandler(1, 10, 10, QString(size, QLatin1Char('t')));
    } else if (edit.startsWith("value")) {
        // The edit changes value 0 of block 1 through the window's handler, the path a user's edit
        // takes.
        window->editVariableHandler(1, 0, QString(size, QLatin1Char('7')));
    }

    const bool made = reason.isEmpty();
    QCOMPARE(messages.warnings().size(), made ? 0 : 1);
    if (!made)
        QVERIFY2(messages.warnings().first().startsWith(reason),
                 qPrintable(messages.warnings().first().left(300)));
    // An edit that is made leaves exactly one undo step, and a refused one leaves none.
    QCOMPARE(doc->undoStack()->count(), made ? 1 : 0);
    QCOMPARE(doc->blockInstances().size(), blocks + (made && edit == "block" ? 1 : 0));
    QCOMPARE(doc->blockConnections().size(), cables + (made && edit.startsWith("cable") ? 1 : 0));
    QCOMPARE(doc->comments().size(), comments + (made && edit == "comment" ? 1 : 0));
    if (edit.startsWith("text"))
        QCOMPARE(doc->comment(1)->text, made ? QString(size, QLatin1Char('t')) : "kept");
    if (edit.startsWith("value"))
        QCOMPARE(doc->blockInstance(1)->values.first(),
                 made ? QString(size, QLatin1Char('7')) : value);
}

void TestHostilePatches::editsRefusedAfterOtherEdits_data()
{
    // Steps in order. "count": an edit's check (which counts the patch once and keeps the
    // tally), measuring the room left then; then edits, undo and redo that make the patch grow
    // through each of the document's mutators; last "fill": comment 1 given the text that
    // fitted the room measured, or "retext": a short text. A tally that missed a growth would
    // let the last edit through.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("steps");
    // Empty when the last edit is made.
    QTest::addColumn<QString>("reason");

    // Each refusal reports a size starting 67,108, just past 64 MiB (67,108,864).
    const QString body =
        QStringLiteral("The comment keeps its earlier text. The patch would take 67108");
    QTest::newRow("the room filled") << "1024 big values"
                                     << "count fill" << QString();
    QTest::newRow("after a block") << "1024 big values"
                                   << "count block fill" << body;
    QTest::newRow("after a pasted block") << "1024 big values"
                                          << "count paste-block fill" << body;
    // The block is removed before the count and restored by undo after it, so the tally must see
    // the undo add it back.
    QTest::newRow("after an undone removal of a block") << "1024 big values"
                                                        << "remove-block count undo fill" << body;
    // Redo brings back a block the count did not see, since it was undone before the count.
    QTest::newRow("after a redone block") << "1024 big values"
                                          << "block undo count redo fill" << body;
    QTest::newRow("after a cable") << "1024 big values"
                                   << "count cable fill" << body;
    QTest::newRow("after a value") << "1024 big values"
                                   << "count value fill" << body;
    QTest::newRow("after a comment") << "1024 big values"
                                     << "count comment fill" << body;
    QTest::newRow("after a pasted comment") << "1024 big values"
                                            << "count paste-comment fill" << body;
    QTest::newRow("after a comment's text") << "1024 big values"
                                            << "count text2 fill" << body;
    QTest::newRow("after an undone removal of a comment")
        << "1024 big values"
        << "remove-comment count undo fill" << body;
    // Carrying the two library files adds their padded block files to the record, so even a short
    // text is then refused.
    QTest::newRow("after a library block became carried")
        << "library files"
        << "count carry retext"
        << "The comment keeps its earlier text. The block files the patch carries would take";
}

void TestHostilePatches::editsRefusedAfterOtherEdits()
{
    QFETCH(QString, kind);
    QFETCH(QString, steps);
    QFETCH(QString, reason);

    PatchDocument* doc = window->currentDocument();
    shape(doc, kind);
    doc->addComment(1, 10, 10, "kept");
    doc->addComment(2, 10, 40, "second");
    doc->clearUndoStack();
    const BlockDescription* sine = window->blockManager()->blockDescription("Sine");
    // Puts the given blocks and comments on the clipboard as Base64 of a packed record, the form
    // paste reads.
    auto clipboardHolds = [](const QList<const BlockInstance*>& blocks,
                             const QList<const Comment*>& comments) {
        QGuiApplication::clipboard()->setText(
            QString::fromLatin1(BinaryPacker().pack(blocks, comments).toBase64()));
    };

    MessageCapture messages;
    qint64 room = 0;
    for (const QString& step : steps.split(' ')) {
        if (step == "count") {
            const BlockInstance* first = doc->blockInstances().first();
            // acceptsValue with the block's own value runs an edit's check, which counts the patch
            // and keeps the tally the later checks update.
            QVERIFY(doc->acceptsValue(first->id, 0, first->values.first()));
            QList<const Comment*> comments;
            for (const Comment* c : doc->comments())
                comments << c;
            const RecordFit::Tally now = RecordFit::tally(doc->blockInstances(), comments);
            // The room is the bytes left below the limit plus those of comment 1's present text,
            // which the filling text replaces. With the body 30 bytes short of the limit and
            // "kept" taking 4, the room is 34.
            room = util::bin::maxUncompressedSize - RecordFit::bodySize(now, *doc->patchInfo()) +
                   RecordFit::utf8Size(doc->comment(1)->text);
        } else if (step == "block") {
            doc->addBlockHandler("Gain", 100, 100);
        } else if (step == "paste-block") {
            BlockInstance pasted;
            // The pasted block names id 1, which block 1 already holds in the document.
            pasted.id = 1;
            pasted.description = sine;
            pasted.values = QStringList{"440", "0"};
            clipboardHolds({&pasted}, {});
            window->paste();
        } else if (step == "paste-comment") {
            const Comment note{1, 50, 50, "note"};
            clipboardHolds({}, {&note});
            window->paste();
        } else if (step == "remove-block") {
            // A small block, as an open adds it, removed on the canvas.
            BlockInstance gain;
            // The Gain is added directly, the way an open adds blocks, and then removed through
            // the canvas handler, so the removal is an undo step.
            gain.id = 2000;
            gain.description = window->blockManager()->blockDescription("Gain");
            gain.values = QStringList{"0"};
            QVERIFY(doc->addBlock("Gain", 100, 100, &gain));
            doc->removeBlockHandler(2000);
        } else if (step == "remove-comment") {
            doc->removeCommentHandler(2);
        } else if (step == "undo") {
            doc->undo();
        } else if (step == "redo") {
            doc->redo();
        } else if (step == "cable") {
            // A cable from block 1's output 0 to block 2's input 0, which must be the document's
            // only cable.
            doc->patchScene()->requestAddConnection(1, 0, 2, 0);
            QCOMPARE(doc->blockConnections().size(), 1);
        } else if (step == "value") {
            // Value 1 of block 1 becomes ten sevens, which grows its value text.
            window->editVariableHandler(1, 1, QString(10, QLatin1Char('7')));
        } else if (step == "comment") {
            doc->addCommentHandler();
        } else if (step == "text2") {
            doc->editCommentHandler(2, 10, 40, QString(100, QLatin1Char('n')));
        } else if (step == "carry") {
            // Both blocks become blocks the patch carries, and from then on their block files
            // count toward the record.
            doc->updateDescriptionOrigin("Echo", BlockDescription::OriginPatch);
            doc->updateDescriptionOrigin("Delay", BlockDescription::OriginPatch);
        }
        QVERIFY2(messages.warnings().isEmpty(),
                 qPrintable(step + ": " + messages.warnings().join('|')));
    }
    // The filling text is exactly the room measured at the count, so it fits only if nothing grew
    // the patch since then.
    const QString text = steps.endsWith("fill") ? QString(int(room), QLatin1Char('t')) : "retold";
    doc->editCommentHandler(1, 10, 10, text);

    const bool made = reason.isEmpty();
    QCOMPARE(messages.warnings().size(), made ? 0 : 1);
    if (!made)
        QVERIFY2(messages.warnings().first().startsWith(reason),
                 qPrintable(messages.warnings().first().left(300)));
    // A refused edit leaves comment 1 as "kept".
    QCOMPARE(doc->comment(1)->text, made ? text : "kept");
}

KL_TEST_MAIN(TestHostilePatches)
#include "test_hostilepatches.moc"
