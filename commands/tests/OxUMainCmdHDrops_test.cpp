// Items made from dropped and pasted outside data, items dragged out, and the
// association list's drops, over CmdTest's real repositories.
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUDataObject.h"
#include "OxUEmailFromMessage.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdHDrops.h"
#include "support/OxTreeCmdTestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUrl>

namespace {

// One row of the format table: how to build the dropped data and what the single item made from it
// must look like. Name also becomes part of the test's name.
struct DropCase {
    const char* Name;
    // Builds fresh data on each call and hands it to the caller, who has to delete it.
    std::function<QMimeData*()> Make;
    // The one child made under the destination.
    const char* Caption;
    quint8 ItemType;
    // Part of the stored content, or of the item's address (web pages).
    QByteArray Content;
};

// Data as another program offers it, keyed by MIME type. The caller owns the result.
QMimeData* Foreign(std::initializer_list<std::pair<const char*, QByteArray>> formats)
{
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : formats)
        data->setData(QString::fromLatin1(type), bytes);
    return data;
}

// Data in the program's own object, keyed by clipboard format. Names are turned into format ids
// first, because the buffers are stored under the id. The caller owns the result.
TOxDataObject* Own(std::initializer_list<std::pair<QString, QByteArray>> formats)
{
    auto* data = new TOxDataObject;
    for (const auto& [name, bytes] : formats)
        SetDataObjectBuffer(data, GetClipboardFormatId(name), bytes);
    return data;
}

// The blank line parts the headers from the body. The subject becomes the item's caption, and both
// the subject and the body are looked for in the stored content.
const QByteArray Rfc822 = "From: a@example.org\r\nSubject: Quarterly figures\r\n\r\nBody\r\n";

const DropCase DropCases[] = {
    { "HtmlWithAddressGivesClipping",
        [] {
            // HTML wins over the address next to it, so the result is a clipping and not a link.
            // Its caption is the text without the tags, while the stored content keeps them.
            auto* data = Foreign({ { "text/html", "<p>Hello <b>world</b></p>" } });
            data->setUrls({ QUrl(QStringLiteral("https://example.org/page")) });
            return data;
        },
        "Hello world", OxItemTypeFile, "<b>world</b>" },
    { "HtmlWithMessageGivesEmail",
        [] {
            // The message wins over the HTML offered with it, so the mail is kept whole with its
            // headers.
            return Foreign({ { "text/html", "<p>Body</p>" }, { "message/rfc822", Rfc822 } });
        },
        "Quarterly figures", OxItemTypeEmail, "Subject: Quarterly figures" },
    { "AddressTakesShortcutName",
        [] {
            // The address itself carries no title, so the caption comes from the shortcut file's
            // name, less its extension, which is matched here in capitals.
            auto* data = Own({ { CFSTR_INETURLW, OxWideTextBytes(QStringLiteral("https://example.org/a")) } });
            SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_FILEDESCRIPTORW),
                OxBuildFileGroupDescriptor({ QStringLiteral("Example Page.URL") }, true));
            return data;
        },
        "Example Page", OxItemTypeFile, "https://example.org/a" },
    { "ForeignAddressList",
        [] {
            auto* data = new QMimeData;
            data->setUrls({ QUrl(QStringLiteral("https://example.org/b")) });
            return data;
        },
        "https___example.org_b", OxItemTypeFile, "https://example.org/b" },
    { "PictureGivesBitmap",
        [] {
            // A picture brings no name, so the caption is a fixed word. The check looks for the
            // beginning of the PNG signature in the stored bytes.
            return Foreign({ { "image/png", QByteArray("\x89PNG\r\n\x1a\n....", 12) } });
        },
        "Bitmap", OxItemTypeFile, "\x89PNG" },
    { "RichTextGivesNote",
        [] {
            // Looks for one word of the text, so the case does not pin down how the note keeps its
            // formatting.
            return Foreign({ { "text/rtf", "{\\rtf1\\ansi Plain {\\b bold} text}" } });
        },
        "New Note", OxItemTypeNote, "bold" },
    { "PlainTextGivesNote",
        [] {
            // The euro sign and the check mark are given as UTF-8 and must come back as the same
            // bytes after the restart, which would fail if the text passed through a narrower
            // encoding.
            return Foreign({ { "text/plain", "Milk \xe2\x82\xac and \xe2\x9c\x93" } });
        },
        "New Note", OxItemTypeNote, "Milk \xe2\x82\xac and \xe2\x9c\x93" },
    // An address copied from a browser's address bar is a link to its page.
    { "BareAddressTextGivesLink",
        [] {
            // The blanks in front and the line end behind are dropped before the text is judged to
            // be an address.
            return Foreign({ { "text/plain", "  https://example.org/tides\n" } });
        },
        "https___example.org_tides", OxItemTypeFile, "https://example.org/tides" },
    { "BareWwwTextGivesLink",
        [] {
            return Foreign({ { "text/plain", "www.example.org/ferries" } });
        },
        "http___www.example.org_ferries", OxItemTypeFile, "http://www.example.org/ferries" },
    { "AddressAmidWordsGivesNote",
        [] {
            // Words around the address make it ordinary text. Looking for the last word shows that
            // the text after the address is kept as well.
            return Foreign({ { "text/plain", "Tides at https://example.org/tides today" } });
        },
        "New Note", OxItemTypeNote, "today" },
    { "UnicodeTextGivesNote",
        [] {
            // The text goes in as wide characters and must be stored as UTF-8, where the euro sign
            // takes three bytes.
            return Own({ { QStringLiteral("13"), OxWideTextBytes(QStringLiteral("Tea \u20ac")) } });
        },
        "New Note", OxItemTypeNote, "Tea \xe2\x82\xac" },
    { "MessageGivesEmail",
        [] {
            return Foreign({ { "message/rfc822", Rfc822 } });
        },
        "Quarterly figures", OxItemTypeEmail, "Body" },
};

class DropCmdTest : public TreeCmdTest {
protected:
    void SetUp() override
    {
        // The base class has to set up the repositories and the handler first. Dest is added
        // before Populate, so that the filled tree has a node for it and Node(dest) can find one.
        TreeCmdTest::SetUp();
        dest = Add(Root(DefaultId()), QStringLiteral("Dest"));
        Populate();
    }

    // Drops the data on Dest and commits as the tree's drop does.
    std::unique_ptr<TOxCmdHUndoData> Drop(const QMimeData* data, quint32 effect = DROPEFFECT_COPY)
    {
        // The last argument is the source of the drag. Null means it did not start in a browser
        // page of the program, so a test for that case calls the handler directly.
        return std::unique_ptr<TOxCmdHUndoData>(
            handler->TopTreeDropTargetDrop(tree, Node(dest), effect, data, nullptr));
    }
    IOxCvItemPtr DestItem() { return ItemAt(dest); }
    // The content of the child of that caption, read after a restart.
    QByteArray ReloadedContent(const TOxRQId& relshipId)
    {
        auto* document = dynamic_cast<IOxCvDocBaseItem*>(ItemAt(relshipId).get());
        return document ? document->GetContentAsString() : QByteArray();
    }

    TOxRQId dest;
};

class DropTableTest : public DropCmdTest, public ::testing::WithParamInterface<DropCase> { };

TEST_P(DropTableTest, MakesItsItemThatOutlivesARestart)
{
    const DropCase& c = GetParam();
    std::unique_ptr<QMimeData> data(c.Make());
    // The data has to stay alive during the call; the handler returns the undo data, which the
    // caller owns, or null when nothing was made.
    auto undoData = Drop(data.get());
    ASSERT_TRUE(undoData);
    EXPECT_EQ(undoData->PasteKind, OxPasteKindFromOutside);
    ASSERT_EQ(undoData->RQIds->GetCount(), 1);
    // The id is copied before the restart and is the sole link to the item afterwards.
    const TOxRQId made = *undoData->RQIds->GetItem(0);
    EXPECT_EQ(ChildCaptions(DestItem()->GetRQId()), QStringList { QString::fromUtf8(c.Caption) });
    Reopen();
    auto item = ItemAt(made);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetItemType(), c.ItemType);
    QByteArray stored = ReloadedContent(made);
    // An item with an address of its own is judged by that address, the others by their stored
    // content. One Content field in the table can therefore serve links, clippings, notes and
    // mails alike.
    if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()); file && !file->GetUrl().isEmpty())
        stored = file->GetUrl().toUtf8();
    // Looks for a part, because the stored form may wrap the text in more markup. The output on
    // failure is cut to 300 bytes.
    EXPECT_TRUE(stored.contains(c.Content)) << stored.left(300).toStdString();
}

// GoogleTest accepts letters, digits and underscores in these names and wants them unique, so a
// new row needs a Name that follows this.
INSTANTIATE_TEST_SUITE_P(Formats, DropTableTest, ::testing::ValuesIn(DropCases),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.Name); });

TEST_F(DropCmdTest, UndoTakesTheMadeItemToTheTrashAndRedoBringsItBack)
{
    std::unique_ptr<QMimeData> data(Foreign({ { "text/plain", "Note text" } }));
    auto undoData = Drop(data.get());
    ASSERT_TRUE(undoData);
    // Undoing a paste moves the new item to the trash instead of erasing it, which is what leaves
    // the redo something to bring back.
    handler->UndoPasteCmd(*undoData);
    EXPECT_TRUE(ChildCaptions(DestItem()->GetRQId()).isEmpty());
    EXPECT_TRUE(ChildCaptions({ DefaultId(), OxDeletedItemsFolderId }).contains(QStringLiteral("New Note")));
    handler->RedoPasteCmd(*undoData);
    EXPECT_EQ(ChildCaptions(DestItem()->GetRQId()), QStringList { QStringLiteral("New Note") });
}

TEST_F(DropCmdTest, NothingAcceptedMakesNothing)
{
    std::unique_ptr<QMimeData> data(Foreign({ { "application/x-unknown", "x" } }));
    // The check used while dragging and the drop itself have to agree: data with no known format
    // is turned down by both.
    EXPECT_FALSE(TOxMainCmdH::HasAcceptedDropFormat(data.get()));
    EXPECT_FALSE(Drop(data.get()));
    EXPECT_TRUE(ChildCaptions(DestItem()->GetRQId()).isEmpty());
}

class DroppedFilesTest : public DropCmdTest {
protected:
    void SetUp() override
    {
        DropCmdTest::SetUp();
        // Creates drop and drop/Sub in one go, so the files can be written straight into either
        // folder.
        QDir(temp.path()).mkpath(QStringLiteral("drop/Sub"));
        for (const auto& [name, text] :
            { std::pair { "drop/a.txt", "alpha" }, std::pair { "drop/Sub/b.txt", "beta" } }) {
            QFile file(temp.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // Just a.txt and the folder Sub are dropped. b.txt lies inside Sub and can arrive solely
        // by reading the folder's content.
        data.setUrls({ QUrl::fromLocalFile(temp.filePath(QStringLiteral("drop/a.txt"))),
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("drop/Sub"))) });
    }
    void TearDown() override
    {
        // The callbacks set by the tests may capture their local variables, so they are taken off
        // before the base class tears down.
        handler->OnShowRefOrContentDialog = nullptr;
        DropCmdTest::TearDown();
    }
    QMimeData data;
};

TEST_F(DroppedFilesTest, GoThroughTheReferenceOrContentDialog)
{
    int asked = 0;
    // The dialog comes up once for the whole drop, not once per file. It opens with Mode 0, which
    // keeps a reference; Mode 1 stores the content.
    handler->OnShowRefOrContentDialog = [&asked](TOxRefOrContentChoice& choice) {
        ++asked;
        EXPECT_EQ(choice.Mode, 0);
        choice.Mode = 1;
        return true;
    };
    // The drop asks for a move on purpose: the check at the end wants the source file still there.
    auto undoData = Drop(&data, DROPEFFECT_MOVE);
    ASSERT_TRUE(undoData);
    EXPECT_EQ(asked, 1);
    // The undo data lists the two entries dropped, in their order: a.txt at 0 and Sub at 1. b.txt
    // is not listed, since it goes wherever Sub goes.
    EXPECT_EQ(undoData->RQIds->GetCount(), 2);
    Reopen();
    QStringList captions = ChildCaptions(DestItem()->GetRQId());
    // Sorted because the order of the children is not the point here. Capitals sort before small
    // letters, so "Sub" comes before "a.txt".
    captions.sort();
    EXPECT_EQ(captions, (QStringList { QStringLiteral("Sub"), QStringLiteral("a.txt") }));
    EXPECT_EQ(ReloadedContent(*undoData->RQIds->GetItem(0)), "alpha");
    EXPECT_EQ(ChildCaptions(ItemAt(*undoData->RQIds->GetItem(1))->GetRQId()), QStringList { QStringLiteral("b.txt") });
    // The files were copied, never moved.
    EXPECT_TRUE(QFile::exists(temp.filePath(QStringLiteral("drop/a.txt"))));
}

TEST_F(DroppedFilesTest, AReferenceKeepsTheAddressAndCancelMakesNothing)
{
    // Returning false stands for Cancel, after which neither undo data nor items may exist.
    handler->OnShowRefOrContentDialog = [](TOxRefOrContentChoice&) { return false; };
    EXPECT_FALSE(Drop(&data));
    EXPECT_TRUE(ChildCaptions(DestItem()->GetRQId()).isEmpty());
    // Accepts the dialog without touching the choice, so Mode stays at 0 and the file is kept as a
    // reference.
    handler->OnShowRefOrContentDialog = [](TOxRefOrContentChoice&) { return true; };
    auto undoData = Drop(&data);
    ASSERT_TRUE(undoData);
    auto* file = dynamic_cast<IOxCvFileItem*>(ItemAt(*undoData->RQIds->GetItem(0)).get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetUrl(), QUrl::fromLocalFile(temp.filePath(QStringLiteral("drop/a.txt"))).toString());
    EXPECT_FALSE(file->GetIsContentStored());
}

// Virtual files as a mail program offers them: descriptors and the content
// of each by index.
class VirtualFilesTest : public DropCmdTest {
protected:
    TOxDataObject* VirtualFiles(const QStringList& names)
    {
        auto* data = new TOxDataObject;
        SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_FILEDESCRIPTORW), OxBuildFileGroupDescriptor(names, true));
        // The content format is announced with an empty medium, and the bytes are made when
        // someone asks for them. A reader asks once per file, with the file's place in the
        // descriptor as the index.
        TOxFormatEtc contents;
        contents.Format = GetClipboardFormatId(CFSTR_FILECONTENTS);
        data->SetData(contents, TOxStgMedium(), true);
        // The names are captured by value, because the callback is used after this function has
        // returned.
        data->SetOnRenderFormat([names](TOxDataObject*, const TOxFormatEtc& format, TOxStgMedium& medium, bool&) {
            // Anything outside the list of names is refused with the usual OLE error for a bad
            // index, which also keeps names.at within its bounds.
            if (format.Index < 0 || format.Index >= names.size())
                return DV_E_LINDEX;
            medium.Tymed = TYMED_HGLOBAL;
            // The bytes repeat the full name as offered, so a test can tell which file a stored
            // content came from.
            medium.Data = "content of " + names.at(format.Index).toUtf8();
            return S_OK;
        });
        return data;
    }
};

TEST_F(VirtualFilesTest, FoldersInNamesAreMadeOrReusedAndUndoRemovesTheOuterOne)
{
    // Three of the six names make items. The one climbing out of its folder, the absolute path and
    // the one with a control character are skipped without stopping the rest. "Reports" is made
    // for the first name and used again for the second.
    std::unique_ptr<TOxDataObject> data(VirtualFiles(
        { QStringLiteral("Reports\\2006\\x.txt"), QStringLiteral("Reports\\y.txt"), QStringLiteral("..\\escape.txt"),
            QStringLiteral("/etc/passwd"), QStringLiteral("bad\x01name.txt"), QStringLiteral("plain.txt") }));
    auto undoData = Drop(data.get());
    ASSERT_TRUE(undoData);
    // The outer folder made for the first name, and the plain file.
    ASSERT_EQ(undoData->RQIds->GetCount(), 2);
    Reopen();
    QStringList captions = ChildCaptions(DestItem()->GetRQId());
    captions.sort();
    EXPECT_EQ(captions, (QStringList { QStringLiteral("Reports"), QStringLiteral("plain.txt") }));
    // The first id belongs to the outer folder, because it was the first thing made under the
    // destination.
    const TOxRQId reports = *undoData->RQIds->GetItem(0);
    captions = ChildCaptions(ItemAt(reports)->GetRQId());
    captions.sort();
    EXPECT_EQ(captions, (QStringList { QStringLiteral("2006"), QStringLiteral("y.txt") }));
    auto year = FindChildRelshipByCaption(ItemAt(reports), OxNaturesHolding, QStringLiteral("2006"), true);
    ASSERT_TRUE(year);
    EXPECT_EQ(ChildCaptions(year->GetToItemRQId()), QStringList { QStringLiteral("x.txt") });
    auto x = FindChildRelshipByCaption(Item(year->GetToItemRQId()), OxNaturesHolding, QStringLiteral("x.txt"), true);
    // The content names the whole path, which ties the item called x.txt to the first descriptor
    // entry, whose folders were split off for the caption.
    EXPECT_EQ(ReloadedContent(x->GetRQId()), "content of Reports\\2006\\x.txt");

    handler->UndoPasteCmd(*undoData);
    // Two ids are enough to undo everything: taking away the outer folder takes 2006, x.txt and
    // y.txt along.
    EXPECT_TRUE(ChildCaptions(DestItem()->GetRQId()).isEmpty());
}

TEST_F(VirtualFilesTest, AnExistingFolderIsReusedAndStaysAfterUndo)
{
    // Written in small letters, while the file's name says "Reports". The match ignores case, and
    // the folder keeps its own spelling.
    Add(DestItem(), QStringLiteral("reports"));
    std::unique_ptr<TOxDataObject> data(VirtualFiles({ QStringLiteral("Reports/2006/x.txt") }));
    auto undoData = Drop(data.get());
    ASSERT_TRUE(undoData);
    EXPECT_EQ(ChildCaptions(DestItem()->GetRQId()), QStringList { QStringLiteral("reports") });
    // The folder was there before the drop and so is not part of the undo. Just the new 2006 with
    // its file goes, leaving reports empty.
    handler->UndoPasteCmd(*undoData);
    EXPECT_EQ(ChildCaptions(DestItem()->GetRQId()), QStringList { QStringLiteral("reports") });
    auto reports = FindChildRelshipByCaption(DestItem(), OxNaturesHolding, QStringLiteral("reports"), true);
    EXPECT_TRUE(ChildCaptions(reports->GetToItemRQId()).isEmpty());
}

TEST_F(VirtualFilesTest, ACancelledImportGivesNoUndoData)
{
    // Stands in for the progress dialog. It calls the cancel callback once and then runs the work
    // with a progress object that reports a cancel from the first time it is asked, so neither
    // file may become an item.
    handler->OnExecuteWithProgress = [](const QString& caption, const auto& execute, const auto& cancel) {
        EXPECT_EQ(caption, QStringLiteral("Creating Items"));
        bool allow = false;
        cancel(allow);
        struct : TOxMainCmdH::IOxDeleteProgress {
            void SetCaption(const QString&) override { }
            int Position() const override { return 0; }
            void SetProgress(int, int) override { }
            bool IsCancelled() override { return true; }
        } progress;
        execute(progress);
    };
    std::unique_ptr<TOxDataObject> data(VirtualFiles({ QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
    EXPECT_FALSE(Drop(data.get()));
    handler->OnExecuteWithProgress = nullptr;
    EXPECT_TRUE(ChildCaptions(DestItem()->GetRQId()).isEmpty());
}

TEST(OxSplitVirtualFileName, RefusesNamesThatMustNotBecomeItems)
{
    struct Case {
        const char* Name;
        bool Ok;
        QStringList Folders;
        const char* Leaf;
    };
    // Both slashes part folders, and a doubled one makes no empty folder. "Re:ports\x.txt" is
    // accepted with the colon replaced, giving the folder "Re_ports" and the leaf "x.txt".
    // Climbing up, a leading slash, a drive, a control character and a name that ends in a
    // separator, which leaves no leaf, are each refused.
    const Case cases[] = {
        { "a.txt", true, {}, "a.txt" },
        { "Reports\\2006\\x.txt", true, { QStringLiteral("Reports"), QStringLiteral("2006") }, "x.txt" },
        { "Reports/x.txt", true, { QStringLiteral("Reports") }, "x.txt" },
        { "Reports\\\\x.txt", true, { QStringLiteral("Reports") }, "x.txt" },
        { "Re:ports\\x.txt", true, { QStringLiteral("Re_ports") }, "x.txt" },
        { "..\\x.txt", false, {}, "" },
        { "a\\..\\x.txt", false, {}, "" },
        { "/etc/passwd", false, {}, "" },
        { "C:\\x.txt", false, {}, "" },
        { "tab\there.txt", false, {}, "" },
        { "Reports\\", false, {}, "" },
    };
    for (const Case& c : cases) {
        QStringList folders;
        QString leaf;
        EXPECT_EQ(OxSplitVirtualFileName(QString::fromLatin1(c.Name), folders, leaf), c.Ok) << c.Name;
        // The folders and the leaf are compared for accepted names alone, so a caller should not
        // rely on what a refusal leaves in them.
        if (c.Ok) {
            EXPECT_EQ(folders, c.Folders) << c.Name;
            EXPECT_EQ(leaf, QString::fromLatin1(c.Leaf)) << c.Name;
        }
    }
}

TEST(OxSelectionHtmlDocument, WrapsAFragmentAndDeclaresUtf8)
{
    const QString document = OxSelectionHtmlDocument(QStringLiteral("<p>caf\u00e9</p>"));
    EXPECT_TRUE(document.startsWith(QStringLiteral("<html><head>"))) << document.toStdString();
    EXPECT_TRUE(document.contains(QStringLiteral("<body><p>caf\u00e9</p></body></html>"))) << document.toStdString();
    EXPECT_TRUE(document.contains(QStringLiteral("utf-8"), Qt::CaseInsensitive));
    // A whole page keeps its own tags, once each.
    const QString page = OxSelectionHtmlDocument(QStringLiteral("<html><head></head><body>x</body></html>"));
    // The closing bracket is left out of the search, so tags that carry attributes are counted
    // too.
    EXPECT_EQ(page.count(QStringLiteral("<body")), 1);
    EXPECT_EQ(page.count(QStringLiteral("<head")), 1);
}

TEST_F(DropCmdTest, APageSelectionIsFiledAsAUtf8DocumentWithItsAddress)
{
    // A drag counts as a browser selection when it has a source object. That is why this test
    // passes &page itself instead of using the Drop helper, which passes null.
    handler->OnIsBrowserTextDrag = [](const QMimeData*, QObject* source) { return source != nullptr; };
    handler->OnGetBrowserSelection = [](QString& html, QString& url) {
        html = QStringLiteral("<p>Gr\u00fc\u00dfe aus K\u00f6ln</p>");
        url = QStringLiteral("https://example.org/koeln");
        return true;
    };
    QObject page;
    QMimeData dragged;
    // This text alone would make a note. It must lose to the selection that the callback supplies.
    dragged.setText(QStringLiteral("ignored"));
    std::unique_ptr<TOxCmdHUndoData> undoData(
        handler->TopTreeDropTargetDrop(tree, Node(dest), DROPEFFECT_COPY, &dragged, &page));
    // Taken off before the assertion, which could otherwise leave the test with the callbacks
    // still set.
    handler->OnIsBrowserTextDrag = nullptr;
    handler->OnGetBrowserSelection = nullptr;
    ASSERT_TRUE(undoData);
    auto item = ItemAt(*undoData->RQIds->GetItem(0));
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    ASSERT_TRUE(file);
    // The address is kept as the place the text came from. The content itself is stored in the
    // item, unlike a link, whose address is its content.
    EXPECT_EQ(file->GetSourceUrl(), QStringLiteral("https://example.org/koeln"));
    EXPECT_TRUE(file->GetContentAsString().contains(QStringLiteral("Gr\u00fc\u00dfe").toUtf8()));
}

TEST_F(DropCmdTest, PasteMakesItemsFromOutsideDataOnTheSelectedNode)
{
    std::unique_ptr<QMimeData> clipboard(Foreign({ { "text/html", "<p>Pasted</p>" } }));
    // The hook is shared by the whole program and refers to a local variable, so it is reset right
    // after the paste and before an assertion can end the test.
    CmdUiHooks().GetClipboardData = [&clipboard]() -> const QMimeData* { return clipboard.get(); };
    Select({ dest });
    EXPECT_TRUE(handler->CanPaste(tree));
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Paste(tree));
    CmdUiHooks().GetClipboardData = nullptr;
    ASSERT_TRUE(undoData);
    Reopen();
    EXPECT_EQ(ChildCaptions(DestItem()->GetRQId()), QStringList { QStringLiteral("Pasted") });
}

TEST_F(DropCmdTest, ThreeNodesDraggedOutOfferThreeShortcutFiles)
{
    // The slash cannot be part of a file name, so the shortcut made for this item is called
    // "Plans_2026.url".
    const TOxRQId a = Add(DestItem(), QStringLiteral("Plans/2026"));
    const TOxRQId b = Add(DestItem(), QStringLiteral("Budget"));
    const TOxRQId c = Add(DestItem(), QStringLiteral("Notes"));
    Select({ a, b, c });
    std::unique_ptr<QMimeData> dragged;
    // Takes the place of the real drag and takes over the data object, which is then read the way
    // a drop target would read it.
    handler->OnRunDrag = [&dragged](QObject*, TOxDataObject* data) {
        dragged.reset(data);
        return DROPEFFECT_LINK;
    };
    ASSERT_TRUE(handler->NavTreeStartDrag(tree));
    handler->OnRunDrag = nullptr;
    ASSERT_TRUE(dragged);
    QStringList names;
    ASSERT_EQ(GetFileGroupDescriptorNames(dragged.get(), names), S_OK);
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("Plans_2026.url"), QStringLiteral("Budget.url"), QStringLiteral("Notes.url") }));
    TOxFormatEtc second;
    second.Format = GetClipboardFormatId(CFSTR_FILECONTENTS);
    // Index 1 is the second file, so the bytes must be the shortcut to Budget. This ties the order
    // of the contents to the order of the names.
    second.Index = 1;
    QByteArray shortcut;
    ASSERT_EQ(GetDataObjectData(dragged.get(), second, false, shortcut), S_OK);
    EXPECT_EQ(shortcut, OxInternetShortcutBytes(OxItemReferenceUrl(ItemAt(b)->GetRQId())));
    QStringList files;
    // The same three shortcuts are also offered as paths, for targets that take plain files and do
    // not read descriptors.
    ASSERT_EQ(GetDataObjectFileList(dragged.get(), files), S_OK);
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files.at(0).endsWith(QStringLiteral("/Plans_2026.url")));
    // The drag state is gone once the drag ended.
    EXPECT_FALSE(handler->DragSourceTree);
    EXPECT_EQ(handler->DraggedRelships.GetCount(), 0);
}

TEST_F(DropCmdTest, ASelectionWithASystemFolderDoesNotStartADrag)
{
    Add(DestItem(), QStringLiteral("Child"));
    // The selection is filled by hand, because the Deleted Items node is found by its entity id
    // among the nodes below the root.
    views->Selected.clear();
    views->Selected << Node(dest);
    for (TOxNavNode* node : Model()->Root()->Children)
        if (node->ItemId.EntityId == OxDeletedItemsFolderId)
            views->Selected << node;
    // Makes sure the system folder was really found. With Dest alone in the selection the checks
    // below would test something else.
    ASSERT_EQ(views->Selected.size(), 2);
    bool ran = false;
    handler->OnRunDrag = [&ran](QObject*, TOxDataObject* data) {
        // The callback owns the data object, so it frees it even though the test expects not to
        // get here.
        delete data;
        ran = true;
        return DROPEFFECT_NONE;
    };
    EXPECT_FALSE(handler->NavTreeStartDrag(tree));
    handler->OnRunDrag = nullptr;
    EXPECT_FALSE(ran);
}

TEST_F(DropCmdTest, ItemsDroppedOnTheAssociationListBecomeAssociationsButNotWithItself)
{
    const TOxRQId other = Add(Root(DefaultId()), QStringLiteral("Other item"));
    // The list shows the associations of Dest, which makes Dest the other end of whatever is
    // dropped on it.
    handler->LoadAssociationList(dest);
    TOxDataObject self;
    // The dragged item is Dest itself, so the association would join it to itself. The handler
    // refuses with a message and leaves undoData null.
    SetDataObjectBuffer(&self, GetClipboardFormatId(CFSTR_CVITEMS), OxBuildCvItemsText({ dest }));
    TOxCmdHUndoData* undoData = nullptr;
    EXPECT_FALSE(handler->DoDropPasteDataToAssnList(&self, undoData));
    EXPECT_FALSE(undoData);
    ASSERT_FALSE(prompter.Messages.isEmpty());
    EXPECT_TRUE(prompter.Messages.last().contains(
        QStringLiteral("You may not create an association between an item and itself")));

    TOxDataObject data;
    SetDataObjectBuffer(&data, GetClipboardFormatId(CFSTR_CVITEMS), OxBuildCvItemsText({ other }));
    ASSERT_TRUE(handler->DoDropPasteDataToAssnList(&data, undoData));
    // The undo data arrives through the reference argument and belongs to the caller, so it is put
    // into a smart pointer straight away.
    std::unique_ptr<TOxCmdHUndoData> owned(undoData);
    EXPECT_EQ(owned->Kind, 1);
    EXPECT_EQ(owned->PasteKind, OxPasteKindFromOutside);
    Commit();
    Reopen();
    auto rows = handler->FillAssociationViews(*ItemAt(dest), true);
    // One row after two drops: the refused one left no association behind. The caption is the one
    // given when the dropped data names none.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().ItemCaption, QStringLiteral("Other item"));
    EXPECT_EQ(rows.first().Caption, QStringLiteral("is related to"));
}

} // namespace

namespace {

// An e-mail handler that records what reaches it and makes the least item.
class TRecordingEmailCmdH : public TOxBaseCmdH, public IOxEmailFromMessage {
public:
    TOxRQId NewEmailFromMsgFile(const std::shared_ptr<IOxCvItem>& parent, const QString& name, const QString& path,
        const QStringList& headerValues) override
    {
        Q_UNUSED(headerValues);
        QFile file(path);
        // The file has to be read during the call, since it is gone once the drop has finished. If
        // it cannot be opened the bytes stay empty, and the comparison in the test fails.
        FileBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        FilePath = path;
        Calls << QStringLiteral("msg ") + name;
        // A real item is still made, so that the drop has an id to report and returns undo data.
        return TOxLeastDropCreators().NewEmailFromMessage(parent, FileBytes, name, {});
    }
    TOxRQId NewEmailFromEmlBytes(
        const std::shared_ptr<IOxCvItem>& parent, const QString& path, const QByteArray& message) override
    {
        Calls << QStringLiteral("eml ") + path;
        return TOxLeastDropCreators().NewEmailFromMessage(parent, message, path, {});
    }
    QStringList Calls;
    QString FilePath;
    QByteArray FileBytes;
};

TEST_F(DropCmdTest, MessagesReachTheEmailHandlerWhenThereIsOne)
{
    TRecordingEmailCmdH email;
    SetCmdHandler(chkEmail, &email);
    // The handler is registered for the whole program, so it must be removed before the local
    // object is destroyed. The guard is declared after it and therefore runs first.
    const auto restore = qScopeGuard([] { SetCmdHandler(chkEmail, nullptr); });

    std::unique_ptr<QMimeData> mime(Foreign({ { "message/rfc822", Rfc822 } }));
    ASSERT_TRUE(Drop(mime.get()));
    // A message file's bytes (a compound file) go through a temporary file
    // that is gone afterwards.
    const QByteArray compound = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    const QByteArray descriptor = OxBuildFileGroupDescriptor({ QStringLiteral("Figures.msg") }, true);
    std::unique_ptr<QMimeData> outlook(Own({ { CFSTR_FILEDESCRIPTORW, descriptor }, { CFSTR_RFC822, compound } }));
    ASSERT_TRUE(Drop(outlook.get()));

    // The plain message goes in as bytes with an empty path, hence the blank after "eml". The
    // compound file takes the other route under the name from its descriptor, although it was
    // offered in the format for message text.
    EXPECT_EQ(email.Calls, (QStringList { QStringLiteral("eml "), QStringLiteral("msg Figures.msg") }));
    EXPECT_EQ(email.FileBytes, compound);
    // Without this check an empty path would also pass as a file that no longer exists.
    EXPECT_FALSE(email.FilePath.isEmpty());
    EXPECT_FALSE(QFile::exists(email.FilePath));
}

} // namespace
