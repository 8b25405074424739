#include "OxUtf8.h"

#include <gtest/gtest.h>

namespace {

// Whatever the text held before, it ends as exactly what fromUtf8 makes of
// the bytes; its block is reused only where that cannot show elsewhere.
TEST(OxUtf8, ATextDecodedIntoAnotherIsExactlyWhatFromUtf8Makes)
{
    const QByteArray ascii40 = QByteArrayLiteral("{0A1B2C3D-0000-4000-8000-00000000ABCD}xy");
    struct Case {
        const char* Name;
        QByteArray Bytes; // null: no bytes at all
        QString Before;
        bool Shared; // a copy of Before is held
        // A null text's data is a shared empty one, as an empty fromUtf8's.
        bool SameBlock;
    };
    const Case cases[] = {
        { "ASCII into a larger text", ascii40.left(20), QString(60, u'z'), false, true },
        { "ASCII into exactly its size", ascii40, QString(40, u'z'), false, true },
        { "ASCII longer than the text held", ascii40, QStringLiteral("short"), false, false },
        { "ASCII into a shared text", ascii40.left(10), QString(60, u'z'), true, false },
        { "ASCII into a null text", ascii40, QString(), false, false },
        // Past each step of the widening: the first 16 bytes, the next 8, the tail.
        { "not ASCII in the first sixteen", QByteArrayLiteral("caf\xc3\xa9 and then some more text"),
            QString(60, u'z'), false, false },
        { "not ASCII after sixteen", ascii40.left(18) + QByteArrayLiteral("\xc3\xa9"), QString(60, u'z'), false,
            false },
        { "not ASCII in the tail", ascii40.left(37) + QByteArrayLiteral("\xc3\xa9"), QString(60, u'z'), false,
            false },
        { "four bytes", QByteArrayLiteral("\xf0\x9f\x98\x80!"), QString(60, u'z'), false, false },
        { "not UTF-8", QByteArrayLiteral("ab\xff\xfe" "cd"), QString(60, u'z'), false, false },
        { "a NUL inside", QByteArray("a\0b", 3), QString(60, u'z'), false, true },
        { "empty into a text with a block", QByteArray(""), QString(60, u'z'), false, true },
        { "empty into a null text", QByteArray(""), QString(), false, true },
        { "no bytes", QByteArray(), QString(60, u'z'), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString text = c.Before;
        text.detach();
        const QString held = c.Shared ? text : QString();
        const QString expected = QString::fromUtf8(c.Bytes.isNull() ? nullptr : c.Bytes.constData(), c.Bytes.size());
        const QChar* block = text.constData();
        OxUtf8IntoText(c.Bytes.isNull() ? nullptr : c.Bytes.constData(), c.Bytes.size(), text);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_EQ(text.isNull(), expected.isNull());
        EXPECT_EQ(text.constData() == block, c.SameBlock);
        if (c.Shared) {
            EXPECT_EQ(held, c.Before);
        }
        EXPECT_EQ(OxUtf8Text(c.Bytes.isNull() ? nullptr : c.Bytes.constData(), c.Bytes.size()), expected);
    }
}

} // namespace
