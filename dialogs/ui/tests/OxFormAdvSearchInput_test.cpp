/*
 * Drives the advanced search form with simulated clicks and keys, and checks the criteria rows,
 * the prompts and the session the form builds. The fixture shows a real form joined to its own
 * result lists, and helpers choose from the menu-like combo boxes, insert values and read the rows
 * back as text. One test feeds the result lists directly, without the form's controls, to check
 * when rows are replaced. The others follow a criterium from field and condition through its value
 * to the list.
 */
#include "OxFormAdvSearchInput.h"
#include "OxFormCvItemList.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUSearchCommandsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxSettingsUserSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class AdvSearchFormTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so it has to be
        // checked before the form is made.
        if (HasFatalFailure())
            return;
        form = TFormOxBase::Create<TFormAdvSearchInput>();
        // The form gets a pointer to the fixture's lists, which outlive it because TearDown
        // deletes the form first.
        form->ResultLists = &lists;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        criteria = form->findChild<QTreeView*>(QStringLiteral("lvCriteria"));
        // Watches the criteria model through every later change and reports broken model rules as
        // warnings, without ending the test.
        tester = std::make_unique<QAbstractItemModelTester>(
            criteria->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    void TearDown() override
    {
        // The tester observes a model reached through the form, so it goes before the form does.
        tester.reset();
        delete form.data();
        CmdTest::TearDown();
    }

    template <class T> T* Child(const char* name) { return form->findChild<T*>(QString::fromLatin1(name)); }

    // The combo box's list is a menu: opened by a click, chosen by the keys.
    bool Choose(const char* combo, const QString& path)
    {
        QTest::mouseClick(Child<QComboBox>(combo), Qt::LeftButton);
        // Each step names one menu level: "Text Fields > Title" opens the submenu in the first
        // round and picks the entry in the second.
        for (const QString& step : path.split(QStringLiteral(" > "))) {
            QMenu* menu = nullptr;
            // The popup may appear a little after the click or key, so it is awaited for up to
            // five seconds; none in that time makes the choice fail.
            if (!OxWaitUntil(
                    [&] {
                        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                        return menu != nullptr;
                    },
                    5000))
                return false;
            bool reached = false;
            // One key press more than there are actions is allowed, so a menu of three gets up to
            // four. The bound ends the search when the entry is missing.
            for (int i = 0; i <= menu->actions().size() && !reached; ++i) {
                QTest::keyClick(menu, Qt::Key_Down);
                // The mnemonic mark is dropped before comparing, so "&Title" matches "Title".
                reached = menu->activeAction() && QString(menu->activeAction()->text()).remove(u'&') == step;
            }
            if (!reached)
                return false;
            // Right opens a submenu, which becomes the active popup for the next step; Return
            // chooses a final entry.
            QTest::keyClick(menu, menu->activeAction()->menu() ? Qt::Key_Right : Qt::Key_Return);
        }
        return true;
    }

    void Insert(const QString& value)
    {
        auto* edit = Child<QLineEdit>("edValue");
        edit->setText(value);
        QTest::mouseClick(Child<QPushButton>("btnInsert"), Qt::LeftButton);
    }

    QStringList Rows()
    {
        // Joins the three columns with blanks and trims the end, so a row without a join word, or
        // a lone bracket, compares without trailing spaces.
        QStringList rows;
        for (int i = 0; i < criteria->model()->rowCount(); ++i)
            rows << (criteria->model()->index(i, 0).data().toString() + u' '
                + criteria->model()->index(i, 1).data().toString() + u' '
                + criteria->model()->index(i, 2).data().toString())
                        .trimmed();
        return rows;
    }

    void ClickRow(int row, int column = 0, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = criteria->visualRect(criteria->model()->index(row, column));
        // An item view takes its mouse events on the viewport, and visualRect is given in viewport
        // coordinates.
        QTest::mouseClick(criteria->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    TOxSettingsUser user;
    TOxSearchResultLists lists;
    QPointer<TFormAdvSearchInput> form;
    QTreeView* criteria = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(AdvSearchFormTest, CriteriaAreBuiltCheckedJoinedAndRemovedByTheirControls)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Advanced Search"));
    EXPECT_EQ(Child<QListWidget>("lbRepositories")->item(0)->text(), QStringLiteral("Core"));
    EXPECT_FALSE(criteria->isVisible());
    EXPECT_FALSE(Child<QPushButton>("btnNewSearch")->isEnabled());

    // The field sits in a submenu, yet the box shows only the last part of the path.
    ASSERT_TRUE(Choose("cboField", QStringLiteral("All Task Fields > Percent Complete")));
    EXPECT_EQ(Child<QComboBox>("cboField")->currentText(), QStringLiteral("Percent Complete"));
    ASSERT_TRUE(Choose("cboCondition", QStringLiteral("is between")));
    // With the second value missing, the text is refused by a prompt and no row is added.
    Insert(QStringLiteral("10 and"));
    EXPECT_EQ(prompter.Messages,
        QStringList { QStringLiteral("The value specified must be in the form: <value1> and <value2>") });
    EXPECT_EQ(criteria->model()->rowCount(), 0);
    // The separator is accepted in capitals and stored in lower case.
    Insert(QStringLiteral("10 AND 20"));
    EXPECT_EQ(Rows(), QStringList { QStringLiteral("Percent Complete is between 10 and 20") });
    EXPECT_TRUE(criteria->isVisible());
    // The builder is empty again.
    EXPECT_TRUE(Child<QComboBox>("cboField")->currentText().isEmpty());
    EXPECT_FALSE(Child<QPushButton>("btnInsert")->isEnabled());

    ASSERT_TRUE(Choose("cboField", QStringLiteral("Text Fields > Title")));
    // No condition is chosen here; the row below shows that "contains" is the default for this
    // field.
    Insert(QStringLiteral("apple & pear"));
    // A subexpression adds two rows, "(" and ")", and gives the row before them a joining AND.
    QTest::mouseClick(Child<QPushButton>("btnInsertSubExpr"), Qt::LeftButton);
    EXPECT_EQ(Rows(),
        (QStringList { QStringLiteral("Percent Complete is between 10 and 20 AND"),
            QStringLiteral("Title contains apple & pear AND"), QStringLiteral("("), QStringLiteral(")") }));

    // The join column's menu turns AND into OR.
    ClickRow(0, 2);
    QMenu* joins = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            joins = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return joins != nullptr;
        },
        5000));
    // Two presses of Down and then Return lead to OR in this menu.
    QTest::keyClick(joins, Qt::Key_Down);
    QTest::keyClick(joins, Qt::Key_Down);
    QTest::keyClick(joins, Qt::Key_Return);
    EXPECT_EQ(Rows().first(), QStringLiteral("Percent Complete is between 10 and 20 OR"));
    OxSaveScreenshot(form, QStringLiteral("AdvSearchForm-built"));

    // Deleting ")" takes its "(" too; Edit takes a row back into the builder.
    ClickRow(3);
    QTest::mouseClick(Child<QPushButton>("btnDelete"), Qt::LeftButton);
    EXPECT_EQ(Rows().size(), 2);
    ClickRow(1);
    QTest::mouseClick(Child<QPushButton>("btnEdit"), Qt::LeftButton);
    // The remaining row also loses its OR, as nothing follows it any more.
    EXPECT_EQ(Rows(), QStringList { QStringLiteral("Percent Complete is between 10 and 20") });
    EXPECT_EQ(Child<QLineEdit>("edValue")->text(), QStringLiteral("apple & pear"));
    EXPECT_TRUE(Child<QPushButton>("btnInsert")->isEnabled());

    // Find Now with the criterium still in the builder asks to add it.
    prompter.Messages.clear();
    // The answer is queued before the click, because the prompt comes up while the click is being
    // handled.
    prompter.Answers << mrYes;
    QTest::mouseClick(Child<QPushButton>("btnFindNow"), Qt::LeftButton);
    // Only the first and the last message are checked, so others may come between them.
    ASSERT_GE(prompter.Messages.size(), 2);
    EXPECT_EQ(prompter.Messages[0],
        QStringLiteral("Do you want to add the search criterium which is being edited to the list?"));
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Search complete. 0 item(s) were found."));
    ASSERT_NE(lists.SearchResults(), nullptr);
    EXPECT_EQ(lists.SearchResults()->GetItemCount(), 0);
    // The value "apple & pear" is split at its operator, leaving two words to highlight.
    EXPECT_EQ(form->Session().HighlightTerms, (QStringList { QStringLiteral("apple"), QStringLiteral("pear") }));
}

// A search's rows wait until its end and then take the place of the rows
// before, more, fewer or none, the subtitle counting them.
TEST_F(AdvSearchFormTest, ASearchsRowsReplaceTheListsRowsAtItsEnd)
{
    const IOxCvItemPtr root = Root(DefaultId());
    QList<TOxRQId> notes;
    for (const char* caption : { "Quince", "Medlar", "Rowan" })
        notes << NewChild(root, OxItemTypeNote, QString::fromLatin1(caption))->GetRQId();
    // The notes are committed before their ids are handed to the lists.
    Commit();
    // Reads the grid's model at each call, so the same lambda serves before and after the end of a
    // search.
    const auto captions = [&] {
        QStringList texts;
        QAbstractItemModel* model = lists.SearchResults()->Grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, TOxCvItemListDataSource::colCaption).data().toString();
        return texts;
    };
    struct TStep {
        QList<TOxRQId> Ids;
        QStringList Captions;
        QString Subtitle;
    };
    // The counts run 2, 3, 1 and 0, so the list grows, shrinks and empties. The second step also
    // changes the order by putting Quince last, and the third needs the singular "match".
    const TStep steps[] = {
        { notes.mid(0, 2), { "Quince", "Medlar" }, QStringLiteral("Search results: 2 matches found") },
        { notes.mid(1, 2) + notes.mid(0, 1), { "Medlar", "Rowan", "Quince" },
            QStringLiteral("Search results: 3 matches found") },
        { notes.mid(2, 1), { "Rowan" }, QStringLiteral("Search results: 1 match found") },
        { {}, {}, QStringLiteral("Search results: 0 matches found") },
    };
    QStringList before;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Subtitle.toStdString());
        lists.BeginSearchResults();
        // Handed over in two parts, as two repositories hand theirs.
        lists.ShowSearchResults(step.Ids.mid(0, 1), nullptr);
        // This part is empty in the third step, and both parts are empty in the fourth.
        lists.ShowSearchResults(step.Ids.mid(1), nullptr);
        ASSERT_NE(lists.SearchResults(), nullptr);
        // Until EndSearchResults the rows of the step before must stay; in the first step that
        // means no rows.
        EXPECT_EQ(captions(), before);
        lists.EndSearchResults();
        EXPECT_EQ(captions(), step.Captions);
        EXPECT_EQ(lists.SearchResults()->Subtitle(), step.Subtitle);
        before = step.Captions;
    }
}

TEST_F(AdvSearchFormTest, TwoRepositoriesLeaveNoLocationToChoose)
{
    auto* repositories = Child<QListWidget>("lbRepositories");
    ASSERT_EQ(repositories->count(), 2);
    EXPECT_TRUE(Child<QToolButton>("btnBrowse")->isEnabled());
    // Checking the second repository beside the first selects both, and a single place to look
    // under no longer makes sense: the browse buttons go off and LookUnderItem is null.
    repositories->item(1)->setCheckState(Qt::Checked);
    repositories = Child<QListWidget>("lbRepositories");
    EXPECT_FALSE(Child<QToolButton>("btnBrowse")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btnLookInCurrent")->isEnabled());
    EXPECT_EQ(form->Session().SelectedIds.size(), 2);
    EXPECT_EQ(form->Session().LookUnderItem, NullRQId);
    OxSaveScreenshot(form, QStringLiteral("AdvSearchForm-two-repositories"));
}

} // namespace

namespace {

// An attribute with allowed values offers them in a list in place of the
// typed value; its menu lists the attributes of the look-under repository.
TEST_F(AdvSearchFormTest, ARestrictedAttributeOffersItsValues)
{
    {
        // The block ends the manager's life, and the commit stores both attributes, before the
        // field menu is opened.
        TOxCAttribTypesMgr types(Main(), controller->FindInfoSvcs(DefaultId()));
        types.Load();
        // The allowed values come as one comma-separated text: "Red,Green" gives the two entries
        // counted below, with Green at index 1.
        types.Add(QStringLiteral("Colour"), 2, true, QStringLiteral("Red,Green"));
        types.Add(QStringLiteral("Weight"), 1, false, QString());
        Commit();
    }
    ASSERT_TRUE(Choose("cboField", QStringLiteral("Custom Attributes > Text Attributes > Colour")));
    EXPECT_EQ(Child<QComboBox>("cboField")->currentText(), QStringLiteral("Colour"));
    auto* values = Child<QComboBox>("cboValue");
    ASSERT_TRUE(values->isVisible());
    EXPECT_FALSE(Child<QLineEdit>("edValue")->isVisible());
    ASSERT_EQ(values->count(), 2);
    EXPECT_EQ(values->itemText(1), QStringLiteral("Green"));
    // Insert stays off until a value is picked from the list.
    EXPECT_FALSE(Child<QPushButton>("btnInsert")->isEnabled());
    values->setCurrentIndex(1);
    QTest::mouseClick(Child<QPushButton>("btnInsert"), Qt::LeftButton);
    EXPECT_EQ(Rows(), QStringList { QStringLiteral("Colour contains Green") });
    ASSERT_EQ(form->Session().Rows.Count(), 1);
    EXPECT_EQ(form->Session().Rows.Rows[0].Criterium.Field, 24);
    // The attribute is identified by its name here, beside the field number.
    EXPECT_EQ(form->Session().Rows.Rows[0].Criterium.CAField, QStringLiteral("Colour"));

    // An attribute without a list is typed.
    ASSERT_TRUE(Choose("cboField", QStringLiteral("Custom Attributes > All Custom Attributes > Weight")));
    EXPECT_EQ(Child<QComboBox>("cboCondition")->currentText(), QStringLiteral("equals"));
    EXPECT_TRUE(Child<QLineEdit>("edValue")->isVisible());
    EXPECT_FALSE(Child<QComboBox>("cboValue")->isVisible());
}

} // namespace
