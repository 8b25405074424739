#include "OxFormMain.h"
#include "OxPaneHighlights.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using EditorFaultsJourney = JourneyTest;

// The character format inside the document's word (after its first letter).
QTextCharFormat FormatIn(QTextDocument* document, const QString& word)
{
    const QTextCursor found = document->find(word);
    if (found.isNull())
        return {};
    QTextCursor inside(document);
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat();
}

// How far the text starts from the editor's left edge.
int TextLeft(TOxRichTextEdit* editor)
{
    const QRect first = editor->cursorRect(QTextCursor(editor->document()));
    return editor->viewport()->mapTo(editor, first.topLeft()).x();
}

// The note of the tree opened with File > Open; its editor has the focus.
TOxRichTextEdit* OpenNote(JourneyTest& journey, TFormMain& window)
{
    TOxRichTextEdit* editor = nullptr;
    if (!OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&window)); }, 5000))
        return nullptr;
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    if (!OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000))
        return nullptr;
    Q_UNUSED(journey);
    return editor;
}

// A toolbar of the window that shows and holds the named widget.
template <class T> T* ShownOnABar(QWidget* window, const QString& name)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        if (bar->isVisible())
            if (T* widget = OxFindShown<T>(bar, name))
                return widget;
    return nullptr;
}

// The button of a shown toolbar for the action of the name.
QToolButton* ShownToolButton(QWidget* window, const QString& actionName)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        if (bar->isVisible())
            for (QAction* action : bar->actions())
                if (action->objectName() == actionName)
                    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
                        button && button->isVisible())
                        return button;
    return nullptr;
}

// Chooses the entry of a drop-down list as a user does: a click drops the
// list down, its entry is typed and Enter takes it.
void Choose(QComboBox* combo, const QString& text)
{
    ASSERT_GE(combo->findText(text), 0) << text.toStdString();
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(OxWaitUntil([&] { return list->isVisible(); }, 3000)) << "the list did not drop down";
    QTest::keyClicks(list, text);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(OxWaitUntil([&] { return !list->isVisible(); }, 3000));
}

// The note editor brings its tools: a font list, a size list and the style
// buttons; what they set on the selected word is there after a restart.
// The text keeps off the editor's left edge.
TEST_F(EditorFaultsJourney, TheNoteToolbarFormatsTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TOxRichTextEdit* editor = OpenNote(*this, Window());
    ASSERT_NE(editor, nullptr) << "the note did not open in an editor";
    Type(QStringLiteral("High water at noon"));
    Key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(700);
    Shot(QStringLiteral("note open"));
    EXPECT_GE(TextLeft(editor), 8) << "the text touches the left edge";

    EXPECT_NE(ShownOnABar<QComboBox>(&Window(), QStringLiteral("miNtFontName")), nullptr) << "no font list shows";
    QComboBox* size = ShownOnABar<QComboBox>(&Window(), QStringLiteral("miNtFontSize"));
    ASSERT_NE(size, nullptr) << "no size list shows";
    ASSERT_NO_FATAL_FAILURE(Choose(size, QStringLiteral("24")));
    QToolButton* bold = ShownToolButton(&Window(), QStringLiteral("rvActionFontBold1"));
    ASSERT_NE(bold, nullptr) << "no bold button shows";
    ASSERT_TRUE(OxWaitUntil([&] { return bold->isEnabled(); }, 3000)) << "the bold button is disabled";
    QTest::mouseClick(bold, Qt::LeftButton);
    Shot(QStringLiteral("formatted"));
    EXPECT_EQ(FormatIn(editor->document(), QStringLiteral("noon")).fontPointSize(), 24);
    EXPECT_GE(FormatIn(editor->document(), QStringLiteral("noon")).fontWeight(), QFont::Bold);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    editor = OpenNote(*this, Window());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("noon")); }, 5000));
    QTest::qWait(700);
    Shot(QStringLiteral("read again"));
    EXPECT_EQ(FormatIn(editor->document(), QStringLiteral("noon")).fontPointSize(), 24);
    EXPECT_GE(FormatIn(editor->document(), QStringLiteral("noon")).fontWeight(), QFont::Bold);
    EXPECT_LT(FormatIn(editor->document(), QStringLiteral("water")).fontWeight(), QFont::Bold);
    EXPECT_GE(TextLeft(editor), 8);
    EXPECT_NE(ShownOnABar<QComboBox>(&Window(), QStringLiteral("miNtFontSize")), nullptr);
}

// Superscript with nothing selected raises what is typed next, as bold does;
// the word before it stays on the line.
TEST_F(EditorFaultsJourney, SuperscriptWithoutASelectionRaisesWhatIsTypedNext)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Units")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Units")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TOxRichTextEdit* editor = OpenNote(*this, Window());
    ASSERT_NE(editor, nullptr);
    Type(QStringLiteral("area m"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Format > Superscript")));
    ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000));
    Type(QStringLiteral("2"));
    Shot(QStringLiteral("raised"));
    const auto charFormat = [&](int position) {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        return cursor.charFormat();
    };
    EXPECT_EQ(charFormat(6).verticalAlignment(), QTextCharFormat::AlignNormal) << "the word before was raised";
    EXPECT_EQ(charFormat(7).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Units")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    editor = OpenNote(*this, Window());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return editor->toPlainText() == QStringLiteral("area m2"); }, 5000))
        << editor->toPlainText().toStdString();
    EXPECT_EQ(charFormat(6).verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(charFormat(7).verticalAlignment(), QTextCharFormat::AlignSuperScript);
}

// A note made by a user who gave no name has no author: the header strip
// shows no "Author:" with nothing after it.
TEST_F(EditorFaultsJourney, TheHeaderStripLeavesOutAMissingAuthor)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    auto* title = Window().findChild<QLabel*>(QStringLiteral("PnlTitle"));
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return title->text() == QStringLiteral("Tides"); }, 3000))
        << title->text().toStdString();
    Shot(QStringLiteral("header"));
    for (const char* name : { "PnlLblAuthor", "PnlAuthor", "btnEMail" }) {
        auto* widget = Window().findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_FALSE(widget->isVisible()) << name << " shows without an author";
    }
}

// The Highlights list says in a line why it is empty.
TEST_F(EditorFaultsJourney, AnEmptyHighlightsListSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QToolButton* highlights = nullptr;
    for (QToolButton* button : Window().findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Highlights"))
            highlights = button;
    ASSERT_NE(highlights, nullptr);
    QTest::mouseClick(highlights, Qt::LeftButton);
    TPaneHighlights* pane = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (pane = OxFindShown<TPaneHighlights>(&Window())); }, 5000));
    QTest::qWait(200);
    Shot(QStringLiteral("empty highlights"));
    auto* line = OxFindShown<QLabel>(pane, QStringLiteral("lblEmptyList"));
    ASSERT_NE(line, nullptr) << "the empty list says nothing";
    EXPECT_TRUE(line->text().contains(QStringLiteral("No highlights")));
}

// A message file dropped from a file manager is named after its subject, not
// after its file.
TEST_F(EditorFaultsJourney, ADroppedMessageTakesItsSubject)
{
    const QString path = user.Path(QStringLiteral("msg-0042.eml"));
    ASSERT_NO_FATAL_FAILURE(OxWriteTideMessage(path));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Mail")));
    const QModelIndex folder = TreeRow(QStringLiteral("Mail"));
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }), Tree()->visualRect(folder).center()));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Mail")));
    const bool named = ListRow(QStringLiteral("Tide tables for March")).isValid();
    Shot(QStringLiteral("listed"));
    EXPECT_TRUE(named) << "the message is not named after its subject";
    EXPECT_FALSE(ListRow(QStringLiteral("msg-0042"), 0).isValid());
}

} // namespace
