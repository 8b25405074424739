#pragma once

#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <memory>

// Failures of reading a bundlet file.
class EOxImportException : public Exception {
public:
    using Exception::Exception;
};
class EOxBundletBadHeader : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletFmtVersionTooLow : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletFmtVersionTooHigh : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletMissingElement : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletMissingAttribute : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletInvalidItemType : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};

// A file that gives two entries one id, whose items hold one another in a
// loop, or that unpacks to far more than its size.
class EOxBundletDuplicateId : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletLoop : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};
class EOxBundletTooLarge : public EOxImportException {
public:
    using EOxImportException::EOxImportException;
};

// How far a packed bundlet may unpack: its size times the ratio, at least
// the floor (small files of many empty items pack well), at most the ceiling.
inline constexpr qint64 OxBundletMaxPackRatio = 64;
inline constexpr qint64 OxBundletMinUnpackLimit = qint64(64) * 1024 * 1024;
qint64 OxBundletUnpackLimit(qint64 packedSize, qint64 ceiling);
// The deepest nesting of held items an import walks.
inline constexpr qsizetype OxBundletMaxDepth = 256;

// The one bundlet version this program reads and writes.
inline constexpr QLatin1String OxBundletVersion { "2.1" };

// Raises EOxBundletBadHeader, EOxBundletFmtVersionTooLow or
// EOxBundletFmtVersionTooHigh unless the element is a bundlet root of this
// version (any further version parts are not compared).
void OxCheckBundletHeader(const QDomElement& root);

// A bundlet file read into memory with the lists the import wizard builds
// from it: the file's items and holding relationships by their RQIds in the
// file. A load that fails any check leaves what an earlier load gave.
class TOxBundletLoader {
public:
    TOxBundletLoader();
    ~TOxBundletLoader();

    // Packed files unpack to at most this many bytes (less for a small file,
    // OxBundletUnpackLimit): a small file must not fill memory.
    qint64 MaxUnpackedSize = qint64(1) << 30;

    // Reads the file (packed or plain). Raises the EOxBundlet... exceptions
    // for a file that is not a bundlet of this version, lacks what the lists
    // need, gives two entries one id or holds items in a loop,
    // EOxImportException for one that does not read as XML.
    void LoadFile(const QString& fileName);
    // The same for the bytes of a file.
    void LoadBytes(const QByteArray& bytes);

    const QDomDocument& Document() const { return FDocument; }
    const QDomElement& DefaultRootElement() const { return FDefaultRoot; }
    TOxRQId DefaultRootRQId() const;
    // The entity lists: items (with their child and parent relationship ids)
    // and holding relationships; embedding ones are read by the import run.
    TOxImpItemRQIdList& Items() const { return *FItems; }
    TOxImpEntityRQIdList& HoldingRelships() const { return *FHolding; }
    // The file holds a discussion server item.
    bool HasDiscussions() const { return FDiscussions; }

private:
    QDomDocument FDocument;
    QDomElement FDefaultRoot;
    std::unique_ptr<TOxImpItemRQIdList> FItems;
    std::unique_ptr<TOxImpEntityRQIdList> FHolding;
    bool FDiscussions = false;
};
