#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <memory>

// A stretch of a document's body text, [Start, End) in offsets of BodyText.
struct TOxPageTextRange {
    int Start = 0;
    int End = 0;

    friend bool operator==(const TOxPageTextRange&, const TOxPageTextRange&) = default;
};

// A page element as the highlighter walks it: a handle the page gives out
// and understands while it lives; 0 is none.
using TOxPageElement = qint64;

// One element on the way from the element at a point up to the root.
struct TOxPageElementInfo {
    QString Id;
    // The element's inline background colour, empty when it has none.
    QString BackgroundColor;
};

// What a page asks of the highlighter's head and body when its content is
// kept with a highlighted document.
struct TOxPageHtmlParts {
    bool HasHead = false;
    bool HasBase = false;
    QString HeadOuterHtml;
    QString HeadInnerHtml;
    QString BodyOuterHtml;
};

// The body settings that showing the drag bar changes; margins as the page
// reports them (empty when not set).
struct TOxDocMargins {
    QString LeftMargin;
    QString TopMargin;
    QString RightMargin;
    QString BottomMargin;

    friend bool operator==(const TOxDocMargins&, const TOxDocMargins&) = default;
};

struct TOxBodySettings {
    QString Scroll;
    QString OnResize;
    QString OnScroll;
    TOxDocMargins Margins;

    friend bool operator==(const TOxBodySettings&, const TOxBodySettings&) = default;
};

// One document of a shown page (the page itself, or one of its frames) as
// the highlighter works on it. Text positions are offsets into BodyText,
// the text runs of the body joined in document order: wrapping text in
// elements or inserting images never moves them. The browser's script agent
// answers it for a real page; tests answer it with a model of their own.
// Element changes are made through the document's object model (attributes
// set one by one), never by writing markup text. Calls answer at once: a
// browser side answers reads from what it fetched of the page when it was
// taken up and sends changes to the page in order, never waiting in a nested
// event loop (the highlighter is not re-entrant).
class IOxHighlightDocument {
public:
    virtual ~IOxHighlightDocument() = default;

    virtual QString Url() = 0;
    virtual QString Title() = 0;
    virtual bool HasBody() = 0;
    virtual QString BodyText() = 0;
    // The documents of its frames in frame order (of a frame set, or the
    // inline frames of a page); empty when it has none.
    virtual QList<std::shared_ptr<IOxHighlightDocument>> Frames() = 0;
    virtual TOxPageHtmlParts HtmlParts() = 0;

    // Wraps every text run of the range whose trimmed text is not empty in a
    // SPAN with the id and the inline style; answers the runs wrapped, in
    // document order.
    virtual QList<TOxPageTextRange> WrapRange(const TOxPageTextRange& range, const QString& id, const QString& style)
        = 0;
    // Removes every element with the id, keeping its content.
    virtual void RemoveElementsById(const QString& id) = 0;
    // Removes every element whose id begins with the prefix, keeping content.
    virtual void RemoveElementsByIdPrefix(const QString& prefix) = 0;
    // The vertical page position of the first element with the id (its
    // offsetTop and that of each offset parent); false when there is none.
    virtual bool ElementTop(const QString& id, int& top) = 0;

    // The annotation image: an IMG with the id, border 0, vertical-align
    // middle, the source and the title, at the beginning inside the first
    // element with that id. False when there is no such element.
    virtual bool InsertImage(const QString& id, const QString& source, const QString& title) = 0;
    virtual bool HasImage(const QString& id) = 0;
    virtual void SetImageSource(const QString& id, const QString& source) = 0;
    virtual void SetImageTitle(const QString& id, const QString& title) = 0;
    virtual void RemoveImage(const QString& id) = 0;

    // The selection as a range of the body text; false when the document has
    // no text selection. inInput: it lies in an input box.
    virtual bool Selection(TOxPageTextRange& range, bool& inInput) = 0;
    virtual void ClearSelection() = 0;
    // The element at the point of the window, then its ancestors up to the root.
    virtual QList<TOxPageElementInfo> ElementsAt(const QPoint& point) = 0;

    // Every element in document order, as the emphasis and the auto modes walk them.
    virtual QList<TOxPageElement> AllElements() = 0;
    virtual TOxPageElement ParentElement(TOxPageElement element) = 0;
    virtual QString TagName(TOxPageElement element) = 0;
    virtual QString ElementId(TOxPageElement element) = 0;
    virtual QString ClassName(TOxPageElement element) = 0;
    virtual void SetClassName(TOxPageElement element, const QString& className) = 0;
    // An inline style property by its CSS name ("color", "border-top-color").
    virtual QString StyleValue(TOxPageElement element, const QString& property) = 0;
    virtual void SetStyleValue(TOxPageElement element, const QString& property, const QString& value) = 0;
    virtual QString CssText(TOxPageElement element) = 0;
    virtual void SetCssText(TOxPageElement element, const QString& cssText) = 0;
    // An attribute; empty when it has none. Setting an empty value removes it.
    virtual QString Attribute(TOxPageElement element, const QString& name) = 0;
    virtual void SetAttribute(TOxPageElement element, const QString& name, const QString& value) = 0;
    // While suppressed, the element's own mouse handlers and its click do
    // nothing; mouse downs and ups reach the highlighter.
    virtual void SetMouseHandlersSuppressed(TOxPageElement element, bool suppressed) = 0;
    // Wraps the body's whole content in the layer (a DIV with the id and
    // "cursor: url(...)").
    virtual void InsertCursorLayer(const QString& id, const QString& cursorPath) = 0;

    // Scrolling of the document's scrolling element.
    virtual int ScrollTop() = 0;
    virtual void SetScrollTop(int value) = 0;
    virtual int ScrollLeft() = 0;
    virtual void SetScrollLeft(int value) = 0;
    // The scrolling element's client height; 0 when none is known.
    virtual int ViewHeight() = 0;
    virtual void ScrollIntoView(const QString& id, bool alignToTop) = 0;

    // The drag bar: the document is shown in a frame whose scrolling is "no".
    virtual bool InNonScrollingFrame() = 0;
    virtual bool HasDragBar() = 0;
    virtual TOxBodySettings BodySettings() = 0;
    virtual void SetBodySettings(const TOxBodySettings& settings) = 0;
    // Puts the bar ("CvDragger" with a link to the URL and the icon titled
    // with the title, "CvScroller" and "cCvMargin" around the content) in
    // with the body's margins moved onto the margin element.
    virtual void InsertDragBar(
        const QString& url, const QString& title, const QString& iconPath, const TOxDocMargins& margins)
        = 0;
    // Takes the bar's elements out, their content kept.
    virtual void RemoveDragBar() = 0;
};

using IOxHighlightDocumentPtr = std::shared_ptr<IOxHighlightDocument>;
