#pragma once

#include "OxUCvServices.h"

#include <QByteArray>
#include <QString>

#include <memory>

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

private:
    struct TImpl;
    explicit TOxMsgStorage(std::unique_ptr<TImpl> impl);

    std::unique_ptr<TImpl> F;
};
