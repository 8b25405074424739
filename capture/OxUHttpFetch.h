#pragma once

#include "OxDateTime.h"
#include "OxUCvServices.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

// What one request brought back. Headers are those of the final response
// after redirects, in the order the server sent them.
struct TOxHttpResponse {
    // False when no response arrived (no connection, time-out, refused
    // protocol, too many redirects); ErrorText then says why.
    bool Completed = false;
    int StatusCode = 0;
    QString ErrorText;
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
    // While the flag is set a running request ends at once without a response,
    // so another thread can stop a worker that is waiting on the network.
    void SetAbortFlag(const std::atomic_bool* abort);

    // The response headers of the address. Never raises for network trouble.
    TOxHttpResponse Head();
    // The body of the address, fresh from the server (no cache answers). A
    // body longer than maxBytes ends the request without a response.
    TOxHttpResponse Get(QByteArray& body, qint64 maxBytes);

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
