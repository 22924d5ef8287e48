// Fuzzes the loader of the folder tree file "Ordner.lw".
//
// Input: one mode byte (bit 0: keep the stored captions), then the file's bytes.
// Checks besides "no crash": a tree that loads is written and read back to the same
// shape, names, file names and counters; every file name is one path component; the
// standard folders, their images and the chooser's copy can be made from it.

#include "platform/SafePath.h"
#include "store/FolderOperations.h"
#include "store/FolderTreeFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() macro must not meet the library headers.
#include "FuzzCheck.h"

using namespace tarvio;

namespace {

// The shape and the counters; with names, the texts too.
QStringList outline(const TFolderTree &tree, bool names)
{
    QStringList out;
    for (const TFolderNode *node : tree.preorder()) {
        QString line = QStringLiteral("%1|%2|%3|%4")
                           .arg(node->level())
                           .arg(node->Data.ReadCount)
                           .arg(node->Data.MessageCount)
                           .arg(node->Data.Encrypted);
        if (names)
            line += u'|' + node->Data.Name + u'|' + node->Data.FileName + u'|' + node->Caption;
        out.append(line);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool storedCaptions = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    TFolderTree tree;
    const FolderTreeLoad load = parseFolderTree(bytes, tree, storedCaptions);
    tree.IdentifyStandardFolders();
    tree.applyStandardImages();
    for (const TFolderNode *node : tree.preorder()) {
        check(node->level() <= kMaxFolderLevel);
        check(!node->Data.FileName.contains(u'/'));
        check(node->Data.FileName.isEmpty() || node->Data.FileName == folderFileComponent(node->Data.FileName));
    }
    if (!load.ok)
        return 0;

    TFolderTree chooser;
    buildChooserTree(tree, chooser);
    check(chooser.count() == tree.count());

    const QByteArray written = serializeFolderTree(tree, nullptr, QDateTime());
    check(tree.isEmpty() == written.isEmpty());
    if (written.isEmpty())
        return 0;
    // Names read as Windows-1252 may be longer as UTF-8 and are cut to their field once;
    // from then on a round trip changes nothing.
    TFolderTree again;
    check(parseFolderTree(written, again, storedCaptions).ok);
    check(outline(again, false) == outline(tree, false));
    const QByteArray rewritten = serializeFolderTree(again, nullptr, QDateTime());
    check(rewritten == written);
    TFolderTree third;
    check(parseFolderTree(rewritten, third, storedCaptions).ok);
    check(outline(third, true) == outline(again, true));
    return 0;
}
