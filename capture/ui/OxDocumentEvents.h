#pragma once

#include "OxBrowserFrames.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Document events of a page shown in a browser host: a sink per frame
// document, fed by the page agent's listeners, which only report (they are
// passive and answer nothing), so no handler cancels the page's own action.

// The answer of every call into a sink.
constexpr qint32 OxDispMemberNotFound = qint32(0x80020003);

// One row of the event table: the handler's name, the dispatch id that
// selects it and the document event the agent listens to.
struct TOxDocumentEventRow {
    QString Handler;
    qint32 DispatchId;
    QString DomEvent;
};

// The 38 rows in declaration order.
const std::vector<TOxDocumentEventRow>& OxDocumentEventTable();
// The row of a handler, dispatch id or document event; null when none.
const TOxDocumentEventRow* OxFindDocumentEventByHandler(const QString& handler);
const TOxDocumentEventRow* OxFindDocumentEventByDispatchId(qint32 dispatchId);
const TOxDocumentEventRow* OxFindDocumentEventByDomEvent(const QString& domEvent);

class TOxBaseEventsIntercept;

// What the document told of the event being handled (the window's event
// object of the design): the element it happened on. Page text: a handler
// matches it against what it knows, nothing more.
struct TOxDocumentEventInfo {
    QString Type;
    QString SrcElementId;
    // Upper case, as the document names elements ("IMG").
    QString SrcElementTag;
};

// What a sink connects to: the document of one frame.
class IOxDocumentEventSource {
public:
    virtual ~IOxDocumentEventSource() = default;
    // Starts (or renews) the sink's listeners for its EventNames; raises
    // when the document cannot be reached.
    virtual void Advise(TOxBaseEventsIntercept* sink) = 0;
    // Never raises.
    virtual void Unadvise(TOxBaseEventsIntercept* sink) = 0;
    virtual TOxBrowserFramePtr Frame() const = 0;
};

// A sink: connected to one document at a time.
class TOxBaseEventsIntercept {
public:
    TOxBaseEventsIntercept() = default;
    virtual ~TOxBaseEventsIntercept();
    TOxBaseEventsIntercept(const TOxBaseEventsIntercept&) = delete;
    TOxBaseEventsIntercept& operator=(const TOxBaseEventsIntercept&) = delete;

    // Disconnects first. A failure raises Exception "Unable to connect
    // <class>.\r\n<cause>".
    void Connect(const std::shared_ptr<IOxDocumentEventSource>& source);
    // Never raises; the source is dropped in any case.
    void Disconnect();
    std::shared_ptr<IOxDocumentEventSource> GetSource() const { return FSource; }

    // An event from the source. Always OxDispMemberNotFound: nothing the
    // sink does reaches back to the page.
    qint32 Invoke(qint32 dispatchId);
    // The same with what the document told of the event, which the handler
    // reads through CurrentEvent.
    qint32 Invoke(qint32 dispatchId, const TOxDocumentEventInfo& event);
    // The event being handled; empty outside a handler.
    const TOxDocumentEventInfo& CurrentEvent() const { return FEvent; }
    // The document events the source is to listen to.
    virtual QStringList EventNames() const { return {}; }

protected:
    virtual void HandleEvent(qint32 dispatchId);
    virtual QString ClassName() const { return QStringLiteral("TOxBaseEventsIntercept"); }

private:
    std::shared_ptr<IOxDocumentEventSource> FSource;
    TOxDocumentEventInfo FEvent;
};

class TOxDocumentEvents : public TOxBaseEventsIntercept {
public:
    using TOxNotifyEvent = std::function<void(TOxDocumentEvents* sender)>;

    // By the handler's name in the table ("OnClick"); an empty handler
    // unassigns. An unknown name raises EListError. A connected sink
    // renews its listeners, so handlers may be set after Connect.
    void SetHandler(const QString& name, TOxNotifyEvent handler);
    TOxNotifyEvent Handler(const QString& name) const;

    // The document events of the assigned handlers.
    QStringList EventNames() const override;

protected:
    void HandleEvent(qint32 dispatchId) override;
    QString ClassName() const override { return QStringLiteral("TOxDocumentEvents"); }

private:
    QHash<QString, TOxNotifyEvent> FHandlers;
};

// A frame's document with its sink; freeing the record disconnects the sink.
class TOxHookedDocEvents {
public:
    TOxHookedDocEvents();
    ~TOxHookedDocEvents();
    TOxHookedDocEvents(const TOxHookedDocEvents&) = delete;
    TOxHookedDocEvents& operator=(const TOxHookedDocEvents&) = delete;

    TOxBrowserFramePtr Browser;
    std::shared_ptr<TOxDocumentEvents> Events;
};

class TOxHookedDocEventsList {
public:
    int Count() const { return int(FItems.size()); }
    TOxHookedDocEvents* Item(int index) const { return FItems.at(index).get(); }
    int Add(std::unique_ptr<TOxHookedDocEvents> record);
    void Delete(int index);
    void Clear();
    // The last record of that frame (searched from the end), -1 when none.
    int IndexOfDocument(const TOxBrowserFrame& browser) const;

private:
    std::vector<std::unique_ptr<TOxHookedDocEvents>> FItems;
};
