// How a rule text matches a text, and which texts of a message the rules see. A wrong
// answer here deletes mail on the server, so every form of rule text is in the table.

#include "mime/Message.h"
#include "rules/RuleMatch.h"
#include "rules/Rules.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Each row is a rule text, a message text and whether RuleText accepts the pair. Upper-casing the
// German way is what lets "Größe" meet "GRÖSSE". Only the first "!" negates: for "!!x" the text
// "ax" lacks "!x" and matches, while "a!x" contains it and does not. A failing row prints both
// texts, so it can be found in the table.
TEST(RuleTextTest, MatchTable)
{
    struct Case
    {
        const char16_t *rule;
        const char16_t *text;
        bool matches;
    };
    const QList<Case> cases = {
        // plain: contained, without regard to case
        {u"@spam.example", u"Werbung <werbung@spam.example>", true},
        {u"@SPAM.example", u"werbung@Spam.Example", true},
        {u"@spam.example", u"werbung@spam.exampl", false},
        {u"Rechnung", u"Ihre RECHNUNG Nr. 4", true},
        {u"Rechnung", u"Rechnun", false},
        {u"abc", u"abc", true},                      // equal
        {u"Größe", u"GRÖSSE", true},                 // German upper case: ß becomes SS
        {u"straße", u"STRASSE", true},
        {u"Ä", u"ä", true},
        // "!": the text must not contain the rest
        {u"!@firma.example", u"chef@FIRMA.example", false},
        {u"!@firma.example", u"kunde@anders.example", true},
        {u"!@firma.example", u"", true},             // an empty text contains nothing
        {u"!@", u"", true},
        {u"!@", u"ohne Adresse", true},
        {u"!@", u"a@b", false},
        // "!" alone never matches
        {u"!", u"", false},
        {u"!", u"!", false},
        {u"!", u"alles", false},
        // "!!x": the rest is "!x"
        {u"!!x", u"a!x", false},
        {u"!!x", u"ax", true},
        // an empty rule text matches only an empty text
        {u"", u"", true},
        {u"", u"irgendwas", false},
        {u"", u" ", false},
        // an empty text matches only an empty rule text (and "!" forms)
        {u"x", u"", false},
        // "*" is a character everywhere but in size rules
        {u"*", u"a*b", true},
        {u"*", u"ab", false},
        // blanks count
        {u" a", u"ba", false},
    };
    for (const Case &c : cases) {
        const QString rule = QString::fromUtf16(c.rule);
        const QString text = QString::fromUtf16(c.text);
        // The single-argument RuleText reads a leading "!" as negation. The literal form, tested
        // next, does not.
        EXPECT_EQ(RuleText(rule).matches(text), c.matches) << "rule \"" << rule.toStdString() << "\" text \""
                                                            << text.toStdString() << "\"";
    }
}

// With the second argument true the rule text is taken literally, as the junk list needs for its
// domain entries. "!" is an ordinary character and case still does not matter, so "!x.example" is
// found in "a@!X.example".
TEST(RuleTextTest, LiteralTextHasNoNegation)
{
    // Junk list entries are domains: "!" is a character there.
    EXPECT_TRUE(RuleText(QStringLiteral("!x.example"), true).matches(QStringLiteral("a@!X.example")));
    // Without negation, a text that lacks the entry simply does not match; the negating form would
    // have matched here.
    EXPECT_FALSE(RuleText(QStringLiteral("!x.example"), true).matches(QStringLiteral("a@y.example")));
    // A lone "!" is a one-character entry, and "abc" does not contain it.
    EXPECT_FALSE(RuleText(QStringLiteral("!"), true).matches(QStringLiteral("abc")));
    // An empty literal entry matches no text, so an empty list line catches nothing.
    EXPECT_FALSE(RuleText(QString(), true).matches(QStringLiteral("abc")));
}

TEST(RuleTextTest, EmptyNeedleIsNeverContained)
{
    // An empty needle counts as not contained, even in an empty haystack. The shown calls pass
    // both arguments already upper-cased.
    EXPECT_FALSE(containsUpper(QStringLiteral("ABC"), QString()));
    EXPECT_FALSE(containsUpper(QString(), QString()));
    EXPECT_TRUE(containsUpper(QStringLiteral("ABC"), QStringLiteral("BC")));
}

// Builds a message from raw header lines only, added in the given order. From, Recipients and
// Subject stay unset unless a test fills them, as TextsOfAMessage does.
TIdMessage headerMessage(const QList<QByteArray> &lines)
{
    TIdMessage message;
    for (const QByteArray &line : lines)
        message.Headers.Add(line);
    return message;
}

TEST(RuleMessageTest, TextsOfAMessage)
{
    // The raw header lines and the parsed fields below are set independently, so each expectation
    // shows which of the two a text is read from. The Subject header says "Hallo", while the
    // Subject field says "Grüße".
    TIdMessage message = headerMessage({"From: Anna <anna@example.org>", "To: b@example.org", "Subject: Hallo"});
    message.From = TIdEmailAddressItem{QStringLiteral("Anna"), QStringLiteral("anna@example.org")};
    message.Recipients = TIdEmailAddressList{{QString(), QStringLiteral("b@example.org")},
                                             {QStringLiteral("C"), QStringLiteral("c@example.org")}};
    message.Subject = QStringLiteral("Grüße");

    // The second argument is the message size in bytes, returned unchanged by size().
    const RuleMessage received(message, 1234);
    EXPECT_EQ(received.sender(), QStringLiteral("Anna <anna@example.org>"));
    EXPECT_EQ(received.senderAddress(), QStringLiteral("anna@example.org"));
    // A recipient without a name is written as the bare address, one with a name as "Name
    // <address>", and the parts are joined by ", ".
    EXPECT_EQ(received.recipients(), QStringLiteral("b@example.org, C <c@example.org>"));
    // headerText joins the raw lines with CRLF and does not end with one.
    EXPECT_EQ(received.headerText(), QStringLiteral("From: Anna <anna@example.org>\r\nTo: b@example.org\r\nSubject: Hallo"));
    // upperSubject reads the Subject field, not the header line, and ß becomes SS when
    // upper-cased.
    EXPECT_EQ(received.upperSubject(), QStringLiteral("GRÜSSE"));
    EXPECT_EQ(received.size(), 1234);

    // With SenderForm::Address the sender text is the bare address instead of the display form.
    const RuleMessage sent(message, 0, RuleMessage::SenderForm::Address);
    EXPECT_EQ(sent.sender(), QStringLiteral("anna@example.org"));
}

TEST(RuleMessageTest, HeaderTextReadsEightBitLines)
{
    // Each literal is split before "e" because "e" is a hex digit and would otherwise extend the
    // preceding \x escape. The two lines hold the same word in two different byte forms.
    const TIdMessage message = headerMessage({"Subject: Gr\xc3\xbc\xc3\x9f" "e", "X-Alt: Gr\xfc\xdf" "e"});
    // Both lines must come out as the same text, so each header line is decoded on its own.
    EXPECT_EQ(RuleMessage(message, 0).headerText(), QStringLiteral("Subject: Grüße\r\nX-Alt: Grüße"));
}

TEST(RuleMessageTest, SenderFieldsAreTheFieldsThatNameTheOrigin)
{
    // Only the lines that name the origin are kept: Return-Path, From with its folded continuation
    // line, and sender in any letter case. Received with its continuation, To, and a Subject that
    // merely contains "from:" are left out, so a domain in a relay line cannot mark the mail.
    const TIdMessage message = headerMessage({
        "Received: from mx.junk.example",
        "\tby mail.example.org",
        "Return-Path: <bounce@a.example>",
        "From: Anna",
        " <anna@b.example>",
        "To: x@junk.example",
        "sender: c@c.example",
        "Subject: from: d.example",
    });
    // The kept lines stay in header order, are upper-cased and joined with CRLF, with none at the
    // end.
    EXPECT_EQ(RuleMessage(message, 0).upperSenderFields(),
              QStringLiteral("RETURN-PATH: <BOUNCE@A.EXAMPLE>\r\nFROM: ANNA\r\n <ANNA@B.EXAMPLE>\r\nSENDER: C@C.EXAMPLE"));
    // Built from a given header text as well.
    const RuleMessage given(0, QStringLiteral("To: a@x\r\nFrom: b@y\r\n"), {}, {}, {});
    // The constructor that takes a header text filters the same way, and the trailing CRLF of the
    // given text leaves no empty line behind.
    EXPECT_EQ(given.upperSenderFields(), QStringLiteral("FROM: B@Y"));
}

TEST(RuleMessageTest, SenderAddressFromColumn)
{
    // The address inside a well-formed "<...>" pair after the name is taken.
    EXPECT_EQ(senderAddressFromColumn(QStringLiteral("Anna Muster <anna@example.org>")), QStringLiteral("anna@example.org"));
    // A bare address is only trimmed.
    EXPECT_EQ(senderAddressFromColumn(QStringLiteral(" anna@example.org ")), QStringLiteral("anna@example.org"));
    // Without the closing ">" the text is returned unchanged rather than cut.
    EXPECT_EQ(senderAddressFromColumn(QStringLiteral("Anna <anna@example.org")), QStringLiteral("Anna <anna@example.org"));
    // A ">" that comes before the "<" also leaves the text unchanged.
    EXPECT_EQ(senderAddressFromColumn(QStringLiteral("a> <b@c")), QStringLiteral("a> <b@c"));
    EXPECT_EQ(senderAddressFromColumn(QString()), QString());
}

TEST(RuleDescriptionTest, FolderPathCandidates)
{
    // A plain folder name is its own only candidate.
    EXPECT_EQ(folderPathCandidates(QStringLiteral("Rechnungen")), QStringList{QStringLiteral("Rechnungen")});
    // For a path, the file name comes first, then the file name without its suffix:
    // "Rechnungen.ms1" also gives "Rechnungen". Backslash paths are split like slash paths.
    EXPECT_EQ(folderPathCandidates(QStringLiteral("C:\\Programme\\Tarvio\\Mails\\Rechnungen.ms1")),
              (QStringList{QStringLiteral("Rechnungen.ms1"), QStringLiteral("Rechnungen")}));
    // Only the last suffix is removed, so "Projekt v1.2" also yields "Projekt v1".
    EXPECT_EQ(folderPathCandidates(QStringLiteral("/home/a/Mails/Projekt v1.2")),
              (QStringList{QStringLiteral("Projekt v1.2"), QStringLiteral("Projekt v1")}));
    EXPECT_TRUE(folderPathCandidates(QString()).isEmpty());
    // A path that ends in a separator has no file name and gives no candidates.
    EXPECT_TRUE(folderPathCandidates(QStringLiteral("C:\\Mails\\")).isEmpty());
}

TEST(RuleDescriptionTest, Descriptions)
{
    TRules rule;
    rule.Text = QStringLiteral("@spam.example");
    rule.Field = RuleField::From;
    rule.Action = RuleAction::DeleteOnServer;
    // The description is "TEXT IN:" with the field name, "INHALT:" with the rule text and
    // "AKTION:" with the action name. Without a folder name no ORDNER part follows.
    EXPECT_EQ(describeRule(rule), QStringLiteral("TEXT IN:Von INHALT:@spam.example AKTION:Auf Server löschen"));
    rule.Field = RuleField::Size;
    rule.Action = RuleAction::Trash;
    rule.FolderName = QStringLiteral("gelöschte Mails");
    // A folder name adds " ORDNER:" and the name. The size field's description shows no size
    // value.
    EXPECT_EQ(describeRule(rule),
              QStringLiteral("TEXT IN:Größe INHALT:@spam.example AKTION:In Ordner \"gel. Mails\" ORDNER:gelöschte Mails"));

    // Field names by index. Indices 6 and 8 have no name and give an empty string.
    const QStringList fields = {QStringLiteral("An"), QStringLiteral("Von"), QStringLiteral("Betreff"),
                                QStringLiteral("Header"), QStringLiteral("Größe"), QStringLiteral("Eigen"),
                                QString(), QStringLiteral("Junkliste von"), QString()};
    for (int i = 0; i < fields.size(); ++i)
        EXPECT_EQ(ruleFieldName(i), fields[i]) << i;
    // Action names by index. Indices 5 and 7 give an empty string.
    const QStringList actions = {QStringLiteral("kopieren"), QStringLiteral("verschieben"),
                                 QStringLiteral("In Ordner \"gel. Mails\""), QStringLiteral("Auf Server belassen"),
                                 QStringLiteral("Auf Server löschen"), QString(),
                                 QStringLiteral("Junkliste auf Server löschen"), QString()};
    for (int i = 0; i < actions.size(); ++i)
        EXPECT_EQ(ruleActionName(i), actions[i]) << i;
}

} // namespace
