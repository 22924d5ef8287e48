#pragma once
// The message list of the main window as an item model: one row per listed record of the
// shown folder, six columns ("Kontoname", "von"/"an", "an"/"von", "Betreff", "Gesendet",
// "Größe"). The rows keep the scan result (THeadersData) and the decoded texts the list
// shows and sorts by; the date's display text is made only for the rows that are drawn.

#include "mime/HeaderScan.h"
#include "store/MailList.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QString>

#include <optional>
#include <vector>

namespace tarvio {

// One row of the message list. It keeps the scan result; the texts the list shows are
// decoded the first time they are asked for (a list of 100,000 rows draws a few dozen).
struct MailRow
{
    MailRow() = default;
    // A row of what the folder scan found (its values are taken over).
    MailRow(TOneMailLocal &&mail, bool showOnlyMailname);

    // What a header of "Posteingang Server" says about the server-phase rules.
    enum class ServerMark : quint8 { None, Listed, RuleMatches, RuleDeletes };
    // A row of "Posteingang Server": the header and the first body lines of a message left
    // on the server (source, kept in data.Lines for the preview), its size from LIST.
    static MailRow serverEntry(const QString &account, qint64 size, const QByteArray &source, ServerMark mark,
                               bool showOnlyMailname);

    THeadersData data;
    qint64 dateKey = kNoMessageDate; // ms since the epoch
    bool hasSender = false;
    bool onlyName = false; // the sender's text is shortened ("Show Only Mailname")

    const QString &from() const { return texts().from; } // the sender's text
    const QString &to() const { return texts().to; }     // the recipients' text
    const QString &subject() const { return texts().subject; }
    bool hasDate() const { return dateKey != kNoMessageDate; }

    ServerMark server = ServerMark::None;
    bool isServerEntry() const { return server != ServerMark::None; }

    MailImage image() const;
    bool isUnread() const { return image() == MailImage::Unread; }

private:
    struct Texts
    {
        QString from;
        QString to;
        QString subject;
    };
    const Texts &texts() const;
    mutable std::optional<Texts> m_texts;
};

// Whether a raw From value names a sender (its decoded text is not blank).
bool rawSenderPresent(const QByteArray &rawFrom);
// The sender's text as the list shows it: with onlyName, the part before "<" when the text
// holds "<" and ">" and that part is not empty (blanks and quotes around it dropped).
QString senderListText(const QString &from, bool onlyName);

// The sort key of a "Größe" text: "999 b" -> 999, "1kb" -> 1024, written with leading zeros
// to at least seven digits; other texts unchanged.
QString sizeSortKey(const QString &sizeText);

// The list's comparator for column: negative when a sorts before b in ascending order.
// Dates compare by their values (rows without a date first, by their text), sizes by their
// byte counts, every other column by its text in the locale's order.
int compareMailRows(const MailRow &a, const MailRow &b, int column, bool recipientsFirst, const QCollator &collator);

class TMailListModel : public QAbstractTableModel
{
public:
    enum Column { AccountColumn = 0, FirstColumn, SecondColumn, SubjectColumn, DateColumn, SizeColumn, ColumnCount };
    enum Role {
        ImageRole = Qt::UserRole + 1, // MailImage as int
        StateImageRole,               // 0 none, 1 attachments, 2 marked, 3 a rule deletes it on the server
        UnreadRole,                   // bool: drawn bold
        OffsetRole,                   // the record's offset
    };

    explicit TMailListModel(QObject *parent = nullptr);

    // --- the rows
    // Replaces every row (one model reset). recipientsFirst: the outbox, sent and drafts
    // folders show "An" in column 1 and "Von" in column 2. A long list that is let go is
    // freed on a worker thread, so that leaving a big folder does not stall the window.
    void setRows(std::vector<MailRow> rows, bool recipientsFirst);
    void clear();
    int count() const { return static_cast<int>(m_order.size()); }
    MailRow &row(int index) { return m_rows[storageIndex(index)]; }
    const MailRow &row(int index) const { return m_rows[storageIndex(index)]; }
    bool recipientsFirst() const { return m_recipientsFirst; }
    void removeRowAt(int index);
    // The row's flags changed: its cells are drawn again.
    void rowChanged(int index);
    // Adds a row at the end of the list.
    void appendRow(MailRow row);
    // The row of the record at offset, or -1.
    int findRowByOffset(qint64 offset) const;
    // Rows that show the unread icon.
    int unreadCount() const;

    // Sorts every row in the comparator's order (stable), as the list's layout change. The
    // keys of the column are made once per row (dates and sizes as numbers, texts as
    // collation keys), so 100,000 rows sort without the comparator's decoding.
    void sortRows(int column, bool ascending);

    // The text of a cell as the list shows it.
    QString cellText(int rowIndex, int column) const;
    // Captions of columns 1 and 2 for the current folder: "von"/"an" or "an"/"von".
    static QString columnCaption(int column, bool recipientsFirst);

    // --- QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // The mime type of dragged message rows (their row numbers).
    static QString rowsMimeType();

private:
    size_t storageIndex(int index) const { return static_cast<size_t>(m_order.at(static_cast<size_t>(index))); }

    // The rows stay where the folder read put them; the list shows them in m_order's order
    // (a sort moves numbers, not rows).
    std::vector<MailRow> m_rows;
    std::vector<int> m_order;
    bool m_recipientsFirst = false;
};

} // namespace tarvio
