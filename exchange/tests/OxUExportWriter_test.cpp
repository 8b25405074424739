/*
 * Runs bundlet export and import against a small stored tree. The fixture builds the tree in the
 * default repository, TOxBundletWriter writes a selection of it to a file, and a test then reads
 * that document back or passes the file to TOxBundletLoader and on to TOxImportRun, with a target
 * in the other repository. Prompter answers and run callbacks take the user's part, so they have
 * to be set before the run starts. Failure tests compare the file or the target with its state
 * before the run. The last tests check the placing rule and the keyword list without the fixture.
 */
#include "IEHighlighter.h"
#include "IEHighlighterStorage.h"
#include "OxStreams.h"
#include "OxTestVolumes.h"
#include "OxUBlobPacking.h"
#include "OxUCommands.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvStoredObject.h"
#include "OxUCvTaskItem.h"
#include "OxUExportWriter.h"
#include "OxUImportRun.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxCmdTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A small tree in the default repository: "A" holds the note "N" and the
// folder "B", which holds the note "C"; N refers to C, carries a keyword
// three levels deep and a value of a custom-attribute set.
class ExportWriterTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        root = Root(DefaultId());
        a = NewChild(root, OxItemTypeFolder, QStringLiteral("A"), &relA);
        n = NewChild(a, OxItemTypeNote, QStringLiteral("N"), &relN);
        b = NewChild(a, OxItemTypeFolder, QStringLiteral("B"), &relB);
        c = NewChild(b, OxItemTypeNote, QStringLiteral("C"), &relC);
        Commit();
        // The reference starts as a copy of C's holding relationship under a new id. Its target
        // stays C, while the source, the nature and the caption are replaced, so N refers to C and
        // C still hangs from B.
        auto reference = relC->Clone(NewGUIDString());
        reference->SetFromItemRQId(n->GetRQId());
        reference->SetRelationshipNature(OxNatureReference);
        reference->SetCaption(QStringLiteral("see C"));
        n->GetChildRelationships().AddRelationship(reference);
        Commit();

        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(DefaultId());
        auto keywords = TOxKeywordIndexNode::CreateRoot(Main(), infoSvcs);
        // The path is split at the tab, which gives Fruit, Apple and Cox on three levels. The
        // chain of GetChild(0) calls below walks down to Cox, and only Cox is connected to N. The
        // tests can therefore tell whether the parents Fruit and Apple are carried along without a
        // connection of their own.
        keywords->AddKeywordPath(QStringLiteral("Fruit\tApple\tCox"), QStringLiteral("\t"));
        keywords->StoreSubtree();
        keywords->GetChild(0)->GetChild(0)->GetChild(0)->StoreTextKeywordCnxns(n->GetId(), OxItemTypeNote);
        CommitReposUpdates(infoSvcs, Main());

        TOxCAttribTypesMgr types(Main(), infoSvcs);
        // The custom attribute is built in three committed steps, each needing an id from an
        // earlier one: the type "Colour", the set "Looks" that lists the type by its id, and N's
        // value, which is stored under the set id and the type id.
        const QString typeId = types.Add(QStringLiteral("Colour"), 2, false, QString())->GetId();
        Commit();
        TOxCAttribSetTypesMgr sets(Main(), infoSvcs);
        TOxCAttribTypeInfoList infos;
        auto* info = new TOxCAttribTypeInfo;
        info->Id = typeId;
        info->Name = QStringLiteral("Colour");
        infos.Add(info);
        const QString setId = sets.Add(QStringLiteral("Looks"), infos)->GetId();
        Commit();
        TOxCvItemCAttribAllSetsValues all(Main(), infoSvcs);
        all.SetItemId(n->GetId());
        all.Load();
        auto* set = new TOxCvItemCAttribSetValues(Main(), infoSvcs);
        set->ItemId = n->GetId();
        set->SetId = setId;
        set->Load();
        all.AddSetValues(set);
        // The value is set through the collection, looked up by set id, because it is the
        // collection that gets stored.
        all.GetSetValues(all.IndexOfSetId(setId))->SetValue(typeId, QStringLiteral("red"));
        all.Store();
        Commit();
        // Only the destination is fixed here. Tests that search the raw bytes for text turn
        // CompressFile off themselves, since a packed file would not show it.
        writer.DestinationPath = temp.filePath(QStringLiteral("out.xpk"));
    }

    // Gives N content and B a task "T".
    void AddContentAndTask()
    {
        // The content holds a character of two bytes in UTF-8, so a conversion on the way through
        // export and import would show in the byte comparison. The position goes back to the start
        // so that the whole buffer is there to be read.
        TOxMemoryStream content;
        content.WriteBuffer(QByteArrayLiteral("<p>Note body \xc3\xa9</p>"));
        content.SetPosition(0);
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(n)->SetContentFromStream(content, content.GetSize());
        const IOxCvItemPtr task = NewChild(b, OxItemTypeTask, QStringLiteral("T"));
        auto taskItem = std::dynamic_pointer_cast<IOxCvTaskItem>(task);
        taskItem->SetStatus(2);
        taskItem->SetStartDate(TOxDateTime(46000.5));
        // Fixed, as a new task's finish date is the day it is made.
        taskItem->SetFinishDate(TOxDateTime(46372.0));
        task->SetDescrip(QStringLiteral("due soon"));
        Commit();
    }

    static QByteArray ContentOf(const IOxCvItemPtr& item)
    {
        // For document items only: another kind of item makes the cast give null.
        TOxMemoryStream target;
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->SaveContentToStream(target);
        return target.Bytes();
    }

    static TOxExportSelNode Node(
        const std::shared_ptr<IOxCvRelationship>& relship, qint32 state, std::vector<TOxExportSelNode> children = {})
    {
        TOxExportSelNode node;
        // A null relationship is accepted and gets the text "?". The test of a failed run uses
        // such a node to make the export break off.
        node.Text = relship ? relship->GetCaption() : QStringLiteral("?");
        node.State = state;
        node.Relship = relship;
        node.Children = std::move(children);
        return node;
    }

    QByteArray FileBytes() const
    {
        QFile file(writer.DestinationPath);
        // A file that cannot be opened gives the same empty result as an empty file. Tests that
        // compare two readings must therefore make sure that the first one was not empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The document read back, unpacked when packed.
    QDomElement ReadBack()
    {
        // Works for plain and packed output alike, as the file itself is asked which it is. The
        // parsed tree is kept in the member doc, so each call replaces the tree of the call
        // before. Text that does not parse is recorded as a failure, but the test goes on with
        // whatever element results.
        QByteArray bytes = FileBytes();
        if (IsCompressedFile(writer.DestinationPath)) {
            TOxMemoryStream unpacked;
            DecompressFileToStream(writer.DestinationPath, unpacked);
            bytes = unpacked.Bytes();
        }
        EXPECT_TRUE(doc.setContent(bytes));
        return doc.documentElement();
    }

    static QStringList Children(const QDomElement& parent, const QString& attribute)
    {
        // A child without the attribute adds an empty string, so the length of the list is the
        // number of child elements. The item counts in the tests rely on that.
        QStringList values;
        for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            values << e.attribute(attribute);
        return values;
    }

    static QDomElement Section(const QDomElement& root, const QString& name)
    {
        // A missing section gives a null element, and Children turns that into an empty list.
        // Checks on an absent section thus fail by value and do not crash.
        return root.firstChildElement(QStringLiteral("Relationships")).firstChildElement(name);
    }

    IOxCvItemPtr root, a, n, b, c;
    // The holding relationships by which the items hang from their parents. Selection nodes are
    // built from these and not from the items, because the same item can be chosen through more
    // than one place.
    std::shared_ptr<IOxCvRelationship> relA, relN, relB, relC;
    TOxBundletWriter writer;
    QDomDocument doc;
};

TEST_F(ExportWriterTest, WritesTheSubtreeWithItsKeywordsAttributesAndReferences)
{
    writer.CompressFile = false;
    // The node has no children of its own: the subtree state alone makes the writer fetch N, B and
    // C from the repository.
    writer.Selection.push_back(Node(relA, OxExportSelSubtree));
    ASSERT_EQ(writer.ExportBundlet(), 0);

    const QByteArray bytes = FileBytes();
    ASSERT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    EXPECT_TRUE(bytes.contains("<CvExportDocument version=\"2.1\" creationDate=\""));
    const QDomElement top = ReadBack();
    EXPECT_EQ(top.attribute(QStringLiteral("exportFlags")), QStringLiteral("499"));
    QStringList sections;
    // The order of the sections is checked as well as their presence. WebHighlights is expected
    // even though this test gives the writer no highlight storage.
    for (QDomElement e = top.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        sections << e.tagName();
    EXPECT_EQ(sections,
        QStringList({ "DefaultRepositoryRoot", "Relationships", "CvItems", "KeywordIndex", "WebHighlights" }));
    const QDomElement defaultRoot = top.firstChildElement(QStringLiteral("DefaultRepositoryRoot"));
    EXPECT_EQ(defaultRoot.attribute(QStringLiteral("reposId")), DefaultId());

    // Six items are expected: A, N, B and C, the set type "Looks" and the attribute type "Colour".
    // C can be reached twice, by its place in B and by N's reference, and must still appear once.
    const QStringList itemIds = Children(top.firstChildElement(QStringLiteral("CvItems")), QStringLiteral("id"));
    for (const auto& item : { a, n, b, c })
        EXPECT_EQ(itemIds.count(item->GetId()), 1) << item->GetId().toStdString();
    // The set type and its attribute type come with the value.
    EXPECT_EQ(itemIds.size(), 6);

    // The chosen node's relationship hangs from the default root.
    const QDomElement holding = Section(top, QStringLiteral("Holding"));
    const QDomElement first = holding.firstChildElement();
    EXPECT_EQ(first.attribute(QStringLiteral("id")), relA->GetId());
    EXPECT_EQ(first.firstChildElement(QStringLiteral("FromItemRQId")).attribute(QStringLiteral("entityId")),
        defaultRoot.attribute(QStringLiteral("id")));
    EXPECT_TRUE(Children(holding, QStringLiteral("id")).contains(relC->GetId()));

    // The set type refers to its attribute type; both are written, so that reference is too.
    EXPECT_EQ(Children(Section(top, QStringLiteral("Reference")), QStringLiteral("caption")),
        QStringList({ "see C", "Colour" }));

    // Every level of the keyword is written, parents included.
    const QDomElement index = top.firstChildElement(QStringLiteral("KeywordIndex"));
    QStringList values = Children(index, QStringLiteral("value"));
    // Sorted because only the set of values matters here, not the order in which the levels are
    // written.
    values.sort();
    EXPECT_EQ(values, QStringList({ "Apple", "Cox", "Fruit" }));
}

TEST_F(ExportWriterTest, PackedFileBeginsWithTheMagicAndReadsBack)
{
    // Each compression setting must give a file that is recognised as packed and unpacks to the
    // document. The selection is assigned and not added to, since the writer is shared by the
    // rounds and would otherwise export "A" once more in each of them.
    for (int level : { 0, 1, 2 }) {
        writer.CompressFile = true;
        writer.CompressionIndex = level;
        writer.Selection = { Node(relA, OxExportSelSubtree) };
        ASSERT_EQ(writer.ExportBundlet(), 0);
        EXPECT_TRUE(IsCompressedFile(writer.DestinationPath));
        EXPECT_EQ(ReadBack().tagName(), QStringLiteral("CvExportDocument"));
    }
}

TEST_F(ExportWriterTest, SelectionStatesDecideWhatIsWritten)
{
    writer.CompressFile = false;
    // A partly chosen "A" brings itself and "C" (under an unchosen "B"), and
    // "C" chosen a second time is written once.
    writer.Selection.push_back(Node(relA, OxExportSelPartly,
        { Node(relN, OxExportSelNotChosen), Node(relB, OxExportSelNotChosen, { Node(relC, OxExportSelLeaf) }) }));
    writer.Selection.push_back(Node(relC, OxExportSelLeaf));
    // With this flag cleared, the last two checks expect neither a KeywordIndex section nor a
    // KeywordExtn anywhere in the file.
    writer.Flags &= ~OxExpImpFlagKeywordIndex;
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const QDomElement top = ReadBack();
    const QStringList itemIds = Children(top.firstChildElement(QStringLiteral("CvItems")), QStringLiteral("id"));
    EXPECT_EQ(itemIds, QStringList({ a->GetId(), c->GetId() }));
    const QDomElement holding = Section(top, QStringLiteral("Holding"));
    // Relationships are not merged the way items are. Two nodes chose relC, so it is listed twice,
    // while the item C it leads to was listed once above.
    EXPECT_EQ(Children(holding, QStringLiteral("id")), QStringList({ relA->GetId(), relC->GetId(), relC->GetId() }));
    // C's parent node is not chosen: both its relationships hang from the default root.
    for (QDomElement e = holding.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        EXPECT_EQ(e.firstChildElement(QStringLiteral("FromItemRQId")).attribute(QStringLiteral("entityId")),
            top.firstChildElement(QStringLiteral("DefaultRepositoryRoot")).attribute(QStringLiteral("id")));
    EXPECT_TRUE(top.firstChildElement(QStringLiteral("KeywordIndex")).isNull());
    EXPECT_FALSE(FileBytes().contains("KeywordExtn"));
}

TEST_F(ExportWriterTest, PartlyChosenRepositoryWritesItsLinkAndRoot)
{
    writer.CompressFile = false;
    const auto reposRelship = FindChildRelshipByCaption(root, OxNaturesHolding, QStringLiteral("Other"), true);
    ASSERT_TRUE(reposRelship);
    writer.Selection.push_back(Node(reposRelship, OxExportSelPartly));
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const QDomElement top = ReadBack();
    // The link and the root item of the other repository are expected behind everything else in
    // their sections, which is why the last elements are taken. The link has its own caption and
    // not that of the chosen relationship, "Other".
    const QDomElement link = Section(top, QStringLiteral("Holding")).lastChildElement();
    EXPECT_EQ(link.attribute(QStringLiteral("caption")), QStringLiteral("Repository Link"));
    EXPECT_EQ(link.firstChildElement(QStringLiteral("ToItemRQId")).attribute(QStringLiteral("reposId")), otherId);
    const QDomElement rootItem = top.firstChildElement(QStringLiteral("CvItems")).lastChildElement();
    EXPECT_EQ(rootItem.attribute(QStringLiteral("reposRootItem")), QStringLiteral("True"));
    EXPECT_EQ(rootItem.attribute(QStringLiteral("reposId")), otherId);
}

// A chosen item that is gone asks; the answers decide the result and
// whether the question comes again.
TEST_F(ExportWriterTest, MissingItemQuestionAnswers)
{
    struct Case {
        QList<int> answers;
        qint32 result;
        int asked;
        // Greater than zero when the export is expected to leave a document holding just C.
        int written;
    };
    // Two nodes of the selection lead to the missing item. Yes skips one of them, so the question
    // comes twice and C is still written. All answers for both, so it comes once. No ends the run
    // at the first question. Where the run went on, the result still reports that something was
    // not found.
    const Case cases[] = {
        { { mrYes, mrYes }, OxExpImpErrorItemNotFound, 2, 1 },
        { { mrAll }, OxExpImpErrorItemNotFound, 1, 1 },
        { { mrNo }, OxExportResultDeclined, 1, 0 },
    };
    for (const Case& test : cases) {
        // The relationship itself is intact, but it points to an id that was just made up, so the
        // repository has no item for it.
        auto gone = relN->Clone(NewGUIDString());
        gone->SetToItemRQId({ DefaultId(), NewGUIDString() });
        gone->SetCaption(QStringLiteral("Gone"));
        // Each case gets a new writer, so that nothing an earlier answer has set can reach the
        // next case.
        TOxBundletWriter fresh;
        fresh.CompressFile = false;
        fresh.DestinationPath = writer.DestinationPath;
        fresh.Selection = { Node(gone, OxExportSelLeaf), Node(gone, OxExportSelLeaf), Node(relC, OxExportSelLeaf) };
        prompter.Answers = test.answers;
        prompter.Messages.clear();
        EXPECT_EQ(fresh.ExportBundlet(), test.result);
        ASSERT_EQ(prompter.Messages.size(), test.asked);
        EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("Item \"Gone\" not found.")));
        // The declined case is not read back. All cases share one destination, and the file of an
        // earlier case may still be there.
        if (test.written > 0)
            EXPECT_EQ(Children(ReadBack().firstChildElement(QStringLiteral("CvItems")), QStringLiteral("id")),
                QStringList { c->GetId() });
    }
}

TEST_F(ExportWriterTest, FailedRunKeepsThePreviousFile)
{
    QFile previous(writer.DestinationPath);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous export");
    previous.close();
    // The null relationship makes the run fail after a file already exists at the destination. The
    // answer below closes the message that reports the failure.
    writer.Selection.push_back(Node(nullptr, OxExportSelLeaf));
    prompter.Answers = { mrOk };
    EXPECT_EQ(writer.ExportBundlet(), OxExportResultException);
    EXPECT_EQ(FileBytes(), QByteArray("previous export"));
    // An unwritable destination fails the same way.
    writer.Selection = { Node(relC, OxExportSelLeaf) };
    // Neither "missing" nor "folder" exists, and the run is expected to fail and not to create
    // them.
    writer.DestinationPath = temp.filePath(QStringLiteral("missing/folder/out.xpk"));
    prompter.Answers = { mrOk };
    EXPECT_EQ(writer.ExportBundlet(), OxExportResultException);
}

// A disk that fills while the bundlet is written: the earlier export stays
// whole and the run ends with the disk's own reason.
TEST_F(ExportWriterTest, AFullDiskKeepsTheEarlierExportAndIsTold)
{
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    for (const bool compressed : { false, true }) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        // The round before left the volume full. Without removing the filler the first export of
        // this round would fail for lack of space.
        QFile::remove(volume.FilePath(QStringLiteral(".filler")));
        writer.DestinationPath = volume.FilePath(QStringLiteral("out.xpk"));
        writer.CompressFile = compressed;
        writer.Selection = { Node(relA, OxExportSelSubtree) };
        ASSERT_EQ(writer.ExportBundlet(), 0);
        // Must not be empty: FileBytes also gives an empty result for a missing file, and the
        // comparison after the failed run would then prove nothing.
        const QByteArray earlier = FileBytes();
        ASSERT_FALSE(earlier.isEmpty());
        volume.Fill();
        prompter.Messages.clear();
        prompter.Answers = { mrOk };
        // The second export is smaller, with C alone. Overwriting in place might fit into the
        // space of the earlier file, but the run has to fail and leave that file as it was.
        writer.Selection = { Node(relC, OxExportSelLeaf) };
        EXPECT_EQ(writer.ExportBundlet(), OxExportResultException);
        EXPECT_EQ(FileBytes(), earlier);
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_TRUE(prompter.Messages.at(0).contains(QStringLiteral("No space left on device")))
            << prompter.Messages.at(0).toStdString();
        // The listing includes hidden files, so a half-written temporary file left beside the
        // export would show up here.
        EXPECT_EQ(QDir(volume.Path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({ QStringLiteral(".filler"), QStringLiteral("out.xpk") }));
    }
}

TEST_F(ExportWriterTest, ProgressCancelStopsTheRun)
{
    int steps = 0;
    // The first step returns true and the second false, so the run is cancelled after it has
    // started and before it is complete.
    writer.OnProgressStep = [&steps](const QString&) { return ++steps < 2; };
    writer.Selection.push_back(Node(relA, OxExportSelSubtree));
    // The result is left aside: Cancelled tells how the run ended, and no file may appear at the
    // destination.
    writer.ExportBundlet();
    EXPECT_TRUE(writer.Cancelled);
    EXPECT_FALSE(QFile::exists(writer.DestinationPath));
}

// Out as a bundlet and back into the other repository: the tree, the
// reference and the keyword with its place in the hierarchy come back.
TEST_F(ExportWriterTest, RoundTripIntoAnotherRepository)
{
    AddContentAndTask();
    for (bool packed : { false, true }) {
        writer.CompressFile = packed;
        writer.Selection = { Node(relA, OxExportSelSubtree) };
        ASSERT_EQ(writer.ExportBundlet(), 0);
        TOxBundletLoader loader;
        loader.LoadFile(writer.DestinationPath);
        const IOxCvItemPtr target = Root(otherId);
        TOxImportRun run(loader, target);
        QStringList problems;
        // Every problem is answered with "go on", so that a failing round lists all its problems
        // in the message and not just the first one.
        run.OnError = [&problems](qint32 kind, const QString& text) {
            problems << QString::number(kind) + u' ' + text;
            return OxExpImpAnswerGoOn;
        };
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u';').toStdString();

        const IOxCvItemPtr importedA = Item(
            FindChildRelshipByCaption(target, OxNaturesHolding, QStringLiteral("A"), true)->GetToItemRQId(), true);
        ASSERT_TRUE(importedA);
        EXPECT_EQ(importedA->GetItemType(), OxItemTypeFolder);
        EXPECT_EQ(ChildCaptions(importedA->GetRQId()), ChildCaptions(a->GetRQId()));
        const auto relNew = FindChildRelshipByCaption(importedA, OxNaturesHolding, QStringLiteral("N"), true);
        const IOxCvItemPtr importedN = Item(relNew->GetToItemRQId(), true);
        EXPECT_EQ(importedN->GetItemType(), OxItemTypeNote);
        EXPECT_EQ(importedN->GetRepositoryId(), otherId);
        EXPECT_EQ(ChildCaptions(importedN->GetRQId(), OxNaturesReference), QStringList { QStringLiteral("see C") });
        // The iterator takes a bit mask with one bit for each extension type; here only the
        // keyword bit is set.
        const auto extensions = importedN->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        QStringList keywords;
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            keywords << dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get())->GetFullKeyword();
        // The full keyword has all levels joined by tabs. Comparing it shows that Cox was hung
        // below Apple and Fruit again and did not arrive as a keyword on the top level.
        EXPECT_EQ(keywords, QStringList { QStringLiteral("Fruit\tApple\tCox") });
        EXPECT_EQ(ContentOf(importedN), ContentOf(n));
        // Two empty contents would be equal too, so the source must be seen to have some.
        EXPECT_FALSE(ContentOf(n).isEmpty());
        const auto relB2 = FindChildRelshipByCaption(importedA, OxNaturesHolding, QStringLiteral("B"), true);
        const IOxCvItemPtr importedB = Item(relB2->GetToItemRQId(), true);
        EXPECT_EQ(ChildCaptions(importedB->GetRQId()), ChildCaptions(b->GetRQId()));
        const auto relT = FindChildRelshipByCaption(importedB, OxNaturesHolding, QStringLiteral("T"), true);
        const auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(Item(relT->GetToItemRQId(), true));
        ASSERT_TRUE(task);
        EXPECT_EQ(task->GetStatus(), 2);
        EXPECT_EQ(task->GetStartDate(), TOxDateTime(46000.5));
        EXPECT_EQ(Item(relT->GetToItemRQId())->GetDescrip(), QStringLiteral("due soon"));

        // The carried files do not stay behind.
        EXPECT_TRUE(QDir(QDir::temp().filePath(QStringLiteral("ImportedFiles"))).isEmpty(QDir::Files));
        // A second import finds everything by caption and type: nothing is doubled.
        TOxBundletLoader again;
        again.LoadFile(writer.DestinationPath);
        TOxImportRun second(again, target);
        second.OnError = run.OnError;
        ASSERT_TRUE(second.Run());
        // An item imported twice would appear as an extra caption in this list.
        EXPECT_EQ(ChildCaptions(importedA->GetRQId()), ChildCaptions(a->GetRQId()));
        // Start the next round from an empty target.
        FindChildRelshipByCaption(target, OxNaturesHolding, QStringLiteral("A"), true)->Erase();
        // The rounds share the target root. If "A" stayed there, the packed round would merely
        // find the items of the plain round and would not show that it can create them.
        Commit();
    }
}

// A discussion server comes in under the identity of the user who imports
// it, not of the one who wrote the bundlet; its address stays.
TEST_F(ExportWriterTest, AnImportedDiscussionServerTakesTheImportersIdentity)
{
    {
        // Each identity field gets a value that differs from those of both importing users, so a
        // field carried over from the bundlet cannot be mistaken for a correct one. The block
        // drops the server pointer before the export.
        auto server
            = std::dynamic_pointer_cast<IOxCvDiscServerItem>(NewChild(a, OxItemTypeDiscServer, QStringLiteral("News")));
        ASSERT_TRUE(server);
        server->SetHost(QStringLiteral("news.example.org"));
        server->SetFullName(QStringLiteral("Writer"));
        server->SetOrganization(QStringLiteral("Writer's"));
        server->SetEmailAddr(QStringLiteral("writer@example.org"));
        server->SetReplyAddr(QStringLiteral("writer-reply@example.org"));
        Commit();
    }
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    TOxBundletLoader loader;
    loader.LoadFile(writer.DestinationPath);
    ASSERT_TRUE(loader.HasDiscussions());
    // The target is kept by its id, and A's captions are copied now, because the loop calls Reopen
    // before it compares. Items are looked up again after that and are not held across it.
    const TOxRQId targetId = Root(otherId)->GetRQId();
    const QStringList captionsOfA = ChildCaptions(a->GetRQId());
    // A first import makes the server; a second, overwriting, finds it by
    // caption and type and gives it the second user's identity.
    const QStringList users[] = { { "Ann Reader", "Ann's", "ann@example.org", "ann-reply@example.org" },
        { "Bo Other", "", "bo@example.org", "" } };
    for (const QStringList& user : users) {
        SCOPED_TRACE(user[0].toStdString());
        {
            // Loader and run live in a block of their own, so both are gone before Reopen.
            TOxBundletLoader again;
            again.LoadFile(writer.DestinationPath);
            TOxImportRun run(again, Item(targetId, true));
            run.Discussions = true;
            run.FullName = user[0];
            run.Organization = user[1];
            run.EmailAddr = user[2];
            run.ReplyAddr = user[3];
            ASSERT_TRUE(run.Run());
        }

        Reopen();
        const IOxCvItemPtr importedA
            = Item(FindChildRelshipByCaption(Item(targetId, true), OxNaturesHolding, QStringLiteral("A"), true)
                       ->GetToItemRQId(),
                true);
        ASSERT_TRUE(importedA);
        EXPECT_EQ(ChildCaptions(importedA->GetRQId()), captionsOfA);
        const auto place = FindChildRelshipByCaption(importedA, OxNaturesHolding, QStringLiteral("News"), true);
        ASSERT_TRUE(place);
        const auto server = std::dynamic_pointer_cast<IOxCvDiscServerItem>(Item(place->GetToItemRQId(), true));
        ASSERT_TRUE(server);
        EXPECT_EQ(server->GetHost(), QStringLiteral("news.example.org"));
        EXPECT_EQ(server->GetFullName(), user[0]);
        EXPECT_EQ(server->GetOrganization(), user[1]);
        EXPECT_EQ(server->GetEmailAddr(), user[2]);
        EXPECT_EQ(server->GetReplyAddr(), user[3]);
    }
}

// A same-caption item of another type is a clash; stopping there leaves
// the target as it was.
TEST_F(ExportWriterTest, ImportStoppedByAClashChangesNothing)
{
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const IOxCvItemPtr target = Root(otherId);
    NewChild(target, OxItemTypeNote, QStringLiteral("Before"));
    const IOxCvItemPtr clash = NewChild(target, OxItemTypeFolder, QStringLiteral("Z"));
    NewChild(clash, OxItemTypeNote, QStringLiteral("B"));
    Commit();
    // "A" exists as a note: code 4, and the answer stops the run.
    NewChild(target, OxItemTypeNote, QStringLiteral("A"));
    Commit();
    // Taken after the last commit, so the list includes the note "A" that causes the clash.
    const QStringList before = ChildCaptions(target->GetRQId());
    TOxBundletLoader loader;
    loader.LoadFile(writer.DestinationPath);
    TOxImportRun run(loader, target);
    QList<qint32> kinds;
    // Stop is the answer to the first report, so exactly one kind may be collected. A second entry
    // would mean that the run went on after it was told to stop.
    run.OnError = [&kinds](qint32 kind, const QString&) {
        kinds << kind;
        return OxExpImpAnswerStop;
    };
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(kinds, QList<qint32> { OxImportErrorTypeClash });
    EXPECT_EQ(ChildCaptions(target->GetRQId()), before);
}

// One highlighted page in memory.
class PageStorage : public TOxCustomIEHighlightStorage {
public:
    bool LoadHighlights(const QString& url, TOxHighlighter* highlighter, int docIndex) override
    {
        // An unknown page counts as loaded with no highlights, not as a failure. For the known
        // page each entry is copied by the loop, so the document index is stamped on the copy and
        // Highlights stays as the test filled it.
        if (url != Url)
            return true;
        for (TOxHighlightInfo info : Highlights) {
            info.DocIndex = docIndex;
            highlighter->AddLoadedHighlight(info);
        }
        return true;
    }
    // Imported highlights are recorded in the order they arrive, which the import test uses to
    // tell them apart.
    void AddHighlight(const QString&, const TOxHighlightInfo& info) override { AddedHighlights << info; }
    void SaveHighlight(const QString&, const TOxHighlightInfo&) override { }
    void UpdateHighlight(const QString&, const QString&, const QString&) override { }
    void DeleteHighlight(const QString&) override { }
    bool FindDocument(const QString& url, QString& title, QString& content, TOxDateTime&, TOxDateTime&) override
    {
        if (url != Url)
            return false;
        // Title and content are fixed. The content is compared as plain text only: the same string
        // must appear in the exported document and again in Added after an import.
        title = QStringLiteral("Page");
        content = QStringLiteral("cGFja2Vk");
        return true;
    }
    void AddDocument(const QString& url, const QString& title, const QString& content) override
    {
        // Address, title and content are joined by spaces, so a test can compare a whole added
        // page as one string.
        Added << url + u' ' + title + u' ' + content;
    }
    void UpdateDocument(const QString&, const QString&, const QString&, const TOxDateTime&, const TOxDateTime&) override
    {
    }
    bool DocumentExists(const QString& url) override { return url == Url; }
    void DeleteDocument(const QString&) override { }

    // The single page this storage knows. Giving it another address makes the storage deny the
    // exported page, which serves both as an export without highlights and as an import target
    // that lacks the page.
    QString Url = QStringLiteral("https://example.org/page");
    QList<TOxHighlightInfo> Highlights;
    QStringList Added;
    QList<TOxHighlightInfo> AddedHighlights;
};

TEST_F(ExportWriterTest, HighlightsOfWrittenPagesAreWritten)
{
    const IOxCvItemPtr page = NewChild(a, OxItemTypeFile, QStringLiteral("Page"));
    // The address has to equal that of PageStorage, since the highlights are found by the address
    // of the written file item.
    std::dynamic_pointer_cast<IOxCvFileItem>(page)->SetUrl(QStringLiteral("https://example.org/page"));
    Commit();
    PageStorage storage;
    TOxHighlightInfo plain;
    plain.Text = QStringLiteral("first");
    plain.Instance = 2;
    plain.Style = 1;
    // The counterpart to the plain highlight: it has text parts, a start point and an annotation.
    // The checks below expect those elements for this one, and no startPoint or FirstPart for the
    // plain one.
    TOxHighlightInfo parts;
    parts.Text = QStringLiteral("second");
    parts.Flags = OxHighlightTextParts;
    parts.FirstPart = { QStringLiteral("sec"), 1 };
    parts.LastPart = { QStringLiteral("ond"), 3 };
    parts.StartPoint = 40;
    parts.AnnotationText = QStringLiteral("note");
    parts.AnnotationImage = QStringLiteral("pin.png");
    storage.Highlights = { plain, parts };
    // The writer belongs to the fixture and holds a plain pointer to this local storage, so both
    // exports have to happen inside the test body.
    writer.HighlightStorage = &storage;
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const QDomElement document
        = ReadBack().firstChildElement(QStringLiteral("WebHighlights")).firstChildElement(QStringLiteral("Document"));
    EXPECT_EQ(document.attribute(QStringLiteral("title")), QStringLiteral("Page"));
    EXPECT_EQ(document.firstChildElement(QStringLiteral("Content")).text(), QStringLiteral("cGFja2Vk"));
    const QDomElement first = document.firstChildElement(QStringLiteral("Highlights")).firstChildElement();
    EXPECT_EQ(first.attribute(QStringLiteral("instance")), QStringLiteral("2"));
    EXPECT_FALSE(first.hasAttribute(QStringLiteral("startPoint")));
    EXPECT_TRUE(first.firstChildElement(QStringLiteral("FirstPart")).isNull());
    const QDomElement second = first.nextSiblingElement();
    EXPECT_EQ(second.attribute(QStringLiteral("startPoint")), QStringLiteral("40"));
    EXPECT_EQ(second.firstChildElement(QStringLiteral("LastPart")).text(), QStringLiteral("ond"));
    EXPECT_EQ(second.firstChildElement(QStringLiteral("Annotation")).attribute(QStringLiteral("imageURL")),
        QStringLiteral("pin.png"));

    // No highlighted page among the written items: the section is there, empty.
    storage.Url = QStringLiteral("https://example.org/other");
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const QDomElement section = ReadBack().firstChildElement(QStringLiteral("WebHighlights"));
    EXPECT_FALSE(section.isNull());
    EXPECT_FALSE(section.hasChildNodes());
}

// A truncated or damaged export is refused before anything is imported.
TEST_F(ExportWriterTest, DamagedBundletImportsNothing)
{
    writer.CreationDate = TOxDateTime(46000.25);
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const QByteArray good = FileBytes();
    const IOxCvItemPtr target = Root(otherId);
    const QStringList before = ChildCaptions(target->GetRQId());
    QByteArray damaged = good;
    // XOR with a value other than zero always changes the byte, whatever it was. One altered byte
    // in the middle, with the length unchanged, must be enough for a refusal.
    damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x33);
    for (const QByteArray& bytes : { good.left(good.size() / 2), damaged }) {
        QFile file(writer.DestinationPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        TOxBundletLoader loader;
        // The refusal comes from loading, before a TOxImportRun exists. The target is compared all
        // the same.
        EXPECT_THROW(loader.LoadFile(writer.DestinationPath), EOxImportException);
        EXPECT_EQ(ChildCaptions(target->GetRQId(), OxNaturesHolding), before);
    }
}

// The command services with rights taken away, as a server repository's
// access control would.
class DeniedServices : public TOxCmdServices {
public:
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights) override
    {
        // A request is refused as soon as one of its rights is among the denied ones, even when
        // the others would be granted. Otherwise the normal check decides, so this class can only
        // take rights away. Denied at zero changes nothing.
        return (rights & Denied) == 0 && TOxCmdServices::CheckItemAccess(item, rights);
    }
    quint32 Denied = 0;
};

IOxCvItemPtr ChildByCaption(const IOxCvItemPtr& parent, const QString& caption)
{
    const auto relship = FindChildRelshipByCaption(parent, OxNaturesHolding, caption, false);
    // Null means that there is no such child. The rights test relies on this to see whether "A"
    // was made at all.
    return relship ? FindItem(relship->GetToItemRQId(), true) : nullptr;
}

// Without the write right an existing item is not overwritten, without the
// create right nothing new is made: code 22 with the caption; Ignore goes on,
// Abort stops and keeps nothing of the phase.
TEST_F(ExportWriterTest, ImportWithoutRightsReportsAndSkips)
{
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    struct Case {
        const char* name;
        quint32 denied;
        // Whether the target already holds a folder of that name, described as "mine", before the
        // import.
        bool existingA;
        qint32 answer;
        QStringList reported;
        bool overwritten;
        bool children;
        bool completed;
    };
    // The rows trace how far a refusal reaches. Without the write right "A" keeps its description,
    // but N and B are still made below it. Without the create right and without an existing "A"
    // there is one report, and nothing below it is tried. With an existing "A" that folder is
    // overwritten, and B and N are each refused; C is not reported, as its parent B was never
    // made. The last row stops at the first report and must leave "A" without children.
    const Case cases[] = {
        { "no write right, ignored", OxAccessWrite, true, OxExpImpAnswerGoOn, { "22 A" }, false, true, true },
        { "no create right, ignored", OxAccessCreate, false, OxExpImpAnswerGoOn, { "22 A" }, false, false, true },
        { "no create right below an existing item", OxAccessCreate, true, OxExpImpAnswerGoOn, { "22 B", "22 N" }, true,
            false, true },
        { "no write right, aborted", OxAccessWrite, true, OxExpImpAnswerStop, { "22 A" }, false, false, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QString::fromLatin1(test.name));
        if (test.existingA) {
            // The caption is in lower case on purpose: the import has to take "a" as the existing
            // place of "A" and not make a second folder beside it.
            const IOxCvItemPtr existing = NewChild(target, OxItemTypeFolder, QStringLiteral("a"));
            existing->SetDescrip(QStringLiteral("mine"));
        }
        Commit();
        DeniedServices services;
        services.Denied = test.denied;
        // The local object is installed by its address. The call to InstallCommandServices after
        // the run has to replace it before this round ends and destroys it; the checks that follow
        // then look at the result with normal rights.
        SetCmdServices(&services);
        TOxBundletLoader loader;
        loader.LoadFile(writer.DestinationPath);
        TOxImportRun run(loader, target);
        QStringList reported;
        run.OnError = [&](qint32 kind, const QString& text) {
            reported << QString::number(kind) + u' ' + text;
            return test.answer;
        };
        EXPECT_EQ(run.Run(), test.completed);
        InstallCommandServices();
        // The order in which B and N are refused is not part of the rule.
        reported.sort();
        EXPECT_EQ(reported, test.reported);
        const IOxCvItemPtr importedA = ChildByCaption(target, QStringLiteral("A"));
        // In none of the cases is a new "A" made, so it can be found afterwards exactly when it
        // was there before.
        EXPECT_EQ(bool(importedA), test.existingA);
        if (importedA) {
            EXPECT_EQ(importedA->GetDescrip(), test.overwritten ? a->GetDescrip() : QStringLiteral("mine"));
            EXPECT_EQ(ChildCaptions(importedA->GetRQId()), test.children ? ChildCaptions(a->GetRQId()) : QStringList());
        }
    }
}

// Associations come with their items only when asked for; highlights only
// for pages the run brought in, each part read on its own.
TEST_F(ExportWriterTest, ImportBringsAssociationsAndHighlights)
{
    const IOxCvItemPtr page = NewChild(a, OxItemTypeFile, QStringLiteral("Page"));
    std::dynamic_pointer_cast<IOxCvFileItem>(page)->SetUrl(QStringLiteral("https://example.org/page"));
    auto association = TOxCvAssociation::Create(n->GetAllReposContext(), n->GetInfoSvcs());
    association->SetLoaded(true);
    association->SetId(NewGUIDString());
    association->SetStrength(4);
    association->SetCaption(QStringLiteral("is like"));
    association->SetDescription(QStringLiteral("both short"));
    // The association leads from N to B. Both lie in the exported subtree, so both ends exist
    // again when the import links them.
    association->SetToItemRQId(b->GetRQId());
    n->GetChildRelationships().AddRelationship(association);
    Commit();
    PageStorage source;
    TOxHighlightInfo parts;
    parts.Text = QStringLiteral("second");
    parts.Flags = OxHighlightTextParts;
    parts.FirstPart = { QStringLiteral("sec"), 1 };
    parts.LastPart = { QStringLiteral("ond"), 3 };
    TOxHighlightInfo plain;
    plain.Text = QStringLiteral("first");
    plain.Instance = 2;
    // The highlight with parts comes first. Only in this order could its parts be left over in the
    // plain one that is read after it.
    source.Highlights = { parts, plain };
    writer.HighlightStorage = &source;
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);

    // The first round asks for associations and highlights, the second for neither. Both read the
    // same bundlet, so the difference comes from the flags of the import alone. Each round imports
    // into a folder of its own, named by the flags, so that no link from the first can be found in
    // the second.
    for (const qint32 flags : { OxExpImpFlagAssociations | OxExpImpFlagWebHighlights, 0 }) {
        SCOPED_TRACE(flags);
        const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QString::number(flags));
        Commit();
        PageStorage storage;
        // The target storage must not know the bundlet's page, so that DocumentExists answers no
        // and the page has to be added.
        storage.Url = QStringLiteral("https://example.org/elsewhere");
        TOxBundletLoader loader;
        loader.LoadFile(writer.DestinationPath);
        TOxImportRun run(loader, target);
        run.Flags = OxExpImpFlagKeywordIndex | flags;
        run.HighlightStorage = &storage;
        ASSERT_TRUE(run.Run());
        const IOxCvItemPtr importedA = ChildByCaption(target, QStringLiteral("A"));
        const IOxCvItemPtr importedN = ChildByCaption(importedA, QStringLiteral("N"));
        const IOxCvItemPtr importedB = ChildByCaption(importedA, QStringLiteral("B"));
        // An association is found among the reference relationships. The cast further down then
        // tells it from a plain reference such as "see C".
        const auto link = FindRelshipToItem(importedN, importedB->GetRQId(), OxNaturesReference);
        if (flags == 0) {
            EXPECT_FALSE(link);
            EXPECT_TRUE(storage.Added.isEmpty());
            continue;
        }
        const auto imported = std::dynamic_pointer_cast<IOxCvAssociation>(link);
        ASSERT_TRUE(imported);
        EXPECT_EQ(link->GetCaption(), QStringLiteral("is like"));
        EXPECT_EQ(imported->GetStrength(), 4);
        EXPECT_EQ(imported->GetDescription(), QStringLiteral("both short"));
        EXPECT_EQ(storage.Added, QStringList { QStringLiteral("https://example.org/page Page cGFja2Vk") });
        ASSERT_EQ(storage.AddedHighlights.size(), 2);
        EXPECT_EQ(storage.AddedHighlights[0].LastPart, (TOxHighlightPart { QStringLiteral("ond"), 3 }));
        EXPECT_EQ(storage.AddedHighlights[1].Text, QStringLiteral("first"));
        EXPECT_EQ(storage.AddedHighlights[1].Instance, 2);
        // The part before came from the first highlight: it must not carry over.
        EXPECT_EQ(storage.AddedHighlights[1].FirstPart, TOxHighlightPart {});
        // The source highlights were given no ids in this test, yet the imported ones must be
        // distinguishable.
        EXPECT_NE(storage.AddedHighlights[0].Id, storage.AddedHighlights[1].Id);
    }
}

// The phases come in order as sections of the progress display; a cancel in
// the keyword phase keeps the items (committed before) and stores no keyword.
TEST_F(ExportWriterTest, ImportPhasesAndACancelDuringKeywords)
{
    AddContentAndTask();
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const IOxCvItemPtr target = Root(otherId);
    // Cancelled first: the completed run stores the keyword for good.
    for (const bool cancel : { true, false }) {
        SCOPED_TRACE(cancel);
        TOxBundletLoader loader;
        loader.LoadFile(writer.DestinationPath);
        TOxImportRun run(loader, target);
        QStringList sections;
        QList<QString> tasks;
        run.OnBeginSection = [&](const QString& caption, qint32) {
            sections << caption;
            return true;
        };
        // Cancelled once the first keyword is stored.
        int keywordSteps = 0;
        run.OnStep = [&](const QString&) {
            // The step returns false, which cancels, at the first step inside the Keywords
            // section. The conditions are tested from left to right: in the round without a cancel
            // neither the section list nor the counter is touched, and in the other one
            // sections.last() needs a section to have begun before the first step.
            return !(cancel && sections.last() == QStringLiteral("Keywords") && ++keywordSteps >= 1);
        };
        run.OnTaskImported = [&](const IOxCvItemPtr& task) { tasks << task->GetDescrip(); };
        EXPECT_EQ(run.Run(), !cancel);
        // N's content comes in with N: without local files no file is handled.
        const QStringList all { QStringLiteral("Scanning embedded items"), QStringLiteral("Importing items"),
            QStringLiteral("Reference relationships"), QStringLiteral("Keywords"),
            QStringLiteral("Web page highlights"), QStringLiteral("Queuing reminders") };
        // Four captions remain after the cancel, the last being "Keywords": a phase is announced
        // before it does its work, and the two after it are not begun.
        EXPECT_EQ(sections, cancel ? all.mid(0, 4) : all);
        // Tasks are reported only by a run that gets past the keywords. After the cancel none is
        // reported, although the items were already committed.
        EXPECT_EQ(tasks, cancel ? QList<QString> {} : QList<QString> { QStringLiteral("due soon") });
        const IOxCvItemPtr importedN = ChildByCaption(ChildByCaption(target, QStringLiteral("A")), QStringLiteral("N"));
        ASSERT_TRUE(importedN);
        // The index of the target repository is asked directly for the top level keyword, because
        // a look at N alone would not show whether a Fruit entry without a connection had been
        // left behind.
        TOxStoredRepositoryAccess access
            = OxStoredRepositoryAccess(target->GetAllReposContext(), target->GetInfoSvcs(), QStringLiteral("no agent"));
        TOxKeywordIndexRec rec;
        EXPECT_EQ(access.Repository->FindKeywordIndexRec(
                      access.Session, OxTopKeywordParentId, QStringLiteral("Fruit"), true, rec),
            !cancel);
    }
}

bool WriteText(const QString& path, const QByteArray& bytes)
{
    // Missing folders are made first. The result is true only when the file opens and takes all
    // the bytes, so callers can assert on it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadText(const QString& path)
{
    QFile file(path);
    // Unlike FileBytes, this gives a missing file a text of its own, so it cannot pass for an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString UrlOf(const QString& path)
{
    QString url;
    // Expected addresses are made by FilePathToUrl and not spelled out, so the test does not
    // depend on how a path is escaped.
    FilePathToUrl(path, url);
    return url;
}

// Local files go to the chosen folder under a free name, or back to their
// former place below home only: other places give 13, a failed copy 14, and
// a file item keeps no address of a file that is not there.
TEST_F(ExportWriterTest, ImportPlacesLocalFiles)
{
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString chosen = temp.filePath(QStringLiteral("chosen"));
    const QString original = temp.filePath(QStringLiteral("src/report.txt"));
    ASSERT_TRUE(WriteText(original, "hello"));
    // This file occupies the name in the chosen folder. The import has to step aside to
    // "report(1).txt", and the check after the loop sees that "older" is still in it.
    ASSERT_TRUE(WriteText(chosen + QStringLiteral("/report.txt"), "older"));
    ASSERT_TRUE(WriteText(home + QStringLiteral("/docs/old.txt"), "x"));
    // A plain file stands where a folder would be needed, so "blocker/sub" cannot be created and
    // the copy has to fail.
    ASSERT_TRUE(WriteText(temp.filePath(QStringLiteral("blocker")), "a file, not a folder"));
    const IOxCvItemPtr local = NewChild(a, OxItemTypeFile, QStringLiteral("report.txt"));
    std::dynamic_pointer_cast<IOxCvFileItem>(local)->SetUrl(original);
    // The address is read back from the item, since it is this form, and not the path given to
    // SetUrl, that must be found in the bundlet.
    const QString originalUrl = std::dynamic_pointer_cast<IOxCvFileItem>(local)->GetUrl();
    Commit();
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    // One export serves all cases: each replaces the address in these bytes, which works because
    // the file is not packed. The assertion below matters, as a replacement that finds nothing
    // would leave every case with the original address.
    const QByteArray bundlet = FileBytes();
    ASSERT_TRUE(bundlet.contains(originalUrl.toUtf8()));
    // With the original gone, the "hello" found later can only come from the bundlet.
    QFile::remove(original);

    struct Case {
        const char* name;
        // The place the bundlet is made to name; when empty, the original address stays in it.
        QString formerPath;
        bool putBack;
        QString folder;
        bool accepted;
        // Empty when the file must not be placed; the imported item is then expected to have no
        // address.
        QString placedAt;
        // A former place in a system folder or outside home gives two reports, the refused folder
        // and then the unreadable file. Hidden places below home give only the first. A refusal by
        // the user gives none, since it is a choice and not an error.
        QList<qint32> reported;
        bool urlKept;
    };
    const Case cases[] = {
        { "in the chosen folder under a free name", {}, false, chosen, true, chosen + QStringLiteral("/report(1).txt"),
            {}, false },
        { "back below home", home + QStringLiteral("/docs/report.txt"), true, {}, true,
            home + QStringLiteral("/docs/report.txt"), {}, false },
        { "back into a new folder below home", home + QStringLiteral("/new/report.txt"), true, {}, true,
            home + QStringLiteral("/new/report.txt"), {}, false },
        { "back over a file there, which it replaces", home + QStringLiteral("/docs/old.txt"), true, {}, true,
            home + QStringLiteral("/docs/old.txt"), {}, false },
        // Refused at reading: no address to the path the bundlet named.
        { "a system folder", QStringLiteral("/etc/corvelle-report.txt"), true, {}, true, {},
            { OxExpImpErrorRefusedFolder, OxExpImpErrorUnreadable }, false },
        { "outside home", temp.filePath(QStringLiteral("elsewhere/report.txt")), true, {}, true, {},
            { OxExpImpErrorRefusedFolder, OxExpImpErrorUnreadable }, false },
        { "a hidden file in home", home + QStringLiteral("/.bashrc"), true, {}, true, {},
            { OxExpImpErrorRefusedFolder }, false },
        { "a hidden folder in home", home + QStringLiteral("/.config/autostart/report.txt"), true, {}, true, {},
            { OxExpImpErrorRefusedFolder }, false },
        { "the copy fails", {}, false, temp.filePath(QStringLiteral("blocker/sub")), true, {},
            { OxImportErrorCopyFailed }, false },
        { "refused by the user", {}, false, chosen, false, {}, {}, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QByteArray text = bundlet;
        const QString formerUrl = test.formerPath.isEmpty() ? originalUrl : UrlOf(test.formerPath);
        text.replace(originalUrl.toUtf8(), formerUrl.toUtf8());
        const QString path = temp.filePath(QStringLiteral("case.xml"));
        ASSERT_TRUE(WriteText(path, text));
        const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QString::fromLatin1(test.name));
        Commit();
        TOxBundletLoader loader;
        loader.LoadFile(path);
        TOxImportRun run(loader, target);
        // Home is a folder of the test, so putting files back never touches the real home of
        // whoever runs it.
        run.HomeFolder = home;
        run.PutBackLocalFiles = test.putBack;
        run.LocalFileFolder = test.folder;
        run.ContentFolder = temp.filePath(QStringLiteral("held files"));
        QList<qint32> reported;
        run.OnError = [&](qint32 kind, const QString&) {
            reported << kind;
            return OxExpImpAnswerGoOn;
        };
        // One flag arrives for each offered file. Filling the list with false is how the user
        // refuses them all.
        run.OnAcceptFiles = [&](const TOxImpFileInfoList& files, QList<bool>& accepted) {
            EXPECT_EQ(files.GetCount(), accepted.size());
            accepted.fill(test.accepted);
        };
        run.Run();
        EXPECT_EQ(reported, test.reported);
        const auto imported = std::dynamic_pointer_cast<IOxCvFileItem>(
            ChildByCaption(ChildByCaption(target, QStringLiteral("A")), QStringLiteral("report.txt")));
        ASSERT_TRUE(imported);
        if (!test.placedAt.isEmpty()) {
            EXPECT_EQ(ReadText(test.placedAt), QByteArray("hello"));
            EXPECT_EQ(imported->GetUrl(), UrlOf(test.placedAt));
        } else {
            EXPECT_EQ(imported->GetUrl(), test.urlKept ? formerUrl : QString());
        }
        // The holding folder has to be gone after every outcome, refusals and failed copies
        // included.
        EXPECT_FALSE(QFileInfo::exists(run.ContentFolder));
    }
    EXPECT_EQ(ReadText(chosen + QStringLiteral("/report.txt")), QByteArray("older"));
    // The listing includes hidden entries: "docs" and "new" alone show that no ".bashrc" and no
    // ".config" was made along the way.
    EXPECT_EQ(QDir(home).entryList(QDir::Hidden | QDir::NoDotAndDotDot | QDir::AllEntries),
        (QStringList { QStringLiteral("docs"), QStringLiteral("new") }));
}

// The virus scanner is given the holding folder as one argument, before the
// files are offered.
TEST_F(ExportWriterTest, ImportRunsTheVirusScannerOverTheHeldFiles)
{
    AddContentAndTask();
    // A local file: what the scanner is given before it is placed.
    const QString original = temp.filePath(QStringLiteral("src/report.txt"));
    ASSERT_TRUE(WriteText(original, "hello"));
    std::dynamic_pointer_cast<IOxCvFileItem>(NewChild(a, OxItemTypeFile, QStringLiteral("report.txt")))
        ->SetUrl(original);
    Commit();
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    const QString log = temp.filePath(QStringLiteral("scan.log"));
    // The folder name contains a space, so a scanner path that was split at blanks would not
    // start.
    const QString scanner = temp.filePath(QStringLiteral("scanner dir/scan"));
    // The script writes the number of its arguments, the arguments and its working folder, one to
    // a line, and then adds a listing of the folder it was given. The first redirection starts the
    // log afresh and the second appends to it.
    ASSERT_TRUE(WriteText(scanner,
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$(pwd)\" > '%1'\nls \"$1\" >> '%1'\n")
            .arg(log)
            .toUtf8()));
    QFile::setPermissions(scanner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TOxBundletLoader loader;
    loader.LoadFile(writer.DestinationPath);
    TOxImportRun run(loader, Root(otherId));
    // Blanks and a semicolon are in the name on purpose. Put into a shell command it would fall
    // apart into several arguments or a second command; passed as it is, the script counts one
    // argument.
    run.ContentFolder = temp.filePath(QStringLiteral("held files; rm -rf x"));
    run.LocalFileFolder = temp.filePath(QStringLiteral("placed"));
    run.VirusScanProgram = scanner;
    QByteArray seen;
    // The log is read at the moment the files are offered. If the scanner ran only later, ReadText
    // would give its text for a missing file and the line count below would fail.
    run.OnAcceptFiles = [&](const TOxImpFileInfoList&, QList<bool>&) { seen = ReadText(log); };
    ASSERT_TRUE(run.Run());
    const QList<QByteArray> lines = seen.split('\n');
    ASSERT_GE(lines.size(), 4);
    // The lines follow the script: the argument count, the holding folder, the working folder,
    // which is that of the scanner, and the first held file. N's content is not in the listing's
    // first place, as only the local file is held there.
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(QString::fromUtf8(lines[1]), run.ContentFolder);
    EXPECT_EQ(QString::fromUtf8(lines[2]), QFileInfo(scanner).absolutePath());
    EXPECT_EQ(lines[3], "report.txt");
}

// The document for a fixed selection and clock, with the ids and times that
// differ from run to run replaced by their order of appearance, equals the
// file kept with the tests (CORVELLE_WRITE_GOLDEN set: written anew there).
TEST_F(ExportWriterTest, TheWrittenDocumentMatchesTheGoldenFile)
{
    AddContentAndTask();
    writer.CompressFile = false;
    // A fixed date, so creationDate needs no replacement below.
    writer.CreationDate = TOxDateTime(46369.5);
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    QString text = QString::fromUtf8(FileBytes());
    QHash<QString, QString> ids;
    static const QRegularExpression guid(QStringLiteral("\\{[0-9A-Fa-f-]{36}\\}"));
    QString normal;
    qsizetype from = 0;
    // Text between two ids is copied as it is, and each id becomes a number by first appearance:
    // the first is {id-1}, its repetitions are {id-1} again, and the next new one is {id-2}.
    // References between elements thus stay comparable, and a relationship that points to the
    // wrong item still changes the result.
    for (auto match = guid.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        normal += text.mid(from, found.capturedStart() - from);
        if (!ids.contains(found.captured()))
            ids.insert(found.captured(), QStringLiteral("{id-%1}").arg(ids.size() + 1));
        normal += ids.value(found.captured());
        from = found.capturedEnd();
    }
    // The loop stops at the last id, so the rest of the document has to be added here.
    normal += text.mid(from);
    static const QRegularExpression stamp(
        QStringLiteral("(createdTimestamp|lastModified|lastIndexed|fileLastModified|fileCreatedDate)=\"[^\"]*\""));
    // The attribute name is kept and only the value is replaced, so an attribute that disappears
    // is still noticed.
    normal.replace(stamp, QStringLiteral("\\1=\"<time>\""));
    QString source = QStringLiteral(__FILE__);
    // The compiler may record a relative source path. It is then taken from the folder above the
    // one that holds the test program.
    if (QFileInfo(source).isRelative())
        source = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + source;
    const QString golden = QFileInfo(source).absolutePath() + QStringLiteral("/golden/SmallTree.xml");
    // With the variable set, the file is written first and then compared with the same text, so
    // such a run says nothing about a change: the new file itself has to be looked through.
    if (!qEnvironmentVariable("CORVELLE_WRITE_GOLDEN").isEmpty()) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(normal.toUtf8());
    }
    QFile expected(golden);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << golden.toStdString();
    EXPECT_EQ(normal.toStdString(), QString::fromUtf8(expected.readAll()).toStdString());
}

// Custom attributes come with their item: the set and its attribute type are
// made below the target repository's folders, or taken where a set and a type
// of that name (and value type) exist; the value is the item's again.
TEST_F(ExportWriterTest, ImportBringsCustomAttributes)
{
    writer.CompressFile = false;
    writer.Selection = { Node(relA, OxExportSelSubtree) };
    ASSERT_EQ(writer.ExportBundlet(), 0);
    TOxInfoSvcs* otherSvcs = controller->FindInfoSvcs(otherId);
    // Both rounds import into the same repository, each into a folder of its own. Round 0 has to
    // make the set and the type; round 1 has to find them by name, or the two lists of captions
    // below would grow to two entries.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QString::number(round));
        Commit();
        TOxBundletLoader loader;
        loader.LoadFile(writer.DestinationPath);
        TOxImportRun run(loader, target);
        QStringList problems;
        run.OnError = [&problems](qint32 code, const QString& text) {
            problems << OxImportErrorText(code, text);
            return OxExpImpAnswerGoOn;
        };
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        // One set and one type, also after the second import.
        EXPECT_EQ(ChildCaptions(MakeRQId(otherId, OxAttributeSetsFolderId)), QStringList { QStringLiteral("Looks") });
        EXPECT_EQ(ChildCaptions(MakeRQId(otherId, OxAttributesFolderId)), QStringList { QStringLiteral("Colour") });
        const IOxCvItemPtr importedN = Item(
            FindChildRelshipByCaption(
                Item(FindChildRelshipByCaption(target, OxNaturesHolding, QStringLiteral("A"), true)->GetToItemRQId()),
                OxNaturesHolding, QStringLiteral("N"), true)
                ->GetToItemRQId(),
            true);
        TOxCvItemCAttribAllSetsValues all(Main(), otherSvcs);
        all.SetItemId(importedN->GetId());
        all.Load();
        ASSERT_EQ(all.GetCount(), 1);
        // The type is loaded from the target repository, and its id there is used to look up the
        // value. That shows that the value was stored under the target's type and not under the id
        // from the bundlet.
        TOxCAttribTypesMgr types(Main(), otherSvcs);
        types.Load();
        ASSERT_EQ(types.GetCount(), 1);
        EXPECT_EQ(all.GetSetValues(0)->GetValue(types.GetInfo(0)->Id).toString(), QStringLiteral("red"));
    }
}

// Where an imported file may be put back: below home only, nothing hidden,
// never into "/" or "/home" themselves, nor a system folder below a home of "/".
TEST(ImportPlacing, OnlyBelowHomeAndNothingHidden)
{
    struct Case {
        const char* home;
        const char* path;
        bool allowed;
    };
    // The path with ".." starts like the home folder but leads to "/home/bob/x", so comparing the
    // beginnings of the raw text would not do. With "/" as home everything lies below it:
    // "/data/x" is allowed, "/etc" and "/usr" are refused as system folders, and "/x" because it
    // would lie directly in "/". The home below "/var" shows that such a place is allowed when
    // home itself is there, while "/var/log/x" stays outside.
    const Case cases[] = {
        { "/home/ann", "/home/ann/docs/report.txt", true },
        { "/home/ann", "/home/ann/report.txt", true },
        { "/home/ann", "/home/ann/.bashrc", false },
        { "/home/ann", "/home/ann/.config/autostart/x.desktop", false },
        { "/home/ann", "/home/ann/docs/../../bob/x", false },
        { "/home/ann", "/home/bob/x", false },
        { "/home/ann", "/etc/cron.d/x", false },
        { "/home/ann", "/home/ann", false },
        { "/", "/etc/passwd", false },
        { "/", "/usr/local/bin/x", false },
        { "/", "/x", false },
        { "/", "/data/x", true },
        { "/home", "/home/x", false },
        { "/var/lib/svc", "/var/lib/svc/files/x", true },
        { "/var/lib/svc", "/var/log/x", false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.home) + " " + test.path);
        QString reason;
        EXPECT_EQ(
            OxImportMayPlaceFile(QString::fromLatin1(test.path), QString::fromLatin1(test.home), reason), test.allowed);
        // A reason is given exactly when the place is refused.
        EXPECT_EQ(reason.isEmpty(), test.allowed);
    }
}

TEST(ReposKwdList, KeepsOrderAndNoDuplicates)
{
    TOxReposKwdList list;
    list.Add(QStringLiteral("b"), { 2, QStringLiteral("x"), -1 });
    list.Add(QStringLiteral("a"), { 9, QStringLiteral("y"), -1 });
    list.Add(QStringLiteral("b"), { 1, QStringLiteral("z"), 2 });
    // The same first argument and the same Id as the first entry: this one is dropped, and the
    // text "x" stays. What remains is ordered by the first argument and then by Id, whatever the
    // order of adding: a with 9, b with 1, b with 2.
    list.Add(QStringLiteral("b"), { 2, QStringLiteral("again"), -1 });
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(0).Keyword.Id, 9);
    EXPECT_EQ(list.GetItem(1).Keyword.Id, 1);
    EXPECT_EQ(list.GetItem(2).Keyword.Keyword, QStringLiteral("x"));
    int index = -1;
    EXPECT_TRUE(list.Find(QStringLiteral("b"), 1, index));
    EXPECT_EQ(index, 1);
    // The first argument is compared with regard to case, so "B" does not find the entries of "b".
    EXPECT_FALSE(list.Find(QStringLiteral("B"), 1, index));
}

} // namespace
