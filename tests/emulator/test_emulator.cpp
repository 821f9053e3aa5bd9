/*
 * Exercises Emulator as a process host by running small shell scripts in place of a built program,
 * each inside a fresh TempProgramDir. The scripts record what reaches their standard input, print
 * values and notices, ignore input or signals, or leave children behind. The tests then check the
 * bytes received, the debug and warning messages caught by MessageCapture, the programEnded
 * signal, and which processes are still alive in /proc. Control values given before start(),
 * through attached controls' signals or with setControlValue are expected to arrive as a letter, a
 * number and a newline, with a closing x on stop. The build tests put compile.sh or kill.sh
 * scripts in compile/emulator and drive compile().
 */
#include "Emulator.h"
#include "HostlessProgram.h"
#include "MessageCapture.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {

// The header lines the build is expected to put in front of the given code in emul.c, compared
// byte for byte in buildsAndStartsTheProgram.
const QByteArray IncludeLines = "#include \"bass.h\"\n#include <stdio.h>\n#include <stdint.h>\n";

// Stands in for a knob or a switch of the panel.
class Control : public QObject
{
    Q_OBJECT
signals:
    // Emitted by hand in the tests. Connected to handleSlider, it is expected to count only for
    // senders registered with attachControl.
    void changed(int value);
};

// Creates the parent folders, writes a /bin/sh script with the given body and makes it executable
// by its owner only. Returns false if the file can't be opened or written, or its permissions
// can't be set. Truncate makes a second call on the same path replace the script.
bool writeScript(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write("#!/bin/sh\n" + body) < 0)
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Returns an empty array when the file is missing, so a check on a file not yet written reads as
// empty instead of failing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the path in double quotes for the command given to Emulator::start, so names with spaces
// such as "short lived" stay one program path.
QString quoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Wraps the path in single quotes for paths put into script bodies, so the shell takes the spaces
// in temporary paths literally.
QByteArray shellQuoted(const QString& path)
{
    return "'" + path.toLocal8Bit() + "'";
}

// The processes alive that run the file at `path`.
QList<qint64> runningCopies(const QString& path)
{
    // /proc/<pid>/exe links to the resolved executable, so the wanted path is made canonical too.
    // For a /bin/sh script the link names the shell, which is why twoHostsFromOneProgramFolder
    // runs a copy of cat under the program's own name.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        // Entries that aren't numbers, such as self, fail the conversion and are skipped.
        const qint64 pid = entry.toLongLong(&number);
        if (number && HostlessProgram::alive(pid) &&
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == wanted)
            found << pid;
    }
    return found;
}

bool processExists(qint64 pid)
{
    // A pid file that can't be parsed yields 0, which this guard turns into false.
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

// The process host: what reaches the program's standard input, how its output is logged, and
// that a program never outlives the dock's wish to stop it.
class TestEmulator : public QObject
{
    Q_OBJECT

private slots:
    void sendsControlValues();
    void logsOneValuePerLine();
    void logsWhatAProgramLeftWhenItEnds();
    void logsErrorOutputApartFromValues();
    void leavesNoProcess_data();
    void leavesNoProcess();
    void failedBuildStartsNothing_data();
    void failedBuildStartsNothing();
    void timedOutBuildIsKilledWithItsChildren();
    void buildsAndStartsTheProgram();
    void emptyCodeBuildsNothing();
    void unwritableSourceIsReported();
    void programThatCannotStartIsReported();
    void runsTheKillScriptOnce();
    void twoHostsFromOneProgramFolder();

private:
    // These debug messages hold both the logged values and the program's standard-error lines.
    static QStringList debugLines(const MessageCapture& capture)
    {
        return capture.texts(QtDebugMsg);
    }
};

void TestEmulator::sendsControlValues()
{
    TempProgramDir dir;
    const QString copy = dir.path("input.bin");
    const QString program = dir.path("copier");
    QVERIFY(writeScript(program, "exec cat > " + shellQuoted(copy) + "\n"));

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    Control knob2, switch1, stranger;
    // Control 1 is the knob and control 2 the switch. stranger is never attached, so its change
    // below must not reach the program.
    emulator.attachControl(1, &knob2);
    emulator.attachControl(2, &switch1);
    connect(&knob2, &Control::changed, &emulator, &Emulator::handleSlider);
    connect(&switch1, &Control::changed, &emulator, &Emulator::handleSlider);
    connect(&stranger, &Control::changed, &emulator, &Emulator::handleSlider);

    // This value is set before start, so the program gets all four values a to d when it starts:
    // a0, b512, c0, d0.
    emulator.setControlValue(1, 512);
    QVERIFY(emulator.start(quoted(program)));
    QVERIFY(emulator.isRunning());
    // Sent at once as d1024, because the program is already running.
    emulator.setControlValue(3, 1024);
    // The expected bytes show this change arriving as c1024, and controlValue(2) becoming 1024
    // rather than 1.
    emit switch1.changed(1);
    emit knob2.changed(300);
    emit stranger.changed(77);
    // Index 4 and index -1 lie outside a..d, so nothing is written for either of them.
    emulator.sendValue(4, 5);
    emulator.sendValue(-1, 5);
    emulator.stop();
    QVERIFY(!emulator.isRunning());

    // Trace: a0 b512 c0 d0 at start, d1024 from setControlValue, c1024 from the switch, b300 from
    // the knob, nothing from stranger or the out-of-range sends, then x on stop.
    QCOMPARE(readAll(copy), QByteArray("a0\nb512\nc0\nd0\nd1024\nc1024\nb300\nx"));
    QCOMPARE(emulator.controlValue(1), 300);
    QCOMPARE(emulator.controlValue(2), 1024);
    QCOMPARE(emulator.controlValue(3), 1024);

    // The values are kept for the next program, which gets them all at its start.
    QVERIFY(emulator.start(quoted(program)));
    emulator.stop();
    // The shell's > truncates the copy on the new start, so only the second run's bytes remain:
    // the knob's 300 and the two carried-over 1024 values.
    QCOMPARE(readAll(copy), QByteArray("a0\nb300\nc1024\nd1024\nx"));
}

void TestEmulator::logsOneValuePerLine()
{
    TempProgramDir dir;
    const QString program = dir.path("printer");
    // Values are split across writes. "51" and "2\n" must be joined into 512 before logging, and
    // "-1024" gets no newline before the program stops.
    QVERIFY(writeScript(program, "printf '512\\n256\\n'\n"
                                 "sleep 0.3\n"
                                 "printf '51'\n"
                                 "sleep 0.3\n"
                                 "printf '2\\n'\n"
                                 "sleep 0.3\n"
                                 "printf -- '-1024'\n"
                                 "exec cat > /dev/null\n"));
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;
    QVERIFY(emulator.start(quoted(program)));
    // Each value is divided by 1024 for the log: 512 gives 0.5 and 256 gives 0.25.
    QTRY_COMPARE(debugLines(capture), (QStringList{"0.5", "0.25", "0.5"}));
    // The unfinished last value is logged when the program stops.
    QTest::qWait(500);
    // Half a second after the last write, the unterminated -1024 is still held back.
    QCOMPARE(debugLines(capture), (QStringList{"0.5", "0.25", "0.5"}));
    emulator.stop();
    // stop() flushes the held -1024, which is logged as -1.
    QCOMPARE(debugLines(capture), (QStringList{"0.5", "0.25", "0.5", "-1"}));
}

void TestEmulator::logsWhatAProgramLeftWhenItEnds()
{
    TempProgramDir dir;
    const QString program = dir.path("short lived");
    // The space in the name tests the quoting given to start(). 2048 has no newline, and the
    // script exits on its own with status 3.
    QVERIFY(writeScript(program, "printf '1024\\n2048'\nexit 3\n"));
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    QSignalSpy ended(&emulator, &Emulator::programEnded);
    MessageCapture capture;
    QVERIFY(emulator.start(quoted(program)));
    // It may end before start() returns, while the control values are written.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QVERIFY(!emulator.isRunning());
    // 1024 is logged as 1 while the program runs, and the unterminated 2048 as 2 once it has
    // ended.
    QCOMPARE(debugLines(capture), (QStringList{"1", "2"}));
    // Stopping an ended program is harmless, logs nothing again and tells of no other end.
    emulator.stop();
    emulator.sendValue(0, 1);
    QCOMPARE(debugLines(capture), (QStringList{"1", "2"}));
    QCOMPARE(ended.count(), 1);
}

void TestEmulator::logsErrorOutputApartFromValues()
{
    // The audio layer's notices come on standard error, between values on standard output.
    TempProgramDir dir;
    const QString program = dir.path("noisy");
    // On standard error come the first line whole, then an empty line and a whitespace-only line
    // that must not be logged, then "second " and "part" joined across a pause. After cat returns,
    // "unfinished" completes the held "last, ".
    QVERIFY(writeScript(program, "printf 'audio: no output device; playing silently\\n' >&2\n"
                                 "printf '512\\n'\n"
                                 "printf '\\n  \\nsecond ' >&2\n"
                                 "sleep 0.3\n"
                                 "printf 'part\\nlast, ' >&2\n"
                                 "cat > /dev/null\n"
                                 "printf 'unfinished' >&2\n"));
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;
    QVERIFY(emulator.start(quoted(program)));
    // Three lines are expected: the notice, 512 as 0.5, and "second part". The order between the
    // two streams is not checked.
    QTRY_COMPARE(debugLines(capture).size(), 3);
    QVERIFY(debugLines(capture).contains("audio: no output device; playing silently"));
    QVERIFY(debugLines(capture).contains("0.5"));
    QVERIFY(debugLines(capture).contains("second part"));
    // What it wrote while it was told to quit is logged as it ends.
    emulator.stop();
    QCOMPARE(debugLines(capture).size(), 4);
    QCOMPARE(debugLines(capture).constLast(), QStringLiteral("last, unfinished"));
    // A console line, never a box.
    QVERIFY(capture.warnings().isEmpty());
}

void TestEmulator::leavesNoProcess_data()
{
    // Nine rows: three program behaviours, each ended by stop, by starting another program, or by
    // destroying the emulator.
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<QString>("ending");

    // quits reads until its input ends, deaf never reads, and stubborn ignores TERM, HUP and INT,
    // so only a kill can end it.
    const QByteArray quits = "exec cat > /dev/null\n";
    const QByteArray deaf = "exec sleep 600\n";
    const QByteArray stubborn = "trap '' TERM HUP INT\nwhile :; do sleep 1; done\n";
    for (const QString& ending :
         {QStringLiteral("stop"), QStringLiteral("restart"), QStringLiteral("destroy")}) {
        QTest::addRow("quits on x, %s", qPrintable(ending)) << quits << ending;
        QTest::addRow("ignores its input, %s", qPrintable(ending)) << deaf << ending;
        QTest::addRow("ignores signals, %s", qPrintable(ending)) << stubborn << ending;
    }
}

void TestEmulator::leavesNoProcess()
{
    QFETCH(QByteArray, behaviour);
    QFETCH(QString, ending);

    TempProgramDir dir;
    const QString pidFile = dir.path("pid");
    const QString program = dir.path("program");
    // The script writes its own pid first. With exec the pid stays that of the following command,
    // and for the stubborn loop it is the shell itself.
    QVERIFY(writeScript(program, "echo $$ > " + shellQuoted(pidFile) + "\n" + behaviour));
    const QString other = dir.path("other");
    QVERIFY(writeScript(other, "exec cat > /dev/null\n"));

    auto emulator = std::make_unique<Emulator>(QStringLiteral("Emulator"), nullptr);
    // Ended on purpose: not a program that ended by itself.
    QSignalSpy ended(emulator.get(), &Emulator::programEnded);
    QVERIFY(emulator->start(quoted(program)));
    // Waits until the pid is written, because the script runs alongside the test after start()
    // returns.
    QTRY_VERIFY(!readAll(pidFile).trimmed().isEmpty());
    const qint64 pid = readAll(pidFile).trimmed().toLongLong();
    QVERIFY(processExists(pid));

    if (ending == QLatin1String("stop")) {
        emulator->stop();
        QVERIFY(!emulator->isRunning());
    } else if (ending == QLatin1String("restart")) {
        // Starting another program must first end the running one.
        QVERIFY(emulator->start(quoted(other)));
        QVERIFY(emulator->isRunning());
    } else {
        // Destroying the emulator must end its program.
        emulator.reset();
    }
    // Checked at once, so each way of ending must have removed the process before it returns.
    QVERIFY(!processExists(pid));
    // Delivers any queued signal, so that a late programEnded would still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 0);
}

void TestEmulator::failedBuildStartsNothing_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("logged");

    // Every row keeps an old emulate that touches a marker file. The rows cover a failing script
    // whose error text must reach the debug log, a script that kills itself, one that exits 0 but
    // removes the program, one that outlasts the 500 ms limit, and no compile.sh at all.
    QTest::newRow("fails") << QByteArray("echo 'emul.c:3: error: broken' >&2\nexit 1\n")
                           << "could not be built"
                           << "emul.c:3: error: broken";
    QTest::newRow("killed") << QByteArray("kill -KILL $$\n") << "could not be built"
                            << "";
    QTest::newRow("builds no program")
        << QByteArray("rm -f emulate\nexit 0\n") << "could not be built"
        << "";
    QTest::newRow("runs too long")
        << QByteArray("echo started\nexec sleep 30\n") << "did not finish within 0.5 seconds"
        << "started";
    QTest::newRow("missing") << QByteArray() << "could not be run"
                             << "";
}

void TestEmulator::failedBuildStartsNothing()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, warning);
    QFETCH(QString, logged);

    TempProgramDir dir;
    const QString folder = dir.path("compile/emulator");
    const QString ran = dir.path("old program ran");
    // A program from an earlier build, which must not be taken for this one.
    QVERIFY(writeScript(folder + "/emulate", "touch " + shellQuoted(ran) + "\nexec cat\n"));
    // An empty script column means no compile.sh is written, for the missing row.
    if (!script.isEmpty())
        QVERIFY(writeScript(folder + "/compile.sh", script));

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    // 500 ms, which the "runs too long" row's warning states as 0.5 seconds.
    emulator.setWaitLimit(500);
    MessageCapture capture;
    QVERIFY(!emulator.compile(QStringLiteral("int patch;\n")));
    QVERIFY(!emulator.isRunning());
    // On failure, the warnings that were actually given are printed.
    QVERIFY2(capture.contains(QtWarningMsg, warning), qPrintable(capture.warnings().join('\n')));
    if (!logged.isEmpty())
        QVERIFY(capture.contains(QtDebugMsg, logged));
    // Gives a wrongly started old program time to touch its marker.
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(ran));
}

void TestEmulator::timedOutBuildIsKilledWithItsChildren()
{
    // The compiler below a build script that is given up on must not write a program later.
    TempProgramDir dir;
    const QString folder = dir.path("compile/emulator");
    // The background subshell would create emulate after a second, and wait keeps the script
    // itself running past the 300 ms limit.
    QVERIFY(writeScript(folder + "/compile.sh", "(sleep 1; touch emulate) &\nwait\n"));
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    emulator.setWaitLimit(300);
    MessageCapture capture;
    QVERIFY(!emulator.compile(QStringLiteral("int patch;\n")));
    // Waits past the moment the child would have written, so the file's absence shows that the
    // child was killed too.
    QTest::qWait(1500);
    QVERIFY(!QFileInfo::exists(folder + "/emulate"));
}

void TestEmulator::buildsAndStartsTheProgram()
{
    // A program folder whose path holds spaces and a quote-free name.
    TempProgramDir dir;
    const QString root = dir.path("program folder");
    // The emulator is expected to take its program folder from this variable; root holds a space.
    qputenv("KNOTLATTICE_PROGRAM_DIR", root.toLocal8Bit());
    const QString folder = root + "/compile/emulator";
    const QString copy = root + "/input.bin";
    QVERIFY(writeScript(root + "/built", "exec cat > " + shellQuoted(copy) + "\n"));
    // compile.sh runs with compile/emulator as its working folder: it echoes $PWD, then copies
    // ../../built there as emulate.
    QVERIFY(writeScript(folder + "/compile.sh", "echo building in \"$PWD\"\nrm -f emulate\n"
                                                "cp ../../built emulate\n"));

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;
    emulator.setControlValue(0, 1024);
    QVERIFY(emulator.compile(QStringLiteral("int patch;\n")));
    QVERIFY(emulator.isRunning());
    QCOMPARE(readAll(folder + "/emul.c"), IncludeLines + "int patch;\n");
    // The script's output is logged as debug text and is compared against the canonical folder
    // path.
    QVERIFY(capture.contains(QtDebugMsg, "building in " + QDir(folder).canonicalPath()));
    QVERIFY(capture.warnings().isEmpty());
    emulator.stop();
    // Control 0, set before the build, arrives as a1024 when the built program starts.
    QCOMPARE(readAll(copy), QByteArray("a1024\nb0\nc0\nd0\nx"));
}

void TestEmulator::emptyCodeBuildsNothing()
{
    TempProgramDir dir;
    const QString folder = dir.path("compile/emulator");
    const QString built = dir.path("build ran");
    QVERIFY(writeScript(folder + "/compile.sh", "touch " + shellQuoted(built) + "\n"));
    const QString running = dir.path("running");
    QVERIFY(writeScript(running, "exec cat > /dev/null\n"));

    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    // A program is running before the empty builds, so each of them must also stop it.
    QVERIFY(emulator.start(quoted(running)));
    MessageCapture capture;
    // Both an empty string and whitespace alone count as no code.
    for (const QString& code : {QString(), QStringLiteral(" \n\t")}) {
        QVERIFY(!emulator.compile(code));
        QVERIFY(!emulator.isRunning());
    }
    QVERIFY(!QFileInfo::exists(built));
    QVERIFY(!QFileInfo::exists(folder + "/emul.c"));
    QVERIFY(capture.contains(QtDebugMsg, "No code was generated"));
}

void TestEmulator::unwritableSourceIsReported()
{
    TempProgramDir dir;
    // Without the compile folder there is nowhere to put emul.c, so writing it fails.
    QVERIFY(QDir(dir.path("compile")).removeRecursively());
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;
    QVERIFY(!emulator.compile(QStringLiteral("int patch;\n")));
    QCOMPARE(capture.warnings().size(), 1);
    // The quoted pieces follow QDebug's quoting of QStrings in the warning.
    QVERIFY(capture.warnings().first().startsWith("\"can't write file for emulator\" \"" +
                                                  dir.path("compile/emulator/emul.c")));
}

void TestEmulator::programThatCannotStartIsReported()
{
    TempProgramDir dir;
    const QString copy = dir.path("input.bin");
    const QString program = dir.path("copier");
    QVERIFY(writeScript(program, "exec cat > " + shellQuoted(copy) + "\n"));
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    MessageCapture capture;

    const QString missing = dir.path("presets/emulator/missing");
    // A path to no file: start() must fail and warn exactly once.
    QVERIFY(!emulator.start(quoted(missing)));
    // The event loop runs on before the user's next step; the failed process is gone by then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!emulator.isRunning());
    QCOMPARE(capture.warnings().size(), 1);
    QVERIFY2(capture.warnings().first().startsWith("\"can't start the emulator program\" \"" +
                                                   missing + "\" "),
             qPrintable(capture.warnings().first()));

    capture.clear();
    // An empty command is refused with a warning of its own.
    QVERIFY(!emulator.start(QString()));
    QCOMPARE(capture.warnings(), QStringList{"No emulator program was given."});

    // With nothing running nothing is sent or logged, and the next program starts as usual.
    emulator.sendValue(0, 1);
    emulator.stop();
    QVERIFY(capture.texts(QtDebugMsg).isEmpty());
    QVERIFY(emulator.start(quoted(program)));
    emulator.stop();
    // The next run starts with all four values at zero, since the failed attempts changed none.
    QCOMPARE(readAll(copy), QByteArray("a0\nb0\nc0\nd0\nx"));
}

void TestEmulator::runsTheKillScriptOnce()
{
    TempProgramDir dir;
    // kill.sh appends to "killed" by a relative path, so the file appearing in compile/emulator
    // shows the script ran there.
    QVERIFY(writeScript(dir.path("compile/emulator/kill.sh"), "echo ran >> killed\n"));
    {
        Emulator emulator(QStringLiteral("Emulator"), nullptr);
        // Constructing the emulator runs the script once.
        QCOMPARE(readAll(dir.path("compile/emulator/killed")), QByteArray("ran\n"));
    }
    // Destroying the emulator does not run it again.
    QCOMPARE(readAll(dir.path("compile/emulator/killed")), QByteArray("ran\n"));
}

// A second editor started from the same program folder ends what a crashed editor left, and
// leaves alone what the first one plays.
void TestEmulator::twoHostsFromOneProgramFolder()
{
    TempProgramDir dir;
    const QString script = dir.path("compile/emulator/kill.sh");
    QVERIFY(
        dir.copyIn(testsupport::binPath("compile/emulator/kill.sh"), "compile/emulator/kill.sh"));
    QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
    // A program that plays until its input ends.
    const QString program = dir.path("compile/emulator/emulate");
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    QVERIFY(!cat.isEmpty());
    // A copy of cat under the program's own path, so the /proc exe links name it and runningCopies
    // can tell its processes apart.
    QVERIFY(QFile::copy(cat, program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    Emulator first(QStringLiteral("Emulator"), nullptr);
    QVERIFY(first.start(quoted(program)));
    const QList<qint64> played = runningCopies(program);
    QCOMPARE(played.size(), 1);
    // Started outside any Emulator, with no host left to end it.
    HostlessProgram left(program, QProcessEnvironment::systemEnvironment());
    QVERIFY(left.started());

    // Constructing the second host runs kill.sh, which must end left but not the program that
    // first started.
    Emulator second(QStringLiteral("Emulator"), nullptr);
    QVERIFY(left.waitForExit(5000));
    // The only copy still running is the one first started.
    QCOMPARE(runningCopies(program), played);
    QVERIFY(first.isRunning());
    first.stop();
    // first's stop ends the last remaining copy.
    QVERIFY(runningCopies(program).isEmpty());
}

KL_TEST_MAIN(TestEmulator)
#include "test_emulator.moc"
