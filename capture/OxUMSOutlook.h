#pragma once

#include "OxUCvServices.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <memory>

class TOxStream;

// The element types of a structured storage.
enum TOxStorageElementType { stgtyStorage = 1, stgtyStream = 2, stgtyLockBytes = 3, stgtyProperty = 4 };

// One element of a storage as its directory lists it.
struct TOxStorageElement {
    QString Name;
    int Type = 0;
    qint64 Size = 0;
};

// An Outlook message file (OLE structured storage) opened for reading over
// libgsf. The message is read where it lies (a file or bytes in memory);
// nothing is copied to a temporary file.
class TOxMsgStorage : public IOxMsgStorage {
public:
    // Upper bound of one property stream; a larger one counts as damaged.
    static constexpr qint64 MaxStreamSize = 64 * 1024 * 1024;

    ~TOxMsgStorage() override;
    TOxMsgStorage(const TOxMsgStorage&) = delete;
    TOxMsgStorage& operator=(const TOxMsgStorage&) = delete;

    // Raise EOSError whose message is the reason alone (the caller names the
    // file) when the data is no structured storage.
    static std::unique_ptr<TOxMsgStorage> OpenFile(const QString& path);
    static std::unique_ptr<TOxMsgStorage> OpenBytes(const QByteArray& message);

    // The stream "__substg1.0_" + tag + type (eight hexadecimal digits,
    // compared without regard to case) of the top level: type 31 is
    // UTF-16LE, type 30 8-bit text (UTF-8 when valid, else Windows-1252);
    // trailing NULs are dropped. Empty when absent or of another type.
    // Raises EOSError when the stream cannot be read.
    QString ReadStringProp(quint16 propTag, quint16 propType) override;
    // The raw bytes of a top-level stream (name compared without regard to
    // case); false when absent.
    bool ReadStream(const QString& name, QByteArray& bytes);

    // The elements of this storage in the order of its directory.
    int GetElementCount() const;
    TOxStorageElement GetElement(int index) const;
    // The stream at the index, whole. Raises EOSError when it is no stream,
    // is larger than MaxStreamSize or cannot be read.
    QByteArray ReadElementStream(int index);
    // The sub-storage at the index; raises EOSError when it is none.
    std::unique_ptr<TOxMsgStorage> OpenElementStorage(int index);
    // The class of this storage; null when it has none.
    QUuid GetClassId() const;

private:
    struct TImpl;
    explicit TOxMsgStorage(std::unique_ptr<TImpl> impl);

    std::unique_ptr<TImpl> F;
};

// Walks the elements of a storage of the chosen types whose names the mask
// (a regular expression, matched anywhere in the name) matches.
class TOxIStorageItemIterator {
public:
    static constexpr quint32 AllElementTypes
        = (1u << stgtyStorage) | (1u << stgtyStream) | (1u << stgtyLockBytes) | (1u << stgtyProperty);

    explicit TOxIStorageItemIterator(TOxMsgStorage& storage);

    // Bit n for element type n; all four at creation.
    quint32 ElementTypes = AllElementTypes;

    // Recompiled only when it changes; ".*" at creation. An invalid
    // expression matches nothing.
    void SetNameMask(const QString& mask);
    void First();
    void Next();
    bool Eof() const { return FEndReached; }
    QString GetName() const { return FCurrent.Name; }
    const TOxStorageElement& Current() const { return FCurrent; }
    int CurrentIndex() const { return FIndex; }

private:
    TOxMsgStorage& FStorage;
    QString FNameMask;
    QRegularExpression FNameExpression;
    TOxStorageElement FCurrent;
    int FIndex = -1;
    bool FEndReached = true;
};

// A property's stream name ends in its tag: the id in the high and the
// type in the low 16 bits, as eight upper-case hexadecimal digits.
QString FormatPropTag(quint16 propId, quint16 propType);
// The last eight characters of the element name read as hexadecimal; false
// unless all eight are hexadecimal digits.
bool ParsePropTag(const QString& elementName, quint16& propId, quint16& propType);

// The first element of the types whose name the pattern matches, read as a
// stream (whole, in memory); null when none matches or it cannot be read.
std::unique_ptr<TOxStream> OpenStorageStream(
    TOxMsgStorage& storage, const QString& namePattern, QString& elementName, quint32 elementTypes = 1u << stgtyStream);
// The first sub-storage whose name the pattern matches; null when none.
std::unique_ptr<TOxMsgStorage> OpenSubStorage(TOxMsgStorage& storage, const QString& namePattern, QString& elementName);

// The first stream whose name ends in the property's tag, whole: its bytes,
// and as text of half as many UTF-16 characters. Empty when there is none.
void ReadMsgStringProp(
    TOxMsgStorage& storage, quint16 propId, quint16 propType, QByteArray& value, QString& elementName);
void ReadMsgWideStringProp(
    TOxMsgStorage& storage, quint16 propId, quint16 propType, QString& value, QString& elementName);

constexpr quint16 OxMsgPropMessageClass = 0x001A;

// The message class (its 8-bit form, else its Unicode form).
QString ReadMsgMessageClass(TOxMsgStorage& storage);
// The class up to its second "." ("IPM.Note" of "IPM.Note.SMIME"); the
// whole text when it has fewer than two.
QString GetBaseMessageClass(const QString& messageClass);

// The mail program's version; a number that is missing or no number is 0.
struct TOxOutlookVersion {
    quint16 Major = 0;
    quint16 Minor = 0;
    quint16 Build = 0;
    quint16 Revision = 0;

    bool operator==(const TOxOutlookVersion&) const = default;
};

class EOxOutlookNotInstalled : public Exception {
public:
    using Exception::Exception;
};

// The first four parts of a version text split at ".".
TOxOutlookVersion ParseOutlookVersion(const QString& text);
// Outlook does not exist here: raises EOxOutlookNotInstalled
// "Microsoft Outlook is not installed".
TOxOutlookVersion GetOutlookVersion();
