#pragma once
// The rules for the names typed into the name windows: new folders and new users.

#include <QString>
#include <QStringList>

namespace tarvio {

// A folder caption is stored with at most this many UTF-8 bytes.
constexpr qsizetype kMaxFolderCaptionBytes = 50;

// The typed name of a new folder as it will be stored: control characters removed,
// surrounding blanks dropped, cut to kMaxFolderCaptionBytes at a character boundary.
// Empty when nothing is left (the window then counts as cancelled).
QString cleanNodeName(const QString &typed);

// A user name is also the name of the user's data folder, a section name of the settings
// file and a key of the installation settings file.
constexpr qsizetype kMaxUserNameLength = 64;

enum class UserNameProblem {
    None,
    Empty,
    TooLong,      // more than kMaxUserNameLength characters
    NotAFileName, // would not stay one safe file name, or cannot be a settings key
    Exists,       // equals an existing user or data folder name, without regard to case
};

struct UserNameCheck
{
    QString name; // the typed name without surrounding blanks
    UserNameProblem problem = UserNameProblem::None;
    bool ok() const { return problem == UserNameProblem::None; }
};

// Checks the name typed for a new user against the names of the existing users and the
// names of their data folders (a new user's data folder gets the user's name).
UserNameCheck checkNewUserName(const QString &typed, const QStringList &existingUsers,
                               const QStringList &existingDataFolders);

// The message shown for a refused name.
QString userNameProblemText(UserNameProblem problem);

} // namespace tarvio
