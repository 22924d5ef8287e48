/*
 * Implements the find, replace and caret-position steps for text views, two dialogs that drive
 * them, and a per-window holder that creates those dialogs lazily. FindInText and ReplaceInText
 * work directly on a QTextEdit and report misses through interaction(), so the dialogs only
 * collect the pattern and options and call them. TFindDialog::findNext hides its dialog when
 * FindInText misses. TReplaceDialog::findNext hands its text to the linked find dialog when
 * TextSearchDialogs::openReplace has set one. TextSearchDialogs keeps one dialog of each kind and
 * re-targets it with setView on every open; openReplace creates the find dialog first so the
 * replace dialog can be linked to it.
 */
#include "read/windows/TextFind.h"

#include "platform/Interaction.h"
#include "platform/widgets/WindowTools.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Title of the message boxes raised by FindInText and ReplaceInText.
const QString kTitle = QStringLiteral("Tarvio");

QPushButton *dialogButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // With autoDefault off, a button does not become the default just by getting focus, so Enter
    // keeps going to the button marked default.
    button->setAutoDefault(false);
    return button;
}

} // namespace

bool FindInText(QTextEdit &view, const QString &text, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return false;
    // Backward is masked out because the search starts at the selection end; with FindBackward
    // set, find would run from there toward the top.
    flags &= ~QTextDocument::FindFlags(QTextDocument::FindBackward);
    const QTextCursor current = view.textCursor();
    // After a hit the selection is the match, so the next call starts right after it: a match at
    // 10..14 makes the next search begin at 14. With no selection it starts at 0, not at the
    // caret.
    const int start = current.hasSelection() ? current.selectionEnd() : 0;
    // find returns a null cursor when nothing matches between start and the end of the text; there
    // is no wrap-around.
    const QTextCursor found = view.document()->find(text, start, flags);
    if (found.isNull()) {
        interaction().message(Interaction::Icon::Warning, kTitle, QObject::tr("Das Dokument wurde durchsucht"));
        return false;
    }
    // Setting the found cursor selects the match, which also makes its end the start of the next
    // call.
    view.setTextCursor(found);
    view.ensureCursorVisible();
    return true;
}

bool ReplaceInText(QTextEdit &view, const QString &find, const QString &replace)
{
    if (find.isEmpty() || view.isReadOnly())
        return false;
    // Unlike FindInText, this uses selectionEnd even with no selection, which is then the caret;
    // after openReplace moves the caret to the start, the first call covers the whole text.
    const int start = view.textCursor().selectionEnd();
    // Case is always matched exactly and whole words are not required; the dialogs' check boxes
    // play no part here.
    QTextCursor found = view.document()->find(find, start, QTextDocument::FindCaseSensitively);
    if (found.isNull()) {
        interaction().message(Interaction::Icon::Information, kTitle, QObject::tr("Text nicht gefunden"));
        return false;
    }
    view.setFocus();
    view.setTextCursor(found);
    // insertText replaces the selected match and leaves the cursor after the new text with no
    // selection: replacing a match at 5..7 by three characters leaves it at 8.
    found.insertText(replace);
    // Applying the cursor again puts the caret after the replacement, so the next call starts
    // beyond it and a replacement that contains the pattern is not matched again.
    view.setTextCursor(found);
    view.ensureCursorVisible();
    return true;
}

QString caretPositionText(const QTextEdit &view)
{
    const QTextCursor cursor = view.textCursor();
    // blockNumber and positionInBlock are zero-based. A block is a paragraph, so a paragraph
    // wrapped over several screen lines counts as one line.
    const int line = cursor.blockNumber() + 1;
    const int column = cursor.positionInBlock() + 1;
    // characterCount counts the closing paragraph separator of the last block too.
    const int length = view.document()->characterCount() - 1;
    return QString::asprintf("Z %-3d S %-3d -%d", line, column, length);
}

void ShowCaretPosition(const QTextEdit &view, QLabel &panel)
{
    // While an override cursor is set, the panel keeps its old text.
    if (QGuiApplication::overrideCursor())
        return;
    panel.setText(caretPositionText(view));
}

// --- the find dialog

TFindDialog::TFindDialog(QTextEdit *view, QWidget *parent)
    : QDialog(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(tr("Suchen"));
    auto *layout = new QGridLayout(this);
    auto *label = new QLabel(tr("Suchen &nach:"), this);
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("FindText"));
    label->setBuddy(m_find);
    m_matchCase = new QCheckBox(tr("Groß-/Kleinschreibung"), this);
    m_matchCase->setObjectName(QStringLiteral("MatchCase"));
    m_wholeWord = new QCheckBox(tr("Nur ganzes Wort"), this);
    m_wholeWord->setObjectName(QStringLiteral("WholeWord"));
    m_findButton = dialogButton(tr("&Weitersuchen"), this);
    m_findButton->setObjectName(QStringLiteral("FindNext"));
    m_findButton->setDefault(true);
    // The button stays disabled until the field has text; the textChanged handler below keeps it
    // in step.
    m_findButton->setEnabled(false);
    QPushButton *cancel = dialogButton(tr("Abbrechen"), this);

    layout->addWidget(label, 0, 0);
    layout->addWidget(m_find, 0, 1);
    layout->addWidget(m_wholeWord, 1, 0, 1, 2);
    layout->addWidget(m_matchCase, 2, 0, 1, 2);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findButton);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    // The button column spans rows 0 to 2 in column 2, beside all fields.
    layout->addLayout(buttons, 0, 2, 3, 1);

    connect(m_find, &QLineEdit::textChanged, this, [this](const QString &text) { m_findButton->setEnabled(!text.isEmpty()); });
    connect(m_find, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_findButton, &QPushButton::clicked, this, [this] { findNext(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFindDialog::findText() const
{
    return m_find->text();
}

void TFindDialog::setFindText(const QString &text)
{
    m_find->setText(text);
}

QTextDocument::FindFlags TFindDialog::findFlags() const
{
    // Only the two check boxes feed the flags; FindBackward is never set here.
    QTextDocument::FindFlags flags;
    if (m_matchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (m_wholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

bool TFindDialog::findNext()
{
    // With no view or no pattern nothing happens and the dialog stays open.
    if (!m_view || findText().isEmpty())
        return false;
    if (FindInText(*m_view, findText(), findFlags()))
        return true;
    // FindInText has already shown its warning when a search misses; after that the dialog is
    // hidden.
    hide();
    return false;
}

// --- the replace dialog

TReplaceDialog::TReplaceDialog(QTextEdit *view, QWidget *parent)
    : QDialog(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("ReplaceDialog"));
    setWindowTitle(tr("Ersetzen"));
    auto *layout = new QGridLayout(this);
    auto *findLabel = new QLabel(tr("Suchen &nach:"), this);
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("FindText"));
    findLabel->setBuddy(m_find);
    auto *replaceLabel = new QLabel(tr("Ersetzen &durch:"), this);
    m_replace = new QLineEdit(this);
    m_replace->setObjectName(QStringLiteral("ReplaceText"));
    replaceLabel->setBuddy(m_replace);
    m_findButton = dialogButton(tr("&Weitersuchen"), this);
    m_findButton->setObjectName(QStringLiteral("FindNext"));
    m_replaceButton = dialogButton(tr("&Ersetzen"), this);
    m_replaceButton->setObjectName(QStringLiteral("Replace"));
    m_replaceButton->setDefault(true);
    m_replaceAllButton = dialogButton(tr("&Alle ersetzen"), this);
    m_replaceAllButton->setObjectName(QStringLiteral("ReplaceAll"));
    QPushButton *cancel = dialogButton(tr("Abbrechen"), this);
    // All three action buttons start disabled; the textChanged handler below enables or disables
    // them together.
    for (QPushButton *button : {m_findButton, m_replaceButton, m_replaceAllButton})
        button->setEnabled(false);

    layout->addWidget(findLabel, 0, 0);
    layout->addWidget(m_find, 0, 1);
    layout->addWidget(replaceLabel, 1, 0);
    layout->addWidget(m_replace, 1, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findButton);
    buttons->addWidget(m_replaceButton);
    buttons->addWidget(m_replaceAllButton);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons, 0, 2, 3, 1);
    // Row 2 takes the spare height, so the two field rows stay at the top.
    layout->setRowStretch(2, 1);

    connect(m_find, &QLineEdit::textChanged, this, [this](const QString &text) {
        for (QPushButton *button : {m_findButton, m_replaceButton, m_replaceAllButton})
            button->setEnabled(!text.isEmpty());
    });
    connect(m_findButton, &QPushButton::clicked, this, [this] { findNext(); });
    // Both replace buttons replace one occurrence per press.
    connect(m_replaceButton, &QPushButton::clicked, this, [this] { replaceNext(); });
    connect(m_replaceAllButton, &QPushButton::clicked, this, [this] { replaceNext(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TReplaceDialog::findText() const
{
    return m_find->text();
}

QString TReplaceDialog::replaceText() const
{
    return m_replace->text();
}

void TReplaceDialog::setFindText(const QString &text)
{
    m_find->setText(text);
}

void TReplaceDialog::setReplaceText(const QString &text)
{
    m_replace->setText(text);
}

bool TReplaceDialog::replaceNext()
{
    if (!m_view)
        return false;
    // An empty replace text is passed on as is, and the match is then deleted.
    return ReplaceInText(*m_view, findText(), replaceText());
}

bool TReplaceDialog::findNext()
{
    // With a linked find dialog, the pattern is copied into it and that dialog's flags apply; it
    // also hides itself on a miss.
    if (m_findDialog) {
        m_findDialog->setFindText(findText());
        return m_findDialog->findNext();
    }
    if (!m_view)
        return false;
    // Without a linked find dialog, the search matches case exactly and does not require whole
    // words.
    return FindInText(*m_view, findText(), QTextDocument::FindCaseSensitively);
}

// --- the dialogs of a window

TFindDialog *TextSearchDialogs::findDialogOn(QTextEdit *view)
{
    // The dialog is created once with the window as its parent, so Qt deletes it with the window.
    if (!m_findDialog)
        m_findDialog = new TFindDialog(view, m_window);
    // The dialog is re-targeted on every call, because the same dialog serves whichever view is
    // passed.
    m_findDialog->setView(view);
    return m_findDialog;
}

void TextSearchDialogs::openFind(QTextEdit *view)
{
    PresentWindow(*findDialogOn(view));
}

void TextSearchDialogs::openReplace(QTextEdit *view)
{
    // The find dialog is created or re-targeted first, so the replace dialog's find step searches
    // the same view.
    TFindDialog *find = findDialogOn(view);
    if (!m_replaceDialog)
        m_replaceDialog = new TReplaceDialog(view, m_window);
    m_replaceDialog->setView(view);
    m_replaceDialog->setFindDialog(find);
    // With the caret at the start, the first ReplaceInText call searches the whole text.
    view->moveCursor(QTextCursor::Start);
    PresentWindow(*m_replaceDialog);
}

void TextSearchDialogs::hide()
{
    // A dialog that was never opened does not exist yet and is skipped.
    if (m_findDialog)
        m_findDialog->hide();
    if (m_replaceDialog)
        m_replaceDialog->hide();
}

} // namespace tarvio
