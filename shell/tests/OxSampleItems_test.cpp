// The sample items the first start offers: made by this program's own item
// export over a real repository (set CORVELLE_WRITE_SAMPLE_ITEMS to a file to
// write them anew), and read back by its own import.
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvTaskItem.h"
#include "OxUExpImpInclude.h"
#include "support/OxAgentItemTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

namespace {

// Finds the sample from the place of this source file, so the result does not depend on the
// working directory of the test run.
QString ShippedSample()
{
    // A relative source path is relative to the build folder, the parent of
    // this program's folder.
    QString source = QStringLiteral(__FILE__);
    if (QFileInfo(source).isRelative()) {
        // applicationDirPath needs an application object, so one is ensured before the call.
        OxEnsureCoreApplication();
        source = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + source;
    }
    // Two levels up from shell/tests is the folder that holds both shell and resources.
    return QFileInfo(source).absolutePath() + QStringLiteral("/../../resources/SampleBundlets/CvSampleItems.xpk");
}

// Adds the note, file and task classes to the base fixture. Both tests work with items of these
// kinds, one by creating them and the other by importing them.
class SampleItemsTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns from that function alone. The wrapper
        // makes this one stop too, before it registers classes on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(AgentItemTest::SetUp());
        RegisterCvNoteItemClass();
        RegisterCvFileItemClass();
        RegisterCvTaskItemClass();
    }
};

// Works as a generator more than a check: without the variable it skips before touching the
// repository. With it, seven items are built, exported to XML, compressed and saved. A change to
// the items here also changes the counts and texts that the reading test below expects, once the
// sample is written anew.
TEST_F(SampleItemsTest, WritesTheSampleWhenAsked)
{
    const QString target = qEnvironmentVariable("CORVELLE_WRITE_SAMPLE_ITEMS");
    if (target.isEmpty())
        GTEST_SKIP() << "set CORVELLE_WRITE_SAMPLE_ITEMS to a file to make the sample anew";
    const IOxCvItemPtr root = Root();
    const IOxCvItemPtr start = NewFolder(root, QStringLiteral("Getting Started"));
    const IOxCvItemPtr note = NewItem(OxItemTypeNote, start, QStringLiteral("Welcome to Corvelle"));
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(note)->SetContentFromString(
        "Corvelle keeps folders, notes, web pages, files and tasks in one tree.\n"
        "Select a folder on the left to see what it holds.\n");
    std::dynamic_pointer_cast<IOxCvNoteItem>(note)->SetNoteFormat(0);
    const IOxCvItemPtr task = NewItem(OxItemTypeTask, start, QStringLiteral("Collect your first web page"));
    task->SetDescrip(QStringLiteral("Capture a page you want to keep and file it in a folder."));
    const IOxCvItemPtr pages = NewFolder(root, QStringLiteral("Web Pages"));
    const IOxCvItemPtr page = NewItem(OxItemTypeFile, pages, QStringLiteral("Example Domain"));
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(page);
    file->SetUrl(QStringLiteral("https://example.org/"));
    file->SetSourceUrl(QStringLiteral("https://example.org/"));
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(page)->SetContentFromString(
        "<!DOCTYPE html><html><head><title>Example Domain</title></head><body><h1>Example Domain</h1>"
        "<p>This page was captured into the sample.</p></body></html>");
    const IOxCvItemPtr projects = NewFolder(root, QStringLiteral("Projects"));
    NewFolder(projects, QStringLiteral("Ideas"));
    // The new items are committed before the export walks them.
    Commit();

    // The layout the reading test looks up: Bundlet holds Relationships, with Holding, Embedding
    // and Reference inside, and next to it CvItems. The control object carries these elements to
    // each WriteXML call, so that the three exports add to one document.
    QDomDocument document;
    QDomElement bundlet = document.createElement(QStringLiteral("Bundlet"));
    document.appendChild(bundlet);
    QDomElement relationships = OxAddChildElement(bundlet, QStringLiteral("Relationships"));
    TOxExportControlObject control;
    control.HoldingElement = OxAddChildElement(relationships, QStringLiteral("Holding"));
    control.EmbeddingElement = OxAddChildElement(relationships, QStringLiteral("Embedding"));
    control.ReferenceElement = OxAddChildElement(relationships, QStringLiteral("Reference"));
    control.ItemsElement = OxAddChildElement(bundlet, QStringLiteral("CvItems"));
    // Accepts whatever item the export asks about, so nothing is left out of the sample.
    control.OnFilterItem = [](const IOxCvItemPtr&, qint32) { return true; };
    // Just the top folders are handed over; their contents come along through the folders' own
    // export. The shipped sample accordingly has seven entries directly under CvItems, not three.
    for (const IOxCvItemPtr& top : { start, pages, projects }) {
        QDomElement element = OxAddChildElement(control.ItemsElement, QStringLiteral("CvItem"));
        QDomElement out;
        ASSERT_TRUE(top->WriteXML(element, out, &control, true));
    }
    const QByteArray text = OxXMLToText(document);
    TOxMemoryStream source;
    source.Write(text.constData(), text.size());
    // Writing leaves the position behind the text, so it is set back for the compression to read
    // from the start.
    source.SetPosition(0);
    TOxMemoryStream packed;
    CompressStream(source, packed, clMax);
    // QSaveFile replaces the target only on commit. If an assertion before that fails, a sample
    // already there stays as it was.
    QSaveFile out(target);
    const QByteArray bytes = packed.Bytes();
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    ASSERT_TRUE(out.commit());
}

TEST_F(SampleItemsTest, TheShippedSampleReadsBackThroughTheItemImport)
{
    ASSERT_TRUE(IsCompressedFile(ShippedSample())) << ShippedSample().toStdString();
    TOxMemoryStream unpacked;
    ASSERT_TRUE(DecompressFileToStream(ShippedSample(), unpacked, nullptr, 1 << 20));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(unpacked.Bytes()));
    // As the importer sets it: the folder that receives the items' content.
    importCtl.ContentFolder = tempDir.filePath(QStringLiteral("ImportedFiles"));
    // The folder has to exist before the first import, since the content files are counted in it
    // afterwards.
    ASSERT_TRUE(QDir().mkpath(importCtl.ContentFolder));
    const QDomElement items = document.documentElement().firstChildElement(QStringLiteral("CvItems"));
    QMap<int, int> types;
    // Walks the direct children of CvItems in document order. Nested folders need no recursion,
    // because their contents stand here as entries of their own.
    for (QDomElement element = items.firstChildElement(QStringLiteral("CvItem")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("CvItem"))) {
        bool read = false;
        const auto itemType = quint8(element.attribute(QStringLiteral("itemType")).toInt());
        // Success is reported in two ways, the flag and the item returned, and both are checked.
        // The flag starts as false, so an import that never sets it fails.
        const IOxCvItemPtr item = Import(element, itemType, &read);
        EXPECT_TRUE(read) << int(itemType);
        EXPECT_NE(item, nullptr);
        ++types[itemType];
    }
    // Errors are looked at after the commit, so those recorded while committing count as well.
    Commit();
    EXPECT_TRUE(errorKinds.isEmpty());
    // Four folders, a note, a captured page and a task.
    EXPECT_EQ(types.value(OxItemTypeFolder), 4);
    EXPECT_EQ(types.value(OxItemTypeNote), 1);
    EXPECT_EQ(types.value(OxItemTypeFile), 1);
    EXPECT_EQ(types.value(OxItemTypeTask), 1);
    // The note's and the page's content, unpacked into content files.
    QStringList contents;
    // The files are told apart by their text, not by name. Folders and the task leave no file
    // here, which makes two in total.
    for (const QFileInfo& info : QDir(importCtl.ContentFolder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(file.readAll());
    }
    EXPECT_EQ(contents.size(), 2);
    // The title markup occurs in the page alone and "one tree" in the note alone, so one match
    // each shows that neither content was lost or written twice.
    EXPECT_EQ(contents.filter(QStringLiteral("<title>Example Domain</title>")).size(), 1);
    EXPECT_EQ(contents.filter(QStringLiteral("one tree")).size(), 1);
    // Taken from the parsed sample itself, not from the repository the items were imported into.
    const QDomElement holding = document.documentElement()
                                    .firstChildElement(QStringLiteral("Relationships"))
                                    .firstChildElement(QStringLiteral("Holding"));
    // Three top folders plus four children, namely the note, the task, the page and the Ideas
    // folder, make 7.
    EXPECT_EQ(holding.elementsByTagName(QStringLiteral("Relationship")).size(), 7)
        << "the three top folders and the children of the folders";
}

} // namespace
