// Dragging the selected entries out of a list: which mouse moves start the
// drag, what the drag offers, and a failure while its data is made.
#include "OxUClipFormats.h"
#include "OxUListDragOut.h"
#include "OxUiTestSupport.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QListWidget>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// One row of the gesture table: where the press lands, how far the move goes, which button is
// held, and whether a drag is expected.
struct TGesture {
    const char* Name;
    bool OnEntry; // the press is on an entry, else below the last one
    int Distance; // of the move from the press, in start distances (0: one pixel short)
    Qt::MouseButtons Held;
    bool Selected;
    bool Drags;
};

// A shown list with two entries and a drag source whose callback counts its calls. The tests tell
// from that count whether a gesture got as far as making data.
class ListDragOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(200, 300);
        list.addItems({ QStringLiteral("report.pdf"), QStringLiteral("notes.txt") });
        dragOut = new TOxListDragOut(&list, [this](TOxDataObject* data) {
            // Counted before the possible throw, so a failed attempt is counted too.
            ++offered;
            if (failOffer)
                throw std::runtime_error("the attachment folder is gone");
            TOxFormatEtc format;
            format.Format = CF_HDROP;
            format.Tymed = TYMED_HGLOBAL;
            data->SetData(format, TOxStgMedium(), true);
        });
        // The tests take entry rectangles and the viewport height from the list, so it is shown
        // with its fixed size first.
        list.show();
    }

    // The events go to the viewport, whose coordinates visualItemRect and itemAt use as well.
    void PressAndMove(QPoint press, QPoint move, Qt::MouseButtons held)
    {
        OxPressAndMove(list.viewport(), press, move, held);
    }

    QListWidget list;
    TOxListDragOut* dragOut = nullptr;
    int offered = 0;
    // Makes the callback throw in place of putting data on the object.
    bool failOffer = false;
};

TEST_F(ListDragOutTest, TheDragStartsOnlyFromAPressOnAnEntryMovedFarEnoughWithTheLeftButton)
{
    const TGesture gestures[] = {
        { "left button, far enough", true, 1, Qt::LeftButton, true, true },
        { "left button, twice as far", true, 2, Qt::LeftButton, true, true },
        { "one pixel short", true, 0, Qt::LeftButton, true, false },
        { "pressed below the entries", false, 2, Qt::LeftButton, true, false },
        { "right button", true, 2, Qt::RightButton, true, false },
        { "no button held", true, 2, Qt::NoButton, true, false },
        // The press itself selects the entry it is on.
        { "pressed on an entry not selected", true, 2, Qt::LeftButton, false, true },
    };
    const int distance = QApplication::startDragDistance();
    for (const TGesture& gesture : gestures) {
        SCOPED_TRACE(gesture.Name);
        offered = 0;
        // Count and selection are reset for each gesture, so that a row does not inherit the entry
        // selected by the one before.
        list.clearSelection();
        if (gesture.Selected)
            list.item(0)->setSelected(true);
        const QPoint press
            = gesture.OnEntry ? list.visualItemRect(list.item(0)).center() : QPoint(10, list.viewport()->height() - 5);
        // Makes sure the point lies where the table says; otherwise a row expecting no drag could
        // pass for the wrong reason.
        ASSERT_EQ(list.itemAt(press) != nullptr, gesture.OnEntry);
        // With a start distance of 10, for example, the table's 0, 1 and 2 become moves of 9, 10
        // and 20 pixels. The move is horizontal, so it stays at the height of the entry.
        const QPoint move = press + QPoint(gesture.Distance ? distance * gesture.Distance : distance - 1, 0);
        PressAndMove(press, move, gesture.Held);
        EXPECT_EQ(offered, gesture.Drags ? 1 : 0);
        EXPECT_FALSE(dragOut->Dragging()) << "the flag falls when the drag ends";
    }
}

TEST_F(ListDragOutTest, TheDataOffersWhatTheOwnerPutsOnItForTheSelection)
{
    EXPECT_EQ(dragOut->DragData(), nullptr);
    EXPECT_EQ(offered, 0) << "nothing is made without a selection";

    list.item(1)->setSelected(true);
    // The caller owns the returned object, unlike the callback, which only fills it.
    const std::unique_ptr<TOxDataObject> data = dragOut->DragData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(data->FormatCount(), 1);
}

TEST_F(ListDragOutTest, AFailureMakingTheDataIsShownAndNoDragStarts)
{
    // Stands ready with an answer before the gesture, because the message is shown while the mouse
    // move is handled.
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    failOffer = true;
    list.item(0)->setSelected(true);
    const QPoint press = list.visualItemRect(list.item(0)).center();
    PressAndMove(press, press + QPoint(QApplication::startDragDistance() * 2, 0), Qt::LeftButton);

    // The callback did run, so the missing drag is due to the exception and not to a gesture that
    // was too short.
    EXPECT_EQ(offered, 1);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("the attachment folder is gone")));
    EXPECT_FALSE(dragOut->Dragging());
}

} // namespace
