// The "Note" page of the properties dialog over real repositories: what it
// shows, what it stores, and when it adds no page.
#include "OxFormModifyNote.h"
#include "OxFormNoteEditor.h"
#include "OxRichTextEdit.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMainCmdH.h"
#include "OxUNoteContent.h"
#include "OxUNoteEditorPlugIn.h"
#include "OxUNotesCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sets up repositories with a note handler on top. The handler is made after the base class is
// ready and released before the base class tears down, and the locale is fixed in between.
class ModifyNoteTest : public CmdTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base class only leaves the base method. This wrapper stops here
        // too, so that no handler is made on a half-built set-up.
        ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
        // The default locale holds for the whole process, and the page formats its numbers and
        // dates with it. TearDown puts the system's locale back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        handler = std::make_unique<TOxNotesCmdH>();
        handler->OnShowEditor = [](TFormNoteEditor* editor) { editor->show(); };
    }
    void TearDown() override
    {
        handler.reset();
        QLocale::setDefault(QLocale::system());
        CmdTest::TearDown();
    }

    // Stores a committed note by "Ann" with the given HTML as content, and returns the
    // relationship that places it under the root. Tests take the relationship id from it, and the
    // note's own id through GetToItemRQId.
    std::shared_ptr<IOxCvRelationship> NewNote(const QByteArray& content)
    {
        std::shared_ptr<IOxCvRelationship> place;
        IOxCvItemPtr item = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Counted"), &place);
        auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(item);
        note->SetNoteFormat(1);
        note->SetContentFromString(OxNoteContentFromHtml(QString::fromUtf8(content)));
        note->SetAuthor(QStringLiteral("Ann"));
        Commit();
        return place;
    }

    QString Shown(QTabWidget& pages, const QString& name)
    {
        auto* label = pages.findChild<QLabel*>(name);
        // The marker keeps a missing label apart from a label with empty text.
        return label ? label->text() : QStringLiteral("(none)");
    }

    std::unique_ptr<TOxNotesCmdH> handler;
};

TEST(NotePageTexts, SizeDatesAndCountsFollowTheLocale)
{
    // This test does not use the fixture, so it sets and restores the locale itself.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(OxNoteSizeText(1234567), QStringLiteral("1,234,567 Bytes"));
    EXPECT_EQ(OxNoteSizeText(12), QStringLiteral("12 Bytes"));
    EXPECT_EQ(OxNoteWordCountText(12345), QStringLiteral("12,345"));
    // A date that was never set reads as "Unknown", not as the zero day.
    EXPECT_EQ(OxNoteDateText(TOxDateTime()), QStringLiteral("Unknown"));
    const QDateTime utc(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    const QString shown = OxNoteDateText(TOxDateTime::FromDateTime(utc));
    EXPECT_TRUE(shown.contains(QStringLiteral("2024"))) << shown.toStdString();
    // The text is expected in local time, so the expected value is converted the same way and
    // holds in any time zone. The year checked above is safe as well: no zone moves 5 March into
    // another year.
    EXPECT_TRUE(shown.contains(QLocale().toString(utc.toLocalTime().time(), QLocale::LongFormat)));
    QLocale::setDefault(QLocale::system());
}

TEST_F(ModifyNoteTest, OneNoteGetsThePageWithItsValuesAndStoresTrimmedFields)
{
    auto place = NewNote(R"(<html><body><p>one two three</p></body></html>)");
    TOxNoteEditorPlugIn plugIn;
    int modified = 0;
    plugIn.OnModified = [&](TOxNoteEditorPlugIn*) { ++modified; };
    plugIn.SetIds(QList<TOxRQId> { place->GetRQId() });
    QTabWidget pages;
    pages.resize(420, 360);
    plugIn.AddPages(&pages);
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.tabText(0), QStringLiteral("Note"));
    // The tab widget is not shown yet, so isVisible would be false for everything. isVisibleTo
    // asks whether the panel would appear together with its parent.
    EXPECT_FALSE(pages.findChild<QWidget*>(QStringLiteral("pnlNameHolder"))->isVisibleTo(&pages));
    EXPECT_EQ(Shown(pages, QStringLiteral("lblWordCount")), QStringLiteral("3"));
    EXPECT_EQ(Shown(pages, QStringLiteral("lblLastAccess")), QStringLiteral("Unknown"));
    EXPECT_TRUE(Shown(pages, QStringLiteral("lblFileSize")).endsWith(QStringLiteral(" Bytes")));
    // Filling the fields from the note must not count as a change by the user.
    EXPECT_EQ(modified, 0);
    pages.show();
    OxSaveScreenshot(&pages, QStringLiteral("note-properties"));

    auto* author = pages.findChild<QLineEdit*>(QStringLiteral("edAuthor"));
    auto* email = pages.findChild<QLineEdit*>(QStringLiteral("edAuthorEmail"));
    EXPECT_EQ(author->text(), QStringLiteral("Ann"));
    EXPECT_EQ(author->maxLength(), 100);
    EXPECT_EQ(email->maxLength(), 250);
    author->setFocus();
    author->selectAll();
    // The old author is selected, so the typing replaces "Ann" instead of adding to it.
    QTest::keyClicks(author, QStringLiteral("  Bob  "));
    email->setText(QStringLiteral(" bob@example.org "));
    EXPECT_GT(modified, 0);
    // Starts as false, so the true below must come from the plug-in.
    bool allow = false;
    plugIn.DlgConfigValidate(allow);
    EXPECT_TRUE(allow);
    // Validation already writes the trimmed text back into the field, before DlgConfigUpdate
    // stores it.
    EXPECT_EQ(author->text(), QStringLiteral("Bob"));
    plugIn.DlgConfigUpdate();
    auto stored = std::dynamic_pointer_cast<IOxCvNoteItem>(Item(place->GetToItemRQId(), true));
    EXPECT_EQ(stored->GetAuthor(), QStringLiteral("Bob"));
    EXPECT_EQ(stored->GetAuthorEmail(), QStringLiteral("bob@example.org"));
}

TEST_F(ModifyNoteTest, TheOpenEditorsCountIsTakenAndTwoIdsGiveNoPage)
{
    auto place = NewNote(R"(<html><body><p>one</p></body></html>)");
    handler->OpenItem(FindRelship(place->GetRQId()), olocDefault, olmDefault, omodDefault);
    TFormNoteEditor* editor = handler->GetOpenNoteEditor(place->GetToItemRQId());
    ASSERT_NE(editor, nullptr);
    editor->NoteEditor()->setFocus();
    QTest::keyClicks(editor->NoteEditor(), QStringLiteral(" more words"));
    // The stored note has one word. Three is "one" plus the two words just typed, so the count
    // comes from the open editor although nothing was saved.
    EXPECT_EQ(OxCountNoteWords(place->GetRQId()), 3);

    TOxNoteEditorPlugIn plugIn;
    // The same id twice still makes two entries, and the page is added for a single one only.
    plugIn.SetIds(QList<TOxRQId> { place->GetRQId(), place->GetRQId() });
    QTabWidget pages;
    plugIn.AddPages(&pages);
    EXPECT_EQ(pages.count(), 0);
    // Without a page there is nothing to validate, and closing the dialog must stay allowed.
    bool allow = true;
    plugIn.DlgConfigValidate(allow);
    EXPECT_TRUE(allow);
}

TEST_F(ModifyNoteTest, TheHandlersPropertiesDialogShowsAndStoresTheNotePage)
{
    auto place = NewNote(R"(<p>one two</p>)");
    TOxRQIdList ids;
    ids.Add(place->GetRQId());
    // Has to be set up before EditItemProperties, which runs a modal dialog and returns only after
    // it closes. The steps run while the dialog is open, and the click on btnOK ends it.
    OxWhenModal([] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_NE(form, nullptr);
        auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(pages->count() - 1), QStringLiteral("Note"));
        EXPECT_EQ(pages->findChild<QLabel*>(QStringLiteral("lblWordCount"))->text(), QStringLiteral("2"));
        pages->findChild<QLineEdit*>(QStringLiteral("edAuthor"))->setText(QStringLiteral(" Cy "));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    TOxCmdHUndoData* undoData = nullptr;
    EXPECT_TRUE(handler->EditItemProperties(ids, OxItemTypeNote, undoData));
    // The undo data comes back through a plain pointer that the caller has to free. It must not be
    // null, since the author was changed.
    std::unique_ptr<TOxCmdHUndoData> owned(undoData);
    EXPECT_TRUE(owned);
    auto stored = std::dynamic_pointer_cast<IOxCvNoteItem>(Item(place->GetToItemRQId(), true));
    EXPECT_EQ(stored->GetAuthor(), QStringLiteral("Cy"));
}

TEST_F(ModifyNoteTest, WithoutReadRightTheCountIsUnknownAndNothingOpens)
{
    auto place = NewNote(R"(<p>secret words here</p>)");
    // The rights as the main handler answers them: read refused.
    TOxMainCmdH main;
    // Refuses a request as soon as it includes the read right, and grants those that do not.
    main.OnCheckItemAccess = [](const IOxCvItemPtr&, quint32 rights) { return (rights & OxAccessRead) == 0; };
    int counted = 0;
    // The counter would answer 3, so "Unknown" together with zero calls shows that the right is
    // checked before the words are counted.
    const TOxNotePageValues values = OxReadNotePage(place->GetRQId(), [&](const TOxRQId&) {
        ++counted;
        return 3;
    });
    EXPECT_EQ(values.WordCount, QStringLiteral("Unknown"));
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(handler->GetOpenNoteEditor(place->GetToItemRQId()), nullptr);
}

TEST_F(ModifyNoteTest, NoNoteOrAnotherItemRaise)
{
    std::shared_ptr<IOxCvRelationship> folder;
    // A folder that exists, so the error below is about the kind of item and not about a missing
    // one.
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Folder"), &folder);
    Commit();
    // Two separate codes: 300 when the id is null, 302 when it leads to an item that is not a
    // note. Both are raised although no counting function is given.
    EXPECT_EQ(ErrorCodeOf([] { OxReadNotePage(NullRQId, {}); }), 300);
    EXPECT_EQ(ErrorCodeOf([&] { OxReadNotePage(folder->GetRQId(), {}); }), 302);
    EXPECT_EQ(
        OxMessageOf<Exception>([&] { OxReadNotePage(folder->GetRQId(), {}); }), QStringLiteral("Item is not a note."));
}

} // namespace
