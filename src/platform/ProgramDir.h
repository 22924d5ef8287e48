#pragma once
// Where the installation files (tarvio.INI, benutzer.usr, the global lists) and, by
// default, the users' data folders live.

#include <QString>
#include <QStringList>

namespace tarvio {

struct ProgramDirInputs
{
    QString homeArgument;     // value of "--home DIR"
    QString homeEnvironment;  // value of TARVIO_HOME
    QString executableDir;    // a tarvio.INI there makes the install portable
    QString appDataLocation;  // the user's application data directory
};

// The first of: --home, TARVIO_HOME, the executable's directory when it holds a
// tarvio.INI, the application data directory. Absolute, with a trailing "/".
QString resolveProgramDirectory(const ProgramDirInputs &inputs);

// The value of "--home DIR" or "--home=DIR" in the arguments (empty when absent).
QString homeArgument(const QStringList &arguments);

// The arguments without "--home DIR"/"--home=DIR" (argument 0 is kept).
QStringList withoutHomeArgument(const QStringList &arguments);

// The process-wide program directory; resolved from the real environment on first use
// unless set before.
QString programDirectory();
void setProgramDirectory(const QString &directory);
// Resolves from the arguments, the environment and the executable's place, and sets it.
QString initProgramDirectory(const QStringList &arguments);

// Ensures a trailing "/".
QString withTrailingSlash(const QString &directory);

} // namespace tarvio
