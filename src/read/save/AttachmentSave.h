#pragma once
// "Anhang speichern...": the attachments of the shown message are copied into a folder of
// the user's choice. The questions (create the folder? replace a file?) and the errors go
// through Interaction, so tarvio-cli and the tests run the same steps headless.
//
// Every attachment lands inside the chosen folder: its name becomes one safe path
// component ("../x", "a/b" and "c:d" cannot leave the folder), and two attachments of
// the same name in one run get different names ("Bericht.pdf", "Bericht(1).pdf"). The
// bytes are copied straight from the stored file to the target; nothing passes through
// the temporary directory under a name from the message.

#include "attach/AttachmentList.h"
#include "read/save/FileCopy.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

// One row of the dialog's list.
struct AttachmentRow
{
    QString caption;    // the shown name
    QString storedFile; // StoredPathName: the file with the decoded bytes
    bool selected = true;

    bool operator==(const AttachmentRow &) const = default;
};

// The rows of a message's attachments, all selected.
QList<AttachmentRow> attachmentRows(const QList<ShownAttachment> &attachments);

struct SaveAttachmentsOptions
{
    SaveAnswer createFolder = SaveAnswer::Ask; // the folder does not exist
    SaveAnswer overwrite = SaveAnswer::Ask;    // a target file exists
};

struct SaveAttachmentsResult
{
    // The dialog stays open: the folder could not be created or a copy failed.
    bool keepOpen = false;
    // The user did not want the folder created: nothing was saved.
    bool folderDeclined = false;
    QStringList saved;     // the files written, in list order
    QStringList skipped;   // existing files the user kept
    QStringList errors;    // the error texts shown, in order
    QString pathSaveAttach; // "Path Save Attach" afterwards (with a trailing "/")
    bool settingsChanged = false; // pathSaveAttach differs from the value passed in

    bool ok() const { return !keepOpen && !folderDeclined; }
};

// The file name an attachment gets in a folder: caption as one safe path component, with
// "(1)", "(2)", ... before the extension while the name is in taken (compared without
// regard to case). The name is added to taken.
QString uniqueAttachmentName(const QString &caption, QStringList &taken);

// "&Speichern": copies the selected rows, in list order, into folder.
// 1. When folder does not exist, asks "Das Verzeichnis %s \r\nexistiert nicht.\r\nSoll
//    das Verzeichnis neu erstellt werden?"; No stops (folderDeclined).
// 2. Creates folder with its missing parents; when that fails: the error "Die Datei(en)
//    werden nicht kopiert.\r\nDas Verzeichnis %s\r\nkann nicht erstellt werden." (keepOpen).
// 3. Per row: target := folder + "/" + uniqueAttachmentName(caption). When it exists: "%s
//    ist vorhanden.\r\n\r\nSoll die Datei überschrieben werden?"; No skips the row. The
//    stored file is copied over the target. After a copy, the target's folder becomes
//    "Path Save Attach" when it differs. A failed copy shows "Datei: %s\r\nkann nicht ins
//    Verzeichnis: %s\r\nkopiert werden." and the next rows are still copied (keepOpen).
// A relative folder is taken relative to the current directory.
SaveAttachmentsResult SaveAttachments(const QList<AttachmentRow> &rows, const QString &folder,
                                      const QString &pathSaveAttach, const SaveAttachmentsOptions &options = {});

// "Speichern unter...": copies storedFile straight to target, replacing it (the file
// dialog has asked already). On success the target's folder becomes "Path Save Attach"
// when it differs; a failure shows the copy error above.
SaveAttachmentsResult SaveAttachmentAs(const AttachmentRow &row, const QString &target, const QString &pathSaveAttach);

// A folder as "Path Save Attach" keeps it: absolute, cleaned, with a trailing "/".
QString saveFolderSetting(const QString &folder);

} // namespace tarvio
