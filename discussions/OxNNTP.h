#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

class QIODevice;
class QTcpSocket;
class TOxPost;

// A reply outside the codes a command accepts: the error code is the reply's
// code, the message the server's text.
class EIdReplyRFCError : public EOxCvException {
public:
    EIdReplyRFCError(int replyCode, const QString& replyText);
};

// Greeting 502.
class EIdNNTPConnectionRefused : public EIdReplyRFCError {
public:
    EIdNNTPConnectionRefused();
};

class EIdConnectionTimedOut : public Exception {
public:
    EIdConnectionTimedOut();
};

// A reply left unread past some point, the connection dropped: what came
// before went to the handlers and lists already and stays there.
class EOxNNTPInterrupted : public EOxCvException {
public:
    explicit EOxNNTPInterrupted(const QString& message);
};

// The user (or the program's end) stopped the operation.
class EOxNNTPCancelled : public EOxNNTPInterrupted {
public:
    EOxNNTPCancelled();
};

// The reply passed one of the bounds of its command, or did not end within
// the time a whole reply may take.
class EOxNNTPReplyCut : public EOxNNTPInterrupted {
public:
    explicit EOxNNTPReplyCut(const QString& message);
};

// The transport failed: the host cannot be reached, the peer closed the
// connection, a line too long to be a reply. Code 0 or the socket error.
class EIdSocketError : public EOxCvException {
public:
    EIdSocketError(const QString& message, int errorCode = 0);
};

enum TModeType { mtStream, mtIHAVE, mtReader };

// The fields of one overview line; the date is local time.
struct TOxOverviewFields {
    qint64 ArticleNo = 0;
    QString Subject;
    QString From;
    TOxDateTime Date;
    QString MessageId;
    QString References;
    qint64 ByteCount = 0;
    qint64 LineCount = 0;
    QString Extra;
};

// (lines read, lines expected or 0, bytes read) of the reply being read; called
// at least every ReplyPollMs while it is read or waited for. Whatever it
// raises ends the reply: the connection is dropped and the error passes on.
using TOxNNTPReplyProgress = std::function<void(qint64, qint64, qint64)>;
// (line, location, low, high, continue)
using TEventXOVERLine = std::function<void(const QString&, const QString&, qint64, qint64, bool&)>;
// (posting, line, index from 1, expected count); the handler may swap the posting.
using TEventArticleLine = std::function<void(TOxPost*&, const QString&, int, int)>;

// One connection to one news server, reader side. Every call blocks on the
// calling thread until the server answers or a time-out passes: ReadTimeout
// for each read, ReplyTimeout for a whole reply. A multi-line reply is read
// within the bounds of its command (lines and bytes); OnReplyProgress is
// where a caller shows progress and stops a reply.
class TOxNNTP {
public:
    TOxNNTP();
    ~TOxNNTP();
    TOxNNTP(const TOxNNTP&) = delete;
    TOxNNTP& operator=(const TOxNNTP&) = delete;

    QString Host;
    quint16 Port = 119;
    int ReadTimeout = 60000;
    QString Username;
    QString Password;
    TModeType Mode = mtReader;
    QString NewsAgent;
    qint32 MsgCount = 0;
    qint32 MsgLow = 0;
    qint32 MsgHigh = 0;
    quint8 Permission = 0;
    quint8 ModeResult = 0;
    bool FourDigitYears = true;
    // From the command to the end of its reply, data lines included.
    int ReplyTimeout = 10 * 60 * 1000;
    // LIST and NEWGROUPS: the largest servers carry some 110,000 groups (about 5 MB).
    qint64 MaxListLines = 1000000;
    qint64 MaxListBytes = 64 * 1024 * 1024;
    // XOVER: never more lines than numbers asked for.
    qint64 MaxOverviewBytes = 64 * 1024 * 1024;
    // ARTICLE: binaries reach tens of megabytes, encoded in lines of 60 to 130 bytes.
    qint64 MaxArticleLines = 4000000;
    qint64 MaxArticleBytes = 128 * 1024 * 1024;
    TEventXOVERLine OnXOVERLine;
    TEventArticleLine OnArticleLine;
    TOxNNTPReplyProgress OnReplyProgress;

    int LastReplyCode() const { return FLastCode; }
    QString LastReplyText() const { return FLastText; }
    bool Connected() const;

    int SendCommand(const QString& command, const QList<int>& accepted = {});
    void Connect(int timeoutMs);
    void Disconnect();
    // Drops the socket at once, without "Quit".
    void Abort() { DropSocket(); }
    void SelectGroup(const QString& name);
    int ReadOverview(qint64 low, qint64 high, const QString& location);
    bool FetchArticle(TOxPost*& posting, const QString& messageId, int expectedLines);
    void ReadArticleFile(TOxPost*& posting, const QString& fileName);
    // The article (headers, empty line, body) ends with a line holding only ".".
    void PostArticle(QIODevice& article);
    void ListGroups(QStringList& list);
    void ListNewGroups(bool gmt, const QString& distributions, QStringList& list, TOxDateTime date);

    // The date in the zone given (the system's when none is): a reply's
    // lines take the zone read once.
    static TOxOverviewFields ParseOverviewLine(const QString& line, const QTimeZone& zone = {});
    // The count, low and high of a GROUP reply's text; 0 for a field that is
    // missing or not a number.
    static void ParseGroupReply(const QString& text, qint32& count, qint32& low, qint32& high);
    // "yyyymmdd hhnnss" or "yymmdd hhnnss"; dates before 1970 go as 1970-01-01.
    static QString NewGroupsDateText(TOxDateTime date, bool fourDigitYears);

    // Longest line a server may send before the connection counts as broken.
    static constexpr int MaxLineLength = 1024 * 1024;
    // Longest wait between two calls of OnReplyProgress.
    static constexpr int ReplyPollMs = 100;
    // A reply read faster than the clock moves is polled by its bytes too.
    static constexpr qint64 ReplyPollBytes = 256 * 1024;

private:
    int SendRaw(const QString& command, const QList<int>& accepted);
    void WriteLine(const QString& line);
    void WriteBytes(const QByteArray& bytes);
    int ReadReply(int timeoutMs);
    QString ReadLine(int timeoutMs);
    // After an accepted reply: the data lines that follow stay within these.
    void BeginData(qint64 maxLines, qint64 maxBytes, qint64 expectedLines);
    QString ReadDataLine(bool& end);
    void ReadList(QStringList& list);
    void Poll(bool force);
    bool WaitForReadyRead(const QDeadlineTimer& deadline);
    void CheckCode(const QList<int>& accepted);
    void Logon();
    void DropSocket();

    QTcpSocket* FSocket = nullptr;
    QDeadlineTimer FReplyDeadline;
    qint64 FDataLines = 0;
    qint64 FDataBytes = 0;
    qint64 FMaxLines = 0;
    qint64 FMaxBytes = 0;
    qint64 FExpectedLines = 0;
    QElapsedTimer FLastPoll;
    qint64 FLastPollBytes = 0;
    bool FLoggedOn = false;
    int FLastCode = 0;
    QString FLastText;
};
