#pragma once

#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxDocumentEvents.h"
#include "OxHighlightPage.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One document (the page or a frame) of a browser host's page as the
// highlighter works on it. Reads are answered from the state the page agent
// reported when the page was taken up or last refreshed, kept up to date with
// the changes made through it; changes go to the page in order, each naming
// the document's token, so none lands on a page shown later.
class TOxHighlightBrowserDocument : public IOxHighlightDocument,
                                    public std::enable_shared_from_this<TOxHighlightBrowserDocument> {
public:
    TOxHighlightBrowserDocument(TOxBrowserHost* host, const QList<int>& path, const QJsonObject& state);

    int Token() const { return FToken; }
    const QList<int>& Path() const { return FPath; }
    // The agent's state read anew; text and token stay as taken up.
    void Update(const QJsonObject& state, const std::optional<QPoint>& point);
    void AddFrame(std::shared_ptr<TOxHighlightBrowserDocument> frame) { FFrames.append(std::move(frame)); }
    const QList<std::shared_ptr<TOxHighlightBrowserDocument>>& FrameDocuments() const { return FFrames; }
    // Sends the changes made so far; they go by themselves once the UI
    // thread is free again.
    void Flush();

    QString Url() override { return FUrl; }
    // The address the document's highlights belong to, when not its own.
    void SetUrl(const QString& url) { FUrl = url; }
    QString Title() override { return FTitle; }
    bool HasBody() override { return FHasBody; }
    QString BodyText() override { return FText; }
    QList<IOxHighlightDocumentPtr> Frames() override;
    TOxPageHtmlParts HtmlParts() override { return FHtml; }

    QList<TOxPageTextRange> WrapRange(const TOxPageTextRange& range, const QString& id, const QString& style) override;
    void RemoveElementsById(const QString& id) override;
    void RemoveElementsByIdPrefix(const QString& prefix) override;
    bool ElementTop(const QString& id, int& top) override;

    bool InsertImage(const QString& id, const QString& source, const QString& title) override;
    bool HasImage(const QString& id) override { return FImages.contains(id); }
    void SetImageSource(const QString& id, const QString& source) override;
    void SetImageTitle(const QString& id, const QString& title) override;
    void RemoveImage(const QString& id) override;

    bool Selection(TOxPageTextRange& range, bool& inInput) override;
    void ClearSelection() override;
    QList<TOxPageElementInfo> ElementsAt(const QPoint& point) override;

    QList<TOxPageElement> AllElements() override { return FOrder; }
    TOxPageElement ParentElement(TOxPageElement element) override { return FElements.value(element).Parent; }
    QString TagName(TOxPageElement element) override { return FElements.value(element).Tag; }
    QString ElementId(TOxPageElement element) override;
    QString ClassName(TOxPageElement element) override { return FElements.value(element).ClassName; }
    void SetClassName(TOxPageElement element, const QString& className) override;
    QString StyleValue(TOxPageElement element, const QString& property) override;
    void SetStyleValue(TOxPageElement element, const QString& property, const QString& value) override;
    QString CssText(TOxPageElement element) override { return FElements.value(element).CssText; }
    void SetCssText(TOxPageElement element, const QString& cssText) override;
    QString Attribute(TOxPageElement element, const QString& name) override;
    void SetAttribute(TOxPageElement element, const QString& name, const QString& value) override;
    void SetMouseHandlersSuppressed(TOxPageElement element, bool suppressed) override;
    void InsertCursorLayer(const QString& id, const QString& cursorPath) override;

    int ScrollTop() override { return FScrollTop; }
    void SetScrollTop(int value) override;
    int ScrollLeft() override { return FScrollLeft; }
    void SetScrollLeft(int value) override;
    int ViewHeight() override { return FViewHeight; }
    void ScrollIntoView(const QString& id, bool alignToTop) override;

    bool InNonScrollingFrame() override { return FNonScrolling; }
    bool HasDragBar() override { return FIds.contains(QStringLiteral("CvDragger")); }
    TOxBodySettings BodySettings() override { return FBody; }
    void SetBodySettings(const TOxBodySettings& settings) override;
    void InsertDragBar(
        const QString& url, const QString& title, const QString& iconPath, const TOxDocMargins& margins) override;
    void RemoveDragBar() override;

private:
    struct TElement {
        TOxPageElement Parent = 0;
        QString Tag;
        QString ClassName;
        QString CssText;
        QMap<QString, QString> Styles;
        QMap<QString, QString> Attributes;
    };
    struct TRun {
        int Start = 0;
        int End = 0;
        int Top = 0;
    };

    void Send(const QString& op, QJsonObject change);
    void SendElement(TOxPageElement element, const QString& what, const QString& name, const QString& value);
    void ForgetIds(const std::function<bool(const QString& id)>& matches);
    void SplitRunAt(int position);

    QPointer<TOxBrowserHost> FHost;
    QList<int> FPath;
    int FToken = 0;
    // Changes not sent yet: the page gets them in one call.
    QJsonArray FChanges;
    QString FUrl;
    QString FTitle;
    bool FHasBody = false;
    QString FText;
    QList<TRun> FRuns;
    TOxPageHtmlParts FHtml;
    QList<std::shared_ptr<TOxHighlightBrowserDocument>> FFrames;

    QMap<TOxPageElement, TElement> FElements;
    QList<TOxPageElement> FOrder;
    // The ids of the document's elements with the page position of the first.
    QHash<QString, int> FIds;
    QSet<QString> FImages;
    std::optional<TOxPageTextRange> FSelection;
    bool FSelectionInInput = false;
    std::optional<QPoint> FPointedAt;
    QList<TOxPageElementInfo> FPointed;
    int FScrollTop = 0;
    int FScrollLeft = 0;
    int FViewHeight = 0;
    bool FNonScrolling = false;
    TOxBodySettings FBody;
};

using TOxHighlightBrowserDocumentPtr = std::shared_ptr<TOxHighlightBrowserDocument>;

// A page highlighter on a browser host: each loaded page is taken up (its
// documents read through the page agent, then handed to the highlighter),
// and a page that starts to load stops the painting of the one before.
class TOxHighlightBrowser : public QObject {
    Q_OBJECT
public:
    // Lives as long as the host (a child of it).
    explicit TOxHighlightBrowser(TOxBrowserHost* host);
    ~TOxHighlightBrowser() override;

    TOxHighlighter& Highlighter() { return FHighlighter; }
    TOxBrowserHost* Host() const { return FHost; }
    // The shown page's top document; null before a page is taken up.
    TOxHighlightBrowserDocumentPtr TopDocument() const { return FTop; }

    // Reads the page's selection, elements and positions anew (and the
    // elements at the point, for ElementsAt), then runs the action: what a
    // command does before it asks the highlighter.
    void Refresh(std::function<void()> then, std::optional<QPoint> point = std::nullopt);

    // The address the highlights of the loaded page belong to: a stored
    // page is shown from a temporary file, so its form names the item's own
    // address, whatever file shows it. The host's location when unset or
    // empty.
    std::function<QString(const QUrl& location)> PageAddress;
    // After the highlighter took up a loaded page (its URL), or failed to (error).
    std::function<void(const QString& url, const QString& error)> OnTakenUp;

private:
    void LoadStarted();
    void LoadFinished(bool ok);
    void TakeUp(int generation, int triesLeft);
    // Listens to the mouse of each document the highlighter took up: the
    // auto modes' mouse downs and ups, clicks on annotation images.
    void HookDocuments(const TOxBrowserFramePtr& root);
    // The document's place in the highlighter's list; -1 once it has gone.
    int DocIndexOf(const TOxHighlightBrowserDocument* document);
    void DocumentMouseUp(const std::weak_ptr<TOxHighlightBrowserDocument>& document);
    void DocumentClick(TOxDocumentEvents* sender, bool doubleClick);

    QPointer<TOxBrowserHost> FHost;
    TOxHighlighter FHighlighter;
    TOxHookedDocEventsList FHooked;
    TOxHighlightBrowserDocumentPtr FTop;
    QHash<QString, TOxHighlightBrowserDocumentPtr> FByPath;
    // Counts loads: an answer about a page that has since gone is dropped.
    int FGeneration = 0;
};

// Gives the host a page highlighter with the program's styles and storage
// (prepared as every form's highlighter is).
TOxHighlightBrowser* OxAttachPageHighlighter(TOxBrowserHost* host);
