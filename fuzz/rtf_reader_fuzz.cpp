// The RTF reader over any bytes, and both writers over what it read. Only
// EOxRtfError (no RTF) may come out.
#include "FuzzSupport.h"
#include "OxURTFReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QByteArray rtf = OxFuzzBytes(data, size);
    try {
        const TOxRtfDocument document = OxReadRtf(rtf);
        (void)OxRtfToPlainText(document);
        (void)OxRtfToHtml(document, QStringLiteral("t"), [](const TOxRtfRun& run) { return run.PictureType; });
    } catch (const EOxRtfError&) {
    }
    (void)OxRtfFieldHyperlink(QString::fromUtf8(rtf));
    return 0;
}
