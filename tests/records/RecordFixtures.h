#pragma once
// The known answers written by scripts/make-record-fixtures.py (tests/fixtures/records).

#include "records/TdyRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tarvio::test {

struct FixtureFile
{
    QString name;                    // file name in the fixture directory
    std::optional<QString> password; // none for a plain file
    QString keyEncoding;             // "utf-8" or "windows-1252"
    QList<TdyRecords::Row> rows;     // complete rows: column 0 = count, 1 = key, 2.. data
};

QString fixturePath(const QString &name);
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
QJsonObject fixtureManifest();
QList<FixtureFile> fixtureFiles();
QByteArray fromHex(const QJsonValue &value);

// A row as the table holds it, from its key and data columns.
TdyRecords::Row makeRow(const QList<QByteArray> &keyAndData);

// A scratch directory and a path in it.
class ScratchDir
{
public:
    ScratchDir();
    QString root() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace tarvio::test
