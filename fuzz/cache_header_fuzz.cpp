// The reader of a cache entry's header block: its level and content type.
// A level that is no number raises the conversion error, which is the
// reader's answer; anything else escaping is a finding.
#include "FuzzSupport.h"
#include "OxUExceptions.h"
#include "OxUWebCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QByteArray block = OxFuzzBytes(data, size);
    try {
        (void)ReadCacheHeaderLevel(block);
    } catch (const EConvertError&) {
    }
    QString contentType;
    (void)ReadCacheHeaderContentType(block, contentType);
    return 0;
}
