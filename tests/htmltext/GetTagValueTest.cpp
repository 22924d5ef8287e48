// GetTagValue: one attribute's value from the attribute text of a tag.

#include "HtmlTextTestSupport.h"

#include "htmltext/DecodeHtml.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// A parameter row: the attribute text of a tag, the key to look for including its "=", and the
// value expected back.
struct TagValueCase
{
    const char *name;
    const char *attributes;
    const char *key;
    const char *expected;
};

// Makes gtest show the case name instead of a dump of the struct's bytes.
void PrintTo(const TagValueCase &c, std::ostream *out)
{
    *out << c.name;
}

class TagValue : public ::testing::TestWithParam<TagValueCase>
{
};

TEST_P(TagValue, IsFound)
{
    const TagValueCase &c = GetParam();
    // The key carries its "=", so "href = \"x\"" with blanks is not found and gives an empty
    // value.
    EXPECT_EQ(GetTagValue(QString::fromUtf8(c.attributes), QString::fromUtf8(c.key)), QString::fromUtf8(c.expected));
}

// Matching is a case-insensitive substring search, so "data-href=" is found before "href=". Only
// double quotes delimit a value; an unquoted value runs to the end of the text.
const TagValueCase kCases[] = {
    {"Quoted", "href=\"http://example.org/a b\" target=\"_blank\"", "href=", "http://example.org/a b"},
    {"KeyInAnyCaseValueAsWritten", "HREF=\"Mailto:Anna@Example.org\"", "href=", "Mailto:Anna@Example.org"},
    {"UnquotedRunsToTheEnd", "href=x target=_blank", "href=", "x target=_blank"},
    {"SingleQuotesAreText", "href='x' target=y", "href=", "'x' target=y"},
    {"UnclosedQuoteRunsToTheEnd", "href=\"x y", "href=", "x y"},
    {"EmptyQuoted", "href=\"\" name=\"n\"", "href=", ""},
    {"AfterOtherAttributes", "class=\"c\" name=\"teil2\"", "name=", "teil2"},
    {"FirstOccurrenceAnywhere", "data-href=\"d\" href=\"y\"", "href=", "d"},
    {"BlanksAroundTheEqualsSign", "href = \"x\"", "href=", ""},
    {"Missing", "target=_top", "href=", ""},
    {"EmptyAttributes", "", "href=", ""},
    {"TextAfterTheClosingQuoteIsDropped", "href=\"a\"b\"", "href=", "a"},
};
INSTANTIATE_TEST_SUITE_P(Cases, TagValue, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
