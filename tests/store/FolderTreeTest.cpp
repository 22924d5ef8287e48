// The folder tree: its file "Ordner.lw", the standard folders, names, moves, imports and
// the folder chooser's answer.

#include "StoreTestSupport.h"

#include "platform/SafePath.h"
#include "store/FolderTreeFile.h"

#include <QDir>
#include <QtEndian>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Fixture over StoreFixture that keeps one TFolderTree for each test; the helpers below all act on
// it, so a test that needs a second tree declares a local one of its own.
class FolderTreeTest : public StoreFixture
{
protected:
    // The standard tree of a fresh profile.
    void loadFresh(const FolderTreeOptions &options = {})
    {
        // ReadOrdner0997 fills the tree from the store's tree file, or builds the standard tree
        // when there is no file; the assertion stops the test early if no user-folders root came
        // out of it.
        ReadOrdner0997(tree, store, options);
        ASSERT_TRUE(tree.UserFoldersRoot);
    }

    TFolderNode *addUnder(TFolderNode *parent, const QString &name)
    {
        // AddFolder takes no parent argument, so the parent is selected first; a null result means
        // the name was refused.
        tree.select(parent);
        return AddFolder(tree, store, name);
    }

    // Captions by level, in pre-order: "0 lokale Ordner", "1 Posteingang", ...
    QStringList outline() const
    {
        // Each entry pairs a node's level with its caption, so one list comparison checks both the
        // shape of the tree and its names.
        QStringList out;
        for (const TFolderNode *node : tree.preorder())
            out.append(QString::number(node->level()) + u' ' + node->Caption);
        return out;
    }

    TFolderTree tree;
};

// A tree file from (level, name) pairs.
QByteArray treeFile(const QList<QPair<int, QString>> &nodes)
{
    // Layout built here: a little-endian record count, then for each record a little-endian size
    // of kFolderRecordSize, the level, and the name stored three times as a length byte followed
    // by its UTF-8 bytes.
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(qint32(nodes.size()), out.data());
    for (const auto &[level, name] : nodes) {
        // Each record starts zero-filled, so every field other than the level and the three names
        // reads as zero.
        QByteArray rec(4 + kFolderRecordSize, '\0');
        qToLittleEndian<qint32>(kFolderRecordSize, rec.data());
        qToLittleEndian<qint32>(level, rec.data() + 4);
        const QByteArray bytes = name.toUtf8();
        // The three fields start 51 bytes apart, so a name of more than 50 bytes would run into
        // the next field; callers pass short names only.
        for (int field : {32, 83, 134}) {
            rec[4 + field] = char(bytes.size());
            rec.replace(4 + field + 1, bytes.size(), bytes);
        }
        out += rec;
    }
    return out;
}

// Zeroes the 8 bytes at offset 400 of every whole record, skipping its 4-byte size, so the write
// time handed to the serializer takes no part in the comparison; a trailing partial record is left
// as it is.
QByteArray maskWriteTime(QByteArray file)
{
    for (qsizetype rec = 4; rec + 4 + kFolderRecordSize <= file.size(); rec += 4 + kFolderRecordSize)
        file.replace(rec + 4 + 400, 8, QByteArray(8, '\0'));
    return file;
}

} // namespace

TEST_F(FolderTreeTest, NineNodesAreWrittenByteForByteAsTheGoldenFile)
{
    // After the 4-byte count, each record takes 524 bytes, the 4-byte size plus the record: 4 + 9
    // × 524 = 4720 bytes for nine nodes.
    const QByteArray golden = readBytes(QStringLiteral(TARVIO_FIXTURES_DIR "/store/Ordner-neun.lw"));
    ASSERT_EQ(golden.size(), 4 + 9 * 524);

    loadFresh();
    // Change time, state and overlay indexes, expansion and focus are pinned for every node, since
    // the serialized bytes must equal the golden file.
    const QDateTime changed = fromDelphiDateTime(45000.5);
    for (TFolderNode *node : tree.preorder()) {
        node->Data.Changed = changed;
        node->StateIndex = node->OverlayIndex = -1;
        node->Expanded = node == tree.RootFolder || node == tree.UserFoldersRoot;
        node->Focused = false;
    }
    tree.select(tree.InboxFolder);
    tree.InboxFolder->Focused = true;
    tree.InboxFolder->Data.ReadCount = 10;
    tree.InboxFolder->Data.MessageCount = 12;
    TFolderNode *privat = addUnder(tree.UserFoldersRoot, QStringLiteral("Privat"));
    ASSERT_TRUE(privat);
    // addUnder left the user-folders root selected; the selection goes back to the inbox before
    // the file is written.
    tree.select(tree.InboxFolder);
    privat->Data.Changed = changed;
    privat->Data.ReadCount = 3;
    privat->Data.MessageCount = 5;
    privat->Data.Encrypted = true;
    privat->ImageIndex = privat->SelectedIndex = FolderImage::Encrypted;
    privat->Expanded = false;
    // Privat has 3 of 5 messages read, so its caption gets the unread count 5 − 3 = 2 appended.
    tree.updateCaption(privat, true);
    ASSERT_EQ(privat->Caption, QStringLiteral("Privat(2)"));

    const QByteArray written = serializeFolderTree(tree, nullptr, QDateTime::currentDateTime());
    EXPECT_EQ(maskWriteTime(written), golden);

    // And back: stored captions keep the counter and draw it bold.
    for (const bool storedCaptions : {true, false}) {
        SCOPED_TRACE(storedCaptions);
        TFolderTree loaded;
        // The golden file is parsed twice, once keeping the stored captions and once not;
        // IdentifyStandardFolders must run after parsing to set the standard-folder pointers the
        // next assertions use.
        ASSERT_TRUE(parseFolderTree(golden, loaded, storedCaptions).ok);
        loaded.IdentifyStandardFolders();
        ASSERT_EQ(loaded.count(), 9);
        ASSERT_TRUE(loaded.UserFoldersRoot && loaded.NotesFolder && loaded.TrashFolder);
        EXPECT_EQ(loaded.NotesFolder->Data.FileName, QStringLiteral("Tarvio Notizen"));
        EXPECT_EQ(loaded.TrashFolder->Data.Name, QStringLiteral("gelöschte Mails"));
        // Node 8 in pre-order is the ninth and last node, the folder added under the user-folders
        // root.
        const TFolderNode *p = loaded.nodeAt(8);
        EXPECT_EQ(p->level(), 2);
        EXPECT_EQ(p->Data.Name, QStringLiteral("Privat"));
        EXPECT_EQ(p->Caption, storedCaptions ? QStringLiteral("Privat(2)") : QStringLiteral("Privat"));
        EXPECT_EQ(p->Bold, storedCaptions);
        EXPECT_TRUE(p->Data.Encrypted);
        EXPECT_EQ(p->Data.unreadCount(), 2);
        EXPECT_EQ(p->Data.Changed, changed);
        // The folder password is not part of the file, even though the folder is marked encrypted.
        EXPECT_TRUE(p->Data.FolderPassword.isEmpty());
        EXPECT_FALSE(loaded.nodeAt(1)->Selected); // selection is not read
    }
}

TEST_F(FolderTreeTest, NodesArePlacedByTheirLevels)
{
    struct Case
    {
        QList<int> levels;
        QStringList outline; // empty: the file is refused
        QString error;
    };
    // A level may be at most one deeper than the node before it but may drop any number of levels;
    // a level of −1 is placed at level 0, as the last case shows, and a jump from 1 to 3 refuses
    // the whole file.
    const QList<Case> cases = {
        {{0, 1, 2, 3, 1}, {"0 N0", "1 N1", "2 N2", "3 N3", "1 N4"}, {}},
        {{0, 1, 2, 1, 2, 0}, {"0 N0", "1 N1", "2 N2", "1 N3", "2 N4", "0 N5"}, {}},
        {{0, 1, 3}, {}, QStringLiteral("Falscher TreeView-Level (3)")},
        {{0, 1, 2, 3, 4, -1}, {"0 N0", "1 N1", "2 N2", "3 N3", "4 N4", "0 N5"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.outline.join(u',').toStdString());
        QList<QPair<int, QString>> nodes;
        for (int i = 0; i < c.levels.size(); ++i)
            nodes.append({c.levels[i], QStringLiteral("N%1").arg(i)});
        // The fixture's tree is reused by every case, so it is cleared first.
        tree.clear();
        const FolderTreeLoad load = parseFolderTree(treeFile(nodes), tree, false);
        EXPECT_EQ(load.ok, c.error.isEmpty());
        EXPECT_EQ(load.error, c.error);
        if (load.ok) {
            EXPECT_EQ(outline(), c.outline);
        }
    }
}

TEST_F(FolderTreeTest, DamagedTreeFilesAreRefused)
{
    const QByteArray good = treeFile({{0, QStringLiteral("a")}, {1, QStringLiteral("b")}});
    // Copies the good file and overwrites the 32-bit little-endian value at a byte offset: 0 is
    // the record count, 4 the first record's size.
    auto patched = [&](qsizetype at, qint32 value) {
        QByteArray b = good;
        qToLittleEndian<qint32>(value, b.data() + at);
        return b;
    };
    QByteArray longName = good;
    // Offset 40 (4 count + 4 size + 32) is the first name field's length byte; 51 exceeds the 50
    // bytes that lie before the next field at 83.
    longName[4 + 4 + 32] = char(51);
    QList<QByteArray> deep;
    QList<QPair<int, QString>> chain;
    // Each node is one level deeper than the one before, ending one level past kMaxFolderLevel, so
    // every step is valid and only the depth is wrong.
    for (int level = 0; level <= kMaxFolderLevel + 1; ++level)
        chain.append({level, QStringLiteral("x")});
    const QList<QPair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"count beyond the file", patched(0, 1000)},
        {"negative count", patched(0, -1)},
        {"record larger than 520", patched(4, 521)},
        {"record beyond the file", good.left(good.size() - 10)},
        {"name longer than its field", longName},
        {"deeper than any folder tree", treeFile(chain)},
    };
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        TFolderTree t;
        EXPECT_FALSE(parseFolderTree(bytes, t, false).ok);
    }
    // A smaller record is read with the rest of the buffer zero.
    QByteArray small = treeFile({{0, QStringLiteral("a")}});
    // The first record's size becomes 200 and the file is cut to 8 + 200 bytes, so the smaller
    // record is complete; the file-name field at 134 lies inside it, and the message count comes
    // from the zero-filled rest.
    qToLittleEndian<qint32>(200, small.data() + 4);
    small.truncate(8 + 200);
    TFolderTree t;
    ASSERT_TRUE(parseFolderTree(small, t, false).ok);
    EXPECT_EQ(t.nodeAt(0)->Data.FileName, QStringLiteral("a"));
    EXPECT_EQ(t.nodeAt(0)->Data.MessageCount, 0);
}

TEST_F(FolderTreeTest, ADamagedTreeFileIsReportedAndBuiltAnewOnce)
{
    // Level 3 right after level 1 makes the file invalid, as in the level test above.
    writeBytes(store.FolderTreePath(), treeFile({{0, QStringLiteral("lokale Ordner")}, {1, QStringLiteral("x")},
                                                 {3, QStringLiteral("y")}}));
    // A mail file for Projekte is written before loading, giving the rebuilt tree a user folder to
    // adopt.
    TOrdnerData projekte = folderNamed(QStringLiteral("Projekte"));
    store.AppendMessage(projekte, makeMessage("a"), QStringLiteral("K"), 0);
    const ReadOrdnerResult result = ReadOrdner0997(tree, store);
    EXPECT_TRUE(result.rebuilt);
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.error, QStringLiteral("Falscher TreeView-Level (3)"));
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("Die Ordnerstruktur ist defekt und wird neu eingelesen"));
    // The eight nodes of the standard tree plus the adopted Projekte make nine, with Projekte last
    // at level 2.
    EXPECT_EQ(outline().size(), 9);
    EXPECT_EQ(outline().last(), QStringLiteral("2 Projekte"));
    // The new tree was saved and loads without a word.
    TFolderTree again;
    // A second load of the saved rebuild succeeds without another message, so the warning comes
    // only once.
    EXPECT_TRUE(ReadOrdner0997(again, store).loaded);
    EXPECT_EQ(shown.shown.size(), 1);
}

TEST_F(FolderTreeTest, ANewTreeAdoptsMailFilesWithoutSortingTheStandardFoldersAway)
{
    // Geheim has both a plain and an encrypted file; the two Posteingang files and notiz.txt do
    // not show up as user folders in the expected outline.
    for (const char *name : {"Zeta.ms1", "Aardvark.ms1", "Geheim.msc", "Geheim.ms1", "Posteingang.ms1",
                             "Posteingang Server.ms1", "notiz.txt"})
        writeBytes(dataPath(QString::fromUtf8(name)), QByteArray());
    // A symbolic link to a mail file is not adopted: the expected outline has no Verweis.
    QFile::link(dataPath(QStringLiteral("Zeta.ms1")), dataPath(QStringLiteral("Verweis.ms1")));
    loadFresh({false, true});

    // The standard folders keep their fixed order, and the adopted folders follow under the
    // user-folders root sorted by name.
    EXPECT_EQ(outline(), (QStringList{"0 lokale Ordner", "1 Posteingang", "1 Postausgang", "1 gesendete Mails",
                                      "1 gelöschte Mails", "1 Entwurf", "1 Notizen", "1 Datensicherung",
                                      "2 Aardvark", "2 Geheim", "2 Zeta"}));
    // Geheim.msc makes the adopted folder encrypted, with the encrypted image; Zeta gets the image
    // of a closed user folder.
    EXPECT_TRUE(tree.nodeAt(9)->Data.Encrypted);
    EXPECT_EQ(tree.nodeAt(9)->ImageIndex, FolderImage::Encrypted);
    EXPECT_EQ(tree.nodeAt(10)->ImageIndex, FolderImage::UserClosed);
    EXPECT_EQ(tree.Selected, tree.InboxFolder); // "Post Entrance"
    EXPECT_TRUE(QFileInfo::exists(store.FolderTreePath()));
    // Loading also registers the tree with the store.
    EXPECT_EQ(store.folderTree(), &tree);

    // With "no save" nothing is written.
    QFile::remove(store.FolderTreePath());
    // NoSave keeps the freshly built tree from being written to disk.
    store.NoSave = true;
    TFolderTree other;
    ReadOrdner0997(other, store);
    EXPECT_FALSE(QFileInfo::exists(store.FolderTreePath()));
}

TEST_F(FolderTreeTest, AStandardFolderWithAnotherNameIsNotRecognised)
{
    loadFresh();
    // Sent and drafts folders list recipients first; the inbox does not.
    EXPECT_TRUE(tree.listsRecipientsFirst(tree.SentFolder));
    EXPECT_TRUE(tree.listsRecipientsFirst(tree.DraftsFolder));
    EXPECT_FALSE(tree.listsRecipientsFirst(tree.InboxFolder));
    // Standard folders are found by their Name: once renamed, the sent folder is no longer
    // recognised, while the others still are.
    tree.SentFolder->Data.Name = QStringLiteral("Gesendet");
    tree.IdentifyStandardFolders();
    EXPECT_EQ(tree.SentFolder, nullptr);
    EXPECT_NE(tree.TrashFolder, nullptr);
}

TEST_F(FolderTreeTest, NewFoldersGetUniqueSafeFileNames)
{
    loadFresh();
    // Privat is added first so that the "privat" case below clashes with an existing sibling.
    ASSERT_TRUE(addUnder(tree.UserFoldersRoot, QStringLiteral("Privat")));
    TFolderNode *posteingang = tree.InboxFolder;
    // Mail files that no folder uses, plain or encrypted, still force a numbered file name.
    writeBytes(dataPath(QStringLiteral("Vereine.ms1")), QByteArray());
    writeBytes(dataPath(QStringLiteral("Reisen.msc")), QByteArray());
    // Belege goes under the inbox, so BELEGE under the user-folders root clashes only with its
    // file name, not with a sibling.
    TFolderNode *other = addUnder(posteingang, QStringLiteral("Belege"));
    ASSERT_TRUE(other);

    struct Case
    {
        QString name;
        QString fileName; // empty: refused
    };
    // Names compare without regard to case for siblings and file names alike; a sibling clash
    // refuses the folder, a file clash appends "(1)".
    const QList<Case> cases = {
        {QStringLiteral("privat"), {}},                  // a sibling's name in another case
        {QStringLiteral("Projekte"), QStringLiteral("Projekte")},
        {QStringLiteral("Vereine"), QStringLiteral("Vereine(1)")},  // the ".ms1" file exists
        {QStringLiteral("Reisen"), QStringLiteral("Reisen(1)")},    // the ".msc" file exists
        {QStringLiteral("BELEGE"), QStringLiteral("BELEGE(1)")},    // another folder's file name
        {QStringLiteral("Tarvio Notizen"), QStringLiteral("Tarvio Notizen(1)")}, // a standard folder's file
        {QStringLiteral("Posteingang"), {}}, // a sibling of the parent
        {QStringLiteral("../../etc/passwd"), safePathComponent(QStringLiteral("../../etc/passwd"))},
        {QStringLiteral("   "), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        shown.shown.clear();
        // Each new folder is inserted as the first child of its parent, which the index check
        // below relies on.
        TFolderNode *node = addUnder(tree.UserFoldersRoot, c.name);
        if (c.fileName.isEmpty()) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_TRUE(node);
        EXPECT_EQ(node->Data.FileName, c.fileName);
        EXPECT_EQ(node->parent(), tree.UserFoldersRoot);
        EXPECT_EQ(node->indexInParent(), 0); // the first child
        // Whatever the name, the folder's plain file lies directly in the user data directory, not
        // below it.
        EXPECT_TRUE(isInsideDirectory(store.UserDataDir(), store.PlainFilePath(node->Data)));
        EXPECT_EQ(QFileInfo(store.PlainFilePath(node->Data)).dir().absolutePath(),
                  QDir(store.UserDataDir()).absolutePath());
    }
    shown.shown.clear();
    // A refused name shows exactly one message.
    EXPECT_EQ(addUnder(tree.UserFoldersRoot, QStringLiteral("PRIVAT")), nullptr);
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("Ein Ordner mit diesem Namen existiert schon."));
}

TEST_F(FolderTreeTest, AFileNameFromTheTreeFileStaysInsideTheDataDirectory)
{
    // A stored file name that climbs the directory tree must become a single path component when
    // the tree is read.
    writeBytes(store.FolderTreePath(), treeFile({{0, QStringLiteral("lokale Ordner")}, {1, QStringLiteral("../../x")}}));
    ASSERT_TRUE(ReadOrdner0997(tree, store).loaded);
    const TFolderNode *node = tree.nodeAt(1);
    EXPECT_FALSE(node->Data.FileName.contains(u'/'));
    EXPECT_TRUE(isInsideDirectory(store.UserDataDir(), store.FolderFilePath(node->Data)));

    // A long stored file name whose cut to a file name's length ends in " .": the name the
    // folder gets is stable, so every later use names the same file.
    QByteArray file = treeFile({{0, QStringLiteral("lokale Ordner")}, {1, QStringLiteral("lang")}});
    // Ninety-nine two-byte sequences, then " .", then 30 more bytes: 230 bytes in all, written as
    // one name field's length byte and bytes.
    const QByteArray longName = QByteArray("\xc3\xbf").repeated(99) + " ." + QByteArray(30, 'a');
    // Offset of the field at 134 in the second record: 4 for the count, 524 for the first record
    // with its size, 4 for the second record's size.
    const qsizetype field = 4 + 524 + 4 + 134;
    file[field] = char(longName.size());
    file.replace(field + 1, longName.size(), longName);
    writeBytes(store.FolderTreePath(), file);
    TFolderTree other;
    ASSERT_TRUE(ReadOrdner0997(other, store).loaded);
    const QString fileName = other.nodeAt(1)->Data.FileName;
    // The loaded name is unchanged by folderFileComponent, so building a path from it again later
    // names the same file.
    EXPECT_EQ(folderFileComponent(fileName), fileName);
    // The plain path is the data directory, the file name and ".ms1", with nothing added or
    // dropped between them.
    EXPECT_EQ(store.PlainFilePath(other.nodeAt(1)->Data), store.UserDataDir() + fileName + QStringLiteral(".ms1"));
}

TEST_F(FolderTreeTest, MovingASubtreeKeepsItsNodesAndData)
{
    loadFresh();
    // The tree used below: A with child B, and C with child b, all under the user-folders root.
    TFolderNode *a = addUnder(tree.UserFoldersRoot, QStringLiteral("A"));
    TFolderNode *b = addUnder(a, QStringLiteral("B"));
    TFolderNode *c = addUnder(tree.UserFoldersRoot, QStringLiteral("C"));
    addUnder(c, QStringLiteral("b"));
    // A message count and the selection on B let the test check that the move keeps the very same
    // node.
    b->Data.MessageCount = 7;
    tree.select(b);

    using Check = TFolderTree::MoveCheck;
    struct Case
    {
        const char *what;
        TFolderNode *node;
        TFolderNode *target;
        Check check;
    };
    // Each refused move returns its own check value and leaves the tree untouched; B cannot go to
    // C because names compare without case and C already holds "b".
    const QList<Case> cases = {
        {"onto a standard folder", a, tree.InboxFolder, Check::StandardTarget},
        {"onto the root", a, tree.RootFolder, Check::StandardTarget},
        {"a standard folder itself", tree.InboxFolder, c, Check::StandardFolder},
        {"onto itself", a, a, Check::SameFolder},
        {"onto its parent", b, a, Check::SameFolder},
        {"into its own subtree", a, b, Check::IntoOwnSubtree},
        {"a child of that name exists", b, c, Check::NameExists},
    };
    const QStringList before = outline();
    for (const Case &x : cases) {
        SCOPED_TRACE(x.what);
        EXPECT_EQ(tree.MoveFolder(x.node, x.target), x.check);
        // Every refusal has a text to show.
        EXPECT_FALSE(TFolderTree::moveCheckText(x.check).isEmpty());
        EXPECT_EQ(outline(), before);
    }
    EXPECT_EQ(TFolderTree::moveCheckText(Check::SameFolder),
              QStringLiteral("Der Zielordner ist der gleiche wie der Quellordner"));

    // A moves with its subtree under C and becomes C's last child; B, selected before, stays
    // selected.
    ASSERT_EQ(tree.MoveFolder(a, c), Check::Allowed);
    EXPECT_EQ(a->parent(), c);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->Data.MessageCount, 7); // the same node, the same data
    EXPECT_EQ(tree.Selected, b);
    EXPECT_EQ(a->indexInParent(), c->childCount() - 1);
    // Level 4: root 0, user-folders root 1, C 2, A 3, B 4.
    EXPECT_EQ(b->level(), 4);
}

TEST_F(FolderTreeTest, ImportFilesAreStoredFromThePrivateDirectoryOnly)
{
    loadFresh();
    QTemporaryDir handOff;
    const QString dir = handOff.path() + u'/';
    // An import file holds the folder name, the account name and then the message; Import1 uses LF
    // line ends, Import2 CR LF.
    writeBytes(dir + QStringLiteral("Import1.txt"), "Reise\nKonto\n" + makeMessage("eins").replace("\r\n", "\n"));
    writeBytes(dir + QStringLiteral("Import2.txt"), "Reise\r\nKonto\r\n" + makeMessage("zwei"));
    // Anderes.txt does not match the Import name, and Import3.txt is a link to a file outside the
    // directory; neither is imported.
    writeBytes(dir + QStringLiteral("Anderes.txt"), "Reise\nKonto\n" + makeMessage("nein"));
    QTemporaryDir elsewhere;
    writeBytes(elsewhere.path() + QStringLiteral("/Import9.txt"), "Reise\nKonto\n" + makeMessage("fremd"));
    QFile::link(elsewhere.path() + QStringLiteral("/Import9.txt"), dir + QStringLiteral("Import3.txt"));

    const ImportResult result = ImportTextFiles(tree, store, dir);
    EXPECT_EQ(result.imported, 2);
    EXPECT_TRUE(result.treeChanged);
    EXPECT_TRUE(result.failed.isEmpty());
    // Both imports name Reise, so the folder is created once, directly under the user-folders
    // root.
    TFolderNode *reise = tree.FindFolderByName(QStringLiteral("Reise"));
    ASSERT_TRUE(reise);
    EXPECT_EQ(reise->parent(), tree.UserFoldersRoot);
    int count = 0;
    for (TFolderNode *node : tree.preorder())
        count += node->Data.Name == QStringLiteral("Reise");
    EXPECT_EQ(count, 1);
    TMailsLocal mails;
    store.ReadFolder(mails, reise->Data);
    ASSERT_EQ(mails.Items.size(), 2u);
    // The second line of the import file becomes the account.
    EXPECT_EQ(mails.Items[0].Account, QStringLiteral("Konto"));
    // Line ends became CR LF.
    EXPECT_EQ(store.ReadMessageText(reise->Data, mails.Items[0].Position).value(), makeMessage("eins"));
    // A stored import file is deleted; the unmatched file and the link's target stay.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("Import1.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("Anderes.txt")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/Import9.txt")));
}

TEST_F(FolderTreeTest, AnImportThatCannotBeStoredKeepsItsFile)
{
    loadFresh();
    // The folder is encrypted with a queued password that is then forgotten, so the import has no
    // key and its append fails.
    TFolderNode *secret = addUnder(tree.UserFoldersRoot, QStringLiteral("Geheim"));
    addOns.newFolderPasswords = {QStringLiteral("pw")};
    ASSERT_TRUE(store.ToggleFolderEncryption(secret->Data, true));
    secret->Data.forgetPassword();
    QTemporaryDir handOff;
    const QString file = handOff.path() + QStringLiteral("/Import1.txt");
    writeBytes(file, "Geheim\nKonto\n" + makeMessage("x"));
    const ImportResult result = ImportTextFiles(tree, store, handOff.path());
    EXPECT_EQ(result.imported, 0);
    // The failed file is listed by its full path and stays in place.
    EXPECT_EQ(result.failed, QStringList{file});
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(FolderTreeTest, TheChooserRefusesEncryptedFoldersWithNoFolder)
{
    loadFresh();
    TFolderNode *plain = addUnder(tree.UserFoldersRoot, QStringLiteral("Offen"));
    TFolderNode *secret = addUnder(tree.UserFoldersRoot, QStringLiteral("Geheim"));
    secret->Data.Encrypted = true;
    TFolderNode *results = addUnder(tree.UserFoldersRoot, QStringLiteral("Suchergebnis"));
    // The search-result folder is set by hand; choosing it falls back to the inbox, as an unknown
    // name does.
    tree.SearchResultFolder = results;

    EXPECT_EQ(resolveChosenFolder(tree, QStringLiteral("Offen")).node, plain);
    EXPECT_EQ(resolveChosenFolder(tree, QStringLiteral("Suchergebnis")).node, tree.InboxFolder);
    EXPECT_EQ(resolveChosenFolder(tree, QStringLiteral("gibt es nicht")).node, tree.InboxFolder);
    shown.shown.clear();
    // An encrypted folder is refused outright with a message instead of falling back to the inbox.
    const ChosenFolder refused = resolveChosenFolder(tree, QStringLiteral("Geheim"));
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_TRUE(refused.refusedEncrypted);
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("Verschlüsselte Ordner können für diese Operation nicht genutzt werden."));

    TFolderTree chooser;
    // The chooser copies the whole tree, with the user-folders root selected and expanded.
    buildChooserTree(tree, chooser);
    ASSERT_EQ(chooser.count(), tree.count());
    EXPECT_EQ(chooser.Selected, chooser.UserFoldersRoot);
    EXPECT_TRUE(chooser.UserFoldersRoot->Expanded);
    for (int i = 0; i < chooser.count(); ++i) {
        const TFolderNode *node = chooser.nodeAt(i);
        // The first eight nodes have an image index equal to their position; later folders expect
        // 8 when encrypted and 7 otherwise, and are collapsed.
        const int expected = i < 8 ? i : (node->Data.Encrypted ? 8 : 7);
        EXPECT_EQ(node->ImageIndex, expected) << i;
        if (i > 7) {
            EXPECT_FALSE(node->Expanded);
        }
    }
}
