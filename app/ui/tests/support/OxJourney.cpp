/*
 * Drives the program's real main window inside the test process by sending it the mouse, key, menu
 * and drop events a user's hands would cause. SetUp readies the services and the repositories,
 * StartProgram builds and shows the window, and the menu, tree and list helpers then work on that
 * window, mostly by polling until a row or menu appears. Dialogs are handled from timers, because
 * a modal dialog keeps the call that opened it from returning. There are two such handlers: the
 * fixture's answerer, which takes queued answers, and the step lists of OxPollDialogSteps. They
 * share the screen by marking a dialog with properties, so that one leaves alone what the other
 * took.
 */
#include "OxJourney.h"

#include "OxBrowserHost.h"
#include "OxDMGlobalSettings.h"
#include "OxFormBrowser.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUProgramAssembly.h"
#include "OxUPrompt.h"
#include "OxUiTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

QString Plain(QString caption)
{
    // "Save &As..." and "Save As..." are one entry; "&&" is a shown "&".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The doubled marks are parked as \x01 before this line, or they would go with the single
    // ones: "Cut && &Paste" becomes "Cut \x01 Paste" here and "Cut & Paste" after the next line.
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption.trimmed();
}

// Runs the event loop for a while as the program runs it, blocking between
// events: the window's idle round (which updates its actions) runs only when
// the loop waits, which the tests' own waits never do.
void Idle(int ms = 30)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A little more than the window's interval between two updates of its actions.
constexpr int UpdateRoundMs = 600;

// Gives the first visible entry with the caption, disabled or not; callers that mean to choose it
// check isEnabled themselves.
QAction* EntryOf(QMenu* menu, const QString& caption)
{
    for (QAction* action : menu->actions())
        if (action->isVisible() && !action->isSeparator() && Plain(action->text()) == caption)
            return action;
    return nullptr;
}

// Gives "Suite.Name" as the start of screenshot names. gtest has no current test outside a running
// one, hence the fallback.
QString TestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
                : QStringLiteral("Journey");
}

} // namespace

// Prepares everything but the window, which StartProgram makes, so a test can still lay out files
// or settings in between.
void JourneyTest::SetUp()
{
    PrepareProgramStart();
    InstallProgramServices();
    FLocators = std::make_unique<TDMLocators>();
    DbFolder = user.PlaceDefaultRepositories(*FLocators);
    // The answerer has no parent and its slot uses the fixture, so TearDown must delete it while
    // the fixture is alive. At 30 ms it ticks inside a modal dialog's own event loop as well.
    auto* answerer = new QTimer;
    answerer->setInterval(30);
    QObject::connect(answerer, &QTimer::timeout, [this] { AnswerDialogs(); });
    answerer->start();
    FAnswerer = answerer;
}

// Takes things down in the reverse order of their making. The answerer outlives the window, so a
// dialog raised by the closing can still be answered, and the locators go after the window that
// was built on them.
void JourneyTest::TearDown()
{
    if (FWindow && !FWindow->HasExited())
        FWindow->close();
    FWindow.reset();
    // Objects left to deleteLater wait for an event loop, and none runs here. They are deleted by
    // hand while the locators still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete FAnswerer;
    FAnswerer = nullptr;
    FLocators.reset();
    SetPrompter(nullptr);
}

// Starts the program and tells whether the start itself ended it. A test that expects the program
// to give up calls this one; StartProgram treats the same result as a failure.
bool JourneyTest::StartProgramEnding()
{
    if (FWindow) {
        // The window of an ended run goes first, as at Restart.
        FWindow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        FLocators = std::make_unique<TDMLocators>();
    }
    if (!FLocators)
        FLocators = std::make_unique<TDMLocators>();
    FWindow = std::make_unique<TFormMain>(*FLocators);
    WireProgramWindow(*FWindow);
    // A code below zero means "not ended". It is reset before the window is shown, since the end
    // may be reported during show().
    FEndCode = -1;
    FWindow->OnEndProcess = [this](int code) { FEndCode = code; };
    FWindow->Core().ProgramFolder = QStringLiteral(CORVELLE_RESOURCES);
    FWindow->resize(1280, 850);
    FWindow->show();
    // Either sign counts: the window may have exited, or the end handler may have been called with
    // a code of zero or more.
    return FWindow->HasExited() || FEndCode >= 0;
}

// Brings the program to the point where a user could begin: shown, active and done with its
// delayed start work. Call it before the helpers that use the window, as they read FWindow
// unchecked.
void JourneyTest::StartProgram()
{
    StartProgramEnding();
    ASSERT_FALSE(FWindow->HasExited() || FEndCode >= 0) << "the start ended the program";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
    // The window manager gives the new window the focus.
    FWindow->activateWindow();
    // Without an active window QApplication has no focus widget, and Type and Key would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    // The work after the start, which the program's timer runs a moment later.
    if (FWindow->PostStartTimer().isActive())
        FWindow->PostStartTimer().start(0);
    // The timer was cut to zero above to save its delay. One that was not running to begin with
    // passes this wait at once.
    ASSERT_TRUE(OxWaitUntil([&] { return !FWindow->PostStartTimer().isActive(); }, 10000));
    QTest::qWait(50);
}

// Ends the program through its own menu, then starts it on the same user folder. The default
// repositories are not placed again, so the new run meets what the last one saved.
void JourneyTest::Restart()
{
    ASSERT_TRUE(FWindow);
    // A program that has already ended has no menu to use, so only the cleaning up and the new
    // start remain.
    if (!FWindow->HasExited() && FEndCode < 0) {
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Exit")));
        ASSERT_TRUE(OxWaitUntil([&] { return FWindow->HasExited(); }, 10000)) << "File > Exit left the window open";
    }
    // The window goes first, then its deferred objects, and only then are the locators replaced,
    // because the window holds a reference to them.
    FWindow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    FLocators = std::make_unique<TDMLocators>();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
}

// Walks a path such as "File > New > Folder" and returns the open menu that holds the last entry,
// with that entry in *last. Without `first`, "File" is sought on the menu bar and the walk starts
// at step 1; with a pop-up given it starts at step 0. The last entry is neither chosen nor checked
// for being enabled. Menus stay open on success and on failure, so callers choose an entry or
// close them.
QMenu* JourneyTest::OpenMenuPath(const QString& path, QMenu* first, QAction** last)
{
    const QStringList steps = path.split(QStringLiteral(" > "));
    QMenu* menu = first;
    int from = 0;
    if (!menu) {
        // The window updates its actions in its idle round at most twice a
        // second: a user's move to the menu takes longer than that.
        Idle(UpdateRoundMs);
        for (QAction* action : FWindow->menuBar()->actions())
            if (Plain(action->text()) == steps.first() && action->menu())
                menu = action->menu();
        if (!menu)
            return nullptr;
        from = 1;
        // popup() returns at once, where exec() would block the test until the menu closed.
        menu->popup(FWindow->mapToGlobal(QPoint(10, 10)));
    }
    if (!QTest::qWaitForWindowExposed(menu))
        return nullptr;
    Idle();
    for (int i = from; i < steps.size(); ++i) {
        QAction* entry = EntryOf(menu, steps.at(i));
        // Stored before the checks, so the caller gets null for a missing step. If the walk fails
        // before the first look, *last is left untouched, which is why callers start it at null.
        if (last)
            *last = entry;
        if (!entry)
            return nullptr;
        if (i == steps.size() - 1)
            return menu;
        // A step before the last must lead into a sub-menu, and a disabled one cannot be opened.
        if (!entry->menu() || !entry->isEnabled())
            return nullptr;
        // Into the sub-menu as the keyboard goes.
        menu->setActiveAction(entry);
        QTest::keyClick(menu, Qt::Key_Right);
        QMenu* sub = entry->menu();
        if (!OxWaitUntil([&] { return sub->isVisible(); }, 3000))
            return nullptr;
        Idle();
        menu = sub;
    }
    return menu;
}

// Chooses an entry as the keyboard does. When the entry opens a modal dialog, the key press may
// not return until that dialog closes, so its answer has to be queued beforehand.
void JourneyTest::Menu(const QString& path)
{
    QAction* entry = nullptr;
    QMenu* menu = OpenMenuPath(path, nullptr, &entry);
    if (!menu || !entry || !entry->isEnabled()) {
        QStringList shown;
        if (menu)
            for (QAction* action : menu->actions())
                if (action->isVisible() && !action->isSeparator())
                    shown << Plain(action->text()) + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        // Closes the innermost pop-up in each round until none is left; an open menu would swallow
        // the input of whatever follows.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        FAIL() << path.toStdString()
               << " is missing or disabled; the menu shows: " << shown.join(QStringLiteral(", ")).toStdString();
    }
    menu->setActiveAction(entry);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Looks at the tick and closes the menus without choosing anything. A missing entry gives false
// just as an unticked one does, while a disabled entry still reports its tick.
bool JourneyTest::MenuChecked(const QString& path)
{
    QAction* entry = nullptr;
    OpenMenuPath(path, nullptr, &entry);
    const bool checked = entry && entry->isChecked();
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return checked;
}

// Lists the captions in a menu without choosing one. A plain name such as "File" is opened
// straight from the menu bar; a longer path ends on a sub-menu. An empty list may also mean that
// the menu could not be opened.
QStringList JourneyTest::MenuEntries(const QString& path, bool enabledOnly)
{
    QStringList entries;
    QAction* entry = nullptr;
    QMenu* menu = nullptr;
    if (!path.contains(QStringLiteral(" > "))) {
        Idle(UpdateRoundMs);
        for (QAction* action : FWindow->menuBar()->actions())
            if (Plain(action->text()) == path && action->menu())
                menu = action->menu();
        if (!menu)
            return entries;
        menu->popup(FWindow->mapToGlobal(QPoint(10, 10)));
        QTest::qWaitForWindowExposed(menu);
    } else {
        QMenu* holder = OpenMenuPath(path, nullptr, &entry);
        if (holder && entry && entry->menu() && entry->isEnabled()) {
            // OpenMenuPath stops at the menu holding the last entry, so the sub-menu behind that
            // entry is opened here with the same key.
            holder->setActiveAction(entry);
            QTest::keyClick(holder, Qt::Key_Right);
            QMenu* sub = entry->menu();
            if (OxWaitUntil([&] { return sub->isVisible(); }, 3000))
                menu = sub;
        }
    }
    if (menu)
        for (QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator() && (!enabledOnly || action->isEnabled()))
                entries << Plain(action->text());
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return entries;
}

namespace {

// Asks a widget for its context menu at a point in the widget's own coordinates, and returns null
// if no menu comes within three seconds. sendEvent returns only after the widget's handler has, so
// the wait suits menus that are shown without blocking.
QMenu* PopUp(QWidget* widget, const QPoint& point)
{
    Idle(UpdateRoundMs);
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, widget->mapToGlobal(point));
    QApplication::sendEvent(widget, &event);
    QMenu* menu = nullptr;
    OxWaitUntil(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        3000);
    return menu;
}

} // namespace

// Works like Menu, but the first step of the path is an entry of the pop-up itself, not a name on
// the menu bar.
void JourneyTest::PopupMenu(QWidget* widget, const QPoint& point, const QString& path)
{
    QMenu* first = PopUp(widget, point);
    ASSERT_NE(first, nullptr) << "no pop-up menu";
    QAction* entry = nullptr;
    QMenu* menu = OpenMenuPath(path, first, &entry);
    ASSERT_TRUE(menu && entry) << "no pop-up entry " << path.toStdString();
    if (!entry->isEnabled()) {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        FAIL() << path.toStdString() << " is disabled";
    }
    menu->setActiveAction(entry);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Gives the top level of the pop-up, disabled entries included. No menu and a menu without visible
// entries both give an empty list.
QStringList JourneyTest::PopupEntries(QWidget* widget, const QPoint& point)
{
    QStringList entries;
    QMenu* menu = PopUp(widget, point);
    if (!menu)
        return entries;
    for (QAction* action : menu->actions())
        if (action->isVisible() && !action->isSeparator())
            entries << Plain(action->text());
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return entries;
}

// Takes a focused line edit for the rename editor, whichever it is, so call it right after the
// command that opens the editor.
bool JourneyTest::WaitForRenameEditor()
{
    return OxWaitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 5000);
}

// Makes an item from the File > New menu and names it in the editor that opens. The click
// beforehand sets the place: the row named by `under`, or the free space below the rows when none
// is given.
void JourneyTest::NewItemNamed(const QString& kind, const QString& name, const QString& under)
{
    if (!under.isEmpty())
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(under));
    else
        ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > ") + kind));
    ASSERT_TRUE(WaitForRenameEditor()) << "the new " << kind.toStdString() << " is not in rename mode";
    // Selects the proposed name, so that typing replaces it and does not add to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(name);
    Key(Qt::Key_Return);
    // Type and Key report a lost focus but cannot stop this method; the look for the new row
    // settles whether the naming worked.
    ASSERT_TRUE(TreeRow(name).isValid()) << name.toStdString();
    QCoreApplication::processEvents();
}

// Keys go to whatever has the focus at that moment, as on a desktop, so the field must be focused
// first.
void JourneyTest::Type(const QString& text)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    QTest::keyClicks(focus, text);
}

void JourneyTest::Key(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}

QAbstractItemView* JourneyTest::Tree()
{
    return FWindow->TopNavTree();
}

namespace {

// Polls a view until a row shows the caption, and returns an invalid index when the patience runs
// out. The view or its model may be missing at first; that counts as not found yet.
QModelIndex RowOf(QAbstractItemView* view, const QString& caption, int patienceMs)
{
    QModelIndex found;
    OxWaitUntil(
        [&] {
            if (!view || !view->model())
                return false;
            // The match searches the column of its start index, here the first one, down through
            // the child rows. It stops at one hit, so of two rows with the same caption the first
            // is returned.
            const auto hits = view->model()->match(
                view->model()->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
            if (!hits.isEmpty())
                found = hits.first();
            return found.isValid();
        },
        patienceMs);
    return found;
}

} // namespace

QModelIndex JourneyTest::TreeRow(const QString& caption, int patienceMs)
{
    return RowOf(Tree(), caption, patienceMs);
}

void JourneyTest::ClickTreeRow(const QString& caption)
{
    const QModelIndex row = TreeRow(caption);
    ASSERT_TRUE(row.isValid()) << "no tree row " << caption.toStdString();
    // Scrolling has to come before visualRect, whose answer is the place after the scroll; a row
    // outside the viewport could not be clicked.
    Tree()->scrollTo(row);
    const QRect place = Tree()->visualRect(row);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    QCoreApplication::processEvents();
}

// The Right key acts on the current row, so the click that picks the row comes first.
void JourneyTest::ExpandTreeRow(const QString& caption)
{
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    QTest::keyClick(Tree(), Qt::Key_Right);
    QCoreApplication::processEvents();
}

// Clicks 5 pixels above the viewport's lower edge. This meets free space as long as the rows do
// not fill the tree.
void JourneyTest::ClickTreeBelowRows()
{
    QWidget* viewport = Tree()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(viewport->width() / 2, viewport->height() - 5));
    QCoreApplication::processEvents();
}

// Null while no folder list is there. The pollers below ask again in each round, since the list
// can appear while they wait.
QAbstractItemView* JourneyTest::List()
{
    TFormCvItemList* list = FWindow->FolderList();
    return list ? list->Grid() : nullptr;
}

// Finds a cell that contains the text, whatever its case, and returns its full caption, or an
// empty string after the patience. The scan does not stop at a hit, so the last matching cell
// wins.
QString JourneyTest::ListCaptionHolding(const QString& text, int patienceMs)
{
    QString found;
    OxWaitUntil(
        [&] {
            QAbstractItemModel* model = List() ? List()->model() : nullptr;
            for (int row = 0; model && row < model->rowCount(); ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    if (const QString caption = model->index(row, column).data().toString();
                        caption.contains(text, Qt::CaseInsensitive))
                        found = caption;
            return !found.isEmpty();
        },
        patienceMs);
    return found;
}

QModelIndex JourneyTest::ListRow(const QString& caption, int patienceMs)
{
    QModelIndex found;
    OxWaitUntil(
        [&] {
            QAbstractItemView* view = List();
            if (!view)
                return false;
            // The wait around this look has the patience, so the inner one gets none and does not
            // add its own delay to every round.
            found = RowOf(view, caption, 0);
            if (!found.isValid()) {
                // The caption column is not the first one.
                QAbstractItemModel* model = view->model();
                for (int row = 0; row < model->rowCount() && !found.isValid(); ++row)
                    for (int column = 0; column < model->columnCount(); ++column)
                        if (model->index(row, column).data().toString() == caption) {
                            // The break leaves the column loop; the row loop ends by its own
                            // condition, as the index is now valid.
                            found = model->index(row, column);
                            break;
                        }
            }
            return found.isValid();
        },
        patienceMs);
    return found;
}

void JourneyTest::DoubleClickListRow(const QString& caption)
{
    const QModelIndex row = ListRow(caption);
    ASSERT_TRUE(row.isValid()) << "no list row " << caption.toStdString();
    QAbstractItemView* view = List();
    view->scrollTo(row);
    const QPoint center = view->visualRect(row).center();
    // A hand's double click: the first press picks the row. The test's
    // double click brings no press of its own, and a click just before it
    // would make a second double click of the two presses, opening twice.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, center);
    // With an interval of 400 ms this waits 450, which puts the next press safely outside the
    // first click's double-click time.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, center);
    QCoreApplication::processEvents();
}

QTabWidget* JourneyTest::MainTabs()
{
    TPanePageCtrls* pane = FWindow->PanePageCtrls();
    return pane ? pane->PgCtlMain() : nullptr;
}

// Leaves out hidden tabs. The texts come as they are set, so a "&" mark, which Plain would take
// out of a menu caption, stays in.
QStringList JourneyTest::TabCaptions()
{
    QStringList captions;
    if (QTabWidget* tabs = MainTabs())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                captions << tabs->tabText(i);
    return captions;
}

// Queues an answer for a dialog still to come. Answers are used strictly in order, as only the
// front one is compared with the dialog on screen. Queue it before the action that opens the
// dialog.
void JourneyTest::AnswerNextDialog(const QString& holding, const QString& button, std::function<void(QWidget*)> edit)
{
    FPending.append({ holding, button, std::move(edit) });
}

// The queue empties when the last answer is taken, which is before its edit has run and its button
// is clicked.
bool JourneyTest::DialogsAnswered(int patienceMs)
{
    return OxWaitUntil([&] { return FPending.isEmpty(); }, patienceMs);
}

// One tick of the answerer. It looks at the active modal dialog and either answers it from the
// front of the queue, leaves it for a later tick, or fails the test and rejects it. The mark
// journeyAnswered keeps a dialog that is still closing, or one taken by OxPollDialogSteps, from
// being handled here.
void JourneyTest::AnswerDialogs()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || dialog->property("journeyAnswered").toBool())
        return;
    // A message box is recognised by its title or its text, as both go into one string; other
    // dialogs by their title alone.
    QString shown = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        shown += QLatin1Char('\n') + box->text();
        if (!FMessages.contains(box->text()))
            FMessages << box->text();
    }
    if (FPending.isEmpty() || !shown.contains(FPending.first().Holding)) {
        // A progress form asks nothing and closes itself; on a loaded machine it
        // outlasts the patience below, and rejecting it would cancel the work.
        if (!qobject_cast<QMessageBox*>(dialog) && dialog->findChild<QProgressBar*>())
            return;
        // Nobody expected it: the journey fails rather than hangs.
        if (!dialog->property("journeySeen").isValid()) {
            // The first sight only notes the time. The dialog then has two seconds in which the
            // test may queue an answer or a polled step may claim it.
            dialog->setProperty("journeySeen", QDateTime::currentMSecsSinceEpoch());
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - dialog->property("journeySeen").toLongLong() < 2000)
            return;
        ADD_FAILURE() << "a dialog nobody expected: " << shown.toStdString();
        dialog->setProperty("journeyAnswered", true);
        dialog->reject();
        return;
    }
    const TPendingAnswer answer = FPending.takeFirst();
    // Marked before the screenshot and the edit, which may run events, so that no further look
    // takes the same dialog.
    dialog->setProperty("journeyAnswered", true);
    OxSaveScreenshot(dialog, TestName() + QStringLiteral("-dialog-") + QString::number(++FShots));
    if (answer.Edit)
        answer.Edit(dialog);
    for (QAbstractButton* candidate : dialog->findChildren<QAbstractButton*>())
        if (candidate->isVisible() && Plain(candidate->text()).compare(answer.Button, Qt::CaseInsensitive) == 0) {
            if (!candidate->isEnabled())
                ADD_FAILURE() << "the button " << answer.Button.toStdString() << " is disabled";
            // The click waits for this slot to return. If it opened another modal dialog from in
            // here, the timer, still busy with this tick, would not fire for the new one. With the
            // button as context the click is dropped if the button is deleted first.
            QTimer::singleShot(0, candidate, [candidate] { candidate->click(); });
            return;
        }
    ADD_FAILURE() << "no button " << answer.Button.toStdString() << " on " << shown.toStdString();
    dialog->reject();
}

// Plays a drag with events sent straight to the target, without the desktop's drag machinery. It
// takes ownership of the data and deletes it on both ways out, so the caller must not use it
// again. A point with a negative x stands for the target's centre.
bool JourneyTest::Drop(QWidget* target, QMimeData* data, const QPoint& point)
{
    const QPoint at = point.x() < 0 ? target->rect().center() : point;
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // The answer to the move decides, as it concerns the exact point; the answer to the enter
    // event is not looked at. A refusal gets a leave event, as a pointer moving away would send.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        delete data;
        return false;
    }
    // Drops with the action the target picked during the move, or as a copy when it picked none,
    // since IgnoreAction is zero.
    QDropEvent drop(at, move.dropAction() ? move.dropAction() : Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
    delete data;
    return drop.isAccepted();
}

// Offers the files as local file addresses and nothing else. The result has no parent; Drop takes
// it over.
QMimeData* JourneyTest::FileManagerDrag(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

void JourneyTest::Shot(const QString& step)
{
    // The counter is shared with the dialog shots, so the numbers give the order of the pictures:
    // after "-dialog-2" comes "-3-" and the step's name.
    OxSaveScreenshot(
        FWindow.get(), TestName() + QLatin1Char('-') + QString::number(++FShots) + QLatin1Char('-') + step);
}

// Defined where the window and locator types are complete, as the unique_ptr members need that to
// delete what they hold.
JourneyTest::JourneyTest() = default;
JourneyTest::~JourneyTest() = default;

void OxWriteTideMessage(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // Mail lines end in CR LF, and the empty line parts the headers from the body.
    file.write("From: Harbour Office <office@harbour.example>\r\n"
               "To: Ann <ann@example.org>\r\n"
               "Subject: Tide tables for March\r\n"
               "Date: Mon, 02 Mar 2026 09:00:00 +0000\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n"
               "\r\n"
               "High water at noon.\r\n");
}

void OxClickListRow(QAbstractItemView* list, const QModelIndex& row)
{
    ASSERT_TRUE(list && row.isValid()) << "no list row";
    list->scrollTo(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(row).center());
    QCoreApplication::processEvents();
}

// A tab's sheet may be the page itself or a widget that holds it; both are tried. Null means there
// are no tabs, no current one, or no page on it.
TFormBrowser* OxPageInFront(QTabWidget* tabs)
{
    QWidget* sheet = tabs ? tabs->currentWidget() : nullptr;
    if (!sheet)
        return nullptr;
    if (auto* page = qobject_cast<TFormBrowser*>(sheet))
        return page;
    return sheet->findChild<TFormBrowser*>();
}

bool OxPageShows(TFormBrowser* page, const QString& words, int patienceMs)
{
    // The waits below run the event loop, in which the page may be closed; the guarded pointer
    // then turns null and the poll goes on to a false result.
    QPointer<TFormBrowser> alive(page);
    return OxWaitUntil(
        [&] {
            if (!alive)
                return false;
            QString text;
            bool done = false;
            // The engine hands the text over later through the callback, so each round waits for
            // it before comparing. One round can take up to ten seconds, whatever patience was
            // given.
            alive->Host()->View()->page()->toPlainText([&](const QString& value) {
                text = value;
                done = true;
            });
            OxWaitUntil([&] { return done; }, 10000);
            return text.contains(words);
        },
        patienceMs);
}

// Runs a script and waits for its value. The ApplicationWorld shares the page's elements but not
// its script variables. With no answer in ten seconds the result is an invalid QVariant.
QVariant OxRunInBrowserPage(TFormBrowser* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->Host()->View()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    OxWaitUntil([&] { return done; }, 10000);
    return result;
}

namespace {

// Two bytes for each UTF-16 unit in the machine's byte order and no closing zero: "ab" gives 4
// bytes. QByteArray copies them, so the text need not outlive the call.
QByteArray Utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

QMimeData* OxFirefoxSelectionDrag(const QString& html, const QString& text, const QString& pageUrl)
{
    auto* data = new QMimeData;
    data->setHtml(html);
    data->setData(QStringLiteral("text/x-moz-url-priv"), Utf16Bytes(pageUrl));
    data->setText(text);
    return data;
}

QMimeData* OxFirefoxAddressDrag(const QString& url, const QString& title)
{
    auto* data = new QMimeData;
    // This format holds the address and the title in one text with a line break between them.
    data->setData(QStringLiteral("text/x-moz-url"), Utf16Bytes(url + QLatin1Char('\n') + title));
    data->setUrls({ QUrl(url) });
    data->setText(url);
    return data;
}

// Looks for the next expected dialog every 40 ms, each look arming the one after it. The timers
// share ownership of the list, so it outlives the caller, and an empty list ends the chain. A
// dialog that matches no step is left as it is.
void OxPollDialogSteps(std::shared_ptr<QList<TOxDialogStep>> steps, const QString& shotPrefix)
{
    QTimer::singleShot(40, [steps, shotPrefix] {
        if (steps->isEmpty())
            return;
        QWidget* dialog = QApplication::activeModalWidget();
        // A dialog the journey's own answerer took is not ours.
        const bool answeredElsewhere
            = dialog && dialog->property("journeyAnswered").toBool() && !dialog->property("journeyStepTaken").toBool();
        // A later dialog shown means the passing ones before it came and went unseen.
        qsizetype at = 0;
        // With a passing progress step before a "finished" step, a message box that does not match
        // the first moves `at` to 1; the progress step is then dropped and the second one taken.
        // The bound keeps `at` on the last step at most.
        if (dialog)
            while (at + 1 < steps->size() && steps->at(at).Passing && !steps->at(at).Matches(dialog))
                ++at;
        // A dialog whose step is still running is left alone, because Act may wait in an event
        // loop where these looks go on.
        if (!dialog || !dialog->isVisible() || answeredElsewhere || dialog->property("journeyStepRunning").toBool()
            || !steps->at(at).Matches(dialog)) {
            OxPollDialogSteps(steps, shotPrefix);
            return;
        }
        // The passed-over steps are dropped only now that a later one is known to match.
        steps->remove(0, at);
        const TOxDialogStep step = steps->takeFirst();
        // The first mark keeps the fixture's answerer away. The second tells that the dialog was
        // taken here, so a further step may act on the same dialog.
        dialog->setProperty("journeyAnswered", true);
        dialog->setProperty("journeyStepTaken", true);
        const QString separator = shotPrefix.endsWith(QLatin1Char('-')) ? QString() : QStringLiteral("-");
        OxSaveScreenshot(dialog, shotPrefix + separator + dialog->objectName());
        // Armed before Act, which may open another modal dialog and not return until a later step
        // has closed it.
        OxPollDialogSteps(steps, shotPrefix);
        // Act may close and delete the dialog, so the mark is cleared through a guarded pointer.
        QPointer<QWidget> guarded = dialog;
        dialog->setProperty("journeyStepRunning", true);
        step.Act(dialog);
        if (guarded)
            guarded->setProperty("journeyStepRunning", false);
    });
}

std::function<bool(QWidget*)> OxDialogNamed(const QString& objectName)
{
    return [objectName](QWidget* dialog) { return dialog->objectName() == objectName; };
}

std::function<bool(QWidget*)> OxDialogTitled(const QString& text)
{
    return [text](QWidget* dialog) { return dialog->windowTitle().contains(text); };
}

// Waits up to two seconds for a visible button with the caption, ignoring case. A miss records a
// failure without stopping the test and returns null.
QAbstractButton* OxDialogButton(QWidget* dialog, const QString& caption)
{
    QAbstractButton* found = nullptr;
    // A dialog met while it is still showing gets its buttons a moment later.
    QTest::qWaitFor(
        [&] {
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
                // A dialog's children can include further windows; their buttons are not the
                // dialog's own.
                if (button->window() != dialog || !button->isVisible())
                    continue;
                QString text = button->text();
                // Both marks of a "&&" go here, unlike in Plain, so "A && B" is left with two
                // spaces between the letters.
                if (text.remove(QLatin1Char('&')).compare(caption, Qt::CaseInsensitive) == 0)
                    found = button;
            }
            return found != nullptr;
        },
        2000);
    if (!found)
        ADD_FAILURE() << "no button " << caption.toStdString() << " on " << dialog->windowTitle().toStdString();
    return found;
}

// Looks through the rows of one level before going into their children, so the shallowest match
// among siblings wins. Parents on the way are expanded and stay so. Counted from depth 0, it reads
// four levels, 0 to 3.
QModelIndex OxFindTreeRow(QTreeView* tree, const QString& caption, const QModelIndex& parent, int depth)
{
    QAbstractItemModel* model = tree->model();
    if (depth > 3)
        return {};
    if (parent.isValid()) {
        tree->expand(parent);
        // A model that loads its children on demand reports no rows until they are fetched.
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
    }
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == caption)
            return index;
    }
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex found = OxFindTreeRow(tree, caption, model->index(row, 0, parent), depth + 1);
        if (found.isValid())
            return found;
    }
    return {};
}

// A missing button has already been reported by OxDialogButton, so there is nothing more to do
// here.
void OxClickDialogButton(QWidget* dialog, const QString& caption)
{
    if (QAbstractButton* button = OxDialogButton(dialog, caption))
        QTest::mouseClick(button, Qt::LeftButton);
}

// Counts the steps that were required but never met. Passing steps are removed from the caller's
// list first, as their dialogs may come and go between two looks.
int OxDialogStepsMissed(QList<TOxDialogStep>& steps)
{
    steps.removeIf([](const TOxDialogStep& step) { return step.Passing; });
    return int(steps.size());
}

// ---- News groups and keywords ----

#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"

#include <QComboBox>
#include <QListView>
#include <QToolButton>

// Adds a news server on this machine, with one group below it, to the root of the default
// repository. The single commit at the end follows the settings and the group.
void OxAddLoopbackNewsServer(quint16 port)
{
    const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
    const auto root = FindItem({ reposId, GetReposRootItemId(reposId) });
    ASSERT_TRUE(root);
    std::shared_ptr<IOxCvItem> server;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItem(OxItemTypeDiscServer, root, QStringLiteral("Loopback News"), server, place);
    // The cast to a reference throws if the new item is of another kind, so a wrong item cannot be
    // filled in unnoticed.
    auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
    data.SetHost(QStringLiteral("127.0.0.1"));
    data.SetPort(QString::number(port));
    data.SetFullName(QStringLiteral("Ann Lee"));
    data.SetEmailAddr(QStringLiteral("ann@example.org"));
    std::shared_ptr<IOxCvItem> group;
    CreateChildItem(OxItemTypeDiscGroup, server, QStringLiteral("misc.test"), group, place);
    CommitUpdates();
}

// Opens a web page's own context menu with a real right click and chooses an entry by its caption.
void OxPagePopupMenu(QWidget* view, const QPoint& point, const QString& caption)
{
    ASSERT_NE(view, nullptr);
    QMenu* menu = nullptr;
    // Up to four clicks, each after 600 ms and with five seconds for the menu, so a page that
    // never answers costs about 22 seconds.
    for (int clicks = 0; clicks < 4 && !menu; ++clicks) {
        QTest::qWait(600);
        QTest::mouseClick(view, Qt::RightButton, {}, point);
        OxWaitUntil(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            5000);
    }
    ASSERT_NE(menu, nullptr) << "no pop-up menu on the page";
    QStringList entries;
    QAction* entry = nullptr;
    for (QAction* action : menu->actions()) {
        const QString text = action->text().remove(QLatin1Char('&'));
        entries << text;
        if (action->isVisible() && text == caption)
            entry = action;
    }
    if (!entry || !entry->isEnabled()) {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        FAIL() << "no enabled " << caption.toStdString() << " in " << entries.join(QLatin1Char('|')).toStdString();
    }
    menu->setActiveAction(entry);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
}

QToolButton* OxShownToolButton(QWidget* window, const QString& caption)
{
    for (QToolButton* button : window->findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == caption)
            return button;
    return nullptr;
}

// Flattens the visible item views into one list of cell texts, row by row. Child rows are not
// entered.
QStringList OxShownListTexts(QWidget* window)
{
    QStringList texts;
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model())
            continue;
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                texts << model->index(row, column).data().toString();
    }
    return texts;
}

// Searches the keyword index and returns one string for each result row. A step whose widget does
// not appear ends the search with an empty list, the same as a search without hits.
QStringList OxKeywordResults(QWidget* window, const QString& keyword)
{
    QStringList found;
    QToolButton* page = OxShownToolButton(window, QStringLiteral("Keyword Index"));
    if (!page)
        return found;
    QTest::mouseClick(page, Qt::LeftButton);
    QLineEdit* box = nullptr;
    // The condition assigns the field it finds, so `box` is set once the wait succeeds.
    if (!OxWaitUntil([&] { return (box = OxFindShown<QLineEdit>(window, QStringLiteral("edLookFor"))); }, 5000))
        return found;
    auto* keywords = OxFindShown<QListView>(window, QStringLiteral("LBKeywords"));
    if (!keywords)
        return found;
    OxWaitUntil(
        [&] {
            // Emitting activated by hand stands for a user's choice, which setting the index from
            // code would not signal. It is repeated in each round until keywords appear.
            if (keywords->model()->rowCount() > 0)
                return true;
            // The quick files follow the rows on their own turn; choosing the
            // repository again reloads.
            if (auto* chooser = OxFindShown<QComboBox>(window, QStringLiteral("cboRepository")))
                Q_EMIT chooser->activated(0);
            return false;
        },
        20000);
    box->setFocus();
    QTest::keyClicks(box, keyword);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Return);
    TFormCvItemList* results = nullptr;
    OxWaitUntil(
        [&] {
            for (TFormCvItemList* list : window->findChildren<TFormCvItemList*>())
                if (list->windowTitle() == QStringLiteral("Keyword Results"))
                    results = list;
            // The list may be there before its rows, so the wait asks for a row too. If none
            // comes, the rows are read anyway and the result is empty.
            return results && results->GetItemCount() > 0;
        },
        5000);
    if (!results)
        return found;
    const QAbstractItemModel* model = results->Grid()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        // Cells keep their column order and an empty one leaves its place: "a||c" for a row with
        // nothing in the middle.
        found << cells.join(u'|');
    }
    return found;
}
