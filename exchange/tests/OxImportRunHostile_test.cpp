// What a bundlet may not make an import do, what its messages say, and the
// highlights of a stored page following the page into its new item.
#include "IEHighlighter.h"
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUExportWriter.h"
#include "OxUIEHighlightStorageRepository.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxCmdTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Fixture for export and import round trips: a test fills Source, Export turns it into text the
// test may edit, and Import runs that text into a new folder. The repositories, the temp folder
// and the highlight storage are shared by both halves, so original and copy exist side by side.
class ImportRunHostileTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // Root and NewChild are used only after the base has set up. NewChild also hands back the
        // relationship that places Source below the root; Export needs that place, not the item,
        // to select the subtree.
        root = Root(DefaultId());
        source = NewChild(root, OxItemTypeFolder, QStringLiteral("Source"), &sourcePlace);
    }

    // Writes the selection below "Source" (unpacked) and answers the text.
    QByteArray Export()
    {
        // Items a test has just made are committed before the writer goes over them.
        Commit();
        TOxBundletWriter writer;
        // Left uncompressed so that tests can search and edit the returned bytes as plain XML, for
        // example by replacing contentFileExtn="htm".
        writer.CompressFile = false;
        writer.HighlightStorage = storage.get();
        writer.DestinationPath = temp.filePath(QStringLiteral("out.xml"));
        TOxExportSelNode node;
        node.Text = QStringLiteral("Source");
        // The whole subtree below Source goes out, so tests need only add children to it and never
        // touch the selection.
        node.State = OxExportSelSubtree;
        node.Relship = sourcePlace;
        writer.Selection.push_back(node);
        EXPECT_EQ(writer.ExportBundlet(), 0);
        QFile file(writer.DestinationPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Imports the text below a new folder of that caption; the messages the
    // user would see are kept in problems.
    IOxCvItemPtr Import(const QByteArray& text, const QString& caption, bool putBack = false)
    {
        // Each call gets its own folder, so a run does not meet items that an earlier import left
        // under the same captions. Table tests pass the name of the case as the caption.
        const IOxCvItemPtr target = NewChild(root, OxItemTypeFolder, caption);
        Commit();
        TOxBundletLoader loader;
        loader.LoadBytes(text);
        TOxImportRun run(loader, target);
        run.ContentFolder = temp.filePath(QStringLiteral("held"));
        run.LocalFileFolder = temp.filePath(QStringLiteral("placed"));
        run.HighlightStorage = storage.get();
        // Off unless asked for: with it the run tries to put a carried file back at the address
        // the bundlet names, without it files go to LocalFileFolder.
        run.PutBackLocalFiles = putBack;
        run.HomeFolder = temp.filePath(QStringLiteral("home"));
        // Emptied for each run, so a check on problems.first() sees the first message of this
        // import and not one of an earlier case.
        problems.clear();
        // Answering "go on" lets the run continue after a problem, so one bad element does not
        // hide what happens to the others. The text is built just as the user would read it.
        run.OnError = [this](qint32 code, const QString& text) {
            problems << OxImportErrorText(code, text);
            return OxExpImpAnswerGoOn;
        };
        // The result is not checked here, since some callers import text that is meant to cause
        // problems; they judge by the messages and by the items found below the returned folder.
        run.Run();
        // The folder for held content must be gone once a run ends, also after runs that reported
        // problems.
        EXPECT_FALSE(QFileInfo::exists(run.ContentFolder));
        return target;
    }

    IOxCvItemPtr Child(const IOxCvItemPtr& parent, const QString& caption)
    {
        // A null parent gives a null result, as does a caption that is not found. Calls can
        // therefore be nested, as in Child(Child(target, "Source"), "Tides"), with a single
        // ASSERT_TRUE on the outcome.
        const auto place = parent ? FindChildRelshipByCaption(parent, OxNaturesHolding, caption, true) : nullptr;
        return place ? Item(place->GetToItemRQId(), true) : nullptr;
    }

    static QString Canonical(const QString& url)
    {
        // Highlights are filed by address, so a test must store and look up under the same
        // canonical form.
        QString canonical;
        CanonicalizeUrl(url, canonical);
        return canonical;
    }

    IOxCvItemPtr root;
    IOxCvItemPtr source;
    std::shared_ptr<IOxCvRelationship> sourcePlace;
    // One object serves Export and Import. The highlight test replaces it after reopening, and any
    // raw pointer taken from it before that must no longer be used.
    std::unique_ptr<TOxIEHighlightStorageRepository> storage = std::make_unique<TOxIEHighlightStorageRepository>();
    // Filled by Import and also by the tests that build their own TOxImportRun; those in a loop
    // clear it before each run.
    QStringList problems;
};

// An item the bundlet places a second time may get a second place, but never
// one below itself: the repository would hold a loop no deletion reaches.
TEST_F(ImportRunHostileTest, AnItemIsNeverPlacedBelowItself)
{
    // The target holds "X", which holds "P"; the target holds "P" as well, as "Q".
    const IOxCvItemPtr target = NewChild(root, OxItemTypeFolder, QStringLiteral("Target"));
    const IOxCvItemPtr x = NewChild(target, OxItemTypeFolder, QStringLiteral("X"));
    const IOxCvItemPtr p = NewChild(x, OxItemTypeFolder, QStringLiteral("P"));
    Commit();
    // P now has two places: below X under its own caption, and directly below the target as "Q".
    // That second place is what lets the bundlet reach P from the top.
    ASSERT_TRUE(target->GetChildRelationships().AddItem(p, OxNatureHolding, QStringLiteral("Q")));
    Commit();
    // The file: "X" and "Q" at the top, "Q" holding "X".
    const QByteArray text = QByteArrayLiteral(
        "<CvExportDocument version=\"2.1\"><DefaultRepositoryRoot reposId=\"R\" id=\"root\" itemType=\"0\"/>"
        "<Relationships><Holding>"
        "<Relationship reposId=\"R\" id=\"r1\" caption=\"X\"><FromItemRQId reposId=\"R\" entityId=\"root\"/>"
        "<ToItemRQId reposId=\"R\" entityId=\"x\"/></Relationship>"
        "<Relationship reposId=\"R\" id=\"r2\" caption=\"Q\"><FromItemRQId reposId=\"R\" entityId=\"root\"/>"
        "<ToItemRQId reposId=\"R\" entityId=\"p\"/></Relationship>"
        "<Relationship reposId=\"R\" id=\"r3\" caption=\"X again\"><FromItemRQId reposId=\"R\" entityId=\"p\"/>"
        "<ToItemRQId reposId=\"R\" entityId=\"x\"/></Relationship>"
        "</Holding><Embedding/><Reference/></Relationships><CvItems>"
        "<CvItem reposId=\"R\" id=\"x\" itemType=\"0\"/><CvItem reposId=\"R\" id=\"p\" itemType=\"0\"/>"
        "</CvItems></CvExportDocument>");
    // The trace: r1 meets the existing X and r2 meets P through the caption Q. Then r3 asks for X
    // below P, but X already holds P, which would give X > P > X. Only r3 is to be dropped.
    TOxBundletLoader loader;
    loader.LoadBytes(text);
    TOxImportRun run(loader, target);
    // Matched items are taken as they are.
    run.Flags = 0;
    run.ContentFolder = temp.filePath(QStringLiteral("held"));
    run.OnError = [this](qint32 code, const QString& text) {
        problems << OxImportErrorText(code, text);
        return OxExpImpAnswerGoOn;
    };
    // A place left out is reported through OnError but does not fail the run, so the result is
    // still true.
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(problems,
        QStringList { QStringLiteral("The bundlet places item (X again) below itself; that place is left out.") });
    // The ids are taken before the repositories are reopened, and the checks below go by them, so
    // they look at what was stored and not at the item objects held here.
    const TOxRQId pId = p->GetRQId();
    const TOxRQId xId = x->GetRQId();
    Reopen();
    // P holding nothing shows that "X again" was not made; X still holding just P shows that the
    // existing branch was not altered either.
    EXPECT_EQ(ChildCaptions(pId), QStringList());
    EXPECT_EQ(ChildCaptions(xId), QStringList { QStringLiteral("P") });
}

// Ids in a bundlet only name its entries: an item carrying the id of the
// target's root, of a system folder or of an item already there becomes a
// new item below the target, and what bears that id is left as it was.
TEST_F(ImportRunHostileTest, AnItemCarryingAnIdOfOursBecomesANewItem)
{
    const IOxCvItemPtr target = NewChild(root, OxItemTypeFolder, QStringLiteral("Target"));
    Commit();
    const QString reposId = DefaultId();
    // A snapshot to compare with at the end: the folder need not be empty, it must only be
    // unchanged by the imports.
    const QStringList deletedBefore = ChildCaptions(MakeRQId(reposId, QString(OxDeletedItemsFolderId)));
    // rootId becomes the id of the bundlet's own root entry and itemId that of the item it
    // carries. In each case at least one of them is an id already in use in the repository;
    // NewGUIDString fills the other where it does not matter.
    const struct {
        const char* name;
        QString rootId;
        QString itemId;
    } cases[] = {
        { "the root's", root->GetId(), NewGUIDString() },
        { "the item's own and the root's", root->GetId(), root->GetId() },
        { "Deleted Items'", NewGUIDString(), QString(OxDeletedItemsFolderId) },
        { "the target's", NewGUIDString(), target->GetId() },
    };
    // Numbers the captions and counts the runs that went through. The case with two equal ids does
    // not raise it, so the captions are Intruder 0, 1 and 2 and the target ends with three
    // children.
    int imported = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QString caption = QStringLiteral("Intruder %1").arg(imported);
        // The repository id is the real one too, so the entries look exactly like items of this
        // repository. All five values go into one arg call, which fills %1 to %5 in a single pass
        // and does not search inserted text for further placeholders.
        const QByteArray text = QStringLiteral(
            "<CvExportDocument version=\"2.1\"><DefaultRepositoryRoot reposId=\"%1\" id=\"%2\" itemType=\"0\"/>"
            "<Relationships><Holding><Relationship reposId=\"%1\" id=\"%4\" caption=\"%5\">"
            "<FromItemRQId reposId=\"%1\" entityId=\"%2\"/><ToItemRQId reposId=\"%1\" entityId=\"%3\"/>"
            "</Relationship></Holding><Embedding/><Reference/></Relationships><CvItems>"
            "<CvItem reposId=\"%1\" id=\"%3\" itemType=\"0\" "
            "imageIndex=\"-1\"><Derived><FolderItem/></Derived></CvItem>"
            "</CvItems></CvExportDocument>")
                                    .arg(reposId, test.rootId, test.itemId, NewGUIDString(), caption)
                                    .toUtf8();
        TOxBundletLoader loader;
        // Here %2 and %3 are the same id, so root entry and item entry collide. Loading throws
        // before any run is built, and nothing reaches the target.
        if (test.rootId == test.itemId) {
            // Two entries with one id: refused whole.
            EXPECT_THROW(loader.LoadBytes(text), EOxBundletDuplicateId);
            continue;
        }
        loader.LoadBytes(text);
        TOxImportRun run(loader, target);
        run.ContentFolder = temp.filePath(QStringLiteral("held"));
        problems.clear();
        run.OnError = [this](qint32 code, const QString& text) {
            problems << OxImportErrorText(code, text);
            return OxExpImpAnswerGoOn;
        };
        EXPECT_TRUE(run.Run());
        EXPECT_EQ(problems, QStringList());
        // The new item can only be found by its caption, because its id is chosen during the
        // import. The two checks after this show that it took neither the id written in the
        // bundlet nor the root's.
        const IOxCvItemPtr made = Child(Item(target->GetRQId(), true), caption);
        ASSERT_TRUE(made);
        EXPECT_NE(made->GetId(), test.itemId);
        EXPECT_NE(made->GetId(), root->GetId());
        ++imported;
    }
    const TOxRQId targetId = target->GetRQId();
    const TOxRQId rootId = root->GetRQId();
    Reopen();
    EXPECT_EQ(ChildCaptions(targetId).size(), imported);
    EXPECT_EQ(ChildCaptions(MakeRQId(reposId, QString(OxDeletedItemsFolderId))), deletedBefore);
    // The root still holds only what it held, and nothing holds the root.
    EXPECT_FALSE(ChildCaptions(rootId).filter(QStringLiteral("Intruder")).size() > 0);
    // Asks for the holding relationships that point to the root. Being done straight after First
    // means that there are none.
    auto parents = Item(rootId, true)->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
    parents->First();
    EXPECT_TRUE(parents->IsDone());
}

// What an item element may carry is checked before it is written: a content
// extension that climbs, a content far larger than declared or than the
// file, a local file refused at reading; each with a message that names the
// item.
TEST_F(ImportRunHostileTest, WhatAnItemCarriesIsCheckedBeforeItIsWritten)
{
    // The note carries content and extension, the file item below carries a local file; the cases
    // each alter one exported text that holds both.
    const IOxCvItemPtr note = NewChild(source, OxItemTypeNote, QStringLiteral("Tides"));
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(note);
    document->SetContentFromString("<p>High water at noon</p>");
    document->SetContentFileExtn(QStringLiteral("htm"));
    const QString local = temp.filePath(QStringLiteral("report.txt"));
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("report");
    }
    const IOxCvItemPtr report = NewChild(source, OxItemTypeFile, QStringLiteral("Report"));
    std::dynamic_pointer_cast<IOxCvFileItem>(report)->SetUrl(local);
    // Exported once and reused by all cases. Since replace edits in place, each case works on its
    // own QByteArray copy.
    const QByteArray written = Export();
    const QString localUrl = std::dynamic_pointer_cast<IOxCvFileItem>(report)->GetUrl();
    // Guards for the replacements further down: if the searched text were absent, replace would
    // change nothing and a case would import the plain bundlet unnoticed.
    ASSERT_TRUE(written.contains("contentFileExtn=\"htm\""));
    ASSERT_TRUE(written.contains(localUrl.toUtf8()));
    const QByteArray noteContent = written.mid(written.indexOf("<Content "));

    // 100 MB of zeros packed into a few hundred kilobytes of text.
    TOxMemoryStream zeros;
    // One block is 1,048,576 bytes, so a hundred of them make 104,857,600, well past the
    // 67,108,864 that the expected message names as the limit.
    const QByteArray block(1 << 20, '\0');
    for (int i = 0; i < 100; ++i)
        zeros.WriteBuffer(block);
    // Writing left the position at the end; it goes back so that the encoding starts with the
    // first byte.
    zeros.SetPosition(0);
    const QString bomb = EncodeStreamToText(zeros, true);
    // Finds the text between the end of the opening Content tag and its closing tag. The blank in
    // the search string keeps longer element names from matching, and the + 1 steps past the '>'.
    // Only the text is swapped, so the attributes, contentSize among them, stay for the cases to
    // remove or change.
    const qsizetype contentStart = written.indexOf("<Content ");
    const qsizetype textStart = written.indexOf('>', contentStart) + 1;
    const qsizetype textEnd = written.indexOf("</Content>", textStart);
    const QByteArray withBomb = QByteArray(written).replace(textStart, textEnd - textStart, bomb.toLatin1());

    // An empty problem means that the run must report nothing. An empty reason matches any
    // message, as every string contains the empty one. An empty content skips the look at the
    // imported item, and the extension is compared only along with the content.
    struct Case {
        const char* name;
        QByteArray text;
        QString problem;
        QString reason;
        QByteArray content;
        QString extension;
    };
    // The two oversized cases go through QString because the regular expression needs it; Latin-1
    // maps each byte to one character and back, so the rest is untouched. In the last case the
    // word "five" lands before the digits of every fileSize, which leaves no readable number.
    const Case cases[] = {
        { "a climbing extension is left out",
            QByteArray(written).replace("contentFileExtn=\"htm\"", "contentFileExtn=\"/../../.\""), QString(),
            QString(), "<p>High water at noon</p>", QString() },
        { "a plain extension stays", written, QString(), QString(), "<p>High water at noon</p>",
            QStringLiteral("htm") },
        { "undeclared, unpacking past its bound",
            QString::fromLatin1(withBomb)
                .remove(QRegularExpression(QStringLiteral(" contentSize=\"[0-9]+\"")))
                .toLatin1(),
            QStringLiteral("Error creating imported file for element (Tides)"),
            QStringLiteral("larger than the limit of 67108864 bytes"), QByteArray(), QStringLiteral("htm") },
        { "declared beyond what an item holds",
            QString::fromLatin1(withBomb)
                .replace(QRegularExpression(QStringLiteral("contentSize=\"[0-9]+\"")),
                    QStringLiteral("contentSize=\"9000000000\""))
                .toLatin1(),
            QStringLiteral("Error creating imported file for element (Tides)"),
            QStringLiteral("The element declares 9000000000 bytes"), QByteArray(), QStringLiteral("htm") },
        { "an unreadable size", QByteArray(written).replace("fileSize=\"", "fileSize=\"five"),
            QStringLiteral("Invalid element (CvItem Tides) detected in bundlet"), QString(), QByteArray(), QString() },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const IOxCvItemPtr target = Import(test.text, QString::fromLatin1(test.name));
        const IOxCvItemPtr imported = Child(Child(target, QStringLiteral("Source")), QStringLiteral("Tides"));
        if (test.problem.isEmpty()) {
            EXPECT_EQ(problems, QStringList());
        } else {
            ASSERT_FALSE(problems.isEmpty());
            // Only the first message is compared, by its start and by a part of its reason, so
            // later messages of the same run do not disturb the case.
            EXPECT_TRUE(problems.first().startsWith(test.problem)) << problems.join(u'|').toStdString();
            EXPECT_TRUE(problems.first().contains(test.reason)) << problems.join(u'|').toStdString();
        }
        if (!test.content.isEmpty()) {
            ASSERT_TRUE(imported);
            auto doc = std::dynamic_pointer_cast<IOxCvDocBaseItem>(imported);
            TOxMemoryStream content;
            doc->SaveContentToStream(content);
            // Compared byte for byte: dropping the climbing extension must not cost the note its
            // text.
            EXPECT_EQ(content.Bytes(), test.content);
            EXPECT_EQ(doc->GetContentFileExtn(), test.extension);
        }
    }

    // A local file refused at reading (a system folder): the item keeps no
    // address to the path the bundlet named, which is not there.
    const IOxCvItemPtr target
        = Import(QByteArray(written).replace(localUrl.toUtf8(), "file:///etc/cron.d/corvelle-report"),
            QStringLiteral("put back"), true);
    // Putting back was asked for with this Import, so the run tries the address from the bundlet.
    // The message names the folder alone: /etc/cron.d/corvelle-report is told as /etc/cron.d.
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.first().startsWith(
        QStringLiteral("Bundlet contains an element (Report) which is attempting to import a file into a forbidden "
                       "directory (/etc/cron.d).")))
        << problems.first().toStdString();
    EXPECT_TRUE(problems.first().contains(QStringLiteral("the only place where files are put back")))
        << problems.first().toStdString();
    const auto imported = std::dynamic_pointer_cast<IOxCvFileItem>(
        Child(Child(target, QStringLiteral("Source")), QStringLiteral("Report")));
    // The item itself is still imported; just its address is empty, so it does not point to a file
    // that was never written.
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->GetUrl(), QString());
}

// Refusing every carried file (the "Imported Files" dialog cancelled) leaves
// the notes with their text: only local files wait for the user's word, and a
// refused one leaves its item without an address.
TEST_F(ImportRunHostileTest, RefusingEveryFileKeepsTheNotesContent)
{
    const IOxCvItemPtr note = NewChild(source, OxItemTypeNote, QStringLiteral("Tides"));
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(note)->SetContentFromString("<p>High water at noon</p>");
    const QString local = temp.filePath(QStringLiteral("gone/report.txt"));
    QDir().mkpath(QFileInfo(local).absolutePath());
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("report");
    }
    std::dynamic_pointer_cast<IOxCvFileItem>(NewChild(source, OxItemTypeFile, QStringLiteral("Report")))->SetUrl(local);
    // The bundlet now carries the file's bytes. Removing the original afterwards means that the
    // import cannot find it at its old address.
    const QByteArray written = Export();
    QFile::remove(local);

    const IOxCvItemPtr target = NewChild(root, OxItemTypeFolder, QStringLiteral("Received"));
    Commit();
    TOxBundletLoader loader;
    loader.LoadBytes(written);
    TOxImportRun run(loader, target);
    run.ContentFolder = temp.filePath(QStringLiteral("held"));
    run.LocalFileFolder = temp.filePath(QStringLiteral("placed"));
    QStringList offered;
    // Notes down what is offered, then refuses it all. fill(false) keeps the length of the list,
    // so there is still one answer for each file.
    run.OnAcceptFiles = [&offered](const TOxImpFileInfoList& files, QList<bool>& accepted) {
        for (int i = 0; i < files.GetCount(); ++i)
            offered << files.GetItem(i)->ExpectedLocation;
        accepted.fill(false);
    };
    EXPECT_TRUE(run.Run());
    // One entry although two items carry data: the note's content is not offered. The location is
    // LocalFileFolder plus the bare file name, so gone/report.txt is expected at
    // placed/report.txt.
    EXPECT_EQ(offered, QStringList { temp.filePath(QStringLiteral("placed/report.txt")) });
    const TOxRQId targetId = target->GetRQId();
    Reopen();
    const IOxCvItemPtr copy = Child(Item(targetId, true), QStringLiteral("Source"));
    auto imported = std::dynamic_pointer_cast<IOxCvDocBaseItem>(Child(copy, QStringLiteral("Tides")));
    ASSERT_TRUE(imported);
    TOxMemoryStream content;
    imported->SaveContentToStream(content);
    EXPECT_EQ(content.Bytes(), QByteArray("<p>High water at noon</p>"));
    const auto report = std::dynamic_pointer_cast<IOxCvFileItem>(Child(copy, QStringLiteral("Report")));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->GetUrl(), QString());
    // The offered location was only a proposal; after the refusal no file may have been written
    // there.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("placed/report.txt"))));
}

// The messages of a run fill each placeholder with what it names; the
// reason follows.
TEST(ImportMessages, EachPlaceholderGetsWhatItNames)
{
    // The incoming text is split at line feeds: the leading lines fill the placeholders in order,
    // and what remains follows as the reason after "\r\n". With "CvItem Tides\nfileSize" the first
    // line goes into the brackets and "fileSize" becomes the reason. The next two codes pass their
    // text through unchanged, and code 0 gives no message.
    const struct {
        qint32 code;
        QString text;
        QString message;
    } cases[] = {
        { OxExpImpErrorUnreadable, QStringLiteral("CvItem Tides\nfileSize"),
            QStringLiteral("Invalid element (CvItem Tides) detected in bundlet\r\nfileSize") },
        { OxExpImpErrorRefusedFolder, QStringLiteral("Report\n/etc/cron.d\nFiles may not be put back there."),
            QStringLiteral("Bundlet contains an element (Report) which is attempting to import a file into a "
                           "forbidden directory (/etc/cron.d).\r\nCertain directories are forbidden in order to "
                           "reduce risk of system file corruption.\r\nFiles may not be put back there.") },
        { OxImportErrorCopyFailed, QStringLiteral("Error copying imported file to (/x). Disk full"),
            QStringLiteral("Error copying imported file to (/x). Disk full") },
        { OxExpImpErrorItemNotFound, QStringLiteral("Trips"), QStringLiteral("Trips") },
        { 0, QStringLiteral("anything"), QString() },
    };
    for (const auto& test : cases)
        EXPECT_EQ(OxImportErrorText(test.code, test.text), test.message) << test.code;
}

// A stored page without an address keeps its highlights under its item's
// reference; they go out with it and come back under the new item's, beside
// the original's.
TEST_F(ImportRunHostileTest, AStoredPagesHighlightsFollowItIntoItsNewItem)
{
    const IOxCvItemPtr page = NewChild(source, OxItemTypeFile, QStringLiteral("Harbour"));
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(page)->SetContentFromString(
        "<html><body><p>High water at noon in the harbour.</p></body></html>");
    // Content is stored in the item and no address is set, so the item's reference is what the
    // highlights can be filed under.
    std::dynamic_pointer_cast<IOxCvFileItem>(page)->SetIsContentStored(true);
    Commit();
    const QString address = Canonical(GetItemReferenceUrl(page->GetRQId()));
    // The document is entered before the highlight, which is filed under the same address.
    storage->AddDocument(address, QStringLiteral("Harbour"), QString());
    TOxHighlightInfo info;
    info.Id = NewGUIDString();
    info.Text = QStringLiteral("High water");
    info.AnnotationText = QStringLiteral("check the tables");
    info.AnnotationImage = QStringLiteral("003.gif");
    storage->AddHighlight(address, info);
    const QByteArray written = Export();
    // Without this element the import would have no highlights to restore, and the checks below
    // would fail for a less obvious reason.
    ASSERT_TRUE(written.contains("<WebHighlights>")) << written.toStdString();

    const TOxRQId targetId = Import(written, QStringLiteral("Received"))->GetRQId();
    EXPECT_EQ(problems, QStringList());
    Reopen();
    // A new storage object does the reading, so nothing kept in the first one can satisfy the
    // checks.
    storage = std::make_unique<TOxIEHighlightStorageRepository>();
    const IOxCvItemPtr imported
        = Child(Child(Item(targetId, true), QStringLiteral("Source")), QStringLiteral("Harbour"));
    ASSERT_TRUE(imported);
    // Both addresses must have exactly one highlight: none at the original would mean it was
    // moved, two would mean the copy was filed with it.
    for (const QString& url : { address, Canonical(GetItemReferenceUrl(imported->GetRQId())) }) {
        SCOPED_TRACE(url.toStdString());
        TOxHighlighter highlighter;
        highlighter.Store = storage.get();
        storage->LoadHighlights(url, &highlighter, 0);
        ASSERT_EQ(highlighter.GetHighlightCount(), 1);
        EXPECT_EQ(highlighter.GetHighlight(0)->Text, QStringLiteral("High water"));
        EXPECT_EQ(highlighter.GetHighlight(0)->AnnotationText, QStringLiteral("check the tables"));
    }
    QList<TOxHighlightedDocSmryRec> listed;
    // Two documents in all, the original page and its copy; a third would be an entry filed under
    // some other item reference.
    storage->FetchDocumentsByUrlPrefix(QStringLiteral("cv://"), listed, nullptr);
    EXPECT_EQ(listed.size(), 2);
}

} // namespace
