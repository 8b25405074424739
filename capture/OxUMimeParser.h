#pragma once

#include "OxStreams.h"
#include "OxUCvServices.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

// One part of a parsed MIME message. A leaf holds its decoded body; a
// multipart holds its children and no body, unless its boundary never
// occurs: then it has no children and keeps its body undecoded.
class TOxMimePart : public IOxMimePart {
public:
    TOxMimePart();
    ~TOxMimePart() override;

    QString GetContentType() const override { return FContentType; }
    QString GetContentSubtype() const override { return FContentSubtype; }
    QString GetCharset() const override { return FCharset; }
    QByteArray GetBody() const override { return FBody; }
    int GetPartCount() const override { return int(FParts.size()); }
    const IOxMimePart* GetPart(int index) const override;

    // The unfolded value of the last header of that name (without regard to
    // case), trimmed; empty when absent.
    QString GetHeader(const QString& name) const;
    // Lower case: "base64", "quoted-printable", "7bit"; empty when absent.
    QString GetContentTransferEncoding() const { return FTransferEncoding; }
    QString GetBoundary() const { return FBoundary; }
    const TOxMimePart* GetChild(int index) const;

private:
    friend class TOxMimeDocument;
    friend class TOxMimePartReader;

    QList<QPair<QString, QString>> FHeaders;
    QString FContentType;
    QString FContentSubtype;
    QString FCharset;
    QString FBoundary;
    QString FTransferEncoding;
    QByteArray FBody;
    std::vector<std::unique_ptr<TOxMimePart>> FParts;
};

// Reads a MIME message into a tree of parts. Lines end at CR LF or LF.
// Never raises for malformed input: a part without a usable Content-Type is
// text/plain, a multipart whose boundary is missing, malformed or absent from
// the body has no children, a missing closing boundary ends the last part at
// the end of the enclosing one, an escape that does not decode leaves its
// line as it came, and nesting deeper than MaxDepth is not parsed further.
class TOxMimeDocument {
public:
    static constexpr int MaxDepth = 32;

    TOxMimeDocument();
    ~TOxMimeDocument();
    TOxMimeDocument(const TOxMimeDocument&) = delete;
    TOxMimeDocument& operator=(const TOxMimeDocument&) = delete;

    // Parses from the stream's position to its end, replacing the tree.
    void LoadFromStream(TOxStream& stream);
    void LoadFromBytes(const QByteArray& message);

    // Never null: an empty document has a text/plain root without body.
    const TOxMimePart* GetRoot() const { return FRoot.get(); }
    // Hands the tree over; the document is empty afterwards.
    std::unique_ptr<TOxMimePart> TakeRoot();

private:
    std::unique_ptr<TOxMimePart> FRoot;
};
