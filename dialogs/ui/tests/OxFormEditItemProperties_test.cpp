// The item-properties dialog, its list editor and the password confirmation
// driven offscreen by object names over the real repositories of CmdTest.
#include "OxCheckComboBox.h"
#include "OxFormEditItemProperties.h"
#include "OxFormStringListEdit.h"
#include "OxFormVerifyPassword.h"
#include "OxUCategoryList.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxItemIcons.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// Drives the item-properties, security, owner, list and password dialogs offscreen and checks what
// they store or return. A typical test puts relationship ids in a selection, registers its steps
// with OxWhenModal, and then makes the blocking call that opens the dialog. The steps find widgets
// by object name, and a name that is not found is recorded as a failure and comes back as null,
// which Click tests for. Afterwards the stored values are read back through a new context, so that
// they reflect the commit and not objects still in memory. The messages raised on the way collect
// in the shared prompter.
template <class T> T* Child(QWidget* form, const char* name)
{
    auto* child = form->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(child) << name;
    return child;
}

// click() does nothing on a disabled button, so a step meant to close a dialog leaves it open when
// its button is disabled.
void Click(QWidget* form, const char* name)
{
    if (auto* button = Child<QPushButton>(form, name))
        button->click();
}

class FormItemPropsTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // The order matters to the tests: Home is entry 0 and Work entry 1 in the category box.
        OxWriteMasterCategories({ QStringLiteral("Home"), QStringLiteral("Work") });
        // Builds Root/Folder with Note and Other inside it. NewChild returns the item and also
        // fills in the relationship that places it; the dialogs are given the relationship's id,
        // while flags and categories are set on the item.
        folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Folder"), &folderRel);
        note = NewChild(folder, OxItemTypeNote, QStringLiteral("Note"), &noteRel);
        other = NewChild(folder, OxItemTypeNote, QStringLiteral("Other"), &otherRel);
        Commit();
    }

    // Reads the caption, categories and description, in that order, through a context of its own,
    // so changes that were not committed do not show. The caption belongs to the relationship and
    // the other two to the item it leads to. The strings are copied out before the sessions are
    // closed.
    QStringList Stored(const TOxRQId& relshipId)
    {
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(DefaultId());
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        auto rel = infoSvcs->GetRelationship(session, relshipId.EntityId);
        auto item = infoSvcs->GetItem(session, rel->GetToItemRQId().EntityId);
        const QStringList state { rel->GetCaption(), item->GetCategoriesText(), item->GetDescrip() };
        fresh.CloseAllSessions();
        return state;
    }

    // Null unless a modal dialog is up, so it is called from inside OxWhenModal steps, which
    // assert the result before using it.
    static QWidget* Dialog() { return QApplication::activeModalWidget(); }

    IOxCvItemPtr folder, note, other;
    std::shared_ptr<IOxCvRelationship> folderRel, noteRel, otherRel;
};

TEST_F(FormItemPropsTest, OneItemIsEditedAndCommittedOnOk)
{
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    // An ASSERT inside the lambda leaves the lambda and not the test. This flag shows afterwards
    // that the steps did run against a dialog.
    bool seen = false;
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        seen = true;
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Note Properties"));
        auto* pages = Child<QTabWidget>(form, "pcMain");
        // Tab indexes count hidden tabs too: with tab 1 hidden, the locks page is still 3 and the
        // keywords page still 4.
        EXPECT_FALSE(pages->isTabVisible(1)) << "no Security tab in a local repository";
        EXPECT_TRUE(pages->isTabVisible(3));
        EXPECT_FALSE(Child<QPushButton>(form, "btnApply")->isEnabled());
        // The location is made of the captions from below the root down to the item, with a
        // leading slash.
        EXPECT_EQ(Child<QTreeWidget>(form, "lvLocations")->topLevelItem(0)->text(0), QStringLiteral("/Folder/Note"));
        // The item's picture is the tree's.
        auto* picture = Child<QLabel>(form, "imgItem");
        EXPECT_TRUE(picture->isVisible());
        // The pictures are compared as images because QImage equality goes by content. Both sides
        // must be 32 by 32 to match.
        EXPECT_EQ(picture->pixmap().toImage(),
            OxItemIcon(OxItemTypeNote).pixmap(32, 32).toImage());
        auto* name = Child<QLineEdit>(form, "edName");
        // Selecting everything makes the typed text replace the old name. Typing also raises
        // textEdited, which setText does not.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Renamed"));
        auto* categories = Child<TOxCheckComboBox>(form, "CategoryCB");
        ASSERT_EQ(categories->Count(), 2);
        // Entry 1 is Work, which is the category expected in the stored item below.
        categories->SetChecked(1, true);
        Child<QPlainTextEdit>(form, "memDescription")->setPlainText(QStringLiteral("about it"));
        EXPECT_TRUE(Child<QPushButton>(form, "btnApply")->isEnabled());
        OxSaveScreenshot(form, QStringLiteral("FormItemProperties-one"));
        // A keyword typed but not added holds OK back on its page.
        auto* pages2 = Child<QTabWidget>(form, "pcMain");
        pages2->setCurrentIndex(4);
        auto* keyword = Child<QLineEdit>(form, "NewKeywordEdit");
        // Text waiting in the keyword box disables OK, and clearing it enables OK again, so the
        // final click on OK would do nothing if the text were left there.
        QTest::keyClicks(keyword, QStringLiteral("tide"));
        EXPECT_FALSE(Child<QPushButton>(form, "btnOK")->isEnabled());
        keyword->clear();
        EXPECT_TRUE(Child<QPushButton>(form, "btnOK")->isEnabled());
        pages2->setCurrentIndex(0);
        Click(form, "btnOK");
    });
    EXPECT_TRUE(OxShowItemPropertiesDialog(nullptr, selection));
    EXPECT_TRUE(seen);
    EXPECT_EQ(Stored(noteRel->GetRQId()),
        (QStringList { QStringLiteral("Renamed"), QStringLiteral("Work"), QStringLiteral("about it") }));
}

// Help opens the program's help from any page of the dialog.
TEST_F(FormItemPropsTest, HelpOpensTheHelpFromThePageShown)
{
    QStringList opened;
    // Catches the help targets in a list instead of letting them open, and returns true to report
    // them as handled.
    SetShellOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        auto* help = Child<QPushButton>(form, "btnHelp");
        ASSERT_TRUE(help->isVisible());
        auto* pages = Child<QTabWidget>(form, "pcMain");
        // Help is pressed once on the first page and once on the locks page, which accounts for
        // the two targets expected below.
        for (const int page : { 0, 3 }) {
            pages->setCurrentIndex(page);
            QTest::mouseClick(help, Qt::LeftButton);
        }
        Click(form, "btnCancel");
    });
    OxShowItemPropertiesDialog(nullptr, selection);
    // The hook refers to a local list, so it has to be removed before the test returns.
    SetShellOpenHook({});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral(".html"))) << opened.first().toStdString();
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(u'|').toStdString();
}

TEST_F(FormItemPropsTest, ApplyThenCancelKeepsTheAppliedValuesAndABlankNameStaysOpen)
{
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        auto* name = Child<QLineEdit>(form, "edName");
        name->selectAll();
        // Three spaces count as blank. Apply is refused with a message and the dialog stays up,
        // which lets the same run go on to type a proper name.
        QTest::keyClicks(name, QStringLiteral("   "));
        Click(form, "btnApply");
        EXPECT_EQ(prompter.Messages.value(0), QStringLiteral("The name may not be blank."));
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Applied"));
        Click(form, "btnApply");
        // After a successful Apply nothing is pending, so the button is disabled again.
        EXPECT_FALSE(Child<QPushButton>(form, "btnApply")->isEnabled());
        Click(form, "btnCancel");
    });
    // The return value tells how the dialog was closed and not whether anything was stored: Cancel
    // gives false although "Applied" is already committed.
    EXPECT_FALSE(OxShowItemPropertiesDialog(nullptr, selection));
    EXPECT_EQ(Stored(noteRel->GetRQId()).value(0), QStringLiteral("Applied"));
}

TEST_F(FormItemPropsTest, TwoItemsShowTheirCountAndOkChangesNeitherFlagNorCategories)
{
    // The two notes are made to differ in both respects: one is read-only with Home, the other
    // writable with Work. The dialog therefore has a mixed flag and mixed categories to show.
    note->SetReadOnly(true);
    note->SetCategoriesText(QStringLiteral("Home"));
    other->SetCategoriesText(QStringLiteral("Work"));
    Commit();
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    selection.Add(otherRel->GetRQId());
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        EXPECT_EQ(Child<QLabel>(form, "lblItemCount")->text(), QStringLiteral("2 items"));
        EXPECT_FALSE(Child<QLineEdit>(form, "edName")->isVisible());
        EXPECT_FALSE(Child<QLabel>(form, "imgItem")->isVisible());
        EXPECT_FALSE(Child<QPlainTextEdit>(form, "memDescription")->isVisible());
        // One of two is read-only, so the box shows the third state. Left alone, it must write
        // neither true nor false to the items.
        EXPECT_EQ(Child<QCheckBox>(form, "chkReadOnly")->checkState(), Qt::PartiallyChecked);
        EXPECT_FALSE(Child<QCheckBox>(form, "chkApplyROToSubitems")->isEnabled());
        EXPECT_TRUE(Child<QLabel>(form, "lblMultipleValues")->isVisible());
        auto* pages = Child<QTabWidget>(form, "pcMain");
        // The locks and keywords pages are offered for one item and hidden for two.
        EXPECT_FALSE(pages->isTabVisible(3));
        EXPECT_FALSE(pages->isTabVisible(4));
        OxSaveScreenshot(form, QStringLiteral("FormItemProperties-two"));
        Click(form, "btnOK");
    });
    EXPECT_TRUE(OxShowItemPropertiesDialog(nullptr, selection));
    // Had OK written a common value, both notes would now have the same category. Each keeps its
    // own, and the flags below stay different too.
    EXPECT_EQ(Stored(noteRel->GetRQId()).value(1), QStringLiteral("Home"));
    EXPECT_EQ(Stored(otherRel->GetRQId()).value(1), QStringLiteral("Work"));
    EXPECT_TRUE(FindItem(note->GetRQId(), true)->GetReadOnly());
    EXPECT_FALSE(FindItem(other->GetRQId(), true)->GetReadOnly());
}

// Logs the dialog's calls in their order.
class LoggingPlugIn : public TOxBaseEditorPlugIn {
public:
    // Not owned: the list belongs to the test, which declares it before the plug-in so that it is
    // destroyed after it.
    QStringList* Log;
    explicit LoggingPlugIn(QStringList* log)
        : Log(log)
    {
    }
    // The comma writes the log entry first and then calls the base, so the log shows when the call
    // arrived. The other setters log and forward in the same way, which leaves the base class's
    // own handling in effect.
    void SetHost(QWidget* host) override { *Log << QStringLiteral("SetHost"), TOxBaseEditorPlugIn::SetHost(host); }
    void SetOnModified(const TModifiedEvent& event) override
    {
        *Log << QStringLiteral("SetOnModified");
        TOxBaseEditorPlugIn::SetOnModified(event);
    }
    // The count goes into the entry, so one selected item is logged as SetItemIds:1.
    void SetItemIds(const TOxRQIdList* ids) override
    {
        *Log << QStringLiteral("SetItemIds:%1").arg(ids->GetCount());
        TOxBaseEditorPlugIn::SetItemIds(ids);
    }
    void SetEditData(const TOxRQIdList* ids) override
    {
        *Log << QStringLiteral("SetEditData:%1").arg(ids->GetCount());
        TOxBaseEditorPlugIn::SetEditData(ids);
    }
    // The page is added behind the dialog's own tabs 0 to 4 and so becomes tab 5, the number seen
    // later in PageChanging:5.
    void AddPages(QTabWidget* pages) override
    {
        *Log << QStringLiteral("AddPages");
        auto* page = new QWidget(pages);
        page->setObjectName(QStringLiteral("tsPlugIn"));
        pages->addTab(page, QStringLiteral("Plug-in"));
    }
    // Logs the target page and allows the change.
    void DlgConfigPageChanging(int, int newPage, bool& allow) override
    {
        *Log << QStringLiteral("PageChanging:%1").arg(newPage);
        allow = true;
    }
    // Returning true lets the dialog go on to DlgConfigUpdate, so the two entries appear as a
    // pair.
    bool DlgConfigValidate() override
    {
        *Log << QStringLiteral("Validate");
        return true;
    }
    void DlgConfigUpdate() override { *Log << QStringLiteral("Update"); }
    // Does not appear in the expected log, because the test closes the dialog with OK.
    void DlgConfigCancel(bool& allow) override
    {
        *Log << QStringLiteral("Cancel");
        allow = true;
    }
    // The plug-in reports no changes of its own, so it is the typed name that makes Apply
    // available in the test.
    bool GetModified() override { return false; }
};

TEST_F(FormItemPropsTest, ThePlugInIsCalledInTheDialogsOrder)
{
    QStringList log;
    auto plugIn = std::make_shared<LoggingPlugIn>(&log);
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        auto* pages = Child<QTabWidget>(form, "pcMain");
        EXPECT_EQ(pages->tabText(pages->count() - 1), QStringLiteral("Plug-in"));
        pages->setCurrentIndex(pages->count() - 1);
        // This edit is needed for Apply to be enabled; otherwise its click would do nothing and
        // one Validate and Update pair would be missing from the log.
        QTest::keyClicks(Child<QLineEdit>(form, "edName"), QStringLiteral(" 2"));
        Click(form, "btnApply");
        Click(form, "btnOK");
    });
    EXPECT_TRUE(OxShowItemPropertiesDialog(nullptr, selection, plugIn));
    // The five setup calls come before the page change, so the plug-in has its ids and data before
    // its page is added. Apply gives the first Validate and Update pair and OK the second, even
    // though nothing changed in between. Opening the dialog on its first page logs no page change.
    EXPECT_EQ(log,
        (QStringList { QStringLiteral("SetHost"), QStringLiteral("SetOnModified"), QStringLiteral("SetItemIds:1"),
            QStringLiteral("SetEditData:1"), QStringLiteral("AddPages"), QStringLiteral("PageChanging:5"),
            QStringLiteral("Validate"), QStringLiteral("Update"), QStringLiteral("Validate"),
            QStringLiteral("Update") }));
}

TEST_F(FormItemPropsTest, TheLocksPageEnablesUnlockOnlyForTheUsersOwnLock)
{
    // The two cases differ in the user id alone; the user name is "ann" in both, so ownership must
    // be decided by the id.
    const struct {
        const char* Name;
        QString UserId;
        bool Own;
    } cases[] = {
        { "the user's own lock", GetReposUserId(note), true },
        { "a lock of another user", QStringLiteral("someone-else"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto extension = Main()->CreateExtension(note->GetInfoSvcs(), OxExtnTypeLock);
        // The extension and the lock are two interfaces of one object: the id and loaded state are
        // set through the first, the user, comment and path through the second.
        auto* lock = dynamic_cast<IOxCvLockExtn*>(extension.get());
        ASSERT_TRUE(lock);
        extension->SetLoaded(true);
        // Own turns into a digit, giving lock-1 for the first case and lock-0 for the second, so
        // the ids differ although both locks go on the same note.
        extension->SetId(QStringLiteral("lock-%1").arg(c.Own));
        lock->SetUserId(c.UserId);
        lock->SetUserName(QStringLiteral("ann"));
        lock->SetComment(QStringLiteral("editing"));
        lock->SetContentFilePath(QStringLiteral("/tmp/working-copy.txt"));
        note->GetExtensions().Add(extension);
        Commit();
        TOxRQIdList selection;
        selection.Add(noteRel->GetRQId());
        OxWhenModal([&] {
            QWidget* form = Dialog();
            ASSERT_TRUE(form);
            Child<QTabWidget>(form, "pcMain")->setCurrentIndex(3);
            EXPECT_EQ(Child<QTreeWidget>(form, "lvLocks")->topLevelItemCount(), 1);
            // With another user's lock, Unlock is disabled and Lock stays enabled. The local path
            // is shown for the user's own lock and left empty otherwise, although both locks carry
            // one.
            EXPECT_EQ(Child<QPushButton>(form, "btnUnlock")->isEnabled(), c.Own);
            EXPECT_EQ(Child<QPushButton>(form, "btnLock")->isEnabled(), !c.Own);
            EXPECT_EQ(Child<QLineEdit>(form, "edLocalContentPath")->text(),
                c.Own ? QStringLiteral("/tmp/working-copy.txt") : QString());
            OxSaveScreenshot(form, QStringLiteral("FormItemProperties-locks"));
            Click(form, "btnCancel");
        });
        EXPECT_FALSE(OxShowItemPropertiesDialog(nullptr, selection));
        // Removes the lock and commits before the next case, which expects exactly one row for the
        // same note.
        extension->Erase();
        Commit();
    }
}

TEST_F(FormItemPropsTest, LockAndUnlockOnTheLocksPageGoThroughTheMainHandler)
{
    // Nothing below names this handler, but it must live until the dialog has closed, since the
    // page's Lock and Unlock go through it.
    TOxMainCmdH main;
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    // The starting values must fail the checks if the steps never run. The last count is expected
    // to be 0, so it cannot start at 0.
    int lockedRows = -1;
    bool unlockEnabled = false;
    int unlockedRows = -1;
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        Child<QTabWidget>(form, "pcMain")->setCurrentIndex(3);
        // Queued before the click, because the click on Lock asks for this text and returns only
        // after it has been given.
        prompter.Inputs << QStringLiteral("editing");
        Click(form, "btnLock");
        // The rows and the button are read while the dialog is still open: Lock and Unlock take
        // effect at once, without Apply or OK.
        lockedRows = Child<QTreeWidget>(form, "lvLocks")->topLevelItemCount();
        unlockEnabled = Child<QPushButton>(form, "btnUnlock")->isEnabled();
        Click(form, "btnUnlock");
        unlockedRows = Child<QTreeWidget>(form, "lvLocks")->topLevelItemCount();
        Click(form, "btnCancel");
    });
    EXPECT_FALSE(OxShowItemPropertiesDialog(nullptr, selection));
    EXPECT_EQ(lockedRows, 1);
    EXPECT_TRUE(unlockEnabled);
    EXPECT_EQ(unlockedRows, 0);
}

TEST_F(FormItemPropsTest, ALocalItemsSecurityPageIsEmptyAndItsOwnerCannotChange)
{
    TOxRQIdList selection;
    selection.Add(noteRel->GetRQId());
    std::unique_ptr<TFormEditItemSecurity> security(TFormOxBase::Create<TFormEditItemSecurity>(nullptr));
    // The page is loaded without a modal run, so its widgets can be checked directly. Locked goes
    // together with an empty grantee list and disabled controls.
    security->Show(selection);
    EXPECT_TRUE(security->Editor().Locked);
    EXPECT_EQ(Child<QListWidget>(security.get(), "lvGrantees")->count(), 0);
    EXPECT_FALSE(Child<QPushButton>(security.get(), "btnAddUser")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(security.get(), "chkAllowRead")->isEnabled());
    OxSaveScreenshot(security.get(), QStringLiteral("FormEditItemSecurity-local"));

    std::unique_ptr<TFormEditItemOwner> owner(TFormOxBase::Create<TFormEditItemOwner>(nullptr));
    // Load comes before ShowModal, and the title is made from the name of the loaded item.
    ASSERT_TRUE(owner->Load(selection));
    EXPECT_EQ(owner->windowTitle(), QStringLiteral("Note Owner"));
    OxWhenModal([&] {
        QWidget* form = Dialog();
        ASSERT_TRUE(form);
        // The click is answered with a message and no change of owner. The text is checked after
        // the dialog has closed, since the prompter keeps it.
        Click(form, "btnChangeOwner");
        EXPECT_FALSE(Child<QCheckBox>(form, "chkApplyToSubitems")->isEnabled());
        OxSaveScreenshot(form, QStringLiteral("FormEditItemOwner"));
        Click(form, "btnOK");
    });
    EXPECT_EQ(owner->ShowModal(), mrOk);
    EXPECT_EQ(
        prompter.Messages.value(0), QStringLiteral("You must be a Quilmar administrator to perform this function."));
    // Closing with OK does not by itself count as a change, and the stored item keeps its owner.
    EXPECT_FALSE(owner->Editor().Changed);
    EXPECT_EQ(FindItem(note->GetRQId(), true)->GetOwnerId(), note->GetOwnerId());
}

TEST_F(FormItemPropsTest, TheListEditorAddsOnceAndCancelLeavesTheList)
{
    // The three runs share this list, so each starts from what the one before left: Work, then
    // Work again, then Work and Home, which the cancelled run must leave as it is.
    QStringList items { QStringLiteral("Work") };
    // Opens a new editor for each run, performs the given steps and closes it with OK or Cancel.
    // The form gets a pointer to the list, so the list must outlive it. Holding the steps by
    // reference is enough because ShowModal blocks until they are done.
    const auto run = [&](const std::function<void(QWidget*)>& steps, bool ok) {
        std::unique_ptr<TFormStringListEdit> form(TFormOxBase::Create<TFormStringListEdit>(nullptr));
        form->Items = &items;
        OxWhenModal([&] {
            QWidget* shown = Dialog();
            ASSERT_TRUE(shown);
            steps(shown);
            Click(shown, ok ? "btnOK" : "btnCancel");
        });
        return form->ShowModal();
    };
    // Add is the default button while typed text is waiting, so Enter adds the text instead of
    // closing the dialog through OK. Once the text has been taken, Add gives up that role, even
    // when it was a duplicate.
    const auto add = [](QWidget* form, const QString& text) {
        auto* edit = Child<QLineEdit>(form, "NewItemEdit");
        edit->setFocus();
        QTest::keyClicks(edit, text);
        EXPECT_TRUE(Child<QPushButton>(form, "BtnAdd")->isDefault());
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(Child<QPushButton>(form, "BtnAdd")->isDefault());
    };
    // "  work " is trimmed and compared without regard to case, so it counts as the existing Work.
    // The list keeps its one entry and the original spelling.
    EXPECT_EQ(run([&](QWidget* form) { add(form, QStringLiteral("  work ")); }, true), mrOk);
    EXPECT_EQ(items, QStringList { QStringLiteral("Work") });
    EXPECT_EQ(run(
                  [&](QWidget* form) {
                      add(form, QStringLiteral("Home"));
                      add(form, QStringLiteral("Temp"));
                      auto* list = Child<QListWidget>(form, "ListBox");
                      list->findItems(QStringLiteral("Temp"), Qt::MatchExactly).first()->setSelected(true);
                      Click(form, "BtnDelete");
                      OxSaveScreenshot(form, QStringLiteral("FormStringListEdit"));
                  },
                  true),
        mrOk);
    // Temp was added and deleted in the same run and leaves no trace. Home comes after Work, so
    // new names go to the end of the list and it is not stored in alphabetical order.
    EXPECT_EQ(items, (QStringList { QStringLiteral("Work"), QStringLiteral("Home") }));
    // Adds one name and deletes another, then cancels. The list is unchanged afterwards, so the
    // editor works on its own rows and writes them back on OK.
    EXPECT_EQ(run(
                  [&](QWidget* form) {
                      add(form, QStringLiteral("More"));
                      Child<QListWidget>(form, "ListBox")->item(0)->setSelected(true);
                      Click(form, "BtnDelete");
                  },
                  false),
        mrCancel);
    EXPECT_EQ(items, (QStringList { QStringLiteral("Work"), QStringLiteral("Home") }));
}

// Typed at once, without a click into the box, and Enter: the name is
// added, not lost to OK; the list shows its names without regard to case.
TEST_F(FormItemPropsTest, TheListEditorTakesTypingAtOnceAndSortsWithoutCase)
{
    // Mixed capitals make the order telling: sorting by character code would put Delta and Gamma
    // ahead of alpha and beta.
    QStringList items { QStringLiteral("beta"), QStringLiteral("Gamma"), QStringLiteral("alpha") };
    std::unique_ptr<TFormStringListEdit> form(TFormOxBase::Create<TFormStringListEdit>(nullptr));
    form->Items = &items;
    QStringList shown;
    OxWhenModal([&] {
        QWidget* dialog = Dialog();
        ASSERT_TRUE(dialog);
        // No step sets the focus here, so the check proves that the dialog itself opens with the
        // name box ready for typing.
        QWidget* focus = dialog->focusWidget();
        ASSERT_EQ(focus, Child<QLineEdit>(dialog, "NewItemEdit"));
        QTest::keyClicks(focus, QStringLiteral("Delta"));
        QTest::keyClick(focus, Qt::Key_Return);
        // The rows are copied while the dialog is open, before OK closes it, to capture the order
        // on display.
        auto* list = Child<QListWidget>(dialog, "ListBox");
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        Click(dialog, "btnOK");
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(shown,
        (QStringList { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("Delta"),
            QStringLiteral("Gamma") }));
    // Tests for presence alone, since the sorted order is a matter of the display and was checked
    // above.
    EXPECT_TRUE(items.contains(QStringLiteral("Delta")));
}

TEST_F(FormItemPropsTest, ThePasswordConfirmationComparesExactly)
{
    const struct {
        const char* Name;
        QString Password;
        QStringList Typed; // each try; the last try's result counts
        bool CancelAtEnd;
        int Result;
        int Refusals;
    } cases[] = {
        { "the same text", QStringLiteral("Secret1"), { QStringLiteral("Secret1") }, false, mrOk, 0 },
        { "other letter case is refused", QStringLiteral("Secret1"), { QStringLiteral("secret1") }, true, mrCancel, 1 },
        { "an empty password by an empty box", QString(), { QString() }, false, mrOk, 0 },
        { "cancel after a failed try", QStringLiteral("abc"), { QStringLiteral("abd") }, true, mrCancel, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The prompter is shared by all the cases, so the messages of the last one are cleared to
        // let each count start at 0.
        prompter.Messages.clear();
        std::unique_ptr<TFormVerifyPassword> form(TFormOxBase::Create<TFormVerifyPassword>(nullptr));
        OxWhenModal([&] {
            QWidget* shown = Dialog();
            ASSERT_TRUE(shown);
            auto* edit = Child<QLineEdit>(shown, "edPassword");
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            for (const QString& typed : c.Typed) {
                // Typing adds to what is already in the box, so it has to be empty at the start of
                // a try for the password to be compared as typed.
                EXPECT_TRUE(edit->text().isEmpty());
                QTest::keyClicks(edit, typed);
                Click(shown, "btnOK");
            }
            OxSaveScreenshot(shown, QStringLiteral("FormVerifyPassword"));
            // A refused password leaves the dialog open, so these cases need Cancel to end the
            // modal run.
            if (c.CancelAtEnd)
                Click(shown, "btnCancel");
        });
        // The call blocks until the dialog closes and returns its result. With "abc" expected and
        // "abd" typed, OK raises one message and Cancel then gives mrCancel; "secret1" for
        // "Secret1" goes the same way, so letter case counts.
        EXPECT_EQ(form->VerifyPassword(c.Password), c.Result);
        EXPECT_EQ(prompter.Messages.size(), c.Refusals);
        if (c.Refusals)
            EXPECT_EQ(prompter.Messages.first(), QStringLiteral("The passwords do not match, please try again."));
    }
}

} // namespace
