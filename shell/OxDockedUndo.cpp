/*
 * Snapshots an item before a docked form changes it, and exchanges snapshot and item on undo and
 * redo. The Before calls push an entry onto the undo controller; the controller later calls Undo
 * or Redo, which both end in UndoDockedFormChange, so one exchange serves both directions. If it
 * fails, Swap has the controller move the entry back, with FReturning set so that this second call
 * does no work, and then reports through OnError.
 */
#include "OxDockedUndo.h"

#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUKeywordEditModel.h"

namespace {

bool Running()
{
    return AppServices() && AppServices()->GetAppState() == apsRunning;
}

TOxInfoSvcs* InfoSvcsOf(const TOxRQId& itemRQId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    return controller ? controller->FindInfoSvcs(itemRQId.ReposId) : nullptr;
}

void Push(TOxBasicUndoAction* action)
{
    AppServices()->UndoCtlr().AddAction(action);
}

} // namespace

TOxDockedUndoData::~TOxDockedUndoData() = default;

TOxDockedUndo::TOxDockedUndo(TOxAllRepositoriesContext* context, QObject* parent)
    : QObject(parent)
    , FContext(context)
{
}

TOxDockedUndo::~TOxDockedUndo() = default;

void TOxDockedUndo::BeforeAttributesChange(QObject* form, const TOxRQId& itemRQId)
{
    if (!Running() || itemRQId == NullRQId)
        return;
    TOxInfoSvcs* infoSvcs = InfoSvcsOf(itemRQId);
    if (!infoSvcs)
        throw Exception(QStringLiteral("TFormMain.FormItemCAttribValuesBeforeContentChange: Repository not found."));
    // Data and action stay in unique_ptrs until the snapshot is complete, so a throw from Load
    // frees them and no half-filled entry reaches the controller.
    auto data = std::make_unique<TOxDockedUndoData>(TOxDockedUndoData::ukAttributes);
    data->ItemRQId = itemRQId;
    data->Form = form;
    data->Attributes = std::make_unique<TOxCvItemCAttribAllSetsValues>(FContext, infoSvcs);
    data->Attributes->SetItemId(itemRQId.EntityId);
    data->Attributes->Load();
    auto action = std::make_unique<TOxBasicUndoAction>(GetLocalizedText(661, QStringLiteral("Attributes change")));
    action->SetTarget(this);
    action->SetUndoData(std::move(data));
    Push(action.release());
}

void TOxDockedUndo::BeforeKeywordsChange(QObject* form, const TOxRQId& itemRQId)
{
    if (!Running() || itemRQId == NullRQId)
        return;
    TOxInfoSvcs* infoSvcs = InfoSvcsOf(itemRQId);
    if (!infoSvcs)
        throw Exception(QStringLiteral("TFormMain.FormItemKeywordsBeforeContentChange: Repository not found."));
    auto data = std::make_unique<TOxDockedUndoData>(TOxDockedUndoData::ukKeywords);
    data->ItemRQId = itemRQId;
    data->Form = form;
    data->KeywordLines = OxLoadItemKeywordLines(FContext, infoSvcs, itemRQId.EntityId);
    auto action = std::make_unique<TOxBasicUndoAction>(GetLocalizedText(662, QStringLiteral("Keywords change")));
    action->SetTarget(this);
    action->SetUndoData(std::move(data));
    Push(action.release());
}

void TOxDockedUndo::Undo(TOxBasicUndoAction* action)
{
    // The controller call that Swap makes after a failure can arrive here again for the same
    // entry; exchanging it then would repeat the step that just failed.
    if (!FReturning)
        Swap(action, true);
}

void TOxDockedUndo::Redo(TOxBasicUndoAction* action)
{
    if (!FReturning)
        Swap(action, false);
}

void TOxDockedUndo::Swap(TOxBasicUndoAction* action, bool undo)
{
    QString message;
    try {
        UndoDockedFormChange(action);
        return;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    // The controller moved the entry before calling; the opposite move takes
    // it back (passing this target by) so that the step can be tried again.
    // A member of a closed group moves with its group and stays.
    TOxUndoList* owner = action->GetOwner();
    const TOxUndoGroup* group = owner ? owner->AsGroup() : nullptr;
    if (owner && (!group || group->Open) && AppServices()) {
        // The flag is cleared on both ways out; left set, it would turn later undo and redo steps
        // into no-ops.
        FReturning = true;
        try {
            if (undo)
                AppServices()->UndoCtlr().Redo();
            else
                AppServices()->UndoCtlr().Undo();
        } catch (...) {
            FReturning = false;
            throw;
        }
        FReturning = false;
    }
    // Comes last, so an entry that can go back has been moved before the handler runs.
    if (OnError)
        OnError(message);
}

void TOxDockedUndo::UndoDockedFormChange(TOxBasicUndoAction* action)
{
    // A null action, missing data or another kind of undo data casts to null and returns normally,
    // which Swap treats as success.
    auto* data = dynamic_cast<TOxDockedUndoData*>(action ? action->GetUndoData() : nullptr);
    if (!data || !Running())
        return;
    try {
        if (data->Kind == TOxDockedUndoData::ukAttributes)
            SwapAttributes(*data);
        else
            SwapKeywords(*data);
    } catch (...) {
        try {
            DiscardUpdates();
        } catch (...) {
            // The swap's own error is the one to report.
        }
        // Rethrows the swap's exception, not one from DiscardUpdates, which the inner handler has
        // already finished with.
        throw;
    }
}

void TOxDockedUndo::SwapAttributes(TOxDockedUndoData& data)
{
    if (!data.Attributes)
        return;
    TOxInfoSvcs* infoSvcs = InfoSvcsOf(data.ItemRQId);
    if (!infoSvcs)
        throw Exception(QStringLiteral("TFormMain.UndoDockedFormChange: Repository not found."));
    // Store works on a copy, so the entry's own values stay untouched if it or the commit fails.
    auto snapshot = std::make_unique<TOxCvItemCAttribAllSetsValues>(FContext, infoSvcs);
    snapshot->Assign(*data.Attributes);
    auto current = std::make_unique<TOxCvItemCAttribAllSetsValues>(FContext, infoSvcs);
    current->SetItemId(data.ItemRQId.EntityId);
    // Read before Store, which overwrites these values. With A in the entry and B in the item,
    // undo leaves A in the item and B in the entry, and redo exchanges them back.
    current->Load();
    snapshot->Store();
    CommitUpdates();
    data.Attributes = std::move(current);
}

void TOxDockedUndo::SwapKeywords(TOxDockedUndoData& data)
{
    const std::shared_ptr<IOxCvItem> item = FindItem(data.ItemRQId);
    if (!item)
        RaiseItemNotFound(data.ItemRQId);
    // The present lines must be read before the store replaces them; they become the entry's state
    // only once it has returned.
    const QStringList current = OxLoadItemKeywordLines(item->GetAllReposContext(), item->GetInfoSvcs(), item->GetId());
    // One transaction: an error leaves the item's keywords as they were.
    OxStoreItemKeywordLines(*item, data.KeywordLines);
    data.KeywordLines = current;
}
#include "moc_OxDockedUndo.cpp"
