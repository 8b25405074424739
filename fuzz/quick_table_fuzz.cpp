// The quick-table cache files of the discussion tree. The reader never
// raises; whatever it reads whole is written back to the same bytes' records.
#include "FuzzSupport.h"
#include "OxStreams.h"
#include "OxUQuickTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (OxFuzzInit(), true);
    (void)ready;
    TOxMemoryStream stream;
    stream.WriteBuffer(OxFuzzBytes(data, size));
    stream.SetPosition(0);
    TOxQTDiscPostingRecList list;
    if (!ReadQuickTable(stream, list))
        return 0;
    TOxMemoryStream again;
    WriteQuickTable(again, list);
    again.SetPosition(0);
    TOxQTDiscPostingRecList copy;
    if (!ReadQuickTable(again, copy) || copy.size() != list.size()) {
        std::fprintf(stderr, "quick_table: a table written back does not read back\n");
        std::abort();
    }
    for (size_t i = 0; i < list.size(); ++i) {
        TOxCvDiscPostingRec a = *list[i];
        TOxCvDiscPostingRec b = *copy[i];
        a.DiscPostFlags = b.DiscPostFlags = 0;
        // Dates are compared by their bits: NaN is a value the file may hold.
        const double da = a.PostDate.Value();
        const double db = b.PostDate.Value();
        if (std::memcmp(&da, &db, sizeof da) != 0) {
            std::fprintf(stderr, "quick_table: a date changed\n");
            std::abort();
        }
        a.PostDate = b.PostDate = TOxDateTime();
        if (!(a == b) || list[i]->Flags != copy[i]->Flags) {
            std::fprintf(stderr, "quick_table: a record changed\n");
            std::abort();
        }
    }
    return 0;
}
