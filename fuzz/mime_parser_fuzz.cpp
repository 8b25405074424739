// The MIME parser over any message. It promises never to raise for
// malformed input, so an exception here is a finding as well.
#include "FuzzSupport.h"
#include "OxUMimeParser.h"

namespace {

void Walk(const TOxMimePart* part, int depth)
{
    if (part == nullptr || depth > 200)
        return;
    (void)part->GetContentType();
    (void)part->GetContentSubtype();
    (void)part->GetCharset();
    (void)part->GetBody();
    (void)part->GetHeader(QStringLiteral("Subject"));
    (void)part->GetContentTransferEncoding();
    (void)part->GetBoundary();
    (void)part->ContentLocation;
    (void)part->From.Address;
    try {
        (void)part->GetFileName();
    } catch (const EOxMimeParserFileNameNotIncluded&) {
    }
    for (int i = 0; i < part->GetPartCount(); ++i)
        Walk(part->GetChild(i), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    TOxMimeDocument document;
    // Small spill files, so that the file side of a part is reached too.
    document.SetSpillThreshold(256);
    document.LoadFromBytes(OxFuzzBytes(data, size));
    Walk(document.GetRoot(), 0);
    return 0;
}
