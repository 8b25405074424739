#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// (line, location, low, high, continue)
using TEventXOVERLine = std::function<void(const QString&, const QString&, qint64, qint64, bool&)>;
// (posting, line, index from 1, expected count); the handler may swap the posting.
using TEventArticleLine = std::function<void(TOxPost*&, const QString&, int, int)>;

// One connection to one news server, reader side. Every call blocks on the
// calling thread until the server answers or the read time-out passes.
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
    TEventXOVERLine OnXOVERLine;
    TEventArticleLine OnArticleLine;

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

    static TOxOverviewFields ParseOverviewLine(const QString& line);
    // The count, low and high of a GROUP reply's text; 0 for a field that is
    // missing or not a number.
    static void ParseGroupReply(const QString& text, qint32& count, qint32& low, qint32& high);
    // "yyyymmdd hhnnss" or "yymmdd hhnnss"; dates before 1970 go as 1970-01-01.
    static QString NewGroupsDateText(TOxDateTime date, bool fourDigitYears);

    // Longest line a server may send before the connection counts as broken.
    static constexpr int MaxLineLength = 1024 * 1024;

private:
    int SendRaw(const QString& command, const QList<int>& accepted);
    void WriteLine(const QString& line);
    void WriteBytes(const QByteArray& bytes);
    int ReadReply(int timeoutMs);
    QString ReadLine(int timeoutMs);
    QString ReadDataLine(bool& end);
    void ReadList(QStringList& list);
    void CheckCode(const QList<int>& accepted);
    void Logon();
    void DropSocket();

    QTcpSocket* FSocket = nullptr;
    bool FLoggedOn = false;
    int FLastCode = 0;
    QString FLastText;
};
