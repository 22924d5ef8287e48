// A formatted draft opened again: the composer's HTML read back into a document gives the
// same lines and, written again, the same HTML - however often a draft is saved and opened.

#include "ComposeTestSupport.h"

#include "compose/HtmlDraft.h"

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

struct DraftCase
{
    const char *name;
    std::function<void(Typist &)> type;
};

// Googletest finds this through argument-dependent lookup in this namespace and prints the case's
// name wherever a parameterised test reports its parameter, instead of the bytes of the struct.
void PrintTo(const DraftCase &c, std::ostream *out)
{
    *out << c.name;
}

class HtmlDraftRoundTrip : public ::testing::TestWithParam<DraftCase>
{
};

// Defined once, so every round of the formatting case types the same colour values.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

} // namespace

// The HTML of the typed document is read into a fresh document and written again, three times
// over. Each round, the plain text must equal the typed text and the HTML must equal the first
// HTML byte for byte. Any change that a reopen introduces therefore shows in round 0, and any
// change that builds up shows in a later round.
TEST_P(HtmlDraftRoundTrip, ReopensWithTheSameTextAndFormats)
{
    Typist typist;
    GetParam().type(typist);
    const QString first = typist.html();
    QString html = first;
    // Saved and opened three times: nothing drifts.
    for (int round = 0; round < 3; ++round) {
        // A new document each round, so nothing left from the previous read can hide a difference.
        QTextDocument reopened;
        // ASSERT ends the test here, because comparing the text of a document that was not read
        // would only add noise.
        ASSERT_TRUE(readComposedHtml(html, reopened));
        EXPECT_EQ(reopened.toPlainText(), typist.document().toPlainText()) << "round " << round;
        // The rewritten HTML feeds the next round, so the test checks a chain of reopens rather
        // than one reopen of the first HTML.
        html = RtfToHtml(reopened, kTitle);
        EXPECT_EQ(html, first) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, HtmlDraftRoundTrip,
    ::testing::Values(
        DraftCase{"lines and empty lines",
                  [](Typist &t) {
                      // Two paragraph() calls in a row leave an empty line between the texts. This
                      // case mixes one and several empty lines and ends on text rather than on a
                      // paragraph.
                      t.text(QStringLiteral("Hallo Bert,")).paragraph().paragraph().text(QStringLiteral("zwei"));
                      t.paragraph().text(QStringLiteral("drei")).paragraph().paragraph().paragraph();
                      t.text(QStringLiteral("Ende"));
                  }},
        DraftCase{"an empty first line", [](Typist &t) { t.paragraph().text(QStringLiteral("danach")); }},
        DraftCase{"bold, italic, colours and sizes across lines",
                  [](Typist &t) {
                      // Formats are nested inside each other (red on top of italic, green on top
                      // of size 18), so the reader must restore combinations as well as single
                      // formats.
                      t.text(QStringLiteral("fett "), bold()).text(QStringLiteral("rot kursiv"), colored(kRed, italic()));
                      t.paragraph().text(QStringLiteral("grün groß"), colored(kGreen, sized(18)));
                      t.paragraph().paragraph().text(QStringLiteral("Courier"), face(QStringLiteral("Courier New")));
                      t.text(QStringLiteral(" normal"));
                  }},
        DraftCase{"alignment",
                  [](Typist &t) {
                      // The alignment passed to paragraph() belongs to the line it starts; an
                      // empty left line precedes the centred one.
                      t.text(QStringLiteral("links")).paragraph().paragraph(Qt::AlignHCenter);
                      t.text(QStringLiteral("Mitte")).paragraph().paragraph(Qt::AlignRight).text(QStringLiteral("rechts"));
                  }},
        DraftCase{"lists",
                  [](Typist &t) {
                      // A bullet list is ended and followed by text, then a decimal list is left
                      // open at the very end of the document.
                      t.text(QStringLiteral("Liste:")).listItem().text(QStringLiteral("eins"));
                      t.listItem().text(QStringLiteral("zwei"), bold()).endList().text(QStringLiteral("danach"));
                      t.listItem(QTextListFormat::ListDecimal).text(QStringLiteral("erstens"));
                  }},
        DraftCase{"markup characters, links and text outside Latin-1",
                  [](Typist &t) {
                      // These are characters the writer must escape, plus a character beyond the
                      // Basic Multilingual Plane that QString holds as a surrogate pair.
                      t.text(QStringLiteral("a < b & \"c\" > d: 5 € – złoty 😀"));
                      // The writer turns such addresses into links, yet reading back must still
                      // give only the typed text.
                      t.paragraph().text(QStringLiteral("https://example.org/?a=1&b=2 und mailto:x@example.org"));
                      t.paragraph().text(QStringLiteral("\tEingerückt"));
                  }}));

TEST(HtmlDraft, OnlyTheComposersOwnHtmlIsRead)
{
    // This text must survive the refused read below.
    QTextDocument document;
    document.setPlainText(QStringLiteral("bleibt"));
    // HTML from another source is refused, and the target document keeps its earlier text.
    EXPECT_FALSE(readComposedHtml(QStringLiteral("<html><body><p>fremd</p></body></html>"), document));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("bleibt"));
    EXPECT_FALSE(isComposedHtml(QStringLiteral("<meta name=\"HTML-Generator\" content=\"Other 1.0\">")));

    // Sizes come back as points that give the same class again.
    for (int sizeClass = 1; sizeClass <= 7; ++sizeClass)
        EXPECT_EQ(FontSizeClass(pointSizeOfClass(sizeClass)), sizeClass) << sizeClass;

    // A damaged draft reads without crashing (a tag cut off, stray closing tags).
    Typist typist;
    typist.text(QStringLiteral("Text"), bold());
    QString html = typist.html();
    // Cutting just after the "<b" leaves the draft ending in an unfinished tag; left() copies the
    // string, so the full html stays for the next step.
    EXPECT_TRUE(readComposedHtml(html.left(html.indexOf(QStringLiteral("<b>")) + 2), document));
    // replace() changes html in place and inserts closing tags that were never opened. The read
    // must still succeed, and it leaves only "Text" as plain text.
    EXPECT_TRUE(readComposedHtml(html.replace(QStringLiteral("<b>"), QStringLiteral("</i></font></b>")), document));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Text"));
}
