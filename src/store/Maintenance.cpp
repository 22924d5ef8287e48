/*
 * Compacts a folder's mail file by copying its present records through MailRecordReader into a
 * QSaveFile that replaces the old file only on commit, then gives the file a new generation.
 * CompactAllFolders runs CompactFolder over the tree with an optional observer as the store's
 * Control. The lost-folder check lists ".ms1" and ".msc" files that no tree node names, and
 * CheckLostFolders adds them under the user folders' root. LockFolder and UnlockFolder wrap
 * ToggleFolderEncryption and save the tree on success.
 */
#include "store/Maintenance.h"

#include "platform/Interaction.h"
#include "records/StringCipher.h"
#include "store/FolderOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Maintenance", text);
}

constexpr char16_t kLogCategory[] = u"Kompr";

} // namespace

CompactResult CompactFolder(MailStore &store, TOrdnerData &folder)
{
    const QString path = store.FolderFilePath(folder);
    const QFileInfo info(path);
    if (!info.exists())
        return CompactResult::NoFile;
    // Offsets change after compaction, so the remembered deletion is dropped before the outcome is
    // known; even a failed compaction ends undo.
    store.LastDelete.reset();
    const QString fileName = info.fileName();
    const qint64 size = info.size();
    const QString category = QString::fromUtf16(kLogCategory);
    store.log(category, tr("Start Mailordner: %1 komprimieren. Dateigrösse: %2").arg(fileName).arg(size));
    // Logs the size after the run; 0 when the file is gone, as in the Removed case.
    auto logEnd = [&] {
        const QFileInfo after(path);
        store.log(category, tr("Ende  Mailordner: %1 komprimiert. neue Dateigrösse: %2")
                                .arg(fileName)
                                .arg(after.exists() ? after.size() : 0));
    };
    // Every error path with a message sets lastError, shows the box, logs the end and returns
    // Failed.
    auto fail = [&](const QString &error) {
        store.setError(error);
        ShowErrorBox(error);
        logEnd();
        return CompactResult::Failed;
    };
    const QString cannotCompact = tr("Fehler: Kann Datei %1 nicht komprimieren").arg(path);

    // An empty file is removed instead of copied; the new generation makes remembered positions in
    // it stale.
    if (size == 0) {
        // An empty folder has no file until something is appended.
        if (!QFile::remove(path))
            return fail(cannotCompact);
        store.newGeneration(folder);
        logEnd();
        return CompactResult::Removed;
    }

    // The kind follows the path FolderFilePath chose, so ".msc" wins when both files exist.
    const bool encrypted = path.endsWith(QStringLiteral(".msc"));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(cannotCompact);
    // QSaveFile writes beside the original and replaces it only in commit(); cancelWriting()
    // leaves the old file untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(cannotCompact);
    // The password header is copied unchanged, so the same password opens the compacted file.
    if (encrypted) {
        const QByteArray header = in.read(kPasswordHeaderSize);
        if (header.size() != kPasswordHeaderSize || out.write(header) != header.size()) {
            out.cancelWriting();
            return fail(cannotCompact);
        }
    }
    MailRecordReader reader(in, MailStore::dataStart(encrypted));
    OperationPacer pacer(store.Control);
    bool ok = true;
    while (reader.next()) {
        // Progress is the offset of the current record out of the old file's size; an abort stops
        // the copy and keeps the old file.
        if (!pacer.step(reader.head().offset, size)) {
            ok = false;
            break;
        }
        if (reader.head().deleted())
            continue;
        const QByteArray record = reader.rawRecord();
        // A record read short of its head length plus the framing overhead, or a short write,
        // stops the copy rather than writing a partial record.
        if (record.size() != reader.head().length + kRecordOverhead || out.write(record) != record.size()) {
            ok = false;
            break;
        }
    }
    // Damage anywhere in the chain keeps the old file, even when every record read so far was
    // copied.
    if (reader.damage() != RecordDamage::None)
        ok = false;
    // Reports completion so a progress display reaches its end whatever the outcome.
    if (store.Control)
        store.Control->progress(size, size);
    if (!ok || !out.commit()) {
        out.cancelWriting();
        // An abort by the user is not an error: no box and no lastError, but the result is still
        // Failed.
        if (store.Control && store.Control->abortRequested()) {
            logEnd();
            return CompactResult::Failed;
        }
        return fail(cannotCompact);
    }
    store.newGeneration(folder);
    logEnd();
    return CompactResult::Compacted;
}

int CompactAllFolders(const TFolderTree &tree, MailStore &store, qint64 thresholdMegabytes,
                      CompactionObserver *observer)
{
    // The observer serves as the store's Control for the whole run, so each CompactFolder's pacer
    // reports to it; the previous Control is restored at the end.
    OperationControl *previous = store.Control;
    if (observer)
        store.Control = observer;
    int compacted = 0;
    for (TFolderNode *node : tree.preorder()) {
        if (node->Data.FileName.isEmpty())
            continue;
        const QFileInfo info(store.FolderFilePath(node->Data));
        // Strictly larger: with thresholdMegabytes 5 the limit is 5242880 bytes, and a file of
        // exactly that size is skipped.
        if (!info.exists() || info.size() <= thresholdMegabytes * 1048576)
            continue;
        if (observer) {
            // Abort is checked only before a folder starts; breaking out still calls
            // compactionsFinished.
            if (observer->abortRequested())
                break;
            observer->compactionStarted(node->Caption, info.size());
            observer->turnEventLoop();
        }
        const CompactResult result = CompactFolder(store, node->Data);
        if (result == CompactResult::Compacted || result == CompactResult::Removed)
            ++compacted;
    }
    if (observer)
        observer->compactionsFinished();
    store.Control = previous;
    return compacted;
}

QStringList lostFolderFiles(const TFolderTree &tree, const MailStore &store)
{
    const QString dir = store.UserDataDir();
    QStringList files;
    // The ".ms1" names come first, then the ".msc" names, each sorted by name; CheckLostFolders
    // relies on that order.
    for (const QString &suffix : {QStringLiteral("ms1"), QStringLiteral("msc")}) {
        const QStringList names =
            QDir(dir).entryList(QStringList{QStringLiteral("*.") + suffix}, QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QString &name : names) {
            // Keeps only names that end exactly in the lower-case suffix.
            if (!name.endsWith(u'.' + suffix))
                continue;
            // The server headers file is not a folder and is never offered.
            if (name == QString::fromUtf16(kServerHeadersFileBase) + QStringLiteral(".ms1"))
                continue;
            files.append(dir + name);
        }
    }
    for (TFolderNode *node : tree.preorder()) {
        const QString base = dir + node->Data.FileName;
        files.removeAll(base + QStringLiteral(".ms1"));
        files.removeAll(base + QStringLiteral(".msc"));
        files.removeAll(base + QStringLiteral(".tmp"));
    }
    return files;
}

int CheckLostFolders(TFolderTree &tree, MailStore &store)
{
    const QStringList files = lostFolderFiles(tree, store);
    // Without a user folders root there is nowhere to add folders, so nothing is offered.
    if (files.isEmpty() || !tree.UserFoldersRoot)
        return 0;
    QString list;
    for (const QString &file : files)
        list += file + QStringLiteral("\r\n");
    const QString question =
        tr("Folgende(r) Datenordner:\r\n\r\n%1\r\nsind nicht in Ihrer Ordnerliste.\r\nSoll(en) diese(r) Ordner "
           "wiederhergestellt werden?")
            .arg(list);
    if (interaction().ask(Interaction::Icon::Question, tr("Bestätigung"), question, Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return 0;

    int added = 0;
    // With both files, the ".ms1" pass creates the node and the ".msc" pass finds it again among
    // the root's direct children and marks it encrypted.
    QStringList seen; // a folder with both kinds of file comes back once, as the encrypted one
    for (const QString &file : files) {
        const QFileInfo info(file);
        const QString base = info.completeBaseName();
        const bool encrypted = info.suffix() == QStringLiteral("msc");
        TFolderNode *existing = nullptr;
        if (seen.contains(base)) {
            for (int i = 0; i < tree.UserFoldersRoot->childCount(); ++i) {
                if (tree.UserFoldersRoot->child(i)->Data.FileName == base)
                    existing = tree.UserFoldersRoot->child(i);
            }
        }
        if (existing) {
            if (encrypted) {
                existing->Data.Encrypted = true;
                existing->ImageIndex = existing->SelectedIndex = FolderImage::Encrypted;
            }
            continue;
        }
        seen.append(base);
        QString caption = base;
        // Appends "1" for each node whose Name matches the caption so far. For example, base
        // "Archiv" with a folder named "archiv" becomes "Archiv1", and a later node named
        // "Archiv1" makes it "Archiv11".
        for (TFolderNode *node : tree.preorder()) {
            if (node->Data.Name.compare(caption, Qt::CaseInsensitive) == 0)
                caption += u'1';
        }
        TFolderNode *node = tree.addChild(tree.UserFoldersRoot);
        node->Caption = caption;
        node->Data.Name = caption;
        node->Data.FileName = base;
        node->Data.Encrypted = encrypted;
        node->ImageIndex = encrypted ? FolderImage::Encrypted : FolderImage::UserClosed;
        node->SelectedIndex = encrypted ? FolderImage::Encrypted : FolderImage::UserSelected;
        ++added;
    }
    return added;
}

bool LockFolder(TFolderTree &tree, MailStore &store, TFolderNode *node)
{
    // Refused when the folder is flagged encrypted or an ".msc" file already exists beside it.
    if (!node || node->Data.Encrypted || QFileInfo::exists(store.EncryptedFilePath(node->Data)))
        return false;
    if (!store.ToggleFolderEncryption(node->Data, true))
        return false;
    node->ImageIndex = node->SelectedIndex = FolderImage::Encrypted;
    SaveOrdner(tree, store);
    return true;
}

bool UnlockFolder(TFolderTree &tree, MailStore &store, TFolderNode *node)
{
    if (!node)
        return false;
    // A folder counts as plain only when it is not flagged encrypted and has no ".msc" file.
    if (!node->Data.Encrypted && !QFileInfo::exists(store.EncryptedFilePath(node->Data))) {
        interaction().message(Interaction::Icon::Information, tr("Information"),
                              tr("Der Ordner ist schon entschlüsselt."));
        return false;
    }
    // The password is only known once the folder was opened in this run; without it the conversion
    // is refused with lastError set.
    if (node->Data.FolderPassword.isEmpty()) {
        store.setError(tr("Der Ordner wurde seit dem Programmstart nicht geöffnet."));
        return false;
    }
    if (!store.ToggleFolderEncryption(node->Data, false))
        return false;
    // Only nodes at level 2 or deeper get the user-folder images back; other nodes keep theirs.
    if (node->level() >= 2) {
        node->ImageIndex = FolderImage::UserClosed;
        node->SelectedIndex = FolderImage::UserSelected;
    }
    SaveOrdner(tree, store);
    return true;
}

} // namespace tarvio
