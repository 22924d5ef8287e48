// "mailto:" links as the program gets them from a clicked link or the command line: the
// fields they fill, their percent-decoding, and the line breaks that must not reach a header.

#include "ComposeTestSupport.h"

#include "compose/Mailto.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// One table row: a label, the text as ParseMailto gets it, and all five fields it must yield.
// Every field is compared, so {} requires that field to be empty.
struct MailtoCase {
    const char *name;
    QString text;
    MailtoFields fields;
};

// Shows the row's label when googletest prints the parameter of a failing instance.
void PrintTo(const MailtoCase &c, std::ostream *out)
{
    *out << c.name;
}

class ParseMailtoTable : public ::testing::TestWithParam<MailtoCase> {};

TEST_P(ParseMailtoTable, Fields)
{
    // Each row is parsed once. The fields are then checked separately, so a failure names the
    // field that differs.
    const MailtoFields fields = ParseMailto(GetParam().text);
    const MailtoFields &expected = GetParam().fields;
    EXPECT_EQ(fields.address, expected.address);
    EXPECT_EQ(fields.subject, expected.subject);
    EXPECT_EQ(fields.body, expected.body);
    EXPECT_EQ(fields.cc, expected.cc);
    EXPECT_EQ(fields.bcc, expected.bcc);
}

// Builds a QString from a UTF-16 literal, so expected values with characters outside ASCII do not
// pass through a narrow string literal.
QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Worked rows. "%C3%84" decodes as UTF-8 to "Ä", while a lone "%E4" is no valid UTF-8 and reads as
// Latin-1 "ä", and a cut-off "%C3" becomes "Ã". An encoded CR LF in subject, address or cc becomes
// one blank, so "Hallo%0D%0ABcc:…" stays a single subject line. In the body, CR, LF and CR LF each
// become CR LF. TAB is a blank in headers, and NUL, DEL, U+0085 and ESC are dropped everywhere.
// "+" stays a plus, "%" without two hex digits stays literal, and only the first subject and body
// count.
INSTANTIATE_TEST_SUITE_P(
    Mailto, ParseMailtoTable,
    ::testing::Values(
        MailtoCase{"address lower-cased, subject and body keep their case",
                   "mailto:Hans.Muster@Example.DE?subject=Wichtige%20Frage&body=Hallo%20Hans,%20WIE%20geht's?",
                   {"hans.muster@example.de", "Wichtige Frage", "Hallo Hans, WIE geht's?", {}, {}}},
        MailtoCase{"body without subject", "mailto:info@example.org?body=Bitte%20um%20R%C3%BCckruf",
                   {"info@example.org", {}, s(u"Bitte um Rückruf"), {}, {}}},
        MailtoCase{"only an address", "mailto:  Info@Example.org  ", {"info@example.org", {}, {}, {}, {}}},
        MailtoCase{"UTF-8 of two, three and four bytes",
                   "mailto:a@example.org?subject=%C3%84rger%20f%C3%BCr%20100%E2%82%AC%20%F0%9F%98%80",
                   {"a@example.org", s(u"Ärger für 100€ \U0001F600"), {}, {}, {}}},
        MailtoCase{"bytes that are no UTF-8 count as Latin-1",
                   "mailto:a@example.org?subject=K%E4se%20%C3&body=%C3%A4%E4%C3%28",
                   {"a@example.org", s(u"Käse Ã"), s(u"ääÃ("), {}, {}}},
        MailtoCase{"an encoded line break ends no header line but a body line",
                   "mailto:a@example.org?subject=Hallo%0D%0ABcc:%20boese@example.com"
                   "&body=Zeile1%0D%0AZeile2%0AZeile3%0DZeile4%0D%0A%0D%0A",
                   {"a@example.org", "Hallo Bcc: boese@example.com", "Zeile1\r\nZeile2\r\nZeile3\r\nZeile4\r\n\r\n",
                    {}, {}}},
        MailtoCase{"control characters: TAB a blank in headers, kept in the body, the others dropped",
                   "mailto:a@example.org?subject=a%09b%00c%7Fd%C2%85e%1Bf&body=a%09b%00c%7Fd%C2%85e%1Bf",
                   {"a@example.org", "a bcdef", "a\tbcdef", {}, {}}},
        MailtoCase{"a line break in the address", "mailto:a@example.org%0D%0ABcc:%20x@example.com",
                   {"a@example.org bcc: x@example.com", {}, {}, {}, {}}},
        MailtoCase{"a percent-encoded address", "mailto:J%C3%B6rg.M%C3%BCller%40Example.de",
                   {s(u"jörg.müller@example.de"), {}, {}, {}, {}}},
        MailtoCase{"a malformed percent stays as it is",
                   "mailto:a@example.org?subject=100%&body=50%25%2x%G0%4",
                   {"a@example.org", "100%", "50%%2x%G0%4", {}, {}}},
        MailtoCase{"plus is no blank, only the first equals sign splits",
                   "mailto:a+liste@example.org?subject=1+1=2&body=a+b",
                   {"a+liste@example.org", "1+1=2", "a+b", {}, {}}},
        MailtoCase{"encoded question mark and ampersand are text",
                   "mailto:a@example.org?subject=Frage%3F%20Ja%26Nein%3D?&body=x",
                   {"a@example.org", "Frage? Ja&Nein=?", "x", {}, {}}},
        MailtoCase{"no mailto", "Info@Example.org?subject=Hallo", {}},
        MailtoCase{"empty text", "", {}},
        MailtoCase{"scheme and field names in capitals", "MAILTO:Info@Example.org?SUBJECT=Test&Body=Text&CC=c@example.org",
                   {"info@example.org", "Test", "Text", "c@example.org", {}}},
        MailtoCase{"cc, bcc and to collected in order",
                   "mailto:a@example.org?to=B@Example.org&cc=c@example.org&cc=D@example.org"
                   "&bcc=e@example.org&to=f@example.org,%20g@example.org",
                   {"a@example.org, b@example.org, f@example.org, g@example.org", {}, {}, "c@example.org, D@example.org",
                    "e@example.org"}},
        MailtoCase{"to without an address", "mailto:?to=x@example.org&subject=Hi",
                   {"x@example.org", "Hi", {}, {}, {}}},
        MailtoCase{"a header line break in cc", "mailto:a@example.org?cc=c@example.org%0AX-Evil:%201",
                   {"a@example.org", {}, {}, "c@example.org X-Evil: 1", {}}},
        MailtoCase{"empty values and empty fields", "mailto:a@example.org?subject=&body&&cc=&bcc=%20&to=",
                   {"a@example.org", {}, {}, {}, {}}},
        MailtoCase{"nothing after the question mark", "mailto:a@example.org?", {"a@example.org", {}, {}, {}, {}}},
        MailtoCase{"the first subject and body count, other fields are ignored",
                   "mailto:a@example.org?subject=Eins&in-reply-to=%3Cx%40y%3E&subject=Zwei&body=A&x-foo=bar&body=B",
                   {"a@example.org", "Eins", "A", {}, {}}},
        MailtoCase{"percent-encoded field name", "mailto:a@example.org?%73ubject=Hallo",
                   {"a@example.org", "Hallo", {}, {}, {}}}));

} // namespace
