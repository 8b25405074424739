/*
 * Opens two repositories in a temporary folder for each test and gives tests short ways to write
 * pages and read them back. SetUp prepares the folders and the registry root before Open builds
 * the controller and publishes it globally; Close undoes that in reverse. Writing goes through the
 * highlight storage, while Rows reads from the repository itself.
 */
#include "OxHighlightsTestSupport.h"

#include "IEHighlighter.h"
#include "OxUBlobPacking.h"
#include "OxUCvServices.h"
#include "OxUMainWindow.h"

#include <QDir>
#include <QUuid>

void HighlightsRepositoryTest::SetUp()
{
    OxEnsureCoreApplication();
    RegisterProgramClasses();
    ASSERT_TRUE(temp.isValid());
    registryRoot
        = std::make_unique<TOxScopedEnvironment>("CORVELLE_REGISTRY_ROOT", temp.filePath(QStringLiteral("registry")));
    // These are the folders that Values(1) and Values(2) name.
    for (const char* folder : { "db1", "p1", "w1", "db2", "p2", "w2" })
        QDir().mkpath(temp.filePath(QLatin1String(folder)));
    Open();
}

void HighlightsRepositoryTest::TearDown()
{
    Close();
}

void HighlightsRepositoryTest::Open()
{
    controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    SetRepositoriesCtlr(controller.get());
    controller->OpenDefaultRepository(Values(1));
    otherId = controller->AddRepository(Values(2));
    defaultId = controller->GetDefaultRepositoryId();
}

void HighlightsRepositoryTest::Close()
{
    // TearDown runs even when SetUp stops at its assertion, before there is a controller, hence
    // the check.
    if (controller)
        controller->ReleaseThreadContext();
    controller.reset();
    SetRepositoriesCtlr(nullptr);
}

// The folders stay the same, so a test can see what was really kept on disk. Both ids are read
// anew.
void HighlightsRepositoryTest::Reopen()
{
    Close();
    Open();
}

TOxRepositoryValues HighlightsRepositoryTest::Values(int n)
{
    TOxRepositoryValues values;
    values.DBDirectory = temp.filePath(QStringLiteral("db%1").arg(n));
    values.TmpDirectory = temp.filePath(QStringLiteral("p%1").arg(n));
    values.LocalWorkDirectory = temp.filePath(QStringLiteral("w%1").arg(n));
    return values;
}

TOxHighlightInfo HighlightsRepositoryTest::Highlight(const QString& id, const QString& text, int style)
{
    TOxHighlightInfo info;
    info.Id = id;
    info.Text = text;
    info.Instance = 1;
    info.Style = style;
    return info;
}

void HighlightsRepositoryTest::AddPage(
    const QString& url, const QString& title, const QString& html, int highlights, const QString& repositoryId)
{
    TOxIEHighlightStorageRepository storage(controller.get());
    storage.SetRepositoryId(repositoryId);
    storage.AddDocument(url, title, CompressToBase64(html.toUtf8()));
    // Each highlight gets a fresh id, and the styles cycle: five highlights get 0, 1, 2, 0, 1.
    for (int i = 0; i < highlights; ++i)
        storage.AddHighlight(url,
            Highlight(QUuid::createUuid().toString(QUuid::WithBraces).toUpper(),
                QStringLiteral("text %1 of %2").arg(i).arg(title), i % 3));
}

// An empty repositoryId means the default repository; one the controller does not find gives an
// empty list.
QList<TOxHighlightRec> HighlightsRepositoryTest::Rows(const QString& url, const QString& repositoryId)
{
    TOxAllRepositoriesContext reader;
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(repositoryId.isEmpty() ? defaultId : repositoryId);
    QList<TOxHighlightRec> recs;
    if (infoSvcs) {
        const qint32 session = reader.GetSessionHandle(infoSvcs);
        infoSvcs->GetRepository()->GetHighlightsOfUrl(session, url, recs);
        reader.CloseAllSessions();
    }
    return recs;
}

bool HighlightsRepositoryTest::PageExists(const QString& url, const QString& repositoryId)
{
    TOxIEHighlightStorageRepository storage(controller.get());
    storage.SetRepositoryId(repositoryId);
    return storage.DocumentExists(url);
}
