// The SMTP client. The dialogue reads one reply per command (a multi-line reply goes on
// while its lines carry "-" after the code) within one deadline for the whole reply; the
// message data goes out in a few large writes.

#include "transport/smtp/TkaSMTP.h"

#include "mime/MsgClient.h"
#include "platform/Text8Bit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Smtp", text);
}

// Message data goes out in writes of this size; each has the reply deadline, so a slow
// line still moves a large message while a dead one is noticed.
constexpr qsizetype kDataChunk = 1 << 20;

const QString kMasked = QStringLiteral("XXX");

bool breaksLine(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

// An envelope address must not leave its angle brackets or its line.
bool badAddress(const QString &address)
{
    return breaksLine(address) || address.contains(u'<') || address.contains(u'>');
}

QString shownAddress(QString address)
{
    for (QChar &c : address) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u'?';
    }
    return address;
}

// "host (reason)" for "Keine Verbindung zu %1.": the reason without its final full stop.
QString withReason(const QString &host, QString reason)
{
    reason = reason.trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason.isEmpty() ? host : QStringLiteral("%1 (%2)").arg(host, reason);
}

int replyCode(const QByteArray &line)
{
    if (line.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// The lines of the transmitted form (dot-stuffed by the writer) as the bytes after DATA.
// A CR or LF left inside a line would make a line of its own on the wire that the
// stuffing never saw (and a bare CR before "." ends the data on some servers), so each
// becomes CR LF and the line it starts is stuffed here.
QByteArray dataFromLines(const QList<QByteArray> &lines)
{
    qsizetype size = 3;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    QByteArray out;
    out.reserve(size);
    for (const QByteArray &line : lines) {
        qsizetype start = 0;
        const qsizetype n = line.size();
        for (qsizetype i = 0; i <= n; ++i) {
            if (i < n && line[i] != '\r' && line[i] != '\n')
                continue;
            if (start > 0 && start < n && line[start] == '.')
                out += '.';
            out.append(line.constData() + start, i - start);
            out += "\r\n";
            if (i + 1 < n && line[i] == '\r' && line[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    out += ".\r\n";
    return out;
}

} // namespace

std::optional<QByteArray> SmtpMessageData(TIdMessage &msg, QString *error)
{
    QList<QByteArray> lines;
    TKaMsgClient client(lines);
    if (!client.WriteTransmittedMessage(msg)) {
        if (error)
            *error = client.LastError();
        return std::nullopt;
    }
    return dataFromLines(lines);
}

// ---------------------------------------------------------------------------------------

void TkaSMTP::Assign(const TkaSMTP &other)
{
    AuthenticationType = other.AuthenticationType;
    Host = other.Host;
    MailAgent = other.MailAgent;
    Password = other.Password;
    Port = other.Port;
    UserId = other.UserId;
}

QString TkaSMTP::StatusText(int statusKind, const QString &argument)
{
    switch (statusKind) {
    case smtpNoConnection:
        return tr("Keine Verbindung zu %1.").arg(argument);
    case smtpEnded:
        return tr("Beendet.");
    case smtpSending:
        return tr("Sende Nachricht.");
    case smtpSent:
        return tr("Nachricht gesendet.");
    case smtpAborting:
        return tr("Timeout. Bitte warten...");
    default:
        return argument;
    }
}

int TkaSMTP::LastCmdResult() const
{
    QMutexLocker lock(&m_mutex);
    return m_result;
}

QStringList TkaSMTP::LastCmdResultDetails() const
{
    QMutexLocker lock(&m_mutex);
    return m_replyLines;
}

QString TkaSMTP::ReplyText() const
{
    QMutexLocker lock(&m_mutex);
    return m_replyLines.isEmpty() ? QString() : m_replyLines.last();
}

void TkaSMTP::status(int kind, const QString &argument)
{
    if (OnkaSMTPStatus)
        OnkaSMTPStatus(this, kind, StatusText(kind, argument));
}

int TkaSMTP::timeoutMs() const
{
    return ReplyTimeoutMs > 0 ? ReplyTimeoutMs : kDefaultReplyTimeoutMs;
}

void TkaSMTP::setReply(const QList<QByteArray> &lines, int result)
{
    QMutexLocker lock(&m_mutex);
    if (m_aborted)
        return; // the abort's texts stay what the run reports
    m_replyLines.clear();
    for (const QByteArray &line : lines)
        m_replyLines.append(decode8Bit(line));
    m_result = result;
}

void TkaSMTP::addReplyLine(const QString &line, bool keepResult)
{
    QMutexLocker lock(&m_mutex);
    if (m_aborted)
        return;
    m_replyLines.append(line);
    if (!keepResult)
        m_result = 0;
}

// A failure without a usable reply: the reason ends the reply lines, the result is 0, and
// the connection is closed (its dialogue is out of step).
void TkaSMTP::failLocally(const QString &reason)
{
    addReplyLine(reason);
    closeConnection();
}

void TkaSMTP::closeConnection()
{
    if (m_conn)
        m_conn->close();
    m_connected = false;
    m_authenticated = false;
}

TkaSMTP::Outcome TkaSMTP::failed(LineConnection::Result result)
{
    QString reason;
    switch (result) {
    case LineConnection::Result::Timeout:
        reason = tr("Der Server hat nicht innerhalb von %1 Sekunden geantwortet.").arg((timeoutMs() + 999) / 1000);
        break;
    case LineConnection::Result::Closed:
        reason = tr("Der Server hat die Verbindung beendet.");
        break;
    case LineConnection::Result::Aborted:
        break; // Abort has said what happened
    case LineConnection::Result::Error:
    case LineConnection::Result::Ok:
        reason = m_conn ? m_conn->errorText() : QString();
        if (reason.isEmpty())
            reason = tr("Die Verbindung zum Server ist unterbrochen.");
        break;
    }
    if (m_aborted)
        reason.clear();
    if (!reason.isEmpty())
        failLocally(reason);
    else
        closeConnection();
    return Outcome::Failed;
}

TkaSMTP::Outcome TkaSMTP::awaitReply(std::initializer_list<int> expected, Secret secret)
{
    if (m_aborted || !m_connected)
        return failed(m_aborted ? LineConnection::Result::Aborted : LineConnection::Result::Closed);
    QDeadlineTimer deadline(timeoutMs());
    QList<QByteArray> lines;
    while (true) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return failed(LineConnection::Result::Timeout);
        QByteArray line;
        const LineConnection::Result result = m_conn->readLine(line, int(remaining));
        if (result != LineConnection::Result::Ok)
            return failed(result);
        lines.append(line);
        // A reply goes on after a line whose fourth character is "-", up to a line shorter
        // than four characters or one that starts with the first line's code and a blank.
        if (lines.size() == 1) {
            if (line.size() < 4 || line[3] != '-')
                break;
        } else if (line.size() < 4 || (line.startsWith(lines.first().left(3)) && line[3] == ' ')) {
            break;
        }
    }
    const int result = replyCode(lines.last());
    setReply(lines, result);

    if (ProtocolCmdResults) {
        // The challenges of an AUTH exchange are masked with the lines that answer them.
        const bool masked = secret != Secret::None && result == 334;
        QStringList shown;
        for (const QByteArray &line : std::as_const(lines))
            shown.append(masked ? QStringLiteral("334 ") + kMasked : decode8Bit(line));
        status(smtpReplyLog, shown.last());
        if (shown.size() > 1)
            status(smtpReplyLog, shown.join(QStringLiteral("\r\n")));
    }
    if (expected.size() == 0 || std::find(expected.begin(), expected.end(), result) != expected.end())
        return Outcome::Ok;
    return Outcome::Refused;
}

// Sends one command line and reads its reply. With expected codes the command is logged
// after the previous reply's code; without, the reply is not checked.
TkaSMTP::Outcome TkaSMTP::command(const QByteArray &line, std::initializer_list<int> expected, Secret secret)
{
    if (m_aborted || !m_connected)
        return failed(m_aborted ? LineConnection::Result::Aborted : LineConnection::Result::Closed);
    if (ProtocolCmdResults) {
        QString shown;
        if (secret == Secret::Credential)
            shown = kMasked;
        else if (secret == Secret::AuthPlain)
            shown = QStringLiteral("AUTH PLAIN ") + kMasked;
        else if (line.toLower().contains("pass "))
            shown = QStringLiteral("PASS ") + kMasked;
        else
            shown = decode8Bit(line);
        if (expected.size() > 0)
            shown = QString::number(LastCmdResult()) + u' ' + shown;
        status(smtpCommandLog, shown);
    }
    if (!m_conn->write(line + "\r\n", timeoutMs()))
        return failed(m_aborted ? LineConnection::Result::Aborted : LineConnection::Result::Error);
    return awaitReply(expected, secret);
}

// The message data after DATA's 354, ending in ".\r\n", then its reply (250 expected).
TkaSMTP::Outcome TkaSMTP::writeData(const QByteArray &data)
{
    if (m_aborted || !m_connected)
        return failed(m_aborted ? LineConnection::Result::Aborted : LineConnection::Result::Closed);
    if (ProtocolCmdResults)
        status(smtpCommandLog, QString::number(LastCmdResult()) + QStringLiteral(" ."));
    for (qsizetype pos = 0; pos < data.size(); pos += kDataChunk) {
        const qsizetype n = std::min(kDataChunk, data.size() - pos);
        const QByteArray chunk = n == data.size() ? data : QByteArray::fromRawData(data.constData() + pos, n);
        if (!m_conn->write(chunk, timeoutMs()))
            return failed(m_aborted ? LineConnection::Result::Aborted : LineConnection::Result::Error);
    }
    return awaitReply({250});
}

// ---------------------------------------------------------------------------------------

// EHLO, or HELO when the server refuses it. The EHLO reply names the SASL mechanisms
// ("250-AUTH LOGIN PLAIN", "250-AUTH=LOGIN") and whether STARTTLS is there.
bool TkaSMTP::hello()
{
    m_mechanisms.clear();
    m_startTlsOffered = false;
    const QByteArray name = HeloName.toUtf8();
    Outcome outcome = command("EHLO " + name, {});
    if (outcome == Outcome::Failed)
        return connectFailed(outcome);
    if (LastCmdResult() == 250) {
        const QStringList lines = LastCmdResultDetails();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString upper = lines[i].toUpper();
            if (upper.size() > 9 && upper.mid(4, 4) == QLatin1String("AUTH") && (upper[8] == u' ' || upper[8] == u'=')) {
                for (const QString &word : upper.mid(9).split(u' ', Qt::SkipEmptyParts)) {
                    if (!m_mechanisms.contains(word))
                        m_mechanisms.append(word);
                }
            }
            if (upper.mid(4).split(u' ', Qt::SkipEmptyParts).value(0) == QLatin1String("STARTTLS"))
                m_startTlsOffered = true;
        }
        return true;
    }
    outcome = command("HELO " + name, {250});
    if (outcome != Outcome::Ok)
        return connectFailed(outcome);
    return true;
}

// A failed Connect: a refusal is reported with the server's reply and answered with QUIT;
// a failure without reply with the host and the reason.
bool TkaSMTP::connectFailed(Outcome outcome)
{
    if (m_aborted)
        return false;
    if (outcome == Outcome::Refused) {
        const QString reply = ReplyText();
        if (ProtocolCmdResults)
            status(smtpReplyLog, reply);
        status(smtpNoConnection, reply);
        Disconnect();
        return false;
    }
    status(smtpNoConnection, Host);
    status(smtpFailed, ReplyText());
    if (m_connected)
        Disconnect();
    return false;
}

bool TkaSMTP::Connect()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_aborted)
            return false;
        m_replyLines.clear();
        m_result = 0;
    }
    m_mechanisms.clear();
    m_startTlsOffered = false;
    m_authenticated = false;

    // Nothing that could end a command line early reaches the server.
    QString problem;
    if (breaksLine(HeloName))
        problem = tr("Der HELO-Name enthält ein unzulässiges Zeichen (CR, LF oder NUL).");
    else if (AuthenticationType == atLogin && breaksLine(UserId))
        problem = tr("Der Benutzername enthält ein unzulässiges Zeichen (CR, LF oder NUL).");
    else if (AuthenticationType == atLogin && breaksLine(Password))
        problem = tr("Das Passwort enthält ein unzulässiges Zeichen (CR, LF oder NUL).");
    if (!problem.isEmpty()) {
        addReplyLine(problem);
        status(smtpFailed, problem);
        return false;
    }

    const int timeout = timeoutMs();
    if (!m_conn) {
        status(smtpNoConnection, Host);
        addReplyLine(StatusText(smtpNoConnection, Host));
        return false;
    }
    if (!m_conn->open(Host, quint16(Port), Security == ConnectionSecurity::Tls, timeout)) {
        if (m_aborted)
            return false;
        // The line the send reports names the reason too (a refused certificate of a
        // server with TLS from the start must not read like a server that is down).
        const QString reason = m_conn->errorText();
        if (!reason.isEmpty())
            addReplyLine(reason);
        const QString where = withReason(Host, reason);
        status(smtpNoConnection, where);
        addReplyLine(StatusText(smtpNoConnection, where));
        closeConnection();
        return false;
    }
    m_connected = true;

    Outcome outcome = awaitReply({220});
    if (outcome != Outcome::Ok)
        return connectFailed(outcome);
    if (!hello())
        return false;

    if (Security == ConnectionSecurity::StartTls) {
        if (!m_startTlsOffered) {
            addReplyLine(tr("Der Server bietet kein STARTTLS an; ohne Verschlüsselung wird nicht weiter verbunden."));
            return connectFailed(Outcome::Failed);
        }
        outcome = command("STARTTLS", {220});
        if (outcome != Outcome::Ok)
            return connectFailed(outcome);
        if (!m_conn->startTls(timeout)) {
            if (m_aborted)
                return false;
            QString reason = m_conn->errorText();
            if (reason.isEmpty())
                reason = tr("Die verschlüsselte Verbindung kam nicht zustande.");
            failLocally(reason); // no QUIT over a failed handshake
            return connectFailed(Outcome::Failed);
        }
        if (!hello())
            return false;
    }
    if (Security != ConnectionSecurity::None && !m_conn->isEncrypted()) {
        failLocally(tr("Die Verbindung ist nicht verschlüsselt."));
        return connectFailed(Outcome::Failed);
    }
    return true;
}

void TkaSMTP::Disconnect()
{
    // The log shows a QUIT only when one goes out (never after a failed handshake).
    if (m_connected && !m_aborted) {
        if (ProtocolCmdResults)
            status(smtpCommandLog, QStringLiteral("QUIT"));
        m_conn->write("Quit\r\n", timeoutMs());
        if (ProtocolCmdResults)
            status(smtpReplyLog, ReplyText());
    }
    closeConnection();
}

void TkaSMTP::Abort()
{
    status(smtpAborting);
    const QString text = tr("Userabbruch, kein Versand.");
    {
        QMutexLocker lock(&m_mutex);
        m_replyLines.append(tr("Zeitüberschreitung"));
        m_replyLines.append(text);
        m_result = 0;
        m_aborted = true;
    }
    if (m_conn)
        m_conn->abort();
    m_connected = false;
    m_authenticated = false;
    status(smtpUserAbort, text);
}

// ---------------------------------------------------------------------------------------

// AUTH LOGIN when the account asks for a login and the server offers LOGIN, else AUTH
// PLAIN when it offers PLAIN; without either the send goes on without login.
TkaSMTP::Outcome TkaSMTP::authenticate()
{
    if (AuthenticationType != atLogin || m_authenticated)
        return Outcome::Ok;
    const QByteArray user = UserId.toUtf8();
    const QByteArray password = Password.toUtf8();
    Outcome outcome = Outcome::Ok;
    if (m_mechanisms.contains(QLatin1String("LOGIN"))) {
        outcome = command("auth LOGIN", {334}, Secret::Challenge);
        if (outcome == Outcome::Ok)
            outcome = command(user.toBase64(), {334}, Secret::Credential);
        if (outcome == Outcome::Ok)
            outcome = command(password.toBase64(), {235}, Secret::Credential);
    } else if (m_mechanisms.contains(QLatin1String("PLAIN"))) {
        outcome = command("AUTH PLAIN " + (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64(),
                          {235}, Secret::AuthPlain);
    } else {
        return Outcome::Ok;
    }
    if (outcome == Outcome::Ok)
        m_authenticated = true;
    return outcome;
}

std::optional<QString> TkaSMTP::checkInputs(const TIdMessage &msg, bool listMode) const
{
    if (AuthenticationType == atLogin && breaksLine(UserId))
        return tr("Der Benutzername enthält ein unzulässiges Zeichen (CR, LF oder NUL).");
    if (AuthenticationType == atLogin && breaksLine(Password))
        return tr("Das Passwort enthält ein unzulässiges Zeichen (CR, LF oder NUL).");
    QList<const TIdEmailAddressItem *> addresses{&msg.From};
    for (const TIdEmailAddressItem &item : msg.Recipients)
        addresses.append(&item);
    if (!listMode) {
        for (const TIdEmailAddressItem &item : msg.CCList)
            addresses.append(&item);
        for (const TIdEmailAddressItem &item : msg.BccList)
            addresses.append(&item);
    }
    for (const TIdEmailAddressItem *item : std::as_const(addresses)) {
        if (badAddress(item->Address))
            return tr("Die Adresse \"%1\" enthält ein unzulässiges Zeichen.").arg(shownAddress(item->Address));
    }
    return std::nullopt;
}

// The message data, written before the dialogue starts: a message that cannot be written
// (a missing attachment) must not leave the server in the middle of DATA.
std::optional<QByteArray> TkaSMTP::buildData(TIdMessage &msg)
{
    msg.ExtraHeaders.SetValue("X-Mailer", MailAgent.toUtf8());
    QString error;
    std::optional<QByteArray> data = SmtpMessageData(msg, &error);
    if (!data)
        refuseSend(error);
    return data;
}

// A send without a connection: Connect has said why (the reply lines end with it).
bool TkaSMTP::notConnected()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_replyLines.isEmpty())
            m_replyLines.append(tr("Keine Verbindung zum Server."));
        m_result = 0;
    }
    status(smtpFailed, ReplyText());
    return false;
}

// A send refused before anything was written.
bool TkaSMTP::refuseSend(const QString &reason)
{
    addReplyLine(reason);
    status(smtpFailed, reason);
    return false;
}

bool TkaSMTP::sendFailed(Outcome outcome)
{
    if (outcome == Outcome::Refused && ProtocolCmdResults)
        status(smtpReplyLog, ReplyText());
    status(smtpFailed, ReplyText());
    return false;
}

TkaSMTP::Outcome TkaSMTP::recipient(const QString &address, TSmtpRecipient &answer)
{
    const Outcome outcome = command("RCPT to:<" + address.toUtf8() + '>', {250, 251});
    answer = {address, LastCmdResult(), ReplyText()};
    if (outcome == Outcome::Ok)
        m_accepted.append(answer);
    else if (outcome == Outcome::Refused)
        m_refused.append(answer);
    return outcome;
}

bool TkaSMTP::beginTransmit(const TIdMessage &msg, bool listMode)
{
    m_accepted.clear();
    m_refused.clear();
    if (m_aborted)
        return false;
    if (!m_connected)
        return notConnected();
    if (const std::optional<QString> problem = checkInputs(msg, listMode))
        return refuseSend(*problem);
    return true;
}

bool TkaSMTP::transmitData(const QByteArray &data)
{
    Outcome outcome = command("DATA", {354});
    if (outcome != Outcome::Ok)
        return sendFailed(outcome);
    outcome = writeData(data);
    if (outcome != Outcome::Ok)
        return sendFailed(outcome);
    status(smtpSent);
    return true;
}

bool TkaSMTP::TransmitMail(TIdMessage &msg)
{
    if (!beginTransmit(msg, false))
        return false;
    const std::optional<QByteArray> data = buildData(msg);
    if (!data)
        return false;

    Outcome outcome = command("RSET", {});
    if (outcome == Outcome::Failed)
        return sendFailed(outcome);
    outcome = authenticate();
    if (outcome != Outcome::Ok) {
        status(smtpFailed, ReplyText());
        return false;
    }
    outcome = command("Mail from:<" + msg.From.Address.toUtf8() + '>', {250});
    if (outcome != Outcome::Ok)
        return sendFailed(outcome);
    status(smtpReply, ReplyText());
    for (const TIdEmailAddressList *list : {&msg.Recipients, &msg.CCList, &msg.BccList}) {
        for (const TIdEmailAddressItem &item : *list) {
            TSmtpRecipient answer;
            outcome = recipient(item.Address, answer);
            if (outcome != Outcome::Ok)
                return sendFailed(outcome);
        }
    }
    return transmitData(*data);
}

bool TkaSMTP::TransmitMailingList(TIdMessage &msg)
{
    if (!beginTransmit(msg, true))
        return false;
    // The transmitted "To" names the sender only; the members stay in msg until all of
    // them went out as RCPT, so that a failed send can be repeated with the same message.
    const TIdEmailAddressList members = msg.Recipients;
    msg.Recipients = {msg.From};
    const std::optional<QByteArray> data = buildData(msg);
    msg.Recipients = members;
    if (!data)
        return false;

    Outcome outcome = command("RSET", {});
    if (outcome == Outcome::Failed)
        return sendFailed(outcome);
    outcome = authenticate();
    if (outcome == Outcome::Failed)
        return sendFailed(outcome);
    if (outcome == Outcome::Refused)
        status(smtpFailed, ReplyText()); // the send goes on: the server may take it anyway
    status(smtpSending);
    outcome = command("Mail from:<" + msg.From.Address.toUtf8() + '>', {250});
    if (outcome != Outcome::Ok)
        return sendFailed(outcome);
    status(smtpReply, ReplyText());
    for (const TIdEmailAddressItem &item : members) {
        TSmtpRecipient answer;
        outcome = recipient(item.Address, answer);
        if (outcome == Outcome::Failed)
            return sendFailed(outcome);
        if (outcome == Outcome::Refused) {
            if (ProtocolCmdResults)
                status(smtpReplyLog, answer.Reply);
            status(smtpReply, answer.Reply);
            if (answer.Result < 500) {
                addReplyLine(tr("Kann Liste an Server nicht übergeben"), true);
                status(smtpFailed, ReplyText());
                return false;
            }
        }
        status(smtpRecipient, QStringLiteral("to: ") + answer.Reply);
    }
    msg.Recipients = {msg.From};
    return transmitData(*data);
}

} // namespace tarvio
