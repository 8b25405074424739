// Document items fetched from the information services over the local agent:
// a change of one level must leave every other level's row as stored.
#include "OxCvInclude.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

// Readable failures: each record as its fields.
void PrintTo(const TOxCvItemRec& r, std::ostream* os)
{
    *os << r.Id.toStdString() << " flags=" << r.ItemFlags << " sort=" << r.ChildrenSortStyle
        << " cat=" << r.Category.toStdString() << " descrip=" << r.Descrip.toStdString() << " image=" << r.ImageIndex
        << " created=" << r.CreatedTimestamp.Value() << " indexed=" << r.LastIndexed.Value();
}

// GoogleTest finds PrintTo by argument-dependent lookup, which is why these overloads stand
// outside the anonymous namespace below. Without them a failed EXPECT_EQ on a record would show
// little more than its raw bytes.
void PrintTo(const TOxCvDocBaseItemRec& r, std::ostream* os)
{
    *os << "size=" << r.FileSize << " created=" << r.FileCreatedDate.Value()
        << " modified=" << r.FileLastModified.Value() << " accessed=" << r.FileLastAccessed.Value()
        << " author=" << r.Author.toStdString() << " email=" << r.AuthorEmail.toStdString()
        << " rating=" << r.SelfRating << " app=" << r.NativeAppId << " appItem=" << r.NativeAppItemId.toStdString()
        << " extn=" << r.ContentFileExtn.toStdString() << " contentSize=" << r.ContentSize;
}

// The int cast keeps the format readable as a number even where its type is a character-sized
// integer, which a stream would print as a character.
void PrintTo(const TOxCvNoteItemRec& r, std::ostream* os)
{
    *os << "noteFlags=" << r.NoteFlags << " format=" << int(r.NoteFormat);
}

// EncryptedPassword and OfflineWebCacheId are not printed, so two records that differ only there
// give the same text.
void PrintTo(const TOxCvFileItemRec& r, std::ostream* os)
{
    *os << "url=" << r.Url.toStdString() << " resolved=" << r.ResolvedUrl.toStdString()
        << " source=" << r.SourceUrl.toStdString() << " flags=" << r.FileItemFlags << " popup=" << r.PopupFlags
        << " browser=" << r.BrowserFlags << " depth=" << r.OfflineLinksDepth;
}

void PrintTo(const TOxCvEmailItemRec& r, std::ostream* os)
{
    *os << "id=" << r.MessageId.toStdString() << " from=" << r.FromRaw.toStdString() << " to=" << r.ToRaw.toStdString()
        << " subject=" << r.Subject.toStdString() << " sent=" << r.SendTimeStamp.Value()
        << " importance=" << r.Importance;
}

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;

// Every row of one document item as the agent has it.
struct TRows {
    TOxCvItemRec Item;
    TOxCvDocBaseItemRec Doc;
    // An item has at most one of these last three rows. The other two stay as default-built
    // records, and comparing them too shows that a change made no row of a foreign type.
    TOxCvNoteItemRec Note;
    TOxCvFileItemRec File;
    TOxCvEmailItemRec Email;
};

// Stores one item of each document type through the base class's session and reads its rows
// straight from the agent. The tests then change or read the same items through a second session
// of the information services and compare.
class DocItemFieldsOverLocalAgent : public AgentItemTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only returns from that function; the macro makes
        // this one stop as well, before it uses an agent that may not be open.
        ASSERT_NO_FATAL_FAILURE(AgentItemTest::SetUp());
        // The three item classes are registered before StoreFixtureItems asks for items of these
        // types.
        RegisterCvNoteItemClass();
        RegisterCvFileItemClass();
        RegisterCvEmailItemClass();
        StoreFixtureItems();
    }

    // A note, a file item and an e-mail with every field of every level set.
    void StoreFixtureItems()
    {
        const TItemPtr root = Root();
        // Captions are unique below the root.
        const QString n = QString::number(++fixtureCount);
        // The number keeps repeated calls apart: the first call makes "Links 1", "Note 1", "Page
        // 1" and "Mail 1", the second the same names with 2.
        folder = NewItem(OxItemTypeFolder, root, QStringLiteral("Links ") + n);
        // Sets the levels that all three types share, the item and the document base. The name
        // goes into the description, native id and content, so a row that ended up on the wrong
        // item would show.
        const auto fill = [](const TItemPtr& item, const QString& name) {
            // The quoted category holds a blank, so text that was split and joined again
            // carelessly would differ from what was stored.
            item->SetCategoriesText(QStringLiteral("one,\"two words\""));
            item->SetDescrip(name + QStringLiteral(" description"));
            auto doc = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
            doc->SetAuthor(QStringLiteral("Ann Author"));
            doc->SetAuthorEmail(QStringLiteral("ann@example.com"));
            doc->SetSelfRating(4);
            doc->SetNativeAppId(1);
            doc->SetNativeAppItemId(QStringLiteral("native-") + name);
            // For the note this gives "note body", the text that the first test looks for at its
            // end.
            doc->SetContentFromString(name.toUtf8() + " body");
            doc->SetFileCreatedDate(TOxDateTime(44000.5));
        };
        note = NewItem(OxItemTypeNote, root, QStringLiteral("Note ") + n);
        fill(note, QStringLiteral("note"));
        // Differs from the 1 that the "note format" case sets, so that case makes a real change.
        std::dynamic_pointer_cast<IOxCvNoteItem>(note)->SetNoteFormat(2);
        file = NewItem(OxItemTypeFile, root, QStringLiteral("Page ") + n);
        fill(file, QStringLiteral("page"));
        auto page = std::dynamic_pointer_cast<IOxCvFileItem>(file);
        page->SetUrl(QStringLiteral("https://example.com/page?q=1"));
        page->SetResolvedUrl(QStringLiteral("https://example.com/page?q=1&r=2"));
        page->SetSourceUrl(QStringLiteral("https://example.com/"));
        page->SetPopupsEnabled(true);
        page->SetOfflineLinksDepth(3);
        email = NewItem(OxItemTypeEmail, root, QStringLiteral("Mail ") + n);
        fill(email, QStringLiteral("mail"));
        auto mail = std::dynamic_pointer_cast<IOxCvEmailItem>(email);
        mail->SetMessageId(QStringLiteral("<1@example.com>"));
        mail->SetFromRaw(QStringLiteral("Ann <ann@example.com>"));
        mail->SetToRaw(QStringLiteral("Bob <bob@example.com>"));
        mail->SetSubject(QStringLiteral("Minutes"));
        mail->SetSendTimeStamp(TOxDateTime(45000.25));
        mail->SetImportance(2);
        // ReadRows asks the agent directly, so the items have to be written out before any test
        // looks at them.
        Commit();
    }

    // Item and document rows must exist for every fixture item. The results of the three reads
    // after them are ignored, because only the one that fits the item's type can find a row.
    TRows ReadRows(const QString& id)
    {
        TRows rows;
        EXPECT_TRUE(agent->ReadItemRec(session, id, rows.Item));
        EXPECT_TRUE(agent->ReadDocBaseItemRec(session, id, rows.Doc));
        agent->ReadNoteRec(session, id, rows.Note);
        agent->ReadFileItemRec(session, id, rows.File);
        agent->ReadEmailRec(session, id, rows.Email);
        return rows;
    }

    // Point at the set stored last: each call of StoreFixtureItems replaces them, while the
    // earlier items stay in the repository.
    TItemPtr folder, note, file, email;
    // Starts at 0 for each test, since GoogleTest builds a new fixture object per test.
    int fixtureCount = 0;
};

// Gives null when the item lacks the interface. Most callers use the result at once, so they must
// ask for an interface that fits the item's type.
template <class T> std::shared_ptr<T> As(const TItemPtr& item)
{
    return std::dynamic_pointer_cast<T>(item);
}

struct TSetterCase {
    const char* Name;
    // Picks the fixture item: note and file are tested for by name, and any other value selects
    // the e-mail.
    quint8 ItemType;
    // Applied to the item as the services fetched it, with the folder of the
    // same session.
    std::function<void(const TItemPtr& item, const TItemPtr& folder)> Set;
    // Turns the rows before into the rows expected after.
    std::function<void(TRows&)> Expect;
};

// Each case takes the rows before, edits that copy into what should be there after, makes the
// change through another session and compares all five rows. A level that was written back with
// blanks or stale values fails on its own line.
TEST_F(DocItemFieldsOverLocalAgent, ASetterOnAFetchedItemChangesOnlyItsOwnField)
{
    const auto categories
        = [](const TItemPtr& item, const TItemPtr&) { item->SetCategoriesText(QStringLiteral("red,blue")); };
    const auto expectCategories = [](TRows& rows) { rows.Item.Category = QStringLiteral("red,blue"); };
    const auto expanded = [](const TItemPtr& item, const TItemPtr&) { item->SetExpanded(true); };
    // The flag is added to those already set, so a setter that overwrote the other flags would
    // fail.
    const auto expectExpanded = [](TRows& rows) { rows.Item.ItemFlags |= OxItemFlagExpanded; };
    // The link is made from the folder's side and by reference. It belongs to the relationship, so
    // the item's own rows are expected to stay as they were.
    const auto linked = [](const TItemPtr& item, const TItemPtr& folder) {
        EXPECT_TRUE(folder->GetChildRelationships().AddItem(item, OxNatureReference, QStringLiteral("Linked")));
    };
    const auto unchanged = [](TRows&) {};
    const auto author
        = [](const TItemPtr& item, const TItemPtr&) { As<IOxCvDocBaseItem>(item)->SetAuthor(QStringLiteral("Bob")); };
    const auto expectAuthor = [](TRows& rows) { rows.Doc.Author = QStringLiteral("Bob"); };

    const TSetterCase cases[] = {
        { "note categories", OxItemTypeNote, categories, expectCategories },
        { "note expanded", OxItemTypeNote, expanded, expectExpanded },
        { "note linked as reference", OxItemTypeNote, linked, unchanged },
        { "note author", OxItemTypeNote, author, expectAuthor },
        { "note format", OxItemTypeNote,
            [](const TItemPtr& item, const TItemPtr&) { As<IOxCvNoteItem>(item)->SetNoteFormat(1); },
            [](TRows& rows) {
                // The one case that touches two levels: the format is kept in the note row, and
                // the content file extension in the document row follows from it.
                rows.Note.NoteFormat = 1;
                rows.Doc.ContentFileExtn = NoteFormatToContentFileExtn(1);
            } },
        { "page categories", OxItemTypeFile, categories, expectCategories },
        { "page expanded", OxItemTypeFile, expanded, expectExpanded },
        { "page linked as reference", OxItemTypeFile, linked, unchanged },
        { "page author", OxItemTypeFile, author, expectAuthor },
        { "page source address", OxItemTypeFile,
            [](const TItemPtr& item, const TItemPtr&) {
                As<IOxCvFileItem>(item)->SetSourceUrl(QStringLiteral("https://example.org/"));
            },
            [](TRows& rows) { rows.File.SourceUrl = QStringLiteral("https://example.org/"); } },
        { "mail categories", OxItemTypeEmail, categories, expectCategories },
        { "mail description", OxItemTypeEmail,
            [](const TItemPtr& item, const TItemPtr&) { item->SetDescrip(QStringLiteral("new text")); },
            [](TRows& rows) { rows.Item.Descrip = QStringLiteral("new text"); } },
        { "mail linked as reference", OxItemTypeEmail, linked, unchanged },
        { "mail author", OxItemTypeEmail, author, expectAuthor },
        { "mail subject", OxItemTypeEmail,
            [](const TItemPtr& item, const TItemPtr&) { As<IOxCvEmailItem>(item)->SetSubject(QStringLiteral("Re")); },
            [](TRows& rows) { rows.Email.Subject = QStringLiteral("Re"); } },
    };
    for (const TSetterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Fresh items for each case, so no case hides behind an earlier one.
        StoreFixtureItems();
        const QString id = c.ItemType == OxItemTypeNote ? note->GetId()
            : c.ItemType == OxItemTypeFile              ? file->GetId()
                                                        : email->GetId();
        // Read before the other session changes anything, so every field that the case does not
        // name is expected at its stored value.
        TRows expected = ReadRows(id);
        c.Expect(expected);

        // A session of its own, so the item comes from its record, not a cache.
        const qint32 own = OtherSession(NewContext());
        const TItemPtr item = infoSvcs->GetItem(own, id);
        ASSERT_TRUE(item);
        // The folder is fetched in the same session as the item, because the "linked" cases join
        // the two.
        c.Set(item, infoSvcs->GetItem(own, folder->GetId()));
        // The setters leave their changes pending in the session; the rows are read only after
        // this commit.
        infoSvcs->CommitPendingUpdates(own);

        const TRows rows = ReadRows(id);
        // The change stamps the item; nothing else may move.
        expected.Item.LastModified = rows.Item.LastModified;
        // EXPECT rather than ASSERT, so one run reports every level that moved.
        EXPECT_EQ(rows.Item, expected.Item);
        EXPECT_EQ(rows.Doc, expected.Doc);
        EXPECT_EQ(rows.Note, expected.Note);
        EXPECT_EQ(rows.File, expected.File);
        EXPECT_EQ(rows.Email, expected.Email);
    }
    // The content is where it was.
    const qint32 own = OtherSession(NewContext());
    // This is the note stored for the last case, read through a new session.
    EXPECT_EQ(As<IOxCvDocBaseItem>(infoSvcs->GetItem(own, note->GetId()))->GetContentAsString(), "note body");
}

// Content is read when it is asked for, not when the item is fetched, so the row can vanish in
// between. The error then has to reach the caller.
TEST_F(DocItemFieldsOverLocalAgent, ReadingTheContentOfAFetchedItemPassesTheRepositorysErrorOn)
{
    const qint32 own = OtherSession(NewContext());
    const auto fetched = As<IOxCvDocBaseItem>(infoSvcs->GetItem(own, note->GetId()));
    ASSERT_TRUE(fetched);
    // Gone behind the item's back: an empty content would be a wrong answer.
    agent->DeleteDocBaseItemRec(session, note->GetId());
    // RepositoryErrorOf runs the call and yields the code of the repository error it raised.
    EXPECT_EQ(RepositoryErrorOf([&] { fetched->GetContentAsString(); }), reNotFound);
}

} // namespace
