#pragma once

#include <QString>

#include <mutex>

// A counter kept as decimal text in a small file: the file holds the last
// number handed out. Each reservation replaces the file as a whole (written
// to a temporary file, synced and renamed over it), so a crash leaves either
// the old or the new number, never an empty file; and it holds an exclusive
// lock on the file "<FilePath>.lock" meanwhile, so that no two objects or
// processes hand out the same number.
class TOxSequence {
public:
    // How long a reservation waits for another holder of the lock before it
    // raises EFOpenError.
    static constexpr int LockTimeoutMs = 10000;

    TOxSequence() = default;
    TOxSequence(const TOxSequence&) = delete;
    TOxSequence& operator=(const TOxSequence&) = delete;

    const QString& GetFilePath() const { return FFilePath; }
    void SetFilePath(const QString& filePath) { FFilePath = filePath; }

    // Reserve(1).
    qint64 Next();
    // Hands out the count numbers after the stored one and answers the first.
    // A missing file counts as 0. Raises EConvertError for a file that holds
    // no number, EInvalidOperation for a count below 1, EOverflow when the
    // counter would pass the largest 64-bit number, and EFOpenError or
    // EFCreateError for file errors; the stored number is then unchanged.
    qint64 Reserve(qint64 count);

private:
    QString FFilePath;
    std::mutex FLock;
};
