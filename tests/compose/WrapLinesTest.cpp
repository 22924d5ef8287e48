// Plain text wrapped for sending: a table of exact results, and properties that every
// wrapped text must have over a set of generated texts.

#include "ComposeTestSupport.h"

#include "compose/WrapLines.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

using namespace tarvio;

namespace {

// Returns n copies of c. It keeps the long expected texts short to write.
QString times(QChar c, int n)
{
    return QString(n, c);
}

// Width 0 means lines are broken only at kMaxLineLength.
struct WrapCase {
    const char *name;
    QString text;
    int width;
    QString wrapped;
};

// Prints the case's name for googletest.
void PrintTo(const WrapCase &c, std::ostream *out)
{
    *out << c.name;
}

class WrapLinesGolden : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapLinesGolden, Wraps)
{
    EXPECT_EQ(WrapLines(GetParam().text, GetParam().width), GetParam().wrapped);
}

// 70 + 1 + 5 + 1 + 23 = 100 characters. At width 78, the last blank that fits is at index 76, so
// the first line keeps "bbbbb " and is 77 characters long before its CR LF.
const QString kHundred = times(u'a', 70) + u' ' + times(u'b', 5) + u' ' + times(u'c', 23);

// Breaks happen after a blank, tab or hyphen, and the blank stays at the end of the line. Quoted
// stretches stay whole, while an apostrophe or an unclosed quote opens none. Every output line
// ends in CR LF. A 2000-character word is cut at 998 + 998 + 4. A quoted line of 998 characters
// before the blank is broken only at that limit.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrapLinesGolden,
    ::testing::Values(
        WrapCase{"BreaksAtTheLastBlankWithinTheWidth", kHundred, 78,
                 times(u'a', 70) + " bbbbb \r\n" + times(u'c', 23) + "\r\n"},
        WrapCase{"QuotedLineIsNotBroken", u'>' + kHundred, 78, u'>' + kHundred + "\r\n"},
        WrapCase{"DoubleQuotedStretchStaysWhole", "ab \"cd ef gh\" ij", 10,
                 "ab \r\n\"cd ef gh\" \r\nij\r\n"},
        WrapCase{"SingleQuotedStretchStaysWhole", "er sagte 'nicht hier' ok", 12,
                 "er sagte \r\n'nicht hier' \r\nok\r\n"},
        WrapCase{"ApostropheOpensNoStretch", "geht's gut so weiter", 10,
                 "geht's \r\ngut so \r\nweiter\r\n"},
        WrapCase{"UnclosedQuoteOpensNoStretch", "sagte \"hallo welt und so", 12,
                 "sagte \r\n\"hallo welt \r\nund so\r\n"},
        WrapCase{"BreaksAfterHyphenAndTab", "E-Mail-Adresse\tneu", 8,
                 "E-Mail-\r\nAdresse\t\r\nneu\r\n"},
        WrapCase{"LongWordStaysWhole", "kurz " + times(u'x', 20) + " ende", 10,
                 "kurz \r\n" + times(u'x', 20) + " \r\nende\r\n"},
        WrapCase{"BlanksBeyondTheBreakStartTheNextLine", "eins zwei   drei", 10,
                 "eins zwei \r\n  drei\r\n"},
        WrapCase{"ShortLinesAndLineEnds", "a\n\nb\rc\r\n", 78, "a\r\n\r\nb\r\nc\r\n"},
        WrapCase{"EmptyText", "", 78, ""},
        WrapCase{"OverlongWordIsCutAtTheLineLimit", times(u'x', 2000), 78,
                 times(u'x', 998) + "\r\n" + times(u'x', 998) + "\r\n" + times(u'x', 4) + "\r\n"},
        WrapCase{"OverlongQuotedLineIsBrokenAtTheLineLimit",
                 u'>' + times(u'y', 996) + u' ' + times(u'z', 10), 78,
                 u'>' + times(u'y', 996) + " \r\n" + times(u'z', 10) + "\r\n"},
        WrapCase{"NoWidthWrapsOnlyAtTheLineLimit", times(u'w', 500) + u' ' + times(u'v', 600),
                 0, times(u'w', 500) + " \r\n" + times(u'v', 600) + "\r\n"}),
    [](const ::testing::TestParamInfo<WrapCase> &info) { return info.param.name; });

// Lines of words of many lengths, separated by one or more blanks, TABs or hyphens; some
// lines are quoted with ">", some are longer than any line a message may hold.
QStringList generatedLines()
{
    // A fixed seed makes the generated lines identical on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    const QString separators[] = {" ", " ", " ", "  ", "\t", "-", " - "};
    QStringList lines;
    for (int n = 0; n < 300; ++n) {
        QString line;
        // Every seventh line is quoted, and every fourteenth is quoted with "> " instead of ">".
        if (n % 7 == 0)
            line += n % 14 == 0 ? QStringLiteral("> ") : QStringLiteral(">");
        const int words = 1 + int(random() % 60);
        // Every tenth line has words of up to 1200 characters, longer than kMaxLineLength. Other
        // lines divisible by three have words of up to 90 characters, wider than a 78-column
        // width.
        const int longest = n % 10 == 0 ? 1200 : (n % 3 == 0 ? 90 : 14);
        for (int w = 0; w < words; ++w) {
            if (w > 0)
                line += separators[random() % std::size(separators)];
            line += times(QChar(u'a' + int(random() % 26)), 1 + int(random() % longest));
        }
        lines.append(line);
    }
    return lines;
}

TEST(WrapLinesProperties, KeepTheTextAndTheLimits)
{
    const QStringList lines = generatedLines();
    for (const int width : {1, 10, 40, 78, 998, 0}) {
        // Width 0 (or less) falls back to the hard line limit for the checks below.
        const int limit = width <= 0 ? kMaxLineLength : width;
        for (const QString &line : lines) {
            const QString wrapped = WrapLines(line, width);
            ASSERT_TRUE(wrapped.endsWith(QStringLiteral("\r\n")));
            // Every result ends in CR LF, so split leaves an empty last element, which removeLast
            // drops.
            QStringList pieces = wrapped.split(QStringLiteral("\r\n"));
            pieces.removeLast();
            SCOPED_TRACE(testing::Message() << "width " << width << ", line "
                                            << line.left(60).toStdString());

            // Joining the pieces without separators must give back the input: wrapping only
            // inserts CR LF.
            EXPECT_EQ(pieces.join(QString()), line) << "only line breaks are added";
            // Only quoted lines that fit within the limit stay whole; longer ones must still be
            // cut.
            if (line.startsWith(u'>') && line.size() <= kMaxLineLength) {
                EXPECT_EQ(pieces, QStringList{line}) << "quoted lines stay as they are";
            }
            for (const QString &piece : pieces) {
                EXPECT_LE(piece.size(), kMaxLineLength);
                EXPECT_FALSE(piece.isEmpty() && !line.isEmpty());
                // A piece longer than the width is allowed only if it has no blank, tab or hyphen
                // within the first `limit` characters where it could have broken. Quoted lines and
                // single-piece results are exempt.
                if (line.startsWith(u'>') || piece.size() <= limit || pieces.size() == 1)
                    continue;
                // Longer than the width only when no break could keep it within.
                for (int i = 0; i < limit; ++i)
                    EXPECT_FALSE(piece[i] == u' ' || piece[i] == u'\t' || piece[i] == u'-')
                        << "could break after " << i << " in " << piece.toStdString();
            }
        }
    }
}

// Joining the lines with LF or CR LF must wrap each line exactly as it wraps alone.
TEST(WrapLinesProperties, LinesOfATextAreWrappedOneByOne)
{
    const QStringList lines = generatedLines();
    QString expected;
    for (const QString &line : lines)
        expected += WrapLines(line, 78);
    EXPECT_EQ(WrapLines(lines.join(u'\n'), 78), expected);
    EXPECT_EQ(WrapLines(lines.join(QStringLiteral("\r\n")), 78), expected);
}

} // namespace
