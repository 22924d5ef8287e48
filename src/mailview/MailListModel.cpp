#include "mailview/MailListModel.h"

#include "mime/HeaderScan.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMimeData>

#include <algorithm>

namespace tarvio {

namespace {

QString caption(const char *text)
{
    return QCoreApplication::translate("tarvio::TMailListModel", text);
}

// Leading and trailing blanks and double quotes.
QString withoutQuotes(QString text)
{
    text = text.trimmed();
    while (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2).trimmed();
    return text;
}

} // namespace

QString senderListText(const QString &from, bool onlyName)
{
    if (!onlyName)
        return from;
    const qsizetype open = from.indexOf(u'<');
    if (open < 0 || !from.contains(u'>'))
        return from;
    const QString name = withoutQuotes(from.left(open));
    return name.isEmpty() ? from : name;
}

MailRow makeMailRow(const TOneMailLocal &mail, bool showOnlyMailname)
{
    MailRow row;
    row.data = THeadersData::fromScan(mail);
    const QString from = decodeHeaderText(mail.Headers.from);
    row.hasSender = !from.trimmed().isEmpty();
    row.from = senderListText(from, showOnlyMailname);
    row.to = decodeHeaderText(mail.Headers.to);
    row.subject = decodeHeaderText(mail.Headers.subject);
    row.date = parseMessageDate(mail.Headers.date);
    if (row.date.isValid())
        row.dateKey = row.date.toMSecsSinceEpoch();
    return row;
}

QString sizeSortKey(const QString &sizeText)
{
    qint64 bytes = -1;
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
    static const QString empty;
    switch (column) {
    case TMailListModel::AccountColumn:
        return row.data.Account;
    case TMailListModel::FirstColumn:
        return recipientsFirst ? row.to : row.from;
    case TMailListModel::SecondColumn:
        return recipientsFirst ? row.from : row.to;
    case TMailListModel::SubjectColumn:
        return row.subject;
    default:
        return empty;
    }
}

QString dateText(const MailRow &row)
{
    if (!row.date.isValid())
        return decodeHeaderText(row.data.Headers.date);
    return QLocale::system().toString(row.date.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

int compareMailRows(const MailRow &a, const MailRow &b, int column, bool recipientsFirst, const QCollator &collator)
{
    switch (column) {
    case TMailListModel::DateColumn:
        if (a.dateKey != b.dateKey)
            return a.dateKey < b.dateKey ? -1 : 1;
        if (a.date.isValid())
            return 0;
        return collator.compare(decodeHeaderText(a.data.Headers.date), decodeHeaderText(b.data.Headers.date));
    case TMailListModel::SizeColumn: {
        // Equal to comparing the padded byte counts of the size texts: sizes below 1024
        // count exactly, larger ones in whole kilobytes.
        const auto shown = [](qint64 size) { return size >= 1024 ? (size / 1024) * 1024 : std::max<qint64>(size, 0); };
        const qint64 x = shown(a.data.Size);
        const qint64 y = shown(b.data.Size);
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
    m_rows = std::move(rows);
    m_recipientsFirst = recipientsFirst;
    endResetModel();
    Q_EMIT headerDataChanged(Qt::Horizontal, FirstColumn, SecondColumn);
}

void TMailListModel::clear()
{
    setRows({}, m_recipientsFirst);
}

void TMailListModel::removeRowAt(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_rows.erase(m_rows.begin() + index);
    endRemoveRows();
}

void TMailListModel::rowChanged(int index)
{
    if (index < 0 || index >= count())
        return;
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

int TMailListModel::findRowByOffset(qint64 offset) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_rows[static_cast<size_t>(i)].data.Position.offset == offset)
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
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes (the selection, the current row) follow their rows.
    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // The locale's order; a program speaking German sorts "Ärger" by "Anna" also where the
    // system has only the C locale.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany) : system);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool recipientsFirst = m_recipientsFirst;
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int c = compareMailRows(m_rows[static_cast<size_t>(x)], m_rows[static_cast<size_t>(y)], column,
                                      recipientsFirst, collator);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<MailRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newPosition(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(m_rows[static_cast<size_t>(order[i])]));
        newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
    }
    m_rows = std::move(sorted);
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
    if (!index.isValid() || index.row() >= count())
        return {};
    const MailRow &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case ImageRole:
        return static_cast<int>(r.image());
    case StateImageRole:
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
        if (index.column() == 0)
            rows += QByteArray::number(index.row()) + ' ';
    }
    auto *mime = new QMimeData;
    mime->setData(rowsMimeType(), rows);
    return mime;
}

} // namespace tarvio
