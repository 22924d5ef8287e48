// Passwords of encrypted folders: the rule for a new one, the file created with its
// header, and the check of a typed password against an existing file.
#include "AddOnTestSupport.h"

#include "addon/FolderPassword.h"
#include "platform/Text8Bit.h"
#include "records/StringCipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarvio;

TEST(NewFolderPassword, RuleTable)
{
    // A password of exactly the maximum length is allowed, and one character more is TooLong.
    const QString longest(kMaxFolderPasswordLength, u'p');
    struct Case
    {
        QString password;
        QString repetition;
        NewPasswordProblem problem;
    } cases[] = {
        {QStringLiteral("geheim"), QStringLiteral("geheim"), NewPasswordProblem::None},
        {QStringLiteral(" mit Blanks "), QStringLiteral(" mit Blanks "), NewPasswordProblem::None},
        {QStringLiteral("Grüße"), QStringLiteral("Grüße"), NewPasswordProblem::None},
        {longest, longest, NewPasswordProblem::None},
        {longest + u'p', longest + u'p', NewPasswordProblem::TooLong},
        {QString(), QString(), NewPasswordProblem::Empty},
        {QString(), QStringLiteral("geheim"), NewPasswordProblem::Empty},
        {QStringLiteral("geheim"), QStringLiteral("Geheim"), NewPasswordProblem::Mismatch},
        {QStringLiteral("geheim"), QStringLiteral("geheim "), NewPasswordProblem::Mismatch},
        {QStringLiteral("geheim"), QString(), NewPasswordProblem::Mismatch},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(checkNewFolderPassword(c.password, c.repetition), c.problem) << c.password.toStdString();
        // Only the None result has empty text. Every problem has a message to show.
        EXPECT_EQ(newPasswordProblemText(c.problem).isEmpty(), c.problem == NewPasswordProblem::None);
    }
}

class EncryptedFolderFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        // The marker makes comparisons fail visibly when the file cannot be read.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
};

TEST_F(EncryptedFolderFile, HoldsOnlyTheHeaderAndIsOwnerOnly)
{
    // Even with a permissive umask the file is created for the owner alone.
    const mode_t previous = ::umask(0);
    // With umask 0 a file created with default permissions would be readable by others. The test
    // shows this one is still 0600.
    const QString file = path(QStringLiteral("Projekte.msc"));
    QString error;
    const bool created = createEncryptedFolderFile(file, QStringLiteral("geheim"), &error);
    ::umask(previous);
    // The umask is restored before this assert, so a failure here cannot leave the process at
    // umask 0.
    ASSERT_TRUE(created) << error.toStdString();

    EXPECT_EQ(contents(file), passwordHeader(QStringLiteral("geheim")));
    // The header is 32 bytes, and the file holds nothing else.
    EXPECT_EQ(contents(file).size(), 32);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(checkFolderPassword(file, QStringLiteral("geheim")), FolderPasswordCheck::Right);
    EXPECT_EQ(checkFolderPassword(file, QStringLiteral("Geheim")), FolderPasswordCheck::Wrong);
    // An empty password is Wrong, not Unreadable.
    EXPECT_EQ(checkFolderPassword(file, QString()), FolderPasswordCheck::Wrong);
}

TEST_F(EncryptedFolderFile, RefusalsLeaveTheDiskAsItWas)
{
    const QString existing = path(QStringLiteral("Alt.msc"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older folder contents");
    }
    // A directory carrying the right extension is refused as well.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Ordner.msc")));
    struct Case
    {
        QString file;
        QString password;
    } cases[] = {
        {existing, QStringLiteral("geheim")},                                  // exists: never overwritten
        {path(QStringLiteral("Neu.ms1")), QStringLiteral("geheim")},           // not an encrypted folder file
        {path(QStringLiteral("Neu.msc")), QString()},                          // no password
        {path(QStringLiteral("Neu.msc")), QString(kMaxFolderPasswordLength + 1, u'x')}, // too long
        {path(QStringLiteral("fehlt/Neu.msc")), QStringLiteral("geheim")},     // directory missing
        {path(QStringLiteral("Ordner.msc")), QStringLiteral("geheim")},        // a directory
    };
    for (const Case &c : cases) {
        QString error;
        // Each refusal returns false and fills in error text.
        EXPECT_FALSE(createEncryptedFolderFile(c.file, c.password, &error)) << c.file.toStdString();
        EXPECT_FALSE(error.isEmpty()) << c.file.toStdString();
    }
    // The existing file keeps its contents, and the refused names leave no file behind.
    EXPECT_EQ(contents(existing), QByteArray("older folder contents"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Neu.msc"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Neu.ms1"))));

    // A different case of the extension is still the encrypted kind.
    EXPECT_TRUE(createEncryptedFolderFile(path(QStringLiteral("Gross.MSC")), QStringLiteral("geheim")));
}

TEST_F(EncryptedFolderFile, CheckReadsOnlyTheHeader)
{
    // A folder file with messages behind the header.
    const QString file = path(QStringLiteral("Voll.msc"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the first 32 bytes are compared, so data after the header does not matter.
        f.write(passwordHeader(QStringLiteral("geheim")) + QByteArray(500, '\x17'));
    }
    EXPECT_EQ(checkFolderPassword(file, QStringLiteral("geheim")), FolderPasswordCheck::Right);

    const QString shortFile = path(QStringLiteral("Kurz.msc"));
    {
        QFile f(shortFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 31 bytes, one short of the header, counts as Unreadable, the same as a missing file.
        f.write(passwordHeader(QStringLiteral("geheim")).left(31));
    }
    EXPECT_EQ(checkFolderPassword(shortFile, QStringLiteral("geheim")), FolderPasswordCheck::Unreadable);
    EXPECT_EQ(checkFolderPassword(path(QStringLiteral("fehlt.msc")), QStringLiteral("geheim")),
              FolderPasswordCheck::Unreadable);
}

TEST_F(EncryptedFolderFile, FolderOfTheWindowsProgramOpensWithItsPassword)
{
    // Headers written by the older program were keyed with the Windows-1252 bytes.
    const QString password = QStringLiteral("Grüße");
    const QString file = path(QStringLiteral("Windows.msc"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A header keyed with the Windows-1252 bytes of the password is accepted for the same
        // password given as text.
        f.write(passwordHeaderForKey(toWindows1252(password)));
    }
    EXPECT_EQ(checkFolderPassword(file, password), FolderPasswordCheck::Right);
    // Replacing the umlauts gives a different key, so that password is Wrong.
    EXPECT_EQ(checkFolderPassword(file, QStringLiteral("Grusse")), FolderPasswordCheck::Wrong);
}
