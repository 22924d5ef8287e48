// HTML files as bytes: the charset a meta tag names, and the text the bytes decode to.

#include "HtmlTextTestSupport.h"

#include "htmltext/HtmlFile.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// One row of the meta-charset table: the case name, which also becomes the test name, the HTML
// bytes, and the charset expected back, or empty when none should be found.
struct CharsetCase
{
    const char *name;
    const char *html;
    const char *expected;
};

// Lets googletest print only the case name for a failing parameter, not a raw dump of the struct.
void PrintTo(const CharsetCase &c, std::ostream *out)
{
    *out << c.name;
}

class MetaCharset : public ::testing::TestWithParam<CharsetCase>
{
};

TEST_P(MetaCharset, IsFound)
{
    const CharsetCase &c = GetParam();
    EXPECT_EQ(htmlMetaCharset(QByteArray(c.html)), QByteArray(c.expected));
}

// The cases show these rules. The value comes back lowercased. Quotes and blanks around the equals
// sign are dropped. The first meta that names a charset wins. A tag that only starts with "meta"
// does not count. An empty value gives empty. An unclosed meta still yields its value.
const CharsetCase kCharsetCases[] = {
    {"CharsetAttribute", "<html><head><meta charset=\"ISO-8859-1\"></head>", "iso-8859-1"},
    {"HttpEquiv", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Windows-1252\">", "windows-1252"},
    {"HttpEquivContentFirst", "<meta content=\"text/html;charset=utf-8\" http-equiv=\"content-type\" />", "utf-8"},
    {"SingleQuotesAndBlanks", "<meta charset = 'koi8-r'/>", "koi8-r"},
    {"FirstMetaThatNamesOne", "<meta name=\"viewport\" content=\"width=device-width\"><meta charset=utf-8><meta charset=latin1>", "utf-8"},
    {"NoMeta", "<html><body>charset=latin1</body></html>", ""},
    {"OtherTagThatStartsWithMeta", "<metadata charset=latin1>", ""},
    {"CharsetWithoutValue", "<meta charset=>", ""},
    {"UnclosedMeta", "<meta charset=\"iso-8859-15", "iso-8859-15"},
};
// The name generator turns each case name into its test name, so the names must be unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, MetaCharset, ::testing::ValuesIn(kCharsetCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BytesCase
{
    const char *name;
    // This is a QByteArray rather than a C string so that the UTF-16 case can keep its zero bytes;
    // that case is built with an explicit length of 10.
    QByteArray bytes;
    const char *expected; // UTF-8
};

void PrintTo(const BytesCase &c, std::ostream *out)
{
    *out << c.name;
}

class HtmlBytes : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P(HtmlBytes, Decode)
{
    const BytesCase &c = GetParam();
    EXPECT_EQ(decodeHtmlBytes(c.bytes), QString::fromUtf8(c.expected));
}

// The adjacent literals such as "Gr\xFC\xDF" "e" stop the hex escape from swallowing the following
// letter. The cases show these rules. Bytes without a meta decode as UTF-8. An unknown charset
// decodes as UTF-8 when the bytes are valid UTF-8, and otherwise as Windows-1252. A byte order
// mark outranks the meta and is dropped. A meta naming UTF-16 in ASCII bytes is not followed.
const BytesCase kBytesCases[] = {
    {"Utf8WithoutMeta", "Gr\xC3\xBC\xC3\x9F" "e", "Grüße"},
    {"Latin1ByMeta", "<meta charset=\"ISO-8859-1\">Gr\xFC\xDF" "e", "<meta charset=\"ISO-8859-1\">Grüße"},
    {"Windows1252ByHttpEquiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\x80",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">€"},
    {"UnknownCharsetValidUtf8", "<meta charset=x-unbekannt>\xC3\xA4", "<meta charset=x-unbekannt>ä"},
    {"UnknownCharsetOtherwiseWindows1252", "<meta charset=x-unbekannt>\xE4\x96", "<meta charset=x-unbekannt>ä–"},
    {"Utf8ByteOrderMarkBeforeMeta", "\xEF\xBB\xBF<meta charset=iso-8859-1>\xC3\xA4", "<meta charset=iso-8859-1>ä"},
    {"Utf16ByteOrderMark", QByteArray("\xFF\xFE<\0b\0>\0\xE4\0", 10), "<b>ä"},
    {"Utf16InMetaOfAsciiBytes", "<meta charset=utf-16>\xC3\xA4", "<meta charset=utf-16>ä"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HtmlBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HtmlFile, DecodesByItsMetaCharsetThenConverts)
{
    const QByteArray bytes = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                             "<title>Gru\xDF</title></head><body><p>Gr\xFC\xDF" "e &#8364;</p></body></html>";
    // The title gives no text, the paragraph comes out framed by CR LF pairs, and the numeric
    // entity becomes the euro sign.
    EXPECT_EQ(decodeHtmlFile(bytes), QStringLiteral("\r\n\r\nGrüße €\r\n\r\n"));
}

} // namespace
