// Real HTML: the documentation pages installed under /usr/share/doc and the HTML bodies of
// the test messages. Every text converts and keeps its shape: CR LF line ends, lines within
// 75 characters unless they are one word, never two empty lines in a row.

#include "HtmlTextTestSupport.h"

#include "htmltext/DecodeHtml.h"
#include "htmltext/HtmlFile.h"
#include "mime/MsgClient.h"

#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

QStringList filesUnder(const QString &dir, const QStringList &patterns)
{
    QStringList files;
    QDirIterator it(dir, patterns, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The text/html parts of a message file, decoded by their charset (UTF-8 without one).
QStringList htmlBodies(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = ReadLines(file);
    TIdMessage msg;
    TKaMsgClient client(lines, LineForm::Plain);
    client.ReadHeader(msg, ".");
    client.ReadBody(msg);

    QStringList bodies;
    for (int i = 0; i < msg.MessageParts.Count(); ++i) {
        const TIdMessagePart &part = msg.MessageParts[i];
        const TIdText *text = part.AsText();
        QByteArray contentType = part.ContentType();
        if (i == 0 && part.Headers.IsEmpty())
            contentType = msg.ContentType;
        if (!text || !contentType.toLower().contains("text/html"))
            continue;
        const QString charset = contentTypeParameter(contentType, "charset");
        QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.toLatin1().constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        bodies.append(decoder.decode(text->Body.join("\r\n")));
    }
    if (msg.MessageParts.Count() == 0 && msg.ContentType.toLower().contains("text/html"))
        bodies.append(QString::fromUtf8(msg.Body.join("\r\n")));
    return bodies;
}

void expectInShape(const QString &what, const QString &text)
{
    const QString problem = textProblems(text);
    EXPECT_TRUE(problem.isEmpty()) << what.toStdString() << ": " << problem.toStdString();
}

TEST(RealHtml, DocumentationPagesConvert)
{
    const QStringList files = filesUnder(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.html"), QStringLiteral("*.htm")});
    if (files.isEmpty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    qsizetype withText = 0;
    for (const QString &path : files) {
        const QString text = decodeHtmlFile(readFile(path));
        expectInShape(path, text);
        if (!text.trimmed().isEmpty())
            ++withText;
    }
    // Pages have a body: most of them must give some text.
    EXPECT_GT(withText, files.size() / 2) << withText << " of " << files.size();
}

TEST(RealHtml, HtmlBodiesOfTheTestMessagesConvert)
{
    const QStringList files = filesUnder(QStringLiteral(TARVIO_FIXTURES_DIR), {QStringLiteral("*.eml")});
    qsizetype bodies = 0;
    for (const QString &path : files) {
        for (const QString &html : htmlBodies(path)) {
            ++bodies;
            expectInShape(path, DecodeHtml(html));
        }
    }
    for (const QString &path : filesUnder(QStringLiteral(TARVIO_FIXTURES_DIR), {QStringLiteral("*.html"), QStringLiteral("*.htm")})) {
        ++bodies;
        expectInShape(path, decodeHtmlFile(readFile(path)));
    }
    if (bodies == 0)
        GTEST_SKIP() << "no HTML bodies among the test messages";
}

TEST(RealHtml, TestMessageBodyGivesItsText)
{
    // The HTML alternative of a test message: "<p>Gr&uuml;&szlig;e</p>" and a line "..x"
    // (the file is an .eml file: its lines stand as they are).
    const QStringList bodies = htmlBodies(QStringLiteral(TARVIO_FIXTURES_DIR "/mime/two-text-parts.eml"));
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(DecodeHtml(bodies.first()), QStringLiteral("\r\n\r\nGrüße\r\n\r\n..x "));
}

} // namespace
