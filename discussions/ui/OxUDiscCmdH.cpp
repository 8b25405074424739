/*
 * Carries out the discussion commands of the application: opening groups and postings, fetching
 * and printing articles, deleting, marking, adding keywords and undoing. A command comes with a
 * target object; the code works out whether it lies in the thread pane, in the preview or
 * elsewhere, and hands the work to that widget, to the main command handler or to a helper. The
 * thread pane is made on first use and shared through FPane, which can be null and is tested
 * first. An article has to be fetched and parsed before it can be printed. Reader and editor
 * windows are registered here so that they can later be found, counted and localized.
 */
#include "OxUDiscCmdH.h"

#include "OxDataModule.h"
#include "OxFormExceptionInfo.h"
#include "OxFormMain.h"
#include "OxFormPostReader.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxPageCtrls.h"
#include "OxPaneDiscTree.h"
#include "OxPanePageCtrls.h"
#include "OxPanePostPreview.h"
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscEditorLink.h"
#include "OxUDiscNetProgress.h"
#include "OxUDiscPostHtml.h"
#include "OxUDiscPostingView.h"
#include "OxUDiscPreviewLink.h"
#include "OxUDiscPrint.h"
#include "OxUDiscServerCommands.h"
#include "OxUDiscServerProps.h"
#include "OxUDiscTreeModel.h"
#include "OxUItemKeyword.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUUserProfile.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeView>

namespace {

// Gives null when no main window hook is set or when the window is of another type, so a caller
// that needs the window has to test the result.
TFormMain* MainForm()
{
    return qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// Looks the handler up anew at each call instead of keeping a pointer. The result is null when
// there is no main handler, and the callers below then do nothing or report that the command is
// not available.
TOxMainCmdH* MainHandler()
{
    return qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain));
}

} // namespace

// The index request kind that adds an item's content (text given).
constexpr quint8 OxIndexReqAddContent = 2;

TOxNewDiscServerDialog& NewDiscServerDialog()
{
    // A static inside the function is built at the first call, so it is ready whatever the order
    // in which source files are initialized. It is returned by reference so that the setter below
    // can assign to the same object.
    static TOxNewDiscServerDialog dialog;
    return dialog;
}

void SetNewDiscServerDialog(TOxNewDiscServerDialog dialog)
{
    NewDiscServerDialog() = std::move(dialog);
}

TOxEditDiscGroupsDialog& EditDiscGroupsDialog()
{
    static TOxEditDiscGroupsDialog dialog;
    return dialog;
}

void SetEditDiscGroupsDialog(TOxEditDiscGroupsDialog dialog)
{
    EditDiscGroupsDialog() = std::move(dialog);
}

TOxDiscCmdH::TOxDiscCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxDiscCmdH"));
    setObjectName(QStringLiteral("DiscCmdH"));
    // The profile as it is now, also after the user edited it.
    OxDiscSetProfileReader([] {
        // The window is looked up on each read and nothing is captured, so the reader cannot hold
        // on to a window that is gone. Without a window the caller gets an empty profile.
        TFormMain* window = MainForm();
        return window ? ReadUserProfile(window->Core().Settings()) : TOxUserProfile();
    });
}

TOxDiscCmdH::~TOxDiscCmdH()
{
    // The constructor installed the profile reader outside this object, so it has to be withdrawn
    // here. The pane is deleted along with the handler because its callbacks capture this;
    // deleting a null pointer does nothing, so no test is needed.
    OxDiscSetProfileReader(nullptr);
    delete FPane.data();
}

int TOxDiscCmdH::GetActionHandlerKind() const
{
    return ahDiscCmdH;
}

void TOxDiscCmdH::Finalize()
{
    TOxBaseCmdH::Finalize();
    // The last group's quick table is saved at exit.
    if (FPane) {
        // A failed save is swallowed here so that an error in closing the group does not break off
        // the shutdown.
        try {
            FPane->CloseGroup();
        } catch (const std::exception&) {
        }
    }
}

bool TOxDiscCmdH::CloseQuery()
{
    if (FPane)
        FPane->CloseGroup();
    const int editors = PostEditorCount();
    if (editors == 0)
        return true;
    // The count goes in by text replacement because the localized text carries %d, a mark that
    // QString::arg does not fill. With two open editors the question reads "You have 2 open
    // discussion editor(s)".
    const QString text = GetLocalizedText(1317,
        QStringLiteral("You have %d open discussion editor(s).\r\nIf you continue to exit the application the edited "
                       "content will be discarded.\r\nDo you wish to continue?"))
                             .replace(QLatin1String("%d"), QString::number(editors));
    return OxMessageDlg(text, mtWarning, mbYes | mbNo) == mrYes;
}

void TOxDiscCmdH::GetUserIdentity(QString& fullName, QString& email, QString& replyAddress, QString& organization)
{
    const TOxDiscIdentity identity = OxDiscGetUserIdentity(this);
    fullName = identity.FullName;
    email = identity.EmailAddress;
    replyAddress = identity.ReplyAddress;
    organization = identity.Organization;
}

void TOxDiscCmdH::SetUserIdentity(
    const QString& fullName, const QString& email, const QString& replyAddress, const QString& organization)
{
    Settings.SetValue(QStringLiteral("UserFullName"), fullName);
    Settings.SetValue(QStringLiteral("UserEMailAddress"), email);
    Settings.SetValue(QStringLiteral("UserReplyAddress"), replyAddress);
    Settings.SetValue(QStringLiteral("UserOrganization"), organization);
    SaveSettings();
}

QString TOxDiscCmdH::BuildPostingHeaderHtml(const std::shared_ptr<IOxCvItem>& item, const QString& attachmentsHtml)
{
    // The cast to a reference throws std::bad_cast when the item is not a posting, so callers must
    // pass a posting. The name of the group stands in as the recipient, and it stays empty when
    // the posting has no group.
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    QString from = posting.GetFromName();
    if (!posting.GetFromEmail().isEmpty())
        from += QStringLiteral(" (") + posting.GetFromEmail() + QLatin1Char(')');
    QString to;
    if (const auto group = TPaneDiscTree::GroupOfPosting(item))
        GetItemCaption(group, to);
    return BuildPostHeaderHtml(from, to, posting.GetPostDate(), attachmentsHtml, posting.GetSubject());
}

// Reads and parses a posting's article, from the stored file or from the server, and returns true
// once its body can be used. On success it also sends the text to the index if that is still due,
// and on the first read it turns the attachments into child items. False means the article is not
// available; the user has then been told, except for error 3. A missing reader is a caller's
// mistake and throws.
bool TOxDiscCmdH::GetAndParsePostingBody(const std::shared_ptr<IOxCvItem>& item, TOxNNTPNewsReader* reader)
{
    if (!reader)
        throw EOxCmdHException(
            QStringLiteral("OxUDiscCmdH.GetAndParsePostingBody: Error, News reader not assigned."), 300);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    // The access check is tied to the download: it runs when no body file is stored yet. A posting
    // whose article is already on disk goes straight to reading.
    if (!QFile::exists(reader->BodyFileName(posting.GetMsgId())) && !CheckItemAccess(item, 1 | 2)) {
        QString caption;
        GetItemCaption(item, caption);
        ShowAccessDenied(caption);
        return false;
    }
    // Set by the work inside the lambda. It stays false when that work does not get as far as
    // GetArticle, which leads to the failure branch below. The two calls differ just in the text
    // they show.
    bool fetched = false;
    if (QFile::exists(reader->BodyFileName(posting.GetMsgId()))) {
        // A large stored article is read with the window answering and Cancel.
        OxDiscRunNetwork(MainForm(), QStringLiteral("Reading the message"), reader->Connection(),
            [&] { fetched = reader->GetArticle(*posting.GetPost()); });
    } else {
        OxDiscRunNetwork(MainForm(), QStringLiteral("Downloading the message"), reader->Connection(),
            [&] { fetched = reader->GetArticle(*posting.GetPost()); });
    }
    // The article's lines moved the window's bar; it is done with them.
    if (FPane && FPane->OnProgress)
        FPane->OnProgress(0, 0);
    if (!fetched) {
        // Errors 1 and 4 have messages of their own, and 4 adds the reader's text. Error 3 returns
        // without a message, and whatever is left counts as an article error.
        if (reader->LastError == 1)
            ShowNetworkError();
        else if (reader->LastError == 4)
            OxMessageDlg(
                QStringLiteral("The message was not read to its end: %1").arg(reader->LastErrorText), mtError, mbOK);
        else if (reader->LastError != 3)
            ShowArticleError();
        return false;
    }
    TOxPost& post = *posting.GetPost();
    // Uses the application's temporary directory when one is set and the system's otherwise.
    // mkpath also creates missing parent folders and does not mind when the folder exists.
    const QString temp = JoinPath(gTempDirectory.isEmpty() ? QDir::tempPath() : gTempDirectory,
                             QStringLiteral("TempAttFiles"))
        + QLatin1Char('/');
    QDir().mkpath(temp);
    // Content goes to the index when the item allows it and has no index date yet. The request
    // also needs a local repository; with another kind the cast gives null and the posting is read
    // without being indexed.
    if (!item->GetDoNotIndexContent() && item->GetLastIndexed().IsNull()) {
        QString text;
        auto agent = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(item->GetInfoSvcs()->GetRepository());
        if (agent && GetStoredPostText(reader->BodyStorageLocation(), post, temp, text)) {
            TOxIndexServiceReq request;
            request.ReqType = OxIndexReqAddContent;
            request.Entity = item->GetRQId();
            request.EntityType = item->GetItemType();
            request.TextContent = text;
            agent->WriteIndexRequest(item->GetSessionId(), request);
        }
    }
    const TOxPostBody& body = OxPostBody(post);
    // The flag guards against duplicates: a first read with two attachments makes two file items,
    // and the next read finds the flag set and makes none. OxFillPostAttachmentList relies on the
    // same flag to decide whether the held children are worth listing.
    if (!posting.GetHasAttachments() && !body.Attachments.isEmpty()) {
        posting.SetHasAttachments(true);
        for (const TOxMimePart* part : body.Attachments) {
            // An empty path means there is no file to work with. That attachment gets no child
            // item, and the loop goes on with the others.
            const QString path = reader->SaveAttachment(post, *part);
            if (path.isEmpty())
                continue;
            const QFileInfo info(path);
            std::shared_ptr<IOxCvItem> made;
            std::shared_ptr<IOxCvRelationship> place;
            CreateChildItem(OxItemTypeFile, item, info.fileName(), made, place);
            auto file = std::dynamic_pointer_cast<IOxCvFileItem>(made);
            if (!file)
                throw EOxCmdHException(QStringLiteral("Error creating attachment."), 3);
            TOxDateTime created;
            TOxDateTime accessed;
            TOxDateTime written;
            // If the file's times cannot be read, all three dates take the same current UTC time
            // from a single call, so they agree with each other.
            if (!GetFileTimes(path, &created, &accessed, &written))
                created = accessed = written = NowUtc();
            file->SetFileCreatedDate(created);
            file->SetFileLastAccessed(accessed);
            file->SetFileLastModified(written);
            file->SetIsContentStored(true);
            file->SetContentFileExtn(StripExtDot(ExtractFileExt(info.fileName())));
            // Commits the new child with its dates and extension before its content is handed
            // over. The size is set after that and goes out with the next commit, either in the
            // next round or after the loop, so the last commit must stay.
            CommitUpdates();
            file->SetContentFromFile(path);
            file->SetFileSize(info.size());
        }
        CommitUpdates();
    }
    return true;
}

// Prints the article to the given printer, with the header built from the posting itself. The news
// reader belongs to the pane, so without a pane nothing can be fetched and done receives false, as
// it does when the fetch fails. Once the page is handed over, done is passed on with it.
void TOxDiscCmdH::PrintPostingTo(const std::shared_ptr<IOxCvItem>& item, QPrinter* printer,
    const QString& attachmentsHtml, const std::function<void(bool ok)>& done)
{
    TOxNNTPNewsReader* reader = FPane ? &FPane->NewsReader() : nullptr;
    if (!reader || !GetAndParsePostingBody(item, reader)) {
        if (done)
            done(false);
        return;
    }
    TOxPost& post = *dynamic_cast<IOxCvDiscPostingItem&>(*item).GetPost();
    TOxPostBody& body = OxPostBody(post);
    QString html;
    // Prefers the article's own HTML, then the rendering made from it, and falls back to the plain
    // text. Plain text is encoded first, so that a line such as "a < b" prints as written and is
    // not taken for a tag; the pre element keeps its line breaks.
    if (body.HtmlBody)
        html = body.HtmlBody->join(QLatin1Char('\n'));
    else if (body.HtmlRendering)
        html = body.HtmlRendering->join(QLatin1Char('\n'));
    else
        html = QStringLiteral("<pre>") + HtmlEncode(reader->GetBodyText(post)) + QStringLiteral("</pre>");
    const QString pictures = reader->RenderingStyle.TempDir() + OxMessageIdFileName(post.MessageId);
    QWidget* owner = MainForm();
    OxPrintPostPage(BuildPostingHeaderHtml(item, attachmentsHtml), html, pictures, printer, owner, done);
}

void TOxDiscCmdH::PrintPosting(
    const std::shared_ptr<IOxCvItem>& item, bool preview, QWidget* bounds, const QString& attachmentsHtml)
{
    // Shared instead of local, because the printer may still be needed after this method has
    // returned; the callback at the end holds the second reference.
    auto printer = std::make_shared<QPrinter>();
    QWidget* parent = bounds ? bounds : MainForm();
    if (preview) {
        QPrintPreviewDialog dialog(printer.get(), parent);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this, item, attachmentsHtml](QPrinter* target) {
            QEventLoop wait;
            PrintPostingTo(item, target, attachmentsHtml, [&wait](bool) { wait.quit(); });
            wait.exec();
        });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The callback does nothing when called. Its purpose is to capture the shared pointer, so the
    // printer lives as long as the callback does, even if the page is printed later.
    PrintPostingTo(item, printer.get(), attachmentsHtml, [printer](bool) {});
}

void TOxDiscCmdH::ReportNetworkError(const std::exception& error)
{
    ShowErrorDialog(OxDiscNetworkErrorText(), QString::fromUtf8(error.what()));
}

void TOxDiscCmdH::ShowNetworkError()
{
    OxMessageDlg(OxDiscNetworkErrorText(), mtError, mbOK);
}

void TOxDiscCmdH::ShowArticleError()
{
    OxMessageDlg(OxDiscArticleErrorText(), mtError, mbOK);
}

void TOxDiscCmdH::RegisterPostReader(QWidget* reader)
{
    FPostReaders.append(reader);
}

void TOxDiscCmdH::RegisterPostEditor(QWidget* editor)
{
    // Counted once in the exit question, whoever registers it.
    if (!FPostEditors.contains(editor))
        FPostEditors.append(editor);
}

int TOxDiscCmdH::PostEditorCount() const
{
    // A destroyed editor leaves a null pointer in the list, so the size of the list would be too
    // high. With three editors registered and one destroyed the result is 2.
    int count = 0;
    for (const QPointer<QWidget>& editor : FPostEditors)
        if (editor)
            ++count;
    return count;
}

TFormPostReader* TOxDiscCmdH::FindOpenPostReader(const TOxRQId& relshipId) const
{
    // Searches from the newest window back. The cast gives null for windows that are gone and for
    // widgets of another kind, so neither needs a test of its own.
    for (int i = FPostReaders.size() - 1; i >= 0; --i)
        if (auto* reader = qobject_cast<TFormPostReader*>(FPostReaders[i].data()))
            if (reader->RelshipRQId() == relshipId)
                return reader;
    return nullptr;
}

void TOxDiscCmdH::OpenPosting(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location)
{
    // Opened in place while the thread tree is open, it shows in the preview.
    if (location == olocDefault && FPane) {
        ShowInPreview(relationship);
        return;
    }
    // A posting already open in a reader window is brought to the front again instead of getting a
    // second window. The match is by relationship id, so the same posting reached through another
    // relationship counts as a different one.
    TFormPostReader* reader = FindOpenPostReader(relationship->GetRQId());
    if (!reader) {
        // The new form is owned by the unique pointer until its body is known to be good. A failed
        // body or an exception deletes it, and since registration comes last, no entry is left
        // behind in the reader list.
        std::unique_ptr<TFormPostReader> made(TFormOxBase::Create<TFormPostReader>());
        // A posting that cannot be shown opens no window.
        made->ShowPosting(relationship->GetRQId());
        if (made->BodyFailed())
            return;
        reader = made.release();
        RegisterPostReader(reader);
    }
    reader->show();
    reader->raise();
    reader->activateWindow();
}

void TOxDiscCmdH::BindPane(TPaneDiscTree* pane)
{
    // The callbacks below can be called after the main window has gone, so they capture a guarded
    // pointer and test it each time instead of holding a plain one.
    QPointer<TFormMain> window = MainForm();
    pane->OnStatusText = [window](const QString& text) {
        if (!window)
            return;
        if (text.isEmpty())
            window->statusBar()->clearMessage();
        else
            window->statusBar()->showMessage(text);
    };
    // A maximum of zero or less means the work is over and hides the bar. GetAndParsePostingBody
    // sends 0, 0 for this purpose once the article is done.
    pane->OnProgress = [window](int position, int max) {
        auto* bar = window ? window->findChild<QProgressBar*>(QStringLiteral("ProgressBar")) : nullptr;
        if (!bar)
            return;
        if (max <= 0) {
            bar->reset();
            bar->hide();
            return;
        }
        bar->setRange(0, max);
        bar->setValue(position);
        bar->show();
    };
    // The rows' pop-up menu is the window's posting menu.
    TDM1* dm = DM1();
    // Looked up once, when the pane is bound. If the data module, its actions or the menu is
    // missing, the pointer stays null and a request for the menu does nothing.
    QPointer<QMenu> menu;
    if (auto* actions = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr)
        menu = actions->Menu(QStringLiteral("PostPopup"));
    pane->OnContextMenu = [menu](const QPoint& globalPos) {
        if (menu)
            menu->popup(globalPos);
    };
    pane->OnOpenPosting = [this](const TOxRQId& relshipId, TOxOpenLocation location) {
        OpenItemById(relshipId, location, olmDefault, omodDefault);
    };
}

// Returns the one thread pane, ready to use. The first call makes it, binds its callbacks, docks
// it and attaches the preview; later calls bring the same pane forward with the group it shows.
// Without page controls the pane is made but not docked.
TPaneDiscTree* TOxDiscCmdH::ShowDiscTreePane()
{
    TFormMain* window = MainForm();
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    if (!FPane) {
        // FPane is set after setup and binding have succeeded. If either throws, the unique
        // pointer frees the half-made pane, FPane stays null and the next call starts afresh.
        std::unique_ptr<TPaneDiscTree> pane(TFormOxBase::Create<TPaneDiscTree>());
        pane->SetUp();
        BindPane(pane.get());
        FPane = pane.release();
        if (pages) {
            TOxMainCmdH* main = MainHandler();
            // The pane goes into page control 1 when the main handler lists in the auxiliary
            // location, and into 0 otherwise. For control 1 the split view is switched on as well.
            const int control = main && main->ListOpenLocationAux() ? 1 : 0;
            pages->PageControlInfoList().GetItem(control).DockFormInNewTab(FPane, NullRQId, true, true, NullRQId);
            if (control == 1)
                if (TDM1* dm = DM1())
                    dm->SetSplitViewVisible(true);
        }
        OxAttachPostPreview(*this, FPane);
        return FPane;
    }
    int control = -1;
    int tab = -1;
    if (pages && pages->PageControlInfoList().FindTabByForm(FPane, control, tab)) {
        TOxPageControlInfo& holder = pages->PageControlInfoList().GetItem(control);
        // The tab number found counts entries in the info list, which need not match the page
        // order. The sheet is therefore fetched first and its page index asked for.
        holder.PageControl->SetActivePageIndex(holder.PageControl->IndexOfPage(holder.Tabs.GetItem(tab)->Sheet));
    } else if (pages) {
        // Its tab was closed: it comes back as a new one.
        pages->PageControlInfoList().GetItem(0).DockFormInNewTab(FPane, NullRQId, true, true, NullRQId);
    }
    FPane->show();
    return FPane;
}

// Judges just the way of opening and ignores the relationship, so that the item exists and may be
// read is checked in OpenItem. The auxiliary page control is refused here, though CanOpenSelection
// accepts it, because OpenSelection calls OpenItem directly.
bool TOxDiscCmdH::CanOpenItem(const std::shared_ptr<IOxCvRelationship>&, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    return (location == olocDefault || location == olocFloatingWin) && modifier == olmDefault
        && (mode == omodDefault || mode == omodReadWrite);
}

// Finds the item behind the relationship, checks access and then chooses by type. A null
// relationship is ignored, while a missing item or refused access is reported to the user. Types
// other than group and posting do nothing.
void TOxDiscCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(modifier);
    Q_UNUSED(mode);
    if (!relationship)
        return;
    const auto item = FindItem(relationship->GetToItemRQId());
    if (!item) {
        ShowItemNotFoundMessage();
        return;
    }
    if (!CheckItemAccess(item, 1)) {
        ShowAccessDenied(relationship->GetCaption());
        return;
    }
    switch (item->GetItemType()) {
    case OxItemTypeDiscGroup:
        // The pane is made here if need be, so a group can be opened before any pane exists. The
        // requested location has no effect for a group.
        ShowDiscTreePane()->ShowGroup(relationship->GetRQId());
        break;
    case OxItemTypeDiscPosting:
        OpenPosting(relationship, location);
        break;
    default:
        break;
    }
}

// Tidies up before a deletion and does not object to it: the result is true on each path. The ids
// are those of relationships, which is how the reader windows are looked up as well.
bool TOxDiscCmdH::QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently)
{
    Q_UNUSED(permanently);
    // A deleted posting's reader windows close.
    for (int i = 0; i < itemIds.GetCount(); ++i)
        while (TFormPostReader* reader = FindOpenPostReader(*itemIds.GetItem(i))) {
            // Taken off the list before it is closed. Otherwise the loop would find the same
            // reader again for as long as the window object lives after close(), and might not
            // end.
            FPostReaders.removeAll(reader);
            reader->close();
        }
    if (!FPane || FPane->GetGroupRelship().EntityId.isEmpty())
        return true;
    // The pane is compared by item and not by relationship, so deleting another relationship that
    // leads to the shown group closes it too. An id that finds no relationship is passed over.
    const TOxRQId shown = FPane->GetGroupItemRQId();
    for (int i = itemIds.GetCount() - 1; i >= 0; --i) {
        const auto relationship = FindRelship(*itemIds.GetItem(i));
        if (relationship && relationship->GetToItemRQId() == shown) {
            FPane->CloseGroup();
            break;
        }
    }
    return true;
}

// True when the target is the pane or a widget inside it and the pane has a group open with its
// store. Callers rely on this: after a true result they use FPane and its store without testing
// them again.
bool TOxDiscCmdH::TargetInPane(QObject* target) const
{
    if (!FPane || !target || FPane->GetGroupRelship().EntityId.isEmpty() || !FPane->Store())
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    return widget && (widget == FPane || FPane->isAncestorOf(widget));
}

// Tells whether a group command may act on the pane. Apart from a target in the pane itself, it
// accepts a selection elsewhere of exactly one node, if that node is the very group the pane has
// open. Two selected nodes, or another group, give false, since the commands work on the pane's
// group.
bool TOxDiscCmdH::GroupTest(QObject* target) const
{
    if (TargetInPane(target))
        return true;
    TOxMainCmdH* main = MainHandler();
    if (!FPane || !FPane->Store() || !main || !main->OnGetSelectedNodes || !target)
        return false;
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    if (!main->OnGetSelectedNodes(target, relships, items, types) || relships.size() != 1)
        return false;
    // value(0) returns zero when the list of types is empty, where first() would not be allowed.
    return types.value(0) == OxItemTypeDiscGroup && relships.first() == FPane->GetGroupRelship();
}

// Outside the pane this depends on FTree and on the function that supplies the selected ids, and
// both may be unset. Code that uses FTree or takes the first id must have had a true result from
// here.
bool TOxDiscCmdH::HasSelectedPostings(QObject* target) const
{
    if (TargetInPane(target))
        return !FPane->GetSelectedPostingIds().isEmpty();
    return FTree && SelectedPostingIds && !SelectedPostingIds().isEmpty();
}

// Translates the pane's selected postings into the relationships the main handler works on, taking
// the first holding relationship of each. Postings the store does not know or that nothing holds
// are left out, so the result can be shorter than the selection. Ids are added to the list without
// clearing it.
void TOxDiscCmdH::SelectedPostingRelships(TOxRQIdList& relships) const
{
    if (!FPane || !FPane->Store())
        return;
    for (const QString& id : FPane->GetSelectedPostingIds()) {
        const auto posting = FPane->Store()->Posting(id);
        if (!posting)
            continue;
        const auto places = posting->GetParentRelationships().GetIterator(OxNaturesHolding);
        places->First();
        if (!places->IsDone())
            relships.Add(places->GetCurrent()->GetRQId());
    }
}

// Deletes the selected postings through the main handler and commits, or discards the updates if
// that fails. The caller owns the undo data returned. Null means that nothing was deleted or that
// the deletion cannot be undone.
TOxCmdHUndoData* TOxDiscCmdH::DeleteSelected(bool undoable)
{
    TOxMainCmdH* main = MainHandler();
    TOxRQIdList relships;
    SelectedPostingRelships(relships);
    if (!main || relships.GetCount() == 0)
        return nullptr;
    // Declared outside the try block so that the refusal and the exception path can both free it.
    // It may still be null there, which delete accepts.
    TOxCmdHUndoData* undo = nullptr;
    try {
        if (!main->DeleteTreeItems(relships, undoable, undo, true)) {
            DiscardUpdates();
            delete undo;
            return nullptr;
        }
        CommitUpdates();
    } catch (...) {
        DiscardUpdates();
        delete undo;
        throw;
    }
    // Deleting for good also empties the undo controller, so steps taken before it can no longer
    // be undone.
    if (!undoable) {
        delete undo;
        AppServices()->UndoCtlr().Clear();
        return nullptr;
    }
    // The tree deletion's own data: its handler undoes it.
    if (undo && !undo->OwnerCmdH)
        undo->OwnerCmdH = main;
    return undo;
}

// Goes by the focused posting and not by the selection. The auxiliary page control is accepted,
// but OpenPosting sends just the default location to the preview, so this one ends in a reader
// window like the floating one.
bool TOxDiscCmdH::CanOpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    return TargetInPane(target) && !FPane->GetFocusedPostingId().isEmpty()
        && (location == olocDefault || location == olocAuxPgCtl || location == olocFloatingWin)
        && modifier == olmDefault && (mode == omodDefault || mode == omodReadOnly);
}

void TOxDiscCmdH::OpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (!CanOpenSelection(target, location, modifier, mode))
        return;
    const auto posting = FPane->Store()->Posting(FPane->GetFocusedPostingId());
    const auto places = posting ? posting->GetParentRelationships().GetIterator(OxNaturesHolding) : nullptr;
    if (!places)
        return;
    // Opens through the first holding relationship. A posting that nothing holds has no
    // relationship to open, and the command then does nothing.
    places->First();
    if (!places->IsDone())
        OpenItem(places->GetCurrent(), location, olmDefault, omodDefault);
}

bool TOxDiscCmdH::CanSelectAll(QObject* target)
{
    if (TargetInPane(target))
        return true;
    TPanePostPreview* preview = PreviewOfTarget(target);
    return preview && preview->CanRunCommand(ppcSelectAll, target);
}

void TOxDiscCmdH::SelectAll(QObject* target)
{
    // The same order as in CanSelectAll: the thread rows come first, and the article's text is
    // selected when the target lies in the preview.
    if (TargetInPane(target))
        FPane->Tree()->selectAll();
    else if (TPanePostPreview* preview = PreviewOfTarget(target))
        preview->RunCommand(ppcSelectAll, target);
}

bool TOxDiscCmdH::CanCopy(QObject* target)
{
    TPanePostPreview* preview = PreviewOfTarget(target);
    return preview && preview->CanRunCommand(ppcCopy, target);
}

void TOxDiscCmdH::Copy(QObject* target)
{
    if (TPanePostPreview* preview = PreviewOfTarget(target))
        preview->RunCommand(ppcCopy, target);
}

bool TOxDiscCmdH::CanSaveAttachments(QObject* target)
{
    TPanePostPreview* preview = PreviewOfTarget(target);
    return preview && preview->CanRunCommand(ppcSaveAttachments, target);
}

void TOxDiscCmdH::SaveAttachments(QObject* target)
{
    if (TPanePostPreview* preview = PreviewOfTarget(target))
        preview->RunCommand(ppcSaveAttachments, target);
}

bool TOxDiscCmdH::CanFindOnPage(QObject* target)
{
    TPanePostPreview* preview = PreviewOfTarget(target);
    return preview && preview->CanRunCommand(ppcFindOnPage, target);
}

void TOxDiscCmdH::FindOnPage(QObject* target)
{
    if (TPanePostPreview* preview = PreviewOfTarget(target))
        preview->RunCommand(ppcFindOnPage, target);
}

// Returns the preview if the target is the preview itself or a widget inside it. No pane, no
// preview or a target that is no widget gives null, which turns off the copy, attachment and
// search commands above.
TPanePostPreview* TOxDiscCmdH::PreviewOfTarget(QObject* target) const
{
    TPanePostPreview* preview = FPane ? OxPostPreviewOf(FPane.data()) : nullptr;
    auto* widget = qobject_cast<QWidget*>(target);
    return preview && widget && (widget == preview || preview->isAncestorOf(widget)) ? preview : nullptr;
}

// Needs a pane, which OpenPosting has tested. The posting is loaded first; then the tab that holds
// the preview is brought forward and takes the posting's shortened caption. If no tab holds the
// preview, it is merely shown.
void TOxDiscCmdH::ShowInPreview(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    TPanePostPreview* preview = OxAttachPostPreview(*this, FPane.data());
    preview->ShowPosting(relationship->GetRQId());
    TFormMain* window = MainForm();
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    int control = -1;
    int tab = -1;
    if (pages && pages->PageControlInfoList().FindTabByForm(preview, control, tab)) {
        TOxPageControlInfo& holder = pages->PageControlInfoList().GetItem(control);
        QObject* sheet = holder.Tabs.GetItem(tab)->Sheet;
        holder.PageControl->SetActivePageIndex(holder.PageControl->IndexOfPage(sheet));
        holder.PageControl->SetPageCaption(sheet, ShortenTabCaption(relationship->GetCaption()));
    }
    preview->show();
}

bool TOxDiscCmdH::CanShowProperties(QObject* target)
{
    return TargetInPane(target) && !FPane->GetSelectedPostingIds().isEmpty();
}

TOxCmdHUndoData* TOxDiscCmdH::ShowProperties(QObject* target)
{
    TOxMainCmdH* main = MainHandler();
    TOxRQIdList relships;
    // When the command is not available the list stays empty, and the test below then returns null
    // without opening the properties.
    if (CanShowProperties(target))
        SelectedPostingRelships(relships);
    return main && relships.GetCount() > 0 ? main->EditRelshipItemProperties(relships) : nullptr;
}

void TOxDiscCmdH::UndoPropertiesCmd(TOxCmdHUndoData& undoData)
{
    // The main handler made the undo data in ShowProperties, so undoing and redoing are passed
    // back to it.
    if (TOxMainCmdH* main = MainHandler())
        main->UndoEditItemProperties(undoData);
}

void TOxDiscCmdH::RedoPropertiesCmd(TOxCmdHUndoData& undoData)
{
    if (TOxMainCmdH* main = MainHandler())
        main->RedoEditItemProperties(undoData);
}

bool TOxDiscCmdH::CanDelete(QObject* target)
{
    return TargetInPane(target) && !FPane->GetSelectedPostingIds().isEmpty();
}

TOxCmdHUndoData* TOxDiscCmdH::Delete(QObject* target)
{
    return CanDelete(target) ? DeleteSelected(true) : nullptr;
}

bool TOxDiscCmdH::CanDeleteNoUndo(QObject* target)
{
    return CanDelete(target);
}

void TOxDiscCmdH::DeleteNoUndo(QObject* target)
{
    // The result can be dropped because DeleteSelected(false) frees the undo data itself and
    // returns null on each of its paths.
    if (CanDelete(target))
        DeleteSelected(false);
}

bool TOxDiscCmdH::CanRefresh(QObject* target)
{
    return TargetInPane(target);
}

void TOxDiscCmdH::Refresh(QObject* target)
{
    if (TargetInPane(target))
        FPane->Refresh();
}

// Fills in the test and the action for a command by name. An unknown name returns false and leaves
// both untouched. The actions run later than this call, so they capture the command by value and
// test the target again, as the selection or the open group may have changed since the menu was
// enabled.
bool TOxDiscCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    static const QStringList rowCommands = { QStringLiteral("MarkMsgRead"), QStringLiteral("MarkMsgUnread"),
        QStringLiteral("MarkConvRead"), QStringLiteral("WatchConv"), QStringLiteral("IgnoreConv") };
    if (command == QLatin1String("GetNewHeaders") || command == QLatin1String("GetMissingHeaders")) {
        can = [this](QObject* target) { return GroupTest(target); };
        run = [this, command](QObject* target) {
            if (!GroupTest(target))
                return;
            if (command == QLatin1String("GetNewHeaders"))
                FPane->GetNewHeaders();
            else
                FPane->GetMissingHeaders();
        };
        return true;
    }
    if (command == QLatin1String("NewPost") || command == QLatin1String("Reply")) {
        const bool reply = command == QLatin1String("Reply");
        // A new post needs just the open group, while a reply also needs a focused posting to
        // answer.
        can = [this, reply](QObject* target) {
            return GroupTest(target) && (!reply || !FPane->GetFocusedPostingId().isEmpty());
        };
        run = [this, reply](QObject* target) {
            if (!GroupTest(target))
                return;
            OxOpenPostEditor(*this, FPane, reply);
        };
        return true;
    }
    if (!rowCommands.contains(command))
        return false;
    can = [this](QObject* target) { return HasSelectedPostings(target); };
    run = [this, command](QObject* target) {
        if (!HasSelectedPostings(target))
            return;
        if (TargetInPane(target)) {
            // The three marking commands act on all selected rows, while watching and ignoring act
            // on the focused thread and switch its present state over.
            const QStringList ids = FPane->GetSelectedPostingIds();
            if (command == QLatin1String("MarkMsgRead"))
                FPane->SetPostingsRead(ids);
            else if (command == QLatin1String("MarkMsgUnread"))
                FPane->SetPostingsUnread(ids);
            else if (command == QLatin1String("MarkConvRead"))
                FPane->SetConversationsRead(ids);
            else if (command == QLatin1String("WatchConv"))
                FPane->SetFocusedThreadWatched(!FPane->IsFocusedThreadWatched());
            else if (command == QLatin1String("IgnoreConv"))
                FPane->SetFocusedThreadIgnored(!FPane->IsFocusedThreadIgnored());
            return;
        }
        // The same commands for the other tree, whose model has one call with an unread flag:
        // marking as read passes false. For a conversation the ids are first widened to the whole
        // thread.
        const QStringList ids = SelectedPostingIds();
        if (command == QLatin1String("MarkMsgRead"))
            FTree->SetPostingsUnread(ids, false);
        else if (command == QLatin1String("MarkMsgUnread"))
            FTree->SetPostingsUnread(ids, true);
        else if (command == QLatin1String("MarkConvRead"))
            FTree->SetPostingsUnread(FTree->ConversationIds(ids), false);
        else if (command == QLatin1String("WatchConv") || command == QLatin1String("IgnoreConv")) {
            // Each toggles its own state of the thread; the other one goes off.
            const QModelIndex row = FTree->FindRow(ids.first());
            const TOxDiscThreadState own = command == QLatin1String("WatchConv") ? dtsWatched : dtsIgnored;
            // On a watched thread, IgnoreConv finds dtsWatched, which is not its own state, and
            // sets dtsIgnored. A second IgnoreConv finds its own state and sets dtsNone.
            const auto now = TOxDiscThreadState(FTree->data(row, TOxDiscTreeModel::ThreadStateRole).toInt());
            FTree->SetThreadState(row, now == own ? dtsNone : own);
        }
    };
    return true;
}

bool TOxDiscCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    return OxDiscFindServerCommand(*this, command, found);
}

bool TOxDiscCmdH::EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData)
{
    return OxDiscEditItemProperties(itemIds, itemType, undoData);
}

TPaneDiscTree* TOxDiscCmdH::TreePane() const
{
    return FPane.data();
}

// ---- Keywords from a posting's selected words ----

namespace {

// Climbs from the target through its parents and returns the nearest object that offers the
// interface, so a target deep inside a window still finds its view. A null target or a chain
// without a view gives null.
IOxDiscPostingView* PostingViewOf(QObject* target)
{
    for (QObject* at = target; at; at = at->parent())
        if (auto* view = dynamic_cast<IOxDiscPostingView*>(at))
            return view;
    return nullptr;
}

bool AddressBarFocused()
{
    // Climbs the parents because the focus may sit in a child, such as the edit field inside a
    // combo box, and not in the named control itself.
    for (QObject* at = GetActiveControl(); at; at = at->parent())
        if (at->objectName() == QLatin1String("cbAddressBar"))
            return true;
    return false;
}

} // namespace

bool TOxDiscCmdH::CanAddKeyword(QObject* target)
{
    IOxDiscPostingView* view = PostingViewOf(target);
    // A selection of blanks alone does not count, and the command is off while the focus is in the
    // address bar, even if article text is still selected.
    return view && view->ShownPostingRQId() != NullRQId && !view->SelectedArticleText().trimmed().isEmpty()
        && !AddressBarFocused();
}

TOxCmdHUndoData* TOxDiscCmdH::AddKeyword(QObject* target)
{
    IOxDiscPostingView* view = PostingViewOf(target);
    if (!view || view->ShownPostingRQId() == NullRQId)
        return nullptr;
    // The undo data is marked with this handler, so undo and redo come to the two methods below,
    // unlike a deletion, whose data belongs to the main handler. A null result is passed on, and
    // otherwise the caller takes ownership.
    std::unique_ptr<TOxCmdHUndoData> undoData = OxAddItemKeyword(view->ShownPostingRQId(), view->SelectedArticleText());
    if (undoData)
        undoData->OwnerCmdH = this;
    return undoData.release();
}

void TOxDiscCmdH::UndoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxUndoItemKeyword(undoData);
}

void TOxDiscCmdH::RedoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxRedoItemKeyword(undoData);
}

// Tells whether the menu entry carries a tick. It reads the same thread state that the toggles in
// FindOwnCommand change, so tick and action agree. Outside the pane the first selected posting
// decides; commands other than the two toggles are not checkable and give false.
bool TOxDiscCmdH::IsOwnCommandChecked(const QString& command, QObject* target)
{
    const bool watch = command == QLatin1String("WatchConv");
    if (!watch && command != QLatin1String("IgnoreConv"))
        return false;
    if (TargetInPane(target))
        return watch ? FPane->IsFocusedThreadWatched() : FPane->IsFocusedThreadIgnored();
    if (!HasSelectedPostings(target))
        return false;
    const QModelIndex row = FTree->FindRow(SelectedPostingIds().first());
    return FTree->data(row, TOxDiscTreeModel::ThreadStateRole).toInt() == (watch ? dtsWatched : dtsIgnored);
}

// Applies the current language to the pane and to the registered windows. Closed windows have
// become null and the cast skips them, along with widgets that are not of the common form type.
void TOxDiscCmdH::InitializeViews()
{
    if (FPane)
        FPane->Localize();
    for (const QList<QPointer<QWidget>>* windows : { &FPostReaders, &FPostEditors })
        for (const QPointer<QWidget>& window : *windows)
            if (auto* form = qobject_cast<TFormOxBase*>(window.data()))
                form->Localize();
}
