/*
 * Drives the program's own dialogs with mouse clicks and typed keys, then checks that what was set
 * there takes effect and is still there after a restart. Work inside a dialog is queued as steps
 * in a shared list; a poller runs a step when the dialog it names appears, so a list must be
 * filled and polled before the command that opens the dialog. The steps write what they read into
 * local variables of the test, which are checked once the list is empty. One test designs a
 * citation format and copies a citation with it, the other changes the options.
 */
#include "OxAutostart.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUDocCmdH.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using ReferenceFormatsJourney = JourneyTest;

const QString Shots = QStringLiteral("ReferenceFormatsJourney-");

// The names of the formats listed and the one ticked active.
struct TListed {
    QStringList Names;
    // Empty when no row is ticked; were several ticked, the lowest row would be the one kept.
    QString Active;
};

// Takes the name from column 3 and the tick from column 2, and relies on both cells of a row
// holding an item. A missing grid gives a failure and an empty list rather than a stop, so the
// calling step goes on to press its button and the dialog does not stay open.
TListed ReadList(QWidget* dialog)
{
    TListed listed;
    auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("tvRefMan"));
    if (!grid) {
        ADD_FAILURE() << "no format list";
        return listed;
    }
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString name = grid->item(row, 3)->text();
        listed.Names << name;
        if (grid->item(row, 2)->checkState() == Qt::Checked)
            listed.Active = name;
    }
    return listed;
}

// A cell of the designer's grid typed into as a user does: a double click
// opens its editor, the text replaces what it shows, Enter takes it. The keys
// go where the focus is once the editor has it: a dialog just shown is not yet
// the window in front, and until it is the focus is elsewhere.
void TypeIntoCell(QTableWidget* grid, int row, int column, const QString& text)
{
    if (!QTest::qWaitForWindowActive(grid->window())) {
        ADD_FAILURE() << "the designer never came in front";
        return;
    }
    const QModelIndex index = grid->model()->index(row, column);
    const QRect cell = grid->visualRect(index);
    // The single click makes the cell the current one before the double click asks for its editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QWidget* editor = nullptr;
    // The focus may be on the cell's editor itself or on a widget inside it, and both count.
    // Without this wait the keys could go to whatever had the focus before, and the cell would
    // keep its old text.
    if (!OxWaitUntil(
            [&] {
                editor = QApplication::focusWidget();
                const QWidget* opened = grid->indexWidget(index);
                return editor && opened && (editor == opened || opened->isAncestorOf(editor));
            },
            3000)) {
        ADD_FAILURE() << "no editor took the focus in cell " << row << "," << column;
        return;
    }
    // Selected text is replaced by the first key typed. An editor that is not a line edit gets the
    // keys with no selection made first.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// A format designed through Tools > "Manage Reference/Citation Formats..."
// and made active is the one the program cites with: after a restart it is
// still listed and ticked when "Reference Formats" is opened from the tree,
// and Edit > "Copy reference/citation to clipboard" on a page copies its
// citation.
TEST_F(ReferenceFormatsJourney, ADesignedFormatIsActiveAndCitesACopiedPage)
{
    // A fatal failure inside a helper only returns from that helper; the wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // Runs on every way out, an early return by a failed assertion included. A step left in the
    // list would hold references to local variables that no longer exist.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });

    TListed first;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormManageReferenceFormats")), [&first](QWidget* dialog) {
                                 // Read before New is clicked, so this is the list without the
                                 // designed format.
                                 first = ReadList(dialog);
                                 // The designer this click opens is the business of the second
                                 // step; Ok below then takes the list with the new format in it.
                                 OxClickDialogButton(dialog, QStringLiteral("New"));
                                 OxClickDialogButton(dialog, QStringLiteral("Ok"));
                             } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormEditReferenceFormat")), [](QWidget* designer) {
                                 auto* name = designer->findChild<QLineEdit*>(QStringLiteral("edFormatName"));
                                 QTest::mouseClick(name, Qt::LeftButton);
                                 QTest::keyClicks(name, QStringLiteral("Plain Citation"));
                                 OxClickDialogButton(designer, QStringLiteral("New"));
                                 auto* grid = designer->findChild<QTableWidget*>(QStringLiteral("tvFields"));
                                 // The new field shows the author; this one shows the page's address.
                                 TypeIntoCell(grid, 0, 2, QStringLiteral("URL"));
                                 // The %s marks where the field's value goes, so the citation
                                 // should begin with "Cited: ", which is what the end of the test
                                 // looks for in the clipboard.
                                 TypeIntoCell(grid, 0, 3, QStringLiteral("Cited: %s"));
                                 auto* active = designer->findChild<QCheckBox*>(QStringLiteral("chkActive"));
                                 // A check box reacts only over its mark and label, and a layout
                                 // may stretch it far beyond them, so the click goes near the left
                                 // edge: at a height of 20 it lands on (5, 10), not in the middle.
                                 QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(5, active->height() / 2));
                                 OxSaveScreenshot(designer, QStringLiteral("ReferenceFormatsJourney-designed"));
                                 OxClickDialogButton(designer, QStringLiteral("Ok"));
                                 // A designer that refused Ok would keep the menu command below
                                 // from returning. Rejecting it turns a hang into a failure.
                                 if (designer->isVisible()) {
                                     ADD_FAILURE() << "the designer stayed open";
                                     static_cast<QDialog*>(designer)->reject();
                                 }
                             } };
    OxPollDialogSteps(steps, Shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Manage Reference/Citation Formats...")));
    // A step leaves the list when its dialog is reached, so what remains counts the dialogs that
    // never came.
    EXPECT_TRUE(steps->isEmpty()) << steps->size() << " dialogs were not reached";
    EXPECT_EQ(first.Names.size(), 9) << first.Names.join(QLatin1Char('|')).toStdString();
    // Another format is active at first, so finding the new one ticked later shows that the tick
    // has moved.
    EXPECT_EQ(first.Active, QStringLiteral("MLA (Modern Languages Association) Bibliography"));
    Shot(QStringLiteral("applied"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Administration")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Reference Formats")));
    TListed after;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormManageReferenceFormats")), [&after](QWidget* dialog) {
                                 after = ReadList(dialog);
                                 OxClickDialogButton(dialog, QStringLiteral("Cancel"));
                             } };
    OxPollDialogSteps(steps, Shots);
    // The key opens the row clicked above. The dialog may come after the key has been handled,
    // hence the wait for the list to empty instead of a check at once.
    Key(Qt::Key_Return);
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << "the folder opened no dialog";
    EXPECT_TRUE(after.Names.contains(QStringLiteral("Plain Citation")))
        << after.Names.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(after.Active, QStringLiteral("Plain Citation"));

    // A page in front: a clipping dropped from a browser, opened.
    Window().activateWindow();
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxSelectionDrag(QStringLiteral("<p>High water at noon in the harbour.</p>"),
            QStringLiteral("High water at noon in the harbour."), QStringLiteral("http://127.0.0.1:9/tides.html")),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    QString caption;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // Looked up anew in each round, because a model index must not be kept while rows are
            // being added.
            const QModelIndex folder = TreeRow(QStringLiteral("Harbour"), 100);
            if (!folder.isValid() || Tree()->model()->rowCount(folder) == 0)
                return false;
            // The program names the clipping itself, so its caption is read from the tree and used
            // to click it.
            caption = Tree()->model()->index(0, 0, folder).data().toString();
            return !caption.isEmpty();
        },
        10000))
        << "no clipping under the folder";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    ASSERT_TRUE(OxPageShows(page, QStringLiteral("High water")));
    // Emptied first, so that text found later can only come from the copy command.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return MenuEntries(QStringLiteral("Edit"), true)
                .contains(QStringLiteral("Copy reference/citation to clipboard"));
        },
        10000))
        << "the copy command stays disabled";
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Copy reference/citation to clipboard")));
    // The clipboard keeps ownership of this object; it is only good until the clipboard's content
    // changes.
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->text().startsWith(QStringLiteral("Cited: "))) << copied->text().toStdString();
    // Markup may come before the citation in the HTML, so it is searched for anywhere, while the
    // plain text must start with it.
    EXPECT_TRUE(copied->html().contains(QStringLiteral("Cited: "))) << copied->html().toStdString();
    Shot(QStringLiteral("copied"));
}

// Turns to a page by clicking its tab, counted from 0, as a user would.
void ShowPage(QWidget* dialog, int index)
{
    auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// A click toggles a check box, so it ends ticked only if it was clear before; a radio button ends
// selected either way.
void Tick(QWidget* dialog, const char* name)
{
    auto* box = dialog->findChild<QAbstractButton*>(QLatin1String(name));
    if (!box) {
        ADD_FAILURE() << "no " << name;
        return;
    }
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
}

// A missing button reads as not checked and reports nothing itself; the failure shows where the
// caller expects true.
bool Checked(QWidget* dialog, const char* name)
{
    auto* box = dialog->findChild<QAbstractButton*>(QLatin1String(name));
    return box && box->isChecked();
}

// Tools > "Options...": the citation above clippings, a tab length typed
// out of range and the start on login, applied and still shown after a
// restart; the autostart entry starts the program minimised.
TEST_F(ReferenceFormatsJourney, OptionsAreAppliedAndShownAgainAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    bool belowFirst = false;
    int tabLength = 0;
    // Starts as the failing value, so an Apply button that is not found fails the check below too.
    bool applyAfter = true;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormOptions")), [&](QWidget* dialog) {
                                 Tick(dialog, "chkAddCitation");
                                 // Has to be read before Above is chosen, since that choice takes
                                 // the selection away from Below.
                                 belowFirst = Checked(dialog, "rbBelow");
                                 Tick(dialog, "rbAbove");
                                 ShowPage(dialog, 1);
                                 auto* spin = dialog->findChild<QSpinBox*>(QStringLiteral("spinTabLength"));
                                 // The window manager gives the dialog in front the focus.
                                 QApplication::setActiveWindow(dialog);
                                 spin->setFocus();
                                 QTest::qWaitFor([spin] { return spin->hasFocus(); }, 2000);
                                 auto* text = spin->findChild<QLineEdit*>();
                                 // Without the selection the 3 would join the digits already
                                 // there, so that 8 might become 83 or 38.
                                 text->selectAll();
                                 QTest::keyClicks(text, QStringLiteral("3"));
                                 // Leaving the box ends the edit and brings the message about the
                                 // value 3; the box is read after that and should hold 5.
                                 QTest::keyClick(text, Qt::Key_Tab);
                                 tabLength = spin->value();
                                 ShowPage(dialog, 2);
                                 Tick(dialog, "chkStartOnLogin");
                                 Tick(dialog, "chkStartMinimized");
                                 OxSaveScreenshot(dialog, QStringLiteral("ReferenceFormatsJourney-options"));
                                 OxClickDialogButton(dialog, QStringLiteral("Apply"));
                                 if (QAbstractButton* apply = OxDialogButton(dialog, QStringLiteral("Apply")))
                                     applyAfter = apply->isEnabled();
                                 OxClickDialogButton(dialog, QStringLiteral("Ok"));
                             } };
    // The message comes up while the options step is still running, so its answer is arranged
    // before the menu is opened.
    AnswerNextDialog(QStringLiteral("Invalid value 3"), QStringLiteral("OK"));
    OxPollDialogSteps(steps, Shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    EXPECT_TRUE(steps->isEmpty()) << "the options dialog did not open";
    EXPECT_TRUE(DialogsAnswered()) << "no message for the tab length";
    EXPECT_TRUE(belowFirst) << "ticking the citation box selects Below";
    EXPECT_EQ(tabLength, 5);
    EXPECT_FALSE(applyAfter) << "Apply stays enabled after use";
    ASSERT_NE(TOxDocCmdH::Instance(), nullptr);
    EXPECT_EQ(TOxDocCmdH::Instance()->Settings.GetValue(QStringLiteral("AddCitationToNewlyClippedTopic")),
        QStringLiteral("above"));
    QFile entry(TOxAutostart::EntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << TOxAutostart::EntryPath().toStdString();
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("/min")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    // All start as the opposite of what is expected, so a step that never ran cannot pass for one
    // that found the settings.
    bool above = false, citation = false, onLogin = false, minimized = false;
    int length = 0;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormOptions")), [&](QWidget* dialog) {
                                 citation = Checked(dialog, "chkAddCitation");
                                 above = Checked(dialog, "rbAbove");
                                 length = dialog->findChild<QSpinBox*>(QStringLiteral("spinTabLength"))->value();
                                 onLogin = Checked(dialog, "chkStartOnLogin");
                                 minimized = Checked(dialog, "chkStartMinimized");
                                 // Cancel, because this visit only reads what was stored.
                                 OxClickDialogButton(dialog, QStringLiteral("Cancel"));
                             } };
    OxPollDialogSteps(steps, Shots);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    EXPECT_TRUE(steps->isEmpty());
    EXPECT_TRUE(citation);
    EXPECT_TRUE(above);
    EXPECT_EQ(length, 5);
    EXPECT_TRUE(onLogin);
    EXPECT_TRUE(minimized);
}

} // namespace
