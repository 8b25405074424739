// The sample items the first start offers, written by the bundlet writer
// over a real repository (set CORVELLE_WRITE_SAMPLE_BUNDLET to a file to
// write them anew) and imported by the import run.
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvNoteItem.h"
#include "OxUExportWriter.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxCmdTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString ShippedSample()
{
    // __FILE__ may be relative, depending on how the compiler was called. It is then taken from
    // the folder above the program's own. From exchange/tests two steps up lead to resources, so
    // /a/exchange/tests/x.cpp gives /a/resources/SampleBundlets.
    QString source = QStringLiteral(__FILE__);
    if (QFileInfo(source).isRelative())
        source = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + source;
    return QFileInfo(source).absolutePath() + QStringLiteral("/../../resources/SampleBundlets/CvSampleItems.xpk");
}

using SampleBundletTest = CmdTest;

TEST_F(SampleBundletTest, WritesTheSampleWhenAsked)
{
    // Without the variable the test skips, so an ordinary test run writes no sample.
    const QString target = qEnvironmentVariable("CORVELLE_WRITE_SAMPLE_BUNDLET");
    if (target.isEmpty())
        GTEST_SKIP() << "set CORVELLE_WRITE_SAMPLE_BUNDLET to a file to make the sample anew";
    const IOxCvItemPtr root = Root(DefaultId());
    // The places are kept because the export selects relationships and not items.
    std::shared_ptr<IOxCvRelationship> startPlace, pagesPlace, projectsPlace;
    const IOxCvItemPtr start = NewChild(root, OxItemTypeFolder, QStringLiteral("Getting Started"), &startPlace);
    const IOxCvItemPtr note = NewChild(start, OxItemTypeNote, QStringLiteral("Welcome to Corvelle"));
    // The import test below compares the beginning of this text, and the captions made here are
    // listed there; a change to either belongs in both tests.
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(note)->SetContentFromString(
        "Corvelle keeps folders, notes, web pages, files and tasks in one tree.\n"
        "Select a folder on the left to see what it holds.\n");
    std::dynamic_pointer_cast<IOxCvNoteItem>(note)->SetNoteFormat(0);
    const IOxCvItemPtr task = NewChild(start, OxItemTypeTask, QStringLiteral("Collect your first web page"));
    task->SetDescrip(QStringLiteral("Capture a page you want to keep and file it in a folder."));
    const IOxCvItemPtr pages = NewChild(root, OxItemTypeFolder, QStringLiteral("Web Pages"), &pagesPlace);
    const IOxCvItemPtr page = NewChild(pages, OxItemTypeFile, QStringLiteral("Example Domain"));
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(page);
    file->SetUrl(QStringLiteral("https://example.org/"));
    file->SetSourceUrl(QStringLiteral("https://example.org/"));
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(page)->SetContentFromString(
        "<!DOCTYPE html><html><head><title>Example Domain</title></head><body><h1>Example Domain</h1>"
        "<p>This page was captured into the sample.</p></body></html>");
    const IOxCvItemPtr projects = NewChild(root, OxItemTypeFolder, QStringLiteral("Projects"), &projectsPlace);
    NewChild(projects, OxItemTypeFolder, QStringLiteral("Ideas"));
    Commit();
    TOxBundletWriter writer;
    writer.DestinationPath = target;
    writer.CompressionIndex = 2;
    // A fixed date keeps the moment of writing out of the bundlet.
    writer.CreationDate = TOxDateTime(46369.875);
    // Three separate subtrees are selected, so the folders arrive side by side without a common
    // parent.
    for (const auto& place : { startPlace, pagesPlace, projectsPlace }) {
        TOxExportSelNode node;
        node.Text = place->GetCaption();
        node.State = OxExportSelSubtree;
        node.Relship = place;
        writer.Selection.push_back(node);
    }
    ASSERT_EQ(writer.ExportBundlet(), 0);
}

// What the first start imports quietly: every item below the root, the
// note's and the page's content with them.
TEST_F(SampleBundletTest, TheShippedSampleImportsWhole)
{
    // Checks the shipped file before loading and shows its path, as a wrong path is the likeliest
    // cause when the test runs from an unusual folder.
    ASSERT_TRUE(IsCompressedFile(ShippedSample())) << ShippedSample().toStdString();
    TOxBundletLoader loader;
    loader.LoadFile(ShippedSample());
    // The import goes into the root of the other repository, not the default one that the sample
    // is written from.
    const IOxCvItemPtr target = Root(otherId);
    // The expected captions are what the root held before plus the three sample folders. Both
    // lists are sorted, so their order does not matter, but an extra, missing or doubled folder
    // still shows.
    QStringList top = ChildCaptions(target->GetRQId());
    top << QStringLiteral("Getting Started") << QStringLiteral("Projects") << QStringLiteral("Web Pages");
    top.sort();
    TOxImportRun run(loader, target);
    run.ContentFolder = temp.filePath(QStringLiteral("ImportedFiles"));
    QStringList problems;
    // Every problem is collected and the run goes on, so a failure lists all messages at once.
    run.OnError = [&problems](qint32 code, const QString& text) {
        problems << OxImportErrorText(code, text);
        return OxExpImpAnswerGoOn;
    };
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    QStringList after = ChildCaptions(target->GetRQId());
    after.sort();
    EXPECT_EQ(after, top);
    const auto start = FindChildRelshipByCaption(target, OxNaturesHolding, QStringLiteral("Getting Started"), true);
    const IOxCvItemPtr startItem = Item(start->GetToItemRQId(), true);
    QStringList started = ChildCaptions(startItem->GetRQId());
    started.sort();
    // Both lists are in sorted order here too; an item missing below the first folder shows even
    // when the top level is complete.
    EXPECT_EQ(started,
        (QStringList { QStringLiteral("Collect your first web page"), QStringLiteral("Welcome to Corvelle") }));
    const auto welcome
        = FindChildRelshipByCaption(startItem, OxNaturesHolding, QStringLiteral("Welcome to Corvelle"), true);
    TOxMemoryStream content;
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(Item(welcome->GetToItemRQId(), true))->SaveContentToStream(content);
    // Only the beginning is compared, which is enough to show that the note came with its content
    // and not as an empty item.
    EXPECT_TRUE(content.Bytes().startsWith("Corvelle keeps folders")) << content.Bytes().toStdString();
}

} // namespace
