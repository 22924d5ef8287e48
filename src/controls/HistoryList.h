#pragma once
// The history of a completing combo box (e.g. the recipients typed into "An:"): how typed
// text is completed from the entries, how a text is stored into them, and the list file
// ("History.lst"): one entry per line, each in the scrambled form of the account
// passwords, so the addresses are not readable at a glance.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarvio {

// The entry that completes typed: among the entries that begin with typed (compared
// without regard to case unless caseSensitive), the shortest one; the first of equally
// short ones. -1 when typed is empty or no entry begins with it.
int findHistoryCompletion(const QStringList &entries, const QString &typed, bool caseSensitive);

// Stores text into the entries: every entry equal to it and every empty entry goes, the
// text becomes the first entry. An empty text changes nothing; false then.
bool storeHistoryEntry(QStringList &entries, const QString &text);

// The lines of a list file: the first maxCount entries that are not empty, scrambled.
QByteArray historyFileBytes(const QStringList &entries, int maxCount);
// The entries of a list file's bytes (LF or CR LF lines; empty lines are skipped).
QStringList parseHistoryFile(const QByteArray &bytes);

// Reads a list file. A missing file gives no entries; a file that exists but cannot be
// read gives no value.
std::optional<QStringList> readHistoryFile(const QString &path);
// Rewrites a list file (aside and renamed, readable by the owner only). False when it
// could not be written; the old file then stays as it was.
bool writeHistoryFile(const QString &path, const QStringList &entries, int maxCount);

} // namespace tarvio
