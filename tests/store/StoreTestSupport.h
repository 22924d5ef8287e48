#pragma once
// A user data directory with a store, headless windows and a few helpers for building
// messages and reading files.

#include "addon/HeadlessAddOnServices.h"
#include "platform/Interaction.h"
#include "store/FolderOperations.h"
#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvio::test {

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A message source with CR LF lines.
inline QByteArray makeMessage(const QByteArray &subject, const QByteArray &from = "Anna <anna@example.org>",
                              const QByteArray &body = "Hallo\r\n",
                              const QDateTime &date = QDateTime::currentDateTime())
{
    return "From: " + from + "\r\nTo: Bert <bert@example.org>\r\nSubject: " + subject
        + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <" + subject
        + "@example.org>\r\n\r\n" + body;
}

class StoreFixture : public ::testing::Test
{
protected:
    StoreFixture()
        : store(dir.path() + QStringLiteral("/Mails"))
        , interactionScope(shown)
        , addOnScope(addOns)
    {
        QDir().mkpath(dir.path() + QStringLiteral("/Mails"));
        // Tests that want the password window switch "ask every time" back on.
        store.AskEveryTime = false;
    }

    QString dataPath(const QString &name) const { return store.UserDataDir() + name; }

    // A folder whose file base name is fileName.
    static TOrdnerData folderNamed(const QString &fileName)
    {
        TOrdnerData folder;
        folder.FileName = fileName;
        folder.Name = fileName;
        return folder;
    }

    // Scans folder and returns the subjects of the listed messages.
    QList<QByteArray> subjects(TOrdnerData &folder, int filter = kFilterAll)
    {
        TMailsLocal mails;
        store.ReadFolder(mails, folder, ScanMode::Messages, -1, filter);
        QList<QByteArray> out;
        for (const TOneMailLocal &mail : mails.Items)
            out.append(mail.Headers.subject);
        return out;
    }

    QTemporaryDir dir;
    MailStore store;
    HeadlessInteraction shown;
    HeadlessAddOnServices addOns;

private:
    ScopedInteraction interactionScope;
    ScopedAddOnServices addOnScope;
};

} // namespace tarvio::test
