/*
 * Turns a parsed request into a reply: the root path gives a version page, /action.php dispatches
 * on the action value, and every other path gets 404. Reads (log-in, lists, version, stored files)
 * go to the store, with list replies cached per generation and file bodies shared through
 * ReplyCache. A change first needs a positive uid and a Base64 password that the store confirms,
 * either here or earlier through refusedBeforeBody. It then bounds and decodes its form parts and
 * hands them to the store, whose outcome becomes "1", "0", 404 or 500.
 */
#include "RepositoryProtocol.h"

#include "RepositoryStore.h"
#include "ServerLimits.h"
#include "XmlReply.h"

#include "BlockManager.h"
#include "BoundedXml.h"

#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

using Outcome = RepositoryStore::Outcome;
using Reply = RepositoryProtocol::Reply;

// Base64 text of bytes; false when it is no valid Base64.
bool fromBase64(const QByteArray& text, QByteArray& out)
{
    // With AbortOnBase64DecodingErrors, a stray character fails the decode instead of being
    // skipped, and out is set only on success.
    const auto result =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    out = *result;
    return true;
}

Reply plain(const QByteArray& body, int status = 200)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

Reply notFound()
{
    return plain("Not Found", 404);
}

Reply failed()
{
    return plain("The repository's database failed", 500);
}

Reply tooLarge()
{
    return plain("A form part is larger than this repository accepts", 413);
}

Reply xml(const QByteArray& body)
{
    Reply r;
    r.contentType = "text/xml; charset=utf-8";
    r.body = body;
    return r;
}

Reply file(const QByteArray& bytes)
{
    Reply r;
    r.contentType = "application/octet-stream";
    r.body = bytes;
    return r;
}

// The actions that need a password; refusedBeforeBody, isChange and action all test this one list,
// so an action added here is also checked before its body.
const QStringList changes{"upload_patch",         "update_patch",        "upload_block",
                          "update_block",         "delete_patch",        "delete_block",
                          "upload_patch_comment", "upload_block_comment"};

// A non-negative id from the query; false for anything else.
bool idValue(const QString& text, int& out)
{
    // toInt fails on empty or non-numeric text, so a missing id gives false; "-3" parses but is
    // refused by the sign test.
    bool ok = false;
    out = text.toInt(&ok);
    return ok && out >= 0;
}

} // namespace

RepositoryProtocol::Reply RepositoryProtocol::answer(const Request& request) const
{
    if (request.path == "/" && request.method == "GET") {
        int v[3];
        if (!store.version(v))
            return failed();
        Reply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = "<html><body><p>Knotlattice repository. The newest editor version is " +
                 QByteArray::number(v[0]) + "." + QByteArray::number(v[1]) + "." +
                 QByteArray::number(v[2]) + ".</p></body></html>";
        return r;
    }
    if (request.path != "/action.php")
        return notFound();
    // Other methods get 405 only on /action.php; on any other path they already got 404 above.
    if (request.method != "GET" && request.method != "POST")
        return plain("Method Not Allowed", 405);
    return action(request);
}

RepositoryProtocol::Reply RepositoryProtocol::action(const Request& request) const
{
    const QString action = request.value(QStringLiteral("action"));
    int id = 0;
    const bool idOk = idValue(request.value(QStringLiteral("id")), id);

    // An undecodable name or pass gives an empty 200 body, and so does a failed log-in (uid 0). A
    // negative uid means the store failed, which gives 500.
    if (action == QLatin1String("get_uid")) {
        QByteArray name;
        QByteArray password;
        if (!fromBase64(request.value(QStringLiteral("name")).toLatin1(), name) ||
            !fromBase64(request.value(QStringLiteral("pass")).toLatin1(), password))
            return plain(QByteArray());
        const int uid = store.logIn(QString::fromUtf8(name), password);
        if (uid < 0)
            return failed();
        return plain(uid > 0 ? QByteArray::number(uid) : QByteArray());
    }
    // A missing, non-numeric or negative uid reads as 0.
    const int listUid = qMax(0, request.value(QStringLiteral("uid")).toInt());
    static const QStringList lists{"list_patches",        "list_user_patches",
                                   "list_blocks",         "list_user_blocks",
                                   "list_patch_comments", "list_block_comments"};
    const int list = lists.indexOf(action);
    if (list >= 0) {
        // The index picks the subject: 0 and 2 list everything (-1), 1 and 3 list one user's
        // entries, and 4 and 5 list the comments on an id (0 when the id is invalid).
        const int which = list == 1 || list == 3 ? listUid : list >= 4 ? (idOk ? id : 0) : -1;
        // For example, list_user_blocks with uid=7 gives the key "3:7".
        const QByteArray key = QByteArray::number(list) + ":" + QByteArray::number(which);
        // The generation is read before building, so a change that lands during the build stores
        // the body under the older generation, and the next lookup at the newer one misses.
        const quint64 generation = store.generation();
        QByteArray body;
        if (listReplies.find(key, generation, &body))
            return xml(body);
        bool ok = true;
        body = list < 2   ? patchList(which, &ok)
               : list < 4 ? blockList(which, &ok)
                          : commentList(list == 5, which, &ok);
        // A failed store read is never cached.
        if (!ok)
            return failed();
        listReplies.keep(key, generation, body);
        return xml(body);
    }
    QByteArray body;
    if (action == QLatin1String("version")) {
        int v[3];
        if (!store.version(v))
            return failed();
        QXmlStreamWriter w(&body);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("version"));
        w.writeAttribute(QStringLiteral("major"), QString::number(v[0]));
        w.writeAttribute(QStringLiteral("sub"), QString::number(v[1]));
        w.writeAttribute(QStringLiteral("build"), QString::number(v[2]));
        w.writeEndDocument();
        return xml(body);
    }
    if (action == QLatin1String("get_patch")) {
        if (!idOk)
            return notFound();
        Outcome o = Outcome::Done;
        // The loader records the store's outcome: Refused becomes 404 and any other failure 500.
        // When a reply in flight already holds the body, the loader is not called, o stays Done,
        // and the shared buffer is sent.
        sharedFiles.shared("p" + QByteArray::number(id), store.generation(), &body,
                           [&](QByteArray* read) {
                               o = store.patchData(id, *read);
                               return o == Outcome::Done;
                           });
        return o == Outcome::Done ? file(body) : o == Outcome::Refused ? notFound() : failed();
    }
    if (action == QLatin1String("get_block")) {
        const QString name = request.value(QStringLiteral("name"));
        const QString hash = request.value(QStringLiteral("hash"));
        Outcome o = Outcome::Done;
        // The NUL byte separates the name from the hash within the key.
        sharedFiles.shared("b" + name.toUtf8() + '\0' + hash.toUtf8(), store.generation(), &body,
                           [&](QByteArray* read) {
                               o = store.blockData(name, hash, *read);
                               return o == Outcome::Done;
                           });
        return o == Outcome::Done ? file(body) : o == Outcome::Refused ? notFound() : failed();
    }
    if (!changes.contains(action))
        return notFound();
    return change(request, action);
}

int RepositoryProtocol::changingUser(const Request& request, Reply* refused) const
{
    // Only a positive uid with a valid Base64 password that checkPassword accepts passes. When the
    // database fails, checkPassword sets failedCheck, which turns the refusal into 500 instead of
    // "0".
    bool uidOk = false;
    const int uid = request.value(QStringLiteral("uid")).toInt(&uidOk);
    QByteArray password;
    bool failedCheck = false;
    if (uidOk && uid > 0 &&
        fromBase64(request.value(QStringLiteral("pass")).toLatin1(), password) &&
        store.checkPassword(uid, password, &failedCheck))
        return uid;
    *refused = failedCheck ? failed() : plain("0");
    return 0;
}

bool RepositoryProtocol::refusedBeforeBody(const Request& request, Reply* reply,
                                           int* checkedUser) const
{
    *checkedUser = 0;
    // Only a change to /action.php is checked here; anything else returns false with checkedUser
    // 0, and answer decides later.
    if (request.path != "/action.php" || !changes.contains(request.value(QStringLiteral("action"))))
        return false;
    *checkedUser = changingUser(request, reply);
    // True means refused, and *reply then holds the answer. On success, checkedUser carries the
    // uid into change, so the password is not checked twice.
    return *checkedUser == 0;
}

// Everything that changes the repository needs the user's password.
RepositoryProtocol::Reply RepositoryProtocol::change(const Request& request,
                                                     const QString& action) const
{
    for (auto it = request.parts.cbegin(); it != request.parts.cend(); ++it) {
        // Base64 takes 4 characters per started group of 3 bytes; for example, 10 bytes need
        // (10+2)/3*4 = 16 characters. Every other part gets the text bound. This runs before
        // changingUser, so an oversized part costs no password check.
        const qint64 bound = it.key() == "file" ? (serverlimits::maxFileBytes + 2) / 3 * 4
                                                : serverlimits::maxTextPartBytes;
        if (it.value().size() > bound)
            return tooLarge();
    }
    Reply refused;
    // A positive checkedUser means refusedBeforeBody already confirmed this user's password.
    const int uid = request.checkedUser > 0 ? request.checkedUser : changingUser(request, &refused);
    if (!uid)
        return refused;

    int id = 0;
    const bool idOk = idValue(request.value(QStringLiteral("id")), id);
    auto text = [&request](const char* name, QString& out) {
        const auto it = request.parts.constFind(name);
        if (it == request.parts.cend())
            return false;
        out = QString::fromUtf8(it.value());
        return true;
    };
    auto result = [](Outcome o) {
        return o == Outcome::Done ? plain("1") : o == Outcome::Refused ? plain("0") : failed();
    };
    // Decoded only for an action that stores it, after the password.
    const bool hasFile = request.parts.contains("file");
    QByteArray data;
    // On failure this sets refused and returns false: bad Base64 gives "0", and a file that
    // acceptableFile rejects gives 413.
    auto decodeFile = [&] {
        if (!fromBase64(request.parts.value("file"), data))
            refused = plain("0");
        else if (!RepositoryStore::acceptableFile(data))
            refused = tooLarge();
        else
            return true;
        return false;
    };

    if (action == QLatin1String("upload_patch")) {
        RepositoryStore::Patch p;
        p.uid = uid;
        // Missing text parts or a missing file give "0" before anything is decoded.
        if (!text("name", p.name) || !text("filename", p.filename) ||
            !text("description", p.description) || !hasFile)
            return plain("0");
        if (!decodeFile())
            return refused;
        p.data = data;
        return result(store.addPatch(p));
    }
    if (action == QLatin1String("upload_block")) {
        RepositoryStore::Block b;
        b.uid = uid;
        if (!text("name", b.name) || !text("title", b.title) ||
            !text("description", b.description) || !text("hash", b.hash) ||
            !text("filename", b.filename) || !hasFile)
            return plain("0");
        if (!decodeFile())
            return refused;
        // The name read from the file must equal the name part, and its hash the hash part; the
        // category is taken from the file.
        if (!checkBlockFile(data, b.name, b.hash, &b.category))
            return plain("0");
        b.data = data;
        return result(store.addBlock(b));
    }
    // The remaining actions all act on an existing id, so an invalid id gives "0".
    if (!idOk)
        return plain("0");
    if (action == QLatin1String("update_patch")) {
        RepositoryStore::PatchEdit edit;
        if (!text("name", edit.name) || !text("description", edit.description))
            return plain("0");
        // Without a file part only the text is edited; with one, a filename is required as well.
        if (hasFile) {
            if (!text("filename", edit.filename))
                return plain("0");
            if (!decodeFile())
                return refused;
            edit.withFile = true;
            edit.data = data;
        }
        return result(store.updatePatch(id, uid, edit));
    }
    if (action == QLatin1String("update_block")) {
        RepositoryStore::BlockEdit edit;
        if (!text("title", edit.title) || !text("description", edit.description))
            return plain("0");
        if (hasFile) {
            if (!text("name", edit.name) || !text("hash", edit.hash) ||
                !text("filename", edit.filename))
                return plain("0");
            if (!decodeFile())
                return refused;
            if (!checkBlockFile(data, edit.name, edit.hash, &edit.category))
                return plain("0");
            edit.withFile = true;
            edit.data = data;
        }
        return result(store.updateBlock(id, uid, edit));
    }
    if (action == QLatin1String("delete_patch"))
        return result(store.deletePatch(id, uid));
    if (action == QLatin1String("delete_block"))
        return result(store.deleteBlock(id, uid));
    // upload_patch_comment, upload_block_comment
    RepositoryStore::Comment c;
    // The same comment path serves both kinds; onBlock decides which target the id names.
    c.onBlock = action == QLatin1String("upload_block_comment");
    c.target = id;
    c.uid = uid;
    if (!text("comment", c.content))
        return plain("0");
    return result(store.addComment(c));
}

bool RepositoryProtocol::isChange(const QString& action)
{
    return changes.contains(action);
}

bool RepositoryProtocol::readsPart(const QByteArray& name)
{
    static const QSet<QByteArray> read{"name",  "filename", "description", "file",
                                       "title", "hash",     "comment"};
    return read.contains(name);
}

bool RepositoryProtocol::readBlockFile(const QByteArray& bytes, QString* name, QString* category)
{
    // BoundedXml first: the stream reader alone takes seconds over one tag of many attributes.
    QString text;
    if (!BoundedXml::decode(bytes, text))
        return false;
    QXmlStreamReader reader(text);
    // Skips the prolog, comments and whitespace up to the first element, which must be <block>
    // with a name attribute.
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    if (reader.hasError() || !reader.isStartElement() || reader.name() != QLatin1String("block") ||
        !reader.attributes().hasAttribute(QStringLiteral("name")))
        return false;
    // The full loader runs only after the cheap checks; an empty name from it means the block did
    // not load.
    const BlockDescription block = BlockManager::loadBlock(bytes, BlockDescription::OriginLibrary);
    if (block.name.isEmpty())
        return false;
    if (name)
        *name = block.name;
    if (category)
        *category = block.category;
    return true;
}

bool RepositoryProtocol::checkBlockFile(const QByteArray& bytes, const QString& name,
                                        const QString& hash, QString* category)
{
    QString named;
    // category is dereferenced here, so callers must pass one. The category read from the file
    // must fit the text part bound, and the hash is computed over the raw bytes.
    return readBlockFile(bytes, &named, category) && named == name &&
           category->toUtf8().size() <= serverlimits::maxTextPartBytes &&
           hash == BlockManager::blockHash(bytes);
}

// --- Lists -------------------------------------------------------------------------------

QByteArray RepositoryProtocol::patchList(int uid, bool* ok) const
{
    // ok reports the store read; the XML is built either way, and action discards it when ok is
    // false.
    QList<RepositoryStore::Patch> patches;
    *ok = store.patches(patches, uid);
    return XmlReply::list("patches", patches);
}

QByteArray RepositoryProtocol::blockList(int uid, bool* ok) const
{
    QList<RepositoryStore::Block> blocks;
    *ok = store.blocks(blocks, uid);
    return XmlReply::list("blocks", blocks);
}

QByteArray RepositoryProtocol::commentList(bool onBlock, int target, bool* ok) const
{
    QList<RepositoryStore::Comment> comments;
    *ok = store.comments(comments, onBlock, target);
    return XmlReply::list("comments", comments);
}
