#pragma once
// Opening and dragging out attachments. Both hand out a copy of the stored file under the
// attachment's own name in the private temporary directory (AttachNameMap), created with
// the owner's read and write rights only - never executable, never in the shared /tmp.
//
// Opening refuses programs, scripts and desktop entries (judged by the name and by the
// content), because the desktop would run them instead of showing them. Other names that
// may carry a virus are opened only when the user allows it ("Ignore Not Open Atttach").
// The window opens the returned file with the desktop (QDesktopServices).

#include "attach/AttachmentList.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tarvio {

class AttachNameMap;

enum class OpenRefusal {
    None,                 // the file is ready (or was opened)
    Missing,              // the stored file is gone
    Executable,           // a program, script or desktop entry: never opened
    PotentiallyDangerous, // a name that may carry a virus, and opening such is not allowed
    CopyFailed,           // the handed-out copy could not be made
    OpenFailed,           // the desktop could not open the file
};

struct OpenOutcome
{
    OpenRefusal refusal = OpenRefusal::None;
    QString path;    // the handed-out path; a refused attachment is not copied there
    QString message; // the German text for the user; empty for None

    bool ok() const { return refusal == OpenRefusal::None; }
};

// True when the desktop would run the file rather than show it: name is one of the
// program, script and desktop-entry types, or the type that QMimeDatabase gives the name
// or (when contentFile is given) that file's content is an executable or script type.
bool isExecutableAttachment(const QString &name, const QString &contentFile = QString());

// Makes the handed-out copy of storedFile (shown as shownName) ready for opening: the
// path from map, created as a 0600 copy when it does not exist yet (an existing copy,
// which the user may have edited, is kept and set to 0600 again). Refused, with nothing
// created, for executable types always and for potentially dangerous names unless
// allowDangerous.
OpenOutcome prepareAttachmentForOpening(const QString &storedFile, const QString &shownName, AttachNameMap &map,
                                        bool allowDangerous);

// prepareAttachmentForOpening, then opener(path) (the window passes the desktop's open).
OpenOutcome OpenAttachment(const QString &storedFile, const QString &shownName, AttachNameMap &map,
                           bool allowDangerous, const std::function<bool(const QString &path)> &opener);

// The files of a drag of the selected attachments: for each its handed-out path from map,
// created as a 0600 copy of the stored file when missing. An attachment whose copy
// cannot be made is left out and *error (when given) says why.
QStringList dragOutFiles(const QList<ShownAttachment> &selected, AttachNameMap &map, QString *error = nullptr);

} // namespace tarvio
