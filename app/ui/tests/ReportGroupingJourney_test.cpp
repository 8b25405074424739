/*
 * Drives the program's report on custom attribute values through its user interface, from stored
 * prices to a grouped grid, a saved text file and a restart. The prices go straight through the
 * data layer, while the items, the report and the save go through menus and dialogs. Dialogs of
 * the report and the save are answered by steps in a shared list, so a step is queued and polling
 * started before the menu is chosen, and the list is renewed once it has run empty. The grouping
 * is then judged by the order of lines in the file.
 */
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxTestSupport.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QDrag>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class ReportGroupingJourney : public JourneyTest {
protected:
    std::shared_ptr<QList<TOxDialogStep>> steps = std::make_shared<QList<TOxDialogStep>>();

    void Poll() { OxPollDialogSteps(steps, QStringLiteral("ReportGroupingJourney")); }
    void Renew()
    {
        // Clearing comes before replacing: whatever still holds the old list finds no steps in it,
        // and steps queued later go to a list it does not know.
        steps->clear();
        steps = std::make_shared<QList<TOxDialogStep>>();
    }
    static void Click(QWidget* dialog, const QString& caption)
    {
        if (QAbstractButton* button = OxDialogButton(dialog, caption))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // The id of the item the parent holds under the caption.
    static QString ChildItemId(const QString& parentId, const QString& caption)
    {
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        auto parent = FindItem({ controller->GetDefaultRepositoryId(), parentId });
        auto children = parent->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        // The first match wins, so captions under one parent must differ for the result to be
        // certain. Without a match the empty id is returned, which StorePrices asserts against.
        for (children->First(); !children->IsDone(); children->Next())
            if (children->GetCurrent()->GetCaption() == caption)
                return children->GetCurrent()->GetToItemRQId().EntityId;
        return {};
    }

    // The stored set "Costs" of one Money attribute "Price", and the
    // items' prices: the state a user's earlier work leaves.
    void StorePrices(const QList<QPair<QStringList, double>>& prices)
    {
        TOxAllRepositoriesContext* context = DM1()->MainContext();
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId());
        // Attribute, set and values are stored in this order because the set refers to the
        // attribute by its id, and the values need the ids of both.
        TOxCAttribTypesMgr types(context, infoSvcs);
        types.Load();
        const auto price = types.Add(QStringLiteral("Price"), 7, false, QString());
        CommitMainUpdates();
        TOxCAttribSetTypesMgr sets(context, infoSvcs);
        sets.Load();
        TOxCAttribTypeInfoList members;
        auto* info = new TOxCAttribTypeInfo;
        info->Id = price->GetId();
        info->Name = QStringLiteral("Price");
        info->ValueType = 7;
        members.Add(info);
        const QString setId = sets.Add(QStringLiteral("Costs"), members)->GetId();
        CommitMainUpdates();
        const QString root = GetReposRootItemId(infoSvcs->GetRepositoryId());
        for (const auto& [path, value] : prices) {
            // Walks down from the root item one caption at a time: House, Roof, Tile looks up
            // House under the root, Roof under House and Tile under Roof, and ends with Tile's id.
            QString itemId = root;
            for (const QString& caption : path)
                itemId = ChildItemId(itemId, caption);
            // A failed ASSERT leaves only this helper, so the test wraps the call in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_FALSE(itemId.isEmpty()) << path.join(u'/').toStdString();
            TOxCvItemCAttribAllSetsValues values(context, infoSvcs);
            values.SetItemId(itemId);
            values.Load();
            auto* set = new TOxCvItemCAttribSetValues(context, infoSvcs);
            // The item and set ids are filled in before Load, and the set joins the item's values
            // before the price is set by its attribute id.
            set->ItemId = itemId;
            set->SetId = setId;
            set->Load();
            values.AddSetValues(set);
            values.SetValue(price->GetId(), value);
            values.Store();
            CommitMainUpdates();
        }
    }

    // Actions > Reports with "Costs" chosen; the report page in front.
    TFormRptItemsByCAttribs* ReportCosts()
    {
        *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Select Custom Attribute Set")), [](QWidget* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>();
            ASSERT_NE(list, nullptr);
            const QList<QTreeWidgetItem*> found = list->findItems(QStringLiteral("Costs"), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            // An item's rectangle is in viewport coordinates, so the click goes to the viewport
            // and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
            Click(dialog, QStringLiteral("Ok"));
        } };
        Poll();
        Menu(QStringLiteral("Actions > Reports > Report Custom Attribute Values"));
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(OxWaitUntil([this] { return steps->isEmpty(); }, 10000));
        Renew();
        // Hidden report forms are passed over; with no visible one the result is null, which the
        // test asserts against.
        for (TFormRptItemsByCAttribs* form : Window().findChildren<TFormRptItemsByCAttribs*>())
            if (form->isVisible())
                return form;
        return nullptr;
    }
};

// The report's "Contained in" header dragged up onto its group box groups
// the rows; File > Save As writes every row under its group's heading. After
// a restart the saved file is as it was and a new report is ungrouped.
TEST_F(ReportGroupingJourney, AHeaderDraggedToTheGroupBoxGroupsWhatIsSaved)
{
    // Runs on each way out, a failed ASSERT included, and empties the list that is current at that
    // moment, even after Renew.
    const auto stopPolling = qScopeGuard([this] { steps->clear(); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("House")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Roof"), QStringLiteral("House")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Door"), QStringLiteral("House")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Tile"), QStringLiteral("Roof")));
    // Two containers for three rows: Roof and Door lie in House, Tile lies in Roof. Roof is thus
    // both a row and a group heading, which the checks on the file must tell apart.
    ASSERT_NO_FATAL_FAILURE(StorePrices({ { { QStringLiteral("House"), QStringLiteral("Roof") }, 1200.0 },
        { { QStringLiteral("House"), QStringLiteral("Door") }, 300.0 },
        { { QStringLiteral("House"), QStringLiteral("Roof"), QStringLiteral("Tile") }, 2.5 } }));

    TFormRptItemsByCAttribs* report = ReportCosts();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->Model()->rowCount(), 3);
    QHeaderView* header = report->Grid()->header();
    constexpr int ContainedIn = 4;
    // The middle of the section, in viewport coordinates: a section at 300 that is 100 wide gives
    // x = 350.
    const QPoint press(header->sectionViewportPosition(ContainedIn) + header->sectionSize(ContainedIn) / 2,
        header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, press);
    // Two moves from the pressed point, a short one and one that ends above the header. With a
    // height of 24 the press is at y = 12, and the moves go to 8 and then to -22.
    for (const QPoint& to : { press + QPoint(0, -4), press + QPoint(0, -header->height() - 10) }) {
        QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
    }
    // The platform's drag ends at once offscreen; the data it carried is
    // dropped on the group box as the window system delivers it.
    auto* drag = header->findChild<QDrag*>();
    // A QDrag is a child object of its source, which is why it can be looked up under the header.
    ASSERT_NE(drag, nullptr) << "dragging the header up started no drag";
    // Copied format by format, since the drag owns its own mime data and deletes it.
    auto* carried = new QMimeData;
    for (const QString& format : drag->mimeData()->formats())
        carried->setData(format, drag->mimeData()->data(format));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, press);
    ASSERT_TRUE(Drop(report->GroupBox(), carried)) << "the group box refused the header";
    ASSERT_EQ(report->GroupColumns(), QList<int> { ContainedIn });
    Shot(QStringLiteral("grouped"));

    // The directory is removed when this object goes out of scope, so it lives to the end of the
    // test and the file can be read again after the restart.
    QTemporaryDir disk;
    const QString path = disk.filePath(QStringLiteral("costs.csv"));
    *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Save as")), [path](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(path);
        Click(dialog, QStringLiteral("Save"));
    } };
    Poll();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    QTreeView* grid = report->Grid();
    // Once grouped, the top rows are headings and the items are their children: this is column 3
    // of the first item under the first heading.
    const QModelIndex firstItem = grid->model()->index(0, 3, grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(firstItem).center());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save As")));
    ASSERT_TRUE(OxWaitUntil([this] { return steps->isEmpty(); }, 10000));
    Renew();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The byte order mark is taken out first, as it would otherwise stand before the first line's
    // text and defeat a comparison by prefix.
    const QStringList lines = QString::fromUtf8(saved.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"));
    saved.close();
    // Index of the first line with this beginning, or -1 when there is none.
    const auto at = [&lines](const QString& start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).startsWith(start))
                return i;
        return -1;
    };
    const int house = at(QStringLiteral("Contained in: House"));
    const int roof = at(QStringLiteral("Contained in: Roof"));
    // At least one line must come before the first heading, and a missing heading, at -1, fails
    // here too.
    ASSERT_GE(house, 1) << lines.join(u'|').toStdString();
    ASSERT_GT(roof, house) << lines.join(u'|').toStdString();
    for (const QString& item : { QStringLiteral("Roof"), QStringLiteral("Door") }) {
        // The closing comma makes the whole field match, so "Folder,Roof," finds the row of Roof
        // and not a longer name. A missing row gives -1, which is not greater than house and
        // fails.
        const int row = at(QStringLiteral("Folder,") + item + u',');
        EXPECT_TRUE(row > house && row < roof) << item.toStdString() << ": " << lines.join(u'|').toStdString();
    }
    EXPECT_GT(at(QStringLiteral("Folder,Tile,")), roof) << lines.join(u'|').toStdString();

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n")), lines);
    report = ReportCosts();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->GroupColumns().isEmpty());
    // Three top rows mean the items themselves; grouped by container there would be two, House and
    // Roof.
    EXPECT_EQ(report->Grid()->model()->rowCount(), 3);
}

} // namespace
