#pragma once

#include "OxUDiscTreeModel.h"

class TOxNNTPNewsReader;

// The downloads of one open group: new headers, and older ones into its gaps,
// each header made a posting by the importer, the counters updated after
// every pass, the download's cache emptied.
class TOxDiscGroupDownload {
public:
    TOxDiscGroupDownload(TOxNNTPNewsReader& reader, TOxDiscHeaderImporter& importer, TOxDiscGroupCounters& counters);
    ~TOxDiscGroupDownload();
    TOxDiscGroupDownload(const TOxDiscGroupDownload&) = delete;
    TOxDiscGroupDownload& operator=(const TOxDiscGroupDownload&) = delete;

    // On connecting: the server's range becomes the gaps, and the reader
    // starts from what was received before. False when the group could not be selected.
    bool Open();
    // The headers received.
    int GetNewHeaders();
    // New headers first; without any, the newest batch of the highest gap.
    // A range the server no longer holds at all leaves the gaps and the next
    // one is tried; one batch at most is downloaded. A batch leaves the gaps
    // once its list was read to the end; one stopped or failed part-way gives
    // up only the numbers that arrived.
    int GetMissingHeaders();

private:
    void Finish(int missing);

    TOxNNTPNewsReader& FReader;
    TOxDiscHeaderImporter& FImporter;
    TOxDiscGroupCounters& FCounters;
};
