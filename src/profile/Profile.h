#pragma once
// The profile of the run: which user, where his data lives, and the installation
// settings file tarvio.INI that all users share.

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvio {

inline constexpr char16_t kMainUserName[] = u"Hauptbenutzer";
inline constexpr char16_t kDefaultDataFolder[] = u"Mails";

class Profile
{
public:
    explicit Profile(const QString &programDir);

    // --- profile state
    QString ProgramDir; // with trailing "/"
    QString CurrentUserName = QString::fromUtf16(kMainUserName);
    QString DataFolderName = QString::fromUtf16(kDefaultDataFolder);
    QString UserBaseDir; // with trailing "/"

    // --- installation settings (tarvio.INI)
    int ProcessPriority = 0;
    bool DefaultClient = true;
    bool NoClientQuestion = false;
    bool SelectStandarduser = false;
    bool ShowSplash = true;
    int UpdateTicks = 50;

    // Set at start when the accounts password was wrong: nothing of the profile is saved.
    bool NoSave = false;

    // Called when the user data directory cannot be made; the program ends there.
    std::function<void(const QString &message)> onUserDataDirFailure;

    // User data directory with trailing "/", created (with its parents) when missing;
    // empty when it cannot be made (after onUserDataDirFailure).
    QString UserDataDir();
    // The user data directory's path with trailing "/", without creating it.
    QString UserDataPath() const;
    // User data directory + name; the bare name when the directory cannot be made.
    QString UserDataFile(const QString &name);

    QString InstallationIniPath() const;
    QString UserListPath() const;

    // Reads every key of tarvio.INI into the fields above (defaults for missing keys).
    void ReadInstallationIni();
    // Writes every key from the fields; false when the file cannot be written.
    bool WriteInstallationIni();

    QString ReadUserBaseDir(const QString &userName) const;
    bool WriteUserBaseDir(const QString &userName, const QString &directory);
    bool DeleteUserBaseDir(const QString &userName);

    // "-u NAME" among the arguments (when a "u" switch is present): selects that user
    // from benutzer.usr (name compared without regard to case) and makes him the
    // default of the next start. True when a user was selected.
    bool SelectUserBySwitch(const QStringList &arguments);

    // Deletes layout files of the user: "options.ini" when withOptions, always "main.am",
    // "send.am" and "ansicht.am" unless keepWindowLayouts.
    void ResetLayoutFiles(bool withOptions, bool keepWindowLayouts);

    // The rows of benutzer.usr as (user name, data folder name); empty when the file has
    // none or cannot be read.
    QList<QPair<QString, QString>> ReadUserRows() const;
    // The users that exist: the rows of benutzer.usr, or the implicit main user alone
    // while it has none.
    QList<QPair<QString, QString>> KnownUsers() const;

    // Makes a stored user the user of this run only (nothing is written); the name is
    // compared without regard to case, the main user always exists. False when unknown.
    bool UseUser(const QString &userName);

    // Makes a user (from the chooser) the current one and the default of the next start.
    bool SelectUser(const QString &userName, const QString &dataFolderName);

private:
    QString dataFolderComponent() const;
};

// Is a command-line switch present ("-name" or "/name", any case)?
bool HasSwitch(const QStringList &arguments, const QString &name);

} // namespace tarvio
