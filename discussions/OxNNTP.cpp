/*
 * Speaks NNTP over one blocking QTcpSocket: it connects, logs on, sends commands and hands the
 * lines of a reply to the caller's receivers or lists. SendCommand sends a line through SendRaw
 * and reads the reply code into FLastCode and FLastText; where data follows, BeginData sets the
 * bounds and ReadDataLine is called until it reports the closing "." line. FReplyDeadline and the
 * line and byte counters are shared by these steps, and SendRaw starts them afresh for each
 * command. When a reply is left half read the socket is dropped, because its remaining lines would
 * be taken for the answer to the next command.
 */
#include "OxNNTP.h"

#include "OxUToolsDate.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QIODevice>
#include <QTcpSocket>

#include <algorithm>

namespace {

const QByteArray Crlf = QByteArrayLiteral("\r\n");

// Server lines keep their bytes one to one: article bodies come in any
// charset, and the reader decodes them from these same bytes.
QString FromWire(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// The whole text must be a number once trimmed: " 42 " gives 42, while "42x" and an empty text
// give 0.
qint64 ToInt64OrZero(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// An expired deadline gives 0. One that never expires reports -1 and also comes out as 0, not as
// an endless wait.
int RemainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

EIdReplyRFCError::EIdReplyRFCError(int replyCode, const QString& replyText)
    : EOxCvException(replyText, replyCode)
{
}

// Carries code 502 like a reply error, so a handler for EIdReplyRFCError catches a refused
// connection as well.
EIdNNTPConnectionRefused::EIdNNTPConnectionRefused()
    : EIdReplyRFCError(502, QStringLiteral("Connection explicitly refused by NNTP server."))
{
}

EIdConnectionTimedOut::EIdConnectionTimedOut()
    : Exception(QStringLiteral("The connection timed out!"))
{
}

EOxNNTPInterrupted::EOxNNTPInterrupted(const QString& message)
    : EOxCvException(message, 0)
{
}

EOxNNTPCancelled::EOxNNTPCancelled()
    : EOxNNTPInterrupted(QStringLiteral("The operation was cancelled."))
{
}

EOxNNTPReplyCut::EOxNNTPReplyCut(const QString& message)
    : EOxNNTPInterrupted(message)
{
}

EIdSocketError::EIdSocketError(const QString& message, int errorCode)
    : EOxCvException(message, errorCode)
{
}

TOxNNTP::TOxNNTP() = default;

TOxNNTP::~TOxNNTP()
{
    // Closes without the Quit of Disconnect, so destruction does not wait for the server.
    DropSocket();
}

bool TOxNNTP::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState;
}

// Discards whatever is unsent or unread. The null pointer is what Connected, ReadLine and
// Disconnect test afterwards, so a second call does nothing.
void TOxNNTP::DropSocket()
{
    if (FSocket) {
        FSocket->abort();
        delete FSocket;
        FSocket = nullptr;
    }
}

void TOxNNTP::WriteBytes(const QByteArray& bytes)
{
    if (!Connected())
        throw EIdSocketError(QStringLiteral("Not connected."));
    FSocket->write(bytes);
    // One deadline covers the whole of the bytes, not each wait: the loop goes round for every
    // part the socket takes, and a long article must be out within ReadTimeout.
    const QDeadlineTimer deadline(ReadTimeout);
    while (FSocket->bytesToWrite() > 0) {
        if (!FSocket->waitForBytesWritten(RemainingMs(deadline))) {
            if (FSocket->error() == QAbstractSocket::SocketTimeoutError)
                throw EIdConnectionTimedOut();
            throw EIdSocketError(FSocket->errorString(), int(FSocket->error()));
        }
    }
}

void TOxNNTP::WriteLine(const QString& line)
{
    WriteBytes(line.toUtf8() + Crlf);
}

// Reports progress when ReplyPollMs have passed or ReplyPollBytes have arrived since the last
// report, or at once when forced. The receiver stops the operation by throwing.
void TOxNNTP::Poll(bool force)
{
    if (!OnReplyProgress)
        return;
    if (!force && FLastPoll.isValid() && FLastPoll.elapsed() < ReplyPollMs
        && FDataBytes - FLastPollBytes < ReplyPollBytes)
        return;
    FLastPoll.start();
    FLastPollBytes = FDataBytes;
    try {
        OnReplyProgress(FDataLines, FExpectedLines, FDataBytes);
    } catch (...) {
        // The rest of the reply is never read, so the connection cannot serve again.
        DropSocket();
        throw;
    }
}

// Waits in slices, so that the caller sees progress and can stop the wait.
bool TOxNNTP::WaitForReadyRead(const QDeadlineTimer& deadline)
{
    // A slice is never longer than what is left of the deadline. False means only that this slice
    // brought nothing; ReadLine works out whether the connection ended or the wait goes on.
    const int slice = qMin(RemainingMs(deadline), int(ReplyPollMs));
    const bool ready = FSocket->waitForReadyRead(slice);
    // A silent slice forces a report, so a receiver can cancel even while the server sends
    // nothing.
    Poll(!ready);
    return ready;
}

// Returns one line without its line end. It takes a line from the socket's buffer if a whole one
// is there, and otherwise waits in slices until the line, the end of the connection or the
// deadline comes.
QString TOxNNTP::ReadLine(int timeoutMs)
{
    if (!FSocket)
        throw EIdSocketError(QStringLiteral("Not connected."));
    QDeadlineTimer deadline(timeoutMs);
    // The earlier of two limits applies, and this flag remembers which. With a line timeout of 60
    // seconds and 10 left for the whole reply, the wait ends after 10 with EOxNNTPReplyCut; the
    // other way round it is EIdConnectionTimedOut.
    const bool wholeFirst = FReplyDeadline.deadlineNSecs() < deadline.deadlineNSecs();
    if (wholeFirst)
        deadline = FReplyDeadline;
    for (;;) {
        if (FSocket->canReadLine()) {
            // In small pieces: readLine() without a size grows its buffer by the
            // socket's whole read chunk for every line, and with a size reserves
            // that much; either cost more than the parsing of an overview line.
            char piece[4096];
            QByteArray line;
            for (;;) {
                // This readLine keeps one byte of the buffer for a closing NUL, so a piece holds
                // at most 4095 bytes. A line of 5000 bytes comes as 4095 and 905, and only the
                // second piece ends in a line feed.
                const qint64 read = FSocket->readLine(piece, qint64(sizeof piece));
                if (read <= 0)
                    break;
                line.append(piece, qsizetype(read));
                if (piece[read - 1] == '\n' || line.size() > MaxLineLength + 2)
                    break;
            }
            // The 2 leaves room for CR LF, so a line of exactly MaxLineLength bytes still passes.
            if (line.size() > MaxLineLength + 2 || !line.endsWith('\n')) {
                DropSocket();
                throw EIdSocketError(QStringLiteral("The server sent a line longer than %1 bytes.").arg(MaxLineLength));
            }
            FDataBytes += line.size();
            // Data that never makes the reader wait is seen by the caller too.
            Poll(false);
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            return FromWire(line);
        }
        // No line feed is buffered at this point, so these bytes all belong to one unfinished
        // line; stopping here keeps it from growing without bound.
        if (FSocket->bytesAvailable() > MaxLineLength) {
            DropSocket();
            throw EIdSocketError(QStringLiteral("The server sent a line longer than %1 bytes.").arg(MaxLineLength));
        }
        // Tested after the buffer, so that whole lines received before the server closed are still
        // delivered.
        if (FSocket->state() != QAbstractSocket::ConnectedState)
            throw EIdSocketError(QStringLiteral("Connection closed gracefully."));
        if (deadline.hasExpired()) {
            if (wholeFirst) {
                DropSocket();
                throw EOxNNTPReplyCut(
                    QStringLiteral("The server did not finish its reply within %1 seconds.").arg(ReplyTimeout / 1000));
            }
            throw EIdConnectionTimedOut();
        }
        // The line may have arrived just as the slice ended, so the buffer is looked at before the
        // socket's state. A mere timeout of the slice falls through to the next round.
        if (!WaitForReadyRead(deadline)) {
            if (FSocket->canReadLine())
                continue;
            if (FSocket->state() != QAbstractSocket::ConnectedState
                || FSocket->error() == QAbstractSocket::RemoteHostClosedError)
                throw EIdSocketError(QStringLiteral("Connection closed gracefully."));
        }
    }
}

int TOxNNTP::ReadReply(int timeoutMs)
{
    const QString line = ReadLine(timeoutMs);
    bool ok = false;
    // "211 10 1 12 misc" gives code 211 and the text "10 1 12 misc"; the character after the code
    // is skipped.
    const int code = line.left(3).toInt(&ok);
    if (line.size() < 3 || !ok) {
        FLastCode = 0;
        FLastText = line;
        throw EIdSocketError(QStringLiteral("The server sent no reply code: %1").arg(line.left(200)));
    }
    FLastCode = code;
    FLastText = line.mid(4);
    return code;
}

// An empty list accepts every code. SendCommand relies on this to see a demand for logon as a
// value instead of an exception.
void TOxNNTP::CheckCode(const QList<int>& accepted)
{
    if (!accepted.isEmpty() && !accepted.contains(FLastCode))
        throw EIdReplyRFCError(FLastCode, FLastText);
}

int TOxNNTP::SendRaw(const QString& command, const QList<int>& accepted)
{
    // A line break would end the command early and send the rest as another.
    for (const QChar c : command)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            throw EOxCvException(QStringLiteral("OxNNTP: A command may not hold a line break or NUL."), 0);
    // Runs from the sending of the command to the last data line of its reply; BeginData does not
    // restart it.
    FReplyDeadline.setRemainingTime(ReplyTimeout);
    // With the bounds at 0, a data line read without a BeginData first is cut at once.
    FMaxLines = FMaxBytes = FExpectedLines = FDataLines = FDataBytes = FLastPollBytes = 0;
    WriteLine(command);
    ReadReply(ReadTimeout);
    CheckCode(accepted);
    return FLastCode;
}

// Uses SendRaw, not SendCommand, so a 480 in answer to AUTHINFO raises an error instead of
// starting another logon.
void TOxNNTP::Logon()
{
    SendRaw(QStringLiteral("AUTHINFO USER ") + Username, { 381 });
    SendRaw(QStringLiteral("AUTHINFO PASS ") + Password, { 281 });
    FLoggedOn = true;
}

// On 480 or 450 it logs on and sends the command once more. The second answer is final: another
// 480 is checked against the accepted codes like any other.
int TOxNNTP::SendCommand(const QString& command, const QList<int>& accepted)
{
    const int code = SendRaw(command, {});
    if (code == 480 || code == 450) {
        Logon();
        return SendRaw(command, accepted);
    }
    CheckCode(accepted);
    return code;
}

void TOxNNTP::Connect(int timeoutMs)
{
    DropSocket();
    FLoggedOn = false;
    // The greeting answers no command, so only timeoutMs limits it; a deadline left from an
    // earlier connection could already have expired.
    FReplyDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    FSocket = new QTcpSocket();
    FSocket->connectToHost(Host, Port);
    if (!FSocket->waitForConnected(timeoutMs)) {
        const bool timedOut = FSocket->error() == QAbstractSocket::SocketTimeoutError;
        // Text and code are copied before DropSocket deletes the socket they come from.
        const QString message = FSocket->errorString();
        const int error = int(FSocket->error());
        DropSocket();
        if (timedOut)
            throw EIdConnectionTimedOut();
        throw EIdSocketError(message, error);
    }
    try {
        const int greeting = ReadReply(timeoutMs);
        if (greeting == 200)
            Permission = 0;
        else if (greeting == 201)
            Permission = 1;
        else if (greeting == 400)
            Permission = 3;
        else if (greeting == 502)
            throw EIdNNTPConnectionRefused();
        if (Mode == mtStream) {
            ModeResult = SendCommand(QStringLiteral("MODE STREAM")) == 203 ? 0 : 1;
        } else if (Mode == mtReader) {
            // Without a 200 no logon is made here; SendCommand still logs on later, when the
            // server answers a command with 480 or 450.
            if (SendCommand(QStringLiteral("MODE READER")) != 200) {
                ModeResult = 5;
            } else {
                ModeResult = 4;
                // A server that asked for the logon at MODE READER has it
                // already and refuses a second one.
                if (!Username.isEmpty() && !FLoggedOn)
                    Logon();
            }
        }
    } catch (...) {
        // A failed greeting, mode or logon leaves no half-prepared connection behind; the caller
        // gets the original exception.
        Disconnect();
        throw;
    }
}

// Takes leave politely but briefly: the answer to Quit is not read, and each of the two waits ends
// after a second at most.
void TOxNNTP::Disconnect()
{
    if (!FSocket)
        return;
    if (Connected()) {
        FSocket->write("Quit\r\n");
        FSocket->waitForBytesWritten(1000);
        FSocket->disconnectFromHost();
        if (FSocket->state() != QAbstractSocket::UnconnectedState)
            FSocket->waitForDisconnected(1000);
    }
    DropSocket();
}

// A refused group raises before the parsing, so MsgCount, MsgLow and MsgHigh keep the values of
// the last group selected.
void TOxNNTP::SelectGroup(const QString& name)
{
    SendCommand(QStringLiteral("Group ") + name, { 211 });
    ParseGroupReply(FLastText, MsgCount, MsgLow, MsgHigh);
}

// Expects the reply without its code: "10 1 12 misc" gives count 10, low 1 and high 12. Missing or
// unreadable numbers become 0 and further fields are ignored.
void TOxNNTP::ParseGroupReply(const QString& text, qint32& count, qint32& low, qint32& high)
{
    const QStringList fields = text.split(u' ', Qt::SkipEmptyParts);
    const auto field
        = [&fields](int index) { return index < fields.size() ? qint32(ToInt64OrZero(fields[index])) : 0; };
    count = field(0);
    low = field(1);
    high = field(2);
}

// Call it after the reply code was accepted and before the first ReadDataLine, so that the status
// line's bytes do not count. Invalidating FLastPoll makes the first data line report progress
// without delay.
void TOxNNTP::BeginData(qint64 maxLines, qint64 maxBytes, qint64 expectedLines)
{
    FMaxLines = maxLines;
    FMaxBytes = maxBytes;
    FExpectedLines = expectedLines;
    FDataLines = 0;
    FDataBytes = 0;
    FLastPollBytes = 0;
    FLastPoll.invalidate();
}

QString TOxNNTP::ReadDataLine(bool& end)
{
    QString line;
    try {
        line = ReadLine(ReadTimeout);
    } catch (...) {
        // Half a reply read: the connection cannot serve again.
        DropSocket();
        throw;
    }
    // Must come before the dot is removed below: a text line "." travels as ".." and would
    // otherwise look like the end.
    end = line == u"."_qs;
    if (end)
        return line;
    // The bound itself is still allowed: with 300 lines the 301st is cut. The closing "." has
    // returned already and is not counted as a line.
    if (++FDataLines > FMaxLines || FDataBytes > FMaxBytes) {
        const bool lines = FDataLines > FMaxLines;
        DropSocket();
        throw EOxNNTPReplyCut(lines
                ? QStringLiteral("The server's reply passed %1 lines; it was cut there.").arg(FMaxLines)
                : QStringLiteral("The server's reply passed %1 MB; it was cut there.").arg(FMaxBytes / (1024 * 1024)));
    }
    if (line.startsWith(u".."))
        line.remove(0, 1);
    Poll(false);
    return line;
}

// Appends without clearing, so lines read before an exception stay in the list.
void TOxNNTP::ReadList(QStringList& list)
{
    for (;;) {
        bool end = false;
        const QString line = ReadDataLine(end);
        if (end)
            return;
        list.append(line);
    }
}

// Returns the number of lines handed over, including the one at which the receiver cleared goOn. A
// stop raises nothing, so the count alone does not tell it from a short list.
int TOxNNTP::ReadOverview(qint64 low, qint64 high, const QString& location)
{
    SendCommand(QStringLiteral("XOVER %1-%2").arg(low).arg(high), { 224 });
    // Each number at most once: a longer list is not the one asked for.
    const qint64 numbers = qMax<qint64>(0, high - low + 1);
    BeginData(numbers, MaxOverviewBytes, numbers);
    int count = 0;
    bool goOn = true;
    for (;;) {
        bool end = false;
        const QString line = ReadDataLine(end);
        if (end)
            break;
        ++count;
        if (OnXOVERLine)
            OnXOVERLine(line, location, low, high, goOn);
        if (!goOn) {
            // The rest of the list is never read, so the connection cannot serve again.
            DropSocket();
            break;
        }
    }
    return count;
}

// False means the server answered 430; codes other than 220 and 430 raise. The expected line count
// serves progress only and does not bound the reading.
bool TOxNNTP::FetchArticle(TOxPost*& posting, const QString& messageId, int expectedLines)
{
    if (SendCommand(QStringLiteral("ARTICLE <") + messageId + u'>', { 220, 430 }) == 430)
        return false;
    BeginData(MaxArticleLines, MaxArticleBytes, qMax(0, expectedLines));
    int index = 0;
    for (;;) {
        bool end = false;
        const QString line = ReadDataLine(end);
        if (end)
            break;
        ++index;
        if (OnArticleLine)
            OnArticleLine(posting, line, index, expectedLines);
    }
    return true;
}

// Feeds a stored article to the same OnArticleLine receiver as FetchArticle, but with the exact
// line count. A file that cannot be opened returns silently, with no line delivered.
void TOxNNTP::ReadArticleFile(TOxPost*& posting, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Line by line, the count first: a large article is never held twice.
    int count = 0;
    bool open = false;
    char piece[64 * 1024];
    for (qint64 read; (read = file.read(piece, qint64(sizeof piece))) > 0;) {
        count += int(std::count(piece, piece + read, '\n'));
        // Tells whether the text stops without a line feed: "a\nb" holds one line feed but two
        // lines, so one is added after the loop.
        open = piece[read - 1] != '\n';
    }
    if (open)
        ++count;
    file.seek(0);
    QByteArray line;
    // The progress receiver hears of the reading as of a reply (its Cancel
    // passes on); the connection is not touched.
    QElapsedTimer sincePoll;
    sincePoll.start();
    qint64 polledBytes = 0;
    for (int index = 1; index <= count; ++index) {
        if (OnReplyProgress
            && (sincePoll.elapsed() >= ReplyPollMs || file.pos() - polledBytes >= ReplyPollBytes)) {
            sincePoll.restart();
            polledBytes = file.pos();
            // Only the lines already delivered are reported, hence index - 1.
            OnReplyProgress(index - 1, count, polledBytes);
        }
        line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (OnArticleLine)
            OnArticleLine(posting, FromWire(line), index, count);
    }
}

void TOxNNTP::PostArticle(QIODevice& article)
{
    SendCommand(QStringLiteral("POST"), { 340 });
    QByteArray text = article.readAll();
    // Every line end goes out as CR LF: a bare LF before a "." line would
    // otherwise end the article early and the rest would run as commands.
    text.replace("\r\n", "\n");
    // Comes after the CR LF pairs are replaced; in the other order each pair would become two line
    // ends and add an empty line.
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    // A final line end leaves an empty last element in the split, which would go out as an extra
    // blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // An end mark already in the text is dropped, since one is added below; kept, it would be
    // doubled to ".." and show up as a line of the article.
    if (!lines.isEmpty() && lines.last() == ".")
        lines.removeLast();
    QByteArray wire;
    wire.reserve(text.size() + text.size() / 16 + 8);
    for (const QByteArray& line : lines) {
        // The counterpart of the removal in ReadDataLine: ".sig" is sent as "..sig", so that no
        // line of text can pass for the end mark.
        if (line.startsWith('.'))
            wire += '.';
        wire += line;
        wire += Crlf;
    }
    wire += ".\r\n";
    WriteBytes(wire);
    // Second reply to the same POST, read without a new command. The deadline set when POST was
    // sent still runs, so sending and answer share it.
    ReadReply(ReadTimeout);
    CheckCode({ 240 });
}

void TOxNNTP::ListGroups(QStringList& list)
{
    SendCommand(QStringLiteral("LIST"), { 215 });
    // The number of groups is not known beforehand, so 0 is passed as the expected count.
    BeginData(MaxListLines, MaxListBytes, 0);
    ReadList(list);
}

QString TOxNNTP::NewGroupsDateText(TOxDateTime date, bool fourDigitYears)
{
    // Servers refuse dates before 1970 ("501 Bad date"); a first visit asks
    // from the zero date, which means "all groups" anyway.
    QDateTime dateTime = date.ToDateTime(Qt::UTC);
    if (!dateTime.isValid() || dateTime.date().year() < 1970)
        dateTime = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    // 5 March 2024 at midnight becomes "20240305 000000", or "240305 000000" with two-digit years.
    return dateTime.toString(fourDigitYears ? u"yyyyMMdd HHmmss"_qs : u"yyMMdd HHmmss"_qs);
}

void TOxNNTP::ListNewGroups(bool gmt, const QString& distributions, QStringList& list, TOxDateTime date)
{
    // Built anew at each call, so that the second attempt picks up the changed FourDigitYears.
    const auto command = [&] {
        QString text = QStringLiteral("NEWGROUPS ") + NewGroupsDateText(date, FourDigitYears);
        if (gmt)
            text += u" GMT"_qs;
        if (!distributions.isEmpty())
            text += u" <"_qs + distributions + u'>';
        return text;
    };
    try {
        SendCommand(command(), { 231 });
    } catch (const EIdReplyRFCError& error) {
        if (error.ErrorCode() != 501 || !FourDigitYears)
            throw;
        // Stays false for later calls too, which then start with the short form. A 501 to the
        // short form is passed on, so there is no third attempt.
        FourDigitYears = false;
        SendCommand(command(), { 231 });
    }
    BeginData(MaxListLines, MaxListBytes, 0);
    ReadList(list);
}

TOxOverviewFields TOxNNTP::ParseOverviewLine(const QString& line, const QTimeZone& zone)
{
    QString text = line;
    // Drops a field holding just a backspace; left in, it would move every field after it one
    // place along.
    text.replace(QStringLiteral("\t\b\t"), QStringLiteral("\t"));
    const QStringList parts = text.split(u'\t');
    // A line with too few fields is not an error: missing texts come out empty and missing numbers
    // as 0.
    const auto part = [&parts](int index) { return index < parts.size() ? parts[index] : QString(); };
    TOxOverviewFields fields;
    fields.ArticleNo = ToInt64OrZero(part(0));
    fields.Subject = part(1);
    fields.From = part(2);
    const QString date = part(3).trimmed();
    // An empty date leaves the field at its default. An invalid zone falls back to UtcToLocal.
    if (!date.isEmpty())
        fields.Date
            = zone.isValid() ? UtcToLocalIn(zone, Rfc822StrToDateTime(date)) : UtcToLocal(Rfc822StrToDateTime(date));
    fields.MessageId = part(4);
    fields.References = part(5);
    fields.ByteCount = ToInt64OrZero(part(6));
    fields.LineCount = ToInt64OrZero(part(7));
    // Fields past the eighth are joined again with their tabs, so none of them is lost.
    if (parts.size() > 8)
        fields.Extra = parts.mid(8).join(u'\t');
    return fields;
}
