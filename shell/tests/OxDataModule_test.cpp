/*
 * Checks the shell's data module: its registration behind DM1() and AppServices(), the user name
 * and redirect address it builds, the control references and image indexes it keeps, and the hooks
 * through which it asks the main window for something. Each test makes its own TDM1 as a local,
 * because a second one cannot be constructed while the first lives. The hooks are assignable
 * members, and the tests pin what a request does with its hook assigned and without it.
 */
#include "OxDataModule.h"

#include "OxUClipFormats.h"
#include "OxUCvServices.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

namespace {

TEST(DataModule, OneInstanceReachedProcessWide)
{
    EXPECT_EQ(DM1(), nullptr);
    {
        // The inner scope ends the module's life before the last two checks, which expect both
        // global pointers to be null again.
        TDM1 dm;
        EXPECT_EQ(DM1(), &dm);
        // The refused construction must leave the first module registered, which the next line
        // checks.
        EXPECT_THROW(TDM1 second, EOxCmdHException);
        EXPECT_EQ(DM1(), &dm);
        // The state lives in the application services, shared with the foundation.
        ASSERT_NE(AppServices(), nullptr);
        EXPECT_EQ(dm.GetAppState(), apsCreated);
        dm.SetAppState(apsExiting);
        EXPECT_TRUE(AppServices()->IsExiting());
        EXPECT_TRUE(dm.IsExiting());
        // An ASSERT, because index 13 below is the last of the 14 formats and must not be asked
        // for when there are fewer.
        ASSERT_EQ(dm.ClipboardFormatCount(), 14);
        EXPECT_EQ(dm.ClipboardFormat(0), GetClipboardFormatId(QStringLiteral("Cv Items")));
        EXPECT_EQ(ClipboardFormatToName(dm.ClipboardFormat(13)), QStringLiteral("Paste Succeeded"));
    }
    EXPECT_EQ(DM1(), nullptr);
    EXPECT_EQ(AppServices(), nullptr);
}

TEST(DataModule, UserFullName)
{
    struct Case {
        QString First, Last, LastFirst, FirstLast;
    };
    const Case cases[] = {
        { QStringLiteral("Ada"), QString(), QStringLiteral("Ada"), QStringLiteral("Ada") },
        { QString(), QStringLiteral("Lovelace"), QStringLiteral("Lovelace"), QStringLiteral("Lovelace") },
        { QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Lovelace, Ada"),
            QStringLiteral("Ada Lovelace") },
        { QString(), QString(), QString(), QString() },
    };
    TDM1 dm;
    // One module serves all cases, so both names are set each time. With one name empty the other
    // stands alone, without the comma or the space that joins two.
    for (const Case& c : cases) {
        dm.UserFirstName = c.First;
        dm.UserLastName = c.Last;
        EXPECT_EQ(dm.GetUserFullName(true), c.LastFirst);
        EXPECT_EQ(dm.GetUserFullName(false), c.FirstLast);
    }
}

TEST(DataModule, RedirectUrlEncodesEveryValue)
{
    TDM1 dm;
    dm.ProductVersion = QStringLiteral("2.2.0");
    EXPECT_EQ(dm.BuildRedirectUrl(QStringLiteral("Downloads")),
        TDM1::DefaultProductWebAddress
            + QStringLiteral("/redirect.asp?Target=Downloads&ProductName=Corvelle&Edition=Professional&Release=2.2.0"));

    // Left raw, the ampersands in the version and the target would split the query into six items
    // instead of the four counted below.
    dm.ProductVersion = QStringLiteral("2.2 beta&1");
    const QUrl url(dm.BuildRedirectUrl(QStringLiteral("Tips & Tricks=new")));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 4);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Target"), QUrl::FullyDecoded), QStringLiteral("Tips & Tricks=new"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Release"), QUrl::FullyDecoded), QStringLiteral("2.2 beta&1"));
    EXPECT_FALSE(url.toString(QUrl::FullyEncoded).contains(QLatin1Char(' ')));
}

TEST(DataModule, ControlReferencesGoNullWithTheControl)
{
    TDM1 dm;
    auto* hoists = new QObject;
    dm.SetControl(QStringLiteral("PgCtlHoists"), hoists);
    EXPECT_EQ(dm.GetControl(QStringLiteral("PgCtlHoists")), hoists);
    // The test deletes the control itself; the module must notice that and answer null, not a
    // dangling pointer.
    delete hoists;
    EXPECT_EQ(dm.GetControl(QStringLiteral("PgCtlHoists")), nullptr);
    EXPECT_EQ(dm.GetControl(QStringLiteral("Unknown")), nullptr);
}

TEST(DataModule, SystemImagesAreCopiedOnce)
{
    TDM1 dm;
    QList<int> copied;
    int nextIndex = 10;
    dm.OnCopyItemTypeImage = [&](int systemIndex) {
        if (systemIndex == 99)
            return -1; // the system list has no such image
        copied.append(systemIndex);
        return nextIndex++;
    };
    // The first request copies image 5 and gets 10. The second is answered from the remembered
    // index, so image 3 gets 11 and not 12.
    EXPECT_EQ(dm.GetItemTypeImageForSystemImage(5), 10);
    EXPECT_EQ(dm.GetItemTypeImageForSystemImage(5), 10);
    EXPECT_EQ(dm.GetItemTypeImageForSystemImage(3), 11);
    // The hook would accept -2 and record it, so the check of copied below also shows that a
    // negative index is turned away before the hook.
    EXPECT_EQ(dm.GetItemTypeImageForSystemImage(-2), -1);
    EXPECT_EQ(dm.GetItemTypeImageForSystemImage(99), -1);
    EXPECT_EQ(copied, (QList<int> { 5, 3 }));
    // The page tabs keep copies of their own; without a hook nothing is copied.
    EXPECT_EQ(dm.GetPageTabImageForSystemImage(5), -1);
}

TEST(DataModule, RequestsToTheMainWindow)
{
    TDM1 dm;
    try {
        dm.IsSplitViewVisible();
        FAIL();
    } catch (const EOxCmdHException& e) {
        EXPECT_EQ(e.ErrorCode(), 120);
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("OnSplitPanelVisCtrl event not connected."));
    }
    EXPECT_THROW(dm.SetSplitViewVisible(true), EOxCmdHException);
    bool shown = false;
    // One hook both reports and sets: with readOnly it leaves shown alone and only returns it.
    dm.OnSplitPanelVisCtrl = [&shown](QObject*, QObject*, bool value, bool readOnly) {
        if (!readOnly)
            shown = value;
        return shown;
    };
    dm.SetSplitViewVisible(true);
    EXPECT_TRUE(dm.IsSplitViewVisible());

    // Unlike the split view, navigation without a hook is no error; the request just answers
    // false.
    EXPECT_FALSE(dm.RequestNavigate(QStringLiteral("cv://x"), olocDefault, olmDefault, omodDefault));
    QString navigated;
    dm.OnNavigateReq = [&navigated](const QString& url, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) {
        navigated = url;
    };
    EXPECT_TRUE(dm.RequestNavigate(QStringLiteral("cv://x"), olocDefault, olmDefault, omodDefault));
    EXPECT_EQ(navigated, QStringLiteral("cv://x"));
    dm.RequestToolbarUpdate(); // unassigned: nothing happens
}

TEST(DataModule, SearchTermsAndHandlers)
{
    TDM1 dm;
    dm.SetSearchTerms({ QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("BETA") });
    // The terms are sorted without regard to case, and "BETA" is dropped as a repeat of "beta",
    // whose spelling came first.
    EXPECT_EQ(dm.SearchTerms(), (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta") }));
    QObject a;
    QObject b;
    dm.AddCmdHandler(&b);
    dm.AddCmdHandler(&a);
    dm.AddCmdHandler(&a);
    ASSERT_EQ(dm.CmdHandlers().size(), 2);
    // The handlers are held once each, in pointer order. std::less is used because the built-in
    // comparison promises no order for pointers to unrelated objects.
    EXPECT_TRUE(std::less<QObject*>()(dm.CmdHandlers().at(0), dm.CmdHandlers().at(1)));
    dm.RemoveCmdHandler(&a);
    EXPECT_EQ(dm.CmdHandlers(), QList<QObject*> { &b });
    EXPECT_EQ(dm.GetDefaultReposContext(), 0); // no repositories controller
}

} // namespace
