// A tree of every kind of item goes out as a bundlet and comes back into a
// second repository; what comes back is compared item by item, and python3
// reads the file as any other program would.
#include "OxStreams.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvTaskItem.h"
#include "OxUExportWriter.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxCmdTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Turns a tree into text lines, so that the exported and the imported tree can be compared as two
// string lists and a failure shows the differing item.
class BundletRoundTripTest : public CmdTest {
protected:
    // Content may be passed only for kinds that implement IOxCvDocBaseItem, because the result of
    // the cast is used directly. The description is derived from the caption, so each item has one
    // of its own to lose or mix up on the way.
    IOxCvItemPtr Child(const IOxCvItemPtr& parent, quint8 type, const QString& caption, const QByteArray& content = {})
    {
        const IOxCvItemPtr item = NewChild(parent, type, caption);
        item->SetDescrip(caption + QStringLiteral(" described"));
        if (!content.isEmpty())
            std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->SetContentFromString(content);
        return item;
    }

    static QByteArray ContentOf(const IOxCvItemPtr& item)
    {
        auto doc = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
        // Items that are no documents get an empty content field, so Describe can treat all kinds
        // alike.
        if (!doc)
            return {};
        TOxMemoryStream target;
        doc->SaveContentToStream(target);
        return target.Bytes();
    }

    // Every item below the item by its caption path: type, description, content.
    void Describe(const IOxCvItemPtr& item, const QString& path, QStringList& lines)
    {
        auto children = item->GetChildRelationships().GetIterator(OxNaturesHolding);
        QStringList own;
        for (children->First(); !children->IsDone(); children->Next()) {
            const auto relship = children->GetCurrent();
            const IOxCvItemPtr child = Item(relship->GetToItemRQId(), true);
            // An item that cannot be fetched yields no line, which shows up as a difference in the
            // comparison.
            if (!child)
                continue;
            // The caption is taken from the relationship, not from the item, so the path tests the
            // places too: the note appears as "/Folder/Note".
            const QString childPath = path + u'/' + relship->GetCaption();
            // Base64 keeps the content on one line and makes a changed line end or byte visible;
            // "deep" becomes "ZGVlcA==".
            QString line = childPath + QStringLiteral(" type=") + QString::number(child->GetItemType())
                + QStringLiteral(" descrip=") + child->GetDescrip() + QStringLiteral(" content=")
                + QString::fromLatin1(ContentOf(child).toBase64());
            if (auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(child))
                line += QStringLiteral(" status=") + QString::number(task->GetStatus());
            if (auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(child))
                line += QStringLiteral(" from=") + email->GetFromRaw();
            if (auto file = std::dynamic_pointer_cast<IOxCvFileItem>(child))
                line += QStringLiteral(" url=") + file->GetUrl();
            own << line;
            // The lines of deeper levels are added before those of this level, which wait in own
            // for sorting.
            Describe(child, childPath, lines);
        }
        // Sorting makes the result independent of the order in which siblings are iterated. It
        // covers one level of one parent; in the tree below just one item on a level has children,
        // so whole branches cannot change places.
        own.sort();
        lines << own;
    }
};

TEST_F(BundletRoundTripTest, EveryKindComesBackAndPythonReadsTheFile)
{
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> topPlace;
    const IOxCvItemPtr top = NewChild(root, OxItemTypeFolder, QStringLiteral("Everything"), &topPlace);
    const IOxCvItemPtr folder = Child(top, OxItemTypeFolder, QStringLiteral("Folder"));
    // The two bytes after "note" are one UTF-8 character, so a wrong conversion on the way would
    // change the content.
    Child(folder, OxItemTypeNote, QStringLiteral("Note"), "<p>note \xc3\xa9</p>");
    const IOxCvItemPtr task = Child(folder, OxItemTypeTask, QStringLiteral("Task"));
    std::dynamic_pointer_cast<IOxCvTaskItem>(task)->SetStatus(2);
    const IOxCvItemPtr mail = Child(top, OxItemTypeEmail, QStringLiteral("Mail"), "Subject: hi\r\n\r\nbody\r\n");
    std::dynamic_pointer_cast<IOxCvEmailItem>(mail)->SetFromRaw(QStringLiteral("Ann <ann@example.org>"));
    const IOxCvItemPtr page = Child(top, OxItemTypeFile, QStringLiteral("Page"), "<html>page</html>");
    std::dynamic_pointer_cast<IOxCvFileItem>(page)->SetUrl(QStringLiteral("https://example.org/page"));
    Child(Child(folder, OxItemTypeFolder, QStringLiteral("Deeper")), OxItemTypeNote, QStringLiteral("Deepest"), "deep");
    Commit();
    QStringList source;
    Describe(top, QString(), source);
    // Folder, Note, Task, Deeper, Deepest, Mail and Page. Describe starts below the item it is
    // given, so "Everything" has no line. A fixed count keeps two equally incomplete lists from
    // passing as equal.
    ASSERT_EQ(source.size(), 7);
    // The id is kept because the repositories are reopened within the loop; each turn looks the
    // relationship up again by it.
    const TOxRQId topPlaceId = topPlace->GetRQId();

    // Both file forms go through the same steps, each with its own file name and target folder, so
    // the second turn cannot meet the items of the first.
    for (const bool packed : { true, false }) {
        SCOPED_TRACE(packed);
        TOxBundletWriter writer;
        writer.CompressFile = packed;
        writer.DestinationPath = temp.filePath(packed ? QStringLiteral("all.xpk") : QStringLiteral("all.xml"));
        TOxExportSelNode node;
        node.Text = QStringLiteral("Everything");
        node.State = OxExportSelSubtree;
        node.Relship = FindRelship(topPlaceId);
        writer.Selection.push_back(node);
        ASSERT_EQ(writer.ExportBundlet(), 0);

        // Another reader: the magic, zlib, then ElementTree.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // Without python3 this check is left out and the import is still tested.
        if (!python.isEmpty()) {
            QProcess reader;
            // The script serves both forms: it strips 36 bytes and decompresses only when the file
            // starts with 36 capital hex digits or dashes, which plain XML, starting with "<",
            // does not. A failed assertion or a parse error gives a nonzero exit code, and the
            // error text is shown with it.
            reader.start(python,
                { QStringLiteral("-c"),
                    QStringLiteral("import sys, zlib, re, xml.etree.ElementTree as ET\n"
                                   "data = open(sys.argv[1], 'rb').read()\n"
                                   "if re.match(rb'[0-9A-F-]{36}', data[:36]): data = "
                                   "zlib.decompress(data[36:])\n"
                                   "root = ET.fromstring(data)\n"
                                   "assert root.tag == 'CvExportDocument', root.tag\n"
                                   "items = root.find('CvItems')\n"
                                   "held = root.find('Relationships/Holding')\n"
                                   "print(root.get('version'), len(items), len(held))\n"),
                    writer.DestinationPath });
            ASSERT_TRUE(reader.waitForFinished(30000));
            EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
            // "Everything" and its seven items, each in its holding place.
            EXPECT_EQ(reader.readAllStandardOutput().trimmed(), QByteArray("2.1 8 8"));
        }

        // The target folder is committed before the import runs into it.
        const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, packed ? "packed" : "plain");
        Commit();
        TOxBundletLoader loader;
        loader.LoadFile(writer.DestinationPath);
        TOxImportRun run(loader, target);
        run.ContentFolder = temp.filePath(QStringLiteral("held"));
        QStringList problems;
        // Answering to go on lets the run collect its problems, so that a failure reports them
        // together instead of just the first.
        run.OnError = [&problems](qint32 code, const QString& text) {
            problems << OxImportErrorText(code, text);
            return OxExpImpAnswerGoOn;
        };
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        // As a restart finds them.
        Reopen();
        // The target is looked up again by caption, so the comparison reads what was stored and
        // not the objects used during the import.
        const auto imported = FindChildRelshipByCaption(
            Root(otherId), OxNaturesHolding, packed ? QStringLiteral("packed") : QStringLiteral("plain"), true);
        const IOxCvItemPtr importedTarget = Item(imported->GetToItemRQId(), true);
        const auto everything
            = FindChildRelshipByCaption(importedTarget, OxNaturesHolding, QStringLiteral("Everything"), true);
        ASSERT_TRUE(everything);
        QStringList back;
        // Starting with an empty path at the imported "Everything" leaves the target folder out of
        // the paths, so they match those of the source line by line.
        Describe(Item(everything->GetToItemRQId(), true), QString(), back);
        EXPECT_EQ(back, source);
    }
}

} // namespace
