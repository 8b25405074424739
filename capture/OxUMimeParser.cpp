#include "OxUMimeParser.h"

#include "OxUBlobPacking.h"
#include "OxUExceptions.h"
#include "OxUToolsEncoding.h"

namespace {

// RFC 2046 allows 70 characters; some mailers write a little more.
constexpr qsizetype MaxBoundaryLength = 200;
constexpr qint64 ReadChunkSize = 65536;

struct TLine {
    qsizetype Start; // first byte of the line
    qsizetype End; // first byte of its line break (or the end of the message)
};

std::vector<TLine> SplitLines(const QByteArray& message)
{
    std::vector<TLine> lines;
    qsizetype start = 0;
    while (start < message.size()) {
        const qsizetype lineFeed = message.indexOf('\n', start);
        const qsizetype next = lineFeed < 0 ? message.size() : lineFeed + 1;
        qsizetype end = lineFeed < 0 ? message.size() : lineFeed;
        if (end > start && message[end - 1] == '\r')
            --end;
        lines.push_back({ start, end });
        start = next;
    }
    return lines;
}

// Splits at ";" outside double quotes.
QList<QByteArray> SplitParameters(const QByteArray& value)
{
    QList<QByteArray> result;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += c;
            current += value[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            result.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    result.append(current.trimmed());
    return result;
}

QByteArray Unquote(const QByteArray& value)
{
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return value;
    QByteArray result;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        result += value[i];
    }
    return result;
}

bool IsToken(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() <= 32 || c.unicode() >= 127 || QStringLiteral("()<>@,;:\\\"/[]?=").contains(c))
            return false;
    return true;
}

bool IsValidBoundary(const QString& boundary)
{
    if (boundary.isEmpty() || boundary.size() > MaxBoundaryLength)
        return false;
    for (const QChar c : boundary)
        if (c.unicode() < 32 || c.unicode() >= 127)
            return false;
    return true;
}

// Blanks and TABs a transport may have added after a boundary line.
QByteArray RightTrimmed(const QByteArray& line)
{
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.left(end);
}

QByteArray DecodeQuotedPrintable(const QByteArray& body)
{
    try {
        return QuotedPrintableDecode(body);
    } catch (const EConvertError&) {
    }
    // Line by line, so one broken escape costs only its own line.
    QByteArray result;
    qsizetype start = 0;
    while (start < body.size()) {
        const qsizetype lineFeed = body.indexOf('\n', start);
        const qsizetype next = lineFeed < 0 ? body.size() : lineFeed + 1;
        const QByteArray line = body.mid(start, next - start);
        try {
            result += QuotedPrintableDecode(line);
        } catch (const EConvertError&) {
            result += line;
        }
        start = next;
    }
    return result;
}

QByteArray DecodeBase64(const QByteArray& body)
{
    QByteArray clean = body;
    clean.replace(' ', QByteArray());
    clean.replace('\t', QByteArray());
    return Base64DecodeString(QString::fromLatin1(clean));
}

} // namespace

// Reads the lines of a message into a part tree.
class TOxMimePartReader {
public:
    explicit TOxMimePartReader(const QByteArray& message)
        : FMessage(message)
        , FLines(SplitLines(message))
    {
    }

    void Read(TOxMimePart& root) { ReadPart(root, 0, qsizetype(FLines.size()), FMessage.size(), 0); }

private:
    QByteArray LineBytes(qsizetype index) const
    {
        const TLine& line = FLines[size_t(index)];
        return FMessage.mid(line.Start, line.End - line.Start);
    }

    // Reads lines [first, last) into the part; its content ends at endOffset,
    // which excludes the line break before a following boundary line.
    void ReadPart(TOxMimePart& part, qsizetype first, qsizetype last, qsizetype endOffset, int depth)
    {
        qsizetype index = first;
        for (; index < last; ++index) {
            const QByteArray line = LineBytes(index);
            if (line.isEmpty()) {
                ++index;
                break;
            }
            if ((line[0] == ' ' || line[0] == '\t')) {
                if (!part.FHeaders.isEmpty())
                    part.FHeaders.last().second += u' ' + QString::fromUtf8(line.trimmed());
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.FHeaders.append({ QString::fromUtf8(line.left(colon).trimmed()),
                    QString::fromUtf8(line.mid(colon + 1).trimmed()) });
        }
        ApplyHeaders(part);

        const qsizetype bodyStart = index < last ? FLines[size_t(index)].Start : endOffset;
        const QByteArray rawBody = FMessage.mid(bodyStart, qMax<qsizetype>(0, endOffset - bodyStart));
        if (part.FContentType == QLatin1String("multipart")) {
            if (depth < TOxMimeDocument::MaxDepth && IsValidBoundary(part.FBoundary)
                && ReadChildren(part, index, last, endOffset, depth))
                return;
            part.FBody = rawBody;
            return;
        }
        if (part.FTransferEncoding == QLatin1String("base64"))
            part.FBody = DecodeBase64(rawBody);
        else if (part.FTransferEncoding == QLatin1String("quoted-printable"))
            part.FBody = DecodeQuotedPrintable(rawBody);
        else
            part.FBody = rawBody;
    }

    // False when no boundary line occurs; the part then stays without children.
    bool ReadChildren(TOxMimePart& part, qsizetype first, qsizetype last, qsizetype endOffset, int depth)
    {
        const QByteArray delimiter = "--" + part.FBoundary.toLatin1();
        const QByteArray closeDelimiter = delimiter + "--";
        qsizetype childFirst = -1;
        auto closeChild = [&](qsizetype delimiterIndex, qsizetype childEnd) {
            if (childFirst < 0)
                return;
            auto child = std::make_unique<TOxMimePart>();
            ReadPart(*child, childFirst, delimiterIndex, childEnd, depth + 1);
            part.FParts.push_back(std::move(child));
        };
        for (qsizetype index = first; index < last; ++index) {
            const QByteArray line = RightTrimmed(LineBytes(index));
            const bool isClose = line == closeDelimiter;
            if (!isClose && line != delimiter)
                continue;
            // The line break before a boundary line belongs to the boundary.
            const qsizetype childEnd = index > first ? FLines[size_t(index - 1)].End : FLines[size_t(index)].Start;
            closeChild(index, qMax(childEnd, childFirst >= 0 ? FLines[size_t(childFirst)].Start : childEnd));
            if (isClose) {
                childFirst = -1;
                break;
            }
            childFirst = index + 1;
        }
        // A missing closing boundary: the last part runs to the end of this one.
        closeChild(last, endOffset);
        return !part.FParts.empty();
    }

    static void ApplyHeaders(TOxMimePart& part)
    {
        part.FContentType = QStringLiteral("text");
        part.FContentSubtype = QStringLiteral("plain");
        const QString contentType = part.GetHeader(QStringLiteral("Content-Type"));
        const QList<QByteArray> pieces = SplitParameters(contentType.toUtf8());
        const QString mediaType = QString::fromUtf8(pieces.first()).toLower();
        const qsizetype slash = mediaType.indexOf(u'/');
        const QString type = slash < 0 ? QString() : mediaType.left(slash).trimmed();
        const QString subtype = slash < 0 ? QString() : mediaType.mid(slash + 1).trimmed();
        if (IsToken(type) && IsToken(subtype)) {
            part.FContentType = type;
            part.FContentSubtype = subtype;
            for (qsizetype i = 1; i < pieces.size(); ++i) {
                const qsizetype equals = pieces[i].indexOf('=');
                if (equals <= 0)
                    continue;
                const QByteArray name = pieces[i].left(equals).trimmed().toLower();
                const QByteArray value = Unquote(pieces[i].mid(equals + 1).trimmed());
                if (name == "charset")
                    part.FCharset = QString::fromUtf8(value).toLower();
                else if (name == "boundary")
                    part.FBoundary = QString::fromUtf8(value);
            }
        }
        part.FTransferEncoding = part.GetHeader(QStringLiteral("Content-Transfer-Encoding")).toLower();
    }

    const QByteArray& FMessage;
    std::vector<TLine> FLines;
};

TOxMimePart::TOxMimePart() = default;

TOxMimePart::~TOxMimePart() = default;

const IOxMimePart* TOxMimePart::GetPart(int index) const
{
    return GetChild(index);
}

const TOxMimePart* TOxMimePart::GetChild(int index) const
{
    return index >= 0 && size_t(index) < FParts.size() ? FParts[size_t(index)].get() : nullptr;
}

QString TOxMimePart::GetHeader(const QString& name) const
{
    for (auto it = FHeaders.crbegin(); it != FHeaders.crend(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

TOxMimeDocument::TOxMimeDocument()
{
    LoadFromBytes({});
}

TOxMimeDocument::~TOxMimeDocument() = default;

void TOxMimeDocument::LoadFromStream(TOxStream& stream)
{
    QByteArray message;
    for (;;) {
        const QByteArray chunk = stream.ReadBytes(ReadChunkSize);
        if (chunk.isEmpty())
            break;
        message += chunk;
    }
    LoadFromBytes(message);
}

void TOxMimeDocument::LoadFromBytes(const QByteArray& message)
{
    auto root = std::make_unique<TOxMimePart>();
    TOxMimePartReader(message).Read(*root);
    FRoot = std::move(root);
}

std::unique_ptr<TOxMimePart> TOxMimeDocument::TakeRoot()
{
    std::unique_ptr<TOxMimePart> root = std::move(FRoot);
    LoadFromBytes({});
    return root;
}
