#pragma once
// The folder tree file "Ordner.lw": a count, then one 520-byte record per node in
// pre-order (integers little-endian, strings as length-prefixed short strings).
//
//   0  level            4  0 (reserved)        8  image index     12  selected-image index
//  16  state index     20  overlay index      24  visible         25  expanded
//  26  focused         27  selected           28  1 (format)      32  caption [51]
//  83  Name [51]      134  FileName [256]    390  zero [2]       392  Changed (double days)
// 400  write time     408  ReadCount         412  MessageCount   416  Encrypted   417 zero

#include "store/FolderTree.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tarvio {

inline constexpr int kFolderRecordSize = 520;
inline constexpr int kMaxCaptionBytes = 50;
inline constexpr int kMaxFileNameBytes = 255;
// Deeper trees are treated as damaged files (no folder tree of a person is this deep).
inline constexpr int kMaxFolderLevel = 64;

// Days since 30 December 1899 (local time) and back.
double toDelphiDateTime(const QDateTime &time);
QDateTime fromDelphiDateTime(double days);

// The bytes of the tree file for the nodes from first on (the whole tree for null);
// writeTime fills the write-time field. Empty for an empty tree.
QByteArray serializeFolderTree(const TFolderTree &tree, const TFolderNode *first = nullptr,
                               const QDateTime &writeTime = QDateTime::currentDateTime());

struct FolderTreeLoad
{
    bool ok = false;
    QString error; // "Falscher TreeView-Level (%d)" or a description of the damage
};

// Builds the tree from the bytes of a tree file; the nodes are added after the existing
// ones (at the top level for the first). With storedCaptions the stored caption is kept
// (bold when it differs from Name), else the caption becomes Name. On a failure the tree
// holds the nodes read before the damage.
FolderTreeLoad parseFolderTree(const QByteArray &bytes, TFolderTree &tree, bool storedCaptions);

// Writes the tree file through a save file (owner-only). Nothing is written for an empty
// tree (false).
bool SaveFolderTree(const QString &path, const TFolderTree &tree, const TFolderNode *first = nullptr);
// Reads and parses the tree file; a missing or unreadable file fails.
FolderTreeLoad LoadFolderTree(const QString &path, TFolderTree &tree, bool storedCaptions);

} // namespace tarvio
