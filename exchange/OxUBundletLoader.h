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

    // Packed files unpack to at most this many bytes: a small file must not
    // fill memory.
    qint64 MaxUnpackedSize = qint64(1) << 30;

    // Reads the file (packed or plain). Raises the EOxBundlet... exceptions
    // for a file that is not a bundlet of this version or lacks what the lists
    // need, EOxImportException for one that does not read as XML.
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
