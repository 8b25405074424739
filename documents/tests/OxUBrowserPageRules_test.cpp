/*
 * Checks the browser page's decisions as plain functions: the tests hand over the whole situation
 * as arguments and compare the answer. Most tests walk a table in which one row holds the
 * situation and the expected result, and the text streamed after a check tells which row failed.
 * The rules cover pop-ups and Flash, titles, picture size, reindexing, history, credentials, file
 * facts and a few small choices. Apart from the history, which grows in a list passed in, no
 * result here depends on an earlier call.
 */
#include "OxUBrowserPageRules.h"

#include <gtest/gtest.h>

namespace {

// Pop-ups are a matter of the settings, while a new window may also open because the user clicked.
// With blocking on and no item, a click opens the window although pop-ups stay disallowed.
TEST(OxBrowserPageRules, PopupsAndNewWindows)
{
    struct Case {
        const char* Name;
        // In order: exiting, document handler present, item present, blocking on, the item's
        // flags.
        TOxPopupContext Context;
        bool UserClicked;
        bool Allowed;
        bool Opens;
    };
    // The item's flag matters only while blocking is on: an item without it still gets its pop-ups
    // when blocking is off. Exiting or a missing document handler refuses everything, even after a
    // click.
    const QList<Case> cases {
        { "no item, blocking off", { false, true, false, false, 0 }, false, true, true },
        { "no item, blocking on", { false, true, false, true, 0 }, false, false, false },
        { "no item, blocking on, after a click", { false, true, false, true, 0 }, true, false, true },
        { "item without pop-ups, blocking on", { false, true, true, true, 0 }, false, false, false },
        { "item with pop-ups, blocking on", { false, true, true, true, OxPopupsEnabled }, false, true, true },
        { "item without pop-ups, blocking off", { false, true, true, false, 0 }, false, true, true },
        { "exiting", { true, true, false, false, 0 }, true, false, false },
        { "no document handler", { false, false, false, false, 0 }, false, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxArePopupsAllowed(c.Context), c.Allowed) << c.Name;
        EXPECT_EQ(OxNewWindowAllowed(c.UserClicked, c.Context), c.Opens) << c.Name;
    }
}

TEST(OxBrowserPageRules, SettingsReachOneLinkAway)
{
    const QString item = QStringLiteral("{item}");
    // The first argument says whether the item itself is shown. Its settings travel to the next
    // page only with the flag that applies them to links.
    EXPECT_EQ(OxNextSettingsItem(true, OxPopupsApplyToLinks, item), item);
    EXPECT_EQ(OxNextSettingsItem(true, OxPopupsEnabled | OxFlashAnimEnabled, item), QString());
    // A second link away: no item is shown any more.
    EXPECT_EQ(OxNextSettingsItem(false, OxPopupsApplyToLinks, item), QString());

    struct Case {
        bool ItemShown;
        int ItemFlags;
        bool SettingsShown;
        int SettingsFlags;
        bool Hide;
    };
    // A shown item decides by its own Flash flag. Without one, carried settings decide, but only
    // if they apply to links: with flags 0 they have no say and Flash stays visible, as it does
    // when there are no settings at all.
    const QList<Case> flash {
        { true, 0, false, 0, true },
        { true, OxFlashAnimEnabled, false, 0, false },
        { false, 0, true, OxPopupsApplyToLinks, true },
        { false, 0, true, OxPopupsApplyToLinks | OxFlashAnimEnabled, false },
        { false, 0, true, 0, false },
        { false, 0, false, 0, false },
    };
    for (const Case& c : flash)
        EXPECT_EQ(OxHideFlash(c.ItemShown, c.ItemFlags, c.SettingsShown, c.SettingsFlags), c.Hide)
            << c.ItemShown << c.ItemFlags << c.SettingsShown << c.SettingsFlags;
}

// The item's title wins, then the document's, then the one from the event, and "Blank" is the last
// resort. An event title of about:blank does not count as a title, so the file name from the
// address is used instead.
TEST(OxBrowserPageRules, Titles)
{
    struct Case {
        // In order: item title, event title, document title, a value left empty in these cases,
        // and the address.
        TOxTitleContext Context;
        QString Title;
    };
    const QList<Case> cases {
        { { QStringLiteral("My item"), QStringLiteral("Event"), QStringLiteral("Doc"), {}, {} },
            QStringLiteral("My item") },
        { { {}, QStringLiteral("Event"), QStringLiteral("Doc"), {}, {} }, QStringLiteral("Doc") },
        { { {}, QStringLiteral("Event"), {}, {}, {} }, QStringLiteral("Event") },
        { { {}, {}, {}, {}, {} }, QStringLiteral("Blank") },
        { { {}, QStringLiteral("about:blank"), {}, {}, QStringLiteral("http://host/dir/page.html") },
            QStringLiteral("page.html") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxPageTitle(c.Context), c.Title) << c.Title.toStdString();
}

// The best fit is the smaller of the two view-to-picture ratios. For 2000 x 1000 in a view of 1000
// x 1000 these are 50% and 100%, so the answer is 50.
TEST(OxBrowserPageRules, PictureFit)
{
    struct Case {
        int PictureWidth, PictureHeight, ViewWidth, ViewHeight;
        int BestFit;
        // Names the side that limits the fit and its share of the view: 2000 / 1000 gives width
        // 200%.
        QString Attribute; // at zoom 100
    };
    // In the third row the ratios are 100 and 80 times, far above the upper limit of 500%. Its
    // height is 10 / 800 = 1.25%, written as 1%. When both sides fit equally, as in the last row,
    // the height is used.
    const QList<Case> cases {
        { 2000, 1000, 1000, 1000, 50, QStringLiteral("width=\"200%\"") },
        { 500, 2000, 1000, 1000, 50, QStringLiteral("height=\"200%\"") },
        { 10, 10, 1000, 800, 500, QStringLiteral("height=\"1%\"") },
        { 100, 100, 100, 100, 100, QStringLiteral("height=\"100%\"") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxBestFitPercent(c.PictureWidth, c.PictureHeight, c.ViewWidth, c.ViewHeight), c.BestFit)
            << c.PictureWidth << "x" << c.PictureHeight;
        EXPECT_EQ(OxPictureSizeAttribute(100, c.PictureWidth, c.PictureHeight, c.ViewWidth, c.ViewHeight), c.Attribute);
    }
}

TEST(OxBrowserPageRules, ReindexAfterTheIntervalOnly)
{
    // A fixed moment, so the outcome does not hang on the clock. Dates count in days, which makes
    // a minute 1 / 1440.
    const TOxDateTime now(46000.5);
    const double minute = 1.0 / 1440;
    struct Case {
        const char* Name;
        // In order: when the item was read, when it changed, when it was indexed, now, the
        // interval setting in minutes, and whether indexing is turned off.
        TOxReindexContext Context;
        bool Reindex;
    };
    // Two things must hold: a change after the last read, and an interval that has run out. Ten
    // minutes are too few without a setting but enough with "5". A setting that is not a number
    // does not count as zero, or the 20 minutes in the fourth row would be enough.
    const QList<Case> cases {
        { "changed, indexed an hour ago", { now - 2, now - 1, now - 60 * minute, now, {}, false }, true },
        { "changed, indexed 10 minutes ago", { now - 2, now - 1, now - 10 * minute, now, {}, false }, false },
        { "setting of 5 minutes", { now - 2, now - 1, now - 10 * minute, now, QStringLiteral("5"), false }, true },
        { "setting not a number", { now - 2, now - 1, now - 20 * minute, now, QStringLiteral("x"), false }, false },
        { "not changed since read", { now - 1, now - 2, now - 60 * minute, now, {}, false }, false },
        { "not to be indexed", { now - 2, now - 1, now - 60 * minute, now, {}, true }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxShouldReindex(c.Context), c.Reindex) << c.Name;
}

// Once eight entries are held, further ones are dropped rather than pushing out the oldest: of 0
// to 11, entries 0 to 7 remain.
TEST(OxBrowserPageRules, HistoryKeepsTheFirstEight)
{
    QList<TOxHistoryEntry> history;
    for (int i = 0; i < 12; ++i)
        OxAddHistoryEntry(history, { QString::number(i), QStringLiteral("http://h/%1").arg(i) });
    ASSERT_EQ(history.size(), 8);
    EXPECT_EQ(history.first().Title, QStringLiteral("0"));
    EXPECT_EQ(history.last().Title, QStringLiteral("7"));
}

// Scheme, host and port must all agree with the item's address, while the path may differ.
TEST(OxBrowserPageRules, CredentialsGoToTheItemsOwnSchemeHostAndPort)
{
    const QString item = QStringLiteral("http://site.example:8080/private/page.html");
    struct Case {
        const char* Request;
        bool Goes;
    };
    // Host names compare without regard to case but as a whole: the last row only begins with the
    // item's host, so it is refused.
    const QList<Case> cases {
        { "http://site.example:8080/other", true },
        { "http://SITE.example:8080/", true },
        { "https://site.example:8080/", false },
        { "http://site.example/", false },
        { "http://evil.example:8080/", false },
        { "http://site.example.evil:8080/", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxCredentialsMayGo(item, QString::fromLatin1(c.Request)), c.Goes) << c.Request;
    EXPECT_TRUE(OxCredentialsMayGo(QStringLiteral("http://a/"), QStringLiteral("http://a:80/x")));
}

TEST(OxBrowserPageRules, OnlyKnownFileFactsAreWritten)
{
    // Size, creation date and modification date. A size of -1 or an empty date stands for a fact
    // that is not known.
    const TOxFileFacts item { 1234, TOxDateTime(45000), TOxDateTime(45001) };
    struct Case {
        const char* Name;
        TOxFileFacts Document;
        bool Size, Created, Modified;
    };
    // A fact is written only if it is known and differs from the item's. Each one is judged alone,
    // so a new size does not cause the unknown dates to be written.
    const QList<Case> cases {
        { "nothing known", { -1, {}, {} }, false, false, false },
        { "all the same", item, false, false, false },
        { "a new size", { 99, {}, {} }, true, false, false },
        { "new dates", { -1, TOxDateTime(45002), TOxDateTime(45003) }, false, true, true },
    };
    for (const Case& c : cases) {
        const TOxFileFactsUpdate update = OxFileFactsToWrite(item, c.Document);
        EXPECT_EQ(update.SetSize, c.Size) << c.Name;
        EXPECT_EQ(update.SetCreated, c.Created) << c.Name;
        EXPECT_EQ(update.SetLastModified, c.Modified) << c.Name;
    }
}

// The link's text comes from the first source that has something: the title, the text, the alt
// text of a picture in the HTML, and last the file name in the address. Surrounding blanks are
// removed.
TEST(OxBrowserPageRules, ContextLinkTextAndSmallRules)
{
    EXPECT_EQ(OxContextLinkText(QStringLiteral(" T "), QStringLiteral("text"), {}, {}), QStringLiteral("T"));
    EXPECT_EQ(OxContextLinkText({}, QStringLiteral(" text "), {}, {}), QStringLiteral("text"));
    EXPECT_EQ(OxContextLinkText({}, {}, QStringLiteral("<img alt = ' Picture '>"), {}), QStringLiteral("Picture"));
    EXPECT_EQ(OxContextLinkText({}, {}, QStringLiteral("<img src=x>"), QStringLiteral("http://h/a/report.pdf")),
        QStringLiteral("report.pdf"));
    // Only the word false, in any case, turns it off, so an empty setting leaves Backspace
    // navigating.
    EXPECT_FALSE(OxBackspaceNavigates(QStringLiteral("fALSE")));
    EXPECT_TRUE(OxBackspaceNavigates(QString()));
    // Tags -1 and 1 step the current zoom by 10, and 0 goes back to 100 whatever it was. A tag
    // such as 150 is itself the new zoom.
    EXPECT_EQ(OxOpticalZoomForTag(-1, 100), 90);
    EXPECT_EQ(OxOpticalZoomForTag(1, 100), 110);
    EXPECT_EQ(OxOpticalZoomForTag(0, 150), 100);
    EXPECT_EQ(OxOpticalZoomForTag(150, 100), 150);
}

} // namespace
