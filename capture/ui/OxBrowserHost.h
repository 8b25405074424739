#pragma once

#include "OxBrowserFrames.h"
#include "OxUDocumentSnapshot.h"

#include <QIcon>
#include <QMultiHash>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QWebEngineCertificateError;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;
class IOxDocumentEventSource;
class TOxBaseEventsIntercept;
class TOxBrowserHost;
class TOxPageAgent;

// The page of a browser host: asks the host before each navigation and
// refuses what no feature asks for (new windows, certificate errors,
// permissions, full screen, protocol handlers).
class TOxBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    TOxBrowserPage(QWebEngineProfile* profile, TOxBrowserHost* host);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Script errors go to the debug log, never to the user.
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceId) override;

private:
    TOxBrowserHost* FHost;
};

// The process's browser profile: off the record, every download refused.
QWebEngineProfile* OxBrowserProfile();

// Find on the host's page as a browser's find box does: asks for the words,
// offering those last looked for (words, kept by the caller), so that a
// second Find with them moves on to the next match; words the page does not
// hold are told once the page has looked.
void OxFindOnPage(TOxBrowserHost* host, const QString& caption, QString& words);

// A browser in a form: a web view over a page of our own with the page
// agent in it. Moving the host to another parent keeps its page. Handlers
// run on the UI thread; what one raises is reported (OnException) and never
// reaches the browser. Pages' own scripts are off unless switched on.
class TOxBrowserHost : public QWidget {
    Q_OBJECT
public:
    explicit TOxBrowserHost(QWidget* parent = nullptr);
    ~TOxBrowserHost() override;

    QWebEngineView* View() const { return FView; }
    TOxBrowserPage* Page() const { return FPage; }
    TOxPageAgent& Agent() const { return *FAgent; }

    void Navigate(const QUrl& url);
    QUrl LocationUrl() const;
    QString LocationName() const;
    void SetPageScriptsEnabled(bool enabled);

    // The frame tree of the shown page, from the agent's walk.
    void WalkFrames(std::function<void(TOxBrowserFramePtr root, const QString& error)> answer);
    // The shown page as the archive writer needs it.
    void TakeSnapshot(std::function<void(std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString& error)> answer);
    // The document of the frame (of this host) for an event sink.
    std::shared_ptr<IOxDocumentEventSource> DocumentEventSource(const TOxBrowserFramePtr& frame);

    // Set cancel to stop the navigation.
    std::function<void(
        TOxBrowserHost* sender, const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame, bool& cancel)>
        OnBeforeNavigate2;
    // The page asked for a new window (a link's target, a script's
    // window.open) showing the address; none is opened. userInitiated: a
    // click or key of the user's asked for it, not the page by itself.
    std::function<void(
        TOxBrowserHost* sender, QWebEnginePage::WebWindowType type, const QUrl& url, bool userInitiated)>
        OnNewWindow2;
    std::function<void(TOxBrowserHost* sender)> OnDownloadBegin;
    std::function<void(TOxBrowserHost* sender, const QUrl& url, bool ok)> OnDocumentComplete;
    std::function<void(TOxBrowserHost* sender, const QString& title)> OnTitleChange;
    std::function<void(TOxBrowserHost* sender, const QUrl& url)> OnLocationChange;
    std::function<void(TOxBrowserHost* sender, const QIcon& icon)> OnIconChange;
    // The certificate was refused and the page does not load.
    std::function<void(TOxBrowserHost* sender, const QUrl& url, const QString& description)> OnCertificateError;
    // What a handler raised; without it the error is shown in a message box.
    std::function<void(const std::exception& error)> OnException;

    // Runs a handler so that nothing it raises reaches the browser.
    void Fire(const std::function<void()>& handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TOxBrowserPage;
    friend class TOxFrameEventSource;
    bool AcceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void NewWindowRequested(QWebEngineNewWindowRequest& request);
    void CertificateError(const QWebEngineCertificateError& error);
    void DocumentEvent(const QString& path, const QString& name, const QJsonObject& detail);
    void WatchKeys();
    void Report(const std::exception& error);

    QWebEngineView* FView;
    TOxBrowserPage* FPage;
    TOxPageAgent* FAgent;
    QMultiHash<QString, TOxBaseEventsIntercept*> FSinks;
};
