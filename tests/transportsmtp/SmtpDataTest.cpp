// The bytes after DATA: the transmitted form, dot-stuffed in every branch of the writer,
// with no bare CR or LF, so that no body line can end the data early.

#include "SmtpTestServer.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tarvio;
using namespace tarvio::test;

namespace {

class SmtpData : public SmtpFixture
{
protected:
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The data as the server reads it: lines at CR LF up to the first line "."; the rest
    // (which a server would take as commands) separately.
    struct Received
    {
        QByteArrayList lines; // dot-unstuffed, without the end line
        QByteArray afterEnd;
    };
    static Received receive(const QByteArray &data)
    {
        Received r;
        qsizetype pos = 0;
        while (pos < data.size()) {
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0)
                break;
            QByteArray line = data.mid(pos, end - pos);
            pos = end + 2;
            if (line == ".") {
                r.afterEnd = data.mid(pos);
                return r;
            }
            if (line.startsWith('.'))
                line.remove(0, 1);
            r.lines << line;
        }
        r.afterEnd = "<no end>";
        return r;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SmtpData, ExactBytesOfAMessageWithoutParts)
{
    TIdMessage msg = message();
    ASSERT_TRUE(send(msg));
    EXPECT_EQ(server.data, QByteArray("From: \"Anna\" <anna@example.org>\r\n"
                                      "Subject: Test\r\n"
                                      "To: bert@example.org\r\n"
                                      "Cc: cc@example.org\r\n"
                                      "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\n"
                                      "X-Priority: 3\r\n"
                                      "X-Mailer: Tarvio Test\r\n"
                                      "\r\n"
                                      "Hallo\r\n"
                                      "..\r\n"
                                      "..x\r\n"
                                      "...y\r\n"
                                      "Ende\r\n"
                                      ".\r\n"));
    // The message itself keeps its lines.
    EXPECT_EQ(msg.Body, (QList<QByteArray>{"Hallo", ".", ".x", "..y", "Ende"}));
}

// Every branch of the writer: the body lines "." and ".x" arrive as they are, and the
// data ends only at its own end.
TEST_F(SmtpData, DotLinesCannotEndTheDataInAnyBranch)
{
    const QList<QByteArray> dots = {"vorher", ".", ".x", "nachher"};
    const QString dotFile = file(QStringLiteral("punkte.txt"), ".\r\n.x\r\n..\r\n");
    const QString pdf = file(QStringLiteral("bericht.pdf"), QByteArray(200, '\x2e'));

    struct Case
    {
        const char *name;
        std::function<void(TIdMessage &)> build;
        int dotLines; // how many lines "." and ".x" each the body holds (-1: not counted)
    } cases[] = {
        {"no parts", [&](TIdMessage &m) { m.Body = dots; }, 1},
        {"plain and HTML alternative",
         [&](TIdMessage &m) {
             m.MessageParts.AddText("text/plain", dots).SetContentTransferEncoding("8bit");
             m.MessageParts.AddText("text/html", dots).SetContentTransferEncoding("8bit");
         },
         2},
        {"alternative, quoted-printable with soft breaks before a dot",
         [&](TIdMessage &m) {
             const QList<QByteArray> lines = {QByteArray(75, 'a') + ".", QByteArray(75, 'b') + ".x"};
             m.MessageParts.AddText("text/plain", lines);
             m.MessageParts.AddText("text/html", lines);
         },
         -1},
        {"attachment, body without parts",
         [&](TIdMessage &m) {
             m.Body = dots;
             m.ContentTransferEncoding = "8bit";
             m.MessageParts.AddAttachment(pdf, "application/pdf");
         },
         1},
        {"attachment and one text",
         [&](TIdMessage &m) {
             m.MessageParts.AddText("text/plain", dots).SetContentTransferEncoding("7bit");
             m.MessageParts.AddAttachment(pdf, "application/pdf");
         },
         1},
        {"attachment and alternative",
         [&](TIdMessage &m) {
             m.MessageParts.AddText("text/plain", dots).SetContentTransferEncoding("8bit");
             m.MessageParts.AddText("text/html", dots).SetContentTransferEncoding("binary");
             m.MessageParts.AddAttachment(pdf, "application/pdf");
         },
         2},
        {"text attachment sent as it is",
         [&](TIdMessage &m) {
             m.Body = dots;
             TIdAttachment &a = m.MessageParts.AddAttachment(dotFile, "text/plain");
             a.SetContentTransferEncoding("8bit");
             a.ExtraHeaders.AddValue("Content-ID", "<punkte@example.org>");
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        SmtpServer fake;
        connection.greeting = "220 mail.example.org ESMTP\r\n";
        connection.respond = [&fake](const QByteArray &w) { return fake.respond(w); };
        TkaSMTP client(connection);
        client.Host = QStringLiteral("mail.example.org");
        TIdMessage msg = message();
        msg.Body.clear();
        c.build(msg);
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(client.TransmitMail(msg)) << client.ReplyText().toStdString();

        const Received r = receive(fake.data);
        EXPECT_TRUE(r.afterEnd.isEmpty()) << "the data ended early; then came:\n" << r.afterEnd.constData();
        if (c.dotLines >= 0) {
            EXPECT_EQ(r.lines.count("."), c.dotLines);
            EXPECT_EQ(r.lines.count(".x"), c.dotLines);
        }
        // The server got the writer's transmitted form, byte for byte.
        EXPECT_EQ(fake.data, SmtpMessageData(msg).value_or("<none>"));
    }
}

TEST_F(SmtpData, BareCarriageReturnsAndLineFeedsBecomeLineEnds)
{
    TIdMessage msg = message();
    msg.Body = {"a\rb", "c\n.d", "e\r.", "f\r\n.g", ".\r.", "h\r"};
    ASSERT_TRUE(send(msg));
    const QByteArray body = server.data.mid(server.data.indexOf("\r\n\r\n") + 4);
    EXPECT_EQ(body, QByteArray("a\r\nb\r\nc\r\n..d\r\ne\r\n..\r\nf\r\n..g\r\n..\r\n..\r\nh\r\n\r\n.\r\n"));
    for (qsizetype i = 0; i < server.data.size(); ++i) {
        if (server.data[i] == '\r') {
            ASSERT_TRUE(i + 1 < server.data.size() && server.data[i + 1] == '\n') << "bare CR at " << i;
        }
        if (server.data[i] == '\n') {
            ASSERT_TRUE(i > 0 && server.data[i - 1] == '\r') << "bare LF at " << i;
        }
    }
}

TEST_F(SmtpData, LargeMessageGoesOutInLargeWrites)
{
    TIdMessage msg = message();
    msg.Body.clear();
    for (int i = 0; i < 30000; ++i)
        msg.Body << QByteArray(70, char('a' + i % 26));
    msg.ExtraHeaders.SetValue("X-Mailer", "Tarvio Test");
    const QByteArray expected = SmtpMessageData(msg).value_or("<none>");
    ASSERT_GT(expected.size(), 2 << 20);
    ASSERT_TRUE(send(msg));
    EXPECT_EQ(server.data, expected);
    EXPECT_EQ(server.dataWrites, int((expected.size() + (1 << 20) - 1) >> 20));
}
