/*
 * Checks the package's HMAC-MD5 against published digests, then checks the whole response against
 * the same calculation done in Python. The first test covers the building block of the second, so
 * if both fail, look at the HMAC first.
 */
#include "OxTestSupport.h"
#include "OxUCryptEngine.h"
#include "OxUSSPQuilmarTypes.h"

#include <gtest/gtest.h>

namespace {

// Digest is lower-case hex, because it is compared as text with what toHex() gives.
struct THmacCase {
    QByteArray Key;
    QByteArray Data;
    const char* Digest;
};

// RFC 2202, section 2.
TEST(OxUSSPQuilmarResponse, HmacMD5MatchesRfc2202)
{
    // The 80-byte keys exceed MD5's 64-byte block, so they must first be hashed down to 16 bytes;
    // the shorter keys are padded with zeros instead.
    const THmacCase cases[] = {
        { QByteArray(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d" },
        { "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738" },
        { QByteArray(16, '\xaa'), QByteArray(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6" },
        { QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
            "697eaf0aca3a3aea3a75164746ffaa79" },
        { QByteArray(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c" },
        { QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
            "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd" },
        { QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
            "6f630fad67cda0ee1fb1f562db3aa53e" },
    };
    // One engine serves all the cases, so state left over from one digest would spoil the next.
    TOxCryptEngine engine(true);
    for (const THmacCase& each : cases)
        EXPECT_EQ(OxQuilmarHmacMD5(engine, each.Key, each.Data).toHex(), QByteArray(each.Digest))
            << each.Data.constData();
}

// The response computed by Python's own hashlib and hmac, apart from the package.
TEST(OxUSSPQuilmarResponse, ResponseEqualsPythons)
{
    const QByteArray user = "alice";
    // The bytes c3 a9 are UTF-8 for an accented e; the escape ends before "t", which is no hex
    // digit.
    const QByteArray password = "s3cr\xc3\xa9t";
    const QByteArray challenge = QByteArray::fromHex("0102030405060708");
    const QByteArray nonce = QByteArray::fromHex("a1a2a3a4a5a6a7a8");
    // Arguments travel as hex so that bytes outside ASCII reach Python unchanged. The output is
    // the 16-byte HMAC followed by the 8-byte nonce, 48 hex digits, written without a newline so
    // that it can be compared exactly.
    const std::optional<QByteArray> python = OxRunPython(QStringLiteral(R"PY(
import hashlib, hmac, sys
user, password, challenge, nonce = (bytes.fromhex(a) for a in sys.argv[1:5])
h = hashlib.md5(password).digest()
k = hmac.new(h, user, hashlib.md5).digest()
r = hmac.new(k, challenge + nonce, hashlib.md5).digest()
sys.stdout.write((r + nonce).hex())
)PY"),
        QByteArray(),
        { QString::fromLatin1(user.toHex()), QString::fromLatin1(password.toHex()),
            QString::fromLatin1(challenge.toHex()), QString::fromLatin1(nonce.toHex()) });
    if (!python)
        GTEST_SKIP() << "python3 is not installed";
    TOxCryptEngine engine(true);
    EXPECT_EQ(OxQuilmarResponse(engine, user, password, challenge, nonce).toHex(), *python);
}

} // namespace
