// The clipboard HTML reader over any text: the header, the fragment it
// points at, and the routines that take the fragment apart. None raises.
#include "FuzzSupport.h"
#include "OxHTMLUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QByteArray text = OxFuzzBytes(data, size);
    TOxCfHtmlHeader header;
    if (ParseCfHtml(text, header)) {
        const QString fragment = QString::fromUtf8(CfHtmlFragment(text, header));
        (void)HtmlFragmentToText(fragment);
        (void)MakeHtmlUrlsAbsolute(fragment, header.SourceUrl);
        (void)GetHtmlTitle(fragment);
    }
    (void)MakeCfHtml(text);
    return 0;
}
