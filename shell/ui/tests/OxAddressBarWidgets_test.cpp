#include "OxAddressBarWidgets.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxUClipFormats.h"
#include "OxUCvServices.h"
#include "OxUDropSource.h"
#include "support/OxInfoSvcsTestSupport.h"
#include "support/OxShellTestSupport.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qtestspontaneevent.h>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Gives a test a repository controller and a data module, whose navigation tree source the address
// bar is built on.
class AddressBarWidgetTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the controller is built from its infoSvcs, and the
        // controller is registered before the data module is created.
        InfoSvcsTest::SetUp();
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
    }
    void TearDown() override
    {
        // Taken down in the reverse order: the data module goes while the controller is still
        // registered, and the base, which owns the services, goes last.
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
};

TEST_F(AddressBarWidgetTest, TypingAnItemAddressAndPressingEnterOpensTheItem)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Reading list"));
    Commit();
    TOxAddressBar bar(&dm->NavTreeSource());
    QList<TOxNavRequest> requests;
    bar.OnNavigate = [&](const TOxNavRequest& request) { requests.append(request); };
    TOxAddressBarWidget widget(bar);
    widget.resize(500, 30);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // A page is shown first so that the site icon starts enabled; otherwise its being disabled by
    // typing would prove nothing.
    widget.ShowPageAddress(QStringLiteral("http://a.example/"), 3, QStringLiteral("A page"), NullRQId);
    EXPECT_TRUE(widget.SiteIcon()->isEnabled());

    QLineEdit* edit = widget.AddressBox()->lineEdit();
    edit->selectAll();
    const QString url = OxItemReferenceUrl(folder->GetRQId());
    // The leading space is part of the test: the address is still recognised, and the list entry
    // checked below lacks the space.
    QTest::keyClicks(widget.AddressBox(), QStringLiteral(" ") + url);
    // Typing alone is enough to disable the icon and change its image; Enter has not been pressed
    // yet.
    EXPECT_FALSE(widget.SiteIcon()->isEnabled());
    EXPECT_EQ(bar.SiteIconImage(), TOxAddressBar::EditedIconImage);
    OxSaveScreenshot(&widget, QStringLiteral("AddressBar-Typed"));
    QTest::keyClick(widget.AddressBox(), Qt::Key_Return);

    // Exactly one request: the key presses before Return did not navigate.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().IsItemReference);
    ASSERT_NE(requests.first().Item, nullptr);
    EXPECT_EQ(requests.first().Item->GetRQId(), folder->GetRQId());

    // The typed address is offered in the list; choosing it goes there again.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("http://b.example/"));
    // This is the keypad's Enter, where the first address used Return; both must navigate.
    QTest::keyClick(edit, Qt::Key_Enter);
    ASSERT_EQ(widget.AddressBox()->count(), 2);
    // The older address stays at index 0 after a second one was entered, unlike the search box,
    // where the newest is on top.
    EXPECT_EQ(widget.AddressBox()->itemText(0), url);
    // Emitted by hand in place of picking the entry with the mouse. It makes the third request,
    // after the two typed ones.
    Q_EMIT widget.AddressBox()->activated(0);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(1).Url, QStringLiteral("http://b.example/"));
    EXPECT_EQ(requests.at(2).Url, url);
}

TEST_F(AddressBarWidgetTest, TheSiteIconDragsTheLinkAsAShortcut)
{
    TOxAddressBar bar(&dm->NavTreeSource());
    TOxAddressBarWidget widget(bar);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QStringList dragged;
    // Replaces Qt's drag loop, which would wait for a real drop. The text is copied inside the
    // callback because the drop source deletes the data as soon as it returns.
    widget.DropSource()->RunDrag = [&](QMimeData* data, Qt::DropActions) {
        dragged.append(data->text());
        return Qt::CopyAction;
    };
    widget.ShowPageAddress(QStringLiteral(" http://c.example/ "), 3, QStringLiteral("C"), NullRQId);
    QToolButton* icon = widget.SiteIcon();
    // The pointer moves 27 pixels with the button down, well past Qt's usual distance for starting
    // a drag. One drag must come of it, and the release must not add another.
    QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(icon, QPoint(30, 3));
    QTest::mouseRelease(icon, Qt::LeftButton, {}, QPoint(30, 3));
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_TRUE(dragged.first().contains(QStringLiteral("http://c.example/")));
}

TEST(OxAddressBarWidgets, SearchBoxesSearchOnlyWhatTheUserTyped)
{
    // The address box beside it has the focus first, as in the window.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window));
    auto* searchBox = new TOxSearchBoxWidget(&window);
    layout->addWidget(searchBox);
    TOxSearchBoxWidget& box = *searchBox;
    QStringList simple;
    QStringList web;
    box.OnSimpleSearch = [&](const QString& text) { simple.append(text); };
    box.OnWebSearch = [&](const QString& text) {
        // One word is set aside to make the search throw before it is recorded, for the failure
        // step further down.
        if (text == QLatin1String("fails"))
            throw EOxCvException(QStringLiteral("The search failed"), 1);
        web.append(text);
    };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(box.SearchBox()->currentText(), QStringLiteral("Search"));
    OxSaveScreenshot(&box, QStringLiteral("SearchBox-Placeholder"));

    // Never focused: the placeholder is no search.
    QTest::mouseClick(box.SimpleSearchButton(), Qt::LeftButton);
    // The box shows "Search" here, so a search for that very word would have been recorded if the
    // placeholder counted as text.
    EXPECT_TRUE(simple.isEmpty());

    QLineEdit* edit = box.SearchBox()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(box.SearchBox()->hasFocus());
    // Taking the focus removes the placeholder, leaving an empty box to type in.
    EXPECT_EQ(box.SearchBox()->currentText(), QString());
    // One term more than the list holds. Each has spaces around it, so the recorded "term 1" also
    // shows that the text is trimmed.
    for (int i = 1; i <= 21; ++i) {
        edit->clear();
        QTest::keyClicks(box.SearchBox(), QStringLiteral("  term %1 ").arg(i));
        QTest::keyClick(box.SearchBox(), Qt::Key_Return);
    }
    ASSERT_EQ(simple.size(), 21);
    EXPECT_EQ(simple.first(), QStringLiteral("term 1"));
    // The list stops at 20 with the newest on top: term 21 is at index 0 although 21 searches were
    // made.
    EXPECT_EQ(box.SearchBox()->count(), 20);
    EXPECT_EQ(box.SearchBox()->itemText(0), QStringLiteral("term 21"));

    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("TERM 5"));
    QTest::mouseClick(box.WebSearchButton(), Qt::LeftButton);
    // The web search shares the list with the simple one. Its term goes to the top with the
    // capitals as typed, and the length stays at 20.
    EXPECT_EQ(web, QStringList({ "TERM 5" }));
    EXPECT_EQ(box.SearchBox()->itemText(0), QStringLiteral("TERM 5"));
    EXPECT_EQ(box.SearchBox()->count(), 20);

    // A failing search is reported and leaves the list as it was.
    TOxScriptedPrompter prompter;
    // The answer has to be waiting before the click, because the error message is asked for while
    // the click is being handled.
    prompter.Answer(mrOk);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("fails"));
    QTest::mouseClick(box.WebSearchButton(), Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text, QStringLiteral("The search failed"));
    // "fails" did not get into the list: the top entry is still that of the last search that
    // worked.
    EXPECT_EQ(box.SearchBox()->itemText(0), QStringLiteral("TERM 5"));

    box.WebSearchProviderName = [] { return QStringLiteral("Example Search"); };
    // The tool tip is made when it is asked for, so a help event is sent by hand. sendEvent
    // returns after the button has handled it, and the text can be read directly afterwards.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), box.WebSearchButton()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(box.WebSearchButton(), &help);
    EXPECT_EQ(box.WebSearchButton()->toolTip(), QStringLiteral("Seach the web using Example Search"));
    OxSaveScreenshot(&box, QStringLiteral("SearchBox-Searched"));
}

// Stands in for a page with three entries behind it and one ahead, nearest first. Travel only
// notes the steps, where a negative number means back.
class FakeHistory : public IOxPageHistory {
public:
    QStringList BackTitles() override { return { "Yesterday", "Last week", "Last month" }; }
    QStringList ForwardTitles() override { return { "Tomorrow" }; }
    void Travel(int steps) override { Steps.append(steps); }
    QList<int> Steps;
};

TEST(OxAddressBarWidgets, TheThirdBackEntryTravelsThreeBack)
{
    FakeHistory page;
    TOxHistoryMenu back(false);
    // The menu asks for the page through this callback and does not hold one itself, so it follows
    // whichever page is active.
    back.ActivePage = [&]() -> IOxPageHistory* { return &page; };
    back.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&back));
    ASSERT_EQ(back.actions().size(), 3);
    OxSaveScreenshot(&back, QStringLiteral("HistoryMenu-Back"));
    QAction* third = back.actions().at(2);
    EXPECT_EQ(third->text(), QStringLiteral("Last month"));
    // The menu closes before the entry is triggered. The action pointer is still good at that
    // point because the entries are removed only when events are processed, which the test does
    // afterwards.
    back.hide();
    third->trigger();
    // The entry at index 2 is the third, so the travel is -(2 + 1) = -3.
    EXPECT_EQ(page.Steps, QList<int>({ -3 }));
    // The list empties once the drop-down closed.
    QApplication::processEvents();
    EXPECT_TRUE(back.actions().isEmpty());

    // With no ActivePage set, opening must leave the menu empty and not fail. The signal is
    // emitted directly, so no popup is needed.
    TOxHistoryMenu noPage(true);
    Q_EMIT noPage.aboutToShow();
    EXPECT_TRUE(noPage.actions().isEmpty());
}

TEST(OxAddressBarWidgets, BookmarksAreAddedOrganizedAndKeptInTheSettings)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxBookmarks bookmarks;
    TOxBookmarksMenu menu(bookmarks);
    int saves = 0;
    // Writes to the settings on each change, as well as counting. The assertion inside leaves only
    // this callback when it fails, not the whole test.
    menu.OnChanged = [&] {
        ++saves;
        ASSERT_TRUE(OxSaveBrowserLists(locators, nullptr, &bookmarks));
    };
    QStringList opened;
    menu.OnOpen = [&](const QString& url) { opened.append(url); };
    menu.CurrentPage = [] { return std::make_pair(QStringLiteral("http://d.example/"), QStringLiteral("Page D")); };

    TOxScriptedPrompter prompter;
    // The prompt is answered with another title than the page's own "Page D", so the check below
    // can tell that the typed one is kept.
    prompter.AnswerInput(QStringLiteral("My page D"));
    menu.findChild<QAction*>(QStringLiteral("miAddToFavorites"))->trigger();
    // The false makes this a cancelled prompt: the second page is neither added nor saved. Two
    // prompts therefore give one bookmark and one save.
    prompter.AnswerInput(QString(), false);
    menu.AddCurrentPage(QStringLiteral("http://e.example/"), QStringLiteral("E"));
    ASSERT_EQ(bookmarks.Items().size(), 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(prompter.InputPrompts.size(), 2);

    // A fresh object is filled from the settings, so its content cannot come from the list in
    // memory.
    TOxBookmarks reread;
    ASSERT_TRUE(OxLoadBrowserLists(locators, nullptr, &reread));
    ASSERT_EQ(reread.Items().size(), 1);
    EXPECT_EQ(reread.Items().first().Title, QStringLiteral("My page D"));
    EXPECT_EQ(reread.Items().first().Url, QStringLiteral("http://d.example/"));

    // Bookmarks come after the menu's fixed entries, so the only one is the last action.
    QAction* entry = menu.actions().last();
    EXPECT_EQ(entry->text(), QStringLiteral("My page D"));
    entry->trigger();
    EXPECT_EQ(opened, QStringList({ "http://d.example/" }));

    // Added to the list directly, behind the menu's back, so this does not count as a save.
    bookmarks.Add(QStringLiteral("Another"), QStringLiteral("http://g.example/"));
    // Set up before Organize, which does not return until the dialog is closed; the callback does
    // its work while the dialog is open and ends by closing it.
    OxWhenModal([&] {
        auto* form = qobject_cast<TFormOrganizeFavorites*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->List()->count(), 2);
        OxSaveScreenshot(form, QStringLiteral("FormOrganizeFavorites"));
        // Index 0 is "My page D", the older of the two, so "Another" is the one that must remain.
        form->List()->item(0)->setSelected(true);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnDelete")), Qt::LeftButton);
        EXPECT_EQ(form->List()->count(), 1);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    });
    menu.Organize();
    ASSERT_EQ(bookmarks.Items().size(), 1);
    EXPECT_EQ(bookmarks.Items().first().Title, QStringLiteral("Another"));
    // One save from adding the first page and one from the dialog.
    EXPECT_EQ(saves, 2);
    ASSERT_TRUE(OxLoadBrowserLists(locators, nullptr, &reread));
    EXPECT_EQ(reread.Items().first().Url, QStringLiteral("http://g.example/"));
}

TEST(OxAddressBarWidgets, CtrlWheelZoomsOnlyWhereNoControlTookTheWheel)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("label"), &window);
    auto* text = new QTextEdit(&window);
    // 200 lines are far more than a window 300 pixels high can show, so the text has room to
    // scroll and a use for the wheel.
    text->setPlainText(QString(QStringLiteral("line\n")).repeated(200));
    layout->addWidget(label);
    layout->addWidget(text);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The filter sits on the window and not on the controls; it is meant to act on wheel events
    // that a child has let pass.
    TOxWheelZoomFilter filter(&window);
    QList<TOxZoomStep> steps;
    filter.OnZoom = [&](TOxZoomStep step) { steps.append(step); };

    // Sends one wheel event to a widget near its top left corner. A delta of 120 is one notch of a
    // common wheel, positive when turned away from the user.
    auto wheel = [](QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(5, 5);
        QWheelEvent event(
            at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        // As the window system delivers it: sendEvent would make it the
        // program's own event, which never travels up to the parents.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(target, &event);
    };
    // A label ignores the wheel, so its events reach the window. The first two zoom in and out;
    // the third lacks Ctrl and must do nothing.
    wheel(label, 120, Qt::ControlModifier);
    wheel(label, -120, Qt::ControlModifier);
    wheel(label, 120, Qt::NoModifier);
    // The text scrolls down: it used the wheel.
    wheel(text->viewport(), -120, Qt::ControlModifier);
    // The bar moved from 0, so the text did take the event. That is why the list below has two
    // steps and not a third for this notch, although Ctrl was held.
    EXPECT_GT(text->verticalScrollBar()->value(), 0);
    EXPECT_EQ(steps, QList<TOxZoomStep>({ zsIn, zsOut }));
}

TEST(OxAddressBarWidgets, StatusBarZoomButtonAndSecureImage)
{
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* zoom = new TOxZoomButton(&bar);
    auto* secure = new TOxSecureProtocolImage(&bar);
    layout->addWidget(zoom);
    layout->addWidget(secure);
    QMenu menu;
    menu.addAction(QStringLiteral("200%"));
    zoom->SetZoomMenu(&menu);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(zoom->text(), QStringLiteral("100%"));
    EXPECT_FALSE(secure->isVisible());

    QTest::mouseClick(zoom, Qt::LeftButton);
    // The menu opens without blocking, so the test can look at it while it is up and hide it
    // itself.
    ASSERT_TRUE(menu.isVisible());
    // The menu's top left corner meets the button's bottom left corner, both in screen
    // coordinates.
    EXPECT_EQ(menu.pos(), zoom->mapToGlobal(zoom->rect().bottomLeft()));
    menu.hide();

    EXPECT_TRUE(secure->Control(OxSecureStatusIcon, sicOn, false));
    EXPECT_TRUE(secure->isVisible());
    OxSaveScreenshot(&bar, QStringLiteral("StatusBarPageTools"));
    // A command for another icon number answers false and leaves the image alone, so it is still
    // visible after this sicOff.
    EXPECT_FALSE(secure->Control(1, sicOff, false));
    EXPECT_TRUE(secure->isVisible());
    // Toggling turns the shown image off, and the answer is the new state, false.
    EXPECT_FALSE(secure->Control(OxSecureStatusIcon, sicToggle, false));
    EXPECT_FALSE(secure->isVisible());
}

TEST(OxAddressBarWidgets, TheAddressHolderTakesWhatTheToolbarLeaves)
{
    QWidget window;
    window.resize(800, 100);
    QToolBar bar(&window);
    bar.addAction(QStringLiteral("Back"));
    bar.addSeparator();
    auto* holder = new QLabel(QStringLiteral("address"));
    bar.addWidget(holder);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OxFitAddressHolder(&bar, holder);
    const int docked = holder->width();
    // The bounds are loose because the width of the Back button and the separator depends on the
    // style; they only require that the holder gets most of the 800 pixels.
    EXPECT_GT(docked, 500);
    EXPECT_LT(docked, 800);
    window.resize(900, 100);
    OxFitAddressHolder(&bar, holder);
    // The window has no layout that would stretch the bar, so the extra 100 pixels can only come
    // from the window's width. All of them go to the holder, as the other items keep their size.
    EXPECT_EQ(holder->width(), docked + 100);
}

// The page tools as the window orders them: Back with its drop-down, the
// address holder and Go, then buttons showing only their caption. Fitted on
// a wide and on a narrow window, the holder and Go always show with room to
// type, what does not fit after them going to the overflow.
TEST(OxAddressBarWidgets, TheFittedHolderAndGoAlwaysShow)
{
    for (const int width : { 1000, 600 }) {
        // Adds the window width to a failure message, so that the two passes can be told apart.
        SCOPED_TRACE(width);
        QWidget window;
        window.resize(width, 100);
        QToolBar bar(&window);
        bar.setMovable(true);
        bar.setToolButtonStyle(Qt::ToolButtonIconOnly);
        QMenu history;
        QAction* back
            = bar.addAction(QApplication::style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
        // The drop-down arrow makes Back wider than its icon alone, and the fitting has to leave
        // room for that too.
        qobject_cast<QToolButton*>(bar.widgetForAction(back))->setMenu(&history);
        qobject_cast<QToolButton*>(bar.widgetForAction(back))->setPopupMode(QToolButton::MenuButtonPopup);
        auto* holder = new QLabel(QStringLiteral("address"));
        bar.addWidget(holder);
        QAction* go = bar.addAction(QStringLiteral("Go"));
        // These actions have no icon, so their buttons show the long captions even in the
        // icon-only style. Together they are too wide for the narrow window, which forces an
        // overflow.
        for (const char* caption :
            { "My Computer", "Hide/Show Dragband", "Add current page to my items collection", "Highlight Selection" })
            bar.addAction(QLatin1String(caption));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        OxFitAddressHolder(&bar, holder);
        // A plain widget does not size its tool bar as a main window would, so the bar gets the
        // full width by hand. Handling the pending events then lets it settle what goes to the
        // overflow.
        bar.resize(window.width(), bar.sizeHint().height());
        QCoreApplication::processEvents();
        // At least 300 pixels in both passes, which is half of the narrow window.
        EXPECT_GE(holder->width(), 300);
        EXPECT_TRUE(holder->isVisible()) << "the holder went to the overflow";
        // A tool bar hides the widgets it moves to the overflow, so visibility tells whether Go
        // kept its place.
        EXPECT_TRUE(bar.widgetForAction(go)->isVisible()) << "Go went to the overflow";
    }
}

} // namespace
