#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// The capture queue: "WexfileQueue" in the data folder, the list "wexList.wxl"
// (one item file name a line, the first line next) and one binary item file
// per capture. Little-endian, strings in the local 8-bit encoding.

constexpr qint32 OxWexfileSignature = 0x57827464;
constexpr qint32 OxWexfileFlagContent = 1;

inline const QString OxWexfileQueueFolderName = QStringLiteral("WexfileQueue");
inline const QString OxWexfileListName = QStringLiteral("wexList.wxl");
inline const QString OxWexfileFailedFolderName = QStringLiteral("Failed");
// Beside the list: the capture being imported, noted before its commit, and
// the lock one importer holds for its pass.
inline const QString OxWexfileImportMarkName = QStringLiteral("wexImport.wxj");
inline const QString OxWexfileImportLockName = QStringLiteral("wexImport.lock");

struct TOxWexfileHeader {
    quint8 ItemType = 0;
    qint32 Flags = 0;
    qint32 AuxParam = 0;
    QString SrcApp;
    QString SrcRef;
    QString Caption;
    QString ContentFileExtn;
    qint64 ContentLength = 0;
    // Where the content starts in the file.
    qint64 ContentOffset = 0;

    bool HasContent() const { return (Flags & OxWexfileFlagContent) != 0; }
};

// Reads and checks the header: more than 8 bytes, the signature, the version
// words 0 and 1, every string inside the file and ContentLength neither
// negative nor beyond the file's end. False for anything else; the device
// then stands anywhere.
bool ReadWexfileHeader(QIODevice& device, TOxWexfileHeader& header);
enum TOxWexfileCheck { wfcGood, wfcInvalid, wfcContentBeyondEnd };
// As ReadWexfileHeader, telling a header whose content is cut short apart.
TOxWexfileCheck CheckWexfileHeader(QIODevice& device, TOxWexfileHeader& header);
// The whole file: header and content bytes.
QByteArray WexfileBytes(const TOxWexfileHeader& header, const QByteArray& content);
// Writes the item file whole (OxWriteWholeFile), so that a reader never sees
// half of it. The content comes from the bytes, or from contentPath when
// that is not empty; then the file is read back and compared with it, so
// that a caller may delete contentPath once this answers. Raises on any
// shortfall, leaving nothing at path.
void WriteWexfile(
    const QString& path, const TOxWexfileHeader& header, const QByteArray& content, const QString& contentPath = {});

// Whether a list line names a capture file of the queue folder: not empty,
// no "/" or "\\", no control character, not "." or "..", no leading "."
// (the temporary files of whole-file writes), and none of the queue's own
// files (the list, its lock, the import mark and lock).
bool IsSafeQueueEntry(const QString& entry);

// The capture being imported: its list entry and the item made of it.
struct TOxWexfileImportMark {
    QString Entry;
    QString ReposId;
    QString EntityId;
};
// Reads the mark of the queue folder; false when there is none (or it is
// unreadable, which counts as none: it is written whole).
bool ReadImportMark(const QString& queueFolder, TOxWexfileImportMark& mark);
// Writes the mark whole and synced; raises on failure.
void WriteImportMark(const QString& queueFolder, const TOxWexfileImportMark& mark);
void RemoveImportMark(const QString& queueFolder);
// The plain extension of a capture ("html" from ".html"), or empty when it
// is none (a separator, "..", a blank, a control character).
QString SafeContentExtn(const QString& extension);

// The list under its lock file ("wexList.wxl.lock", exclusive flock, 50
// tries 10 ms apart). Every read, append and rewrite holds the lock; a
// rewrite is a whole-file write.
class TOxWexfileList {
public:
    explicit TOxWexfileList(const QString& queueFolder);

    QString ListPath() const;
    // The first line trimmed, or empty (no list, an empty list, an empty
    // first line, or the list still busy after the tries).
    QString PeekQueueEntry() const;
    // Deletes the first line equal to the entry (trimmed, without regard to
    // case), writing the list whole and synced; false when the list stayed
    // busy or could not be rewritten.
    bool RemoveQueueEntry(const QString& entry) const;
    // Appends the entry as one line ended by CR LF and syncs the list; false
    // when busy or when the line could not be written whole (the list is
    // then as it was).
    bool AppendQueueEntry(const QString& entry) const;
    // Every line as it stands (for tests and tools), under the lock.
    QStringList Lines() const;
    // Removes the regular files of the queue folder that no line names and
    // that were last written more than maxAgeSecs ago: what a capture
    // program killed while writing left behind (its temporary files, an
    // item file it never listed). The queue's own files stay. False when
    // the list stayed busy.
    bool RemoveStaleFiles(qint64 maxAgeSecs) const;

    // Tries of the lock, 10 ms apart. The importer gives up after 50 and
    // tries again at its next pass; a capture program has no next pass and
    // waits longer.
    int Tries = 50;
    // The pause between tries; tests count them.
    std::function<void(int ms)> Sleeper;

private:
    bool WithLock(const std::function<bool()>& action) const;

    QString FFolder;
};

// The lines of a list: CR, LF or CR LF end a line; a last line without end
// counts.
QStringList SplitQueueLines(const QByteArray& bytes);
