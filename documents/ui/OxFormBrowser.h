#pragma once

#include "OxCvInclude.h"
#include "OxUMainCmdH.h"

#include <QWidget>

class TOxBrowserView;

// A browser page of the work area: shows an address, or the page archive a
// file item keeps, offline.
class TFormBrowser : public QWidget, public IOxBrowserPageForm {
    Q_OBJECT

public:
    explicit TFormBrowser(QWidget* parent = nullptr);
    ~TFormBrowser() override;

    // A URL or a file path.
    void NavigateTo(const QString& urlOrPath);
    void ShowArchive(const QString& path);
    // The relationship whose item the page shows; the null RQId for none.
    void SetRelship(const TOxRQId& relshipId) { FRelshipId = relshipId; }
    TOxRQId Relship() const { return FRelshipId; }
    TOxBrowserView* BrowserView() const { return FView; }

    QString PageUrl() const override;
    int ZoomPercent() const override;
    bool PopupBlocked() const override { return false; }

private:
    TOxBrowserView* FView;
    TOxRQId FRelshipId;
};
