/*
 * Finds the browser page a highlight command should act on, reads its state to enable the command,
 * and carries out highlighting, erasing, annotation and emphasis on that page's highlighter. A
 * command resolves its target through its scope to a page object, then to that object's highlight
 * side, which for a form is a child object made here. Commands that change highlights fill an
 * action record and hand it to the undo list once the change has succeeded; emphasis and the auto
 * modes leave no undo entry. The highlight under the mouse is known only after a context menu was
 * noted, so delete, edit and emphasise-current depend on that step coming first. The current style
 * and the active page lookup are shared by the whole document area.
 */
#include "OxDocHighlightActions.h"

#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDataModule.h"
#include "OxFormBrowser.h"
#include "OxFormEditAnnotation.h"
#include "OxHighlightBrowser.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QWebEngineView>

namespace {

// Empty until OxSetActiveBrowserPageLookup fills it, so it must be tested before it is called, as
// OxDocHighlightScope does.
std::function<QObject*()>& ActiveBrowserPageLookup()
{
    static std::function<QObject*()> lookup;
    return lookup;
}

// One style for all commands of the document area. The commands test only for a negative value,
// which means erase; the start value 0 therefore highlights.
int& CurrentStyle()
{
    static int style = 0;
    return style;
}

void InvalidatePaneHighlights()
{
    // Without a data module there are no panes to refresh, and the highlight change still stands.
    if (DM1())
        DM1()->RequestInvalidatePaneHighlights();
}

// The highlight side of a form: its page highlighter, and the highlight the
// mouse was over when the page's context menu opened.
class TFormHighlightPage : public QObject, public IOxHighlightActionPage {
public:
    TFormHighlightPage(QObject* form, TOxHighlightPageHooks hooks)
        : QObject(form)
        , FForm(form)
        , FHooks(std::move(hooks))
    {
        // OxHighlightActionPageOf finds the side again by this name. If the two strings differed,
        // a browser form would get a new side, with its own memory of the mouse, on every lookup.
        setObjectName(QStringLiteral("HighlightActionPage"));
        // The filter is installed once, here, so the browser and its view must already exist for
        // the filter to notice context menus.
        if (TOxHighlightBrowser* browser = Browser())
            if (QWidget* view = browser->Host() ? browser->Host()->View() : nullptr) {
                view->installEventFilter(this);
                // A web engine view passes its input to a child widget that is its focus proxy, so
                // the context menu event can arrive there instead of at the view.
                if (view->focusProxy())
                    view->focusProxy()->installEventFilter(this);
            }
    }

    QObject* PageObject() override { return FForm; }
    TOxHighlighter* PageHighlighter() override
    {
        TOxHighlightBrowser* browser = Browser();
        return browser ? &browser->Highlighter() : nullptr;
    }
    // A form that is gone counts as closing whatever the hook says; the guarded pointer is tested
    // first, so the hook is not called for a dead form.
    bool IsPageClosing() override { return !FForm || (FHooks.Closing && FHooks.Closing()); }
    // An unset hook reads as not complete, the cautious answer.
    bool IsPageComplete() override { return FForm && FHooks.Complete && FHooks.Complete(); }
    TOxHighlight* HighlightUnderMouse() override
    {
        TOxHighlighter* highlighter = PageHighlighter();
        // The highlight is looked up by its id on each call; a pointer kept since the menu opened
        // could dangle once the highlight is removed.
        return highlighter && !FUnderMouse.isEmpty() ? highlighter->FindHighlightById(FUnderMouse) : nullptr;
    }
    void RunWithFreshState(std::function<void()> step) override
    {
        TOxHighlightBrowser* browser = Browser();
        // With nothing to refresh the step runs at once, before this method returns. Otherwise it
        // runs from the refresh callback, so callers must not count on either order.
        if (!browser) {
            step();
            return;
        }
        // The callback may come after the form and this child are destroyed; the guard then drops
        // the step.
        QPointer<QObject> self(this);
        browser->Refresh([self, step] {
            if (self)
                step();
        });
    }
    bool HasTextSelection() override
    {
        return FHooks.HasSelection ? FHooks.HasSelection() : IOxHighlightActionPage::HasTextSelection();
    }
    void ExecuteHighlight() override
    {
        if (FHooks.ExecuteHighlight)
            FHooks.ExecuteHighlight();
        else
            IOxHighlightActionPage::ExecuteHighlight();
    }
    void NoteContextMenuAt(const QPoint& point, std::function<void()> then) override
    {
        // Forgotten before the refresh starts, so that a point with no highlight, or a callback
        // that never gets through, cannot leave the highlight of the previous menu as the target
        // of a delete.
        FUnderMouse.clear();
        TOxHighlightBrowser* browser = Browser();
        if (!browser) {
            if (then)
                then();
            return;
        }
        QPointer<QObject> self(this);
        browser->Refresh(
            [self, this, point, then] {
                // Must come before any member is touched, since the captured this pointer is valid
                // only while the guard is set.
                if (!self)
                    return;
                if (TOxHighlighter* highlighter = PageHighlighter())
                    if (TOxHighlight* found = highlighter->FindHighlightAt(0, point))
                        FUnderMouse = found->Id;
                // Runs whether or not a highlight was found, so a menu waiting for it is prepared
                // in both cases.
                if (then)
                    then();
            },
            point);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The point is taken in the coordinates of the widget that received the event. The event
        // is not consumed, so the page still gets its context menu.
        if (event->type() == QEvent::ContextMenu)
            NoteContextMenuAt(static_cast<QContextMenuEvent*>(event)->pos(), {});
        return QObject::eventFilter(watched, event);
    }

private:
    TOxHighlightBrowser* Browser() const { return FForm && FHooks.Browser ? FHooks.Browser() : nullptr; }

    QPointer<QObject> FForm;
    TOxHighlightPageHooks FHooks;
    QString FUnderMouse;
};

// Finds the shared pointer that belongs to a plain one by walking the highlighter's list. The
// caller needs it to keep a highlight alive after its removal; null when the highlight is not in
// the list.
TOxHighlightPtr SharedHighlight(TOxHighlighter& highlighter, TOxHighlight* highlight)
{
    for (int i = 0; i < highlighter.GetHighlightCount(); ++i)
        if (highlighter.GetHighlight(i) == highlight)
            return highlighter.HighlightPtr(i);
    return nullptr;
}

// A new record of the highlighter, one of its pending actions, so that a
// page taken up later cuts it off.
std::unique_ptr<TOxHighlightActionInfo> NewRecord(TOxHighlighter& highlighter)
{
    // The highlighter is given only the plain pointer; ownership stays with the returned
    // unique_ptr and later passes to the undo data.
    auto record = std::make_unique<TOxHighlightActionInfo>(&highlighter);
    highlighter.AddActionInfo(record.get());
    return record;
}

// The record of an annotation change: the highlight as it was, and its
// page's stored record.
std::unique_ptr<TOxHighlightActionInfo> AnnotationRecord(TOxHighlighter& highlighter, TOxHighlight& highlight)
{
    // Call this before changing the highlight: the clone is the old state that undo brings back,
    // and one taken after the setters would hold the new text.
    auto record = NewRecord(highlighter);
    record->Changed.append(highlighter.CloneHighlight(highlight));
    record->AddDocumentInfo(highlighter.DocumentUrl(highlight.DocIndex));
    return record;
}

// A page of the scope: one of its objects with a highlight side.
bool IsScopePage(const TOxHighlightActionScope& scope, QObject* object)
{
    // The scope's own test comes first because OxHighlightActionPageOf may make a highlight side
    // as a side effect, which objects outside the scope should not get.
    return object && scope.IsPage && scope.IsPage(object) && OxHighlightActionPageOf(object);
}

TOxDocCmdHHighlight* SharedHighlightCommand()
{
    // The application owns the command and deletes it; the guarded pointer then turns null, so a
    // later call makes a new one instead of using a dead one.
    static QPointer<TOxDocCmdHHighlight> command;
    if (!command)
        command = new TOxDocCmdHHighlight(QCoreApplication::instance());
    return command;
}

} // namespace

// ---- IOxHighlightActionPage ----

TOxHighlighterMode IOxHighlightActionPage::HighlighterMode()
{
    TOxHighlighter* highlighter = PageHighlighter();
    return highlighter ? OxHighlighterModeOf(highlighter->State()) : hlmIdle;
}

bool IOxHighlightActionPage::IsApplyingStoredHighlights()
{
    TOxHighlighter* highlighter = PageHighlighter();
    return highlighter && highlighter->IsPainting();
}

bool IOxHighlightActionPage::HasTextSelection()
{
    // The result is a document index, so 0 is a selection in the first document and only a
    // negative value means none.
    TOxHighlighter* highlighter = PageHighlighter();
    return highlighter && highlighter->FindSelectedDocument() >= 0;
}

void IOxHighlightActionPage::SetDefaultStyle(int styleIndex)
{
    if (TOxHighlighter* highlighter = PageHighlighter())
        highlighter->DefaultStyleIndex = styleIndex;
}

void IOxHighlightActionPage::ExecuteHighlight()
{
    // The command is shared by all pages, so its target must be set anew before each run;
    // otherwise the page of the previous call would win the lookup. A form outside the document
    // scope is passed over there and needs the ExecuteHighlight hook instead.
    TOxDocCmdHHighlight* command = SharedHighlightCommand();
    command->SetTargetComponent(PageObject());
    command->ExecuteTarget(PageObject());
}

void IOxHighlightActionPage::StopAutoMode()
{
    if (TOxHighlighter* highlighter = PageHighlighter())
        highlighter->StopAutoMode();
}

void IOxHighlightActionPage::StartAutoHighlight()
{
    if (TOxHighlighter* highlighter = PageHighlighter())
        highlighter->StartAutoHighlight();
}

void IOxHighlightActionPage::StartAutoErase()
{
    if (TOxHighlighter* highlighter = PageHighlighter())
        highlighter->StartAutoErase();
}

// Tries the cheapest answer first: the object itself, then a side already attached, and only for a
// browser form a newly made one. Repeated calls for one form thus return the same side.
IOxHighlightActionPage* OxHighlightActionPageOf(QObject* object)
{
    if (!object)
        return nullptr;
    if (auto* page = dynamic_cast<IOxHighlightActionPage*>(object))
        return page;
    // Only direct children are searched, so a form does not pick up the side of another form
    // nested inside it.
    if (auto* made
        = object->findChild<TFormHighlightPage*>(QStringLiteral("HighlightActionPage"), Qt::FindDirectChildrenOnly))
        return made;
    auto* form = qobject_cast<TFormBrowser*>(object);
    if (!form)
        return nullptr;
    // The hooks hold a guarded pointer and ask for the view on each call, so they follow a view
    // that appears later and answer null or false once the form is gone.
    QPointer<TFormBrowser> owner(form);
    TOxHighlightPageHooks hooks;
    hooks.Browser = [owner]() -> TOxHighlightBrowser* {
        return owner && owner->BrowserView() ? owner->BrowserView()->Highlighter() : nullptr;
    };
    hooks.Complete = [owner] { return owner && owner->BrowserView() && !owner->BrowserView()->IsLoading(); };
    return new TFormHighlightPage(form, std::move(hooks));
}

// Makes a new side on each call, so call it once per form and before any lookup; for a browser
// form a lookup made earlier would already have attached the default side.
IOxHighlightActionPage* OxAttachHighlightActionPage(QObject* form, TOxHighlightPageHooks hooks)
{
    return new TFormHighlightPage(form, std::move(hooks));
}

const TOxHighlightActionScope& OxDocHighlightScope()
{
    // Actions keep a plain pointer to their scope and start with this one, so it has to live as
    // long as the program.
    static const TOxHighlightActionScope scope {
        QStringLiteral("TFormBrowser"),
        // Browser pages and pages that are their own highlight side.
        [](QObject* object) {
            return qobject_cast<TFormBrowser*>(object) || dynamic_cast<IOxHighlightActionPage*>(object);
        },
        [] { return ActiveBrowserPageLookup() ? ActiveBrowserPageLookup()() : nullptr; },
        [] { return CurrentStyle(); },
    };
    return scope;
}

QObject* OxScopedHighlightPage(const TOxHighlightActionScope& scope, const TOxMCAction& action, QObject* control)
{
    // A fixed target that is no page of the scope is passed over, not refused, and the search goes
    // on with the control.
    if (QObject* fixed = action.GetTargetComponent(); IsScopePage(scope, fixed))
        return fixed;
    // The walk starts at the control itself and stops at the nearest page. For a button inside a
    // browser form it climbs to that form; the page's own object is returned, so a control that is
    // a highlight side yields its form.
    for (QObject* at = control; at; at = at->parent())
        if (IsScopePage(scope, at))
            return OxHighlightActionPageOf(at)->PageObject();
    QObject* fallback = scope.DefaultPage ? scope.DefaultPage() : nullptr;
    // The default page has to pass the same test, so callers get either a usable page or null.
    return IsScopePage(scope, fallback) ? fallback : nullptr;
}

void OxSetActiveBrowserPageLookup(std::function<QObject*()> lookup)
{
    ActiveBrowserPageLookup() = std::move(lookup);
}

int OxDocCurrentHighlightStyle()
{
    return CurrentStyle();
}

void OxSetDocCurrentHighlightStyle(int styleIndex)
{
    CurrentStyle() = styleIndex;
}

TOxHighlightUndoData::~TOxHighlightUndoData() = default;

// ---- TOxDocCmdHBaseUndoableAction ----

QObject* TOxDocCmdHBaseUndoableAction::GetBrowserForm(QObject* control) const
{
    return OxScopedHighlightPage(*FScope, *this, control);
}

void TOxDocCmdHBaseUndoableAction::SetBrowserTarget(QObject* page)
{
    // Null is let through and clears the fixed target. A refused object throws before anything is
    // changed.
    if (page && !IsScopePage(*FScope, page))
        throw Exception(QStringLiteral("Only objects of type %1 may be assigned").arg(FScope->PageClass));
    SetTargetComponent(page);
}

TOxHighlightPageFlags OxHighlightFlagsOf(IOxHighlightActionPage* page)
{
    TOxHighlightPageFlags flags;
    TOxHighlighter* highlighter = page ? page->PageHighlighter() : nullptr;
    // A closing page gives the same empty flags as no page at all, so its remaining state is not
    // read while it goes down.
    if (!highlighter || page->IsPageClosing())
        return flags;
    flags.HasPage = true;
    flags.Complete = page->IsPageComplete();
    flags.Painting = highlighter->IsPainting();
    flags.State = highlighter->State();
    flags.HasSelection = highlighter->FindSelectedDocument() >= 0;
    if (TOxHighlight* under = page->HighlightUnderMouse()) {
        flags.HighlightUnderMouse = true;
        // Text of blanks only counts as no annotation.
        flags.AnnotationUnderMouse = !under->AnnotationText.trimmed().isEmpty();
    }
    flags.HasHighlights = highlighter->GetHighlightCount() > 0;
    return flags;
}

TOxHighlightPageFlags TOxDocCmdHBaseUndoableAction::PageFlags(QObject* control) const
{
    return OxHighlightFlagsOf(OxHighlightActionPageOf(GetBrowserForm(control)));
}

void TOxDocCmdHBaseUndoableAction::ApplyState(TOxHighlightActionKind kind, QObject* target, bool autoHighlight)
{
    // A page that fails while being read only disables the command; the exception does not reach
    // the code that updates the actions.
    try {
        const TOxHighlightActionState state = OxHighlightActionState(kind, PageFlags(target), autoHighlight);
        SetEnabled(state.Enabled);
        SetChecked(state.Checked);
    } catch (const std::exception&) {
        SetEnabled(false);
    }
}

TOxHighlight* TOxDocCmdHBaseUndoableAction::UnderMouse(QObject* target, TOxHighlighter*& highlighter) const
{
    IOxHighlightActionPage* page = OxHighlightActionPageOf(GetBrowserForm(target));
    // Set on every path, to null when there is no usable page. A non-null result therefore
    // guarantees a non-null highlighter, which the callers rely on when they dereference it.
    highlighter = page && !page->IsPageClosing() ? page->PageHighlighter() : nullptr;
    return highlighter ? page->HighlightUnderMouse() : nullptr;
}

void TOxDocCmdHBaseUndoableAction::Record(std::unique_ptr<TOxHighlightActionInfo> record, const QString& caption)
{
    // The undo entry becomes the owner of the record, so call this last, when the change is
    // complete and has not failed.
    auto data = std::make_unique<TOxHighlightUndoData>();
    data->Record = std::move(record);
    CreateUndoAction(std::move(data), caption);
}

void TOxDocCmdHBaseUndoableAction::DoUndo(TOxBasicUndoAction* entry)
{
    auto* data = dynamic_cast<TOxHighlightUndoData*>(entry ? entry->GetUndoData() : nullptr);
    // A record whose page was replaced has no highlighter any more; its undo entry then does
    // nothing.
    if (!data || !data->Record || !data->Record->Highlighter())
        return;
    try {
        data->Record->Highlighter()->ToggleHighlightAction(data->Record.get());
        InvalidatePaneHighlights();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TOxDocCmdHBaseUndoableAction::DoRedo(TOxBasicUndoAction* entry)
{
    // The toggle flips a record between its two states, so the same call serves both directions.
    DoUndo(entry);
}

// ---- TOxDocCmdHHighlight ----

void TOxDocCmdHHighlight::DoUpdate(QObject* target)
{
    // Does by hand what ApplyState does because this command also keeps the caption id, which
    // changes with the state and is returned by GetCaptionId.
    try {
        const TOxHighlightActionState state = OxHighlightActionState(hakHighlight, PageFlags(target), AutoHighlight);
        SetEnabled(state.Enabled);
        SetChecked(state.Checked);
        FCaptionId = state.CaptionId;
    } catch (const std::exception&) {
        SetEnabled(false);
    }
}

void TOxDocCmdHHighlight::DoExecute(QObject* target)
{
    IOxHighlightActionPage* page = OxHighlightActionPageOf(GetBrowserForm(target));
    if (!page || page->IsPageClosing() || !page->PageHighlighter())
        return;
    // The step may run after this method has returned, when the command or the page can already be
    // gone, so both are held by guarded pointers.
    QPointer<TOxDocCmdHHighlight> self(this);
    QPointer<QObject> pageObject(page->PageObject());
    page->RunWithFreshState([self, pageObject, page] {
        // The plain page pointer may be used only after this test; a form's highlight side is its
        // child and goes with it.
        if (!self || !pageObject)
            return;
        TOxHighlighter* highlighter = page->PageHighlighter();
        // The state is read again because it may have changed during the refresh. While highlights
        // are being emphasised a click changes nothing.
        if (!highlighter || highlighter->State() == hsEmphasizing)
            return;
        std::unique_ptr<TOxHighlightActionInfo> record;
        // A selection takes precedence: it is highlighted or erased at once, and the auto modes
        // are switched only without one.
        if (highlighter->FindSelectedDocument() >= 0) {
            record = NewRecord(*highlighter);
            try {
                if (self->Scope().CurrentStyle() < 0)
                    highlighter->EraseSelection(record.get());
                else
                    highlighter->HighlightSelection(record.get());
                InvalidatePaneHighlights();
            } catch (const std::exception& error) {
                // A failed step must leave no undo entry, so its record is dropped before the
                // message is shown.
                record.reset();
                ShowExceptionMessage(error);
                return;
            }
            // A step that changed nothing would otherwise add an undo entry without effect.
            if (record->IsEmpty())
                record.reset();
        } else if (self->AutoHighlight) {
            // The style picks the mode, and a second click in the same mode ends it. With style -1
            // and auto erase running the click stops it; with style 2 in that state it switches to
            // auto highlight.
            const TOxHighlightState mode = self->Scope().CurrentStyle() < 0 ? hsAutoErase : hsAutoHighlight;
            if (highlighter->State() == mode)
                highlighter->StopAutoMode();
            else if (mode == hsAutoErase)
                highlighter->StartAutoErase();
            else
                highlighter->StartAutoHighlight();
        }
        // Still null after a change of auto mode, which is not undoable.
        if (record)
            self->Record(std::move(record), QStringLiteral("Highlight Selection"));
    });
}

// ---- TOxDocCmdHDeleteHighlight ----

void TOxDocCmdHDeleteHighlight::DoExecute(QObject* target)
{
    TOxHighlighter* highlighter = nullptr;
    TOxHighlight* under = UnderMouse(target, highlighter);
    // Taken before the removal, because the plain pointer alone would not keep the highlight alive
    // for the record.
    TOxHighlightPtr highlight = under ? SharedHighlight(*highlighter, under) : nullptr;
    if (!highlight)
        return;
    auto record = NewRecord(*highlighter);
    try {
        highlighter->RemoveHighlight(highlight);
        // Noted only after the removal went through; an exception skips this and the record is
        // discarded on return.
        record->Removed.append(highlight);
        InvalidatePaneHighlights();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return;
    }
    Record(std::move(record), QStringLiteral("Delete Highlight"));
}

// ---- TOxDocCmdHDeleteAnn ----

void TOxDocCmdHDeleteAnn::DoExecute(QObject* target)
{
    TOxHighlighter* highlighter = nullptr;
    TOxHighlight* highlight = UnderMouse(target, highlighter);
    if (!highlight)
        return;
    std::unique_ptr<TOxHighlightActionInfo> record;
    try {
        // The old text and image must be cloned before the two setters below clear them.
        record = AnnotationRecord(*highlighter, *highlight);
        highlight->SetAnnotationText(QString());
        highlight->SetAnnotationImage(QString());
        // One save after both setters stores text and image together.
        highlighter->SaveAnnotation(highlight);
        InvalidatePaneHighlights();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return;
    }
    Record(std::move(record), QStringLiteral("Delete Annotation"));
}

// ---- TOxDocCmdHEditAnnotation ----

TOxDocCmdHEditAnnotation::TOxDocCmdHEditAnnotation(QObject* owner)
    : TOxDocCmdHBaseUndoableAction(owner)
    , FForm(TFormOxBase::Create<TFormEditAnnotation>())
{
}

TOxDocCmdHEditAnnotation::~TOxDocCmdHEditAnnotation()
{
    // The form was created without an owner, so the action deletes it. This has to be done here,
    // since the header only forward-declares the form's class.
    delete FForm;
}

void TOxDocCmdHEditAnnotation::DoExecute(QObject* target)
{
    TOxHighlighter* highlighter = nullptr;
    TOxHighlight* highlight = UnderMouse(target, highlighter);
    if (!highlight)
        return;
    // Copied before the dialog opens, as the highlight itself may be removed while it is shown.
    const QString id = highlight->Id;
    FForm->SetAnnotation(highlight->AnnotationText, highlight->AnnotationImage);
    // Any result but OK leaves the highlight untouched and makes no record.
    if (FForm->ShowModal() != mrOk)
        return;
    // The modal run let the page change meanwhile.
    highlight = highlighter->FindHighlightById(id);
    // The highlight was deleted while the dialog was open, so the edit has nothing to apply to.
    if (!highlight)
        return;
    std::unique_ptr<TOxHighlightActionInfo> record;
    try {
        // Made only now, so it holds the highlight as it is just before the change, not as it was
        // when the dialog opened.
        record = AnnotationRecord(*highlighter, *highlight);
        const TOxAnnotationEdit edit = OxAnnotationAfterEdit(FForm->AnnotationText(), FForm->ImageValue());
        highlight->SetAnnotationText(edit.Text);
        highlight->SetAnnotationImage(edit.Image);
        highlighter->SaveAnnotation(highlight);
        InvalidatePaneHighlights();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return;
    }
    Record(std::move(record), QStringLiteral("Edit Annotation"));
}

// ---- TOxDocCmdHEmphasisAction ----

TOxDocCmdHEmphasisAction::TOxDocCmdHEmphasisAction(QObject* owner, TOxDocCmdHEmphasisActionType type)
    : TOxMCAction(owner)
    , ActionType(type)
{
}

namespace {

// Emphasis commands are not undoable and do not share the base class of the others, so they reach
// the same page search through the free function.
IOxHighlightActionPage* EmphasisPage(const TOxDocCmdHEmphasisAction& action, QObject* control)
{
    return OxHighlightActionPageOf(OxScopedHighlightPage(action.Scope(), action, control));
}

} // namespace

void TOxDocCmdHEmphasisAction::DoUpdate(QObject* target)
{
    try {
        // Indexed by ActionType, so the order must follow the enum: eaCurrent is 2 and picks
        // hakEmphasisCurrent. GetCaptionId counts on the same order, giving 804 for it.
        const TOxHighlightActionKind kinds[] = { hakEmphasisNone, hakEmphasisAll, hakEmphasisCurrent };
        SetEnabled(OxHighlightActionState(kinds[ActionType], OxHighlightFlagsOf(EmphasisPage(*this, target))).Enabled);
    } catch (const std::exception&) {
        SetEnabled(false);
    }
}

void TOxDocCmdHEmphasisAction::DoExecute(QObject* target)
{
    IOxHighlightActionPage* page = EmphasisPage(*this, target);
    TOxHighlighter* highlighter = page && !page->IsPageClosing() ? page->PageHighlighter() : nullptr;
    if (!highlighter)
        return;
    try {
        switch (ActionType) {
        case eaNone:
            highlighter->EmphasizeNone();
            break;
        case eaAll:
            highlighter->EmphasizeAll();
            break;
        case eaCurrent:
            // Only the style of the highlight under the mouse is passed on, not the highlight
            // itself; with none there the emphasis stays as it was.
            if (TOxHighlight* under = page->HighlightUnderMouse())
                highlighter->EmphasizeStyle(under->StyleIndex);
            break;
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// The names must match the action table exactly, including case. Only the emphasis command uses
// the kind; null tells the caller that the action belongs elsewhere.
TOxMCAction* OxNewDocHighlightAction(const QString& actionClass, const QString& kind, QObject* owner)
{
    if (actionClass == QLatin1String("TOxDocCmdHHighlight"))
        return new TOxDocCmdHHighlight(owner);
    if (actionClass == QLatin1String("TOxDocCmdHDeleteHighlight"))
        return new TOxDocCmdHDeleteHighlight(owner);
    if (actionClass == QLatin1String("TOxDocCmdHDeleteAnn"))
        return new TOxDocCmdHDeleteAnn(owner);
    if (actionClass == QLatin1String("TOxDocCmdHEditAnnotation"))
        return new TOxDocCmdHEditAnnotation(owner);
    if (actionClass == QLatin1String("TOxDocCmdHEmphasisAction"))
        return new TOxDocCmdHEmphasisAction(owner, OxEmphasisActionTypeOf(kind));
    return nullptr;
}

TOxDocCmdHEmphasisActionType OxEmphasisActionTypeOf(const QString& kind)
{
    // The comparison is case-sensitive, so "eaall" gives eaNone just as an empty text does.
    return kind == QLatin1String("eaAll") ? eaAll : (kind == QLatin1String("eaCurrent") ? eaCurrent : eaNone);
}
#include "moc_OxDocHighlightActions.cpp"
