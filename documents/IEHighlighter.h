#pragma once

#include "OxDateTime.h"
#include "OxHighlightPage.h"
#include "OxHighlightStyleMenu.h"
#include "OxUExceptions.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TOxHighlighter;
class TOxCustomIEHighlightStorage;
class TOxHighlightActionInfo;

class EOxHighlighterError : public Exception {
public:
    using Exception::Exception;
};

// A highlight anchored by its first and last span's texts instead of its whole text.
constexpr int OxHighlightTextParts = 0x10;
// The id prefix of every page element that belongs to a highlight; the
// element id is the prefix, "::" and the highlight's id.
inline const QString OxHighlightIdPrefix = QStringLiteral("OXHIGHLIGHT");
QString OxHighlightElementId(const QString& highlightId);
// The id of the cursor layers of the auto modes.
inline const QString OxCursorLayerId = QStringLiteral("215BCC44-4F51-4B94-ADE3-AFC887C653A7");

enum TOxHighlightState { hsNormal, hsAutoHighlight, hsAutoErase, hsEmphasizing };
// What a page that highlights answers the main window (the style menu's mode).
TOxHighlighterMode OxHighlighterModeOf(TOxHighlightState state);

constexpr int hoUnselectOnHighlight = 1;

struct TOxHighlightPart {
    QString Text;
    int Instance = 0;

    friend bool operator==(const TOxHighlightPart&, const TOxHighlightPart&) = default;
};

// A highlight as it crosses the storage interface.
struct TOxHighlightInfo {
    int DocIndex = 0;
    QString Id;
    QString Text;
    int Instance = 0;
    int Style = 0;
    int Flags = 0;
    QString AnnotationText;
    QString AnnotationImage;
    TOxHighlightPart FirstPart;
    TOxHighlightPart LastPart;
    int StartPoint = 0;
    int EndPoint = 0;
    // UTC.
    TOxDateTime CreationDate;

    friend bool operator==(const TOxHighlightInfo&, const TOxHighlightInfo&) = default;
};

struct TOxAnnotationImage {
    QString Caption;
    QString Description;
    QString ImageName;
};

// The styles of a highlighter, addressed by index; Index of each is its place.
class TOxHighlightStyles {
public:
    int Count() const { return int(FItems.size()); }
    const TOxHighlightStyle& GetItem(int index) const { return FItems.at(index); }
    TOxHighlightStyle& Item(int index) { return FItems[index]; }
    // A new style: yellow, no font colour, captioned "OxHighlightStyle" and
    // the smallest number from 1 that no other style's caption has.
    TOxHighlightStyle& Add();
    void Append(const TOxHighlightStyle& style);
    void Clear() { FItems.clear(); }
    const QList<TOxHighlightStyle>& Items() const { return FItems; }

private:
    QList<TOxHighlightStyle> FItems;
};

// One highlight of the shown page. Its place is a range of its document's
// body text; it is anchored by text (Text and Instance, or FirstPart and
// LastPart) so it is found again when the page has changed.
class TOxHighlight {
public:
    explicit TOxHighlight(TOxHighlighter* highlighter);

    TOxHighlighter* Highlighter() const { return FHighlighter; }
    bool HasTextParts() const { return (Flags & OxHighlightTextParts) != 0; }
    // The element id of its spans and annotation image.
    QString ElementId() const { return OxHighlightElementId(Id); }

    void SetAnnotationText(const QString& text);
    void SetAnnotationImage(const QString& name);
    void ScrollIntoView(bool alignToTop, int margin);

    // Anchoring: find the text again and take its place.
    bool FindByText();
    bool FindByTextParts();
    void SetRange(const TOxPageTextRange& range);
    void Paint(bool isNew);
    // The inline style of its spans; raises for a style that does not exist.
    QString GetStyleAttributes() const;
    // The page position of its first span; 0 when it has none.
    int GetStartPoint();
    QString RangeText() const;

    QString Id;
    int StyleIndex = 0;
    int DocIndex = -1;
    QString Text;
    int Instance = 0;
    int Flags = 0;
    TOxHighlightPart FirstPart;
    TOxHighlightPart LastPart;
    QString AnnotationText;
    QString AnnotationImage;
    int StartPoint = 0;
    TOxPageTextRange Range;
    bool Positioned = false;
    bool NotFound = false;

private:
    friend class TOxHighlighter;
    IOxHighlightDocument* Document() const;
    void RecordSpan(const QString& body, const TOxPageTextRange& span);

    TOxHighlighter* FHighlighter;
    bool FRepainting = false;
    bool FFirstPieceDone = false;
    TOxPageTextRange FLastPartRange;
};

using TOxHighlightPtr = std::shared_ptr<TOxHighlight>;

// One document of the page that is highlighted (the page, or one frame).
class TOxHDocument {
public:
    TOxHDocument(IOxHighlightDocumentPtr document, const QString& cursorPath, const QString& dragIcon,
        const QString& eraseCursorPath);
    ~TOxHDocument();
    TOxHDocument(const TOxHDocument&) = delete;
    TOxHDocument& operator=(const TOxHDocument&) = delete;

    IOxHighlightDocument* Document() const { return FDocument.get(); }
    const IOxHighlightDocumentPtr& DocumentPtr() const { return FDocument; }
    // The page's HTML with its BASE, packed as base64 without line breaks;
    // made once.
    QString GetPageContent();

    QString CursorPath;
    QString EraseCursorPath;
    QString DragIcon;

    bool DragBarShown() const { return FDragBarShown; }
    void ShowDragBar();
    void HideDragBar();
    void SaveBodySettings();
    void RestoreBodySettings();

private:
    IOxHighlightDocumentPtr FDocument;
    QString FPageContent;
    bool FPageContentDone = false;
    bool FDragBarShown = false;
    TOxBodySettings FSavedBody;
    bool FBodySaved = false;
};

class TOxHDocCollection {
public:
    int Count() const { return int(FItems.size()); }
    TOxHDocument* GetDocument(int index) const;
    int Add(IOxHighlightDocumentPtr document, const QString& cursorPath, const QString& dragIcon,
        const QString& eraseCursorPath);
    void Clear();
    // The first document whose URL equals the document's, ignoring case; -1 when none.
    int IndexOfDocument(IOxHighlightDocument* document) const;

    bool MouseDownSeen = false;

private:
    std::vector<std::unique_ptr<TOxHDocument>> FItems;
};

// The stored highlighted-document record of a URL as it was before an action.
struct TOxDocumentInfo {
    QString Url;
    QString Title;
    QString Content;
    TOxDateTime LastAccessed;
    TOxDateTime LastModified;
};

// What one highlight or erase action changed, to undo and redo it.
class TOxHighlightActionInfo {
public:
    explicit TOxHighlightActionInfo(TOxHighlighter* highlighter);
    ~TOxHighlightActionInfo();
    TOxHighlightActionInfo(const TOxHighlightActionInfo&) = delete;
    TOxHighlightActionInfo& operator=(const TOxHighlightActionInfo&) = delete;

    bool IsEmpty() const { return Added.isEmpty() && Removed.isEmpty() && Changed.isEmpty(); }
    void AddDocumentInfo(const QString& url);
    TOxHighlighter* Highlighter() const { return FHighlighter; }

    // Frees the undo action that owns the record (and so the record). The
    // highlighter calls it when it takes up a new page; without it the
    // record is only cut off from the highlighter and undoes nothing.
    std::function<void()> FreeUndoAction;

    // Made by the action, on the page.
    QList<TOxHighlightPtr> Added;
    // Taken off the page, kept here while they are off.
    QList<TOxHighlightPtr> Removed;
    // Clones of highlights as they were before the action changed them.
    QList<TOxHighlightPtr> Changed;
    QList<TOxDocumentInfo> Documents;

private:
    friend class TOxHighlighter;
    TOxHighlighter* FHighlighter;
};

// Runs a step again and again at an interval on the thread that started it,
// until stopped.
class IOxStepTimer {
public:
    virtual ~IOxStepTimer() = default;
    virtual void Start(int intervalMs, std::function<void()> step) = 0;
    virtual void Stop() = 0;
};
// A QTimer on the calling thread.
std::unique_ptr<IOxStepTimer> OxNewStepTimer();

// Highlights the documents of one shown page: loads and paints the stored
// highlights of a page, turns the selection into highlights or erases them,
// and records each change for undo. Lives on the UI thread.
class TOxHighlighter {
public:
    TOxHighlighter();
    virtual ~TOxHighlighter();
    TOxHighlighter(const TOxHighlighter&) = delete;
    TOxHighlighter& operator=(const TOxHighlighter&) = delete;

    QList<TOxAnnotationImage> AnnImages;
    QString AnnImagesBasePath;
    int BrwOffset = 50;
    bool BrwShowAtTop = true;
    QString CursorPath;
    QString EraseCursorPath;
    QString DragIcon;
    QString DefaultImage;
    int DefaultStyleIndex = 0;
    TOxHighlightStyles HighlightStyles;
    int Options = hoUnselectOnHighlight;
    TOxCustomIEHighlightStorage* Store = nullptr;
    int SyncMinimum = 50;

    std::function<void(const QString& url, TOxHighlighter* highlighter, int docIndex)> OnLoadHighlights;
    std::function<void(const QString& url, bool& continueFlag)> OnNewDocument;
    std::function<void(TOxHighlight* highlight)> OnClickAnnotation;
    std::function<void(TOxHighlight* highlight)> OnDblClickAnnotation;
    std::function<void(TOxHighlight* highlight)> OnTextNotFount;
    std::function<void(TOxHighlighter* sender, TOxHighlightState state)> OnStateChange;
    std::function<void(TOxHighlighter* sender, TOxHighlightState state, bool& done)> OnAutoSelect;

    TOxHighlightState State() const { return FState; }
    void SetState(TOxHighlightState state);

    // The page life cycle. The document is the one the browser shows; the
    // URL is the browser's location.
    void NewDocument(const IOxHighlightDocumentPtr& document, const QString& locationUrl);
    void ClearPage();

    int GetHighlightCount() const { return int(FHighlights.size()); }
    TOxHighlight* GetHighlight(int index) const { return FHighlights.at(index).get(); }
    TOxHighlightPtr HighlightPtr(int index) const { return FHighlights.at(index); }
    TOxHighlight* FindHighlightById(const QString& id) const;
    TOxHDocCollection& Documents() { return FDocuments; }
    // The highlight under the point of the document's window; null outside
    // hsNormal and hsEmphasizing.
    TOxHighlight* FindHighlightAt(int docIndex, const QPoint& point);
    bool HasTextSelection(int docIndex);
    int FindSelectedDocument();
    void AssignStyles(const TOxHighlighter& source);

    // Anchoring and painting.
    void PaintAll();
    void StopPainter();
    bool IsPainting() const { return FPainterRunning; }
    void AddLoadedHighlight(const TOxHighlightInfo& info);
    void AddAndPaintHighlight(const TOxHighlightPtr& highlight);
    void RemoveHighlightElements(int docIndex, const QString& id);
    void RemoveAllHighlightElements();
    // The timer batches of 50 highlights and more are painted from; a QTimer
    // unless a test sets its own.
    void SetStepTimer(std::unique_ptr<IOxStepTimer> timer);
    bool StopRequested() const { return FStopRequested; }

    // Storage.
    void StoreHighlight(TOxHighlight* highlight);
    void SaveAnnotation(TOxHighlight* highlight);
    void DeleteStoredHighlight(TOxHighlight* highlight);
    QString DocumentUrl(int docIndex) const;

    // Editing.
    void HighlightSelection(TOxHighlightActionInfo* actionInfo);
    void HighlightSelectionInStyle(int style, TOxHighlightActionInfo* actionInfo);
    void EraseSelection(TOxHighlightActionInfo* actionInfo);
    void RemoveHighlight(const TOxHighlightPtr& highlight);
    void AddActionInfo(TOxHighlightActionInfo* actionInfo);
    // A copy of the highlight as it is now, for a record's changed highlights.
    TOxHighlightPtr CloneHighlight(const TOxHighlight& highlight) const;
    // Undo; called again it redoes.
    void ToggleHighlightAction(TOxHighlightActionInfo* actionInfo);
    void StartAutoHighlight() { StartAutoMode(hsAutoHighlight); }
    void StartAutoErase() { StartAutoMode(hsAutoErase); }
    void StopAutoMode();
    // What the page reports back.
    void MouseDown(int docIndex);
    void MouseUp(int docIndex);
    void AnnotationClicked(const QString& elementId, bool doubleClick);

    // Page views.
    void EmphasizeStyle(int style);
    void EmphasizeAll();
    void EmphasizeNone();
    bool GotoNextHighlight(int docIndex);
    bool GotoPrevHighlight(int docIndex);
    bool CanGotoNextHighlight(int docIndex);
    bool CanGotoPrevHighlight(int docIndex);
    bool DragBarShown() const { return FDragBarShown; }
    void ToggleDragBar();

protected:
    virtual bool MergeSelection(const TOxPageTextRange& selection, int docIndex, int style);

private:
    friend class TOxHighlight;
    friend class TOxHighlightActionInfo;

    // An element greyed by the emphasis, with what it had before.
    struct TDimmedElement {
        IOxHighlightDocumentPtr Document;
        TOxPageElement Element = 0;
        QString ClassName;
        QString CssText;
        // The inline style values, in OxDimmedStyleProperties order.
        QStringList Styles;
        bool TableElement = false;
        QString BorderColorAttribute;
        QString BgColorAttribute;
    };
    // An element prepared for an auto mode.
    struct TSelOverride {
        IOxHighlightDocumentPtr Document;
        TOxPageElement Element = 0;
        bool Anchor = false;
        QString Href;
    };

    TOxHighlightPtr Shared(TOxHighlight* highlight) const;
    int IndexOf(const TOxHighlight* highlight) const;
    void SortHighlights();
    void TakeUpDocument(const IOxHighlightDocumentPtr& document);
    void LoadDocumentHighlights(int docIndex);
    void PaintStep();
    void EndPainter();
    void FreeSavedStates();
    void FreePendingActions();
    void StoreDocumentRecord(const QString& url, int docIndex);

    TOxHighlightPtr NewHighlight(const TOxPageTextRange& range, int style, int docIndex);
    void RecordChange(TOxHighlight* highlight);
    void Reapply(const TOxHighlightPtr& highlight);
    void MoveHighlightStart(const TOxHighlightPtr& highlight, int position);
    void MoveHighlightEnd(const TOxHighlightPtr& highlight, int position);
    void MoveHighlightRange(const TOxHighlightPtr& highlight, int start, int end);
    void DiscardHighlight(const TOxHighlightPtr& highlight);
    void ExtendHighlight(int index, int selStart, int selEnd);
    int NextInDocument(int index) const;
    bool JoinHighlights(const TOxHighlightPtr& first, const TOxHighlightPtr& second);
    void SplitHighlight(int index, int selStart, int selEnd);
    void EndSelectionAction(int docIndex);
    void EraseRange(int docIndex, const TOxPageTextRange& range);
    void StartAutoMode(TOxHighlightState mode);
    void DimElement(IOxHighlightDocument* document, TOxPageElement element);
    void Emphasize(int style, bool all);
    bool FindNavigationTarget(int docIndex, bool next, int& scrollTo);
    bool AnyHighlightBeyond(int docIndex, bool below);
    // Runs the action on the selection of the selected document with the
    // record as the current one; highlighting needs text outside input boxes.
    void RunSelectionAction(TOxHighlightActionInfo* actionInfo, bool highlighting,
        const std::function<void(int docIndex, const TOxPageTextRange& selection)>& action);

    TOxHighlightState FState = hsNormal;
    std::vector<TOxHighlightPtr> FHighlights;
    TOxHDocCollection FDocuments;
    std::vector<TDimmedElement> FDimmed;
    std::vector<TSelOverride> FSelOverrides;
    QList<TOxHighlightActionInfo*> FPendingActions;
    TOxHighlightActionInfo* FCurrentAction = nullptr;
    bool FDragBarShown = false;

    std::unique_ptr<IOxStepTimer> FStepTimer;
    bool FPainterRunning = false;
    bool FStopRequested = false;
    bool FStopping = false;
    // -1 before the first step, which takes the old spans off.
    int FPaintIndex = -1;
};

// Anchor texts, on a document's body text.

// The first word, the last word and how often the last word occurs in the
// middle words (overlapping, case ignored); -1 for a single word.
void SplitAnchorWords(const QString& text, QString& firstWord, QString& lastWord, int& count);
// Narrows the range to the first stretch in it that begins with the text's
// first word, ends with the right occurrence of its last and equals the text
// trimmed, case ignored.
bool OxFindAnchorText(const QString& body, TOxPageTextRange& range, const QString& text);
// The 1-based occurrence of the text that covers the target; -1 when not found.
int OxCountInstance(const QString& body, const QString& text, const TOxPageTextRange& target);
// The instance-th occurrence, each search going on from the end of the last;
// false for an instance below 1.
bool OxFindInstance(const QString& body, const QString& text, int instance, TOxPageTextRange& found);
// Annotation images are the numbered pictures "000.gif" to "036.gif" only.
bool OxIsAnnotationImageName(const QString& name);
// "#RRGGBB".
QString OxColorText(quint32 color);
