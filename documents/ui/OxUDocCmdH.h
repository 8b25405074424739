#pragma once

#include "OxUMainCmdH.h"

#include <QList>
#include <QPointer>

#include <functional>

class TFormBrowser;
class QWidget;

// The document handler as far as the program needs it now: it opens web and
// file items in browser pages (a file item's stored archive offline) and
// shows addresses.
class TOxDocCmdH : public TOxBaseCmdH, public IOxDocCmdH {
    Q_OBJECT

public:
    // Raises code 3 when one exists.
    explicit TOxDocCmdH(QObject* owner = nullptr);
    ~TOxDocCmdH() override;

    int GetActionHandlerKind() const override { return ahDocCmdH; }
    QString GetCmdHName() const override { return QStringLiteral("DocCmdH"); }
    void Finalize() override;

    // A file item with an address or stored content.
    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    // Shows the address in a browser page; answers the page.
    TFormBrowser* Navigate(const QString& url, TOxOpenLocation location = olocDefault,
        TOxOpenLocationModifier modifier = olmDefault, TOxOpenMode mode = omodDefault);

    void BrowserTitleChanged(QObject* browserForm) override { Q_UNUSED(browserForm); }
    bool PopupsAllowed() override { return false; }

    // The page shown last, null when none is left.
    TFormBrowser* ActiveBrowserPage() const;
    // Puts a new page where the user sees it; unset, the page is a window of
    // its own.
    std::function<void(TFormBrowser* page, TOxOpenLocation location)> OnShowPage;

private:
    TFormBrowser* NewPage(TOxOpenLocation location);
    // The page to use: the active one unless a new tab is asked for.
    TFormBrowser* PageFor(TOxOpenLocation location, TOxOpenLocationModifier modifier);

    QList<QPointer<TFormBrowser>> FPages;
    QStringList FArchiveFiles;
};
