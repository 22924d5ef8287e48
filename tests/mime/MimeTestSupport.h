#pragma once
// Shared by the tests of the message converter: golden files, scratch files and messages.

#include "mime/Message.h"
#include "mime/MsgClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvio::test {

inline QString mimeFixture(const QString &name)
{
    return QStringLiteral(TARVIO_FIXTURES_DIR "/mime/") + name;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Compares bytes with a golden file, naming the first line that differs. With
// TARVIO_UPDATE_GOLDENS=1 in the environment the golden file is written instead.
inline void expectGolden(const QByteArray &actual, const QString &name)
{
    const QString path = mimeFixture(name);
    if (qEnvironmentVariableIntValue("TARVIO_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        writeAll(path, actual);
        return;
    }
    const QByteArray expected = readAll(path);
    ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << path.toStdString();
    if (actual == expected)
        return;
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray al = i < a.size() ? a[i] : QByteArray("<none>");
        const QByteArray el = i < e.size() ? e[i] : QByteArray("<none>");
        if (al != el) {
            ADD_FAILURE() << name.toStdString() << " differs in line " << i + 1 << ":\n  expected: " << el.toStdString()
                          << "\n  actual:   " << al.toStdString();
            return;
        }
    }
    ADD_FAILURE() << name.toStdString() << " differs";
}

inline QDateTime fixedDate()
{
    return QDateTime(QDate(2024, 3, 5), QTime(14, 3, 0), Qt::OffsetFromUTC, 3600);
}

// The bytes of the stored form (lines joined with CR LF).
inline QByteArray storedBytes(TIdMessage &msg, QString *error = nullptr)
{
    QList<QByteArray> lines;
    TKaMsgClient client(lines);
    const bool ok = client.WriteMessage(msg);
    if (error)
        *error = client.LastError();
    EXPECT_TRUE(ok || error) << client.LastError().toStdString();
    return JoinLines(lines);
}

// A message read back from stored bytes.
inline TIdMessage readStored(const QByteArray &bytes, LineForm form = LineForm::Stored)
{
    QList<QByteArray> lines = SplitLines(bytes);
    TIdMessage msg;
    EXPECT_TRUE(ReadMessageLines(lines, msg, form));
    return msg;
}

inline QByteArray fileBytes(const QString &path)
{
    return readAll(path);
}

} // namespace tarvio::test
