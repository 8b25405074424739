#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// The one way the program writes a whole file. The content goes to a new
// file beside the old one, each write is checked to have reached it whole
// (nothing is buffered on the way), the file is synced and closed, then
// renamed over the old one and the folder synced. So the name always holds
// either the old file whole or the new one complete, and any shortfall (a
// full disk, a failed write, sync or rename) raises EFCreateError
// "Cannot create file \"<name>\". <reason>" with the old file untouched and
// nothing left beside it. A symbolic link is followed: its target is replaced.

enum class TOxFileAccess {
    // A new file gets the usual mode (0666 less the umask); an existing one keeps its mode.
    Shared,
    // A new file is the user's alone (0600); an existing one keeps its mode.
    NewOwnerOnly,
    // The file is the user's alone (0600), whatever it was.
    OwnerOnly,
};

// Writes the content to the device and answers whether it made all of it.
// A write to the device that fails fails the whole file, even when the
// writer does not look at what the write answered.
using TOxWholeFileWriter = std::function<bool(QIODevice& device)>;

void OxWriteWholeFile(const QString& fileName, const QByteArray& bytes, TOxFileAccess access = TOxFileAccess::Shared);
void OxWriteWholeFile(
    const QString& fileName, const TOxWholeFileWriter& writer, TOxFileAccess access = TOxFileAccess::Shared);

// The same, answering false instead of raising (the message in *error when given).
bool OxTryWriteWholeFile(const QString& fileName, const QByteArray& bytes,
    TOxFileAccess access = TOxFileAccess::Shared, QString* error = nullptr);
bool OxTryWriteWholeFile(const QString& fileName, const TOxWholeFileWriter& writer,
    TOxFileAccess access = TOxFileAccess::Shared, QString* error = nullptr);

// The last step alone, for a writer that streams its file itself (and has
// checked, synced and closed it): renames the written file over the target
// in the same folder and syncs the folder. Raises EFCreateError when the
// rename fails; the target is then untouched.
void OxReplaceFile(const QString& writtenFile, const QString& fileName);

// Removes from the folder the new files that writes which never finished (a
// process killed while writing) left beside their targets. A write under way
// would lose its new file: only for a folder whose writers all hold a lock
// the caller holds too.
void OxRemoveUnfinishedWrites(const QString& folder);

// An exclusive lock between processes (and threads) for reading, changing
// and writing a whole file again: an advisory lock on a file of its own
// beside it (the file itself is replaced by each write), which the system
// drops with a holder that dies. Waits up to the time given, then raises
// EFOpenError "Cannot open file \"<locked file>\". The file is in use by
// another process."
class TOxFileLock {
public:
    TOxFileLock(const QString& lockPath, const QString& lockedPath, int timeoutMs, int mode = 0600);
    ~TOxFileLock();
    TOxFileLock(const TOxFileLock&) = delete;
    TOxFileLock& operator=(const TOxFileLock&) = delete;

private:
    int FHandle = -1;
};
