// The POP3 client against a scripted server: replies, status kinds and texts, message
// lines as received, login safety, STLS, time-outs and aborts.

#include "transport/pop3/TkaPOP3.h"

#include "mime/MsgClient.h"
#include "support/ScriptedConnection.h"

#include <QBuffer>
#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

using namespace tarvio;
using tarvio::test::ScriptedConnection;

namespace {

constexpr int kTimeoutMs = 1234;

// Lines of a multi-line reply after its status line, with the closing ".".
QByteArray data(const QList<QByteArray> &lines)
{
    // Each line gets CR LF and the closing dot line is added once at the end. So data({}) gives
    // just ".\r\n", and data({""}) gives "\r\n.\r\n", an empty line that ends a header block
    // before the dot.
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes + ".\r\n";
}

// One recorded status callback: the numeric kind from OnkaStatus, or the TIdStatus cast to int for
// OnStatus, plus its text.
struct Event
{
    int kind;
    QString text;
};

// Each test gets a ScriptedConnection that answers every write from the replies table, and a
// TkaPOP3 client bound to that connection. The hasEvent and texts helpers read what the client
// reported through its callbacks.
class Pop3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The greeting the scripted server offers when the client first reads. Tests clear it to
        // simulate a silent server or replace it to refuse the session.
        conn.greeting = "+OK POP3 bereit\r\n";
        // The default script covers only the login and the closing command. Keys are commands
        // without CR LF, exactly as the client writes them, so the "Quit" casing must match what
        // the client sends. The password contains a space, and the PASS key keeps it verbatim.
        replies = {
            {"USER anna", "+OK\r\n"},
            {"PASS geheim 1", "+OK eingeloggt\r\n"},
            {"Quit", "+OK Bye\r\n"},
        };
        // One trailing CR LF is stripped so the key matches the table. Unknown commands get an
        // -ERR line, which is also how CAPA fails in this fixture unless a test scripts it.
        conn.respond = [this](const QByteArray &written) {
            QByteArray cmd = written;
            if (cmd.endsWith("\r\n"))
                cmd.chop(2);
            return replies.value(cmd, "-ERR unbekannter Befehl\r\n");
        };
        pop.Host = QStringLiteral("pop.example.org");
        pop.UserId = QStringLiteral("anna");
        pop.Password = QStringLiteral("geheim 1");
        // ProtocolCmdResults enables the kind 4 (command sent) and kind 5 (reply received) events
        // that many checks rely on. CommandLogOnlyWithTheSettingAndNeverThePassword shows they
        // stop when it is false.
        pop.ProtocolCmdResults = true;
        // In the abort tests OnkaStatus is called from a worker thread. So each push takes
        // eventMutex, and texts() takes it too before reading.
        pop.OnkaStatus = [this](int kind, const QString &text) {
            std::lock_guard lock(eventMutex);
            events.push_back({kind, text});
        };
        // OnStatus events go to a separate list without a lock. Only DeleteAndQuit reads it, and
        // only from the test thread.
        pop.OnStatus = [this](TkaPOP3::TIdStatus status, const QString &text) {
            platform.push_back({int(status), text});
        };
    }

    // Collects the texts of every event of one kind in arrival order. Comparing the result with a
    // QStringList therefore checks order as well as content.
    QStringList texts(int kind)
    {
        std::lock_guard lock(eventMutex);
        QStringList found;
        for (const Event &e : events) {
            if (e.kind == kind)
                found << e.text;
        }
        return found;
    }
    bool hasEvent(int kind, const QString &text) { return texts(kind).contains(text); }
    // The tests compare these entries with bare commands such as "USER anna", while conn.written
    // keeps each raw write with its CR LF. Under pipelining one raw write carries several
    // commands.
    QByteArrayList written() const { return conn.writtenLines(); }

    // conn must be declared before pop: members are initialised in declaration order and pop is
    // built with a reference to conn.
    ScriptedConnection conn;
    TkaPOP3 pop{conn, kTimeoutMs};
    // Command line without CR LF mapped to the complete raw reply, including any continuation
    // lines and the dot terminator.
    QHash<QByteArray, QByteArray> replies;
    std::mutex eventMutex;
    std::vector<Event> events;
    std::vector<Event> platform;
};

// --- status kinds and their texts

struct KindCase
{
    // Used both as the generated test name and by PrintTo.
    const char *name;
    // Receives the fixture, client, connection and reply table, so a case can change the script or
    // the connection flags before it drives the client.
    std::function<void(Pop3Test &, TkaPOP3 &, ScriptedConnection &, QHash<QByteArray, QByteArray> &)> run;
    int kind;
    QString text;
};

// Lets gtest print a case by its name instead of dumping the bytes of the std::function.
void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pop3StatusKinds : public Pop3Test, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(Pop3StatusKinds, RaisesTheKindWithItsText)
{
    // Membership check only: other events of the same kind do not fail a case, so several cases
    // can share one scenario, such as a plain Connect.
    GetParam().run(*this, pop, conn, replies);
    EXPECT_TRUE(hasEvent(GetParam().kind, GetParam().text))
        << "kind " << GetParam().kind << " texts: " << texts(GetParam().kind).join(" | ").toStdString();
}

// A From line and a Subject in RFC 2047 Q encoding. RetrieveHeader is expected to decode the
// Subject into msg.Subject and into the kind 11 summary.
const QByteArray kHeader = "From: Anna Muster <anna@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Pop3StatusKinds,
    ::testing::Values(
        KindCase{"NoTcpConnection",
                 [](auto &, auto &pop, auto &conn, auto &) {
                     // failOpen makes opening the connection fail. The kind 0 text then names the
                     // configured host and the connection's reason in parentheses.
                     conn.failOpen = true;
                     pop.Connect();
                 },
                 0, "Keine Verbindung zu pop.example.org (Verbindung abgelehnt)."},
        KindCase{"LoginRefused",
                 [](auto &, auto &pop, auto &, auto &replies) {
                     // When PASS is refused, the kind 0 text carries the server's reply line where
                     // the host name would otherwise stand.
                     replies["PASS geheim 1"] = "-ERR [AUTH] Anmeldung fehlgeschlagen\r\n";
                     pop.Connect();
                 },
                 0, "Keine Verbindung zu -ERR [AUTH] Anmeldung fehlgeschlagen."},
        KindCase{"Started", [](auto &, auto &pop, auto &, auto &) { pop.Connect(); }, 1, "--- Gestartet"},
        KindCase{"Ended",
                 [](auto &, auto &pop, auto &, auto &) {
                     // Kind 2 is raised on Disconnect after a successful login.
                     pop.Connect();
                     pop.Disconnect();
                 },
                 2, "--- Beendet"},
        KindCase{"HeaderError",
                 [](auto &, auto &pop, auto &, auto &) {
                     // "TOP 1 0" is not scripted, so the server answers -ERR and the client
                     // reports kind 3 with its own text.
                     TIdMessage msg;
                     pop.Connect();
                     pop.RetrieveHeader(1, msg);
                 },
                 3, "Fehler!Kann Header nicht lesen."},
        KindCase{"Command", [](auto &, auto &pop, auto &, auto &) { pop.Connect(); }, 4, "USER anna"},
        KindCase{"PasswordMasked", [](auto &, auto &pop, auto &, auto &) { pop.Connect(); }, 4, "PASS XXX"},
        KindCase{"QuitLogged",
                 [](auto &, auto &pop, auto &, auto &) {
                     pop.Connect();
                     pop.Disconnect();
                 },
                 4, "QUIT"},
        KindCase{"Reply", [](auto &, auto &pop, auto &, auto &) { pop.Connect(); }, 5, "+OK eingeloggt"},
        KindCase{"MailboxSize",
                 [](auto &, auto &pop, auto &, auto &replies) {
                     // The two sizes add up: 1200 + 34 = 1234, and that total is reported as a
                     // kind 6 text.
                     replies["LIST"] = "+OK 2 Nachrichten\r\n" + data({"1 1200", "2 34"});
                     pop.Connect();
                     pop.ListMailSizes();
                 },
                 6, "1234"},
        KindCase{"MailboxSizeUnreadable",
                 [](auto &, auto &pop, auto &, auto &) {
                     // LIST is unscripted here, so the -ERR reply makes kind 6 carry the failure
                     // text instead of a number.
                     pop.Connect();
                     pop.ListMailSizes();
                 },
                 6, "Kann Mailgröße nicht lesen."},
        KindCase{"MailSize",
                 [](auto &, auto &pop, auto &, auto &replies) {
                     // GetMailSize answers from the table filled by the preceding ListMailSizes.
                     // Message 2 maps to 34, reported as kind 7.
                     replies["LIST"] = "+OK\r\n" + data({"1 1200", "2 34"});
                     pop.Connect();
                     pop.ListMailSizes();
                     pop.GetMailSize(2);
                 },
                 7, "34"},
        KindCase{"MailNumber",
                 [](auto &, auto &pop, auto &, auto &replies) {
                     TIdMessage msg;
                     // Kind 8 carries the number of the message asked for, here 7, before or
                     // alongside the TOP for it.
                     replies["TOP 7 0"] = "+OK\r\n" + data({"Subject: x"});
                     pop.Connect();
                     pop.RetrieveHeader(7, msg);
                 },
                 8, "7"},
        KindCase{"MailCount",
                 [](auto &, auto &pop, auto &, auto &replies) {
                     // STAT replies with count then octets. Only the count, 2, becomes the kind 9
                     // text.
                     replies["STAT"] = "+OK 2 300\r\n";
                     pop.Connect();
                     pop.GetMailCount();
                 },
                 9, "2"},
        KindCase{"RetrieveRefused",
                 [](auto &, auto &pop, auto &, auto &) {
                     // "RETR 1" is unscripted, so the refusal yields kind 10 with the client's
                     // error text.
                     QList<QByteArray> lines;
                     pop.Connect();
                     pop.RetrieveMail(1, lines);
                 },
                 10, "Fehler, kann Mail nicht lesen."},
        KindCase{"HeaderInfo",
                 [](auto &, auto &pop, auto &, auto &replies) {
                     TIdMessage msg;
                     // The empty line from data({""}) closes the header. Kind 11 joins the From
                     // value and the decoded Subject into one line.
                     replies["TOP 1 0"] = "+OK\r\n" + kHeader + data({""});
                     pop.Connect();
                     pop.RetrieveHeader(1, msg);
                 },
                 11, "von: Anna Muster <anna@example.org> Betreff: Grüße"},
        KindCase{"Timeout",
                 [](auto &, auto &pop, auto &, auto &) {
                     pop.Connect();
                     // TimeoutAbort after a login raises kind 12, and the next case shows it also
                     // raises a kind 0 text naming the host.
                     pop.TimeoutAbort();
                 },
                 12, "Timeout. Bitte warten... beende..."},
        KindCase{"TimeoutNamesTheHost",
                 [](auto &, auto &pop, auto &, auto &) {
                     pop.Connect();
                     pop.TimeoutAbort();
                 },
                 0, "Keine Verbindung zu pop.example.org."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Pop3Test, CommandLogOnlyWithTheSettingAndNeverThePassword)
{
    // A distinctive password, so the scan below can prove it appears in no event text at all,
    // masked or not.
    pop.Password = QStringLiteral("Xy9 geheim");
    replies["PASS Xy9 geheim"] = "+OK\r\n";
    ASSERT_TRUE(pop.Connect());
    // The login logs USER, then PASS with a fixed mask, then the CAPA the client sends after
    // logging in.
    EXPECT_EQ(texts(4), QStringList({"USER anna", "PASS XXX", "CAPA"}));
    for (const Event &e : events)
        EXPECT_FALSE(e.text.contains("Xy9")) << e.text.toStdString();

    // No lock is needed here because no other thread is running.
    events.clear();
    // With the setting off, neither commands (4) nor replies (5) are logged, but result events
    // such as the kind 9 count still arrive.
    pop.ProtocolCmdResults = false;
    replies["STAT"] = "+OK 1 10\r\n";
    pop.GetMailCount();
    pop.Disconnect();
    EXPECT_TRUE(texts(4).isEmpty());
    EXPECT_TRUE(texts(5).isEmpty());
    EXPECT_EQ(texts(9), QStringList{"1"});
}

// --- replies

TEST(Pop3Reply, ResultOfTheLastLine)
{
    // ResultOf gives 1 for a "+OK" prefix in any case and 0 for "-ERR". A leading number is
    // returned as it stands, as with 250. Anything else gives 0, including the truncated prefixes
    // "+O" and "-ER" and an empty line.
    const std::pair<QByteArray, int> cases[] = {
        {"+OK", 1}, {"+ok fertig", 1}, {"+Ok", 1},   {"-ERR nein", 0}, {"-err", 0},
        {"250 ok", 250}, {"xyz", 0},  {"", 0},       {"+O", 0},        {"-ER", 0},
    };
    for (const auto &[line, result] : cases)
        EXPECT_EQ(TkaPOP3::ResultOf(line), result) << line.constData();
}

TEST_F(Pop3Test, LowerCaseOkLogsIn)
{
    // Lower-case status words have to work in the greeting, the login and STAT alike.
    conn.greeting = "+ok hallo\r\n";
    replies["USER anna"] = "+ok\r\n";
    replies["PASS geheim 1"] = "+ok\r\n";
    replies["STAT"] = "+ok 3 100\r\n";
    ASSERT_TRUE(pop.Connect());
    EXPECT_EQ(pop.GetMailCount(), 3);
}

TEST_F(Pop3Test, ContinuedReplyLinesAreOneReply)
{
    // A fourth character of '-' marks a continued line ("+OK-"). The reply ends at the first line
    // whose fourth character is not '-', here "+OK bereit".
    conn.greeting = "+OK-Willkommen\r\n+OK-zweite Zeile\r\n+OK bereit\r\n";
    replies["STAT"] = "+OK-Zähler\r\n+OK 4 400\r\n";
    ASSERT_TRUE(pop.Connect());
    EXPECT_TRUE(hasEvent(5, "+OK bereit"));
    // Both the final line alone and the whole reply joined by CR LF appear as kind 5 events.
    EXPECT_TRUE(hasEvent(5, "+OK-Willkommen\r\n+OK-zweite Zeile\r\n+OK bereit"));
    EXPECT_EQ(pop.GetMailCount(), 4);
    // ReplyLines keeps every line of the last reply, with continuations.
    EXPECT_EQ(pop.ReplyLines(), QStringList({"+OK-Zähler", "+OK 4 400"}));

    // A line shorter than four characters also ends it.
    replies["STAT"] = "+OK-a\r\nok\r\n";
    // "ok" has fewer than four characters, so it ends the reply. It is not "+OK", so the result is
    // 0 and the count -1, yet the session stays up.
    EXPECT_EQ(pop.GetMailCount(), -1);
    EXPECT_EQ(pop.ReplyLines(), QStringList({"+OK-a", "ok"}));
    EXPECT_EQ(pop.LastResult(), 0);
    EXPECT_TRUE(pop.Connected());
}

struct StatCase
{
    QByteArray reply;
    int count;
    QStringList kind9;
};

TEST_F(Pop3Test, StatCountIsTheFirstNumber)
{
    // A missing octet count still yields the count, as in "+OK 7". A non-numeric or missing count
    // gives -1 with no kind 9 event, as does -ERR. None of these drops the connection.
    const StatCase cases[] = {
        {"+OK 0 0", 0, {}},
        {"+OK 12 3456", 12, {"12"}},
        {"+ok 3 100", 3, {"3"}},
        {"+OK 7", 7, {"7"}},
        {"+OK abc 5", -1, {}},
        {"+OK", -1, {}},
        {"-ERR gesperrt", -1, {}},
    };
    ASSERT_TRUE(pop.Connect());
    for (const StatCase &c : cases) {
        // Cleared per case so that texts(9) shows only what this reply produced.
        events.clear();
        replies["STAT"] = c.reply + "\r\n";
        EXPECT_EQ(pop.GetMailCount(), c.count) << c.reply.constData();
        EXPECT_EQ(texts(9), c.kind9) << c.reply.constData();
        EXPECT_TRUE(pop.Connected());
    }
    // On failure ReplyText holds the server's line unchanged.
    replies["STAT"] = "-ERR gesperrt\r\n";
    pop.GetMailCount();
    EXPECT_EQ(pop.ReplyText(), "-ERR gesperrt");
}

TEST_F(Pop3Test, ListWithABadLine)
{
    // The second size is not a number. The total counts only the parsable 1200, MailSizeLines
    // keeps both raw lines, and GetMailSize(2) returns -1, reported as a kind 7 "-1".
    replies["LIST"] = "+OK\r\n" + data({"1 1200", "2 abc"});
    ASSERT_TRUE(pop.Connect());
    EXPECT_EQ(pop.ListMailSizes(), 1200);
    EXPECT_EQ(pop.MailSizeLines(), QList<QByteArray>({"1 1200", "2 abc"}));
    EXPECT_EQ(pop.GetMailSize(1), 1200);
    EXPECT_EQ(pop.GetMailSize(2), -1);
    EXPECT_EQ(texts(7), QStringList({"1200", "-1"}));
    // Message 3 was never listed: it gets -1 and, unlike an unparsable size, no kind 7 event.
    EXPECT_EQ(pop.GetMailSize(3), -1);
    EXPECT_EQ(texts(7).size(), 2) << "no status for a message that is not listed";

    // A failed LIST leaves no sizes from before.
    replies["LIST"] = "-ERR nicht jetzt\r\n";
    // A failed LIST empties the size table, so GetMailSize(1), which gave 1200 before, now returns
    // -1.
    EXPECT_EQ(pop.ListMailSizes(), -1);
    EXPECT_EQ(pop.GetMailSize(1), -1);
    EXPECT_TRUE(hasEvent(6, "Kann Mailgröße nicht lesen."));
}

TEST_F(Pop3Test, ListTotalBeyondFourGigabytes)
{
    // Each size exceeds a 32-bit signed int and the total 3000000000 + 3000000000 = 6000000000
    // needs 64 bits. The "-5" entry is rejected and left out of the sum.
    replies["LIST"] = "+OK\r\n" + data({"1 3000000000", "2 3000000000", "3 -5"});
    ASSERT_TRUE(pop.Connect());
    EXPECT_EQ(pop.ListMailSizes(), 6000000000LL);
    EXPECT_EQ(pop.GetMailSize(2), 3000000000LL);
    EXPECT_EQ(pop.GetMailSize(3), -1);
}

// --- TOP

TEST_F(Pop3Test, HeaderIntoTheMessage)
{
    // "X-Long: a" followed by " b" is a folded header, unfolded into "a b".
    replies["TOP 1 0"] = "+OK\r\n" + kHeader + "X-Long: a\r\n b\r\n" + data({""});
    replies["STAT"] = "+OK 1 99\r\n";
    ASSERT_TRUE(pop.Connect());
    TIdMessage msg;
    ASSERT_TRUE(pop.RetrieveHeader(1, msg));
    EXPECT_EQ(msg.From.Address, "anna@example.org");
    EXPECT_EQ(msg.Subject, "Grüße");
    EXPECT_EQ(msg.Headers.Values("X-Long"), "a b");
    // If any line of the TOP reply were left unread, STAT would consume it as its own reply and
    // the count would be wrong.
    EXPECT_EQ(pop.GetMailCount(), 1) << "the whole TOP reply was read";
}

TEST_F(Pop3Test, HeaderWithoutEmptyLineEndsAtTheDot)
{
    // No empty line before the dot: the header ends at the terminator.
    replies["TOP 1 0"] = "+OK\r\n" + data({"Subject: kurz", "From: b@example.org"});
    replies["STAT"] = "+OK 1 99\r\n";
    ASSERT_TRUE(pop.Connect());
    TIdMessage msg;
    ASSERT_TRUE(pop.RetrieveHeader(1, msg));
    EXPECT_EQ(msg.Subject, "kurz");
    EXPECT_EQ(msg.Headers.Count(), 2);
    EXPECT_EQ(pop.GetMailCount(), 1);
    // Zero read time-outs shows the parser stopped at the dot rather than waiting for an empty
    // line that never comes.
    EXPECT_EQ(conn.readTimeouts, 0);
}

TEST_F(Pop3Test, HeaderRefused)
{
    replies["TOP 1 0"] = "-ERR keine Nachricht\r\n";
    ASSERT_TRUE(pop.Connect());
    TIdMessage msg;
    EXPECT_FALSE(pop.RetrieveHeader(1, msg));
    // After the server's refusal line the client appends its own error text to ReplyLines.
    EXPECT_EQ(pop.ReplyLines(), QStringList({"-ERR keine Nachricht", "Fehler!Kann Header nicht lesen."}));
    EXPECT_TRUE(pop.Connected());
}

TEST_F(Pop3Test, HeaderAndLinesKeepTheBodyAsReceived)
{
    // The body is kept exactly as received: the doubled leading dot of "..Punkt" is not undone and
    // the trailing empty line stays. NoDecode marks the message body as raw.
    replies["TOP 2 3"] = "+OK\r\n" + data({"Subject: s", "", "Zeile 1", "..Punkt", ""});
    replies["STAT"] = "+OK 2 200\r\n";
    ASSERT_TRUE(pop.Connect());
    TIdMessage msg;
    ASSERT_TRUE(pop.RetrieveHeaderAndLines(2, msg, 3));
    EXPECT_EQ(msg.Subject, "s");
    EXPECT_TRUE(msg.NoDecode);
    EXPECT_EQ(msg.Body, QList<QByteArray>({"Zeile 1", "..Punkt", ""}));
    EXPECT_EQ(pop.GetMailCount(), 2);
}

TEST_F(Pop3Test, HeaderAndNoLines)
{
    // With zero body lines asked for, three outcomes differ. Message 1, a header plus a bare empty
    // line, is accepted. Message 2, which has body text after the empty line, is rejected. Message
    // 3, a header with no empty line, is accepted.
    replies["TOP 1 0"] = "+OK\r\n" + data({"Subject: s", "", ""});
    replies["TOP 2 0"] = "+OK\r\n" + data({"Subject: s", "", "Text, der nicht verlangt war"});
    replies["TOP 3 0"] = "+OK\r\n" + data({"Subject: s"});
    replies["STAT"] = "+OK 3 300\r\n";
    ASSERT_TRUE(pop.Connect());
    TIdMessage msg;
    EXPECT_TRUE(pop.RetrieveHeaderAndLines(1, msg, 0));
    EXPECT_FALSE(pop.RetrieveHeaderAndLines(2, msg, 0));
    EXPECT_EQ(pop.ReplyText(), "Fehler!Kann Header nicht lesen.");
    EXPECT_TRUE(pop.RetrieveHeaderAndLines(3, msg, 0));
    // STAT still returns 3, so the rejected reply for message 2 was read through to its dot.
    EXPECT_EQ(pop.GetMailCount(), 3);
}

// --- RETR

TEST_F(Pop3Test, MessageLinesAsReceived)
{
    // Several lines begin with dots as they travel on the wire ("..", "..Punkt am Anfang", "...").
    // RetrieveMail must hand them back without removing any dot.
    const QList<QByteArray> sent = {"From: a@example.org", "Subject: Punkte", "", "..", "..Punkt am Anfang",
                                    "...", "mitte . ende", "", ".."};
    QByteArray reply = "+OK 100 octets\r\n";
    for (const QByteArray &line : sent)
        reply += line + "\r\n";
    replies["RETR 1"] = reply + ".\r\n";
    replies["STAT"] = "+OK 1 100\r\n";
    ASSERT_TRUE(pop.Connect());

    // The pre-filled "alt" entry must be gone afterwards: the list is replaced, not appended to.
    QList<QByteArray> lines{"alt"};
    ASSERT_TRUE(pop.RetrieveMail(1, lines));
    EXPECT_EQ(lines, sent);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pop.RetrieveMail(1, buffer));
    // The QIODevice overload writes the same lines in the form JoinLines builds from them.
    EXPECT_EQ(buffer.data(), JoinLines(sent));
    EXPECT_EQ(pop.GetMailCount(), 1);

    // The stored form reads back with single dots.
    TIdMessage msg;
    // ReadMessageLines takes one dot off each stuffed line: ".." becomes ".", "..Punkt am Anfang"
    // becomes ".Punkt am Anfang" and "..." becomes "..". Lines with inner dots stay as they are.
    ASSERT_TRUE(ReadMessageLines(lines, msg));
    ASSERT_EQ(msg.MessageParts.Count(), 1);
    EXPECT_EQ(msg.MessageParts[0].AsText()->Body,
              QList<QByteArray>({".", ".Punkt am Anfang", "..", "mitte . ende", "", "."}));
}

TEST_F(Pop3Test, RetrieveRefusedKeepsTheDialogue)
{
    // A refused RETR leaves the session usable: the next STAT still gets its own answer.
    replies["RETR 5"] = "-ERR keine solche Nachricht\r\n";
    replies["STAT"] = "+OK 4 400\r\n";
    ASSERT_TRUE(pop.Connect());
    QList<QByteArray> lines;
    EXPECT_FALSE(pop.RetrieveMail(5, lines));
    // ReplyLines holds the server's line followed by the client's own error text.
    EXPECT_EQ(pop.ReplyLines(), QStringList({"-ERR keine solche Nachricht", "Fehler, kann Mail nicht lesen."}));
    EXPECT_EQ(pop.GetMailCount(), 4);
}

TEST_F(Pop3Test, ServerClosesInsideAMessage)
{
    // The reply has no closing dot. closeAfterReplies then closes the connection once it is sent,
    // so the client meets end of stream mid-message.
    replies["RETR 1"] = "+OK\r\nSubject: halb\r\n\r\nText\r\n";
    ASSERT_TRUE(pop.Connect());
    conn.closeAfterReplies = true;
    QList<QByteArray> lines;
    EXPECT_FALSE(pop.RetrieveMail(1, lines));
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(pop.ReplyText(), "Der Server hat die Verbindung beendet.");
    // Every later call must fail without writing, and Disconnect returns false but still raises
    // the kind 2 event.
    const qsizetype writes = conn.written.size();
    EXPECT_EQ(pop.GetMailCount(), -1);
    EXPECT_FALSE(pop.Disconnect());
    EXPECT_EQ(conn.written.size(), writes) << "nothing is written after the connection broke";
    EXPECT_TRUE(hasEvent(2, "--- Beendet"));
}

TEST_F(Pop3Test, WorkEventsCountTheMessageBytes)
{
    QByteArray reply = "+OK\r\n";
    // 98 bytes plus CR LF make 100 per line, so 200 lines give 20000 bytes. The status and dot
    // lines are not counted.
    const QByteArray line(98, 'x'); // 100 bytes with CR LF
    for (int i = 0; i < 200; ++i)
        reply += line + "\r\n";
    replies["RETR 1"] = reply + ".\r\n";
    std::vector<qint64> counts;
    // With an 8192-byte buffer the first work event comes at 8200, the first whole-line total of
    // at least 8192 (82 lines). The last comes at the full 20000.
    pop.RecvBufferSize = 8192;
    pop.OnWork = [&](qint64 count) { counts.push_back(count); };
    ASSERT_TRUE(pop.Connect());
    QList<QByteArray> lines;
    ASSERT_TRUE(pop.RetrieveMail(1, lines));
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0], 8200);
    EXPECT_EQ(counts[2], 20000);
}

// --- DELE, QUIT and a list in one call

TEST_F(Pop3Test, DeleteAndQuit)
{
    // A successful DELE raises the OnStatus text event. A refused one leaves the server line in
    // ReplyText and keeps the session open.
    replies["DELE 1"] = "+OK gelöscht\r\n";
    replies["DELE 2"] = "-ERR schon gelöscht\r\n";
    ASSERT_TRUE(pop.Connect());
    EXPECT_TRUE(pop.DeleteMail(1));
    EXPECT_EQ(platform.back().kind, TkaPOP3::hsStatusText);
    EXPECT_EQ(platform.back().text, "Mail gelöscht");
    EXPECT_FALSE(pop.DeleteMail(2));
    EXPECT_EQ(pop.ReplyText(), "-ERR schon gelöscht");
    EXPECT_TRUE(pop.Connected());

    EXPECT_TRUE(pop.Disconnect());
    // The closing command is written as "Quit", matching the reply table's key.
    EXPECT_EQ(written().last(), "Quit");
    EXPECT_FALSE(pop.Connected());
    EXPECT_TRUE(hasEvent(5, "+OK Bye"));
}

TEST_F(Pop3Test, QuitRefusedIsReported)
{
    // A refused QUIT makes Disconnect return false, yet kind 2 is still raised.
    replies["Quit"] = "-ERR Gelöschte Nachrichten konnten nicht entfernt werden\r\n";
    ASSERT_TRUE(pop.Connect());
    EXPECT_FALSE(pop.Disconnect());
    EXPECT_EQ(pop.ReplyText(), "-ERR Gelöschte Nachrichten konnten nicht entfernt werden");
    EXPECT_TRUE(hasEvent(2, "--- Beendet"));
}

TEST_F(Pop3Test, ListFetchedAndDeletedOnlyWhenStored)
{
    for (int n = 1; n <= 3; ++n) {
        // Messages 1 to 3 can be fetched and deleted. Message 4 is refused below.
        replies["RETR " + QByteArray::number(n)] = "+OK\r\n" + data({"Subject: " + QByteArray::number(n)});
        replies["DELE " + QByteArray::number(n)] = "+OK\r\n";
    }
    replies["RETR 4"] = "-ERR weg\r\n";
    ASSERT_TRUE(pop.Connect());
    const qsizetype loginWrites = conn.written.size();

    std::vector<int> handed;
    // The true argument asks for deletion. The sink returns whether it stored the message, and
    // only stored messages get a DELE, so message 2 is never deleted.
    const auto result = pop.RetrieveMails({1, 2, 3, 4}, true, [&](int n, QList<QByteArray> &lines) {
        handed.push_back(n);
        EXPECT_EQ(lines, QList<QByteArray>{"Subject: " + QByteArray::number(n)});
        // The last write is still the RETR, so the sink runs before any DELE for that message goes
        // out.
        EXPECT_EQ(conn.written.last(), "RETR " + QByteArray::number(n) + "\r\n") << "stored before DELE";
        return n != 2;
    });
    EXPECT_EQ(handed, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(result.fetched, 3);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 2);
    // ok is false because RETR 4 failed. A message the sink declines does not by itself clear ok,
    // as the pipelined test shows.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(written().mid(loginWrites), QByteArrayList({"RETR 1", "DELE 1", "RETR 2", "RETR 3", "DELE 3", "RETR 4"}));
    // A kind 8 event is raised for every number, including the refused 4.
    EXPECT_EQ(texts(8), QStringList({"1", "2", "3", "4"}));
}

// --- pipelining

// A server that takes several commands in one write and answers each in turn, as a
// pipelining server does.
class Pop3PipelineTest : public Pop3Test
{
protected:
    void SetUp() override
    {
        Pop3Test::SetUp();
        // PIPELINING is offered in the CAPA reply the client reads after logging in.
        replies["CAPA"] = "+OK\r\n" + data({"TOP", "UIDL", "PIPELINING", "USER"});
        // A single write may carry several commands. It is split at each LF and the replies are
        // concatenated in order, as a pipelining server would send them.
        conn.respond = [this](const QByteArray &written) {
            QByteArray answer;
            for (QByteArray cmd : written.split('\n')) {
                if (cmd.endsWith('\r'))
                    cmd.chop(1);
                // The empty piece after the final LF is skipped. Once silent is set, nothing more
                // is answered.
                if (cmd.isEmpty() || silent)
                    continue;
                answer += replies.value(cmd, "-ERR unbekannter Befehl\r\n");
                // After answering cutAfter, the connection closes when this answer has been
                // delivered.
                if (cmd == cutAfter) {
                    conn.closeAfterReplies = true;
                    silent = true; // the server is gone: nothing after this
                }
            }
            return answer;
        };
        // At most four commands may be outstanding at once.
        pop.PipelineDepth = 4;
    }

    // Messages 1..count, each with its number in the subject and dot lines in its body.
    void offer(int count)
    {
        for (int n = 1; n <= count; ++n) {
            const QByteArray number = QByteArray::number(n);
            // Each message contains dot-stuffed lines, so the sink also checks that dots stay as
            // received under pipelining.
            replies["RETR " + number] = "+OK\r\n" + data(message(n));
            replies["DELE " + number] = "+OK\r\n";
        }
    }
    static QList<QByteArray> message(int n)
    {
        return {"Subject: " + QByteArray::number(n), "", "..", "..Punkt " + QByteArray::number(n), "Ende"};
    }
    // Counts single command lines, even when several went out in one write.
    qsizetype linesWritten(const QByteArray &line) const { return written().count(line); }

    QByteArray cutAfter; // the server closes after answering this command (its reply may be cut)
    // Once true it stays true for the rest of the test.
    bool silent = false;
};

TEST_F(Pop3PipelineTest, RetrievesAheadAndDeletesOnlyWhatWasStored)
{
    offer(10);
    ASSERT_TRUE(pop.Connect());
    ASSERT_TRUE(pop.ServerPipelining());
    const qsizetype loginWrites = conn.written.size();

    std::vector<int> handed;
    const auto result = pop.RetrieveMails({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, [&](int n, QList<QByteArray> &lines) {
        handed.push_back(n);
        EXPECT_EQ(lines, message(n));
        const QByteArray number = QByteArray::number(n);
        // The DELE for a message must not have been written before the sink has stored it.
        EXPECT_EQ(linesWritten("DELE " + number), 0) << "DELE " << n << " before it was stored";
        // Never more than the window of RETRs unanswered.
        qsizetype retrievesSent = 0;
        for (const QByteArray &line : written())
            retrievesSent += line.startsWith("RETR ");
        // With a window of 4, at most 3 RETRs may be sent beyond the messages already handed to
        // the sink.
        EXPECT_LE(retrievesSent - qsizetype(handed.size()), 4 - 1) << "at message " << n;
        // Message 5 is declined, so it is never deleted.
        return n != 5;
    });
    EXPECT_EQ(handed, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(result.fetched, 10);
    EXPECT_EQ(result.stored, 9);
    EXPECT_EQ(result.deleted, 9);
    // ok stays true even though message 5 was not stored. Only failed commands clear it.
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(pop.Connected());
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(linesWritten("RETR " + QByteArray::number(n)), 1);
        EXPECT_EQ(linesWritten("DELE " + QByteArray::number(n)), n == 5 ? 0 : 1) << n;
    }
    // The commands went out several at a time.
    const QByteArrayList writes = conn.written.mid(loginWrites);
    // The first pipelined write fills the window with four RETRs.
    EXPECT_EQ(writes.first(), "RETR 1\r\nRETR 2\r\nRETR 3\r\nRETR 4\r\n");
    // Fewer writes than messages shows that commands were batched.
    EXPECT_LT(writes.size(), 10);
    EXPECT_EQ(texts(8), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));

    // The dialogue goes on in step after the pipeline.
    replies["STAT"] = "+OK 1 99\r\n";
    // After the pipeline the dialogue is back in step: STAT gets its own reply.
    EXPECT_EQ(pop.GetMailCount(), 1);
    EXPECT_TRUE(pop.Disconnect());
}

TEST_F(Pop3PipelineTest, RefusalsInsideThePipelineKeepTheRepliesInStep)
{
    offer(6);
    // The refused RETR 3 means no sink call and no DELE for 3. The refused DELE 2 lowers deleted
    // to 4 and clears ok.
    replies["RETR 3"] = "-ERR Nachricht 3 ist gesperrt\r\n";
    replies["DELE 2"] = "-ERR kann nicht löschen\r\n";
    ASSERT_TRUE(pop.Connect());
    std::vector<int> handed;
    const auto result = pop.RetrieveMails({1, 2, 3, 4, 5, 6}, true, [&](int n, QList<QByteArray> &lines) {
        handed.push_back(n);
        // Each message the sink receives must still match its own number, so no reply was shifted
        // by the refusals.
        EXPECT_EQ(lines, message(n)) << "message " << n << " got another's reply";
        return true;
    });
    EXPECT_EQ(handed, std::vector<int>({1, 2, 4, 5, 6}));
    EXPECT_EQ(result.fetched, 5);
    EXPECT_EQ(result.stored, 5);
    EXPECT_EQ(result.deleted, 4);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(pop.Connected());
    EXPECT_TRUE(hasEvent(10, "Fehler, kann Mail nicht lesen."));
    EXPECT_EQ(linesWritten("DELE 3"), 0);
    EXPECT_EQ(linesWritten("DELE 6"), 1);
}

TEST_F(Pop3PipelineTest, ServerGoneInsideAMessage)
{
    offer(8);
    // The reply for message 4 stops mid-body with no CR LF and no dot. cutAfter closes the
    // connection after it, and nothing later is answered.
    replies["RETR 4"] = "+OK\r\nSubject: 4\r\n\r\nhalb";
    cutAfter = "RETR 4";
    ASSERT_TRUE(pop.Connect());
    std::vector<int> handed;
    const auto result = pop.RetrieveMails({1, 2, 3, 4, 5, 6, 7, 8}, true, [&](int n, QList<QByteArray> &) {
        handed.push_back(n);
        return true;
    });
    // Message 4 is incomplete, so it is neither handed to the sink nor deleted.
    EXPECT_EQ(handed, std::vector<int>({1, 2, 3})) << "a message cut short is not handed on";
    EXPECT_EQ(result.fetched, 3);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(pop.ReplyText(), "Der Server hat die Verbindung beendet.");
    EXPECT_EQ(linesWritten("DELE 4"), 0);
    const qsizetype writes = conn.written.size();
    EXPECT_FALSE(pop.Disconnect());
    // Without a QUIT the POP3 session never reaches its update state, so the DELEs already sent
    // take no effect.
    EXPECT_EQ(conn.written.size(), writes) << "no QUIT: the server deletes nothing";
}

// The header pass: TOPs go out ahead in the window; a refused TOP and a header followed by
// body lines where none were asked for hand null without losing step; a stop from the
// sink asks for nothing more but reads what was asked, so the dialogue goes on.
TEST_F(Pop3PipelineTest, HeadersAheadInStepAndAStopLeavesTheDialogueUsable)
{
    for (int n = 1; n <= 9; ++n) {
        const QByteArray number = QByteArray::number(n);
        // "TOP n 0" returns a header with Message-ID and an empty line. "TOP n 2" returns a header
        // plus two body lines, one of them dot-stuffed.
        replies["TOP " + number + " 0"] = "+OK\r\n" + data({"Subject: " + number, "Message-ID: <" + number + "@x>", ""});
        replies["TOP " + number + " 2"] = "+OK\r\n" + data({"Subject: " + number, "", "..eins", "zwei"});
    }
    // Message 3 is refused. Message 4 returns body text although none was asked for, and both are
    // handed to the sink as null.
    replies["TOP 3 0"] = "-ERR weg\r\n";
    replies["TOP 4 0"] = "+OK\r\n" + data({"Subject: 4", "", "Text, obwohl keine Zeile verlangt war"});
    ASSERT_TRUE(pop.Connect());
    const qsizetype loginWrites = conn.written.size();

    QStringList handed;
    // RetrieveHeaders returns false because two headers failed, yet every number still reaches the
    // sink, in order.
    EXPECT_FALSE(pop.RetrieveHeaders({1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, [&](int n, std::shared_ptr<TIdMessage> header) {
        // A null header is recorded as "-n", so the list below shows which numbers failed.
        handed << (header ? header->Subject : QStringLiteral("-%1").arg(n));
        if (header)
            EXPECT_EQ(header->MsgId, "<" + QByteArray::number(n) + "@x>");
        qsizetype sent = 0;
        for (const QByteArray &line : written())
            sent += line.startsWith("TOP ");
        // The window check again: at most 3 TOPs outstanding beyond those handed.
        EXPECT_LE(sent - handed.size(), 4 - 1) << "at message " << n;
        return true;
    }));
    EXPECT_EQ(handed, QStringList({"1", "2", "-3", "-4", "5", "6", "7", "8", "9"}));
    // The first write batches the first four TOPs.
    EXPECT_EQ(conn.written.mid(loginWrites).first(), "TOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nTOP 4 0\r\n");
    EXPECT_TRUE(pop.Connected());

    // With body lines, stopped after the second header.
    handed.clear();
    // Returns true even though the sink stops early, because no command failed.
    EXPECT_TRUE(pop.RetrieveHeaders({1, 2, 5, 6, 7, 8, 9}, 2, [&](int, std::shared_ptr<TIdMessage> header) {
        EXPECT_EQ(header->Body, QList<QByteArray>({"..eins", "zwei"})) << "lines as received";
        handed << header->Subject;
        // Returns false after the second header, which stops further requests.
        return handed.size() < 2;
    }));
    EXPECT_EQ(handed, QStringList({"1", "2"}));
    // The window first covers 1, 2, 5 and 6, and may reach 7 once 1 is handed. After the stop at 2
    // nothing new is asked for, so TOP 8 is never sent.
    EXPECT_EQ(linesWritten("TOP 8 2"), 0) << "nothing asked for after the stop beyond the window";
    replies["STAT"] = "+OK 9 999\r\n";
    // The replies still owed for TOPs already sent were read and discarded, so STAT gets its own
    // answer.
    EXPECT_EQ(pop.GetMailCount(), 9) << "the replies still owed were read";
}

struct OneByOneCase
{
    const char *name;
    QByteArray capa; // the CAPA reply after the login
    // Value assigned to PipelineDepth for the case.
    int depth;
};

void PrintTo(const OneByOneCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pop3OneByOne : public Pop3PipelineTest, public ::testing::WithParamInterface<OneByOneCase>
{
};

TEST_P(Pop3OneByOne, SendsOneCommandAtATime)
{
    offer(3);
    replies["CAPA"] = GetParam().capa;
    // Every case must send one command at a time: either the server does not offer pipelining or
    // the window is 1.
    pop.PipelineDepth = GetParam().depth;
    ASSERT_TRUE(pop.Connect());
    const qsizetype loginWrites = conn.written.size();
    std::vector<int> handed;
    const auto result = pop.RetrieveMails({1, 2, 3}, true, [&](int n, QList<QByteArray> &lines) {
        handed.push_back(n);
        EXPECT_EQ(lines, message(n));
        // The last write is the RETR being handed over, so nothing was sent ahead.
        EXPECT_EQ(conn.written.last(), "RETR " + QByteArray::number(n) + "\r\n") << "nothing sent ahead";
        return n != 2;
    });
    EXPECT_EQ(handed, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(result.deleted, 2);
    EXPECT_TRUE(result.ok);
    // Each command is its own write, and message 2 has no DELE.
    EXPECT_EQ(conn.written.mid(loginWrites),
              QByteArrayList({"RETR 1\r\n", "DELE 1\r\n", "RETR 2\r\n", "RETR 3\r\n", "DELE 3\r\n"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pop3OneByOne,
    ::testing::Values(OneByOneCase{"NoPipeliningOffered", "+OK\r\n" + data({"TOP", "UIDL", "USER"}), 16},
                      OneByOneCase{"NoCapa", "-ERR unbekannter Befehl\r\n", 16},
                      OneByOneCase{"PipeliningOnlyBeforeLogin", "+OK\r\n" + data({"TOP"}), 16},
                      OneByOneCase{"DepthOne", "+OK\r\n" + data({"PIPELINING"}), 1}),
    [](const auto &info) { return std::string(info.param.name); });

// --- login

TEST_F(Pop3Test, LoginRefused)
{
    // After the refused PASS the client sends its closing command, then reports failure with the
    // server's line and a result of 0.
    replies["PASS geheim 1"] = "-ERR [AUTH] Anmeldung fehlgeschlagen\r\n";
    EXPECT_FALSE(pop.Connect());
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(written(), QByteArrayList({"USER anna", "PASS geheim 1", "Quit"}));
    EXPECT_EQ(pop.ReplyText(), "-ERR [AUTH] Anmeldung fehlgeschlagen") << "the server's text is what the caller shows";
    EXPECT_EQ(pop.LastResult(), 0);
    EXPECT_EQ(texts(2), QStringList{"--- Beendet"});
}

TEST_F(Pop3Test, GreetingRefused)
{
    // A refused greeting leads straight to the closing command: no login is attempted.
    conn.greeting = "-ERR zu viele Verbindungen\r\n";
    EXPECT_FALSE(pop.Connect());
    EXPECT_EQ(written(), QByteArrayList{"Quit"});
    EXPECT_TRUE(hasEvent(0, "Keine Verbindung zu -ERR zu viele Verbindungen."));
    EXPECT_EQ(pop.ReplyText(), "-ERR zu viele Verbindungen");
}

TEST_F(Pop3Test, NoTcpConnection)
{
    // The failed open leaves nothing written. The defaults are port 110 and no implicit TLS.
    conn.failOpen = true;
    EXPECT_FALSE(pop.Connect());
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(pop.ReplyText(), "Keine Verbindung zu pop.example.org (Verbindung abgelehnt).");
    EXPECT_EQ(conn.port, 110);
    EXPECT_FALSE(conn.implicitTls);
    EXPECT_TRUE(conn.written.isEmpty());
    // Operations fail without writing.
    EXPECT_EQ(pop.GetMailCount(), -1);
    EXPECT_TRUE(conn.written.isEmpty());
}

TEST_F(Pop3Test, LineBreaksInTheLoginAreRefusedBeforeAnythingIsSent)
{
    // CR, LF or NUL in the user name or the password must stop Connect before the connection is
    // even opened.
    const QString nul = QString(QChar(0));
    const std::pair<QString, QString> cases[] = {
        {"anna\r\nDELE 1", "geheim"}, {"anna\n", "geheim"}, {"an" + nul + "na", "geheim"},
        {"anna", "geheim\rDELE 1"},   {"anna", "\ngeheim"}, {"anna", "geh" + nul},
    };
    for (const auto &[user, password] : cases) {
        // A fresh connection and client per case, so one case's state cannot leak into the next.
        ScriptedConnection fresh;
        fresh.greeting = conn.greeting;
        fresh.respond = conn.respond;
        TkaPOP3 client(fresh);
        client.Host = QStringLiteral("pop.example.org");
        client.UserId = user;
        client.Password = password;
        EXPECT_FALSE(client.Connect());
        // An empty host shows that no open was attempted.
        EXPECT_TRUE(fresh.host.isEmpty()) << "not even connected";
        EXPECT_TRUE(fresh.written.isEmpty());
        EXPECT_TRUE(client.ReplyText().contains("Zeilenumbruch")) << client.ReplyText().toStdString();
    }
}

// --- protected connections

TEST_F(Pop3Test, StlsWhenOffered)
{
    pop.Security = ConnectionSecurity::StartTls;
    replies["STLS"] = "+OK Beginne TLS\r\n";
    // What the server offers in clear text does not count once TLS runs.
    const auto scripted = conn.respond;
    // CAPA is answered by encryption state. In clear text it offers STLS and PIPELINING; after TLS
    // only TOP and USER.
    conn.respond = [&](const QByteArray &written) {
        if (written == "CAPA\r\n")
            return "+OK\r\n" + (conn.isEncrypted() ? data({"TOP", "USER"}) : data({"STLS", "PIPELINING"}));
        return scripted(written);
    };
    ASSERT_TRUE(pop.Connect());
    EXPECT_FALSE(conn.implicitTls);
    EXPECT_TRUE(conn.isEncrypted());
    // Order: CAPA to find STLS, STLS, then login over TLS, then CAPA again.
    EXPECT_EQ(written(), QByteArrayList({"CAPA", "STLS", "USER anna", "PASS geheim 1", "CAPA"}));
    EXPECT_EQ(pop.Capabilities(), QList<QByteArray>({"TOP", "USER"})) << "asked again after the login";
    // PIPELINING was offered only in clear text, so it does not count.
    EXPECT_FALSE(pop.ServerPipelining());
}

TEST_F(Pop3Test, StartTlsAskedButNotAvailable)
{
    // Three ways STARTTLS can be unavailable: not offered, CAPA refused, or STLS refused.
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"not offered", [&] { replies["CAPA"] = "+OK\r\n" + data({"TOP", "USER", "SASL PLAIN"}); }},
        {"no CAPA", [&] { replies["CAPA"] = "-ERR unbekannt\r\n"; }},
        {"STLS refused",
         [&] {
             replies["CAPA"] = "+OK\r\n" + data({"STLS"});
             replies["STLS"] = "-ERR TLS nicht verfügbar\r\n";
         }},
    };
    for (const auto &[name, setUp] : cases) {
        SCOPED_TRACE(name);
        // The same client is reused across cases, so the write log is cleared each time.
        conn.written.clear();
        setUp();
        pop.Security = ConnectionSecurity::StartTls;
        EXPECT_FALSE(pop.Connect());
        EXPECT_FALSE(pop.Connected());
        EXPECT_FALSE(conn.isEncrypted());
        for (const QByteArray &line : written()) {
            // In every case no USER or PASS is ever sent unencrypted.
            EXPECT_FALSE(line.startsWith("USER"));
            EXPECT_FALSE(line.startsWith("PASS"));
        }
        EXPECT_FALSE(pop.ReplyText().isEmpty());
    }
    // Events accumulate across the cases, so this checks that at least one of them reported the
    // missing STLS in these words.
    EXPECT_TRUE(hasEvent(0, "Keine Verbindung zu pop.example.org (Der Server bietet kein STLS an; ohne "
                            "Verschlüsselung wird nicht angemeldet)."));
}

TEST_F(Pop3Test, CertificateFailureEndsTheDialogue)
{
    pop.Security = ConnectionSecurity::StartTls;
    replies["CAPA"] = "+OK\r\n" + data({"STLS"});
    replies["STLS"] = "+OK\r\n";
    // failStartTls makes the TLS handshake fail after the server accepted STLS.
    conn.failStartTls = true;
    EXPECT_FALSE(pop.Connect());
    EXPECT_FALSE(pop.Connected());
    // Nothing follows STLS, not even the closing command.
    EXPECT_EQ(written(), QByteArrayList({"CAPA", "STLS"})) << "nothing after the failed handshake";
    const QString expected = "Keine Verbindung zu pop.example.org (Das Zertifikat des Servers ist ungültig: "
                             "unbekannte Zertifizierungsstelle).";
    EXPECT_EQ(pop.ReplyText(), expected);
    EXPECT_TRUE(hasEvent(0, expected));
    EXPECT_TRUE(hasEvent(2, "--- Beendet"));
}

TEST_F(Pop3Test, ImplicitTlsAndPlain)
{
    // STLS is offered but ignored: with implicit TLS the client sends no CAPA before the login.
    replies["CAPA"] = "+OK\r\n" + data({"STLS"});
    pop.Security = ConnectionSecurity::Tls;
    pop.Port = 995;
    ASSERT_TRUE(pop.Connect());
    EXPECT_TRUE(conn.implicitTls);
    EXPECT_EQ(conn.port, 995);
    EXPECT_EQ(written(), QByteArrayList({"USER anna", "PASS geheim 1", "CAPA"}));
    // The CAPA read after the login does not offer PIPELINING.
    EXPECT_FALSE(pop.ServerPipelining()) << "the capabilities are the ones after the login";
}

// --- time-outs and aborts

TEST_F(Pop3Test, SilentServerTimesOut)
{
    // With no greeting the first read times out once, after exactly kTimeoutMs, and nothing is
    // written.
    conn.greeting.clear();
    EXPECT_FALSE(pop.Connect());
    EXPECT_EQ(conn.readTimeouts, 1);
    EXPECT_EQ(conn.lastReadTimeoutMs, kTimeoutMs);
    EXPECT_TRUE(conn.written.isEmpty());
    EXPECT_EQ(pop.ReplyText(), "Keine Verbindung zu pop.example.org (Zeitüberschreitung: Der Server antwortet nicht).");
}

TEST_F(Pop3Test, ReplyThatNeverComesEndsTheSession)
{
    // An empty reply makes the STAT read time out, which ends the session.
    replies["STAT"] = "";
    ASSERT_TRUE(pop.Connect());
    EXPECT_EQ(pop.GetMailCount(), -1);
    EXPECT_EQ(conn.readTimeouts, 1);
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(pop.ReplyText(), "Zeitüberschreitung: Der Server antwortet nicht.");
    // Every later call fails without writing and without a second wait.
    const qsizetype writes = conn.written.size();
    TIdMessage msg;
    QList<QByteArray> lines;
    EXPECT_EQ(pop.ListMailSizes(), -1);
    EXPECT_FALSE(pop.RetrieveHeader(1, msg));
    EXPECT_FALSE(pop.RetrieveMail(1, lines));
    EXPECT_FALSE(pop.DeleteMail(1));
    EXPECT_FALSE(pop.Disconnect());
    EXPECT_EQ(conn.written.size(), writes);
    EXPECT_EQ(conn.readTimeouts, 1) << "no second wait";
}

TEST_F(Pop3Test, TimeoutAbortDuringABlockedRead)
{
    replies["STAT"] = "";
    // blockWhenSilent makes the read block until the client aborts, instead of timing out.
    conn.blockWhenSilent = true;
    ASSERT_TRUE(pop.Connect());
    int count = 0;
    std::thread worker([&] { count = pop.GetMailCount(); });
    // Waiting here makes TimeoutAbort arrive while the worker is inside the blocked read.
    conn.waitUntilBlocked();
    pop.TimeoutAbort();
    worker.join();
    EXPECT_EQ(count, -1);
    EXPECT_FALSE(pop.Connected());
    // The time-out text appears once in ReplyLines, and exactly one kind 0 event names the host.
    EXPECT_EQ(pop.ReplyLines().count("Zeitüberschreitung"), 1);
    EXPECT_EQ(pop.ReplyText(), "Zeitüberschreitung");
    const QStringList kinds0 = texts(0);
    EXPECT_EQ(kinds0, QStringList{"Keine Verbindung zu pop.example.org."});
    const qsizetype writes = conn.written.size();
    pop.Disconnect();
    EXPECT_EQ(conn.written.size(), writes);
}

TEST_F(Pop3Test, AbortWhileWaitingForTheGreeting)
{
    // The same blocked read, this time during the greeting, ended with Abort instead of
    // TimeoutAbort.
    conn.greeting.clear();
    conn.blockWhenSilent = true;
    bool connected = true;
    std::thread worker([&] { connected = pop.Connect(); });
    conn.waitUntilBlocked();
    pop.Abort();
    worker.join();
    EXPECT_FALSE(connected);
    EXPECT_TRUE(conn.written.isEmpty());
    EXPECT_EQ(pop.ReplyText(), "Keine Verbindung zu pop.example.org (Verbindung abgebrochen).");

    // An aborted client stays aborted.
    EXPECT_FALSE(pop.Connect());
    EXPECT_TRUE(conn.written.isEmpty());
}

} // namespace
