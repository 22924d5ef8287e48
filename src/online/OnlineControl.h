#pragma once
// Before and after every transfer (a receive run, sending from the composer or the outbox,
// deleting on the server, the version check): checkOnline makes sure the computer is online,
// dialing the dial-up connection when it is not, stops the auto-receive timer and raises
// the process priority when so configured; HangUp ends the dial-up connection Tarvio
// opened itself (with "DFU Disconnect") and puts the priority back. Main thread only.

#include "online/InternetConnection.h"

#include <QString>

#include <functional>
#include <memory>

namespace tarvio {

class Profile;
struct UserSettings;

// What the two steps show in and do to the main window. Every hook may be empty.
struct OnlineHooks
{
    std::function<void(const QString &text)> showStatus; // the status line; an empty text clears it
    std::function<void()> stopAutoReceive;               // stops the auto-receive timer
    std::function<void()> showMainWindow;                // brings the main window up after a dial
    std::function<void(bool busy)> showHangUpBusy;       // true: indeterminate gauge in panel 3; false: back to normal
    std::function<void()> processEvents;                 // lets window messages run; empty: QCoreApplication's
    std::function<bool(int level)> setProcessPriority;   // empty: SetProcessPriority
};

class OnlineControl
{
public:
    // settings ("Test Online", "DFU Disconnect") and profile ("Process Priority") are read
    // at every call, so changes in the options take effect at the next transfer.
    OnlineControl(const UserSettings &settings, const Profile &profile, std::unique_ptr<Dialer> dialer = {});
    ~OnlineControl();
    OnlineControl(const OnlineControl &) = delete;
    OnlineControl &operator=(const OnlineControl &) = delete;

    TKaInternetCon InternetCon;
    bool DialledByTarvio = false; // checkOnline opened the dial-up connection itself
    OnlineHooks hooks;

    // True when the transfer may start. With "Test Online" on and the system offline, the
    // dial-up connection is opened; when the system is still offline the user is warned
    // (unless quiet), the connection is closed and the answer is false. On true the
    // auto-receive timer is stopped and a "Process Priority" above 0 is applied.
    bool checkOnline(bool quiet);
    // After the transfer: with "Test Online" and "DFU Disconnect" on, a dial-up connection
    // that checkOnline opened is closed; a raised priority goes back to normal.
    void HangUp();

    // The control the free functions below use (set by the program; nullptr when none).
    static OnlineControl *current();
    static void setCurrent(OnlineControl *control);

private:
    void status(const QString &text);
    bool applyPriority(int level);

    const UserSettings &m_settings;
    const Profile &m_profile;
};

// checkOnline of the current control; true (nothing tested) when none is set.
bool checkOnline(bool quiet);
// HangUp of the current control; nothing when none is set.
void HangUp();

// The warning checkOnline shows when the computer stays offline.
QString offlineWarningText();

} // namespace tarvio
