// Images that travel with the message (parts by Content-ID, "data:" images), the decoder
// that refuses vector pictures, and the program's own web-bug picture.

#include "read/images/MessageImages.h"
#include "read/images/WebBugPicture.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Builds one message whose image parts are told apart by width (1, 2, 3 pixels), plus a part whose
// file "weg.png" is never written, a part with no stored path and an HTML text part that has a
// Content-ID.
class MessageImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // In this order: a part whose Content-ID merely contains "1" comes before the part
        // that is exactly "1".
        addImage("<logo1@example.org>", pngOf(1, 1));
        addImage("<1>", pngOf(2, 1));
        addImage("<Teil%2>", pngOf(3, 1));
        // This Content-ID goes into Headers, while addImage uses ExtraHeaders; "cid:weg" is still
        // found, so the lookup reads both header sets.
        TIdAttachment &gone = message.MessageParts.AddAttachment(dir.filePath(QStringLiteral("weg.png")), "image/png");
        gone.StoredPathName = dir.filePath(QStringLiteral("weg.png"));
        gone.Headers.SetValue("Content-ID", "<weg>");
        TIdAttachment &notStored = message.MessageParts.AddAttachment(QString(), "image/png");
        notStored.StoredPathName.clear();
        notStored.Headers.SetValue("Content-ID", "<ohnedatei>");
        // A Content-ID on a text part, so the lookup must reject it by type, not by a missing ID.
        message.MessageParts.AddText("text/html", {"<img src=cid:text>"}).Headers.SetValue("Content-ID", "<text>");
    }

    void addImage(const QByteArray &contentId, const QByteArray &bytes)
    {
        // Named after the part count before the part is added, so the files are "0.png", "1.png"
        // and "2.png" and never clash.
        const QString path = dir.filePath(QString::number(message.MessageParts.Count()) + QStringLiteral(".png"));
        ASSERT_NO_FATAL_FAILURE(writeFile(path, bytes));
        TIdAttachment &part = message.MessageParts.AddAttachment(path, "image/png");
        part.StoredPathName = path;
        part.ExtraHeaders.SetValue("Content-ID", contentId);
    }

    QTemporaryDir dir;
    TIdMessage message;
};

TEST_F(MessageImagesTest, PartsAreFoundByContentId)
{
    const struct
    {
        const char *address;
        bool found;
        int width; // of the image found; 0: no bytes
    } cases[] = {
        {"cid:logo1@example.org", true, 1},
        {"cid:1", true, 2},               // the exact Content-ID wins over one that contains it
        {"CID:LOGO1", true, 1},           // contained, without regard to case
        {"cid:logo1%40example.org", true, 1},
        {"cid:Teil%252", true, 3},
        {"cid:weg", true, 0},             // found, but its file is gone
        {"cid:ohnedatei", false, 0},      // a part without stored file does not count
        {"cid:text", false, 0},           // text parts are not images
        {"cid:", false, 0},
        {"logo1", false, 0},              // no ":" matches nothing
        {"cid:nirgends", false, 0},
    };
    for (const auto &c : cases) {
        // Pre-filled so the width-0 rows prove the bytes are cleared both when nothing is found
        // and when the found file is gone.
        QByteArray bytes("alt");
        EXPECT_EQ(FindInBoxAttach(message, QString::fromLatin1(c.address), &bytes), c.found) << c.address;
        if (c.width == 0)
            EXPECT_TRUE(bytes.isEmpty()) << c.address;
        else
            EXPECT_EQ(decodeImage(bytes).width(), c.width) << c.address;
    }
}

// Scheme and media type match without regard to case, parameters may precede ";base64", and a body
// without base64 is percent-decoded. A non-image or empty type, a missing comma or any non-data
// address gives empty bytes.
TEST(DataImages, OnlyImageTypesAreDecoded)
{
    const QByteArray png = pngOf(4, 2);
    const QString base64 = QString::fromLatin1(png.toBase64());
    EXPECT_EQ(decodeImage(dataImageBytes(QStringLiteral("data:image/png;base64,") + base64)).size(), QSize(4, 2));
    EXPECT_EQ(decodeImage(dataImageBytes(QStringLiteral("DATA:Image/PNG;charset=x;BASE64,") + base64)).size(), QSize(4, 2));
    EXPECT_EQ(decodeImage(dataImageBytes(QStringLiteral("data:image/png,") + QString::fromLatin1(png.toPercentEncoding())))
                  .size(),
              QSize(4, 2));
    for (const QString &address : {QStringLiteral("data:text/plain;base64,") + base64,
                                   QStringLiteral("data:;base64,") + base64, QStringLiteral("data:image/png;base64"),
                                   QStringLiteral("http://host/a.png")})
        EXPECT_TRUE(dataImageBytes(address).isEmpty()) << address.left(40).toStdString();
}

// An SVG whose image element points at a local PNG decodes to a null image, as do non-image bytes
// and empty input, while the same PNG given directly still decodes.
TEST(DecodeImage, VectorPicturesThatNameLocalFilesAreRefused)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("geheim.png"));
    ASSERT_NO_FATAL_FAILURE(writeFile(local, pngOf(5, 5)));
    // The href holds the absolute path of the PNG written just above, with no scheme.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "width='5' height='5'><image width='5' height='5' xlink:href='"
        + local.toUtf8() + "'/></svg>";

    EXPECT_TRUE(decodeImage(svg).isNull());
    EXPECT_TRUE(decodeImage("kein Bild").isNull());
    EXPECT_TRUE(decodeImage({}).isNull());
    EXPECT_EQ(decodeImage(pngOf(5, 5)).size(), QSize(5, 5));
}

// The picture must be a GIF89a that animates, loops for ever and has exactly two frames, each
// kWebBugPictureSize square and different from the other; its first frame must match webBugImage
// pixel for pixel.
TEST(WebBugPicture, AnAnimatedGifOfEighteenPixels)
{
    QByteArray bytes = webBugPicture();
    ASSERT_TRUE(bytes.startsWith("GIF89a"));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.supportsAnimation());
    EXPECT_EQ(reader.loopCount(), -1); // for ever

    QList<QImage> frames;
    while (reader.canRead()) {
        const QImage frame = reader.read();
        ASSERT_FALSE(frame.isNull()) << reader.errorString().toStdString();
        // Converted to one format so the two frames can be compared with each other and with
        // webBugImage by their pixels.
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    }
    ASSERT_EQ(frames.size(), 2);
    for (const QImage &frame : frames)
        EXPECT_EQ(frame.size(), QSize(kWebBugPictureSize, kWebBugPictureSize));
    EXPECT_NE(frames.at(0), frames.at(1));
    // The still picture is the first frame, pixel for pixel.
    for (int y = 0; y < kWebBugPictureSize; ++y)
        for (int x = 0; x < kWebBugPictureSize; ++x)
            ASSERT_EQ(frames.at(0).pixel(x, y), webBugImage().pixel(x, y)) << x << "," << y;
    // The corner is fully transparent, while (9, 9) is an opaque dark grey.
    EXPECT_EQ(qAlpha(webBugImage().pixel(0, 0)), 0);
    EXPECT_EQ(webBugImage().pixel(9, 9), qRgb(20, 20, 20));
}

} // namespace
