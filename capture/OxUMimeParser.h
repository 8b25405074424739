#pragma once

#include "OxDateTime.h"
#include "OxStreams.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;
class QIODevice;
class TOxMimeDocument;
class TOxMimePart;
class TOxMimePartReader;

// Raised by TOxMimePart::GetFileName for a part that names no file.
class EOxMimeParserFileNameNotIncluded : public Exception {
public:
    using Exception::Exception;
};

struct TOxContentDisposition {
    QString DispositionType;
    QString FileName;
};

using TOxStrArray = QStringList;

// The content type of one part, or the type a composed posting announces.
// Types, subtypes and the charset are kept in lower case.
class TOxContentType {
public:
    // 0 not assigned, 1 single part, 2 and 4 multipart/alternative, 3
    // multipart/related; only composition sets it.
    quint8 Kind = 0;
    QString MediaType;
    QString SubType;
    QString TypeMediaType;
    QString TypeSubType;
    QString Boundary;
    QString Charset;
    // The "name" parameter made a safe file name.
    QString Name;

    // The header lines a composed posting writes for Kind.
    QString GetHeaderText() const;
    // Empties the strings, not Kind.
    void Clear();
};

enum TOxMimePartState : quint8 {
    mpsCleared = 0,
    mpsHeader = 1,
    mpsContentTypeParams = 2,
    mpsDispositionParams = 3,
    mpsBody = 4,
    mpsAfterUuencode = 5,
    mpsHandedOver = 6,
    mpsClosed = 7,
    mpsInUuencode = 8,
    mpsUuencodeGrave = 9,
};

// The header side of a part: every header in a name and value list and the
// fields the system reads from them.
class TOxHeaderProcessor {
public:
    // A header block longer than this keeps its first headers only.
    static constexpr int MaxHeaderCount = 1000;
    static constexpr qsizetype MaxHeaderLength = 65536;

    TOxHeaderProcessor() = default;
    virtual ~TOxHeaderProcessor();
    TOxHeaderProcessor(const TOxHeaderProcessor&) = delete;
    TOxHeaderProcessor& operator=(const TOxHeaderProcessor&) = delete;

    // One unfolded header line ("Name: value"); the empty text ends the block.
    virtual void ProcessHeader(const QByteArray& line);
    virtual void Clear();

    // The value of that header (names without regard to case); empty when absent.
    QString GetHeader(const QString& name) const;
    const QList<QPair<QString, QString>>& GetHeaders() const { return Headers; }

    quint32 ReferenceCount = 0;
    QByteArray PendingLine;
    QList<QPair<QString, QString>> Headers;
    quint8 State = mpsCleared;
    QString ContentClass;
    TOxContentDisposition ContentDisposition;
    QString ContentId;
    // As written ("base64", "Quoted-Printable", ...).
    QString ContentTransferEncoding;
    TOxContentType ContentType;
    QString ContentLocation;
    TOxContact From;
    qint32 Lines = 0;
    QString MessageId;
    QString MimeVersion;
    QString Newsgroups;
    QString Path;
    // Local time; 0 when the message has no readable date.
    TOxDateTime Date;
    TOxStrArray References;
    QString Subject;
    QString XMsMailPriority;
    qint32 XPriority = -1;
    QString Xref;

protected:
    // Header lines (states 1 to 3): collects folded lines; true when the
    // empty line ended the block.
    bool ProcessHeaderLine(const QByteArray& line);

private:
    void SetHeader(const QString& name, const QString& value);
    void ProcessContentType(const QByteArray& value);
    void ProcessDisposition(const QByteArray& value);
};

class TOxMimeParts {
public:
    explicit TOxMimeParts(TOxMimePart* owner)
        : FOwner(owner)
    {
    }

    TOxMimePart* AddChild(TOxMimePart* parent);
    TOxMimePart* AddNew() { return AddChild(nullptr); }
    // A part to compose whose AttachedFileName is the path.
    TOxMimePart* Add(const QString& path);
    int GetCount() const { return int(FItems.size()); }
    TOxMimePart* GetItem(int index) const;
    void Clear() { FItems.clear(); }

private:
    TOxMimePart* FOwner;
    std::vector<std::unique_ptr<TOxMimePart>> FItems;
};

// One part of a parsed MIME message. A leaf holds its decoded content; a
// multipart holds its children, and its own content only while no boundary
// line has come (a multipart whose boundary never occurs keeps its body
// undecoded). Content beyond SpillThreshold bytes moves to a temporary
// "mpart" file, deleted with the part.
class TOxMimePart : public TOxHeaderProcessor, public IOxMimePart {
public:
    static constexpr qint32 DefaultSpillThreshold = 8192;

    TOxMimePart();
    ~TOxMimePart() override;

    QString GetContentType() const override { return ContentType.MediaType; }
    QString GetContentSubtype() const override { return ContentType.SubType; }
    QString GetCharset() const override { return ContentType.Charset; }
    // The whole decoded content (read back from its file when spilled).
    QByteArray GetBody() const override;
    int GetPartCount() const override { return Parts.GetCount(); }
    const IOxMimePart* GetPart(int index) const override { return Parts.GetItem(index); }
    QString GetContentId() const override { return ContentId; }

    const TOxMimePart* GetChild(int index) const { return Parts.GetItem(index); }
    // Lower case: "base64", "quoted-printable", "7bit"; empty when absent.
    QString GetContentTransferEncoding() const { return ContentTransferEncoding.toLower(); }
    QString GetBoundary() const { return ContentType.Boundary; }
    qint64 GetContentSize() const;
    // Writes the decoded content to the device; false when a write fails.
    bool WriteContentTo(QIODevice& device) const;

    // The uuencoded block's name, else the disposition's file name, else the
    // type's name; raises EOxMimeParserFileNameNotIncluded without one.
    QString GetFileName() const;
    // A new file in the folder named after name (made safe; a number in
    // parentheses when taken) holding the decoded content; answers its path.
    QString SaveToTmp(const QString& folder, const QString& name) const;
    // The content of the file AttachedFileName names, uuencoded.
    QString UuencodeFile() const;

    void Clear() override;

    QString TempFileName;
    qint32 SpillThreshold = DefaultSpillThreshold;
    // Every non-empty line of a multipart body that is no boundary line
    // (preamble and epilogue), each followed by CR LF; at most MaxPreamble bytes.
    QByteArray Preamble;
    TOxMimeParts Parts { this };
    TOxMimePart* Parent = nullptr;
    bool IsUuencoded = false;
    TOxMimeDocument* Owner = nullptr;
    QString AttachedFileName;

    static constexpr qsizetype MaxPreamble = 65536;

private:
    friend class TOxMimePartReader;

    void AppendContent(const char* data, qsizetype size);
    void AppendContent(const QByteArray& bytes) { AppendContent(bytes.constData(), bytes.size()); }
    void SpillIfLarge();
    void ClearContent();
    QByteArray ReadHead(qint64 count) const;

    QByteArray FMemory;
    std::unique_ptr<QFile> FFile;
    // The line break after the last content line, written only when another
    // line follows: the break before a boundary belongs to the boundary.
    QByteArray FPendingBreak;
    QByteArray FBase64Carry;
    bool FHasBoundaryLine = false;
};

// Reads a MIME message into a tree of parts. Lines end at CR LF or LF.
// Never raises for malformed input: a part without a usable Content-Type is
// text/plain, a multipart whose boundary is missing, malformed or absent from
// the body has no children, a missing closing boundary ends the last part at
// the end of the enclosing one (any enclosing part's boundary closes the
// parts inside it), and nesting deeper than MaxDepth, more than MaxParts
// parts or lines longer than MaxLineLength are not parsed further. Reading
// ends at the root's closing boundary.
class TOxMimeDocument {
public:
    static constexpr int MaxDepth = 32;
    static constexpr int MaxParts = 10000;
    static constexpr qsizetype MaxLineLength = 1 << 20;
    // Lines keeps the lines read up to this many bytes.
    static constexpr qsizetype MaxLinesBytes = 4 << 20;

    TOxMimeDocument();
    virtual ~TOxMimeDocument();
    TOxMimeDocument(const TOxMimeDocument&) = delete;
    TOxMimeDocument& operator=(const TOxMimeDocument&) = delete;

    // Parses from the stream's position, replacing the tree.
    void LoadFromStream(TOxStream& stream);
    void LoadFromBytes(const QByteArray& message);
    void LoadFromFile(const QString& path);
    // The same parse a line at a time, as a message arrives: BeginLines
    // starts a new tree, AddLine takes one line without its break, EndLines
    // ends the parts still open.
    void BeginLines();
    void AddLine(QByteArrayView line);
    void EndLines();
    void Clear();

    // Never null: an empty document has a text/plain root without body.
    TOxMimePart* GetRoot() const { return FRoot.get(); }
    // Hands the tree over; the document is empty afterwards.
    std::unique_ptr<TOxMimePart> TakeRoot();
    // The parts past MaxParts: counted by the boundary lines (and uuencode
    // blocks) that would have started them, not kept. Parts inside them are
    // not seen.
    int GetPartsLeftOut() const { return FPartsLeftOut; }

    // The lines read, without their breaks; complete only when
    // GetLinesComplete is true (the message was at most MaxLinesBytes).
    const QByteArrayList& GetLines() const { return FLines; }
    bool GetLinesComplete() const { return FLinesComplete; }

    // For the root part of the next load.
    void SetSpillThreshold(qint32 threshold) { FSpillThreshold = threshold; }

private:
    friend class TOxMimePartReader;

    void NewRoot();
    void KeepLine(QByteArrayView line);

    std::unique_ptr<TOxMimePart> FRoot;
    std::unique_ptr<TOxMimePartReader> FLineReader;
    int FPartCount = 1;
    int FPartsLeftOut = 0;
    QByteArrayList FLines;
    qsizetype FLinesBytes = 0;
    bool FLinesComplete = true;
    qint32 FSpillThreshold = TOxMimePart::DefaultSpillThreshold;
};

// "Name <address>": the address between the last "<" and ">", the name
// before it without its quotes, encoded words decoded.
TOxContact ParseMailAddress(const QString& value);
QString StripAngleBrackets(const QString& text);
// Appends the message ids of a comma or blank separated list to the array;
// answers their number.
int ParseMessageIdList(const QString& text, TOxStrArray& ids);
// A header value with its RFC 2047 encoded words decoded to text.
QString DecodeHeaderText(const QByteArray& value);
// An address list's header decoded address by address: a display name whose
// decoded text holds a character that means something in a list (a comma
// above all) comes back quoted, so that the list still reads as the
// addresses it holds.
QString DecodeAddressHeader(const QByteArray& value);
// A name from a message made a file name: no path, no "..", no leading dots
// or dashes, no control characters; empty when nothing is left.
QString MakeSafeAttachmentName(const QString& name);
