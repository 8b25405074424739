/*
 * Opens stored items and plain addresses in browser pages, and keeps guarded pointers to the pages
 * it made. The newest living page is used again unless a new tab is asked for. An item with a
 * stored web archive is written to a temporary file and shown from there; other items are
 * navigated to by address, with the site parameters applied. Each successful load in turn hands
 * its address back to those parameters.
 */
#include "OxUDocCmdH.h"

#include "OxBrowserView.h"
#include "OxDocWindows.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUDynSiteParams.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QUrl>
#include <QtDebug>

namespace {

bool IsArchiveExtension(const QString& extension)
{
    // Expects the extension without its dot, in any case: "MHT" matches, ".mht" does not.
    static const QStringList archives { QStringLiteral("mht"), QStringLiteral("mhtml") };
    return archives.contains(extension.toLower());
}

} // namespace

TOxDocCmdH::TOxDocCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxDocCmdH"));
    OxInstallDocWindows(this);
}

TOxDocCmdH::~TOxDocCmdH()
{
    // Pages go before the archive files they may still be showing. A page closed earlier has left
    // a null pointer, which delete accepts.
    for (const QPointer<TFormBrowser>& page : FPages)
        delete page.data();
    for (const QString& file : FArchiveFiles)
        QFile::remove(file);
}

void TOxDocCmdH::Finalize()
{
    for (const QPointer<TFormBrowser>& page : FPages)
        delete page.data();
    FPages.clear();
    TOxBaseCmdH::Finalize();
}

bool TOxDocCmdH::CanOpenItem(
    const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
    auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    return file && (file->GetIsContentStored() || !file->GetUrl().trimmed().isEmpty());
}

void TOxDocCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode)
{
    auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    if (!file)
        return;
    // Decided before PageFor, so that no ordinary page is made for an item that goes to a floating
    // window.
    if (location == olocFloatingWin) {
        OpenItemInFloatingBrowser(relationship->GetRQId());
        return;
    }
    TFormBrowser* page = PageFor(location, modifier);
    page->SetRelship(relationship->GetRQId());
    if (file->GetIsContentStored() && IsArchiveExtension(file->GetContentFileExtn())) {
        // The engine opens an archive only from a file; a name of our own in
        // the user's temporary folder, removed with the handler.
        const QString made = CreateTempFileName(GetTmpDir(), QStringLiteral("page"));
        // Assumes a name ending in a dot and three letters: "page1.tmp" becomes "page1.mht". If
        // renaming fails, the first name is used.
        QString path = made;
        path.replace(path.size() - 4, 4, QStringLiteral(".mht"));
        if (!QFile::rename(made, path))
            path = made;
        file->SaveContentToFile(path);
        FArchiveFiles << path;
        page->ShowArchive(path);
        return;
    }
    // A site's per-visit values are only navigated to: the item keeps its
    // address, so they are never stored, shared or exported.
    QString address = file->GetUrl().trimmed();
    // Unreadable parameters are no reason to keep the page shut: the failure is logged and the
    // navigation goes on.
    try {
        DynSiteParamCtlr().ApplyParams(address);
    } catch (const std::exception& error) {
        qWarning() << "The site parameters could not be read:" << error.what();
    }
    page->NavigateTo(address);
}

TFormBrowser* TOxDocCmdH::Navigate(
    const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode)
{
    TFormBrowser* page = PageFor(location, modifier);
    // A page used again may still be tied to the item it showed before; the empty id cuts that
    // tie.
    page->SetRelship({});
    page->NavigateTo(url);
    return page;
}

TFormBrowser* TOxDocCmdH::ActiveBrowserPage() const
{
    // Searches from the newest page back, whatever has the focus: of A, B and C with C closed, it
    // gives B.
    for (auto it = FPages.crbegin(); it != FPages.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

TFormBrowser* TOxDocCmdH::NewPage(TOxOpenLocation location)
{
    auto* page = new TFormBrowser;
    FPages.removeAll(nullptr);
    FPages << page;
    // Every page shown tells the site parameters the values of its visit.
    TOxBrowserView* view = page->BrowserView();
    // The view is the sender, so it is alive whenever this runs; with the handler as context, the
    // connection ends when the handler goes.
    connect(view, &TOxBrowserView::LoadFinished, this, [this, view](bool ok) {
        if (!ok)
            return;
        try {
            DynSiteParamCtlr().CaptureParams(view->Url().toString());
        } catch (const std::exception& error) {
            qWarning() << "The site parameters could not be read:" << error.what();
        }
    });
    if (OnShowPage)
        OnShowPage(page, location);
    else
        page->show();
    return page;
}

TFormBrowser* TOxDocCmdH::PageFor(TOxOpenLocation location, TOxOpenLocationModifier modifier)
{
    // The location matters only for a new page; one used again stays where it is.
    TFormBrowser* page = modifier == olmNewTab ? nullptr : ActiveBrowserPage();
    return page ? page : NewPage(location);
}
