/*
 * Decides the program directory for the process and keeps it in a file-local string.
 * initProgramDirectory gathers the four candidates: the --home argument, TARVIO_HOME, the
 * executable's directory and the application data folder. resolveProgramDirectory picks the first
 * that applies and normalises it, and the result is then created on disk. programDirectory
 * resolves on first use unless a directory was set before, and every stored value is absolute,
 * cleaned and ends in "/".
 */
#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvio {

namespace {
// Empty means not yet resolved; programDirectory checks for that.
QString g_programDirectory;

// The name is matched without regard to case, so "tarvio.INI" counts. Only files are listed, so a
// directory with that name does not count.
bool holdsInstallationIni(const QString &dir)
{
    // An empty string would make QDir look at the current directory, so it is refused.
    if (dir.isEmpty())
        return false;
    const QDir d(dir);
    const QStringList found = d.entryList(QDir::Files);
    for (const QString &name : found) {
        if (name.compare(QStringLiteral("tarvio.ini"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

// "/opt/tarvio" gives "/opt/tarvio/"; a path that already ends in "/" is returned as it is.
QString withTrailingSlash(const QString &directory)
{
    if (directory.endsWith(u'/'))
        return directory;
    return directory + u'/';
}

QString resolveProgramDirectory(const ProgramDirInputs &inputs)
{
    QString chosen;
    if (!inputs.homeArgument.isEmpty())
        chosen = inputs.homeArgument;
    else if (!inputs.homeEnvironment.isEmpty())
        chosen = inputs.homeEnvironment;
    else if (holdsInstallationIni(inputs.executableDir))
        chosen = inputs.executableDir;
    else
        chosen = inputs.appDataLocation;
    // A relative choice is made absolute against the current directory and cleaned: "data/../x"
    // run from /home/u gives "/home/u/x/".
    return withTrailingSlash(QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()));
}

QString homeArgument(const QStringList &arguments)
{
    // Starts at 1 because argument 0 is the program; the first --home wins, and a final --home
    // with no value is passed over.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"--home" && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arg.startsWith(u"--home="))
            return arg.mid(7);
    }
    return {};
}

QStringList withoutHomeArgument(const QStringList &arguments)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Drops the flag and its value together, as homeArgument reads them; a final --home with
        // no value is kept.
        if (i > 0 && arg == u"--home" && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        if (i > 0 && arg.startsWith(u"--home="))
            continue;
        rest << arg;
    }
    return rest;
}

QString programDirectory()
{
    // Without a QCoreApplication there are no arguments and no executable directory, so only
    // TARVIO_HOME and the data folder can decide.
    if (g_programDirectory.isEmpty())
        initProgramDirectory(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
    return g_programDirectory;
}

void setProgramDirectory(const QString &directory)
{
    // Unlike initProgramDirectory, this does not create the directory.
    g_programDirectory = withTrailingSlash(QDir::cleanPath(QFileInfo(directory).absoluteFilePath()));
}

QString initProgramDirectory(const QStringList &arguments)
{
    ProgramDirInputs inputs;
    inputs.homeArgument = homeArgument(arguments);
    inputs.homeEnvironment = qEnvironmentVariable("TARVIO_HOME");
    if (QCoreApplication::instance())
        inputs.executableDir = QCoreApplication::applicationDirPath();
    QString appData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // When Qt reports no data location, a folder below the home directory is used.
    inputs.appDataLocation = appData.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share/Tarvio")
                                               : appData + QStringLiteral("/Tarvio");
    g_programDirectory = resolveProgramDirectory(inputs);
    // Creates any missing parents; a failure is not reported.
    QDir().mkpath(g_programDirectory);
    return g_programDirectory;
}

} // namespace tarvio
