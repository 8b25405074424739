#pragma once

#include <QString>

#include <string>

// A small memory file system of its own (tmpfs), mounted for one scope and
// taken away after it, for tests that need a disk that fills up. Mounting
// needs the superuser (CI runs as root); where it fails, SkipReason() says
// why, for GTEST_SKIP.
class TOxSmallVolume {
public:
    explicit TOxSmallVolume(qint64 bytes = 256 * 1024);
    ~TOxSmallVolume();
    TOxSmallVolume(const TOxSmallVolume&) = delete;
    TOxSmallVolume& operator=(const TOxSmallVolume&) = delete;

    bool IsMounted() const { return FSkipReason.empty(); }
    const std::string& SkipReason() const { return FSkipReason; }
    QString Path() const { return FPath; }
    QString FilePath(const QString& name) const { return FPath + QLatin1Char('/') + name; }
    // Takes every free byte, so that the next write finds the disk full.
    void Fill();

private:
    QString FPath;
    std::string FSkipReason;
    bool FMounted = false;
};

// Lowers the size of file this process may write for one scope: a write
// past it fails (EFBIG) as the kernel fails it, SIGXFSZ ignored meanwhile.
class TOxScopedFileSizeLimit {
public:
    explicit TOxScopedFileSizeLimit(qint64 bytes);
    ~TOxScopedFileSizeLimit();
    TOxScopedFileSizeLimit(const TOxScopedFileSizeLimit&) = delete;
    TOxScopedFileSizeLimit& operator=(const TOxScopedFileSizeLimit&) = delete;

private:
    unsigned long long FOldLimit;
    void (*FOldHandler)(int);
};
