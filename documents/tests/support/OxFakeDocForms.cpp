/*
 * Gives the fake pages, editors, tabs and dialogs their behaviour, and starts and stops a document
 * handler over them. The handler asks the forms for views, the forms keep weak pointers to what
 * they made, and tests read the recorded state or fire events by hand. Nothing loads or closes on
 * its own: a page reports a load only through FinishLoading. The host installs the forms before
 * the handler exists and withdraws them after it is gone.
 */
#include "OxFakeDocForms.h"

#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"

void TOxFakeBrowserPage::NavigateTo(const QString& url)
{
    Visited << url;
    CurrentLocation = url;
}

void TOxFakeBrowserPage::SetRelationship(const TOxRQId& relshipId)
{
    Relship = relshipId;
    // Cleared first, so an empty or unknown relationship does not leave the item of the previous
    // one behind.
    Item = NullRQId;
    if (relshipId.EntityId.isEmpty())
        return;
    if (auto relationship = FindRelship(relshipId))
        Item = relationship->GetToItemRQId();
}

bool TOxFakeBrowserPage::ReadDocument(TOxPageDocument& document)
{
    if (!HasDocument)
        return false;
    document = Document;
    return true;
}

void TOxFakeBrowserPage::FinishLoading()
{
    // Navigation is reported before the full load, and an event without a callback is skipped.
    if (Events.OnNavigateComplete)
        Events.OnNavigateComplete(this);
    if (Events.OnDocumentFullyLoaded)
        Events.OnDocumentFullyLoaded(this);
}

void TOxFakeHtmlEditor::LoadItem(const TOxRQId& relshipId)
{
    Relship = relshipId;
    // When the relationship is not found, Relship still changes, but Item and EditorCaption keep
    // their earlier values.
    if (auto relationship = FindRelship(relshipId)) {
        Item = relationship->GetToItemRQId();
        EditorCaption = relationship->GetCaption();
    }
}

void TOxFakePageControl::InsertPage(QObject* sheet, int index, const QString& caption)
{
    // The index is clamped because QList::insert needs one from 0 to the size: with two pages, 5
    // appends at 2 and -1 inserts at 0.
    Pages.insert(qBound(0, index, int(Pages.size())), sheet);
    Captions[sheet] = caption;
}

IOxBrowserPageView* TOxFakeDocWindowViews::BrowserPageOf(QObject* form)
{
    return dynamic_cast<TOxFakeBrowserPage*>(form);
}

// Refuses only when asked to ask and TabsAgreeToClose is false. A sheet found in no area still
// counts as closed, so the result is true with nothing changed.
bool TOxFakeDocWindowViews::CloseTab(QObject* sheet, bool ask)
{
    if (ask && !TabsAgreeToClose)
        return false;
    int area = -1;
    int index = -1;
    if (Areas && Areas->FindTabBySheet(sheet, area, index)) {
        TOxPageControlInfo& info = Areas->GetItem(area);
        info.PageControl->SetActivePageIndex(-1);
        // The cast relies on UseAreas, which gives both areas a TOxFakePageControl.
        auto* control = static_cast<TOxFakePageControl*>(info.PageControl);
        control->Pages.removeAll(sheet);
        info.Tabs.Delete(index);
    }
    return true;
}

TOxFakeDocForms::TOxFakeDocForms() = default;

// Deletes the pages and editors that are still alive. The weak pointers turn null when their
// object dies, so one deleted earlier by someone else, or an editor standing in both editor lists,
// is not deleted twice.
TOxFakeDocForms::~TOxFakeDocForms()
{
    Views.Areas.reset();
    for (const QPointer<TOxFakeBrowserPage>& page : std::as_const(Pages))
        delete page.data();
    for (const QPointer<TOxFakeHtmlEditor>& editor : std::as_const(Editors))
        delete editor.data();
    for (const QPointer<TOxFakeHtmlEditor>& editor : std::as_const(FloatingEditorWindows))
        delete editor.data();
}

void TOxFakeDocForms::UseAreas()
{
    Views.Main = std::make_unique<TOxFakePageControl>();
    Views.Aux = std::make_unique<TOxFakePageControl>();
    // The list takes plain pointers to the two controls, so they have to be made first.
    Views.Areas = std::make_unique<TOxPageControlInfoList>(Views.Main.get(), Views.Aux.get());
}

IOxBrowserPageView* TOxFakeDocForms::NewBrowserPage()
{
    auto* page = new TOxFakeBrowserPage;
    Pages << page;
    return page;
}

IOxHtmlEditorView* TOxFakeDocForms::NewHtmlEditor()
{
    auto* editor = new TOxFakeHtmlEditor;
    Editors << editor;
    return editor;
}

QList<IOxHtmlEditorView*> TOxFakeDocForms::FloatingEditors()
{
    QList<IOxHtmlEditorView*> editors;
    // Editors that were deleted meanwhile are left out, so a position in the result can differ
    // from the one in FloatingEditorWindows.
    for (const QPointer<TOxFakeHtmlEditor>& editor : std::as_const(FloatingEditorWindows))
        if (editor)
            editors << editor.data();
    return editors;
}

namespace {

class TFakeProgress : public IOxDocProgress {
public:
    explicit TFakeProgress(int cancelAfter)
        : FCancelAfter(cancelAfter)
    {
    }
    int Position() const override { return FPosition; }
    int Maximum() const override { return FMaximum; }
    void SetProgress(int position, int maximum) override
    {
        FPosition = position;
        FMaximum = maximum;
        ++FSteps;
    }
    void SetCaption(const QString&) override { }
    // Counts SetProgress calls, not positions: with 2 it turns true at the second call and stays
    // so, with 0 it is true from the start, and a negative number never cancels.
    bool Cancelled() const override { return FCancelAfter >= 0 && FSteps >= FCancelAfter; }
    void Complete() override { }

private:
    int FCancelAfter;
    int FPosition = 0;
    int FMaximum = 0;
    int FSteps = 0;
};

} // namespace

// Runs execute to its end on the caller's thread. Cancelling does not interrupt it; execute has to
// ask Cancelled itself. The cancel callback follows afterwards, also when the count was reached by
// the very last step.
void TOxFakeDocForms::ExecuteWithProgress(
    const std::function<void(IOxDocProgress& progress)>& execute, const std::function<void()>& cancel)
{
    ++ProgressRuns;
    TFakeProgress progress(CancelAfterSteps);
    execute(progress);
    if (progress.Cancelled())
        cancel();
}

bool TOxFakeDocForms::ShowRefOrContent(TOxRefOrContentRequest& request)
{
    ++RefOrContentShown;
    // Copied before the answers are written, so a test sees the request as the handler filled it
    // in. A refused dialog leaves the request unchanged.
    RefOrContentAsked = request;
    if (!RefOrContentOk)
        return false;
    request.Mode = RefOrContentMode;
    request.CheckBoxChecked = RefOrContentCheck;
    request.TemplateItemRQId = RefOrContentTemplate;
    return true;
}

bool TOxFakeDocForms::ShowExtTopicList(const QList<TOxExtAppEntry>& entries)
{
    ExtTopicLists << entries;
    return ExtTopicListOk;
}

TOxDocCmdHTestHost::TOxDocCmdHTestHost(const QString& tmpFolder)
{
    // The environment and the forms are set before the handler is constructed, so its constructor
    // already runs with them. The variables stay set for the process after the host is gone.
    qputenv("TMPDIR", tmpFolder.toUtf8());
    qputenv("XDG_RUNTIME_DIR", QByteArray());
    OxSetDocForms(&Forms);
    FHandler = std::make_unique<TOxDocCmdH>();
    FHandler->SetDefaultSettings(FHandler->Settings);
}

TOxDocCmdHTestHost::~TOxDocCmdHTestHost()
{
    // The handler goes first, so the forms are still installed while it is being destroyed.
    FHandler.reset();
    OxSetDocForms(nullptr);
}
