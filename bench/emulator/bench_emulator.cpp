// Times what a user waits for after pressing Play: the code generator, then Emulator::compile()
// writes emul.c, runs compile.sh and starts the program; then the program's first audio buffer
// reaches the sink. The patch is 50 shipped blocks (see ShippedPatch). compile.sh builds with
// tcc where it is installed and with cc where it is not: the runs alternate between the two,
// the second with tcc hidden from the path, so that both see the same machine.
//   bench_emulator [RUNS]   (10 runs of each by default)
#include "CodeCompiler.h"
#include "Emulator.h"
#include "EmulatorBuild.h"
#include "InstanceList.h"
#include "ShippedPatch.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Copies every file and folder under from into to, giving each copied file the permissions of its
// source so that scripts and programs stay runnable; it returns false at the first file that
// cannot be copied or given its permissions, and QFile::copy also fails when the target already
// exists.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(entry);
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(entry, target) ||
                   !QFile::setPermissions(target, QFile::permissions(entry))) {
            return false;
        }
    }
    return true;
}

// One figure per run, in milliseconds; print sorts them in place, so it is called once after all
// runs, and the median is the upper middle value: with 10 runs, index 5, the sixth smallest.
struct Timing
{
    std::vector<double> values;
    void add(double ms) { values.push_back(ms); }
    void print(const char* what)
    {
        std::sort(values.begin(), values.end());
        std::printf("%-44s best %8.1f ms   median %8.1f ms   worst %8.1f ms   (%zu runs)\n", what,
                    values.front(), values[values.size() / 2], values.back(), values.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Without a display the window system is offscreen, unless the caller has chosen a platform
    // already.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Build messages would only add noise to the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    QTemporaryDir root;
    if (!copyTree(QStringLiteral(KL_STAGED_COMPILE_DIR),
                  root.filePath(QStringLiteral("compile")))) {
        std::fprintf(stderr, "cannot copy the staged compile folder %s\n", KL_STAGED_COMPILE_DIR);
        return 1;
    }
    // The staged copy may hold a program built earlier; without it, the first run cannot start
    // from a ready-made one.
    QFile::remove(root.filePath(QStringLiteral("compile/emulator/emulate")));
    qputenv("KNOTLATTICE_PROGRAM_DIR", root.path().toLocal8Bit());
    const QString audio = root.filePath(QStringLiteral("audio.raw"));
    // The loop below waits for this file to grow, so the first audio buffer is seen as bytes
    // written to it.
    qputenv("KNOTLATTICE_AUDIO", "file:" + audio.toLocal8Bit());

    ShippedPatch patch(QStringLiteral(KL_STAGED_BLOCKS_DIR));
    QString error;
    if (!patch.build(50, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const InstanceList instances = patch.instances();

    const QString templatePath = root.filePath(QStringLiteral("compile/templ_emul.txt"));
    struct Variant
    {
        Variant(const char* name, const QByteArray& path) : name(name), path(path) {}
        const char* name;
        QByteArray path;
        Timing generate, started, firstAudio, play;
    };
    std::vector<Variant> variants;
    // The cc variant is always added below, so there are one or two variants, and tcc comes first
    // when it is there.
    if (QStandardPaths::findExecutable(QStringLiteral("tcc")).isEmpty())
        std::printf("tcc is not installed: cc only\n");
    else
        variants.emplace_back("tcc", qgetenv("PATH"));
    const QString noTccPath =
        EmulatorBuild::pathWithoutTcc(root.filePath(QStringLiteral("path")), &error);
    if (noTccPath.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    variants.emplace_back("cc (tcc hidden from the path)", noTccPath.toLocal8Bit());
    Emulator emulator(QStringLiteral("Emulator"), nullptr);
    // A count below 1, or one atoi cannot read, gives 1 run of each; "0" gives 1, "abc" gives 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // The variants take turns: with two, run 0 is tcc, run 1 cc, run 2 tcc, and so on, so each
    // gets runs figures.
    for (int run = 0; run < runs * int(variants.size()); ++run) {
        Variant& variant = variants[size_t(run) % variants.size()];
        Timing& generate = variant.generate;
        Timing& started = variant.started;
        Timing& firstAudio = variant.firstAudio;
        Timing& play = variant.play;
        // compile.sh finds its compiler through PATH, so the variant's path is in place before
        // compile() runs it.
        qputenv("PATH", variant.path);
        // With the last run's audio gone, the wait below only ends on bytes from this run.
        QFile::remove(audio);
        QElapsedTimer total;
        total.start();
        QElapsedTimer timer;
        timer.start();
        CodeCompiler compiler;
        const QString code = compiler.createCode(instances, templatePath);
        // nsecsElapsed keeps fractions of a millisecond: 2,500,000 ns gives 2.5 ms.
        generate.add(timer.nsecsElapsed() / 1e6);

        timer.restart();
        if (!emulator.compile(code)) {
            std::fprintf(stderr, "the build failed\n");
            return 1;
        }
        started.add(timer.nsecsElapsed() / 1e6);
        // The timer is not restarted, so the 10 s limit and the firstAudio figure both count from
        // the start of compile(), and firstAudio includes started.
        while (QFileInfo(audio).size() <= 0) {
            if (timer.elapsed() > 10000) {
                std::fprintf(stderr, "no audio within 10 s\n");
                return 1;
            }
            QThread::usleep(200);
        }
        firstAudio.add(timer.nsecsElapsed() / 1e6);
        // total also covers createCode: generate plus firstAudio, give or take the timer calls.
        play.add(total.nsecsElapsed() / 1e6);
        // Each run starts its program again, so the one before is stopped first.
        emulator.stop();
    }
    // emul.c here is the one written by the last run.
    std::printf("50 shipped blocks, %lld characters of emul.c\n",
                static_cast<long long>(
                    QFileInfo(root.filePath(QStringLiteral("compile/emulator/emul.c"))).size()));
    for (Variant& v : variants) {
        std::printf("\nbuilt by %s\n", v.name);
        v.generate.print("createCode");
        v.started.print("compile(): source, compile.sh, start");
        v.firstAudio.print("compile() to the first audio buffer");
        v.play.print("Play to the first audio bytes (goal 60 ms)");
    }
    return 0;
}
