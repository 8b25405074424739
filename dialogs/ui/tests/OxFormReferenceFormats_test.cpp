// The reference format designer and the manage dialog driven offscreen by
// object names over the real repositories of CmdTest.
#include "OxFormEditReferenceFormat.h"
#include "OxFormManageReferenceFormats.h"
#include "OxUAppServices.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUPrompt.h"
#include "OxUReferenceManager.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

namespace {

using TCol = TFormEditReferenceFormat::TColumn;

// Drives the designer, which edits the fields of one format, and the manage dialog, which gathers
// additions, edits and deletions and applies them on OK. Both work on a TOxReferenceManager built
// over the CmdTest repositories, so results are read back through the manager and the undo
// controller. The designer tests change cells and press buttons, then compare the format object
// with the grid and the preview. In the manage tests a queue of functions stands in for the user
// at the designer, one function for each time it is opened.
template <class T> T* Child(QWidget* form, const char* name)
{
    auto* child = form->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(child) << name;
    return child;
}

// Casting to a reference throws std::bad_cast when the item is not a reference format, so no null
// pointer can reach the tests. The result is valid only while the item lives.
IOxCvReferenceFormatItem& Fields(const std::shared_ptr<IOxCvItem>& item)
{
    return dynamic_cast<IOxCvReferenceFormatItem&>(*item);
}

// Each entry pairs a field's name with its own stored index, in list order. "F1:0" in first place
// means that F1 was both moved and renumbered; a move that left the indexes alone would show up as
// a mismatch.
QStringList FieldNames(const std::shared_ptr<IOxCvItem>& item)
{
    QStringList names;
    for (int i = 0; i < Fields(item).GetFieldCount(); ++i)
        names << QStringLiteral("%1:%2").arg(Fields(item).GetField(i)->GetFieldName()).arg(Fields(item).GetField(i)->GetIndex());
    return names;
}

// Each step adds to the selection, which allows rows that do not adjoin, such as 1 and 3. The Rows
// flag widens the single cell to its whole row, and an empty list leaves nothing selected.
void Select(QTableWidget* grid, const QList<int>& rows)
{
    grid->clearSelection();
    for (int row : rows)
        grid->selectionModel()->select(
            grid->model()->index(row, TCol::ColType), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

class FormReferenceFormatsTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // The manager needs the controller, so the base SetUp has to run first.
        manager = std::make_unique<TOxReferenceManager>(controller->FindInfoSvcs(DefaultId()));
        manager->Initialize();
        // Starts the undo history empty, so that later counts cover only what the test itself did.
        AppServices()->UndoCtlr().Clear();
    }
    void TearDown() override
    {
        // The manager works on services set up by the base fixture and has to go before they are
        // torn down.
        manager.reset();
        CmdTest::TearDown();
    }

    // A designer shown over a format of five fields F0 to F4.
    std::unique_ptr<TFormEditReferenceFormat> FiveFieldDesigner()
    {
        auto designer = std::make_unique<TFormEditReferenceFormat>(*manager);
        for (int i = 0; i < 5; ++i) {
            auto field = std::make_unique<TOxReferenceFormatField>();
            // The space in "%s " separates one field from the next in the preview, which is why
            // the preview begins with "Doe, Jane " including the space.
            field->SetValues(0, i, QStringLiteral("F%1").arg(i), 0, QStringLiteral("%s "), QString(), 0x20000000, 10,
                QStringLiteral("MS Sans Serif"), 0);
            Fields(designer->Format()).AddField(std::move(field));
        }
        designer->SetFormatName(QStringLiteral("Five"));
        designer->show();
        return designer;
    }

    QStringList StoredNames() { return manager->GetFormatNames(); }

    std::unique_ptr<TOxReferenceManager> manager;
};

TEST_F(FormReferenceFormatsTest, DesignerCellsTakeValidValuesAndRedrawThePreview)
{
    auto designer = FiveFieldDesigner();
    auto* grid = Child<QTableWidget>(designer.get(), "tvFields");
    auto* preview = Child<QTextEdit>(designer.get(), "richEdit");
    ASSERT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(designer->windowTitle(), QStringLiteral("Five"));
    EXPECT_TRUE(preview->toPlainText().startsWith(QStringLiteral("Doe, Jane ")));
    // Refers to the live field inside the format, so each check shows whether the cell edit
    // reached the format and not just the grid. It stays valid because no field is deleted in this
    // test.
    TOxReferenceFormatField& field = *Fields(designer->Format()).GetField(0);
    struct Case {
        const char* Name;
        int Column;
        QString Typed;
        // Read through a function so that the value is fetched after the edit, not when the table
        // is built.
        std::function<QString()> Value;
        QString Expected;
        QString Message;
    };
    // The cases share one field and run in order: the unknown type name expects 1 because the case
    // before it set "Title". For the colour, #FF0000 is stored as hexadecimal ff, with red in the
    // lowest byte.
    const QList<Case> cases {
        { "an invalid format string keeps the old one", TCol::ColFormatString, "%d",
            [&] { return field.GetFormatString(); }, "%s ", "Invalid format string: %d" },
        { "a valid one is taken", TCol::ColFormatString, "By %s; ", [&] { return field.GetFormatString(); },
            "By %s; ", "" },
        { "a size that is no number is 10", TCol::ColFontSize, "abc",
            [&] { return QString::number(field.GetTextAttributes().FontSize); }, "10", "" },
        { "a size is taken", TCol::ColFontSize, "14",
            [&] { return QString::number(field.GetTextAttributes().FontSize); }, "14", "" },
        { "a type by its name", TCol::ColType, "Title", [&] { return QString::number(field.GetFieldType()); }, "1",
            "" },
        { "an unknown type name changes nothing", TCol::ColType, "Nothing",
            [&] { return QString::number(field.GetFieldType()); }, "1", "" },
        { "a colour", TCol::ColColor, "#FF0000",
            [&] { return QString::number(field.GetTextAttributes().Color, 16); }, "ff", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        prompter.Messages.clear();
        // Setting the text changes the item just as finishing a cell edit would, so the designer's
        // handling of changes runs at once.
        grid->item(0, c.Column)->setText(c.Typed);
        EXPECT_EQ(c.Value(), c.Expected);
        // When nothing was asked, value(0) yields a null string, which compares equal to the empty
        // expected message.
        EXPECT_EQ(prompter.Messages.value(0), c.Message);
    }
    EXPECT_EQ(grid->item(0, TCol::ColFormatString)->text(), QStringLiteral("By %s; "));
    EXPECT_EQ(grid->item(0, TCol::ColFontSize)->text(), QStringLiteral("14"));
    grid->item(0, TCol::ColBold)->setCheckState(Qt::Checked);
    EXPECT_EQ(field.GetTextAttributes().FontStyle, OxRefFontStyleBold);
    // The preview follows: the first field now shows the title in bold.
    EXPECT_TRUE(preview->toPlainText().startsWith(QStringLiteral("By A History of Reading Rooms; ")))
        << preview->toPlainText().toStdString();
    OxSaveScreenshot(designer.get(), QStringLiteral("FormEditReferenceFormat"));

    // A blank name keeps the designer open.
    prompter.Messages.clear();
    // Two spaces make a name that is not empty but still counts as blank.
    Child<QLineEdit>(designer.get(), "edFormatName")->setText(QStringLiteral("  "));
    Child<QPushButton>(designer.get(), "btnOK")->click();
    EXPECT_TRUE(designer->isVisible());
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The format name may not be blank.") });
}

TEST_F(FormReferenceFormatsTest, DeletingAndMovingSelectedFields)
{
    auto designer = FiveFieldDesigner();
    auto* grid = Child<QTableWidget>(designer.get(), "tvFields");
    auto* up = Child<QPushButton>(designer.get(), "btnMoveUp");
    auto* down = Child<QPushButton>(designer.get(), "btnMoveDown");
    // One selected row at an edge blocks the whole move: rows 0 and 2 cannot go up, because row 0
    // is already at the top, yet they can go down. With no selection both buttons are off.
    const struct {
        QList<int> Rows;
        bool Up;
        bool Down;
    } enabling[] = { { { 0, 2 }, false, true }, { { 1, 2 }, true, true }, { { 4 }, true, false }, { {}, false, false } };
    for (const auto& e : enabling) {
        Select(grid, e.Rows);
        EXPECT_EQ(up->isEnabled(), e.Up) << e.Rows.size();
        EXPECT_EQ(down->isEnabled(), e.Down) << e.Rows.size();
    }
    // Moving rows 1 and 2 up carries F1 and F2 past F0, and all three are renumbered.
    Select(grid, { 1, 2 });
    up->click();
    EXPECT_EQ(FieldNames(designer->Format()), (QStringList { "F1:0", "F2:1", "F0:2", "F3:3", "F4:4" }));
    // The selection follows the moved fields to rows 0 and 1, so pressing Down without selecting
    // again restores the first order.
    EXPECT_EQ(designer->SelectedRows(), (QList<int> { 0, 1 }));
    down->click();
    EXPECT_EQ(FieldNames(designer->Format()), (QStringList { "F0:0", "F1:1", "F2:2", "F3:3", "F4:4" }));

    // Two separate rows show that removing one does not misdirect the other: once F1 is gone, F3
    // sits at row 2, not 3. After both deletions F4 drops from index 4 to 2.
    Select(grid, { 1, 3 });
    prompter.Answers = { mrNo };
    Child<QPushButton>(designer.get(), "btnDelete")->click();
    EXPECT_EQ(grid->rowCount(), 5) << "declined";
    prompter.Answers = { mrYes };
    Child<QPushButton>(designer.get(), "btnDelete")->click();
    EXPECT_EQ(FieldNames(designer->Format()), (QStringList { "F0:0", "F2:1", "F4:2" }));
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(1, TCol::ColFormatString)->text(), QStringLiteral("%s "));

    Child<QPushButton>(designer.get(), "btnNew")->click();
    EXPECT_EQ(grid->rowCount(), 4);
    // The new field goes to the end with the next free index, 3 after the three that remain, and
    // becomes the only selected row.
    EXPECT_EQ(designer->SelectedRows(), QList<int> { 3 });
    EXPECT_EQ(Fields(designer->Format()).GetField(3)->GetIndex(), 3);
}

// The manage dialog with the designer answered by the test.
class ManageFormatsTest : public FormReferenceFormatsTest {
protected:
    void SetUp() override
    {
        FormReferenceFormatsTest::SetUp();
        dialog = std::make_unique<TFormManageReferenceFormats>(*manager);
        // Takes the place of showing the designer. Each opening uses up one queued answer and
        // counts as accepted; with the queue empty it returns false, as a refusal. It has to be
        // set before a test calls NewFormat or EditFormat.
        dialog->RunDesigner = [this](TFormEditReferenceFormat& designer) {
            if (designerAnswers.isEmpty())
                return false;
            designerAnswers.takeFirst()(designer);
            return true;
        };
        dialog->show();
        grid = Child<QTableWidget>(dialog.get(), "tvRefMan");
    }
    // Returns -1 when no row has the name. The tests look rows up by name each time, since adding,
    // renaming or deleting can change positions. The comparison is case-sensitive, which tells
    // "Name (2)" from "name (2)".
    int RowOf(const QString& name)
    {
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->item(row, TFormManageReferenceFormats::ColFormatName)->text() == name)
                return row;
        return -1;
    }
    // Collects every ticked row instead of stopping at the first, so two ticks at once would be
    // noticed.
    QStringList Ticked()
    {
        QStringList ticked;
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->item(row, TFormManageReferenceFormats::ColActive)->checkState() == Qt::Checked)
                ticked << grid->item(row, TFormManageReferenceFormats::ColFormatName)->text();
        return ticked;
    }
    void Ok() { Child<QPushButton>(dialog.get(), "btnOK")->click(); }

    std::unique_ptr<TFormManageReferenceFormats> dialog;
    QTableWidget* grid = nullptr;
    QList<std::function<void(TFormEditReferenceFormat&)>> designerAnswers;
};

TEST_F(ManageFormatsTest, NamesAreMadeUniqueAndAFormatAddedAndDeletedWritesNothing)
{
    // The name is captured by value because the returned function runs later, when the designer is
    // opened.
    const auto named = [](const QString& name) {
        return [name](TFormEditReferenceFormat& designer) { designer.SetFormatName(name); };
    };
    // The second "Name" becomes "Name (2)". The third answer renames that format to "name", which
    // clashes with "Name" regardless of case and so becomes "name (2)". Its own old name does not
    // count as taken, or the number would have risen to 3.
    designerAnswers = { named("Name"), named("Name"), named("name") };
    dialog->NewFormat();
    dialog->NewFormat();
    EXPECT_NE(RowOf("Name"), -1);
    ASSERT_NE(RowOf("Name (2)"), -1);
    Select(grid, { RowOf("Name (2)") });
    dialog->EditFormat();
    EXPECT_NE(RowOf("name (2)"), -1);
    EXPECT_EQ(dialog->PendingNewCount(), 2);
    EXPECT_EQ(dialog->PendingEditCount(), 0) << "a pending format is edited in place";

    Select(grid, { RowOf("Name"), RowOf("name (2)") });
    prompter.Answers = { mrYes };
    // Neither format was ever stored, so deleting them just drops the pending additions and leaves
    // no deletion to carry out on OK.
    dialog->DeleteFormats();
    EXPECT_EQ(dialog->PendingNewCount(), 0);
    EXPECT_EQ(dialog->PendingDeleteCount(), 0);
    const QStringList before = StoredNames();
    Ok();
    EXPECT_EQ(StoredNames(), before);
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 0) << "nothing changed, nothing to undo";
}

TEST_F(ManageFormatsTest, TwoEditsOfAStoredFormatApplyOnceAsOneUndoGroup)
{
    const QString chicago = QStringLiteral("Chicago Bibliography");
    // Fetched before the rename, since the old name finds nothing afterwards. The checks after OK
    // read this same item, so the edits must have been applied to it.
    const auto format = manager->FindFormat(chicago);
    designerAnswers = {
        [](TFormEditReferenceFormat& designer) { Fields(designer.Format()).GetField(0)->SetFormatString("%s: "); },
        [](TFormEditReferenceFormat& designer) {
            EXPECT_EQ(Fields(designer.Format()).GetField(0)->GetFormatString(), QStringLiteral("%s: "))
                << "the second edit starts from the first";
            Fields(designer.Format()).DeleteField(2);
            designer.SetFormatName(QStringLiteral("Chicago Short"));
            designer.SetActive(true);
        },
    };
    Select(grid, { RowOf(chicago) });
    dialog->EditFormat();
    // The second edit reopens the pending copy. The count therefore stays at 1, and the changes of
    // both edits reach the stored format together.
    Select(grid, { RowOf(chicago) });
    dialog->EditFormat();
    EXPECT_EQ(dialog->PendingEditCount(), 1);
    // The tick and the new name appear in the grid before OK, while the manager still holds the
    // old values.
    EXPECT_EQ(Ticked(), QStringList { "Chicago Short" });
    Ok();
    EXPECT_TRUE(StoredNames().contains(QStringLiteral("Chicago Short")));
    EXPECT_EQ(manager->GetActiveFormatName(), QStringLiteral("Chicago Short"));
    EXPECT_EQ(Fields(format).GetFieldCount(), 2);
    EXPECT_EQ(Fields(format).GetField(0)->GetFormatString(), QStringLiteral("%s: "));

    TOxUndoController& undo = AppServices()->UndoCtlr();
    ASSERT_EQ(undo.GetUndoCount(), 1);
    EXPECT_EQ(undo.GetUndoCaption(), QStringLiteral("Manage Reference Formats"));
    // A single undo takes back the rename, the field changes and the change of active format. The
    // deleted third field returns as well.
    undo.Undo();
    EXPECT_TRUE(StoredNames().contains(chicago));
    EXPECT_EQ(manager->GetActiveFormatName(), QLatin1String(TOxReferenceManager::MLAFormatName));
    EXPECT_EQ(Fields(manager->FindFormat(chicago)).GetFieldCount(), 3);
}

TEST_F(ManageFormatsTest, TheActiveTickSettlesOnTheLastRowClicked)
{
    const QString mla = QLatin1String(TOxReferenceManager::MLAFormatName);
    EXPECT_EQ(Ticked(), QStringList { mla });
    // Flips the check state as a mouse click on the box would, so calling it on a ticked row
    // unticks that row.
    const auto click = [this](const QString& name) {
        QTableWidgetItem* cell = grid->item(RowOf(name), TFormManageReferenceFormats::ColActive);
        cell->setCheckState(cell->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    click(QStringLiteral("IEEE Bibliography"));
    click(QStringLiteral("Harvard Bibliography"));
    // The tick may settle only after the change has been handled, so the test keeps events running
    // and polls for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ticked() == QStringList { "Harvard Bibliography" }; }, 2000))
        << Ticked().join('|').toStdString();
    // This unticks the only ticked row. The dialog has to restore it, because one format must
    // remain active.
    click(QStringLiteral("Harvard Bibliography"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ticked() == QStringList { "Harvard Bibliography" }; }, 2000))
        << "unticking the ticked row ticks it again";
    OxSaveScreenshot(dialog.get(), QStringLiteral("FormManageReferenceFormats"));
    Ok();
    EXPECT_EQ(manager->GetActiveFormatName(), QStringLiteral("Harvard Bibliography"));
}

TEST_F(FormReferenceFormatsTest, TheClipboardHoldsTheCitationAsHtmlAndText)
{
    // The citation is laid out by the active format, so the expected text depends on this choice.
    manager->SetActiveFormatName(QStringLiteral("Chicago Bibliography"));
    manager->CopyCitationToClipboard(QStringLiteral("Smith J."), QStringLiteral("Tides"), {}, {},
        QStringLiteral("http://example.org/t"), true);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The two empty arguments leave neither gaps nor stray punctuation: the title is followed
    // directly by the address and the closing full stop.
    EXPECT_EQ(data->text(), QStringLiteral("Smith J. \"Tides.\" http://example.org/t."));
    EXPECT_TRUE(data->hasHtml());
    // The font name shows that the field's text attributes reach the HTML, which the plain text
    // cannot carry.
    EXPECT_TRUE(data->html().contains(QStringLiteral("MS Sans Serif"))) << data->html().toStdString();
}

} // namespace
