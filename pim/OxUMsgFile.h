#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class TOxMsgStorage;

// An Outlook message file held whole in memory: the tree of its compound
// file, read through TOxMsgStorage (libgsf) and written back through libgsf.
// Reading is bounded (nesting, element count, total bytes), so a hostile file
// costs no more than the limits.

struct TOxMsgNode;
using TOxMsgNodePtr = std::shared_ptr<TOxMsgNode>;

struct TOxMsgElement {
    QString Name;
    // A stream's bytes; empty for a storage.
    QByteArray Bytes;
    // Set for a storage.
    TOxMsgNodePtr Storage;
};

struct TOxMsgNode {
    QUuid ClassId;
    QList<TOxMsgElement> Elements;

    // Names compare without regard to case, as in a compound file.
    const TOxMsgElement* Find(const QString& name) const;
    const QByteArray* FindStream(const QString& name) const;
    TOxMsgNodePtr FindStorage(const QString& name) const;
    // Replaces an element of that name or appends one.
    void SetStream(const QString& name, const QByteArray& bytes);
    void SetStorage(const QString& name, const TOxMsgNodePtr& storage);
    // A copy of the whole tree below.
    TOxMsgNodePtr DeepCopy() const;
};

constexpr int OxMsgMaxDepth = 16;
constexpr int OxMsgMaxElements = 20000;
constexpr qint64 OxMsgMaxTotalBytes = 256 * 1024 * 1024;

// Raise EOSError (the reason; the caller names the file) for data that is no
// compound file, is damaged or goes beyond the limits.
TOxMsgNodePtr OxReadMsgTree(TOxMsgStorage& storage);
TOxMsgNodePtr OxReadMsgFile(const QString& path);
TOxMsgNodePtr OxReadMsgBytes(const QByteArray& bytes);
// Writes the tree as a new compound file (replacing the file); false with the
// reason when it cannot be written.
bool OxWriteMsgFile(const TOxMsgNode& root, const QString& path, QString* error = nullptr);

// ---- Properties ----

constexpr quint16 OxPtShort = 0x0002;
constexpr quint16 OxPtLong = 0x0003;
constexpr quint16 OxPtError = 0x000A;
constexpr quint16 OxPtBoolean = 0x000B;
constexpr quint16 OxPtObject = 0x000D;
constexpr quint16 OxPtI8 = 0x0014;
constexpr quint16 OxPtString8 = 0x001E;
constexpr quint16 OxPtUnicode = 0x001F;
constexpr quint16 OxPtSysTime = 0x0040;
constexpr quint16 OxPtBinary = 0x0102;

constexpr quint32 OxPropTag(quint16 id, quint16 type)
{
    return quint32(id) << 16 | type;
}
constexpr quint16 OxPropId(quint32 tag)
{
    return quint16(tag >> 16);
}
constexpr quint16 OxPropType(quint32 tag)
{
    return quint16(tag & 0xFFFF);
}

// One property value as a message file stores it.
struct TOxMapiValue {
    // The tag found, or the id with type OxPtError when absent.
    quint32 Tag = 0;
    // Fixed-size values (integers, booleans, FILETIMEs).
    quint64 Fixed = 0;
    // Strings (as stored: UTF-16LE or 8-bit) and binary values.
    QByteArray Bytes;

    bool IsError() const { return OxPropType(Tag) == OxPtError; }
    // String types decoded; empty for others.
    QString Text() const;
};

// The properties of one object of a message file: the message, an embedded
// message or an attachment. The header of the "__properties_version1.0"
// stream is 32 bytes for a message file's top level, 24 for an embedded
// message and 8 for attachments and recipients.
class TOxMapiObject {
public:
    enum TKind { okMessage, okEmbeddedMessage, okAttachment };

    TOxMapiObject(TOxMsgNodePtr node, TKind kind);

    const TOxMsgNodePtr& Node() const { return FNode; }
    TKind Kind() const { return FKind; }
    // The value of the tag: fixed types from the property stream, strings
    // and binaries from their "__substg1.0_" streams; nothing when absent.
    std::optional<TOxMapiValue> GetProp(quint32 tag) const;
    // Every tag answered, absent ones with type OxPtError; true when all came.
    bool GetProps(const QList<quint32>& tags, QList<TOxMapiValue>& values) const;
    // The first non-empty text of the id (8-bit first, then Unicode, or the
    // other order).
    QString GetText(quint16 propId, bool unicodeFirst = false) const;
    // The storage of an object property (PR_ATTACH_DATA_OBJ); null when it
    // is no storage.
    TOxMsgNodePtr GetObjectStorage(quint16 propId) const;
    // The stream of an object property stored as a stream.
    std::optional<QByteArray> GetObjectStream(quint16 propId) const;

private:
    int HeaderSize() const;
    static QString StreamName(quint32 tag);

    TOxMsgNodePtr FNode;
    TKind FKind;
};

// The attachment sub-storages of a message in directory order, with their
// numbers (the hexadecimal tail of "__attach_version1.0_#XXXXXXXX").
struct TOxMsgAttachmentRef {
    quint32 Number = 0;
    TOxMsgNodePtr Node;
};
QList<TOxMsgAttachmentRef> OxMsgAttachments(const TOxMsgNode& message);

inline const QUuid OxClsidMailMessage { 0x00020D0B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
inline const QString OxMsgNameIdStorage = QStringLiteral("__nameid_version1.0");
inline const QString OxMsgPropertiesStream = QStringLiteral("__properties_version1.0");

// An embedded message made a message file of its own: class
// CLSID_MailMessage, the property header of a top level, and the named-
// property map of the message that held it when it has none.
TOxMsgNodePtr OxStandaloneMessage(const TOxMsgNode& embedded, const TOxMsgNode* holder);
