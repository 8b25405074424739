#include "OxBrowserView.h"

#include "OxUWorkOffline.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Refuses every request that would leave the machine while the owner says so.
class TOxOfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit TOxOfflineInterceptor(std::function<bool()> localOnly, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , FLocalOnly(std::move(localOnly))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        const bool local = scheme == QLatin1String("file") || scheme == QLatin1String("data")
            || scheme == QLatin1String("about") || scheme == QLatin1String("cid") || scheme == QLatin1String("qrc");
        if (!local && (IsWorkingOffline() || FLocalOnly()))
            info.block(true);
    }

private:
    std::function<bool()> FLocalOnly;
};

} // namespace

TOxBrowserView::TOxBrowserView(QWidget* parent)
    : QWidget(parent)
    // A profile of its own, kept in memory: nothing of a page stays behind.
    , FProfile(new QWebEngineProfile(this))
    , FView(new QWebEngineView(this))
{
    FProfile->setUrlRequestInterceptor(new TOxOfflineInterceptor([this] { return FArchiveOnly; }, FProfile));
    auto* page = new QWebEnginePage(FProfile, FView);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    FView->setPage(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    connect(FView, &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
    connect(FView, &QWebEngineView::loadFinished, this, [this](bool ok) {
        FLoading = false;
        Q_EMIT LoadFinished(ok);
    });
    connect(FView, &QWebEngineView::titleChanged, this, &TOxBrowserView::TitleChanged);
}

TOxBrowserView::~TOxBrowserView()
{
    // The page goes before the profile it uses.
    delete FView;
}

void TOxBrowserView::NavigateTo(const QString& urlOrPath)
{
    FArchiveOnly = false;
    const QUrl url = QFileInfo(urlOrPath).isAbsolute() && QFileInfo::exists(urlOrPath) ? QUrl::fromLocalFile(urlOrPath)
                                                                                       : QUrl::fromUserInput(urlOrPath);
    FView->setUrl(url);
}

void TOxBrowserView::ShowArchive(const QString& path)
{
    FArchiveOnly = true;
    FView->setUrl(QUrl::fromLocalFile(path));
}

QUrl TOxBrowserView::Url() const
{
    return FView->url();
}

QString TOxBrowserView::Title() const
{
    return FView->title();
}

int TOxBrowserView::ZoomPercent() const
{
    return qRound(FView->zoomFactor() * 100);
}

void TOxBrowserView::PageText(const std::function<void(const QString& text)>& done)
{
    // Page scripts are off and an archive page is sandboxed: our own script
    // runs in a world of its own.
    FView->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
        QWebEngineScript::ApplicationWorld, [done](const QVariant& result) { done(result.toString()); });
}
