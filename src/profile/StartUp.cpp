/*
 * Decides which user a run starts with, resets layout files when the stored program version
 * differs from the running one, and runs close-down steps so that one failing step does not stop
 * the rest. GetStartUser works on the Profile: it reads the installation settings first, then
 * tries the command-line switch, and only then the chooser. CloseDownSequence keeps its steps in
 * the order add was called, and run executes them in that order.
 */
#include "profile/StartUp.h"

#include "platform/IniFile.h"

#include <exception>

namespace tarvio {

StartUserSource GetStartUser(Profile &profile, const QStringList &arguments, const std::function<void()> &showChooser)
{
    profile.ReadInstallationIni();
    if (profile.SelectUserBySwitch(arguments))
        return StartUserSource::Switch;
    const bool restart = HasSwitch(arguments, QStringLiteral("neustart"));
    const bool chooserWanted = profile.SelectStandarduser || profile.CurrentUserName != QString::fromUtf16(kMainUserName);
    if (chooserWanted && !restart) {
        if (showChooser)
            showChooser();
        // Read again after the chooser so the profile's user fields come from the file, not from
        // before the chooser ran.
        profile.ReadInstallationIni();
        return StartUserSource::Chooser;
    }
    return StartUserSource::LastUser;
}

bool CheckBuildInfo(Profile &profile, IniFile &options, const QString &programVersion)
{
    const QString key = QStringLiteral("Build Info");
    if (options.readString(profile.CurrentUserName, key) == programVersion)
        return false;
    profile.ResetLayoutFiles(false, false);
    options.writeString(profile.CurrentUserName, key, programVersion);
    return true;
}

void CloseDownSequence::add(const QString &name, std::function<bool()> step)
{
    m_steps.append(Step{name, std::move(step)});
}

QStringList CloseDownSequence::run()
{
    QStringList failed;
    for (const Step &step : std::as_const(m_steps)) {
        bool ok = false;
        try {
            ok = step.run ? step.run() : true;
        } catch (const std::exception &) {
            ok = false;
        } catch (...) {
            ok = false;
        }
        if (!ok)
            failed << step.name;
    }
    return failed;
}

QStringList CloseDownSequence::names() const
{
    QStringList list;
    for (const Step &step : m_steps)
        list << step.name;
    return list;
}

} // namespace tarvio
