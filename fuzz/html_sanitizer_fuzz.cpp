// The HTML cleaner over any text, its output cleaned once more, a link test
// and the renaming of a page's charset declarations. None raises.
#include "FuzzSupport.h"
#include "OxHTMLUtils.h"
#include "OxUHtmlSanitizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QString html = QString::fromUtf8(OxFuzzBytes(data, size));
    (void)OxSanitizeHtml(OxSanitizeHtml(html));
    (void)OxIsSafeHtmlLink(html);
    (void)ReplaceHtmlCharsetMeta(html, QStringLiteral("utf-8"));
    return 0;
}
