// The message list: the comparator of its columns, the order after reading a folder, the
// sender's text and the row shown after a deletion.

#include "MailViewTestSupport.h"

#include <QCollator>
#include <QLocale>

using namespace tarvio;
using namespace tarvio::test;

namespace {

MailRow rowWith(qint64 size = 0, const QString &subject = {}, qint64 dateKey = std::numeric_limits<qint64>::min(),
                const QByteArray &rawDate = {})
{
    MailRow row;
    row.data.Size = size;
    row.data.Headers.subject = subject.toUtf8();
    row.dateKey = dateKey;
    row.data.Headers.date = rawDate;
    return row;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Makes German the default locale of the list's collation for a scope.
class GermanLocale
{
public:
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

} // namespace

TEST(MailListSort, SizeKeysCountBytes)
{
    const QList<QPair<QString, QString>> cases = {
        {"999 b", "0000999"}, {"1kb", "0001024"},       {"0 b", "0000000"},  {"", ""},
        {"12000kb", "12288000"}, {"9765kb", "9999360"}, {"groß", "groß"},    {"x kb", "x kb"},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(sizeSortKey(text), key) << text.toStdString();
    EXPECT_LT(sizeSortKey("999 b"), sizeSortKey("1kb"));
    EXPECT_EQ(messageSizeText(999), QStringLiteral("999 b"));
    EXPECT_EQ(messageSizeText(1024), QStringLiteral("1kb"));
    EXPECT_EQ(messageSizeText(0), QString());
}

TEST(MailListSort, TheComparatorOrdersEachColumn)
{
    QCollator german{QLocale(QLocale::German, QLocale::Germany)};
    german.setCaseSensitivity(Qt::CaseInsensitive);
    const qint64 may6 = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 may7 = may6 + 86400000;
    struct Case
    {
        const char *name;
        int column;
        MailRow a;
        MailRow b;
        int expected; // sign of compare(a, b)
    };
    const QList<Case> cases = {
        {"999 b before 1kb", TMailListModel::SizeColumn, rowWith(999), rowWith(1024), -1},
        {"the same kilobyte is equal", TMailListModel::SizeColumn, rowWith(1500), rowWith(1024), 0},
        {"blank before bytes", TMailListModel::SizeColumn, rowWith(0), rowWith(1), -1},
        {"2047 is 1kb", TMailListModel::SizeColumn, rowWith(2048), rowWith(2047), 1},
        {"ten megabytes by number", TMailListModel::SizeColumn, rowWith(20 * 1024 * 1024), rowWith(9 * 1024 * 1024),
         1},
        {"Anna before Ärger", TMailListModel::SubjectColumn, rowWith(0, "Anna"), rowWith(0, "Ärger"), -1},
        {"Apfel before Ärger", TMailListModel::SubjectColumn, rowWith(0, "Apfel"), rowWith(0, "Ärger"), -1},
        {"Ärger before Berta", TMailListModel::SubjectColumn, rowWith(0, "Ärger"), rowWith(0, "Berta"), -1},
        {"Ärger before Zebra", TMailListModel::SubjectColumn, rowWith(0, "Ärger"), rowWith(0, "Zebra"), -1},
        {"letter case does not count", TMailListModel::SubjectColumn, rowWith(0, "ärger"), rowWith(0, "ÄRGER"), 0},
        {"empty subject first", TMailListModel::SubjectColumn, rowWith(0, ""), rowWith(0, "a"), -1},
        {"older date first", TMailListModel::DateColumn, rowWith(0, {}, may6), rowWith(0, {}, may7), -1},
        {"equal dates", TMailListModel::DateColumn, rowWith(0, "x", may6), rowWith(0, "y", may6), 0},
        {"no date before any date", TMailListModel::DateColumn, rowWith(0, {}, std::numeric_limits<qint64>::min(), "morgen"),
         rowWith(0, {}, may6), -1},
        {"two rows without date by their text", TMailListModel::DateColumn,
         rowWith(0, {}, std::numeric_limits<qint64>::min(), "Zeitpunkt"),
         rowWith(0, {}, std::numeric_limits<qint64>::min(), "Ärger"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(compareMailRows(c.a, c.b, c.column, false, german)), c.expected);
        EXPECT_EQ(sign(compareMailRows(c.b, c.a, c.column, false, german)), -c.expected) << "antisymmetric";
    }

    // Columns 1 and 2 swap their texts in the outbox, sent and drafts folders.
    MailRow x = rowWith();
    x.data.Headers.from = "Zora";
    x.data.Headers.to = "Anton";
    MailRow y = rowWith();
    y.data.Headers.from = "Anton";
    y.data.Headers.to = "Zora";
    EXPECT_GT(compareMailRows(x, y, TMailListModel::FirstColumn, false, german), 0);
    EXPECT_LT(compareMailRows(x, y, TMailListModel::FirstColumn, true, german), 0);
    EXPECT_LT(compareMailRows(x, y, TMailListModel::SecondColumn, false, german), 0);
    x.data.Account = "privat";
    y.data.Account = "Arbeit";
    EXPECT_GT(compareMailRows(x, y, TMailListModel::AccountColumn, false, german), 0);
}

TEST(MailListSort, AFolderIsListedNewestFirstUnlessSortFirstIsOff)
{
    const GermanLocale german;
    ListProfile p;
    p.add(p.projects, "mitte", 0, 5);
    p.add(p.projects, "neu", 0, 1);
    p.store.AppendMessage(p.projects->Data, "Subject: ohne Datum\r\n\r\nx\r\n", "K", 0);
    p.add(p.projects, "alt", 0, 30);

    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
    EXPECT_EQ(p.rows(), (QStringList{"neu", "mitte", "alt", "ohne Datum"}));
    EXPECT_EQ(p.ops.SortColumn, TMailListModel::DateColumn);
    EXPECT_FALSE(p.ops.SortAscending);

    p.ops.Settings.SortFirst = false;
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 4);
    EXPECT_EQ(p.rows(), (QStringList{"ohne Datum", "alt", "mitte", "neu"}));
    EXPECT_TRUE(p.ops.SortAscending);

    // Header clicks toggle their column's direction.
    p.ops.ColumnClick(TMailListModel::SubjectColumn);
    EXPECT_EQ(p.rows(), (QStringList{"alt", "mitte", "neu", "ohne Datum"}));
    p.ops.ColumnClick(TMailListModel::SubjectColumn);
    EXPECT_EQ(p.rows(), (QStringList{"ohne Datum", "neu", "mitte", "alt"}));
}

TEST(MailListSort, TheModelSortsUmlautsAndSizesLikeTheComparator)
{
    const GermanLocale german;
    TMailListModel model;
    std::vector<MailRow> rows;
    for (const auto &[subject, size] : QList<QPair<QString, qint64>>{{"Zebra", 1024}, {"Ärger", 999}, {"Anna", 5000},
                                                                     {"Apfel", 0}, {"Berta", 1100}})
        rows.push_back(rowWith(size, subject));
    model.setRows(std::move(rows), false);
    const auto subjects = [&model] {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out.append(model.row(i).subject());
        return out;
    };
    model.sortRows(TMailListModel::SubjectColumn, true);
    EXPECT_EQ(subjects(), (QStringList{"Anna", "Apfel", "Ärger", "Berta", "Zebra"}));
    // Zebra and Berta are both 1kb and keep their order (the sort is stable).
    model.sortRows(TMailListModel::SizeColumn, true);
    EXPECT_EQ(subjects(), (QStringList{"Apfel", "Ärger", "Berta", "Zebra", "Anna"}));
    EXPECT_EQ(model.cellText(0, TMailListModel::SizeColumn), QString());
    EXPECT_EQ(model.cellText(1, TMailListModel::SizeColumn), QStringLiteral("999 b"));
    model.sortRows(TMailListModel::SizeColumn, false);
    EXPECT_EQ(subjects(), (QStringList{"Anna", "Berta", "Zebra", "Ärger", "Apfel"}));
}

// The model sorts by keys made once per row; the order must be the comparator's, and rows
// the comparator finds equal keep their order.
TEST(MailListSort, TheModelsKeysGiveTheComparatorsOrder)
{
    const GermanLocale german;
    QCollator collator{QLocale(QLocale::German, QLocale::Germany)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const qint64 noDate = std::numeric_limits<qint64>::min();
    const qint64 day = 86400000;
    std::vector<MailRow> rows = {
        rowWith(999, "Zebra", 3 * day),       rowWith(1024, "ärger", noDate, "morgen"),
        rowWith(1500, "Anna", 3 * day),       rowWith(0, "", noDate, "Ärger"),
        rowWith(5000, "ÄRGER", day),          rowWith(2047, "Berta", noDate, "morgen"),
        rowWith(20 << 20, "apfel", 2 * day),  rowWith(1, "Zebra", noDate, ""),
    };
    const QList<QByteArray> senders = {"Zora", "anna", "Ärger <a@example.org>", "=?utf-8?q?=C3=84rger?=", "Berta", "",
                                       "zora", "Anton"};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].data.Position.offset = static_cast<qint64>(i);
        rows[i].data.Headers.from = senders[static_cast<qsizetype>(i)];
        rows[i].data.Headers.to = senders[static_cast<qsizetype>(rows.size() - 1 - i)];
        rows[i].data.Account = i % 2 ? QStringLiteral("privat") : QStringLiteral("Arbeit");
    }
    for (const bool recipientsFirst : {false, true}) {
        for (int column = 0; column < TMailListModel::ColumnCount; ++column) {
            for (const bool ascending : {true, false}) {
                SCOPED_TRACE(testing::Message() << "column " << column << (ascending ? " ascending" : " descending")
                                                << (recipientsFirst ? ", recipients first" : ""));
                TMailListModel model;
                model.setRows(rows, recipientsFirst);
                model.sortRows(column, ascending);
                ASSERT_EQ(model.count(), static_cast<int>(rows.size()));
                for (int i = 0; i + 1 < model.count(); ++i) {
                    const int c = compareMailRows(model.row(i), model.row(i + 1), column, recipientsFirst, collator);
                    EXPECT_LE(ascending ? c : -c, 0) << "rows " << i << " and " << i + 1;
                    if (c == 0) {
                        EXPECT_LT(model.row(i).data.Position.offset, model.row(i + 1).data.Position.offset)
                            << "equal rows keep their order";
                    }
                }
            }
        }
    }
}

TEST(MailList, ARawFromNamesASenderWhenItsDecodedTextIsNotBlank)
{
    const QList<QPair<QByteArray, bool>> cases = {
        {"", false},
        {" \t\r\n", false},
        {QByteArray("\0", 1), false},
        {"x", true},
        {"anna@example.org", true},
        {"<>", true},
        {"=?utf-8?q?Anna?=", true},
        {"=?utf-8?q?_?=", false},
        {"=?utf-8?q?_?= =?iso-8859-1?q?=A0?=", false},
        {"\xa0", false},       // a no-break space in Windows-1252
        {"\xc2\xa0", false},  // and in UTF-8
        {"M\xfcller", true},
        {"=?bogus?q?_?=", false}, // an unknown character set still decodes the blank
    };
    for (const auto &[raw, present] : cases) {
        EXPECT_EQ(rawSenderPresent(raw), present) << raw.toPercentEncoding().constData();
        EXPECT_EQ(!decodeHeaderText(raw).trimmed().isEmpty(), present) << "the definition: " << raw.toPercentEncoding().constData();
    }
}

TEST(MailList, TheSendersTextWithShowOnlyMailname)
{
    const QList<std::tuple<QString, bool, QString>> cases = {
        {"Anna Alt <anna@example.org>", true, "Anna Alt"},
        {"\"Alt, Anna\" <anna@example.org>", true, "Alt, Anna"},
        {"<anna@example.org>", true, "<anna@example.org>"},
        {"  <anna@example.org>", true, "  <anna@example.org>"},
        {"anna@example.org", true, "anna@example.org"},
        {"Anna <anna@example.org", true, "Anna <anna@example.org"},
        {"Anna Alt <anna@example.org>", false, "Anna Alt <anna@example.org>"},
    };
    for (const auto &[from, onlyName, shown] : cases)
        EXPECT_EQ(senderListText(from, onlyName), shown) << from.toStdString() << ' ' << onlyName;
}

TEST(MailList, TheRowShownAfterADeletion)
{
    struct Case
    {
        const char *name;
        QList<int> selected;
        int rowCount;
        std::optional<int> next;
    };
    // The window asks from the row after the first selected one.
    const QList<Case> cases = {
        {"the last row: the one above", {4}, 5, 3},
        {"a block in the middle: the first below it", {1, 2, 3}, 6, 4},
        {"a block at the end: the one above it", {3, 4}, 5, 2},
        {"a gap inside the selection", {1, 3}, 5, 2},
        {"the first row", {0}, 3, 1},
        {"every row", {0, 1, 2}, 3, std::nullopt},
        {"the only row", {0}, 1, std::nullopt},
        {"nothing selected", {}, 3, std::nullopt},
    };
    for (const Case &c : cases) {
        const int from = c.selected.isEmpty() ? 0 : *std::min_element(c.selected.begin(), c.selected.end()) + 1;
        EXPECT_EQ(MailListOperations::NextNotSelectedItem(c.selected, c.rowCount, from), c.next) << c.name;
    }
}

TEST(MailList, UnreadRowsAndTheRowOfARecord)
{
    ListProfile p;
    const qint64 first = p.add(p.projects, "a", 0, 0);
    const qint64 second = p.add(p.projects, "b", MailStatus::Forwarded, 1);
    p.store.AppendMessage(p.projects->Data, "Subject: niemand\r\n\r\nx\r\n", "K", 0);
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 3);
    EXPECT_EQ(p.model.findRowByOffset(first), p.rowsOf({"a"}).first());
    EXPECT_EQ(p.model.findRowByOffset(second), p.rowsOf({"b"}).first());
    EXPECT_EQ(p.model.findRowByOffset(first + 1), -1);
    // Forwarded counts as read; a message without a sender has its own icon and is not
    // counted as unread.
    EXPECT_EQ(p.model.unreadCount(), 1);
    EXPECT_EQ(p.projects->Caption, QStringLiteral("Projekte(1)"));
    const int noSender = p.rowsOf({"niemand"}).first();
    EXPECT_EQ(p.model.data(p.model.index(noSender, 0), TMailListModel::ImageRole).toInt(), int(MailImage::NoSender));

    // Without "Mark Nodes" the folder keeps its plain caption and its counters.
    p.ops.Settings.MarkNodes = false;
    p.projects->Data.MessageCount = p.projects->Data.ReadCount = 0;
    p.projects->Caption = p.projects->Data.Name;
    ASSERT_EQ(p.ops.ReadMailsInFolder(p.projects), 3);
    EXPECT_EQ(p.projects->Caption, QStringLiteral("Projekte"));
    EXPECT_EQ(p.projects->Data.MessageCount, 0);

    // The notes folder is not listed here.
    EXPECT_EQ(p.ops.ReadMailsInFolder(p.tree.NotesFolder), 0);
    EXPECT_EQ(p.model.count(), 0);
}
