/*
 * Carries out the document handler's web commands: importing web content, synchronising offline
 * copies, site parameters, bulk address changes, links, highlights and citations.
 * OxDocFindWebCommand maps a command name to a test and a run function, which read the tree
 * selection or the target's browser page anew at each call. The item dialogs work through small
 * adapter classes that turn string ids into items of the main context and commit the changes when
 * the dialog says so. These adapters live on the caller's stack, so a dialog must be done with
 * them when its show function returns.
 */
#include "OxBrowserView.h"
#include "OxDMGlobalSettings.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxFormBulkUrlModify.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormImportWebContent.h"
#include "OxFormMain.h"
#include "OxFormManageDynSiteParams.h"
#include "OxFormSynchronize.h"
#include "OxHTMLUtils.h"
#include "OxHighlightBrowser.h"
#include "OxLocalize.h"
#include "OxOfflineCache.h"
#include "OxSettingsLocator.h"
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDataObject.h"
#include "OxUDocCmdH.h"
#include "OxUDocHighlights.h"
#include "OxUDynSiteParams.h"
#include "OxUGetOpts.h"
#include "OxUHostInfo.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUWorkOffline.h"
#include "OxUndoRedo.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QWidget>

namespace {

// Rights asked of CheckItemAccess: write before an address is changed in bulk, create before an
// import adds items below the selected one.
constexpr quint32 OxRightWrite = 2;
constexpr quint32 OxRightCreate = 4;
// Goes with the error for a relationship that can't be found. A missing item shows the same text
// but carries OxCmdErrItemNotFound, so the code tells the two apart.
constexpr int OxCmdErrParentNotFound = 108;

struct TSelection {
    QList<TOxRQId> Relships;
    QList<TOxRQId> Items;
};

// The selected nodes of the target's navigation tree; false without one.
bool SelectedNodes(QObject* target, TSelection& selection)
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    QList<quint8> types;
    return main && main->OnGetSelectedNodes
        && main->OnGetSelectedNodes(target, selection.Relships, selection.Items, types);
}

// The dialog belongs to the window around the target; a target that is no widget, or none at all,
// gives a dialog without a parent.
QWidget* DialogParent(QObject* target)
{
    auto* widget = qobject_cast<QWidget*>(target);
    return widget ? widget->window() : nullptr;
}

// Null for a null item, an item of another type, or one that lacks the file interface, so callers
// test only this answer. The pointer owns nothing: the item has to be kept alive elsewhere while
// it is used.
IOxCvFileItem* AsFileItem(const std::shared_ptr<IOxCvItem>& item)
{
    return item && item->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
}

QString CaptionOf(const std::shared_ptr<IOxCvItem>& item)
{
    QString caption;
    GetItemCaption(item, caption);
    return caption;
}

// The items of the main context as the hyperlink import makes and finds
// them: web page items held below their parent.
class TOxDocWebImportTarget : public IOxWebImportTarget {
public:
    // Makes the item below the parent and answers its id, which the caller can pass back as the
    // parent of further pages. A page with a blank title is captioned with its address. The
    // sequence number is set on the relationship, because an item's place belongs to its link with
    // the parent and not to the item.
    QString CreateWebPageItem(
        const QString& parentRQId, const QString& url, const QString& title, int sequence) override
    {
        const std::shared_ptr<IOxCvItem> parent = FindItem(StrToRQId(parentRQId));
        if (!parent)
            RaiseItemNotFound(StrToRQId(parentRQId));
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relationship;
        CreateChildItem(OxItemTypeFile, parent, title.trimmed().isEmpty() ? url : title, item, relationship);
        if (IOxCvFileItem* file = AsFileItem(item))
            file->SetUrl(url);
        relationship->SetSeqNr(sequence);
        return RQIdToStr(item->GetRQId());
    }

    // Lists the children held by the parent, with id and caption both read from the relationship,
    // so the child items are not looked up. A parent that is gone gives an empty list, not an
    // error.
    QList<TChild> Children(const QString& parentRQId) override
    {
        QList<TChild> children;
        const std::shared_ptr<IOxCvItem> parent = FindItem(StrToRQId(parentRQId));
        if (!parent)
            return children;
        auto iterator = parent->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (iterator->First(); !iterator->IsDone(); iterator->Next())
            if (const auto relationship = iterator->GetCurrent())
                children.append({ RQIdToStr(relationship->GetToItemRQId()), relationship->GetCaption() });
        return children;
    }

    // The address changes but the child keeps its place, so the sequence is ignored. An id that
    // leads to no file item is passed over silently.
    void SetItemAddress(const QString& itemRQId, const QString& url, int sequence) override
    {
        Q_UNUSED(sequence);
        const std::shared_ptr<IOxCvItem> item = FindItem(StrToRQId(itemRQId));
        if (IOxCvFileItem* file = AsFileItem(item))
            file->SetUrl(url);
    }

    // The item's own address comes first, followed by those above it, one parent's whole line
    // before the next parent's. For a page C under A and B, where A lies under R, the order is C,
    // A, R, B. Items without an address are left out, yet their parents are still walked.
    QStringList AncestorAddresses(const QString& itemRQId) override
    {
        QStringList addresses;
        QList<TOxRQId> seen;
        Collect(FindItem(StrToRQId(itemRQId)), addresses, seen);
        return addresses;
    }

    void CommitUpdates() override { CommitMainUpdates(); }
    void DiscardUpdates() override { DiscardMainUpdates(); }

    bool AskContinueAfterError(const QString& question) override
    {
        return OxMessageDlg(question, mtError, mbYes | mbNo) == mrYes;
    }

private:
    // Up every parent; an item met twice (a link back down) is walked once.
    void Collect(const std::shared_ptr<IOxCvItem>& item, QStringList& addresses, QList<TOxRQId>& seen)
    {
        if (!item || seen.contains(item->GetRQId()))
            return;
        // Marked before its parents are walked; marked afterwards, a circle of links would recurse
        // without end.
        seen.append(item->GetRQId());
        if (IOxCvFileItem* file = AsFileItem(item); file && !file->GetUrl().trimmed().isEmpty())
            addresses.append(file->GetUrl().trimmed());
        for (int i = 0; i < item->GetParentCount(); ++i)
            Collect(item->GetParentItem(i), addresses, seen);
    }
};

// The item must not be null. The caption is passed in because it comes from the relationship, so
// an item linked in two places can show a different one in each.
TOxSyncNodeSource SyncSourceOf(const std::shared_ptr<IOxCvItem>& item, const QString& caption)
{
    TOxSyncNodeSource source;
    source.Caption = caption;
    source.ItemRQId = RQIdToStr(item->GetRQId());
    // A system item is shown without children, so the tree can't be opened below it.
    source.HasChildren = item->GetHasChildren() && !IsSystemItemId(item->GetId());
    if (IOxCvFileItem* file = AsFileItem(item)) {
        const QString url = file->GetUrl().trimmed();
        // Counts as a page to synchronise only with an address that is no local file and with no
        // content stored in the item. The other fields are filled in regardless, and an item of
        // another type keeps the defaults of the structure.
        source.IsPage = !url.isEmpty() && !file->GetIsLocalFile() && !file->GetIsContentStored();
        source.AvailableOffline = file->GetSupportOffline();
        source.Page.Url = url;
        source.Page.LinksDepth = file->GetOfflineLinksDepth();
        source.Page.Images = file->GetDownloadImages();
        source.Page.ActiveX = file->GetDownloadObjects();
        source.Page.Scripts = file->GetDownloadScripts();
        source.Page.Excluded = file->GetIsOfflineSyncExcluded();
    }
    return source;
}

// The children of an item as the synchronisation tree loads them.
QList<TOxSyncNodeSource> SyncChildren(const QString& itemRQId)
{
    QList<TOxSyncNodeSource> children;
    const std::shared_ptr<IOxCvItem> parent = FindItem(StrToRQId(itemRQId));
    if (!parent)
        return children;
    auto iterator = parent->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const auto relationship = iterator->GetCurrent();
        // A relationship whose item can't be found is left out. System items are listed here,
        // though SynchronizeItems refuses them as roots.
        const auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (item)
            children.append(SyncSourceOf(item, relationship->GetCaption()));
    }
    return children;
}

class TOxDocSyncEnvironment : public IOxSyncEnvironment {
public:
    // The leading colons call the global functions; without them each method would call itself
    // forever.
    bool IsNetworkConnected() override { return ::IsNetworkConnected(); }
    bool IsWorkingOffline() override { return ::IsWorkingOffline(); }
    // Only marks the item; the choice is committed by CommitUpdates.
    void SetExcluded(const QString& itemRQId, bool excluded) override
    {
        if (IOxCvFileItem* file = AsFileItem(FindItem(StrToRQId(itemRQId))))
            file->SetIsOfflineSyncExcluded(excluded);
    }
    void CommitUpdates() override { CommitMainUpdates(); }
};

// One repository's file items, and the highlighted documents, by address.
class TOxDocBulkUrlTarget : public IOxBulkUrlTarget {
public:
    explicit TOxDocBulkUrlTarget(const QString& repositoryId)
        : FRepositoryId(repositoryId)
    {
    }

    // The search gives bare ids, which are joined with the repository's id to find each item. Ids
    // that lead to no file item are dropped, and an item without a caption is listed by its
    // address. False means that the search could not be made; a search without hits still answers
    // true.
    bool FindItems(const QString& prefix, QList<TFoundItem>& items) override
    {
        TOxInfoSvcs* svcs = OpenReposInfoSvcs(FRepositoryId);
        const std::shared_ptr<IOxCvRepository> agent = svcs->GetRepository();
        const qint32 session = MainCmdContext()->GetSessionHandle(svcs);
        QStringList ids;
        if (!agent || !agent->FindFileItemsByUrlPrefix(session, prefix, ids, {}))
            return false;
        for (const QString& id : std::as_const(ids)) {
            const std::shared_ptr<IOxCvItem> item = FindItem(MakeRQId(FRepositoryId, id));
            if (IOxCvFileItem* file = AsFileItem(item)) {
                const QString caption = CaptionOf(item);
                items.append({ id, caption.isEmpty() ? file->GetUrl() : caption, file->GetUrl() });
            }
        }
        return true;
    }

    // The highlight storage is searched as a whole, not just this repository, and finding nothing
    // still counts as success.
    bool FindHighlightedDocuments(const QString& prefix, QList<TFoundDocument>& documents) override
    {
        QList<TOxHighlightedDocSmryRec> found;
        DocHighlights().HighlightStorage().FetchDocumentsByUrlPrefix(prefix, found, {});
        for (const TOxHighlightedDocSmryRec& record : std::as_const(found))
            documents.append({ record.DocId, record.PageTitle, record.URL });
        return true;
    }

    // An item of another type counts as missing, since it has no address to change.
    bool ItemExists(const QString& itemId) override { return AsFileItem(Item(itemId)) != nullptr; }
    bool CanWrite(const QString& itemId) override { return CheckItemAccess(Item(itemId), OxRightWrite); }

    void SetItemUrl(const QString& itemId, const QString& url) override
    {
        if (IOxCvFileItem* file = AsFileItem(Item(itemId)))
            file->SetUrl(url);
    }

    void CommitUpdates() override { CommitMainUpdates(); }
    void DiscardUpdates() override { DiscardMainUpdates(); }

    // Goes to the highlight storage and not through the item changes that CommitUpdates and
    // DiscardUpdates deal with.
    void SetDocumentUrl(qint64 documentId, const QString& url) override
    {
        DocHighlights().HighlightStorage().UpdateDocumentUrl(qint32(documentId), url);
    }

    // Yes skips this one error and Yes to All the later ones too. Cancel and any other way of
    // closing the box end in the default branch and stop the run.
    TErrorChoice AskAboutError(const QString& message) override
    {
        switch (OxMessageDlg(message, mtError, mbYes | mbCancel | mbYesToAll)) {
        case mrYes:
            return ecSkip;
        case mrYesToAll:
            return ecSkipAll;
        default:
            return ecCancel;
        }
    }

    // This target never asks for a stop by itself.
    bool Cancelled() override { return false; }

private:
    std::shared_ptr<IOxCvItem> Item(const QString& itemId) { return FindItem(MakeRQId(FRepositoryId, itemId), true); }

    QString FRepositoryId;
};

bool CanImportWebContent(QObject* target)
{
    TSelection selection;
    if (!SelectedNodes(target, selection) || selection.Items.size() != 1
        || IsSystemItemId(selection.Items.first().EntityId))
        return false;
    // The address is trimmed for the test just as ImportWebContent trims it for use, so blanks
    // around it do not disable the command.
    IOxCvFileItem* file = AsFileItem(FindItem(selection.Items.first()));
    return file && !file->GetIsContentStored() && !file->GetUrl().trimmed().isEmpty()
        && IsUrlLike(file->GetUrl().trimmed());
}

void ImportWebContent(QObject* target)
{
    // DoExecute does not ask Can before it calls Run, so the conditions are tested here again.
    if (!CanImportWebContent(target))
        return;
    TSelection selection;
    SelectedNodes(target, selection);
    // Taken from the relationship, not just the item, because its caption is the one shown when
    // access is denied.
    const std::shared_ptr<IOxCvRelationship> relationship = FindRelship(selection.Relships.first());
    const QString notFound = GetLocalizedText(119, QStringLiteral("Unable to locate parent item."));
    if (!relationship)
        throw EOxCmdHException(notFound, OxCmdErrParentNotFound);
    const std::shared_ptr<IOxCvItem> item = FindItem(relationship->GetToItemRQId());
    if (!item)
        throw EOxCmdHException(notFound, OxCmdErrItemNotFound);
    // The import adds items below this one, so the right to create is required before the dialog
    // opens.
    if (!CheckItemAccess(item, OxRightCreate)) {
        ShowAccessDenied(relationship->GetCaption());
        return;
    }
    IOxCvFileItem* file = AsFileItem(item);
    TOxDocWebImportTarget importTarget;
    TOxImportWebContentSource source;
    source.Url = file->GetUrl().trimmed();
    source.RequiresAuthentication = file->GetAuthRequired();
    source.UserName = file->GetAuthUserName();
    source.Password = file->GetAuthPassword();
    source.ParentItemRQId = RQIdToStr(item->GetRQId());
    source.Target = &importTarget;
    // The dialog keeps its choices with the window's layouts.
    auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    // Settings and key path are handed over together or not at all: a path is of no use without
    // its store.
    if (window && window->Locators().AppSettingsXmlStore && window->Locators().LayoutsLocator) {
        source.Settings = window->Locators().AppSettingsXmlStore;
        source.LayoutsKeyPath = window->Locators().LayoutsLocator->GetFullPath();
    }
    OxShowImportWebContent(DialogParent(target), source);
}

// A single system item or empty id in the selection disables the command for all of it, whereas
// SynchronizeItems leaves out such items one by one.
bool CanSynchronizeItems(QObject* target)
{
    TSelection selection;
    if (!SelectedNodes(target, selection) || selection.Items.isEmpty())
        return false;
    for (const TOxRQId& item : std::as_const(selection.Items))
        if (item.EntityId.isEmpty() || IsSystemItemId(item.EntityId))
            return false;
    return true;
}

void SynchronizeItems(QObject* target)
{
    TSelection selection;
    if (!SelectedNodes(target, selection))
        return;
    QList<TOxSyncNodeSource> roots;
    // Walks the relationships instead of the items, since the captions in the tree come from them.
    // A link or item that has gone in the meantime is skipped.
    for (const TOxRQId& relshipId : std::as_const(selection.Relships)) {
        const std::shared_ptr<IOxCvRelationship> relationship = FindRelship(relshipId);
        const std::shared_ptr<IOxCvItem> item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (item && !IsSystemItemId(item->GetId()))
            roots.append(SyncSourceOf(item, relationship->GetCaption()));
    }
    if (roots.isEmpty())
        return;
    // The offline copies go to the program's web cache.
    OxProgramWebCache();
    TOxDocSyncEnvironment environment;
    // Only the roots are read now; SyncChildren is handed over so that the dialog can load the
    // levels below.
    OxShowSynchronize(DialogParent(target), roots, &SyncChildren, environment);
}

// The address comes from the page shown last, even when the target lies in another page, and is
// empty when no page is left.
void ManageDynSiteParams(TOxDocCmdH& handler, QObject* target)
{
    IOxBrowserPageView* page = handler.ActiveBrowserPage();
    OxShowManageDynSiteParams(DialogParent(target), handler.DynSiteParamCtlr(), page ? page->Location() : QString());
}

void BulkUrlModify(QObject* target)
{
    // The default holds for no selection and for several selected items alike; only a single
    // selected item replaces it.
    QString repositoryId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
    TSelection selection;
    if (SelectedNodes(target, selection) && selection.Items.size() == 1) {
        const std::shared_ptr<IOxCvItem> item = FindItem(selection.Items.first());
        if (!item)
            RaiseItemNotFound(selection.Items.first());
        // A repository's item stands for that repository: its id is the repository's.
        const quint8 type = item->GetItemType();
        const bool repositoryItem = type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository;
        // A page stored in repository R1 names R1 through GetRepositoryId, while the item of R1
        // itself gives it through its own id.
        repositoryId = repositoryItem ? item->GetId() : item->GetRepositoryId();
    }
    // Without a repository there is nothing to search, so no dialog opens.
    if (repositoryId.isEmpty())
        return;
    TOxDocBulkUrlTarget bulkTarget(repositoryId);
    // The change cannot be undone: nothing before it can be either.
    if (OxShowBulkUrlModify(DialogParent(target), bulkTarget) == mrOk)
        if (TOxAppServices* services = AppServices())
            services->UndoCtlr().Clear();
}

// The browser page the target lies in, else the handler's active one.
TFormBrowser* PageOfTarget(TOxDocCmdH& handler, QObject* target)
{
    // Starts at the target itself, so a page passed directly is its own answer, and the nearest
    // page around a control wins.
    for (QObject* at = target; at; at = at->parent())
        if (auto* page = qobject_cast<TFormBrowser*>(at))
            return page;
    return OxFormOf(handler.ActiveBrowserPage());
}

bool IsLinkContext(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = PageOfTarget(handler, target);
    return page && page->ContextState().IsLinkContext;
}

QString ContextLink(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = PageOfTarget(handler, target);
    return page ? page->ContextState().ContextLinkUrl : QString();
}

void OpenLinkInBackgroundTab(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = PageOfTarget(handler, target);
    if (!page)
        return;
    // A floating window the page sits in gets the focus back once the tab has loaded.
    handler.RefocusIndex = -1;
    const QList<QWidget*> windows = OxFloatingWindows();
    for (int i = 0; i < windows.size(); ++i)
        if (windows.at(i)->isAncestorOf(page))
            handler.RefocusIndex = i;
    // The last argument is what keeps the tab in the background; OpenLinkInNewTabbedBrowser makes
    // the same call with true.
    handler.NewBrowserPage(page->ContextState().ContextLinkUrl, QString(), 0, false);
}

// The target's page once it has loaded, with a document the highlighter
// knows; its top document is the one the highlight commands work in.
TFormBrowser* ReadyHighlightPage(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = PageOfTarget(handler, target);
    // The document is checked only after loading has ended. The last step then asks for at least
    // one document in the highlighter, so callers can use it without further tests.
    if (!page || page->BrowserView()->IsLoading() || !page->BrowserView()->Highlighter()->TopDocument())
        return nullptr;
    return page->BrowserView()->Highlighter()->Highlighter().Documents().Count() > 0 ? page : nullptr;
}

// Passes a null page on as a null highlighter, so it can be wrapped directly around
// ReadyHighlightPage.
TOxHighlighter* HighlighterOf(TFormBrowser* page)
{
    return page ? &page->BrowserView()->Highlighter()->Highlighter() : nullptr;
}

// Previous or next highlight beyond the visible part, never while the
// highlights are being painted; run goes there.
bool GotoHighlight(TOxDocCmdH& handler, QObject* target, bool next, bool run)
{
    TOxHighlighter* highlighter = HighlighterOf(ReadyHighlightPage(handler, target));
    if (!highlighter || highlighter->IsPainting())
        return false;
    // One test serves both the enabled state and the jump: called with run false it only answers,
    // and with run true it moves only if there is somewhere to go.
    const bool beyond = next ? highlighter->CanGotoNextHighlight(0) : highlighter->CanGotoPrevHighlight(0);
    if (beyond && run)
        next ? highlighter->GotoNextHighlight(0) : highlighter->GotoPrevHighlight(0);
    return beyond;
}

void HighlightWords(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = ReadyHighlightPage(handler, target);
    if (!page)
        return;
    const QString description = GetLocalizedText(150, QStringLiteral("Enter the words to highlight"));
    QStringList words;
    // An installed list editor supplies the words ready split. Otherwise one line is asked for and
    // cut at white space: " red  fox " gives "red" and "fox", with no empty words. Cancelling
    // either dialog leaves the page's highlights alone.
    if (OxListEditorDialog) {
        if (!OxListEditorDialog(description, words))
            return;
    } else {
        QString text;
        if (!OxInputQuery(GetLocalizedText(981, QStringLiteral("List Editor")), description, text))
            return;
        words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    if (!words.isEmpty())
        page->ShowWordHighlights(
            words, true, GetLocalizedText(151, QStringLiteral("These words have been highlighted:")));
}

// The citation of the page in the active reference format, as rich text: a
// page showing a file item cites the item's author and file dates.
void CopyRefToClipboard(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = PageOfTarget(handler, target);
    if (!page || page->BrowserView()->IsLoading() || !handler.CitationBuilder)
        return;
    TOxCitationRequest request;
    request.Url = page->Location();
    request.Title = page->PageTitle();
    // A page without an item id, or one whose item is gone, leaves this null; the cast below then
    // fails and the page's own data is cited.
    const std::shared_ptr<IOxCvItem> item = page->ItemId().EntityId.isEmpty() ? nullptr : FindItem(page->ItemId());
    if (auto* document = dynamic_cast<IOxCvDocBaseItem*>(item.get())) {
        request.Author = document->GetAuthor();
        request.PublicationDate = document->GetFileLastModified();
        request.AccessDate = document->GetFileLastAccessed();
    } else {
        // The page reads its author only for an item: asked of the document.
        request.Author = page->MetaAuthor();
        // The document's source is read and parsed only when the page itself knows no author.
        if (request.Author.isEmpty()) {
            QString description;
            QStringList keywords;
            GetHtmlMetaInfo(OxBrowserPageViewOf(page)->DocumentSource(), request.Author, description, keywords);
        }
        // The engine does not tell when the document was last changed.
        request.AccessDate = TOxDateTime::FromDateTime(QDateTime::currentDateTimeUtc());
    }
    const QString html = handler.CitationBuilder->BuildCitationHtml(request);
    // Returning before the clipboard is touched keeps its former content when no citation could be
    // built.
    if (html.isEmpty())
        return;
    auto* data = new QMimeData;
    // Both forms are offered, so a program that accepts no rich text can still paste the citation.
    data->setHtml(html);
    data->setText(QTextDocumentFragment::fromHtml(html).toPlainText());
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void CopyHyperlink(TOxDocCmdH& handler, QObject* target)
{
    TFormBrowser* page = PageOfTarget(handler, target);
    if (!page)
        return;
    auto* data = new TOxDataObject;
    // Address and link text are those the page noted for its context, so this makes sense only
    // while IsLinkContext holds.
    SetDataObjectUrlShortcut(data, page->ContextState().ContextLinkUrl, page->ContextState().ContextLinkText);
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

// Synchronises one given relationship without looking at any tree selection. A missing link or
// item, or a system item, ends it without a message.
void OxDocSynchronizeRelship(QWidget* parent, const TOxRQId& relshipId)
{
    const std::shared_ptr<IOxCvRelationship> relationship = FindRelship(relshipId);
    const std::shared_ptr<IOxCvItem> item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    if (!item || IsSystemItemId(item->GetId()))
        return;
    // Done before the dialog opens, as in SynchronizeItems; the result itself is not used.
    OxProgramWebCache();
    TOxDocSyncEnvironment environment;
    OxShowSynchronize(parent, { SyncSourceOf(item, relationship->GetCaption()) }, &SyncChildren, environment);
}

// Answers false and leaves both functions untouched for a name it does not know, so the caller can
// look elsewhere. Many of the functions hold the handler by reference and must not be called after
// it is gone.
bool OxDocFindWebCommand(
    TOxDocCmdH& handler, const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    const auto always = [](QObject*) { return true; };
    if (command == QLatin1String("ImportWebContent")) {
        can = [](QObject* target) { return CanImportWebContent(target); };
        run = [](QObject* target) { ImportWebContent(target); };
    } else if (command == QLatin1String("SynchronizeTopics")) {
        can = [](QObject* target) { return CanSynchronizeItems(target); };
        run = [](QObject* target) { SynchronizeItems(target); };
    } else if (command == QLatin1String("ManageDynSiteParams")) {
        can = always;
        run = [&handler](QObject* target) { ManageDynSiteParams(handler, target); };
    } else if (command == QLatin1String("BulkUrlModify")) {
        can = always;
        run = [](QObject* target) { BulkUrlModify(target); };
    } else if (command == QLatin1String("NewFloatingBrowser")) {
        can = always;
        // The page is looked up when the command runs, not when it is found, so the window opens
        // at the address shown at that moment.
        run = [&handler](QObject* target) {
            TFormBrowser* page = PageOfTarget(handler, target);
            OpenUrlInFloatingBrowser(page ? page->Location() : QStringLiteral("about:blank"));
        };
    } else if (command == QLatin1String("ManageDirWatchers")) {
        // Disabled while no folder-watch dialog is installed: an enabled
        // entry must do something.
        can = [&handler](QObject*) { return OxDirWatchersDialog() && handler.DirWatcher; };
        // Tested again because the dialog or the watcher may have gone since the command was last
        // enabled.
        run = [&handler](QObject*) {
            if (OxDirWatchersDialog() && handler.DirWatcher)
                OxDirWatchersDialog()(*handler.DirWatcher);
        };
    } else if (command == QLatin1String("OpenLinkInNewTabbedBrowser")
        || command == QLatin1String("OpenLinkInNewBackgroundTabbedBrowser")
        || command == QLatin1String("OpenLinkInNewFloatingBrowser") || command == QLatin1String("CopyHyperlink")) {
        // The four link commands share this test and differ only in their run.
        can = [&handler](QObject* target) { return IsLinkContext(handler, target); };
        if (command == QLatin1String("OpenLinkInNewTabbedBrowser"))
            run = [&handler](
                      QObject* target) { handler.NewBrowserPage(ContextLink(handler, target), QString(), 0, true); };
        else if (command == QLatin1String("OpenLinkInNewBackgroundTabbedBrowser"))
            run = [&handler](QObject* target) { OpenLinkInBackgroundTab(handler, target); };
        else if (command == QLatin1String("OpenLinkInNewFloatingBrowser"))
            run = [&handler](QObject* target) { OpenUrlInFloatingBrowser(ContextLink(handler, target)); };
        else
            run = [&handler](QObject* target) { CopyHyperlink(handler, target); };
    } else if (command == QLatin1String("PrevHighlight") || command == QLatin1String("NextHighlight")) {
        // Captured by value below, since this variable is gone by the time the functions are
        // called.
        const bool next = command == QLatin1String("NextHighlight");
        can = [&handler, next](QObject* target) { return GotoHighlight(handler, target, next, false); };
        run = [&handler, next](QObject* target) { GotoHighlight(handler, target, next, true); };
    } else if (command == QLatin1String("ToggleDragBand")) {
        can = [&handler](QObject* target) { return ReadyHighlightPage(handler, target) != nullptr; };
        run = [&handler](QObject* target) {
            if (TOxHighlighter* highlighter = HighlighterOf(ReadyHighlightPage(handler, target)))
                highlighter->ToggleDragBar();
        };
    } else if (command == QLatin1String("HighlightWords")) {
        can = [&handler](QObject* target) { return ReadyHighlightPage(handler, target) != nullptr; };
        run = [&handler](QObject* target) { HighlightWords(handler, target); };
    } else if (command == QLatin1String("CopyRefToClipboard")) {
        // Asks one thing more than CopyRefToClipboard does, whether citations can be built now. A
        // run that gets past this ends at the test for an empty citation.
        can = [&handler](QObject* target) {
            TFormBrowser* page = PageOfTarget(handler, target);
            return page && !page->BrowserView()->IsLoading() && handler.CitationBuilder
                && handler.CitationBuilder->CanBuildCitations();
        };
        run = [&handler](QObject* target) { CopyRefToClipboard(handler, target); };
    } else {
        return false;
    }
    return true;
}
