/*
 * Checks in which order two frame iterators visit a tree of browser frames, and what they do with
 * a frame that cannot be reached. The trees are built by hand in memory, so no browser runs here.
 * Walk drives either iterator through their shared base and gathers the addresses, which the tests
 * compare with fixed lists; errors and cancelling pass through the OnError callback.
 */
#include "OxUBrowserHtmlDocumentIterator.h"
#include "OxUWebBrowserIterator.h"

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

TOxBrowserFramePtr Frame(const QString& url, QList<TOxBrowserFramePtr> frames = {}, bool reachable = true)
{
    // Error is filled for an unreachable frame alone, as its url followed by the fixed text, so
    // the tests can tell from a message which frame was reported.
    auto frame = std::make_shared<TOxBrowserFrame>();
    frame->Url = url;
    frame->Frames = std::move(frames);
    frame->Reachable = reachable;
    if (!reachable)
        frame->Error = url + QStringLiteral(" is of another origin");
    return frame;
}

// Top with frames A (with A1 and A2) and B.
TOxBrowserFramePtr Tree(bool aReachable = true, bool bReachable = true)
{
    return Frame(QStringLiteral("Top"),
        { Frame(QStringLiteral("A"), { Frame(QStringLiteral("A1")), Frame(QStringLiteral("A2")) }, aReachable),
            Frame(QStringLiteral("B"), {}, bReachable) });
}

QStringList Walk(TOxFrameIterator& iterator)
{
    QStringList urls;
    // First comes before Eof is asked, so one iterator can be walked repeatedly and the end of an
    // earlier walk does not matter.
    for (iterator.First(); !iterator.Eof(); iterator.Next())
        urls << iterator.GetCurrent()->Url;
    return urls;
}

} // namespace

TEST(OxFrameIterators, OrdersPlaceTheObjectBeforeAmongOrAfterItsFrames)
{
    struct Case {
        quint8 Order;
        QStringList Expected;
    };
    // Order 1 puts an object right after its first frame's whole subtree: A1, A, A2 complete the
    // first frame of Top, then Top itself, then B.
    const QList<Case> cases {
        { 0, { "Top", "A", "A1", "A2", "B" } },
        { 1, { "A1", "A", "A2", "Top", "B" } },
        { 2, { "A1", "A2", "A", "B", "Top" } },
    };
    for (const Case& row : cases) {
        TOxWebBrowserIterator browsers;
        browsers.Root = Tree();
        browsers.Order = row.Order;
        EXPECT_EQ(Walk(browsers), row.Expected) << "browsers, order " << int(row.Order);
        TOxBrowserHtmlDocumentIterator documents;
        documents.Root = Tree();
        documents.Order = row.Order;
        EXPECT_EQ(Walk(documents), row.Expected) << "documents, order " << int(row.Order);
    }
    // A frameset of two frames, frames first.
    TOxWebBrowserIterator frameset;
    frameset.Root = Frame(QStringLiteral("Main"), { Frame(QStringLiteral("F1")), Frame(QStringLiteral("F2")) });
    frameset.Order = 2;
    EXPECT_EQ(Walk(frameset), (QStringList { "F1", "F2", "Main" }));
    // Without a root there is nothing; each First starts anew.
    TOxWebBrowserIterator empty;
    EXPECT_TRUE(Walk(empty).isEmpty());
    EXPECT_EQ(Walk(frameset), (QStringList { "F1", "F2", "Main" }));
}

TEST(OxFrameIterators, AFrameOutOfReachIsReportedAndCancelStopsTheWalk)
{
    QStringList reported;
    bool cancel = false;
    // The flag is captured by reference, so setting cancel later changes the answer of handlers
    // already stored in both iterators.
    auto onError = [&](TOxFrameIterator*, qint32 code, const QString& message, bool& cancelWalk) {
        EXPECT_EQ(code, OxFrameOutOfReach);
        reported << message;
        cancelWalk = cancel;
    };

    // A browser out of reach is listed; its frames are unknown.
    TOxWebBrowserIterator browsers;
    // A still holds A1 and A2 in its Frames here, so their absence from the list shows that the
    // iterator does not descend into it.
    browsers.Root = Tree(false);
    browsers.OnError = onError;
    EXPECT_EQ(Walk(browsers), (QStringList { "Top", "A", "B" }));
    EXPECT_EQ(reported, QStringList { "A is of another origin" });
    EXPECT_FALSE(browsers.Cancelled);

    // A document out of reach is not listed.
    reported.clear();
    TOxBrowserHtmlDocumentIterator documents;
    documents.Root = Tree(false);
    documents.OnError = onError;
    EXPECT_EQ(Walk(documents), (QStringList { "Top", "B" }));
    EXPECT_EQ(reported, QStringList { "A is of another origin" });

    // Cancelled at A: no further frame is taken.
    reported.clear();
    cancel = true;
    EXPECT_EQ(Walk(documents), QStringList { "Top" });
    EXPECT_TRUE(documents.Cancelled);
    browsers.Root = Tree(false);
    browsers.Order = 2;
    // With frames first, A is still listed although its report cancels the walk. B is dropped, and
    // Top, whose frames were being walked, still comes out last.
    EXPECT_EQ(Walk(browsers), (QStringList { "A", "Top" }));
    EXPECT_TRUE(browsers.Cancelled);

    // A root document out of reach gives nothing; First clears Cancelled.
    cancel = false;
    reported.clear();
    documents.Root = Frame(QStringLiteral("Other"), {}, false);
    EXPECT_TRUE(Walk(documents).isEmpty());
    EXPECT_FALSE(documents.Cancelled);
    EXPECT_EQ(reported, QStringList { "Other is of another origin" });
}
