/*
 * Turns newsgroup traffic into TOxPost objects and back. Overview lines from the connection pass
 * through OverviewLine into FPosts and are reported to the receiver, which moves LowestReceived
 * and HighestReceived, the marks the next download starts from. GetArticle puts an article into a
 * store file first and then builds the body from that file, either by a full MIME parse or, for
 * large simple texts, by streaming it into an HTML page. Network trouble in the download methods
 * mostly ends in LastError, while an exception from a header receiver is passed on. Outgoing posts
 * are assembled as text, body first, because the headers state its line count.
 */
#include "OxDiscussionsLib.h"

#include "OxHTMLUtils.h"
#include "OxUCvCommaText.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUToolsDate.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Empty text counts as ASCII, so an empty display name takes the quoted form and comes out as two
// quotes.
bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

// A display name as a header carries it: a quoted string with its quotes
// and backslashes escaped, or encoded words for text beyond ASCII (encoded
// words are not read inside quotes).
QString HeaderDisplayName(const QString& name)
{
    if (!IsAscii(name))
        return QString::fromLatin1(OxEncodeHeaderText(name));
    // The name a "b" comes out as "a \"b\"", with the outer quotes added here and the inner ones
    // escaped.
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += u'"';
    for (const QChar c : name) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        // A line break would start a header of its own.
        quoted += (c == u'\r' || c == u'\n') ? QChar(u' ') : c;
    }
    quoted += u'"';
    return quoted;
}

// Keeps a value from spilling into a second header line. Each break character becomes its own
// space, so a CR LF pair leaves two.
QString OneLine(const QString& text)
{
    QString line = text;
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

QString HeaderText(const QString& text)
{
    return QString::fromLatin1(OxEncodeHeaderText(OneLine(text)));
}

// CR LF counts as one break, and a lone CR or LF as one each: "a\r\nb\rc" gives 2. A last line
// without a break is not counted.
int CountLineBreaks(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            ++count;
        } else if (text[i] == u'\r') {
            ++count;
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        }
    }
    return count;
}

// The pairs must be reduced before the lone CRs, or each CR LF would become two breaks. One empty
// piece at the end is dropped: "a\n" gives one line, "a\n\n" gives "a" and an empty line, and
// empty text gives no lines at all.
QStringList SplitTextLines(const QString& text)
{
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    QStringList lines = normal.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool SameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The declared charset is tried first. When none is declared, or decoding by it reports failure,
// the bytes are read as UTF-8 or Windows-1252 instead.
QString PartText(const IOxMimePart& part)
{
    const QByteArray bytes = part.GetBody();
    const QString charset = part.GetCharset();
    if (!charset.isEmpty()) {
        bool ok = false;
        const QString text = DecodeCharset(bytes, charset, &ok);
        if (ok)
            return text;
    }
    return DecodeUtf8OrWindows1252(bytes);
}

// The name a part is saved under: the disposition's file name, else the type's.
QString PartName(const TOxMimePart& part)
{
    return part.ContentDisposition.FileName.isEmpty() ? part.ContentType.Name : part.ContentDisposition.FileName;
}

QString FileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Gathers what sits beside the main part of a multipart/related. The first child is the main part
// and is left out, and nested multiparts are entered rather than collected, whatever their
// position. In mixed(related(html, png), pdf) just the png is collected. The depth limit keeps a
// deeply nested message from exhausting the stack.
void CollectRelatedParts(TOxMimePart& part, TOxMimePartReferences& related, int depth)
{
    if (depth > 64 || !SameText(part.ContentType.MediaType, "multipart"))
        return;
    const bool isRelated = SameText(part.ContentType.SubType, "related");
    for (int i = 0; i < part.Parts.GetCount(); ++i) {
        TOxMimePart* child = part.Parts.GetItem(i);
        const bool childIsMultipart = SameText(child->ContentType.MediaType, "multipart");
        if (isRelated && i > 0 && !childIsMultipart)
            related << child;
        else if (childIsMultipart)
            CollectRelatedParts(*child, related, depth + 1);
    }
}

bool EnsureFolder(const QString& folder)
{
    return QDir().mkpath(folder);
}

} // namespace

// ---- Post style ----

void TOxPostStyle::SetTempDir(const QString& folder)
{
    // Blanks and control characters are cut from both ends. What remains gets a trailing
    // delimiter, because PictureFolder appends a name directly. An empty folder stays empty, which
    // PictureFolder reads as "save no pictures".
    qsizetype first = 0;
    qsizetype last = folder.size();
    while (first < last && folder[first].unicode() <= 32)
        ++first;
    while (last > first && folder[last - 1].unicode() <= 32)
        --last;
    const QString trimmed = folder.mid(first, last - first);
    FTempDir = trimmed.isEmpty() ? QString() : IncludeTrailingPathDelimiter(trimmed);
}

void TOxPostStyle::Assign(const TOxPostStyle& source)
{
    EmbedAttachedImgs = source.EmbedAttachedImgs;
    FontName = source.FontName;
    FontSize = source.FontSize;
    RenderPlainTextAs = source.RenderPlainTextAs;
    SetTempDir(source.TempDir());
}

// The return after the switch serves a value outside the listed sizes, so the style text never
// lacks a size.
QString TOxPostStyle::CssFontSize() const
{
    switch (FontSize) {
    case bsfxxSmall:
        return QStringLiteral("xx-small");
    case bsfxSmall:
        return QStringLiteral("x-small");
    case bsfSmall:
        return QStringLiteral("small");
    case bsfMedium:
        return QStringLiteral("medium");
    case bsfLarge:
        return QStringLiteral("large");
    case bsfxLarge:
        return QStringLiteral("x-large");
    case bsfxxLarge:
        return QStringLiteral("xx-large");
    }
    return QStringLiteral("medium");
}

// ---- Post body ----

TOxPostBody::TOxPostBody() = default;
TOxPostBody::~TOxPostBody() = default;

// Attachments and RelatedParts hold plain pointers into the part tree, so they are emptied
// together with the document and must not be used after it is cleared.
void TOxPostBody::Clear()
{
    RawLines.clear();
    Attachments.clear();
    RelatedParts.clear();
    FDocument.Clear();
    HtmlRendering.reset();
    PlainTextBody.reset();
    HtmlBody.reset();
    PageFile.clear();
}

// The part lives in the root's list, and Attachments notes the same pointer. BuildPlainMessage
// walks Attachments, so a part added to the tree alone would not be sent by it.
TOxMimePart* TOxPostBody::AttachFile(const QString& path)
{
    TOxMimePart* part = RootPart()->Parts.Add(path);
    Attachments << part;
    return part;
}

// Gives the post's body as a TOxPostBody, making one when there is none or when the present one is
// of another type, which is then replaced. The reference is taken before the pointer is moved into
// the post and stays good, since the object itself does not move.
TOxPostBody& OxPostBody(TOxPost& post)
{
    if (auto* body = dynamic_cast<TOxPostBody*>(post.Body.get()))
        return *body;
    auto body = std::make_unique<TOxPostBody>();
    TOxPostBody& result = *body;
    post.Body = std::move(body);
    return result;
}

// ---- Outgoing messages ----

QString BuildHeaders(TOxPost& post, int lineCount)
{
    // The text ends with an empty line, so the body can be appended directly. lineCount is the
    // number of breaks in that body, counted by the caller, and body.ContentType must be set
    // before this call because it decides which content headers are written.
    TOxPostBody& body = OxPostBody(post);
    const QString name = HeaderDisplayName(post.From.Name);
    QString headers;
    if (!post.ReplyTo.isEmpty())
        headers += QStringLiteral("Reply-To: %1 <%2>\r\n").arg(name, OneLine(post.ReplyTo));
    headers += QStringLiteral("From: %1 <%2>\r\n").arg(name, OneLine(post.From.Address));
    headers += QStringLiteral("Newsgroups: %1\r\n").arg(OneLine(post.Newsgroups));
    if (!post.References.isEmpty())
        headers += QStringLiteral("References: %1\r\n").arg(OneLine(post.ReferencesHeaderText()));
    // The subject is flattened to one line and then encoded, while the newsgroups and references
    // above are flattened only.
    headers += QStringLiteral("Subject: %1\r\n").arg(HeaderText(post.Subject));
    // English names whatever the user's locale: the header is read by programs.
    headers += QStringLiteral("Date: %1 +0000\r\n")
                   .arg(QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy HH:mm:ss"_qs));
    headers += QStringLiteral("Lines: %1\r\n").arg(lineCount);
    // A post without a reader still gets complete headers: version 1.0 here and an empty
    // newsreader name below.
    const QString mimeVersion = post.Reader ? post.Reader->MIMEVersion : QStringLiteral("1.0");
    headers += QStringLiteral("MIME-Version: %1\r\n").arg(OneLine(mimeVersion));
    if (body.ContentType.Kind == 1) {
        // Plain text announces UTF-8 only when it holds more than ASCII, so
        // ASCII posts stay as they always were.
        if (body.PlainTextBody && !IsAscii(body.PlainTextBody->join(QString())))
            headers += QStringLiteral("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n");
    } else {
        headers += body.ContentType.GetHeaderText();
    }
    headers += QStringLiteral("X-Priority: %1\r\n").arg(post.Priority);
    const QString version = post.Reader ? post.Reader->ReaderVersion : QString();
    headers += QStringLiteral("X-Newsreader: %1\r\n").arg(OneLine(version));
    headers += QStringLiteral("\r\n");
    return headers;
}

QString BuildPlainMessage(TOxPost& post)
{
    // The text is finished before the headers are built, as the Lines header needs its count. A
    // body of the one line "Hi" without attachments becomes "Hi" followed by three breaks, so
    // Lines says 3.
    if (!post.Reader)
        throw Exception(QStringLiteral("ERROR: No news reader was assigned to this posting."));
    TOxPostBody& body = OxPostBody(post);
    if (!body.PlainTextBody)
        throw Exception(QStringLiteral("TOxPost.BuildPlainMessage: Error, PlainTextBody is unassigned."));
    QString text;
    for (const QString& line : *body.PlainTextBody)
        text += line + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n\r\n");
    for (const TOxMimePart* part : body.Attachments) {
        // The uuencode frame: a begin line with the file mode and the name without its folder, the
        // data, a lone backquote standing for a data line of length zero, and the end line.
        text += QStringLiteral("begin 666 %1\r\n").arg(OneLine(QFileInfo(part->AttachedFileName).fileName()));
        text += part->UuencodeFile();
        text += QStringLiteral("`\r\nend\r\n\r\n");
    }
    // Must precede BuildHeaders, which reads the kind to choose between the plain text headers and
    // the part's own header text.
    body.ContentType.Kind = 1;
    return BuildHeaders(post, CountLineBreaks(text)) + text;
}

QString BuildHtmlMessage(TOxPost& post)
{
    if (!post.Reader)
        throw Exception(QStringLiteral("ERROR: No news reader was assigned to this posting."));
    return {};
}

// Makes a message id usable as a file name by writing troublesome characters as a percent sign and
// two hex digits: "a/b%c" becomes "a%2Fb%25c", and a leading dot becomes "%2E", so neither ".."
// nor a hidden file can result. As the percent sign is escaped too, different ids give different
// names. The store and the picture folders both rely on this name, so changing the rule would
// orphan files already stored.
QString OxMessageIdFileName(const QString& messageId)
{
    QString name;
    name.reserve(messageId.size());
    for (qsizetype i = 0; i < messageId.size(); ++i) {
        const QChar c = messageId[i];
        const bool unsafe
            = c == u'/' || c == u'\\' || c == u'%' || c.unicode() < 32 || c.unicode() == 127 || (i == 0 && c == u'.');
        if (unsafe)
            name += u'%' + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += c;
    }
    return name;
}

// ---- Newsgroups ----

void TOxNewsgroups::AddFromListLine(const QString& line)
{
    FItems.append(TOxNewsgroup());
    // The items are name, highest number, lowest number and posting flag, with high before low:
    // misc.test, 120, 5, y gives High 120, Low 5 and posting allowed. Any flag but y or Y means
    // that posting is not allowed.
    const QStringList items = OxSplitCommaText(line);
    bool highOk = false;
    bool lowOk = false;
    const qint32 high = items.size() > 1 ? items[1].toInt(&highOk) : 0;
    const qint32 low = items.size() > 2 ? items[2].toInt(&lowOk) : 0;
    // The size test guards the access to items[3] below. Numbers that do not fit 32 bits fail in
    // toInt and are refused here as well.
    if (items.size() < 4 || !highOk || !lowOk)
        throw Exception(QStringLiteral("The newsgroup information is invalid!"));
    TOxNewsgroup& group = FItems.last();
    group.Name = items[0];
    group.High = high;
    group.Low = low;
    group.PostingAllowed = items[3] == u"y" || items[3] == u"Y";
}

// ---- Readers ----

TOxCustomNewsReader::TOxCustomNewsReader()
{
    // GetStoredPostText depends on these defaults: it makes a reader of its own and sets just the
    // folders.
    RenderingStyle.FontName = QStringLiteral("Times New Roman");
    RenderingStyle.FontSize = bsfSmall;
    RenderingStyle.EmbedAttachedImgs = true;
    RenderingStyle.RenderPlainTextAs = rptHtml;
}

TOxCustomNewsReader::~TOxCustomNewsReader() = default;

void TOxCustomNewsReader::Reconnect()
{
    // Connect selects FActiveGroup again, so a command repeated after this finds the same group
    // chosen on the new connection.
    Abort();
    Connect();
}

void TOxCustomNewsReader::SetBodyStorageLocation(const QString& folder)
{
    // BodyFileName joins folder and name by plain concatenation, hence the delimiter. An empty
    // folder is kept empty instead of being turned into a path.
    FBodyStorageLocation = folder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(folder);
}

TOxNNTPNewsReader::TOxNNTPNewsReader()
{
    FConnection.Mode = mtReader;
    FConnection.ReadTimeout = 8000;
    // The connection calls back for each overview line while ReadOverview runs. The lambda holds
    // this, so the reader has to stay at its address as long as the connection can call it.
    FConnection.OnXOVERLine = [this](const QString& line, const QString&, qint64 low, qint64 high, bool& goOn) {
        OverviewLine(line, low, high, goOn);
    };
}

TOxNNTPNewsReader::~TOxNNTPNewsReader() = default;

bool TOxNNTPNewsReader::Connected() const
{
    return FConnection.Connected();
}

void TOxNNTPNewsReader::Connect()
{
    LastError = 0;
    try {
        FConnection.Connect(ConnectTimeout);
    } catch (const EIdSocketError&) {
        // The socket failed to connect: once more. A time-out is no reason to.
        FConnection.Disconnect();
        FConnection.Connect(ConnectTimeout);
    } catch (...) {
        FConnection.Disconnect();
        throw;
    }
    // Coming back without an exception does not prove there is a connection. The group and
    // OnConnected are left out then, and callers have to ask Connected().
    if (!FConnection.Connected())
        return;
    // Choosing the group and telling the receiver belong to connecting. If either throws, the
    // connection is closed again, so no caller is left with a link on which the group is not
    // selected.
    try {
        if (!FActiveGroup.isEmpty())
            FConnection.SelectGroup(FActiveGroup);
        if (OnConnected)
            OnConnected();
    } catch (...) {
        FConnection.Disconnect();
        throw;
    }
}

void TOxNNTPNewsReader::Disconnect()
{
    if (!FConnection.Connected())
        return;
    // The receiver hears of it just when an open connection was really closed.
    FConnection.Disconnect();
    if (!FConnection.Connected() && OnDisconnected)
        OnDisconnected();
}

void TOxNNTPNewsReader::Abort()
{
    // Unlike Disconnect, this does not ask first whether a connection was open, so OnDisconnected
    // may also be called when there was none. Reconnect passes through here too.
    FConnection.Abort();
    if (!FConnection.Connected() && OnDisconnected)
        OnDisconnected();
}

void TOxNNTPNewsReader::SetActiveGroup(const QString& group)
{
    // The server is asked before the name is stored: if SelectGroup throws, FActiveGroup still
    // holds the former group. Without a connection the name is just noted, and Connect selects it
    // later.
    if (FConnection.Connected())
        FConnection.SelectGroup(group);
    FActiveGroup = group;
}

// An open connection belongs to the old settings, so it is closed before the host changes. The
// port, user name and password setters below keep the same rule.
void TOxNNTPNewsReader::SetHost(const QString& host)
{
    Disconnect();
    FConnection.Host = host;
}

void TOxNNTPNewsReader::SetPort(quint16 port)
{
    Disconnect();
    FConnection.Port = port;
}

void TOxNNTPNewsReader::SetUserName(const QString& name)
{
    Disconnect();
    FConnection.Username = name;
}

void TOxNNTPNewsReader::SetPassword(const QString& password)
{
    Disconnect();
    FConnection.Password = password;
}

// On failure low and high are left untouched and LastError tells why. An open connection is not
// asked again, so the numbers are those it already holds. A connection made here stays open,
// unlike in GetNewHeaders.
bool TOxNNTPNewsReader::GetGroupRange(qint32& low, qint32& high)
{
    LastError = 0;
    if (!Connected()) {
        try {
            Connect();
        } catch (const EOxNNTPInterrupted& error) {
            NoteInterrupted(error);
            return false;
        } catch (const std::exception&) {
            LastError = 1;
            return false;
        }
    }
    low = FConnection.MsgLow;
    high = FConnection.MsgHigh;
    return true;
}

// FPending points at posts owned by FPosts, so both are emptied together. Posts handed to the
// header callbacks live until this runs, which the next header download does at its start.
void TOxNNTPNewsReader::ClearPosts()
{
    FPending.clear();
    FPosts.clear();
}

void TOxNNTPNewsReader::Reset()
{
    if (Connected())
        Disconnect();
    // A lowest mark above the highest one means that nothing was received yet, which is what
    // DownloadNew tests. With these values the first reported number also becomes both marks
    // through qMin and qMax.
    LowestReceived = std::numeric_limits<qint32>::max();
    HighestReceived = 0;
    LastError = 0;
}

void TOxNNTPNewsReader::OverviewLine(const QString& line, qint64 low, qint64 high, bool& goOn)
{
    // The post goes into FPosts at once, while the reference keeps pointing at the object itself,
    // so growth of the vector does not disturb it or the pointers in FPending.
    auto owned = std::make_unique<TOxPost>(this);
    TOxPost& post = *owned;
    FPosts.push_back(std::move(owned));
    const TOxOverviewFields fields = TOxNNTP::ParseOverviewLine(line, FOverviewZone);
    // A number outside the range asked is not an answer to it; trusted, it
    // would move the group's marks where no article is.
    if (fields.ArticleNo < low || fields.ArticleNo > high) {
        // This destroys the post, so nothing may touch the reference afterwards.
        FPosts.pop_back();
        return;
    }
    post.ArticleNo = qint32(fields.ArticleNo);
    // The line holds the server's bytes; every encoded word is decoded and
    // raw 8-bit text read as UTF-8 when it is valid.
    post.Subject = DecodeHeaderText(fields.Subject.toLatin1());
    post.From = ParseMailAddress(DecodeUtf8OrWindows1252(fields.From.toLatin1()));
    post.Date = fields.Date;
    post.MessageId = StripAngleBrackets(fields.MessageId.trimmed());
    TOxStrArray references;
    ParseMessageIdList(fields.References, references);
    post.References = references;
    post.ByteCount = qint32(fields.ByteCount);
    post.LineCount = qint32(fields.LineCount);
    // Without a batch receiver each header is reported as it comes. With one, headers wait until
    // HeaderRun of them are there: if that is 100, then 250 lines give runs of 100 and 100 here,
    // and ReadOverview reports the last 50.
    if (!OnHeadersBatch) {
        ReportHeader(post, low, high, goOn);
        return;
    }
    FPending.push_back(&post);
    if (int(FPending.size()) >= HeaderRun)
        ReportPendingHeaders(low, high, goOn);
}

// A header counts as received once reported, so that a download failing
// with headers still pending reads them again.
void TOxNNTPNewsReader::ReportHeader(TOxPost& post, qint64 low, qint64 high, bool& goOn)
{
    // The old marks are kept to be put back if the receiver throws. With no OnHeadersProgress set
    // the header still counts as received.
    const qint32 lowest = LowestReceived;
    const qint32 highest = HighestReceived;
    LowestReceived = qMin(LowestReceived, post.ArticleNo);
    HighestReceived = qMax(HighestReceived, post.ArticleNo);
    ++FReported;
    if (!OnHeadersProgress)
        return;
    try {
        OnHeadersProgress(this, post.ArticleNo, qint32(low), qint32(high), &post, goOn);
        if (!goOn)
            FStopped = true;
    } catch (...) {
        // Not taken: the next download asks for it again.
        LowestReceived = lowest;
        HighestReceived = highest;
        FReceiverFailed = true;
        throw;
    }
}

void TOxNNTPNewsReader::ReportPendingHeaders(qint64 low, qint64 high, bool& goOn)
{
    // FPending is emptied before any receiver runs, so a run whose receiver throws is not reported
    // a second time by a later flush.
    std::vector<TOxPost*> run;
    run.swap(FPending);
    if (run.empty())
        return;
    try {
        OnHeadersBatch(run);
    } catch (...) {
        FReceiverFailed = true;
        throw;
    }
    // The batch receiver has seen the whole run, but the marks move header by header. If the run
    // is 11 to 14 and the receiver stops at 12, HighestReceived stays at 12, and 13 and 14 are not
    // counted.
    for (size_t i = 0; i < run.size(); ++i) {
        ReportHeader(*run[i], low, high, goOn);
        if (!goOn)
            return;
    }
}

// The headers of low..high; answers those reported.
int TOxNNTPNewsReader::ReadOverview(qint64 low, qint64 high)
{
    FPending.clear();
    // FReported counts for this range alone, and the time zone is fetched once for all its lines.
    // FPosts is not cleared here, which lets GetMissingHeaders add older headers to the new ones.
    FReported = 0;
    FOverviewZone = LocalTimeZone();
    bool goOn = true;
    try {
        FConnection.ReadOverview(low, high, QString());
    } catch (const EOxNNTPInterrupted&) {
        // Stopped, not broken: the headers that came whole are taken.
        ReportPendingHeaders(low, high, goOn);
        throw;
    }
    ReportPendingHeaders(low, high, goOn);
    // Lines dropped or never reported do not count.
    return FReported;
}

int TOxNNTPNewsReader::DownloadNew(int& missing)
{
    missing = 0;
    FConnection.SelectGroup(FActiveGroup);
    const qint32 msgLow = FConnection.MsgLow;
    const qint32 msgHigh = FConnection.MsgHigh;
    // With nothing received, the newest BatchSize numbers are taken: a group up to 1000 and a
    // batch of 300 start at 701. Otherwise it goes on after the highest mark, so 950 gives 951.
    // The sums are made in 64 bits because adding to or subtracting from a 32-bit article number
    // could overflow.
    qint64 first = HighestReceived < LowestReceived ? qint64(msgHigh) - BatchSize + 1 : qint64(HighestReceived) + 1;
    if (first < msgLow)
        first = msgLow;
    if (msgHigh < first)
        return 0;
    // Too wide a range keeps its newest end: with 500 received, 1000 on the server and a batch of
    // 300, the start moves from 501 to 701, and 501 to 700 are not read by this call.
    if (qint64(msgHigh) - first + 1 > BatchSize)
        first = qint64(msgHigh) - BatchSize + 1;
    const int received = ReadOverview(first, msgHigh);
    // Numbers in the range without a reported header: 701 to 1000 with 290 received leaves 10. The
    // group's article count is the upper limit, since the numbers may have wide gaps.
    missing = int(qMin<qint64>((qint64(msgHigh) - first + 1) - received, FConnection.MsgCount));
    return received;
}

void TOxNNTPNewsReader::NoteInterrupted(const EOxNNTPInterrupted& error)
{
    // 3 stands for a cancelled transfer and 4 for any other interruption. GetMissingHeaders tests
    // for both values.
    LastError = dynamic_cast<const EOxNNTPCancelled*>(&error) ? 3 : 4;
    LastErrorText = error.Message();
}

void TOxNNTPNewsReader::EndAfterReceiverFailure()
{
    // The overview may have been left half read: the connection cannot serve again.
    if (Connected())
        Abort();
}

int TOxNNTPNewsReader::GetNewHeaders(int& missing)
{
    LastError = 0;
    FReceiverFailed = false;
    FStopped = false;
    ClearPosts();
    missing = 0;
    // A connection made by this call is closed at its end, while one that was already open is left
    // to the caller.
    const bool wasConnected = Connected();
    int result = 0;
    try {
        try {
            if (!wasConnected)
                Connect();
            result = DownloadNew(missing);
        } catch (const EOxNNTPInterrupted&) {
            // Rethrown past the retry below to the outer handler, so that a cancelled download
            // does not start over.
            throw;
        } catch (const std::exception&) {
            // A receiver's failure is not the network's: asking again would
            // fail the same way.
            if (FReceiverFailed)
                throw;
            // One more try on a new connection. Headers reported before the break have already
            // moved the marks, so DownloadNew goes on after them, and the result counts the second
            // try alone.
            ClearPosts();
            Reconnect();
            result = DownloadNew(missing);
        }
    } catch (const EOxNNTPInterrupted& error) {
        NoteInterrupted(error);
        result = FReported;
        missing = 0;
    } catch (const std::exception&) {
        if (FReceiverFailed) {
            EndAfterReceiverFailure();
            throw;
        }
        LastError = 1;
        result = 0;
    }
    if (!wasConnected && Connected())
        Disconnect();
    return result;
}

int TOxNNTPNewsReader::GetMissingHeaders(qint32 low, qint32 high, int& missing)
{
    LastError = 0;
    FReceiverFailed = false;
    FStopped = false;
    ClearPosts();
    missing = 0;
    const bool wasConnected = Connected();
    int result = 0;
    try {
        if (!wasConnected)
            Connect();
        // New headers are read first, then the older range asked for. GetNewHeaders clears the
        // posts itself, so after both steps FPosts holds the new headers followed by the older
        // ones.
        const int received = GetNewHeaders(missing);
        if (LastError == 3 || LastError == 4)
            return received;
        if (LastError != 0)
            throw Exception(QStringLiteral("The new headers could not be read."));
        // Numbers below the group's first article cannot be had: asked for 1 to 50 with a group
        // starting at 20, the range becomes 20 to 50. If high is now below low, no second read is
        // made.
        if (received == 0 && low < FConnection.MsgLow)
            low = FConnection.MsgLow;
        if (high < low) {
            result = received;
        } else {
            // GetNewHeaders keeps a connection it did not make, so the overview
            // below reads on the same one.
            if (!Connected())
                throw Exception(QStringLiteral("The download was stopped."));
            result = ReadOverview(low, high);
            // Adds the gaps of this range to those GetNewHeaders found: 20 to 50 is 31 numbers, so
            // 25 received adds 6. The result itself counts this range only.
            missing = int(qMin<qint64>(qint64(missing) + (qint64(high) - low + 1) - result, FConnection.MsgCount));
        }
    } catch (const EOxNNTPInterrupted& error) {
        NoteInterrupted(error);
        result = FReported;
    } catch (const std::exception&) {
        if (FReceiverFailed) {
            EndAfterReceiverFailure();
            throw;
        }
        LastError = 1;
        result = 0;
    }
    if (!wasConnected && Connected())
        Disconnect();
    return result;
}

void TOxNNTPNewsReader::Post(const QString& text)
{
    // UTF-8 matches the charset BuildHeaders announces for text beyond ASCII. The buffer reads
    // from bytes without owning it, so bytes has to outlive the sending.
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    FConnection.PostArticle(buffer);
}

QString TOxNNTPNewsReader::BodyFileName(const QString& messageId) const
{
    // An empty id gives an empty name rather than the bare folder, and callers take that as "no
    // such article".
    const QString name = OxMessageIdFileName(messageId);
    return name.isEmpty() ? QString() : BodyStorageLocation() + name;
}

// Each post has a folder of its own under the temp folder, so equal picture names in two posts do
// not collide. An empty answer means nothing can be saved, and every caller checks for it.
QString TOxNNTPNewsReader::PictureFolder(const TOxPost& post) const
{
    const QString name = OxMessageIdFileName(post.MessageId);
    if (RenderingStyle.TempDir().isEmpty() || name.isEmpty())
        return {};
    return RenderingStyle.TempDir() + name;
}

bool TOxNNTPNewsReader::GetArticle(TOxPost& post)
{
    LastError = 0;
    post.ClearBody();
    TOxPostBody& body = OxPostBody(post);
    // BeginLines opens the parse, and each line added must be followed by EndLines before the part
    // tree is read.
    body.Document().BeginLines();
    const bool progress = post.ByteCount > MinSizeProgress && OnArticleProgress;
    // Lines hold one byte per character, so toLatin1 gives back the article's bytes for the MIME
    // parser, which applies the charset later.
    const auto parse = [this, &body, progress](TOxPost*&, const QString& line, int index, int count) {
        if (progress)
            OnArticleProgress(line, index, count);
        body.RawLines << line;
        body.Document().AddLine(line.toLatin1());
    };
    const QString fileName = BodyFileName(post.MessageId);
    if (fileName.isEmpty()) {
        LastError = 2;
        return false;
    }
    TOxPost* posting = &post;
    // An article already in the store is read without asking the server.
    if (!QFileInfo(fileName).isFile()) {
        const bool wasConnected = Connected();
        bool fetched = false;
        bool written = false;
        QString writeError;
        // 1 when no connection could be had, 2 when the article could not.
        int failure = 1;
        // Straight into the store, written whole or not at all (a torn file
        // would be read as the article from then on); however large the
        // article, only a piece of it is held on the way.
        const auto fetchToStore = [&](bool reconnect) {
            written = OxTryWriteWholeFile(
                fileName,
                [&](QIODevice& device) {
                    QByteArray piece;
                    FConnection.OnArticleLine = [&](TOxPost*&, const QString& line, int index, int count) {
                        if (progress)
                            OnArticleProgress(line, index, count);
                        // The line comes without its break, so CR LF is put back. The piece is
                        // written out whenever it reaches StorePieceBytes, and the remainder after
                        // the fetch has succeeded.
                        piece += line.toLatin1();
                        piece += "\r\n";
                        if (piece.size() >= StorePieceBytes) {
                            device.write(piece);
                            piece.clear();
                        }
                    };
                    if (reconnect) {
                        failure = 1;
                        Reconnect();
                    }
                    failure = 2;
                    fetched = FConnection.FetchArticle(posting, post.MessageId, post.LineCount);
                    if (fetched)
                        device.write(piece);
                    // Answering false makes the writer give up the file, so an article the server
                    // did not deliver leaves nothing in the store.
                    return fetched;
                },
                TOxFileAccess::Shared, &writeError);
        };
        try {
            if (!wasConnected)
                Connect();
            try {
                fetchToStore(false);
            } catch (const EOxNNTPInterrupted&) {
                throw;
            } catch (const std::exception&) {
                // Any failure but an interruption gets one more try on a new connection, writing
                // the file again from its beginning.
                fetchToStore(true);
            }
        } catch (const EOxNNTPInterrupted& error) {
            fetched = false;
            NoteInterrupted(error);
            failure = LastError;
        } catch (const std::exception&) {
            fetched = false;
        }
        // The handler refers to the piece and the device of a write that is over, so it must be
        // gone before another line can arrive.
        FConnection.OnArticleLine = nullptr;
        if (!fetched)
            LastError = failure;
        if (!wasConnected && Connected())
            Disconnect();
        if (!fetched) {
            body.Document().EndLines();
            return false;
        }
        // The article came but the disk did not take it. That is no network error, so it is thrown
        // with the reason instead of going into LastError.
        if (!written)
            throw Exception(
                QStringLiteral("The article could not be stored in ") + fileName + QStringLiteral(": ") + writeError);
    }
    try {
        // When ReadLargeArticle declines, it leaves the document ready for new lines, and the full
        // parse below starts from the beginning of the file.
        if (QFileInfo(fileName).size() > LargeArticleBytes && ReadLargeArticle(post, fileName)) {
            post.BodyLoaded = true;
            return true;
        }
        FConnection.OnArticleLine = parse;
        FConnection.ReadArticleFile(posting, fileName);
    } catch (const EOxNNTPInterrupted& error) {
        FConnection.OnArticleLine = nullptr;
        NoteInterrupted(error);
        post.ClearBody();
        return false;
    }
    FConnection.OnArticleLine = nullptr;
    // The order matters: the tree must be complete before bodies and attachments are looked up,
    // rendering needs both of them, and SaveRelatedParts rewrites the HtmlBody that was found.
    body.Document().EndLines();
    FindBodiesAndAttachments(post);
    RenderPlainTextAsHtml(post);
    SaveRelatedParts(post);
    post.BodyLoaded = true;
    return true;
}

QString TOxNNTPNewsReader::LargeArticlePage(const TOxPost& post) const
{
    const QString folder = PictureFolder(post);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("pposttmp.htm"));
}

bool TOxNNTPNewsReader::ReadLargeArticle(TOxPost& post, const QString& fileName)
{
    // Streams a large text article into a page file instead of holding it in memory. False means
    // "not suited", and GetArticle then parses the article whole; an exception raised during the
    // streaming is passed on after the body is cleared.
    const QString page = LargeArticlePage(post);
    QFile file(fileName);
    if (page.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    TOxPostBody& body = OxPostBody(post);
    // The headers alone make the tree: it tells the body's kind.
    QByteArray line;
    bool headersEnded = false;
    // The search for the end of the headers stops after one megabyte. Without an empty line by
    // then the article goes to the full parse.
    while (!file.atEnd() && file.pos() < 1024 * 1024) {
        line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            headersEnded = true;
            break;
        }
        body.RawLines << QString::fromLatin1(line);
        body.Document().AddLine(line);
    }
    // The empty line that ended the loop was not added there. The parser gets it now, so it sees
    // finished headers and an empty body.
    body.Document().AddLine(QByteArrayView());
    body.Document().EndLines();
    const TOxMimePart& root = *body.RootPart();
    const QString encoding = root.GetContentTransferEncoding();
    const bool text = root.ContentType.MediaType.isEmpty() || SameText(root.ContentType.MediaType, "text");
    const bool html = text && SameText(root.ContentType.SubType, "html");
    const bool plain = text && (root.ContentType.SubType.isEmpty() || SameText(root.ContentType.SubType, "plain"));
    // Only a single text part whose bytes stand as they are can be copied line by line.
    // Multiparts, base64 and quoted-printable need the full parse.
    if (!headersEnded || !(html || plain)
        || !(encoding.isEmpty() || encoding == u"7bit" || encoding == u"8bit" || encoding == u"binary")) {
        // The body is made ready for a second start. The reference from above is used after
        // ClearBody, which relies on ClearBody emptying the body object and not replacing it.
        post.ClearBody();
        body.Document().BeginLines();
        return false;
    }
    const QString charset = root.ContentType.Charset.trimmed();
    QStringDecoder decoder(charset.isEmpty() ? "us-ascii" : charset.toLatin1().constData());
    // An unknown charset, or us-ascii, is read as Latin-1, where every byte has a character and no
    // text is lost.
    if (!decoder.isValid() || SameText(charset, "us-ascii"))
        decoder = QStringDecoder(QStringDecoder::Latin1);
    // A uuencoded file inside the text is read by the whole parse.
    const auto uuencoded = [](const QByteArray& bytes) {
        // "begin 644 a" has 11 bytes and an octal digit at index 6, so it matches, while "begin
        // reading" does not. The size test comes before the access to index 6.
        return bytes.startsWith("begin ") && bytes.size() > 10 && bytes.at(6) >= '0' && bytes.at(6) <= '7';
    };

    QDir().mkpath(QFileInfo(page).absolutePath());
    qint64 lines = 0;
    QElapsedTimer sincePoll;
    sincePoll.start();
    qint64 polledBytes = 0;
    const auto poll = [&] {
        if (!FConnection.OnReplyProgress)
            return;
        // Progress is held back only while both too little time has passed and too few bytes were
        // read; reaching either limit is enough to report.
        if (sincePoll.elapsed() < TOxNNTP::ReplyPollMs && file.pos() - polledBytes < TOxNNTP::ReplyPollBytes)
            return;
        sincePoll.restart();
        polledBytes = file.pos();
        FConnection.OnReplyProgress(lines, 0, polledBytes);
    };
    QString kept;
    QString pending;
    bool foundFile = false;
    std::exception_ptr stopped;
    QString writeError;
    const bool written = OxTryWriteWholeFile(
        page,
        [&](QIODevice& device) {
            try {
                // The page is written in UTF-8 whatever the article's charset was. The mark at the
                // start tells a viewer so, even where an HTML article carries a meta tag naming
                // another charset.
                QByteArray piece = QByteArrayLiteral("\xEF\xBB\xBF");
                if (plain) {
                    piece += "<html><head><meta charset=\"utf-8\"></head><body>";
                    const QString style = QStringLiteral("font-family:") + RenderingStyle.FontName
                        + QStringLiteral("; font-size:") + RenderingStyle.CssFontSize();
                    piece += (QStringLiteral("<div style=\"") + style + QStringLiteral("\">")).toUtf8();
                }
                while (!file.atEnd()) {
                    line = file.readLine();
                    ++lines;
                    while (line.endsWith('\n') || line.endsWith('\r'))
                        line.chop(1);
                    if (plain && uuencoded(line)) {
                        // The page is given up as soon as a uuencoded file turns up, and the full
                        // parse then finds it as an attachment.
                        foundFile = true;
                        return false;
                    }
                    const QString decoded = decoder.decode(line);
                    if (plain) {
                        // Just the beginning is kept as plain text, in whole lines, so it may pass
                        // the limit by part of a line. GetBodyText therefore gives only the start
                        // of a large plain article, while the page holds all of it.
                        if (kept.size() < LargeArticleKeptChars)
                            kept += decoded + u'\n';
                        // Lines rendered in runs, each ending in its break: each makes one line.
                        pending += decoded;
                        pending += u'\n';
                        if (pending.size() >= 64 * 1024) {
                            piece += TextToHtml(pending, false, false, false, 8, QString(), QString()).toUtf8();
                            pending.clear();
                        }
                    } else {
                        piece += decoded.toUtf8();
                        piece += '\n';
                    }
                    if (piece.size() >= StorePieceBytes) {
                        device.write(piece);
                        piece.clear();
                        poll();
                    }
                }
                if (plain) {
                    if (!pending.isEmpty())
                        piece += TextToHtml(pending, false, false, false, 8, QString(), QString()).toUtf8();
                    piece += "</div></body></html>";
                }
                device.write(piece);
                return true;
            } catch (...) {
                // Held until the writer has returned, so that it can drop the unfinished page, and
                // rethrown after that. This is how an interruption raised by the progress callback
                // reaches GetArticle.
                stopped = std::current_exception();
                return false;
            }
        },
        TOxFileAccess::Shared, &writeError);
    // Tested before written, which is false in this case as well and would otherwise send an
    // interrupted article on to the full parse.
    if (stopped) {
        post.ClearBody();
        std::rethrow_exception(stopped);
    }
    if (foundFile || !written) {
        post.ClearBody();
        body.Document().BeginLines();
        return false;
    }
    if (plain) {
        // Removes the break after the last kept line, which would otherwise add an empty line to
        // the list.
        kept.chop(1);
        body.PlainTextBody = std::make_unique<QStringList>(kept.split(u'\n'));
    }
    // The content is to be shown from this file: HtmlBody and HtmlRendering are not filled on this
    // path.
    body.PageFile = page;
    return true;
}

void TOxNNTPNewsReader::FindBodiesAndAttachments(TOxPost& post)
{
    TOxPostBody& body = OxPostBody(post);
    TOxMimePart& root = *body.RootPart();
    const bool mixed = SameText(root.ContentType.MediaType, "multipart") && SameText(root.ContentType.SubType, "mixed");
    for (int i = 0; i < root.Parts.GetCount(); ++i) {
        TOxMimePart* part = root.Parts.GetItem(i);
        const QString disposition = part->ContentDisposition.DispositionType;
        // Uuencoded parts are attachments under any root. Under multipart/mixed, so is a part
        // marked "attachment", or any part after the first that has a name and is not marked
        // "inline": a named png following the text counts even without a disposition. Just the
        // root's direct children are looked at.
        bool attachment = part->IsUuencoded;
        if (mixed) {
            attachment = attachment || SameText(disposition, "attachment")
                || (i > 0 && !SameText(disposition, "inline") && !PartName(*part).isEmpty());
        }
        if (attachment)
            body.Attachments << part;
    }
    // One part is chosen as the body, so this fills either HtmlBody or PlainTextBody, and neither
    // when the subtype is something else.
    if (const IOxMimePart* found = FindMimeBodyPart(&root, true)) {
        const QString subtype = found->GetContentSubtype();
        if (SameText(subtype, "html"))
            body.HtmlBody = std::make_unique<QStringList>(SplitTextLines(PartText(*found)));
        else if (SameText(subtype, "plain"))
            body.PlainTextBody = std::make_unique<QStringList>(SplitTextLines(PartText(*found)));
    }
    CollectRelatedParts(root, body.RelatedParts, 0);
}

void TOxNNTPNewsReader::RenderPlainTextAsHtml(TOxPost& post)
{
    TOxPostBody& body = OxPostBody(post);
    // Both lists exist after this call, even if empty or if rendering is switched off. That is why
    // GetBodyText tests for an empty list and not only for a missing one.
    if (!body.PlainTextBody)
        body.PlainTextBody = std::make_unique<QStringList>();
    if (!body.HtmlRendering)
        body.HtmlRendering = std::make_unique<QStringList>();
    if (RenderingStyle.RenderPlainTextAs != rptHtml)
        return;
    const QString style = QStringLiteral("font-family:") + RenderingStyle.FontName + QStringLiteral("; font-size:")
        + RenderingStyle.CssFontSize();
    QStringList& html = *body.HtmlRendering;
    // ConvertHtmlBodyToText calls this again for the same post, so the earlier rendering is
    // dropped first.
    html.clear();
    html << QStringLiteral("<html><head></head><body>")
            + TextToHtml(body.PlainTextBody->join(u'\n'), false, false, false, 8, QString(), style);
    const QString folder = PictureFolder(post);
    if (RenderingStyle.EmbedAttachedImgs && !folder.isEmpty()) {
        for (const TOxMimePart* part : body.Attachments) {
            QString name;
            // A part whose file name cannot be had is passed over, and the other pictures are
            // still shown.
            try {
                name = part->GetFileName();
            } catch (const std::exception&) {
                continue;
            }
            // Compares the last four characters in lower case: "PHOTO.JPG" is embedded, while
            // "photo.jpeg" ends in "jpeg" and is not.
            const QString suffix = name.right(4).toLower();
            if (suffix != u".jpg" && suffix != u".gif" && suffix != u".bmp")
                continue;
            if (!EnsureFolder(folder))
                continue;
            const QString path = part->SaveToTmp(folder, name);
            html << QStringLiteral("<hr>");
            // The URL is percent-encoded first and then HTML-encoded, since an ampersand in a file
            // name would still be special inside the attribute.
            html << QStringLiteral("<p align=\"center\"><img src=\"") + HtmlEncode(FileUrl(path))
                    + QStringLiteral("\"></p>");
        }
    }
    html << QStringLiteral("</body></html>");
}

void TOxNNTPNewsReader::SaveRelatedParts(TOxPost& post)
{
    TOxPostBody& body = OxPostBody(post);
    const QString folder = PictureFolder(post);
    if (folder.isEmpty() || body.RelatedParts.isEmpty() || !EnsureFolder(folder))
        return;
    for (const TOxMimePart* part : body.RelatedParts) {
        const QString name = PartName(*part);
        if (name.isEmpty())
            continue;
        // The part is saved even if no HTML body refers to it. The content id is needed only for
        // the replacement below.
        const QString path = part->SaveToTmp(folder, name);
        const QString contentId = part->GetContentId();
        if (!body.HtmlBody || contentId.isEmpty())
            continue;
        const QString url = FileUrl(path);
        for (QString& line : *body.HtmlBody) {
            // The unquoted form goes first: src=cid:p1 becomes src= with the file URL in quotes.
            // The second replacement then handles src="cid:p1", whose quotes are already there. In
            // the other order the unquoted attribute would end up with a bare URL.
            line.replace(QStringLiteral("=cid:") + contentId, QStringLiteral("=\"") + url + u'"');
            line.replace(QStringLiteral("cid:") + contentId, url);
        }
    }
}

QString TOxNNTPNewsReader::SaveAttachment(TOxPost& post, const TOxMimePart& part)
{
    const QString folder = PictureFolder(post);
    // Where rendering quietly skips pictures without a folder, this throws, as the caller expects
    // the path of a saved file.
    if (folder.isEmpty() || !EnsureFolder(folder))
        throw Exception(
            QStringLiteral("TOxMimePart.SaveToTmp: ERROR directory ") + folder + QStringLiteral(" does not exist."));
    return part.SaveToTmp(folder, part.GetFileName());
}

bool TOxNNTPNewsReader::ConvertHtmlBodyToText(TOxPost& post)
{
    TOxPostBody& body = OxPostBody(post);
    if (!body.PlainTextBody)
        body.PlainTextBody = std::make_unique<QStringList>();
    // The text made from the HTML replaces any plain text the post had, and rendering again keeps
    // HtmlRendering in step with it. Without an HTML body nothing is replaced, and the answer is
    // still true.
    if (body.HtmlBody) {
        *body.PlainTextBody = SplitTextLines(HtmlToText(body.HtmlBody->join(u'\n')));
        RenderPlainTextAsHtml(post);
    }
    return true;
}

QString TOxNNTPNewsReader::GetBodyText(TOxPost& post) const
{
    TOxPostBody& body = OxPostBody(post);
    // Plain text is preferred. An empty list counts as none, so an HTML-only post falls through to
    // the conversion below, which leaves the post itself unchanged.
    if (body.PlainTextBody && !body.PlainTextBody->isEmpty())
        return body.PlainTextBody->join(u'\n');
    if (body.HtmlBody && !body.HtmlBody->isEmpty())
        return HtmlToText(body.HtmlBody->join(u'\n'));
    return {};
}

void TOxNNTPNewsReader::GetNewsgroups(TOxNewsgroups& list)
{
    LastError = 0;
    const bool wasConnected = Connected();
    try {
        QStringList lines;
        // Connects directly rather than through Connect(), as listing needs no selected group;
        // OnConnected is not called either.
        if (!wasConnected)
            FConnection.Connect(ConnectTimeout);
        try {
            FConnection.ListGroups(lines);
        } catch (const EOxNNTPInterrupted& error) {
            NoteInterrupted(error);
        } catch (const std::exception&) {
            // A failure on a connection just made is final. One that was open before may have gone
            // dead in the meantime, so it is renewed and asked once more.
            if (!wasConnected)
                throw;
            lines.clear();
            Reconnect();
            FConnection.ListGroups(lines);
        }
        // The old list is kept until the server's answer is in, so a failed listing does not empty
        // it. After an interruption, the lines that did arrive are used.
        list.Clear();
        for (const QString& line : lines)
            list.AddFromListLine(DecodeUtf8OrWindows1252(line.toLatin1()));
    } catch (const std::exception&) {
        LastError = 1;
    }
    if (!wasConnected && Connected())
        Disconnect();
}

void TOxNNTPNewsReader::Assign(const TOxNNTPNewsReader& source)
{
    // Closes the connection before its settings are overwritten directly below, and forgets the
    // received marks, which belong to the former group. Event handlers are not taken over from the
    // source.
    Reset();
    FActiveGroup = source.FActiveGroup;
    BatchSize = source.BatchSize;
    ConnectTimeout = source.ConnectTimeout;
    FConnection.ReadTimeout = source.FConnection.ReadTimeout;
    FConnection.Host = source.FConnection.Host;
    FConnection.Port = source.FConnection.Port;
    FConnection.Username = source.FConnection.Username;
    FConnection.Password = source.FConnection.Password;
    SetBodyStorageLocation(source.BodyStorageLocation());
    RenderingStyle.Assign(source.RenderingStyle);
    ReaderVersion = source.ReaderVersion;
    DisplayName = source.DisplayName;
    Email = source.Email;
    Organization = source.Organization;
    ReplyAddress = source.ReplyAddress;
}

bool GetStoredPostText(const QString& bodyFolder, TOxPost& post, const QString& tempFolder, QString& text)
{
    // Text is filled last and cleared first, so it is empty whenever the answer is false.
    text.clear();
    try {
        TOxNNTPNewsReader reader;
        // A body already loaded is answered from memory, without looking for the stored file.
        if (post.BodyLoaded) {
            text = reader.GetBodyText(post);
            return true;
        }
        reader.SetBodyStorageLocation(bodyFolder);
        const QString fileName = reader.BodyFileName(post.MessageId);
        // Tested before GetArticle, which would turn to the server for an article that is not in
        // the store.
        if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
            return false;
        reader.RenderingStyle.SetTempDir(tempFolder);
        // Read from the store only: no server to ask.
        reader.SetHost(QString());
        // This fills the post itself and sets BodyLoaded, so the next call for the same post is
        // answered from memory.
        if (!reader.GetArticle(post))
            return false;
        text = reader.GetBodyText(post);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
