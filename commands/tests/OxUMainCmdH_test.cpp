/*
 * Tests the main command handler from outside, covering its settings, shutdown, close question,
 * repository opening, clipboard copying and reaction to activated pages. The fixture gives each
 * test a fresh set of locators and clears the global handler slots and exit action, because both
 * outlive a single handler. Fakes placed in those slots with SetCmdHandler log or count the calls
 * they get, and a recorder registered with the change controller collects notifications. Tests
 * that depend on stored settings or controller events run Initialize first, then act, then call
 * Finalize, since the handler reads its settings in the first and saves them in the second.
 */
#include "OxDMGlobalSettings.h"
#include "OxUCmdHooks.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvRepositoryItems.h"
#include "OxUDataObject.h"
#include "OxUExitAction.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMainCmdH.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUWorkOffline.h"
#include "OxXMLStore.h"
#include "support/OxCmdTestSupport.h"

#include <support/OxCvPeerAnswers.h>
#include <support/OxQMTLPeer.h>
#include <support/OxShellTestSupport.h>

namespace {

// Another handler as the main handler meets it: the close question and the
// reminders of the tasks handler.
class FakeHandler : public TOxBaseCmdH, public IOxTasksCmdH {
public:
    // The call is logged before the answer is given, so a refused close question still shows up in
    // Calls.
    bool CloseQuery() override
    {
        Calls << QStringLiteral("close");
        return AllowClose;
    }
    // Prefix and id form one entry, so a test can look for an exact call such as "load " followed
    // by the id of one repository.
    void LoadRepositoryReminders(const QString& id) override { Calls << QStringLiteral("load ") + id; }
    void RemoveRepositoryReminders(const QString& id) override { Calls << QStringLiteral("remove ") + id; }

    bool AllowClose = true;
    QStringList Calls;
};

// Kinds gets an entry for every notification, Items only for those that carry a repository item,
// so the two lists need not have the same length.
class ChangeRecorder : public TOxObsChangeCtlrObserver {
public:
    void ObjectChanged(const QString&, int kind, TOxObsChangeObject* change) override
    {
        // The cast gives null for a null change or one of another class, and ChangeItem is tested
        // as well before it is dereferenced. The item is copied, so it can be read after the
        // notification has ended.
        if (auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change); content && content->ChangeItem)
            Items << *content->ChangeItem;
        Kinds << kind;
    }
    QList<TOxChangeItem> Items;
    QList<int> Kinds;
};

// The main handler over two real repositories and a settings store of a
// user of its own.
class MainCmdHTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        locators = std::make_unique<TDMLocators>();
        // The exit action is a global, so a restart chosen by one test would otherwise be seen by
        // the next.
        gExitAction = eaNone;
    }
    void TearDown() override
    {
        // The fakes are locals of the test body and are already destroyed when this runs, so their
        // slots must not keep pointing at them. The loop relies on the kinds from chkMain to
        // chkHighlights being consecutive numbers.
        for (int kind = chkMain; kind <= chkHighlights; ++kind)
            SetCmdHandler(TOxCmdHandlerKind(kind), nullptr);
        locators.reset();
        gExitAction = eaNone;
        CmdTest::TearDown();
    }

    // Reads one value back from the user's store without saving. If the MainCmdH key is absent the
    // result stays an empty string, so a comparison with an expected text fails instead of the
    // test crashing.
    QString StoredSetting(const QString& name)
    {
        QString value;
        WithUserSettings(*locators, false, [&](TOxXMLStore& store) {
            if (TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("MainCmdH"), false))
                value = key->ReadString(name);
        });
        return value;
    }
    void StoreSettings(const QStringList& lines)
    {
        TOxStringList values;
        for (const QString& line : lines)
            values.Add(line);
        WithUserSettings(*locators, true, [&](TOxXMLStore& store) {
            // The old key goes first so that only the given lines are present. Without this,
            // values saved by the previous handler's Finalize would leak into the next case of a
            // loop.
            store.RootKey()->DeleteKey(QStringLiteral("MainCmdH"));
            store.RootKey()->OpenKey(QStringLiteral("MainCmdH"), true)->WriteValues(values);
        });
    }
    // The id pairs the default repository, where the item is kept, with the id of the other
    // repository. The item therefore stays available while the other repository itself is removed
    // from the controller.
    IOxCvItemPtr OtherRepositoryItem() { return Item({ DefaultId(), otherId }); }

    TOxScopedUser user;
    std::unique_ptr<TDMLocators> locators;
};

} // namespace

TEST_F(MainCmdHTest, OnlyOneMainHandlerAtATime)
{
    {
        TOxMainCmdH first;
        EXPECT_EQ(TOxMainCmdH::Instance(), &first);
        // A constructor that throws never has its destructor run, so the refused handler gets no
        // chance to restore anything. Instance must still give the first handler afterwards.
        EXPECT_EQ(ErrorCodeOf([] { TOxMainCmdH second; }), 3);
        EXPECT_EQ(TOxMainCmdH::Instance(), &first);
    }
    EXPECT_EQ(TOxMainCmdH::Instance(), nullptr);
    // Once the first handler has left its scope the place is free, and the earlier refusal must
    // not block a new one.
    TOxMainCmdH again;
    EXPECT_EQ(TOxMainCmdH::Instance(), &again);
}

TEST_F(MainCmdHTest, SettingsAreComparedAsTheirReadersCompareThem)
{
    struct Case {
        const char* Setting;
        std::function<bool(const TOxMainCmdH&)> Check;
    };
    // The settings do not share one rule. MultipleTabRows ignores case and is off only for
    // "false", so "no" leaves it on. SaveTreeNodeExpandedStateServerRepos is case-sensitive, so
    // "false" leaves it on and only "False" turns it off. Text that is not a number falls back to
    // the default, 2 for the zoom and 38 for the caption length.
    const Case cases[] = {
        { "MultipleTabRows=false", [](const TOxMainCmdH& h) { return !h.MultipleTabRows(); } },
        { "MultipleTabRows=FALSE", [](const TOxMainCmdH& h) { return !h.MultipleTabRows(); } },
        { "MultipleTabRows=no", [](const TOxMainCmdH& h) { return h.MultipleTabRows(); } },
        { "SaveTreeNodeExpandedStateServerRepos=false",
            [](const TOxMainCmdH& h) { return h.SaveTreeNodeExpandedStateServerRepos(); } },
        { "SaveTreeNodeExpandedStateServerRepos=False",
            [](const TOxMainCmdH& h) { return !h.SaveTreeNodeExpandedStateServerRepos(); } },
        { "BrowserTextZoom=abc", [](const TOxMainCmdH& h) { return h.GetBrowserTextZoom() == 2; } },
        { "BrowserTextZoom=4", [](const TOxMainCmdH& h) { return h.GetBrowserTextZoom() == 4; } },
        { "MaxTabCaptionLength=x", [](const TOxMainCmdH& h) { return h.MaxTabCaptionLength() == 38; } },
        { "SingleClickOpen=TRUE", [](const TOxMainCmdH& h) { return h.SingleClickOpen(); } },
        { "SetWinOfflineOnNWDisc=FALSE", [](const TOxMainCmdH& h) { return !h.SetWinOfflineOnNWDisc(); } },
        { "ListOpenLocation=AUX", [](const TOxMainCmdH& h) { return h.ListOpenLocationAux(); } },
    };
    for (const Case& c : cases) {
        StoreSettings({ QString::fromLatin1(c.Setting) });
        // The handler lives inside the loop body because only one may exist at a time. It is
        // created after the settings are stored, so that Initialize finds them.
        TOxMainCmdH handler;
        // Starts as false, so for a value such as "no" the final comparison holds only if
        // Initialize really passed true to the callback.
        bool multipleTabRows = false;
        handler.OnSetMultipleTabRows = [&](bool multiple) { multipleTabRows = multiple; };
        handler.Initialize();
        EXPECT_TRUE(c.Check(handler)) << c.Setting;
        EXPECT_EQ(multipleTabRows, handler.MultipleTabRows()) << c.Setting;
        handler.Finalize();
    }
}

TEST_F(MainCmdHTest, TheFirstRunWritesTheDefaults)
{
    TOxMainCmdH handler;
    // With nothing stored yet, the tab row setting is taken from the window. Its answer false must
    // end up in the store as "False".
    handler.OnGetMultipleTabRows = [] { return false; };
    handler.Initialize();
    handler.Finalize();
    // Booleans are expected with a capital first letter, the spelling that the case-sensitive
    // setting of the previous test needs to be read as off.
    EXPECT_EQ(StoredSetting(QStringLiteral("SingleClickOpen")), QStringLiteral("False"));
    EXPECT_EQ(StoredSetting(QStringLiteral("MaxTabCaptionLength")), QStringLiteral("38"));
    EXPECT_EQ(StoredSetting(QStringLiteral("MultipleTabRows")), QStringLiteral("False"));
    EXPECT_EQ(StoredSetting(QStringLiteral("SetWinOfflineOnNWDisc")), QStringLiteral("True"));
}

TEST_F(MainCmdHTest, AFailingFinalizeStepStillRunsTheOthersAndSavesTheSettings)
{
    TOxMainCmdH handler;
    handler.Initialize();
    // Set after Initialize, so the 7 found in the store later can only come from the save in
    // Finalize.
    handler.Settings.SetValue(QStringLiteral("BrowserTextZoom"), QStringLiteral("7"));
    // One shutdown step throws. The checks below show that the exception stays inside Finalize,
    // that the offline state is still undone and that the settings are still written.
    handler.OnReleasePanes = [] { throw EOxCmdHException(QStringLiteral("pane refused"), 1); };
    SetWorkingOffline(true);
    // Marks the offline state as the program's own doing, which is the situation in which Finalize
    // is expected to go back online.
    handler.OfflineSetByProgram = true;
    EXPECT_NO_THROW(handler.Finalize());
    EXPECT_FALSE(IsWorkingOffline());
    EXPECT_EQ(StoredSetting(QStringLiteral("BrowserTextZoom")), QStringLiteral("7"));
    // The slot is empty although the handler object still exists, so it is Finalize and not only
    // the destructor that gives it up.
    EXPECT_EQ(CmdHandler(chkMain), nullptr);
}

TEST_F(MainCmdHTest, CloseQueryStopsAtTheFirstRefusal)
{
    TOxMainCmdH handler;
    FakeHandler document;
    FakeHandler tasks;
    SetCmdHandler(chkDocument, &document);
    SetCmdHandler(chkTasks, &tasks);
    // The document handler is asked before the tasks handler, so its refusal must keep the
    // question from reaching tasks at all.
    document.AllowClose = false;
    EXPECT_FALSE(handler.CloseQuery());
    EXPECT_EQ(document.Calls, QStringList { QStringLiteral("close") });
    EXPECT_TRUE(tasks.Calls.isEmpty());
    // The flag must drop back after a refusal too, or the handler would go on looking as if it
    // were still asking.
    EXPECT_FALSE(handler.IsClosingQuery());

    document.AllowClose = true;
    EXPECT_TRUE(handler.CloseQuery());
    // A single entry after two rounds shows that tasks was asked only in the second one.
    EXPECT_EQ(tasks.Calls, QStringList { QStringLiteral("close") });
}

TEST_F(MainCmdHTest, OpeningARepositoryItem)
{
    TOxMainCmdH handler;
    handler.Initialize();
    ChangeRecorder recorder;
    GetObsChangeCtlr()->Register(QStringLiteral("RepositoriesContent"), &recorder, OxChangeKinds({ 6 }));

    // Open already: nothing happens.
    EXPECT_FALSE(handler.OpenRepositoryItem(OtherRepositoryItem()));
    EXPECT_TRUE(recorder.Items.isEmpty());
    // The root of the default repository gives false too, as there is nothing to open for it.
    EXPECT_FALSE(handler.OpenRepositoryItem(Root(DefaultId())));

    // Removes the repository from the controller while its item stays in the default repository,
    // so the next call has something to open.
    controller->RemoveRepository(otherId);
    ASSERT_EQ(controller->FindInfoSvcs(otherId), nullptr);
    EXPECT_TRUE(handler.OpenRepositoryItem(OtherRepositoryItem()));
    EXPECT_NE(controller->FindInfoSvcs(otherId), nullptr);
    // Stops the test here if nothing was recorded, because first() must not be called on an empty
    // list.
    ASSERT_FALSE(recorder.Items.isEmpty());
    const TOxChangeItem& change = recorder.Items.first();
    EXPECT_EQ(change.EntityId, MakeRQId(DefaultId(), otherId));
    EXPECT_EQ(change.TypeCode, OxItemTypeLocalRepository);
    EXPECT_EQ(change.ChangeKind, 6);
    EXPECT_EQ(change.Flag, 1);
    handler.Finalize();
}

// A server repository item opens through the agent the program installed,
// with the item's own host and port.
TEST_F(MainCmdHTest, AServerRepositoryItemOpensThroughTheInstalledAgent)
{
    // The id in this answer is the one the repository is later looked up by, so an opened server
    // repository is known by what the server reports and not by the id of its item.
    const QJsonObject answer = TOxQMTLPeer::Receive(
        { TOxQMTLPeer::Packet(200, OxServiceInfoAnswer(QStringLiteral("{TEAM-REPO}"), QStringLiteral("1.4"))) });
    TOxQMTLPeer peer({ answer, answer, answer }, TOxCvRepositoryAgentServer::TransportPassword());
    ASSERT_TRUE(peer.IsRunning()) << peer.ErrorText().toStdString();
    int agentsMade = 0;
    SetServerRepositoryAgentFactory([&agentsMade] {
        ++agentsMade;
        return std::make_shared<TOxCvRepositoryAgentServer>();
    });
    // The factory holds a reference to agentsMade. The guard is declared later than the counter,
    // so it is destroyed earlier and removes the factory while the counter still exists, even if
    // an ASSERT leaves the test early.
    const auto uninstalled = qScopeGuard([] { SetServerRepositoryAgentFactory({}); });

    auto server = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(
        NewChild(Root(DefaultId()), OxItemTypeServerRepository, QStringLiteral("Team")));
    ASSERT_TRUE(server);
    server->SetHostName(QStringLiteral("127.0.0.1"));
    // The port is known only once the peer runs, so the item is filled in here and committed
    // before the handler opens it.
    server->SetPort(peer.Port());
    server->SetEncryptTransmission(1);
    Commit();

    TOxMainCmdH handler;
    handler.Initialize();
    ChangeRecorder recorder;
    GetObsChangeCtlr()->Register(QStringLiteral("RepositoriesContent"), &recorder, OxChangeKinds({ 6 }));
    // The same object seen through the general item interface, which OpenRepositoryItem takes.
    const auto stored = std::dynamic_pointer_cast<IOxCvItem>(server);
    EXPECT_TRUE(handler.OpenRepositoryItem(stored));
    EXPECT_EQ(agentsMade, 1);
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(QStringLiteral("{TEAM-REPO}"));
    ASSERT_NE(infoSvcs, nullptr);
    EXPECT_TRUE(infoSvcs->GetRepository()->IsServerRepository());
    ASSERT_FALSE(recorder.Items.isEmpty());
    EXPECT_EQ(recorder.Items.first().TypeCode, OxItemTypeServerRepository);
    GetObsChangeCtlr()->Unregister(&recorder);
    handler.Finalize();
}

TEST_F(MainCmdHTest, ClosingARepositoryDropsItsRemindersAndReopeningLoadsThem)
{
    TOxMainCmdH handler;
    FakeHandler tasks;
    SetCmdHandler(chkTasks, &tasks);
    handler.Initialize();

    controller->RemoveRepository(otherId);
    // The reminder calls are checked only after the controller's pending state changes have been
    // drained.
    controller->DrainStates();
    EXPECT_TRUE(tasks.Calls.contains(QStringLiteral("remove ") + otherId))
        << tasks.Calls.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(tasks.Calls.contains(QStringLiteral("load ") + otherId));

    // Emptied so that the "load" entry found below must come from the reopening.
    tasks.Calls.clear();
    ASSERT_TRUE(handler.OpenRepositoryItem(OtherRepositoryItem()));
    controller->DrainStates();
    EXPECT_TRUE(tasks.Calls.contains(QStringLiteral("load ") + otherId))
        << tasks.Calls.join(QLatin1Char('|')).toStdString();
    handler.Finalize();
    // After the handler stopped, the controller's events no longer reach it.
    tasks.Calls.clear();
    controller->RemoveRepository(otherId);
    controller->DrainStates();
    EXPECT_TRUE(tasks.Calls.isEmpty());
}

TEST_F(MainCmdHTest, EditedRepositorySettingsGoToTheControllerBeforeTheRestartQuestion)
{
    TOxMainCmdH handler;
    handler.Initialize();
    // With the repository gone from the controller, finding it again below proves that
    // SaveItemUndoState handed the edited settings over.
    controller->RemoveRepository(otherId);
    TOxCmdHUndoData undo;

    // Answering no only declines the restart: the controller has the repository anyway, and the
    // exit action stays eaNone.
    prompter.Answers = { mrNo };
    handler.SaveItemUndoState(undo, nullptr, OtherRepositoryItem());
    EXPECT_NE(controller->FindInfoSvcs(otherId), nullptr);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages.first().contains(QStringLiteral("restart the application now?")));
    EXPECT_EQ(gExitAction, eaNone);

    prompter.Answers = { mrYes };
    handler.SaveItemUndoState(undo, nullptr, OtherRepositoryItem());
    // Yes merely records the wish in the global exit action, and the handler can still be
    // finalized normally.
    EXPECT_EQ(gExitAction, eaRestart);
    handler.Finalize();

    EXPECT_EQ(ErrorCodeOf([] { TOxMainCmdH::RaiseRepositoryIdChanged(); }), OxCmdErrRepositoryIdChanged);
}

TEST_F(MainCmdHTest, CopyingItemReferencesNeedsAClipboard)
{
    TOxMainCmdH handler;
    const TOxRQId relship = MakeRQId(DefaultId(), QStringLiteral("{A0000000-0000-0000-0000-000000000001}"));
    const TOxRQId item = MakeRQId(otherId, QStringLiteral("{B0000000-0000-0000-0000-000000000002}"));
    // The three lists run in parallel: entry n of each belongs to the same selected node.
    // Returning true reports that there is a selection.
    handler.OnGetSelectedNodes = [&](QObject*, QList<TOxRQId>& relships, QList<TOxRQId>& items, QList<quint8>& types) {
        relships << relship;
        items << item;
        types << OxItemTypeNote;
        return true;
    };
    ASSERT_TRUE(handler.CanCopyCvItemRefsToClipboard(nullptr));
    // The hooks are global, so the old one is kept and put back before the final assertions. A
    // failing ASSERT then cannot leave a lambda behind that refers to the local taken.
    const auto saved = CmdUiHooks().SetClipboardData;
    CmdUiHooks().SetClipboardData = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { handler.CopyCvItemRefsToClipboard(nullptr); }), OxCmdErrClipboard);

    std::unique_ptr<TOxDataObject> taken;
    // The hook takes ownership of the data object, hence the raw pointer goes straight into the
    // unique_ptr.
    CmdUiHooks().SetClipboardData = [&taken](TOxDataObject* data) {
        taken.reset(data);
        return true;
    };
    handler.CopyCvItemRefsToClipboard(nullptr);
    CmdUiHooks().SetClipboardData = saved;
    ASSERT_TRUE(taken);
    // The text is the link to the item itself, not to the relship through which it was selected.
    EXPECT_EQ(taken->text(), GetItemReferenceUrl(item));
    EXPECT_EQ(RQIdsFromText(RQIdsToText({ relship })), QList<TOxRQId> { relship });
}

namespace {

class FakePage : public QObject, public IOxBrowserPageForm {
public:
    QString PageUrl() const override { return QStringLiteral("https://example.org/"); }
    int ZoomPercent() const override { return 125; }
    bool PopupBlocked() const override { return Blocked; }
    bool Blocked = false;
};

class FakeDocHandler : public TOxBaseCmdH, public IOxDocCmdH {
public:
    void BrowserTitleChanged(QObject*) override { ++TitleCalls; }
    bool PopupsAllowed() override { return Allowed; }
    bool Allowed = true;
    int TitleCalls = 0;
};

// Offers only the reload interface and no page data, so activating it tests the reload path by
// itself.
class FakePane : public QObject, public IOxReloadOnActivate {
public:
    bool ReloadPending() const override { return Pending; }
    void Reload() override { ++Reloads; }
    bool Pending = false;
    int Reloads = 0;
};

} // namespace

TEST_F(MainCmdHTest, AnActivatedPageUpdatesTheWindowAndPanesReloadWhatTheyMissed)
{
    TOxMainCmdH handler;
    FakeDocHandler document;
    SetCmdHandler(chkDocument, &document);
    QString address;
    QString zoom;
    QList<int> indicators;
    handler.OnSetAddressText = [&](const QString& text) { address = text; };
    handler.OnSetOpticalZoomText = [&](const QString& text) { zoom = text; };
    handler.OnSetPopupIndicators = [&](int popups, int blocked) { indicators = { popups, blocked }; };

    FakePage page;
    page.Blocked = true;
    handler.PageFormActivated(&page);
    EXPECT_EQ(document.TitleCalls, 1);
    EXPECT_EQ(address, QStringLiteral("https://example.org/"));
    EXPECT_EQ(zoom, QStringLiteral("125%"));
    EXPECT_EQ(indicators, QList<int>({ 2, 3 }));
    // Both inputs change together: popups allowed with one blocked gave 2 and 3, popups not
    // allowed with none blocked give 4 and -1.
    page.Blocked = false;
    document.Allowed = false;
    handler.PageFormActivated(&page);
    EXPECT_EQ(indicators, QList<int>({ 4, -1 }));

    FakePane pane;
    handler.PageFormActivated(&pane);
    // Activation alone must not reload; the pane has to report that a reload is pending.
    EXPECT_EQ(pane.Reloads, 0);
    pane.Pending = true;
    handler.PageFormActivated(&pane);
    EXPECT_EQ(pane.Reloads, 1);
    // Activating no form at all must be tolerated.
    handler.PageFormActivated(nullptr);

    // A form the handler was given is forgotten when it goes.
    {
        QObject trash;
        handler.TrashPane = &trash;
    }
    // Reads as null once the object is destroyed, so the handler never holds on to a form that is
    // gone.
    EXPECT_EQ(handler.TrashPane, nullptr);
}
