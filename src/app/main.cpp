// Tarvio: the mail program's entry. A second start hands its "mailto:" argument to the
// running instance and ends; the first creates the main window, which runs the start.

#include "accounts/Accounts.h"
#include "accounts/dialogs/AccountAssistant.h"
#include "accounts/dialogs/AccountPasswordDialogs.h"
#include "accounts/dialogs/AccountsWindow.h"
#include "accounts/dialogs/ChooseAccountsDialog.h"
#include "addon/dialogs/WidgetAddOnServices.h"
#include "icons/AppIcon.h"
#include "mainwindow/TfmTarvio.h"
#include "platform/ProgramDir.h"
#include "platform/SingleInstance.h"
#include "platform/TempDir.h"
#include "platform/TerminationSignals.h"
#include "platform/widgets/WidgetInteraction.h"
#include "profile/Profile.h"
#include "rules/Rules.h"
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
void connectRules(TfmTarvio &window, AccountStore &accounts, Profile &profile, std::unique_ptr<THRules> &rules)
{
    window.hooks.senderAction = [&window, &accounts, &profile, &rules](SenderAction action, const QString &address) {
        if (!rules) {
            rules = std::make_unique<THRules>(profile, window.settings(), window.folderTree());
            rules->Store = window.store();
        }
        QStringList addresses;
        for (const TKonto &account : std::as_const(accounts.Accounts))
            addresses << account.Address;
        rules->setAccountAddresses(addresses);
        switch (action) {
        case SenderAction::BlockSender:
            rules->AddSenderRule(address);
            break;
        case SenderAction::JunkList:
            rules->AddToJunkList(address);
            break;
        case SenderAction::WhiteList:
            rules->AddToWhiteList(address);
            break;
        }
    };
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvio"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvio"));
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
    std::unique_ptr<THRules> rules;
    connectRules(window, accounts, profile, rules);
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
    if (!profile.NoSave)
        serverIds.SaveAll();
    removePrivateTempDir();
    return rc;
}
