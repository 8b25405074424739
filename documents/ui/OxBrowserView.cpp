/*
 * Fills the widget with the browser host and turns the notices of the host and its engine view
 * into the widget's own signals. The highlighter is attached to the host while the members are
 * being initialised, so the host must stay declared before it. Navigation goes through the host;
 * title, zoom and page text are read from the engine view.
 */
#include "OxBrowserView.h"

#include "OxBrowserHost.h"
#include "OxHighlightBrowser.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>

TOxBrowserView::TOxBrowserView(QWidget* parent)
    : QWidget(parent)
    , FHost(new TOxBrowserHost(this))
    , FHighlighter(OxAttachPageHighlighter(FHost))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FHost);
    connect(FHost->View(), &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
    connect(FHost->View(), &QWebEngineView::loadFinished, this, [this](bool ok) {
        // Cleared before the signal goes out, so a slot that asks IsLoading() already gets false.
        FLoading = false;
        Q_EMIT LoadFinished(ok);
    });
    FHost->OnTitleChange = [this](TOxBrowserHost*, const QString& title) { Q_EMIT TitleChanged(title); };
}

TOxBrowserView::~TOxBrowserView() = default;

void TOxBrowserView::NavigateTo(const QString& urlOrPath)
{
    // Only an absolute path to an existing file becomes a file URL; fromUserInput() takes the rest
    // and adds a missing scheme.
    const QUrl url = QFileInfo(urlOrPath).isAbsolute() && QFileInfo::exists(urlOrPath) ? QUrl::fromLocalFile(urlOrPath)
                                                                                       : QUrl::fromUserInput(urlOrPath);
    FHost->Navigate(url);
}

void TOxBrowserView::ShowArchive(const QString& path)
{
    FHost->Navigate(QUrl::fromLocalFile(path));
}

QUrl TOxBrowserView::Url() const
{
    return FHost->LocationUrl();
}

QString TOxBrowserView::Title() const
{
    return FHost->View()->title();
}

int TOxBrowserView::ZoomPercent() const
{
    return qRound(FHost->View()->zoomFactor() * 100);
}

// The engine answers later, so done is copied into the callback.
void TOxBrowserView::PageText(const std::function<void(const QString& text)>& done)
{
    // Page scripts are off and an archive page is sandboxed: our own script
    // runs in a world of its own.
    FHost->View()->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
        QWebEngineScript::ApplicationWorld, [done](const QVariant& result) { done(result.toString()); });
}
#include "moc_OxBrowserView.cpp"
