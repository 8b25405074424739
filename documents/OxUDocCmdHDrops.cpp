/*
 * Creates items from dropped pages, bitmaps and files, and finds file items by their URL. A
 * browser drop first settles on a mode, which decides between a reference to the page, a stored
 * snapshot and a further link to an item that exists already; the first two then take author,
 * description and keywords from the page. The creating methods hand back the item and its
 * relationship through reference parameters, and a null item tells the caller that nothing was
 * made. The handler's TemplateItem is shared state that is set for the length of a browser drop
 * only.
 */
#include "OxDataModule.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxPageCtrls.h"
#include "OxUCvFileItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUPrompt.h"

#include <QFileInfo>

namespace {

constexpr int OxCmdErrNoParentForNewFile = 108;
constexpr quint32 OxRightCreate = 4;

// Gives null for a null item as well as for an item of another type, so callers can test the
// result instead of checking the type first.
IOxCvFileItem* AsFile(const std::shared_ptr<IOxCvItem>& item)
{
    return item && item->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
}

// Clears the template item when the drop ends, also by an exception.
struct TTemplateScope {
    std::shared_ptr<IOxCvItem>& Template;
    ~TTemplateScope() { Template.reset(); }
};

} // namespace

// Links or copies the page shown in the browser under the parent. Both results are cleared first,
// so an early return, whether from a cancelled dialog or a refused drop, leaves them null.
void TOxDocCmdH::DropBrowserContent(const std::shared_ptr<IOxCvItem>& parent, IOxBrowserPageView* browser,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, bool dialogOptional,
    int requestedMode)
{
    item.reset();
    relationship.reset();
    if (!parent || !browser)
        return;
    int mode = requestedMode;
    TOxRQId templateRQId;
    // Only 0 and 1 are taken as requested; another value leads to the dialog or to the remembered
    // choice. With dialogOptional true and the setting at "True", a requested 5 therefore becomes
    // 0 without a question, while with dialogOptional false the dialog appears whatever the
    // setting says.
    if (mode != 0 && mode != 1) {
        const bool disabled = Setting(QStringLiteral("OptionalDialogDisabledRefOrContentOnDragDrop"))
                                  .compare(QLatin1String("True"), Qt::CaseInsensitive)
            == 0;
        if (dialogOptional && disabled) {
            mode = 0;
        } else {
            TOxRefOrContentRequest request;
            request.Mode = 0;
            request.MultiparentVisible = !browser->ItemId().EntityId.isEmpty();
            request.CheckBoxVisible = dialogOptional;
            request.RepositoryId = parent->GetRepositoryId();
            if (!OxDocForms() || !OxDocForms()->ShowRefOrContent(request))
                return;
            mode = request.Mode;
            templateRQId = request.TemplateItemRQId;
            // The setting is written only after the dialog was accepted, so cancelling with the
            // box checked does not silence later dialogs.
            if (dialogOptional && request.CheckBoxChecked) {
                Settings.SetValue(
                    QStringLiteral("OptionalDialogDisabledRefOrContentOnDragDrop"), QStringLiteral("True"));
                SaveSettings();
            }
        }
    }
    // The scope object is set up before TemplateItem is assigned, so each return further down
    // clears it too. A template left behind would reach items created later.
    TTemplateScope scope { TemplateItem };
    if (!templateRQId.EntityId.isEmpty())
        TemplateItem = FindItem(templateRQId);

    // Mode 2 creates no item: the item already shown in the browser gets one more relationship,
    // under the new parent. This mode can only come from the dialog.
    if (mode == 2) {
        std::shared_ptr<IOxCvItem> shown = FindItemInContext(parent->GetAllReposContext(), browser->ItemId());
        if (!AsFile(shown))
            return;
        // Refuses a link that would make an item its own ancestor. If A holds B, dropping the page
        // of A on B is stopped by the first test, and dropping A on itself by the second.
        if (IsItemUnder(parent, shown) || parent->GetId() == shown->GetId()) {
            OxMessageDlg(GetLocalizedText(130,
                             QStringLiteral("Error adding item here. The parent item is a subitem of the item to be "
                                            "added.")),
                mtError, mbOK);
            return;
        }
        const QString caption = MakeChildCaptionUnique(*parent, browser->PageTitle(), OxNaturesHolding, nullptr);
        relationship = parent->GetChildRelationships().AddNew(shown->GetRQId(), OxNatureHolding, caption);
        // The item is handed back only together with a relationship, so a failed AddNew looks to
        // the caller like any other drop that made nothing.
        item = relationship ? shown : nullptr;
        if (relationship)
            CommitContextUpdates(parent->GetAllReposContext());
        return;
    }

    if (mode == 1) {
        QString userName;
        QString password;
        const std::shared_ptr<IOxCvItem> shownItem
            = browser->ItemId().EntityId.isEmpty() ? nullptr : FindItem(browser->ItemId());
        // The snapshot takes over the user name and password of the file item shown in the
        // browser. They stay empty when the page belongs to no item or to one that is not a file.
        if (IOxCvFileItem* shown = AsFile(shownItem)) {
            userName = shown->GetAuthUserName();
            password = shown->GetAuthPassword();
        }
        // A page titled "News" gives a caption such as "News snapshot 2024-05-01", dated in local
        // time. Trimming removes the leading blank that an empty title would leave.
        const QString caption
            = (browser->PageTitle() + QLatin1Char(' ') + GetLocalizedText(142, QStringLiteral("snapshot"))
                + QLatin1Char(' ') + CurrentTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd")))
                  .trimmed();
        TOxPageDocument document;
        QByteArray text;
        if (browser->ReadDocument(document) && document.HasHtmlDocument) {
            if (document.ReadyState != 4) {
                OxMessageDlg(GetLocalizedText(135, QStringLiteral("The browser is not ready.")), mtError, mbOK);
                return;
            }
            // The snapshot's text is Unicode: it is stored as UTF-8 whatever
            // charset the page declared, which then no longer applies.
            QString html = document.OuterHtml;
            if (!html.isEmpty() && document.Charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
                html = SetHtmlCharsetMeta(html, QStringLiteral("utf-8"));
            text = html.toUtf8();
        }
        if (!text.isEmpty()) {
            CreateSnapshotItem(parent, caption, item, relationship, userName, password, text, browser->MetaAuthor(),
                browser->Location());
        } else {
            // Without HTML text to store, the item is made from the address and its content is
            // loaded from there. When loading fails, the relationship is erased before both
            // results are cleared, so no item without content is handed on.
            NewWebDocumentItem(parent, browser->PageTitle(), item, relationship, browser->Location());
            if (item && !LoadItemContent(item, browser->Location(), 0, QByteArray())) {
                relationship->Erase();
                item.reset();
                relationship.reset();
            }
        }
    } else {
        NewWebDocumentItem(parent, browser->PageTitle(), item, relationship, browser->Location());
        // The browser page now belongs to the new relationship. This has to come before the tab
        // update below, which copies the ids from the browser page.
        browser->SetRelationship(relationship->GetRQId());
        browser->SetFirstNavigationDone(true);
        if (!browser->IsClosing())
            if (TOxPageControlInfoList* areas = Views()->PageAreas()) {
                int area = -1;
                int index = -1;
                // The tab keeps its own copy of both ids, which would otherwise still name what
                // the page showed before the drop. A page that is closing is left out.
                if (areas->FindTabByForm(browser->PageObject(), area, index)) {
                    TOxTabbedItemInfo* tab = areas->GetItem(area).Tabs.GetItem(index);
                    tab->RelshipRQId = browser->RelshipId();
                    tab->ItemRQId = browser->ItemId();
                }
            }
    }
    if (!item)
        return;
    QString author;
    QString description;
    QStringList keywords;
    // Values from the page's meta data replace those of the item only when they are not empty, so
    // a page without an author or description leaves both fields as they were created.
    GetHtmlMetaInfo(browser->DocumentSource(), author, description, keywords);
    IOxCvFileItem* file = AsFile(item);
    if (!author.isEmpty())
        file->SetAuthor(author);
    if (!description.isEmpty())
        item->SetDescrip(description);
    // Keywords are collected unless the setting says "False", so an empty value counts as on. The
    // dialog setting above works the other way round and needs "True" to take effect.
    const bool collect
        = Setting(QStringLiteral("AutoCollectKeywords")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    if (collect && !keywords.isEmpty()) {
        // Pending changes are committed first, so the keywords are stored for an item that is
        // already saved. Blank keywords are dropped and the others trimmed: " tea " and " " leave
        // just "tea".
        CommitContextUpdates(item->GetAllReposContext());
        TOxStringList lines;
        for (const QString& keyword : std::as_const(keywords))
            if (!keyword.trimmed().isEmpty())
                lines.Add(keyword.trimmed());
        StoreItemKeywordList(*item, lines);
    }
    CommitContextUpdates(item->GetAllReposContext());
}

// Stores the bytes as the item's own content under the extension "bmp". Both URLs are emptied
// because the picture has no source address, and the commit comes last so that it covers all the
// fields set here.
void TOxDocCmdH::NewItemFromBitmap(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& bitmap,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship)
{
    CreateFileItem(parent, QStringLiteral("Bitmap"), item, relationship, OxNatureHolding, QString());
    IOxCvFileItem* file = AsFile(item);
    file->SetUrl(QString());
    file->SetResolvedUrl(QString());
    file->SetIsContentStored(true);
    file->SetContentFileExtn(QStringLiteral("bmp"));
    file->SetContentFromString(bitmap);
    CommitContextUpdates(item->GetAllReposContext());
}

void TOxDocCmdH::NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& fileName,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, TOxDateTime lastAccessed,
    TOxDateTime lastModified, TOxDateTime created, const QByteArray& content)
{
    item.reset();
    relationship.reset();
    // A child that already has this name stops the creation. The message is shown only on the user
    // interface thread; on other threads the null item is the only sign, so callers have to test
    // it.
    if (parent->FindRelationshipByCaption(fileName, OxNaturesHolding, 2)) {
        if (OnUiThread())
            OxMessageDlg(GetLocalizedText(451,
                             QStringLiteral("An item with the chosen name \"%s\" already exists.\r\nPlease select a "
                                            "different name, or move/rename the existing item."))
                             .replace(QLatin1String("%s"), fileName),
                mtError, mbOK);
        return;
    }
    CreateFileItem(parent, fileName, item, relationship, OxNatureHolding, QString());
    CommitContextUpdates(item->GetAllReposContext());
    IOxCvFileItem* file = AsFile(item);
    file->SetContentFromString(content);
    file->SetIsContentStored(true);
    file->SetFileCreatedDate(created);
    file->SetFileLastModified(lastModified);
    file->SetFileLastAccessed(lastAccessed);
    // The extension is the part after the last dot, without the dot: "a.tar.gz" gives "gz", and a
    // name without a dot gives an empty extension.
    file->SetContentFileExtn(QFileInfo(fileName).suffix());
}

// Creates a file item with a default caption below the item of a tree node. An empty id throws,
// whereas missing rights show a message and return with a null item. It does not commit by itself;
// NewTopic does so once it has filled the item.
void TOxDocCmdH::NewFileItemUnderNode(const TOxRQId& nodeItemRQId, const QString& nodeCaption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, TOxRQId& parentRQId)
{
    item.reset();
    relationship.reset();
    // The caller gets the id of the node it passed in, even when the item ends up below a
    // repository's root item.
    parentRQId = nodeItemRQId;
    if (nodeItemRQId.EntityId.isEmpty())
        throw EOxCmdHException(QStringLiteral("Error creating new File item: Empty Item Id for parent item or tree"),
            OxCmdErrNoParentForNewFile);
    std::shared_ptr<IOxCvItem> parent = FindItem(nodeItemRQId);
    if (!parent)
        RaiseItemNotFound(nodeItemRQId);
    const quint8 type = parent->GetItemType();
    // A repository node cannot be the parent itself, so its root item takes its place. The
    // repository's own id serves as the repository part of the id to look up. The rights are
    // checked afterwards, on the item that really receives the child.
    if (type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository) {
        parent = FindItem(MakeRQId(parent->GetId(), GetReposRootItemId(parent->GetId())));
        if (!parent)
            RaiseItemNotFound(nodeItemRQId);
    }
    if (!CheckItemAccessRight(parent, OxRightCreate)) {
        ShowAccessDenied(nodeCaption);
        return;
    }
    CreateFileItem(
        parent, GetLocalizedText(126, QStringLiteral("New File")), item, relationship, OxNatureHolding, QString());
}

// Asks the default repository first and the other open ones only when it yields nothing; the first
// of them with a match ends the search. Matches from different repositories are therefore never
// mixed. The ids are appended to rqIds, which is not cleared here.
bool TOxDocCmdH::FindItemsByUrl(const QString& url, TOxRQIdList& rqIds)
{
    TOxAllRepositoriesContext* context = MainCmdContext();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    const QString defaultId = controller ? controller->GetDefaultRepositoryId() : QString();
    QStringList ids;
    QString answered;
    if (!defaultId.isEmpty()) {
        TOxInfoSvcs* svcs = OpenReposInfoSvcs(defaultId);
        QStringList found;
        if (svcs->GetRepository()->FindFileItemsByUrl(context->GetSessionHandle(svcs), url, found)) {
            // Runs backwards because entries are removed on the way. With a, b and c where b is
            // dropped, index 1 goes after c was checked and a is still at index 0; a forward loop
            // would step over c.
            for (int i = int(found.size()) - 1; i >= 0; --i) {
                std::shared_ptr<IOxCvItem> item = FindItem(MakeRQId(defaultId, found.at(i)));
                if (!item) {
                    found.removeAt(i);
                    continue;
                }
                TOxCvItemPathList paths;
                item->GetItemPaths(paths);
                RemoveDeletedItemsItemPaths(paths);
                // An item counts as long as one path remains after RemoveDeletedItemsItemPaths, so
                // an item that was deleted in one place but is still held in another is found.
                if (paths.GetCount() == 0)
                    found.removeAt(i);
            }
        }
        ids = found;
        answered = defaultId;
    }
    if (ids.isEmpty()) {
        for (TOxInfoSvcs* svcs : OpenReposInfoSvcsList()) {
            const QString reposId = svcs->GetRepositoryId();
            if (reposId == defaultId)
                continue;
            try {
                QStringList found;
                if (svcs->GetRepository()->FindFileItemsByUrl(context->GetSessionHandle(svcs), url, found)
                    && !found.isEmpty()) {
                    ids = found;
                    answered = reposId;
                    break;
                }
            } catch (const std::exception&) {
                // One repository that fails does not end the search. The query to the default
                // repository has no such guard, so its exceptions reach the caller.
                continue;
            }
        }
    }
    // The repositories answer with bare entity ids; the id of the one that answered is added here
    // to make them complete.
    for (const QString& id : std::as_const(ids))
        rqIds.Add(MakeRQId(answered, id));
    return !ids.isEmpty();
}
