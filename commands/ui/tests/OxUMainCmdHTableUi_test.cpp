/*
 * Exercises the commands of the main window with GoogleTest: new tab, cut, copy, paste, paste
 * special, select all and work offline. Each test begins with StartWithFakes; the tree tests then
 * add items under the root, select their nodes and trigger an action by its name. The outcome is
 * read where it becomes visible: on the system clipboard, in the Cut flags of the nodes, in the
 * state of the actions and in the shell services. Clipboard and keyboard focus belong to the whole
 * process, so selecting, triggering and reading have to keep their order.
 */
#include "OxAddressBarWidgets.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxFormPasteSpecial.h"
#include "OxMainActions.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUClipFormats.h"
#include "OxUCmdShellServices.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainCmdH.h"
#include "OxUMiscWidgets.h"
#include "OxUNavTreeView.h"
#include "OxUShellServices.h"
#include "OxUWorkOffline.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

class CommandTableWindowTest : public MainCmdHWindowTestBase {
protected:
    // The clipboard outlives the window, so what one test copied would still be there for the
    // next. It is emptied before the base class takes its own things down.
    void TearDown() override
    {
        if (QApplication::clipboard())
            QApplication::clipboard()->clear();
        MainCmdHWindowTestBase::TearDown();
    }

    // The action as the idle-time update leaves it.
    QAction* Updated(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        // A function that returns a value cannot use ASSERT_NE, so a wrong name is reported here
        // and null is returned. Callers dereference the result at once, so the name has to exist.
        EXPECT_NE(action, nullptr) << name.toStdString();
        if (action)
            window->Actions()->UpdateAction(action);
        return action;
    }
    // Adds a folder under the root item and waits until the tree has a node for it. The place is
    // the relationship to the parent, whose id is what the clipboard tests compare.
    TOxNavNode* Child(const QString& caption, std::shared_ptr<IOxCvRelationship>* place = nullptr)
    {
        std::shared_ptr<IOxCvRelationship> made;
        AddChild(RootItem(), OxItemTypeFolder, caption, &made);
        if (place)
            *place = made;
        return WaitForNode(made->GetRQId());
    }
    // Selects the nodes together, the tree holding the focus.
    void SelectNodes(const QList<TOxNavNode*>& nodes)
    {
        Tree()->setFocus();
        // Select only adds rows, so the earlier selection has to go first.
        Tree()->selectionModel()->clearSelection();
        for (TOxNavNode* node : nodes)
            Tree()->selectionModel()->select(
                Model()->IndexOf(node), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without touching the rows just selected. The list must
        // not be empty, as its last node is taken.
        Tree()->selectionModel()->setCurrentIndex(Model()->IndexOf(nodes.last()), QItemSelectionModel::NoUpdate);
    }
    const QMimeData* Clipboard() { return QApplication::clipboard()->mimeData(); }
    quint32 ClipboardDropEffect()
    {
        quint32 effect = 0;
        EXPECT_EQ(GetPreferredDropEffect(Clipboard(), effect), S_OK);
        return effect;
    }
    // Reads back the places that a cut or copy stored in the CFSTR_CVITEMS format, in the order in
    // which they were written.
    QList<TOxRQId> ClipboardPlaces()
    {
        TOxFormatEtc format;
        format.Format = GetClipboardFormatId(CFSTR_CVITEMS);
        QByteArray bytes;
        GetDataObjectData(Clipboard(), format, true, bytes);
        return OxParseCvItemsText(bytes);
    }
};

// Keeps the navigation requests that reach the shell services.
class NavigateRecorder : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;
    void Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location) override
    {
        // The request is recorded and not passed on, so no page opens. One string for each call
        // lets a single list comparison check number, order and arguments together.
        Requests << QStringLiteral("%1 %2 %3").arg(url).arg(int(modifier)).arg(int(location));
    }
    QStringList Requests;
};

} // namespace

TEST_F(CommandTableWindowTest, TheNewTabPageOpensABlankBrowserPageInItsArea)
{
    StartWithFakes();
    TOxShellServices* previous = &ShellServices();
    NavigateRecorder recorder(previous);
    SetShellServices(&recorder);
    TPanePageCtrls* pages = window->PanePageCtrls();
    ASSERT_TRUE(pages->OnNewTabRequest);
    pages->OnNewTabRequest(pages, pages->PgCtlMain());
    pages->OnNewTabRequest(pages, pages->PgCtlAux());
    // The recorder is a local object, so the earlier services go back before it is destroyed at
    // the end of the test.
    SetShellServices(previous);
    // Both areas get the same address and the same modifier; only the location tells the main page
    // control from the auxiliary one.
    EXPECT_EQ(recorder.Requests,
        QStringList({ QStringLiteral("about:blank %1 %2").arg(int(olmNewTab)).arg(int(olocMainPgCtl)),
            QStringLiteral("about:blank %1 %2").arg(int(olmNewTab)).arg(int(olocAuxPgCtl)) }));
}

TEST_F(CommandTableWindowTest, CutNodesAreDrawnAsCutUntilTheNextCut)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> placeA;
    std::shared_ptr<IOxCvRelationship> placeB;
    TOxNavNode* a = Child(QStringLiteral("Cut A"), &placeA);
    TOxNavNode* b = Child(QStringLiteral("Cut B"), &placeB);
    TOxNavNode* c = Child(QStringLiteral("Cut C"));
    ASSERT_TRUE(a && b && c);

    // Node c stays out of the selection and shows that the cut marks only what was selected.
    SelectNodes({ a, b });
    Trigger(QStringLiteral("actCut"));
    EXPECT_TRUE(a->Cut);
    EXPECT_TRUE(b->Cut);
    EXPECT_FALSE(c->Cut);
    EXPECT_EQ(ClipboardDropEffect(), DROPEFFECT_MOVE);
    // The comparison is ordered: the place of a comes before that of b, as they were selected.
    EXPECT_EQ(ClipboardPlaces(), QList<TOxRQId>({ placeA->GetRQId(), placeB->GetRQId() }));
    // The item URLs as text, the item types beside them.
    EXPECT_EQ(Clipboard()->text(), GetItemReferenceUrls({ placeA->GetToItemRQId(), placeB->GetToItemRQId() }));
    EXPECT_TRUE(DataObjectHasFormat(Clipboard(), GetClipboardFormatId(CFSTR_CVITEMTYPES)));
    // The tree draws what is cut faded.
    auto* delegate = qobject_cast<TOxNavNodeDelegate*>(Tree()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The flag on the node alone proves nothing about painting, so the delegate is asked for the
    // style it would draw with.
    EXPECT_TRUE(delegate->StyleOf(Model()->IndexOf(a), false).Cut);
    OxSaveScreenshot(window.get(), QStringLiteral("CommandTableCutNodes"));

    // The second cut by its key.
    SelectNodes({ c });
    // A disabled QAction does not react to its shortcut, so the state is brought up to date for
    // the new selection before the key is pressed.
    ASSERT_TRUE(Updated(QStringLiteral("actCut"))->isEnabled());
    QTest::keyClick(Tree(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_FALSE(a->Cut);
    EXPECT_FALSE(b->Cut);
    EXPECT_TRUE(c->Cut);
    EXPECT_FALSE(delegate->StyleOf(Model()->IndexOf(a), false).Cut);

    // A copy leaves the cut nodes as they are and offers copy and link.
    SelectNodes({ a });
    ASSERT_TRUE(Updated(QStringLiteral("actCopy"))->isEnabled());
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(c->Cut);
    // The effects are bit flags: copy is 1 and link is 4, so the clipboard must hold 5 here, where
    // the cut before left 2 for move.
    EXPECT_EQ(ClipboardDropEffect(), DROPEFFECT_COPY | DROPEFFECT_LINK);
}

TEST_F(CommandTableWindowTest, CutAndCopyAreDisabledOnASystemFolderOrAPosting)
{
    StartWithFakes();
    const QString reposId = window->Core().DefaultInfoSvcs()->GetRepositoryId();
    auto trash = FindItem({ reposId, QString(OxDeletedItemsFolderId) });
    ASSERT_TRUE(trash);
    // The tree finds nodes by the relationship and not by the item, so the one that holds the
    // folder is looked up first.
    TOxNavNode* trashNode = WaitForNode(GetItemHoldingRelship(trash, false)->GetRQId());
    TOxNavNode* folder = Child(QStringLiteral("Plain folder"));
    ASSERT_TRUE(trashNode && folder);
    std::shared_ptr<IOxCvRelationship> postingPlace;
    AddChild(RootItem(), OxItemTypeDiscPosting, QStringLiteral("A posting"), &postingPlace);
    TOxNavNode* posting = WaitForNode(postingPlace->GetRQId());
    ASSERT_TRUE(posting);

    struct TCase {
        const char* Name;
        QList<TOxNavNode*> Nodes;
        bool Enabled;
    };
    // The third row mixes an allowed node with a forbidden one: a single forbidden node is enough
    // to disable both commands for the whole selection.
    const TCase cases[] = {
        { "a folder", { folder }, true },
        { "\"Deleted Items\"", { trashNode }, false },
        { "a folder and \"Deleted Items\"", { folder, trashNode }, false },
        { "a posting", { posting }, false },
    };
    for (const TCase& c : cases) {
        // Names the row in a failure message, as the expectations below are the same lines for all
        // rows.
        SCOPED_TRACE(c.Name);
        SelectNodes(c.Nodes);
        EXPECT_EQ(Updated(QStringLiteral("actCut"))->isEnabled(), c.Enabled);
        EXPECT_EQ(Updated(QStringLiteral("actCopy"))->isEnabled(), c.Enabled);
    }
}

TEST_F(CommandTableWindowTest, TheAddressBarCutsAndCopiesOnlySelectedTextAndPastesOnlyText)
{
    StartWithFakes();
    auto* address = window->findChild<TOxAddressBarWidget*>();
    ASSERT_NE(address, nullptr);
    QLineEdit* edit = address->AddressBox()->lineEdit();
    ASSERT_NE(edit, nullptr);
    address->AddressBox()->setFocus();
    edit->setText(QStringLiteral("https://example.org/page"));
    // Text without a selection is the starting point: there is something to select, but nothing to
    // cut or copy.
    edit->deselect();
    // The focus can arrive late, and the commands follow the focused control. It is the combo box
    // that reports the focus here, not the line edit inside it.
    ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == address->AddressBox(); }, 5000));

    EXPECT_FALSE(Updated(QStringLiteral("actCut"))->isEnabled());
    EXPECT_FALSE(Updated(QStringLiteral("actCopy"))->isEnabled());
    EXPECT_TRUE(Updated(QStringLiteral("actSelectAll"))->isEnabled());
    Trigger(QStringLiteral("actSelectAll"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("https://example.org/page"));
    EXPECT_TRUE(Updated(QStringLiteral("actCut"))->isEnabled());
    Trigger(QStringLiteral("actCopy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://example.org/page"));
    // The copy left text and selection alone, so the cut still has the whole address to remove and
    // the box ends up empty.
    Trigger(QStringLiteral("actCut"));
    EXPECT_TRUE(edit->text().isEmpty());

    // Paste follows the text on the clipboard (asked again after 500 ms).
    QApplication::clipboard()->clear();
    QTest::qWait(600);
    // Starts as true so that the false expected below can only come from the call. The second call
    // starts from that false and has to turn it back to true.
    bool enabled = true;
    // The return value says whether the handler deals with this control at all; whether the
    // command may run comes back in the last argument.
    ASSERT_TRUE(Handler().CanEditBoxCommand(edit, TOxMainCmdH::ebPaste, enabled));
    EXPECT_FALSE(enabled);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // 600 ms is longer than the 500 ms for which an answer is kept, so the new clipboard content
    // is really looked at.
    QTest::qWait(600);
    ASSERT_TRUE(Handler().CanEditBoxCommand(edit, TOxMainCmdH::ebPaste, enabled));
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(Handler().RunEditBoxCommand(edit, TOxMainCmdH::ebPaste));
    // The cut had emptied the box, so the pasted word is its entire text.
    EXPECT_EQ(edit->text(), QStringLiteral("pasted"));
}

TEST_F(CommandTableWindowTest, PasteSpecialOfCopiedItemsListsItemsAndLinks)
{
    StartWithFakes();
    TOxNavNode* source = Child(QStringLiteral("Copied"));
    TOxNavNode* destination = Child(QStringLiteral("Destination"));
    ASSERT_TRUE(source && destination);
    SelectNodes({ source });
    Trigger(QStringLiteral("actCopy"));
    SelectNodes({ destination });
    QStringList listed;
    // Set up before the action is triggered, because the trigger does not return while the dialog
    // is open. The callback reads the list and then closes the dialog.
    OxWhenModal([&listed] {
        auto* form = qobject_cast<TFormPasteSpecial*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        for (int i = 0; i < form->FormatCount(); ++i)
            listed << form->ListBox()->item(i)->text();
        OxSaveScreenshot(form, QStringLiteral("FormPasteSpecialCvItems"));
        // Leaving the dialog by reject pastes nothing, which is why the undo count below is still
        // zero.
        form->reject();
    });
    Trigger(QStringLiteral("actPasteSpecial"));
    // Only the first two entries are compared, so further formats after them do not matter.
    EXPECT_EQ(listed.mid(0, 2), QStringList({ "Cv Items", "Links to Cv Items (multiparenting)" }));
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 0);
}

TEST_F(CommandTableWindowTest, ACopyPastedOnDeletedItemsIsRefusedWithTheErrorBeepAndMultipleTabRowsApply)
{
    StartWithFakes();
    TOxNavNode* source = Child(QStringLiteral("Kept"));
    ASSERT_NE(source, nullptr);
    SelectNodes({ source });
    Trigger(QStringLiteral("actCopy"));
    auto trash = FindItem({ window->Core().DefaultInfoSvcs()->GetRepositoryId(), QString(OxDeletedItemsFolderId) });
    ASSERT_NE(trash, nullptr);
    TOxNavNode* trashNode = WaitForNode(GetItemHoldingRelship(trash, false)->GetRQId());
    ASSERT_NE(trashNode, nullptr);
    SelectNodes({ trashNode });
    // The counter may already stand above zero, so the test compares the difference and not the
    // total.
    const int before = PlayedBeepCount();
    Trigger(QStringLiteral("actPaste"));
    EXPECT_EQ(PlayedBeepCount(), before + 1) << "a copy is never deleted: the desktop beeps";
    // The copied node must still be found by its place: the refused paste removes nothing from the
    // tree.
    EXPECT_NE(Model()->FindNavNodeByRelshipRQId(source->RelshipId), nullptr);

    // The stored "MultipleTabRows" reaches both page areas: every caption
    // whole, the bar scrolled when the tabs overflow it; one row squeezes
    // the captions to keep every tab in view.
    TPanePageCtrls* pages = window->PanePageCtrls();
    EXPECT_TRUE(pages->MultipleTabRows()) << "the default";
    for (QTabWidget* area :
        { static_cast<QTabWidget*>(pages->PgCtlMain()), static_cast<QTabWidget*>(pages->PgCtlAux()) })
        EXPECT_EQ(area->elideMode(), Qt::ElideNone) << area->objectName().toStdString();
    // The value is stored as text and saved before the restart, since the setting is checked on
    // the window as it comes up again.
    Handler().Settings.SetValue(QStringLiteral("MultipleTabRows"), QStringLiteral("FALSE"));
    Handler().SaveSettings();
    Restart();
    // Asked for again, because the pointer from before the restart may no longer be valid.
    pages = window->PanePageCtrls();
    EXPECT_FALSE(pages->MultipleTabRows());
    for (QTabWidget* area :
        { static_cast<QTabWidget*>(pages->PgCtlMain()), static_cast<QTabWidget*>(pages->PgCtlAux()) })
        EXPECT_FALSE(area->usesScrollButtons()) << area->objectName().toStdString();
}

TEST_F(CommandTableWindowTest, WorkOfflineFromTheMenuChecksItsEntry)
{
    StartWithFakes();
    QAction* offline = Updated(QStringLiteral("actWorkOffline"));
    ASSERT_TRUE(offline->isEnabled());
    EXPECT_FALSE(offline->isChecked());
    Trigger(QStringLiteral("actWorkOffline"));
    EXPECT_TRUE(IsWorkingOffline());
    EXPECT_TRUE(Updated(QStringLiteral("actWorkOffline"))->isChecked());
    // The action is a toggle: the second trigger goes back online, so the test ends in the state
    // in which it began.
    Trigger(QStringLiteral("actWorkOffline"));
    EXPECT_FALSE(IsWorkingOffline());
    EXPECT_FALSE(Updated(QStringLiteral("actWorkOffline"))->isChecked());
}
