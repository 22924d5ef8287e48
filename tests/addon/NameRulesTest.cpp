// The rules for names typed into the name windows.
#include "AddOnTestSupport.h"

#include "addon/NameRules.h"

#include <gtest/gtest.h>

using namespace tarvio;

TEST(NewUserName, RuleTable)
{
    // Existing user names and data folder names. "Anna" is in both lists and "Mails" only among
    // the folders, so a clash with either list is covered.
    const QStringList users{QStringLiteral("Hauptbenutzer"), QStringLiteral("Anna")};
    const QStringList folders{QStringLiteral("Mails"), QStringLiteral("Anna")};
    // Each row holds the text as typed, the problem expected, and the name the check hands back.
    // That name is trimmed of outer blanks but otherwise kept as typed, even when the name is
    // refused; blank input gives an empty name.
    struct Case
    {
        QString typed;
        UserNameProblem problem;
        QString name;
    } cases[] = {
        {QStringLiteral("Bernd"), UserNameProblem::None, QStringLiteral("Bernd")},
        {QStringLiteral("  Bernd  "), UserNameProblem::None, QStringLiteral("Bernd")},
        {QStringLiteral("Bernd Müller"), UserNameProblem::None, QStringLiteral("Bernd Müller")},
        {QStringLiteral("Büro 2.0"), UserNameProblem::None, QStringLiteral("Büro 2.0")},
        {QString(), UserNameProblem::Empty, {}},
        {QStringLiteral("   "), UserNameProblem::Empty, {}},
        // taken, in any case: the name is also a directory and a settings section
        {QStringLiteral("Anna"), UserNameProblem::Exists, QStringLiteral("Anna")},
        {QStringLiteral("anna"), UserNameProblem::Exists, QStringLiteral("anna")},
        {QStringLiteral("HAUPTBENUTZER"), UserNameProblem::Exists, QStringLiteral("HAUPTBENUTZER")},
        // the main user's data folder
        {QStringLiteral("mails"), UserNameProblem::Exists, QStringLiteral("mails")},
        // not one safe file name
        {QStringLiteral("a/b"), UserNameProblem::NotAFileName, QStringLiteral("a/b")},
        {QStringLiteral("a\\b"), UserNameProblem::NotAFileName, QStringLiteral("a\\b")},
        {QStringLiteral(".."), UserNameProblem::NotAFileName, QStringLiteral("..")},
        {QStringLiteral(".versteckt"), UserNameProblem::NotAFileName, QStringLiteral(".versteckt")},
        {QStringLiteral("Bernd."), UserNameProblem::NotAFileName, QStringLiteral("Bernd.")},
        {QStringLiteral("wer?"), UserNameProblem::NotAFileName, QStringLiteral("wer?")},
        {QStringLiteral("a:b"), UserNameProblem::NotAFileName, QStringLiteral("a:b")},
        {QStringLiteral("Tab\there"), UserNameProblem::NotAFileName, QStringLiteral("Tab\there")},
        // not a settings section or key
        {QStringLiteral("[Client]"), UserNameProblem::NotAFileName, QStringLiteral("[Client]")},
        {QStringLiteral("a=b"), UserNameProblem::NotAFileName, QStringLiteral("a=b")},
        {QStringLiteral(";Kommentar"), UserNameProblem::NotAFileName, QStringLiteral(";Kommentar")},
        // length
        {QString(kMaxUserNameLength, u'x'), UserNameProblem::None, QString(kMaxUserNameLength, u'x')},
        {QString(kMaxUserNameLength + 1, u'x'), UserNameProblem::TooLong, QString(kMaxUserNameLength + 1, u'x')},
    };
    // Every row runs against the same two lists, so a row only differs from its neighbours by what
    // was typed.
    for (const Case &c : cases) {
        const UserNameCheck check = checkNewUserName(c.typed, users, folders);
        // The typed text is streamed into each failure so that the failing row can be told apart.
        EXPECT_EQ(check.problem, c.problem) << c.typed.toStdString();
        EXPECT_EQ(check.name, c.name) << c.typed.toStdString();
        // Ties the message text to ok(): every problem the table reaches must have a text, and
        // None must have none.
        EXPECT_EQ(userNameProblemText(check.problem).isEmpty(), check.ok()) << c.typed.toStdString();
    }
}

// The main user and his folder are passed in as ordinary entries. A first user is therefore
// checked against them just like any other.
TEST(NewUserName, FirstUserAgainstTheImplicitMainUser)
{
    // With an empty user list the window still gets the implicit main user and his folder.
    EXPECT_EQ(checkNewUserName(QStringLiteral("Mails"), {QStringLiteral("Hauptbenutzer")}, {QStringLiteral("Mails")}).problem,
              UserNameProblem::Exists);
    // "Mails2" is not equal to the folder name under any letter case, so it passes.
    EXPECT_TRUE(checkNewUserName(QStringLiteral("Mails2"), {QStringLiteral("Hauptbenutzer")}, {QStringLiteral("Mails")}).ok());
    // With both lists empty, only the form of the name itself is judged.
    EXPECT_TRUE(checkNewUserName(QStringLiteral("Erika"), {}, {}).ok());
}

// cleanNodeName trims outer blanks and drops embedded CR, LF and tab without putting a blank in
// their place, so "Pro\r\njekte\t" becomes "Projekte". Blank and null input both give an empty
// string.
TEST(NodeName, CleanedAsItWillBeStored)
{
    struct Case
    {
        QString typed;
        QString name;
    } cases[] = {
        {QStringLiteral("Projekte"), QStringLiteral("Projekte")},
        {QStringLiteral("  Projekte 2024 "), QStringLiteral("Projekte 2024")},
        {QStringLiteral("Pro\r\njekte\t"), QStringLiteral("Projekte")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("\t\n"), QString()},
        {QString(), QString()},
        // cut to 50 UTF-8 bytes at a character boundary, no blank left at the end
        {QString(60, u'a'), QString(50, u'a')},
        {QString(49, u'a') + QStringLiteral("ä"), QString(49, u'a')},
        {QString(48, u'a') + QStringLiteral(" ä"), QString(48, u'a')},
        {QString(24, u'ü') + QStringLiteral("x"), QString(24, u'ü') + QStringLiteral("x")},
    };
    // Worked byte cases: 49 'a' plus 'ä' (two UTF-8 bytes) is 51 bytes, and cutting at 50 would
    // split the 'ä', so it goes whole. 48 'a' plus " ä" is also 51 bytes; the 'ä' goes, and then
    // the blank left at the end is trimmed. 24 'ü' plus 'x' is 49 bytes and stays as is.
    for (const Case &c : cases)
        EXPECT_EQ(cleanNodeName(c.typed), c.name) << c.typed.toStdString();
}
