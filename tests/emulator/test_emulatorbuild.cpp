/*
 * Drives Emulator against the real staged compile folder and a C compiler. Block fixtures read
 * from XML form a TestPatch, compilePatch generates code, compile.sh builds it, and the program
 * plays into a raw audio file named by KNOTLATTICE_AUDIO. init gives each test a fresh
 * TempProgramDir with its own copy of compile, and cleanup removes it along with the audio
 * setting. The tests read back samples, parse the logged control values, and check that failed
 * builds leave no source, no program and no sound.
 */
#include "Emulator.h"
#include "HostlessProgram.h"
#include "MessageCapture.h"
#include "TempProgramDir.h"
#include "TestMain.h"
#include "TestPatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads a block description from the source tree's fixtures. A missing or empty file gives
// nullptr, which buildTonePatch checks before use.
const BlockDescription* fixture(TestPatch& patch, const QString& name)
{
    const QByteArray xml = readAll(testsupport::sourcePath("tests/emulator/fixtures/" + name));
    return xml.isEmpty() ? nullptr : patch.fromXml(xml);
}

// The values the dock logged, in order.
QList<double> loggedValues(const MessageCapture& capture)
{
    // Debug texts that aren't numbers, such as compiler output, are skipped.
    QList<double> values;
    for (const QString& text : capture.texts(QtDebugMsg)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            values << value;
    }
    return values;
}

} // namespace

// The dock with the real build folder: generated code is built by compile.sh, played into the
// file sink of the audio layer, fed control values and stopped.
class TestEmulatorBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsFeedsAndStops();
    void brokenCodeStartsNoOldProgram();
    void nothingToBuild_data();
    void nothingToBuild();
    void constructionEndsOnlyThisFoldersPrograms();

private:
    // Sine -> gain -> output, and the second control -> print.
    void buildTonePatch(TestPatch& patch);

    std::unique_ptr<TempProgramDir> dir;
    QString audioFile;
};

void TestEmulatorBuild::initTestCase()
{
    // Skips the whole class when there is no cc on the path, but a missing staged library fails it
    // instead.
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        QSKIP("no C compiler");
    QVERIFY2(QFileInfo(testsupport::binPath("compile/emulator/libbass.so")).isFile(),
             "the program folder is not staged");
}

void TestEmulatorBuild::init()
{
    dir = std::make_unique<TempProgramDir>();
    QVERIFY(dir->copyIn(testsupport::binPath("compile"), "compile"));
    audioFile = dir->path("audio.raw");
    // The file: prefix sends the sound to this file, so it can be read back as raw samples.
    qputenv("KNOTLATTICE_AUDIO", "file:" + audioFile.toLocal8Bit());
}

void TestEmulatorBuild::cleanup()
{
    qunsetenv("KNOTLATTICE_AUDIO");
    dir.reset();
}

void TestEmulatorBuild::buildTonePatch(TestPatch& patch)
{
    const BlockDescription* sine = fixture(patch, "e_sine.xml");
    const BlockDescription* gain = fixture(patch, "e_gain.xml");
    const BlockDescription* output = fixture(patch, "e_out.xml");
    const BlockDescription* control = fixture(patch, "e_control.xml");
    const BlockDescription* print = fixture(patch, "e_print.xml");
    // Stops here if any fixture failed to load. Callers check currentTestFailed afterwards, since
    // QVERIFY returns only from this helper.
    QVERIFY(sine && gain && output && control && print);
    BlockInstance* tone = patch.add(sine, "sine");
    BlockInstance* level = patch.add(gain, "gain");
    BlockInstance* speaker = patch.add(output, "out");
    BlockInstance* knob = patch.add(control, "control");
    BlockInstance* printer = patch.add(print, "print");
    patch.connect(tone, 0, level, 0);
    patch.connect(level, 0, speaker, 0);
    patch.connect(knob, 0, printer, 0);
}

void TestEmulatorBuild::playsFeedsAndStops()
{
    TestPatch patch;
    buildTonePatch(patch);
    if (QTest::currentTestFailed())
        return;

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;
    // Control 1 is set to 512 before the build, and the print block is expected to log it as 0.5.
    emulator.setControlValue(1, 512);
    QVERIFY2(emulator.compilePatch(patch.all()), qPrintable(capture.texts(QtDebugMsg).join('\n')));
    QVERIFY(capture.warnings().isEmpty());
    QVERIFY(emulator.isRunning());

    // A tenth of a second of sound: a sine of amplitude 512, played as 512 x 16, on both sides.
    QTRY_VERIFY(QFileInfo(audioFile).size() >= 2000 * 4);
    const QByteArray sound = readAll(audioFile).left(2000 * 4);
    const auto* samples = reinterpret_cast<const qint16*>(sound.constData());
    int high = 0, low = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        // The left and right samples of each frame must be equal.
        QCOMPARE(samples[2 * frame + 1], samples[2 * frame]);
        high = std::max<int>(high, samples[2 * frame]);
        low = std::min<int>(low, samples[2 * frame]);
    }
    // Amplitude 512 times 16 is 8192, and the peaks must come within 192 of it on both sides.
    QVERIFY2(high > 8000 && high <= 8192 && low < -8000 && low >= -8192,
             qPrintable(QStringLiteral("%1 .. %2").arg(low).arg(high)));

    // The value set before the start arrived; so does each change, however many come at once.
    QTRY_VERIFY(loggedValues(capture).contains(0.5));
    // A thousand changes in a row, then 1024, which must be the last value logged, as 1.0.
    for (int value = 1; value <= 1000; ++value)
        emulator.setControlValue(1, value);
    emulator.setControlValue(1, 1024);
    QTRY_COMPARE(loggedValues(capture).constLast(), 1.0);

    emulator.stop();
    QVERIFY(!emulator.isRunning());
    // After stop the file must not grow over the next 300 ms.
    const qint64 played = QFileInfo(audioFile).size();
    QTest::qWait(300);
    QCOMPARE(QFileInfo(audioFile).size(), played);
}

void TestEmulatorBuild::brokenCodeStartsNoOldProgram()
{
    TestPatch patch;
    buildTonePatch(patch);
    if (QTest::currentTestFailed())
        return;

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    QVERIFY(emulator.compilePatch(patch.all()));
    QTRY_VERIFY(QFileInfo(audioFile).size() > 0);
    emulator.stop();
    // Removed so that any later sound can only come from a program started by the broken build.
    QVERIFY(QFile::remove(audioFile));

    MessageCapture capture;
    QVERIFY(!emulator.compile(QStringLiteral("this is not C;\n")));
    QVERIFY(!emulator.isRunning());
    QVERIFY(capture.contains(QtWarningMsg, "could not be built"));
    // The compiler's complaint reached the console.
    QVERIFY(capture.contains(QtDebugMsg, "emul.c"));
    // The earlier program must be gone from the folder after the failed build.
    QVERIFY(!QFileInfo::exists(dir->path("compile/emulator/emulate")));
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(audioFile));
}

void TestEmulatorBuild::nothingToBuild_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("warning");
    QTest::newRow("feedback loop") << true << "Feedback loop";
    QTest::newRow("missing template") << false << "can't open template file for compiler";
}

void TestEmulatorBuild::nothingToBuild()
{
    QFETCH(bool, loop);
    QFETCH(QString, warning);

    TestPatch patch;
    buildTonePatch(patch);
    if (QTest::currentTestFailed())
        return;
    if (loop) {
        // A second gain fed by the first one and feeding the first one's input 1 forms a cycle.
        BlockInstance* again = patch.add(fixture(patch, "e_gain.xml"), "again");
        patch.connect(patch.named("gain"), 0, again, 0);
        patch.connect(again, 0, patch.named("gain"), 1);
    } else {
        // Without the template no code can be generated.
        QVERIFY(QFile::remove(dir->path("compile/templ_emul.txt")));
    }

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;
    QVERIFY(!emulator.compilePatch(patch.all()));
    QVERIFY(!emulator.isRunning());
    QVERIFY2(capture.contains(QtWarningMsg, warning), qPrintable(capture.warnings().join('\n')));
    QVERIFY(capture.contains(QtDebugMsg, "No code was generated"));
    QVERIFY(!QFileInfo::exists(dir->path("compile/emulator/emul.c")));
    QVERIFY(!QFileInfo::exists(dir->path("compile/emulator/emulate")));
}

void TestEmulatorBuild::constructionEndsOnlyThisFoldersPrograms()
{
    // Programs left running by an earlier editor of this folder end; another folder's do not.
    TestPatch patch;
    buildTonePatch(patch);
    if (QTest::currentTestFailed())
        return;
    // Replaces init's file sink for the programs built and left running here.
    qputenv("KNOTLATTICE_AUDIO", "null");
    {
        Emulator builder(QStringLiteral("Emulator"), nullptr);
        QVERIFY(builder.compilePatch(patch.all()));
        builder.stop();
    }
    TempProgramDir other;
    // The other folder gets a copy of the built program, so both run the same code from different
    // paths.
    QVERIFY(other.copyIn(dir->path("compile"), "compile"));
    // Ties the next Emulator to this test's folder.
    qputenv("KNOTLATTICE_PROGRAM_DIR", dir->path().toLocal8Bit());

    // Both as a crashed editor leaves them: started by a process that is gone.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    HostlessProgram ours(dir->path("compile/emulator/emulate"), env);
    HostlessProgram theirs(other.path("compile/emulator/emulate"), env);
    QVERIFY(ours.started() && theirs.started());

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    // Constructing the emulator must end this folder's hostless program while the other folder's
    // keeps running.
    QVERIFY(ours.waitForExit(5000));
    QVERIFY(theirs.running());
}

KL_TEST_MAIN(TestEmulatorBuild)
#include "test_emulatorbuild.moc"
