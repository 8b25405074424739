/*
 * Keeps a copy of a web page's documents on this side, so that the highlighter can ask and change
 * them at once although the page itself answers later. After a load, TakeUp collects the state of
 * the reachable documents, builds a tree of mirrors, gives it to the highlighter and listens to
 * the mouse. Questions are answered from the mirror; changes are queued for the page and sent in
 * batches by Flush. Refresh sends what is queued and then reads the page again. A generation
 * number, raised at the start and end of each load, drops answers that belong to an earlier page.
 */
#include "OxHighlightBrowser.h"

#include "OxAnnotationImages.h"
#include "OxBrowserHost.h"
#include "OxHighlightActionRules.h"
#include "OxPageAgent.h"
#include "OxUDocHighlights.h"

#include <QJsonArray>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

// StateCall goes through Collect, which answers with a tree of documents and their frames;
// ChangeCall goes through Route to the one document at a path.
const QString StateCall = QStringLiteral("highlightState");
const QString ChangeCall = QStringLiteral("highlightChange");

// Makes a frame path usable as the key of FByPath: {0, 2} becomes "0/2". The separator keeps {1,
// 12} and {11, 2} apart.
QString PathKey(const QList<int>& path)
{
    QStringList parts;
    for (int index : path)
        parts.append(QString::number(index));
    return parts.join(QLatin1Char('/'));
}

// A value that is no array gives the empty path, and an index that is no number counts as 0.
QList<int> PathOf(const QJsonValue& value)
{
    QList<int> path;
    for (const QJsonValue& index : value.toArray())
        path.append(index.toInt());
    return path;
}

// Values that are not JSON strings, such as numbers, come out as empty strings.
QMap<QString, QString> StringMap(const QJsonValue& value)
{
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

// The margins as the page reports them: a bare number of pixels.
QString MarginText(const QJsonValue& value)
{
    QString text = value.toString();
    // Only pixels lose their unit: "8px" becomes "8", while "2em" stays as it is.
    if (text.endsWith(QLatin1String("px")))
        text.chop(2);
    return text;
}

// The way back from MarginText: "8" becomes "8px", while "2em" and "auto" are no numbers and pass
// unchanged.
QString MarginCss(const QString& margin)
{
    bool number = false;
    margin.toDouble(&number);
    return number ? margin + QStringLiteral("px") : margin;
}

// The margins as CSS: a bare number is pixels.
QJsonObject MarginsJson(const TOxDocMargins& margins)
{
    return { { QStringLiteral("left"), MarginCss(margins.LeftMargin) },
        { QStringLiteral("top"), MarginCss(margins.TopMargin) },
        { QStringLiteral("right"), MarginCss(margins.RightMargin) },
        { QStringLiteral("bottom"), MarginCss(margins.BottomMargin) } };
}

// An empty value takes the entry out.
void SetOrRemove(QMap<QString, QString>& map, const QString& key, const QString& value)
{
    if (value.isEmpty())
        map.remove(key);
    else
        map.insert(key, value);
}

} // namespace

// The token, title, text and head and body markup are read here once and a later Update leaves
// them alone; the rest of the state comes from Update, which a refresh repeats. The text therefore
// stays the one that run and selection offsets are counted in.
TOxHighlightBrowserDocument::TOxHighlightBrowserDocument(
    TOxBrowserHost* host, const QList<int>& path, const QJsonObject& state)
    : FHost(host)
    , FPath(path)
    , FToken(state.value(QStringLiteral("token")).toInt())
    , FUrl(state.value(QStringLiteral("url")).toString())
    , FTitle(state.value(QStringLiteral("title")).toString())
    , FHasBody(state.value(QStringLiteral("hasBody")).toBool())
    , FText(state.value(QStringLiteral("text")).toString())
{
    const QJsonObject html = state.value(QStringLiteral("html")).toObject();
    FHtml.HasHead = html.value(QStringLiteral("hasHead")).toBool();
    FHtml.HasBase = html.value(QStringLiteral("hasBase")).toBool();
    FHtml.HeadOuterHtml = html.value(QStringLiteral("headOuter")).toString();
    FHtml.HeadInnerHtml = html.value(QStringLiteral("headInner")).toString();
    FHtml.BodyOuterHtml = html.value(QStringLiteral("bodyOuter")).toString();
    Update(state, std::nullopt);
}

// Replaces the mirror's changeable state as a whole. A part the state lacks ends up empty and not
// as it was, so the state must be complete, and changes still queued should be flushed before the
// page is read.
void TOxHighlightBrowserDocument::Update(const QJsonObject& state, const std::optional<QPoint>& point)
{
    FRuns.clear();
    for (const QJsonValue& value : state.value(QStringLiteral("runs")).toArray()) {
        // The three numbers must come in the order of TRun's fields; a missing one reads as 0.
        const QJsonArray run = value.toArray();
        FRuns.append({ run.at(0).toInt(), run.at(1).toInt(), run.at(2).toInt() });
    }
    FElements.clear();
    FOrder.clear();
    FImages.clear();
    for (const QJsonValue& value : state.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject object = value.toObject();
        TElement element;
        element.Parent = object.value(QStringLiteral("parent")).toInteger();
        // Upper case makes the comparison with "IMG" hold however the page spells its tags.
        element.Tag = object.value(QStringLiteral("tag")).toString().toUpper();
        element.ClassName = object.value(QStringLiteral("className")).toString();
        element.CssText = object.value(QStringLiteral("cssText")).toString();
        element.Styles = StringMap(object.value(QStringLiteral("styles")));
        element.Attributes = StringMap(object.value(QStringLiteral("attributes")));
        const QString id = element.Attributes.value(QStringLiteral("id"));
        // The image calls find their picture by id, so an image without one is not recorded.
        if (element.Tag == QLatin1String("IMG") && !id.isEmpty())
            FImages.insert(id);
        const TOxPageElement handle = object.value(QStringLiteral("handle")).toInteger();
        FElements.insert(handle, element);
        // FElements is looked up by handle; the order in which the page listed the elements is
        // kept here.
        FOrder.append(handle);
    }
    FIds.clear();
    // FIds answers two questions: whether an id is on the page, and at which height its element
    // starts.
    const QJsonObject tops = state.value(QStringLiteral("tops")).toObject();
    for (auto it = tops.begin(); it != tops.end(); ++it)
        FIds.insert(it.key(), it.value().toInt());
    FSelection.reset();
    FSelectionInInput = false;
    const QJsonObject selection = state.value(QStringLiteral("selection")).toObject();
    // A missing or empty object means no selection. One from 0 to 0 still counts as a selection,
    // because the object has entries.
    if (!selection.isEmpty()) {
        FSelection = TOxPageTextRange { selection.value(QStringLiteral("start")).toInt(),
            selection.value(QStringLiteral("end")).toInt() };
        FSelectionInInput = selection.value(QStringLiteral("inInput")).toBool();
    }
    // The point is kept beside its result, since ElementsAt may answer for this point only.
    FPointedAt = point;
    FPointed.clear();
    for (const QJsonValue& value : state.value(QStringLiteral("pointed")).toArray()) {
        const QJsonObject object = value.toObject();
        FPointed.append({ object.value(QStringLiteral("id")).toString(),
            object.value(QStringLiteral("backgroundColor")).toString() });
    }
    FScrollTop = state.value(QStringLiteral("scrollTop")).toInt();
    FScrollLeft = state.value(QStringLiteral("scrollLeft")).toInt();
    FViewHeight = state.value(QStringLiteral("viewHeight")).toInt();
    FNonScrolling = state.value(QStringLiteral("nonScrolling")).toBool();
    const QJsonObject body = state.value(QStringLiteral("body")).toObject();
    const QJsonObject margins = body.value(QStringLiteral("margins")).toObject();
    FBody.Scroll = body.value(QStringLiteral("scroll")).toString();
    FBody.OnResize = body.value(QStringLiteral("onResize")).toString();
    FBody.OnScroll = body.value(QStringLiteral("onScroll")).toString();
    FBody.Margins
        = { MarginText(margins.value(QStringLiteral("left"))), MarginText(margins.value(QStringLiteral("top"))),
              MarginText(margins.value(QStringLiteral("right"))), MarginText(margins.value(QStringLiteral("bottom"))) };
}

QList<IOxHighlightDocumentPtr> TOxHighlightBrowserDocument::Frames()
{
    QList<IOxHighlightDocumentPtr> frames;
    for (const auto& frame : FFrames)
        frames.append(frame);
    return frames;
}

// Queues a change; the first one in an empty queue also schedules a Flush for the next turn of the
// event loop. A wrap and an image insertion made in the same turn thus travel as one request, in
// that order. If Refresh flushes earlier, the timer finds nothing left or sends what has been
// added since.
void TOxHighlightBrowserDocument::Send(const QString& op, QJsonObject change)
{
    // Without a host nothing is queued, though the caller has usually changed the mirror already.
    if (!FHost)
        return;
    change.insert(QStringLiteral("op"), op);
    if (FChanges.isEmpty()) {
        // The mirror may be dropped before the timer fires, so the timer holds it weakly. This
        // works only for a document owned by a shared pointer, as TakeUp makes them.
        std::weak_ptr<TOxHighlightBrowserDocument> self = weak_from_this();
        QTimer::singleShot(0, FHost.data(), [self] {
            if (const auto document = self.lock())
                document->Flush();
        });
    }
    FChanges.append(change);
}

void TOxHighlightBrowserDocument::Flush()
{
    if (FChanges.isEmpty() || !FHost)
        return;
    const QJsonObject request { { QStringLiteral("token"), FToken }, { QStringLiteral("changes"), FChanges } };
    // The queue is emptied before the request goes out, so a later change starts a new batch with
    // its own timer and nothing is sent twice.
    FChanges = QJsonArray();
    // Changes have no caller left to answer: a page that refuses one is
    // only noted.
    FHost->Agent().Route(ChangeCall, request, FPath, [](const QJsonValue& value, const QString& error) {
        if (!error.isEmpty())
            qWarning() << "Highlight changes on the page:" << error;
        for (const QJsonValue& refused : value.toObject().value(QStringLiteral("errors")).toArray())
            qWarning() << "Highlight change on the page:" << refused.toString();
    });
}

// Cuts the run that has the position strictly inside it: 10 to 20 cut at 15 gives 10 to 15 and 15
// to 20, both with the old top. A position on an edge or outside the runs changes nothing, so no
// empty run arises.
void TOxHighlightBrowserDocument::SplitRunAt(int position)
{
    for (int i = 0; i < FRuns.size(); ++i) {
        TRun& run = FRuns[i];
        if (position > run.Start && position < run.End) {
            TRun tail = run;
            tail.Start = position;
            // The run is shortened before the insertion, which may move the list's memory and
            // leave the reference dangling.
            run.End = position;
            FRuns.insert(i + 1, tail);
            return;
        }
    }
}

// Returns the pieces of text the range covers, run by run, and cuts the mirror's runs to match.
// With runs 0 to 10 and 10 to 25, the range 5 to 15 gives the pieces 5 to 10 and 10 to 15, and the
// runs become 0 to 5, 5 to 10, 10 to 15 and 15 to 25. The result is empty, and nothing is sent,
// when the range holds no visible text.
QList<TOxPageTextRange> TOxHighlightBrowserDocument::WrapRange(
    const TOxPageTextRange& range, const QString& id, const QString& style)
{
    // The same pieces the agent wraps: the runs split at the range's ends.
    QList<TOxPageTextRange> wrapped;
    int firstTop = -1;
    for (const TRun& run : std::as_const(FRuns)) {
        const int from = std::max(range.Start, run.Start);
        const int to = std::min(range.End, run.End);
        // Skips runs outside the range and pieces that are only white space.
        if (from >= to || FText.mid(from, to - from).trimmed().isEmpty())
            continue;
        wrapped.append({ from, to });
        if (firstTop < 0)
            firstTop = run.Top;
    }
    if (wrapped.isEmpty())
        return wrapped;
    // The cuts wait until the loop above is done, because SplitRunAt inserts into the list that
    // loop walks.
    for (const TOxPageTextRange& piece : std::as_const(wrapped)) {
        SplitRunAt(piece.Start);
        SplitRunAt(piece.End);
    }
    // An id that is already known keeps its top, so the first range wrapped under it decides its
    // position.
    if (!FIds.contains(id))
        FIds.insert(id, firstTop);
    // The whole range is sent, not the pieces, since the agent cuts it by itself.
    Send(QStringLiteral("wrap"),
        { { QStringLiteral("start"), range.Start }, { QStringLiteral("end"), range.End }, { QStringLiteral("id"), id },
            { QStringLiteral("style"), style } });
    return wrapped;
}

// Takes the matching ids out of the known ids, the images and the elements. An element without an
// id is put to the predicate as an empty string, so the predicate has to decide about that case
// too.
void TOxHighlightBrowserDocument::ForgetIds(const std::function<bool(const QString& id)>& matches)
{
    for (auto it = FIds.begin(); it != FIds.end();)
        it = matches(it.key()) ? FIds.erase(it) : std::next(it);
    for (auto it = FImages.begin(); it != FImages.end();)
        it = matches(*it) ? FImages.erase(it) : std::next(it);
    // Elements read at a refresh go too, their children moved up.
    QSet<TOxPageElement> gone;
    // The elements are only marked here; their parent links are still needed to move the children
    // up.
    for (auto it = FElements.begin(); it != FElements.end(); ++it)
        if (matches(it->Attributes.value(QStringLiteral("id"))))
            gone.insert(it.key());
    if (gone.isEmpty())
        return;
    // The loop climbs until it meets a parent that stays. If 4 lies in 3, 3 in 2 and 2 in 1, and
    // both 2 and 3 go, then 4 ends up under 1.
    for (auto it = FElements.begin(); it != FElements.end(); ++it)
        while (gone.contains(it->Parent))
            it->Parent = FElements.value(it->Parent).Parent;
    for (TOxPageElement element : gone)
        FElements.remove(element);
    FOrder.removeIf([&gone](TOxPageElement element) { return gone.contains(element); });
}

// Only the elements are forgotten; runs that WrapRange has cut stay cut in the mirror until the
// next Update.
void TOxHighlightBrowserDocument::RemoveElementsById(const QString& id)
{
    ForgetIds([&id](const QString& other) { return other == id; });
    Send(QStringLiteral("remove"), { { QStringLiteral("id"), id } });
}

void TOxHighlightBrowserDocument::RemoveElementsByIdPrefix(const QString& prefix)
{
    // Every string starts with an empty prefix, so the first test keeps elements without an id
    // from matching.
    ForgetIds([&prefix](const QString& id) { return !id.isEmpty() && id.startsWith(prefix); });
    Send(QStringLiteral("remove"), { { QStringLiteral("id"), prefix }, { QStringLiteral("prefix"), true } });
}

// The top is the one last read or estimated, and it is left untouched when the id is unknown.
bool TOxHighlightBrowserDocument::ElementTop(const QString& id, int& top)
{
    const auto found = FIds.constFind(id);
    if (found == FIds.constEnd())
        return false;
    top = found.value();
    return true;
}

// The id must already be known, for instance from WrapRange, because the picture belongs to a
// highlight on the page. False means that neither the mirror nor the page was changed.
bool TOxHighlightBrowserDocument::InsertImage(const QString& id, const QString& source, const QString& title)
{
    if (!FIds.contains(id))
        return false;
    // Only the part after the last slash is checked: "a/b/c.png" is judged as "c.png".
    if (!OxIsAnnotationImageName(source.section(QLatin1Char('/'), -1)))
        return false;
    FImages.insert(id);
    Send(QStringLiteral("image"),
        { { QStringLiteral("action"), QStringLiteral("insert") }, { QStringLiteral("id"), id },
            { QStringLiteral("source"), OxAnnotationImagePageSource(source) }, { QStringLiteral("title"), title } });
    return true;
}

// A source whose name is not an annotation image's is ignored without a word to the caller.
void TOxHighlightBrowserDocument::SetImageSource(const QString& id, const QString& source)
{
    if (!OxIsAnnotationImageName(source.section(QLatin1Char('/'), -1)))
        return;
    Send(QStringLiteral("image"),
        { { QStringLiteral("action"), QStringLiteral("source") }, { QStringLiteral("id"), id },
            { QStringLiteral("source"), OxAnnotationImagePageSource(source) } });
}

// The mirror keeps no titles, so this only goes to the page.
void TOxHighlightBrowserDocument::SetImageTitle(const QString& id, const QString& title)
{
    Send(QStringLiteral("image"),
        { { QStringLiteral("action"), QStringLiteral("title") }, { QStringLiteral("id"), id },
            { QStringLiteral("title"), title } });
}

void TOxHighlightBrowserDocument::RemoveImage(const QString& id)
{
    // The id stays in FIds, as the highlighted text is still there without its picture.
    FImages.remove(id);
    Send(QStringLiteral("image"),
        { { QStringLiteral("action"), QStringLiteral("remove") }, { QStringLiteral("id"), id } });
}

// Answers with the selection of the last reading, not the present one; DocumentMouseUp refreshes
// first for this reason. On false the arguments are left as they were.
bool TOxHighlightBrowserDocument::Selection(TOxPageTextRange& range, bool& inInput)
{
    if (!FSelection)
        return false;
    range = *FSelection;
    inInput = FSelectionInInput;
    return true;
}

void TOxHighlightBrowserDocument::ClearSelection()
{
    FSelection.reset();
    Send(QStringLiteral("clearSelection"), {});
}

// When the last reading asked about no point, the stored optional is empty and equals no point, so
// the answer is an empty list.
QList<TOxPageElementInfo> TOxHighlightBrowserDocument::ElementsAt(const QPoint& point)
{
    // Known only for the point the last refresh asked about.
    return FPointedAt == point ? FPointed : QList<TOxPageElementInfo>();
}

// An unknown handle yields a default element and so an empty id; StyleValue and Attribute treat it
// the same way.
QString TOxHighlightBrowserDocument::ElementId(TOxPageElement element)
{
    return FElements.value(element).Attributes.value(QStringLiteral("id"));
}

void TOxHighlightBrowserDocument::SendElement(
    TOxPageElement element, const QString& what, const QString& name, const QString& value)
{
    Send(QStringLiteral("element"),
        { { QStringLiteral("handle"), element }, { QStringLiteral("what"), what }, { QStringLiteral("name"), name },
            { QStringLiteral("value"), value } });
}

// Like the other element setters, ignores a handle the mirror does not know, so nothing is sent
// for an element that has been forgotten.
void TOxHighlightBrowserDocument::SetClassName(TOxPageElement element, const QString& className)
{
    if (!FElements.contains(element))
        return;
    FElements[element].ClassName = className;
    SendElement(element, QStringLiteral("class"), QString(), className);
}

QString TOxHighlightBrowserDocument::StyleValue(TOxPageElement element, const QString& property)
{
    return FElements.value(element).Styles.value(property);
}

void TOxHighlightBrowserDocument::SetStyleValue(TOxPageElement element, const QString& property, const QString& value)
{
    if (!FElements.contains(element))
        return;
    // An empty value drops the entry from the mirror, but the page is still sent the empty value.
    SetOrRemove(FElements[element].Styles, property, value);
    SendElement(element, QStringLiteral("style"), property, value);
}

// The style text and the single styles are kept apart: setting one does not change what the mirror
// says of the other until the next Update.
void TOxHighlightBrowserDocument::SetCssText(TOxPageElement element, const QString& cssText)
{
    if (!FElements.contains(element))
        return;
    FElements[element].CssText = cssText;
    SendElement(element, QStringLiteral("cssText"), QString(), cssText);
}

// The name is looked up in lower case, while the keys read from the page are stored as they come,
// so the page has to report them in lower case.
QString TOxHighlightBrowserDocument::Attribute(TOxPageElement element, const QString& name)
{
    return FElements.value(element).Attributes.value(name.toLower());
}

void TOxHighlightBrowserDocument::SetAttribute(TOxPageElement element, const QString& name, const QString& value)
{
    if (!FElements.contains(element))
        return;
    SetOrRemove(FElements[element].Attributes, name.toLower(), value);
    SendElement(element, QStringLiteral("attribute"), name, value);
}

// The value travels as a boolean, so this cannot go through SendElement, which sends text. The
// mirror does not record it.
void TOxHighlightBrowserDocument::SetMouseHandlersSuppressed(TOxPageElement element, bool suppressed)
{
    if (!FElements.contains(element))
        return;
    QJsonObject change { { QStringLiteral("handle"), element }, { QStringLiteral("what"), QStringLiteral("suppress") },
        { QStringLiteral("value"), suppressed } };
    Send(QStringLiteral("element"), change);
}

void TOxHighlightBrowserDocument::InsertCursorLayer(const QString& id, const QString& cursorPath)
{
    // The layer's id becomes known at once, with top 0, without waiting for the next reading.
    FIds.insert(id, 0);
    Send(QStringLiteral("cursorLayer"),
        { { QStringLiteral("id"), id }, { QStringLiteral("cursor"), OxAnnotationImagePageSource(cursorPath) } });
}

// Negative values become 0. There is no upper limit here, so the mirror may hold more than the
// page can scroll until it is read again.
void TOxHighlightBrowserDocument::SetScrollTop(int value)
{
    FScrollTop = std::max(0, value);
    Send(QStringLiteral("scroll"), { { QStringLiteral("top"), FScrollTop } });
}

void TOxHighlightBrowserDocument::SetScrollLeft(int value)
{
    FScrollLeft = std::max(0, value);
    Send(QStringLiteral("scroll"), { { QStringLiteral("left"), FScrollLeft } });
}

// Does nothing for an unknown id. With a top of 900 and a view 600 high, the estimate is 900 when
// aligned to the top and 300 when aligned to the bottom; a top of 200 aligned to the bottom would
// give -400 and becomes 0. The element's own height is not counted, and the next Update brings the
// real position.
void TOxHighlightBrowserDocument::ScrollIntoView(const QString& id, bool alignToTop)
{
    int top = 0;
    if (!ElementTop(id, top))
        return;
    // Where the engine will put it, as far as this side can tell.
    FScrollTop = std::max(0, alignToTop ? top : top - FViewHeight);
    Send(
        QStringLiteral("scroll"), { { QStringLiteral("intoView"), id }, { QStringLiteral("alignToTop"), alignToTop } });
}

// The mirror keeps the margins as given; only the copy for the page gets "px" added to bare
// numbers.
void TOxHighlightBrowserDocument::SetBodySettings(const TOxBodySettings& settings)
{
    FBody = settings;
    Send(QStringLiteral("bodySettings"),
        { { QStringLiteral("scroll"), settings.Scroll }, { QStringLiteral("onResize"), settings.OnResize },
            { QStringLiteral("onScroll"), settings.OnScroll },
            { QStringLiteral("margins"), MarginsJson(settings.Margins) } });
}

void TOxHighlightBrowserDocument::InsertDragBar(
    const QString& url, const QString& title, const QString& iconPath, const TOxDocMargins& margins)
{
    // RemoveDragBar takes out the same three ids, so the two lists have to stay alike.
    for (const QString& id : { QStringLiteral("CvDragger"), QStringLiteral("CvScroller"), QStringLiteral("cCvMargin") })
        FIds.insert(id, 0);
    Send(QStringLiteral("insertDragBar"),
        { { QStringLiteral("url"), url }, { QStringLiteral("title"), title },
            { QStringLiteral("icon"), OxAnnotationImagePageSource(iconPath) },
            { QStringLiteral("margins"), MarginsJson(margins) } });
}

void TOxHighlightBrowserDocument::RemoveDragBar()
{
    for (const QString& id : { QStringLiteral("CvDragger"), QStringLiteral("CvScroller"), QStringLiteral("cCvMargin") })
        FIds.remove(id);
    Send(QStringLiteral("removeDragBar"), {});
}

// The host is the parent and deletes this object. A page that has already finished loading is not
// taken up here; that happens at the next finished load.
TOxHighlightBrowser::TOxHighlightBrowser(TOxBrowserHost* host)
    : QObject(host)
    , FHost(host)
{
    connect(host->Page(), &QWebEnginePage::loadStarted, this, &TOxHighlightBrowser::LoadStarted);
    connect(host->Page(), &QWebEnginePage::loadFinished, this, &TOxHighlightBrowser::LoadFinished);
}

TOxHighlightBrowser::~TOxHighlightBrowser()
{
    // The mouse handlers use this object and its highlighter, so they go first.
    FHooked.Clear();
    FHighlighter.ClearPage();
}

void TOxHighlightBrowser::LoadStarted()
{
    // From here on, answers still under way for the old page are dropped. Its mirrors stay in FTop
    // and FByPath until TakeUp replaces them.
    ++FGeneration;
    FHooked.Clear();
    // No step of the old page's painting runs while the next one loads.
    FHighlighter.StopPainter();
}

void TOxHighlightBrowser::LoadFinished(bool ok)
{
    // Raised a second time, so that an answer asked for while the page was still loading is not
    // taken for the finished one.
    const int generation = ++FGeneration;
    if (!ok || !FHost)
        return;
    // Twenty tries with 250 ms between them allow 19 waits, about 4.75 seconds, for the agent to
    // connect.
    TakeUp(generation, 20);
}

// An answer that comes too late is dropped without telling OnTakenUp. A missing agent is asked
// again while tries are left; another error, or the last failed try, reaches OnTakenUp with an
// empty address.
void TOxHighlightBrowser::TakeUp(int generation, int triesLeft)
{
    // The answer can come after this object is gone; the guarded pointer is then null.
    QPointer<TOxHighlightBrowser> self(this);
    FHost->Agent().Collect(StateCall, { { QStringLiteral("takeUp"), true } },
        [self, generation, triesLeft](const QJsonValue& value, const QString& error) {
            if (!self || self->FGeneration != generation || !self->FHost)
                return;
            TOxHighlightBrowser& browser = *self;
            if (!error.isEmpty()) {
                // On a busy machine the page's agent can connect after the
                // load has finished; asked again shortly, it answers.
                if (error == TOxPageAgent::NoAgentError() && triesLeft > 1) {
                    QTimer::singleShot(250, self.data(), [self, generation, triesLeft] {
                        if (self && self->FGeneration == generation && self->FHost)
                            self->TakeUp(generation, triesLeft - 1);
                    });
                    return;
                }
                if (browser.OnTakenUp)
                    browser.OnTakenUp(QString(), error);
                return;
            }
            browser.FByPath.clear();
            // Builds the mirrors from the top down, calling itself for frames. A frame that is
            // unreachable or has no result is left out together with all that lies below it.
            std::function<TOxHighlightBrowserDocumentPtr(const QJsonObject&)> build
                = [&](const QJsonObject& node) -> TOxHighlightBrowserDocumentPtr {
                const QList<int> path = PathOf(node.value(QStringLiteral("path")));
                auto document = std::make_shared<TOxHighlightBrowserDocument>(
                    browser.FHost, path, node.value(QStringLiteral("result")).toObject());
                browser.FByPath.insert(PathKey(path), document);
                for (const QJsonValue& frame : node.value(QStringLiteral("frames")).toArray())
                    if (frame.toObject().value(QStringLiteral("reachable")).toBool()
                        && frame.toObject().value(QStringLiteral("result")).isObject())
                        document->AddFrame(build(frame.toObject()));
                return document;
            };
            browser.FTop = build(value.toObject());
            // The same walk names each document's frame.
            const TOxBrowserFramePtr root = OxBrowserFrameFromAgentNode(value.toObject(), browser.FHost);
            const QUrl location = browser.FHost->LocationUrl();
            // The hook may be unset or give nothing; then the browser's location is reported, and
            // the top document keeps the address the page gave.
            QString url = browser.PageAddress ? browser.PageAddress(location) : QString();
            // The page's highlights are stored and found under that address.
            if (!url.isEmpty() && browser.FTop)
                browser.FTop->SetUrl(url);
            if (url.isEmpty())
                url = location.toString();
            // The highlighter gets the new page first, as HookDocuments walks the highlighter's
            // documents, and OnTakenUp is told last, when both are done.
            browser.FHost->Fire([&browser, url, root] {
                browser.FHighlighter.NewDocument(browser.FTop, url);
                browser.HookDocuments(root);
                if (browser.OnTakenUp)
                    browser.OnTakenUp(url, QString());
            });
        });
}

namespace {

// Searches depth first; null when no frame has the path.
TOxBrowserFramePtr FrameAt(const TOxBrowserFramePtr& frame, const QList<int>& path)
{
    if (!frame || frame->Path == path)
        return frame;
    for (const TOxBrowserFramePtr& child : frame->Frames)
        if (const TOxBrowserFramePtr found = FrameAt(child, path))
            return found;
    return nullptr;
}

} // namespace

// Replaces the listeners of the page before. A document that is no browser mirror, or whose frame
// is not in the tree, is passed over.
void TOxHighlightBrowser::HookDocuments(const TOxBrowserFramePtr& root)
{
    FHooked.Clear();
    TOxHDocCollection& documents = FHighlighter.Documents();
    for (int d = 0; d < documents.Count(); ++d) {
        const auto document
            = std::dynamic_pointer_cast<TOxHighlightBrowserDocument>(documents.GetDocument(d)->DocumentPtr());
        const TOxBrowserFramePtr frame = document ? FrameAt(root, document->Path()) : nullptr;
        if (!frame)
            continue;
        auto record = std::make_unique<TOxHookedDocEvents>();
        record->Browser = frame;
        // The handlers hold the mirror weakly, so listening does not keep an old page's document
        // alive.
        const std::weak_ptr<TOxHighlightBrowserDocument> weak = document;
        TOxDocumentEvents& events = *record->Events;
        events.SetHandler(QStringLiteral("OnMouseDown"), [this, weak](TOxDocumentEvents*) {
            const auto document = weak.lock();
            // The index is looked up at each event, because a stored one would go wrong if the
            // collection changed.
            if (const int index = DocIndexOf(document.get()); index >= 0)
                FHighlighter.MouseDown(index);
        });
        events.SetHandler(QStringLiteral("OnMouseUp"), [this, weak](TOxDocumentEvents*) { DocumentMouseUp(weak); });
        events.SetHandler(
            QStringLiteral("OnClick"), [this](TOxDocumentEvents* sender) { DocumentClick(sender, false); });
        events.SetHandler(
            QStringLiteral("OnDblClick"), [this](TOxDocumentEvents* sender) { DocumentClick(sender, true); });
        try {
            // Connected only after the handlers are set, so no event arrives unheard. If it fails,
            // the record is freed at the end of this turn.
            events.Connect(FHost->DocumentEventSource(frame));
        } catch (const std::exception& error) {
            // The page shows its highlights all the same; only the mouse goes unheard.
            qWarning() << "Listening to a highlighted document:" << error.what();
            continue;
        }
        FHooked.Add(std::move(record));
    }
}

// Compares by identity; a null document, such as an expired weak pointer gives, yields -1.
int TOxHighlightBrowser::DocIndexOf(const TOxHighlightBrowserDocument* document)
{
    TOxHDocCollection& documents = FHighlighter.Documents();
    for (int d = 0; document && d < documents.Count(); ++d)
        if (documents.GetDocument(d)->Document() == document)
            return d;
    return -1;
}

void TOxHighlightBrowser::DocumentMouseUp(const std::weak_ptr<TOxHighlightBrowserDocument>& document)
{
    // Only a mouse down of an auto mode makes a mouse up do anything; the
    // selection it made is read first.
    if (!FHighlighter.Documents().MouseDownSeen)
        return;
    QPointer<TOxHighlightBrowser> self(this);
    // The reading takes time, so the object and the document are both checked again before the
    // highlighter is called.
    Refresh([self, document] {
        if (!self)
            return;
        const auto shown = document.lock();
        if (const int index = self->DocIndexOf(shown.get()); index >= 0)
            self->FHighlighter.MouseUp(index);
    });
}

void TOxHighlightBrowser::DocumentClick(TOxDocumentEvents* sender, bool doubleClick)
{
    // The annotation image carries its highlight's id; the highlight's text
    // spans carry it too but are no annotation.
    const TOxDocumentEventInfo& event = sender->CurrentEvent();
    if (event.SrcElementTag == QLatin1String("IMG"))
        FHighlighter.AnnotationClicked(event.SrcElementId, doubleClick);
}

// Brings the mirrors up to date and then runs the callback. The callback also runs after a failed
// reading, which is only logged, but not when the host is gone or another load has begun
// meanwhile, so nothing that must happen may depend on it.
void TOxHighlightBrowser::Refresh(std::function<void()> then, std::optional<QPoint> point)
{
    if (!FHost)
        return;
    if (!FTop) {
        // Nothing taken up: the highlighter has no document to ask.
        if (then)
            FHost->Fire(then);
        return;
    }
    // What the page reads back includes every change made so far.
    for (const TOxHighlightBrowserDocumentPtr& document : std::as_const(FByPath))
        document->Flush();
    QJsonObject arguments;
    if (point)
        arguments.insert(QStringLiteral("point"), QJsonArray { point->x(), point->y() });
    QPointer<TOxHighlightBrowser> self(this);
    // The number is only noted here, not raised, so several refreshes can be under way without
    // cancelling each other.
    const int generation = FGeneration;
    FHost->Agent().Collect(
        StateCall, arguments, [self, generation, then, point](const QJsonValue& value, const QString& error) {
            if (!self || self->FGeneration != generation || !self->FHost)
                return;
            if (!error.isEmpty())
                qWarning() << "Reading the page for its highlights:" << error;
            // Finds each mirror by its path. A frame that appeared after the take-up has no mirror
            // and is not given one, but the frames below it are still visited.
            std::function<void(const QJsonObject&)> update = [&](const QJsonObject& node) {
                const TOxHighlightBrowserDocumentPtr document
                    = self->FByPath.value(PathKey(PathOf(node.value(QStringLiteral("path")))));
                const QJsonObject state = node.value(QStringLiteral("result")).toObject();
                // A document that has been replaced in its frame keeps what it knew.
                if (document && state.value(QStringLiteral("token")).toInt() == document->Token())
                    document->Update(state, point);
                for (const QJsonValue& frame : node.value(QStringLiteral("frames")).toArray())
                    update(frame.toObject());
            };
            update(value.toObject());
            if (then)
                self->FHost->Fire(then);
        });
}

// The host owns the returned object, so the caller must not delete it. The list of annotation
// images must not be empty, as its first entry becomes the default.
TOxHighlightBrowser* OxAttachPageHighlighter(TOxBrowserHost* host)
{
    auto* browser = new TOxHighlightBrowser(host);
    DocHighlights().PrepareHighlighter(browser->Highlighter());
    OxInstallAnnotationImages(host->Page()->profile());
    // Each page gets the pictures where it may load them from.
    QObject::connect(host->Page(), &QWebEnginePage::urlChanged, browser,
        [browser](const QUrl& url) { OxSetPagePictures(browser->Highlighter(), url); });
    // The signal only tells of later changes, so the present address is handled here by hand.
    OxSetPagePictures(browser->Highlighter(), host->LocationUrl());
    // An annotation stored without a picture (a shared repository's, an
    // imported one) shows the "Default" picture.
    browser->Highlighter().DefaultImage = OxAnnotationImageItems().constFirst().Value;
    return browser;
}
#include "moc_OxHighlightBrowser.cpp"
