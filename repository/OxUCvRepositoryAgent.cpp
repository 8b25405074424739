#include "OxUCvRepositoryAgent.h"

#include "OxUCvLocalSchema.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

const QString TOxCvRepositoryAgentLocal::IndexRequestSeqFileName = QStringLiteral("ISReqSeq.txt");
const QString TOxCvRepositoryAgentLocal::KIQFModSeqFileName = QStringLiteral("KIQFModSeq.txt");
const QString TOxCvRepositoryAgentLocal::KeywordIndexSeqFileName = QStringLiteral("KeywordIndexSeq.txt");
const QString TOxCvRepositoryAgentLocal::ReferenceFormatFieldSeqFileName
    = QStringLiteral("ReferenceFormatFieldSeq.txt");
const QString TOxCvRepositoryAgentLocal::RepositoryIdFileName = QStringLiteral("RepositoryId.txt");

namespace {

constexpr int GuidTextLength = 38;

// The system's text for why a file that exists cannot be read.
QString UnreadableFileReason(const QString& fileName)
{
    if (QFileInfo(fileName).isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    file.readAll();
    return file.errorString();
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

TOxCvRepDBBaseSessionInfo::~TOxCvRepDBBaseSessionInfo() = default;

TOxDBDatabase& TOxCvRepDBBaseSessionInfo::Database() const
{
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
    Sorted = true;
    Duplicates = dupError;
    SortCompare = [](const TOxCvRepDBBaseSessionInfo* a, const TOxCvRepDBBaseSessionInfo* b) {
        return a->Handle < b->Handle ? -1 : (a->Handle > b->Handle ? 1 : 0);
    };
}

TOxCvRepDBBaseSessionList::~TOxCvRepDBBaseSessionList()
{
    Clear();
}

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
    std::lock_guard<std::mutex> guard(FQuickFileLock);
    return FQuickFileCtlr.get();
}

// ---- Errors ----

void TOxCvRepositoryAgentLocal::RaiseEngineError(const EOxSqliteError& error)
{
    throw EOxRepositoryException(QStringLiteral("Local Repository: %1").arg(error.Message()), reSystemError);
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
    if (FOpening)
        return;
    FOpening = true;
    struct TOpeningGuard {
        bool& Flag;
        ~TOpeningGuard() { Flag = false; }
    } openingGuard { FOpening };

    const QString dbDirectory = GetDBDirectory();
    if (dbDirectory.isEmpty() || !QFileInfo(dbDirectory).isDir())
        throw EOxRepositoryException(
            QStringLiteral("DB Directory \"%1\" is not initialized or does not exist").arg(dbDirectory),
            reInvalidConfiguration);
    const QString privateDir = GetPrivateDir();
    if (privateDir.isEmpty() || !QFileInfo(privateDir).isDir())
        throw EOxRepositoryException(
            QStringLiteral("Tmp Directory \"%1\" is not initialized or does not exist").arg(privateDir),
            reInvalidConfiguration);

    FIndexRequestSeq.SetFilePath(JoinPath(dbDirectory, IndexRequestSeqFileName));
    FKIQFModSeq.SetFilePath(JoinPath(dbDirectory, KIQFModSeqFileName));
    FKeywordIndexSeq.SetFilePath(JoinPath(dbDirectory, KeywordIndexSeqFileName));
    FReferenceFormatFieldSeq.SetFilePath(JoinPath(dbDirectory, ReferenceFormatFieldSeqFileName));

    const qint32 handle = CreateSessionInfo();
    try {
        TOxCvRepDBBaseSessionInfo& session = FindSession(handle);
        GetRepositoryId(handle);
        RunRead([&] { ::CreateMissingTables(session.Connection()); });
        StartQuickFiles(handle);
    } catch (...) {
        CloseSession(handle);
        throw;
    }
    CloseSession(handle);
    FOpened = true;
}

qint32 TOxCvRepositoryAgentLocal::CreateSessionInfo()
{
    if (!FOpened) {
        std::lock_guard<std::recursive_mutex> guard(FOpenLock);
        if (!FOpened && !FOpening)
            Open();
    }

    auto owned = std::make_unique<TOxCvRepDBBaseSessionInfo>(*this, DBAccessToolFactory().CreateTool());
    TOxCvRepDBBaseSessionInfo& session = *owned;
    TOxDBAccessTool& tool = *session.AccessTool;
    if (tool.Databases().GetCount() == 0)
        tool.AddDatabases(1);
    session.Database().Directory = GetDBDirectory();
    tool.Session().PrivateDir = GetPrivateDir();
    tool.Session().OnPassword = [this](TOxDBSession& engineSession, bool& continueOpen) {
        HandleSessionPassword(engineSession, continueOpen);
    };
    tool.AddQueries(1);
    AfterOpen(session);

    {
        // Drawn and listed under one lock, so no other thread can draw the
        // same handle before this session holds it.
        std::lock_guard<std::mutex> guard(FSessions->Lock());
        session.Handle = NewSessionHandle();
        FSessions->Add(owned.release());
    }
    try {
        RunRead([&] { session.Database().Open(); });
    } catch (...) {
        CloseSession(qint32(session.Handle));
        throw;
    }
    return qint32(session.Handle);
}

void TOxCvRepositoryAgentLocal::AfterOpen(TOxCvRepDBBaseSessionInfo&)
{
}

// The caller holds the session-list lock.
quint32 TOxCvRepositoryAgentLocal::NewSessionHandle()
{
    quint32 handle = ++FSessionHandleCounter;
    while (handle == 0 || FSessions->FindHandle(handle))
        handle = ++FSessionHandleCounter;
    return handle;
}

void TOxCvRepositoryAgentLocal::SetLastSessionHandle(quint32 handle)
{
    FSessionHandleCounter = handle;
}

TOxCvRepDBBaseSessionInfo& TOxCvRepositoryAgentLocal::FindSession(qint32 session)
{
    std::lock_guard<std::mutex> guard(FSessions->Lock());
    if (!FSessions->Sorted)
        throw EOxRepositoryException(QStringLiteral("Local repository session list must be sorted."), reSystemError);
    TOxCvRepDBBaseSessionInfo* info = FSessions->FindHandle(quint32(session));
    if (!info)
        throw EOxRepositoryException(QStringLiteral("Local Repository: Invalid handle."), reInvalidSessionHandle);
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
        FSessions->Extract(info);
    }
    // Freed outside the lock: closing a connection may wait on the disk.
    delete info;
}

qint32 TOxCvRepositoryAgentLocal::GetSessionCount()
{
    std::lock_guard<std::mutex> guard(FSessions->Lock());
    return FSessions->GetCount();
}

void TOxCvRepositoryAgentLocal::HandleSessionPassword(TOxDBSession& engineSession, bool& continueOpen)
{
    const TOxReposPasswordEvent handler = GetOnPassword();
    qint32 handle = 0;
    if (handler) {
        std::lock_guard<std::mutex> guard(FSessions->Lock());
        for (int i = FSessions->GetCount() - 1; i >= 0; --i) {
            TOxCvRepDBBaseSessionInfo* info = FSessions->GetItem(i);
            if (&info->AccessTool->Session() == &engineSession) {
                handle = qint32(info->Handle);
                break;
            }
        }
    }
    if (handle == 0) {
        continueOpen = false;
        return;
    }
    QString password;
    handler(this, handle, continueOpen, password);
    if (continueOpen && !password.isEmpty())
        engineSession.AddPassword(password);
    else
        continueOpen = false;
}

// ---- The repository id file ----

QString TOxCvRepositoryAgentLocal::GetRepositoryId(qint32)
{
    return ReadRepositoryId();
}

QString TOxCvRepositoryAgentLocal::ReadRepositoryId()
{
    const QString dbDirectory = GetDBDirectory();
    if (dbDirectory.isEmpty())
        throw EOxRepositoryException(
            QStringLiteral("Error discovering Repository Id. DBDirectory is undefined"), reSystemError);

    std::lock_guard<std::mutex> guard(FRepositoryIdLock);
    if (!QFileInfo(dbDirectory).isDir() && !ForceDirectories(dbDirectory)) {
        const int error = errno;
        throw EOxRepositoryException(QStringLiteral("Error creating local repository folder \"%1\"\r\n%2")
                                         .arg(dbDirectory, QString::fromLocal8Bit(std::strerror(error))),
            reSystemError);
    }

    const QString fileName = JoinPath(dbDirectory, RepositoryIdFileName);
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
    const QString id = NewGUIDString();
    if (!SaveTextToFile(fileName, id))
        throw EOxRepositoryException(
            QStringLiteral("Error writing the repository id file \"%1\"").arg(fileName), reSystemError);
    return keep(id);
}

// ---- Identity, events and folders ----

QString TOxCvRepositoryAgentLocal::GetReposId()
{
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
    std::lock_guard<std::mutex> guard(FEventLock);
    return FOnChange;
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

qint32 TOxCvRepositoryAgentLocal::NextSequenceId(TOxSequence& sequence)
{
    const qint64 id = sequence.Next();
    if (id > std::numeric_limits<qint32>::max())
        throw EOxRepositoryException(
            QStringLiteral("The counter in \"%1\" has passed the largest id").arg(sequence.GetFilePath()),
            reSystemError);
    return qint32(id);
}

qint32 TOxCvRepositoryAgentLocal::NextIndexRequestId()
{
    return NextSequenceId(FIndexRequestSeq);
}

qint32 TOxCvRepositoryAgentLocal::NextKIQFModificationId()
{
    return NextSequenceId(FKIQFModSeq);
}

qint32 TOxCvRepositoryAgentLocal::NextKeywordIndexId()
{
    return NextSequenceId(FKeywordIndexSeq);
}

qint32 TOxCvRepositoryAgentLocal::NextReferenceFormatFieldId()
{
    return NextSequenceId(FReferenceFormatFieldSeq);
}

// ---- Transactions ----

bool TOxCvRepositoryAgentLocal::StartTransaction(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] {
        if (info.InTransaction())
            return false;
        info.Database().StartTransaction();
        return true;
    });
}

void TOxCvRepositoryAgentLocal::CommitTransaction(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    if (!info.InTransaction())
        throw EOxRepositoryException(
            QStringLiteral("Attempting to commit a transaction when no transaction is in progress."),
            reInvalidOperation);
    CommitOwnTransaction(info);
}

void TOxCvRepositoryAgentLocal::RollbackTransaction(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    if (!info.InTransaction())
        throw EOxRepositoryException(
            QStringLiteral("Attempting to rollback a transaction when no transaction is in progress."),
            reInvalidOperation);
    RunRead([&] { info.Database().Rollback(); });
    DiscardHeldSideEffects(info);
}

void TOxCvRepositoryAgentLocal::BeginOwnTransaction(TOxCvRepDBBaseSessionInfo& session)
{
    RunRead([&] { session.Database().StartTransaction(); });
}

void TOxCvRepositoryAgentLocal::CommitOwnTransaction(TOxCvRepDBBaseSessionInfo& session)
{
    try {
        session.Database().Commit();
    } catch (const EOxSqliteError& error) {
        // A commit that failed for good has rolled the transaction back:
        // what it held must never be delivered by a later commit.
        if (!session.InTransaction())
            DiscardHeldSideEffects(session);
        RaiseEngineError(error);
    }
    DeliverHeldSideEffects(session);
}

void TOxCvRepositoryAgentLocal::RollbackOwnTransaction(TOxCvRepDBBaseSessionInfo& session) noexcept
{
    try {
        if (session.InTransaction())
            session.Database().Rollback();
    } catch (...) {
        // The connection rolls back what is left when it closes; the error
        // that led here is the one to report.
    }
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
    TOxDBSession& engineSession = FindSession(session).AccessTool->Session();
    switch (option) {
    case scGetStrictChangeDetection: {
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
        std::memcpy(output, &value, sizeof value);
        return reOk;
    }
    case scSetLockProtocol: {
        if (!input || inputSize != 2)
            return reInvalidParameter;
        quint16 value = 0;
        std::memcpy(&value, input, sizeof value);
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
    const qint32 percent = session.TotalSteps == 0 ? 0 : (session.StepsDone * 100 + stepPercent) / session.TotalSteps;
    session.ProgressCallback(this, percent, abort);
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
    const std::shared_ptr<IOxIndexRequestReceiver> receiver = GetIndexRequestReceiver();
    return receiver ? receiver->GetNumPendingRequests() : 0;
}

// ---- Counts ----

qint32 TOxCvRepositoryAgentLocal::GetItemCount(qint32 session, bool documentsOnly)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    static const QList<int> documentTables = { tnFileItems, tnLocalRepositories, tnServerRepositories, tnEmails,
        tnNotes, tnTasks, tnDiscussionServers, tnDiscussionGroups };
    const QList<int> tables = documentsOnly ? documentTables : QList<int> { tnItems };
    return RunRead([&] {
        qint64 count = 0;
        for (int table : tables) {
            TOxSqliteStatement& statement
                = info.Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(OxSqlName(LocalSchemaTableName(table))));
            if (statement.Step())
                count += statement.ColumnInt64(0);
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
        if (type == QMetaType::QTime)
            return qint64(value.toTime().msecsSinceStartOfDay());
        // A number is a date-time value in days.
        return TOxDateTime(value.toDouble()).ToMSecs();
    }
    switch (column.FieldType) {
    case dftBoolean:
        return qint64(value.toBool() ? 1 : 0);
    case dftNumeric:
        return qint64(std::llround(value.toDouble() * 10000.0));
    case dftFloat:
        return value.toDouble();
    case dftWord:
    case dftInteger:
    case dftLargeInt:
    case dftAutoInc:
        if (type == QMetaType::Double || type == QMetaType::Float)
            return value.toDouble();
        return value.toLongLong();
    default:
        return value.toString();
    }
}

void BindVariant(TOxSqliteStatement& statement, int index, const QVariant& value)
{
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

// Rows of one table; its statement is its own, so cursors nest.
class TOxTableCursor : public IOxCvRecordCursor {
public:
    TOxTableCursor(TOxSqliteDatabase& connection, const QString& sql, const QList<QVariant>& values,
        const TOxDBTableDef& definition)
        : FStatement(connection, sql)
        , FDefinition(definition)
    {
        for (int i = 0; i < values.size(); ++i)
            BindVariant(FStatement, i + 1, values[i]);
        for (const TOxDBColumnDef& column : definition.Columns)
            FColumnNames << column.Name;
    }

    bool Next() override
    {
        if (FDone)
            return false;
        try {
            FDone = !FStatement.Step();
        } catch (const EOxSqliteError& error) {
            FDone = true;
            throw EOxRepositoryException(QStringLiteral("Local Repository: %1").arg(error.Message()), reSystemError);
        }
        return !FDone;
    }

    QStringList GetColumnNames() const override { return FColumnNames; }

    QVariant GetValue(const QString& column) const override
    {
        const int index = FDefinition.ColumnIndex(column);
        if (index < 0)
            throw EOxRepositoryException(
                QStringLiteral("Table %1 has no column \"%2\"").arg(FDefinition.Name, column), reInvalidParameter);
        if (FDone)
            throw EOxRepositoryException(QStringLiteral("The cursor has no current row"), reInvalidOperation);
        return ReadStoredValue(FStatement, index, FDefinition.Columns[index].FieldType);
    }

private:
    TOxSqliteStatement FStatement;
    const TOxDBTableDef& FDefinition;
    QStringList FColumnNames;
    bool FDone = false;
};

} // namespace

TOxCvRepositoryAgentLocal::TOxSqlCondition TOxCvRepositoryAgentLocal::BuildRecordFilter(
    int tableNumber, const TOxRecordFilter& filter, const QStringList& allowedFields)
{
    const TOxDBTableDef& definition = LocalSchemaTable(tableNumber);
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
            if (noCase) {
                const QString escaped = OxSqliteEscapeLike(text);
                const QString pattern = condition.Operator == fopContains
                    ? QLatin1Char('%') + escaped + QLatin1Char('%')
                    : condition.Operator == fopBeginsWith ? escaped + QLatin1Char('%')
                                                          : QLatin1Char('%') + escaped;
                conditions << name + QStringLiteral(" LIKE ? ESCAPE '\\'");
                values << pattern;
            } else if (condition.Operator == fopContains) {
                conditions << QStringLiteral("instr(%1, ?) > 0").arg(name);
                values << text;
            } else if (condition.Operator == fopBeginsWith) {
                conditions << QStringLiteral("substr(%1, 1, length(?)) = ?").arg(name);
                values << text << text;
            } else {
                conditions << QStringLiteral("(length(%1) >= length(?) AND substr(%1, -length(?)) = ?)").arg(name);
                values << text << text << text;
            }
            break;
        }
        default: {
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
    for (int i = 0; i < values.size(); ++i)
        BindVariant(statement, firstParameter + i, values[i]);
}

std::unique_ptr<IOxCvRecordCursor> TOxCvRepositoryAgentLocal::OpenTableCursor(
    qint32 session, qint32 tableNumber, const TOxRecordFilter& filter, const QString& orderColumn, bool descending)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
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
    QString sql
        = QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), OxSqlName(definition.Name));
    if (!condition.Sql.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition.Sql;
    sql += QStringLiteral(" ORDER BY ");
    sql += orderColumn.isEmpty() ? QStringLiteral("rowid") : OxSqlName(orderColumn);
    if (descending)
        sql += QStringLiteral(" DESC");
    return RunRead([&]() -> std::unique_ptr<IOxCvRecordCursor> {
        return std::make_unique<TOxTableCursor>(info.Connection(), sql, condition.Values, definition);
    });
}
