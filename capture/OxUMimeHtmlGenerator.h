#pragma once

#include "OxUDocumentSnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <set>

class TOxMimeDocument;
class TOxStream;
class THTMLParser;

// Writers of MIME-HTML page archives (multipart/related, extension "mht"):
// the page's HTML first, then its images, scripts, style sheets, embedded
// objects and frame pages, each labelled with the absolute URL it came from.
// Every line ends with CR LF. TOxMimeHtmlGenerator writes a page the browser
// shows (from the agent's snapshot); TOxMimeHtmlGenerator2 writes one from
// its HTML text and downloads what it names.

enum TOxMimeHtmlGenError {
    mhgErrOk = 0,
    mhgErrLoading = 1, // a resource cannot be loaded
    mhgErrAccessFrameDoc = 2, // a frame's document cannot be reached
};

class TOxMimeHtmlWriter;

using TOxMimeHtmlGenErrorEvent
    = std::function<void(TOxMimeHtmlWriter& sender, TOxMimeHtmlGenError error, const QString& message, bool& cancel)>;
// True hands the user name and password back for another attempt.
using TOxMHGAuthenticateEvent
    = std::function<bool(TOxMimeHtmlWriter& sender, const QString& url, QString& userName, QString& password)>;
// A false proceed stops the writer.
using TOxProgressEvent
    = std::function<void(void* sender, int minimum, int position, int maximum, const QString& text, bool& proceed)>;

// What both writers share: the format, the progress counters and the fetch.
class TOxMimeHtmlWriter {
public:
    TOxMimeHtmlWriter();
    virtual ~TOxMimeHtmlWriter();
    TOxMimeHtmlWriter(const TOxMimeHtmlWriter&) = delete;
    TOxMimeHtmlWriter& operator=(const TOxMimeHtmlWriter&) = delete;

    // "----=_NextPart_0000_<first group>.<second and third>.<last eight bytes
    // as a little-endian number>", hexadecimal in upper case.
    static QString BoundaryFromGuid(const QUuid& guid);
    // Made at creation, so every archive of one writer has the same boundary.
    QUuid BoundaryGuid() const { return FBoundaryGuid; }
    void SetBoundaryGuid(const QUuid& guid) { FBoundaryGuid = guid; }
    QString Boundary() const { return BoundaryFromGuid(FBoundaryGuid); }

    // Set when a handler asked to stop; readable after Generate.
    bool Cancelled() const { return FCancelled; }
    // Downloads begun and finished in the last Generate (the page counts as one).
    int Total() const { return FTotal; }
    int Done() const { return FDone; }

    // Sent only to the page's own scheme, host and port (and only after its challenge).
    QString UserName;
    QString Password;
    QString ProxyUserName;
    QString ProxyPassword;
    // Authorities trusted instead of the system's for https downloads (empty: the system's).
    QString CaFile;
    QString From;
    QString DefaultCharset = QStringLiteral("utf-8");

    TOxMimeHtmlGenErrorEvent OnError;
    TOxProgressEvent OnProgress;
    TOxMHGAuthenticateEvent OnServerAuthenticate;
    TOxMHGAuthenticateEvent OnProxyAuthenticate;

protected:
    // The kinds of part besides the page.
    // Linked: what a style sheet's url() names (pictures, fonts).
    enum class TPartKind { Image, Script, StyleSheet, Embed, Object, Linked };

    // Cancelled cleared, the counters at 1 and 0.
    void ResetCounters();
    // Raises OnProgress with the counters; a false answer sets Cancelled.
    bool ReportProgress(const QString& text);
    void ReportError(TOxMimeHtmlGenError error, const QString& message);

    // Empties the list of written URLs and writes the top header.
    void BeginArchive(TOxStream& stream, const QString& subject);
    void EndArchive();
    // False when the URL was written before; else it counts as written.
    bool MarkWritten(const QString& url);
    bool IsWritten(const QString& url) const { return FWrittenUrls.count(url) != 0; }
    // The page part's header and its text, quoted-printable.
    void WritePagePart(
        const QString& mimeType, const QString& charset, const QString& location, const QByteArray& html);
    // Fetches the resource (already absolute) unless written before and
    // writes it when it has bytes.
    void WriteResource(TPartKind kind, const QString& url, const QString& type);
    // The sheets its @import rules name and what its url()s name, resolved
    // against base and encoded for the charset.
    void WriteStyleReferences(const QString& css, const QString& base, const QString& charset);

    // Counts and reports the download; false (and OnError) on failure. The
    // empty URL and "about:blank" are successes without bytes.
    // servedType receives the Content-Type a server sent, if any.
    bool Fetch(const QString& url, QByteArray& bytes, QString* servedType = nullptr);
    // A chance to answer the URL without the network or the disk.
    virtual bool FetchFromSource(const QString& url, QByteArray& bytes);
    // The message of a failed local read.
    virtual QString LocalReadErrorText(const QString& url, const QString& path, const QString& reason) const;

    // The page every resource belongs to: its folder bounds local reads and
    // its origin receives the credentials.
    QString FPageUrl;
    bool FCancelled = false;
    int FTotal = 0;
    int FDone = 0;

private:
    bool ReadLocal(const QString& url, const QString& path, QByteArray& bytes);
    bool Download(const QString& url, QByteArray& bytes, QString* servedType);
    void Write(const QByteArray& bytes);

    QUuid FBoundaryGuid;
    // Style sheets importing style sheets.
    int FStyleDepth = 0;
    std::set<QString> FWrittenUrls;
    TOxStream* FStream = nullptr;
};

// The archive of a page shown in the browser, from the agent's snapshot.
class TOxMimeHtmlGenerator : public TOxMimeHtmlWriter {
public:
    TOxMimeHtmlGenerator();
    ~TOxMimeHtmlGenerator() override;

    // Writes the archive into the stream and rewinds it. A document with
    // neither body nor frames, or one cancelled at its first progress report,
    // writes nothing.
    void Generate(TOxStream& stream, const TOxDocumentSnapshot& document);

    // The page part's Content-Location when UseContentLocation is set.
    QString ContentLocation;
    bool UseContentLocation = false;
    // The archive the page was loaded from: its parts answer resources by
    // Content-Location before any download.
    QString SourceMhtFile;
    // The page URL; empty: the document's.
    QString Url;

    // The parsed SourceMhtFile of the last Generate; null when none.
    const TOxMimeDocument* SourceDocument() const { return FSourceDocument.get(); }

protected:
    bool FetchFromSource(const QString& url, QByteArray& bytes) override;

private:
    void WriteDocument(const TOxDocumentSnapshot& document, const QString& pageUrl, const QString& location);

    std::unique_ptr<TOxMimeDocument> FSourceDocument;
};

// The archive of a page from its HTML text; resources and frame pages are
// downloaded.
class TOxMimeHtmlGenerator2 : public TOxMimeHtmlWriter {
public:
    TOxMimeHtmlGenerator2();
    ~TOxMimeHtmlGenerator2() override;

    // Writes the archive of the page's bytes into the stream and rewinds it.
    // A text without tokens writes nothing.
    void Generate(TOxStream& stream, const QByteArray& html);

    // The page part's Content-Location, and the base when BaseUrl is empty.
    QString Url;
    QString BaseUrl;

protected:
    QString LocalReadErrorText(const QString& url, const QString& path, const QString& reason) const override;

private:
    void WriteHtmlPart(const THTMLParser& parser, const QString& pageUrl, const QString& location);

    int FFrameDepth = 0;
};

// "mhtml:file://...mht!<url>" becomes <url>; anything else is returned as it is.
QString OxStripArchivePrefix(const QString& url);
// The subject text: as it is when printable ASCII, else RFC 2047 encoded words.
QByteArray OxEncodeHeaderText(const QString& text);
