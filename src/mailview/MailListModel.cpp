/*
 * The model behind the message list. Rows stay in one vector, and a second vector maps each shown
 * position to its stored index, so sorting only reorders that map. Each row decodes its sender,
 * recipient and subject once, on first use, and may cut the sender down to its display name.
 * Sorting builds a numeric key per row, plus a collation key only where needed, then sorts stably
 * and moves persistent indexes so the selection follows its rows. setRows replaces everything and
 * hands a large old list to a pool thread to be freed, and dragged rows travel as shown row
 * numbers.
 */
#include "mailview/MailListModel.h"

#include "mime/HeaderScan.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMimeData>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace tarvio {

namespace {

QString caption(const char *text)
{
    // The model's class name is the translation context, so the column captions are looked up
    // under it.
    return QCoreApplication::translate("tarvio::TMailListModel", text);
}

// Leading and trailing blanks and double quotes.
QString withoutQuotes(QString text)
{
    text = text.trimmed();
    // This peels nested pairs of quotes and trims inside each one: ` "Anna Berg" ` becomes `Anna
    // Berg`, while a lone `"` stays because the loop needs at least two characters.
    while (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2).trimmed();
    return text;
}

} // namespace

QString senderListText(const QString &from, bool onlyName)
{
    // Without "Show Only Mailname" the decoded From text is shown whole.
    if (!onlyName)
        return from;
    const qsizetype open = from.indexOf(u'<');
    if (open < 0 || !from.contains(u'>'))
        return from;
    const QString name = withoutQuotes(from.left(open));
    return name.isEmpty() ? from : name;
}

bool rawSenderPresent(const QByteArray &rawFrom)
{
    // An address or a printable character outside encoded words stays in the decoded
    // text; blanks, control bytes and 8-bit blanks (a Windows-1252 no-break space) may
    // not, and encoded words may decode to blanks: those are decoded.
    if (rawFrom.contains('@'))
        return true;
    // Without encoded words, a single printable ASCII byte settles it; a text made only of blanks
    // and control bytes has nothing to show, so only 8-bit bytes send it on to decoding.
    if (!rawFrom.contains("=?")) {
        bool highBytes = false;
        for (const char c : rawFrom) {
            if (c > ' ' && c < 0x7f)
                return true;
            highBytes = highBytes || static_cast<unsigned char>(c) >= 0x80;
        }
        if (!highBytes)
            return false;
    }
    // The sender counts only when decoding leaves something other than blanks.
    return !decodeHeaderText(rawFrom).trimmed().isEmpty();
}

// The date key and hasSender are read from mail.Headers in the initializer list, before the body
// moves the headers into data; doing it the other way round would read moved-from headers.
MailRow::MailRow(TOneMailLocal &&mail, bool showOnlyMailname)
    : dateKey(messageDateKey(mail.Headers.date))
    , hasSender(rawSenderPresent(mail.Headers.from))
    , onlyName(showOnlyMailname)
{
    data.Position = mail.Position;
    data.Flags = mail.Flags;
    data.Account = std::move(mail.Account);
    data.Headers = std::move(mail.Headers);
    data.Size = mail.Size;
}

MailRow MailRow::serverEntry(const QString &account, qint64 size, const QByteArray &source, ServerMark mark,
                             bool showOnlyMailname)
{
    TOneMailLocal mail;
    mail.Account = account;
    mail.Headers = scanListHeaders(source);
    mail.Size = size;
    mail.Flags.Read = true; // never drawn bold: nothing of it is in a folder yet
    MailRow row(std::move(mail), showOnlyMailname);
    // The raw source stays with the row as its loaded lines.
    row.data.Lines = source;
    // A caller's None becomes Listed, so a server entry always draws a server image and never a
    // flag image.
    row.server = mark == ServerMark::None ? ServerMark::Listed : mark;
    return row;
}

MailImage MailRow::image() const
{
    // Server entries take their image from the mark alone; only folder rows (None) fall through to
    // the flag image.
    switch (server) {
    case ServerMark::None:
        break;
    case ServerMark::Listed:
        return MailImage::ServerEntry;
    case ServerMark::RuleMatches:
    case ServerMark::RuleDeletes:
        return MailImage::ServerRuleMatch;
    }
    return mailImage(data.Flags, hasSender);
}

const MailRow::Texts &MailRow::texts() const
{
    // Decoding happens only on the first call; every later call returns the cached texts.
    if (!m_texts) {
        m_texts.emplace(Texts{senderListText(decodeHeaderText(data.Headers.from), onlyName),
                              decodeHeaderText(data.Headers.to), decodeHeaderText(data.Headers.subject)});
    }
    return *m_texts;
}

QString sizeSortKey(const QString &sizeText)
{
    qint64 bytes = -1;
    // This parses sizes as the size column writes them: "12 kb" gives 12288 and the key "0012288",
    // while "512 b" gives "0000512"; any other text is returned as it is.
    if (sizeText.endsWith(QStringLiteral("kb"))) {
        bool ok = false;
        const qint64 n = sizeText.chopped(2).trimmed().toLongLong(&ok);
        if (ok)
            bytes = n * 1024;
    } else if (sizeText.endsWith(QStringLiteral(" b"))) {
        bool ok = false;
        const qint64 n = sizeText.chopped(2).trimmed().toLongLong(&ok);
        if (ok)
            bytes = n;
    }
    if (bytes < 0)
        return sizeText;
    return QStringLiteral("%1").arg(bytes, 7, 10, QLatin1Char('0'));
}

namespace {

const QString &columnText(const MailRow &row, int column, bool recipientsFirst)
{
    // The static empty string lets the columns without text return a reference as well.
    static const QString empty;
    switch (column) {
    case TMailListModel::AccountColumn:
        return row.data.Account;
    case TMailListModel::FirstColumn:
        // recipientsFirst swaps the first two columns, and columnCaption swaps their captions in
        // the same way.
        return recipientsFirst ? row.to() : row.from();
    case TMailListModel::SecondColumn:
        return recipientsFirst ? row.from() : row.to();
    case TMailListModel::SubjectColumn:
        return row.subject();
    default:
        return empty;
    }
}

// The byte count the size column shows: sizes below 1024 exactly, larger ones in whole
// kilobytes (equal to comparing the padded byte counts of the size texts).
qint64 shownSize(qint64 size)
{
    // For example, 1500 and 2047 both give 1024, 2048 gives 2048, and a negative size gives 0.
    return size >= 1024 ? (size / 1024) * 1024 : std::max<qint64>(size, 0);
}

// The list's collation: the locale's order; a program speaking German sorts "Ärger" by
// "Anna" also where the system has only the C locale.
QCollator listCollator()
{
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany) : system);
    // Case is ignored, so "anna" and "Anna" compare equal and keep their shown order under the
    // stable sort.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Rows let go of are freed here, away from the window's thread.
void freeLater(std::vector<MailRow> rows)
{
    if (rows.size() < 2000) // a short list is gone before a thread would start
        return;
    // Opened messages are freed here; what goes to the worker is only values.
    for (MailRow &row : rows)
        row.data.Message.reset();
    // The vector is moved into a shared pointer so the task can hold it; reset then frees it on
    // the pool's thread.
    QThreadPool::globalInstance()->start([rows = std::make_shared<std::vector<MailRow>>(std::move(rows))]() mutable {
        rows.reset();
    });
}

QString dateText(const MailRow &row)
{
    // A row whose date could not be read shows its decoded header text as it stands.
    if (!row.hasDate())
        return decodeHeaderText(row.data.Headers.date);
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(row.dateKey), QLocale::ShortFormat);
}

} // namespace

int compareMailRows(const MailRow &a, const MailRow &b, int column, bool recipientsFirst, const QCollator &collator)
{
    switch (column) {
    case TMailListModel::DateColumn:
        if (a.dateKey != b.dateKey)
            return a.dateKey < b.dateKey ? -1 : 1;
        // Equal keys with a date mean equal rows; without a date, the header texts decide.
        if (a.hasDate())
            return 0;
        return collator.compare(decodeHeaderText(a.data.Headers.date), decodeHeaderText(b.data.Headers.date));
    case TMailListModel::SizeColumn: {
        const qint64 x = shownSize(a.data.Size);
        // Rounded sizes are compared, so 1500 and 2000 bytes, both shown as 1 kb, count as equal.
        const qint64 y = shownSize(b.data.Size);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        return collator.compare(columnText(a, column, recipientsFirst), columnText(b, column, recipientsFirst));
    }
}

TMailListModel::TMailListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TMailListModel::setRows(std::vector<MailRow> rows, bool recipientsFirst)
{
    beginResetModel();
    // The old rows are swapped out inside the reset, and they are freed only after endResetModel.
    std::vector<MailRow> old = std::exchange(m_rows, std::move(rows));
    // The order map starts as the identity: shown row i is stored row i until the next sort.
    m_order.resize(m_rows.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = static_cast<int>(i);
    m_recipientsFirst = recipientsFirst;
    endResetModel();
    freeLater(std::move(old));
    // The captions of the first two columns depend on recipientsFirst, so views are told to reread
    // them.
    Q_EMIT headerDataChanged(Qt::Horizontal, FirstColumn, SecondColumn);
}

void TMailListModel::clear()
{
    setRows({}, m_recipientsFirst);
}

void TMailListModel::appendRow(MailRow row)
{
    const int at = count();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    // A new row is stored and shown last, whatever sort came before.
    m_order.push_back(static_cast<int>(m_rows.size() - 1));
    endInsertRows();
}

void TMailListModel::removeRowAt(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    // index is a shown position; removed is the stored index behind it.
    const int removed = m_order[static_cast<size_t>(index)];
    m_rows.erase(m_rows.begin() + removed);
    m_order.erase(m_order.begin() + index);
    // Erasing from m_rows shifts every later stored index down by one. The map entries above
    // removed are therefore decremented, so they still point at the same rows; for example, order
    // {2,0,1} with shown row 0 removed becomes {0,1}.
    for (int &stored : m_order) {
        if (stored > removed)
            --stored;
    }
    endRemoveRows();
}

void TMailListModel::rowChanged(int index)
{
    if (index < 0 || index >= count())
        return;
    // All columns of the row are included, so its image, state and texts redraw together.
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

int TMailListModel::findRowByOffset(qint64 offset) const
{
    // This searches by shown position and returns a shown index.
    for (int i = 0; i < count(); ++i) {
        if (row(i).data.Position.offset == offset)
            return i;
    }
    return -1;
}

int TMailListModel::unreadCount() const
{
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const MailRow &r) { return r.isUnread(); }));
}

void TMailListModel::sortRows(int column, bool ascending)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes are taken before m_order changes, because their rows are shown
    // positions in the old order.
    const QModelIndexList before = persistentIndexList();

    // The column's keys, one per row in the order shown: a number and, where the number
    // does not decide, a collation key of a text (made only where needed). The order they
    // give is compareMailRows's.
    const size_t n = m_rows.size();
    struct Entry
    {
        qint64 number;
        int stored;
    };
    std::vector<Entry> entries(n);
    std::vector<std::optional<QCollatorSortKey>> texts;
    const QCollator collator = listCollator();
    const auto textKey = [&](int stored, const QString &text) {
        // texts is sized on first use only, so a size sort builds no text keys; it is indexed by
        // stored index.
        if (texts.empty())
            texts.resize(n);
        texts[static_cast<size_t>(stored)] = collator.sortKey(text);
    };
    for (size_t i = 0; i < n; ++i) {
        const int stored = m_order[i];
        const MailRow &r = m_rows[static_cast<size_t>(stored)];
        Entry &e = entries[i];
        e.stored = stored;
        switch (column) {
        case DateColumn:
            e.number = r.dateKey;
            // Dated rows compare by number alone; an undated row also gets a text key from its
            // header, matching compareMailRows.
            if (!r.hasDate())
                textKey(stored, decodeHeaderText(r.data.Headers.date));
            break;
        case SizeColumn:
            e.number = shownSize(r.data.Size);
            break;
        default:
            e.number = 0;
            textKey(stored, columnText(r, column, m_recipientsFirst));
            break;
        }
    }
    const auto compare = [&texts](const Entry &x, const Entry &y) {
        if (x.number != y.number)
            return x.number < y.number ? -1 : 1;
        if (texts.empty())
            return 0;
        const auto &kx = texts[static_cast<size_t>(x.stored)];
        const auto &ky = texts[static_cast<size_t>(y.stored)];
        // A pair in which either row lacks a key counts as equal once the numbers are equal.
        return kx && ky ? kx->compare(*ky) : 0;
    };
    // Stable: rows the comparator finds equal keep the order they are shown in.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &x, const Entry &y) {
        const int c = compare(x, y);
        // Descending order flips the comparison rather than reversing the result, so equal rows
        // keep their shown order in both directions.
        return ascending ? c < 0 : c > 0;
    });
    // previousPosition maps a stored index to its old shown position; newPosition then maps each
    // old shown position to its new one. For example, order {0,1,2} sorted to {2,0,1} gives
    // newPosition {1,2,0}.
    std::vector<int> previousPosition(n);
    for (size_t i = 0; i < n; ++i)
        previousPosition[static_cast<size_t>(m_order[i])] = static_cast<int>(i);
    for (size_t i = 0; i < n; ++i)
        m_order[i] = entries[i].stored;

    // Persistent indexes (the selection, the current row) follow their rows.
    std::vector<int> newPosition(n);
    for (size_t i = 0; i < n; ++i)
        newPosition[static_cast<size_t>(previousPosition[static_cast<size_t>(m_order[i])])] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(newPosition[static_cast<size_t>(index.row())], index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TMailListModel::cellText(int rowIndex, int column) const
{
    const MailRow &r = row(rowIndex);
    switch (column) {
    case DateColumn:
        return dateText(r);
    case SizeColumn:
        return messageSizeText(r.data.Size);
    default:
        return columnText(r, column, m_recipientsFirst);
    }
}

QString TMailListModel::columnCaption(int column, bool recipientsFirst)
{
    switch (column) {
    case AccountColumn:
        return caption("Kontoname");
    case FirstColumn:
        return recipientsFirst ? caption("an") : caption("von");
    case SecondColumn:
        return recipientsFirst ? caption("von") : caption("an");
    case SubjectColumn:
        return caption("Betreff");
    case DateColumn:
        return caption("Gesendet");
    case SizeColumn:
        return caption("Größe");
    default:
        return {};
    }
}

int TMailListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int TMailListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMailListModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the end give no data.
    if (!index.isValid() || index.row() >= count())
        return {};
    const MailRow &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the cell text, so a cut-off cell can be read in full.
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case ImageRole:
        return static_cast<int>(r.image());
    case StateImageRole:
        // A rule that deletes on the server overrides the marked and attachment images.
        if (r.server == MailRow::ServerMark::RuleDeletes)
            return 3;
        // Marked wins over attachments: 2 means marked, 1 means attachments, and 0 means neither.
        return r.data.Flags.Marked ? 2 : (r.data.Flags.Attachments ? 1 : 0);
    case UnreadRole:
        return r.isUnread();
    case OffsetRole:
        return r.data.Position.offset;
    default:
        return {};
    }
}

QVariant TMailListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return columnCaption(section, m_recipientsFirst);
    if (role == Qt::TextAlignmentRole && section == SizeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TMailListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged, but they are never drop targets and never editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QString TMailListModel::rowsMimeType()
{
    return QStringLiteral("application/x-tarvio-message-rows");
}

QStringList TMailListModel::mimeTypes() const
{
    return {rowsMimeType()};
}

QMimeData *TMailListModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArray rows;
    for (const QModelIndex &index : indexes) {
        // Only column 0 counts, so a row selected across all columns is listed once. The numbers
        // are shown positions that hold only for the current sort; rows 3 and 5, for example, give
        // "3 5 ".
        if (index.column() == 0)
            rows += QByteArray::number(index.row()) + ' ';
    }
    auto *mime = new QMimeData;
    mime->setData(rowsMimeType(), rows);
    return mime;
}

} // namespace tarvio
