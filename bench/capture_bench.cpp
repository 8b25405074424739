// Times the page archive writers.
//
// 1. Capture: a loopback server serves PAGES pages of about 30 resources each
//    (images, style sheets, scripts, style backgrounds, an iframe with its own
//    image). Each page is fetched and written by the text writer; beside it
//    the floor, one libcurl handle fetching the same addresses in the same
//    order into memory (a connection per request). Target: the writer within
//    1.5 times the floor.
// 2. Writing: an archive of about MB megabytes of resources held in memory,
//    beside QByteArray::toBase64 of the same bytes. Target: within 2 times.
// 3. Page size: pages of 256 KB to 8 MB of markup (links, inline scripts,
//    text; nothing to download) written by both writers, a 5 MB page among them. The time a
//    megabyte must stay flat as the page grows; a 5 MB page well under a second.
//
//   capture_bench [pages, default 50; 0: the page sizes only] [MB, default 50] [largest page in KB, default 8192]

#include "OxStreams.h"
#include "OxUHttpFetch.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUObjectPool.h"
#include "support/OxHttpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <functional>

namespace {

constexpr int Rounds = 3;

QByteArray Filler(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Page i: 12 images, 5 style sheets, 5 scripts, 6 style backgrounds, an
// iframe whose page has one image: 30 fetches besides the page.
QByteArray MakeSite(const QString& root, int page)
{
    QByteArray html = "<html><head><title>Page " + QByteArray::number(page) + "</title>\n";
    const auto name = [&](const char* kind, int j, const char* extension) {
        return QByteArray("p") + QByteArray::number(page) + '_' + kind + QByteArray::number(j) + extension;
    };
    for (int j = 0; j < 5; ++j) {
        html += "<link rel=\"stylesheet\" href=\"" + name("css", j, ".css") + "\">\n";
        WriteFile(root + u'/' + QString::fromLatin1(name("css", j, ".css")),
            QByteArray("body { margin: 0; }\n").repeated(100));
        html += "<script src=\"" + name("js", j, ".js") + "\"></script>\n";
        WriteFile(root + u'/' + QString::fromLatin1(name("js", j, ".js")), QByteArray("var x = 1;\n").repeated(300));
    }
    html += "</head><body>\n";
    for (int j = 0; j < 12; ++j) {
        html += "<img src=\"" + name("img", j, ".png") + "\">\n";
        WriteFile(root + u'/' + QString::fromLatin1(name("img", j, ".png")), Filler(4000 + 500 * j, page * 100 + j));
    }
    for (int j = 0; j < 6; ++j) {
        html += "<div style=\"background-image: url(" + name("bg", j, ".gif") + ")\">x</div>\n";
        WriteFile(root + u'/' + QString::fromLatin1(name("bg", j, ".gif")), Filler(2000, page * 100 + 50 + j));
    }
    html += "<iframe src=\"" + name("frame", 0, ".html") + "\"></iframe>\n</body></html>\n";
    WriteFile(root + u'/' + QString::fromLatin1(name("frame", 0, ".html")),
        "<html><body><img src=\"" + name("fimg", 0, ".png") + "\"></body></html>");
    WriteFile(root + u'/' + QString::fromLatin1(name("fimg", 0, ".png")), Filler(3000, page * 100 + 99));
    WriteFile(root + u'/' + QStringLiteral("page%1.html").arg(page), html);
    return html;
}

size_t AppendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Every archive's size, so the work cannot be left out.
qint64 GSink = 0;
// Reads the server's request log, which would fill its pipe and stall it;
// never timed.
std::function<void()> GDrain;

double CaptureWithWriter(const QStringList& pageUrls, QList<QStringList>* fetched)
{
    qint64 elapsed = 0;
    for (const QString& pageUrl : pageUrls) {
        GDrain();
        QElapsedTimer timer;
        timer.start();
        TOxHttpGetParams params;
        params.Url = pageUrl;
        QString type;
        QByteArray html;
        if (!HttpGetToString(params, type, html)) {
            std::fprintf(stderr, "cannot fetch %s\n", qPrintable(pageUrl));
            std::exit(1);
        }
        TOxMimeHtmlGenerator2 writer;
        writer.Url = pageUrl;
        QStringList urls { pageUrl };
        if (fetched)
            writer.OnProgress = [&](void*, int, int, int, const QString& text, bool&) { urls << text; };
        writer.OnError = [](TOxMimeHtmlWriter&, TOxMimeHtmlGenError, const QString& message, bool&) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(message));
        };
        TOxMemoryStream stream;
        writer.Generate(stream, html);
        GSink += stream.GetSize();
        elapsed += timer.nsecsElapsed();
        if (fetched) {
            // The writer reports the page twice before its resources.
            urls.removeAt(1);
            urls.removeAt(1);
            *fetched << urls;
        }
    }
    return double(elapsed) / 1e9;
}

double CaptureWithCurl(const QList<QStringList>& fetched)
{
    qint64 elapsed = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // A connection per request, as the writer's client makes them: on a kept
    // connection the loopback server's separate header and body writes meet
    // the delayed acknowledgement, 40 ms a request, which measures nothing of ours.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    for (const QStringList& urls : fetched) {
        GDrain();
        QElapsedTimer timer;
        timer.start();
        for (const QString& url : urls) {
            QByteArray body;
            const QByteArray address = url.toUtf8();
            curl_easy_setopt(curl, CURLOPT_URL, address.constData());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            if (curl_easy_perform(curl) != CURLE_OK) {
                std::fprintf(stderr, "curl cannot fetch %s\n", address.constData());
                std::exit(1);
            }
            GSink += body.size();
        }
        elapsed += timer.nsecsElapsed();
    }
    curl_easy_cleanup(curl);
    return double(elapsed) / 1e9;
}

// Resources answered from memory, as a page loaded from an archive has them.
class TMemoryPageWriter : public TOxMimeHtmlGenerator {
public:
    QHash<QString, QByteArray> Resources;

protected:
    bool FetchFromSource(const QString& url, QByteArray& bytes) override
    {
        const auto found = Resources.constFind(url);
        if (found == Resources.constEnd())
            return false;
        bytes = *found;
        return true;
    }
};

// A page of about size bytes: links, inline scripts that hold markup, text.
QByteArray MakeLargePage(qsizetype size)
{
    QByteArray html = "<html><head><title>Large</title></head><body>\n";
    for (int i = 0; html.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        html += "<p class=\"c\"><a href=\"doc/page" + n + ".html\">link " + n + "</a> some text of the page, "
            "<b>bold</b> and <i>italic</i>.</p>\n<script>var s" + n + " = '<a href=\"x.html\">' + " + n
            + ";</script>\n";
    }
    return html + "</body></html>\n";
}

// The processor time of this process: on a machine other work loads, the
// wall clock shows its waits too.
double ProcessorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds of the fastest and the slowest of Rounds runs.
struct TSpread {
    double Best = 1e99;
    double Worst = 0;
    void Add(double seconds)
    {
        Best = std::min(Best, seconds);
        Worst = std::max(Worst, seconds);
    }
};

void PageSizeSeries(int largestKb)
{
    std::printf("page size: both writers over markup only (best and worst of %d runs; wall clock, then the best "
                "processor time)\n",
        Rounds);
    std::printf("  %8s %18s %18s %10s %10s %12s\n", "KB", "text writer s", "live writer s", "text cpu", "live cpu",
        "s per MB");
    for (const int kb : { 256, 512, 1024, 2048, 4096, 5120, 8192 }) {
        if (kb > largestKb)
            break;
        const QByteArray html = MakeLargePage(qsizetype(kb) * 1024);
        TSpread text;
        TSpread live;
        TSpread textCpu;
        TSpread liveCpu;
        for (int round = 0; round < Rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            double cpu = ProcessorSeconds();
            TOxMimeHtmlGenerator2 textWriter;
            textWriter.Url = QStringLiteral("http://example.com/big/page.html");
            TOxMemoryStream textStream;
            textWriter.Generate(textStream, html);
            GSink += textStream.GetSize();
            text.Add(double(timer.nsecsElapsed()) / 1e9);
            textCpu.Add(ProcessorSeconds() - cpu);

            timer.restart();
            cpu = ProcessorSeconds();
            TOxMimeHtmlGenerator liveWriter;
            TOxDocumentSnapshot page;
            page.Url = QStringLiteral("http://example.com/big/page.html");
            page.HasBody = true;
            page.Charset = QStringLiteral("utf-8");
            page.OuterHtml = QString::fromUtf8(html);
            TOxMemoryStream liveStream;
            liveWriter.Generate(liveStream, page);
            GSink += liveStream.GetSize();
            live.Add(double(timer.nsecsElapsed()) / 1e9);
            liveCpu.Add(ProcessorSeconds() - cpu);
        }
        std::printf("  %8d %8.3f - %7.3f %8.3f - %7.3f %10.3f %10.3f %12.3f\n", kb, text.Best, text.Worst, live.Best,
            live.Worst, textCpu.Best, liveCpu.Best, std::max(text.Best, live.Best) / (kb / 1024.0));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 50;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 50;
    const int largestKb = argc > 3 ? std::atoi(argv[3]) : 8192;
    qputenv("no_proxy", "*");
    qunsetenv("http_proxy");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (pages == 0) {
        // Only the page-size series.
        PageSizeSeries(largestKb);
        curl_global_cleanup();
        return 0;
    }

    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("files"));
    QDir().mkpath(root);
    for (int page = 0; page < pages; ++page)
        MakeSite(root, page);
    TOxHttpTestServer server({ QStringLiteral("--root"), root });
    if (!server.IsRunning()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    GDrain = [&server] { server.Requests(0, 0); };
    QStringList pageUrls;
    for (int page = 0; page < pages; ++page)
        pageUrls << server.Url(QStringLiteral("/files/page%1.html").arg(page));

    QList<QStringList> fetched;
    CaptureWithWriter(pageUrls, &fetched);
    qsizetype requests = 0;
    for (const QStringList& urls : fetched)
        requests += urls.size();
    double writerBest = 1e99;
    double curlBest = 1e99;
    for (int round = 0; round < Rounds; ++round) {
        writerBest = std::min(writerBest, CaptureWithWriter(pageUrls, nullptr));
        curlBest = std::min(curlBest, CaptureWithCurl(fetched));
    }
    std::printf("capture: %d pages, %lld requests\n", pages, static_cast<long long>(requests));
    std::printf("  text writer   %8.1f pages/s\n", pages / writerBest);
    std::printf("  libcurl floor %8.1f pages/s\n", pages / curlBest);
    std::printf("  writer / floor: %.2fx the time (target <= 1.5x)\n", writerBest / curlBest);

    // Writing from memory: 1 MB resources, the page refers to each.
    TMemoryPageWriter writer;
    TOxDocumentSnapshot page;
    page.Url = QStringLiteral("http://example.com/big/page.html");
    page.HasBody = true;
    page.Charset = QStringLiteral("utf-8");
    page.OuterHtml = QStringLiteral("<html><body>big</body></html>");
    QByteArray all;
    for (int i = 0; i < megabytes; ++i) {
        const QString url = QStringLiteral("http://example.com/big/r%1.png").arg(i);
        const QByteArray bytes = Filler(1 << 20, i);
        writer.Resources.insert(url, bytes);
        all += bytes;
        page.Resources << TOxDocResource { TOxDocResourceKind::ImgSrc, url, QString() };
    }
    double writeBest = 1e99;
    double base64Best = 1e99;
    qint64 archiveSize = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        TOxMemoryStream stream;
        writer.Generate(stream, page);
        archiveSize = stream.GetSize();
        writeBest = std::min(writeBest, double(timer.nsecsElapsed()) / 1e9);
        timer.restart();
        GSink += all.toBase64().size();
        base64Best = std::min(base64Best, double(timer.nsecsElapsed()) / 1e9);
    }
    const double mb = double(all.size()) / (1 << 20);
    std::printf("writing: %.0f MB of resources into an archive of %.1f MB\n", mb, double(archiveSize) / (1 << 20));
    std::printf("  archive writer        %8.1f MB/s\n", mb / writeBest);
    std::printf("  QByteArray::toBase64  %8.1f MB/s\n", mb / base64Best);
    std::printf("  writer / toBase64: %.2fx the time (target <= 2x)\n", writeBest / base64Best);
    PageSizeSeries(largestKb);
    std::printf("(%lld bytes moved)\n", static_cast<long long>(GSink));
    curl_global_cleanup();
    return 0;
}
