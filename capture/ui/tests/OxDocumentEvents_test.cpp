/*
 * Checks how a sink ties named handlers to the events of a document, using a fake document that
 * writes each advise and unadvise into a shared log. The tests cover the event table, the dispatch
 * of an id to its handler, the connecting and leaving of documents, and the list of hooked frames.
 * The order of the log entries is the evidence in the last two. The log must outlive the sinks,
 * because destroying a connected sink writes to it once more.
 */
#include "OxDocumentEvents.h"
#include "OxUExceptions.h"

#include <QSet>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A document that logs what sinks ask of it.
class FakeDocument : public IOxDocumentEventSource {
public:
    // The log is borrowed, not owned. With failing set, Advise throws, which stands for a document
    // that offers no events.
    explicit FakeDocument(QString name, QStringList* log, bool failing = false)
        : FName(std::move(name))
        , FLog(log)
        , FFailing(failing)
    {
    }
    void Advise(TOxBaseEventsIntercept* sink) override
    {
        // Thrown before anything is logged, so a refused connection leaves no entry.
        if (FFailing)
            throw Exception(QStringLiteral("the document has no events"));
        *FLog << FName + QStringLiteral(" advise ") + sink->EventNames().join(QLatin1Char(','));
    }
    void Unadvise(TOxBaseEventsIntercept*) override
    {
        *FLog << FName + QStringLiteral(" unadvise");
        // Logs first and then throws, on every call. The tests therefore also require the sink to
        // catch this, even in its destructor, where an escaping exception would end the program.
        throw Exception(QStringLiteral("a failing unadvise is swallowed"));
    }
    TOxBrowserFramePtr Frame() const override { return nullptr; }

private:
    QString FName;
    QStringList* FLog;
    bool FFailing;
};

} // namespace

TEST(OxDocumentEvents, TheTableHasEveryEventOnceByNameAndDispatchId)
{
    const auto& table = OxDocumentEventTable();
    // Together with the set sizes below, this shows that no handler name, id or DOM event occurs
    // twice: a duplicate would make its set smaller than 38.
    ASSERT_EQ(table.size(), 38u);
    QSet<QString> handlers;
    QSet<qint32> ids;
    QSet<QString> events;
    for (const TOxDocumentEventRow& row : table) {
        handlers.insert(row.Handler);
        ids.insert(row.DispatchId);
        events.insert(row.DomEvent);
    }
    EXPECT_EQ(handlers.size(), 38);
    EXPECT_EQ(ids.size(), 38);
    EXPECT_EQ(events.size(), 38);
    EXPECT_EQ(table.front().Handler, QStringLiteral("OnHelp"));
    EXPECT_EQ(table.back().DispatchId, 1034);
    EXPECT_EQ(OxFindDocumentEventByDispatchId(-600)->DomEvent, QStringLiteral("click"));
    // The handler name does not always follow the DOM name: "wheel" belongs to OnMouseWheel, so a
    // lookup needs the exact DOM name.
    EXPECT_EQ(OxFindDocumentEventByDomEvent(QStringLiteral("wheel"))->Handler, QStringLiteral("OnMouseWheel"));
}

// Invoke gives the same answer whether or not a handler ran, so the calls list is what shows the
// dispatch.
TEST(OxDocumentEvents, InvokeCallsTheRowsHandlerAndAlwaysAnswersMemberNotFound)
{
    TOxDocumentEvents sink;
    // No handler assigned: nothing happens.
    EXPECT_EQ(sink.Invoke(-600), OxDispMemberNotFound);
    QStringList calls;
    sink.SetHandler(QStringLiteral("OnClick"), [&](TOxDocumentEvents* sender) {
        EXPECT_EQ(sender, &sink);
        calls << QStringLiteral("click");
    });
    sink.SetHandler(QStringLiteral("OnMouseWheel"), [&](TOxDocumentEvents*) { calls << QStringLiteral("wheel"); });
    EXPECT_EQ(sink.Invoke(-600), OxDispMemberNotFound);
    EXPECT_EQ(sink.Invoke(1033), OxDispMemberNotFound);
    // Not in the table, or in it without a handler: ignored.
    EXPECT_EQ(sink.Invoke(12345), OxDispMemberNotFound);
    EXPECT_EQ(sink.Invoke(-601), OxDispMemberNotFound);
    // Five Invoke calls leave two entries: -600 and 1033 once their handlers are set. The first
    // -600 came before any handler.
    EXPECT_EQ(calls, (QStringList { "click", "wheel" }));
    EXPECT_EQ(sink.EventNames(), (QStringList { "click", "wheel" }));
    // Unassigning, and a name the table does not know.
    sink.SetHandler(QStringLiteral("OnClick"), nullptr);
    EXPECT_EQ(sink.EventNames(), QStringList { "wheel" });
    EXPECT_THROW(sink.SetHandler(QStringLiteral("OnClik"), [](TOxDocumentEvents*) {}), EListError);
}

// The log lives outside the inner block, so it can still be read after the sink is destroyed at
// the block's end.
TEST(OxDocumentEvents, ConnectLeavesTheOldDocumentFirstAndNamesTheCauseOfAFailure)
{
    QStringList log;
    auto first = std::make_shared<FakeDocument>(QStringLiteral("first"), &log);
    auto second = std::make_shared<FakeDocument>(QStringLiteral("second"), &log);
    {
        TOxDocumentEvents sink;
        sink.Connect(first);
        // Handlers set after Connect reach the document's listeners.
        sink.SetHandler(QStringLiteral("OnMouseDown"), [](TOxDocumentEvents*) {});
        // The log expected below shows that setting a handler while connected advises the same
        // document again, without an unadvise between, and that the old document is left before
        // the new one is advised. "first advise " ends in a space because no handler was set yet.
        sink.Connect(second);
        EXPECT_EQ(sink.GetSource(), second);
        EXPECT_EQ(log,
            (QStringList { "first advise ", "first advise mousedown", "first unadvise", "second advise mousedown" }));

        // Caught by hand to compare the text: a fixed first line, CR LF, then the message of the
        // original exception.
        try {
            sink.Connect(std::make_shared<FakeDocument>(QStringLiteral("broken"), &log, true));
            ADD_FAILURE() << "Connect to a document without events succeeded";
        } catch (const Exception& error) {
            EXPECT_EQ(
                error.Message(), QStringLiteral("Unable to connect TOxDocumentEvents.\r\nthe document has no events"));
        }
        // A failed Connect does not go back to the earlier document: second has already been left,
        // and the sink ends with no source.
        EXPECT_EQ(sink.GetSource(), nullptr);
        EXPECT_EQ(log.last(), QStringLiteral("second unadvise"));
        sink.Connect(first);
        log.clear();
    }
    // Freeing a connected sink disconnects it.
    EXPECT_EQ(log, QStringList { "first unadvise" });
}

// Frames are matched by Path, not by object, since each lookup passes a newly made frame. Of the
// two records with an empty path, 0 and 2, the later one is found.
TEST(OxDocumentEvents, TheHookedListFindsTheLastRecordOfAFrameAndFreeingDisconnects)
{
    QStringList log;
    auto frame = [](QList<int> path) {
        auto made = std::make_shared<TOxBrowserFrame>();
        made->Path = std::move(path);
        return made;
    };
    TOxHookedDocEventsList list;
    for (const QList<int>& path : { QList<int> {}, QList<int> { 0 }, QList<int> {} }) {
        auto record = std::make_unique<TOxHookedDocEvents>();
        record->Browser = frame(path);
        record->Events->Connect(std::make_shared<FakeDocument>(OxFramePathKey(path), &log));
        list.Add(std::move(record));
    }
    EXPECT_EQ(list.IndexOfDocument(*frame({})), 2);
    EXPECT_EQ(list.IndexOfDocument(*frame({ 0 })), 1);
    EXPECT_EQ(list.IndexOfDocument(*frame({ 1 })), -1);
    // Drops the three advise entries, so that just the disconnects are counted from here.
    log.clear();
    list.Delete(1);
    EXPECT_EQ(log, QStringList { "0 unadvise" });
    EXPECT_THROW(list.Delete(5), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // One unadvise from Delete(1) and two from Clear. The refused Delete(5) adds none.
    EXPECT_EQ(log.size(), 3);
}
