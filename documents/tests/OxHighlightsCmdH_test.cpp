/*
 * Runs the highlights command handler over real repositories, with fakes for the navigator, the
 * preview and the user's answers. A test adds pages, selects rows in the pane core, queues an
 * answer and calls Delete; the deletion then runs in the event loop and leaves an entry in the
 * undo controller, through which it is undone and redone. Preview tests go from a row to a written
 * file, a load and a painting. One handler may exist per application, so the fixture must destroy
 * its own before the next test.
 */
#include "OxUAppServices.h"
#include "OxUBlobPacking.h"
#include "OxUHighlightsCmdH.h"
#include "OxUMCActions.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "support/OxHighlightsTestSupport.h"
#include "support/OxTestPrompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Both members are public so that a test can change them while the handler is connected; this is
// how a missing repository or a switch to Online is played.
class TFakeNavigator : public QObject, public IOxHltNavigator {
public:
    QString GetRepositoryId() const override { return RepositoryId; }
    TOxHltPreviewChoice PreviewChoice() const override { return Choice; }
    void ApplyViewAndFilters() override { }

    QString RepositoryId;
    TOxHltPreviewChoice Choice = hpcOriginal;
};

// Records the calls and reports success without loading anything, so a test calls OnPreviewLoaded
// itself to play the end of a load. Painted and FocusedIds grow together: the same position in
// both belongs to the same painting.
class TFakePreview : public QObject, public IOxHltPreview {
public:
    bool NavigateOwn(const QString& url) override
    {
        Loads << url;
        return true;
    }
    void ClearOwn() override { ++Clears; }
    void PaintHighlights(const QList<TOxHighlightInfo>& highlights, const QString& focusedId) override
    {
        Painted << int(highlights.size());
        FocusedIds << focusedId;
    }

    QStringList Loads;
    int Clears = 0;
    QList<int> Painted;
    QStringList FocusedIds;
};

// The handler over the real repositories with a pane core and fake views.
class OxHltCmdH : public HighlightsRepositoryTest {
protected:
    // The order matters: the base class comes first, the environment must point into the test's
    // folder before the services and the handler are built, and the navigator gets its repository
    // id before the handler and the pane consult it.
    void SetUp() override
    {
        HighlightsRepositoryTest::SetUp();
        tmp = std::make_unique<TOxScopedEnvironment>("TMPDIR", temp.filePath(QStringLiteral("tmp")));
        noRuntime = std::make_unique<TOxScopedEnvironment>("XDG_RUNTIME_DIR", QByteArray());
        QDir().mkpath(temp.filePath(QStringLiteral("tmp")));
        appServices = std::make_unique<TOxAppServices>();
        handler = std::make_unique<TOxHighlightsCmdH>();
        navigator.RepositoryId = defaultId;
        handler->SetNavigator(&navigator, &navigator);
        handler->SetPreviewPane(&preview, &preview);
        // The handler is passed as the parent, so the fixture does not delete this raw pointer,
        // and it must not be used after handler.reset().
        pane = new TOxHltPaneCore(handler->RepositoryAccess(), handler.get());
        pane->IsVisiblePage = [] { return true; };
        handler->SetPane(pane, pane);
    }
    // Goes backwards through SetUp, so the handler is destroyed while the fakes, the undo
    // controller and the repository still exist.
    void TearDown() override
    {
        handler.reset();
        appServices.reset();
        HighlightsRepositoryTest::TearDown();
    }
    TOxUndoController& Undo() { return appServices->UndoCtlr(); }
    // Gives -1 for an address that is not listed. SelectDocs does not test for that, so its pages
    // must have been added first.
    int DocRowOf(const QString& url)
    {
        for (int row = 0; row < pane->Docs().rowCount(); ++row)
            if (pane->Docs().DocValue(row, DColUrl).toString() == url)
                return row;
        return -1;
    }
    void SelectDocs(const QStringList& urls)
    {
        pane->SetView(hlDocuments);
        // Makes the model list pages added since it was last read. Select without Clear lets the
        // rows accumulate, and the last address becomes the current row.
        pane->Docs().Reset();
        for (const QString& url : urls) {
            const QModelIndex row = pane->Docs().index(DocRowOf(url), 0);
            pane->DocsSelection().setCurrentIndex(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Runs the main window's Delete as the pane does: Delete posts, the
    // message deletes and records the undo entry.
    void RunDelete()
    {
        ASSERT_TRUE(handler->CanDelete(nullptr));
        EXPECT_EQ(handler->Delete(nullptr), nullptr);
        // Taking the count after Delete has returned is early enough, because the deletion still
        // waits in the event queue. The wait ends on a new question or a new undo entry; a No
        // leaves no entry, so the question must count too.
        const int before = Undo().GetUndoCount();
        OxWaitUntil([&] { return prompter.Asked.size() > asked || Undo().GetUndoCount() > before; }, 10000);
        QCoreApplication::processEvents();
        // Remembers the questions already seen, or the next call would stop waiting at once.
        asked = int(prompter.Asked.size());
    }
    QString PreviewFileText()
    {
        QFile file(TOxHighlightsCmdH::PreviewFileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<TOxScopedEnvironment> tmp;
    std::unique_ptr<TOxScopedEnvironment> noRuntime;
    std::unique_ptr<TOxAppServices> appServices;
    std::unique_ptr<TOxHighlightsCmdH> handler;
    TFakeNavigator navigator;
    TFakePreview preview;
    TOxHltPaneCore* pane = nullptr;
    TOxScriptedPrompter prompter;
    int asked = 0;
};

const QString PageA = QStringLiteral("http://a.example/");
const QString PageB = QStringLiteral("http://b.example/");

TEST_F(OxHltCmdH, ASecondHandlerIsRefused)
{
    try {
        TOxHighlightsCmdH second;
        FAIL() << "a second handler was made";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "There can be only one instance of the highlights command handler per application.");
    }
    EXPECT_EQ(TOxHighlightsCmdH::Instance(), handler.get());
    EXPECT_EQ(handler->GetCmdHName(), QStringLiteral("Highlights"));
}

TEST_F(OxHltCmdH, DeletingTwoPagesIsUndoneAndRedoneWithDatesAndPageRecords)
{
    AddPage(PageA, QStringLiteral("Page A"), QStringLiteral("<p>a</p>"), 3);
    AddPage(PageB, QStringLiteral("Page B"), QStringLiteral("<p>b</p>"), 2);
    const QList<TOxHighlightRec> beforeA = Rows(PageA);
    const QList<TOxHighlightRec> beforeB = Rows(PageB);
    SelectDocs({ PageA, PageB });
    prompter.Answer(mrYes);
    RunDelete();
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text,
        QStringLiteral("Are you sure you want to delete all the highlights from the selected document(s)?"));
    EXPECT_TRUE(Rows(PageA).isEmpty());
    EXPECT_TRUE(Rows(PageB).isEmpty());
    EXPECT_EQ(pane->Docs().rowCount(), 0) << "the pane was refreshed";
    // Both pages went in one command, so a single entry has to restore the 3 and the 2 highlights
    // together.
    ASSERT_EQ(Undo().GetUndoCount(), 1);
    EXPECT_EQ(Undo().GetUndoCaption(), QStringLiteral("Delete"));

    Undo().Undo();
    // Restored rows may come back in another order, so both sides are sorted by id before they are
    // compared.
    const auto sorted = [](QList<TOxHighlightRec> recs) {
        std::sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return a.HltId < b.HltId; });
        return recs;
    };
    EXPECT_EQ(sorted(Rows(PageA)), sorted(beforeA)) << "every field back, creation date included";
    EXPECT_EQ(sorted(Rows(PageB)), sorted(beforeB));
    TOxIEHighlightStorageRepository storage(controller.get());
    TOxDocumentInfo page;
    ASSERT_TRUE(storage.FindDocument(PageA, page.Title, page.Content, page.LastAccessed, page.LastModified));
    EXPECT_EQ(page.Title, QStringLiteral("Page A"));
    QByteArray html;
    ASSERT_TRUE(DecompressFromBase64(page.Content, html));
    EXPECT_EQ(html, QByteArray("<p>a</p>"));
    EXPECT_EQ(pane->Docs().rowCount(), 2);

    // Redo deletes again, and the second undo then needs the records and the page data once more;
    // an entry that gave up its copies at the first undo would fail here.
    Undo().Redo();
    EXPECT_TRUE(Rows(PageA).isEmpty());
    EXPECT_TRUE(Rows(PageB).isEmpty());
    Undo().Undo();
    EXPECT_EQ(Rows(PageA).size(), 3) << "undo after redo still has everything to put back";
    EXPECT_TRUE(PageExists(PageA));
    EXPECT_TRUE(PageExists(PageB));
}

TEST_F(OxHltCmdH, UndoAfterThePageRecordVanishedRecreatesIt)
{
    AddPage(PageA, QStringLiteral("Page A"), QStringLiteral("<p>a</p>"), 2);
    AddPage(PageB, QStringLiteral("Page B"), QStringLiteral("<p>b</p>"), 1);
    pane->SetView(hlHighlights);
    for (int row = 0; row < pane->Highlights().rowCount(); ++row)
        if (pane->Highlights().Value(row, HColDocUrl).toString() == PageA)
            pane->HighlightsSelection().select(
                pane->Highlights().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    prompter.Answer(mrYes);
    RunDelete();
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Are you sure you want to delete the selected highlights?"));
    EXPECT_TRUE(Rows(PageA).isEmpty());
    EXPECT_EQ(Rows(PageB).size(), 1);
    TOxIEHighlightStorageRepository storage(controller.get());
    // Removes the page record without the undo entry knowing, so the undo has to recreate the page
    // as well as its 2 highlights.
    storage.DeleteDocument(PageA);
    ASSERT_FALSE(PageExists(PageA));
    Undo().Undo();
    EXPECT_EQ(Rows(PageA).size(), 2);
    EXPECT_TRUE(PageExists(PageA));
}

TEST_F(OxHltCmdH, NoKeepsEverythingAndRecordsNothing)
{
    AddPage(PageA, QStringLiteral("Page A"), QString(), 2);
    SelectDocs({ PageA });
    prompter.Answer(mrNo);
    RunDelete();
    EXPECT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(Rows(PageA).size(), 2);
    EXPECT_EQ(Undo().GetUndoCount(), 0);
}

TEST_F(OxHltCmdH, APageNeverExpandedLosesAllItsHighlights)
{
    AddPage(PageA, QStringLiteral("Page A"), QString(), 60);
    // Just the page row is selected, with no highlight row under it, so the 60 highlights have to
    // be found through the page.
    SelectDocs({ PageA });
    prompter.Answer(mrYes);
    RunDelete();
    EXPECT_TRUE(Rows(PageA).isEmpty());
    Undo().Undo();
    EXPECT_EQ(Rows(PageA).size(), 60);
}

TEST_F(OxHltCmdH, AnOpenRepositoryIsNeededToDelete)
{
    AddPage(PageA, QStringLiteral("Page A"), QString(), 1);
    // The repository id comes from the navigator, so changing the fake is enough. With this id the
    // repository cannot be located; once defaultId is back, the lookup gets as far as the unknown
    // address and reports that instead.
    navigator.RepositoryId = QStringLiteral("{00000000-0000-0000-0000-0000000000AA}");
    EXPECT_EQ(pane->Docs().rowCount(), 0) << "no repository, nothing listed";
    try {
        handler->GetDocInfoFromGridView(PageA);
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "GetDocInfoFromGridView: Unable to locate repository.");
    }
    navigator.RepositoryId = defaultId;
    try {
        handler->GetDocInfoFromGridView(QStringLiteral("http://none.example/"));
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
            "GetDocInfoFromGridView: Highlighted document record not found for URL \"http://none.example/\".");
    }
}

TEST_F(OxHltCmdH, OnlyAGuidNamedFileOfTheTemporaryFolderIsAStoredItem)
{
    const QString guid = QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    QString folder = GetTmpDir();
    QString backslashed = folder;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Accepted is a braced GUID directly in the temporary folder, with .MHT or .htm and with
    // either kind of slash. Rejected are a subfolder, a name that is no GUID, another folder and a
    // web address. The id comes back in upper case even from a lower-case name.
    const struct {
        QString Url;
        bool Item;
    } cases[] = {
        { QUrl::fromLocalFile(folder + QLatin1Char('/') + guid + QStringLiteral(".MHT")).toString(), true },
        { QUrl::fromLocalFile(folder + QLatin1Char('/') + guid.toLower() + QStringLiteral(".htm")).toString(), true },
        { QStringLiteral("file://") + backslashed + QLatin1Char('\\') + guid + QStringLiteral(".MHT"), true },
        { QUrl::fromLocalFile(folder + QStringLiteral("/sub/") + guid + QStringLiteral(".MHT")).toString(), false },
        { QUrl::fromLocalFile(folder + QStringLiteral("/{not-a-guid-at-all-but-38-characters}.MHT")).toString(),
            false },
        { QUrl::fromLocalFile(QStringLiteral("/elsewhere/") + guid + QStringLiteral(".MHT")).toString(), false },
        { QStringLiteral("http://example.com/") + guid + QStringLiteral(".MHT"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOxHighlightsCmdH::TemporaryContentItemId(c.Url), c.Item ? guid : QString()) << c.Url.toStdString();
}

TEST_F(OxHltCmdH, AnotherHighlightOfTheShownPageRepaintsWithoutRewritingThePreview)
{
    AddPage(PageA, QStringLiteral("Page A"), QStringLiteral("<html><body><p>caf\u00e9</p></body></html>"), 3);
    pane->SetView(hlHighlights);
    handler->PreviewHighlightRow(0);
    ASSERT_EQ(preview.Loads.size(), 1);
    EXPECT_EQ(preview.Loads.first(), QUrl::fromLocalFile(TOxHighlightsCmdH::PreviewFileName()).toString());
    EXPECT_EQ(handler->PreviewFileWrites, 1);
    EXPECT_TRUE(PreviewFileText().contains(QStringLiteral("charset=utf-8")))
        << "a highlight row adds the charset tag as a page row does";
    // Access is for the owner alone, with nothing for group or others; Qt also reports the current
    // user's rights, which are the owner's here.
    EXPECT_EQ(QFileInfo(TOxHighlightsCmdH::PreviewFileName()).permissions(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Plays the end of row 0's load. Row 1 belongs to the same page, so it adds a painting of one
    // highlight but no write and no load, hence two paintings of 1.
    handler->OnPreviewLoaded();
    handler->PreviewHighlightRow(1);
    EXPECT_EQ(handler->PreviewFileWrites, 1);
    EXPECT_EQ(preview.Loads.size(), 1);
    ASSERT_EQ(preview.Painted, (QList<int> { 1, 1 }));
    EXPECT_EQ(preview.FocusedIds.last(), pane->Highlights().Value(1, HColHltId).toString());

    navigator.Choice = hpcOnline;
    handler->PreviewHighlightRow(1);
    EXPECT_EQ(preview.Loads.last(), PageA) << "Online loads the page from the web";
    EXPECT_TRUE(handler->PreviewIsLive);
}

TEST_F(OxHltCmdH, APageRowPreviewsTheStoredPageWithAllItsHighlights)
{
    AddPage(
        PageA, QStringLiteral("Page A"), QStringLiteral("<html><head><title>t</title></head><body>x</body></html>"), 4);
    SelectDocs({ PageA });
    const QModelIndex page = pane->Docs().index(0, 0);
    // Makes the highlight at row 2 current, while NoUpdate leaves the page row as the selection.
    // That highlight is expected to have the focus among the 4 painted.
    pane->DocsSelection().setCurrentIndex(pane->Docs().index(2, 0, page), QItemSelectionModel::NoUpdate);
    handler->PreviewDocumentRow(0);
    EXPECT_TRUE(PreviewFileText().startsWith(
        QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>")));
    handler->OnPreviewLoaded();
    ASSERT_EQ(preview.Painted, QList<int> { 4 });
    EXPECT_EQ(preview.FocusedIds.first(), pane->Docs().index(2, HColHltId, page).data(OxHltValueRole).toString());
    handler->PreviewDocumentRow(0);
    EXPECT_EQ(handler->PreviewFileWrites, 1) << "the same page is only repainted";
}

} // namespace
