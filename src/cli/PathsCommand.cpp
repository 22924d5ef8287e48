#include "cli/Commands.h"
namespace tarvio::cli {
int runPaths(Io &io, Args &) { io.printLine(QStringLiteral("todo")); return ExitOk; }
}
