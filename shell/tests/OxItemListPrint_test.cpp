/*
 * Checks how a list caption becomes a file name and how a list's table is wrapped into a page with
 * an encoded title and an optional subtitle.
 */
#include "OxItemListPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(OxItemListPrint, FileNamesStayInTheirFolder)
{
    const struct {
        const char* Caption;
        const char* Name;
    } cases[] = {
        { "Search Result", "Search Result" },
        { "../../etc/passwd", "___.._etc_passwd" },
        { "a\\b/c", "a_b_c" },
        { ".hidden", "_hidden" },
        { "..", "__" },
        { "  ", "list" },
        { "", "list" },
        { "tab\there", "tab_here" },
    };
    // Slashes, backslashes and tabs each become an underscore, but dots do so only at the start:
    // "../../etc/passwd" keeps its second pair of dots.
    for (const auto& c : cases)
        EXPECT_EQ(OxItemListPrintFileName(QString::fromUtf8(c.Caption)), QString::fromUtf8(c.Name)) << c.Caption;
    EXPECT_EQ(OxItemListPrintFileName(QString(300, QLatin1Char('x'))).size(), 100);
}

TEST(OxItemListPrint, TitleAndSubtitleAreEncodedAndTheSubtitleOnlyWhenSet)
{
    const QString table = QStringLiteral("<table><tr><td>x</td></tr></table>");
    const QString page = OxItemListPrintHtml(table, QStringLiteral("A <b>&</b>"), QStringLiteral("R&D \"plans\""));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>A &lt;b&gt;&amp;&lt;/b&gt;</title>")));
    // The subtitle must stand directly before the table, whose own markup passes through
    // unencoded.
    EXPECT_TRUE(
        page.contains(QStringLiteral("<body><span class=\"subtitle\">R&amp;D &quot;plans&quot;</span>") + table));
    EXPECT_FALSE(OxItemListPrintHtml(table, QStringLiteral("T"), QString()).contains(QStringLiteral("subtitle")));
}

} // namespace
