/*
 * A main window showing a patches tab and a blocks tab over one Repository. Its status bar shows a
 * failed request's message and clears it when a patch list, block list, comments or block reply
 * arrives. getDatabase closes both comment windows, marks both lists requested and asks the
 * repository for the whole database.
 */
#include "CommunityWindow.h"

#include "CommunityBlocks.h"
#include "CommunityPatches.h"
#include "RepositoryHost.h"

#include <QStatusBar>
#include <QTabWidget>

CommunityWindow::CommunityWindow(RepositoryHost* host, Repository* client,
                                 UserCredentials* credentials)
    : QMainWindow(host ? host->hostWindow() : nullptr), mainWindow(host), repository(client)
{
    setWindowTitle(tr("Community"));
    setMinimumSize(1000, 600);
    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    patchesTab = new CommunityPatches(repository, credentials, tabs);
    blocksTab = new CommunityBlocks(host, repository, credentials, tabs);
    tabs->addTab(patchesTab, tr("Patches"));
    tabs->addTab(blocksTab, tr("Blocks"));
    setCentralWidget(tabs);
    if (repository) {
        connect(repository, &Repository::requestFailed, this, &CommunityWindow::requestFailed);
        // A failure said here is old news once the window's next request got its answer.
        connect(repository, &Repository::replyPatchList, this, &CommunityWindow::requestAnswered);
        connect(repository, &Repository::replyBlockList, this, &CommunityWindow::requestAnswered);
        connect(repository, &Repository::replyComments, this, &CommunityWindow::requestAnswered);
        connect(repository, &Repository::replyBlock, this, &CommunityWindow::requestAnswered);
    }
}

void CommunityWindow::requestAnswered()
{
    // This clears any message shown, whichever request it came from.
    statusBar()->clearMessage();
}

void CommunityWindow::getDatabase()
{
    patchesTab->toggleCommentsWindow(false);
    blocksTab->toggleCommentsWindow(false);
    patchesTab->setListRequested(true);
    blocksTab->setListRequested(true);
    statusBar()->clearMessage();
    repository->getCommunityDatabase();
}

// The client has logged the failure; an open window says it where the user looks.
void CommunityWindow::requestFailed(const Repository::Answer& answer)
{
    // A single-block failure reaches the blocks tab even while the window is hidden.
    if (answer.kind == Repository::SingleBlockRequest)
        blocksTab->downloadFailed(answer.request);
    // Hidden windows and background requests leave the status bar alone, and an empty message is
    // not shown.
    if (isVisible() && !answer.message.isEmpty() && !Repository::isBackground(answer.kind))
        statusBar()->showMessage(answer.message);
}
