#pragma once

// The fixture owns the locators: each test that derives it deletes them.
#include "OxDMGlobalSettings.h"

#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

class QAbstractItemView;
class QAction;
class QMenu;
class QMimeData;
class QTabWidget;
class QToolButton;
class TFormMain;

// A user's journey through the program as it is assembled for a run: the
// window is reached only by input (menus opened and their enabled entries
// chosen, keys typed into the focused widget, clicks on rows, drops shaped as
// a file manager or a browser makes them, dialogs answered by their buttons).
// A restart closes the window through File > Exit and assembles a new one in
// this process on the same profile, as the next start of the program finds it.
class JourneyTest : public ::testing::Test {
protected:
    // Out of line: the locators' type is complete only there.
    JourneyTest();
    ~JourneyTest() override;
    void SetUp() override;
    void TearDown() override;

    // Starts the program on the user's profile (the first start places the
    // repository in the user's "db" folder).
    void StartProgram();
    // File > Exit (unless the program ended itself), then a new start on the
    // same profile.
    void Restart();
    // A start that the program ends itself (a failed open of the default
    // repository): true when it ended so.
    bool StartProgramEnding();
    TFormMain& Window() { return *FWindow; }

    // Opens the menus of the path ("File > New > Task") from the menu bar and
    // chooses its last entry with the keyboard; fails when an entry is
    // missing or disabled. Captions are compared without their "&".
    void Menu(const QString& path);
    // The entries of a menu bar menu's path as the user sees them opened
    // (enabled or not); empty when the path is missing.
    QStringList MenuEntries(const QString& path, bool enabledOnly = false);
    // Whether the entry of the path shows checked when its menu opens.
    bool MenuChecked(const QString& path);
    // Right-clicks the widget at the point and chooses the entry of the menu
    // that pops up (a path for its sub-menus).
    void PopupMenu(QWidget* widget, const QPoint& point, const QString& path);
    // The entries of the menu a right click there pops up; it is closed again.
    QStringList PopupEntries(QWidget* widget, const QPoint& point);

    // File > New > <kind> with the tree row "under" clicked first (when
    // given); the new item's name typed over the one proposed, Enter.
    void NewItemNamed(const QString& kind, const QString& name, const QString& under = QString());
    // Waits for the tree's in-place editor (a rename) to take the keys.
    bool WaitForRenameEditor();

    // Keys into the widget that has the focus.
    void Type(const QString& text);
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // The row of the top navigation tree with the caption, waited for.
    QModelIndex TreeRow(const QString& caption, int patienceMs = 5000);
    void ClickTreeRow(const QString& caption);
    // Clicks the row and opens it with the Right key, as the keyboard does.
    void ExpandTreeRow(const QString& caption);
    // Clicks the tree below its rows: the tree has the focus, no row selected.
    void ClickTreeBelowRows();
    QAbstractItemView* Tree();
    // The row of the folder list (the list of the selected folder) with the caption.
    QModelIndex ListRow(const QString& caption, int patienceMs = 5000);
    QAbstractItemView* List();
    // The caption of the folder list's row that holds the text (any case),
    // for items named after what the program found; empty when none comes.
    QString ListCaptionHolding(const QString& text, int patienceMs = 10000);
    void DoubleClickListRow(const QString& caption);
    // The captions of the work area's tabs, in order.
    QStringList TabCaptions();
    QTabWidget* MainTabs();

    // The next modal dialog whose title or text holds the text is answered by
    // its button with that caption (in any case, as OxDialogButton compares);
    // the dialog's picture is saved first.
    // The answer waits for the dialog; edit, when set, runs on it first.
    void AnswerNextDialog(const QString& holding, const QString& button, std::function<void(QWidget*)> edit = nullptr);
    // Whether every dialog asked for has been answered.
    bool DialogsAnswered(int patienceMs = 10000);
    // The texts of the message boxes shown so far.
    QStringList MessagesShown() const { return FMessages; }

    // Drops the data on the widget as a drag from another program does:
    // enter, move and drop, copy offered.
    bool Drop(QWidget* target, QMimeData* data, const QPoint& point = QPoint(-1, -1));
    // The data a file manager offers for local files.
    static QMimeData* FileManagerDrag(const QStringList& paths);

    // The window's picture, named after the test and the step.
    void Shot(const QString& step);

    TOxScopedUser user;
    QString DbFolder;

private:
    struct TPendingAnswer {
        QString Holding;
        QString Button;
        std::function<void(QWidget*)> Edit;
    };
    QMenu* OpenMenuPath(const QString& path, QMenu* first, QAction** last);
    void AnswerDialogs();

    std::unique_ptr<TDMLocators> FLocators;
    std::unique_ptr<TFormMain> FWindow;
    QList<TPendingAnswer> FPending;
    QStringList FMessages;
    QObject* FAnswerer = nullptr;
    // The code of the program's own end at its start (-1: none).
    int FEndCode = -1;
    int FShots = 0;
};

// A widget of the window's tree that has the type and is shown, by its
// object name when given.
template <class T> T* OxFindShown(QWidget* root, const QString& name = QString())
{
    const QList<T*> found = root->findChildren<T*>(name);
    for (T* widget : found)
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Writes a one-part message, subject "Tide tables for March", as a mail
// program saves it, for the journeys that drop a message file.
void OxWriteTideMessage(const QString& path);

// Clicks the row of the folder list with the caption, as a user picks an item
// there before a menu command.
void OxClickListRow(QAbstractItemView* list, const QModelIndex& row);

class TFormBrowser;
// The browser page of the work area's tab in front; null when that tab shows
// no page.
TFormBrowser* OxPageInFront(QTabWidget* tabs);
// The page's text as it shows, once it holds the words.
bool OxPageShows(TFormBrowser* page, const QString& words, int patienceMs = 30000);
// The value of the script run on the page (the program's own world).
QVariant OxRunInBrowserPage(TFormBrowser* page, const QString& script);
// What a browser offers for a selection of its page dragged out, as Firefox
// makes it: the HTML, the page's address in UTF-16, the plain text.
QMimeData* OxFirefoxSelectionDrag(const QString& html, const QString& text, const QString& pageUrl);
// What a browser offers for an address dragged from its address bar.
QMimeData* OxFirefoxAddressDrag(const QString& url, const QString& title);

class QAbstractButton;
class QTreeView;
// One dialog of a run of nested modal dialogs and what the user does in it.
struct TOxDialogStep {
    std::function<bool(QWidget*)> Matches;
    std::function<void(QWidget*)> Act;
    // A dialog that shows only when its work takes long (a progress window):
    // met, it is left to run; missed, the steps after it go on without it.
    bool Passing = false;
};
// Answers the steps in order, each dialog as it comes up; each look is a timer
// of its own, so a step that opens a dialog inside another is answered while
// it waits. A dialog may be met by several steps, one after the other; the
// journey's own answerer leaves a dialog a step took alone. Clearing the list
// stops the polling.
void OxPollDialogSteps(std::shared_ptr<QList<TOxDialogStep>> steps, const QString& shotPrefix);
// A dialog by its object name.
std::function<bool(QWidget*)> OxDialogNamed(const QString& objectName);
// Matches the dialog whose window title holds the text.
std::function<bool(QWidget*)> OxDialogTitled(const QString& text);
// The dialog's own shown button with the caption ("&" ignored, any case).
QAbstractButton* OxDialogButton(QWidget* dialog, const QString& caption);
// The row of the tree with the caption, its parents opened on the way.
QModelIndex OxFindTreeRow(QTreeView* tree, const QString& caption, const QModelIndex& parent = {}, int depth = 0);
// Clicks the dialog's own button with the caption; a missing one is a failure
// of the test, not a crash.
void OxClickDialogButton(QWidget* dialog, const QString& caption);
// How many steps were not reached once the run of dialogs is over; passing
// steps left over are dropped, so the list can take the next run.
int OxDialogStepsMissed(QList<TOxDialogStep>& steps);
// A news server item "Loopback News" of the default repository for
// 127.0.0.1 at the port, posting as Ann Lee <ann@example.org>, holding the
// group "misc.test"; committed.
void OxAddLoopbackNewsServer(quint16 port);
// A right click on a page's view (repeated while its engine, still starting,
// takes no input), then the pop-up menu's enabled entry with the caption
// chosen with the keyboard; a missing or disabled entry fails the test.
void OxPagePopupMenu(QWidget* view, const QPoint& point, const QString& caption);
// The window's shown tool button with the caption; null when none.
QToolButton* OxShownToolButton(QWidget* window, const QString& caption);
// Every cell text of the lists shown in the window.
QStringList OxShownListTexts(QWidget* window);

// What the window's Keyword Index page finds for the typed keyword: each
// found item's cells joined by "|"; empty when the page finds nothing.
QStringList OxKeywordResults(QWidget* window, const QString& keyword);
