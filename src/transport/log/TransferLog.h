#pragma once
// The three transfer logs in the user data directory: "Protokoll.log" (what each send
// and receive run did), "Server.log" (every POP3 and SMTP command and reply) and
// "Filter.log" (which rule acted on which message). QtCore only.
//
// A log (TProtocol) keeps its lines in memory, loaded from its file when it is created,
// and writes the file back on save, cut to its last kLogMaxChars characters.
// TransferLogs owns the three logs of a run: each is created on first use, and all of
// them are freed (saved, or deleted when "Protokoll" is off) when the main window closes.
//
// Threads: logs are written and read on the thread that created the TransferLogs object
// (the GUI thread in the program, the main thread of the command-line tool). Workers hand
// their entries to that thread (through the synchronised steps and queued signals); the
// objects here have no locks.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvio {

class Profile;
struct UserSettings;

// A log file keeps at most this many characters (Unicode characters of the text, not
// bytes of the file and not UTF-16 units).
inline constexpr qsizetype kLogMaxChars = 65536;

// The switches of the settings that decide which logs are written.
struct LogSwitches
{
    bool Protokoll = true;           // "Protokoll": transfer log; off deletes all three files at close
    bool ProtocolCmdResults = false; // "Protocol CmdResults": command-level log
    bool FilterProtocol = true;      // "Filter Protocol": filter log
};
LogSwitches logSwitchesFrom(const UserSettings &settings);

enum class LogKind { Transfer, Server, Filter };

// "Protokoll.log", "Server.log", "Filter.log".
QString logFileName(LogKind kind);
// The title of the log's viewer: "Protokoll", "Sende- und Empfangsprotokoll", "Filterprotokoll".
QString logViewerTitle(LogKind kind);

// Direction labels of the command-level log.
inline constexpr char kPop3Sent[] = "POP3>";
inline constexpr char kPop3Received[] = "POP3<";
inline constexpr char kSmtpSent[] = "SMTP>";
inline constexpr char kSmtpReceived[] = "SMTP<";

// Run markers of the transfer log (written with a blank as the text, after a separator).
inline constexpr char kReceiveStart[] = "Start Empfang -----------------------------";
inline constexpr char kReceiveEnd[] = "Ende  Empfang -----------------------------";
inline constexpr char kHeaderReceiveStart[] = "Start Empfang (Header)---------------------";
inline constexpr char kHeaderReceiveEnd[] = "Ende  Empfang (Header)---------------------";
inline constexpr char kSendStart[] = "Start Senden  -----------------------------";
inline constexpr char kSendEnd[] = "Ende  Senden  -----------------------------";

// --- line formats

// The date column: the date and time in the locale's short format.
QString logDate(const QDateTime &when, const QLocale &locale);
// date right-aligned in 16, a blank, name left-aligned in 15, a blank, text. Longer values
// are not cut. Used by the transfer and the command-level log.
QString formatLogLine(const QString &date, const QString &name, const QString &text);
// The filter log's line for a rule: as above with "Regel <number> <description> <text>".
QString formatFilterRuleLine(const QString &date, const QString &name, int ruleNumber, const QString &ruleDescription,
                             const QString &text);
// The filter log's other line: as formatLogLine with a trailing blank.
QString formatFilterLine(const QString &date, const QString &name, const QString &text);

// The last maxChars characters of text. A character made of two UTF-16 units (a surrogate
// pair) is never split, so the UTF-8 form of the result is always valid.
QString cutLogText(const QString &text, qsizetype maxChars = kLogMaxChars);

// The rule a filter log entry names.
struct FilterLogRule
{
    int number = 0;      // the rule's number (1-based row; 0 for junk rules)
    QString description; // the rule's description
};

// --- one log

class TProtocol
{
public:
    // Loads the lines of fileName when the file exists (UTF-8, or Windows-1252 for files
    // of older profiles). A file that exists but cannot be read blocks SaveLog.
    explicit TProtocol(const QString &fileName);

    const QString &fileName() const { return m_fileName; }
    const QStringList &lines() const { return m_lines; }
    bool isDirty() const { return m_dirty; }
    bool loadFailed() const { return m_loadFailed; }
    QString lastError() const { return m_lastError; }

    // The whole text: every line ended by CR LF.
    QString text() const;

    // Appends a line (may be empty: a separator) and marks the log dirty. Lines too old to
    // be saved are forgotten (lines() keeps the last part of the log).
    void addLine(const QString &line);
    void markDirty() { m_dirty = true; }

    // When dirty: writes the whole text, cut to its last kLogMaxChars characters, as
    // UTF-8 over the file (aside and renamed, owner-only) and clears dirty. True when
    // nothing had to be written or the write succeeded; false (lastError) when the file
    // could not be written or could not be read at creation (it is then left alone).
    bool SaveLog();

    // The viewer's "Speichern": the log's lines become the edited text, and the whole
    // text is written (line breaks as CR LF, not cut). Clears dirty. False on a write error.
    bool SaveEditedText(const QString &edited);

    // Deletes the log's file. True when it is gone.
    bool removeFile();

private:
    bool writeFile(const QString &text);

    QString m_fileName;
    QStringList m_lines;
    qsizetype m_units = 0; // UTF-16 units of text()
    bool m_dirty = false;
    bool m_loadFailed = false;
    QString m_lastError;
};

// --- the logs of a run

class TransferLogs
{
public:
    // The files lie in profile's user data directory (as it is when a log is created).
    explicit TransferLogs(Profile &profile, LogSwitches switches = {});
    // Frees the logs (Close()); errors are dropped here: call Close() to see them.
    ~TransferLogs();
    TransferLogs(const TransferLogs &) = delete;
    TransferLogs &operator=(const TransferLogs &) = delete;

    // The switches as the settings have them now (the options dialog may change them).
    LogSwitches switches;
    // The clock and the locale of the date column (tests set them).
    std::function<QDateTime()> clock;
    QLocale locale = QLocale::system();

    // The log of a kind, created on first use (its file is loaded then).
    TProtocol &log(LogKind kind);
    // The log when it exists, else nullptr.
    TProtocol *existing(LogKind kind) const;

    // Transfer log under "Protokoll": name " " writes a separator (empty line), another
    // non-empty name a line "date name text"; an empty name writes nothing. The log is
    // marked dirty in every case.
    void WriteTransferLog(const QString &name, const QString &text);
    // The same for the command-level log under "Protocol CmdResults"; label is one of the
    // direction labels. Commands sent (labels ending in ">") pass through the masking of
    // secrets once more, so a password never reaches the file even when a client forgot it.
    void WriteServerLog(const QString &label, const QString &text);
    // Filter log under "Filter Protocol": name " " writes a separator; with a rule and a
    // non-empty name the rule's line, otherwise the other line (with its trailing blank).
    void WriteFilterLog(const std::optional<FilterLogRule> &rule, const QString &name, const QString &text);

    // Frees every log: with "Protokoll" off all three log files are deleted (also those of
    // logs not used in this run); otherwise each existing log is saved when dirty. Later
    // entries create the logs again. False (lastError) when a file could not be written or
    // deleted.
    bool Close();

    QString lastError() const { return m_lastError; }

    // The process-wide logs that the free functions below write to (set by the program
    // and the command-line tool; nullptr when none is set).
    static TransferLogs *current();
    static void setCurrent(TransferLogs *logs);

private:
    QString now() const;
    QString filePath(LogKind kind) const;

    // The date column of the current second (a run writes many lines a second).
    mutable qint64 m_nowSecond = -1;
    mutable QString m_nowText;

    Profile &m_profile;
    std::array<std::unique_ptr<TProtocol>, 3> m_logs;
    QThread *m_thread = nullptr;
    QString m_lastError;
};

// Write to TransferLogs::current(); nothing happens when none is set.
void WriteTransferLog(const QString &name, const QString &text);
void WriteServerLog(const QString &label, const QString &text);
void WriteFilterLog(const std::optional<FilterLogRule> &rule, const QString &name, const QString &text);

} // namespace tarvio
