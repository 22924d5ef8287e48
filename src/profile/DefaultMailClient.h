#pragma once
// Whether this program is the desktop's default mail program, asked the XDG way: first
// "xdg-settings get default-url-scheme-handler mailto", then
// "xdg-mime query default x-scheme-handler/mailto". Missing tools or failures mean "no".

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tarvio {

// Runs a program with an argument list (never through a shell) and returns its standard
// output, or none when it could not be started, timed out or ended with an error.
using ProgramRunner = std::function<std::optional<QString>(const QString &program, const QStringList &arguments)>;

// The runner used by default: QProcess, a few seconds at most.
std::optional<QString> RunProgram(const QString &program, const QStringList &arguments);

// Is a desktop entry id ours? "tarvio.desktop" or a reverse-domain id ending in
// ".tarvio.desktop" (e.g. "org.example.Tarvio.desktop"), letters in any case.
bool IsTarvioDesktopId(const QString &desktopId);

// The desktop id of the mailto: handler; empty when no tool answers.
QString DefaultMailtoHandler(const ProgramRunner &run = RunProgram);

bool IsDefaultMailClient(const ProgramRunner &run = RunProgram);

} // namespace tarvio
