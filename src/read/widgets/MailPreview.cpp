/*
 * Builds the preview pane as a vertical stack: a header panel with two plain-text labels, a
 * stacked widget holding the plain page and the HTML view, and a fixed-height attachment panel
 * with an optional warning above the strip. showBody fills both pages each time, then shows the
 * one the body names, so showPage can switch later without reloading. setAttachments fills the
 * strip from entries that stripEntriesOf builds. Double-clicks, context-menu requests and drags
 * are reported through three std::function members, each skipped while empty, and rows passed to
 * them are positions in the strip.
 */
#include "read/widgets/MailPreview.h"

#include "read/widgets/HtmlView.h"
#include "read/widgets/QuoteMarks.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Plain text keeps header contents from rendering as markup. The Ignored horizontal policy lets a
// long line be cut off instead of widening the pane.
QLabel *headerLabel(QWidget *parent, bool bold)
{
    auto *label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// Height of the attachment panel without the warning line; AttachHide adds the warning's height on
// top.
constexpr int kStripHeight = 72;

// The strip: a row of attachments that can be dragged out as files.
class AttachStrip : public QListWidget
{
public:
    // Wrapping left-to-right list mode lays out entries as a flowing row of 24-pixel icons that
    // rewraps on resize. The custom menu policy routes right-clicks to customContextMenuRequested,
    // which the pane forwards.
    explicit AttachStrip(TMailPreview *pane)
        : m_pane(pane)
    {
        setObjectName(QStringLiteral("lvAttach"));
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setIconSize(QSize(24, 24));
        setSpacing(4);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setDragEnabled(true);
    }

protected:
    // No drag starts without a dragFiles hook, or when the hook returns no files. Each file
    // becomes a local-file URL, and the drag offers only copying.
    void startDrag(Qt::DropActions) override
    {
        if (!m_pane->dragFiles)
            return;
        const QStringList files = m_pane->dragFiles(m_pane->selectedAttachments());
        if (files.isEmpty())
            return;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        auto *data = new QMimeData;
        data->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }

private:
    TMailPreview *m_pane;
};

} // namespace

// Embedded attachments get no entry, so strip rows can differ from indexes in attachments. With
// three attachments of which the second is embedded, strip row 1 is the third attachment.
QList<StripEntry> stripEntriesOf(const QList<ShownAttachment> &attachments)
{
    const QMimeDatabase types;
    QList<StripEntry> entries;
    for (const ShownAttachment &attachment : attachments) {
        if (attachment.embedded)
            continue;
        // The type is first guessed from the shown name's extension alone; when that yields the
        // default type, the declared content type is used if present. The icon falls back from the
        // type's theme icon to its generic icon, then to text-x-generic.
        QMimeType type = types.mimeTypeForFile(attachment.shownName, QMimeDatabase::MatchExtension);
        if (type.isDefault() && !attachment.type.isEmpty())
            type = types.mimeTypeForName(QString::fromLatin1(attachment.type));
        const QIcon icon = QIcon::fromTheme(
            type.iconName(), QIcon::fromTheme(type.genericIconName(), QIcon::fromTheme(QStringLiteral("text-x-generic"))));
        entries << StripEntry{attachment.shownName, attachment.storedFile, icon};
    }
    return entries;
}

TMailPreview::TMailPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PnlMail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The AlternateBase background sets the header off from the body pages.
    m_headerPanel = new QWidget;
    m_headerPanel->setObjectName(QStringLiteral("PanelToggleHeader"));
    m_headerPanel->setAutoFillBackground(true);
    m_headerPanel->setBackgroundRole(QPalette::AlternateBase);
    auto *headerLayout = new QVBoxLayout(m_headerPanel);
    headerLayout->setContentsMargins(8, 6, 8, 6);
    headerLayout->setSpacing(2);
    m_headerLine1 = headerLabel(m_headerPanel, true);
    m_headerLine1->setObjectName(QStringLiteral("lMailZeile1"));
    m_headerLine2 = headerLabel(m_headerPanel, false);
    m_headerLine2->setObjectName(QStringLiteral("lMailZeile2"));
    headerLayout->addWidget(m_headerLine1);
    headerLayout->addWidget(m_headerLine2);
    layout->addWidget(m_headerPanel);

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("pctext"));
    m_plain = new QTextEdit;
    m_plain->setObjectName(QStringLiteral("rePlain"));
    m_plain->setReadOnly(true);
    m_plain->setAcceptRichText(false);
    m_plain->setFrameShape(QFrame::NoFrame);
    m_plain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_html = new THtmlView;
    m_html->setObjectName(QStringLiteral("eMailhtml"));
    // showPage and currentPage compare widgets, not indexes, so the page order here carries no
    // meaning.
    m_pages->addWidget(m_plain);
    m_pages->addWidget(m_html);
    layout->addWidget(m_pages, 1);

    m_attachPanel = new QWidget;
    m_attachPanel->setObjectName(QStringLiteral("PanelAttach"));
    auto *attachLayout = new QVBoxLayout(m_attachPanel);
    attachLayout->setContentsMargins(0, 0, 0, 0);
    attachLayout->setSpacing(0);
    m_attachWarning = new QLabel(tr("Achtung: Ein Anhang dieser Nachricht kann Schadcode enthalten. Öffnen Sie ihn "
                                    "nur, wenn Sie dem Absender vertrauen."));
    m_attachWarning->setObjectName(QStringLiteral("PanelAttachWarning"));
    m_attachWarning->setWordWrap(true);
    m_attachWarning->setContentsMargins(8, 3, 8, 3);
    m_attachWarning->setAutoFillBackground(true);
    QPalette warning = m_attachWarning->palette();
    warning.setColor(QPalette::Window, QColor(0xff, 0xf3, 0xcd));
    warning.setColor(QPalette::WindowText, QColor(0x66, 0x4d, 0x03));
    m_attachWarning->setPalette(warning);
    m_attachWarning->hide();
    m_attachList = new AttachStrip(this);
    attachLayout->addWidget(m_attachWarning);
    attachLayout->addWidget(m_attachList, 1);
    // The panel starts hidden at strip height until AttachHide shows it.
    m_attachPanel->setFixedHeight(kStripHeight);
    m_attachPanel->hide();
    layout->addWidget(m_attachPanel);

    // The row is the item's index among the entries last given to setAttachments.
    connect(m_attachList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        if (onAttachmentActivated)
            onAttachmentActivated(m_attachList->row(item));
    });
    // The position arrives in viewport coordinates and is mapped to global screen coordinates for
    // a pop-up menu.
    connect(m_attachList, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (onAttachmentMenu)
            onAttachmentMenu(m_attachList->viewport()->mapToGlobal(pos));
    });
}

void TMailPreview::showBody(const DisplayedBody &body, const TIdMessage *message)
{
    // The plain page is always filled and scrolled to the top. The HTML page is cleared when there
    // is no HTML, so no earlier message remains on it.
    m_plain->setPlainText(body.plainText);
    m_plain->moveCursor(QTextCursor::Start);
    if (body.hasHtml)
        m_html->showHtml(body.html, message);
    else
        m_html->clearView();
    showPage(body.page);
}

// The attachment strip is left as it is; AttachHide(true) empties it.
void TMailPreview::clearBody()
{
    m_plain->clear();
    m_html->clearView();
    showPage(DisplayPage::Plain);
}

void TMailPreview::showPage(DisplayPage page)
{
    m_pages->setCurrentWidget(page == DisplayPage::Html ? static_cast<QWidget *>(m_html) : m_plain);
}

DisplayPage TMailPreview::currentPage() const
{
    return m_pages->currentWidget() == m_html ? DisplayPage::Html : DisplayPage::Plain;
}

// The caret goes back to the start only when some line was coloured.
int TMailPreview::markQuotes()
{
    const int marked = MarkQuotedLines(*m_plain->document());
    if (marked > 0)
        m_plain->moveCursor(QTextCursor::Start);
    return marked;
}

// Hiding also clears the strip's items and the warning. Showing fixes the height at kStripHeight
// plus the warning's size hint; for example, 72 plus a 20-pixel warning gives 92.
void TMailPreview::AttachHide(bool hide, bool warning)
{
    if (hide) {
        m_attachPanel->hide();
        m_attachList->clear();
        m_attachWarning->hide();
        return;
    }
    m_attachWarning->setVisible(warning);
    m_attachPanel->setFixedHeight(kStripHeight + (warning ? m_attachWarning->sizeHint().height() : 0));
    m_attachPanel->show();
}

// Each item keeps its stored file in Qt::UserRole, where TfmSaveAttachment::ReadAttach reads it
// back, and its full caption as tooltip.
void TMailPreview::setAttachments(const QList<StripEntry> &entries)
{
    m_attachList->clear();
    for (const StripEntry &entry : entries) {
        auto *item = new QListWidgetItem(entry.icon, entry.caption, m_attachList);
        item->setToolTip(entry.caption);
        item->setData(Qt::UserRole, entry.storedFile);
    }
}

// Rows come in ascending order, which is what the drag hook receives.
QList<int> TMailPreview::selectedAttachments() const
{
    QList<int> rows;
    for (int i = 0; i < m_attachList->count(); ++i) {
        if (m_attachList->item(i)->isSelected())
            rows << i;
    }
    return rows;
}

} // namespace tarvio
