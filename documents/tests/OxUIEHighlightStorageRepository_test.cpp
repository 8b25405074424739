/*
 * Tests how highlights and their documents are stored, using two real repositories in a temporary
 * folder. The storage writes to the repository that its setting names, or to the default one if
 * the setting is empty or its repository is closed. The tests then read the rows through a
 * separate context, so they see what reached the repository and not what the storage remembers.
 * Reopen replaces the controller and the storage over the same folders, which shows what survives
 * a restart. The last tests add a worker thread and a page whose highlight is painted again.
 */
#include "OxTestSupport.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUDocHighlights.h"
#include "OxUIEHighlightStorageRepository.h"
#include "OxUMainWindow.h"
#include "OxUToolsDate.h"
#include "support/OxFakeHighlightPage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

namespace {

const QString Url = QStringLiteral("http://example.com/page");

// Gives the smallest record the tests need. The creation date stays unset, so a date found later
// was put there by the storage or by the test.
TOxHighlightInfo Info(const QString& id, const QString& text = QStringLiteral("text"))
{
    TOxHighlightInfo info;
    info.Id = id;
    info.Text = text;
    info.Instance = 1;
    return info;
}

// The default repository and a second one ("Other"), opened by the real
// repositories controller on two folders; Reopen as after a restart.
class OxHighlightStorage : public ::testing::Test {
protected:
    // If an ASSERT ends this early, TearDown still runs, so Close must cope with a controller that
    // was never made.
    void SetUp() override
    {
        OxEnsureCoreApplication();
        RegisterProgramClasses();
        ASSERT_TRUE(temp.isValid());
        // Sends the registry into the temporary folder. It is set before Open, so the controller
        // starts with it in place.
        registryRoot = std::make_unique<TOxScopedEnvironment>(
            "CORVELLE_REGISTRY_ROOT", temp.filePath(QStringLiteral("registry")));
        // The same names that Values puts together for repositories 1 and 2.
        for (const char* folder : { "db1", "p1", "w1", "db2", "p2", "w2" })
            QDir().mkpath(temp.filePath(QLatin1String(folder)));
        Open();
    }
    void TearDown() override { Close(); }

    // Also runs after a restart. The ids are taken anew here, so tests should use the members and
    // not copies from before.
    void Open()
    {
        controller = std::make_unique<TOxCvRepositoriesController>();
        controller->IsRunning = [] { return true; };
        // Made known to the rest of the program before a repository is opened and before the
        // storage is created.
        SetRepositoriesCtlr(controller.get());
        controller->OpenDefaultRepository(Values(1));
        otherId = controller->AddRepository(Values(2));
        defaultId = controller->GetDefaultRepositoryId();
        storage = std::make_unique<TOxIEHighlightStorageRepository>();
    }
    // Takes down in the reverse order of Open. The storage goes first because it works through the
    // controller.
    void Close()
    {
        storage.reset();
        // The thread's context is released while its controller still exists. The check lets Close
        // run when nothing was opened.
        if (controller)
            controller->ReleaseThreadContext();
        controller.reset();
        SetRepositoriesCtlr(nullptr);
    }
    // The folders stay, so the data stays, but the storage is a new object. A pointer to the old
    // one is no longer valid, and a test that uses the second repository names it again.
    void Reopen()
    {
        Close();
        Open();
    }
    TOxRepositoryValues Values(int n)
    {
        TOxRepositoryValues values;
        values.DBDirectory = temp.filePath(QStringLiteral("db%1").arg(n));
        values.TmpDirectory = temp.filePath(QStringLiteral("p%1").arg(n));
        values.LocalWorkDirectory = temp.filePath(QStringLiteral("w%1").arg(n));
        return values;
    }
    // The highlight rows of the URL in a repository, read apart from the storage.
    QList<TOxHighlightRec> Rows(const QString& reposId, const QString& url = Url)
    {
        // A fresh context with its own session, closed again below, so a reading leaves nothing
        // open that could affect the next step.
        TOxAllRepositoriesContext reader;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(reposId);
        QList<TOxHighlightRec> recs;
        // An unknown or closed repository gives an empty list, the same as one without rows for
        // the address.
        if (infoSvcs) {
            const qint32 session = reader.GetSessionHandle(infoSvcs);
            infoSvcs->GetRepository()->GetHighlightsOfUrl(session, url, recs);
            reader.CloseAllSessions();
        }
        return recs;
    }

    // Declared first and so destroyed last, after the environment setting and the objects that use
    // the folder.
    QTemporaryDir temp;
    std::unique_ptr<TOxScopedEnvironment> registryRoot;
    std::unique_ptr<TOxCvRepositoriesController> controller;
    std::unique_ptr<TOxIEHighlightStorageRepository> storage;
    QString defaultId;
    QString otherId;
};

TEST_F(OxHighlightStorage, TheSettingNamesTheRepositoryAndEmptyMeansTheDefault)
{
    // No setting has been made yet, so this goes to the default repository.
    storage->AddHighlight(Url, Info(QStringLiteral("{1}")));
    storage->SetRepositoryId(otherId);
    storage->AddHighlight(Url, Info(QStringLiteral("{2}")));
    EXPECT_EQ(Rows(defaultId).size(), 1);
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_EQ(Rows(otherId).size(), 1);
    EXPECT_EQ(Rows(otherId).first().HltId, QStringLiteral("{2}"));
    storage->SetRepositoryId(QString());
    EXPECT_EQ(storage->RepositoryInUse(), defaultId);
}

TEST_F(OxHighlightStorage, TheProcessWideStorageFollowsTheStartUpsSetting)
{
    TOxDocHighlights& highlights = DocHighlights();
    // Both calls return the same object, and its highlighter uses the storage that the object
    // itself holds.
    EXPECT_EQ(&DocHighlights(), &highlights);
    EXPECT_EQ(highlights.MasterHighlighter().Store, &highlights.HighlightStorage());
    highlights.SetHighlightsRepositoryId(otherId);
    EXPECT_EQ(highlights.HighlightStorage().RepositoryInUse(), otherId);
    // Besides testing the empty setting, this puts the process-wide object back, as it lives on
    // after this test and would still name a repository of this fixture.
    highlights.SetHighlightsRepositoryId(QString());
    EXPECT_EQ(highlights.HighlightStorage().RepositoryInUse(), defaultId);
}

TEST_F(OxHighlightStorage, ADesignatedRepositoryClosedFallsBackToTheDefault)
{
    storage->SetRepositoryId(otherId);
    storage->AddHighlight(Url, Info(QStringLiteral("{1}")));
    ASSERT_EQ(Rows(otherId).size(), 1);
    // The setting still names the closed repository. The fallback happens at the next write,
    // without a new call to SetRepositoryId.
    controller->RemoveRepository(otherId);
    storage->AddHighlight(Url, Info(QStringLiteral("{2}")));
    storage->AddDocument(Url, QStringLiteral("Title"), QStringLiteral("content"));
    // Only {2} is here: {1} was written to the other repository and is not carried over.
    ASSERT_EQ(Rows(defaultId).size(), 1);
    EXPECT_EQ(Rows(defaultId).first().HltId, QStringLiteral("{2}"));
    EXPECT_EQ(storage->RepositoryInUse(), defaultId);
}

TEST_F(OxHighlightStorage, WithoutAnyRepositoryWritesRaiseAndReadsFindNothing)
{
    // With the default repository closed too, there is nothing left to fall back to.
    storage->SetRepositoryId(otherId);
    controller->RemoveRepository(otherId);
    controller->RemoveRepository(defaultId);
    // Adding raises because the user would otherwise lose a new highlight or document unnoticed.
    // Both messages include a line break as \r\n and are compared in full.
    const struct {
        const char* Name;
        std::function<void()> Action;
        const char* Message;
    } raising[] = {
        { "AddHighlight", [&] { storage->AddHighlight(Url, Info(QStringLiteral("{1}"))); },
            "Unable to store highlight information as the repository designated for storing highlights is not "
            "available.\r\nYou can use Tools->Options to assign another repository." },
        { "AddDocument", [&] { storage->AddDocument(Url, QStringLiteral("t"), QStringLiteral("c")); },
            "Unable to store highlighted document information as the repository designated for storing "
            "highlights is not available.\r\nYou can use Tools->Options to assign another repository." },
    };
    for (const auto& c : raising) {
        try {
            c.Action();
            // Reached only if the action returned normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << c.Name << " did not raise";
        } catch (const EOxHighlighterError& error) {
            EXPECT_EQ(error.Message(), QString::fromUtf8(c.Message)) << c.Name;
        }
    }
    TOxHighlighter highlighter;
    EXPECT_FALSE(storage->LoadHighlights(Url, &highlighter, 0));
    // Filled beforehand to show that a failed search empties the texts instead of leaving old
    // values in them.
    QString title = QStringLiteral("stale");
    QString content = QStringLiteral("stale");
    TOxDateTime accessed;
    TOxDateTime modified;
    EXPECT_FALSE(storage->FindDocument(Url, title, content, accessed, modified));
    EXPECT_TRUE(title.isEmpty() && content.isEmpty());
    // Saving and updating do not raise here, unlike adding, and there is no repository they could
    // write to.
    EXPECT_NO_THROW(storage->SaveHighlight(Url, Info(QStringLiteral("{1}"))));
    EXPECT_NO_THROW(storage->UpdateDocument(Url, title, content, accessed, modified));
    EXPECT_FALSE(storage->DocumentExists(Url));
    EXPECT_FALSE(storage->UpdateDocumentUrl(1, Url));
}

TEST_F(OxHighlightStorage, AddingKeepsOneRecordWithTheLastDateAndSavingKeepsTheGivenDate)
{
    // SaveHighlight keeps the date it is given, whereas AddHighlight below sets the present time.
    TOxHighlightInfo old = Info(QStringLiteral("{1}"));
    old.CreationDate = TOxDateTime::FromDate(QDate(2001, 2, 3), QTime(4, 5, 6));
    storage->SaveHighlight(Url, old);
    ASSERT_EQ(Rows(defaultId).size(), 1);
    EXPECT_EQ(Rows(defaultId).first().CreationDate, old.CreationDate);

    const TOxDateTime before = NowUtc();
    // The same id again replaces the record: still one row, with the new text.
    storage->AddHighlight(Url, Info(QStringLiteral("{1}"), QStringLiteral("second")));
    const QList<TOxHighlightRec> rows = Rows(defaultId);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().HighlightedText, QStringLiteral("second"));
    // Dates count in days, so 1 / 86400 allows one second of difference from the time taken before
    // the call.
    EXPECT_GE(rows.first().CreationDate.Value(), before.Value() - 1.0 / 86400);
}

TEST_F(OxHighlightStorage, EveryFieldComesBackAfterARestart)
{
    // Most fields get a value of their own, so two that were swapped or left at their default
    // would be noticed.
    TOxHighlightInfo info;
    info.Id = QStringLiteral("{5E0E1F7A-0000-4000-8000-000000000001}");
    info.Text = QStringLiteral("xx yy zz");
    info.Instance = 3;
    info.Style = 2;
    info.Flags = OxHighlightTextParts;
    // Markup characters and quotes must come back exactly as they were, neither escaped nor
    // removed.
    info.AnnotationText = QStringLiteral("a <note> & \"quote\"");
    info.AnnotationImage = QStringLiteral("007.gif");
    info.FirstPart = { QStringLiteral("xx"), 4 };
    info.LastPart = { QStringLiteral("zz"), 5 };
    info.StartPoint = 321;
    info.CreationDate = TOxDateTime::FromDate(QDate(2020, 1, 2), QTime(3, 4, 5));
    storage->SaveHighlight(Url, info);
    Reopen();
    QList<TOxHighlightInfo> loaded;
    TOxHighlighter highlighter;
    // The 7 is not stored data: it is handed in here and comes back as the DocIndex of the loaded
    // highlights.
    ASSERT_TRUE(storage->LoadHighlights(Url, &highlighter, 7));
    ASSERT_EQ(highlighter.GetHighlightCount(), 1);
    TOxHighlight* h = highlighter.GetHighlight(0);
    EXPECT_EQ(h->Id, info.Id);
    EXPECT_EQ(h->Text, info.Text);
    EXPECT_EQ(h->Instance, 3);
    EXPECT_EQ(h->StyleIndex, 2);
    EXPECT_EQ(h->Flags, OxHighlightTextParts);
    EXPECT_EQ(h->AnnotationText, info.AnnotationText);
    EXPECT_EQ(h->AnnotationImage, info.AnnotationImage);
    EXPECT_EQ(h->FirstPart, info.FirstPart);
    EXPECT_EQ(h->LastPart, info.LastPart);
    EXPECT_EQ(h->StartPoint, 321);
    EXPECT_EQ(h->DocIndex, 7);
    // The date is read from the row, since the other checks look at the loaded highlight and do
    // not cover it.
    EXPECT_EQ(Rows(defaultId).first().CreationDate, info.CreationDate);

    storage->UpdateHighlight(info.Id, QStringLiteral("changed"), QStringLiteral("001.gif"));
    // An id that is not stored is passed over without an error, and the checks below show that the
    // existing row keeps its values.
    storage->UpdateHighlight(QStringLiteral("{unknown}"), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(Rows(defaultId).first().AnnotText, QStringLiteral("changed"));
    EXPECT_EQ(Rows(defaultId).first().AnnotImageURL, QStringLiteral("001.gif"));
    storage->DeleteHighlight(info.Id);
    EXPECT_TRUE(Rows(defaultId).isEmpty());
}

TEST_F(OxHighlightStorage, DocumentRecordsAreFoundMadeAndMoved)
{
    QString title = QStringLiteral("stale");
    QString content = QStringLiteral("stale");
    TOxDateTime accessed;
    TOxDateTime modified;
    EXPECT_FALSE(storage->FindDocument(Url, title, content, accessed, modified));
    EXPECT_TRUE(title.isEmpty() && content.isEmpty());

    const TOxDateTime a = TOxDateTime::FromDate(QDate(2010, 1, 1), QTime(1, 0));
    const TOxDateTime m = TOxDateTime::FromDate(QDate(2011, 1, 1), QTime(2, 0));
    // There is no record yet, so the update makes one with these dates.
    storage->UpdateDocument(Url, QStringLiteral("Made"), QStringLiteral("C1"), a, m);
    ASSERT_TRUE(storage->FindDocument(Url, title, content, accessed, modified));
    EXPECT_EQ(title, QStringLiteral("Made"));
    EXPECT_EQ(content, QStringLiteral("C1"));
    EXPECT_EQ(accessed, a);
    EXPECT_EQ(modified, m);

    storage->AddHighlight(Url, Info(QStringLiteral("{1}")));
    // The host is written in other capitals here and in the prefix below, yet both pages on it are
    // found. The page on elsewhere.org is not, which leaves two.
    storage->AddDocument(QStringLiteral("http://EXAMPLE.com/other"), QStringLiteral("Other"), QString());
    storage->AddDocument(QStringLiteral("http://elsewhere.org/"), QStringLiteral("Else"), QString());
    QList<TOxHighlightedDocSmryRec> found;
    storage->FetchDocumentsByUrlPrefix(QStringLiteral("http://example.COM/"), found, {});
    ASSERT_EQ(found.size(), 2);
    // 0 stands for not found, and the check after the loop relies on no document having that id.
    qint32 pageDocId = 0;
    for (const auto& doc : found)
        if (doc.URL == Url)
            pageDocId = doc.DocId;
    ASSERT_NE(pageDocId, 0);
    const QString moved = QStringLiteral("http://example.net/page");
    EXPECT_TRUE(storage->UpdateDocumentUrl(pageDocId, moved));
    EXPECT_FALSE(storage->UpdateDocumentUrl(999999, moved));
    // The highlight is found under the new address, so moving a document takes its highlights
    // along.
    EXPECT_EQ(Rows(defaultId, moved).size(), 1);
    EXPECT_TRUE(storage->DocumentExists(moved));
    storage->DeleteDocument(moved);
    EXPECT_FALSE(storage->DocumentExists(moved));
}

TEST_F(OxHighlightStorage, AWorkerThreadStoresThroughItsOwnContext)
{
    // Fetched on this thread, to be compared with the worker's context.
    TOxAllRepositoriesContext* uiContext = controller->GetThreadContext();
    TOxAllRepositoriesContext* workerContext = nullptr;
    std::thread worker([&] {
        storage->AddHighlight(Url, Info(QStringLiteral("{W}")));
        // AddHighlight created the context for this thread, and FindThreadContext only looks it
        // up.
        workerContext = controller->FindThreadContext();
        // Has to be called on the worker itself, because it releases the context of the calling
        // thread.
        controller->ReleaseThreadContext();
    });
    // After the join the pointer written by the worker can be read without a race.
    worker.join();
    EXPECT_NE(workerContext, nullptr);
    // Only the addresses are compared, as the worker's context is already released. This thread's
    // context still exists, so the two could not have shared an address.
    EXPECT_NE(workerContext, uiContext);
    EXPECT_EQ(Rows(defaultId).size(), 1);
}

TEST_F(OxHighlightStorage, AHighlightMadeOnAPageIsPaintedAgainAfterARestart)
{
    // Held by pointer so that it can be destroyed before the storage it points to.
    auto highlighter = std::make_unique<TOxHighlighter>();
    TOxDocHighlights highlights;
    highlights.SetHighlightsRepositoryId(otherId);
    highlights.PrepareHighlighter(*highlighter);
    ASSERT_EQ(highlighter->HighlightStyles.Count(), 5);
    // Set after PrepareHighlighter, so that the highlighter writes to the fixture's storage, which
    // is the one Reopen replaces.
    highlighter->Store = storage.get();
    storage->SetRepositoryId(otherId);
    // Three pieces of page text. The star marks the bold one and is not part of the text, as the
    // spans at the end show.
    const QStringList text { QStringLiteral("Some words to mark "), QStringLiteral("*in bold"),
        QStringLiteral(" and more words.") };
    auto page = std::make_shared<TOxFakeHighlightDocument>(Url, text);
    page->PageTitle = QStringLiteral("The page");
    highlighter->NewDocument(page, Url);
    // The selection starts in the first piece and ends in the third, so it crosses the bold text
    // on both sides.
    page->SelectText(QStringLiteral("mark in bold and"));
    highlighter->HighlightSelectionInStyle(3, nullptr);
    ASSERT_EQ(Rows(otherId).size(), 1);
    QString title;
    QString content;
    TOxDateTime accessed;
    TOxDateTime modified;
    ASSERT_TRUE(storage->FindDocument(Url, title, content, accessed, modified));
    EXPECT_EQ(title, QStringLiteral("The page"));
    // The page's text is stored as a single line.
    EXPECT_FALSE(content.contains(QLatin1Char('\n')));

    // Its Store points to the storage that Reopen is about to destroy.
    highlighter.reset();
    Reopen();
    storage->SetRepositoryId(otherId);
    highlighter = std::make_unique<TOxHighlighter>();
    highlights.PrepareHighlighter(*highlighter);
    highlighter->Store = storage.get();
    // An added first piece moves all positions, so the highlight has to be found by its text and
    // not by its old place.
    auto again
        = std::make_shared<TOxFakeHighlightDocument>(Url, QStringList { QStringLiteral("A new first line. ") } + text);
    highlighter->NewDocument(again, Url);
    ASSERT_EQ(highlighter->GetHighlightCount(), 1);
    EXPECT_EQ(highlighter->GetHighlight(0)->StyleIndex, 3);
    // One highlight is painted as three spans, one for each piece it touches: the end of the
    // first, the whole bold one and the start of the last.
    EXPECT_EQ(again->SpanTexts(), (QStringList { "mark ", "in bold", " and" }));
}

} // namespace
