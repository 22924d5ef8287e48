// The readable text of rich-text drafts written by the Windows version: a document as the
// rich edit control writes it, a table of single features, and malformed documents.

#include "ComposeTestSupport.h"

#include "compose/RtfText.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Builds a QString from a UTF-16 literal, so expected texts with non-ASCII letters avoid narrow
// literals.
QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

TEST(RtfToPlainText, DocumentOfTheRichEditControl)
{
    const QByteArray draft =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
        "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
        "\\pard\\lang1031\\f0\\fs20 Hallo \\b Welt\\b0\\par\r\n"
        "Gr\\'fc\\'dfe aus K\\'f6ln, \\cf1 M\\'e4rz\\cf0  kostet 5 \\u8364?.\\par\r\n"
        "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 Punkt eins\\par\r\n"
        "\\pard\\tab Einger\\'fcckt \\{Klammer\\} und \\\\Backslash\\line zweite Zeile\\par\r\n"
        "\\par\r\n"
        "}\r\n";
    // ASSERT first, since the conversion below tells nothing if the start is not recognised.
    ASSERT_TRUE(isRichTextDocument(draft));
    EXPECT_EQ(RtfToPlainText(draft), s(u"Hallo Welt\r\n"
                                       u"Grüße aus Köln, März kostet 5 €.\r\n"
                                       u"·\tPunkt eins\r\n"
                                       u"\tEingerückt {Klammer} und \\Backslash\r\nzweite Zeile\r\n"));
}

// One row of the feature and malformed tables: a label, the RTF bytes and the exact text expected.
struct RtfCase {
    const char *name;
    QByteArray rtf;
    QString text;
};

// Shows the label when googletest prints a failing row.
void PrintTo(const RtfCase &c, std::ostream *out)
{
    *out << c.name;
}

// The literal holds a NUL byte, so the length is passed explicitly; sizeof minus one drops only
// the terminating NUL. The literal is split before "c" because "\x01c" would be read as the single
// hex escape 0x1c.
QByteArray withControls()
{
    static const char text[] = "{\\rtf1 a\0b\x01" "c}";
    return QByteArray(text, sizeof text - 1);
}

class RtfToPlainTextTable : public ::testing::TestWithParam<RtfCase> {};

TEST_P(RtfToPlainTextTable, Text)
{
    // Byte input in, exact QString out; line ends are CR LF throughout.
    EXPECT_EQ(RtfToPlainText(GetParam().rtf), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Features, RtfToPlainTextTable,
    ::testing::Values(
        RtfCase{"plain text", R"({\rtf1 Hallo})", "Hallo"},
        RtfCase{"the last paragraph mark adds no line", R"({\rtf1 Hallo\par})", "Hallo"},
        RtfCase{"an empty last paragraph is a line end", R"({\rtf1 Hallo\par\par})", "Hallo\r\n"},
        RtfCase{"paragraph marks inside the text", R"({\rtf1 a\par\par b\par})", "a\r\n\r\nb"},
        RtfCase{"a line break at the end stays", R"({\rtf1 a\line})", "a\r\n"},
        RtfCase{"line ends of the source are no text", "{\\rtf1 Zei\r\nle\neins\r}", "Zeileeins"},
        RtfCase{"backslash before a line end is a paragraph", "{\\rtf1 a\\\nb\\\r\nc}", "a\r\nb\r\nc"},
        RtfCase{"the blank after a control word belongs to it", R"({\rtf1 \b fett\b0  normal\i0x})", "fett normalx"},
        RtfCase{"tab", R"({\rtf1 a\tab b})", "a\tb"},
        RtfCase{"escaped characters", R"({\rtf1 \{ \} \\})", "{ } \\"},
        RtfCase{"control symbols", R"({\rtf1 a\~b\-c\_d})", s(u"a\u00A0bc-d")},
        RtfCase{"typographic characters", R"({\rtf1 \lquote x\rquote \ldblquote y\rdblquote \emdash \endash \bullet})",
                s(u"‘x’“y”—–•")},
        RtfCase{"code page 1252 by default", R"({\rtf1 \'80 \'e4\'C4\'df})", s(u"€ äÄß")},
        RtfCase{"the document's code page", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", s(u"Привет")},
        RtfCase{"an unknown code page reads as 1252", R"({\rtf1\ansi\ansicpg99999 \'e4})", s(u"ä")},
        RtfCase{"unicode with its fallback skipped", R"({\rtf1 \u8364?\u228\'e4 x})", s(u"€ä x")},
        RtfCase{"negative unicode values", R"({\rtf1 \u-10179?\u-8704?})", s(u"\U0001F600")},
        RtfCase{"uc0: nothing to skip", R"({\rtf1\uc0 \u8364 x})", s(u"€x")},
        RtfCase{"uc2 skips two characters", R"({\rtf1\uc2 \u8364\'80\'80x})", s(u"€x")},
        RtfCase{"uc holds for its group only", R"({\rtf1 {\uc2 \u8364??}\u8364?a})", s(u"€€a")},
        RtfCase{"a group ends the fallback", R"({\rtf1 \u8364{b}})", s(u"€b")},
        RtfCase{"destinations without text",
                R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}})"
                R"({\info{\title Titel}{\author Autor}}{\*\generator Riched20;}{\*\unbekannt Text})"
                R"({\pict\wmetafile8 0102ab}{\header Kopf}{\footerl Fuss}Text})",
                "Text"},
        RtfCase{"binary data is never read as text", "{\\rtf1 A{\\pict\\bin4 }}{{}B}", "AB"},
        RtfCase{"a field shows its result", R"({\rtf1 {\field{\*\fldinst{HYPERLINK "http://x"}}{\fldrslt{Link}}}})",
                "Link"},
        RtfCase{"table cells", R"({\rtf1 \trowd a\cell b\cell\row c})", "a\tb\t\r\nc"}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, RtfToPlainTextTable,
    ::testing::Values(
        RtfCase{"empty", "", ""},
        RtfCase{"not closed", R"({\rtf1 Hallo)", "Hallo"},
        RtfCase{"closed too often", R"({\rtf1 Hallo}}}} Rest)", "Hallo"},
        RtfCase{"closing braces first", R"(}}}{\rtf1 x})", "x"},
        RtfCase{"a backslash at the end", "{\\rtf1 Hallo\\", "Hallo"},
        RtfCase{"a truncated hex byte", R"({\rtf1 a\'4)", "a"},
        RtfCase{"a hex byte without digits", R"({\rtf1 a\'zz})", "azz"},
        RtfCase{"a truncated unicode word", R"({\rtf1 a\u)", "a"},
        RtfCase{"a huge unicode value", R"({\rtf1 a\u99999999999999999999999 ?b})", "ab"},
        RtfCase{"a huge negative parameter", R"({\rtf1 \fs-99999999999999999999 a})", "a"},
        RtfCase{"a huge fallback length", R"({\rtf1 \uc99999999999 \u8364 abc\par d})", s(u"€")},
        RtfCase{"binary data longer than the document", R"({\rtf1 a\bin99999999999 bc})", "a"},
        RtfCase{"control characters in the source", withControls(), "abc"},
        RtfCase{"an ignorable mark alone", R"({\rtf1 \*x})", ""},
        RtfCase{"a minus without digits is text", R"({\rtf1 \fs- a})", "- a"}));

// A hundred thousand nested groups must be read to the end, both in visible text and inside the
// skipped \info destination.
TEST(RtfToPlainText, DeepNestingAndLongWords)
{
    const int depth = 100000;
    const QByteArray nested = "{\\rtf1 " + QByteArray(depth, '{') + "tief" + QByteArray(depth, '}') + " ende}";
    EXPECT_EQ(RtfToPlainText(nested), QStringLiteral("tief ende"));

    const QByteArray skippedDeep = "{\\rtf1 {\\info" + QByteArray(depth, '{') + "geheim" + QByteArray(depth, '}') + "}sichtbar}";
    EXPECT_EQ(RtfToPlainText(skippedDeep), QStringLiteral("sichtbar"));

    // A control word of 100002 letters ending in "par" is one unknown word, not \par. Its trailing
    // blank belongs to it, so only "x" remains.
    const QByteArray longWord = "{\\rtf1 \\" + QByteArray(100000, 'p') + "ar x}";
    EXPECT_EQ(RtfToPlainText(longWord), QStringLiteral("x"));
}

// Leading blanks and line ends are allowed and "{\rtf" without a version is enough, but the match
// is case-sensitive and nothing may come before it.
TEST(IsRichTextDocument, RecognisesTheStart)
{
    struct Case {
        QByteArray text;
        bool rtf;
    } cases[] = {
        {R"({\rtf1\ansi x})", true},
        {"  \r\n\t{\\rtf1", true},
        {R"({\rtf)", true},
        {R"({\RTF1 x})", false},
        {R"(Hallo {\rtf1 x})", false},
        {R"({\rt)", false},
        {R"(\rtf1)", false},
        {"", false},
        {"   ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isRichTextDocument(c.text), c.rtf) << c.text.toStdString();
}

} // namespace
