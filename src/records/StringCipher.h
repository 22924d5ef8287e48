#pragma once
// The ciphers of our stored formats: the byte stream cipher of record rows and of the
// message texts of encrypted folders (Blowfish in 8-bit cipher feedback, keyed with the
// SHA-1 of the password), and the 32-byte password header at the head of an enciphered
// file. The formats are fixed by the files that exist; new encryption does not use them.
//
// A password is keyed as its UTF-8 bytes. Files of the older Windows program were keyed
// with the Windows-1252 bytes, so a password check tries those too when they differ
// (passwordKeyCandidates, matchPasswordHeader) and the key that matched is then used for
// the rest of that file.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Botan {
class BlockCipher;
}

namespace tarvio {

// Size of the password header.
inline constexpr int kPasswordHeaderSize = 32;
// The 12 bytes after the SHA-1 digest in the header's plaintext.
inline constexpr unsigned char kPasswordHeaderFill = 0xA5;

// Blowfish in CFB-8, keyed with the SHA-1 of the password bytes, the register starting at
// the encryption of eight 0xFF bytes. One object serves many rows: reset() puts the
// register back to that start, which gives the same stream as keying afresh. The key
// schedule is wiped when the object goes.
class StreamCipher
{
public:
    explicit StreamCipher(const QByteArray &passwordBytes);
    ~StreamCipher();
    StreamCipher(const StreamCipher &) = delete;
    StreamCipher &operator=(const StreamCipher &) = delete;

    void reset();
    // Continue the stream over data in place.
    void encrypt(QByteArray &data);
    void decrypt(QByteArray &data);

private:
    void run(QByteArray &data, bool deciphering);

    std::unique_ptr<Botan::BlockCipher> m_cipher;
    unsigned char m_iv[8];
    unsigned char m_register[8];
};

// Enciphers or deciphers text in place; the length does not change. key is the password
// (keyed as UTF-8); the ...WithKey forms take the password bytes as they are.
void EncryptString(QByteArray &text, const QString &key);
void DecryptString(QByteArray &text, const QString &key);
void EncryptStringWithKey(QByteArray &text, const QByteArray &passwordBytes);
void DecryptStringWithKey(QByteArray &text, const QByteArray &passwordBytes);

// The 32-byte header of an enciphered file for password (keyed as UTF-8) or for the given
// password bytes.
QByteArray passwordHeader(const QString &password);
QByteArray passwordHeaderForKey(const QByteArray &passwordBytes);

// The byte forms a password may have been keyed with: UTF-8 first, then Windows-1252
// when that differs (a password with characters beyond ASCII).
QList<QByteArray> passwordKeyCandidates(const QString &password);

// The password bytes whose header equals the first 32 bytes of head; none when head is
// shorter or no form of the password matches.
std::optional<QByteArray> matchPasswordHeader(const QByteArray &head, const QString &password);

} // namespace tarvio
