#pragma once
// Identification strings built once at start.

#include <QString>

namespace tarvio {

// major.minor.release.build of the running program.
QString ProgramVersionString();
// The operating system code of the mail agent string; this platform is "any other" (7).
int OsVersionCode();
// "Tarvio <version>(<os code>)  <web address>", the SMTP client's mail agent name.
QString MailAgentString();

} // namespace tarvio
