/*
 * Implements the raw text window: a fixed-pitch editor with named actions, a reusable find dialog,
 * and link clicks detected by an event filter on the editor's viewport. setContent stores the file
 * path and the write-back callback, and these two, together with the document's modified flag,
 * decide whether "Speichern" is enabled. updateActions re-checks that each time the flag flips.
 * save hands the LF-separated text to the callback, while saveAs writes it with CR LF line ends
 * through QSaveFile. ShowTextWindow creates, fills and shows a window; ShowLogWindow does the same
 * and writes back through whatever log set is current at save time.
 */
#include "read/save/widgets/RawTextWindow.h"

#include "platform/Interaction.h"
#include "read/save/LinkPolicy.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// The lines of the editor as a text file: every line ended by CR LF.
QByteArray textFileBytes(const QString &text)
{
    // Example: "a\nb" becomes "a\nb\n" and then "a\r\nb\r\n". A text already ending in "\n" gets
    // no extra line end, and an empty text stays empty (0 bytes).
    QString lines = text;
    if (!lines.isEmpty() && !lines.endsWith(u'\n'))
        lines += u'\n';
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return lines.toUtf8();
}

// The find dialog of the window: "Weitersuchen" searches on from the selection; when
// nothing more is found the window has said so and the dialog closes.
class RawFindDialog : public QDialog
{
public:
    // The dialog is a child of the window, so showFindDialog can find it again and it closes
    // together with the window. "Weitersuchen" is the default button, so Enter searches on. When
    // findNext returns false the dialog closes; with an empty search text this happens without any
    // warning.
    RawFindDialog(TfmRawMail *window)
        : QDialog(window)
    {
        setWindowTitle(tr("Suchen"));
        m_text = new QLineEdit(this);
        m_case = new QCheckBox(tr("Groß-/Kleinschreibung"), this);
        m_word = new QCheckBox(tr("Nur ganzes Wort"), this);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *next = buttons->addButton(tr("Weitersuchen"), QDialogButtonBox::AcceptRole);
        next->setDefault(true);
        buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(next, &QPushButton::clicked, this, [this, window] {
            if (!window->findNext(m_text->text(), m_case->isChecked(), m_word->isChecked()))
                close();
        });
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(tr("Suchen nach:"), this));
        row->addWidget(m_text);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(row);
        layout->addWidget(m_case);
        layout->addWidget(m_word);
        layout->addWidget(buttons);
    }

private:
    QLineEdit *m_text = nullptr;
    QCheckBox *m_case = nullptr;
    QCheckBox *m_word = nullptr;
};

} // namespace

// The window is a top-level window kept above the others. WA_DeleteOnClose frees it on close, so a
// returned pointer is valid only until the window is closed.
TfmRawMail::TfmRawMail(QWidget *owner)
    : QMainWindow(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Rohmail"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("MemoRaw"));
    m_memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse tracking makes MouseMove arrive with no button pressed, which the hover cursor in
    // eventFilter needs. The filter sees presses, releases and moves before the editor does.
    m_memo->viewport()->setMouseTracking(true);
    m_memo->viewport()->installEventFilter(this);
    // The selection stays visible while the find dialog has the focus.
    QPalette palette = m_memo->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_memo->setPalette(palette);
    setCentralWidget(m_memo);

    // These are public defaults that can be replaced after construction. An empty path from
    // chooseSaveFile means cancelled, as it does when the dialog is rejected.
    openLink = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    chooseSaveFile = [this](const QString &caption) {
        QFileDialog dialog(this, caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({tr("Textdatei (*.txt)"), tr("Alle Dateien (*)")});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };

    createActions();
    // modificationChanged fires only when the flag flips: on the first edit, on undo back to the
    // loaded state, and when save or setContent clears it. Each of these re-checks "Speichern".
    connect(m_memo->document(), &QTextDocument::modificationChanged, this, [this] { updateActions(); });
    connect(m_memo, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The menu is built each time it is requested and destroyed after exec returns.
        QMenu menu(this);
        m_actions.addTo(&menu, {"cUndo", "cCut", "cCopy", "cPaste", "cDelete", "cSelectAll", "-", "cSave", "cSaveAs",
                                "cSearch", "-", "cClose"});
        menu.exec(m_memo->viewport()->mapToGlobal(pos));
    });
    resize(720, 520);
}

void TfmRawMail::createActions()
{
    // Each action is registered under its name in m_actions; action(name) and addTo look it up by
    // that name later.
    const auto make = [this](const char *name, const QString &text, const QString &icon, const QKeySequence &keys,
                             std::function<void()> handler) {
        m_actions.add(QString::fromLatin1(name), text, QIcon::fromTheme(icon), std::move(handler), keys);
    };
    make("cSave", tr("Speichern"), QStringLiteral("document-save"), QKeySequence::Save, [this] { save(); });
    make("cSaveAs", tr("Speichern &unter..."), QStringLiteral("document-save-as"), QKeySequence(), [this] { saveAs(); });
    make("cSearch", tr("Suchen..."), QStringLiteral("edit-find"), QKeySequence(Qt::CTRL | Qt::Key_F),
         [this] { showFindDialog(); });
    make("cUndo", tr("&Rückgängig"), QStringLiteral("edit-undo"), QKeySequence::Undo, [this] { m_memo->undo(); });
    make("cCut", tr("&Ausschneiden"), QStringLiteral("edit-cut"), QKeySequence::Cut, [this] { m_memo->cut(); });
    make("cCopy", tr("&Kopieren"), QStringLiteral("edit-copy"), QKeySequence::Copy, [this] { m_memo->copy(); });
    make("cPaste", tr("&Einfügen"), QStringLiteral("edit-paste"), QKeySequence::Paste, [this] { m_memo->paste(); });
    make("cDelete", tr("&Löschen"), QStringLiteral("edit-delete"), QKeySequence(),
         [this] { m_memo->textCursor().removeSelectedText(); });
    make("cSelectAll", tr("Alles &markieren"), QStringLiteral("edit-select-all"), QKeySequence::SelectAll,
         [this] { m_memo->selectAll(); });
    make("cClose", tr("Schließen"), QStringLiteral("window-close"), QKeySequence(), [this] { close(); });
    // The editor handles its own keys for the edit actions; the window's shortcuts would
    // clash with them.
    for (const char *name : {"cUndo", "cCut", "cCopy", "cPaste", "cSelectAll"})
        action(name)->setShortcutContext(Qt::WidgetShortcut);

    QToolBar *bar = addToolBar(tr("Standard"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    m_actions.addTo(bar, {"cSave", "cSaveAs", "-", "cCut", "cCopy", "cPaste", "-", "cSearch", "-", "cClose"});
    // Called here before any content is set, when there is no file path yet, so "Speichern" starts
    // disabled.
    updateActions();
}

void TfmRawMail::updateActions()
{
    // All three must hold: the text was edited, a file path is set, and a callback is present. For
    // example, a window opened without a file path keeps "Speichern" disabled even after edits.
    action("cSave")->setEnabled(m_memo->document()->isModified() && !m_filePath.isEmpty() && m_saveBack);
}

void TfmRawMail::setContent(const QString &caption, const QString &text, const QString &filePath, SaveBack saveBack)
{
    setWindowTitle(caption);
    m_filePath = filePath;
    m_saveBack = std::move(saveBack);
    QString plain = text;
    // Lines are stored with LF only, so the editor splits lines at LF alone. save passes this LF
    // text on, and saveAs adds CR LF again through textFileBytes.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_memo->setPlainText(plain);
    // The loaded text counts as unchanged. The flag may already have been false, in which case no
    // signal fires, so updateActions is also called directly below.
    m_memo->document()->setModified(false);
    m_memo->moveCursor(m_filePath.isEmpty() ? QTextCursor::Start : QTextCursor::End);
    updateActions();
}

bool TfmRawMail::save()
{
    // This guard also covers the keyboard shortcut and direct calls, and it ensures m_saveBack is
    // non-empty before it is called.
    if (!action("cSave")->isEnabled())
        return false;
    QString error;
    // On failure the callback's error text is shown and the modified flag is kept, so "Speichern"
    // stays enabled for another try.
    if (!m_saveBack(m_memo->toPlainText(), &error)) {
        ShowErrorBox(error);
        return false;
    }
    // Clearing the flag emits modificationChanged, which disables "Speichern" until the next edit.
    m_memo->document()->setModified(false);
    return true;
}

bool TfmRawMail::saveAs()
{
    // A missing chooseSaveFile counts as a cancel.
    const QString path = chooseSaveFile ? chooseSaveFile(tr("Speichern unter")) : QString();
    if (path.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was. saveAs never touches the modified flag.
    QSaveFile file(path);
    const QByteArray bytes = textFileBytes(m_memo->toPlainText());
    // A short write counts as a failure just like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        ShowErrorBox(tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool TfmRawMail::findNext(const QString &text, bool matchCase, bool wholeWord)
{
    // An empty search text returns false without the warning.
    if (text.isEmpty())
        return false;
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        flags |= QTextDocument::FindWholeWords;
    const QTextCursor current = m_memo->textCursor();
    // The search starts at the later end of the selection, so the match found last is skipped. For
    // example, a selection from 10 to 15 searches from 15. It does not wrap around: after the last
    // match comes the warning.
    const QTextCursor found = m_memo->document()->find(text, std::max(current.anchor(), current.position()), flags);
    if (found.isNull()) {
        interaction().message(Interaction::Icon::Warning, tr("Warnung"), tr("Das Dokument wurde durchsucht"));
        return false;
    }
    // The match becomes the selection, so the next call starts after it.
    m_memo->setTextCursor(found);
    m_memo->ensureCursorVisible();
    return true;
}

void TfmRawMail::showFindDialog()
{
    // The dialog is created once per window and reused, keeping its text and options between uses.
    auto *dialog = findChild<QDialog *>(QStringLiteral("FindDialog"));
    if (!dialog) {
        dialog = new RawFindDialog(this);
        dialog->setObjectName(QStringLiteral("FindDialog"));
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TfmRawMail::activateLink(const QString &address)
{
    // decideLink decides both whether the address may be opened and the URL that is actually
    // opened; a refusal shows its message and opens nothing.
    const LinkVerdict decision = decideLink(address);
    if (!decision.allowed()) {
        interaction().message(Interaction::Icon::Warning, refusedLinkTitle(), decision.message);
        return;
    }
    // As with the desktop's own links, a failure to open is not reported.
    if (openLink)
        openLink(decision.url);
}

QString TfmRawMail::linkAtPoint(const QPoint &viewportPos) const
{
    const QTextCursor cursor = m_memo->cursorForPosition(viewportPos);
    // cursorForPosition snaps to the nearest character: a point beside the end of a line
    // is no click on its text.
    const QRect rect = m_memo->cursorRect(cursor);
    // Example: with an average character width of 8 and a line whose last character ends at x=200,
    // a point at x=208 still counts as on the text, while x=209 gives no link.
    if (viewportPos.x() > rect.right() + m_memo->fontMetrics().averageCharWidth())
        return {};
    const QTextBlock block = cursor.block();
    // linkAt gets the whole line and the column of the character under the point.
    return linkAt(block.text(), cursor.positionInBlock());
}

bool TfmRawMail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_memo->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Only a left-button press can start a click; any other button clears the flag.
            m_pressed = mouse->button() == Qt::LeftButton;
            m_pressPos = mouse->position().toPoint();
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            // A click is a left press and release less than 4 pixels apart (Manhattan distance)
            // with no selection, so dragging to select text opens nothing. For example, press
            // (10,10) and release (12,11) is 3 and counts; (12,12) is 4 and does not.
            const bool click = m_pressed && mouse->button() == Qt::LeftButton
                && (pos - m_pressPos).manhattanLength() < 4 && !m_memo->textCursor().hasSelection();
            // Reset on every release, so a later release without its own press is no click.
            m_pressed = false;
            if (click) {
                const QString link = linkAtPoint(pos);
                if (!link.isEmpty())
                    activateLink(link);
            }
            break;
        }
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The cursor is changed only while no button is held, so a selection drag keeps the
            // editor's cursor.
            if (mouse->buttons() == Qt::NoButton) {
                m_memo->viewport()->setCursor(linkAtPoint(mouse->position().toPoint()).isEmpty() ? Qt::IBeamCursor
                                                                                                : Qt::PointingHandCursor);
            }
            break;
        }
        default:
            break;
        }
    }
    // Events are never swallowed: the editor still places the caret or selects on the same clicks.
    return QMainWindow::eventFilter(watched, event);
}

TfmRawMail *ShowTextWindow(QWidget *owner, const QString &caption, const QString &text, const QString &filePath,
                           TfmRawMail::SaveBack saveBack)
{
    // The window deletes itself on close; the caller does not own the returned pointer.
    auto *window = new TfmRawMail(owner);
    window->setContent(caption, text, filePath, std::move(saveBack));
    window->show();
    return window;
}

TfmRawMail *ShowLogWindow(QWidget *owner, LogKind kind)
{
    TransferLogs *logs = TransferLogs::current();
    if (!logs)
        return nullptr;
    TProtocol &log = logs->log(kind);
    // A log whose file exists but cannot be read is not shown: saving the empty text
    // would wipe the file.
    if (log.loadFailed())
        return nullptr;
    // The callback captures only kind and looks up TransferLogs::current() at save time, so a log
    // set closed since the window opened gives an error instead of a write.
    return ShowTextWindow(owner, logViewerTitle(kind), log.text(), log.fileName(), [kind](const QString &text, QString *error) {
        TransferLogs *current = TransferLogs::current();
        if (!current) {
            *error = QObject::tr("Das Protokoll ist nicht mehr geöffnet.");
            return false;
        }
        TProtocol &target = current->log(kind);
        if (target.SaveEditedText(text))
            return true;
        *error = target.lastError();
        return false;
    });
}

} // namespace tarvio
