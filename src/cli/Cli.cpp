/*
 * Shared command-line plumbing. Io writes UTF-8 text to unbuffered stdout and stderr and reads
 * stdin. Args takes known options and flags out of its word list, so that what remains is
 * positional. The password helpers read the first line of a file, and the requested user is held
 * in one file-level string.
 */
#include "cli/Cli.h"

#include <QJsonParseError>

#include <cstdio>

namespace tarvio::cli {

Io::Io()
{
    // Unbuffered, so normal output and error messages appear in the order they were written.
    m_out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_in.open(stdin, QIODevice::ReadOnly);
}

void Io::print(const QString &text)
{
    m_out.write(text.toUtf8());
}

void Io::printLine(const QString &text)
{
    m_out.write(text.toUtf8() + '\n');
}

void Io::error(const QString &text)
{
    m_err.write(text.toUtf8() + '\n');
}

std::optional<QString> Args::takeOption(const QString &name, bool *missingValue)
{
    if (missingValue)
        *missingValue = false;
    // Only the first occurrence is taken, either as the two words "name value" or as one word
    // "name=value". The next word is taken as the value whatever it is. Example: ["--pop3-host",
    // "mail", "x"] gives "mail" and leaves ["x"].
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        if (m_words.at(i) == name) {
            // A name that is the last word is removed and reported as missing its value.
            if (i + 1 >= m_words.size()) {
                if (missingValue)
                    *missingValue = true;
                m_words.removeAt(i);
                return std::nullopt;
            }
            const QString value = m_words.at(i + 1);
            m_words.remove(i, 2);
            return value;
        }
        if (m_words.at(i).startsWith(name + u'=')) {
            const QString value = m_words.at(i).mid(name.size() + 1);
            m_words.removeAt(i);
            return value;
        }
    }
    return std::nullopt;
}

bool Args::takeFlag(const QString &name)
{
    // Removes every repetition, so a flag given twice reads as one.
    return m_words.removeAll(name) > 0;
}

bool Args::wantsHelp() const
{
    return m_words.contains(QStringLiteral("--help")) || m_words.contains(QStringLiteral("-h"));
}

namespace {
QString g_requestedUser;
}

void setRequestedUser(const QString &user)
{
    g_requestedUser = user;
}

const QString &requestedUser()
{
    return g_requestedUser;
}

std::optional<QJsonDocument> readJsonInput(Io &io)
{
    QJsonParseError parseError;
    // Reads all of stdin at once; a parse error is reported with its offset.
    QJsonDocument document = QJsonDocument::fromJson(io.in().readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        io.error(QStringLiteral("Ungültiges JSON an Stelle %1: %2").arg(parseError.offset).arg(parseError.errorString()));
        return std::nullopt;
    }
    return document;
}

std::optional<QString> readPasswordFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Kann die Passwortdatei %1 nicht lesen: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Only the first line counts, at most 4096 bytes. Trailing CR and LF are removed, so a file
    // with Windows line ends gives the same password. An empty file gives an empty string, not a
    // failure.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<int> takePasswordFileOption(Io &io, Args &args, const QString &option, std::optional<QString> &password)
{
    bool missingValue = false;
    const std::optional<QString> file = args.takeOption(option, &missingValue);
    if (missingValue) {
        io.error(QStringLiteral("%1 braucht einen Dateinamen.").arg(option));
        return ExitUsage;
    }
    // An absent option leaves password unchanged and is not an error.
    if (!file)
        return std::nullopt;
    QString error;
    password = readPasswordFile(*file, &error);
    if (!password) {
        io.error(error);
        return ExitFailure;
    }
    return std::nullopt;
}

} // namespace tarvio::cli
