// tarvio-screengrab FILE: saves what the X display shows as a PNG (the real-window tests
// run under Xvfb and keep a picture of the window they drove).

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "Aufruf: tarvio-screengrab DATEI.png\n";
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    const QPixmap picture = screen->grabWindow(0);
    return !picture.isNull() && picture.save(arguments.at(1), "PNG") ? 0 : 1;
}
