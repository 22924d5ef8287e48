/*
 * Implements the stream cipher and the password header with Botan's Blowfish and SHA-1. Both take
 * their starting chain from startVector, which enciphers eight 0xFF bytes under the key in use.
 * StreamCipher keeps an 8-byte shift register: each data byte is XORed with the first byte of the
 * register's encryption, and the ciphertext byte is shifted in, so encrypt and decrypt differ only
 * in which byte they feed back. The string functions build a fresh cipher per call.
 * matchPasswordHeader tries each key candidate until a header matches.
 */
#include "records/StringCipher.h"

#include "platform/Text8Bit.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>

#include <cstring>

namespace tarvio {

namespace {

constexpr size_t kBlock = 8;

Botan::secure_vector<uint8_t> sha1(const QByteArray &bytes)
{
    auto hash = Botan::HashFunction::create_or_throw("SHA-1");
    hash->update(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    return hash->final();
}

// The start vector of both modes: eight 0xFF bytes enciphered under the cipher's key.
void startVector(Botan::BlockCipher &cipher, unsigned char out[kBlock])
{
    unsigned char ones[kBlock];
    std::memset(ones, 0xFF, kBlock);
    cipher.encrypt(ones, out);
}

} // namespace

StreamCipher::StreamCipher(const QByteArray &passwordBytes)
    : m_cipher(Botan::BlockCipher::create_or_throw("Blowfish"))
{
    // The key is the 20-byte SHA-1 of the password bytes, whatever their length. The start vector
    // is computed once, and reset copies it into the register.
    m_cipher->set_key(sha1(passwordBytes));
    startVector(*m_cipher, m_iv);
    reset();
}

StreamCipher::~StreamCipher()
{
    m_cipher->clear();
    Botan::secure_scrub_memory(m_iv, sizeof m_iv);
    Botan::secure_scrub_memory(m_register, sizeof m_register);
}

void StreamCipher::reset()
{
    // Each row starts the stream here, so a row can be deciphered without the rows before it.
    std::memcpy(m_register, m_iv, kBlock);
}

void StreamCipher::encrypt(QByteArray &data)
{
    run(data, false);
}

void StreamCipher::decrypt(QByteArray &data)
{
    run(data, true);
}

void StreamCipher::run(QByteArray &data, bool deciphering)
{
    // Empty data leaves the register untouched, so an empty column does not advance the stream.
    if (data.isEmpty())
        return;
    auto *p = reinterpret_cast<unsigned char *>(data.data());
    const qsizetype n = data.size();
    unsigned char keyBlock[kBlock];
    for (qsizetype i = 0; i < n; ++i) {
        // One block encryption per data byte, of which only keyBlock[0] is used.
        m_cipher->encrypt(m_register, keyBlock);
        const unsigned char in = p[i];
        const unsigned char out = in ^ keyBlock[0];
        p[i] = out;
        // The register takes the ciphertext byte in both directions.
        std::memmove(m_register, m_register + 1, kBlock - 1);
        m_register[kBlock - 1] = deciphering ? in : out;
    }
    Botan::secure_scrub_memory(keyBlock, sizeof keyBlock);
}

void EncryptString(QByteArray &text, const QString &key)
{
    EncryptStringWithKey(text, key.toUtf8());
}

void DecryptString(QByteArray &text, const QString &key)
{
    DecryptStringWithKey(text, key.toUtf8());
}

void EncryptStringWithKey(QByteArray &text, const QByteArray &passwordBytes)
{
    // Each call builds a new cipher and so starts from the vector: enciphering two halves in two
    // calls gives different bytes than one call on the whole.
    StreamCipher cipher(passwordBytes);
    cipher.encrypt(text);
}

void DecryptStringWithKey(QByteArray &text, const QByteArray &passwordBytes)
{
    StreamCipher cipher(passwordBytes);
    cipher.decrypt(text);
}

QByteArray passwordHeader(const QString &password)
{
    return passwordHeaderForKey(password.toUtf8());
}

QByteArray passwordHeaderForKey(const QByteArray &passwordBytes)
{
    // Plaintext: the digest, then the fill bytes; Blowfish keyed with all 32 of them,
    // CBC over the four blocks from the start vector.
    Botan::secure_vector<uint8_t> buffer = sha1(passwordBytes);
    // The 20-byte digest plus 12 fill bytes make the 32-byte plaintext, which is also the Blowfish
    // key.
    buffer.resize(kPasswordHeaderSize, kPasswordHeaderFill);

    auto cipher = Botan::BlockCipher::create_or_throw("Blowfish");
    cipher->set_key(buffer);
    unsigned char chain[kBlock];
    startVector(*cipher, chain);

    QByteArray header(kPasswordHeaderSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(header.data());
    // 32 / 8 = 4 blocks. Each plaintext block is XORed with the previous ciphertext block (the
    // start vector for the first), then enciphered. The ciphertext blocks are the header.
    for (size_t block = 0; block < kPasswordHeaderSize / kBlock; ++block) {
        unsigned char mixed[kBlock];
        for (size_t i = 0; i < kBlock; ++i)
            mixed[i] = buffer[block * kBlock + i] ^ chain[i];
        cipher->encrypt(mixed, chain);
        std::memcpy(out + block * kBlock, chain, kBlock);
    }
    cipher->clear();
    return header;
}

QList<QByteArray> passwordKeyCandidates(const QString &password)
{
    // UTF-8 comes first, and the second form is added only when it differs, so no key is tried
    // twice.
    QList<QByteArray> candidates{password.toUtf8()};
    const QByteArray legacy = toWindows1252(password);
    if (legacy != candidates.first())
        candidates.append(legacy);
    return candidates;
}

std::optional<QByteArray> matchPasswordHeader(const QByteArray &head, const QString &password)
{
    // Only the first 32 bytes are compared; the rest of head is ignored.
    if (head.size() < kPasswordHeaderSize)
        return std::nullopt;
    const QByteArray stored = head.left(kPasswordHeaderSize);
    for (const QByteArray &key : passwordKeyCandidates(password)) {
        if (passwordHeaderForKey(key) == stored)
            return key;
    }
    return std::nullopt;
}

} // namespace tarvio
