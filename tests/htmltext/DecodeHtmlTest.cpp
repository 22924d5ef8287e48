// The HTML-to-text converter: references, tags, line ends, wrapping and lists.

#include "HtmlTextTestSupport.h"

#include "htmltext/DecodeHtml.h"

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

struct Case
{
    const char *name;
    const char *html;     // UTF-8
    const char *expected; // UTF-8
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

QString body(const char *html)
{
    return QStringLiteral("<body>") + QString::fromUtf8(html) + QStringLiteral("</body>");
}

// ---------------------------------------------------------------------------------------
// Text inside a body element.

class BodyText : public ::testing::TestWithParam<Case>
{
};

TEST_P(BodyText, Converts)
{
    const Case &c = GetParam();
    EXPECT_EQ(DecodeHtml(body(c.html)), QString::fromUtf8(c.expected));
}

const Case kBodyCases[] = {
    // References.
    {"NbspIsABlank", "x&nbsp;y", "x y"},
    {"NbspBetweenBlanksCollapses", "x &nbsp; &nbsp;y", "x y"},
    {"NamedLetters", "&auml; and &Auml;", "ä and Ä"},
    {"NamesAreCaseSensitive", "&AUML;", "&AUML;"},
    {"TableOfNamesEnds", "&lt;&gt;&amp;&quot; &szlig;&copy;&frac12;&raquo;&Ccdil;", "<>&\" ß©½»Ç"},
    {"NumericRowsOfTheTable", "&#132; and &#147;", "\u201C and \u201D"},
    {"NumericWindows1252", "&#132; and &#x84;", "\u201C and \u201E"},
    {"TerminatorIsConsumed", "a &amp x", "a &x"},
    {"UnknownNameEndedByBlankLosesIt", "a &foo x", "a &foox"},
    {"UnknownNameKeepsItsTerminator", "AT&T; und AT&T, fertig", "AT&T; und AT&T, fertig"},
    {"ReferenceBeforeTagEatsItsLessThan", "a&amp<b>x", "a&b>x"},

    // Markup.
    {"BoldAndUnderlined", "<b>fett</b> and <u>x</u>", "*fett* and _x_"},
    {"UpperCaseTags", "<B>fett</B> <U>x</U>", "*fett* _x_"},
    {"LinkAddressBeforeText", "Siehe <a href=\"x\">hier</a>", "Siehe <x> hier"},
    {"UnquotedHrefTakesTheRestOfTheTag", "Siehe <a href=x target=_blank>hier</a>", "Siehe <x target=_blank> hier"},
    {"BlanksAfterALinkAreDropped", "<a href=x>   Text</a>", "<x> Text"},
    {"AnchorName", "Ende<a name=teil2>Start", "Ende\r\n\r\n(Abschnitt: #teil2)\r\nStart"},
    {"EmptyHrefFallsBackToName", "x<a href=\"\" name=\"n\">y", "x\r\n\r\n(Abschnitt: #n)\r\ny"},
    {"LinkWithoutAttributes", "x<a>y</a>", "xy"},
    {"BrWithSlashMatchesNothing", "<br/>", ""},
    {"BrBlankSlashIsABreak", "x<br />y", "x\r\n\r\ny"},
    {"UnknownTagsGiveNothing", "x<span class=\"a\">y</span><img src=\"z\">", "xy"},
    {"BlanksCollapse", "a  \n\t b", "a b"},
    {"Headings", "<h1>T</h1>x<h5>y</h5><h6>z</h6>", "\r\n\r\nT\r\n\r\nx\r\n\r\ny\r\n\r\nz"},
    {"Div", "<div>x</div>y", "x\r\n--------------------------\r\n\r\ny"},
    {"TableRowEndIsATab", "<table><tr><td>a</td><td>b</td></tr></table>", "a\r\n\r\nb\r\n\r\n\t"},
    {"ControlCharactersPass", "a\x01" "b", "a\x01" "b"},

    // Line ends: never more than one empty line in a row.
    {"TwoParagraphs", "<p>Eins</p><p>Zwei</p>", "\r\n\r\nEins\r\n\r\nZwei\r\n\r\n"},
    {"ManyBreaks", "Eins<br><br><br><p>Zwei", "Eins\r\n\r\nZwei"},
    {"BlankAfterALineEndIsDropped", "Eins<br> &nbsp; Zwei", "Eins\r\n\r\nZwei"},
    // After a TAB between line ends the CR of a third line end would stand without its LF.
    {"LineEndsStayPairs", "<table><tr><td>a</td></tr><tr><td></td></tr></table>b", "a\r\n\r\n\t\tb"},

    // Unbalanced.
    {"ListTagsOutsideAListDoNothing", "<li>x</ul></ol>y", "xy"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BodyText, ::testing::ValuesIn(kBodyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Only what stands inside the body is text.

class WholeDocument : public ::testing::TestWithParam<Case>
{
};

TEST_P(WholeDocument, Converts)
{
    const Case &c = GetParam();
    EXPECT_EQ(DecodeHtml(QString::fromUtf8(c.html)), QString::fromUtf8(c.expected));
}

const Case kDocumentCases[] = {
    {"Empty", "", ""},
    {"FragmentWithoutBodyIsEmpty", "<p>Eins</p><p>Zwei</p>", ""},
    {"HeadIsDropped", "<html><head><title>Titel</title></head><body>Text</body></html>", "Text"},
    {"TextAfterBodyEndIsDropped", "<body>Text</body>danach", "Text"},
    {"SecondBodyDiscardsWhatCameBefore", "<body>Eins<body>Zwei</body>", "Zwei"},
    {"HtmlAloneStartsTheText", "<html>Text", "Text"},
    {"UpperCaseBody", "<HTML><HEAD>x</HEAD><BODY BGCOLOR=white>Text</BODY>", "Text"},
    {"DoctypeGivesNothing", "<!DOCTYPE html><html><body>Text", "Text"},
    {"TagOpenAtTheEndIsDropped", "<body>a <b", "a "},
    {"ReferenceOpenAtTheEndIsDropped", "<body>a &amp", "a "},
};
INSTANTIATE_TEST_SUITE_P(Cases, WholeDocument, ::testing::ValuesIn(kDocumentCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Numeric references give their Unicode character; malformed ones stay as text.

const Case kNumericCases[] = {
    {"Decimal", "&#65;&#0066;", "AB"},
    {"BeyondTheLowByte", "&#8364;", "€"},
    {"Hexadecimal", "&#x20AC; &#X20ac;", "€ €"},
    {"OutsideTheBasicPlane", "&#128512;&#x1F600;", "😀😀"},
    {"Windows1252Range", "&#150; &#x93;&#128;", "– “€"},
    {"UnassignedWindows1252Position", "&#129;", "\u0081"},
    {"LineEndsFoldToBlanks", "a&#10;b&#13;c", "a b c"},
    {"LettersAfterDigits", "&#12a;", "&#12a;"},
    {"BeyondThirtyTwoBits", "&#99999999999;", "&#99999999999;"},
    {"BeyondTheLastCodePoint", "&#x110000; &#1114112;", "&#x110000; &#1114112;"},
    {"LastCodePoint", "&#x10FFFF;", "\U0010FFFF"},
    {"Zero", "&#0; &#x0;", "&#0; &#x0;"},
    {"Surrogate", "&#xD800;&#57343;", "&#xD800;&#57343;"},
    {"NoDigits", "&#; &#x; &#xg;", "&#; &#x; &#xg;"},
    {"NoDigitsEndedByBlank", "x &# y", "x &#y"},
    {"TwoHashes", "&##65;", "&##65;"},
};

class NumericReference : public ::testing::TestWithParam<Case>
{
};

TEST_P(NumericReference, Converts)
{
    const Case &c = GetParam();
    const QString text = DecodeHtml(body(c.html));
    EXPECT_EQ(text, QString::fromUtf8(c.expected));
    EXPECT_FALSE(text.contains(QChar(0)));
}
INSTANTIATE_TEST_SUITE_P(Cases, NumericReference, ::testing::ValuesIn(kNumericCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Scripts, styles and comments give no text.

const Case kDroppedCases[] = {
    {"Script", "a<script>if (a < b && c) document.write('<body>x');</script>b", "ab"},
    {"ScriptEndInOtherCase", "a<SCRIPT type=\"text/javascript\">x</Script >b", "ab"},
    {"ScriptEndMustEndTheName", "a<script>x</scripts>y</script>b", "ab"},
    {"Style", "<style type=\"text/css\">p { font: 10pt Arial; } a:after { content: \"<p>\"; }</style>Text", "Text"},
    {"UnclosedScriptDropsTheRest", "a<script>x<p>y", "a"},
    {"Comment", "a<!-- <b>x</b> > -> noch Kommentar -->b", "ab"},
    {"EmptyComment", "a<!---->b", "ab"},
    {"ConditionalComment", "a<!--[if mso]><p>nur Outlook</p><![endif]-->b", "ab"},
    {"CommentEndsOnlyWithDashes", "a<!-->x-->b", "ab"},
    {"UnclosedCommentDropsTheRest", "a<!-- x<p>y", "a"},
    {"BodyInACommentDoesNotRestart", "Eins<!-- <body> -->Zwei", "EinsZwei"},
    {"BlanksAroundACommentCollapse", "a <!-- x --> b", "a b"},
};

class DroppedContent : public ::testing::TestWithParam<Case>
{
};

TEST_P(DroppedContent, Converts)
{
    const Case &c = GetParam();
    EXPECT_EQ(DecodeHtml(body(c.html)), QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Cases, DroppedContent, ::testing::ValuesIn(kDroppedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Wrapping at 75 columns.

// count words of nine characters: "wort00001 wort00002 ..."
QString words(int first, int count)
{
    QStringList list;
    for (int k = first; k < first + count; ++k)
        list.append(QStringLiteral("wort%1").arg(k, 5, 10, QLatin1Char('0')));
    return list.join(u' ');
}

QString inBody(const QString &html)
{
    return QStringLiteral("<body>") + html + QStringLiteral("</body>");
}

TEST(Wrapping, BreaksAtTheLastBlankOnceALineHolds75Characters)
{
    // Seven words and their blanks are 70 characters; the eighth word fills the line to 75
    // with its fifth character, and its sixth breaks the line before the word.
    EXPECT_EQ(DecodeHtml(inBody(words(1, 10))), words(1, 7) + QStringLiteral("\r\n") + words(8, 3));
    EXPECT_EQ(DecodeHtml(inBody(words(1, 24))),
              words(1, 7) + QStringLiteral("\r\n") + words(8, 7) + QStringLiteral("\r\n") + words(15, 7)
                  + QStringLiteral("\r\n") + words(22, 3));
}

TEST(Wrapping, ALineOf75CharactersBreaksOnlyWhenAnotherCharacterFollows)
{
    const QString line = words(1, 7) + QStringLiteral(" abcde");
    ASSERT_EQ(line.size(), 75);
    EXPECT_EQ(DecodeHtml(inBody(line)), line);
    // A line end is such a character.
    EXPECT_EQ(DecodeHtml(inBody(line + QStringLiteral("<br>x"))),
              words(1, 7) + QStringLiteral("\r\nabcde\r\n\r\nx"));
}

TEST(Wrapping, ALongWordIsNotBroken)
{
    const QString word(100, u'w');
    EXPECT_EQ(DecodeHtml(inBody(QStringLiteral("x ") + word + QStringLiteral(" y z"))),
              QStringLiteral("x\r\n") + word + QStringLiteral("\r\ny z"));
}

TEST(Wrapping, CountsCharactersNotUtf16Units)
{
    // Words of nine characters with one outside the basic plane: they wrap like ASCII words.
    QStringList list;
    for (int k = 1; k <= 10; ++k)
        list.append(QStringLiteral("😀ort%1").arg(k, 5, 10, QLatin1Char('0')));
    const QString text = DecodeHtml(inBody(list.join(u' ')));
    EXPECT_EQ(text, list.mid(0, 7).join(u' ') + QStringLiteral("\r\n") + list.mid(7).join(u' '));
}

// ---------------------------------------------------------------------------------------
// Lists.

TEST(Lists, BulletsAndNumbers)
{
    EXPECT_EQ(DecodeHtml(inBody(QStringLiteral("<ul><li>Eins<li>Zwei</ul>x"))), QStringLiteral("\r\n* Eins\r\n* Zweix"));
    EXPECT_EQ(DecodeHtml(inBody(QStringLiteral("<OL><LI> Eins <LI>Zwei<li>Drei</OL>"))),
              QStringLiteral("\r\n1. Eins \r\n2. Zwei\r\n3. Drei"));
    // A closing li gives an empty line between the items.
    EXPECT_EQ(DecodeHtml(inBody(QStringLiteral("Liste<ul><li>a</li><li>b</li></ul>"))),
              QStringLiteral("Liste\r\n* a\r\n\r\n* b\r\n\r\n"));
}

TEST(Lists, NestedItemsAreIndentedAndWrapUnderTheirText)
{
    // A numbered list, a bullet list in it, a numbered list in that: its item starts with
    // four blanks and its number; its wrapped lines are indented by the prefix's length.
    const QString html = QStringLiteral("<ol><li>Eins<ul><li>Punkt<ol><li>") + words(1, 15)
                         + QStringLiteral("</ol></ul><li>Zwei</ol>");
    const QString continuation = QStringLiteral("\r\n       "); // "    1. " is 7 characters
    EXPECT_EQ(DecodeHtml(inBody(html)), QStringLiteral("\r\n1. Eins\r\n  * Punkt\r\n    1. ") + words(1, 6)
                                            + continuation + words(7, 6) + continuation + words(13, 3)
                                            + QStringLiteral("\r\n2. Zwei"));
}

TEST(Lists, AfterAnInnerListTheOuterIndentWaitsForTheNextItem)
{
    // Until the next item, text keeps the inner item's prefix for its wrapped lines.
    const QString html = QStringLiteral("<ul><li>a<ol><li>b</ol> ") + words(1, 8) + QStringLiteral("<li>c</ul>");
    EXPECT_EQ(DecodeHtml(inBody(html)), QStringLiteral("\r\n* a\r\n  1. b ") + words(1, 6) + QStringLiteral("\r\n     ")
                                            + words(7, 2) + QStringLiteral("\r\n* c"));
}

TEST(Lists, NumbersGoOnWithBulletsAfter255)
{
    QString html = QStringLiteral("<ol>");
    for (int i = 0; i < 258; ++i)
        html += QStringLiteral("<li>x");
    html += QStringLiteral("</ol>");
    const QStringList lines = textLines(DecodeHtml(inBody(html)));
    ASSERT_EQ(lines.size(), 259);
    EXPECT_EQ(lines[1], QStringLiteral("1. x"));
    EXPECT_EQ(lines[255], QStringLiteral("255. x"));
    EXPECT_EQ(lines[256], QStringLiteral("* x"));
    EXPECT_EQ(lines[258], QStringLiteral("* x"));
}

TEST(Lists, DeepNestingIsIndentedAtMost16Lists)
{
    // Each enclosing list indents by two blanks, up to 16 of them: a few bytes of nested
    // lists cannot make every item a line of thousands of blanks.
    QString html;
    for (int i = 0; i < 17; ++i)
        html += QStringLiteral("<ul>");
    html += QStringLiteral("<li>a");
    EXPECT_EQ(DecodeHtml(inBody(html)), QStringLiteral("\r\n") + QString(32, u' ') + QStringLiteral("* a"));

    const int depth = 50000;
    html = QStringLiteral("<ul>").repeated(depth) + QStringLiteral("<li>x").repeated(depth);
    const QString text = DecodeHtml(inBody(html));
    EXPECT_EQ(text, (QStringLiteral("\r\n") + QString(32, u' ') + QStringLiteral("* x")).repeated(depth));
}

// ---------------------------------------------------------------------------------------
// Odd input never breaks the text apart.

TEST(OddInput, SurrogatesStayWhole)
{
    // A reference ended by a character outside the basic plane consumes all of it.
    EXPECT_EQ(DecodeHtml(inBody(QStringLiteral("a&amp😀b"))), QStringLiteral("a&b"));
    EXPECT_EQ(DecodeHtml(inBody(QStringLiteral("a&foo😀b"))), QStringLiteral("a&foo😀b"));
    // A lone surrogate in the input is passed on as it is.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(DecodeHtml(inBody(lone)), lone);
}

// Documents made of a mix of the pieces that give line ends, blanks and wrapping: every
// text keeps CR LF pairs, at most one empty line in a row and its lines within 75
// characters. The generator is seeded: the same documents every run.
TEST(OddInput, MixedPiecesKeepTheTextInShape)
{
    const QStringList pieces{
        QStringLiteral("<p>"),   QStringLiteral("</p>"),       QStringLiteral("<br>"),      QStringLiteral("<ul>"),
        QStringLiteral("<ol>"),  QStringLiteral("<li>"),       QStringLiteral("</li>"),     QStringLiteral("</ul>"),
        QStringLiteral("</ol>"), QStringLiteral("</tr>"),      QStringLiteral("</td>"),     QStringLiteral("</div>"),
        QStringLiteral("<h2>"),  QStringLiteral("<a href=x>"), QStringLiteral("<a name=y>"), QStringLiteral("&nbsp;"),
        QStringLiteral(" "),     QStringLiteral("\n"),         QStringLiteral("&#10;"),     QStringLiteral("&#x1F600;"),
        QStringLiteral("wort "), QStringLiteral("text"),       QStringLiteral("Langes-Wort-ohne-Leerzeichen-"),
        QStringLiteral("&amp"),  QStringLiteral("<b>"),        QStringLiteral("<!-- c -->"), QStringLiteral("ä"),
    };
    quint32 seed = 12345;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int document = 0; document < 3000; ++document) {
        QString html = QStringLiteral("<body>");
        const quint32 count = 1 + next(120);
        for (quint32 i = 0; i < count; ++i)
            html += pieces[next(quint32(pieces.size()))];
        const QString text = DecodeHtml(html);
        const QString problem = textProblems(text);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString() << "\nHTML: " << shown(html) << "\ntext: " << shown(text);
    }
}

} // namespace
