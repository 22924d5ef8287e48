// The POP3 client over the real line connection against Dovecot of the "mailservers"
// fixture: the whole dialogue, the dot-stuffed lines, STLS and POP3S, a wrong password,
// refused certificates, deletion only at QUIT, and pipelined fetching. Every case has a
// mailbox of its own (tests/servers/README.md), so the cases may run side by side.

#include "transport/pop3/TkaPOP3.h"

#include "servers/MailServers.h"
#include "transport/net/SslLineConnection.h"

#include <QHash>

#include <gtest/gtest.h>

#include <ostream>

using namespace tarvio;
using tarvio::test::MailServers;

// Lets gtest's << print QString values in failure messages by converting them with toStdString.
static std::ostream &operator<<(std::ostream &os, const QString &text)
{
    return os << text.toStdString();
}

namespace {

// Timeout in milliseconds given to every TkaPOP3 client built in Session.
constexpr int kTimeoutMs = 20000;

// The real connection, recording what the client wrote (to prove what never went out).
class RecordingConnection : public LineConnection
{
public:
    // Wraps an SslLineConnection built with the fixture's CA file and forwards every call to it,
    // so the client talks to the real server.
    explicit RecordingConnection(const QString &caFile)
        : m_real(caFile)
    {
    }
    bool open(const QString &host, quint16 port, bool implicitTls, int timeoutMs) override
    {
        return m_real.open(host, port, implicitTls, timeoutMs);
    }
    bool startTls(int timeoutMs) override { return m_real.startTls(timeoutMs); }
    Result readLine(QByteArray &line, int timeoutMs) override { return m_real.readLine(line, timeoutMs); }
    // Records the buffer before forwarding it, so it is kept even when the real write then fails.
    bool write(const QByteArray &data, int timeoutMs) override
    {
        writes << data;
        return m_real.write(data, timeoutMs);
    }
    void close() override { m_real.close(); }
    void abort() override { m_real.abort(); }
    bool isEncrypted() const override { return m_real.isEncrypted(); }
    QString errorText() const override { return m_real.errorText(); }

    // Every line written, without its line end.
    QByteArrayList lines() const
    {
        // Splits each recorded write at LF, drops a trailing CR and skips empty pieces, so one
        // write holding several commands yields one entry per command; e.g. "CAPA\r\nSTLS\r\n"
        // gives {"CAPA", "STLS"}.
        QByteArrayList result;
        for (const QByteArray &w : writes) {
            for (QByteArray line : w.split('\n')) {
                if (line.endsWith('\r'))
                    line.chop(1);
                if (!line.isEmpty())
                    result << line;
            }
        }
        return result;
    }

    // Raw buffers in write order; PipelinedFetchAndDelete counts them to show that commands were
    // sent in batches.
    QByteArrayList writes;

private:
    SslLineConnection m_real;
};

// A message's lines as a POP3 server sends them: split at CR LF, a leading dot doubled.
QList<QByteArray> stuffed(const QByteArray &message)
{
    // Splitting at LF leaves an empty piece after the final CR LF, which is removed; e.g.
    // "a\r\n.b\r\n" splits to {"a\r", ".b\r", ""} and ends as {"a", "..b"}.
    QList<QByteArray> lines = message.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Only a dot at the very start is doubled, as in POP3 byte-stuffing; a dot later in the
        // line, such as after a space, stays as it is.
        if (line.startsWith('.'))
            line.prepend('.');
    }
    return lines;
}

// Text lines that a careless client or server gets wrong.
QByteArray awkwardMessage(const QByteArray &subject)
{
    // Holds lines of a lone dot, of several dots, one with a dot after a space, 8-bit bytes
    // declared as ISO-8859-1, a 5000-byte line and a 3000-byte line that starts with a dot. Every
    // line ends in CR LF, so the delivered byte count can be compared with the sizes the server
    // reports.
    return "From: Anna Muster <anna@example.org>\r\n"
           "To: pop@example.org\r\n"
           "Subject: "
        + subject
        + "\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=ISO-8859-1\r\n"
          "Content-Transfer-Encoding: 8bit\r\n"
          "\r\n"
          ".\r\n"
          "..\r\n"
          ".x\r\n"
          "...drei Punkte\r\n"
          " .nach einem Leerzeichen\r\n"
          "Gr\xfc\xdf"
          "e aus K\xf6ln, \xe4\xf6\xfc \x80\xff\r\n"
        + QByteArray(5000, 'L') + "\r\n"
        + "." + QByteArray(3000, 'p') + "\r\n"
        + "\r\n"
          ".\r\n"
          "Ende\r\n";
}

class Pop3ServerTest : public ::testing::Test
{
protected:
    // Each test stops here if the fixture's server description cannot be loaded, so no case runs
    // without server data.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(servers.load(&error)) << error;
    }

    // A client for the user over a fresh connection, not yet connected.
    struct Session
    {
        // Declared before pop because pop is built from it, and members are constructed in
        // declaration order.
        RecordingConnection connection;
        TkaPOP3 pop;
        std::vector<std::pair<int, QString>> events;

        explicit Session(const QString &caFile)
            : connection(caFile), pop(connection, kTimeoutMs)
        {
            // Captures this; session() keeps each Session in a unique_ptr, so its address stays
            // fixed for as long as the callback can be called.
            pop.OnkaStatus = [this](int kind, const QString &text) { events.emplace_back(kind, text); };
        }
        // Recorded status texts of one kind, in arrival order; e.g. texts(ksMailCount) gives {"2"}
        // after GetMailCount on a mailbox of two messages.
        QStringList texts(int kind) const
        {
            QStringList found;
            for (const auto &[k, text] : events) {
                if (k == kind)
                    found << text;
            }
            return found;
        }
    };
    // Plain sessions use servers.host and both TLS modes use servers.tlsHost. Only implicit Tls
    // takes the endpoint's tlsPort, so StartTls runs on the plain port. The endpoint selects a
    // server entry, such as the wrong-host or unknown-CA ones.
    std::unique_ptr<Session> session(const QString &user, ConnectionSecurity security = ConnectionSecurity::None,
                                     const QString &endpoint = QStringLiteral("pop3"))
    {
        auto s = std::make_unique<Session>(servers.caFile);
        const tarvio::test::ServerPorts ports = servers.ports(endpoint);
        s->pop.Host = security == ConnectionSecurity::None ? servers.host : servers.tlsHost;
        s->pop.Port = security == ConnectionSecurity::Tls ? ports.tlsPort : ports.port;
        s->pop.Security = security;
        s->pop.UserId = user;
        s->pop.Password = servers.user(user).password;
        return s;
    }

    // Leaves the user's mailbox empty, whatever an earlier run left in it.
    void emptyMailbox(const QString &user)
    {
        // Marks every message for deletion and then disconnects, since POP3 removes marked
        // messages only at QUIT.
        auto s = session(user);
        ASSERT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
        const int count = s->pop.GetMailCount();
        for (int n = 1; n <= count; ++n)
            ASSERT_TRUE(s->pop.DeleteMail(n)) << s->pop.ReplyText();
        ASSERT_TRUE(s->pop.Disconnect()) << s->pop.ReplyText();
    }
    // Puts the raw message into the user's mailbox through the fixture, not through POP3.
    void deliver(const QString &user, const QByteArray &message)
    {
        QString error;
        ASSERT_TRUE(servers.deliver(user, message, &error)) << error;
    }
    // The message numbers by subject (the server's order of new messages is its own).
    static QHash<QString, int> numbersBySubject(TkaPOP3 &pop, int count)
    {
        QHash<QString, int> numbers;
        for (int n = 1; n <= count; ++n) {
            TIdMessage msg;
            EXPECT_TRUE(pop.RetrieveHeader(n, msg)) << pop.ReplyText();
            numbers.insert(msg.Subject, n);
        }
        return numbers;
    }
    // Counts in a separate plain session, so only what an earlier session committed is seen; the
    // result of Disconnect is ignored.
    int countOf(const QString &user)
    {
        auto s = session(user);
        EXPECT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
        const int count = s->pop.GetMailCount();
        s->pop.Disconnect();
        return count;
    }

    MailServers servers;
};

TEST_F(Pop3ServerTest, WholeDialogueKeepsTheLinesAsSent)
{
    const QString user = QStringLiteral("pop1");
    emptyMailbox(user);
    const QByteArray first = awkwardMessage("Erste");
    const QByteArray second = "Subject: Zweite\r\n\r\nkurz\r\n";
    deliver(user, first);
    deliver(user, second);

    auto s = session(user);
    TkaPOP3 &pop = s->pop;
    // Set before Connect so that the login commands also appear as events, which lets the masked
    // PASS line be checked below.
    pop.ProtocolCmdResults = true;
    ASSERT_TRUE(pop.Connect()) << pop.ReplyText();
    EXPECT_TRUE(pop.ServerPipelining()) << "Dovecot offers PIPELINING after the login";
    EXPECT_EQ(pop.GetMailCount(), 2);
    EXPECT_EQ(s->texts(TkaPOP3::ksMailCount), QStringList{"2"});
    // Because the messages use CR LF, the server's octet counts equal the delivered byte counts;
    // e.g. "Subject: Zweite\r\n\r\nkurz\r\n" is 25 bytes.
    EXPECT_EQ(pop.ListMailSizes(), first.size() + second.size()) << "CR LF messages: sizes as delivered";

    const QHash<QString, int> numbers = numbersBySubject(pop, 2);
    ASSERT_EQ(numbers.size(), 2);
    // value() returns 0 for a missing subject and POP3 numbers start at 1, so the ASSERT below
    // catches a lost subject.
    const int n1 = numbers.value(QStringLiteral("Erste")), n2 = numbers.value(QStringLiteral("Zweite"));
    ASSERT_TRUE(n1 && n2);
    EXPECT_EQ(pop.GetMailSize(n1), first.size());
    EXPECT_EQ(pop.GetMailSize(n2), second.size());
    EXPECT_TRUE(s->texts(TkaPOP3::ksHeaderInfo).contains("von: Anna Muster <anna@example.org> Betreff: Erste"));

    // TOP with lines: the first body lines as sent, dots doubled.
    TIdMessage msg;
    // Four body lines: the lone dot, the two dots, ".x" and "...drei Punkte" each come back with
    // one more leading dot.
    ASSERT_TRUE(pop.RetrieveHeaderAndLines(n1, msg, 4)) << pop.ReplyText();
    EXPECT_EQ(msg.Subject, "Erste");
    EXPECT_EQ(msg.Body, QList<QByteArray>({"..", "...", "..x", "....drei Punkte"}));

    // RETR: every line as the server sent it, 8-bit bytes and long lines untouched.
    QList<QByteArray> lines;
    ASSERT_TRUE(pop.RetrieveMail(n1, lines)) << pop.ReplyText();
    EXPECT_EQ(lines, stuffed(first));
    ASSERT_TRUE(pop.RetrieveMail(n2, lines)) << pop.ReplyText();
    EXPECT_EQ(lines, stuffed(second));

    // A message that is not there.
    EXPECT_FALSE(pop.RetrieveMail(3, lines));
    EXPECT_EQ(pop.ReplyLines().last(), "Fehler, kann Mail nicht lesen.");
    EXPECT_TRUE(pop.ReplyLines().first().startsWith("-ERR")) << pop.ReplyLines().join(" | ");

    EXPECT_TRUE(pop.DeleteMail(n1)) << pop.ReplyText();
    // A second DELE of the same number is refused, and the connection stays open afterwards.
    EXPECT_FALSE(pop.DeleteMail(n1)) << "already deleted";
    EXPECT_TRUE(pop.Connected());
    EXPECT_TRUE(pop.Disconnect()) << pop.ReplyText();
    // The password appears masked in the command events, and the loop checks that no event text
    // holds the real one.
    EXPECT_TRUE(s->texts(TkaPOP3::ksCommand).contains("PASS XXX"));
    for (const auto &[kind, text] : s->events)
        EXPECT_FALSE(text.contains(servers.user(user).password)) << text;

    // The next session sees only the second message.
    auto next = session(user);
    // After QUIT only the second message remains, and it is now number 1.
    ASSERT_TRUE(next->pop.Connect()) << next->pop.ReplyText();
    ASSERT_EQ(next->pop.GetMailCount(), 1);
    ASSERT_TRUE(next->pop.RetrieveMail(1, lines));
    EXPECT_EQ(lines, stuffed(second));
    next->pop.Disconnect();
}

TEST_F(Pop3ServerTest, DeletionsTakeEffectOnlyAtQuit)
{
    const QString user = QStringLiteral("pop2");
    emptyMailbox(user);
    deliver(user, "Subject: eins\r\n\r\n1\r\n");
    deliver(user, "Subject: zwei\r\n\r\n2\r\n");

    // Marked for deletion, then the line drops before QUIT: nothing is deleted.
    {
        auto s = session(user);
        ASSERT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
        ASSERT_EQ(s->pop.GetMailCount(), 2);
        EXPECT_TRUE(s->pop.DeleteMail(1));
        EXPECT_TRUE(s->pop.DeleteMail(2));
        // Abort drops the line while both messages are marked; Disconnect then fails, and the
        // recorded writes show that no Quit line went out.
        s->pop.Abort();
        EXPECT_FALSE(s->pop.Disconnect());
        EXPECT_FALSE(s->connection.lines().contains("Quit"));
    }
    // Both messages survive because the server discards deletion marks when the session ends
    // without QUIT.
    EXPECT_EQ(countOf(user), 2);

    // The same with QUIT: both are gone.
    {
        auto s = session(user);
        ASSERT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
        EXPECT_TRUE(s->pop.DeleteMail(1));
        EXPECT_TRUE(s->pop.DeleteMail(2));
        // A normal Disconnect on the open session commits both marks.
        EXPECT_TRUE(s->pop.Disconnect()) << s->pop.ReplyText();
    }
    EXPECT_EQ(countOf(user), 0);
}

// STLS on the plain port and POP3S, each with a mailbox of its own.
struct SecureCase
{
    // Shown by PrintTo and used as the suffix of the test name.
    const char *name;
    ConnectionSecurity security;
    const char *user;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SecureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Reuses the fixture, so every parameter row runs with the servers loaded.
class Pop3SecureTest : public Pop3ServerTest, public ::testing::WithParamInterface<SecureCase>
{
};

TEST_P(Pop3SecureTest, FetchesOverTls)
{
    // Each row has a user of its own, so the two rows can run side by side without sharing a
    // mailbox.
    const QString user = QString::fromLatin1(GetParam().user);
    emptyMailbox(user);
    const QByteArray message = awkwardMessage("Verschlüsselt");
    deliver(user, message);

    auto s = session(user, GetParam().security);
    ASSERT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
    EXPECT_TRUE(s->connection.isEncrypted());
    EXPECT_TRUE(s->pop.ServerPipelining());
    // The reply would list STLS before the login, so its absence shows that the client keeps the
    // capability list it read after the login.
    EXPECT_FALSE(s->pop.Capabilities().contains("STLS")) << "the capabilities are the ones after the login";
    ASSERT_EQ(s->pop.GetMailCount(), 1);
    QList<QByteArray> lines;
    ASSERT_TRUE(s->pop.RetrieveMail(1, lines)) << s->pop.ReplyText();
    EXPECT_EQ(lines, stuffed(message));
    EXPECT_TRUE(s->pop.DeleteMail(1));
    EXPECT_TRUE(s->pop.Disconnect()) << s->pop.ReplyText();

    const QByteArrayList written = s->connection.lines();
    // Position of the first USER line. For StartTls only CAPA and STLS may come before it; for
    // implicit TLS it must be the first line, so nothing else was written before encryption.
    const qsizetype user_ = written.indexOf("USER " + user.toUtf8());
    ASSERT_GE(user_, 0);
    if (GetParam().security == ConnectionSecurity::StartTls)
        EXPECT_EQ(written.mid(0, user_), QByteArrayList({"CAPA", "STLS"}));
    else
        EXPECT_EQ(user_, 0);
    EXPECT_EQ(countOf(user), 0);
}

// Row names become test name suffixes, e.g. Table/Pop3SecureTest.FetchesOverTls/Stls.
INSTANTIATE_TEST_SUITE_P(Table, Pop3SecureTest,
                         ::testing::Values(SecureCase{"Stls", ConnectionSecurity::StartTls, "pop3"},
                                           SecureCase{"Pop3s", ConnectionSecurity::Tls, "pop4"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Pop3ServerTest, WrongPasswordGivesTheServersText)
{
    // Tried both without TLS and with implicit TLS against the same user; either way the server's
    // -ERR text is passed on unchanged.
    for (const ConnectionSecurity security : {ConnectionSecurity::None, ConnectionSecurity::Tls}) {
        auto s = session(QStringLiteral("pop6"), security);
        s->pop.Password = QStringLiteral("falsch");
        EXPECT_FALSE(s->pop.Connect());
        EXPECT_FALSE(s->pop.Connected());
        EXPECT_EQ(s->pop.ReplyText(), "-ERR [AUTH] Authentication failed.");
        EXPECT_EQ(s->pop.LastResult(), 0);
        // The server's reply, which ends in a dot, is appended to the connection message, so the
        // text ends in two dots.
        EXPECT_EQ(s->texts(TkaPOP3::ksNoConnection),
                  QStringList{"Keine Verbindung zu -ERR [AUTH] Authentication failed.."});
        EXPECT_EQ(s->texts(TkaPOP3::ksEnded), QStringList{"--- Beendet"});
    }
}

// A certificate the client must not trust: refused before a user name or password goes out.
struct CertificateCase
{
    const char *name;
    const char *endpoint;
    ConnectionSecurity security;
    // Expected German wording of the refusal cause, inserted into the message checked in
    // RefusedWithoutLogin.
    const char *reason;
};

void PrintTo(const CertificateCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pop3CertificateTest : public Pop3ServerTest, public ::testing::WithParamInterface<CertificateCase>
{
};

TEST_P(Pop3CertificateTest, RefusedWithoutLogin)
{
    // The endpoint picks a server with a certificate the CA file does not accept; the user name
    // only fills the session, because the login must never be reached.
    auto s = session(QStringLiteral("pop6"), GetParam().security, QString::fromLatin1(GetParam().endpoint));
    EXPECT_FALSE(s->pop.Connect());
    EXPECT_FALSE(s->pop.Connected());
    const QString expected = QStringLiteral("Keine Verbindung zu localhost (Das Zertifikat des Servers ist nicht "
                                            "vertrauenswürdig: %1)")
                                 .arg(QString::fromUtf8(GetParam().reason));
    ASSERT_EQ(s->texts(TkaPOP3::ksNoConnection).size(), 1);
    // Checked as a prefix, so more text may follow the expected part.
    EXPECT_TRUE(s->texts(TkaPOP3::ksNoConnection).first().startsWith(expected)) << s->texts(TkaPOP3::ksNoConnection).first();
    EXPECT_TRUE(s->pop.ReplyText().startsWith(expected)) << s->pop.ReplyText();
    for (const QByteArray &line : s->connection.lines()) {
        EXPECT_FALSE(line.startsWith("USER")) << line.constData();
        EXPECT_FALSE(line.startsWith("PASS")) << line.constData();
    }
    // With StartTls exactly CAPA and STLS went out before the handshake was refused; with implicit
    // TLS nothing was written at all.
    EXPECT_EQ(s->connection.lines(), GetParam().security == ConnectionSecurity::StartTls
                                         ? QByteArrayList({"CAPA", "STLS"})
                                         : QByteArrayList());
}

// Each certificate fault is tried both through STLS and through POP3S.
INSTANTIATE_TEST_SUITE_P(
    Table, Pop3CertificateTest,
    ::testing::Values(CertificateCase{"WrongHostStls", "pop3_wrong_host", ConnectionSecurity::StartTls,
                                      "es gilt nicht für den Servernamen „localhost“, sondern für „wrong-host.invalid“"},
                      CertificateCase{"WrongHostPop3s", "pop3_wrong_host", ConnectionSecurity::Tls,
                                      "es gilt nicht für den Servernamen „localhost“, sondern für „wrong-host.invalid“"},
                      CertificateCase{"UnknownCaStls", "pop3_unknown_ca", ConnectionSecurity::StartTls,
                                      "es wurde nicht von einer bekannten Zertifizierungsstelle ausgestellt"},
                      CertificateCase{"UnknownCaPop3s", "pop3_unknown_ca", ConnectionSecurity::Tls,
                                      "es wurde nicht von einer bekannten Zertifizierungsstelle ausgestellt"}),
    [](const auto &info) { return std::string(info.param.name); });

// 100 messages fetched pipelined: first with some refused by the store (they must stay on
// the server), then all of them.
TEST_F(Pop3ServerTest, PipelinedFetchAndDelete)
{
    const QString user = QStringLiteral("pop5");
    emptyMailbox(user);
    QHash<QByteArray, QByteArray> delivered; // subject -> message
    for (int i = 0; i < 100; ++i) {
        const QByteArray subject = "Nummer " + QByteArray::number(i);
        QByteArray message = awkwardMessage(subject);
        // Appends i*97 bytes of one letter, e.g. 291 'd' bytes for i=3, so every message has a
        // different size.
        message += QByteArray(i * 97, char('a' + i % 26)) + "\r\n"; // sizes differ
        delivered.insert(subject, message);
        deliver(user, message);
    }
    // Text after "Subject: " on the first line that starts with it, or empty if there is none; it
    // matches a fetched message to the one delivered.
    const auto subjectOf = [](const QList<QByteArray> &lines) {
        for (const QByteArray &line : lines) {
            if (line.startsWith("Subject: "))
                return line.mid(9);
        }
        return QByteArray();
    };
    QList<int> all;
    for (int n = 1; n <= 100; ++n)
        all << n;

    // Every tenth message is not stored: it must not be deleted.
    QList<QByteArray> refused;
    {
        auto s = session(user);
        ASSERT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
        ASSERT_TRUE(s->pop.ServerPipelining());
        ASSERT_EQ(s->pop.GetMailCount(), 100);
        // Writes made during the login; the difference afterwards counts only the writes made for
        // the fetch.
        const qsizetype loginWrites = s->connection.writes.size();
        int calls = 0;
        // The callback's result is taken as "stored" and only stored messages are deleted. Every
        // tenth call (10th, 20th, … 100th) returns false, so ten messages must stay on the server.
        const auto result = s->pop.RetrieveMails(all, true, [&](int, QList<QByteArray> &lines) {
            const QByteArray subject = subjectOf(lines);
            EXPECT_EQ(lines, stuffed(delivered.value(subject))) << subject.constData();
            if (++calls % 10 != 0)
                return true;
            refused << subject;
            return false;
        });
        EXPECT_EQ(result.fetched, 100);
        EXPECT_EQ(result.stored, 90);
        EXPECT_EQ(result.deleted, 90);
        EXPECT_TRUE(result.ok) << s->pop.ReplyText();
        // 100 retrievals plus 90 deletions took fewer than 100 writes, so several commands went
        // out per write.
        EXPECT_LT(s->connection.writes.size() - loginWrites, 100) << "commands went out several at a time";
        EXPECT_TRUE(s->pop.Disconnect()) << s->pop.ReplyText();
    }

    // The refused ones are still there; now all of them are fetched and deleted.
    {
        auto s = session(user);
        ASSERT_TRUE(s->pop.Connect()) << s->pop.ReplyText();
        // Only the ten refused messages remain, numbered 1 to 10 in the new session.
        ASSERT_EQ(s->pop.GetMailCount(), 10);
        QList<QByteArray> subjects;
        const auto result = s->pop.RetrieveMails(all.mid(0, 10), true, [&](int, QList<QByteArray> &lines) {
            subjects << subjectOf(lines);
            EXPECT_EQ(lines, stuffed(delivered.value(subjects.last())));
            return true;
        });
        EXPECT_EQ(result.deleted, 10);
        EXPECT_TRUE(result.ok);
        // Both lists are sorted because the server's order need not match the order of refusal.
        std::sort(subjects.begin(), subjects.end());
        std::sort(refused.begin(), refused.end());
        EXPECT_EQ(subjects, refused);
        EXPECT_TRUE(s->pop.Disconnect());
    }
    // Every message has now been deleted, and a fresh session confirms that the mailbox is empty.
    EXPECT_EQ(countOf(user), 0);
}

} // namespace
