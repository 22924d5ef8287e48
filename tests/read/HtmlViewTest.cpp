// The HTML view never reads a file or goes to the network for a message: hostile HTML
// against a local HTTP port that counts connections, a local picture named by file:// and
// by a bare path, style sheets; parts of the message by Content-ID and pictures written
// into the document are shown.

#include "read/widgets/HtmlView.h"

#include "support/TestFiles.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace tarvio;
using namespace tarvio::test;

namespace {

QImage imageOf(const QVariant &value)
{
    return value.value<QImage>();
}

} // namespace

TEST(HtmlView, NothingIsFetchedFromTheNetOrTheDiskAndMessagePartsAreShown)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString port = QString::number(server.serverPort());

    QTemporaryDir dir;
    const QString localPicture = dir.filePath(QStringLiteral("geheim.png"));
    const QString partPicture = dir.filePath(QStringLiteral("teil.png"));
    ASSERT_NO_FATAL_FAILURE(writeFile(localPicture, pngOf(40, 30)));
    ASSERT_NO_FATAL_FAILURE(writeFile(partPicture, pngOf(7, 5)));
    TIdMessage message;
    TIdAttachment &attachment = message.MessageParts.AddAttachment(partPicture, "image/png");
    attachment.StoredPathName = partPicture;
    attachment.Headers.SetValue("Content-ID", "<bild@x>");

    const QString net = QStringLiteral("http://127.0.0.1:") + port;
    const QString html =
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1/s.css\">"
                       "<style>body { background: url(%1/bg.png) } @import url(%1/i.css);</style></head>"
                       "<body background=\"%1/body.png\" style=\"background-image:url('%1/b2.png')\">"
                       "<img src=\"file:///etc/passwd\"><img src=\"file://%2\"><img src=\"%2\">"
                       "<img src=\"%1/pixel.gif\" width=1 height=1><img src=\"cid:bild@x\">"
                       "<img src=\"data:image/png;base64,%3\"><table background=\"%1/t.png\"><tr><td>x</td></tr></table>"
                       "</body></html>")
            .arg(net, localPicture, QString::fromLatin1(pngOf(3, 2).toBase64()));
    THtmlView view;
    view.resize(600, 400);
    view.showHtml(html, &message);
    view.grab(); // laid out and painted: every image of the document was asked for
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(server.hasPendingConnections());
    const QStringList blocked = view.blockedResources();
    EXPECT_TRUE(blocked.contains(net + QStringLiteral("/pixel.gif"))) << blocked.join(u' ').toStdString();
    EXPECT_TRUE(blocked.contains(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(blocked.contains(QUrl::fromLocalFile(localPicture).toString()));
    EXPECT_FALSE(blocked.contains(QStringLiteral("cid:bild@x")));

    // What the view answers, asked directly: never the file, always a value.
    EXPECT_EQ(imageOf(view.loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(localPicture))).size(),
              QSize(16, 16));
    EXPECT_EQ(imageOf(view.loadResource(QTextDocument::ImageResource, QUrl(localPicture))).size(), QSize(16, 16));
    EXPECT_EQ(imageOf(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:bild@x")))).size(),
              QSize(7, 5));
    EXPECT_EQ(imageOf(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:fehlt@x")))).size(),
              QSize(16, 16));
    const QVariant sheet = view.loadResource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(localPicture));
    EXPECT_TRUE(sheet.isValid());
    EXPECT_TRUE(sheet.toString().isEmpty());
    const QVariant other = view.loadResource(QTextDocument::UserResource, QUrl::fromLocalFile(localPicture));
    EXPECT_TRUE(other.isValid());
    EXPECT_FALSE(other.toByteArray().contains("PNG"));
    EXPECT_EQ(connections, 0);

    // A link is not followed by the view.
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());
}
