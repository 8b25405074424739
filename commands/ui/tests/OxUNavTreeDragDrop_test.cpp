// Drags out of and drops on the real main window's top tree, and Edit >
// Paste of outside data on a node.
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUClipFormats.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdHDrops.h"
#include "OxUNavTreeDragDrop.h"
#include "OxUNavTreeList.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Plays drags against the navigation tree by building Qt drag events by hand and sending them to
// the tree's viewport. Folder makes folders and keeps their relationship ids by caption in places,
// and Children goes back through that map to list what the repository holds, so a result is
// checked there and not just in the rows. For drags that start in the tree, DragFrom plays the
// mouse, and the function a test puts into OxNavTreeDragRunner takes the place of the drag loop
// and makes the drop itself. That function has to be set before DragFrom is called.
class NavTreeDragDropTest : public MainCmdHWindowTestBase {
protected:
    void SetUp() override
    {
        MainCmdHWindowTestBase::SetUp();
        Start();
        // Answers the question at once with mode 1, so a drop or paste does not wait for a user,
        // and counts how often it was put.
        Handler().OnShowRefOrContentDialog = [this](TOxRefOrContentChoice& choice) {
            ++refOrContentAsked;
            choice.Mode = 1;
            return true;
        };
    }
    void TearDown() override
    {
        // The runner outlives the test, while the lambdas put into it capture the test's locals by
        // reference; left set, it would point at dead variables.
        OxNavTreeDragRunner() = nullptr;
        // The hook captures the fixture, so it is dropped before the base class tears down, and
        // only if there is still a handler to hold it.
        if (TOxMainCmdH::Instance())
            Handler().OnShowRefOrContentDialog = nullptr;
        MainCmdHWindowTestBase::TearDown();
    }

    // A null parent means the root item. The caption is the key in places, so a second folder of
    // the same caption would replace the first one's entry. The node can come back null when it
    // does not appear, which is why callers assert it.
    TOxNavNode* Folder(const QString& caption, IOxCvItemPtr parent = nullptr)
    {
        std::shared_ptr<IOxCvRelationship> place;
        AddChild(parent ? parent : RootItem(), OxItemTypeFolder, caption, &place);
        places[caption] = place->GetRQId();
        return WaitForNode(place->GetRQId());
    }
    // In viewport coordinates, as the events need them. The row must be laid out: a node under a
    // collapsed parent has no valid rectangle.
    QPoint Center(TOxNavNode* node) { return Tree()->visualRect(Model()->IndexOf(node)).center(); }
    // A drop as the desktop delivers it: enter, move, drop at the node.
    bool DropOn(TOxNavNode* node, const QMimeData* data, Qt::KeyboardModifiers keys = Qt::NoModifier,
        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        return DropAt(Center(node), data, keys, actions);
    }
    // Stops at the first stage the tree refuses, so a drop event is sent only after both the enter
    // and the move were accepted. False therefore means refused at any of the three stages.
    bool DropAt(const QPoint& at, const QMimeData* data, Qt::KeyboardModifiers keys = Qt::NoModifier,
        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        QWidget* viewport = Tree()->viewport();
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
    // Presses on the node and moves the mouse past the drag distance, which
    // runs the drag loop; then releases.
    void DragFrom(TOxNavNode* node)
    {
        QWidget* viewport = Tree()->viewport();
        const QPoint start = Center(node);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        // With a start distance of 10 the move goes 30 pixels down, well past the threshold. The
        // event names no changed button but the left one as held, which is how a mouse move during
        // a press looks.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 3 * QApplication::startDragDistance())),
            viewport->mapToGlobal(QPointF(start)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns only when the event has been handled, so a runner called from it has
        // finished before the release, and its results can be checked right after DragFrom.
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start);
    }
    QStringList Children(const QString& caption)
    {
        QStringList captions;
        // Goes from the caption to the place, from there to the item, and lists that item's
        // children in the repository, whether or not the tree shows them.
        auto item = FindItem(FindRelship(places.value(caption), true)->GetToItemRQId(), true);
        auto children = item->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (children->First(); !children->IsDone(); children->Next())
            captions << children->GetCurrent()->GetCaption();
        // Sorted so that the result does not depend on the children's positions. Capitals come
        // before small letters: "Hello clipping" stands before "agenda.txt".
        captions.sort();
        return captions;
    }
    // Two small files in a folder of their own.
    QMimeData* Files()
    {
        QStringList names = { QStringLiteral("minutes.txt"), QStringLiteral("agenda.txt") };
        QList<QUrl> urls;
        for (const QString& name : names) {
            // Each file holds its own name as content. The QFile closes at the end of each pass,
            // so the content is written out before the URLs are used.
            QFile file(files.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
            urls << QUrl::fromLocalFile(file.fileName());
        }
        // The caller owns the data: the drop tests keep it in a unique_ptr, while the clipboard
        // takes over what it is given.
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    QMimeData* Fragment()
    {
        auto* data = new QMimeData;
        data->setHtml(QStringLiteral("<p>Hello <i>clipping</i></p>"));
        return data;
    }

    QHash<QString, TOxRQId> places;
    QTemporaryDir files;
    int refOrContentAsked = 0;
};

TEST_F(NavTreeDragDropTest, FilesAndAnHtmlFragmentDroppedOrPastedOnANodeBecomeItems)
{
    TOxNavNode* dropped = Folder(QStringLiteral("Dropped"));
    TOxNavNode* pasted = Folder(QStringLiteral("Pasted"));
    ASSERT_TRUE(dropped && pasted);

    // The local name hides the fixture's directory of the same name, which is therefore reached
    // through this->files below.
    std::unique_ptr<QMimeData> files(Files());
    std::unique_ptr<QMimeData> fragment(Fragment());
    // A file manager's Shift (move) drop is taken as a copy: the files stay.
    ASSERT_TRUE(DropOn(dropped, files.get(), Qt::ShiftModifier));
    ASSERT_TRUE(DropOn(dropped, fragment.get()));
    // One question in all after both drops, so the two files of the first drop were not asked
    // about one by one.
    EXPECT_EQ(refOrContentAsked, 1);
    EXPECT_TRUE(QFile::exists(this->files.filePath(QStringLiteral("minutes.txt"))));
    EXPECT_EQ(Children(QStringLiteral("Dropped")),
        (QStringList {
            QStringLiteral("Hello clipping"), QStringLiteral("agenda.txt"), QStringLiteral("minutes.txt") }));

    // The paste command names no target itself; the selection made here decides where both pastes
    // go.
    SelectNode(pasted);
    QApplication::clipboard()->setMimeData(Files());
    Trigger(QStringLiteral("actPaste"));
    QApplication::clipboard()->setMimeData(Fragment());
    Trigger(QStringLiteral("actPaste"));
    EXPECT_EQ(Children(QStringLiteral("Pasted")),
        (QStringList {
            QStringLiteral("Hello clipping"), QStringLiteral("agenda.txt"), QStringLiteral("minutes.txt") }));
    // The new items show under the node once it is opened.
    Tree()->collapse(Model()->IndexOf(pasted));
    // The collapse before it makes this a real opening, whatever state the pastes left the node
    // in.
    Tree()->expand(Model()->IndexOf(pasted));
    auto item = FindItem(FindRelship(places.value(QStringLiteral("Pasted")), true)->GetToItemRQId(), true);
    auto children = item->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next())
        EXPECT_TRUE(WaitForNode(children->GetCurrent()->GetRQId()))
            << children->GetCurrent()->GetCaption().toStdString();
}

TEST_F(NavTreeDragDropTest, ANodeDraggedOutOffersItsShortcutFileAndDroppedOnAnotherMovesThere)
{
    // The slash is legal in a caption but not in a file name: the shortcut is expected as
    // "Plans_2026.url", while the moved item keeps "Plans/2026".
    TOxNavNode* plans = Folder(QStringLiteral("Plans/2026"));
    TOxNavNode* archive = Folder(QStringLiteral("Archive"));
    ASSERT_TRUE(plans && archive);
    SelectNode(plans);
    QString shortcut;
    QByteArray shortcutText;
    bool dropped = false;
    OxNavTreeDragRunner() = [&](QWidget* source, QMimeData* data, quint32 allowed) -> quint32 {
        EXPECT_EQ(source, Tree());
        EXPECT_EQ(allowed, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
        QStringList paths;
        EXPECT_EQ(GetDataObjectFileList(data, paths), S_OK);
        shortcut = paths.value(0);
        QFile file(shortcut);
        // Read while the drag still runs, so the checks after it do not depend on how long the
        // file lasts.
        if (file.open(QIODevice::ReadOnly))
            shortcutText = file.readAll();
        OxSaveScreenshot(window.get(), QStringLiteral("NavTreeDragOut"));
        dropped = DropOn(archive, data);
        return dropped ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    };
    DragFrom(plans);

    EXPECT_TRUE(shortcut.endsWith(QStringLiteral("/Plans_2026.url"))) << shortcut.toStdString();
    EXPECT_TRUE(shortcutText.startsWith("[InternetShortcut]\r\nURL=cv://")) << shortcutText.toStdString();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(Children(QStringLiteral("Archive")), QStringList { QStringLiteral("Plans/2026") });
    EXPECT_FALSE(Handler().DragSourceTree);
}

TEST_F(NavTreeDragDropTest, AnAltDropPutsTheNodeAtThePositionWithUndoAndRedo)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Ordered"), &folderPlace);
    // The children must keep their given positions: the order c, a, b expected below could not
    // stand under a sort by caption.
    folder->SetChildrenSortStyle(0);
    CommitMainUpdates();
    for (const char* caption : { "a", "b", "c" }) {
        std::shared_ptr<IOxCvRelationship> place;
        AddChild(folder, OxItemTypeFolder, QLatin1String(caption), &place);
        places[QLatin1String(caption)] = place->GetRQId();
    }
    TOxNavNode* ordered = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(ordered, nullptr);
    // The rows of a and c must be laid out, as the drag starts from one rectangle and ends on the
    // other.
    Tree()->expand(Model()->IndexOf(ordered));
    TOxNavNode* a = WaitForNode(places[QStringLiteral("a")]);
    TOxNavNode* c = WaitForNode(places[QStringLiteral("c")]);
    ASSERT_TRUE(a && c);
    // Reads the node's children in the order the tree holds them, unsorted, unlike Children,
    // because here the position is what is tested.
    const auto shown = [ordered] {
        QStringList captions;
        for (TOxNavNode* child : ordered->Children)
            captions << child->Caption;
        return captions;
    };
    ASSERT_EQ(shown(), (QStringList { "a", "b", "c" }));

    // c dragged with Alt onto the upper edge of a: before a, not into it.
    SelectNode(c);
    bool dropped = false;
    OxNavTreeDragRunner() = [&](QWidget*, QMimeData* data, quint32) -> quint32 {
        const QRect rect = Tree()->visualRect(Model()->IndexOf(a));
        // One pixel below the row's top: for a row from y 40 to 59 that is 41, where the centre
        // would be about 49 and mean the node itself.
        dropped = DropAt(QPoint(rect.center().x(), rect.top() + 1), data, Qt::AltModifier);
        // No effect is reported back although the drop was taken, so the new order comes from the
        // drop and not from anything the source does afterwards.
        return DROPEFFECT_NONE;
    };
    DragFrom(c);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(shown(), (QStringList { "c", "a", "b" }));
    EXPECT_EQ(Children(QStringLiteral("a")), QStringList {}) << "nothing went into a";

    // The order is checked without waiting, so undo and redo must have updated the node's children
    // by the time Trigger returns.
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(shown(), (QStringList { "a", "b", "c" }));
    Trigger(QStringLiteral("actRedo"));
    EXPECT_EQ(shown(), (QStringList { "c", "a", "b" }));
}

TEST_F(NavTreeDragDropTest, TheNodeADropWouldGoToIsFramedUntilTheDragLeaves)
{
    TOxNavNode* inbox = Folder(QStringLiteral("Inbox"));
    ASSERT_NE(inbox, nullptr);
    // The frame exists, hidden, before any drag. As a child of the viewport it shares its
    // coordinates, so its geometry can be compared directly with visualRect.
    auto* highlight = Tree()->viewport()->findChild<QWidget*>(QStringLiteral("navTreeDropHighlight"));
    ASSERT_NE(highlight, nullptr);
    EXPECT_FALSE(highlight->isVisible());
    std::unique_ptr<QMimeData> fragment(Fragment());
    const QPoint at = Center(inbox);
    // No move follows: the frame must already show on the enter event.
    QDragEnterEvent enter(at, Qt::CopyAction, fragment.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_EQ(highlight->geometry(), Tree()->visualRect(Model()->IndexOf(inbox)));
    OxSaveScreenshot(window.get(), QStringLiteral("NavTreeDropHighlight"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(Tree()->viewport(), &leave);
    EXPECT_FALSE(highlight->isVisible());
}

TEST_F(NavTreeDragDropTest, ACollapsedFolderHoveredForTheDelayExpands)
{
    TOxNavNode* outer = Folder(QStringLiteral("Outer"));
    ASSERT_TRUE(outer);
    // The folder needs a child, or there would be nothing to expand.
    Folder(QStringLiteral("Inner"), FindItem(outer->ItemId, true));
    const QModelIndex index = Model()->IndexOf(outer);
    Tree()->collapse(index);
    ASSERT_FALSE(Tree()->isExpanded(index));
    std::unique_ptr<QMimeData> fragment(Fragment());
    const QPoint at = Center(outer);
    QDragEnterEvent enter(at, Qt::CopyAction, fragment.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    // The single enter event must be enough to start the delay; no move is sent while waiting. The
    // index is looked up anew on each try, as an index kept across the event loop may go stale.
    EXPECT_TRUE(OxWaitUntil([&] { return Tree()->isExpanded(Model()->IndexOf(outer)); }, 10000));
    QDragLeaveEvent leave;
    QApplication::sendEvent(Tree()->viewport(), &leave);
}

// A hand dragging files from a file manager comes in over whatever lies on its
// way (blank space below the rows here): the tree keeps the drag and takes it
// on the folder it reaches, as the desktop's moves go on arriving only when
// the entry was accepted.
TEST_F(NavTreeDragDropTest, AFileDragComingInOverBlankSpaceIsTakenOnTheFolderItReaches)
{
    TOxNavNode* inbox = Folder(QStringLiteral("Inbox"));
    ASSERT_NE(inbox, nullptr);
    std::unique_ptr<QMimeData> files(Files());
    const QPoint blank(Tree()->viewport()->width() / 2, Tree()->viewport()->height() - 4);
    // The test means something only if the point lies below the last row.
    ASSERT_FALSE(Tree()->indexAt(blank).isValid()) << "the tree has no blank space below its rows";
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QWidget* viewport = Tree()->viewport();

    QDragEnterEvent enter(blank, offered, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the drag was refused for its whole way";
    // Whether this move is accepted is left unchecked; what counts is that the next one, over the
    // folder, is.
    QDragMoveEvent overBlank(blank, offered, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &overBlank);
    QDragMoveEvent overInbox(Center(inbox), offered, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &overInbox);
    ASSERT_TRUE(overInbox.isAccepted());
    // Sent by hand and not through DropOn, which would begin with a fresh enter event over the
    // folder and so skip the entry over blank space.
    QDropEvent drop(QPointF(Center(inbox)), offered, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    EXPECT_EQ(Children(QStringLiteral("Inbox")),
        (QStringList { QStringLiteral("agenda.txt"), QStringLiteral("minutes.txt") }));
}

} // namespace
