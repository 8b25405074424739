/*
 * Checks how the observers keep a docked form in step with the focused item. On a focus change the
 * form's unsaved edits are stored first, then the new item is shown and its content refreshed or
 * expanded; delivered change notices refresh the form again. One test form serves both the keyword
 * and the attribute observer and writes "show", "refresh" and "expand" to its log, from which the
 * tests read the calls and their order. A form that cannot take the focus has its update put off,
 * and outside the running state a focus change does nothing.
 */
#include "OxFormSync.h"
#include "OxUCvKeywordExtn.h"
#include "OxUKeywordEditModel.h"
#include "support/OxDockedItemTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A docked keyword editor without its widget: the editor's model over the
// item's stored keywords.
class TestDockedForm : public IOxDockedItemForm {
public:
    TOxRQId GetRelshipRQId() const override { return Shown.RelshipRQId; }
    TOxRQId GetItemRQId() const override { return Shown.ItemRQId; }
    bool CanFocus() const override { return Visible; }
    bool IsModified() override { return Model.IsModified(); }
    // Fails when the shown item is gone or the write is refused. The modified flag is cleared
    // last, so after a failure the edits still count as unsaved.
    void StoreChanges() override
    {
        const auto item = FindItem(Shown.ItemRQId);
        if (!item)
            RaiseItemNotFound(Shown.ItemRQId);
        OxStoreItemKeywordLines(*item, Model.Lines());
        Model.SetModified(false);
    }
    // Takes over the item only; the keywords are loaded by ScheduleRefresh().
    void SetRelship(const TOxFocusedItem& focused) override
    {
        Shown = focused;
        Log << QStringLiteral("show %1").arg(focused.Caption);
    }
    // Loads at once and not later, so that a test can look at the model straight after a focus
    // change. An item that does not exist leaves the editor empty.
    void ScheduleRefresh() override
    {
        Log << QStringLiteral("refresh");
        Model.SetLines(Shown.ItemExists ? OxLoadItemKeywordLines(Context, Shown.InfoSvcs, Shown.ItemRQId.EntityId)
                                        : QStringList());
    }
    void ScheduleExpandAll() override { Log << QStringLiteral("expand"); }
    QString GetCaption() const override { return Shown.Caption; }

    TOxAllRepositoriesContext* Context = nullptr;
    TOxKeywordEditModel Model;
    TOxFocusedItem Shown;
    // Answers CanFocus(); a test clears it to play a form on a hidden page.
    bool Visible = true;
    QStringList Log;
};

class FormSyncTest : public DockedItemTest {
protected:
    void SetUp() override
    {
        RegisterCvKeywordExtnClass();
        ASSERT_NO_FATAL_FAILURE(DockedItemTest::SetUp());
        form.Context = context.get();
        a = CommittedFolder(QStringLiteral("Alpha"), &aRelship);
        b = CommittedFolder(QStringLiteral("B&B"), &bRelship);
        // Drops the notices of creating the two folders, so that a test's first delivery brings
        // its own changes only.
        delivered.clear();
    }
    // Wires an observer to the form and to the fixture's lists. The observer is a local of the
    // test and so ends before the form it points to.
    void Attach(TOxDockedFormObserver& observer)
    {
        observer.SetForm(&form);
        observer.Subscribe();
        observer.SetTitle = [this](const QString& title) { titles << title; };
        observer.IsPageActive = [] { return true; };
        observer.OnError = [this](const QString& message) { errors << message; };
    }
    QStringList Keywords(const IOxCvItemPtr& item)
    {
        return OxLoadItemKeywordLines(&NewContext(), infoSvcs.get(), item->GetId());
    }

    TestDockedForm form;
    IOxCvItemPtr a, b;
    std::shared_ptr<IOxCvRelationship> aRelship, bRelship;
    QStringList titles;
    QStringList errors;
};

} // namespace

TEST_F(FormSyncTest, FocusChangeStoresUnsavedKeywordsFirst)
{
    TOxItemKeywordEditFormObserver observer;
    Attach(observer);
    Focus(aRelship->GetRQId());
    ASSERT_EQ(form.GetItemRQId(), a->GetRQId());
    form.Model.Add(QStringLiteral("Pending"));
    ASSERT_TRUE(form.Model.IsModified());

    // The focus change alone has to save the edit: "Pending" must reach Alpha before the form
    // moves on, and must not end up with the other folder.
    Focus(bRelship->GetRQId());
    EXPECT_EQ(Keywords(a), QStringList { "Pending" });
    EXPECT_TRUE(Keywords(b).isEmpty());
    EXPECT_EQ(form.GetItemRQId(), b->GetRQId());
    EXPECT_TRUE(form.Model.Lines().isEmpty());
    // Qt takes a single ampersand in such a title as the mark of a shortcut key, so it is doubled
    // to be shown as one.
    EXPECT_EQ(titles.last(), QStringLiteral("B&&B"));

    // A store that fails keeps the editor on its item with the edits.
    form.Model.Add(QStringLiteral("Kept"));
    RefuseWrites();
    // The refused store must cancel the move: the form stays on the second folder, and the error
    // is reported once.
    Focus(aRelship->GetRQId());
    AllowWrites();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(form.GetItemRQId(), b->GetRQId());
    EXPECT_EQ(form.Model.Lines(), QStringList { "Kept" });
    EXPECT_TRUE(form.Model.IsModified());
}

TEST_F(FormSyncTest, HiddenFormCostsNothingUntilItsPageIsShown)
{
    TOxItemKeywordEditFormObserver observer;
    Attach(observer);
    form.Visible = false;
    Focus(aRelship->GetRQId());
    // Only the last focus counts: once the page is shown the log names "B&B" alone, and Alpha was
    // never loaded.
    Focus(bRelship->GetRQId());
    EXPECT_TRUE(form.Log.isEmpty());
    EXPECT_TRUE(observer.IsRefreshPending());
    observer.UpdateIfPending();
    EXPECT_EQ(form.Log, (QStringList { "show B&B", "refresh" }));
    // Nothing is pending any more, so a second call must not add to the two log entries.
    observer.UpdateIfPending();
    EXPECT_EQ(form.Log.size(), 2);
}

TEST_F(FormSyncTest, KeywordChangesRefreshOncePerBatch)
{
    TOxItemKeywordEditFormObserver observer;
    Attach(observer);
    Focus(aRelship->GetRQId());
    form.Log.clear();
    // Keyword extensions of any item concern the editor.
    OxStoreItemKeywordLines(*b, { QStringLiteral("One") });
    OxStoreItemKeywordLines(*b, { QStringLiteral("Two") });
    // Two stores delivered in one bracket make one refresh, not two.
    Deliver();
    EXPECT_EQ(form.Log, QStringList { "refresh" });

    // Without a bracket each change refreshes at once.
    form.Log.clear();
    // This time the focused item itself changes, not the keywords of another one.
    a->SetDescrip(QStringLiteral("changed"));
    a->NotifyChanged(2, false);
    Commit();
    Deliver(false);
    EXPECT_EQ(form.Log, QStringList { "refresh" });
}

TEST_F(FormSyncTest, ReadOnlyMarkAndEditPermission)
{
    lookups.CanChange = false;
    const TOxFocusedItem focused = OxResolveFocusedItem(aRelship->GetRQId());
    EXPECT_TRUE(focused.ItemExists);
    EXPECT_FALSE(focused.CanChange);
    EXPECT_EQ(TOxItemKeywordEditFormObserver::KeywordTitle(focused), QStringLiteral("Alpha (Read-only)"));
    lookups.CanChange = true;
    // The title goes by the permission found when the item was resolved, so the item is resolved
    // again after the lookup has changed.
    EXPECT_EQ(TOxItemKeywordEditFormObserver::KeywordTitle(OxResolveFocusedItem(aRelship->GetRQId())),
        QStringLiteral("Alpha"));
    // Missing relationships yield an empty title and no item.
    const TOxFocusedItem missing = OxResolveFocusedItem(MakeRQId(a->GetRQId().ReposId, QStringLiteral("{none}")));
    EXPECT_FALSE(missing.RelshipExists);
    EXPECT_EQ(TOxItemKeywordEditFormObserver::KeywordTitle(missing), QString());
}

TEST_F(FormSyncTest, AttributeFormFollowsReferencesAndLosesADeletedHolder)
{
    TOxItemCAttribFormObserver observer;
    Attach(observer);
    Focus(aRelship->GetRQId());
    EXPECT_EQ(form.Log, (QStringList { "show Alpha", "expand" }));
    EXPECT_EQ(titles.last(), QStringLiteral("Alpha"));

    // Any added reference relationship refreshes.
    form.Log.clear();
    b->GetChildRelationships().AddItem(a, OxNatureReference, QStringLiteral("See also"));
    Commit();
    Deliver();
    EXPECT_EQ(form.Log, QStringList { "refresh" });

    // The focused item's holder deleted elsewhere: the form empties.
    form.Log.clear();
    TOxAllRepositoriesContext& elsewhere = NewContext();
    // The holder is erased in another context, so the form can learn of it only from the delivered
    // notice.
    infoSvcs->GetRelationship(OtherSession(elsewhere), aRelship->GetId())->Erase();
    infoSvcs->CommitPendingUpdates(OtherSession(elsewhere));
    Deliver();
    // A missing item has an empty caption, hence "show " with nothing after it; the expand call
    // follows all the same.
    EXPECT_EQ(form.Log, (QStringList { "show ", "expand" }));
    EXPECT_EQ(form.GetItemRQId(), NullRQId);
}

TEST_F(FormSyncTest, NothingOutsideTheRunningState)
{
    TOxItemKeywordEditFormObserver observer;
    Attach(observer);
    appServices->SetAppState(apsExiting);
    Focus(aRelship->GetRQId());
    EXPECT_TRUE(form.Log.isEmpty());
    // With its form taken away the observer must also leave the old form alone once the
    // application is running again.
    observer.SetForm(nullptr);
    appServices->SetAppState(apsRunning);
    Focus(aRelship->GetRQId());
    EXPECT_TRUE(form.Log.isEmpty());
}
