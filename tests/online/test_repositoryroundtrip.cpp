// Uploads, lists, downloads, updates, deletes and comments through the client and the server.
#include "MessageCapture.h"
#include "RepositoryServer.h"
#include "RepositoryTestKit.h"
#include "TestMain.h"
#include "UserCredentials.h"

#include "BlockManager.h"

#include <QApplication>

namespace {

// Every byte value, so nothing on the way may treat the file as text.
QByteArray allBytes()
{
    // The bytes run 0 through 255 in order, so the download check later compares against the same
    // 256-byte array.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// The text starts with a line feed and holds a CDATA terminator, an ampersand, markup, quotes and
// a non-ASCII letter. Descriptions and comments must come back unchanged, so any step that trims,
// escapes or re-encodes text shows up as a mismatch.
const QString awkward = QStringLiteral("\nA line feed first, ]]> & <b>\u00fcber</b> \"quoted\"");

} // namespace

// Each slot runs against a fresh server, host, repository and log built in init and destroyed in
// cleanup, so no upload, user or log line carries over between tests.
class TestRepositoryRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void logIn();
    void patchRoundTrip();
    void blockRoundTrip();
    void comments();
    void refusals_data();
    void refusals();

private:
    // Waits until the log holds exactly these lines, then empties it.
    void expect(const QStringList& lines);

    // Collects the notices the client shows; tests compare its warnings() list to check which
    // success messages appeared.
    MessageCapture* capture = nullptr;
    RepositoryServer* server = nullptr;
    // Receives the downloaded patch files in host->patches, in the order they arrive.
    FakeHost* host = nullptr;
    Repository* repository = nullptr;
    // Turns the repository's signals into text lines such as "userPatches 1" or "failed <code>
    // <text>", and keeps the most recent patch, block and comment lists.
    SignalLog* log = nullptr;
    // Ann is the repository's own user and uploads in most tests; Bob owns the entries that Ann's
    // changes must not touch.
    UserCredentials ann;
    UserCredentials bob;
};

void TestRepositoryRoundTrip::init()
{
    capture = new MessageCapture;
    server = new RepositoryServer;
    // A failed start aborts this test function before any request is sent.
    QVERIFY(server->start());
    // A fixed server clock makes the listed upload date predictable: patchRoundTrip expects
    // 2023.11.14.
    server->setTime(1700000000);
    // Base64 of this name holds "/", of the password "+" and "=".
    ann.name = QStringLiteral("Zo\u00eb & Co");
    ann.password = QStringLiteral("a?>b");
    // The uid comes from the server, so tests compare against ann.uid rather than a literal
    // number.
    ann.uid = server->addUser(ann.name, ann.password);
    ann.loggedIn = true;
    bob.name = QStringLiteral("bob");
    bob.password = QStringLiteral("hunter2");
    bob.uid = server->addUser(bob.name, bob.password);
    bob.loggedIn = true;
    host = new FakeHost;
    // The repository acts as Ann by default and hands downloads to the fake host.
    repository = new Repository(host, &ann);
    repository->setBaseUrl(server->endpoint());
    // The log is attached only after the base URL is set.
    log = new SignalLog(repository);
}

void TestRepositoryRoundTrip::cleanup()
{
    // The repository goes first because it holds pointers to the host and to ann.
    delete repository;
    delete host;
    delete server;
    delete capture;
}

void TestRepositoryRoundTrip::expect(const QStringList& lines)
{
    // QTRY_COMPARE keeps running the event loop until the lines match or it times out, so replies
    // that arrive later are still seen.
    QTRY_COMPARE(log->lines, lines);
    // Clearing means the next expect sees only the lines that the next request produces.
    log->lines.clear();
}

void TestRepositoryRoundTrip::logIn()
{
    // Only the name and password are filled in; a successful login reports the uid the server gave
    // Ann.
    UserCredentials typed;
    typed.name = ann.name;
    typed.password = ann.password;
    repository->logIn(&typed);
    expect({QStringLiteral("login %1").arg(ann.uid)});

    // One character off the real password.
    typed.password = QStringLiteral("a?>c");
    repository->logIn(&typed);
    // A refused login logs a failure with code 0 and empty text, followed by a login line with no
    // id.
    expect({QStringLiteral("failed 0 "), QStringLiteral("login ")});
}

void TestRepositoryRoundTrip::patchRoundTrip()
{
    RepositoryPatch patch;
    // The "&", "#" and "+" in the name are special in URL and form encoding, so they test how the
    // client encodes requests.
    patch.name = QStringLiteral("Bells & Whistles #2 + more");
    patch.filename = patch.name + ".ktl";
    patch.description = awkward;
    patch.data = allBytes();
    // false uploads a new patch; the same call with true replaces an existing one.
    repository->uploadPatch(patch, &ann, false);
    // After uploading, the client fetches the user's list again, which now holds one patch.
    expect({"userPatches 1"});
    // Exactly one notice is shown, so refreshing the list adds no second message.
    QCOMPARE(capture->warnings(), QStringList{"Patch uploaded successfully"});
    const RepositoryPatch listed = log->lastPatches.first();
    QCOMPARE(listed.name, patch.name);
    QCOMPARE(listed.filename, patch.filename);
    QCOMPARE(listed.description, awkward);
    QCOMPARE(listed.user, ann.name);
    QCOMPARE(listed.uid, ann.uid);
    QCOMPARE(listed.date, QStringLiteral("2023.11.14"));

    // Others see it in the community list; the download is the uploaded bytes.
    repository->getCommunityDatabase();
    expect({"patches 1", "blocks 0"});
    repository->getPatch(listed.id);
    // The download is asynchronous, so this waits until the host has received exactly the original
    // 256 bytes.
    QTRY_COMPARE(host->patches, QList<QByteArray>{allBytes()});

    // Replacing the file, then editing name and description.
    patch.id = listed.id;
    patch.data = "second version";
    // Same id, with true, so the server replaces the stored file instead of adding a patch.
    repository->uploadPatch(patch, &ann, true);
    expect({"userPatches 1"});
    repository->getPatch(listed.id);
    // The second download is appended to the first, so the newest file is last.
    QTRY_COMPARE(host->patches.size(), 2);
    QCOMPARE(host->patches.last(), QByteArray("second version"));

    repository->editPatch(listed.id, &ann, QStringLiteral("Renamed"), QStringLiteral("Short"));
    expect({"userPatches 1"});
    QCOMPARE(log->lastPatches.first().name, QStringLiteral("Renamed"));
    QCOMPARE(log->lastPatches.first().description, QStringLiteral("Short"));
    // Editing changes only the name and description; the filename and the stored data from the
    // update stay as they were.
    QCOMPARE(log->lastPatches.first().filename, patch.filename);
    QCOMPARE(server->patches().first().data, QByteArray("second version"));

    repository->deletePatch(listed.id, &ann);
    // Deleting refreshes the user's list, which is now empty, and the server holds no patch.
    expect({"userPatches 0"});
    QCOMPARE(capture->warnings().last(), QStringLiteral("Patch deleted successfully"));
    QVERIFY(server->patches().isEmpty());
}

void TestRepositoryRoundTrip::blockRoundTrip()
{
    RepositoryBlock block;
    block.name = QStringLiteral("zo.fold & bend");
    block.title = QStringLiteral("Fold = Bend");
    block.description = awkward;
    block.filename = QStringLiteral("zo.fold.block");
    // The data holds an escaped ampersand and CRLF line ends, so it must come back byte for byte.
    block.data = "<block name=\"zo.fold &amp; bend\">\r\n<category>Effects</category>\r\n</block>";
    // The hash is computed the same way BlockManager does, so the listed hash can be compared with
    // it directly.
    block.hash = BlockManager::blockHash(block.data);
    repository->uploadBlock(block, &ann, false);
    // The user's list, then the whole list.
    expect({"userBlocks 1", "blocks 1"});
    const RepositoryBlock listed = log->lastBlocks.first();
    QCOMPARE(listed.name, block.name);
    QCOMPARE(listed.title, block.title);
    QCOMPARE(listed.description, awkward);
    QCOMPARE(listed.hash, block.hash);
    QCOMPARE(listed.filename, block.filename);
    // The category is not set on the upload; it is read from the block's own <category> element.
    QCOMPARE(listed.category, QStringLiteral("Effects"));
    QCOMPARE(listed.user, ann.name);

    repository->getBlock(listed, true);
    // Fetching the block logs its full XML, so the stored text matches the upload exactly.
    expect({"block " + QString::fromUtf8(block.data)});

    repository->editBlock(listed.id, &ann, QStringLiteral("New title"), QStringLiteral("New"));
    expect({"userBlocks 1", "blocks 1"});
    QCOMPARE(log->lastBlocks.first().title, QStringLiteral("New title"));
    QCOMPARE(log->lastBlocks.first().name, block.name);
    // A block edit reports the same notice as an upload.
    QCOMPARE(capture->warnings().last(), QStringLiteral("Block uploaded successfully"));

    repository->deleteBlock(listed.id, &ann);
    expect({"userBlocks 0", "blocks 0"});
    QCOMPARE(capture->warnings().last(), QStringLiteral("Block deleted successfully"));
}

void TestRepositoryRoundTrip::comments()
{
    // The patch and block are added on the server directly and owned by Bob, so Ann's comments are
    // on someone else's entries.
    RepositoryServer::Patch patch;
    patch.uid = bob.uid;
    const int patchId = server->addPatch(patch);
    RepositoryServer::Block block;
    block.uid = bob.uid;
    const int blockId = server->addBlock(block);

    // A comment gets the same awkward text as descriptions: a leading line feed, markup, a CDATA
    // terminator and a non-ASCII letter.
    repository->postPatchComment(patchId, QStringLiteral("\nNice & <i>warm</i> ]]> \u00fc"), &ann);
    expect({"comments 1"});
    const RepositoryComment c = log->lastComments.first();
    QCOMPARE(c.content, QStringLiteral("\nNice & <i>warm</i> ]]> \u00fc"));
    QCOMPARE(c.user, ann.name);
    QCOMPARE(c.uid, ann.uid);

    repository->postPatchComment(patchId, QStringLiteral("second"), &bob);
    // Comments come back in the order they were posted, so Bob's is second.
    expect({"comments 2"});
    QCOMPARE(log->lastComments.at(1).user, bob.name);

    // Block comments are kept apart from patch comments of the same id.
    repository->postBlockComment(blockId, QStringLiteral("on the block"), &ann);
    // Only the block's own comment is listed, even though the patch got two.
    expect({"comments 1"});
    QCOMPARE(log->lastComments.first().content, QStringLiteral("on the block"));
    // The patch comments are still two after the block comment was posted.
    repository->getPatchComments(patchId, &ann);
    expect({"comments 2"});

    // Deleting the patch takes its comments along.
    repository->deletePatch(patchId, &bob);
    expect({"userPatches 0"});
    repository->getPatchComments(patchId, &ann);
    // Once the patch is deleted its comments are gone, so the list comes back empty.
    expect({"comments 0"});
}

void TestRepositoryRoundTrip::refusals_data()
{
    // operation picks the case in the switch in refusals; failure is the code and text the log
    // writes after "failed".
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("failure");
    const QString patch = QStringLiteral("The repository did not store the patch: it refused the "
                                         "change");
    const QString block = QStringLiteral("The repository did not store the block: it refused the "
                                         "change");
    const QString comment =
        QStringLiteral("The repository did not store the comment: it refused it");
    QTest::newRow("upload, wrong password") << 0 << "9 " + patch;
    QTest::newRow("update of another user's patch") << 1 << "9 " + patch;
    QTest::newRow("edit of another user's block") << 2 << "10 " + block;
    // Refused deletes report a download failure rather than a refusal text.
    QTest::newRow("delete of another user's patch")
        << 3 << "11 Could not download patch from database";
    QTest::newRow("delete of another user's block")
        << 4 << "12 Could not download block from database";
    QTest::newRow("comment, wrong password") << 5 << "16 " + comment;
    QTest::newRow("comment on no patch") << 6 << "15 " + comment;
    QTest::newRow("delete with another user's id")
        << 7 << "11 Could not download patch from database";
}

// The server answers "0" to a change it refuses; the client reports the failure, shows no
// notice and does not refresh, and the server's entries stay as they were.
void TestRepositoryRoundTrip::refusals()
{
    QFETCH(int, operation);
    QFETCH(QString, failure);

    RepositoryServer::Patch patch;
    patch.uid = bob.uid;
    patch.name = QStringLiteral("bob's");
    // Every row starts with one patch and one block owned by Bob, so the checks at the end can
    // confirm that neither was changed.
    const int bobPatch = server->addPatch(patch);
    RepositoryServer::Block block;
    block.uid = bob.uid;
    block.title = QStringLiteral("bob's");
    const int bobBlock = server->addBlock(block);

    // Ann's name and uid with a wrong password.
    UserCredentials wrong = ann;
    wrong.password = QStringLiteral("a?>c");
    // Ann's password with Bob's id.
    UserCredentials posing = ann;
    posing.uid = bob.uid;
    RepositoryPatch upload;
    upload.name = QStringLiteral("x");
    // The upload carries Bob's patch id, so the update case targets Bob's patch while the
    // new-upload case only fails on the password.
    upload.id = bobPatch;
    switch (operation) {
    case 0:
        repository->uploadPatch(upload, &wrong, false);
        break;
    case 1:
        repository->uploadPatch(upload, &ann, true);
        break;
    case 2:
        repository->editBlock(bobBlock, &ann, QStringLiteral("mine"), QStringLiteral("now"));
        break;
    case 3:
        repository->deletePatch(bobPatch, &ann);
        break;
    case 4:
        repository->deleteBlock(bobBlock, &ann);
        break;
    case 5:
        repository->postBlockComment(bobBlock, QStringLiteral("hi"), &wrong);
        break;
    case 6:
        // An id 100 above Bob's patch, which no patch on this server has.
        repository->postPatchComment(bobPatch + 100, QStringLiteral("hi"), &ann);
        break;
    case 7:
        // Ann's password with Bob's uid, so the server must match the password against the uid it
        // names.
        repository->deletePatch(bobPatch, &posing);
        break;
    }
    expect({"failed " + failure});
    // Only one request reaches the server, so the client does not refresh any list after a
    // refusal.
    QCOMPARE(server->requests().size(), 1);
    // No success notice is shown.
    QCOMPARE(capture->warnings(), QStringList());
    QCOMPARE(server->patches().size(), 1);
    QCOMPARE(server->patches().first().name, QStringLiteral("bob's"));
    QCOMPARE(server->blocks().size(), 1);
    QCOMPARE(server->blocks().first().title, QStringLiteral("bob's"));
    // Nothing was added: the refused comments left no trace.
    QVERIFY(server->comments().isEmpty());
}

KL_TEST_MAIN(TestRepositoryRoundTrip)
#include "test_repositoryroundtrip.moc"
