/*
 * Saves and restores window geometry, header column widths, splitter pane sizes and tool bars
 * through SettingsStore and a layout file per window. Geometry is kept as saveGeometry bytes,
 * rewritten for a minimised window so it comes back in its normal place; on reading, a placement
 * record from a Windows profile is tried before those bytes. Tool bars are kept in two places:
 * each bar's visibility in a bands setting and their arrangement in a QMainWindow::saveState file
 * in the user data directory. RestoreToolbars applies the file first and the bands after it, so
 * the bands decide visibility.
 */
#include "layout/WindowLayout.h"

#include "platform/SafePath.h"
#include "profile/LayoutValues.h"

#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

namespace tarvio {

namespace {

// The arrangement of tool bars in a layout file; a file of another version is ignored.
constexpr int kToolbarStateVersion = 1;
// A layout file larger than this is not ours.
constexpr qint64 kMaxToolbarStateSize = 1024 * 1024;

// Geometry as QWidget::saveGeometry writes it (versions 2 and 3 of its format).
constexpr quint32 kGeometryMagic = 0x1D9D0CB;

// A window minimised from the maximised or full-screen state: the geometry is rewritten
// as that of the normal window, so that it comes back shown in its normal place.
QByteArray asShownNormally(const QByteArray &geometry)
{
    // Fields are read in the order and stream version of saveGeometry's format; reading them with
    // another version would misread the QRects.
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    qint32 screenWidth = 0;
    QRect restored;
    in >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> fullScreen >> screenWidth;
    // Another magic value, a major version other than 2 or 3, or a short read returns the bytes
    // unchanged.
    if (magic != kGeometryMagic || major < 2 || major > 3 || in.status() != QDataStream::Ok)
        return geometry;
    if (major > 2)
        in >> restored;
    // A window minimised from the normal state has nothing to rewrite.
    if (in.status() != QDataStream::Ok || (!maximized && !fullScreen))
        return geometry;
    if (normal.isValid()) {
        // Keep the frame's margins around the normal geometry.
        const QRect inner = major > 2 && restored.isValid() ? restored : frame;
        // Example: frame (0,0,1000,800), inner (8,30,984,762), normal (100,100,600,400) gives
        // frame (100-8, 100-30, 600+16, 400+38) = (92,70,616,438). With an invalid normal
        // rectangle frame and restored stay as read.
        frame = QRect(normal.x() - (inner.x() - frame.x()), normal.y() - (inner.y() - frame.y()),
                      normal.width() + (frame.width() - inner.width()), normal.height() + (frame.height() - inner.height()));
        restored = normal;
    }
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    // Both state flags are written as 0, so restoreGeometry shows the window in its normal state.
    stream << magic << major << minor << frame << normal << screen << quint8(0) << quint8(0) << screenWidth;
    if (major > 2)
        stream << restored;
    // Anything a later minor version appended stays as it was.
    out.append(geometry.mid(int(in.device()->pos())));
    return out;
}

// A placement from a Windows profile: its normal rectangle, moved onto a screen when it
// lies on none.
void applyWindowsPlacement(QWidget *window, const WindowsPlacementRecord &record)
{
    QRect rect = record.normalGeometry;
    // A rectangle whose centre lies on no screen is shrunk to the primary screen's available size
    // and moved to its top-left; without a primary screen it is kept as it is.
    if (!QGuiApplication::screenAt(rect.center())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            rect.setSize(rect.size().boundedTo(available.size()));
            rect.moveTopLeft(available.topLeft());
        }
    }
    window->setGeometry(rect);
    // The normal rectangle is set before maximising; a minimised bit already on the window is
    // cleared so it shows maximised.
    if (record.maximized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

} // namespace

QByteArray WindowPlacementBytes(QWidget *window)
{
    const QByteArray geometry = window->saveGeometry();
    // Only a minimised window is rewritten; a maximised or full-screen one that is shown keeps its
    // bytes as they are.
    if (window->windowState() & Qt::WindowMinimized)
        return asShownNormally(geometry);
    return geometry;
}

bool RestoreWindowPlacement(QWidget *window, const SettingsStore &store, const QString &key)
{
    if (!window)
        return false;
    // An empty or missing setting returns false with the window untouched; restoreGeometry also
    // returns false for bytes it cannot read.
    const QByteArray bytes = store.ReadSetting(key, QByteArray());
    if (bytes.isEmpty())
        return false;
    if (const auto record = ParseWindowsPlacement(bytes)) {
        applyWindowsPlacement(window, *record);
        return true;
    }
    return window->restoreGeometry(bytes);
}

bool SaveWindowPlacement(QWidget *window, SettingsStore &store, const QString &key)
{
    if (!window)
        return false;
    return store.WriteSetting(key, WindowPlacementBytes(window));
}

// One width per logical section, in logical order, not visual order; hidden sections and index
// columns are stored as 0, which ApplyColumnWidths reads back as hidden.
QList<int> ColumnWidths(const QHeaderView *header, const QList<int> &indexColumns)
{
    QList<int> widths;
    if (!header)
        return widths;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || indexColumns.contains(logical))
            widths << 0;
        else
            widths << header->sectionSize(logical);
    }
    return widths;
}

void ApplyColumnWidths(QHeaderView *header, const QList<std::optional<int>> &widths, const QList<int> &indexColumns)
{
    if (!header)
        return;
    const int count = header->count();
    for (int logical = 0; logical < count; ++logical) {
        // Index columns are hidden whatever was stored for them.
        if (indexColumns.contains(logical)) {
            header->hideSection(logical);
            continue;
        }
        // Sections past the end of the list, or with no parsed width, keep their current state; 0
        // hides, any other width shows and resizes.
        if (logical >= widths.size() || !widths.at(logical))
            continue;
        const int width = *widths.at(logical);
        if (width == 0) {
            header->hideSection(logical);
        } else {
            header->showSection(logical);
            header->resizeSection(logical, width);
        }
    }
}

void RestoreColumns(QHeaderView *header, SettingsStore &store, const QString &defaultKey, const QString &key,
                    const QList<int> &indexColumns)
{
    if (!header)
        return;
    const QString stored = store.ReadSetting(key, QString());
    // With nothing stored under key, the header's present widths are written under defaultKey, not
    // key, and nothing is applied.
    if (stored.trimmed().isEmpty()) {
        store.WriteSetting(defaultKey, FormatColumnWidths(ColumnWidths(header, indexColumns)));
        return;
    }
    ApplyColumnWidths(header, ParseColumnWidths(stored), indexColumns);
}

bool SaveColumns(const QHeaderView *header, SettingsStore &store, const QString &key, const QList<int> &indexColumns)
{
    if (!header)
        return false;
    return store.WriteSetting(key, FormatColumnWidths(ColumnWidths(header, indexColumns)));
}

void RestoreSplitterPane(QSplitter *splitter, int pane, const SettingsStore &store, const QString &key, int minimumSize)
{
    if (!splitter || pane < 0 || pane >= splitter->count())
        return;
    QList<int> sizes = splitter->sizes();
    if (pane >= sizes.size())
        return;
    const int current = sizes.at(pane);
    // The stored size with the current one as default; a value below 1 becomes minimumSize when
    // that is positive, and a negative result is raised to 0.
    int wanted = store.ReadSetting(key, current);
    if (wanted < 1 && minimumSize > 0)
        wanted = minimumSize;
    wanted = qMax(0, wanted);
    // The neighbour takes up the difference, so the splitter keeps its size.
    const int neighbour = pane + 1 < sizes.size() ? pane + 1 : pane - 1;
    if (neighbour >= 0)
        sizes[neighbour] = qMax(0, sizes.at(neighbour) + current - wanted);
    sizes[pane] = wanted;
    splitter->setSizes(sizes);
}

bool SaveSplitterPane(const QSplitter *splitter, int pane, SettingsStore &store, const QString &key)
{
    if (!splitter)
        return false;
    const QList<int> sizes = splitter->sizes();
    if (pane < 0 || pane >= sizes.size())
        return false;
    return store.WriteSetting(key, sizes.at(pane));
}

QString ToolbarWindowNameOf(const QWidget *window)
{
    if (!window)
        return {};
    // The class name is tried first; objectName only when the class gives no tool bar name.
    const QString byClass = ToolbarWindowName(QString::fromLatin1(window->metaObject()->className()));
    return byClass.isEmpty() ? ToolbarWindowName(window->objectName()) : byClass;
}

void RestoreToolbars(QMainWindow *window, const QList<QToolBar *> &toolbars, SettingsStore &store,
                     const QString &userDataDir, bool reset)
{
    const QString name = ToolbarWindowNameOf(window);
    if (name.isEmpty())
        return;
    const QString path = findIgnoringCase(userDataDir, ToolbarLayoutFileName(name));
    // On reset or a missing file the file is removed and the bands return to their defaults, so
    // the restoreState below is skipped and the default arrangement stays.
    if (reset || !QFile::exists(path)) {
        QFile::remove(path);
        store.WriteSetting(BandsKey(name), DefaultBands(name));
    }
    QFile file(path);
    // A file over the size limit or not readable is ignored; restoreState itself rejects state
    // saved under another version.
    if (file.exists() && file.size() <= kMaxToolbarStateSize && file.open(QIODevice::ReadOnly))
        window->restoreState(file.readAll(), kToolbarStateVersion);

    const QList<std::optional<bool>> bands = ParseBands(store.ReadSetting(BandsKey(name), DefaultBands(name)));
    // Band entries are matched to tool bars by index; surplus entries on either side, null tool
    // bars and entries without a value are skipped.
    for (qsizetype i = 0; i < bands.size() && i < toolbars.size(); ++i) {
        if (bands.at(i) && toolbars.at(i))
            toolbars.at(i)->setVisible(*bands.at(i));
    }
}

bool SaveToolbars(QMainWindow *window, const QList<QToolBar *> &toolbars, SettingsStore &store, const QString &userDataDir)
{
    const QString name = ToolbarWindowNameOf(window);
    // A window without a tool bar name has nothing to save, which counts as success.
    if (name.isEmpty())
        return true;
    if (!store.isReadable())
        return false;
    QList<bool> visible;
    for (const QToolBar *toolbar : toolbars)
        visible << (toolbar && toolbar->isVisibleTo(window));
    bool ok = store.WriteSetting(BandsKey(name), FormatBands(visible));

    // QSaveFile writes a temporary file and replaces the old one only on commit, readable by its
    // owner alone. When it cannot be opened the result is false, though the bands were already
    // written.
    QSaveFile file(findIgnoringCase(userDataDir, ToolbarLayoutFileName(name)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(window->saveState(kToolbarStateVersion));
    return file.commit() && ok;
}

} // namespace tarvio
