#pragma once

#include "PatchOpener.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace util {
struct PatchFileContents;
}

// What one open of a patch brought into its document and what it could not. Every way a patch
// opens (a file, a download, the firmware image, blocks fetched for it) answers to this one
// rule: the document takes its file's path only when the outcome is whole, so that a Save can
// never write back less than the file held.
class OpenOutcome
{
public:
    OpenOutcome() = default;
    // The record as the file reader found it, and its carried parts that did not inflate.
    explicit OpenOutcome(const util::PatchFileContents& contents);

    // The carried files that do not read as block descriptions, and what the user is told of
    // the blocks the patch binds to (notices).
    void addBinding(const PatchOpener::Binding& binding);
    // The instances that were not built.
    void addLeftOut(const PatchOpener::LeftOut& leftOut);
    // The cables and comments that were not built.
    void addCablesLeftOut(const PatchOpener::CablesLeftOut& cables);
    void addCommentsLeftOut(int count) { commentsLeftOut += count; }
    // Why the document as opened could not be saved (RecordFit); a tab that cannot save what
    // it opened does not stand for its file.
    void setMisfit(const QString& reason) { misfit = reason; }
    // The notices about the blocks the patch binds to, which report() would add, taken out
    // of it: for an open that stops to ask for its missing blocks first.
    QString takeNotices();
    // The blocks the library lacked were asked of the repository.
    void setFetched() { fetched = true; }
    // Or they could not be had, for that reason.
    void setFetchFailed(const QString& reason) { fetchFailure = reason; }

    bool whole() const;
    // The one warning of the open: what was left out (blocks, cables, comments, carried files,
    // a record not read whole), each with its reason; why the patch cannot be saved as it is;
    // then the notices. Empty when there is nothing to tell. `ofFile`: the patch came from a
    // file, which its tab is then not tied to unless whole.
    QString report(bool ofFile) const;

private:
    QString notices() const;

    bool recordWhole = true;
    bool recordRefused = false;
    bool recordReadable = true;
    QStringList different;
    QStringList ownCode;
    QStringList presumedDamaged;
    PatchOpener::CablesLeftOut cablesLeftOut;
    int commentsLeftOut = 0;
    QString misfit;
    bool fetched = false;
    QString fetchFailure;
    QStringList damagedStreams;
    QStringList unreadable;
    QStringList tooWide;
    int unnamed = 0;
    int unnamedDamaged = 0;
    int tooLarge = 0;
    PatchOpener::LeftOut leftOut;
};
