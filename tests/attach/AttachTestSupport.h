#pragma once
// Shared by the attachment tests: messages written as text and read back, files and their
// modes, and a fixture that gives every test a fresh private temporary directory.

#include "mime/Message.h"
#include "mime/MsgClient.h"
#include "platform/TempDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarvio::test {

inline const QByteArray kHead = "From: anna@example.org\r\n"
                                "To: bernd@example.org\r\n"
                                "Subject: Anhang\r\n"
                                "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\n"
                                "MIME-Version: 1.0\r\n";

// One base64 attachment part (without its boundary line).
inline QByteArray base64Part(const QByteArray &type, const QByteArray &name, const QByteArray &bytes,
                             const QByteArray &disposition = "attachment", const QByteArray &contentId = {})
{
    QByteArray part = "Content-Type: " + type + "; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n";
    if (!disposition.isEmpty())
        part += "Content-Disposition: " + disposition + "; filename=\"" + name + "\"\r\n";
    if (!contentId.isEmpty())
        part += "Content-ID: " + contentId + "\r\n";
    part += "\r\n";
    const QByteArray encoded = bytes.toBase64();
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76)
        part += encoded.mid(pos, 76) + "\r\n";
    return part;
}

// A multipart/mixed message of the given parts (each a part's header and body).
inline QByteArray mixedMessage(const QList<QByteArray> &parts)
{
    QByteArray text = kHead + "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\nPreamble\r\n";
    for (const QByteArray &part : parts)
        text += "--XX\r\n" + part;
    return text + "--XX--\r\n";
}

inline QByteArray plainTextPart(const QByteArray &line)
{
    return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + line
        + "\r\n";
}

inline TIdMessage readMessage(const QByteArray &text)
{
    QList<QByteArray> lines = SplitLines(text);
    TIdMessage msg;
    EXPECT_TRUE(ReadMessageLines(lines, msg, LineForm::Plain));
    return msg;
}

inline TIdMessage readStoredLines(QList<QByteArray> lines)
{
    TIdMessage msg;
    EXPECT_TRUE(ReadMessageLines(lines, msg, LineForm::Stored));
    return msg;
}

// Every test starts and ends with a new, empty private temporary directory.
class PrivateTempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removePrivateTempDir();
        dir = privateTempDir();
        ASSERT_FALSE(dir.isEmpty());
    }
    void TearDown() override { removePrivateTempDir(); }

    QString dir; // with a trailing "/"
};

} // namespace tarvio::test
