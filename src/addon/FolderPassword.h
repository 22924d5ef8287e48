#pragma once
// Passwords of encrypted folders: the rule for a new password, the creation of an
// encrypted folder file with its password header, and the check of a typed password
// against that header.

#include <QString>

namespace tarvio {

// A folder password has at most this many characters.
constexpr qsizetype kMaxFolderPasswordLength = 30;

enum class NewPasswordProblem {
    None,
    Empty,
    TooLong,  // more than kMaxFolderPasswordLength characters
    Mismatch, // the repetition differs
};

// The rule for a new folder password typed twice. Blanks count as typed.
NewPasswordProblem checkNewFolderPassword(const QString &password, const QString &repetition);
QString newPasswordProblemText(NewPasswordProblem problem);

// Creates the encrypted folder file folderFile (name ending in ".msc") holding only the
// password header of password, readable and writable by the owner only. Refuses a
// password that breaks the rule, another file name, and a file that exists already; a
// half-written file is removed again. On failure error (when given) says why.
bool createEncryptedFolderFile(const QString &folderFile, const QString &password, QString *error = nullptr);

enum class FolderPasswordCheck {
    Right,
    Wrong,
    Unreadable, // the file cannot be read or is shorter than its header
};

// Compares the header of the encrypted folder file with password (also in the byte form
// of the older Windows program).
FolderPasswordCheck checkFolderPassword(const QString &folderFile, const QString &password);

} // namespace tarvio
