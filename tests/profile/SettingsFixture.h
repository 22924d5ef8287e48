/*
 * Gives each settings test an options.ini path in its own temporary directory and an environment
 * with fixed directories and a clock that always returns kNow. Defaults that depend on paths or on
 * the current time therefore come out the same on every run. writeFile and fileBytes put raw bytes
 * into the file and read them back. ageFile backdates the file so a later rewrite shows in its
 * modification time, and load runs LoadUserSettings with this environment.
 */
#pragma once
// A user's settings file in a directory of its own, with a fixed clock.

#include "profile/UserSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SettingsFixture : public ::testing::Test
{
protected:
    static inline const QDateTime kNow{QDate(2025, 3, 14), QTime(9, 26, 53, 417)};

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("options.ini")); }

    tarvio::SettingsEnvironment environment() const
    {
        tarvio::SettingsEnvironment env;
        env.programDir = QStringLiteral("/opt/tarvio/");
        env.userDataDir = QStringLiteral("/home/anna/.local/share/Tarvio/Mails/");
        env.documentsDir = QStringLiteral("/home/anna/Dokumente");
        env.now = [] { return kNow; };
        return env;
    }

    void writeFile(const QByteArray &bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray fileBytes() const
    {
        QFile file(path());
        // A missing or unreadable file reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Puts the file's modification time into the past, so that a rewrite shows.
    QDateTime ageFile() const
    {
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        // Returns the time as the file system reports it, so later comparisons use the same
        // precision QFileInfo will show.
        return QFileInfo(path()).lastModified();
    }

    tarvio::UserSettings load(const tarvio::SettingsStore &store) const
    {
        return tarvio::LoadUserSettings(store, environment());
    }
};
