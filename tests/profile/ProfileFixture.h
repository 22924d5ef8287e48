#pragma once
// A program directory of its own for each test, with helpers to lay out its files.

#include "platform/IniFile.h"
#include "profile/Profile.h"
#include "records/TdyRecords.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

class ProfileFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString programDir() const { return dir.path() + u'/'; }

    // benutzer.usr with (name, data folder) rows.
    void writeUsers(const QList<std::pair<QString, QString>> &users)
    {
        tarvio::TdyRecords records(programDir() + QStringLiteral("benutzer.usr"));
        for (const auto &[name, folder] : users) {
            records.Append();
            records.AddField(name);
            records.AddField(folder);
            records.Post();
        }
        ASSERT_TRUE(records.Save());
    }

    tarvio::IniFile installationIni() const { return tarvio::IniFile(programDir() + QStringLiteral("tarvio.INI")); }
};
