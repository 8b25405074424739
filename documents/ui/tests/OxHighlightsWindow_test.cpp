/*
 * Drives the highlights pane, its navigator and its preview inside the real main window. ServePage
 * puts a page on disk for the HTTP server and also into the highlight storage, so a test can view
 * it stored or live. ShowPane then opens the pane and navigator, and selecting a row there brings
 * up the preview, which loads, paints and scrolls asynchronously. Tests therefore poll the
 * preview's state or the server's request log instead of checking straight after a selection. The
 * accessors look the panes up through the handler at each call, so they depend on SetUp and
 * ShowPane having run.
 */
#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxHighlightBrowser.h"
#include "OxNavHighlights.h"
#include "OxPaneHighlights.h"
#include "OxPaneHltPreview.h"
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUCommandsUi.h"
#include "OxUDocHighlights.h"
#include "OxUDocumentsUi.h"
#include "OxUHighlightsCmdH.h"
#include "support/OxDocumentsWindowTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QUuid>

#include <OxUiTestSupport.h>
#include <support/OxBrowserTestSupport.h>
#include <support/OxHttpTestServer.h>
#include <support/OxMainWindowTest.h>

#include <gtest/gtest.h>

namespace {

// The real main window with the document layer; pages served on loopback,
// their highlights written through the highlight storage.
class HighlightsWindowTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
        Start();
        handler = TOxHighlightsCmdH::Instance();
        ASSERT_NE(handler, nullptr);
        ASSERT_TRUE(root.isValid());
        QFile picture(root.filePath(QStringLiteral("pic.png")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(OxTestPng(8, 8));
    }

    // A page of the given paragraphs served from the root, stored with a
    // highlight on each of the first highlighted paragraphs.
    QString ServePage(const QString& name, int paragraphs, int highlighted, const QString& extra = {})
    {
        // The extra markup is appended after arg() has run, so percent signs in it are not taken
        // for placeholders. It lands ahead of the first paragraph.
        QString html = QStringLiteral("<html><head><title>%1</title></head><body>").arg(name) + extra;
        // The 800-pixel margins make even a short page taller than the view: five paragraphs take
        // over 4000 pixels, so reaching a later one needs real scrolling.
        for (int i = 1; i <= paragraphs; ++i)
            html += QStringLiteral("<p style=\"margin-bottom:800px\">Paragraph %1 of the page.</p>").arg(i);
        html += QStringLiteral("</body></html>");
        QFile file(root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
        // The name goes into the file path, the title and the URL unescaped, so keep it to
        // characters that are valid in each.
        const QString url = server->Url(QStringLiteral("/files/") + name);
        TOxIEHighlightStorageRepository& storage = DocHighlights().HighlightStorage();
        storage.AddDocument(url, name, CompressToBase64(html.toUtf8()));
        // Keep highlighted no larger than paragraphs, or the surplus highlights name text the page
        // does not contain.
        for (int i = 1; i <= highlighted; ++i) {
            TOxHighlightInfo info;
            info.Id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
            // The trailing "of" makes the text unique on the page: "Paragraph 1 of" does not match
            // inside "Paragraph 10 of", while "Paragraph 1" would. That is why Instance can stay 1
            // throughout.
            info.Text = QStringLiteral("Paragraph %1 of").arg(i);
            info.Instance = 1;
            info.Style = i % 2;
            info.AnnotationImage = QStringLiteral("003.gif");
            info.AnnotationText = QStringLiteral("note %1").arg(i);
            storage.AddHighlight(url, info);
        }
        return url;
    }
    TPaneHighlights* Pane() { return qobject_cast<TPaneHighlights*>(handler->PaneForm()); }
    TNavHighlights* Navigator() { return dynamic_cast<TNavHighlights*>(handler->Navigator()); }
    TPaneHltPreview* Preview() { return dynamic_cast<TPaneHltPreview*>(handler->PreviewPane()); }
    // An ASSERT in this helper returns from the helper alone, so a test that calls it carries on
    // after a failure here.
    void ShowPane()
    {
        auto* button = window->findChild<QAbstractButton*>(QStringLiteral("btnNavLarge0"));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_NE(Pane(), nullptr);
        ASSERT_NE(Navigator(), nullptr);
    }
    // Gives null when the name or the widget type does not match, and dereferences the navigator,
    // so call ShowPane first.
    template <typename T> T* Control(const char* name) { return Navigator()->findChild<T*>(QLatin1String(name)); }
    void ChooseHighlightsView()
    {
        Control<QRadioButton>("rdHHighlightView")->click();
        ASSERT_EQ(Pane()->GetCurrentLevel(), hlHighlights);
    }
    // Selects the row of the highlights list; the preview follows.
    void SelectHighlightRow(int row)
    {
        QTreeView* view = Pane()->HighlightsOnlyView();
        view->selectionModel()->setCurrentIndex(
            view->model()->index(row, HColText), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    TOxHighlightsCmdH* handler = nullptr;
    // Must stay declared before server, whose initializer reads root.path(). Members are destroyed
    // in reverse order, so the server also goes before its directory is removed.
    QTemporaryDir root;
    std::unique_ptr<TOxHttpTestServer> server
        = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root.path() });
};

TEST_F(HighlightsWindowTest, HighlightsOfAServedPageShowInPaneNavigatorAndPreview)
{
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString first = ServePage(QStringLiteral("first.html"), 5, 3);
    ServePage(QStringLiteral("second.html"), 2, 1);
    ShowPane();
    auto* mainArea = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
    ASSERT_TRUE(mainArea->currentWidget()->isAncestorOf(Pane())) << "the pane's tab is the active one";
    EXPECT_EQ(Control<QComboBox>("cboRepository")->currentText(), QStringLiteral("Core"));
    ASSERT_NE(handler->PaneHighlightsPopupMenu, nullptr) << "the window gives the pane its pop-up menu";
    EXPECT_EQ(Pane()->DocumentView()->model()->rowCount(), 2);

    ChooseHighlightsView();
    QTreeView* list = Pane()->HighlightsOnlyView();
    ASSERT_EQ(list->model()->rowCount(), 4);
    // The row is found by its text, so the test does not depend on the list's sort order. The
    // match is unique because second.html has a highlight on its first paragraph only.
    int row = -1;
    for (int i = 0; i < 4 && row < 0; ++i)
        if (list->model()->index(i, HColText).data().toString() == QStringLiteral("Paragraph 3 of"))
            row = i;
    ASSERT_GE(row, 0);
    SelectHighlightRow(row);
    ASSERT_NE(Preview(), nullptr);
    auto* auxArea = window->findChild<QTabWidget*>(QStringLiteral("pgCtlAux"));
    EXPECT_TRUE(auxArea->isAncestorOf(Preview())) << "the preview goes opposite the pane";
    const QString id = list->model()->index(row, HColHltId).data(OxHltValueRole).toString();
    // The scroll comes last, so once the id matches, the page is loaded and the painted spans can
    // be counted.
    ASSERT_TRUE(OxWaitUntil([&] { return Preview()->ScrolledToId == id; }, 60000));
    EXPECT_EQ(handler->PreviewedUrl, first);
    // The page's own markup has no span, so each one counted comes from painting. One span,
    // although the page stores three highlights, shows that this view paints just the selected
    // row.
    EXPECT_EQ(
        OxRunInAgentWorld(*Preview()->Host(), QStringLiteral("document.querySelectorAll('span[id]').length")).toInt(),
        1)
        << "the row's highlight is painted";
    // Two 800-pixel margins precede paragraph 3, which puts it beyond 1600 pixels. The limit of
    // 1000 leaves room for the part of the view above it.
    EXPECT_GT(OxRunInAgentWorld(*Preview()->Host(), QStringLiteral("window.scrollY")).toInt(), 1000)
        << "and scrolled into view";
    OxSaveScreenshot(Pane(), QStringLiteral("PaneHighlights"));
    OxSaveScreenshot(Navigator(), QStringLiteral("NavHighlights"));
    OxSaveScreenshot(Preview(), QStringLiteral("PaneHltPreview"));
}

TEST_F(HighlightsWindowTest, ThePreviewLoadsOnlyWhatItNavigatesToAndPicturesWhenWanted)
{
    ASSERT_TRUE(server->IsRunning());
    const QString picture = server->Url(QStringLiteral("/files/pic.png"));
    // The picture has an absolute address, so it points at the server even when the page is shown
    // from storage. No other.html is written, since the test looks at requests and not at replies.
    const QString url = ServePage(QStringLiteral("linked.html"), 3, 1,
        QStringLiteral("<img src=\"%1\"><a id=\"away\" href=\"other.html\">away</a>").arg(picture));
    ShowPane();
    // Has to precede the first selection, because that selection starts the load that could fetch
    // the picture.
    Control<QCheckBox>("chkDownloadImages")->setChecked(false);
    ChooseHighlightsView();
    SelectHighlightRow(0);
    ASSERT_NE(Preview(), nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return !Preview()->ScrolledToId.isEmpty(); }, 60000));
    EXPECT_FALSE(server->Requests(0, 500).join(QLatin1Char('\n')).contains(QStringLiteral("/files/pic.png")))
        << "with pictures off no picture is fetched";

    const QString shown = Preview()->Host()->LocationUrl().toString();
    OxRunInAgentWorld(*Preview()->Host(), QStringLiteral("document.getElementById('away').click(); true"));
    // A navigation that must not happen gives no signal to wait for, so a fixed pause gives it
    // time to show up.
    QTest::qWait(500);
    EXPECT_EQ(Preview()->Host()->LocationUrl().toString(), shown) << "a clicked link does not navigate";

    Control<QRadioButton>("rdPPLive")->click();
    ASSERT_TRUE(OxWaitUntil(
        [&] { return server->Requests(0, 100).join(QLatin1Char('\n')).contains(QStringLiteral("/files/linked.html")); },
        30000))
        << "Online loads the page from the server";
    EXPECT_TRUE(handler->PreviewIsLive);
    EXPECT_EQ(handler->PreviewedUrl, url);
    EXPECT_FALSE(server->Requests(0, 500).join(QLatin1Char('\n')).contains(QStringLiteral("/files/other.html")));

    // No row is selected again here: the check box change by itself has to bring the picture in.
    Control<QCheckBox>("chkDownloadImages")->setChecked(true);
    ASSERT_TRUE(OxWaitUntil(
        [&] { return server->Requests(0, 100).join(QLatin1Char('\n')).contains(QStringLiteral("/files/pic.png")); },
        30000))
        << "pictures load once they are wanted";
}

TEST_F(HighlightsWindowTest, SixtyHighlightsArePaintedInBatchesThenScrolled)
{
    ASSERT_TRUE(server->IsRunning());
    ServePage(QStringLiteral("long.html"), 60, 60);
    ShowPane();
    ASSERT_TRUE(Control<QRadioButton>("rdHDocumentView")->isChecked());
    ASSERT_TRUE(Control<QRadioButton>("rdPPOriginal")->isChecked());
    ASSERT_EQ(Pane()->GetCurrentLevel(), hlDocuments);
    QTreeView* docs = Pane()->DocumentView();
    ASSERT_EQ(docs->model()->rowCount(), 1);
    // In the document view a page is a top-level row and its highlights are its children, so rows
    // 0 to 59 below it are the sixty highlights.
    const QModelIndex page = docs->model()->index(0, 0);
    ASSERT_EQ(docs->model()->rowCount(page), 60);
    const QModelIndex last = docs->model()->index(59, HColHltId, page);
    const QString id = last.data(OxHltValueRole).toString();
    bool batched = false;
    docs->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_NE(Preview(), nullptr);
    QList<bool> scrolls;
    // Hooked after the selection, once the preview is known to exist. The collected reports serve
    // the failure message alone.
    Preview()->OnScrollDone = [&](bool scrolled) { scrolls << scrolled; };
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // Painting is a passing state, so it is sampled at each poll and latched. Sampling
            // comes before the id comparison so that the final poll counts too.
            batched = batched || Preview()->HighlightBrowser()->Highlighter().IsPainting();
            return Preview()->ScrolledToId == id;
        },
        60000))
        << "scroll reports: " << scrolls.size() << " painting "
        << Preview()->HighlightBrowser()->Highlighter().IsPainting() << " highlights "
        << Preview()->HighlightBrowser()->Highlighter().GetHighlightCount() << " url "
        << handler->PreviewedUrl.toStdString() << " loads " << Preview()->CurrentUrl().toStdString();
    EXPECT_TRUE(batched) << "60 highlights are painted by the step timer";
    // Unlike the highlights list, the document view paints the whole page's highlights, so at
    // least sixty spans are expected for one selected row.
    EXPECT_EQ(
        OxRunInAgentWorld(*Preview()->Host(), QStringLiteral("document.querySelectorAll('span[id]').length >= 60"))
            .toBool(),
        true);
}

TEST_F(HighlightsWindowTest, TheNavigatorsRepositoryAndFilterControls)
{
    // The two names differ only in the middle character. Were the underscore in the filter "_x"
    // treated as a single-character wildcard, abx.html would match as well and two rows would
    // remain.
    ServePage(QStringLiteral("a_x.html"), 1, 1);
    ServePage(QStringLiteral("abx.html"), 1, 1);
    // Set before the pane opens, because the navigator picks its repository while opening, and
    // replaced right afterwards so the filter checks run without it.
    DocHighlights().SetHighlightsRepositoryId(QStringLiteral("{00000000-0000-0000-0000-00000000000A}"));
    ShowPane();
    DocHighlights().SetHighlightsRepositoryId(QString());
    EXPECT_EQ(Control<QComboBox>("cboRepository")->currentText(), QStringLiteral("Core"))
        << "a designated repository that is not open gives the default one";
    auto* type = Control<QComboBox>("cbURLFilterType");
    auto* apply = Control<QPushButton>("btnDocApply");
    auto* text = Control<QLineEdit>("edURLFilter");
    EXPECT_FALSE(apply->isEnabled());
    type->setCurrentIndex(htfContains);
    EXPECT_TRUE(apply->isEnabled()) << "an empty Contains still enables Apply";
    EXPECT_TRUE(text->isEnabled());
    apply->click();
    EXPECT_EQ(Pane()->DocumentView()->model()->rowCount(), 2) << "an empty text filters nothing";
    QTest::keyClicks(text, QStringLiteral("_x"));
    apply->click();
    // Applying disables the button again, so its enabled state tells whether the filter controls
    // differ from what was last applied.
    EXPECT_FALSE(apply->isEnabled());
    ASSERT_EQ(Pane()->DocumentView()->model()->rowCount(), 1);
    EXPECT_TRUE(
        Pane()->DocumentView()->model()->index(0, DColUrl).data().toString().endsWith(QStringLiteral("a_x.html")));
}

} // namespace
