#pragma once
// Hiding the secrets of POP3 and SMTP command lines before they are written to a log.

#include <QByteArray>

namespace tarvio {

// The text that stands in a log for a secret.
inline constexpr char kMaskedSecret[] = "XXX";

// Returns line as it may be logged. line is one command line as a client sends it (with
// or without its CR LF, which is kept). nextIsSecret carries the state of one connection
// from line to line; it starts false.
//
// - "PASS <password>" becomes "PASS XXX"; "APOP <name> <digest>" becomes "APOP <name> XXX".
// - "AUTH <mechanism> <initial response>" becomes "AUTH <mechanism> XXX"; any AUTH with a
//   mechanism sets nextIsSecret, since the lines that answer the server's challenges
//   (AUTH LOGIN's user name and password, AUTH PLAIN's credentials) carry the secrets.
// - While nextIsSecret is set, every line becomes "XXX" and the flag stays set: the
//   exchange ends with the server's reply, which the client passes to noteServerReply.
// - Every other line is returned unchanged. Command words are compared without regard to
//   case. Masking a masked line changes nothing.
QByteArray maskSecretCommand(const QByteArray &line, bool &nextIsSecret);

// Ends the secret part of an authentication exchange: clears nextIsSecret unless reply
// asks for another client line (SMTP "334 ...", POP3 "+ ..." or a bare "+").
void noteServerReply(const QByteArray &reply, bool &nextIsSecret);

} // namespace tarvio
