// A task listing's filter as the repository server receives it: text of the
// filter's own form and its options. A text that is no filter raises the
// repository's error; one that reads is written back to text that reads
// again.
#include "FuzzSupport.h"
#include "OxUCvProtocol.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    if (size == 0)
        return 0;
    const quint8 options = data[0];
    const QString text = QString::fromUtf8(OxFuzzBytes(data + 1, size - 1));
    TOxRecordFilter filter;
    try {
        filter = OxRecordFilterFromText(text, options);
    } catch (const EOxRepositoryException&) {
        return 0;
    }
    try {
        OxRecordFilterFromText(OxRecordFilterToText(filter), options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "record_filter: a filter read does not read again: %s\n", error.what());
        std::abort();
    }
    return 0;
}
