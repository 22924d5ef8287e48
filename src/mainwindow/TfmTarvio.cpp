#include "mainwindow/TfmTarvio.h"

#include "attach/AttachNames.h"
#include "read/images/ImageLoader.h"
#include "read/widgets/HtmlView.h"
#include "read/windows/TfmMailAnsicht.h"

#include "addon/AddOnServices.h"
#include "mainwindow/MailViews.h"
#include "store/FolderOperations.h"
#include "layout/WindowLayout.h"
#include "platform/Interaction.h"
#include "platform/SingleInstance.h"
#include "platform/TempDir.h"
#include "profile/Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QStatusBar>
#include <QProcess>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace tarvio {

namespace {
const QString kPlaceKey = QStringLiteral("Place");
constexpr int kTransferAbortWaitMs = 30000;
} // namespace

TfmTarvio::TfmTarvio(Profile &profile, QStringList arguments, QWidget *parent)
    : QMainWindow(parent)
    , m_profile(profile)
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("TfmTarvio"));
    resize(1200, 760);
    setAcceptDrops(true);
    buildActions();
    buildWidgets();
    buildMenus();
    buildToolBars();
    buildStatusBar();
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(0);
    connect(m_idleTimer, &QTimer::timeout, this, &TfmTarvio::AppIdle);
    m_intervalTimer = new QTimer(this);
    m_intervalTimer->setObjectName(QStringLiteral("TimerInterval"));
    connect(m_intervalTimer, &QTimer::timeout, this, [this] {
        if (hooks.receiveAll && m_busy.IsIdle())
            hooks.receiveAll(m_settings.AutomaticReceiveHeaders);
    });
    m_markReadTimer = new QTimer(this);
    m_markReadTimer->setObjectName(QStringLiteral("TimerMailSetRead"));
    m_markReadTimer->setSingleShot(true);
    connect(m_markReadTimer, &QTimer::timeout, this, &TfmTarvio::TimerMailSetReadTimer);
    m_busy.onChange = [this](bool busy, bool screenCursor) { setBusyCursors(busy, screenCursor); };
    m_control = std::make_unique<EventLoopControl>(&m_busy.AbortRequested);
    m_busy.setControl(m_control.get());
    connectViews();
}

TfmTarvio::~TfmTarvio()
{
    // The HTML view outlives the members (it goes with the widgets): it lets go of the loader.
    if (m_html)
        m_html->setImageLoader(nullptr);
}

bool TfmTarvio::FormCreate()
{
    GetStartUser();
    if (hooks.loadAccounts && !hooks.loadAccounts()) {
        m_profile.NoSave = true;
        ShowErrorBox(tr("Das Passwort ist falsch. Programmende."));
        return false;
    }
    if (m_profile.UserDataDir().isEmpty())
        return false;
    FormCreateInit();
    m_settingsStore = std::make_unique<SettingsStore>(OptionsFilePath(m_profile), m_profile.CurrentUserName);
    createModel();
    ReadStart();
    // The first idle pass finishes the start.
    m_idle.StartPending = true;
    raiseIdle();
    return true;
}

void TfmTarvio::GetStartUser()
{
    tarvio::GetStartUser(m_profile, m_arguments, hooks.showUserChooser);
}

void TfmTarvio::FormCreateInit()
{
    m_mailAgentString = MailAgentString();
}

void TfmTarvio::ReadStart()
{
    // A settings file that cannot be read is left as it is: no version mark is written
    // into it and the settings of this run are the defaults.
    if (m_settingsStore->isReadable())
        CheckBuildInfo(m_profile, m_settingsStore->file(), ProgramVersionString());
    ReloadUserSettings();
    setWindowTitle(QStringLiteral(" Tarvio Benutzer: ") + m_profile.CurrentUserName);
    restoreLayout();
    if (!(windowState() & Qt::WindowMinimized))
        applyWindowPlacement();
}

void TfmTarvio::ReloadUserSettings()
{
    if (!m_settingsStore)
        return;
    m_settings = LoadUserSettings(*m_settingsStore, MakeSettingsEnvironment(m_profile));
    m_settingsLoaded = true;
}

void TfmTarvio::applyWindowPlacement()
{
    if (RestoreWindowPlacement(this, *m_settingsStore, kPlaceKey))
        return;
    // The first start: a size that shows list and preview readably, centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize size(std::min(1200, available.width() * 9 / 10), std::min(780, available.height() * 9 / 10));
        resize(size);
        move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void TfmTarvio::ReadStartonIdle()
{
    idleStart();
    // A "mailto:" on our own command line opens a composer, as a hand-over would.
    const QString mailto = mailtoArgument(m_arguments);
    if (!mailto.isEmpty())
        HandOver(mailto);
}

void TfmTarvio::IsThereRestoreSendFile()
{
    const QString dir = m_profile.UserDataDir();
    if (dir.isEmpty())
        return;
    QStringList files;
    if (hooks.settleSendFiles) {
        files = hooks.settleSendFiles();
    } else {
        for (const QString &name : QDir(dir).entryList({QStringLiteral("*.send")}, QDir::Files, QDir::Name))
            files << dir + name;
    }
    if (files.isEmpty())
        return;
    const QString path = files.first();
    const auto answer = interaction().ask(Interaction::Icon::Question, QStringLiteral("Tarvio"),
                                          tr("Eine Nachricht wurde beim letzten Start nicht versendet.\r\n"
                                             "Soll diese Nachricht wieder in den Postausgang gespeichert\r\nwerden?"),
                                          Interaction::Buttons::YesNo);
    if (answer == Interaction::Answer::Yes) {
        // The file goes only once the message is safely in the outbox.
        if (hooks.restoreSendFileToOutbox && hooks.restoreSendFileToOutbox(path))
            QFile::remove(path);
    } else if (answer == Interaction::Answer::No) {
        QFile::remove(path);
    }
}

void TfmTarvio::HandOver(const QString &text)
{
    // A locked window opens only after the password check.
    if (!CheckRestore())
        return;
    if (WasMaximized)
        showMaximized();
    raise();
    activateWindow();
    if (!isMailtoText(text))
        return;
    statusBar()->showMessage(tr("Neue Nachricht an %1").arg(text), 5000);
    Q_EMIT mailtoRequested(text);
    if (hooks.startComposeFromMailto)
        hooks.startComposeFromMailto(text);
    else if (hooks.startCompose)
        hooks.startCompose(2, text);
}

bool TfmTarvio::CheckBeforeCloseQuery()
{
    if (infoWindowShowing())
        return false;
    if (hooks.closeOpenEditors && !hooks.closeOpenEditors())
        return false;
    // A changed message in the message window is saved, dropped or keeps the program open.
    if (m_mailWindow && !m_mailWindow->CloseQuery())
        return false;
    // A transfer still running ends before the logs and the folders are closed.
    if (hooks.stopTransfers)
        hooks.stopTransfers();
    DoBeforFormClose();
    return true;
}

CloseDownSequence TfmTarvio::BuildCloseDownSequence()
{
    CloseDownSequence sequence;
    sequence.add(QStringLiteral("RunAutoBackupIfDue"), [this] { return RunAutoBackupIfDue(); });
    sequence.add(QStringLiteral("WriteInstallationIni"), [this] { return m_profile.NoSave || m_profile.WriteInstallationIni(); });
    sequence.add(QStringLiteral("SaveUserSettingsIfChanged"), [this] { return SaveUserSettingsIfChanged(); });
    sequence.add(QStringLiteral("DeleteNodeDeleteBeforeClose"), [this] { return DeleteNodeDeleteBeforeClose(); });
    sequence.add(QStringLiteral("RemoveSearchResultNode"), [this] { return RemoveSearchResultNode(); });
    sequence.add(QStringLiteral("BeforeCloseSaveProtocols"), [this] { return BeforeCloseSaveProtocols(); });
    // A transfer still running is stopped before the folder tree and the mail files are
    // written, so that it cannot file a message into a folder being compacted.
    sequence.add(QStringLiteral("ProcessAbortBeforeClose"), [this] { return ProcessAbortBeforeClose(); });
    sequence.add(QStringLiteral("SaveOrdnerBeforeClose"), [this] { return SaveOrdnerBeforeClose(); });
    sequence.add(QStringLiteral("CompressFilesBeforeClose"), [this] { return CompressFilesBeforeClose(); });
    sequence.add(QStringLiteral("RemoveTemporaryFiles"), [this] { return RemoveTemporaryFiles(); });
    sequence.add(QStringLiteral("SaveWindowPlacement"), [this] { return SaveWindowPlacement(); });
    sequence.add(QStringLiteral("UnloadAddOnLibraries"), [this] { return UnloadAddOnLibraries(); });
    return sequence;
}

void TfmTarvio::DoBeforFormClose()
{
    if (m_closeDownDone)
        return;
    m_closeDownDone = true;
    BuildCloseDownSequence().run();
}

bool TfmTarvio::RunAutoBackupIfDue()
{
    return true;
}

bool TfmTarvio::SaveUserSettingsIfChanged()
{
    // Settings that were never read (the start ended early) are never written over the file.
    if (!m_settingsStore || !m_settingsLoaded || m_profile.NoSave || !m_settings.Changed)
        return true;
    return SaveUserSettings(*m_settingsStore, m_settings);
}

bool TfmTarvio::DeleteNodeDeleteBeforeClose()
{
    return true;
}

bool TfmTarvio::RemoveSearchResultNode()
{
    return true;
}

bool TfmTarvio::BeforeCloseSaveProtocols()
{
    return true;
}

bool TfmTarvio::ProcessAbortBeforeClose()
{
    AbortRequested = true;
    QCoreApplication::processEvents();
    const QDeadlineTimer deadline(kTransferAbortWaitMs);
    while (TransferRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !TransferRunning;
}

bool TfmTarvio::SaveOrdnerBeforeClose()
{
    if (!m_store || m_tree.isEmpty())
        return true;
    return SaveOrdner(m_tree, *m_store);
}

bool TfmTarvio::CompressFilesBeforeClose()
{
    return true;
}

bool TfmTarvio::RemoveTemporaryFiles()
{
    // The handed-out attachments and the display's files, then the directory itself.
    attachNameMap().cleanUp();
    tempFileList().cleanUp();
    removePrivateTempDir();
    return true;
}

bool TfmTarvio::SaveWindowPlacement()
{
    if (!m_settingsStore || m_profile.NoSave)
        return true;
    const bool layout = saveLayout();
    return tarvio::SaveWindowPlacement(this, *m_settingsStore, kPlaceKey) && layout;
}

bool TfmTarvio::UnloadAddOnLibraries()
{
    UnloadAddOns();
    return true;
}

void TfmTarvio::closeEvent(QCloseEvent *event)
{
    if (m_closeDownDone || CheckBeforeCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TfmTarvio::cUserChangeExecute()
{
    const int users = m_profile.ReadUserRows().size();
    if (users <= 1)
        return;
    // The query asks every open editor to close; when one stays open (its user cancelled
    // a save prompt) the switch is dropped instead of asking again and again.
    if (!CheckBeforeCloseQuery())
        return;
    const QString program = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("wexlor"));
    QStringList arguments = m_arguments.mid(1);
    const auto start = hooks.startDetached ? hooks.startDetached : [](const QString &p, const QStringList &a) {
        return QProcess::startDetached(p, a);
    };
    if (!start(program, arguments))
        interaction().message(Interaction::Icon::Warning, QStringLiteral("Tarvio"), tr("Kann Programm %1 nicht starten.").arg(QStringLiteral("wexlor")));
    QCoreApplication::quit();
}

} // namespace tarvio
