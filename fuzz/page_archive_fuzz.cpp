// The page archive writers and the frame crawler's frame scan over any HTML:
// the text writer writes the archive of a local page (resources are files of
// a folder of the run; every web address goes to a proxy that refuses), the
// archive is read back, and the frame sources are taken from the text. None
// raises.
#include "FuzzSupport.h"
#include "OxStreams.h"
#include "OxUFrameCrawler.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUMimeParser.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    static const bool offline = [] {
        qputenv("http_proxy", "http://127.0.0.1:1");
        qputenv("https_proxy", "http://127.0.0.1:1");
        qunsetenv("no_proxy");
        return true;
    }();
    (void)offline;
    const QByteArray html = OxFuzzBytes(data, size);
    const QString folder = OxFuzzCleanFolder(QStringLiteral("page"));
    QFile image(QDir(folder).filePath(QStringLiteral("a.png")));
    if (image.open(QIODevice::WriteOnly))
        image.write("\x89PNG\r\n\x1a\n");
    image.close();

    TOxMimeHtmlGenerator2 writer;
    writer.Url = QStringLiteral("file://") + QDir(folder).filePath(QStringLiteral("page.html"));
    TOxMemoryStream stream;
    writer.Generate(stream, html);
    TOxMimeDocument document;
    document.LoadFromStream(stream);

    (void)TOxFrameCrawler::ExtractFrameSources(QString::fromUtf8(html));
    return 0;
}
