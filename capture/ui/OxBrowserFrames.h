#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TOxBrowserHost;

// One frame of a page shown in a browser host, as the page agent's frame
// walk found it: the top document or a frame or inline frame, in document
// order. A frame is its own "browser"; its document is there when the agent
// reached it.
struct TOxBrowserFrame {
    QPointer<TOxBrowserHost> Host;
    // Indexes of frame and iframe elements from the top document; empty for the top.
    QList<int> Path;
    QString Url;
    // The agent reached the frame's document (not so for another origin).
    bool Reachable = true;
    // Why the document is out of reach.
    QString Error;
    QList<std::shared_ptr<TOxBrowserFrame>> Frames;

    // "" for the top, else the indexes joined by "/" ("0/1").
    QString PathKey() const;
    // The same frame of the same host, whichever walk found it.
    bool SameFrame(const TOxBrowserFrame& other) const;
};

using TOxBrowserFramePtr = std::shared_ptr<TOxBrowserFrame>;

QString OxFramePathKey(const QList<int>& path);

// The frame tree from a node of the agent's walk: {url, path, reachable,
// error, frames}.
TOxBrowserFramePtr OxBrowserFrameFromAgentNode(const QJsonObject& node, TOxBrowserHost* host);

// The error code given to OnError for a frame whose document is out of reach.
constexpr qint32 OxFrameOutOfReach = qint32(0x80070005);

// Lists frames of a frame tree in a chosen order. The caller sets Root
// (and Order) and calls First, then loops GetCurrent and Next while not Eof.
class TOxFrameIterator {
public:
    using TOxFrameIteratorError
        = std::function<void(TOxFrameIterator* sender, qint32 errorCode, const QString& message, bool& cancel)>;

    virtual ~TOxFrameIterator() = default;

    void First();
    void Next() { ++Index; }
    TOxBrowserFramePtr GetCurrent() const { return Items.at(Index); }
    bool Eof() const { return Index >= Items.size(); }

    // 0 an object before its frames; 1 the first frame's subtree, then the
    // object, then the other frames; 2 all frames before the object.
    quint8 Order = 0;
    QList<TOxBrowserFramePtr> Items;
    TOxBrowserFramePtr Root;
    int Index = 0;
    bool Cancelled = false;
    // A frame that cannot be reached; setting cancel stops the walk.
    TOxFrameIteratorError OnError;

protected:
    // The frames of the object that the walk visits.
    virtual QList<TOxBrowserFramePtr> FramesOf(const TOxBrowserFramePtr& object) = 0;
    // Whether the root itself is listed.
    virtual bool TakesRoot(const TOxBrowserFramePtr& root);
    // Reports a frame out of reach; true when the handler cancelled.
    bool ReportOutOfReach(const TOxBrowserFrame& frame);

private:
    void Visit(const TOxBrowserFramePtr& object);
};
