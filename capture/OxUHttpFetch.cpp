#include "OxUHttpFetch.h"

#include "OxUDebugLog.h"
#include "OxUToolsDate.h"

#include <QUrl>

#include <curl/curl.h>
#include <mutex>

namespace {

const char* const UserAgent = "Corvelle/2.2";
// Every scheme but these is refused, also as the target of a redirect.
const char* const AllowedProtocols = "http,https";
// Negotiate is left out on purpose: it would offer the user's Kerberos
// tickets to any server that asks.
constexpr unsigned long AuthMethods = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;
// A server that sends more is not answering a HEAD request sensibly.
constexpr qsizetype MaxHeaderCount = 1000;
// Rounds of asking the user for credentials before giving up.
constexpr int MaxCredentialPrompts = 5;
constexpr int DebugLogLevel = 3;

void EnsureCurlInitialised()
{
    // Never cleaned up: handles of other threads may outlive any owner.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CollectHeader(char* buffer, size_t size, size_t count, void* userData)
{
    auto* response = static_cast<TOxHttpResponse*>(userData);
    const size_t length = size * count;
    QByteArray line(buffer, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // Each response (interim, challenge, redirect, final) starts a new set.
        response->Headers.clear();
        return length;
    }
    if (line.isEmpty() || response->Headers.size() >= MaxHeaderCount)
        return length;
    if ((line[0] == ' ' || line[0] == '\t') && !response->Headers.isEmpty()) {
        QByteArray& value = response->Headers.last().second;
        value += ' ' + line.trimmed();
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        response->Headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    return length;
}

bool IsSuccess(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

} // namespace

bool TOxHttpResponse::HasHeader(const QByteArray& name) const
{
    for (const auto& header : Headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray TOxHttpResponse::Header(const QByteArray& name) const
{
    for (auto it = Headers.crbegin(); it != Headers.crend(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

struct TOxHttpFetch::TImpl {
    CURL* Handle = nullptr;
    QByteArray Url;
    QByteArray UserName;
    QByteArray Password;
    QByteArray ProxyUserName;
    QByteArray ProxyPassword;
    QByteArray UserAgent;
    long ConnectTimeoutMs = DefaultConnectTimeoutMs;
    long TimeoutMs = DefaultTimeoutMs;
};

TOxHttpFetch::TOxHttpFetch()
    : F(std::make_unique<TImpl>())
{
    EnsureCurlInitialised();
    F->Handle = curl_easy_init();
}

TOxHttpFetch::~TOxHttpFetch()
{
    if (F->Handle)
        curl_easy_cleanup(F->Handle);
}

void TOxHttpFetch::SetUrl(const QString& url)
{
    F->Url = url.trimmed().toUtf8();
}

QString TOxHttpFetch::GetUrl() const
{
    return QString::fromUtf8(F->Url);
}

void TOxHttpFetch::SetServerCredentials(const QString& userName, const QString& password)
{
    F->UserName = userName.toUtf8();
    F->Password = password.toUtf8();
}

void TOxHttpFetch::SetProxyCredentials(const QString& userName, const QString& password)
{
    F->ProxyUserName = userName.toUtf8();
    F->ProxyPassword = password.toUtf8();
}

void TOxHttpFetch::SetConnectTimeoutMs(int timeoutMs)
{
    F->ConnectTimeoutMs = timeoutMs;
}

void TOxHttpFetch::SetTimeoutMs(int timeoutMs)
{
    F->TimeoutMs = timeoutMs;
}

void TOxHttpFetch::SetUserAgent(const QString& userAgent)
{
    F->UserAgent = userAgent.toUtf8();
}

TOxHttpResponse TOxHttpFetch::Head()
{
    TOxHttpResponse response;
    if (!F->Handle) {
        response.ErrorText = QStringLiteral("The HTTP client could not be created");
        return response;
    }
    CURL* handle = F->Handle;
    // A reset keeps the connection cache, so a retry with credentials reuses the connection.
    curl_easy_reset(handle);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, F->Url.constData());
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, AllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, AllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, long(MaxRedirects));
    // Credentials stay with the host they were given for, whatever a redirect says.
    curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, F->ConnectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, F->TimeoutMs);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, F->UserAgent.isEmpty() ? UserAgent : F->UserAgent.constData());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response);
    if (!F->UserName.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, F->UserName.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, F->Password.constData());
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, AuthMethods);
    }
    if (!F->ProxyUserName.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, F->ProxyUserName.constData());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, F->ProxyPassword.constData());
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, AuthMethods);
    }

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        response.Headers.clear();
        response.ErrorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result)).trimmed();
        return response;
    }
    long statusCode = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &statusCode);
    response.Completed = true;
    response.StatusCode = int(statusCode);
    return response;
}

QString HttpUrlForLog(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return QStringLiteral("(address)");
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified)
{
    TOxHttpFetch fetch;
    fetch.SetUrl(request.Url);
    for (int prompts = 0;; ++prompts) {
        fetch.SetServerCredentials(request.ServerUserName, request.ServerPassword);
        fetch.SetProxyCredentials(request.ProxyUserName, request.ProxyPassword);
        const TOxHttpResponse response = fetch.Head();
        if (!response.Completed) {
            DebugLog(QStringLiteral("HTTP HEAD %1 failed: %2").arg(HttpUrlForLog(request.Url), response.ErrorText),
                DebugLogLevel);
            return false;
        }
        if (IsSuccess(response.StatusCode)) {
            bool ok = false;
            const qint64 length = response.Header("Content-Length").toLongLong(&ok);
            size = ok && length >= 0 ? length : 0;
            lastModified = response.HasHeader("Last-Modified")
                ? Rfc822StrToDateTime(QString::fromLatin1(response.Header("Last-Modified")))
                : TOxDateTime();
            return true;
        }
        QString userName;
        QString password;
        const bool mayPrompt = prompts < MaxCredentialPrompts;
        if (response.StatusCode == 401 && mayPrompt && request.OnPromptServerCredentials) {
            userName = request.ServerUserName;
            password = request.ServerPassword;
            if (!request.OnPromptServerCredentials(request.Url, userName, password) || userName.isEmpty())
                return false;
            request.ServerUserName = userName;
            request.ServerPassword = password;
            request.ServerCredentialsEntered = true;
            continue;
        }
        if (response.StatusCode == 407 && mayPrompt && request.OnPromptProxyCredentials) {
            userName = request.ProxyUserName;
            password = request.ProxyPassword;
            if (!request.OnPromptProxyCredentials(request.Url, userName, password) || userName.isEmpty())
                return false;
            request.ProxyUserName = userName;
            request.ProxyPassword = password;
            request.ProxyCredentialsEntered = true;
            continue;
        }
        DebugLog(
            QStringLiteral("HTTP HEAD %1 answered status %2").arg(HttpUrlForLog(request.Url)).arg(response.StatusCode),
            DebugLogLevel);
        return false;
    }
}
