#include "OxSqlite.h"

#include <gtest/gtest.h>

// A column read against a known text answers that text's own copy only when
// the column holds exactly it; anything else is read as ColumnText reads it.
TEST(OxSqliteSharedText, KnownTextIsSharedOnlyWhenTheColumnHoldsIt)
{
    TOxSqliteDatabase db(QStringLiteral(":memory:"));
    const QString known = QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000ABCD}");
    struct Case {
        const char* Name;
        QString Stored; // a null QString binds NULL
        QString Known;
        bool Shared;
    };
    const Case cases[] = {
        { "same text", known, known, true },
        { "differs in case", known.toLower(), known, false },
        { "differs in the last character", known.left(known.size() - 1) + QLatin1Char('E'), known, false },
        { "one character shorter", known.left(known.size() - 1), known, false },
        // Same byte count, other text: "é" is two UTF-8 bytes.
        { "same bytes, fewer characters", QStringLiteral("caf\u00e9"), QStringLiteral("cafe_"), false },
        { "non-ASCII known text", QStringLiteral("caf\u00e9"), QStringLiteral("caf\u00e9"), false },
        // The stored UTF-8 bytes, each taken for a Latin-1 character, are the known text.
        { "UTF-8 bytes read as Latin-1", QStringLiteral("caf\u00e9"), QStringLiteral("caf\u00c3\u00a9"), false },
        { "a long text differing in the middle", known + known.toLower(),
            QString(known + known.toLower()).replace(40, 1, QLatin1Char('x')), false },
        { "a long text", known + known.toLower(), known + known.toLower(), true },
        { "nothing known", known, QString(), false },
        { "NULL column", QString(), known, false },
    };
    TOxSqliteStatement select(db, QStringLiteral("SELECT ?1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Stored.isNull())
            select.BindNull(1);
        else
            select.BindText(1, c.Stored);
        ASSERT_TRUE(select.Step());
        const QString read = select.ColumnText(0, c.Known);
        EXPECT_EQ(read, select.ColumnText(0));
        EXPECT_EQ(read, c.Stored.isNull() ? QString() : c.Stored);
        EXPECT_EQ(read.constData() == c.Known.constData(), c.Shared);
        // Read into a text that held another value: the same answer.
        QString into(90, u'z');
        select.ColumnTextInto(0, into, &c.Known);
        EXPECT_EQ(into, read);
        EXPECT_EQ(into.isNull(), read.isNull());
        EXPECT_EQ(into.constData() == c.Known.constData(), c.Shared);
        select.Reset();
    }
}
