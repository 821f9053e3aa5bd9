// Every block of the library built by compile.sh with tcc and, with tcc hidden from the path,
// with cc, in the block tests' programs (the block test template, with its driver): six blocks
// to a patch as the sweep groups them, each at audio and at control rate, with its editable
// arrays also empty and of one element. Both programs get the same script: for two seconds
// (100 steps of 400 samples) every input takes a value of its own at each step, now an
// extreme, now an ordinary one, and the controls change on the runtime's schedule; after each
// step every output and every field is read. The answers must be the same, line for line.
#include "BlockDescription.h"
#include "BlockHarness.h"
#include "BlockManager.h"
#include "CompilerPair.h"
#include "HarnessTable.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

const int batchSize = 6;
const int steps = 100;
const int samplesPerStep = 400;

// Runs the block test driver's main, after saying which compiler built it.
const char* const driver = R"(#undef main
int main(void)
{
#ifdef __TINYC__
    fputs("built by tcc\n", stderr);
#else
    fputs("built by cc\n", stderr);
#endif
    return kl_inner_main();
}
)";

const qint64 extremes[] = {INT32_MIN, -1048576, -1024, -1,   0,      1,        512,
                           1023,      1024,     1025,  4096, 131072, INT32_MAX};
const int extremeCount = int(sizeof extremes / sizeof extremes[0]);

// Every third step an extreme, else a value between -1024 and 1024; each input its own.
qint64 inputValue(int step, int block, int input)
{
    if (step % 3 == 0)
        return extremes[(step * 7 + block * 3 + input * 5) % extremeCount];
    return (step * 131 + block * 17 + input * 59) % 2049 - 1024;
}

struct Placed
{
    QString label;
    const BlockDescription* description;
};

QString script(const QList<Placed>& blocks)
{
    QStringList lines;
    for (int step = 0; step < steps; ++step) {
        for (int b = 0; b < blocks.size(); ++b) {
            int input = 0;
            for (const Variable& v : blocks.at(b).description->variables) {
                if (v.socketKind == Variable::SocketInput)
                    lines << QStringLiteral("set %1.%2 %3")
                                 .arg(blocks.at(b).label, v.name)
                                 .arg(inputValue(step, b, input++));
            }
        }
        // The controls of the shipped patches' schedule (fixtures/schedule_driver.c) at the
        // step's first control tick.
        const int t = step * samplesPerStep / 200;
        const int phase = t % 400;
        lines << QStringLiteral("set control_value[0] %1")
                     .arg((phase < 200 ? phase : 400 - phase) * 1024 / 200)
              << QStringLiteral("set control_value[1] %1").arg(t / 60 % 5 * 256)
              << QStringLiteral("set control_value[2] %1").arg(t % 200 < 150 ? 1024 : 0)
              << QStringLiteral("set control_value[3] %1").arg(t / 110 % 2 ? 1024 : 0)
              << QStringLiteral("samples %1").arg(samplesPerStep);
        for (const Placed& p : blocks) {
            for (const Variable& v : p.description->variables) {
                if (v.socketKind == Variable::SocketOutput)
                    lines << QStringLiteral("get %1.%2").arg(p.label, v.name);
                else if (v.socketKind == Variable::SocketNone &&
                         HarnessTable::valueType(v.dtype) != 0)
                    lines << QStringLiteral("get %1.%2")
                                 .arg(p.label, v.name.contains(QLatin1Char('['))
                                                   ? v.name.left(v.name.indexOf('[')) +
                                                         QLatin1String("_length")
                                                   : v.name);
            }
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

class TestCompilersBlocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAnswers_data();
    void sameAnswers();
    void printedValuesCompared();

private:
    CompilerPair pair;
    QStringList sourceErrors;
    int blockTypes = 0;
};

void TestCompilersBlocks::initTestCase()
{
    QString error;
    QVERIFY2(pair.prepare(&error), qPrintable(error));
    BlockHarness harness;
    const BlockManager& library = harness.library();
    QStringList names = library.getBlockDescriptions()->keys();
    names.sort();
    blockTypes = names.size();

    QList<QByteArray> inputs;
    for (int first = 0; first < names.size(); first += batchSize) {
        const QStringList batch = names.mid(first, batchSize);
        QString patch;
        QList<Placed> placed;
        for (int i = 0; i < batch.size(); ++i) {
            const BlockDescription* d = library.blockDescription(batch.at(i));
            QStringList empty, single;
            for (const Variable& v : d->variables) {
                if (v.editable && v.name.contains(QLatin1Char('['))) {
                    const QString base = v.name.left(v.name.indexOf(QLatin1Char('[')));
                    empty << base + QLatin1Char('=');
                    single << base + QLatin1String("=1");
                }
            }
            QList<QPair<QString, QString>> variants{
                {QStringLiteral("a"), QStringLiteral("rate=0")},
                {QStringLiteral("c"), QStringLiteral("rate=1")}};
            if (!empty.isEmpty()) {
                variants << qMakePair(QStringLiteral("e"), "rate=0 " + empty.join(' '))
                         << qMakePair(QStringLiteral("f"), "rate=1 " + empty.join(' '))
                         << qMakePair(QStringLiteral("o"), "rate=0 " + single.join(' '))
                         << qMakePair(QStringLiteral("p"), "rate=1 " + single.join(' '));
            }
            for (const auto& v : variants) {
                const QString label = v.first + QString::number(i);
                patch += QStringLiteral("%1 = \"%2\" %3\n").arg(label, batch.at(i), v.second);
                placed << Placed{label, d};
            }
        }
        const QByteArray source = harness.source(patch, &error);
        if (source.isEmpty()) {
            sourceErrors << batch.join(QLatin1String(", ")) + QStringLiteral(": ") + error;
            continue;
        }
        pair.add(batch.join(QLatin1String(", ")), source, driver);
        inputs << script(placed).toUtf8();
    }

    QElapsedTimer clock;
    clock.start();
    pair.build();
    const qint64 built = clock.restart();
    pair.run(QStringList(), inputs);
    qInfo("%d block types in %d programs built twice in %.1f s, run in %.1f s", blockTypes,
          int(pair.sources().size()), built / 1000.0, clock.elapsed() / 1000.0);
}

void TestCompilersBlocks::sameAnswers_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < pair.sources().size(); ++i)
        QTest::newRow(qPrintable(pair.sources().at(i).name)) << i;
}

void TestCompilersBlocks::sameAnswers()
{
    QVERIFY2(sourceErrors.isEmpty(), qPrintable(sourceErrors.join('\n')));
    QFETCH(int, index);
    const CompilerPair::Source& source = pair.sources().at(index);
    const QString difference = CompilerPair::difference(source);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // A driver that stopped at a mistake answers "@ error ..." and ends with status 2, which
    // difference() reports; the answers hold every step's readings.
    QVERIFY(source.programs[CompilerPair::Tcc].output.count("@ ") > steps);
}

// The print block prints within the script's time, so the answers compared hold printed lines.
void TestCompilersBlocks::printedValuesCompared()
{
    int printed = 0;
    for (const CompilerPair::Source& source : pair.sources()) {
        for (const QByteArray& line : source.programs[CompilerPair::Tcc].output.split('\n'))
            printed += !line.isEmpty() && !line.startsWith("@ ");
    }
    QVERIFY(printed > 0);
}

KL_TEST_MAIN_NOAPP(TestCompilersBlocks)
#include "test_compilersblocks.moc"
