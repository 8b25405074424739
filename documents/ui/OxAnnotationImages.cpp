#include "OxAnnotationImages.h"

#include "IEHighlighter.h"
#include "OxHighlightActionRules.h"
#include "OxOfflineCache.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

class TOxAnnotationImageHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // Only a picture of the program's own set, by its bare name.
        const QString name = job->requestUrl().path().section(QLatin1Char('/'), -1);
        QFile picture(QStringLiteral(":/annotations/") + name);
        if (!OxIsAnnotationImageName(name) || !picture.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* reply = new QBuffer(job);
        reply->setData(picture.readAll());
        job->reply(QByteArrayLiteral("image/gif"), reply);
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
        for (const TOxAnnotationImageItem& item : OxAnnotationImageItems()) {
            QFile picture(QStringLiteral(":/annotations/") + item.Value);
            if (picture.open(QIODevice::ReadOnly))
                OxTryWriteWholeFile(JoinPath(path, item.Value), picture.readAll());
        }
        return path;
    }();
    return QUrl::fromLocalFile(folder).toString();
}

QString OxAnnotationImagePageSource(const QString& source)
{
    if (!source.startsWith(InlineBase))
        return source;
    const QString name = source.section(QLatin1Char('/'), -1);
    QFile picture(QStringLiteral(":/annotations/") + name);
    if (!OxIsAnnotationImageName(name) || !picture.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(picture.readAll().toBase64());
}
