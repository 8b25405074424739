#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

class QPrinter;
class QWidget;
class TOxBrowserHost;

// Article HTML is written by strangers: only the page itself, inline data and
// the post's own pictures are loaded.
class TOxPostPageInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    TOxPostPageInterceptor(const QString& pictureFolder, QObject* parent);
    void SetPictureFolder(const QString& pictureFolder);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString FFolder;
};

// Readies a browser for article HTML: no script runs, nothing remote loads,
// local files only through the returned filter (the post's picture folder),
// nothing is dropped on it. The filter belongs to the page.
TOxPostPageInterceptor* OxSecureArticleBrowser(TOxBrowserHost* browser);
class QWebEngineView;

// Inline HTML the browser takes whole; a larger page goes through its file.
// (Characters: each may take nine bytes once encoded.)
inline constexpr qsizetype OxArticleInlineHtmlLimit = 200 * 1024;
// Shows article HTML in the view. The browser refuses inline HTML past about
// 2 MB (after encoding), so a larger page is written to the page file
// (pageUrl, a local "pposttmp.htm") and loaded from there, under the same
// filter. Raises EFCreateError when that file cannot be written.
// With written, the page file holds the HTML already.
void OxLoadArticleHtml(QWebEngineView* view, const QString& html, const QUrl& pageUrl, bool written = false);
// Whether a large article left its page file, not older than the stored
// article: the page is loaded again without reading and parsing the article,
// nor reading the page.
bool OxArticlePageKept(const QUrl& pageUrl, const QString& bodyFile);

// The article's page loads the address in place: inline data, an empty page
// or its own page file.
bool OxArticleLoadsInPlace(const QUrl& url, const QUrl& pageUrl);
// A navigation away from the article goes out only as a link the user
// clicked, to the network, mail or news: never the article's own redirection
// or a local file.
bool OxArticleLinkGoesOut(const QUrl& url, QWebEnginePage::NavigationType type);

// Prints a post's page (header block, two line breaks, the post's HTML) in a
// view of its own that is never shown: scripts off, nothing loaded from the
// network, local files only from the post's picture folder. done runs once
// with whether it printed.
void OxPrintPostPage(const QString& headerHtml, const QString& bodyHtml, const QString& pictureFolder,
    QPrinter* printer, QWidget* owner, const std::function<void(bool ok)>& done);
