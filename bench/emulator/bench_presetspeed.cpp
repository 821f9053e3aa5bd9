// How much faster than real time each shipped preset plays in the emulator program, built by
// compile.sh with tcc and, with tcc hidden from the path, with cc. The preset's emul.c, as the
// editor writes it, gets speed_driver.c after it in place of its main: the runtime's WriteStream
// called in 10 ms buffers with the controls moving, and the processor time of those calls
// measured (the program's start and the audio layer are left out). The real-time factor is
// seconds of audio / seconds of processor time; the slowest preset is the heaviest.
//   bench_presetspeed [SECONDS]   (30 seconds of audio for each preset and compiler)
#include "BlockDescription.h"
#include "BlockManager.h"
#include "CodeCompiler.h"
#include "EmulatorBuild.h"
#include "PatchSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// An empty array stands for a file that cannot be opened as well as an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies only the files directly in from, not its subfolders, each with its source's permissions;
// it returns false at the first that fails.
bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files)) {
        const QString target = to + "/" + entry.fileName();
        if (!QFile::copy(entry.absoluteFilePath(), target) ||
            !QFile::setPermissions(target, entry.permissions()))
            return false;
    }
    return true;
}

// Index 0 of factor and checksum is the tcc build and index 1 the cc build, as in folders and
// environments.
struct Result
{
    QString preset;
    double factor[2] = {0, 0};
    QString checksum[2];
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A count below 1, or one atol cannot read, gives 1 second.
    const long seconds = argc > 1 ? std::max(1L, atol(argv[1])) : 30;
    // Every preset is measured with both compilers, so without tcc there is no table to make.
    if (QStandardPaths::findExecutable(QStringLiteral("tcc")).isEmpty()) {
        std::fprintf(stderr, "tcc is not installed\n");
        return 1;
    }
    QTemporaryDir work;
    // Each compiler gets its own folder, so its emul.c and emulate do not overwrite the other's.
    const QString folders[2] = {work.filePath("tcc"), work.filePath("cc")};
    for (const QString& folder : folders) {
        if (!copyFolder(QStringLiteral(KL_STAGED_COMPILE_DIR "/emulator"), folder)) {
            std::fprintf(stderr, "cannot copy the staged emulator folder\n");
            return 1;
        }
        // The build has to make the program again; none staged is run by mistake.
        QFile::remove(folder + "/emulate");
    }
    // Only the second environment gets the path without tcc, so compile.sh there falls back on cc.
    QProcessEnvironment environments[2] = {QProcessEnvironment::systemEnvironment(),
                                           QProcessEnvironment::systemEnvironment()};
    QString error;
    const QString noTccPath = EmulatorBuild::pathWithoutTcc(work.filePath("path"), &error);
    if (noTccPath.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    environments[1].insert("PATH", noTccPath);
    const QByteArray driver = readAll(QStringLiteral(KL_SPEED_DRIVER));

    BlockManager library;
    library.loadBlocks(QStringLiteral(KL_STAGED_BLOCKS_DIR), BlockDescription::OriginLibrary);
    const QString templatePath = QStringLiteral(KL_STAGED_COMPILE_DIR "/templ_emul.txt");
    // The presets are taken in name order; results are sorted again later.
    QStringList files = QDir(QStringLiteral(KL_PRESET_PATCHES))
                            .entryList({QStringLiteral("*.ktl")}, QDir::Files, QDir::Name);
    std::vector<Result> results;
    for (const QString& file : files) {
        PatchSource patch;
        if (!patch.read(readAll(QStringLiteral(KL_PRESET_PATCHES "/") + file), library, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(error));
            return 1;
        }
        // The code is generated once per preset and written for both compilers, so both builds
        // compile the same source.
        const QString code = CodeCompiler().createCode(patch.instances(), templatePath);
        Result r;
        r.preset = QFileInfo(file).completeBaseName();
        for (int c = 0; c < 2; ++c) {
            QFile source(folders[c] + "/emul.c");
            // The macro renames the template's main, so the main in speed_driver.c, placed after
            // the code, is the program's entry; a write that fails returns -1.
            if (!source.open(QIODevice::WriteOnly) ||
                source.write("#define main kl_inner_main\n#include \"bass.h\"\n#include "
                             "<stdio.h>\n#include <stdint.h>\n" +
                             code.toLocal8Bit() + "\n" + driver) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(source.fileName()));
                return 1;
            }
            source.close();
            QProcess build;
            build.setProcessEnvironment(environments[c]);
            build.setWorkingDirectory(folders[c]);
            build.setProcessChannelMode(QProcess::MergedChannels);
            // The merged channels let a failed build's errors be printed with its output.
            build.start(folders[c] + "/compile.sh", QStringList());
            if (!build.waitForFinished(60000) || build.exitCode() != 0) {
                std::fprintf(stderr, "%s: the build failed\n%s", qPrintable(file),
                             build.readAll().constData());
                return 1;
            }
            QProcess run;
            run.start(folders[c] + "/emulate", {QString::number(seconds)});
            if (!run.waitForFinished(600000) || run.exitCode() != 0) {
                std::fprintf(stderr, "%s: the run failed\n", qPrintable(file));
                return 1;
            }
            // "seconds S cpu C checksum K"
            const QStringList words =
                QString::fromLocal8Bit(run.readAllStandardOutput()).simplified().split(' ');
            const double cpu = words.value(3).toDouble();
            r.factor[c] = cpu > 0 ? seconds / cpu : 0;
            r.checksum[c] = words.value(5);
        }
        results.push_back(r);
    }

    // Ascending by the tcc factor, so the first row is the slowest preset, the heaviest.
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.factor[0] < b.factor[0]; });
    std::printf("%ld s of audio per preset; real-time factor = audio time / processor time of "
                "WriteStream\n\n",
                seconds);
    std::printf("%-20s %10s %10s  %s\n", "preset", "tcc", "cc", "same samples");
    for (const Result& r : results)
        std::printf("%-20s %9.1fx %9.1fx  %s\n", qPrintable(r.preset), r.factor[0], r.factor[1],
                    r.checksum[0] == r.checksum[1] ? "yes" : "NO");
    // With no preset files there is no heaviest preset to name.
    if (!results.empty())
        std::printf("\nheaviest preset built by tcc: %s at %.1f times real time (goal 50)\n",
                    qPrintable(results.front().preset), results.front().factor[0]);
    return 0;
}
