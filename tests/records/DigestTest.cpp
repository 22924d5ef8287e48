// The SHA-1 that journals store must be the standard one (files written before stay
// readable): the FIPS 180 vectors, a text longer than a block, and lines with CR LF.

#include "records/Digest.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace tarvio;

TEST(Digest, Sha1IsTheStandardOne)
{
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const QByteArray big = QByteArray(1'000'003, 'x') + "\r\nEnde";
    EXPECT_EQ(sha1Hex(big), QCryptographicHash::hash(big, QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(sha1HexOfLines({"Subject: a", "", "b"}), sha1Hex("Subject: a\r\n\r\nb\r\n"));
    EXPECT_EQ(sha1HexOfLines({}), sha1Hex(""));
}
