#pragma once

#include "OxUExceptions.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// The keyword quick files: every full keyword path of a repository (levels
// joined by a tab) in one sorted sequence, split into 28 files by first
// character. Each file is a little-endian signed 32-bit keyword count
// followed by packed records: 16-bit length (8 + text bytes), 32-bit keyword
// id, 16-bit level (tabs in the path), then the path as UTF-8 bytes. The
// files of an encrypted repository hold the path encrypted instead: a 12-byte
// nonce, the path under AES-256-GCM (id and level authenticated with it) and
// the 16-byte tag; a record that fails its tag reads as the file's end, so
// the files are written anew from the keyword rows.

class EOxKIQFException : public Exception {
public:
    using Exception::Exception;
};

class EOxKIQFEmptyKeyword : public EOxKIQFException {
public:
    using EOxKIQFException::EOxKIQFException;
};

// A file whose count or records cannot be read: the files are rebuilt from
// the keyword rows.
class EOxKIQFCorruptFile : public EOxKIQFException {
public:
    using EOxKIQFException::EOxKIQFException;
};

struct TOxKIQFKwdRec {
    quint16 Length = 8;
    qint32 KwdId = 0;
    quint16 Level = 0;
    QString FullKeyword;
};

// What a page of keywords carries beside each full keyword.
struct TOxKIIdObj {
    qint32 KwdId = 0;
    quint16 Level = 0;

    friend bool operator==(const TOxKIIdObj&, const TOxKIIdObj&) = default;
};

// The sort order of the files: byte order of the UTF-8 text with the ASCII
// letters folded to upper case, so a tab sorts before every printable
// character and a keyword's descendants follow it directly.
int CompareQuickFileKeywords(const QByteArray& left, const QByteArray& right);
int CompareQuickFileKeywords(const QString& left, const QString& right);
// The number of tab characters.
quint16 QuickFileKeywordLevel(const QString& fullKeyword);

class TOxKIQuickFileSet;

class TOxKIQuickFile {
public:
    static constexpr int HeadSize = 8;
    static constexpr int BufferSize = 4096;
    enum TOxOpenMode { omRead, omWrite };

    TOxKIQuickFile(TOxKIQuickFileSet& owner, const QString& fileName, int fileIndex);
    ~TOxKIQuickFile();

    QString GetFileName() const { return FFileName; }
    int GetFileIndex() const { return FFileIndex; }
    QString GetPath() const;

    // The count in the file's header, read again whenever the file was
    // replaced since (by this process or another); a missing file counts 0.
    qint32 GetKeywordCount();
    // Caches the count and writes it over the file's first 4 bytes.
    void SetKeywordCount(qint32 count);
    // Forgets the cached count (after the file was replaced).
    void SetCachedKeywordCount(qint32 count);
    // True when the file was missing and is made now.
    bool EnsureExists();

    // False (and a log line) when already open; raises when the count cannot
    // be written or read.
    bool Open(TOxOpenMode mode);
    bool Close();
    bool IsOpen() const { return FFile != nullptr; }
    // False at the end of the file or on a record cut short.
    bool ReadRecord(TOxKIQFKwdRec& rec);
    bool WriteRecord(TOxKIQFKwdRec& rec);
    // Only while open and for 0 <= index < count: the index, else -1.
    qint32 SeekToIndex(qint32 index);
    // Number 0: true at once. True when all were read.
    bool ReadRange(qint32 startIndex, qint32 number, QStringList& keywords, QList<TOxKIIdObj>* objects = nullptr);
    // Forces what was written to the disk.
    bool Flush();
    // For a file open for writing: puts the count into the header and forces
    // the whole file to the disk, so it is complete before it is renamed.
    bool FinishWrite(qint32 count);

private:
    bool FillBuffer();
    bool ReadBytes(char* target, int count);

    TOxKIQuickFileSet& FOwner;
    QString FFileName;
    int FFileIndex;
    qint32 FKeywordCount = 0;
    bool FKeywordCountKnown = false;
    // Which file the cached count was read from (inode, change time, size).
    QByteArray FCountedVersion;
    std::unique_ptr<QFile> FFile;
    QByteArray FBuffer;
    int FBufferFill = 0;
    int FBufferPos = 0;
};

class TOxKIQuickFileSet {
public:
    static constexpr int FileCount = 28;
    static const QString NewFileName; // "New"

    TOxKIQuickFileSet();

    QString DirPath;

    // The key the records' paths are encrypted with (32 bytes); empty for
    // the files of a plain repository.
    void SetCipherKey(const QByteArray& key) { FCipherKey = key; }
    const QByteArray& CipherKey() const { return FCipherKey; }

    // Creates the folder and the missing files, and sums the counts. True
    // when a file had to be made: the set no longer holds every keyword.
    bool Initialize();
    TOxKIQuickFile& GetQuickFile(int index);
    // 0 digits, 1 anything else, 2..27 the letters A to Z (either case).
    static int GetQFIndex(const QString& fullKeyword);
    static QString QuickFileName(int index);

    // The first record of every file that holds any reads (with the set's
    // key); false for files written under another key or none.
    bool FirstRecordsReadable();
    // The sum of the files' counts, as they are on disk now.
    qint32 GetTotalKeywordCount();
    // Writes the records (sorted) to "New", forces it to the disk and renames
    // it over the file of that index.
    void ReplaceFile(int index, const QList<TOxKIQFKwdRec>& records);
    // Renames "New" over the file of that index and forces the folder entry to disk.
    void RenameNewOver(int index);

private:
    std::array<std::unique_ptr<TOxKIQuickFile>, FileCount> FFiles;
    QByteArray FCipherKey;
};
