/*
 * Highlights words on a page in two exchanges with its agent. The first collects the page's
 * documents as a tree of JSON nodes, and the highlighter then works on that snapshot in memory,
 * where marks and legend changes are only recorded. The second sends each changed document its
 * record in one call, addressed by its path. The caller's callback runs after the last of these
 * replies, or at once when there is nothing to send.
 */
#include "OxWordsHighlightBrowser.h"

#include "IEWordsHighlighter.h"
#include "OxBrowserHost.h"
#include "OxPageAgent.h"
#include "OxUExceptions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

// A document of the agent's walk; what the highlighter does to it is kept
// and sent to the page afterwards in one call.
class TOxAgentWordsDocument : public IOxWordsDocument {
public:
    // Builds the whole tree by recursion, since a frame's node has the same shape as the root's.
    // Keys missing from a node read as empty text, false or an empty list.
    explicit TOxAgentWordsDocument(const QJsonObject& node)
        : FNode(node)
        , FState(node.value(QStringLiteral("result")).toObject())
    {
        for (const QJsonValue& frame : node.value(QStringLiteral("frames")).toArray())
            FFrames.push_back(std::make_unique<TOxAgentWordsDocument>(frame.toObject()));
    }

    QString Url() const override { return FNode.value(QStringLiteral("url")).toString(); }
    bool IsHtmlDocument() const override { return FState.value(QStringLiteral("isHtml")).toBool(); }
    bool HasBodyElement() const override { return FState.value(QStringLiteral("hasBodyElement")).toBool(); }
    bool IsFrameset() const override { return FState.value(QStringLiteral("isFrameset")).toBool(); }
    QString Text() const override { return FState.value(QStringLiteral("text")).toString(); }
    QList<int> Breaks() const override { return Ints(QStringLiteral("breaks")); }
    int FrameCount() const override { return int(FFrames.size()); }
    IOxWordsDocument* FrameDocument(int index) override
    {
        // The index must be from 0 to FrameCount() - 1, otherwise at() throws. The returned
        // document stays owned by this one.
        TOxAgentWordsDocument* frame = FFrames.at(index).get();
        // A frame the agent could not read is reported as an exception carrying the agent's
        // message, so it isn't mistaken for an empty document.
        if (!frame->Reachable())
            throw Exception(frame->Error());
        return frame;
    }
    QString FramesetRows() const override { return FState.value(QStringLiteral("rows")).toString(); }
    QList<int> FrameWidths() const override { return Ints(QStringLiteral("widths")); }
    void Mark(int start, int end, int colorIndex) override
    {
        // Colors repeat after eight terms: index 7 takes the last entry, index 8 takes entry 0
        // again and index 9 entry 1.
        const TOxHighlightColorInfoRec& colors = OxWordsHighlightColors[colorIndex % 8];
        FMarks.append(
            QJsonArray { start, end, QLatin1String(colors.TextColor), QLatin1String(colors.BackgroundColor) });
    }
    // The page itself is unchanged until the record is sent, so a recorded removal has to hide the
    // legend found in the snapshot.
    bool HasLegend() const override { return FState.value(QStringLiteral("hasLegend")).toBool() && !FRemoveLegend; }
    void RemoveLegend() override { FRemoveLegend = true; }
    void AddLegend(const TOxWordsLegend& legend) override
    {
        QJsonArray entries;
        for (const TOxWordsLegendEntry& entry : legend.Entries)
            entries.append(QJsonObject { { QStringLiteral("term"), entry.Term },
                { QStringLiteral("color"), entry.TextColor }, { QStringLiteral("background"), entry.BackgroundColor },
                { QStringLiteral("count"), entry.Count } });
        // A second call replaces the first, so at most one legend is sent per document.
        FLegend = QJsonObject { { QStringLiteral("text"), legend.Text }, { QStringLiteral("entries"), entries } };
    }

    bool Reachable() const
    {
        return FNode.value(QStringLiteral("reachable")).toBool()
            && FNode.value(QStringLiteral("error")).toString().isEmpty();
    }
    QString Error() const { return FNode.value(QStringLiteral("error")).toString(); }
    QList<int> Path() const
    {
        QList<int> path;
        for (const QJsonValue& step : FNode.value(QStringLiteral("path")).toArray())
            path << step.toInt();
        return path;
    }
    bool HasChanges() const { return !FMarks.isEmpty() || FRemoveLegend || !FLegend.isEmpty(); }
    QJsonObject Changes() const
    {
        QJsonObject changes { { QStringLiteral("marks"), FMarks }, { QStringLiteral("removeLegend"), FRemoveLegend } };
        // The key is left out when no legend was added, while the marks and the removal flag are
        // sent even if empty or false.
        if (!FLegend.isEmpty())
            changes.insert(QStringLiteral("legend"), FLegend);
        return changes;
    }
    // Lists a document before its frames. The pointers are borrowed from the tree and are valid
    // only while its root lives.
    void AllChanged(QList<TOxAgentWordsDocument*>& list)
    {
        if (HasChanges())
            list << this;
        for (const auto& frame : FFrames)
            frame->AllChanged(list);
    }

private:
    QList<int> Ints(const QString& key) const
    {
        QList<int> values;
        for (const QJsonValue& value : FState.value(key).toArray())
            values << value.toInt();
        return values;
    }

    QJsonObject FNode;
    QJsonObject FState;
    std::vector<std::unique_ptr<TOxAgentWordsDocument>> FFrames;
    QJsonArray FMarks;
    bool FRemoveLegend = false;
    QJsonObject FLegend;
};

class TOxAgentWordsBrowser : public IOxWordsBrowser {
public:
    std::unique_ptr<TOxAgentWordsDocument> Root;
    // Null when collecting failed or the top document could not be read.
    IOxWordsDocument* Document() override { return Root && Root->Reachable() ? Root.get() : nullptr; }
};

} // namespace

void OxShowWordHighlights(TOxBrowserHost* host, const QStringList& words, bool showLegend, const QString& legendText,
    bool showOccurrenceCount, std::function<void(const TOxWordsHighlightResult& result)> done)
{
    // The host may be destroyed before the agent answers; the guard then turns null and nothing
    // more is sent.
    QPointer<TOxBrowserHost> guard(host);
    auto finish = [done](const TOxWordsHighlightResult& result) {
        if (done)
            done(result);
    };
    host->Agent().Collect(QStringLiteral("wordsState"), {},
        [guard, words, showLegend, legendText, showOccurrenceCount, finish](
            const QJsonValue& value, const QString& error) {
            TOxAgentWordsBrowser browser;
            if (error.isEmpty())
                browser.Root = std::make_unique<TOxAgentWordsDocument>(value.toObject());
            TOxWordsHighlighter highlighter;
            highlighter.SetHighlightWords(words);
            highlighter.ShowLegend = showLegend;
            highlighter.LegendText = legendText;
            highlighter.ShowOccurrenceCount = showOccurrenceCount;
            // Shared with the reply callbacks, which may run after this function has returned and
            // its local browser and highlighter are gone.
            auto result = std::make_shared<TOxWordsHighlightResult>();
            highlighter.OnError = [result](TOxWordsHighlighter&, int code, const QString& message, bool&) {
                result->Errors.append({ code, message });
            };
            highlighter.Browser = &browser;
            highlighter.Execute();
            // Taken from the highlighter rather than from the words passed in, so that Counts[i]
            // belongs to Terms[i].
            result->Terms = highlighter.HighlightWords();
            for (int i = 0; i < result->Terms.size(); ++i)
                result->Counts << highlighter.Count(i);
            QList<TOxAgentWordsDocument*> changed;
            if (browser.Root)
                browser.Root->AllChanged(changed);
            // Without a changed document no reply would ever bring the counter to zero, so the
            // result is handed over here.
            if (changed.isEmpty() || !guard) {
                finish(*result);
                return;
            }
            // Set to the full number before the first call goes out. With three changed documents
            // it goes 3, 2, 1, 0, and only the third reply finishes, in whatever order they come.
            auto left = std::make_shared<int>(int(changed.size()));
            for (TOxAgentWordsDocument* document : changed) {
                guard->Agent().Route(QStringLiteral("wordsApply"), document->Changes(), document->Path(),
                    [result, left, finish](const QJsonValue&, const QString& failure) {
                        // A failed document adds an error but still counts as answered, otherwise
                        // the caller would wait forever.
                        if (!failure.isEmpty())
                            result->Errors.append(
                                { 12, TOxWordsHighlighter::ErrorMessage(12) + QStringLiteral("\r\n") + failure });
                        if (--*left == 0)
                            finish(*result);
                    });
            }
        });
}
