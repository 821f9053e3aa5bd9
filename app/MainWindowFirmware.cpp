// Building firmware for the device and reading a patch back from it.
#include "MainWindow.h"

#include "CodeCompiler.h"
#include "FirmwarePipeline.h"
#include "FirmwareTrailer.h"
#include "PatchDocument.h"
#include "PatchRecord.h"
#include "ProgramPaths.h"
#include "RegularFile.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

// Built on the first call and kept, so every later build and upload goes through the same pipeline
// object.
FirmwarePipeline* MainWindow::firmwarePipeline()
{
    if (!firmware)
        firmware = new FirmwarePipeline(this);
    return firmware;
}

// The device is there while its bootloader volume shows a firmware.bin. Until it is, the user
// may connect it and retry, or cancel.
bool MainWindow::waitForDevice(const QString& informativeText)
{
    // The check runs again after each Retry, so the loop ends as soon as the device's firmware
    // file appears or the user picks anything other than Retry.
    while (!QFileInfo::exists(util::deviceFirmwarePath())) {
        QMessageBox box(this);
        box.setIcon(QMessageBox::Warning);
        box.setText(tr("No Knotlattice device found!"));
        box.setInformativeText(informativeText);
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
        if (box.exec() != QMessageBox::Retry)
            return false;
    }
    return true;
}

// Compile stays off while a build runs, and also whenever no document is open; Open Firmware
// depends only on the busy flag. The signal lets other parts of the window follow the same state.
void MainWindow::setFirmwareBusy(bool busy, const QString& notice)
{
    firmwareBusy = busy;
    getAction("compile")->setEnabled(!busy && document);
    getAction("open_firmware")->setEnabled(!busy);
    if (busy)
        statusBar()->showMessage(notice);
    else
        statusBar()->clearMessage();
    emit firmwareBusyChanged(busy);
}

// Every check that needs no device comes first: the document, generated code, record fit, and
// writing the source. The user is asked to connect the device only after these pass, and the build
// starts only after that. The build, appending the record and uploading each run only if the step
// before succeeded.
void MainWindow::compileCode()
{
    if (!document || firmwareBusy)
        return;
    commitPendingEdits();

    CodeCompiler compiler;
    const QString code = compiler.createCode(
        document->blockInstances(),
        QDir::toNativeSeparators(util::compileDir() + QStringLiteral("/templ_chip.txt")));
    if (code.trimmed().isEmpty()) {
        // The code generator has said why (a feedback loop, a missing template).
        qDebug().noquote() << tr("No code was generated, so no firmware was built.");
        return;
    }
    // The device's image must give the patch back when it is read.
    const QString misfit = recordMisfit(document, *document->patchInfo());
    if (!misfit.isEmpty()) {
        qWarning().noquote() << tr("No firmware was built. %1").arg(misfit);
        return;
    }
    FirmwarePipeline* pipeline = firmwarePipeline();
    if (!pipeline->writeSource(code)) {
        qWarning().noquote() << tr("can't write main.c file for compiler");
        return;
    }
    // The patch as it is now: the document may change or close while the build runs.
    const QByteArray record = getSaveData(document);
    // Taken here with the record, before the device wait, for the same reason: the document may
    // change or close during the wait.
    const bool empty = document->blockInstances().isEmpty();

    if (!waitForDevice(tr("Please connect a Knotlattice device to your computer and press "
                          "'Retry'.")))
        return;

    // Busy is set only once the device is found, so cancelling the wait leaves both actions as
    // they were.
    setFirmwareBusy(true, tr("Building the firmware..."));
    const bool built = pipeline->build();
    if (built)
        qDebug().noquote() << tr("finished compiling");
    const bool appended = built && pipeline->appendRecord(record);
    if (appended) {
        qDebug().noquote() << tr("added patch file");
        statusBar()->showMessage(tr("Copying the firmware to the device..."));
    }
    const bool copied = appended && pipeline->upload();
    // Cleared whatever step failed, so a failed build never leaves Compile and Open Firmware
    // disabled.
    setFirmwareBusy(false, QString());
    if (!copied)
        return;
    qDebug().noquote() << tr("copied firmware");
    qWarning().noquote() << tr("Firmware updated!");
    // An upload that succeeds still counts when the patch was empty; this note only tells the user
    // what the device now does.
    if (empty)
        statusBar()->showMessage(tr("The patch has no blocks, so the device now plays silence."));
}

// Ignored while a build runs, since that build is writing the file this call reads.
void MainWindow::openFromFirmware()
{
    if (firmwareBusy)
        return;
    if (!waitForDevice(tr("Please connect a Knotlattice device to your computer and press "
                          "'Retry'")))
        return;

    // What the device holds fits its flash; a larger file is not its image, and is not read.
    const util::FileRead read = util::readRegularFile(util::deviceFirmwarePath(), util::flashSize);
    // Failed and NotRegular are handled before the reference to the data is used; TooLarge is
    // handled after it is taken but before any byte is read from it.
    if (read.status == util::FileReadStatus::Failed) {
        qWarning().noquote() << tr("Cannot open file for reading:") << read.error;
        return;
    }
    if (read.status == util::FileReadStatus::NotRegular) {
        qWarning().noquote() << tr("Cannot open file for reading: the device's firmware is not a "
                                   "file (it is a folder, a device or a pipe), so nothing was "
                                   "read.");
        return;
    }
    const QByteArray& image = read.data;
    if (read.status == util::FileReadStatus::TooLarge) {
        qWarning().noquote() << tr("The firmware file on the device is larger than the device's "
                                   "%1 KB of flash, so it is not a firmware image and nothing was "
                                   "opened.")
                                    .arg(util::flashSize / 1024);
        return;
    }

    QByteArray record;
    if (!util::findFirmwareRecord(image, &record)) {
        qWarning().noquote() << tr("The firmware on the device holds no patch, so nothing was "
                                   "opened.");
        return;
    }
    PackedPatch patch = util::readPatchRecord(record);
    // A version 0 record gets the name firmware; any other record keeps the name it carries.
    if (util::recordVersion(record) == 0)
        patch.name = QStringLiteral("firmware");
    // No block files come from the image, so blocks bind only against the local library, and the
    // tab opens without a path, so Save asks where to write.
    openPatch(patch, QList<QByteArray>());
}
