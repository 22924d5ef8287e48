/*
 * Keeps the entry list of a completing combo box and its list file. Completion picks the shortest
 * entry beginning with the typed text, storing moves a text to the front, and the list is written
 * as one scrambled line per entry and parsed back line by line.
 */
#include "controls/HistoryList.h"

#include "platform/Text8Bit.h"
#include "records/PasswordScrambler.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarvio {

// Example: entries "andreas", "an", "anna" and typed "an": all three match and "an", index 1, is
// shortest; the strict comparison keeps the first of equally short ones.
int findHistoryCompletion(const QStringList &entries, const QString &typed, bool caseSensitive)
{
    if (typed.isEmpty())
        return -1;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int best = -1;
    for (int i = 0; i < entries.size(); ++i) {
        const QString &entry = entries.at(i);
        if (!entry.startsWith(typed, cs))
            continue;
        if (best < 0 || entry.size() < entries.at(best).size())
            best = i;
    }
    return best;
}

bool storeHistoryEntry(QStringList &entries, const QString &text)
{
    if (text.isEmpty())
        return false;
    // Removing equal and empty entries before prepending keeps each text once, the latest first.
    entries.removeIf([&text](const QString &entry) { return entry.isEmpty() || entry == text; });
    entries.prepend(text);
    return true;
}

QByteArray historyFileBytes(const QStringList &entries, int maxCount)
{
    QByteArray out;
    // A negative maxCount becomes 0 and gives empty bytes; the limit counts positions in the list,
    // and an empty entry among them writes no line.
    const qsizetype count = std::min<qsizetype>(std::max(maxCount, 0), entries.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString &entry = entries.at(i);
        if (entry.isEmpty())
            continue;
        // The scrambled form is Base64 in "<" ">": a line break in an entry cannot split
        // the line, and any length comes back.
        out += scramblePasswordBytes(encode8Bit(entry));
        out += '\n';
    }
    return out;
}

QStringList parseHistoryFile(const QByteArray &bytes)
{
    QStringList entries;
    // Each line is a copy, so chopping the CR leaves bytes untouched.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString entry = decode8Bit(unscramblePasswordBytes(line));
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

std::optional<QStringList> readHistoryFile(const QString &path)
{
    QFile file(path);
    // A missing file is an empty history, kept apart from a read failure, which gives nullopt.
    if (!file.exists())
        return QStringList();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return parseHistoryFile(bytes);
}

bool writeHistoryFile(const QString &path, const QStringList &entries, int maxCount)
{
    if (path.isEmpty())
        return false;
    const QByteArray bytes = historyFileBytes(entries, maxCount);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write cancels, so commit never replaces the old file with partial bytes.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace tarvio
