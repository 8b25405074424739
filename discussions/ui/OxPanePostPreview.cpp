/*
 * Turns a posting relationship into a filled pane: ShowPosting finds the item, GetPosting checks
 * it, ShowPostingItem fills the labels, attachment list and browser, and a polled timer decides
 * when the posting counts as read. FRelship, FItem and FShownItem hold the state and are set in
 * that order, while FLoading and FBaseUrl tell the commands whether there is a finished article to
 * act on. Navigations that may not load in place are cancelled and at most handed on through
 * callbacks or the data module. A news reader must be set before a posting is shown.
 */
#include "OxPanePostPreview.h"

#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxDiscussionsLib.h"
#include "OxFormMain.h"
#include "OxHTMLUtilsErrors.h"
#include "OxLocalize.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxUCmdHooks.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscAttachmentList.h"
#include "OxUDiscPrint.h"
#include "OxUListDragOut.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxWordsHighlightBrowser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <tuple>

namespace {

// The clock is static, so all tick sources made here share it, and it starts at the first reading,
// which gives about 0. The cast wraps to 0 after 4,294,967,296 ms, roughly 49.7 days.
TOxTickSource MonotonicTicks()
{
    return [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return quint32(clock.elapsed());
    };
}

// False while there is no data module, so the pane also works without one.
bool Exiting()
{
    return DM1() && DM1()->IsExiting();
}

// Adds a bold title and an empty value label to the row and returns only the value, since the
// title never changes. The layout's widget becomes the parent of both.
QLabel* AddLabel(QHBoxLayout* row, const QString& caption, const QString& name)
{
    auto* title = new QLabel(caption);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    auto* value = new QLabel;
    value->setObjectName(name);
    // Sender and subject come from the posting; by default QLabel would guess the format and could
    // render markup found in them.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value);
    return value;
}

} // namespace

// Builds the pane from top to bottom: header row, attachment strip, then the browser, which takes
// the remaining height. No posting is loaded until ShowPosting is called.
TPanePostPreview::TPanePostPreview(QWidget* parent, TOxTickSource ticks)
    : TFormOxBase(parent)
    , FReadTimer(ticks ? std::move(ticks) : MonotonicTicks())
{
    setObjectName(QStringLiteral("PanePostPreview"));
    setWindowTitle(EmptyCaption());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 2, 4, 2);
    FFrom = AddLabel(row, QStringLiteral(" From:  "), QStringLiteral("FromValue"));
    FDate = AddLabel(row, QStringLiteral("   Date:  "), QStringLiteral("DateValue"));
    FSubject = AddLabel(row, QStringLiteral(" Subject:  "), QStringLiteral("SubjectValue"));
    row->addStretch(1);
    layout->addWidget(header);

    FStrip = new QWidget(this);
    FAttachments = OxBuildPostAttachmentStrip(FStrip);
    layout->addWidget(FStrip);
    connect(FAttachments, &QListWidget::itemDoubleClicked, this, [this] {
        if (FAttachments->selectedItems().size() != 1)
            return;
        // Qt does not support exceptions passing out of a slot, so errors are shown here.
        try {
            OpenAttachment();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    FDragOut = new TOxListDragOut(FAttachments, [this](TOxDataObject* data) { FXfer.SetDataFormats(data); });

    // The commands, each acting on the focused control; the attachment
    // menu's entries act on the list.
    const std::pair<TOxPreviewCommand, const char*> commands[]
        = { { ppcOpen, "actOpen" }, { ppcSelectAll, "actSelectAll" }, { ppcCopy, "actCopy" },
              { ppcSaveAttachments, "actSaveAttachments" }, { ppcFindOnPage, "actFindOnPage" } };
    // Indexed by the command's enum value, as FActions is later, so the enum, this array and the
    // table above must keep one order. For example, ppcSaveAttachments is 3 and finds both its
    // caption and its action at index 3.
    const char* const captions[] = { "&Open", "Select &All", "&Copy", "Save Attachments...", "Find" };
    for (const auto& [command, name] : commands) {
        auto* action = new QAction(QString::fromUtf8(captions[command]), this);
        action->setObjectName(QLatin1String(name));
        // The init capture makes a copy, because a structured binding cannot be captured by its
        // plain name before C++20.
        connect(action, &QAction::triggered, this, [this, command = command] {
            try {
                RunCommand(command, FAttachmentMenu->isVisible() ? FAttachments : nullptr);
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
            }
        });
        FActions.append(action);
    }
    FActions[ppcSelectAll]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    FActions[ppcCopy]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    FAttachmentMenu = new QMenu(FAttachments);
    FAttachmentMenu->setObjectName(QStringLiteral("AttachmentMenu"));
    for (TOxPreviewCommand command : { ppcOpen, ppcSaveAttachments, ppcSelectAll, ppcCopy })
        FAttachmentMenu->addAction(FActions[command]);
    connect(FAttachmentMenu, &QMenu::aboutToShow, this, [this] {
        // The list is passed as the target, so the answers do not depend on where the focus is.
        for (TOxPreviewCommand command : { ppcOpen, ppcSaveAttachments, ppcSelectAll, ppcCopy })
            FActions[command]->setEnabled(CanRunCommand(command, FAttachments));
    });
    FAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FAttachments, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // For a scroll area the requested point is in viewport coordinates, so the viewport has to
        // do the mapping.
        if (!FDestroying && !Exiting())
            FAttachmentMenu->popup(FAttachments->viewport()->mapToGlobal(point));
    });

    FBrowser = new TOxBrowserHost(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    // Article HTML is written by strangers.
    FInterceptor = OxSecureArticleBrowser(FBrowser);
    FBrowser->OnNewWindow2 = [this](TOxBrowserHost*, QWebEnginePage::WebWindowType, const QUrl& url,
                                 bool userInitiated) { NewWindowRequested(url, userInitiated); };
    connect(FBrowser->View(), &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
    connect(FBrowser->View(), &QWebEngineView::loadFinished, this, &TPanePostPreview::DocumentLoaded);
    FBrowser->OnBeforeNavigate2
        = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType type, bool, bool& cancel) {
              // Leaving cancel untouched lets the page itself and whatever belongs to it load in
              // the browser.
              if (OxArticleLoadsInPlace(url, FBaseUrl))
                  return;
              // Cancelled before anyone is asked, so the article stays in place even when no
              // handler is set.
              cancel = true;
              // Never the article's own redirection nor a local file.
              if (OnRequestNavigate && !FDestroying && !Exiting() && OxArticleLinkGoesOut(url, type))
                  OnRequestNavigate(url);
          };
    layout->addWidget(FBrowser, 1);

    FXfer.SetListAttachments(this);
    // F1 anywhere in the pane, the browser included, asks for this topic.
    setProperty("helpContext", HelpContext);

    FPoll = new QTimer(this);
    // Ten checks a second, so a posting is reported read about a tenth of a second late at most
    // while the event loop is free.
    FPoll->setInterval(100);
    connect(FPoll, &QTimer::timeout, this, &TPanePostPreview::PollReadTimer);
}

TPanePostPreview::~TPanePostPreview()
{
    // Set before anything is torn down, so handlers that test it do nothing from here on.
    FDestroying = true;
    FXfer.CleanupTempFiles();
}

void TPanePostPreview::SetNewsReader(TOxNNTPNewsReader* reader, QObject* lifetime)
{
    FReader = reader;
    FReaderLifetime = lifetime;
    // Without a lifetime object nothing resets FReader, and the caller must then keep the reader
    // alive while the pane can use it.
    if (lifetime)
        connect(lifetime, &QObject::destroyed, this, [this] { FReader = nullptr; });
}

void TPanePostPreview::ShowPosting(const TOxRQId& relshipId)
{
    // The same posting again stops the timer without restarting it.
    FReadTimer.Stop();
    FPoll->stop();
    if (relshipId == FRelship)
        return;
    // Set before the work starts because GetPosting and the split title both read it; the catch
    // block takes it back on failure.
    FRelship = relshipId;
    // Emptied so that GetPosting cannot hand out the former posting's item if the lookup below
    // fails.
    FItem = {};
    if (relshipId == NullRQId) {
        FReadTimer.Show(QString(), false);
        ClearPreview();
        return;
    }
    try {
        const auto relationship = FindRelship(relshipId);
        if (!relationship)
            RaiseRelshipNotFound(relshipId);
        SetCaption(relationship->GetCaption());
        const TOxRQId itemId = relationship->GetToItemRQId();
        // Each posting gets a folder of its own under TempAttFiles, named after its entity id; the
        // system's temporary folder stands in when the program has none set.
        const QString folder = JoinPaths(GetTmpDir().isEmpty() ? QDir::tempPath() : GetTmpDir(),
            { QStringLiteral("TempAttFiles"), MakeValidFileName(itemId.EntityId) });
        // mkpath also succeeds when the folder is already there, so showing a posting a second
        // time is no error.
        if (!QDir().mkpath(folder))
            throw EOxCmdHException(
                QStringLiteral("OxFormPostReader: Error creating directory \"%1\"").arg(folder), 10001);
        // The former posting's files are cleaned up while FXfer still has the former folder; only
        // then is it given the new one.
        FXfer.CleanupTempFiles();
        FXfer.SetAttDirectory(folder);
        FItem = itemId;
        // Noted before the article starts to load, since DocumentLoaded uses the flag up when the
        // load ends.
        FSearchTermsPending = DM1() && DM1()->OpeningFromSearchResults;
        const auto posting = GetPosting(false);
        // A body that cannot be had is never reported read.
        const bool shown = ShowPostingItem(posting);
        // The unread state is asked only if the body was shown; otherwise the timer is told there
        // is nothing to report.
        FReadTimer.Show(RQIdToStr(relshipId), shown && dynamic_cast<IOxCvDiscPostingItem&>(*posting).GetIsUnread());
        if (FReadTimer.Running())
            FPoll->start();
    } catch (...) {
        // Not shown: handing it over again must try again.
        FRelship = {};
        FReadTimer.Show(QString(), false);
        throw;
    }
}

// Resolves the item id from FRelship when it is not known yet and keeps it in FItem. allowMissing
// covers only a pane without a relationship: a lost relationship, a lost item or an item of
// another type still throws. A non-null result is thus a discussion posting, which callers rely on
// when they cast by reference.
std::shared_ptr<IOxCvItem> TPanePostPreview::GetPosting(bool allowMissing)
{
    if (FRelship == NullRQId) {
        if (allowMissing)
            return nullptr;
        throw EOxCmdHException(
            QStringLiteral("OxPanePostPreview: Discussion Posting Relationship RQId is not assigned."), 300);
    }
    if (FItem == NullRQId) {
        const auto relationship = FindRelship(FRelship);
        if (!relationship)
            RaiseRelshipNotFound(FRelship);
        FItem = relationship->GetToItemRQId();
    }
    const auto item = FindItem(FItem);
    if (!item)
        RaiseItemNotFound(FItem);
    if (!dynamic_cast<IOxCvDiscPostingItem*>(item.get()))
        throw EOxCmdHException(QStringLiteral("OxPanePostPreview: Error, the item is not a discussion posting."), 301);
    return item;
}

bool TPanePostPreview::ShowPostingItem(const std::shared_ptr<IOxCvItem>& item)
{
    if (!FReader)
        throw EOxCmdHException(QStringLiteral("OxPanePostPreview: NewsReader is not assigned."), 300);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    TOxPost& post = *posting.GetPost();
    // Pictures of the article are kept per message in the reader's folder.
    const QString pictures = FReader->RenderingStyle.TempDir() + OxMessageIdFileName(post.MessageId);
    // The page file lies in the message's picture folder. Its URL is also the base that
    // navigations are compared with.
    const QUrl pageUrl = QUrl::fromLocalFile(QDir(pictures).filePath(QStringLiteral("pposttmp.htm")));
    // A large article shown before is not read and parsed again, nor its
    // page read: the browser loads the page file.
    const bool kept = !post.BodyLoaded && OxArticlePageKept(pageUrl, FReader->BodyFileName(post.MessageId));
    // Tried in order: a kept page needs no body, then the handler's callback, then the reader
    // itself.
    const bool loaded = kept || (OnGetBody ? OnGetBody(item, FReader) : FReader->GetArticle(post));
    if (!loaded)
        return false;

    // Name N and address A give "N [A]"; if one is empty, the other stands alone without brackets.
    const QString name = posting.GetFromName();
    const QString address = posting.GetFromEmail();
    if (name.isEmpty())
        FFrom->setText(address);
    else if (address.isEmpty())
        FFrom->setText(name);
    else
        FFrom->setText(name + QStringLiteral(" [") + address + u']');
    // The stored date is read as UTC and shown in local time, so the day can change: 23:30 UTC
    // shows as 01:30 of the next day at UTC+2.
    const QDateTime date = posting.GetPostDate().ToDateTime(Qt::UTC).toLocalTime();
    const QLocale locale;
    FDate->setText(
        locale.toString(date.date(), QLocale::LongFormat) + u' ' + locale.toString(date.time(), QLocale::LongFormat));
    FSubject->setText(posting.GetSubject());

    TOxPostBody& body = OxPostBody(post);
    OxFillPostAttachmentList(FAttachments, item);
    // Either source is enough: a kept page comes without a loaded body, yet the list can have
    // rows.
    FStrip->setVisible(!body.Attachments.isEmpty() || FAttachments->count() > 0);

    // The picture folder and FBaseUrl must be set before SetHtml, because the load may ask for
    // pictures and check addresses against them at once.
    FInterceptor->SetPictureFolder(pictures);
    FBaseUrl = pageUrl;
    if (kept) {
        SetHtml(QString(), true);
    } else if (!body.PageFile.isEmpty()) {
        // The body names its own page file, so that file replaces the default as the base address.
        FBaseUrl = QUrl::fromLocalFile(body.PageFile);
        SetHtml(QString(), true);
        // Read again from the store whenever its whole text is wanted.
        post.ClearBody();
    } else {
        // The article's own HTML wins over the rendering, and with neither the page is empty.
        // Joining makes a copy, so ClearBody below does not touch the text handed over.
        QString html;
        if (body.HtmlBody)
            html = body.HtmlBody->join(u'\n');
        else if (body.HtmlRendering)
            html = body.HtmlRendering->join(u'\n');
        SetHtml(html);
        // Its page is in its file now; whoever needs the parsed article
        // again (a reply, Save As) reads it again.
        if (html.size() > OxArticleInlineHtmlLimit)
            post.ClearBody();
    }
    // Set only once the article has gone to the browser, so a posting without a body never becomes
    // the shown one.
    FShownItem = item->GetRQId();
    return true;
}

// With written set, html is empty and the page comes from the file at FBaseUrl, so FShownHtml is
// empty as well. FLoading is set here because loadStarted may arrive later, and until then
// IsComplete would answer for the former document.
void TPanePostPreview::SetHtml(const QString& html, bool written)
{
    FShownHtml = html;
    // Complete again once this document has loaded.
    FLoading = true;
    OxLoadArticleHtml(FBrowser->View(), html, FBaseUrl, written);
}

QString TPanePostPreview::EmptyCaption()
{
    return QStringLiteral("Preview");
}

void TPanePostPreview::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
    // The tab it is docked in says the same.
    auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    int control = -1;
    int tab = -1;
    if (!pages || !pages->PageControlInfoList().FindTabByForm(this, control, tab))
        return;
    TOxPageControlInfo& holder = pages->PageControlInfoList().GetItem(control);
    // The tab gets a shortened caption; the split title takes the full one from the window title
    // set above.
    holder.PageControl->SetPageCaption(holder.Tabs.GetItem(tab)->Sheet, ShortenTabCaption(caption));
    ShowSplitTitle();
}

void TPanePostPreview::ShowSplitTitle()
{
    // Above the pane while it is in front: the shown posting's name, or
    // nothing, never what an earlier page left there.
    if (!isVisible())
        return;
    auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    // The title belongs to whichever page is in front in the auxiliary page control, so it is
    // changed only if that page holds this pane.
    if (!pages || !pages->PgCtlAux() || pages->PgCtlAux()->currentWidget() != parentWidget())
        return;
    if (auto* label = window->findChild<QLabel*>(QStringLiteral("PnSplitTitle")))
        label->setText(FRelship == NullRQId ? QString() : windowTitle());
}

void TPanePostPreview::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // A caption set while the pane was hidden did not reach the split title, so it is written
    // again now.
    ShowSplitTitle();
}

// ShowPosting makes FRelship null before it calls this, which leaves the split title empty while
// the caption reads "Preview".
void TPanePostPreview::ClearPreview()
{
    SetCaption(EmptyCaption());
    FSearchTermsPending = false;
    FReadTimer.Stop();
    FPoll->stop();
    FFrom->clear();
    FDate->clear();
    FSubject->clear();
    FShownItem = {};
    // With an empty base address IsComplete stays false after the blank document has loaded, so
    // Copy and Find are not offered on it.
    FBaseUrl = QUrl();
    SetHtml(QString());
    FAttachments->clear();
    FStrip->hide();
}

void TPanePostPreview::PollReadTimer()
{
    if (!FReadTimer.Poll())
        return;
    // Stopped before the callback, which may show another posting and start the polling again;
    // stopping afterwards would end that new wait.
    FPoll->stop();
    if (FDestroying || IsClosing() || Exiting())
        return;
    if (OnMessageRead)
        OnMessageRead(this);
}

QList<TOxAttachmentEntry> TPanePostPreview::AttachmentEntries() const
{
    return OxPostAttachmentEntries(FAttachments);
}

// Returns true or throws, never false, so callers need only handle the exception.
bool TPanePostPreview::OpenAttachment()
{
    if (FXfer.OpenSelected(true))
        return true;
    throw EOxCmdHException(QStringLiteral("Could not find event handler for this file"), 1377);
}

// ---- Commands ----

bool TPanePostPreview::InAttachments(QObject* control) const
{
    // The focus or target may be a child of the list, such as its viewport or an editor, so the
    // parents are searched too.
    for (QObject* at = control; at; at = at->parent())
        if (at == FAttachments)
            return true;
    return false;
}

bool TPanePostPreview::IsComplete() const
{
    return !FLoading && !FBaseUrl.isEmpty() && !FDestroying && !IsClosing() && !Exiting();
}

bool TPanePostPreview::CanRunCommand(TOxPreviewCommand command, QObject* target)
{
    if (FDestroying || Exiting())
        return false;
    // Commands aimed at no control follow the focus, so Copy means attachments or article text
    // depending on where the user is.
    if (!target)
        target = GetActiveControl();
    const bool inList = InAttachments(target);
    switch (command) {
    case ppcOpen:
        return inList && FAttachments->selectedItems().size() == 1;
    case ppcSelectAll:
        // Outside the list Select All needs only a shown article, while Copy waits for the load to
        // finish and for a selection.
        return inList ? FAttachments->count() > 0
                      : FBrowser->isVisible() && FBrowser->isEnabled() && !FBaseUrl.isEmpty();
    case ppcCopy:
        return inList ? !FAttachments->selectedItems().isEmpty() : IsComplete() && FBrowser->Page()->hasSelection();
    case ppcSaveAttachments:
        // The target does not matter here: attachments can be saved while the focus is in the
        // article.
        return FAttachments->count() > 0;
    case ppcFindOnPage:
        return IsComplete();
    }
    return false;
}

void TPanePostPreview::RunCommand(TOxPreviewCommand command, QObject* target)
{
    // Resolved once, so the check and the action below look at the same control.
    if (!target)
        target = GetActiveControl();
    // A command that is not available is passed over silently, so callers need not ask first.
    if (!CanRunCommand(command, target))
        return;
    const bool inList = InAttachments(target);
    switch (command) {
    case ppcOpen:
        OpenAttachment();
        break;
    case ppcSelectAll:
        if (inList)
            FAttachments->selectAll();
        else
            FBrowser->Page()->triggerAction(QWebEnginePage::SelectAll);
        break;
    case ppcCopy:
        if (inList)
            CheckHResult(FXfer.CopyToClipboard(), QStringLiteral("Copy attachment to clipboard"), ermError);
        else
            FBrowser->Page()->triggerAction(QWebEnginePage::Copy);
        break;
    case ppcSaveAttachments:
        FXfer.SaveAttachments();
        break;
    case ppcFindOnPage:
        OxFindOnPage(FBrowser, QStringLiteral("Find On Page"), FFindWords);
        break;
    }
}

QAction* TPanePostPreview::Action(TOxPreviewCommand command) const
{
    // Gives null for a value outside the command list instead of failing.
    return FActions.value(command);
}

// ---- The posting as a keyword source ----

TOxRQId TPanePostPreview::ShownPostingRQId() const
{
    // FShownItem outlives a failed ShowPosting, which resets FRelship; testing FRelship keeps the
    // former posting from being reported.
    return FRelship == NullRQId ? NullRQId : FShownItem;
}

QString TPanePostPreview::SelectedArticleText() const
{
    return IsComplete() ? FBrowser->Page()->selectedText() : QString();
}

// ---- The browser ----

void TPanePostPreview::DocumentLoaded(bool ok)
{
    // Cleared after a failed load too, so IsComplete says that loading has ended, not that it
    // succeeded.
    FLoading = false;
    if (FDestroying || Exiting())
        return;
    // The flag is taken before the checks, so one load uses it up and a later load in the same
    // pane is not marked by accident.
    const bool pending = FSearchTermsPending;
    FSearchTermsPending = false;
    if (!ok || !pending || FBaseUrl.isEmpty() || !DM1() || DM1()->SearchTerms().isEmpty())
        return;
    try {
        OxShowWordHighlights(FBrowser, DM1()->SearchTerms(), true,
            GetLocalizedText(1460, QStringLiteral("These search terms have been highlighted:")), false);
    } catch (const std::exception&) {
        // The article shows without its marks.
    }
}

void TPanePostPreview::NewWindowRequested(const QUrl& url, bool userInitiated)
{
    // Only a link the user clicked, as for the article's other links.
    if (FDestroying || IsClosing() || Exiting() || !userInitiated
        || !OxArticleLinkGoesOut(url, QWebEnginePage::NavigationTypeLinkClicked))
        return;
    // These links go straight to the data module and ask for a floating window, not through
    // OnRequestNavigate as links followed in place do.
    if (TDM1* dm = DM1())
        dm->RequestNavigate(url.toString(), olocFloatingWin, olmDefault, omodDefault);
}

// ---- Dragging attachments out ----

std::unique_ptr<TOxDataObject> TPanePostPreview::AttachmentDragData()
{
    return FDragOut->DragData();
}

void TPanePostPreview::closeEvent(QCloseEvent* event)
{
    // The pane is only hidden; its timer stops.
    FReadTimer.Stop();
    FPoll->stop();
    SetHtml(QString());
    hide();
    // An ignored close event makes QWidget::close return false and leave the widget alone, so the
    // pane must hide itself above.
    event->ignore();
}
