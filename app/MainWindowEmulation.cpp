// Playing the current patch in the emulator.
#include "MainWindow.h"

#include "Console.h"
#include "Emulator.h"
#include "PatchDocument.h"

#include <QAction>
#include <QIcon>
#include <QStatusBar>
#include <QTabWidget>

void MainWindow::emulateToggle()
{
    if (emulating) {
        emulateStop();
        showStopped();
        return;
    }
    if (!document)
        return;
    commitPendingEdits();
    console->clearConsole();
    // Silence is what such a patch plays; the note says it is not a fault, until the next Play.
    const QString emptyNote = tr("The patch has no blocks, so it plays silence.");
    const QString unheardNote =
        tr("The patch has no Audio Output block, so nothing of it is heard.");
    const QString shown = statusBar()->currentMessage();
    if (shown == emptyNote || shown == unheardNote)
        statusBar()->clearMessage();
    emulateCode();
    if (emulating) {
        getAction("emulator_toggle")->setIcon(QIcon(QStringLiteral(":/icons/newstop.png")));
        document->setIsPlaying(true);
        if (document->blockInstances().isEmpty())
            statusBar()->showMessage(emptyNote);
        else if (!document->mainOut())
            statusBar()->showMessage(unheardNote);
    }
}

// The playing state follows only a program that really started.
void MainWindow::emulateCode()
{
    emulator->stop();
    showStopped();
    emulating = document && emulator->compilePatch(document->blockInstances());
}

void MainWindow::emulateStop()
{
    emulator->stop();
    emulating = false;
}

void MainWindow::showStopped()
{
    getAction("emulator_toggle")->setIcon(QIcon(QStringLiteral(":/icons/newplay.png")));
    for (int i = 0; i < tabs->count(); ++i) {
        if (PatchDocument* doc = documentAt(i))
            doc->setIsPlaying(false);
    }
}
