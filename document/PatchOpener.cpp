#include "PatchOpener.h"

#include "BinaryPacker.h"
#include "BlockDescription.h"
#include "BlockInstance.h"
#include "BlockManager.h"
#include "PatchDocument.h"
#include "PatchScene.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <vector>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PatchOpener", text);
}

// An input or an output: the block's id and the socket's number.
quint64 socketKey(qint32 block, qint32 socket)
{
    return (quint64(quint32(block)) << 32) | quint32(socket);
}

const BlockDescription* descriptionOf(const PatchDocument* document, const QString& name,
                                      const PatchOpener::Library& library)
{
    const BlockDescription* found = document->getBlockDescription(name);
    return found ? found : library(name);
}

} // namespace

PatchOpener::Binding PatchOpener::bindBlocks(PatchDocument* document, const PackedPatch& patch,
                                             const QList<QByteArray>& blockFiles,
                                             const Library& library)
{
    Binding binding;
    QSet<QString> damaged;
    for (const QByteArray& bytes : blockFiles) {
        bool tooWide = false;
        const BlockDescription carried = BlockManager::loadBlock(
            bytes, BlockDescription::OriginPatch, QString(), QString(), &tooWide);
        if (carried.name.isEmpty()) {
            // What is left of a damaged file may still say whose it was.
            const QString name = BlockManager::blockName(bytes);
            if (name.isEmpty()) {
                ++binding.unnamed;
            } else if (!damaged.contains(name)) {
                damaged.insert(name);
                binding.damaged << name;
                if (tooWide)
                    binding.tooWide << name;
            }
        }
        const BlockDescription* known = library(carried.name);
        if (!known || known->hash != carried.hash)
            document->addBlockDescription(carried);
    }

    QSet<QString> notFound;
    QSet<QString> different;
    QSet<QString> ownCode;
    for (const PackedInstance& instance : patch.blocks) {
        const BlockDescription* found = descriptionOf(document, instance.name, library);
        if (found && !found->name.isEmpty() &&
            found == document->getBlockDescription(found->name)) {
            binding.usesCarried = true;
            // The patch's own code runs in place of the shipped block's.
            const BlockDescription* shipped = library(found->name);
            if (shipped && shipped->origin == BlockDescription::OriginLibrary &&
                shipped->hash != found->hash && !ownCode.contains(found->name)) {
                ownCode.insert(found->name);
                binding.ownCode << found->name;
            }
        }
        if (!found || found->name.isEmpty()) {
            if (damaged.contains(instance.name) || notFound.contains(instance.name))
                continue;
            notFound.insert(instance.name);
            binding.notFound << instance.name;
            binding.notFoundHashes << instance.hash;
        } else if (found->hash != instance.hash && !instance.hash.isEmpty() &&
                   instance.name != QLatin1String("Audio Input") &&
                   instance.name != PatchDocument::audioOutputName &&
                   !different.contains(instance.name)) {
            different.insert(instance.name);
            binding.different << instance.name;
        }
    }
    // A file damaged so that it no longer names its block is most likely the file of a block
    // the patch uses and nothing serves: the repository is not asked for what the patch
    // brought itself. With fewer such files than missing names, some are truly missing.
    if (!binding.notFound.isEmpty() && binding.unnamed >= binding.notFound.size()) {
        binding.unnamedDamaged = binding.notFound;
        binding.notFound.clear();
        binding.notFoundHashes.clear();
    }
    return binding;
}

int PatchOpener::addBlocks(PatchDocument* document, const PackedPatch& patch,
                           const Library& library, LeftOut* leftOutReport)
{
    LeftOut report;
    QStringList& leftOutNames = report.names;
    QHash<QString, int>& leftOut = report.counts;
    int& total = report.total;
    // A second instance of an id would take the first one's place, and a Save would then write
    // fewer blocks than the file holds.
    QSet<qint32> ids;
    ids.reserve(patch.blocks.size());
    for (const PackedInstance& packed : patch.blocks) {
        if (ids.contains(packed.id)) {
            if (!report.repeatedCounts.contains(packed.name))
                report.repeatedNames << packed.name;
            ++report.repeatedCounts[packed.name];
            ++total;
            continue;
        }
        ids.insert(packed.id);
        const BlockDescription* description = descriptionOf(document, packed.name, library);
        if (!description || description->name.isEmpty()) {
            if (!leftOut.contains(packed.name))
                leftOutNames << packed.name;
            ++leftOut[packed.name];
            ++total;
            continue;
        }
        BlockInstance instance;
        instance.id = packed.id;
        instance.x = packed.x;
        instance.y = packed.y;
        instance.nodeId = packed.nodeValue != 0 ? packed.nodeValue : patch.nodeId;
        instance.description = description;
        // Stored values are all kept; an older patch may hold fewer than the description has.
        instance.values = packed.values;
        for (size_t i = size_t(instance.values.size()); i < description->variables.size(); ++i)
            instance.values << PatchDocument::initialValue(description->variables[i]);
        document->addBlock(packed.name, packed.x, packed.y, &instance);
    }
    for (const QString& name : qAsConst(leftOutNames)) {
        qDebug().noquote() << tr("%1 block(s) %2 left out: the description is missing")
                                  .arg(leftOut.value(name))
                                  .arg(name);
    }
    if (leftOutReport)
        *leftOutReport = report;
    return total;
}

int PatchOpener::addCables(PatchDocument* document, const PackedPatch& patch,
                           CablesLeftOut* leftOutReport)
{
    struct Cable
    {
        int number;
        qint32 out;
        qint32 outSocket;
        qint32 in;
        qint32 inSocket;
        bool kept;
    };
    // The canvas's rule, played through in stored order: each cable takes its two sockets from
    // whatever cable held them.
    std::vector<Cable> cables;
    QHash<quint64, size_t> onInput;
    QHash<quint64, size_t> onOutput;
    int dropped = 0;
    auto take = [&](QHash<quint64, size_t>& sockets, quint64 key, size_t index) {
        const auto held = sockets.find(key);
        if (held == sockets.end()) {
            sockets.insert(key, index);
            return;
        }
        if (cables[*held].kept) {
            cables[*held].kept = false;
            ++dropped;
        }
        *held = index;
    };

    CablesLeftOut leftOut;
    // A cable to or from a socket the block's description lacks is part of the patch that did
    // not come through: a Save would write the patch without it.
    auto lacks = [&leftOut](const BlockInstance* block, bool input, qint32 socket) {
        const QString& name = block->description->name;
        if (!leftOut.counts.contains(name))
            leftOut.names << name;
        ++leftOut.counts[name];
        QStringList& sockets = leftOut.sockets[name];
        const QString label = (input ? tr("input %1") : tr("output %1")).arg(qint64(socket) + 1);
        if (!sockets.contains(label))
            sockets << label;
        ++leftOut.total;
    };

    QSet<qint32> patchIds;
    patchIds.reserve(patch.blocks.size());
    for (const PackedInstance& packed : patch.blocks)
        patchIds.insert(packed.id);

    int number = 0;
    QSet<qint32> ids;
    ids.reserve(patch.blocks.size());
    for (const PackedInstance& packed : patch.blocks) {
        // The instance of a repeated id was left out; its cables are not the first one's.
        const bool repeated = ids.contains(packed.id);
        ids.insert(packed.id);
        const BlockInstance* from = repeated ? nullptr : document->blockInstance(packed.id);
        for (const QList<qint32>& cable : packed.connections) {
            const int thisNumber = number++;
            // Cables of an instance left out go with it.
            if (!from || cable.size() != 3)
                continue;
            if (!document->acceptsConnection(packed.id, cable.at(0), cable.at(1), cable.at(2))) {
                const BlockInstance* to = document->blockInstance(cable.at(1));
                if (!patchIds.contains(cable.at(1))) {
                    ++leftOut.noTarget;
                    ++leftOut.total;
                } else if (to &&
                           (cable.at(0) < 0 || cable.at(0) >= from->description->outputs.size())) {
                    lacks(from, false, cable.at(0));
                } else if (to) {
                    lacks(to, true, cable.at(2));
                }
                continue;
            }
            const size_t index = cables.size();
            cables.push_back({thisNumber, packed.id, cable.at(0), cable.at(1), cable.at(2), true});
            take(onInput, socketKey(cable.at(1), cable.at(2)), index);
            take(onOutput, socketKey(packed.id, cable.at(0)), index);
        }
    }
    if (leftOutReport)
        *leftOutReport = leftOut;
    for (const Cable& cable : cables) {
        if (cable.kept)
            document->addConnection(cable.number, cable.out, cable.outSocket, cable.in,
                                    cable.inSocket);
    }
    if (dropped == 1) {
        qWarning().noquote() << tr("One cable of the patch was left out: a socket takes one "
                                   "cable, and the last one to it was kept.");
    } else if (dropped > 1) {
        qWarning().noquote() << tr("%1 cables of the patch were left out: a socket takes one "
                                   "cable, and the last one to each was kept.")
                                    .arg(dropped);
    }
    return dropped;
}

int PatchOpener::addComments(PatchDocument* document, const PackedPatch& patch)
{
    // The ids a record can store: a later comment of an id takes one that no comment of the
    // patch has, the lowest above 0 first and 0 last, as the writer numbers them.
    const qint32 highest = BinaryPacker::highestCommentId;
    std::vector<bool> taken(size_t(highest) + 1, false);
    for (const Comment& comment : patch.comments) {
        if (comment.id >= 0 && comment.id <= highest)
            taken[size_t(comment.id)] = true;
    }
    std::vector<bool> used(size_t(highest) + 1, false);
    qint32 next = 1;
    bool zeroFree = !taken[0];
    int leftOut = 0;

    const int before = document->patchScene()->shortenedComments();
    for (const Comment& comment : patch.comments) {
        qint32 id = comment.id;
        if (id < 0 || id > highest || used[size_t(id)]) {
            while (next <= highest && taken[size_t(next)])
                ++next;
            if (next <= highest) {
                id = next++;
            } else if (zeroFree) {
                id = 0;
                zeroFree = false;
            } else {
                ++leftOut;
                continue;
            }
            taken[size_t(id)] = true;
        }
        used[size_t(id)] = true;
        document->addComment(id, comment.x, comment.y, comment.text);
    }
    const int cut = document->patchScene()->shortenedComments() - before;
    if (cut == 1) {
        qWarning().noquote() << tr("One comment of the patch is too long to show whole: the "
                                   "canvas shows its start. Its whole text is kept and saved, and "
                                   "editing the comment shows it.");
    } else if (cut > 1) {
        qWarning().noquote() << tr("%1 comments of the patch are too long to show whole: the "
                                   "canvas shows the start of each. Their whole text is kept and "
                                   "saved, and editing a comment shows it.")
                                    .arg(cut);
    }
    return leftOut;
}
