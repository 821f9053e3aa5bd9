/*
 * Qt tests for how patch files and clipboard payloads are built and read back. The helpers at the
 * top build records by hand, either through ByteWriter and packedRecord or through the util
 * writers. The tests push those records through util's readers, splitters and inflater and compare
 * field by field. A patch file is a record followed by carried block files, each behind a
 * separator and compressed with qCompress. A clipboard payload joins a packed instance list and
 * raw block files with the same separator. Reading also covers damaged parts, parts that inflate
 * out of proportion, and one size bound shared by all carried files.
 */
#include "BinaryPacker.h"
#include "BinaryUtil.h"
#include "ByteWriter.h"
#include "ClipboardPayload.h"
#include "FirmwareImages.h"
#include "MessageCapture.h"
#include "PatchFile.h"
#include "PatchFixture.h"
#include "PatchInfo.h"
#include "PatchRecord.h"
#include "TestMain.h"

#include <QtTest>

namespace {

const QByteArray sep = util::bin::createSeparator();
// Older separator, used by the version 3 and version 0 rows below in place of sep.
const QByteArray oldSep = QByteArray::fromHex("0f0f00");

// Wraps raw block-file bytes as a block marked as coming from a patch, the form patchFileBytes
// takes in its hash.
BlockDescription carried(const QString& name, const QByteArray& raw)
{
    BlockDescription d;
    d.name = name;
    d.origin = BlockDescription::OriginPatch;
    d.rawData = raw;
    return d;
}

// A minimal block file with CRLF line endings; the name is pasted in unescaped, so it must not
// contain a quote.
QByteArray blockFile(const QByteArray& name)
{
    return "<block name=\"" + name +
           "\">\r\n<category>Math</category>\r\n<data name=\"d\"/>"
           "\r\n</block>\r\n";
}

// The record is taken by value, so the caller's copy stays as it was; the node id goes on the end
// as four big-endian bytes.
QByteArray appendNodeId(QByteArray record, quint32 nodeId)
{
    util::bin::appendBE32(record, nodeId);
    return record;
}

// A record of the given version with one block and a stored zoom of -2 (where it has one).
QByteArray versionRecord(int version, quint32 nodeId)
{
    // Version 0 has no packed header, position or trailing node id; its row expects the reader to
    // give x and y of 2000 and a zoom of 0.
    if (version == 0)
        return ByteWriter().cstring("Mixer").u8(1).u16(300).u16(200).cstring("1").u8(0).bytes;
    ByteWriter w;
    // Patch name "r" with the position 100, 200 that the rows for versions 1 and up expect.
    w.text("r").u16(100).u16(200);
    // Only versions 3 and up carry these fields, and those rows expect a zoom of -2 where versions
    // 1 and 2 expect 0.
    if (version >= 3)
        w.u8(1).u16(2);
    w.u32(5).u16(1).u8(2);
    // Version 6 has one more 16-bit field here than versions 1 to 3.
    if (version == 6)
        w.u16(0);
    w.brk().brk().u8(0).u32(0).brk();
    // The single block, named "Mixer" and placed at 300, 200, which every row checks for by name.
    w.text("Mixer").text("ab12").u8(0).u16(1).u16(300).u16(200).text("1").u8(0);
    // packedRecord adds the version header, and byte 1 of the result holds the version, as the
    // "version 7" row depends on.
    return appendNodeId(packedRecord(version, w.bytes), nodeId);
}

} // namespace

class TestPatchFile : public QObject
{
    Q_OBJECT

private slots:
    void inflateReadsInProportion_data();
    void inflateReadsInProportion();
    void recordRule_data();
    void recordRule();
    void recordFromPatchInfo();
    void isPatchRecord_data();
    void isPatchRecord();
    void fileWithoutCarriedBlocks();
    void twoCarriedBlockFiles();
    void separatorBytesInsideAPart_data();
    void separatorBytesInsideAPart();
    void emptyCarriedFile();
    void damagedPartFallsBackToSplitting();
    void carriedFilesShareOneBound();
    void unpackPartitionsTheFile_data();
    void unpackPartitionsTheFile();
    void clipboardPayload();
};

// A stream is read only while its input stays in proportion to what it inflated: what any
// deflater writes passes, blocks that inflate to nothing beyond a block's worth do not.
void TestPatchFile::inflateReadsInProportion_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("read");
    // 1 MiB of deterministic pseudo-random bytes, so compression cannot shrink it much and runs
    // repeat exactly.
    QByteArray noise(1 << 20, '\0');
    quint32 seed = 1;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        // Uses the top byte of each linear congruential step, whose bits vary more than the low
        // ones.
        c = char(seed >> 24);
    }
    QTest::newRow("noise, stored") << noise << 0 << true;
    QTest::newRow("noise, level 9") << noise << -9 << true;
    QTest::newRow("zeros") << QByteArray(1 << 20, '\0') << -9 << true;
    // With 100 bytes of real data, the limit on empty blocks lies between 60000 and 70000 bytes of
    // padding.
    QTest::newRow("60 KB of empty blocks first") << noise.left(100) << 60000 << true;
    QTest::newRow("70 KB of empty blocks first") << noise.left(100) << 70000 << false;
    // Even 1 MiB of real data does not excuse 12 MB of empty blocks before it.
    QTest::newRow("12 MB of empty blocks, then 1 MB") << noise << 12000000 << false;
}

void TestPatchFile::inflateReadsInProportion()
{
    QFETCH(QByteArray, data);
    QFETCH(int, padding);
    QFETCH(bool, read);
    // A negative padding is a compression level, a positive one empty blocks before the data.
    QByteArray stream = qCompress(data, padding < 0 ? -padding : 0);
    if (padding > 0)
        stream.insert(4 + 2, firmwareimages::emptyTableBlocks(padding));
    const util::bin::Inflated inflated = util::bin::inflate(stream.constData(), stream.size());
    QCOMPARE(inflated.status,
             read ? util::bin::InflateStatus::Ok : util::bin::InflateStatus::Padded);
    QCOMPARE(inflated.data, read ? data : QByteArray());
    // A refused stream is not read to its end.
    if (!read)
        QVERIFY2(inflated.read < 2 * util::bin::readSlack + 2 * 1024 * 1024,
                 qPrintable(QString::number(inflated.read)));
}

void TestPatchFile::recordRule_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("nodeId");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("zoom");
    // Version 0 carries no node id, so 0 is expected.
    QTest::newRow("version 0") << versionRecord(0, 0) << 0 << 2000 << 2000 << 0;
    QTest::newRow("version 1") << versionRecord(1, 7) << 7 << 100 << 200 << 0;
    QTest::newRow("version 2") << versionRecord(2, 7) << 7 << 100 << 200 << 0;
    QTest::newRow("version 3 keeps its zoom") << versionRecord(3, 7) << 7 << 100 << 200 << -2;
    // 0xFFFFFFFE read as a signed 32-bit value is -2.
    QTest::newRow("version 6, negative node id")
        << versionRecord(6, 0xFFFFFFFE) << -2 << 100 << 200 << -2;
}

void TestPatchFile::recordRule()
{
    QFETCH(QByteArray, record);
    // Catches Qt messages so the test can show that reading each version raises no warning.
    MessageCapture capture;
    const PackedPatch patch = util::readPatchRecord(record);
    QTEST(patch.nodeId, "nodeId");
    QTEST(patch.x, "x");
    QTEST(patch.y, "y");
    QTEST(patch.zoomLevel, "zoom");
    QCOMPARE(patch.blocks.size(), 1);
    QCOMPARE(patch.blocks[0].name, QStringLiteral("Mixer"));
    QVERIFY(capture.warnings().isEmpty());
}

void TestPatchFile::recordFromPatchInfo()
{
    PatchFixture f;
    f.block(1, QStringLiteral("Mixer"), 300, 200);
    f.comment(1, 5, 6, QStringLiteral("c"));
    PatchInfo info;
    info.name = QStringLiteral("drum");
    // A date near the top of the unsigned 32-bit range checks that it keeps its value through the
    // round trip.
    info.date = 0xFFFFFFF0u;
    info.saved = 3;
    info.lang = 42;
    info.nodeId = 7;
    info.zoomLevel = -4;
    info.includeBlocks = false;

    const QByteArray record =
        util::makePatchRecord(f.instanceList(), f.commentList(), info, 1234, 65535);
    // The writer ends the record with the node id in big-endian order, as appendNodeId does.
    QCOMPARE(record.right(4), QByteArray::fromHex("00000007"));
    QCOMPARE(util::recordVersion(record), 6);
    const PackedPatch patch = util::readPatchRecord(record);
    QCOMPARE(patch.name, info.name);
    QCOMPARE(patch.date, info.date);
    QCOMPARE(patch.saved, 3);
    QCOMPARE(patch.lang, 42);
    QCOMPARE(patch.nodeId, 7);
    QCOMPARE(patch.zoomLevel, -4);
    QCOMPARE(patch.includeBlocks, false);
    QCOMPARE(patch.x, 1234);
    QCOMPARE(patch.y, 65535);
    QCOMPARE(patch.blocks.size(), 1);
    QCOMPARE(patch.comments.size(), 1);
}

void TestPatchFile::isPatchRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("refused");
    // Valid and refused are separate verdicts: "with a byte more" and "body of garbage" are not
    // valid, yet the reader takes them without a warning.
    const QByteArray record = versionRecord(6, 3);
    QTest::newRow("record") << record << true << false;
    QTest::newRow("version 0 record") << versionRecord(0, 0) << true << false;
    // Dropping the 4-byte node id makes the record too short, so it is refused.
    QTest::newRow("without node id") << record.left(record.size() - 4) << false << true;
    QTest::newRow("with a byte more") << record + "<" << false << false;
    QTest::newRow("text") << QByteArray("hello") << false << true;
    QTest::newRow("empty") << QByteArray() << false << true;
    QByteArray version7 = record;
    // Byte 1 holds the version, and 7 is past what the reader knows, so the record is refused.
    version7[1] = 7;
    QTest::newRow("version 7") << version7 << false << true;
    QTest::newRow("body of garbage")
        << packedRecord(6, "garbage") + QByteArray(4, '\0') << false << false;
}

// Silent, and a record is refused exactly when reading it gives the reader's warning.
void TestPatchFile::isPatchRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, refused);
    {
        MessageCapture capture;
        QTEST(util::isPatchRecord(record), "valid");
        QCOMPARE(util::isRefusedRecord(record), refused);
        QVERIFY(capture.messages().isEmpty());
    }
    MessageCapture capture;
    util::readPatchRecord(record);
    QCOMPARE(!capture.warnings().isEmpty(), refused);
}

void TestPatchFile::fileWithoutCarriedBlocks()
{
    const QByteArray record = versionRecord(6, 1);
    // With no blocks to carry, the packed block data is empty and nothing follows the record.
    QVERIFY(util::packBlocks({}).isEmpty());
    QCOMPARE(util::patchFileBytes(record, {}, true), record);
    const QHash<QString, BlockDescription> blocks{{"A", carried("A", blockFile("A"))}};
    // With includeBlocks false the carried blocks are left out even when some are given.
    QCOMPARE(util::patchFileBytes(record, blocks, false), record);
    QCOMPARE(util::unpackPatch(record), QList<QByteArray>{record});
}

void TestPatchFile::twoCarriedBlockFiles()
{
    const QByteArray a = blockFile("Alpha");
    // Carriage returns, a NUL and trailing bytes check that carried files keep their exact bytes,
    // with no line-ending or string handling.
    const QByteArray b = blockFile("Beta") + QByteArray("\r\r\n\0tail", 8);
    const QHash<QString, BlockDescription> blocks{{"Alpha", carried("Alpha", a)},
                                                  {"Beta", carried("Beta", b)}};
    const QByteArray record = versionRecord(6, 9);
    const QByteArray file = util::patchFileBytes(record, blocks, true);

    QByteArray expected = record;
    QList<QByteArray> inOrder;
    // Builds the expected file in the hash's own iteration order, the order the writer is expected
    // to follow.
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        expected += sep + qCompress(it.value().rawData, -1);
        inOrder << it.value().rawData;
    }
    QCOMPARE(file, expected);

    const QList<QByteArray> parts = util::unpackPatch(file);
    // The record plus one part for each carried file.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0], record);

    MessageCapture capture;
    const util::PatchFileContents contents = util::readPatchFile(file);
    // Each part is inflated back to its raw bytes, in file order.
    QCOMPARE(contents.blockFiles, inOrder);
    QCOMPARE(contents.patch.nodeId, 9);
    QCOMPARE(contents.patch.name, QStringLiteral("r"));
    QCOMPARE(contents.patch.blocks.size(), 1);
    QVERIFY(capture.warnings().isEmpty());
}

void TestPatchFile::separatorBytesInsideAPart_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("inside");

    // Stored (level 0) compression keeps the file's bytes as they are, so they show inside
    // the part.
    QTest::newRow("version 6, the letters and another byte")
        << versionRecord(6, 1) << sep << QByteArray("knotlattice!");
    QTest::newRow("version 6, the whole separator") << versionRecord(6, 1) << sep << sep;
    QTest::newRow("version 3, the old separator") << versionRecord(3, 1) << oldSep << oldSep;
    QTest::newRow("version 0, the old separator") << versionRecord(0, 0) << oldSep << oldSep;
}

void TestPatchFile::separatorBytesInsideAPart()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, inside);
    // The first block file wraps the chosen bytes, so separator bytes turn up inside a compressed
    // part.
    const QByteArray first = "<block name=\"x\">" + inside + "</block>";
    const QByteArray second = blockFile("Second");
    // Stored compression keeps those bytes visible in the file.
    const QByteArray file =
        record + separator + qCompress(first, 0) + separator + qCompress(second, 0);
    // The fixture bites: splitting at the separator's bytes breaks the first part.
    QVERIFY(file.count(separator.left(separator.size() == 12 ? 11 : 2)) > 2);

    const QList<QByteArray> parts = util::unpackPatch(file);
    // Three parts despite the extra matches, so splitting does not break at every match.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0], record);
    const util::PatchFileContents contents = util::readPatchFile(file);
    QCOMPARE(contents.blockFiles, (QList<QByteArray>{first, second}));
    QCOMPARE(contents.patch.blocks.size(), 1);
}

void TestPatchFile::emptyCarriedFile()
{
    const QHash<QString, BlockDescription> blocks{{"E", carried("E", QByteArray())}};
    const QByteArray file = util::patchFileBytes(versionRecord(6, 1), blocks, true);
    // qCompress of an empty array gives just 4 zero bytes, so that is how the file ends.
    QCOMPARE(file.right(4), QByteArray(4, '\0'));
    MessageCapture capture;
    const util::PatchFileContents contents = util::readPatchFile(file);
    // The empty file reads back as one empty entry rather than being dropped or warned about.
    QCOMPARE(contents.blockFiles, QList<QByteArray>{QByteArray()});
    QVERIFY(capture.warnings().isEmpty());
}

void TestPatchFile::damagedPartFallsBackToSplitting()
{
    const QByteArray record = versionRecord(6, 1);
    const QByteArray good = blockFile("Good");
    // A 4-byte length header claiming 16 bytes, followed by text that is not a zlib stream.
    const QByteArray junk("\x00\x00\x00\x10junk", 8);
    const QByteArray file = record + sep + junk + sep + qCompress(good);
    const QList<QByteArray> parts = util::unpackPatch(file);
    QCOMPARE(parts.size(), 3);
    // unpackPatch splits without inflating, so the junk part comes back byte for byte.
    QCOMPARE(parts[1], junk);

    MessageCapture capture;
    const util::PatchFileContents contents = util::readPatchFile(file);
    // The damaged part keeps its slot as an empty entry, so later files stay in their positions.
    QCOMPARE(contents.blockFiles, (QList<QByteArray>{QByteArray(), good}));
    // The open reports it, with what it cost.
    QCOMPARE(contents.unnamedDamaged, 1);
    QVERIFY(contents.damagedBlocks.isEmpty());
    QCOMPARE(contents.tooLarge, 0);
    // The damage is counted in the contents, not printed as a warning.
    QVERIFY2(capture.warnings().isEmpty(), qPrintable(capture.warnings().join('|')));
    QCOMPARE(contents.patch.blocks.size(), 1);
}

void TestPatchFile::carriedFilesShareOneBound()
{
    // Each part inflates to 30 MiB from a few KB of file; the third would take the carried
    // files together past the bound that one part has.
    const QByteArray part = qCompress(QByteArray(30 << 20, 'x'));
    const QByteArray small = qCompress(blockFile("Small"));
    const QByteArray file =
        versionRecord(6, 1) + sep + part + sep + part + sep + part + sep + part + sep + small;
    MessageCapture capture;
    const util::PatchFileContents contents = util::readPatchFile(file);
    QCOMPARE(contents.blockFiles.size(), 5);
    QCOMPARE(contents.blockFiles[0].size(), 30 << 20);
    QCOMPARE(contents.blockFiles[1].size(), 30 << 20);
    // Two parts make 60 MiB, and a third would make 90 MiB, past the shared bound, so parts three
    // and four are each refused and left empty.
    QVERIFY(contents.blockFiles[2].isEmpty());
    QVERIFY(contents.blockFiles[3].isEmpty());
    // What still fits is read.
    QCOMPARE(contents.blockFiles[4], blockFile("Small"));
    // Both refused parts are counted as too large, not as damaged.
    QCOMPARE(contents.tooLarge, 2);
    QCOMPARE(contents.unnamedDamaged, 0);
    QVERIFY2(capture.warnings().isEmpty(), qPrintable(capture.warnings().join('|')));
    QCOMPARE(contents.patch.blocks.size(), 1);
}

void TestPatchFile::unpackPartitionsTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QList<QByteArray>>("parts");
    const QByteArray record = versionRecord(6, 1);
    const QByteArray a = qCompress("a");
    const QByteArray b = qCompress("b");
    QTest::newRow("record and parts")
        << record + sep + a + sep + b << sep << QList<QByteArray>{record, a, b};
    // A record cut to 20 bytes still splits, because splitting does not parse the record.
    QTest::newRow("damaged record")
        << record.left(20) + sep + a << sep << QList<QByteArray>{record.left(20), a};
    // Back-to-back separators and a trailing one each give an empty part.
    QTest::newRow("separators only") << QByteArray::fromHex("0006") + sep + sep << sep
                                     << QList<QByteArray>{QByteArray::fromHex("0006"), {}, {}};
    // A record whose version byte is 3 is split at the old separator.
    QTest::newRow("old separators") << QByteArray::fromHex("0003") + oldSep + "x" + oldSep << oldSep
                                    << QList<QByteArray>{QByteArray::fromHex("0003"), "x", {}};
    // A single byte with no separator stays one part.
    QTest::newRow("one byte") << QByteArray(1, '\x06') << sep
                              << QList<QByteArray>{QByteArray(1, '\x06')};
}

void TestPatchFile::unpackPartitionsTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, separator);
    QFETCH(QList<QByteArray>, parts);
    const QList<QByteArray> split = util::unpackPatch(file);
    QCOMPARE(split, parts);
    // Nothing is lost or added: the parts and separators make the file again.
    QByteArray joined = split.value(0);
    for (int i = 1; i < split.size(); ++i)
        joined += separator + split[i];
    // Rebuilding the file shows the parts are exact slices, with only separators between them.
    QCOMPARE(joined, file);
}

void TestPatchFile::clipboardPayload()
{
    PatchFixture f;
    f.block(1, QStringLiteral("User"), 10, 10);
    const QByteArray packed = BinaryPacker().pack(f.instanceList(), {});
    // The help text holds the same letters as the "the letters and another byte" separator row,
    // yet the payload still splits into exactly three parts.
    const QByteArray first = "<block name=\"User\"><help>knotlattice rocks</help></block>\r\n";
    const QByteArray second = blockFile("Other");
    const QByteArray payload = util::clipboardPayload(packed, {first, second});
    // Unlike a patch file, the payload carries block files raw, without qCompress.
    QCOMPARE(payload, packed + sep + first + sep + second);

    QCOMPARE(util::unpackClipboardPayload(payload), (QList<QByteArray>{packed, first, second}));
    // A payload with no block files is a single part, the packed data as it is.
    QCOMPARE(util::unpackClipboardPayload(packed), QList<QByteArray>{packed});
    // The first part still loads as a packed instance list holding the one block.
    QCOMPARE(BinaryPacker().load(util::unpackClipboardPayload(payload)[0]).blocks.size(), 1);
}

KL_TEST_MAIN(TestPatchFile)
#include "test_patchfile.moc"
