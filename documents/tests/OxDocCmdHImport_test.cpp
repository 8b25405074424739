/*
 * Imports files, folders and .url shortcuts from disk into the document tree and checks the items,
 * questions and undo data that result. A test usually writes its files below one temporary folder,
 * sets the answers the prompter will give, calls ImportFiles or runs an import command, and reads
 * the tree. ImportFiles leaves its changes pending: the test commits them, and where the stored
 * state matters it reopens the repositories first. The commands commit by themselves. One test
 * goes below the items and compares the database rows and change notices with fixed lists, using
 * Neutral and RowsAdded to take out what differs from run to run.
 */
#include "OxSqlite.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUToolsPath.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxDocTreeTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

// A tree of files made by the test, imported under the tree's root.
class DocCmdHImportTest : public DocTreeCmdTest {
protected:
    // Makes missing parent folders, so a test can name a nested file straight away, and returns
    // the full path as ImportFiles wants it. An existing file is replaced. The open is checked
    // with EXPECT, because ASSERT cannot be used in a function that returns a value.
    QString Write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("files/") + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // For folders that must exist even when no file is written into them. A folder that is already
    // there is left as it is.
    QString Folder(const QString& relative)
    {
        const QString path = dir.filePath(QStringLiteral("files/") + relative);
        QDir().mkpath(path);
        return path;
    }
    IOxCvItemPtr ChildItem(const IOxCvItemPtr& parent, const QString& caption)
    {
        // The caption is looked up on the relationships that lead from the parent, not on the
        // items themselves. A missing child gives null, and some tests use that to show that
        // nothing was imported.
        const auto relationship = parent->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
        return relationship ? Item(relationship->GetToItemRQId()) : nullptr;
    }
    // Null stands for two cases here, no such child or a child that is not a file item, so tests
    // assert the result before they use it.
    std::shared_ptr<IOxCvFileItem> Child(const IOxCvItemPtr& parent, const QString& caption)
    {
        return std::dynamic_pointer_cast<IOxCvFileItem>(ChildItem(parent, caption));
    }
    QString RepositoryFile()
    {
        // The search goes into subfolders, and an empty string means the database was not found.
        QDirIterator files(temp.filePath(QStringLiteral("db1")), { QStringLiteral("Repository.db") }, QDir::Files,
            QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }
};

// A value as the comparison sees it: every id alike, every moment of these
// days alike, so that two imports of one tree read the same.
QString Neutral(const TOxSqliteStatement& rows, int column, const QString& folder)
{
    // Matches a braced id of 32 hexadecimal digits and 4 hyphens, in capitals only; an id in small
    // letters would stay in the row and make it differ on each run.
    static const QRegularExpression id(QStringLiteral("\\{[0-9A-F-]{36}\\}"));
    switch (rows.ColumnType(column)) {
    case sqtNull:
        return QStringLiteral("null");
    case sqtInteger: {
        // Moments, and the hashes of texts that hold the test's folder.
        const qint64 value = rows.ColumnInt64(column);
        // The larger limit has to be tested first, since a moment would also pass as a hash. So
        // 150000000000 reads "time", -5000000 reads "hash" and 12 stays "12". File sizes in the
        // test must stay below a million to be compared as themselves.
        if (value > 100000000000LL)
            return QStringLiteral("time");
        return qAbs(value) >= 1000000 ? QStringLiteral("hash") : QString::number(value);
    }
    // 17 significant digits are enough to tell any two different doubles apart.
    case sqtFloat:
        return QString::number(rows.ColumnDouble(column), 'g', 17);
    case sqtBlob:
        return QStringLiteral("blob:") + QString::fromLatin1(rows.ColumnBlob(column).toHex());
    // With /tmp/x as the folder, "/tmp/x/files/loose.txt" becomes "{folder}/files/loose.txt", so
    // the random name of the temporary folder drops out.
    default:
        return rows.ColumnText(column).replace(id, QStringLiteral("{id}")).replace(folder, QStringLiteral("{folder}"));
    }
}

// The rows of the file that the copy taken before lacks, as "table: values",
// sorted; the full-text tables are left to their triggers.
QStringList RowsAdded(const QString& before, const QString& after, const QString& folder)
{
    // The earlier copy is opened as the main database and the later file is attached to it, so
    // that one statement can compare both.
    TOxSqliteDatabase copy(before);
    QStringList tables;
    {
        // The table names come from the earlier copy, so a table created later would not be looked
        // at. The block ends this statement before the other database is attached.
        TOxSqliteStatement schema(copy,
            QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                           "AND sql NOT LIKE 'CREATE VIRTUAL%' AND name NOT LIKE '%TextIndex%'"));
        while (schema.Step())
            tables << schema.ColumnText(0);
    }
    TOxSqliteStatement attach(copy, QStringLiteral("ATTACH DATABASE ?1 AS program"));
    // Binding the path spares any quoting of characters in it.
    attach.BindText(1, after);
    attach.Step();
    QStringList added;
    for (const QString& table : std::as_const(tables)) {
        // EXCEPT compares whole rows. A changed row therefore shows up with its new values, while
        // a deleted one does not show at all. Because the ids are still real at this point, rows
        // that look alike after Neutral are each kept.
        TOxSqliteStatement rows(
            copy, QStringLiteral("SELECT * FROM program.\"%1\" EXCEPT SELECT * FROM main.\"%1\"").arg(table));
        while (rows.Step()) {
            QStringList values;
            for (int column = 0; column < rows.ColumnCount(); ++column)
                values << Neutral(rows, column, folder);
            // A null reads "null", while an empty text leaves nothing between two bars, so the two
            // stay distinct.
            added << table + QStringLiteral(": ") + values.join(QLatin1Char('|'));
        }
    }
    // Random ids make the order of the rows chance; sorting the neutral texts makes it fixed.
    added.sort();
    return added;
}

} // namespace

TEST_F(DocCmdHImportTest, AShortcutGivesTheAddressOfItsFirstUrlLineElseItsOwnPath)
{
    // An empty Address stands for the path of the shortcut file, which is known only inside the
    // loop.
    struct TRow {
        const char* Name;
        QByteArray Text;
        QString Address;
    };
    const TRow rows[] = {
        { "blanks before the equals sign", "[InternetShortcut]\r\nURL  = http://news.example/ \r\n",
            QStringLiteral("http://news.example/") },
        { "the line itself trimmed", "\t  URL=http://a.example/x\n", QStringLiteral("http://a.example/x") },
        { "the first of two", "URL=http://first.example/\nURL=http://second.example/\n",
            QStringLiteral("http://first.example/") },
        { "capitals only", "url=http://lower.example/\n", QString() },
        { "no equals sign after the blanks", "URLX=http://x.example/\nBaseURL=http://y.example/\n", QString() },
        { "nothing", "", QString() },
    };
    for (const TRow& row : rows) {
        // The same file is overwritten for each row, so a row never sees the text of the one
        // before.
        const QString path = Write(QStringLiteral("shortcut.url"), row.Text);
        EXPECT_EQ(TOxDocCmdH::ReadUrlShortcut(path), row.Address.isEmpty() ? path : row.Address) << row.Name;
    }
    // A file that cannot be read is no error here; its own path comes back as well.
    const QString missing = dir.filePath(QStringLiteral("missing.url"));
    EXPECT_EQ(TOxDocCmdH::ReadUrlShortcut(missing), missing);
}

TEST_F(DocCmdHImportTest, AFolderOfAHundredFilesAsksWhileLooseFilesDoNot)
{
    const QString folder = Folder(QStringLiteral("hundred"));
    for (int i = 0; i < 100; ++i)
        Write(QStringLiteral("hundred/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    prompter.Answers = { mrNo };
    TOxRQIdList ids;
    EXPECT_FALSE(Handler().ImportFiles(Root(), { folder }, &ids, OxNatureHolding, false, true));
    ASSERT_EQ(prompter.Messages.size(), 1);
    // The folder counts as an item too: 100 files and 1 folder make 101.
    EXPECT_EQ(prompter.Messages[0], QStringLiteral("This operation will add 101 items. Do you wish to proceed?"));
    EXPECT_EQ(ids.GetCount(), 0) << "No makes nothing";
    EXPECT_FALSE(ChildItem(Root(), QStringLiteral("hundred")));

    // More files than the folder held, but each is named in the list, and no question may come.
    QStringList loose;
    for (int i = 0; i < 150; ++i)
        loose << Write(QStringLiteral("loose/g%1.txt").arg(i), "y");
    prompter.Messages.clear();
    EXPECT_TRUE(Handler().ImportFiles(Root(), loose, &ids, OxNatureHolding, false, true));
    EXPECT_TRUE(prompter.Messages.isEmpty());
    EXPECT_EQ(ids.GetCount(), 150);
}

TEST_F(DocCmdHImportTest, FilesFoldersAndShortcutsBecomeItemsWithOnlyTheTopLevelReported)
{
    const QString top = Folder(QStringLiteral("top"));
    Write(QStringLiteral("top/News.url"), "[InternetShortcut]\nURL  =http://news.example/today\n");
    Write(QStringLiteral("top/Broken.url"), "[InternetShortcut]\n");
    Write(QStringLiteral("top/inner/deep.txt"), "deep");
    // The two bytes of the umlaut and the CRLF at the end would show any change of encoding or
    // line ends.
    const QString page = Write(QStringLiteral("page.html"), "<html><body>\xC3\xA4 stored</body></html>\r\n");
    TOxRQIdList ids;
    // With the fifth argument true the contents are stored in the repository; with false the items
    // only refer to the files.
    ASSERT_TRUE(Handler().ImportFiles(Root(), { top, page }, &ids, OxNatureHolding, true, true));
    ASSERT_EQ(ids.GetCount(), 2) << "the two listed paths only";
    Commit();
    Reopen();

    // The reported ids are those of relationships, so the way to the item leads through the
    // relationship's target.
    auto topItem = Item(FindRelshipInContext(Main(), *ids.GetItem(0))->GetToItemRQId());
    EXPECT_EQ(topItem->GetItemType(), OxItemTypeFolder);
    // A shortcut loses its .url in the caption, while an ordinary file such as deep.txt keeps its
    // extension.
    EXPECT_EQ(ChildCaptions(topItem->GetRQId()),
        (QStringList { QStringLiteral("Broken"), QStringLiteral("News"), QStringLiteral("inner") }));
    EXPECT_EQ(Child(topItem, QStringLiteral("News"))->GetUrl(), QStringLiteral("http://news.example/today"));
    EXPECT_EQ(Child(topItem, QStringLiteral("Broken"))->GetIsContentStored(), true)
        << "a shortcut without an address is the file itself, stored";
    auto stored = Child(Root(), QStringLiteral("page.html"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->GetIsContentStored());
    EXPECT_EQ(stored->GetContentAsString(), QByteArray("<html><body>\xC3\xA4 stored</body></html>\r\n"))
        << "byte for byte, no archive";
    const auto inner = ChildItem(topItem, QStringLiteral("inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(ChildCaptions(inner->GetRQId()), QStringList { QStringLiteral("deep.txt") });
}

TEST_F(DocCmdHImportTest, WithoutStoringAFileIsReferredToWithItsSizeAndAShortcutWithoutAddressToItself)
{
    const QString shortcut = Write(QStringLiteral("Plain.url"), "nothing here\n");
    const QString text = Write(QStringLiteral("sized.txt"), "twelve bytes");
    // The list of ids may be null when the caller does not need it.
    ASSERT_TRUE(Handler().ImportFiles(Root(), { shortcut, text }, nullptr, OxNatureHolding, false, false));
    Commit();
    auto plain = Child(Root(), QStringLiteral("Plain"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->GetIsContentStored());
    EXPECT_TRUE(plain->GetUrl().endsWith(QStringLiteral("Plain.url"))) << plain->GetUrl().toStdString();
    auto sized = Child(Root(), QStringLiteral("sized.txt"));
    ASSERT_TRUE(sized);
    // "twelve bytes" is itself 12 bytes long.
    EXPECT_EQ(sized->GetFileSize(), 12);
}

TEST_F(DocCmdHImportTest, AReferredFileKeepsItsPathSizeAndTimesAfterARestart)
{
    // One in the folder walked, one named by itself; a folder sits beside them.
    const QString top = Folder(QStringLiteral("walked"));
    const QString inner = Write(QStringLiteral("walked/inner.txt"), "inner text");
    Folder(QStringLiteral("walked/sub"));
    const QString loose = Write(QStringLiteral("loose.txt"), "twelve bytes");
    TOxFileStat innerFacts;
    TOxFileStat looseFacts;
    // The facts are read before the import, so the values compared later come from the disk and
    // not from the code under test.
    ASSERT_TRUE(GetFileStat(inner, innerFacts));
    ASSERT_TRUE(GetFileStat(loose, looseFacts));
    ASSERT_TRUE(Handler().ImportFiles(Root(), { top, loose }, nullptr, OxNatureHolding, false, false));
    Commit();
    Reopen();

    const auto walked = ChildItem(Root(), QStringLiteral("walked"));
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->GetItemType(), OxItemTypeFolder);
    EXPECT_TRUE(ChildItem(walked, QStringLiteral("sub")));
    // One file is reached by walking a folder and the other is named in the list. Both ways have
    // to fill the same fields, so they go through the same checks.
    const struct {
        std::shared_ptr<IOxCvFileItem> Item;
        QString Path;
        TOxFileStat Facts;
    } cases[] = {
        { Child(walked, QStringLiteral("inner.txt")), inner, innerFacts },
        { Child(Root(), QStringLiteral("loose.txt")), loose, looseFacts },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        ASSERT_TRUE(c.Item);
        EXPECT_EQ(c.Item->GetUrl(), c.Path);
        EXPECT_EQ(c.Item->GetResolvedUrl(), c.Path);
        EXPECT_TRUE(c.Item->GetIsLocalFile());
        EXPECT_FALSE(c.Item->GetIsContentStored());
        EXPECT_EQ(c.Item->GetFileSize(), c.Facts.Size);
        EXPECT_EQ(c.Item->GetFileCreatedDate(), c.Facts.Created);
        EXPECT_EQ(c.Item->GetFileLastModified(), c.Facts.LastWrite);
        const auto item = std::dynamic_pointer_cast<IOxCvItem>(c.Item);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->GetCreatedTimestamp().IsNull());
    }
}

TEST_F(DocCmdHImportTest, ATakenNameIsSkippedOrAbortsTheImport)
{
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(Root(), OxItemTypeFile, QStringLiteral("Taken.txt"), &place);
    Commit();
    const QString taken = Write(QStringLiteral("Taken.txt"), "t");
    const QString other = Write(QStringLiteral("Other.txt"), "o");

    // Yes skips the taken file and goes on: only Other.txt is reported, and the import still
    // counts as a success.
    prompter.Answers = { mrYes };
    TOxRQIdList ids;
    EXPECT_TRUE(Handler().ImportFiles(Root(), { taken, other }, &ids, OxNatureHolding, false, true));
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].startsWith(
        QStringLiteral("An item with the chosen name Taken.txt already exists.\r\nDo you want to skip file ")));
    EXPECT_EQ(ids.GetCount(), 1);
    // The first import left Other.txt pending. Dropping it lets the second import start from the
    // committed state, in which only Taken.txt is in the way.
    DiscardContextUpdates(Main());

    // Abort comes at the first path, so Other.txt is not reached and the list stays empty.
    prompter.Answers = { mrAbort };
    TOxRQIdList none;
    EXPECT_FALSE(Handler().ImportFiles(Root(), { taken, other }, &none, OxNatureHolding, false, true))
        << "Abort stops before the next path";
    EXPECT_EQ(none.GetCount(), 0);
}

// Names are compared without regard to case, among the items the folder
// held before and those the import made in it a moment ago.
TEST_F(DocCmdHImportTest, NamesDifferingOnlyInCaseWithinAFolderAskForTheLaterOne)
{
    const QString mixed = Folder(QStringLiteral("mixed"));
    Write(QStringLiteral("mixed/Readme.txt"), "1");
    Write(QStringLiteral("mixed/README.TXT"), "2");
    // This pair differs in case outside ASCII, so a comparison that folds only the letters A to Z
    // would let both through.
    Write(QStringLiteral("mixed/\u00c4rger.txt"), "3");
    Write(QStringLiteral("mixed/\u00e4RGER.txt"), "4");
    Write(QStringLiteral("mixed/Other.txt"), "5");
    // One Yes for each of the two clashing pairs; Other.txt raises no question.
    prompter.Answers = { mrYes, mrYes };
    TOxRQIdList ids;
    ASSERT_TRUE(Handler().ImportFiles(Root(), { mixed }, &ids, OxNatureHolding, false, false));
    // The later of two names is the one asked about, in the folder's name
    // order as QDir sorts it.
    QStringList later;
    // Folded names met so far. A name whose folded form is already here is the later one of its
    // pair.
    QSet<QString> seen;
    for (const QString& name : QDir(mixed).entryList(QDir::Files, QDir::Name))
        if (seen.contains(name.toCaseFolded()))
            later << name;
        else
            seen.insert(name.toCaseFolded());
    // Capitals sort first, so README.TXT comes before Readme.txt and the capital umlaut before the
    // small one. The second of each pair is the one expected in the question.
    ASSERT_EQ(later, (QStringList { QStringLiteral("Readme.txt"), QStringLiteral("\u00e4RGER.txt") }));
    ASSERT_EQ(prompter.Messages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString& message = prompter.Messages.at(i);
        // The blank after the name makes sure the whole name was matched, not just the beginning
        // of a longer one.
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("An item with the chosen name ") + later.at(i) + QLatin1Char(' ')))
            << message.toStdString();
    }
    Commit();
    Reopen();
    const auto folder = Item(FindRelshipInContext(Main(), *ids.GetItem(0))->GetToItemRQId());
    QStringList folded;
    for (const QString& caption : ChildCaptions(folder->GetRQId()))
        folded << caption.toCaseFolded();
    folded.sort();
    // Five files less the two skipped leave three. They are compared folded, as the spelling that
    // stays was settled by the questions above.
    EXPECT_EQ(folded,
        (QStringList { QStringLiteral("other.txt"), QStringLiteral("readme.txt"), QStringLiteral("\u00e4rger.txt") }));
}

TEST_F(DocCmdHImportTest, ALinkLoopImportsOnceAndALinkedFileIsImported)
{
    const QString loop = Folder(QStringLiteral("loop"));
    Write(QStringLiteral("loop/a.txt"), "a");
    Write(QStringLiteral("loop/.hidden"), "h");
    const QString outside = Write(QStringLiteral("outside.txt"), "outside text");
    // The link leads back into the folder being walked, so following it would never come to an
    // end.
    ASSERT_TRUE(QFile::link(loop, dir.filePath(QStringLiteral("files/loop/back"))));
    ASSERT_TRUE(QFile::link(outside, dir.filePath(QStringLiteral("files/loop/linked.txt"))));
    // The target is never created, which leaves a link to nothing.
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("files/gone")), dir.filePath(QStringLiteral("files/loop/broken"))));
    TOxRQIdList ids;
    ASSERT_TRUE(Handler().ImportFiles(Root(), { loop }, &ids, OxNatureHolding, false, true));
    Commit();
    const auto loopItem = Item(FindRelshipInContext(Main(), *ids.GetItem(0))->GetToItemRQId());
    EXPECT_EQ(ChildCaptions(loopItem->GetRQId()),
        (QStringList { QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("linked.txt") }))
        << "the link to the folder and the broken link are skipped";
    const auto linked = Child(loopItem, QStringLiteral("linked.txt"));
    ASSERT_TRUE(linked);
    // "outside text" has 12 bytes, whereas a link's own size would follow from the length of the
    // path in it.
    EXPECT_EQ(linked->GetFileSize(), 12) << "the file the link names, not the link";
}

TEST_F(DocCmdHImportTest, ImportingFilesUndoesToDeletedItemsAndRedoesBack)
{
    // Given in the wrong order on purpose, so that the check of the first id below proves the
    // sorting.
    Forms().FilesToImport = { Write(QStringLiteral("b.txt"), "b"), Write(QStringLiteral("A.txt"), "a") };
    Forms().RefOrContentMode = 1;
    std::unique_ptr<TOxCmdHUndoData> undoData(RunCommand(QStringLiteral("ImportFilesAsTopics")));
    ASSERT_TRUE(undoData);
    ASSERT_EQ(undoData->RQIds->GetCount(), 2);
    EXPECT_EQ(FindRelshipInContext(Main(), *undoData->RQIds->GetItem(0))->GetCaption(), QStringLiteral("A.txt"))
        << "in the order of their names";
    // The fake form answers 1, but the mode it was offered must be 0.
    EXPECT_EQ(Forms().RefOrContentAsked.Mode, 0);
    // No Commit stands before this, so what is found afterwards was committed by the command
    // itself.
    Reopen();
    EXPECT_TRUE(ChildCaptions(Root()->GetRQId()).contains(QStringLiteral("b.txt"))) << "committed";

    // Undo and redo work from the same undo data that the command returned, so that data must live
    // until both are done.
    TOxOwnUndoableCommand command;
    ASSERT_TRUE(Handler().FindOwnUndoableCommand(QStringLiteral("ImportFilesAsTopics"), command));
    command.Undo(*undoData);
    EXPECT_FALSE(ChildCaptions(Root()->GetRQId()).contains(QStringLiteral("b.txt")));
    const TOxRQId trash = MakeRQId(DefaultId(), OxDeletedItemsFolderId);
    EXPECT_TRUE(ChildCaptions(trash, 0xFF).contains(QStringLiteral("b.txt"))) << "in Deleted Items";
    command.Redo(*undoData);
    EXPECT_TRUE(ChildCaptions(Root()->GetRQId()).contains(QStringLiteral("A.txt")));
    EXPECT_TRUE(ChildCaptions(Root()->GetRQId()).contains(QStringLiteral("b.txt")));
}

TEST_F(DocCmdHImportTest, AnAbortedImportCommandDiscardsEverythingPending)
{
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(Root(), OxItemTypeFile, QStringLiteral("second.txt"), &place);
    Commit();
    // first.txt is imported without trouble before second.txt meets the taken name, so something
    // is pending when the abort comes.
    Forms().FilesToImport = { Write(QStringLiteral("first.txt"), "1"), Write(QStringLiteral("second.txt"), "2") };
    prompter.Answers = { mrAbort };
    EXPECT_FALSE(RunCommand(QStringLiteral("ImportFilesAsTopics")));
    // This would write whatever the command had left pending. That first.txt is still absent shows
    // it was discarded.
    Commit();
    EXPECT_FALSE(ChildCaptions(Root()->GetRQId()).contains(QStringLiteral("first.txt")));
}

TEST_F(DocCmdHImportTest, FavoritesComeFromTheirFolderOrTheUserIsTold)
{
    prompter.Messages.clear();
    // The hook stands in for finding the folder; false means it could not be found, and the
    // command ends with a message and no undo data.
    Handler().FavoritesFolder = [](QString&) { return false; };
    EXPECT_FALSE(RunCommand(QStringLiteral("ImportIEFavorites")));
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(prompter.Messages[0], QStringLiteral("The location of your Favorites folder could not be determined"));

    const QString favorites = Folder(QStringLiteral("Favorites"));
    Write(QStringLiteral("Favorites/Links/Site.url"), "[InternetShortcut]\nURL=https://site.example/\n");
    // The path ends in a slash, and the folder must still arrive as one item with Links below it.
    // The lambda holds its own copy of the path.
    Handler().FavoritesFolder = [favorites](QString& folder) {
        folder = favorites + QLatin1Char('/');
        return true;
    };
    prompter.Messages.clear();
    prompter.Answers = { mrOk };
    std::unique_ptr<TOxCmdHUndoData> undoData(RunCommand(QStringLiteral("ImportIEFavorites")));
    ASSERT_TRUE(undoData);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("\"All Folders\""))) << prompter.Messages[0].toStdString();
    const auto top = Item(FindRelshipInContext(Main(), *undoData->RQIds->GetItem(0))->GetToItemRQId());
    EXPECT_EQ(ChildCaptions(top->GetRQId()), QStringList { QStringLiteral("Links") });
}

// What an import writes, and what the other windows are told of it, stays
// the same whichever way the walk and the commit do their work.
TEST_F(DocCmdHImportTest, AnImportedTreeWritesTheseRowsAndTellsTheseChanges)
{
    const QString top = Folder(QStringLiteral("tree"));
    Write(QStringLiteral("tree/b.txt"), "bee");
    Write(QStringLiteral("tree/A.txt"), "a");
    Write(QStringLiteral("tree/Site.url"), "[InternetShortcut]\nURL=https://site.example/\n");
    Write(QStringLiteral("tree/inner/deep.txt"), "deep text");
    Folder(QStringLiteral("tree/empty"));
    const QString loose = Write(QStringLiteral("loose.txt"), "twelve bytes");
    // Anything still pending has to be in the file before it is copied, or it would count as
    // written by the import.
    Commit();
    const QString file = RepositoryFile();
    ASSERT_FALSE(file.isEmpty());
    const QString before = dir.filePath(QStringLiteral("before.db"));
    {
        TOxSqliteDatabase source(file, sofReadOnly);
        // VACUUM INTO writes a complete copy of the database as it stands, including changes that
        // are not yet in the main file. The target must not hold anything already.
        TOxSqliteStatement copy(source, QStringLiteral("VACUUM INTO ?1"));
        copy.BindText(1, before);
        copy.Step();
    }
    // The notices of the repositories' first opening are told before.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QStringList told;
    // The callback in place is kept and called after the recording, so the other receivers still
    // get their notices.
    const auto relayed = controller->OnRepositoriesContent;
    controller->OnRepositoriesContent = [&](int kind, const TOxCvReposChangeDescriptor* descriptor) {
        if (descriptor)
            for (int i = 0; i < descriptor->Items.GetCount(); ++i) {
                const TOxChangeItem* change = descriptor->Items.GetItem(i);
                told << QStringLiteral("%1 %2 kind %3 type %4 change %5 nature %6")
                            .arg(kind)
                            .arg(descriptor->ChangeKind)
                            .arg(change->EntityKind)
                            .arg(change->TypeCode)
                            .arg(change->ChangeKind)
                            .arg(change->Nature);
            }
        if (relayed)
            relayed(kind, descriptor);
    };
    TOxRQIdList ids;
    ASSERT_TRUE(Handler().ImportFiles(Root(), { top, loose }, &ids, OxNatureHolding, false, false));
    Commit();
    // 8 items and 8 relationships make 16 notices. The result is not checked here, since the
    // comparison below fails if any are missing.
    OxWaitUntil([&] { return told.size() >= 16; }, 2000);
    // Gives surplus notices a chance to arrive, so that one too many is caught as well.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    told.sort();
    // The recording lambda refers to local variables of this test, so it must be gone before they
    // are.
    controller->OnRepositoriesContent = relayed;
    Reopen();

    const QStringList rows = RowsAdded(before, file, dir.path());
    // Three folders and five files give 8 rows each in Items and Relationships, and 5 each in
    // DocBaseItems and FileItems. The second value of a DocBaseItems row is the size: 12 for
    // loose.txt, 1 for A.txt, 3 for b.txt, 9 for deep.txt and 0 for the web address, which also
    // has no times.
    const QStringList expectedRows {
        QStringLiteral("DocBaseItems: {id}|0|0|0|0|||0|0|0|0|||0|null"),
        QStringLiteral("DocBaseItems: {id}|12|time|time|0|||0|0|0|0|||0|null"),
        QStringLiteral("DocBaseItems: {id}|1|time|time|0|||0|0|0|0|||0|null"),
        QStringLiteral("DocBaseItems: {id}|3|time|time|0|||0|0|0|0|||0|null"),
        QStringLiteral("DocBaseItems: {id}|9|time|time|0|||0|0|0|0|||0|null"),
        QStringLiteral("FileItems: {id}|https://site.example/|https://site.example/||0|8|0|||0|0|hash|hash"),
        QStringLiteral("FileItems: {id}|{folder}/files/loose.txt|{folder}/files/loose.txt||4|8|0|||0|0|hash|hash"),
        QStringLiteral("FileItems: {id}|{folder}/files/tree/A.txt|{folder}/files/tree/A.txt||4|8|0|||0|0|hash|hash"),
        QStringLiteral("FileItems: {id}|{folder}/files/tree/b.txt|{folder}/files/tree/b.txt||4|8|0|||0|0|hash|hash"),
        QStringLiteral(
            "FileItems: "
            "{id}|{folder}/files/tree/inner/deep.txt|{folder}/files/tree/inner/deep.txt||4|8|0|||0|0|hash|hash"),
        QStringLiteral("Items: {id}|0|0|0|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|0|0|1|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|0|0|1|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|1|0|0|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|1|0|0|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|1|0|0|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|1|0|0|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Items: {id}|1|0|0|0|0|1|time|time|0|||-1|2|1|1|"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|A.txt|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|Site|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|b.txt|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|deep.txt|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|empty|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|inner|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|loose.txt|0|time|time|0"),
        QStringLiteral("Relationships: {id}|0|0|{id}|{id}|{id}|{id}|tree|0|time|time|0"),
    };
    EXPECT_EQ(rows, expectedRows) << rows.join(QLatin1Char('\n')).toStdString();
    // Kind 0 are the items, 3 of type 0 for the folders and 5 of type 1 for the files; kind 1 are
    // their 8 relationships.
    const QStringList expectedNotices {
        QStringLiteral("0 3 kind 0 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 1 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 1 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 1 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 1 change 3 nature 0"),
        QStringLiteral("0 3 kind 0 type 1 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
        QStringLiteral("0 3 kind 1 type 0 change 3 nature 0"),
    };
    EXPECT_EQ(told, expectedNotices) << told.join(QLatin1Char('\n')).toStdString();
    const auto tree = ChildItem(Root(), QStringLiteral("tree"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(ChildCaptions(tree->GetRQId()),
        (QStringList { QStringLiteral("A.txt"), QStringLiteral("Site"), QStringLiteral("b.txt"),
            QStringLiteral("empty"), QStringLiteral("inner") }));
}

// Past a thousand entries the count's bar stays put while its total doubles;
// the dialog is still asked after every entry, so a cancel is heard there.
TEST_F(DocCmdHImportTest, ACancelWhileALargeFolderIsCountedStopsBeforeTheQuestion)
{
    const QString folder = Folder(QStringLiteral("large"));
    for (int i = 0; i < 1500; ++i)
        Write(QStringLiteral("large/f%1").arg(i, 4, 10, QLatin1Char('0')), QByteArray());
    // The cancel falls after the thousandth entry and before the last of the 1500 files, so it is
    // given while the count is still running.
    Forms().CancelAfterSteps = 1300;
    // A Yes is ready, so if the question did come, the import would go on and the checks below
    // would fail.
    prompter.Answers = { mrYes };
    TOxRQIdList ids;
    EXPECT_FALSE(Handler().ImportFiles(Root(), { folder }, &ids, OxNatureHolding, false, true));
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(ChildItem(Root(), QStringLiteral("large")));
}
