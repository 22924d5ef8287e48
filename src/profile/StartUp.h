#pragma once
// The steps of start and close-down that do not need a window: choosing the user of the
// run, the version check of the layout files, and the guarded close-down sequence.

#include "profile/Profile.h"

#include <QList>
#include <QString>
#include <functional>

namespace tarvio {

class IniFile;

enum class StartUserSource {
    Switch,   // "-u NAME" selected a stored user
    Chooser,  // the chooser was shown
    LastUser, // the last user of tarvio.INI
};

// Chooses the user of the run. showChooser is called (modally) when the chooser is
// needed: "Select Standarduser" is set or the last user is not the main user, and
// "neustart" was not given.
StartUserSource GetStartUser(Profile &profile, const QStringList &arguments, const std::function<void()> &showChooser);

// Compares "Build Info" of the user's settings with the running version; after a change
// of version the tool bar layouts are dropped (settings stay) and the new version stored.
// True when the layouts were reset.
bool CheckBuildInfo(Profile &profile, IniFile &options, const QString &programVersion);

// The ordered steps of close-down. Each step runs on its own guard: a step that fails
// (returns false or throws) is recorded and the next step still runs.
class CloseDownSequence
{
public:
    void add(const QString &name, std::function<bool()> step);
    // Runs every step once in order; returns the names of the steps that failed.
    QStringList run();
    QStringList names() const;

private:
    struct Step
    {
        QString name;
        std::function<bool()> run;
    };
    QList<Step> m_steps;
};

} // namespace tarvio
