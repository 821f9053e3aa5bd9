/*
 * Turns block patch texts into sanitizer-checked C test programs and runs them on scripted input.
 * A patch is parsed against the loaded blocks, filled into the template by the code generator,
 * followed by a table, then compiled; the executable path is cached per patch text in programs and
 * each failure message in buildErrors. runAll prepares any missing programs, then runs all jobs in
 * one parallel batch and turns each program's stdout into answer lines. Every work file takes its
 * name from the one increasing serial counter, so no two batches overwrite each other.
 */
#include "BlockHarness.h"

#include "BlockManager.h"
#include "CodeCompiler.h"
#include "HarnessPatch.h"
#include "HarnessTable.h"
#include "ProcessBatch.h"
#include "TestMain.h"

#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// What the editor writes in front of the filled template.
const QByteArray includeLines = "#include \"bass.h\"\n#include <stdio.h>\n#include <stdint.h>\n";

// halt_on_error makes the first undefined-behaviour report end the program, so runAll sees it as a
// crash or a nonzero exit.
QProcessEnvironment sanitizerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The programs allocate nothing; a leak check at exit would only be slow.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("UBSAN_OPTIONS"),
               QStringLiteral("print_stacktrace=1:halt_on_error=1"));
    return env;
}

// Every process in the batch gets the same sanitizer environment, and up to idealThreadCount of
// them run at once.
void runTasks(std::vector<ProcessBatch::Process>& tasks)
{
    const QProcessEnvironment env = sanitizerEnvironment();
    for (ProcessBatch::Process& t : tasks)
        t.environment = env;
    ProcessBatch::run(tasks, QThread::idealThreadCount());
}

// The last sweep line and the start of a sanitizer report, enough to find the block.
QString reportOf(const QByteArray& errors)
{
    // Keeps only the last "sweep: " line and the first 25 other non-empty lines; with three sweep
    // lines and forty report lines, the result is the third sweep line followed by 25 report
    // lines.
    const QStringList lines = QString::fromLocal8Bit(errors).split(QLatin1Char('\n'));
    QString lastSweep;
    QStringList report;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("sweep: ")))
            lastSweep = line;
        else if (!line.isEmpty() && report.size() < 25)
            report << line;
    }
    QString text = lastSweep.isEmpty() ? QString() : lastSweep + QLatin1Char('\n');
    return text + report.join(QLatin1Char('\n'));
}

} // namespace

// An empty folder selects the source blocks folder; blocks are loaded once here, so every later
// patch is parsed against this set.
BlockHarness::BlockHarness(const QString& blocksFolder)
    : folder(blocksFolder.isEmpty() ? sourceBlocksFolder() : blocksFolder),
      manager(std::make_unique<BlockManager>())
{
    manager->loadBlocks(folder, BlockDescription::OriginLibrary);
}

BlockHarness::~BlockHarness() = default;

QString BlockHarness::sourceBlocksFolder()
{
    return QStringLiteral(KL_HARNESS_BLOCKS_DIR);
}

QString BlockHarness::templatePath()
{
    return QStringLiteral(KL_HARNESS_TEMPLATE);
}

QStringList BlockHarness::compilerArguments()
{
    return {QStringLiteral("-O2"),
            QStringLiteral("-g"),
            QStringLiteral("-fwrapv"),
            QStringLiteral("-fno-builtin"),
            QStringLiteral("-Wall"),
            QStringLiteral("-Wextra"),
            QStringLiteral("-fsanitize=address,undefined"),
            QStringLiteral("-fno-sanitize-recover=all"),
            QStringLiteral("-I") + QStringLiteral(KL_HARNESS_INCLUDE_DIR)};
}

// Returns an empty array and writes the reason to error when parsing fails or the generator gives
// nothing. Otherwise it returns the include lines, the filled template and a table built from the
// compiler's execution order, labelled with each instance's name from the patch.
QByteArray BlockHarness::source(const QString& patchText, QString* error) const
{
    HarnessPatch patch;
    if (!patch.parse(*manager, patchText, error))
        return QByteArray();
    CodeCompiler compiler;
    const QList<const BlockInstance*> instances = patch.instances();
    const QString filled = compiler.createCode(instances, templatePath());
    if (filled.isEmpty()) {
        *error = QStringLiteral("the code generator gave nothing (a feedback loop, or no "
                                "template at %1)")
                     .arg(templatePath());
        return QByteArray();
    }
    QHash<const BlockInstance*, QString> labels;
    for (const BlockInstance* instance : instances)
        labels.insert(instance, patch.labelOf(instance));
    return includeLines + filled.toUtf8() +
           HarnessTable::write(compiler.executionOrder(), filled, labels).toUtf8();
}

// Gives the executable path for one patch, building it first if needed, or an empty string with
// error set.
QString BlockHarness::program(const QString& patchText, QString* error)
{
    if (!prepare({patchText}, error))
        return QString();
    return programs.value(patchText);
}

// Texts already built, already failed, or repeated in the list are skipped, so a failed text is
// never rebuilt on later calls. tasks and pending grow together, so index i names the same patch
// in both after the batch.
bool BlockHarness::prepare(const QStringList& patchTexts, QString* error)
{
    std::vector<ProcessBatch::Process> tasks;
    QStringList pending;
    QStringList failed;
    for (const QString& text : patchTexts) {
        if (programs.contains(text) || buildErrors.contains(text) || pending.contains(text) ||
            failed.contains(text))
            continue;
        QString problem;
        const QByteArray code = source(text, &problem);
        // The counter advances even when the source turns out empty, leaving unused numbers.
        const QString base = work.filePath(QStringLiteral("p%1").arg(++serial));
        if (!code.isEmpty() && !writeFile(base + QLatin1String(".c"), code))
            problem = QStringLiteral("cannot write %1.c").arg(base);
        if (code.isEmpty() || !problem.isEmpty()) {
            buildErrors.insert(text, problem);
            failed << text;
            continue;
        }
        ProcessBatch::Process t;
        t.program = QStringLiteral("cc");
        t.arguments = compilerArguments();
        t.arguments << QStringLiteral("-o") << base << base + QLatin1String(".c");
        t.output = base + QLatin1String(".log");
        // Compiler stdout and stderr share one log, which becomes the build error text.
        t.errors = t.output;
        tasks.push_back(t);
        pending << text;
    }
    runTasks(tasks);
    for (int i = 0; i < pending.size(); ++i) {
        const ProcessBatch::Process& t = tasks[size_t(i)];
        // The output path is second to last because "-o", base and base.c were appended last, e.g.
        // [..., "-o", "p3", "p3.c"] gives "p3".
        const QString exe = t.arguments.at(t.arguments.size() - 2);
        if (t.succeeded() && QFileInfo(exe).isExecutable()) {
            programs.insert(pending.at(i), exe);
            buildErrors.remove(pending.at(i));
        } else {
            buildErrors.insert(
                pending.at(i),
                QStringLiteral("the test program of\n%1\ndid not build (%2.c):\n%3")
                    .arg(pending.at(i), exe, QString::fromLocal8Bit(readFile(t.output))));
        }
    }
    // Reports the stored error of the first requested text that has no program, even one that
    // failed in an earlier call.
    for (const QString& text : patchTexts) {
        if (!programs.contains(text)) {
            *error = buildErrors.value(text, QStringLiteral("not built"));
            return false;
        }
    }
    return true;
}

// runAll returns one Run per job, so value(0) always finds this job's result.
BlockHarness::Run BlockHarness::run(const QString& patchText, const QString& script)
{
    return runAll({Job{patchText, script}}).value(0);
}

// The result of prepare is ignored here; each job instead takes its own message from buildErrors.
// taskOf maps a run's index to its task index, or -1 when the patch did not build.
QList<BlockHarness::Run> BlockHarness::runAll(const QList<Job>& jobs)
{
    QList<Run> runs;
    QStringList patches;
    for (const Job& job : jobs)
        patches << job.patch;
    QString firstError;
    prepare(patches, &firstError);

    std::vector<ProcessBatch::Process> tasks;
    QList<int> taskOf;
    for (const Job& job : jobs) {
        Run run;
        const QString exe = programs.value(job.patch);
        if (exe.isEmpty()) {
            run.failure = buildErrors.value(job.patch, QStringLiteral("not built"));
            runs << run;
            taskOf << -1;
            continue;
        }
        const QString base = work.filePath(QStringLiteral("r%1").arg(++serial));
        QByteArray script = job.script.toUtf8();
        // Semicolons separate commands, so the script "a;b" becomes the stdin lines "a" and "b".
        script.replace(';', '\n');
        writeFile(base + QLatin1String(".in"), script + '\n');
        ProcessBatch::Process t;
        t.program = exe;
        t.input = base + QLatin1String(".in");
        t.output = base + QLatin1String(".out");
        t.errors = base + QLatin1String(".err");
        taskOf << int(tasks.size());
        tasks.push_back(t);
        runs << run;
    }
    runTasks(tasks);

    for (int i = 0; i < runs.size(); ++i) {
        if (taskOf.at(i) < 0)
            continue;
        const ProcessBatch::Process& t = tasks[size_t(taskOf.at(i))];
        Run& run = runs[i];
        QString driverError;
        const QStringList lines =
            QString::fromLocal8Bit(readFile(t.output)).split(QLatin1Char('\n'));
        for (int k = 0; k < lines.size(); ++k) {
            const QString& line = lines.at(k);
            // The empty piece after the final newline is dropped, not reported as printed text.
            if (k == lines.size() - 1 && line.isEmpty())
                break;
            // Lines starting with "@" come from the driver: "@" alone gives an empty answer and "@
            // error x" gives "error x" and also sets the failure; if several appear, the last one
            // wins.
            if (line == QLatin1String("@") || line.startsWith(QLatin1String("@ "))) {
                run.lines << line.mid(2);
                if (line.startsWith(QLatin1String("@ error")))
                    driverError = line.mid(2);
            } else {
                run.lines << QStringLiteral("printed ") + line;
            }
        }
        const QByteArray errors = readFile(t.errors);
        // Sanitizer text on stderr counts as a failure even when the exit code is zero.
        const bool reported = errors.contains("runtime error") || errors.contains("Sanitizer");
        // The first matching cause wins: no start, timeout, signal, driver error, then sanitizer
        // report or nonzero exit.
        if (t.startFailed)
            run.failure = QStringLiteral("the program did not start");
        else if (!t.finished())
            run.failure = QStringLiteral("the program did not finish in time");
        else if (t.crashed)
            run.failure = QStringLiteral("the program was ended by a signal\n") + reportOf(errors);
        else if (!driverError.isEmpty())
            run.failure = QStringLiteral("driver: ") + driverError;
        else if (reported || t.exitCode != 0)
            run.failure = QStringLiteral("exit code %1\n").arg(t.exitCode) + reportOf(errors);
        run.ok = run.failure.isEmpty();
    }
    return runs;
}

namespace {

// A passing run gives its lines joined by "; ", e.g. "printed 1; ok"; a failing one gives "FAILED:
// " and the reason.
QString answerText(const BlockHarness::Run& r)
{
    return r.ok ? r.lines.join(QLatin1String("; ")) : QStringLiteral("FAILED: ") + r.failure;
}

} // namespace

QString BlockHarness::answers(const QString& patchText, const QString& script)
{
    return answerText(run(patchText, script));
}

// All cases run in one batch before any row is added; each row carries the joined answers and the
// expected text for the test function to compare.
void BlockHarness::addCaseRows(const QList<Case>& cases)
{
    QList<Job> jobs;
    for (const Case& c : cases)
        jobs << Job{c.patch, c.script};
    const QList<Run> runs = runAll(jobs);
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("expected");
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(cases.at(i).name))
            << answerText(runs.at(i)) << cases.at(i).expected;
}

// Compiles each source to an object file with the caller's arguments only, without caching, and
// returns one result per source in the same order.
QList<BlockHarness::Compilation> BlockHarness::compileObjects(const QList<QByteArray>& sources,
                                                              const QStringList& arguments)
{
    std::vector<ProcessBatch::Process> tasks;
    QList<Compilation> results;
    for (const QByteArray& code : sources) {
        const QString base = work.filePath(QStringLiteral("c%1").arg(++serial));
        writeFile(base + QLatin1String(".c"), code);
        ProcessBatch::Process t;
        t.program = QStringLiteral("cc");
        t.arguments = arguments;
        t.arguments << QStringLiteral("-c") << QStringLiteral("-o") << base + QLatin1String(".o")
                    << base + QLatin1String(".c");
        t.output = base + QLatin1String(".log");
        t.errors = t.output;
        tasks.push_back(t);
    }
    runTasks(tasks);
    for (const ProcessBatch::Process& t : tasks) {
        Compilation c;
        c.ok = t.succeeded();
        c.log = QString::fromLocal8Bit(readFile(t.output));
        results << c;
    }
    return results;
}
