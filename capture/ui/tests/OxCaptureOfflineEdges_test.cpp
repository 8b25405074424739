// Pages whose archives used to show less offline than online: a picture
// named with a fragment, the candidates of a source set another screen
// picks, and a legacy-charset page holding a character its charset lacks.
// Each archive is opened by the engine from the file alone, the server
// stopped, and read by python's email package.

#include "OxBrowserHost.h"
#include "OxPageAgent.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUToolsEncoding.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxPythonMimeReader.h"

#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class CaptureOfflineEdges : public TOxBrowserHostTest {
protected:
    static QByteArray ReadAll(TOxStream& stream)
    {
        QByteArray bytes(int(stream.GetSize()), Qt::Uninitialized);
        stream.SetPosition(0);
        stream.ReadBuffer(bytes.data(), bytes.size());
        return bytes;
    }

    // The archives of both writers for the page the host shows, which the
    // server at pageUrl also serves as text.
    QList<QPair<QString, QByteArray>> BothArchives(const QString& pageUrl, const QByteArray& page)
    {
        QString error;
        const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
        EXPECT_NE(snapshot, nullptr) << error.toStdString();
        if (!snapshot)
            return {};
        TOxMimeHtmlGenerator live;
        TOxMemoryStream liveStream;
        live.Generate(liveStream, *snapshot);
        TOxMimeHtmlGenerator2 text;
        text.Url = pageUrl;
        TOxMemoryStream textStream;
        text.Generate(textStream, page);
        return { { QStringLiteral("live"), ReadAll(liveStream) }, { QStringLiteral("text"), ReadAll(textStream) } };
    }

    // naturalWidth of every picture once each has loaded or failed.
    QString Widths(int count)
    {
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                return OxRunInAgentWorld(*host,
                    QStringLiteral("document.images.length == %1 && Array.from(document.images).every(i => i.complete)")
                        .arg(count))
                    .toBool();
            },
            20000));
        return OxRunInAgentWorld(
            *host, QStringLiteral("Array.from(document.images).map(i => i.naturalWidth).join(' ')"))
            .toString();
    }
};

} // namespace

TEST_F(CaptureOfflineEdges, APictureWithAFragmentAndEverySourceCandidateShowOffline)
{
    File(QStringLiteral("site/real.png"), OxTestPng(7, 5));
    File(QStringLiteral("site/one.png"), OxTestPng(11, 2));
    File(QStringLiteral("site/two.png"), OxTestPng(22, 4));
    File(QStringLiteral("site/three.png"), OxTestPng(33, 6));
    const QByteArray page = "<html><head><meta charset='utf-8'><title>Pictures</title></head><body>"
                            "<img src='real.png#frag'>"
                            "<img srcset='one.png 1x, two.png 2x, three.png 3x'>"
                            "<picture><source srcset='one.png 1x, two.png 2x'><img src='three.png'></picture>"
                            "</body></html>";
    File(QStringLiteral("site/index.html"), page);
    auto server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), folder.filePath(QStringLiteral("site")) });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString pageUrl = server->Url(QStringLiteral("/files/index.html"));
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(pageUrl)));
    ASSERT_EQ(Widths(3), QStringLiteral("7 11 11")) << "the page itself did not show every picture";
    const auto archives = BothArchives(pageUrl, page);
    server.reset();

    for (const auto& [writer, archive] : archives) {
        SCOPED_TRACE(writer.toStdString());
        // Every picture is a part python reads, the one with a fragment labelled as the page names it.
        const TOxPythonMimeMessage message = OxReadMimeWithPython(archive);
        if (message.Read) {
            QStringList locations;
            for (const TOxPythonMimePart& part : message.Parts)
                locations << part.Location.mid(part.Location.lastIndexOf(u'/') + 1);
            for (const char* name : { "real.png#frag", "one.png", "two.png", "three.png" })
                EXPECT_TRUE(locations.contains(QLatin1String(name)))
                    << name << ": " << locations.join(u' ').toStdString();
        }
        host->View()->setZoomFactor(1.0);
        ASSERT_TRUE(OxLoadAndWait(*host, File(writer + QStringLiteral(".mht"), archive)));
        EXPECT_EQ(Widths(3), QStringLiteral("7 11 11"));
        // A screen of twice the pixel ratio picks the 2x candidates, which
        // show at the size of the 1x ones.
        host->View()->setZoomFactor(2.0);
        ASSERT_TRUE(OxLoadAndWait(*host, File(writer + QStringLiteral("-2x.mht"), archive)));
        ASSERT_EQ(OxRunInAgentWorld(*host, QStringLiteral("window.devicePixelRatio")).toDouble(), 2.0);
        EXPECT_EQ(Widths(3), QStringLiteral("7 11 11"));
        EXPECT_EQ(OxRunInAgentWorld(*host,
                      QStringLiteral("Array.from(document.images).map(i => i.currentSrc.split('/').pop()).join(' ')"))
                      .toString(),
            QStringLiteral("real.png#frag two.png two.png"));
    }
    host->View()->setZoomFactor(1.0);
}

// A windows-1251 page whose live document gained a character the charset
// lacks (typed into it, as the editor does) is written as UTF-8: the page's
// own declaration then names UTF-8 too, or a browser reads every Cyrillic
// letter wrong.
TEST_F(CaptureOfflineEdges, ALegacyCharsetPageWithACharacterItLacksStaysReadable)
{
    const QString words = QStringLiteral("Привет, мир");
    const QByteArray page = "<html><head><meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>"
                            "<title>T</title></head><body><p id='text'>"
        + EncodeCharset(words, QStringLiteral("windows-1251")) + "</p></body></html>";
    File(QStringLiteral("site/index.html"), page);
    auto server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), folder.filePath(QStringLiteral("site")) });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(server->Url(QStringLiteral("/files/index.html")))));
    ASSERT_EQ(
        OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('text').textContent")).toString(), words);
    const QString typed = words + QStringLiteral(" \U0001F600");
    OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('text').textContent = '%1'").arg(typed));
    QString error;
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    TOxMimeHtmlGenerator live;
    TOxMemoryStream stream;
    live.Generate(stream, *snapshot);
    server.reset();
    QByteArray archive(int(stream.GetSize()), Qt::Uninitialized);
    stream.SetPosition(0);
    stream.ReadBuffer(archive.data(), archive.size());

    const TOxPythonMimeMessage message = OxReadMimeWithPython(archive);
    if (message.Read) {
        ASSERT_FALSE(message.Parts.isEmpty());
        EXPECT_EQ(message.Parts[0].Charset.toLower(), QStringLiteral("utf-8"));
        const QString html = QString::fromUtf8(message.Parts[0].Payload);
        EXPECT_TRUE(html.contains(typed)) << html.toStdString();
        EXPECT_FALSE(html.contains(QLatin1String("windows-1251"), Qt::CaseInsensitive)) << html.toStdString();
    }
    ASSERT_TRUE(OxLoadAndWait(*host, File(QStringLiteral("page.mht"), archive)));
    EXPECT_EQ(
        OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('text').textContent")).toString(), typed);
}

// A query character a legacy page's charset lacks: the engine asks for
// its escaped character reference, and the text writer, which keeps the
// page's bytes, archives the picture under that very address; the live
// writer, which writes such a page as UTF-8, under the address the engine
// asks from the UTF-8 page. Either archive shows the picture.
TEST_F(CaptureOfflineEdges, AQueryCharacterTheCharsetLacksIsArchivedAsTheEngineAsksIt)
{
    File(QStringLiteral("site/q.png"), OxTestPng(9, 3));
    const QByteArray page = "<html><head><meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>"
                            "<title>T</title></head><body><img src='q.png?w="
        + EncodeCharset(QStringLiteral("\u043a"), QStringLiteral("windows-1251")) + "&#20013;'></body></html>";
    File(QStringLiteral("site/index.html"), page);
    auto server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), folder.filePath(QStringLiteral("site")) });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString pageUrl = server->Url(QStringLiteral("/files/index.html"));
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(pageUrl)));
    ASSERT_EQ(Widths(1), QStringLiteral("9"));
    const QString asked = QStringLiteral("/files/q.png?w=%EA%26%2320013%3B");
    EXPECT_TRUE(server->Requests().filter(asked).size()) << server->Requests().join(u'\n').toStdString();

    const auto archives = BothArchives(pageUrl, page);
    server.reset();
    ASSERT_EQ(archives.size(), 2);
    EXPECT_TRUE(archives[1].second.contains(("Content-Location: " + pageUrl.section(u'/', 0, 2) + asked).toLatin1()));
    for (const auto& [writer, archive] : archives) {
        SCOPED_TRACE(writer.toStdString());
        ASSERT_TRUE(OxLoadAndWait(*host, File(writer + QStringLiteral(".mht"), archive)));
        EXPECT_EQ(Widths(1), QStringLiteral("9"));
    }
}
