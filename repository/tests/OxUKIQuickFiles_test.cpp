/*
 * Exercises the quick files, the sorted on-disk lists of keywords split by first character, and
 * the controller that merges changes into them. The first tests work on a TOxKIQuickFileSet alone:
 * they write files directly, then compare raw bytes, ordering and range reads. The later ones run
 * a controller against a real repository agent, where a modification is both queued in memory and
 * stored as a row, a merge thread applies it to the files, and the row then goes. Those tests call
 * WaitIdle before they look at files or counts, because the merge happens on another thread.
 */
#include "OxUKIQuickFileCtlr.h"
#include "OxUKIQuickFiles.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// it cannot tell the two apart.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The records of one quick file, as "id level path" with "/" for the tabs.
QStringList Records(TOxKIQuickFileSet& set, int index)
{
    // Uses a file object of its own instead of the one held by the set, so the records come from a
    // separate open of the file.
    TOxKIQuickFile file(set, TOxKIQuickFileSet::QuickFileName(index), index);
    QStringList records;
    // A failed open gives an empty list, which a test sees as a file with no records.
    if (!file.Open(TOxKIQuickFile::omRead))
        return records;
    TOxKIQFKwdRec rec;
    while (file.ReadRecord(rec)) {
        // The keyword is filled in last, so a percent sign in it cannot be taken for a place
        // marker. It is copied first because replace() changes the string in place.
        records << QStringLiteral("%1 %2 %3")
                       .arg(rec.KwdId)
                       .arg(rec.Level)
                       .arg(QString(rec.FullKeyword).replace(QLatin1Char('\t'), QLatin1Char('/')));
    }
    file.Close();
    return records;
}

// Writes a file of the set directly, in the order given.
void WriteFile(TOxKIQuickFileSet& set, int index, const QStringList& keywords, qint32 firstId = 1)
{
    // No sorting happens here, so callers whose test relies on order must pass keywords already in
    // quick file order. Ids run upwards from firstId: two keywords with the default get 1 and 2.
    TOxKIQuickFile& file = set.GetQuickFile(index);
    ASSERT_TRUE(file.Open(TOxKIQuickFile::omWrite));
    qint32 id = firstId;
    for (const QString& keyword : keywords) {
        TOxKIQFKwdRec rec { 0, id++, QuickFileKeywordLevel(keyword), keyword };
        ASSERT_TRUE(file.WriteRecord(rec));
    }
    file.Close();
    // The count is set after the records are written and the file is closed; the readers go by it,
    // as the range tests show.
    file.SetKeywordCount(qint32(keywords.size()));
}

TEST(KIQuickFile, RecordLayoutIsByteExact)
{
    QTemporaryDir dir;
    TOxKIQuickFileSet set;
    set.DirPath = dir.path();
    set.Initialize();
    WriteFile(set, 7, { QStringLiteral("Fruit\tApples") }, 12);
    const QByteArray bytes = FileBytes(set.GetQuickFile(7).GetPath());
    // All numbers are little-endian. The count 1 takes four bytes, then the record starts with its
    // length in two bytes, the id 12 in four and the level 1 in two, followed by the text without
    // a terminator. The length 0x14 is 20 and includes its own two bytes: 2 + 4 + 2 + 12
    // characters.
    const QByteArray expected = QByteArray::fromHex("01000000"
                                                    "1400"
                                                    "0c000000"
                                                    "0100")
        + QByteArray("Fruit\tApples");
    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(bytes.toHex(), expected.toHex());
    EXPECT_EQ(bytes.size() - 4, 20);
}

TEST(KIQuickFile, FileOfAKeywordIsChosenByItsFirstCharacter)
{
    // Digits share file 0, and the letters A to Z take 2 to 27 without regard to case, so Z is 2 +
    // 25. Everything else tried here goes to file 1, including an accented letter, which is not
    // folded to its base letter.
    const struct {
        const char* keyword;
        int index;
    } cases[] = {
        { "7 wonders", 0 },
        { "\xc3\xa9lan", 1 },
        { "#tag", 1 },
        { "apple", 2 },
        { "Apple", 2 },
        { "zebra", 27 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOxKIQuickFileSet::GetQFIndex(QString::fromUtf8(c.keyword)), c.index) << c.keyword;
    EXPECT_THROW(TOxKIQuickFileSet::GetQFIndex(QString()), EOxKIQFEmptyKeyword);
    EXPECT_EQ(TOxKIQuickFileSet::QuickFileName(27), QStringLiteral("Z"));
}

TEST(KIQuickFile, SortOrderFoldsCaseAndPutsDescendantsRightAfterTheirParent)
{
    QStringList keywords = { QStringLiteral("Fruitcake"), QStringLiteral("fruit\tpears"), QStringLiteral("Fruit"),
        QStringLiteral("FRUIT\tApples") };
    // The tab between levels has to sort below every other character tried here. That keeps
    // "fruit\tpears" ahead of "Fruitcake", so a parent and its descendants form one unbroken run
    // in the file.
    std::sort(keywords.begin(), keywords.end(),
        [](const QString& a, const QString& b) { return CompareQuickFileKeywords(a, b) < 0; });
    EXPECT_EQ(keywords,
        (QStringList { QStringLiteral("Fruit"), QStringLiteral("FRUIT\tApples"), QStringLiteral("fruit\tpears"),
            QStringLiteral("Fruitcake") }));
}

TEST(KIQuickFile, ANewFolderGetsTwentyEightEmptyFiles)
{
    QTemporaryDir dir;
    TOxKIQuickFileSet set;
    // Neither "a" nor "b" exists yet, so Initialize has to create the whole path.
    set.DirPath = dir.filePath(QStringLiteral("a/b"));
    set.Initialize();
    const QFileInfoList files = QDir(set.DirPath).entryInfoList(QDir::Files);
    EXPECT_EQ(files.size(), 28);
    // Four bytes are the keyword count alone, with no record after it.
    for (const QFileInfo& file : files)
        EXPECT_EQ(file.size(), 4) << file.fileName().toStdString();
    EXPECT_EQ(set.GetTotalKeywordCount(), 0);
    // Valid indexes run from 0 to 27, so 28 is the first one refused.
    EXPECT_THROW(set.GetQuickFile(28), EOxKIQFException);

    // A set without a folder must refuse to initialize.
    TOxKIQuickFileSet unset;
    EXPECT_THROW(unset.Initialize(), EOxKIQFException);
}

TEST(KIQuickFile, ReadRangeAndDamagedFiles)
{
    QTemporaryDir dir;
    TOxKIQuickFileSet set;
    set.DirPath = dir.path();
    set.Initialize();
    WriteFile(set, 2, { QStringLiteral("Apple"), QStringLiteral("Apricot") });
    TOxKIQuickFile& file = set.GetQuickFile(2);
    QStringList keywords;
    QList<TOxKIIdObj> objects;
    // The arguments are a zero-based start and a number of records, so (1, 1) yields the second
    // keyword with its id 2 and level 0.
    EXPECT_TRUE(file.ReadRange(1, 1, keywords, &objects));
    EXPECT_EQ(keywords, QStringList { QStringLiteral("Apricot") });
    EXPECT_EQ(objects, (QList<TOxKIIdObj> { { 2, 0 } }));
    keywords.clear();
    EXPECT_FALSE(file.ReadRange(2, 1, keywords)) << "from the count on there is nothing";
    // Asking for no records at the end succeeds, while asking for one there fails.
    EXPECT_TRUE(file.ReadRange(2, 0, keywords));

    // A record cut short ends the file there.
    QFile raw(file.GetPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    // Takes the last three bytes off "Apricot" while the count still says 2. The read then reports
    // failure but leaves the whole records before the cut in the list.
    raw.resize(raw.size() - 3);
    raw.close();
    keywords.clear();
    EXPECT_FALSE(file.ReadRange(0, 2, keywords));
    EXPECT_EQ(keywords, QStringList { QStringLiteral("Apple") });

    // A file without a count cannot be read.
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write("ab");
    raw.close();
    // A new object has no count from the calls above, so it must take one from the file, where two
    // bytes are too few for the four-byte count.
    TOxKIQuickFile fresh(set, QStringLiteral("A"), 2);
    EXPECT_THROW(fresh.GetKeywordCount(), EOxKIQFException);
}

// ---- The controller over a real repository ----

class KIQuickFileCtlrTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
        // The agent's own controller stays out of the way.
        agent->SetQuickFileCtlr(nullptr);
    }

    void TearDown() override
    {
        // The controller was given a plain pointer to the agent, so it is destroyed before the
        // base class tears down.
        ctlr.reset();
        LocalAgentTest::TearDown();
    }

    // A controller whose merge thread runs only when started.
    void MakeCtlr(bool start)
    {
        // Even without Initialize the controller accepts modifications: they are queued and stored
        // but not merged, which lets a test inspect the queue undisturbed.
        ctlr = std::make_unique<TOxKIQuickFileCtlr>();
        ctlr->SetRepository(agent.get());
        if (start)
            ctlr->Initialize(session);
    }

    void Add(quint8 type, const QString& keyword, qint32 id) { ctlr->AddModification(type, keyword, id); }

    // Entries read "type id keyword", where the type is 0 for an add, 1 for a remove and 2 for a
    // replace.
    QStringList Queued()
    {
        QStringList queued;
        for (const TOxKIQFModification& m : ctlr->GetQueue().GetModifications())
            queued << QStringLiteral("%1 %2 %3").arg(m.ModType).arg(m.KwdId).arg(m.FullKeyword);
        return queued;
    }

    std::unique_ptr<TOxKIQuickFileCtlr> ctlr;
};

TEST_F(KIQuickFileCtlrTest, ModificationsOfOneKeywordAreMerged)
{
    // The two calls use ids 1 and 2, so the id left in the queue shows that the later call wins.
    const struct {
        const char* name;
        quint8 first;
        quint8 second;
        QStringList queued;
    } cases[] = {
        { "add then remove cancel out", kiqfAdd, kiqfRemove, {} },
        { "remove then add replace", kiqfRemove, kiqfAdd, { QStringLiteral("2 2 Fruit") } },
        { "add then add keeps the last", kiqfAdd, kiqfAdd, { QStringLiteral("0 2 Fruit") } },
        { "remove then remove keeps one", kiqfRemove, kiqfRemove, { QStringLiteral("1 2 Fruit") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeCtlr(false);
        Add(c.first, QStringLiteral("Fruit"), 1);
        // The different case checks that both spellings count as one keyword. The loop below evens
        // out the spelling, so the test does not depend on which one is kept.
        Add(c.second, QStringLiteral("fruit"), 2);
        QStringList queued = Queued();
        for (QString& entry : queued)
            entry.replace(QStringLiteral("fruit"), QStringLiteral("Fruit"));
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(agent->GetKIQFModificationCount(session), c.queued.size()) << "the stored rows follow the list";
        // All cases share one agent and its table, so rows left by one case would spoil the row
        // count of the next.
        QList<TOxKIQFModification> stored;
        agent->LoadKIQFModifications(session, stored);
        for (const TOxKIQFModification& m : stored)
            agent->DeleteKIQFModification(session, m.ModId);
    }
}

TEST_F(KIQuickFileCtlrTest, RemovingAKeywordRemovesItsDescendantsOnly)
{
    MakeCtlr(true);
    // Added out of order on purpose: the merge has to sort them.
    Add(kiqfAdd, QStringLiteral("Fruitcake"), 4);
    Add(kiqfAdd, QStringLiteral("Fruit\tPears"), 3);
    Add(kiqfAdd, QStringLiteral("Fruit"), 1);
    Add(kiqfAdd, QStringLiteral("Fruit\tApples"), 2);
    Add(kiqfAdd, QStringLiteral("Banana"), 5);
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    TOxKIQuickFileSet& set = ctlr->GetQuickFileSet();
    EXPECT_EQ(Records(set, 7), (QStringList { "1 0 Fruit", "2 1 Fruit/Apples", "3 1 Fruit/Pears", "4 0 Fruitcake" }));
    EXPECT_EQ(ctlr->GetTotalKeywordCount(), 5);

    qint32 position = -1;
    // Positions count from zero across all files in index order: Banana 0, Fruit 1, Apples 2,
    // Pears 3, Fruitcake 4. Figs would go between Apples and Pears, hence 3 again. Lookups
    // separate levels with a comma, whereas modifications use a tab.
    EXPECT_TRUE(ctlr->FindKeywordPosition(QStringLiteral("Fruit, Pears"), position));
    EXPECT_EQ(position, 3) << "Banana in B comes first";
    EXPECT_FALSE(ctlr->FindKeywordPosition(QStringLiteral("Fruit, Figs"), position));
    EXPECT_EQ(position, 3) << "where it would be";

    Add(kiqfRemove, QStringLiteral("Fruit"), 1);
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    EXPECT_EQ(Records(set, 7), QStringList { "4 0 Fruitcake" });
    // Fruit takes Apples and Pears with it, so 5 - 3 leaves Banana and Fruitcake.
    EXPECT_EQ(ctlr->GetTotalKeywordCount(), 2);
    EXPECT_EQ(agent->GetKIQFModificationCount(session), 0) << "every applied modification left the table";
}

TEST_F(KIQuickFileCtlrTest, AReplaceGivesTheRecordItsNewId)
{
    MakeCtlr(true);
    Add(kiqfAdd, QStringLiteral("Fruit"), 1);
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    // Stops the merging, so the next two calls stay in the queue, where they combine into one
    // replace.
    ctlr->Finalize();
    Add(kiqfRemove, QStringLiteral("Fruit"), 1);
    Add(kiqfAdd, QStringLiteral("Fruit"), 9);
    EXPECT_EQ(Queued(), QStringList { QStringLiteral("2 9 Fruit") });
    // What the thread had not applied is loaded at the next start.
    ctlr.reset();
    MakeCtlr(true);
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    EXPECT_EQ(Records(ctlr->GetQuickFileSet(), 7), QStringList { "9 0 Fruit" });
}

// The modification stays stored until its file is in place: the failed run
// loses nothing, and the next run applies it.
TEST_F(KIQuickFileCtlrTest, ACrashBeforeTheRenameLeavesTheOldFileWhole)
{
    MakeCtlr(true);
    Add(kiqfAdd, QStringLiteral("Apple"), 1);
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    const QString path = ctlr->GetQuickFileSet().GetQuickFile(2).GetPath();
    const QByteArray before = FileBytes(path);

    QString newPath;
    // Called once the new version is written and before it takes the place of the old file.
    // Throwing here stands in for a crash between those two steps.
    ctlr->BeforeReplaceHook = [&](const QString& written) {
        newPath = written;
        throw EOxKIQFException(QStringLiteral("power cut"));
    };
    Add(kiqfAdd, QStringLiteral("Apricot"), 2);
    // The wait succeeds although the merge failed: idle means that nothing is running, not that
    // everything was applied.
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(ctlr->GetTotalKeywordCount(), 1);
    EXPECT_TRUE(QFile::exists(newPath)) << "the new version was complete on disk";
    EXPECT_EQ(agent->GetKIQFModificationCount(session), 1) << "Apricot waits in its row";

    ctlr->BeforeReplaceHook = nullptr;
    // This new modification sets off another run, which picks up the waiting Apricot as well.
    Add(kiqfAdd, QStringLiteral("Avocado"), 3);
    ASSERT_TRUE(ctlr->WaitIdle(10000));
    EXPECT_EQ(Records(ctlr->GetQuickFileSet(), 2), (QStringList { "1 0 Apple", "2 0 Apricot", "3 0 Avocado" }));
    EXPECT_EQ(agent->GetKIQFModificationCount(session), 0);
}

TEST_F(KIQuickFileCtlrTest, PagesOfKeywordsAroundAPosition)
{
    MakeCtlr(true);
    TOxKIQuickFileSet& set = ctlr->GetQuickFileSet();
    // 100000 keywords over three files.
    QStringList a, b, n;
    // Zero padding to six digits makes text order match numeric order, so a keyword's number is
    // also its place in its file.
    for (int i = 0; i < 40000; ++i)
        a << QStringLiteral("A%1").arg(i, 6, 10, QLatin1Char('0'));
    for (int i = 0; i < 50000; ++i)
        b << QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0'));
    for (int i = 0; i < 10000; ++i)
        n << QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
    // The controller must be stopped before its files are rewritten directly.
    ctlr->Finalize();
    WriteFile(set, 2, a);
    WriteFile(set, 3, b);
    WriteFile(set, 0, n);
    set.Initialize();
    ASSERT_EQ(ctlr->GetTotalKeywordCount(), 100000);

    // Digits fill positions 0 to 9999, A 10000 to 49999 and B 50000 to 99999. A page holds 4096
    // keywords and starts 2048 before the position: 12000 gives 9952 to 14047, which crosses from
    // the digits into A. Near either end the page shifts to stay full, so the last one starts at
    // 100000 - 4096 = 95904. The position just past the end is still accepted.
    const struct {
        qint32 position;
        qint32 first;
        const char* firstKeyword;
        const char* lastKeyword;
    } cases[] = {
        { 10, 0, "000000", "004095" },
        { 99990, 95904, "B045904", "B049999" },
        { 12000, 9952, "009952", "A004047" },
        { 100000, 95904, "B045904", "B049999" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        QStringList page;
        qint32 first = -1;
        ASSERT_TRUE(ctlr->GetKeywordsAround(c.position, page, first));
        EXPECT_EQ(first, c.first);
        ASSERT_EQ(page.size(), 4096);
        EXPECT_EQ(page.first(), QLatin1String(c.firstKeyword));
        EXPECT_EQ(page.last(), QLatin1String(c.lastKeyword));
    }
    QStringList page;
    qint32 first = 0;
    EXPECT_THROW(ctlr->GetKeywordsAround(100001, page, first), EOxKIQFException);
}

} // namespace
