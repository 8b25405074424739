/*
 * Runs web imports against a loopback HTTP server and checks the item tree they leave. SetUp
 * writes a few linked pages to a temporary folder and starts the server on it; Run then imports
 * from start.html below the item "root", using the fixture's crawler, tree and progress. The tree
 * holds two maps: edits go to Pending, and the expectations read Committed, so an item counts only
 * once CommitUpdates has run. A test that seeds the tree must therefore fill both maps before Run.
 */
#include "OxUWebContentImport.h"
#include "support/OxHttpTestServer.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An item tree in memory with pending changes, as the item model keeps them.
class ImportTree : public IOxWebImportTarget {
public:
    struct TItem {
        QString Parent;
        QString Url;
        QString Title;
        int Sequence = 0;
    };

    ImportTree()
    {
        // The empty parent ends the walk in AncestorAddresses. The address lies outside the test
        // server, so start.html is no ancestor of the imported items until a test gives the root
        // that address.
        Committed[QStringLiteral("root")] = { {}, QStringLiteral("http://elsewhere.example/"), QStringLiteral("Root") };
        Pending = Committed;
    }

    QString CreateWebPageItem(const QString& parent, const QString& url, const QString& title, int sequence) override
    {
        // Throws before LastId or Pending changes, so a failed create leaves nothing behind. With
        // FailOnTitle empty nothing fails, not even an item without a title.
        if (!FailOnTitle.isEmpty() && title == FailOnTitle)
            throw std::runtime_error("constraint failed");
        // The first id is "i1", which leaves "i0" free for an item a test seeds itself.
        // DiscardUpdates does not wind LastId back, so an id is not handed out twice.
        const QString id = QStringLiteral("i%1").arg(++LastId);
        Pending[id] = { parent, url, title, sequence };
        return id;
    }
    QList<TChild> Children(const QString& parent) override
    {
        // Reads Pending, so items created since the last commit are found too. They come in the
        // order of their ids as strings, "i10" before "i2", not by sequence.
        QList<TChild> children;
        for (auto it = Pending.cbegin(); it != Pending.cend(); ++it) {
            if (it->Parent == parent)
                children.append({ it.key(), it->Title });
        }
        return children;
    }
    void SetItemAddress(const QString& id, const QString& url, int sequence) override
    {
        // operator[] inserts an item without a parent when the id is unknown, so the id must be
        // one that is in Pending already.
        Pending[id].Url = url;
        Pending[id].Sequence = sequence;
    }
    QStringList AncestorAddresses(const QString& id) override
    {
        QStringList addresses;
        // Starts at the item itself, so its own address comes first and the root's last. An
        // unknown id yields a default item, whose empty parent ends the loop; a cycle of parents
        // would never end.
        for (QString at = id; !at.isEmpty(); at = Pending.value(at).Parent) {
            if (!Pending.value(at).Url.isEmpty())
                addresses << Pending.value(at).Url;
        }
        return addresses;
    }
    void CommitUpdates() override { Committed = Pending; }
    void DiscardUpdates() override { Pending = Committed; }
    bool AskContinueAfterError(const QString& question) override
    {
        Questions << question;
        return ContinueAfterError;
    }

    // "title@sequence" of the children of an item, by sequence.
    QStringList Below(const QString& parent) const
    {
        // The key joins the sequence with the number in the id, so items sharing a sequence don't
        // overwrite each other: "i2" at sequence 1 gets 102, and 102 / 100 gives the 1 back. This
        // holds while id numbers stay below 100.
        QMap<int, QString> bySequence;
        for (auto it = Committed.cbegin(); it != Committed.cend(); ++it) {
            if (it->Parent == parent)
                bySequence.insert(it->Sequence * 100 + it.key().mid(1).toInt(), it->Title);
        }
        QStringList out;
        for (auto it = bySequence.cbegin(); it != bySequence.cend(); ++it)
            out << QStringLiteral("%1@%2").arg(it.value()).arg(it.key() / 100);
        return out;
    }
    QString IdOf(const QString& title) const
    {
        for (auto it = Committed.cbegin(); it != Committed.cend(); ++it) {
            if (it->Title == title)
                return it.key();
        }
        // Below of this empty id lists the root, whose parent is empty, so an isEmpty check on the
        // children of an item that was not imported fails instead of passing by accident.
        return {};
    }

    QMap<QString, TItem> Committed;
    QMap<QString, TItem> Pending;
    QString FailOnTitle;
    bool ContinueAfterError = true;
    QStringList Questions;
    int LastId = 0;
};

class ImportProgress : public IOxWebImportProgress {
public:
    bool Cancelled() const override { return false; }
    // Keeps one caption per call, so the size of Sections tells how often a section was reported.
    void SetSectionProgress(const QString& caption, int, int, int) override { Sections << caption; }
    void SetItemProgress(const QString&, int, int) override { }
    void StepItem(const QString&, int) override { ++Steps; }
    void Finish() override { Finished = true; }

    QStringList Sections;
    int Steps = 0;
    bool Finished = false;
};

class OxWebContentImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write("start.html",
            "<html><body><a href=\"p2.html\">Zulu</a><a href=\"p1.html\">Alpha</a>"
            "<a href=\"start.html\">Back to start</a><a href=\"p3.html\">Mike</a></body></html>");
        Write("p1.html", "<html><body><a href=\"q1.html\">Deeper</a><a href=\"start.html\">Up</a></body></html>");
        Write("p2.html", "<html><body><a href=\"q2.html\">Other</a></body></html>");
        Write("p3.html", "<html><body>leaf</body></html>");
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), dir.path() });
        // A fatal failure in SetUp makes gtest skip the test body, so no import runs without a
        // server.
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        crawler.CrawlerOptions = coAvoidRepeated | coLocalLinksOnly;
    }
    void Write(const QString& name, const QByteArray& html)
    {
        // The file closes when it goes out of scope, which flushes the page to disk before the
        // server can be asked for it.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
    void Run(int levels)
    {
        // The import is new for each run, but crawler, tree and progress carry their state into
        // the next Run of the same test.
        TOxWebContentImport import(crawler, tree, progress);
        import.Run(server->Url(QStringLiteral("/files/start.html")), levels, QStringLiteral("root"), {}, {});
    }

    QTemporaryDir dir;
    std::unique_ptr<TOxHttpTestServer> server;
    TOxWebCacheManager crawler;
    ImportTree tree;
    ImportProgress progress;
};

TEST_F(OxWebContentImport, OneLevelNumbersTheLinksInPageOrder)
{
    Run(1);
    // "Back to start" is imported here, because the root's address is not that of the start page.
    EXPECT_EQ(tree.Below(QStringLiteral("root")), (QStringList { "Zulu@1", "Alpha@2", "Back to start@3", "Mike@4" }));
    EXPECT_TRUE(progress.Finished);
    ASSERT_EQ(progress.Sections.size(), 1);
    EXPECT_TRUE(progress.Sections[0].startsWith(QLatin1String("Processing links from: ")));
}

TEST_F(OxWebContentImport, TheAvoidListKeepsLinksBackToAncestorsOut)
{
    // This makes start.html an ancestor, so "Back to start" is left out and three items remain.
    // Pending needs the same address: AncestorAddresses reads it there, and the next commit copies
    // Pending over Committed.
    tree.Committed[QStringLiteral("root")].Url = server->Url(QStringLiteral("/files/start.html"));
    tree.Pending = tree.Committed;
    crawler.CrawlerOptions |= coSortLinks;
    Run(2);
    EXPECT_EQ(tree.Below(QStringLiteral("root")), (QStringList { "Alpha@1", "Mike@2", "Zulu@3" }));
    // p1's link up to the start page is not imported below it.
    EXPECT_EQ(tree.Below(tree.IdOf(QStringLiteral("Alpha"))), QStringList { "Deeper@1" });
    EXPECT_EQ(tree.Below(tree.IdOf(QStringLiteral("Zulu"))), QStringList { "Other@1" });
    EXPECT_TRUE(tree.Below(tree.IdOf(QStringLiteral("Mike"))).isEmpty());
}

TEST_F(OxWebContentImport, DuplicateTitlesFollowTheChoice)
{
    struct TCase {
        TOxCrawlerDuplicates Choice;
        QStringList Below;
        QString AlphaUrl;
    };
    const QString old = QStringLiteral("http://old.example/alpha");
    // A link keeps its place on the page as its number. Alpha is the second link, so cdIgnore
    // leaves a gap at 2 and the old item stays at 0; cdReplace moves the old item to 2 with the
    // new address; cdDuplicate keeps the old one and adds another at 2.
    const QList<TCase> cases {
        { cdIgnore, { "Alpha@0", "Zulu@1", "Back to start@3", "Mike@4" }, old },
        { cdReplace, { "Zulu@1", "Alpha@2", "Back to start@3", "Mike@4" }, "p1.html" },
        { cdDuplicate, { "Alpha@0", "Zulu@1", "Alpha@2", "Back to start@3", "Mike@4" }, old },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Choice));
        // Clears the items of the case before and sets LastId back to 0.
        tree = ImportTree();
        tree.Committed[QStringLiteral("i0")] = { QStringLiteral("root"), old, QStringLiteral("Alpha"), 0 };
        tree.Pending = tree.Committed;
        crawler.Duplicates = c.Choice;
        Run(1);
        EXPECT_EQ(tree.Below(QStringLiteral("root")), c.Below);
        // Only the end of the address is compared, since the server's port is not known
        // beforehand.
        EXPECT_TRUE(tree.Committed[QStringLiteral("i0")].Url.endsWith(c.AlphaUrl));
    }
}

TEST_F(OxWebContentImport, AnErrorAsksAndNoKeepsWhatWasCommitted)
{
    // "Deeper" is the link on p1.html. Zulu (p2.html) stands before Alpha (p1.html) on the start
    // page, so "Other" is already committed when this title throws.
    tree.FailOnTitle = QStringLiteral("Deeper");
    tree.ContinueAfterError = false;
    Run(3);
    ASSERT_EQ(tree.Questions.size(), 1);
    EXPECT_TRUE(tree.Questions[0].startsWith(QLatin1String("There was an error processing links from: \"")));
    EXPECT_TRUE(tree.Questions[0].endsWith(QLatin1String("p1.html\".\nDo you want to continue anyway?")));
    EXPECT_TRUE(crawler.Cancelled);
    // The first level and p2's links were committed before p1's failed.
    EXPECT_EQ(tree.Below(QStringLiteral("root")).size(), 4);
    EXPECT_EQ(tree.Below(tree.IdOf(QStringLiteral("Zulu"))), QStringList { "Other@1" });
    EXPECT_TRUE(tree.Below(tree.IdOf(QStringLiteral("Alpha"))).isEmpty());
}

} // namespace
