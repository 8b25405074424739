/*
 * Checks how TOxMainWindowServices routes addresses, divides the heights of the hoist and
 * associated-items areas, copies tree settings, centres dialogs and finds the grid layout file.
 * Addresses go in through NavigateReq and come out either at a window callback or at the
 * shell-open hook, both of which are recorded here. The height functions work on a
 * TOxHoistAssHeights that they change in place, or only query. One test attaches the services to a
 * TDM1 and follows its requests through to the window callbacks; Detach has to end that
 * connection.
 */
#include "OxDataModule.h"
#include "OxMainWindowServices.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Everything handed to the desktop, in order.
class ShellOpenRecorder {
public:
    // The hook keeps a pointer to this object, so the destructor must clear it; otherwise a later
    // open would call into a destroyed recorder. For the same reason a copy would not receive
    // anything: the hook still points at the first object.
    ShellOpenRecorder()
    {
        SetShellOpenHook([this](const QString& target) {
            Opened.append(target);
            return true;
        });
    }
    ~ShellOpenRecorder() { SetShellOpenHook({}); }
    QStringList Opened;
};

// Kind is the label written by the fixture's own callbacks, telling which of them was called.
struct Routed {
    QString Kind;
    QString Url;
};

class NavigateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both callbacks append to one list, so a size of 1 shows that one opener was called and
        // the other was not.
        FServices.OnOpenItemReferenceUrl
            = [this](const QString& url, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) {
                  FRouted.append({ QStringLiteral("item"), url });
              };
        FServices.OnDocNavigate = [this](const QString& url, TOxOpenLocationModifier, TOxOpenLocation) {
            FRouted.append({ QStringLiteral("browser"), url });
        };
    }

    ShellOpenRecorder FShell;
    TOxMainWindowServices FServices;
    QList<Routed> FRouted;
};

TEST_F(NavigateTest, EachKindOfAddressGoesToItsOwnOpener)
{
    struct Case {
        const char* Url;
        const char* Kind;
        const char* Target;
    };
    // White space is cut at the ends but kept inside, as in "a b". An "@" without a scheme means
    // mail, "MAILTO:" counts in any letter case, a bare host goes to the browser, and an address
    // of nothing but white space opens nothing.
    const Case cases[] = {
        { " \tcv://{R},{E}\r\n", "item", "cv://{R},{E}" },
        { "https://example.org/a b", "browser", "https://example.org/a b" },
        { "  john.doe@example.org ", "mail", "mailto:john.doe%40example.org" },
        { "MAILTO:jane@example.org", "mail", "mailto:jane%40example.org" },
        { "example.org", "browser", "example.org" },
        { " \t\r\n", "", "" },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        FRouted.clear();
        FShell.Opened.clear();
        FServices.NavigateReq(QString::fromUtf8(c.Url), olocDefault, olmDefault, omodDefault);
        const QString kind = QLatin1String(c.Kind);
        if (kind == QLatin1String("mail")) {
            EXPECT_TRUE(FRouted.isEmpty());
            ASSERT_EQ(FShell.Opened.size(), 1);
            // QUrl::path() decodes by default, so "%40" and "@" compare as equal and the test does
            // not depend on which form is sent.
            EXPECT_EQ(QUrl(FShell.Opened[0]).path(), QUrl(QString::fromUtf8(c.Target)).path());
        } else if (kind.isEmpty()) {
            EXPECT_TRUE(FRouted.isEmpty());
            EXPECT_TRUE(FShell.Opened.isEmpty());
        } else {
            EXPECT_TRUE(FShell.Opened.isEmpty());
            ASSERT_EQ(FRouted.size(), 1);
            EXPECT_EQ(FRouted[0].Kind, kind);
            EXPECT_EQ(FRouted[0].Url, QString::fromUtf8(c.Target));
        }
    }
}

// A crafted address reaches the mail program as one recipient and nothing
// else: no second recipient, header, body or attachment.
TEST_F(NavigateTest, AHostileMailAddressStaysOneAddress)
{
    // The text after "mailto:" must survive as the recipient, character for character. A "?" that
    // stayed raw would start a query and a "#" a fragment. "a%40b" must keep its percent sign, so
    // that sign needs encoding too, or decoding would turn it into "a@b".
    const char* const addresses[] = {
        "victim@example.org?subject=x&body=y",
        "mailto:victim@example.org?bcc=spy@evil.example",
        "a@example.org&body=secret",
        "a@example.org?attach=/home/user/.ssh/id_rsa",
        "a@example.org#frag",
        "mailto:a@example.org,b@evil.example",
        "a%40b@example.org",
        "a@example.org\r\nBcc: spy",
        "mailto:a@example.org?cc=spy@evil.example",
        "\"quoted name\"@example.org",
        "a@example.org/../../etc/passwd",
        "Ünïcode@exämple.org",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        FShell.Opened.clear();
        FServices.NavigateReq(QString::fromUtf8(address), olocDefault, olmDefault, omodDefault);
        ASSERT_EQ(FShell.Opened.size(), 1);
        const QString opened = FShell.Opened[0];
        // Strict mode does not repair a badly encoded address as the default tolerant mode would,
        // so the encoding itself is tested.
        const QUrl url(opened, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << opened.toStdString();
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        EXPECT_FALSE(url.hasQuery());
        EXPECT_FALSE(url.hasFragment());
        // Leaves codes 33 to 126: spaces, line breaks and letters such as "ü" have to arrive
        // percent-encoded.
        for (const QChar c : opened)
            EXPECT_TRUE(c.unicode() > 32 && c.unicode() < 127) << "raw character in " << opened.toStdString();
        QString expected = QString::fromUtf8(address);
        // 7 is the length of "mailto:". The list above writes the scheme in lower case only, so
        // this case-sensitive test is enough.
        if (expected.startsWith(QLatin1String("mailto:")))
            expected = expected.mid(7);
        EXPECT_EQ(url.path(QUrl::FullyDecoded), expected);
    }
}

// The second argument asks to show or hide, the third to query without changing. Growing the list
// from 44 to 45 adds the same pixel to the whole area, 200 to 201; hiding puts the list back to
// its minimum of 20.
TEST(OxMainWindowServices, TheAssociatedItemsAreaIsShownFrom45Pixels)
{
    TOxHoistAssHeights heights;
    heights.HoistAss = 200;
    heights.HoistAssClient = 196;
    heights.Hoists = 152;
    heights.AssnList = 44;
    heights.AssnListMin = 20;
    EXPECT_FALSE(TOxMainWindowServices::ShowAssnList(heights, true, true));
    EXPECT_EQ(heights.AssnList, 44) << "asking changes nothing";
    EXPECT_TRUE(TOxMainWindowServices::ShowAssnList(heights, true, false));
    EXPECT_EQ(heights.AssnList, 45);
    EXPECT_EQ(heights.HoistAss, 201);
    heights.AssnList = 120;
    EXPECT_TRUE(TOxMainWindowServices::ShowAssnList(heights, true, false));
    EXPECT_EQ(heights.AssnList, 120) << "a larger area keeps its height";
    EXPECT_FALSE(TOxMainWindowServices::ShowAssnList(heights, false, false));
    EXPECT_EQ(heights.AssnList, 20);
}

TEST(OxMainWindowServices, ShowingTheHoistsGivesThemHalfThePage)
{
    struct Case {
        int Page, HoistAss, Client, Hoists, HoistsMin, AssnList;
        bool Value;
        int ExpHoistAss, ExpHoists, ExpAssnList;
        bool Shown;
    };
    // Second row: half the page is 50, the hoists lack 30, so the area grows from 200 to 230 and
    // its client height from 196 to 226. Hoists of 50 would be lower than the list's 176, so both
    // get 226 / 2 = 113. Third row: 200 - 5 = 195 is taken off 300, leaving 105.
    const Case cases[] = {
        // Half of 401 is 200: the area grows by what the hoists lack.
        { 401, 60, 56, 10, 5, 46, true, 250, 200, 46, true },
        // Hoists lower than the list afterwards: the list gets half the client height.
        { 100, 200, 196, 20, 5, 176, true, 230, 113, 113, true },
        // Hiding shrinks the area by the hoists' height above their minimum.
        { 400, 300, 296, 200, 5, 96, false, 105, 5, 96, false },
        { 400, 300, 296, 9, 0, 96, false, 291, 0, 96, false },
    };
    for (const Case& c : cases) {
        // Filled by position, so reordering the fields of TOxHoistAssHeights would silently mix up
        // the heights; the final 20 is the minimum of the list.
        TOxHoistAssHeights heights { c.Page, c.HoistAss, c.Client, c.Hoists, c.HoistsMin, c.AssnList, 20 };
        EXPECT_EQ(TOxMainWindowServices::ShowHoists(heights, c.Value, false), c.Shown);
        EXPECT_EQ(heights.HoistAss, c.ExpHoistAss);
        EXPECT_EQ(heights.Hoists, c.ExpHoists);
        EXPECT_EQ(heights.AssnList, c.ExpAssnList);
    }
}

TEST(OxMainWindowServices, TheDataModulesRequestsReachTheWindow)
{
    TDM1 dm;
    dm.SetAppState(apsRunning);
    TOxMainWindowServices services;
    TOxHoistAssHeights heights { 400, 100, 96, 50, 5, 44, 20 };
    // Hands out a copy, so a changed height reaches the window only through OnSetHeights.
    services.OnGetHeights = [&heights] { return heights; };
    services.OnSetHeights = [&heights](const TOxHoistAssHeights& changed) { heights = changed; };
    QStringList browsed;
    services.OnDocNavigate
        = [&browsed](const QString& url, TOxOpenLocationModifier, TOxOpenLocation) { browsed.append(url); };
    services.Attach(dm);
    EXPECT_TRUE(dm.RequestNavigate(QStringLiteral(" https://example.org"), olocDefault, olmDefault, omodDefault));
    EXPECT_EQ(browsed, QStringList { QStringLiteral("https://example.org") });
    // A query at height 44, one below the limit, answers false and leaves the heights alone; the
    // next call raises the list to 45.
    EXPECT_FALSE(dm.OnShowAssnList(nullptr, nullptr, false, true));
    EXPECT_TRUE(dm.OnShowAssnList(nullptr, nullptr, true, false));
    EXPECT_EQ(heights.AssnList, 45);
    EXPECT_TRUE(dm.OnShowHoists(nullptr, nullptr, true, true));
    // The services are declared after the data module and so destroyed before it. Detaching
    // empties the callbacks, which would otherwise refer to a destroyed object; the check below
    // tests for an empty callback and does not call it.
    services.Detach(dm);
    EXPECT_FALSE(dm.OnShowHoists);
}

TEST(OxMainWindowServices, NewTreesTakeTheTopTreesSettings)
{
    TOxMainWindowServices services;
    QObject top;
    // Setting an undeclared name on a QObject creates a dynamic property, so plain objects can
    // take the place of real trees.
    top.setProperty("showHint", true);
    top.setProperty("multiSelect", 2);
    services.TopNavTree = &top;
    services.NavTreeProperties
        = { QStringLiteral("showHint"), QStringLiteral("multiSelect"), QStringLiteral("absent") };
    QObject hoist;
    services.NavTreeHook(&hoist);
    EXPECT_EQ(hoist.property("showHint"), QVariant(true));
    EXPECT_EQ(hoist.property("multiSelect"), QVariant(2));
    // A listed property that the top tree lacks is not created on the new tree.
    EXPECT_FALSE(hoist.property("absent").isValid());

    QObject dropTarget;
    dropTarget.setProperty("acceptedFormats", QStringList { QStringLiteral("text/plain") });
    services.TopTreeDropTarget = &dropTarget;
    services.DropTargetProperties = { QStringLiteral("acceptedFormats") };
    QObject newTarget;
    services.DropTextTargetHook(&newTarget);
    EXPECT_EQ(newTarget.property("acceptedFormats").toStringList(), QStringList { QStringLiteral("text/plain") });
}

TEST(OxMainWindowServices, DialogsAreCentredOnTheirControlWithIntegerHalving)
{
    // Each size is halved before subtracting: 50 + 41 / 2 - 100 / 2 = 50 + 20 - 50 = 20. Halving
    // the difference instead would give 21 here, and 769 in place of 770 below.
    EXPECT_EQ(TOxMainWindowServices::CenterOn(QRect(100, 50, 301, 41), QSize(200, 100)), QPoint(150, 20));
    EXPECT_EQ(TOxMainWindowServices::CenterOn(QRect(0, 0, 1920, 1080), QSize(381, 201)), QPoint(770, 440));
}

TEST(OxMainWindowServices, TheGridLayoutIsRestoredOnlyFromAnExistingFile)
{
    QTemporaryDir folder;
    EXPECT_TRUE(TOxMainWindowServices::AssnGridLayoutFile(folder.path()).isEmpty());
    EXPECT_TRUE(TOxMainWindowServices::AssnGridLayoutFile(folder.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(TOxMainWindowServices::AssnGridLayoutFile(QString()).isEmpty());
    QFile file(folder.filePath(QStringLiteral("DetAssnGridView.ini")));
    // Creating the file is enough, even with no content: only its existence decides whether a path
    // is returned.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(TOxMainWindowServices::AssnGridLayoutFile(folder.path()), file.fileName());
}

} // namespace
