/*
 * Drives the locked items pane through a real window and handler, from locks written into the
 * repository to the rows, selection, focus and printed page they lead to. Each test creates notes,
 * locks some of them, opens the pane as the tree does and compares its rows as plain captions.
 * Changes reach the pane only after a commit and some event processing, so most checks on rows
 * wait for a condition. Row numbers count the group headings too, which is why the numbers used
 * depend on the expected order of groups and items.
 */
#include "OxFormLockedItems.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxULockedItemsModel.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Hears what the panes publish as the focused place.
class TFocusedRecorder : public TOxObsChangeCtlrObserver {
public:
    // Registers for a single object name and kind, so a test hears only what is published after
    // the recorder is made.
    TFocusedRecorder() { GetObsChangeCtlr()->Register(QStringLiteral("FocusedCvRelship"), this, OxChangeKinds({ 2 })); }
    ~TFocusedRecorder() override
    {
        // Asks for the registry only if it still exists, since the recorder may be destroyed after
        // it.
        if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
            registry->Unregister(this);
    }
    void ObjectChanged(const QString&, int, TOxObsChangeObject* change) override
    {
        // Other change objects are passed over; a focus on nothing is still recorded, as a null
        // id.
        if (auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change))
            Heard << focused->RelshipId;
    }
    QList<TOxRQId> Heard;
};

// Adds to the window fixture the means to plant locks, open the pane and read or select its rows.
class LockedItemsPaneTest : public MainCmdHWindowTestBase {
protected:
    // A lock written straight to the item, as another program holding the
    // repository leaves it; committed.
    void WriteLock(const std::shared_ptr<IOxCvRelationship>& place, const QString& userId, const QString& userName,
        const QString& file, const QString& comment)
    {
        // The lock belongs to the item but also records the relationship it was taken through,
        // which gives the pane a place to show. Committing last makes the finished extension
        // visible in one change.
        auto item = FindItem(place->GetToItemRQId());
        auto extension = item->GetAllReposContext()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeLock);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetCreatedTimestamp(NowUtc());
        auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(extension);
        lock->SetRelshipId(place->GetId());
        lock->SetUserId(userId);
        lock->SetUserName(userName);
        lock->SetContentFilePath(file);
        lock->SetComment(comment);
        item->GetExtensions().Add(extension);
        CommitMainUpdates();
    }
    // Opens the repository's "Locked Items" as the tree does.
    TFormLockedItems* OpenPane(const QString& reposId)
    {
        // The locked items folder has a fixed id within each repository. A missing folder or a
        // folder without a place gives null, which the callers assert on before using the pane.
        auto folder = FindItem({ reposId, QString(OxLockedItemsFolderId) });
        auto place = folder ? GetItemHoldingRelship(folder, false) : nullptr;
        if (!place)
            return nullptr;
        Handler().OpenItem(place, olocMainPgCtl, olmDefault, omodDefault);
        return qobject_cast<TFormLockedItems*>(Handler().LockedItemsPane.data());
    }
    // The captions of the rows, a group row as "[user]".
    QStringList Rows(TFormLockedItems* pane)
    {
        QStringList rows;
        for (int i = 0; i < pane->Model()->rowCount(); ++i) {
            const TOxLockedItemsRow& row = pane->Model()->Row(i);
            rows << (row.IsGroup ? QStringLiteral("[%1]").arg(row.UserName) : row.Caption);
        }
        return rows;
    }
    void SelectRows(TFormLockedItems* pane, const QList<int>& rows)
    {
        // Clears first, then adds whole rows one by one, so the given rows are the entire
        // selection. Numbers count headings: with rows [Ann], Gamma, [zoe], Alpha, Beta, the list
        // { 0, 2 } selects the two headings.
        pane->Grid()->clearSelection();
        for (const int row : rows)
            pane->Grid()->selectionModel()->select(
                pane->Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QString ReposId() { return window->Core().DefaultInfoSvcs()->GetRepositoryId(); }
};

// The notes are created and locked in an order that is not alphabetical, so the sorted result
// cannot come from insertion order.
TEST_F(LockedItemsPaneTest, LocksGroupByUserAndOnlyTheUsersOwnShowTheirFile)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> beta, alpha, gamma;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Beta"), &beta);
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Alpha"), &alpha);
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Gamma"), &gamma);
    // The current user of a local repository has no id.
    const QString me = GetReposUserIdById(ReposId());
    // The rest of the test relies on this: a lock with the empty user id counts as the current
    // user's own, and {ANN} as somebody else's.
    ASSERT_TRUE(me.isEmpty());
    WriteLock(beta, me, QStringLiteral("zoe"), QStringLiteral("/work/Beta.html"), QStringLiteral("mine"));
    WriteLock(alpha, me, QStringLiteral("zoe"), QString(), QString());
    WriteLock(gamma, QStringLiteral("{ANN}"), QStringLiteral("Ann"), QStringLiteral("/home/ann/Gamma.html"),
        QStringLiteral("<b>hers</b>"));

    TFormLockedItems* pane = OpenPane(ReposId());
    ASSERT_NE(pane, nullptr);
    QAbstractItemModelTester tester(pane->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Three locks by two users make five rows, as each user adds a heading. The wait is needed
    // because the list may fill after the pane has opened.
    ASSERT_TRUE(OxWaitUntil([&] { return pane->Model()->rowCount() == 5; }, 5000))
        << Rows(pane).join(',').toStdString();
    EXPECT_EQ(Rows(pane),
        (QStringList { QStringLiteral("[Ann]"), QStringLiteral("Gamma"), QStringLiteral("[zoe]"),
            QStringLiteral("Alpha"), QStringLiteral("Beta") }));
    // Row 1 is Gamma, held by Ann. Its lock was written with a file path, so an empty path here
    // shows that the model withheld it; Beta in row 4 keeps its path.
    const TOxLockedItemsRow& hers = pane->Model()->Row(1);
    EXPECT_TRUE(hers.ContentFilePath.isEmpty()) << "another user's file names a folder of that user's machine";
    EXPECT_EQ(hers.Comment, QStringLiteral("<b>hers</b>"));
    EXPECT_EQ(hers.Location, QStringLiteral("Gamma"));
    EXPECT_EQ(pane->Model()->Row(4).ContentFilePath, QStringLiteral("/work/Beta.html"));
    const QModelIndex when = pane->Model()->index(4, TOxLockedItemsModel::colWhenLocked);
    EXPECT_FALSE(when.data().toString().isEmpty());
    // An invalid QVariant is expected, which is stricter than an empty text.
    EXPECT_EQ(pane->Model()->index(0, TOxLockedItemsModel::colItem).data(), QVariant())
        << "a group row names its user only";
    EXPECT_EQ(pane->Model()->headerData(TOxLockedItemsModel::colContentFile, Qt::Horizontal).toString(),
        QStringLiteral("Checked-out File"));
    OxSaveScreenshot(pane, QStringLiteral("FormLockedItemsGrouped"));

    // A group row is no selection; an index beyond the selection is an error.
    SelectRows(pane, { 0, 2 });
    EXPECT_FALSE(pane->HasSelection());
    EXPECT_EQ(pane->GetSelCount(), 0);
    EXPECT_EQ(Handler().GetSelectionCount(pane->Grid()), 0);
    // A heading is selected in the grid but counts for nothing, so even index 0 is out of bounds.
    try {
        pane->GetSelection(0);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "TFormLockedItems.GetSelection: Index out of bounds(0)");
    }
    // Heading 0 is skipped, so selection index 0 means row 1 (Gamma) and index 1 means row 4
    // (Beta). The lock ids follow the same numbering.
    SelectRows(pane, { 0, 1, 4 });
    EXPECT_EQ(pane->GetSelCount(), 2);
    EXPECT_EQ(pane->GetSelection(0), gamma->GetToItemRQId());
    EXPECT_EQ(pane->GetSelection(1), beta->GetToItemRQId());
    TOxRQIdList locks;
    pane->GetSelectedLockRQIds(locks);
    ASSERT_EQ(locks.GetCount(), 2);
    EXPECT_EQ(locks.GetItem(0)->EntityId, pane->Model()->Row(1).LockId);

    // The focused row publishes the lock's place; a group row publishes none.
    TFocusedRecorder focused;
    // Row 3 is Alpha and row 2 the heading [zoe]. The whole list is compared, so an extra or
    // repeated notice fails the test as well.
    pane->Grid()->setCurrentIndex(pane->Model()->index(3, 0));
    pane->Grid()->setCurrentIndex(pane->Model()->index(2, 0));
    EXPECT_EQ(focused.Heard, (QList<TOxRQId> { alpha->GetRQId(), NullRQId }));

    // Unlocking through the handler acts on the selected locks.
    SelectRows(pane, { 3 });
    // The heading [zoe] stays because Beta is still locked under it; only Alpha's row goes.
    Handler().UnlockItems(pane->Grid());
    EXPECT_TRUE(OxWaitUntil([&] { return !Rows(pane).contains(QStringLiteral("Alpha")); }, 5000))
        << Rows(pane).join(',').toStdString();
    EXPECT_EQ(Rows(pane),
        (QStringList {
            QStringLiteral("[Ann]"), QStringLiteral("Gamma"), QStringLiteral("[zoe]"), QStringLiteral("Beta") }));
}

// Follows one open pane through locks, hiding, showing, a rename and an erased place, with the
// model tester checking each change of rows.
TEST_F(LockedItemsPaneTest, ChangesFollowWhileShownAndWaitWhileHidden)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> held, later, gone;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Held"), &held);
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Later"), &later);
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Gone"), &gone);
    TFormLockedItems* pane = OpenPane(ReposId());
    ASSERT_NE(pane, nullptr);
    QAbstractItemModelTester tester(pane->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // No locks means no rows at all, not even a heading.
    EXPECT_EQ(pane->Model()->rowCount(), 0);
    EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("LockedItemsTitle"))->text(), pane->TitleText());

    // Shown: a lock made through the handler's command comes at once.
    prompter.AnswerInput(QStringLiteral("editing"));
    TOxRQIdList places;
    places.Add(held->GetRQId());
    // The comment for the lock is asked through the prompter, so its answer has to be set before
    // this call. The lock is listed once the commit below has gone through.
    ASSERT_TRUE(Handler().LockRelshipItems(places, false));
    CommitMainUpdates();
    EXPECT_TRUE(OxWaitUntil([&] { return Rows(pane).contains(QStringLiteral("Held")); }, 5000));
    WriteLock(gone, QStringLiteral("{ANN}"), QStringLiteral("Ann"), QString(), QString());
    EXPECT_TRUE(OxWaitUntil([&] { return Rows(pane).contains(QStringLiteral("Gone")); }, 5000));

    // Hidden: a lock only marks the list for a reload, which showing runs.
    pane->hide();
    WriteLock(later, QStringLiteral("{ANN}"), QStringLiteral("Ann"), QString(), QString());
    // Waiting for the pending mark proves that the change has arrived. Without it, the missing row
    // checked next could merely mean that the notice was still on its way.
    EXPECT_TRUE(OxWaitUntil([&] { return pane->IsReloadPending(); }, 5000));
    EXPECT_FALSE(Rows(pane).contains(QStringLiteral("Later")));
    pane->show();
    // Checked without a wait, so the reload has to be finished by the time show() returns.
    EXPECT_TRUE(Rows(pane).contains(QStringLiteral("Later")));
    EXPECT_FALSE(pane->IsReloadPending());

    // A renamed place reloads captions; an erased item takes its rows along.
    FindRelship(held->GetRQId())->SetCaption(QStringLiteral("Renamed"));
    CommitMainUpdates();
    EXPECT_TRUE(OxWaitUntil([&] { return Rows(pane).contains(QStringLiteral("Renamed")); }, 5000))
        << Rows(pane).join(',').toStdString();
    // Erasing the note's only place here takes the note away, and the lock's row must go with it
    // although nobody unlocked it.
    FindRelship(gone->GetRQId())->Erase();
    CommitMainUpdates();
    EXPECT_TRUE(OxWaitUntil([&] { return !Rows(pane).contains(QStringLiteral("Gone")); }, 5000))
        << Rows(pane).join(',').toStdString();
    // Exactly one row proves that the reloads since showing replaced the rows and did not add
    // Later again.
    EXPECT_EQ(Rows(pane).filter(QStringLiteral("Later")).size(), 1);
}

// Uses names with "&" and a comment with markup, so text that is wrongly taken as a shortcut or as
// HTML shows up in the title or in print.
TEST_F(LockedItemsPaneTest, AnotherRepositorysTitleAndPrintedPageNameItOnce)
{
    StartWithFakes();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The new repository appears as an item below the root; the entity id of that item serves as
    // the repository id when its own root is looked up.
    const TOxRQId reposPlace = Handler().CreateLocalRepositoryItem(
        RootItem()->GetRQId(), QStringLiteral("R&D"), folder.filePath(QStringLiteral("rd")));
    CommitMainUpdates();
    const QString reposId = FindRelship(reposPlace)->GetToItemRQId().EntityId;
    auto root = FindItem({ reposId, GetReposRootItemId(reposId) });
    ASSERT_NE(root, nullptr);
    std::shared_ptr<IOxCvRelationship> plan;
    AddChild(root, OxItemTypeNote, QStringLiteral("Plan & budget"), &plan);
    WriteLock(plan, QStringLiteral("{ANN}"), QStringLiteral("Ann"), QString(), QStringLiteral("<i>review</i>"));

    TFormLockedItems* pane = OpenPane(reposId);
    ASSERT_NE(pane, nullptr);
    // One lock gives two rows: the heading for Ann and the item itself.
    ASSERT_TRUE(OxWaitUntil([&] { return pane->Model()->rowCount() == 2; }, 5000));
    EXPECT_EQ(pane->TitleText(), QStringLiteral("Locked Items on R&D"));
    EXPECT_EQ(
        pane->findChild<QLabel*>(QStringLiteral("LockedItemsTitle"))->text(), QStringLiteral("Locked Items on R&D"));
    // The window title stays short, while the label inside the pane names the repository.
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Locked Items"));
    OxSaveScreenshot(pane, QStringLiteral("FormLockedItemsOtherRepository"));

    // The preview prints the grid, groups and all, under the title.
    const QString pdf = folder.filePath(QStringLiteral("locked.pdf"));
    bool previewed = false;
    // Has to be set up before PrintPreview is called, because the modal dialog holds that call
    // until it is closed. The callback prints, notes that it did so and closes the dialog.
    OxWhenModal([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget); dialog && dialog->isVisible()) {
                // Output is turned to a PDF file before printing, so no printer is needed and the
                // page can be read back.
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(pdf);
                if (auto* preview = dialog->findChild<QPrintPreviewWidget*>()) {
                    preview->print();
                    previewed = true;
                }
                dialog->reject();
            }
    });
    pane->Grid()->setFocus();
    ASSERT_TRUE(Handler().CanPrintPreview(pane->Grid()));
    Handler().PrintPreview(pane->Grid());
    ASSERT_TRUE(previewed);
    // The pdftotext program must be on the search path; the test fails, and is not skipped, when
    // it is missing.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdftotext.isEmpty());
    QProcess process;
    // The "-" sends the extracted text to standard output, where it is read once the process has
    // ended.
    process.start(pdftotext, { pdf, QStringLiteral("-") });
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // The repository name may be printed only once, in the title. The item's "Plan & budget" does
    // not contain "R&D" and so does not disturb the count.
    EXPECT_EQ(text.count(QStringLiteral("R&D")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Plan & budget"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<i>review</i>"))) << "other users' text prints as text";
    EXPECT_TRUE(text.contains(QStringLiteral("Ann"))) << text.toStdString();
}

} // namespace
