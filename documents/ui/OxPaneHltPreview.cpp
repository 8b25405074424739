/*
 * Loads a page in an embedded browser that follows only the pane's own navigations, then paints a
 * given set of highlights on it and scrolls to one of them. NavigateOwn marks the page as pending
 * until the browser reports it taken up, and the handler is then told. PaintHighlights paints at
 * once when no page is pending; highlights given earlier are merely kept, so the caller has to
 * paint after that report. A timer then waits for the painter before it scrolls and raises
 * OnScrollDone.
 */
#include "OxPaneHltPreview.h"

#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxHighlightBrowser.h"

#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

namespace {

// Together these allow 200 polls: the time is counted in steps of 10, and the 200th step reaches
// 2000 and gives up.
constexpr int PainterWaitMs = 2000;
constexpr int PainterPollMs = 10;

} // namespace

class TOxHltPreviewInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Whatever is neither the main page nor a picture, such as scripts, style sheets and inner
        // frames, stays in this group.
        TOxHltPreviewRequest request = hprOther;
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
            request = hprPage;
            break;
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
            request = hprPicture;
            break;
        default:
            break;
        }
        if (!OxHltPreviewLetsThrough(request, DownloadImages.load()))
            info.block(true);
    }

    // Read on the engine's thread.
    std::atomic<bool> DownloadImages { true };
};

TPaneHltPreview::TPaneHltPreview(TOxHighlightsCmdH* handler, QWidget* parent)
    : TFormOxBase(parent)
    , FHandler(handler)
{
    setObjectName(QStringLiteral("PaneHltPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FHost = new TOxBrowserHost(this);
    FHost->setObjectName(QStringLiteral("Browser"));
    layout->addWidget(FHost);
    FInterceptor = new TOxHltPreviewInterceptor(this);
    FHost->Page()->setUrlRequestInterceptor(FInterceptor);
    // Only the pane's own loads pass (and where they redirect): links and
    // scripts of the page lead nowhere.
    FHost->OnBeforeNavigate2 = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType type,
                                   bool isMainFrame, bool& cancel) {
        // Returning without touching cancel lets inner frames and redirects go on; a redirect's
        // new address would not be in the list.
        if (!isMainFrame || type == QWebEnginePage::NavigationTypeRedirect)
            return;
        const qsizetype at = FOwnUrls.indexOf(url);
        cancel = at < 0;
        // Drops the address found and the older ones before it, whose loads it has replaced: with
        // A, B and C waiting, the arrival of B leaves C.
        if (at >= 0)
            FOwnUrls.remove(0, at + 1);
    };
    FBrowser = OxAttachPageHighlighter(FHost);
    // The preview shows what is stored and stores nothing itself.
    FBrowser->Highlighter().Store = nullptr;
    FBrowser->OnTakenUp = [this](const QString& url, const QString& error) { PageTakenUp(url, error); };
    FScrollTimer.setInterval(PainterPollMs);
    connect(&FScrollTimer, &QTimer::timeout, this, &TPaneHltPreview::WaitAndScroll);
}

TPaneHltPreview::~TPaneHltPreview()
{
    // An exception leaving a destructor would end the program, so a failed cleanup is swallowed.
    try {
        FScrollTimer.stop();
        FBrowser->Highlighter().ClearPage();
    } catch (const std::exception&) {
    }
}

void TPaneHltPreview::InitializeForm()
{
    setWindowTitle(QStringLiteral("Highlight Preview"));
}

void TPaneHltPreview::FormClose()
{
    try {
        FScrollTimer.stop();
        FHost->View()->stop();
        FBrowser->Highlighter().ClearPage();
    } catch (const std::exception&) {
    }
    // Stands outside the try block, so the form closes even when the cleanup above fails.
    TFormOxBase::FormClose();
}

bool TPaneHltPreview::NavigateOwn(const QString& url)
{
    // The painter works on the page that is about to go, so it and the wait for scrolling stop
    // before the new load. The address must be in FOwnUrls before Navigate is called, or
    // OnBeforeNavigate2 would cancel the load.
    FBrowser->Highlighter().StopPainter();
    FScrollTimer.stop();
    FOwnUrls.append(QUrl(url));
    FPagePending = true;
    FCurrentUrl = url;
    FHost->Navigate(QUrl(url));
    return true;
}

void TPaneHltPreview::ClearOwn()
{
    // The blank page takes the same way as any other, but PageTakenUp ignores it, so the pane
    // stays pending and nothing is painted on it.
    NavigateOwn(QStringLiteral("about:blank"));
}

void TPaneHltPreview::SetDownloadImages(bool download)
{
    // Applies to requests from now on; pictures already on the page stay until it is loaded again.
    FInterceptor->DownloadImages = download;
}

void TPaneHltPreview::PageTakenUp(const QString& url, const QString& error)
{
    if (!error.isEmpty() || url.isEmpty() || url == QLatin1String("about:blank"))
        return;
    FPagePending = false;
    if (FHandler)
        FHandler->OnPreviewLoaded();
}

void TPaneHltPreview::PaintHighlights(const QList<TOxHighlightInfo>& highlights, const QString& focusedId)
{
    // A later call replaces the whole set and the focus; sets are not added up.
    FPending = highlights;
    FFocusedId = focusedId;
    FHasPending = true;
    if (!FPagePending)
        ApplyPending();
}

void TPaneHltPreview::ApplyPending()
{
    // Without a document the highlights stay marked as waiting and can be applied by a later call.
    if (!FHasPending || !FBrowser->TopDocument())
        return;
    FHasPending = false;
    TOxHighlighter& highlighter = FBrowser->Highlighter();
    const QList<TOxHighlightInfo> highlights = FPending;
    // Taking the page up again forgets the old highlights; the new ones come
    // in as its loaded highlights and are painted, in batches when many.
    highlighter.OnLoadHighlights = [highlights](const QString&, TOxHighlighter* target, int docIndex) {
        // Each entry is copied, so that it can be given the document's index while the list stays
        // as it was.
        for (TOxHighlightInfo info : highlights) {
            info.DocIndex = docIndex;
            target->AddLoadedHighlight(info);
        }
        target->PaintAll();
    };
    highlighter.NewDocument(FBrowser->TopDocument(), FHost->LocationUrl().toString());
    // Cleared so that a document taken up later does not receive this page's highlights.
    highlighter.OnLoadHighlights = nullptr;
    ScrolledToId.clear();
    FScrollWaited = 0;
    FScrollTimer.start();
}

void TPaneHltPreview::WaitAndScroll()
{
    TOxHighlighter& highlighter = FBrowser->Highlighter();
    if (highlighter.IsPainting()) {
        FScrollWaited += PainterPollMs;
        if (FScrollWaited < PainterWaitMs)
            return;
        // Still painting: the page shows, unscrolled.
        FScrollTimer.stop();
        if (OnScrollDone)
            OnScrollDone(false);
        return;
    }
    FScrollTimer.stop();
    const QString id = FFocusedId;
    // The refresh may answer after the pane is gone or has a new focus, so the answer checks this
    // guarded pointer and uses its own copy of the id. An empty or unknown id scrolls nothing and
    // reports false.
    QPointer<TPaneHltPreview> self(this);
    FBrowser->Refresh([self, id] {
        if (!self)
            return;
        TOxHighlight* highlight = id.isEmpty() ? nullptr : self->FBrowser->Highlighter().FindHighlightById(id);
        if (highlight) {
            highlight->ScrollIntoView(true, 0);
            self->ScrolledToId = id;
        }
        if (self->OnScrollDone)
            self->OnScrollDone(highlight != nullptr);
    });
}
#include "moc_OxPaneHltPreview.cpp"
