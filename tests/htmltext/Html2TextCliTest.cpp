// tarvio-cli html2text: the built tool run as a script would run it.

#include "HtmlTextTestSupport.h"

#include "support/RunCli.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio::test;

namespace {

// Each test writes its input files into a fresh temporary directory.
class Html2TextCli : public ::testing::Test
{
protected:
    // EXPECT_NO_FATAL_FAILURE records a failed write but still returns the path, so the test goes
    // on and its own checks fail.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_NO_FATAL_FAILURE(writeFile(path, bytes));
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(Html2TextCli, FileInTheCharsetOfItsMetaTag)
{
    // The bytes are Latin-1 and must be decoded by the meta tag's charset; the output is UTF-8,
    // and the paragraph starts with two CR LF pairs.
    const QString path = file(QStringLiteral("latin1.html"),
                              "<html><head><meta charset=\"ISO-8859-1\"></head>"
                              "<body><p>Gr\xFC\xDF" "e aus K\xF6ln &#8364;</p><ul><li>eins<li>zwei</ul></body></html>");
    const CliResult result = runCli({QStringLiteral("html2text"), path});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("\r\n\r\nGrüße aus Köln €\r\n\r\n* eins\r\n* zwei").toUtf8());
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
}

TEST_F(Html2TextCli, StandardInput)
{
    const QByteArray html = "<body>Hallo <b>Welt</b> \xE2\x82\xAC</body>";
    // Both no file argument and "-" make the tool read the HTML from standard input.
    for (const QStringList &arguments : {QStringList{QStringLiteral("html2text")}, QStringList{QStringLiteral("html2text"), QStringLiteral("-")}}) {
        const CliResult result = runCli(arguments, html);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, QByteArray("Hallo *Welt* \xE2\x82\xAC"));
    }
}

TEST_F(Html2TextCli, EmptyInputGivesNoText)
{
    const CliResult result = runCli({QStringLiteral("html2text"), file(QStringLiteral("leer.html"), {})});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(Html2TextCli, UnreadableFileIsAnError)
{
    const QString missing = dir.filePath(QStringLiteral("fehlt.html"));
    // A missing file and a directory both fail to read: exit code 1, nothing on standard output,
    // and a message naming the path.
    for (const QString &path : {missing, dir.path()}) {
        const CliResult result = runCli({QStringLiteral("html2text"), path});
        EXPECT_EQ(result.exitCode, 1) << path.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("Kann %1 nicht lesen").arg(path).toUtf8())) << result.err.toStdString();
    }
}

TEST_F(Html2TextCli, MoreThanOneFileIsAUsageError)
{
    // Exit code 2 separates a wrong command line from the read error, which gives 1.
    const CliResult result = runCli({QStringLiteral("html2text"), QStringLiteral("a.html"), QStringLiteral("b.html")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_FALSE(result.err.isEmpty());
}

} // namespace
