#pragma once
// The preview pane: the two header lines, the plain page and the HTML page, and the strip
// of attachments with its warning line. The main window shows the selected message in
// it; tarvio-cli draws it offscreen. Filling it is the display model's work
// (read/MessageDisplay.h); this widget only shows.

#include "attach/AttachmentList.h"
#include "read/MessageDisplay.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QTextEdit;

namespace tarvio {

class THtmlView;

// One entry of the attachment strip.
struct StripEntry
{
    QString caption;    // the cleaned name
    QString storedFile; // the file with the decoded bytes
    QIcon icon;
};

// The strip's entries for the attachments of a message (embedded pictures left out), each
// with the theme's icon for its file name, else for its content type.
QList<StripEntry> stripEntriesOf(const QList<ShownAttachment> &attachments);

class TMailPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TMailPreview(QWidget *parent = nullptr);

    QWidget *headerPanel() const { return m_headerPanel; }
    QLabel *headerLine1() const { return m_headerLine1; }
    QLabel *headerLine2() const { return m_headerLine2; }
    QStackedWidget *pages() const { return m_pages; }
    QTextEdit *plainView() const { return m_plain; }
    THtmlView *htmlView() const { return m_html; }
    QWidget *attachPanel() const { return m_attachPanel; }
    QListWidget *attachList() const { return m_attachList; }

    // Fills both pages (the HTML page with the message's parts for "cid:") and shows the
    // chosen page. The message must stay alive while it is shown.
    void showBody(const DisplayedBody &body, const TIdMessage *message);
    void clearBody();
    void showPage(DisplayPage page);
    DisplayPage currentPage() const;

    // Colours the quoted lines of the plain page blue; returns how many were marked.
    int markQuotes();

    // --- the attachment strip
    // Hides and empties the strip (hide), or shows it with or without the warning line.
    void AttachHide(bool hide, bool warning = false);
    void setAttachments(const QList<StripEntry> &entries);
    // The selected entries' rows.
    QList<int> selectedAttachments() const;

    // A double-click on an attachment (its row); the strip's pop-up menu at a point.
    std::function<void(int row)> onAttachmentActivated;
    std::function<void(const QPoint &globalPos)> onAttachmentMenu;
    // A drag of the selected attachments starts: the files to hand over.
    std::function<QStringList(const QList<int> &rows)> dragFiles;

private:
    QWidget *m_headerPanel = nullptr;
    QLabel *m_headerLine1 = nullptr;
    QLabel *m_headerLine2 = nullptr;
    QStackedWidget *m_pages = nullptr;
    QTextEdit *m_plain = nullptr;
    THtmlView *m_html = nullptr;
    QWidget *m_attachPanel = nullptr;
    QListWidget *m_attachList = nullptr;
    QLabel *m_attachWarning = nullptr;
};

} // namespace tarvio
