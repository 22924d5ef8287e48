// The written HTML as a real consumer reads it: Python's html.parser gets the ISO-8859-1
// bytes and reports the text of the body, the link targets and any end tag that does not
// close the innermost open element.

#include "ComposeTestSupport.h"

#include "compose/RtfToHtml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// The parser decodes character references. It keeps a stack of open elements, skipping void ones,
// and records an error for every end tag that does not match the top of the stack and for each
// element left open at the end. It collects text only inside body, and the href of every link.
const char kParserScript[] = R"(
import html.parser, json, sys
VOID = {"br", "meta", "img", "hr"}
class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text, self.hrefs, self.errors, self.stack, self.body = [], [], [], [], False
    def handle_starttag(self, tag, attrs):
        if tag == "body":
            self.body = True
        if tag == "a":
            self.hrefs.append(dict(attrs).get("href"))
        if tag not in VOID:
            self.stack.append(tag)
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> with open %s" % (tag, self.stack))
        else:
            self.stack.pop()
        if tag == "body":
            self.body = False
    def handle_data(self, data):
        if self.body:
            self.text.append(data)
r = Reader()
r.feed(sys.stdin.buffer.read().decode("latin-1"))
r.close()
if r.stack:
    r.errors.append("left open: %s" % r.stack)
print(json.dumps({"text": "".join(r.text), "hrefs": r.hrefs, "errors": r.errors}))
)";

struct Reading {
    QString text;
    QStringList hrefs;
    QStringList errors;
};

// EXPECT is used instead of ASSERT because gtest's ASSERT macros can only be used in void
// functions. The HTML is sent as Latin-1, so the caller must first make sure every character fits
// in it.
Reading readWithPython(const QString &html)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    EXPECT_FALSE(python.isEmpty()) << "python3 not found";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(kParserScript)});
    EXPECT_TRUE(process.waitForStarted());
    process.write(html.toLatin1());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    Reading reading;
    reading.text = result.value("text").toString();
    for (const QJsonValue &href : result.value("hrefs").toArray())
        reading.hrefs.append(href.toString());
    for (const QJsonValue &error : result.value("errors").toArray())
        reading.errors.append(error.toString());
    return reading;
}

// The body text as the parser gives it, with the line ends of the markup made single LFs.
QString normalized(QString text)
{
    // The markup's line ends show up in the parser's text. CRLF becomes LF and the outer
    // whitespace is trimmed, so the expected strings can use single LFs.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

struct ConsumerCase {
    const char *name;
    // Drives a Typist to fill the document whose HTML the case checks.
    std::function<void(Typist &)> type;
    QString text;       // what the reader sees, paragraphs and lines as LFs
    QStringList hrefs;  // the link targets, decoded
};

void PrintTo(const ConsumerCase &c, std::ostream *out)
{
    *out << c.name;
}

class HtmlConsumer : public ::testing::TestWithParam<ConsumerCase> {};

TEST_P(HtmlConsumer, ReadsTheTypedTextAndLinks)
{
    Typist typist;
    GetParam().type(typist);
    const QString html = typist.html();
    // toLatin1 loses any character above 0xFF. Every character of the HTML must therefore fit, and
    // characters like the euro sign or an emoji can only appear as references.
    for (QChar c : html)
        ASSERT_LE(c.unicode(), 0xFF) << "not ISO-8859-1: " << html.toStdString();

    const Reading reading = readWithPython(html);
    // An empty error list means every end tag closed the innermost open element and nothing was
    // left open.
    EXPECT_EQ(reading.errors, QStringList()) << html.toStdString();
    EXPECT_EQ(normalized(reading.text), GetParam().text) << html.toStdString();
    EXPECT_EQ(reading.hrefs, GetParam().hrefs) << html.toStdString();
}

// Holds markup characters, quotes, a character beyond ISO-8859-1 and one beyond the Basic
// Multilingual Plane. The parser must return all of them unchanged, as text.
const QString kTricky = QStringLiteral("Preis: 5 \u20AC & \"mehr\" <b>nicht fett</b> \u00E4 \U0001F600");

// The last argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Documents, HtmlConsumer,
    ::testing::Values(
        ConsumerCase{"MarkupCharactersStayText", [](Typist &t) { t.text(kTricky); }, kTricky, {}},
        ConsumerCase{"AddressesWithQueryAndQuotes",
                     [](Typist &t) {
                         // The expected hrefs show where a link ends. The comma after the first
                         // address stays in the link, while the quotes and angle brackets around
                         // the others are left out. The parser decodes "&amp;" in the href back to
                         // "&".
                         t.text("Siehe http://example.com/?a=1&b=2, \"https://x.de/p\" und "
                                "<mailto:ich@example.de>");
                     },
                     "Siehe http://example.com/?a=1&b=2, \"https://x.de/p\" und "
                     "<mailto:ich@example.de>",
                     {"http://example.com/?a=1&b=2,", "https://x.de/p", "mailto:ich@example.de"}},
        ConsumerCase{"FormattingAcrossLinesParagraphsAndLists",
                     [](Typist &t) {
                         QTextCharFormat boldRed = colored(Qt::red, bold());
                         t.text("fett ", bold()).text("und rot ", boldRed);
                         t.text("rot http://a.de/x", colored(Qt::red)).paragraph();
                         t.text("zweite ", italic()).text("Zeile", sized(20, italic()));
                         // One paragraph() call gives a single LF in the text. Two in a row give
                         // an empty line before "Absatz".
                         t.paragraph().paragraph().text("Absatz", colored(Qt::blue, bold()));
                         t.listItem().text("Punkt <1>", bold());
                         t.listItem().text("Punkt ", italic()).text("2", colored(Qt::red));
                         // The list is expected with one LF between its items and an empty line
                         // before and after it.
                         t.endList().text("Ende", face("Courier New"));
                     },
                     "fett und rot rot http://a.de/x\nzweite Zeile\n\nAbsatz\n\nPunkt <1>\n"
                     "Punkt 2\n\nEnde",
                     {"http://a.de/x"}}),
    [](const ::testing::TestParamInfo<ConsumerCase> &info) { return info.param.name; });

} // namespace
