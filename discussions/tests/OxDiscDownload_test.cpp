#include "OxDiscussionsLib.h"
#include "OxUDiscDownload.h"
#include "OxUDiscTreeModel.h"
#include "OxUNewsPost.h"
#include "support/OxNntpPythonPeer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The group's postings in memory, plus one kept by another group.
class TGroupStore : public IOxDiscPostingStore {
public:
    struct Entry {
        TOxQTDiscPostingRec Rec;
        QString Parent;
    };
    QMap<QString, Entry> Postings;
    int SingleLookups = 0;
    int BatchLookups = 0;
    int Created = 0;
    // The message id whose posting cannot be made.
    QString Refused;

    bool FindPostingByMsgId(const QString& msgId, TOxQTDiscPostingRec& rec) override
    {
        ++SingleLookups;
        return Find(msgId, rec);
    }
    QList<TOxQTDiscPostingRec> FindPostingsByMsgIds(const QStringList& msgIds) override
    {
        ++BatchLookups;
        QList<TOxQTDiscPostingRec> found;
        for (const QString& msgId : msgIds) {
            TOxQTDiscPostingRec rec;
            if (Find(msgId, rec))
                found << rec;
        }
        return found;
    }
    bool Find(const QString& msgId, TOxQTDiscPostingRec& rec)
    {
        for (const Entry& e : Postings)
            if (e.Rec.MsgId == msgId) {
                rec = e.Rec;
                return true;
            }
        return false;
    }
    void CreatePosting(
        const QString& parentId, const TOxPost& header, bool parentMissing, TOxQTDiscPostingRec& rec) override
    {
        if (header.MessageId == Refused)
            throw Exception(QStringLiteral("Error creating new item. Access denied."));
        ++Created;
        rec = {};
        rec.Id = QStringLiteral("a%1").arg(header.ArticleNo);
        rec.MsgId = header.MessageId;
        rec.MsgIndex = header.ArticleNo;
        rec.Subject = header.Subject;
        rec.MsgRefs = GetPostReferences(header);
        rec.Flags = OxDiscRowUnread | (parentMissing ? OxDiscRowParentMissing : 0);
        Postings[rec.Id] = { rec, parentId };
    }
    void MovePosting(const QString& postingId, const QString&, const QString& newParentId) override
    {
        Postings[postingId].Parent = newParentId;
    }
    void PostingChildren(const QString& parentId, TOxQTDiscPostingRecList& list) override
    {
        for (const Entry& e : Postings)
            if (e.Parent == parentId)
                list.push_back(std::make_unique<TOxQTDiscPostingRec>(e.Rec));
    }
};

QJsonObject Article(int number, const QString& headers)
{
    return QJsonObject { { "number", number },
        { "text",
            QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nDate: Mon, 01 Jan 2024 11:00:00 +0000\n"
                           "Message-ID: <%1@peer.test>\n")
                    .arg(number)
                + headers + QStringLiteral("\nBody\n") } };
}

// One group open: what the pane does on connecting, per header and after a download.
struct TGroupSession {
    TGroupStore Store;
    TOxDiscTreeModel Model;
    TOxDiscHeaderImporter Importer { Store, Model };
    TOxDiscGroupCounters Counters;
    TOxNNTPNewsReader Reader;
    TOxDiscGroupDownload Download { Reader, Importer, Counters };
    QTemporaryDir Folder;

    explicit TGroupSession(quint16 port)
    {
        Reader.SetHost(QStringLiteral("127.0.0.1"));
        Reader.SetPort(port);
        Reader.SetActiveGroup(QStringLiteral("misc.test"));
        Reader.SetReadTimeout(5000);
        Reader.ConnectTimeout = 5000;
        Reader.SetBodyStorageLocation(Folder.filePath(QStringLiteral("bodies")));
        QDir().mkpath(Folder.filePath(QStringLiteral("bodies")));
        Reader.OnHeadersProgress = [this](TOxCustomNewsReader*, qint32, qint32, qint32, TOxPost* post, bool&) {
            Importer.AddPostingFromHeader(*post);
        };
    }

    int Open()
    {
        EXPECT_TRUE(Download.Open());
        return Download.GetNewHeaders();
    }
    int GetMissing() { return Download.GetMissingHeaders(); }

    QString Status() const
    {
        return OxDiscGroupStatusText(Counters.NumDownloaded, Counters.NumUnread, Importer.Gaps.GetMsgCount());
    }
    QString ParentOf(int number) const { return Store.Postings.value(QStringLiteral("a%1").arg(number)).Parent; }
};

TEST(OxDiscDownload, AThousandArticlesOpenWithAGapThenFillItAndPlaceReplies)
{
    QJsonArray articles {
        Article(990, QStringLiteral("Subject: Re: Article 500\nReferences: <500@peer.test>\n")),
        Article(991, QStringLiteral("Subject: Re: Article 500\nReferences: <500@peer.test> <gone@peer.test>\n")),
        Article(992, QStringLiteral("Subject: Re: Article 980\n")),
        Article(993, QStringLiteral("Subject: RE:Article 980\n")),
        Article(994, QStringLiteral("Subject: Cross-post\nMessage-ID: <kept@elsewhere>\n")),
    };
    // The article's own Message-ID line comes first in its text; the cross-post needs its own.
    QJsonObject cross = articles[4].toObject();
    cross["text"] = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test,misc.other\nSubject: Cross-post\n"
                                   "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <kept@elsewhere>\n\nBody\n");
    articles[4] = cross;
    TOxNntpPythonPeer peer(QJsonObject { { "generate", 1000 }, { "articles", articles } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();

    TGroupSession session(peer.Port());
    TOxQTDiscPostingRec elsewhere;
    elsewhere.Id = QStringLiteral("other");
    elsewhere.MsgId = QStringLiteral("kept@elsewhere");
    session.Store.Postings[elsewhere.Id] = { elsewhere, QStringLiteral("misc.other") };

    EXPECT_EQ(session.Open(), 300);
    // Message ids and references are looked up a run of headers at a time.
    EXPECT_EQ(session.Store.BatchLookups, 3);
    EXPECT_EQ(session.Store.SingleLookups, 0);
    EXPECT_EQ(session.Importer.Gaps.SaveToCommaText(), QStringLiteral("1-700"));
    // The cross-post kept elsewhere made no posting, so it does not count.
    EXPECT_EQ(session.Status(), QStringLiteral("299 messages, 299 unread. 700 messages not downloaded."));
    EXPECT_FALSE(session.Store.Postings.contains(QStringLiteral("a994")));
    EXPECT_EQ(session.Model.rowCount(), 298); // 992 answers 980's thread
    EXPECT_EQ(session.ParentOf(992), QStringLiteral("a980"));
    EXPECT_EQ(session.ParentOf(993), QString());
    EXPECT_EQ(session.ParentOf(990), QString());
    EXPECT_TRUE(session.Store.Postings[QStringLiteral("a991")].Rec.Flags & OxDiscRowParentMissing);

    EXPECT_EQ(session.GetMissing(), 300);
    EXPECT_EQ(session.Importer.Gaps.SaveToCommaText(), QStringLiteral("1-400"));
    EXPECT_EQ(session.ParentOf(990), QStringLiteral("a500"));
    EXPECT_EQ(session.ParentOf(991), QStringLiteral("a500"));
    EXPECT_EQ(session.Status(), QStringLiteral("599 messages, 599 unread. 400 messages not downloaded."));
    // Both replies left the top level for their thread.
    const QModelIndex thread = session.Model.FindRow(QStringLiteral("a500"));
    ASSERT_TRUE(thread.isValid());
    EXPECT_EQ(session.Model.FindRow(QStringLiteral("a990")).parent(), thread);
    EXPECT_EQ(session.Model.rowCount(thread), 2);
}

TEST(OxDiscDownload, GetMissingDropsARangeTheServerExpiredAndTriesTheNextGap)
{
    QJsonArray articles;
    for (int n = 1; n <= 1000; ++n)
        if (n <= 100 || n > 400)
            articles.append(Article(n, QStringLiteral("Subject: Article %1\n").arg(n)));
    TOxNntpPythonPeer peer(QJsonObject { { "articles", articles }, { "group_reply", "700 1 1000 misc.test" } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    TGroupSession session(peer.Port());

    EXPECT_EQ(session.Open(), 300);
    EXPECT_EQ(session.GetMissing(), 300);
    EXPECT_EQ(session.Importer.Gaps.SaveToCommaText(), QStringLiteral("1-400"));
    // 101..400 are gone from the server: that range leaves, 1..100 come in the same command.
    EXPECT_EQ(session.GetMissing(), 100);
    EXPECT_EQ(session.Importer.Gaps.GetCount(), 0);
    EXPECT_EQ(session.Counters.NumDownloaded, 700);
    EXPECT_EQ(session.Status(), QStringLiteral("700 messages, 700 unread."));
    // Nothing left to fetch: the command ends without asking for more.
    EXPECT_EQ(session.GetMissing(), 0);
    EXPECT_EQ(session.Store.Postings.size(), 700);
}

// A posting that cannot be made ends the download with its own error; the
// postings made before it stay and are counted, and the next download starts
// at the refused one.
TEST(OxDiscDownload, APostingThatCannotBeMadeEndsTheDownloadWithItsError)
{
    TOxNntpPythonPeer peer(QJsonObject { { "generate", 1000 } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    TGroupSession session(peer.Port());
    ASSERT_TRUE(session.Download.Open());
    session.Store.Refused = QStringLiteral("880@peer.test");
    try {
        session.Download.GetNewHeaders();
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Error creating new item. Access denied."));
    }
    EXPECT_EQ(session.Reader.LastError, 0);
    EXPECT_EQ(session.Store.Postings.size(), 179);
    EXPECT_EQ(session.Counters.NumDownloaded, 179);
    EXPECT_EQ(session.Counters.NumUnread, 179);
    EXPECT_EQ(session.Importer.MsgIndexHigh, 879);

    session.Store.Refused.clear();
    EXPECT_EQ(session.Download.GetNewHeaders(), 121);
    EXPECT_EQ(session.Store.Postings.size(), 300);
    EXPECT_EQ(session.Counters.NumDownloaded, 300);
    EXPECT_EQ(session.Status(), QStringLiteral("300 messages, 300 unread. 700 messages not downloaded."));
}

// How a download of older articles ends before the end of its range, at article 550.
enum class TStop { ReceiverFails, ReceiverStops, ConnectionDrops };

struct TStopCase {
    const char* Name;
    TStop Stop;
    // The gaps right after the stop: the numbers that did not arrive.
    const char* GapsAfter;
};

class OxDiscDownloadStopped : public testing::TestWithParam<TStopCase> { };

// Headers are handed over in runs of 100, so a dropped connection loses the
// run it was in (501..549) and a failing or stopping receiver keeps the
// headers before its own.
const TStopCase StopCases[] = {
    { "ReceiverFails", TStop::ReceiverFails, "1-400,550-700" },
    { "ReceiverStops", TStop::ReceiverStops, "1-400,551-700" },
    { "ConnectionDrops", TStop::ConnectionDrops, "1-400,501-700" },
};

INSTANTIATE_TEST_SUITE_P(Stops, OxDiscDownloadStopped, testing::ValuesIn(StopCases),
    [](const testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

// The range 401..700 stopped part-way keeps what did not arrive in the gaps;
// fetching missing messages again brings every article exactly once.
TEST_P(OxDiscDownloadStopped, TheRestOfTheRangeStaysMissingAndArrivesLater)
{
    const TStopCase& c = GetParam();
    QJsonObject table { { "generate", 1000 } };
    if (c.Stop == TStop::ConnectionDrops)
        table["drop_overview_at"] = 550;
    TOxNntpPythonPeer peer(table);
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    TGroupSession session(peer.Port());
    EXPECT_EQ(session.Open(), 300);
    ASSERT_EQ(session.Importer.Gaps.SaveToCommaText(), QStringLiteral("1-700"));

    bool stopping = c.Stop == TStop::ReceiverStops;
    session.Reader.OnHeadersProgress
        = [&](TOxCustomNewsReader*, qint32 pos, qint32, qint32, TOxPost* post, bool& goOn) {
              session.Importer.AddPostingFromHeader(*post);
              if (stopping && pos == 550)
                  goOn = false;
          };
    if (c.Stop == TStop::ReceiverFails) {
        session.Store.Refused = QStringLiteral("550@peer.test");
        EXPECT_THROW(session.GetMissing(), Exception);
    } else {
        session.GetMissing();
    }
    EXPECT_EQ(session.Importer.Gaps.SaveToCommaText(), QString::fromLatin1(c.GapsAfter));
    EXPECT_FALSE(session.Importer.GapMode);

    session.Store.Refused.clear();
    stopping = false;
    for (int pass = 0; pass < 10 && session.Importer.Gaps.GetCount() > 0; ++pass)
        session.GetMissing();
    EXPECT_EQ(session.Importer.Gaps.GetCount(), 0);
    EXPECT_EQ(session.Store.Postings.size(), 1000);
    EXPECT_EQ(session.Store.Created, 1000);
    EXPECT_EQ(session.Counters.NumDownloaded, 1000);
    EXPECT_EQ(session.Status(), QStringLiteral("1000 messages, 1000 unread."));
}

} // namespace
