/*
 * Shows one mail message in its own window: a header panel with sender, date, recipients and
 * subject sits above a TMailPreview, which switches between a plain-text page and an HTML page and
 * lists attachments. GetVariables loads a message once CloseQuery allows it, fills the header,
 * shows the body and decides whether the plain text may be edited. ReadAttach later adds
 * attachments and makes the text read-only. The document's modified flag drives the status mark,
 * the save action and the save prompt on close. Commands added through addMainAction are handed by
 * name to onMainAction, and mainActionEnabled decides their enabled state.
 */
#include "read/windows/TfmMailAnsicht.h"

#include "read/widgets/HtmlView.h"
#include "read/widgets/QuoteMarks.h"

#include "icons/AppIcon.h"
#include "layout/WindowLayout.h"
#include "platform/Interaction.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Key under which the window's placement is saved and restored in the placement store.
const QString kPlaceKey = QStringLiteral("Place Show");
constexpr int kHeaderHeight = 75;

// The shown text of a view as the user sees it: the raw text keeps non-breaking spaces
// (toPlainText would turn them into blanks), only the paragraph ends become "\n".
QString viewText(const QTextEdit &view)
{
    QString text = view.document()->toRawText();
    // Each separator is replaced by exactly one character, so positions in the returned string
    // match positions in the document.
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

// True when any part of the message reports itself as an attachment; GetVariables then keeps the
// text read-only.
bool hasAttachmentParts(const TIdMessage &message)
{
    for (const auto &part : message.MessageParts) {
        if (part->IsAttachment())
            return true;
    }
    return false;
}

QLabel *headerCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *headerValue(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text format shows angle brackets in addresses literally instead of reading the value
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The ignored horizontal policy lets a long value be cut off instead of widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

TfmMailAnsicht::TfmMailAnsicht(QWidget *parent)
    : QMainWindow(parent, Qt::Window)
{
    // The class name identifies the window's tool bars ("ansicht") in the layout store.
    setObjectName(QStringLiteral("TfmMailAnsicht"));
    setWindowTitle(tr("Nachricht"));
    setWindowIcon(appIcon(AppIcon::Program));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeaderPanel());

    m_preview = new TMailPreview(central);
    // The window has its own header panel; the preview's two lines stay hidden.
    m_preview->headerPanel()->hide();
    m_preview->pages()->setObjectName(QStringLiteral("pctext"));
    QTextEdit *plain = m_preview->plainView();
    plain->setObjectName(QStringLiteral("maPlain"));
    plain->setFrameShape(QFrame::StyledPanel);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plain->setLineWrapMode(QTextEdit::WidgetWidth);
    THtmlView *html = m_preview->htmlView();
    // The HTML page takes the palette's tooltip colours for its background and text.
    QPalette htmlPalette = html->palette();
    htmlPalette.setColor(QPalette::Base, htmlPalette.color(QPalette::ToolTipBase));
    htmlPalette.setColor(QPalette::Text, htmlPalette.color(QPalette::ToolTipText));
    html->setPalette(htmlPalette);
    layout->addWidget(m_preview, 1);
    setCentralWidget(central);

    buildActions();
    buildMenus();
    buildToolBar();
    buildStatusBar();

    // modificationChanged fires only when the modified flag flips, not on every keystroke; it
    // refreshes the status mark and the actions.
    connect(plain->document(), &QTextDocument::modificationChanged, this, [this] { showModifiedState(); });
    // Caret moves and selection changes both refresh the position panel.
    connect(plain, &QTextEdit::cursorPositionChanged, this, [this] { showCaretPosition(); });
    connect(plain, &QTextEdit::selectionChanged, this, [this] { showCaretPosition(); });
    connect(m_preview->pages(), &QStackedWidget::currentChanged, this, [this] { UpdateActions(); });
    // Attachment selection is reported only when the callback is set.
    connect(m_preview->attachList(), &QListWidget::itemSelectionChanged, this, [this] {
        if (onAttachmentSelectionChanged)
            onAttachmentSelectionChanged(m_preview->selectedAttachments());
    });

    // The window starts read-only; GetVariables decides editability once a message is loaded. The
    // actions already exist at this point, so UpdateActions can set their states.
    setEditable(false);
    UpdateActions();
    resize(720, 560);
}

TfmMailAnsicht::~TfmMailAnsicht() = default;

QWidget *TfmMailAnsicht::buildHeaderPanel()
{
    m_headerPanel = new QWidget(this);
    m_headerPanel->setObjectName(QStringLiteral("PanelHeader"));
    m_headerPanel->setMinimumHeight(kHeaderHeight);
    // A fixed vertical policy keeps the panel at its size when the window grows; the preview below
    // takes the stretch.
    m_headerPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_headerPanel->setAutoFillBackground(true);
    m_headerPanel->setBackgroundRole(QPalette::AlternateBase);
    auto *grid = new QGridLayout(m_headerPanel);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    m_from = headerValue("From", m_headerPanel);
    m_date = headerValue("Date", m_headerPanel);
    m_recipients = headerValue("Recipients", m_headerPanel);
    m_subject = headerValue("Subject", m_headerPanel);
    grid->addWidget(headerCaption(tr("Von"), m_headerPanel), 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(headerCaption(tr("Datum"), m_headerPanel), 1, 0);
    grid->addWidget(m_date, 1, 1);
    grid->addWidget(headerCaption(tr("An"), m_headerPanel), 2, 0);
    grid->addWidget(m_recipients, 2, 1);
    grid->addWidget(headerCaption(tr("Betreff"), m_headerPanel), 3, 0);
    grid->addWidget(m_subject, 3, 1);
    grid->setColumnStretch(1, 1);
    // A double-click on the panel goes to the main window; the labels pass it on.
    m_headerPanel->installEventFilter(this);
    // findChildren returns both the bold captions and the value labels, and eventFilter then
    // checks that a watched widget lies inside the panel.
    for (QLabel *label : m_headerPanel->findChildren<QLabel *>())
        label->installEventFilter(this);
    return m_headerPanel;
}

QAction *TfmMailAnsicht::addAction(const QString &name, const QString &caption, const QIcon &icon,
                                   std::function<void()> handler, const QKeySequence &shortcut)
{
    // The action is registered under its name in m_actions, where menus, the tool bar and
    // UpdateActions look it up later.
    return m_actions.add(name, caption, icon, std::move(handler), shortcut);
}

QAction *TfmMailAnsicht::addMainAction(const QString &name, const QString &caption, const QIcon &icon,
                                       const QKeySequence &shortcut)
{
    // The name is recorded so that mainActions and UpdateActions can walk just these commands; the
    // handler captures the name and passes it to runMainAction.
    m_mainActionNames << name;
    return addAction(name, caption, icon, [this, name] { runMainAction(name); }, shortcut);
}

void TfmMailAnsicht::buildActions()
{
    // The window's own commands.
    addAction(QStringLiteral("cSaveAs"), tr("Änderungen speichern"), QIcon::fromTheme(QStringLiteral("document-save")),
              [this] { SaveChangedMail(); }, QKeySequence::Save);
    addAction(QStringLiteral("cClose"), tr("Schließen"), QIcon::fromTheme(QStringLiteral("window-close"), appIcon(AppIcon::Quit)),
              [this] { close(); });
    // Word wrap has no trigger handler; the toggled connection below switches the plain view
    // between wrapping at the widget width and no wrapping.
    QAction *wrap = addAction(QStringLiteral("cWordWrap"), tr("Zeilenumbruch"), QIcon(), {});
    wrap->setCheckable(true);
    wrap->setChecked(true);
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        plainView()->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    });
    addAction(QStringLiteral("cSearch"), tr("Suchen..."), appIcon(AppIcon::Search), [this] { openFind(); },
              QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(QStringLiteral("cReplace"), tr("Ersetzen..."), QIcon::fromTheme(QStringLiteral("edit-find-replace")),
              [this] { openReplace(); });
    addAction(QStringLiteral("cShowAsText"), tr("Mail als Text"), QIcon::fromTheme(QStringLiteral("text-plain")),
              [this] { showPage(DisplayPage::Plain); }, QKeySequence(Qt::CTRL | Qt::Key_T));
    addAction(QStringLiteral("cShowAsHtml"), tr("Mail als HTML"), QIcon::fromTheme(QStringLiteral("text-html")),
              [this] { showPage(DisplayPage::Html); }, QKeySequence(Qt::CTRL | Qt::Key_H));
    // Quote marks are trimmed using the text as shown, with the non-breaking spaces that viewText
    // keeps.
    addAction(QStringLiteral("cTrimQuoted"), tr("\">\" Zeichen entfernen"), QIcon(),
              [this] { TrimQuoteMarks(*plainView(), viewText(*plainView())); });
    // Copies only while the HTML view has focus; otherwise the command does nothing.
    addAction(QStringLiteral("cEditCopyHtml"), tr("Kopieren"), QIcon::fromTheme(QStringLiteral("edit-copy")), [this] {
        if (htmlView()->hasFocus())
            htmlView()->copy();
    }, QKeySequence::Copy);
    // Each edit command calls the slot of that name on whichever text view has focus, and does
    // nothing when neither view has focus.
    addAction(QStringLiteral("EditUndo1"), tr("&Rückgängig"), QIcon::fromTheme(QStringLiteral("edit-undo")),
              [this] { editCommand("undo"); }, QKeySequence::Undo);
    addAction(QStringLiteral("EditCut1"), tr("&Ausschneiden"), QIcon::fromTheme(QStringLiteral("edit-cut")),
              [this] { editCommand("cut"); }, QKeySequence::Cut);
    addAction(QStringLiteral("EditCopy1"), tr("&Kopieren"), QIcon::fromTheme(QStringLiteral("edit-copy")),
              [this] { editCommand("copy"); }, QKeySequence::Copy);
    addAction(QStringLiteral("EditPaste1"), tr("&Einfügen"), QIcon::fromTheme(QStringLiteral("edit-paste")),
              [this] { editCommand("paste"); }, QKeySequence::Paste);
    addAction(QStringLiteral("EditSelectAll1"), tr("Alles &markieren"), QIcon::fromTheme(QStringLiteral("edit-select-all")),
              [this] {
                  if (QTextEdit *view = focusedTextView())
                      view->selectAll();
              }, QKeySequence::SelectAll);

    // Commands the main window carries out. No Del short cut: in this window Del belongs
    // to the text.
    addMainAction(QStringLiteral("cAnswer"), tr("Antworten"), appIcon(AppIcon::Reply), QKeySequence(Qt::CTRL | Qt::Key_R));
    addMainAction(QStringLiteral("cAnswerAll"), tr("Allen antworten"), appIcon(AppIcon::ReplyAll));
    addMainAction(QStringLiteral("cWeiterleiten"), tr("Weiterleiten"), appIcon(AppIcon::Forward));
    addMainAction(QStringLiteral("cPrint"), tr("Drucken"), appIcon(AppIcon::Print), QKeySequence(Qt::CTRL | Qt::Key_P));
    addMainAction(QStringLiteral("cDelete"), tr("Löschen"), appIcon(AppIcon::Delete));
    addMainAction(QStringLiteral("cUp"), tr("Vorherige"), QIcon::fromTheme(QStringLiteral("go-up")));
    addMainAction(QStringLiteral("cDown"), tr("Nächste"), QIcon::fromTheme(QStringLiteral("go-down")));
    addMainAction(QStringLiteral("cShowRaw"), tr("Rohmail"), QIcon::fromTheme(QStringLiteral("text-x-generic")),
                  QKeySequence(Qt::CTRL | Qt::Key_F3));
    addMainAction(QStringLiteral("cAddAddr"), tr("Zum Adressbuch hinzufügen"), appIcon(AppIcon::AddressBook));
    addMainAction(QStringLiteral("cCopyAddress"), tr("Adresse kopieren"), appIcon(AppIcon::CopyMessage));
    addMainAction(QStringLiteral("cToWhitelist"), tr("zur Whiteliste hinzufügen"), QIcon());
    addMainAction(QStringLiteral("cToJunkList"), tr("Domainname zur Junkliste hinzufügen"), QIcon());
    addMainAction(QStringLiteral("cBlockAbsAdd"), tr("Absender blockieren"), QIcon());
    addMainAction(QStringLiteral("cAddRule"), tr("Filterregel für Adresse erstellen"), QIcon());
    // These two main commands are checkable; UpdateActions sets their check marks from m_options.
    addMainAction(QStringLiteral("cToggleHeader"), tr("Kopfzeilen"), appIcon(AppIcon::HeaderLines))->setCheckable(true);
    addMainAction(QStringLiteral("cInsertImage"), tr("Bilder dazuladen"), appIcon(AppIcon::Images))->setCheckable(true);
    addMainAction(QStringLiteral("cProperty"), tr("Eigenschaften"),
                  QIcon::fromTheme(QStringLiteral("document-properties"), appIcon(AppIcon::Options)),
                  QKeySequence(Qt::CTRL | Qt::Key_F8));
    addMainAction(QStringLiteral("cPGPImportKey"), tr("Schlüssel importieren"), QIcon());
    addMainAction(QStringLiteral("cPGPKeys"), tr("PGPKeys"), QIcon());
    addMainAction(QStringLiteral("cHelp"), tr("Inhalt und Index"), QIcon::fromTheme(QStringLiteral("help-contents")),
                  QKeySequence::HelpContents);
    addMainAction(QStringLiteral("cTarvioImWeb"), tr("Tarvio im Web"), QIcon());
    addMainAction(QStringLiteral("cInfo"), tr("Info über..."), QIcon::fromTheme(QStringLiteral("help-about")));
    addMainAction(QStringLiteral("cReset"), tr("Zurücksetzen"), QIcon());
}

void TfmMailAnsicht::buildMenus()
{
    QMenuBar *bar = menuBar();
    m_actions.addTo(bar->addMenu(tr("&Datei")), {"cSaveAs", "cPrint", "-", "cProperty", "-", "cClose"});
    m_actions.addTo(bar->addMenu(tr("&Bearbeiten")), {"EditUndo1", "EditCut1", "EditCopy1", "cEditCopyHtml", "EditPaste1",
                                                      "EditSelectAll1", "-", "cWordWrap", "cTrimQuoted"});
    m_actions.addTo(bar->addMenu(tr("&Suchen")), {"cSearch", "cReplace"});
    m_actions.addTo(bar->addMenu(tr("&Ansicht")), {"cShowAsText", "cShowAsHtml", "cShowRaw", "-", "cToggleHeader",
                                                   "cInsertImage", "-", "cReset"});

    QMenu *message = bar->addMenu(tr("&Nachricht"));
    m_actions.addTo(message, {"cAnswer", "cAnswerAll", "cWeiterleiten", "-", "cUp", "cDown", "cDelete", "-"});
    m_actions.addTo(message->addMenu(tr("Absender...")), {"cAddAddr", "cCopyAddress", "cToWhitelist", "cToJunkList", "-",
                                                          "cBlockAbsAdd", "cAddRule"});
    m_actions.addTo(message->addMenu(tr("PGP...")), {"cPGPImportKey", "cPGPKeys"});

    m_actions.addTo(bar->addMenu(tr("&Hilfe")), {"cHelp", "cTarvioImWeb", "-", "cInfo"});
}

void TfmMailAnsicht::buildToolBar()
{
    m_toolBar = addToolBar(tr("Symbolleiste"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_actions.addTo(m_toolBar, {"cAnswer", "cAnswerAll", "cWeiterleiten", "-", "cPrint", "cDelete", "-", "cUp", "cDown",
                                "-", "cSaveAs", "cSearch", "-", "cShowAsText", "cShowAsHtml", "-", "cClose"});
}

void TfmMailAnsicht::buildStatusBar()
{
    // Panel 0 the caret position, panel 3 the modified mark.
    m_statusPanels[0] = new QLabel(this);
    m_statusPanels[0]->setObjectName(QStringLiteral("StatusCaret"));
    m_statusPanels[0]->setMinimumWidth(400);
    m_statusPanels[3] = new QLabel(this);
    m_statusPanels[3]->setObjectName(QStringLiteral("StatusModified"));
    m_statusPanels[3]->setMinimumWidth(55);
    // The caret panel takes the stretch; the modified mark is a permanent widget at the right end.
    statusBar()->addWidget(m_statusPanels[0], 1);
    statusBar()->addPermanentWidget(m_statusPanels[3]);
}

QTextEdit *TfmMailAnsicht::plainView() const
{
    return m_preview->plainView();
}

THtmlView *TfmMailAnsicht::htmlView() const
{
    return m_preview->htmlView();
}

QList<QAction *> TfmMailAnsicht::mainActions() const
{
    // The actions come back in the order the main commands were added.
    QList<QAction *> actions;
    for (const QString &name : m_mainActionNames)
        actions << m_actions.value(name);
    return actions;
}

QString TfmMailAnsicht::statusText(int panel) const
{
    // Indexes outside 0..3 and panels that were never created give an empty string.
    if (panel < 0 || panel >= 4 || !m_statusPanels[panel])
        return {};
    return m_statusPanels[panel]->text();
}

int TfmMailAnsicht::mainCommandOf(const QString &actionName)
{
    static const QHash<QString, int> commands = {
        {QStringLiteral("cDelete"), 1},      {QStringLiteral("cToggleHeader"), 2}, {QStringLiteral("cInsertImage"), 3},
        {QStringLiteral("cBlockAbsAdd"), 4}, {QStringLiteral("cAddRule"), 5},      {QStringLiteral("PanelHeader"), 8},
        {QStringLiteral("cProperty"), 9},    {QStringLiteral("cUp"), 38},          {QStringLiteral("cDown"), 40},
    };
    // Only the names in the table have numbers, PanelHeader included; any other name gives 0.
    return commands.value(actionName, 0);
}

// --- showing a message

bool TfmMailAnsicht::GetVariables(std::shared_ptr<const TIdMessage> message, const MailAnsichtOptions &options)
{
    // An edited text is never replaced unasked.
    if (!CloseQuery())
        return false;

    // The options are stored before the body is shown, so that UpdateActions later reflects their
    // header and image settings.
    m_options = options;
    // Any attachment list from the previous message is hidden; ReadAttach shows a new one.
    AttachHide(true);
    m_headerPanel->setVisible(options.header);
    QTextEdit *plain = plainView();
    // Updates stay off while the body and quote colours go in, so the view is repainted once at
    // the end.
    plain->setUpdatesEnabled(false);
    m_message = std::move(message);
    if (m_message) {
        m_from->setText(m_message->From.Text());
        m_recipients->setText(m_message->Recipients.Text());
        // An invalid date shows nothing; a valid one is shown in local time, in the short format
        // of the system locale.
        m_date->setText(m_message->Date.isValid()
                            ? QLocale::system().toString(m_message->Date.toLocalTime(), QLocale::ShortFormat)
                            : QString());
        m_subject->setText(m_message->Subject);
        const DisplayedBody body = ShowMailBody(*m_message, DisplayOptions{options.firstShowPlain});
        m_preview->showBody(body, m_message.get());
        // These two flags decide which page actions are offered and whether editing is allowed.
        m_hasHtml = body.hasHtml;
        m_hasText = body.hasText;
    } else {
        for (QLabel *label : {m_from, m_recipients, m_date, m_subject})
            label->clear();
        m_preview->clearBody();
        m_hasHtml = m_hasText = false;
    }
    if (options.showQuoted) {
        // The colours are no edit the user could undo.
        plain->document()->setUndoRedoEnabled(false);
        m_preview->markQuotes();
        plain->document()->setUndoRedoEnabled(true);
    }
    plain->moveCursor(QTextCursor::Start);
    // A default character format stops new typing at the top from taking on a quote colour from
    // the body.
    plain->setCurrentCharFormat(QTextCharFormat());
    plain->setUpdatesEnabled(true);

    // Editing is offered only for a loaded message with no HTML body and no attachment parts; a
    // plain message with an attached file stays read-only.
    setEditable(m_message && !m_hasHtml && !hasAttachmentParts(*m_message));
    m_statusPanels[0]->clear();
    // The flag is cleared after loading, so the loaded text and its quote colours do not count as
    // an edit.
    plain->document()->setModified(false);
    showModifiedState();
    return true;
}

void TfmMailAnsicht::Present()
{
    PresentWindow(*this);
}

void TfmMailAnsicht::ReadAttach(const QList<StripEntry> &entries, bool warning)
{
    // The list is hidden first, so an empty list leaves no old attachments showing and changes
    // nothing else.
    AttachHide(true);
    if (entries.isEmpty())
        return;
    m_preview->setAttachments(entries);
    AttachHide(false, warning);
    // Once attachments are shown the text becomes read-only, matching the rule in GetVariables.
    setEditable(false);
    UpdateActions();
}

void TfmMailAnsicht::AttachHide(bool hide, bool warning)
{
    m_preview->AttachHide(hide, warning);
}

void TfmMailAnsicht::setEditable(bool editable)
{
    m_editable = editable;
    QTextEdit *plain = plainView();
    plain->setReadOnly(!editable);
    if (!editable) {
        // Read-only, but the caret still moves, so that finding and the position work.
        plain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    // IsModified depends on m_editable, so the mark and the actions are refreshed.
    showModifiedState();
}

DisplayPage TfmMailAnsicht::currentPage() const
{
    return m_preview->currentPage();
}

void TfmMailAnsicht::showPage(DisplayPage page)
{
    m_preview->showPage(page);
    UpdateActions();
}

// --- editing and saving

bool TfmMailAnsicht::IsModified() const
{
    // All four conditions must hold: a read-only or HTML message is never offered for saving, even
    // when its document reports a change.
    return m_message && m_editable && !m_hasHtml && plainView()->document()->isModified();
}

bool TfmMailAnsicht::SaveChangedMail()
{
    // Nothing changed counts as success, so closing can go on.
    if (!IsModified())
        return true;
    // Without a save callback the edit cannot be stored, and false keeps both the window and the
    // text.
    if (!saveChangedMail)
        return false;
    // The edited text is turned into message lines from the current message and handed to the
    // callback; the flag is cleared only when the callback reports success.
    const QList<QByteArray> lines = editedMessageLines(*m_message, viewText(*plainView()));
    if (!saveChangedMail(lines))
        return false;
    plainView()->document()->setModified(false);
    return true;
}

bool TfmMailAnsicht::CloseQuery()
{
    if (!IsModified())
        return true;
    // Yes saves, No drops the edit by clearing the flag, and Cancel or any other answer keeps the
    // window open.
    switch (interaction().ask(Interaction::Icon::Question, QStringLiteral("Tarvio"),
                              tr("Die Nachricht wurde geändert. Änderungen sichern?"), Interaction::Buttons::YesNoCancel)) {
    case Interaction::Answer::Yes:
        // A failed save keeps the window and the text.
        return SaveChangedMail();
    case Interaction::Answer::No:
        plainView()->document()->setModified(false);
        return true;
    default:
        return false;
    }
}

void TfmMailAnsicht::showModifiedState()
{
    if (m_statusPanels[3])
        m_statusPanels[3]->setText(IsModified() ? tr("geändert ") : QString());
    UpdateActions();
}

void TfmMailAnsicht::showCaretPosition()
{
    QTextEdit *plain = plainView();
    // The panel is updated only while the plain view has focus; other caret changes leave it as it
    // is.
    if (plain->hasFocus())
        ShowCaretPosition(*plain, *m_statusPanels[0]);
}

void TfmMailAnsicht::openFind()
{
    // The search targets the page on show; the HTML view is passed as a QTextEdit, so the same
    // find dialog works on either page.
    m_search.openFind(currentPage() == DisplayPage::Html ? static_cast<QTextEdit *>(htmlView()) : plainView());
}

void TfmMailAnsicht::openReplace()
{
    // Replacing is allowed only on an editable plain page; ReplaceInText would refuse a read-only
    // view anyway.
    if (!m_editable || currentPage() != DisplayPage::Plain)
        return;
    // Replacing starts at the top and goes on after each replacement.
    m_search.openReplace(plainView());
}

QTextEdit *TfmMailAnsicht::focusedTextView() const
{
    QWidget *focus = QApplication::focusWidget();
    // Only the two text views count; focus anywhere else gives null.
    if (focus == plainView() || focus == htmlView())
        return static_cast<QTextEdit *>(focus);
    return nullptr;
}

void TfmMailAnsicht::editCommand(const char *slot)
{
    // invokeMethod calls the named slot on the view at run time, so the name must match one of
    // QTextEdit's slots.
    if (QTextEdit *view = focusedTextView())
        QMetaObject::invokeMethod(view, slot);
}

// --- action states and commands

void TfmMailAnsicht::UpdateActions()
{
    // Nothing is done while no actions exist, because the lookups below need them.
    if (m_actions.isEmpty())
        return;
    const bool htmlShown = currentPage() == DisplayPage::Html;
    const bool plainEmpty = plainView()->document()->isEmpty();
    // The text page is offered only when there is plain text and HTML is on show; the HTML page
    // only when the body has HTML and it is not on show.
    m_actions.setEnabled("cShowAsText", !plainEmpty && htmlShown);
    m_actions.setEnabled("cShowAsHtml", m_hasHtml && !htmlShown);
    m_actions.setEnabled("cSaveAs", IsModified());
    m_actions.setEnabled("cReplace", m_editable && !htmlShown);
    m_actions.setEnabled("cTrimQuoted", !plainEmpty && !htmlShown);
    m_actions.setEnabled("EditUndo1", m_editable);
    m_actions.setEnabled("EditCut1", m_editable);
    m_actions.setEnabled("EditPaste1", m_editable);
    // The copy items follow the page.
    m_actions.value("EditCopy1")->setVisible(!htmlShown);
    m_actions.value("cEditCopyHtml")->setVisible(htmlShown);
    // The check marks mirror the stored options, whatever was last clicked.
    m_actions.value("cInsertImage")->setChecked(m_options.htmlImage);
    m_actions.value("cToggleHeader")->setChecked(m_options.header);
    // Without a mainActionEnabled callback every main command is enabled; with one, the callback
    // decides for each name.
    for (const QString &name : std::as_const(m_mainActionNames))
        m_actions.value(name)->setEnabled(!mainActionEnabled || mainActionEnabled(name));
}

void TfmMailAnsicht::runMainAction(const QString &name)
{
    if (QAction *a = m_actions.value(name); a && a->isCheckable())
        UpdateActions(); // the check marks come from the settings, not from the click
    // Answering and forwarding happen after the window has closed.
    static const QStringList closing = {QStringLiteral("cAnswer"), QStringLiteral("cAnswerAll"),
                                        QStringLiteral("cWeiterleiten")};
    // If CloseQuery refuses the close, the command is dropped.
    if (closing.contains(name) && !close())
        return;
    // The name goes to the callback unchanged, including PanelHeader from a header double-click.
    if (onMainAction)
        onMainAction(name);
}

// --- events

void TfmMailAnsicht::closeEvent(QCloseEvent *event)
{
    // When the prompt is refused, the window stays open and its placement is not saved.
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    // The placement is saved and both search dialogs hidden only when the close goes ahead.
    savePlacement();
    m_search.hide();
    event->accept();
}

void TfmMailAnsicht::changeEvent(QEvent *event)
{
    // The placement is saved each time the visible window loses activation, so it is stored even
    // if the window is never closed.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        savePlacement();
    QMainWindow::changeEvent(event);
}

void TfmMailAnsicht::showEvent(QShowEvent *event)
{
    // The placement is restored once, on the first show with a store set; m_placementApplied also
    // lets savePlacement write only after that, so an unrestored default geometry never overwrites
    // the stored one.
    if (!m_placementApplied && m_placementStore) {
        m_placementApplied = true;
        RestoreWindowPlacement(this, *m_placementStore, kPlaceKey);
    }
    QMainWindow::showEvent(event);
}

bool TfmMailAnsicht::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the panel or on any widget inside it runs the PanelHeader command and is
    // consumed.
    if (event->type() == QEvent::MouseButtonDblClick && watched->isWidgetType()
        && (watched == m_headerPanel || m_headerPanel->isAncestorOf(static_cast<QWidget *>(watched)))) {
        runMainAction(QStringLiteral("PanelHeader"));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmMailAnsicht::savePlacement()
{
    if (m_placementStore && m_placementApplied)
        SaveWindowPlacement(this, *m_placementStore, kPlaceKey);
}

} // namespace tarvio
