/*
 * Takes custom attributes from their creation in the dialogs through storage, report and export to
 * a restart, and separately checks the question asked before reindexing. Dialogs are handled by a
 * queue of steps that must be filled and polled before the menu entry that opens the first dialog
 * is chosen. Step lambdas copy what they find into locals of the test, which are compared after
 * the menu call. The single attribute value is written through the data classes instead of a
 * dialog, and the reports are then expected to show it.
 */
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxItemIcons.h"
#include "OxTestSupport.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class CustomAttributesJourney : public JourneyTest {
protected:
    // Shared ownership lets a poller keep the list it was given after Renew has put another in its
    // place.
    std::shared_ptr<QList<TOxDialogStep>> steps = std::make_shared<QList<TOxDialogStep>>();

    // Hands over the list that steps holds at this moment, so each list made by Renew needs its
    // own Poll call.
    void Poll() { OxPollDialogSteps(steps, QStringLiteral("CustomAttributesJourney")); }
    // The next dialogs go in a list of their own: a look still queued for
    // the last list stops there.
    void Renew()
    {
        // Clearing comes before the replacement because an earlier poller may still hold the old
        // list; replacing the pointer alone would leave that list's remaining steps in reach.
        steps->clear();
        steps = std::make_shared<QList<TOxDialogStep>>();
    }

    void Step(const QString& title, std::function<void(QWidget*)> act)
    {
        *steps << TOxDialogStep { OxDialogTitled(title), std::move(act) };
    }

    // The row of the dialog's list with the caption, clicked.
    static void ClickRow(QWidget* dialog, const QString& caption)
    {
        // A failed ASSERT here returns from this helper alone; the step that called it still goes
        // on to click its button, which lets the dialog close.
        auto* list = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        const QList<QTreeWidgetItem*> found = list->findItems(caption, Qt::MatchExactly);
        // The caption is matched exactly in the first column, and a second row with the same
        // caption fails the test instead of leaving the choice to chance.
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found.first()).center());
    }

    static QStringList Rows(QWidget* dialog)
    {
        // Gives one string for each top-level row, its cells joined by " | ". An empty last cell
        // still leaves its separator, which is why expected rows can end in "0 | ". A dialog
        // without a list gives no rows.
        QStringList rows;
        auto* list = dialog->findChild<QTreeWidget*>();
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join(QStringLiteral(" | "));
        }
        return rows;
    }

    // The input box's text replaced, then OK.
    static void Answer(QWidget* dialog, const QString& text)
    {
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Selecting everything first makes the typed text replace what the box already holds
        // instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        OxClickDialogButton(dialog, QStringLiteral("OK"));
    }

    // A new attribute type with the name typed and the value type chosen.
    void NewType(const QString& name, const QString& valueType)
    {
        // Queues two steps and clicks nothing yet: New in the types dialog, then the name and
        // value type in the dialog it opens. The next queued step must again expect "Custom
        // Attributes", which is in front once the new type is accepted.
        Step(QStringLiteral("Custom Attributes"),
            [](QWidget* types) { OxClickDialogButton(types, QStringLiteral("New")); });
        // Name and value type are captured by value because the step runs after NewType has
        // returned.
        Step(QStringLiteral("New Attribute"), [name, valueType](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("edName")), name);
            // The value type is found by the visible text of its radio button; a text that matches
            // none leaves the dialog's preset choice as it is.
            for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
                if (button->text() == valueType)
                    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
            OxClickDialogButton(dialog, QStringLiteral("Ok"));
        });
    }

    // The id of the item the parent holds under the caption; empty when none.
    static QString ChildItemId(const QString& parentId, const QString& caption)
    {
        // Looks one level deep, along the holding relationships that start at the parent. With
        // equal captions the first one met wins. Deeper items are reached by nesting calls, as for
        // House under the root and then Roof under House.
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        auto parent = FindItem({ controller->GetDefaultRepositoryId(), parentId });
        if (!parent)
            return {};
        auto children = parent->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next())
            if (children->GetCurrent()->GetCaption() == caption)
                return children->GetCurrent()->GetToItemRQId().EntityId;
        return {};
    }

    // The Type cell shows the picture the tree gives a folder.
    static bool ShowsFolderPicture(const QStandardItem* cell)
    {
        // QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and compared as
        // images. The null check comes first, so that a missing icon cannot count as a match.
        return cell && !cell->icon().isNull()
            && cell->icon().pixmap(16, 16).toImage() == OxItemIcon(OxItemTypeFolder).pixmap(16, 16).toImage();
    }

    TFormRptItemsByCAttribs* Report()
    {
        // Hidden report forms are passed over, such as one on a tab page behind another; null
        // means no report is showing.
        for (TFormRptItemsByCAttribs* form : Window().findChildren<TFormRptItemsByCAttribs*>())
            if (form->isVisible())
                return form;
        return nullptr;
    }
};

// Attribute types and a set are made from the Tools menu, the set is filled
// through the types dialog in selection mode, its values are reported from
// the sets dialog and the report is saved in the five formats from File >
// Save As; types and set are there after a restart.
TEST_F(CustomAttributesJourney, ASetIsMadeFilledReportedAndSaved)
{
    // Captures this and not the list, because Renew swaps the list several times and the one to
    // clear is whichever is current when the test ends.
    const auto stopPolling = qScopeGuard([this] { steps->clear(); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("House")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Roof"), QStringLiteral("House")));
    for (const QString& entry :
        { QStringLiteral("Manage Custom Attribute Sets..."), QStringLiteral("Manage Custom Attributes...") })
        EXPECT_TRUE(MenuEntries(QStringLiteral("Tools"), true).contains(entry)) << entry.toStdString();

    // The blanks around the name are deliberate input: the row is later expected as "Price", so
    // the name has to be trimmed on the way in.
    NewType(QStringLiteral(" Price "), QStringLiteral("Money"));
    NewType(QStringLiteral("Done"), QStringLiteral("Boolean (yes/no)"));
    // A name that differs only in case is refused, and the dialog stays.
    Step(
        QStringLiteral("Custom Attributes"), [](QWidget* types) { OxClickDialogButton(types, QStringLiteral("New")); });
    Step(QStringLiteral("New Attribute"), [](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("edName")), QStringLiteral("PRICE"));
        OxClickDialogButton(dialog, QStringLiteral("Ok"));
    });
    *steps << TOxDialogStep { [](QWidget* dialog) { return qobject_cast<QMessageBox*>(dialog) != nullptr; },
        [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("OK")); } };
    // Reached only if the message box appeared and left the name dialog open. Had "PRICE" been
    // accepted, the steps from the message box on would stay queued and the check for an empty
    // list would fail.
    Step(QStringLiteral("New Attribute"),
        [](QWidget* dialog) { OxClickDialogButton(dialog, QStringLiteral("Cancel")); });
    QStringList typeRows;
    // The rows are read before Ok is clicked, while the dialog and its list still exist.
    Step(QStringLiteral("Custom Attributes"), [&typeRows](QWidget* types) {
        typeRows = Rows(types);
        OxClickDialogButton(types, QStringLiteral("Ok"));
    });
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Custom Attributes...")));
    EXPECT_TRUE(steps->isEmpty()) << steps->size() << " dialogs were not reached";
    // Done was made second but is expected first. The third cell counts the sets that use the type
    // and the fourth names them, so both types show 0 and an empty cell until a set exists.
    EXPECT_EQ(typeRows,
        (QStringList { QStringLiteral("Done | Boolean (yes/no) | 0 | "), QStringLiteral("Price | Money | 0 | ") }));
    Renew();

    // The set: New asks for its name at once; Edit fills it.
    Step(QStringLiteral("Edit Custom Attribute Sets"),
        [](QWidget* sets) { OxClickDialogButton(sets, QStringLiteral("New")); });
    // The name typed here also becomes the title of the content dialog, which is why the steps
    // that follow wait for "Costs".
    Step(QStringLiteral("Rename"), [](QWidget* box) { Answer(box, QStringLiteral("Costs")); });
    Step(QStringLiteral("Edit Custom Attribute Sets"),
        [](QWidget* sets) { OxClickDialogButton(sets, QStringLiteral("Edit")); });
    Step(QStringLiteral("Costs"), [](QWidget* content) { OxClickDialogButton(content, QStringLiteral("Add")); });
    // The types dialog carries this other title when it is opened to pick a member for a set, so
    // the step cannot be confused with one for managing the types.
    Step(QStringLiteral("Attribute Selection"), [](QWidget* types) {
        ClickRow(types, QStringLiteral("Price"));
        OxClickDialogButton(types, QStringLiteral("Ok"));
    });
    QStringList contentRows;
    Step(QStringLiteral("Costs"), [&contentRows](QWidget* content) {
        contentRows = Rows(content);
        OxClickDialogButton(content, QStringLiteral("Ok"));
    });
    Step(QStringLiteral("Edit Custom Attribute Sets"),
        [](QWidget* sets) { OxClickDialogButton(sets, QStringLiteral("Ok")); });
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Custom Attribute Sets...")));
    EXPECT_TRUE(steps->isEmpty()) << steps->size() << " dialogs were not reached";
    EXPECT_EQ(contentRows, QStringList { QStringLiteral("Price | Money") });
    Renew();

    // The item's value, as its attribute pane stores it.
    {
        // Writes one value for Roof directly into the repository. The dialogs above must have
        // finished by now, because the set and its member are looked up here and not built again.
        TOxAllRepositoriesContext* context = DM1()->MainContext();
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId());
        TOxCAttribSetTypesMgr sets(context, infoSvcs);
        sets.Load();
        // Exactly one set and one member are required, so that index 0 below cannot mean anything
        // but Costs and Price.
        ASSERT_EQ(sets.GetCount(), 1);
        TOxCAttribTypeInfoList members;
        sets.GetAttribTypes(sets.GetInfo(0)->Id, members);
        ASSERT_EQ(members.GetCount(), 1);
        const QString roofId
            = ChildItemId(ChildItemId(GetReposRootItemId(infoSvcs->GetRepositoryId()), QStringLiteral("House")),
                QStringLiteral("Roof"));
        ASSERT_FALSE(roofId.isEmpty());
        TOxCvItemCAttribAllSetsValues values(context, infoSvcs);
        // The item id is given before Load, since the load has to know whose values to fetch; the
        // set's values below follow the same order.
        values.SetItemId(roofId);
        values.Load();
        auto* set = new TOxCvItemCAttribSetValues(context, infoSvcs);
        set->ItemId = roofId;
        set->SetId = sets.GetInfo(0)->Id;
        set->Load();
        values.AddSetValues(set);
        // Stored as 1234.5; the report after the restart is expected to show it with two decimals.
        values.SetValue(members.GetItem(0)->Id, 1234.5);
        values.Store();
        // Follows Store so that the stored value is part of what is committed; the reports and the
        // run after the restart depend on it.
        CommitMainUpdates();
    }

    // Report Values from the sets dialog puts the report in a page.
    Step(QStringLiteral("Edit Custom Attribute Sets"), [](QWidget* sets) {
        ClickRow(sets, QStringLiteral("Costs"));
        OxClickDialogButton(sets, QStringLiteral("Report Values"));
    });
    // The sets dialog has to be dismissed once more after Report Values, or the menu call below
    // would still be waiting on it.
    Step(QStringLiteral("Edit Custom Attribute Sets"),
        [](QWidget* sets) { OxClickDialogButton(sets, QStringLiteral("Cancel")); });
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Custom Attribute Sets...")));
    EXPECT_TRUE(steps->isEmpty()) << steps->size() << " dialogs were not reached";
    Renew();
    const QString caption = QStringLiteral("Report of Custom Attribute Values for Set(s): Costs");
    // The tab is checked for the first words of the caption alone, while the window title must
    // match in full.
    EXPECT_TRUE(TabCaptions().join(u'|').contains(QStringLiteral("Report of Custom Attribute")))
        << TabCaptions().join(u'|').toStdString();
    TFormRptItemsByCAttribs* report = Report();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->windowTitle(), caption);
    // Roof is the one item with a value in the set, so its parent House must not add a second row.
    ASSERT_EQ(report->Model()->rowCount(), 1);
    Shot(QStringLiteral("the report"));
    EXPECT_TRUE(ShowsFolderPicture(report->Model()->item(0, 2))) << "the folder's row shows another picture";

    // File > Save As with the report in front, in each format; another
    // extension is refused and writes nothing.
    QTemporaryDir disk;
    // The files go to a temporary directory that is removed with its contents at the end of the
    // test, so everything written is checked before then.
    for (const QString& name : { QStringLiteral("costs.htm"), QStringLiteral("costs.xls"), QStringLiteral("costs.txt"),
             QStringLiteral("costs.csv"), QStringLiteral("costs.xml"), QStringLiteral("costs.doc") }) {
        const QString path = disk.filePath(name);
        Step(QStringLiteral("Save as"), [path](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(path);
            OxClickDialogButton(dialog, QStringLiteral("Save"));
        });
        // Only the .doc name queues a step for the refusal. The text is tested with EXPECT, so the
        // box is still closed when the wording differs and the menu call can return.
        if (name.endsWith(QStringLiteral(".doc")))
            *steps << TOxDialogStep { [](QWidget* dialog) { return qobject_cast<QMessageBox*>(dialog) != nullptr; },
                [](QWidget* box) {
                    EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(), QStringLiteral("Unsupported format"));
                    OxClickDialogButton(box, QStringLiteral("OK"));
                } };
        Poll();
        // The window is in front again, as a window manager brings it back.
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
        // Clicking the caption cell of the report's first row gives the report the focus, so that
        // Save As acts on the report and not on the tree or the list.
        QTest::mouseClick(report->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
            report->Grid()->visualRect(report->Grid()->model()->index(0, 3)).center());
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save As")));
        EXPECT_TRUE(steps->isEmpty()) << name.toStdString();
        Renew();
    }
    // Four of the formats hold readable text, so finding the item's caption in them shows that the
    // row was written.
    for (const QString& name : { QStringLiteral("costs.htm"), QStringLiteral("costs.txt"), QStringLiteral("costs.csv"),
             QStringLiteral("costs.xml") }) {
        QFile file(disk.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Roof"))) << name.toStdString();
    }
    // The .xls file is judged by size instead of by text. A missing file has size 0 and fails here
    // as well.
    EXPECT_GT(QFileInfo(disk.filePath(QStringLiteral("costs.xls"))).size(), 512);
    EXPECT_FALSE(QFileInfo::exists(disk.filePath(QStringLiteral("costs.doc"))));

    // After a restart the types and the set are there; the "Attributes"
    // folder of the tree opens the types dialog.
    ASSERT_NO_FATAL_FAILURE(Restart());
    // Filled from the sets dialog of the restarted program; "Costs | 1" is the set's name and its
    // number of attributes.
    QStringList setRows;
    Step(QStringLiteral("Edit Custom Attribute Sets"), [&setRows](QWidget* sets) {
        setRows = Rows(sets);
        OxClickDialogButton(sets, QStringLiteral("Cancel"));
    });
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Custom Attribute Sets...")));
    EXPECT_TRUE(steps->isEmpty());
    EXPECT_EQ(setRows, QStringList { QStringLiteral("Costs | 1") });
    Renew();

    // The window must be active before the tree is used, because the Return key sent below goes to
    // whatever holds the focus.
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Administration")));
    // Emptied so that the rows from before the restart cannot satisfy the comparison if the dialog
    // does not appear.
    typeRows.clear();
    Step(QStringLiteral("Custom Attributes"), [&typeRows](QWidget* types) {
        typeRows = Rows(types);
        OxClickDialogButton(types, QStringLiteral("Cancel"));
    });
    Poll();
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Attributes")));
    Key(Qt::Key_Return);
    EXPECT_TRUE(steps->isEmpty()) << "Enter on \"Attributes\" showed no dialog";
    // Price is now used by one set, Costs, so its cells changed from "0 | " to "1 | Costs"; Done
    // is in no set and stays at 0.
    EXPECT_EQ(typeRows,
        (QStringList {
            QStringLiteral("Done | Boolean (yes/no) | 0 | "), QStringLiteral("Price | Money | 1 | Costs") }));
    Renew();

    // Actions > Reports asks for the sets and reports the stored values again.
    Step(QStringLiteral("Select Custom Attribute Set"), [](QWidget* dialog) {
        ClickRow(dialog, QStringLiteral("Costs"));
        OxClickDialogButton(dialog, QStringLiteral("Ok"));
    });
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Reports > Report Custom Attribute Values")));
    EXPECT_TRUE(steps->isEmpty());
    Renew();
    // Fetched anew because the earlier pointer belonged to a form of the program before the
    // restart.
    report = Report();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->Model()->rowCount(), 1);
    // Columns 3, 4 and 5 hold the item's caption, its parent's caption and the value.
    EXPECT_EQ(report->Model()->item(0, 3)->text(), QStringLiteral("Roof"));
    EXPECT_EQ(report->Model()->item(0, 4)->text(), QStringLiteral("House"));
    // The stored 1234.5 must appear with two decimals. Matching "234.50" leaves open the currency
    // sign and whatever separator stands after the 1.
    EXPECT_TRUE(report->Model()->item(0, 5)->text().contains(QStringLiteral("234.50")))
        << report->Model()->item(0, 5)->text().toStdString();
    EXPECT_TRUE(ShowsFolderPicture(report->Model()->item(0, 2)));
    Shot(QStringLiteral("the report after the restart"));
}

// Reindexing a folder asks whether its child items are included: OK waits
// for a choice, and the question speaks of one item.
TEST_F(CustomAttributesJourney, ReindexAsksAboutChildItemsInTheSelectionsNumber)
{
    const auto stopPolling = qScopeGuard([this] { steps->clear(); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Papers")));
    // Letters gives Papers a child, so the question about child items has something to refer to.
    ASSERT_NO_FATAL_FAILURE(
        NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Letters"), QStringLiteral("Papers")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Papers")));
    bool okWaited = false;
    QString question;
    Step(QStringLiteral("Reindex Items"), [&](QWidget* dialog) {
        // The state of OK is read before a choice is clicked, since the click below is what should
        // enable it.
        okWaited = !OxDialogButton(dialog, QStringLiteral("OK"))->isEnabled();
        question = dialog->findChild<QRadioButton*>(QStringLiteral("rbSelectionOnly"))->text();
        QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("rbIncludeSubitems")), Qt::LeftButton,
            Qt::NoModifier, QPoint(4, 4));
        OxClickDialogButton(dialog, QStringLiteral("OK"));
    });
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Reindex Items")));
    EXPECT_TRUE(steps->isEmpty()) << "no question";
    EXPECT_TRUE(okWaited);
    // One folder is selected, so the text must say "this item" and not speak of several.
    EXPECT_EQ(question, QStringLiteral("Apply operation to this item only"));
}

} // namespace
