#pragma once
// Searching, replacing and the caret position of the text views: the message window and
// the composer use the same steps. Messages go through Interaction, so the steps run
// headless in tests.

#include <QDialog>
#include <QString>
#include <QTextDocument>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace tarvio {

// Searches text forward in the view, from the end of its selection (from the start when
// nothing is selected) to the end of the text; FindBackward is ignored. Found: the match is
// selected and scrolled into view, true. Not found: the warning "Das Dokument wurde
// durchsucht", false. An empty text finds nothing and shows nothing.
bool FindInText(QTextEdit &view, const QString &text, QTextDocument::FindFlags flags);

// Replaces the next occurrence of find (exact case, also inside words) after the view's
// selection (after the caret when nothing is selected) by replace: the view gets the focus,
// the match is selected and replaced, true. Each call replaces one occurrence. Not found:
// the information "Text nicht gefunden", false. A read-only view is left alone (false).
bool ReplaceInText(QTextEdit &view, const QString &find, const QString &replace);

// "Z %-3d S %-3d -%d": the caret's line and column (both from 1) and the length of the
// whole text.
QString caretPositionText(const QTextEdit &view);

// Shows caretPositionText in the status panel, unless the screen shows a busy cursor.
void ShowCaretPosition(const QTextEdit &view, QLabel &panel);

// The find dialog on a text view: "Suchen nach", "Groß-/Kleinschreibung", "Nur ganzes
// Wort". "Weitersuchen" runs FindInText; when nothing more is found the dialog closes.
class TFindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TFindDialog(QTextEdit *view, QWidget *parent = nullptr);

    void setView(QTextEdit *view) { m_view = view; }
    QTextEdit *view() const { return m_view; }

    QString findText() const;
    void setFindText(const QString &text);
    QTextDocument::FindFlags findFlags() const;

    QLineEdit *findEdit() const { return m_find; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QCheckBox *wholeWordBox() const { return m_wholeWord; }

    // One search step; false when nothing was found (the dialog is closed then).
    bool findNext();

private:
    QTextEdit *m_view = nullptr;
    QLineEdit *m_find = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_wholeWord = nullptr;
    QPushButton *m_findButton = nullptr;
};

// The replace dialog on a text view: "Suchen nach", "Ersetzen durch". "Ersetzen" and "Alle
// ersetzen" each replace one occurrence (ReplaceInText); "Weitersuchen" hands the text to
// the find dialog, when one is set, and searches there.
class TReplaceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TReplaceDialog(QTextEdit *view, QWidget *parent = nullptr);

    void setView(QTextEdit *view) { m_view = view; }
    void setFindDialog(TFindDialog *dialog) { m_findDialog = dialog; }

    QString findText() const;
    QString replaceText() const;
    void setFindText(const QString &text);
    void setReplaceText(const QString &text);

    // One replace step.
    bool replaceNext();
    // The find button: the text goes to the find dialog, which searches.
    bool findNext();

private:
    QTextEdit *m_view = nullptr;
    TFindDialog *m_findDialog = nullptr;
    QLineEdit *m_find = nullptr;
    QLineEdit *m_replace = nullptr;
    QPushButton *m_findButton = nullptr;
    QPushButton *m_replaceButton = nullptr;
    QPushButton *m_replaceAllButton = nullptr;
};

// The find and replace dialogs of a window: each made on first use, with the window as its
// parent, and kept until the window goes.
class TextSearchDialogs
{
public:
    explicit TextSearchDialogs(QWidget *window)
        : m_window(window)
    {
    }

    // Shows the find dialog on view, in front and active.
    void openFind(QTextEdit *view);
    // Shows the replace dialog on view, in front and active; its "Weitersuchen" goes to the
    // find dialog, which then searches view too. Replacing starts at the top of the text.
    void openReplace(QTextEdit *view);
    // Hides both dialogs (the window closes).
    void hide();

    TFindDialog *findDialog() const { return m_findDialog; }
    TReplaceDialog *replaceDialog() const { return m_replaceDialog; }

private:
    TFindDialog *findDialogOn(QTextEdit *view);

    QWidget *m_window;
    TFindDialog *m_findDialog = nullptr;
    TReplaceDialog *m_replaceDialog = nullptr;
};

} // namespace tarvio
