#pragma once
// SHA-1 in hex for checking that stored data is what was written (not for secrets):
// Botan's, which uses the processor's SHA instructions where it has them.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace tarvio {

// The SHA-1 of data, 40 lower-case hex digits.
QByteArray sha1Hex(QByteArrayView data);
// The SHA-1 of the lines, each followed by CR LF.
QByteArray sha1HexOfLines(const QList<QByteArray> &lines);

} // namespace tarvio
