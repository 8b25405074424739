/*
 * Builds a tree of browser frames from the agent's JSON and flattens such a tree into a list.
 * OxBrowserFrameFromAgentNode calls itself for nested frames, handing each the same host.
 * TOxFrameIterator::First then fills Items through the recursive Visit, and Cancelled, once set,
 * keeps further child frames from being visited.
 */
#include "OxBrowserFrames.h"

#include "OxBrowserHost.h"

#include <QJsonArray>

QString OxFramePathKey(const QList<int>& path)
{
    // The path 0, 2 gives "0/2"; an empty path gives an empty key.
    QStringList parts;
    for (int index : path)
        parts.append(QString::number(index));
    return parts.join(QLatin1Char('/'));
}

QString TOxBrowserFrame::PathKey() const
{
    return OxFramePathKey(Path);
}

bool TOxBrowserFrame::SameFrame(const TOxBrowserFrame& other) const
{
    // The address is not compared, so a frame still matches after its Url has changed.
    return Host == other.Host && Path == other.Path;
}

TOxBrowserFramePtr OxBrowserFrameFromAgentNode(const QJsonObject& node, TOxBrowserHost* host)
{
    auto frame = std::make_shared<TOxBrowserFrame>();
    frame->Host = host;
    for (const QJsonValue& index : node.value(QStringLiteral("path")).toArray())
        frame->Path.append(index.toInt());
    frame->Url = node.value(QStringLiteral("url")).toString();
    // A node that doesn't say counts as reachable.
    frame->Reachable = node.value(QStringLiteral("reachable")).toBool(true);
    frame->Error = node.value(QStringLiteral("error")).toString();
    for (const QJsonValue& child : node.value(QStringLiteral("frames")).toArray())
        frame->Frames.append(OxBrowserFrameFromAgentNode(child.toObject(), host));
    return frame;
}

void TOxFrameIterator::First()
{
    // Starting over clears an earlier cancel and the earlier items.
    Cancelled = false;
    Items.clear();
    if (Root && TakesRoot(Root))
        Visit(Root);
    Index = 0;
}

bool TOxFrameIterator::TakesRoot(const TOxBrowserFramePtr&)
{
    return true;
}

bool TOxFrameIterator::ReportOutOfReach(const TOxBrowserFrame& frame)
{
    // Without a handler nothing is cancelled here, and an earlier cancel is still returned.
    if (OnError) {
        bool cancel = false;
        OnError(this, OxFrameOutOfReach, frame.Error, cancel);
        if (cancel)
            Cancelled = true;
    }
    return Cancelled;
}

void TOxFrameIterator::Visit(const TOxBrowserFramePtr& object)
{
    const QList<TOxBrowserFramePtr> frames = FramesOf(object);
    qsizetype next = 0;
    auto visitFrames = [&](qsizetype upTo) {
        for (; next < upTo && !Cancelled; ++next)
            Visit(frames[next]);
    };
    // With children A and B of R, order 1 lists A, R, B, order 2 lists A, B, R, and other values
    // R, A, B. The shared counter keeps the last call from visiting a child twice. After a cancel
    // the object itself is still appended, but no more children are.
    if (Order == 1)
        visitFrames(std::min<qsizetype>(1, frames.size()));
    else if (Order == 2)
        visitFrames(frames.size());
    Items.append(object);
    visitFrames(frames.size());
}
