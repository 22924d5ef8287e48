#pragma once
// Scrambling of the account passwords in the accounts file. Not a cipher: it only keeps a
// password from being readable at a glance.
//
// Scrambled form: "<" + Base64(stream XOR of (text + marker)) + ">", the marker being the
// decimal form of the seed. The stream: a 16-bit state starts at the seed; each byte is
// XORed with the state's high byte, then state = (state + ciphertext byte) * multiplier +
// addend (mod 2^16). Texts not wrapped in "<" ">" are the older form: each byte becomes
// ((byte - subtrahend) mod 256) XOR mask.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarvio {

inline constexpr std::uint16_t kScrambleSeed = 30817;
inline constexpr std::uint16_t kScrambleMultiplier = 40503;
inline constexpr std::uint16_t kScrambleAddend = 13849;
inline constexpr std::uint8_t kLegacyScrambleSubtrahend = 7;
inline constexpr std::uint8_t kLegacyScrambleMask = 0x5C;

// The text's bytes are its 8-bit form (UTF-8). Empty stays empty.
QString ScramblePassword(const QString &text);
// Empty stays empty. The result of the wrapped form is decoded as 8-bit text; the older
// form takes the text's Windows-1252 bytes (its characters as the older program stored
// them; UTF-8 when the text holds characters outside that code page).
QString UnscramblePassword(const QString &text);

// The same on the bytes of a column, without any text decoding.
QByteArray scramblePasswordBytes(const QByteArray &plain);
QByteArray unscramblePasswordBytes(const QByteArray &stored);

} // namespace tarvio
