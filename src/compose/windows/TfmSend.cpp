/*
 * A main window for composing one message at a time. The constructor builds the header fields, a
 * body with an edit page and a preview page, an attachment list, named actions, menus and tool
 * bars, then resets the form. StartCompose picks a set-up by request mode (receipt reply, stored
 * message, mailto link, answer, dropped file or new message); each set-up resets the form, fills
 * it, chooses the send format and presents the window. SetSendFormat decides which format controls
 * and pages are usable, while the m_filling flag keeps the account and page handlers quiet while
 * the code fills the form itself. Messages are stored through SaveLocal into a folder of the
 * context's tree, reached from the send, outbox, draft and save actions, the latching timer and
 * the close question; a message in HTML only is never stored there.
 */
#include "compose/windows/TfmSend.h"

#include "compose/HtmlDraft.h"

#include "compose/windows/TComposeEdit.h"

#include "compose/Mailto.h"

#include "accounts/Accounts.h"
#include "attach/AttachNames.h"
#include "attach/AttachmentOpen.h"
#include "controls/TKaIniComboBox.h"
#include "icons/AppIcon.h"
#include "layout/WindowLayout.h"
#include "platform/Interaction.h"
#include "platform/Text8Bit.h"
#include "profile/UserSettings.h"
#include "read/MessageDisplay.h"
#include "read/widgets/HtmlView.h"
#include "read/widgets/QuoteMarks.h"
#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

namespace {

const QString kTitle = QStringLiteral("Tarvio");
const QString kPlaceKey = QStringLiteral("Place Send");
// Item data roles of the attachment list: each item keeps its full path and its content id, which
// attachmentItems reads back when the message is built.
constexpr int kPathRole = Qt::UserRole;
constexpr int kContentIdRole = Qt::UserRole + 1;
// An address text this long is not kept in the history.
constexpr int kMaxHistoryText = 1024;

// Looks the name up in the desktop theme. Without a fallback a name the theme lacks gives an empty
// icon.
QIcon themeIcon(const char *name, const QIcon &fallback = QIcon())
{
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

// The icon of a file's type, from the desktop's theme; our own attachment picture when the
// theme has none.
QIcon fileTypeIcon(const QString &path)
{
    // Built once and shared by every call. Matching by extension reads no file content, so a path
    // that cannot be opened still gets an icon.
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The type's own icon is tried first, then the generic icon of its family, then the program's
    // attachment picture.
    return QIcon::fromTheme(type.iconName(),
                            QIcon::fromTheme(type.genericIconName(), appIcon(AppIcon::MessageAttachment)));
}

// Text with CR LF line ends as the editor holds it.
QString editorLines(const QString &text)
{
    // Works on a copy, since text is const. For example, "a\r\nb" becomes "a\nb"; a lone CR stays
    // as it is.
    return QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Shared by the store refusal and by the close question, which appends its own lines to it.
QString htmlOnlyRefusal()
{
    return TfmSend::tr("Nachrichten im reinen HTML-Format können nur sofort versendet werden.");
}

} // namespace

// The widgets are created first because buildActions, the tab order and the connections below all
// use m_editor, m_to, m_attachList and the other fields. ResetSendForm then fills the form, and
// clearModified drops the modified state that this filling produced.
TfmSend::TfmSend(ComposerContext context, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_context(std::move(context))
{
    // The class name identifies the window's tool bars ("send") in the layout store.
    setObjectName(QStringLiteral("TfmSend"));
    setWindowTitle(tr("Nachricht bearbeiten"));
    setWindowIcon(appIcon(AppIcon::Program));
    setAcceptDrops(true);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(6);
    layout->addWidget(buildHeader());

    m_pages = new QTabWidget(central);
    m_pages->setObjectName(QStringLiteral("pctext"));
    m_pages->setDocumentMode(true);
    m_editor = new TComposeEdit;
    m_editor->setObjectName(QStringLiteral("mePlain"));
    // Tab goes on to the next field; "Tab einfügen" writes a tab.
    m_editor->setTabChangesFocus(true);
    // The context's message font is the base of all body text; ResetSendForm sets it again after
    // each clear.
    m_editor->document()->setDefaultFont(m_context.messageFont);
    // Follows the stored setting at start; the cWordWrap toggle changes the mode and the setting
    // together.
    m_editor->setLineWrapMode(settings().WordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    m_pages->addTab(m_editor, tr("Bearbeiten"));
    m_pages->widget(0)->setObjectName(QStringLiteral("tstext"));
    m_preview = new THtmlView;
    m_preview->setObjectName(QStringLiteral("eMailhtml"));
    m_pages->addTab(m_preview, tr("Vorschau"));
    // Without keyboard focus on the tab bar, Tab runs through the fields, the editor and the
    // attachment list only.
    m_pages->tabBar()->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_pages, 1);
    layout->addWidget(buildAttachPanel());
    setCentralWidget(central);

    // Drives automatic saving into the drafts folder; showEvent sets its interval and starts it,
    // and cSave restarts it.
    m_timerLatching = new QTimer(this);
    m_timerLatching->setObjectName(QStringLiteral("TimerLatching"));
    connect(m_timerLatching, &QTimer::timeout, this, [this] { TimerLatchingTimer(); });

    buildActions();
    buildMenus();
    buildToolBars();
    buildStatusBar();

    // Chained in screen order. A widget not yet created here would break the chain, hence the
    // build calls above.
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_cc);
    setTabOrder(m_cc, m_bcc);
    setTabOrder(m_bcc, m_subject);
    setTabOrder(m_subject, m_editor);
    setTabOrder(m_editor, m_attachList);

    // modificationChanged fires only when the document's modified flag flips, not on each
    // keystroke, so the status panel is refreshed on those transitions.
    connect(m_editor->document(), &QTextDocument::modificationChanged, this, [this] { showModifiedState(); });
    // Moving the caret shows its position and brings the format buttons in line with the character
    // format found there.
    connect(m_editor, &QTextEdit::cursorPositionChanged, this, [this] {
        showCaretPosition();
        updateFormatBar();
    });
    connect(m_editor, &QTextEdit::currentCharFormatChanged, this, [this] { updateFormatBar(); });
    connect(m_editor, &QTextEdit::selectionChanged, this, [this] { showCaretPosition(); });
    // Files dropped or pasted into the body become attachments.
    connect(m_editor, &TComposeEdit::filesDropped, this, [this](const QStringList &files) { attachFiles(files); });
    // textEdited fires only for changes the user makes, not for setText, so the set-ups' filling
    // does not show the form as changed.
    for (QLineEdit *edit : {m_cc, m_bcc, m_subject})
        connect(edit, &QLineEdit::textEdited, this, [this] { showModifiedState(); });
    // A user's choice of sender loads that account's signature. While the form is being filled,
    // ResetSendForm and selectAccount call SetSignatur themselves.
    connect(m_from, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            SetSignatur();
    });
    // Switching to the preview page builds the HTML from the editor; see pageChanged.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });
    connect(m_attachList, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(m_attachList, &QListWidget::itemActivated, this, [this] { openAttachment(); });

    // Applied before the first reset so the To field already knows its history file and limits.
    applyHistorySettings();
    ResetSendForm();
    clearModified();
    // A default size only; the stored placement replaces it at the first show.
    resize(820, 640);
}

TfmSend::~TfmSend() = default;

// --- building the window

QWidget *TfmSend::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("PnlTop"));
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    // The buddy makes the label's & letter move focus to its field. For example, Alt+B goes to the
    // BCC field.
    auto caption = [header](const QString &text, QWidget *buddy) {
        auto *label = new QLabel(text, header);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(buddy);
        return label;
    };

    m_from = new QComboBox(header);
    m_from->setObjectName(QStringLiteral("edtFrom"));
    m_from->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_from->setMinimumContentsLength(20);
    // NoInsert keeps Enter from adding the typed text as an item; the address history is written
    // only by storeHistory.
    m_to = new TKaIniComboBox(header);
    m_to->setObjectName(QStringLiteral("edtTo"));
    m_to->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_to->setInsertPolicy(QComboBox::NoInsert);
    m_cc = new QLineEdit(header);
    m_cc->setObjectName(QStringLiteral("edtCC"));
    m_bcc = new QLineEdit(header);
    m_bcc->setObjectName(QStringLiteral("edtBCC"));
    m_subject = new QLineEdit(header);
    m_subject->setObjectName(QStringLiteral("edtSubject"));
    // The filter lets eventFilter turn dropped files into attachments. For the To field the
    // combo's inner line edit is watched, because that is where drops and key presses arrive.
    for (QWidget *field : std::initializer_list<QWidget *>{m_to->lineEdit(), m_cc, m_bcc, m_subject})
        field->installEventFilter(this);

    grid->addWidget(caption(tr("&Von:"), m_from), 0, 0);
    grid->addWidget(m_from, 0, 1, Qt::AlignLeft);
    grid->addWidget(caption(tr("&An:"), m_to), 1, 0);
    grid->addWidget(m_to, 1, 1);
    grid->addWidget(caption(tr("&CC:"), m_cc), 2, 0);
    grid->addWidget(m_cc, 2, 1);
    // Kept as a member so showBccRow can hide the label together with its field.
    m_bccLabel = caption(tr("&BCC:"), m_bcc);
    m_bccLabel->setObjectName(QStringLiteral("PnlBCCSend"));
    grid->addWidget(m_bccLabel, 3, 0);
    grid->addWidget(m_bcc, 3, 1);
    grid->addWidget(caption(tr("&Betreff:"), m_subject), 4, 0);
    grid->addWidget(m_subject, 4, 1);
    grid->setColumnStretch(1, 1);
    return header;
}

QWidget *TfmSend::buildAttachPanel()
{
    m_attachPanel = new QWidget(this);
    m_attachPanel->setObjectName(QStringLiteral("pnlAttachSend"));
    auto *row = new QHBoxLayout(m_attachPanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *label = new QLabel(tr("Anhang:"), m_attachPanel);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label, 0, Qt::AlignTop);
    m_attachList = new QListWidget(m_attachPanel);
    m_attachList->setObjectName(QStringLiteral("lvAttach"));
    // Names flow left to right and wrap into further rows as the panel's width allows.
    m_attachList->setFlow(QListView::LeftToRight);
    m_attachList->setWrapping(true);
    m_attachList->setResizeMode(QListView::Adjust);
    m_attachList->setSpacing(2);
    // Several items may be selected: deleting removes all of them, while opening uses only the
    // first.
    m_attachList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_attachList->setIconSize(QSize(16, 16));
    // Two rows of names; more scroll.
    const int rowHeight = std::max(m_attachList->fontMetrics().height(), 16) + 8;
    // For example, with a 14 pixel font the icon's 16 wins, so a row is 24 pixels; with a frame
    // width of 1 the limit is 48 + 2 + 4 = 54 pixels.
    m_attachList->setMaximumHeight(2 * rowHeight + 2 * m_attachList->frameWidth() + 4);
    m_attachList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Watched for the Delete key and for file drops; see eventFilter.
    m_attachList->installEventFilter(this);
    // Offers the two attachment actions, whose enabled state UpdateActions keeps in step with the
    // selection.
    connect(m_attachList, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.addAction(action(QStringLiteral("aOpenAttach")));
        menu.addAction(action(QStringLiteral("aDeleteAttach")));
        menu.exec(m_attachList->viewport()->mapToGlobal(pos));
    });
    row->addWidget(m_attachList, 1);
    // Shown by AttachInsert with the first attachment.
    m_attachPanel->hide();
    return m_attachPanel;
}

// Registers the action under its name in m_actions, where menus, tool bars, enabling and action()
// look it up again.
QAction *TfmSend::addAction(const QString &name, const QString &caption, const QIcon &icon,
                            std::function<void()> handler, const QKeySequence &shortcut)
{
    return m_actions.add(name, caption, icon, std::move(handler), shortcut);
}

QAction *TfmSend::addToggle(const QString &name, const QString &caption, const QIcon &icon,
                            std::function<void(bool)> handler, const QKeySequence &shortcut)
{
    QAction *a = addAction(name, caption, icon, {}, shortcut);
    a->setCheckable(true);
    // Connected to triggered, which fires on the user's activation but not on setChecked. The
    // code's own setChecked calls in SetSendFormat, setPriority, showBccRow and updateFormatBar
    // therefore change only the check mark, never run these handlers.
    if (handler)
        connect(a, &QAction::triggered, this, [handler](bool on) { handler(on); });
    return a;
}

void TfmSend::buildActions()
{
    // Senden. No short cut sends: a message leaves only by a deliberate click.
    addAction(QStringLiteral("cMsgSendTread"), tr("Senden"), themeIcon("mail-send", appIcon(AppIcon::SendAll)),
              [this] { cMsgSendTread(); });
    addAction(QStringLiteral("cSaveInAusgang"), tr("Postausgang"), appIcon(AppIcon::Outbox), [this] { cSaveInAusgang(); });
    addAction(QStringLiteral("cSaveEntWurf"), tr("Entwurf"), appIcon(AppIcon::Drafts), [this] { cSaveEntWurf(); });
    // Saving by hand; the latching timer calls cSave(true) instead, which stays silent for HTML.
    addAction(QStringLiteral("cSave"), tr("Speichern"), themeIcon("document-save"), [this] { cSave(false); },
              QKeySequence::Save);

    // Bearbeiten
    addAction(QStringLiteral("EditUndo1"), tr("&Rückgängig"), themeIcon("edit-undo"), [this] { editCommand("undo"); },
              QKeySequence::Undo);
    addAction(QStringLiteral("EditCut1"), tr("&Ausschneiden"), themeIcon("edit-cut"), [this] { editCommand("cut"); },
              QKeySequence::Cut);
    addAction(QStringLiteral("EditCopy1"), tr("&Kopieren"), themeIcon("edit-copy"), [this] { editCommand("copy"); },
              QKeySequence::Copy);
    addAction(QStringLiteral("EditPaste1"), tr("&Einfügen"), themeIcon("edit-paste"), [this] { editCommand("paste"); },
              QKeySequence::Paste);
    // Needed because Tab itself moves focus on; Ctrl+Tab writes the character.
    addAction(QStringLiteral("cStrgTab"), tr("Tab einfügen"), themeIcon("format-indent-more"), [this] { insertTab(); },
              QKeySequence(Qt::CTRL | Qt::Key_Tab));
    addAction(QStringLiteral("EditSelectAll1"), tr("Alles &markieren"), themeIcon("edit-select-all"),
              [this] { editCommand("selectAll"); }, QKeySequence::SelectAll);
    // Besides switching the editor's wrap mode, the handler writes the choice into the settings
    // and sets Changed, so the settings are stored later.
    QAction *wrap = addToggle(QStringLiteral("cWordWrap"), tr("Zeilenumbruch"), themeIcon("format-text-wrap"), [this](bool on) {
        m_editor->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        if (m_context.settings) {
            m_context.settings->WordWrap = on;
            m_context.settings->Changed = true;
        }
    });
    // This setChecked does not trigger the handler, so the settings are left untouched at start.
    wrap->setChecked(settings().WordWrap);
    addAction(QStringLiteral("cTrimQuoted"), tr("\">\" Zeichen entfernen"), QIcon(),
              [this] { TrimQuoteMarks(*m_editor, m_editor->toPlainText()); });
    addAction(QStringLiteral("cDefaultFontColor"), tr("Standardschriftfarbe"), QIcon(), [this] { defaultFontColor(); });

    // Einfügen
    addAction(QStringLiteral("cAttachMentInsert"), tr("Anhang"), themeIcon("mail-attachment"),
              [this] { chooseAttachments(); });
    addAction(QStringLiteral("cTasteDate"), tr("Datum Uhrzeit"), themeIcon("view-calendar-day"),
              [this] { insertDateTime(); });
    addAction(QStringLiteral("cInsertFile"), tr("Text aus Datei..."), themeIcon("document-open"),
              [this] { chooseTextFile(); });
    addAction(QStringLiteral("cInsertSignatur"), tr("Signatur"), themeIcon("document-edit"), [this] { insertSignature(); });
    addAction(QStringLiteral("cInsertHTMLFile"), tr("HTML-Datei einlesen"), themeIcon("text-html"),
              [this] { chooseHtmlFile(); });

    // Format: the body formats, one at a time.
    m_formatGroup = new QActionGroup(this);
    m_formatGroup->setExclusive(true);
    QAction *text = addToggle(QStringLiteral("cFormatText"), tr("Nur Text"), themeIcon("text-plain"), [this](bool on) {
        if (on)
            SetSendFormat(sfText);
    });
    QAction *rich = addToggle(QStringLiteral("cFormatTextAndHTML"), tr("Text und HTML"), themeIcon("text-html"),
                              [this](bool on) {
                                  if (on)
                                      SetSendFormat(sfTextAndHtml);
                              });
    // No handler: only SetSendFormat(sfHtml) checks this action, and it is enabled only in that
    // state, so the user cannot pick HTML only from the menu.
    QAction *html = addToggle(QStringLiteral("cFormatHTML"), tr("HTML"), QIcon(), {});
    for (QAction *a : {text, rich, html})
        m_formatGroup->addAction(a);

    // The rich-text actions work on the selection (or on what is typed next).
    addToggle(QStringLiteral("RichEditBold1"), tr("&Fett"), themeIcon("format-text-bold"), [this](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(format);
    }, QKeySequence::Bold);
    addToggle(QStringLiteral("RichEditItalic1"), tr("&Kursiv"), themeIcon("format-text-italic"), [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        mergeFormat(format);
    }, QKeySequence::Italic);
    addToggle(QStringLiteral("RichEditUnderline1"), tr("&Unterstrichen"), themeIcon("format-text-underline"),
              [this](bool on) {
                  QTextCharFormat format;
                  format.setFontUnderline(on);
                  mergeFormat(format);
              }, QKeySequence::Underline);
    addToggle(QStringLiteral("RichEditStrikeOut1"), tr("&Durchstreichen"), themeIcon("format-text-strikethrough"),
              [this](bool on) {
                  QTextCharFormat format;
                  format.setFontStrikeOut(on);
                  mergeFormat(format);
              });
    addToggle(QStringLiteral("RichEditBullets1"), tr("&Aufzählungszeichen"), themeIcon("format-list-unordered"),
              [this](bool on) { setBullets(on); });
    m_alignGroup = new QActionGroup(this);
    m_alignGroup->setExclusive(true);
    // Captions are marked with QT_TR_NOOP and translated by tr() in the loop. AlignAbsolute keeps
    // left and right from being mirrored in right-to-left layouts.
    const struct
    {
        const char *name;
        const char *caption;
        const char *icon;
        Qt::Alignment alignment;
    } alignments[] = {
        {"RichEditAlignLeft1", QT_TR_NOOP("&Links ausrichten"), "format-justify-left", Qt::AlignLeft | Qt::AlignAbsolute},
        {"RichEditAlignRight1", QT_TR_NOOP("&Rechts ausrichten"), "format-justify-right", Qt::AlignRight | Qt::AlignAbsolute},
        {"RichEditAlignCenter1", QT_TR_NOOP("&Zentriert"), "format-justify-center", Qt::AlignHCenter},
    };
    for (const auto &entry : alignments) {
        // Copied out of the loop entry so each handler captures its own alignment by value.
        const Qt::Alignment alignment = entry.alignment;
        QAction *a = addToggle(QString::fromLatin1(entry.name), tr(entry.caption), themeIcon(entry.icon),
                               [this, alignment](bool on) {
                                   if (on)
                                       m_editor->setAlignment(alignment);
                               });
        m_alignGroup->addAction(a);
    }
    addAction(QStringLiteral("ColorSelect1"), tr("&Farbe wählen..."), themeIcon("format-text-color"),
              [this] { chooseColor(); });

    // Nachricht
    addToggle(QStringLiteral("cCheckReturnReciept"), tr("Lesebestätigung anfordern"), themeIcon("mail-mark-read"),
              [this](bool) { setModified(); });
    addToggle(QStringLiteral("cZipAttach"), tr("Anlage packen"), themeIcon("package-x-generic"), {});
    m_priorityGroup = new QActionGroup(this);
    m_priorityGroup->setExclusive(true);
    const struct
    {
        const char *name;
        const char *caption;
        const char *icon;
        PriorityChoice choice;
    } priorities[] = {
        {"cPriorityNormal", QT_TR_NOOP("Normal"), "", PriorityChoice::Normal},
        {"cPriorityHigh", QT_TR_NOOP("Hoch"), "mail-mark-important", PriorityChoice::High},
        {"cPriorityLow", QT_TR_NOOP("Langsam"), "", PriorityChoice::Low},
    };
    for (const auto &entry : priorities) {
        const PriorityChoice choice = entry.choice;
        // m_priority is set from the chosen entry; setPriority goes the other way, from a stored
        // value to the checked action.
        QAction *a = addToggle(QString::fromLatin1(entry.name), tr(entry.caption),
                               *entry.icon ? themeIcon(entry.icon) : QIcon(), [this, choice](bool on) {
                                   if (on)
                                       m_priority = priorityValue(choice);
                               });
        m_priorityGroup->addAction(a);
    }

    // Extra, Ansicht, Suchen
    addAction(QStringLiteral("cClose"), tr("Schließen"), themeIcon("window-close", appIcon(AppIcon::Quit)),
              [this] { close(); });
    addToggle(QStringLiteral("cWithBCC"), tr("Alle Kopfzeilen (BCC)"), themeIcon("view-list-details"), [this](bool on) {
        showBccRow(on);
        // Kept in memory; it reaches the file with the next stored change of the settings.
        if (m_context.settings)
            m_context.settings->ShowBcc = on;
    });
    addAction(QStringLiteral("cSearch"), tr("Suchen..."), appIcon(AppIcon::Search),
              [this] { m_search.openFind(m_editor); }, QKeySequence::Find);
    addAction(QStringLiteral("cReplace"), tr("Ersetzen..."), themeIcon("edit-find-replace"),
              [this] { m_search.openReplace(m_editor); }, QKeySequence::Replace);

    // The attachment list's pop-up menu.
    addAction(QStringLiteral("aOpenAttach"), tr("Öffnen"), themeIcon("document-open"), [this] { openAttachment(); });
    addAction(QStringLiteral("aDeleteAttach"), tr("Anhang enfernen"), themeIcon("list-remove"),
              [this] { deleteAttachments(); });
}

void TfmSend::buildMenus()
{
    // The menu letters leave V, A, C and B to the fields' labels.
    QMenuBar *bar = menuBar();
    // Each menu is filled by looking the listed names up in the action registry.
    m_actions.addTo(bar->addMenu(tr("&Senden")), {"cMsgSendTread", "-", "cSaveInAusgang", "cSaveEntWurf", "cSave"});
    m_actions.addTo(bar->addMenu(tr("B&earbeiten")), {"EditUndo1", "-", "EditCut1", "EditCopy1", "EditPaste1", "cStrgTab",
                                                      "EditSelectAll1", "-", "cWordWrap", "cTrimQuoted",
                                                      "cDefaultFontColor"});
    m_actions.addTo(bar->addMenu(tr("E&infügen")), {"cAttachMentInsert", "-", "cTasteDate", "cInsertFile",
                                                    "cInsertSignatur", "-", "cInsertHTMLFile"});
    m_actions.addTo(bar->addMenu(tr("&Format")),
                    {"cFormatText", "cFormatTextAndHTML", "cFormatHTML", "-", "RichEditBold1", "RichEditItalic1",
                     "RichEditUnderline1", "RichEditStrikeOut1", "-", "RichEditBullets1", "RichEditAlignLeft1",
                     "RichEditAlignCenter1", "RichEditAlignRight1", "-", "ColorSelect1"});
    QMenu *message = bar->addMenu(tr("&Nachricht"));
    m_actions.addTo(message, {"cCheckReturnReciept", "cZipAttach"});
    m_actions.addTo(message->addMenu(tr("Priorität...")), {"cPriorityNormal", "cPriorityHigh", "cPriorityLow"});
    m_actions.addTo(bar->addMenu(tr("E&xtra")), {"cClose"});
    m_actions.addTo(bar->addMenu(tr("Ansich&t")), {"cWithBCC"});
    m_actions.addTo(bar->addMenu(tr("S&uchen")), {"cSearch", "cReplace"});
}

void TfmSend::buildToolBars()
{
    // Sending and storing commands first with their captions; the loop below adds the rest as
    // icons only.
    m_toolBar = addToolBar(tr("Standard"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_actions.addTo(m_toolBar, {"cMsgSendTread", "-", "cSaveInAusgang", "cSaveEntWurf", "-", "cAttachMentInsert", "-"});
    for (const char *name : {"cSave", "EditCut1", "EditCopy1", "EditPaste1", "EditUndo1", "cSearch",
                             "cPriorityHigh", "cCheckReturnReciept"}) {
        QAction *a = m_actions.value(name);
        m_toolBar->addAction(a);
        // Only the sending and storing commands carry their captions.
        if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Compares the contents of the strings, not their pointers; a separator follows the save
        // and the undo buttons.
        if (QByteArrayView(name) == "cSave" || QByteArrayView(name) == "EditUndo1")
            m_toolBar->addSeparator();
    }

    // The format bar starts on its own row below the standard bar.
    addToolBarBreak();
    m_formatBar = addToolBar(tr("Format"));
    m_formatBar->setObjectName(QStringLiteral("ControlBar1"));
    m_formatBar->setMovable(false);
    m_fontName = new QFontComboBox(m_formatBar);
    m_fontName->setObjectName(QStringLiteral("FontName"));
    // Not editable, so only installed font families can be chosen.
    m_fontName->setEditable(false);
    m_fontName->setCurrentFont(m_context.messageFont);
    m_formatBar->addWidget(m_fontName);
    m_fontSize = new QSpinBox(m_formatBar);
    m_fontSize->setObjectName(QStringLiteral("FontSize"));
    m_fontSize->setRange(6, 72);
    // A font sized in pixels has a point size of -1; the spin box then starts at 10 pt.
    m_fontSize->setValue(m_context.messageFont.pointSize() > 0 ? m_context.messageFont.pointSize() : 10);
    m_fontSize->setSuffix(tr(" pt"));
    m_formatBar->addWidget(m_fontSize);
    m_actions.addTo(m_formatBar, {"-", "RichEditBold1", "RichEditItalic1", "RichEditUnderline1", "RichEditStrikeOut1", "-",
                                  "RichEditAlignLeft1", "RichEditAlignCenter1", "RichEditAlignRight1", "RichEditBullets1",
                                  "-", "ColorSelect1"});

    // m_updatingBar is set while updateFormatBar sets these controls from the caret's format.
    // Without the check, their change signals would merge that format back into the text.
    connect(m_fontName, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        if (m_updatingBar)
            return;
        QTextCharFormat format;
        format.setFontFamilies({font.family()});
        mergeFormat(format);
    });
    connect(m_fontSize, &QSpinBox::valueChanged, this, [this](int size) {
        if (m_updatingBar)
            return;
        QTextCharFormat format;
        format.setFontPointSize(size);
        mergeFormat(format);
    });
}

void TfmSend::buildStatusBar()
{
    // Panel 0 stretches and shows the caret position; panel 1 sits permanently at the right and
    // shows the modified marker. statusText reads them by these indices.
    m_statusPanels[0] = new QLabel(this);
    m_statusPanels[0]->setObjectName(QStringLiteral("StatusCaret"));
    m_statusPanels[0]->setContentsMargins(4, 0, 0, 0);
    m_statusPanels[1] = new QLabel(this);
    m_statusPanels[1]->setObjectName(QStringLiteral("StatusModified"));
    m_statusPanels[1]->setMinimumWidth(70);
    statusBar()->addWidget(m_statusPanels[0], 1);
    statusBar()->addPermanentWidget(m_statusPanels[1]);
}

// --- state

const UserSettings &TfmSend::settings() const
{
    // Without settings in the context, callers still get a reference to default values; code that
    // writes settings checks m_context.settings and skips the write when it is null.
    static const UserSettings defaults;
    return m_context.settings ? *m_context.settings : defaults;
}

QList<TKonto> TfmSend::accountList() const
{
    // An empty list when the context has no accounts.
    return m_context.accounts ? m_context.accounts->Accounts : QList<TKonto>();
}

int TfmSend::formatOfSettings() const
{
    // Only SendformatIndex 1 chooses text and HTML; any other value gives text only. HTML only is
    // never chosen from the settings.
    return settings().SendformatIndex == 1 ? sfTextAndHtml : sfText;
}

ComposeOptions TfmSend::options() const
{
    ComposeOptions options = ComposeOptions::fromSettings(settings());
    options.programVersion = m_context.programVersion;
    return options;
}

ComposeFont TfmSend::composeFont() const
{
    // Defaults of ComposeFont stay where the message font has no family or is sized in pixels,
    // that is, has a point size of 0 or less.
    ComposeFont font;
    const QFont &message = m_context.messageFont;
    if (!message.family().isEmpty())
        font.name = message.family();
    if (message.pointSize() > 0)
        font.pointSize = message.pointSize();
    return font;
}

bool TfmSend::IsSendWindowVisible() const
{
    return isVisible();
}

bool TfmSend::modified() const
{
    // Changed when any part is: the own flag set by setModified, or the body or the CC, BCC or
    // subject fields. clearModified resets all of them together.
    return m_modified || m_editor->document()->isModified() || m_cc->isModified() || m_bcc->isModified()
           || m_subject->isModified();
}

void TfmSend::setModified()
{
    m_modified = true;
    showModifiedState();
}

void TfmSend::clearModified()
{
    m_modified = false;
    m_editor->document()->setModified(false);
    for (QLineEdit *edit : {m_cc, m_bcc, m_subject})
        edit->setModified(false);
    showModifiedState();
}

void TfmSend::showModifiedState()
{
    // Besides the marker, the enabled state of the actions is refreshed, because cSave depends on
    // modified().
    m_statusPanels[1]->setText(modified() ? tr("geändert ") : QString());
    UpdateActions();
}

void TfmSend::UpdateActions()
{
    // Saving needs a change, packing needs an attachment, and open and delete need a selection. A
    // signature can be inserted only if one exists and the body is editable, that is, not in HTML
    // only.
    const bool selected = !m_attachList->selectedItems().isEmpty();
    m_actions.setEnabled("cSave", modified());
    m_actions.setEnabled("cZipAttach", m_attachList->count() > 0);
    m_actions.setEnabled("aOpenAttach", selected);
    m_actions.setEnabled("aDeleteAttach", selected);
    m_actions.setEnabled("cInsertSignatur", !m_signatureText.isEmpty() && m_sendFormat != sfHtml);
}

QString TfmSend::statusText(int panel) const
{
    // Only 0 and 1 exist; any other index gives an empty text.
    if (panel < 0 || panel >= 2)
        return {};
    return m_statusPanels[panel]->text();
}

bool TfmSend::bccShown() const
{
    // isHidden is true only after an explicit hide, so the answer is right even while the window
    // itself is not shown.
    return !m_bcc->isHidden();
}

void TfmSend::showBccRow(bool show)
{
    m_bcc->setVisible(show);
    m_bccLabel->setVisible(show);
    QAction *a = action(QStringLiteral("cWithBCC"));
    // Blocks the action's signals while its check mark is brought in line with the row.
    const QSignalBlocker blocker(a);
    a->setChecked(show);
}

void TfmSend::applyHistorySettings()
{
    const UserSettings &s = settings();
    m_to->setKaIniAutoFind(s.HistoryAutoFind);
    m_to->setKaIniAutoFindDelay(s.HistoryDelay);
    m_to->setKaIniAutoFindCaseSensitive(!s.HistoryIgnoreCase);
    // A maximum of 0 entries when the address history is switched off.
    m_to->setKaIniMaxCount(s.HistoryTo ? s.HistoryMaxCount : 0);
    m_to->setKaIniSaveOnExit(s.HistoryTo);
    // The file is bound only once, at the first call that has a history file, so later calls
    // change the limits but keep the location.
    if (m_to->KaIniLocation().isEmpty() && !m_context.historyFile.isEmpty()) {
        m_to->setKaIniEnbaled(s.HistoryTo);
        m_to->setKaIniLocation(m_context.historyFile);
    }
}

void TfmSend::storeHistory()
{
    if (!settings().HistoryTo || m_context.historyFile.isEmpty())
        return;
    const QString text = m_to->currentText();
    if (text.isEmpty() || text.size() >= kMaxHistoryText || m_to->entries().contains(text))
        return;
    // A history that cannot be written is no reason to bother the user.
    m_to->StoreText();
}

void TfmSend::setPriority(int priority)
{
    m_priority = priority;
    const char *name = "cPriorityNormal";
    // The raw priority value is mapped back to a choice. Checking its action in the exclusive
    // group unchecks the others; since setChecked runs no handler, m_priority is set directly
    // above.
    switch (priorityChoiceOf(priority)) {
    case PriorityChoice::High:
        name = "cPriorityHigh";
        break;
    case PriorityChoice::Low:
        name = "cPriorityLow";
        break;
    case PriorityChoice::Normal:
        break;
    }
    m_actions.value(name)->setChecked(true);
}

// --- set-ups

void TfmSend::StartCompose(const ComposeRequest &request)
{
    // Only mode 1, a stored message, may replace a visible composition, and only after CloseQuery
    // agrees. Every other mode is refused, and the visible window is brought to the front.
    if (IsSendWindowVisible()) {
        if (request.mode != 1) {
            refuseWhileVisible();
            return;
        }
        // A stored message replaces the one shown only after the close question.
        if (!CloseQuery())
            return;
    }
    // Any value not listed, not only 3 and 6, starts a new message to the request's text.
    switch (request.mode) {
    case 0:
        SendAutoAntwort(request);
        break;
    case 1:
        LocalEdit(request);
        break;
    case 2:
        DoMailto(request.text);
        break;
    case 4:
        SetAnswer(request);
        break;
    case 5:
        SendDrop(request.text);
        break;
    default:
        // 3, and 6 until templates exist: a new message to the address.
        SendStart(request.text);
        break;
    }
}

void TfmSend::refuseWhileVisible()
{
    interaction().message(Interaction::Icon::Information, kTitle,
                          tr("Eine Nachricht wird zur Zeit bearbeitet. Bitte schließen Sie zuerst dieses Fenster."));
    present();
}

void TfmSend::present()
{
    // What the window's showing does: the history settings may have changed meanwhile,
    // the format buttons start unchecked, and the BCC row follows "Show BCC".
    applyHistorySettings();
    for (const char *name : {"RichEditBold1", "RichEditItalic1", "RichEditUnderline1", "RichEditAlignLeft1",
                             "RichEditAlignRight1", "RichEditAlignCenter1"})
        m_actions.value(name)->setChecked(false);
    // The row is also shown when BCC holds text, so addresses in it are never out of sight.
    showBccRow(settings().ShowBcc || !m_bcc->text().isEmpty());
    PresentWindow(*this);
}

void TfmSend::ResetSendForm()
{
    // Set so that clearing and refilling the sender list does not run SetSignatur through the
    // account handler; SetSignatur is called once below instead. SetSignatur marks the form as
    // changed, which the set-ups' later ResetSendFlags clears.
    m_filling = true;
    m_pages->setCurrentIndex(0);
    action(QStringLiteral("cCheckReturnReciept"))->setChecked(settings().ReceiptRecipient);
    m_attachList->clear();
    m_attachPanel->hide();
    m_to->setEditText(QString());
    m_cc->clear();
    m_bcc->clear();
    m_subject->clear();
    setPriority(mpNormal);

    m_from->clear();
    const QList<TKonto> accounts = accountList();
    for (const TKonto &account : accounts)
        m_from->addItem(account.Konto);
    // The standard account is found by its exact, case-sensitive name. If it is not in the list
    // the index is -1, no sender is selected, and SetSignatur then loads no signature.
    m_from->setCurrentIndex(m_from->findText(standardAccountName(accounts), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    SetSignatur();

    // Clearing leaves the editor with a fresh document state: the font is set again, the typing
    // format is reset, and undo cannot bring back the previous message.
    m_editor->clear();
    m_editor->document()->setDefaultFont(m_context.messageFont);
    m_editor->setCurrentCharFormat(QTextCharFormat());
    m_editor->document()->clearUndoRedoStacks();
    m_preview->clearView();
    m_htmlMessage.reset();
    // A new composition: nothing of it is stored yet and it has no HTML of its own.
    composeGlobals().SavedRecord.Clear();
    composeGlobals().HtmlLines.clear();
    // Text only as a neutral start; each set-up chooses its real format afterwards.
    SetSendFormat(sfText);
    m_statusPanels[0]->clear();
    m_filling = false;
}

void TfmSend::ResetSendFlags()
{
    // Called at the end of each set-up: packing is switched off, the filling cannot be undone, and
    // the newly filled form counts as unchanged.
    action(QStringLiteral("cZipAttach"))->setChecked(false);
    m_editor->document()->clearUndoRedoStacks();
    clearModified();
}

void TfmSend::selectAccount(const QString &name)
{
    // An empty or unknown name falls back to the standard account. For example, "old" with no such
    // account selects the standard one, and if that is missing too, the selection stays as it is.
    int index = name.isEmpty() ? -1 : m_from->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0)
        index = m_from->findText(standardAccountName(accountList()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0 && index != m_from->currentIndex()) {
        // Blocked so the account handler does not load the signature; SetSignatur below runs
        // exactly once whether or not the index changed.
        const QSignalBlocker blocker(m_from);
        m_from->setCurrentIndex(index);
    }
    SetSignatur();
}

void TfmSend::SetSignatur()
{
    // The default pair (empty text, 0) means no signature. A mode of 1 adds the signature when
    // sending and 2 when opening; any other mode neither.
    std::pair<QString, int> signature;
    if (m_context.signature && !m_from->currentText().isEmpty())
        signature = m_context.signature(m_from->currentText());
    m_signatureText = signature.first;
    m_signatureOnSend = signature.second == 1;
    m_signatureOnOpen = signature.second == 2;
    // Every change of sender therefore marks the message as changed.
    setModified();
}

void TfmSend::applySetup(const ComposeSetup &setup)
{
    // The sender comes first because selecting it loads the signature that later steps may use.
    selectAccount(setup.account);
    m_to->setEditText(setup.to);
    m_cc->setText(setup.cc);
    m_bcc->setText(setup.bcc);
    m_subject->setText(setup.subject);
    // Rich HTML from the set-up goes into the document; otherwise the plain body is set with its
    // CR LF turned into editor lines.
    if (!setup.richHtml.isEmpty())
        readComposedHtml(setup.richHtml, *m_editor->document());
    else
        m_editor->setPlainText(editorLines(setup.body));
    // Each AttachInsert shows the panel and marks the message as changed.
    for (const ComposeAttachment &item : setup.attachments)
        AttachInsert(item.path, item.contentId);
    // Only switched on here; ResetSendForm has already set it from the settings.
    if (setup.receipt)
        action(QStringLiteral("cCheckReturnReciept"))->setChecked(true);
    setPriority(setup.priority);
}

void TfmSend::SendAutoAntwort(const ComposeRequest &request)
{
    if (!request.message)
        return;
    beginComposition();
    ResetSendForm();
    const QList<TKonto> accounts = accountList();
    // The row's account first, then the standard one. Without either the receipt is not built and
    // the window stays hidden.
    const TKonto *account = findAccount(accounts, request.rowAccount);
    if (!account)
        account = findAccount(accounts, standardAccountName(accounts));
    if (!account)
        return;
    // The receipt reply is built from the message, the account and the current time, and the form
    // is filled from it.
    applySetup(receiptSetup(*request.message, *account, QDateTime::currentDateTime()));
    ResetSendFlags();
    // "Later" stores into the outbox; anything else sends at once when the context can send,
    // otherwise it also goes to the outbox. Without an outbox in the tree nothing is stored.
    const bool later = request.text == QLatin1String("Later");
    if (!later && m_context.sendNow) {
        m_context.sendNow(*this);
    } else if (m_context.tree && m_context.tree->OutboxFolder) {
        SaveLocal(m_context.tree->OutboxFolder, true);
    }
    // The window is never presented for a receipt; it ends hidden and unchanged.
    clearModified();
    hide();
}

void TfmSend::LocalEdit(const ComposeRequest &request)
{
    if (!request.message || !request.folder)
        return;
    // The wait cursor lasts until the method returns.
    WaitCursor wait;
    // The stored message answers nothing any more (its original was marked when it was
    // put into "Postausgang").
    beginEdit(request.position, request.row, &request.folder->Data);
    ResetSendForm();
    // Set again because ResetSendForm ends with m_filling false, and the filling and format switch
    // below must not trigger the account or page handlers.
    m_filling = true;
    const ComposeSetup setup = setupFromStored(*request.message, request.previewText, request.rowAccount);
    applySetup(setup);
    // The stored message's own format, which may be HTML only.
    SetSendFormat(setup.format);
    m_filling = false;
    present();
    m_editor->moveCursor(QTextCursor::Start);
    // After presenting, so the set-up's changes are not counted as the user's.
    ResetSendFlags();
    m_editor->setFocus();
}

void TfmSend::DoMailto(const QString &text)
{
    beginComposition();
    ResetSendForm();
    const MailtoFields link = ParseMailto(text);
    m_to->setEditText(link.address);
    m_cc->setText(link.cc);
    m_bcc->setText(link.bcc);
    m_subject->setText(link.subject);
    // A link without a body leaves the editor empty rather than clearing it again.
    if (!link.body.isEmpty())
        m_editor->setPlainText(editorLines(link.body));
    SetSendFormat(formatOfSettings());
    present();
    ResetSendFlags();
    // The caret goes to the end so typing continues after any body the link brought.
    m_editor->moveCursor(QTextCursor::End);
    m_editor->setFocus();
}

void TfmSend::SendStart(const QString &addressText)
{
    beginComposition();
    ResetSendForm();
    SetSendFormat(formatOfSettings());
    present();
    // The signature fills the empty body, and the caret goes to its start so the text is typed
    // above it.
    if (m_signatureOnOpen && !m_signatureText.isEmpty()) {
        m_editor->setPlainText(editorLines(m_signatureText));
        m_editor->moveCursor(QTextCursor::Start);
    }
    const QString address = cleanFieldText(addressText);
    m_to->setEditText(address);
    ResetSendFlags();
    // An empty address puts focus on To; a given one moves on to the subject.
    if (address.isEmpty())
        m_to->setFocus();
    else
        m_subject->setFocus();
}

void TfmSend::SetAnswer(const ComposeRequest &request)
{
    if (!request.message)
        return;
    const TIdMessage &message = *request.message;
    ResetSendForm();
    const UserSettings &s = settings();
    AnswerOptions answerOptions;
    answerOptions.stripSign = s.StripSign;
    answerOptions.showQuoted = s.ShowQuoted;
    answerOptions.availReplyTo = s.AvailReplyTo;
    // The answer is built as a template when the request's text is "Template".
    answerOptions.templateMarker = request.text == QLatin1String("Template");
    // The original's date is shown in the system locale's short form; an invalid date gives an
    // empty text.
    const QString dateText =
        message.Date.isValid() ? QLocale::system().toString(message.Date.toLocalTime(), QLocale::ShortFormat) : QString();

    ComposeSetup setup;
    {
        // The wait cursor covers only the building of the answer, not the filling of the window.
        WaitCursor wait;
        setup = tarvio::SetAnswer(composeGlobals().AnswerMode, message, request.previewText, request.rowAccount,
                                  accountList(), answerOptions, dateText);
    }

    // For example, forwarding an HTML message: its lines and the message itself are kept for the
    // preview. setModified comes after ResetSendFlags, so closing still asks before the window is
    // dropped.
    if (setup.format == sfHtml) {
        // A forwarded HTML message goes as it is; only its preview is shown.
        selectAccount(setup.account);
        composeGlobals().HtmlLines = setup.htmlLines;
        m_htmlMessage = request.message;
        m_filling = true;
        SetSendFormat(sfHtml);
        m_filling = false;
        present();
        ResetSendFlags();
        setModified();
        m_preview->setFocus();
        return;
    }

    m_filling = true;
    // Updates stay off while the body is filled, the signature appended and the quotes marked, and
    // are enabled again before the window is presented.
    m_editor->setUpdatesEnabled(false);
    applySetup(setup);
    if (m_signatureOnOpen && !m_signatureText.isEmpty()) {
        QTextCursor cursor(m_editor->document());
        cursor.movePosition(QTextCursor::End);
        // The signature starts on a new paragraph after the quoted text.
        cursor.insertBlock();
        cursor.insertText(editorLines(m_signatureText));
    }
    SetSendFormat(formatOfSettings());
    // Marking runs after the format is chosen, on the final body.
    if (s.ShowQuoted)
        MarkQuotedLines(*m_editor->document());
    m_editor->moveCursor(QTextCursor::Start);
    // Resetting the typing format at the start keeps new text from taking the format of the quoted
    // text there.
    m_editor->setCurrentCharFormat(QTextCharFormat());
    m_editor->setUpdatesEnabled(true);
    m_filling = false;
    present();
    ResetSendFlags();
    m_editor->setFocus();
}

void TfmSend::SendDrop(const QString &file)
{
    beginComposition();
    ResetSendForm();
    SetSendFormat(formatOfSettings());
    present();
    ResetSendFlags();
    m_to->setFocus();
    // Attached after ResetSendFlags, so a dropped file makes the new message count as changed. A
    // path that is not a regular file gives an empty message.
    if (QFileInfo(file).isFile())
        AttachInsert(file);
}

// --- formats

void TfmSend::SetSendFormat(int format)
{
    // The caller's m_filling is saved and restored, so switching to the preview page here never
    // runs pageChanged's conversion.
    const bool filling = m_filling;
    m_filling = true;
    m_sendFormat = format;
    const bool html = format == sfHtml;
    const bool rich = format == sfTextAndHtml;
    QAction *text = action(QStringLiteral("cFormatText"));
    QAction *textAndHtml = action(QStringLiteral("cFormatTextAndHTML"));
    QAction *htmlOnly = action(QStringLiteral("cFormatHTML"));
    text->setChecked(format == sfText);
    textAndHtml->setChecked(rich);
    htmlOnly->setChecked(html);
    // HTML only locks the format: the other two choices are disabled, and the HTML action is
    // enabled only in this state, so the user cannot leave it.
    text->setEnabled(!html);
    textAndHtml->setEnabled(!html);
    htmlOnly->setEnabled(html);

    // The format bar and the formatting actions are usable only in text and HTML.
    m_formatBar->setVisible(rich);
    for (const char *name : {"RichEditBold1", "RichEditItalic1", "RichEditUnderline1", "RichEditStrikeOut1",
                             "RichEditBullets1", "RichEditAlignLeft1", "RichEditAlignRight1", "RichEditAlignCenter1",
                             "ColorSelect1"})
        m_actions.value(name)->setEnabled(rich);
    // Formatted text comes in only where it is sent; in text only a paste brings plain text.
    m_editor->setAcceptRichText(rich);

    // With text only the tab bar is hidden, so the preview cannot be reached.
    m_pages->tabBar()->setVisible(format != sfText);
    m_pages->setTabEnabled(0, !html);
    // HTML only shows its lines in the preview. Text only returns to the edit page; text and HTML
    // stays on the current page.
    if (html) {
        m_pages->setCurrentIndex(1);
        showHtmlLines();
    } else if (format == sfText) {
        m_pages->setCurrentIndex(0);
    }
    m_filling = filling;
    // Refreshes the signature action, which depends on the format.
    UpdateActions();
}

void TfmSend::showHtmlLines()
{
    m_preview->clearView();
    // m_htmlMessage is null unless a forwarded HTML message is shown.
    m_preview->showHtml(composeGlobals().HtmlLines.join(QLatin1String("\r\n")), m_htmlMessage.get());
}

void TfmSend::pageChanged(int index)
{
    // Only a visit to the preview page counts, and not while the code itself fills the form or
    // switches the format.
    if (index != 1 || m_filling)
        return;
    if (m_sendFormat != sfHtml) {
        WaitCursor wait;
        // In the editable formats the body is converted to HTML on each visit, and its lines
        // replace HtmlLines; in HTML only the kept lines are shown unchanged.
        const QString html = RtfToHtml(*m_editor->document(), htmlTitle(m_context.programVersion), composeFont());
        composeGlobals().HtmlLines = html.split(QLatin1String("\r\n"));
    }
    showHtmlLines();
    // Each visit to the preview marks the message as changed.
    setModified();
}

bool TfmSend::LoadHtmlFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened leaves the format and the lines as they were.
    if (!file.open(QIODevice::ReadOnly)) {
        ShowErrorBox(tr("Die Datei %1 kann nicht gelesen werden.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    composeGlobals().HtmlLines = htmlFileLines(file.readAll());
    // A loaded file has no message behind it, so the preview gets none.
    m_htmlMessage.reset();
    SetSendFormat(sfHtml);
    m_preview->setFocus();
    setModified();
    return true;
}

// --- checks, building and storing

bool TfmSend::IsHeaderOk(bool focus, bool askSubject)
{
    // With focus set, the field in question gets focus after a refusal. The subject is checked
    // only when askSubject is set and the setting asks for it.
    const QString to = m_to->currentText();
    const QString subject = m_subject->text();
    const bool withSubject = askSubject && settings().Subject;
    switch (checkHeader(to, subject, withSubject)) {
    case HeaderProblem::None:
        return true;
    case HeaderProblem::NoRecipient:
        interaction().message(Interaction::Icon::Information, kTitle, tr("Empfänger fehlt."));
        if (focus)
            m_to->setFocus();
        return false;
    case HeaderProblem::AddressFormat:
        // Yes means the user wants to correct the addresses: the header is refused, and the window
        // is brought forward.
        if (interaction().ask(Interaction::Icon::Warning, kTitle, addressFormatWarning(), Interaction::Buttons::YesNo)
            == Interaction::Answer::Yes) {
            present();
            if (focus)
                m_to->setFocus();
            return false;
        }
        // The user keeps the addresses; the subject is still asked about.
        if (!withSubject || !subject.trimmed().isEmpty())
            return true;
        break;
    case HeaderProblem::NoSubject:
        break;
    }
    // Reached for a missing subject, and for a kept malformed address with an empty subject that
    // must be asked about.
    if (interaction().ask(Interaction::Icon::Question, kTitle, tr("Kein Betreff eingetragen. Trotzdem senden?"),
                          Interaction::Buttons::YesNo)
        == Interaction::Answer::Yes)
        return true;
    if (focus)
        m_subject->setFocus();
    return false;
}

ComposeFields TfmSend::fields()
{
    // A snapshot of the form for storing or sending.
    ComposeFields f;
    f.account = m_from->currentText();
    f.to = m_to->currentText();
    f.cc = m_cc->text();
    f.bcc = m_bcc->text();
    f.subject = m_subject->text();
    f.format = m_sendFormat;
    f.text = m_editor->toPlainText();
    // In text and HTML, a pointer to the editor's live document is passed for the HTML part; the
    // other formats pass none.
    f.document = m_sendFormat == sfTextAndHtml ? m_editor->document() : nullptr;
    f.font = composeFont();
    // HTML lines are passed only in HTML only; in the other formats they are not part of the
    // fields.
    if (m_sendFormat == sfHtml)
        f.htmlLines = composeGlobals().HtmlLines;
    f.priority = m_priority;
    f.receipt = action(QStringLiteral("cCheckReturnReciept"))->isChecked();
    f.attachments = attachmentItems();
    f.zip = action(QStringLiteral("cZipAttach"))->isChecked();
    f.signatureText = m_signatureText;
    f.signatureOnSend = m_signatureOnSend;
    return f;
}

bool TfmSend::SaveLocal(TFolderNode *folder, bool hide, bool automatic)
{
    // A missing folder or store stores nothing, and no message is shown.
    if (!folder || !m_context.store)
        return false;
    if (m_sendFormat == sfHtml) {
        // An automatic save is refused silently; a save by hand tells the user why.
        if (!automatic)
            interaction().message(Interaction::Icon::Information, kTitle, htmlOnlyRefusal());
        return false;
    }
    ComposeFields f = fields();
    TKonto account;
    const QList<TKonto> accounts = accountList();
    // An account not in the list is still stored under its name, with its other details empty.
    if (const TKonto *found = findAccount(accounts, f.account))
        account = *found;
    else
        account.Konto = f.account;
    // The outbox is passed along when the tree has one, otherwise null.
    TOrdnerData *outbox =
        m_context.tree && m_context.tree->OutboxFolder ? &m_context.tree->OutboxFolder->Data : nullptr;

    SaveResult result;
    {
        WaitCursor wait;
        result = tarvio::SaveLocal(*m_context.store, folder->Data, m_sendMsg, f, account, options(), outbox,
                                   automatic);
    }
    if (!result.ok) {
        // Nothing was stored: the window stays as it is, so nothing of the text is lost.
        ShowErrorBox(result.error);
        return false;
    }
    if (m_context.folderStored) {
        // The folder stored into, the one that lost the replaced record and the one whose
        // answered message got its mark: each is shown again once.
        QList<TFolderNode *> changed{folder};
        // Duplicates are dropped. For example, replacing a record that was already in the folder
        // stored into refreshes that folder only once.
        for (const TOrdnerData *data : {result.replacedFolder, result.markedFolder}) {
            TFolderNode *node = m_context.tree ? m_context.tree->nodeOf(data) : nullptr;
            if (node && !changed.contains(node))
                changed.append(node);
        }
        for (TFolderNode *node : changed)
            m_context.folderStored(node);
    }
    // Stored means unchanged; hiding is optional, since the save by hand and the close question
    // keep the window.
    clearModified();
    if (hide)
        this->hide();
    return true;
}

bool TfmSend::refuseHtmlOnly()
{
    // Returns true, after telling the user, only when the message is HTML only.
    if (m_sendFormat != sfHtml)
        return false;
    interaction().message(Interaction::Icon::Information, kTitle, htmlOnlyRefusal());
    return true;
}

void TfmSend::cMsgSendTread()
{
    // Without a send callback in the context, nothing is sent or stored.
    if (!m_context.sendNow) {
        interaction().message(Interaction::Icon::Information, kTitle,
                              tr("Das Senden aus diesem Fenster ist noch nicht verfügbar. Speichern Sie die Nachricht "
                                 "in den Postausgang."));
        return;
    }
    m_context.sendNow(*this);
}

void TfmSend::cSaveInAusgang()
{
    if (refuseHtmlOnly() || !m_context.tree)
        return;
    // The outbox requires a valid header and asks about a missing subject; a draft below is stored
    // without checks.
    if (!IsHeaderOk(true, true))
        return;
    SaveLocal(m_context.tree->OutboxFolder, true);
}

void TfmSend::cSaveEntWurf()
{
    if (refuseHtmlOnly() || !m_context.tree)
        return;
    SaveLocal(m_context.tree->DraftsFolder, true);
}

void TfmSend::cSave(bool automatic)
{
    // Stopped first, so a save by hand also starts a fresh interval instead of letting a pending
    // automatic save follow shortly after.
    m_timerLatching->stop();
    // Automatic saves skip HTML only without a message; a save by hand shows the refusal. Only a
    // changed message is stored, always into drafts, and the window stays open.
    if (automatic ? m_sendFormat != sfHtml : !refuseHtmlOnly()) {
        if (modified() && m_context.tree)
            SaveLocal(m_context.tree->DraftsFolder, false, true);
    }
    // Restarted only while the window is visible and latching is on.
    if (isVisible() && settings().Latching)
        m_timerLatching->start();
}

void TfmSend::TimerLatchingTimer()
{
    cSave(true);
}

// --- closing

bool TfmSend::CloseQuery()
{
    // HTML only cannot be stored, so the question is whether to drop it; Yes closes.
    if (m_sendFormat == sfHtml) {
        return interaction().ask(Interaction::Icon::Warning, kTitle,
                                 htmlOnlyRefusal()
                                     + tr("\r\nDie Nachricht wird nicht im Postausgang zwischengespeichert.\r\nWollen "
                                          "Sie das Nachrichtenfenster trotzdem schließen\r\nohne die Nachricht zu "
                                          "senden?"),
                                 Interaction::Buttons::YesNo)
               == Interaction::Answer::Yes;
    }
    if (!modified())
        return true;
    TFolderNode *outbox = m_context.tree ? m_context.tree->OutboxFolder : nullptr;
    TFolderNode *drafts = m_context.tree ? m_context.tree->DraftsFolder : nullptr;
    // A message edited from the outbox goes back there, anything else into drafts; without a tree
    // there is no target, and the question names "Entwurf".
    const bool toOutbox = outbox && composeGlobals().ComposeOrigin.Folder == &outbox->Data;
    TFolderNode *target = toOutbox ? outbox : drafts;
    const QString name = target ? target->Data.Name : tr("Entwurf");
    switch (interaction().ask(Interaction::Icon::Question, kTitle,
                              tr("Die Nachricht ist geändert worden.\r\n\r\nÄnderungen in den Ordner %1 speichern?")
                                  .arg(name),
                              Interaction::Buttons::YesNoCancel)) {
    case Interaction::Answer::Yes:
        // Only the outbox checks the header, and without asking about the subject. A refused
        // header, or a failed store, keeps the window open.
        if (toOutbox && !IsHeaderOk(true, false))
            return false;
        // A message that could not be stored keeps the window open.
        return SaveLocal(target, false);
    case Interaction::Answer::No:
        return true;
    // Cancel keeps the window open.
    default:
        return false;
    }
}

void TfmSend::closeEvent(QCloseEvent *event)
{
    // A refused close leaves everything running, the timer included.
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    m_timerLatching->stop();
    storeHistory();
    // The placement is saved only after it has been restored once, so a window never shown does
    // not overwrite the stored one.
    if (m_context.layoutStore && m_placementApplied)
        SaveWindowPlacement(this, *m_context.layoutStore, kPlaceKey);
    m_search.hide();
    event->accept();
}

void TfmSend::showEvent(QShowEvent *event)
{
    // The placement is restored only at the first show of this window.
    if (!m_placementApplied && m_context.layoutStore) {
        m_placementApplied = true;
        RestoreWindowPlacement(this, *m_context.layoutStore, kPlaceKey);
    }
    QMainWindow::showEvent(event);
    if (settings().Latching) {
        // Minutes to milliseconds; 0 or less counts as 1 minute. For example, 10 minutes gives
        // 600000 ms.
        m_timerLatching->setInterval(std::max(1, settings().LatchingMinutes) * 60000);
        // A countdown already running is not restarted when the window is shown again.
        if (!m_timerLatching->isActive())
            m_timerLatching->start();
    }
}

void TfmSend::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Spontaneous hides come from the window system, for example on minimizing; only hides by the
    // program, hide() or close, stop the timer and store the history.
    if (!event->spontaneous()) {
        m_timerLatching->stop();
        storeHistory();
    }
}

void TfmSend::changeEvent(QEvent *event)
{
    // Losing activation while visible stores the address history and the placement, so both
    // survive even if the window is never closed.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        storeHistory();
        if (m_context.layoutStore && m_placementApplied)
            SaveWindowPlacement(this, *m_context.layoutStore, kPlaceKey);
    }
    QMainWindow::changeEvent(event);
}

// --- attachments

void TfmSend::AttachInsert(const QString &path, const QString &contentId)
{
    // The parent constructor appends the item to the list. It shows the file name, keeps the full
    // path and content id in the item roles, and shows the native path as tooltip.
    auto *item = new QListWidgetItem(fileTypeIcon(path), QFileInfo(path).fileName(), m_attachList);
    item->setData(kPathRole, path);
    item->setData(kContentIdRole, contentId);
    item->setToolTip(QDir::toNativeSeparators(path));
    m_attachPanel->show();
    setModified();
}

QList<ComposeAttachment> TfmSend::attachmentItems() const
{
    QList<ComposeAttachment> items;
    // In list order, so attachments are stored in the order they were added.
    for (int i = 0; i < m_attachList->count(); ++i) {
        const QListWidgetItem *item = m_attachList->item(i);
        items.append(ComposeAttachment{item->data(kPathRole).toString(), item->data(kContentIdRole).toString()});
    }
    return items;
}

void TfmSend::attachFiles(const QStringList &files)
{
    for (const QString &file : files)
        AttachInsert(file);
}

void TfmSend::chooseAttachments()
{
    // Starts in the folder shared with text insertion; a cancelled dialog gives no files.
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Anhang"), settings().PathInsertText,
                                                            tr("Alle Dateien (*);;Textdatei (*.txt)"));
    if (files.isEmpty())
        return;
    attachFiles(files);
    // The folder of the first chosen file is remembered, and the settings are marked changed only
    // when it differs.
    const QString folder = QFileInfo(files.first()).absolutePath();
    if (m_context.settings && folder != m_context.settings->PathInsertText) {
        m_context.settings->PathInsertText = folder;
        m_context.settings->Changed = true;
    }
}

void TfmSend::openAttachment()
{
    const QList<QListWidgetItem *> selected = m_attachList->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected item is opened.
    const QListWidgetItem *item = selected.first();
    const OpenOutcome outcome = OpenAttachment(
        item->data(kPathRole).toString(), item->text(), attachNameMap(), settings().IgnoreNotOpenAttach,
        [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    // Without its own message, the outcome's failure is reported with a general text.
    if (!outcome.ok())
        interaction().message(Interaction::Icon::Warning, kTitle,
                              outcome.message.isEmpty() ? tr("Der Anhang kann nicht geöffnet werden.") : outcome.message);
}

void TfmSend::deleteAttachments()
{
    const QList<QListWidgetItem *> selected = m_attachList->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting an item removes it from the list as well.
    qDeleteAll(selected);
    // The panel stays until the next set-up, also when the list is empty now.
    setModified();
}

void TfmSend::dragEnterEvent(QDragEnterEvent *event)
{
    // Without local files the drag is not accepted, so nothing can be dropped on the window.
    if (!localFilesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfmSend::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localFilesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfmSend::dropEvent(QDropEvent *event)
{
    const QStringList files = localFilesOf(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    attachFiles(files);
}

bool TfmSend::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Files dropped on a field are attachments, not text for the field.
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = localFilesOf(drop->mimeData());
        // Without files the event goes on to the field, so plain text can still be dropped into
        // it.
        if (files.isEmpty())
            break;
        drop->acceptProposedAction();
        // Enter and move only accept, which lets the drop follow; only the drop itself attaches.
        if (event->type() == QEvent::Drop)
            attachFiles(files);
        return true;
    }
    case QEvent::KeyPress:
        // Delete in the attachment list removes the selected attachments instead of reaching the
        // list.
        if (watched == m_attachList && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            deleteAttachments();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- editing

void TfmSend::editCommand(const char *slot)
{
    // For the To field, focus rests on the combo, so the command goes to its inner line edit. For
    // example, Ctrl+V in To pastes into the address text.
    QWidget *focus = QApplication::focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->lineEdit())
        focus = combo->lineEdit();
    // QLineEdit and QTextEdit both have undo, cut, copy, paste and selectAll slots, which are
    // called by name.
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)) {
        QMetaObject::invokeMethod(focus, slot);
        return;
    }
    // With any other widget in focus the command does nothing; only a paste beeps.
    if (qstrcmp(slot, "paste") == 0)
        QApplication::beep();
}

void TfmSend::insertTab()
{
    // With a selection nothing happens, so a selection is never replaced by a tab.
    if (!m_editor->textCursor().hasSelection())
        m_editor->insertPlainText(QStringLiteral("\t"));
}

void TfmSend::insertDateTime()
{
    // Inserted at the caret in the system locale's short date and time form.
    m_editor->insertPlainText(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    m_editor->setFocus();
}

void TfmSend::insertSignature()
{
    if (m_signatureText.isEmpty())
        return;
    // Inserted at the caret, in addition to any signature added when the message was opened.
    m_editor->insertPlainText(editorLines(m_signatureText));
    m_editor->setFocus();
}

void TfmSend::chooseTextFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Text aus Datei..."), settings().PathInsertText,
                                                      tr("Textdatei (*.txt);;Alle Dateien (*)"));
    if (!path.isEmpty())
        InsertTextFile(path);
}

bool TfmSend::InsertTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowErrorBox(tr("Die Datei %1 kann nicht gelesen werden.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // The bytes go through decode8Bit, and the text is inserted at the caret as plain text.
    m_editor->insertPlainText(editorLines(decode8Bit(file.readAll())));
    if (m_context.settings) {
        m_context.settings->PathInsertText = QFileInfo(path).absolutePath();
        m_context.settings->Changed = true;
    }
    setModified();
    m_editor->setFocus();
    return true;
}

void TfmSend::chooseHtmlFile()
{
    // Asked first because loading switches the message to HTML only, which cannot be edited or
    // stored.
    if (interaction().ask(Interaction::Icon::Question, kTitle,
                          tr("Die eingelesene Datei wird nur im HTML-Format verschickt.\r\nEigene Texte können Sie "
                             "nicht hinzufügen.\r\nMöchten Sie fortfahren?"),
                          Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("HTML-Datei einlesen"), settings().PathInsertText,
                                                      tr("HTML-Datei (*.html *.htm)"));
    if (!path.isEmpty())
        LoadHtmlFile(path);
}

void TfmSend::defaultFontColor()
{
    QTextCharFormat format;
    // setCharFormat replaces the whole format, so a selection loses its colour, weight and other
    // properties and keeps only the message font.
    format.setFont(m_context.messageFont);
    QTextCursor cursor = m_editor->textCursor();
    if (cursor.hasSelection())
        cursor.setCharFormat(format);
    // New text typed at the caret also gets this plain format.
    m_editor->setCurrentCharFormat(format);
}

void TfmSend::showCaretPosition()
{
    ShowCaretPosition(*m_editor, *m_statusPanels[0]);
}

// --- the format bar

void TfmSend::mergeFormat(const QTextCharFormat &format)
{
    // Ignored outside text and HTML, where the format bar is hidden and the formatting actions are
    // disabled; focus returns to the editor so typing goes on there.
    if (m_sendFormat != sfTextAndHtml)
        return;
    m_editor->mergeCurrentCharFormat(format);
    m_editor->setFocus();
}

void TfmSend::setBullets(bool on)
{
    if (m_sendFormat != sfTextAndHtml)
        return;
    QTextCursor cursor = m_editor->textCursor();
    if (on) {
        // Turns the current block, or the selected blocks, into a list with disc bullets.
        cursor.createList(QTextListFormat::ListDisc);
    } else if (QTextList *list = cursor.currentList()) {
        // Removing the block from its list and resetting its indent form one step for undo.
        cursor.beginEditBlock();
        const QTextBlock block = cursor.block();
        list->remove(block);
        QTextBlockFormat format = cursor.blockFormat();
        format.setIndent(0);
        cursor.setBlockFormat(format);
        cursor.endEditBlock();
    }
}

void TfmSend::chooseColor()
{
    // Starts from the current text colour; a cancelled dialog gives an invalid colour, and nothing
    // changes.
    const QColor color = QColorDialog::getColor(m_editor->textColor(), this, tr("Farbe wählen"));
    if (!color.isValid())
        return;
    QTextCharFormat format;
    format.setForeground(color);
    mergeFormat(format);
}

void TfmSend::updateFormatBar()
{
    // Only text and HTML shows the bar, so other formats leave it as it is.
    if (m_sendFormat != sfTextAndHtml)
        return;
    // While set, the font controls' handlers do not merge their new values back into the text.
    m_updatingBar = true;
    const QTextCharFormat format = m_editor->currentCharFormat();
    const QFont font = format.font();
    action(QStringLiteral("RichEditBold1"))->setChecked(font.bold());
    action(QStringLiteral("RichEditItalic1"))->setChecked(font.italic());
    action(QStringLiteral("RichEditUnderline1"))->setChecked(font.underline());
    action(QStringLiteral("RichEditStrikeOut1"))->setChecked(font.strikeOut());
    action(QStringLiteral("RichEditBullets1"))->setChecked(m_editor->textCursor().currentList() != nullptr);
    const Qt::Alignment alignment = m_editor->alignment();
    action(QStringLiteral("RichEditAlignCenter1"))->setChecked(alignment & Qt::AlignHCenter);
    action(QStringLiteral("RichEditAlignRight1"))->setChecked(alignment & Qt::AlignRight);
    // Left counts as checked when neither centre nor right is set, so justified text also shows as
    // left.
    action(QStringLiteral("RichEditAlignLeft1"))->setChecked(!(alignment & (Qt::AlignHCenter | Qt::AlignRight)));
    m_fontName->setCurrentFont(font);
    // A font sized in pixels has no point size, and the spin box keeps its value.
    if (font.pointSize() > 0)
        m_fontSize->setValue(font.pointSize());
    m_updatingBar = false;
}

} // namespace tarvio
