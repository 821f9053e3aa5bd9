#include "SeedImport.h"

#include "RepositoryProtocol.h"
#include "RepositoryStore.h"
#include "ServerLimits.h"

#include "BlockManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

bool readFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

// For "patches/a.ktl" this reads "patches/a.ktl.txt"; a missing or unreadable file gives the
// fallback.
QString sideText(const QString& path, const QString& fallback)
{
    QByteArray bytes;
    if (!readFile(path + ".txt", bytes))
        return fallback;
    return QString::fromUtf8(bytes).trimmed();
}

QString tooLarge(const QString& path)
{
    return QStringLiteral("%1 is larger than 16 MiB, which the editor cannot download").arg(path);
}

// Reported when the store refuses an added patch or block.
QString noRoom(const QString& path, const char* list)
{
    return QStringLiteral("%1 would make the %2 list larger than the editor reads, or larger "
                          "than one user's share of it (%3 entries, %4 bytes of the reply)")
        .arg(path, QLatin1String(list))
        .arg(serverlimits::maxUserListEntries)
        .arg(serverlimits::maxUserListReplyBytes);
}

} // namespace

SeedImport::Result SeedImport::apply(RepositoryStore& store, const QString& folder, QString* error)
{
    QString message;
    // Lets `return failWith(...)` record the reason and end the transaction lambda with false in
    // one step.
    auto failWith = [&message](const QString& text) {
        message = text;
        return false;
    };
    const QDir dir(folder);
    if (!dir.exists()) {
        if (error)
            *error = QStringLiteral("no such folder: %1").arg(folder);
        return Result::Failed;
    }
    RepositoryStore::Counts counts;
    if (!store.counts(counts)) {
        if (error)
            *error = QStringLiteral("cannot read the repository");
        return Result::Failed;
    }
    // Any user, patch, block or comment counts as content, so a seed never merges into existing
    // data.
    if (counts.users + counts.patches + counts.blocks + counts.comments > 0)
        return Result::NotEmpty;

    // Tells a repository found filled inside the transaction apart from a real failure.
    bool notEmpty = false;
    const bool ok = store.transaction([&] {
        // Checked again inside the transaction: another process may have filled it.
        RepositoryStore::Counts now;
        if (!store.counts(now))
            return failWith(QStringLiteral("cannot read the repository"));
        if (now.users + now.patches + now.blocks + now.comments > 0) {
            notEmpty = true;
            return false;
        }
        QByteArray bytes;
        int owner = 0;
        const QString usersPath = dir.filePath(QStringLiteral("users.txt"));
        if (QFileInfo::exists(usersPath)) {
            if (!readFile(usersPath, bytes))
                return failWith(QStringLiteral("cannot read %1").arg(usersPath));
            // Trimming also removes the CR of CRLF files; blank lines and lines starting with '#'
            // are skipped.
            for (const QByteArray& line : bytes.split('\n')) {
                const QString text = QString::fromUtf8(line).trimmed();
                if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
                    continue;
                // The name ends at the first space, and the trimmed rest is the password: "alice
                // my pass" gives the name alice and the password "my pass". A line with no space
                // is rejected.
                const int blank = text.indexOf(QLatin1Char(' '));
                if (blank <= 0)
                    return failWith(
                        QStringLiteral("users.txt: \"%1\" is not \"name password\"").arg(text));
                const QString name = text.left(blank);
                if (!RepositoryStore::acceptableUserName(name))
                    return failWith(
                        QStringLiteral("users.txt: \"%1\" is not a user name: it has control "
                                       "characters or more than 100 characters")
                            .arg(name));
                int uid = 0;
                const auto added =
                    store.addUser(name, text.mid(blank + 1).trimmed().toUtf8(), &uid);
                // A refusal from `addUser` is reported as a name listed twice.
                if (added == RepositoryStore::Outcome::Refused)
                    return failWith(QStringLiteral("users.txt names %1 twice").arg(name));
                if (added != RepositoryStore::Outcome::Done)
                    return failWith(QStringLiteral("cannot add the user %1").arg(name));
                // The first user added becomes the owner of everything seeded below.
                if (!owner)
                    owner = uid;
            }
        }
        const QString versionPath = dir.filePath(QStringLiteral("version.txt"));
        if (QFileInfo::exists(versionPath)) {
            if (!readFile(versionPath, bytes))
                return failWith(QStringLiteral("cannot read %1").arg(versionPath));
            // "1.2.3" gives {1, 2, 3}, while "1.2" fails the count and "1.x.3" fails toInt.
            const QStringList numbers = QString::fromUtf8(bytes).trimmed().split(QLatin1Char('.'));
            bool good = numbers.size() == 3;
            int v[3] = {0, 0, 0};
            for (int i = 0; good && i < 3; ++i)
                v[i] = numbers.at(i).toInt(&good);
            if (!good)
                return failWith(QStringLiteral("version.txt: expected major.sub.build"));
            if (!store.setVersion(v[0], v[1], v[2]))
                return failWith(QStringLiteral("cannot set the version"));
        }

        // Sorted by name, so entries are added in a repeatable order; a missing folder gives an
        // empty list.
        const QStringList patchFiles = QDir(dir.filePath(QStringLiteral("patches")))
                                           .entryList({"*.ktl"}, QDir::Files, QDir::Name);
        const QStringList blockFiles =
            QDir(dir.filePath(QStringLiteral("blocks")))
                .entryList({"*.xml", "*.block"}, QDir::Files, QDir::Name);
        // An owner is required only when there are patches or blocks to own.
        if ((!patchFiles.isEmpty() || !blockFiles.isEmpty()) && !owner)
            return failWith(QStringLiteral("users.txt names no user to own the seeded entries"));

        for (const QString& name : patchFiles) {
            const QString path = dir.filePath(QStringLiteral("patches/") + name);
            RepositoryStore::Patch patch;
            if (!readFile(path, patch.data))
                return failWith(QStringLiteral("cannot read %1").arg(path));
            if (!RepositoryStore::acceptableFile(patch.data))
                return failWith(tooLarge(path));
            patch.uid = owner;
            // `completeBaseName` drops only the last suffix: "My.Patch.ktl" becomes the name
            // "My.Patch".
            patch.name = QFileInfo(name).completeBaseName();
            patch.filename = name;
            patch.description = sideText(path, QStringLiteral("A patch of the seed."));
            const auto added = store.addPatch(patch);
            if (added == RepositoryStore::Outcome::Refused)
                return failWith(noRoom(path, "patch"));
            if (added != RepositoryStore::Outcome::Done)
                return failWith(QStringLiteral("cannot add %1").arg(path));
        }
        QSet<QString> blockNames;
        for (const QString& name : blockFiles) {
            const QString path = dir.filePath(QStringLiteral("blocks/") + name);
            RepositoryStore::Block block;
            if (!readFile(path, block.data))
                return failWith(QStringLiteral("cannot read %1").arg(path));
            if (!RepositoryStore::acceptableFile(block.data))
                return failWith(tooLarge(path));
            // `readBlockFile` fills the block's name and category from the file.
            if (!RepositoryProtocol::readBlockFile(block.data, &block.name, &block.category))
                return failWith(QStringLiteral("%1 is not a block file").arg(path));
            block.uid = owner;
            block.title = block.name;
            block.filename = name;
            block.hash = BlockManager::blockHash(block.data);
            // A failure here is reported as a category longer than
            // `serverlimits::maxTextPartBytes`.
            if (!RepositoryProtocol::checkBlockFile(block.data, block.name, block.hash,
                                                    &block.category))
                return failWith(QStringLiteral("%1: its category is longer than %2 bytes")
                                    .arg(path)
                                    .arg(serverlimits::maxTextPartBytes));
            block.description = sideText(path, QStringLiteral("A block of the seed."));
            // One entry a name: the editor fetches a missing block by its name alone.
            if (blockNames.contains(block.name))
                return failWith(
                    QStringLiteral("%1 names the block %2 again").arg(path, block.name));
            blockNames.insert(block.name);
            const auto added = store.addBlock(block);
            if (added == RepositoryStore::Outcome::Refused)
                return failWith(noRoom(path, "block"));
            if (added != RepositoryStore::Outcome::Done)
                return failWith(QStringLiteral("cannot add %1").arg(path));
        }
        return true;
    });
    // `notEmpty` is checked before the message, so a repository filled by another process after
    // the first check gives NotEmpty rather than Failed.
    if (ok)
        return Result::Applied;
    if (notEmpty)
        return Result::NotEmpty;
    if (error)
        *error = message.isEmpty() ? QStringLiteral("the repository's database failed") : message;
    return Result::Failed;
}
