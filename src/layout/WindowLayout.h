#pragma once
// Window layouts kept in the user's "options.ini" and beside it: placements ("Place…"),
// list column widths ("Columns…" and their "Default" twins), splitter panes
// ("Splitter …"), and the tool bars of a window (their visibility in "Bands …", their
// arrangement in "main.am", "send.am" or "ansicht.am").

#include "profile/SettingsStore.h"

#include <QList>
#include <QString>
#include <optional>

class QHeaderView;
class QMainWindow;
class QSplitter;
class QToolBar;
class QWidget;

namespace tarvio {

// --- placements: the window's geometry as binary ("Place" etc.)

// Applies the placement stored under key; nothing happens when it is missing or cannot
// be used. A placement of the older Windows profiles (their 44-byte record) is understood.
// True when a placement was applied.
bool RestoreWindowPlacement(QWidget *window, const SettingsStore &store, const QString &key);
// Stores the window's placement under key. A minimised window is stored as shown in its
// normal geometry, so that it never comes back minimised or maximised from a minimised
// state.
bool SaveWindowPlacement(QWidget *window, SettingsStore &store, const QString &key);
// The bytes SaveWindowPlacement stores.
QByteArray WindowPlacementBytes(QWidget *window);

// --- column widths: one width per column by its logical index, so that columns the user
// moved keep their own widths. A width of 0 hides the column.

// The widths of the header's columns; hidden columns and indexColumns (columns that are
// never shown, e.g. a hidden record number) count as 0.
QList<int> ColumnWidths(const QHeaderView *header, const QList<int> &indexColumns = {});
// Applies widths: 0 hides a column, a positive width shows it with that width; entries
// that are none, and columns beyond the list, keep what they have. indexColumns stay hidden.
void ApplyColumnWidths(QHeaderView *header, const QList<std::optional<int>> &widths, const QList<int> &indexColumns = {});

// Applies the widths stored under key. When the key is missing or empty the list keeps
// its built-in widths and these are stored under defaultKey (a later reset goes back to
// them). RestoreColumns(header, store, defaultKey, defaultKey) is the reset.
void RestoreColumns(QHeaderView *header, SettingsStore &store, const QString &defaultKey, const QString &key,
                    const QList<int> &indexColumns = {});
bool SaveColumns(const QHeaderView *header, SettingsStore &store, const QString &key, const QList<int> &indexColumns = {});

// --- splitters: the size in pixels of one pane

// Sets the pane's size to the stored value; the current size when there is none. A stored
// value below 1 gives minimumSize (when minimumSize is above 0). The other panes share
// the difference.
void RestoreSplitterPane(QSplitter *splitter, int pane, const SettingsStore &store, const QString &key, int minimumSize = 0);
bool SaveSplitterPane(const QSplitter *splitter, int pane, SettingsStore &store, const QString &key);

// --- tool bars

// The window's short name ("main", "send", "ansicht") from its class; empty for others.
QString ToolbarWindowNameOf(const QWidget *window);

// Restores the tool bars of window, listed in their order: when its layout file is missing
// or reset is set, the file is deleted and "Bands …" gets its default; then the
// arrangement is read from the file when it exists, and each tool bar's visibility is set
// from "Bands …" (surplus values are ignored). Windows without a short name are left alone.
void RestoreToolbars(QMainWindow *window, const QList<QToolBar *> &toolbars, SettingsStore &store,
                     const QString &userDataDir, bool reset);
// Writes the arrangement to the layout file and the visibility to "Bands …".
bool SaveToolbars(QMainWindow *window, const QList<QToolBar *> &toolbars, SettingsStore &store,
                  const QString &userDataDir);

} // namespace tarvio
