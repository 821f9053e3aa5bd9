// Compile and Open Firmware in the main window: the patch is built into firmware with the
// real build folder, carried in the image's trailer to a temporary device volume and read back
// into a new tab; stand-in scripts show that a failed step uploads nothing and says why, that
// the box waits for the device, and that the editor stays usable while a build runs.
#include "BlockManager.h"
#include "ByteWriter.h"
#include "FirmwarePipeline.h"
#include "FirmwareTrailer.h"
#include "MainWindow.h"
#include "MessageCapture.h"
#include "ModalDriver.h"
#include "PatchDocument.h"
#include "PatchFile.h"
#include "PatchRecord.h"
#include "PipeWatchdog.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Drives MainWindow's Compile and Open Firmware against a TempProgramDir holding the blocks and
// compile folders from the build tree. A QTemporaryDir, named through an environment variable,
// serves as the device volume. init seeds the volume's firmware.bin with oldImage, so reading it
// back tells an upload from a refusal. standIn replaces one script of the firmware folder with a
// shell script, ModalDriver answers the device box and file dialogs, and MessageCapture collects
// warnings and debug lines, of which userWarnings keeps those meant for the user. Tests follow a
// patch from makePatch through the build and the trailer on the volume to the tab it reopens in.
const QString compileText =
    "Please connect a Knotlattice device to your computer and press 'Retry'.";
// This text lacks the compile text's final full stop; answerDeviceBox compares exactly, so each
// flow must be checked with its own text.
const QString openText = "Please connect a Knotlattice device to your computer and press 'Retry'";
// Seeded on the volume before each test; finding it unchanged means nothing was uploaded.
const QByteArray oldImage("the image the device runs now");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if every byte was written; an empty array writes zero bytes and still counts as
    // success.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Answers the next box after checking that it is the device box with `informative`, and
// runs `before` first (for example to connect the device).
void answerDeviceBox(ModalDriver& driver, const QString& informative,
                     QMessageBox::StandardButton button, std::function<void()> before = {})
{
    // The lambda copies informative and before because it runs later, when the box opens inside
    // the call under test.
    driver.answer([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("No Knotlattice device found!"));
        QCOMPARE(box->informativeText(), informative);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()),
                 box->button(QMessageBox::Retry));
        // before runs while the box is still open, so a device connected here is present when
        // Retry is clicked.
        if (before)
            before();
        box->button(button)->click();
    });
}

// What the user is shown: the offscreen platform's own remarks about boxes left out.
QStringList userWarnings(const MessageCapture& capture)
{
    QStringList shown;
    for (const QString& text : capture.warnings()) {
        // Lines from the offscreen platform about boxes are dropped; everything else counts as
        // shown to the user.
        if (!text.startsWith(QLatin1String("This plugin does not support")))
            shown << text;
    }
    return shown;
}

} // namespace

// init makes a fresh program folder, volume and window for every test function, and cleanup tears
// them down.
class TestFirmware : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void compileThenOpenFirmware();
    void noDeviceCancelRunsNothing();
    void emptyPatchIsNoted();
    void retryAfterTheDeviceAppears();
    void failedStepUploadsNothing_data();
    void failedStepUploadsNothing();
    void mainCNotWritable();
    void patchThatWouldNotReadBackBuildsNothing();
    void editorStaysUsableDuringABuild();
    void openingNothing_data();
    void openingNothing();
    void versionZeroOpensAsFirmware();
    void missingBlockLeavesTheRestOpen();
    void imageAgainstTheFlash_data();
    void imageAgainstTheFlash();

private:
    QString firmware(const QString& file) const
    {
        // An empty file name yields the firmware folder itself, used as the working directory for
        // a rebuild.
        return program->path("compile/firmware/" + file);
    }
    QString onDevice() const { return volume->filePath("firmware.bin"); }
    void standIn(const QString& name, const QByteArray& body)
    {
        // Owner-only read, write and execute, so the script can be run directly.
        QVERIFY(program->writeFile("compile/firmware/" + name, "#!/bin/sh\n" + body));
        QVERIFY(QFile::setPermissions(firmware(name),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // A build that notes it ran and the source it was given, and makes a small image.
    void standInBuild()
    {
        // built-from.c exists only if the build ran and holds main.c as the build found it; the
        // image starts with a fixed text tests can look for.
        standIn("compile.sh", "cp main.c built-from.c; printf 'stand-in image' > firmware.bin\n");
    }
    // Sine -> split -> both outputs, one edited value, a comment and a node id.
    PatchDocument* makePatch();

    // program holds the copied blocks and compile folders, and volume is the device; window is
    // rebuilt by some tests.
    std::unique_ptr<TempProgramDir> program;
    std::unique_ptr<QTemporaryDir> volume;
    std::unique_ptr<MainWindow> window;
};

void TestFirmware::init()
{
    QSettings().clear();
    program = std::make_unique<TempProgramDir>();
    // The real compile folder is copied, so a test that replaces no script runs the full build.
    QVERIFY(program->copyIn(testsupport::binPath("blocks"), "blocks"));
    QVERIFY(program->copyIn(testsupport::binPath("compile"), "compile"));
    volume = std::make_unique<QTemporaryDir>();
    QVERIFY(writeFile(onDevice(), oldImage));
    // Set before the window is made and removed in cleanup, so no test sees another test's volume.
    qputenv("KNOTLATTICE_DEVICE_VOLUME", volume->path().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    window->resize(900, 600);
}

void TestFirmware::cleanup()
{
    // The window goes before the variable and the folders it uses.
    window.reset();
    qunsetenv("KNOTLATTICE_DEVICE_VOLUME");
    volume.reset();
    program.reset();
}

PatchDocument* TestFirmware::makePatch()
{
    PatchDocument* doc = window->currentDocument();
    // Each new block's id is read back with highestInstanceId, so the connections below need not
    // assume how ids are handed out.
    doc->addBlockHandler("Sine Oscillator", 100, 120);
    const int sine = doc->highestInstanceId();
    doc->addBlockHandler("Split", 300, 120);
    const int split = doc->highestInstanceId();
    doc->addBlockHandler("Audio Output", 500, 120);
    const int out = doc->highestInstanceId();
    // Connections 1 to 3 run from the sine into split, then from split's two outputs into the
    // output block's two inputs.
    doc->addConnectionHandler(1, sine, 0, split, 0);
    doc->addConnectionHandler(2, split, 0, out, 0);
    doc->addConnectionHandler(3, split, 1, out, 1);
    // One edited value and a rich-text comment, so the round trip covers values and markup.
    doc->editVariable(sine, 0, "220");
    doc->addComment(1, 40, 300);
    doc->editComment(1, 40, 300, "<b>a</b> tone");
    // Every reopened block is later expected to carry this node id too.
    doc->patchInfo()->nodeId = 7;
    return doc;
}

void TestFirmware::compileThenOpenFirmware()
{
    // No script is replaced here, so the real build runs.
    PatchDocument* doc = makePatch();
    // The patch as Compile takes it, before the build's wait lets the view settle.
    const QByteArray trailer = util::firmwareTrailer(window->getSaveData(doc));
    MessageCapture capture;
    window->compileCode();
    QCOMPARE(userWarnings(capture), QStringList{"Firmware updated!"});
    const QStringList debug = capture.texts(QtDebugMsg);
    // The three debug lines must come in order: the build finished, then the patch was added to
    // the image, then the image was copied.
    const int compiled = debug.indexOf("finished compiling");
    QVERIFY2(compiled >= 0 && debug.indexOf("added patch file") > compiled &&
                 debug.indexOf("copied firmware") > debug.indexOf("added patch file"),
             qPrintable(debug.join('\n')));

    // The volume holds what the build made, followed by the trailer with the patch.
    const QByteArray uploaded = readFile(onDevice());
    QVERIFY(uploaded.endsWith(trailer));
    // The build folder's image equals what was uploaded, so the trailer is added there before
    // copying.
    QCOMPARE(readFile(firmware("firmware.bin")), uploaded);
    QProcess rebuild;
    rebuild.setWorkingDirectory(firmware(QString()));
    // Running compile.sh again gives the image without a trailer; the upload must be that image
    // plus the trailer and nothing more. The wait allows up to 60 seconds.
    rebuild.start(firmware("compile.sh"), QStringList());
    QVERIFY(rebuild.waitForFinished(60000) && rebuild.exitCode() == 0);
    QCOMPARE(uploaded, readFile(firmware("firmware.bin")) + trailer);

    window->openFromFirmware();
    QCOMPARE(window->tabWidget()->count(), 2);
    PatchDocument* back = window->currentDocument();
    // A new tab opens beside the original and is not marked changed.
    QVERIFY(back != doc);
    QCOMPARE(back->patchInfo()->name, doc->patchInfo()->name);
    QCOMPARE(back->patchInfo()->nodeId, 7);
    QVERIFY(!back->changed());
    const InstanceList made = doc->blockInstances();
    const InstanceList opened = back->blockInstances();
    QCOMPARE(opened.size(), made.size());
    // Blocks are compared in order by id, description, place, values and node id. Each input is
    // compared by the block and socket it comes from.
    for (int i = 0; i < made.size(); ++i) {
        QCOMPARE(opened[i]->id, made[i]->id);
        QCOMPARE(opened[i]->description, made[i]->description);
        QCOMPARE(opened[i]->x, made[i]->x);
        QCOMPARE(opened[i]->y, made[i]->y);
        QCOMPARE(opened[i]->values, made[i]->values);
        QCOMPARE(opened[i]->nodeId, 7);
        QCOMPARE(opened[i]->inputs.size(), made[i]->inputs.size());
        for (auto in = made[i]->inputs.cbegin(); in != made[i]->inputs.cend(); ++in) {
            const BlockConnection* cable = opened[i]->inputs.value(in.key());
            QVERIFY(cable);
            QCOMPARE(cable->outBlock->id, in.value()->outBlock->id);
            QCOMPARE(cable->outBlockSocketId, in.value()->outBlockSocketId);
        }
    }
    QCOMPARE(back->blockConnections().size(), 3);
    QCOMPARE(back->comments().size(), 1);
    QCOMPARE(back->comments().first()->text, QStringLiteral("<b>a</b> tone"));
    // The reopened document saves with as many blocks as the patch it came from.
    QCOMPARE(util::readPatchRecord(window->getSaveData(back)).blocks.size(), made.size());
}

// An empty patch is built and copied as any other; the note says the device now plays silence.
void TestFirmware::emptyPatchIsNoted()
{
    // The window's starting document is compiled with no blocks added.
    standInBuild();
    MessageCapture capture;
    window->compileCode();
    QCOMPARE(userWarnings(capture), QStringList{"Firmware updated!"});
    // The build still copies its image, and the status bar tells the user about the silence.
    QVERIFY(readFile(onDevice()).startsWith("stand-in image"));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("The patch has no blocks, so the device now plays silence."));
}

void TestFirmware::noDeviceCancelRunsNothing()
{
    // With no firmware file on the volume, the device counts as absent, so Compile shows the
    // device box.
    QVERIFY(QFile::remove(onDevice()));
    standInBuild();
    makePatch();
    ModalDriver driver;
    answerDeviceBox(driver, compileText, QMessageBox::Cancel);
    MessageCapture capture;
    window->compileCode();
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(driver.unexpected().isEmpty());
    // Cancel stops before the build: the script never ran and nothing was written to the volume.
    QVERIFY(!QFileInfo::exists(firmware("built-from.c")));
    QVERIFY(!QFileInfo::exists(onDevice()));
    QVERIFY2(userWarnings(capture).isEmpty(), qPrintable(userWarnings(capture).join('|')));
}

void TestFirmware::retryAfterTheDeviceAppears()
{
    QVERIFY(QFile::remove(onDevice()));
    standInBuild();
    makePatch();
    ModalDriver driver;
    // Retry with no device asks again; then the device is connected, and main.c, written
    // before the first box, is marked: the build must take it as it is.
    answerDeviceBox(driver, compileText, QMessageBox::Retry);
    // The second answer restores the device and appends a marker to main.c before Retry.
    // built-from.c ending with that marker shows main.c was not rewritten after the wait.
    answerDeviceBox(driver, compileText, QMessageBox::Retry, [this] {
        QVERIFY(writeFile(onDevice(), oldImage));
        QFile source(firmware("main.c"));
        QVERIFY(source.open(QIODevice::Append));
        source.write("/* written before the device came */\n");
    });
    MessageCapture capture;
    window->compileCode();
    QCOMPARE(driver.seen().size(), 2);
    QVERIFY(driver.unexpected().isEmpty());
    QVERIFY(readFile(firmware("built-from.c")).endsWith("/* written before the device came */\n"));
    QCOMPARE(userWarnings(capture), QStringList{"Firmware updated!"});
    // The image is followed directly by the trailer, which begins with "[>".
    QVERIFY(readFile(onDevice()).startsWith("stand-in image[>"));
}

void TestFirmware::failedStepUploadsNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("warning");
    // Each row names the file replaced (or, for the template, removed) and a text the last warning
    // must contain.
    QTest::newRow("build fails") << "compile.sh"
                                 << QByteArray("printf 'half an image' > firmware.bin; exit 1\n")
                                 << "The firmware could not be built";
    QTest::newRow("build makes no image")
        << "compile.sh" << QByteArray("exit 0\n") << "The firmware build made no image";
    // With the wait limit set to 500 ms below, the warning reports 0.5 seconds.
    QTest::newRow("build runs too long")
        << "compile.sh" << QByteArray("sleep 60 & wait\n") << "did not finish within 0.5 seconds";
    // The script's stderr line loses its "copy.sh: " prefix, and the warning ends with the bare
    // reason.
    QTest::newRow("copy fails")
        << "copy.sh" << QByteArray("echo 'copy.sh: the volume is full' >&2; exit 1\n")
        << "The firmware could not be copied to the device: the volume is full";
    QTest::newRow("no template") << "templ_chip.txt" << QByteArray()
                                 << "can't open template file for compiler";
    // No file changes for this row; a two-block cycle is added to the patch instead.
    QTest::newRow("feedback loop") << "loop" << QByteArray() << "Feedback loop";
}

void TestFirmware::failedStepUploadsNothing()
{
    QFETCH(QString, step);
    QFETCH(QByteArray, script);
    QFETCH(QString, warning);
    // A working build is put in place first, so each row fails only at its own step.
    standInBuild();
    if (step == "templ_chip.txt")
        QVERIFY(QFile::remove(program->path("compile/templ_chip.txt")));
    else if (step != "loop")
        standIn(step, script);
    // Shortened so the slow build fails within half a second.
    window->firmwarePipeline()->setWaitLimit(500);
    PatchDocument* doc = makePatch();
    if (step == "loop") {
        doc->addBlockHandler("Multiply", 100, 400);
        const int a = doc->highestInstanceId();
        doc->addBlockHandler("Multiply", 300, 400);
        const int b = doc->highestInstanceId();
        // Connections 4 and 5 join the two Multiply blocks both ways, giving five in all.
        doc->addConnectionHandler(4, a, 0, b, 0);
        doc->addConnectionHandler(5, b, 0, a, 0);
        QCOMPARE(doc->blockConnections().size(), 5);
    }

    MessageCapture capture;
    window->compileCode();
    const QStringList warnings = userWarnings(capture);
    // The reason must be in the last warning, and the user must not be told of success.
    QVERIFY2(!warnings.isEmpty() && warnings.constLast().contains(warning),
             qPrintable(warnings.join('\n')));
    QVERIFY(!warnings.contains("Firmware updated!"));
    QVERIFY(!capture.contains(QtDebugMsg, "copied firmware"));
    // The volume keeps its old image, the build state is reset and Compile can be used again.
    QCOMPARE(readFile(onDevice()), oldImage);
    QVERIFY(!window->isBuildingFirmware());
    QVERIFY(window->getAction("compile")->isEnabled());
    // Nothing to build: the build script never ran.
    if (step == "templ_chip.txt" || step == "loop")
        QVERIFY(!QFileInfo::exists(firmware("built-from.c")));
}

void TestFirmware::mainCNotWritable()
{
    standInBuild();
    // A folder in its place: the test may run as root, which no file mode stops.
    QVERIFY(QDir().mkpath(firmware("main.c")));
    makePatch();
    ModalDriver driver;
    MessageCapture capture;
    window->compileCode();
    QCOMPARE(userWarnings(capture), QStringList{"can't write main.c file for compiler"});
    // No box is shown, the build never starts and the volume is unchanged.
    QVERIFY(driver.seen().isEmpty());
    QVERIFY(!QFileInfo::exists(firmware("built-from.c")));
    QCOMPARE(readFile(onDevice()), oldImage);
}

void TestFirmware::patchThatWouldNotReadBackBuildsNothing()
{
    standInBuild();
    PatchDocument* doc = makePatch();
    // A text no record holds: the image would carry a patch that never reads back.
    doc->addComment(1, 10, 10, QString(70000, 'x'));
    ModalDriver driver;
    MessageCapture capture;
    window->compileCode();
    QCOMPARE(userWarnings(capture),
             QStringList{"No firmware was built. The text of comment 1 takes 70000 bytes; a "
                         "patch holds at most 65535 bytes of one text."});
    QVERIFY(driver.seen().isEmpty());
    // main.c is never written, so the check runs before any compiler input is made.
    QVERIFY(!QFileInfo::exists(firmware("main.c")));
    QCOMPARE(readFile(onDevice()), oldImage);
}

void TestFirmware::editorStaysUsableDuringABuild()
{
    // The build waits for the test, which acts from inside the build's wait.
    standIn("compile.sh",
            "while [ ! -f go ]; do sleep 0.05; done; printf 'image' > firmware.bin\n");
    // The script polls every 0.05 s for a file named go, so the build lasts until the timer below
    // writes it.
    PatchDocument* doc = makePatch();
    // Taken before the build, to check what the image carries after the document is closed.
    const QByteArray record = window->getSaveData(doc);
    bool checked = false;
    // Fires about 100 ms in, while compileCode is still waiting, and checks the window mid-build.
    QTimer::singleShot(100, window.get(), [&] {
        QVERIFY(window->isBuildingFirmware());
        QVERIFY(!window->getAction("compile")->isEnabled());
        QVERIFY(!window->getAction("open_firmware")->isEnabled());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Building the firmware..."));
        // A second Compile or Open Firmware while this one runs does nothing.
        window->compileCode();
        window->openFromFirmware();
        QCOMPARE(window->tabWidget()->count(), 1);
        // The patch was taken when main.c was written: closing it now changes nothing.
        doc->setChanged(false);
        window->closeCurrentDocument();
        QCOMPARE(window->tabWidget()->count(), 0);
        // Writing go lets the build finish; checked shows the timer ran before compileCode
        // returned.
        QVERIFY(writeFile(firmware("go"), ""));
        checked = true;
    });
    MessageCapture capture;
    window->compileCode();
    QVERIFY(checked);
    QCOMPARE(userWarnings(capture), QStringList{"Firmware updated!"});
    // The image carries the record taken before the close.
    QCOMPARE(readFile(onDevice()), "image" + util::firmwareTrailer(record));
    QVERIFY(!window->isBuildingFirmware());
    QVERIFY(window->getAction("open_firmware")->isEnabled());
    // With no tab left, Compile stays disabled while Open Firmware is enabled again, and the
    // status message is cleared.
    QVERIFY(!window->getAction("compile")->isEnabled());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void TestFirmware::openingNothing_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("warning");
    // The first four rows leave a file that opens no patch; the last has no device and cancels the
    // box.
    QTest::newRow("image without a trailer") << "no trailer"
                                             << "holds no patch";
    QTest::newRow("cut trailer") << "cut trailer"
                                 << "holds no patch";
    QTest::newRow("unreadable image") << "unreadable"
                                      << "Cannot open file for reading:";
    QTest::newRow("image is a pipe with no writer")
        << "pipe"
        << "Cannot open file for reading: the device's firmware is not a file";
    QTest::newRow("no device, Cancel") << "none"
                                       << "";
}

void TestFirmware::openingNothing()
{
    QFETCH(QString, device);
    QFETCH(QString, warning);
    // Every row starts with no firmware file, which is the "none" case as it stands.
    QVERIFY(QFile::remove(onDevice()));
    if (device == "no trailer")
        QVERIFY(writeFile(onDevice(), oldImage + "[> not a record <]"));
    if (device == "cut trailer") {
        const QByteArray record = window->getSaveData(makePatch());
        // The record loses its last three bytes, framed by the same "[>" and "<]" markers.
        QVERIFY(writeFile(onDevice(), oldImage + "[>" + record.left(record.size() - 3) + "<]"));
    }
    if (device == "unreadable")
        QVERIFY(QDir().mkpath(onDevice()));
    std::unique_ptr<PipeWatchdog> pipe;
    if (device == "pipe") {
        // A named pipe with no writer; fired means that opening it blocked.
        pipe = std::make_unique<PipeWatchdog>(onDevice());
        QVERIFY(pipe->made());
    }
    const int tabs = window->tabWidget()->count();

    ModalDriver driver;
    if (device == "none")
        answerDeviceBox(driver, openText, QMessageBox::Cancel);
    MessageCapture capture;
    window->openFromFirmware();
    if (pipe)
        QVERIFY2(!pipe->fired(), "the open waited for a writer of the pipe");
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(driver.seen().size(), device == "none" ? 1 : 0);
    // No row opens a tab, and only the "none" row shows a box.
    QCOMPARE(window->tabWidget()->count(), tabs);
    if (warning.isEmpty()) {
        QVERIFY(userWarnings(capture).isEmpty());
    } else {
        QCOMPARE(userWarnings(capture).size(), 1);
        QVERIFY2(userWarnings(capture).first().contains(warning),
                 qPrintable(userWarnings(capture).first()));
    }
}

void TestFirmware::versionZeroOpensAsFirmware()
{
    // A first-release record: a sine and an output, no name, no node id.
    ByteWriter w;
    // The record is written field by field in the first-release layout with no name or node id,
    // then framed with firmwareTrailer.
    w.cstring("Sine Oscillator").u8(1).u16(100).u16(150).cstring("440;0;").u8(1).u8(0).u8(2).u8(0);
    w.cstring("Audio Output").u8(2).u16(400).u16(150).cstring("0;0;0;0;").u8(0);
    QVERIFY(writeFile(onDevice(), oldImage + util::firmwareTrailer(w.bytes)));

    MessageCapture capture;
    window->openFromFirmware();
    QVERIFY2(userWarnings(capture).isEmpty(), qPrintable(userWarnings(capture).join('\n')));
    PatchDocument* doc = window->currentDocument();
    QCOMPARE(window->tabWidget()->count(), 2);
    // With no name in the record, both the document and its tab are called "firmware".
    QCOMPARE(doc->patchInfo()->name, QStringLiteral("firmware"));
    QCOMPARE(window->tabWidget()->tabText(window->tabWidget()->currentIndex()),
             QStringLiteral("firmware"));
    QCOMPARE(doc->blockInstances().size(), 2);
    QCOMPARE(doc->blockConnections().size(), 1);
    // The view must open centred within two scene units of (2000, 2000).
    const QPointF centre = doc->mapToScene(doc->viewport()->rect().center());
    QVERIFY2(qAbs(centre.x() - 2000) <= 2 && qAbs(centre.y() - 2000) <= 2,
             qPrintable(QStringLiteral("%1, %2").arg(centre.x()).arg(centre.y())));

    // Opened again, it comes in another tab of the same name.
    window->openFromFirmware();
    // A second open adds another tab rather than switching to the first.
    QCOMPARE(window->tabWidget()->count(), 3);
}

// The device's patch uses a block of the user's that this library lacks, and no repository
// answers: the rest of the patch opens, without a path, and a box names what is missing.
void TestFirmware::missingBlockLeavesTheRestOpen()
{
    // A port that was listened on and then closed refuses connections, so the download fails with
    // "Cannot reach the repository".
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("KNOTLATTICE_REPOSITORY_URL",
            QStringLiteral("http://127.0.0.1:%1/action.php").arg(port).toUtf8());
    // The window is rebuilt after the repository variable is set.
    window = std::make_unique<MainWindow>();
    window->resize(900, 600);

    PatchDocument* doc = makePatch();
    // Mine is loaded from inline XML with patch origin, so only the patch carries it.
    doc->addBlockDescription(BlockManager::loadBlock(
        "<block name=\"Mine\"><category>Effects</category><data name=\"m\">"
        "<var socket=\"in\" info=\"In\"/><var socket=\"out\" info=\"Out\"/></data>"
        "<function name=\"mine\">data->out0 = data->in0[0];</function></block>",
        BlockDescription::OriginPatch));
    BlockInstance instance;
    // The next free id and two zero values, one for each var.
    instance.id = doc->highestInstanceId() + 1;
    instance.description = doc->getBlockDescription("Mine");
    instance.values = QStringList{"0", "0"};
    const int mine = instance.id;
    QVERIFY(doc->addBlock("Mine", 300, 300, &instance));
    // The device image carries the patch including Mine.
    QVERIFY(writeFile(onDevice(), oldImage + util::firmwareTrailer(window->getSaveData(doc))));

    ModalDriver driver;
    // The box naming the missing block is answered Ok.
    driver.answerBox(QMessageBox::Ok);
    MessageCapture capture;
    window->openFromFirmware();
    // QTRY_VERIFY keeps processing events until the report appears, since it follows the failed
    // download.
    QTRY_VERIFY(!userWarnings(capture).filter("Part of the patch could not be opened").isEmpty());
    qunsetenv("KNOTLATTICE_REPOSITORY_URL");
    // The report lists Mine with its block count and the reason it could not be downloaded.
    const QString report = userWarnings(capture).filter("Part of the patch").first();
    QVERIFY2(report.contains("- Mine (1 block): it could not be downloaded (Cannot reach the "
                             "repository at "),
             qPrintable(report));
    PatchDocument* back = window->currentDocument();
    QVERIFY(back != doc);
    // The three blocks of makePatch, their three connections and the comment survive; the opened
    // patch keeps no path and is unchanged.
    QCOMPARE(back->blockInstances().size(), 3);
    QCOMPARE(back->blockConnections().size(), 3);
    QCOMPARE(back->comments().size(), 1);
    QVERIFY(back->patchInfo()->path.isEmpty());
    QVERIFY(!back->changed());

    // Saved, it reads back item for item.
    auto items = [](const PackedPatch& patch) {
        // Flattens a patch into one line per block ("id name x,y values"), one per connection
        // ("id.a>b.c") and one per comment, sorted so order does not matter.
        QStringList out;
        for (const PackedInstance& b : patch.blocks) {
            out << QStringLiteral("%1 %2 %3,%4 %5")
                       .arg(b.id)
                       .arg(b.name)
                       .arg(b.x)
                       .arg(b.y)
                       .arg(b.values.join(';'));
            for (const QList<qint32>& c : b.connections)
                out << QStringLiteral("%1.%2>%3.%4")
                           .arg(b.id)
                           .arg(c.value(0))
                           .arg(c.value(1))
                           .arg(c.value(2));
        }
        for (const Comment& c : patch.comments)
            out << QStringLiteral("comment %1 %2,%3 %4").arg(c.id).arg(c.x).arg(c.y).arg(c.text);
        out.sort();
        return out;
    };
    QTemporaryDir saves;
    const QString saved = saves.filePath("firmware.ktl");
    // The save dialog is answered with a path in a temporary folder.
    driver.acceptFileDialog(saved);
    QCOMPARE(window->savePatch(back), MainWindow::SaveResult::Saved);
    // The saved file reads back the same as the document's own record.
    QCOMPARE(items(util::readPatchFile(readFile(saved)).patch),
             items(util::readPatchRecord(window->getSaveData(back))));
    QStringList opened = items(util::readPatchFile(readFile(saved)).patch);
    QStringList made = items(util::readPatchRecord(window->getSaveData(doc)));
    // Drops lines starting with Mine's id and name: with id 4 the pattern is ^(?!4 Mine). Mine has
    // no connections, so only its block line goes, and the rest must equal what was opened.
    made = made.filter(QRegularExpression("^(?!" + QString::number(mine) + " Mine)"));
    QCOMPARE(opened, made);
    QVERIFY(driver.unexpected().isEmpty());
}

void TestFirmware::imageAgainstTheFlash_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("warning");
    // A file exactly the size of the flash opens; one byte more is refused with the full warning.
    QTest::newRow("the flash's size") << util::flashSize << QString();
    QTest::newRow("a byte more")
        << util::flashSize + 1
        << "The firmware file on the device is larger than the device's 512 KB of flash, so it "
           "is not a firmware image and nothing was opened.";
}

void TestFirmware::imageAgainstTheFlash()
{
    QFETCH(qint64, size);
    QFETCH(QString, warning);
    // The trailer at the very end of the file, as Compile appends it.
    const QByteArray trailer = util::firmwareTrailer(window->getSaveData(makePatch()));
    // Padding with 'a' puts the trailer at the very end and makes the file exactly size bytes
    // long.
    QVERIFY(writeFile(onDevice(), QByteArray(int(size) - trailer.size(), 'a') + trailer));
    const int tabs = window->tabWidget()->count();

    MessageCapture capture;
    window->openFromFirmware();
    QCOMPARE(userWarnings(capture), warning.isEmpty() ? QStringList() : QStringList{warning});
    // A tab opens only when there is no warning.
    QCOMPARE(window->tabWidget()->count(), tabs + (warning.isEmpty() ? 1 : 0));
}

KL_TEST_MAIN(TestFirmware)

#include "test_firmware.moc"
