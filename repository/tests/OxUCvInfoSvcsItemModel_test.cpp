// The item model's document and exchange scenarios over the local agent and
// the information services the program uses.
#include "support/OxInfoSvcsTestSupport.h"

#include "OxCvInclude.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvNoteItem.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

using TNotePtr = std::shared_ptr<TOxCvNoteItem>;

// The scenarios write through the fixture's session and check through another one, so an
// expectation on stored data cannot be met by objects still held in memory.
class ItemScenarios : public NoteInfoSvcsTest {
protected:
    TNotePtr NewNote(const IOxCvItemPtr& parent, const QString& caption)
    {
        // The cast gives null when the created item is not a TOxCvNoteItem.
        return std::dynamic_pointer_cast<TOxCvNoteItem>(NewItem(TOxCvNoteItem::ItemTypeCode, parent, caption));
    }

    // The note as a fresh session reads it from the store.
    TNotePtr ReadBack(const QString& id)
    {
        // Each call opens a new context and session, so changes the writing session has not
        // committed do not show in the result.
        TOxAllRepositoriesContext& other = NewContext();
        return std::dynamic_pointer_cast<TOxCvNoteItem>(infoSvcs->GetItem(OtherSession(other), id));
    }

    QStringList PendingFiles() const
    {
        // Only names starting with uncomcnt count, so other files in the directory do not disturb
        // the checks for an empty list.
        return QDir(pendingDir.path()).entryList({ QStringLiteral("uncomcnt*") }, QDir::Files);
    }

};

// Follows one note through three commits: a plain one, one called off and its retry. The pending
// file must outlive the second and be gone after the other two.
TEST_F(ItemScenarios, DocumentContentIsStoredAtCommitAndItsPendingFileGoesAfterIt)
{
    TNotePtr note = NewNote(Root(), QStringLiteral("Minutes"));
    note->SetContentFromString("first draft");
    Commit();
    EXPECT_TRUE(PendingFiles().isEmpty());
    EXPECT_EQ(ReadBack(note->GetId())->GetContentAsString(), QByteArray("first draft"));

    // A commit that is called off keeps the pending content for the retry.
    note->SetContentFromString("second draft");
    // The name is taken before the commit, so the same file can be looked for after the commit
    // that is called off and again after the retry.
    const QString pending = note->GetPendingContentFileName();
    ASSERT_TRUE(QFileInfo::exists(pending));
    NewFolder(Root(), QStringLiteral("Beside"));
    infoSvcs->CommitPendingUpdates(Session(), [](TOxInfoSvcs*, bool& go, qint32 total, qint32 done) {
        // Lets the commit run until everything is reported done, then calls it off: with a total
        // of 3, go stays true at 0, 1 and 2 and turns false at 3.
        go = done < total;
    });
    EXPECT_TRUE(QFileInfo::exists(pending));
    EXPECT_EQ(ReadBack(note->GetId())->GetContentAsString(), QByteArray("first draft"));

    // The content is not set again, so the second draft can only come from the pending file and
    // the update still queued.
    Commit();
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_EQ(ReadBack(note->GetId())->GetContentAsString(), QByteArray("second draft"));
}

// One discard has to undo both kinds of pending work: a new note that was never stored and a
// change to a stored one.
TEST_F(ItemScenarios, ADiscardedNoteLeavesNoRowAndAnotherSessionSeesTheStoredOne)
{
    TNotePtr kept = NewNote(Root(), QStringLiteral("Kept"));
    kept->SetAuthor(QStringLiteral("Ann"));
    Commit();
    TNotePtr dropped = NewNote(Root(), QStringLiteral("Dropped"));
    kept->SetAuthor(QStringLiteral("Bob"));
    infoSvcs->DiscardPendingUpdates(Session());

    EXPECT_FALSE(IsStored(dropped->GetId()));
    // The discard also takes the changed note out of the session's cache, so the GetItem below has
    // to load it again and finds the stored author, Ann, instead of Bob.
    EXPECT_FALSE(infoSvcs->IsCached(Session(), kept->GetId()));
    const TNotePtr reloaded = std::dynamic_pointer_cast<TOxCvNoteItem>(infoSvcs->GetItem(Session(), kept->GetId()));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->GetAuthor(), QStringLiteral("Ann"));
}

// ---- XML export from one repository and import into another ----

struct Exporter {
    // Builds the skeleton WriteXML fills: one element for each relationship nature and one for the
    // items. Control keeps handles to these elements, so what is written through it lands in
    // Document.
    Exporter()
    {
        QDomElement root = Document.createElement(QStringLiteral("Bundlet"));
        Document.appendChild(root);
        QDomElement relationships = OxAddChildElement(root, QStringLiteral("Relationships"));
        Control.HoldingElement = OxAddChildElement(relationships, QStringLiteral("Holding"));
        Control.EmbeddingElement = OxAddChildElement(relationships, QStringLiteral("Embedding"));
        Control.ReferenceElement = OxAddChildElement(relationships, QStringLiteral("Reference"));
        Control.ItemsElement = OxAddChildElement(root, QStringLiteral("CvItems"));
        // Accepts every item, so the filter leaves nothing out of the export.
        Control.OnFilterItem = [](const IOxCvItemPtr&, qint32) { return true; };
    }

    bool Write(const IOxCvItemPtr& item)
    {
        // The element is appended before WriteXML runs, so the first item written is the first
        // child of CvItems. The import below takes that child as the top of the tree.
        QDomElement element = OxAddChildElement(Control.ItemsElement, QStringLiteral("CvItem"));
        QDomElement outElement;
        return item->WriteXML(element, outElement, &Control, true);
    }

    QDomDocument Document;
    TOxExportControlObject Control;
};

// Imports the held tree of an exported item below a parent, as the import
// wizard does: items first by their elements, then the relationships read
// their own values once both ends are mapped.
class Importer {
public:
    Importer(TOxAllRepositoriesContext& context, TOxInfoSvcs& infoSvcs, const QDomDocument& document)
        : FContext(context)
        , FInfoSvcs(infoSvcs)
    {
        // Control points at this object's own lists, so an Importer must stay where it was built;
        // a copy's Control would still point at the lists of the first.
        Control.Items = &Items;
        Control.HoldingRelships = &Holding;
        Control.Relships = &Relships;
        const QDomElement root = document.documentElement();
        const QDomElement items = OxFindChildElement(root, QStringLiteral("CvItems"));
        // The items are indexed before the relationships, because the loop below looks up each
        // link's From item to note the link as one of its children.
        for (QDomElement e = items.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            Items.SetXMLNode(GetRQIdFromXMLNode(e), e);
        const QDomElement holding = OxFindChildElement(
            OxFindChildElement(root, QStringLiteral("Relationships")), QStringLiteral("Holding"));
        for (QDomElement e = holding.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            Holding.SetXMLNode(GetRQIdFromXMLNode(e), e);
            const TOxRQId from = GetRQIdFromXMLNode(OxFindChildElement(e, QStringLiteral("FromItemRQId")));
            // A link whose From end is not among the document's items stays in Holding but becomes
            // nobody's child, so ImportChildren does not follow it.
            if (TOxImpItemRQIdInfo* info = Items.FindItemInfo(from))
                info->ChildRelshipIds.Add(GetRQIdFromXMLNode(e).EntityId);
        }
    }

    IOxCvItemPtr ImportTree(const IOxCvItemPtr& parent, const QDomElement& element, const QString& caption)
    {
        // The top item has no relationship element to read: its place is the parent and caption
        // given by the caller, not the one it had in the source.
        const IOxCvItemPtr item = CreateBelow(parent, element, caption, nullptr);
        ImportChildren(item, element);
        return item;
    }

    TOxImportControlObject Control;
    TOxImpItemRQIdList Items;
    TOxImpEntityRQIdList Holding;
    TOxImpEntityRQIdList Relships;

private:
    // Goes depth first: each child is created and linked before its own children, so a parent
    // already has its new id when they are added below it.
    void ImportChildren(const IOxCvItemPtr& item, const QDomElement& element)
    {
        const TOxRQId rqId = GetRQIdFromXMLNode(element);
        for (const QString& relshipId : Items.FindItemInfo(rqId)->ChildRelshipIds.ToStringList()) {
            // ChildRelshipIds holds bare entity ids, so the full id is put together again with the
            // repository id of the item that holds the link.
            const QDomElement relship = Holding.FindInfo(MakeRQId(rqId.ReposId, relshipId))->XMLNode;
            const QDomElement childElement = Items.FindInfo(ToEnd(relship))->XMLNode;
            const IOxCvItemPtr child
                = CreateBelow(item, childElement, relship.attribute(QStringLiteral("caption")), &relship);
            ImportChildren(child, childElement);
        }
    }

    static TOxRQId ToEnd(const QDomElement& relship)
    {
        return GetRQIdFromXMLNode(OxFindChildElement(relship, QStringLiteral("ToItemRQId")));
    }

    // The order matters: the new id is set first, then the item is linked and its old id mapped to
    // the new one, and only then are values read. The parent was mapped by its own call, so both
    // ends are known when the relationship reads its XML.
    IOxCvItemPtr CreateBelow(
        const IOxCvItemPtr& parent, QDomElement element, const QString& caption, const QDomElement* relshipElement)
    {
        const IOxCvItemPtr item
            = FContext.CreateItem(&FInfoSvcs, quint8(element.attribute(QStringLiteral("itemType")).toInt()));
        item->SetId(NewGUIDString());
        item->SetLoaded(true);
        const std::shared_ptr<IOxCvRelationship> relship
            = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
        Items.SetNewRQId(GetRQIdFromXMLNode(element), item->GetRQId());
        if (relshipElement != nullptr) {
            // ReadXML needs an element it may change. Copying a QDomElement copies only the
            // handle, so both still refer to the same node.
            QDomElement copy = *relshipElement;
            QDomElement outElement;
            EXPECT_TRUE(relship->ReadXML(copy, outElement, &Control));
        }
        QDomElement outElement;
        EXPECT_TRUE(item->ReadXML(element, outElement, &Control));
        return item;
    }

    TOxAllRepositoriesContext& FContext;
    TOxInfoSvcs& FInfoSvcs;
};

// Caption path -> description of every item below the item, read from the store.
void CollectTree(TOxInfoSvcs& infoSvcs, qint32 session, const IOxCvItemPtr& item, const QString& path,
    std::map<QString, QString>& tree)
{
    // The ids cover links at either end of the item, including the one that places it under its
    // own parent.
    QStringList ids;
    infoSvcs.GetItemRelshipIds(session, item->GetId(), ids);
    for (const QString& id : std::as_const(ids)) {
        const std::shared_ptr<IOxCvRelationship> relship = infoSvcs.GetRelationship(session, id);
        // Keeps only links that lead down from this item. The item's own place has the item as its
        // To end, so following it would visit the same item again without end.
        if (relship->GetRelationshipNature() != OxNatureHolding || relship->GetFromItemRQId().EntityId != item->GetId())
            continue;
        const IOxCvItemPtr child = infoSvcs.GetItem(session, relship->GetToItemRQId().EntityId);
        const QString childPath = path + QLatin1Char('/') + relship->GetCaption();
        // The key is made of captions, not ids, because an import gives every item a new id.
        // Siblings need different captions, or the later one replaces the earlier one's entry.
        tree[childPath] = QStringLiteral("%1 %2").arg(child->GetItemType()).arg(child->GetDescrip());
        CollectTree(infoSvcs, session, child, childPath, tree);
    }
}

TEST_F(ItemScenarios, ATreeExportedFromOneRepositoryImportsEqualIntoAnother)
{
    IOxCvItemPtr projects = NewFolder(Root(), QStringLiteral("Projects"));
    projects->SetDescrip(QStringLiteral("All of them"));
    IOxCvItemPtr plans = NewFolder(projects, QStringLiteral("Plans"));
    plans->SetDescrip(QStringLiteral("Next year"));
    TNotePtr note = NewNote(plans, QStringLiteral("Budget & staff"));
    note->SetDescrip(QStringLiteral("Draft"));
    NewFolder(projects, QStringLiteral("Archive"));
    Commit();

    // Exported from what a fresh session reads, not from the objects set here.
    TOxAllRepositoriesContext& reader = NewContext();
    const qint32 readSession = OtherSession(reader);
    Exporter exporter;
    ASSERT_TRUE(exporter.Write(infoSvcs->GetItem(readSession, projects->GetId())));
    std::map<QString, QString> source;
    CollectTree(*infoSvcs, readSession, infoSvcs->GetItem(readSession, projects->GetId()), {}, source);
    // The three are /Plans, /Plans/Budget & staff and /Archive. Projects is where the walk starts
    // and gets no entry, so its description is checked separately below.
    ASSERT_EQ(source.size(), 3u);

    // The second repository, on folders of its own.
    QTemporaryDir targetDir;
    // The directory is declared before the agent and the services, so it is destroyed after them
    // and its files are not removed while they are in use.
    auto targetAgent = std::make_shared<TOxCvRepositoryAgentLocal>();
    targetAgent->SetDBDirectory(targetDir.filePath(QStringLiteral("db")));
    targetAgent->SetPrivateDir(targetDir.filePath(QStringLiteral("private")));
    QDir().mkpath(targetDir.filePath(QStringLiteral("db")));
    QDir().mkpath(targetDir.filePath(QStringLiteral("private")));
    TOxReposInfoSvcs target(targetAgent, ManualTiming());
    target.SetEnabled(true);
    TOxAllRepositoriesContext targetContext;
    const qint32 targetSession = targetContext.GetSessionHandle(&target);
    ASSERT_NE(targetSession, 0);
    // The importer gets the exporter's document object itself; no XML text is written and parsed
    // in between.
    Importer importer(targetContext, target, exporter.Document);
    const QDomElement top = OxFindChildElement(exporter.Document.documentElement(), QStringLiteral("CvItems"))
                                .firstChildElement();
    const IOxCvItemPtr imported
        = importer.ImportTree(target.GetItem(targetSession, OxRootItemId), top, QStringLiteral("Projects"));
    target.CommitPendingUpdates(targetSession);
    EXPECT_NE(imported->GetId(), projects->GetId());

    // Another context reads the target, so the comparison covers what the commit stored, not the
    // objects the importer made.
    TOxAllRepositoriesContext checkContext;
    const qint32 checkSession = checkContext.GetSessionHandle(&target);
    const IOxCvItemPtr stored = target.GetItem(checkSession, imported->GetId());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetDescrip(), QStringLiteral("All of them"));
    std::map<QString, QString> copy;
    CollectTree(target, checkSession, stored, {}, copy);
    // Equal maps mean the same caption paths, item types and descriptions.
    EXPECT_EQ(copy, source);
    // These contexts belong to the test itself, so their sessions are closed here, while the
    // target and its directory still exist.
    checkContext.CloseAllSessions();
    targetContext.CloseAllSessions();
}

} // namespace
