#include "OxStreams.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr quint8 EntityItem = 0;
constexpr qint32 DocBaseEntityType = -1;
constexpr qint32 FileItemEntityType = 1;

constexpr quint8 IndexReqAddContent = 2;
constexpr quint8 IndexEntityItem = 0;

// Rows between two progress reports of a prefix look-up.
constexpr qint64 ProgressInterval = 100;

// Content moves between a stream and its row in pieces of this size, so no
// content is ever held whole in memory.
constexpr qint64 ContentPiece = 256 * 1024;

// Room kept in the engine's value limit for the other columns of the row,
// which are stored in the same record as the content.
constexpr qint64 ContentRowReserve = 64 * 1024;

[[noreturn]] void RaiseContentTooLarge(const QString& id, qint64 limit)
{
    throw EOxRepositoryException(
        QStringLiteral("The content of item %1 cannot be stored: it is larger than %2 bytes, the most the "
                       "local repository can hold in one document")
            .arg(id)
            .arg(limit),
        reInvalidParameter);
}

// Reads the content straight from its row into the caller's buffer. The
// blob handle stays open from one read to the next, since reopening it walks
// the value's page chain from its start; any other use of the session closes
// it first (TOxCvRepDBBaseSessionInfo::ReleaseHeldReads), so the session is
// never pinned to an old snapshot while a caller reads slowly.
class TOxContentReadStream : public TOxStream, public IOxHeldRead {
public:
    TOxContentReadStream(TOxCvRepDBBaseSessionInfo& session, const QString& id, qint64 rowId, qint64 size)
        : FSession(&session)
        , FId(id)
        , FRowId(rowId)
        , FSize(size)
    {
    }

    ~TOxContentReadStream() override { ReleaseHeld(); }

    qint64 Read(void* buffer, qint64 count) override
    {
        const qint64 length = std::min(count, FSize - FPosition);
        if (length <= 0)
            return 0;
        try {
            if (!FBlob)
                OpenBlob();
            FBlob->Read(buffer, length, FPosition);
        } catch (const EOxSqliteError& error) {
            ReleaseHeld();
            throw EOxRepositoryException(QStringLiteral("Local Repository Error on reading DocBaseContent: %1. Id = %2")
                                             .arg(LocalEngineErrorText(error), FId),
                reSystemError);
        }
        FPosition += length;
        return length;
    }

    qint64 Write(const void*, qint64) override { return 0; }

    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override
    {
        const qint64 base = origin == soBeginning ? 0 : (origin == soCurrent ? FPosition : FSize);
        FPosition = std::max<qint64>(0, base + offset);
        return FPosition;
    }

    qint64 GetSize() override { return FSize; }

    void ReleaseHeld() override
    {
        if (!FBlob)
            return;
        FBlob.reset();
        if (FSession)
            FSession->HeldReads.removeOne(this);
    }

    void SessionClosed() override
    {
        FBlob.reset();
        FSession = nullptr;
    }

private:
    void OpenBlob()
    {
        if (!FSession)
            throw EOxRepositoryException(
                QStringLiteral("Local Repository Error on reading DocBaseContent: the session is closed. Id = %1")
                    .arg(FId),
                reInvalidSessionHandle);
        FBlob = std::make_unique<TOxSqliteBlob>(
            FSession->Connection(), QStringLiteral("DocBaseItems"), QStringLiteral("Content"), FRowId, false);
        FSession->HeldReads.append(this);
        if (FBlob->Size() != FSize) {
            ReleaseHeld();
            throw EOxRepositoryException(
                QStringLiteral("Local Repository Error on reading DocBaseContent: the content changed while it was "
                               "read. Id = %1")
                    .arg(FId),
                reSystemError);
        }
    }

    TOxCvRepDBBaseSessionInfo* FSession;
    const QString FId;
    const qint64 FRowId;
    const qint64 FSize;
    qint64 FPosition = 0;
    std::unique_ptr<TOxSqliteBlob> FBlob;
};

// Collects the content until CloseContentWriteStream stores it: a stream
// dropped before that leaves the stored content as it was. Up to one piece
// stays in memory; beyond that it goes to a temporary file of the agent's
// private folder, so no content is ever held whole. It names its own item,
// so two streams open on one session each store where they belong. Content
// beyond what the engine can store is refused at the write that passes the
// limit.
class TOxContentWriteStream : public TOxStream {
public:
    TOxContentWriteStream(const TOxCvRepositoryAgentLocal* agent, qint32 session, const QString& itemId,
        const QString& folder, qint64 limit)
        : Agent(agent)
        , Session(session)
        , ItemId(itemId)
        , FFolder(folder)
        , FLimit(limit)
    {
    }

    qint64 Read(void* buffer, qint64 count) override
    {
        if (FFile)
            return FFile->read(static_cast<char*>(buffer), count);
        const qint64 length = std::clamp<qint64>(FMemory.size() - FPosition, 0, std::max<qint64>(count, 0));
        if (length > 0)
            std::memcpy(buffer, FMemory.constData() + FPosition, size_t(length));
        FPosition += length;
        return length;
    }

    qint64 Write(const void* buffer, qint64 count) override
    {
        if (count <= 0)
            return 0;
        if (Position() + count > FLimit)
            RaiseContentTooLarge(ItemId, FLimit);
        if (!FFile && FPosition + count > ContentPiece)
            SpillToFile();
        if (!FFile) {
            if (FPosition + count > FMemory.size())
                FMemory.resize(FPosition + count, '\0');
            std::memcpy(FMemory.data() + FPosition, buffer, size_t(count));
            FPosition += count;
            return count;
        }
        const qint64 written = FFile->write(static_cast<const char*>(buffer), count);
        if (written != count)
            throw EOxRepositoryException(
                QStringLiteral("Cannot write the content of item %1 to \"%2\": %3")
                    .arg(ItemId, QDir::toNativeSeparators(FFile->fileName()), FFile->errorString()),
                reSystemError);
        return written;
    }

    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override
    {
        const qint64 base = origin == soBeginning ? 0 : (origin == soCurrent ? Position() : GetSize());
        if (FFile) {
            FFile->seek(std::max<qint64>(0, base + offset));
            return FFile->pos();
        }
        FPosition = std::max<qint64>(0, base + offset);
        return FPosition;
    }

    qint64 GetSize() override { return FFile ? FFile->size() : FMemory.size(); }

    // Copies the content into the value, a piece at a time.
    void CopyTo(TOxSqliteBlob& blob)
    {
        if (!FFile) {
            if (!FMemory.isEmpty())
                blob.Write(FMemory.constData(), FMemory.size(), 0);
            return;
        }
        const qint64 size = FFile->size();
        if (!FFile->seek(0))
            throw EOxRepositoryException(
                QStringLiteral("Cannot read back the content of item %1: %2").arg(ItemId, FFile->errorString()),
                reSystemError);
        QByteArray piece(std::min(ContentPiece, std::max<qint64>(size, 1)), Qt::Uninitialized);
        for (qint64 at = 0; at < size;) {
            const qint64 length = std::min<qint64>(piece.size(), size - at);
            if (FFile->read(piece.data(), length) != length)
                throw EOxRepositoryException(
                    QStringLiteral("Cannot read back the content of item %1: %2").arg(ItemId, FFile->errorString()),
                    reSystemError);
            blob.Write(piece.constData(), length, at);
            at += length;
        }
    }

    const TOxCvRepositoryAgentLocal* const Agent;
    const qint32 Session;
    const QString ItemId;
    qint64 Limit() const { return FLimit; }

private:
    qint64 Position() const { return FFile ? FFile->pos() : FPosition; }

    // Moves what is held in memory into a new temporary file, at the same
    // position.
    void SpillToFile()
    {
        auto file = std::make_unique<QTemporaryFile>(QDir(FFolder).filePath(QStringLiteral("Content-XXXXXX.part")));
        if (!file->open())
            throw EOxRepositoryException(
                QStringLiteral("Cannot write the content of item %1: no temporary file in the folder \"%2\" (%3)")
                    .arg(ItemId, QDir::toNativeSeparators(FFolder), file->errorString()),
                reSystemError);
        if (file->write(FMemory) != FMemory.size() || !file->seek(FPosition))
            throw EOxRepositoryException(
                QStringLiteral("Cannot write the content of item %1 to \"%2\": %3")
                    .arg(ItemId, QDir::toNativeSeparators(file->fileName()), file->errorString()),
                reSystemError);
        FFile = std::move(file);
        FMemory = QByteArray();
        FPosition = 0;
    }

    const QString FFolder;
    const qint64 FLimit;
    QByteArray FMemory;
    qint64 FPosition = 0;
    std::unique_ptr<QTemporaryFile> FFile;
};

int FileItemsColumn(const char* name)
{
    return LocalSchemaTable(tnFileItems).ColumnIndex(QLatin1String(name));
}

// The id as the key column stores it; an id longer than a key is refused
// before anything is written.
QString StoredKey(int tableNumber, int column, const QString& id)
{
    TOxDBRow row(tableNumber);
    row.SetText(column, id);
    return row.Text(column);
}

QString StoredText(int tableNumber, int column, const QString& text)
{
    TOxDBRow row(tableNumber);
    row.SetText(column, text);
    return row.Text(column);
}

struct TOxFileItemUrls {
    QString Id;
    QString Url;
    QString ResolvedUrl;
};

QList<TOxFileItemUrls> FileItemsWithHash(TOxCvRepDBBaseSessionInfo& info, qint32 hash)
{
    TOxSqliteStatement& statement = info.Statement(
        QStringLiteral("SELECT \"Id\", \"Url\", \"ResolvedUrl\" FROM \"FileItems\" WHERE (\"HashedUrl\" = ?1) OR "
                       "(\"HashedResolvedUrl\" = ?1) ORDER BY \"Id\""));
    TOxStatementReset reset(statement);
    statement.BindInt64(1, hash);
    QList<TOxFileItemUrls> rows;
    while (statement.Step())
        rows << TOxFileItemUrls { statement.ColumnText(0), statement.ColumnText(1), statement.ColumnText(2) };
    return rows;
}

} // namespace

// ---- Document rows ----

bool TOxCvRepositoryAgentLocal::ReadDocBaseItemRec(qint32 session, const QString& id, TOxCvDocBaseItemRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::WriteDocBaseItemRec(qint32 session, TOxCvDocBaseItemRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        // The update names every column but Content, so the content stays.
        const bool added = WriteRec(info.Query(), rec);
        ReportChange(info, EntityItem, MakeEntityRQId(rec.Id), DocBaseEntityType,
            added ? OxReposChangeAdded : OxReposChangeModified);
    });
}

void TOxCvRepositoryAgentLocal::DeleteDocBaseItemRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (DeleteRowByKey(info.Query(), tnDocBaseItems, id))
            ReportChange(info, EntityItem, MakeEntityRQId(id), DocBaseEntityType, OxReposChangeDeleted);
    });
}

// ---- Content ----

std::unique_ptr<TOxStream> TOxCvRepositoryAgentLocal::OpenContentReadStream(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QString failure = QStringLiteral("Local Repository Error on reading DocBaseContent: ");
    qint64 rowId = 0;
    qint64 size = 0;
    bool found = false;
    try {
        // typeof() is answered from the record header: the value is not loaded.
        TOxSqliteStatement& statement = info.Statement(
            QStringLiteral("SELECT rowid, typeof(\"Content\") = 'null' FROM \"DocBaseItems\" WHERE \"Id\" = ?1"));
        TOxStatementReset reset(statement);
        statement.BindText(1, id);
        found = statement.Step();
        if (found) {
            rowId = statement.ColumnInt64(0);
            if (statement.ColumnInt64(1) == 0) {
                // The size only: the value itself is read when the caller asks.
                TOxSqliteBlob blob(
                    info.Connection(), QStringLiteral("DocBaseItems"), QStringLiteral("Content"), rowId, false);
                size = blob.Size();
            }
        }
    } catch (const EOxSqliteError& error) {
        // Also a lock that outlasted the busy timeout: answering no stream
        // would let a caller take the content for empty.
        throw EOxRepositoryException(
            failure + LocalEngineErrorText(error) + QStringLiteral(". Id = ") + id, reSystemError);
    }
    if (!found)
        throw EOxRepositoryException(failure + QStringLiteral("Record not found. Id = ") + id, reNotFound);
    return std::make_unique<TOxContentReadStream>(info, id, rowId, size);
}

void TOxCvRepositoryAgentLocal::ReleaseContentStream(qint32 session, std::unique_ptr<TOxStream> stream)
{
    FindSession(session);
    stream.reset();
}

std::unique_ptr<TOxStream> TOxCvRepositoryAgentLocal::OpenContentWriteStream(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const qint64 limit = RunRead([&] { return info.Connection().MaxValueLength(); }) - ContentRowReserve;
    return std::make_unique<TOxContentWriteStream>(
        this, session, StoredKey(tnDocBaseItems, 0, id), GetPrivateDir(), limit);
}

void TOxCvRepositoryAgentLocal::CloseContentWriteStream(qint32 session, std::unique_ptr<TOxStream> stream)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    auto* content = dynamic_cast<TOxContentWriteStream*>(stream.get());
    if (!content || content->Agent != this) {
        throw EOxRepositoryException(
            QStringLiteral("CloseContentWriteStream: not a content write stream of this repository"),
            reInvalidParameter);
    }
    if (content->Session != session) {
        throw EOxRepositoryException(
            QStringLiteral("CloseContentWriteStream: the stream belongs to another session"), reInvalidParameter);
    }
    const QString id = content->ItemId;
    const qint64 size = content->GetSize();
    if (size > content->Limit())
        RaiseContentTooLarge(id, content->Limit());
    RunWrite(info, [&] {
        // The row gets a value of the content's size, which is then filled in
        // place: the content never has to be in memory whole.
        TOxSqliteStatement& update
            = info.Statement(QStringLiteral("UPDATE \"DocBaseItems\" SET \"Content\" = ?1 WHERE \"Id\" = ?2"));
        {
            TOxStatementReset reset(update);
            update.BindZeroBlob(1, size);
            update.BindText(2, id);
            update.Step();
        }
        if (info.Connection().Changes() == 0) {
            TOxSqliteStatement& insert
                = info.Statement(QStringLiteral("INSERT INTO \"DocBaseItems\" (\"Id\", \"Content\") VALUES (?1, ?2)"));
            TOxStatementReset reset(insert);
            insert.BindText(1, id);
            insert.BindZeroBlob(2, size);
            insert.Step();
        }
        if (size > 0) {
            qint64 rowId = 0;
            {
                TOxSqliteStatement& select
                    = info.Statement(QStringLiteral("SELECT rowid FROM \"DocBaseItems\" WHERE \"Id\" = ?1"));
                TOxStatementReset reset(select);
                select.BindText(1, id);
                if (!select.Step())
                    throw EOxSqliteError(2 /* SQLITE_INTERNAL */,
                        QStringLiteral("The document row of %1 vanished while its content was written").arg(id));
                rowId = select.ColumnInt64(0);
            }
            TOxSqliteBlob blob(
                info.Connection(), QStringLiteral("DocBaseItems"), QStringLiteral("Content"), rowId, true);
            content->CopyTo(blob);
        }
        // A content write makes no change notice: the item's rows tell of it.
        QueueIndexRequest(info, IndexReqAddContent, MakeEntityRQId(id), IndexEntityItem, DocBaseEntityType, QString());
    });
    stream.reset();
}

// ---- File item rows ----

bool TOxCvRepositoryAgentLocal::ReadFileItemRec(qint32 session, const QString& id, TOxCvFileItemRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::WriteFileItemRec(qint32 session, TOxCvFileItemRec& rec)
{
    static const int urlColumn = FileItemsColumn("Url");
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        // Nearly every row written is new: one insert that yields to a
        // stored row, whose address is then read before it is updated.
        QString storedUrl;
        const bool added = InsertRecIfNew(info.Query(), rec);
        if (!added) {
            TOxDBRow stored(tnFileItems);
            ReadRowByKey(info.Query(), rec.Id, { urlColumn }, stored);
            storedUrl = stored.Text(urlColumn);
            UpdateRow(info.Query(), RecToRow(rec));
        }
        const TOxRQId entity = MakeEntityRQId(rec.Id);
        ReportChange(info, EntityItem, entity, FileItemEntityType, added ? OxReposChangeAdded : OxReposChangeModified);
        // Compared as stored and with case: another address is another content.
        if (added || storedUrl != StoredColumnText(tnFileItems, urlColumn, rec.Url))
            QueueIndexRequest(info, IndexReqAddContent, entity, IndexEntityItem, FileItemEntityType, QString());
    });
}

void TOxCvRepositoryAgentLocal::DeleteFileItemRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (DeleteRowByKey(info.Query(), tnFileItems, id))
            ReportChange(info, EntityItem, MakeEntityRQId(id), FileItemEntityType, OxReposChangeDeleted);
    });
}

// ---- File items by URL ----

bool TOxCvRepositoryAgentLocal::FindFileItemsByUrlHash(qint32 session, qint32 hash, QStringList& ids)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QList<TOxFileItemUrls> rows = RunRead([&] { return FileItemsWithHash(info, hash); });
    for (const TOxFileItemUrls& row : rows)
        ids << row.Id;
    return !rows.isEmpty();
}

bool TOxCvRepositoryAgentLocal::FindFileItemsByUrl(qint32 session, const QString& url, QStringList& ids)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // An empty address would name every item that lacks a resolved one.
    if (url.isEmpty())
        return false;
    const QList<TOxFileItemUrls> rows = RunRead([&] { return FileItemsWithHash(info, HashUrl(url)); });
    const bool blankPage = url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
    bool found = false;
    for (const TOxFileItemUrls& row : rows) {
        // Every page that redirected nowhere resolves to the blank page.
        const bool matches = SameUrl(row.Url, url) || (!blankPage && SameUrl(row.ResolvedUrl, url));
        if (matches) {
            ids << row.Id;
            found = true;
        }
    }
    return found;
}

bool TOxCvRepositoryAgentLocal::FindFileItemsByUrlPrefix(
    qint32 session, const QString& prefix, QStringList& ids, const TOxReposProgressEvent& progress)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // LIKE compares ASCII letters without case, as the look-up wants; the
    // prefix's own "%" and "_" are taken literally.
    const QString pattern = OxSqliteEscapeLike(prefix) + QLatin1Char('%');
    RunRead([&] {
        qint64 total = 0;
        {
            TOxSqliteStatement& count = info.Statement(
                QStringLiteral("SELECT COUNT(*) FROM \"FileItems\" WHERE \"Url\" LIKE ?1 ESCAPE '\\'"));
            TOxStatementReset reset(count);
            count.BindText(1, pattern);
            if (count.Step())
                total = count.ColumnInt64(0);
        }
        if (total == 0)
            return;
        // A statement of its own: the progress handler may use the session.
        TOxSqliteStatement walk(info.Connection(),
            QStringLiteral("SELECT \"Id\" FROM \"FileItems\" WHERE \"Url\" LIKE ?1 ESCAPE '\\' ORDER BY \"Id\""));
        walk.BindText(1, pattern);
        bool cancel = false;
        qint64 rows = 0;
        while (!cancel && walk.Step()) {
            ids << walk.ColumnText(0);
            ++rows;
            if (progress && rows % ProgressInterval == 0) {
                // Rows added since the count was taken must not pass 100.
                const qint32 percent = qint32(std::min<qint64>(100, rows * 100 / total));
                progress(this, percent, cancel);
            }
        }
    });
    return true;
}

// ---- Item categories ----

void TOxCvRepositoryAgentLocal::GetItemCategories(qint32 session, const QString& itemId, QStringList& categories)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    categories << RunRead([&] {
        return OxSelectTexts(info.Statement(QStringLiteral("SELECT \"Category\" FROM \"ItemCategories\" WHERE "
                                                           "\"ItemId\" = ?1 ORDER BY \"ItemId\", \"Category\"")),
            itemId);
    });
}

void TOxCvRepositoryAgentLocal::SetItemCategories(qint32 session, const QString& itemId, const QStringList& categories)
{
    static const int categoryColumn = LocalSchemaTable(tnItemCategories).ColumnIndex(QStringLiteral("Category"));
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QString key = StoredKey(tnItemCategories, 0, itemId);
    RunWrite(info, [&] {
        DeleteItemCategories(session, itemId);
        // The key is item and category, so a category the list repeats is
        // stored once.
        TOxSqliteStatement& insert = info.Statement(
            QStringLiteral("INSERT OR IGNORE INTO \"ItemCategories\" (\"ItemId\", \"Category\") VALUES (?1, ?2)"));
        for (const QString& category : categories) {
            TOxStatementReset reset(insert);
            insert.BindText(1, key);
            insert.BindText(2, StoredText(tnItemCategories, categoryColumn, category));
            insert.Step();
        }
    });
}

void TOxCvRepositoryAgentLocal::DeleteItemCategories(qint32 session, const QString& itemId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("DELETE FROM \"ItemCategories\" WHERE \"ItemId\" = ?1"));
        TOxStatementReset reset(statement);
        statement.BindText(1, itemId);
        statement.Step();
    });
}

// ---- Association captions ----

namespace {

struct TOxStoredCaption {
    qint64 RowId = 0;
    QString Caption;
};

QList<TOxStoredCaption> ReadAssnCaptions(TOxCvRepDBBaseSessionInfo& info)
{
    TOxSqliteStatement& statement
        = info.Statement(QStringLiteral("SELECT rowid, \"Caption\" FROM \"AssnCaptions\" ORDER BY rowid"));
    TOxStatementReset reset(statement);
    QList<TOxStoredCaption> captions;
    while (statement.Step())
        captions << TOxStoredCaption { statement.ColumnInt64(0), statement.ColumnText(1) };
    return captions;
}

void InsertAssnCaption(TOxCvRepDBBaseSessionInfo& info, const QString& caption)
{
    TOxSqliteStatement& statement
        = info.Statement(QStringLiteral("INSERT INTO \"AssnCaptions\" (\"Caption\") VALUES (?1)"));
    TOxStatementReset reset(statement);
    statement.BindText(1, StoredText(tnAssnCaptions, 0, caption));
    statement.Step();
}

} // namespace

void TOxCvRepositoryAgentLocal::GetAssnCaptions(qint32 session, QStringList& captions)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QList<TOxStoredCaption> stored = RunRead([&] { return ReadAssnCaptions(info); });
    for (const TOxStoredCaption& caption : stored)
        captions << caption.Caption;
}

void TOxCvRepositoryAgentLocal::SetAssnCaptions(qint32 session, const QStringList& captions)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        {
            TOxSqliteStatement& clear = info.Statement(QStringLiteral("DELETE FROM \"AssnCaptions\""));
            TOxStatementReset reset(clear);
            clear.Step();
        }
        for (const QString& caption : captions)
            InsertAssnCaption(info, caption);
    });
}

void TOxCvRepositoryAgentLocal::AddAssnCaption(qint32 session, const QString& caption)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QString storedForm = StoredText(tnAssnCaptions, 0, caption);
    RunWrite(info, [&] {
        const QList<TOxStoredCaption> stored = ReadAssnCaptions(info);
        const bool present = std::any_of(stored.begin(), stored.end(),
            [&](const TOxStoredCaption& entry) { return entry.Caption.compare(storedForm, Qt::CaseInsensitive) == 0; });
        if (!present)
            InsertAssnCaption(info, storedForm);
    });
}

void TOxCvRepositoryAgentLocal::DeleteAssnCaption(qint32 session, const QString& caption)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QString storedForm = StoredText(tnAssnCaptions, 0, caption);
    RunWrite(info, [&] {
        // Compared here rather than with NOCASE, which folds ASCII letters only.
        const QList<TOxStoredCaption> stored = ReadAssnCaptions(info);
        TOxSqliteStatement& remove = info.Statement(QStringLiteral("DELETE FROM \"AssnCaptions\" WHERE rowid = ?1"));
        for (const TOxStoredCaption& entry : stored) {
            if (entry.Caption.compare(storedForm, Qt::CaseInsensitive) != 0)
                continue;
            TOxStatementReset reset(remove);
            remove.BindInt64(1, entry.RowId);
            remove.Step();
        }
    });
}
