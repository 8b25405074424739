// Pasting, moving, copying and linking items over the two real repositories
// of CmdTest, through the handler's operations and its top tree.
#include "OxUClipFormats.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCmdHooks.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvExtension.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsText.h"
#include "sqlite3.h"
#include "support/OxTreeCmdTestSupport.h"

#include <QDirIterator>

namespace {

// Where the paste goes in relation to the pasted item. FromOtherRepos differs in its source
// instead: the other repository's Item is pasted on Dest.
enum TPlace { OwnParent, AnotherFolder, OwnChild, ReposNode, FromOtherRepos };

// One row of the paste table: a mode and a place with the expected outcome. In rows with a message
// the fields after it are not read, because the test returns once it has seen the refusal.
struct PasteCase {
    const char* Name;
    quint8 Mode;
    TPlace Place;
    // Empty: the paste goes through.
    const char* Message;
    // What the destination then holds, and whether the source keeps its
    // place and the pasted item its entity id.
    const char* Caption;
    // Tells whether the source's parent still lists an "Item" afterwards.
    bool SourceKept;
    // Tells whether the pasted item has the source's entity id, as moved and linked items do; a
    // copy must get a new one.
    bool SameEntity;
};

// A copy goes through everywhere and is renamed where the name is taken, as in its own parent. A
// move or link is refused in its own parent because of the name, and below itself because the item
// would end up inside its own subtree.
const PasteCase PasteCases[] = {
    { "CopyOwnParent", OxPasteKindCopy, OwnParent, "", "Copy of Item", true, false },
    { "MoveOwnParent", OxPasteKindMove, OwnParent, "The destination already has an item named Item", "", true, true },
    { "LinkOwnParent", OxPasteKindLink, OwnParent, "An item in the destination already has the name \"Item\"", "", true,
        true },
    { "CopyAnotherFolder", OxPasteKindCopy, AnotherFolder, "", "Item", true, false },
    { "MoveAnotherFolder", OxPasteKindMove, AnotherFolder, "", "Item", false, true },
    { "LinkAnotherFolder", OxPasteKindLink, AnotherFolder, "", "Item", true, true },
    { "CopyOwnChild", OxPasteKindCopy, OwnChild, "", "Item", true, false },
    { "MoveOwnChild", OxPasteKindMove, OwnChild, "Error pasting item(s). Destination is a subitem of the source", "",
        true, true },
    { "LinkOwnChild", OxPasteKindLink, OwnChild, "Error pasting item(s). Destination is a subitem of the source", "",
        true, true },
    { "CopyReposNode", OxPasteKindCopy, ReposNode, "", "Item", true, false },
    { "MoveReposNode", OxPasteKindMove, ReposNode, "", "Item", false, true },
    { "LinkReposNode", OxPasteKindLink, ReposNode, "", "Item", true, true },
    { "CopyFromOtherRepos", OxPasteKindCopy, FromOtherRepos, "", "Item", true, false },
    { "MoveFromOtherRepos", OxPasteKindMove, FromOtherRepos, "", "Item", false, true },
    { "LinkFromOtherRepos", OxPasteKindLink, FromOtherRepos, "", "Item", true, true },
};

// Src/Item/Child and Dest in the default repository, OtherSrc/Item in the
// other one.
class PasteCmdTest : public TreeCmdTest {
protected:
    // The items are added before Populate, so the tree is built over a finished structure. The six
    // fields hold placement ids.
    void SetUp() override
    {
        TreeCmdTest::SetUp();
        src = Add(Root(DefaultId()), QStringLiteral("Src"));
        item = Add(ItemAt(src), QStringLiteral("Item"));
        child = Add(ItemAt(item), QStringLiteral("Child"));
        dest = Add(Root(DefaultId()), QStringLiteral("Dest"));
        otherSrc = Add(Root(otherId), QStringLiteral("OtherSrc"));
        otherItem = Add(ItemAt(otherSrc), QStringLiteral("Item"));
        Populate();
    }

    TOxRQId ItemIdOf(const TOxRQId& relshipId) { return FindRelship(relshipId)->GetToItemRQId(); }
    // The entity id of the parent's child of that caption, read from the file.
    QString ChildEntityId(const TOxRQId& parentId, const QString& caption)
    {
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(parentId.ReposId);
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        QString found;
        // A parent that cannot be found gives an empty id, the same as a missing child.
        if (auto parent = infoSvcs->GetItem(session, parentId.EntityId)) {
            auto children = parent->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
            // The search does not stop at a match: if two children shared the caption, the last
            // one would count. The comparison is case sensitive.
            for (children->First(); !children->IsDone(); children->Next())
                if (children->GetCurrent()->GetCaption() == caption)
                    found = children->GetCurrent()->GetToItemRQId().EntityId;
        }
        fresh.CloseAllSessions();
        return found;
    }
    // Pastes a single source. The types must describe what is pasted, so a note needs
    // OxItemSetNote instead of the default.
    TOxCmdHUndoData* PasteOn(TOxNavNode* node, quint8 mode, const TOxRQId& source, quint32 types = OxItemSetFolder)
    {
        TOxRQIdList sources;
        sources.Add(source);
        return PasteAllOn(node, mode, sources, types);
    }
    TOxCmdHUndoData* PasteAllOn(TOxNavNode* node, quint8 mode, const TOxRQIdList& sources, quint32 types)
    {
        // The paste itself leaves its changes pending in the main context; committing is a
        // separate step. The handler also gets its own list of cut items, which it empties when a
        // cut has been moved. The caller owns the returned undo data.
        TOxCmdHUndoData* undoData
            = handler->PasteToNavNode(tree, node, mode, types, &handler->CutRelshipIds, nullptr, sources);
        // Null means the paste was refused. Whatever it had prepared by then is thrown away, so
        // that a later commit in the same test does not write it.
        if (undoData)
            handler->CommitPasteUpdates({ undoData->RQId.ReposId });
        else
            DiscardMainUpdates();
        return undoData;
    }
    // A set with one text attribute in the repository; its entity id.
    QString AttributeSet(const QString& reposId, const QString& caption, const QString& attribute)
    {
        // The set and the attribute live in two system folders of the repository; a reference from
        // the set to the attribute makes the attribute a member. That reference is what
        // MembershipCount counts.
        auto set = NewChild(Item({ reposId, OxAttributeSetsFolderId }), OxItemTypeCAttribSetType, caption);
        auto type = NewChild(Item({ reposId, OxAttributesFolderId }), OxItemTypeCAttribType, attribute);
        std::dynamic_pointer_cast<IOxCAttribTypeItem>(type)->SetValueType(cavtText);
        set->GetChildRelationships().AddNew(type->GetRQId(), OxNatureReference, QStringLiteral("membership"));
        Commit();
        return set->GetId();
    }
    void UseSet(const IOxCvItemPtr& target, const QString& setId)
    {
        auto extension = target->GetAllReposContext()->CreateExtension(target->GetInfoSvcs(), OxExtnTypeCAttribSetType);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        // The item names its set by entity id alone. A set copied to another repository therefore
        // has to keep its id, or the copied items would not find it.
        std::dynamic_pointer_cast<IOxCvItemCAttribSetTypeExtn>(extension)->SetCAttribSetTypeId(setId);
        target->GetExtensions().Add(extension);
        extension->NotifyChanged(OxChangeKindNew, true);
        Commit();
    }
    // The membership references of a set, read from the file.
    int MembershipCount(const TOxRQId& setId)
    {
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(setId.ReposId);
        auto set = infoSvcs->GetItem(fresh.GetSessionHandle(infoSvcs), setId.EntityId);
        int count = 0;
        // A set that does not exist counts as having no members.
        if (set) {
            auto members = set->GetRelationshipsIterator(OxNaturesReference, OxDirectionsFromItem);
            for (members->First(); !members->IsDone(); members->Next())
                ++count;
        }
        fresh.CloseAllSessions();
        return count;
    }

    // An embedded note with that content under the item; not committed.
    IOxCvItemPtr Embed(const IOxCvItemPtr& container, const QByteArray& content)
    {
        // The note hangs on its container by an embedding relationship, not a holding one, so it
        // does not appear among the container's children. The caller has to commit.
        auto embedded = container->GetAllReposContext()->CreateItem(container->GetInfoSvcs(), OxItemTypeNote);
        embedded->SetId(NewGUIDString());
        embedded->SetLoaded(true);
        embedded->NotifyChanged(OxChangeKindNew, true);
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(embedded)->SetContentFromString(content);
        container->GetChildRelationships().AddItem(embedded, OxNatureEmbedding, QStringLiteral("Attachment"));
        return embedded;
    }
    // The ids and contents of the item's embedded items, as stored.
    QStringList EmbeddedContents(const IOxCvItemPtr& container)
    {
        // Returns just the contents, as text, and skips embedded items that are not documents. It
        // reads through the container's own context, so a caller that wants the file's state must
        // pass an item loaded in a fresh one.
        QStringList found;
        auto embeddings = container->GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
        for (embeddings->First(); !embeddings->IsDone(); embeddings->Next())
            if (auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(embeddings->GetCurrent()))
                found << QString::fromUtf8(document->GetContentAsString());
        return found;
    }

    // As after a restart, the top tree shown again: Reopen takes the old
    // data module's trees with it.
    void ReopenWithTree()
    {
        Reopen();
        // Node pointers taken before this call must be fetched again afterwards. views->Tree has
        // to name the new object before the top tree is added to it.
        tree = new QObject;
        views->Tree = tree;
        AddTopTree();
        Populate();
    }

    // Placement ids, not item ids; ItemIdOf gives the item behind one.
    TOxRQId src, item, child, dest, otherSrc, otherItem;
};

class PasteTableTest : public PasteCmdTest, public ::testing::WithParamInterface<PasteCase> { };

TEST_P(PasteTableTest, GivesItsResultMessageAndUndoRedoRoundTrip)
{
    const PasteCase& c = GetParam();
    // Just one place changes the source; in the other rows Src/Item is pasted.
    const TOxRQId source = c.Place == FromOtherRepos ? otherItem : item;
    const TOxRQId sourceParent = ItemIdOf(c.Place == FromOtherRepos ? otherSrc : src);
    TOxNavNode* node = nullptr;
    TOxRQId destination;
    switch (c.Place) {
    case OwnParent:
        node = Node(src);
        destination = ItemIdOf(src);
        break;
    case OwnChild:
        node = Node(child);
        destination = ItemIdOf(child);
        break;
    case ReposNode:
        node = OtherReposNode();
        destination = Root(otherId)->GetRQId();
        break;
    // Covers AnotherFolder and FromOtherRepos, which share Dest as their destination.
    default:
        node = Node(dest);
        destination = ItemIdOf(dest);
        break;
    }
    ASSERT_NE(node, nullptr);
    const QString sourceEntity = ItemIdOf(source).EntityId;
    // Both parents are recorded first, since a refusal and an undo must each bring back exactly
    // these lists. For the own-parent rows both lists belong to the same folder.
    const QStringList destinationBefore = ChildCaptions(destination);
    const QStringList sourceBefore = ChildCaptions(sourceParent);

    std::unique_ptr<TOxCmdHUndoData> undoData(PasteOn(node, c.Mode, source));

    if (*c.Message) {
        EXPECT_EQ(undoData, nullptr);
        // A refusal gives exactly one message and leaves both parents as they were.
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_EQ(prompter.Messages.first(), QString::fromUtf8(c.Message));
        EXPECT_EQ(ChildCaptions(destination), destinationBefore);
        EXPECT_EQ(ChildCaptions(sourceParent), sourceBefore);
        return;
    }
    ASSERT_NE(undoData, nullptr);
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(undoData->PasteKind, c.Mode);
    EXPECT_EQ(undoData->RQId, destination);
    const QString caption = QString::fromUtf8(c.Caption);
    const QStringList destinationAfter = ChildCaptions(destination);
    const QStringList sourceAfter = ChildCaptions(sourceParent);
    EXPECT_TRUE(destinationAfter.contains(caption)) << destinationAfter.join(QLatin1Char('|')).toStdString();
    // Traced for "MoveFromOtherRepos": Dest now lists Item, OtherSrc no longer does, and the id
    // below is unchanged. For "CopyOwnParent" the original Item is still beside "Copy of Item".
    EXPECT_EQ(sourceAfter.contains(QStringLiteral("Item")), c.SourceKept);
    EXPECT_EQ(ChildEntityId(destination, caption) == sourceEntity, c.SameEntity);

    handler->UndoPasteCmd(*undoData);
    EXPECT_EQ(ChildCaptions(destination), destinationBefore);
    EXPECT_EQ(ChildCaptions(sourceParent), sourceBefore);
    // Undoing a move must bring back the item under its old id, even when it came from the other
    // repository; a look-alike with a new id would break links to it.
    EXPECT_EQ(ChildEntityId(sourceParent, QStringLiteral("Item")), sourceEntity);

    handler->RedoPasteCmd(*undoData);
    EXPECT_EQ(ChildCaptions(destination), destinationAfter);
    EXPECT_EQ(ChildCaptions(sourceParent), sourceAfter);
    // For a copy this asks just that the id differs from the source's, not that redo uses the same
    // new id as the first paste.
    EXPECT_EQ(ChildEntityId(destination, caption) == sourceEntity, c.SameEntity);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteTableTest, ::testing::ValuesIn(PasteCases), [](const auto& info) { return info.param.Name; });

TEST_F(PasteCmdTest, CopiesIntoTheirOwnParentAreNamedUniquely)
{
    std::unique_ptr<TOxCmdHUndoData> first(PasteOn(Node(src), OxPasteKindCopy, item));
    std::unique_ptr<TOxCmdHUndoData> second(PasteOn(Node(src), OxPasteKindCopy, item));
    ASSERT_NE(second, nullptr);
    // The second copy finds "Copy of Item" taken and gets a number. The list is expected in
    // caption order, with "(" before "o", not in the order of creation.
    EXPECT_EQ(ChildCaptions(ItemIdOf(src)),
        (QStringList { QStringLiteral("Copy (2) of Item"), QStringLiteral("Copy of Item"), QStringLiteral("Item") }));
}

TEST_F(PasteCmdTest, CopiedNotesReadBackWholeAndUndoAndRedoTakeThemAwayAndBack)
{
    // One note with content and categories, one never given content.
    const TOxRQId memo = Add(ItemAt(src), QStringLiteral("Memo"), OxItemTypeNote);
    // A note without content must copy without error and stay empty.
    const TOxRQId blank = Add(ItemAt(src), QStringLiteral("Blank"), OxItemTypeNote);
    auto memoItem = ItemAt(memo);
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(memoItem)->SetContentFromString("Memo text");
    memoItem->SetCategoriesText(QStringLiteral("Red,Blue"));
    // The id is kept to check later that the copy has an attachment of its own and does not point
    // at this one.
    const QString attachmentId = Embed(memoItem, "Inner text")->GetId();
    Commit();
    struct TStored {
        QString EntityId;
        QByteArray Content;
        QString Categories;
        QStringList Embedded;
        // True if the copy embeds the source's own attachment instead of a copy of it.
        bool SharesTheAttachment = false;
    };
    // What the file holds for the child of that caption, read in a session of its own.
    const auto stored = [&](const TOxRQId& parentId, const QString& caption) {
        TStored result;
        result.EntityId = ChildEntityId(parentId, caption);
        // An empty EntityId in the result says that there is no such child; the other fields then
        // keep their defaults.
        if (result.EntityId.isEmpty())
            return result;
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(parentId.ReposId);
        auto copy = infoSvcs->GetItem(fresh.GetSessionHandle(infoSvcs), result.EntityId);
        if (auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(copy)) {
            result.Content = document->GetContentAsString();
            result.Categories = copy->GetCategoriesText();
            result.Embedded = EmbeddedContents(copy);
            // Looks for an embedding from the copy to the original attachment. The contents alone
            // could not tell a shared attachment from a copied one, as both read "Inner text".
            result.SharesTheAttachment
                = FindRelshipToItem(copy, { parentId.ReposId, attachmentId }, OxNaturesEmbedding) != nullptr;
        }
        fresh.CloseAllSessions();
        return result;
    };
    // Run after the copy and again after redo, since redo has to bring back content, categories
    // and attachment and not merely the two items.
    const auto expectCopies = [&](const char* when) {
        const TStored memoCopy = stored(ItemIdOf(dest), QStringLiteral("Memo"));
        const TStored blankCopy = stored(ItemIdOf(dest), QStringLiteral("Blank"));
        EXPECT_FALSE(memoCopy.EntityId.isEmpty()) << when;
        EXPECT_NE(memoCopy.EntityId, memoItem->GetId()) << when;
        EXPECT_EQ(memoCopy.Content, QByteArray("Memo text")) << when;
        EXPECT_EQ(memoCopy.Categories, QStringLiteral("Red,Blue")) << when;
        EXPECT_EQ(memoCopy.Embedded, QStringList { QStringLiteral("Inner text") }) << when;
        EXPECT_FALSE(memoCopy.SharesTheAttachment) << when;
        EXPECT_FALSE(blankCopy.EntityId.isEmpty()) << when;
        EXPECT_TRUE(blankCopy.Content.isEmpty()) << when;
        EXPECT_TRUE(blankCopy.Categories.isEmpty()) << when;
    };
    TOxRQIdList sources;
    sources.Add(memo);
    sources.Add(blank);
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteAllOn(Node(dest), OxPasteKindCopy, sources, OxItemSetNote));
    ASSERT_NE(undoData, nullptr);
    expectCopies("after the copy");
    EXPECT_EQ(stored(ItemIdOf(src), QStringLiteral("Memo")).Content, QByteArray("Memo text"));

    handler->UndoPasteCmd(*undoData);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(dest)).isEmpty());
    // Undo takes away the copies; the source must keep its content.
    EXPECT_EQ(stored(ItemIdOf(src), QStringLiteral("Memo")).Content, QByteArray("Memo text"));

    handler->RedoPasteCmd(*undoData);
    expectCopies("after redo");
}

// Sources read back after a restart, some changed again and not committed:
// each copy, beside the source and in the other repository, holds what the
// source held when copied, and reads it back after the next restart.
TEST_F(PasteCmdTest, CopiesTakeTheContentTheirSourceHoldsWhenCopied)
{
    // Stored is committed before the restart; Current is what the source holds at the moment of
    // copying, and so what the copy must hold. Where Changed is false the two are equal.
    struct TContentCase {
        const char* Caption;
        QByteArray Stored;
        bool Changed;
        QByteArray Current;
    };
    // "Cleared" and "Filled" are the telling rows. A copy taken from the file would still have
    // "Memo text" in the first and nothing in the second, while the sources hold the opposite in
    // memory.
    const QList<TContentCase> cases {
        { "Kept", "Memo text", false, "Memo text" },
        { "Empty", "", false, "" },
        { "Cleared", "Memo text", true, "" },
        { "Filled", "", true, "New text" },
        { "Replaced", "Old text", true, "Newer text" },
    };
    // A paste commits every repository, the sources' changes too: each
    // destination gets sources of its own.
    const TOxRQId destination = ItemIdOf(dest);
    const TOxRQId otherRoot = Root(otherId)->GetRQId();
    for (const TOxRQId& parent : { destination, otherRoot }) {
        const TOxRQId folder = Add(Root(DefaultId()), QStringLiteral("Sources for ") + parent.ReposId);
        TOxRQIdList sources;
        for (const TContentCase& c : cases) {
            const TOxRQId place = Add(ItemAt(folder), QLatin1String(c.Caption), OxItemTypeNote);
            // An empty entry is never given content at all, which is not the same as setting an
            // empty string.
            if (!c.Stored.isEmpty())
                std::dynamic_pointer_cast<IOxCvDocBaseItem>(ItemAt(place))->SetContentFromString(c.Stored);
            sources.Add(place);
        }
        Commit();
        // After the restart the sources are loaded from the file again, so their content is no
        // longer in memory from having just been set.
        ReopenWithTree();
        // These changes are left uncommitted on purpose: the paste has to see them through the
        // main context.
        for (int i = 0; i < cases.size(); ++i)
            if (cases.at(i).Changed)
                std::dynamic_pointer_cast<IOxCvDocBaseItem>(ItemAt(*sources.GetItem(i)))
                    ->SetContentFromString(cases.at(i).Current);
        // The nodes must be fetched here, after the tree was rebuilt, and again in each round.
        TOxNavNode* node = parent == destination ? Node(dest) : OtherReposNode();
        ASSERT_NE(node, nullptr);
        std::unique_ptr<TOxCmdHUndoData> undoData(PasteAllOn(node, OxPasteKindCopy, sources, OxItemSetNote));
        ASSERT_NE(undoData, nullptr);
    }
    // A second restart, so that the copies are read from the files and not from objects the paste
    // left in memory.
    Reopen();

    for (const TContentCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        for (const TOxRQId& parent : { destination, otherRoot }) {
            const QString copyId = ChildEntityId(parent, QLatin1String(c.Caption));
            ASSERT_FALSE(copyId.isEmpty());
            auto copy = std::dynamic_pointer_cast<IOxCvDocBaseItem>(Item({ parent.ReposId, copyId }));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->GetContentAsString(), c.Current);
            // The size is checked apart from the content: 0 for "Cleared" and 10 for "Newer text".
            EXPECT_EQ(copy->GetContentSize(), c.Current.size());
        }
    }
}

TEST_F(PasteCmdTest, LinkClashesWithACaptionInAnotherCase)
{
    Add(ItemAt(dest), QStringLiteral("ITEM"));
    // "ITEM" and "Item" count as the same name, so the link is refused. The null result leaves
    // nothing to free.
    EXPECT_EQ(PasteOn(Node(dest), OxPasteKindLink, item), nullptr);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(prompter.Messages.first(), QStringLiteral("An item in the destination already has the name \"Item\""));
    EXPECT_EQ(ChildCaptions(ItemIdOf(dest)), QStringList { QStringLiteral("ITEM") });
}

TEST_F(PasteCmdTest, ACollapsedDestinationThatNeverShowedItsChildrenGetsOnlyItsExpandButton)
{
    TOxNavNode* node = Node(dest);
    ASSERT_FALSE(node->ChildrenLoaded);
    ASSERT_FALSE(node->HasChildren);
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteOn(node, OxPasteKindLink, item));
    ASSERT_NE(undoData, nullptr);
    // The children are not loaded by the paste; the node just learns that it has some, and they
    // come when it is expanded.
    EXPECT_TRUE(node->Children.isEmpty());
    EXPECT_TRUE(node->HasChildren);
}

TEST_F(PasteCmdTest, AShownDestinationGetsTheNodeAndAMovedNodeLeavesItsPlace)
{
    TOxNavNode* destination = Node(dest);
    // With its children loaded, even though there are none, the destination counts as shown and
    // has to receive the new node at once.
    Model()->AddNavChildNodes(destination);
    // Makes sure the item has a node in the tree before the move, so the later search for it can
    // prove that the node has gone.
    ASSERT_NE(Node(item), nullptr);
    // Entered as cut by hand, so that it can be seen that the move empties the list.
    handler->CutRelshipIds.append(item);
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteOn(destination, OxPasteKindMove, item));
    ASSERT_NE(undoData, nullptr);
    ASSERT_EQ(destination->Children.size(), 1);
    EXPECT_EQ(destination->Children.first()->Caption, QStringLiteral("Item"));
    EXPECT_EQ(Model()->FindNavNodeByRelshipRQId(item), nullptr);
    EXPECT_EQ(handler->CutRelshipIds.size(), 0);
}

TEST_F(PasteCmdTest, PastingInAManuallyOrderedParentAppendsAtTheEnd)
{
    Add(ItemAt(dest), QStringLiteral("a"));
    Add(ItemAt(dest), QStringLiteral("b"));
    auto destination = ItemAt(dest);
    destination->SetChildrenSortStyle(0);
    Commit();
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteOn(Node(dest), OxPasteKindLink, item));
    ASSERT_NE(undoData, nullptr);
    // Two children are there already, so the link is placed third. The first id in the undo data
    // is the new placement.
    EXPECT_EQ(FindRelship(*undoData->RQIds->GetItem(0), true)->GetSeqNr(), 3);
}

TEST_F(PasteCmdTest, AMoveOfAFolderWithALockedDescendantIsRefusedNamingItCopyAndLinkAreNot)
{
    // A lock held by someone on the grandchild.
    auto locked = ItemAt(child);
    auto lock = locked->GetAllReposContext()->CreateExtension(locked->GetInfoSvcs(), OxExtnTypeLock);
    lock->SetLoaded(true);
    lock->SetId(NewGUIDString());
    locked->GetExtensions().Add(lock);
    lock->NotifyChanged(OxChangeKindNew, true);
    Commit();

    // The lock sits one level below the moved item, so the check has to go down the subtree and
    // not stop at the item itself.
    EXPECT_EQ(PasteOn(Node(dest), OxPasteKindMove, item), nullptr);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(
        prompter.Messages.first(), QStringLiteral("The operation could not be performed because \"Child\" is locked"));
    EXPECT_TRUE(ChildCaptions(ItemIdOf(dest)).isEmpty());

    std::unique_ptr<TOxCmdHUndoData> copied(PasteOn(Node(dest), OxPasteKindCopy, item));
    EXPECT_NE(copied, nullptr);
    std::unique_ptr<TOxCmdHUndoData> linked(PasteOn(OtherReposNode(), OxPasteKindLink, item));
    EXPECT_NE(linked, nullptr);
    // Still the one message from the refused move: copying and linking leave the locked original
    // where it is and must not complain.
    EXPECT_EQ(prompter.Messages.size(), 1);
}

TEST_F(PasteCmdTest, TwoItemsSharingAnAttributeSetCopyItOnceWithOneMembershipAndUndoRemovesThem)
{
    const QString setId = AttributeSet(otherId, QStringLiteral("Book"), QStringLiteral("Author"));
    auto first = ItemAt(otherItem);
    // Both sources use the same set, so copying each item with its set one by one would bring the
    // set and its membership twice.
    UseSet(first, setId);
    const TOxRQId second = Add(ItemAt(otherSrc), QStringLiteral("Second"));
    UseSet(ItemAt(second), setId);
    const TOxRQId setsFolder { DefaultId(), OxAttributeSetsFolderId };
    const TOxRQId attributesFolder { DefaultId(), OxAttributesFolderId };
    const QStringList setsBefore = ChildCaptions(setsFolder);
    const QStringList attributesBefore = ChildCaptions(attributesFolder);

    TOxRQIdList sources;
    sources.Add(otherItem);
    sources.Add(second);
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteAllOn(Node(dest), OxPasteKindCopy, sources, OxItemSetFolder));
    ASSERT_NE(undoData, nullptr);

    // The set and its attribute come along because the destination repository does not have them
    // yet.
    EXPECT_EQ(ChildCaptions(setsFolder), setsBefore + QStringList { QStringLiteral("Book") });
    EXPECT_EQ(ChildCaptions(attributesFolder), attributesBefore + QStringList { QStringLiteral("Author") });
    EXPECT_EQ(MembershipCount({ DefaultId(), setId }), 1);
    // The pasted items first, then the set and its attribute.
    EXPECT_EQ(undoData->RQIds->GetCount(), 4);

    handler->UndoPasteCmd(*undoData);
    EXPECT_EQ(ChildCaptions(setsFolder), setsBefore);
    // The definitions go too, since this paste brought them.
    EXPECT_EQ(ChildCaptions(attributesFolder), attributesBefore);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(dest)).isEmpty());
}

TEST_F(PasteCmdTest, ASetThatAlreadyExistsInTheDestinationGetsNoSecondMembership)
{
    const QString setId = AttributeSet(otherId, QStringLiteral("Book"), QStringLiteral("Author"));
    UseSet(ItemAt(otherItem), setId);
    // The first paste brings the set with its one membership into the default repository.
    std::unique_ptr<TOxCmdHUndoData> first(PasteOn(Node(dest), OxPasteKindCopy, otherItem));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(MembershipCount({ DefaultId(), setId }), 1);

    // The second paste finds the set in place. It goes to another parent, so the name of the first
    // copy does not matter.
    std::unique_ptr<TOxCmdHUndoData> second(PasteOn(Node(child), OxPasteKindCopy, otherItem));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MembershipCount({ DefaultId(), setId }), 1);
}

TEST_F(PasteCmdTest, ASubtreeCopiedAcrossRepositoriesBringsTheSetsOfItsDescendantsAndReadsBackWholeAfterARestart)
{
    // The set is used below the pasted item only, by a note with content.
    const QString setId = AttributeSet(otherId, QStringLiteral("Book"), QStringLiteral("Author"));
    IOxCvItemPtr deep = NewChild(ItemAt(otherItem), OxItemTypeNote, QStringLiteral("Deep"));
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(deep)->SetContentFromString("Deep text");
    const QString attachmentId = Embed(deep, "Inner text")->GetId();
    Commit();
    // After this the set is used by Deep alone; the pasted Item has no set of its own, so looking
    // at the top item would miss it.
    UseSet(deep, setId);
    const TOxRQId setsFolder { DefaultId(), OxAttributeSetsFolderId };
    const TOxRQId attributesFolder { DefaultId(), OxAttributesFolderId };
    const QStringList setsBefore = ChildCaptions(setsFolder);
    const QStringList attributesBefore = ChildCaptions(attributesFolder);
    // Run after the copy and after redo; each time the set and its attribute must be there exactly
    // once.
    const auto expectDefinitions = [&](const char* when) {
        EXPECT_EQ(ChildCaptions(setsFolder), setsBefore + QStringList { QStringLiteral("Book") }) << when;
        EXPECT_EQ(ChildCaptions(attributesFolder), attributesBefore + QStringList { QStringLiteral("Author") })
            << when;
        EXPECT_EQ(MembershipCount({ DefaultId(), setId }), 1) << when;
    };

    std::unique_ptr<TOxCmdHUndoData> undoData(PasteOn(Node(dest), OxPasteKindCopy, otherItem));
    ASSERT_NE(undoData, nullptr);
    expectDefinitions("after the copy");
    // Item, the set and its attribute. Deep came along inside Item and has no entry of its own.
    EXPECT_EQ(undoData->RQIds->GetCount(), 3);

    handler->UndoPasteCmd(*undoData);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(dest)).isEmpty());
    EXPECT_EQ(ChildCaptions(setsFolder), setsBefore);
    EXPECT_EQ(ChildCaptions(attributesFolder), attributesBefore);
    handler->RedoPasteCmd(*undoData);
    expectDefinitions("after redo");

    // The user and the copies' ids are looked up before the restart; what follows reads the copies
    // by id.
    const QString userId = GetReposUserId(Root(DefaultId()));
    const QString itemCopyId = ChildEntityId(ItemIdOf(dest), QStringLiteral("Item"));
    ASSERT_FALSE(itemCopyId.isEmpty());
    // The copy must have an id of its own, or the checks below could be reading the wrong item.
    ASSERT_NE(itemCopyId, ItemIdOf(otherItem).EntityId);
    const QString deepCopyId = ChildEntityId({ DefaultId(), itemCopyId }, QStringLiteral("Deep"));
    ASSERT_FALSE(deepCopyId.isEmpty());
    Reopen();

    auto deepCopy = Item({ DefaultId(), deepCopyId });
    ASSERT_NE(deepCopy, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvDocBaseItem>(deepCopy)->GetContentAsString(), QByteArray("Deep text"));
    QStringList sets;
    // The iterator takes a bit mask of extension types, so the type number is shifted into its
    // bit.
    auto extensions = deepCopy->GetExtensionsIterator(1u << OxExtnTypeCAttribSetType);
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        sets << std::dynamic_pointer_cast<IOxCvItemCAttribSetTypeExtn>(extensions->GetCurrent())->GetCAttribSetTypeId();
    // The copied note names the set by the same id as the source did, because the set kept its id
    // when it was copied.
    EXPECT_EQ(sets, QStringList { setId });
    EXPECT_EQ(EmbeddedContents(deepCopy), QStringList { QStringLiteral("Inner text") });
    EXPECT_EQ(FindRelshipToItem(deepCopy, { DefaultId(), attachmentId }, OxNaturesEmbedding), nullptr)
        << "the embedded item is copied, not shared";
    // Each copy's access is its owner's, as a new item's in that repository.
    for (const IOxCvItemPtr& copy : { Item({ DefaultId(), itemCopyId }), deepCopy }) {
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetOwnerId(), userId);
        QStringList grantees;
        auto entries = copy->GetExtensionsIterator(1u << OxExtnTypeAccessControl);
        for (entries->First(); !entries->IsDone(); entries->Next())
            grantees << std::dynamic_pointer_cast<IOxCvAccessControlExtn>(entries->GetCurrent())->GetGranteeId();
        // One entry for the user, and none when the repository gives no user id. Access entries of
        // the source must not come along.
        EXPECT_EQ(grantees, userId.isEmpty() ? QStringList() : QStringList { userId });
    }
}

// The paste command over the clipboard, as a cut leaves it.
class PasteCommandTest : public PasteCmdTest {
protected:
    void SetUp() override
    {
        PasteCmdTest::SetUp();
        // Redirects the handler's clipboard to a member, so the tests neither read nor disturb
        // that of the system. The handler gets a plain pointer; the fixture stays the owner.
        CmdUiHooks().GetClipboardData = [this]() -> const QMimeData* { return clipboard.get(); };
        CmdUiHooks().SetClipboardData = [this](TOxDataObject* data) {
            // The hook takes ownership of the object it is given, and the previous clipboard
            // object is freed here. A pointer to it must not be used afterwards.
            clipboard.reset(data);
            return true;
        };
    }
    void TearDown() override
    {
        // Both hooks capture this fixture, so they must be cleared before it goes away, or a later
        // call would reach a dead object.
        CmdUiHooks().GetClipboardData = nullptr;
        CmdUiHooks().SetClipboardData = nullptr;
        clipboard.reset();
        PasteCmdTest::TearDown();
    }
    // Fills the clipboard as a cut or copy would: the placement, the item behind it, the types,
    // and the drop effect as the bytes of a DWORD. The effect is what tells a cut from a copy.
    void PutOnClipboard(const TOxRQId& relshipId, quint32 effect)
    {
        clipboard = std::make_unique<TOxDataObject>();
        SetDataObjectItemRefs(
            clipboard.get(), { relshipId }, GetClipboardFormatId(CFSTR_CVITEMS), { ItemIdOf(relshipId) }, { CF_TEXT });
        SetDataObjectItemTypes(clipboard.get(), OxItemSetFolder);
        SetDataObjectBuffer(clipboard.get(), GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT), OxDwordBytes(effect));
    }

    std::unique_ptr<TOxDataObject> clipboard;
};

TEST_F(PasteCommandTest, CutThenPasteAcrossRepositoriesMovesEmptiesTheClipboardAndUndoMovesBackUnderTheSameIds)
{
    const QString entity = ItemIdOf(otherItem).EntityId;
    const QString inner = ItemAt(Add(ItemAt(otherItem), QStringLiteral("Inner")))->GetId();
    handler->CutRelshipIds.append(otherItem);
    PutOnClipboard(otherItem, DROPEFFECT_MOVE);
    Select({ dest, src });
    // Two selected nodes give no single destination, so the command is off.
    EXPECT_FALSE(handler->CanPaste(tree));
    Select({ dest });
    ASSERT_TRUE(handler->CanPaste(tree));

    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Paste(tree));
    ASSERT_NE(undoData, nullptr);
    EXPECT_EQ(ChildEntityId(ItemIdOf(dest), QStringLiteral("Item")), entity);
    // The child moves with its parent and keeps its id in the new repository as well.
    EXPECT_EQ(ChildEntityId({ DefaultId(), entity }, QStringLiteral("Inner")), inner);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(otherSrc)).isEmpty());
    // The items are taken off the clipboard, so the same cut cannot be pasted a second time.
    EXPECT_FALSE(DataObjectHasFormat(clipboard.get(), GetClipboardFormatId(CFSTR_CVITEMS)));
    EXPECT_EQ(handler->CutRelshipIds.size(), 0);

    handler->UndoPasteCmd(*undoData);
    handler.reset();
    Reopen();
    // Read after a restart, so this is what undo wrote to the files: the item and its child are
    // back under the ids they had before the cut.
    EXPECT_EQ(ChildEntityId(ItemIdOf(otherSrc), QStringLiteral("Item")), entity);
    EXPECT_EQ(ChildEntityId({ otherId, entity }, QStringLiteral("Inner")), inner);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(dest)).isEmpty());
}

TEST_F(PasteCommandTest, ACopyOnTheClipboardPastesACopyAndLeavesTheClipboard)
{
    PutOnClipboard(item, DROPEFFECT_COPY);
    Select({ dest });
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->Paste(tree));
    ASSERT_NE(undoData, nullptr);
    // The kind comes from the drop effect on the clipboard, not from an argument.
    EXPECT_EQ(undoData->PasteKind, OxPasteKindCopy);
    EXPECT_EQ(ChildCaptions(ItemIdOf(dest)), QStringList { QStringLiteral("Item") });
    EXPECT_EQ(ChildCaptions(ItemIdOf(src)), QStringList { QStringLiteral("Item") });
    // Unlike a cut, the copy stays available and can be pasted again.
    EXPECT_TRUE(DataObjectHasFormat(clipboard.get(), GetClipboardFormatId(CFSTR_CVITEMS)));
}

// A move of the default repository's Src/Item into the other repository's
// root, committed while another connection holds the write lock of one
// repository's file (db1 default, db2 other); the error's message.
class BlockedCommitTest : public PasteCmdTest {
protected:
    // Prepares the move, locks one repository's file, tries to commit, then releases the lock and
    // reopens, so that the callers' checks see what really reached the files. An empty result
    // means that the commit went through.
    QString MoveWithBlockedFile(const char* folder)
    {
        TOxRQIdList sources;
        sources.Add(item);
        // Not done through PasteOn, which would commit at once; the lock has to be taken between
        // the paste and its commit.
        std::unique_ptr<TOxCmdHUndoData> undoData(handler->PasteToNavNode(
            tree, OtherReposNode(), OxPasteKindMove, OxItemSetFolder, nullptr, nullptr, sources));
        if (!undoData)
            return QStringLiteral("refused");
        QString file;
        // The file may lie at any depth below the repository's folder, so the search goes through
        // its subfolders.
        for (QDirIterator it(temp.filePath(QLatin1String(folder)), { QStringLiteral("Repository.db") }, QDir::Files,
                 QDirIterator::Subdirectories);
             it.hasNext();)
            file = it.next();
        sqlite3* blocker = nullptr;
        if (file.isEmpty() || sqlite3_open(file.toUtf8().constData(), &blocker) != SQLITE_OK
            || sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // SQLite wants the handle closed even after a failed open, and closing a null handle
            // does nothing.
            sqlite3_close(blocker);
            return QStringLiteral("not blocked");
        }
        QString message;
        try {
            handler->CommitPasteUpdates({ undoData->RQId.ReposId });
        } catch (const EOxCvException& error) {
            message = error.Message();
        }
        // The lock must be gone before the repositories are opened again.
        sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(blocker);
        // The failed commit can leave changes pending in the main context; they must not be
        // written later and hide what the commit did.
        DiscardMainUpdates();
        handler.reset();
        Reopen();
        return message;
    }
};

// The source repository comes first in the controller's order: committed
// in that order, its erasure would go through before the copy fails.
TEST_F(BlockedCommitTest, AMoveWhoseDestinationCannotCommitLeavesTheItemInItsPlace)
{
    const QString entity = ItemIdOf(item).EntityId;
    // "db2" is the destination. Its commit fails before the source is touched, so the item exists
    // in one place only and the message must not speak of two.
    const QString message = MoveWithBlockedFile("db2");
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains(QStringLiteral("they now exist in both"))) << message.toStdString();
    EXPECT_EQ(ChildEntityId(ItemIdOf(src), QStringLiteral("Item")), entity);
    EXPECT_TRUE(ChildEntityId(Root(otherId)->GetRQId(), QStringLiteral("Item")).isEmpty());
}

TEST_F(BlockedCommitTest, AMoveWhoseSourceCannotCommitLeavesADuplicateAndSaysSo)
{
    const QString entity = ItemIdOf(item).EntityId;
    // "db1" is the source. The copy in the destination is already committed when the erasure
    // fails, so the item is left in both repositories under the same id, and the user has to be
    // told.
    const QString message = MoveWithBlockedFile("db1");
    EXPECT_TRUE(message.contains(QStringLiteral("they now exist in both"))) << message.toStdString();
    EXPECT_EQ(ChildEntityId(Root(otherId)->GetRQId(), QStringLiteral("Item")), entity);
    EXPECT_EQ(ChildEntityId(ItemIdOf(src), QStringLiteral("Item")), entity);
}

} // namespace

namespace {

// One row of the drop table: what is dragged from where, onto which destination, and whether the
// drop is allowed. Nothing is pasted here.
struct DropCase {
    const char* Name;
    // The destination: a system folder of the default repository by its
    // entity id, else "Child" (below the dragged item) or "Dest".
    const char* Destination;
    // True for a drag within the tree, where the handler also gets the dragged nodes and ids; a
    // drag from outside brings just its types and mode.
    bool FromTree;
    quint8 Mode;
    quint32 Types;
    bool Allowed;
};

// Deleted Items takes a move and refuses a copy or link. Below the dragged item itself it is the
// reverse for a copy, which alone is allowed. From outside, a folder may go to Unfiled Items or a
// plain folder, but not to Attributes or Searches.
const DropCase DropCases[] = {
    { "TreeMoveOnDeletedItems", "{92F2709E-C762-498E-B696-623098CBD526}", true, OxPasteKindMove, OxItemSetFolder,
        true },
    { "TreeCopyOnDeletedItems", "{92F2709E-C762-498E-B696-623098CBD526}", true, OxPasteKindCopy, OxItemSetFolder,
        false },
    { "TreeLinkOnDeletedItems", "{92F2709E-C762-498E-B696-623098CBD526}", true, OxPasteKindLink, OxItemSetFolder,
        false },
    { "TreeMoveBelowItself", "Child", true, OxPasteKindMove, OxItemSetFolder, false },
    { "TreeLinkBelowItself", "Child", true, OxPasteKindLink, OxItemSetFolder, false },
    { "TreeCopyBelowItself", "Child", true, OxPasteKindCopy, OxItemSetFolder, true },
    { "TreeMoveToAnotherFolder", "Dest", true, OxPasteKindMove, OxItemSetFolder, true },
    { "OutsideOnAttributes", "{F6B902CD-37BF-49CB-B57B-7AE25ABCDADA}", false, OxPasteKindCopy, OxItemSetFolder, false },
    { "OutsideFolderOnSearches", "{CE9F19FB-C5A7-4B6F-B76B-DD5EC6EE9333}", false, OxPasteKindCopy, OxItemSetFolder,
        false },
    { "OutsideOnUnfiledItems", "{9FEC17BE-5F15-44A5-B9DE-9390416B1702}", false, OxPasteKindCopy, OxItemSetFolder,
        true },
    { "OutsideOnAFolder", "Dest", false, OxPasteKindCopy, OxItemSetFolder, true },
};

class DropRuleTest : public PasteCmdTest, public ::testing::WithParamInterface<DropCase> { };

TEST_P(DropRuleTest, DecidesWhereDraggedItemsMayGo)
{
    const DropCase& c = GetParam();
    const QString destination = QString::fromUtf8(c.Destination);
    // A bare node outside the tree that has just its ItemId set, which must be enough for the
    // rules on system folders. It has to live until the check is done.
    TOxNavNode systemNode;
    TOxNavNode* node = nullptr;
    if (destination == QLatin1String("Child")) {
        node = Node(child);
    } else if (destination == QLatin1String("Dest")) {
        node = Node(dest);
    } else {
        // Asked for before the check; the returned folder itself is not used here.
        if (destination == OxUnfiledItemsFolderId)
            GetTodaysUnfiledFolder(Main());
        systemNode.ItemId = { DefaultId(), destination };
        node = &systemNode;
    }
    TOxRQIdList dragged;
    dragged.Add(item);
    const QList<TOxNavNode*> draggedNodes { Node(item) };
    // A drag from outside passes null for the source tree and for both lists.
    EXPECT_EQ(handler->CanDropOnNavNode(tree, node, c.FromTree ? tree : nullptr, c.Types, c.Mode,
                  c.FromTree ? &draggedNodes : nullptr, c.FromTree ? &dragged : nullptr),
        c.Allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropRuleTest, ::testing::ValuesIn(DropCases), [](const auto& info) { return info.param.Name; });

TEST_F(PasteCmdTest, ADragFromATreeWithoutItsDraggedListsIsNoDrop)
{
    // The tree is named as the source but the lists are null. The answer has to be no, since
    // without them the handler cannot tell whether the destination lies below a dragged item.
    EXPECT_FALSE(handler->CanDropOnNavNode(tree, Node(dest), tree, OxItemSetFolder, OxPasteKindMove, nullptr, nullptr));
}

} // namespace

namespace {

// A drop on "Deleted Items" deletes a move's items (undoably); a copy or
// link dropped there must not take the originals with it.
TEST_F(PasteCmdTest, AMoveDroppedOnDeletedItemsDeletesAndUndoRestoresACopyOrLinkIsRefused)
{
    const TOxRQId deletedItems { DefaultId(), OxDeletedItemsFolderId };
    // As in the drop table, a node with just its item id stands in for the Deleted Items node.
    TOxNavNode trash;
    trash.ItemId = deletedItems;
    for (const quint8 mode : { OxPasteKindCopy, OxPasteKindLink })
        EXPECT_EQ(PasteOn(&trash, mode, item), nullptr);
    // These refusals are silent, unlike a clash of names, and the original stays where it is.
    EXPECT_TRUE(prompter.Messages.isEmpty());
    EXPECT_EQ(ChildCaptions(ItemIdOf(src)), QStringList { QStringLiteral("Item") });

    handler->CutRelshipIds.append(item);
    // The result is dropped: the call is there so that the item has a node in the tree, which the
    // move must then remove.
    Node(item);
    // The deletion asks for confirmation, and the prompter answers yes.
    prompter.Answers = { mrYes };
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteOn(&trash, OxPasteKindMove, item));
    ASSERT_NE(undoData, nullptr);
    // The deletion reports itself like any move, with Deleted Items as the destination, so the
    // ordinary undo and redo of a paste work on it.
    EXPECT_EQ(undoData->RQId, deletedItems);
    EXPECT_EQ(undoData->PasteKind, OxPasteKindMove);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(src)).isEmpty());
    EXPECT_TRUE(ChildCaptions(deletedItems).contains(QStringLiteral("Item")));
    EXPECT_EQ(Model()->FindNavNodeByRelshipRQId(item), nullptr);
    EXPECT_TRUE(handler->CutRelshipIds.isEmpty());

    handler->UndoPasteCmd(*undoData);
    EXPECT_EQ(ChildCaptions(ItemIdOf(src)), QStringList { QStringLiteral("Item") });
    EXPECT_FALSE(ChildCaptions(deletedItems).contains(QStringLiteral("Item")));
    // Redo is given no new answer, and the item must leave its folder again.
    handler->RedoPasteCmd(*undoData);
    EXPECT_TRUE(ChildCaptions(ItemIdOf(src)).isEmpty());
}

} // namespace
