/*
 * Turns the bytes of a MIME message into a tree of parts with parsed header fields and decoded
 * content. A document makes a fresh root and feeds whole lines to a reader, whose stack of open
 * parts runs from the root to the part that takes the next line. A line is first tested as a
 * boundary, then goes to the part's header processor or its body decoder, depending on the part's
 * State. Decoded content starts in memory and moves to a temporary file once it passes
 * SpillThreshold. Finishing the reader matters, because pending headers, base64 characters and
 * line breaks are held back until then. The helpers for parameters, addresses and attachment names
 * work on raw bytes first and decode afterwards, so that decoded text cannot change how a header
 * splits.
 */
#include "OxUMimeParser.h"

#include "OxUBlobPacking.h"
#include "OxUToolsDate.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <array>
#include <cstring>
#include <map>

namespace {

// RFC 2046 allows 70 characters; some mailers write a little more.
constexpr qsizetype MaxBoundaryLength = 200;
// The size of one read from the message stream, and of one block when a spilled file is copied to
// a device.
constexpr qint64 ReadChunkSize = 65536;
// Base64 text is decoded in runs of this many characters.
constexpr qsizetype Base64Run = 16384;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare as
// less than 32 and be trimmed away.
bool IsControlOrBlank(char c)
{
    return quint8(c) <= 32;
}

// Removes every character of code 32 or less at both ends.
QByteArray TrimBytes(QByteArrayView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsControlOrBlank(text[start]))
        ++start;
    while (end > start && IsControlOrBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toByteArray();
}

// Blanks and TABs a transport may have added after a boundary line.
QByteArrayView RightTrimmed(QByteArrayView line)
{
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.first(end);
}

// Splits at ";" outside double quotes.
QList<QByteArray> SplitParameters(const QByteArray& value)
{
    QList<QByteArray> result;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // An escaped pair is copied whole, backslash included, so that \" inside a quoted value
        // does not end the quotes. Unquote removes the backslash later.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += c;
            current += value[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            result.append(TrimBytes(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // The last piece is added even when it is empty, so the list has at least one item and callers
    // may use first() without a check.
    result.append(TrimBytes(current));
    return result;
}

// Removes the enclosing quotes and resolves backslash escapes: "a\"b" becomes a"b. A value that
// lacks either quote comes back as it is.
QByteArray Unquote(const QByteArray& value)
{
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return value;
    QByteArray result;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        // The bound leaves out the closing quote, so a backslash directly before it is kept as an
        // ordinary character instead of pulling the quote into the result.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        result += value[i];
    }
    return result;
}

// A token in the sense of the MIME grammar: codes 33 to 126 without the separators listed here,
// and not empty. ProcessContentType rejects a media type whose halves fail this.
bool IsToken(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() <= 32 || c.unicode() >= 127 || QStringLiteral("()<>@,;:\\\"/[]?=").contains(c))
            return false;
    return true;
}

// Limiting a boundary to printable ASCII also means its UTF-8 form in EnterBody has the same
// length and can be compared byte by byte with the raw line. A boundary refused here leaves the
// multipart without a delimiter.
bool IsValidBoundary(const QString& boundary)
{
    if (boundary.isEmpty() || boundary.size() > MaxBoundaryLength)
        return false;
    for (const QChar c : boundary)
        if (c.unicode() < 32 || c.unicode() >= 127)
            return false;
    return true;
}

struct TParameter {
    QByteArray Name; // lower case, without RFC 2231 marks
    QByteArray Value; // unquoted; percent-decoded when extended
    QString Charset; // of an extended value
    bool Extended = false;
};

// The parameters after the first piece of a header value, quote-aware, with
// RFC 2231 sections ("name*0*=", "name*1=") joined and their charset kept. An
// extended parameter wins over a plain one of the same name.
std::vector<TParameter> ParseParameters(const QList<QByteArray>& pieces)
{
    struct TSection {
        QByteArray Value;
        bool Extended;
    };
    struct TSplitParameter {
        // Keyed by section number, so sections that arrive out of order are still joined in
        // ascending order; a repeated number replaces the earlier section.
        std::map<int, TSection> Sections;
        QString Charset;
    };
    std::vector<TParameter> plain;
    std::vector<std::pair<QByteArray, TSplitParameter>> split;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        // Skips pieces without "=" and pieces with nothing before it.
        const qsizetype equals = pieces[i].indexOf('=');
        if (equals <= 0)
            continue;
        QByteArray name = TrimBytes(pieces[i].first(equals)).toLower();
        const QByteArray rawValue = TrimBytes(pieces[i].sliced(equals + 1));
        const qsizetype star = name.indexOf('*');
        if (star < 0) {
            plain.push_back({ name, Unquote(rawValue), QString(), false });
            continue;
        }
        const QByteArray marks = name.mid(star + 1);
        name.truncate(star);
        // What follows the first star decides the form. "filename*0*" has the marks "0*":
        // extended, section 0. "filename*1" has "1": a plain section 1. "filename*" has none:
        // extended, and taken as section 0.
        const bool extended = marks.endsWith('*') || marks.isEmpty();
        const QByteArray number = extended ? marks.chopped(marks.isEmpty() ? 0 : 1) : marks;
        bool numeric = true;
        const int section = number.isEmpty() ? 0 : number.toInt(&numeric);
        // Marks that are no number, or a number outside 0 to 999, drop this piece while the other
        // parameters go on being read.
        if (!numeric || section < 0 || section > 999)
            continue;
        auto found = std::find_if(split.begin(), split.end(), [&](const auto& p) { return p.first == name; });
        if (found == split.end())
            found = split.insert(split.end(), { name, TSplitParameter() });
        QByteArray value = Unquote(rawValue);
        if (extended) {
            // The charset and language prefix is looked for in section 0 alone. In later sections
            // an apostrophe is ordinary text and must stay. Without two apostrophes the value is
            // kept whole and Charset stays empty.
            if (section == 0) {
                // charset'language'text
                const qsizetype first = value.indexOf('\'');
                const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
                if (second >= 0) {
                    found->second.Charset = QString::fromLatin1(value.first(first));
                    value = value.sliced(second + 1);
                }
            }
            // Percent decoding comes after the prefix is cut off, so that an encoded apostrophe
            // (%27) in the text is not taken for a separator.
            value = QByteArray::fromPercentEncoding(value);
        }
        found->second.Sections[section] = { value, extended };
    }
    std::vector<TParameter> result;
    for (auto& [name, parameter] : split) {
        // A joined parameter counts as extended even if its sections were plain, so ParameterText
        // decodes its bytes with the charset, or as UTF-8 when none was given.
        TParameter joined { name, QByteArray(), parameter.Charset, true };
        int expected = 0;
        for (const auto& [number, section] : parameter.Sections) {
            if (number != expected++)
                break; // a missing section ends the value
            joined.Value += section.Value;
        }
        result.push_back(joined);
    }
    // The search covers the plain parameters already added too, so among plain duplicates the
    // first one wins.
    for (TParameter& parameter : plain)
        if (std::none_of(result.begin(), result.end(), [&](const TParameter& p) { return p.Name == parameter.Name; }))
            result.push_back(parameter);
    return result;
}

// The text of a parameter; "name" and "filename" may also hold encoded words.
QString ParameterText(const TParameter& parameter, bool mayHoldEncodedWords)
{
    // An extended value has bytes in a named charset. When DecodeCharset reports failure, the
    // bytes are read as UTF-8 or Windows-1252 instead, so a wrong charset label still yields text.
    if (parameter.Extended) {
        bool ok = false;
        const QString charset = parameter.Charset.isEmpty() ? QStringLiteral("utf-8") : parameter.Charset;
        const QString text = DecodeCharset(parameter.Value, charset, &ok);
        return ok ? text : DecodeUtf8OrWindows1252(parameter.Value);
    }
    return mayHoldEncodedWords ? DecodeHeaderText(parameter.Value) : QString::fromUtf8(parameter.Value);
}

// The whole number of a value once "(comments)" are removed; false when
// there is none.
bool ParseCommentedInteger(const QString& value, qint32& number)
{
    // Text outside comments gathers in stretch and is trimmed before it joins kept: "1 (High)"
    // gives "1" and then the number 1. depth lets comments nest. On failure number keeps what it
    // had, so a caller's default survives.
    QString kept;
    QString stretch;
    int depth = 0;
    for (const QChar c : value) {
        if (c == u'(') {
            if (depth++ == 0) {
                kept += stretch.trimmed();
                stretch.clear();
            }
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            stretch += c;
        }
    }
    // An unclosed "(" hides the rest of the value.
    if (depth == 0)
        kept += stretch.trimmed();
    bool ok = false;
    const int parsed = kept.toInt(&ok);
    if (ok)
        number = parsed;
    return ok;
}

// Recognises "begin " followed by three characters that IsNumericString accepts, as in "begin 644
// a.txt". Nine characters is the least that holds both, so a line without a file name passes as
// well.
bool IsUuencodeStart(QByteArrayView line)
{
    if (!line.startsWith("begin ") || line.size() < 9)
        return false;
    return IsNumericString(QString::fromLatin1(line.sliced(6, 3)));
}

bool IsUuencodeEncoding(const QString& encoding)
{
    static const QStringList names { QStringLiteral("uuencode"), QStringLiteral("x-uuencode"), QStringLiteral("uue"),
        QStringLiteral("x-uue") };
    return names.contains(encoding, Qt::CaseInsensitive);
}

// An exact comparison is enough because ProcessContentType stores the type and subtype in lower
// case.
bool IsMultipart(const TOxMimePart& part)
{
    return part.ContentType.MediaType == QLatin1String("multipart");
}

// Also true for a part without a usable Content-Type, since ProcessHeader fills in text/plain when
// the header block ends.
bool IsTextPlain(const TOxMimePart& part)
{
    return part.ContentType.MediaType == QLatin1String("text") && part.ContentType.SubType == QLatin1String("plain");
}

} // namespace

// ---- Content type ----

QString TOxContentType::GetHeaderText() const
{
    // Builds one folded header field: continuation lines start with a TAB and the text ends with
    // CR LF, without the blank line that would close the header block. Kind 1 yields no field;
    // Kind 0 and values not listed throw. The type parameter of the related form comes from
    // TypeMediaType and TypeSubType.
    const QString crlf = QStringLiteral("\r\n");
    switch (Kind) {
    case 0:
        throw Exception(QStringLiteral("ERROR: The content type has bot been assigned."));
    case 1:
        return QString();
    case 2:
    case 4:
        return QStringLiteral("Content-Type: multipart/alternative;") + crlf + QStringLiteral("\tboundary=\"")
            + Boundary + u'"' + crlf;
    case 3:
        return QStringLiteral("Content-Type: multipart/related;") + crlf + QStringLiteral("\tboundary=\"") + Boundary
            + u'"' + crlf + QStringLiteral("\ttype=\"") + TypeMediaType + u'/' + TypeSubType + u'"' + crlf;
    default:
        throw Exception(QStringLiteral("ERROR: Content Type not supported."));
    }
}

// Empties the text fields and leaves Kind as it is.
void TOxContentType::Clear()
{
    MediaType.clear();
    SubType.clear();
    TypeMediaType.clear();
    TypeSubType.clear();
    Boundary.clear();
    Charset.clear();
    Name.clear();
}

// ---- Header processor ----

TOxHeaderProcessor::~TOxHeaderProcessor() = default;

// Takes one line without its break and returns true when the header block has ended. A field is
// held in PendingLine until the next line shows that it does not continue, so it is processed one
// line late.
bool TOxHeaderProcessor::ProcessHeaderLine(const QByteArray& line)
{
    if (line.isEmpty()) {
        // The held field has to go first: the empty call after it checks whether a content type
        // was found and moves State on to the body.
        if (!PendingLine.isEmpty())
            ProcessHeader(PendingLine);
        PendingLine.clear();
        ProcessHeader(QByteArray());
        return true;
    }
    // A line that starts with a blank or TAB continues the held field, joined by a single blank.
    // This includes a line of blanks alone, which therefore does not end the header block. Once
    // the field has reached MaxHeaderLength, further continuations are dropped.
    if (line[0] == ' ' || line[0] == '\t') {
        if (PendingLine.size() < MaxHeaderLength)
            PendingLine += ' ' + TrimBytes(line);
        return false;
    }
    if (!PendingLine.isEmpty())
        ProcessHeader(PendingLine);
    PendingLine = line.left(MaxHeaderLength);
    return false;
}

namespace {

// The raw list split at the commas that separate addresses (not those in
// quotes, comments or angle brackets), each piece as it stands.
QStringList SplitAddressList(const QString& raw)
{
    // Works on the undecoded text. For "A, B" <x>, y with the name in quotes it gives two pieces,
    // "A, B" <x> and the rest with its leading blank. Blanks stay in the pieces so that joining
    // them with a bare comma restores the spacing. Empty input gives one empty piece.
    QStringList pieces;
    qsizetype start = 0;
    bool quoted = false;
    int comment = 0;
    int angle = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // Skips the character after a backslash inside quotes or a comment, so an escaped quote or
        // bracket does not change the nesting.
        if (c == u'\\' && (quoted || comment > 0)) {
            ++i;
        } else if (c == u'"' && comment == 0) {
            quoted = !quoted;
        } else if (!quoted && c == u'(') {
            ++comment;
        } else if (!quoted && c == u')' && comment > 0) {
            --comment;
        } else if (!quoted && comment == 0 && c == u'<') {
            ++angle;
        } else if (!quoted && comment == 0 && c == u'>' && angle > 0) {
            --angle;
        } else if (!quoted && comment == 0 && angle == 0 && c == u',') {
            pieces << raw.mid(start, i - start);
            start = i + 1;
        }
    }
    pieces << raw.mid(start);
    return pieces;
}

// One address decoded; a display name whose decoded text holds a character
// that means something in an address list (a comma above all) is quoted, so
// that the list still reads as the addresses it holds.
QString DecodeAddress(const QString& raw)
{
    const QString decoded = DecodeHeaderText(raw.toUtf8());
    const qsizetype angle = raw.lastIndexOf(u'<');
    if (angle < 0)
        return decoded;
    const QString rawName = raw.left(angle).trimmed();
    // Without a name there is nothing to quote, and a name that is already in quotes protects its
    // own commas.
    if (rawName.isEmpty() || rawName.startsWith(u'"'))
        return decoded;
    const QString name = DecodeHeaderText(rawName.toUtf8()).trimmed();
    // A name written plainly stays as its sender wrote it.
    if (name == rawName)
        return decoded;
    static const QRegularExpression specials(QStringLiteral("[,;:\"<>@\\[\\]\\\\()]"));
    if (!specials.match(name).hasMatch())
        return decoded;
    QString escaped = name;
    // Backslashes are doubled before the quotes are escaped; in the other order the backslashes
    // added for the quotes would be doubled too.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    QString leading;
    for (qsizetype i = 0; i < raw.size() && raw[i].isSpace(); ++i)
        leading += raw[i];
    return leading + u'"' + escaped + QStringLiteral("\" ") + DecodeHeaderText(raw.mid(angle).toUtf8()).trimmed();
}

} // namespace

// Splits before decoding, because an encoded word may hide a comma: =?utf-8?Q?A=2C_B?= <x> is one
// address and becomes "A, B" <x>, with the quotes added by DecodeAddress. Decoded first, it would
// split in two.
QString DecodeAddressHeader(const QByteArray& value)
{
    QStringList addresses;
    for (const QString& piece : SplitAddressList(QString::fromUtf8(value)))
        addresses << DecodeAddress(piece);
    return addresses.join(u',');
}

// Stores one unfolded field in Headers and in its own member. An empty line stands for the end of
// the header block.
void TOxHeaderProcessor::ProcessHeader(const QByteArray& line)
{
    if (line.isEmpty()) {
        // MediaType is still empty when the header was absent or ProcessContentType rejected it;
        // both cases are read as text/plain.
        if (ContentType.MediaType.isEmpty()) {
            ContentType.MediaType = QStringLiteral("text");
            ContentType.SubType = QStringLiteral("plain");
        }
        State = mpsBody;
        return;
    }
    // A line without a colon is stored as a value under the empty name, so a later line of this
    // sort replaces it.
    const qsizetype colon = line.indexOf(':');
    const QString name = colon < 0 ? QString() : QString::fromUtf8(TrimBytes(line.first(colon)));
    const QByteArray rawValue = TrimBytes(colon < 0 ? QByteArrayView(line) : QByteArrayView(line).sliced(colon + 1));
    const QString key = name.toLower();
    // This field and Content-Disposition are parsed from the raw bytes. Decoding encoded words
    // first could bring in a semicolon or quote and shift the parameters.
    if (key == QLatin1String("content-type")) {
        SetHeader(name, QString::fromUtf8(rawValue));
        ProcessContentType(rawValue);
        return;
    }
    if (key == QLatin1String("content-disposition")) {
        SetHeader(name, QString::fromUtf8(rawValue));
        ProcessDisposition(rawValue);
        return;
    }
    static const QStringList addressHeaders { QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("cc"),
        QStringLiteral("bcc"), QStringLiteral("reply-to"), QStringLiteral("sender") };
    const QString value = addressHeaders.contains(key) ? DecodeAddressHeader(rawValue) : DecodeHeaderText(rawValue);
    SetHeader(name, value);
    if (key == QLatin1String("content-transfer-encoding"))
        ContentTransferEncoding = value;
    else if (key == QLatin1String("content-class"))
        ContentClass = value;
    else if (key == QLatin1String("content-id"))
        ContentId = StripAngleBrackets(value);
    else if (key == QLatin1String("content-location"))
        ContentLocation = value;
    else if (key == QLatin1String("date"))
        Date = value.isEmpty() ? TOxDateTime() : UtcToLocal(Rfc822StrToDateTime(value));
    else if (key == QLatin1String("from"))
        From = ParseMailAddress(value);
    else if (key == QLatin1String("lines"))
        ParseCommentedInteger(value, Lines); // a value that is no number is ignored
    else if (key == QLatin1String("message-id"))
        MessageId = StripAngleBrackets(value);
    else if (key == QLatin1String("mime-version"))
        MimeVersion = value;
    else if (key == QLatin1String("newsgroups"))
        Newsgroups = value;
    else if (key == QLatin1String("path"))
        Path = value;
    else if (key == QLatin1String("subject"))
        Subject = value;
    else if (key == QLatin1String("xref"))
        Xref = value;
    else if (key == QLatin1String("references")) {
        // Cleared first because ParseMessageIdList appends; a repeated header would otherwise add
        // to the earlier ids.
        References.clear();
        ReferenceCount = quint32(ParseMessageIdList(value, References));
    } else if (key == QLatin1String("x-priority"))
        ParseCommentedInteger(value, XPriority);
    else if (key == QLatin1String("x-msmail-priority"))
        XMsMailPriority = value;
}

// Fills ContentType from the raw value. Type and subtype are lowered here, and later comparisons
// rely on it. Both must be tokens: "text" without a slash, or "text/", leaves them empty.
void TOxHeaderProcessor::ProcessContentType(const QByteArray& value)
{
    ContentType.Clear(); // a repeated header starts afresh
    const QList<QByteArray> pieces = SplitParameters(value);
    const QString mediaType = QString::fromUtf8(pieces.first()).toLower();
    const qsizetype slash = mediaType.indexOf(u'/');
    const QString type = slash < 0 ? QString() : mediaType.left(slash).trimmed();
    const QString subtype = slash < 0 ? QString() : mediaType.mid(slash + 1).trimmed();
    if (!IsToken(type) || !IsToken(subtype))
        return; // read as text/plain when the block ends
    ContentType.MediaType = type;
    ContentType.SubType = subtype;
    for (const TParameter& parameter : ParseParameters(pieces)) {
        if (parameter.Name == "boundary") {
            ContentType.Boundary = ParameterText(parameter, false);
        } else if (parameter.Name == "charset") {
            ContentType.Charset = ParameterText(parameter, false).toLower();
        } else if (parameter.Name == "name") {
            ContentType.Name = MakeSafeAttachmentName(ParameterText(parameter, true));
        } else if (parameter.Name == "type") {
            // The type parameter is split like the main type: "text/html" gives "text" and "html",
            // while a value without a slash leaves both fields empty.
            const QString text = ParameterText(parameter, false).toLower();
            const qsizetype typeSlash = text.indexOf(u'/');
            ContentType.TypeMediaType = typeSlash < 0 ? QString() : text.left(typeSlash).trimmed();
            ContentType.TypeSubType = typeSlash < 0 ? QString() : text.mid(typeSlash + 1).trimmed();
        }
    }
}

// The file name is cleared before the parameters are read, so a repeated header without one does
// not keep the name of the earlier header. The disposition type keeps the case it was written in.
void TOxHeaderProcessor::ProcessDisposition(const QByteArray& value)
{
    const QList<QByteArray> pieces = SplitParameters(value);
    ContentDisposition.DispositionType = QString::fromUtf8(pieces.first());
    ContentDisposition.FileName.clear();
    for (const TParameter& parameter : ParseParameters(pieces))
        if (parameter.Name == "filename")
            ContentDisposition.FileName = MakeSafeAttachmentName(ParameterText(parameter, true));
}

// Holds one entry per name, compared without regard to case. A repeated field overwrites the value
// in place and keeps the first spelling of the name; an empty value removes the entry.
// MaxHeaderCount bars new names, while known ones can still change.
void TOxHeaderProcessor::SetHeader(const QString& name, const QString& value)
{
    for (qsizetype i = 0; i < Headers.size(); ++i) {
        if (Headers[i].first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (value.isEmpty())
            Headers.removeAt(i);
        else
            Headers[i].second = value;
        return;
    }
    if (!value.isEmpty() && Headers.size() < MaxHeaderCount)
        Headers.append({ name, value });
}

QString TOxHeaderProcessor::GetHeader(const QString& name) const
{
    for (const auto& [headerName, value] : Headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Returns the fields to the state before parsing. XPriority goes back to -1, not 0, and keeps that
// value when no X-Priority header holds a number.
void TOxHeaderProcessor::Clear()
{
    ReferenceCount = 0;
    PendingLine.clear();
    Headers.clear();
    State = mpsCleared;
    ContentClass.clear();
    ContentDisposition = {};
    ContentId.clear();
    ContentTransferEncoding.clear();
    ContentType.Clear();
    ContentLocation.clear();
    From = {};
    Lines = 0;
    MessageId.clear();
    MimeVersion.clear();
    Newsgroups.clear();
    Path.clear();
    Date = TOxDateTime();
    References.clear();
    Subject.clear();
    XMsMailPriority.clear();
    XPriority = -1;
    Xref.clear();
}

// ---- Parts ----

TOxMimePart* TOxMimeParts::AddChild(TOxMimePart* parent)
{
    // The part lives in its own allocation, so the pointer returned stays good while the list
    // grows; the reader's stack depends on that. The spill threshold comes from the parent, or
    // from the owner of the list when no parent is given.
    auto part = std::make_unique<TOxMimePart>();
    part->Parent = parent;
    part->Owner = FOwner ? FOwner->Owner : nullptr;
    if (parent)
        part->SpillThreshold = parent->SpillThreshold;
    else if (FOwner)
        part->SpillThreshold = FOwner->SpillThreshold;
    FItems.push_back(std::move(part));
    return FItems.back().get();
}

// Makes a part that stands for a file on disk: the path is kept unchanged and UuencodeFile reads
// from it.
TOxMimePart* TOxMimeParts::Add(const QString& path)
{
    TOxMimePart* part = AddChild(nullptr);
    part->AttachedFileName = path;
    return part;
}

// Answers null for an index out of range. WriteUuencodeLine relies on this when it asks for the
// last child of a part that has none, which is index -1.
TOxMimePart* TOxMimeParts::GetItem(int index) const
{
    return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)].get() : nullptr;
}

TOxMimePart::TOxMimePart() = default;

// The file is closed before it is removed, since Windows refuses to delete a file that is open.
// Content that spilled is lost with its part.
TOxMimePart::~TOxMimePart()
{
    FFile.reset();
    if (!TempFileName.isEmpty())
        QFile::remove(TempFileName);
}

// Writes to the spill file while it is open, else to memory. Content must be complete before
// FinishPart closes that file: with TempFileName set, the readers look at the file and not at
// FMemory.
void TOxMimePart::AppendContent(const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    if (FFile) {
        if (FFile->write(data, size) != size)
            throw EOSError(QStringLiteral("Cannot write \"%1\": %2").arg(TempFileName, FFile->errorString()), 0);
        return;
    }
    FMemory.append(data, size);
}

// Moves the content to a temporary file once it is larger than SpillThreshold; content of exactly
// that size stays in memory. A part spills once, and later bytes go straight to the file.
void TOxMimePart::SpillIfLarge()
{
    if (FFile || FMemory.size() <= SpillThreshold || !TempFileName.isEmpty())
        return;
    // The name is stored before the file is opened, so the destructor removes the file even when
    // opening throws.
    TempFileName = CreateUniqueTempFile(GetTmpDir(), QStringLiteral("mpart"), QString());
    auto file = std::make_unique<QFile>(TempFileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EOSError(QStringLiteral("Cannot open \"%1\": %2").arg(TempFileName, file->errorString()), 0);
    // FFile must be set before the collected bytes are appended again, because AppendContent uses
    // it to choose between file and memory.
    FFile = std::move(file);
    const QByteArray memory = std::exchange(FMemory, QByteArray());
    AppendContent(memory);
}

void TOxMimePart::ClearContent()
{
    FMemory.clear();
    FPendingBreak.clear();
    FBase64Carry.clear();
    if (!TempFileName.isEmpty()) {
        // A spilled file is truncated and kept until the part goes.
        if (!FFile) {
            // A file that was closed is opened again and emptied, so that new content goes where
            // the readers look for it.
            FFile = std::make_unique<QFile>(TempFileName);
            if (!FFile->open(QIODevice::WriteOnly | QIODevice::Truncate))
                FFile.reset();
        } else {
            FFile->resize(0);
            FFile->seek(0);
        }
    }
}

qint64 TOxMimePart::GetContentSize() const
{
    if (TempFileName.isEmpty())
        return FMemory.size();
    // QFile buffers its writes, and the size is asked for by path; without the flush it could come
    // out too small.
    if (FFile)
        FFile->flush();
    return QFileInfo(TempFileName).size();
}

// Loads the whole content into memory, however large; WriteContentTo copies it in blocks instead.
// A spill file that cannot be opened gives an empty array, which looks the same as empty content.
QByteArray TOxMimePart::GetBody() const
{
    if (TempFileName.isEmpty())
        return FMemory;
    if (FFile)
        FFile->flush();
    QFile file(TempFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray TOxMimePart::ReadHead(qint64 count) const
{
    if (TempFileName.isEmpty())
        return FMemory.left(count);
    if (FFile)
        FFile->flush();
    QFile file(TempFileName);
    return file.open(QIODevice::ReadOnly) ? file.read(count) : QByteArray();
}

// False means the spill file could not be read or the device took fewer bytes than offered; part
// of the content may have been written by then.
bool TOxMimePart::WriteContentTo(QIODevice& device) const
{
    if (TempFileName.isEmpty())
        return device.write(FMemory) == FMemory.size();
    if (FFile)
        FFile->flush();
    QFile file(TempFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray block = file.read(ReadChunkSize);
        if (block.isEmpty() || device.write(block) != block.size())
            return false;
    }
    return true;
}

// A uuencoded part answers with the name from its "begin" line, which may be empty. Otherwise the
// disposition's file name goes before the content type's name, and having neither throws.
QString TOxMimePart::GetFileName() const
{
    if (IsUuencoded)
        return AttachedFileName;
    if (!ContentDisposition.FileName.isEmpty())
        return ContentDisposition.FileName;
    if (!ContentType.Name.isEmpty())
        return ContentType.Name;
    throw EOxMimeParserFileNameNotIncluded(
        QStringLiteral("The message did not include the file name of one or more attachments"));
}

// Writes the content to a new file in the folder and returns its path. The folder must exist. The
// name is reduced to a safe one first, and one with nothing left becomes "attachment".
QString TOxMimePart::SaveToTmp(const QString& folder, const QString& name) const
{
    if (!QFileInfo(folder).isDir())
        throw Exception(
            QStringLiteral("TOxMimePart.SaveToTmp: ERROR directory ") + folder + QStringLiteral(" does not exist."));
    QString safeName = MakeSafeAttachmentName(name);
    if (safeName.isEmpty())
        safeName = QStringLiteral("attachment");
    const QFileInfo info(safeName);
    const QString suffix = info.suffix();
    // Removes the suffix and its dot, so that a unique name can be made in front of the extension:
    // for "a.tar.gz" the suffix is "gz", and chopping three characters leaves "a.tar".
    const QString base = suffix.isEmpty() ? safeName : safeName.chopped(suffix.size() + 1);
    const QString path = CreateUniqueFile(folder, base, suffix.isEmpty() ? QString() : u'.' + suffix);
    QFile file(path);
    if (!IsPathInDir(folder, path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(path);
        throw Exception(QStringLiteral("TOxMimePart.SaveToTmp: ERROR cannot write ") + path);
    }
    // The flush belongs to the check: a full disk may show only when the buffered bytes are
    // written out. The file is closed before the incomplete copy is removed.
    if (!WriteContentTo(file) || !file.flush()) {
        file.close();
        QFile::remove(path);
        throw Exception(QStringLiteral("TOxMimePart.SaveToTmp: ERROR cannot write ") + path);
    }
    return path;
}

// Reads AttachedFileName as a path, as Add stores it. Other writers are kept out while the file is
// being encoded.
QString TOxMimePart::UuencodeFile() const
{
    if (!QFileInfo(AttachedFileName).isFile())
        throw Exception(
            QStringLiteral("ERROR: The attached file \"") + AttachedFileName + QStringLiteral("\" does not exists."));
    TOxFileStream stream(AttachedFileName, fmOpenRead | fmShareDenyWrite);
    return QString::fromLatin1(UUEncodeStream(stream));
}

void TOxMimePart::Clear()
{
    TOxHeaderProcessor::Clear();
    Parts.Clear();
    ClearContent();
    Preamble.clear();
    FHasBoundaryLine = false;
    Parent = nullptr;
}

// ---- Reader ----

// Feeds the lines of a message to the part tree. The open parts form a stack
// from the root to the part that takes the next line; every multipart on it
// whose boundary is usable matches its boundary lines.
class TOxMimePartReader {
public:
    // Expects a document whose root is new: the root is set to take header lines and becomes the
    // bottom of the stack at depth 0.
    explicit TOxMimePartReader(TOxMimeDocument& document)
        : FDocument(document)
    {
        TOxMimePart* root = document.GetRoot();
        root->State = mpsHeader;
        FStack.push_back({ root, QByteArray(), 0 });
    }

    // The stack runs empty when the root's closing boundary is met or Finish has run. Lines after
    // that are ignored.
    bool IsDone() const { return FStack.empty(); }

    // Takes the whole lines of the block; answers the bytes used. At the
    // end, the rest is a last line without a break.
    qsizetype Feed(const char* data, qsizetype size, bool atEnd)
    {
        // An unfinished last line is left alone unless atEnd is set, so the caller must pass it
        // again together with the bytes that follow.
        qsizetype start = 0;
        while (start < size && !IsDone()) {
            const auto* lineFeed = static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
            qsizetype end = lineFeed ? lineFeed - data : size;
            qsizetype next = lineFeed ? end + 1 : size;
            // An overlong line is handed on in pieces of MaxLineLength with an empty break, so raw
            // content joins up again without added characters. It also limits how much a caller
            // must buffer while waiting for a line feed.
            if (end - start > TOxMimeDocument::MaxLineLength) {
                end = next = start + TOxMimeDocument::MaxLineLength;
                lineFeed = nullptr;
            } else if (!lineFeed && !atEnd) {
                break;
            }
            // The break is passed on as it came. In "ab\r\n" the line feed is at 3, so the line is
            // the first two bytes and the break the other two; with a lone line feed the break is
            // one byte.
            qsizetype contentEnd = end;
            if (lineFeed && contentEnd > start && data[contentEnd - 1] == '\r')
                --contentEnd;
            ProcessLine(
                QByteArrayView(data + start, contentEnd - start), QByteArrayView(data + contentEnd, next - contentEnd));
            start = next;
        }
        return start;
    }

    // Ends every part still open, as the end of the message does.
    void Finish()
    {
        // Works from the innermost part outwards. Passing true keeps the last line break, since no
        // boundary line follows to claim it.
        while (!FStack.empty()) {
            FinishPart(*FStack.back().Part, true);
            FStack.pop_back();
        }
    }

private:
    struct TOpenPart {
        TOxMimePart* Part;
        QByteArray Delimiter; // "--" + boundary; empty when it has none to match
        int Depth;
    };

    void ProcessLine(QByteArrayView line, QByteArrayView lineBreak)
    {
        // Lines are recorded before they are interpreted, so boundary lines are kept as well.
        FDocument.KeepLine(line);
        // The boundary test comes before the header test, so a boundary also ends a part whose
        // header block was not closed by a blank line.
        if (line.startsWith("--") && MatchBoundary(line))
            return;
        TOxMimePart& part = *FStack.back().Part;
        // This range test, like the one in FinishPart, relies on the order of the State values:
        // the header states lie together and before mpsBody.
        if (part.State >= mpsHeader && part.State <= mpsDispositionParams) {
            if (part.ProcessHeaderLine(line.toByteArray()))
                EnterBody();
            return;
        }
        if (part.State >= mpsBody)
            WriteBodyLine(part, line, lineBreak);
    }

    void EnterBody()
    {
        TOpenPart& open = FStack.back();
        TOxMimePart& part = *open.Part;
        part.State = mpsBody;
        // A multipart nested too deeply, or without a usable boundary, gets no delimiter. Its
        // lines are then kept as its own raw content and no children are made.
        if (IsMultipart(part) && open.Depth < TOxMimeDocument::MaxDepth && IsValidBoundary(part.ContentType.Boundary))
            open.Delimiter = "--" + part.ContentType.Boundary.toUtf8();
    }

    // True when the line was a boundary line of an open part and was acted on.
    bool MatchBoundary(QByteArrayView line)
    {
        const QByteArrayView trimmed = RightTrimmed(line);
        // Searches from the innermost part outwards, so a boundary of an outer multipart also ends
        // inner ones that were not closed. A prefix alone is no match: with the boundaries "ab"
        // and "abc", the line "--abc" leaves "c" after "--ab" and the search goes on.
        for (qsizetype i = qsizetype(FStack.size()) - 1; i >= 0; --i) {
            const QByteArray& delimiter = FStack[size_t(i)].Delimiter;
            if (delimiter.isEmpty() || !trimmed.startsWith(delimiter))
                continue;
            const QByteArrayView rest = trimmed.sliced(delimiter.size());
            if (rest.isEmpty()) {
                if (FDocument.FPartCount >= TOxMimeDocument::MaxParts) {
                    // No more parts: the line stays content, and the part
                    // it starts is only counted.
                    ++FDocument.FPartsLeftOut;
                    return false;
                }
                OpenChild(i);
                return true;
            }
            if (rest == "--") {
                CloseMultipart(i);
                return true;
            }
        }
        return false;
    }

    // Ends the parts above the multipart at index (their last line breaks
    // belong to the boundary line).
    void EndPartsAbove(qsizetype index)
    {
        while (qsizetype(FStack.size()) - 1 > index) {
            TOxMimePart& ended = *FStack.back().Part;
            FinishPart(ended, false);
            ended.State = mpsHandedOver;
            FStack.pop_back();
        }
    }

    // Ends what is open above the multipart and starts a new child in it. The child takes header
    // lines next.
    void OpenChild(qsizetype index)
    {
        EndPartsAbove(index);
        TOpenPart& open = FStack.back();
        TOxMimePart& multipart = *open.Part;
        if (!multipart.FHasBoundaryLine) {
            // What came before the first boundary line is the preamble.
            multipart.FHasBoundaryLine = true;
            // Until the first boundary line the text was collected as content. Its head is read
            // back, the content emptied, and the lines stored in Preamble without the empty ones.
            const QByteArray preamble = multipart.ReadHead(TOxMimePart::MaxPreamble);
            multipart.ClearContent();
            for (const QByteArray& line : preamble.split('\n'))
                AddPreambleLine(multipart, TrimTrailingCr(line));
        }
        TOxMimePart* child = multipart.Parts.AddChild(&multipart);
        child->State = mpsHeader;
        ++FDocument.FPartCount;
        // The depth is read before the push takes effect; afterwards the reference open may point
        // to moved storage and must not be used.
        FStack.push_back({ child, QByteArray(), open.Depth + 1 });
    }

    void CloseMultipart(qsizetype index)
    {
        EndPartsAbove(index);
        TOxMimePart& multipart = *FStack.back().Part;
        FinishPart(multipart, false);
        // The closing line came without an opening one, so there are no children, and the text
        // collected so far is dropped.
        if (!multipart.FHasBoundaryLine) {
            multipart.FHasBoundaryLine = true;
            multipart.ClearContent();
        }
        multipart.State = mpsClosed;
        FStack.pop_back();
        // The root's closing boundary ends reading; an inner one hands the
        // following lines back to its parent.
        if (!FStack.empty())
            FStack.back().Part->State = mpsBody;
    }

    static QByteArrayView TrimTrailingCr(QByteArrayView line) { return line.endsWith('\r') ? line.chopped(1) : line; }

    static void AddPreambleLine(TOxMimePart& part, QByteArrayView line)
    {
        // The 2 is for the CR LF added below. A line that would pass the limit is skipped, while a
        // shorter one after it may still fit.
        if (line.isEmpty() || part.Preamble.size() + line.size() + 2 > TOxMimePart::MaxPreamble)
            return;
        part.Preamble.append(line);
        part.Preamble.append("\r\n");
    }

    void WriteBodyLine(TOxMimePart& part, QByteArrayView line, QByteArrayView lineBreak)
    {
        if (IsMultipart(part)) {
            // After the first boundary line, a line that reaches the multipart itself lies outside
            // its children, for example after an inner multipart has closed. It joins the
            // preamble.
            if (part.FHasBoundaryLine) {
                AddPreambleLine(part, line);
            } else {
                WriteRawLine(part, line, lineBreak);
                part.SpillIfLarge();
            }
            return;
        }
        const QString& encoding = part.ContentTransferEncoding;
        const bool uuencoding = IsUuencodeEncoding(encoding);
        // Plain text is searched for uuencode blocks whatever its transfer encoding. A line
        // outside a block is refused there and goes on to the decoders below.
        if (uuencoding || part.State != mpsBody || IsTextPlain(part)) {
            if (WriteUuencodeLine(part, line, uuencoding))
                return;
        }
        if (encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
            // Characters gather across lines and are decoded in large runs, because a group of
            // four may be split by a line break.
            AppendBase64Characters(part.FBase64Carry, line);
            if (part.FBase64Carry.size() >= Base64Run)
                DecodeBase64Carry(part, false);
        } else if (encoding.compare(QLatin1String("quoted-printable"), Qt::CaseInsensitive) == 0) {
            WriteQuotedPrintableLine(part, line, lineBreak);
        } else {
            WriteRawLine(part, line, lineBreak);
        }
        part.SpillIfLarge();
    }

    // A line's break is held back until the next line arrives, since the break before a boundary
    // line belongs to the boundary. "a", "b" and then a boundary give "a\r\nb", without a break at
    // the end.
    static void WriteRawLine(TOxMimePart& part, QByteArrayView line, QByteArrayView lineBreak)
    {
        part.AppendContent(part.FPendingBreak);
        part.AppendContent(line.data(), line.size());
        part.FPendingBreak = lineBreak.toByteArray();
    }

    // Line breaks, blanks and stray characters do not count in base64: the
    // text is decoded across lines.
    static void AppendBase64Characters(QByteArray& carry, QByteArrayView line)
    {
        static const std::array<bool, 256> isBase64 = [] {
            std::array<bool, 256> table {};
            for (const char c : QByteArrayView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
                table[quint8(c)] = true;
            return table;
        }();
        // Grows the buffer by the full line length, copies what counts, then cuts it to what was
        // written.
        const qsizetype old = carry.size();
        carry.resize(old + line.size());
        char* out = carry.data() + old;
        for (const char c : line)
            if (isBase64[quint8(c)])
                *out++ = c;
        carry.truncate(out - carry.constData());
    }

    // The uuencode states of a plain text (blocks become children) or of a
    // part whose transfer encoding is uuencode (the block is its content).
    // True when the line was taken.
    bool WriteUuencodeLine(TOxMimePart& part, QByteArrayView line, bool ownContent)
    {
        // Decoded bytes go to the part itself or to its last child, which is the one the current
        // "begin" line created.
        TOxMimePart* target = ownContent ? &part : part.Parts.GetItem(part.Parts.GetCount() - 1);
        switch (part.State) {
        case mpsBody:
        case mpsAfterUuencode:
            if (IsUuencodeStart(line)) {
                if (!ownContent) {
                    if (FDocument.FPartCount >= TOxMimeDocument::MaxParts) {
                        ++FDocument.FPartsLeftOut;
                        return part.State != mpsBody;
                    }
                    // The child is not put on the stack, so FinishPart does not run on it. Its
                    // spill file may stay open after loading, which is why the readers flush
                    // before they open it by name.
                    TOxMimePart* child = part.Parts.AddNew();
                    ++FDocument.FPartCount;
                    child->IsUuencoded = true;
                    // The name starts after "begin 644 ", ten characters. qMin covers a line of
                    // nine characters, which passes the start test and gives an empty name.
                    child->AttachedFileName
                        = MakeSafeAttachmentName(QString::fromUtf8(line.sliced(qMin<qsizetype>(10, line.size()))));
                    child->ContentType.MediaType = QStringLiteral("application");
                    child->ContentType.SubType = QStringLiteral("octet-stream");
                    child->State = mpsBody;
                }
                // The state is kept on the text part and not on the child, because the text part
                // is the one that receives the lines.
                part.State = mpsInUuencode;
                return true;
            }
            // A uuencoded part keeps nothing outside its block; a text
            // keeps its lines before and after each block.
            return ownContent;
        case mpsUuencodeGrave:
        case mpsInUuencode:
            // "end" is tested before decoding, since it would otherwise be decoded as data. A lone
            // grave accent is a line of length zero and adds nothing.
            if (TrimBytes(line) == "end") {
                part.State = mpsAfterUuencode;
                return true;
            }
            if (line == "`") {
                part.State = mpsUuencodeGrave;
                return true;
            }
            part.State = mpsInUuencode;
            if (target) {
                target->AppendContent(UUDecodeText(line.toByteArray()));
                target->SpillIfLarge();
            }
            return true;
        default:
            return true;
        }
    }

    static void WriteQuotedPrintableLine(TOxMimePart& part, QByteArrayView line, QByteArrayView lineBreak)
    {
        // Blanks at the end of the line are padding from transport and are removed before the test
        // for "=". A soft break leaves no pending break, so "caf=" followed by "e" gives "cafe".
        QByteArrayView text = RightTrimmed(line);
        const bool soft = text.endsWith('=');
        if (soft)
            text.chop(1);
        part.AppendContent(part.FPendingBreak);
        try {
            part.AppendContent(QuotedPrintableDecode(text.toByteArray()));
        } catch (const EConvertError&) {
            // A broken escape costs only its own line, kept as it came.
            part.AppendContent(text.data(), text.size());
        }
        part.FPendingBreak = soft ? QByteArray() : lineBreak.toByteArray();
    }

    static void DecodeBase64Carry(TOxMimePart& part, bool all)
    {
        QByteArray& carry = part.FBase64Carry;
        // Before the end only whole groups of four are decoded: of 16390 characters 16388 are used
        // and 2 wait for more. With all set, an incomplete last group is decoded too.
        const qsizetype whole = all ? carry.size() : carry.size() / 4 * 4;
        if (whole == 0)
            return;
        part.AppendContent(QByteArray::fromBase64(carry.first(whole)));
        carry.remove(0, whole);
    }

    // Releases what was held back for the part and closes its spill file. atEnd tells the end of
    // the message, where the last line break is content, from a boundary line, where it is not.
    static void FinishPart(TOxMimePart& part, bool atEnd)
    {
        if (part.State >= mpsHeader && part.State <= mpsDispositionParams) {
            // The message ended inside a header block.
            part.ProcessHeaderLine(QByteArray());
        }
        DecodeBase64Carry(part, true);
        if (atEnd)
            part.AppendContent(part.FPendingBreak);
        part.FPendingBreak.clear();
        if (part.FFile) {
            part.FFile->close();
            part.FFile.reset();
        }
    }

    TOxMimeDocument& FDocument;
    std::vector<TOpenPart> FStack;
};

// ---- Document ----

TOxMimeDocument::TOxMimeDocument()
{
    NewRoot();
}

TOxMimeDocument::~TOxMimeDocument() = default;

// The line reader goes first because its stack points into the old tree. The part count starts at
// 1 for the root, so MaxParts includes it.
void TOxMimeDocument::NewRoot()
{
    FLineReader.reset();
    FRoot = std::make_unique<TOxMimePart>();
    FRoot->Owner = this;
    FRoot->SpillThreshold = FSpillThreshold;
    FLines.clear();
    FLinesBytes = 0;
    FLinesComplete = true;
    FPartCount = 1;
    FPartsLeftOut = 0;
}

// Keeps a copy of the lines up to MaxLinesBytes. The line that would pass the limit is left out
// along with those after it, so the list stays an unbroken beginning of the message and
// FLinesComplete tells that it was cut.
void TOxMimeDocument::KeepLine(QByteArrayView line)
{
    if (!FLinesComplete)
        return;
    // Each kept line costs its bytes and the list's bookkeeping.
    FLinesBytes += line.size() + 32;
    if (FLinesBytes > MaxLinesBytes) {
        FLinesComplete = false;
        return;
    }
    FLines.append(line.toByteArray());
}

void TOxMimeDocument::Clear()
{
    NewRoot();
}

void TOxMimeDocument::LoadFromStream(TOxStream& stream)
{
    NewRoot();
    TOxMimePartReader reader(*this);
    QByteArray buffer;
    qsizetype used = 0;
    while (!reader.IsDone()) {
        const QByteArray chunk = stream.ReadBytes(ReadChunkSize);
        // An empty read means the end of the stream. Feed still runs once more with atEnd set, so
        // a last line without a break is taken.
        const bool atEnd = chunk.isEmpty();
        // Bytes already used are removed before the next chunk is added; what remains is the start
        // of an unfinished line.
        if (used > 0) {
            buffer.remove(0, used);
            used = 0;
        }
        buffer += chunk;
        used = reader.Feed(buffer.constData(), buffer.size(), atEnd);
        if (atEnd)
            break;
    }
    reader.Finish();
}

void TOxMimeDocument::LoadFromBytes(const QByteArray& message)
{
    NewRoot();
    TOxMimePartReader reader(*this);
    reader.Feed(message.constData(), message.size(), true);
    reader.Finish();
}

// Starts loading line by line: BeginLines, then AddLine for the lines, then EndLines. The earlier
// tree is discarded here.
void TOxMimeDocument::BeginLines()
{
    NewRoot();
    FLineReader = std::make_unique<TOxMimePartReader>(*this);
}

// Takes a line without its break. It does nothing before BeginLines, after EndLines or once the
// root's closing boundary was seen.
void TOxMimeDocument::AddLine(QByteArrayView line)
{
    if (!FLineReader || FLineReader->IsDone())
        return;
    // A line is whole: a break inside it would make two.
    QByteArray whole;
    whole.reserve(line.size() + 2);
    whole.append(line);
    whole.replace('\n', ' ');
    whole.append("\r\n");
    FLineReader->Feed(whole.constData(), whole.size(), true);
}

// Needed to complete the tree: an unfinished header, base64 characters and the last line break are
// written here. Without BeginLines it does nothing.
void TOxMimeDocument::EndLines()
{
    if (FLineReader)
        FLineReader->Finish();
    FLineReader.reset();
}

void TOxMimeDocument::LoadFromFile(const QString& path)
{
    TOxFileStream stream(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

namespace {

// Clears the document pointer through the whole subtree, as the parts are about to outlive their
// document.
void ForgetOwner(TOxMimePart& part)
{
    part.Owner = nullptr;
    for (int i = 0; i < part.Parts.GetCount(); ++i)
        ForgetOwner(*part.Parts.GetItem(i));
}

} // namespace

// Hands the tree to the caller and gives the document a new empty root, so it can be used again.
// Spilled content stays readable as long as the returned root lives, because the parts remove
// their files when destroyed.
std::unique_ptr<TOxMimePart> TOxMimeDocument::TakeRoot()
{
    std::unique_ptr<TOxMimePart> root = std::move(FRoot);
    ForgetOwner(*root);
    NewRoot();
    return root;
}

// ---- Routines ----

QString DecodeHeaderText(const QByteArray& value)
{
    if (!value.contains("=?"))
        return DecodeUtf8OrWindows1252(value); // raw 8-bit headers occur
    return DecodeEncodedWords(value);
}

TOxContact ParseMailAddress(const QString& value)
{
    // Splits at the last "<": A B <x> gives the name "A B" and the address "x". Without a "<" the
    // whole text becomes the name and the address stays empty; without a ">" the address runs to
    // the end.
    TOxContact contact;
    const qsizetype open = value.lastIndexOf(u'<');
    QString name = value;
    if (open >= 0) {
        const qsizetype close = value.indexOf(u'>', open + 1);
        contact.Address = value.mid(open + 1, close < 0 ? -1 : close - open - 1);
        name = value.left(open).trimmed();
    }
    if (name.contains(QLatin1String("=?")))
        name = DecodeEncodedWords(name.toUtf8());
    // Undoes the quoting that DecodeAddress may have added, so "A, B" with its quotes becomes the
    // plain name A, B.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
        // A quoted string: a backslash escapes the character after it.
        QString plain;
        for (qsizetype i = 1; i < name.size() - 1; ++i) {
            if (name[i] == u'\\' && i + 1 < name.size() - 1)
                ++i;
            plain += name[i];
        }
        name = plain;
    }
    if (name.startsWith(u'"'))
        name.remove(0, 1);
    if (name.endsWith(u'"'))
        name.chop(1);
    contact.Name = name;
    return contact;
}

// The two ends are treated separately, so text with a single bracket loses just that one.
QString StripAngleBrackets(const QString& text)
{
    QString result = text;
    if (result.startsWith(u'<'))
        result.remove(0, 1);
    if (result.endsWith(u'>'))
        result.chop(1);
    return result;
}

int ParseMessageIdList(const QString& text, TOxStrArray& ids)
{
    // A comma text: commas and blanks separate, double quotes group.
    int count = 0;
    QString item;
    bool quoted = false;
    // Tells an empty quoted item from the gap between two separators: "" adds one empty id, while
    // ", ," adds none. For <a> <b>,<c> three ids are added, without their brackets, and 3 is
    // returned.
    bool any = false;
    auto flush = [&] {
        if (any) {
            ids.append(StripAngleBrackets(item));
            ++count;
        }
        item.clear();
        any = false;
    };
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == u',' || c.unicode() <= 32)) {
            flush();
        } else {
            item += c;
            any = true;
        }
    }
    flush();
    return count;
}

// Reduces a name taken from a message to a plain file name, treating both slash kinds as
// separators on any platform: "dir\..\a.txt" becomes "a.txt". The result may be empty, and callers
// must be ready for that.
QString MakeSafeAttachmentName(const QString& name)
{
    QString text = name;
    // Only the last path element names the file.
    const qsizetype slash = qMax(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    if (slash >= 0)
        text = text.mid(slash + 1);
    QString clean;
    for (const QChar c : text)
        if (c.unicode() >= 32 && c.unicode() != 127 && c.category() != QChar::Other_Control)
            clean += c;
    clean = MakeValidFileName(clean);
    // One pass is not enough: "a...b" becomes "a..b" first and "a.b" in the second round.
    while (clean.contains(QLatin1String("..")))
        clean.replace(QLatin1String(".."), QLatin1String("."));
    // Leading dots, dashes and blanks are cut off. A leading dot would hide the file on Unix, and
    // a leading dash can be read as an option by command-line tools.
    qsizetype start = 0;
    while (start < clean.size() && (clean[start] == u'.' || clean[start] == u'-' || clean[start].isSpace()))
        ++start;
    return clean.mid(start).trimmed();
}
