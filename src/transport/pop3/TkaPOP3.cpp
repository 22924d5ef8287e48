/*
 * Speaks POP3 over a LineConnection for one worker thread. Connect() opens the connection, checks
 * the greeting, upgrades with STLS when asked, logs in with USER and PASS, and reads CAPA. Later
 * commands go through sendCmd, which writes one line and reads one reply; multi-line answers are
 * read up to the closing "." line. The raw last reply stays in m_lastReply, while its decoded
 * lines and result code sit behind m_replyMutex so another thread can read them and call Abort or
 * TimeoutAbort. A failed read or write sets m_broken, closes the connection and leaves the reason
 * as the last reply line; with PIPELINING offered and PipelineDepth above 1, batches of TOP, RETR
 * and DELE are sent in windows.
 */
#include "transport/pop3/TkaPOP3.h"

#include "mime/MsgClient.h"
#include "platform/Text8Bit.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMutexLocker>
#include <QThread>

#include <deque>
#include <limits>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::TkaPOP3", text);
}

// Size at which RetrieveMail to a device writes its buffered lines out.
constexpr qsizetype kWriteChunk = 64 * 1024;

// NUL counts as well as CR and LF.
bool hasLineBreakOrNul(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    }
    return false;
}

// "host (reason)" for the kind-0 text; the reason's own closing full stop is dropped.
QString withReason(const QString &host, QString reason)
{
    // Blanks and every trailing full stop are dropped: the reason " Abgebrochen. " gives "host
    // (Abgebrochen)", and an empty reason gives just the host.
    reason = reason.trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason.isEmpty() ? host : QStringLiteral("%1 (%2)").arg(host, reason);
}

// The first blank-separated word of a line and the text after its first blank.
QByteArray firstWord(const QByteArray &line)
{
    // For "3 1200", firstWord gives "3" and afterFirstBlank gives "1200"; without a blank the
    // whole line is the word and nothing follows it.
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? line : line.left(blank);
}

QByteArray afterFirstBlank(const QByteArray &line)
{
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? QByteArray() : line.mid(blank + 1);
}

QString headerErrorText()
{
    return tr("Fehler!") + tr("Kann Header nicht lesen.");
}

QString retrieveErrorText()
{
    return tr("Fehler, kann Mail nicht lesen.");
}

} // namespace

TkaPOP3::TkaPOP3(LineConnection &connection, int replyTimeoutMs)
    : ReplyTimeoutMs(replyTimeoutMs), m_conn(&connection)
{
}

// +OK and -ERR are matched regardless of case and give 1 and 0. Any other line is read as a number
// from its first three characters at most, so "250-..." gives 250, and a line that is not a number
// gives 0.
int TkaPOP3::ResultOf(QByteArrayView line)
{
    if (line.size() >= 3 && qstrnicmp(line.data(), 3, "+OK", 3) == 0)
        return 1;
    if (line.size() >= 4 && qstrnicmp(line.data(), 4, "-ERR", 4) == 0)
        return 0;
    bool ok = false;
    const int number = line.first(std::min<qsizetype>(3, line.size())).toByteArray().toInt(&ok);
    return ok ? number : 0;
}

// --- events and reply lines

void TkaPOP3::status(int kind, const QString &text)
{
    // Command and reply lines reach the handler only when ProtocolCmdResults is set; every other
    // kind always does.
    if ((kind == ksCommand || kind == ksReply) && !ProtocolCmdResults)
        return;
    if (OnkaStatus)
        OnkaStatus(kind, text);
}

void TkaPOP3::platformStatus(TIdStatus kind, const QString &text)
{
    if (OnStatus)
        OnStatus(kind, text);
}

void TkaPOP3::work(qint64 count)
{
    m_workCount += count;
    // Progress goes out only after at least RecvBufferSize bytes since the last report. With 8192
    // and lines counted as 1002 bytes (1000 plus CRLF), every ninth line reports.
    if (OnWork && m_workCount - m_workReported >= RecvBufferSize) {
        m_workReported = m_workCount;
        OnWork(m_workCount);
    }
}

// Decoding happens before the lock is taken. m_lastReply is used only in the worker thread, while
// the decoded lines and the result are what other threads read, so only those are guarded.
void TkaPOP3::setReply(QList<QByteArray> lines, int result)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const QByteArray &line : lines)
        texts << decode8Bit(line);
    m_lastReply = std::move(lines);
    QMutexLocker lock(&m_replyMutex);
    m_replyLines = std::move(texts);
    m_result = result;
}

void TkaPOP3::addReplyLine(const QString &text)
{
    QMutexLocker lock(&m_replyMutex);
    m_replyLines << text;
}

QStringList TkaPOP3::ReplyLines() const
{
    QMutexLocker lock(&m_replyMutex);
    return m_replyLines;
}

QString TkaPOP3::ReplyText() const
{
    QMutexLocker lock(&m_replyMutex);
    return m_replyLines.isEmpty() ? QString() : m_replyLines.last();
}

int TkaPOP3::LastResult() const
{
    QMutexLocker lock(&m_replyMutex);
    return m_result;
}

// The last line is logged on its own, and for a multi-line reply all lines are then logged joined
// by CRLF.
void TkaPOP3::logReply()
{
    if (!ProtocolCmdResults || m_lastReply.isEmpty())
        return;
    status(ksReply, decode8Bit(m_lastReply.last()));
    if (m_lastReply.size() > 1)
        status(ksReply, decode8Bit(m_lastReply.join("\r\n")));
}

void TkaPOP3::noConnection(const QString &argument, bool addToReply)
{
    const QString text = tr("Keine Verbindung zu %1.").arg(argument);
    status(ksNoConnection, text);
    if (addToReply)
        addReplyLine(text);
}

// --- the connection

QString TkaPOP3::failureText(LineConnection::Result result) const
{
    // Ok and Error fall through to the checks below. Once aborted, any result reads as the abort
    // text (which TimeoutAbort may have set); otherwise it is the connection's own error text or a
    // generic one.
    switch (result) {
    case LineConnection::Result::Ok:
        break;
    case LineConnection::Result::Timeout:
        return tr("Zeitüberschreitung: Der Server antwortet nicht.");
    case LineConnection::Result::Closed:
        return tr("Der Server hat die Verbindung beendet.");
    case LineConnection::Result::Aborted: {
        QMutexLocker lock(&m_replyMutex);
        return m_abortText.isEmpty() ? tr("Verbindung abgebrochen.") : m_abortText;
    }
    case LineConnection::Result::Error:
        break;
    }
    if (m_aborted.load())
        return failureText(LineConnection::Result::Aborted);
    const QString error = m_conn ? m_conn->errorText() : QString();
    return error.isEmpty() ? tr("Verbindungsfehler.") : error;
}

// Adds the reason as the last reply line unless it already is, logs it, marks the session broken
// and closes the connection. It always returns false, so callers can return its result directly.
bool TkaPOP3::connectionFailed(LineConnection::Result result)
{
    const QString text = failureText(result);
    bool repeated = false;
    {
        QMutexLocker lock(&m_replyMutex);
        repeated = !m_replyLines.isEmpty() && m_replyLines.last() == text;
        if (!repeated)
            m_replyLines << text;
    }
    status(ksReply, text);
    m_broken = true;
    m_connected = false;
    if (m_conn)
        m_conn->close();
    return false;
}

bool TkaPOP3::usable()
{
    if (m_broken.load())
        return false; // the reason is already the last reply line
    if (!m_conn || !m_connected.load()) {
        addReplyLine(tr("Nicht verbunden."));
        return false;
    }
    return true;
}

// Reads one reply line and, when it is continued, the rest; a failed read returns that result and
// leaves the lines read so far. "250-A", "250-B", "250 C" give three lines, while a usual "+OK
// ..." line has a blank as its fourth character and stays single.
LineConnection::Result TkaPOP3::readReplyLines(QList<QByteArray> &lines)
{
    lines.clear();
    QByteArray line;
    LineConnection::Result result = m_conn->readLine(line, ReplyTimeoutMs);
    if (result != LineConnection::Result::Ok)
        return result;
    lines << line;
    // A line whose fourth character is "-" is continued up to a line shorter than four
    // characters or one that begins with the same three characters and a blank.
    if (line.size() >= 4 && line[3] == '-') {
        const QByteArray code = line.left(3);
        for (;;) {
            QByteArray next;
            result = m_conn->readLine(next, ReplyTimeoutMs);
            if (result != LineConnection::Result::Ok)
                return result;
            lines << next;
            if (next.size() < 4 || (next.startsWith(code) && next[3] == ' '))
                break;
        }
    }
    return LineConnection::Result::Ok;
}

// The result code comes from the last line, which for a continued reply is the final one.
bool TkaPOP3::readReply()
{
    QList<QByteArray> lines;
    const LineConnection::Result result = readReplyLines(lines);
    if (result != LineConnection::Result::Ok)
        return connectionFailed(result);
    const int code = ResultOf(lines.last());
    setReply(std::move(lines), code);
    logReply();
    return true;
}

bool TkaPOP3::sendCmd(const QByteArray &cmd, Expect expect)
{
    if (!usable())
        return false;
    // The password never reaches the log.
    status(ksCommand, cmd.toLower().contains("pass ") ? QStringLiteral("PASS XXX") : decode8Bit(cmd));
    // A write failure ends the session, and the connection's error text becomes the reason.
    if (!m_conn->write(cmd + "\r\n", ReplyTimeoutMs))
        return connectionFailed(LineConnection::Result::Error);
    if (!readReply())
        return false;
    // With Expect::Any a -ERR still returns true, so the caller can tell a refusal (LastResult()
    // != 1) from a broken connection (false).
    return expect == Expect::Any || LastResult() == 1;
}

bool TkaPOP3::readDataLine(QByteArray &line)
{
    const LineConnection::Result result = m_conn->readLine(line, ReplyTimeoutMs);
    if (result != LineConnection::Result::Ok)
        return connectionFailed(result);
    return true;
}

// Collects the lines of a multi-line answer up to the lone ".", which is not kept; lines beginning
// with a doubled dot are kept as received. Each line adds its length plus 2 for the CRLF to
// progress, and any remainder not yet reported is reported at the end.
bool TkaPOP3::captureData(QList<QByteArray> &lines)
{
    m_workCount = m_workReported = 0;
    QByteArray line;
    for (;;) {
        if (!readDataLine(line))
            return false;
        if (line == ".")
            break;
        work(line.size() + 2);
        lines << line;
    }
    if (OnWork && m_workCount != m_workReported)
        OnWork(m_workCount);
    return true;
}

// --- commands

bool TkaPOP3::Connect()
{
    // Everything from an earlier session is reset first, so the reply lines and capabilities
    // describe only this one.
    status(ksStarted, tr("--- Gestartet"));
    setReply({}, 0);
    m_lastReply.clear();
    m_capabilities.clear();
    m_sizes.clear();
    m_sizeOf.clear();
    m_broken = false;
    m_connected = false;

    if (!m_conn) {
        noConnection(withReason(Host, tr("Keine Verbindung eingerichtet.")), true);
        return false;
    }
    // A line end in a login would let the value add commands of its own.
    if (hasLineBreakOrNul(UserId) || hasLineBreakOrNul(Password)) {
        noConnection(withReason(Host, tr("Benutzername und Passwort dürfen keinen Zeilenumbruch und kein NUL-Zeichen enthalten.")),
                     true);
        return false;
    }
    // An abort requested before Connect is honoured without opening the connection.
    if (m_aborted.load()) {
        noConnection(withReason(Host, failureText(LineConnection::Result::Aborted)), true);
        return false;
    }

    platformStatus(hsConnecting, tr("Verbinde mit %1...").arg(Host));
    // A failed open leaves its reason as a reply line and also reports "host (reason)"; m_broken
    // then keeps every later command from using the connection.
    if (!m_conn->open(Host, quint16(Port), Security == ConnectionSecurity::Tls, ReplyTimeoutMs)) {
        const QString reason = failureText(m_aborted.load() ? LineConnection::Result::Aborted : LineConnection::Result::Error);
        addReplyLine(reason);
        status(ksReply, reason);
        noConnection(withReason(Host, reason), true);
        m_broken = true;
        return false;
    }
    m_connected = true;
    platformStatus(hsConnected, tr("Verbunden."));

    // The greeting must be +OK; a failed read has already marked the session broken.
    if (!readReply() || LastResult() != 1)
        return loginFailed();

    if (Security == ConnectionSecurity::StartTls && !startTls())
        return false;

    // Each step needs +OK; the password goes over the connection in clear unless TLS is in use.
    if (!sendCmd("USER " + UserId.toUtf8(), Expect::Ok) || !sendCmd("PASS " + Password.toUtf8(), Expect::Ok))
        return loginFailed();
    // What the server offers now (PIPELINING above all) may differ from what it offered
    // before the login or before TLS.
    if (!readCapabilities())
        return loginFailed();
    return true;
}

// CAPA is sent with Expect::Any: a -ERR reply means no capabilities, which is not a failure, and
// only a broken connection returns false.
bool TkaPOP3::readCapabilities()
{
    m_capabilities.clear();
    if (!sendCmd("CAPA", Expect::Any))
        return false;
    if (LastResult() != 1)
        return true; // a server without CAPA offers nothing beyond RFC 1939
    QList<QByteArray> lines;
    if (!captureData(lines))
        return false;
    m_capabilities = std::move(lines);
    return true;
}

// Compares the uppercased first word of each capability line, so name must be given in upper case;
// a line "pipelining" matches "PIPELINING".
bool TkaPOP3::hasCapability(const QByteArray &name) const
{
    for (const QByteArray &capability : m_capabilities) {
        if (firstWord(capability.trimmed()).toUpper() == name)
            return true;
    }
    return false;
}

bool TkaPOP3::ServerPipelining() const
{
    return hasCapability("PIPELINING");
}

// A broken session reports the host with the connection's reason, while a refusal by the server is
// only reported, not added again. Disconnect then sends QUIT only if the connection is still
// usable.
bool TkaPOP3::loginFailed()
{
    if (m_broken.load())
        noConnection(withReason(Host, ReplyText()), true);
    else
        noConnection(ReplyText(), false); // the server's refusal stays the last reply line
    Disconnect();
    return false;
}

bool TkaPOP3::startTls()
{
    // The capabilities tell whether the server offers STLS; without it the login would go
    // over the line in plain text, so there is none.
    if (!readCapabilities())
        return loginFailed();
    if (!hasCapability("STLS")) {
        noConnection(withReason(Host, tr("Der Server bietet kein STLS an; ohne Verschlüsselung wird nicht angemeldet.")),
                     true);
        Disconnect();
        return false;
    }
    if (!sendCmd("STLS", Expect::Ok))
        return loginFailed();
    if (!m_conn->startTls(ReplyTimeoutMs)) {
        // Nothing more goes over this connection: its state is unknown.
        const QString reason = failureText(m_aborted.load() ? LineConnection::Result::Aborted : LineConnection::Result::Error);
        // The reason is taken before connectionFailed closes the connection. The session then
        // counts as broken, so Disconnect below sends no QUIT over a connection whose TLS state is
        // unknown.
        connectionFailed(LineConnection::Result::Error);
        noConnection(withReason(Host, reason), true);
        Disconnect();
        return false;
    }
    m_capabilities.clear(); // what the server said before TLS no longer counts
    return true;
}

bool TkaPOP3::Disconnect()
{
    status(ksCommand, QStringLiteral("QUIT"));
    bool confirmed = false;
    // QUIT is sent only over a connection that is still connected and not broken; the log line
    // above appears in every case.
    if (m_conn && m_connected.load() && !m_broken.load()) {
        platformStatus(hsDisconnecting, tr("Trenne Verbindung..."));
        if (m_conn->write("Quit\r\n", ReplyTimeoutMs)) {
            // The answer is awaited: a server removes the deleted messages only now, and a
            // refusal says that they are still there. It does not replace the reply
            // lines, which keep what an earlier failure left there.
            QList<QByteArray> reply;
            const LineConnection::Result result = readReplyLines(reply);
            if (result == LineConnection::Result::Ok) {
                if (ProtocolCmdResults) {
                    status(ksReply, decode8Bit(reply.last()));
                    if (reply.size() > 1)
                        status(ksReply, decode8Bit(reply.join("\r\n")));
                }
                // Only an +OK to QUIT makes the result true; the connection is closed and reported
                // closed whatever happened.
                confirmed = ResultOf(reply.last()) == 1;
                if (!confirmed)
                    addReplyLine(decode8Bit(reply.last()));
            } else {
                addReplyLine(failureText(result));
            }
        } else {
            addReplyLine(failureText(LineConnection::Result::Error));
        }
    }
    m_connected = false;
    status(ksEnded, tr("--- Beendet"));
    if (m_conn)
        m_conn->close();
    platformStatus(hsDisconnected, tr("Verbindung getrennt."));
    return confirmed;
}

// For "+OK 2 320", skipping the first three bytes leaves "2 320" and so a count of 2. A failed
// STAT gives -1 and an empty last reply 0; a count of 0 is not reported.
int TkaPOP3::GetMailCount()
{
    if (!sendCmd("STAT", Expect::Ok))
        return -1;
    const QByteArray reply = m_lastReply.isEmpty() ? QByteArray() : m_lastReply.last();
    if (reply.isEmpty())
        return 0;
    // "+OK count size": the count is the first word after the status.
    bool ok = false;
    const int count = firstWord(reply.mid(3).trimmed()).toInt(&ok);
    if (!ok || count < 0) {
        addReplyLine(tr("Ungültige Antwort auf STAT: %1").arg(decode8Bit(reply)));
        return -1;
    }
    if (count != 0)
        status(ksMailCount, QString::number(count));
    return count;
}

// Each LIST line "number size" adds a positive size to the total, which stops at the qint64
// maximum instead of overflowing; "1 120" and "2 300" give 420. Empty lines are skipped, a size
// that is not a number is stored as -1 for its message number, and the raw lines stay in m_sizes.
qint64 TkaPOP3::ListMailSizes()
{
    m_sizes.clear();
    m_sizeOf.clear();
    QList<QByteArray> lines;
    if (!sendCmd("LIST", Expect::Ok) || !captureData(lines)) {
        status(ksReply, ReplyText());
        status(ksMailboxSize, tr("Kann Mailgröße nicht lesen."));
        return -1;
    }
    qint64 total = 0;
    for (QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        bool ok = false;
        const qint64 size = afterFirstBlank(line).trimmed().toLongLong(&ok);
        if (ok && size > 0)
            total = size > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + size;
        // The size by message number, for GetMailSize; the first line of a number counts.
        bool numbered = false;
        const int number = firstWord(line).toInt(&numbered);
        if (numbered && !m_sizeOf.contains(number))
            m_sizeOf.insert(number, ok && size >= 0 ? size : -1);
        m_sizes << std::move(line);
    }
    status(ksMailboxSize, QString::number(total));
    return total;
}

// Answers only from the table of the last ListMailSizes; an unknown number gives -1 without a
// status.
qint64 TkaPOP3::GetMailSize(int n)
{
    const auto found = m_sizeOf.constFind(n);
    if (found == m_sizeOf.constEnd())
        return -1;
    status(ksMailSize, QString::number(found.value()));
    return found.value();
}

// Logs the last reply and a header error, adds that error as a reply line, and returns false for
// the callers to return.
bool TkaPOP3::failTop()
{
    status(ksReply, ReplyText());
    const QString text = headerErrorText();
    status(ksHeaderError, text);
    addReplyLine(text);
    return false;
}

QByteArray TkaPOP3::topCommand(int n, int lines)
{
    // A negative line count is sent as 0: topCommand(3, -1) gives "TOP 3 0".
    return "TOP " + QByteArray::number(n) + ' ' + QByteArray::number(std::max(lines, 0));
}

bool TkaPOP3::readTop(QList<QByteArray> &data, TIdMessage &msg, int lines)
{
    // The header is read from the captured lines, and Position() is taken as the index where the
    // body begins.
    TKaMsgClient reader(data);
    reader.ReadHeader(msg, ".");
    const qsizetype bodyStart = reader.Position();
    if (lines <= 0) {
        // Only the header was asked for: anything but empty lines after it is wrong.
        for (qsizetype i = bodyStart; i < data.size(); ++i) {
            if (!data[i].isEmpty())
                return failTop();
        }
    } else {
        // When lines are asked for, the body lines are kept as received and NoDecode is set on the
        // message.
        msg.NoDecode = true;
        msg.Body = data.mid(bodyStart); // as received: doubled dots stay
    }
    status(ksHeaderInfo, tr("von: %1 Betreff: %2").arg(msg.From.Text(), msg.Subject));
    return true;
}

bool TkaPOP3::RetrieveHeader(int n, TIdMessage &msg)
{
    return RetrieveHeaderAndLines(n, msg, 0);
}

bool TkaPOP3::RetrieveHeaderAndLines(int n, TIdMessage &msg, int lines)
{
    status(ksMailNumber, QString::number(n));
    QList<QByteArray> data;
    if (!sendCmd(topCommand(n, lines), Expect::Ok) || !captureData(data))
        return failTop();
    return readTop(data, msg, lines);
}

bool TkaPOP3::RetrieveHeaders(const QList<int> &numbers, int lines, const HeaderSink &sink)
{
    // Pipelining is used only for more than one number and when the server offers it; otherwise
    // each TOP is sent and answered in turn.
    if (PipelineDepth > 1 && numbers.size() > 1 && ServerPipelining())
        return retrieveHeadersPipelined(numbers, lines, sink);
    bool ok = true;
    for (const int n : numbers) {
        if (!Connected())
            return false;
        auto msg = std::make_shared<TIdMessage>();
        const bool read = RetrieveHeaderAndLines(n, *msg, lines);
        ok = ok && read;
        // A failed read hands the sink a null message. A sink that returns false ends the loop,
        // and the result is false when any header failed or the connection is gone.
        if (!sink(n, read ? std::move(msg) : nullptr))
            break;
    }
    return ok && Connected();
}

bool TkaPOP3::retrieveHeadersPipelined(const QList<int> &numbers, int lines, const HeaderSink &sink)
{
    std::deque<int> outstanding; // TOPs sent and not yet answered, oldest first
    qsizetype next = 0;          // index in numbers of the next TOP to send
    bool ok = true;
    bool stopped = false;
    // After the sink stops, the loop still reads every reply to a TOP already sent, so later
    // commands get their own replies.
    while (usable()) {
        // Refill once half the window is answered, in one write.
        if (!stopped && next < numbers.size() && outstanding.size() <= static_cast<size_t>(PipelineDepth / 2)) {
            // With PipelineDepth 8, the first round sends 8 TOPs; once 4 are answered (4
            // outstanding), the next write tops the window up to 8 again.
            QByteArray chunk;
            for (; next < numbers.size() && outstanding.size() < static_cast<size_t>(PipelineDepth); ++next) {
                const QByteArray cmd = topCommand(numbers[next], lines);
                status(ksCommand, decode8Bit(cmd));
                chunk += cmd + "\r\n";
                outstanding.push_back(numbers[next]);
            }
            if (!m_conn->write(chunk, ReplyTimeoutMs)) {
                connectionFailed(LineConnection::Result::Error);
                break;
            }
        }
        if (outstanding.empty())
            break;
        const int n = outstanding.front();
        outstanding.pop_front();
        status(ksMailNumber, QString::number(n));
        if (!readReply())
            break;
        std::shared_ptr<TIdMessage> msg;
        // A -ERR to TOP carries no data lines, so only the failure is recorded and the next reply
        // is read.
        if (LastResult() != 1) {
            failTop();
        } else {
            QList<QByteArray> data;
            if (!captureData(data)) {
                failTop();
                break; // the connection broke inside the reply
            }
            msg = std::make_shared<TIdMessage>();
            if (!readTop(data, *msg, lines))
                msg.reset();
        }
        // A null message counts as a failure.
        ok = ok && msg;
        if (!stopped && !sink(n, std::move(msg)))
            stopped = true; // the replies asked for are read, no more are asked for
    }
    // True only when every header was read, the connection stands and no TOP is left unanswered.
    return ok && Connected() && outstanding.empty();
}

bool TkaPOP3::retrieveInto(int n, const std::function<bool(const QByteArray &)> &put)
{
    // Expect::Any lets a refusal be reported as a retrieve error, while a broken connection makes
    // sendCmd return false.
    if (!sendCmd("RETR " + QByteArray::number(n), Expect::Any))
        return false;
    if (LastResult() != 1) {
        status(ksRetrieveError, retrieveErrorText());
        addReplyLine(retrieveErrorText());
        return false;
    }
    return retrieveData(put);
}

// The lines of a RETR reply after its "+OK" up to the closing ".", each handed to put. A
// refusal of put reads on to the end, so that the next reply is the next command's.
bool TkaPOP3::retrieveData(const std::function<bool(const QByteArray &)> &put)
{
    m_workCount = m_workReported = 0;
    bool stored = true;
    QByteArray line;
    for (;;) {
        if (!readDataLine(line))
            return false;
        if (line == ".")
            break;
        work(line.size() + 2);
        if (stored && !put(line))
            stored = false;
    }
    if (OnWork && m_workCount != m_workReported)
        OnWork(m_workCount);
    if (!stored) {
        status(ksRetrieveError, retrieveErrorText());
        addReplyLine(retrieveErrorText());
        return false;
    }
    return true;
}

bool TkaPOP3::RetrieveMail(int n, QList<QByteArray> &lines)
{
    lines.clear();
    // The lines are kept as received, without CRLF.
    return retrieveInto(n, [&lines](const QByteArray &line) {
        lines.append(line);
        return true;
    });
}

bool TkaPOP3::RetrieveMail(int n, QIODevice &target)
{
    QByteArray buffer;
    bool written = true;
    // After the first short write, written stays false. Later flushes only drop the buffer and
    // return false, which makes retrieveData stop calling put and read the rest of the message.
    auto flush = [&] {
        if (written && !buffer.isEmpty())
            written = target.write(buffer) == buffer.size();
        buffer.clear();
        return written;
    };
    const bool ok = retrieveInto(n, [&](const QByteArray &line) {
        buffer += line;
        buffer += "\r\n";
        // Lines get their CRLF back and go out in writes of about kWriteChunk bytes.
        return buffer.size() < kWriteChunk || flush();
    });
    // After a failure, the lines buffered so far are still written out unless writing has already
    // failed.
    if (!ok) {
        flush();
        return false;
    }
    // The final flush writes the tail; a short write there is reported as a retrieve error.
    if (!flush()) {
        status(ksRetrieveError, retrieveErrorText());
        addReplyLine(retrieveErrorText());
        return false;
    }
    return true;
}

bool TkaPOP3::DeleteMail(int n)
{
    if (!sendCmd("DELE " + QByteArray::number(n), Expect::Ok))
        return false;
    platformStatus(hsStatusText, tr("Mail gelöscht"));
    return true;
}

TkaPOP3::BatchResult TkaPOP3::RetrieveMails(const QList<int> &numbers, bool deleteStored, const MailSink &store)
{
    if (PipelineDepth > 1 && numbers.size() > 1 && ServerPipelining())
        return retrievePipelined(numbers, deleteStored, store);
    return retrieveOneByOne(numbers, deleteStored, store);
}

TkaPOP3::BatchResult TkaPOP3::retrieveOneByOne(const QList<int> &numbers, bool deleteStored, const MailSink &store)
{
    BatchResult result;
    // A message is deleted only after a successful retrieve, a store that returns true, and with
    // deleteStored set. A refused RETR or DELE sets ok to false and the loop goes on.
    for (const int n : numbers) {
        if (!Connected()) {
            result.ok = false;
            break;
        }
        status(ksMailNumber, QString::number(n));
        QList<QByteArray> lines;
        if (!RetrieveMail(n, lines)) {
            result.ok = false;
            continue; // a refusal; a broken connection ends the loop above
        }
        ++result.fetched;
        // Deleted only once it is safely stored.
        if (!store || !store(n, lines))
            continue;
        ++result.stored;
        if (!deleteStored)
            continue;
        if (DeleteMail(n))
            ++result.deleted;
        else
            result.ok = false;
    }
    return result;
}

TkaPOP3::BatchResult TkaPOP3::retrievePipelined(const QList<int> &numbers, bool deleteStored, const MailSink &store)
{
    // The commands sent and not yet answered, oldest first: the replies come in this order.
    struct Outstanding
    {
        bool retrieve; // RETR, else DELE
        int n;
    };
    // One deque holds RETRs and DELEs in send order, since the server answers in that order.
    std::deque<Outstanding> outstanding;
    int retrievesOutstanding = 0;
    QList<int> toDelete; // stored, DELE not sent yet
    qsizetype next = 0;  // index in numbers of the next RETR to send
    BatchResult result;

    while (usable()) {
        // Refill once half the window is answered: the DELEs of the messages stored
        // meanwhile, then RETRs up to the window, in one write.
        const bool refill = retrievesOutstanding <= PipelineDepth / 2;
        // With PipelineDepth 4 and ten numbers, four RETRs go out; once two are answered, the
        // DELEs of the stored messages and two more RETRs go in one write. When no RETR is left to
        // send, pending DELEs still go out at the next refill or once no RETR is outstanding.
        if ((refill && next < numbers.size()) || (!toDelete.isEmpty() && (refill || retrievesOutstanding == 0))) {
            QByteArray chunk;
            for (const int n : std::as_const(toDelete)) {
                const QByteArray cmd = "DELE " + QByteArray::number(n);
                status(ksCommand, decode8Bit(cmd));
                chunk += cmd + "\r\n";
                outstanding.push_back({false, n});
            }
            toDelete.clear();
            for (; next < numbers.size() && retrievesOutstanding < PipelineDepth; ++next) {
                const QByteArray cmd = "RETR " + QByteArray::number(numbers[next]);
                status(ksCommand, decode8Bit(cmd));
                chunk += cmd + "\r\n";
                outstanding.push_back({true, numbers[next]});
                ++retrievesOutstanding;
            }
            if (!m_conn->write(chunk, ReplyTimeoutMs)) {
                connectionFailed(LineConnection::Result::Error);
                break;
            }
        }
        if (outstanding.empty())
            break;

        const Outstanding command = outstanding.front();
        outstanding.pop_front();
        if (command.retrieve) {
            // Decremented before the reply is read, so the window already counts this RETR as
            // answered.
            --retrievesOutstanding;
            status(ksMailNumber, QString::number(command.n));
        }
        if (!readReply())
            break;
        if (!command.retrieve) {
            if (LastResult() == 1) {
                platformStatus(hsStatusText, tr("Mail gelöscht"));
                ++result.deleted;
            } else {
                result.ok = false;
            }
            continue;
        }
        // A refused RETR has no data lines, so the next reply belongs to the next command.
        if (LastResult() != 1) {
            status(ksRetrieveError, retrieveErrorText());
            addReplyLine(retrieveErrorText());
            result.ok = false;
            continue;
        }
        QList<QByteArray> lines;
        if (!retrieveData([&lines](const QByteArray &line) {
                lines.append(line);
                return true;
            }))
            break; // the connection broke inside the message: it is not handed on
        ++result.fetched;
        // Deleted only once it is safely stored.
        if (!store || !store(command.n, lines))
            continue;
        ++result.stored;
        // The DELE goes out with the next refill, after the message has been stored.
        if (deleteStored)
            toDelete << command.n;
    }
    // A lost connection makes the whole batch fail, even if every counted step worked.
    if (!Connected())
        result.ok = false;
    return result;
}

// --- from another thread

void TkaPOP3::Abort()
{
    {
        // Called from another thread. The abort text is set only if none is set yet, so a text
        // from TimeoutAbort is kept. The atomic flags set next make every later command refuse,
        // and the connection is asked to stop its waits.
        QMutexLocker lock(&m_replyMutex);
        if (m_abortText.isEmpty())
            m_abortText = tr("Verbindung abgebrochen.");
    }
    m_aborted = true;
    m_broken = true;
    m_connected = false;
    if (m_conn)
        m_conn->abort();
}

// Sets its time-out text before Abort, so failureText reports a time-out instead of a plain abort,
// and appends that text to the reply lines at once.
void TkaPOP3::TimeoutAbort()
{
    status(ksTimeout, tr("Timeout. Bitte warten... beende..."));
    {
        QMutexLocker lock(&m_replyMutex);
        m_abortText = tr("Zeitüberschreitung");
        m_replyLines << m_abortText;
    }
    Abort();
    status(ksNoConnection, tr("Keine Verbindung zu %1.").arg(Host));
    QThread::yieldCurrentThread();
}

} // namespace tarvio
