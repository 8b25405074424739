/*
 * Tests how a search address is made from a scope and a text, and which engine the web search
 * uses. WebSearch gets a lambda that collects addresses in place of a browser, so an empty list
 * means that nothing was opened. The fixture works on a settings user of its own and a scripted
 * prompter.
 */
#include "OxUPrompt.h"
#include "OxUWebSearch.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxSettingsUserSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(WebSearchUrl, PlaceholderRulesAndEncoding)
{
    struct TCase {
        const char* Scope;
        const char* Text;
        bool Made;
        const char* Url;
    };
    // The placeholder is matched by exact case and only as a parameter's value, not in the path.
    // Its first use is filled and a second stays as written; parameters with other placeholders
    // and empty parts between ampersands are dropped.
    const TCase cases[] = {
        { "https://s.example/find?p={referrer:source?}&q={searchTerms}&x=1", "pie", true,
            "https://s.example/find?q=pie&x=1" },
        { "https://s.example/find?q={SEARCHTERMS}", "pie", false, "" },
        { "https://s.example/find?q={searchTerms}", "red apple", true, "https://s.example/find?q=red%20apple" },
        { "https://s.example/find?q={searchTerms}&r={searchTerms}", "a", true,
            "https://s.example/find?q=a&r={searchTerms}" },
        { "https://s.example/find?q={searchTerms}", "a&b=c #ü", true,
            "https://s.example/find?q=a%26b%3Dc%20%23%C3%BC" },
        { "https://s.example/find?&&q={searchTerms}&&", "x", true, "https://s.example/find?q=x" },
        { "https://s.example/{searchTerms}", "x", false, "" },
        { "https://s.example/find?q={other}", "x", false, "" },
    };
    for (const TCase& row : cases) {
        // Starts filled, so the refused cases show that the address is cleared.
        QString url = QStringLiteral("stale");
        EXPECT_EQ(MakeWebSearchUrl(QString::fromUtf8(row.Scope), QString::fromUtf8(row.Text), url), row.Made)
            << row.Scope;
        EXPECT_EQ(url, QString::fromUtf8(row.Url)) << row.Scope;
    }
}

class WebSearchTest : public ::testing::Test {
protected:
    void SetUp() override { SetPrompter(&prompter); }
    void TearDown() override { SetPrompter(nullptr); }

    QStringList Navigated(const QString& text)
    {
        QStringList urls;
        WebSearch(*user.Locators, text, [&](const QString& url) { urls << url; });
        return urls;
    }

    TOxSettingsUser user;
    TestPrompter prompter;
};

TEST_F(WebSearchTest, TheBuiltInEngineIsUsedOverHttpsUntilTheUserChoosesAScope)
{
    EXPECT_TRUE(OxBuiltInWebSearchUrl.startsWith(QStringLiteral("https://")));
    EXPECT_EQ(GetWebSearchProviderName(*user.Locators), OxBuiltInWebSearchName);
    const QStringList builtIn = Navigated(QStringLiteral("red apple"));
    ASSERT_EQ(builtIn.size(), 1);
    EXPECT_TRUE(builtIn[0].startsWith(QStringLiteral("https://"))) << builtIn[0].toStdString();
    EXPECT_TRUE(builtIn[0].endsWith(QStringLiteral("q=red%20apple"))) << builtIn[0].toStdString();
    EXPECT_TRUE(Navigated(QString()).isEmpty());

    WriteWebSearchScope(
        *user.Locators, { QStringLiteral("https://s.example/?k={searchTerms}"), QStringLiteral("Example") });
    // New locators have to read the scope back from the user's store.
    user.Restart();
    EXPECT_EQ(GetWebSearchProviderName(*user.Locators), QStringLiteral("Example"));
    EXPECT_EQ(Navigated(QStringLiteral("pie")), QStringList { QStringLiteral("https://s.example/?k=pie") });

    WriteWebSearchScope(*user.Locators, { QStringLiteral("https://s.example/?k={SearchTerms}"), QString() });
    // A scope without a name shows the built-in name, yet its own address is still used, and fails
    // on the placeholder's case.
    EXPECT_EQ(GetWebSearchProviderName(*user.Locators), OxBuiltInWebSearchName);
    EXPECT_TRUE(Navigated(QStringLiteral("pie")).isEmpty());
    // The only message of the whole test, so the search for an empty text before it was silent.
    EXPECT_EQ(
        prompter.Messages, QStringList { QStringLiteral("No placeholder found for search terms in search tool URL.") });
}

} // namespace
