/*
 * Formats log lines into a date column and a name column and keeps the three transfer logs.
 * TProtocol holds a log's lines with a running count of their UTF-16 units, trims old lines as it
 * grows, and writes through QSaveFile. TransferLogs creates each log lazily in an array indexed by
 * LogKind, on its creating thread only, and Close saves or deletes them. The free functions reach
 * it through a process-wide pointer set by setCurrent.
 */
#include "transport/log/TransferLog.h"

#include "platform/SafePath.h"
#include "platform/Text8Bit.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"
#include "transport/log/SecretMask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace tarvio {

namespace {

constexpr qsizetype kDateWidth = 16;
constexpr qsizetype kNameWidth = 15;

QString tr(const char *text)
{
    return QCoreApplication::translate("TransferLog", text);
}

QString padLeft(const QString &value, qsizetype width)
{
    return value.size() >= width ? value : QString(width - value.size(), u' ') + value;
}

QString padRight(const QString &value, qsizetype width)
{
    return value.size() >= width ? value : value + QString(width - value.size(), u' ');
}

QString columns(const QString &date, const QString &name)
{
    // A date of 14 characters gets two leading blanks; a name of 5 characters gets ten trailing
    // blanks; longer values push the text to the right.
    return padLeft(date, kDateWidth) + u' ' + padRight(name, kNameWidth) + u' ';
}

// The lines of a text whose lines end with CR LF (or LF); a last line without its end
// counts as a line as well.
QStringList splitLines(const QString &text)
{
    // An empty text has no lines rather than one empty line.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // "a\r\nb\r\n" splits into "a\r", "b\r" and "", whose last empty part is dropped before the
    // CRs are chopped, giving "a" and "b"; "a\nb" gives the same.
    if (lines.back().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

// The logs the free functions write to; the destructor clears it when it points to the object
// being destroyed.
TransferLogs *g_current = nullptr;

} // namespace

LogSwitches logSwitchesFrom(const UserSettings &settings)
{
    return {.Protokoll = settings.Protokoll,
            .ProtocolCmdResults = settings.ProtocolCmdResults,
            .FilterProtocol = settings.FilterProtocol};
}

QString logFileName(LogKind kind)
{
    switch (kind) {
    case LogKind::Transfer:
        return QStringLiteral("Protokoll.log");
    case LogKind::Server:
        return QStringLiteral("Server.log");
    case LogKind::Filter:
        return QStringLiteral("Filter.log");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString logViewerTitle(LogKind kind)
{
    switch (kind) {
    case LogKind::Transfer:
        return tr("Protokoll");
    case LogKind::Server:
        return tr("Sende- und Empfangsprotokoll");
    case LogKind::Filter:
        return tr("Filterprotokoll");
    }
    return {};
}

QString logDate(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when, QLocale::ShortFormat);
}

QString formatLogLine(const QString &date, const QString &name, const QString &text)
{
    return columns(date, name) + text;
}

QString formatFilterRuleLine(const QString &date, const QString &name, int ruleNumber, const QString &ruleDescription,
                             const QString &text)
{
    return columns(date, name) + QStringLiteral("Regel ") + QString::number(ruleNumber) + u' ' + ruleDescription + u' '
        + text;
}

QString formatFilterLine(const QString &date, const QString &name, const QString &text)
{
    return columns(date, name) + text + u' ';
}

QString cutLogText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // Walks back from the end one character at a time; a low surrogate preceded by a high
    // surrogate takes both units as one character. With maxChars 2 and a text ending in "x" and a
    // surrogate pair, the result is those three units.
    qsizetype start = text.size();
    for (qsizetype count = 0; start > 0 && count < maxChars; ++count) {
        --start;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate())
            --start;
    }
    return text.mid(start);
}

// --- TProtocol

namespace {
qsizetype unitsOf(const QStringList &lines)
{
    qsizetype units = 0;
    // Each line counts its units plus two for the CR LF that text() appends, so m_units is the
    // exact size of text().
    for (const QString &line : lines)
        units += line.size() + 2;
    return units;
}
} // namespace

TProtocol::TProtocol(const QString &fileName)
    : m_fileName(fileName)
{
    // A missing file is an empty log that may be saved; only a file that exists but cannot be
    // opened blocks SaveLog.
    if (!QFileInfo::exists(m_fileName))
        return;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadFailed = true;
        m_lastError = tr("Die Protokolldatei %1 kann nicht gelesen werden: %2").arg(m_fileName, file.errorString());
        return;
    }
    m_lines = splitLines(decode8Bit(file.readAll()));
    m_units = unitsOf(m_lines);
}

QString TProtocol::text() const
{
    QString out;
    // m_units is the exact length of the result, so the string is allocated once.
    out.reserve(m_units);
    for (const QString &line : m_lines) {
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

void TProtocol::addLine(const QString &line)
{
    m_lines.append(line);
    m_units += line.size() + 2;
    m_dirty = true;
    // Only the last kLogMaxChars characters are ever written: a long run forgets its
    // oldest lines once it holds twice that many UTF-16 units more than needed. What stays
    // is at least 2 * kLogMaxChars units, so at least kLogMaxChars characters even when
    // every one of them takes two units: the saved text is the same.
    if (m_units <= 4 * kLogMaxChars)
        return;
    while (m_lines.size() > 1 && m_units - (m_lines.first().size() + 2) >= 2 * kLogMaxChars) {
        m_units -= m_lines.first().size() + 2;
        m_lines.removeFirst();
    }
}

bool TProtocol::SaveLog()
{
    // A log never touched or already saved writes nothing.
    if (!m_dirty)
        return true;
    if (m_loadFailed) {
        // What was there could not be read: writing now would replace it by this run's lines.
        m_lastError = tr("Die Protokolldatei %1 wird nicht überschrieben, weil sie nicht gelesen werden konnte.")
                          .arg(m_fileName);
        return false;
    }
    // On failure m_dirty stays set, so a later SaveLog tries again.
    if (!writeFile(cutLogText(text())))
        return false;
    m_dirty = false;
    return true;
}

bool TProtocol::SaveEditedText(const QString &edited)
{
    // The lines are rebuilt from the edited text with LF line ends, while the file gets the same
    // text with CR LF line ends, not cut.
    m_lines = splitLines(withLineEnds(edited, u"\n"));
    m_units = unitsOf(m_lines);
    const QString normalized = withLineEnds(edited, u"\r\n");
    // Set before the write so that the edited lines are still to be saved when the write fails.
    m_dirty = true;
    if (!writeFile(normalized))
        return false;
    m_dirty = false;
    // The written text now stands in the file, so a file that could not be read no longer blocks
    // SaveLog.
    m_loadFailed = false;
    return true;
}

bool TProtocol::removeFile()
{
    // A file that is already missing counts as removed.
    if (!QFileInfo::exists(m_fileName) || QFile::remove(m_fileName))
        return true;
    m_lastError = tr("Die Protokolldatei %1 kann nicht gelöscht werden.").arg(m_fileName);
    return false;
}

bool TProtocol::writeFile(const QString &text)
{
    const QString dir = QFileInfo(m_fileName).absolutePath();
    // A missing directory is created owner-only; when mkpath fails, the error shows up as the
    // failed open below.
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(m_fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.toUtf8());
        // Until commit the old file stays untouched; a failed write or commit leaves it as it was.
        if (file.commit())
            return true;
    }
    m_lastError = tr("Die Protokolldatei %1 kann nicht geschrieben werden: %2").arg(m_fileName, file.errorString());
    return false;
}

// --- TransferLogs

TransferLogs::TransferLogs(Profile &profile, LogSwitches switches)
    : switches(switches)
    , m_profile(profile)
    , m_thread(QThread::currentThread())
{
}

TransferLogs::~TransferLogs()
{
    // Errors of Close are dropped here; lastError keeps the first of them.
    Close();
    if (g_current == this)
        g_current = nullptr;
}

TransferLogs *TransferLogs::current()
{
    return g_current;
}

void TransferLogs::setCurrent(TransferLogs *logs)
{
    g_current = logs;
}

QString TransferLogs::filePath(LogKind kind) const
{
    // A file of an older or restored profile may differ in case.
    return findIgnoringCase(m_profile.UserDataPath(), logFileName(kind));
}

TProtocol &TransferLogs::log(LogKind kind)
{
    // The logs have no locks, so every use must come from the thread that created this object.
    Q_ASSERT(QThread::currentThread() == m_thread);
    // LogKind's values Transfer, Server and Filter index the three slots of m_logs.
    auto &slot = m_logs[static_cast<size_t>(kind)];
    if (!slot)
        slot = std::make_unique<TProtocol>(filePath(kind));
    return *slot;
}

TProtocol *TransferLogs::existing(LogKind kind) const
{
    return m_logs[static_cast<size_t>(kind)].get();
}

QString TransferLogs::now() const
{
    // With a test clock each call formats anew; otherwise the text is formatted once per second
    // and reused for every line written in that second.
    if (clock)
        return logDate(clock(), locale);
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != m_nowSecond) {
        m_nowText = logDate(QDateTime::fromSecsSinceEpoch(second), locale);
        m_nowSecond = second;
    }
    return m_nowText;
}

void TransferLogs::WriteTransferLog(const QString &name, const QString &text)
{
    if (!switches.Protokoll)
        return;
    TProtocol &target = log(LogKind::Transfer);
    if (name == QStringLiteral(" "))
        target.addLine(QString());
    else if (!name.isEmpty())
        target.addLine(formatLogLine(now(), name, text));
    // Even an empty name marks the log dirty, so Close rewrites the file, cut to kLogMaxChars.
    target.markDirty();
}

void TransferLogs::WriteServerLog(const QString &label, const QString &text)
{
    if (!switches.ProtocolCmdResults)
        return;
    TProtocol &target = log(LogKind::Server);
    if (label == QStringLiteral(" ")) {
        target.addLine(QString());
    } else if (!label.isEmpty()) {
        QString shown = text;
        if (label.endsWith(u'>')) {
            // secretState starts false for each line, so only a secret the line itself shows is
            // masked; no state is carried from one line to the next.
            bool secretState = false;
            const QByteArray bytes = text.toUtf8();
            const QByteArray masked = maskSecretCommand(bytes, secretState);
            // The text is converted back only when masking changed it, so an unmasked line is
            // logged exactly as given.
            if (masked != bytes)
                shown = QString::fromUtf8(masked);
        }
        target.addLine(formatLogLine(now(), label, shown));
    }
    target.markDirty();
}

void TransferLogs::WriteFilterLog(const std::optional<FilterLogRule> &rule, const QString &name, const QString &text)
{
    if (!switches.FilterProtocol)
        return;
    TProtocol &target = log(LogKind::Filter);
    if (name == QStringLiteral(" "))
        target.addLine(QString());
    else if (rule && !name.isEmpty())
        target.addLine(formatFilterRuleLine(now(), name, rule->number, rule->description, text));
    else
        target.addLine(formatFilterLine(now(), name, text));
    target.markDirty();
}

bool TransferLogs::Close()
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    bool ok = true;
    // Only the first error is kept in m_lastError; ok becomes false on any error.
    const auto fail = [&](const QString &error) {
        if (ok)
            m_lastError = error;
        ok = false;
    };
    for (LogKind kind : {LogKind::Transfer, LogKind::Server, LogKind::Filter}) {
        auto &slot = m_logs[static_cast<size_t>(kind)];
        if (!switches.Protokoll) {
            // Logging is off: no log file stays, whichever logs this run used.
            const QString path = slot ? slot->fileName() : filePath(kind);
            if (QFileInfo::exists(path) && !QFile::remove(path))
                fail(tr("Die Protokolldatei %1 kann nicht gelöscht werden.").arg(path));
        } else if (slot && !slot->SaveLog()) {
            fail(slot->lastError());
        }
        // Each slot is reset even after a failed save, dropping its unsaved lines; the next entry
        // loads the file anew.
        slot.reset();
    }
    return ok;
}

void WriteTransferLog(const QString &name, const QString &text)
{
    // Without current logs the entry is dropped.
    if (TransferLogs *logs = TransferLogs::current())
        logs->WriteTransferLog(name, text);
}

void WriteServerLog(const QString &label, const QString &text)
{
    if (TransferLogs *logs = TransferLogs::current())
        logs->WriteServerLog(label, text);
}

void WriteFilterLog(const std::optional<FilterLogRule> &rule, const QString &name, const QString &text)
{
    if (TransferLogs *logs = TransferLogs::current())
        logs->WriteFilterLog(rule, name, text);
}

} // namespace tarvio
