/*
 * Provides a gtest fixture that builds a rule engine on a fresh profile. The constructor reads the
 * folder tree into the store, hooks the store and logs into the rules, and gives both clocks the
 * same fixed moment. Tests write the rule table with writeRuleFile, or build rules and messages in
 * memory with makeRule and message. They read results back through ruleFileRows and the filter and
 * transfer log lines.
 */
#pragma once
// A profile in a temporary directory with its folder tree, settings, logs and a rule engine.

#include "mime/Message.h"
#include "platform/Interaction.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"
#include "records/TdyRecords.h"
#include "rules/Rules.h"
#include "store/FolderOperations.h"
#include "store/MailStore.h"
#include "transport/log/TransferLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvio::test {

class RulesFixture : public ::testing::Test
{
protected:
    // Members are built in declaration order, not in the order of this list: dir comes first so
    // its path exists before profile uses it, and answers comes before scope, which is given it.
    RulesFixture()
        : profile(dir.path())
        , store(profile.UserDataDir())
        , logs(profile)
        , rules(profile, settings, tree)
        , scope(answers)
    {
        store.AskEveryTime = false;
        ReadOrdner0997(tree, store);
        rules.Store = &store;
        rules.Logs = &logs;
        // The logs share the rules' clock, so every logged time is the same fixed moment. The
        // German locale fixes the formatting of log text, whatever locale the machine has.
        rules.clock = [] { return QDateTime(QDate(2025, 1, 6), QTime(10, 30, 0)); };
        logs.clock = rules.clock;
        logs.locale = QLocale(QLocale::German, QLocale::Germany);
    }

    // A folder under the user folders' root.
    TFolderNode *addFolder(const QString &name) { return CreateImportFolder(tree, store, name); }

    // One row of "Filter.da2" as the rule dialogs write it.
    struct Row
    {
        QString text;
        QString field;
        QString action;
        QString folderName;
        QString folderPath;
        QString size;
        QString active;
    };
    // Removes any existing table first, so the file holds exactly the given rows. Each row is the
    // "1.0" column, the seven Row fields in order, then nine empty columns, posted before the next
    // Append. A failed ASSERT here only leaves this helper; the calling test goes on.
    void writeRuleFile(const QList<Row> &rows)
    {
        QFile::remove(profile.UserDataDir() + QStringLiteral("Filter.da2"));
        TdyRecords records(profile.UserDataDir() + QStringLiteral("Filter.da2"));
        ASSERT_TRUE(records.Load());
        for (const Row &row : rows) {
            records.Append();
            for (const QString &column : {QStringLiteral("1.0"), row.text, row.field, row.action, row.folderName,
                                          row.folderPath, row.size, row.active})
                records.AddField(column);
            for (int i = 0; i < 9; ++i)
                records.AddField("");
            records.Post();
        }
        ASSERT_TRUE(records.Save());
    }
    // Loads a new TdyRecords from disk, so it shows what was saved rather than what an engine
    // holds in memory. If loading fails, the failure is recorded and whatever rows were loaded are
    // returned anyway.
    QList<TdyRecords::Row> ruleFileRows()
    {
        TdyRecords records(profile.UserDataDir() + QStringLiteral("Filter.da2"));
        EXPECT_TRUE(records.Load());
        return records.Rows;
    }

    // Truncates an existing file. The bytes reach disk when QFile closes at the end of scope.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing or unreadable file gives an empty array, which looks the same as an empty file.
    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Both lists live in the program directory, not in the user data directory that holds the rule
    // table.
    QString junkPath() const { return profile.ProgramDir + QStringLiteral("JunkList.txt"); }
    QString whitePath() const { return profile.ProgramDir + QStringLiteral("WhiteList.txt"); }

    // A rule of the table made in memory.
    static TRules makeRule(const QString &text, int field, int action, const QString &folderPath = {}, qint64 size = 0)
    {
        TRules rule;
        rule.Text = text;
        rule.Field = field;
        rule.Action = action;
        rule.FolderPath = folderPath;
        rule.FolderName = folderPath;
        rule.Size = size;
        rule.Number = 1;
        rule.Match = RuleText(text);
        return rule;
    }

    // Fills both the raw header lines and the parsed From, Recipients and Subject, so code that
    // reads either view sees the same message. An empty from or to leaves its header out, but the
    // Subject header is added even when the subject is empty.
    static TIdMessage message(const QByteArray &from, const QByteArray &to, const QString &subject,
                              const QList<QByteArray> &moreHeaders = {})
    {
        TIdMessage m;
        if (!from.isEmpty())
            m.Headers.Add("From: " + from);
        if (!to.isEmpty())
            m.Headers.Add("To: " + to);
        m.Headers.Add("Subject: " + subject.toUtf8());
        for (const QByteArray &line : moreHeaders)
            m.Headers.Add(line);
        m.From = TIdEmailAddressItem::FromHeader(from);
        m.Recipients = TIdEmailAddressList::FromHeader(to);
        m.Subject = subject;
        return m;
    }

    QStringList filterLines() { return logs.log(LogKind::Filter).lines(); }
    QStringList transferLines() { return logs.log(LogKind::Transfer).lines(); }

    QTemporaryDir dir;
    Profile profile;
    UserSettings settings;
    MailStore store;
    TFolderTree tree;
    TransferLogs logs;
    THRules rules;
    HeadlessInteraction answers;
    ScopedInteraction scope;
};

} // namespace tarvio::test
