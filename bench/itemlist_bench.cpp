// Item list benchmark: a folder of N children (100000 unless given) listed
// in the item list form, offscreen, then scrolled to the end. Reports the
// time until the first rows are painted and the memory the process holds
// at each stage, beside the rows read so far.
//
//   itemlist_bench [children]

#include "OxFormCvItemList.h"
#include "OxUCvFolderItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUObjectPool.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Writes one folder of N children into a local repository in a temporary directory, shows that
// folder in the item list form and times the first paint, then scrolls until no rows are left to
// fetch. The records go straight through the agent in a session of its own; the form reads them
// back through a context whose session is on the information services. The controller class
// answers lookups by repository id with those services. It is registered before the first session
// opens and withdrawn before the services are destroyed.
class BenchReposCtlr : public TOxCvRepositoriesCtlr {
public:
    explicit BenchReposCtlr(TOxInfoSvcs* infoSvcs)
        : FInfoSvcs(infoSvcs)
    {
    }
    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override
    {
        return repositoryId == FInfoSvcs->GetRepositoryId() ? FInfoSvcs : nullptr;
    }
    QString GetDefaultRepositoryId() override { return FInfoSvcs->GetRepositoryId(); }

private:
    // Not owned: main holds the services and withdraws this controller before releasing them.
    TOxInfoSvcs* FInfoSvcs;
};

// Resident memory in KiB.
long ResidentKiB()
{
    // Without a readable /proc every reading is -1, so the printed differences come out as 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int LoadedRows(const TOxCvItemListDataSource& list)
{
    int loaded = 0;
    for (int row = 0; row < list.Rows().GetCount(); ++row)
        loaded += list.Rows()[row]->Loaded ? 1 : 0;
    return loaded;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int children = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    RegisterCvFolderItemClass();

    // Declared ahead of the agent, the services and the form, so the directory is removed after
    // they are gone.
    QTemporaryDir temp;
    QDir(temp.path()).mkpath(QStringLiteral("db"));
    QDir(temp.path()).mkpath(QStringLiteral("private"));
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(temp.filePath(QStringLiteral("db")));
    agent->SetPrivateDir(temp.filePath(QStringLiteral("private")));
    TOxInfoSvcsTiming timing;
    timing.StartCleaner = false;
    auto infoSvcs = std::make_unique<TOxReposInfoSvcs>(agent, timing);
    infoSvcs->SetEnabled(true);
    BenchReposCtlr controller(infoSvcs.get());
    SetRepositoriesCtlr(&controller);
    {
        // The system items come with the first session.
        TOxAllRepositoriesContext maker;
        maker.GetSessionHandle(infoSvcs.get());
        maker.CloseAllSessions();
    }
    const QString reposId = infoSvcs->GetRepositoryId();

    QElapsedTimer clock;
    clock.start();
    const TOxRQId folderId { reposId, NewGUIDString() };
    const qint32 session = agent->OpenSession();
    // Stores an item and the relationship that places it under parent; the caption belongs to the
    // relationship, not the item. The caller keeps a transaction open on the session.
    const auto writeItem = [&](const QString& id, const TOxRQId& parent, const QString& caption) {
        TOxCvItemRec item;
        item.Id = id;
        item.ItemType = 0;
        item.CreatedTimestamp = NowUtc();
        agent->WriteItemRec(session, item);
        TOxCvRelshipRec place;
        place.Id = NewGUIDString();
        place.FromItem = parent;
        place.ToItem = { reposId, id };
        place.Caption = caption;
        place.CreatedTimestamp = item.CreatedTimestamp;
        agent->WriteRelshipRec(session, place);
    };
    agent->StartTransaction(session);
    writeItem(folderId.EntityId, { reposId, OxRootItemId }, QStringLiteral("Big folder"));
    for (int i = 0; i < children; ++i) {
        // Padded to six digits, so 42 gives "Child 000042" and captions sort as text in creation
        // order up to 999999.
        writeItem(NewGUIDString(), folderId, QStringLiteral("Child %1").arg(i, 6, 10, QLatin1Char('0')));
        // Commits after i = 4999, 9999 and so on, and reopens at once, so the commit after the
        // loop has a transaction to close even when the count is a multiple of 5000.
        if (i % 5000 == 4999) {
            agent->CommitTransaction(session);
            agent->StartTransaction(session);
        }
    }
    agent->CommitTransaction(session);
    agent->CloseSession(session);
    std::printf("stored %d children in %lld ms\n", children, clock.elapsed());

    auto context = std::make_unique<TOxAllRepositoriesContext>();
    context->GetSessionHandle(infoSvcs.get());
    std::unique_ptr<TFormCvItemList> form(TFormOxBase::Create<TFormCvItemList>(context.get()));
    form->resize(900, 700);
    form->show();
    // Handles the events of showing the form first, so the baseline already includes the empty
    // form.
    app.processEvents();
    const long baseKiB = ResidentKiB();

    clock.restart();
    form->AddFolderChildren(folderId);
    const qint64 idsMs = clock.elapsed();
    // repaint() paints before it returns, where update() would only schedule it, so the next clock
    // reading includes the painting.
    form->Grid()->viewport()->repaint();
    const qint64 firstRowsMs = clock.elapsed();
    TOxCvItemListDataSource& list = *form->DataSource();
    std::printf("first rows: %lld ms (listing the folder %lld ms; %d rows fetched, %d read), memory +%ld KiB\n",
        firstRowsMs, idsMs, list.rowCount(), LoadedRows(list), ResidentKiB() - baseKiB);

    // Scrolling: each time the view reaches the bottom it fetches the next batch.
    clock.restart();
    QScrollBar* bar = form->Grid()->verticalScrollBar();
    int step = 0;
    bool halfReported = false;
    while (list.canFetchMore({})) {
        // The maximum grows as batches arrive, so it is read again at each step.
        bar->setValue(bar->maximum());
        app.processEvents();
        form->Grid()->viewport()->repaint();
        ++step;
        // Rows arrive in batches and may jump past the half, hence >= with a flag to report once.
        if (!halfReported && list.rowCount() >= children / 2) {
            halfReported = true;
            std::printf("half way: %d rows fetched, %d read, memory +%ld KiB\n", list.rowCount(), LoadedRows(list),
                ResidentKiB() - baseKiB);
        }
    }
    std::printf("end: %d rows fetched in %d steps, %lld ms, %d read, memory +%ld KiB\n", list.rowCount(), step,
        clock.elapsed(), LoadedRows(list), ResidentKiB() - baseKiB);

    // Users go before what they use: the form holds the context's pointer, the context has a
    // session on the services, and the controller would still hand out the services' pointer if it
    // stayed registered.
    form.reset();
    context->CloseAllSessions();
    context.reset();
    SetRepositoriesCtlr(nullptr);
    infoSvcs.reset();
    agent.reset();
    return 0;
}
