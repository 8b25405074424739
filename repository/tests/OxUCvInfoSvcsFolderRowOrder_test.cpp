// A folder's link ids are kept sorted and each once, whatever order the
// agent hands its rows in: the id list's look-ups and merges rely on it.
#include "OxUCvRepositoryAgent.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Hands a folder's rows over in the order a case makes of the rows read.
class ReorderingAgent : public TOxCvRepositoryAgentLocal {
public:
    struct Row {
        TOxCvRelshipRec Relship;
        std::optional<TOxCvItemRec> Child;
        std::optional<QStringList> ExtnIds;
    };
    // The rows to hand over, as a list of passes: each pass starts at row 0,
    // as a read the engine retried does.
    std::function<QList<QList<Row>>(const QList<Row>&)> Reorder;

    bool ReadFolderRows(qint32 session, const QString& itemId, quint32 extnTypes, const TFolderRow& row) override
    {
        if (!Reorder)
            return TOxCvRepositoryAgentLocal::ReadFolderRows(session, itemId, extnTypes, row);
        QList<Row> read;
        const bool done = TOxCvRepositoryAgentLocal::ReadFolderRows(session, itemId, extnTypes,
            [&read](qsizetype, TOxCvRelshipRec& relship, TOxCvItemRec* child, QStringList* ids) {
                Row each { relship, {}, {} };
                if (child)
                    each.Child = *child;
                if (ids)
                    each.ExtnIds = *ids;
                read << each;
            });
        if (!done)
            return false;
        for (const QList<Row>& pass : Reorder(read)) {
            for (qsizetype i = 0; i < pass.size(); ++i) {
                // The receiver may take what it is handed: each call gets copies.
                Row each = pass[i];
                row(i, each.Relship, each.Child ? &*each.Child : nullptr, each.ExtnIds ? &*each.ExtnIds : nullptr);
            }
        }
        return true;
    }
};

class InfoSvcsFolderRowOrder : public InfoSvcsTest {
public:
    std::shared_ptr<TOxCvRepositoryAgentLocal> MakeAgent() override { return std::make_shared<ReorderingAgent>(); }
    ReorderingAgent& Reordering() { return static_cast<ReorderingAgent&>(*agent); }
};

using Rows = QList<ReorderingAgent::Row>;

QList<Rows> Reversed(const Rows& rows)
{
    Rows reversed = rows;
    std::reverse(reversed.begin(), reversed.end());
    return { reversed };
}

} // namespace

TEST_F(InfoSvcsFolderRowOrder, LinkIdsComeSortedAndOnceWhateverTheRowsOrder)
{
    struct Case {
        const char* Name;
        std::function<QList<Rows>(const Rows&)> Reorder;
    };
    const Case cases[] = {
        { "as read", [](const Rows& rows) { return QList<Rows> { rows }; } },
        { "reversed", Reversed },
        { "one row handed twice",
            [](const Rows& rows) {
                Rows twice = rows;
                twice.insert(2, rows[2]);
                return QList<Rows> { twice };
            } },
        { "read again from the start, in order then reversed",
            [](const Rows& rows) {
                return QList<Rows> { rows, Reversed(rows).first() };
            } },
        { "read again from the start, reversed then in order",
            [](const Rows& rows) {
                return QList<Rows> { Reversed(rows).first(), rows };
            } },
    };
    const IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    QStringList children;
    for (int i = 0; i < 6; ++i)
        children << NewItem(0, folder, QStringLiteral("Child %1").arg(i))->GetId();
    Commit();
    QStringList expected;
    {
        const qint32 writer = agent->OpenSession();
        TOxCvRelshipRecArray recs;
        agent->ReadRelshipRecs(writer, folder->GetId(), OxNaturesAll, OxDirectionsBoth, recs);
        agent->CloseSession(writer);
        for (const TOxCvRelshipRec& rec : std::as_const(recs))
            expected << rec.Id;
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 7) << "six children and the folder's own place";

    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        // A session that has read nothing of the folder yet.
        const qint32 reader = OtherSession(NewContext());
        Reordering().Reorder = test.Reorder;
        QStringList ids;
        infoSvcs->GetItemRelshipIds(reader, folder->GetId(), ids);
        Reordering().Reorder = nullptr;
        EXPECT_EQ(ids, expected);
        // The list kept answers the same, and the objects cached with it are the rows'.
        QStringList again;
        infoSvcs->GetItemRelshipIds(reader, folder->GetId(), again);
        EXPECT_EQ(again, expected);
        for (const QString& child : std::as_const(children)) {
            const IOxCvItemPtr item = infoSvcs->GetItem(reader, child);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->GetId(), child);
        }
    }
}
