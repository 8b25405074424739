/*
 * Keeps docked forms in step with the focused relationship and with changes to repository content.
 * After Subscribe, notices arrive in ObjectChanged, which hands them to FocusChanged or, when
 * Concerns accepts them, to ContentChanged. Work that must wait, because an update batch is open
 * or the form cannot take focus, is remembered in FRefreshPending, with any new target in
 * FPendingRQId and FFocusPending, and is carried out by EndUpdate or UpdateIfPending. The keyword
 * and attribute observers differ in what concerns them and how they refresh.
 */
#include "OxFormSync.h"

#include "OxLocalize.h"
#include "OxMetaData.h"
#include "OxUAppServices.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"

namespace {

const QString FocusedTopic = QStringLiteral("FocusedCvRelship");
const QString ContentTopic = QStringLiteral("RepositoriesContent");

bool Running()
{
    return AppServices() && AppServices()->GetAppState() == apsRunning;
}

} // namespace

// Filled step by step: an early return or exception keeps what was found so far. If the
// relationship is found but its item is not, Caption and ItemRQId are set while ItemExists is not.
TOxFocusedItem OxResolveFocusedItem(const TOxRQId& relshipRQId)
{
    TOxFocusedItem focused;
    focused.RelshipRQId = relshipRQId;
    if (relshipRQId == NullRQId)
        return focused;
    try {
        const std::shared_ptr<IOxCvRelationship> relship = FindRelship(relshipRQId);
        if (!relship)
            return focused;
        focused.RelshipExists = true;
        focused.Caption = relship->GetCaption();
        focused.ItemRQId = relship->GetToItemRQId();
        if (focused.ItemRQId == NullRQId)
            return focused;
        const std::shared_ptr<IOxCvItem> item = FindItem(focused.ItemRQId);
        if (!item)
            return focused;
        focused.ItemExists = true;
        focused.InfoSvcs = item->GetInfoSvcs();
        focused.ReadOnlyFlag = item->GetReadOnly();
        focused.CanChange = CheckItemAccess(item, 2);
    } catch (...) {
        // A missing relationship or item only empties the title and locks editing.
    }
    return focused;
}

TOxDockedFormObserver::~TOxDockedFormObserver()
{
    if (TOxObsChangeCtlr* controller = ExistingObsChangeCtlr())
        controller->Unregister(this);
}

void TOxDockedFormObserver::Subscribe()
{
    GetObsChangeCtlr()->Register(FocusedTopic, this, OxChangeKinds({ 2 }));
    GetObsChangeCtlr()->Register(ContentTopic, this, OxChangeKinds({ 0, 1, 3, 4, 5, 6 }));
}

void TOxDockedFormObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    TOxObsChangeCtlrObserver::ObjectChanged(topic, kind, change);
    if (!Running() || !FForm)
        return;
    if (topic == FocusedTopic) {
        auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change);
        if (focused && kind == 2)
            FocusChanged(focused->RelshipId);
        return;
    }
    if (topic == ContentTopic)
        OxForEachChangeItem(change, [this](const TOxChangeItem& item) {
            if (FForm && Concerns(item))
                ContentChanged(item);
        });
}

void TOxDockedFormObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    // The base handles this end first, so with nested batches the work waits for depth 0. If the
    // form cannot take focus, the flags stay set for UpdateIfPending, which does not ask for that.
    if (FForm && GetUpdateDepth() == 0 && FRefreshPending && FForm->CanFocus())
        RunPending();
}

void TOxDockedFormObserver::UpdateIfPending()
{
    if (FForm && GetUpdateDepth() == 0 && FRefreshPending)
        RunPending();
}

void TOxDockedFormObserver::ApplyPendingFocus()
{
    if (!FFocusPending)
        return;
    // Only the newest target is kept, so moving from A to B to C within a batch loads C alone. It
    // is resolved here, not when the focus moved, so the form gets the item's present state.
    FFocusPending = false;
    FForm->SetRelship(OxResolveFocusedItem(FPendingRQId));
}

void TOxDockedFormObserver::ShowTitle(const QString& title)
{
    if (SetTitle)
        SetTitle(title);
}

QString TOxDockedFormObserver::Literal(QString text)
{
    // Qt reads a single & in such titles as a shortcut mark, so "R&D" becomes "R&&D" to show as
    // written.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString TOxDockedFormObserver::ReadOnlyMark()
{
    return QStringLiteral(" (") + GetLocalizedText(94, QStringLiteral("Read-only")) + QStringLiteral(")");
}

QString TOxItemKeywordEditFormObserver::KeywordTitle(const TOxFocusedItem& focused)
{
    QString title = focused.RelshipExists ? focused.Caption : QString();
    // The mark depends on change access here, while the attribute form goes by the item's
    // read-only flag.
    if (focused.ItemExists && !focused.CanChange)
        title += ReadOnlyMark();
    return Literal(title);
}

void TOxItemKeywordEditFormObserver::FocusChanged(const TOxRQId& relshipRQId)
{
    if (FForm->IsModified()) {
        try {
            FForm->StoreChanges();
        } catch (const std::exception& e) {
            // The editor stays on its item with the edits, so that nothing typed is lost.
            if (OnError)
                OnError(QString::fromUtf8(e.what()));
            return;
        }
    }
    // Set only once any edits are stored, and before the depth test, so that a postponed refresh
    // also knows its target.
    FPendingRQId = relshipRQId;
    FFocusPending = true;
    if (GetUpdateDepth() > 0) {
        FRefreshPending = true;
        return;
    }
    if (FForm->CanFocus())
        Refresh();
    else
        FRefreshPending = true;
}

void TOxItemKeywordEditFormObserver::Refresh()
{
    // Must come first: the refresh and the title below both work from the relationship it puts
    // into the form.
    ApplyPendingFocus();
    FForm->ScheduleRefresh();
    FRefreshPending = false;
    ShowTitle(KeywordTitle(OxResolveFocusedItem(FForm->GetRelshipRQId())));
}

bool TOxItemKeywordEditFormObserver::Concerns(const TOxChangeItem& change) const
{
    switch (change.EntityKind) {
    case 0:
        // The empty test keeps a form without an item from matching a change that carries no id.
        return !change.EntityId.EntityId.isEmpty() && change.EntityId == FForm->GetItemRQId();
    case 1:
        return change.Nature == OxNatureHolding && change.EntityId == FForm->GetRelshipRQId();
    case 2:
        return change.TypeCode == OxExtnTypeKeyword;
    default:
        return false;
    }
}

void TOxItemKeywordEditFormObserver::ContentChanged(const TOxChangeItem&)
{
    if (GetUpdateDepth() > 0)
        FRefreshPending = true;
    else if (FForm->CanFocus())
        Refresh();
    else
        FRefreshPending = true;
    if (PageActive())
        ShowTitle(Literal(FForm->GetCaption()));
}

void TOxItemKeywordEditFormObserver::RunPending()
{
    Refresh();
}

void TOxItemCAttribFormObserver::FocusChanged(const TOxRQId& relshipRQId)
{
    if (FForm->IsModified()) {
        try {
            FForm->StoreChanges();
        } catch (const std::exception& e) {
            if (OnError)
                OnError(QString::fromUtf8(e.what()));
            return;
        }
    }
    FPendingRQId = relshipRQId;
    FFocusPending = true;
    if (GetUpdateDepth() > 0) {
        FRefreshPending = true;
    } else if (FForm->CanFocus()) {
        ApplyPendingFocus();
        FRefreshPending = false;
        FForm->ScheduleExpandAll();
    } else {
        FRefreshPending = true;
    }
    // On the active page the title follows the focus at once, even while the form's own change is
    // still postponed.
    if (!PageActive())
        return;
    const TOxFocusedItem focused = OxResolveFocusedItem(relshipRQId);
    QString title;
    if (focused.RelshipExists) {
        title = focused.Caption;
        if (focused.ItemExists && focused.ReadOnlyFlag)
            title += ReadOnlyMark();
    }
    ShowTitle(Literal(title));
}

bool TOxItemCAttribFormObserver::Concerns(const TOxChangeItem& change) const
{
    switch (change.EntityKind) {
    case 0:
        return !change.EntityId.EntityId.isEmpty() && change.EntityId == FForm->GetItemRQId();
    case 1:
        // Reference relationships are not compared with the form's: kinds 3 and 4 concern it
        // whichever relationship changed, while a holding one must be the form's own.
        if (change.Nature == OxNatureReference)
            return change.ChangeKind == 3 || change.ChangeKind == 4;
        return change.Nature == OxNatureHolding && change.EntityId == FForm->GetRelshipRQId();
    case 2:
        return change.TypeCode == OxExtnTypeCAttribSetType || change.TypeCode == OxExtnTypeCAttribValue;
    default:
        return false;
    }
}

void TOxItemCAttribFormObserver::ContentChanged(const TOxChangeItem& change)
{
    // Concerns lets through only the form's own holding relationship, so kind 4 queues a null
    // target: the form is then given an empty focused item instead of reloading the old one.
    if (change.EntityKind == 1 && change.Nature == OxNatureHolding && change.ChangeKind == 4) {
        FPendingRQId = NullRQId;
        FFocusPending = true;
    }
    if (GetUpdateDepth() > 0) {
        FRefreshPending = true;
    } else if (FForm->CanFocus()) {
        ApplyPendingFocus();
        FForm->ScheduleRefresh();
        FRefreshPending = false;
    } else {
        FRefreshPending = true;
    }
    if (PageActive())
        ShowTitle(Literal(FForm->GetCaption()));
}

void TOxItemCAttribFormObserver::RunPending()
{
    // A new target is expanded, an unchanged one only refreshed. FRefreshPending is cleared last,
    // so a throw on the way leaves the refresh pending.
    if (FFocusPending) {
        ApplyPendingFocus();
        FForm->ScheduleExpandAll();
    } else {
        FForm->ScheduleRefresh();
    }
    FRefreshPending = false;
}
