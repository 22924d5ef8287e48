/*
 * Declares the command table entry type and one run function per command. A Command ties a command
 * name and its summary text to the function that executes it with the shared Io and the remaining
 * Args, and returns an exit code.
 */
#pragma once
// The commands of tarvio-cli; each takes the arguments after its name.

#include "cli/Cli.h"

namespace tarvio::cli {

struct Command
{
    const char *name;
    const char *summary;
    int (*run)(Io &io, Args &args);
};

int runPaths(Io &io, Args &args);
int runRecords(Io &io, Args &args);
int runMime(Io &io, Args &args);
int runFolders(Io &io, Args &args);
int runFolder(Io &io, Args &args);
int runSettings(Io &io, Args &args);
int runAccounts(Io &io, Args &args);
int runPop3Check(Io &io, Args &args);
int runSendFile(Io &io, Args &args);
int runReceive(Io &io, Args &args);
int runRules(Io &io, Args &args);
int runHtml2Text(Io &io, Args &args);
int runMessage(Io &io, Args &args);
int runCompose(Io &io, Args &args);
int runSendOutbox(Io &io, Args &args);

} // namespace tarvio::cli
