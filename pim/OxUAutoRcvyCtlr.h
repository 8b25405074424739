#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class TOxFileLock;

// The note recovery folder ("NoteRecovery" in the data folder): one copy of
// each open note's content, found through the index file
// "_RecoveryIndexFile.txt" of lines key=file name. The key of a note item is
// its RQId text (compared without case), that of a note file its full path
// (compared exactly). In a line, "%", "=" and line breaks of the key and the
// name are written %25, %3D, %0A and %0D. The folder is private to the user
// (0700), copies and index 0600, and every name stays inside the folder.
// The index is changed only under its lock file, so that processes sharing
// the folder never lose each other's lines. The copy of a note of an
// encrypted repository is sealed with a secret of the repository's key
// (AES-256-GCM, the note's key authenticated with it), so none of its text
// lies in clear in the data folder; the repository opened again with its
// password opens the copy again.
class TOxAutoRcvyCtlr {
public:
    static constexpr const char* IndexFileName = "_RecoveryIndexFile.txt";
    // Held by the process that changes the index.
    static constexpr const char* IndexLockName = ".RecoveryIndex.lock";

    QString RecoveryDirPath() const { return FRecoveryDirPath; }
    // Creates the folder (0700) when missing, and removes the unfinished
    // new files a process killed while writing left there; empty leaves the
    // controller without one.
    void SetRecoveryDirPath(const QString& path);

    // The secret that seals the copies of the key's note: that of the note's
    // encrypted repository (32 bytes), empty for a plain one or a note file.
    std::function<QByteArray(const QString& key)> SealingSecret;
    // The copy's content as written, from the bytes on the disk: opened
    // with the key's secret when sealed. False for a sealed copy that does
    // not open (no secret, another one, a changed byte).
    bool OpenCopy(const QString& key, const QByteArray& bytes, QByteArray& content) const;
    QString GetIndexFilePath() const;

    // True and the copy's path when the index holds a name for the key and
    // the copy exists.
    bool FindRecoveryContentFile(const QString& key, QString& path) const;
    // The path the key's copy is written to: the name the index holds, or a
    // new one from the base name (made a valid file name) and the
    // extension, " (2)", " (3)"… before the extension when taken; the index
    // is saved with it. Raises "TOxAutoRcvyCtlr.CreateRecoveryContentFile:
    // RecoveryDirPath is not initialized." without a folder.
    QString CreateRecoveryContentFile(const QString& key, const QString& baseName, const QString& extension);
    // Writes the key's copy whole: the writer fills a temporary file that
    // replaces the copy only when it answered true and everything reached the
    // disk, so a failing write leaves the last copy as it was. False on failure.
    bool WriteRecoveryCopy(const QString& key, const QString& baseName, const QString& extension,
        const std::function<bool(QIODevice& device)>& writer);
    bool WriteRecoveryCopy(
        const QString& key, const QString& baseName, const QString& extension, const QByteArray& content);
    // Removes the copy and its index line.
    void DeleteRecoveryContent(const QString& key);

    static bool KeysEqual(const QString& a, const QString& b);
    static QString EncodeIndexText(const QString& text);
    static QString DecodeIndexText(const QString& text);

private:
    struct TEntry {
        QString Key;
        QString Name;
    };
    QList<TEntry> LoadIndex() const;
    void SaveIndex(const QList<TEntry>& entries) const;
    // Makes the folder when missing; raises without one.
    std::unique_ptr<TOxFileLock> LockIndex() const;
    // With the index locked; created tells whether the copy is new.
    QByteArray Secret(const QString& key) const;
    QString CreateLocked(const QString& key, const QString& baseName, const QString& extension, bool& created);
    void RemoveLocked(const QString& key);
    static qsizetype IndexOf(const QList<TEntry>& entries, const QString& key);
    // The path of a name inside the folder; empty for a name that would leave it.
    QString InsidePath(const QString& name) const;

    QString FRecoveryDirPath;
};

// ---- Offering a copy before a note opens ----

// One side of the recovery dialog.
struct TOxRecoverySide {
    bool Readable = false;
    // The note's HTML.
    QString Html;
    qint64 Size = 0;
    QDateTime Modified;
};

enum TOxRecoveryChoice { rcCancel, rcOriginal, rcRecovered };

struct TOxRecoveryHooks {
    // Fills the original side; false when it cannot be read.
    std::function<bool(TOxRecoverySide& original)> ReadOriginal;
    // The user's choice between the two.
    std::function<TOxRecoveryChoice(const TOxRecoverySide& original, const TOxRecoverySide& recovered)> Ask;
    // Puts the copy's content back (the note item's content or the file); raises on failure.
    std::function<void(const QByteArray& copy, const TOxRecoverySide& recovered)> WriteBack;
    // A message for the user.
    std::function<void(const QString& text)> Tell;
};

// Before a note item or file opens: nothing without a copy; an unreadable
// copy is removed with a word to the user and the note opens; a readable copy
// is offered beside the original (also when the original cannot be read,
// which the user is told). Ok with the recovered content writes it back;
// after Ok the copy goes. False when the user cancelled.
bool OxCheckRecovery(
    TOxAutoRcvyCtlr& controller, const QString& key, const QString& caption, const TOxRecoveryHooks& hooks);

// The setting "SaveAutorecoveryInterval" in milliseconds (minutes × 60000; 5
// minutes when it is no positive integer) and "SaveAutorecoveryEnabled"
// (on unless "False" in any case).
int OxAutoRecoveryIntervalMs(const QString& setting);
bool OxAutoRecoveryEnabled(const QString& setting);

// The settings as the program last read them ("Main" key of the user settings).
struct TOxAutoRecoverySettings {
    bool Enabled = true;
    int IntervalMs = 5 * 60000;
};
TOxAutoRecoverySettings& OxAutoRecoverySettings();

// The secret that seals the recovery copies of the note the key names: one of
// the key of its local repository's encrypted file, while that repository is
// open; empty for a plain repository and a note file.
QByteArray OxNoteRecoverySecret(const QString& key);

// The notes handler's controller, null outside its life; what the editors write to.
TOxAutoRcvyCtlr* OxNoteRecoveryCtlr();
void OxSetNoteRecoveryCtlr(TOxAutoRcvyCtlr* controller);
