/*
 * Runs the main window's command handler against a real navigation tree: finding the handler for a
 * control, hoisting, opening by mouse and keyboard, hints, stepping between nodes, deferred
 * decorations, viewing times and refresh. Each test starts with StartWithFakes, builds items under
 * the root and waits for their nodes, because the tree takes in changes later than the items are
 * made. The fake handlers for notes and documents record what reaches them, so an opened item can
 * be checked without an editor. Some work is only queued by the handler and finished by the event
 * loop, so a test either checks the queue before events run or waits with OxWaitUntil.
 */
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxPaneTrash.h"
#include "OxTestSupport.h"
#include "OxUCmdShellServices.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A note editor page as the notes area docks it.
class NoteEditorPage : public QWidget, public IOxCmdHForm {
public:
    // This answer is all that links the page to the notes handler; the page has no other
    // behaviour.
    TOxCmdHandlerKind OwningCmdHandler() const override { return chkNotes; }
};

// Adds mouse input at the place where a node is drawn, which the common base class does not need
// to know about.
class MainCmdHWindowTest : public MainCmdHWindowTestBase {
protected:
    QRect NodeRect(TOxNavNode* node, TOxNavTreeView* view = nullptr)
    {
        // Without a view the main tree is meant. A hoisted tree has a view and a model of its own,
        // so the model is taken from the view and the node has to belong to it.
        view = view ? view : Tree();
        const QModelIndex index = qobject_cast<TOxNavTreeModel*>(view->model())->IndexOf(node);
        // A row outside the visible part has no usable rectangle in the viewport, so it is
        // scrolled into view before it is measured.
        view->scrollTo(index);
        return view->visualRect(index);
    }

    // A double click as the window system delivers it: press, release,
    // double click, release.
    void DoubleClick(TOxNavNode* node, Qt::KeyboardModifiers modifiers)
    {
        // Measured once for all four events, so that press, release and double click hit the same
        // point even if the view reacts in between.
        const QPoint pos = NodeRect(node).center();
        QWidget* viewport = Tree()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, modifiers, pos);
        QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, pos);
        QMouseEvent dblClick(
            QEvent::MouseButtonDblClick, pos, viewport->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &dblClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, pos);
    }
};

TEST_F(MainCmdHWindowTest, TheFocusedFormAndTheItemTypeNameTheHandler)
{
    StartWithFakes();
    TOxMainCmdH& handler = Handler();
    // The window's own controls belong to the main handler.
    EXPECT_EQ(handler.GetCmdHForControl(Tree()), &handler);
    // No control means no handler; the main handler is not used as a fallback.
    EXPECT_EQ(handler.GetCmdHForControl(nullptr), nullptr);

    // A note editor page docked in the main page control, a control on it focused.
    auto* page = new NoteEditorPage;
    // The label says nothing about handlers itself, so the right answer can only come from the
    // page that contains it.
    auto* edit = new QLabel(QStringLiteral("text"), page);
    new QVBoxLayout(page);
    page->layout()->addWidget(edit);
    // Item 0 is the main page control. The page is docked without an item, as both ids are null.
    window->PanePageCtrls()->PageControlInfoList().GetItem(0).DockFormInNewTab(page, NullRQId, true, true, NullRQId);
    EXPECT_EQ(handler.GetCmdHForControl(edit), &notes);
    QObject* form = nullptr;
    EXPECT_EQ(handler.GetCmdHForActivePage(form), &notes);
    // The active page is handed back through the argument, beside the handler that is returned.
    EXPECT_EQ(form, page);
}

TEST_F(MainCmdHWindowTest, HoistTabsShortenLongCaptionsAndTheAreaStaysWithoutThem)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> longPlace;
    std::shared_ptr<IOxCvRelationship> shortPlace;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Kitchen items"), &longPlace);
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Balcony"), &shortPlace);
    QWidget* area = window->findChild<QWidget*>(QStringLiteral("PnlHoistsHolder"));
    ASSERT_NE(area, nullptr);
    // Without hoists the area keeps its title and its hint.
    EXPECT_FALSE(area->isHidden()) << "no hoist at the start";

    TOxMainCmdH& handler = Handler();
    // The order of the two calls fixes the tabs: the long caption gets index 0 and the short one
    // index 1.
    handler.HoistRelship(longPlace->GetRQId());
    handler.HoistRelship(shortPlace->GetRQId());
    QTabWidget* tabs = window->PaneNav()->HoistTabs();
    ASSERT_EQ(tabs->count(), 2);
    // isHidden only tells whether the widget itself was hidden, so the answer does not depend on
    // the state of its parents.
    EXPECT_FALSE(area->isHidden());
    // The caption has 13 characters and is cut to four letters and three dots, seven in all.
    // "Balcony" has exactly seven and stays whole, so the pair checks both sides of the limit.
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Kitc..."));
    EXPECT_EQ(tabs->tabToolTip(0), QStringLiteral("Kitchen items"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Balcony"));
    // Hoisting again only brings its tab back.
    handler.HoistRelship(longPlace->GetRQId());
    EXPECT_EQ(tabs->count(), 2);
    // The second hoist had its own tab, so index 0 shows that hoisting an existing place again
    // switches to it and adds nothing.
    EXPECT_EQ(tabs->currentIndex(), 0);

    TDM1* dm = DM1();
    // Hoists can be closed in two ways: here by the index in the tree list, below by the widget of
    // the tab. The index is looked up by the place, as the list also holds the top tree.
    handler.RemoveHoist(dm->NavTreeList().IndexOfRelshipRQId(longPlace->GetRQId()));
    EXPECT_FALSE(area->isHidden());
    // After the first removal the remaining tab has moved to index 0.
    handler.CloseHoistTab(tabs->widget(0));
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_FALSE(area->isHidden());
    EXPECT_EQ(dm->NavTreeList().Count(), 1) << "only the top tree is left";
}

TEST_F(MainCmdHWindowTest, DoubleClickOpensWithoutExpandingAndCtrlOrAltChooseTheTab)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> pagePlace;
    std::shared_ptr<IOxCvRelationship> notePlace;
    AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Web page"), &pagePlace);
    auto note = AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Parent note"), &notePlace);
    AddChild(note, OxItemTypeNote, QStringLiteral("Child note"));

    // Ctrl changes only the modifier and Alt only the location, so both values are compared for
    // each kind of click.
    struct ClickCase {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
        TOxOpenLocation Location;
        TOxOpenLocationModifier Modifier;
    };
    const ClickCase cases[] = {
        { "plain", Qt::NoModifier, olocDefault, olmDefault },
        { "ctrl", Qt::ControlModifier, olocDefault, olmNewTab },
        { "alt", Qt::AltModifier, olocAuxPgCtl, olmDefault },
    };
    TOxNavNode* pageNode = WaitForNode(pagePlace->GetRQId());
    ASSERT_NE(pageNode, nullptr);
    for (const ClickCase& entry : cases) {
        // Only this list is emptied, so a size of one means one opening per double click.
        // Locations and Modifiers keep growing, which is why their last entry is read.
        documents.Opened.clear();
        Tree()->clearSelection();
        DoubleClick(pageNode, entry.Modifiers);
        ASSERT_EQ(documents.Opened.size(), 1) << entry.Name;
        EXPECT_EQ(documents.Opened.first(), pagePlace->GetRQId()) << entry.Name;
        EXPECT_EQ(documents.Locations.last(), entry.Location) << entry.Name;
        EXPECT_EQ(documents.Modifiers.last(), entry.Modifier) << entry.Name;
    }

    // A note with children: the double click opens it and leaves it collapsed,
    // Enter expands it one level and opens it.
    TOxNavNode* noteNode = WaitForNode(notePlace->GetRQId());
    ASSERT_NE(noteNode, nullptr);
    const QModelIndex noteIndex = Model()->IndexOf(noteNode);
    DoubleClick(noteNode, Qt::NoModifier);
    // The note reaches the notes handler, while the file above went to the documents handler: the
    // item type decides.
    ASSERT_EQ(notes.Opened.size(), 1);
    EXPECT_FALSE(Tree()->isExpanded(noteIndex));
    SelectNode(noteNode);
    QTest::keyClick(Tree(), Qt::Key_Return);
    // The list was not emptied, so two stands for the double click and the Enter key together.
    EXPECT_EQ(notes.Opened.size(), 2);
    EXPECT_TRUE(Tree()->isExpanded(noteIndex));
    // The child must stay collapsed: Enter opens one level and not the whole branch.
    ASSERT_EQ(noteNode->Children.size(), 1);
    EXPECT_FALSE(Tree()->isExpanded(Model()->IndexOf(noteNode->Children.first())));
}

TEST_F(MainCmdHWindowTest, ANodeKeptUnderTheMouseShowsItsHint)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> place;
    auto item = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Web page"), &place);
    std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(QStringLiteral("http://example.invalid/page"));
    // The spaces around the text are there on purpose: the hint has to show the description
    // without them.
    item->SetDescrip(QStringLiteral("  Kept for later  "));
    CommitMainUpdates();
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    // The move is sent straight to the viewport, without a pressed button, so the real mouse
    // pointer plays no part.
    auto move = [&](const QPoint& pos) {
        QMouseEvent event(
            QEvent::MouseMove, pos, Tree()->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Tree()->viewport(), &event);
    };
    move(NodeRect(node).center());
    // The state runs from 0, no hint, through 1, waiting over a node, to 2, hint shown. The wait
    // below covers the delay between 1 and 2.
    EXPECT_EQ(Handler().HoverState(), 1);
    ASSERT_TRUE(OxWaitUntil([&] { return Handler().HoverState() == 2; }, 5000));
    // The hint is put together from caption, address and trimmed description, one on each line.
    EXPECT_EQ(Tree()->toolTip(), QStringLiteral("Web page\r\nhttp://example.invalid/page\r\nKept for later"));
    // Moving on the same node keeps the hint; off the nodes it goes.
    move(NodeRect(node).center() + QPoint(1, 0));
    EXPECT_EQ(Handler().HoverState(), 2);
    // A point just above the lower edge lies below the few rows of this tree, so no node is under
    // the mouse.
    move(QPoint(2, Tree()->viewport()->height() - 2));
    EXPECT_EQ(Handler().HoverState(), 0);
    EXPECT_TRUE(Tree()->toolTip().isEmpty());
}

TEST_F(MainCmdHWindowTest, ACollapsedFolderIsStoredCollapsed)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> place;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Was open"), &place);
    AddChild(folder, OxItemTypeNote, QStringLiteral("Inside"));
    // Stored as expanded first, so the false read at the end can only come from the collapse.
    folder->SetExpanded(true);
    CommitMainUpdates();
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    // The node has to know of its child before it is expanded, or there would be nothing to
    // collapse.
    ASSERT_TRUE(OxWaitUntil([&] { return node->HasChildren; }, 5000));
    const QModelIndex index = Model()->IndexOf(node);
    // Expanding comes first, as a view reports a collapse only for a row that is open.
    Tree()->expand(index);
    Tree()->collapse(index);
    EXPECT_FALSE(FindItem(folder->GetRQId(), true)->GetExpanded()) << "stored, as read back";
}

TEST_F(MainCmdHWindowTest, PredecessorOfAFirstChildIsItsFolderAndTheLastNodeHasNoSuccessor)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    std::shared_ptr<IOxCvRelationship> firstPlace;
    // The caption is chosen to sort this folder behind its siblings, so that the last note in it
    // is also the last node of the tree.
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("zz Last folder"), &folderPlace);
    AddChild(folder, OxItemTypeNote, QStringLiteral("a first"), &firstPlace);
    AddChild(folder, OxItemTypeNote, QStringLiteral("b second"));
    TOxNavNode* folderNode = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(folderNode, nullptr);
    TOxMainCmdH& handler = Handler();

    // Next of the collapsed folder loads and answers its first child.
    TOxNavNode* first = handler.GetSuccNavNode(*Model(), folderNode);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->RelshipId, firstPlace->GetRQId());
    EXPECT_EQ(handler.GetPredNavNode(*Model(), first), folderNode);
    // Valid only after the call above, which loaded the children of the collapsed folder. Before
    // that the list could be empty and have no last entry.
    TOxNavNode* last = folderNode->Children.last();
    // There is no wrap to the top: the end of the tree answers null, and so does a null node in
    // the line below.
    EXPECT_EQ(handler.GetSuccNavNode(*Model(), last), nullptr);
    EXPECT_EQ(handler.GetPredNavNode(*Model(), nullptr), nullptr);

    // The same through the actions on the selected node.
    SelectNode(last);
    // Two steps back from the second note: first to its sibling, then, as the sibling is the first
    // child, to the folder itself.
    Trigger(QStringLiteral("actPredItem"));
    ASSERT_EQ(Tree()->currentIndex(), Model()->IndexOf(first));
    Trigger(QStringLiteral("actPredItem"));
    EXPECT_EQ(Tree()->currentIndex(), Model()->IndexOf(folderNode));
}

TEST_F(MainCmdHWindowTest, ANoteHandlerPostingShowAndRenameGetsItsNoteSelectedInEditMode)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Notes"), &folderPlace);
    ASSERT_NE(WaitForNode(folderPlace->GetRQId()), nullptr);
    // The notes area made a note inside a folder nobody opened and asks for
    // its node once its own event is over.
    std::shared_ptr<IOxCvRelationship> notePlace;
    AddChild(folder, OxItemTypeNote, QStringLiteral("New note"), &notePlace);
    // The last argument asks for the rename after the note is shown. The call returns before
    // either has happened.
    ASSERT_TRUE(Handler().PostShowRelship(Tree(), notePlace->GetRQId(), true));
    auto editing = [&] {
        // A tree edits a caption in a line edit placed on its viewport, so a visible one there
        // means that edit mode is on.
        for (QLineEdit* editor : Tree()->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return true;
        return false;
    };
    EXPECT_FALSE(editing()) << "nothing happens before the message";

    ASSERT_TRUE(OxWaitUntil(editing, 5000));
    TOxNavNode* node = Model()->NodeOf(Tree()->currentIndex());
    ASSERT_NE(node, nullptr);
    // The folder was still closed, so the handler had to load it and reach the note on its own to
    // make it current.
    EXPECT_EQ(node->RelshipId, notePlace->GetRQId());
    EXPECT_EQ(Tree()->selectionModel()->selectedRows().size(), 1);
    EXPECT_FALSE(Handler().RenameStartedByProgram) << "cleared after the edit started";

    // 101 only shows it; a place that is gone does nothing.
    EXPECT_TRUE(Handler().PostShowRelship(Tree(), folderPlace->GetRQId(), false));
    // The repository is right but the id matches no node. True only means that the request was
    // posted; that nothing is found shows later, when it is handled.
    EXPECT_TRUE(Handler().PostShowRelship(
        Tree(), { notePlace->GetRQId().ReposId, QStringLiteral("{00000000-0000-0000-0000-00000000000A}") }, false));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return Model()->NodeOf(Tree()->currentIndex()) == Model()->FindNavNodeByRelshipRQId(folderPlace->GetRQId());
        },
        5000));
}

TEST_F(MainCmdHWindowTest, AFolderOf250ChildrenShowsThemAtOnceAndIsDecoratedIn13Turns)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Big"), &folderPlace);
    // All notes are created first and committed once below, so the tree meets them as one change.
    // Numbers padded to three digits keep the captions in counting order.
    for (int i = 0; i < 250; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i, 3, 10, QLatin1Char('0')), item, place);
    }
    CommitMainUpdates();
    TOxNavNode* node = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(node, nullptr);

    Tree()->expand(Model()->IndexOf(node));
    ASSERT_EQ(node->Children.size(), 250) << "every child at once";
    // One entry is queued for each child. This is read before any events run, as the posted turns
    // would otherwise have shortened the queue already.
    ASSERT_EQ(Handler().DeferredTreeActionCount(), 250);
    // A stale caption shows that the turn refreshed the node.
    for (TOxNavNode* child : node->Children)
        child->Caption = QStringLiteral("stale");
    // A node freed before its turn is passed over; its siblings are still
    // found and refreshed.
    const TOxRQId gone = node->Children.at(100)->RelshipId;
    // The queue is not told: the tree has 249 children left, but the check below still finds 250
    // entries, one of them for the node that is gone.
    Model()->DeleteNavNodesOfRelship(gone);
    ASSERT_EQ(node->Children.size(), 249);
    // While the tree takes in a burst of changes its decorations wait.
    Model()->BeginNodesUpdate();
    // Called inside an update of the model, so it has to return without taking anything from the
    // queue.
    Handler().ProcessDeferredTreeActions();
    EXPECT_EQ(Handler().DeferredTreeActionCount(), 250);
    Model()->EndNodesUpdate();
    int turns = 0;
    // A turn takes 20 entries: after the first 230 are left, after twelve 10, and the thirteenth
    // takes the rest. The bound of 100 ends the loop if the queue should stop shrinking.
    while (Handler().DeferredTreeActionCount() > 0 && turns < 100) {
        Handler().ProcessDeferredTreeActions();
        ++turns;
        if (turns == 1)
            EXPECT_EQ(Handler().DeferredTreeActionCount(), 230);
    }
    EXPECT_EQ(turns, 13);
    for (TOxNavNode* child : node->Children)
        EXPECT_NE(child->Caption, QStringLiteral("stale"));
    // Passing over the freed node must not bring it back.
    EXPECT_TRUE(Model()->NavNodesOfRelship(gone).isEmpty());

    // Posted: the window's messages finish a second folder by themselves,
    // also when its nodes go before their turn.
    std::shared_ptr<IOxCvRelationship> secondPlace;
    auto second = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Big 2"), &secondPlace);
    // 45 children need three turns, of 20, 20 and 5 entries, so one posted turn has to lead to the
    // next.
    for (int i = 0; i < 45; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, second, QStringLiteral("Other %1").arg(i), item, place);
    }
    CommitMainUpdates();
    TOxNavNode* secondNode = WaitForNode(secondPlace->GetRQId());
    ASSERT_NE(secondNode, nullptr);
    Tree()->expand(Model()->IndexOf(secondNode));
    // Fills the tree again while entries are still queued for the old nodes, so the handler has to
    // cope with nodes that have gone.
    Model()->PopulateNavTree(window->Core().TopNavTree()->RootItemId);
    // ProcessDeferredTreeActions is not called here; the queue can only empty through the events
    // handled during the wait.
    EXPECT_TRUE(OxWaitUntil([&] { return Handler().DeferredTreeActionCount() == 0; }, 10000));
}

// A batch of decorations is announced as one range of rows: the list of a
// folder in the middle of it still learns that its node changed.
TEST_F(MainCmdHWindowTest, DecorationsAnnouncedAsOneRangeReachTheListOfAFolderAmongThem)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> bigPlace;
    auto big = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Big"), &bigPlace);
    std::shared_ptr<IOxCvRelationship> shelfPlace;
    // Folders are sorted before notes, so the rows become B shelf, C shelf, A note and D note,
    // numbered 0 to 3.
    const std::pair<quint8, const char*> children[] = { { OxItemTypeNote, "A note" }, { OxItemTypeFolder, "B shelf" },
        { OxItemTypeFolder, "C shelf" }, { OxItemTypeNote, "D note" } };
    for (const auto& [type, caption] : children) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(type, big, QLatin1String(caption), item, place);
        if (place->GetCaption() == QStringLiteral("B shelf"))
            shelfPlace = place;
    }
    CommitMainUpdates();
    TOxNavNode* bigNode = WaitForNode(bigPlace->GetRQId());
    ASSERT_NE(bigNode, nullptr);
    Tree()->expand(Model()->IndexOf(bigNode));
    // The queue must be empty before the test adds its own batch, or decorations left from the
    // expansion would be counted with it.
    ASSERT_TRUE(
        OxWaitUntil([&] { return bigNode->Children.size() == 4 && Handler().DeferredTreeActionCount() == 0; }, 5000));
    TOxNavNode* shelf = Model()->FindNavNodeByRelshipRQId(shelfPlace->GetRQId());
    ASSERT_NE(shelf, nullptr);
    ASSERT_EQ(Model()->IndexOf(shelf).row(), 0) << "folders first";
    // Selecting the folder makes the list show it, so its title follows the caption of this node.
    SelectNode(shelf);
    TFormCvItemList* list = window->FolderList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->windowTitle(), QStringLiteral("B shelf"));

    // Renamed in the session, not committed: only the decorations tell.
    shelfPlace->SetCaption(QStringLiteral("B cupboard"));
    Handler().QueueNodeDecorations(Model(), bigNode->Children);
    // Set up after queueing and before processing, so it catches just the signal that the batch
    // sends.
    QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
    Handler().ProcessDeferredTreeActions();
    EXPECT_EQ(Handler().DeferredTreeActionCount(), 0);
    ASSERT_EQ(changed.size(), 1) << "one range for the batch";
    // The signal carries the first and the last changed index. Rows 0 and 3 under the same parent
    // cover all four children at once.
    const auto first = changed.first().at(0).value<QModelIndex>();
    const auto last = changed.first().at(1).value<QModelIndex>();
    EXPECT_EQ(Model()->NodeOf(first.parent()), bigNode);
    EXPECT_EQ(first.row(), 0);
    EXPECT_EQ(last.row(), 3);
    EXPECT_EQ(shelf->Caption, QStringLiteral("B cupboard"));
    // The list learns of the change through the model and may set its title later, so the title is
    // waited for.
    EXPECT_TRUE(OxWaitUntil([&] { return list->windowTitle() == QStringLiteral("B cupboard"); }, 5000))
        << list->windowTitle().toStdString();
}

TEST_F(MainCmdHWindowTest, ViewingTimesFollowThePagesAndStopWhileTheUserIsAway)
{
    StartWithFakes();
    quint32 tick = 1000;
    // Replaces the clock for viewing times, counted in milliseconds. Time passes only where the
    // test adds to tick, so the durations come out exact.
    TOxCvDocBaseItem::SetViewingTickSource([&] { return tick; });
    auto note = AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Read me"));
    auto page = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Web page"));
    // Gives the last and the total viewing time in seconds. The item is looked up anew each time,
    // so that the stored values are read and not those of the object made above.
    auto durations = [](const IOxCvItemPtr& item) {
        auto doc = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(item->GetRQId(), true));
        return std::make_pair(doc->GetLastViewDurn(), doc->GetCumViewDurn());
    };
    TOxMainCmdH& handler = Handler();

    // Tabs of the main page control switched as the user switches them.
    TOxPageControlInfo& tabs = window->PanePageCtrls()->PageControlInfoList().GetItem(0);
    QWidget* noteForm = new QWidget;
    QWidget* pageForm = new QWidget;
    // The last argument names the item that the page shows; this is how a plain widget becomes a
    // page with a viewing time.
    tabs.DockFormInNewTab(pageForm, NullRQId, true, true, page->GetRQId());
    tabs.DockFormInNewTab(noteForm, NullRQId, true, true, note->GetRQId());
    // The note was docked last and is therefore the active page.
    ASSERT_EQ(handler.ViewedDocItem(), note->GetRQId());
    // 7400 ms are stored as 7 whole seconds; the remaining 400 ms are dropped.
    tick += 7400;
    tabs.PageControl->SetActivePageIndex(
        tabs.PageControl->IndexOfPage(tabs.Tabs[tabs.Tabs.IndexOfForm(pageForm)]->Sheet));
    // Switching the tab does two things: it closes the count for the note and starts the one for
    // the web page.
    EXPECT_EQ(handler.ViewedDocItem(), page->GetRQId());
    EXPECT_EQ(durations(note), std::make_pair(7, 7));
    tick += 2000;
    handler.SetViewedDocItem(note->GetRQId());
    tick += 3000;
    // Setting no item ends the count without starting another. The web page had 2 seconds; the
    // note had 3 this time, and 7 and 3 make 10.
    handler.SetViewedDocItem(NullRQId);
    EXPECT_EQ(durations(note), std::make_pair(3, 10)) << "the total adds up";
    EXPECT_EQ(durations(page), std::make_pair(2, 2));

    // Away from the keyboard: the count stops; a key press starts it again.
    handler.SetViewIdleTime(50);
    handler.SetViewedDocItem(page->GetRQId());
    tick += 4000;
    // Becoming idle stores the 4 seconds seen so far, which brings the total of the page from 2 to
    // 6.
    ASSERT_TRUE(OxWaitUntil([&] { return durations(page).first == 4; }, 10000));
    // Ten minutes on the test clock while nobody is there. They must not show up in either number.
    tick += 600000;
    // The key press begins a new count from the present tick. The 5 seconds that follow become the
    // last duration, and with the 6 from before the total is 11.
    QTest::keyClick(window.get(), Qt::Key_Shift);
    tick += 5000;
    handler.SetViewedDocItem(NullRQId);
    EXPECT_EQ(durations(page), std::make_pair(5, 11)) << "the idle time is not counted";
}

TEST_F(MainCmdHWindowTest, HoistsComeBackInTheirOrderAfterARestart)
{
    StartWithFakes();
    QList<TOxRQId> places;
    for (const char* caption : { "One", "Two", "Three" }) {
        std::shared_ptr<IOxCvRelationship> place;
        AddChild(RootItem(), OxItemTypeFolder, QLatin1String(caption), &place);
        places << place->GetRQId();
        Handler().HoistRelship(place->GetRQId());
    }
    // The middle tab is made active, as the first or the last could also be active by default
    // after loading.
    window->PaneNav()->HoistTabs()->setCurrentIndex(1);
    Handler().SaveHoists();
    // Each id is followed by a semicolon, the last one too, in the order of the tabs.
    const QString expected = RQIdToStr(places.at(0)) + QLatin1Char(';') + RQIdToStr(places.at(1)) + QLatin1Char(';')
        + RQIdToStr(places.at(2)) + QLatin1Char(';');
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("HoistedRelshipRQIds")), expected);
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("ActiveHoistRelshipId")), RQIdToStr(places.at(1)));

    Restart();
    QTabWidget* tabs = window->PaneNav()->HoistTabs();
    ASSERT_EQ(tabs->count(), 3);
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    EXPECT_EQ(captions, (QStringList { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") }));
    EXPECT_EQ(tabs->currentIndex(), 1);
    // A tab alone could be empty, so the record of the second hoist is checked to have a real tree
    // view as well.
    auto* second = qobject_cast<TOxNavTreeView*>(
        DM1()->NavTreeList().GetItem(DM1()->NavTreeList().IndexOfRelshipRQId(places.at(1)))->TreeView.data());
    ASSERT_NE(second, nullptr);

    // An active id that matches no tab leaves the last hoist made active.
    for (int i = tabs->count() - 1; i >= 0; --i)
        Handler().CloseHoistTab(tabs->widget(i));
    // Closing the tabs did not save anything, so the stored list still names all three places and
    // only the active id is spoiled. The tabs are closed from the back, which keeps the indexes of
    // the others in place.
    Handler().Settings.SetValue(QStringLiteral("ActiveHoistRelshipId"), QStringLiteral("{gone},{gone}"));
    Handler().LoadHoists();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 2);

    // None left: none comes back, the area stays collapsed, the active id is kept.
    for (int i = tabs->count() - 1; i >= 0; --i)
        Handler().CloseHoistTab(tabs->widget(i));
    // Saving without hoists writes an empty list but leaves the stored active id alone, as the two
    // checks below show.
    Handler().SaveHoists();
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("HoistedRelshipRQIds")), QString());
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("ActiveHoistRelshipId")), QStringLiteral("{gone},{gone}"));
    Handler().LoadHoists();
    EXPECT_EQ(tabs->count(), 0);
    // The holder is not hidden when there are no hoists, just as at the first start.
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("PnlHoistsHolder"))->isHidden());
}

TEST_F(MainCmdHWindowTest, AClickOnEmptySpacePublishesTheRootPlaceAndARefreshKeepsTheTree)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> hoistPlace;
    auto hoisted = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Hoisted"), &hoistPlace);
    std::shared_ptr<IOxCvRelationship> innerPlace;
    AddChild(hoisted, OxItemTypeNote, QStringLiteral("Inner"), &innerPlace);
    Handler().HoistRelship(hoistPlace->GetRQId());
    TOxNavTreeRec* rec = DM1()->NavTreeList().GetItem(DM1()->NavTreeList().IndexOfRelshipRQId(hoistPlace->GetRQId()));
    auto* hoistView = qobject_cast<TOxNavTreeView*>(rec->TreeView.data());
    ASSERT_NE(hoistView, nullptr);
    // The size leaves room below the two rows, so there is empty space to click on.
    window->PaneNav()->HoistTabs()->resize(300, 300);
    TOxNavNode* inner = WaitForNode(innerPlace->GetRQId(), hoistView);
    ASSERT_NE(inner, nullptr);
    // With the inner note selected, the click has a selection to clear and a different place to
    // replace.
    SelectNode(inner, hoistView);
    QTest::mouseClick(
        hoistView->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, hoistView->viewport()->height() - 3));
    // For a hoisted tree the root place is the hoisted folder itself and not the root of the
    // repository.
    ASSERT_TRUE(OxWaitUntil([&] { return Handler().LastClickedRelship == hoistPlace->GetRQId(); }, 5000));
    EXPECT_TRUE(hoistView->selectionModel()->selectedRows().isEmpty());

    // The top tree: two folders expanded, one scrolled to the top.
    std::shared_ptr<IOxCvRelationship> outerPlace;
    auto outer = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Outer"), &outerPlace);
    std::shared_ptr<IOxCvRelationship> middlePlace;
    auto middle = AddChild(outer, OxItemTypeFolder, QStringLiteral("Middle"), &middlePlace);
    std::shared_ptr<IOxCvRelationship> leafPlace;
    AddChild(middle, OxItemTypeNote, QStringLiteral("Leaf"), &leafPlace);
    // Forty more rows make the tree longer than its window; without them the leaf could not be
    // scrolled up to the top edge.
    for (int i = 0; i < 40; ++i)
        AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Filler %1").arg(i, 2, 10, QLatin1Char('0')));
    TOxNavNode* outerNode = WaitForNode(outerPlace->GetRQId());
    ASSERT_NE(outerNode, nullptr);
    // Children are loaded step by step, so the outer folder has to be open before the node of the
    // middle one can be waited for.
    Tree()->expand(Model()->IndexOf(outerNode));
    TOxNavNode* middleNode = WaitForNode(middlePlace->GetRQId());
    ASSERT_NE(middleNode, nullptr);
    Tree()->expand(Model()->IndexOf(middleNode));
    TOxNavNode* leaf = WaitForNode(leafPlace->GetRQId());
    ASSERT_NE(leaf, nullptr);
    Tree()->scrollTo(Model()->IndexOf(leaf), QAbstractItemView::PositionAtTop);
    SelectNode(leaf);
    // Lets pending events run, so that scrolling and selection are settled before the refresh
    // records the state of the tree.
    QTest::qWait(0);

    Trigger(QStringLiteral("actRefresh"));
    // A refresh may build the nodes again, so the old pointers are not used any more. The ids of
    // the places stay the same and lead to the present nodes.
    outerNode = Model()->FindNavNodeByRelshipRQId(outerPlace->GetRQId());
    middleNode = Model()->FindNavNodeByRelshipRQId(middlePlace->GetRQId());
    leaf = Model()->FindNavNodeByRelshipRQId(leafPlace->GetRQId());
    ASSERT_TRUE(outerNode && middleNode && leaf);
    EXPECT_TRUE(Tree()->isExpanded(Model()->IndexOf(outerNode)));
    EXPECT_TRUE(Tree()->isExpanded(Model()->IndexOf(middleNode)));
    // The point one pixel inside the corner belongs to the topmost visible row, so the scroll
    // position is checked by its node.
    EXPECT_EQ(Model()->NodeOf(Tree()->indexAt(QPoint(1, 1))), leaf) << "the same node on top";
    // The leaf was selected before, so this shows that a refresh keeps expansion and scroll
    // position but drops the selection.
    EXPECT_TRUE(Tree()->selectionModel()->selectedRows().isEmpty()) << "nothing selected";
}

} // namespace
