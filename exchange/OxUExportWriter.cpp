/*
 * Builds an XML export document from a selection tree and writes it to one file, compressed if
 * asked. ExportBundlet drives the run: it wires callbacks into the control object handed to
 * WriteXML, exports the selected nodes, then the reference links, keywords and highlights, and
 * last saves the file and reads it back. The later sections use what the item pass gathered in
 * Exported, Urls and Keywords, so the order matters. Cancelled is shared between the steps: a
 * progress callback or an error answer sets it, the loops end on it, and a run cancelled before
 * saving leaves the destination alone.
 */
#include "OxUExportWriter.h"

#include "IEHighlighter.h"
#include "IEHighlighterStorage.h"
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDocHighlights.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"

#include <QFile>

#include <algorithm>

namespace {

void RegisterDocumentOrder()
{
    // The initialiser of a static runs once per process, so repeated exports do not register the
    // orders again.
    static const bool registered = [] {
        OxRegisterXMLAttributeOrder(QStringLiteral("CvExportDocument"),
            { QStringLiteral("version"), QStringLiteral("creationDate"), QStringLiteral("exportFlags") });
        OxRegisterXMLAttributeOrder(QStringLiteral("DefaultRepositoryRoot"),
            { QStringLiteral("reposId"), QStringLiteral("id"), QStringLiteral("itemType") });
        OxRegisterXMLAttributeOrder(QStringLiteral("Document"), { QStringLiteral("url"), QStringLiteral("title") });
        OxRegisterXMLAttributeOrder(QStringLiteral("Highlight"),
            { QStringLiteral("instance"), QStringLiteral("style"), QStringLiteral("flags"),
                QStringLiteral("startPoint") });
        OxRegisterXMLAttributeOrder(QStringLiteral("Keyword"),
            { QStringLiteral("reposId"), QStringLiteral("id"), QStringLiteral("parentId"), QStringLiteral("value") });
        return true;
    }();
    (void)registered;
}

bool CheckExportAccess(const std::shared_ptr<IOxCvItem>& item)
{
    IOxCmdServices* services = GetCmdServices();
    // A null item or absent services count as refused access.
    return item && services != nullptr && services->CheckItemAccess(item, 1);
}

TOxCompressionLevel LevelOfIndex(int index)
{
    // An index other than 0 or 2, out-of-range values included, falls to the default level.
    switch (index) {
    case 0:
        return clFastest;
    case 2:
        return clMax;
    default:
        return clDefault;
    }
}

} // namespace

// Binary search over FItems, which must stay sorted by repository id and then keyword id. On a
// miss, index is the place to insert: with keywords 3 and 7 of one repository, looking for 5 gives
// false and index 1.
bool TOxReposKwdList::Find(const QString& reposId, qint32 kwdId, int& index) const
{
    const auto less = [](const TOxReposKwdRec& rec, const std::pair<const QString*, qint32>& key) {
        // The comparison is case-sensitive to agree with the == test on the result; a looser order
        // could stop at a record which that test then rejects.
        const int byRepos = rec.ReposId.compare(*key.first, Qt::CaseSensitive);
        return byRepos != 0 ? byRepos < 0 : rec.Keyword.Id < key.second;
    };
    const auto at = std::lower_bound(FItems.begin(), FItems.end(), std::make_pair(&reposId, kwdId), less);
    index = static_cast<int>(at - FItems.begin());
    return at != FItems.end() && at->ReposId == reposId && at->Keyword.Id == kwdId;
}

void TOxReposKwdList::Add(const QString& reposId, const TOxKeywordIndexRec& keyword)
{
    int index = 0;
    if (Find(reposId, keyword.Id, index)) {
        return;
    }
    // Inserting where the failed search ended keeps the order that Find relies on. A keyword
    // already present keeps its first record.
    FItems.insert(FItems.begin() + index, TOxReposKwdRec { reposId, keyword });
}

// Reports progress and returns false once the run is to stop. Cancelled is not cleared here, so
// later calls return false whatever the callback answers; without a callback the run simply goes
// on.
bool TOxBundletWriter::Step(const QString& caption)
{
    if (OnProgressStep && !OnProgressStep(caption)) {
        Cancelled = true;
    }
    // Abort carries the stop to code that sees only the control object and not this writer.
    if (FControl && Cancelled) {
        FControl->Abort = true;
    }
    return !Cancelled;
}

void TOxBundletWriter::BeginSection(const QString& caption, qint32 length)
{
    if (OnBeginSection) {
        OnBeginSection(caption, length);
    }
}

qint32 TOxBundletWriter::ExportBundlet()
{
    RegisterDocumentOrder();
    ResultCode = 0;
    // A cancel left from an earlier run would otherwise end this one at its first test.
    Cancelled = false;
    FDoc = QDomDocument();
    FControl = std::make_unique<TOxExportControlObject>();
    TOxExportControlObject& control = *FControl;
    control.Flags = Flags;
    try {
        // This callback returns nothing, so the answer of Step is dropped here; a stop shows in
        // the Abort flag that Step sets on the control object.
        control.OnProgress = [this](const QString& caption, TOxExpImpControlObject&) { Step(caption); };
        control.OnBeginSection
            = [this](const QString& caption, qint32 length, TOxExpImpControlObject&) { BeginSection(caption, length); };
        // The callback delivers the node before the text, while HandleExportError takes them the
        // other way round.
        control.OnError = [this](qint32 kind, const std::exception* error, const QDomNode& node, const QString& text,
                              qint32, TOxExpImpControlObject&) { return HandleExportError(kind, error, text, node); };
        // The same test that ExportSelNode makes for selected nodes, so that items offered to this
        // filter meet the same access rule.
        control.OnFilterItem = [](const std::shared_ptr<IOxCvItem>& item, qint32) { return CheckExportAccess(item); };
        control.OnExportSetTypeExtn = [this](const std::shared_ptr<IOxCvExtension>& extension,
                                          TOxExportControlObject&) { return ExportCAttribSetType(extension); };
        control.OnExportKeywordExtn = [this](const std::shared_ptr<IOxCvExtension>& extension,
                                          TOxExportControlObject&) { return CollectKeyword(extension); };
        control.OnExportRepositoryItem
            = [this](const std::shared_ptr<IOxCvItem>& item, TOxExportControlObject&) { ExportReposLink(item); };

        QDomElement root = FDoc.createElement(QStringLiteral("CvExportDocument"));
        FDoc.appendChild(root);
        root.setAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
        // A CreationDate that is set is written as given; only a null one takes the current time.
        root.setAttribute(
            QStringLiteral("creationDate"), OxXMLDateTimeText(CreationDate.IsNull() ? NowUtc() : CreationDate));
        root.setAttribute(QStringLiteral("exportFlags"), QString::number(Flags));
        // FDefaultRoot is a handle to the element inside FDoc. ExportSelNode reads its reposId and
        // id back when it hangs an item on the default root.
        FDefaultRoot = OxAddChildElement(root, QStringLiteral("DefaultRepositoryRoot"));
        TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
        const QString defaultId = repositories != nullptr ? repositories->GetDefaultRepositoryId() : QString();
        TOxInfoSvcs* defaultSvcs = repositories != nullptr ? repositories->FindInfoSvcs(defaultId) : nullptr;
        FDefaultRoot.setAttribute(QStringLiteral("reposId"), defaultId);
        // When the services of the default repository are not found the id is written empty, but
        // the element is there all the same.
        FDefaultRoot.setAttribute(QStringLiteral("id"), defaultSvcs != nullptr ? QString(OxRootItemId) : QString());
        FDefaultRoot.setAttribute(QStringLiteral("itemType"), QStringLiteral("0"));
        QDomElement relationships = OxAddChildElement(root, QStringLiteral("Relationships"));
        // The section elements are made up front and kept in the control object, so relationships
        // and items can be appended to the right section in whatever order the export meets them.
        control.HoldingElement = OxAddChildElement(relationships, QStringLiteral("Holding"));
        control.EmbeddingElement = OxAddChildElement(relationships, QStringLiteral("Embedding"));
        control.ReferenceElement = OxAddChildElement(relationships, QStringLiteral("Reference"));
        control.ItemsElement = OxAddChildElement(root, QStringLiteral("CvItems"));

        BeginSection(QStringLiteral("Exporting items"), 100);
        for (const TOxExportSelNode& node : Selection) {
            if (Cancelled) {
                break;
            }
            ExportSelNode(node, nullptr);
        }
        if (!Cancelled) {
            // Follows the item pass, because a reference is written only if its target is in
            // Exported. The section length fits the single step made for each exported item.
            BeginSection(QStringLiteral("Reference relationships"), control.Exported.GetCount());
            ExportReferences();
        }
        if (!Cancelled && control.HasFlag(OxExpImpFlagKeywordIndex)) {
            // ExportKeywords makes a step at every sixteenth keyword, hence the division: 160
            // keywords give a length of 10.
            BeginSection(QStringLiteral("Exporting keywords"), Keywords.Count() / 16);
            ExportKeywords();
        }
        if (!Cancelled && control.HasFlag(OxExpImpFlagWebHighlights)) {
            BeginSection(QStringLiteral("Web page highlights"), control.Urls.GetCount());
            QDomElement section = OxAddChildElement(root, QStringLiteral("WebHighlights"));
            ExportHighlights(section);
        }
        // Only a complete document is saved, so a cancel in an earlier stage leaves the file at
        // the destination as it was.
        if (!Cancelled) {
            if (CompressFile) {
                BeginSection(QStringLiteral("Compressing"), 100);
            }
            SaveFile(DocumentText());
        }
        if (!Cancelled) {
            BeginSection(QStringLiteral("Verifying bundlet"), 100);
            QString message;
            // A failed check is shown and changes the result, but the written file stays in place.
            if (!VerifyFile(message)) {
                ResultCode = OxExportResultVerifyFailed;
                OxMessageDlg(QStringLiteral("Error verifying bundlet file.\r\n") + message, mtError, mbOK);
            }
        }
    } catch (const std::exception& error) {
        // A standard exception from any stage above ends here, and the clean-up below still
        // follows.
        ShowExceptionMessage(error);
        ResultCode = OxExportResultException;
    }
    // The control object lives only as long as the run, which is why Step and HandleExportError
    // test FControl before using it.
    FControl.reset();
    FDoc = QDomDocument();
    return ResultCode;
}

void TOxBundletWriter::AddItemElement(
    const std::shared_ptr<IOxCvItem>& item, bool recursive, QDomElement* itemElementOut)
{
    QDomElement itemElement = OxAddChildElement(FControl->ItemsElement, QStringLiteral("CvItem"));
    QDomElement outElement;
    // A refused or missing child was already put to the user, who chose to go
    // on: the item keeps what was written of it.
    item->WriteXML(itemElement, outElement, FControl.get(), recursive);
    // QDomElement is a shared handle, so attributes the caller sets on this copy land in the
    // document.
    if (itemElementOut != nullptr) {
        *itemElementOut = itemElement;
    }
}

// Walks the selection tree from the top down. A node that is not chosen is passed over but its
// children are visited; a partly chosen one is written alone before its children; a subtree node
// is written with recursion, so its children are not visited here. The parent is null for a top
// node and decides where the relationship is hung.
void TOxBundletWriter::ExportSelNode(const TOxExportSelNode& node, const TOxExportSelNode* parent)
{
    if (node.State != OxExportSelNotChosen) {
        const std::shared_ptr<IOxCvRelationship> relship = node.Relship;
        if (!relship) {
            // Thrown instead of put to the user, so a chosen node without its relationship ends
            // the whole export with the exception result.
            throw EOxCmdHException(
                QStringLiteral("Error getting relationship RQId from tree node \"%1\".").arg(node.Text), 108);
        }
        const QString caption = relship->GetCaption();
        if (!Step(caption)) {
            return;
        }
        const std::shared_ptr<IOxCvItem> item = FindItem(relship->GetToItemRQId());
        bool goOn = true;
        if (!item) {
            goOn = false;
            // The returned answer is not needed here: a refusal to continue sets Cancelled, which
            // ends the loop over the children below.
            HandleExportError(OxExpImpErrorItemNotFound, nullptr, caption, QDomNode());
        } else if (!CheckExportAccess(item)) {
            goOn = false;
            HandleExportError(OxExpImpErrorItemLeftOut, nullptr, caption, QDomNode());
        } else if (item->GetItemType() == OxItemTypeDiscPosting) {
            // Postings are left out without a question or an error code.
            goOn = false;
        }
        if (goOn) {
            // A relationship of another nature than holding goes to the embedding section;
            // references are written later by ExportReferences.
            QDomElement& section = relship->GetRelationshipNature() == OxNatureHolding ? FControl->HoldingElement
                                                                                       : FControl->EmbeddingElement;
            QDomElement relshipElement = OxAddChildElement(section, QStringLiteral("Relationship"));
            QDomElement outElement;
            // If the relationship cannot be written, its item is not added from this node either.
            if (relship->WriteXML(relshipElement, outElement, FControl.get())) {
                // The holder named by the relationship was not chosen, so the link is hung on the
                // default repository's root. If folder A is not chosen but its child B is, the
                // FromItemRQId of B names the root instead of A. This has to follow WriteXML,
                // which would otherwise write its own values later.
                if (parent == nullptr || parent->State == OxExportSelNotChosen) {
                    const QString rootReposId = FDefaultRoot.attribute(QStringLiteral("reposId"));
                    relshipElement.setAttribute(QStringLiteral("reposId"), rootReposId);
                    QDomElement from = OxFindChildElement(relshipElement, QStringLiteral("FromItemRQId"));
                    from.setAttribute(QStringLiteral("reposId"), rootReposId);
                    from.setAttribute(QStringLiteral("entityId"), FDefaultRoot.attribute(QStringLiteral("id")));
                }
                // An item reached through two chosen relationships gets both links but only one
                // CvItem element.
                if (!FControl->IsExported(item->GetRQId())) {
                    AddItemElement(item, node.State == OxExportSelSubtree);
                }
                const quint8 type = item->GetItemType();
                // For this state the item was added without recursion, so the link from the
                // repository item to its root item is made here.
                if (node.State == OxExportSelPartly && !Cancelled
                    && (type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository)) {
                    ExportReposLink(item);
                }
            }
        }
    }
    if (node.State != OxExportSelSubtree) {
        for (const TOxExportSelNode& child : node.Children) {
            if (Cancelled) {
                break;
            }
            ExportSelNode(child, &node);
        }
    }
}

// Writes a holding link from a repository item to the root item of the repository it stands for,
// and adds the root item if it is not exported yet. The item's own id doubles as the id of that
// repository.
void TOxBundletWriter::ExportReposLink(const std::shared_ptr<IOxCvItem>& item)
{
    TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
    const QString reposId = item->GetId();
    TOxInfoSvcs* infoSvcs = repositories != nullptr ? repositories->FindInfoSvcs(reposId) : nullptr;
    TOxAllRepositoriesContext* context = item->GetAllReposContext();
    const qint32 session = infoSvcs != nullptr && context != nullptr ? context->GetSessionHandle(infoSvcs) : 0;
    // A session of 0 covers missing services, a missing context and no session alike; the item
    // then stays without a link.
    if (session == 0) {
        return;
    }
    const QString rootId = infoSvcs->GetRootItemId(session);
    QDomElement link = OxAddChildElement(FControl->HoldingElement, QStringLiteral("Relationship"));
    link.setAttribute(QStringLiteral("reposId"), item->GetRepositoryId());
    // The link is put together here and not read from a repository, so it gets a new id on each
    // call.
    link.setAttribute(QStringLiteral("id"), NewGUIDString());
    link.setAttribute(QStringLiteral("relationshipType"), QStringLiteral("0"));
    link.setAttribute(QStringLiteral("caption"), QStringLiteral("Repository Link"));
    link.setAttribute(QStringLiteral("seqNr"), QStringLiteral("0"));
    link.setAttribute(QStringLiteral("hidden"), OxXMLBoolText(false));
    QDomElement from = OxAddChildElement(link, QStringLiteral("FromItemRQId"));
    from.setAttribute(QStringLiteral("reposId"), item->GetRepositoryId());
    from.setAttribute(QStringLiteral("entityId"), reposId);
    QDomElement to = OxAddChildElement(link, QStringLiteral("ToItemRQId"));
    to.setAttribute(QStringLiteral("reposId"), reposId);
    to.setAttribute(QStringLiteral("entityId"), rootId);
    const std::shared_ptr<IOxCvItem> root = infoSvcs->GetItem(session, rootId);
    if (root && !FControl->IsExported(root->GetRQId())) {
        QDomElement rootElement;
        // The root is added without recursion, and the mark is set through the returned handle
        // once the element exists.
        AddItemElement(root, false, &rootElement);
        rootElement.setAttribute(QStringLiteral("reposRootItem"), OxXMLBoolText(true));
    }
}

// Brings the set type named by the extension into the bundlet together with its holding
// relationship, then its attribute types. False covers an extension without a set type, an item
// that is not found and a stopped run.
bool TOxBundletWriter::ExportCAttribSetType(const std::shared_ptr<IOxCvExtension>& extension)
{
    const auto setTypeExtn = std::dynamic_pointer_cast<IOxCvItemCAttribSetTypeExtn>(extension);
    const QString setTypeId = setTypeExtn ? setTypeExtn->GetCAttribSetTypeId() : QString();
    if (setTypeId.isEmpty()) {
        return false;
    }
    const std::shared_ptr<IOxCvItem> setType = FindItem(MakeRQId(extension->GetRepositoryId(), setTypeId));
    if (!setType) {
        return false;
    }
    if (!FControl->IsExported(setType->GetRQId())) {
        const std::shared_ptr<IOxCvRelationship> holding = GetItemHoldingRelship(setType, false);
        if (!holding || !Step(holding->GetCaption())) {
            return false;
        }
        QDomElement relshipElement = OxAddChildElement(FControl->HoldingElement, QStringLiteral("Relationship"));
        QDomElement outElement;
        holding->WriteXML(relshipElement, outElement, FControl.get());
        AddItemElement(setType, false);
    }
    // Also runs for a set type exported before; attribute types already in the bundlet are skipped
    // there.
    return ExportSetAttribTypes(setType);
}

// Follows the references of the set type to its attribute types and adds those not yet exported.
// The reference links themselves are left to ExportReferences, which needs both ends in place.
bool TOxBundletWriter::ExportSetAttribTypes(const std::shared_ptr<IOxCvItem>& setType)
{
    const std::shared_ptr<IOxCvItem> attributes = FindItem(MakeRQId(setType->GetRepositoryId(), OxAttributesFolderId));
    if (!attributes) {
        return false;
    }
    const auto relships = setType->GetRelationshipsIterator(OxNaturesReference, OxDirectionsFromItem);
    for (relships->First(); !relships->IsDone(); relships->Next()) {
        const std::shared_ptr<IOxCvRelationship> relship = relships->GetCurrent();
        if (!relship || FControl->IsExported(relship->GetToItemRQId())) {
            continue;
        }
        const std::shared_ptr<IOxCvItem> attribType = FindItem(relship->GetToItemRQId());
        if (!attribType || attribType->GetItemType() != OxItemTypeCAttribType) {
            continue;
        }
        // An attribute type is placed by its holding relationship under the attributes folder of
        // the set type's repository; one that is not held there is skipped.
        const std::shared_ptr<IOxCvRelationship> holding
            = FindRelshipToItem(attributes, attribType->GetRQId(), OxNaturesHolding);
        if (!holding) {
            continue;
        }
        if (!Step(holding->GetCaption())) {
            return false;
        }
        QDomElement relshipElement = OxAddChildElement(FControl->HoldingElement, QStringLiteral("Relationship"));
        QDomElement outElement;
        holding->WriteXML(relshipElement, outElement, FControl.get());
        AddItemElement(attribType, false);
    }
    // An error answered with a stop during the last item also sets Cancelled, so the end of the
    // loop alone does not mean success.
    return !Cancelled;
}

// Adds the extension's keyword, then climbs through ParentId to the top or to a keyword already
// listed. If 12 has the parent 5, both are added; a later 20 under 5 adds only itself and stops at
// 5.
bool TOxBundletWriter::CollectKeyword(const std::shared_ptr<IOxCvExtension>& extension)
{
    const auto keywordExtn = std::dynamic_pointer_cast<IOxCvKeywordExtn>(extension);
    if (!keywordExtn) {
        return false;
    }
    const QString reposId = extension->GetRepositoryId();
    TOxInfoSvcs* infoSvcs = extension->GetInfoSvcs();
    const std::shared_ptr<IOxCvRepository> repository = infoSvcs != nullptr ? infoSvcs->GetRepository() : nullptr;
    qint32 kwdId = keywordExtn->GetKwdId();
    int index = 0;
    bool first = true;
    // The keyword's ancestors come too: without them an imported keyword
    // would lose its place in the hierarchy.
    while (kwdId != OxTopKeywordParentId && !Keywords.Find(reposId, kwdId, index)) {
        TOxKeywordIndexRec rec;
        if (!repository || !repository->ReadKeywordIndexRec(extension->GetSessionId(), kwdId, rec)) {
            // A read that fails part of the way up still counts as success if at least one keyword
            // was added before it.
            return !first;
        }
        Keywords.Add(reposId, rec);
        first = false;
        // A record that names itself as parent ends the climb here; a longer ring ends when Find
        // meets a keyword added earlier.
        if (rec.ParentId == kwdId) {
            break;
        }
        kwdId = rec.ParentId;
    }
    return true;
}

void TOxBundletWriter::ExportReferences()
{
    TOxRQIdList written;
    // The loop runs over a copy, so entries that join Exported in the meantime do not change its
    // range.
    written.Assign(FControl->Exported);
    for (int i = 0; i < written.GetCount() && !Cancelled; ++i) {
        if (!Step({})) {
            break;
        }
        const std::shared_ptr<IOxCvItem> item = FindItem(*written.GetItem(i));
        if (!item) {
            continue;
        }
        const auto relships = item->GetRelationshipsIterator(OxNaturesReference, OxDirectionsFromItem);
        for (relships->First(); !relships->IsDone(); relships->Next()) {
            const std::shared_ptr<IOxCvRelationship> relship = relships->GetCurrent();
            // Both ends have to be in the bundlet, since a reference to an item outside it would
            // have no target there.
            if (!relship || !FControl->IsExported(relship->GetToItemRQId())) {
                continue;
            }
            QDomElement relshipElement = OxAddChildElement(FControl->ReferenceElement, QStringLiteral("Relationship"));
            QDomElement outElement;
            relship->WriteXML(relshipElement, outElement, FControl.get());
        }
    }
}

void TOxBundletWriter::ExportKeywords()
{
    QDomElement root = FDoc.documentElement();
    QDomElement index = OxAddChildElement(root, QStringLiteral("KeywordIndex"));
    for (int i = 0; i < Keywords.Count(); ++i) {
        // The test also holds for index 0, so a cancel is noticed before the first keyword is
        // written. The partial index left by a break is not saved.
        if (i % 16 == 0 && !Step({})) {
            break;
        }
        // Records come in the order of the list, by repository and then id, so a parent with a
        // higher id than its child follows it.
        const TOxReposKwdRec& rec = Keywords.GetItem(i);
        QDomElement keyword = OxAddChildElement(index, QStringLiteral("Keyword"));
        keyword.setAttribute(QStringLiteral("reposId"), rec.ReposId);
        keyword.setAttribute(QStringLiteral("id"), QString::number(rec.Keyword.Id));
        keyword.setAttribute(QStringLiteral("parentId"), QString::number(rec.Keyword.ParentId));
        keyword.setAttribute(QStringLiteral("value"), rec.Keyword.Keyword);
    }
}

void TOxBundletWriter::ExportHighlights(QDomElement& section)
{
    // The caller's storage takes precedence over the shared one. The highlighter gets the same
    // storage that the documents are looked up in.
    TOxCustomIEHighlightStorage* storage
        = HighlightStorage != nullptr ? HighlightStorage : &DocHighlights().HighlightStorage();
    TOxHighlighter highlighter;
    highlighter.Store = storage;
    // A page keeps its highlights under its address as the browser gives it
    // (canonical); a stored page without an address under its item's
    // reference, which the import gives the new item.
    QStringList urls;
    const auto addUrl = [&urls](const QString& address) {
        QString canonical;
        CanonicalizeUrl(address.trimmed(), canonical);
        // The canonical form is listed first and so is tried first; the address as given remains
        // as a second chance when it differs.
        for (const QString& url : { canonical, address }) {
            if (!url.isEmpty() && !urls.contains(url)) {
                urls << url;
            }
        }
    };
    for (int i = 0; i < FControl->Urls.GetCount(); ++i) {
        addUrl(FControl->Urls.Get(i));
    }
    for (int i = 0; i < FControl->Exported.GetCount(); ++i) {
        // An item that is not found or is no file item gives a null pointer from the cast and is
        // passed over.
        const auto file = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(*FControl->Exported.GetItem(i)));
        if (file && file->GetUrl().trimmed().isEmpty() && file->GetIsContentStored()) {
            addUrl(GetItemReferenceUrl(*FControl->Exported.GetItem(i)));
        }
    }
    QStringList written;
    for (int i = 0; i < urls.size() && !Cancelled; ++i) {
        const QString url = urls.at(i);
        QString canonical;
        CanonicalizeUrl(url, canonical);
        // Compared in canonical form, so a page found under one spelling is not written again
        // under the other. An address joins this list only after FindDocument succeeds, which
        // leaves the second spelling its turn when the first finds nothing.
        if (written.contains(canonical)) {
            continue;
        }
        QString title;
        QString content;
        TOxDateTime lastAccessed;
        TOxDateTime lastModified;
        if (!storage->FindDocument(url, title, content, lastAccessed, lastModified)) {
            continue;
        }
        if (!Step(url)) {
            break;
        }
        written << canonical;
        QDomElement document = OxAddChildElement(section, QStringLiteral("Document"));
        document.setAttribute(QStringLiteral("url"), url);
        document.setAttribute(QStringLiteral("title"), title);
        QDomElement contentElement = OxAddChildElement(document, QStringLiteral("Content"));
        // The content is written just as FindDocument returns it. Nothing is encoded or packed
        // here, so both attributes rest on the storage delivering it in that form.
        contentElement.setAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        contentElement.setAttribute(QStringLiteral("compressed"), OxXMLBoolText(true));
        contentElement.appendChild(FDoc.createTextNode(content));
        QDomElement highlights = OxAddChildElement(document, QStringLiteral("Highlights"));
        // One highlighter serves all the pages and is emptied before each load, so that highlights
        // of the previous page do not end up under this one.
        highlighter.ClearPage();
        storage->LoadHighlights(url, &highlighter, 0);
        for (int h = 0; h < highlighter.GetHighlightCount(); ++h) {
            const TOxHighlight* highlight = highlighter.GetHighlight(h);
            QDomElement element = OxAddChildElement(highlights, QStringLiteral("Highlight"));
            element.setAttribute(QStringLiteral("instance"), QString::number(highlight->Instance));
            element.setAttribute(QStringLiteral("style"), QString::number(highlight->StyleIndex));
            element.setAttribute(QStringLiteral("flags"), QString::number(highlight->Flags));
            // Zero is expressed by leaving the attribute out, so a reader has to take a missing
            // startPoint as 0.
            if (highlight->StartPoint != 0) {
                element.setAttribute(QStringLiteral("startPoint"), QString::number(highlight->StartPoint));
            }
            OxAddChildElement(element, QStringLiteral("Text")).appendChild(FDoc.createTextNode(highlight->Text));
            if (highlight->HasTextParts()) {
                // The parts are written as a pair, FirstPart before LastPart, even if the text of
                // one is empty.
                for (const auto& [name, part] : { std::pair { QStringLiteral("FirstPart"), highlight->FirstPart },
                         std::pair { QStringLiteral("LastPart"), highlight->LastPart } }) {
                    QDomElement partElement = OxAddChildElement(element, name);
                    partElement.setAttribute(QStringLiteral("instance"), QString::number(part.Instance));
                    partElement.appendChild(FDoc.createTextNode(part.Text));
                }
            }
            // The annotation depends on its text: an image without text writes no element.
            if (!highlight->AnnotationText.isEmpty()) {
                QDomElement annotation = OxAddChildElement(element, QStringLiteral("Annotation"));
                annotation.setAttribute(QStringLiteral("imageURL"), highlight->AnnotationImage);
                annotation.appendChild(FDoc.createTextNode(highlight->AnnotationText));
            }
        }
    }
    highlighter.ClearPage();
}

QByteArray TOxBundletWriter::DocumentText() const
{
    // The declaration is put in front by hand because only the root element is passed to
    // OxXMLToText. It promises UTF-8, so the bytes that follow must be in that encoding.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n")
        + OxXMLToText(FDoc.documentElement());
}

void TOxBundletWriter::SaveFile(const QByteArray& text)
{
    QByteArray bytes = text;
    if (CompressFile) {
        TOxMemoryStream source;
        source.WriteBuffer(text);
        // Writing leaves the position at the end of the stream; it goes back to 0 so that packing
        // starts with the first byte.
        source.SetPosition(0);
        TOxMemoryStream packed;
        CompressStream(source, packed, LevelOfIndex(CompressionIndex));
        bytes = packed.Bytes();
    }
    // A failed run keeps the previous export.
    OxWriteWholeFile(DestinationPath, bytes);
}

// Reads the file back from disk and checks that it can be unpacked and parsed as XML. The content
// is not compared with FDoc. On failure message holds the reason for the caller to show.
bool TOxBundletWriter::VerifyFile(QString& message) const
{
    QByteArray text;
    // The file itself decides how it is read, not CompressFile, so the check goes by what was
    // really written.
    if (IsCompressedFile(DestinationPath)) {
        TOxMemoryStream unpacked;
        try {
            DecompressFileToStream(DestinationPath, unpacked);
        } catch (const std::exception& error) {
            message = QString::fromUtf8(error.what());
            return false;
        }
        text = unpacked.Bytes();
    } else {
        QFile file(DestinationPath);
        if (!file.open(QIODevice::ReadOnly)) {
            message = file.errorString();
            return false;
        }
        text = file.readAll();
    }
    QDomDocument doc;
    int line = 0;
    int column = 0;
    if (!doc.setContent(text, &message, &line, &column)) {
        // The parser's message is kept and extended with the position at which parsing stopped.
        message = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return false;
    }
    return true;
}

// Once the user answers All, askAll stays set and later questions with the same flag count as
// answered with yes, without a dialog.
bool TOxBundletWriter::Ask(bool& askAll, const QString& question, const QString& caption)
{
    if (askAll) {
        return true;
    }
    const int answer
        = OxMessageDlg(question.arg(caption) + QStringLiteral("\r\nDo you want to continue the operation?"), mtError,
            mbYes | mbNo | mbAll);
    if (answer == mrAll) {
        askAll = true;
    }
    // An answer other than Yes or All counts as a no.
    return answer == mrYes || answer == mrAll;
}

// Turns an error into the answer to go on or stop, asking the user where needed. ExportSelNode
// calls it directly and the control object reaches it through OnError, so a stop is also recorded
// in shared state for callers that do not read the answer.
qint32 TOxBundletWriter::HandleExportError(
    qint32 code, const std::exception* error, const QString& caption, const QDomNode& node)
{
    if (FControl) {
        FControl->LastErrorCode = code;
    }
    // Stays set when the user goes on, so an export that ran to its end can still return the code
    // of an item left out.
    ResultCode = code;
    qint32 answer = OxExpImpAnswerGoOn;
    if (code == OxExpImpErrorItemNotFound) {
        // Items not found and items refused have separate flags, so All for one kind still asks
        // about the other. A no replaces the error code with the declined result.
        if (!Ask(FNoAskNotFound, QStringLiteral("Item \"%1\" not found."), caption)) {
            ResultCode = OxExportResultDeclined;
            answer = OxExpImpAnswerStop;
        }
    } else if (code == OxExpImpErrorItemLeftOut) {
        if (!Ask(FNoAskAccess, QStringLiteral("Access denied to item \"%1\"."), caption)) {
            ResultCode = OxExportResultDeclined;
            answer = OxExpImpAnswerStop;
        }
    } else if (code != 0) {
        // Code 10 names the file by the url attribute of the node; for a null node the name is
        // empty. Other codes get the general text, followed by the exception's own message if
        // there is one.
        QString text = code == 10
            ? QStringLiteral("Error opening file (%1).\r\nCheck that the file is not in use, and that you have the "
                             "necessary permissions to open it.")
                  .arg(node.toElement().attribute(QStringLiteral("url")))
            : QStringLiteral("An error was encountered during the export operation.");
        if (error != nullptr) {
            text += QStringLiteral("\r\n") + QString::fromUtf8(error->what());
        }
        // Only Ignore lets the export go on. A stop here keeps the error code as the result,
        // unlike the two cases above.
        if (OxMessageDlg(text, mtError, mbAbort | mbIgnore) != mrIgnore) {
            answer = OxExpImpAnswerStop;
        }
    }
    if (answer == OxExpImpAnswerStop) {
        // Both flags are needed: Cancelled ends the loops of this class, Abort is what code
        // holding the control object can see.
        Cancelled = true;
        if (FControl) {
            FControl->Abort = true;
        }
    }
    return answer;
}
