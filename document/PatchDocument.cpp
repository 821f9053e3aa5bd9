/*
 * Holds one patch as id-keyed maps of block instances, cables and comments, and keeps the
 * PatchScene's items in step with them, inside a QGraphicsView. Scene signals arrive at the
 * handler methods, which check a change against RecordFit where needed and push an undo command
 * onto the document's QUndoStack. The mutators (addBlock, addConnection, editVariable, addComment
 * and the rest) change the maps first, then the scene, then mark the document changed. Cables,
 * socket tables and mainOutput point into the maps by raw pointer, so every removal detaches
 * cables before an entry goes. A cached RecordFit tally (fitTally, valid while fitCounted) is
 * grown by each mutator and counted afresh when a check fails or a description's origin changes.
 */
#include "PatchDocument.h"

#include "AddBlockCommand.h"
#include "AddCommentCommand.h"
#include "AddConnectionCommand.h"
#include "CanvasBlock.h"
#include "DisplayText.h"
#include "DocumentHost.h"
#include "EditCommentCommand.h"
#include "MoveBlockCommand.h"
#include "PatchComment.h"
#include "PatchScene.h"
#include "RemoveBlockCommand.h"
#include "RemoveCommentCommand.h"
#include "RemoveConnectionCommand.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGraphicsItem>
#include <QLocale>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// The description name that marks an audio output; isAudioOutput and createBlockInstance both
// compare against it.
const QString PatchDocument::audioOutputName = QStringLiteral("Audio Output");

namespace {

// An instance with no description is never counted as an audio output.
bool isAudioOutput(const BlockInstance& instance)
{
    return instance.description && instance.description->name == PatchDocument::audioOutputName;
}

} // namespace

// The :: prefix calls the free function of the same name rather than this static member, which
// would recurse.
QString PatchDocument::initialValue(const Variable& variable)
{
    return ::initialValue(variable);
}

PatchDocument::PatchDocument(DocumentHost* host, QWidget* parent)
    : QGraphicsView(parent), host(host)
{
    emit hasChanged(false);
    // Both are children of the view, but the destructor deletes them itself so that it controls
    // the order.
    stack = new QUndoStack(this);
    scene = new PatchScene(this);

    // Callers keep pointers into `descriptions`: a shared hash would detach on our next write and
    // leave them in the other copy.
    descriptions.setSharable(false);

    info.name = QStringLiteral("new patch");
    // Seconds since the epoch in UTC, cut to 32 bits as the info record holds them.
    info.date = quint32(QDateTime::currentDateTimeUtc().toSecsSinceEpoch());
    info.lang = qint32(QLocale::system().language());

    setScene(scene);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setDragMode(QGraphicsView::RubberBandDrag);
    // The scene is fixed at 4000 by 4000; centreView aims at its middle, 2000 by 2000.
    setSceneRect(0, 0, 4000, 4000);
    // The point in the middle stays there when the view changes size, as when a patch opened
    // before the window was shown gets its room: it is what the patch file stores.
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // Host actions that exist are added to the widget so the ActionsContextMenu policy lists them;
    // a name the host lacks is skipped.
    for (const char* name : {"delete", "copy", "paste", "comment"}) {
        if (QAction* action = host->getAction(QString::fromLatin1(name)))
            addAction(action);
    }
    setContextMenuPolicy(Qt::ActionsContextMenu);

    scene->setBlockNameCheck(
        [host](const QString& name) { return host->blockDescription(name, true) != nullptr; });
    connect(scene, &PatchScene::beginUndo, this, &PatchDocument::beginUndoMacro);
    connect(scene, &PatchScene::endUndo, this, &PatchDocument::endUndoMacro);
    // Scene requests go to the handlers, which push undo commands; a new cable goes first to
    // connectionRequested, which checks the fit before pushing.
    connect(scene, &PatchScene::blockAdded, this, &PatchDocument::addBlockHandler);
    connect(scene, &PatchScene::blockMoved, this, &PatchDocument::moveBlockHandler);
    connect(scene, &PatchScene::blockRemoved, this, &PatchDocument::removeBlockHandler);
    connect(scene, &PatchScene::connectionAdded, this, &PatchDocument::connectionRequested);
    connect(scene, &PatchScene::connectionRemoved, this, &PatchDocument::removeConnectionHandler);
    connect(scene, &PatchScene::commentRemoved, this, &PatchDocument::removeCommentHandler);
    // Every move of the stack's index sets the enabled state of the host's undo and redo actions.
    connect(stack, &QUndoStack::indexChanged, this, &PatchDocument::undoHandler);
    if (QAction* comment = host->getAction(QStringLiteral("comment")))
        connect(comment, &QAction::triggered, this, &PatchDocument::addCommentHandler);
    // After each undo or redo the scene drops whatever it had pending for the step.
    connect(this, &PatchDocument::undoCompleted, scene, &PatchScene::cancelUndo);
    connect(this, &PatchDocument::redoCompleted, scene, &PatchScene::cancelUndo);
}

PatchDocument::~PatchDocument()
{
    // Nothing may reach back into a document that is going: no handler runs, no selection or
    // stack signal leaves, and the items go while the instances they show still exist.
    closing = true;
    stack->blockSignals(true);
    scene->blockSignals(true);
    // Cables go before blocks, selection muted, while the instances they show still exist.
    scene->clearItems();
    // The view lets go of the scene before it is deleted, so it holds no pointer to a deleted
    // scene.
    setScene(nullptr);
    delete scene;
    scene = nullptr;
    // The stack goes after the scene; push and the macro slots check `closing`, so nothing reaches
    // it in between.
    delete stack;
    stack = nullptr;
}

// ---- mutators -------------------------------------------------------------------------------

BlockInstance* PatchDocument::createBlockInstance(const QString& name, const BlockInstance* source)
{
    // A copy keeps the source's id and replaces any stored instance with that id; otherwise a new
    // instance is made from the host's description with the next id. Example: with instances 3 and
    // 7 stored, a new block gets id 8.
    if (source) {
        // The scene draws every stored instance from its description.
        if (!source->description)
            return nullptr;
        BlockInstance copy = *source;
        // The source's cables are not ours; they come back as they are added.
        copy.inputs.clear();
        copy.outputs.clear();

        // The replaced instance loses its cables and item, and its id goes into replacedIds, which
        // from then on makes acceptsConnection refuse any cable to or from that id.
        const auto existing = instances.find(copy.id);
        if (existing != instances.end()) {
            qWarning().noquote() << tr("Replace [%1] instance with id:")
                                            .arg(util::displayName(source->description->name)) +
                                        QLatin1Char(' ') + QString::number(copy.id);
            replacedIds.insert(copy.id);
            retireInstance(existing->second);
            instances.erase(existing);
        }
        const qint32 id = copy.id;
        // The entry was erased above if it existed, so this always inserts; the returned pointer
        // and mainOutput stay valid until this entry is erased.
        BlockInstance& stored = instances.emplace(id, std::move(copy)).first->second;
        // The cached tally grows only while it is valid; when it is not, the next fits() counts
        // the whole patch anyway.
        if (fitCounted)
            fitTally.add(stored);
        if (isAudioOutput(stored))
            audioOutputs.insert(id);
        // On the copy path the name decides: a copy added under audioOutputName becomes the main
        // output outright, otherwise a missing main output is chosen again from audioOutputs.
        if (name == audioOutputName)
            mainOutput = &stored;
        else if (!mainOutput)
            chooseMainOutput();
        return &stored;
    }

    // A second main audio output is refused with a warning and a null result.
    if (name == audioOutputName && mainOutput) {
        qWarning().noquote() << tr("You have already added a main audio output to your patch.");
        return nullptr;
    }
    const BlockDescription* description = host->blockDescription(name, true);
    if (!description)
        return nullptr;

    BlockInstance instance;
    // A new instance starts at node 0, with one value per variable, in the description's order.
    instance.id = highestInstanceId() + 1;
    instance.nodeId = 0;
    instance.description = description;
    for (const Variable& variable : description->variables)
        instance.values.append(initialValue(variable));

    const qint32 id = instance.id;
    BlockInstance& stored = instances.emplace(id, std::move(instance)).first->second;
    if (fitCounted)
        fitTally.add(stored);
    if (isAudioOutput(stored))
        audioOutputs.insert(id);
    if (name == audioOutputName)
        mainOutput = &stored;
    return &stored;
}

// Takes an instance out of every table that points at it, without erasing its map entry; the
// caller erases it.
void PatchDocument::retireInstance(BlockInstance& instance)
{
    if (mainOutput == &instance)
        mainOutput = nullptr;
    audioOutputs.erase(instance.id);
    // The ids are gathered first because dropConnection removes entries from the very socket
    // tables the loops read.
    std::vector<qint32> attached;
    attached.reserve(size_t(instance.inputs.size() + instance.outputs.size()));
    for (const BlockConnection* connection : qAsConst(instance.inputs))
        attached.push_back(connection->id);
    for (const BlockConnection* connection : qAsConst(instance.outputs))
        attached.push_back(connection->id);
    // A cable from one of the block's outputs to one of its inputs is in both tables.
    std::sort(attached.begin(), attached.end());
    // Example: cable 5 from output 0 to input 1 of the same block gives {5, 5}, which becomes {5}.
    attached.erase(std::unique(attached.begin(), attached.end()), attached.end());
    for (const qint32 id : attached)
        dropConnection(id);
    // No cable is left on the item, so its removal asks for nothing.
    scene->removeBlockItem(instance.id);
}

// Leaves mainOutput null when no audio output remains; otherwise takes the first id in
// audioOutputs, which must name a stored instance, as at() throws for a missing one.
void PatchDocument::chooseMainOutput()
{
    mainOutput = nullptr;
    if (!audioOutputs.empty())
        mainOutput = &instances.at(*audioOutputs.begin());
}

BlockInstance* PatchDocument::addBlock(const QString& name, int x, int y,
                                       const BlockInstance* source)
{
    BlockInstance* instance = createBlockInstance(name, source);
    if (instance) {
        // The position goes to the instance as well as to its item, so what is saved matches what
        // is shown.
        instance->x = x;
        instance->y = y;
        scene->addBlockItem(instance, x, y);
    }
    markChanged();
    return instance;
}

void PatchDocument::moveBlock(int id, int x, int y)
{
    // An unknown id is ignored and marks nothing.
    const auto found = instances.find(id);
    if (found == instances.end())
        return;
    found->second.x = x;
    found->second.y = y;
    scene->moveBlockItem(id, x, y);
    markChanged();
}

// Unlike retireInstance, cables are not dropped here: their pointers to this block are nulled so
// detachConnection skips that end, and the item removal asks for each cable to go.
void PatchDocument::removeBlock(int id)
{
    const auto found = instances.find(id);
    if (found == instances.end())
        return;
    BlockInstance* instance = &found->second;
    const bool wasMainOutput = mainOutput == instance;
    if (wasMainOutput)
        mainOutput = nullptr;
    audioOutputs.erase(id);

    // Every cable on the block is in its socket tables; none may keep pointing at it.
    for (const BlockConnection* cable : qAsConst(instance->inputs))
        connections.at(cable->id).inBlock = nullptr;
    for (const BlockConnection* cable : qAsConst(instance->outputs))
        connections.at(cable->id).outBlock = nullptr;
    // The item asks for the removal of each of its cables before it goes.
    scene->removeBlockItem(id);
    instances.erase(id);
    // A new main output is chosen only when the removed block was the main one.
    if (wasMainOutput)
        chooseMainOutput();
    markChanged();
}

// Refuses ids replaced by a copy, unknown ids, and socket indexes outside the description's range.
// Example: a description with two outputs accepts output socket 0 or 1 only.
bool PatchDocument::acceptsConnection(int outBlockId, int outBlockSocketId, int inBlockId,
                                      int inBlockSocketId) const
{
    if (replacedIds.contains(outBlockId) || replacedIds.contains(inBlockId))
        return false;
    const auto out = instances.find(outBlockId);
    const auto in = instances.find(inBlockId);
    if (out == instances.end() || in == instances.end())
        return false;
    // Every stored instance has a description, as createBlockInstance makes none without one.
    return outBlockSocketId >= 0 && outBlockSocketId < out->second.description->outputs.size() &&
           inBlockSocketId >= 0 && inBlockSocketId < in->second.description->inputs.size();
}

// Each socket holds at most one cable. Example: cable 3 leaves output 0 of block 2; adding cable 8
// from that socket drops 3 before 8 is stored.
bool PatchDocument::addConnection(int id, int outBlockId, int outBlockSocketId, int inBlockId,
                                  int inBlockSocketId)
{
    if (!acceptsConnection(outBlockId, outBlockSocketId, inBlockId, inBlockSocketId))
        return false;
    const auto out = instances.find(outBlockId);
    const auto in = instances.find(inBlockId);
    // The tally counts the new cable without taking off the cables dropped below; fits() counts
    // afresh when a grown tally fails.
    if (fitCounted)
        fitTally.addCable();

    if (connections.count(id))
        dropConnection(id);
    if (const BlockConnection* onInput = in->second.inputs.value(inBlockSocketId))
        dropConnection(onInput->id);
    if (const BlockConnection* onOutput = out->second.outputs.value(outBlockSocketId))
        dropConnection(onOutput->id);
    // The socket tables hold pointers to this entry, which stays put until dropConnection erases
    // it.
    BlockConnection& connection = connections[id];
    connection.id = id;
    connection.outBlock = &out->second;
    connection.inBlock = &in->second;
    connection.outBlockSocketId = outBlockSocketId;
    connection.inBlockSocketId = inBlockSocketId;
    out->second.outputs.insert(outBlockSocketId, &connection);
    in->second.inputs.insert(inBlockSocketId, &connection);
    // The scene gets the cable only after the model holds it.
    scene->addConnection(id, outBlockId, outBlockSocketId, inBlockId, inBlockSocketId);
    markChanged();
    return true;
}

void PatchDocument::detachConnection(const BlockConnection& connection)
{
    // A socket table may already hold a later cable on that socket; that one stays.
    if (connection.outBlock &&
        connection.outBlock->outputs.value(connection.outBlockSocketId) == &connection)
        connection.outBlock->outputs.remove(connection.outBlockSocketId);
    // An end whose block pointer removeBlock has nulled is skipped.
    if (connection.inBlock &&
        connection.inBlock->inputs.value(connection.inBlockSocketId) == &connection)
        connection.inBlock->inputs.remove(connection.inBlockSocketId);
}

// Detaches from the socket tables, removes the scene's cable, and only then erases the entry, so
// neither keeps a pointer to an erased cable. It marks nothing; removeConnection does.
void PatchDocument::dropConnection(qint32 id)
{
    const auto found = connections.find(id);
    if (found == connections.end())
        return;
    detachConnection(found->second);
    scene->removeConnection(id);
    connections.erase(found);
}

void PatchDocument::removeConnection(int id)
{
    // An unknown id leaves the changed flag as it was.
    if (!connections.count(id))
        return;
    dropConnection(id);
    markChanged();
}

void PatchDocument::editVariable(int blockId, int variableId, const QString& value)
{
    const auto found = instances.find(blockId);
    // A block or variable index out of range is ignored.
    if (found == instances.end() || variableId < 0 || variableId >= found->second.values.size())
        return;
    // The tally swaps the old value list for the new one while the old one still exists.
    if (fitCounted) {
        QStringList after = found->second.values;
        after[variableId] = value;
        fitTally.replaceValues(found->second.values, after);
    }
    found->second.values[variableId] = value;
    // The host hears of the new value, and the scene redraws to show it.
    host->variableChanged(blockId, variableId, value);
    scene->update();
    markChanged();
}

Comment* PatchDocument::addComment(int id, int x, int y, const QString& text)
{
    // Re-adding an existing id first removes the old item; removingComment makes
    // editCommentHandler ignore the last edit the item reports as it goes.
    if (comments_.count(id)) {
        removingComment = id;
        scene->removeComment(id);
        removingComment = -1;
        comments_.erase(id);
    }
    Comment& stored = comments_[id];
    stored.id = id;
    stored.x = x;
    stored.y = y;
    stored.text = text;
    if (fitCounted)
        fitTally.add(stored);
    // Signals are connected only when the scene returns an item for the comment.
    if (PatchComment* item = scene->addComment(id, x, y, &stored)) {
        connect(item, &PatchComment::edited, this, &PatchDocument::editCommentHandler);
        connect(item, &PatchComment::linkActivated, this, &PatchDocument::commentLink);
    }
    scene->editComment(id, x, y, text);
    markChanged();
    return &stored;
}

Comment* PatchDocument::addComment(int x, int y)
{
    // The new comment gets the next id after the highest stored, then the view takes the focus and
    // the item opens for typing.
    Comment* stored = addComment(highestCommentId() + 1, x, y);
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    setFocus();
    scene->editComment(stored->id);
    return stored;
}

void PatchDocument::editComment(int id, int x, int y, const QString& text)
{
    const auto found = comments_.find(id);
    if (found == comments_.end())
        return;
    // The tally swaps the old text for the new one before the stored text changes.
    if (fitCounted)
        fitTally.replaceText(found->second.text, text);
    found->second.text = text;
    found->second.x = x;
    found->second.y = y;
    scene->editComment(id, x, y, text);
    markChanged();
}

void PatchDocument::removeComment(int id)
{
    // An unknown id is ignored.
    if (!comments_.count(id))
        return;
    // An item that loses its focus as it goes reports a last edit; that edit is not wanted.
    removingComment = id;
    scene->removeComment(id);
    removingComment = -1;
    comments_.erase(id);
}

void PatchDocument::clear()
{
    // One selection report while every instance still exists; nothing selected goes after it.
    scene->deselectAll();
    // Cables go first, so each removeBlock finds empty socket tables; each loop takes the first
    // entry again because removal breaks iteration.
    while (!connections.empty())
        removeConnection(connections.begin()->first);
    while (!instances.empty())
        removeBlock(instances.begin()->first);
}

// Sets the level in one scaling from the identity: level 3 scales by zoomFactor cubed, level -2 by
// its inverse squared; level 0 returns without marking the document changed.
void PatchDocument::setZoomLevel(int zoomLevel)
{
    // A stored level scaled step by step took 65,535 steps and overflowed past 5,080.
    const int level = qBound(-maxReadZoomLevel, zoomLevel, maxReadZoomLevel);
    info.zoomLevel = level;
    resetTransform();
    if (level == 0)
        return;
    const double factor = std::pow(zoomFactor, level);
    scale(factor, factor);
    markChanged();
}

// Sets the flag and reports it, even when it is unchanged.
void PatchDocument::setChanged(bool changed)
{
    changed_ = changed;
    emit hasChanged(changed);
}

// The first description of a name is kept and a later one of the same name is ignored;
// descriptionCategories holds pointers into `descriptions`.
void PatchDocument::addBlockDescription(const BlockDescription& description)
{
    if (descriptions.contains(description.name))
        return;
    const auto stored = descriptions.insert(description.name, description);
    descriptionCategories[stored->category].append(&*stored);
}

void PatchDocument::updateDescriptionOrigin(const QString& name,
                                            BlockDescription::BlockOrigin origin)
{
    const auto found = descriptions.find(name);
    // An unknown name or an unchanged origin keeps the cached tally.
    if (found == descriptions.end() || found->origin == origin)
        return;
    found->origin = origin;
    // Whether its file is carried may have changed: the next check counts afresh.
    fitCounted = false;
}

// ---- queries --------------------------------------------------------------------------------

const BlockInstance* PatchDocument::blockInstance(int id) const
{
    // Null for an unknown id.
    const auto found = instances.find(id);
    return found == instances.end() ? nullptr : &found->second;
}

// The map's last entry is its highest id, so the list runs in id order, lowest first.
InstanceList PatchDocument::blockInstances() const
{
    InstanceList list;
    list.reserve(int(instances.size()));
    for (const auto& entry : instances)
        list.append(&entry.second);
    return list;
}

QList<const BlockConnection*> PatchDocument::blockConnections() const
{
    QList<const BlockConnection*> list;
    list.reserve(int(connections.size()));
    for (const auto& entry : connections)
        list.append(&entry.second);
    return list;
}

const BlockConnection* PatchDocument::blockConnection(int id) const
{
    const auto found = connections.find(id);
    return found == connections.end() ? nullptr : &found->second;
}

QList<Comment*> PatchDocument::comments()
{
    QList<Comment*> list;
    list.reserve(int(comments_.size()));
    for (auto& entry : comments_)
        list.append(&entry.second);
    return list;
}

Comment* PatchDocument::comment(int id)
{
    const auto found = comments_.find(id);
    return found == comments_.end() ? nullptr : &found->second;
}

// Never below 0, so on an empty patch, or one holding only negative ids such as -4, the next new
// id is 1.
int PatchDocument::highestInstanceId() const
{
    return instances.empty() ? 0 : std::max(0, instances.rbegin()->first);
}

int PatchDocument::highestConnectionId() const
{
    return connections.empty() ? 0 : std::max(0, connections.rbegin()->first);
}

int PatchDocument::highestCommentId() const
{
    return comments_.empty() ? 0 : std::max(0, comments_.rbegin()->first);
}

InstanceList PatchDocument::selectedInstances() const
{
    InstanceList list;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    // Only block items that still carry an instance are listed.
    for (QGraphicsItem* item : selected) {
        if (item->type() != CanvasBlock::Type)
            continue;
        if (const BlockInstance* instance = static_cast<CanvasBlock*>(item)->instance())
            list.append(instance);
    }
    return list;
}

QList<Comment*> PatchDocument::selectedComments()
{
    QList<Comment*> list;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    for (QGraphicsItem* item : selected) {
        if (item->type() != PatchComment::Type)
            continue;
        // Looked up by id, so an item whose comment is no longer stored is skipped.
        if (Comment* stored = comment(static_cast<PatchComment*>(item)->id()))
            list.append(stored);
    }
    return list;
}

const BlockDescription* PatchDocument::getBlockDescription(const QString& name) const
{
    const auto found = descriptions.constFind(name);
    return found == descriptions.constEnd() ? nullptr : &*found;
}

// One entry per carried description among the instances, read from its file path when one is set,
// else taken from the raw data it already holds. If any file cannot be read, the result is empty
// and *ok is false; ok may be null.
QHash<QString, BlockDescription> PatchDocument::getUserBlockFiles(bool* ok) const
{
    if (ok)
        *ok = true;
    QHash<QString, BlockDescription> files;
    for (const auto& entry : instances) {
        const BlockDescription* description = entry.second.description;
        if (!RecordFit::isCarried(description) || files.contains(description->name))
            continue;
        BlockDescription carried;
        carried.name = description->name;
        carried.fileName = description->fileName;
        carried.filePath = description->filePath;
        if (carried.filePath.isEmpty()) {
            carried.rawData = description->rawData;
        } else {
            QFile file(carried.filePath);
            if (!file.open(QIODevice::ReadOnly)) {
                qWarning().noquote() << QStringLiteral("Could not read file : ") + carried.filePath;
                if (ok)
                    *ok = false;
                return {};
            }
            carried.rawData = file.readAll();
        }
        files.insert(carried.name, carried);
    }
    return files;
}

// ---- undo -----------------------------------------------------------------------------------

void PatchDocument::push(QUndoCommand* command)
{
    // A command pushed while the document closes is discarded.
    if (closing) {
        delete command;
        return;
    }
    // A push while the stack steps would drop the redo tail, the running command with it. Such
    // a request only follows from the running command itself, so it is carried out in place.
    if (stepping) {
        command->redo();
        delete command;
        return;
    }
    // A keyboard move still waiting for its relay would otherwise take this step in.
    scene->closePendingMove();
    // QUndoStack::push runs the command's redo() as it takes it in.
    stack->push(command);
}

void PatchDocument::undo()
{
    // Open macros are closed first, since QUndoStack will not undo inside a macro still being
    // built; macroDepth says how many are open.
    while (macroDepth > 0) {
        --macroDepth;
        stack->endMacro();
    }
    // While `stepping` is set, a push from the running command is carried out in place.
    stepping = true;
    stack->undo();
    stepping = false;
    emit undoCompleted();
}

void PatchDocument::redo()
{
    while (macroDepth > 0) {
        --macroDepth;
        stack->endMacro();
    }
    stepping = true;
    stack->redo();
    stepping = false;
    emit redoCompleted();
}

void PatchDocument::selectAll()
{
    scene->selectAll();
}

void PatchDocument::clearUndoStack()
{
    stack->clear();
}

// Each open macro is counted so that undo, redo and endUndoMacro know how many are open.
void PatchDocument::beginUndoMacro(QString text)
{
    if (closing)
        return;
    scene->closePendingMove();
    ++macroDepth;
    stack->beginMacro(text);
}

void PatchDocument::endUndoMacro()
{
    // The macro may already be closed by an undo or redo; a late close must not end another.
    if (closing || macroDepth == 0)
        return;
    --macroDepth;
    stack->endMacro();
}

void PatchDocument::undoHandler(int index)
{
    QAction* undoAction = host->getAction(QStringLiteral("undo"));
    QAction* redoAction = host->getAction(QStringLiteral("redo"));
    // Example: with three commands at index 3 only undo is enabled; at index 0 only redo is.
    const int count = stack->count();
    const bool canUndo = count > 0 && index > 0;
    const bool canRedo = count > 0 && index < count;
    if (undoAction)
        undoAction->setEnabled(canUndo);
    if (redoAction)
        redoAction->setEnabled(canRedo);
}

// ---- handlers -------------------------------------------------------------------------------

void PatchDocument::addBlockHandler(QString descriptionName, int x, int y)
{
    // The block as createBlockInstance will make it.
    BlockInstance block;
    block.description = host->blockDescription(descriptionName, true);
    if (block.description) {
        block.id = highestInstanceId() + 1;
        for (const Variable& variable : block.description->variables)
            block.values.append(initialValue(variable));
        const QString refused = tr("The block was not added. %1");
        const QString item = RecordFit::problem(block);
        if (!item.isEmpty()) {
            qWarning().noquote() << refused.arg(item);
            return;
        }
        if (!fits([&block](RecordFit::Tally& tally) { tally.add(block); }, refused))
            return;
    }
    push(new AddBlockCommand(this, descriptionName, x, y, nullptr));
}

void PatchDocument::addBlockInstanceHandler(QString descriptionName, int x, int y,
                                            const BlockInstance* initInstance)
{
    // Pushed without a fit check.
    push(new AddBlockCommand(this, descriptionName, x, y, initInstance));
}

void PatchDocument::moveBlockHandler(int id, int x, int y)
{
    push(new MoveBlockCommand(this, id, x, y));
}

void PatchDocument::removeBlockHandler(int id)
{
    push(new RemoveBlockCommand(this, id));
}

void PatchDocument::addConnectionHandler(int id, int outBlockId, int outBlockSocketId,
                                         int inBlockId, int inBlockSocketId)
{
    push(new AddConnectionCommand(this, id, outBlockId, outBlockSocketId, inBlockId,
                                  inBlockSocketId));
}

void PatchDocument::removeConnectionHandler(int id, int outBlockId, int outBlockSocketId,
                                            int inBlockId, int inBlockSocketId)
{
    push(new RemoveConnectionCommand(this, id, outBlockId, outBlockSocketId, inBlockId,
                                     inBlockSocketId));
}

void PatchDocument::addCommentHandler()
{
    // The comment action reaches every open document; only the host's current one acts on it.
    if (closing || host->currentDocument() != this)
        return;
    // An empty comment stands in for the one to be added, so the tally grows by exactly one
    // comment.
    if (!fits([](RecordFit::Tally& tally) { tally.add(Comment()); },
              tr("The comment was not added. %1")))
        return;
    const QPointF click = scene->lastClickPosition();
    push(new AddCommentCommand(this, int(click.x()), int(click.y()), 0));
}

void PatchDocument::addCommentInstanceHandler(int id, int x, int y, QString text)
{
    if (closing)
        return;
    scene->closePendingMove();
    // The comment is added under its id and its text is then set, two commands in one macro.
    stack->beginMacro(QStringLiteral("add comment"));
    push(new AddCommentCommand(this, x, y, id));
    push(new EditCommentCommand(this, id, x, y, text));
}

void PatchDocument::editCommentHandler(int id, int x, int y, QString text)
{
    // Ignored for the comment being removed and for unknown ids.
    if (id == removingComment || !comments_.count(id))
        return;
    const Comment& stored = comments_.at(id);
    Comment edited = stored;
    edited.text = text;
    const QString refused = tr("The comment keeps its earlier text. %1");
    // The comment's own limits are checked first, then the whole record with its text swapped.
    QString reason = RecordFit::problem(edited);
    if (!reason.isEmpty()) {
        qWarning().noquote() << refused.arg(reason);
    } else if (fits([&](RecordFit::Tally& tally) { tally.replaceText(stored.text, text); },
                    refused)) {
        push(new EditCommentCommand(this, id, x, y, text));
        return;
    }
    // The item shows what was typed; it goes back to what the patch holds.
    scene->editComment(id, stored.x, stored.y, stored.text);
}

void PatchDocument::connectionRequested(int id, int outBlockId, int outBlockSocketId, int inBlockId,
                                        int inBlockSocketId)
{
    // Builds a copy of the block the cable leaves, with a local cable in its output table, to
    // check that block's record; the copy and the cable go when the method returns. A cable that
    // is not accepted is forwarded without the check.
    if (acceptsConnection(outBlockId, outBlockSocketId, inBlockId, inBlockSocketId)) {
        // The block it leaves, with the cable.
        BlockInstance from = instances.at(outBlockId);
        BlockConnection cable;
        cable.outBlock = &instances.at(outBlockId);
        cable.inBlock = &instances.at(inBlockId);
        cable.outBlockSocketId = outBlockSocketId;
        cable.inBlockSocketId = inBlockSocketId;
        from.outputs.insert(outBlockSocketId, &cable);
        const QString refused = tr("The cable was not added. %1");
        const QString item = RecordFit::problem(from);
        if (!item.isEmpty()) {
            qWarning().noquote() << refused.arg(item);
            return;
        }
        if (!fits([](RecordFit::Tally& tally) { tally.addCable(); }, refused))
            return;
    }
    addConnectionHandler(id, outBlockId, outBlockSocketId, inBlockId, inBlockSocketId);
}

bool PatchDocument::acceptsValue(int blockId, int variableId, const QString& value)
{
    // An unknown block or variable has nothing to check, so the value is accepted.
    const auto found = instances.find(blockId);
    if (found == instances.end() || variableId < 0 || variableId >= found->second.values.size())
        return true;
    const BlockInstance& stored = found->second;
    BlockInstance edited = stored;
    edited.values[variableId] = value;
    const QString refused = tr("The value was not changed. %1");
    QString reason = RecordFit::problem(edited);
    if (!reason.isEmpty()) {
        qWarning().noquote() << refused.arg(reason);
    } else if (fits(
                   [&](RecordFit::Tally& tally) {
                       tally.replaceValues(stored.values, edited.values);
                   },
                   refused)) {
        return true;
    }
    // On refusal the host is told the stored value again so its editor shows what the patch holds.
    host->variableChanged(blockId, variableId, stored.values.at(variableId));
    return false;
}

bool PatchDocument::acceptsPaste(const QList<const BlockInstance*>& blocks,
                                 const QList<const Comment*>& comments,
                                 const QString& refused) const
{
    // Each block and comment is first checked on its own, and the first problem stops the paste;
    // then all are checked together in one tally.
    for (const BlockInstance* block : blocks) {
        const QString reason = RecordFit::problem(*block);
        if (!reason.isEmpty()) {
            qWarning().noquote() << refused.arg(reason);
            return false;
        }
    }
    for (const Comment* comment : comments) {
        const QString reason = RecordFit::problem(*comment);
        if (!reason.isEmpty()) {
            qWarning().noquote() << refused.arg(reason);
            return false;
        }
    }
    return fits(
        [&](RecordFit::Tally& tally) {
            for (const BlockInstance* block : blocks)
                tally.add(*block);
            for (const Comment* comment : comments)
                tally.add(*comment);
        },
        refused);
}

// Grows a copy of the cached tally, never the cache itself. A tally counted afresh that fails is
// final; a kept one that fails is counted afresh and grown again. Example: a cache still counting
// a dropped cable refuses, the fresh count passes. fitTally and fitCounted change inside this
// const method.
bool PatchDocument::fits(const std::function<void(RecordFit::Tally&)>& grow,
                         const QString& refused) const
{
    auto count = [this] {
        QList<const Comment*> list;
        for (const auto& entry : comments_)
            list.append(&entry.second);
        fitTally = RecordFit::tally(blockInstances(), list);
        fitCounted = true;
    };
    const bool kept = fitCounted;
    if (!kept)
        count();
    RecordFit::Tally after = fitTally;
    grow(after);
    QString reason = RecordFit::problem(after, info);
    // The kept tally may count more than the patch holds.
    if (!reason.isEmpty() && kept) {
        count();
        after = fitTally;
        grow(after);
        reason = RecordFit::problem(after, info);
    }
    if (reason.isEmpty())
        return true;
    qWarning().noquote() << refused.arg(reason);
    return false;
}

void PatchDocument::removeCommentHandler(int id)
{
    push(new RemoveCommentCommand(this, id));
}

// ---- view -----------------------------------------------------------------------------------

void PatchDocument::commentLink(QString link)
{
    // Only links ending in .ktl are opened, with the platform's separators.
    if (link.endsWith(QLatin1String(".ktl")))
        host->openFromPath(QDir::toNativeSeparators(link));
}

// The viewport's middle, not the widget's: the scroll bars moved the point on every save and
// reopen. centerOn() truncates its scroll offsets, so a point truncated in turn came back a pixel
// off whenever the viewport's size was odd; the lowest whole point at or after the exact middle
// comes back where it was.
QPoint PatchDocument::savedCentre() const
{
    const QWidget* port = viewport();
    const QPointF centre =
        viewportTransform().inverted().map(QPointF(port->width() / 2.0, port->height() / 2.0));
    // Far below a scene unit, above the rounding of the mapping.
    constexpr double slack = 1e-6;
    // Example: a middle at 1999.9999997 comes back as 2000, one at 2000.5 as 2001.
    return QPoint(int(std::ceil(centre.x() - slack)), int(std::ceil(centre.y() - slack)));
}

void PatchDocument::centreView()
{
    // The middle of the 4000 by 4000 scene rect.
    centerOn(2000, 2000);
}

void PatchDocument::zoomStep(bool in)
{
    // Held where a file's level is held, so that a saved patch reopens as it was shown; a
    // step that changes nothing marks nothing.
    const int level = info.zoomLevel + (in ? 1 : -1);
    // A step past the level range in either direction is refused.
    if (level > maxReadZoomLevel || level < -maxReadZoomLevel)
        return;
    info.zoomLevel = level;
    // Scales the current transform by one step, so zoomFactor squared undone by one step out
    // leaves zoomFactor.
    const double factor = in ? zoomFactor : 1.0 / zoomFactor;
    scale(factor, factor);
    markChanged();
}

void PatchDocument::zoomIn()
{
    zoomStep(true);
}

void PatchDocument::zoomOut()
{
    zoomStep(false);
}

void PatchDocument::zoomReset()
{
    info.zoomLevel = 0;
    resetTransform();
    // Marks the document changed even when the level was already 0.
    markChanged();
}

void PatchDocument::wheelEvent(QWheelEvent* event)
{
    // Only Control held alone zooms, one step per event whatever the delta's size; a vertical
    // delta of zero or less zooms out.
    if (event->modifiers() == Qt::ControlModifier) {
        zoomStep(event->angleDelta().y() > 0);
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}
