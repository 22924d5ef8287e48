// Tarvio: the mail program's entry. A second start hands its "mailto:" argument to the
// running instance and ends; the first creates the main window, which runs the start.

#include "accounts/Accounts.h"
#include "accounts/dialogs/AccountAssistant.h"
#include "accounts/dialogs/AccountPasswordDialogs.h"
#include "accounts/dialogs/AccountsWindow.h"
#include "accounts/dialogs/ChooseAccountsDialog.h"
#include "addon/dialogs/WidgetAddOnServices.h"
#include "app/ComposerHooks.h"
#include "send/SendPipeline.h"
#include "icons/AppIcon.h"
#include "mainwindow/TfmTarvio.h"
#include "platform/QtTranslations.h"
#include "platform/ProgramDir.h"
#include "platform/SingleInstance.h"
#include "platform/TempDir.h"
#include "platform/TerminationSignals.h"
#include "platform/widgets/WidgetInteraction.h"
#include "profile/Profile.h"
#include "online/OnlineControl.h"
#include "online/dialogs/ConnectionTestWindow.h"
#include "receive/engine/EngineReceiveRules.h"
#include "receive/ReceivePipeline.h"
#include "receive/dialogs/TfmAufgabe.h"
#include "rules/Rules.h"
#include "transport/log/TransferLog.h"
#include "transport/ids/ServerIds.h"
#include "users/UserChooserDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTextStream>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <cstdlib>

using namespace tarvio;

namespace {

QPixmap startPicture()
{
    QPixmap picture(420, 240);
    picture.fill(QColor(0x1f, 0x4e, 0x79));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(32);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Tarvio"));
    font.setPointSize(11);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(picture.rect().adjusted(0, 80, 0, 0), Qt::AlignCenter, QStringLiteral("wird gestartet …"));
    return picture;
}

// The accounts of the run behind the main window: loading at start and after the lock
// while minimised, the assistant for newcomers, the account windows.
void connectAccounts(TfmTarvio &window, AccountStore &accounts, TServerIds &serverIds, Profile &profile)
{
    installAccountDialogs(accounts, &window);
    // The server id lists follow every load of the accounts.
    accounts.onAccountsLoaded = [&serverIds](const QList<TKonto> &loaded) {
        serverIds.SaveAllAndClear();
        for (const TKonto &account : loaded)
            serverIds.RegisterAccount(account.Konto);
    };
    window.hooks.loadAccounts = [&window, &accounts] {
        // Coming back from the lock asks for the password again; a failed try keeps it.
        const QString known = accounts.AccountsPassword;
        if (window.LockedWhileMinimized)
            accounts.AccountsPassword.clear();
        const bool loaded = accounts.LoadAccounts();
        if (!loaded && window.LockedWhileMinimized)
            accounts.AccountsPassword = known;
        for (const QString &problem : accounts.loadProblems())
            qWarning("tarvio: %s", qPrintable(problem));
        window.AccountsProtected = accounts.AccountsProtected;
        return loaded;
    };
    window.hooks.hasAccount = [&accounts] { return !accounts.Accounts.isEmpty(); };
    window.hooks.offerAccountAssistant = [&window, &accounts] {
        accounts.OfferAccountAssistant([&window](AccountStore &store) { runNewAccountAssistant(store, &window); });
    };
    accounts.onServerIdsReset = [&serverIds](const QString &name) { serverIds.ResetAccount(name); };
    window.hooks.showAccounts = [&window, &accounts, &profile] {
        AccountsWindow dialog(accounts, &window);
        dialog.exec();
        if (dialog.passwordRemovalHasFailed()) {
            ShowErrorBox(QObject::tr("Das Passwort ist falsch. Programmende."));
            profile.NoSave = true;
            QCoreApplication::exit(1);
            return;
        }
        window.AccountsProtected = accounts.AccountsProtected;
    };
    window.hooks.chooseAccounts = [&window, &accounts] {
        ChooseAccountsDialog dialog(accounts, &window);
        dialog.exec();
    };
}

// The sender actions of the message menu over the rules and the junk and white lists.
void connectRules(TfmTarvio &window, AccountStore &accounts, THRules &rules)
{
    window.hooks.senderAction = [&accounts, &rules](SenderAction action, const QString &address) {
        QStringList addresses;
        for (const TKonto &account : std::as_const(accounts.Accounts))
            addresses << account.Address;
        rules.setAccountAddresses(addresses);
        switch (action) {
        case SenderAction::BlockSender:
            rules.AddSenderRule(address);
            break;
        case SenderAction::JunkList:
            rules.AddToJunkList(address);
            break;
        case SenderAction::WhiteList:
            rules.AddToWhiteList(address);
            break;
        }
    };
}

// "Alle empfangen", the automatic receive and the receive at start: the receive run with
// its task window, the busy lock of the main window and the new-mail notice.
void connectReceive(TfmTarvio &window, ReceivePipeline &receive, TfmAufgabe &task, AccountStore &accounts)
{
    auto lock = std::make_shared<std::optional<BusyLock::Guard>>();
    // Offline: the question of the online check decides about the automatic receive.
    auto offline = std::make_shared<bool>(false);
    receive.hooks.checkOnline = [offline] {
        *offline = !checkOnline(false);
        return !*offline;
    };
    receive.hooks.hangUp = [] { HangUp(); };
    receive.hooks.lock = [&window, lock](bool busy) {
        if (busy)
            lock->emplace(window.busyLock(), true);
        else
            lock->reset();
    };
    receive.hooks.selectFolder = [&window](bool headersOnly) {
        if (headersOnly)
            window.InitNodeServer();
        else if (window.folderTree().InboxFolder)
            window.selectFolder(window.folderTree().InboxFolder);
    };
    receive.hooks.refreshFolder = [&window] { window.OrdnerChange(window.selectedFolder()); };
    receive.hooks.finished = [&window](const ReceiveSummary &summary) {
        if (summary.headersOnly) {
            std::vector<MailRow> rows;
            rows.reserve(static_cast<size_t>(summary.serverRows.size()));
            for (const ServerHeaderRow &header : summary.serverRows) {
                const MailRow::ServerMark mark = header.stateImage == 3 ? MailRow::ServerMark::RuleDeletes
                                                 : header.image == 82  ? MailRow::ServerMark::RuleMatches
                                                                       : MailRow::ServerMark::Listed;
                rows.push_back(MailRow::serverEntry(header.account, header.size, header.source(), mark,
                                                    window.settings().ShowOnlyMailname));
            }
            window.showServerHeaders(std::move(rows));
        }
        window.showStatusText(receiveFinishedText(QDateTime::currentDateTime()));
        // Headers listed are no new mail: nothing of them was stored.
        if (!summary.headersOnly && summary.total > 0)
            window.NewMailArrived(summary.total);
        window.StartTimer();
    };
    task.onCancel = [&receive] { receive.Cancel(); };
    task.mayShow = [&window] { return window.isActiveWindow(); };
    window.hooks.receiveAll = [&window, &receive, &accounts, offline](bool headersOnly) {
        // "Konten vor Transfer auswählen": the choice must be confirmed first (not for the
        // headers).
        if (window.settings().ChooseAccounts && !headersOnly) {
            ChooseAccountsDialog choice(accounts, &window);
            if (choice.exec() != QDialog::Accepted)
                return;
        }
        window.StopTimer();
        *offline = false;
        if (receive.ReceiveAllMails({}, headersOnly).started)
            return;
        // A run that did not start (nothing to receive, a send going on) leaves the
        // automatic receive as it was; offline the user decides.
        if (*offline && window.settings().ActivateInterval) {
            const Interaction::Answer again = interaction().ask(
                Interaction::Icon::Question, QStringLiteral("Tarvio"),
                QObject::tr("Status ist Offline.\r\nDer automatische Empfang ist deaktiviert.\r\nSoll der automtische "
                            "Empfang wieder aktiviert werden?"),
                Interaction::Buttons::YesNo);
            if (again != Interaction::Answer::Yes)
                return;
        }
        window.StartTimer();
    };
    window.hooks.stopTransfers = [&receive] { receive.Shutdown(); };
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvio"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvio"));
    installGermanQtTranslations(app);
    installIconTheme();
    QApplication::setWindowIcon(appIcon(AppIcon::Program));

    const QStringList allArguments = QCoreApplication::arguments();
    if (allArguments.contains(QStringLiteral("--help"))) {
        QTextStream(stdout) << "Aufruf: tarvio [--home DIR] [-u BENUTZER] [-neustart] [mailto:ADRESSE]\n";
        return 0;
    }
    const QString programDir = initProgramDirectory(allArguments);
    const QStringList arguments = withoutHomeArgument(allArguments);

    const QString socketPath = singleInstanceSocketPath(programDir);
    if (handOverToRunningInstance(socketPath, mailtoArgument(arguments)))
        return 0;
    SingleInstanceServer instanceServer;
    if (!instanceServer.listen(socketPath))
        qWarning("tarvio: cannot listen for further starts: %s", qPrintable(instanceServer.errorString()));

    WidgetInteraction widgetInteraction;
    setInteraction(&widgetInteraction);
    WidgetAddOnServices addOns;
    ScopedAddOnServices installedAddOns(addOns);

    Profile profile(programDir);
    profile.onUserDataDirFailure = [](const QString &message) {
        ShowErrorBox(message);
        std::exit(1);
    };
    profile.ReadInstallationIni();

    std::unique_ptr<QSplashScreen> splash;
    if (profile.ShowSplash) {
        splash = std::make_unique<QSplashScreen>(startPicture());
        splash->show();
        QCoreApplication::processEvents();
    }

    TfmTarvio window(profile, arguments);
    AccountStore accounts(profile);
    TServerIds serverIds(profile);
    connectAccounts(window, accounts, serverIds, profile);
    window.hooks.showUserChooser = [&profile, &splash]() {
        if (splash)
            splash->hide();
        UserChooserDialog chooser(profile);
        chooser.exec();
    };
    QObject::connect(&window, &TfmTarvio::mailtoRequested, [](const QString &mailto) {
        qInfo("tarvio: mailto hand-over: %s", qPrintable(mailto));
    });
    if (!window.FormCreate())
        return 1;
    // The logs, the rules, the online state and the receive run live as long as the window.
    TransferLogs logs(profile, logSwitchesFrom(window.settings()));
    TransferLogs::setCurrent(&logs);
    window.hooks.transferLog = [&logs](const QString &source, const QString &text) { logs.WriteTransferLog(source, text); };
    THRules rules(profile, window.settings(), window.folderTree());
    rules.Store = window.store();
    rules.Logs = &logs;
    connectRules(window, accounts, rules);
    OnlineControl online(window.settings(), profile);
    online.hooks.showStatus = [&window](const QString &text) { window.showStatusText(text); };
    online.hooks.stopAutoReceive = [&window] { window.StopTimer(); };
    OnlineControl::setCurrent(&online);
    EngineReceiveRules receiveRules(rules, &logs);
    TfmAufgabe task(&window);
    ReceiveContext context;
    context.accounts = &accounts;
    context.ids = &serverIds;
    context.store = window.store();
    context.tree = &window.folderTree();
    context.logs = &logs;
    context.rules = &receiveRules;
    context.view = &task;
    context.options = receiveOptionsFrom(window.settings());
    context.passwordOf = [&accounts](const TKonto &account) { return accounts.passwordFor(account, false); };
    ReceivePipeline receive(context);
    connectReceive(window, receive, task, accounts);
    window.hooks.connectionTest = [&window, &accounts] { openConnectionTest(accounts.Accounts, &window); };
    // The send run shares the task window, the logs, the rules and the run flags (a send
    // and a receive never run at once).
    SendContext sendContext;
    sendContext.accounts = &accounts;
    sendContext.store = window.store();
    sendContext.tree = &window.folderTree();
    sendContext.logs = &logs;
    sendContext.rules = &rules;
    sendContext.view = &task;
    sendContext.flags = &receive.flags();
    applySendSettings(sendContext, window.settings());
    SendPipeline send(sendContext);
    send.hooks.lock = receive.hooks.lock;
    send.hooks.folderChanged = [&window](TOrdnerData *folder) {
        // The folder's caption shows its new counts (the tree keeps its selection).
        if (TFolderNode *node = window.folderTree().nodeOf(folder); node && window.folderModel())
            window.folderModel()->nodeChanged(node);
    };
    // Closing the program during a send ends it: the message waits in "Postausgang".
    window.hooks.stopTransfers = [&receive, &send] {
        receive.Shutdown();
        if (send.isSending())
            send.Cancel();
    };
    task.onCancel = [&receive, &send] {
        receive.Cancel();
        if (send.isSending())
            send.Cancel();
    };
    ComposerHooks composer(window, accounts, profile, send);
    QObject::connect(&instanceServer, &SingleInstanceServer::handOverReceived, &window, &TfmTarvio::HandOver);
    // The end of the session or a kill asks the window to close, as a user would; the
    // close-down then runs in full (an open editor may still keep the program running).
    TerminationSignals termination;
    int modalsCancelled = 0;
    std::function<void()> closeForTermination = [&window, &closeForTermination, &modalsCancelled] {
        // A window waiting for an answer (the assistant, a question) is cancelled first,
        // without its own questions; the close follows once its loop has returned.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modalsCancelled < 50) {
            ++modalsCancelled;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
            QTimer::singleShot(0, &window, closeForTermination);
            return;
        }
        if (!window.close())
            qWarning("tarvio: close-down refused, the program keeps running");
    };
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window,
                     [&closeForTermination](int) { closeForTermination(); });
    window.show();
    if (splash)
        splash->finish(&window);
    splash.reset();

    const int rc = QApplication::exec();
    // A run still going is aborted and waited for before the logs and windows go.
    receive.Shutdown();
    send.Cancel();
    OnlineControl::setCurrent(nullptr);
    if (!profile.NoSave)
        serverIds.SaveAll();
    logs.Close();
    TransferLogs::setCurrent(nullptr);
    removePrivateTempDir();
    return rc;
}
