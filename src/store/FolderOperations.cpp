/*
 * Loads, rebuilds and saves the folder tree, gives new folders their file names and files, imports
 * text files as messages, and builds the chooser's copy of the tree. ReadOrdner0997 reads the tree
 * file and falls back to buildNewTree when the file is missing, broken or empty; it then saves,
 * selects a starting folder and hands the tree to the store. AddFolder names a new node through
 * uniqueFolderFileName. CreateImportFolder places a node under the user folders' root and creates
 * its empty file, and ImportTextFiles reaches it through importTarget for names not yet in the
 * tree. resolveChosenFolder maps a chooser's file name back to a main-tree node.
 */
#include "store/FolderOperations.h"

#include "addon/NameRules.h"
#include "platform/Interaction.h"
#include "platform/SafePath.h"
#include "platform/TempDir.h"
#include "platform/Text8Bit.h"
#include "store/FolderTreeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::FolderOperations", text);
}

QString warningTitle()
{
    return tr("Warnung");
}

// The standard folders come first, in table order: the first entry becomes the root and every
// later one is its direct child, so their positions match kStandardFolders. Then each mail file in
// the user data directory whose base name is not taken by a standard folder or the server headers
// file becomes a user folder.
void buildNewTree(TFolderTree &tree, MailStore &store)
{
    tree.clear();
    TFolderNode *root = nullptr;
    for (int i = 0; i < kStandardFolderCount; ++i) {
        TFolderNode *node = tree.addChild(i == 0 ? nullptr : root);
        if (i == 0)
            root = node;
        node->Data.Name = QString::fromUtf16(kStandardFolders[i].displayName);
        node->Data.FileName = QString::fromUtf16(kStandardFolders[i].fileBaseName);
        node->Caption = node->Data.Name;
        node->ImageIndex = kStandardFolders[i].imageIndex;
        node->SelectedIndex = kStandardFolders[i].selectedIndex;
    }
    tree.IdentifyStandardFolders();

    // Mail files without a folder come back under the user folders' root.
    QMap<QString, bool> lost; // base name -> encrypted
    const QFileInfoList files = QDir(store.UserDataDir())
                                    .entryInfoList(QStringList{QStringLiteral("*.ms1"), QStringLiteral("*.msc")},
                                                   QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        const bool encrypted = name.endsWith(QStringLiteral(".msc"));
        if (!encrypted && !name.endsWith(QStringLiteral(".ms1")))
            continue;
        // Both accepted extensions are four characters, so chopping 4 leaves the base:
        // "Arbeit.msc" gives "Arbeit".
        const QString base = name.chopped(4);
        if (base.isEmpty() || isStandardFileBaseName(base) || base == QString::fromUtf16(kServerHeadersFileBase))
            continue;
        // When "X.ms1" and "X.msc" both exist they make one folder, marked encrypted whichever is
        // seen first, because the flags are ORed.
        lost[base] = lost.value(base) || encrypted;
    }
    if (tree.UserFoldersRoot) {
        for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
            TFolderNode *node = tree.addChild(tree.UserFoldersRoot);
            node->Caption = it.key();
            node->Data.Name = it.key();
            node->Data.FileName = it.key();
            node->Data.Encrypted = it.value();
            node->ImageIndex = it.value() ? FolderImage::Encrypted : FolderImage::UserClosed;
            node->SelectedIndex = it.value() ? FolderImage::Encrypted : FolderImage::UserSelected;
        }
        // Only the user folders are sorted: the standard folders keep their positions.
        tree.sortChildren(tree.UserFoldersRoot);
    }
    tree.expandAll();
}

} // namespace

// A tree file that reads fine and is not empty sets result.loaded. A broken or empty file brings a
// warning and is removed unless NoSave is set. In that case, and when there is no file at all
// (then without a warning), the tree is built anew, marked rebuilt and saved.
ReadOrdnerResult ReadOrdner0997(TFolderTree &tree, MailStore &store, const FolderTreeOptions &options)
{
    ReadOrdnerResult result;
    tree.clear();
    const QString path = store.FolderTreePath();
    bool build = true;
    if (QFileInfo::exists(path)) {
        const FolderTreeLoad load = LoadFolderTree(path, tree, options.markNodes);
        if (load.ok && !tree.isEmpty()) {
            tree.IdentifyStandardFolders();
            tree.applyStandardImages();
            result.loaded = true;
            build = false;
        } else {
            result.error = load.ok ? tr("Die Ordnerdatei ist leer.") : load.error;
            interaction().message(Interaction::Icon::Warning, warningTitle(),
                                  tr("Die Ordnerstruktur ist defekt und wird neu eingelesen"));
            // The new tree is built once here; a file that cannot be removed is replaced by
            // the save below.
            if (!store.NoSave)
                QFile::remove(path);
        }
    }
    if (build) {
        buildNewTree(tree, store);
        result.rebuilt = true;
        // Under NoSave, SaveOrdner writes nothing, so a rebuilt tree then exists only in memory.
        SaveOrdner(tree, store);
    }

    // Without postEntrance, or without an inbox, the root (or else the first top-level node) is
    // selected and expanded.
    if (options.postEntrance && tree.InboxFolder) {
        tree.select(tree.InboxFolder);
    } else if (!tree.isEmpty()) {
        TFolderNode *root = tree.RootFolder ? tree.RootFolder : tree.topLevel(0);
        tree.select(root);
        root->Expanded = true;
    }
    // The store receives the tree only after it is complete, whether it was loaded or built.
    store.setFolderTree(&tree);
    return result;
}

bool SaveOrdner(const TFolderTree &tree, const MailStore &store)
{
    // Both a NoSave store and an empty tree return false without touching the file.
    if (store.NoSave || tree.isEmpty())
        return false;
    return SaveFolderTree(store.FolderTreePath(), tree);
}

QString UniqueFileName(const QString &path)
{
    return MailStore::uniqueFilePath(path);
}

// The cleaned name is cut to 180 UTF-8 bytes; then "name", "name(1)", "name(2)"… are tried in turn
// until one is free. A candidate is taken if a .ms1 or .msc file exists, or if it matches,
// ignoring case, the server headers base, a standard folder's base or another node's file name.
// Example: "Arbeit" with Arbeit.ms1 present gives "Arbeit(1)".
QString uniqueFolderFileName(const TFolderTree &tree, const MailStore &store, const QString &name)
{
    // Room is left for a "(n)" behind the name within the component's length.
    const QString base = folderFileComponent(QString::fromUtf8(truncateUtf8(folderFileComponent(name).toUtf8(), 180)));
    const QString dir = store.UserDataDir();
    auto taken = [&](const QString &candidate) {
        if (QFileInfo::exists(dir + candidate + QStringLiteral(".ms1"))
            || QFileInfo::exists(dir + candidate + QStringLiteral(".msc")))
            return true;
        if (candidate.compare(QString::fromUtf16(kServerHeadersFileBase), Qt::CaseInsensitive) == 0)
            return true;
        for (int i = 0; i < kStandardFolderCount; ++i) {
            if (candidate.compare(QString::fromUtf16(kStandardFolders[i].fileBaseName), Qt::CaseInsensitive) == 0)
                return true;
        }
        return tree.findByFileNameIgnoringCase(candidate) != nullptr;
    };
    QString candidate = base;
    for (int n = 1; taken(candidate); ++n)
        candidate = folderFileComponent(base + u'(' + QString::number(n) + u')');
    return candidate;
}

// The new node goes under the selected node, so callers select the parent first. No selection or
// an empty cleaned name gives null silently; a name already present under the parent gives a
// warning and null. Only the node is made, not its file. Its ancestors are expanded so it is
// visible.
TFolderNode *AddFolder(TFolderTree &tree, MailStore &store, const QString &typedName)
{
    TFolderNode *parent = tree.Selected;
    const QString name = cleanNodeName(typedName);
    if (!parent || name.isEmpty())
        return nullptr;
    if (TFolderTree::NameExists(parent, name, true)) {
        interaction().message(Interaction::Icon::Warning, warningTitle(),
                              tr("Ein Ordner mit diesem Namen existiert schon."));
        return nullptr;
    }
    const QString fileName = uniqueFolderFileName(tree, store, name);
    TFolderNode *node = tree.addChild(parent, true);
    node->Caption = name;
    node->Data.Name = name;
    node->Data.FileName = fileName;
    node->ImageIndex = FolderImage::UserClosed;
    node->SelectedIndex = FolderImage::UserSelected;
    for (TFolderNode *p = parent; p; p = p->parent())
        p->Expanded = true;
    return node;
}

TFolderNode *CreateImportFolder(TFolderTree &tree, MailStore &store, const QString &name)
{
    if (!tree.UserFoldersRoot)
        return nullptr;
    // AddFolder adds under the selection, so the user folders' root is selected first.
    tree.select(tree.UserFoldersRoot);
    TFolderNode *node = AddFolder(tree, store, name);
    if (!node)
        return nullptr;
    CreateFolderFile(store, node->Data);
    tree.select(node);
    return node;
}

// An existing plain or encrypted file counts as success. NewOnly makes the open fail rather than
// truncate a file that appeared in between, and the new file is readable and writable only by its
// owner.
bool CreateFolderFile(MailStore &store, const TOrdnerData &folder)
{
    QFile file(store.PlainFilePath(folder));
    if (file.exists() || QFileInfo::exists(store.EncryptedFilePath(folder)))
        return true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    file.close();
    return true;
}

namespace {

// Bare LF line ends become CR LF.
QByteArray withCrLf(const QByteArray &text)
{
    // Example: "a\nb\r\n" becomes "a\r\nb\r\n"; an LF already preceded by CR is left alone.
    QByteArray out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n' && (i == 0 || text.at(i - 1) != '\r'))
            out.append('\r');
        out.append(c);
    }
    return out;
}

// The next line of bytes from pos (without its line end); pos moves past it.
QByteArray takeLine(const QByteArray &bytes, qsizetype &pos)
{
    // A last line without LF is taken up to the end, and pos becomes the size, so further calls
    // return empty lines.
    const qsizetype end = bytes.indexOf('\n', pos);
    const qsizetype stop = end < 0 ? bytes.size() : end;
    QByteArray line = bytes.mid(pos, stop - pos);
    if (line.endsWith('\r'))
        line.chop(1);
    pos = end < 0 ? bytes.size() : end + 1;
    return line;
}

// An exact name match wins; otherwise the first case-insensitive match in preorder. created is
// true only when a new folder had to be made.
TFolderNode *importTarget(TFolderTree &tree, MailStore &store, const QString &name, bool &created)
{
    created = false;
    if (TFolderNode *node = tree.FindFolderByName(name))
        return node;
    // A folder whose name differs only in case is the same folder for the user.
    for (TFolderNode *node : tree.preorder()) {
        if (node->Data.Name.compare(name, Qt::CaseInsensitive) == 0)
            return node;
    }
    TFolderNode *node = CreateImportFolder(tree, store, name);
    created = node != nullptr;
    return node;
}

} // namespace

// Each "Import*.txt" file holds a folder name on its first line, an account on its second, and the
// message after that. An empty directory argument means the private temp directory. Imported files
// are deleted. Files that cannot be read, that have an empty folder name or no target, or whose
// append fails are kept and listed in failed.
ImportResult ImportTextFiles(TFolderTree &tree, MailStore &store, const QString &directory)
{
    ImportResult result;
    const QString dir = directory.isEmpty() ? privateTempDir() : directory;
    if (dir.isEmpty())
        return result;
    const QFileInfoList files =
        QDir(dir).entryInfoList(QStringList{QStringLiteral("Import*.txt")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString path = info.absoluteFilePath();
        // Symbolic links and paths outside the directory are skipped without being listed as
        // failed.
        if (!info.isFile() || info.isSymLink() || !isInsideDirectory(dir, path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.failed.append(path);
            continue;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        qsizetype pos = 0;
        const QString folderName = decode8Bit(takeLine(bytes, pos)).trimmed();
        const QString account = decode8Bit(takeLine(bytes, pos));
        const QByteArray source = withCrLf(bytes.mid(pos));

        bool created = false;
        TFolderNode *target = folderName.isEmpty() ? nullptr : importTarget(tree, store, folderName, created);
        result.treeChanged = result.treeChanged || created;
        if (!target || store.AppendMessage(target->Data, source, account, 0) < 0) {
            result.failed.append(path);
            continue;
        }
        ++result.imported;
        QFile::remove(path);
    }
    return result;
}

// Only name, file name, encryption and expansion are copied, recursively and in order.
void buildChooserTree(const TFolderTree &main, TFolderTree &chooser)
{
    chooser.clear();
    QList<TFolderNode *> copies;
    std::function<void(const TFolderNode *, TFolderNode *)> copy = [&](const TFolderNode *from, TFolderNode *parent) {
        TFolderNode *node = chooser.addChild(parent);
        node->Caption = from->Data.Name;
        node->Data.Name = from->Data.Name;
        node->Data.FileName = from->Data.FileName;
        node->Data.Encrypted = from->Data.Encrypted;
        node->Expanded = from->Expanded;
        for (int i = 0; i < from->childCount(); ++i)
            copy(from->child(i), node);
    };
    for (int i = 0; i < main.topLevelCount(); ++i)
        copy(main.topLevel(i), nullptr);

    // The first kStandardFolderCount nodes in preorder are taken as the standard folders, each
    // using its position as its image index; all later nodes are collapsed.
    const QList<TFolderNode *> all = chooser.preorder();
    for (int i = 0; i < all.size(); ++i) {
        TFolderNode *node = all.at(i);
        if (i < kStandardFolderCount) {
            node->ImageIndex = node->SelectedIndex = i;
        } else {
            node->ImageIndex = node->SelectedIndex =
                node->Data.Encrypted ? FolderImage::Encrypted : FolderImage::ChooserUser;
            node->Expanded = false;
        }
    }
    chooser.IdentifyStandardFolders();
    // The node at position kStandardFolderCount - 1 is treated as the user folders' root: it and
    // its ancestors are expanded and it is selected. This happens only when the tree has at least
    // that many nodes.
    if (all.size() > kStandardFolderCount - 1) {
        TFolderNode *userRoot = all.at(kStandardFolderCount - 1);
        userRoot->Expanded = true;
        for (TFolderNode *p = userRoot->parent(); p; p = p->parent())
            p->Expanded = true;
        chooser.select(userRoot);
    }
}

// An unknown file name, or the search result folder, falls back to the inbox. An encrypted target
// is refused with a warning and leaves node null.
ChosenFolder resolveChosenFolder(TFolderTree &main, const QString &fileName)
{
    ChosenFolder chosen;
    TFolderNode *node = main.FindFolderByFileName(fileName);
    if (!node || node == main.SearchResultFolder)
        node = main.InboxFolder;
    if (node && node->Data.Encrypted) {
        interaction().message(Interaction::Icon::Warning, warningTitle(),
                              tr("Verschlüsselte Ordner können für diese Operation nicht genutzt werden."));
        chosen.refusedEncrypted = true;
        return chosen;
    }
    chosen.node = node;
    return chosen;
}

} // namespace tarvio
