// Tarvio: the mail program's entry. A second start hands its "mailto:" argument to the
// running instance and ends; the first creates the main window, which runs the start.

#include "addon/dialogs/WidgetAddOnServices.h"
#include "icons/AppIcon.h"
#include "mainwindow/TfmTarvio.h"
#include "platform/ProgramDir.h"
#include "platform/SingleInstance.h"
#include "platform/TempDir.h"
#include "platform/TerminationSignals.h"
#include "platform/widgets/WidgetInteraction.h"
#include "profile/Profile.h"
#include "users/UserChooserDialog.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTextStream>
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
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window, [&window](int) {
        if (!window.close())
            qWarning("tarvio: close-down refused, the program keeps running");
    });
    window.show();
    if (splash)
        splash->finish(&window);
    splash.reset();

    const int rc = QApplication::exec();
    removePrivateTempDir();
    return rc;
}
