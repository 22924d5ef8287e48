#pragma once
// The raw text window: a fixed-pitch text window for the stored form of a message
// ("RohMail"), its header lines ("Kopfzeilen") and the three logs. Each call opens a new
// window that is not modal, stays on top and deletes itself when closed; several can be
// open at once. A window that belongs to a file (a log) can write the edited text back
// with "Speichern"; every window can save its text as a new file with "Speichern unter...".
// A click on a link opens it only when the link policy allows it (read/save/LinkPolicy.h).

#include "platform/widgets/WindowTools.h"
#include "transport/log/TransferLog.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QPlainTextEdit;

namespace tarvio {

class TfmRawMail : public QMainWindow
{
    Q_OBJECT
public:
    // Writes the edited text back to where it came from; false and *error on failure.
    using SaveBack = std::function<bool(const QString &text, QString *error)>;

    explicit TfmRawMail(QWidget *owner = nullptr);

    // Fills the window: the caption, the text (not modified afterwards), and, for a text that
    // belongs to a file, that file's path and how the text is written back. The caret goes
    // to the end of the text when a file path is given, else to the start.
    void setContent(const QString &caption, const QString &text, const QString &filePath = QString(),
                    SaveBack saveBack = {});

    QPlainTextEdit *MemoRaw() const { return m_memo; }
    QString filePath() const { return m_filePath; }
    QAction *action(const char *name) const { return m_actions.value(name); } // "cSave", "cSaveAs", "cSearch", ...

    // "Speichern": enabled while the text is modified and a file path is set.
    bool save();
    // "Speichern unter...": the text into a file the user chooses.
    bool saveAs();
    // One search step from the end of the selection; false (and the warning "Das Dokument
    // wurde durchsucht") when nothing more is found.
    bool findNext(const QString &text, bool matchCase, bool wholeWord);
    // A click on address: opened through openLink when the policy allows it, else refused
    // with a warning.
    void activateLink(const QString &address);

    // The desktop's opening of an allowed link (http, https, mailto); the main window may
    // send "mailto:" to the composer instead. Default: QDesktopServices::openUrl.
    std::function<bool(const QUrl &url)> openLink;
    // The file for "Speichern unter..."; empty: cancelled. Default: the save dialog.
    std::function<QString(const QString &caption)> chooseSaveFile;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void updateActions();
    void showFindDialog();
    QString linkAtPoint(const QPoint &viewportPos) const;

    NamedActions m_actions{this};
    QPlainTextEdit *m_memo = nullptr;
    QString m_filePath;
    SaveBack m_saveBack;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// Opens a new raw text window with owner, caption and text and returns at once (the window
// deletes itself when it is closed). For a text that belongs to a file: its path and how
// the edited text is written back.
TfmRawMail *ShowTextWindow(QWidget *owner, const QString &caption, const QString &text,
                           const QString &filePath = QString(), TfmRawMail::SaveBack saveBack = {});

// The viewer of a log (TransferLogs::current(), created on first use): captioned with
// logViewerTitle, its "Speichern" writes the edited text through TProtocol::SaveEditedText.
// nullptr (no window) when there are no logs or the log's file could not be read.
TfmRawMail *ShowLogWindow(QWidget *owner, LogKind kind);

} // namespace tarvio
