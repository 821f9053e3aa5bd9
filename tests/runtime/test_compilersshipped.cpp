// Every shipped patch (the presets, the examples and the tutorials) built by compile.sh with
// tcc and, with tcc hidden from the path, with cc: both programs play the same 20 seconds under
// the same control schedule (fixtures/schedule_driver.c) and must write the same audio bytes
// and print the same values at the same ticks.
#include "BlockDescription.h"
#include "BlockManager.h"
#include "CodeCompiler.h"
#include "CompilerPair.h"
#include "EmulatorBuild.h"
#include "PatchSource.h"
#include "TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

namespace {

const int seconds = 20;

QStringList patchFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(testsupport::sourcePath(folder), {QStringLiteral("*.ktl")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

class TestCompilersShipped : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void samePlayed_data();
    void samePlayed();

private:
    CompilerPair pair;
    QStringList generationErrors;
};

void TestCompilersShipped::initTestCase()
{
    QString error;
    QVERIFY2(pair.prepare(&error), qPrintable(error));
    const QByteArray driver = EmulatorBuild::fixture(QStringLiteral("schedule_driver.c"));
    QVERIFY(!driver.isEmpty());

    BlockManager library;
    library.loadBlocks(testsupport::binPath(QStringLiteral("blocks")),
                       BlockDescription::OriginLibrary);
    const QString templatePath = testsupport::binPath(QStringLiteral("compile/templ_emul.txt"));
    const QStringList presets = patchFiles(QStringLiteral("data/presets/patches"));
    QCOMPARE(presets.size(), 44);
    const QStringList files = presets + patchFiles(QStringLiteral("data/examples")) +
                              patchFiles(QStringLiteral("data/tutorials"));
    const QDir data(testsupport::sourcePath(QStringLiteral("data")));
    for (const QString& file : files) {
        PatchSource patch;
        const QString name = data.relativeFilePath(file);
        if (!patch.read(testsupport::readFile(file), library, &error)) {
            generationErrors << name + QStringLiteral(": ") + error;
            continue;
        }
        CodeCompiler compiler;
        const QString code = compiler.createCode(patch.instances(), templatePath);
        if (code.trimmed().isEmpty()) {
            generationErrors << name + QStringLiteral(": no code");
            continue;
        }
        // As the editor writes emul.c.
        pair.add(name,
                 "#include \"bass.h\"\n#include <stdio.h>\n#include <stdint.h>\n" +
                     code.toLocal8Bit(),
                 driver);
    }

    QElapsedTimer clock;
    clock.start();
    pair.build();
    const qint64 built = clock.restart();
    pair.run({QStringLiteral("AUDIO"), QString::number(seconds)});
    qInfo("%d patches built twice in %.1f s, played %d s each in %.1f s", int(files.size()),
          built / 1000.0, seconds, clock.elapsed() / 1000.0);
}

void TestCompilersShipped::samePlayed_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < pair.sources().size(); ++i)
        QTest::newRow(qPrintable(pair.sources().at(i).name)) << i;
}

void TestCompilersShipped::samePlayed()
{
    QVERIFY2(generationErrors.isEmpty(), qPrintable(generationErrors.join('\n')));
    QFETCH(int, index);
    const CompilerPair::Source& source = pair.sources().at(index);
    const QString difference = CompilerPair::difference(source);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The build's messages go to the editor's console: a shipped patch builds without any.
    QCOMPARE(source.programs[CompilerPair::Tcc].buildLog, QString());
    // Bytes enough for the whole time (a program that stopped early plays less), and sound: two
    // silent programs would agree on anything.
    const QByteArray& audio = source.programs[CompilerPair::Tcc].audio;
    QCOMPARE(audio.size(), seconds * 20000 * 4);
    QVERIFY2(audio.count('\0') < audio.size(), "silent all the time");
}

KL_TEST_MAIN_NOAPP(TestCompilersShipped)
#include "test_compilersshipped.moc"
