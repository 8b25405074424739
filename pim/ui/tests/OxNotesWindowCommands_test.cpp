// The note editor's commands reached from the assembled main window's menus:
// printing, export, find and replace, and a keyword from the selection that
// the window's Undo takes back.
#include "OxFormNoteEditor.h"
#include "OxMainActions.h"
#include "OxNoteFindReplace.h"
#include "OxRichTextEdit.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNotesCmdH.h"
#include "OxUPimUi.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// Works on the note editor through the actions of the assembled window, with the PIM interface
// installed on top of the base fixture. Enabled updates an action before reading it, so its answer
// fits the current focus and selection, and KeywordCount shows what a command did to the item. The
// test calls Start() itself.
class NoteCommandsWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallPimUi();
    }

    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }

    // Looks the item up anew on each call and walks its extensions. The iterator takes a bit mask
    // of types, so the keyword type is shifted into its bit.
    static int KeywordCount(const TOxRQId& itemId)
    {
        int count = 0;
        const auto extensions = FindItem(itemId, true)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            ++count;
        return count;
    }
};

TEST_F(NoteCommandsWindowTest, TheMenusReachTheFocusedNotesPrintingFindingAndKeywords)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TOxNotesCmdH* handler = TOxNotesCmdH::Instance();
    ASSERT_NE(handler, nullptr);
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Menus"), &place);
    handler->OpenItem(place, olocDefault, olmDefault, omodDefault);
    TFormNoteEditor* editor = handler->GetOpenNoteEditor(place->GetToItemRQId());
    ASSERT_NE(editor, nullptr);
    TOxRichTextEdit* text = editor->NoteEditor();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("Saturn rings shine"));
    // Checked while the note's text has the focus, which is what these window commands are to act
    // on.
    for (const char* name :
        { "actPageSetup", "actPrint", "actPrintPreview", "actSaveAs", "actFindOnPage", "actFindNext", "actReplace" })
        EXPECT_TRUE(Enabled(QLatin1String(name))) << name;

    Trigger(QStringLiteral("actReplace"));
    TFormNoteFindReplace* dialog = editor->FindDialog();
    ASSERT_TRUE(dialog->isVisible());
    // A visible replacement field shows that the dialog opened for replacing and not just for
    // finding.
    EXPECT_TRUE(dialog->ReplaceEdit()->isVisible());
    OxSaveScreenshot(dialog, QStringLiteral("NoteFindReplace"));
    dialog->hide();

    // The dialog had the user's attention, so the focus goes back to the text before the next
    // command is asked for.
    text->setFocus();
    QTextCursor cursor(text->document());
    // A new cursor has its anchor at 0. Moving to 6 with the anchor kept selects "Saturn", the
    // keyword to be added.
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    ASSERT_TRUE(Enabled(QStringLiteral("actAddKeyword")));
    Trigger(QStringLiteral("actAddKeyword"));
    EXPECT_EQ(KeywordCount(place->GetToItemRQId()), 1);
    ASSERT_TRUE(Enabled(QStringLiteral("actUndo")));
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(KeywordCount(place->GetToItemRQId()), 0) << "the window's Undo takes the keyword back";

    // The context menu appends Attach Files and the window's keyword command.
    QStringList appended;
    // The size check catches an entry too many; the order of the two is left open.
    for (QAction* action : editor->PopupActions())
        appended << action->text();
    EXPECT_EQ(appended.size(), 2);
    EXPECT_TRUE(appended.contains(QStringLiteral("Attach Files...")));
    EXPECT_TRUE(appended.contains(QStringLiteral("Add keyword for this item")));
}

} // namespace
