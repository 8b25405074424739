#include "IEHighlighter.h"
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUDocHighlights.h"
#include "OxUIndexService.h"
#include "OxUMainWindow.h"
#include "OxUToolsText.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The status bar's Flash picture: the stop sign (5) says the page hides Flash.
int FlashPicture(QWidget* window)
{
    auto* panel = window->findChild<QLabel*>(QStringLiteral("StatusPanel4"));
    return panel ? panel->property("ImageIndex").toInt() : -1;
}

void WritePage(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><html><head><title>Harbour</title></head>"
               "<body><p>Boats leave the harbour at dawn.</p></body></html>");
}

class BrowserTabsJourneyTest : public JourneyTest {
protected:
    // Starts the program, makes the folder "Pages" and drops the page file
    // "harbour.html" on it from a file manager, kept as a reference to the
    // file or as a copy, as the dialog that asks is answered.
    void StartWithDroppedPage(bool copy)
    {
        const QString path = user.Path(QStringLiteral("harbour.html"));
        ASSERT_NO_FATAL_FAILURE(WritePage(path));
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Pages")));
        AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"), [copy](QWidget* dialog) {
            auto* content = dialog->findChild<QRadioButton*>(QStringLiteral("rbContent"));
            ASSERT_NE(content, nullptr);
            if (copy)
                QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, QPoint(5, content->height() / 2));
        });
        ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }),
            Tree()->visualRect(TreeRow(QStringLiteral("Pages"))).center()))
            << "the tree refused the file manager's drop";
        ASSERT_TRUE(DialogsAnswered());
        // The window manager gives the window back its focus once the dialog is gone.
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    }

    // File > Open on the tree row under the folder; the page in front once it
    // shows the words.
    TFormBrowser* OpenPage(const QString& folder, const QString& caption, const QString& words)
    {
        ExpandTreeRow(folder);
        ClickTreeRow(caption);
        Menu(QStringLiteral("File > Open"));
        TFormBrowser* page = nullptr;
        if (!OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000))
            return nullptr;
        return OxPageShows(page, words) ? page : nullptr;
    }
};

using BrowserTabsJourney = BrowserTabsJourneyTest;

// A list shown in the work area's tab in front with a row of the caption.
QAbstractItemView* ListInFrontWith(QTabWidget* tabs, const QString& caption, QModelIndex& row)
{
    QWidget* sheet = tabs ? tabs->currentWidget() : nullptr;
    if (!sheet)
        return nullptr;
    for (QAbstractItemView* view : sheet->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* model = view->model();
        if (!view->isVisible() || !model)
            continue;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int column = 0; column < model->columnCount(); ++column)
                if (model->index(r, column).data().toString() == caption) {
                    row = model->index(r, column);
                    return view;
                }
    }
    return nullptr;
}

// A page file dropped from a file manager is an ordinary page: opened in a
// tab, the status bar shows no "Flash hidden" sign, after a restart too.
TEST_F(BrowserTabsJourney, AnOrdinaryDroppedPageSaysNothingOfFlash)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedPage(false));

    TFormBrowser* page = OpenPage(QStringLiteral("Pages"), QStringLiteral("harbour.html"), QStringLiteral("dawn"));
    ASSERT_NE(page, nullptr) << "the dropped page did not show: " << TabCaptions().join(QLatin1Char('|')).toStdString();
    QTest::qWait(300);
    Shot(QStringLiteral("opened"));
    EXPECT_NE(FlashPicture(&Window()), 5) << "an ordinary page says it hides Flash";

    ASSERT_NO_FATAL_FAILURE(Restart());
    page = OpenPage(QStringLiteral("Pages"), QStringLiteral("harbour.html"), QStringLiteral("dawn"));
    ASSERT_NE(page, nullptr);
    QTest::qWait(300);
    Shot(QStringLiteral("opened after restart"));
    EXPECT_NE(FlashPicture(&Window()), 5) << "after a restart the page says it hides Flash";
}

// A page opened from a search's results, in a tab of the window, marks the
// search's words under a legend, as the e-mail view does; after a restart the
// same search and open mark them again.
TEST_F(BrowserTabsJourney, APageOpenedFromSearchResultsMarksTheSearchWords)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedPage(false));
    // Viewed once, the page's words go into the index.
    ASSERT_NE(OpenPage(QStringLiteral("Pages"), QStringLiteral("harbour.html"), QStringLiteral("dawn")), nullptr);
    TOxIndexService* index = Window().Core().IndexService();
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return index->GetNumPendingRequests() == 0 && index->IsIdle(); }, 60000));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        if (start == 1)
            ASSERT_NO_FATAL_FAILURE(Restart());
        auto* box = Window().findChild<QComboBox*>(QStringLiteral("cbSimpleSearch"));
        auto* search = Window().findChild<QToolButton*>(QStringLiteral("btnSimpleSearch"));
        ASSERT_TRUE(box && search && box->isVisible());
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        Type(QStringLiteral("harbour"));
        AnswerNextDialog(QStringLiteral("Search complete"), QStringLiteral("OK"));
        QTest::mouseClick(search, Qt::LeftButton);
        ASSERT_TRUE(DialogsAnswered());
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
        QModelIndex row;
        QAbstractItemView* results = nullptr;
        ASSERT_TRUE(OxWaitUntil(
            [&] { return (results = ListInFrontWith(MainTabs(), QStringLiteral("harbour.html"), row)) != nullptr; },
            20000))
            << "the search did not list the page: " << TabCaptions().join(QLatin1Char('|')).toStdString();
        Shot(QStringLiteral("found"));
        ASSERT_NO_FATAL_FAILURE(OxClickListRow(results, row));
        // In a tab of its own: the page is opened anew, not brought to the front.
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open In > New tab")));
        TFormBrowser* page = nullptr;
        ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000))
            << TabCaptions().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(OxPageShows(page, QStringLiteral("dawn")));
        const bool marked = OxPageShows(page, QStringLiteral("These search terms have been highlighted"), 10000);
        Shot(QStringLiteral("opened"));
        EXPECT_TRUE(marked) << "the page does not mark the search's words";
    }
}

// A stored page highlighted by an earlier build has its highlight under the
// temporary file that showed it then. Opened now, the page takes that record
// over under its own address: after a restart the Highlights pane names the
// item's address and no temporary file.
TEST_F(BrowserTabsJourney, HighlightsUnderAnEarlierTemporaryNameComeToTheirPage)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedPage(true));

    // What an earlier build stored: the page's record and one highlight under
    // the temporary file it was shown from.
    const QString earlier = QStringLiteral("file:///run/user/1000/corvelle/pageQx31Zt.mht");
    TOxIEHighlightStorageRepository& storage = DocHighlights().HighlightStorage();
    storage.AddDocument(earlier, QStringLiteral("Harbour"), QStringLiteral("<p>Boats leave the harbour at dawn.</p>"));
    TOxHighlightInfo highlight;
    highlight.Id = NewGUIDString();
    highlight.Text = QStringLiteral("harbour");
    highlight.FirstPart = { QStringLiteral("harbour"), 0 };
    highlight.LastPart = { QStringLiteral("harbour"), 0 };
    storage.AddHighlight(earlier, highlight);
    ASSERT_TRUE(storage.DocumentExists(earlier));

    TFormBrowser* page = OpenPage(QStringLiteral("Pages"), QStringLiteral("harbour.html"), QStringLiteral("dawn"));
    ASSERT_NE(page, nullptr) << TabCaptions().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(OxWaitUntil([&] { return !storage.DocumentExists(earlier); }, 10000))
        << "the earlier record stays under the temporary name";
    Shot(QStringLiteral("opened"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    QToolButton* highlights = nullptr;
    for (QToolButton* button : Window().findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == QLatin1String("Highlights"))
            highlights = button;
    ASSERT_NE(highlights, nullptr);
    QTest::mouseClick(highlights, Qt::LeftButton);
    QString listed;
    OxWaitUntil(
        [&] {
            listed = OxShownListTexts(&Window()).join(QLatin1Char('\n'));
            return listed.contains(QLatin1String("cv://"));
        },
        10000);
    Shot(QStringLiteral("highlights pane"));
    EXPECT_TRUE(listed.contains(QLatin1String("cv://"))) << "the pane does not name the item's address: "
                                                         << listed.toStdString();
    EXPECT_FALSE(listed.contains(QLatin1String("corvelle/page"))) << "the pane names a temporary file";
}

} // namespace
