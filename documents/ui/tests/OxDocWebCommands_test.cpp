/*
 * Drives the document layer's web commands through the real main window's menus, for items filed
 * in the top tree. A test first creates and selects an item, because the commands act on the
 * tree's selection, and then runs a menu action whose modal form is handed to a callback. That
 * callback runs while the triggered action is still blocked in the form, so the variables it
 * captures are filled in by the time the helper returns. Outcomes are then checked outside the
 * form, in the repository, the highlight storage, the offline cache or a browser page.
 */
#include "OxBrowserView.h"
#include "OxDataModule.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxFormBulkUrlModify.h"
#include "OxFormImportWebContent.h"
#include "OxFormMain.h"
#include "OxFormManageDynSiteParams.h"
#include "OxFormSynchronize.h"
#include "OxMainActions.h"
#include "OxOfflineCache.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocHighlights.h"
#include "OxUDocumentsUi.h"
#include "OxUHostInfo.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeView.h"
#include "OxUWebCache.h"
#include "OxUWorkOffline.h"
#include "support/OxDocumentsWindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <OxUiTestSupport.h>
#include <support/OxBrowserTestSupport.h>
#include <support/OxHttpTestServer.h>
#include <support/OxMainWindowTest.h>

#include <gtest/gtest.h>

namespace {

// The real main window with the document layer, a web page item of the
// top tree selected.
class DocWebCommandsTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
        Start();
    }

    // A web page item below the top tree's root, selected there; with a
    // folder caption, the page goes into a new folder, which is selected.
    std::shared_ptr<IOxCvItem> SelectNewPage(const QString& caption, const QString& url, const QString& folder = {})
    {
        TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
        const qint32 session = DM1()->MainContext()->GetSessionHandle(svcs);
        // Pages go below the item that the visible tree has as its root, so that the tree can show
        // them.
        auto root = svcs->GetItem(session, window->Core().TopNavTree()->RootItemId.EntityId);
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relship;
        if (!folder.isEmpty()) {
            std::shared_ptr<IOxCvItem> made;
            CreateChildItem(OxItemTypeFolder, root, folder, made, relship);
            // From here on the folder takes the root's place, so the page is created inside it and
            // not beside it.
            root = made;
        }
        CreateChildItem(OxItemTypeFile, root, caption, item, relship);
        // The address belongs to the file interface and not to IOxCvItem, so it is reached through
        // a cast.
        dynamic_cast<IOxCvFileItem*>(item.get())->SetUrl(url);
        // The address is committed before the tree is searched and the item selected, so the
        // command that follows works on the finished item.
        GetCmdServices()->CommitUpdates();
        // With a folder given it is the folder that gets selected, yet the page is still what is
        // returned. Null means that the entry did not turn up in the tree.
        return Select(folder.isEmpty() ? caption : folder) ? item : nullptr;
    }

    bool Select(const QString& caption)
    {
        TOxNavTreeView* tree = window->TopNavTree();
        QModelIndexList hits;
        // A new node may reach the tree a little later, so the search is repeated for up to 5
        // seconds. EXPECT_TRUE only records a failure, which is why the empty result is tested
        // again below.
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                // Searches from the first row through all levels and stops at one hit. The first
                // node with the caption wins, so a test needs captions that are unique in the
                // tree.
                hits = tree->model()->match(
                    tree->model()->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
                return !hits.isEmpty();
            },
            5000));
        if (hits.isEmpty())
            return false;
        // ClearAndSelect drops the previous selection, so the commands see exactly one selected
        // item.
        tree->selectionModel()->select(hits.first(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tree->setFocus();
        return true;
    }

    // The action as a menu of the window holds it.
    QAction* MenuAction(const QString& name)
    {
        // A std::function is used because the lambda has to call itself. The search goes depth
        // first, testing an entry's own name before its submenu, and the first match ends it.
        std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
            for (QAction* action : menu->actions()) {
                if (action->objectName() == name)
                    return action;
                if (action->menu())
                    if (QAction* found = find(action->menu()))
                        return found;
            }
            return nullptr;
        };
        for (QAction* top : window->menuBar()->actions())
            if (top->menu())
                if (QAction* found = find(top->menu()))
                    return found;
        return nullptr;
    }

    // Triggers the menu entry once it is enabled; what the modal form
    // shown meanwhile holds is looked at, then it closes.
    bool RunFromMenu(const QString& name, const std::function<void(QWidget* form)>& look)
    {
        QAction* action = MenuAction(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        if (!action)
            return false;
        // The enabled state is only as fresh as the last UpdateAction() call, so the action is
        // updated here and again in every round of the wait. Polling isEnabled() alone could go on
        // seeing the state from before the selection.
        window->Actions()->UpdateAction(action);
        if (!OxWaitUntil(
                [&] {
                    window->Actions()->UpdateAction(action);
                    return action->isEnabled();
                },
                5000)) {
            ADD_FAILURE() << name.toStdString() << " stays disabled";
            return false;
        }
        // Stays false when no modal form comes up, so the caller's EXPECT_TRUE on the result also
        // proves that its checks were run.
        bool shown = false;
        // This has to be set up before trigger(), which does not return while the modal form is
        // open.
        OxWhenModal([&] {
            QWidget* form = QApplication::activeModalWidget();
            shown = form != nullptr;
            if (!form)
                return;
            // An ASSERT that fails inside look() leaves only that callback, so the form is still
            // closed afterwards and the test cannot hang in it.
            look(form);
            // look() may already have ended the form, for instance by clicking a wizard's finish
            // button, so only a visible form is closed.
            if (form->isVisible())
                form->close();
        });
        action->trigger();
        return shown;
    }
};

} // namespace

// Each command has to open its own form class. The first two forms must also have taken over the
// selected page: the import as its address, the synchronisation as its single root.
TEST_F(DocWebCommandsTest, EachWebCommandOpensItsFormFromTheMenusForTheSelectedItem)
{
    const QString url = QStringLiteral("http://pages.example/start.html");
    const auto item = SelectNewPage(QStringLiteral("Start Page"), url);
    ASSERT_NE(item, nullptr);

    // The selected page is the import's start and the synchronisation's root.
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocImportWebContent"), [&](QWidget* form) {
        ASSERT_NE(qobject_cast<TFormImportWebContent*>(form), nullptr);
        EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("edtUrl"))->text(), url);
    }));
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocSynchronizeTopics"), [&](QWidget* form) {
        auto* sync = qobject_cast<TFormSynchronize*>(form);
        ASSERT_NE(sync, nullptr);
        ASSERT_EQ(sync->Tree().Roots().size(), 1);
        EXPECT_EQ(sync->Tree().Roots().first()->Caption, QStringLiteral("Start Page"));
        EXPECT_EQ(sync->Tree().Roots().first()->Page.Url, url);
        // Stored where the browser serves pages from offline.
        EXPECT_NE(TOxOfflineCache::Instance().Cache(), nullptr);
    }));
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocManageDynSiteParams"),
        [&](QWidget* form) { EXPECT_NE(qobject_cast<TFormManageDynSiteParams*>(form), nullptr); }));
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocBulkUrlModify"),
        [&](QWidget* form) { EXPECT_NE(qobject_cast<TFormBulkUrlModify*>(form), nullptr); }));
}

// Here the folder is selected and the page lies one level below it, so the page only counts as
// found once the folder's node has been expanded.
TEST_F(DocWebCommandsTest, TheSynchronisationTreeLoadsASelectedFoldersPagesFromTheRepository)
{
    const QString url = QStringLiteral("http://pages.example/deep.html");
    ASSERT_NE(SelectNewPage(QStringLiteral("Deep Page"), url, QStringLiteral("Reading")), nullptr);
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocSynchronizeTopics"), [&](QWidget* form) {
        auto* sync = qobject_cast<TFormSynchronize*>(form);
        ASSERT_NE(sync, nullptr);
        ASSERT_EQ(sync->Tree().Roots().size(), 1);
        TOxSyncNode* folder = sync->Tree().Roots().first().get();
        EXPECT_EQ(folder->Caption, QStringLiteral("Reading"));
        // The mark announces children before the node is opened; Expand() must be called before
        // Children is read.
        EXPECT_TRUE(folder->HasChildrenMark);
        sync->Tree().Expand(folder);
        ASSERT_EQ(folder->Children.size(), 1);
        EXPECT_EQ(folder->Children.first()->Caption, QStringLiteral("Deep Page"));
        EXPECT_EQ(folder->Children.first()->Page.Url, url);
    }));
}

TEST_F(DocWebCommandsTest, TheBatchChangeRewritesTheItemAndTheHighlightedDocumentInTheRepository)
{
    const QString oldUrl = QStringLiteral("http://old.example/a.html");
    const QString newUrl = QStringLiteral("https://new.example/a.html");
    const auto item = SelectNewPage(QStringLiteral("Moved Page"), oldUrl);
    ASSERT_NE(item, nullptr);
    TOxIEHighlightStorageRepository& highlights = DocHighlights().HighlightStorage();
    // The highlighted document gets the same address as the item, so that one change has to reach
    // two stores.
    highlights.AddDocument(oldUrl, QStringLiteral("Moved"), QStringLiteral("<p>text</p>"));
    // Without this check, the later test that the old address is gone could pass although the
    // document had never been stored.
    ASSERT_TRUE(highlights.DocumentExists(oldUrl));

    // Starts at a value no row count can have, so a callback that never ran is not mistaken for an
    // empty grid.
    int rows = -1;
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocBulkUrlModify"), [&](QWidget* form) {
        auto* wizard = qobject_cast<TFormBulkUrlModify*>(form);
        ASSERT_NE(wizard, nullptr);
        // The wizard has to be walked in order: the first step is left as it stands, the second
        // takes pattern and replacement, the third lists the hits in the grid.
        wizard->Next();
        wizard->findChild<QLineEdit*>(QStringLiteral("edtPattern"))->setText(QStringLiteral("http://old.example/"));
        wizard->findChild<QLineEdit*>(QStringLiteral("edtReplacement"))
            ->setText(QStringLiteral("https://new.example/"));
        wizard->Next();
        rows = wizard->Grid()->topLevelItemCount();
        // Every row is ticked explicitly, so the test does not depend on how the grid is ticked at
        // first.
        for (int row = 0; row < rows; ++row)
            wizard->Grid()->topLevelItem(row)->setCheckState(0, Qt::Checked);
        wizard->Next();
        // The answer is queued before the click, because the completion message appears while
        // click() is still running.
        prompter.Answer(mrOk);
        wizard->findChild<QPushButton*>(QStringLiteral("btnFinish"))->click();
    }));
    // One row holds the item and the highlighted document of one address.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Modification completed successfully"));
    // The item is looked up again by its id, so that the check does not rest on the object this
    // test has been holding since before the change.
    const auto stored = FindItem(item->GetRQId(), true);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(dynamic_cast<IOxCvFileItem*>(stored.get())->GetUrl(), newUrl);
    // Both addresses are checked, since a document copied to the new address but left at the old
    // one would satisfy the first check alone.
    EXPECT_TRUE(highlights.DocumentExists(newUrl));
    EXPECT_FALSE(highlights.DocumentExists(oldUrl));
}

// The start page has three links, of which two must become items: Alpha and Beta, but not Home,
// which leads back to the page itself.
TEST_F(DocWebCommandsTest, AnImportFromTheMenuMakesTheLinksItemsBelowTheSelectedPage)
{
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // The link back to the page itself is an address of the item's own path.
    OxWriteTestFile(site.path(), QStringLiteral("start.html"),
        "<html><head><title>Start</title></head><body><a href='a.html'>Alpha</a>"
        " <a href='b.html'>Beta</a> <a href='start.html'>Home</a></body></html>");
    // The server offers its root directory under /files/, so start.html in the directory is
    // fetched as /files/start.html.
    const QString url = server.Url(QStringLiteral("/files/start.html"));
    const auto item = SelectNewPage(QStringLiteral("Site Start"), url);
    ASSERT_NE(item, nullptr);

    // Takes the result of RunImport() out of the callback; it stays false if an assertion there
    // fails first.
    bool imported = false;
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocImportWebContent"), [&](QWidget* form) {
        auto* import = qobject_cast<TFormImportWebContent*>(form);
        ASSERT_NE(import, nullptr);
        imported = import->RunImport();
    }));
    EXPECT_TRUE(imported);

    // Read back from the repository, not from what the import held.
    const auto stored = FindItem(item->GetRQId(), true);
    ASSERT_NE(stored, nullptr);
    QStringList children;
    auto iterator = stored->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const auto relationship = iterator->GetCurrent();
        const auto child = FindItem(relationship->GetToItemRQId(), true);
        auto* file = dynamic_cast<IOxCvFileItem*>(child.get());
        // A child that is not a file item has no address to compare, so the test ends here.
        ASSERT_NE(file, nullptr);
        // Caption and address are joined into one string, so an address under the wrong caption
        // fails as well.
        children << relationship->GetCaption() + QStringLiteral(" ") + file->GetUrl();
    }
    // Sorting makes the comparison independent of the order in which the import created the items.
    children.sort();
    // The whole list is compared, so an additional item for the Home link would make the test fail
    // as surely as a missing one.
    EXPECT_EQ(children,
        (QStringList { QStringLiteral("Alpha ") + server.Url(QStringLiteral("/files/a.html")),
            QStringLiteral("Beta ") + server.Url(QStringLiteral("/files/b.html")) }));
}

TEST_F(DocWebCommandsTest, APageSynchronisedFromTheMenuShowsOfflineWithItsServerGone)
{
    // The run goes out only where the machine has a network to go out on.
    if (!IsNetworkConnected())
        GTEST_SKIP() << "No network interface is up";
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    OxWriteTestFile(site.path(), QStringLiteral("kept.html"),
        "<html><head><title>Kept</title></head><body><p>Words kept for the road</p></body></html>");
    // Held by pointer so that the server can be stopped in the middle of the test, before the page
    // is opened again.
    auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), site.path() });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString url = server->Url(QStringLiteral("/files/kept.html"));
    const auto item = SelectNewPage(QStringLiteral("Kept Page"), url);
    ASSERT_NE(item, nullptr);
    // SelectNewPage() has already committed the item, so this later change needs a commit of its
    // own before the command runs.
    dynamic_cast<IOxCvFileItem*>(item.get())->SetSupportOffline(true);
    GetCmdServices()->CommitUpdates();

    QString result;
    EXPECT_TRUE(RunFromMenu(QStringLiteral("actDocSynchronizeTopics"), [&](QWidget* form) {
        auto* sync = qobject_cast<TFormSynchronize*>(form);
        ASSERT_NE(sync, nullptr);
        ASSERT_EQ(sync->TreeView()->topLevelItemCount(), 1);
        // The row is ticked before Synchronize() is called, so that the run has this page to
        // fetch.
        sync->TreeView()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        sync->Synchronize();
        // The label is read inside the callback because RunFromMenu() closes the form right after
        // it.
        result = sync->findChild<QLabel*>(QStringLiteral("lblResult"))->text();
    }));
    EXPECT_EQ(result, QStringLiteral("Synchronization completed successfully."));
    ASSERT_NE(TOxOfflineCache::Instance().Cache(), nullptr);
    // Checked while the server still runs, so a page that was never stored shows up here and not
    // only as an empty page later.
    EXPECT_TRUE(TOxOfflineCache::Instance().Cache()->IsUrlInCache(url));

    // With the server gone and offline mode on, the page text can only come from what the
    // synchronisation stored.
    server.reset();
    SetWorkingOffline(true);
    TFormBrowser* page = OxFormOf(DocCmdH()->Navigate(url));
    QString text;
    const bool shown = OxWaitUntil(
        [&] {
            if (page->BrowserView()->IsLoading())
                return false;
            // The text arrives through a callback, so an inner wait gives it up to 2 seconds. If
            // it lacks "road", the outer wait tries again until its 60 seconds are over.
            page->BrowserView()->PageText([&text](const QString& shownText) { text = shownText; });
            return OxWaitUntil([&] { return !text.isEmpty(); }, 2000) && text.contains(QLatin1String("road"));
        },
        60000);
    // Offline mode is switched off before the result is judged, so a failure here does not carry
    // it into later tests.
    SetWorkingOffline(false);
    EXPECT_TRUE(shown) << text.toStdString();
}

TEST_F(DocWebCommandsTest, ImportWantsOneWebPageWithoutStoredContentSynchronisationAnyItems)
{
    // One row describes an item to create and, in Import, whether the import command must be
    // enabled for it. Synchronisation has no column because it must be enabled for every row.
    struct TCase {
        const char* Caption;
        quint8 Type;
        QString Url;
        bool Stored;
        bool Import;
    };
    const QString localFile = user.Path(QStringLiteral("page.html"));
    // Creates an empty file, so the local address names something that exists. The temporary QFile
    // closes it at the end of the statement.
    QFile(localFile).open(QIODevice::WriteOnly);
    // The first row is the only one that can be imported, and the others each lack something it
    // has: "Captured Page" differs only in its stored content, "No Address" and "Local File" in
    // the address, and "A Note" in its type.
    const TCase cases[] = {
        { "Web Page", OxItemTypeFile, QStringLiteral("https://pages.example/p.html"), false, true },
        { "Captured Page", OxItemTypeFile, QStringLiteral("https://pages.example/c.html"), true, false },
        { "No Address", OxItemTypeFile, QString(), false, false },
        { "Local File", OxItemTypeFile, localFile, false, false },
        { "A Note", OxItemTypeNote, QString(), false, false },
    };
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    const qint32 session = DM1()->MainContext()->GetSessionHandle(svcs);
    auto root = svcs->GetItem(session, window->Core().TopNavTree()->RootItemId.EntityId);
    for (const TCase& row : cases) {
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relship;
        CreateChildItem(row.Type, root, QLatin1String(row.Caption), item, relship);
        // Address and stored flag exist only on file items; an item without that interface is left
        // as it was created.
        if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get())) {
            file->SetUrl(row.Url);
            file->SetIsContentStored(row.Stored);
        }
    }
    GetCmdServices()->CommitUpdates();
    QAction* import = MenuAction(QStringLiteral("actDocImportWebContent"));
    QAction* sync = MenuAction(QStringLiteral("actDocSynchronizeTopics"));
    ASSERT_NE(import, nullptr);
    ASSERT_NE(sync, nullptr);
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Caption);
        ASSERT_TRUE(Select(QLatin1String(row.Caption)));
        // The states are read straight after one update and not polled as in RunFromMenu(),
        // because for four of the five rows a disabled import is the right answer.
        window->Actions()->UpdateAction(import);
        window->Actions()->UpdateAction(sync);
        EXPECT_EQ(import->isEnabled(), row.Import);
        EXPECT_TRUE(sync->isEnabled());
    }
}
