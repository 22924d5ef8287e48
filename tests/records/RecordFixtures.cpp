/*
 * Helpers shared by the record tests: they find files in the fixture directory, read and write
 * whole files, load the fixtures.json manifest once and turn its hex-encoded rows into table rows.
 * The file helpers report problems with ADD_FAILURE and carry on, so one bad file fails the test
 * without stopping it. fixtureFiles builds on fixtureManifest, fromHex and makeRow, so every
 * fixture row gets its count column the same way rows built by hand do.
 */
#include "records/RecordFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tarvio::test {

QString fixturePath(const QString &name)
{
    // TARVIO_FIXTURES_DIR must expand to a string literal; it is joined with "/records/" at
    // compile time.
    return QStringLiteral(TARVIO_FIXTURES_DIR "/records/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // On failure an empty array is returned, so comparisons against it fail visibly.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QJsonObject fixtureManifest()
{
    // Parsed once per process and copied out on each call. Unreadable or malformed JSON leaves an
    // empty object, so the lookups on it find nothing.
    static const QJsonObject manifest = QJsonDocument::fromJson(readFile(fixturePath(QStringLiteral("fixtures.json")))).object();
    return manifest;
}

QByteArray fromHex(const QJsonValue &value)
{
    return QByteArray::fromHex(value.toString().toLatin1());
}

TdyRecords::Row makeRow(const QList<QByteArray> &keyAndData)
{
    // The count column is the number of key and data columns plus one: {"k", "v"} gives {"3", "k",
    // "v"}, and an empty list gives {"1"}.
    TdyRecords::Row row{QByteArray::number(keyAndData.size() + 1)};
    row.append(keyAndData);
    return row;
}

QList<FixtureFile> fixtureFiles()
{
    QList<FixtureFile> files;
    for (const QJsonValue &entry : fixtureManifest().value(QStringLiteral("files")).toArray()) {
        const QJsonObject object = entry.toObject();
        FixtureFile file;
        file.name = object.value(QStringLiteral("file")).toString();
        // A password is set only when the manifest holds a string there; a missing or null value
        // leaves the file plain.
        if (object.value(QStringLiteral("password")).isString())
            file.password = object.value(QStringLiteral("password")).toString();
        file.keyEncoding = object.value(QStringLiteral("keyEncoding")).toString();
        for (const QJsonValue &row : object.value(QStringLiteral("rows")).toArray()) {
            QList<QByteArray> columns;
            for (const QJsonValue &column : row.toArray())
                columns.append(fromHex(column));
            // The count column comes from makeRow, not from the manifest.
            file.rows.append(makeRow(columns));
        }
        files.append(file);
    }
    return files;
}

ScratchDir::ScratchDir()
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "no temporary directory";
}

} // namespace tarvio::test
