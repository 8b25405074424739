/*
 * Tests the floating editor window against a fake editor, so that no web page is needed. The
 * window passes commands, zoom and close questions to the editor through IOxHtmlEditorForm, and
 * the editor answers back through the notifications it was given in SetEditor. Tests act on either
 * side and check the other. Window settings go to a temporary folder that lasts for one test, so a
 * window opened later in the same test finds what an earlier one saved at closing.
 */
#include "OxDMGlobalSettings.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

namespace {

// An editor that records the commands its window forwards and answers the
// close question as the test says.
class FakeHtmlEditor : public QPlainTextEdit, public IOxHtmlEditorForm {
public:
    FakeHtmlEditor() { setPlainText(QStringLiteral("<p>An edited page</p>")); }

    QWidget* EditorWidget() override { return this; }
    bool UpdateCommand(const QString& command, bool& checked) override
    {
        // Only Bold reports itself as checked, and a command is enabled unless the test has listed
        // it as disabled. That gives the window one known answer of each kind to show.
        checked = command == QLatin1String("Bold");
        return !disabled.contains(command);
    }
    void ExecuteCommand(const QString& command) override
    {
        executed << command;
        // The command carries no size. The editor has to ask the window for it while the command
        // runs, so the value recorded is the one the window offers at that moment.
        if (command == QLatin1String("FontSize") && notifications.FontSizeWanted)
            appliedSizes << notifications.FontSizeWanted();
    }
    bool EditorCloseQuery() override
    {
        // Counts the questions apart from the real closings, so a refused close can be told from
        // one that went through.
        ++closeQuestions;
        return allowClose;
    }
    void CloseEditor() override { ++closed; }
    void OpenRelship(const TOxRQId&) override { }
    QString EditorCaption() override { return QStringLiteral("Edited page"); }
    int ZoomPercent() override { return zoom; }
    void SetZoomPercent(int percent) override
    {
        zoom = percent;
        // Reports the change whoever caused it, which is how the window's zoom button learns of a
        // zoom set inside the editor.
        if (notifications.ZoomChanged)
            notifications.ZoomChanged();
    }
    void SetNotifications(const TOxHtmlEditorNotifications& value) override { notifications = value; }

    TOxHtmlEditorNotifications notifications;
    QStringList executed;
    QStringList disabled;
    QList<int> appliedSizes;
    int closeQuestions = 0;
    int closed = 0;
    bool allowClose = true;
    int zoom = 100;
};

class FloatingHtmlEditorTest : public ::testing::Test {
protected:
    TFormFloatingHtmlEditor* Open()
    {
        // The settings folder is handed over at creation. The editor field then points to the
        // newest fake only, so a test that opens a second window loses its hold on the first one's
        // editor.
        auto* window = TFormOxBase::Create<TFormFloatingHtmlEditor>(settings.path());
        editor = new FakeHtmlEditor;
        window->SetEditor(editor);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    QTemporaryDir settings;
    FakeHtmlEditor* editor = nullptr;
};

TEST_F(FloatingHtmlEditorTest, FontSizeBoxAppliesItsLeadingNumber)
{
    TFormFloatingHtmlEditor* window = Open();
    OxSaveScreenshot(window, QStringLiteral("FormFloatingHtmlEditor"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("HTML Editor"));
    EXPECT_EQ(window->FontSizeBox()->currentText(), QStringLiteral("3 (12 pt)"));
    // Each text is typed and confirmed with Return. "5" gives 5, "7 (36 pt)" gives 7 from its
    // leading digit, and "abc" has no number and gives 3, the size the box started with.
    for (const char* typed : { "5", "abc", "7 (36 pt)" }) {
        window->FontSizeBox()->lineEdit()->clear();
        QTest::keyClicks(window->FontSizeBox()->lineEdit(), QString::fromLatin1(typed));
        QTest::keyClick(window->FontSizeBox()->lineEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(editor->appliedSizes, (QList<int> { 5, 3, 7 }));
    // After the commands have run, the action's data is 0 and no longer holds a size.
    EXPECT_EQ(window->Action(QStringLiteral("actFontSize"))->data().toInt(), 0);

    // The caret in text of a size selects its item; an unknown size leaves the box.
    editor->notifications.FontSizeChanged(6);
    EXPECT_EQ(window->FontSizeBox()->currentText(), QStringLiteral("6 (24 pt)"));
    editor->notifications.FontSizeChanged(9);
    EXPECT_EQ(window->FontSizeBox()->currentText(), QStringLiteral("6 (24 pt)"));
    window->close();
}

TEST_F(FloatingHtmlEditorTest, CommandsReachTheEditorsOwnHandlers)
{
    TFormFloatingHtmlEditor* window = Open();
    editor->disabled << QStringLiteral("Paste");
    // Makes the window ask the editor for the state of its commands at once, without waiting for a
    // later refresh.
    window->UpdateActions();
    EXPECT_FALSE(window->Action(QStringLiteral("actPaste"))->isEnabled());
    EXPECT_TRUE(window->Action(QStringLiteral("actBold"))->isChecked());
    auto* bar = window->Bars()->findChild<QToolBar*>(QStringLiteral("MainToolbar"));
    ASSERT_TRUE(bar);
    QWidget* alignRight = bar->widgetForAction(window->Action(QStringLiteral("actAlignRight")));
    ASSERT_TRUE(alignRight);
    QTest::mouseClick(alignRight, Qt::LeftButton);
    // Comparing the whole list also shows that the click ran one command, once.
    EXPECT_EQ(editor->executed, QStringList { QStringLiteral("AlignRight") });

    editor->SetZoomPercent(150);
    EXPECT_EQ(window->findChild<QToolButton*>(QStringLiteral("btnOpticalZoom"))->text(), QStringLiteral("150%"));
    // The zoom is checked in both directions: the editor's 150 has reached the button's text, and
    // the window's 50 now has to reach the editor.
    window->Action(QStringLiteral("actOpticalZoom50"))->trigger();
    EXPECT_EQ(editor->zoom, 50);
    window->close();
}

TEST_F(FloatingHtmlEditorTest, CancelledCloseQuestionKeepsTheWindow)
{
    // A guarded pointer, because a window may be deleted as a result of closing.
    QPointer<TFormFloatingHtmlEditor> window = Open();
    editor->allowClose = false;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(editor->closed, 0);
    EXPECT_TRUE(OxFloatingWindows().contains(window.data()));

    editor->allowClose = true;
    EXPECT_TRUE(window->close());
    // Two questions but one closing: the refused attempt asked and stopped there, so CloseEditor
    // runs only after the editor has agreed.
    EXPECT_EQ(editor->closeQuestions, 2);
    EXPECT_EQ(editor->closed, 1);
    EXPECT_FALSE(OxFloatingWindows().contains(window.data()));
    // Closed by its editor: the window follows.
    TFormFloatingHtmlEditor* second = Open();
    QPointer<TFormFloatingHtmlEditor> watched(second);
    editor->notifications.EditorClosed();
    // The window may be deleted later by the event loop, so the test waits for the guarded pointer
    // to become null.
    EXPECT_TRUE(OxWaitUntil([&] { return !watched; }, 10000));
}

TEST_F(FloatingHtmlEditorTest, BarLayoutSurvivesARestart)
{
    TFormFloatingHtmlEditor* first = Open();
    auto* bar = first->Bars()->findChild<QToolBar*>(QStringLiteral("MainToolbar"));
    // Adding a bar that is already in the window moves it to the new area.
    first->Bars()->addToolBar(Qt::BottomToolBarArea, bar);
    const QString path = first->LayoutPath();
    EXPECT_TRUE(path.endsWith(QLatin1String("/FormFloatingHtmlEditor/BarManager.ini"))) << path.toStdString();
    first->close();
    // Closing is what writes the layout, so the file must exist by now.
    ASSERT_TRUE(QFile::exists(path));

    TFormFloatingHtmlEditor* second = Open();
    auto* again = second->Bars()->findChild<QToolBar*>(QStringLiteral("MainToolbar"));
    EXPECT_EQ(second->Bars()->toolBarArea(again), Qt::BottomToolBarArea);
    second->close();

    // A damaged file leaves the bars as built.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("[MainBarManager]\nVersion=1\nState=@@@\n");
    damaged.close();
    TFormFloatingHtmlEditor* third = Open();
    auto* built = third->Bars()->findChild<QToolBar*>(QStringLiteral("MainToolbar"));
    // The top is where the bars are built. Finding the bar there also shows that the bottom
    // position of the earlier windows is not kept from elsewhere.
    EXPECT_EQ(third->Bars()->toolBarArea(built), Qt::TopToolBarArea);
    third->close();
}

TEST_F(FloatingHtmlEditorTest, PlacementSurvivesARestart)
{
    const QString store = QDir(settings.path()).filePath(QStringLiteral("CvAppSettings.xto"));
    auto locators = std::make_unique<TDMLocators>();
    // The settings store has to be open before the window is made and stay so until it is closed,
    // since the placement is read and written through it.
    ASSERT_TRUE(locators->AppSettingsXmlStore->OpenAt(store));
    TFormFloatingHtmlEditor* first = Open();
    const QRect placed(QPoint(40, 30), QSize(520, 380));
    first->move(placed.topLeft());
    first->resize(placed.size());
    first->close();

    // A new start reads the settings file again.
    locators.reset();
    locators = std::make_unique<TDMLocators>();
    ASSERT_TRUE(locators->AppSettingsXmlStore->OpenAt(store));
    TFormFloatingHtmlEditor* second = Open();
    // Both move and pos include the window frame, and both resize and size leave it out, so the
    // four numbers compare like with like.
    EXPECT_EQ(QRect(second->pos(), second->size()), placed);
    second->close();
}

} // namespace
