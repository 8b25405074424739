#include "OxUCvRepository.h"

#include "OxUHashTable.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <array>

QString RepositoryErrorText(int errorCode)
{
    static const std::array<const char*, 15> texts = {
        "Ok.",
        "Unspecified Error.",
        "System Error.",
        "No repository agent configured.",
        "Invalid session handle.",
        "Invalid parameter.",
        "Not found.",
        "Invalid handle.",
        "Unable to connect.",
        "Communications failure.",
        "Invalid response.",
        "Access denied.",
        "Invalid operation.",
        "Invalid configuration.",
        "Insufficient buffer.",
    };
    const int code = errorCode & 0x7F;
    if (code < int(texts.size()))
        return QString::fromLatin1(texts[code]);
    return QStringLiteral("Unexpected error");
}

EOxRepositoryException::EOxRepositoryException(const QString& message, int errorCode)
    : EOxCvException(message, errorCode)
{
}

TOxRepositoryError EOxRepositoryException::GetRepositoryError() const
{
    const int code = ErrorCode();
    if (code < reOk || code > OxMaxRepositoryError)
        throw EOxCvException(QStringLiteral("ErrorCode is not a valid Repository Error value (%1)").arg(code), code);
    return TOxRepositoryError(code);
}

// ---- TOxWordIndexList ----

TOxWordIndexList::TOxWordIndexList()
{
    SetOwnsItems(true);
    Sorted = true;
    Duplicates = dupAccept;
    SortCompare = [](const TOxWordIndexRec* a, const TOxWordIndexRec* b) { return a->TextId.compare(b->TextId); };
}

TOxWordIndexList::~TOxWordIndexList()
{
    Clear();
}

bool TOxWordIndexList::FindTextId(const QString& textId, int& index) const
{
    if (!Sorted)
        throw EListError(QStringLiteral("TOxWordIndexList.FindTextId List must be sorted."));
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const QString& entry = FList[middle]->TextId;
            return Descending ? textId.compare(entry) : entry.compare(textId);
        },
        index);
}

bool TOxWordIndexList::HoldsTextId(const QString& textId) const
{
    int index = 0;
    if (Sorted)
        return FindTextId(textId, index);
    for (const TOxWordIndexRec* rec : FList)
        if (rec && rec->TextId == textId)
            return true;
    return false;
}

int TOxWordIndexList::AddCopy(const TOxWordIndexRec& rec)
{
    return Add(new TOxWordIndexRec(rec));
}

void TOxWordIndexList::Assign(const TOxWordIndexList& source, int op, const TOxWordIndexList* second)
{
    if (second) {
        Assign(source, laCopy);
        Assign(*second, op);
        return;
    }
    // Assigning a list onto itself leaves nothing to combine with.
    if (&source == this) {
        if (op == laXor || op == laSrcUnique || op == laDestUnique)
            Clear();
        return;
    }
    switch (op) {
    case laCopy:
        Clear();
        SetCapacity(source.GetCount());
        for (const TOxWordIndexRec* rec : source)
            if (rec)
                AddCopy(*rec);
        break;
    case laAnd:
        for (int i = GetCount() - 1; i >= 0; --i)
            if (!FList[i] || !source.HoldsTextId(FList[i]->TextId))
                Delete(i);
        break;
    case laOr: {
        QList<const TOxWordIndexRec*> lacking;
        for (const TOxWordIndexRec* rec : source)
            if (rec && !HoldsTextId(rec->TextId))
                lacking.append(rec);
        for (const TOxWordIndexRec* rec : lacking)
            AddCopy(*rec);
        break;
    }
    case laXor: {
        QList<const TOxWordIndexRec*> lacking;
        for (const TOxWordIndexRec* rec : source)
            if (rec && !HoldsTextId(rec->TextId))
                lacking.append(rec);
        for (int i = GetCount() - 1; i >= 0; --i)
            if (FList[i] && source.HoldsTextId(FList[i]->TextId))
                Delete(i);
        if (GetCapacity() < GetCount() + int(lacking.size()))
            SetCapacity(GetCount() + int(lacking.size()));
        for (const TOxWordIndexRec* rec : lacking)
            AddCopy(*rec);
        break;
    }
    case laSrcUnique: {
        QList<const TOxWordIndexRec*> lacking;
        for (const TOxWordIndexRec* rec : source)
            if (rec && !HoldsTextId(rec->TextId))
                lacking.append(rec);
        Clear();
        for (const TOxWordIndexRec* rec : lacking)
            AddCopy(*rec);
        break;
    }
    case laDestUnique:
        for (int i = GetCount() - 1; i >= 0; --i)
            if (FList[i] && source.HoldsTextId(FList[i]->TextId))
                Delete(i);
        break;
    default:
        break;
    }
}

void TOxWordIndexList::MoveItemsFrom(TOxWordIndexList& other)
{
    if (&other == this)
        return;
    while (TOxWordIndexRec* rec = other.ExtractFirst())
        Add(rec);
    // Null entries of the other list carry nothing worth moving.
    other.Clear();
}

// ---- TOxKeywordIndexRecList ----

TOxKeywordIndexRecList::TOxKeywordIndexRecList()
{
    SetOwnsItems(true);
    Sorted = true;
    Duplicates = dupAccept;
    // Compared, not subtracted: a difference of two ids may overflow.
    SortCompare = [](const TOxKeywordIndexRec* a, const TOxKeywordIndexRec* b) {
        return a->Id < b->Id ? -1 : (a->Id > b->Id ? 1 : 0);
    };
}

TOxKeywordIndexRecList::~TOxKeywordIndexRecList()
{
    Clear();
}

bool TOxKeywordIndexRecList::FindKwdId(qint32 kwdId, int& index) const
{
    if (!Sorted)
        throw EOxRepositoryException(QStringLiteral("TOxKeywordIndexRecList.FindKwdId: List must be sorted"), reOk);
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const qint32 entry = FList[middle]->Id;
            const int c = entry < kwdId ? -1 : (entry > kwdId ? 1 : 0);
            return Descending ? -c : c;
        },
        index);
}

// ---- TOxIndexServiceList ----

TOxIndexServiceList::TOxIndexServiceList()
{
    SetOwnsItems(true);
}

TOxIndexServiceList::~TOxIndexServiceList()
{
    Clear();
}

TOxIndexServiceReq* TOxIndexServiceList::GetLast() const
{
    return GetCount() == 0 ? nullptr : Last();
}

// ---- Change descriptors ----

TOxCvReposChangeDescriptor::TOxCvReposChangeDescriptor(quint8 changeKind)
    : ChangeKind(changeKind)
{
}

TOxCvReposChangeDescriptor::~TOxCvReposChangeDescriptor() = default;

TOxChangeItem* TOxCvReposChangeDescriptor::AddItem(quint8 entityKind, const TOxRQId& entityId, qint32 typeCode,
    quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature, quint8 flag)
{
    auto item = std::make_unique<TOxChangeItem>();
    item->EntityKind = entityKind;
    item->EntityId = entityId;
    item->TypeCode = typeCode;
    item->ChangeKind = changeKind;
    item->FromId = fromId;
    item->ToId = toId;
    item->Nature = nature;
    item->Flag = flag;
    TOxChangeItem* result = item.get();
    Items.Add(item.release());
    return result;
}

TOxCvReposChangeDescriptorList::TOxCvReposChangeDescriptorList()
    : TOxObjectList<TOxCvReposChangeDescriptor>(true)
{
}

TOxCvReposChangeDescriptorList::~TOxCvReposChangeDescriptorList()
{
    Clear();
}

TOxCvReposChangeEventQueue::TOxCvReposChangeEventQueue() = default;

TOxCvReposChangeEventQueue::~TOxCvReposChangeEventQueue()
{
    Clear();
}

std::size_t TOxCvReposChangeEventQueue::TRQIdHash::operator()(const TOxRQId& id) const
{
    // Entity ids are GUIDs, and nearly all notices name one repository: the
    // entity id alone spreads them, and the key's equality tells repositories
    // apart.
    return TOxHashTable::SlotHash(id.EntityId);
}

int TOxCvReposChangeEventQueue::GetCount() const
{
    std::lock_guard lock(FLock);
    return int(FList.size());
}

void TOxCvReposChangeEventQueue::Add(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor)
{
    if (!descriptor)
        return;
    std::lock_guard lock(FLock);
    Merge(std::move(descriptor));
}

void TOxCvReposChangeEventQueue::AddChange(quint8 entityKind, const TOxRQId& entityId, qint32 typeCode,
    quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature, quint8 flag)
{
    std::lock_guard lock(FLock);
    const auto entity = FByEntity.find(entityId);
    if (entity != FByEntity.end() && MergedAway(changeKind, entity->second->Descriptor->ChangeKind))
        return;
    auto descriptor = std::make_unique<TOxCvReposChangeDescriptor>(changeKind);
    descriptor->AddItem(entityKind, entityId, typeCode, changeKind, fromId, toId, nature, flag);
    Merge(std::move(descriptor));
}

std::unique_ptr<TOxCvReposChangeDescriptor> TOxCvReposChangeEventQueue::ExtractFirst()
{
    std::lock_guard lock(FLock);
    if (FList.empty())
        return nullptr;
    std::unique_ptr<TOxCvReposChangeDescriptor> first = std::move(FList.front().Descriptor);
    if (first->Items.GetCount() == 1) {
        // The oldest of the queue is the oldest of its entity.
        const TNotices::iterator oldest = FList.begin();
        Q_ASSERT(oldest->Older == FList.end());
        if (oldest->Newer != FList.end())
            oldest->Newer->Older = FList.end();
        else
            FByEntity.erase(first->Items.GetItem(0)->EntityId);
    }
    FList.pop_front();
    return first;
}

void TOxCvReposChangeEventQueue::Clear()
{
    std::lock_guard lock(FLock);
    FByEntity.clear();
    FList.clear();
}

void TOxCvReposChangeEventQueue::RemoveLatest(TNotices::iterator notice)
{
    const auto entity = FByEntity.find(notice->Descriptor->Items.GetItem(0)->EntityId);
    Q_ASSERT(entity != FByEntity.end() && entity->second == notice);
    if (notice->Older != FList.end()) {
        entity->second = notice->Older;
        notice->Older->Newer = FList.end();
    } else
        FByEntity.erase(entity);
    FList.erase(notice);
}

void TOxCvReposChangeEventQueue::Append(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, bool existedBefore)
{
    const bool indexed = descriptor->Items.GetCount() == 1;
    FList.push_back({ std::move(descriptor), existedBefore, FList.end(), FList.end() });
    if (!indexed)
        return;
    const TNotices::iterator added = std::prev(FList.end());
    const auto [entity, first] = FByEntity.try_emplace(added->Descriptor->Items.GetItem(0)->EntityId, added);
    if (!first) {
        added->Older = entity->second;
        entity->second->Newer = added;
        entity->second = added;
    }
}

// The new descriptor is of the same entity, so the index stays as it is.
void TOxCvReposChangeEventQueue::ReplaceAt(
    TNotices::iterator notice, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, bool existedBefore)
{
    notice->Descriptor = std::move(descriptor);
    notice->ExistedBefore = existedBefore;
}

// A notice of an entity whose latest queued notice already tells observers
// as much (added, gone, or changed more widely) is dropped.
bool TOxCvReposChangeEventQueue::MergedAway(quint8 newKind, quint8 queuedKind)
{
    switch (newKind) {
    case OxReposChangeAdded:
        return queuedKind != OxReposChangeDeleted && queuedKind != OxReposChangeCAttribType
            && queuedKind != OxReposChangeModified;
    case OxReposChangeModified:
        return queuedKind != 2 && queuedKind != OxReposChangeCAttribType && queuedKind != OxReposChangeModified;
    case OxReposChangeCAttribType:
        return queuedKind != 2 && queuedKind != OxReposChangeCAttribType;
    default:
        return false;
    }
}

void TOxCvReposChangeEventQueue::Merge(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor)
{
    if (descriptor->Items.GetCount() != 1) {
        Append(std::move(descriptor));
        return;
    }
    const auto entity = FByEntity.find(descriptor->Items.GetItem(0)->EntityId);
    if (entity == FByEntity.end()) {
        Append(std::move(descriptor));
        return;
    }
    const TNotices::iterator queued = entity->second;

    const quint8 newKind = descriptor->ChangeKind;
    const quint8 queuedKind = queued->Descriptor->ChangeKind;
    if (MergedAway(newKind, queuedKind))
        return;
    switch (newKind) {
    case 0:
    case 1:
        ReplaceAt(queued, std::move(descriptor));
        break;
    case 2:
        if (queuedKind == 2)
            RemoveLatest(queued);
        Append(std::move(descriptor));
        break;
    case OxReposChangeAdded:
        if (queuedKind == OxReposChangeDeleted) {
            RemoveLatest(queued);
            Append(std::move(descriptor), true);
        } else {
            // A change was announced, so the entity existed before.
            ReplaceAt(queued, std::move(descriptor), true);
        }
        break;
    case OxReposChangeDeleted: {
        // An entity added within this transaction vanishes unseen; any other
        // earlier notice gives way to the deletion, which observers must hear
        // of (dropping it would announce an entity that no longer exists).
        const bool cancelsAddition = queuedKind == OxReposChangeAdded && !queued->ExistedBefore;
        RemoveLatest(queued);
        if (!cancelsAddition)
            Append(std::move(descriptor));
        break;
    }
    case OxReposChangeCAttribType:
        if (queuedKind == OxReposChangeCAttribType)
            RemoveLatest(queued);
        Append(std::move(descriptor));
        break;
    case OxReposChangeModified:
        if (queuedKind != 2)
            RemoveLatest(queued);
        Append(std::move(descriptor));
        break;
    default:
        break;
    }
    // Whatever was not kept is freed by the unique_ptr.
}

// ---- Search criteria ----

TOxCvReposSearchCriterium::TOxCvReposSearchCriterium()
    : Nested(true)
{
}

TOxCvReposSearchCriterium::~TOxCvReposSearchCriterium() = default;

// ---- Filters ----

TOxRecordFilter& TOxRecordFilter::Add(const QString& field, TOxFilterOperator op, const QVariant& value)
{
    Conditions.append(TOxFilterCondition { field, op, value });
    return *this;
}

namespace {

bool IsTextValue(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

bool IsComparableValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return true;
    default:
        return false;
    }
}

} // namespace

void TOxRecordFilter::Validate(const QStringList& allowedFields) const
{
    for (const TOxFilterCondition& condition : Conditions) {
        const auto refuse = [&](const QString& why) {
            throw EOxRepositoryException(
                QStringLiteral("Invalid filter condition on \"%1\": %2").arg(condition.Field, why), reInvalidParameter);
        };
        if (!allowedFields.contains(condition.Field))
            refuse(QStringLiteral("unknown field"));
        if (condition.Operator > fopEndsWith)
            refuse(QStringLiteral("unknown operator"));
        if (condition.Value.isNull()) {
            if (condition.Operator != fopEqual && condition.Operator != fopNotEqual)
                refuse(QStringLiteral("no value"));
            continue;
        }
        if (condition.Operator >= fopContains && !IsTextValue(condition.Value))
            refuse(QStringLiteral("a text pattern needs a text value"));
        if (!IsComparableValue(condition.Value))
            refuse(QStringLiteral("unsupported value type"));
    }
}

QStringList TaskFilterFields()
{
    return { QStringLiteral("Id"), QStringLiteral("StartDate"), QStringLiteral("FinishDate"),
        QStringLiteral("ActualStartDate"), QStringLiteral("ActualFinishDate"), QStringLiteral("Status"),
        QStringLiteral("Priority"), QStringLiteral("PercentCmpl"), QStringLiteral("TaskFlags"),
        QStringLiteral("TaskOwnerName"), QStringLiteral("TaskOwnerId") };
}

QStringList HighlightFilterFields()
{
    return { QStringLiteral("HltId"), QStringLiteral("Instance"), QStringLiteral("Style"), QStringLiteral("HltFlags"),
        QStringLiteral("CreationDate"), QStringLiteral("URL"), QStringLiteral("AnnotImageURL"),
        QStringLiteral("HighlightedText"), QStringLiteral("FirstPartText"), QStringLiteral("FirstPartInstance"),
        QStringLiteral("LastPartText"), QStringLiteral("LastPartInstance"), QStringLiteral("StartPoint"),
        QStringLiteral("EndPoint"), QStringLiteral("AnnotText") };
}

QStringList HighlightedDocFilterFields()
{
    return { QStringLiteral("DocId"), QStringLiteral("URL"), QStringLiteral("PageTitle"), QStringLiteral("PageContent"),
        QStringLiteral("LastAccessed"), QStringLiteral("LastModified") };
}

namespace {

// Counts what a listing gives by reading it in pages.
template <typename TRec> qint32 CountByPages(const std::function<void(qint32 start, qint32 count, QList<TRec>&)>& list)
{
    constexpr qint32 page = 1000;
    qint32 total = 0;
    for (;;) {
        QList<TRec> recs;
        list(total, page, recs);
        total += qint32(recs.size());
        if (recs.size() < page)
            return total;
    }
}

} // namespace

qint32 IOxCvRepository::CountHighlights(qint32 session, const TOxRecordFilter& filter)
{
    if (filter.IsEmpty())
        return GetHighlightCount(session);
    return CountByPages<TOxHighlightRec>([&](qint32 start, qint32 count, QList<TOxHighlightRec>& recs) {
        ListHighlights(session, start, count, 0, filter, false, recs);
    });
}

qint32 IOxCvRepository::CountHighlightedDocs(qint32 session, const TOxRecordFilter& filter)
{
    if (filter.IsEmpty())
        return GetHighlightedDocCount(session);
    return CountByPages<TOxHighlightedDocRec>([&](qint32 start, qint32 count, QList<TOxHighlightedDocRec>& recs) {
        ListHighlightedDocs(session, start, count, false, 0, filter, false, recs);
    });
}

// ---- System items ----

bool IsRepositoryRootId(const QString& entityId)
{
    return entityId == OxRootItemId;
}

bool IsSpecialFolderId(const QString& entityId)
{
    return entityId == OxDeletedItemsFolderId || entityId == OxAttributesFolderId || entityId == OxAttributeSetsFolderId
        || entityId == OxLockedItemsFolderId || entityId == OxFolderWatchesFolderId
        || entityId == OxReferenceFormatsFolderId;
}

bool IsSystemItemId(const QString& entityId)
{
    return IsRepositoryRootId(entityId) || IsSpecialFolderId(entityId) || entityId == OxAdministrationFolderId
        || entityId == OxTemplatesFolderId || entityId == OxSearchesFolderId || entityId == OxUnfiledItemsFolderId;
}
