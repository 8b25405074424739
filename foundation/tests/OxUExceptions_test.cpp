/*
 * Checks the texts the exceptions carry: an event exception puts lines for its category and event
 * id before the message, Text keeps the bare words, and what() gives the full message as a C
 * string.
 */
#include "OxUExceptions.h"

#include <gtest/gtest.h>

TEST(OxUExceptions, EventExceptionsCarryCategoryAndEventInTheMessage)
{
    const EOxException plain(QStringLiteral("disk full"));
    EXPECT_EQ(plain.Category(), 1);
    EXPECT_EQ(plain.EventId(), 9000u);
    EXPECT_EQ(plain.Message(), QStringLiteral("Category: 1\r\nEvent ID: 9000\r\ndisk full"));
    EXPECT_EQ(plain.Text(), QStringLiteral("disk full"));
    EXPECT_EQ(plain.DataSize(), 0);

    // The length is passed because the data is binary, not a zero-terminated string.
    const EOxOpenKeyFailed openKey(QStringLiteral("no key"), QByteArray("\x01\x02", 2));
    EXPECT_EQ(openKey.Message(), QStringLiteral("Category: 7\r\nEvent ID: 800\r\nno key"));
    EXPECT_EQ(openKey.DataSize(), 2);
    EXPECT_STREQ(openKey.what(), "Category: 7\r\nEvent ID: 800\r\nno key");
}

TEST(OxUExceptions, AllDeriveFromStdException)
{
    try {
        // Caught by its std base, the error must still answer what() with its own text.
        throw EListError(QStringLiteral("List index out of bounds (3)"));
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (3)");
    }
}
