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

int CheckAbort(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool*>(userData)->load() ? 1 : 0;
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
    bool HttpsOnly = false;
    QByteArray CaFile;
    const std::atomic_bool* Abort = nullptr;

    // The options every request shares; the caller adds its own and performs.
    void Prepare(TOxHttpResponse& response, char* errorBuffer);
    // Performs the prepared request and fills the outcome.
    void Perform(TOxHttpResponse& response, const char* errorBuffer);
};

void TOxHttpFetch::TImpl::Prepare(TOxHttpResponse& response, char* errorBuffer)
{
    // A reset keeps the connection cache, so a retry with credentials reuses the connection.
    curl_easy_reset(Handle);
    const char* protocols = HttpsOnly ? "https" : AllowedProtocols;
    curl_easy_setopt(Handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(Handle, CURLOPT_URL, Url.constData());
    curl_easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(Handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(Handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(Handle, CURLOPT_MAXREDIRS, long(MaxRedirects));
    // Credentials stay with the host they were given for, whatever a redirect says.
    curl_easy_setopt(Handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(Handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(Handle, CURLOPT_TIMEOUT_MS, TimeoutMs);
    curl_easy_setopt(Handle, CURLOPT_USERAGENT, UserAgent.isEmpty() ? ::UserAgent : UserAgent.constData());
    curl_easy_setopt(Handle, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(Handle, CURLOPT_HEADERDATA, &response);
    if (!CaFile.isEmpty())
        curl_easy_setopt(Handle, CURLOPT_CAINFO, CaFile.constData());
    if (Abort) {
        curl_easy_setopt(Handle, CURLOPT_XFERINFOFUNCTION, &CheckAbort);
        curl_easy_setopt(Handle, CURLOPT_XFERINFODATA, Abort);
        curl_easy_setopt(Handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (!UserName.isEmpty()) {
        curl_easy_setopt(Handle, CURLOPT_USERNAME, UserName.constData());
        curl_easy_setopt(Handle, CURLOPT_PASSWORD, Password.constData());
        curl_easy_setopt(Handle, CURLOPT_HTTPAUTH, AuthMethods);
    }
    if (!ProxyUserName.isEmpty()) {
        curl_easy_setopt(Handle, CURLOPT_PROXYUSERNAME, ProxyUserName.constData());
        curl_easy_setopt(Handle, CURLOPT_PROXYPASSWORD, ProxyPassword.constData());
        curl_easy_setopt(Handle, CURLOPT_PROXYAUTH, AuthMethods);
    }
}

void TOxHttpFetch::TImpl::Perform(TOxHttpResponse& response, const char* errorBuffer)
{
    const CURLcode result = curl_easy_perform(Handle);
    if (result != CURLE_OK) {
        response.Headers.clear();
        response.ErrorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result)).trimmed();
        return;
    }
    long statusCode = 0;
    curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &statusCode);
    response.Completed = true;
    response.StatusCode = int(statusCode);
}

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

void TOxHttpFetch::SetHttpsOnly(bool httpsOnly)
{
    F->HttpsOnly = httpsOnly;
}

void TOxHttpFetch::SetAbortFlag(const std::atomic_bool* abort)
{
    F->Abort = abort;
}

void TOxHttpFetch::SetCaFile(const QString& caFile)
{
    F->CaFile = caFile.toLocal8Bit();
}

TOxHttpResponse TOxHttpFetch::Head()
{
    TOxHttpResponse response;
    if (!F->Handle) {
        response.ErrorText = QStringLiteral("The HTTP client could not be created");
        return response;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(response, errorBuffer);
    curl_easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
    F->Perform(response, errorBuffer);
    return response;
}

namespace {

struct TBodySink {
    QByteArray* Body;
    qint64 MaxBytes;
};

size_t CollectBody(char* buffer, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<TBodySink*>(userData);
    const size_t length = size * count;
    if (sink->Body->size() + qint64(length) > sink->MaxBytes)
        return 0; // makes libcurl end the transfer with a write error
    sink->Body->append(buffer, qsizetype(length));
    return length;
}

} // namespace

TOxHttpResponse TOxHttpFetch::Get(QByteArray& body, qint64 maxBytes)
{
    body.clear();
    TOxHttpResponse response;
    if (!F->Handle) {
        response.ErrorText = QStringLiteral("The HTTP client could not be created");
        return response;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(response, errorBuffer);
    TBodySink sink { &body, maxBytes };
    curl_easy_setopt(F->Handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(F->Handle, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(F->Handle, CURLOPT_WRITEDATA, &sink);
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(F->Handle, CURLOPT_HTTPHEADER, headers);
    F->Perform(response, errorBuffer);
    curl_easy_setopt(F->Handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (!response.Completed)
        body.clear();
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
