#include "OxFormMain.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

using NoteJourney = JourneyTest;

// The format of the text from the start of the document's word, by its text.
bool IsBold(QTextDocument* document, const QString& word)
{
    const QTextCursor found = document->find(word);
    if (found.isNull())
        return false;
    QTextCursor inside(document);
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat().fontWeight() >= QFont::Bold;
}

// A folder and a note in it made from the menus, a bold word written, the
// bold turned off and more typed: after a restart the bold word is bold and
// the rest plain.
TEST_F(NoteJourney, BoldTextWrittenStaysBoldAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Trips")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Trips")));
    ClickTreeRow(QStringLiteral("Tides"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TOxRichTextEdit* editor = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000));
    Type(QStringLiteral("High water at "));
    Key(Qt::Key_B, Qt::ControlModifier);
    Type(QStringLiteral("noon"));
    Key(Qt::Key_B, Qt::ControlModifier);
    Type(QStringLiteral(" today"));
    Shot(QStringLiteral("written"));
    EXPECT_TRUE(IsBold(editor->document(), QStringLiteral("noon"))) << "turning bold off un-bolded the word";
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Trips")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    ASSERT_TRUE(OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000));
    ASSERT_TRUE(OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("today")); }, 5000))
        << editor->toPlainText().toStdString();
    EXPECT_TRUE(IsBold(editor->document(), QStringLiteral("noon")));
    EXPECT_FALSE(IsBold(editor->document(), QStringLiteral("today")));
    EXPECT_FALSE(IsBold(editor->document(), QStringLiteral("water")));
    Shot(QStringLiteral("read again"));
}

} // namespace
