/*
 * Links the three ways an event is known, by handler name, dispatch id and document event name,
 * and delivers events to handlers through sinks. A sink's assigned handlers decide its EventNames,
 * which a source reads when the sink connects or changes them. An event comes back as a dispatch
 * id through Invoke and HandleEvent, which finds the row and calls the handler stored under its
 * name. The hooked records pair a sink with its frame, and their list owns them, so dropping a
 * record also ends its connection.
 */
#include "OxDocumentEvents.h"

#include "OxUExceptions.h"

#include <utility>

// Built on the first call and not changed afterwards, so pointers to its rows stay valid until the
// program ends. Searches stop at the first match, so a new row needs a handler name, id and event
// name that no other row has.
const std::vector<TOxDocumentEventRow>& OxDocumentEventTable()
{
    // Events the engine never raises (data binding, IE's activation events)
    // keep their rows, so a form may assign them; their listeners stay quiet.
    static const std::vector<TOxDocumentEventRow> table {
        { QStringLiteral("OnHelp"), -2147418102, QStringLiteral("help") },
        { QStringLiteral("OnClick"), -600, QStringLiteral("click") },
        { QStringLiteral("OnDblClick"), -601, QStringLiteral("dblclick") },
        { QStringLiteral("OnKeyDown"), -602, QStringLiteral("keydown") },
        { QStringLiteral("OnKeyUp"), -604, QStringLiteral("keyup") },
        { QStringLiteral("OnKeyPress"), -603, QStringLiteral("keypress") },
        { QStringLiteral("OnMouseDown"), -605, QStringLiteral("mousedown") },
        { QStringLiteral("OnMouseMove"), -606, QStringLiteral("mousemove") },
        { QStringLiteral("OnMouseUp"), -607, QStringLiteral("mouseup") },
        { QStringLiteral("OnMouseOut"), -2147418103, QStringLiteral("mouseout") },
        { QStringLiteral("OnMouseOver"), -2147418104, QStringLiteral("mouseover") },
        { QStringLiteral("OnReadyStateChange"), -609, QStringLiteral("readystatechange") },
        { QStringLiteral("OnBeforeUpdate"), -2147418108, QStringLiteral("beforeupdate") },
        { QStringLiteral("OnAfterUpdate"), -2147418107, QStringLiteral("afterupdate") },
        { QStringLiteral("OnRowExit"), -2147418106, QStringLiteral("rowexit") },
        { QStringLiteral("OnRowEnter"), -2147418105, QStringLiteral("rowenter") },
        { QStringLiteral("OnDragStart"), -2147418101, QStringLiteral("dragstart") },
        { QStringLiteral("OnSelectStart"), -2147418100, QStringLiteral("selectstart") },
        { QStringLiteral("OnErrorUpdate"), -2147418099, QStringLiteral("errorupdate") },
        { QStringLiteral("OnContextMenu"), 1023, QStringLiteral("contextmenu") },
        { QStringLiteral("OnStop"), 1026, QStringLiteral("stop") },
        { QStringLiteral("OnRowsDelete"), -2147418080, QStringLiteral("rowsdelete") },
        { QStringLiteral("OnRowsInserted"), -2147418079, QStringLiteral("rowsinserted") },
        { QStringLiteral("OnCellChange"), -2147418078, QStringLiteral("cellchange") },
        { QStringLiteral("OnPropertyChange"), -2147418093, QStringLiteral("propertychange") },
        { QStringLiteral("OnDatasetChanged"), -2147418098, QStringLiteral("datasetchanged") },
        { QStringLiteral("OnDataAvailable"), -2147418097, QStringLiteral("dataavailable") },
        { QStringLiteral("OnDatasetComplete"), -2147418096, QStringLiteral("datasetcomplete") },
        { QStringLiteral("OnBeforeEditFocus"), 1027, QStringLiteral("beforeeditfocus") },
        { QStringLiteral("OnSelectionChange"), 1037, QStringLiteral("selectionchange") },
        { QStringLiteral("OnControlSelect"), 1036, QStringLiteral("controlselect") },
        { QStringLiteral("OnMouseWheel"), 1033, QStringLiteral("wheel") },
        { QStringLiteral("OnFocusIn"), 1048, QStringLiteral("focusin") },
        { QStringLiteral("OnFocusOut"), 1049, QStringLiteral("focusout") },
        { QStringLiteral("OnActivate"), 1044, QStringLiteral("activate") },
        { QStringLiteral("OnDeactivate"), 1045, QStringLiteral("deactivate") },
        { QStringLiteral("OnBeforeActivate"), 1047, QStringLiteral("beforeactivate") },
        { QStringLiteral("OnBeforeDeactivate"), 1034, QStringLiteral("beforedeactivate") },
    };
    return table;
}

namespace {

template <class TMatch> const TOxDocumentEventRow* FindRow(TMatch match)
{
    for (const TOxDocumentEventRow& row : OxDocumentEventTable())
        if (match(row))
            return &row;
    return nullptr;
}

} // namespace

const TOxDocumentEventRow* OxFindDocumentEventByHandler(const QString& handler)
{
    // The match is exact, including case: "OnClick" is found, "onclick" is not.
    return FindRow([&](const TOxDocumentEventRow& row) { return row.Handler == handler; });
}

const TOxDocumentEventRow* OxFindDocumentEventByDispatchId(qint32 dispatchId)
{
    return FindRow([&](const TOxDocumentEventRow& row) { return row.DispatchId == dispatchId; });
}

const TOxDocumentEventRow* OxFindDocumentEventByDomEvent(const QString& domEvent)
{
    return FindRow([&](const TOxDocumentEventRow& row) { return row.DomEvent == domEvent; });
}

TOxBaseEventsIntercept::~TOxBaseEventsIntercept()
{
    // The derived part is already gone here, so a source must not ask this sink for its EventNames
    // while it unadvises it.
    Disconnect();
}

void TOxBaseEventsIntercept::Connect(const std::shared_ptr<IOxDocumentEventSource>& source)
{
    // The old connection is given up even if the new one fails, so after an exception the sink is
    // connected to nothing.
    Disconnect();
    try {
        if (!source)
            throw Exception(QStringLiteral("No document to connect to"));
        source->Advise(this);
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const Exception*>(&error);
        // Keeps the cause on a second line, for example "Unable to connect TOxDocumentEvents."
        // followed by "The frame's browser has gone".
        throw Exception(QStringLiteral("Unable to connect %1.\r\n%2")
                            .arg(ClassName(), own ? own->Message() : QString::fromUtf8(error.what())));
    }
    // Set only once Advise has succeeded; until then GetSource gives null.
    FSource = source;
}

void TOxBaseEventsIntercept::Disconnect()
{
    // Taken out of the member first, so a nested Disconnect finds nothing to do, while the local
    // copy keeps the source alive until Unadvise returns.
    const std::shared_ptr<IOxDocumentEventSource> source = std::move(FSource);
    FSource.reset();
    if (source) {
        try {
            source->Unadvise(this);
        } catch (...) {
            // The document may be gone with its page; the sink is free either way.
        }
    }
}

qint32 TOxBaseEventsIntercept::Invoke(qint32 dispatchId)
{
    // The handler sees an empty CurrentEvent, not that of an event still being handled further
    // out.
    return Invoke(dispatchId, TOxDocumentEventInfo());
}

qint32 TOxBaseEventsIntercept::Invoke(qint32 dispatchId, const TOxDocumentEventInfo& event)
{
    // A handler may raise or cause another event: the outer one is back after it.
    struct TRestore {
        TOxDocumentEventInfo& Current;
        TOxDocumentEventInfo Saved;
        // Runs on a normal return and on an exception alike. If a click handler sets off a
        // keydown, CurrentEvent is the keydown inside the inner call and the click again after it.
        // The sink has to outlive the call, since this writes to FEvent.
        ~TRestore() { Current = std::move(Saved); }
    } restore { FEvent, std::exchange(FEvent, event) };
    HandleEvent(dispatchId);
    return OxDispMemberNotFound;
}

void TOxBaseEventsIntercept::HandleEvent(qint32)
{
}

void TOxDocumentEvents::SetHandler(const QString& name, TOxNotifyEvent handler)
{
    // Checked before anything changes, so a wrong name leaves the handlers as they were.
    if (!OxFindDocumentEventByHandler(name))
        throw EListError(QStringLiteral("No document event is named %1").arg(name));
    const QStringList before = EventNames();
    if (handler)
        FHandlers.insert(name, std::move(handler));
    else
        FHandlers.remove(name);
    // Replacing one OnClick handler with another leaves the names at "click" and needs no renewal;
    // adding OnKeyDown makes them "click", "keydown" and does. Advise may raise if the document is
    // out of reach, and the new handler is stored by then.
    if (GetSource() && EventNames() != before)
        GetSource()->Advise(this);
}

TOxDocumentEvents::TOxNotifyEvent TOxDocumentEvents::Handler(const QString& name) const
{
    // Gives an empty function for a name that is unassigned or unknown; unlike SetHandler it does
    // not raise.
    return FHandlers.value(name);
}

QStringList TOxDocumentEvents::EventNames() const
{
    QStringList names;
    // Walks the table rather than the hash, whose order is not fixed. The same handlers thus give
    // the same list whatever order they were assigned in, which SetHandler's comparison relies on.
    for (const TOxDocumentEventRow& row : OxDocumentEventTable())
        if (FHandlers.contains(row.Handler))
            names.append(row.DomEvent);
    return names;
}

void TOxDocumentEvents::HandleEvent(qint32 dispatchId)
{
    const TOxDocumentEventRow* row = OxFindDocumentEventByDispatchId(dispatchId);
    if (!row)
        return;
    // A copy: the handler may unassign itself.
    const TOxNotifyEvent handler = FHandlers.value(row->Handler);
    // A source may pass on events this sink has no handler for, because the listeners of a frame
    // serve all its sinks together.
    if (handler)
        handler(this);
}

TOxHookedDocEvents::TOxHookedDocEvents()
    : Events(std::make_shared<TOxDocumentEvents>())
{
}

TOxHookedDocEvents::~TOxHookedDocEvents()
{
    // Others may share the sink and keep it alive past the record, so its own destructor cannot be
    // relied on to disconnect it here.
    if (Events)
        Events->Disconnect();
}

int TOxHookedDocEventsList::Add(std::unique_ptr<TOxHookedDocEvents> record)
{
    // The list takes ownership. The record must not be null, since IndexOfDocument looks into each
    // one it passes.
    FItems.push_back(std::move(record));
    return Count() - 1;
}

void TOxHookedDocEventsList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    // Frees the record, which disconnects its sink, and moves later records down by one, so
    // indexes kept from before no longer fit.
    FItems.erase(FItems.begin() + index);
}

void TOxHookedDocEventsList::Clear()
{
    FItems.clear();
}

int TOxHookedDocEventsList::IndexOfDocument(const TOxBrowserFrame& browser) const
{
    // Compares by SameFrame, not by pointer, so a frame from a new walk finds the record made from
    // an earlier one. Records without a Browser are passed over.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[i]->Browser && FItems[i]->Browser->SameFrame(browser))
            return i;
    return -1;
}
