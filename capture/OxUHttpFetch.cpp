/*
 * Sends HEAD and GET requests through libcurl, whose functions are reached through a table loaded
 * at run time. The fetch class keeps one curl handle and a set of stored options; each request
 * resets the handle, applies those options, adds its own and then performs. Above it, RunGet
 * repeats a request while a server or proxy asks for credentials, and the public functions turn
 * its answer into a body, a stream, parsed headers or a size and date. Failures do not raise here:
 * they come back as false, with a code for OxSetLastError and a text kept per thread. The default
 * user agent and body limit are shared by the whole program and guarded by a lock and an atomic.
 */
#include "OxUHttpFetch.h"

#include "OxHTMLUtils.h"
#include "OxStreams.h"
#include "OxUCryptEngine.h"
#include "OxUCurlApi.h"
#include "OxUDebugLog.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUWorkOffline.h"

#include <QUrl>

#include <curl/curl.h>
#include <mutex>

namespace {

// The agent of the browser engine the program shows pages with.
const char* const BrowserEngineAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                       "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36";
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

// False, with the reason, when libcurl cannot be loaded.
bool EnsureCurlInitialised(QString& errorText)
{
    // The library has to be loaded first, because global_init below is itself reached through
    // OxCurlApi().
    if (!OxCurlLibrary().Load()) {
        errorText = OxCurlLibrary().ErrorText();
        return false;
    }
    // Never cleaned up: handles of other threads may outlive any owner.
    static std::once_flag once;
    // Fetches may start on several threads at once; call_once lets one of them initialise libcurl
    // while the others wait for it to finish.
    std::call_once(once, [] { OxCurlApi().global_init(CURL_GLOBAL_DEFAULT); });
    return true;
}

// libcurl calls this for each header line, with a buffer that is not null-terminated. A return
// value other than the length makes libcurl fail the transfer, so lines that are ignored still
// return it.
size_t CollectHeader(char* buffer, size_t size, size_t count, void* userData)
{
    auto* response = static_cast<TOxHttpResponse*>(userData);
    const size_t length = size * count;
    QByteArray line(buffer, qsizetype(length));
    // Without its line end, the blank line that closes a header block becomes empty and is skipped
    // further down.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // Each response (interim, challenge, redirect, final) starts a new set.
        response->Headers.clear();
        // "HTTP/1.1 404 Not Found": the reason after the code.
        const QList<QByteArray> parts = line.split(' ');
        // For "HTTP/1.1 404 Not Found" the first two parts have 8 and 3 characters, so with two
        // spaces the reason starts at 13 and keeps its inner space. A status line without a reason
        // gives an empty text.
        response->StatusText = parts.size() > 2
            ? QString::fromLatin1(line.mid(parts[0].size() + parts[1].size() + 2)).trimmed()
            : QString();
        return length;
    }
    // Lines beyond the limit are dropped, but the transfer goes on. The test comes before the
    // folding branch, so a full list no longer grows its last value either.
    if (line.isEmpty() || response->Headers.size() >= MaxHeaderCount)
        return length;
    // A line that starts with a blank continues the previous header: "X: a" followed by "  b" is
    // stored as the value "a b".
    if ((line[0] == ' ' || line[0] == '\t') && !response->Headers.isEmpty()) {
        QByteArray& value = response->Headers.last().second;
        value += ' ' + line.trimmed();
        return length;
    }
    // Only the first colon separates, so a value such as an address keeps its own colons. A line
    // with no colon, or with nothing before it, is ignored.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        response->Headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    return length;
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which NetworkErrorCode
// turns into 12017. The flag is atomic so that another thread can set it while the transfer runs.
int CheckAbort(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool*>(userData)->load() ? 1 : 0;
}

bool IsSuccess(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

} // namespace

// Tells a missing header from one with an empty value, which Header() alone cannot do.
bool TOxHttpResponse::HasHeader(const QByteArray& name) const
{
    for (const auto& header : Headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Searches from the end, so the last of several headers with the same name wins. A missing header
// gives an empty array.
QByteArray TOxHttpResponse::Header(const QByteArray& name) const
{
    for (auto it = Headers.crbegin(); it != Headers.crend(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

// Holds the options between requests, since the handle itself is reset each time. Setters only
// change these fields; a new value takes effect at the next Prepare.
struct TOxHttpFetch::TImpl {
    CURL* Handle = nullptr;
    QByteArray Url;
    QByteArray UserName;
    QByteArray Password;
    QByteArray ProxyUserName;
    QByteArray ProxyPassword;
    QByteArray UserAgent;
    long ConnectTimeoutMs = DefaultConnectTimeoutMs;
    // Limits the whole transfer, body included, and not only the wait for the first byte.
    long TimeoutMs = DefaultTimeoutMs;
    bool HttpsOnly = false;
    QByteArray CaFile;
    // Borrowed: the flag must outlive each request that uses it. Null means that no abort check is
    // installed.
    const std::atomic_bool* Abort = nullptr;
    QStringList AcceptTypes;
    // Read by Get alone; a HEAD request adds no cache headers.
    bool Reload = true;
    // A mask of the schemes libcurl may use with the host. It starts with each one in AuthMethods,
    // and AnswerChallenge narrows it to one when it recognises an offer.
    unsigned long HostAuth = AuthMethods;
    unsigned long ProxyAuth = AuthMethods;
    // Set by a 401 and not taken back, so later requests of this object keep sending the server
    // credentials. ProxyChallenged does the same for a 407.
    bool HostChallenged = false;
    bool ProxyChallenged = false;
    // While true, credentials are handed to libcurl from the first request on. AnswerChallenge
    // switches it off, after which each set waits for its own challenge.
    bool PreemptiveAuth = true;
    // Why there is no handle.
    QString CreateError = QStringLiteral("The HTTP client could not be created");
    // The address the last transfer ended at after redirects; empty until a request has run.
    QByteArray EffectiveUrl;
    // Owned here. libcurl keeps only the pointer, so the list must stay alive until the transfer
    // is over; the next Prepare or the destructor frees it.
    curl_slist* RequestHeaders = nullptr;

    // The options every request shares; the caller adds its own and performs.
    void Prepare(TOxHttpResponse& response, char* errorBuffer);
    // Performs the prepared request and fills the outcome.
    void Perform(TOxHttpResponse& response, const char* errorBuffer);
};

// Builds the request from nothing, so options a caller sets beforehand are lost. libcurl keeps
// pointers to the response and the error buffer, so both must live until Perform returns; the
// buffer needs CURL_ERROR_SIZE bytes.
void TOxHttpFetch::TImpl::Prepare(TOxHttpResponse& response, char* errorBuffer)
{
    // A reset keeps the connection cache, so a retry with credentials reuses the connection.
    OxCurlApi().easy_reset(Handle);
    // The reset has made the handle forget this list, so it can be freed before a new one is
    // built.
    OxCurlApi().slist_free_all(RequestHeaders);
    RequestHeaders = nullptr;
    EffectiveUrl.clear();
    const char* protocols = HttpsOnly ? "https" : AllowedProtocols;
    OxCurlApi().easy_setopt(Handle, CURLOPT_ERRORBUFFER, errorBuffer);
    OxCurlApi().easy_setopt(Handle, CURLOPT_URL, Url.constData());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    OxCurlApi().easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L);
    OxCurlApi().easy_setopt(Handle, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects have a protocol list of their own in libcurl. Giving it the same value makes an
    // HTTPS-only fetch fail when a page redirects to plain HTTP.
    OxCurlApi().easy_setopt(Handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    OxCurlApi().easy_setopt(Handle, CURLOPT_FOLLOWLOCATION, 1L);
    OxCurlApi().easy_setopt(Handle, CURLOPT_MAXREDIRS, long(MaxRedirects));
    // Credentials stay with the host they were given for, whatever a redirect says.
    OxCurlApi().easy_setopt(Handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    OxCurlApi().easy_setopt(Handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    OxCurlApi().easy_setopt(Handle, CURLOPT_TIMEOUT_MS, TimeoutMs);
    // libcurl copies string options, so this local may go out of scope before the request is
    // performed.
    const QByteArray agent = UserAgent.isEmpty() ? GetDefaultUserAgent().toUtf8() : UserAgent;
    OxCurlApi().easy_setopt(Handle, CURLOPT_USERAGENT, agent.constData());
    OxCurlApi().easy_setopt(Handle, CURLOPT_HEADERFUNCTION, &CollectHeader);
    OxCurlApi().easy_setopt(Handle, CURLOPT_HEADERDATA, &response);
    // With no file set, libcurl's own default authorities stay in force.
    if (!CaFile.isEmpty())
        OxCurlApi().easy_setopt(Handle, CURLOPT_CAINFO, CaFile.constData());
    if (Abort) {
        OxCurlApi().easy_setopt(Handle, CURLOPT_XFERINFOFUNCTION, &CheckAbort);
        OxCurlApi().easy_setopt(Handle, CURLOPT_XFERINFODATA, Abort);
        // libcurl calls the progress function only when progress is switched on, and it is off
        // after a reset; without this line the abort flag would never be looked at.
        OxCurlApi().easy_setopt(Handle, CURLOPT_NOPROGRESS, 0L);
    }
    // Several schemes make libcurl wait for the challenge before it sends
    // anything; one scheme picked from a challenge sends at once.
    if (!UserName.isEmpty() && (PreemptiveAuth || HostChallenged)) {
        OxCurlApi().easy_setopt(Handle, CURLOPT_USERNAME, UserName.constData());
        OxCurlApi().easy_setopt(Handle, CURLOPT_PASSWORD, Password.constData());
        OxCurlApi().easy_setopt(Handle, CURLOPT_HTTPAUTH, HostAuth);
    }
    // Judged apart from the host: a 407 releases the proxy credentials only, and the server
    // credentials still wait for a 401.
    if (!ProxyUserName.isEmpty() && (PreemptiveAuth || ProxyChallenged)) {
        OxCurlApi().easy_setopt(Handle, CURLOPT_PROXYUSERNAME, ProxyUserName.constData());
        OxCurlApi().easy_setopt(Handle, CURLOPT_PROXYPASSWORD, ProxyPassword.constData());
        OxCurlApi().easy_setopt(Handle, CURLOPT_PROXYAUTH, ProxyAuth);
    }
    if (!AcceptTypes.isEmpty())
        RequestHeaders = OxCurlApi().slist_append(
            RequestHeaders, ("Accept: " + AcceptTypes.join(QStringLiteral(", ")).toUtf8()).constData());
}

namespace {

// The network error code that names a libcurl failure.
int NetworkErrorCode(CURLcode result)
{
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return 12002;
    case CURLE_URL_MALFORMAT:
        return 12005;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return 12006;
    case CURLE_COULDNT_RESOLVE_HOST:
        return 12007;
    case CURLE_ABORTED_BY_CALLBACK:
        return 12017;
    case CURLE_COULDNT_CONNECT:
        return 12029;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return 12030;
    case CURLE_TOO_MANY_REDIRECTS:
        return 12156;
    case CURLE_SSL_CONNECT_ERROR:
        return 12157;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return 12165;
    case CURLE_PEER_FAILED_VERIFICATION:
        return 12169;
    case CURLE_SSL_CACERT_BADFILE:
        return 12045;
    // Also reached by the write error that CollectBody provokes for an oversized body; RunGet
    // tests BodyTooLarge first and reports that case with its own code.
    default:
        return 12152;
    }
}

} // namespace

// Completed means that an HTTP answer arrived, whatever its status: a 404 completes, with
// StatusCode 404. Only failures of the transfer itself leave it unset and fill ErrorCode and
// ErrorText.
void TOxHttpFetch::TImpl::Perform(TOxHttpResponse& response, const char* errorBuffer)
{
    // Checked here because both Head and Get pass through this method. Nothing is sent, and
    // EffectiveUrl stays empty as Prepare left it.
    if (IsWorkingOffline()) {
        response.Headers.clear();
        response.ErrorCode = 12163;
        response.ErrorText = QStringLiteral("Disconnected: the program works offline");
        return;
    }
    if (RequestHeaders)
        OxCurlApi().easy_setopt(Handle, CURLOPT_HTTPHEADER, RequestHeaders);
    const CURLcode result = OxCurlApi().easy_perform(Handle);
    // The string belongs to the handle, so it is copied into EffectiveUrl. It is read before the
    // result is tested, so a failed transfer records its address too.
    char* effective = nullptr;
    if (OxCurlApi().easy_getinfo(Handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        EffectiveUrl = effective;
    if (result != CURLE_OK) {
        // A transfer can break off after some headers have arrived; they are dropped so that
        // nobody takes them for a full answer.
        response.Headers.clear();
        response.ErrorCode = NetworkErrorCode(result);
        // libcurl does not write a detailed message for each failure. The buffer starts zeroed, so
        // an empty first character means the general text for the code is used instead.
        response.ErrorText
            = QString::fromUtf8(errorBuffer[0] ? errorBuffer : OxCurlApi().easy_strerror(result)).trimmed();
        // Without a store of authorities no secure page can be checked; say so
        // rather than blame the server.
        if (result == CURLE_SSL_CACERT_BADFILE)
            response.ErrorText
                = QStringLiteral("No certificate authorities could be read to check the site's certificate (%1)")
                      .arg(response.ErrorText);
        return;
    }
    long statusCode = 0;
    OxCurlApi().easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &statusCode);
    response.Completed = true;
    response.StatusCode = int(statusCode);
}

// When the library cannot be loaded, the handle stays null and CreateError holds the reason; Head
// and Get then return it without touching libcurl. If only easy_init fails, the default text
// remains.
TOxHttpFetch::TOxHttpFetch()
    : F(std::make_unique<TImpl>())
{
    if (EnsureCurlInitialised(F->CreateError))
        F->Handle = OxCurlApi().easy_init();
}

// Without a handle the library may not be loaded, so no libcurl function may be called. No header
// list can exist then either, because only Prepare and Get build one.
TOxHttpFetch::~TOxHttpFetch()
{
    if (!F->Handle)
        return;
    OxCurlApi().slist_free_all(F->RequestHeaders);
    OxCurlApi().easy_cleanup(F->Handle);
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

// The value is a file name that gets opened, hence the local encoding and not UTF-8 as for the
// other strings.
void TOxHttpFetch::SetCaFile(const QString& caFile)
{
    F->CaFile = caFile.toLocal8Bit();
}

void TOxHttpFetch::SetAcceptTypes(const QStringList& acceptTypes)
{
    F->AcceptTypes = acceptTypes;
}

void TOxHttpFetch::SetReload(bool reload)
{
    F->Reload = reload;
}

QString TOxHttpFetch::EffectiveUrl() const
{
    return QString::fromUtf8(F->EffectiveUrl);
}

namespace {

// The safest scheme a challenge offers; 0 when it offers none we speak.
unsigned long PickAuthScheme(const TOxHttpResponse& challenge, const QByteArray& headerName)
{
    // A server may send several challenge headers, each naming a scheme by its first word, so the
    // offers are collected before one is picked.
    unsigned long offered = 0;
    for (const auto& [name, value] : challenge.Headers) {
        if (name.compare(headerName, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray scheme = value.trimmed().split(' ').first().toLower();
        if (scheme == "digest")
            offered |= CURLAUTH_DIGEST;
        else if (scheme == "ntlm")
            offered |= CURLAUTH_NTLM;
        else if (scheme == "basic")
            offered |= CURLAUTH_BASIC;
    }
    // The order of this list is the order of preference: a server offering Basic and Digest gets
    // Digest, and Basic is used only when neither of the others is offered.
    for (const unsigned long scheme : { CURLAUTH_DIGEST, CURLAUTH_NTLM, CURLAUTH_BASIC })
        if (offered & scheme)
            return scheme;
    return 0;
}

} // namespace

// Has two uses. With a response that is neither 401 nor 407 it only stops credentials from going
// out unasked; with a real challenge it also releases the matching set for the next request. If no
// known scheme is offered, the full mask is restored and libcurl chooses.
void TOxHttpFetch::AnswerChallenge(const TOxHttpResponse& challenge)
{
    F->PreemptiveAuth = false;
    if (challenge.StatusCode == 401) {
        const unsigned long scheme = PickAuthScheme(challenge, "WWW-Authenticate");
        F->HostAuth = scheme ? scheme : AuthMethods;
        F->HostChallenged = true;
    } else if (challenge.StatusCode == 407) {
        const unsigned long scheme = PickAuthScheme(challenge, "Proxy-Authenticate");
        F->ProxyAuth = scheme ? scheme : AuthMethods;
        F->ProxyChallenged = true;
    }
}

TOxHttpResponse TOxHttpFetch::Head()
{
    TOxHttpResponse response;
    if (!F->Handle) {
        response.ErrorText = F->CreateError;
        return response;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(response, errorBuffer);
    // Has to follow Prepare, whose reset would wipe it.
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
    F->Perform(response, errorBuffer);
    return response;
}

namespace {

// Carries the limit into the callback and the verdict back: libcurl reports just a write error, so
// TooLarge is what tells an exceeded limit from other failures.
struct TBodySink {
    QByteArray* Body;
    qint64 MaxBytes;
    bool TooLarge = false;
};

size_t CollectBody(char* buffer, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<TBodySink*>(userData);
    const size_t length = size * count;
    // A chunk is taken whole or not at all. With a limit of 100 and 90 bytes stored, 10 more are
    // accepted and 11 are refused.
    if (sink->Body->size() + qint64(length) > sink->MaxBytes) {
        sink->TooLarge = true;
        return 0; // makes libcurl end the transfer with a write error
    }
    sink->Body->append(buffer, qsizetype(length));
    return length;
}

} // namespace

// After a failed transfer the body is empty, never partial. A completed answer with an error
// status keeps its body, so the caller must look at StatusCode.
TOxHttpResponse TOxHttpFetch::Get(QByteArray& body, qint64 maxBytes)
{
    body.clear();
    TOxHttpResponse response;
    if (!F->Handle) {
        response.ErrorText = F->CreateError;
        return response;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(response, errorBuffer);
    TBodySink sink { &body, maxBytes };
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_HTTPGET, 1L);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_WRITEFUNCTION, &CollectBody);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_WRITEDATA, &sink);
    // Appended after Prepare, which frees the old list and may have put an Accept header into the
    // new one. Perform attaches the finished list.
    if (F->Reload) {
        F->RequestHeaders = OxCurlApi().slist_append(F->RequestHeaders, "Cache-Control: no-cache");
        F->RequestHeaders = OxCurlApi().slist_append(F->RequestHeaders, "Pragma: no-cache");
    }
    F->Perform(response, errorBuffer);
    if (!response.Completed) {
        response.BodyTooLarge = sink.TooLarge;
        body.clear();
    }
    return response;
}

// Keeps scheme, host, port and path, and drops the parts that may carry passwords or tokens. Text
// that does not parse or has no scheme is replaced by a fixed word, since it cannot be split
// reliably.
QString HttpUrlForLog(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return QStringLiteral("(address)");
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Wraps the simple prompts of the request in the callbacks RunGet expects. Accepted credentials
// are written back to the request, even if the fetch then fails; size and lastModified change only
// on success.
bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified)
{
    TOxHttpGetParams params;
    params.Url = request.Url;
    params.UserName = request.ServerUserName;
    params.Password = request.ServerPassword;
    params.ProxyUserName = request.ProxyUserName;
    params.ProxyPassword = request.ProxyPassword;
    // Offers the request's stored credentials as the starting values, so a repeated prompt shows
    // what was entered last. An empty user name counts as a refusal, and nothing is stored then.
    const auto forward = [](const auto& prompt, QString& userName, QString& password, bool& entered, const QString& url,
                             QString& user, QString& pass) {
        if (!prompt)
            return false;
        user = userName;
        pass = password;
        if (!prompt(url, user, pass) || user.isEmpty())
            return false;
        userName = user;
        password = pass;
        entered = true;
        return true;
    };
    // A user who keeps typing a wrong password is asked a bounded number of times.
    int prompts = 0;
    // Without a prompt the callback stays unset, and RunGet gives up at a challenge it cannot
    // answer. The counter is shared by server and proxy: three server prompts leave two for the
    // proxy, and the sixth call returns false without asking.
    if (request.OnPromptServerCredentials)
        params.OnServerCredentials = [&](const QString& url, QString& user, QString& pass, bool, void*, bool&, void*) {
            return ++prompts <= MaxCredentialPrompts
                && forward(request.OnPromptServerCredentials, request.ServerUserName, request.ServerPassword,
                    request.ServerCredentialsEntered, url, user, pass);
        };
    if (request.OnPromptProxyCredentials)
        params.OnProxyCredentials = [&](const QString& url, QString& user, QString& pass, bool, void*, bool&, void*) {
            return ++prompts <= MaxCredentialPrompts
                && forward(request.OnPromptProxyCredentials, request.ProxyUserName, request.ProxyPassword,
                    request.ProxyCredentialsEntered, url, user, pass);
        };
    qint64 foundSize = 0;
    TOxDateTime foundDate;
    if (!HttpGetSizeAndDate(params, foundSize, foundDate))
        return false;
    size = foundSize;
    lastModified = foundDate;
    return true;
}

// ---- HTTP GET with credentials callbacks ----

namespace {

constexpr qint32 AccessDenied = qint32(0x80070005);
// "The file size exceeds the limit allowed."
constexpr quint32 ErrorFileTooLarge = 223;
constexpr qint64 DefaultBodyLimit = 256 * 1024 * 1024;

std::mutex SettingsLock;
// Returns a reference to the shared string, so callers must hold SettingsLock for as long as they
// use it.
QString& DefaultUserAgent()
{
    static QString agent = QString::fromLatin1(BrowserEngineAgent);
    return agent;
}
std::atomic<qint64> BodyLimit { DefaultBodyLimit };

// Each thread sees the text of its own requests only, so it must be read on the thread that made
// the request and before that thread starts another.
thread_local QString tLastErrorText;

// Scheme, host and port: where credentials may go.
QString Origin(const QString& url)
{
    const QUrl parsed(url);
    // A missing port is filled in from the scheme, so an https address without a port and the same
    // one with port 443 compare equal. Case is ignored in scheme and host.
    return parsed.scheme().toLower() + u'|' + parsed.host().toLower() + u'|'
        + QString::number(
            parsed.port(parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

enum TGetKind { gkBody, gkHeaders };

// One request with the challenge rounds; the answer of the last send.
bool RunGet(const TOxHttpGetParams& params, TGetKind kind, TOxHttpResponse& response, QByteArray& body)
{
    // Clears what an earlier request left behind, so that an old error is not taken for one of
    // this call.
    OxSetLastError(0);
    tLastErrorText.clear();
    QString url = params.Url.trimmed();
    CanonicalizeUrlInPlace(url);
    QString userName = params.UserName;
    QString password = params.Password;
    // Credentials written into the address wait for a challenge like any others.
    QUrl parsed(url);
    // Credentials given in the parameters win over those in the address. The address is stripped
    // in either case; otherwise libcurl would find them there and use them by itself.
    if (!parsed.userInfo().isEmpty()) {
        if (userName.isEmpty()) {
            userName = parsed.userName();
            password = parsed.password();
        }
        parsed.setUserInfo(QString());
        url = parsed.toString(QUrl::FullyEncoded);
    }
    TOxHttpFetch fetch;
    fetch.SetUrl(url);
    fetch.SetUserAgent(params.UserAgent);
    fetch.SetCaFile(params.CaFile);
    fetch.SetReload(params.Reload);
    if (kind == gkBody && params.AcceptTypes)
        fetch.SetAcceptTypes(*params.AcceptTypes);
    QString proxyUserName = params.ProxyUserName;
    QString proxyPassword = params.ProxyPassword;
    fetch.SetServerCredentials(userName, password);
    fetch.SetProxyCredentials(proxyUserName, proxyPassword);
    // Nothing goes out before a challenge asks for it.
    fetch.AnswerChallenge(TOxHttpResponse());
    // A limit of zero or less in the parameters selects the program-wide one, which is read once
    // and holds for all rounds.
    const qint64 limit = params.MaxBodyBytes > 0 ? params.MaxBodyBytes : HttpGetBodyLimit();
    const int attempts = kind == gkBody ? OxHttpGetAttempts : OxHttpGetHeadersAttempts;
    bool accessDenied = false;
    bool result = false;
    bool serverSent = false;
    bool proxySent = false;
    // Each round sends one request. With a correct password given and a server wanting Digest,
    // round one goes out without credentials and gets 401, the password is released without a
    // prompt, and round two gets 200. With a wrong one, round two gets 401 again and the callback
    // is asked.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        response = kind == gkBody ? fetch.Get(body, limit) : fetch.Head();
        // No HTTP answer arrived, so credentials cannot help and the request is not repeated.
        if (!response.Completed) {
            if (response.BodyTooLarge) {
                OxSetLastError(ErrorFileTooLarge);
                tLastErrorText = QStringLiteral("The answer of %1 is larger than the limit of %2 bytes.")
                                     .arg(HttpUrlForLog(url))
                                     .arg(limit);
            } else {
                OxSetLastError(quint32(response.ErrorCode));
                tLastErrorText = response.ErrorText;
            }
            break;
        }
        // Only 200 counts as success; a 204 or 206 ends the loop as a failure with its status in
        // the error text.
        if (response.StatusCode == 200) {
            result = true;
            break;
        }
        const bool server = response.StatusCode == 401;
        tLastErrorText = QStringLiteral("The server answered status %1.").arg(response.StatusCode);
        if (!server && response.StatusCode != 407)
            break;
        // Stays set for the rest of the call, so a failure in a later round is still reported with
        // the access-denied code, whatever ended it.
        accessDenied = true;
        // A challenge from the far end of a redirect is not the requested
        // server's: nobody is asked for credentials for it.
        if (server && Origin(fetch.EffectiveUrl()) != Origin(url))
            break;
        // References to the local copies: what the callback enters is used by the next send and is
        // there when it is asked again, while the caller's parameters stay unchanged.
        QString& user = server ? userName : proxyUserName;
        QString& pass = server ? password : proxyPassword;
        bool& sent = server ? serverSent : proxySent;
        // Credentials given with the request answer the first challenge.
        if (sent || user.isEmpty()) {
            const TOxHttpCredentialsFunc& ask = server ? params.OnServerCredentials : params.OnProxyCredentials;
            if (!ask)
                break;
            // The callback needs a reference, so this local stands in when the caller passed no
            // place to store the choice.
            bool rememberValue = false;
            bool* remember = server ? params.ServerRemember : params.ProxyRemember;
            bool& rememberRef = remember ? *remember : rememberValue;
            if (!ask(url, user, pass, server ? params.ServerPrompt : params.ProxyPrompt,
                    server ? params.ServerCallbackData : params.ProxyCallbackData, rememberRef, params.Owner)
                || user.isEmpty())
                break;
        }
        // From now on, another challenge of the same kind means that these credentials were
        // rejected, so the callback is asked for new ones.
        sent = true;
        if (server)
            fetch.SetServerCredentials(user, pass);
        else
            fetch.SetProxyCredentials(user, pass);
        // Without this the credentials just set would be held back, because the first
        // AnswerChallenge call switched off sending them unasked.
        fetch.AnswerChallenge(response);
    }
    if (!result && accessDenied)
        OxSetLastError(quint32(AccessDenied));
    if (!result)
        DebugLog(QStringLiteral("HTTP GET %1 failed: %2").arg(HttpUrlForLog(url), tLastErrorText), DebugLogLevel);
    return result;
}

QString HeaderText(const TOxHttpResponse& response, const QByteArray& name, bool& present)
{
    // A value a server bloats beyond reason counts as absent.
    constexpr qsizetype MaxValueLength = 4096;
    // A value of 4096 bytes is still accepted, one of 4097 is not. A header with an empty value
    // counts as present.
    present = response.HasHeader(name) && response.Header(name).size() <= MaxValueLength;
    return present ? QString::fromLatin1(response.Header(name)) : QString();
}

} // namespace

bool HttpGetToString(const TOxHttpGetParams& params, QString& contentType, QByteArray& body)
{
    contentType.clear();
    body.clear();
    TOxHttpResponse response;
    // RunGet leaves the page of a failed answer, such as a 404, in its buffer; a local one keeps
    // it from reaching the caller, whose body stays empty on failure.
    QByteArray received;
    if (!RunGet(params, gkBody, response, received))
        return false;
    // Passed on as the server sent it, with parameters such as the charset, unlike the type in
    // OxWebHeadersFromResponse.
    contentType = response.HasHeader("Content-Type") ? QString::fromLatin1(response.Header("Content-Type"))
                                                     : QStringLiteral("text/html");
    body = received;
    return true;
}

// The whole body is held in memory first, so a failed request writes nothing to the stream.
bool HttpGet(const TOxHttpGetParams& params, QString& contentType, TOxStream& stream)
{
    QByteArray body;
    if (!HttpGetToString(params, contentType, body))
        return false;
    stream.WriteBuffer(body);
    return true;
}

bool HttpGetHeaders(const TOxHttpGetParams& params, TOxWebHeaders& headers)
{
    TOxHttpResponse response;
    QByteArray body;
    if (!RunGet(params, gkHeaders, response, body))
        return false;
    // Takes the address as the caller gave it, not the one a redirect led to.
    headers = OxWebHeadersFromResponse(params.Url, response);
    return true;
}

TOxWebHeaders OxWebHeadersFromResponse(const QString& url, const TOxHttpResponse& response)
{
    TOxWebHeaders headers;
    headers.Url = url;
    bool ok = false;
    const qint64 length = response.Header("Content-Length").trimmed().toLongLong(&ok);
    // The field has 32 bits, so a length above 2147483647 is treated as not given: a file of
    // 3000000000 bytes reports none. A missing header fails the number parsing and ends the same
    // way.
    headers.HasContentLength = ok && length >= 0 && length <= std::numeric_limits<qint32>::max();
    headers.ContentLength = headers.HasContentLength ? qint32(length) : 0;
    // A guess from the address, kept only when the server sends no usable Content-Type.
    headers.ContentType = ContentTypeFromUrl(url);
    // This call also sets HasContentType, so it must come before the test below. "Text/HTML;
    // charset=utf-8" ends up as "text/html".
    const QString type = HeaderText(response, "Content-Type", headers.HasContentType);
    if (headers.HasContentType)
        headers.ContentType = type.section(u';', 0, 0).trimmed().toLower();
    headers.LastModified = HeaderText(response, "Last-Modified", headers.HasLastModified);
    headers.ContentBase = HeaderText(response, "Content-Base", headers.HasContentBase);
    headers.ContentEncoding = HeaderText(response, "Content-Encoding", headers.HasContentEncoding);
    headers.ETag = HeaderText(response, "ETag", headers.HasETag);
    headers.Location = HeaderText(response, "Location", headers.HasLocation);
    return headers;
}

// A size of 0 can mean an empty file or an unknown length, and a missing date gives a
// default-constructed value. Both outputs are left alone on failure.
bool HttpGetSizeAndDate(const TOxHttpGetParams& params, qint64& size, TOxDateTime& date)
{
    TOxWebHeaders headers;
    if (!HttpGetHeaders(params, headers))
        return false;
    size = headers.HasContentLength ? headers.ContentLength : 0;
    date = headers.HasLastModified ? Rfc822StrToDateTime(headers.LastModified) : TOxDateTime();
    return true;
}

QString HttpGetLastErrorText()
{
    return tLastErrorText;
}

// The copy for the caller is made while the lock is held, so a change on another thread cannot
// disturb it.
QString GetDefaultUserAgent()
{
    std::lock_guard lock(SettingsLock);
    return DefaultUserAgent();
}

void SetDefaultUserAgent(const QString& userAgent)
{
    std::lock_guard lock(SettingsLock);
    DefaultUserAgent() = userAgent;
}

qint64 HttpGetBodyLimit()
{
    return BodyLimit.load();
}

void SetHttpGetBodyLimit(qint64 maxBytes)
{
    // Zero or less restores the default. A request already running keeps the limit it read at its
    // start.
    BodyLimit.store(maxBytes > 0 ? maxBytes : DefaultBodyLimit);
}

// Fits the server callback of the GET parameters. The owner must have been a QObject pointer when
// it was turned into void*, as the cast back relies on it. Without a manager the result is false,
// which RunGet takes as a refusal.
bool OxServerCredentialsCallback(
    const QString& url, QString& userName, QString& password, bool prompt, void*, bool& remember, void* owner)
{
    TOxNetCredentialsMgr* manager = TOxNetCredentialsMgr::Instance();
    return manager
        && manager->PromptForServerCredentials(url, userName, password, prompt, remember, static_cast<QObject*>(owner));
}

// The proxy counterpart, with the same demand on the owner pointer.
bool OxProxyCredentialsCallback(
    const QString& url, QString& userName, QString& password, bool prompt, void*, bool& remember, void* owner)
{
    TOxNetCredentialsMgr* manager = TOxNetCredentialsMgr::Instance();
    return manager
        && manager->PromptForProxyCredentials(url, userName, password, prompt, remember, static_cast<QObject*>(owner));
}
