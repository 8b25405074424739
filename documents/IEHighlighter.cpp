/*
 * Keeps the highlights of one shown page in step with its documents, its store and its undo
 * records. A new page first cuts off the old undo records and clears the old state; its documents
 * are then taken up and their stored highlights loaded, sorted and painted, at once or from a
 * timer. Documents are addressed by their index in the collection, which highlights carry as
 * DocIndex, and highlights by an id that is also part of their page element ids. Undo records and
 * the highlighter point at each other without owning, so whichever goes first has to clear the
 * link.
 */
#include "IEHighlighter.h"

#include "IEHighlighterStorage.h"
#include "OxUBlobPacking.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <algorithm>

namespace {

class TOxQtStepTimer : public IOxStepTimer {
public:
    void Start(int intervalMs, std::function<void()> step) override
    {
        // Drops the step of an earlier Start; otherwise the old and the new step would both run at
        // each tick.
        FTimer.disconnect();
        QObject::connect(&FTimer, &QTimer::timeout, std::move(step));
        FTimer.start(intervalMs);
    }
    void Stop() override { FTimer.stop(); }

private:
    QTimer FTimer;
};

// A highlight's place in the page: its first span's height, then its start.
bool HighlightBefore(const TOxHighlightPtr& a, const TOxHighlightPtr& b)
{
    if (a->StartPoint != b->StartPoint)
        return a->StartPoint < b->StartPoint;
    if (!a->Positioned || !b->Positioned)
        return false;
    return a->Range.Start < b->Range.Start;
}

QString FileNamePart(const QString& name)
{
    // Takes either separator, whichever comes last. With neither, both searches give -1 and the
    // whole name is kept; "a\b/003.gif" gives "003.gif".
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(slash + 1);
}

} // namespace

std::unique_ptr<IOxStepTimer> OxNewStepTimer()
{
    return std::make_unique<TOxQtStepTimer>();
}

TOxHighlightStyle& TOxHighlightStyles::Add()
{
    // Numbers are tried from 1 against the captions in use, so a gap is filled first: with
    // OxHighlightStyle1 and OxHighlightStyle3 present the new one is OxHighlightStyle2. The
    // reference returned points into the list, so use it before the list changes again.
    QSet<QString> captions;
    for (const TOxHighlightStyle& style : FItems)
        captions.insert(style.Caption);
    TOxHighlightStyle style;
    style.FontColor = OxColorNone;
    for (int n = 1;; ++n) {
        style.Caption = QStringLiteral("OxHighlightStyle%1").arg(n);
        if (!captions.contains(style.Caption))
            break;
    }
    Append(style);
    return FItems.last();
}

void TOxHighlightStyles::Append(const TOxHighlightStyle& style)
{
    FItems.append(style);
    // Overwrites the index the style came with, so a style copied from another highlighter is
    // numbered by its place here.
    FItems.last().Index = int(FItems.size()) - 1;
}

// The fresh id serves highlights made on the page; AddLoadedHighlight replaces it with the stored
// one. Ids are compared with case, so the upper-case form matters.
TOxHighlight::TOxHighlight(TOxHighlighter* highlighter)
    : Id(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
    , FHighlighter(highlighter)
{
}

TOxHDocument::TOxHDocument(IOxHighlightDocumentPtr document, const QString& cursorPath, const QString& dragIcon,
    const QString& eraseCursorPath)
    : CursorPath(cursorPath)
    , EraseCursorPath(eraseCursorPath)
    , DragIcon(dragIcon)
    , FDocument(std::move(document))
{
    // Asks the member, since the parameter has been moved from by now. A bar the page already has
    // counts as shown, which makes the destructor restore the body settings.
    if (FDocument->HasBody() && FDocument->HasDragBar())
        FDragBarShown = true;
}

TOxHDocument::~TOxHDocument()
{
    if (FDragBarShown) {
        // An exception leaving a destructor would end the program, so a failure is only logged.
        try {
            RestoreBodySettings();
        } catch (const std::exception& error) {
            qWarning() << "Restoring the page's body settings:" << error.what();
        }
    }
}

QString TOxHDocument::GetPageContent()
{
    if (FPageContentDone)
        return FPageContent;
    // Set before any work, so a blank page or one without a body keeps its empty result and is not
    // examined again.
    FPageContentDone = true;
    const QString url = FDocument->Url();
    if (!FDocument->HasBody() || url.compare(QStringLiteral("about:blank"), Qt::CaseInsensitive) == 0)
        return FPageContent;
    const TOxPageHtmlParts parts = FDocument->HtmlParts();
    // The page's own address as BASE lets relative links still resolve when the HTML is opened
    // from elsewhere. It goes in front of the existing head content because it has to precede the
    // links it governs; a BASE the page already has is left as it is.
    const QString base = QStringLiteral("<BASE href=\"") + url + QStringLiteral("\">");
    QString head;
    if (!parts.HasHead)
        head = QStringLiteral("<HEAD>") + base + QStringLiteral("</HEAD>");
    else if (parts.HasBase)
        head = parts.HeadOuterHtml;
    else
        head = QStringLiteral("<HEAD>") + base + parts.HeadInnerHtml + QStringLiteral("</HEAD>");
    const QString html = QStringLiteral("<HTML>") + head + parts.BodyOuterHtml + QStringLiteral("</HTML>");
    FPageContent = CompressToBase64(html.toUtf8());
    return FPageContent;
}

TOxHDocument* TOxHDocCollection::GetDocument(int index) const
{
    // Null for an index out of range, including the -1 a new highlight starts with; callers rely
    // on this instead of checking the index.
    return (index >= 0 && index < Count()) ? FItems[index].get() : nullptr;
}

int TOxHDocCollection::Add(IOxHighlightDocumentPtr document, const QString& cursorPath, const QString& dragIcon,
    const QString& eraseCursorPath)
{
    // Held by pointer, so a document's address stays the same when the list grows.
    FItems.push_back(std::make_unique<TOxHDocument>(std::move(document), cursorPath, dragIcon, eraseCursorPath));
    return Count() - 1;
}

void TOxHDocCollection::Clear()
{
    // Destroys the documents, and their destructors may still write body settings back to the
    // page.
    FItems.clear();
    MouseDownSeen = false;
}

int TOxHDocCollection::IndexOfDocument(IOxHighlightDocument* document) const
{
    if (!document)
        return -1;
    const QString url = document->Url();
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->Document()->Url().compare(url, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TOxHighlightActionInfo::TOxHighlightActionInfo(TOxHighlighter* highlighter)
    : FHighlighter(highlighter)
{
}

// Leaves the pending list by itself; FreePendingActions relies on this to notice that a record was
// freed. The pointer is null once the highlighter has cut the record off.
TOxHighlightActionInfo::~TOxHighlightActionInfo()
{
    if (FHighlighter)
        FHighlighter->FPendingActions.removeAll(this);
}

void TOxHighlightActionInfo::AddDocumentInfo(const QString& url)
{
    if (!FHighlighter || !FHighlighter->Store)
        return;
    TOxDocumentInfo info;
    info.Url = url;
    // A URL without a stored record adds nothing, so Documents holds just those that had one
    // before the action.
    if (FHighlighter->Store->FindDocument(url, info.Title, info.Content, info.LastAccessed, info.LastModified))
        Documents.append(info);
}

TOxHighlighter::TOxHighlighter() = default;

TOxHighlighter::~TOxHighlighter()
{
    // Done while the members still exist: the painter's step uses this object, and the undo
    // callbacks destroy records that reach back into the pending list.
    try {
        StopPainter();
    } catch (const std::exception& error) {
        qWarning() << "Stopping the highlight painter:" << error.what();
    }
    FreeSavedStates();
    FreePendingActions();
}

void TOxHighlighter::SetState(TOxHighlightState state)
{
    if (state == FState)
        return;
    // Set before the handler runs, so a handler that asks for the state gets the new one. Setting
    // the current state again reports nothing.
    FState = state;
    if (OnStateChange)
        OnStateChange(this, state);
}

void TOxHighlighter::FreeSavedStates()
{
    FDimmed.clear();
    FSelOverrides.clear();
}

void TOxHighlighter::FreePendingActions()
{
    while (!FPendingActions.isEmpty()) {
        // After the callback below the record may be gone, so only its address is compared. It is
        // written to only if it is still last in the list, which means its destructor has not run.
        TOxHighlightActionInfo* record = FPendingActions.last();
        if (record->FreeUndoAction)
            record->FreeUndoAction();
        // A record nobody frees (or one its undo action outlives) is cut off
        // so that a later undo cannot reach a page that is gone.
        if (!FPendingActions.isEmpty() && FPendingActions.last() == record) {
            FPendingActions.removeLast();
            record->FHighlighter = nullptr;
        }
    }
}

void TOxHighlighter::NewDocument(const IOxHighlightDocumentPtr& document, const QString& locationUrl)
{
    // Without a document or body nothing happens, and the previous page's highlights stay in
    // place.
    if (!document || !document->HasBody())
        return;
    // Comes before the page is cleared, so no undo action is left that could act on highlights of
    // the outgoing page.
    FreePendingActions();
    ClearPage();
    if (OnNewDocument) {
        bool continueFlag = true;
        OnNewDocument(locationUrl, continueFlag);
        // A handler that refuses the page leaves the highlighter empty, as the old page is already
        // cleared.
        if (!continueFlag)
            return;
    }
    try {
        TakeUpDocument(document);
    } catch (const std::exception& error) {
        qWarning() << "Taking up the page for highlights:" << error.what();
    }
}

void TOxHighlighter::TakeUpDocument(const IOxHighlightDocumentPtr& document)
{
    const QList<IOxHighlightDocumentPtr> frames = document->Frames();
    // A document with text of its own, or without frames, is taken up itself and its frames are
    // not. One that only holds frames is passed over for them, recursively: a frameset with two
    // plain frames gives documents 0 and 1.
    if (frames.isEmpty() || !TrimText(document->BodyText()).isEmpty()) {
        const int index = FDocuments.Add(document, CursorPath, DragIcon, EraseCursorPath);
        LoadDocumentHighlights(index);
        return;
    }
    for (const IOxHighlightDocumentPtr& frame : frames)
        if (frame)
            TakeUpDocument(frame);
}

// The canonical form of the address, the key under which highlights and page records are stored
// and looked up. Empty for an unknown index.
QString TOxHighlighter::DocumentUrl(int docIndex) const
{
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!document)
        return QString();
    QString url;
    CanonicalizeUrl(document->Document()->Url(), url);
    return url;
}

void TOxHighlighter::LoadDocumentHighlights(int docIndex)
{
    const QString url = DocumentUrl(docIndex);
    // The store wins over the handler. With a handler nothing is sorted or painted here, so that
    // is left to whoever adds the highlights. On a page of frames this runs once per document, and
    // each PaintAll starts over with all highlights loaded so far.
    if (Store) {
        Store->LoadHighlights(url, this, docIndex);
        SortHighlights();
        PaintAll();
    } else if (OnLoadHighlights) {
        OnLoadHighlights(url, this, docIndex);
    }
}

void TOxHighlighter::ClearPage()
{
    // The painter goes first because its steps index the list cleared below. The state handler
    // runs while highlights and documents are still there.
    StopPainter();
    SetState(hsNormal);
    FHighlights.clear();
    FDocuments.Clear();
}

TOxHighlight* TOxHighlighter::FindHighlightById(const QString& id) const
{
    for (const TOxHighlightPtr& highlight : FHighlights)
        if (highlight->Id == id)
            return highlight.get();
    return nullptr;
}

// Turns a plain pointer into the shared one from the list, so the highlight can outlive its
// removal from it; null if it is not in the list.
TOxHighlightPtr TOxHighlighter::Shared(TOxHighlight* highlight) const
{
    const int index = IndexOf(highlight);
    return index >= 0 ? FHighlights[index] : TOxHighlightPtr();
}

int TOxHighlighter::IndexOf(const TOxHighlight* highlight) const
{
    for (size_t i = 0; i < FHighlights.size(); ++i)
        if (FHighlights[i].get() == highlight)
            return int(i);
    return -1;
}

void TOxHighlighter::SortHighlights()
{
    std::stable_sort(FHighlights.begin(), FHighlights.end(), HighlightBefore);
}

TOxHighlight* TOxHighlighter::FindHighlightAt(int docIndex, const QPoint& point)
{
    // Null in the auto modes too, so a caller cannot take null to mean that no highlight is there.
    if (FState != hsNormal && FState != hsEmphasizing)
        return nullptr;
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!document)
        return nullptr;
    const QString prefix = OxHighlightIdPrefix + QStringLiteral("::");
    for (const TOxPageElementInfo& element : document->Document()->ElementsAt(point)) {
        // Elements without a background colour or the highlight prefix are passed over. The first
        // one left decides: "OXHIGHLIGHT::" is cut from its id and the rest looked up, and any
        // other form of id ends the search with null.
        if (element.BackgroundColor.isEmpty() || !element.Id.contains(OxHighlightIdPrefix))
            continue;
        return element.Id.startsWith(prefix) ? FindHighlightById(element.Id.mid(prefix.size())) : nullptr;
    }
    return nullptr;
}

bool TOxHighlighter::HasTextSelection(int docIndex)
{
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!document || FState != hsNormal)
        return false;
    TOxPageTextRange range;
    bool inInput = false;
    if (!document->Document()->Selection(range, inInput))
        return false;
    // A selection of nothing but white space counts as none. End is exclusive, so End - Start is
    // the length.
    return !TrimText(document->Document()->BodyText().mid(range.Start, range.End - range.Start)).isEmpty();
}

int TOxHighlighter::FindSelectedDocument()
{
    for (int i = 0; i < FDocuments.Count(); ++i) {
        TOxPageTextRange range;
        bool inInput = false;
        // Any selection will do here, even a blank one or one in an input box; HasTextSelection is
        // stricter about blanks.
        if (FDocuments.GetDocument(i)->Document()->Selection(range, inInput))
            return i;
    }
    return -1;
}

void TOxHighlighter::AssignStyles(const TOxHighlighter& source)
{
    // Adds to the styles already here. With three present, the source's style 0 becomes style 3,
    // so style indexes of the source do not carry over.
    for (const TOxHighlightStyle& style : source.HighlightStyles.Items())
        HighlightStyles.Append(style);
}

void TOxHighlighter::SetStepTimer(std::unique_ptr<IOxStepTimer> timer)
{
    // The running batch is ended on the old timer before that timer is destroyed. After a null
    // timer PaintAll makes its own when it needs one.
    StopPainter();
    FStepTimer = std::move(timer);
}

void TOxHighlighter::PaintAll()
{
    // With the default SyncMinimum of 50, 49 highlights are painted before the call returns, while
    // 50 are painted later from the timer, so the caller cannot count on spans being there.
    if (GetHighlightCount() < SyncMinimum) {
        // The old spans go first, as painting over them would nest new ones inside.
        RemoveAllHighlightElements();
        FStopRequested = false;
        // Painting may discard nothing, but a handler of OnTextNotFount may
        // touch the list: walk a copy.
        const std::vector<TOxHighlightPtr> highlights = FHighlights;
        for (const TOxHighlightPtr& highlight : highlights)
            if (!highlight->NotFound)
                highlight->Paint(false);
        SortHighlights();
        return;
    }
    StopPainter();
    FStopRequested = false;
    FPainterRunning = true;
    FPaintIndex = -1;
    // Made when first needed, on the thread that paints.
    if (!FStepTimer)
        FStepTimer = OxNewStepTimer();
    FStepTimer->Start(10, [this] { PaintStep(); });
}

// Does one piece of work per tick so the UI stays responsive: first the old spans come off, then
// one highlight is painted or skipped, and a last tick sorts. Sixty highlights take 62 ticks if
// the list does not change.
void TOxHighlighter::PaintStep()
{
    if (!FPainterRunning || FStopRequested)
        return;
    try {
        if (FPaintIndex < 0) {
            RemoveAllHighlightElements();
            FPaintIndex = 0;
            return;
        }
        // The count is read anew at each tick, since the list may grow or shrink between ticks.
        if (FPaintIndex < GetHighlightCount()) {
            // The shared copy keeps the highlight alive if a handler called while painting takes
            // it off the list.
            const TOxHighlightPtr highlight = FHighlights[FPaintIndex++];
            // One made or changed by the user since the painter began has
            // its spans already; wrapping it again would nest them.
            int top = 0;
            IOxHighlightDocument* document = highlight->Document();
            const bool painted = document && document->ElementTop(highlight->ElementId(), top);
            if (!highlight->NotFound && !painted)
                highlight->Paint(false);
            return;
        }
        SortHighlights();
    } catch (const std::exception& error) {
        // A timer step has no caller to report to.
        qWarning() << "Painting highlights:" << error.what();
    }
    // Reached after the last highlight and also after an exception, which ends the whole batch.
    EndPainter();
}

void TOxHighlighter::EndPainter()
{
    if (FStepTimer)
        FStepTimer->Stop();
    FPainterRunning = false;
    FPaintIndex = -1;
}

void TOxHighlighter::StopPainter()
{
    // A call made while stopping returns at once and leaves the flags to the outer call.
    if (FStopping)
        return;
    FStopping = true;
    if (FPainterRunning) {
        FStopRequested = true;
        EndPainter();
    }
    FStopRequested = false;
    FStopping = false;
}

// Only fills the list; sorting and painting are up to the caller, as LoadDocumentHighlights does
// after the store is done.
void TOxHighlighter::AddLoadedHighlight(const TOxHighlightInfo& info)
{
    auto highlight = std::make_shared<TOxHighlight>(this);
    highlight->DocIndex = info.DocIndex;
    highlight->Id = info.Id;
    highlight->Text = info.Text;
    highlight->Instance = info.Instance;
    highlight->StyleIndex = info.Style;
    highlight->AnnotationText = info.AnnotationText;
    // Reduced to the bare file name, so a stored path is never followed.
    highlight->AnnotationImage = FileNamePart(info.AnnotationImage);
    // Keeps the one flag that tells how the text is anchored: 0x13 becomes 0x10. The parts are
    // read only when it is set.
    highlight->Flags = info.Flags & OxHighlightTextParts;
    if (highlight->HasTextParts()) {
        highlight->FirstPart = info.FirstPart;
        highlight->LastPart = info.LastPart;
    }
    // The stored position gives the list an order before anything is painted.
    highlight->StartPoint = info.StartPoint;
    FHighlights.push_back(highlight);
}

void TOxHighlighter::AddAndPaintHighlight(const TOxHighlightPtr& highlight)
{
    // Painting comes first because StoreHighlight takes the start point from the painted spans,
    // and the sort comes last because it orders by that point.
    highlight->Paint(true);
    FHighlights.push_back(highlight);
    StoreHighlight(highlight.get());
    SortHighlights();
}

void TOxHighlighter::RemoveHighlightElements(int docIndex, const QString& id)
{
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!document)
        return;
    // An empty id stands for every highlight of the document. Only page elements go; the list of
    // highlights is untouched.
    if (id.isEmpty())
        document->Document()->RemoveElementsByIdPrefix(OxHighlightIdPrefix);
    else
        document->Document()->RemoveElementsById(OxHighlightElementId(id));
}

void TOxHighlighter::RemoveAllHighlightElements()
{
    for (int i = 0; i < FDocuments.Count(); ++i)
        RemoveHighlightElements(i, QString());
}

void TOxHighlighter::StoreHighlight(TOxHighlight* highlight)
{
    // Kept without a store too: the list is ordered by it.
    highlight->StartPoint = highlight->GetStartPoint();
    if (!Store)
        return;
    const QString url = DocumentUrl(highlight->DocIndex);
    // DocIndex, EndPoint and CreationDate keep their defaults; the document is identified by the
    // URL passed alongside.
    TOxHighlightInfo info;
    info.Id = highlight->Id;
    info.Text = highlight->Text;
    info.Instance = highlight->Instance;
    info.Style = highlight->StyleIndex;
    info.Flags = highlight->Flags;
    info.AnnotationText = highlight->AnnotationText;
    info.AnnotationImage = highlight->AnnotationImage;
    if (highlight->HasTextParts()) {
        info.FirstPart = highlight->FirstPart;
        info.LastPart = highlight->LastPart;
    }
    info.StartPoint = highlight->StartPoint;
    Store->AddHighlight(url, info);
    StoreDocumentRecord(url, highlight->DocIndex);
}

void TOxHighlighter::StoreDocumentRecord(const QString& url, int docIndex)
{
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!Store || !document)
        return;
    // The title is read afresh each time, but the content is what the first call packed for this
    // document.
    Store->AddDocument(url, document->Document()->Title(), document->GetPageContent());
}

void TOxHighlighter::SaveAnnotation(TOxHighlight* highlight)
{
    if (!Store)
        return;
    // Writes just the annotation's text and image; other changes to a highlight are not saved by
    // this.
    Store->UpdateHighlight(highlight->Id, highlight->AnnotationText, highlight->AnnotationImage);
    StoreDocumentRecord(DocumentUrl(highlight->DocIndex), highlight->DocIndex);
}

void TOxHighlighter::DeleteStoredHighlight(TOxHighlight* highlight)
{
    if (!Store)
        return;
    // Removes the stored copy only, leaving the list and the page as they are. The document's
    // record is written again, even when this was its last highlight.
    Store->DeleteHighlight(highlight->Id);
    StoreDocumentRecord(DocumentUrl(highlight->DocIndex), highlight->DocIndex);
}

void TOxHighlighter::AddActionInfo(TOxHighlightActionInfo* actionInfo)
{
    // The list does not own the record. Null and a record already listed are ignored, so adding
    // twice is harmless.
    if (actionInfo && !FPendingActions.contains(actionInfo))
        FPendingActions.append(actionInfo);
}

void TOxHighlighter::AnnotationClicked(const QString& elementId, bool doubleClick)
{
    const QString prefix = OxHighlightIdPrefix + QStringLiteral("::");
    if (!elementId.startsWith(prefix))
        return;
    // The id may belong to a highlight no longer in the list; the click is then dropped.
    TOxHighlight* highlight = FindHighlightById(elementId.mid(prefix.size()));
    if (!highlight)
        return;
    const auto& handler = doubleClick ? OnDblClickAnnotation : OnClickAnnotation;
    if (handler)
        handler(highlight);
}
