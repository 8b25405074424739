/*
 * Drives the assembled main window through its named actions to open, edit and import documents.
 * Items are added under the root and committed, then selected in the navigation tree, and the
 * triggered action works on that selection. Pages and editors load asynchronously, so their
 * results are polled for with a time limit. Dialogs that would wait for a user are replaced by
 * hooks on the document command handler, by queued prompter answers or by a timer that clicks the
 * button.
 */
#include "OxFormBrowser.h"
#include "OxFormHtmlEditor.h"
#include "OxFormMain.h"
#include "OxFormRefOrContent.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeView.h"
#include "support/OxDocumentsWindowTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The assembled window with the document layer, as the program starts it.
class DocOpenFromWindowTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
    }
    // Adds a file item whose content is a small MHT document and returns its place in the tree,
    // not the item, because selection goes by the place's id. The content is set before the
    // commit, so the window gets the item complete.
    std::shared_ptr<IOxCvRelationship> StoredPage(const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = AddChild(RootItem(), OxItemTypeFile, caption, &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetContentFileExtn(QStringLiteral("mht"));
        file->SetIsContentStored(true);
        file->SetContentFromString("MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                                   "<html><head><title>Stored</title></head><body>kept</body></html>\r\n");
        CommitMainUpdates();
        return place;
    }
    void SelectPlace(const std::shared_ptr<IOxCvRelationship>& place)
    {
        // The node is waited for, since the tree may not show a newly committed item yet. A failed
        // ASSERT leaves only this helper.
        TOxNavNode* node = WaitForNode(place->GetRQId());
        ASSERT_NE(node, nullptr);
        SelectNode(node);
    }
    template <typename T> QList<T*> Forms() const { return window->findChildren<T*>(); }
    // The root is looked up again by its id on each call, so captions read after an undo or redo
    // are not taken from an item fetched earlier.
    QStringList RootCaptions()
    {
        QStringList captions;
        auto children = FindItem(RootItem()->GetRQId(), true)->GetRelationshipsIterator(1, 2);
        for (children->First(); !children->IsDone(); children->Next())
            captions << children->GetCurrent()->GetCaption();
        return captions;
    }
};

} // namespace

TEST_F(DocOpenFromWindowTest, AStoredPageOpensInAPageFromItsIdFileAndForEditingInOneEditorTab)
{
    Start();
    const auto place = StoredPage(QStringLiteral("Stored page"));
    SelectPlace(place);
    Trigger(QStringLiteral("actOpen"));
    // The shown file is named after the item's id, not its caption, so the test looks for the
    // entity id plus ".mht" among the locations of the open pages.
    const QString name = place->GetToItemRQId().EntityId + QStringLiteral(".mht");
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            for (TFormBrowser* page : Forms<TFormBrowser>())
                if (QFileInfo(page->Location()).fileName() == name)
                    return true;
            return false;
        },
        30000))
        << "shown from the file named by the item's id";

    SelectPlace(place);
    Trigger(QStringLiteral("actOpenEditMain"));
    ASSERT_TRUE(OxWaitUntil([&] { return Forms<TFormHtmlEditor>().size() == 1; }, 30000));
    EXPECT_EQ(Forms<TFormHtmlEditor>().at(0)->ItemId(), place->GetToItemRQId());
    SelectPlace(place);
    Trigger(QStringLiteral("actOpenEditMain"));
    // No new editor is the expected result, so there is no condition to wait for. The pause gives
    // a wrongly opened second tab time to appear before the count is taken.
    QTest::qWait(200);
    EXPECT_EQ(Forms<TFormHtmlEditor>().size(), 1) << "the open editor is reused";
}

TEST_F(DocOpenFromWindowTest, AnEditorTabTakesTheWindowsZoomButNoTextSize)
{
    Start();
    const auto place = StoredPage(QStringLiteral("Edited page"));
    SelectPlace(place);
    Trigger(QStringLiteral("actOpenEditMain"));
    ASSERT_TRUE(OxWaitUntil([&] { return Forms<TFormHtmlEditor>().size() == 1; }, 30000));
    TFormHtmlEditor* editor = Forms<TFormHtmlEditor>().at(0);
    QAction* zoom = window->Actions()->Action(QStringLiteral("actOpticalZoom200"));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The action state is recomputed inside the poll, so the wait sees the zoom become
            // enabled when the editor is ready.
            window->Actions()->UpdateActions();
            return zoom->isEnabled();
        },
        30000))
        << "once the editor has loaded";
    // Checked after the zoom is enabled, so the disabled text size cannot be put down to an editor
    // that is still loading.
    EXPECT_FALSE(window->Actions()->Action(QStringLiteral("actTextZoomLarge"))->isEnabled());
    zoom->trigger();
    EXPECT_EQ(editor->Zoom(), 200);
    window->Actions()->UpdateActions();
    EXPECT_TRUE(zoom->isChecked());
}

TEST_F(DocOpenFromWindowTest, FilesChosenForImportBecomeItemsAndUndoTakesThemAway)
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("imported.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    // Closing flushes the text to disk before the import reads the file.
    file.close();
    Start();
    ASSERT_NE(DocCmdH(), nullptr);
    int chosen = 0;
    // Stands in for the file dialog: it fills in the path and returns true for a confirmed choice.
    // The counter shows that the import asked exactly once.
    DocCmdH()->FilesToImport = [&](QStringList& paths) {
        ++chosen;
        paths = QStringList { path };
        return true;
    };
    // The reference-or-content form, answered whenever it is the modal one.
    int answered = 0;
    QTimer answer;
    // Trigger does not return while the form is modal, but the form's own event loop keeps timers
    // running, so the form can be answered from here. Other modal windows are left alone because
    // the object name is compared.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == QLatin1String("FormRefOrContent"))
            if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOK"))) {
                ++answered;
                ok->click();
            }
    });
    answer.start(50);
    Trigger(QStringLiteral("actDocImportFilesAsTopics"));
    answer.stop();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(RootCaptions().contains(QStringLiteral("imported.txt")));
    Trigger(QStringLiteral("actUndo"));
    // The import must come off in a single undo step, and one redo must bring the item back.
    EXPECT_FALSE(RootCaptions().contains(QStringLiteral("imported.txt")));
    Trigger(QStringLiteral("actRedo"));
    EXPECT_TRUE(RootCaptions().contains(QStringLiteral("imported.txt")));
}

TEST_F(DocOpenFromWindowTest, AFavoritesFolderImportsFromTheMenuWithUndo)
{
    QTemporaryDir favorites;
    QDir().mkpath(favorites.filePath(QStringLiteral("Favorites/News")));
    QFile shortcut(favorites.filePath(QStringLiteral("Favorites/News/Paper.url")));
    ASSERT_TRUE(shortcut.open(QIODevice::WriteOnly));
    // A shortcut file is INI text with the address under URL. It lies in a subfolder, so the
    // import has a folder level to walk through.
    shortcut.write("[InternetShortcut]\r\nURL=https://paper.example/\r\n");
    shortcut.close();
    Start();
    ASSERT_NE(DocCmdH(), nullptr);
    DocCmdH()->FavoritesFolder = [&](QString& folder) {
        folder = favorites.filePath(QStringLiteral("Favorites"));
        return true;
    };
    // Queued before the trigger, because the prompt comes up while the import is running.
    prompter.Answer(mrOk);
    Trigger(QStringLiteral("actDocImportIEFavorites"));
    // The imported tree hangs under one item named after the chosen folder, so checking that
    // caption is enough to see it come and go.
    EXPECT_TRUE(RootCaptions().contains(QStringLiteral("Favorites")));
    Trigger(QStringLiteral("actUndo"));
    EXPECT_FALSE(RootCaptions().contains(QStringLiteral("Favorites")));
}
