#pragma once
// Names that become file names (folders, accounts, users, attachments, archive entries)
// pass through here: the result is one path component that cannot leave its directory.

#include <QString>

#include <functional>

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

// True when something is at path: a file, a directory, or a link (also one that points
// nowhere: a write there would follow it).
bool existsOrIsLink(const QString &path);

// The first free path for name in dir: dir + "/" + name, else name with "(1)", "(2)", ...
// before its extension ("Bericht(1).pdf"; a name that begins with its only dot has no
// extension). A path is free when nothing (not even a dangling link) is there and taken
// (when given) does not claim it. name must be one safe component already.
QString uniquePathInside(const QString &dir, const QString &name,
                         const std::function<bool(const QString &path)> &taken = {});

// The path of the entry of dir whose name equals name without regard to case: the exact
// name when it exists, else the first match, else dir/name.
QString findIgnoringCase(const QString &dir, const QString &name);

} // namespace tarvio
