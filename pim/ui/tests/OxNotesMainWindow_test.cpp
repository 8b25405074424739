// The notes handler in the assembled main window: installed by InstallPimUi,
// reached through the Note Tools' new-note action as the user does.
#include "OxFormNoteEditor.h"
#include "OxMainActions.h"
#include "OxNoteSpellDialogs.h"
#include "OxPaneNotes.h"
#include "OxPanePageCtrls.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUNoteContent.h"
#include "OxUNotesCmdH.h"
#include "OxUPimUi.h"
#include "OxUSpellCheckSettings.h"
#include "OxUiTestSupport.h"
#include "OxXMLStore.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// Adds the PIM interface to the main window fixture and gives the tests two helpers: Select sets
// what a command will work on, and Enabled asks the window whether the command is on offer for it.
// SetUp doesn't start the window, so a test calls Start() before it touches the tree or the notes
// handler.
class NotesWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns from that function alone. The macro passes
        // it on, so that InstallPimUi() doesn't run on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallPimUi();
    }

    TOxNavTreeRec* Tree() { return window->Core().TopNavTree(); }

    // Replaces the tree's selection: the old one is cleared, then each node's row is added to it.
    // An empty list therefore leaves nothing selected, which WhereANewNoteMayGo uses as a case of
    // its own. The tree takes the focus first, as it would from a click. Nodes must already be in
    // the model, so tests wait for them before calling this.
    void Select(const QList<TOxNavNode*>& nodes)
    {
        auto* view = qobject_cast<QAbstractItemView*>(Tree()->TreeView.data());
        view->setFocus();
        view->selectionModel()->clearSelection();
        for (TOxNavNode* node : nodes)
            view->selectionModel()->select(
                Tree()->TreeModel->IndexOf(node), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Updates the action before reading it, so that the answer fits the selection and focus of
    // this moment and not those of an earlier update. The name must belong to an action the window
    // has.
    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }
};

TEST_F(NotesWindowTest, NewNoteFromTheNoteToolsThreeTimes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NE(NotesCmdH(), nullptr);
    EXPECT_EQ(CmdHandler(chkNotes), NotesCmdH());
    std::shared_ptr<IOxCvRelationship> place;
    // Two ids matter from here on: the relationship in place identifies the tree node, while
    // folder is the item under which the new notes are looked up.
    const IOxCvItemPtr folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Plans"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    Select({ node });
    for (int i = 0; i < 3; ++i) {
        // Selected again in each round, so that every note gets the same target whatever the round
        // before did to the selection.
        Select({ node });
        ASSERT_TRUE(Enabled(QStringLiteral("actNtNewNote"))) << i;
        Trigger(QStringLiteral("actNtNewNote"));
        // Lets events queued by the command run before the next round starts.
        QCoreApplication::processEvents();
    }
    QStringList captions;
    // A caption is collected if a child of that name is held by the folder, so the count of 3
    // needs all three names: the second and third note must have been numbered to keep them apart
    // from the first.
    for (const QString& caption :
        { QStringLiteral("New Note"), QStringLiteral("New Note (2)"), QStringLiteral("New Note (3)") })
        if (FindChildRelshipByCaption(folder, OxNaturesHolding, caption, true))
            captions << caption;
    EXPECT_EQ(captions.size(), 3);

    // The last one opens in an editor tab, is written in and saved.
    std::shared_ptr<IOxCvRelationship> made
        = FindChildRelshipByCaption(folder, OxNaturesHolding, QStringLiteral("New Note (3)"), true);
    ASSERT_NE(made, nullptr);
    NotesCmdH()->OpenItem(made, olocDefault, olmDefault, omodDefault);
    // The editor is found by the id of the note itself, not by that of the relationship it was
    // opened through.
    TFormNoteEditor* editor = NotesCmdH()->GetOpenNoteEditor(made->GetToItemRQId());
    ASSERT_NE(editor, nullptr);
    int control = -1;
    int tab = -1;
    EXPECT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(editor, control, tab));
    editor->NoteEditor()->setFocus();
    QTest::keyClicks(editor->NoteEditor(), QStringLiteral("written in the window"));
    ASSERT_TRUE(Enabled(QStringLiteral("rvActionFontBold1")));
    // Bold goes to the selected text. Afterwards the cursor stands at the end of the selection,
    // and its charFormat() reports the last character typed.
    editor->NoteEditor()->selectAll();
    Trigger(QStringLiteral("rvActionFontBold1"));
    EXPECT_GE(editor->NoteEditor()->textCursor().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(editor->GetUndoCaption(), QStringLiteral("Formatting"));
    // The font lists follow the caret and set the selection's font.
    const QList<QComboBox*> sizes = window->Actions()->Combos(QStringLiteral("miNtFontSize"));
    ASSERT_FALSE(sizes.isEmpty());
    // Qt emits textActivated for a choice made by the user, not for a text set by code, so the
    // test emits it by hand to stand for picking 18 from the list.
    Q_EMIT sizes.first()->textActivated(QStringLiteral("18"));
    EXPECT_EQ(qRound(editor->NoteEditor()->textCursor().charFormat().fontPointSize()), 18);
    // The selection is dropped before the size is changed to 11. With a selection,
    // mergeCurrentCharFormat would restyle the selected text; without one it changes the format at
    // the caret, which is what the list has to follow.
    QTextCursor caret = editor->NoteEditor()->textCursor();
    caret.clearSelection();
    editor->NoteEditor()->setTextCursor(caret);
    editor->NoteEditor()->setCurrentCharFormat(caret.charFormat());
    QTextCharFormat small;
    small.setFontPointSize(11);
    editor->NoteEditor()->mergeCurrentCharFormat(small);
    EXPECT_EQ(sizes.first()->currentText(), QStringLiteral("11"));
    ASSERT_TRUE(editor->SaveNote());
    // Looks the note up by its id instead of asking the editor, so the check covers what
    // SaveNote() handed over. It searches for the typed words because the content may carry
    // formatting around them.
    auto stored = std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(made->GetToItemRQId(), true));
    EXPECT_TRUE(QString::fromUtf8(stored->GetContentAsString()).contains(QStringLiteral("written in the window")));
    // Opening it again brings the same tab to the front.
    NotesCmdH()->OpenItem(made, olocDefault, olmDefault, omodDefault);
    // A second editor for the same note would make this 2.
    EXPECT_EQ(NotesCmdH()->NoteEditors().size(), 1);
    OxSaveScreenshot(window.get(), QStringLiteral("NoteEditorInWindow"));
}

TEST_F(NotesWindowTest, WhereANewNoteMayGo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const TOxRQId deletedItems { window->Core().DefaultInfoSvcs()->GetRepositoryId(), OxDeletedItemsFolderId };
    TOxNavNode* trash = nullptr;
    // The condition assigns while it polls, so trash holds the node found as soon as the wait
    // succeeds. The folder's id is the repository's id joined with the fixed id of "Deleted
    // Items".
    ASSERT_TRUE(OxWaitUntil([&] { return (trash = Tree()->TreeModel->FindNavNodeByItemRQId(deletedItems)); }, 10000));
    std::shared_ptr<IOxCvRelationship> a;
    std::shared_ptr<IOxCvRelationship> b;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("A"), &a);
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("B"), &b);
    TOxNavNode* nodeA = WaitForNode(a->GetRQId());
    TOxNavNode* nodeB = WaitForNode(b->GetRQId());
    ASSERT_TRUE(nodeA && nodeB);
    struct TCase {
        const char* Name;
        QList<TOxNavNode*> Selected;
        bool Enabled;
    };
    // One folder is a clear target and so is the root, which stands in when nothing is selected.
    // The trash is refused although it is a single node, and two nodes are refused although each
    // of them alone would do.
    const QList<TCase> cases = {
        { "one folder", { nodeA }, true },
        { "\"Deleted Items\"", { trash }, false },
        { "two nodes", { nodeA, nodeB }, false },
        { "nothing: the tree's root", {}, true },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        Select(row.Selected);
        EXPECT_EQ(Enabled(QStringLiteral("actNtNewNote")), row.Enabled);
    }
}

TEST_F(NotesWindowTest, ATemplateNoteGivesItsContent)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const IOxCvItemPtr templ = AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Template"));
    // The template's text is stored in the form a note keeps its content in, converted from HTML,
    // and committed before the target folder is made.
    std::dynamic_pointer_cast<IOxCvNoteItem>(templ)->SetContentFromString(
        OxNoteContentFromHtml(QStringLiteral("<p>from the template</p>")));
    CommitMainUpdates();
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Target"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    Select({ node });
    // The template applies for as long as this member is set. Resetting it straight after Trigger
    // relies on the note being made, content included, before Trigger returns.
    NotesCmdH()->TemplateItem = templ;
    Trigger(QStringLiteral("actNtNewNote"));
    NotesCmdH()->TemplateItem.reset();
    // The new note is still called "New Note": it takes over the template's content, not its
    // caption.
    auto made = FindChildRelshipByCaption(folder, OxNaturesHolding, QStringLiteral("New Note"), true);
    ASSERT_NE(made, nullptr);
    auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(made->GetToItemRQId(), true));
    EXPECT_TRUE(QString::fromUtf8(note->GetContentAsString()).contains(QStringLiteral("from the template")));
}

TEST_F(NotesWindowTest, SpellingAndThesaurusDialogs)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Spelling"), &place);
    NotesCmdH()->OpenItem(FindRelship(place->GetRQId()), olocDefault, olmDefault, omodDefault);
    TFormNoteEditor* editor = NotesCmdH()->GetOpenNoteEditor(place->GetToItemRQId());
    ASSERT_NE(editor, nullptr);
    editor->NoteEditor()->setPlainText(QStringLiteral("I am happy with teh result"));
    TPaneNotes* pane = NotesCmdH()->PaneNotes();
    // The words below can be judged only with a dictionary at hand, so the test stops here if the
    // checker has none open.
    ASSERT_TRUE(pane->Checker().IsOpen()) << "Debian's en_US";
    EXPECT_TRUE(editor->NoteEditor()->LiveSpelling());
    std::unique_ptr<TFormNoteSpellCheck> spell(TFormOxBase::Create<TFormNoteSpellCheck>(*pane, *editor->NoteEditor()));
    ASSERT_TRUE(spell->FindNext());
    EXPECT_EQ(spell->CurrentWord(), QStringLiteral("teh"));
    EXPECT_FALSE(spell->Suggestions()->findItems(QStringLiteral("the"), Qt::MatchExactly).isEmpty());
    spell->show();
    OxSaveScreenshot(spell.get(), QStringLiteral("NoteSpellCheck"));
    spell->Change(QStringLiteral("the"));
    // False means that no unknown word is left: "teh" was the only one, and its replacement
    // passes.
    EXPECT_FALSE(spell->FindNext());
    EXPECT_TRUE(editor->NoteEditor()->toPlainText().contains(QStringLiteral("with the result")));

    QTextCursor cursor(editor->NoteEditor()->document());
    cursor.setPosition(6);
    editor->NoteEditor()->setTextCursor(cursor);
    std::unique_ptr<TFormNoteThesaurus> thesaurus(
        TFormOxBase::Create<TFormNoteThesaurus>(*pane, *editor->NoteEditor()));
    auto found = thesaurus->Synonyms()->findItems(QStringLiteral("glad"), Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    thesaurus->Synonyms()->setCurrentItem(found.first());
    thesaurus->show();
    OxSaveScreenshot(thesaurus.get(), QStringLiteral("NoteThesaurus"));
    thesaurus->Replace();
    EXPECT_TRUE(editor->NoteEditor()->toPlainText().startsWith(QStringLiteral("I am glad with")));

    // The configuration dialog, from Tools > "Spell Check" and its
    // "Options..." button: live spelling switched off reaches the open
    // editor and the user's store, and the check goes on.
    editor->NoteEditor()->setPlainText(QStringLiteral("A secnd try"));
    editor->NoteEditor()->setFocus();
    // An ASSERT in the callbacks below leaves just the lambda it stands in. This flag is set at
    // the very end of the inner one, so the check after the trigger also fails if a callback never
    // ran or stopped early.
    bool configured = false;
    // Arranged before the menu entry is triggered, because a modal dialog keeps trigger() from
    // returning until it is closed. The inner callback is set up ahead of the "Options..." click
    // for the same reason.
    OxWhenModal([&] {
        auto* spelling = qobject_cast<TFormNoteSpellCheck*>(QApplication::activeModalWidget());
        ASSERT_NE(spelling, nullptr);
        EXPECT_EQ(spelling->CurrentWord(), QStringLiteral("secnd"));
        OxWhenModal([&] {
            auto* config = qobject_cast<TFormNoteSpellConfig*>(QApplication::activeModalWidget());
            ASSERT_NE(config, nullptr);
            OxSaveScreenshot(config, QStringLiteral("NoteSpellConfig"));
            // The check box is named after the number of its option, so its name is built from
            // soLiveSpelling itself.
            auto* live = config->findChild<QCheckBox*>(QStringLiteral("cbOption%1").arg(int(soLiveSpelling)));
            ASSERT_NE(live, nullptr);
            EXPECT_TRUE(live->isChecked());
            live->setChecked(false);
            QTest::mouseClick(config->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            configured = true;
        });
        QTest::mouseClick(spelling->findChild<QPushButton*>(QStringLiteral("btnOptions")), Qt::LeftButton);
        EXPECT_EQ(spelling->CurrentWord(), QStringLiteral("secnd")) << "checked again from the word shown";
        // Closes the spelling dialog, which lets the trigger below return.
        QTest::mouseClick(spelling->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    auto* tools = window->Actions()->Menu(QStringLiteral("mTools"));
    ASSERT_NE(tools, nullptr);
    QAction* spellEntry = nullptr;
    // The menu may hold the action itself or an entry that links to it by the OxLinkOf property,
    // so both forms are matched.
    for (QAction* entry : tools->actions())
        if (entry->objectName() == QLatin1String("rvActionAddictSpell31")
            || entry->property("OxLinkOf").toString() == QLatin1String("rvActionAddictSpell31"))
            spellEntry = entry;
    ASSERT_NE(spellEntry, nullptr);
    // The action is updated, but the entry in the menu is what gets checked and triggered next:
    // the entry has to follow its action's state.
    window->Actions()->UpdateAction(window->Actions()->Action(QStringLiteral("rvActionAddictSpell31")));
    ASSERT_TRUE(spellEntry->isEnabled());
    spellEntry->trigger();
    EXPECT_TRUE(configured);
    EXPECT_FALSE(editor->NoteEditor()->LiveSpelling());
    QString stored;
    // The text stays empty if the key or the value is missing. The check for that comes first, so
    // that a missing setting can't pass for one with live spelling switched off.
    ASSERT_TRUE(WithUserSettings(*locators, false, [&](TOxXMLStore& store) {
        if (TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("SpellChecker"), false))
            key->TryReadString(OxSpell::Options, stored);
    }));
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(OxSpellOptionsFromText(stored) & soLiveSpelling) << stored.toStdString();
}

// A note open in the split view opened for the main display moves its tab there.
TEST_F(NotesWindowTest, AnOpenNoteMovesToTheRequestedDisplay)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Moving"), &place);
    auto relationship = FindRelship(place->GetRQId());
    // Starts in the split view, which is page control 1; the main display is 0.
    NotesCmdH()->OpenItem(relationship, olocAuxPgCtl, olmDefault, omodDefault);
    TFormNoteEditor* editor = NotesCmdH()->GetOpenNoteEditor(place->GetToItemRQId());
    ASSERT_NE(editor, nullptr);
    TOxPageControlInfoList& pages = window->PanePageCtrls()->PageControlInfoList();
    int control = -1;
    int tab = -1;
    ASSERT_TRUE(pages.FindTabByForm(editor, control, tab));
    EXPECT_EQ(control, 1);
    NotesCmdH()->OpenItem(relationship, olocMainPgCtl, olmDefault, omodDefault);
    // The same pointer shows that the form was moved, not closed and created anew. Its tab is then
    // looked up afresh, as the earlier position no longer holds.
    EXPECT_EQ(NotesCmdH()->GetOpenNoteEditor(place->GetToItemRQId()), editor) << "the same editor";
    ASSERT_TRUE(pages.FindTabByForm(editor, control, tab));
    EXPECT_EQ(control, 0);
}

} // namespace
