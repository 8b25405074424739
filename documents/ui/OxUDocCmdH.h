#pragma once

#include "OxUMainCmdH.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class TFormBrowser;
class QWidget;
class TOxDynSiteParamCtlr;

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

    bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run) override;

    // Web imports and offline pages (OxUDocCmdHWeb.cpp). The target is the
    // control the action works on; the selection is its navigation tree's.
    // One web page item without stored content, selected alone.
    bool CanImportWebContent(QObject* target);
    void ImportWebContent(QObject* target);
    bool CanSynchronizeItems(QObject* target);
    void SynchronizeItems(QObject* target);
    void ManageDynSiteParams(QObject* target);
    // The repository of the one selected item, else the default one.
    void BulkUrlModify(QObject* target);
    // The site parameters of the default repository, read at first use.
    TOxDynSiteParamCtlr& DynSiteParamCtlr();

    // New tabs and the shown page as an item (OxUDocCmdHCurrentPage.cpp).
    // The target's browser page, else the one shown last.
    TFormBrowser* BrowserPageFor(QObject* target) const;
    void NewBlankTabbedBrowser();
    // A tab showing the address of the target's page, blank without one.
    void NewTabbedBrowserFromPage(QObject* target);
    // The page shown, under the last clicked place's item (else the default
    // repository's root) after the user agreed: a file item holding the
    // page's archive as its "mht" content.
    bool CanNewItemFromCurrentPage(QObject* target);
    TOxCmdHUndoData* NewItemFromCurrentPage(QObject* target);
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;

private:
    TFormBrowser* NewPage(TOxOpenLocation location);
    // The page to use: the active one unless a new tab is asked for.
    TFormBrowser* PageFor(TOxOpenLocation location, TOxOpenLocationModifier modifier);

    QList<QPointer<TFormBrowser>> FPages;
    QStringList FArchiveFiles;
    std::unique_ptr<TOxDynSiteParamCtlr> FDynSiteParamCtlr;
    QString FDynSiteParamRepositoryId;
};
