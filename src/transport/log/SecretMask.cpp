/*
 * Masks the secrets of client command lines by taking off the line end, splitting the body at
 * blanks and rebuilding PASS, APOP and AUTH lines with kMaskedSecret in place of the secret, then
 * putting the line end back. A flag passed by reference carries one connection's AUTH exchange
 * between calls: maskSecretCommand sets it, and noteServerReply clears it unless the reply is an
 * SMTP 334 or POP3 "+" challenge.
 */
#include "transport/log/SecretMask.h"

#include <QByteArrayList>

namespace tarvio {

namespace {

// Splits a trailing CR LF (or a lone LF or CR) from line.
QByteArray takeLineEnd(QByteArray &line)
{
    qsizetype end = line.size();
    // Strips every trailing CR and LF, so "PASS x\r\n" leaves the body "PASS x" and returns
    // "\r\n".
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    const QByteArray ending = line.mid(end);
    line.truncate(end);
    return ending;
}

bool isWord(const QByteArray &token, const char *word)
{
    return token.compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray maskSecretCommand(const QByteArray &line, bool &nextIsSecret)
{
    QByteArray body = line;
    const QByteArray ending = takeLineEnd(body);
    if (nextIsSecret)
        return QByteArray(kMaskedSecret) + ending;

    const QByteArrayList words = body.split(' ');
    const QByteArray &command = words.front();
    if (isWord(command, "PASS") && words.size() > 1)
        return command + ' ' + kMaskedSecret + ending;
    if (isWord(command, "APOP") && words.size() > 2)
        return command + ' ' + words[1] + ' ' + kMaskedSecret + ending;
    if (isWord(command, "AUTH") && words.size() > 1 && !words[1].isEmpty()) {
        // The flag is set whether or not an initial response follows, so an AUTH line without one
        // is returned unchanged but the lines after it are masked.
        nextIsSecret = true;
        if (words.size() > 2)
            return command + ' ' + words[1] + ' ' + kMaskedSecret + ending;
    }
    // The original line is returned, line end included.
    return line;
}

void noteServerReply(const QByteArray &reply, bool &nextIsSecret)
{
    QByteArray body = reply;
    takeLineEnd(body);
    // "334" alone or followed by a blank is a challenge; "3345" is not.
    const bool smtpChallenge = body.startsWith("334") && (body.size() == 3 || body[3] == ' ');
    const bool pop3Challenge = body == "+" || body.startsWith("+ ");
    if (!smtpChallenge && !pop3Challenge)
        nextIsSecret = false;
}

} // namespace tarvio
