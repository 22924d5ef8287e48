#include "cli/Commands.h"
namespace tarvio::cli {
int runRecords(Io &io, Args &) { io.error(QStringLiteral("todo")); return ExitFailure; }
}
