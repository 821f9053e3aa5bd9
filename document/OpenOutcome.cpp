/*
 * Gathers what was lost or differed when a patch file was opened and turns it into the text shown
 * to the user. The constructor takes the state of the file's record from the parsed contents.
 * addBinding, addLeftOut and addCablesLeftOut then fold in each batch of opener results. The
 * left-out merges keep each name once, in first-seen order, and add up its counts. whole() says
 * whether anything was lost, and report() builds the full message: a capped list of losses with
 * reasons, then any reason the patch cannot be saved, then the notices. takeNotices returns the
 * notices and clears them, so they are shown once.
 */
#include "OpenOutcome.h"

#include "BinaryPacker.h"
#include "BlockManager.h"
#include "DisplayText.h"
#include "PatchFile.h"

#include <QCoreApplication>
#include <QSet>

namespace {

// All strings here are looked up under the one context "OpenOutcome", since these free functions
// have no class to supply it.
QString tr(const char* text)
{
    return QCoreApplication::translate("OpenOutcome", text);
}

// "1 block file" or "3 block files", and the like.
QString counted(int n, const char* one, const char* many)
{
    // For n == 1 the text `one` is used as it is. Otherwise `many` must hold %1, so counted(3, "1
    // block", "%1 blocks") gives "3 blocks".
    return n == 1 ? tr(one) : tr(many).arg(n);
}

// Lines listed in one box at most.
constexpr int maxLines = 20;

// "- name" lines, at most maxLines of them.
QString listing(const QStringList& names)
{
    QString text;
    for (int i = 0; i < names.size() && i < maxLines; ++i)
        text += "- " + util::displayName(names.at(i)) + "\n";
    // With 23 names, 20 lines are written and then "and 3 more".
    if (names.size() > maxLines)
        text += tr("and %1 more\n").arg(names.size() - maxLines);
    return text;
}

} // namespace

OpenOutcome::OpenOutcome(const util::PatchFileContents& contents)
    : recordWhole(contents.complete), recordRefused(contents.refused),
      recordReadable(contents.readable()), damagedStreams(contents.damagedBlocks),
      unnamedDamaged(contents.unnamedDamaged), tooLarge(contents.tooLarge)
{
}

// Lists are appended as they come, so a name may appear more than once; report() turns them into
// sets before looking names up. unnamed is a count and is summed.
void OpenOutcome::addBinding(const PatchOpener::Binding& binding)
{
    unreadable << binding.damaged;
    tooWide << binding.tooWide;
    unnamed += binding.unnamed;
    presumedDamaged << binding.unnamedDamaged;
    different << binding.different;
    ownCode << binding.ownCode;
}

void OpenOutcome::addCablesLeftOut(const PatchOpener::CablesLeftOut& more)
{
    for (const QString& name : more.names) {
        // A name joins the list only the first time it is seen, which keeps first-seen order,
        // while its count keeps adding up across calls.
        if (!cablesLeftOut.counts.contains(name))
            cablesLeftOut.names << name;
        cablesLeftOut.counts[name] += more.counts.value(name);
        // operator[] creates an empty list for a new name, and sockets are then added without
        // duplicates.
        QStringList& sockets = cablesLeftOut.sockets[name];
        for (const QString& socket : more.sockets.value(name)) {
            if (!sockets.contains(socket))
                sockets << socket;
        }
    }
    cablesLeftOut.noTarget += more.noTarget;
    cablesLeftOut.total += more.total;
}

QString OpenOutcome::notices() const
{
    QStringList parts;
    if (!different.isEmpty()) {
        parts << tr("The following local block descriptions were different from those used in "
                    "this patch:\n\n") +
                     listing(different) + tr("\nThese blocks may not operate as expected");
    }
    if (!ownCode.isEmpty()) {
        parts << tr("The patch brings its own code for blocks that the program ships: its "
                    "blocks of these names run the patch's code, not the program's.\n\n") +
                     listing(ownCode);
    }
    // The two notices are parted by a blank line; with neither list filled the result is empty.
    return parts.join(QStringLiteral("\n\n"));
}

QString OpenOutcome::takeNotices()
{
    const QString text = notices();
    // Once cleared, later calls to notices() or report() no longer show these lists.
    different.clear();
    ownCode.clear();
    return text;
}

void OpenOutcome::addLeftOut(const PatchOpener::LeftOut& more)
{
    for (const QString& name : more.names) {
        if (!leftOut.counts.contains(name))
            leftOut.names << name;
        leftOut.counts[name] += more.counts.value(name);
    }
    // Blocks left out for a repeated id are kept apart from those left out for a missing
    // description, so report() can give each its own reason.
    for (const QString& name : more.repeatedNames) {
        if (!leftOut.repeatedCounts.contains(name))
            leftOut.repeatedNames << name;
        leftOut.repeatedCounts[name] += more.repeatedCounts.value(name);
    }
    leftOut.total += more.total;
}

bool OpenOutcome::whole() const
{
    // Notices do not count here. A misfit alone, with nothing lost, still makes the outcome not
    // whole.
    return recordWhole && leftOut.total == 0 && unreadable.isEmpty() && unnamed <= 0 &&
           damagedStreams.isEmpty() && unnamedDamaged == 0 && tooLarge == 0 &&
           cablesLeftOut.total == 0 && commentsLeftOut == 0 && misfit.isEmpty();
}

QString OpenOutcome::report(bool ofFile) const
{
    const QSet<QString> damaged(damagedStreams.cbegin(), damagedStreams.cend());
    const QSet<QString> cannotRead(unreadable.cbegin(), unreadable.cend());
    const QSet<QString> presumed(presumedDamaged.cbegin(), presumedDamaged.cend());
    const QSet<QString> wide(tooWide.cbegin(), tooWide.cend());
    // Reasons are tried in a fixed order, so a name in several sets gets the first match. Too many
    // variables comes first, then damaged, then damaged so that it no longer names its block, then
    // unreadable. Only then come the download failure, a fetch that sent nothing, and "not found".
    auto reason = [&](const QString& name) {
        if (wide.contains(name)) {
            return tr("the block file the patch carries for it declares more than %1 editable "
                      "variables")
                .arg(BlockManager::maxEditableVariables);
        }
        if (damaged.contains(name))
            return tr("the block file the patch carries for it is damaged");
        if (presumed.contains(name))
            return tr("the block file the patch carries for it is damaged so that it no longer "
                      "names its block");
        if (cannotRead.contains(name))
            return tr("the block file the patch carries for it cannot be read");
        if (!fetchFailure.isEmpty())
            return tr("it could not be downloaded (%1)").arg(fetchFailure);
        if (fetched)
            return tr("the repository did not send it");
        return tr("no block description of that name was found");
    };

    QStringList lines;
    // What was read of a record that is not whole is shown; the rest, if any, is lost. A
    // record refused whole has had its warning.
    if (!recordWhole && !recordRefused && recordReadable) {
        lines << tr("- the file does not read as one whole patch: its record is damaged, or "
                    "bytes that are no part of a patch follow it; what could be read is shown");
    } else if (!recordWhole && !recordRefused) {
        lines << tr("- the patch record of the file is damaged: nothing of it could be read");
    }
    for (const QString& name : leftOut.names) {
        lines << tr("- %1 (%2): %3")
                     .arg(util::displayName(name),
                          counted(leftOut.counts.value(name), "1 block", "%1 blocks"),
                          reason(name));
    }
    for (const QString& name : leftOut.repeatedNames) {
        lines << tr("- %1 (%2): an earlier instance has the same id")
                     .arg(util::displayName(name),
                          counted(leftOut.repeatedCounts.value(name), "1 block", "%1 blocks"));
    }
    // Carried files that cost no block, since another description served it, still cost the
    // tab its file: a Save would leave them out.
    QStringList unused = damagedStreams;
    // A damaged file may also be listed as unreadable; this test adds it only once.
    for (const QString& name : unreadable) {
        if (!damaged.contains(name))
            unused << name;
    }
    for (const QString& name : qAsConst(unused)) {
        // Names that cost a block were already told above, with their count.
        if (!leftOut.counts.contains(name)) {
            lines << tr("- %1: %2; another description of it is used")
                         .arg(util::displayName(name), reason(name));
        }
    }
    // The too large and the damaged ones that name no block are among the unnamed too. Those
    // taken for a block's file were told with the block.
    int explained = presumedDamaged.size();
    // explained is shared by the three calls below and spent in their order. With 2 presumed,
    // unnamed 5, tooLarge 1 and unnamedDamaged 1, the first call gets 3 and returns 1, leaving 0,
    // so the other two each return 1.
    auto unexplained = [&explained](int count) {
        const int told = qMin(count, explained);
        explained -= told;
        return count - told;
    };
    const int nameless = unexplained(unnamed - tooLarge - unnamedDamaged);
    const int damagedNameless = unexplained(unnamedDamaged);
    const int large = unexplained(tooLarge);
    if (large > 0) {
        lines << "- " + counted(large, "1 block file the patch carries is too large",
                                "%1 block files the patch carries are too large");
    }
    if (damagedNameless > 0) {
        lines << "- " + counted(damagedNameless, "1 block file the patch carries is damaged",
                                "%1 block files the patch carries are damaged");
    }
    if (nameless > 0) {
        lines << "- " + counted(nameless, "1 block file the patch carries cannot be read",
                                "%1 block files the patch carries cannot be read");
    }
    for (const QString& name : cablesLeftOut.names) {
        // At most the first 8 sockets of a name are listed.
        lines << tr("- %1 (%2): on %3, which the block's description here does not have")
                     .arg(util::displayName(name),
                          counted(cablesLeftOut.counts.value(name), "1 cable", "%1 cables"),
                          cablesLeftOut.sockets.value(name).mid(0, 8).join(QStringLiteral(", ")));
    }
    if (cablesLeftOut.noTarget > 0) {
        lines << "- " + counted(cablesLeftOut.noTarget,
                                "1 cable leads to a block the patch does not hold",
                                "%1 cables lead to blocks the patch does not hold");
    }
    if (commentsLeftOut > 0) {
        lines
            << "- " + counted(commentsLeftOut, "1 comment", "%1 comments") + ": " +
                   tr("a patch holds at most %1 comments").arg(BinaryPacker::highestCommentId + 1);
    }

    QStringList parts;
    if (!lines.isEmpty()) {
        QString text = tr("Part of the patch could not be opened:") + "\n\n";
        // Same cap as listing(): at most 20 lines, then a count of the rest.
        for (int i = 0; i < lines.size() && i < maxLines; ++i)
            text += lines.at(i) + "\n";
        if (lines.size() > maxLines)
            text += tr("and %1 more").arg(lines.size() - maxLines) + "\n";
        // chopped(1) drops the last newline, so the parts join with exactly one blank line.
        parts << text.chopped(1);
    }
    if (!misfit.isEmpty())
        parts << tr("The patch opened, but it cannot be saved as it is: %1").arg(misfit);
    // notices() leaves the lists in place, so the same notices still show in a later report.
    const QString notes = notices();
    if (!notes.isEmpty())
        parts << notes;
    if (parts.isEmpty())
        return QString();
    QString text = parts.join(QStringLiteral("\n\n"));
    // Only a file-backed open that is not whole gets this note. A misfit alone earns it, while
    // notices alone do not.
    if (ofFile && !whole()) {
        text += "\n\n" + tr("The tab is not tied to the file: Save asks where to save the "
                            "patch, and the file stays as it is.");
    }
    return text;
}
