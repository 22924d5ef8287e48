// The composer's text as HTML: byte-exact documents for small texts typed in code, and the
// link pass on its own.

#include "ComposeTestSupport.h"

#include "compose/RtfToHtml.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Each case is checked against htmlHead() + body + htmlFoot(), so rows differ only in what the
// typed text writes inside the body.
struct GoldenCase {
    const char *name;
    std::function<void(Typist &)> type;
    QString body; // between the head and the foot
};

// Gives googletest the case's name when it prints the parameter.
void PrintTo(const GoldenCase &c, std::ostream *out)
{
    *out << c.name;
}

class RtfToHtmlGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RtfToHtmlGolden, WritesTheDocument)
{
    Typist typist;
    GetParam().type(typist);
    // Byte-exact comparison: every tag, attribute order and CR LF of the writer is fixed here.
    EXPECT_EQ(typist.html(), htmlHead() + GetParam().body + htmlFoot());
}

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

INSTANTIATE_TEST_SUITE_P(
    Documents, RtfToHtmlGolden,
    ::testing::Values(
        GoldenCase{"OneWordInTheDefaultFont", [](Typist &t) { t.text("Hallo"); },
                   "<p align=\"left\">Hallo</p>"},
        GoldenCase{"EmptyDocument", [](Typist &) {}, "<p align=\"left\"></p>"},
        GoldenCase{"BoldThenItalic",
                   [](Typist &t) { t.text("a", bold()).text("b", italic()).text("c"); },
                   "<p align=\"left\"><b>a</b><i>b</i>c</p>"},
        GoldenCase{"ItalicInsideBoldEndsWithTheBold",
                   [](Typist &t) {
                       // A format that is both bold and italic, so italic opens inside the bold
                       // run that is already open.
                       QTextCharFormat both = bold();
                       both.setFontItalic(true);
                       t.text("a", bold()).text("b", both).text("c", italic());
                   },
                   // Properly nested: the italic opened inside the bold is closed with it and
                   // opened again.
                   "<p align=\"left\"><b>a<i>b</i></b><i>c</i></p>"},
        GoldenCase{"LineEmptyLineLine",
                   [](Typist &t) {
                       // In the expected body, lines of one alignment share a <p> and end in
                       // "<br>" plus CR LF. A right-aligned line closes that <p> and opens
                       // another.
                       t.text("eins").paragraph().paragraph(Qt::AlignRight).text("drei");
                   },
                   "<p align=\"left\">eins<br>\r\n</p>\r\n<p align=\"right\">drei</p>"},
        GoldenCase{"LineBreakInsideAParagraph",
                   [](Typist &t) { t.text(QStringLiteral("eins\u2028zwei")).paragraph().text("drei"); },
                   "<p align=\"left\">eins<br>\r\nzwei<br>\r\ndrei</p>"},
        GoldenCase{"AlignmentsOfParagraphs",
                   [](Typist &t) {
                       // The expected body writes justified text as a bare <p> without an align
                       // attribute.
                       t.text("a").align(Qt::AlignHCenter).paragraph(Qt::AlignLeft);
                       t.paragraph(Qt::AlignJustify).text("b");
                   },
                   "<p align=\"center\">a<br>\r\n</p>\r\n<p>b</p>"},
        GoldenCase{"NestedColoursAreCarriedAcrossParagraphs",
                   [](Typist &t) {
                       // Blue is opened inside the red font tag. Both are closed before </p> and
                       // red is reopened in the next paragraph, where "schwarz" falls outside it.
                       t.text("rot", colored(kRed)).text("blau", colored(kBlue));
                       t.paragraph().paragraph().text("rot", colored(kRed)).text("schwarz");
                   },
                   "<p align=\"left\"><font color=\"#FF0000\">rot<font color=\"#0000FF\">blau"
                   "<br>\r\n</font></font></p>\r\n"
                   "<p align=\"left\"><font color=\"#FF0000\">rot</font>schwarz</p>"},
        GoldenCase{"BackToAnEarlierColourClosesTheInnerTag",
                   [](Typist &t) {
                       // Returning to the default colour closes the font tag rather than opening
                       // another.
                       t.text("a").text("b", colored(kRed)).text("c");
                   },
                   "<p align=\"left\">a<font color=\"#FF0000\">b</font>c</p>"},
        GoldenCase{"SizeAndFaceAreCarriedAcrossParagraphs",
                   [](Typist &t) {
                       // Size 20 points falls in class 6 (19 to 24 points, see the table below),
                       // and the expected tag names Arial as the face beside it. A change of face
                       // closes the whole tag and opens a new one with both attributes.
                       t.text("gross", sized(20)).paragraph().paragraph();
                       t.text("gross", sized(20)).text("fest", face("Courier New", sized(20)));
                   },
                   "<p align=\"left\"><font Face=\"Arial\" size=\"6\">gross<br>\r\n</font></p>\r\n"
                   "<p align=\"left\"><font Face=\"Arial\" size=\"6\">gross</font>"
                   "<font Face=\"Courier New\" size=\"6\">fest</font></p>"},
        GoldenCase{"BoldRedTextEndingItsBold",
                   [](Typist &t) {
                       // The font tag was opened inside <b>, so ending the bold closes both, and
                       // the red is then reopened alone.
                       t.text("a", colored(kRed, bold())).text("b", colored(kRed));
                   },
                   "<p align=\"left\"><b><font color=\"#FF0000\">a</font></b>"
                   "<font color=\"#FF0000\">b</font></p>"},
        GoldenCase{"BulletList",
                   [](Typist &t) {
                       // A list closes the open <p>, and each item becomes an <li> on a line of
                       // its own.
                       t.text("Vorher").listItem().text("eins", bold()).listItem().text("zwei");
                       t.endList().text("Nachher");
                   },
                   "<p align=\"left\">Vorher</p>\r\n<ul>\r\n<li><b>eins</b></li>\r\n"
                   "<li>zwei</li>\r\n</ul>\r\n<p align=\"left\">Nachher</p>"},
        GoldenCase{"NumberedListAtTheEnd",
                   [](Typist &t) {
                       t.text("Schritte").listItem(QTextListFormat::ListDecimal).text("eins");
                   },
                   "<p align=\"left\">Schritte</p>\r\n<ol>\r\n<li>eins</li>\r\n</ol>"},
        GoldenCase{"MarkupCharactersAndNonLatin1",
                   [](Typist &t) {
                       // "<", ">", "&" and quotes become entities, and Latin-1 letters stay as
                       // they are. Characters above Latin-1 become decimal references: U+20AC
                       // gives &#8364;, and the surrogate pair gives a single &#128512; rather
                       // than two references.
                       t.text(QStringLiteral("a<b> & \"c\" 5 \u20AC, \u00E4\u00DF \U0001F600"));
                   },
                   "<p align=\"left\">a&lt;b&gt; &amp; &quot;c&quot; 5 &#8364;, "
                   "\u00E4\u00DF &#128512;</p>"},
        GoldenCase{"Links",
                   [](Typist &t) {
                       t.text("Siehe http://example.com/?a=1&b=2 und <");
                       t.text("https://x.de/", bold()).text(">, auch www.x.de");
                   },
                   "<p align=\"left\">Siehe <a href=\"http://example.com/?a=1&amp;b=2\">"
                   "http://example.com/?a=1&amp;b=2</a> und &lt;<b><a href=\"https://x.de/\">"
                   "https://x.de/</a></b>&gt;, auch www.x.de</p>"}),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return info.param.name; });

TEST(RtfToHtml, TitleIsEscapedAndDefaultFontIsUsed)
{
    QTextDocument document;
    QTextCursor(&document).insertText("x");
    ComposeFont font;
    font.name = QStringLiteral("Times \"New\"");
    font.pointSize = 14;
    font.color = QColor(0x12, 0xAB, 0x0C);
    // The title contains markup characters, and the font name contains quotes, so both must be
    // escaped.
    const QString html = RtfToHtml(document, QStringLiteral("<T&>"), font);
    // The title element has a leading blank before its fixed prefix; the escaped title also
    // appears as a meta content value.
    EXPECT_TRUE(html.contains(QStringLiteral("<title> HTML-Mail &lt;T&amp;&gt;</title>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("content=\"&lt;T&amp;&gt;\">"))) << html.toStdString();
    // Text without a colour or font of its own is in the default font: no tags around it.
    EXPECT_TRUE(html.endsWith(QStringLiteral(
        "<body><font Face=\"Times &quot;New&quot;\" size=\"4\">\r\n<p align=\"left\">x</p>"
        "</font>\r\n</body>\r\n</html>")))
        << html.toStdString();
}

TEST(FontSizeClass, MapsPointSizes)
{
    // Boundaries: up to 8 points gives class 1, 9–10 gives 2, 11–12 gives 3, 13–14 gives 4, 15–18
    // gives 5, 19–24 gives 6, and 25 or more gives 7. A negative size maps to 7, and zero maps to
    // 1.
    const std::pair<int, int> cases[] = {{-3, 7}, {0, 1}, {8, 1}, {9, 2}, {10, 2}, {11, 3},
                                         {12, 3}, {13, 4}, {14, 4}, {15, 5}, {18, 5}, {19, 6},
                                         {24, 6}, {25, 7}, {72, 7}};
    for (const auto &[points, size] : cases)
        EXPECT_EQ(FontSizeClass(points), size) << points;
}

TEST(LinkUrls, LinksAddressesInTextOnly)
{
    // The scheme is matched case-insensitively for http, https, ftp, mailto and news. A link ends
    // at a blank, tab, CR LF, tag, "&quot;" or "&gt;", and a scheme with nothing after it stays
    // plain text. Text inside a tag or an existing <a> element is left alone, but <abbr> does not
    // count as <a>.
    const std::pair<QString, QString> cases[] = {
        {"HTTP://Example.com/X", "<a href=\"HTTP://Example.com/X\">HTTP://Example.com/X</a>"},
        {"a mailto:a@b.de\tnews:de.test", "a <a href=\"mailto:a@b.de\">mailto:a@b.de</a>\t"
                                          "<a href=\"news:de.test\">news:de.test</a>"},
        {"ftp://f.de\r\nx", "<a href=\"ftp://f.de\">ftp://f.de</a>\r\nx"},
        {"www.example.com", "www.example.com"},
        {"http:// danach http://a.de", "http:// danach <a href=\"http://a.de\">http://a.de</a>"},
        {"http://", "http://"},
        {"&quot;http://a.de&quot; &lt;https://b.de&gt;",
         "&quot;<a href=\"http://a.de\">http://a.de</a>&quot; &lt;"
         "<a href=\"https://b.de\">https://b.de</a>&gt;"},
        {"<b>http://a.de</b>", "<b><a href=\"http://a.de\">http://a.de</a></b>"},
        // Addresses inside tags and existing links stay as they are.
        {"<img src=\"http://a.de/b.png\">", "<img src=\"http://a.de/b.png\">"},
        {"<a href=\"http://a.de\">http://a.de <b>mailto:x@y</b></a> ftp://c.de",
         "<a href=\"http://a.de\">http://a.de <b>mailto:x@y</b></a> "
         "<a href=\"ftp://c.de\">ftp://c.de</a>"},
        {"<abbr>http://a.de</abbr>", "<abbr><a href=\"http://a.de\">http://a.de</a></abbr>"},
        {"", ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(LinkUrls(input), expected) << input.toStdString();
}

} // namespace
