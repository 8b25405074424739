#pragma once

#include "OxDateTime.h"
#include "OxNNTP.h"
#include "OxUMimeParser.h"
#include "OxUNewsPost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

enum TOxBrowserScalableFontSize { bsfxxSmall, bsfxSmall, bsfSmall, bsfMedium, bsfLarge, bsfxLarge, bsfxxLarge };
enum TOxRenderPTStyle { rptPlainText, rptHtml };

// How a plain-text post body is shown as HTML.
class TOxPostStyle {
public:
    bool EmbedAttachedImgs = false;
    QString FontName;
    TOxBrowserScalableFontSize FontSize = bsfxxSmall;
    TOxRenderPTStyle RenderPlainTextAs = rptPlainText;

    QString TempDir() const { return FTempDir; }
    // Trimmed of blanks and control characters; a folder ends in "/".
    void SetTempDir(const QString& folder);
    void Assign(const TOxPostStyle& source);
    // The CSS size keyword of FontSize.
    QString CssFontSize() const;

private:
    QString FTempDir;
};

// Parts of a post's tree (or attached files) the list does not own.
using TOxMimePartReferences = QList<TOxMimePart*>;

// The body of a post: the article lines as received, their MIME tree, the
// text and HTML bodies, the attachments and the rendering.
class TOxPostBody : public IOxNewsPostBody {
public:
    TOxPostBody();
    ~TOxPostBody() override;

    void Clear() override;
    // The root of the downloaded article's tree; holds the parts of the
    // files attached to an outgoing one.
    TOxMimePart* RootPart() const { return FDocument.GetRoot(); }
    TOxMimeDocument& Document() { return FDocument; }
    // A part for the file, added to Attachments.
    TOxMimePart* AttachFile(const QString& path);

    // The kind of the outgoing message; none at first.
    TOxContentType ContentType;
    TOxMimePartReferences Attachments;
    TOxMimePartReferences RelatedParts;
    // Null stands for "no such body".
    std::unique_ptr<QStringList> HtmlRendering;
    std::unique_ptr<QStringList> PlainTextBody;
    std::unique_ptr<QStringList> HtmlBody;
    // As the server sent them, one character per byte.
    QStringList RawLines;
    // A large single-part article's page, written from the store a piece at
    // a time: its body is then not held (RawLines keep the headers, the text
    // body its first LargeArticleKeptChars characters), the page is shown.
    QString PageFile;

private:
    TOxMimeDocument FDocument;
};

// The body of the post, made empty the first time it is asked for.
TOxPostBody& OxPostBody(TOxPost& post);

// The header block of an outgoing message, each line ending in CR LF, then
// the empty line. Display names go as quoted strings and non-ASCII text as
// encoded words, so any name or subject reaches the server intact.
QString BuildHeaders(TOxPost& post, int lineCount);
// Headers and plain-text body, attached files uuencoded inside the text.
QString BuildPlainMessage(TOxPost& post);
// Checks for a reader; no HTML message is built.
QString BuildHtmlMessage(TOxPost& post);

// The file name of a message id inside its folder: "/", "\", "%", control
// characters and a leading "." percent-encoded, so that no id a server sends
// reaches outside the folder. Empty for an empty id.
QString OxMessageIdFileName(const QString& messageId);

struct TOxNewsgroup {
    QString Name;
    qint32 Low = 0;
    qint32 High = 0;
    bool PostingAllowed = false;
};

class TOxNewsgroups {
public:
    int Count() const { return int(FItems.size()); }
    const TOxNewsgroup& Items(int index) const { return FItems[index]; }
    void Clear() { FItems.clear(); }
    // "name high low flag"; raises "The newsgroup information is invalid!"
    // for a line that does not split so, after appending an empty entry.
    void AddFromListLine(const QString& line);

private:
    QList<TOxNewsgroup> FItems;
};

class TOxCustomNewsReader;
// (sender, article number, low, high of the range, the new post, continue)
using TOxHeadersProgress
    = std::function<void(TOxCustomNewsReader* sender, qint32 pos, qint32 min, qint32 max, TOxPost* post, bool& goOn)>;
// (line, index from 1, expected count)
using TOxArticleProgress = std::function<void(const QString& line, int index, int count)>;

// What any news reader offers.
class TOxCustomNewsReader {
public:
    TOxCustomNewsReader();
    virtual ~TOxCustomNewsReader();
    TOxCustomNewsReader(const TOxCustomNewsReader&) = delete;
    TOxCustomNewsReader& operator=(const TOxCustomNewsReader&) = delete;

    virtual bool Connected() const = 0;
    virtual void Abort() { Disconnect(); }
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // The number of headers received; missing = articles of the range the
    // server did not list.
    virtual int GetNewHeaders(int& missing) = 0;
    virtual int GetMissingHeaders(qint32 low, qint32 high, int& missing) = 0;
    virtual void Post(const QString& text) = 0;
    void Reconnect();

    QString BodyStorageLocation() const { return FBodyStorageLocation; }
    // Ends in "/".
    void SetBodyStorageLocation(const QString& folder);

    QString DisplayName;
    QString Email;
    QString Organization;
    QString ReplyAddress;
    QString MIMEVersion = QStringLiteral("1.0");
    QString ReaderVersion = QStringLiteral("Corvelle v1.0");
    qint32 MinSizeProgress = 5120;
    TOxPostStyle RenderingStyle;
    TOxHeadersProgress OnHeadersProgress;
    TOxArticleProgress OnArticleProgress;

private:
    QString FBodyStorageLocation;
};

// The news reader over one NNTP connection. Header downloads, article
// fetches and group listings raise nothing of the network: they report
// through LastError (1 not reachable or a command failed, 2 the article is
// not available, 3 cancelled, 4 the reply was cut at a bound of the
// connection's; after 3 and 4 what arrived whole is kept and nothing is asked
// again). Overview lines numbered outside the range asked are dropped. An
// error raised by a receiver of headers (OnHeadersBatch, OnHeadersProgress)
// ends the download and passes on as it is; the header it was raised for
// does not count as received.
class TOxNNTPNewsReader : public TOxCustomNewsReader {
public:
    TOxNNTPNewsReader();
    ~TOxNNTPNewsReader() override;

    bool Connected() const override;
    void Abort() override;
    void Connect() override;
    void Disconnect() override;
    int GetNewHeaders(int& missing) override;
    int GetMissingHeaders(qint32 low, qint32 high, int& missing) override;
    void Post(const QString& text) override;

    QString ActiveGroup() const { return FActiveGroup; }
    // Selects the group at once when connected.
    void SetActiveGroup(const QString& group);
    QString Host() const { return FConnection.Host; }
    quint16 Port() const { return FConnection.Port; }
    QString UserName() const { return FConnection.Username; }
    QString Password() const { return FConnection.Password; }
    int ReadTimeout() const { return FConnection.ReadTimeout; }
    // Each disconnects first when connected.
    void SetHost(const QString& host);
    void SetPort(quint16 port);
    void SetUserName(const QString& name);
    void SetPassword(const QString& password);
    void SetReadTimeout(int ms) { FConnection.ReadTimeout = ms; }

    qint32 GetMsgCount() const { return FConnection.MsgCount; }
    // Connects when needed; the last GROUP's low and high.
    bool GetGroupRange(qint32& low, qint32& high);
    // Fetches the body (or reads it from the body store) and parses it.
    bool GetArticle(TOxPost& post);
    void GetNewsgroups(TOxNewsgroups& list);
    bool ConvertHtmlBodyToText(TOxPost& post);
    // Saves the part into the post's picture folder; answers the path.
    QString SaveAttachment(TOxPost& post, const TOxMimePart& part);
    QString GetBodyText(TOxPost& post) const;
    void ClearPosts();
    void Reset();
    void Assign(const TOxNNTPNewsReader& source);
    // The path of the post's stored body.
    QString BodyFileName(const QString& messageId) const;

    const std::vector<std::unique_ptr<TOxPost>>& Posts() const { return FPosts; }
    // True when a receiver of headers cleared the continue flag during the
    // last header download, so its list was not read to the end.
    bool Stopped() const { return FStopped; }
    TOxNNTP& Connection() { return FConnection; }

    qint32 BatchSize = 300;
    int ConnectTimeout = 8000;
    qint32 LowestReceived = std::numeric_limits<qint32>::max();
    qint32 HighestReceived = 0;
    int LastError = 0;
    // What stopped the last operation, for LastError 3 and 4.
    QString LastErrorText;
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // When set, overview lines are parsed in runs of HeaderRun and each run is
    // handed over whole before its headers are reported one by one (so that
    // their message ids can be looked up together).
    std::function<void(const std::vector<TOxPost*>&)> OnHeadersBatch;
    static constexpr int HeaderRun = 100;
    // An article goes to the store in pieces of this size as it arrives.
    static constexpr int StorePieceBytes = 256 * 1024;
    // A stored article larger than this, when it is one text part, is read
    // into its page (TOxPostBody::PageFile) a piece at a time instead of
    // being parsed whole; the text it keeps for the index and replies.
    static constexpr qint64 LargeArticleBytes = 2 * 1024 * 1024;
    static constexpr int LargeArticleKeptChars = 1024 * 1024;
    // The page of a large article, in the post's picture folder.
    QString LargeArticlePage(const TOxPost& post) const;

private:
    int DownloadNew(int& missing);
    // The large article of the file into its page; false (nothing kept)
    // when it is no single text part, so the whole parse takes it.
    // Reports progress through the connection's receiver, whose
    // EOxNNTPCancelled passes on.
    bool ReadLargeArticle(TOxPost& post, const QString& fileName);
    int ReadOverview(qint64 low, qint64 high);
    void OverviewLine(const QString& line, qint64 low, qint64 high, bool& goOn);
    void ReportHeader(TOxPost& post, qint64 low, qint64 high, bool& goOn);
    void ReportPendingHeaders(qint64 low, qint64 high, bool& goOn);
    void EndAfterReceiverFailure();
    void NoteInterrupted(const EOxNNTPInterrupted& error);
    void FindBodiesAndAttachments(TOxPost& post);
    void RenderPlainTextAsHtml(TOxPost& post);
    void SaveRelatedParts(TOxPost& post);
    QString PictureFolder(const TOxPost& post) const;

    TOxNNTP FConnection;
    QString FActiveGroup;
    std::vector<std::unique_ptr<TOxPost>> FPosts;
    // Parsed, not yet reported (of FPosts).
    std::vector<TOxPost*> FPending;
    // The system zone as the overview under way began.
    QTimeZone FOverviewZone;
    // Reported by the overview read under way.
    int FReported = 0;
    bool FReceiverFailed = false;
    bool FStopped = false;
};

// A post's body as text without a reader of the caller's: the loaded body,
// else the stored article read and parsed. False when none was found.
bool GetStoredPostText(const QString& bodyFolder, TOxPost& post, const QString& tempFolder, QString& text);
