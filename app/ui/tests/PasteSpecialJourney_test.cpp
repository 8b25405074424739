#include "OxFormMain.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

bool IsBold(QTextDocument* document, const QString& word)
{
    const QTextCursor found = document->find(word);
    if (found.isNull())
        return false;
    QTextCursor inside(document);
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat().fontWeight() >= QFont::Bold;
}

class PasteSpecialJourney : public JourneyTest {
protected:
    // The note opened from the tree with File > Open, the caret in its text.
    TOxRichTextEdit* OpenNote(const QString& note)
    {
        ClickTreeRow(note);
        Menu(QStringLiteral("File > Open"));
        TOxRichTextEdit* editor = nullptr;
        if (!OxWaitUntil([&] { return (editor = OxFindShown<TOxRichTextEdit>(&Window())); }, 5000))
            return nullptr;
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        return OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000) ? editor : nullptr;
    }

    // Edit > Paste Special, answered in its dialog: what it offers and which
    // entry it shows chosen are noted, the entry with the caption is clicked
    // (none: the one shown chosen is taken), then OK.
    void PasteSpecial(const QString& caption = QString())
    {
        Offered.clear();
        Preselected.clear();
        auto steps = std::make_shared<QList<TOxDialogStep>>();
        steps->append({ OxDialogNamed(QStringLiteral("FormPasteSpecial")), [this, caption](QWidget* dialog) {
                           auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ListBox"));
                           ASSERT_NE(list, nullptr);
                           for (int row = 0; row < list->count(); ++row)
                               Offered << list->item(row)->text();
                           if (!list->selectedItems().isEmpty())
                               Preselected = list->selectedItems().first()->text();
                           if (!caption.isEmpty()) {
                               const QList<QListWidgetItem*> found = list->findItems(caption, Qt::MatchExactly);
                               ASSERT_EQ(found.size(), 1) << caption.toStdString() << " is not offered";
                               QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                   list->visualItemRect(found.first()).center());
                           }
                           OxClickDialogButton(dialog, QStringLiteral("OK"));
                       } });
        OxPollDialogSteps(steps, QStringLiteral("PasteSpecialJourney"));
        Menu(QStringLiteral("Edit > Paste Special..."));
        EXPECT_TRUE(OxWaitUntil([steps] { return steps->isEmpty(); }, 10000)) << "no Paste Special dialog came";
        // The window manager gives the window back its activation.
        Window().activateWindow();
    }

    QStringList Offered;
    QString Preselected;
};

// A browser's copy (HTML and its text) pasted into a note with Edit > Paste
// Special: the dialog offers both, the HTML keeps its bold; a copy holding
// text alone is offered as text, chosen already. After a restart the note
// shows both pastes.
TEST_F(PasteSpecialJourney, ANoteTakesTheChosenFormOfABrowsersCopyAndKeepsItAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Trips")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides"), QStringLiteral("Trips")));
    TOxRichTextEdit* editor = OpenNote(QStringLiteral("Tides"));
    ASSERT_NE(editor, nullptr);

    QApplication::clipboard()->setMimeData(OxFirefoxSelectionDrag(QStringLiteral("<p><b>High water</b> at noon</p>"),
        QStringLiteral("High water at noon"), QStringLiteral("http://127.0.0.1:9/tides.html")));
    ASSERT_NO_FATAL_FAILURE(PasteSpecial(QStringLiteral("HTML Format")));
    EXPECT_EQ(Offered, (QStringList { QStringLiteral("HTML Format"), QStringLiteral("Unformatted Unicode Text") }));
    EXPECT_TRUE(Preselected.isEmpty()) << "with two forms one was chosen already: " << Preselected.toStdString();
    ASSERT_TRUE(OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("High water at noon")); }, 5000))
        << editor->toPlainText().toStdString();
    EXPECT_TRUE(IsBold(editor->document(), QStringLiteral("High water")));
    Shot(QStringLiteral("html pasted"));

    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == editor; }, 3000));
    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_End, Qt::ControlModifier));
    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_Return));
    QApplication::clipboard()->setText(QStringLiteral("Low water at dusk"));
    ASSERT_NO_FATAL_FAILURE(PasteSpecial());
    EXPECT_EQ(Offered, QStringList { QStringLiteral("Unformatted Unicode Text") });
    EXPECT_EQ(Preselected, QStringLiteral("Unformatted Unicode Text")) << "a lone form was not chosen already";
    ASSERT_TRUE(OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("Low water at dusk")); }, 5000))
        << editor->toPlainText().toStdString();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Trips")));
    editor = OpenNote(QStringLiteral("Tides"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return editor->toPlainText().contains(QStringLiteral("Low water at dusk")); }, 5000))
        << editor->toPlainText().toStdString();
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("High water at noon")));
    EXPECT_TRUE(IsBold(editor->document(), QStringLiteral("High water")));
    EXPECT_FALSE(IsBold(editor->document(), QStringLiteral("Low water")));
    Shot(QStringLiteral("after restart"));
}

// An address copied from a browser's address bar (text alone), pasted on a
// folder with Edit > Paste Special: offered as the address and as text, the
// address chosen makes a link, there after a restart; chosen as text the
// same copy makes a note.
TEST_F(PasteSpecialJourney, AnAddressPastedOnAFolderAsTheAddressIsALinkAfterARestart)
{
    const QString address = QStringLiteral("http://127.0.0.1:9/tides.html");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    QApplication::clipboard()->setText(address);
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(PasteSpecial(QStringLiteral("UniformResourceLocatorW")));
    EXPECT_EQ(Offered, (QStringList { QStringLiteral("UniformResourceLocatorW"), QStringLiteral("Text") }));
    EXPECT_TRUE(Preselected.isEmpty()) << Preselected.toStdString();
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    const QString link = ListCaptionHolding(QStringLiteral("tides"));
    EXPECT_FALSE(link.isEmpty()) << "the address made no link";
    EXPECT_FALSE(ListRow(QStringLiteral("New Note"), 500).isValid()) << "the address became a note";
    Shot(QStringLiteral("link pasted"));

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(PasteSpecial(QStringLiteral("Text")));
    EXPECT_TRUE(ListRow(QStringLiteral("New Note")).isValid()) << "the address chosen as text made no note";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    EXPECT_EQ(ListCaptionHolding(QStringLiteral("tides")), link) << "the link is gone after a restart";
    EXPECT_TRUE(ListRow(QStringLiteral("New Note")).isValid());
    Shot(QStringLiteral("after restart"));
}

} // namespace
