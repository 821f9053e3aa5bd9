// Every action of the repository protocol with its refusals, against knotlattice-repository
// started on a free loopback port with a seeded database of its own.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "TestMain.h"

#include "BlockManager.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <sqlite3.h>

namespace {

// One request of a test row and what its answer must hold. actions() sends the steps of a row in
// order to one server, so each step sees what the earlier steps changed.
struct Step
{
    // The complete raw HTTP request. Before sending, actions() replaces any "{name}" token in it
    // with the hash the server listed for that block.
    QByteArray request;
    // "STATUS" then a blank and the checks on the body, "|" between them: "=TEXT" the whole
    // body, "~TEXT" contained, "!TEXT" not contained; no checks: any body.
    QByteArray expect;
};

// A step whose request is a GET of the action query, built by RawHttp::get.
Step get(const QByteArray& query, const QByteArray& expect)
{
    return {RawHttp::get(query), expect};
}

// A step whose request is a multipart POST of `parts` to the action query, built by RawHttp::post.
Step post(const QByteArray& query, const RawHttp::Parts& parts, const QByteArray& expect)
{
    return {RawHttp::post(query, parts), expect};
}

// A step that sends the bytes as they stand. It serves request lines the helpers never build, such
// as another method, another path or no action.
Step raw(const QByteArray& request, const QByteArray& expect)
{
    return {request, expect};
}

// The credentials of uid 1, with the password Base64-encoded. The seed's user ann must have this
// password, since the get_uid row expects "=1" for it.
const QByteArray ann = "&uid=1&pass=" + QByteArray("pw-ann").toBase64();
// As the protocol writes it: Base64 unescaped, its "+" and "=" raw in the query.
const QByteArray bob = "&uid=2&pass=YT8+Yg==";
// Bob's password with "+" and "=" percent-encoded. The server must read this and the raw form as
// the same password.
const QByteArray bobEscaped = "&uid=2&pass=YT8%2BYg%3D%3D";
// Bob's uid with a password that differs from his, so every change sent with it must be answered
// "0".
const QByteArray bobWrong = "&uid=2&pass=" + QByteArray("a?>c").toBase64();
// A uid that the seed gives no user, as the "unknown user" row shows by expecting "=0".
const QByteArray nobody = "&uid=9&pass=" + QByteArray("a?>b").toBase64();

// The four parts an upload_patch needs. The file travels as Base64 text, and get_patch later
// answers the decoded bytes; the "upload_patch" row expects "=drone-bytes" back.
RawHttp::Parts patchParts(const QByteArray& name, const QByteArray& data)
{
    return {{"name", name},
            {"filename", name + ".ktl"},
            {"description", "About " + name},
            {"file", data.toBase64()}};
}

// A small block document with a name and a category. The category shows in list_blocks attributes
// and in get_block bodies.
QByteArray blockFile(const QByteArray& name, const QByteArray& category)
{
    return "<block name=\"" + name + "\">\n<category>" + category + "</category>\n</block>\n";
}

// The hash of a block file as the editor's BlockManager computes it. Uploads carry it in their
// "hash" part, and the tests compare it with what the server lists.
QByteArray hashOf(const QByteArray& file)
{
    return BlockManager::blockHash(file).toLatin1();
}

// The six parts of an upload_block. The hash is taken over the raw file bytes, not over their
// Base64 text.
RawHttp::Parts blockParts(const QByteArray& name, const QByteArray& category)
{
    const QByteArray file = blockFile(name, category);
    return {{"name", name},         {"title", "Title of " + name}, {"description", "Does it"},
            {"hash", hashOf(file)}, {"filename", name + ".xml"},   {"file", file.toBase64()}};
}

// One start tag of `count` attributes: the stream reader alone takes seconds over it.
QByteArray wideBlockFile(const QByteArray& name, int count)
{
    // With a count of 2 this builds `<block name="n" a0=""
    // a1=""><category>Wide</category></block>`, which is otherwise a well-formed block.
    QByteArray file = "<block name=\"" + name + "\"";
    for (int i = 0; i < count; ++i)
        file += " a" + QByteArray::number(i) + "=\"\"";
    return file + "><category>Wide</category></block>\n";
}

// Takes `parts` by value, so the caller's list stays as it was. It walks backwards, so removeAt
// never shifts an index still to be visited, and it drops every part of that name.
RawHttp::Parts without(RawHttp::Parts parts, const QByteArray& name)
{
    for (int i = parts.size() - 1; i >= 0; --i) {
        if (parts.at(i).first == name)
            parts.removeAt(i);
    }
    return parts;
}

// Sets the value of every part named `name`. A name that is not there adds nothing and leaves the
// list unchanged.
RawHttp::Parts with(RawHttp::Parts parts, const QByteArray& name, const QByteArray& value)
{
    for (auto& p : parts) {
        if (p.first == name)
            p.second = value;
    }
    return parts;
}

// A block upload of another file, with that file's own hash.
RawHttp::Parts withFile(const RawHttp::Parts& parts, const QByteArray& file)
{
    // Swaps the file and recomputes its hash together. The answer then turns on the file's content
    // alone, never on a hash that does not match.
    return with(with(parts, "file", file.toBase64()), "hash", hashOf(file));
}

} // namespace

// Step and QList<Step> must be metatypes for QTest::addColumn and QFETCH to carry them.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestServerProtocol : public QObject
{
    Q_OBJECT
private slots:
    // Rows of steps: each row is one sequence of requests and expected answers.
    void actions_data();
    // Runs one row's steps against a server of its own.
    void actions();
    // Checks that a change written into the database by another program shows in later lists.
    void listsShowChangesByAnotherProgram();
};

// actions() starts a fresh seeded server for every row, so the changes of one row never reach
// another.
void TestServerProtocol::actions_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // The name attribute of seeded patch 1 as list answers write it.
    const QByteArray bells = "pname=\"Bells\"";
    const RawHttp::Parts drone = patchParts("Drone", "drone-bytes");
    const RawHttp::Parts edit{{"name", "Bells Two"}, {"description", "Edited"}};
    const RawHttp::Parts blockEdit{{"title", "Halves"}, {"description", "Edited"}};
    // A comment with "&", "<", ">" and a two-byte UTF-8 character. The upload_patch_comment row
    // expects it back byte for byte inside CDATA.
    const RawHttp::Parts say{{"comment", "Nice & <loud> \xc3\xbc"}};

    // Log-in: the uid, or an empty body.
    QTest::newRow("get_uid") << QList<Step>{get("get_uid&name=" + QByteArray("ann").toBase64() +
                                                    "&pass=" + QByteArray("pw-ann").toBase64(),
                                                "200 =1")};
    // "+" and "=" arrive unescaped in the query. The server must keep "+" as "+", since the row
    // below that sends %20 in its place is refused.
    QTest::newRow("get_uid, Base64 with + and = unescaped")
        << QList<Step>{get("get_uid&name=Ym9i&pass=YT8+Yg==", "200 =2")};
    QTest::newRow("get_uid, Base64 percent-encoded")
        << QList<Step>{get("get_uid&name=Ym9i&pass=YT8%2BYg%3D%3D", "200 =2")};
    // A refused log-in is still status 200, with an empty body ("=" followed by nothing).
    QTest::newRow("get_uid, wrong password")
        << QList<Step>{get("get_uid&name=Ym9i&pass=YT8+Yw==", "200 =")};
    QTest::newRow("get_uid, + read as a blank is wrong")
        << QList<Step>{get("get_uid&name=Ym9i&pass=YT8%20Yg==", "200 =")};
    QTest::newRow("get_uid, unknown name") << QList<Step>{
        get("get_uid&name=" + QByteArray("eve").toBase64() + "&pass=YT8+Yg==", "200 =")};
    // "b*b" cannot be Base64, and the answer is the same empty body as for a wrong password.
    QTest::newRow("get_uid, name not Base64")
        << QList<Step>{get("get_uid&name=b*b&pass=YT8+Yg==", "200 =")};
    QTest::newRow("get_uid, no password") << QList<Step>{get("get_uid&name=Ym9i", "200 =")};

    // Lists.
    QTest::newRow("list_patches") << QList<Step>{
        get("list_patches", "200 ~<patches><patch id=\"1\" uid=\"1\" pname=\"Bells\" uname=\"ann\" "
                            "filename=\"Bells.ktl\"|~<description><![CDATA[\nBells ring.]]>")};
    // The seed gives uid 2 no patch. A negative or non-numeric uid gives an answer with no patch
    // entry, not an error status.
    QTest::newRow("list_user_patches")
        << QList<Step>{get("list_user_patches&uid=1", "200 ~" + bells),
                       get("list_user_patches&uid=2", "200 ~<patches|!<patch "),
                       get("list_user_patches&uid=-1", "200 !<patch "),
                       get("list_user_patches&uid=x", "200 !<patch ")};
    // "demo.a+b" is a seeded block whose name holds a "+", and the "+ kept" row reads it back.
    QTest::newRow("list_blocks") << QList<Step>{
        get("list_blocks",
            "200 ~<blocks><block hash=\"|~bname=\"demo.Half\" title=\"demo.Half\" "
            "uname=\"ann\" filename=\"half.xml\" category=\"Math\"|~bname=\"demo.a+b\"")};
    QTest::newRow("list_user_blocks")
        << QList<Step>{get("list_user_blocks&uid=1", "200 ~demo.Half"),
                       get("list_user_blocks&uid=2", "200 ~<blocks|!<block ")};
    QTest::newRow("version") << QList<Step>{
        get("version", "200 ~<version major=\"1\" sub=\"2\" build=\"3\"/>")};

    // Downloads.
    QTest::newRow("get_patch") << QList<Step>{
        get("get_patch&id=1", "200 =bells-bytes"), get("get_patch&id=99", "404"),
        get("get_patch&id=x", "404"), get("get_patch", "404")};
    // "{demo.Half}" becomes the listed hash. A wrong hash, or the right hash under another name,
    // gives 404.
    QTest::newRow("get_block, by name and hash")
        << QList<Step>{get("get_block&name=demo.Half&hash={demo.Half}", "200 ~<block name="),
                       get("get_block&name=demo.Half&hash=0000", "404"),
                       get("get_block&name=demo.Other&hash={demo.Half}", "404")};
    // A raw "+" and %2B both name the same block, while %20 decodes to a blank and finds nothing.
    QTest::newRow("get_block, + kept in a name")
        << QList<Step>{get("get_block&name=demo.a+b&hash={demo.a+b}", "200 ~demo.a+b"),
                       get("get_block&name=demo.a%2Bb&hash={demo.a+b}", "200 ~demo.a+b"),
                       get("get_block&name=demo.a%20b&hash={demo.a+b}", "404")};

    // Patch uploads, edits and deletes.
    QTest::newRow("upload_patch") << QList<Step>{
        post("upload_patch" + bob, drone, "200 =1"),
        get("list_user_patches&uid=2", "200 ~id=\"2\" uid=\"2\" pname=\"Drone\" uname=\"bob\" "
                                       "filename=\"Drone.ktl\"|~About Drone"),
        get("get_patch&id=2", "200 =drone-bytes")};
    QTest::newRow("upload_patch, password percent-encoded")
        << QList<Step>{post("upload_patch" + bobEscaped, drone, "200 =1")};
    QTest::newRow("upload_patch, wrong password") << QList<Step>{
        post("upload_patch" + bobWrong, drone, "200 =0"), get("list_patches", "200 !Drone")};
    QTest::newRow("upload_patch, unknown user")
        << QList<Step>{post("upload_patch" + nobody, drone, "200 =0")};
    QTest::newRow("upload_patch, no credentials")
        << QList<Step>{post("upload_patch", drone, "200 =0")};
    QTest::newRow("upload_patch, a part missing")
        << QList<Step>{post("upload_patch" + bob, without(drone, "description"), "200 =0"),
                       post("upload_patch" + bob, without(drone, "file"), "200 =0"),
                       get("list_patches", "200 !Drone")};
    QTest::newRow("upload_patch, file not Base64")
        << QList<Step>{post("upload_patch" + bob, with(drone, "file", "no base64!"), "200 =0")};
    // A text part one byte over 64 KiB is refused with 413, not answered "0", and no patch is
    // stored.
    QTest::newRow("upload_patch, text part past 64 KiB")
        << QList<Step>{post("upload_patch" + bob,
                            with(drone, "description", QByteArray(64 * 1024 + 1, 'd')), "413"),
                       get("list_patches", "200 !Drone")};
    // Bob's wrong password with a file one byte over 16 MiB is answered like any wrong password,
    // "=0", not with 413.
    QTest::newRow("upload_patch, wrong password and a file past 16 MiB") << QList<Step>{
        post("upload_patch" + bobWrong,
             with(drone, "file", QByteArray(16 * 1024 * 1024 + 1, 'b').toBase64()), "200 =0"),
        get("list_patches", "200 !Drone")};
    QTest::newRow("upload_patch, GET has no parts")
        << QList<Step>{get("upload_patch" + bob, "200 =0")};
    // The seed holds patch 1, so the upload gets id 2. After deleting it, the next upload must get
    // id 3 and id 2 must not return.
    QTest::newRow("ids are never handed out twice") << QList<Step>{
        post("upload_patch" + bob, drone, "200 =1"), get("delete_patch&id=2" + bob, "200 =1"),
        post("upload_patch" + bob, patchParts("Again", "x"), "200 =1"),
        get("list_patches", "200 ~<patch id=\"3\" uid=\"2\" pname=\"Again\"|!<patch id=\"2\"")};
    // An update without a file part changes only the name and description. The stored bytes and
    // the filename stay.
    QTest::newRow("update_patch") << QList<Step>{
        post("update_patch&id=1" + ann, edit, "200 =1"),
        get("list_patches", "200 ~pname=\"Bells Two\"|~Edited|~filename=\"Bells.ktl\""),
        get("get_patch&id=1", "200 =bells-bytes")};
    QTest::newRow("update_patch, with a file")
        << QList<Step>{post("update_patch&id=1" + ann, patchParts("Bells", "new-bytes"), "200 =1"),
                       get("get_patch&id=1", "200 =new-bytes")};
    QTest::newRow("update_patch, another user's") << QList<Step>{
        post("update_patch&id=1" + bob, edit, "200 =0"), get("list_patches", "200 ~" + bells)};
    QTest::newRow("update_patch, no such patch")
        << QList<Step>{post("update_patch&id=7" + ann, edit, "200 =0"),
                       post("update_patch&id=x" + ann, edit, "200 =0")};
    // An update that carries a file also needs its filename; without it nothing changes and the
    // old bytes stay.
    QTest::newRow("update_patch, a part missing") << QList<Step>{
        post("update_patch&id=1" + ann, without(edit, "name"), "200 =0"),
        post("update_patch&id=1" + ann, without(patchParts("Bells", "new"), "filename"), "200 =0"),
        get("get_patch&id=1", "200 =bells-bytes")};
    QTest::newRow("update_patch, wrong password") << QList<Step>{
        post("update_patch&id=1&uid=1&pass=" + QByteArray("pw").toBase64(), edit, "200 =0")};
    // Deleting a patch also removes its comments. A second delete of the same id answers "0".
    QTest::newRow("delete_patch, with its comments")
        << QList<Step>{post("upload_patch_comment" + bob + "&id=1", say, "200 =1"),
                       get("delete_patch&id=1" + ann, "200 =1"), get("get_patch&id=1", "404"),
                       get("list_patch_comments&id=1", "200 !<comment "),
                       get("delete_patch&id=1" + ann, "200 =0")};
    QTest::newRow("delete_patch, another user's") << QList<Step>{
        get("delete_patch&id=1" + bob, "200 =0"), get("get_patch&id=1", "200 =bells-bytes")};
    QTest::newRow("delete_patch, wrong password")
        << QList<Step>{get("delete_patch&id=1&uid=1&pass=" + QByteArray("x").toBase64(), "200 =0")};

    // Block uploads, edits and deletes.
    const QByteArray echoHash = hashOf(blockFile("bob.Echo", "Delay"));
    const QByteArray filterHash = hashOf(blockFile("demo.Half", "Filter"));
    // The new block gets id 3 after the two seeded blocks, and its listed hash equals the one
    // computed from the file.
    QTest::newRow("upload_block") << QList<Step>{
        post("upload_block" + bob, blockParts("bob.Echo", "Delay"), "200 =1"),
        get("list_user_blocks&uid=2", "200 ~hash=\"" + echoHash +
                                          "\" id=\"3\" uid=\"2\" bname=\"bob.Echo\" "
                                          "title=\"Title of bob.Echo\" uname=\"bob\" "
                                          "filename=\"bob.Echo.xml\" category=\"Delay\""),
        get("get_block&name=bob.Echo&hash=" + echoHash, "200 ~<category>Delay</category>")};
    QTest::newRow("upload_block, a part missing") << QList<Step>{
        post("upload_block" + bob, without(blockParts("bob.E", "D"), "hash"), "200 =0"),
        post("upload_block" + bob, without(blockParts("bob.E", "D"), "title"), "200 =0"),
        get("list_blocks", "200 !bob.E")};
    // Files the editor's block reader refuses: refused here too, and nothing stored.
    const RawHttp::Parts wide =
        withFile(blockParts("bob.Wide", "Wide"), wideBlockFile("bob.Wide", 40000));
    // The server refuses four files: 40000 attributes in one tag, a patch root instead of a block,
    // an unclosed block, and text that is not XML.
    QTest::newRow("upload_block, a file the editor refuses") << QList<Step>{
        post("upload_block" + bob, wide, "200 =0"),
        post("upload_block" + bob, withFile(wide, "<patch name=\"bob.Wide\"/>"), "200 =0"),
        post("upload_block" + bob, withFile(wide, "<block name=\"bob.Wide\">"), "200 =0"),
        post("upload_block" + bob, withFile(wide, "not xml"), "200 =0"),
        get("list_blocks", "200 !bob.Wide|!Wide")};
    // A refused file must leave the stored block whole: its category is still "Math" and the wide
    // file's hash is never listed.
    QTest::newRow("update_block, a file the editor refuses") << QList<Step>{
        post("update_block&id=1" + ann,
             withFile(with(wide, "name", "demo.Half"), wideBlockFile("demo.Half", 40000)),
             "200 =0"),
        get("list_blocks",
            "200 ~category=\"Math\"|!Wide|!" + hashOf(wideBlockFile("demo.Half", 40000))),
        get("get_block&name=demo.Half&hash={demo.Half}", "200 ~<category>Math</category>")};
    QTest::newRow("upload_block, wrong password")
        << QList<Step>{post("upload_block" + bobWrong, blockParts("bob.E", "D"), "200 =0")};
    // An update without a file changes the title and description only.
    QTest::newRow("update_block") << QList<Step>{
        post("update_block&id=1" + ann, blockEdit, "200 =1"),
        get("list_blocks", "200 ~bname=\"demo.Half\" title=\"Halves\"|~Edited")};
    // An update with a file replaces the category and the hash, but the block keeps id 1.
    QTest::newRow("update_block, with a file") << QList<Step>{
        post("update_block&id=1" + ann, blockParts("demo.Half", "Filter"), "200 =1"),
        get("list_blocks", "200 ~hash=\"" + filterHash + "\" id=\"1\"|~category=\"Filter\""),
        get("get_block&name=demo.Half&hash=" + filterHash, "200 ~<category>Filter</category>")};
    QTest::newRow("update_block, another user's") << QList<Step>{
        post("update_block&id=1" + bob, blockEdit, "200 =0"), get("list_blocks", "200 !Halves")};
    QTest::newRow("update_block, no such block")
        << QList<Step>{post("update_block&id=9" + ann, blockEdit, "200 =0")};
    QTest::newRow("update_block, a part missing") << QList<Step>{
        post("update_block&id=1" + ann, without(blockEdit, "description"), "200 =0")};
    // Deleting block 1 removes its comments but leaves the other seeded block. A second delete
    // answers "0".
    QTest::newRow("delete_block, with its comments") << QList<Step>{
        post("upload_block_comment" + bob + "&id=1", say, "200 =1"),
        get("delete_block&id=1" + ann, "200 =1"), get("list_blocks", "200 !demo.Half|~demo.a+b"),
        get("list_block_comments&id=1", "200 !<comment "),
        get("delete_block&id=1" + ann, "200 =0")};
    QTest::newRow("delete_block, another user's") << QList<Step>{
        get("delete_block&id=1" + bob, "200 =0"), get("list_blocks", "200 ~demo.Half")};

    // Comments.
    QTest::newRow("upload_patch_comment")
        << QList<Step>{post("upload_patch_comment" + bob + "&id=1", say, "200 =1"),
                       get("list_patch_comments&id=1",
                           "200 ~<comments><comment date=\"|~id=\"1\" uid=\"2\" uname=\"bob\">"
                           "<content><![CDATA[Nice & <loud> \xc3\xbc]]></content>"),
                       get("list_block_comments&id=1", "200 !<comment ")};
    QTest::newRow("upload_patch_comment, no such patch")
        << QList<Step>{post("upload_patch_comment" + bob + "&id=5", say, "200 =0"),
                       post("upload_patch_comment" + bob + "&id=x", say, "200 =0")};
    QTest::newRow("upload_patch_comment, no comment part")
        << QList<Step>{post("upload_patch_comment" + bob + "&id=1", {{"text", "x"}}, "200 =0"),
                       get("list_patch_comments&id=1", "200 !<comment ")};
    QTest::newRow("upload_patch_comment, wrong password")
        << QList<Step>{post("upload_patch_comment" + bobWrong + "&id=1", say, "200 =0")};
    QTest::newRow("upload_block_comment")
        << QList<Step>{post("upload_block_comment" + ann + "&id=2", say, "200 =1"),
                       get("list_block_comments&id=2", "200 ~uname=\"ann\"|~Nice"),
                       get("list_patch_comments&id=2", "200 !<comment ")};
    QTest::newRow("upload_block_comment, no such block")
        << QList<Step>{post("upload_block_comment" + ann + "&id=9", say, "200 =0")};

    // A list asked for again shows every change in between.
    QTest::newRow("lists again after changes")
        << QList<Step>{get("list_patches", "200 ~" + bells + "|!Drone"),
                       get("list_user_patches&uid=2", "200 !Drone"),
                       get("list_blocks", "200 !bob.Echo"),
                       get("list_user_blocks&uid=2", "200 !bob.Echo"),
                       get("list_patch_comments&id=1", "200 !Nice"),
                       get("list_block_comments&id=1", "200 !Nice"),
                       post("upload_patch" + bob, drone, "200 =1"),
                       post("upload_block" + bob, blockParts("bob.Echo", "Delay"), "200 =1"),
                       post("upload_patch_comment" + bob + "&id=1", say, "200 =1"),
                       post("upload_block_comment" + bob + "&id=1", say, "200 =1"),
                       get("list_patches", "200 ~Drone"),
                       get("list_user_patches&uid=2", "200 ~Drone"),
                       get("list_blocks", "200 ~bob.Echo"),
                       get("list_user_blocks&uid=2", "200 ~bob.Echo"),
                       get("list_patch_comments&id=1", "200 ~Nice"),
                       get("list_block_comments&id=1", "200 ~Nice"),
                       get("delete_patch&id=2" + bob, "200 =1"),
                       get("list_patches", "200 !Drone"),
                       get("list_user_patches&uid=2", "200 !Drone")};

    // Everything else.
    QTest::newRow("unknown action")
        << QList<Step>{get("drop_tables", "404"), raw("GET /action.php HTTP/1.1\r\n\r\n", "404")};
    // Only /action.php is served, so any other path is 404, even with a known action.
    QTest::newRow("another path") << QList<Step>{
        raw("GET /other.php?action=version HTTP/1.1\r\n\r\n", "404")};
    // A method other than GET or POST is refused with 405 before the action is looked at.
    QTest::newRow("another method")
        << QList<Step>{raw("PUT /action.php?action=version HTTP/1.1\r\n\r\n", "405")};
    // The front page names the newest editor version, the same 1.2.3 that the "version" action
    // answers.
    QTest::newRow("the front page")
        << QList<Step>{raw("GET / HTTP/1.1\r\n\r\n", "200 ~newest editor version is 1.2.3")};
}

void TestServerProtocol::actions()
{
    QFETCH(QList<Step>, steps);
    ServerProcess server;
    // An empty path means the seed could not be written, and the test stops there.
    const QString seed = server.writeSeed();
    QVERIFY(!seed.isEmpty());
    // On a failed start, the server's error output becomes the failure message.
    QVERIFY2(server.start({"--seed", seed}), server.errors().constData());

    // Block hashes as the server lists them, for "{name}" in a query.
    const RawHttp::Answer blocks = RawHttp::exchange(server.port(), RawHttp::get("list_blocks"));
    // Keys are "{bname}" and values are hashes. The regex needs hash to come before bname, and
    // `[^>]*` keeps each match inside one tag.
    QHash<QByteArray, QByteArray> hashes;
    const QRegularExpression entry(QStringLiteral("hash=\"([0-9a-f]+)\"[^>]*bname=\"([^\"]+)\""));
    for (auto it = entry.globalMatch(QString::fromUtf8(blocks.body)); it.hasNext();) {
        const auto m = it.next();
        hashes.insert("{" + m.captured(2).toUtf8() + "}", m.captured(1).toUtf8());
    }
    // The seed lists exactly two blocks, demo.Half and demo.a+b, so both "{...}" tokens the rows
    // use can be replaced.
    QCOMPARE(hashes.size(), 2);

    for (int i = 0; i < steps.size(); ++i) {
        QByteArray request = steps.at(i).request;
        // Each token is replaced anywhere in the request, the body included, not only in the
        // query.
        for (auto it = hashes.cbegin(); it != hashes.cend(); ++it)
            request.replace(it.key(), it.value());
        const RawHttp::Answer got = RawHttp::exchange(server.port(), request);
        // The failure message: step number, request line up to its first CR, status, and the first
        // 400 bytes of the body.
        const QByteArray where = "step " + QByteArray::number(i + 1) + ": " +
                                 request.left(request.indexOf('\r')) + "\n  got " +
                                 QByteArray::number(got.status) + " " + got.body.left(400);
        const QByteArray expect = steps.at(i).expect;
        // For "200 ~a|!b" the status is 200 and the checks are "~a" and "!b". "404" has no blank,
        // so only its status is compared.
        const int blank = expect.indexOf(' ');
        // A timeout is reported before the status, so a hang never looks like a wrong status.
        QVERIFY2(!got.timedOut, where.constData());
        QVERIFY2(got.status == expect.left(blank < 0 ? expect.size() : blank).toInt(),
                 where.constData());
        // No blank means no body checks: any body passes.
        if (blank < 0)
            continue;
        // Checks are split on "|", so a check's text can never contain "|".
        for (const QByteArray& check : expect.mid(blank + 1).split('|')) {
            // The first byte is the kind of check. With "=" and nothing after it, the body must be
            // empty.
            const QByteArray text = check.mid(1);
            // Any check that starts with neither "=" nor "~" is taken as "not contained".
            const bool ok = check.startsWith('=')   ? got.body == text
                            : check.startsWith('~') ? got.body.contains(text)
                                                    : !got.body.contains(text);
            QVERIFY2(ok, (where + "\n  wanted " + check).constData());
        }
    }
    QVERIFY(server.stop());
}

// Someone mends an entry with the sqlite3 shell while the server runs.
void TestServerProtocol::listsShowChangesByAnotherProgram()
{
    // The server keeps running while the sqlite3 library writes to its data file from this
    // process.
    ServerProcess server;
    // The seed's patch 1 is named "Bells" before the outside change.
    QVERIFY(server.start({"--seed", server.writeSeed()}));
    // Asked for on several connections, so that every worker may have made and kept it.
    for (int i = 0; i < 32; ++i)
        QVERIFY(RawHttp::exchange(server.port(), RawHttp::get("list_patches"))
                    .body.contains("pname=\"Bells\""));
    // Opens the very file the server uses, as a second connection of its own.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(server.dataFile().toUtf8().constData(), &db), SQLITE_OK);
    // Waits up to 10 s on the server's locks instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    // In autocommit mode the UPDATE is committed by the time sqlite3_exec returns SQLITE_OK.
    QCOMPARE(sqlite3_exec(db, "UPDATE patches SET name = 'Mended' WHERE id = 1", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    // The handle is closed before the server is asked again.
    sqlite3_close(db);
    // 32 requests again, so any worker that kept an open database or a cached list must still show
    // the change.
    for (int i = 0; i < 32; ++i) {
        const QByteArray list = RawHttp::exchange(server.port(), RawHttp::get("list_patches")).body;
        // The closing quote in `Bells"` matches only the old name attribute, not the description
        // "Bells ring." that stays.
        QVERIFY2(list.contains("pname=\"Mended\"") && !list.contains("Bells\""), list.constData());
    }
    QVERIFY(server.stop());
}

// Supplies main() for this test class through the project's TestMain.h.
KL_TEST_MAIN(TestServerProtocol)
#include "test_serverprotocol.moc"
