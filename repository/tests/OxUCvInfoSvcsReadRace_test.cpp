// A session reads rows outside its lock and keeps what it read under it. A
// commit of another session that lands in between drops nothing yet kept,
// so what was read before it must not be kept either: kept, it would stay
// older than the rows until something else dropped it.
#include "support/OxInfoSvcsTestSupport.h"

#include "OxUCvRepositoryAgent.h"

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Runs a step once, right after the next read of the kinds a cache is filled from.
class PausingAgent : public TOxCvRepositoryAgentLocal {
public:
    bool ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec) override
    {
        const bool found = TOxCvRepositoryAgentLocal::ReadItemRec(session, id, rec);
        RunAfterRead();
        return found;
    }
    void ReadItemRecs(qint32 session, const QStringList& ids, QList<TOxCvItemRec>& recs) override
    {
        TOxCvRepositoryAgentLocal::ReadItemRecs(session, ids, recs);
        RunAfterRead();
    }
    bool ReadFolderRows(qint32 session, const QString& itemId, quint32 extnTypes, const TFolderRow& row) override
    {
        const bool read = TOxCvRepositoryAgentLocal::ReadFolderRows(session, itemId, extnTypes, row);
        RunAfterRead();
        return read;
    }

    std::function<void()> AfterRead;

private:
    void RunAfterRead()
    {
        if (auto step = std::exchange(AfterRead, nullptr))
            step();
    }
};

class InfoSvcsReadRace : public InfoSvcsTest {
public:
    std::shared_ptr<TOxCvRepositoryAgentLocal> MakeAgent() override { return std::make_shared<PausingAgent>(); }
    PausingAgent& Pausing() { return static_cast<PausingAgent&>(*agent); }

    // Another writer, straight through the agent: the child now holds
    // something, and the folder holds a second link.
    void ChangeElsewhere()
    {
        const qint32 writer = agent->OpenSession();
        ASSERT_TRUE(agent->StartTransaction(writer));
        TOxCvItemRec rec;
        ASSERT_TRUE(agent->ReadItemRec(writer, child, rec));
        rec.HasChildren = true;
        agent->WriteItemRec(writer, rec);
        TOxCvRelshipRec link;
        link.FromItem = folderRQId;
        link.ToItem = Root()->GetRQId();
        link.Caption = QStringLiteral("Back to the top");
        agent->WriteRelshipRec(writer, link);
        addedLink = link.Id;
        agent->CommitTransaction(writer);
        agent->CloseSession(writer);
    }

    QString child;
    QString folder;
    TOxRQId folderRQId;
    QString addedLink;
};

} // namespace

TEST_F(InfoSvcsReadRace, WhatWasReadBeforeAnotherSessionsCommitIsNotKeptPastIt)
{
    struct Case {
        const char* Name;
        std::function<void(TOxReposInfoSvcs&, qint32, const InfoSvcsReadRace&)> Read;
    };
    const Case cases[] = {
        { "an item read alone",
            [](TOxReposInfoSvcs& svcs, qint32 s, const InfoSvcsReadRace& t) { svcs.GetItem(s, t.child); } },
        { "items read together",
            [](TOxReposInfoSvcs& svcs, qint32 s, const InfoSvcsReadRace& t) { svcs.GetItems(s, { t.child, t.folder }); } },
        { "a folder read with the items it holds",
            [](TOxReposInfoSvcs& svcs, qint32 s, const InfoSvcsReadRace& t) {
                QStringList ids;
                svcs.GetItemRelshipIds(s, t.folder, ids);
            } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        const IOxCvItemPtr made = NewFolder(Root(), QString::fromUtf8(test.Name));
        folder = made->GetId();
        folderRQId = made->GetRQId();
        child = NewItem(0, made, QStringLiteral("Child"))->GetId();
        Commit();
        // A reader that has seen none of it yet.
        const qint32 reader = OtherSession(NewContext());
        Pausing().AfterRead = [this] { ChangeElsewhere(); };
        test.Read(*infoSvcs, reader, *this);
        ASSERT_FALSE(Pausing().AfterRead) << "the read never reached the agent";

        const IOxCvItemPtr read = infoSvcs->GetItem(reader, child);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->GetHasChildren());
        QStringList links;
        infoSvcs->GetItemRelshipIds(reader, folder, links);
        EXPECT_TRUE(links.contains(addedLink)) << links.join(u' ').toStdString();
    }
}
