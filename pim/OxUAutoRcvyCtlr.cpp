/*
 * Keeps recovery copies of notes in one folder and offers a leftover copy before its note opens.
 * Writing takes the index lock, finds or makes the file name for the key, then replaces the file
 * whole, sealed when the key has a secret. Looking a copy up takes no lock: the index is loaded,
 * the name is checked to stay inside the folder, and the bytes are opened by OpenCopy. The methods
 * ending in Locked expect the caller to hold the lock already. OxCheckRecovery joins lookup, the
 * caller's hooks and the deletion of the copy.
 */
#include "OxUAutoRcvyCtlr.h"

#include "OxUCryptEngine.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUNoteContent.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr int IndexLockWaitMs = 10000;

// The leading slash alone separates the two kinds of key. It decides how keys are compared, what
// is authenticated with a sealed copy, and that a note file has no secret.
bool IsPathKey(const QString& key)
{
    return key.startsWith(QLatin1Char('/'));
}

// Begins a sealed copy; what follows is the nonce, the cipher text and the tag.
const QByteArray SealedCopyMark = QByteArrayLiteral("CvSealedNoteCopy1\n");

// An item key is lowered here because KeysEqual ignores its case: a copy sealed under "AB1" must
// open when asked for as "ab1". The mark is authenticated too, so changing either part makes older
// sealed copies fail to open.
QByteArray SealedCopyData(const QString& key)
{
    // The note's key goes with the content: a sealed copy put on another
    // note's line does not open.
    return SealedCopyMark + (IsPathKey(key) ? key : key.toLower()).toUtf8();
}

} // namespace

void TOxAutoRcvyCtlr::SetRecoveryDirPath(const QString& path)
{
    // Stored before anything else, because LockIndex below builds the lock's path from it.
    FRecoveryDirPath = path;
    if (path.isEmpty())
        return;
    ForceDirectories(path, true);
    // The cleanup is optional: an exception from locking or removing is only logged, and the
    // folder stays in use.
    try {
        // Every write into the folder holds the lock: none is under way.
        const std::unique_ptr<TOxFileLock> lock = LockIndex();
        OxRemoveUnfinishedWrites(path);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Note recovery: unfinished copies not removed: ") + QString::fromUtf8(error.what()), 2);
    }
}

QByteArray TOxAutoRcvyCtlr::Secret(const QString& key) const
{
    return SealingSecret ? SealingSecret(key) : QByteArray();
}

// Bytes without the mark are plain content and are returned unchanged, with no secret needed. An
// empty file also takes this way and gives empty content.
bool TOxAutoRcvyCtlr::OpenCopy(const QString& key, const QByteArray& bytes, QByteArray& content) const
{
    if (!bytes.startsWith(SealedCopyMark)) {
        content = bytes;
        return true;
    }
    const QByteArray secret = Secret(key);
    // The mark is cut off because it stands in front of the sealed bytes. Without a secret the
    // answer is false before any decryption is tried.
    return !secret.isEmpty() && OxOpenAes256Gcm(secret, SealedCopyData(key), bytes.mid(SealedCopyMark.size()), content);
}

QString TOxAutoRcvyCtlr::GetIndexFilePath() const
{
    return JoinPath(FRecoveryDirPath, QLatin1String(IndexFileName));
}

// One path key is enough to force the exact comparison, so "/n/A.html" and "/n/a.html" are two
// notes, and a path never equals an item key.
bool TOxAutoRcvyCtlr::KeysEqual(const QString& a, const QString& b)
{
    if (IsPathKey(a) || IsPathKey(b))
        return a == b;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Encoding "%" itself keeps the text reversible: a name holding "%3D" is written "%253D" and comes
// back as "%3D", not as "=".
QString TOxAutoRcvyCtlr::EncodeIndexText(const QString& text)
{
    QString result;
    for (const QChar c : text) {
        if (c == QLatin1Char('%'))
            result += QStringLiteral("%25");
        else if (c == QLatin1Char('='))
            result += QStringLiteral("%3D");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("%0A");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("%0D");
        else
            result += c;
    }
    return result;
}

QString TOxAutoRcvyCtlr::DecodeIndexText(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%". In "a%3D" the sign is at 1 and 1 + 2 is below the
        // size 4, so it is decoded; a "%" nearer the end, or one without a hex number after it,
        // stays as it is.
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size()) {
            bool ok = false;
            const int code = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                result += QChar(code);
                // Passes over the two digits; the loop's own step passes over the "%".
                i += 2;
                continue;
            }
        }
        result += text.at(i);
    }
    return result;
}

// An index that cannot be opened reads as an empty list, which is how the first copy finds it. The
// order of the lines is kept.
QList<TOxAutoRcvyCtlr::TEntry> TOxAutoRcvyCtlr::LoadIndex() const
{
    QList<TEntry> entries;
    if (FRecoveryDirPath.isEmpty())
        return entries;
    QFile file(GetIndexFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        // A carriage return belonging to a key or name is encoded, so a raw one at the end can
        // only be part of the line break.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The first "=" is the separator, since those inside the key are encoded. Lines without
        // one or with an empty key are passed over, as is the empty piece after the last line
        // break.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        entries.append({ DecodeIndexText(line.left(equals)), DecodeIndexText(line.mid(equals + 1)) });
    }
    return entries;
}

// Replaces the whole index with the given entries, so the list must come from a LoadIndex made
// under the same lock. It throws on failure, which lets CreateLocked take its new file back.
void TOxAutoRcvyCtlr::SaveIndex(const QList<TEntry>& entries) const
{
    QByteArray text;
    for (const TEntry& entry : entries)
        text += (EncodeIndexText(entry.Key) + QLatin1Char('=') + EncodeIndexText(entry.Name) + QLatin1Char('\n')).toUtf8();
    QString error;
    if (!OxTryWriteWholeFile(GetIndexFilePath(), text, TOxFileAccess::OwnerOnly, &error))
        throw Exception(QStringLiteral("The note recovery index cannot be written: ") + error);
}

// Every change of the index reads, changes and writes it: another process
// doing the same in between would lose one of the two changes.
std::unique_ptr<TOxFileLock> TOxAutoRcvyCtlr::LockIndex() const
{
    if (FRecoveryDirPath.isEmpty())
        throw Exception(
            QStringLiteral("TOxAutoRcvyCtlr.CreateRecoveryContentFile: RecoveryDirPath is not initialized."));
    ForceDirectories(FRecoveryDirPath, true);
    // The lock lasts as long as the returned object, so a caller keeps it in a local variable
    // until its change is saved.
    return std::make_unique<TOxFileLock>(
        JoinPath(FRecoveryDirPath, QLatin1String(IndexLockName)), GetIndexFilePath(), IndexLockWaitMs);
}

// The first match wins, and -1 means that the key has no line.
qsizetype TOxAutoRcvyCtlr::IndexOf(const QList<TEntry>& entries, const QString& key)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (KeysEqual(entries.at(i).Key, key))
            return i;
    return -1;
}

// Names are read from a file on disk and are checked before use. The index and the lock file are
// refused as well, otherwise writing or deleting a copy could hit them.
QString TOxAutoRcvyCtlr::InsidePath(const QString& name) const
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")
        || name == QLatin1String(IndexFileName) || name == QLatin1String(IndexLockName))
        return {};
    return JoinPath(FRecoveryDirPath, name);
}

bool TOxAutoRcvyCtlr::FindRecoveryContentFile(const QString& key, QString& path) const
{
    path.clear();
    if (FRecoveryDirPath.isEmpty() || key.isEmpty())
        return false;
    const QList<TEntry> entries = LoadIndex();
    const qsizetype index = IndexOf(entries, key);
    if (index < 0)
        return false;
    const QString found = InsidePath(entries.at(index).Name);
    // A line whose file has gone counts as no copy. The line itself is left alone, as this method
    // changes nothing.
    if (found.isEmpty() || !QFileInfo(found).isFile())
        return false;
    path = found;
    return true;
}

QString TOxAutoRcvyCtlr::CreateRecoveryContentFile(
    const QString& key, const QString& baseName, const QString& extension)
{
    const std::unique_ptr<TOxFileLock> lock = LockIndex();
    bool created = false;
    return CreateLocked(key, baseName, extension, created);
}

// The caller must hold the index lock from before this call until the copy is written, or another
// process could take the same name.
QString TOxAutoRcvyCtlr::CreateLocked(
    const QString& key, const QString& baseName, const QString& extension, bool& created)
{
    created = false;
    QList<TEntry> entries = LoadIndex();
    const qsizetype index = IndexOf(entries, key);
    if (index >= 0) {
        // A usable name is returned even when its file is missing. The flag then stays false, so a
        // failed write does not remove the line.
        const QString path = InsidePath(entries.at(index).Name);
        if (!path.isEmpty())
            return path;
        // A line with a refused name is dropped from the list here, and the saving of the new line
        // below makes that lasting.
        entries.removeAt(index);
    }
    QString base = MakeValidFileName(baseName);
    if (base.isEmpty())
        base = QStringLiteral("Note");
    // Both the folder and the index are asked: a name whose file is missing still belongs to its
    // key, and giving it out twice would make two notes share one copy.
    const auto taken = [&](const QString& name) {
        if (QFileInfo::exists(JoinPath(FRecoveryDirPath, name)))
            return true;
        for (const TEntry& entry : entries)
            if (entry.Name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString name = base + QLatin1Char('.') + extension;
    // With "Plan.html" taken the loop tries "Plan (2).html", then "Plan (3).html". InsidePath also
    // turns away the index's own name while no index file exists yet.
    for (int n = 2; taken(name) || InsidePath(name).isEmpty(); ++n)
        name = base + QStringLiteral(" (%1).").arg(n) + extension;
    const QString path = JoinPath(FRecoveryDirPath, name);
    QFile file(path);
    // NewOnly makes the opening fail when the file has appeared since the check, rather than empty
    // it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EOSError::FromErrno(QStringLiteral("The note recovery copy \"%1\" cannot be created").arg(path), errno);
    file.setPermissions(OwnerOnly);
    file.close();
    // The line is saved only after the file exists. If saving fails the file is removed again, so
    // no copy is left that the index does not know.
    entries.append({ key, name });
    try {
        SaveIndex(entries);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    created = true;
    return path;
}

// The lock is held while the writer runs, so other processes wait that long to change the index.
bool TOxAutoRcvyCtlr::WriteRecoveryCopy(const QString& key, const QString& baseName, const QString& extension,
    const std::function<bool(QIODevice& device)>& writer)
{
    const std::unique_ptr<TOxFileLock> lock = LockIndex();
    bool created = false;
    const QString path = CreateLocked(key, baseName, extension, created);
    const QByteArray secret = Secret(key);
    bool written = false;
    // An empty secret means a plain copy, which the writer fills straight through the file
    // routine.
    if (secret.isEmpty()) {
        written = OxTryWriteWholeFile(path, writer, TOxFileAccess::OwnerOnly);
    } else {
        // Sealed whole in memory: no byte of the text reaches the disk.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (writer(buffer)) {
            const QByteArray sealed = OxSealAes256Gcm(secret, SealedCopyData(key), buffer.data());
            // An empty result from sealing counts as a failure and nothing is written. The mark
            // goes in front unsealed, since OpenCopy needs it to recognise the copy.
            written = !sealed.isEmpty() && OxTryWriteWholeFile(path, SealedCopyMark + sealed, TOxFileAccess::OwnerOnly);
        }
    }
    if (written)
        return true;
    // A copy that never held anything offers nothing: it goes with its line.
    if (created)
        RemoveLocked(key);
    return false;
}

bool TOxAutoRcvyCtlr::WriteRecoveryCopy(
    const QString& key, const QString& baseName, const QString& extension, const QByteArray& content)
{
    // A short write, or -1 for an error, differs from the content's size and so counts as failed.
    return WriteRecoveryCopy(
        key, baseName, extension, [&](QIODevice& device) { return device.write(content) == content.size(); });
}

void TOxAutoRcvyCtlr::DeleteRecoveryContent(const QString& key)
{
    // Without the folder test LockIndex would create the folder merely to find nothing to delete.
    if (FRecoveryDirPath.isEmpty() || key.isEmpty() || !QFileInfo(FRecoveryDirPath).isDir())
        return;
    const std::unique_ptr<TOxFileLock> lock = LockIndex();
    RemoveLocked(key);
}

// The caller must hold the lock. The file goes before the line: if saving the index then fails,
// the remaining line names a missing file, which lookup treats as no copy.
void TOxAutoRcvyCtlr::RemoveLocked(const QString& key)
{
    QList<TEntry> entries = LoadIndex();
    const qsizetype index = IndexOf(entries, key);
    if (index < 0)
        return;
    const QString path = InsidePath(entries.at(index).Name);
    if (!path.isEmpty())
        QFile::remove(path);
    entries.removeAt(index);
    SaveIndex(entries);
}

// True tells the caller to go on opening the note, also when there was no copy or it was unusable.
bool OxCheckRecovery(
    TOxAutoRcvyCtlr& controller, const QString& key, const QString& caption, const TOxRecoveryHooks& hooks)
{
    QString copyPath;
    if (!controller.FindRecoveryContentFile(key, copyPath))
        return true;
    TOxRecoverySide recovered;
    QByteArray copy;
    {
        QFile file(copyPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const QFileInfo info(copyPath);
            // This is the size on disk, so for a sealed copy it includes the mark, the nonce and
            // the tag.
            recovered.Size = info.size();
            recovered.Modified = info.lastModified();
            const bool opened = file.error() == QFileDevice::NoError && controller.OpenCopy(key, bytes, copy);
            const TOxNoteContentHtml html = OxNoteContentToHtml(copy, 1);
            // Both steps must succeed: the bytes were read and opened, and they convert to HTML. A
            // file that cannot be opened leaves the default false.
            recovered.Readable = opened && html.Ok;
            recovered.Html = html.Html;
        }
    }
    if (!recovered.Readable) {
        controller.DeleteRecoveryContent(key);
        if (hooks.Tell)
            hooks.Tell(QStringLiteral("The auto-recovery copy of \"%1\" could not be read and was removed. The note "
                                      "opens with its stored content.")
                           .arg(caption));
        return true;
    }
    TOxRecoverySide original;
    original.Readable = hooks.ReadOriginal && hooks.ReadOriginal(original);
    if (!original.Readable) {
        if (hooks.Tell)
            hooks.Tell(QStringLiteral("The stored content of \"%1\" could not be read; its auto-recovery copy is "
                                      "offered.")
                           .arg(caption));
    }
    // Without an Ask hook the result is a cancel, which keeps the copy.
    const TOxRecoveryChoice choice = hooks.Ask ? hooks.Ask(original, recovered) : rcCancel;
    if (choice == rcCancel)
        return false;
    // The content is written back before the copy is deleted. If the hook throws, the deletion is
    // never reached and the copy can be offered again.
    if (choice == rcRecovered && hooks.WriteBack)
        hooks.WriteBack(copy, recovered);
    controller.DeleteRecoveryContent(key);
    return true;
}

// "10" gives 600000; "0", "-3" and "abc" all give 300000.
int OxAutoRecoveryIntervalMs(const QString& setting)
{
    bool ok = false;
    int minutes = setting.trimmed().toInt(&ok);
    if (!ok || minutes <= 0)
        minutes = 5;
    return minutes * 60000;
}

bool OxAutoRecoveryEnabled(const QString& setting)
{
    return setting.trimmed().compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

// One object is shared by all callers and handed out by reference, so a change is seen everywhere
// at once.
TOxAutoRecoverySettings& OxAutoRecoverySettings()
{
    static TOxAutoRecoverySettings settings;
    return settings;
}

// Goes from the key to its repository's services and on to the agent that holds the secret. A
// missing step, or an agent that is not a local one, ends in an empty result.
QByteArray OxNoteRecoverySecret(const QString& key)
{
    if (key.isEmpty() || IsPathKey(key))
        return {};
    TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = repositories ? repositories->FindInfoSvcs(StrToRQId(key).ReposId) : nullptr;
    const auto agent
        = infoSvcs ? std::dynamic_pointer_cast<TOxCvRepositoryAgentLocal>(infoSvcs->GetRepository()) : nullptr;
    return agent ? agent->KeyedSecret(QByteArrayLiteral("Note recovery copies")) : QByteArray();
}

namespace {

TOxAutoRcvyCtlr* gNoteRecoveryCtlr = nullptr;

} // namespace

TOxAutoRcvyCtlr* OxNoteRecoveryCtlr()
{
    return gNoteRecoveryCtlr;
}

// Only the pointer is kept, without ownership. Set it to null before the controller is destroyed,
// since OxNoteRecoveryCtlr hands it out as it is.
void OxSetNoteRecoveryCtlr(TOxAutoRcvyCtlr* controller)
{
    gNoteRecoveryCtlr = controller;
}
