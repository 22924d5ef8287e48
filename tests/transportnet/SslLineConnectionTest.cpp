// The line connection against real servers on 127.0.0.1 (Dovecot, aiosmtpd, smtp-sink of
// the "mailservers" fixture) and against small servers of its own in a thread.
#include "servers/MailServers.h"
#include "transport/net/SslLineConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <ostream>
#include <thread>

// Readable failure messages for texts.
static std::ostream &operator<<(std::ostream &os, const QString &text)
{
    // Lets errorText() and other QStrings be streamed into gtest failure messages.
    return os << text.toStdString();
}

// Used by gtest to print QString values in failed comparisons.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints at most 200 bytes, so a failed comparison of multi-megabyte buffers stays readable.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.left(200).toStdString() << (bytes.size() > 200 ? "...\"" : "\"");
}

namespace tarvio {
// Indexes the names by the enumerator's value, so their order must match that of
// LineConnection::Result.
void PrintTo(LineConnection::Result result, std::ostream *os)
{
    static const char *const names[] = {"Ok", "Timeout", "Closed", "Aborted", "Error"};
    *os << names[int(result)];
}
} // namespace tarvio

namespace {

using tarvio::LineConnection;
using tarvio::SslLineConnection;
using tarvio::test::MailServers;
using Result = LineConnection::Result;

// Milliseconds; the deadline for connecting, reading and writing, and for every wait of the test
// servers.
constexpr int kTimeout = 10000;

// A server of the test's own in a thread: accepts one connection, runs the script on it,
// then keeps everything the client sends until the client closes.
class FakeServer
{
public:
    using Script = std::function<void(FakeServer &, QTcpSocket &)>;

    // The constructor blocks until the thread listens and has handed over its port, so port() is
    // valid and a client can connect as soon as the object exists. Port 0 lets the system choose a
    // free one.
    explicit FakeServer(Script script)
    {
        std::promise<quint16> port;
        std::future<quint16> portFuture = port.get_future();
        m_thread = std::thread([this, script, port = std::move(port)]() mutable {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            port.set_value(server.serverPort());
            // When no client comes within kTimeout, the thread ends without running the script.
            if (!server.waitForNewConnection(kTimeout))
                return;
            QTcpSocket *socket = server.nextPendingConnection();
            // The script runs on the server thread with blocking waits; this thread has no event
            // loop.
            script(*this, *socket);
            drainUntilClosed(*socket);
            delete socket;
        });
        m_port = portFuture.get();
    }
    // Joins the thread, which uses this object through its capture, so it never outlives it.
    ~FakeServer() { finish(); }

    quint16 port() const { return m_port; }
    // Waits for the server's end; everything it received.
    QByteArray finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

    // For scripts: reads until the received bytes hold marker.
    bool readUntil(QTcpSocket &socket, const QByteArray &marker)
    {
        while (!m_received.contains(marker)) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kTimeout))
                return false;
            m_received += socket.readAll();
        }
        return true;
    }
    // Without an event loop the written bytes leave only during the waits, so it loops until the
    // buffer is empty or a wait fails.
    static void send(QTcpSocket &socket, const QByteArray &data)
    {
        socket.write(data);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kTimeout)) {
        }
    }

private:
    // Ends when the socket is no longer connected or a wait runs out of time. Other failed waits,
    // such as the peer closing, go round once more and end at the state check.
    void drainUntilClosed(QTcpSocket &socket)
    {
        for (;;) {
            m_received += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            if (!socket.waitForReadyRead(kTimeout) && socket.error() == QAbstractSocket::SocketTimeoutError)
                break;
        }
        // Picks up bytes that were still buffered when the connection ended.
        m_received += socket.readAll();
    }

    std::thread m_thread;
    quint16 m_port = 0;
    QByteArray m_received;
};

class SslLineConnectionTest : public ::testing::Test
{
protected:
    // The description of the mail server fixture; without it no test here can run, so a failed
    // load ends the test.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(servers.load(&error)) << error;
    }

    // Records a failure for any result but Ok and still returns what was read, so the calling
    // expectation fails with a readable value.
    static QByteArray readLine(LineConnection &c)
    {
        QByteArray line;
        const Result result = c.readLine(line, kTimeout);
        EXPECT_EQ(result, Result::Ok) << c.errorText();
        return line;
    }
    // Sends one command and returns the first line of the reply.
    static QByteArray command(LineConnection &c, const QByteArray &text)
    {
        EXPECT_TRUE(c.write(text + "\r\n", kTimeout)) << c.errorText();
        return readLine(c);
    }
    // The lines of a POP3 multi-line answer up to the "." line.
    static QByteArrayList dotTerminated(LineConnection &c)
    {
        QByteArrayList lines;
        for (;;) {
            QByteArray line;
            if (c.readLine(line, kTimeout) != Result::Ok || line == ".")
                return lines;
            lines << line;
        }
    }
    // The lines of an SMTP reply (up to the line with a blank after the code).
    static QByteArrayList smtpReply(LineConnection &c)
    {
        QByteArrayList lines;
        for (;;) {
            QByteArray line;
            if (c.readLine(line, kTimeout) != Result::Ok)
                return lines;
            lines << line;
            if (line.size() < 4 || line.at(3) != '-')
                return lines;
        }
    }
    static QByteArrayList smtpCommand(LineConnection &c, const QByteArray &text)
    {
        EXPECT_TRUE(c.write(text + "\r\n", kTimeout)) << c.errorText();
        return smtpReply(c);
    }
    // Name and password come from the fixture's user table and are sent as UTF-8.
    void logIn(LineConnection &c, const QString &userName)
    {
        const tarvio::test::TestUser user = servers.user(userName);
        EXPECT_TRUE(command(c, "USER " + user.name.toUtf8()).startsWith("+OK"));
        EXPECT_TRUE(command(c, "PASS " + user.password.toUtf8()).startsWith("+OK"));
    }

    MailServers servers;
};

TEST_F(SslLineConnectionTest, PlainPop3DialogueTypedByHand)
{
    const QByteArray message = "Subject: Netztest\r\n\r\n.Punkt am Anfang\r\nEnde\r\n";
    QString error;
    // Puts a message into the mailbox first, so there is at least one to fetch and it is the
    // newest.
    ASSERT_TRUE(servers.deliver(QStringLiteral("netz"), message, &error)) << error;

    SslLineConnection c;
    ASSERT_TRUE(c.open(servers.host, servers.ports(QStringLiteral("pop3")).port, false, kTimeout)) << c.errorText();
    EXPECT_FALSE(c.isEncrypted());
    EXPECT_TRUE(readLine(c).startsWith("+OK"));
    logIn(c, QStringLiteral("netz"));

    // A STAT reply is "+OK", the message count and the size, three fields split at blanks.
    const QByteArrayList stat = command(c, "STAT").split(' ');
    ASSERT_EQ(stat.size(), 3);
    EXPECT_EQ(stat[0], "+OK");
    const int count = stat[1].toInt();
    ASSERT_GE(count, 1);

    // The newest message is ours; the server sends it dot-stuffed.
    EXPECT_TRUE(command(c, "RETR " + QByteArray::number(count)).startsWith("+OK"));
    // The connection hands lines over unchanged, so the stuffed line still starts with two dots.
    EXPECT_EQ(dotTerminated(c), QByteArrayList({"Subject: Netztest", "", "..Punkt am Anfang", "Ende"}));

    EXPECT_TRUE(command(c, "QUIT").startsWith("+OK"));
    QByteArray after;
    // After QUIT the server closes, and the next read reports Closed rather than a timeout or an
    // error.
    EXPECT_EQ(c.readLine(after, kTimeout), Result::Closed);
    c.close();
}

TEST_F(SslLineConnectionTest, Pop3StlsThenLoginOverTls)
{
    // The constructor takes the fixture's CA file as an extra trusted CA; the connection starts in
    // clear text.
    SslLineConnection c(servers.caFile);
    ASSERT_TRUE(c.open(servers.tlsHost, servers.ports(QStringLiteral("pop3")).port, false, kTimeout)) << c.errorText();
    EXPECT_TRUE(readLine(c).startsWith("+OK"));
    EXPECT_TRUE(command(c, "CAPA").startsWith("+OK"));
    EXPECT_TRUE(dotTerminated(c).contains("STLS"));
    EXPECT_TRUE(command(c, "STLS").startsWith("+OK"));
    // Upgrades the same connection in place, after the server's "+OK" to STLS.
    ASSERT_TRUE(c.startTls(kTimeout)) << c.errorText();
    EXPECT_TRUE(c.isEncrypted());
    logIn(c, QStringLiteral("netz"));
    EXPECT_TRUE(command(c, "STAT").startsWith("+OK "));
    EXPECT_TRUE(command(c, "QUIT").startsWith("+OK"));
    c.close();
}

// Implicit TLS, by host name and by address (the certificate names both).
class ImplicitTlsTest : public SslLineConnectionTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ImplicitTlsTest, Pop3sLogsIn)
{
    // setExtraCaFile is the other way to trust the fixture's CA, instead of the constructor.
    SslLineConnection c;
    c.setExtraCaFile(servers.caFile);
    // The fourth argument true starts TLS right at connect, so the greeting already arrives
    // encrypted.
    ASSERT_TRUE(c.open(QString::fromLatin1(GetParam()), servers.ports(QStringLiteral("pop3")).tlsPort, true, kTimeout))
        << c.errorText();
    EXPECT_TRUE(c.isEncrypted());
    EXPECT_TRUE(readLine(c).startsWith("+OK"));
    logIn(c, QStringLiteral("umlaut")); // a password with non-ASCII characters and a blank
    EXPECT_TRUE(command(c, "QUIT").startsWith("+OK"));
    c.close();
}

INSTANTIATE_TEST_SUITE_P(Hosts, ImplicitTlsTest, ::testing::Values("localhost", "127.0.0.1"));

// STARTTLS with aiosmtpd and a message of a few megabytes: the server must receive exactly
// the bytes written (large writes in chunks over TLS lose and reorder nothing).
TEST_F(SslLineConnectionTest, SmtpStartTlsDeliversTheBytesExactly)
{
    // About 3 MB; every seventh line starts with "..", so it is already dot-stuffed, and line
    // lengths vary from 0 to 89 fill bytes.
    QByteArray body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) {
        body += (i % 7 == 0 ? ".." : "") + QByteArray("Zeile ") + QByteArray::number(i) + ' '
            + QByteArray(i % 90, char('a' + i % 26)) + "\r\n";
    }
    // A random recipient picks out this message among everything the server has received, across
    // earlier runs too.
    const QByteArray recipient = "netz-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "@example.org";
    const QByteArray transmitted = "From: netz@example.org\r\nTo: " + recipient + "\r\nSubject: Gross\r\n\r\n" + body;

    SslLineConnection c(servers.caFile);
    ASSERT_TRUE(c.open(servers.tlsHost, servers.ports(QStringLiteral("smtp")).port, false, kTimeout)) << c.errorText();
    EXPECT_TRUE(smtpReply(c).value(0).startsWith("220"));
    EXPECT_TRUE(smtpCommand(c, "EHLO tarvio.test").contains("250-STARTTLS"));
    EXPECT_TRUE(smtpCommand(c, "STARTTLS").value(0).startsWith("220"));
    ASSERT_TRUE(c.startTls(kTimeout)) << c.errorText();
    EXPECT_TRUE(c.isEncrypted());
    EXPECT_TRUE(smtpCommand(c, "EHLO tarvio.test").value(0).startsWith("250"));
    const tarvio::test::TestUser user = servers.user(QStringLiteral("smtp1"));
    // The PLAIN response is NUL, user name, NUL, password, sent as Base64.
    const QByteArray plain = '\0' + user.name.toUtf8() + '\0' + user.password.toUtf8();
    EXPECT_TRUE(smtpCommand(c, "AUTH PLAIN " + plain.toBase64()).value(0).startsWith("235"));
    EXPECT_TRUE(smtpCommand(c, "MAIL FROM:<netz@example.org>").value(0).startsWith("250"));
    EXPECT_TRUE(smtpCommand(c, "RCPT TO:<" + recipient + ">").value(0).startsWith("250"));
    EXPECT_TRUE(smtpCommand(c, "DATA").value(0).startsWith("354"));
    // The whole body and the terminating dot line go out in one write call.
    ASSERT_TRUE(c.write(transmitted + ".\r\n", kTimeout)) << c.errorText();
    EXPECT_TRUE(smtpReply(c).value(0).startsWith("250"));
    EXPECT_TRUE(smtpCommand(c, "QUIT").value(0).startsWith("221"));
    c.close();

    bool found = false;
    for (const tarvio::test::ReceivedMessage &m : servers.received()) {
        if (!m.rcptTos.contains(QString::fromLatin1(recipient)))
            continue;
        found = true;
        EXPECT_TRUE(m.tls);
        EXPECT_EQ(m.authUser, user.name);
        EXPECT_EQ(m.mailFrom, QStringLiteral("netz@example.org"));
        // The server's copy must equal the sent bytes exactly; the message prints only the sizes,
        // not the data.
        EXPECT_TRUE(m.wire == transmitted) << "sent " << transmitted.size() << " bytes, received " << m.wire.size();
    }
    EXPECT_TRUE(found);
}

// How a connection is secured against which server of the fixture.
enum class Security { Stls, StartTls, Implicit };

struct RefusedCase
{
    const char *endpoint;
    Security security;
    // Only a part of the error text; the test checks that it is contained.
    const char *reason; // part of the German error text
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.endpoint << '/' << int(c.security);
}

class CertificateRefusedTest : public SslLineConnectionTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(CertificateRefusedTest, EndsTheConnectionWithTheReason)
{
    // Implicit TLS fails inside open(); STLS and STARTTLS first open in clear text and fail in
    // startTls().
    const RefusedCase &param = GetParam();
    const tarvio::test::ServerPorts ports = servers.ports(QString::fromLatin1(param.endpoint));
    SslLineConnection c(servers.caFile);
    bool secured = false;
    if (param.security == Security::Implicit) {
        secured = c.open(servers.tlsHost, ports.tlsPort, true, kTimeout);
    } else {
        ASSERT_TRUE(c.open(servers.tlsHost, ports.port, false, kTimeout)) << c.errorText();
        if (param.security == Security::Stls) {
            EXPECT_TRUE(readLine(c).startsWith("+OK"));
            EXPECT_TRUE(command(c, "STLS").startsWith("+OK"));
        } else {
            EXPECT_TRUE(smtpReply(c).value(0).startsWith("220"));
            smtpCommand(c, "EHLO tarvio.test");
            EXPECT_TRUE(smtpCommand(c, "STARTTLS").value(0).startsWith("220"));
        }
        secured = c.startTls(kTimeout);
    }
    EXPECT_FALSE(secured);
    EXPECT_FALSE(c.isEncrypted());
    EXPECT_TRUE(c.errorText().startsWith(QStringLiteral("Das Zertifikat des Servers ist nicht vertrauenswürdig: ")))
        << c.errorText();
    EXPECT_TRUE(c.errorText().contains(QString::fromUtf8(param.reason))) << c.errorText();

    // The connection is over: nothing goes out in clear text, nothing comes in.
    const QString reason = c.errorText();
    // The connection refuses to write, so the command never leaves in clear text after the refused
    // handshake.
    EXPECT_FALSE(c.write("USER netz\r\n", kTimeout));
    QByteArray line;
    EXPECT_NE(c.readLine(line, 1000), Result::Ok);
    EXPECT_FALSE(c.startTls(kTimeout));
    EXPECT_EQ(c.errorText(), reason);
    c.close();
}

// Wrong host, unknown CA and expiry each yield their own part of the reason, for POP3 and SMTP, by
// STLS, STARTTLS and implicit TLS.
INSTANTIATE_TEST_SUITE_P(
    Servers, CertificateRefusedTest,
    ::testing::Values(
        RefusedCase{"pop3_wrong_host", Security::Stls,
                    "es gilt nicht für den Servernamen „localhost“, sondern für „wrong-host.invalid“"},
        RefusedCase{"pop3_wrong_host", Security::Implicit, "es gilt nicht für den Servernamen „localhost“"},
        RefusedCase{"pop3_unknown_ca", Security::Stls, "nicht von einer bekannten Zertifizierungsstelle"},
        RefusedCase{"pop3_unknown_ca", Security::Implicit, "nicht von einer bekannten Zertifizierungsstelle"},
        RefusedCase{"smtp_wrong_host", Security::StartTls, "es gilt nicht für den Servernamen"},
        RefusedCase{"smtp_expired", Security::Implicit, "es ist am 01.01.2021 abgelaufen"}));

// Which CAs are trusted: the system's, plus the extra file; nothing else.
struct TrustCase
{
    // Selects the extra CA file: the fixture's CA, the other CA, or none.
    const char *caFile; // "ca", "other" or "" for none
    const char *endpoint;
    bool accepted;
};

void PrintTo(const TrustCase &c, std::ostream *os)
{
    *os << (*c.caFile ? c.caFile : "none") << '/' << c.endpoint;
}

class TrustTest : public SslLineConnectionTest, public ::testing::WithParamInterface<TrustCase>
{
};

TEST_P(TrustTest, ExtraCaFileDecides)
{
    const TrustCase &param = GetParam();
    // Maps the case's word to one of the fixture's CA files, or to no file at all.
    const QString caFile = QByteArray(param.caFile) == "ca" ? servers.caFile
        : QByteArray(param.caFile) == "other"               ? servers.otherCaFile
                                                            : QString();
    SslLineConnection c(caFile);
    const bool opened = c.open(servers.tlsHost, servers.ports(QString::fromLatin1(param.endpoint)).tlsPort, true, kTimeout);
    EXPECT_EQ(opened, param.accepted) << c.errorText();
    EXPECT_EQ(c.isEncrypted(), param.accepted);
    if (opened) {
        EXPECT_TRUE(readLine(c).startsWith("+OK"));
    } else {
        EXPECT_TRUE(c.errorText().contains(QStringLiteral("Zertifizierungsstelle"))) << c.errorText();
    }
    c.close();
}

// With no extra file the fixture's servers are refused; each endpoint is accepted only with the
// file of the CA that issued its certificate.
INSTANTIATE_TEST_SUITE_P(CaFiles, TrustTest,
                         ::testing::Values(TrustCase{"", "pop3", false}, TrustCase{"ca", "pop3", true},
                                           TrustCase{"other", "pop3", false},
                                           TrustCase{"other", "pop3_unknown_ca", true},
                                           TrustCase{"ca", "pop3_unknown_ca", false}));

TEST_F(SslLineConnectionTest, UnusableCaFileIsAnErrorNotIgnored)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("fehlt.pem"));
    const QString empty = dir.filePath(QStringLiteral("leer.pem"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Zertifikat\n");
    file.close();

    // A missing file and a file without a certificate both make open() fail with the path in
    // errorText, instead of going on with the system CAs alone.
    for (const QString &path : {missing, empty}) {
        SslLineConnection c(path);
        EXPECT_FALSE(c.open(servers.tlsHost, servers.ports(QStringLiteral("pop3")).tlsPort, true, kTimeout));
        EXPECT_TRUE(c.errorText().contains(path)) << c.errorText();
        // After such a failure the connection stays unusable.
        EXPECT_FALSE(c.write("QUIT\r\n", kTimeout));
    }
}

TEST_F(SslLineConnectionTest, RefusedConnectionSaysSo)
{
    quint16 closedPort = 0;
    {
        // Listens on a free port and closes it when the scope ends, so the connect below finds the
        // port closed.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    SslLineConnection c;
    EXPECT_FALSE(c.open(QStringLiteral("127.0.0.1"), closedPort, false, kTimeout));
    EXPECT_TRUE(c.errorText().contains(QStringLiteral("abgelehnt"))) << c.errorText();
    QByteArray line;
    // Never opened, so a read gives Error and not Closed.
    EXPECT_EQ(c.readLine(line, 1000), Result::Error);
    EXPECT_FALSE(c.write("QUIT\r\n", 1000));
}

// A handshake that fails for another reason than the certificate (the peer does not speak
// TLS at all): what the client writes afterwards must not reach the peer in clear text.
TEST_F(SslLineConnectionTest, NothingGoesOutInClearAfterAFailedHandshake)
{
    // The script gives the STARTTLS go-ahead, waits for the client's first handshake bytes and
    // answers them with plain text.
    FakeServer server([](FakeServer &self, QTcpSocket &socket) {
        FakeServer::send(socket, "220 bereit\r\n");
        if (!self.readUntil(socket, "STARTTLS\r\n"))
            return;
        FakeServer::send(socket, "220 los\r\n");
        // The client's handshake starts; answer it with something that is no TLS.
        if (socket.waitForReadyRead(kTimeout))
            FakeServer::send(socket, "500 das ist kein TLS\r\n");
    });

    SslLineConnection c(servers.caFile);
    ASSERT_TRUE(c.open(QStringLiteral("localhost"), server.port(), false, kTimeout)) << c.errorText();
    EXPECT_EQ(readLine(c), "220 bereit");
    EXPECT_EQ(command(c, "STARTTLS"), "220 los");
    EXPECT_FALSE(c.startTls(kTimeout));
    EXPECT_FALSE(c.isEncrypted());
    EXPECT_FALSE(c.errorText().isEmpty());
    // After the failed handshake a write must fail, so the secret never reaches the peer.
    EXPECT_FALSE(c.write("AUTH PLAIN geheim\r\n", kTimeout));
    c.close();

    // finish() waits until the client has closed and the server has read everything, so received
    // holds all bytes the client sent.
    const QByteArray received = server.finish();
    EXPECT_TRUE(received.startsWith("STARTTLS\r\n"));
    EXPECT_FALSE(received.contains("geheim")) << received.toStdString();
}

// A server that sends a second line right behind its go-ahead for STARTTLS, in the same
// packet, before the handshake (the plain-text injection attack): that line must not show
// up as if it had come over TLS.
TEST_F(SslLineConnectionTest, ClearTextAfterTheGoAheadIsDropped)
{
    // The fixture's valid server certificate and its EC key, which the test's own TLS server
    // presents.
    const QJsonObject good = servers.json.value(u"certificates").toObject().value(u"good").toObject();
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(good.value(u"cert").toString());
    QFile keyFile(good.value(u"key").toString());
    ASSERT_EQ(certificate.size(), 1);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QSslKey key(keyFile.readAll(), QSsl::Ec);
    ASSERT_FALSE(key.isNull());

    // QTcpServer hands out plain sockets; keep the descriptor for a QSslSocket instead.
    struct DescriptorServer : QTcpServer
    {
        qintptr descriptor = -1;
        // Keeps the handle instead of wrapping it in a QTcpSocket, so a QSslSocket can take the
        // connection below.
        void incomingConnection(qintptr handle) override { descriptor = handle; }
    };
    std::promise<quint16> port;
    std::future<quint16> portFuture = port.get_future();
    std::promise<bool> encrypted;
    std::future<bool> serverEncrypted = encrypted.get_future();
    // Captures by reference; the thread is joined before those locals go out of scope.
    std::thread thread([&] {
        DescriptorServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        bool ok = false;
        QSslSocket socket;
        if (server.waitForNewConnection(kTimeout) && socket.setSocketDescriptor(server.descriptor)) {
            socket.write("220 bereit\r\n");
            socket.waitForBytesWritten(kTimeout);
            QByteArray received;
            while (!received.contains("STARTTLS\r\n") && socket.waitForReadyRead(kTimeout))
                received += socket.readAll();
            // The go-ahead and the injected line are written together before encryption starts, so
            // they tend to arrive in the same read.
            socket.write("220 los\r\n250 eingeschleust\r\n");
            socket.waitForBytesWritten(kTimeout);
            socket.setLocalCertificate(certificate.first());
            socket.setPrivateKey(key);
            socket.startServerEncryption();
            ok = socket.waitForEncrypted(kTimeout);
            if (ok) {
                socket.write("250 echt\r\n");
                socket.waitForBytesWritten(kTimeout);
                // Reads until the client closes, so the server does not end the connection before
                // the client has read "250 echt".
                while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kTimeout))
                    socket.readAll();
            }
        }
        // Set on every path, so serverEncrypted.get() never blocks forever.
        encrypted.set_value(ok);
    });

    SslLineConnection c(servers.caFile);
    ASSERT_TRUE(c.open(servers.tlsHost, portFuture.get(), false, kTimeout)) << c.errorText();
    EXPECT_EQ(readLine(c), "220 bereit");
    EXPECT_EQ(command(c, "STARTTLS"), "220 los");
    EXPECT_TRUE(c.startTls(kTimeout)) << c.errorText();
    // The first line after the handshake must be the encrypted one; the injected "250
    // eingeschleust" is thrown away with the clear-text buffer.
    EXPECT_EQ(readLine(c), "250 echt");
    c.close();
    thread.join();
    EXPECT_TRUE(serverEncrypted.get());
}

// smtp-sink holds back its greeting: a short read runs into its deadline, and the
// connection stays usable for a longer one.
TEST_F(SslLineConnectionTest, ReadDeadlineThenLateAnswer)
{
    tarvio::test::SmtpSink sink;
    QString error;
    // Starts the fixture's smtp-sink with options that delay its greeting.
    ASSERT_TRUE(sink.start(servers, {QStringLiteral("-W"), QStringLiteral("CONNECT:3")}, &error)) << error;

    SslLineConnection c;
    ASSERT_TRUE(c.open(QStringLiteral("127.0.0.1"), sink.port(), false, kTimeout)) << c.errorText();
    QByteArray line;
    // A read of 300 ms ends before the greeting comes, and the timeout is reported as an error
    // text.
    EXPECT_EQ(c.readLine(line, 300), Result::Timeout);
    EXPECT_TRUE(c.errorText().contains(QStringLiteral("Zeitüberschreitung"))) << c.errorText();
    // A timeout does not close the connection; the next read with the long deadline gets the late
    // greeting.
    EXPECT_EQ(c.readLine(line, kTimeout), Result::Ok) << c.errorText();
    EXPECT_TRUE(line.startsWith("220 ")) << line.toStdString();
    c.close();
}

// abort() from another thread ends a call blocked in the worker thread: a read of a server
// that never answers, and a TLS handshake with one.
class AbortTest : public SslLineConnectionTest, public ::testing::WithParamInterface<bool /* implicit TLS */>
{
};

TEST_P(AbortTest, BlockedCallReturnsSoon)
{
    const bool implicitTls = GetParam();
    // Accepts the connection but never sends anything, so the client's handshake or read waits for
    // good.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));

    SslLineConnection c(servers.caFile);
    std::promise<std::pair<bool, Result>> done;
    std::future<std::pair<bool, Result>> outcome = done.get_future();
    // Deadlines of 60 s mean only abort() can end these calls within the test's 5 s window.
    std::thread worker([&] {
        bool opened = c.open(QStringLiteral("localhost"), silent.serverPort(), implicitTls, 60000);
        Result result = Result::Error;
        QByteArray line;
        if (opened && c.write("HALLO\r\n", 60000))
            result = c.readLine(line, 60000);
        c.close();
        done.set_value({opened, result});
    });
    // Should an assertion below fail, the worker still ends before the test does.
    struct Joiner
    {
        std::thread &thread;
        LineConnection &connection;
        ~Joiner()
        {
            connection.abort();
            thread.join();
        }
    } joiner{worker, c};

    // The server has the client's first bytes (the TLS handshake's, or the line written
    // just before reading), and a moment later the call has still not returned: it is
    // blocked waiting for the server.
    ASSERT_TRUE(silent.waitForNewConnection(kTimeout));
    std::unique_ptr<QTcpSocket> peer(silent.nextPendingConnection());
    // Bytes from the client prove the worker has gone past connecting and is now waiting.
    ASSERT_TRUE(peer->bytesAvailable() > 0 || peer->waitForReadyRead(kTimeout));
    // After 300 ms there is still no outcome, so the call is blocked.
    ASSERT_EQ(outcome.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    QElapsedTimer clock;
    clock.start();
    c.abort();
    // Five seconds, far below the 60 s deadlines, so returning in that time can only come from
    // abort().
    const bool ended = outcome.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ASSERT_TRUE(ended) << "still blocked after " << clock.elapsed() << " ms";
    const auto [opened, result] = outcome.get();
    // With implicit TLS the abort hits the handshake in open(), which fails with "Abgebrochen.";
    // in clear text open() succeeded and the read returns Aborted.
    if (implicitTls) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(c.errorText(), QStringLiteral("Abgebrochen."));
    } else {
        EXPECT_TRUE(opened);
        EXPECT_EQ(result, Result::Aborted);
    }

    // Every later call fails at once.
    QByteArray line;
    // The abort state outlives close(): every later call fails at once, open() with a new
    // connection included.
    EXPECT_EQ(c.readLine(line, 60000), Result::Aborted);
    EXPECT_FALSE(c.write("QUIT\r\n", 60000));
    EXPECT_FALSE(c.open(QStringLiteral("localhost"), silent.serverPort(), false, 60000));
}

INSTANTIATE_TEST_SUITE_P(ReadAndHandshake, AbortTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Handshake" : "Read"; });

// How lines are cut from what a server sends, and where their length ends.
struct FramingCase
{
    const char *name;
    QByteArrayList pieces; // sent one after the other
    // Counts the bytes of a line without its line end; 0 keeps the connection's default.
    qsizetype maxLineLength; // 0: the default
    // Lines that readLine returned with Ok before the last result.
    QByteArrayList lines;    // read before the last result
    Result last;
};

void PrintTo(const FramingCase &c, std::ostream *os)
{
    *os << c.name;
}

class FramingTest : public SslLineConnectionTest, public ::testing::WithParamInterface<FramingCase>
{
};

TEST_P(FramingTest, Lines)
{
    const FramingCase &param = GetParam();
    // Each piece is flushed on its own, so pieces tend to reach the client in separate reads.
    FakeServer server([&param](FakeServer &, QTcpSocket &socket) {
        for (const QByteArray &piece : param.pieces)
            FakeServer::send(socket, piece);
        // Server goes away after the data only when the case ends in Closed.
        if (param.last == Result::Closed)
            socket.disconnectFromHost();
    });

    SslLineConnection c;
    if (param.maxLineLength > 0)
        c.setMaxLineLength(param.maxLineLength);
    ASSERT_TRUE(c.open(QStringLiteral("127.0.0.1"), server.port(), false, kTimeout)) << c.errorText();
    QByteArrayList lines;
    QByteArray line;
    Result result;
    // Reads until the first result that is not Ok.
    while ((result = c.readLine(line, kTimeout)) == Result::Ok)
        lines << line;
    EXPECT_EQ(lines, param.lines);
    EXPECT_EQ(result, param.last) << c.errorText();
    if (result == Result::Error) {
        EXPECT_TRUE(c.errorText().contains(QStringLiteral("zu lange Zeile"))) << c.errorText();
    }
    c.close();
}

// A bare LF also ends a line, and a CR at the end of one piece pairs with the LF of the next. 1000
// bytes pass with a limit of 1000 and 1001 fail. Data with no line end fails as soon as it exceeds
// the limit, without waiting for the server. The default limit is 1 MB.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        FramingCase{"CrLfAndBareLf", {"eins\r\nzwei\ndrei\r\n\r\n"}, 0, {"eins", "zwei", "drei", ""}, Result::Closed},
        FramingCase{"SplitAcrossWrites", {"+OK ge", "teilt\r", "\n.\r\n"}, 0, {"+OK geteilt", "."}, Result::Closed},
        FramingCase{"ExactlyTheLimit", {QByteArray(1000, 'x') + "\r\nnach\r\n"}, 1000, {QByteArray(1000, 'x'), "nach"},
                    Result::Closed},
        FramingCase{"OneOverTheLimit", {QByteArray(1001, 'x') + "\r\n"}, 1000, {}, Result::Error},
        FramingCase{"NoLineEndAndServerWaits", {"kurz\r\n" + QByteArray(5000, 'y')}, 1000, {"kurz"}, Result::Error},
        FramingCase{"DefaultLimitOfOneMegabyte", {QByteArray(1024 * 1024 + 2, 'z')}, 0, {}, Result::Error}));

// The German text of certificate errors, for kinds the servers above do not show.
TEST(CertificateErrorText, NamesEachReasonOnce)
{
    struct Case
    {
        QList<QSslError::SslError> kinds;
        const char *expected;
    };
    // Several kinds can share one reason, named once: both issuer kinds give one sentence.
    // Different reasons are joined by "; ", and the host name appears in quotes.
    const Case cases[] = {
        {{QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToVerifyFirstCertificate},
         "Das Zertifikat des Servers ist nicht vertrauenswürdig: es wurde nicht von einer bekannten "
         "Zertifizierungsstelle ausgestellt."},
        {{QSslError::SelfSignedCertificate},
         "Das Zertifikat des Servers ist nicht vertrauenswürdig: es ist selbst signiert und keiner bekannten "
         "Zertifizierungsstelle zugeordnet."},
        {{QSslError::HostNameMismatch, QSslError::CertificateExpired},
         "Das Zertifikat des Servers ist nicht vertrauenswürdig: es gilt nicht für den Servernamen "
         "„mail.example.org“; es ist abgelaufen."},
        {{QSslError::CertificateNotYetValid}, "Das Zertifikat des Servers ist nicht vertrauenswürdig: es ist noch nicht gültig."},
        {{QSslError::CertificateRevoked}, "Das Zertifikat des Servers ist nicht vertrauenswürdig: es wurde widerrufen."},
    };
    for (const Case &c : cases) {
        QList<QSslError> errors;
        for (QSslError::SslError kind : c.kinds)
            errors << QSslError(kind);
        EXPECT_EQ(tarvio::certificateErrorText(errors, QStringLiteral("mail.example.org")), QString::fromUtf8(c.expected));
    }
}

TEST_F(SslLineConnectionTest, CertificateDatesAreGivenInGermanForm)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(servers.caFile);
    ASSERT_EQ(certificates.size(), 1);
    const QSslCertificate &ca = certificates.first();
    // Errors that carry the certificate add its details: its start date in dd.MM.yyyy form and,
    // for a name mismatch, the name it was issued for.
    const QString text = tarvio::certificateErrorText(
        {QSslError(QSslError::CertificateNotYetValid, ca), QSslError(QSslError::HostNameMismatch, ca)},
        QStringLiteral("localhost"));
    EXPECT_TRUE(text.contains(QStringLiteral("es ist erst ab dem %1 gültig")
                                  .arg(ca.effectiveDate().toLocalTime().date().toString(u"dd.MM.yyyy"))))
        << text;
    EXPECT_TRUE(text.contains(QStringLiteral("sondern für „Tarvio Test CA“"))) << text;
}

TEST(ParsePort, NumbersInRangeElseTheFallback)
{
    struct Case
    {
        const char *text;
        quint16 expected;
    };
    // Blanks around the number are trimmed and 1 to 65535 are accepted. Empty text, non-numbers,
    // 0, 65536, negatives and trailing characters all give the fallback, here 25.
    const Case cases[] = {{"110", 110}, {" 995 ", 995}, {"65535", 65535}, {"", 25},   {"abc", 25},
                          {"0", 25},    {"65536", 25},  {"-1", 25},       {"12x", 25}, {"1", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(tarvio::parsePort(QString::fromLatin1(c.text), 25), c.expected) << c.text;
}

} // namespace
