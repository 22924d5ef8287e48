#pragma once
// Names that become file names (folders, accounts, users, attachments, archive entries)
// pass through here: the result is one path component that cannot leave its directory.

#include <QString>

namespace tarvio {

// One safe file name made from name: separators, control characters and characters
// that are not allowed in file names elsewhere become "_", "." and ".." and leading dots
// are defused, trailing blanks and dots are dropped, the UTF-8 length is limited.
// Never empty: an empty result becomes "_".
QString safePathComponent(const QString &name);

// True when path, made absolute and cleaned, lies inside dir (or is dir itself).
bool isInsideDirectory(const QString &dir, const QString &path);

// dir + "/" + safePathComponent(name).
QString pathInside(const QString &dir, const QString &name);

// The path of the entry of dir whose name equals name without regard to case: the exact
// name when it exists, else the first match, else dir/name.
QString findIgnoringCase(const QString &dir, const QString &name);

} // namespace tarvio
