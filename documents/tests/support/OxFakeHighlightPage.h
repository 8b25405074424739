#pragma once

#include "IEHighlighter.h"
#include "IEHighlighterStorage.h"
#include "OxHighlightPage.h"

#include <QMap>
#include <QStringList>

#include <map>
#include <optional>

// A page document without a browser: text runs, each inside an element of a
// small element tree, spans kept as a list over the runs. Its page position
// of a text offset is the top of the run that holds it (RunTop apart by
// default), so navigation has something to measure.
class TOxFakeHighlightDocument : public IOxHighlightDocument {
public:
    struct TElement {
        QString Tag;
        QString Id;
        QString ClassName;
        QMap<QString, QString> Style;
        QMap<QString, QString> Attributes;
        TOxPageElement Parent = 0;
        bool Suppressed = false;
    };
    struct TRun {
        QString Text;
        TOxPageElement Element = 0;
        int Top = 0;
    };
    struct TSpan {
        QString Id;
        TOxPageTextRange Range;
        QString Style;
    };
    struct TImage {
        QString Source;
        QString Title;
    };

    // One run per text; each run in a P of its own under the BODY; runs
    // starting with '*' sit in a B inside the previous run's P.
    explicit TOxFakeHighlightDocument(
        const QString& url = QStringLiteral("http://example.com/page"), const QStringList& runs = {});

    // Adds an element; answers its handle.
    TOxPageElement AddElement(const QString& tag, TOxPageElement parent, const QString& id = QString());
    void AddRun(const QString& text, TOxPageElement element, int top);
    // Replaces the text: the page has changed since its highlights were made.
    void SetRuns(const QStringList& runs);
    void Select(int start, int end, bool inInput = false);
    void SelectText(const QString& text, int occurrence = 1);
    // The spans, ordered by position, as "id-suffix:text" for comparisons.
    QStringList SpanTexts() const;
    QList<TSpan> SpansOf(const QString& elementId) const;
    TElement& Element(TOxPageElement element) { return FElements[element]; }
    TOxPageElement Body() const { return FBody; }

    QString Url() override { return PageUrl; }
    QString Title() override { return PageTitle; }
    bool HasBody() override { return BodyPresent; }
    QString BodyText() override;
    QList<IOxHighlightDocumentPtr> Frames() override { return FrameDocuments; }
    TOxPageHtmlParts HtmlParts() override { return Html; }
    QList<TOxPageTextRange> WrapRange(const TOxPageTextRange& range, const QString& id, const QString& style) override;
    void RemoveElementsById(const QString& id) override;
    void RemoveElementsByIdPrefix(const QString& prefix) override;
    bool ElementTop(const QString& id, int& top) override;
    bool InsertImage(const QString& id, const QString& source, const QString& title) override;
    bool HasImage(const QString& id) override { return Images.contains(id); }
    void SetImageSource(const QString& id, const QString& source) override { Images[id].Source = source; }
    void SetImageTitle(const QString& id, const QString& title) override { Images[id].Title = title; }
    void RemoveImage(const QString& id) override { Images.remove(id); }
    bool Selection(TOxPageTextRange& range, bool& inInput) override;
    void ClearSelection() override { SelectionRange.reset(); }
    QList<TOxPageElementInfo> ElementsAt(const QPoint& point) override;
    QList<TOxPageElement> AllElements() override;
    TOxPageElement ParentElement(TOxPageElement element) override;
    QString TagName(TOxPageElement element) override;
    QString ElementId(TOxPageElement element) override;
    QString ClassName(TOxPageElement element) override;
    void SetClassName(TOxPageElement element, const QString& className) override;
    QString StyleValue(TOxPageElement element, const QString& property) override;
    void SetStyleValue(TOxPageElement element, const QString& property, const QString& value) override;
    QString CssText(TOxPageElement element) override;
    void SetCssText(TOxPageElement element, const QString& cssText) override;
    QString Attribute(TOxPageElement element, const QString& name) override;
    void SetAttribute(TOxPageElement element, const QString& name, const QString& value) override;
    void SetMouseHandlersSuppressed(TOxPageElement element, bool suppressed) override;
    void InsertCursorLayer(const QString& id, const QString& cursorPath) override;
    int ScrollTop() override { return Scroll.y(); }
    void SetScrollTop(int value) override { Scroll.setY(value); }
    int ScrollLeft() override { return Scroll.x(); }
    void SetScrollLeft(int value) override { Scroll.setX(value); }
    int ViewHeight() override { return View; }
    void ScrollIntoView(const QString& id, bool alignToTop) override;
    bool InNonScrollingFrame() override { return NonScrollingFrame; }
    bool HasDragBar() override { return DragBar.has_value(); }
    TOxBodySettings BodySettings() override { return BodyValues; }
    void SetBodySettings(const TOxBodySettings& settings) override { BodyValues = settings; }
    void InsertDragBar(
        const QString& url, const QString& title, const QString& iconPath, const TOxDocMargins& margins) override;
    void RemoveDragBar() override { DragBar.reset(); }

    QString PageUrl;
    QString PageTitle = QStringLiteral("A page");
    bool BodyPresent = true;
    QList<IOxHighlightDocumentPtr> FrameDocuments;
    TOxPageHtmlParts Html;
    std::optional<TOxPageTextRange> SelectionRange;
    bool SelectionInInput = false;
    QList<TOxPageElementInfo> ElementsAtPoint;
    QMap<QString, TImage> Images;
    QStringList CursorLayers;
    QPoint Scroll;
    int View = 400;
    bool NonScrollingFrame = false;
    TOxBodySettings BodyValues;
    struct TDragBar {
        QString Url;
        QString Title;
        QString Icon;
        TOxDocMargins Margins;
    };
    std::optional<TDragBar> DragBar;
    QList<TSpan> Spans;
    QList<TRun> Runs;
    int RunTop = 20;

private:
    std::map<TOxPageElement, TElement> FElements;
    TOxPageElement FNextElement = 1;
    TOxPageElement FBody = 0;
};

// Highlight storage in memory, keyed like the repository's rows.
class TOxMemHighlightStorage : public TOxCustomIEHighlightStorage {
public:
    struct TDoc {
        QString Title;
        QString Content;
        TOxDateTime LastAccessed;
        TOxDateTime LastModified;
        friend bool operator==(const TDoc&, const TDoc&) = default;
    };
    struct TStored {
        QString Url;
        TOxHighlightInfo Info;
        friend bool operator==(const TStored&, const TStored&) = default;
    };

    bool LoadHighlights(const QString& url, TOxHighlighter* highlighter, int docIndex) override;
    void AddHighlight(const QString& url, const TOxHighlightInfo& info) override;
    void SaveHighlight(const QString& url, const TOxHighlightInfo& info) override;
    void UpdateHighlight(const QString& id, const QString& annotationText, const QString& annotationImage) override;
    void DeleteHighlight(const QString& id) override;
    bool FindDocument(const QString& url, QString& title, QString& content, TOxDateTime& lastAccessed,
        TOxDateTime& lastModified) override;
    void AddDocument(const QString& url, const QString& title, const QString& content) override;
    void UpdateDocument(const QString& url, const QString& title, const QString& content,
        const TOxDateTime& lastAccessed, const TOxDateTime& lastModified) override;
    bool DocumentExists(const QString& url) override { return Docs.contains(url); }
    void DeleteDocument(const QString& url) override { Docs.remove(url); }

    // Highlights in the order they were first stored.
    QList<QString> Order;
    QMap<QString, TStored> Highlights;
    QMap<QString, TDoc> Docs;
    // Each AddDocument moves the clock by a second.
    double Clock = 45000.0;
};

// A step timer the test runs by hand.
class TOxManualStepTimer : public IOxStepTimer {
public:
    void Start(int, std::function<void()> step) override
    {
        Step = std::move(step);
        Active = true;
    }
    void Stop() override { Active = false; }
    // Runs steps while active, at most limit; answers how many ran.
    int RunAll(int limit = 100000);

    std::function<void()> Step;
    bool Active = false;
};
