#include "OxDiscussionsLib.h"

#include <gtest/gtest.h>

TEST(OxPostStyle, TempDirIsTrimmedAndEndsInADelimiter)
{
    TOxPostStyle style;
    style.SetTempDir(QStringLiteral("  /tmp/post pics \t\n"));
    EXPECT_EQ(style.TempDir(), QStringLiteral("/tmp/post pics/"));
    style.SetTempDir(QStringLiteral("/tmp/x/"));
    EXPECT_EQ(style.TempDir(), QStringLiteral("/tmp/x/"));
    style.SetTempDir(QStringLiteral(" \t "));
    EXPECT_TRUE(style.TempDir().isEmpty());
}

TEST(OxPostStyle, AssignCopiesAllFiveAndCssSizesAreTheKeywords)
{
    TOxPostStyle source;
    source.EmbedAttachedImgs = true;
    source.FontName = QStringLiteral("Times New Roman");
    source.FontSize = bsfLarge;
    source.RenderPlainTextAs = rptHtml;
    source.SetTempDir(QStringLiteral("/tmp/a"));
    TOxPostStyle target;
    target.Assign(source);
    EXPECT_TRUE(target.EmbedAttachedImgs);
    EXPECT_EQ(target.FontName, source.FontName);
    EXPECT_EQ(target.FontSize, bsfLarge);
    EXPECT_EQ(target.RenderPlainTextAs, rptHtml);
    EXPECT_EQ(target.TempDir(), QStringLiteral("/tmp/a/"));

    const QStringList keywords = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
    for (int size = bsfxxSmall; size <= bsfxxLarge; ++size) {
        target.FontSize = TOxBrowserScalableFontSize(size);
        EXPECT_EQ(target.CssFontSize(), keywords[size]);
    }
    target.FontSize = TOxBrowserScalableFontSize(42);
    EXPECT_EQ(target.CssFontSize(), QStringLiteral("medium"));
}
