#pragma once

#include "OxFormBase.h"
#include "OxUHighlightsCmdH.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

class TOxBrowserHost;
class TOxHighlightBrowser;
class TOxHltPreviewInterceptor;

// The preview of the highlights area: the page of the chosen row with its
// highlights painted. It loads only what it navigates to itself (links do
// nothing, no windows open), with the page's scripts off and nothing but
// pictures fetched, and those only while they are wanted.
class TPaneHltPreview : public TFormOxBase, public IOxHltPreview {
    Q_OBJECT

public:
    explicit TPaneHltPreview(TOxHighlightsCmdH* handler, QWidget* parent = nullptr);
    ~TPaneHltPreview() override;

    bool NavigateOwn(const QString& url) override;
    void ClearOwn() override;
    void PaintHighlights(const QList<TOxHighlightInfo>& highlights, const QString& focusedId) override;
    void SetDownloadImages(bool download) override;
    QString CurrentUrl() const override { return FCurrentUrl; }

    TOxBrowserHost* Host() const { return FHost; }
    TOxHighlightBrowser* HighlightBrowser() const { return FBrowser; }
    // The id of the highlight last scrolled to (tests); empty when the
    // painter did not end in time.
    QString ScrolledToId;
    // Raised after the focused highlight was scrolled into view (or not).
    std::function<void(bool scrolled)> OnScrollDone;

protected:
    void InitializeForm() override;
    void FormClose() override;

private:
    void PageTakenUp(const QString& url, const QString& error);
    void ApplyPending();
    void WaitAndScroll();

    QPointer<TOxHighlightsCmdH> FHandler;
    TOxBrowserHost* FHost;
    TOxHighlightBrowser* FBrowser;
    TOxHltPreviewInterceptor* FInterceptor;
    // The addresses the pane itself is loading, oldest first.
    QList<QUrl> FOwnUrls;
    QString FCurrentUrl;
    bool FPagePending = true;
    bool FHasPending = false;
    QList<TOxHighlightInfo> FPending;
    QString FFocusedId;
    QTimer FScrollTimer;
    int FScrollWaited = 0;
};
