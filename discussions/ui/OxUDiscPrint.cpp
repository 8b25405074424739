#include "OxUDiscPrint.h"

#include "OxBrowserHost.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

TOxPostPageInterceptor::TOxPostPageInterceptor(const QString& pictureFolder, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
    SetPictureFolder(pictureFolder);
}

void TOxPostPageInterceptor::SetPictureFolder(const QString& pictureFolder)
{
    FFolder = pictureFolder.isEmpty() ? QString() : QDir::cleanPath(pictureFolder) + QLatin1Char('/');
}

void TOxPostPageInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about"))
        return;
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && url.isLocalFile()
        && url.fileName() == QLatin1String("pposttmp.htm"))
        return;
    if (url.isLocalFile() && !FFolder.isEmpty() && QDir::cleanPath(url.toLocalFile()).startsWith(FFolder))
        return;
    info.block(true);
}

void OxLoadArticleHtml(QWebEngineView* view, const QString& html, const QUrl& pageUrl, bool written)
{
    const QUrl base = pageUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : pageUrl;
    if (written && pageUrl.isLocalFile()) {
        view->load(pageUrl);
        return;
    }
    if (html.size() <= OxArticleInlineHtmlLimit || !pageUrl.isLocalFile()) {
        view->setHtml(html, base);
        return;
    }
    const QString fileName = pageUrl.toLocalFile();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // The mark tells the browser the page's encoding before any of its own.
    OxWriteWholeFile(fileName, QByteArrayLiteral("\xEF\xBB\xBF") + html.toUtf8());
    view->load(pageUrl);
}

bool OxArticlePageKept(const QUrl& pageUrl, const QString& bodyFile)
{
    if (!pageUrl.isLocalFile() || bodyFile.isEmpty())
        return false;
    const QFileInfo page(pageUrl.toLocalFile());
    const QFileInfo body(bodyFile);
    // Only a large page is kept in its file; a small one is never written.
    return page.isFile() && body.isFile() && page.size() > OxArticleInlineHtmlLimit
        && page.lastModified() >= body.lastModified();
}

void OxPrintPostPage(const QString& headerHtml, const QString& bodyHtml, const QString& pictureFolder,
    QPrinter* printer, QWidget* owner, const std::function<void(bool ok)>& done)
{
    QString html = bodyHtml;
    const QString head = headerHtml + QStringLiteral("<br/><br/>");
    const int body = int(html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive));
    const int open = body < 0 ? -1 : int(html.indexOf(QLatin1Char('>'), body));
    if (open >= 0)
        html.insert(open + 1, head);
    else
        html = head + html;

    auto* view = new QWebEngineView(owner);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    auto* page = new QWebEnginePage(view);
    page->setUrlRequestInterceptor(new TOxPostPageInterceptor(pictureFolder, page));
    view->setPage(page);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    const auto end = [view, done](bool ok) {
        view->deleteLater();
        if (done)
            done(ok);
    };
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view, printer, end](bool loaded) {
        if (!loaded) {
            end(false);
            return;
        }
        if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
            QObject::connect(
                view->page(), &QWebEnginePage::pdfPrintingFinished, view, [end](const QString&, bool ok) { end(ok); });
            view->page()->printToPdf(printer->outputFileName(), printer->pageLayout());
            return;
        }
        QObject::connect(view, &QWebEngineView::printFinished, view, [end](bool ok) { end(ok); });
        view->print(printer);
    });
    const QString base = pictureFolder.isEmpty() ? QDir::tempPath() : pictureFolder;
    view->setHtml(html, QUrl::fromLocalFile(QDir(base).filePath(QStringLiteral("pposttmp.htm"))));
}

TOxPostPageInterceptor* OxSecureArticleBrowser(TOxBrowserHost* browser)
{
    browser->SetPageScriptsEnabled(false);
    QWebEngineSettings* settings = browser->Page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // The page is local and its "cid:" pictures are files; the filter lets
    // through none outside the post's picture folder.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    auto* interceptor = new TOxPostPageInterceptor(QString(), browser->Page());
    browser->Page()->setUrlRequestInterceptor(interceptor);
    browser->View()->setAcceptDrops(false);
    return interceptor;
}

bool OxArticleLoadsInPlace(const QUrl& url, const QUrl& pageUrl)
{
    return url.scheme() == QLatin1String("data") || url == QUrl(QStringLiteral("about:blank"))
        || (!pageUrl.isEmpty() && url == pageUrl);
}

bool OxArticleLinkGoesOut(const QUrl& url, QWebEnginePage::NavigationType type)
{
    static const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
        QStringLiteral("mailto"), QStringLiteral("news"), QStringLiteral("nntp") };
    return type == QWebEnginePage::NavigationTypeLinkClicked && schemes.contains(url.scheme().toLower());
}
