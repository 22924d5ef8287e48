#pragma once
// A program directory with the main user's accounts, questions answered headless, and
// helpers to drive the account windows offscreen.

#include "accounts/Accounts.h"
#include "platform/Interaction.h"
#include "profile/Profile.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace tarvio::test {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

template <typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Runs drive on the next modal window of type Dialog once it shows, and counts the windows
// driven. A window that drive leaves open is rejected after a while, so a failing test
// cannot hang.
template <typename Dialog>
void whenShown(std::function<void(Dialog *)> drive, int *driven)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, drive, driven] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        ++*driven;
        drive(dialog);
        if (dialog->isVisible())
            QTimer::singleShot(3000, dialog, [dialog] { dialog->QDialog::done(QDialog::Rejected); });
    });
    poll->start();
}

// Types into a line edit of a window as a user would, replacing its text.
inline void typeInto(QWidget *window, const char *field, const QString &text)
{
    auto *edit = child<QLineEdit>(window, field);
    if (!edit)
        return;
    edit->clear();
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, char(c.unicode()));
        else // a key of another keyboard layout, with its text
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Fills every field the assistant needs for a new account.
inline void fillInNewAccount(QWidget *assistant, const QString &name)
{
    typeInto(assistant, "accountName", name);
    typeInto(assistant, "address", QStringLiteral("anna@example.org"));
    typeInto(assistant, "senderName", QStringLiteral("Anna Beispiel"));
    child<QComboBox>(assistant, "pop3Host")->setEditText(QStringLiteral("pop.gmx.net"));
    child<QComboBox>(assistant, "smtpHost")->setEditText(QStringLiteral("mail.gmx.net"));
    typeInto(assistant, "login", QStringLiteral("anna@example.org"));
    typeInto(assistant, "password", QStringLiteral("geheim"));
}

// A complete account that passes every check.
inline TKonto completeAccount(const QString &name, bool standard = false)
{
    TKonto a;
    a.Konto = name;
    a.Address = name.toLower() + QStringLiteral("@example.org");
    a.SenderName = QStringLiteral("Anna Beispiel");
    a.Pop3Host = QStringLiteral("pop.example.org");
    a.Pop3Port = QStringLiteral("995");
    a.Pop3Security = ConnectionSecurity::Tls;
    a.SmtpHost = QStringLiteral("smtp.example.org");
    a.SmtpPort = QStringLiteral("587");
    a.SmtpSecurity = ConnectionSecurity::StartTls;
    a.Pop3User = QStringLiteral("anna");
    a.Pop3Password = QStringLiteral("pw");
    a.AutoReceive = true;
    a.IsStandard = standard;
    return a;
}

class AccountsFixture : public ::testing::Test
{
protected:
    AccountsFixture()
        : profile(dir.path())
        , store(profile)
    {
        QDir().mkpath(profile.UserDataPath());
    }

    // Saves the accounts as the file the windows start from.
    void saveAccounts(const QList<TKonto> &accounts)
    {
        ASSERT_TRUE(store.SaveAccounts(accounts)) << store.lastError().toStdString();
    }

    // The accounts in the file, read by a store of their own.
    QList<TKonto> accountsOnDisk(const QString &password = QString())
    {
        AccountStore fresh(profile);
        fresh.AccountsPassword = password;
        EXPECT_TRUE(fresh.LoadAccounts()) << fresh.lastError().toStdString();
        return fresh.Accounts;
    }

    static const TKonto *find(const QList<TKonto> &accounts, const QString &name)
    {
        for (const TKonto &a : accounts) {
            if (a.Konto == name)
                return &a;
        }
        return nullptr;
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto &s : shown.shown)
            texts << s.text;
        return texts;
    }

    QTemporaryDir dir;
    Profile profile;
    AccountStore store;
    HeadlessInteraction shown;
    ScopedInteraction scopedInteraction{shown};
    int driven = 0;
};

} // namespace tarvio::test
