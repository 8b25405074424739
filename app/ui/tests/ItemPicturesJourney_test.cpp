// An item's picture is the same wherever the window shows it: beside item 1
// of a new association, in the Properties dialog and in a note's attachment
// strip, each as the navigation tree draws the item.
#include "OxFormMain.h"
#include "OxFormNoteEditor.h"
#include "OxFrmSaveAtt.h"
#include "OxItemIcons.h"
#include "OxNoteAttachments.h"
#include "OxRichTextEdit.h"
#include "OxTestSupport.h"
#include "OxUNavTreeList.h"
#include "OxUiTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ItemPicturesJourney : public JourneyTest {
protected:
    // The tree's picture of the row, at the size a place draws it.
    QImage TreePicture(const QString& caption, int size)
    {
        const QString name = TreeRow(caption).data(TOxNavTreeModel::IconNameRole).toString();
        return OxNamedItemIcon(name).pixmap(size, size).toImage();
    }

    // The picture a label of the dialog that the menu path opens shows for
    // the selected row; the dialog is cancelled.
    QImage DialogPicture(const QString& path, const QString& dialogName, const QString& labelName)
    {
        auto steps = std::make_shared<QList<TOxDialogStep>>();
        const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
        QImage shown;
        *steps << TOxDialogStep { OxDialogNamed(dialogName), [&](QWidget* dialog) {
                                     auto* label = dialog->findChild<QLabel*>(labelName);
                                     // A task's dialog opens on its own page, the
                                     // picture's page behind it.
                                     if (label)
                                         shown = label->pixmap().toImage();
                                     OxClickDialogButton(dialog, QStringLiteral("Cancel"));
                                 } };
        OxPollDialogSteps(steps, QStringLiteral("ItemPicturesJourney"));
        Menu(path);
        EXPECT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << path.toStdString();
        return shown;
    }

    QTemporaryDir files;
};

// A folder, a note, a task, a file and a web page: item 1's picture in the
// new-association dialog and the Properties dialog's picture are the tree's,
// and again after a restart.
TEST_F(ItemPicturesJourney, DialogsShowEachItemsPictureAsTheTreeDoes)
{
    const QString page = files.filePath(QStringLiteral("harbour.html"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><head><title>Harbour</title></head><body><p>Boats</p></body></html>");
    }
    auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), files.path() });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Charts")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));
    // A new task shows its Properties once named.
    AnswerNextDialog(QStringLiteral("Buoys Properties"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Task"), QStringLiteral("Buoys")));
    ASSERT_TRUE(DialogsAnswered());
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"));
    ASSERT_TRUE(
        Drop(Tree()->viewport(), FileManagerDrag({ page }), Tree()->visualRect(TreeRow(QStringLiteral("Charts"))).center()));
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxAddressDrag(server->Url(QStringLiteral("/files/harbour.html")), QStringLiteral("Tide tables")),
        Tree()->visualRect(TreeRow(QStringLiteral("Charts"))).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Charts")));
    // The link takes the page's title.
    ASSERT_TRUE(ListRow(QStringLiteral("Harbour")).isValid()) << "no link item named after the page";
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Charts")));

    const QString items[] = { QStringLiteral("Charts"), QStringLiteral("Tides"), QStringLiteral("Buoys"),
        QStringLiteral("harbour.html"), QStringLiteral("Harbour") };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const QString& caption : items) {
            SCOPED_TRACE(caption.toStdString());
            ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
            const QImage item1 = DialogPicture(QStringLiteral("File > New > Association..."),
                QStringLiteral("FormNewAssociation"), QStringLiteral("ImgFrom"));
            ASSERT_FALSE(item1.isNull()) << "no picture beside item 1";
            EXPECT_EQ(item1, TreePicture(caption, 16));
            const QImage properties = DialogPicture(
                QStringLiteral("File > Properties..."), QStringLiteral("FormEditItemProperties"), QStringLiteral("imgItem"));
            ASSERT_FALSE(properties.isNull()) << "no picture in Properties";
            EXPECT_EQ(properties, TreePicture(caption, 32));
        }
    };
    check("as made");
    // The folder is the one kind whose stored picture number is no item type.
    EXPECT_NE(TreePicture(QStringLiteral("Charts"), 16), TreePicture(QStringLiteral("harbour.html"), 16));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Charts")));
    check("after a restart");
}

// A file dropped on a note's text joins its attachment strip with a file
// item's picture from the tree, and keeps it when the note opens again after
// a restart; File > "Save Attachments..." then saves it where the user says.
TEST_F(ItemPicturesJourney, ANotesAttachmentShowsAFileItemsPicture)
{
    const QString plan = files.filePath(QStringLiteral("plan.html"));
    {
        QFile file(plan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body><p>Plan</p></body></html>");
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Charts")));
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"));
    ASSERT_TRUE(
        Drop(Tree()->viewport(), FileManagerDrag({ plan }), Tree()->visualRect(TreeRow(QStringLiteral("Charts"))).center()));
    ASSERT_TRUE(DialogsAnswered());
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Charts")));
    const QImage fileItem = TreePicture(QStringLiteral("plan.html"), 16);
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));

    const auto strip = [&]() -> QListWidget* {
        ClickTreeRow(QStringLiteral("Tides"));
        Menu(QStringLiteral("File > Open"));
        TFormNoteEditor* editor = nullptr;
        OxWaitUntil([&] { return (editor = OxFindShown<TFormNoteEditor>(&Window())) != nullptr; }, 10000);
        return editor ? editor->AttachmentStrip()->ListAttachments() : nullptr;
    };
    QListWidget* list = strip();
    ASSERT_TRUE(list);
    auto* editor = OxFindShown<TFormNoteEditor>(&Window());
    ASSERT_TRUE(Drop(editor->NoteEditor()->viewport(), FileManagerDrag({ plan })));
    ASSERT_TRUE(OxWaitUntil([&] { return list->count() == 1; }, 10000));
    EXPECT_EQ(list->item(0)->icon().pixmap(16, 16).toImage(), fileItem);
    Shot(QStringLiteral("attached"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    list = strip();
    ASSERT_TRUE(list);
    ASSERT_TRUE(OxWaitUntil([&] { return list->count() == 1; }, 10000));
    EXPECT_EQ(list->item(0)->icon().pixmap(16, 16).toImage(), fileItem);

    // The file chooser of one file answers with a place of the user's.
    const QString target = files.filePath(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(target));
    TfrmSaveAtt::OnChooseFile = [&](const QString&, const QString& name, const QString&, QString& path) {
        path = QDir(target).filePath(name);
        return true;
    };
    const auto forget = qScopeGuard([] { TfrmSaveAtt::OnChooseFile = nullptr; });
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("frmSaveAtt")),
        [](QWidget* dialog) { OxClickDialogButton(dialog, QStringLiteral("Save All")); } };
    OxPollDialogSteps(steps, QStringLiteral("ItemPicturesJourney"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Save Attachments...")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << "no save dialog";
    QFile saved(QDir(target).filePath(QStringLiteral("plan.html")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "<html><body><p>Plan</p></body></html>");
}

} // namespace
