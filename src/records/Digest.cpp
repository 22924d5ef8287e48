/*
 * Both digests feed Botan's SHA-1, and finish turns the raw digest into lower-case hex.
 */
#include "records/Digest.h"

#include <botan/hash.h>

namespace tarvio {

namespace {
QByteArray finish(Botan::HashFunction &hash)
{
    const Botan::secure_vector<uint8_t> digest = hash.final();
    return QByteArray(reinterpret_cast<const char *>(digest.data()), static_cast<qsizetype>(digest.size())).toHex();
}
} // namespace

QByteArray sha1Hex(QByteArrayView data)
{
    const auto hash = Botan::HashFunction::create_or_throw("SHA-1");
    hash->update(reinterpret_cast<const uint8_t *>(data.data()), static_cast<size_t>(data.size()));
    return finish(*hash);
}

QByteArray sha1HexOfLines(const QList<QByteArray> &lines)
{
    const auto hash = Botan::HashFunction::create_or_throw("SHA-1");
    for (const QByteArray &line : lines) {
        hash->update(reinterpret_cast<const uint8_t *>(line.constData()), static_cast<size_t>(line.size()));
        // Each line is hashed with a CR LF after it, so the result equals sha1Hex of all lines
        // joined with CR LF plus a final CR LF. An empty list hashes no bytes.
        hash->update(reinterpret_cast<const uint8_t *>("\r\n"), 2);
    }
    return finish(*hash);
}

} // namespace tarvio
