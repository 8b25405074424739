// An import killed at any moment: every item it left has its content, or the
// next start tells the user what is unfinished, and a second import of the
// same bundlet completes it.
#include "OxDataModule.h"
#include "OxStreams.h"
#include "OxUCommands.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUExportWriter.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUToolsPath.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <signal.h>

#include <gtest/gtest.h>

namespace {

// Together 162 items, which is the number ExpectWholeOrTold demands below the imported Source.
constexpr int kNotes = 150;
constexpr int kFiles = 12;

// Text and length both depend on n: note 7 has 3007 filler bytes after its paragraph. A cut or
// swapped content therefore differs from the expected one. The result must depend on n alone,
// because it is built again for the comparison.
QByteArray NoteText(int n)
{
    return "<p>note " + QByteArray::number(n) + "</p>" + QByteArray(3000 + n, 'n');
}

// The same idea as NoteText with larger bodies, 20000 + n filler bytes. It is never empty, so the
// empty result of FileBytes for an unreadable file cannot pass as a match.
QByteArray FileText(int n)
{
    return "file " + QByteArray::number(n) + QByteArray(20000 + n, 'f');
}

QByteArray ContentOf(const IOxCvItemPtr& item)
{
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
    // A null item or one without document content gives empty bytes, which then fail the
    // comparison with NoteText.
    if (!document)
        return {};
    TOxMemoryStream target;
    document->SaveContentToStream(target);
    return target.Bytes();
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child: opens the parent's repositories as the program does and imports
// the bundlet below the target, saying when each phase begins.
TEST(ImportKillChild, ImportsTheBundlet)
{
    // The test is part of the ordinary test program, so it skips itself unless it was started in
    // the importer role.
    if (OxTestChildRole() != QLatin1String("importer"))
        GTEST_SKIP() << "runs as the child of the killed import tests";
    const QString base = OxTestChildArg(QStringLiteral("base"));
    // Declared before the controller and the data module, so it is destroyed after them and the
    // registry folder below base holds for their whole life.
    TOxScopedEnvironment registry("CORVELLE_REGISTRY_ROOT", QDir(base).filePath(QStringLiteral("registry")));
    OxEnsureCoreApplication();
    RegisterProgramClasses();
    TestPrompter prompter;
    SetPrompter(&prompter);
    auto controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    SetRepositoriesCtlr(controller.get());
    auto dm = std::make_unique<TDM1>();
    dm->SetAppState(apsRunning);
    controller->SetMainContext(dm->MainContext());
    InstallCommandServices();
    TOxRepositoryValues values;
    // These three folders must be the ones the parent's default repository uses; otherwise the
    // target id handed over would not be found.
    values.DBDirectory = QDir(base).filePath(QStringLiteral("db1"));
    values.TmpDirectory = QDir(base).filePath(QStringLiteral("p1"));
    values.LocalWorkDirectory = QDir(base).filePath(QStringLiteral("w1"));
    controller->OpenDefaultRepository(values);
    {
        // The block ends the life of loader, run and target before the sessions are closed below.
        TOxBundletLoader loader;
        loader.LoadFile(OxTestChildArg(QStringLiteral("bundlet")));
        const IOxCvItemPtr target = FindItem(StrToRQId(OxTestChildArg(QStringLiteral("target"))));
        ASSERT_TRUE(target);
        TOxImportRun run(loader, target);
        run.ContentFolder = QDir(base).filePath(QStringLiteral("held"));
        run.LocalFileFolder = QDir(base).filePath(QStringLiteral("placed"));
        // The parent looks into the same folder after the kill for the note about an unfinished
        // import.
        run.UnfinishedFolder = QDir(base).filePath(QStringLiteral("unfinished"));
        run.SourcePath = OxTestChildArg(QStringLiteral("bundlet"));
        run.OnError = [](qint32, const QString&) { return OxExpImpAnswerGoOn; };
        // Sends each section caption to the parent as a line. The phases in Moments are compared
        // with these lines, so a changed caption must be changed there too. Returning true lets
        // the run continue.
        run.OnBeginSection = [](const QString& caption, qint32) {
            OxTellParent(caption.toUtf8());
            return true;
        };
        // Said once loading and setup are over, so the first window covers the start of the run
        // itself.
        OxTellParent("importing");
        EXPECT_TRUE(run.Run());
        OxTellParent("done");
    }
    // Sessions close while controller and data module still exist. The global pointers are cleared
    // afterwards, the prompter's before the local object it refers to goes out of scope.
    dm->MainContext()->CloseAllSessions();
    FreeObsChangeCtlr();
    controller.reset();
    dm.reset();
    SetRepositoriesCtlr(nullptr);
    SetCmdServices(nullptr);
    SetPrompter(nullptr);
}

// Where the child is killed: after the start of a phase, a random moment
// within the window (ms) later.
struct TMoment {
    // The line the child writes when the phase begins: "importing", "done" or a section caption,
    // in exactly this spelling.
    const char* Phase;
    // Exclusive upper bound of the random delay: 30 gives 0 to 29 ms. It must be above zero.
    int WindowMs;
};

// Some phases appear more than once with growing windows, so that kills can fall both near the
// beginning and deep inside. Entries can be added freely, as the number of test instances follows
// the size of the array.
const TMoment Moments[] = {
    { "importing", 30 },
    { "Importing items", 60 },
    { "Importing items", 250 },
    { "Importing items", 600 },
    { "Reference relationships", 40 },
    { "Queuing reminders", 20 },
    { "Handling imported files", 15 },
    { "Handling imported files", 80 },
    { "done", 5 },
};

// The int parameter is an index into Moments. The fixture prepares repository and bundlet; the
// child does the import that gets killed.
class ImportKillTest : public CmdTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // In a child process this returns before the base sets anything up, so the child builds no
        // second set of repositories.
        if (!OxTestChildRole().isEmpty())
            GTEST_SKIP();
        CmdTest::SetUp();
        const IOxCvItemPtr root = Root(DefaultId());
        std::shared_ptr<IOxCvRelationship> place;
        const IOxCvItemPtr source = NewChild(root, OxItemTypeFolder, QStringLiteral("Source"), &place);
        for (int n = 0; n < kNotes; ++n) {
            const IOxCvItemPtr note = NewChild(source, OxItemTypeNote, QStringLiteral("Note %1").arg(n));
            std::dynamic_pointer_cast<IOxCvDocBaseItem>(note)->SetContentFromString(NoteText(n));
        }
        QDir().mkpath(temp.filePath(QStringLiteral("src")));
        for (int n = 0; n < kFiles; ++n) {
            const QString path = temp.filePath(QStringLiteral("src/file%1.txt").arg(n));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(FileText(n));
            // Closed here so that the buffered bytes are on disk before the item points to the
            // file and the writer reads it.
            file.close();
            const IOxCvItemPtr item = NewChild(source, OxItemTypeFile, QStringLiteral("File %1").arg(n));
            std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(path);
        }
        // Kept as an id and not as an item, because it is passed to the child as text and used
        // again after reopening.
        targetId = NewChild(root, OxItemTypeFolder, QStringLiteral("Target"))->GetRQId();
        // Committed so that the child, a separate process that opens the repository itself, can
        // find the target.
        Commit();
        bundlet = temp.filePath(QStringLiteral("source.xpk"));
        TOxBundletWriter writer;
        writer.DestinationPath = bundlet;
        TOxExportSelNode node;
        node.Text = QStringLiteral("Source");
        node.State = OxExportSelSubtree;
        node.Relship = place;
        writer.Selection.push_back(node);
        ASSERT_EQ(writer.ExportBundlet(), 0);
    }

    // What a user finds below the target: the imported items whole, or
    // nothing, and any file item without its file told.
    void ExpectWholeOrTold(const QStringList& told)
    {
        const IOxCvItemPtr target = Item(targetId, true);
        ASSERT_TRUE(target);
        const auto place = FindChildRelshipByCaption(target, OxNaturesHolding, QStringLiteral("Source"), true);
        // No Source means that the kill came before the items were committed. That is a good
        // outcome, but then the target must be entirely empty.
        if (!place) {
            EXPECT_EQ(ChildCaptions(targetId), QStringList());
            return;
        }
        const IOxCvItemPtr source = Item(place->GetToItemRQId(), true);
        ASSERT_TRUE(source);
        // The items come all together or not at all: any number other than 162 shows that a part
        // was committed.
        EXPECT_EQ(ChildCaptions(source->GetRQId()).size(), kNotes + kFiles) << "a part of the items was committed";
        int unplaced = 0;
        for (int n = 0; n < kNotes; ++n) {
            const auto held
                = FindChildRelshipByCaption(source, OxNaturesHolding, QStringLiteral("Note %1").arg(n), true);
            ASSERT_TRUE(held) << n;
            EXPECT_EQ(ContentOf(Item(held->GetToItemRQId(), true)), NoteText(n)) << "note " << n;
        }
        for (int n = 0; n < kFiles; ++n) {
            const auto held
                = FindChildRelshipByCaption(source, OxNaturesHolding, QStringLiteral("File %1").arg(n), true);
            ASSERT_TRUE(held) << n;
            const auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(held->GetToItemRQId(), true));
            ASSERT_TRUE(file);
            // A file item without an address is counted and not failed, as files are placed after
            // the items are stored. An address that is set must lead to the complete file.
            if (file->GetUrl().isEmpty()) {
                ++unplaced;
                continue;
            }
            // Never the address the bundlet named: the copy placed here.
            const QString path = UrlToFilePath(file->GetUrl());
            EXPECT_TRUE(IsPathInDir(temp.filePath(QStringLiteral("placed")), path)) << path.toStdString();
            EXPECT_EQ(FileBytes(path), FileText(n)) << "file " << n;
        }
        // With three such items there must be exactly one message, and it must say "3 imported
        // file items have no file yet". When none is missing, told is not looked at.
        if (unplaced > 0) {
            ASSERT_EQ(told.size(), 1) << unplaced << " file items without their file, and nothing told";
            EXPECT_TRUE(told.first().contains(QStringLiteral("%1 imported file items have no file yet").arg(unplaced)))
                << told.first().toStdString();
        }
    }

    TOxRQId targetId;
    QString bundlet;
};

TEST_P(ImportKillTest, WhatAKilledImportLeavesIsWholeOrToldAndASecondImportCompletesIt)
{
    const TMoment moment = Moments[GetParam()];
    std::unique_ptr<QProcess> child
        = OxStartTestChild(QStringLiteral("ImportKillChild.ImportsTheBundlet"), QStringLiteral("importer"),
            { { QStringLiteral("base"), temp.path() }, { QStringLiteral("bundlet"), bundlet },
                { QStringLiteral("target"), RQIdToStr(targetId) } });
    // Waits up to two minutes for the phase to begin; if the line never comes, the child's error
    // output explains why.
    ASSERT_TRUE(OxWaitForChildLine(*child, moment.Phase, 120000)) << child->readAllStandardError().toStdString();
    // The random delay moves the kill to a different point on each run. SIGKILL cannot be caught,
    // so none of the child's closing code runs after it.
    QThread::msleep(QRandomGenerator::global()->bounded(moment.WindowMs));
    ::kill(pid_t(child->processId()), SIGKILL);
    // The child must have ended before its repository is opened again here.
    child->waitForFinished(30000);

    Reopen();
    const QStringList told = OxTakeUnfinishedImports(temp.filePath(QStringLiteral("unfinished")));
    ExpectWholeOrTold(told);
    // Told once: the note went with the telling.
    EXPECT_EQ(OxTakeUnfinishedImports(temp.filePath(QStringLiteral("unfinished"))), QStringList());

    // The second import uses the same folders as the killed one, so it has to cope with whatever
    // that run left in them.
    TOxBundletLoader loader;
    loader.LoadFile(bundlet);
    TOxImportRun run(loader, Item(targetId, true));
    run.ContentFolder = temp.filePath(QStringLiteral("held"));
    run.LocalFileFolder = temp.filePath(QStringLiteral("placed"));
    run.UnfinishedFolder = temp.filePath(QStringLiteral("unfinished"));
    QStringList problems;
    run.OnError = [&problems](qint32 code, const QString& text) {
        problems << OxImportErrorText(code, text);
        return OxExpImpAnswerGoOn;
    };
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(problems, QStringList());
    Reopen();
    // With an empty list every file item must have its file by now, since a single missing one
    // would require a message.
    ExpectWholeOrTold({});
    const IOxCvItemPtr source
        = Item(FindChildRelshipByCaption(Item(targetId, true), OxNaturesHolding, QStringLiteral("Source"), true)
                   ->GetToItemRQId(),
            true);
    // ExpectWholeOrTold tolerates an empty target, so the file items are looked up once more and
    // each must have an address.
    for (int n = 0; n < kFiles; ++n) {
        const auto file = std::dynamic_pointer_cast<IOxCvFileItem>(
            Item(FindChildRelshipByCaption(source, OxNaturesHolding, QStringLiteral("File %1").arg(n), true)
                     ->GetToItemRQId(),
                true));
        EXPECT_FALSE(file->GetUrl().isEmpty()) << "file " << n << " still without its file";
    }
    // A completed run leaves no note behind, so the next start would have nothing to tell.
    EXPECT_EQ(QDir(temp.filePath(QStringLiteral("unfinished"))).entryList(QDir::Files), QStringList());
}

// Range excludes its end, so the indexes run from 0 to the last entry of Moments.
INSTANTIATE_TEST_SUITE_P(Moments, ImportKillTest, ::testing::Range(0, int(std::size(Moments))));

} // namespace
