#pragma once
// The run's private temporary directory (mode 0700). Everything the program writes
// temporarily (decoded attachments, downloaded images, packed attachments, hand-off
// files) lives here; close-down removes the whole directory and nothing else.

#include <QString>

namespace tarvio {

// Path of the directory with a trailing "/"; created on first use. Empty when it cannot
// be created.
QString privateTempDir();

// A path for a new temporary file in that directory; the name is made by the program,
// never taken from outside input (suffix is cleaned to a safe extension).
QString privateTempFilePath(const QString &suffix = QString());

// Removes the directory with its content; the next use creates a new one.
void removePrivateTempDir();

} // namespace tarvio
