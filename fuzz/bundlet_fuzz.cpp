// Loading a bundlet file (packed or plain) into the import wizard's lists:
// a file from anywhere must give an import error, never a crash or a hang.
#include "FuzzSupport.h"
#include "OxUBlobPacking.h"
#include "OxUBundletLoader.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    // The packing tag is fixed, so the fuzzer starts behind it half of the time.
    QByteArray bytes = OxFuzzBytes(data, size);
    if (!bytes.isEmpty() && (bytes.at(0) & 1))
        bytes = QByteArray(OxPackedBlobTag) + bytes.mid(1);
    try {
        TOxBundletLoader loader;
        loader.MaxUnpackedSize = 4 * 1024 * 1024;
        loader.LoadBytes(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
