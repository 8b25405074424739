/*
 * Tests the keyword index pane, shown as a window of its own, over repositories from the command
 * test fixture. Set-up gives two notes one keyword each, waits until the index holds both and only
 * then loads the pane, so each test starts from two rows. Change notices go from the controller to
 * an observer topic and on to the pane's observer, whose timer precedes a reload. One test follows
 * typing through to a result list; the other follows added keywords to a reload, which waits while
 * the page is hidden.
 */
#include "OxFormCvItemList.h"
#include "OxPaneKwdIndexLookup.h"
#include "OxUItemKeyword.h"
#include "OxUSearchCommandsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class KwdIndexPaneTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // A failed assertion in the base set-up only leaves that function, so without this check
        // the code below would go on with a half-made fixture.
        if (HasFatalFailure())
            return;
        // The controller hands the change notices to the observers, as the
        // window's start-up wires it.
        controller->OnRepositoriesContent = [](int kind, const TOxCvReposChangeDescriptor* descriptor) {
            // Kind 1 opens a batch on the topic and kind 2 closes it; another kind is sent on as a
            // change if it brings a descriptor.
            const QString topic = QStringLiteral("RepositoriesContent");
            if (kind == 1) {
                GetObsChangeCtlr()->BeginUpdate(topic);
            } else if (kind == 2) {
                GetObsChangeCtlr()->EndUpdate(topic);
            } else if (descriptor) {
                TOxObsChangeRepositoryContent content;
                content.ChangeItemList = const_cast<TOxChangeItemList*>(&descriptor->Items);
                GetObsChangeCtlr()->Notify(topic, descriptor->ChangeKind, &content);
            }
        };
        apple = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Apple note"));
        pear = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Pear note"));
        Commit();
        OxAddItemKeyword(apple->GetRQId(), QStringLiteral("Orchard"));
        OxAddItemKeyword(pear->GetRQId(), QStringLiteral("Garden"));
        const TOxKwdIndexSource source = KwdIndexSourceOf(DefaultId());
        // The pane must not load before both keywords are in the index, or it would start with
        // fewer than the two rows the tests count on.
        ASSERT_TRUE(OxWaitUntil([&] { return source.Count() == 2; }, 20000));
        pane = TFormOxBase::Create<TPaneKwdIndexLookup>();
        pane->ResultLists = &lists;
        // Without a parent the panel is a top-level window that nothing else deletes, so TearDown
        // has to delete it.
        pane->BackPanel()->setParent(nullptr);
        pane->BackPanel()->resize(300, 420);
        pane->BackPanel()->show();
        pane->Initialize();
        pane->LoadIfNeeded();
        tester = std::make_unique<QAbstractItemModelTester>(
            &pane->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    void TearDown() override
    {
        // The tester watches the pane's model, so it goes before the pane. The panel is reached
        // through the pane and is therefore deleted first.
        tester.reset();
        if (pane) {
            delete pane->BackPanel();
            delete pane.data();
        }
        CmdTest::TearDown();
    }

    template <class T> T* Child(const char* name)
    {
        return pane->BackPanel()->findChild<T*>(QString::fromLatin1(name));
    }

    IOxCvItemPtr apple;
    IOxCvItemPtr pear;
    TOxSearchResultLists lists;
    QPointer<TPaneKwdIndexLookup> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(KwdIndexPaneTest, TypingFindsAKeywordAndEnterTwiceShowsItsItems)
{
    EXPECT_EQ(Child<QComboBox>("cboRepository")->currentText(), QStringLiteral("Core"));
    ASSERT_EQ(pane->Model().rowCount(), 2);
    auto* box = Child<QLineEdit>("edLookFor");
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("orc"));
    auto* list = Child<QListView>("LBKeywords");
    // Of the two keywords Orchard is the second row, so typing "orc" has to move the list from
    // Garden at row 0 to row 1.
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    // The first Enter only puts the found keyword among the chosen ones; the results are still
    // null until the second Enter applies them.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Child<QPlainTextEdit>("MemoKwds")->toPlainText(), QStringLiteral("Orchard"));
    EXPECT_EQ(lists.KeywordResults(), nullptr);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_NE(lists.KeywordResults(), nullptr);
    EXPECT_EQ(lists.KeywordResults()->GetItemCount(), 1);
    EXPECT_EQ(pane->RecentSearches(), QStringList { QStringLiteral("Orchard") });
    OxSaveScreenshot(pane->BackPanel(), QStringLiteral("KwdIndexPane-applied"));

    QTest::mouseClick(Child<QPushButton>("actClearSelection"), Qt::LeftButton);
    EXPECT_TRUE(Child<QPlainTextEdit>("MemoKwds")->toPlainText().isEmpty());
    EXPECT_FALSE(Child<QPushButton>("actApplyFilter")->isEnabled());
}

TEST_F(KwdIndexPaneTest, AKeywordAddedInTheShownRepositoryReloadsAfterTheTimer)
{
    pane->Observer().SetInterval(50);
    pane->IsPageActive = [] { return true; };
    auto other = NewChild(Root(otherId), OxItemTypeNote, QStringLiteral("Elsewhere"));
    Commit();
    OxAddItemKeyword(other->GetRQId(), QStringLiteral("Hedge"));
    // The notices come through the event loop: none starts the timer.
    EXPECT_FALSE(OxWaitUntil([&] { return pane->Observer().TimerActive(); }, 1000));

    OxAddItemKeyword(apple->GetRQId(), QStringLiteral("Blossom"));
    const TOxKwdIndexSource source = KwdIndexSourceOf(DefaultId());
    // Orchard, Garden and Blossom make three; Hedge lies in the other repository and is not
    // counted. The index gets there first and the model follows after the timer, hence two waits.
    ASSERT_TRUE(OxWaitUntil([&] { return source.Count() == 3; }, 20000));
    ASSERT_TRUE(OxWaitUntil([&] { return pane->Model().rowCount() == 3; }, 20000));

    // Hidden, the reload waits for the page.
    pane->IsPageActive = [] { return false; };
    OxAddItemKeyword(apple->GetRQId(), QStringLiteral("Canopy"));
    ASSERT_TRUE(OxWaitUntil([&] { return source.Count() == 4 && !pane->Observer().TimerActive(); }, 20000));
    EXPECT_EQ(pane->Model().rowCount(), 3);
    EXPECT_TRUE(pane->ReloadPending());
    // The pending reload is done within this call, so the fourth row can be checked without
    // waiting.
    pane->LoadIfNeeded();
    EXPECT_EQ(pane->Model().rowCount(), 4);
}

} // namespace
