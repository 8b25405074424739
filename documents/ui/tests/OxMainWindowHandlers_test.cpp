/*
 * Starts the real main window for a scoped user with the default repositories and follows it
 * through two tests. One goes from the post-start timer through copying tree items to the
 * clipboard to a refused and then an allowed close; the other looks at which repository takes the
 * page highlights. The command and document layers are installed before the window is built, and
 * window and tests share one set of locators. Saved settings are read back through those locators,
 * so a stored value can be told from one merely held by the live handler.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUClipFormats.h"
#include "OxUCommandsUi.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocHighlights.h"
#include "OxUDocumentsUi.h"
#include "OxUDropSource.h"
#include "OxUMainCmdH.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeView.h"
#include "OxXMLStore.h"

#include <QAction>
#include <QDir>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTest>

#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// A handler of another area that the test lets refuse the close.
class RefusingHandler : public TOxBaseCmdH {
public:
    // Counts the question whether or not the close is then allowed, so a test can tell that the
    // window asked this handler and how often. It refuses until AllowClose is set.
    bool CloseQuery() override
    {
        ++Asked;
        return AllowClose;
    }
    bool AllowClose = false;
    int Asked = 0;
};

// The real main window started after the command and document layers were
// installed, as the program starts it.
class MainWindowHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        InstallCommandsUi();
        InstallDocumentsUi();
        locators = std::make_unique<TDMLocators>();
        // The repositories are put in place before the window is built on the same locators, so
        // its start finds them.
        dbDir = user.PlaceDefaultRepositories(*locators);
        window = std::make_unique<TFormMain>(*locators);
        window->OnEndProcess = [this](int code) { endedWith = code; };
    }
    void TearDown() override
    {
        // A test may have registered a handler that lives on its own stack and is gone by now, so
        // the slot is emptied before the window is torn down. The window goes before the locators
        // it was built on.
        SetCmdHandler(chkNotes, nullptr);
        window.reset();
        locators.reset();
    }

    QString StoredMainSetting(const QString& name)
    {
        QString value;
        WithUserSettings(*locators, false, [&](TOxXMLStore& store) {
            // Without the key the value stays empty, so a setting that was never saved fails a
            // comparison with any non-empty text.
            if (TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("MainCmdH"), false))
                value = key->ReadString(name);
        });
        return value;
    }

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TFormMain> window;
    QString dbDir;
    int endedWith = -1;
};

} // namespace

TEST_F(MainWindowHandlersTest, TheMainHandlerLivesWithTheWindow)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->PostStartTimer().isActive());
    // Restarting with 0 lets the timer fire on the next pass of the event loop instead of after
    // its own interval. The wait runs that loop until the timer is done.
    window->PostStartTimer().start(0);
    ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 5000));
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(CmdHandler(chkMain), handler);
    EXPECT_NE(CmdHandler(chkDocument), nullptr);

    // Three items of the top tree selected, their URLs on the clipboard.
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    ASSERT_NE(svcs, nullptr);
    const qint32 session = DM1()->MainContext()->GetSessionHandle(svcs);
    auto root = svcs->GetItem(session, window->Core().TopNavTree()->RootItemId.EntityId);
    ASSERT_NE(root, nullptr);
    QList<TOxRQId> items;
    for (const char* caption : { "First", "Second", "Third" }) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> relship;
        CreateChildItem(OxItemTypeNote, root, QLatin1String(caption), item, relship);
        items << item->GetRQId();
    }
    GetCmdServices()->CommitUpdates();
    TOxNavTreeView* tree = window->TopNavTree();
    QModelIndexList selected;
    // The tree may show the committed items only after a while, so the list is rebuilt on each
    // poll. Without the clear, a poll finding two captions and the next finding three would add up
    // to five, and the size would never be 3.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            selected.clear();
            for (const char* caption : { "First", "Second", "Third" }) {
                const auto hits = tree->model()->match(
                    tree->model()->index(0, 0), Qt::DisplayRole, QLatin1String(caption), 1, Qt::MatchExactly);
                if (!hits.isEmpty())
                    selected << hits.first();
            }
            return selected.size() == 3;
        },
        5000));
    // Select adds each row to the selection; a clearing flag would leave only "Third" selected.
    for (const QModelIndex& index : selected)
        tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->setFocus();
    QAction* copy = window->Actions()->Action(QStringLiteral("actCopyCvItemRefsToClipboard"));
    ASSERT_NE(copy, nullptr);
    // The action is refreshed and its enabled state awaited first, because triggering a disabled
    // action does nothing.
    window->Actions()->UpdateAction(copy);
    ASSERT_TRUE(OxWaitUntil([&] { return copy->isEnabled(); }, 5000));
    copy->trigger();
    const QMimeData* clipboard = OxClipboardData();
    ASSERT_NE(clipboard, nullptr);
    QStringList urls = clipboard->text().split(QLatin1Char(','));
    QStringList expected;
    for (const TOxRQId& id : items)
        expected << OxItemReferenceUrl(id);
    // Sorting both lists makes the order of the URLs irrelevant, while a missing, extra or doubled
    // one still fails.
    urls.sort();
    expected.sort();
    EXPECT_EQ(urls, expected);

    // Another area refusing keeps the window open.
    RefusingHandler notes;
    SetCmdHandler(chkNotes, &notes);
    // Set before the refused close and looked up in the store after the allowed one, so the change
    // also has to survive the refusal.
    handler->Settings.SetValue(QStringLiteral("BrowserTextZoom"), QStringLiteral("3"));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(notes.Asked, 1);
    EXPECT_FALSE(window->HasExited());
    EXPECT_EQ(TOxMainCmdH::Instance(), handler);

    // Allowed, the exit stops the handler and saves its settings.
    notes.AllowClose = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->HasExited());
    // The slot is already empty while the window object still exists; the instance itself is
    // checked only after the window is destroyed.
    EXPECT_EQ(CmdHandler(chkMain), nullptr);
    EXPECT_EQ(StoredMainSetting(QStringLiteral("BrowserTextZoom")), QStringLiteral("3"));
    EXPECT_EQ(StoredMainSetting(QStringLiteral("SetWinOfflineOnNWDisc")), QStringLiteral("True"));
    window.reset();
    EXPECT_EQ(TOxMainCmdH::Instance(), nullptr);
    EXPECT_EQ(endedWith, -1);
}

TEST_F(MainWindowHandlersTest, HighlightsAreStoredInTheRepositoryTheStartNamed)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // The start named the default repository, having found the setting empty.
    TOxMainSettings settings(*locators);
    settings.LoadSettings();
    const QString named = settings.Value(QStringLiteral("HighlightsRepositoryId"));
    // Stops here on an empty name, since the comparisons below would otherwise pass with empty
    // strings on both sides.
    ASSERT_FALSE(named.isEmpty());
    TOxIEHighlightStorageRepository& storage = DocHighlights().HighlightStorage();
    EXPECT_EQ(storage.RepositoryId(), named);
    EXPECT_EQ(storage.RepositoryInUse(), named);

    const QString url = QStringLiteral("http://example.org/marked.html");
    storage.AddDocument(url, QStringLiteral("Marked"), QStringLiteral("<p>text</p>"));
    EXPECT_TRUE(storage.DocumentExists(url));
}
