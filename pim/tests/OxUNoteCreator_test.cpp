/*
 * Creates notes through the creator functions in real repositories and reads them back to check
 * content, captions, author data and placement. The functions return the note and the relationship
 * that places it through reference parameters, and nothing is stored until the test commits. One
 * test takes the longer path: a worker thread creates a note in its own context, and the running
 * index service must then make its words searchable.
 */
#include "OxUCvInfoSvcs.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUIndexService.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteContent.h"
#include "OxUNoteCreator.h"
#include "OxUWordIndexSearch.h"
#include "support/OxCmdTestSupport.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

using TNotePtr = std::shared_ptr<IOxCvNoteItem>;

class NoteCreatorTest : public CmdTest {
protected:
    // The id belongs to IOxCvItem, so the note pointer is cast across to that interface; the note
    // must not be null.
    static TOxRQId IdOf(const TNotePtr& note) { return std::dynamic_pointer_cast<IOxCvItem>(note)->GetRQId(); }
    // Gives null when the item is not a note.
    TNotePtr Reload(const TOxRQId& id) { return std::dynamic_pointer_cast<IOxCvNoteItem>(Item(id, true)); }
};

TEST_F(NoteCreatorTest, CreatorsStoreTheMarkedHtmlAsFormatOne)
{
    struct TCase {
        const char* Name;
        std::function<void(const IOxCvItemPtr&, TNotePtr&, std::shared_ptr<IOxCvRelationship>&)> Make;
        QString Contains;
    };
    // Whatever the source, the stored bytes must be marked HTML. Input that is not RTF is kept as
    // literal text, so "<b>" is stored escaped and does not turn into bold.
    const QList<TCase> cases = {
        { "RTF",
            [](const IOxCvItemPtr& parent, TNotePtr& note, std::shared_ptr<IOxCvRelationship>& place) {
                NewNoteFromRtf(
                    parent, QStringLiteral("From RTF"), note, place, false, "{\\rtf1\\ansi {\\b Bold} plain\\par}");
            },
            QStringLiteral("Bold") },
        { "bytes that are no RTF stay text",
            [](const IOxCvItemPtr& parent, TNotePtr& note, std::shared_ptr<IOxCvRelationship>& place) {
                NewNoteFromRtf(parent, QStringLiteral("Not RTF"), note, place, false, "<b>as typed</b>");
            },
            QStringLiteral("&lt;b&gt;as typed") },
        { "text",
            [](const IOxCvItemPtr& parent, TNotePtr& note, std::shared_ptr<IOxCvRelationship>& place) {
                NewNoteFromText(
                    parent, QStringLiteral("From text"), note, place, false, QStringLiteral("line one\nline two"));
            },
            QStringLiteral("<p>line two</p>") },
        { "Unicode text",
            [](const IOxCvItemPtr& parent, TNotePtr& note, std::shared_ptr<IOxCvRelationship>& place) {
                NewNoteFromUnicodeText(
                    parent, QStringLiteral("Ελλάδα"), note, place, false, QStringLiteral("Ελλάδα ✓"));
            },
            QStringLiteral("Ελλάδα ✓") },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TNotePtr note;
        std::shared_ptr<IOxCvRelationship> place;
        row.Make(Root(DefaultId()), note, place);
        ASSERT_NE(note, nullptr);
        // Taken before Reopen, because the note is looked up by id afterwards.
        const TOxRQId id = IdOf(note);
        Commit();
        Reopen();
        const TNotePtr stored = Reload(id);
        ASSERT_NE(stored, nullptr);
        // The format value and the "rvf" extension go with the marked HTML form here; they do not
        // mean that the bytes are in another format.
        EXPECT_EQ(stored->GetNoteFormat(), OxNoteFormatRVF);
        EXPECT_EQ(stored->GetContentFileExtn(), QStringLiteral("rvf"));
        const QByteArray bytes = stored->GetContentAsString();
        EXPECT_TRUE(OxIsNoteContent(bytes));
        EXPECT_TRUE(QString::fromUtf8(bytes).contains(row.Contains)) << bytes.toStdString();
    }
}

TEST_F(NoteCreatorTest, CreateNoteMakesCaptionsUniqueAndSignsTheNote)
{
    dm->UserFirstName = QStringLiteral("Ann");
    dm->UserLastName = QStringLiteral("Lee");
    dm->UserEMail = QStringLiteral("ann@example.org");
    const IOxCvItemPtr root = Root(DefaultId());
    QStringList captions;
    for (int i = 0; i < 3; ++i) {
        TNotePtr note;
        std::shared_ptr<IOxCvRelationship> place;
        // The same caption is asked for three times under one parent. The first keeps it, and
        // later ones get a number starting at 2. The commit at the end of the pass means the next
        // note meets those already stored.
        CreateNote(root, QStringLiteral("New Note"), note, place, false);
        ASSERT_NE(note, nullptr);
        // The caption is read from the relationship, since that is where the unique name is set.
        captions << place->GetCaption();
        EXPECT_EQ(note->GetAuthor(), QStringLiteral("Ann Lee"));
        EXPECT_EQ(note->GetAuthorEmail(), QStringLiteral("ann@example.org"));
        EXPECT_EQ(note->GetFileCreatedDate(), std::dynamic_pointer_cast<IOxCvItem>(note)->GetCreatedTimestamp());
        Commit();
    }
    EXPECT_EQ(captions, QStringList({ "New Note", "New Note (2)", "New Note (3)" }));
}

TEST_F(NoteCreatorTest, MailProgramNotesAreNamedAndHoldNoContent)
{
    struct TCase {
        QString Name;
        QString Subject;
        QString Expected;
    };
    const IOxCvItemPtr root = Root(DefaultId());
    // The given name wins, then the subject, then a fixed text. Both are trimmed first, so a name
    // of two spaces counts as empty.
    for (const TCase& row :
        QList<TCase> { { QStringLiteral(" Given "), QStringLiteral("Subject"), QStringLiteral("Given") },
            { QString(), QStringLiteral(" Subject "), QStringLiteral("Subject") },
            { QStringLiteral("  "), QString(), QStringLiteral("Untitled Note") } }) {
        TNotePtr note;
        std::shared_ptr<IOxCvRelationship> place;
        NewNoteFromNoteItem(root, row.Name, note, place, false, { QStringLiteral("ENTRY-1"), row.Subject, QString() });
        ASSERT_NE(note, nullptr);
        Commit();
        EXPECT_EQ(place->GetCaption(), row.Expected);
        const TNotePtr stored = Reload(IdOf(note));
        EXPECT_EQ(stored->GetNativeAppId(), 1);
        EXPECT_EQ(stored->GetNativeAppItemId(), QStringLiteral("ENTRY-1"));
        // Only the reference to the mail program's note is stored, namely its program id and entry
        // id; the body stays there.
        EXPECT_EQ(stored->GetContentSize(), 0);
    }
}

// The importer's road: a note made on a worker thread in the worker's own
// context, then found by its words through the real index service.
TEST_F(NoteCreatorTest, AUnicodeNoteFromAWorkerIsFoundByItsWords)
{
    TOxInfoSvcs* svcs = controller->FindInfoSvcs(DefaultId());
    auto agent = svcs->GetRepository();
    TOxIndexService indexService;
    indexService.PauseAfterRequestMs = 0;
    // This session is used by the index service and by the search below, so it must stay open
    // until the service has shut down.
    const qint32 session = agent->OpenSession();
    indexService.RegisterRepository(agent, session);
    indexService.Initialize(session);
    indexService.Start();

    // Only the id crosses to the worker, which finds the parent again in its own context; items of
    // the main thread's context are not shared.
    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    QString noteId;
    std::thread worker([&] {
        TOxAllRepositoriesContext* context = controller->GetThreadContext();
        // An exception that left the thread function would end the whole process, so it is turned
        // into a test failure here.
        try {
            const IOxCvItemPtr parent = FindItemInContext(context, rootId);
            TNotePtr note;
            std::shared_ptr<IOxCvRelationship> place;
            NewNoteFromUnicodeText(
                parent, QStringLiteral("Ελλάδα"), note, place, false, QStringLiteral("Ελλάδα ✓ ταξίδι"));
            CommitContextUpdates(context);
            // Set only after the commit, so an empty id tells the main thread that creation
            // failed. Reading it there is free of a data race because join comes first.
            noteId = std::dynamic_pointer_cast<IOxCvItem>(note)->GetId();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        // Placed after the try block so that it runs on success and on failure: sessions are
        // closed first, then the thread's context is released.
        context->CloseAllSessions();
        controller->ReleaseThreadContext();
    });
    worker.join();
    ASSERT_FALSE(noteId.isEmpty());
    // Searches the content index for a word that is in the note's text but not in its caption, so
    // a hit can't come from the caption. The id is compared without regard to case.
    const auto found = [&] {
        auto* local = dynamic_cast<TOxCvRepositoryAgentLocal*>(agent.get());
        if (!local)
            return false;
        TOxWordIndexSearch search(local->GetSessionDatabase(session, 0).Connection(), tnWordIndexContent);
        TOxWordIndexList result;
        search.Search(QStringLiteral("ταξίδι"), {}, result);
        for (const TOxWordIndexRec* rec : result)
            if (rec->TextId.contains(noteId, Qt::CaseInsensitive))
                return true;
        return false;
    };
    // Indexing runs in the background, so the search is repeated until it finds the note or the
    // limit is reached.
    EXPECT_TRUE(OxWaitUntil(found, 120000)) << "the note's words reach the word index";
    // The service is stopped before its session is closed.
    indexService.Shutdown();
    agent->CloseSession(session);
}

TEST_F(NoteCreatorTest, UnderARepositoryItemANoteGoesToThatRepositorysRoot)
{
    // The item lives in the default repository and stands for the other one: its entity id is that
    // repository's id.
    const IOxCvItemPtr reposItem = Item({ DefaultId(), otherId });
    ASSERT_NE(reposItem, nullptr);
    const IOxCvItemPtr parent = OxNoteParentOf(reposItem);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetRQId(), Root(otherId)->GetRQId());
    const IOxCvItemPtr folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Folder"));
    Commit();
    // An ordinary folder is returned unchanged, as the very same object.
    EXPECT_EQ(OxNoteParentOf(folder), folder);
    TNotePtr note;
    std::shared_ptr<IOxCvRelationship> place;
    CreateNote(parent, QStringLiteral("There"), note, place, false);
    Commit();
    // Looked up under the other repository's root, which shows that the note was stored there and
    // not beside the repository item.
    EXPECT_TRUE(ChildCaptions(Root(otherId)->GetRQId()).contains(QStringLiteral("There")));
}

} // namespace
