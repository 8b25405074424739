/*
 * Serves a repository that is a folder on the local disk holding an SQLite database, an id file
 * and four counter files. Callers work through sessions: CreateSessionInfo makes one with a
 * connection of its own and lists it under a handle, and FindSession turns the handle back into
 * the session for a later call. The first session triggers Open, which uses a short-lived session
 * to settle the repository id, create missing tables and start the quick files. Side effects of
 * writes are held in the session until its transaction commits, and are dropped on rollback. Table
 * cursors read rows in batches by position, so they keep no statement open between calls.
 */
#include "OxUCvRepositoryAgent.h"

#include "OxUCvLocalSchema.h"
#include "OxUDebugLog.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

const QString TOxCvRepositoryAgentLocal::IndexRequestSeqFileName = QStringLiteral("ISReqSeq.txt");
const QString TOxCvRepositoryAgentLocal::KIQFModSeqFileName = QStringLiteral("KIQFModSeq.txt");
const QString TOxCvRepositoryAgentLocal::KeywordIndexSeqFileName = QStringLiteral("KeywordIndexSeq.txt");
const QString TOxCvRepositoryAgentLocal::ReferenceFormatFieldSeqFileName
    = QStringLiteral("ReferenceFormatFieldSeq.txt");
// ReadRepositoryId makes a new id when no file has this name, so changing the name would give
// existing repositories another identity.
const QString TOxCvRepositoryAgentLocal::RepositoryIdFileName = QStringLiteral("RepositoryId.txt");

namespace {

// A GUID as text: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
constexpr int GuidTextLength = 38;

// The system's text for why a file that exists cannot be read.
QString UnreadableFileReason(const QString& fileName)
{
    // A folder under this name is answered for first, in the system's own words, before any
    // attempt to open it as a file.
    if (QFileInfo(fileName).isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Opening can succeed where reading fails, so the content is read once, and dropped, to bring
    // a read error into errorString.
    file.readAll();
    return file.errorString();
}

[[noreturn]] void RaiseIdFileWriteError(const QString& fileName, const QString& reason)
{
    throw EOxRepositoryException(
        QStringLiteral("Error writing the repository id file \"%1\"\r\n%2").arg(fileName, reason), reSystemError);
}

// Writes the id to a file of its own beside the target, then links that
// into place unless a file is there already. Answers the id the target holds.
QString PlaceRepositoryIdFile(const QString& fileName, const QString& id)
{
    // The part file lies in the target's folder because a hard link cannot cross file systems. The
    // fresh GUID in its name keeps two processes that make the id at the same time from writing to
    // one part file.
    const QString partName = fileName + QStringLiteral(".") + NewGUIDString() + QStringLiteral(".part");
    {
        QFile part(partName);
        const QByteArray bytes = id.toUtf8();
        if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            RaiseIdFileWriteError(fileName, part.errorString());
        // A write may only reach the buffer, so a full disk can show up first in the flush; both
        // must succeed. The reason is copied before close, which may reset the error text.
        if (part.write(bytes) != bytes.size() || !part.flush()) {
            const QString reason = part.errorString();
            part.close();
            QFile::remove(partName);
            RaiseIdFileWriteError(fileName, reason);
        }
    }
    // The block above has closed the part file, so the content is complete before it appears under
    // its final name.
    const QByteArray from = QFile::encodeName(partName);
    const QByteArray to = QFile::encodeName(fileName);
    // link fails with EEXIST when the target exists, which makes the test and the creation one
    // step. A rename would replace the id another process has just placed.
    const int linked = ::link(from.constData(), to.constData());
    // Saved at once, because removing the part file below may change errno. That removal takes
    // away only one of the two names; after a successful link the content stays under the target's
    // name.
    const int error = errno;
    QFile::remove(partName);
    if (linked == 0)
        return id;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
        // A file system without hard links: created only when none exists,
        // though a racing reader may then find it still empty.
        QFile target(fileName);
        if (target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QByteArray bytes = id.toUtf8();
            if (target.write(bytes) != bytes.size() || !target.flush()) {
                const QString reason = target.errorString();
                target.close();
                // A partly written id must not stay behind: the next open would find the file,
                // reject its length and never make a new one.
                QFile::remove(fileName);
                RaiseIdFileWriteError(fileName, reason);
            }
            return id;
        }
        // NewOnly also fails when another process was faster. Only if there is still no file is
        // this a real write error; otherwise the winner's id is read below.
        if (!QFileInfo::exists(fileName))
            RaiseIdFileWriteError(fileName, target.errorString());
    } else if (error != EEXIST) {
        RaiseIdFileWriteError(fileName, QString::fromLocal8Bit(std::strerror(error)));
    }
    // Reached only when somebody else's file is in place, so the id given as argument is dropped
    // in favour of the one on disk. Its length is left for the caller to check.
    QString text;
    if (!LoadTextFromFile(fileName, text))
        throw EOxRepositoryException(QStringLiteral("Error reading the repository id file \"%1\"\r\n%2")
                                         .arg(fileName, UnreadableFileReason(fileName)),
            reSystemError);
    return TrimText(text);
}

} // namespace

// ---- TOxKIQFModificationList ----

TOxKIQFModificationList::TOxKIQFModificationList()
{
    SetOwnsItems(true);
}

TOxKIQFModificationList::~TOxKIQFModificationList()
{
    Clear();
}

// ---- TOxCvRepDBBaseSessionInfo ----

TOxCvRepDBBaseSessionInfo::TOxCvRepDBBaseSessionInfo(
    TOxCvRepositoryAgentLocal& agent, std::unique_ptr<TOxDBAccessTool> accessTool)
    : Agent(agent)
    , AccessTool(std::move(accessTool))
{
}

TOxCvRepDBBaseSessionInfo::~TOxCvRepDBBaseSessionInfo()
{
    // The list is swapped for an empty one before the walk, so a reader that takes itself off
    // HeldReads while it is told does not change the list being walked.
    for (IOxHeldRead* reader : std::exchange(HeldReads, {}))
        reader->SessionClosed();
}

void TOxCvRepDBBaseSessionInfo::ReleaseHeldReads()
{
    // The loop ends only because ReleaseHeld takes the reader off HeldReads; an implementation
    // that stayed listed would keep it turning forever. Taking the first one anew each time allows
    // a release to remove others as well.
    while (!HeldReads.isEmpty())
        HeldReads.first()->ReleaseHeld();
}

TOxDBDatabase& TOxCvRepDBBaseSessionInfo::Database() const
{
    // Item 0 is there from the start: CreateSessionInfo adds a database when the tool has none,
    // and adds the query that Query answers.
    return *AccessTool->Databases().GetItem(0);
}

TOxSqliteDatabase& TOxCvRepDBBaseSessionInfo::Connection() const
{
    return Database().Connection();
}

bool TOxCvRepDBBaseSessionInfo::InTransaction() const
{
    return Database().InTransaction();
}

TOxDBQuery& TOxCvRepDBBaseSessionInfo::Query() const
{
    return *AccessTool->Queries().GetItem(0);
}

TOxSqliteStatement& TOxCvRepDBBaseSessionInfo::Statement(const QString& sql) const
{
    return Query().Prepare(sql);
}

// ---- TOxCvRepDBBaseSessionList ----

TOxCvRepDBBaseSessionList::TOxCvRepDBBaseSessionList()
    : TOxObjectList<TOxCvRepDBBaseSessionInfo>(true)
{
    // FindHandle searches by halves, so the list must stay sorted by the same unsigned comparison
    // it uses. A second session with a listed handle is an error, since a handle has to lead to
    // one session.
    Sorted = true;
    Duplicates = dupError;
    SortCompare = [](const TOxCvRepDBBaseSessionInfo* a, const TOxCvRepDBBaseSessionInfo* b) {
        // Compared rather than subtracted, because the handles are unsigned: 1 - 3 would wrap to
        // 4294967294 and sort the smaller handle last.
        return a->Handle < b->Handle ? -1 : (a->Handle > b->Handle ? 1 : 0);
    };
}

TOxCvRepDBBaseSessionList::~TOxCvRepDBBaseSessionList()
{
    Clear();
}

// The caller holds the list's lock. Answers null for a handle that is not listed.
TOxCvRepDBBaseSessionInfo* TOxCvRepDBBaseSessionList::FindHandle(quint32 handle) const
{
    int index = 0;
    const bool found = OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const quint32 entry = FList[middle]->Handle;
            return entry < handle ? -1 : (entry > handle ? 1 : 0);
        },
        index);
    return found ? FList[index] : nullptr;
}

// ---- Construction ----

TOxCvRepositoryAgentLocal::TOxCvRepositoryAgentLocal()
    : FSessions(std::make_unique<TOxCvRepDBBaseSessionList>())
{
}

// The quick files first: their merge thread works on a session of its own.
// Then the sessions: their connections must close before anything they use goes.
TOxCvRepositoryAgentLocal::~TOxCvRepositoryAgentLocal()
{
    ReleaseQuickFiles();
    FSessions.reset();
}

void TOxCvRepositoryAgentLocal::SetQuickFileCtlr(std::unique_ptr<IOxKIQFModificationReceiver> ctlr)
{
    std::lock_guard<std::mutex> guard(FQuickFileLock);
    FQuickFileCtlr = std::move(ctlr);
}

IOxKIQFModificationReceiver* TOxCvRepositoryAgentLocal::GetQuickFileCtlr() const
{
    // The pointer handed out carries no ownership: it does not keep the receiver alive past
    // ReleaseQuickFiles or another SetQuickFileCtlr.
    std::lock_guard<std::mutex> guard(FQuickFileLock);
    return FQuickFileCtlr.get();
}

// ---- Errors ----

QString LocalEngineErrorText(const EOxSqliteError& error)
{
    // The statement goes to the debug log only: a user can act on a folder,
    // a file and a reason, never on SQL.
    DebugLog(
        QStringLiteral("Local repository engine error %1: %2").arg(error.ExtendedErrorCode()).arg(error.Message()), 2);
    const QString file = QDir::toNativeSeparators(error.FileName());
    const QString reason = error.Reason();
    // Without a file there is no folder to test either, so the engine's reason stands alone.
    if (file.isEmpty())
        return reason;
    const QString folder = QDir::toNativeSeparators(QFileInfo(error.FileName()).absolutePath());
    const auto writable = [](const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
    switch (error.ErrorCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("the database \"%1\" is in use by another session or program (%2)").arg(file, reason);
    case SQLITE_FULL:
        return QStringLiteral("the disk that holds \"%1\" is full (%2)").arg(file, reason);
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        // These codes do not tell what is in the way, so the causes are tried from the outside in:
        // a missing folder, a folder that cannot be written, then the file itself. The folder
        // matters even when the file is writable, because SQLite creates its journal beside the
        // database.
        if (!QFileInfo(folder).isDir())
            return QStringLiteral("the folder \"%1\" does not exist").arg(folder);
        if (!writable(folder))
            return QStringLiteral("the folder \"%1\" is not writable").arg(folder);
        if (QFileInfo::exists(error.FileName()) && !writable(error.FileName()))
            return QStringLiteral("the file \"%1\" is not writable").arg(file);
        return QStringLiteral("the file \"%1\" cannot be opened (%2)").arg(file, reason);
    case SQLITE_IOERR:
        return QStringLiteral("the file \"%1\" could not be read or written (%2)").arg(file, reason);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("the file \"%1\" cannot be used: %2").arg(file, reason);
    default:
        return QStringLiteral("the database \"%1\" answered: %2").arg(file, reason);
    }
}

QString OxEngineErrorForUser(const EOxSqliteError& error)
{
    DebugLog(QStringLiteral("Repository engine error: %1").arg(error.Message()), 1);
    QString text = LocalEngineErrorText(error);
    // LocalEngineErrorText begins in lower case because it usually follows a prefix such as "Local
    // Repository: "; here it opens the message. An empty text has no first character to change.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    const QString details = ProcessDebugLog()
        ? QStringLiteral("The details were written to the debug log in \"%1\".")
              .arg(QDir::toNativeSeparators(DebugLogFolder()))
        : QStringLiteral("Its details are written to the debug log (in \"%1\") when the \"DebugLevel\" setting is "
                         "above 0.")
              .arg(QDir::toNativeSeparators(DebugLogFolder()));
    return text + QStringLiteral(".\n\n") + details;
}

// Each path throws, so code after a call is not reached. A full disk gets an exception type of its
// own, which lets callers tell it from other engine errors although both carry reSystemError.
void TOxCvRepositoryAgentLocal::RaiseEngineError(const EOxSqliteError& error)
{
    if (error.ErrorCode() == SQLITE_FULL)
        throw EOxRepositoryDiskFull(
            QStringLiteral("Local Repository: %1").arg(LocalEngineErrorText(error)), reSystemError);
    throw EOxRepositoryException(
        QStringLiteral("Local Repository: %1").arg(LocalEngineErrorText(error)), reSystemError);
}

namespace {

const QString TransactionLostText
    = QStringLiteral("The database rolled the transaction back by itself; nothing written in it was stored");

} // namespace

void TOxCvRepositoryAgentLocal::RaiseWriteError(TOxCvRepDBBaseSessionInfo& session, const EOxSqliteError& error)
{
    // SQLite ends a transaction by itself on some errors, such as a full disk or a failed read or
    // write. The caller still believes it is open, so the held side effects are dropped and the
    // loss is recorded in the session. Call this only for a write made inside a transaction;
    // outside one, InTransaction is false for any error and would look like a loss.
    if (!session.InTransaction()) {
        DiscardHeldSideEffects(session);
        session.TransactionLost = true;
        throw EOxRepositoryException(
            QStringLiteral("Local Repository: %1. %2").arg(LocalEngineErrorText(error), TransactionLostText),
            reSystemError);
    }
    RaiseEngineError(error);
}

// To be called before a write. The mark is cleared where the caller ends the lost transaction
// (CommitTransaction, which raises, or a rollback, which does not) or where StartTransaction
// begins a new one.
void TOxCvRepositoryAgentLocal::CheckTransactionNotLost(const TOxCvRepDBBaseSessionInfo& session)
{
    // Running the write in a transaction of its own would store half of what
    // the caller meant to store together.
    if (session.TransactionLost)
        throw EOxRepositoryException(
            QStringLiteral("Local Repository: %1. Roll the transaction back before writing again")
                .arg(TransactionLostText),
            reSystemError);
}

void TOxCvRepositoryAgentLocal::RaiseNotSupported(const char* operation)
{
    throw EOxRepositoryException(
        QStringLiteral("%1 is not supported yet by the local repository agent").arg(QLatin1String(operation)),
        reInvalidOperation);
}

// ---- Open and sessions ----

void TOxCvRepositoryAgentLocal::Open()
{
    // Open makes a session itself, and CreateSessionInfo calls Open while FOpened is false;
    // FOpening breaks that circle.
    if (FOpening)
        return;
    FOpening = true;
    // Clears the flag on an exception too, so a failed open can be tried again by the next
    // session.
    struct TOpeningGuard {
        bool& Flag;
        ~TOpeningGuard() { Flag = false; }
    } openingGuard { FOpening };

    const QString dbDirectory = GetDBDirectory();
    // Tested before any session is made. ReadRepositoryId creates a missing folder, so without
    // this test a mistyped path could turn into a new, empty repository.
    if (dbDirectory.isEmpty() || !QFileInfo(dbDirectory).isDir())
        throw EOxRepositoryException(
            QStringLiteral("DB Directory \"%1\" is not initialized or does not exist").arg(dbDirectory),
            reInvalidConfiguration);
    const QString privateDir = GetPrivateDir();
    if (privateDir.isEmpty() || !QFileInfo(privateDir).isDir())
        throw EOxRepositoryException(
            QStringLiteral("Tmp Directory \"%1\" is not initialized or does not exist").arg(privateDir),
            reInvalidConfiguration);

    // The counters get their files before the first session exists, since a session may draw ids
    // as soon as it is listed.
    FIndexRequestSeq.SetFilePath(JoinPath(dbDirectory, IndexRequestSeqFileName));
    FKIQFModSeq.SetFilePath(JoinPath(dbDirectory, KIQFModSeqFileName));
    FKeywordIndexSeq.SetFilePath(JoinPath(dbDirectory, KeywordIndexSeqFileName));
    FReferenceFormatFieldSeq.SetFilePath(JoinPath(dbDirectory, ReferenceFormatFieldSeqFileName));

    const qint32 handle = CreateSessionInfo();
    try {
        TOxCvRepDBBaseSessionInfo& session = FindSession(handle);
        // Called for its effect: it reads or makes the id file and keeps the id that GetReposId
        // answers and MakeEntityRQId builds on.
        GetRepositoryId(handle);
        RunRead([&] { ::CreateMissingTables(session.Connection()); });
        StartQuickFiles(handle);
    } catch (...) {
        // Closing frees the connection and this session's hold on the folder lock; FOpened stays
        // false.
        CloseSession(handle);
        throw;
    }
    CloseSession(handle);
    // Set last. CreateSessionInfo tests it first without the lock, so other threads must not see
    // it true before the id, the tables and the quick files are in place.
    FOpened = true;
}

qint32 TOxCvRepositoryAgentLocal::CreateSessionInfo()
{
    // The second test, under the lock, is for a thread that waited there while another one
    // finished Open. The lock is recursive because Open comes back here on the same thread; that
    // inner call finds FOpening set and goes on to make its session.
    if (!FOpened) {
        std::lock_guard<std::recursive_mutex> guard(FOpenLock);
        if (!FOpened && !FOpening)
            Open();
    }

    // Held from here until the session closes (CloseSession lets go).
    HoldRepositoryLock();
    // Set once the list owns the session. A failure before that is undone by the unique_ptr and by
    // giving back the folder lock; after it, CloseSession does both.
    TOxCvRepDBBaseSessionInfo* listed = nullptr;
    try {
        auto owned = std::make_unique<TOxCvRepDBBaseSessionInfo>(*this, DBAccessToolFactory().CreateTool());
        TOxDBAccessTool& tool = *owned->AccessTool;
        if (tool.Databases().GetCount() == 0)
            tool.AddDatabases(1);
        owned->Database().Directory = GetDBDirectory();
        tool.Session().PrivateDir = GetPrivateDir();
        // The engine calls this while Database().Open() runs below. HandleSessionPassword then
        // looks the session up in the list, which is why a session is listed before its connection
        // is opened.
        tool.Session().OnPassword = [this](TOxDBSession& engineSession, bool& continueOpen) {
            HandleSessionPassword(engineSession, continueOpen);
        };
        tool.AddQueries(1);
        AfterOpen(*owned);
        // Drawn and listed under one lock, so no other thread can draw the
        // same handle before this session holds it.
        std::lock_guard<std::mutex> guard(FSessions->Lock());
        owned->Handle = NewSessionHandle();
        FSessions->Add(owned.get());
        // Released only after Add has succeeded, so a raise in Add still frees the session. The
        // list's lock ends with this block and must not be held during the open: the password
        // callback takes it as well.
        listed = owned.release();
    } catch (...) {
        ReleaseRepositoryLock();
        throw;
    }
    TOxCvRepDBBaseSessionInfo& session = *listed;
    TOxDBAccessTool& tool = *session.AccessTool;
    {
        std::lock_guard<std::mutex> guard(FKeyLock);
        // The key kept from an earlier session lets this one open without asking for the password
        // again.
        tool.Session().Key = FKey;
    }
    try {
        RunRead([&] { session.Database().Open(); });
    } catch (...) {
        // Kept after a failure as well: the open may have dropped a key that no longer fits, and
        // the next session should not start with it again.
        KeepKey(tool.Session().Key);
        CloseSession(qint32(session.Handle));
        throw;
    }
    KeepKey(tool.Session().Key);
    // Handles are unsigned inside and signed for callers. The conversion goes both ways without
    // loss: 4294967295 leaves as -1, and quint32(-1) finds it again.
    return qint32(session.Handle);
}

// Runs before the session has a handle or an open connection, despite its name: code here can set
// up the access tool but can neither run a statement nor find the session by handle.
void TOxCvRepositoryAgentLocal::AfterOpen(TOxCvRepDBBaseSessionInfo&)
{
}

// A session's open drops a key that no longer fits and takes the key a
// password derived.
void TOxCvRepositoryAgentLocal::KeepKey(const TOxSqliteKey& key)
{
    std::lock_guard<std::mutex> guard(FKeyLock);
    // With keeping switched off an empty key is stored, so the next session has to get its key
    // from a password.
    FKey = FKeepsKey ? key : TOxSqliteKey();
}

QByteArray TOxCvRepositoryAgentLocal::KeyedSecret(const QByteArray& label) const
{
    std::lock_guard<std::mutex> guard(FKeyLock);
    return FKey.KeyedSecret(label);
}

void TOxCvRepositoryAgentLocal::SetKeepsKey(bool keeps)
{
    std::lock_guard<std::mutex> guard(FKeyLock);
    // Switching off forgets the key at once. Switching on again brings none back; the next session
    // that opens supplies it through KeepKey.
    FKeepsKey = keeps;
    if (!keeps)
        FKey = TOxSqliteKey();
}

// The caller holds the session-list lock.
quint32 TOxCvRepositoryAgentLocal::NewSessionHandle()
{
    // Zero is left out because HandleSessionPassword uses it for "no session". After 4294967295
    // the counter wraps to 0, which is skipped; 1 is tried next, and 2 if a session that has been
    // open all along still holds 1.
    quint32 handle = ++FSessionHandleCounter;
    while (handle == 0 || FSessions->FindHandle(handle))
        handle = ++FSessionHandleCounter;
    return handle;
}

void TOxCvRepositoryAgentLocal::SetLastSessionHandle(quint32 handle)
{
    // The next session gets the number after this one. Given 4294967294, it gets 4294967295, which
    // callers see as -1, and the one after that wraps round to 1 if that is free.
    FSessionHandleCounter = handle;
}

TOxCvRepDBBaseSessionInfo& TOxCvRepositoryAgentLocal::FindSession(qint32 session)
{
    std::lock_guard<std::mutex> guard(FSessions->Lock());
    // A search by halves in an unsorted list would miss sessions that are there, so this is
    // reported as what it is and not as an invalid handle.
    if (!FSessions->Sorted)
        throw EOxRepositoryException(QStringLiteral("Local repository session list must be sorted."), reSystemError);
    TOxCvRepDBBaseSessionInfo* info = FSessions->FindHandle(quint32(session));
    if (!info)
        throw EOxRepositoryException(QStringLiteral("Local Repository: Invalid handle."), reInvalidSessionHandle);
    // Every operation of the session passes here.
    info->ReleaseHeldReads();
    // The reference is used after the list's lock is gone and is good only until CloseSession, so
    // one thread must not close a session another is working in. Held reads, by contrast, are
    // released under that lock: a ReleaseHeld that called FindSession or CloseSession would block
    // itself.
    return *info;
}

qint32 TOxCvRepositoryAgentLocal::OpenSession()
{
    return CreateSessionInfo();
}

void TOxCvRepositoryAgentLocal::CloseSession(qint32 session)
{
    TOxCvRepDBBaseSessionInfo* info = nullptr;
    {
        std::lock_guard<std::mutex> guard(FSessions->Lock());
        info = FSessions->FindHandle(quint32(session));
        if (!info)
            throw EOxRepositoryException(QStringLiteral("Local Repository: Invalid handle."), reInvalidSessionHandle);
        // Extract takes the session off the list without freeing it. From here its handle is
        // unknown, so a second close raises above and cannot give back the folder lock twice.
        FSessions->Extract(info);
    }
    // Freed outside the lock: closing a connection may wait on the disk.
    delete info;
    ReleaseRepositoryLock();
}

// The encryption tool renames a new database over the file when it is done:
// a session opened before that would write into a file that is gone, so it
// runs only while no session of any program is open, and no session opens
// while it runs.
void TOxCvRepositoryAgentLocal::HoldRepositoryLock()
{
    std::lock_guard<std::mutex> guard(FRepositoryLockGuard);
    // Only the first session takes the lock on the folder; with the count at 1, a second one
    // raises it to 2 and returns. The count is raised before the lock is known to be held, so the
    // failure below has to lower it again.
    if (FRepositoryLockUsers++ > 0)
        return;
    const QString folder = GetDBDirectory();
    // Shared, so that sessions of several programs can hold it side by side; what it shuts out is
    // an exclusive holder.
    bool locked = FRepositoryLock.TryLock(folder, TOxRepositoryFolderLock::rlShared);
    // Its last steps take a moment; a run that is nearly done is waited for.
    for (int wait = 0; !locked && wait < 20; ++wait) {
        // With the attempt above this makes up to 21 tries over about two seconds. Other threads
        // that open or close a session of this agent wait meanwhile at the guard.
        QThread::msleep(100);
        locked = FRepositoryLock.TryLock(folder, TOxRepositoryFolderLock::rlShared);
    }
    if (!locked) {
        --FRepositoryLockUsers;
        throw EOxRepositoryException(OxRepositoryBeingReplacedText(folder), reInvalidOperation);
    }
}

void TOxCvRepositoryAgentLocal::ReleaseRepositoryLock()
{
    std::lock_guard<std::mutex> guard(FRepositoryLockGuard);
    // The last session to go unlocks the folder; the first test keeps the count from falling below
    // zero.
    if (FRepositoryLockUsers > 0 && --FRepositoryLockUsers == 0)
        FRepositoryLock.Unlock();
}

qint32 TOxCvRepositoryAgentLocal::GetSessionCount()
{
    std::lock_guard<std::mutex> guard(FSessions->Lock());
    return FSessions->GetCount();
}

void TOxCvRepositoryAgentLocal::HandleSessionPassword(TOxDBSession& engineSession, bool& continueOpen)
{
    // A copy, so the handler runs with no event lock held and may itself set or read handlers.
    const TOxReposPasswordEvent handler = GetOnPassword();
    qint32 handle = 0;
    if (handler) {
        std::lock_guard<std::mutex> guard(FSessions->Lock());
        // The engine session knows no handle, so it is matched by address. The search starts at
        // the high handles, where a session just opened normally stands.
        for (int i = FSessions->GetCount() - 1; i >= 0; --i) {
            TOxCvRepDBBaseSessionInfo* info = FSessions->GetItem(i);
            if (&info->AccessTool->Session() == &engineSession) {
                handle = qint32(info->Handle);
                break;
            }
        }
    }
    // Lets the engine tell "nobody could be asked" (no handler, or a session that is not listed)
    // from "the password given was wrong".
    engineSession.NoPasswordSource = handle == 0;
    if (handle == 0) {
        continueOpen = false;
        return;
    }
    QString password;
    // Called without the list's lock: a prompt can stay open for long, and other sessions must go
    // on working.
    handler(this, handle, continueOpen, password);
    // An empty password counts as giving up, even when the handler asked to continue.
    if (continueOpen && !password.isEmpty())
        engineSession.AddPassword(password);
    else
        continueOpen = false;
}

// ---- The repository id file ----

QString TOxCvRepositoryAgentLocal::GetRepositoryId(qint32)
{
    // The session plays no part: the id belongs to the folder and is the same for every session.
    return ReadRepositoryId();
}

QString TOxCvRepositoryAgentLocal::ReadRepositoryId()
{
    const QString dbDirectory = GetDBDirectory();
    if (dbDirectory.isEmpty())
        throw EOxRepositoryException(
            QStringLiteral("Error discovering Repository Id. DBDirectory is undefined"), reSystemError);

    // Serialises the threads of this agent; other processes are dealt with by
    // PlaceRepositoryIdFile. FFolderLock is taken inside this lock, in keep, so code that holds
    // FFolderLock must not call this method.
    std::lock_guard<std::mutex> guard(FRepositoryIdLock);
    if (!QFileInfo(dbDirectory).isDir() && !ForceDirectories(dbDirectory)) {
        // errno is saved before any text is built, which could change it.
        const int error = errno;
        throw EOxRepositoryException(QStringLiteral("Error creating local repository folder \"%1\"\r\n%2")
                                         .arg(dbDirectory, QString::fromLocal8Bit(std::strerror(error))),
            reSystemError);
    }

    const QString fileName = JoinPath(dbDirectory, RepositoryIdFileName);
    // Stored under FFolderLock because GetReposId reads the id under that lock, not under
    // FRepositoryIdLock.
    const auto keep = [this](const QString& id) {
        std::lock_guard<std::mutex> folderGuard(FFolderLock);
        FRepositoryId = id;
        return id;
    };
    if (QFileInfo::exists(fileName)) {
        QString text;
        if (LoadTextFromFile(fileName, text)) {
            const QString id = TrimText(text);
            if (id.length() != GuidTextLength)
                throw EOxRepositoryException(QStringLiteral("Invalid repository Id found in file"), reInvalidParameter);
            return keep(id);
        }
        // Going on under a new id would give every stored item another
        // repository and break what other repositories' rows say of it; the
        // file is left alone for the user to mend.
        throw EOxRepositoryException(QStringLiteral("Error reading the repository id file \"%1\"\r\n%2")
                                         .arg(fileName, UnreadableFileReason(fileName)),
            reSystemError);
    }

    // A repository whose id cannot be kept would come back under another id
    // on every open and lose every reference other repositories hold to it.
    // Another process may be making the file at this moment: the complete
    // file is linked into place only when none is there, so exactly one id
    // wins, and a loser reads the winner's.
    const QString id = NewGUIDString();
    // The answer may be the id of another process that was faster, so it is checked like any id
    // read from a file, and it is this one, not the one made above, that is kept.
    const QString winner = PlaceRepositoryIdFile(fileName, id);
    if (winner.length() != GuidTextLength)
        throw EOxRepositoryException(QStringLiteral("Invalid repository Id found in file"), reInvalidParameter);
    return keep(winner);
}

// ---- Identity, events and folders ----

QString TOxCvRepositoryAgentLocal::GetReposId()
{
    // Holds no id until ReadRepositoryId has run once, which Open does. Ids built by
    // MakeEntityRQId before that would lack their repository.
    std::lock_guard<std::mutex> guard(FFolderLock);
    return FRepositoryId;
}

qint32 TOxCvRepositoryAgentLocal::GetReposVersion()
{
    return qint32(OxCvDatabaseVersion);
}

bool TOxCvRepositoryAgentLocal::IsServerRepository()
{
    return false;
}

TOxReposChangeEvent TOxCvRepositoryAgentLocal::GetOnChange()
{
    // The event getters hand out copies made under the lock, so a handler is called with the lock
    // free. One that is replaced at that moment may still be called once more.
    std::lock_guard<std::mutex> guard(FEventLock);
    return FOnChange;
}

bool TOxCvRepositoryAgentLocal::HasOnChange() const
{
    // Tells whether a change handler is set without copying it.
    std::lock_guard<std::mutex> guard(FEventLock);
    return bool(FOnChange);
}

void TOxCvRepositoryAgentLocal::SetOnChange(const TOxReposChangeEvent& handler)
{
    std::lock_guard<std::mutex> guard(FEventLock);
    FOnChange = handler;
}

TOxReposNotifyEvent TOxCvRepositoryAgentLocal::GetOnChangesBegin()
{
    std::lock_guard<std::mutex> guard(FEventLock);
    return FOnChangesBegin;
}

void TOxCvRepositoryAgentLocal::SetOnChangesBegin(const TOxReposNotifyEvent& handler)
{
    std::lock_guard<std::mutex> guard(FEventLock);
    FOnChangesBegin = handler;
}

TOxReposNotifyEvent TOxCvRepositoryAgentLocal::GetOnChangesEnd()
{
    std::lock_guard<std::mutex> guard(FEventLock);
    return FOnChangesEnd;
}

void TOxCvRepositoryAgentLocal::SetOnChangesEnd(const TOxReposNotifyEvent& handler)
{
    std::lock_guard<std::mutex> guard(FEventLock);
    FOnChangesEnd = handler;
}

TOxReposPasswordEvent TOxCvRepositoryAgentLocal::GetOnPassword()
{
    std::lock_guard<std::mutex> guard(FEventLock);
    return FOnPassword;
}

void TOxCvRepositoryAgentLocal::SetOnPassword(const TOxReposPasswordEvent& handler)
{
    std::lock_guard<std::mutex> guard(FEventLock);
    FOnPassword = handler;
}

QString TOxCvRepositoryAgentLocal::GetDBDirectory()
{
    std::lock_guard<std::mutex> guard(FFolderLock);
    return FDBDirectory;
}

void TOxCvRepositoryAgentLocal::SetDBDirectory(const QString& folder)
{
    // Set the folder before the first session: Open points the counter files at the folder it
    // finds, and the folder lock is taken on it.
    std::lock_guard<std::mutex> guard(FFolderLock);
    FDBDirectory = folder;
}

QString TOxCvRepositoryAgentLocal::GetPrivateDir()
{
    std::lock_guard<std::mutex> guard(FFolderLock);
    return FPrivateDir;
}

void TOxCvRepositoryAgentLocal::SetPrivateDir(const QString& folder)
{
    std::lock_guard<std::mutex> guard(FFolderLock);
    FPrivateDir = folder;
}

// Stopped outside the lock: the merge thread finishes the modification it
// is applying first, and commits of other threads may be delivering theirs.
void TOxCvRepositoryAgentLocal::ReleaseQuickFiles()
{
    std::shared_ptr<IOxKIQFModificationReceiver> ctlr;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        // The swap empties the member at once, so GetQuickFileCtlr answers null while the old
        // receiver winds down, and a second call has nothing left to stop.
        ctlr.swap(FQuickFileCtlr);
    }
    ctlr.reset();
}

qint32 TOxCvRepositoryAgentLocal::GetMaxSearchResults()
{
    return FMaxSearchResults;
}

void TOxCvRepositoryAgentLocal::SetMaxSearchResults(qint32 value)
{
    FMaxSearchResults = value;
}

QString TOxCvRepositoryAgentLocal::GetUserId(qint32)
{
    return QString();
}

QString TOxCvRepositoryAgentLocal::GetRootItemId(qint32)
{
    return QString(OxRootItemId);
}

quint32 TOxCvRepositoryAgentLocal::NextTempTableNumber()
{
    return ++FTempTableCounter;
}

TOxRQId TOxCvRepositoryAgentLocal::MakeEntityRQId(const QString& entityId)
{
    return MakeRQId(GetReposId(), entityId);
}

// ---- Counters ----

// Ids are drawn from a counter file a run at a time: a replace of the file,
// flushed to disk, for every id would hold the write lock of a large commit
// for long (300 keywords: over a thousand flushes). Each run is twice the
// last (64 up to 4096), so a bulk command replaces the file a few times,
// while a process that draws little leaves few ids unused. Ids never come
// back, so an id held in memory is never taken for one stored later.
qint32 TOxCvRepositoryAgentLocal::DrawRunId(TOxSequence& sequence, TOxIdRun& run)
{
    std::lock_guard<std::mutex> guard(run.Lock);
    if (run.Next >= run.End) {
        // A run with Length 0 is clamped to 64. If Reserve then answers 101, Next is 101 and End
        // is 165: the ids 101 to 164 need no file access, and the 65th draw reserves 128 more.
        run.Length = std::clamp<qint64>(run.Length * 2, 64, 4096);
        run.Next = sequence.Reserve(run.Length);
        run.End = run.Next + run.Length;
    }
    // 2147483647 is the last id given out. Next is not moved on when this raises, so later draws
    // fail as well and no id wraps into the negative range.
    if (run.Next > std::numeric_limits<qint32>::max())
        throw EOxRepositoryException(
            QStringLiteral("The counter in \"%1\" has passed the largest id").arg(sequence.GetFilePath()),
            reSystemError);
    return qint32(run.Next++);
}

// Each of the four kinds of id has its own file and its own run with its own lock, so drawing one
// kind does not wait for another.
qint32 TOxCvRepositoryAgentLocal::NextIndexRequestId()
{
    return DrawRunId(FIndexRequestSeq, FIndexRequestIds);
}

qint32 TOxCvRepositoryAgentLocal::NextKIQFModificationId()
{
    return DrawRunId(FKIQFModSeq, FKIQFModIds);
}

qint32 TOxCvRepositoryAgentLocal::NextKeywordIndexId()
{
    return DrawRunId(FKeywordIndexSeq, FKeywordIndexIds);
}

qint32 TOxCvRepositoryAgentLocal::NextReferenceFormatFieldId()
{
    return DrawRunId(FReferenceFormatFieldSeq, FReferenceFormatFieldIds);
}

// ---- Transactions ----

bool TOxCvRepositoryAgentLocal::StartTransaction(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] {
        // False tells the caller that the transaction running belongs to someone further out, who
        // is the one to commit it or roll it back.
        if (info.InTransaction())
            return false;
        info.Database().StartTransaction();
        info.TransactionLost = false;
        return true;
    });
}

void TOxCvRepositoryAgentLocal::CommitTransaction(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Tested before InTransaction: the engine has already ended the transaction, so the test below
    // would say that none was ever started. The raise ends it for the caller too, who can then
    // start afresh.
    if (info.TransactionLost) {
        info.TransactionLost = false;
        throw EOxRepositoryException(QStringLiteral("Local Repository: %1").arg(TransactionLostText), reSystemError);
    }
    if (!info.InTransaction())
        throw EOxRepositoryException(
            QStringLiteral("Attempting to commit a transaction when no transaction is in progress."),
            reInvalidOperation);
    CommitOwnTransaction(info);
}

void TOxCvRepositoryAgentLocal::RollbackTransaction(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // The engine did the rollback already; the caller's is what ends it for them.
    if (info.TransactionLost) {
        info.TransactionLost = false;
        DiscardHeldSideEffects(info);
        return;
    }
    if (!info.InTransaction())
        throw EOxRepositoryException(
            QStringLiteral("Attempting to rollback a transaction when no transaction is in progress."),
            reInvalidOperation);
    // The rollback comes first: if it raises, the transaction may still be open, and its side
    // effects stay held with it.
    RunRead([&] { info.Database().Rollback(); });
    DiscardHeldSideEffects(info);
}

void TOxCvRepositoryAgentLocal::BeginOwnTransaction(TOxCvRepDBBaseSessionInfo& session)
{
    // Unlike StartTransaction, this neither asks whether a transaction is running nor clears
    // TransactionLost, so both must be settled before the call.
    RunRead([&] { session.Database().StartTransaction(); });
}

void TOxCvRepositoryAgentLocal::CommitOwnTransaction(TOxCvRepDBBaseSessionInfo& session)
{
    try {
        // Done inside the transaction, so that the index requests are stored with the data they
        // speak of or not at all.
        StoreHeldIndexRequests(session);
    } catch (const EOxSqliteError& error) {
        RaiseWriteError(session, error);
    }
    try {
        session.Database().Commit();
    } catch (const EOxSqliteError& error) {
        // A commit that failed for good has rolled the transaction back:
        // what it held must never be delivered by a later commit.
        if (!session.InTransaction()) {
            DiscardHeldSideEffects(session);
            session.TransactionLost = true;
        }
        RaiseEngineError(error);
    }
    // Only now is the data visible to other sessions, so nobody is told of a change that could
    // still be undone.
    DeliverHeldSideEffects(session);
}

// Meant for the error path of a write that began its own transaction: it raises nothing, so the
// first error is not replaced. Being noexcept, it would end the program if dropping the side
// effects raised.
void TOxCvRepositoryAgentLocal::RollbackOwnTransaction(TOxCvRepDBBaseSessionInfo& session) noexcept
{
    try {
        if (session.InTransaction())
            session.Database().Rollback();
    } catch (...) {
        // The connection rolls back what is left when it closes; the error
        // that led here is the one to report.
    }
    session.TransactionLost = false;
    DiscardHeldSideEffects(session);
}

void TOxCvRepositoryAgentLocal::RefreshDatasets(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    for (TOxDBTable* table : info.AccessTool->Tables())
        if (table && table->Active())
            table->Refresh();
    for (TOxDBQuery* query : info.AccessTool->Queries())
        if (query && query->Active())
            query->Refresh();
}

// ---- Session options ----

qint32 TOxCvRepositoryAgentLocal::SessionCtl(
    qint32 session, qint32 option, const void* input, qint32 inputSize, void* output, qint32& outSize)
{
    // Options answer with a result code, but an unknown session still raises. To read one, a call
    // without an output buffer answers the size needed in outSize; too small a buffer gets
    // reInsufficientBuffer, with the needed size in outSize as well.
    TOxDBSession& engineSession = FindSession(session).AccessTool->Session();
    switch (option) {
    case scGetStrictChangeDetection: {
        // Saved first: outSize brings in the size of the buffer and is overwritten with the size
        // needed.
        const qint32 available = outSize;
        outSize = 1;
        if (!output)
            return reOk;
        if (available < 1)
            return reInsufficientBuffer;
        *static_cast<quint8*>(output) = engineSession.StrictChangeDetection ? 1 : 0;
        return reOk;
    }
    case scSetStrictChangeDetection:
        if (!input || inputSize != 1)
            return reInvalidParameter;
        engineSession.StrictChangeDetection = *static_cast<const quint8*>(input) != 0;
        return reOk;
    case scGetLockProtocol: {
        const qint32 available = outSize;
        outSize = 2;
        if (!output)
            return reOk;
        if (available < 2)
            return reInsufficientBuffer;
        quint16 value = 0;
        switch (engineSession.LockProtocol) {
        case lpPessimistic:
            value = 0;
            break;
        case lpOptimistic:
            value = 1;
            break;
        default:
            return reSystemError;
        }
        // Copied bytewise, since the caller's buffer need not be aligned for a 16-bit value.
        std::memcpy(output, &value, sizeof value);
        return reOk;
    }
    case scSetLockProtocol: {
        if (!input || inputSize != 2)
            return reInvalidParameter;
        quint16 value = 0;
        std::memcpy(&value, input, sizeof value);
        // 0 and 1 mirror what scGetLockProtocol answers. Any other value is refused and leaves the
        // protocol as it was.
        if (value == 0)
            engineSession.LockProtocol = lpPessimistic;
        else if (value == 1)
            engineSession.LockProtocol = lpOptimistic;
        else
            return reInvalidParameter;
        return reOk;
    }
    default:
        return reInvalidOperation;
    }
}

void TOxCvRepositoryAgentLocal::ReportSessionProgress(
    TOxCvRepDBBaseSessionInfo& session, qint32 stepPercent, bool& abort)
{
    if (!session.ProgressCallback)
        return;
    // Each finished step counts 100 and the running one its own percentage. With 1 of 3 steps done
    // and the second at 50, (100 + 50) / 3 gives 50. Without steps the answer is 0 rather than a
    // division by zero.
    const qint32 percent = session.TotalSteps == 0 ? 0 : (session.StepsDone * 100 + stepPercent) / session.TotalSteps;
    session.ProgressCallback(this, percent, abort);
    // Remembered in the session, so that work which does not see the callback's answer can also
    // find out that it should stop.
    session.Aborted = abort;
}

// ---- Index requests of callers ----

void TOxCvRepositoryAgentLocal::PostIndexServiceReq(qint32 session, quint8 reqType, const QString& entityId,
    quint8 entityType, qint32 entitySubtype, const QString& text)
{
    QueueIndexRequest(FindSession(session), reqType, MakeEntityRQId(entityId), entityType, entitySubtype, text);
}

qint32 TOxCvRepositoryAgentLocal::GetNumPendingIndexServiceReqs(qint32)
{
    // The shared pointer keeps the receiver alive during the call even if it is taken off the
    // agent meanwhile. Without a receiver nothing is pending.
    const std::shared_ptr<IOxIndexRequestReceiver> receiver = GetIndexRequestReceiver();
    return receiver ? receiver->GetNumPendingRequests() : 0;
}

// ---- Counts ----

qint32 TOxCvRepositoryAgentLocal::GetItemCount(qint32 session, bool documentsOnly)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Documents are counted as the sum of the rows in the tables of their kinds; a new kind of
    // document has to be added here to be counted.
    static const QList<int> documentTables = { tnFileItems, tnLocalRepositories, tnServerRepositories, tnEmails,
        tnNotes, tnTasks, tnDiscussionServers, tnDiscussionGroups };
    const QList<int> tables = documentsOnly ? documentTables : QList<int> { tnItems };
    return RunRead([&] {
        qint64 count = 0;
        for (int table : tables) {
            // A table name cannot be a bound parameter in SQL, so it is quoted into the text.
            TOxSqliteStatement& statement
                = info.Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(OxSqlName(LocalSchemaTableName(table))));
            if (statement.Step())
                count += statement.ColumnInt64(0);
            // A statement that has been stepped and not reset keeps its read open, which would
            // hold on to an old state of the database.
            statement.Reset();
        }
        return qint32(count);
    });
}

// ---- The session's engine objects ----

TOxDBAccessTool& TOxCvRepositoryAgentLocal::GetSessionAccessTool(qint32 session)
{
    return *FindSession(session).AccessTool;
}

// CreateSessionInfo guarantees one database and one query, so 0 is the number sure to exist. The
// references these methods answer end with the session.
TOxDBDatabase& TOxCvRepositoryAgentLocal::GetSessionDatabase(qint32 session, int n)
{
    return *FindSession(session).AccessTool->Databases().GetItem(n);
}

TOxDBQuery& TOxCvRepositoryAgentLocal::GetSessionQuery(qint32 session, int n)
{
    return *FindSession(session).AccessTool->Queries().GetItem(n);
}

TOxDBTable& TOxCvRepositoryAgentLocal::GetSessionTable(qint32 session, int tableNumber)
{
    TOxDBTableList& tables = FindSession(session).AccessTool->Tables();
    const TOxDBTableDef& definition = LocalSchemaTable(tableNumber);
    // Sized once for the whole schema, so that a table's number is its position in the list.
    if (tables.GetCount() == 0)
        tables.SetCount(OxCvTableCount);
    TOxDBTable* table = tables.GetItem(tableNumber);
    if (!table) {
        table = new TOxDBTable();
        tables.SetItem(tableNumber, table);
        table->TableName = definition.Name;
        table->TableNumber = tableNumber;
    }
    RunRead([&] {
        // A table the database does not have is answered closed, without an error, so callers must
        // look at Active. The test runs on each call, so a table created later is opened the next
        // time it is asked for.
        if (!table->Active() && table->Exists())
            table->Open();
    });
    return *table;
}

// ---- Table cursors ----

namespace {

bool IsDateTimeColumn(TOxDBFieldType type)
{
    return type == dftTimestamp || type == dftDate || type == dftTime;
}

// A filter value in the stored form of its column. A text compared with a
// column stored as a number would match by SQLite's type order, not by value,
// so it is refused.
QVariant StoredFilterValue(const TOxDBColumnDef& column, const QVariant& value)
{
    const int type = value.typeId();
    // Text passes for text and blob columns only. This guards the comparison operators; the
    // contains, begins and ends conditions do not come through here.
    if (type == QMetaType::QString && column.StoredType() != sqtText && column.StoredType() != sqtBlob)
        throw EOxRepositoryException(
            QStringLiteral("Invalid filter condition on \"%1\": the column needs a value that is not text")
                .arg(column.Name),
            reInvalidParameter);
    if (IsDateTimeColumn(column.FieldType)) {
        if (type == QMetaType::QDateTime)
            return TOxDateTime::FromDateTime(value.toDateTime()).ToMSecs();
        if (type == QMetaType::QDate)
            return TOxDateTime::FromDate(value.toDate()).ToMSecs();
        // A time is stored as milliseconds since midnight: 01:00 becomes 3600000.
        if (type == QMetaType::QTime)
            return qint64(value.toTime().msecsSinceStartOfDay());
        // A number is a date-time value in days.
        return TOxDateTime(value.toDouble()).ToMSecs();
    }
    switch (column.FieldType) {
    case dftBoolean:
        return qint64(value.toBool() ? 1 : 0);
    case dftNumeric:
        // Money is stored as a whole number of ten-thousandths, so 12.34 is looked for as 123400.
        // It is rounded, not cut off, because the product may come out a hair below the whole
        // number.
        return qint64(std::llround(value.toDouble() * 10000.0));
    case dftFloat:
        return value.toDouble();
    case dftWord:
    case dftInteger:
    case dftLargeInt:
    case dftAutoInc:
        // A fraction is kept even against an integer column: "less than 2.5" must still find 2,
        // which a value cut to 2 would leave out.
        if (type == QMetaType::Double || type == QMetaType::Float)
            return value.toDouble();
        return value.toLongLong();
    default:
        return value.toString();
    }
}

void BindVariant(TOxSqliteStatement& statement, int index, const QVariant& value)
{
    // The binding decides the type SQLite compares by, so numbers must not go in as text. Null is
    // not handled here: BuildRecordFilter and AfterLastRow write IS NULL into the SQL instead.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        statement.BindInt64(index, value.toLongLong());
        break;
    case QMetaType::Double:
        statement.BindDouble(index, value.toDouble());
        break;
    case QMetaType::QByteArray:
        statement.BindBlob(index, value.toByteArray());
        break;
    default:
        statement.BindText(index, value.toString());
    }
}

// A stored value as callers see it: Booleans as bool, date-times as
// QDateTime, QDate or QTime (null when not set), money as double.
QVariant ReadStoredValue(const TOxSqliteStatement& statement, int column, TOxDBFieldType type)
{
    if (statement.IsNull(column))
        return QVariant();
    switch (type) {
    case dftBoolean:
        return statement.ColumnInt64(column) != 0;
    case dftTimestamp:
    case dftDate:
    case dftTime: {
        const qint64 msecs = statement.ColumnInt64(column);
        // Comes before the test for zero: as a time, 0 is midnight, while as a date it means not
        // set. The remainder keeps the value within one day, so 25 hours read as 01:00.
        if (type == dftTime)
            return QTime::fromMSecsSinceStartOfDay(int(msecs % TOxDateTime::MSecsPerDay));
        if (msecs == 0)
            return QVariant();
        const TOxDateTime value = TOxDateTime::FromMSecs(msecs);
        return type == dftDate ? QVariant(value.Date()) : QVariant(value.ToDateTime());
    }
    case dftNumeric:
        return double(statement.ColumnInt64(column)) / 10000.0;
    default:
        break;
    }
    // SQLite gives each value a type of its own, so the remaining columns are read by what is
    // stored in the row, not by what the column declares.
    switch (statement.ColumnType(column)) {
    case sqtInteger:
        return statement.ColumnInt64(column);
    case sqtFloat:
        return statement.ColumnDouble(column);
    case sqtBlob:
        return statement.ColumnBlob(column);
    default:
        return statement.ColumnText(column);
    }
}

// Rows of one table, read in batches: no statement stays open between two
// calls, so the session keeps seeing other sessions' commits and can write
// while a cursor is open. Each batch continues after the last row read, in
// the order of the order column, then rowid.
class TOxTableCursor : public IOxCvRecordCursor {
public:
    static constexpr int BatchSize = 64;

    // The connection and the table definition are kept by reference, so the cursor must be dropped
    // before its session closes. The select has to deliver the definition's columns in their order
    // and then rowid, since rows are read by position.
    TOxTableCursor(TOxSqliteDatabase& connection, const QString& select, const QString& condition,
        const QList<QVariant>& values, const TOxDBTableDef& definition, int orderColumn, bool descending)
        : FConnection(connection)
        , FSelect(select)
        , FCondition(condition)
        , FValues(values)
        , FDefinition(definition)
        , FOrderColumn(orderColumn)
        , FDescending(descending)
    {
        for (const TOxDBColumnDef& column : definition.Columns)
            FColumnNames << column.Name;
    }

    bool Next() override
    {
        // The first row of the batch is the current one, so moving on means dropping it. Before
        // the first call the batch is empty, and the first row is loaded here.
        if (!FBatch.isEmpty())
            FBatch.removeFirst();
        if (FBatch.isEmpty() && !FDone) {
            // Rows are read long after OpenTableCursor has returned, outside its RunRead, so
            // engine errors are translated here. FDone makes later calls answer false instead of
            // repeating the failed read.
            try {
                ReadBatch();
            } catch (const EOxSqliteError& error) {
                FDone = true;
                TOxCvRepositoryAgentLocal::RaiseEngineError(error);
            }
        }
        return !FBatch.isEmpty();
    }

    QStringList GetColumnNames() const override { return FColumnNames; }

    QVariant GetValue(const QString& column) const override
    {
        const int index = FDefinition.ColumnIndex(column);
        if (index < 0)
            throw EOxRepositoryException(
                QStringLiteral("Table %1 has no column \"%2\"").arg(FDefinition.Name, column), reInvalidParameter);
        // The case before the first Next and after the last row.
        if (FBatch.isEmpty())
            throw EOxRepositoryException(QStringLiteral("The cursor has no current row"), reInvalidOperation);
        return FBatch.first().at(index);
    }

private:
    // The rows after the last one read (NULL sorts first ascending).
    QString AfterLastRow(QList<QVariant>& values) const
    {
        if (!FHasLastRow)
            return QString();
        const QString beyond = FDescending ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
        const QString rowAfter = QStringLiteral("rowid") + beyond;
        // Without an order column, rowid alone gives the position.
        if (FOrderColumn < 0) {
            values << FLastRowId;
            return rowAfter;
        }
        const QString column = OxSqlName(FDefinition.Columns[FOrderColumn].Name);
        // Ascending, the NULL rows come first: the rest of them follow, then all rows with a
        // value. Descending they come last, so only the rest of them is left.
        if (!FLastOrderValue.isValid()) {
            values << FLastRowId;
            return FDescending ? QStringLiteral("(%1 IS NULL AND %2)").arg(column, rowAfter)
                               : QStringLiteral("((%1 IS NULL AND %2) OR %1 IS NOT NULL)").arg(column, rowAfter);
        }
        // One value for each question mark, in the order of the text. Ascending after value 5 in
        // row 12 the condition reads (c > ? OR (c = ? AND rowid > ?)) with 5, 5 and 12, so rows
        // that share the value 5 are neither skipped nor repeated.
        values << FLastOrderValue << FLastOrderValue << FLastRowId;
        QString sql = QStringLiteral("(%1%2 OR (%1 = ? AND %3)").arg(column, beyond, rowAfter);
        // Descending, the NULL rows are still to come, and "c < ?" is not true for them, so they
        // are let in by name.
        if (FDescending)
            sql += QStringLiteral(" OR %1 IS NULL").arg(column);
        return sql + QLatin1Char(')');
    }

    void ReadBatch()
    {
        // The filter's values come first and AfterLastRow appends its own, matching the order in
        // which the two conditions are joined below.
        QList<QVariant> values = FValues;
        QStringList conditions;
        if (!FCondition.isEmpty())
            conditions << QLatin1Char('(') + FCondition + QLatin1Char(')');
        const QString after = AfterLastRow(values);
        if (!after.isEmpty())
            conditions << after;
        const QString direction = FDescending ? QStringLiteral(" DESC") : QString();
        QString sql = FSelect;
        if (!conditions.isEmpty())
            sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY ");
        // rowid breaks ties, which makes every position unique. Both parts run in the same
        // direction because AfterLastRow uses a single comparison sign for the two.
        if (FOrderColumn >= 0)
            sql += OxSqlName(FDefinition.Columns[FOrderColumn].Name) + direction + QStringLiteral(", ");
        sql += QStringLiteral("rowid") + direction + QStringLiteral(" LIMIT %1").arg(BatchSize);

        // Local on purpose: it is finalised when the batch has been read, which is what keeps no
        // statement open between two calls.
        TOxSqliteStatement statement(FConnection, sql);
        for (int i = 0; i < values.size(); ++i)
            BindVariant(statement, i + 1, values[i]);
        const int rowIdColumn = int(FDefinition.Columns.size());
        int count = 0;
        while (statement.Step()) {
            QList<QVariant> row;
            row.reserve(rowIdColumn);
            for (int column = 0; column < rowIdColumn; ++column)
                row << ReadStoredValue(statement, column, FDefinition.Columns[column].FieldType);
            FBatch << row;
            FHasLastRow = true;
            FLastRowId = statement.ColumnInt64(rowIdColumn);
            // Kept as stored, not as callers see it: the value goes back into the next query, and
            // a date converted to QDateTime would be bound as text and compare wrongly with the
            // stored number.
            if (FOrderColumn >= 0)
                FLastOrderValue = StoredColumnValue(statement, FOrderColumn);
            ++count;
        }
        // A short batch is the last one: 130 rows come as 64, 64 and 2. With exactly 128 a third
        // read finds nothing and ends the walk.
        FDone = count < BatchSize;
    }

    static QVariant StoredColumnValue(const TOxSqliteStatement& statement, int column)
    {
        switch (statement.ColumnType(column)) {
        case sqtNull:
            return QVariant();
        case sqtInteger:
            return statement.ColumnInt64(column);
        case sqtFloat:
            return statement.ColumnDouble(column);
        case sqtBlob:
            return statement.ColumnBlob(column);
        default:
            return statement.ColumnText(column);
        }
    }

    TOxSqliteDatabase& FConnection;
    const QString FSelect;
    const QString FCondition;
    const QList<QVariant> FValues;
    const TOxDBTableDef& FDefinition;
    const int FOrderColumn;
    const bool FDescending;
    QStringList FColumnNames;
    // The current row first, then the rest of the batch.
    QList<QList<QVariant>> FBatch;
    bool FDone = false;
    bool FHasLastRow = false;
    qint64 FLastRowId = 0;
    // Stored form; invalid for NULL.
    QVariant FLastOrderValue;
};

} // namespace

TOxCvRepositoryAgentLocal::TOxSqlCondition TOxCvRepositoryAgentLocal::BuildRecordFilter(
    int tableNumber, const TOxRecordFilter& filter, const QStringList& allowedFields)
{
    const TOxDBTableDef& definition = LocalSchemaTable(tableNumber);
    // Conditions are joined with AND, and their values stand in the order of the question marks. A
    // filter without conditions gives an empty text, for which the caller must leave out the
    // WHERE.
    filter.Validate(allowedFields);
    const bool noCase = (filter.Options & foCaseInsensitive) != 0;
    QStringList conditions;
    TOxSqlCondition result;
    QList<QVariant>& values = result.Values;
    for (const TOxFilterCondition& condition : filter.Conditions) {
        const int index = definition.ColumnIndex(condition.Field);
        if (index < 0)
            throw EOxRepositoryException(
                QStringLiteral("Invalid filter condition on \"%1\": unknown field").arg(condition.Field),
                reInvalidParameter);
        const TOxDBColumnDef& column = definition.Columns[index];
        const QString name = OxSqlName(column.Name);
        // In SQL a comparison with NULL is not true even for NULL, so such a condition becomes a
        // test without a parameter.
        if (condition.Value.isNull()) {
            conditions << name
                    + (condition.Operator == fopEqual ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
            continue;
        }
        const bool textColumn = column.StoredType() == sqtText;
        const QString collate = textColumn && noCase ? QStringLiteral(" COLLATE NOCASE") : QString();
        switch (condition.Operator) {
        case fopContains:
        case fopBeginsWith:
        case fopEndsWith: {
            const QString text = condition.Value.toString();
            // SQLite's LIKE ignores the case of ASCII letters by default. Signs with a meaning in
            // a pattern are escaped first: "contains 50%" becomes %50\%%, where only the outer
            // signs are wildcards.
            if (noCase) {
                const QString escaped = OxSqliteEscapeLike(text);
                const QString pattern = condition.Operator == fopContains
                    ? QLatin1Char('%') + escaped + QLatin1Char('%')
                    : condition.Operator == fopBeginsWith ? escaped + QLatin1Char('%')
                                                          : QLatin1Char('%') + escaped;
                conditions << name + QStringLiteral(" LIKE ? ESCAPE '\\'");
                values << pattern;
            } else if (condition.Operator == fopContains) {
                // The forms that respect case use instr and substr, where the text is taken
                // literally and needs no escaping.
                conditions << QStringLiteral("instr(%1, ?) > 0").arg(name);
                values << text;
            } else if (condition.Operator == fopBeginsWith) {
                conditions << QStringLiteral("substr(%1, 1, length(?)) = ?").arg(name);
                values << text << text;
            } else {
                // The text is bound three times, once per question mark. For "ends with bc", the
                // value abc has length 3, at least 2, and its last two characters are bc, so it
                // matches.
                conditions << QStringLiteral("(length(%1) >= length(?) AND substr(%1, -length(?)) = ?)").arg(name);
                values << text << text << text;
            }
            break;
        }
        default: {
            // Indexed by the operator's number, so the six comparison operators must be numbered
            // from 0 in exactly this order.
            static const char* const operators[] = { " = ", " <> ", " < ", " <= ", " > ", " >= " };
            conditions << name + QLatin1String(operators[condition.Operator]) + QStringLiteral("?") + collate;
            values << StoredFilterValue(column, condition.Value);
        }
        }
    }
    result.Sql = conditions.join(QStringLiteral(" AND "));
    return result;
}

void TOxCvRepositoryAgentLocal::BindConditionValues(
    TOxSqliteStatement& statement, const QList<QVariant>& values, int firstParameter)
{
    // SQLite counts parameters from 1. With firstParameter 3, two values go to 3 and 4, behind
    // those the caller binds itself.
    for (int i = 0; i < values.size(); ++i)
        BindVariant(statement, firstParameter + i, values[i]);
}

std::unique_ptr<IOxCvRecordCursor> TOxCvRepositoryAgentLocal::OpenTableCursor(
    qint32 session, qint32 tableNumber, const TOxRecordFilter& filter, const QString& orderColumn, bool descending)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Checked before the number is used to look up the table's definition.
    if (tableNumber < 0 || tableNumber >= OxCvTableCount)
        throw EOxRepositoryException(QStringLiteral("Invalid table number %1").arg(tableNumber), reInvalidParameter);
    const TOxDBTableDef& definition = LocalSchemaTable(tableNumber);
    QStringList columnNames;
    for (const TOxDBColumnDef& column : definition.Columns)
        columnNames << column.Name;
    const TOxSqlCondition condition = BuildRecordFilter(tableNumber, filter, columnNames);
    if (!orderColumn.isEmpty() && !columnNames.contains(orderColumn))
        throw EOxRepositoryException(
            QStringLiteral("Table %1 has no column \"%2\" to order by").arg(definition.Name, orderColumn),
            reInvalidParameter);

    QStringList selected;
    for (const QString& name : std::as_const(columnNames))
        selected << OxSqlName(name);
    // The columns are named in the definition's order because the cursor finds a value by that
    // position, and rowid is added behind them as the mark from which the next batch continues.
    const QString select = QStringLiteral("SELECT %1, rowid FROM %2")
                               .arg(selected.join(QStringLiteral(", ")), OxSqlName(definition.Name));
    const int orderIndex = orderColumn.isEmpty() ? -1 : definition.ColumnIndex(orderColumn);
    // No row is read yet; the first Next does that.
    return RunRead([&]() -> std::unique_ptr<IOxCvRecordCursor> {
        return std::make_unique<TOxTableCursor>(
            info.Connection(), select, condition.Sql, condition.Values, definition, orderIndex, descending);
    });
}
