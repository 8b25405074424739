#include "OxBrowserHost.h"
#include "OxPageAgent.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUMimeHtmlGenerator.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QJsonArray>
#include <QTest>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

class CaptureEndToEndTest : public TOxBrowserHostTest {
protected:
    static QByteArray ReadAll(TOxStream& stream)
    {
        QByteArray bytes(int(stream.GetSize()), Qt::Uninitialized);
        stream.SetPosition(0);
        stream.ReadBuffer(bytes.data(), bytes.size());
        return bytes;
    }

    // naturalWidth of every image: the top document's, then each reachable frame's.
    QList<QList<int>> ImageWidths()
    {
        QString error;
        const QJsonObject root = OxCollectAndWait(*host, QStringLiteral("images"), &error).toObject();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QList<QList<int>> widths;
        auto add = [&](const QJsonObject& node) {
            QList<int> document;
            for (const QJsonValue& image : node.value(QStringLiteral("result")).toArray())
                document << image.toObject().value(QStringLiteral("naturalWidth")).toInt();
            widths << document;
        };
        add(root);
        for (const QJsonValue& frame : root.value(QStringLiteral("frames")).toArray())
            if (frame.toObject().value(QStringLiteral("reachable")).toBool())
                add(frame.toObject());
        return widths;
    }
};

} // namespace

TEST_F(CaptureEndToEndTest, ACapturedPageOpensOfflineWithEveryImageAndNoLocalFile)
{
    File(QStringLiteral("site/a.png"), OxTestPng(7, 5));
    File(QStringLiteral("site/bg.png"), OxTestPng(3, 3));
    File(QStringLiteral("site/frame1.png"), OxTestPng(5, 4));
    File(QStringLiteral("site/frame2.png"), OxTestPng(6, 2));
    File(QStringLiteral("site/style.css"), "p { color: rgb(1, 2, 3); }\n");
    File(QStringLiteral("site/s.js"), "document.title = 'the script ran';\n");
    File(QStringLiteral("site/frame.html"), "<html><body><img src='frame1.png'><img src='frame2.png'></body></html>");
    auto server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), folder.filePath(QStringLiteral("site")) });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString site = server->Url(QStringLiteral("/files/"));
    // The same server by another name is another origin, out of the agent's reach.
    const QByteArray otherOrigin
        = server->Url(QStringLiteral("/files/frame.html"), QStringLiteral("localhost")).toLatin1();
    File(QStringLiteral("site/index.html"),
        "<html><head><meta charset='utf-8'><title>Captured page</title><link rel='stylesheet' href='style.css'>"
        "<script src='s.js'></script></head><body><p id='text'>styled</p><img src='a.png'>"
        "<div style=\"background-image: url('bg.png')\">background</div><img src='file:///etc/passwd'>"
        "<iframe src='frame.html'></iframe><iframe src='"
            + otherOrigin + "'></iframe></body></html>");
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(site + QStringLiteral("index.html"))));
    ASSERT_EQ(ImageWidths(), (QList<QList<int>> { { 7, 0 }, { 5, 6 } }));

    QString error;
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    TOxMimeHtmlGenerator writer;
    QStringList reported;
    writer.OnError = [&](TOxMimeHtmlWriter&, TOxMimeHtmlGenError code, const QString& message, bool&) {
        reported << QString::number(code) + QLatin1Char(' ') + message;
    };
    TOxMemoryStream stream;
    writer.Generate(stream, *snapshot);
    server.reset();
    const QByteArray archive = ReadAll(stream);
    ASSERT_EQ(reported.size(), 2) << reported.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(reported[0], QStringLiteral("1 file:///etc/passwd"));
    EXPECT_TRUE(reported[1].startsWith(QStringLiteral("2 "))) << reported[1].toStdString();
    EXPECT_FALSE(archive.contains("Content-Location: http://localhost"));
    EXPECT_FALSE(archive.contains("root:")) << "a local file went into the archive";
    for (const char* name :
        { "index.html", "a.png", "bg.png", "s.js", "style.css", "frame.html", "frame1.png", "frame2.png" })
        EXPECT_TRUE(archive.contains(("Content-Location: " + site + QLatin1String(name)).toLatin1() + "\r\n")) << name;

    // Offline, from the archive alone.
    ASSERT_TRUE(OxLoadAndWait(*host, File(QStringLiteral("captured.mht"), archive)));
    // The frame of the other origin stands there empty.
    EXPECT_EQ(ImageWidths(), (QList<QList<int>> { { 7, 0 }, { 5, 6 }, {} }));
    EXPECT_EQ(
        OxRunInAgentWorld(*host, QStringLiteral("getComputedStyle(document.getElementById('text')).color")).toString(),
        QStringLiteral("rgb(1, 2, 3)"));
    EXPECT_EQ(host->LocationName(), QStringLiteral("Captured page"));
    OxRunInAgentWorld(*host,
        QStringLiteral("window.probe = new Image(); window.probe.src = '%1';").arg(site + QStringLiteral("bg.png")));
    EXPECT_TRUE(OxWaitUntil(
        [&] { return OxRunInAgentWorld(*host, QStringLiteral("window.probe.naturalWidth")).toInt() == 3; }, 20000))
        << "the background image is not in the archive";
}
