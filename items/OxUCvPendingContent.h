#pragma once

#include "OxStreams.h"

#include <QByteArray>
#include <QString>

// Content written to a document item lies in the temporary folder until its
// commit. It is kept there encrypted (AES-256 in counter mode under a key
// made at random for the process and held only in its memory), so that the
// content of an encrypted repository never lies on disk in clear, and a file
// left by a process that was killed can be read by no one.
//
// A file's name carries the id of the process that wrote it
// ("uncomcnt<pid>-XXXXXX.tmp"); the process holds a lock on
// "uncomlck<pid>.lock" beside them while it runs. What a process that no
// longer runs left behind is removed by the next one: when it first writes
// pending content into the folder, and when the program starts.

// A copy of content that is already stored somewhere (a copied document) is
// kept in the process's memory instead when it is small: like the key, it is
// gone with the process, so a crash leaves nothing behind, and a bulk copy
// makes no file per item. A process-wide budget bounds what is held; what
// does not fit goes to a file as any other pending content.
class TOxPendingContentBytes {
public:
    static constexpr qint64 ItemLimit = 256 * 1024;
    static constexpr qint64 ProcessLimit = 64 * 1024 * 1024;

    TOxPendingContentBytes() = default;
    TOxPendingContentBytes(TOxPendingContentBytes&& other) noexcept;
    TOxPendingContentBytes& operator=(TOxPendingContentBytes&& other) noexcept;
    TOxPendingContentBytes(const TOxPendingContentBytes&) = delete;
    TOxPendingContentBytes& operator=(const TOxPendingContentBytes&) = delete;
    ~TOxPendingContentBytes() { Clear(); }

    // Reads count bytes from the source's position when they fit the item
    // limit and the budget; false, with nothing read, when they do not. A
    // source that ends early raises EReadError and leaves this as it was.
    bool TryRead(TOxStream& source, qint64 count);
    void Clear();
    bool IsSet() const { return FSet; }
    const QByteArray& Bytes() const { return FBytes; }

    // What the process holds in memory now.
    static qint64 HeldInProcess();

private:
    QByteArray FBytes;
    bool FSet = false;
};

// A pending content file. fmCreate makes (or empties) the file with mode
// 0600; any other mode opens one this process wrote, which raises
// EReadError when it is not.
class TOxPendingContentStream : public TOxFileStream {
public:
    static constexpr qint64 HeaderSize = 16;

    TOxPendingContentStream(const QString& fileName, quint32 mode);

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;
    void SetSize(qint64 newSize) override;

private:
    // XORs the key stream of the content's bytes from position on.
    void Apply(char* data, qint64 count, qint64 position) const;

    char FNonce[HeaderSize] = {};
};

// A new empty pending content file in the folder.
QString OxNewPendingContentFile(const QString& folder);
// Removes the pending content files in the folder whose process no longer
// runs, together with their lock, and those of the older kind whose name
// names no process at all (they held their content in clear). Never raises.
void OxRemoveStalePendingContent(const QString& folder);
