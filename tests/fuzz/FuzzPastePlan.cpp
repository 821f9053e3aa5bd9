/*
 * Fuzzes PastePlan two ways from one input. pasteRaw treats the bytes as a clipboard payload, once
 * raw and once as wrapped Base64 text, and requires both plans to agree. copyThenPaste instead
 * reads the bytes as choices that build a selection of blocks, cables and comments; it copies the
 * selection through util::selectionRecord and util::clipboardPayload, pastes the text back, and
 * checks that the plan reproduces the selection. Both paths run checkPlan, which holds the
 * properties every plan must keep. Blocks is built once and supplies the descriptions, while
 * Document turns a target document's used ids, click point and Echo ownership into a
 * PastePlan::Target.
 */
#include "FuzzPastePlan.h"

#include "BlockConnection.h"
#include "BlockInstance.h"
#include "BlockManager.h"
#include "ClipboardPayload.h"
#include "PastePlan.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <tuple>

namespace {

// Aborting makes the fuzzer record the current input as a crash, so each broken property is
// reported together with the input that broke it.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "paste plan property broken: %s\n", what);
        std::abort();
    }
}

// Writes one `<var socket="in"/>` for each input and then one `<var socket="out"/>` for each
// output, with `extra` placed after them inside `data`; for example, xml("Mix", 2, 1) gives two
// input vars and one output var.
QByteArray xml(const char* name, int inputs, int outputs, const char* extra = "")
{
    QByteArray vars;
    for (int i = 0; i < inputs; ++i)
        vars += "<var socket=\"in\"/>";
    for (int i = 0; i < outputs; ++i)
        vars += "<var socket=\"out\"/>";
    return QByteArray("<block name=\"") + name + "\"><category>Math</category><data name=\"d\">" +
           vars + extra + "</data><function name=\"f\"/></block>\n";
}

// The editor's library, a carried user block and another file of the same name.
struct Blocks
{
    // A std::map keeps the address of each value stable, which lets `placeable` hold pointers into
    // it.
    std::map<QString, BlockDescription> library;
    BlockDescription echo;
    BlockDescription otherEcho;
    QList<const BlockDescription*> placeable;

    // echo and otherEcho share the name "Echo" but have different sockets (1 in and 2 out, against
    // 3 in and 1 out). A document that owns otherEcho therefore holds a conflicting file under the
    // carried block's name.
    Blocks()
    {
        for (const QByteArray& file :
             {xml("Osc", 1, 1,
                  "<var name=\"freq\" value=\"2.000000\"/><var name=\"t[4]\" value=\"1,2,3,4\"/>"),
              xml("Mix", 2, 1), xml("Audio Output", 2, 0), xml("Zero", 0, 0)}) {
            BlockDescription d = BlockManager::loadBlock(file, BlockDescription::OriginLibrary);
            const QString name = d.name;
            library[name] = d;
        }
        echo = BlockManager::loadBlock(xml("Echo", 1, 2), BlockDescription::OriginPatch);
        otherEcho = BlockManager::loadBlock(xml("Echo", 3, 1), BlockDescription::OriginPatch);
        // Every placeable entry points into this object: four library entries and the carried
        // echo; otherEcho is never placed.
        for (const auto& entry : library)
            placeable << &entry.second;
        placeable << &echo;
    }
    const BlockDescription* find(const QString& name) const
    {
        const auto it = library.find(name);
        return it == library.end() ? nullptr : &it->second;
    }
};

// A function-local static is built on the first call and kept for the rest of the process, so the
// description pointers it hands out stay valid across all inputs.
const Blocks& blocks()
{
    static const Blocks b;
    return b;
}

// Hands out the input's bytes as values; zeros once they run out.
class Bytes
{
public:
    explicit Bytes(const QByteArray& data) : data(data) {}
    // Once the input is used up, every read yields 0, so any input, including an empty one, drives
    // the generators to a finite end.
    quint32 u8() { return pos < data.size() ? quint8(data[pos++]) : 0; }
    quint32 u16() { return (u8() << 8) | u8(); }
    quint32 u32() { return (u16() << 16) | u16(); }
    // Yields u8() % n, which lies in 0..n-1, and yields 0 for n == 0 without dividing; for
    // example, below(6) on byte 14 gives 2.
    quint32 below(quint32 n) { return n ? u8() % n : 0; }

    // The five kinds probe the 16-bit id range: small ids that often repeat (1..6), any 16-bit
    // value, values just past 16 bits (65536..131071), zero, and the top four values
    // (65532..65535).
    qint32 id()
    {
        switch (u8() % 5) {
        case 0:
            return qint32(1 + below(6)); // small, often repeated
        case 1:
            return qint32(u16());
        case 2:
            return qint32(65536 + u16());
        case 3:
            return 0;
        default:
            return qint32(65535 - below(4));
        }
    }
    // Three of the six selectors give ordinary places in 0..3999; the rest give negatives down to
    // -199, values far past 16 bits (60000..125535), or a range centred on zero (-32768..32767).
    qint32 coordinate()
    {
        switch (u8() % 6) {
        case 0:
            return -qint32(below(200));
        case 1:
            return qint32(60000 + u16());
        case 2:
            return qint32(u16()) - 32768;
        default:
            return qint32(u16() % 4000);
        }
    }
    // Besides ordinary and negative fractions, the click can be NaN or ±1e300; truncated must cope
    // with both.
    double clickCoordinate()
    {
        switch (u8() % 8) {
        case 0:
            return std::nan("");
        case 1:
            return (u8() & 1 ? -1 : 1) * 1e300;
        case 2:
            return -double(u16()) - u8() / 256.0;
        default:
            return double(u16() % 4000) + u8() / 256.0;
        }
    }
    // Returns up to six characters drawn from an alphabet that includes XML specials and
    // non-Latin-1 characters, which exercises escaping in the record and the payload.
    QString text(bool forValues)
    {
        static const QString alphabet = QStringLiteral("aZ09 ,.<>\"&;\u00e9\u20ac");
        QString out;
        const quint32 length = below(7);
        for (quint32 i = 0; i < length; ++i) {
            QChar c = alphabet.at(int(below(quint32(alphabet.size()))));
            // Text meant for block values never contains ';'; every ';' is turned into ','.
            if (forValues && c == QLatin1Char(';'))
                c = QLatin1Char(',');
            out += c;
        }
        return out;
    }

private:
    QByteArray data;
    int pos = 0;
};

// What the document pasted into holds, as the plan sees it.
struct Document
{
    // Ids the document already uses for blocks; the plan must not give these to pasted blocks.
    QSet<qint32> instanceIds;
    QSet<qint32> commentIds;
    // Cables in the plan must number on from this value.
    qint32 highestConnectionId = 0;
    QPointF click;
    // When set, the document resolves "Echo" to otherEcho, so a carried Echo meets a file that
    // differs from it.
    bool ownsEcho = false;

    PastePlan::Target target() const
    {
        PastePlan::Target t;
        const bool own = ownsEcho;
        // `own` is captured by value, so the returned Target does not depend on this Document
        // staying alive.
        t.documentDescription = [own](const QString& name) -> const BlockDescription* {
            return own && name == QLatin1String("Echo") ? &blocks().otherEcho : nullptr;
        };
        t.libraryDescription = [](const QString& name) { return blocks().find(name); };
        t.instanceIds = instanceIds;
        t.commentIds = commentIds;
        t.highestConnectionId = highestConnectionId;
        t.click = click;
        return t;
    }
};

// NaN fails v == v and maps to 0. Other values are clamped to ±1e9 before the cast, so the
// conversion stays within qint32 and truncates toward zero: 1e300 gives 1000000000, 120.5 gives
// 120, and -3.5 gives -3.
qint32 truncated(double v)
{
    if (v != v)
        return 0;
    return qint32(std::max(-1e9, std::min(1e9, v)));
}

// True when every id lies in 1..limit, is not in `used`, and appears only once; an empty list is
// true.
bool freshIds(const QList<qint32>& ids, const QSet<qint32>& used, qint32 limit)
{
    QSet<qint32> seen;
    for (const qint32 id : ids) {
        if (id < 1 || id > limit || used.contains(id) || seen.contains(id))
            return false;
        seen.insert(id);
    }
    return true;
}

// What every plan must keep, whatever the input.
void checkPlan(const PastePlan& plan, const Document& doc)
{
    const PastePlan::Target target = doc.target();
    // Resolves a name in a fixed order: the document's own description first, then a file carried
    // in the plan, then the library.
    auto describe = [&](const QString& name) -> const BlockDescription* {
        if (const BlockDescription* own = target.documentDescription(name))
            return own;
        for (const BlockDescription& carried : plan.descriptions) {
            if (carried.name == name)
                return &carried;
        }
        return target.libraryDescription(name);
    };

    // True when the list has no duplicate names.
    auto once = [](const QStringList& names) {
        return QSet<QString>(names.cbegin(), names.cend()).size() == names.size();
    };
    check(once(plan.notFound), "not-found names once each");
    check(once(plan.different), "different names once each");
    check(once(plan.held), "held names once each");
    // A held name keeps the document's own file, so neither a "different" listing nor a carried
    // file under that name may appear.
    for (const QString& name : plan.held) {
        check(!plan.different.contains(name), "a held name is not listed as different too");
        for (const BlockDescription& carried : plan.descriptions)
            check(carried.name != name, "a held name's carried file is not taken");
    }
    if (plan.recordEmpty)
        check(plan.instances.isEmpty() && plan.comments.isEmpty(), "an empty record adds nothing");
    if (!plan.notFound.isEmpty())
        check(plan.cables.isEmpty() && plan.comments.isEmpty(), "a lacking patch is not assembled");

    QList<qint32> ids;
    QHash<qint32, const BlockDescription*> byId;
    for (const PastePlan::Instance& instance : plan.instances) {
        const BlockDescription* d = describe(instance.name);
        check(d && !d->name.isEmpty(), "every pasted block has a description");
        // `d` is checked before it is dereferenced; values may run past the variables but never
        // fall short of them.
        check(size_t(instance.values.size()) >= d->variables.size(), "values are padded");
        check(!plan.notFound.contains(instance.name), "a pasted block was found");
        ids << instance.id;
        byId.insert(instance.id, d);
    }
    check(freshIds(ids, doc.instanceIds, PastePlan::maxId), "block ids are fresh and fit 16 bits");

    // Cable ids start right after the document's highest id, with a negative highest treated as 0;
    // qint64 keeps `next++` from overflowing. For example, a highest of 4 means the cables must be
    // 5, 6, 7 and so on.
    qint64 next = qint64(std::max(0, doc.highestConnectionId)) + 1;
    for (const PastePlan::Cable& cable : plan.cables) {
        check(cable.id == next++, "cable ids run on from the highest");
        // QHash::value yields nullptr for an id that is not a pasted block, and the check below
        // catches that.
        const BlockDescription* from = byId.value(cable.outBlock);
        const BlockDescription* to = byId.value(cable.inBlock);
        check(from && to, "cables join pasted blocks");
        check(cable.outSocket >= 0 && cable.outSocket < from->outputs.size(),
              "cables leave an output the block has");
        check(cable.inSocket >= 0 && cable.inSocket < to->inputs.size(),
              "cables enter an input the block has");
    }

    QList<qint32> commentIds;
    for (const Comment& comment : plan.comments)
        commentIds << comment.id;
    check(freshIds(commentIds, doc.commentIds, PastePlan::maxCommentId),
          "comment ids are fresh and fit 16 bits");
}

// Builds up to five used block ids and up to three comment ids. Each is clamped to at least 1
// because id() can return 0, and duplicates collapse in the sets. The highest connection id is
// either 0 or a 16-bit value.
Document makeDocument(Bytes& in)
{
    Document doc;
    const quint32 blocksUsed = in.below(6);
    for (quint32 i = 0; i < blocksUsed; ++i)
        doc.instanceIds.insert(std::max(1, in.id()));
    const quint32 commentsUsed = in.below(4);
    for (quint32 i = 0; i < commentsUsed; ++i)
        doc.commentIds.insert(std::max(1, in.id()));
    doc.highestConnectionId = in.u8() & 1 ? qint32(in.u16()) : 0;
    // Reading x in its own statement fixes the byte order: as two arguments of one constructor
    // call, the two reads would be unsequenced.
    const double x = in.clickCoordinate();
    doc.click = QPointF(x, in.clickCoordinate());
    doc.ownsEcho = in.u8() % 4 == 0;
    return doc;
}

// Breaks the text into lines of 76 characters, each ending in CRLF; for example, 100 characters
// become 76 + CRLF + 24 + CRLF, which tests that fromText ignores line breaks.
QString base64(const QByteArray& payload, bool wrapped)
{
    const QString text = QString::fromLatin1(payload.toBase64());
    if (!wrapped)
        return text;
    QString out;
    for (int i = 0; i < text.size(); i += 76)
        out += text.mid(i, 76) + QStringLiteral("\r\n");
    return out;
}

using CableKey = std::tuple<qint32, qint32, qint32, qint32>;

// Cable ids are left out and the keys are sorted, so two plans compare by which sockets they join,
// whatever their order or numbering.
std::vector<CableKey> cableKeys(const PastePlan& plan)
{
    std::vector<CableKey> keys;
    for (const PastePlan::Cable& c : plan.cables)
        keys.emplace_back(c.outBlock, c.outSocket, c.inBlock, c.inSocket);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The bytes as a payload from anywhere: raw, and as the Base64 text another program wrapped.
void pasteRaw(const QByteArray& bytes)
{
    Document doc;
    // A fixed document: blocks 1, 2 and 7 and comment 3 are taken, and cables continue from 4.
    doc.instanceIds = {1, 2, 7};
    doc.commentIds = {3};
    doc.highestConnectionId = 4;
    doc.click = QPointF(120.5, 80.25);
    const PastePlan plan = PastePlan::fromPayload(bytes, doc.target());
    checkPlan(plan, doc);

    const PastePlan fromText = PastePlan::fromText(base64(bytes, true), doc.target());
    check(fromText.instances.size() == plan.instances.size() &&
              fromText.comments.size() == plan.comments.size() &&
              fromText.descriptions.size() == plan.descriptions.size() &&
              cableKeys(fromText) == cableKeys(plan) && fromText.notFound == plan.notFound,
          "wrapped Base64 text pastes like the bytes");
}

// A selection made from the bytes, copied and pasted: it comes back whole, placed from the
// click, under fresh ids.
void copyThenPaste(Bytes& in)
{
    const Document doc = makeDocument(in);
    const Blocks& b = blocks();

    // A deque does not move existing elements when more are appended, so the pointers that cables
    // and `selection` keep to blocks, cables and notes stay valid.
    std::deque<BlockInstance> instances;
    std::deque<BlockConnection> cables;
    std::deque<Comment> notes;
    const quint32 count = in.below(7);
    for (quint32 i = 0; i < count; ++i) {
        instances.emplace_back();
        BlockInstance& block = instances.back();
        block.description = b.placeable.at(int(in.below(quint32(b.placeable.size()))));
        block.id = in.id();
        // Two out of three selector values give nodeId 0; the third gives a full 32-bit value.
        block.nodeId = in.u8() % 3 ? 0 : qint32(in.u32());
        block.x = in.coordinate();
        block.y = in.coordinate();
        for (size_t v = 0; v < block.description->variables.size(); ++v)
            block.values << in.text(true);
    }
    // One block outside the selection, as a cable's far end.
    BlockInstance outside;
    // Mix with id 1 stands outside the selection; cables to it must not come back in the paste.
    outside.id = 1;
    outside.description = b.find("Mix");
    for (BlockInstance& from : instances) {
        const quint32 n = in.below(3);
        for (quint32 c = 0; c < n; ++c) {
            cables.emplace_back();
            BlockConnection& cable = cables.back();
            // `to` ranges over 0..size, and `size` itself means the outside block; with three
            // blocks, to == 3 picks `outside`.
            const quint32 to = in.below(quint32(instances.size()) + 1);
            cable.outBlock = &from;
            cable.inBlock = to < instances.size() ? &instances[to] : &outside;
            // Socket numbers reach up to 3, which is more than some blocks have; the expected
            // cables below leave those out.
            cable.outBlockSocketId = qint32(in.below(4));
            cable.inBlockSocketId = qint32(in.below(4));
            // The cable is registered under its output socket on `from`, which is where the loop
            // over expected cables reads it.
            from.outputs.insert(cable.outBlockSocketId, &cable);
        }
    }
    const quint32 commentCount = in.below(4);
    for (quint32 i = 0; i < commentCount; ++i)
        notes.push_back(Comment{in.id(), in.coordinate(), in.coordinate(), in.text(false)});

    InstanceList selection;
    QHash<const BlockInstance*, int> index;
    // left and top start at the largest value and right and bottom at the smallest, so the first
    // item sets the bounding box. An empty selection gives 0 for left and top, and the span is
    // then never computed from right and bottom.
    qint64 left = notes.empty() && instances.empty() ? 0 : std::numeric_limits<qint64>::max();
    qint64 top = left;
    qint64 right = std::numeric_limits<qint64>::min();
    qint64 bottom = right;
    for (const BlockInstance& block : instances) {
        // A block's position in `selection` is also the position of its pasted copy in
        // plan.instances.
        index.insert(&block, selection.size());
        selection << &block;
        left = std::min<qint64>(left, block.x);
        top = std::min<qint64>(top, block.y);
        right = std::max<qint64>(right, block.x);
        bottom = std::max<qint64>(bottom, block.y);
    }
    QList<const Comment*> comments;
    for (const Comment& note : notes) {
        comments << &note;
        left = std::min<qint64>(left, note.x);
        top = std::min<qint64>(top, note.y);
        right = std::max<qint64>(right, note.x);
        bottom = std::max<qint64>(bottom, note.y);
    }

    bool fits = true;
    const QByteArray record = util::selectionRecord(selection, comments, &fits);
    // The expected verdict is that each axis spans at most 65535; for example, x values of -199
    // and 65400 span 65599, so the selection is refused.
    const bool spanFits = selection.isEmpty() && comments.isEmpty()
                              ? true
                              : right - left <= 0xFFFF && bottom - top <= 0xFFFF;
    check(fits == spanFits, "a selection is refused exactly when it spans more than 16 bits");
    if (!fits) {
        check(record.isEmpty(), "a refused selection gives no record");
        return;
    }
    const QByteArray payload = util::clipboardPayload(record, util::selectionBlockFiles(selection));
    // One byte chooses whether the Base64 text is wrapped or left on a single line.
    const PastePlan plan = PastePlan::fromText(base64(payload, in.u8() & 1), doc.target());
    checkPlan(plan, doc);

    check(plan.recordEmpty == (selection.isEmpty() && comments.isEmpty()),
          "only an empty selection pastes nothing");
    check(plan.notFound.isEmpty(), "every copied block is found");
    // Echo is held only when the document owns one and the selection carries the other.
    const bool echoDiffers = doc.ownsEcho && std::any_of(selection.cbegin(), selection.cend(),
                                                         [&b](const BlockInstance* i) {
                                                             return i->description == &b.echo;
                                                         });
    check(plan.held == (echoDiffers ? QStringList{"Echo"} : QStringList{}),
          "only a carried block the document holds otherwise is held back");
    check(plan.different.isEmpty(), "a block held back is not listed as different too");
    check(plan.instances.size() == selection.size(), "every copied block is pasted");
    check(plan.comments.size() == comments.size(), "every copied comment is pasted");

    // The top-left lands on the click unless a place would then leave the record's 0 to
    // 65535; then the paste keeps its shape and every place is within.
    const qint64 clickDx = truncated(doc.click.x()) - left;
    const qint64 clickDy = truncated(doc.click.y()) - top;
    // clickDx and clickDy move the top-left onto the truncated click; for example, left 10 and a
    // click at 120.5 give dx 110. This offset is used only when the whole box then stays within
    // 0..65535.
    const bool clickFits = left + clickDx >= 0 && right + clickDx <= 0xFFFF && top + clickDy >= 0 &&
                           bottom + clickDy <= 0xFFFF;
    qint64 dx = clickDx;
    qint64 dy = clickDy;
    // The offset actually applied is measured from the first pasted block against its source, or
    // else from the first comment; when nothing is pasted, it stays the click offset.
    if (!plan.instances.isEmpty()) {
        dx = qint64(plan.instances.first().x) - selection.first()->x;
        dy = qint64(plan.instances.first().y) - selection.first()->y;
    } else if (!plan.comments.isEmpty()) {
        dx = qint64(plan.comments.first().x) - comments.first()->x;
        dy = qint64(plan.comments.first().y) - comments.first()->y;
    }
    if (clickFits)
        check(dx == clickDx && dy == clickDy, "the top-left lands on the click");
    if (!selection.isEmpty() || !comments.isEmpty())
        check(left + dx >= 0 && right + dx <= 0xFFFF && top + dy >= 0 && bottom + dy <= 0xFFFF,
              "every place is one a record stores");
    // The highest block id the document uses, or 0 when it has none.
    qint64 highest = 0;
    for (const qint32 id : doc.instanceIds)
        highest = std::max<qint64>(highest, id);
    QSet<qint32> storedIds;
    qint32 largest = 0;
    bool storedAsIs = true;
    // Ids are stored as they are only when each one is in 1..65535 and no two are equal.
    for (const BlockInstance* block : selection) {
        storedAsIs =
            storedAsIs && block->id >= 1 && block->id <= 0xFFFF && !storedIds.contains(block->id);
        storedIds.insert(block->id);
        largest = std::max(largest, block->id);
    }
    // In that case, with largest + highest ≤ 65535, each pasted id must be its stored id plus the
    // document's highest; for example, a document holding {1, 2, 7} and blocks 3 and 5 should give
    // 10 and 12.
    const bool plainOffset = storedAsIs && largest + highest <= 0xFFFF;

    // The document's own Echo stands in for the copied one.
    auto pastedAs = [&](const BlockInstance* block) {
        // A document that owns Echo pastes the copy under its own description, so socket counts
        // and initial values come from otherEcho.
        return doc.ownsEcho && block->description == &b.echo ? &b.otherEcho : block->description;
    };
    for (int i = 0; i < selection.size(); ++i) {
        const BlockInstance* block = selection.at(i);
        const PastePlan::Instance& pasted = plan.instances.at(i);
        check(pasted.name == block->description->name, "the name comes back");
        check(pasted.nodeId == block->nodeId, "the node id comes back");
        check(pasted.values.mid(0, block->values.size()) == block->values, "the values come back");
        const std::vector<Variable>& variables = pastedAs(block)->variables;
        // Variables past the copied values must take the initial value from the description the
        // paste uses.
        for (size_t v = size_t(block->values.size()); v < variables.size(); ++v)
            check(pasted.values.at(int(v)) == initialValue(variables[v]),
                  "missing values are the description's");
        check(pasted.x == block->x + dx && pasted.y == block->y + dy,
              "the blocks keep their places to each other");
        if (plainOffset)
            check(pasted.id == block->id + highest, "ids are stored id + highest id");
    }
    for (int i = 0; i < comments.size(); ++i) {
        check(plan.comments.at(i).text == comments.at(i)->text, "the comment text comes back");
        check(plan.comments.at(i).x == comments.at(i)->x + dx &&
                  plan.comments.at(i).y == comments.at(i)->y + dy,
              "comments keep their place to the blocks");
    }

    std::vector<CableKey> expected;
    for (int i = 0; i < selection.size(); ++i) {
        const BlockInstance* from = selection.at(i);
        for (const BlockConnection* cable : from->outputs) {
            const auto to = index.constFind(cable->inBlock);
            // A cable is expected only when its far end is in the selection and both sockets exist
            // on the descriptions the paste uses.
            if (to == index.constEnd() ||
                cable->outBlockSocketId >= pastedAs(from)->outputs.size() ||
                cable->inBlockSocketId >= pastedAs(cable->inBlock)->inputs.size())
                continue;
            // Keys use the pasted ids at the same positions, so they compare directly with
            // cableKeys(plan).
            expected.emplace_back(plan.instances.at(i).id, cable->outBlockSocketId,
                                  plan.instances.at(*to).id, cable->inBlockSocketId);
        }
    }
    std::sort(expected.begin(), expected.end());
    check(cableKeys(plan) == expected, "exactly the cables between copied blocks come back");
}

} // namespace

void fuzzPastePlan(const QByteArray& bytes)
{
    // pasteRaw reads none of the bytes through Bytes, so copyThenPaste sees the input from its
    // first byte.
    pasteRaw(bytes);
    Bytes in(bytes);
    copyThenPaste(in);
}
