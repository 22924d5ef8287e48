#pragma once
// The main window: runs the start sequence when it is created and the close-down
// sequence when it is closed. The folder pane, lists and views are filled in later.

#include "profile/Profile.h"
#include "profile/SettingsStore.h"
#include "profile/StartUp.h"
#include "profile/UserSettings.h"

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QCloseEvent;

namespace tarvio {

class TfmTarvio : public QMainWindow
{
    Q_OBJECT
public:
    TfmTarvio(Profile &profile, QStringList arguments, QWidget *parent = nullptr);
    ~TfmTarvio() override;

    // Hooks that later parts of the program fill in; each has a harmless default.
    struct Hooks
    {
        // Loads the user's accounts; false when the password is wrong or not given.
        std::function<bool()> loadAccounts;
        // Stores the message of a left-over ".send" file into the outbox; true when stored.
        std::function<bool(const QString &sendFile)> restoreSendFileToOutbox;
        // Opens a composer for a "mailto:" text.
        std::function<void(const QString &mailto)> startComposeFromMailto;
        // Shows the user chooser at start.
        std::function<void()> showUserChooser;
        // Asks open composers and a modified message window to close; true when none was
        // open (a window that stays open keeps the program running).
        std::function<bool()> closeOpenEditors;
        // Starts a program detached; false when it could not be started.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    };
    Hooks hooks;

    // Start sequence inside the window's creation: the user of the run, accounts,
    // settings, layout. False when the program must end (the reason was shown).
    bool FormCreate();

    // Steps of the start.
    void GetStartUser();
    void FormCreateInit();
    void ReadStart();
    void ReadStartonIdle();
    void IsThereRestoreSendFile();

    // Close-down.
    bool CheckBeforeCloseQuery();
    void DoBeforFormClose();
    CloseDownSequence BuildCloseDownSequence();

    // The user switch ("Benutzer wechseln").
    void cUserChangeExecute();

    // A second start handed over its argument.
    void HandOver(const QString &text);

    SettingsStore *settingsStore() const { return m_settingsStore.get(); }
    // The user's settings, read at start; code that changes one sets Changed.
    UserSettings &settings() { return m_settings; }
    // Run-time flags of the settings, untouched when the settings are read again.
    UserRunState &runState() { return m_runState; }
    // Reads the settings again (after the options dialog stored them).
    void ReloadUserSettings();
    QString MailAgent() const { return m_mailAgentString; }
    // Set by the transfer code while a receive or send runs.
    std::atomic_bool AbortRequested{false};
    std::atomic_bool TransferRunning{false};

Q_SIGNALS:
    void mailtoRequested(const QString &mailto);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Close-down steps whose subsystems come later; each is a no-op that succeeds until
    // its subsystem exists.
    bool RunAutoBackupIfDue();
    bool SaveUserSettingsIfChanged();
    bool DeleteNodeDeleteBeforeClose();
    bool RemoveSearchResultNode();
    bool BeforeCloseSaveProtocols();
    bool ProcessAbortBeforeClose();
    bool SaveOrdnerBeforeClose();
    bool CompressFilesBeforeClose();
    bool RemoveTemporaryFiles();
    bool SaveWindowPlacement();
    bool UnloadAddOnLibraries();

    void buildMenus();
    void applyWindowPlacement();

    Profile &m_profile;
    QStringList m_arguments;
    std::unique_ptr<SettingsStore> m_settingsStore;
    UserSettings m_settings;
    UserRunState m_runState;
    bool m_settingsLoaded = false;
    QString m_mailAgentString;
    QAction *m_userChangeAction = nullptr;
    bool m_closeDownDone = false;
    bool m_firstShowDone = false;
};

} // namespace tarvio
