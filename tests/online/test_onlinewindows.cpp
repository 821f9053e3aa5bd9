// The community, user and comments windows against our own repository server in this process:
// browsing, sorting and picking entries, downloads of patches and blocks (where a block file
// may go and what is written), comments listed, posted and shown as text, and the user's
// uploads, edits and deletes with their refusals and questions.
#include "BlockDownload.h"
#include "BlockManager.h"
#include "CommentsWindow.h"
#include "CommunityBlocks.h"
#include "CommunityPatches.h"
#include "CommunityWindow.h"
#include "MessageCapture.h"
#include "ModalDriver.h"
#include "PatchFile.h"
#include "Preferences.h"
#include "RepositoryServer.h"
#include "RepositoryTestKit.h"
#include "TestMain.h"
#include "UserBlocks.h"
#include "UserCredentials.h"
#include "UserPatches.h"
#include "UserWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QUrl>
#include <memory>
#include <tuple>

namespace {

using Fault = RepositoryServer::Fault;

// 2023-11-14 in UTC, the tests' time zone.
const qint64 day = 1700000000;
// The date as the tables show it for an entry dated day; communityBrowse expects this text in
// every row of the date column.
const QString dayText = QStringLiteral("2023.11.14");

// Builds a small block file whose name attribute is the given name, with one category, one data
// and one function element, each line closed by lineEnd. The same name always gives the same
// bytes, so tests compare downloads against a fresh call. The CRLF row of userBlockFile expects
// its hash to equal that of the "\n" form.
QByteArray blockFile(const QString& name, const QByteArray& lineEnd = "\n")
{
    QByteArray text = "<block name=\"" + name.toUtf8() + "\">" + lineEnd +
                      "<category>Math</category>" + lineEnd + "<data name=\"t_x\"></data>" +
                      lineEnd + "<function name=\"f_x\">return;</function>" + lineEnd + "</block>" +
                      lineEnd;
    return text;
}

// True only when the file opens and every byte is written. An empty array writes zero bytes and
// still counts as written.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so a QTRY_COMPARE against expected bytes
// keeps retrying until the file exists with its full content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Texts of column c in display order, so after sortItems it follows the sorted rows. A missing
// cell gives an empty string, which keeps the list as long as rowCount.
QStringList column(const QTableWidget* table, int c)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

// The first row, in display order, whose name cell matches and, when an author is given, whose
// author cell matches too. -1 when none does. With duplicate names and no author, the top row
// wins.
int rowOf(const QTableWidget* table, const QString& name, const QString& author = QString())
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == name &&
            (author.isEmpty() || table->item(r, 1)->text() == author))
            return r;
    }
    return -1;
}

// The name in the selected row, or empty.
QString selectedText(const QTableWidget* table)
{
    // selectedItems holds every selected cell, possibly several of one row, so only the first
    // one's row is used and the name is read from column 0 of that row.
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? QString() : table->item(items.first()->row(), 0)->text();
}

// A click on a row as a person makes it: the row is selected and the click reported.
void clickRow(QTableWidget* table, int row)
{
    // The current cell is set before the row is selected so both point at the same row. No mouse
    // event occurs, so itemClicked is emitted by hand for tabs that act on a click rather than on
    // the selection.
    table->setCurrentCell(row, 0);
    table->selectRow(row);
    emit table->itemClicked(table->item(row, 0));
}

// The warnings of our own: the offscreen platform plugin adds its own when a dialog shows.
QStringList ownWarnings(const MessageCapture& capture)
{
    // Drops only the platform plugin's notices; every other warning is kept, in the order
    // captured.
    QStringList out;
    for (const QString& w : capture.warnings()) {
        if (!w.startsWith(QLatin1String("This plugin does not support")))
            out << w;
    }
    return out;
}

// Deletes what was released with deleteLater and says how many replies the client still has.
int liveReplies(const Repository* repository)
{
    // Replies that finished and were released with deleteLater still exist until deferred deletes
    // run, so these are flushed first. Otherwise a finished reply would still count. Callers wait
    // for 0 before counting or clearing requests so that a late answer cannot land in the next
    // step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return repository->networkManager()->findChildren<QNetworkReply*>().size();
}

// The action of each request the server recorded, in the order they arrived, e.g.
// {"list_user_patches", "list_user_blocks", "list_blocks"} after showUser's refresh.
QStringList actions(const RepositoryServer* server)
{
    QStringList out;
    for (const RepositoryServer::Request& r : server->requests())
        out << r.action();
    return out;
}

// Accepts a save dialog with whatever it proposes, noting its folder and file name.
std::function<void(QWidget*)> acceptProposal(QString* proposed)
{
    // The pointer is captured by value, so proposed must outlive the dialog. Any dialog that is
    // not a file dialog is rejected so an unexpected message box cannot block the test.
    return [proposed](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        // Nothing is typed, so the selected file is the folder and name the window proposed, e.g.
        // custom + "/echo.xml". It is read before accept, while the dialog still holds it.
        const QStringList files = dialog->selectedFiles();
        *proposed = files.isEmpty() ? QString() : files.first();
        // QFileDialog declares accept protected; calling it through QDialog reaches the same
        // override by virtual dispatch.
        static_cast<QDialog*>(dialog)->accept();
    };
}

} // namespace

// Each test gets a fresh server, client and pair of windows from init, and cleanup fails the test
// when the ModalDriver met a dialog it had no answer for or still holds an unused answer. Tests
// queue dialog answers before the click that opens the dialog, because dialogs run modally inside
// that click.
class TestOnlineWindows : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before every test function and every data row, so no server state or window
    // state carries from one test to the next.
    void init();
    // Runs after every test function and data row, even one that failed, and checks the dialog
    // answers before tearing everything down.
    void cleanup();

    void communityBrowse();
    void communityDownloadPatch();
    void blockDownload_data();
    void blockDownload();
    void blockDownloadWrittenOnce();
    void blockDownloadMatchesName();
    void comments();
    void commentsRefused_data();
    void commentsRefused();
    void commentsFailure();
    void failureNoteGoesAtNextAnswer();
    void descriptionLinks();
    void loaderCentred();
    void listFailureReported_data();
    void listFailureReported();
    void userPatchUpload_data();
    void userPatchUpload();
    void userPatchClash();
    void userPatchEditAndDelete();
    void userBlockFile_data();
    void userBlockFile();
    void userBlockUpload();
    void userBlockEditAndDelete();
    void userBlockListsAwaited();
    void loggedOut_data();
    void loggedOut();

    void refusedUploadKeepsEntry_data();
    void refusedUploadKeepsEntry();
    void downloadAfterAnotherList_data();
    void downloadAfterAnotherList();
    void refillFindsShownEntry_data();
    void refillFindsShownEntry();
    void commentsReachTheirEntry_data();
    void commentsReachTheirEntry();
    void failedDownloadEndsOnlyItsOwn_data();
    void failedDownloadEndsOnlyItsOwn();
    void downloadOfAnotherBlock();
    void descriptionPlaceholder_data();
    void descriptionPlaceholder();

private:
    void logInAnn();
    void showCommunity();
    void showUser();
    // Writes the bytes into the temporary folder and picks that file through the tab's file
    // button. Returns the path, or empty without clicking when the write fails.
    QString chooseBlockFile(const QByteArray& bytes, const QString& fileName);

    // Collects warnings shown to the user; tests clear it right before the action they check.
    std::unique_ptr<MessageCapture> capture;
    std::unique_ptr<QTemporaryDir> folder;
    // Runs in this process; init adds two users, three patches, two blocks and no comments.
    std::unique_ptr<RepositoryServer> server;
    std::unique_ptr<FakeHost> host;
    // The client both windows share, so a reply one window asked for is also seen by the other;
    // several tests check that the other ignores it.
    std::unique_ptr<Repository> repository;
    std::unique_ptr<CommunityWindow> community;
    std::unique_ptr<UserWindow> user;
    // Answers modal dialogs in the order queued; seen() keeps the title and text of each box it
    // answered.
    std::unique_ptr<ModalDriver> driver;
    // Both windows keep a pointer to these credentials, so setting loggedIn here changes what they
    // allow without any server request.
    UserCredentials ann;
    // Server ids of the init entries, named by owner and entry; tests compare them with
    // currentEntryId and with the id field of requests.
    int annDrone = 0;
    int bobDrone = 0;
    int bobBeat = 0;
    int annEcho = 0;
    int bobGain = 0;
    // The custom blocks folder, h/u/custom inside the temporary folder, with a sub folder made in
    // init.
    QString custom;
};

void TestOnlineWindows::init()
{
    // Created first and reset last, so messages during setup and teardown are caught too.
    capture = std::make_unique<MessageCapture>();
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Deep enough that a name with ".." parts, followed, would still land in the temporary folder.
    custom = folder->filePath("h/u/custom");
    // The sub folder lets blockDownload write to a folder inside the custom one, which does not
    // count as the custom folder itself.
    QVERIFY(QDir().mkpath(custom + "/sub"));
    // The custom blocks folder decides what a download proposes and whether a written block joins
    // the library; blockDownloadMatchesName shows the saved setting is read when a download checks
    // its folder.
    Preferences().saveSetting(Preferences::CustomBlocksPath, custom);

    server = std::make_unique<RepositoryServer>();
    // The server must be listening before its endpoint is handed to the client below.
    QVERIFY(server->start());
    // Entries without their own date get this time, which the windows show as dayText.
    server->setTime(day);
    ann.name = QStringLiteral("ann");
    ann.password = QStringLiteral("pw-ann");
    // addUser returns the uid the server keeps, stored so tests can compare it with stored
    // entries' uid.
    ann.uid = server->addUser(ann.name, ann.password);
    const int bob = server->addUser(QStringLiteral("bob"), QStringLiteral("pw-bob"));

    // One struct is reused for three patches, so fields not set again carry over: bob's Drone and
    // Beat keep ann's filename and date. The server keeps them in this order, and tests rely on
    // patches().first() being ann's Drone.
    RepositoryServer::Patch p;
    p.uid = ann.uid;
    p.name = QStringLiteral("Drone");
    p.filename = QStringLiteral("Drone.ktl");
    // Markup, an ampersand and a newline, which tests expect to see back as literal text in the
    // description panel and the edit field.
    p.description = QStringLiteral("<b>slow</b> & low\nsecond line");
    p.data = QByteArray("ann's drone bytes");
    p.date = day;
    annDrone = server->addPatch(p);
    p.uid = bob;
    p.description = QStringLiteral("Bob's drone");
    p.data = QByteArray("bob's drone bytes");
    bobDrone = server->addPatch(p);
    p.name = QStringLiteral("Beat");
    p.description = QStringLiteral("A beat");
    p.data = QByteArray("bob's beat bytes");
    bobBeat = server->addPatch(p);

    // Echo Gain carries a title and a category, which communityBrowse expects in its header.
    RepositoryServer::Block b;
    b.uid = ann.uid;
    b.name = QStringLiteral("Echo Gain");
    b.title = QStringLiteral("Echo");
    b.category = QStringLiteral("Effects");
    b.filename = QStringLiteral("echo.xml");
    b.description = QStringLiteral("An echo");
    b.data = blockFile(b.name);
    b.date = day;
    annEcho = server->addBlock(b);
    // Reset so Bob Gain has no title or category and its header shows only author and name; its
    // file name bobgain.block is later used as a name another user has taken.
    b = RepositoryServer::Block();
    b.uid = bob;
    b.name = QStringLiteral("Bob Gain");
    b.filename = QStringLiteral("bobgain.block");
    b.description = QStringLiteral("A gain");
    b.data = blockFile(b.name);
    b.date = day;
    bobGain = server->addBlock(b);

    host = std::make_unique<FakeHost>();
    // The client sends every request to this server's endpoint; tests point it elsewhere to get
    // connection failures and back again.
    repository = std::make_unique<Repository>(host.get(), nullptr);
    repository->setBaseUrl(server->endpoint());
    // Both windows share the host, the client and ann.
    community = std::make_unique<CommunityWindow>(host.get(), repository.get(), &ann);
    user = std::make_unique<UserWindow>(host.get(), nullptr, repository.get(), &ann);
    driver = std::make_unique<ModalDriver>();
}

// Ends each test by checking dialogs, then frees everything in the order of its dependencies.
void TestOnlineWindows::cleanup()
{
    if (driver) {
        QVERIFY2(driver->unexpected().isEmpty(), qPrintable(driver->unexpected().join("; ")));
        // Every answer a test queued must have been used by a dialog; an unused one means an
        // expected dialog never appeared.
        QCOMPARE(driver->pending(), 0);
    }
    // The driver goes first, then the windows before the client they point to, the client before
    // the host and server, the folder with its files after that, and the capture last.
    driver.reset();
    user.reset();
    community.reset();
    repository.reset();
    host.reset();
    server.reset();
    folder.reset();
    capture.reset();
    // A fresh struct, so the next test starts logged out with no uid.
    ann = UserCredentials();
}

// Only sets the flag; no request reaches the server.
void TestOnlineWindows::logInAnn()
{
    ann.loggedIn = true;
}

// getDatabase asks for both community lists; the waits end when each table has as many rows as the
// server has entries, e.g. 3 patches and 2 blocks after init. Requests are cleared afterwards so a
// test counts only its own.
void TestOnlineWindows::showCommunity()
{
    community->show();
    community->getDatabase();
    QTRY_COMPARE(community->getCommunityPatchesTab()->tableWidget()->rowCount(),
                 server->patches().size());
    QTRY_COMPARE(community->getCommunityBlocksTab()->tableWidget()->rowCount(),
                 server->blocks().size());
    server->clearRequests();
}

// Requests are cleared before the refresh so the recorded actions are exactly the three of this
// refresh, in the order they reached the server.
void TestOnlineWindows::showUser()
{
    logInAnn();
    user->show();
    server->clearRequests();
    user->getDatabase();
    // Called after the refresh has been asked for; the lists still fill the tables when their
    // answers arrive.
    user->clearWindow();
    // The whole block list comes last.
    QTRY_COMPARE(actions(server.get()),
                 (QStringList{"list_user_patches", "list_user_blocks", "list_blocks"}));
    // Waits until every reply has finished and been deleted, so no late answer disturbs what the
    // test does next.
    QTRY_COMPARE(liveReplies(repository.get()), 0);
    QVERIFY(user->getUserPatchesTab()->tableWidget()->rowCount() > 0);
    // Counts ann's blocks on the server, 1 after init: her table shows only those, while
    // repositoryBlocks holds every server block, 2 after init.
    int annBlocks = 0;
    for (const RepositoryServer::Block& b : server->blocks())
        annBlocks += b.uid == ann.uid ? 1 : 0;
    QCOMPARE(user->getUserBlocksTab()->tableWidget()->rowCount(), annBlocks);
    QCOMPARE(user->getUserBlocksTab()->repositoryBlocks().size(), server->blocks().size());
    server->clearRequests();
}

// Both lists fill; after sorting by author a click still shows the entry of that row's
// texts; the header and description show server text as text; replies that another window
// asked for leave the tables alone.
void TestOnlineWindows::communityBrowse()
{
    // Starts with both community tables filled and the request log cleared.
    showCommunity();
    CommunityPatches* patches = community->getCommunityPatchesTab();
    QTableWidget* table = patches->tableWidget();
    // The three columns are name, author and date.
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(column(table, 2), (QStringList{dayText, dayText, dayText}));

    // Sorting by author, descending, moves the rows away from the order of the reply: bob, bob,
    // ann.
    table->sortItems(1, Qt::DescendingOrder);
    QCOMPARE(column(table, 1), (QStringList{"bob", "bob", "ann"}));
    // After the sort, the picked entry is found from the row's name and author, not its row
    // number; selectedEntryIndex is still its place in the server list, 1 for bob's Drone and 0
    // for ann's.
    clickRow(table, rowOf(table, "Drone", "bob"));
    QCOMPARE(patches->currentEntryId(), bobDrone);
    QCOMPARE(patches->selectedEntryIndex(), 1);
    clickRow(table, rowOf(table, "Drone", "ann"));
    QCOMPARE(patches->currentEntryId(), annDrone);
    QCOMPARE(patches->selectedEntryIndex(), 0);
    // The panel's plain text starts with the author and name lines and then holds the
    // description's tags literally, so the markup was not rendered.
    const QString shown = patches->descriptionPanel()->toPlainText();
    QVERIFY2(shown.contains(". Author : ann") && shown.contains(". Name : Drone"),
             qPrintable(shown));
    QVERIFY2(shown.contains("<b>slow</b> & low\nsecond line"), qPrintable(shown));

    // A block without category and title shows only its author and name.
    CommunityBlocks* blocks = community->getCommunityBlocksTab();
    // In the blocks tab, selecting a row without a click already updates the entry and its header.
    blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Bob Gain"));
    QCOMPARE(blocks->currentEntryId(), bobGain);
    QString header = blocks->descriptionPanel()->toPlainText();
    QVERIFY(!header.contains("Category") && !header.contains("Title"));
    blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Echo Gain"));
    header = blocks->descriptionPanel()->toPlainText();
    QVERIFY2(header.contains(". Category : Effects") && header.contains(". Title : Echo"),
             qPrintable(header));

    // The user's lists and a whole block list that the user window asked for.
    RepositoryServer::Patch extra;
    extra.uid = ann.uid;
    extra.name = QStringLiteral("Extra");
    server->addPatch(extra);
    logInAnn();
    user->getDatabase();
    // Waits for the whole block list that the user window asked for, 2 blocks, before checking the
    // community tables.
    QTRY_COMPARE(user->getUserBlocksTab()->repositoryBlocks().size(), 2);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(blocks->tableWidget()->rowCount(), 2);
}

// A download sends the id of the entry shown, whatever the order of the rows.
void TestOnlineWindows::communityDownloadPatch()
{
    showCommunity();
    CommunityPatches* patches = community->getCommunityPatchesTab();
    // Nothing picked yet, so the download sends nothing.
    patches->downloadClicked();
    QCOMPARE(server->requests().size(), 0);

    QTableWidget* table = patches->tableWidget();
    // Sorted by name so Beat's row differs from its place in the server list.
    table->sortItems(0, Qt::AscendingOrder);
    const int row = rowOf(table, "Beat");
    clickRow(table, row);
    // A double click on any cell of the row downloads it; the host receives the patch bytes.
    emit table->itemDoubleClicked(table->item(row, 1));
    QTRY_COMPARE(host->patches.size(), 1);
    QCOMPARE(host->patches.first(), QByteArray("bob's beat bytes"));

    // Two entries of one name, author and date: the first in the reply is the one.
    RepositoryServer::Patch twin;
    twin.uid = ann.uid;
    twin.name = QStringLiteral("Drone");
    twin.data = QByteArray("twin");
    twin.date = day;
    server->addPatch(twin);
    community->getDatabase();
    QTRY_COMPARE(table->rowCount(), 4);
    // Every row of ann's Drone, twin included, must give annDrone, so a row is matched to an entry
    // by its name, author and date, not by its place.
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == "Drone" && table->item(r, 1)->text() == "ann") {
            clickRow(table, r);
            QCOMPARE(patches->currentEntryId(), annDrone);
        }
    }
}

void TestOnlineWindows::blockDownload_data()
{
    // A name that reaches the server with the "@" replaced, so the absolute row gets a full path
    // inside the temporary folder.
    QTest::addColumn<QString>("serverName"); // "@" stands for the temporary folder
    QTest::addColumn<QString>("typed");      // empty: the proposal is accepted as it is
    QTest::addColumn<QString>("proposed");   // relative to the custom folder
    QTest::addColumn<QString>("written");    // relative to the temporary folder
    QTest::addColumn<bool>("joins");
    // Accepted as proposed: the server's name in the custom folder, which joins the library.
    QTest::newRow("custom folder") << "echo.xml"
                                   << ""
                                   << "echo.xml"
                                   << "h/u/custom/echo.xml" << true;
    // A path typed inside the custom folder's sub folder is written but does not join the library,
    // as it is not the custom folder itself.
    QTest::newRow("subfolder") << "echo.xml"
                               << "h/u/custom/sub/echo.xml"
                               << "echo.xml"
                               << "h/u/custom/sub/echo.xml" << false;
    // A relative name typed is taken from the temporary folder here, written there and not joined.
    QTest::newRow("elsewhere") << "echo.xml"
                               << "elsewhere.block"
                               << "echo.xml"
                               << "elsewhere.block" << false;
    // Only the last part of a name with ".." parts is proposed, with ".xml" added: "../../x"
    // becomes "x.xml" in the custom folder.
    QTest::newRow("parent folders") << "../../x"
                                    << ""
                                    << "x.xml"
                                    << "h/u/custom/x.xml" << true;
    // An absolute server name is cut to its last part too: "<temporary>/x" is proposed as custom +
    // "/x.xml".
    QTest::newRow("absolute") << "@/x"
                              << ""
                              << "x.xml"
                              << "h/u/custom/x.xml" << true;
}

// Where a downloaded block goes, what joins the library, and that a server's file name never
// leads out of the folder chosen.
void TestOnlineWindows::blockDownload()
{
    QFETCH(QString, serverName);
    QFETCH(QString, typed);
    QFETCH(QString, proposed);
    QFETCH(QString, written);
    QFETCH(bool, joins);
    // The first pass downloads from the community window, the second from the user window; each
    // adds a block of its own name, "Named Gain 0" then "Named Gain 1", so the passes cannot match
    // each other's rows.
    for (int i = 0; i < 2; ++i) {
        const bool userSide = i == 1;
        // Each pass starts from an empty custom folder so the file check below finds only this
        // pass's file.
        QDir(custom).removeRecursively();
        QVERIFY(QDir().mkpath(custom + "/sub"));
        host->saved.clear();
        // The server's entry carries the name given.
        RepositoryServer::Block b;
        b.uid = ann.uid;
        b.name = QStringLiteral("Named Gain %1").arg(i);
        // The only source of the name the window proposes, e.g. "../../x" or "@/x" with the
        // temporary folder put in.
        b.filename = QString(serverName).replace(QLatin1Char('@'), folder->path());
        b.data = blockFile(b.name);
        server->addBlock(b);
        QTableWidget* table;
        if (userSide) {
            community->hide();
            logInAnn();
            user->show();
            user->getDatabase();
            table = user->getUserBlocksTab()->tableWidget();
        } else {
            community->show();
            community->getDatabase();
            table = community->getCommunityBlocksTab()->tableWidget();
        }
        // Waits for the refreshed list to hold the new block before picking it.
        QTRY_VERIFY(rowOf(table, b.name) >= 0);
        table->selectRow(rowOf(table, b.name));

        QString offered;
        // An empty typed column accepts the proposal and records it; otherwise the driver answers
        // with the typed path inside the temporary folder.
        if (typed.isEmpty())
            driver->answer(acceptProposal(&offered));
        else
            driver->acceptFileDialog(folder->filePath(typed));
        const QString path = folder->filePath(written);
        // The dialog answer was queued before this, as the save dialog opens inside the
        // double-click's handling.
        emit table->itemDoubleClicked(table->item(rowOf(table, b.name), 0));
        QTRY_COMPARE(readAll(path), b.data);
        if (typed.isEmpty())
            QCOMPARE(offered, custom + "/" + proposed);
        // host->saved lists files added to the library: just the written path when it lies in the
        // custom folder, nothing otherwise.
        QCOMPARE(host->saved, joins ? QStringList{path} : QStringList());
        // Nothing was written anywhere else.
        QDirIterator files(folder->path(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        QStringList found;
        while (files.hasNext())
            found << files.next();
        QCOMPARE(found, QStringList{path});
        // Removed by hand because a file written outside the custom folder, like elsewhere.block,
        // survives the next pass's removeRecursively.
        QFile::remove(path);
    }
}

// A reply is written once, only by the window that asked, and only when it is a block.
void TestOnlineWindows::blockDownloadWrittenOnce()
{
    // The community tab's download first, as a baseline for what is written and when the wait
    // ends.
    showCommunity();
    QTableWidget* table = community->getCommunityBlocksTab()->tableWidget();
    table->selectRow(rowOf(table, "Echo Gain"));
    const QString path = custom + "/echo.xml";
    driver->acceptFileDialog(path);
    community->getCommunityBlocksTab()->downloadClicked();
    QTRY_COMPARE(readAll(path), blockFile("Echo Gain"));
    // Once written, the download is no longer awaited.
    QVERIFY(!community->getCommunityBlocksTab()->pendingDownload().isPending());

    // A later reply of the same block (asked for by nobody here) leaves the file alone.
    QVERIFY(writeAll(path, "kept"));
    // Emitted straight on the client with request 9999, an id no window waits for, to check that
    // neither window writes it.
    QByteArray again = blockFile("Echo Gain");
    Repository::Answer later;
    later.kind = Repository::SingleBlockRequest;
    later.request = 9999;
    emit repository->replyBlock(again, later);
    QCOMPARE(readAll(path), QByteArray("kept"));

    // The user window's download is written by the user window only.
    community->hide();
    showUser();
    QTableWidget* userTable = user->getUserBlocksTab()->tableWidget();
    // Row 0 is ann's only block, Echo Gain.
    userTable->selectRow(0);
    const QString userPath = folder->filePath("mine.xml");
    driver->acceptFileDialog(userPath);
    user->getUserBlocksTab()->downloadClicked();
    QTRY_COMPARE(readAll(userPath), blockFile("Echo Gain"));
    // The community tab's file still holds "kept", so it did not write the user window's reply.
    QCOMPARE(readAll(path), QByteArray("kept"));

    // A reply that is no block: told, nothing written, the download no longer awaited.
    capture->clear();
    // The next get_block answer is this body instead of a block file.
    server->scriptBody("<html>gotcha</html>", QStringLiteral("get_block"));
    const QString badPath = folder->filePath("bad.xml");
    driver->acceptFileDialog(badPath);
    user->getUserBlocksTab()->downloadClicked();
    // Waits until the download is no longer awaited, which must happen even though the answer was
    // no block.
    QTRY_VERIFY(!user->getUserBlocksTab()->pendingDownload().isPending());
    QVERIFY(!QFile::exists(badPath));
    QCOMPARE(ownWarnings(*capture), QStringList{"The downloaded file is not a valid block; " +
                                                badPath + " was not written."});

    // A cancelled dialog asks the server for nothing.
    server->clearRequests();
    // Cancel is queued; the dialog opens inside downloadClicked, so no answer is left pending
    // right after.
    driver->rejectDialog();
    user->getUserBlocksTab()->downloadClicked();
    QCOMPARE(driver->pending(), 0);
    // Gives any request a chance to go out before checking that none did.
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);
}

// A second download asked for before the first came: the first's reply is not written to the
// file chosen for the second, and its failure does not end the second.
void TestOnlineWindows::blockDownloadMatchesName()
{
    // Used on its own, without network or window: expect names the block and path awaited,
    // setRequest ties them to a request id.
    BlockDownload download;
    RepositoryBlock first;
    first.name = QStringLiteral("First");
    RepositoryBlock second;
    second.name = QStringLiteral("Second");
    const QString path = custom + "/second.xml";
    download.expect(first, custom + "/first.xml");
    download.setRequest(1);
    // The second expect replaces the first, so only request 2 is awaited from here on.
    download.expect(second, path);
    download.setRequest(2);
    // The path awaited lies in the custom folder, so a write would join the library.
    QVERIFY(download.intoCustomFolder());
    capture->clear();
    // Request 1's answer and failure are both for a download no longer awaited: nothing written,
    // still pending, no warning.
    download.arrived(blockFile("First"), 1, host.get());
    download.failed(1);
    QVERIFY(!QFile::exists(path) && !QFile::exists(custom + "/first.xml"));
    QVERIFY(download.isPending());
    // An earlier download's answer is no concern of the user's.
    QCOMPARE(ownWarnings(*capture), QStringList());
    // The awaited answer writes its path, adds it to the library and ends the download.
    download.arrived(blockFile("Second"), 2, host.get());
    QCOMPARE(readAll(path), blockFile("Second"));
    QCOMPARE(host->saved, QStringList{path});
    QVERIFY(!download.isPending());
    // A custom folder written with a trailing separator is the same folder.
    Preferences().saveSetting(Preferences::CustomBlocksPath, custom + "/");
    download.expect(second, path);
    QVERIFY(download.intoCustomFolder());
    download.expect(second, custom + "/sub/x.xml");
    QVERIFY(!download.intoCustomFolder());
}

// Shown for the entry picked, refreshed on another pick, posted and listed again; markup in
// a comment is shown as text.
void TestOnlineWindows::comments()
{
    // A comment on bob's Beat whose content is script and link markup, checked below to be shown
    // only as text.
    RepositoryServer::Comment c;
    c.target = bobBeat;
    c.uid = ann.uid;
    c.content = QStringLiteral("<script>alert(1)</script><a href='file:///etc/passwd'>x</a>");
    c.date = day;
    server->addComment(c);
    showCommunity();
    logInAnn();
    CommunityPatches* patches = community->getCommunityPatchesTab();
    CommentsWindow* panel = patches->commentsPanel();

    // No entry yet: the panel opens empty and nothing is asked.
    patches->commentsClicked();
    QVERIFY(panel->isVisibleTo(patches));
    QVERIFY(patches->descriptionPanel()->isHidden());
    QCOMPARE(patches->commentsButton()->text(), QStringLiteral("show info"));
    QCOMPARE(server->requests().size(), 0);
    QVERIFY(!patches->waitsForComments());

    QTableWidget* table = patches->tableWidget();
    // With the panel open, a pick asks at once for that entry's comments by its id.
    clickRow(table, rowOf(table, "Drone", "ann"));
    // An empty comment list shows this text.
    QTRY_COMPARE(panel->commentsView()->toPlainText(), QStringLiteral("No Comments"));
    QCOMPARE(actions(server.get()), QStringList{"list_patch_comments"});
    QCOMPARE(server->requests().first().value("id"), QString::number(annDrone));

    clickRow(table, rowOf(table, "Beat"));
    // The markup appears in the plain text, and the HTML holds no link to a file address, so the
    // comment was inserted as text.
    QTRY_VERIFY(panel->commentsView()->toPlainText().contains("alert(1)"));
    const QString text = panel->commentsView()->toPlainText();
    QVERIFY2(text.contains("<script>alert(1)</script><a href='file:///etc/passwd'>x</a>"),
             qPrintable(text));
    QVERIFY(!panel->commentsView()->toHtml().contains("href=\"file"));
    // The loader is hidden once the list has come.
    QVERIFY(!panel->isLoaderShown());

    // Posting: the server gets it, and the list comes again with it.
    server->clearRequests();
    // A comment of two lines, expected back with its line break.
    panel->commentEditor()->setPlainText(QStringLiteral("Nice beat\nreally"));
    panel->postButton()->click();
    QTRY_VERIFY(panel->commentsView()->toPlainText().contains("Nice beat\nreally"));
    // The post goes first and the list is asked again after it; the comment is stored on the entry
    // picked, as a patch comment.
    QCOMPARE(actions(server.get()), (QStringList{"upload_patch_comment", "list_patch_comments"}));
    QCOMPARE(server->comments().last().target, bobBeat);
    QVERIFY(!server->comments().last().onBlock);

    // Back to the description; the list reloads on the next showing.
    patches->commentsClicked();
    QVERIFY(panel->isHidden());
    QVERIFY(!patches->descriptionPanel()->isHidden());
    QCOMPARE(patches->commentsButton()->text(), QStringLiteral("show comments"));

    // The blocks tab asks for block comments.
    server->clearRequests();
    // The blocks tab's panel asks for block comments with the block's own id.
    CommunityBlocks* blocks = community->getCommunityBlocksTab();
    blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Echo Gain"));
    blocks->commentsClicked();
    QTRY_COMPARE(blocks->commentsPanel()->commentsView()->toPlainText(),
                 QStringLiteral("No Comments"));
    QCOMPARE(actions(server.get()), QStringList{"list_block_comments"});
    QCOMPARE(server->requests().first().value("id"), QString::number(annEcho));
}

void TestOnlineWindows::commentsRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");
    // The log-in check comes before the emptiness check: logged out with an empty text warns about
    // logging in.
    QTest::newRow("logged out, empty") << false << true << ""
                                       << "Please Log In in order to post comments.";
    QTest::newRow("logged out") << false << true << "hi"
                                << "Please Log In in order to post comments.";
    QTest::newRow("empty") << true << true << ""
                           << "You can't post empty comment.";
    // Open panel but no entry picked: the warning asks for a patch.
    QTest::newRow("nothing picked") << true << false << "hi"
                                    << "Please choose a patch to comment on.";
    // Blanks are not empty text: the comment is posted with the spaces as typed and no warning.
    QTest::newRow("blanks go") << true << true << "   "
                               << "";
}

void TestOnlineWindows::commentsRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, picked);
    QFETCH(QString, text);
    QFETCH(QString, warning);
    showCommunity();
    // Set after showCommunity, which leaves it as the test started.
    ann.loggedIn = loggedIn;
    CommunityPatches* patches = community->getCommunityPatchesTab();
    // Row 0 is picked only when the row asks for it; the panel is opened either way.
    if (picked)
        clickRow(patches->tableWidget(), 0);
    patches->commentsClicked();
    if (picked)
        QTRY_COMPARE(patches->commentsPanel()->commentsView()->toPlainText(),
                     QStringLiteral("No Comments"));
    server->clearRequests();
    capture->clear();
    patches->commentsPanel()->commentEditor()->setPlainText(text);
    patches->commentsPanel()->postButton()->click();
    // No warning expected: exactly one comment is stored, holding the text as typed.
    if (warning.isEmpty()) {
        QTRY_COMPARE(server->comments().size(), 1);
        QCOMPARE(server->comments().first().content, text);
        QCOMPARE(ownWarnings(*capture), QStringList());
    } else {
        QCOMPARE(ownWarnings(*capture), QStringList{warning});
        // Lets any queued request go out before checking that none was sent.
        QCoreApplication::processEvents();
        QCOMPARE(server->requests().size(), 0);
        // What was typed stays.
        QCOMPARE(patches->commentsPanel()->commentEditor()->toPlainText(), text);
    }
}

// A failed list or post stops the loader, says why, and the panel works afterwards.
void TestOnlineWindows::commentsFailure()
{
    showCommunity();
    logInAnn();
    CommunityPatches* patches = community->getCommunityPatchesTab();
    CommentsWindow* panel = patches->commentsPanel();
    clickRow(patches->tableWidget(), 0);
    // The scripted fault covers one answer: the retry below succeeds.
    server->scriptFault(Fault::NotFound, QStringLiteral("list_patch_comments"));
    patches->commentsClicked();
    // The loader shows at once, before any answer.
    QVERIFY(panel->isLoaderShown());
    QTRY_VERIFY(!patches->waitsForComments());
    QVERIFY(!panel->isLoaderShown());
    // A failed list ends the wait, hides the loader and says so in the comments view.
    QCOMPARE(panel->commentsView()->toPlainText(),
             QStringLiteral("Could not load comments from database"));

    // Only the post fails here; the editor keeps the text and the status bar says why.
    server->scriptFault(Fault::NotFound, QStringLiteral("upload_patch_comment"));
    panel->commentEditor()->setPlainText(QStringLiteral("lost?"));
    panel->postButton()->click();
    QTRY_VERIFY(!patches->waitsForComments());
    QCOMPARE(panel->commentEditor()->toPlainText(), QStringLiteral("lost?"));
    QTRY_COMPARE(community->statusBar()->currentMessage(),
                 QStringLiteral("Could not post comment to database"));

    // Posting again with the kept text now reaches the server, and the list shows it.
    panel->postButton()->click();
    QTRY_VERIFY(panel->commentsView()->toPlainText().contains("lost?"));
}

// The window says why a request failed until one of its requests is answered.
void TestOnlineWindows::failureNoteGoesAtNextAnswer()
{
    showCommunity();
    CommunityPatches* patches = community->getCommunityPatchesTab();
    clickRow(patches->tableWidget(), 0);
    // Nothing listens at port 1 here, so the request fails with a refused connection.
    const QString address = QStringLiteral("http://127.0.0.1:1/action.php");
    repository->setBaseUrl(address);
    patches->commentsClicked();
    QTRY_VERIFY(!patches->waitsForComments());
    // The status bar names the address and the network error.
    QCOMPARE(community->statusBar()->currentMessage(),
             "Cannot reach the repository at " + address + ": Connection refused");

    repository->setBaseUrl(server->endpoint());
    server->clearRequests();
    // Closed and opened again, the panel asks anew.
    patches->commentsClicked();
    patches->commentsClicked();
    QTRY_VERIFY(!patches->waitsForComments());
    QCOMPARE(actions(server.get()), QStringList{"list_patch_comments"});
    QCOMPARE(community->statusBar()->currentMessage(), QString());
}

// Receives URLs that QDesktopServices::openUrl hands to a registered handler, so no browser
// starts.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL that reached openUrl, in order.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Only web pages open from a description.
void TestOnlineWindows::descriptionLinks()
{
    LinkRecorder recorder;
    // A handler for each scheme tried, so a file or script link would be recorded if it were
    // opened.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    QTextBrowser* panel = community->getCommunityPatchesTab()->descriptionPanel();
    // Each emit acts as a click on a link in the description.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "https://example.org/",
                             "http://example.org/a"})
        emit panel->anchorClicked(QUrl(link));
    // Handlers are removed before comparing, so a failing compare leaves none registered.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(scheme);
    // Only the web links reached openUrl, in the order clicked.
    QCOMPARE(recorder.opened,
             (QList<QUrl>{QUrl("https://example.org/"), QUrl("http://example.org/a")}));
    // The browser did not follow any link itself.
    QVERIFY(panel->source().isEmpty());
}

void TestOnlineWindows::loaderCentred()
{
    // A panel with no parent tab, shown on its own.
    CommentsWindow panel(nullptr, &ann);
    panel.resize(600, 500);
    panel.show();
    // Odd sizes check the centring rounds down: 301 by 151 gives a 32 by 32 loader at 150 - 16 =
    // 134 and 75 - 16 = 59.
    for (const QSize size : {QSize(400, 300), QSize(301, 151)}) {
        panel.commentsView()->resize(size);
        panel.showLoader();
        QVERIFY(panel.isLoaderShown());
        auto* loader = panel.commentsView()->findChild<QLabel*>(QStringLiteral("loader"));
        QVERIFY(loader);
        QCOMPARE(loader->geometry(), QRect(size.width() / 2 - 16, size.height() / 2 - 16, 32, 32));
    }
    // A refresh with no entry hides the loader and shows the empty list.
    panel.refresh();
    QVERIFY(!panel.isLoaderShown());
    QCOMPARE(panel.commentsView()->toPlainText(), QStringLiteral("No Comments"));
}

void TestOnlineWindows::listFailureReported_data()
{
    QTest::addColumn<bool>("serverGone");
    QTest::addColumn<QString>("message"); // "@" stands for the address
    // A list the server does not find gives this message.
    QTest::newRow("the list is not found") << false << "Could not find patches in database";
    QTest::newRow("no server at the address")
        << true << "Cannot reach the repository at @: Connection refused";
}

// A list that fails is reported in the open window, whose tables stay as they were.
void TestOnlineWindows::listFailureReported()
{
    QFETCH(bool, serverGone);
    QFETCH(QString, message);
    showCommunity();
    const QString address = QStringLiteral("http://127.0.0.1:1/action.php");
    // Either an address where nothing listens, or the real server with list_patches failing once.
    if (serverGone)
        repository->setBaseUrl(address);
    else
        server->scriptFault(Fault::NotFound, QStringLiteral("list_patches"));
    community->getDatabase();
    // replace changes message in place, so the compared text holds the address.
    QTRY_COMPARE(community->statusBar()->currentMessage(), message.replace('@', address));
    // The table keeps its three rows after the failure.
    QCOMPARE(community->getCommunityPatchesTab()->tableWidget()->rowCount(), 3);
    // The window still works.
    repository->setBaseUrl(server->endpoint());
    community->getDatabase();
    // Counts requests since showCommunity: in the unreachable case only the second refresh reached
    // the server, giving 2; otherwise the first refresh's failed list is counted too, giving 3.
    QTRY_COMPARE(server->requests().size(), serverGone ? 2 : 3);
    QVERIFY(community->statusBar()->currentMessage().isEmpty());
}

void TestOnlineWindows::userPatchUpload_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("warning");
    // With an empty patch the other fields are not checked.
    QTest::newRow("all missing") << true << ""
                                 << ""
                                 << "Cannot upload empty patch.";
    // The name is checked before the description.
    QTest::newRow("no name") << false << ""
                             << "text"
                             << "Please specify name for your patch.";
    QTest::newRow("no description") << false << "Pad"
                                    << ""
                                    << "Cannot upload patch without its description.";
    QTest::newRow("new name") << false << "Pad"
                              << "Soft pad"
                              << "";
    // A name used only by another user's patch is uploaded as new, without a question.
    QTest::newRow("other user's name") << false << "Beat"
                                       << "Mine"
                                       << "";
}

// Refusals, and the upload itself: the record with its custom blocks, as a patch file.
void TestOnlineWindows::userPatchUpload()
{
    QFETCH(bool, empty);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, warning);
    showUser();
    UserPatches* tab = user->getUserPatchesTab();
    const QByteArray record("the record");
    QHash<QString, BlockDescription> blocks;
    BlockDescription carried;
    carried.name = QStringLiteral("Echo Gain");
    carried.rawData = blockFile(carried.name);
    blocks.insert(carried.name, carried);
    // host->empty says whether the editor holds anything; uploader is what the host runs when
    // asked to upload, here a call back into the tab with the packed bytes.
    host->empty = empty;
    // Captures by reference, so clearing blocks later changes what the second upload packs.
    host->uploader = [&] { tab->uploadPatch(util::patchFileBytes(record, blocks, true), blocks); };

    tab->nameField()->setText(name);
    tab->descriptionField()->setPlainText(description);
    capture->clear();
    tab->button("upload")->click();
    // A refusal shows its warning and sends nothing.
    if (!warning.isEmpty()) {
        QCOMPARE(ownWarnings(*capture), QStringList{warning});
        QCoreApplication::processEvents();
        QCOMPARE(server->requests().size(), 0);
        return;
    }
    // The host was asked to upload under the name typed.
    QCOMPARE(host->uploadNames, QStringList{name});
    // One new patch beyond the three from init.
    QTRY_COMPARE(server->patches().size(), 4);
    const RepositoryServer::Patch stored = server->patches().last();
    QCOMPARE(stored.uid, ann.uid);
    QCOMPARE(stored.name, name);
    // The file name stored is the patch name with ".ktl" added.
    QCOMPARE(stored.filename, name + ".ktl");
    QCOMPARE(stored.description, description);
    QCOMPARE(stored.data, util::patchFileBytes(record, blocks, true));
    // The stored data unpacks into two parts, the record and the one carried block.
    QCOMPARE(util::unpackPatch(stored.data).size(), 2);
    QCOMPARE(server->requests().first().action(), QStringLiteral("upload_patch"));
    // The list comes again and the new patch is selected.
    QTRY_COMPARE(tab->tableWidget()->rowCount(), 2);
    QTRY_COMPARE(tab->currentEntryId(), stored.id);
    QCOMPARE(tab->tableWidget()->selectedItems().first()->text(), name);
    // The success message arrives after the upload.
    QTRY_COMPARE(ownWarnings(*capture), QStringList{"Patch uploaded successfully"});

    // Without custom blocks the record goes alone.
    blocks.clear();
    tab->descriptionField()->setPlainText(QStringLiteral("again"));
    // The name now matches ann's new patch, so a question comes and OK is queued for it.
    driver->answerBox(QMessageBox::Ok);
    tab->button("upload")->click();
    QTRY_COMPARE(server->patches().last().data, record);
}

// The same name as one of the user's own patches asks first; Cancel sends nothing and leaves
// the patch picked before the one that edits act on.
void TestOnlineWindows::userPatchClash()
{
    // A second patch of ann's, picked before the upload so the test can see it stays picked.
    RepositoryServer::Patch other;
    other.uid = ann.uid;
    other.name = QStringLiteral("Other");
    other.description = QStringLiteral("another");
    const int otherId = server->addPatch(other);
    showUser();
    UserPatches* tab = user->getUserPatchesTab();
    QTRY_COMPARE(tab->tableWidget()->rowCount(), 2);
    tab->tableWidget()->selectRow(rowOf(tab->tableWidget(), "Other"));
    QCOMPARE(tab->currentEntryId(), otherId);
    host->empty = false;
    const QByteArray record("record");
    // A bare record with no blocks.
    host->uploader = [&] { tab->uploadPatch(record, {}); };

    // ann already has a Drone, so the upload asks first.
    tab->nameField()->setText(QStringLiteral("Drone"));
    driver->answerBox(QMessageBox::Cancel);
    tab->button("upload")->click();
    // One question, naming the patch that exists.
    QCOMPARE(driver->seen().size(), 1);
    QVERIFY2(driver->seen().first().contains("Patch with name \"Drone\" exists."),
             qPrintable(driver->seen().first()));
    // Cancel comes before the host is asked, so nothing is uploaded and the pick stays on Other.
    QCOMPARE(host->uploadNames, QStringList());
    QCOMPARE(tab->currentEntryId(), otherId);
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);

    // OK updates ann's Drone by its own id, not the id of the picked entry.
    driver->answerBox(QMessageBox::Ok);
    tab->button("upload")->click();
    QTRY_VERIFY(!server->requests().isEmpty());
    const RepositoryServer::Request sent = server->requests().first();
    QCOMPARE(sent.action(), QStringLiteral("update_patch"));
    QCOMPARE(sent.value("id"), QString::number(annDrone));
    // ann's Drone is first on the server and now holds the new record.
    QTRY_COMPARE(server->patches().first().data, record);
}

void TestOnlineWindows::userPatchEditAndDelete()
{
    showUser();
    UserPatches* tab = user->getUserPatchesTab();
    // Edit needs a picked entry.
    QVERIFY(!tab->button("edit")->isEnabled());
    tab->tableWidget()->selectRow(0);
    // Picking fills the name and description fields from the entry.
    QCOMPARE(tab->nameField()->text(), QStringLiteral("Drone"));
    // Shown as the text it is.
    QCOMPARE(tab->descriptionField()->toPlainText(),
             QStringLiteral("<b>slow</b> & low\nsecond line"));
    for (const char* b : {"edit", "delete", "download", "show comments"})
        QVERIFY(tab->button(b)->isEnabled());

    // Edit sends the fields as an update of the picked entry.
    tab->nameField()->setText(QStringLiteral("Drone 2"));
    tab->descriptionField()->setPlainText(QStringLiteral("Lower"));
    tab->button("edit")->click();
    QTRY_COMPARE(server->patches().first().name, QStringLiteral("Drone 2"));
    QCOMPARE(server->patches().first().description, QStringLiteral("Lower"));
    QCOMPARE(server->requests().first().action(), QStringLiteral("update_patch"));
    // The refreshed list shows the new name, and the same entry stays picked.
    QTRY_COMPARE(column(tab->tableWidget(), 0), QStringList{"Drone 2"});
    QTRY_COMPARE(tab->currentEntryId(), annDrone);

    server->clearRequests();
    // Cancel on the confirmation sends nothing.
    driver->answerBox(QMessageBox::Cancel);
    tab->button("delete")->click();
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);
    driver->answerBox(QMessageBox::Ok);
    tab->button("delete")->click();
    // The driver records a box as title and text joined by "|".
    QVERIFY(driver->seen().last().startsWith("Delete Patch|Are you sure"));
    // Only bob's two patches remain; the table empties, the fields clear and delete is disabled
    // again.
    QTRY_COMPARE(server->patches().size(), 2);
    QTRY_COMPARE(tab->tableWidget()->rowCount(), 0);
    QCOMPARE(tab->nameField()->text(), QString());
    QCOMPARE(tab->descriptionField()->toPlainText(), QString());
    QVERIFY(!tab->button("delete")->isEnabled());
}

void TestOnlineWindows::userBlockFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uploadName");
    // The name comes from the file, and the upload name is the file's own.
    QTest::newRow("block") << blockFile("My Gain") << "gain.xml"
                           << "My Gain"
                           << "gain.xml";
    // Windows line ends give the same name and the same hash as the "\n" file.
    QTest::newRow("CRLF") << blockFile("My Gain", "\r\n") << "gain.xml"
                          << "My Gain"
                          << "gain.xml";
    // drums.live.block uploads as drums.block: the first part of the file name and the last
    // extension.
    QTest::newRow("two dots") << blockFile("Live") << "drums.live.block"
                              << "Live"
                              << "drums.block";
    // The root tag renamed to Block is refused, as is a block without a name or text that is not
    // XML.
    QTest::newRow("capital B") << blockFile("X").replace("block", "Block") << "x.xml"
                               << ""
                               << "";
    QTest::newRow("no name") << QByteArray("<block><category>Math</category></block>") << "x.xml"
                             << ""
                             << "";
    QTest::newRow("not XML") << QByteArray("<block name=\"X\"><data>") << "x.xml"
                             << ""
                             << "";
}

// The file chosen for an upload: its name, upload file name and hash, or the refusal.
void TestOnlineWindows::userBlockFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(QString, uploadName);
    showUser();
    UserBlocks* tab = user->getUserBlocksTab();
    capture->clear();
    chooseBlockFile(bytes, fileName);
    // An empty name column means refusal: one warning, no file chosen and an empty name field.
    if (name.isEmpty()) {
        QVERIFY2(ownWarnings(*capture) == QStringList{"File is not a block file."},
                 qPrintable(ownWarnings(*capture).join("; ")));
        QVERIFY(!tab->isFileChosen());
        QCOMPARE(tab->nameField()->text(), QString());
        return;
    }
    QVERIFY(tab->isFileChosen());
    QCOMPARE(tab->nameField()->text(), name);
    // The record keeps the bytes as read; its hash is the one blockHash gives for the "\n" form,
    // for the CRLF row as well.
    QCOMPARE(tab->uploadRecord().filename, uploadName);
    QCOMPARE(tab->uploadRecord().data, bytes);
    QCOMPARE(tab->uploadRecord().hash, BlockManager::blockHash(blockFile(name)));
}

QString TestOnlineWindows::chooseBlockFile(const QByteArray& bytes, const QString& fileName)
{
    // The file goes into the temporary folder, outside the custom one.
    const QString path = folder->filePath(fileName);
    if (!writeAll(path, bytes))
        return QString();
    // Queued before the click because the file dialog opens inside it.
    driver->acceptFileDialog(path);
    user->getUserBlocksTab()->button("file")->click();
    return path;
}

// Refusals, other users' names, and the question for one's own.
void TestOnlineWindows::userBlockUpload()
{
    showUser();
    UserBlocks* tab = user->getUserBlocksTab();
    // Picks ann's Echo Gain so the test can check that refusals leave the pick alone.
    tab->tableWidget()->selectRow(0);
    QCOMPARE(tab->currentEntryId(), annEcho);
    struct Attempt
    {
        QByteArray file;
        QString fileName;
        QString title;
        QString description;
        QString warning;
    };
    // Given both for another user's block name and for another user's file name.
    const QString taken =
        "Block with current name or filename exists in our database. Please choose a "
        "different name.\nHint : You could prefix your block name with your initials "
        "(jx.blockname / jx.blocksname.block)";
    // In order: no file chosen yet, no title, no description, bob's block name inside a new file,
    // and bob's file name with a new block name.
    const QList<Attempt> refused{
        {QByteArray(), QString(), "T", "D", "Please open a block file."},
        {blockFile("New Gain"), "new.xml", "", "D", "Please specify title for your block."},
        {blockFile("New Gain"), "new.xml", "T", "", "Cannot upload block without its description."},
        {blockFile("Bob Gain"), "mine.xml", "T", "D", taken},
        {blockFile("Fresh"), "bobgain.block", "T", "D", taken},
    };
    for (const Attempt& a : refused) {
        // The first attempt chooses no file, so it is refused for the missing file.
        if (!a.file.isEmpty())
            chooseBlockFile(a.file, a.fileName);
        tab->titleField()->setText(a.title);
        tab->descriptionField()->setPlainText(a.description);
        capture->clear();
        tab->button("upload")->click();
        QCOMPARE(ownWarnings(*capture), QStringList{a.warning});
    }
    // After every refusal, nothing went out and the pick is unchanged.
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(tab->currentEntryId(), annEcho);

    // One's own name: Cancel leaves everything; OK replaces the block.
    const QByteArray changed = blockFile("Echo Gain", "\r\n");
    chooseBlockFile(changed, "echo.xml");
    tab->titleField()->setText(QStringLiteral("Echo 2"));
    tab->descriptionField()->setPlainText(QStringLiteral("Better echo"));
    driver->answerBox(QMessageBox::Cancel);
    tab->button("upload")->click();
    QVERIFY(driver->seen().last().contains("Block with name \"Echo Gain\" exists."));
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);
    driver->answerBox(QMessageBox::Ok);
    tab->button("upload")->click();
    // OK updates the existing block: same id, the chosen bytes as stored data, and the hash of the
    // "\n" form.
    QTRY_COMPARE(server->blocks().first().title, QStringLiteral("Echo 2"));
    const RepositoryServer::Block stored = server->blocks().first();
    QCOMPARE(stored.id, annEcho);
    QCOMPARE(stored.data, changed);
    QCOMPARE(stored.hash, BlockManager::blockHash(blockFile("Echo Gain")));
    QCOMPARE(server->requests().first().action(), QStringLiteral("update_block"));
    // After the upload the chosen file is let go.
    QVERIFY(!tab->isFileChosen());

    // A new block of one's own.
    chooseBlockFile(blockFile("Fresh Gain"), "fresh.xml");
    tab->titleField()->setText(QStringLiteral("Fresh"));
    tab->descriptionField()->setPlainText(QStringLiteral("New"));
    tab->button("upload")->click();
    QTRY_COMPARE(server->blocks().size(), 3);
    QTRY_COMPARE(tab->tableWidget()->rowCount(), 2);
    QTRY_COMPARE(tab->nameField()->text(), QStringLiteral("Fresh Gain"));
    QCOMPARE(tab->currentEntryId(), server->blocks().last().id);
}

void TestOnlineWindows::userBlockEditAndDelete()
{
    showUser();
    UserBlocks* tab = user->getUserBlocksTab();
    tab->tableWidget()->selectRow(0);
    // A block's name comes from its file and cannot be typed.
    QVERIFY(tab->nameField()->isReadOnly());
    QCOMPARE(tab->titleField()->text(), QStringLiteral("Echo"));
    tab->titleField()->setText(QStringLiteral("Echo, edited"));
    tab->descriptionField()->setPlainText(QStringLiteral("<i>edited</i>"));
    // An edit sends update_block, then both the user's blocks and the whole block list are asked
    // again.
    tab->button("edit")->click();
    QTRY_COMPARE(server->blocks().first().title, QStringLiteral("Echo, edited"));
    QCOMPARE(server->blocks().first().description, QStringLiteral("<i>edited</i>"));
    QTRY_COMPARE(actions(server.get()),
                 (QStringList{"update_block", "list_user_blocks", "list_blocks"}));
    // The edited description is shown back as text, markup included.
    QTRY_COMPARE(tab->descriptionField()->toPlainText(), QStringLiteral("<i>edited</i>"));

    // Deleted before the edit's refresh came: the table follows the later list.
    server->clearRequests();
    tab->titleField()->setText(QStringLiteral("Echo, again"));
    // The delete follows at once, before the edit's lists come; OK for its confirmation is queued
    // first.
    tab->button("edit")->click();
    driver->answerBox(QMessageBox::Ok);
    tab->button("delete")->click();
    QVERIFY(driver->seen().last().startsWith("Delete Block|Are you sure"));
    // Only bob's block remains.
    QTRY_COMPARE(server->blocks().size(), 1);
    // Every list awaited has come and all replies are finished, and the table shows the last list:
    // no rows and an empty description.
    QTRY_VERIFY(!tab->isListRequested());
    QTRY_COMPARE(liveReplies(repository.get()), 0);
    QCOMPARE(tab->tableWidget()->rowCount(), 0);
    QCOMPARE(tab->descriptionField()->toPlainText(), QString());
}

// Two changes in a row await two lists, and the table shows the later one; a change that
// failed brings none.
void TestOnlineWindows::userBlockListsAwaited()
{
    showUser();
    UserBlocks* tab = user->getUserBlocksTab();
    // Two lists built by hand; after holds only the first entry.
    RepositoryBlocks before{RepositoryBlock(), RepositoryBlock()};
    before[0].name = QStringLiteral("Echo Gain");
    before[1].name = QStringLiteral("Other Gain");
    RepositoryBlocks after{before.first()};
    // Two changes, so two lists awaited; the later one decides the table.
    tab->expectList();
    tab->expectList();
    emit repository->replyUserBlockList(before);
    emit repository->replyUserBlockList(after);
    QCOMPARE(column(tab->tableWidget(), 0), QStringList{"Echo Gain"});
    // Not asked for: ignored.
    emit repository->replyUserBlockList(before);
    QCOMPARE(tab->tableWidget()->rowCount(), 1);

    // A change the server refused brings no list: the wait ends, and a list arriving afterwards is
    // ignored.
    tab->expectList();
    Repository::Answer refused;
    refused.kind = Repository::BlockDeleteRequest;
    refused.outcome = Repository::Refused;
    refused.message = QStringLiteral("refused");
    emit repository->requestFailed(refused);
    QVERIFY(!tab->isListRequested());
    emit repository->replyUserBlockList(before);
    QCOMPARE(tab->tableWidget()->rowCount(), 1);
}

void TestOnlineWindows::loggedOut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("warning");
    // Each row names a tab and a button, or callback for the host's call into uploadPatch.
    QTest::newRow("upload patch") << "patches upload"
                                  << "Please Log In in order to upload patch.";
    QTest::newRow("edit patch") << "patches edit"
                                << "Please Log In in order to edit patch.";
    QTest::newRow("delete patch") << "patches delete"
                                  << "Please Log In in order to delete patch.";
    QTest::newRow("uploadPatch") << "patches callback"
                                 << "Please Log In in order to upload blocks and patches.";
    QTest::newRow("upload block") << "blocks upload"
                                  << "Please Log In in order to upload block.";
    QTest::newRow("edit block") << "blocks edit"
                                << "Please Log In in order to edit block.";
    QTest::newRow("delete block") << "blocks delete"
                                  << "Please Log In in order to delete block.";
}

// Every change asks for a log-in first, and sends nothing without one.
void TestOnlineWindows::loggedOut()
{
    QFETCH(QString, operation);
    QFETCH(QString, warning);
    showUser();
    // Rows are picked in both tabs before logging out, so edits and deletes have an entry.
    user->getUserPatchesTab()->tableWidget()->selectRow(0);
    user->getUserBlocksTab()->tableWidget()->selectRow(0);
    ann.loggedIn = false;
    capture->clear();
    // "patches upload" splits into the tab "patches" and the button "upload".
    const QString tabName = operation.section(' ', 0, 0);
    const QString what = operation.section(' ', 1);
    if (what == "callback") {
        // Calls the tab as the host would after an upload.
        user->getUserPatchesTab()->uploadPatch("record", {});
    } else if (tabName == "patches") {
        user->getUserPatchesTab()->button(what)->click();
    } else {
        user->getUserBlocksTab()->button(what)->click();
    }
    // One log-in warning and no request, whatever the change.
    QCOMPARE(ownWarnings(*capture), QStringList{warning});
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);
}

void TestOnlineWindows::refusedUploadKeepsEntry_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("refusal");
    // The host's editor refuses the upload.
    QTest::newRow("patch, the editor refuses") << "patches"
                                               << "editor";
    QTest::newRow("patch, the server refuses") << "patches"
                                               << "server";
    // The block file names ann's Echo Gain, but its file name is that of bob's block.
    QTest::newRow("block, another user's file name") << "blocks"
                                                     << "other user";
    QTest::newRow("block, the server refuses") << "blocks"
                                               << "server";
}

// The user's entry of the same name is asked about, the update confirmed and then refused:
// the entry highlighted before stays the one that delete removes.
void TestOnlineWindows::refusedUploadKeepsEntry()
{
    QFETCH(QString, tab);
    QFETCH(QString, refusal);
    const bool patches = tab == "patches";
    // The id of ann's second entry, picked before the upload and expected to stay picked.
    int kept = 0;
    if (patches) {
        RepositoryServer::Patch other;
        other.uid = ann.uid;
        other.name = QStringLiteral("Other");
        other.description = QStringLiteral("another");
        kept = server->addPatch(other);
    } else {
        RepositoryServer::Block second;
        second.uid = ann.uid;
        second.name = QStringLiteral("Second");
        second.filename = QStringLiteral("second.xml");
        second.description = QStringLiteral("another");
        second.data = blockFile(second.name);
        kept = server->addBlock(second);
    }
    showUser();
    // Both tabs share UserTab, so the rest of the test runs on either.
    UserTab* userTab = patches ? static_cast<UserTab*>(user->getUserPatchesTab())
                               : static_cast<UserTab*>(user->getUserBlocksTab());
    QTableWidget* table = userTab->tableWidget();
    // Two entries of ann's in the tab.
    QTRY_COMPARE(table->rowCount(), 2);
    table->selectRow(rowOf(table, patches ? "Other" : "Second"));
    QCOMPARE(userTab->currentEntryId(), kept);

    if (patches) {
        host->empty = false;
        // With refuseUpload the host declines after the question has been answered.
        host->refuseUpload = refusal == "editor";
        host->uploader = [this] { user->getUserPatchesTab()->uploadPatch("record", {}); };
        // A name matching ann's Drone, so the upload asks first.
        userTab->nameField()->setText(QStringLiteral("Drone"));
    } else {
        // The block inside is ann's Echo Gain in both block rows, so the question comes either
        // way.
        chooseBlockFile(blockFile("Echo Gain"),
                        refusal == "other user" ? "bobgain.block" : "echo.xml");
        user->getUserBlocksTab()->titleField()->setText(QStringLiteral("T"));
    }
    userTab->descriptionField()->setPlainText(QStringLiteral("D"));
    // The server answers the update with "0".
    if (refusal == "server")
        server->scriptBody("0", patches ? QStringLiteral("update_patch")
                                        : QStringLiteral("update_block"));
    // OK for the question, queued before the click.
    driver->answerBox(QMessageBox::Ok);
    capture->clear();
    userTab->button("upload")->click();
    QVERIFY2(driver->seen().last().contains(" exists."), qPrintable(driver->seen().last()));
    // Waits for the refused reply to finish before checking the pick.
    if (refusal == "server")
        QTRY_COMPARE(liveReplies(repository.get()), 0);
    // The pick and the row highlighted are still the second entry.
    QCOMPARE(userTab->currentEntryId(), kept);
    QCOMPARE(selectedText(table), patches ? "Other" : "Second");

    // OK for the delete confirmation.
    driver->answerBox(QMessageBox::Ok);
    server->clearRequests();
    userTab->button("delete")->click();
    QTRY_VERIFY(!server->requests().isEmpty());
    QTRY_COMPARE(liveReplies(repository.get()), 0);
    const RepositoryServer::Request deleted = server->requests().first();
    QVERIFY(deleted.action().startsWith("delete_"));
    // The delete names the kept id, and ann's Drone or Echo Gain stays first on the server.
    QCOMPARE(deleted.value("id"), QString::number(kept));
    if (patches)
        QCOMPARE(server->patches().first().id, annDrone);
    else
        QCOMPARE(server->blocks().first().id, annEcho);
}

void TestOnlineWindows::downloadAfterAnotherList_data()
{
    QTest::addColumn<bool>("community"); // the tab that downloads; the other list came last
    QTest::newRow("community, after the user's lists and a failed community list") << true;
    QTest::newRow("user, after the community lists") << false;
}

// A download fetches the entry the tab shows, whichever list the client received last.
void TestOnlineWindows::downloadAfterAnotherList()
{
    QFETCH(bool, community);
    // A fourth patch, so the community table has 4 rows and ann's table 2.
    RepositoryServer::Patch zed;
    zed.uid = ann.uid;
    zed.name = QStringLiteral("Zed");
    zed.description = QStringLiteral("last");
    zed.data = QByteArray("ann's zed bytes");
    zed.date = day;
    server->addPatch(zed);
    QByteArray expected;
    // The community lists, then ann's lists, then a community patch list that fails: the last list
    // the client received is not this tab's.
    if (community) {
        showCommunity();
        QTableWidget* table = this->community->getCommunityPatchesTab()->tableWidget();
        QTRY_COMPARE(table->rowCount(), 4);
        logInAnn();
        user->getDatabase();
        QTRY_COMPARE(user->getUserPatchesTab()->tableWidget()->rowCount(), 2);
        QTRY_COMPARE(liveReplies(repository.get()), 0);
        server->scriptFault(Fault::NotFound, QStringLiteral("list_patches"));
        this->community->getDatabase();
        QTRY_COMPARE(this->community->statusBar()->currentMessage(),
                     QStringLiteral("Could not find patches in database"));
        // bob's Drone, downloaded after the failed list; its bytes must come.
        clickRow(table, rowOf(table, "Drone", "bob"));
        server->clearRequests();
        this->community->getCommunityPatchesTab()->downloadClicked();
        expected = "bob's drone bytes";
    } else {
        // ann's Zed is picked in the user tab, then the community lists arrive after it.
        showUser();
        QTableWidget* table = user->getUserPatchesTab()->tableWidget();
        QCOMPARE(table->rowCount(), 2);
        table->selectRow(rowOf(table, "Zed"));
        this->community->getDatabase();
        QTRY_COMPARE(this->community->getCommunityPatchesTab()->tableWidget()->rowCount(), 4);
        QTRY_COMPARE(liveReplies(repository.get()), 0);
        server->clearRequests();
        user->getUserPatchesTab()->downloadClicked();
        expected = "ann's zed bytes";
    }
    QTRY_COMPARE(host->patches, QList<QByteArray>{expected});
    // Exactly one get_patch for the download.
    QCOMPARE(actions(server.get()), QStringList{"get_patch"});
}

void TestOnlineWindows::refillFindsShownEntry_data()
{
    QTest::addColumn<bool>("blocks");
    QTest::addColumn<QString>("shown");     // picked before the refresh
    QTest::addColumn<QStringList>("after"); // the entries of the refreshed list, by name
    QTest::addColumn<bool>("found");
    // Entries are "name user"; found says whether the picked entry is still in the refreshed list.
    QTest::newRow("patches, an entry above is gone")
        << false << "Beat" << QStringList{"Drone bob", "Beat bob"} << true;
    QTest::newRow("patches, the shown entry is gone")
        << false << "Beat" << QStringList{"Drone ann", "Drone bob"} << false;
    QTest::newRow("blocks, an entry above is gone")
        << true << "Bob Gain" << QStringList{"Bob Gain bob"} << true;
    QTest::newRow("blocks, the shown entry is gone")
        << true << "Bob Gain" << QStringList{"Echo Gain ann"} << false;
}

// After a refresh the tab shows the entry it showed before, found by its id; when it is gone,
// nothing is shown and there is nothing to download.
void TestOnlineWindows::refillFindsShownEntry()
{
    QFETCH(bool, blocks);
    QFETCH(QString, shown);
    QFETCH(QStringList, after);
    QFETCH(bool, found);
    showCommunity();
    RepositoryTab* tab = blocks ? static_cast<RepositoryTab*>(community->getCommunityBlocksTab())
                                : static_cast<RepositoryTab*>(community->getCommunityPatchesTab());
    QTextBrowser* panel = blocks ? community->getCommunityBlocksTab()->descriptionPanel()
                                 : community->getCommunityPatchesTab()->descriptionPanel();
    QPushButton* download = blocks ? community->getCommunityBlocksTab()->downloadButton()
                                   : community->getCommunityPatchesTab()->downloadButton();
    QTableWidget* table = tab->tableWidget();
    // The blocks tab follows a selection; the patches tab needs a click.
    if (blocks)
        table->selectRow(rowOf(table, shown));
    else
        clickRow(table, rowOf(table, shown));
    // bob's Beat or bob's Gain, with download enabled.
    const int shownId = tab->currentEntryId();
    QCOMPARE(shownId, blocks ? bobGain : bobBeat);
    QVERIFY(download->isEnabled());

    // The refreshed list, as the server would send it with some entries removed.
    const QHash<QString, int> ids{{"Drone ann", annDrone},
                                  {"Drone bob", bobDrone},
                                  {"Beat bob", bobBeat},
                                  {"Echo Gain ann", annEcho},
                                  {"Bob Gain bob", bobGain}};
    // The body is written by hand for the scripted answer; the server's own list is not used.
    QByteArray body = blocks ? "<blocks>" : "<patches>";
    for (const QString& entry : after) {
        // The last word is the user and the rest the name: "Bob Gain bob" gives bob and "Bob
        // Gain".
        const QString user = entry.section(' ', -1);
        const QString entryName = entry.section(' ', 0, -2);
        // bob's uid is taken here as ann's plus one.
        const QString uid = QString::number(user == "ann" ? ann.uid : ann.uid + 1);
        // Each entry's description is its name and user, e.g. "Beat of bob", which the panel must
        // show after the refresh.
        body += QStringLiteral("<%1 id=\"%2\" uid=\"%3\" %4=\"%5\" uname=\"%6\" date=\"%7\" "
                               "hash=\"0000\"><description><![CDATA[\n%8 of %6]]></description>"
                               "</%1>")
                    .arg(blocks ? "block" : "patch")
                    .arg(ids.value(entry))
                    .arg(uid, blocks ? "bname" : "pname", entryName, user)
                    .arg(day)
                    .arg(entryName)
                    .toUtf8();
    }
    body += blocks ? "</blocks>" : "</patches>";
    server->scriptBody(body,
                       blocks ? QStringLiteral("list_blocks") : QStringLiteral("list_patches"));
    community->getDatabase();
    // Waits for the table to hold the scripted entries and for every reply to finish.
    QTRY_COMPARE(table->rowCount(), after.size());
    QTRY_COMPARE(liveReplies(repository.get()), 0);

    // The picked entry is gone: no entry, no selection, the placeholder text shown and download
    // disabled.
    if (!found) {
        QCOMPARE(tab->currentEntryId(), -1);
        QVERIFY(table->selectedItems().isEmpty());
        QCOMPARE(panel->toPlainText(), blocks ? "Block Description" : "Patch Description");
        QVERIFY(!download->isEnabled());
        return;
    }
    // Found again by id: the same row is selected and the description comes from the new list.
    QCOMPARE(tab->currentEntryId(), shownId);
    QCOMPARE(selectedText(table), shown);
    QVERIFY2(panel->toPlainText().contains(shown + " of bob"), qPrintable(panel->toPlainText()));
    QVERIFY(download->isEnabled());
    // A block download would need a save dialog, so only patches download here.
    if (blocks)
        return;
    server->clearRequests();
    // The download fetches bob's Beat from the server.
    download->click();
    QTRY_COMPARE(host->patches, QList<QByteArray>{"bob's beat bytes"});
}

void TestOnlineWindows::commentsReachTheirEntry_data()
{
    QTest::addColumn<bool>("otherTab"); // the later request comes from the blocks tab
    QTest::newRow("Beat then Drone in the patches tab") << false;
    QTest::newRow("a patch's comments while the blocks tab waits") << true;
}

// Two comment lists in flight, the earlier one answered first: each reaches the panel of the
// entry it was asked for, or none.
void TestOnlineWindows::commentsReachTheirEntry()
{
    QFETCH(bool, otherTab);
    // Three comments: one on Beat, one on ann's Drone and one on Echo Gain as a block.
    for (auto [target, onBlock, text] : {std::make_tuple(bobBeat, false, "about the beat"),
                                         std::make_tuple(annDrone, false, "about the drone"),
                                         std::make_tuple(annEcho, true, "about the echo")}) {
        RepositoryServer::Comment c;
        c.target = target;
        c.onBlock = onBlock;
        c.uid = ann.uid;
        c.content = QLatin1String(text);
        c.date = day;
        server->addComment(c);
    }
    showCommunity();
    CommunityPatches* patches = community->getCommunityPatchesTab();
    CommunityBlocks* blocks = community->getCommunityBlocksTab();
    // Both panels open with nothing picked, which asks nothing.
    patches->commentsClicked();
    blocks->commentsClicked();
    QCOMPARE(server->requests().size(), 0);

    // The first list is held, the second comes slowly, so the first arrives first.
    server->scriptFault(Fault::Hold, QStringLiteral("list_patch_comments"));
    server->setSlowBody(4, 100);
    // The second request, from the blocks tab or the patches tab, is sent slowly, so the first
    // answer arrives first once released.
    server->scriptFault(Fault::SlowBody, otherTab ? QStringLiteral("list_block_comments")
                                                  : QStringLiteral("list_patch_comments"));
    // Beat's request is held.
    clickRow(patches->tableWidget(), rowOf(patches->tableWidget(), "Beat"));
    QTRY_COMPARE(server->heldCount(), 1);
    if (otherTab)
        blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Echo Gain"));
    else
        clickRow(patches->tableWidget(), rowOf(patches->tableWidget(), "Drone", "ann"));
    // Both requests reached the server before any answer.
    QTRY_COMPARE(server->requests().size(), 2);
    // Releases Beat's list, then waits for every reply to finish.
    server->releaseHeld();
    QTRY_COMPARE(liveReplies(repository.get()), 0);

    const QString patchPanel = patches->commentsPanel()->commentsView()->toPlainText();
    const QString blockPanel = blocks->commentsPanel()->commentsView()->toPlainText();
    // In two tabs, each panel shows its own list. In one tab, the panel shows Drone's comments and
    // Beat's earlier answer has not replaced them.
    if (otherTab) {
        QVERIFY2(patchPanel.contains("about the beat"), qPrintable(patchPanel));
        QVERIFY2(blockPanel.contains("about the echo") && !blockPanel.contains("beat"),
                 qPrintable(blockPanel));
    } else {
        QVERIFY2(patchPanel.contains("about the drone") && !patchPanel.contains("beat"),
                 qPrintable(patchPanel));
    }
    // Neither tab still waits, and the loader is gone.
    QVERIFY(!patches->waitsForComments() && !blocks->waitsForComments());
    QVERIFY(!patches->commentsPanel()->isLoaderShown());
}

void TestOnlineWindows::failedDownloadEndsOnlyItsOwn_data()
{
    QTest::addColumn<bool>("userWindow"); // the second download is the user window's
    QTest::newRow("two downloads in one tab") << false;
    QTest::newRow("one in each window") << true;
}

// A download that fails while another one waits ends only itself: the other is written when
// it comes.
void TestOnlineWindows::failedDownloadEndsOnlyItsOwn()
{
    QFETCH(bool, userWindow);
    showCommunity();
    // The user window is opened only for the row that downloads there.
    if (userWindow)
        showUser();
    CommunityBlocks* blocks = community->getCommunityBlocksTab();
    // Counts failures the client reports.
    QSignalSpy failures(repository.get(), &Repository::requestFailed);

    // Two answers for get_block in order: the first never answered, the second held.
    server->scriptFault(Fault::NoAnswer, QStringLiteral("get_block"));
    server->scriptFault(Fault::Hold, QStringLiteral("get_block"));
    // A short timeout for the first download only, restored before the second, so only the first
    // request times out while the held one waits.
    repository->setTransferTimeout(300);
    blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Echo Gain"));
    driver->acceptFileDialog(custom + "/echo.xml");
    blocks->downloadClicked();
    repository->setTransferTimeout(30000);

    const QString second = folder->filePath("second.xml");
    driver->acceptFileDialog(second);
    if (userWindow) {
        QTableWidget* table = user->getUserBlocksTab()->tableWidget();
        table->selectRow(rowOf(table, "Echo Gain"));
        user->getUserBlocksTab()->downloadClicked();
    } else {
        blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Bob Gain"));
        blocks->downloadClicked();
    }
    // The second request is held while the first fails.
    QTRY_COMPARE(server->heldCount(), 1);
    QTRY_COMPARE(failures.count(), 1);
    // After release, the second is written.
    server->releaseHeld();
    QTRY_COMPARE(readAll(second), blockFile(userWindow ? "Echo Gain" : "Bob Gain"));
    // The first's file was never written.
    QVERIFY(!QFile::exists(custom + "/echo.xml"));
}

// The answer to the download waited for names another block: nothing is written, and the
// user is told why.
void TestOnlineWindows::downloadOfAnotherBlock()
{
    showCommunity();
    CommunityBlocks* blocks = community->getCommunityBlocksTab();
    blocks->tableWidget()->selectRow(rowOf(blocks->tableWidget(), "Echo Gain"));
    const QString path = custom + "/echo.xml";
    // The server answers with Bob Gain's file while Echo Gain is awaited.
    server->scriptBody(blockFile("Bob Gain"), QStringLiteral("get_block"));
    driver->acceptFileDialog(path);
    capture->clear();
    blocks->downloadClicked();
    // Waits until the download is no longer awaited.
    QTRY_VERIFY(!blocks->pendingDownload().isPending());
    QVERIFY(!QFile::exists(path));
    // The warning names both blocks and the path not written; nothing joins the library.
    QCOMPARE(ownWarnings(*capture),
             QStringList{"The downloaded file is the block Bob Gain, not Echo Gain; " + path +
                         " was not written."});
    QCOMPARE(host->saved, QStringList());
}

void TestOnlineWindows::descriptionPlaceholder_data()
{
    QTest::addColumn<bool>("blocks");
    QTest::newRow("patches") << false;
    QTest::newRow("blocks") << true;
}

// The description field shows its label only as a placeholder: left untouched it is empty,
// and an upload without a description is refused.
void TestOnlineWindows::descriptionPlaceholder()
{
    QFETCH(bool, blocks);
    const QString label = blocks ? "Block Description" : "Patch Description";
    showUser();
    UserTab* tab = blocks ? static_cast<UserTab*>(user->getUserBlocksTab())
                          : static_cast<UserTab*>(user->getUserPatchesTab());
    // An untouched field is empty and shows its label only as a placeholder.
    QCOMPARE(tab->descriptionField()->toPlainText(), QString());
    QCOMPARE(tab->descriptionField()->placeholderText(), label);

    // Picking fills the field; clearWindow empties it again.
    tab->tableWidget()->selectRow(0);
    QVERIFY(!tab->descriptionField()->toPlainText().isEmpty());
    user->clearWindow();
    QCOMPARE(tab->descriptionField()->toPlainText(), QString());

    // Everything but a description is filled: a block file and title, or a patch name and a patch
    // in the editor.
    if (blocks) {
        chooseBlockFile(blockFile("Fresh Gain"), "fresh.xml");
        user->getUserBlocksTab()->titleField()->setText(QStringLiteral("Fresh"));
    } else {
        host->empty = false;
        tab->nameField()->setText(QStringLiteral("Pad"));
    }
    capture->clear();
    // The placeholder does not count as a description: the upload is refused and sends nothing.
    tab->button("upload")->click();
    QCOMPARE(ownWarnings(*capture),
             QStringList{blocks ? "Cannot upload block without its description."
                                : "Cannot upload patch without its description."});
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 0);
}

KL_TEST_MAIN(TestOnlineWindows)

#include "test_onlinewindows.moc"
