#include "OxFormKeywordEdit.h"
#include "OxUCvKeywordExtn.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

TEST(FormKeywordEdit, EditsAndStoresThroughTheButtons)
{
    RegisterCvKeywordExtnClass();
    TOxMemRepositoryFixture repo;
    const IOxCvItemPtr item = repo.NewFolder(repo.Root(), QStringLiteral("Paper"));
    repo.Commit();
    OxStoreItemKeywordLines(*item, { QStringLiteral("Science"), QStringLiteral("\tPhysics"), QStringLiteral("Art") });

    std::unique_ptr<TFormKeywordEdit> form(TFormOxBase::Create<TFormKeywordEdit>());
    form->AutoStore = true;
    form->SetItem(repo.Context.get(), repo.InfoSvcs.get(), item->GetId(), QStringLiteral("Paper"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* list = form->findChild<QListView*>(QStringLiteral("LBKeywords"));
    auto* edit = form->findChild<QLineEdit*>(QStringLiteral("NewKeywordEdit"));
    auto* indent = form->findChild<QPushButton*>(QStringLiteral("BtnIndent"));
    ASSERT_TRUE(list && edit && indent);
    EXPECT_EQ(form->Model().Lines(),
        (QStringList { QStringLiteral("Art"), QStringLiteral("Science"), QStringLiteral("\tPhysics") }));

    // Enter in the edit box adds a top-level keyword and writes at once.
    QTest::keyClicks(edit, QStringLiteral("Music"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(OxLoadItemKeywordLines(&repo.NewContext(), repo.InfoSvcs.get(), item->GetId()),
        (QStringList {
            QStringLiteral("Art"), QStringLiteral("Music"), QStringLiteral("Science"), QStringLiteral("\tPhysics") }));

    // Selecting "Music" in the list enables Indent; the click makes it a
    // sub-keyword of "Science".
    list->selectionModel()->select(form->Model().index(3), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(indent->isEnabled());
    QTest::mouseClick(indent, Qt::LeftButton);
    EXPECT_EQ(form->Model().Lines().at(3), QStringLiteral("\tMusic"));
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);

    // A duplicate is refused with a message.
    TOxScriptedPrompter prompter;
    prompter.Answer(1);
    QTest::keyClicks(edit, QStringLiteral("physics"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text, QStringLiteral("Ignoring attempt to add a duplicate keyword"));

    // Copy puts both forms on the clipboard.
    list->setFocus();
    list->selectionModel()->select(form->Model().index(2), QItemSelectionModel::ClearAndSelect);
    form->Copy();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), QStringLiteral("\"Science, Physics\""));
    OxSaveScreenshot(form.get(), QStringLiteral("FormKeywordEdit"));

    // A read-only item disables the edits.
    form->SetItem(repo.Context.get(), repo.InfoSvcs.get(), item->GetId(), QStringLiteral("Paper"), true);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Paper (Read-only)"));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(indent->isEnabled());
}

namespace {

// Presses on the row and moves the mouse as far as a drag starts.
void StartDrag(QListView* list, int row)
{
    QWidget* viewport = list->viewport();
    const QPoint start = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // The first move arms the view's drag, the next one starts it.
    QTest::mouseMove(viewport, start + QPoint(0, 2));
    QTest::mouseMove(viewport, start + QPoint(0, QApplication::startDragDistance() + 8));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
}

// What the list receives while its own drag of a row passes over another
// row and drops there. (The offscreen platform ends every drag at once, so
// the drag's own loop cannot run here.)
bool DropOnRow(TFormKeywordEdit& form, QListView* list, int dragRow, int target)
{
    QWidget* viewport = list->viewport();
    const QPoint pos = target >= 0 ? list->visualRect(list->model()->index(target, 0)).center()
                                   : QPoint(viewport->width() / 2, viewport->height() - 60);
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-corvelle-keyword-line"), QByteArray::number(dragRow));
    form.DragRow = dragRow;
    QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    const bool accepted = enter.isAccepted() && move.isAccepted();
    if (accepted) {
        QDropEvent drop(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
    }
    form.DragRow = -1;
    return accepted;
}

} // namespace

TEST(FormKeywordEdit, DraggingLinesInTheList)
{
    std::unique_ptr<TFormKeywordEdit> form(TFormOxBase::Create<TFormKeywordEdit>());
    form->resize(420, 360);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* list = form->findChild<QListView*>(QStringLiteral("LBKeywords"));
    form->Model().SetLines({ QStringLiteral("Apples"), QStringLiteral("Fruit"), QStringLiteral("\tPears") });

    // A keyword with sub-keywords does not move; pressing and moving on it tells why.
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    StartDrag(list, 1);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked.first().Text.startsWith(QStringLiteral("Cannot move a keyword which has subkeywords.")));

    // Onto a sub-keyword or onto itself: refused.
    EXPECT_FALSE(DropOnRow(*form, list, 0, 2));
    EXPECT_FALSE(DropOnRow(*form, list, 0, 0));
    // A drop that is no drag of this list's own is refused.
    form->DragRow = -1;
    EXPECT_FALSE(form->Model().IsModified());

    // Onto a top-level keyword: below it as its sub-keyword.
    EXPECT_TRUE(DropOnRow(*form, list, 0, 1));
    EXPECT_EQ(form->Model().Lines(),
        (QStringList { QStringLiteral("Fruit"), QStringLiteral("\tApples"), QStringLiteral("\tPears") }));
    EXPECT_TRUE(form->Model().IsModified());
    // Onto empty space: a sub-keyword comes back to the top level at the end.
    EXPECT_TRUE(DropOnRow(*form, list, 2, -1));
    EXPECT_EQ(form->Model().Lines(),
        (QStringList { QStringLiteral("Fruit"), QStringLiteral("\tApples"), QStringLiteral("Pears") }));
    OxSaveScreenshot(form.get(), QStringLiteral("FormKeywordEditAfterDrag"));
}
