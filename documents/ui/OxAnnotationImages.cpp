#include "OxAnnotationImages.h"

#include "IEHighlighter.h"
#include "OxHighlightActionRules.h"
#include "OxOfflineCache.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

// The page tools' pictures, drawn once: a marker pen and an eraser with their
// tips next to the cursor's hot spot (the top left corner), and a page's grip.
QImage DrawToolPicture(const QString& name)
{
    const bool drag = name == QLatin1String(OxDragIconImage);
    QImage image(drag ? QSize(16, 16) : QSize(32, 32), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    if (drag) {
        // A page with its corner turned down and a grip across it.
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({ { 2.5, 0.5 }, { 10.5, 0.5 }, { 13.5, 3.5 }, { 13.5, 15.5 }, { 2.5, 15.5 } }));
        painter.drawPolyline(QPolygonF({ { 10.5, 0.5 }, { 10.5, 3.5 }, { 13.5, 3.5 } }));
        painter.setPen(QPen(QColor(0x33, 0x66, 0xCC), 1));
        for (const qreal y : { 6.5, 9.5, 12.5 })
            painter.drawLine(QPointF(4.5, y), QPointF(11.5, y));
        return image;
    }
    const bool erase = name == QLatin1String(OxEraseCursorImage);
    // The tip a few pixels in, so that its corners are not cut off.
    painter.translate(4, 4);
    painter.rotate(45);
    // Along the pen from its tip at the origin.
    painter.setBrush(erase ? QColor(0xF4, 0xA6, 0xB8) : QColor(0xFF, 0xE0, 0x00));
    if (erase)
        painter.drawRect(QRectF(0.5, -4.5, 10, 9));
    else
        painter.drawPolygon(QPolygonF({ { 0.5, -2.5 }, { 8.5, -4.5 }, { 8.5, 4.5 }, { 0.5, 2.5 } }));
    painter.setBrush(erase ? QColor(0x40, 0x60, 0xA0) : QColor(0x50, 0x50, 0x50));
    painter.drawRect(QRectF(erase ? 10.5 : 8.5, -4.5, erase ? 24 : 26, 9));
    return image;
}

// A picture a page may ask for by name, with its type: the program's
// annotation pictures and the page tools'; empty for any other name.
QByteArray PagePicture(const QString& name, QByteArray* type = nullptr)
{
    if (OxIsAnnotationImageName(name)) {
        QFile picture(QStringLiteral(":/annotations/") + name);
        if (type)
            *type = QByteArrayLiteral("image/gif");
        return picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
    }
    static const QHash<QString, QByteArray> tools = [] {
        QHash<QString, QByteArray> drawn;
        for (const char* tool : { OxHighlightCursorImage, OxEraseCursorImage, OxDragIconImage }) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            DrawToolPicture(QLatin1String(tool)).save(&buffer, "PNG");
            drawn.insert(QLatin1String(tool), bytes);
        }
        return drawn;
    }();
    if (type)
        *type = QByteArrayLiteral("image/png");
    return tools.value(name);
}

class TOxAnnotationImageHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // Only a picture of the program's own set, by its bare name.
        const QString name = job->requestUrl().path().section(QLatin1Char('/'), -1);
        QByteArray type;
        const QByteArray picture = PagePicture(name, &type);
        if (picture.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* reply = new QBuffer(job);
        reply->setData(picture);
        job->reply(type, reply);
    }
};

const QString InlineBase = QStringLiteral("data:");

} // namespace

void OxRegisterAnnotationImageScheme()
{
    if (QWebEngineUrlScheme::schemeByName(OxAnnotationImageScheme).name() == OxAnnotationImageScheme)
        return;
    QWebEngineUrlScheme scheme(OxAnnotationImageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Secure, so that an https page does not block it as mixed content; not
    // local, so that a web page may show it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void OxInstallAnnotationImages(QWebEngineProfile* profile)
{
    if (!profile || profile->urlSchemeHandler(OxAnnotationImageScheme))
        return;
    profile->installUrlSchemeHandler(OxAnnotationImageScheme, new TOxAnnotationImageHandler(profile));
}

QString OxAnnotationImagesBasePath(const QUrl& pageLocation)
{
    if (OxIsPageArchiveUrl(pageLocation))
        return InlineBase;
    if (!pageLocation.isLocalFile())
        return QLatin1String(OxAnnotationImageScheme) + QLatin1Char(':');
    // Written once a process; a picture that cannot be written shows as
    // missing, the page as it is.
    static const QString folder = [] {
        const QString path = JoinPath(GetTmpDir(), QStringLiteral("AnnotationImages"));
        if (!ForceDirectories(path, true))
            return path;
        QStringList names { QLatin1String(OxHighlightCursorImage), QLatin1String(OxEraseCursorImage),
            QLatin1String(OxDragIconImage) };
        for (const TOxAnnotationImageItem& item : OxAnnotationImageItems())
            names << item.Value;
        for (const QString& name : names)
            if (const QByteArray picture = PagePicture(name); !picture.isEmpty())
                OxTryWriteWholeFile(JoinPath(path, name), picture);
        return path;
    }();
    return QUrl::fromLocalFile(folder).toString();
}

QString OxAnnotationImagePageSource(const QString& source)
{
    if (!source.startsWith(InlineBase))
        return source;
    QByteArray type;
    const QByteArray picture = PagePicture(source.section(QLatin1Char('/'), -1), &type);
    if (picture.isEmpty())
        return {};
    return QStringLiteral("data:") + QString::fromLatin1(type) + QStringLiteral(";base64,")
        + QString::fromLatin1(picture.toBase64());
}

void OxSetPagePictures(TOxHighlighter& highlighter, const QUrl& pageLocation)
{
    highlighter.AnnImagesBasePath = OxAnnotationImagesBasePath(pageLocation);
    highlighter.CursorPath = JoinPath(highlighter.AnnImagesBasePath, QLatin1String(OxHighlightCursorImage));
    highlighter.EraseCursorPath = JoinPath(highlighter.AnnImagesBasePath, QLatin1String(OxEraseCursorImage));
    highlighter.DragIcon = JoinPath(highlighter.AnnImagesBasePath, QLatin1String(OxDragIconImage));
}
