/*
 * Puts a web engine page in a widget and turns what the page reports or asks for into the host's
 * handlers, most of them optional. Requests such as permissions, full screen and bad certificates
 * are refused here, while a navigation goes ahead unless a handler cancels it. Document events
 * take a longer path: a sink is entered in FSinks under its frame's path key, the agent is told
 * which events to listen to, and each event it reports comes back through DocumentEvent to the
 * sinks of that path. These handlers and sinks run through Fire, which catches what they raise and
 * passes it to Report.
 */
#include "OxBrowserHost.h"

#include "OxDocumentEvents.h"
#include "OxDocumentSnapshotJson.h"
#include "OxOfflineCache.h"
#include "OxPageAgent.h"
#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

QWebEngineProfile* OxBrowserProfile()
{
    // The application owns the profile, so one must exist before the first call. The QPointer
    // turns null when the profile is destroyed, so no caller gets a dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Off the record (no storage name): nothing of a shown page is kept.
        profile = new QWebEngineProfile(qApp);
        // Connected once, with the profile that all hosts share, so no host needs a download
        // handler of its own.
        QObject::connect(profile, &QWebEngineProfile::downloadRequested,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
        OxInstallOfflineCache(profile);
    }
    return profile;
}

TOxBrowserPage::TOxBrowserPage(QWebEngineProfile* profile, TOxBrowserHost* host)
    : QWebEnginePage(profile, host)
    , FHost(host)
{
}

bool TOxBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The engine acts on the returned value, so the handler behind it has to decide before it
    // returns; there is no later answer.
    return FHost->AcceptNavigation(url, type, isMainFrame);
}

QWebEnginePage* TOxBrowserPage::createWindow(WebWindowType)
{
    // The host has announced the request with its address already.
    return nullptr;
}

void TOxBrowserPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceId)
{
    // Warnings and plain console output are dropped here; only errors are logged.
    if (level == ErrorMessageLevel)
        DebugLog(QStringLiteral("Script error: %1 (%2, line %3)").arg(message, sourceId).arg(lineNumber), 3);
}

// The document of one frame of a host, for an event sink.
class TOxFrameEventSource : public IOxDocumentEventSource {
public:
    explicit TOxFrameEventSource(TOxBrowserFramePtr frame)
        : FFrame(std::move(frame))
    {
    }

    void Advise(TOxBaseEventsIntercept* sink) override
    {
        // The pointer in the frame clears itself when the host is destroyed, so a frame kept from
        // an old walk gives null here. Both checks come before the insert, so a failed Advise
        // leaves no sink in FSinks.
        TOxBrowserHost* host = FFrame->Host;
        if (!host)
            throw Exception(QStringLiteral("The frame's browser has gone"));
        if (!FFrame->Reachable)
            throw Exception(FFrame->Error);
        const QString key = FFrame->PathKey();
        // Advise is called again when a connected sink's events change. A multi-hash would hold
        // the same pair twice, and the sink would then get each event twice.
        if (!host->FSinks.contains(key, sink))
            host->FSinks.insert(key, sink);
        // Runs for a sink already entered too, since its EventNames may have changed.
        Listen(host);
    }

    void Unadvise(TOxBaseEventsIntercept* sink) override
    {
        TOxBrowserHost* host = FFrame->Host;
        if (!host)
            return;
        // The sink has to be out before Listen runs: Listen asks the remaining sinks for their
        // names, and this one may be in the middle of its destruction.
        host->FSinks.remove(FFrame->PathKey(), sink);
        Listen(host);
    }

    TOxBrowserFramePtr Frame() const override { return FFrame; }

private:
    // The agent listens to what the frame's sinks together want.
    void Listen(TOxBrowserHost* host)
    {
        // One subscription serves the whole frame. With one sink wanting click and keydown and
        // another click and mouseup, the list holds click, keydown and mouseup once each; with no
        // sinks left it is empty.
        QStringList names;
        for (TOxBaseEventsIntercept* sink : host->FSinks.values(FFrame->PathKey()))
            for (const QString& name : sink->EventNames())
                if (!names.contains(name))
                    names.append(name);
        // A refusal by the agent is only logged, so Connect can succeed for a sink whose events
        // then do not arrive.
        host->Agent().Route(QStringLiteral("subscribe"),
            QJsonObject { { QStringLiteral("names"), QJsonArray::fromStringList(names) } }, FFrame->Path,
            [](const QJsonValue&, const QString& error) {
                if (!error.isEmpty())
                    qWarning("The page agent could not listen to a frame's events: %s", qPrintable(error));
            });
    }

    TOxBrowserFramePtr FFrame;
};

// Members are built in the order the class declares them, and the agent is handed the page, so
// FPage must stay declared before FAgent.
TOxBrowserHost::TOxBrowserHost(QWidget* parent)
    : QWidget(parent)
    , FView(new QWebEngineView(this))
    , FPage(new TOxBrowserPage(OxBrowserProfile(), this))
    , FAgent(new TOxPageAgent(FPage, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    SetPageScriptsEnabled(false);
    // New windows stay refused until a form that decides on them opens them up.
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    FView->setPage(FPage);
    FView->installEventFilter(this);
    FAgent->OnDocumentEvent = [this](const QString& path, const QString& name, const QJsonObject& detail) {
        DocumentEvent(path, name, detail);
    };
    connect(FPage, &QWebEnginePage::certificateError, this, &TOxBrowserHost::CertificateError);
    // The request carries the address; createWindow would not.
    connect(FPage, &QWebEnginePage::newWindowRequested, this,
        [this](QWebEngineNewWindowRequest& request) { NewWindowRequested(request); });
    connect(FPage, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            // Answered at once with a denial, so the page's request does not stay pending.
            FPage->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        });
    connect(FPage, &QWebEnginePage::fullScreenRequested, this,
        [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(FPage, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] {
        // Done at both the start and the end of a load, because the widget that takes the keys may
        // have been replaced in between.
        WatchKeys();
        if (OnDownloadBegin)
            Fire([this] { OnDownloadBegin(this); });
    });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        WatchKeys();
        // Also told of a failed load, with ok false. The handler is tested first because calling
        // an empty one would raise, and Fire would report that as an error.
        if (OnDocumentComplete)
            Fire([this, ok] { OnDocumentComplete(this, FPage->url(), ok); });
    });
    connect(FPage, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (OnTitleChange)
            Fire([this, title] { OnTitleChange(this, title); });
    });
    connect(FPage, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (OnLocationChange)
            Fire([this, url] { OnLocationChange(this, url); });
    });
    connect(FPage, &QWebEnginePage::iconChanged, this, [this](const QIcon& icon) {
        if (OnIconChange)
            Fire([this, icon] { OnIconChange(this, icon); });
    });
}

TOxBrowserHost::~TOxBrowserHost()
{
    // The sinks outlive their host only as disconnected sinks.
    const QList<TOxBaseEventsIntercept*> sinks = FSinks.values();
    // Emptied before the loop, so that no sink is still entered while the others disconnect. The
    // loop runs over the copy taken above.
    FSinks.clear();
    // Each Disconnect comes back through Unadvise to this host and its agent, so the agent may
    // only be deleted after this loop.
    for (TOxBaseEventsIntercept* sink : sinks)
        sink->Disconnect();
    // The view lets go of the page before the page goes.
    FView->setPage(nullptr);
    // The agent works on the page and so goes first. Left to the parent's clean-up, both would go
    // only after this class's own members were destroyed.
    delete FAgent;
    delete FPage;
}

void TOxBrowserHost::Navigate(const QUrl& url)
{
    FPage->load(url);
}

QUrl TOxBrowserHost::LocationUrl() const
{
    return FPage->url();
}

QString TOxBrowserHost::LocationName() const
{
    return FPage->title();
}

void TOxBrowserHost::SetPageScriptsEnabled(bool enabled)
{
    // The agent runs in its own world, which stays on either way.
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

void TOxBrowserHost::WalkFrames(std::function<void(TOxBrowserFramePtr root, const QString& error)> answer)
{
    // The answer may come after the host is gone, and the new frames need a live host to point to.
    // A failure gives a null root with a non-empty error; the agent's own error takes precedence.
    QPointer<TOxBrowserHost> self(this);
    FAgent->Collect(QStringLiteral("frame"), {}, [self, answer](const QJsonValue& value, const QString& error) {
        if (!error.isEmpty() || !self)
            answer(nullptr, error.isEmpty() ? QStringLiteral("The browser has gone") : error);
        else
            answer(OxBrowserFrameFromAgentNode(value.toObject(), self), QString());
    });
}

void TOxBrowserHost::TakeSnapshot(
    std::function<void(std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString& error)> answer)
{
    FAgent->Collect(QStringLiteral("snapshot"), {}, [answer](const QJsonValue& value, const QString& error) {
        if (!error.isEmpty()) {
            answer(nullptr, error);
            return;
        }
        const QJsonObject root = value.toObject();
        // The walk itself can succeed and still carry an error in its result, which is told to the
        // caller the same way as a failed call.
        if (const QString failed = root.value(QStringLiteral("error")).toString(); !failed.isEmpty()) {
            answer(nullptr, failed);
            return;
        }
        try {
            answer(OxDocumentSnapshotFromAgentNode(root), QString());
        } catch (const Exception& failure) {
            answer(nullptr, failure.Message());
        }
    });
}

std::shared_ptr<IOxDocumentEventSource> TOxBrowserHost::DocumentEventSource(const TOxBrowserFramePtr& frame)
{
    // A path key such as "0/1" means something only within one host, so a frame of another host is
    // turned away. Nothing is listened to yet; that starts when a sink connects to the source.
    if (!frame || frame->Host != this)
        throw EInvalidOperation(QStringLiteral("The frame is not one of this browser's"));
    return std::make_shared<TOxFrameEventSource>(frame);
}

void TOxBrowserHost::Fire(const std::function<void()>& handler)
{
    // Handlers are called from Qt signals and engine callbacks, which exceptions must not pass
    // through.
    try {
        handler();
    } catch (const std::exception& error) {
        Report(error);
    } catch (...) {
        // Something thrown that is no std::exception is wrapped, so that Report and OnException
        // have one type to deal with.
        Report(Exception(QStringLiteral("A browser event handler failed")));
    }
}

void TOxBrowserHost::Report(const std::exception& error)
{
    if (OnException) {
        OnException(error);
        return;
    }
    // The program's own exceptions carry their text as a QString; the text of others is read as
    // UTF-8.
    const auto* own = dynamic_cast<const Exception*>(&error);
    OxMessageDlg(own ? own->Message() : QString::fromUtf8(error.what()), mtError, mbOK);
}

bool TOxBrowserHost::AcceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    // Without a handler the navigation goes ahead, as it does when the handler raises before
    // setting cancel. A cancel set before the raise still counts, because the variable is passed
    // by reference.
    bool cancel = false;
    if (OnBeforeNavigate2)
        Fire([&] { OnBeforeNavigate2(this, url, type, isMainFrame, cancel); });
    return !cancel;
}

void TOxBrowserHost::NewWindowRequested(QWebEngineNewWindowRequest& request)
{
    if (!OnNewWindow2)
        return;
    // Also stands for InNewWindow, whose case below changes nothing.
    QWebEnginePage::WebWindowType type = QWebEnginePage::WebBrowserWindow;
    switch (request.destination()) {
    case QWebEngineNewWindowRequest::InNewTab:
        type = QWebEnginePage::WebBrowserTab;
        break;
    case QWebEngineNewWindowRequest::InNewBackgroundTab:
        type = QWebEnginePage::WebBrowserBackgroundTab;
        break;
    case QWebEngineNewWindowRequest::InNewDialog:
        type = QWebEnginePage::WebDialog;
        break;
    case QWebEngineNewWindowRequest::InNewWindow:
        break;
    }
    const QUrl url = request.requestedUrl();
    const bool userInitiated = request.isUserInitiated();
    Fire([&] { OnNewWindow2(this, type, url, userInitiated); });
}

void TOxBrowserHost::CertificateError(const QWebEngineCertificateError& error)
{
    // A copy may be answered; the page waits for no one.
    QWebEngineCertificateError answer = error;
    answer.rejectCertificate();
    // Told only after the refusal, so nothing the handler does or raises can change the answer.
    if (OnCertificateError)
        Fire([&] { OnCertificateError(this, error.url(), error.description()); });
}

void TOxBrowserHost::DocumentEvent(const QString& path, const QString& name, const QJsonObject& detail)
{
    // Turns the document's name for the event into the dispatch id that sinks understand: "wheel"
    // finds the OnMouseWheel row and is passed on as 1033. A name without a row is dropped.
    const TOxDocumentEventRow* row = OxFindDocumentEventByDomEvent(name);
    if (!row)
        return;
    const TOxDocumentEventInfo event { name, detail.value(QStringLiteral("targetId")).toString(),
        detail.value(QStringLiteral("targetTag")).toString().toUpper() };
    // A copy: a handler may disconnect sinks.
    const QList<TOxBaseEventsIntercept*> sinks = FSinks.values(path);
    // A handler may disconnect or free a sink further down the copy. The test on FSinks compares
    // only the pointer, so a sink that has gone is skipped without being touched.
    for (TOxBaseEventsIntercept* sink : sinks)
        if (FSinks.contains(path, sink))
            Fire([&] { sink->Invoke(row->DispatchId, event); });
}

// May be called for the same widget many times: Qt moves a filter already installed instead of
// adding it twice.
void TOxBrowserHost::WatchKeys()
{
    // The engine's widget that takes the keys comes and goes with pages.
    if (QWidget* keys = FView->focusProxy())
        keys->installEventFilter(this);
}

bool TOxBrowserHost::eventFilter(QObject* watched, QEvent* event)
{
    // The browser's own editing keys go to the page before any shortcut of
    // the form around it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary key press, so Ctrl+C
        // copies from the page even if the form has a shortcut on it. Other keys are left to the
        // form's shortcuts as usual.
        for (QKeySequence::StandardKey standard : { QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                 QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo }) {
            if (key->matches(standard)) {
                event->accept();
                return false;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OxFindOnPage(TOxBrowserHost* host, const QString& caption, QString& words)
{
    QString text = words;
    // The dialog edits a copy, so cancelling or clearing the text leaves the caller's words as
    // they were.
    if (!OxInputQuery(caption, QStringLiteral("Find what:"), text) || text.isEmpty())
        return;
    // Stored before the search has an answer, so the next Find offers these words even if they
    // were not found.
    words = text;
    // The result may arrive after the host has been closed; the message is then left out.
    QPointer<TOxBrowserHost> shown(host);
    host->Page()->findText(text, {}, [shown, text](const QWebEngineFindTextResult& result) {
        if (shown && result.numberOfMatches() == 0)
            OxMessageDlg(QStringLiteral("The search text \"%1\" was not found.").arg(text), mtInformation, mbOK);
    });
}

#include "moc_OxBrowserHost.cpp"
