// The rule engine: loading "Filter.da2" and the lists, the fields and phases, the order of
// evaluation, the white list, the junk list with its counters, the logs, filing by rules and
// the main window's actions.

#include "RulesTestSupport.h"

#include "platform/Text8Bit.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Fixture directory holding Filter.da2, its manifest and the message files.
const QString kFixtures = QStringLiteral(TARVIO_FIXTURES_DIR "/rules/");

// Maps one table row to the member names used in the manifest, so a loaded table can be compared
// to Filter.da2.json as JSON. Size holds kilobytes, as the size rules in EachFieldMatchesItsText
// show.
QJsonObject ruleJson(const TRules &r)
{
    return QJsonObject{
        {QStringLiteral("number"), r.Number},
        {QStringLiteral("text"), r.Text},
        {QStringLiteral("field"), r.Field},
        {QStringLiteral("action"), r.Action},
        {QStringLiteral("folderName"), r.FolderName},
        {QStringLiteral("folderPath"), r.FolderPath},
        {QStringLiteral("sizeKb"), r.Size},
        {QStringLiteral("active"), r.Active},
        {QStringLiteral("junkIndex"), r.JunkIndex},
    };
}

QJsonArray tableJson(const QList<TRules> &table)
{
    QJsonArray out;
    for (const TRules &r : table)
        out.append(ruleJson(r));
    return out;
}

// The log date text the expectations compare against, built by logDate for a fixed moment in
// German locale. The junk counters written below carry the same moment, so it is the time the
// rules under test see as now.
QString date()
{
    return logDate(QDateTime(QDate(2025, 1, 6), QTime(10, 30, 0)), QLocale(QLocale::German, QLocale::Germany));
}

using RulesTest = RulesFixture;

// LoadRules(true, false) keeps inactive rows as well. LoadRules(false, true) keeps only active
// rows, numbered by their row in the file.
TEST_F(RulesTest, FixtureRuleFileLoadsToTheExpectedTable)
{
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("Filter.da2"), profile.UserDataDir() + QStringLiteral("Filter.da2")));
    QFile manifestFile(kFixtures + QStringLiteral("Filter.da2.json"));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();

    // All rows (the dialogs' view): only the rows whose field or action is no number are left out.
    EXPECT_TRUE(rules.LoadRules(true, false));
    EXPECT_EQ(tableJson(rules.Rules), manifest.value(QStringLiteral("all")).toArray());
    EXPECT_EQ(rules.loadProblems(),
              (QStringList{QStringLiteral("Regel 4 übersprungen: das Feld ist keine Zahl"),
                           QStringLiteral("Regel 12 übersprungen: die Aktion ist keine Zahl")}));

    // The evaluation table: active rows only, numbered by their row in the file.
    EXPECT_TRUE(rules.LoadRules(false, true));
    EXPECT_EQ(tableJson(rules.Rules), manifest.value(QStringLiteral("active")).toArray());
    // At least one active row has a server action, so ServerRulesPresent is set.
    EXPECT_TRUE(rules.ServerRulesPresent);

    // The skipped rows are reported in the filter log, each time the table is loaded.
    const QStringList lines = filterLines();
    // Two problems on each of the two loads give four filter log lines. The first carries
    // "Filter.da2" where rule lines name the account.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], formatFilterLine(date(), QStringLiteral("Filter.da2"),
                                         QStringLiteral("Regel 4 übersprungen: das Feld ist keine Zahl")));
    // DescribeRule takes an index into Rules, not a rule number; an index past the end gives an
    // empty text.
    EXPECT_EQ(rules.DescribeRule(1), QStringLiteral("TEXT IN:Betreff INHALT:Rechnung AKTION:verschieben ORDNER:Rechnungen"));
    EXPECT_EQ(rules.DescribeRule(99), QString());
}

TEST_F(RulesTest, DamagedRuleFileLoadsTheRowsBeforeTheDamage)
{
    QByteArray bytes = readFile(kFixtures + QStringLiteral("Filter.da2"));
    // Cut inside the third record.
    const QByteArray cut = bytes.left(bytes.indexOf("@alt.example"));
    writeFile(profile.UserDataDir() + QStringLiteral("Filter.da2"), cut);
    // LoadRules reports the damage with false but keeps the two complete rows before it, sets
    // ServerRulesPresent from them, and the last problem says the file is damaged.
    EXPECT_FALSE(rules.LoadRules(false, true));
    ASSERT_EQ(rules.Rules.size(), 2);
    EXPECT_EQ(rules.Rules[1].Text, QStringLiteral("Rechnung"));
    EXPECT_TRUE(rules.ServerRulesPresent);
    EXPECT_TRUE(rules.loadProblems().last().contains(QStringLiteral("beschädigt")));

    // A missing file is no rules and no problem.
    QFile::remove(profile.UserDataDir() + QStringLiteral("Filter.da2"));
    // A missing rule file loads as an empty table, returns true and clears ServerRulesPresent. The
    // load does not create the file.
    EXPECT_TRUE(rules.LoadRules(false, true));
    EXPECT_TRUE(rules.Rules.isEmpty());
    EXPECT_FALSE(rules.ServerRulesPresent);
    EXPECT_FALSE(QFile::exists(profile.UserDataDir() + QStringLiteral("Filter.da2")));
}

// Each row puts one rule into the table and calls FindRule with the phase, the size in bytes and
// the four texts; 0 means the rule matched, -1 that it did not. At 100 KB the border is 100 × 1024
// = 102400 bytes, which does not match, while 102401 does. A "*" size rule needs no sender, any
// other size text must be found in the sender. 4 × 1024 × 1024 KB is 4 GB, below a 5 GB message; 8
// GB is above it. 2^60 KB would be 2^70 bytes, more than 64 bits hold, and must not match even the
// largest size.
TEST_F(RulesTest, EachFieldMatchesItsText)
{
    struct Case
    {
        const char *what;
        TRules rule;
        RulePhase phase;
        qint64 size;
        QString header, subject, sender, recipients;
        bool matches;
    };
    // Header rules look for their text anywhere in this text, even across the CRLF between two
    // lines.
    const QString hdr = QStringLiteral("From: w@spam.example\r\nList-Id: <news.verein.example>\r\nSubject: Hallo");
    // Recipient text holding the own address in other letter case.
    const QString own = QStringLiteral("Ich <ICH@home.example>");
    // Wraps makeRule with a UTF-8 text. The size is in KB and defaults to 0.
    const auto rule = [](const char *text, int field, int action, qint64 size = 0) {
        return makeRule(QString::fromUtf8(text), field, action, {}, size);
    };
    const qint64 kb100 = 100;
    const QList<Case> cases = {
        {"An: contained in the To list", rule("kunde@", RuleField::To, 0), RulePhase::Client, 1, hdr, "", "", "Kunde <KUNDE@partner.example>", true},
        {"An: not in the sender", rule("kunde@", RuleField::To, 0), RulePhase::Client, 1, hdr, "", "kunde@x", "a@b", false},
        {"Von: sender text form", rule("Werbung <", RuleField::From, 4), RulePhase::Server, 1, hdr, "", "Werbung <w@spam.example>", own, true},
        {"Von: not in the subject", rule("@spam.example", RuleField::From, 4), RulePhase::Server, 1, hdr, "@spam.example", "a@b", own, false},
        {"Von: negated, sender of the domain", rule("!@firma.example", RuleField::From, 3), RulePhase::Server, 1, hdr, "", "Chef <chef@FIRMA.example>", own, false},
        {"Von: negated, other sender", rule("!@firma.example", RuleField::From, 3), RulePhase::Server, 1, hdr, "", "a@b.example", own, true},
        {"Von: empty rule text, empty sender", rule("", RuleField::From, 4), RulePhase::Server, 1, hdr, "", "", own, true},
        {"Von: empty rule text, a sender", rule("", RuleField::From, 4), RulePhase::Server, 1, hdr, "", "a@b", own, false},
        {"Von: \"!\" alone", rule("!", RuleField::From, 4), RulePhase::Server, 1, hdr, "", "a@b", own, false},
        {"Betreff: letter case", rule("Rechnung", RuleField::Subject, 1), RulePhase::Client, 1, hdr, "Ihre rechnung", "", own, true},
        {"Betreff: not in the header", rule("List-Id", RuleField::Subject, 1), RulePhase::Client, 1, hdr, "Hallo", "", own, false},
        {"Header: any header line", rule("news.verein", RuleField::Header, 2), RulePhase::Client, 1, hdr, "", "", own, true},
        {"Header: across lines", rule("example\r\nList", RuleField::Header, 2), RulePhase::Client, 1, hdr, "", "", own, true},
        {"Größe *: 102400 bytes is not above 100 KB", rule("*", RuleField::Size, 3, kb100), RulePhase::Server, 102400, hdr, "", "a@b", own, false},
        {"Größe *: 102401 bytes", rule("*", RuleField::Size, 3, kb100), RulePhase::Server, 102401, hdr, "", "a@b", own, true},
        {"Größe *: without a sender", rule("*", RuleField::Size, 3, kb100), RulePhase::Server, 102401, hdr, "", "", own, true},
        {"Größe domain: sender of the domain", rule("@gross.example", RuleField::Size, 4, kb100), RulePhase::Server, 102401, hdr, "", "A <a@GROSS.example>", own, true},
        {"Größe domain: at 102400", rule("@gross.example", RuleField::Size, 4, kb100), RulePhase::Server, 102400, hdr, "", "a@gross.example", own, false},
        {"Größe domain: other sender", rule("@gross.example", RuleField::Size, 4, kb100), RulePhase::Server, 102401, hdr, "", "a@klein.example", own, false},
        {"Größe domain: no sender", rule("@gross.example", RuleField::Size, 4, kb100), RulePhase::Server, 102401, hdr, "", "", own, false},
        {"Größe 0 never", rule("*", RuleField::Size, 4, 0), RulePhase::Server, 1LL << 40, hdr, "", "a@b", own, false},
        {"Größe above 2 GB", rule("*", RuleField::Size, 3, 4LL * 1024 * 1024), RulePhase::Server, 5LL << 30, hdr, "", "a@b", own, true},
        {"Größe below a size in 64 bits", rule("*", RuleField::Size, 3, 8LL * 1024 * 1024), RulePhase::Server, 5LL << 30, hdr, "", "a@b", own, false},
        {"Größe too large for bytes", rule("*", RuleField::Size, 3, 1LL << 60), RulePhase::Server, std::numeric_limits<qint64>::max(), hdr, "", "a@b", own, false},
        {"Eigen: my address in another case", rule("", RuleField::NotOwnAddress, 0), RulePhase::Client, 1, hdr, "", "", own, false},
        {"Eigen: my second address among others", rule("", RuleField::NotOwnAddress, 0), RulePhase::Client, 1, hdr, "", "", "a@b, zweit@home.example", false},
        {"Eigen: none of mine", rule("", RuleField::NotOwnAddress, 0), RulePhase::Client, 1, hdr, "", "", "jemand@anders.example", true},
        {"Eigen: no To at all", rule("", RuleField::NotOwnAddress, 0), RulePhase::Client, 1, hdr, "", "", "", true},
        {"field 6 never", rule("a", RuleField::Unused, 0), RulePhase::Client, 1, "a", "a", "a", "a", false},
        {"field 7 never", rule("a", RuleField::JunkList, 0), RulePhase::Client, 1, "a", "a", "a", "a", false},
        {"send: An", rule("kunde@", RuleField::To, 1), RulePhase::Send, 1, hdr, "", "ich@home.example", "kunde@partner.example", true},
        {"send: Von", rule("ich@home", RuleField::From, 0), RulePhase::Send, 1, hdr, "", "ich@home.example", "x@y", true},
        {"send: Betreff never", rule("Hallo", RuleField::Subject, 0), RulePhase::Send, 1, hdr, "Hallo", "a", "b", false},
        {"send: Header never", rule("List", RuleField::Header, 0), RulePhase::Send, 1, hdr, "", "a", "b", false},
        {"send: Eigen never", rule("", RuleField::NotOwnAddress, 0), RulePhase::Send, 1, hdr, "", "a", "x@y", false},
    };
    // Eigen rules match only when none of these addresses occurs in the recipients, compared
    // without regard to case. In the send phase Eigen, Betreff and Header rules never match;
    // fields 6 and 7 never match in any phase.
    rules.setAccountAddresses({QStringLiteral("ich@home.example"), QStringLiteral("Zweit@Home.example")});
    for (const Case &c : cases) {
        // Replacing the whole table keeps cases apart, and the single rule always sits at index 0.
        rules.Rules = {c.rule};
        const int found = rules.FindRule(c.phase, c.size, c.header, c.subject, c.sender, c.recipients);
        EXPECT_EQ(found, c.matches ? 0 : -1) << c.what;
    }
}

TEST_F(RulesTest, AnAccountWithoutAddressIsNoneOfMine)
{
    // An empty address is contained in no text: it does not silence the rule.
    rules.setAccountAddresses({QString(), QStringLiteral("ich@home.example")});
    rules.Rules = {makeRule(QString(), RuleField::NotOwnAddress, RuleAction::Move)};
    EXPECT_EQ(rules.FindRule(RulePhase::Client, 1, {}, {}, {}, QStringLiteral("jemand@anders.example")), 0);
    EXPECT_EQ(rules.FindRule(RulePhase::Client, 1, {}, {}, {}, QStringLiteral("ich@home.example")), -1);
    // ... but it equals an empty "To".
    EXPECT_EQ(rules.FindRule(RulePhase::Client, 1, {}, {}, {}, QString()), -1);
}

// Rows are actions 0 to 6; columns are the server, client and send phases. Copy and move act on
// client and send, action 2 only on the client, leave, delete and action 6 only on the server, and
// action 5 in no phase. The rule "@" on From matches the message's sender text, so only the phase
// and the action decide.
TEST_F(RulesTest, PhasesConsiderTheirActions)
{
    // Every action in every phase, on a rule that matches everything it looks at.
    const QList<QList<bool>> considered = {
        // actions 0..6: server, client, send
        {false, true, true}, {false, true, true}, {false, true, false}, {true, false, false},
        {true, false, false}, {false, false, false}, {true, false, false},
    };
    const RuleMessage message(1, QStringLiteral("h"), QStringLiteral("s"), QStringLiteral("a@b"), QStringLiteral("c@d"));
    for (int action = 0; action <= 6; ++action) {
        rules.Rules = {makeRule(QStringLiteral("@"), RuleField::From, action)};
        EXPECT_EQ(rules.FindRule(RulePhase::Server, message) == 0, considered[action][0]) << action;
        EXPECT_EQ(rules.FindRule(RulePhase::Client, message) == 0, considered[action][1]) << action;
        EXPECT_EQ(rules.FindRule(RulePhase::Send, message) == 0, considered[action][2]) << action;
    }
}

// Four file rows and two junk lines. With both junk switches on, LoadRules puts one junk rule per
// named list line first, numbered 0 and holding the index of its list line. The table then has 2 +
// 4 = 6 rows, and the file's first row sits at index 2.
TEST_F(RulesTest, FirstMatchWinsAndJunkRulesComeFirst)
{
    writeRuleFile({
        {QStringLiteral("Angebot"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("A"), {}, {}},
        {QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("3"), {}, {}, {}, {}},
        {QStringLiteral("Angebot"), QStringLiteral("2"), QStringLiteral("4"), {}, {}, {}, {}},
        {QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, {}},
    });
    writeFile(junkPath(), "@other.example=2 2024-12-01T08:00:00\r\n@SPAM.example\r\n");
    settings.FilterJunkList = true;
    settings.FilterJunkListDelete = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    ASSERT_EQ(rules.Rules.size(), 6);
    EXPECT_EQ(rules.Rules[0].Number, 0);
    EXPECT_EQ(rules.Rules[0].JunkIndex, 0);
    EXPECT_EQ(rules.Rules[1].Text, QStringLiteral("@SPAM.example"));
    EXPECT_EQ(rules.Rules[1].Action, RuleAction::JunkDeleteOnServer);
    EXPECT_EQ(rules.Rules[1].JunkIndex, 1);
    EXPECT_EQ(rules.Rules[2].Number, 1);
    EXPECT_EQ(rules.DescribeRule(1), QStringLiteral("TEXT IN:Von INHALT:@SPAM.example AKTION:Junkliste auf Server löschen"));

    const TIdMessage spam = message("w@spam.example", "ich@home.example", QStringLiteral("Angebot"));
    // On the server the junk rule for "@SPAM.example" at index 1 matches first. On the client junk
    // deletion does not act, so index 2, file row 1 with its move action, wins.
    EXPECT_EQ(rules.FindRule(RulePhase::Server, RuleMessage(spam, 10)), 1);
    EXPECT_EQ(rules.FindRule(RulePhase::Client, RuleMessage(spam, 10)), 2);
    // Without junk rules the first file row of the phase wins: row 2 (leave), not row 3 or 4.
    settings.FilterJunkListDelete = false;
    ASSERT_TRUE(rules.LoadRules(false, true));
    // The table now starts with file row 1, whose move action is not considered on the server, so
    // row 2 is the first server match.
    EXPECT_EQ(rules.Rules[rules.FindRule(RulePhase::Server, RuleMessage(spam, 10))].Number, 2);
    // CheckServerRules gives the same answer. Its first argument is the account name written to
    // the logs.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), spam, 10), RuleAction::LeaveOnServer);
}

TEST_F(RulesTest, WhiteListKeepsMailFromBeingDeletedOnTheServer)
{
    writeRuleFile({
        {QStringLiteral("Freund"), QStringLiteral("2"), QStringLiteral("3"), {}, {}, {}, {}},
        {QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, {}},
    });
    writeFile(junkPath(), "@junk.example=1 x\r\n");
    writeFile(whitePath(), "z@x.example\r\nFreund@Spam.example\r\nfreund@junk.EXAMPLE\r\n");
    settings.FilterJunkList = true;
    settings.FilterJunkListDelete = true;
    // Junk rules and file rules both act on the server, and the white list holds three addresses
    // in mixed case.
    ASSERT_TRUE(rules.LoadRules(false, true));
    // whiteListEntries are sorted without regard to case: "freund@junk..." comes before
    // "Freund@Spam...".
    EXPECT_EQ(rules.whiteListEntries(),
              (QStringList{QStringLiteral("freund@junk.EXAMPLE"), QStringLiteral("Freund@Spam.example"), QStringLiteral("z@x.example")}));

    const TIdMessage friendMail = message("Freund <freund@spam.example>", "ich@home.example", QStringLiteral("Hallo"));
    // The friend's address is on the list in other case, so the matching delete rule is overridden
    // and None is returned. The transfer log gets a "Whitelist:" line with the sender; the filter
    // log gets nothing.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), friendMail, 10), RuleAction::None);
    EXPECT_EQ(transferLines(), QStringList{formatLogLine(date(), QStringLiteral("Whitelist:"), QStringLiteral("Freund <freund@spam.example>"))});
    // The filter log may not exist at all, which counts as empty here.
    EXPECT_TRUE(logs.existing(LogKind::Filter) == nullptr || filterLines().isEmpty());

    // The junk rule is kept off as well, and no hit is counted.
    const TIdMessage junkFriend = message("freund@junk.example", "ich@home.example", QStringLiteral("Hallo"));
    // A white-listed sender of a junk domain is spared as well, and its junk counter is not
    // touched.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), junkFriend, 10), RuleAction::None);
    EXPECT_FALSE(rules.JunkListChanged);

    // Others of the domain are deleted; leaving on the server is not affected by the list.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), message("w@spam.example", "a@b", QStringLiteral("x")), 10),
              RuleAction::DeleteOnServer);
    // This mail matches the subject rule "Freund" first, and its action is leave. The white list
    // only stops deletion, so leave stands.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), message("freund@spam.example", "a@b", QStringLiteral("Freund")), 10),
              RuleAction::LeaveOnServer);

    // decideServer reports the matched rule's table index together with the white list verdict and
    // the remaining action. Index 0 is the junk rule, 1 the "Freund" row, 2 the "@spam.example"
    // row.
    const ServerDecision d = rules.decideServer(RuleMessage(friendMail, 10));
    EXPECT_EQ(d.rule, 2);
    EXPECT_TRUE(d.whitelisted);
    EXPECT_EQ(d.action, RuleAction::None);
}

TEST_F(RulesTest, WhiteListTakesTheAddressBookWhenAsked)
{
    writeRuleFile({{QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, {}}});
    // The address book callback adds white-listed addresses, but only once WhiteListWithBook is
    // set and the rules are loaded again.
    rules.addressBookAddresses = [] { return QStringList{QStringLiteral("Buch@Spam.example")}; };
    const TIdMessage mail = message("buch@spam.example", "a@b", QStringLiteral("x"));
    ASSERT_TRUE(rules.LoadRules(false, true));
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), mail, 1), RuleAction::DeleteOnServer);
    settings.WhiteListWithBook = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), mail, 1), RuleAction::None);
    // The book's entries are never written into the file.
    ASSERT_EQ(rules.AddToWhiteList(QStringLiteral("neu@x.example")), THRules::AddResult::Declined);
    answers.answers << Interaction::Answer::Yes;
    ASSERT_EQ(rules.AddToWhiteList(QStringLiteral("neu@x.example")), THRules::AddResult::Added);
    EXPECT_EQ(readFile(whitePath()), QByteArray("neu@x.example\r\n"));
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), mail, 1), RuleAction::None);
}

TEST_F(RulesTest, ServerRuleThatActsIsLogged)
{
    writeRuleFile({{QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, {}}});
    ASSERT_TRUE(rules.LoadRules(false, true));
    const TIdMessage spam = message("Werbung <w@spam.example>", "ich@home.example", QStringLiteral("Angebot"));
    // An acting server rule writes two filter log lines and one transfer log line. The first
    // filter line names the account, rule number, description and sender; the second has "HEADER:"
    // and the header text behind a leading CRLF.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), spam, 500), RuleAction::DeleteOnServer);

    const QString description = QStringLiteral("TEXT IN:Von INHALT:@spam.example AKTION:Auf Server löschen");
    EXPECT_EQ(filterLines(),
              (QStringList{formatFilterRuleLine(date(), QStringLiteral("Privat"), 1, description,
                                                QStringLiteral("Werbung <w@spam.example>")),
                           formatFilterLine(date(), QStringLiteral("HEADER:"),
                                            QStringLiteral("\r\nFrom: Werbung <w@spam.example>\r\nTo: ich@home.example\r\nSubject: Angebot"))}));
    EXPECT_EQ(transferLines(), QStringList{formatLogLine(date(), QStringLiteral("Privat"), QStringLiteral("Regel 1: ") + description)});

    // No rule: nothing is written.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("Privat"), message("a@b", "c@d", QStringLiteral("x")), 500), RuleAction::None);
    // Still two lines: the check without a match added none.
    EXPECT_EQ(filterLines().size(), 2);
}

// junkEntryName is the text before "=", trimmed. junkEntryCount is the number after "=", read up
// to the space, and is 0 when it is missing, not a number or negative. So " @e.example =12" gives
// "@e.example" and 12, and "=7 x" gives an empty name and 7.
TEST_F(RulesTest, JunkCountersKeepTheirLineFormat)
{
    struct Case
    {
        QString line;
        QString name;
        qint64 count;
    };
    const QList<Case> cases = {
        {QStringLiteral("@a.example=5 06.01.2025 10:00"), QStringLiteral("@a.example"), 5},
        {QStringLiteral("@b.example"), QStringLiteral("@b.example"), 0},
        {QStringLiteral("@c.example=abc 06.01.2025"), QStringLiteral("@c.example"), 0},
        {QStringLiteral("@d.example="), QStringLiteral("@d.example"), 0},
        {QStringLiteral(" @e.example =12"), QStringLiteral("@e.example"), 12},
        {QStringLiteral("@f.example=-4 x"), QStringLiteral("@f.example"), 0},
        {QStringLiteral("=7 x"), QString(), 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(THRules::junkEntryName(c.line), c.name) << c.line.toStdString();
        EXPECT_EQ(THRules::junkEntryCount(c.line), c.count) << c.line.toStdString();
    }

    writeFile(junkPath(), "@a.example=5 06.01.2025 10:00\r\n@b.example\r\n@c.example=abc\r\n");
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    // Hits add to the parsed counters: @a 5 + 1 = 6, @b 0 + 2 = 2, @c ("abc" reads as 0) 0 + 1 =
    // 1. Indices 3 and -1 lie outside the three lines and change nothing.
    rules.CountJunkHit(0);
    rules.CountJunkHit(1);
    rules.CountJunkHit(1);
    rules.CountJunkHit(2);
    rules.CountJunkHit(3);  // no such line
    rules.CountJunkHit(-1);
    EXPECT_TRUE(rules.JunkListChanged);
    // Each line that was hit is rewritten as name=count followed by the current time.
    EXPECT_EQ(rules.junkListLines(),
              (QStringList{QStringLiteral("@a.example=6 2025-01-06T10:30:00"), QStringLiteral("@b.example=2 2025-01-06T10:30:00"),
                           QStringLiteral("@c.example=1 2025-01-06T10:30:00")}));
    // Saving writes the lines with CRLF and clears JunkListChanged.
    ASSERT_TRUE(rules.SaveJunkList());
    EXPECT_FALSE(rules.JunkListChanged);
    EXPECT_EQ(readFile(junkPath()),
              QByteArray("@a.example=6 2025-01-06T10:30:00\r\n@b.example=2 2025-01-06T10:30:00\r\n@c.example=1 2025-01-06T10:30:00\r\n"));
}

TEST_F(RulesTest, ReloadingKeepsTheCountersAndNeverEmptiesTheFile)
{
    writeFile(junkPath(), "@a.example=1 x\r\n@b.example\r\n");
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    // This hit on @b is written out by the next LoadRules, even though the list is off by then.
    // The file gains the counter, the list in memory is empty, and JunkListChanged is false. A
    // later save with an empty list leaves the file's entries in place.
    rules.CountJunkHit(1);
    // The junk list is switched off before the next load: its entries stay in the file.
    settings.FilterJunkList = false;
    ASSERT_TRUE(rules.LoadRules(false, true));
    EXPECT_TRUE(rules.junkListLines().isEmpty());
    EXPECT_FALSE(rules.JunkListChanged);
    EXPECT_TRUE(rules.SaveJunkList());
    EXPECT_EQ(readFile(junkPath()), QByteArray("@a.example=1 x\r\n@b.example=1 2025-01-06T10:30:00\r\n"));
}

TEST_F(RulesTest, JunkListLooksOnlyAtTheSenderFields)
{
    // List lines: an empty one, one with a counter but no name, a name starting with "!", and
    // "@junk.example" with counter 1.
    writeFile(junkPath(), "\r\n=3 x\r\n!@x.example\r\n@junk.example=1 x\r\n");
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    struct Case
    {
        const char *what;
        QList<QByteArray> headers;
        int result;
    };
    const QList<Case> cases = {
        {"From", {"From: a@JUNK.example", "To: ich@home.example"}, RuleAction::Trash},
        {"Return-Path", {"Return-Path: <b@junk.example>", "From: a@fine.example"}, RuleAction::Trash},
        {"folded From", {"From: Name", "  <a@junk.example>"}, RuleAction::Trash},
        {"Sender", {"Sender: list@junk.example", "From: a@fine.example"}, RuleAction::Trash},
        {"Received only", {"Received: from mx.junk.example", "\tby mx@junk.example", "From: a@fine.example"}, RuleAction::None},
        {"To only", {"From: a@fine.example", "To: me@junk.example"}, RuleAction::None},
        {"Subject only", {"From: a@fine.example", "Subject: From: x@junk.example"}, RuleAction::None},
        {"no sender fields: the empty entries match nothing", {"To: x@y"}, RuleAction::None},
        {"\"!\" is a character of the entry", {"From: a!@x.example"}, RuleAction::Trash},
        {"\"!\" does not negate", {"From: a@y.example"}, RuleAction::None},
    };
    for (const Case &c : cases) {
        TIdMessage m;
        for (const QByteArray &line : c.headers)
            m.Headers.Add(line);
        // CheckJunkList reads only the sender fields. A match returns Trash, no match None.
        EXPECT_EQ(rules.CheckJunkList(m), c.result) << c.what;
    }
    // Hits were counted on the matching lines only.
    EXPECT_EQ(THRules::junkEntryCount(rules.junkListLines()[3]), 1 + 4);
    EXPECT_EQ(THRules::junkEntryCount(rules.junkListLines()[2]), 1);
    EXPECT_EQ(rules.junkListLines()[0], QString());
    EXPECT_EQ(rules.junkListLines()[1], QStringLiteral("=3 x"));

    // On the server: junk rules are made only from entries with a name.
    settings.FilterJunkListDelete = true;
    // After loading again, only the named lines, indices 2 and 3, become junk rules, so an empty
    // sender cannot meet the nameless ones.
    ASSERT_TRUE(rules.LoadRules(false, true));
    ASSERT_EQ(rules.Rules.size(), 2);
    EXPECT_EQ(rules.Rules[0].JunkIndex, 2);
    EXPECT_EQ(rules.Rules[1].JunkIndex, 3);
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), message("", "a@b", QStringLiteral("leer")), 1), RuleAction::None);
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), message("a@y.example", "a@b", QStringLiteral("x")), 1), RuleAction::None);
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), message("a@Junk.Example", "a@b", QStringLiteral("x")), 1),
              RuleAction::JunkDeleteOnServer);
    // The counters of the client checks were saved before the list was read again.
    EXPECT_EQ(THRules::junkEntryCount(rules.junkListLines()[3]), 1 + 4 + 1);
    EXPECT_TRUE(rules.JunkListChanged);
}

TEST_F(RulesTest, UnreadableListsAreNeverOverwritten)
{
    // A directory where the list should be: it cannot be read.
    ASSERT_TRUE(QDir().mkpath(junkPath()));
    settings.FilterJunkList = true;
    rules.LoadRules(false, true);
    EXPECT_TRUE(rules.loadProblems().contains(junkPath() + QStringLiteral(" Fehler: Kann diese Datei nicht öffnen.")));
    answers.answers << Interaction::Answer::Yes;
    EXPECT_EQ(rules.AddToJunkList(QStringLiteral("a@junk.example")), THRules::AddResult::Failed);
    EXPECT_TRUE(QFileInfo(junkPath()).isDir());
    rules.JunkListChanged = true;
    EXPECT_FALSE(rules.SaveJunkList());
}

TEST_F(RulesTest, UnreadableFilesKeepTheirContent)
{
    // Without read permission the files cannot be loaded, but what was read before stays in force
    // and no file is written over. Root reads them regardless, hence the skip.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    writeFile(junkPath(), "@junk.example=4 x\r\n");
    writeFile(whitePath(), "freund@spam.example\r\n");
    writeRuleFile({{QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, {}}});
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    // Write-only files cannot be opened for reading but can still be written, so the content check
    // at the end shows that no write took place.
    for (const QString &path : {junkPath(), whitePath(), profile.UserDataDir() + QStringLiteral("Filter.da2")})
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));

    // The white list read before stays in force.
    EXPECT_FALSE(rules.LoadRules(false, true));
    EXPECT_TRUE(rules.isWhitelistedAddress(QStringLiteral("freund@spam.example")));
    answers.answers << Interaction::Answer::Yes << Interaction::Answer::Yes;
    EXPECT_EQ(rules.AddToJunkList(QStringLiteral("a@neu.example")), THRules::AddResult::Failed);
    EXPECT_EQ(rules.AddToWhiteList(QStringLiteral("a@neu.example")), THRules::AddResult::Failed);
    EXPECT_EQ(rules.AddSenderRule(QStringLiteral("a@neu.example")), THRules::AddResult::Failed);
    rules.JunkListChanged = true;
    EXPECT_FALSE(rules.SaveJunkList());

    for (const QString &path : {junkPath(), whitePath(), profile.UserDataDir() + QStringLiteral("Filter.da2")})
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(readFile(junkPath()), QByteArray("@junk.example=4 x\r\n"));
    EXPECT_EQ(readFile(whitePath()), QByteArray("freund@spam.example\r\n"));
    // The rule file still holds its one row.
    EXPECT_EQ(ruleFileRows().size(), 1);
}

// With the Filter switch off nothing acts, even with a table loaded while it was on. There is no
// server action, client filing goes to the standard folder, the junk list gives no verdict, and
// both filing calls return true without putting anything into the folder.
TEST_F(RulesTest, FilterOffAppliesNothing)
{
    TFolderNode *folder = addFolder(QStringLiteral("Rechnungen"));
    writeRuleFile({
        {QStringLiteral("@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, {}},
        {QStringLiteral("Rechnung"), QStringLiteral("2"), QStringLiteral("1"), folder->Data.Name, folder->Data.FileName, {}, {}},
        {QStringLiteral("kunde@"), QStringLiteral("0"), QStringLiteral("1"), folder->Data.Name, folder->Data.FileName, {}, {}},
    });
    writeFile(junkPath(), "@junk.example\r\n");
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    EXPECT_TRUE(rules.ServerRulesPresent);

    settings.Filter = false;
    // Even a table loaded before is not applied.
    const TIdMessage spam = message("w@spam.example", "kunde@partner.example", QStringLiteral("Rechnung"), {"Return-Path: <x@junk.example>"});
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), spam, 1), RuleAction::None);
    EXPECT_EQ(rules.decideClient(RuleMessage(spam, 1)).target, FilingDecision::Target::Standard);
    EXPECT_EQ(rules.CheckJunkList(spam), RuleAction::None);
    EXPECT_TRUE(rules.FileReceivedMessage(spam, "Subject: Rechnung\r\n\r\nx\r\n", QStringLiteral("K")));
    EXPECT_TRUE(rules.FileSentMessage(spam, "Subject: Rechnung\r\n\r\nx\r\n", QStringLiteral("K")));
    EXPECT_EQ(folder->Data.MessageCount, 0);

    // A load with the switch off gives an empty table and no server rules.
    EXPECT_TRUE(rules.LoadRules(false, true));
    EXPECT_TRUE(rules.Rules.isEmpty());
    EXPECT_FALSE(rules.ServerRulesPresent);
    EXPECT_TRUE(logs.existing(LogKind::Transfer) == nullptr || transferLines().isEmpty());
}

TEST_F(RulesTest, ServerRulesPresentFollowsTheTable)
{
    // Row "b" is the only server rule, and its last column marks it inactive.
    writeRuleFile({{QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("1"), {}, {}, {}, {}},
                   {QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("4"), {}, {}, {}, QStringLiteral("false")}});
    ASSERT_TRUE(rules.LoadRules(false, true));
    // The evaluation table leaves row "b" out, so no server rule is present; the full table with
    // inactive rows counts it.
    EXPECT_FALSE(rules.ServerRulesPresent);
    ASSERT_TRUE(rules.LoadRules(true, false));
    EXPECT_TRUE(rules.ServerRulesPresent);
    writeFile(junkPath(), "@junk.example\r\n");
    settings.FilterJunkList = true;
    settings.FilterJunkListDelete = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    // Junk rules that delete on the server count as server rules.
    EXPECT_TRUE(rules.ServerRulesPresent);
}

TEST_F(RulesTest, ReceivedMessagesAreFiledByTheClientRules)
{
    TFolderNode *bills = addFolder(QStringLiteral("Rechnungen"));
    TFolderNode *copies = addFolder(QStringLiteral("Kopien"));
    TFolderNode *secret = addFolder(QStringLiteral("Geheim"));
    secret->Data.Encrypted = true;
    // FileReceivedMessage returns false when a move or the trash took the message. It returns true
    // when the message still goes to the standard folder: after a copy, with an encrypted or
    // missing target, or when nothing matched. The first row's folder is a Windows path, found
    // through its file name without ".ms1".
    writeRuleFile({
        {QStringLiteral("Rechnung"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Rechnungen"),
         QStringLiteral("C:\\Programme\\Tarvio\\Mails\\") + bills->Data.FileName + QStringLiteral(".ms1"), {}, {}},
        {QStringLiteral("Kopie"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("Kopien"), copies->Data.FileName, {}, {}},
        {QStringLiteral("Geheim"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Geheim"), secret->Data.FileName, {}, {}},
        {QStringLiteral("Weg"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Weg"), QStringLiteral("Gibt es nicht"), {}, {}},
        {QStringLiteral("Papierkorb"), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("gelöschte Mails"),
         tree.TrashFolder->Data.FileName, {}, {}},
    });
    writeFile(junkPath(), "@junk.example\r\n");
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));

    // Files one message from the given sender to the own address. The source holds From, Subject
    // and a short body.
    const auto file = [&](const QByteArray &from, const QString &subject) {
        const TIdMessage m = message(from, "ich@home.example", subject);
        const QByteArray source = "From: " + from + "\r\nSubject: " + subject.toUtf8() + "\r\n\r\nText\r\n";
        return rules.FileReceivedMessage(m, source, QStringLiteral("Privat"));
    };
    EXPECT_FALSE(file("a@laden.example", QStringLiteral("Ihre Rechnung")));
    EXPECT_EQ(bills->Data.MessageCount, 1);
    EXPECT_EQ(store.countMessages(bills->Data)->messages, 1);
    EXPECT_TRUE(file("a@laden.example", QStringLiteral("Kopie für Sie")));
    EXPECT_EQ(store.countMessages(copies->Data)->messages, 1);
    EXPECT_TRUE(file("a@laden.example", QStringLiteral("Geheim")));
    // The encrypted folder receives nothing, and the filter log notes the rule as inactive with
    // the reason.
    EXPECT_EQ(secret->Data.MessageCount, 0);
    EXPECT_TRUE(file("a@laden.example", QStringLiteral("Weg damit")));
    EXPECT_FALSE(file("a@laden.example", QStringLiteral("Papierkorb")));
    EXPECT_EQ(store.countMessages(tree.TrashFolder->Data)->messages, 1);
    EXPECT_TRUE(file("a@laden.example", QStringLiteral("Nichts")));

    // The junk list files into "gelöschte Mails" when no rule matched.
    EXPECT_FALSE(file("x@junk.example", QStringLiteral("Gewinn")));
    EXPECT_EQ(store.countMessages(tree.TrashFolder->Data)->messages, 2);
    EXPECT_EQ(THRules::junkEntryCount(rules.junkListLines()[0]), 1);
    // A rule comes first.
    EXPECT_FALSE(file("x@junk.example", QStringLiteral("Rechnung")));
    EXPECT_EQ(bills->Data.MessageCount, 2);

    const QString billRule = QStringLiteral("TEXT IN:Betreff INHALT:Rechnung AKTION:verschieben ORDNER:Rechnungen");
    const QString junk = QStringLiteral("Junk in Ordner \"Gelöschte Mails\"");
    const QStringList filter = filterLines();
    EXPECT_EQ(filter[0], formatFilterRuleLine(date(), QStringLiteral("Privat"), 1, billRule, QStringLiteral("a@laden.example")));
    // DescribeRule(2) is file row 3, since this table has no junk rules in front.
    EXPECT_TRUE(filter.contains(formatFilterRuleLine(date(), QStringLiteral("Privat"), 3,
                                                     rules.DescribeRule(2), QStringLiteral("inaktiv Ordner ist verschlüsselt"))));
    EXPECT_TRUE(filter.contains(formatFilterLine(date(), QStringLiteral("Privat"), junk)));
    const QStringList transfer = transferLines();
    EXPECT_EQ(transfer[0], formatLogLine(date(), QStringLiteral("Privat"), QStringLiteral("Regel 1: ") + billRule));
    EXPECT_TRUE(transfer.contains(formatLogLine(date(), QStringLiteral("Privat"), junk)));

    // The decision without filing: nothing is written or counted.
    const int before = filterLines().size();
    // decideClient gives the target, the table index of the rule (-1 for none) and the index of
    // the matching junk line, without counting or logging.
    const FilingDecision d = rules.decideClient(RuleMessage(message("x@junk.example", "a@b", QStringLiteral("Hallo")), 1));
    EXPECT_EQ(d.target, FilingDecision::Target::Trash);
    EXPECT_EQ(d.rule, -1);
    EXPECT_EQ(d.junkIndex, 0);
    EXPECT_EQ(THRules::junkEntryCount(rules.junkListLines()[0]), 1);
    EXPECT_EQ(filterLines().size(), before);
}

TEST_F(RulesTest, SentMessagesAreFiledByTheSendRules)
{
    TFolderNode *customers = addFolder(QStringLiteral("Kunden"));
    TFolderNode *secret = addFolder(QStringLiteral("Geheim"));
    secret->Data.Encrypted = true;
    // Rows, in order: subject move, sender text move, copy for kunde@, move for projekt@, move
    // into the encrypted folder.
    writeRuleFile({
        {QStringLiteral("Angebot"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Kunden"), customers->Data.FileName, {}, {}},
        {QStringLiteral("Ich <"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Kunden"), customers->Data.FileName, {}, {}},
        {QStringLiteral("kunde@partner.example"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("Kunden"), customers->Data.FileName, {}, {}},
        {QStringLiteral("projekt@"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("Kunden"), customers->Data.FileName, {}, {}},
        {QStringLiteral("geheim@"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("Geheim"), secret->Data.FileName, {}, {}},
    });
    ASSERT_TRUE(rules.LoadRules(false, true));
    const QByteArray source = "Subject: Angebot\r\n\r\nx\r\n";
    // The subject rule and the sender's text form do not act on sent mail.
    EXPECT_TRUE(rules.FileSentMessage(message("Ich <ich@home.example>", "a@b.example", QStringLiteral("Angebot")), source, QStringLiteral("K")));
    EXPECT_EQ(customers->Data.MessageCount, 0);
    // The first of two matching rules: copy.
    EXPECT_TRUE(rules.FileSentMessage(
        message("Ich <ich@home.example>", "Kunde <kunde@partner.example>, projekt@partner.example", QStringLiteral("Angebot")), source,
        QStringLiteral("K")));
    EXPECT_EQ(customers->Data.MessageCount, 1);
    EXPECT_TRUE(customers->Bold);
    // Only row 4 matches. The move files the message into Kunden, so the call returns false.
    EXPECT_FALSE(rules.FileSentMessage(message("ich@home.example", "projekt@partner.example", QStringLiteral("x")), source, QStringLiteral("K")));
    EXPECT_EQ(store.countMessages(customers->Data)->messages, 2);
    // An encrypted folder is not used; the user is told.
    EXPECT_TRUE(rules.FileSentMessage(message("ich@home.example", "geheim@partner.example", QStringLiteral("x")), source, QStringLiteral("K")));
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown[0].icon, Interaction::Icon::Warning);
    EXPECT_EQ(answers.shown[0].text, QStringLiteral("Der Ordner für diese Filterregel ist verschlüsselt.\r\n\r\n"
                                                    "Die Nachricht wird in den Standardordner übernommen."));
    // One filter log line per filing. The second names rule number 4, described through index 3,
    // and carries the recipient text.
    EXPECT_EQ(filterLines().size(), 2);
    EXPECT_EQ(filterLines()[1], formatFilterRuleLine(date(), QStringLiteral("K"), 4, rules.DescribeRule(3),
                                                     QStringLiteral("projekt@partner.example")));
}

TEST_F(RulesTest, BlockingASenderTwice)
{
    writeRuleFile({
        {QStringLiteral("Angebot"), QStringLiteral("2"), QStringLiteral("1"), {}, {}, {}, {}},
        {QStringLiteral("werbung@spam.example"), QStringLiteral("1"), QStringLiteral("4"), {}, {}, {}, QStringLiteral("false")},
    });
    // An inactive rule still counts as present. The text is reduced to its address and compared
    // without regard to case, and the message quotes the address in its given spelling.
    EXPECT_EQ(rules.AddSenderRule(QStringLiteral("Werbung <WERBUNG@Spam.example>")), THRules::AddResult::Present);
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown[0].text, QStringLiteral("Für die Adresse WERBUNG@Spam.example ist schon eine Regel vorhanden"));
    EXPECT_EQ(ruleFileRows().size(), 2);

    EXPECT_EQ(rules.AddSenderRule(QStringLiteral("Neu <neu@spam.example>")), THRules::AddResult::Added);
    const QList<TdyRecords::Row> rows = ruleFileRows();
    ASSERT_EQ(rows.size(), 3);
    // The new row has 19 columns: the bare address in the fourth, "gelöschte Mails" twice, and
    // empty columns at the end.
    QList<QByteArray> expected = {"19", "1", "1.0", "neu@spam.example", "1", "2", "gelöschte Mails", "gelöschte Mails", "", ""};
    for (int i = 0; i < 9; ++i)
        expected << QByteArray();
    EXPECT_EQ(rows[2], expected);
    // The table was loaded again: the new rule acts at once.
    ASSERT_EQ(rules.Rules.size(), 2);
    EXPECT_EQ(rules.Rules[1].Number, 3);
    EXPECT_EQ(rules.decideClient(RuleMessage(message("neu@spam.example", "a@b", QStringLiteral("x")), 1)).target,
              FilingDecision::Target::Trash);

    // The bare address now finds the new rule. Only the notice for this duplicate is shown,
    // bringing the count to 2.
    EXPECT_EQ(rules.AddSenderRule(QStringLiteral("neu@spam.example")), THRules::AddResult::Present);
    EXPECT_EQ(ruleFileRows().size(), 3);
    EXPECT_EQ(answers.shown.size(), 2);

    // No address: nothing happens. A leading "!" cannot make the rule act on everybody else.
    EXPECT_EQ(rules.AddSenderRule(QStringLiteral("  ")), THRules::AddResult::Invalid);
    // Angle brackets and the leading "!" characters are stripped, so the stored text is the plain
    // address. The add shows no message.
    EXPECT_EQ(rules.AddSenderRule(QStringLiteral("<!!x@y.example>")), THRules::AddResult::Added);
    EXPECT_EQ(ruleFileRows().last().at(3), QByteArray("x@y.example"));
    EXPECT_EQ(answers.shown.size(), 2);
}

TEST_F(RulesTest, AddingToTheJunkList)
{
    settings.FilterJunkList = true;
    settings.FilterJunkListDelete = true;
    // "Nein" changes nothing.
    EXPECT_EQ(rules.AddToJunkList(QStringLiteral("Max <Max@Spam.EXAMPLE>")), THRules::AddResult::Declined);
    EXPECT_FALSE(QFile::exists(junkPath()));
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown[0].icon, Interaction::Icon::Question);
    EXPECT_EQ(answers.shown[0].text, QStringLiteral("Soll der Eintrag: \"@Spam.EXAMPLE\" zur Liste hinzugefügt werden?"));

    answers.answers << Interaction::Answer::Yes;
    // A Yes writes the line with counter 0 and sets Changed. The entry acts at once as a junk
    // delete rule on the server, matching without regard to case.
    EXPECT_EQ(rules.AddToJunkList(QStringLiteral("Max <Max@Spam.EXAMPLE>")), THRules::AddResult::Added);
    EXPECT_EQ(readFile(junkPath()), QByteArray("@Spam.EXAMPLE=0 2025-01-06T10:30:00\r\n"));
    EXPECT_TRUE(rules.Changed);
    // Later mail of the domain in any case is deleted on the server.
    EXPECT_EQ(rules.CheckServerRules(QStringLiteral("K"), message("other@spam.example", "a@b", QStringLiteral("x")), 1),
              RuleAction::JunkDeleteOnServer);
    // ... or, when the list does not act on the server, filed into "gelöschte Mails".
    settings.FilterJunkListDelete = false;
    ASSERT_TRUE(rules.LoadRules(false, true));
    // The table is loaded again with deletion off, so the same domain in other case is filed into
    // the trash folder on the client.
    EXPECT_EQ(rules.decideClient(RuleMessage(message("other@SPAM.example", "a@b", QStringLiteral("x")), 1)).target,
              FilingDecision::Target::Trash);

    EXPECT_EQ(rules.AddToJunkList(QStringLiteral("b@spam.example")), THRules::AddResult::Present);
    // The duplicate is reported with the domain of the new text, not the stored spelling.
    EXPECT_EQ(answers.shown.last().text, QStringLiteral("Eintrag \"@spam.example\" ist in der Liste schon vorhanden."));

    // A domain is needed; nothing that would change how the line is read.
    for (const QString &bad : {QStringLiteral("anna"), QStringLiteral("anna@"), QStringLiteral("a@b=9 x"),
                               QStringLiteral("a@b c"), QStringLiteral("a@b\r\n@x"), QString()}) {
        answers.shown.clear();
        answers.answers = {Interaction::Answer::Yes};
        // Text without a domain, or with "=", a space or a line break that would change how the
        // line is read, is refused with the same message, even after a Yes.
        EXPECT_EQ(rules.AddToJunkList(bad), THRules::AddResult::Invalid) << bad.toStdString();
        ASSERT_EQ(answers.shown.size(), 1);
        EXPECT_EQ(answers.shown[0].text, QStringLiteral("Kann Domainnamen nicht auflösen"));
    }
    // The hit on the server was saved when the table was loaded again.
    EXPECT_EQ(readFile(junkPath()), QByteArray("@Spam.EXAMPLE=1 2025-01-06T10:30:00\r\n"));
}

TEST_F(RulesTest, AddingKeepsCountersOfTheRun)
{
    writeFile(junkPath(), "@a.example=1 x\n");
    settings.FilterJunkList = true;
    ASSERT_TRUE(rules.LoadRules(false, true));
    rules.CountJunkHit(0);
    answers.answers << Interaction::Answer::Yes;
    // Adding rewrites the whole list, including this run's counter hit, with CRLF ends, so nothing
    // is left to save.
    ASSERT_EQ(rules.AddToJunkList(QStringLiteral("b@b.example")), THRules::AddResult::Added);
    EXPECT_EQ(readFile(junkPath()), QByteArray("@a.example=2 2025-01-06T10:30:00\r\n@b.example=0 2025-01-06T10:30:00\r\n"));
    EXPECT_FALSE(rules.JunkListChanged);
}

TEST_F(RulesTest, AddingToTheWhiteList)
{
    // An existing file with LF ends, unsorted and with an empty line.
    writeFile(whitePath(), "b@x.example\nA@x.example\n\n");
    answers.answers << Interaction::Answer::Yes;
    EXPECT_EQ(rules.AddToWhiteList(QStringLiteral("Anna <aa@x.example>")), THRules::AddResult::Added);
    // The file is rewritten sorted, with CRLF and without the empty line, and the new address is
    // white-listed without regard to case.
    EXPECT_EQ(readFile(whitePath()), QByteArray("A@x.example\r\naa@x.example\r\nb@x.example\r\n"));
    EXPECT_EQ(answers.shown[0].text, QStringLiteral("Soll der Eintrag: \"aa@x.example\" zur Liste hinzugefügt werden?"));
    EXPECT_TRUE(rules.isWhitelistedAddress(QStringLiteral("AA@X.example")));

    // A duplicate in any letter case is reported with the given spelling.
    EXPECT_EQ(rules.AddToWhiteList(QStringLiteral("B@X.EXAMPLE")), THRules::AddResult::Present);
    EXPECT_EQ(answers.shown.last().text, QStringLiteral("Eintrag \"B@X.EXAMPLE\" ist in der Liste schon vorhanden."));
    // No answer is left in the queue, so the add is declined.
    EXPECT_EQ(rules.AddToWhiteList(QStringLiteral("c@x.example")), THRules::AddResult::Declined);
    EXPECT_EQ(rules.AddToWhiteList(QString()), THRules::AddResult::Invalid);
    // A line break would add a second entry, so the text is refused.
    EXPECT_EQ(rules.AddToWhiteList(QStringLiteral("c@x\nd@y")), THRules::AddResult::Invalid);
    // None of the refused or declined adds touched the file.
    EXPECT_EQ(readFile(whitePath()), QByteArray("A@x.example\r\naa@x.example\r\nb@x.example\r\n"));
}

} // namespace
