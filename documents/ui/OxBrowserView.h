#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class TOxBrowserHost;
class TOxHighlightBrowser;

// The browser control of a page over the program's browser host, with its
// page highlighter. Pages from
// outside run without their scripts; while the program works offline, or
// while the page shows an archive kept in a repository, nothing is fetched
// from the network.
class TOxBrowserView : public QWidget {
    Q_OBJECT

public:
    explicit TOxBrowserView(QWidget* parent = nullptr);
    ~TOxBrowserView() override;

    // A URL or a local file path.
    void NavigateTo(const QString& urlOrPath);
    // Shows a page archive file with no network access at all.
    void ShowArchive(const QString& path);
    QUrl Url() const;
    QString Title() const;
    int ZoomPercent() const;
    bool IsLoading() const { return FLoading; }
    // The page's text as the reader sees it; handed to done when known.
    void PageText(const std::function<void(const QString& text)>& done);
    // Marks made on the page, found again whenever it is shown.
    TOxHighlightBrowser* Highlighter() const { return FHighlighter; }
    TOxBrowserHost* Host() const { return FHost; }

Q_SIGNALS:
    void LoadFinished(bool ok);
    void TitleChanged(const QString& title);

private:
    TOxBrowserHost* FHost;
    TOxHighlightBrowser* FHighlighter;
    bool FLoading = false;
};
