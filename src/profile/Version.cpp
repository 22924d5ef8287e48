/*
 * Builds the identification strings: the build's version text, a fixed operating-system code, and
 * the mail agent name that joins the program name, both values and a web address.
 */
#include "profile/Version.h"

#include "BuildInfo.h"

namespace tarvio {

namespace {
const char kWebAddress[] = "https://tarvio.example.org";
}

QString ProgramVersionString()
{
    return QStringLiteral(TARVIO_VERSION_STRING);
}

int OsVersionCode()
{
    return 7;
}

QString MailAgentString()
{
    return QStringLiteral("%1 %2(%3)  %4").arg(QStringLiteral("Tarvio"), ProgramVersionString()).arg(OsVersionCode()).arg(QString::fromLatin1(kWebAddress));
}

} // namespace tarvio
