/*
 * Holds the run's profile. It reads and writes the shared tarvio.INI through IniFile, resolves
 * each user's base and data directories, and chooses the user from benutzer.usr or the command
 * line. ProgramDir and UserBaseDir are kept with a trailing slash, and every path is built from
 * them. ReadInstallationIni sets UserBaseDir last, from the user name it has just read. SelectUser
 * and SelectUserBySwitch store the choice in tarvio.INI, while UseUser only changes the fields.
 */
#include "profile/Profile.h"

#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "platform/SafePath.h"
#include "records/TdyRecords.h"

#include <QDir>
#include <QFile>

namespace tarvio {

namespace {
const QString kSectionUser = QStringLiteral("Benutzer");
const QString kSectionUserDirs = QStringLiteral("Benutzer Dateien");
const QString kSectionClient = QStringLiteral("Client");
const QString kSectionUpdate = QStringLiteral("Update");

// cleanPath drops trailing and doubled slashes, so "a/b/" and "a//b" compare equal; the comparison
// is case-sensitive.
QString sameDir(const QString &dir)
{
    return QDir::cleanPath(dir);
}
} // namespace

bool HasSwitch(const QStringList &arguments, const QString &name)
{
    // Index 0 is skipped as the program's own name. The whole rest of the argument must equal the
    // name, so "-U" and "/u" match "u" but "-user" does not.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.size() > 1 && (arg.front() == u'-' || arg.front() == u'/')
            && arg.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ProgramDir is declared before UserBaseDir, so UserBaseDir copies the form that already has the
// slash.
Profile::Profile(const QString &programDir)
    : ProgramDir(withTrailingSlash(programDir))
    , UserBaseDir(ProgramDir)
{
}

QString Profile::dataFolderComponent() const
{
    return safePathComponent(DataFolderName);
}

QString Profile::UserDataPath() const
{
    return withTrailingSlash(UserBaseDir) + dataFolderComponent() + u'/';
}

QString Profile::UserDataDir()
{
    const QString dir = UserDataPath();
    // Only a newly made directory gets owner-only permissions; an existing one keeps its own.
    if (QDir(dir).exists())
        return dir;
    if (QDir().mkpath(dir)) {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return dir;
    }
    // After the callback the directory is checked once more: it is returned if it now exists,
    // otherwise an empty string is returned.
    if (onUserDataDirFailure)
        onUserDataDirFailure(QStringLiteral("Kann Verzeichnis der Mails nicht finden.\r\n"
                                            "Prüfen Sie den Abschnitt [Benutzer Dateien] in der tarvio.ini.\r\n"
                                            "Programm wird beendet."));
    return QDir(dir).exists() ? dir : QString();
}

QString Profile::UserDataFile(const QString &name)
{
    const QString dir = UserDataPath();
    // Unlike UserDataDir, no callback runs here. A failure returns the bare name, which Qt then
    // resolves against the working directory.
    if (!QDir(dir).exists() && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QDir(dir).exists())
        return name;
    return dir + name;
}

QString Profile::InstallationIniPath() const
{
    // Always named after "tarvio.exe" with the extension ".INI", whatever this executable
    // is called; an existing file is found without regard to case.
    return findIgnoringCase(ProgramDir, QStringLiteral("tarvio.INI"));
}

QString Profile::UserListPath() const
{
    return findIgnoringCase(ProgramDir, QStringLiteral("benutzer.usr"));
}

void Profile::ReadInstallationIni()
{
    IniFile ini(InstallationIniPath());
    // An empty entry in the file is replaced by the default, just like a missing one.
    CurrentUserName = ini.readString(kSectionUser, QStringLiteral("Name"), QString::fromUtf16(kMainUserName));
    if (CurrentUserName.isEmpty())
        CurrentUserName = QString::fromUtf16(kMainUserName);
    DataFolderName = ini.readString(kSectionUser, QStringLiteral("Ordner"), QString::fromUtf16(kDefaultDataFolder));
    if (DataFolderName.isEmpty())
        DataFolderName = QString::fromUtf16(kDefaultDataFolder);
    ProcessPriority = ini.readInt(kSectionUser, QStringLiteral("Process Priority"), 0);
    DefaultClient = ini.readBool(kSectionClient, QStringLiteral("Default Client"), true);
    NoClientQuestion = ini.readBool(kSectionClient, QStringLiteral("No Client Question"), false);
    SelectStandarduser = ini.readBool(kSectionClient, QStringLiteral("Select Standarduser"), false);
    ShowSplash = ini.readBool(kSectionClient, QStringLiteral("Show Splash"), true);
    UpdateTicks = ini.readInt(kSectionUpdate, QStringLiteral("Update Ticks"), 50);
    // This must come after the name is read, because the base directory is looked up under
    // CurrentUserName.
    UserBaseDir = ReadUserBaseDir(CurrentUserName);
}

bool Profile::WriteInstallationIni()
{
    IniFile ini(InstallationIniPath());
    IniFile::Batch batch(ini);
    // The &= operator does not short-circuit, so every key is still written after a failed write.
    bool ok = true;
    ok &= ini.writeString(kSectionUser, QStringLiteral("Name"), CurrentUserName);
    ok &= ini.writeString(kSectionUser, QStringLiteral("Ordner"), DataFolderName);
    ok &= ini.writeInt(kSectionUser, QStringLiteral("Process Priority"), ProcessPriority);
    // A base directory equal to ProgramDir is not written, and an entry stored earlier for the
    // user is not removed here.
    if (sameDir(UserBaseDir) != sameDir(ProgramDir))
        ok &= ini.writeString(kSectionUserDirs, CurrentUserName, UserBaseDir);
    ok &= ini.writeBool(kSectionClient, QStringLiteral("Default Client"), DefaultClient);
    ok &= ini.writeBool(kSectionClient, QStringLiteral("No Client Question"), NoClientQuestion);
    ok &= ini.writeBool(kSectionClient, QStringLiteral("Select Standarduser"), SelectStandarduser);
    ok &= ini.writeBool(kSectionClient, QStringLiteral("Show Splash"), ShowSplash);
    ok &= ini.writeInt(kSectionUpdate, QStringLiteral("Update Ticks"), UpdateTicks);
    // Returns false when any write or the final flush fails.
    return ok && ini.flush();
}

QString Profile::ReadUserBaseDir(const QString &userName) const
{
    IniFile ini(InstallationIniPath());
    QString dir = ini.readString(kSectionUserDirs, userName, QString());
    if (dir.isEmpty())
        return ProgramDir;
    // Backslashes of Windows profiles become slashes; for example "D:\Mail\Anna" becomes
    // "D:/Mail/Anna/".
    dir.replace(u'\\', u'/');
    return withTrailingSlash(dir);
}

bool Profile::WriteUserBaseDir(const QString &userName, const QString &directory)
{
    // Nothing is stored for the program directory, since ReadUserBaseDir already falls back to it.
    // An older entry for the user stays as it is.
    if (sameDir(directory) == sameDir(ProgramDir))
        return true;
    IniFile ini(InstallationIniPath());
    return ini.writeString(kSectionUserDirs, userName, withTrailingSlash(directory));
}

bool Profile::DeleteUserBaseDir(const QString &userName)
{
    IniFile ini(InstallationIniPath());
    return ini.deleteKey(kSectionUserDirs, userName);
}

QList<QPair<QString, QString>> Profile::ReadUserRows() const
{
    QList<QPair<QString, QString>> users;
    TdyRecords records(UserListPath());
    if (!records.Load())
        return users;
    // Columns 2 and 3 of each row are taken as the user name and the data folder name.
    for (int i = 0; i < records.RowCount(); ++i)
        users.append({records.text(i, 2), records.text(i, 3)});
    return users;
}

bool Profile::SelectUser(const QString &userName, const QString &dataFolderName)
{
    CurrentUserName = userName;
    // An empty folder name falls back to the user name.
    DataFolderName = dataFolderName.isEmpty() ? userName : dataFolderName;
    UserBaseDir = ReadUserBaseDir(userName);
    return WriteInstallationIni();
}

QList<QPair<QString, QString>> Profile::KnownUsers() const
{
    auto users = ReadUserRows();
    if (users.isEmpty())
        users.append({QString::fromUtf16(kMainUserName), QString::fromUtf16(kDefaultDataFolder)});
    return users;
}

bool Profile::UseUser(const QString &userName)
{
    for (const auto &[name, folder] : KnownUsers()) {
        // The stored spelling of the name is kept, not the spelling that was asked for.
        if (name.compare(userName, Qt::CaseInsensitive) == 0) {
            CurrentUserName = name;
            DataFolderName = folder.isEmpty() ? name : folder;
            UserBaseDir = ReadUserBaseDir(name);
            return true;
        }
    }
    return false;
}

bool Profile::SelectUserBySwitch(const QStringList &arguments)
{
    if (!HasSwitch(arguments, QStringLiteral("u")))
        return false;
    QString wanted;
    // The name is taken only from the argument after a literal "-u" in any case, and i + 1 < size
    // ensures such an argument exists. A "/u" passes HasSwitch but yields no name, so the result
    // is false.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i).toLower() == u"-u") {
            wanted = arguments.at(i + 1);
            break;
        }
    }
    if (wanted.isEmpty())
        return false;
    const auto users = ReadUserRows();
    for (const auto &[name, folder] : users) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            // SelectUser writes tarvio.INI, and ReadInstallationIni then reloads every field from
            // it. Only rows of benutzer.usr are searched, so the implicit main user cannot be
            // chosen here.
            SelectUser(name, folder);
            ReadInstallationIni();
            return true;
        }
    }
    return false;
}

void Profile::ResetLayoutFiles(bool withOptions, bool keepWindowLayouts)
{
    const QString dir = UserDataPath();
    // main.am is removed in every case.
    QStringList names{QStringLiteral("main.am")};
    if (withOptions)
        names << QStringLiteral("options.ini");
    if (!keepWindowLayouts)
        names << QStringLiteral("send.am") << QStringLiteral("ansicht.am");
    for (const QString &name : names)
        QFile::remove(findIgnoringCase(dir, name));
}

} // namespace tarvio
