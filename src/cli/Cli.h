#pragma once
// The pieces shared by the commands of tarvio-cli.

#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarvio::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1,   // the operation failed (message on standard error)
    ExitUsage = 2,     // bad arguments, unknown command, unknown item
    ExitWrongPassword = 3,
};

class Io
{
public:
    Io();
    QFile &out() { return m_out; }
    QFile &in() { return m_in; }
    void print(const QString &text);      // text as UTF-8 to standard output
    void printLine(const QString &text);
    void error(const QString &text);      // a line to standard error

private:
    QFile m_out;
    QFile m_err;
    QFile m_in;
};

// Arguments of one command after the global options; options are found anywhere.
class Args
{
public:
    explicit Args(QStringList words) : m_words(std::move(words)) {}
    // Removes "--name VALUE" and returns VALUE; no value when absent. missingValue is set
    // when the option stands last without a value.
    std::optional<QString> takeOption(const QString &name, bool *missingValue = nullptr);
    // Removes a flag ("--json") and tells whether it was there.
    bool takeFlag(const QString &name);
    const QStringList &positional() const { return m_words; }
    bool wantsHelp() const;

private:
    QStringList m_words;
};

// The user named with "-u" before the command (empty: the last user of tarvio.INI).
void setRequestedUser(const QString &user);
const QString &requestedUser();

// Reads standard input as one JSON document; none after a message when it is not JSON.
std::optional<QJsonDocument> readJsonInput(Io &io);

// Reads a password from a file: its first line without the line end.
std::optional<QString> readPasswordFile(const QString &path, QString *error);

// Takes "OPTION FILE" from args and reads the password in FILE into password (left empty
// without the option). An exit code after a message when the option has no file name or
// the file cannot be read.
std::optional<int> takePasswordFileOption(Io &io, Args &args, const QString &option, std::optional<QString> &password);

} // namespace tarvio::cli
