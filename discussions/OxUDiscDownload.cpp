/*
 * Runs header downloads through a reader, which fetches, and an importer, which keeps the gaps and
 * the range received. Open must come first: it hands the importer's range to the reader. Each pass
 * then ends in Finish, on success and on failure alike, which closes the importer's download and
 * updates the counters.
 */
#include "OxUDiscDownload.h"

#include "OxDiscussionsLib.h"

#include <QScopeGuard>

#include <algorithm>

TOxDiscGroupDownload::TOxDiscGroupDownload(
    TOxNNTPNewsReader& reader, TOxDiscHeaderImporter& importer, TOxDiscGroupCounters& counters)
    : FReader(reader)
    , FImporter(importer)
    , FCounters(counters)
{
    // The lambda holds a reference to the importer, so the destructor takes the handler off the
    // reader, which may outlive this object.
    FReader.OnHeadersBatch = [&importer](const std::vector<TOxPost*>& headers) { importer.LookUpHeaders(headers); };
}

TOxDiscGroupDownload::~TOxDiscGroupDownload()
{
    FReader.OnHeadersBatch = nullptr;
}

bool TOxDiscGroupDownload::Open()
{
    qint32 low = 0;
    qint32 high = 0;
    if (!FReader.GetGroupRange(low, high))
        return false;
    OxDiscApplyGroupRange(FImporter.Gaps, FImporter.MsgIndexHigh, low, high);
    FReader.HighestReceived = FImporter.MsgIndexHigh;
    FReader.LowestReceived = FImporter.MsgIndexLow;
    return true;
}

void TOxDiscGroupDownload::Finish(int missing)
{
    OxDiscUpdateCounters(FCounters, FReader.GetMsgCount(), FImporter.EndDownload(), missing);
}

int TOxDiscGroupDownload::GetNewHeaders()
{
    int missing = 0;
    int received = 0;
    // The counters follow whatever arrived before a failure.
    try {
        received = FReader.GetNewHeaders(missing);
    } catch (...) {
        Finish(missing);
        throw;
    }
    Finish(missing);
    return received;
}

int TOxDiscGroupDownload::GetMissingHeaders()
{
    // Each turn asks for new headers again before it turns to a gap, and goes round again only
    // after a wholly empty range was removed.
    for (;;) {
        int missing = 0;
        int received = 0;
        bool last = true;
        try {
            received = FReader.GetNewHeaders(missing);
            if (received == 0 && FImporter.Gaps.GetCount() > 0) {
                const TOxMsgGap gap = FImporter.Gaps.GetRange(FImporter.Gaps.GetCount() - 1);
                // The top of the gap goes first: with a gap of 100 to 1000 and a BatchSize of 300,
                // first is 701. A gap smaller than a batch starts at its own Low.
                const qint32 first = qint32(std::max<qint64>(gap.Low, qint64(gap.High) - FReader.BatchSize + 1));
                int gapMissing = 0;
                FImporter.GapMode = true;
                // Resets the mode on an exception too, and before Finish runs in either case.
                const auto normalMode = qScopeGuard([this] { FImporter.GapMode = false; });
                received = FReader.GetMissingHeaders(first, gap.High, gapMissing);
                missing += gapMissing;
                // The server answered for every number of the range only when
                // the list was read to its end.
                if (FReader.LastError == 0 && !FReader.Stopped()) {
                    FImporter.Gaps.RemoveRange(first, gap.High);
                    // For 701 to 1000, nothing received and 300 missing means the range is empty
                    // on the server, so the loop tries the next one. Any other count ends it.
                    last = received != 0 || qint64(gapMissing) != qint64(gap.High) - first + 1;
                }
            }
        } catch (...) {
            Finish(missing);
            throw;
        }
        Finish(missing);
        if (last)
            return received;
    }
}
