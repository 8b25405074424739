#pragma once

#include "OxDateTime.h"
#include "OxUCvServices.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TOxStream;

// What one request brought back. Headers are those of the final response
// after redirects, in the order the server sent them.
struct TOxHttpResponse {
    // False when no response arrived (no connection, time-out, refused
    // protocol, too many redirects); ErrorText then says why.
    bool Completed = false;
    bool BodyTooLarge = false;
    int StatusCode = 0;
    // The network error code (12001 to 12171) of a request that got no response.
    int ErrorCode = 0;
    QString ErrorText;
    // The reason phrase of the final response's status line.
    QString StatusText;
    QList<QPair<QByteArray, QByteArray>> Headers;

    // Names compare without regard to ASCII case; the last occurrence wins.
    bool HasHeader(const QByteArray& name) const;
    QByteArray Header(const QByteArray& name) const;
};

// The one HTTP client of the program, over libcurl: one easy handle per
// object, so each thread uses its own. Only http and https are spoken, also
// after a redirect. Credentials go to the host of the requested address only:
// a redirect to another host is followed without them. Nothing it logs holds
// a credential, a query or user information of an address.
class TOxHttpFetch {
public:
    static constexpr int DefaultConnectTimeoutMs = 30000;
    static constexpr int DefaultTimeoutMs = 120000;
    static constexpr int MaxRedirects = 10;

    TOxHttpFetch();
    ~TOxHttpFetch();
    TOxHttpFetch(const TOxHttpFetch&) = delete;
    TOxHttpFetch& operator=(const TOxHttpFetch&) = delete;

    void SetUrl(const QString& url);
    QString GetUrl() const;
    // An empty user name sends no credentials.
    void SetServerCredentials(const QString& userName, const QString& password);
    // For the proxy that libcurl takes from the environment (http_proxy ...).
    void SetProxyCredentials(const QString& userName, const QString& password);
    void SetConnectTimeoutMs(int timeoutMs);
    // Bounds the whole request, redirects included.
    void SetTimeoutMs(int timeoutMs);
    // Empty: the program's own agent.
    void SetUserAgent(const QString& userAgent);
    // Refuses every scheme but https, also as the target of a redirect.
    void SetHttpsOnly(bool httpsOnly);
    // A bundle of authorities trusted instead of the system's (empty: the system's).
    void SetCaFile(const QString& caFile);
    // The types sent in Accept (none: no Accept header of our own).
    void SetAcceptTypes(const QStringList& acceptTypes);
    // Whether Get asks for a fresh answer (no-cache); on by default.
    void SetReload(bool reload);
    // Credentials go out with the safest scheme this 401 or 407 answer offers,
    // from the next request on; before it they wait for a challenge.
    void AnswerChallenge(const TOxHttpResponse& challenge);
    // While the flag is set a running request ends at once without a response,
    // so another thread can stop a worker that is waiting on the network.
    void SetAbortFlag(const std::atomic_bool* abort);

    // The response headers of the address. Never raises for network trouble.
    TOxHttpResponse Head();
    // The body of the address. A body longer than maxBytes ends the request
    // without a response (BodyTooLarge set).
    TOxHttpResponse Get(QByteArray& body, qint64 maxBytes);
    // The address the last request ended at, after redirects.
    QString EffectiveUrl() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// An address as it may appear in a log: scheme, host, port and path, without
// user information, query or fragment.
QString HttpUrlForLog(const QString& url);

// Asks for the response headers of request.Url with the request's
// credentials; on 401 or 407 asks the matching prompt (when set) and tries
// again with what the user entered, recording that in the request. True on a
// 2xx answer: size is its Content-Length (0 when absent) and lastModified its
// Last-Modified as UTC (0 when absent). False for any other outcome, the out
// values then untouched.
bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified);

// ---- HTTP GET with credentials callbacks ----

// Answers true when it supplied credentials (normally after asking the user);
// remember tells whether the user asked to keep them.
using TOxHttpCredentialsFunc = std::function<bool(const QString& url, QString& userName, QString& password, bool prompt,
    void* callbackData, bool& remember, void* owner)>;

// The program's standard callbacks: they ask the network credentials manager
// (from any thread; the owner is the QObject the dialog centres on) and answer
// false when there is none or the user cancels.
bool OxServerCredentialsCallback(const QString& url, QString& userName, QString& password, bool prompt,
    void* callbackData, bool& remember, void* owner);
bool OxProxyCredentialsCallback(const QString& url, QString& userName, QString& password, bool prompt,
    void* callbackData, bool& remember, void* owner);

struct TOxHttpGetParams {
    QString Url;
    // Empty: the default user agent.
    QString UserAgent;
    // Sent only after the server's challenge, and only to the requested
    // scheme, host and port.
    QString UserName;
    QString Password;
    QString ProxyUserName;
    QString ProxyPassword;
    const QStringList* AcceptTypes = nullptr;
    TOxHttpCredentialsFunc OnServerCredentials;
    TOxHttpCredentialsFunc OnProxyCredentials;
    void* ServerCallbackData = nullptr;
    void* ProxyCallbackData = nullptr;
    bool ServerPrompt = false;
    bool ProxyPrompt = false;
    bool* ServerRemember = nullptr;
    bool* ProxyRemember = nullptr;
    void* Owner = nullptr;
    // The fetcher never asks the user itself; kept for the callbacks' sake.
    bool NoUi = false;
    // An answer from the server, never from a cache on the way.
    bool Reload = false;
    // Authorities trusted instead of the system's (empty: the system's).
    QString CaFile;
    // 0: the process-wide limit (HttpGetBodyLimit).
    qint64 MaxBodyBytes = 0;
};

// The response headers the web cache keeps.
struct TOxWebHeaders {
    QString Url;
    bool HasContentBase = false;
    bool HasContentEncoding = false;
    bool HasContentLength = false;
    bool HasContentType = false;
    bool HasETag = false;
    bool HasLastModified = false;
    bool HasLocation = false;
    QString ContentBase;
    QString ContentEncoding;
    qint32 ContentLength = 0;
    // Lower case, without parameters; without the header the type the URL's
    // extension gives, else "text/html".
    QString ContentType;
    QString ETag;
    QString LastModified;
    QString Location;
};

// The headers the web cache keeps, from a response to the address.
TOxWebHeaders OxWebHeadersFromResponse(const QString& url, const TOxHttpResponse& response);

// At most this many sends per call: a server that keeps refusing gives up.
constexpr int OxHttpGetAttempts = 6;
constexpr int OxHttpGetHeadersAttempts = 100;

// The body of a 200 answer appended to the stream (nothing appended on any
// failure); contentType is the Content-Type as sent, "text/html" without
// one. False for network trouble, another status, refused credentials or a
// body over the limit; the thread's last error (OxGetLastError) then says
// which: E_ACCESSDENIED after a refused authentication, a network code, or
// 0 for a status answer. Never raises for network trouble.
bool HttpGet(const TOxHttpGetParams& params, QString& contentType, TOxStream& stream);
bool HttpGetToString(const TOxHttpGetParams& params, QString& contentType, QByteArray& body);
// The headers of a 200 answer, the body not read (a HEAD request).
bool HttpGetHeaders(const TOxHttpGetParams& params, TOxWebHeaders& headers);
// Content-Length (0 when absent) and Last-Modified (0 when absent).
bool HttpGetSizeAndDate(const TOxHttpGetParams& params, qint64& size, TOxDateTime& date);
// Why the calling thread's last HttpGet* call failed, for a log or a message
// (never holds a credential).
QString HttpGetLastErrorText();

// The default user agent: a setting whose default is the browser engine's own.
QString GetDefaultUserAgent();
void SetDefaultUserAgent(const QString& userAgent);
// The largest body HttpGet keeps (a setting; 256 MB by default).
qint64 HttpGetBodyLimit();
void SetHttpGetBodyLimit(qint64 maxBytes);
