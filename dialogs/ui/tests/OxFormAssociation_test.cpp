// The association dialogs reached from the real main window with the dialogs
// layer installed as the program installs it: what they store, what they
// refuse, and the caption lists they read and extend.
#include "OxDataModule.h"
#include "OxFormKOBrowser.h"
#include "OxFormNewAssociation.h"
#include "OxMainActions.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUAssnCaptions.h"
#include "OxUAssociationShellServices.h"
#include "OxUCvAssociation.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Each test starts the main window, lets MakeNotes select the item that becomes item 1 where it
// needs notes, and arms a dialog answer before triggering the action that opens the dialog.
// Results are read back from the store and not from the dialog.
class AssociationWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Installed before the tests call Start, so the handlers already find these services when
        // they start.
        InstallAssociationShellServices();
    }
    void TearDown() override
    {
        // The last chosen item 2 is static and would otherwise carry over, but one test expects
        // the picker to start with nothing chosen.
        TFormNewAssociation::ForgetLastItem2Relship();
        MainWindowTest::TearDown();
    }
    // Source, Target and Other: notes under the root; Source selected.
    void MakeNotes()
    {
        AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Source"), &source);
        AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Target"), &target);
        AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Other"), &other);
        // The node is awaited because the tree may show the new note later than it is added. The
        // selected note becomes item 1 of a new association.
        SelectNode(WaitForNode(source->GetRQId()));
    }
    // Answers the next dialog of the class, whenever it comes, with the action.
    template <class T> void InNextDialog(std::function<void(T*)> action)
    {
        // Must be called before the dialog opens, since a modal dialog blocks the caller. The
        // timer keeps ticking in the dialog's own event loop and runs the action from there. As a
        // child of the window it is destroyed with it if the dialog never comes.
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            // A modal widget of another class gives null, and the timer simply tries again 20 ms
            // later.
            auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!form)
                return;
            // Stopped before the action runs: the action may open a further dialog, whose event
            // loop would otherwise fire this timer again and repeat the action.
            timer->stop();
            // Deletion is deferred because the timer is still calling this lambda, and the lambda
            // holds the action used on the next line.
            timer->deleteLater();
            action(form);
        });
        timer->start(20);
    }
    static void Click(QWidget* form, const char* name)
    {
        auto* button = form->findChild<QAbstractButton*>(QLatin1String(name));
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void TypeCaption(TFormNewAssociation* form, const QString& caption)
    {
        QLineEdit* edit = form->CaptionBox()->lineEdit();
        // Selecting everything first makes the typed text replace the caption the box proposes.
        edit->selectAll();
        QTest::keyClicks(edit, caption);
    }
    // The associations leaving the place's item, fetched again.
    QList<std::shared_ptr<IOxCvAssociation>> Outgoing(const std::shared_ptr<IOxCvRelationship>& place)
    {
        QList<std::shared_ptr<IOxCvAssociation>> found;
        auto item = FindItem(place->GetToItemRQId(), true);
        // The iterator is used only for the ids. Each association is then fetched by its id
        // together with the item's repository, so the tests see stored values.
        TOxCvAssociationIterator outgoing(*item, true);
        for (outgoing.First(); !outgoing.IsDone(); outgoing.Next())
            found << std::dynamic_pointer_cast<IOxCvAssociation>(FindRelship(
                { item->GetRepositoryId(), outgoing.GetCurrent()->GetId() }, true));
        return found;
    }
    QStringList MessagesAsked() const
    {
        // Gives the prompts in the order they were asked, which the refusal test relies on.
        QStringList texts;
        for (const TOxPromptRequest& request : prompter.Asked)
            texts << request.Text;
        return texts;
    }

    std::shared_ptr<IOxCvRelationship> source;
    std::shared_ptr<IOxCvRelationship> target;
    std::shared_ptr<IOxCvRelationship> other;
};

TEST_F(AssociationWindowTest, NewAssociationTakesItsDirectionFromTheArrowTips)
{
    Start();
    MakeNotes();
    // A new association starts with both tips, direction 3. Clicking BtnDirTop takes away 2 and
    // leaves 1, clicking BtnDirBottom takes away 1 and leaves 2, and clicking both leaves 0.
    struct Case {
        const char* Name;
        bool ClickTip1;
        bool ClickTip2;
        int Direction;
    };
    const Case cases[] = {
        { "both tips", false, false, 3 },
        { "the tip at item 2 alone", true, false, 1 },
        { "the tip at item 1 alone", false, true, 2 },
        { "no tip", true, true, 0 },
    };
    const TOxRQId targetPlace = target->GetRQId();
    for (const Case& entry : cases) {
        InNextDialog<TFormNewAssociation>([&](TFormNewAssociation* form) {
            EXPECT_EQ(form->FromCaption(), QStringLiteral("Source"));
            EXPECT_EQ(form->StrengthBox()->currentText(), QStringLiteral("Not rated"));
            // Takes the place of the item picker: it sets the chosen place and returns true for a
            // choice made.
            form->PickRelship = [&](const TOxRQId&, TOxRQId& chosen) {
                chosen = targetPlace;
                return true;
            };
            Click(form, "BtnBrowseTo");
            if (entry.ClickTip1)
                Click(form, "BtnDirTop");
            if (entry.ClickTip2)
                Click(form, "BtnDirBottom");
            TypeCaption(form, QString::fromLatin1(entry.Name));
            // The index in the box is also the stored strength, so 4 is expected again below.
            form->StrengthBox()->setCurrentIndex(4);
            OxSaveScreenshot(form, QStringLiteral("FormNewAssociation"));
            Click(form, "btnOK");
        });
        // Returns only after the dialog has closed, so the references captured by the lambda stay
        // valid and one case is finished before the next is armed.
        Trigger(QStringLiteral("actNewAssociation"));
    }
    const auto stored = Outgoing(source);
    ASSERT_EQ(stored.size(), int(std::size(cases)));
    // The associations are matched by caption, so the order in which the iterator gives them does
    // not matter.
    for (const Case& entry : cases) {
        bool seen = false;
        for (const auto& association : stored) {
            auto relationship = std::dynamic_pointer_cast<IOxCvRelationship>(association);
            if (relationship->GetCaption() != QLatin1String(entry.Name))
                continue;
            seen = true;
            EXPECT_EQ(association->GetDirection(), entry.Direction) << entry.Name;
            EXPECT_EQ(association->GetStrength(), 4) << entry.Name;
            EXPECT_EQ(relationship->GetToItemRQId(), target->GetToItemRQId()) << entry.Name;
        }
        EXPECT_TRUE(seen) << entry.Name;
    }
}

TEST_F(AssociationWindowTest, ItemTwoIsChosenInTheItemPickerWhichStartsAtTheLastChoice)
{
    Start();
    MakeNotes();
    const TOxRQId targetPlace = target->GetRQId();
    // A value unlike NullRQId, so the check below fails if the picker never opened.
    TOxRQId pickerStart = { QStringLiteral("unset"), QString() };
    InNextDialog<TFormNewAssociation>([&](TFormNewAssociation* form) {
        // Armed inside the first dialog's action and before the Browse click, because that click
        // blocks until the picker closes.
        InNextDialog<TFormKOBrowser>([&](TFormKOBrowser* picker) {
            pickerStart = picker->Core().SelectedRelshipRQId;
            // The user picks Target in the tree.
            picker->Core().SelectedRelshipRQId = targetPlace;
            QTest::mouseClick(picker->OkButton(), Qt::LeftButton);
            // Accepts the picker directly if the click on OK has not closed it.
            if (picker->isVisible())
                picker->accept();
        });
        Click(form, "BtnBrowseTo");
        EXPECT_EQ(form->ToCaption(), QStringLiteral("Target"));
        TypeCaption(form, QStringLiteral("is related to"));
        Click(form, "btnOK");
    });
    Trigger(QStringLiteral("actNewAssociation"));
    EXPECT_EQ(pickerStart, NullRQId) << "nothing chosen yet in this run";
    // The choice is remembered as a place in the tree, the same id the picker was given.
    EXPECT_EQ(TFormNewAssociation::LastItem2Relship(), targetPlace);
    ASSERT_EQ(Outgoing(source).size(), 1);
}

TEST_F(AssociationWindowTest, ItemOneAsItemTwoAndAMissingCaptionOrItemAreRefused)
{
    Start();
    MakeNotes();
    const TOxRQId sourcePlace = source->GetRQId();
    // One answer for each of the four prompts expected; they are queued first because the prompts
    // come up during the clicks.
    for (int i = 0; i < 4; ++i)
        prompter.Answer(mrOk);
    InNextDialog<TFormNewAssociation>([&](TFormNewAssociation* form) {
        // No caption, then no item 2.
        Click(form, "btnOK");
        // The box now holds blanks only, so the same refusal is expected as for no caption.
        TypeCaption(form, QStringLiteral("  "));
        Click(form, "btnOK");
        // With a caption given, the check moves on to the missing item 2.
        TypeCaption(form, QStringLiteral("Cites"));
        Click(form, "btnOK");
        // Item 1 itself, refused in the picker step.
        form->PickRelship = [&](const TOxRQId&, TOxRQId& chosen) {
            chosen = sourcePlace;
            return true;
        };
        Click(form, "BtnBrowseTo");
        // The refused choice leaves item 2 empty and the dialog open, so it has to be cancelled
        // for Trigger to return.
        EXPECT_EQ(form->ToItemRQId, NullRQId);
        EXPECT_TRUE(form->isVisible());
        Click(form, "btnCancel");
    });
    Trigger(QStringLiteral("actNewAssociation"));
    const QStringList asked = MessagesAsked();
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked.at(0), QStringLiteral("Please enter a name for the association in the \"Caption\" field"));
    EXPECT_EQ(asked.at(1), asked.at(0)) << "blanks alone are no caption";
    EXPECT_EQ(asked.at(2),
        QStringLiteral("Please use the \"Browse\" button to select the second item of the association"));
    EXPECT_EQ(asked.at(3), QStringLiteral("You may not create an association between an item and itself"));
    EXPECT_TRUE(Outgoing(source).isEmpty());
}

TEST_F(AssociationWindowTest, ANewCaptionIsStoredTrimmedInTheDefaultList)
{
    Start();
    MakeNotes();
    const TOxRQId targetPlace = target->GetRQId();
    // These two conditions make the later checks meaningful: the default list is filled, and
    // "Cites" is not in it yet.
    ASSERT_TRUE(OxReadDefaultAssnCaptions().contains(QStringLiteral("is related to")));
    ASSERT_FALSE(OxReadDefaultAssnCaptions().contains(QStringLiteral("Cites")));
    InNextDialog<TFormNewAssociation>([&](TFormNewAssociation* form) {
        // The box offers item 1's repository's captions.
        EXPECT_GE(form->CaptionBox()->findText(QStringLiteral("Precedent set by")), 0);
        form->PickRelship = [&](const TOxRQId&, TOxRQId& chosen) {
            chosen = targetPlace;
            return true;
        };
        Click(form, "BtnBrowseTo");
        TypeCaption(form, QStringLiteral("  Cites  "));
        Click(form, "btnOK");
    });
    Trigger(QStringLiteral("actNewAssociation"));
    const auto stored = Outgoing(source);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvRelationship>(stored.first())->GetCaption(), QStringLiteral("Cites"));
    const QStringList captions = OxReadDefaultAssnCaptions();
    // Exactly one entry is wanted, and the next check makes sure the untrimmed text was not added
    // beside it.
    EXPECT_EQ(captions.count(QStringLiteral("Cites")), 1);
    EXPECT_FALSE(captions.contains(QStringLiteral("  Cites  ")));
}

// Item 1 in a second repository: the box offers that repository's captions,
// and a caption typed there joins the default repository's list, not the
// second one's.
TEST_F(AssociationWindowTest, ACaptionTypedForAnItemOfAnotherRepositoryJoinsTheDefaultList)
{
    Start();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    ASSERT_NE(handler, nullptr);
    const TOxRQId reposPlace = handler->CreateLocalRepositoryItem(
        RootItem()->GetRQId(), QStringLiteral("Second"), folder.filePath(QStringLiteral("second")));
    // The new repository is committed before its node is awaited in the tree.
    CommitMainUpdates();
    TOxNavNode* repos = WaitForNode(reposPlace);
    ASSERT_NE(repos, nullptr);
    const auto secondRoot = FindItem(repos->ItemId, true);
    // The test proves something only if the two roots really belong to different repositories.
    ASSERT_NE(secondRoot->GetRepositoryId(), RootItem()->GetRepositoryId());
    std::shared_ptr<IOxCvRelationship> away, home;
    AddChild(secondRoot, OxItemTypeNote, QStringLiteral("Away"), &away);
    AddChild(secondRoot, OxItemTypeNote, QStringLiteral("Home"), &home);
    auto* tree = qobject_cast<QTreeView*>(window->TopNavTree());
    // The notes lie under the repository's node, which is expanded before the node of "Away" is
    // awaited.
    tree->expand(static_cast<TOxNavTreeModel*>(tree->model())->IndexOf(repos));
    TOxNavNode* awayNode = WaitForNode(away->GetRQId());
    ASSERT_NE(awayNode, nullptr);
    SelectNode(awayNode);
    // Taken before the dialog opens. It serves twice: as the captions expected in the box, and to
    // show at the end that this list did not change.
    const QStringList secondBefore = OxReadItemAssnCaptions(secondRoot);
    ASSERT_FALSE(OxReadDefaultAssnCaptions().contains(QStringLiteral("Tows")));
    const TOxRQId homePlace = home->GetRQId();
    QStringList offered;
    InNextDialog<TFormNewAssociation>([&](TFormNewAssociation* form) {
        // Collected before anything is typed, so the new caption cannot be among those offered.
        for (int i = 0; i < form->CaptionBox()->count(); ++i)
            offered << form->CaptionBox()->itemText(i);
        form->PickRelship = [&](const TOxRQId&, TOxRQId& chosen) {
            chosen = homePlace;
            return true;
        };
        Click(form, "BtnBrowseTo");
        TypeCaption(form, QStringLiteral("  Tows  "));
        Click(form, "btnOK");
    });
    Trigger(QStringLiteral("actNewAssociation"));
    QStringList expectedOffer = secondBefore;
    // Both lists are sorted the same way, so only their contents are compared and not the order
    // the box uses.
    expectedOffer.sort(Qt::CaseInsensitive);
    offered.sort(Qt::CaseInsensitive);
    EXPECT_EQ(offered, expectedOffer) << "item 1's repository's captions are offered";
    const auto stored = Outgoing(away);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvRelationship>(stored.first())->GetCaption(), QStringLiteral("Tows"));
    EXPECT_EQ(OxReadDefaultAssnCaptions().count(QStringLiteral("Tows")), 1);
    EXPECT_EQ(OxReadItemAssnCaptions(secondRoot), secondBefore) << "the second repository's list is unchanged";
}

TEST_F(AssociationWindowTest, TheCaptionListDeletesAndAddsInTheDefaultRepository)
{
    Start();
    MakeNotes();
    InNextDialog<TFormNewAssociation>([&](TFormNewAssociation* form) {
        // This second answer is armed within the first dialog, ahead of the click on BtnEditList
        // that opens the list.
        InNextDialog<TFormAssnCaptionList>([&](TFormAssnCaptionList* list) {
            auto* box = list->findChild<QListWidget*>(QStringLiteral("ListBox"));
            const auto rows = box->findItems(QStringLiteral("is related to"), Qt::MatchExactly);
            ASSERT_EQ(rows.size(), 1);
            // BtnDelete works on the current row, so the caption is made current first.
            box->setCurrentItem(rows.first());
            Click(list, "BtnDelete");
            QTest::keyClicks(list->findChild<QLineEdit*>(QStringLiteral("NewItemEdit")), QStringLiteral("Quotes"));
            Click(list, "BtnAdd");
            OxSaveScreenshot(list, QStringLiteral("FormAssnCaptionList"));
            Click(list, "btnOK");
        });
        Click(form, "BtnEditList");
        EXPECT_EQ(form->CaptionBox()->currentText(), QStringLiteral("Quotes")) << "the caption added is chosen";
        EXPECT_LT(form->CaptionBox()->findText(QStringLiteral("is related to")), 0);
        // Cancelling drops only the association; the captions changed in the list dialog are
        // expected in the store below.
        Click(form, "btnCancel");
    });
    Trigger(QStringLiteral("actNewAssociation"));
    const QStringList captions = OxReadDefaultAssnCaptions();
    EXPECT_FALSE(captions.contains(QStringLiteral("is related to")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Quotes")));
}

TEST_F(AssociationWindowTest, ModifyingMovesTheStartAndKeepsTheValues)
{
    Start();
    MakeNotes();
    // Made through the handler and without a dialog. The returned undo data is owned here and
    // supplies the new association's id.
    std::unique_ptr<TOxCmdHUndoData> made(TOxMainCmdH::Instance()->NewAssociation(
        window->TopNavTree(), target->GetRQId()));
    ASSERT_TRUE(made);
    const TOxRQId assnId = made->RQId;
    const TOxRQId otherPlace = other->GetRQId();

    std::unique_ptr<TFormModifyAssociation> form(TFormOxBase::Create<TFormModifyAssociation>(window.get()));
    form->AssociationRQId = assnId;
    // Set before ShowModal blocks, and run once the dialog's event loop is going. With the form as
    // context it is not called if the form is gone.
    QTimer::singleShot(0, form.get(), [&] {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Properties of Association: \"is related to\""));
        EXPECT_EQ(form->FromCaption(), QStringLiteral("Source"));
        EXPECT_EQ(form->ToCaption(), QStringLiteral("Target"));
        EXPECT_EQ(form->CaptionBox()->currentText(), QStringLiteral("is related to"));
        form->PickRelship = [&](const TOxRQId& start, TOxRQId& chosen) {
            EXPECT_EQ(start, source->GetRQId()) << "the picker starts at item 1";
            chosen = otherPlace;
            return true;
        };
        Click(form.get(), "BtnBrowseFrom");
        // Clears one arrow tip, which turns direction 3 into the 2 expected below, as in the test
        // of the tips.
        Click(form.get(), "BtnDirBottom");
        OxSaveScreenshot(form.get(), QStringLiteral("FormModifyAssociation"));
        Click(form.get(), "btnOK");
    });
    ASSERT_EQ(form->ShowModal(), mrOk);
    // The edit is committed before the association is fetched again by its unchanged id.
    CommitMainUpdates();
    auto stored = FindRelship(assnId, true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetFromItemRQId(), other->GetToItemRQId());
    EXPECT_EQ(stored->GetToItemRQId(), target->GetToItemRQId());
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvAssociation>(stored)->GetDirection(), 2);
    // The association has moved: it now leaves Other and no longer leaves Source, while its target
    // stays the same.
    EXPECT_EQ(Outgoing(other).size(), 1);
    EXPECT_TRUE(Outgoing(source).isEmpty());
}

TEST_F(AssociationWindowTest, PropertiesOnAGridRowEditsTheAssociationWithUndo)
{
    Start();
    MakeNotes();
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    std::unique_ptr<TOxCmdHUndoData> made(handler->NewAssociation(window->TopNavTree(), target->GetRQId()));
    ASSERT_TRUE(made);
    const TOxRQId assnId = made->RQId;
    TPanePageCtrls* pages = window->PanePageCtrls();
    DM1()->SetSplitViewVisible(true);
    // The grid is on a page of the split view, so the view is opened and the page made current
    // before the row can be awaited.
    pages->PgCtlAux()->setCurrentWidget(pages->FixedPage(QStringLiteral("SPPageAssnList")));
    QTreeView* grid = pages->DetAssnGrid();
    ASSERT_TRUE(OxWaitUntil([&] { return grid->isVisible() && grid->model()->rowCount() == 1; }, 10000));
    // Properties must meet the association and not the note selected in the tree, so the grid
    // takes the focus and its only row becomes current.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    // Fetches the association at every call, so the checks after the edit and after Undo see what
    // is stored at that moment.
    const auto strength
        = [&] { return std::dynamic_pointer_cast<IOxCvAssociation>(FindRelship(assnId, true))->GetStrength(); };
    const qint32 before = strength();

    InNextDialog<TFormModifyAssociation>([&](TFormModifyAssociation* form) {
        form->StrengthBox()->setCurrentIndex(OxAssnStrengthVeryStrong);
        Click(form, "btnOK");
    });
    Trigger(QStringLiteral("actProperties"));
    EXPECT_EQ(strength(), OxAssnStrengthVeryStrong);
    // Undo has to bring back the strength read before the dialog, whatever value that was.
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(strength(), before);
}

TEST_F(AssociationWindowTest, AModifyDialogWithoutItsAssociationClosesAsCancelled)
{
    Start();
    // No id is set on the form, so opening it raises one message. The answer is queued first, as
    // ShowModal does not return until that message has been dealt with.
    prompter.Answer(mrOk);
    std::unique_ptr<TFormModifyAssociation> form(TFormOxBase::Create<TFormModifyAssociation>(window.get()));
    EXPECT_EQ(form->ShowModal(), mrCancel);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked.first().Text.contains(QStringLiteral("AssociationRQId is empty")));
}

} // namespace
