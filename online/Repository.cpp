/*
 * Talks to a patch and block repository over HTTP. Each public call builds a query and sends it
 * through one QNetworkAccessManager with download (GET) or upload (multipart POST), and watch tags
 * the reply with its kind, a request number and an entry id while bounding its size and time.
 * Every reply comes back through replyFinished, where judge sorts it into an Outcome and handle
 * routes it by kind to a signal, to the host, or to a follow-up request. Follow-ups such as list
 * refreshes use the credentials pointer stored by earlier calls, so those calls must come first.
 * Missing blocks are fetched as a chain: getBlockList(missing) asks for the server's list,
 * resolveBlocks picks what to fetch, and missingBlockArrived requests the blocks one by one, with
 * the chain counter retiring replies of a replaced or cancelled chain.
 */
#include "Repository.h"

#include "BlockManager.h"
#include "ProgramPaths.h"
#include "RepositoryHost.h"
#include "RepositoryReader.h"
#include "UserCredentials.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslError>
#include <QTimer>
#include <QUrl>

namespace {

// Set on every reply this client sends: what the reply answers.
const char* const kindProperty = "knotlattice.kind";
// The number watch gives each request from the counter lastRequest; logIn and getBlock return it
// so a caller can match it against Answer.request when the reply comes.
const char* const requestProperty = "knotlattice.request";
// The missing-block chain a request belongs to. replyFinished drops a missing-block reply whose
// number is not the current chain, which is how a newer getBlockList(missing) or
// cancelMissingBlocks retires replies still on their way.
const char* const chainProperty = "knotlattice.chain";
// The patch or block id a comments request names, copied into Answer.entry, so that a posted
// comment's reply knows whose comments to fetch again.
const char* const entryProperty = "knotlattice.entry";
// The name of the block a missing-block download asked for.
const char* const blockNameProperty = "knotlattice.blockName";
// Set when the reply grows past maxReplySize; judge then reports Refused, even though the abort
// also gives the reply a network error.
const char* const oversizeProperty = "knotlattice.oversize";
// Set only by watch's timer before it aborts, so judge can report the time limit instead of the
// toolkit's cancel message.
const char* const timedOutProperty = "knotlattice.timedOut";

// Every query value is percent-encoded on its own, so "&", "=", "#", "+", blanks and
// non-ASCII letters arrive as they were, whichever way the server decodes its query.
QString value(const QString& text)
{
    // toPercentEncoding leaves only letters, digits and "-._~" as they are, so "a&b=c" goes out as
    // "a%26b%3Dc" and cannot end the value or start another parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString value(int number)
{
    return QString::number(number);
}

QString base64(const QString& text)
{
    // Base64 text may hold "+", "/" and "=", so it is percent-encoded again here; without that, a
    // server that decodes "+" as a blank would receive a damaged password or name.
    return value(QString::fromLatin1(text.toUtf8().toBase64()));
}

} // namespace

Repository::Repository(RepositoryHost* host, UserCredentials* credentials, QObject* parent)
    : QObject(parent), host(host), manager(new QNetworkAccessManager(this)),
      endpoint(util::repositoryUrl()), credentials(credentials)
{
    // Answers may travel through queued connections and signal spies.
    qRegisterMetaType<Repository::Answer>();
    // Every reply the manager makes ends here, whether it completed, failed, timed out or was
    // aborted, so replyFinished is the one place replies are read and freed.
    connect(manager, &QNetworkAccessManager::finished, this, &Repository::replyFinished);
    // The errors are only logged. Since ignoreSslErrors is never called, the connection then fails
    // and the reply reaches replyFinished with a network error, which judge reports as
    // Unreachable.
    connect(manager, &QNetworkAccessManager::sslErrors, this,
            [](QNetworkReply*, const QList<QSslError>& errors) {
                for (const QSslError& e : errors)
                    qDebug().noquote()
                        << tr("Repository certificate refused: %1").arg(e.errorString());
            });
}

void Repository::setBaseUrl(const QString& address)
{
    // Only requests sent afterwards use the new address; versionCheck also builds its download
    // link from it.
    endpoint = address;
}

// --- Sending --------------------------------------------------------------------------------

QNetworkReply* Repository::download(const QString& query, RequestKind kind, int entry)
{
    // The query text is appended raw after "?action=", so callers must pass every value through
    // value() or base64(); TolerantMode only corrects stray characters and does not split values
    // apart.
    QNetworkRequest request(QUrl(endpoint + "?action=" + query, QUrl::TolerantMode));
    // Redirects are not followed. A 3xx answer keeps its status, and judge turns it into BadStatus
    // because only 200 through 299 pass.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->get(request);
    watch(reply, kind, entry);
    return reply;
}

QNetworkReply* Repository::upload(const QString& query, RequestKind kind,
                                  const QList<FormPart>& parts, int entry)
{
    QNetworkRequest request(QUrl(endpoint + "?action=" + query, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // One form-data part per FormPart, in the caller's order; the first member is the field name
    // and the second the raw bytes.
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const FormPart& part : parts) {
        QHttpPart p;
        p.setHeader(QNetworkRequest::ContentDispositionHeader,
                    QStringLiteral("form-data; name=\"%1\"").arg(part.first));
        // Only the part named "file" is marked as binary; uploadPatch and uploadBlock put base64
        // text in it.
        if (part.first == QLatin1String("file"))
            p.setHeader(QNetworkRequest::ContentTypeHeader,
                        QStringLiteral("application/octet-stream"));
        p.setBody(part.second);
        body->append(p);
    }
    QNetworkReply* reply = manager->post(request, body);
    // The multipart body must outlive the transfer, so it is parented to the reply and goes away
    // with it when replyFinished calls deleteLater.
    body->setParent(reply);
    watch(reply, kind, entry);
    return reply;
}

// Marks the reply with what it answers and bounds its size and time; an aborted reply finishes
// as a failure through replyFinished like any other.
void Repository::watch(QNetworkReply* reply, RequestKind kind, int entry)
{
    reply->setProperty(kindProperty, int(kind));
    // Pre-increment makes the first request 1, so the 0 that logIn returns when nothing was sent
    // never matches a real request.
    reply->setProperty(requestProperty, ++lastRequest);
    reply->setProperty(entryProperty, entry);
    const qint64 limit = maxReplySize;
    // Reading stops one byte past the limit, so a longer body is noticed without being held.
    reply->setReadBufferSize(limit + 1);
    // Shared by both checks below: it marks the reply and aborts it once a size above the limit is
    // seen; a reply that has already finished is only marked.
    auto tooLarge = [reply, limit](qint64 size) {
        if (size <= limit)
            return;
        reply->setProperty(oversizeProperty, true);
        if (reply->isRunning())
            reply->abort();
    };
    // The declared Content-Length lets an oversized answer be refused before its body is read.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    // The running byte count catches bodies that have no Content-Length or run longer than they
    // declared.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [tooLarge](qint64 received, qint64) { tooLarge(received); });

    // Parented to the reply, the timer dies with it and cannot fire on a deleted reply. It times
    // the whole request from sending, not the gap between packets.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) {
            reply->setProperty(timedOutProperty, true);
            reply->abort();
        }
    });
    timer->start(timeout);
}

// The password travels in the URL's query, which is why judge and replyFinished strip the query
// from any address or error text they log or put in a message.
QString Repository::credentialQuery(const UserCredentials* c)
{
    return "&uid=" + value(c->uid) + "&pass=" + base64(c->password);
}

// Guards against a null credentials pointer: the request is not sent, and the log names it by
// what.
bool Repository::usable(const UserCredentials* given, const char* what) const
{
    if (given)
        return true;
    qDebug().noquote()
        << tr("Repository request not sent (%1): no credentials").arg(QLatin1String(what));
    return false;
}

// Checks the stored credentials pointer before a follow-up request that handle sends on its own.
bool Repository::storedCredentials(const char* what) const
{
    if (credentials)
        return true;
    qDebug().noquote()
        << tr("The %1 was not refreshed: no credentials are stored").arg(QLatin1String(what));
    return false;
}

// Returns the request number, or 0 when c is null and nothing is sent. c is kept as the stored
// credentials, so the lists and refreshes that follow a log-in use it. The name goes as base64
// rather than the uid.
int Repository::logIn(UserCredentials* c)
{
    if (!usable(c, "log-in"))
        return 0;
    credentials = c;
    return download("get_uid&name=" + base64(c->name) + "&pass=" + base64(c->password),
                    LogInRequest)
        ->property(requestProperty)
        .toInt();
}

void Repository::getUserPatchList(UserCredentials* c)
{
    if (!usable(c, "user patch list"))
        return;
    download("list_user_patches&uid=" + value(c->uid), UserPatchListRequest);
}

void Repository::getBlockList()
{
    download(QStringLiteral("list_blocks"), BlockListRequest);
}

void Repository::getUserBlockList(UserCredentials* c)
{
    if (!usable(c, "user block list"))
        return;
    download("list_user_blocks&uid=" + value(c->uid), UserBlockListRequest);
}

void Repository::getPatch(int id)
{
    download("get_patch&id=" + value(id), PatchRequest);
}

// With single, the block comes back through replyBlock. Without it, the request is one step of the
// missing-block chain and carries the chain number and the wanted name, which missingBlockArrived
// compares with the name read from the file.
int Repository::getBlock(const RepositoryBlock& block, bool single)
{
    QNetworkReply* reply =
        download("get_block&name=" + value(block.name) + "&hash=" + value(block.hash),
                 single ? SingleBlockRequest : MissingBlockRequest);
    if (!single) {
        reply->setProperty(chainProperty, chain);
        reply->setProperty(blockNameProperty, block.name);
    }
    return reply->property(requestProperty).toInt();
}

// Starts a new missing-block chain. The counter bump makes replies of any earlier chain ignorable,
// and the state is emptied before the block list is fetched; resolveBlocks continues once that
// list arrives.
void Repository::getBlockList(RepositoryBlocks& missing)
{
    ++chain;
    missingBlocks = missing;
    blocksToFetch.clear();
    fetchedBlockFiles.clear();
    blocksNotFound.clear();
    pendingBlockCount = 0;
    download(QStringLiteral("list_blocks"), MissingBlockListRequest)
        ->setProperty(chainProperty, chain);
}

// Bumping the chain retires replies that already finished but whose finished signal is still
// queued. Running ones are also aborted, and their finished signals are then dropped by the same
// check.
void Repository::cancelMissingBlocks()
{
    ++chain;
    missingBlocks.clear();
    blocksToFetch.clear();
    fetchedBlockFiles.clear();
    blocksNotFound.clear();
    pendingBlockCount = 0;
    // Replies the manager creates are its children, so this walks every request still alive, of
    // any kind, and aborts only the two missing-block kinds.
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
        const int kind = reply->property(kindProperty).toInt();
        if ((kind == MissingBlockListRequest || kind == MissingBlockRequest) && reply->isRunning())
            reply->abort();
    }
}

// With overwrite, the existing entry patch.id is updated; otherwise a new one is uploaded. In both
// cases the patch's bytes travel base64-encoded in the "file" part.
void Repository::uploadPatch(RepositoryPatch& patch, UserCredentials* c, bool overwrite)
{
    if (!usable(c, "patch upload"))
        return;
    const QString query = overwrite ? "update_patch&id=" + value(patch.id) + credentialQuery(c)
                                    : "upload_patch" + credentialQuery(c);
    upload(query, PatchUploadRequest,
           {{QStringLiteral("name"), patch.name.toUtf8()},
            {QStringLiteral("filename"), patch.filename.toUtf8()},
            {QStringLiteral("description"), patch.description.toUtf8()},
            {QStringLiteral("file"), patch.data.toBase64()}});
}

// Uses the update action with only a name part and a description part, and no "file" part.
void Repository::editPatch(int id, UserCredentials* c, const QString& name,
                           const QString& description)
{
    if (!usable(c, "patch edit"))
        return;
    upload("update_patch&id=" + value(id) + credentialQuery(c), PatchUploadRequest,
           {{QStringLiteral("name"), name.toUtf8()},
            {QStringLiteral("description"), description.toUtf8()}});
}

void Repository::uploadBlock(RepositoryBlock& block, UserCredentials* c, bool overwrite)
{
    if (!usable(c, "block upload"))
        return;
    const QString query = overwrite ? "update_block&id=" + value(block.id) + credentialQuery(c)
                                    : "upload_block" + credentialQuery(c);
    upload(query, BlockUploadRequest,
           {{QStringLiteral("name"), block.name.toUtf8()},
            {QStringLiteral("title"), block.title.toUtf8()},
            {QStringLiteral("description"), block.description.toUtf8()},
            {QStringLiteral("hash"), block.hash.toUtf8()},
            {QStringLiteral("filename"), block.filename.toUtf8()},
            {QStringLiteral("file"), block.data.toBase64()}});
}

void Repository::editBlock(int id, UserCredentials* c, const QString& title,
                           const QString& description)
{
    if (!usable(c, "block edit"))
        return;
    upload("update_block&id=" + value(id) + credentialQuery(c), BlockUploadRequest,
           {{QStringLiteral("title"), title.toUtf8()},
            {QStringLiteral("description"), description.toUtf8()}});
}

// The credentials are stored so that, after a successful delete, handle can fetch the user's patch
// list with them.
void Repository::deletePatch(int id, UserCredentials* c)
{
    if (!usable(c, "patch delete"))
        return;
    credentials = c;
    download("delete_patch&id=" + value(id) + credentialQuery(c), PatchDeleteRequest);
}

void Repository::deleteBlock(int id, UserCredentials* c)
{
    if (!usable(c, "block delete"))
        return;
    credentials = c;
    download("delete_block&id=" + value(id) + credentialQuery(c), BlockDeleteRequest);
}

// The listing is sent without credentials; a non-null c is only stored for a comment post and
// refresh that may follow. The id goes into the entry tag.
void Repository::getPatchComments(int id, UserCredentials* c)
{
    if (c)
        credentials = c;
    download("list_patch_comments&id=" + value(id), PatchCommentsRequest, id);
}

void Repository::getBlockComments(int id, UserCredentials* c)
{
    if (c)
        credentials = c;
    download("list_block_comments&id=" + value(id), BlockCommentsRequest, id);
}

// The id is passed as the entry, so on success handle fetches this patch's comments again and
// replyComments carries the new one.
void Repository::postPatchComment(int id, QString comment, UserCredentials* c)
{
    if (!usable(c, "patch comment"))
        return;
    credentials = c;
    upload("upload_patch_comment" + credentialQuery(c) + "&id=" + value(id),
           PatchCommentPostRequest, {{QStringLiteral("comment"), comment.toUtf8()}}, id);
}

void Repository::postBlockComment(int id, QString comment, UserCredentials* c)
{
    if (!usable(c, "block comment"))
        return;
    credentials = c;
    upload("upload_block_comment" + credentialQuery(c) + "&id=" + value(id),
           BlockCommentPostRequest, {{QStringLiteral("comment"), comment.toUtf8()}}, id);
}

// On success, handle emits the patch list and then asks for the full block list.
void Repository::getCommunityDatabase()
{
    download(QStringLiteral("list_patches"), CommunityRequest);
}

// Same action as getUserPatchList under another kind. handle follows it with the user's block
// list, and that with the full block list: three requests from one call.
void Repository::getUserDatabase(UserCredentials* c)
{
    if (!usable(c, "user lists"))
        return;
    credentials = c;
    download("list_user_patches&uid=" + value(c->uid), UserDatabaseRequest);
}

void Repository::getVersion()
{
    download(QStringLiteral("version"), VersionRequest);
}

// --- Replies --------------------------------------------------------------------------------

QString Repository::errorText(Error e)
{
    // One text per Error value; a value outside the enum gives an empty string.
    switch (e) {
    case DatabaseError:
        return tr("Database Error!");
    case BlockListError:
        return tr("Could not find block's in database");
    case BlockDownloadError:
        return tr("Could not download block from database");
    case PatchListError:
        return tr("Could not find patches in database");
    case PatchDownloadError:
        return tr("Could not download patch from database");
    case CommentListError:
        return tr("Could not load comments from database");
    case CommentPostError:
        return tr("Could not post comment to database");
    case VersionError:
        return tr("Could not check for a newer version");
    }
    return QString();
}

void Repository::error(Error e)
{
    qDebug().noquote() << errorText(e);
}

// Example: a refused patch upload arrives with PatchDownloadError, so its message first becomes
// the download text and is then replaced below by the plainer statement that the patch was not
// stored. An Unreachable answer keeps the address and reason that replyFinished wrote.
void Repository::fail(Answer answer, Error e)
{
    // Without an answer the texts that speak of the database would mislead.
    if (answer.outcome != Unreachable)
        answer.message = errorText(e);
    qDebug().noquote() << answer.message;
    // A change the server answered but would not take says that plainly.
    QString refusal;
    if (answer.outcome == Refused) {
        if (answer.kind == PatchUploadRequest)
            refusal = tr("The repository did not store the patch: it refused the change");
        else if (answer.kind == BlockUploadRequest)
            refusal = tr("The repository did not store the block: it refused the change");
        else if (answer.kind == PatchCommentPostRequest || answer.kind == BlockCommentPostRequest)
            refusal = tr("The repository did not store the comment: it refused it");
    }
    if (!refusal.isEmpty()) {
        answer.message = refusal;
        qDebug().noquote() << refusal;
    }
    emit requestFailed(answer);
}

// The body was no list of the expected kind; the unpacking logged why.
void Repository::unreadable(const Answer& answer)
{
    // Always reported as Refused with the database text, whatever outcome judge gave.
    Answer refused = answer;
    refused.outcome = Refused;
    refused.message = errorText(DatabaseError);
    emit requestFailed(refused);
}

// Checks run in a set order: HTTP status, size, time limit, network error, then the body by kind.
// A 404 carries a valid status, so it is BadStatus although error() is also set. A reply aborted
// for size or time has an error code too, so those flags are read before the generic network
// branch would hide them.
Repository::Outcome Repository::judge(QNetworkReply* reply, RequestKind kind, QByteArray& data,
                                      QString& reason) const
{
    const QNetworkReply::NetworkError code = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool oversize =
        reply->property(oversizeProperty).toBool() || reply->bytesAvailable() > maxReplySize;
    const int number = status.toInt();
    // The log-in alone needs exactly 200: another success says nothing about the password.
    const int highest = kind == LogInRequest ? 200 : 299;
    if (status.isValid() && (number < 200 || number > highest)) {
        reason = tr("HTTP status %1").arg(number);
        return BadStatus;
    }
    if (oversize) {
        reason = tr("the reply is larger than %1 bytes").arg(maxReplySize);
        return Refused;
    }
    if (reply->property(timedOutProperty).toBool()) {
        reason = tr("no reply within %1 ms").arg(timeout);
        return Unreachable;
    }
    // The toolkit's text names the address, whose query holds the password.
    auto networkReason = [reply] {
        QString text = reply->errorString();
        const QString bare = reply->url().toString(QUrl::RemoveQuery);
        for (QUrl::ComponentFormattingOptions form : {QUrl::PrettyDecoded, QUrl::FullyEncoded})
            text.replace(reply->url().toString(form), bare);
        return text;
    };
    // No answer came at all, or it broke off.
    if (!status.isValid() || code != QNetworkReply::NoError) {
        reason = networkReason();
        return Unreachable;
    }

    // The body is read only after every failure check, so a failed reply yields no data.
    data = reply->readAll();
    switch (kind) {
    case LogInRequest: {
        // On success the body is replaced by the uid in decimal: 42 becomes "42", which loginReply
        // then carries.
        int uid = -1;
        if (!RepositoryReader::readUserId(data, uid)) {
            reason = tr("the log-in was refused");
            return Refused;
        }
        data = QByteArray::number(uid);
        return Accepted;
    }
    case PatchUploadRequest:
    case BlockUploadRequest:
    case PatchDeleteRequest:
    case BlockDeleteRequest:
    case PatchCommentPostRequest:
    case BlockCommentPostRequest:
        // Every request that changes the server needs an explicit acceptance in its body; an HTTP
        // 200 alone is not enough.
        if (!RepositoryReader::readAcceptance(data)) {
            reason = tr("the server refused the change");
            return Refused;
        }
        return Accepted;
    default:
        // Lists, patches, blocks and the version are accepted here on any non-empty body; handle
        // parses them and reports an unreadable one.
        if (data.isEmpty()) {
            reason = tr("the reply is empty");
            return Refused;
        }
        return Accepted;
    }
}

void Repository::replyFinished(QNetworkReply* reply)
{
    // deleteLater comes first, so every early return below still frees the reply. Deletion is
    // deferred, so the reply's properties can still be read here.
    reply->deleteLater();
    const QVariant kindValue = reply->property(kindProperty);
    // A reply without the kind tag did not go through watch and is left alone.
    if (!kindValue.isValid())
        return;
    // The chain check below also drops a block reply of the chain when pendingBlockCount is 0 or
    // less, as after a failed block download or a resolve that found nothing to fetch.
    const auto kind = RequestKind(kindValue.toInt());

    // A reply of a chain that a newer one replaced is not looked at.
    if ((kind == MissingBlockListRequest || kind == MissingBlockRequest) &&
        (reply->property(chainProperty).toInt() != chain ||
         (kind == MissingBlockRequest && pendingBlockCount <= 0)))
        return;

    Answer answer;
    answer.kind = kind;
    answer.request = reply->property(requestProperty).toInt();
    answer.entry = reply->property(entryProperty).toInt();
    QByteArray data;
    QString reason;
    answer.outcome = judge(reply, kind, data, reason);

    // A 404 already fails in judge through its status; this only adds a warning-level log line.
    if (reply->error() == QNetworkReply::ContentNotFoundError)
        qWarning().noquote() << tr("Content Not Found!");

    if (answer.outcome != Accepted) {
        qDebug().noquote() << tr("Repository request failed: %1").arg(reason);
        // Failed replies hand no bytes on to the handlers.
        data.clear();
        // The address without its query, so no password reaches the message. Only Unreachable
        // answers and a log-in's bad status get a message here; the others get theirs from fail.
        const QString address = reply->url().toString(QUrl::RemoveQuery);
        if (answer.outcome == Unreachable)
            answer.message = tr("Cannot reach the repository at %1: %2").arg(address, reason);
        else if (kind == LogInRequest && answer.outcome == BadStatus)
            answer.message = tr("The repository at %1 answered with %2").arg(address, reason);
    }
    handle(answer, reply, data);
}

void Repository::handle(const Answer& answer, QNetworkReply* reply, QByteArray& data)
{
    const RequestKind kind = answer.kind;
    const bool ok = answer.outcome == Accepted;
    if (ok) {
        switch (kind) {
        case PatchUploadRequest:
            qWarning().noquote() << tr("Patch uploaded successfully");
            break;
        case BlockUploadRequest:
            qWarning().noquote() << tr("Block uploaded successfully");
            break;
        case PatchDeleteRequest:
            qWarning().noquote() << tr("Patch deleted successfully");
            break;
        case BlockDeleteRequest:
            qWarning().noquote() << tr("Block deleted successfully");
            break;
        default:
            break;
        }
    }

    switch (kind) {
    // The log-in always ends in loginReply, carrying the uid text on success and empty data on
    // failure, after requestFailed when it failed.
    case LogInRequest:
        if (!ok) {
            if (!answer.message.isEmpty())
                qDebug().noquote() << answer.message;
            emit requestFailed(answer);
        }
        emit loginReply(data, answer);
        return;
    case UserPatchListRequest:
    case CommunityRequest:
    case UserDatabaseRequest:
        if (!ok)
            return fail(answer, PatchListError);
        if (!unpackPatchList(data))
            return unreadable(answer);
        // The community list is followed by the full block list. The user lists end here, unless
        // this was getUserDatabase, whose chain goes on to the user's block list.
        if (kind == CommunityRequest) {
            emit replyPatchList(patches);
            getBlockList();
        } else {
            emit replyUserPatchList(patches);
            if (kind == UserDatabaseRequest && storedCredentials("user block list"))
                getUserBlockList(credentials);
        }
        return;
    case BlockListRequest:
    case UserBlockListRequest:
        if (!ok)
            return fail(answer, BlockListError);
        if (!unpackBlockList(data))
            return unreadable(answer);
        // A user block list is followed by the full block list, which ends in replyBlockList.
        if (kind == BlockListRequest) {
            emit replyBlockList(blocks);
        } else {
            emit replyUserBlockList(blocks);
            getBlockList();
        }
        return;
    case PatchRequest:
        if (!ok)
            return fail(answer, PatchDownloadError);
        // Without a host, the downloaded patch is only logged and discarded.
        if (host)
            host->repositoryPatchDownloaded(data);
        else
            qDebug().noquote() << tr("Downloaded patch dropped: no editor window");
        return;
    case SingleBlockRequest:
        if (!ok)
            return fail(answer, BlockDownloadError);
        emit replyBlock(data, answer);
        return;
    case MissingBlockListRequest:
        if (!ok)
            return fail(answer, BlockListError);
        if (!unpackBlockList(data))
            return unreadable(answer);
        // The fresh server list in blocks is matched against missingBlocks, which starts the block
        // downloads.
        resolveBlocks();
        return;
    case MissingBlockRequest:
        return missingBlockArrived(answer, reply, data);
    case PatchUploadRequest:
    case PatchDeleteRequest:
        if (!ok)
            return fail(answer, PatchDownloadError);
        // A successful patch change is followed by a fresh user patch list, using the credentials
        // stored by the call that made it.
        if (storedCredentials("user patch list"))
            getUserPatchList(credentials);
        return;
    case BlockUploadRequest:
        if (!ok)
            return fail(answer, PatchDownloadError);
        if (storedCredentials("user block list"))
            getUserBlockList(credentials);
        return;
    case BlockDeleteRequest:
        if (!ok)
            return fail(answer, BlockDownloadError);
        if (storedCredentials("user block list"))
            getUserBlockList(credentials);
        return;
    case PatchCommentsRequest:
    case BlockCommentsRequest:
        if (!ok)
            return fail(answer, CommentListError);
        if (!unpackComments(data))
            return unreadable(answer);
        emit replyComments(comments, answer);
        return;
    case PatchCommentPostRequest:
    case BlockCommentPostRequest:
        if (!ok)
            return fail(answer, CommentPostError);
        // answer.entry holds the id given to the post, so the list fetched again is that of the
        // same patch or block.
        if (kind == PatchCommentPostRequest)
            getPatchComments(answer.entry, credentials);
        else
            getBlockComments(answer.entry, credentials);
        return;
    case VersionRequest:
        // A body that does not parse as a version fails; an older or equal version is silent.
        if (!ok || !versionCheck(data))
            return fail(answer, VersionError);
        return;
    }
}

// A file that does not read as the block asked for counts as a block the server lacks: the
// others still come, and the patch opens as with any block still missing.
void Repository::missingBlockArrived(const Answer& answer, QNetworkReply* reply, QByteArray& data)
{
    // Any failed block ends the chain: pending drops to 0, no further block is asked for,
    // finishMissingBlocks is not called, and the failure goes out through requestFailed.
    if (answer.outcome != Accepted) {
        pendingBlockCount = 0;
        return fail(answer, BlockDownloadError);
    }
    const QString wanted = reply->property(blockNameProperty).toString();
    if (BlockManager::validBlockName(data) == wanted)
        fetchedBlockFiles << data;
    else
        blocksNotFound << wanted;
    // Blocks are fetched one at a time from the end of blocksToFetch: with three entries the
    // requests go to indices 2, 1 and 0, each sent only after the previous one arrives.
    --pendingBlockCount;
    if (pendingBlockCount > 0)
        return fetchNextMissingBlock();
    finishMissingBlocks();
}

// Every name not found is logged, and the files gathered, possibly none, go to the host in one
// call.
void Repository::finishMissingBlocks()
{
    if (!blocksNotFound.isEmpty()) {
        qDebug().noquote() << tr("Blocks still missing");
        for (const QString& name : qAsConst(blocksNotFound))
            qDebug() << name;
    }
    if (host)
        host->repositoryBlockFiles(fetchedBlockFiles);
    else
        qDebug().noquote() << tr("Downloaded blocks dropped: no editor window");
}

void Repository::fetchNextMissingBlock()
{
    // Precondition: pendingBlockCount lies between 1 and the size of blocksToFetch.
    getBlock(blocksToFetch.at(pendingBlockCount - 1), false);
}

// Fills the member patches, which handle then emits; a body that does not read is logged as a
// database error.
bool Repository::unpackPatchList(QByteArray& data)
{
    if (RepositoryReader::readPatches(data, patches))
        return true;
    error(DatabaseError);
    return false;
}

bool Repository::unpackBlockList(QByteArray& data)
{
    if (RepositoryReader::readBlocks(data, blocks))
        return true;
    error(DatabaseError);
    return false;
}

bool Repository::unpackComments(QByteArray& data)
{
    if (RepositoryReader::readComments(data, comments))
        return true;
    error(DatabaseError);
    return false;
}

// Example: with missingBlocks A, B, B, C and the server matching A, A and B, blocksToFetch becomes
// A and B, and blocksNotFound holds C once. pendingBlockCount is then 2 and B is requested first.
// With nothing matched, the chain finishes at once with no files.
void Repository::resolveBlocks()
{
    const RepositoryBlocks matched = RepositoryReader::matchMissing(blocks, missingBlocks);
    fetchedBlockFiles.clear();
    blocksNotFound.clear();
    blocksToFetch.clear();
    pendingBlockCount = 0;
    // An empty request list is reported as a refused block list, and the chain stops with pending
    // at 0.
    if (missingBlocks.isEmpty()) {
        Answer answer;
        answer.kind = MissingBlockListRequest;
        answer.outcome = Refused;
        return fail(answer, BlockListError);
    }
    // What the server has comes, one entry a name; the patch then opens without the rest.
    QSet<QString> listed;
    for (const RepositoryBlock& entry : matched) {
        if (!listed.contains(entry.name)) {
            listed.insert(entry.name);
            blocksToFetch << entry;
        }
    }
    QSet<QString> asked;
    for (const RepositoryBlock& block : qAsConst(missingBlocks)) {
        if (!listed.contains(block.name) && !asked.contains(block.name))
            blocksNotFound << block.name;
        asked.insert(block.name);
    }
    pendingBlockCount = blocksToFetch.size();
    if (pendingBlockCount > 0)
        return fetchNextMissingBlock();
    finishMissingBlocks();
}

bool Repository::versionCheck(QByteArray& data)
{
    RepositoryReader::Version offered;
    if (!RepositoryReader::readVersion(data, offered))
        return false;
    // The build's version macros are compared with the version the server offers; only a strictly
    // newer offer shows a dialog.
    const RepositoryReader::Version running{KNOTLATTICE_VERSION_MAJOR, KNOTLATTICE_VERSION_MINOR,
                                            KNOTLATTICE_VERSION_PATCH};
    if (!RepositoryReader::isNewer(offered, running))
        return true;
    // The link keeps the scheme and host of the repository address but points at its root, with no
    // query.
    QUrl page(endpoint);
    page.setPath(QStringLiteral("/"));
    page.setQuery(QString());
    // The address is HTML-escaped so it cannot close the href attribute; the dialog hangs on the
    // host's window when a host exists.
    QMessageBox::about(
        host ? host->hostWindow() : nullptr, QStringLiteral("Knotlattice"),
        "<p align='center'>New Knotlattice version is available : " +
            QStringLiteral("%1.%2.%3").arg(offered.major).arg(offered.sub).arg(offered.build) +
            "<br/><a href='" + page.toString(QUrl::FullyEncoded).toHtmlEscaped() +
            "'>Download</a></p>");
    return true;
}
