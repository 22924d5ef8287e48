#pragma once
// Which attachment names are potentially dangerous to open: programs, scripts, installers
// and shortcuts of Windows and Linux (and a few of macOS), judged by the name alone.

#include <QString>

namespace tarvio {

// The extension that decides how a file is opened: the text after the last dot of the
// last path component, in lower case, after trailing blanks and dots are dropped (a
// Windows system drops them too, so "x.exe." opens as "x.exe"). Empty when there is none.
QString decidingExtension(const QString &fileName);

// True when opening the file may run code: its deciding extension is one of the
// dangerous ones, also behind a harmless one ("x.pdf.exe"). Case does not matter. A
// name without an extension is not flagged.
bool isPotentiallyDangerousFileName(const QString &fileName);

} // namespace tarvio
