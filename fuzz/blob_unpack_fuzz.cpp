// Unpacking packed blobs (bundlets, packed content, binary settings) from
// bytes and from their base64 text, always with an output limit as every
// caller that reads outside data gives one.
#include "FuzzSupport.h"
#include "OxStreams.h"
#include "OxUBlobPacking.h"

#include <exception>

namespace {

constexpr qint64 OutputLimit = 4 * 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    // The tag is fixed, so the fuzzer starts behind it half of the time.
    QByteArray bytes = OxFuzzBytes(data, size);
    if (!bytes.isEmpty() && (bytes.at(0) & 1))
        bytes = QByteArray(OxPackedBlobTag) + bytes.mid(1);
    try {
        TOxMemoryStream source;
        source.WriteBuffer(bytes);
        source.SetPosition(0);
        TOxMemoryStream target;
        (void)DecompressStream(source, target, nullptr, OutputLimit);
    } catch (const std::exception&) {
    }
    const QString text = QString::fromLatin1(bytes);
    try {
        QByteArray output;
        (void)DecompressFromBase64(text, output, OutputLimit);
    } catch (const std::exception&) {
    }
    for (bool compress : { false, true }) {
        try {
            TOxMemoryStream target;
            (void)DecodeTextToStream(text, compress, target, OutputLimit);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
