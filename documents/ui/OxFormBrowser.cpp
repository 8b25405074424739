#include "OxFormBrowser.h"

#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxHTMLUtils.h"
#include "OxHighlightBrowser.h"
#include "OxPageAgent.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUGetOpts.h"
#include "OxUHtmlEditRules.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUPrompt.h"
#include "OxWordsHighlightBrowser.h"

#include <QAction>
#include <QAuthenticator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The engine's default font size for each text size, smallest to largest.
constexpr int TextZoomFontSizes[5] = { 12, 14, 16, 20, 24 };

bool IsPictureFile(const QString& path)
{
    static const QStringList pictures { QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("bmp"), QStringLiteral("png") };
    return pictures.contains(QFileInfo(path).suffix().toLower());
}

TOxDateTime FileTime(const QDateTime& time)
{
    return time.isValid() ? TOxDateTime::FromDateTime(time.toUTC()) : TOxDateTime();
}

struct TActionRow {
    const char* Name;
    const char* Caption;
};

const TActionRow ActionRows[] = {
    { "actSaveAs", "Save &As..." },
    { "actPageSetup", "Page Set&up" },
    { "actPrint", "&Print" },
    { "actPrintPreview", " Print Pre&view" },
    { "actSelectAll", "Select &All" },
    { "actCut", "Cu&t" },
    { "actCopy", "&Copy" },
    { "actPaste", "&Paste" },
    { "actDelete", "&Delete" },
    { "actProperties", "Propert&ies..." },
    { "actFindOnPage", "&Find On Page..." },
    { "actBack", "&Back" },
    { "actForward", "&Forward" },
    { "actRefresh", "&Refresh" },
    { "actRefreshCompletely", "Refresh Completely" },
    { "actStop", "&Stop" },
    { "actGoHome", "Go &Home" },
    { "actViewSource", "View Source" },
    { "actSavePictureAs", "Save P&icture As..." },
    { "actSaveTargetAs", "Save &Target As..." },
    { "actTextZoom", "Text Size" },
    { "actOpticalZoom", "Zoom" },
    { "actEncoding", "Encoding" },
};

} // namespace

TFormBrowser::TFormBrowser(QWidget* parent)
    : QWidget(parent)
    , FView(new TOxBrowserView(this))
{
    setObjectName(QStringLiteral("FormBrowser"));
    FView->setObjectName(QStringLiteral("WebBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    // Web servers see the program by this name.
    OxBrowserProfile()->setHttpUserAgent(QStringLiteral("Corvelle 2"));
    TOxBrowserHost* host = Host();
    host->OnBeforeNavigate2 = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType, bool isMainFrame,
                                  bool& cancel) { BeforeNavigate(url, isMainFrame, cancel); };
    QWebEnginePage* page = host->Page();
    connect(page, &QWebEnginePage::urlChanged, this, &TFormBrowser::NavigateComplete);
    connect(FView, &TOxBrowserView::LoadFinished, this, &TFormBrowser::FullyLoadedHandler);
    connect(FView, &TOxBrowserView::TitleChanged, this, &TFormBrowser::TitleChanged);
    connect(page, &QWebEnginePage::newWindowRequested, this, &TFormBrowser::NewWindow);
    connect(page, &QWebEnginePage::authenticationRequired, this, &TFormBrowser::Authenticate);
    host->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(host->View(), &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (FClearing)
            return;
        if (!OnContextPopup) {
            QMenu* menu = Host()->View()->createStandardContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(Host()->View()->mapToGlobal(point));
            return;
        }
        QueryContext(point, [this, point](const TContextState&) { OnContextPopup(this, point); });
    });
    SetTextZoom(2);
    BuildActions();
}

TFormBrowser::~TFormBrowser()
{
    FClearing = true;
    TakeBackContent();
}

TOxBrowserHost* TFormBrowser::Host() const
{
    return FView->Host();
}

std::shared_ptr<IOxCvFileItem> TFormBrowser::FileItem(const TOxRQId& itemId) const
{
    if (itemId == NullRQId)
        return nullptr;
    try {
        return std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(itemId));
    } catch (const Exception&) {
        return nullptr;
    }
}

void TFormBrowser::SetRelship(const TOxRQId& relshipId)
{
    FRelshipId = relshipId;
    FItemId = TOxRQId();
    if (relshipId == NullRQId)
        return;
    try {
        if (auto relationship = FindRelship(relshipId))
            FItemId = relationship->GetToItemRQId();
    } catch (const Exception&) {
    }
    // The program opens the item: the next navigation is its own.
    FFirstNavigationDone = false;
}

void TFormBrowser::NavigateTo(const QString& urlOrPath)
{
    try {
        if (!IsUrlLike(urlOrPath) && QFileInfo::exists(urlOrPath) && IsPictureFile(urlOrPath)) {
            ShowPicture(urlOrPath);
            return;
        }
        FView->NavigateTo(urlOrPath);
    } catch (const Exception& failure) {
        OxMessageDlg(
            QStringLiteral("Error opening ") + urlOrPath + QStringLiteral("\r\n") + failure.Message(), mtError, mbOK);
    }
}

void TFormBrowser::ShowArchive(const QString& path, bool temporary)
{
    QString shown = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        const QByteArray fixed = OxArchiveWithCrLf(bytes);
        if (fixed != bytes) {
            // The engine reads archives only with CR LF lines: it gets a copy
            // so, and the item keeps what it holds.
            if (!temporary) {
                shown = path + QStringLiteral(".crlf.mht");
                temporary = true;
            }
            QFile out(shown);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(fixed);
        }
    }
    FArchivePath = shown;
    FArchiveTemporary = temporary;
    FArchiveShownAt = QFileInfo(shown).lastModified().toMSecsSinceEpoch();
    FView->ShowArchive(shown);
}

void TFormBrowser::BeforeNavigate(const QUrl& url, bool isMainFrame, bool& cancel)
{
    const QString text = url.toString();
    if (FClearing) {
        cancel = text != QLatin1String("about:blank");
        return;
    }
    if (!isMainFrame)
        return;
    FLocation = url.isLocalFile() ? url.toLocalFile() : text;
    FPageTitle = text;
    if (FFirstNavigationDone) {
        const auto item = FileItem(FItemId);
        FSettingsItemId
            = OxNextSettingsItem(!!item, item ? item->GetPopupFlags() : 0, item ? RQIdToStr(FItemId) : QString());
        // Following a link leaves the item; its settings reach one link away.
        if (url.toLocalFile() != FArchivePath)
            FRelshipId = FItemId = TOxRQId();
    } else {
        FFirstNavigationDone = true;
        if (FItemId != NullRQId)
            FSettingsItemId.clear();
    }
    if (OnLocationChange)
        OnLocationChange(this, FLocation);
    if (OnBeforeNavigate)
        OnBeforeNavigate(this, text);
}

void TFormBrowser::NavigateComplete(const QUrl& url)
{
    if (FClearing)
        return;
    FCredentialsTried = false;
    FPopupBlocked = false;
    if (url.toString() != QLatin1String("about:blank"))
        FLocation = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (OnNavigateComplete)
        OnNavigateComplete(this, FLocation);
}

void TFormBrowser::TitleChanged(const QString& text)
{
    if (FClearing)
        return;
    TOxTitleContext context;
    try {
        if (auto relationship = (FRelshipId == NullRQId) ? nullptr : FindRelship(FRelshipId))
            context.RelshipCaption = relationship->GetCaption();
    } catch (const Exception&) {
    }
    context.EventText = text;
    context.DocumentTitle = Host()->Page()->title();
    context.DocumentUrl = Host()->Page()->url().toString();
    context.Location = FLocation;
    FPageTitle = OxPageTitle(context);
    if (FPageTitle != QLatin1String("about:blank"))
        setWindowTitle(FPageTitle);
    if (OnTitleChange)
        OnTitleChange(this, FPageTitle);
}

TOxPopupContext TFormBrowser::CurrentPopupContext() const
{
    TOxPopupContext context = PopupContext ? PopupContext() : TOxPopupContext {};
    const auto item = FileItem(FItemId);
    context.HasItem = !!item;
    context.ItemPopupFlags = item ? item->GetPopupFlags() : 0;
    return context;
}

void TFormBrowser::NewWindow(QWebEngineNewWindowRequest& request)
{
    if (FClearing)
        return;
    // A request the user started (a click, Ctrl- or Shift-click) always opens.
    if (!OxNewWindowAllowed(request.isUserInitiated(), CurrentPopupContext())) {
        FPopupBlocked = true;
        if (OnPopupBlocked)
            OnPopupBlocked(this);
        return;
    }
    const bool background = request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab;
    if (OnNewPage)
        OnNewPage(this, request.requestedUrl(), background);
}

void TFormBrowser::Authenticate(const QUrl& url, QAuthenticator* authenticator)
{
    try {
        const auto item = FileItem(FItemId);
        QString userName;
        QString password;
        // The item's own credentials go only to its own scheme, host and port.
        if (item
            && OxCredentialsMayGo(item->GetUrl().isEmpty() ? item->GetSourceUrl() : item->GetUrl(), url.toString())) {
            userName = item->GetAuthUserName();
            password = item->GetAuthPassword();
        }
        bool remember = false;
        if (!PromptServerCredentials(url.toString(), userName, password, false, remember, this)) {
            *authenticator = QAuthenticator();
            return;
        }
        authenticator->setUser(userName);
        authenticator->setPassword(password);
        FCredentialsTried = true;
        if (item && OxCredentialsMayGo(item->GetUrl(), url.toString())
            && (userName != item->GetAuthUserName() || password != item->GetAuthPassword())) {
            item->SetAuthUserName(userName);
            item->SetAuthPassword(password);
            CommitMainUpdates();
        }
    } catch (const Exception& failure) {
        OxMessageDlg(QStringLiteral("TFormBrowser.BrowserAuthenticate: ") + failure.Message(), mtError, mbOK);
    }
}

void TFormBrowser::FullyLoadedHandler(bool)
{
    if (FClearing)
        return;
    try {
        FMetaAuthor.clear();
        FMetaDescription.clear();
        if (!FSearchTerms.isEmpty() && Host()->Page()->url().toString() != QLatin1String("about:blank")) {
            ShowWordHighlights(FSearchTerms, true, QStringLiteral("These search terms have been highlighted:"));
            FSearchTerms.clear();
        }
        const auto item = FileItem(FItemId);
        const auto settings = item ? nullptr : FileItem(StrToRQId(FSettingsItemId));
        if (OxHideFlash(!!item, item ? item->GetPopupFlags() : 0, !!settings, settings ? settings->GetPopupFlags() : 0))
            Host()->Agent().Collect(QStringLiteral("hideFlash"), {}, [](const QJsonValue&, const QString&) {});
        if (item && FLocation != QLatin1String("about:blank"))
            UpdateItemFacts();
        if (OnRelshipActivated)
            OnRelshipActivated(this, item ? FRelshipId : TOxRQId());
        if (OnDocumentFullyLoaded)
            OnDocumentFullyLoaded(this);
    } catch (const Exception& failure) {
        OxMessageDlg(QStringLiteral("TFormBrowser.BrowserDocumentFullyLoaded: ") + failure.Message(), mtError, mbOK);
    }
    Q_EMIT FullyLoaded();
}

void TFormBrowser::UpdateItemFacts()
{
    QPointer<TFormBrowser> self(this);
    const TOxRQId itemId = FItemId;
    Host()->Agent().Route(
        QStringLiteral("outerHtml"), {}, {}, [self, itemId](const QJsonValue& value, const QString& error) {
            if (!self || !error.isEmpty() || self->FItemId != itemId)
                return;
            const auto item = self->FileItem(itemId);
            if (!item)
                return;
            QString author;
            QString description;
            QStringList keywords;
            GetHtmlMetaInfo(value.toObject().value(QStringLiteral("html")).toString(), author, description, keywords);
            self->FMetaAuthor = author;
            self->FMetaDescription = description;
            try {
                bool changed = false;
                if (CheckItemAccess(std::dynamic_pointer_cast<IOxCvItem>(item), 2)) {
                    if (item->GetAuthor().isEmpty() && !author.isEmpty()) {
                        item->SetAuthor(author);
                        changed = true;
                    }
                    if ((item->GetFileItemFlags() & OxCapturedContent) == 0) {
                        // What the page does not tell stays as the item knows it.
                        TOxFileFacts shown;
                        const QFileInfo local(self->FLocation);
                        if (!IsUrlLike(self->FLocation) && local.exists()) {
                            shown.Size = local.size();
                            shown.Created = FileTime(local.birthTime());
                            shown.LastModified = FileTime(local.lastModified());
                        }
                        const TOxFileFacts held { item->GetFileSize(), item->GetFileCreatedDate(),
                            item->GetFileLastModified() };
                        const TOxFileFactsUpdate update = OxFileFactsToWrite(held, shown);
                        if (update.SetSize)
                            item->SetFileSize(shown.Size);
                        if (update.SetCreated)
                            item->SetFileCreatedDate(shown.Created);
                        if (update.SetLastModified)
                            item->SetFileLastModified(shown.LastModified);
                        changed = changed || update.Any();
                    }
                }
                if (changed)
                    CommitMainUpdates();
            } catch (const Exception& failure) {
                DiscardMainUpdates();
                qWarning("The page's facts could not be stored in its item: %s", qPrintable(failure.Message()));
            }
        });
}

void TFormBrowser::ShowWordHighlights(
    const QStringList& words, bool showLegend, const QString& legendText, const std::function<void()>& done)
{
    OxShowWordHighlights(Host(), words, showLegend, legendText, false, [done](const TOxWordsHighlightResult&) {
        if (done)
            done();
    });
}

void TFormBrowser::ShowPicture(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    FPictureWidth = size.width();
    FPictureHeight = size.height();
    const QSize view = FView->size();
    FPictureZoom = OxBestFitPercent(FPictureWidth, FPictureHeight, view.width(), view.height());
    const bool widthBound = OxPictureWidthBound(FPictureWidth, FPictureHeight, view.width(), view.height());
    const qint64 percent = widthBound
        ? (view.width() > 0 ? qint64(FPictureZoom) * FPictureWidth / view.width() : FPictureZoom)
        : (view.height() > 0 ? qint64(FPictureZoom) * FPictureHeight / view.height() : FPictureZoom);
    const QString title = QFileInfo(path).fileName();
    const QString src = QUrl::fromLocalFile(path).toString();
    FLocation = path;
    // An empty page of the picture's folder; the agent puts the picture in
    // with DOM calls, so no name becomes markup.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<TFormBrowser> self(this);
    *connection = connect(
        Host()->Page(), &QWebEnginePage::loadFinished, this, [self, connection, title, src, widthBound, percent](bool) {
            QObject::disconnect(*connection);
            if (!self)
                return;
            self->Host()->Agent().Route(QStringLiteral("showPicture"),
                QJsonObject { { QStringLiteral("title"), title }, { QStringLiteral("src"), src },
                    { QStringLiteral("bound"), widthBound ? QStringLiteral("width") : QStringLiteral("height") },
                    { QStringLiteral("percent"), int(percent) } },
                {}, [](const QJsonValue&, const QString&) {});
        });
    Host()->Page()->setHtml(
        QStringLiteral("<html><head><title></title></head><body></body></html>"), QUrl::fromLocalFile(path));
    if (OnLocationChange)
        OnLocationChange(this, path);
}

QStringList TFormBrowser::GetHistoryList(bool back)
{
    FHistory.clear();
    QWebEngineHistory* history = Host()->Page()->history();
    const QList<QWebEngineHistoryItem> items
        = back ? history->backItems(history->count()) : history->forwardItems(history->count());
    // The nearest entry first, as a history menu lists them.
    for (int i = 0; i < items.size(); ++i) {
        const QWebEngineHistoryItem& item = back ? items.at(items.size() - 1 - i) : items.at(i);
        OxAddHistoryEntry(FHistory, { item.title(), item.url().toString() });
    }
    QStringList titles;
    for (const TOxHistoryEntry& entry : FHistory)
        titles << entry.Title;
    return titles;
}

void TFormBrowser::SetTextZoom(int level)
{
    FTextZoom = qBound(0, level, 4);
    Host()->Page()->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, TextZoomFontSizes[FTextZoom]);
}

int TFormBrowser::OpticalZoom() const
{
    return qRound(Host()->View()->zoomFactor() * 100);
}

void TFormBrowser::SetOpticalZoom(int percent)
{
    Host()->View()->setZoomFactor(qBound(25, percent, 500) / 100.0);
    if (OnOpticalZoomChange)
        OnOpticalZoomChange(this);
}

QAction* TFormBrowser::Action(const QString& name) const
{
    for (QAction* action : FActions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void TFormBrowser::BuildActions()
{
    for (const TActionRow& row : ActionRows) {
        auto* action = new QAction(QString::fromUtf8(row.Caption), this);
        action->setObjectName(QLatin1String(row.Name));
        FActions << action;
    }
    QWebEnginePage* page = Host()->Page();
    auto on = [this](const char* name, std::function<void(QAction*)> run) {
        QAction* action = Action(QLatin1String(name));
        connect(action, &QAction::triggered, this, [action, run] { run(action); });
    };
    on("actSelectAll", [page](QAction*) { page->triggerAction(QWebEnginePage::SelectAll); });
    on("actCut", [page](QAction*) { page->triggerAction(QWebEnginePage::Cut); });
    on("actDelete", [page](QAction*) { page->triggerAction(QWebEnginePage::Cut); });
    on("actCopy", [page](QAction*) { page->triggerAction(QWebEnginePage::Copy); });
    on("actPaste", [page](QAction*) { page->triggerAction(QWebEnginePage::Paste); });
    on("actBack", [page](QAction*) { page->triggerAction(QWebEnginePage::Back); });
    on("actForward", [page](QAction*) { page->triggerAction(QWebEnginePage::Forward); });
    on("actRefresh", [page](QAction*) { page->triggerAction(QWebEnginePage::Reload); });
    on("actRefreshCompletely", [page](QAction*) { page->triggerAction(QWebEnginePage::ReloadAndBypassCache); });
    on("actStop", [page](QAction*) { page->triggerAction(QWebEnginePage::Stop); });
    on("actGoHome", [this](QAction*) { NavigateTo(QStringLiteral("about:blank")); });
    on("actFindOnPage", [page](QAction*) {
        QString text;
        if (OxInputQuery(QStringLiteral("Find On Page"), QStringLiteral("Find what:"), text) && !text.isEmpty())
            page->findText(text);
    });
    on("actTextZoom", [this](QAction* action) {
        const int level = action->property("tag").toInt();
        if (level != FTextZoom)
            SetTextZoom(level);
    });
    on("actOpticalZoom", [this](QAction* action) {
        SetOpticalZoom(OxOpticalZoomForTag(action->property("tag").toInt(), OpticalZoom()));
    });
    UpdateActions();
}

void TFormBrowser::UpdateActions()
{
    QWebEnginePage* page = Host()->Page();
    const bool complete = !FView->IsLoading() && !FClearing;
    const bool selection = page->hasSelection();
    for (QAction* action : FActions) {
        const QString name = action->objectName();
        bool enabled = complete;
        if (name == QLatin1String("actBack"))
            enabled = page->history()->canGoBack();
        else if (name == QLatin1String("actForward"))
            enabled = page->history()->canGoForward();
        else if (name == QLatin1String("actCopy") || name == QLatin1String("actCut")
            || name == QLatin1String("actDelete"))
            enabled = complete && selection;
        else if (name == QLatin1String("actRefresh") || name == QLatin1String("actRefreshCompletely")
            || name == QLatin1String("actStop") || name == QLatin1String("actGoHome"))
            enabled = !FClearing;
        else if (name == QLatin1String("actOpticalZoom")) {
            action->setCheckable(true);
            action->setChecked(action->property("tag").toInt() == OpticalZoom());
        } else if (name == QLatin1String("actTextZoom")) {
            action->setCheckable(true);
            action->setChecked(action->property("tag").toInt() == FTextZoom);
        } else if (name != QLatin1String("actSelectAll") && name != QLatin1String("actFindOnPage")
            && name != QLatin1String("actPaste"))
            // Print, page setup, properties, source, picture and target saving
            // and encodings are not offered by this page.
            enabled = false;
        action->setEnabled(enabled);
    }
}

void TFormBrowser::TakeBackContent()
{
    if (FArchivePath.isEmpty() || !FArchiveTemporary)
        return;
    const QString path = FArchivePath;
    FArchivePath.clear();
    const QFileInfo info(path);
    if (info.exists() && info.lastModified().toMSecsSinceEpoch() > FArchiveShownAt) {
        // Changed while shown (by another program): the item takes it back.
        try {
            if (const auto item = FileItem(FItemId)) {
                item->SetContentFromFile(path);
                CommitMainUpdates();
            }
        } catch (const Exception& failure) {
            DiscardMainUpdates();
            qWarning("The changed page could not be taken back into its item: %s", qPrintable(failure.Message()));
        }
    }
    QFile::remove(path);
}

void TFormBrowser::QueryContext(const QPoint& point, const std::function<void(const TContextState& state)>& done)
{
    QPointer<TFormBrowser> self(this);
    // The page's own coordinates: the view may be zoomed.
    const QPoint at = (QPointF(point) / Host()->View()->zoomFactor()).toPoint();
    TOxHighlightBrowser* highlights = FView->Highlighter();
    auto withHighlights = [self, at, done, highlights] {
        if (!self)
            return;
        TContextState state;
        if (highlights) {
            TOxHighlighter& highlighter = highlights->Highlighter();
            // An automatic mode ends when the menu comes.
            if (highlighter.State() == hsAutoHighlight || highlighter.State() == hsAutoErase)
                highlighter.StopAutoMode();
            const TOxHighlight* highlight = highlighter.FindHighlightAt(0, at);
            state.HasTextSelection = highlighter.State() == hsNormal && highlighter.HasTextSelection(0);
            state.HasContextHighlight = highlight != nullptr;
            state.HasContextAnnotation = highlight && !highlight->AnnotationText.isEmpty();
            state.IsEmphasizing = highlighter.State() == hsEmphasizing;
            state.CanEmphasize = highlighter.State() == hsNormal && highlighter.GetHighlightCount() > 0;
        }
        self->Host()->Agent().Route(QStringLiteral("pointInfo"),
            QJsonObject { { QStringLiteral("point"), QJsonArray { at.x(), at.y() } } }, {},
            [self, state, done](const QJsonValue& value, const QString&) mutable {
                if (!self)
                    return;
                const QJsonObject info = value.toObject();
                state.IsLinkContext = info.value(QStringLiteral("isLink")).toBool();
                if (state.IsLinkContext) {
                    state.ContextLinkUrl = info.value(QStringLiteral("href")).toString();
                    state.ContextLinkTarget = info.value(QStringLiteral("target")).toString();
                    state.ContextLinkText = OxContextLinkText(info.value(QStringLiteral("title")).toString(),
                        info.value(QStringLiteral("text")).toString(), info.value(QStringLiteral("html")).toString(),
                        state.ContextLinkUrl);
                }
                state.IsImageContext = info.value(QStringLiteral("isImage")).toBool();
                state.ContextImageUrl = info.value(QStringLiteral("src")).toString();
                self->FContext = state;
                if (done)
                    done(state);
            });
    };
    if (highlights)
        highlights->Refresh(withHighlights, at);
    else
        withHighlights();
}

void TFormBrowser::ClosePage()
{
    if (FClearing)
        return;
    Host()->Page()->triggerAction(QWebEnginePage::Stop);
    TakeBackContent();
    SetRelship(TOxRQId());
    FClearing = true;
    Host()->Navigate(QUrl(QStringLiteral("about:blank")));
    FClearing = false;
    if (OnPageClosed)
        OnPageClosed(this);
}

QString TFormBrowser::PageUrl() const
{
    return FView->Url().toString();
}

int TFormBrowser::ZoomPercent() const
{
    return FView->ZoomPercent();
}
