#include "OxUImportRun.h"

#include "OxStreams.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString KeywordKey(const QString& reposId, qint32 id)
{
    return reposId + u',' + QString::number(id);
}

} // namespace

TOxImportRun::TOxImportRun(TOxBundletLoader& loader, std::shared_ptr<IOxCvItem> target)
    : FLoader(loader)
    , FTarget(std::move(target))
{
}

TOxImportRun::~TOxImportRun() = default;

qint32 TOxImportRun::Report(qint32 kind, const QString& text)
{
    LastErrorCode = kind;
    const qint32 answer = OnError ? OnError(kind, text) : OxExpImpAnswerStop;
    if (answer == OxExpImpAnswerStop && FControl) {
        FControl->Abort = true;
    }
    return answer;
}

bool TOxImportRun::Run()
{
    LastErrorCode = 0;
    FControl = std::make_unique<TOxImportControlObject>();
    TOxImportControlObject& control = *FControl;
    control.Flags = Flags & ~OxExpImpFlagCustomAttributes;
    control.Items = &FLoader.Items();
    control.HoldingRelships = &FLoader.HoldingRelships();
    control.EmbeddingRelships = &FEmbedding;
    control.Relships = &FRelships;
    control.SourceRQId = FLoader.DefaultRootRQId();
    control.OnError = [this](qint32 kind, const std::exception* error, const QDomNode&, const QString& text, qint32,
                          TOxExpImpControlObject&) {
        return Report(kind, error != nullptr ? QString::fromUtf8(error->what()) : text);
    };
    control.ContentFolder
        = ContentFolder.isEmpty() ? QDir::temp().filePath(QStringLiteral("ImportedFiles")) : ContentFolder;
    QDir(control.ContentFolder).removeRecursively();
    if (!QDir().mkpath(control.ContentFolder)) {
        Report(OxExpImpErrorContentFile,
            QStringLiteral("Error creating directory (%1) as a temporary holding area for imported files.")
                .arg(control.ContentFolder));
        FControl.reset();
        return false;
    }
    control.OnLinkEmbedded = [this](const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId,
                                 TOxImportControlObject&) { return LinkEmbedded(item, relshipRQId); };
    bool committed = false;
    try {
        const QDomElement root = FLoader.Document().documentElement();
        const QDomElement embedding
            = root.firstChildElement(QStringLiteral("Relationships")).firstChildElement(QStringLiteral("Embedding"));
        for (QDomElement e = embedding.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const TOxRQId relshipRQId = GetRQIdFromXMLNode(e);
            FEmbedding.SetXMLNode(relshipRQId, e);
            const TOxRQId from = GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("FromItemRQId")));
            if (TOxImpItemRQIdInfo* parent = FLoader.Items().FindItemInfo(from)) {
                parent->EmbeddingRelshipIds.Add(relshipRQId.EntityId);
            }
        }
        ImportChildren(FLoader.DefaultRootRQId(), FTarget);
        if (!control.Abort) {
            ImportReferences();
        }
        if (!control.Abort && (Flags & OxExpImpFlagKeywordIndex) != 0) {
            ImportKeywords();
        }
        if (!control.Abort && control.Files.GetCount() > 0) {
            HandleFiles();
        }
        if (!control.Abort) {
            CommitMainUpdates();
            committed = true;
        }
    } catch (const std::exception& error) {
        Report(OxImportErrorException, QString::fromUtf8(error.what()));
        control.Abort = true;
    }
    if (!committed) {
        DiscardMainUpdates();
    }
    // Also after a failure: carried files must not stay behind.
    QDir(control.ContentFolder).removeRecursively();
    FControl.reset();
    return committed;
}

void TOxImportRun::ImportChildren(const TOxRQId& fileParent, const std::shared_ptr<IOxCvItem>& parent)
{
    TOxImpItemRQIdInfo* info = FLoader.Items().FindItemInfo(fileParent);
    if (info == nullptr) {
        return;
    }
    for (int i = 0; i < info->ChildRelshipIds.GetCount() && !FControl->Abort; ++i) {
        const TOxRQId relshipRQId = MakeRQId(fileParent.ReposId, info->ChildRelshipIds.Get(i));
        const TOxImpEntityRQIdInfo* relship = FLoader.HoldingRelships().FindInfo(relshipRQId);
        if (relship == nullptr) {
            continue;
        }
        ImportNode(*relship, parent);
    }
}

void TOxImportRun::ImportNode(const TOxImpEntityRQIdInfo& relship, const std::shared_ptr<IOxCvItem>& parent)
{
    const QDomElement relshipElement = relship.XMLNode;
    const QString caption = relshipElement.attribute(QStringLiteral("caption"));
    const TOxRQId fileItem = GetRQIdFromXMLNode(relshipElement.firstChildElement(QStringLiteral("ToItemRQId")));
    TOxImpItemRQIdInfo* item = FLoader.Items().FindItemInfo(fileItem);
    if (item == nullptr) {
        Report(OxExpImpErrorItemNotFound, caption);
        return;
    }
    QDomElement element = item->XMLNode;
    bool typeRead = false;
    qint32 type = element.attribute(QStringLiteral("itemType")).toInt(&typeRead);
    if (!typeRead) {
        Report(OxExpImpErrorNoExtnType, caption);
        return;
    }
    FControl->CaptionPath.Add(caption);
    std::shared_ptr<IOxCvItem> imported;
    QDomElement outElement;
    const auto existing = FindChildRelshipByCaption(parent, OxNaturesHolding, caption, false);
    if (existing) {
        imported = FindItem(existing->GetToItemRQId());
        if (!imported) {
            Report(OxExpImpErrorItemNotFound, caption);
        } else if (imported->GetItemType() != type) {
            Report(OxImportErrorTypeClash, caption);
            imported.reset();
        } else {
            if (item->NewRQId.EntityId.isEmpty()) {
                item->NewRQId = imported->GetRQId();
            }
            FRelships.SetNewRQId(relship.FileRQId, existing->GetRQId());
            if ((Flags & OxExpImpFlagOverwrite) != 0) {
                imported->ReadXML(element, outElement, FControl.get());
            }
        }
    } else if (item->NewRQId.EntityId.isEmpty()) {
        std::shared_ptr<IOxCvRelationship> held;
        CreateChildItemOfType(quint8(type), parent, caption, imported, held, OxNatureHolding);
        item->NewRQId = imported->GetRQId();
        FRelships.SetNewRQId(relship.FileRQId, held->GetRQId());
        imported->ReadXML(element, outElement, FControl.get());
    } else {
        // Met a second time: one more place for the item imported before.
        imported = FindItem(item->NewRQId);
        if (imported) {
            auto place = FindRelshipToItem(parent, imported->GetRQId(), OxNaturesHolding);
            if (!place) {
                std::shared_ptr<IOxCvItem> unused;
                std::shared_ptr<IOxCvRelationship> held;
                const auto first = GetItemHoldingRelship(imported, false);
                if (first) {
                    auto copy = first->Clone(NewGUIDString());
                    copy->SetFromItemRQId(parent->GetRQId());
                    copy->SetCaption(caption);
                    parent->GetChildRelationships().AddRelationship(copy);
                }
            }
        }
        imported.reset();
    }
    if (imported && !FControl->Abort) {
        ImportChildren(fileItem, imported);
    }
    FControl->CaptionPath.Delete(FControl->CaptionPath.GetCount() - 1);
}

bool TOxImportRun::LinkEmbedded(const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId)
{
    const TOxImpEntityRQIdInfo* relship = FEmbedding.FindInfo(relshipRQId);
    if (relship == nullptr) {
        Report(OxImportErrorNoEmbedding, RQIdToStr(relshipRQId));
        return false;
    }
    const QString caption = relship->XMLNode.attribute(QStringLiteral("caption"));
    const TOxRQId fileItem = GetRQIdFromXMLNode(relship->XMLNode.firstChildElement(QStringLiteral("ToItemRQId")));
    TOxImpItemRQIdInfo* info = FLoader.Items().FindItemInfo(fileItem);
    if (info == nullptr) {
        Report(OxExpImpErrorItemNotFound, RQIdToStr(fileItem));
        return false;
    }
    QDomElement element = info->XMLNode;
    std::shared_ptr<IOxCvItem> child;
    std::shared_ptr<IOxCvRelationship> embedded;
    FControl->CaptionPath.Add(caption);
    CreateChildItemOfType(quint8(element.attribute(QStringLiteral("itemType")).toInt()), item, caption, child, embedded,
        OxNatureEmbedding);
    info->NewRQId = child->GetRQId();
    FRelships.SetNewRQId(relship->FileRQId, embedded->GetRQId());
    QDomElement outElement;
    child->ReadXML(element, outElement, FControl.get());
    FControl->CaptionPath.Delete(FControl->CaptionPath.GetCount() - 1);
    return !FControl->Abort;
}

void TOxImportRun::ImportReferences()
{
    const QDomElement reference = FLoader.Document()
                                      .documentElement()
                                      .firstChildElement(QStringLiteral("Relationships"))
                                      .firstChildElement(QStringLiteral("Reference"));
    for (QDomElement e = reference.firstChildElement(); !e.isNull() && !FControl->Abort; e = e.nextSiblingElement()) {
        if (e.attribute(QStringLiteral("relationshipType")) != QStringLiteral("0")) {
            continue;
        }
        const TOxRQId from
            = FLoader.Items().GetNewRQId(GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("FromItemRQId"))));
        const TOxRQId to
            = FLoader.Items().GetNewRQId(GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("ToItemRQId"))));
        const auto source = from.EntityId.isEmpty() ? nullptr : FindItem(from);
        const auto target = to.EntityId.isEmpty() ? nullptr : FindItem(to);
        if (!source || !target || FindRelshipToItem(source, to, OxNaturesReference)) {
            continue;
        }
        const auto place = GetItemHoldingRelship(target, false);
        if (!place) {
            continue;
        }
        auto added = place->Clone(NewGUIDString());
        added->SetFromItemRQId(from);
        added->SetRelationshipNature(OxNatureReference);
        added->SetCaption(e.attribute(QStringLiteral("caption")));
        source->GetChildRelationships().AddRelationship(added);
    }
}

void TOxImportRun::HandleFiles()
{
    TOxImpFileInfoList& files = FControl->Files;
    QList<bool> accepted(files.GetCount(), true);
    if (OnAcceptFiles) {
        OnAcceptFiles(files, accepted);
    }
    for (int i = 0; i < files.GetCount() && !FControl->Abort; ++i) {
        const TOxImpFileInfo* info = files.GetItem(i);
        const QString path = QDir(FControl->ContentFolder).filePath(info->FileName);
        const std::shared_ptr<IOxCvItem> item = FindItem(info->ItemRQId);
        const bool taken = accepted.value(i) && QFileInfo(path).isFile();
        if (taken && item) {
            auto fileItem = std::dynamic_pointer_cast<IOxCvFileItem>(item);
            auto docItem = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
            // Local files keep their address; placing them is not done here.
            if (docItem && !(fileItem && fileItem->GetIsLocalFile())) {
                TOxFileStream source(path, fmOpenRead);
                docItem->SetContentFromStream(source, source.GetSize());
            }
        }
        QFile::remove(path);
    }
}

qint32 TOxImportRun::NewKeywordId(const QString& reposId, qint32 fileId, QHash<QString, qint32>& done)
{
    if (fileId == OxTopKeywordParentId) {
        return OxTopKeywordParentId;
    }
    const QString key = KeywordKey(reposId, fileId);
    if (done.contains(key)) {
        return done.value(key);
    }
    const auto found = FKeywords.constFind(key);
    if (found == FKeywords.constEnd()) {
        throw EOxImportException(QStringLiteral("Keyword %1 is missing from the bundlet.").arg(fileId));
    }
    // Guards a file whose keywords form a loop.
    done.insert(key, OxTopKeywordParentId);
    const qint32 parentId = NewKeywordId(reposId, found->second, done);
    TOxKeywordIndexNode node;
    node.SetAllReposContext(FTarget->GetAllReposContext());
    node.SetInfoSvcs(FTarget->GetInfoSvcs());
    node.Keyword = found->first;
    node.SetParentKwdId(parentId);
    node.KwdId = 0;
    node.Load();
    done.insert(key, node.KwdId);
    return node.KwdId;
}

void TOxImportRun::ImportKeywords()
{
    const QDomElement index = FLoader.Document().documentElement().firstChildElement(QStringLiteral("KeywordIndex"));
    for (QDomElement e = index.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        FKeywords.insert(KeywordKey(e.attribute(QStringLiteral("reposId")), e.attribute(QStringLiteral("id")).toInt()),
            { e.attribute(QStringLiteral("value")), e.attribute(QStringLiteral("parentId")).toInt() });
    }
    // A used keyword brings its ancestors, so that it keeps its place.
    QHash<QString, qint32> done;
    for (int i = 0; i < FControl->KeywordRefs.GetCount() && !FControl->Abort; ++i) {
        const TOxImpKeywordExtnRec* ref = FControl->KeywordRefs.GetItem(i);
        const qint32 newId = NewKeywordId(ref->ReposId, ref->KwdId, done);
        const std::shared_ptr<IOxCvItem> item = FindItem(MakeRQId(FTarget->GetRepositoryId(), ref->ItemId));
        if (!item || newId == OxTopKeywordParentId) {
            continue;
        }
        TOxKeywordIndexNode node;
        node.SetAllReposContext(FTarget->GetAllReposContext());
        node.SetInfoSvcs(FTarget->GetInfoSvcs());
        node.KwdId = newId;
        node.Keyword = FKeywords.value(KeywordKey(ref->ReposId, ref->KwdId)).first;
        node.StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
    }
    CommitReposUpdates(FTarget->GetInfoSvcs(), FTarget->GetAllReposContext());
}
