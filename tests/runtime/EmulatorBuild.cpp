/*
 * Prepares a program root and builds from it: stage() copies the staged compile folder in, and the
 * other methods read the template from, and write into, that copy, so it must come first. Source
 * text is the template with its marker replaced, which writeSource() saves as emul.c for
 * compile.sh and buildDriver() saves as probe_body.c for a sanitized cc build. The static helpers
 * give run environments: an audio sink setting, and a PATH made of links with tcc left out.
 */
#include "EmulatorBuild.h"

#include "ProgramManifest.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// True only when the file opened and every byte was written; an existing file is truncated first.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

EmulatorBuild::EmulatorBuild(const QString& programRoot) : programRoot(programRoot) {}

bool EmulatorBuild::stage()
{
    // Without the template in the staged folder nothing is copied, and false tells the caller the
    // build has not staged yet.
    const QString staged = testsupport::binPath("compile");
    if (!QFileInfo(staged + "/templ_emul.txt").isFile())
        return false;
    // Only what the build stages, not programs left by earlier runs.
    return ProgramManifest::build().copy(staged, programRoot + "/compile");
}

QByteArray EmulatorBuild::fixture(const QString& name)
{
    QFile f(testsupport::sourcePath("tests/runtime/fixtures/" + name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray EmulatorBuild::filledTemplate(const QByteArray& dynamic) const
{
    QFile f(templatePath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray text = f.readAll();
    // Every occurrence of the marker is replaced; a template without one comes back unchanged.
    text.replace("###dynamic###", dynamic);
    return text;
}

bool EmulatorBuild::writeSource(const QByteArray& dynamic) const
{
    const QByteArray text = filledTemplate(dynamic);
    // An unreadable template gives empty text, which is refused here rather than written as a
    // source of only the include lines.
    if (text.isEmpty())
        return false;
    return writeAll(emulatorDir() + "/emul.c",
                    "#include \"bass.h\"\n#include <stdio.h>\n#include <stdint.h>\n" + text);
}

int EmulatorBuild::runCompileScript(QByteArray* output,
                                    const QProcessEnvironment& environment) const
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(emulatorDir());
    p.start("./compile.sh", QStringList());
    const bool finished = p.waitForFinished(60000);
    // Standard error is merged into this, and it is read before a kill, so a timed-out run still
    // hands back what it printed.
    if (output)
        *output = p.readAll();
    if (!finished) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // A crash gives -1 like a timeout, so only values of 0 and above are the script's own exit
    // codes.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool EmulatorBuild::buildProgram(const QByteArray& dynamic, QByteArray* output) const
{
    if (!writeSource(dynamic))
        return false;
    // A zero status alone is not enough: the program must also exist and be executable.
    return runCompileScript(output) == 0 && QFileInfo(programPath()).isExecutable();
}

QString EmulatorBuild::buildDriver(const QString& driver, const QByteArray& dynamic,
                                   QByteArray* log) const
{
    const QString dir = emulatorDir();
    // The executable takes the driver's name without its last suffix, e.g. "probe.c" gives
    // "<dir>/probe".
    const QString exe = dir + "/" + QFileInfo(driver).completeBaseName();
    if (!writeAll(dir + "/probe_body.c", filledTemplate(dynamic)) ||
        !writeAll(dir + "/" + driver, fixture(driver)))
        return QString();
    QProcess cc;
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.setWorkingDirectory(dir);
    // The macro renames every later main token to emul_main, and the rpath lets the program find
    // libbass in this folder when it runs.
    cc.start("cc", {"-std=c99", "-pedantic", "-O2", "-fwrapv", "-fno-builtin", "-Wall", "-Wextra",
                    "-Werror", "-Wno-unused-variable", "-fsanitize=address,undefined",
                    "-fno-sanitize-recover=all", "-Dmain=emul_main", "-o", exe, dir + "/" + driver,
                    "-L" + dir, "-lbass", "-Wl,-rpath," + dir});
    const bool ok =
        cc.waitForFinished(120000) && cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0;
    if (log)
        *log = cc.readAll();
    return ok ? exe : QString();
}

QProcessEnvironment EmulatorBuild::audioEnvironment(const QString& sink)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty sink removes the variable instead of setting it to an empty value.
    if (sink.isEmpty())
        env.remove("KNOTLATTICE_AUDIO");
    else
        env.insert("KNOTLATTICE_AUDIO", sink);
    return env;
}

QString EmulatorBuild::pathWithoutTcc(const QString& linkFolder, QString* error)
{
    if (!QDir().mkpath(linkFolder)) {
        *error = QStringLiteral("cannot make %1").arg(linkFolder);
        return QString();
    }
    const QStringList path =
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : path) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            const QString link = linkFolder + QLatin1Char('/') + entry.fileName();
            // The first folder that has a name gives it, as the shell looks it up.
            if (entry.fileName() == QLatin1String("tcc") || QFileInfo(link).isSymLink())
                continue;
            // Each link points at the file's absolute path, so the link folder works from any
            // working directory.
            if (!QFile::link(entry.absoluteFilePath(), link)) {
                *error = QStringLiteral("cannot link %1").arg(link);
                return QString();
            }
        }
    }
    // Checked after linking because a tcc link left in the folder by an earlier call would be kept
    // by the symlink test above.
    if (QFileInfo::exists(linkFolder + QLatin1String("/tcc"))) {
        *error = QStringLiteral("tcc is still on the path");
        return QString();
    }
    return linkFolder;
}
