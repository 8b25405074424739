/*
 * Checks charset conversion between bytes and QString in both directions, and the flag that tells
 * whether the named charset could be used.
 */
#include "OxUToolsEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeCharset, LegacyCharsetsOfPagesAndMail)
{
    // Row iso-8859-15 uses 0xA4 because that byte is the euro sign there but the currency sign in
    // Latin-1. The iso-2022-jp bytes end with ESC ( B, so encoding has to switch back to ASCII to
    // match.
    const struct {
        const char* Charset;
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        { "windows-1251", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"), QString::fromUtf8("Привет") },
        { "KOI8-R", QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4"), QString::fromUtf8("Привет") },
        { "iso-8859-15", QByteArray("\xA4"), QString::fromUtf8("€") },
        { "Shift_JIS", QByteArray("\x93\xFA\x96\x7B"), QString::fromUtf8("日本") },
        { "iso-2022-jp", QByteArray("\x1B$BF|K\\\x1B(B"), QString::fromUtf8("日本") },
        { "utf-8", QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf8("😀") },
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(DecodeCharset(c.Bytes, QLatin1String(c.Charset), &ok), c.Text) << c.Charset;
        EXPECT_TRUE(ok) << c.Charset;
        EXPECT_EQ(EncodeCharset(c.Text, QLatin1String(c.Charset), &ok), c.Bytes) << c.Charset;
    }
}

TEST(DecodeCharset, UnknownCharsetConvertsNothing)
{
    // Starts true, so the check below passes only if DecodeCharset itself clears it.
    bool ok = true;
    EXPECT_TRUE(DecodeCharset("abc", QStringLiteral("x-no-such-charset"), &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(EncodeCharset(QStringLiteral("abc"), QString(), &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Bytes the charset cannot hold become U+FFFD, never a crash.
    EXPECT_EQ(DecodeCharset("\xFF", QStringLiteral("utf-8"), &ok), QString(QChar(0xFFFD)));
}

} // namespace
