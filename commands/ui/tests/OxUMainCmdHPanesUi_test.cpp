/*
 * Runs the command handler against the real main window and checks what its two page controls,
 * association views, locked items pane and report tabs then show. Each test calls StartWithFakes
 * first, since the window, handler and repository are used right after it. The base fixture docks
 * plain forms through a page control's info record and later finds a form's tab by searching those
 * records, so nothing relies on remembered tab indexes. Two further fixtures add the items that
 * associations and reports need. Results that arrive through the event loop are waited for with a
 * time limit.
 */
#include "OxDataModule.h"
#include "OxFormLockedItems.h"
#include "OxFormMain.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxFormSimpleProgress.h"
#include "OxMainActions.h"
#include "OxPaneMetaData.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUCvAssociation.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxULockedItemsModel.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPropsCommandsUi.h"
#include "OxUToolsText.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// A page form whose close question the test answers.
class TPanesTestForm : public TFormOxBase {
public:
    // Read when a close event arrives, so a test can set it after the form is docked.
    bool Refuse = false;
    // Counts refused closes as well as accepted ones; 0 means that the form was never asked.
    int Asked = 0;
    // Runs inside an accepted close, before the base class handles the event, which lets a test
    // act while a close is under way.
    std::function<void()> OnClosing;

protected:
    // A refusal ignores the event and returns early, so neither OnClosing nor the base class sees
    // it. An accepted close runs OnClosing first and the base class last.
    void closeEvent(QCloseEvent* event) override
    {
        ++Asked;
        if (Refuse) {
            event->ignore();
            return;
        }
        if (OnClosing)
            OnClosing();
        TFormOxBase::closeEvent(event);
    }
};

class MainCmdHPanesUiTest : public MainCmdHWindowTestBase {
protected:
    TPanePageCtrls* Pages() { return window->PanePageCtrls(); }
    TOxPageControlInfo& Info(int control) { return Pages()->PageControlInfoList().GetItem(control); }
    QString ReposId() { return window->Core().DefaultInfoSvcs()->GetRepositoryId(); }

    TPanesTestForm* DockForm(const QString& caption, int control = 0)
    {
        // The raw pointer is valid only while the form lives. Tests that close the form keep it in
        // a QPointer, which turns null when the form is deleted.
        auto* form = TFormOxBase::Create<TPanesTestForm>();
        form->setWindowTitle(caption);
        Info(control).DockFormInNewTab(form, NullRQId, true, true, NullRQId);
        return form;
    }
    QObject* SheetOf(QObject* form)
    {
        // FindTabByForm fills both indexes by reference, and they are used only if it succeeds. A
        // form that is in no tab gives nullptr.
        int control = -1;
        int tab = -1;
        return Pages()->PageControlInfoList().FindTabByForm(form, control, tab)
            ? Info(control).Tabs.GetItem(tab)->Sheet.data()
            : nullptr;
    }
    void Close(QObject* form, bool ask = true)
    {
        // The handler's answer is dropped here; tests judge a close by whether the form still
        // exists and by the number of tabs.
        bool closed = true;
        Handler().CloseTabSheet(SheetOf(form), ask, closed);
    }
    int TabCount(int control) { return Info(control).Tabs.GetCount(); }
    // The page control (0 main, 1 auxiliary) whose tab holds the form, -1 none.
    int ControlOf(QObject* form)
    {
        int control = -1;
        int tab = -1;
        // The null check comes first and the condition covers both parts, so a null form gives -1
        // without a search.
        return form && Pages()->PageControlInfoList().FindTabByForm(form, control, tab) ? control : -1;
    }
    std::shared_ptr<IOxCvRelationship> SystemPlace(const QString& entityId)
    {
        // An item is looked up by the pair of repository id and entity id, then turned into a
        // relationship that holds it. An item that isn't found gives nullptr.
        auto item = FindItem({ ReposId(), entityId });
        return item ? GetItemHoldingRelship(item, false) : nullptr;
    }
    // GridText below follows the cell pointer without a check, so the row must be known to exist,
    // for instance after a successful Focus with at least one row.
    QStandardItemModel* Grid() { return Pages()->AssociationList(); }
    // The grid's cell of the row by its visible column order.
    QString GridText(int row, int column) { return Grid()->item(row, column)->text(); }
};

// Closes one tab per case and checks which form comes to the front. The toolbars must be updated
// by the close only when no tab is left to activate.
TEST_F(MainCmdHPanesUiTest, ClosingATabActivatesTheNextOrTheNewLastAndTheOnlyOneUpdatesTheToolbars)
{
    StartWithFakes();
    int toolbarUpdates = 0;
    // Kept so that the counting hook can pass calls on and the original can be put back at the
    // end.
    auto previous = DM1()->OnUpdateToolbar;
    DM1()->OnUpdateToolbar = [&] {
        ++toolbarUpdates;
        if (previous)
            previous();
    };
    // Closed and Active are both indexes into the forms in docking order, not tab indexes after
    // the close.
    struct Case {
        const char* Name;
        int Tabs;
        int Closed;
        // Of the forms as docked; -1 none left.
        int Active;
    };
    // With forms 0, 1 and 2, closing 2 leaves no next tab, so the new last one, 1, becomes active;
    // closing 1 activates the next, 2. Closing the only form leaves none.
    const Case cases[] = {
        { "the last of three", 3, 2, 1 },
        { "the middle of three", 3, 1, 2 },
        { "the only one", 1, 0, -1 },
    };
    for (const Case& entry : cases) {
        // Removes what startup or the previous case left, so that the tab counts of this case
        // start at zero.
        ASSERT_TRUE(Handler().CloseTabSheets(0)) << entry.Name;
        ASSERT_EQ(TabCount(0), 0);
        QList<TPanesTestForm*> forms;
        for (int i = 0; i < entry.Tabs; ++i)
            forms << DockForm(QStringLiteral("Page %1").arg(i));
        // Another tab is active: the one closed is brought to the front first.
        Info(0).PageControl->SetActivePageIndex(Info(0).PageControl->IndexOfPage(SheetOf(forms.first())));
        // Watches the form: it becomes null when the close deletes it, where a raw pointer would
        // dangle.
        QPointer<TPanesTestForm> closing = forms.at(entry.Closed);
        // Reset after docking and activating, so only updates made during the close are counted.
        toolbarUpdates = 0;
        Close(closing);
        EXPECT_TRUE(closing.isNull()) << entry.Name << ": the form goes with its tab";
        EXPECT_EQ(TabCount(0), entry.Tabs - 1) << entry.Name;
        if (entry.Active >= 0) {
            EXPECT_EQ(Info(0).GetActiveForm(), forms.at(entry.Active)) << entry.Name;
            EXPECT_EQ(toolbarUpdates, 0) << entry.Name;
        } else {
            EXPECT_EQ(Info(0).GetActiveForm(), nullptr) << entry.Name;
            EXPECT_GE(toolbarUpdates, 1) << entry.Name << ": the toolbars are updated";
        }
    }
    // The counting hook refers to local variables of this test, so it must not outlive them.
    DM1()->OnUpdateToolbar = previous;
}

// Covers a close asked for from inside another close, then a Close All that meets a refusal, and
// last the ways of closing that do and don't ask the form.
TEST_F(MainCmdHPanesUiTest, ACloseDuringACloseDoesNothingAndCloseAllStopsAtAFormThatRefuses)
{
    StartWithFakes();
    ASSERT_TRUE(Handler().CloseTabSheets(0));
    TPanesTestForm* first = DockForm(QStringLiteral("First"));
    QPointer<TPanesTestForm> other = DockForm(QStringLiteral("Other"));
    QPointer<TPanesTestForm> reentering = DockForm(QStringLiteral("Closes another"));
    // The form's own close handler asks for another tab's close.
    reentering->OnClosing = [&] {
        // Checked inside the outer close, where the flag must be set. The nested Close then has to
        // return without touching the other tab.
        EXPECT_TRUE(Handler().IsClosingTabSheet());
        Close(other);
    };
    Close(reentering);
    EXPECT_TRUE(reentering.isNull());
    EXPECT_FALSE(other.isNull()) << "the close asked for during the close did nothing";
    // The flag must be cleared again, or later closes would be turned away like the nested one.
    EXPECT_FALSE(Handler().IsClosingTabSheet());

    // First, Other, Refusing, Last: Close All closes Last, stops at Refusing.
    QPointer<TPanesTestForm> refusing = DockForm(QStringLiteral("Refusing"));
    refusing->Refuse = true;
    QPointer<TPanesTestForm> last = DockForm(QStringLiteral("Last"));
    // Returns false because one form refused. The run goes from the last tab backwards: Last is
    // closed, Refusing is asked once and stays, Other and First are never reached, which leaves
    // three tabs.
    EXPECT_FALSE(Handler().CloseTabSheets(0));
    EXPECT_TRUE(last.isNull());
    EXPECT_FALSE(refusing.isNull());
    EXPECT_EQ(refusing->Asked, 1);
    EXPECT_FALSE(other.isNull()) << "the tabs before the refusing one stay";
    EXPECT_EQ(first->Asked, 0);
    EXPECT_EQ(TabCount(0), 3);

    // The tab's own close button asks the same question; without asking the
    // form goes anyway.
    Pages()->OnPageCloseRequest(Pages(), qobject_cast<QWidget*>(SheetOf(refusing)));
    EXPECT_FALSE(refusing.isNull());
    // One question came from Close All and one from the tab's close button, which makes two.
    EXPECT_EQ(refusing->Asked, 2);
    // The handler's message 103 closes without asking.
    Handler().PostCloseTabSheet(SheetOf(refusing));
    // The posted close is carried out later from the event loop, so the test has to wait for it.
    EXPECT_TRUE(OxWaitUntil([&] { return refusing.isNull(); }, 5000));
    // The counter can be read only while the form exists; the condition keeps a null pointer from
    // being followed once it has gone.
    EXPECT_EQ(refusing.isNull() ? 2 : refusing->Asked, 2);
    // First and Other are left.
    EXPECT_EQ(TabCount(0), 2);
}

TEST_F(MainCmdHPanesUiTest, TabCaptionsFollowMaxTabCaptionLength)
{
    StartWithFakes();
    struct Case {
        QString Caption;
        QString Tab;
    };
    // With a limit of 10, the 19 characters of the first caption become 7 plus three dots. The
    // second has exactly 10 and stays whole. In the third the "&" is doubled, because a single one
    // in a tab's text marks a shortcut key.
    const QList<Case> cases = {
        { QStringLiteral("Nineteen characters"), QStringLiteral("Ninetee...") },
        { QStringLiteral("Ten chars!"), QStringLiteral("Ten chars!") },
        { QStringLiteral("R&D plan"), QStringLiteral("R&&D plan") },
    };
    QList<TPanesTestForm*> forms;
    // The list's size before the append picks the page control, so the forms go to 0, 1 and 0. The
    // checks below find them again with i % 2.
    for (const Case& entry : cases)
        forms << DockForm(entry.Caption, forms.size() % 2);
    EXPECT_EQ(Info(0).PageControl->PageCaption(SheetOf(forms.first())), cases.first().Caption)
        << "whole while the length allows";
    Handler().Settings.SetValue(QStringLiteral("MaxTabCaptionLength"), QStringLiteral("10"));
    // The tabs are already open, so their captions have to be built again for the new length to
    // show.
    Handler().RefreshTabCaptions();
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Info(i % 2).PageControl->PageCaption(SheetOf(forms.at(i))), cases.at(i).Tab)
            << cases.at(i).Caption.toStdString();
}

class MainCmdHAssnUiTest : public MainCmdHPanesUiTest {
protected:
    // Alpha (a note) associated with Beta (a note in the folder "Shelf"), and
    // a lonely folder.
    void MakeItems()
    {
        AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Alpha & Omega"), &alpha);
        std::shared_ptr<IOxCvRelationship> shelf;
        const IOxCvItemPtr folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Shelf"), &shelf);
        AddChild(folder, OxItemTypeNote, QStringLiteral("Beta"), &beta);
        AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Lonely"), &lonely);
        // Beta lies inside Shelf, so the folder is opened in the tree before a test selects Beta's
        // node.
        Tree()->expand(Model()->IndexOf(WaitForNode(shelf->GetRQId())));
        // The new association starts at the tree's selected node. Alpha must therefore be selected
        // here, which makes the association outgoing for Alpha and incoming for Beta.
        SelectNode(WaitForNode(alpha->GetRQId()));
        // The caller owns the returned undo data; the unique_ptr frees it once the association's
        // id has been copied.
        std::unique_ptr<TOxCmdHUndoData> made(Handler().NewAssociation(Tree(), beta->GetRQId()));
        // A failed ASSERT leaves only this helper, not the calling test, and assnId then stays
        // unset.
        ASSERT_TRUE(made);
        assnId = made->RQId;
    }
    // Selects the place's node and waits for the association views to follow.
    bool Focus(const std::shared_ptr<IOxCvRelationship>& place, int rows)
    {
        SelectNode(WaitForNode(place->GetRQId()));
        // Alpha and Beta both show one row, so the row counts can't tell a finished switch from
        // the old content. The current place's id is compared as well, and both views must have
        // the expected count. False means that ten seconds were not enough.
        return OxWaitUntil(
            [&] {
                return Handler().CurAssnRelship() == place->GetRQId()
                    && window->PaneNav()->AssnModel().rowCount() == rows && Grid()->rowCount() == rows;
            },
            10000);
    }

    // The places and the association id are filled by MakeItems and must not be used before it has
    // run.
    std::shared_ptr<IOxCvRelationship> alpha;
    std::shared_ptr<IOxCvRelationship> beta;
    std::shared_ptr<IOxCvRelationship> lonely;
    TOxRQId assnId;
};

TEST_F(MainCmdHAssnUiTest, TheListAndTheGridFollowTheFocusedNodeAndTheTitleDoublesTheAmpersand)
{
    StartWithFakes();
    MakeItems();
    DM1()->SetSplitViewVisible(true);
    // The grid lies on a page of the auxiliary page control, so the split view is shown and that
    // page brought to the front.
    Pages()->PgCtlAux()->setCurrentWidget(Pages()->FixedPage(QStringLiteral("SPPageAssnList")));

    struct Case {
        const char* Name;
        std::shared_ptr<IOxCvRelationship>* Place;
        int Rows;
        QString OtherItem;
        QString Outgoing;
        QString Title;
        QString Container;
    };
    // The first two cases see the same association from its two ends: from Alpha it is outgoing
    // and leads to Beta in Shelf, from Beta it is incoming and leads to Alpha. An empty Container
    // skips that check. Only the title doubles the "&"; the rows keep it single.
    const Case cases[] = {
        { "from Alpha", &alpha, 1, QStringLiteral("Beta"), QStringLiteral("True"), QStringLiteral("Alpha && Omega"),
            QStringLiteral("Shelf") },
        { "to Beta", &beta, 1, QStringLiteral("Alpha & Omega"), QStringLiteral("False"), QStringLiteral("Beta"),
            QString() },
        { "none", &lonely, 0, QString(), QString(), QStringLiteral("Lonely"), QString() },
    };
    for (const Case& entry : cases) {
        ASSERT_TRUE(Focus(*entry.Place, entry.Rows)) << entry.Name;
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("PnSplitTitle"))->text(), entry.Title) << entry.Name;
        if (entry.Rows == 0)
            continue;
        // Taking the first entry is valid because cases with no rows have already been skipped.
        const TOxAssnListEntry& listed = window->PaneNav()->AssnModel().Entries().first();
        EXPECT_EQ(listed.AssnRQId, assnId) << entry.Name;
        EXPECT_EQ(listed.Caption, entry.OtherItem) << entry.Name;
        // Direction, title, ..., associated item, strength, date, author, container, ids.
        EXPECT_EQ(GridText(0, 1), QStringLiteral("is related to")) << entry.Name;
        EXPECT_EQ(GridText(0, 4), entry.OtherItem) << entry.Name;
        // The direction is kept as a number in the first cell's user data, so it is read from
        // there and not from the cell's text.
        EXPECT_EQ(Grid()->item(0, 0)->data(Qt::UserRole).toInt(), OxAssnDirectionBoth) << entry.Name;
        EXPECT_EQ(GridText(0, 9), RQIdToStr(assnId)) << entry.Name;
        EXPECT_EQ(GridText(0, 10), entry.Outgoing) << entry.Name;
        if (!entry.Container.isEmpty())
            EXPECT_EQ(GridText(0, 8), entry.Container) << entry.Name;
    }
    OxSaveScreenshot(window.get(), QStringLiteral("MainWindowAssociations"));

    // Shown, the doubled "&" is one: the title looks as the caption would
    // plainly.
    {
        auto* shown = window->findChild<QLabel*>(QStringLiteral("PnSplitTitle"));
        ASSERT_TRUE(Focus(alpha, 1));
        // Has no buddy, so QLabel draws its "&" as an ordinary character. This is the picture that
        // the window's label has to match.
        QLabel plain;
        plain.setFont(shown->font());
        plain.setStyleSheet(shown->styleSheet());
        plain.setText(QStringLiteral("Alpha & Omega"));
        plain.resize(shown->size());
        // The window's label, drawn the same way.
        QLabel doubled;
        doubled.setFont(shown->font());
        doubled.setStyleSheet(shown->styleSheet());
        // QLabel treats "&" as a shortcut mark only when it has a buddy. With one, "&&" is drawn
        // as a single "&".
        doubled.setBuddy(shown->buddy());
        doubled.setText(shown->text());
        doubled.resize(shown->size());
        ASSERT_NE(shown->buddy(), nullptr);
        // Font, style sheet and size are copied from the same label, so a difference between the
        // pictures can only come from how the text is drawn.
        EXPECT_EQ(doubled.grab().toImage(), plain.grab().toImage());
        QLabel noBuddy;
        noBuddy.setFont(shown->font());
        noBuddy.setStyleSheet(shown->styleSheet());
        noBuddy.setText(shown->text());
        noBuddy.resize(shown->size());
        EXPECT_NE(noBuddy.grab().toImage(), plain.grab().toImage()) << "without a buddy both \"&\" show";
    }

    // A new caption of the shown place reaches the title.
    ASSERT_TRUE(Focus(alpha, 1));
    // The caption is changed on the stored relationship and not on the label, so the title can
    // follow only through the commit. It arrives later, hence the wait.
    FindRelship(alpha->GetRQId())->SetCaption(QStringLiteral("A & B"));
    CommitMainUpdates();
    auto* title = window->findChild<QLabel*>(QStringLiteral("PnSplitTitle"));
    EXPECT_TRUE(OxWaitUntil([&] { return title->text() == QStringLiteral("A && B"); }, 5000))
        << title->text().toStdString();

    // A place removed meanwhile leaves the views empty.
    Handler().LoadAssociationList({ ReposId(), NewGUIDString() });
    // Nothing has the newly made id. The checks follow without a wait, so the load itself must
    // empty the grid and reset the current place.
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(Handler().CurAssnRelship(), NullRQId);
}

TEST_F(MainCmdHAssnUiTest, AClickOnAnAssociationOpensItsItemOnlyAsTheSettingAndTheKeysSay)
{
    StartWithFakes();
    MakeItems();
    ASSERT_TRUE(Focus(alpha, 1));
    QTreeView* list = window->PaneNav()->AssnList();
    // The clicks below go to positions taken from the list's layout, so the list has to be visible
    // first.
    ASSERT_TRUE(OxWaitUntil([&] { return list->isVisible(); }, 5000)) << "rows show the list";
    struct Case {
        const char* Name;
        const char* SingleClickOpen;
        bool Double;
        Qt::KeyboardModifiers Keys;
        bool Opens;
        TOxOpenLocationModifier Modifier;
    };
    // The setting is read without regard to case and matters only for a plain single click. A Ctrl
    // click doesn't open even with the setting on. A double click opens with the setting off too,
    // and Ctrl then asks for a new tab.
    const Case cases[] = {
        { "a click without the setting", "False", false, Qt::NoModifier, false, olmDefault },
        { "a click with the setting", "true", false, Qt::NoModifier, true, olmDefault },
        { "a Ctrl click", "True", false, Qt::ControlModifier, false, olmDefault },
        { "a Ctrl double click", "True", true, Qt::ControlModifier, true, olmNewTab },
        { "a double click without the setting", "False", true, Qt::NoModifier, true, olmDefault },
    };
    for (const Case& entry : cases) {
        Handler().Settings.SetValue(QStringLiteral("SingleClickOpen"), QLatin1String(entry.SingleClickOpen));
        // Emptied for each case, so an entry found afterwards belongs to this click and not to an
        // earlier one.
        notes.Opened.clear();
        notes.Locations.clear();
        notes.Modifiers.clear();
        // The rectangle is in viewport coordinates, so the mouse events are sent to the viewport
        // and not to the list itself.
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        if (entry.Double)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, entry.Keys, at);
        else
            QTest::mouseClick(list->viewport(), Qt::LeftButton, entry.Keys, at);
        // Gives queued work a moment to run before the log is read; without it a late opening
        // could be missed in the cases that expect none.
        QTest::qWait(20);
        if (!entry.Opens) {
            EXPECT_TRUE(notes.Opened.isEmpty()) << entry.Name;
            continue;
        }
        ASSERT_FALSE(notes.Opened.isEmpty()) << entry.Name;
        EXPECT_EQ(notes.Opened.last(), beta->GetRQId()) << entry.Name;
        // Whatever the click and keys, an item opened from the association list goes to the
        // auxiliary area.
        EXPECT_EQ(notes.Locations.last(), olocAuxPgCtl) << entry.Name;
        EXPECT_EQ(notes.Modifiers.last(), entry.Modifier) << entry.Name;
    }
}

TEST_F(MainCmdHAssnUiTest, AGridRowOpensItsOtherItem)
{
    StartWithFakes();
    MakeItems();
    ASSERT_TRUE(Focus(alpha, 1));
    DM1()->SetSplitViewVisible(true);
    Pages()->PgCtlAux()->setCurrentWidget(Pages()->FixedPage(QStringLiteral("SPPageAssnList")));
    QTreeView* grid = Pages()->DetAssnGrid();
    ASSERT_TRUE(OxWaitUntil([&] { return grid->model()->rowCount() == 1; }, 5000));
    window->activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so this must succeed before
    // the grid's setFocus can count.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    grid->setFocus();
    // The menu action gets no row passed to it; the current row of the focused grid is what it has
    // to open.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    Trigger(QStringLiteral("actOpen"));
    ASSERT_FALSE(notes.Opened.isEmpty());
    EXPECT_EQ(notes.Opened.last(), beta->GetRQId());
}

TEST_F(MainCmdHPanesUiTest, OpeningLockedItemsDocksItsPaneWhereAskedAndMovesIt)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Held"), &place);
    // Queued before the lock, which asks for a comment. The same text is expected in the pane's
    // row later.
    prompter.AnswerInput(QStringLiteral("mine"));
    TOxRQIdList locked;
    locked.Add(place->GetRQId());
    ASSERT_TRUE(Handler().LockRelshipItems(locked, false));
    CommitMainUpdates();
    // The pane is opened through the place of the locked items folder, like an ordinary item.
    auto lockedItems = SystemPlace(QString(OxLockedItemsFolderId));
    ASSERT_NE(lockedItems, nullptr);

    struct Case {
        const char* Name;
        TOxOpenLocation Location;
        const char* Setting;
        int Control;
    };
    // The cases build on each other, as the pane stays open between them. An explicit location
    // wins over the setting: "AUX" with olocMainPgCtl gives 0. Only olocDefault reads the setting,
    // in any case, so "AUX" gives 1 and "main" gives 0.
    const Case cases[] = {
        { "by the setting in capitals", olocDefault, "AUX", 1 },
        { "to the main area", olocMainPgCtl, "AUX", 0 },
        { "back to the auxiliary area", olocAuxPgCtl, "main", 1 },
        { "in place", olocAuxPgCtl, "main", 1 },
        { "by the setting", olocDefault, "main", 0 },
    };
    for (const Case& entry : cases) {
        Handler().Settings.SetValue(QStringLiteral("ListOpenLocation"), QLatin1String(entry.Setting));
        ASSERT_TRUE(Handler().CanOpenItem(lockedItems, entry.Location, olmDefault, omodDefault)) << entry.Name;
        Handler().OpenItem(lockedItems, entry.Location, olmDefault, omodDefault);
        auto* pane = qobject_cast<TFormLockedItems*>(Handler().LockedItemsPane.data());
        ASSERT_NE(pane, nullptr) << entry.Name;
        EXPECT_EQ(ControlOf(pane), entry.Control) << entry.Name;
        EXPECT_EQ(Info(entry.Control).GetActiveForm(), pane) << entry.Name << ": its tab is active";
        // Counts the pane's tabs in both page controls. A move that left its old record behind
        // would give 2.
        int tabs = 0;
        for (int control = 0; control < 2; ++control)
            for (int i = 0; i < Info(control).Tabs.GetCount(); ++i)
                tabs += Info(control).Tabs.GetItem(i)->Form == pane ? 1 : 0;
        EXPECT_EQ(tabs, 1) << entry.Name << ": one tab record";
        if (entry.Control == 1)
            EXPECT_TRUE(DM1()->IsSplitViewVisible()) << entry.Name;
    }

    // The pane lists the lock; its selected row is what unlocking acts on.
    auto* pane = qobject_cast<TFormLockedItems*>(Handler().LockedItemsPane.data());
    // Row 0 is the user's row and row 1 the lock under it, so the checks below read row 1.
    ASSERT_TRUE(OxWaitUntil([&] { return pane->Model()->rowCount() == 2; }, 5000)) << "a user's row and the lock";
    EXPECT_EQ(pane->Model()->Row(1).Caption, QStringLiteral("Held"));
    EXPECT_EQ(pane->Model()->Row(1).Comment, QStringLiteral("mine"));
    OxSaveScreenshot(pane, QStringLiteral("FormLockedItems"));
    EXPECT_TRUE(pane->MakePrintHtml().contains(QStringLiteral("Held"))) << "printed as its rows";
    // No lock is selected yet, so there is nothing to unlock.
    EXPECT_FALSE(Handler().CanUnlockItems(pane->Grid()));
    pane->Grid()->setCurrentIndex(pane->Model()->index(1, 0));
    EXPECT_EQ(Handler().GetSelectionCount(pane->Grid()), 1);
    QList<TOxRQId> selected;
    Handler().GetSelectedRQIds(pane->Grid(), selected);
    // The selected row must give the id of the locked place, since that is what unlocking works
    // on.
    EXPECT_EQ(selected, QList<TOxRQId> { place->GetRQId() });
    ASSERT_TRUE(Handler().CanUnlockItems(pane->Grid()));
    Handler().UnlockItems(pane->Grid());
    // Loaded again to show the state after the unlock. The user's row has to go with its last
    // lock, hence 0 rows and not 1.
    pane->LoadLockedItems();
    EXPECT_EQ(pane->Model()->rowCount(), 0);
}

class MainCmdHReportUiTest : public MainCmdHPanesUiTest {
protected:
    // A set of one attribute held by one item; answers the set's place id.
    QString MakeSetWithItem()
    {
        // Builds the set "Costs" with the attribute "Budget", which the item "Roof" holds with the
        // value 1250.5.
        return MakeCAttribSetWithItem(
            QStringLiteral("Costs"), QStringLiteral("Budget"), QStringLiteral("Roof"), 1250.5);
    }
    // Finds the reports by their form type in both page controls, the main one first. With one
    // report in each, the last in the list is the auxiliary one.
    QList<TFormRptItemsByCAttribs*> Reports()
    {
        QList<TFormRptItemsByCAttribs*> found;
        for (int control = 0; control < 2; ++control)
            for (int i = 0; i < Info(control).Tabs.GetCount(); ++i)
                if (auto* form = qobject_cast<TFormRptItemsByCAttribs*>(Info(control).Tabs.GetItem(i)->Form.data()))
                    found << form;
        return found;
    }
};

TEST_F(MainCmdHReportUiTest, TheReportShowsInATabThatASecondRunReusesAndACancelShowsNothing)
{
    StartWithFakes();
    const QString set = MakeSetWithItem();

    // Cancelled at the first step: the user agrees to stop.
    prompter.Answer(mrYes);
    // The report call doesn't return until the run is over, so the click is queued beforehand and
    // happens when events are processed during the run.
    QTimer::singleShot(0, [] {
        // The test has no pointer to the progress form, so it looks for it among the application's
        // top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<TFormSimpleProgress*>(widget)) {
                // In view, as after its show delay, so its button is there to click.
                progress->show();
                if (auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("btnCancel")))
                    cancel->click();
            }
    });
    Handler().RunCAttribReport(QStringLiteral("Costs report"), ReposId(), { set });
    EXPECT_TRUE(Reports().isEmpty()) << "a cancelled run shows nothing";

    Handler().RunCAttribReport(QStringLiteral("Costs report"), ReposId(), { set });
    // The earlier cancelled run left no form behind, so exactly one report is expected.
    ASSERT_EQ(Reports().size(), 1);
    TFormRptItemsByCAttribs* report = Reports().first();
    EXPECT_EQ(ControlOf(report), 0);
    EXPECT_EQ(Info(0).GetActiveForm(), report);
    EXPECT_EQ(report->SetNames(), QStringLiteral("Costs"));
    ASSERT_EQ(report->Model()->rowCount(), 1);
    EXPECT_EQ(report->Model()->item(0, 3)->text(), QStringLiteral("Roof"));
    EXPECT_FALSE(report->Model()->item(0, 5)->text().isEmpty());
    EXPECT_EQ(Info(0).PageControl->PageCaption(SheetOf(report)), QStringLiteral("Costs report"));
    OxSaveScreenshot(report, QStringLiteral("FormRptItemsByCAttribs"));
    const QString printed = report->MakePrintHtml();
    EXPECT_TRUE(printed.contains(QStringLiteral("Roof"))
        && printed.contains(
            QStringLiteral("Report of Custom Attribute Values for Items using Custom Attribute Set(s): Costs"))
        && printed.contains(report->ReportDateLine())
        && report->ReportDateLine().startsWith(QStringLiteral("Report Date: ")))
        << "printed as its rows under the heading and the date line";
    // Column 0 is still in the model, which is why its text can be read here and looked for in the
    // printed page.
    EXPECT_FALSE(printed.contains(report->Model()->item(0, 0)->text())) << "the hidden item id is not printed";

    // The report form's refresh: the same form, the same tab, the new title.
    const int tabs = TabCount(0);
    // Passing the existing form makes the run fill it again; its tab stays and only the caption
    // changes.
    Handler().RunCAttribReport(QStringLiteral("Costs again"), ReposId(), { set }, report);
    EXPECT_EQ(Reports(), QList<TFormRptItemsByCAttribs*> { report });
    EXPECT_EQ(TabCount(0), tabs);
    EXPECT_EQ(Info(0).PageControl->PageCaption(SheetOf(report)), QStringLiteral("Costs again"));
    bool metaDataTitle = false;
    // The title may be in any label of the strip, so all of them are searched.
    for (QLabel* label : window->PaneMetaData()->findChildren<QLabel*>())
        metaDataTitle = metaDataTitle || label->text() == QStringLiteral("Costs again");
    EXPECT_TRUE(metaDataTitle) << "the header strip shows the active report's title";

    // The form's own refresh builds it again in place.
    report->Model()->removeRows(0, report->Model()->rowCount());
    // The rows were removed just before, so the single row counted afterwards can only come from
    // this refresh.
    report->RefreshAction()->trigger();
    EXPECT_EQ(Reports(), QList<TFormRptItemsByCAttribs*> { report });
    EXPECT_EQ(report->Model()->rowCount(), 1);

    // "ListOpenLocation" "aux" puts a new report in the auxiliary area.
    Handler().Settings.SetValue(QStringLiteral("ListOpenLocation"), QStringLiteral("Aux"));
    // No form is passed this time, so a second report is made beside the first, and the setting,
    // whatever its case, decides where it goes.
    Handler().RunCAttribReport(QStringLiteral("Aux report"), ReposId(), { set });
    ASSERT_EQ(Reports().size(), 2);
    EXPECT_EQ(ControlOf(Reports().last()), 1);
    // A report placed in the auxiliary area would be out of sight if the split view stayed hidden.
    EXPECT_TRUE(DM1()->IsSplitViewVisible());
}

} // namespace
