/*
 * Turns the browser host's asynchronous calls into waiting ones and builds the files that browser
 * tests load. The waiting helpers share one pattern: a callback stores the answer in locals and
 * sets a flag, and OxWaitUntil waits for that flag or until the patience runs out. The fixture
 * puts a host into a shown window, because mouse clicks need a visible surface. Settings the
 * engine needs early are made while static objects are initialised.
 */
#include "OxBrowserTestSupport.h"

#include "OxOfflineCache.h"
#include "OxPageAgent.h"
#include "OxTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Before main: the application object must find these set.
const bool BrowserTestSettings = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // As the program does before its application object.
    OxRegisterOfflineSchemes();
    return true;
}();

} // namespace

bool OxLoadAndWait(TOxBrowserHost& host, const QUrl& url, int patienceMs)
{
    (void)BrowserTestSettings;
    bool finished = false;
    bool ok = false;
    // Connected before Navigate so that a quick load cannot be missed. It is disconnected before
    // returning because the lambda writes to locals, which a load ending after the patience would
    // otherwise still reach.
    const QMetaObject::Connection connection
        = QObject::connect(host.Page(), &QWebEnginePage::loadFinished, [&](bool success) {
              finished = true;
              ok = success;
          });
    host.Navigate(url);
    OxWaitUntil([&] { return finished; }, patienceMs);
    QObject::disconnect(connection);
    return finished && ok;
}

QVariant OxRunInAgentWorld(TOxBrowserHost& host, const QString& code, int patienceMs)
{
    bool done = false;
    QVariant result;
    host.Page()->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // When the patience runs out first, result is still an invalid QVariant, which converts to an
    // empty string, false or an empty list.
    OxWaitUntil([&] { return done; }, patienceMs);
    return result;
}

bool OxClickPageElement(TOxBrowserHost& host, const QString& id)
{
    // The script answers the middle as text, such as "58.5 20", which splits into two parts and is
    // cut to 58, 20. An unknown id answers an empty string, so there are no parts and the result
    // is false.
    const QStringList box = OxRunInAgentWorld(host,
        QStringLiteral("(function(e) { if (!e) return ''; const r = e.getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2].join(' '); })"
                       "(document.getElementById('%1'))")
            .arg(id))
                                .toString()
                                .split(u' ', Qt::SkipEmptyParts);
    // The view hands its input to an inner widget, its focus proxy, and mouse events have to be
    // sent to that one.
    QWidget* surface = host.View()->focusProxy();
    if (box.size() != 2 || !surface)
        return false;
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    // No callback tells when the page has handled the click, so it gets a fixed moment for that.
    QTest::qWait(300);
    return true;
}

QJsonValue OxCollectAndWait(TOxBrowserHost& host, const QString& call, QString* error)
{
    bool done = false;
    QJsonValue result;
    host.Agent().Collect(call, {}, [&](const QJsonValue& value, const QString& failure) {
        result = value;
        if (error)
            *error = failure;
        done = true;
    });
    // After a timeout the result is null and error keeps what it held before, so an empty error
    // alone does not prove that an answer came.
    OxWaitUntil([&] { return done; }, 60000);
    return result;
}

TOxBrowserFramePtr OxWalkFramesAndWait(TOxBrowserHost& host, QString* error)
{
    bool done = false;
    TOxBrowserFramePtr result;
    host.WalkFrames([&](TOxBrowserFramePtr root, const QString& failure) {
        result = std::move(root);
        if (error)
            *error = failure;
        done = true;
    });
    OxWaitUntil([&] { return done; }, 60000);
    return result;
}

std::shared_ptr<TOxDocumentSnapshot> OxSnapshotAndWait(TOxBrowserHost& host, QString* error)
{
    bool done = false;
    std::shared_ptr<TOxDocumentSnapshot> result;
    host.TakeSnapshot([&](std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString& failure) {
        result = std::move(snapshot);
        if (error)
            *error = failure;
        done = true;
    });
    OxWaitUntil([&] { return done; }, 60000);
    return result;
}

QUrl OxWriteTestFile(const QString& folder, const QString& name, const QByteArray& content)
{
    const QString path = QDir(folder).filePath(name);
    // The name may contain folders of its own; the missing ones are made first, since opening a
    // file does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure and gives an empty URL. On success the file is closed on
    // return, so the content is on disk before the caller loads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QUrl();
    return QUrl::fromLocalFile(path);
}

QByteArray OxTestPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it is named here.
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray OxTestArchive(const QList<TOxTestArchivePart>& parts)
{
    // The boundary must not occur inside a part. Base64 uses neither hyphen nor underscore, so
    // encoded content cannot contain it.
    const QByteArray boundary = "----=_NextPart_Test_Archive";
    QByteArray archive = "From: <Saved by a test>\r\nSubject: Test archive\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\""
        + boundary + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    for (const TOxTestArchivePart& part : parts) {
        archive += "\r\n--" + boundary + "\r\nContent-Type: " + part.ContentType.toLatin1()
            + "\r\nContent-Transfer-Encoding: base64\r\nContent-Location: " + part.Url.toLatin1() + "\r\n\r\n";
        const QByteArray encoded = part.Bytes.toBase64();
        // Lines are kept to 64 characters: 100 bytes encode to 136 characters and make lines of
        // 64, 64 and 8. A part without bytes adds no line.
        for (qsizetype at = 0; at < encoded.size(); at += 64)
            archive += encoded.mid(at, 64) + "\r\n";
    }
    return archive + "\r\n--" + boundary + "--\r\n";
}

void TOxBrowserHostTest::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    // The host gets the form as its parent and is deleted with it, so the plain host pointer owns
    // nothing.
    form = std::make_unique<QWidget>();
    form->resize(800, 600);
    (new QVBoxLayout(form.get()))->addWidget(host = new TOxBrowserHost(form.get()));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

QUrl TOxBrowserHostTest::File(const QString& name, const QByteArray& content)
{
    return OxWriteTestFile(folder.path(), name, content);
}

int TOxBrowserHostTest::ClickUntil(const QPoint& point, const std::function<bool()>& done)
{
    // Up to four clicks, each followed by at most five seconds of waiting. Earlier clicks may
    // still take effect late, which is why the count is returned and not just success.
    for (int clicks = 1; clicks <= 4; ++clicks) {
        QTest::mouseClick(host->View()->focusProxy(), Qt::LeftButton, {}, point);
        if (OxWaitUntil(done, 5000))
            return clicks;
    }
    return 0;
}
