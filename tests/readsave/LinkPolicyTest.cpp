// Links from messages: only http, https and mailto open; every other scheme is refused
// with the warning. And which text of a line the raw text window takes as a link.

#include "read/save/LinkPolicy.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tarvio;

namespace {

// One address for decideLink, the kind it must get, and the URL it must open.
struct DecisionCase
{
    const char *address;
    LinkKind kind;
    const char *url; // what is opened; empty for a refused address
};

// Lets GoogleTest name a failing case by its address instead of printing the struct's bytes.
void PrintTo(const DecisionCase &c, std::ostream *out)
{
    *out << '"' << c.address << '"';
}

class LinkDecisionTest : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P(LinkDecisionTest, OpensOnlyWebPagesAndMailAddresses)
{
    const DecisionCase &c = GetParam();
    const QString address = QString::fromUtf8(c.address);
    const LinkVerdict verdict = decideLink(address);
    EXPECT_EQ(verdict.kind, c.kind);
    // A refused verdict must not allow, must carry no URL, and must warn with the address exactly
    // as it was passed. For the empty address, the message has nothing between the words.
    if (c.kind == LinkKind::Refused) {
        EXPECT_FALSE(verdict.allowed());
        EXPECT_TRUE(verdict.url.isEmpty());
        EXPECT_EQ(verdict.message, QStringLiteral("Kann Programm %1 nicht starten.").arg(address));
    } else {
        // An allowed verdict carries the normalized URL as text and no message.
        EXPECT_TRUE(verdict.allowed());
        EXPECT_EQ(verdict.url.toString(), QString::fromUtf8(c.url));
        EXPECT_TRUE(verdict.message.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkDecisionTest,
    ::testing::Values(
        DecisionCase{"http://example.org/a?b=1#c", LinkKind::Web, "http://example.org/a?b=1#c"},
        DecisionCase{"HTTPS://Example.org/Pfad", LinkKind::Web, "https://example.org/Pfad"},
        DecisionCase{"  https://example.org/  ", LinkKind::Web, "https://example.org/"},
        DecisionCase{"www.example.org/seite", LinkKind::Web, "http://www.example.org/seite"},
        DecisionCase{"mailto:anna@example.org", LinkKind::Mailto, "mailto:anna@example.org"},
        DecisionCase{"MAILTO:anna@example.org?subject=Hallo", LinkKind::Mailto, "mailto:anna@example.org?subject=Hallo"},
        DecisionCase{"mailto:", LinkKind::Refused, ""},
        DecisionCase{"mailto:?subject=nur", LinkKind::Refused, ""},
        DecisionCase{"http:///ohne-host", LinkKind::Refused, ""},
        DecisionCase{"https:", LinkKind::Refused, ""},
        DecisionCase{"file:///etc/passwd", LinkKind::Refused, ""},
        DecisionCase{"file://localhost/home/anna/.bashrc", LinkKind::Refused, ""},
        DecisionCase{"/usr/bin/xterm", LinkKind::Refused, ""},
        DecisionCase{"javascript:alert(1)", LinkKind::Refused, ""},
        DecisionCase{"data:text/html,<script>alert(1)</script>", LinkKind::Refused, ""},
        DecisionCase{"ftp://example.org/datei.exe", LinkKind::Refused, ""},
        DecisionCase{"news:de.comp.mail", LinkKind::Refused, ""},
        DecisionCase{"smb://server/freigabe/setup.exe", LinkKind::Refused, ""},
        DecisionCase{"sftp://example.org/x", LinkKind::Refused, ""},
        DecisionCase{"Programm.desktop", LinkKind::Refused, ""},
        DecisionCase{"", LinkKind::Refused, ""}));

// linkAt only finds the link text under a column and does not judge it. So file: and javascript:
// links are returned here, although decideLink refuses them.
TEST(LinkAtTest, FindsTheLinkUnderTheColumn)
{
    struct Case
    {
        const char *line;
        const char *at;   // the column is where this text begins in the line (empty: column 0)
        const char *link; // expected; empty: no link there
    };
    // Expected edges: a trailing period is cut off, so clicking the period finds no link.
    // Parentheses inside a URL stay when balanced, but the enclosing pair is dropped. Quotes and
    // angle brackets end a link. A bare mail address, a host after "from" and a clock time are no
    // links. A scheme glued to a preceding letter is not recognized. With two links on a line, the
    // one under the column wins.
    const Case cases[] = {
        {"Siehe https://example.org/a. Danke", "https", "https://example.org/a"},
        {"Siehe https://example.org/a. Danke", "example", "https://example.org/a"},
        {"Siehe https://example.org/a. Danke", "a. Danke", "https://example.org/a"},
        {"Siehe https://example.org/a. Danke", ". Danke", ""},
        {"Siehe https://example.org/a. Danke", "Siehe", ""},
        {"Siehe https://example.org/a. Danke", "Danke", ""},
        {"(https://de.wikipedia.org/wiki/A_(B))", "wiki", "https://de.wikipedia.org/wiki/A_(B)"},
        {"From: Anna <mailto:anna@example.org>", "anna@", "mailto:anna@example.org"},
        {"From: Anna <anna@example.org>", "anna@", ""},
        {"Received: from mx.example.org", "from", ""},
        {"Date: Tue, 5 Mar 2024 14:03:00 +0100", "14:03", ""},
        {"Klick file:///etc/passwd bitte", "etc", "file:///etc/passwd"},
        {"x javascript:alert(1)", "alert", "javascript:alert(1)"},
        {"besuche www.example.org, morgen", "example", "www.example.org"},
        {"xhttp://nicht.verlinkt", "nicht", ""},
        {"a http://eins.example b http://zwei.example", "zwei", "http://zwei.example"},
        {"\"http://in.anfuehrung\"", "in.", "http://in.anfuehrung"},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        // The column is where the at text first occurs. If at is missing, indexOf gives -1, which
        // the assert below rejects before linkAt is called.
        const qsizetype column = *c.at ? line.indexOf(QString::fromUtf8(c.at)) : 0;
        ASSERT_GE(column, 0) << c.line;
        EXPECT_EQ(linkAt(line, column), QString::fromUtf8(c.link)) << c.line << " at " << c.at;
    }
    // A negative column and one past the end of the line both give a null string; 99 lies beyond
    // the 16 characters of this line.
    EXPECT_EQ(linkAt(QStringLiteral("http://a.example"), -1), QString());
    EXPECT_EQ(linkAt(QStringLiteral("http://a.example"), 99), QString());
}

} // namespace
