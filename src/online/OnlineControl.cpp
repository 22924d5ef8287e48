/*
 * Runs the check before and the hang-up after a transfer, and routes the free checkOnline and
 * HangUp through one process-wide OnlineControl. Settings and profile are held by reference and
 * read at each call; every window effect goes through a hook that is tested before use.
 * DialledByTarvio, set when checkOnline dials, lets HangUp close only a connection checkOnline
 * opened, and a priority raised by checkOnline is set back to 0 by HangUp.
 */
#include "online/OnlineControl.h"

#include "online/ProcessPriority.h"
#include "platform/Interaction.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"

#include <QCoreApplication>

namespace tarvio {

namespace {

// Not owned; the destructor clears it when it points at the dying control, so the free functions
// never reach a destroyed object.
OnlineControl *g_current = nullptr;

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::OnlineControl", text);
}

} // namespace

QString offlineWarningText()
{
    return tr("Die Nachricht kann nicht übertragen werden.\r\n\r\n"
              "Wenn Sie über ein DFÜ-Netzwerk online gehen:\r\n"
              "Möglicherweise steht Ihr Internetexplorer auf \"Offline\".\r\n"
              "Setzen Sie die Option \"Offline\" in Ihrem Internetexplorer\r\n"
              "zurück und starten Sie die Verbindung erneut.");
}

OnlineControl::OnlineControl(const UserSettings &settings, const Profile &profile, std::unique_ptr<Dialer> dialer)
    : InternetCon(std::move(dialer))
    , m_settings(settings)
    , m_profile(profile)
{
}

OnlineControl::~OnlineControl()
{
    if (g_current == this)
        g_current = nullptr;
}

void OnlineControl::status(const QString &text)
{
    if (hooks.showStatus)
        hooks.showStatus(text);
}

bool OnlineControl::applyPriority(int level)
{
    return hooks.setProcessPriority ? hooks.setProcessPriority(level) : SetProcessPriority(level);
}

bool OnlineControl::checkOnline(bool quiet)
{
    // With Test Online off nothing is tested or dialed; the call goes straight to stopping
    // auto-receive and the priority.
    if (m_settings.TestOnline) {
        try {
            status(tr("Teste Verbindungsstatus..."));
            if (!InternetCon.IsOnline()) {
                // A connection that is already active is not dialed again.
                if (!InternetCon.Active()) {
                    InternetCon.setActive(true);
                    DialledByTarvio = true;
                }
                // Second test after the dial; with the NoDialer the state is unchanged, so an
                // offline system ends here with false.
                if (!InternetCon.IsOnline()) {
                    if (!quiet)
                        interaction().message(Interaction::Icon::Warning, tr("Warnung"), offlineWarningText());
                    InternetCon.setActive(false);
                    status(QString());
                    return false;
                }
                if (hooks.showMainWindow)
                    hooks.showMainWindow();
            }
        } catch (...) {
            // Any exception from the dialer, a hook or the warning dialog refuses the transfer
            // with the status line cleared.
            status(QString());
            return false;
        }
    }
    status(QString());
    if (hooks.stopAutoReceive)
        hooks.stopAutoReceive();
    if (m_profile.ProcessPriority > 0)
        applyPriority(m_profile.ProcessPriority);
    return true;
}

void OnlineControl::HangUp()
{
    // Only with both settings on and an active connection; otherwise only the priority is put
    // back.
    if (m_settings.TestOnline && m_settings.DfuDisconnect && InternetCon.Active()) {
        if (hooks.showHangUpBusy)
            hooks.showHangUpBusy(true);
        // Lets the busy gauge appear before the connection is closed.
        if (hooks.processEvents)
            hooks.processEvents();
        else
            QCoreApplication::processEvents();
        if (DialledByTarvio)
            InternetCon.setActive(false);
        // Cleared whether or not a hang-up happened, so the next checkOnline starts fresh.
        DialledByTarvio = false;
        if (hooks.showHangUpBusy)
            hooks.showHangUpBusy(false);
    }
    if (m_profile.ProcessPriority > 0)
        applyPriority(0);
}

OnlineControl *OnlineControl::current()
{
    return g_current;
}

void OnlineControl::setCurrent(OnlineControl *control)
{
    g_current = control;
}

bool checkOnline(bool quiet)
{
    // Without a current control the transfer proceeds untested.
    return g_current ? g_current->checkOnline(quiet) : true;
}

void HangUp()
{
    if (g_current)
        g_current->HangUp();
}

} // namespace tarvio
