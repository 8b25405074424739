/*
 * Checks that opening an item puts a site's registered parameter at the value of the last visit,
 * without changing the address stored in the item. The item is saved with sid=OLD, a visit to the
 * same page then brings sid=NEW, and the opened item must show the new value. The parameter is
 * registered before the visit so that the handler can pick the value up from it.
 */
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxTestSupport.h"
#include "OxUCvFileItem.h"
#include "OxUDocCmdH.h"
#include "OxUDynSiteParams.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

class DocCmdHSiteParamsTest : public CmdTest {
protected:
    void SetUp() override
    {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        CmdTest::SetUp();
        OxInstallDocForms();
    }
};

} // namespace

TEST_F(DocCmdHSiteParamsTest, AnItemOpensWithTheValueOfTheLastVisitAndKeepsItsAddress)
{
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    OxWriteTestFile(site.path(), QStringLiteral("p.html"), "<html><body><p>Shop</p></body></html>");
    TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const QString stored = server.Url(QStringLiteral("/files/p.html?sid=OLD&id=7"));
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Shop"), &place);
    std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(stored);
    Commit();

    TOxDocCmdH handler;
    QString id;
    // Chopping one character drops the final slash, so the site is registered as scheme, host and
    // port only.
    handler.DynSiteParamCtlr().AddParam(server.Url(QStringLiteral("/")).chopped(1), QStringLiteral("sid"), id);
    // A visit hands out a new value.
    TFormBrowser* browser = OxFormOf(handler.Navigate(server.Url(QStringLiteral("/files/p.html?sid=NEW&id=3"))));
    ASSERT_TRUE(OxWaitUntil(
        [&] { return !browser->BrowserView()->IsLoading() && browser->PageUrl().contains(QStringLiteral("id=3")); },
        60000));

    handler.OpenItem(FindRelship(place->GetRQId(), true), olocDefault, olmDefault, omodDefault);
    // Only sid is carried over from the visit: OLD becomes NEW, while id stays at the item's 7 and
    // doesn't take the visit's 3.
    const QString applied = server.Url(QStringLiteral("/files/p.html?sid=NEW&id=7"));
    EXPECT_TRUE(OxWaitUntil([&] { return browser->PageUrl() == applied; }, 60000)) << browser->PageUrl().toStdString();
    auto reread = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(item->GetRQId(), true));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetUrl(), stored);
}
