/*
 * Builds and reads patch records. makePatchRecord packs the instances, comments and header values
 * with BinaryPacker and appends the node id. Each reader first takes the version from the first
 * two bytes, then has packedPart split off the trailing id before the rest goes to BinaryPacker's
 * load, its well-formedness check or its reading verdict.
 */
#include "PatchRecord.h"

#include "BinaryPacker.h"
#include "BinaryUtil.h"
#include "PatchInfo.h"

namespace util {

namespace {

constexpr int nodeIdSize = 4;
constexpr qint32 sceneCentre = 2000;

// The packed part of a record and its node id.
QByteArray packedPart(const QByteArray& record, int version, qint32& nodeId)
{
    nodeId = 0;
    // Version 0 never carries an id, and a later record too short for version plus id is passed
    // whole with id 0. For example, a 5-byte version-3 record reaches the packer unchanged.
    if (version == 0 || record.size() < 2 + nodeIdSize)
        return record;
    // The id is the last four bytes, big-endian. For a 10-byte record, the packed part is its
    // first 6 bytes.
    nodeId = qint32(bin::readBE32(record.constData() + record.size() - nodeIdSize));
    return record.left(record.size() - nodeIdSize);
}

} // namespace

QHash<QString, QString> recordInfo(const PatchInfo& info, int centreX, int centreY)
{
    QHash<QString, QString> values;
    values.insert(QStringLiteral("name"), info.name);
    values.insert(QStringLiteral("x"), QString::number(centreX));
    values.insert(QStringLiteral("y"), QString::number(centreY));
    values.insert(QStringLiteral("zoomLevel"), QString::number(info.zoomLevel));
    values.insert(QStringLiteral("date"), QString::number(info.date));
    values.insert(QStringLiteral("saved"), QString::number(info.saved));
    values.insert(QStringLiteral("lang"), QString::number(info.lang));
    values.insert(QStringLiteral("includeBlocks"), QString::number(info.includeBlocks ? 1 : 0));
    return values;
}

QByteArray makePatchRecord(const QList<const BlockInstance*>& instances,
                           const QList<const Comment*>& comments, const PatchInfo& info,
                           int centreX, int centreY)
{
    QByteArray record =
        BinaryPacker().pack(instances, comments, recordInfo(info, centreX, centreY));
    // The id goes after everything the packer wrote, which is why readers look for it at the end.
    // The cast keeps the bit pattern of a negative id.
    bin::appendBE32(record, quint32(info.nodeId));
    return record;
}

int recordVersion(const QByteArray& record)
{
    return record.size() >= 2 ? int(bin::readBE16(record.constData())) : -1;
}

PackedPatch readPatchRecord(const QByteArray& record)
{
    const int version = recordVersion(record);
    qint32 nodeId = 0;
    // nodeId is set by packedPart before loading, so even a patch that fails to load keeps the id
    // found.
    PackedPatch patch = BinaryPacker().load(packedPart(record, version, nodeId));
    patch.nodeId = nodeId;
    // These values replace whatever load produced for the older versions.
    if (version == 0) {
        patch.x = sceneCentre;
        patch.y = sceneCentre;
        patch.zoomLevel = 0;
    } else if (version == 1 || version == 2) {
        patch.zoomLevel = 0;
    }
    return patch;
}

bool isPatchRecord(const QByteArray& record)
{
    const int version = recordVersion(record);
    if (version < 0)
        return false;
    // packedPart would pass such a short record whole, so it must be rejected here rather than
    // judged by the packer.
    if (version != 0 && record.size() < 2 + nodeIdSize)
        return false;
    qint32 nodeId = 0;
    return BinaryPacker::isWellFormed(packedPart(record, version, nodeId));
}

bool isRefusedRecord(const QByteArray& record)
{
    qint32 nodeId = 0;
    // A record shorter than two bytes gets version -1, which packedPart treats like any non-zero
    // version.
    return BinaryPacker::reading(packedPart(record, recordVersion(record), nodeId)) ==
           BinaryPacker::Reading::Refused;
}

} // namespace util
