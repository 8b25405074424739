/*
 * Gives pane tests a small shell around the agent fixture: look-ups, a repositories controller,
 * change delivery and a repository that can be made to refuse writes. SetUp fills the look-ups
 * with the fixture's services and context and installs them and the controller globally, so
 * nothing here works before it has run. Tests commit first and then call Deliver, which passes the
 * collected changes to the observers. RefuseWrites and AllowWrites work on the database file
 * through a connection of their own.
 */
#include "OxDockedItemTestSupport.h"

#include "OxSqlite.h"
#include "OxUCvServices.h"

#include <QDir>

std::shared_ptr<IOxCvItem> TestLookupCmdServices::FindItem(const TOxRQId& id, bool bypassCache)
{
    if (id.EntityId.isEmpty() || id.ReposId != InfoSvcs->GetRepositoryId())
        return nullptr;
    return InfoSvcs->GetItem(Context->GetSessionHandle(InfoSvcs), id.EntityId, bypassCache);
}

std::shared_ptr<IOxCvRelationship> TestLookupCmdServices::FindRelship(const TOxRQId& id, bool bypassCache)
{
    if (id.EntityId.isEmpty() || id.ReposId != InfoSvcs->GetRepositoryId())
        return nullptr;
    return InfoSvcs->GetRelationship(Context->GetSessionHandle(InfoSvcs), id.EntityId, bypassCache);
}

// Just bit 2 can be refused. With CanChange off, rights 3 fail because 3 & 2 is 2, while rights 5
// pass because 5 & 2 is 0.
bool TestLookupCmdServices::CheckItemAccess(const std::shared_ptr<IOxCvItem>&, quint32 rights)
{
    return CanChange || (rights & 2) == 0;
}

void TestLookupCmdServices::CommitUpdates()
{
    InfoSvcs->CommitPendingUpdates(Context->GetSessionHandle(InfoSvcs));
}

void TestLookupCmdServices::DiscardUpdates()
{
    InfoSvcs->DiscardPendingUpdates(Context->GetSessionHandle(InfoSvcs));
}

class DockedItemTest::TReposCtlr : public TOxCvRepositoriesCtlr {
public:
    explicit TReposCtlr(DockedItemTest* test)
        : FTest(test)
    {
    }
    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override
    {
        // Asks the test on each call instead of keeping a pointer, so the answer follows the
        // fixture's current services, including none.
        TOxInfoSvcs* infoSvcs = FTest->infoSvcs.get();
        return infoSvcs && repositoryId == infoSvcs->GetRepositoryId() ? infoSvcs : nullptr;
    }
    QString GetDefaultRepositoryId() override { return FTest->infoSvcs->GetRepositoryId(); }

private:
    DockedItemTest* FTest;
};

DockedItemTest::DockedItemTest() = default;
// Defined here because the header just declares TReposCtlr, and unique_ptr needs the complete type
// to delete it.
DockedItemTest::~DockedItemTest() = default;

void DockedItemTest::SetUp()
{
    // A fatal failure in the base SetUp just returns from that function; without this check the
    // lines below would go on with services that may not exist.
    ASSERT_NO_FATAL_FAILURE(AgentItemTest::SetUp());
    appServices = std::make_unique<TOxAppServices>();
    appServices->SetAppState(apsRunning);
    FController = std::make_unique<TReposCtlr>(this);
    SetRepositoriesCtlr(FController.get());
    lookups.InfoSvcs = infoSvcs.get();
    lookups.Context = context.get();
    SetCmdServices(&lookups);
}

void DockedItemTest::TearDown()
{
    // Comes first, while the services still exist: lifting the refusal ends with a call on them.
    AllowWrites();
    SetRepositoriesCtlr(nullptr);
    FreeObsChangeCtlr();
    appServices.reset();
    AgentItemTest::TearDown();
}

void DockedItemTest::Deliver(bool bracket)
{
    TOxChangeItemList items;
    // Takes the collected changes and empties the list in one step, so a change that arrives
    // during the notifications waits for the next call.
    for (const TOxChangeItem& change : std::exchange(delivered, {}))
        items.Add(new TOxChangeItem(change));
    TOxObsChangeRepositoryContent content;
    content.ChangeItemList = &items;
    const QString topic = QStringLiteral("RepositoriesContent");
    if (bracket)
        GetObsChangeCtlr()->BeginUpdate(topic);
    // Observers get one notification per kind, in this order whatever the order of the commits.
    // Kinds 6, 3, 6 arrive as one call for 3 with one item and one for 6 with two; changes of
    // other kinds are not passed on.
    for (int kind : { 3, 4, 6 }) {
        // Lists the same pointers as items, which must therefore outlive it.
        TOxChangeItemList ofKind(false);
        for (int i = 0; i < items.GetCount(); ++i)
            if (items.GetItem(i)->ChangeKind == kind)
                ofKind.Add(items.GetItem(i));
        if (ofKind.GetCount() == 0)
            continue;
        TOxObsChangeRepositoryContent part;
        part.ChangeItemList = &ofKind;
        GetObsChangeCtlr()->Notify(topic, kind, &part);
    }
    if (bracket)
        GetObsChangeCtlr()->EndUpdate(topic);
}

void DockedItemTest::Focus(const TOxRQId& relshipRQId)
{
    TOxObsChangeFocusedCvRelship change;
    change.RelshipId = relshipRQId;
    GetObsChangeCtlr()->Notify(QStringLiteral("FocusedCvRelship"), 2, &change);
}

IOxCvItemPtr DockedItemTest::CommittedFolder(const QString& caption, std::shared_ptr<IOxCvRelationship>* relship)
{
    IOxCvItemPtr folder = NewFolder(Root(), caption, relship);
    Commit();
    return folder;
}

void DockedItemTest::RefuseWrites()
{
    TOxSqliteDatabase db(QDir(dbDir).filePath(QStringLiteral("Repository.db")), sofReadWrite);
    QStringList tables;
    {
        // SQLite accepts no triggers on virtual tables or its own system tables. The block ends
        // the query before the triggers below change the schema table it reads.
        TOxSqliteStatement query(db,
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                           "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%TextIndex%'"));
        while (query.Step())
            tables << query.ColumnText(0);
    }
    for (const QString& table : tables)
        for (const QString& event : { QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE") }) {
            const QString name = QStringLiteral("Refuse%1%2").arg(table, event);
            // The trigger fires per row, so a statement that touches no row still passes. The
            // names are fixed, and a second call without AllowWrites in between would fail on the
            // existing triggers.
            db.Exec(QStringLiteral("CREATE TRIGGER \"%1\" BEFORE %2 ON \"%3\" BEGIN SELECT RAISE(ABORT, 'write "
                                   "refused'); END;")
                        .arg(name, event, table));
            FTriggers << name;
        }
}

void DockedItemTest::AllowWrites()
{
    if (FTriggers.isEmpty())
        return;
    TOxSqliteDatabase db(QDir(dbDir).filePath(QStringLiteral("Repository.db")), sofReadWrite);
    // Emptying the list here makes a later call, such as the one in TearDown, return at once.
    for (const QString& name : std::exchange(FTriggers, {}))
        db.Exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\";").arg(name));
    // A refused write leaves the services counting the connection as lost:
    // they open no new session until a call on an open one succeeds.
    if (infoSvcs)
        infoSvcs->GetItem(Session(), OxRootItemId, true);
}
