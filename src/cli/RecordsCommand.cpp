// tarvio-cli records: a record file as JSON and back.
//   records dump FILE [--password-file F]    the rows as a JSON array on standard output
//   records write FILE [--password-file F]   the file from a JSON array on standard input

#include "cli/Commands.h"

#include "platform/Text8Bit.h"
#include "records/TdyRecords.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <variant>

namespace tarvio::cli {

namespace {

// Printed to standard output for --help and to standard error with an empty or unknown subcommand
// and with a wrong word count.
const char kUsage[] =
    "Aufruf: tarvio-cli records dump DATEI [--password-file DATEI]\n"
    "        tarvio-cli records write DATEI [--password-file DATEI]\n"
    "\n"
    "dump   gibt die Datensätze als JSON-Feld aus: je Datensatz ein Feld seiner Spalten,\n"
    "       vom Schlüssel (Spalte 1) an, als Texte. Gelöschte Datensätze fehlen.\n"
    "write  liest dieses JSON von der Standardeingabe und schreibt die Datei neu;\n"
    "       mit Passwort wird sie verschlüsselt.\n"
    "\n"
    "--password-file DATEI  das Passwort steht in der ersten Zeile dieser Datei.\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf oder ungültiges JSON,\n"
    "3 falsches Passwort.";

// password is set only with --password-file. Its presence alone switches encryption on for both
// dump and write.
struct Target
{
    QString file;
    std::optional<QString> password;
};

// The file and the password of a subcommand; an exit code when the arguments are wrong.
std::variant<Target, int> parseTarget(Io &io, Args &args, const QString &subcommand)
{
    bool missingValue = false;
    const std::optional<QString> passwordFile = args.takeOption(QStringLiteral("--password-file"), &missingValue);
    if (missingValue) {
        io.error(QStringLiteral("--password-file braucht einen Dateinamen."));
        return ExitUsage;
    }
    const QStringList &words = args.positional();
    // words still holds the subcommand, so exactly two are needed, e.g. "dump" and the file. Three
    // words, or only the subcommand, give ExitUsage.
    if (words.size() != 2) {
        io.error(QStringLiteral("records %1: genau eine Datei erwartet.\n%2").arg(subcommand, QString::fromUtf8(kUsage)));
        return ExitUsage;
    }
    Target target;
    target.file = words.at(1);
    if (passwordFile) {
        QString error;
        target.password = readPasswordFile(*passwordFile, &error);
        if (!target.password) {
            io.error(error);
            return ExitFailure;
        }
    }
    return target;
}

int dumpFile(Io &io, const Target &target)
{
    const QFileInfo info(target.file);
    if (!info.exists() || info.isDir()) {
        // Not through TdyRecords: it would create the missing file.
        io.error(QStringLiteral("Datensatzdatei %1 nicht gefunden.").arg(target.file));
        return ExitFailure;
    }
    TdyRecords records(target.file);
    // Encryption follows whether a password was given, not anything read from the file.
    records.Encrypted = target.password.has_value();
    records.Password = target.password.value_or(QString());
    if (!records.Load()) {
        // After a failed Load, RowCount tells how many rows were read before the damage, which the
        // Damaged message reports.
        switch (records.lastError()) {
        case TdyRecords::LoadError::WrongPassword:
            io.error(QStringLiteral("Das Passwort ist falsch: %1").arg(target.file));
            return ExitWrongPassword;
        case TdyRecords::LoadError::Damaged:
            io.error(QStringLiteral("Die Datei %1 ist beschädigt: nur %2 Datensätze sind vollständig lesbar.")
                         .arg(target.file)
                         .arg(records.RowCount()));
            return ExitFailure;
        case TdyRecords::LoadError::OpenFailed:
        case TdyRecords::LoadError::None:
            break; // the error box has gone to standard error
        }
        return ExitFailure;
    }

    QJsonArray rows;
    for (const TdyRecords::Row &row : std::as_const(records.Rows)) {
        // Rows that isLiveRow rejects are left out, which is how deleted records disappear from
        // the dump.
        if (!isLiveRow(row))
            continue;
        QJsonArray columns;
        // Column 0 is skipped and every other column is decoded from 8-bit text. A stored row
        // "3","k","a" is dumped as ["k","a"].
        for (qsizetype i = 1; i < row.size(); ++i)
            columns.append(decode8Bit(row.at(i)));
        rows.append(columns);
    }
    // One compact line plus a newline, so the output can be piped back into write.
    io.out().write(QJsonDocument(rows).toJson(QJsonDocument::Compact) + '\n');
    return ExitOk;
}

int writeFile(Io &io, const Target &target)
{
    const std::optional<QJsonDocument> input = readJsonInput(io);
    // Input that readJsonInput cannot give as a document ends with ExitUsage.
    if (!input)
        return ExitUsage;
    const QJsonDocument &document = *input;
    if (!document.isArray()) {
        io.error(QStringLiteral("Erwartet wird ein JSON-Feld von Datensätzen."));
        return ExitUsage;
    }

    // Check everything before the file is touched.
    QList<TdyRecords::Row> rows;
    const QJsonArray array = document.array();
    for (qsizetype r = 0; r < array.size(); ++r) {
        const QJsonValue value = array.at(r);
        // Every record must be a non-empty array, since its first element is the key.
        if (!value.isArray() || value.toArray().isEmpty()) {
            io.error(QStringLiteral("Datensatz %1: erwartet wird ein Feld aus Schlüssel und Spalten.").arg(r + 1));
            return ExitUsage;
        }
        const QJsonArray columns = value.toArray();
        // Column 0 is the count of the row's fields including itself, rebuilding what dump skips:
        // ["k","a"] becomes "3","k","a".
        TdyRecords::Row row{QByteArray::number(columns.size() + 1)};
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (!columns.at(c).isString()) {
                io.error(QStringLiteral("Datensatz %1, Spalte %2: erwartet wird ein Text.").arg(r + 1).arg(c + 1));
                return ExitUsage;
            }
            row.append(encode8Bit(columns.at(c).toString()));
        }
        rows.append(row);
    }

    const QFileInfo info(target.file);
    // Unlike dump, a missing file is not an error here; only a directory is refused.
    if (info.isDir()) {
        io.error(QStringLiteral("%1 ist ein Verzeichnis.").arg(target.file));
        return ExitFailure;
    }
    TdyRecords records(target.file);
    records.Encrypted = target.password.has_value();
    records.Password = target.password.value_or(QString());
    // The rows are set as given, so that an empty key stays empty.
    records.Rows = rows;
    if (!records.Save())
        return ExitFailure; // the error box has gone to standard error
    return ExitOk;
}

} // namespace

// The subcommand is checked before parseTarget, so a wrong word is reported without reading any
// password file.
int runRecords(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    const QStringList &words = args.positional();
    if (words.isEmpty()) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    const QString subcommand = words.first();
    if (subcommand != u"dump" && subcommand != u"write") {
        io.error(QStringLiteral("Unbekannter Unterbefehl: records %1\n%2").arg(subcommand, QString::fromUtf8(kUsage)));
        return ExitUsage;
    }
    auto target = parseTarget(io, args, subcommand);
    // parseTarget has already written its message when it returns a code.
    if (const int *code = std::get_if<int>(&target))
        return *code;
    if (subcommand == u"dump")
        return dumpFile(io, std::get<Target>(target));
    return writeFile(io, std::get<Target>(target));
}

} // namespace tarvio::cli
