/*
 * Converts a folder tree to and from its fixed-record tree file, and reads and writes that file on
 * disk. serializeFolderTree writes a node count, then for each node in pre-order a size field and
 * a zeroed 520-byte record filled at fixed offsets. parseFolderTree reads them back in the same
 * order and checks every count, size and string length against the bytes left before using it.
 * Records must be read in sequence, because each node's parent is found from the level of the node
 * before it.
 */
#include "store/FolderTreeFile.h"

#include "platform/SafePath.h"
#include "platform/Text8Bit.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace tarvio {

namespace {

// Scales the fraction of a day count: 0.25 days is 21600000 ms, six o'clock.
constexpr qint64 kMillisecondsPerDay = 86400000;
// Dates outside these days (years 100 to 9999) are not dates the program wrote.
constexpr double kMinDays = -657434.0;
constexpr double kMaxDays = 2958465.0;

void putInt(char *at, qint32 value)
{
    qToLittleEndian<qint32>(value, at);
}

qint32 getInt(const char *at)
{
    return qFromLittleEndian<qint32>(at);
}

// Copies the double's bit pattern into an integer with memcpy and stores that little-endian, so
// the eight bytes come out the same on any host.
void putDouble(char *at, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, at);
}

double getDouble(const char *at)
{
    const quint64 bits = qFromLittleEndian<quint64>(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A short string field of fieldSize bytes: the length byte, then at most maxBytes bytes.
void putShortString(char *at, const QString &text, int maxBytes)
{
    // The length byte is the size of the bytes actually copied after the cut to maxBytes, so
    // reading back takes exactly these bytes. The rest of the field stays as the caller zeroed it.
    const QByteArray bytes = truncateUtf8(encode8Bit(text), maxBytes);
    at[0] = static_cast<char>(bytes.size());
    std::memcpy(at + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool getShortString(const char *at, int maxBytes, QString &out)
{
    const int length = static_cast<unsigned char>(at[0]);
    // A length byte above maxBytes would read past the field, so the record is rejected. For a
    // caption, a length of 60 against 50 fails.
    if (length > maxBytes)
        return false;
    out = decode8Bit(QByteArray(at + 1, length));
    return true;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::FolderTreeFile", text);
}

} // namespace

double toDelphiDateTime(const QDateTime &time)
{
    // Wall-clock days: the whole days count from the epoch, the fraction is the time of
    // day (also before the epoch, where the whole days are negative).
    if (!time.isValid())
        return 0.0;
    const qint64 days = QDate(1899, 12, 30).daysTo(time.date());
    const double fraction = static_cast<double>(time.time().msecsSinceStartOfDay()) / kMillisecondsPerDay;
    // Example: 1 January 1900 at 12:00 gives 2 + 0.5 = 2.5. 29 December 1899 at 06:00 gives -1 -
    // 0.25 = -1.25, which fromDelphiDateTime reads back as day -1 plus a quarter day.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

QDateTime fromDelphiDateTime(double days)
{
    // Non-finite or out-of-range values give an invalid date, and the parser then leaves the
    // node's Changed as it was.
    if (!std::isfinite(days) || days < kMinDays || days > kMaxDays)
        return {};
    const double whole = std::trunc(days);
    // The fraction is taken as an absolute value, so negative day counts map back the way
    // toDelphiDateTime wrote them. Rounding up to a full day is clamped to the last millisecond of
    // the day.
    qint64 ms = std::llround(std::fabs(days - whole) * kMillisecondsPerDay);
    ms = qBound<qint64>(0, ms, kMillisecondsPerDay - 1);
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QByteArray serializeFolderTree(const TFolderTree &tree, const TFolderNode *first, const QDateTime &writeTime)
{
    // Pre-order puts every parent before its children, which lets the parser rebuild the tree from
    // levels alone.
    const QList<TFolderNode *> nodes = tree.preorderFrom(first);
    if (nodes.isEmpty())
        return {};
    QByteArray out;
    out.reserve(4 + nodes.size() * (4 + kFolderRecordSize));
    char number[4];
    putInt(number, static_cast<qint32>(nodes.size()));
    out.append(number, 4);
    const double written = toDelphiDateTime(writeTime);
    for (const TFolderNode *node : nodes) {
        putInt(number, kFolderRecordSize);
        out.append(number, 4);
        char rec[kFolderRecordSize];
        // Zeroing leaves the reserved field at 4, the pad at 390, everything after 416 and the
        // unused bytes of the string fields as zeros.
        std::memset(rec, 0, sizeof rec);
        putInt(rec + 0, node->level());
        putInt(rec + 8, node->ImageIndex);
        putInt(rec + 12, node->SelectedIndex);
        putInt(rec + 16, node->StateIndex);
        putInt(rec + 20, node->OverlayIndex);
        rec[24] = node->isVisible() ? 1 : 0;
        rec[25] = node->Expanded ? 1 : 0;
        rec[26] = node->Focused ? 1 : 0;
        rec[27] = node->Selected ? 1 : 0;
        putInt(rec + 28, 1);
        putShortString(rec + 32, node->Caption, kMaxCaptionBytes);
        putShortString(rec + 83, node->Data.Name, kMaxCaptionBytes);
        putShortString(rec + 134, node->Data.FileName, kMaxFileNameBytes);
        putDouble(rec + 392, toDelphiDateTime(node->Data.Changed));
        putDouble(rec + 400, written);
        putInt(rec + 408, node->Data.ReadCount);
        putInt(rec + 412, node->Data.MessageCount);
        rec[416] = node->Data.Encrypted ? 1 : 0;
        out.append(rec, kFolderRecordSize);
    }
    return out;
}

FolderTreeLoad parseFolderTree(const QByteArray &bytes, TFolderTree &tree, bool storedCaptions)
{
    FolderTreeLoad result;
    const char *data = bytes.constData();
    const qint64 size = bytes.size();
    qint64 pos = 0;
    if (size < 4) {
        result.error = tr("Die Ordnerdatei ist zu kurz.");
        return result;
    }
    const qint32 count = getInt(data);
    pos = 4;
    // Every record needs at least its size field.
    if (count < 0 || count > (size - pos) / 4) {
        result.error = tr("Ungültige Anzahl der Ordner (%1).").arg(count);
        return result;
    }

    TFolderNode *previous = nullptr;
    for (qint32 i = 0; i < count; ++i) {
        if (size - pos < 4) {
            result.error = tr("Die Ordnerdatei endet vor Ordner %1.").arg(i + 1);
            return result;
        }
        const qint32 recordSize = getInt(data + pos);
        pos += 4;
        // A record may be shorter than 520 bytes. It is copied into a zeroed buffer, so missing
        // fields read as zero and missing strings as empty.
        if (recordSize < 0 || recordSize > kFolderRecordSize || recordSize > size - pos) {
            result.error = tr("Ordner %1 hat eine ungültige Länge (%2).").arg(i + 1).arg(recordSize);
            return result;
        }
        char rec[kFolderRecordSize];
        std::memset(rec, 0, sizeof rec);
        std::memcpy(rec, data + pos, static_cast<size_t>(recordSize));
        pos += recordSize;

        const qint32 level = getInt(rec + 0);
        QString caption, name, fileName;
        if (!getShortString(rec + 32, kMaxCaptionBytes, caption) || !getShortString(rec + 83, kMaxCaptionBytes, name)
            || !getShortString(rec + 134, kMaxFileNameBytes, fileName)) {
            result.error = tr("Ordner %1 hat einen ungültigen Namen.").arg(i + 1);
            return result;
        }

        // Place the node by its level relative to the previous node.
        TFolderNode *parent = nullptr;
        // The first node has no previous node and goes to the top level whatever its stored level.
        if (previous) {
            const int previousLevel = previous->level();
            if (level == previousLevel) {
                parent = previous->parent();
            } else if (level == previousLevel + 1) {
                parent = previous;
            } else if (level > previousLevel + 1) {
                result.error = tr("Falscher TreeView-Level (%1)").arg(level);
                return result;
            } else {
                // Going up: with previous at level 3 and level 1, the walk stops at the level-1
                // ancestor, whose parent becomes the parent. For level 0 the parent is null, the
                // top level.
                TFolderNode *ancestor = previous->parent();
                while (ancestor && level < ancestor->level())
                    ancestor = ancestor->parent();
                parent = ancestor ? ancestor->parent() : nullptr;
            }
            // Uses the parent's actual depth in the tree, not the stored level.
            if (parent && parent->level() + 1 > kMaxFolderLevel) {
                result.error = tr("Falscher TreeView-Level (%1)").arg(level);
                return result;
            }
        }

        // All checks of this record are done above, so a failure never leaves a half-filled node.
        // Nodes from earlier records stay in the tree.
        TFolderNode *node = tree.addChild(parent);
        node->ImageIndex = getInt(rec + 8);
        node->SelectedIndex = getInt(rec + 12);
        node->StateIndex = getInt(rec + 16);
        node->OverlayIndex = getInt(rec + 20);
        node->Expanded = rec[25] != 0;
        node->Focused = rec[26] != 0;
        // Selection is not restored from the file.
        node->Selected = false;

        TOrdnerData &d = node->Data;
        d.Name = name;
        // The file name names a file in the user data directory and nothing else.
        d.FileName = fileName.isEmpty() ? QString() : folderFileComponent(fileName);
        const QDateTime changed = fromDelphiDateTime(getDouble(rec + 392));
        if (changed.isValid())
            d.Changed = changed;
        d.ReadCount = getInt(rec + 408);
        d.MessageCount = getInt(rec + 412);
        d.Encrypted = rec[416] != 0;
        d.Expanded = rec[25] != 0;

        if (storedCaptions) {
            node->Caption = caption;
            node->Bold = caption != name;
        } else {
            node->Caption = name;
        }
        previous = node;
    }
    result.ok = true;
    return result;
}

bool SaveFolderTree(const QString &path, const TFolderTree &tree, const TFolderNode *first)
{
    const QByteArray bytes = serializeFolderTree(tree, first);
    if (bytes.isEmpty())
        return false;
    // Checked before opening, so that only a newly created tree file gets owner-only read and
    // write permissions.
    const bool existed = QFile::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed commit cancels the save file, so the target is not replaced by
    // partial bytes.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        return false;
    }
    return true;
}

FolderTreeLoad LoadFolderTree(const QString &path, TFolderTree &tree, bool storedCaptions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        FolderTreeLoad result;
        result.error = file.errorString();
        return result;
    }
    // A tree file of a person is a few kilobytes; anything huge is not one.
    constexpr qint64 kMaxTreeFile = 64 * 1024 * 1024;
    // Checked before readAll, so no buffer of that size is allocated.
    if (file.size() > kMaxTreeFile) {
        FolderTreeLoad result;
        result.error = tr("Die Ordnerdatei ist zu groß.");
        return result;
    }
    return parseFolderTree(file.readAll(), tree, storedCaptions);
}

} // namespace tarvio
