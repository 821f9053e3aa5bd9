/*
 * Builds each added C source twice, once with tcc on the PATH and once with a PATH that lacks it,
 * then runs both programs with the same arguments and input and reports the first way they
 * disagree. The calls go in order: prepare, add for each source, build, run, then difference for
 * each source. Each source gets one staged folder per side under the work folder, and its two
 * Program records gather the build log, the run status, the first line of standard error, the
 * printed output and the audio. Build and run each hand all their tasks to ProcessBatch at once,
 * then read back the files those processes wrote.
 */
#include "CompilerPair.h"

#include "EmulatorBuild.h"
#include "ProcessBatch.h"
#include "ProgramManifest.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <vector>

namespace {

// Returns the index of the first differing byte, or the shorter length when one array is a prefix
// of the other; "abc" and "abd" give "byte 2 of 3 and 3". difference reads the index back from the
// second word of this text.
QString firstByteApart(const QByteArray& a, const QByteArray& b)
{
    const int n = qMin(a.size(), b.size());
    int i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return QStringLiteral("byte %1 of %2 and %3").arg(i).arg(a.size()).arg(b.size());
}

// Indexed by Side, so Tcc must be 0 and Cc 1; build also relies on that order.
const char* const sideNames[] = {"tcc", "cc"};

} // namespace

CompilerPair::CompilerPair() = default;

bool CompilerPair::prepare(QString* error)
{
    if (!work.isValid()) {
        *error = QStringLiteral("no work folder");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("tcc")).isEmpty()) {
        *error = QStringLiteral("tcc is not installed (tools/setup.sh installs it)");
        return false;
    }
    // An empty result means the tcc-free PATH could not be made; error has then been set by
    // pathWithoutTcc, and build must not run.
    noTccPath = EmulatorBuild::pathWithoutTcc(work.filePath(QStringLiteral("path")), error);
    return !noTccPath.isEmpty();
}

int CompilerPair::add(const QString& name, const QByteArray& source, const QByteArray& driver)
{
    // The source is added before staging, so a failed stage still takes an index; its buildLog
    // then begins with "cannot stage" and build appends to it.
    Source s;
    s.name = name;
    all << s;
    const int index = all.size() - 1;
    for (Side side : {Tcc, Cc}) {
        const QString folder = folderOf(index, side);
        // Renaming main lets the staged driver's own main call the source's main as kl_inner_main.
        if (!ProgramManifest::build().copy(testsupport::binPath(QStringLiteral("compile/emulator")),
                                           folder) ||
            !testsupport::writeFile(folder + QLatin1String("/emul.c"),
                                    "#define main kl_inner_main\n" + source + "\n" + driver))
            all[index].programs[side].buildLog = QStringLiteral("cannot stage %1").arg(folder);
    }
    return index;
}

QString CompilerPair::folderOf(int source, Side side) const
{
    return work.filePath(QStringLiteral("%1-%2").arg(source).arg(sideNames[side]));
}

void CompilerPair::build()
{
    QProcessEnvironment withTcc = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment withoutTcc = withTcc;
    withoutTcc.insert(QStringLiteral("PATH"), noTccPath);
    std::vector<ProcessBatch::Process> tasks;
    for (int i = 0; i < all.size(); ++i) {
        for (Side side : {Tcc, Cc}) {
            ProcessBatch::Process t;
            t.folder = folderOf(i, side);
            t.program = t.folder + QLatin1String("/compile.sh");
            t.environment = side == Tcc ? withTcc : withoutTcc;
            t.output = t.folder + QLatin1String("/build.log");
            t.errors = t.output + QLatin1String(".err");
            tasks.push_back(t);
        }
    }
    // At least two processes run at once, even when the machine reports a single thread.
    ProcessBatch::run(tasks, qMax(2, QThread::idealThreadCount()));
    for (size_t k = 0; k < tasks.size(); ++k) {
        // Tasks were pushed as source 0 tcc, source 0 cc, source 1 tcc and so on, so task 5
        // belongs to source 2, side 1 (cc).
        Program& p = all[int(k / 2)].programs[k % 2];
        const ProcessBatch::Process& t = tasks[k];
        p.buildLog += QString::fromLocal8Bit(testsupport::readFile(t.output) +
                                             testsupport::readFile(t.errors));
        // A zero exit is not enough: the emulate executable must also exist.
        p.built = t.succeeded() && QFileInfo(t.folder + QLatin1String("/emulate")).isExecutable();
        if (!t.succeeded())
            p.buildLog += QStringLiteral("\ncompile.sh: ") + t.failure();
    }
}

void CompilerPair::run(const QStringList& arguments, const QByteArray& input)
{
    QList<QByteArray> inputs;
    for (int i = 0; i < all.size(); ++i)
        inputs << input;
    run(arguments, inputs);
}

void CompilerPair::run(const QStringList& arguments, const QList<QByteArray>& inputs)
{
    std::vector<ProcessBatch::Process> tasks;
    // Unbuilt sides are skipped, so tasks and programs stay parallel by position, and index k no
    // longer maps to a source arithmetically.
    std::vector<Program*> programs;
    for (int i = 0; i < all.size(); ++i) {
        for (Side side : {Tcc, Cc}) {
            Program& p = all[i].programs[side];
            if (!p.built)
                continue;
            ProcessBatch::Process t;
            t.folder = folderOf(i, side);
            t.program = t.folder + QLatin1String("/emulate");
            for (const QString& a : arguments)
                t.arguments << (a == QLatin1String("AUDIO") ? t.folder + QLatin1String("/audio.raw")
                                                            : a);
            t.environment = QProcessEnvironment::systemEnvironment();
            t.input = t.folder + QLatin1String("/input.txt");
            t.output = t.folder + QLatin1String("/output.txt");
            t.errors = t.folder + QLatin1String("/errors.txt");
            // inputs.value gives an empty input to a source beyond the end of the list.
            if (!testsupport::writeFile(t.input, inputs.value(i)))
                p.failure = QStringLiteral("cannot write %1").arg(t.input);
            tasks.push_back(t);
            programs.push_back(&p);
        }
    }
    ProcessBatch::run(tasks, qMax(2, QThread::idealThreadCount()));
    for (size_t k = 0; k < tasks.size(); ++k) {
        Program& p = *programs[k];
        const ProcessBatch::Process& t = tasks[k];
        const QByteArray errors = testsupport::readFile(t.errors);
        // The first line of standard error is what the program reports as its builder; difference
        // checks it against "built by tcc" or "built by cc".
        p.builtBy = QString::fromLocal8Bit(errors.left(errors.indexOf('\n')));
        p.ran = t.succeeded() && p.failure.isEmpty();
        if (!t.succeeded())
            p.failure += t.failure() + QStringLiteral(": ") + QString::fromLocal8Bit(errors);
        p.output = testsupport::readFile(t.output);
        p.audio = testsupport::readFile(t.folder + QLatin1String("/audio.raw"));
    }
}

QString CompilerPair::difference(const Source& source)
{
    for (Side side : {Tcc, Cc}) {
        const Program& p = source.programs[side];
        const QString expected = QStringLiteral("built by ") + QLatin1String(sideNames[side]);
        if (!p.built)
            return QStringLiteral("no program with %1:\n%2").arg(sideNames[side], p.buildLog);
        if (!p.ran)
            return QStringLiteral("the %1 program failed: %2").arg(sideNames[side], p.failure);
        // tcc refusing the file would leave cc's program on both sides.
        if (p.builtBy != expected)
            return QStringLiteral("expected a program %1, it says \"%2\"; build output:\n%3")
                .arg(expected, p.builtBy, p.buildLog);
    }
    const Program& t = source.programs[Tcc];
    const Program& c = source.programs[Cc];
    if (t.audio != c.audio) {
        const QString where = firstByteApart(t.audio, c.audio);
        // Audio is read as 4 bytes per frame at 20000 frames per second, so a mismatch at byte
        // 80000 is reported as frame 20000, 1.0000 s.
        const int byte = where.section(QLatin1Char(' '), 1, 1).toInt();
        return QStringLiteral("the audio differs from %1 (frame %2, %3 s)")
            .arg(where)
            .arg(byte / 4)
            .arg(byte / 4 / 20000.0, 0, 'f', 4);
    }
    // Only the first 400 bytes of each output are quoted in the message.
    if (t.output != c.output)
        return QStringLiteral("the printed values differ from %1:\ntcc: %2\ncc:  %3")
            .arg(firstByteApart(t.output, c.output), QString::fromLocal8Bit(t.output.left(400)),
                 QString::fromLocal8Bit(c.output.left(400)));
    // An empty string means both sides were built and ran, named their right builder, and matched
    // in audio and in printed output.
    return QString();
}
