/*
 * Fetches the bytes behind a URL and hands them to a callback on the UI thread. Local files and
 * data URLs are read at once, http and https on a detached thread, and other schemes fail. Each
 * path ends by posting to the message window, whose handler calls done.
 */
#include "OxPageFetch.h"

#include "OxUHttpFetch.h"
#include "OxUiThread.h"

#include <QFile>
#include <QPointer>

#include <memory>
#include <thread>

namespace {

// "data:[type][;base64],payload"
bool DecodeDataUrl(const QUrl& url, QByteArray& body)
{
    const QByteArray text = url.toEncoded();
    const int comma = text.indexOf(',');
    if (comma < 0)
        return false;
    const QByteArray head = text.left(comma);
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
    // For "data:text/plain;base64,SGk=" the head ends in ";base64" and the payload "SGk=" decodes
    // to "Hi". Malformed base64 fails and leaves body untouched.
    if (head.endsWith(";base64")) {
        const auto decoded = QByteArray::fromBase64Encoding(payload);
        if (!decoded)
            return false;
        body = *decoded;
    } else
        body = payload;
    return true;
}

} // namespace

void OxFetchPageUrl(QObject* owner, const QUrl& url, const QString& userName, const QString& password,
    std::function<void(const QByteArray& body, bool ok)> done)
{
    // One message window per fetch: it lives on the UI thread and takes the
    // answer there, also for what needs no thread.
    auto* window = new TOxMessageWindow({}, owner);
    auto body = std::make_shared<QByteArray>();
    auto ok = std::make_shared<bool>(false);
    QPointer<QObject> watched(owner);
    window->SetHandler([window, body, ok, done, watched](int, quintptr, qintptr) {
        // An owner that is gone gets no answer.
        if (watched)
            done(*body, *ok);
        window->deleteLater();
        return qintptr(0);
    });
    const TOxWindowHandle handle = window->Handle();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        if (url.isLocalFile()) {
            QFile file(url.toLocalFile());
            *ok = file.open(QIODevice::ReadOnly);
            if (*ok)
                *body = file.readAll();
        } else if (scheme == QLatin1String("data"))
            *ok = DecodeDataUrl(url, *body);
        handle.PostMessage(WM_USER + 1);
        return;
    }
    // The thread shares body and ok with the window's handler, so they outlive this call. It fills
    // both before posting.
    std::thread([handle, body, ok, address = url.toString(), userName, password] {
        TOxHttpGetParams params;
        params.Url = address;
        params.UserName = userName;
        params.Password = password;
        params.NoUi = true;
        QString contentType;
        try {
            *ok = HttpGetToString(params, contentType, *body);
        } catch (...) {
            *ok = false;
        }
        handle.PostMessage(WM_USER + 1);
    }).detach();
}
