// The emulator's build folder scripts: compile.sh builds from emul.c or leaves no program at
// all, with tcc where it can and with cc where tcc is missing or fails, works wherever the
// program folder lies, and kill.sh ends only the emulator programs of its own program folder
// that no running editor plays.
#include "EmulatorBuild.h"
#include "EmulatorRun.h"
#include "HostlessProgram.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestEmulatorScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedBuildLeavesNoProgram();
    void emptyPatchBuildsWithoutComplaint();
    void compilerFallsBack_data();
    void compilerFallsBack();
    void programFolderMayMoveAndHoldSpaces_data();
    void programFolderMayMoveAndHoldSpaces();
    void killEndsOnlyThisFoldersPrograms();
    void killSparesProgramsAnEditorPlays();
    void killThroughALinkedProgramFolder();
    void killWithNothingRunning();

private:
    static int runKill(const QString& emulatorDir);
    // The tone, saying first which compiler built it: "built by tcc" or "built by cc".
    QByteArray namedTone(const QByteArray& initLines = QByteArray()) const;

    TempProgramDir programDir;
    EmulatorBuild build{programDir.path()};
    QByteArray tone;
};

void TestEmulatorScripts::initTestCase()
{
    QVERIFY(build.stage());
    tone = EmulatorBuild::fixture("tone.dyn.c");
    QVERIFY(!tone.isEmpty());
}

// Started as the editor starts it: by its full path, in its own folder.
int TestEmulatorScripts::runKill(const QString& emulatorDir)
{
    QProcess p;
    p.setWorkingDirectory(emulatorDir);
    p.start(emulatorDir + "/kill.sh", QStringList());
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestEmulatorScripts::failedBuildLeavesNoProgram()
{
    QByteArray log;
    QVERIFY2(build.buildProgram(tone, &log), log.constData());
    QVERIFY(build.writeSource("this is not C\n"));
    QByteArray output;
    const int status = build.runCompileScript(&output);
    QVERIFY(status > 0);
    QVERIFY2(output.contains("error"), output.constData()); // the compiler's own report
    QVERIFY2(!QFileInfo::exists(build.programPath()), "an old program would start instead");
}

void TestEmulatorScripts::emptyPatchBuildsWithoutComplaint()
{
    // What the generator gives for a patch without blocks.
    const QByteArray empty = "static inline void init_dsp_objects(){\n}\n"
                             "static inline void audio_rate_handler(){\n}\n"
                             "static inline void control_rate_handler(){\n}\n";
    QByteArray output;
    QVERIFY2(build.buildProgram(empty, &output), output.constData());
    // The build output goes to the editor's console: a clean build says nothing.
    QCOMPARE(output, QByteArray());
    EmulatorRun run(build.programPath(), EmulatorBuild::audioEnvironment("null"));
    QVERIFY(run.started());
    run.send("a1\nx");
    QVERIFY(run.waitForExit(5000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.output(), QByteArray());
}

QByteArray TestEmulatorScripts::namedTone(const QByteArray& initLines) const
{
    QByteArray text = tone;
    const QByteArray init = "static inline void init_dsp_objects(){\n";
    if (!text.contains(init))
        return QByteArray();
    text.replace(init, init +
                           "#ifdef __TINYC__\n\tputs(\"built by tcc\");\n#else\n"
                           "\tputs(\"built by cc\");\n#endif\n\tfflush(stdout);\n" +
                           initLines);
    return text;
}

void TestEmulatorScripts::compilerFallsBack_data()
{
    QTest::addColumn<QString>("tcc");
    QTest::addColumn<QByteArray>("initLines");
    QTest::addColumn<QString>("builtBy");

    QTest::newRow("tcc installed") << "installed" << QByteArray() << "tcc";
    QTest::newRow("tcc missing") << "missing" << QByteArray() << "cc";
    // tcc knows no such function and fails at the link; cc's own program plays.
    QTest::newRow("tcc refuses the file")
        << "installed" << QByteArray("\tif (__builtin_clz(1u) != 31)\n\t\tputs(\"miscounted\");\n")
        << "cc";
    // A tcc that leaves a file of its own where the program goes and fails.
    QTest::newRow("tcc fails, leaving a file") << "broken" << QByteArray() << "cc";
    // Neither compiler builds it: nothing is left to start, tcc's file included.
    QTest::newRow("both fail") << "broken" << QByteArray("\tthis is not C;\n") << "";
}

void TestEmulatorScripts::compilerFallsBack()
{
    QFETCH(QString, tcc);
    QFETCH(QByteArray, initLines);
    QFETCH(QString, builtBy);

    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString error;
    if (tcc == "installed") {
        QVERIFY2(!QStandardPaths::findExecutable("tcc").isEmpty(),
                 "tcc is not installed (tools/setup.sh installs it)");
    } else if (tcc == "missing") {
        const QString path = EmulatorBuild::pathWithoutTcc(scratch.filePath("path"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        env.insert("PATH", path);
    } else {
        const QString fake = scratch.filePath("tcc");
        QVERIFY(testsupport::writeFile(
            fake, "#!/bin/sh\n"
                  "while [ $# -gt 0 ]; do\n"
                  "    [ \"$1\" = -o ] && printf 'not a program\\n' >\"$2\" && chmod +x \"$2\"\n"
                  "    shift\n"
                  "done\n"
                  "echo 'tcc: error: cannot build' >&2\n"
                  "exit 1\n"));
        QVERIFY(QFile::setPermissions(fake, QFile::permissions(fake) | QFile::ExeOwner));
        env.insert("PATH", scratch.path() + ":" + env.value("PATH"));
    }

    const QByteArray text = namedTone(initLines);
    QVERIFY(!text.isEmpty());
    QVERIFY(build.writeSource(text));
    QByteArray output;
    const int status = build.runCompileScript(&output, env);
    if (builtBy.isEmpty()) {
        QVERIFY(status > 0);
        QVERIFY2(!QFileInfo::exists(build.programPath()), "a program is left to start");
        return;
    }
    QVERIFY2(status == 0, output.constData());
    // When cc takes over, what tcc said of the file is not shown: the build is fine.
    QCOMPARE(output, QByteArray());

    EmulatorRun run(build.programPath(), EmulatorBuild::audioEnvironment("null"));
    QVERIFY(run.started());
    QVERIFY2(run.waitForLine("built by " + builtBy, 5000),
             (run.output() + run.errorOutput()).constData());
    run.send("a7\n");
    QVERIFY2(run.waitForLine("7 0 0 0", 5000), run.output().constData());
    QVERIFY(!run.lines().contains("miscounted"));
    run.send("x");
    QVERIFY(run.waitForExit(5000));
    QCOMPARE(run.exitCode(), 0);
}

void TestEmulatorScripts::programFolderMayMoveAndHoldSpaces_data()
{
    QTest::addColumn<bool>("hideTcc");
    QTest::addColumn<QString>("builtBy");
    QTest::newRow("built by tcc") << false << "tcc";
    QTest::newRow("built by cc") << true << "cc";
}

void TestEmulatorScripts::programFolderMayMoveAndHoldSpaces()
{
    QFETCH(bool, hideTcc);
    QFETCH(QString, builtBy);
    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (hideTcc) {
        QString error;
        const QString path = EmulatorBuild::pathWithoutTcc(scratch.filePath("path"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        env.insert("PATH", path);
    }
    const QString first = scratch.filePath("program folder's first place");
    EmulatorBuild moved(first);
    QVERIFY(moved.stage());
    QVERIFY(moved.writeSource(namedTone()));
    QByteArray log;
    QVERIFY2(moved.runCompileScript(&log, env) == 0, log.constData());

    // The program finds the audio layer beside itself, not where it was built.
    const QString second = scratch.filePath("second place (moved)");
    QVERIFY(QDir().rename(first, second));
    EmulatorRun run(second + "/compile/emulator/emulate", EmulatorBuild::audioEnvironment("null"));
    QVERIFY(run.started());
    QVERIFY2(run.waitForLine("built by " + builtBy, 5000), run.errorOutput().constData());
    run.send("a3\n");
    QVERIFY2(run.waitForLine("3 0 0 0", 5000), run.errorOutput().constData());
    run.send("x");
    QVERIFY(run.waitForExit(5000));
    QCOMPARE(run.exitCode(), 0);
}

void TestEmulatorScripts::killEndsOnlyThisFoldersPrograms()
{
    QByteArray log;
    QVERIFY2(build.buildProgram(tone, &log), log.constData());
    // Prebuilt preset programs, which load the audio layer from their own folder. The system
    // keeps only the first 15 bytes of a program's name.
    const QString presets = programDir.path("presets/emulator");
    QVERIFY(QDir().mkpath(presets));
    QFile::remove(presets + "/libbass.so");
    QVERIFY(QFile::copy(build.emulatorDir() + "/libbass.so", presets + "/libbass.so"));
    const QString longName = QStringLiteral("Bells of a Long Winter Evening");
    for (const QString& name : {QStringLiteral("Bells"), longName}) {
        QFile::remove(presets + "/" + name);
        QVERIFY(QFile::copy(build.programPath(), presets + "/" + name));
        QVERIFY(
            QFile::setPermissions(presets + "/" + name, QFile::permissions(build.programPath())));
    }
    // The same program of another program folder: same name, other path.
    QTemporaryDir elsewhere;
    EmulatorBuild other(elsewhere.path());
    QVERIFY(other.stage());
    QVERIFY2(other.buildProgram(tone, &log), log.constData());

    // Each as a crashed editor leaves it: started by a process that is gone.
    const QProcessEnvironment env = EmulatorBuild::audioEnvironment("null");
    HostlessProgram replaced(build.programPath(), env);
    HostlessProgram preset(presets + "/Bells", env);
    HostlessProgram longPreset(presets + "/" + longName, env);
    HostlessProgram stranger(other.programPath(), env);
    // A program whose file was rebuilt while it ran still counts as this folder's.
    QVERIFY2(build.buildProgram(tone, &log), log.constData());
    HostlessProgram own(build.programPath(), env);
    for (HostlessProgram* run : {&own, &replaced, &preset, &longPreset, &stranger})
        QVERIFY(run->started());

    QCOMPARE(runKill(build.emulatorDir()), 0);
    QVERIFY(own.waitForExit(5000));
    QVERIFY(replaced.waitForExit(5000));
    QVERIFY(preset.waitForExit(5000));
    QVERIFY(longPreset.waitForExit(5000));
    QVERIFY2(stranger.running(), "a program of another folder was ended");
}

// A second editor started from the same program folder runs kill.sh too: what the first one
// plays goes on, and only what no editor holds any longer ends.
void TestEmulatorScripts::killSparesProgramsAnEditorPlays()
{
    QByteArray log;
    QVERIFY2(build.buildProgram(tone, &log), log.constData());
    const QProcessEnvironment env = EmulatorBuild::audioEnvironment("null");
    EmulatorRun playing(build.programPath(), env);
    QVERIFY(playing.started());
    playing.send("a1\n");
    QVERIFY(playing.waitForLine("1 0 0 0", 5000));
    HostlessProgram left(build.programPath(), env);
    QVERIFY(left.started());

    QCOMPARE(runKill(build.emulatorDir()), 0);
    QVERIFY(left.waitForExit(5000));
    QVERIFY2(HostlessProgram::alive(playing.pid()), "the program a running editor plays was ended");
    playing.send("a2\n");
    QVERIFY(playing.waitForLine("2 0 0 0", 5000));
    playing.send("x");
    QVERIFY(playing.waitForExit(5000));
    QCOMPARE(playing.exitCode(), 0);
}

void TestEmulatorScripts::killThroughALinkedProgramFolder()
{
    // The system names a program by its real path, whatever link it was started through.
    QTemporaryDir scratch;
    EmulatorBuild real(scratch.filePath("real folder"));
    QVERIFY(real.stage());
    QByteArray log;
    QVERIFY2(real.buildProgram(tone, &log), log.constData());
    const QString presets = real.root() + "/presets/emulator";
    QVERIFY(QDir().mkpath(presets));
    QVERIFY(QFile::copy(real.emulatorDir() + "/libbass.so", presets + "/libbass.so"));
    QVERIFY(QFile::copy(real.programPath(), presets + "/Bells"));
    QVERIFY(QFile::setPermissions(presets + "/Bells", QFile::permissions(real.programPath())));
    const QString linked = scratch.filePath("linked folder");
    QVERIFY(QFile::link(real.root(), linked));

    const QProcessEnvironment env = EmulatorBuild::audioEnvironment("null");
    HostlessProgram own(linked + "/compile/emulator/emulate", env);
    HostlessProgram preset(linked + "/presets/emulator/Bells", env);
    QVERIFY(own.started());
    QVERIFY(preset.started());
    QCOMPARE(runKill(linked + "/compile/emulator"), 0);
    QVERIFY(own.waitForExit(5000));
    QVERIFY(preset.waitForExit(5000));
}

void TestEmulatorScripts::killWithNothingRunning()
{
    QCOMPARE(runKill(build.emulatorDir()), 0);
}

KL_TEST_MAIN_NOAPP(TestEmulatorScripts)
#include "test_emulatorscripts.moc"
