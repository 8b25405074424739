/*
 * Keeps the reference counts of keyword rows and passes changes on to the quick files. Writing or
 * deleting a keyword extension calls AdjustKeywordRefCount inside RunWrite; the count and the
 * deleted rows it hands back decide whether KeywordCameIntoUse or KeywordsWentOutOfUse runs, which
 * build tab-joined paths, queue modifications and report changes. Look-ups run the other way: they
 * copy FQuickFileCtlr under FQuickFileLock and ask that controller, so they find nothing until
 * StartQuickFiles has set one. FindQuickFileKeywordId falls back on the rows, and
 * ReadQuickFileKeywords lists the keywords in use from the table itself.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDebugLog.h"
#include "OxUKIQuickFileCtlr.h"
#include "OxUToolsText.h"

#include <QHash>
#include <QSet>

// The keyword hierarchy (KeywordIndex) and the keyword extensions that carry
// its keywords. A keyword's TotalRefCount is the number of keyword extensions
// naming it; a keyword whose count reaches zero goes, unless a keyword below
// it still exists, and the quick files hear of every keyword that comes into
// or goes out of use.

namespace {

// These values go out through ReportChange. ExtnTypeKeyword accompanies changes to extensions;
// changes to keywords pass -1 in that place.
constexpr quint8 EntityExtension = 2;
constexpr quint8 EntityKeyword = 3;
constexpr qint32 ExtnTypeKeyword = 5;

bool ReadKeywordIndexDBRec(TOxDBQuery& query, qint32 id, TOxKeywordIndexDBRec& rec)
{
    return ReadRecByKey(query, id, rec);
}

// One matching row settles the question, hence LIMIT 1. Inside a write this sees the deletions
// made just before on the same connection, which AdjustKeywordRefCount relies on when it climbs to
// the parents.
bool HasChildKeywords(TOxDBQuery& query, qint32 id)
{
    TOxSqliteStatement& statement
        = query.Prepare(QStringLiteral("SELECT 1 FROM \"KeywordIndex\" WHERE \"ParentId\" = ?1 LIMIT 1"));
    statement.BindInt64(1, id);
    const bool found = statement.Step();
    // The step may have stopped on a row; without the reset the SQLite statement would stay active
    // and could not be bound again.
    statement.Reset();
    return found;
}

} // namespace

// The path of a keyword, top level first, joined by the separator, from the
// levels that find gives. A missing level makes the path empty; a parent
// chain that comes back to a keyword already on it ends the walk, so a
// corrupt table cannot loop.
template <class F> static QString BuildKeywordPathOf(qint32 id, const QString& separator, F&& find)
{
    QString path;
    QSet<qint32> visited;
    // Both 0 and -1 end the walk, so an id of 0 or less gives an empty path. With 7 = "France"
    // under 3 and 3 = "Europe" under -1, the walk from 7 makes "France", then "Europe", separator,
    // "France".
    while (id > 0) {
        if (visited.contains(id))
            return QString();
        visited.insert(id);
        TOxKeywordIndexRec level;
        if (!find(id, level))
            return QString();
        path = path.isEmpty() ? level.Keyword : level.Keyword + separator + path;
        // Trims spaces and control characters, tabs included, from the ends of the path joined so
        // far. A blank level thus disappears together with its separator: "" above "France" first
        // gives a tab and "France", then just "France". The emptiness test has to come first,
        // since front() and back() need a character.
        while (!path.isEmpty() && path.front().unicode() <= 32)
            path.remove(0, 1);
        while (!path.isEmpty() && path.back().unicode() <= 32)
            path.chop(1);
        id = level.ParentId;
    }
    return path;
}

// The cache is looked at first, so a keyword whose row was just deleted
// still gives its text.
static QString BuildKeywordPath(
    TOxDBQuery& query, qint32 id, const QList<TOxKeywordIndexRec>& cache, const QString& separator)
{
    return BuildKeywordPathOf(id, separator, [&](qint32 levelId, TOxKeywordIndexRec& level) {
        for (const TOxKeywordIndexRec& cached : cache) {
            if (cached.Id == levelId) {
                level = cached;
                return true;
            }
        }
        TOxKeywordIndexDBRec stored;
        if (!ReadKeywordIndexDBRec(query, levelId, stored))
            return false;
        level = stored;
        return true;
    });
}

// ---- Quick-file look-ups ----

namespace {

// Gives null both for an empty receiver and for a receiver of another class; the look-ups below
// treat either as having no quick files.
std::shared_ptr<TOxKIQuickFileCtlr> AsQuickFileCtlr(const std::shared_ptr<IOxKIQFModificationReceiver>& receiver)
{
    return std::dynamic_pointer_cast<TOxKIQuickFileCtlr>(receiver);
}

} // namespace

qint32 TOxCvRepositoryAgentLocal::GetQuickFileKeywordCount(qint32)
{
    // The lock covers just the copying of the pointer. The controller is called after it is
    // released, so a slow look-up does not hold up other users of FQuickFileLock, and the copy
    // keeps the controller alive if the field is replaced meanwhile.
    std::shared_ptr<IOxKIQFModificationReceiver> receiver;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        receiver = FQuickFileCtlr;
    }
    const auto ctlr = AsQuickFileCtlr(receiver);
    return ctlr ? ctlr->GetTotalKeywordCount() : 0;
}

bool TOxCvRepositoryAgentLocal::GetQuickFileKeywords(qint32, qint32 position, qint32& firstIndex, QStringList& keywords)
{
    std::shared_ptr<IOxKIQFModificationReceiver> receiver;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        receiver = FQuickFileCtlr;
    }
    // Set before the controller is asked, so the caller gets a defined index even when there is no
    // controller.
    firstIndex = 0;
    const auto ctlr = AsQuickFileCtlr(receiver);
    return ctlr && ctlr->GetKeywordsAround(position, keywords, firstIndex);
}

bool TOxCvRepositoryAgentLocal::FindQuickFileKeyword(qint32, const QString& fullKeyword, qint32& position)
{
    std::shared_ptr<IOxKIQFModificationReceiver> receiver;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        receiver = FQuickFileCtlr;
    }
    position = 0;
    const auto ctlr = AsQuickFileCtlr(receiver);
    return ctlr && ctlr->FindKeywordPosition(fullKeyword, position);
}

// A keyword in use that the files miss while no change is on its way to
// them means the files are stale: the rows answer, and the files are
// written anew from them.
bool TOxCvRepositoryAgentLocal::FindQuickFileKeywordId(qint32 session, const QString& fullKeyword, qint32& kwdId)
{
    std::shared_ptr<IOxKIQFModificationReceiver> receiver;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        receiver = FQuickFileCtlr;
    }
    kwdId = 0;
    const auto ctlr = AsQuickFileCtlr(receiver);
    if (!ctlr)
        return false;
    if (ctlr->FindKeywordId(fullKeyword, kwdId))
        return true;
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Accepts levels joined by a comma and a space as well as by tabs: "Europe, France" becomes
    // "Europe" and "France". Splitting yields at least one element even for empty text, so the
    // loop below runs and level is filled once it ends.
    const QStringList levels
        = QString(fullKeyword).replace(QStringLiteral(", "), QStringLiteral("\t")).split(QLatin1Char('\t'));
    TOxKeywordIndexRec level;
    qint32 parentId = OxTopKeywordParentId;
    for (const QString& text : levels) {
        // Goes down one level at a time, ignoring case, each level being sought under the id found
        // for the one above. The first level not found ends the search with kwdId still 0.
        if (!FindKeywordIndexRec(session, parentId, text.trimmed(), true, level))
            return false;
        parentId = level.Id;
    }
    // FindKeywordIndexRec does not deliver the reference count, so the row is read again. A row
    // with count 0 exists just to carry its children and is not an answer here.
    TOxKeywordIndexDBRec stored;
    if (!RunRead([&] { return ReadKeywordIndexDBRec(info.Query(), level.Id, stored); }) || stored.TotalRefCount < 1)
        return false;
    if (!ctlr->HasPendingWork(session)) {
        DebugLog(QStringLiteral("Keyword \"%1\" is missing from the quick files").arg(fullKeyword), 2);
        ctlr->RequestRebuild();
    }
    kwdId = stored.Id;
    return true;
}

void TOxCvRepositoryAgentLocal::ReadQuickFileKeywords(
    qint32 session, QList<QPair<qint32, QString>>& keywords, QList<qint32>& modIds)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // One transaction around both queries makes the keyword rows and the modification ids belong
    // to the same state of the database; otherwise a write in between could add an id whose
    // keyword change is not in the rows.
    const bool started = StartTransaction(session);
    QHash<qint32, TOxKeywordIndexDBRec> rows;
    try {
        RunRead([&] {
            TOxSqliteStatement& statement = info.Statement(
                QStringLiteral("SELECT \"Id\", \"Keyword\", \"ParentId\", \"TotalRefCount\" FROM \"KeywordIndex\""));
            while (statement.Step()) {
                TOxKeywordIndexDBRec rec;
                rec.Id = qint32(statement.ColumnInt64(0));
                rec.Keyword = statement.ColumnText(1);
                rec.ParentId = qint32(statement.ColumnInt64(2));
                rec.TotalRefCount = qint32(statement.ColumnInt64(3));
                rows.insert(rec.Id, rec);
            }
            statement.Reset();
            TOxSqliteStatement& mods
                = info.Statement(QStringLiteral("SELECT \"ModId\" FROM \"KIQFModifications\" ORDER BY \"ModId\""));
            while (mods.Step())
                modIds << qint32(mods.ColumnInt64(0));
            mods.Reset();
        });
    } catch (...) {
        if (started)
            RollbackTransaction(session);
        throw;
    }
    // Nothing was written, so a rollback is enough to end the transaction. It is done only if this
    // call started it; one that was already open is left to its owner.
    if (started)
        RollbackTransaction(session);
    // Paths are put together from the rows in memory, with no further queries. Rows with count 0
    // are not listed but still supply levels: "Europe" with 0 above "France" with 2 yields one
    // entry, the path of "France". QHash has no fixed order, so neither has the list.
    for (const TOxKeywordIndexDBRec& rec : std::as_const(rows)) {
        if (rec.TotalRefCount < 1)
            continue;
        const QString path
            = BuildKeywordPathOf(rec.Id, QStringLiteral("\t"), [&](qint32 id, TOxKeywordIndexRec& level) {
                  const auto found = rows.constFind(id);
                  if (found == rows.constEnd())
                      return false;
                  level = *found;
                  return true;
              });
        if (!path.isEmpty())
            keywords << qMakePair(rec.Id, path);
    }
}

// ---- Keyword rows ----

bool TOxCvRepositoryAgentLocal::ReadKeywordIndexRec(qint32 session, qint32 kwdId, TOxKeywordIndexRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxKeywordIndexDBRec stored;
    const bool found = RunRead([&] { return ReadKeywordIndexDBRec(info.Query(), kwdId, stored); });
    // A keyword that is not found resets rec, so the caller cannot go on with values from an
    // earlier read.
    rec = found ? TOxKeywordIndexRec(stored) : TOxKeywordIndexRec();
    return found;
}

bool TOxCvRepositoryAgentLocal::FindKeywordIndexRec(
    qint32 session, qint32 parentId, const QString& keyword, bool ignoreCase, TOxKeywordIndexRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] {
        // SQLite's built-in NOCASE folds ASCII letters only, so "É" and "é" stay different. If
        // several rows match, the lowest id wins, which keeps the answer the same from call to
        // call.
        TOxSqliteStatement& statement = info.Statement(ignoreCase
                ? QStringLiteral("SELECT \"Id\", \"Keyword\", \"ParentId\" FROM \"KeywordIndex\" "
                                 "WHERE \"ParentId\" = ?1 AND \"Keyword\" = ?2 COLLATE NOCASE ORDER BY \"Id\" LIMIT 1")
                : QStringLiteral("SELECT \"Id\", \"Keyword\", \"ParentId\" FROM \"KeywordIndex\" "
                                 "WHERE \"ParentId\" = ?1 AND \"Keyword\" = ?2 ORDER BY \"Id\" LIMIT 1"));
        statement.BindInt64(1, parentId);
        statement.BindText(2, keyword);
        const bool found = statement.Step();
        // Without a match rec keeps whatever it held, unlike in ReadKeywordIndexRec; callers must
        // go by the result.
        if (found) {
            rec.Id = qint32(statement.ColumnInt64(0));
            rec.Keyword = statement.ColumnText(1);
            rec.ParentId = qint32(statement.ColumnInt64(2));
        }
        statement.Reset();
        return found;
    });
}

void TOxCvRepositoryAgentLocal::WriteKeywordIndexRec(qint32 session, TOxKeywordIndexRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxKeywordIndexDBRec written;
        // The caller's record carries no reference count, so the stored one is copied over;
        // otherwise renaming or moving a keyword would lose the count its extensions built up. An
        // id without a row is written under that id.
        if (rec.Id != 0) {
            TOxKeywordIndexDBRec stored;
            if (ReadKeywordIndexDBRec(info.Query(), rec.Id, stored))
                written.TotalRefCount = stored.TotalRefCount;
            written.Id = rec.Id;
        } else {
            // 0 and -1 mean "none" and "top level"; a lost counter file never
            // hands out an id still in use.
            do
                written.Id = NextKeywordIndexId();
            while (written.Id == 0 || written.Id == -1 || RowExists(info.Query(), tnKeywordIndex, written.Id));
        }
        written.Keyword = rec.Keyword;
        written.ParentId = rec.ParentId;
        WriteRec(info.Query(), written);
        // Hands a newly assigned id back to the caller, who passed 0.
        rec.Id = written.Id;
    });
}

// Takes out this one row and does not itself look at counts, children or quick files; that work
// belongs to the path through AdjustKeywordRefCount.
void TOxCvRepositoryAgentLocal::DeleteKeywordIndexRec(qint32 session, qint32 kwdId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { DeleteRowByKey(info.Query(), tnKeywordIndex, kwdId); });
}

// Gives the records from the top level down to kwdId. Only a negative parent id ends the path
// properly: unlike in BuildKeywordPathOf, 0 is looked up as a row. Levels are put in front of what
// path already holds, and those read before a failure stay there, so path counts only when the
// result is true.
bool TOxCvRepositoryAgentLocal::GetKeywordPath(qint32 session, qint32 kwdId, QList<TOxKeywordIndexRec>& path)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] {
        QSet<qint32> visited;
        qint32 id = kwdId;
        while (id >= 0) {
            TOxKeywordIndexDBRec stored;
            if (visited.contains(id) || !ReadKeywordIndexDBRec(info.Query(), id, stored))
                return false;
            visited.insert(id);
            path.prepend(stored);
            id = stored.ParentId;
        }
        return !path.isEmpty();
    });
}

// ---- Reference counts ----

// Adds delta to the keyword's count. A keyword whose count falls below 1
// goes, unless keywords below it remain (they would lose their path); then
// it stays with count 0 and goes with its last child. Answers the keywords
// deleted, the adjusted one first; found tells whether it existed.
QList<TOxKeywordIndexRec> TOxCvRepositoryAgentLocal::AdjustKeywordRefCount(
    TOxCvRepDBBaseSessionInfo& info, qint32 kwdId, qint32 delta, bool& found, qint32& newCount)
{
    QList<TOxKeywordIndexRec> deleted;
    TOxKeywordIndexDBRec stored;
    found = ReadKeywordIndexDBRec(info.Query(), kwdId, stored);
    newCount = 0;
    if (!found)
        return deleted;
    newCount = stored.TotalRefCount + delta;
    // Children are looked for only when the count drops below 1. The row stores no negative count,
    // but newCount is handed back as computed: 0 with delta -1 and a child left stores 0 and
    // answers -1.
    if (newCount >= 1 || HasChildKeywords(info.Query(), kwdId)) {
        stored.TotalRefCount = std::max(newCount, 0);
        WriteRec(info.Query(), stored);
        return deleted;
    }
    // Must come before the climb below, because the parent would otherwise still find this row as
    // its child and stay.
    DeleteRowByKey(info.Query(), tnKeywordIndex, kwdId);
    deleted << stored;
    // Parents kept only for this child go with it.
    QSet<qint32> visited { kwdId };
    qint32 parentId = stored.ParentId;
    // Take A (0) above B (0) above C (1). When C loses its last extension, C is deleted, then B,
    // which now has no child, then A, giving C, B, A. If A had a second child or a count of its
    // own, the climb would stop there and give C, B.
    while (parentId > 0 && !visited.contains(parentId)) {
        visited.insert(parentId);
        TOxKeywordIndexDBRec parent;
        if (!ReadKeywordIndexDBRec(info.Query(), parentId, parent) || parent.TotalRefCount > 0
            || HasChildKeywords(info.Query(), parentId))
            break;
        DeleteRowByKey(info.Query(), tnKeywordIndex, parentId);
        deleted << parent;
        parentId = parent.ParentId;
    }
    return deleted;
}

// Expects the row and its parents to be in the table, so no cache is passed. An empty path, from a
// missing level or a loop, keeps the modification from being queued, but the change is still
// reported.
void TOxCvRepositoryAgentLocal::KeywordCameIntoUse(TOxCvRepDBBaseSessionInfo& info, qint32 kwdId)
{
    const QString path = BuildKeywordPath(info.Query(), kwdId, {}, QStringLiteral("\t"));
    if (!path.isEmpty())
        QueueKIQFModification(info, kiqfAdd, kwdId, path);
    ReportChange(info, EntityKeyword, MakeEntityRQId(QString::number(kwdId)), -1, OxReposChangeAdded);
}

void TOxCvRepositoryAgentLocal::KeywordsWentOutOfUse(
    TOxCvRepDBBaseSessionInfo& info, const QList<TOxKeywordIndexRec>& deleted)
{
    for (const TOxKeywordIndexRec& keyword : deleted) {
        // The whole list serves as the cache because these rows are already gone from the table.
        // With C and its parent B both deleted, the path of C takes both texts from the list and
        // any levels above them from the table.
        const QString path = BuildKeywordPath(info.Query(), keyword.Id, deleted, QStringLiteral("\t"));
        if (!path.isEmpty())
            QueueKIQFModification(info, kiqfRemove, keyword.Id, path);
        ReportChange(info, EntityKeyword, MakeEntityRQId(QString::number(keyword.Id)), -1, OxReposChangeDeleted);
    }
}

// ---- Keyword extensions ----

bool TOxCvRepositoryAgentLocal::ReadKeywordExtnRec(qint32 session, const QString& extnId, TOxKeywordExtnRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), extnId, rec); });
}

// A rewrite that names another keyword moves the extension's count from the
// old keyword to the new one, so neither count drifts from the extensions
// that really name it.
void TOxCvRepositoryAgentLocal::WriteKeywordExtnRec(qint32 session, TOxKeywordExtnRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        // The new id goes into the caller's record, so the caller knows it after the call.
        if (rec.ExtnId.isEmpty())
            rec.ExtnId = NewGUIDString();
        TOxKeywordExtnRec stored;
        const bool existed = ReadRecByKey(info.Query(), rec.ExtnId, stored);
        // Saving an extension again with the same keyword leaves the counts alone; counting it
        // each time would keep the keyword in use after its last extension is gone.
        const bool countMoves = !existed || stored.KwdId != rec.KwdId;
        if (countMoves) {
            bool found = false;
            qint32 count = 0;
            // The new keyword is raised before the old one is lowered. If an extension moves from
            // C (1) to its parent B (0), B reaches 1 first and survives the deletion of C; in the
            // other order B would be deleted along with C and could no longer be counted.
            AdjustKeywordRefCount(info, rec.KwdId, +1, found, count);
            // A count of exactly 1 after adding 1 means it was 0 before, so this is the first
            // extension to name the keyword; later ones announce nothing.
            if (found && count == 1)
                KeywordCameIntoUse(info, rec.KwdId);
            if (existed) {
                const QList<TOxKeywordIndexRec> deleted = AdjustKeywordRefCount(info, stored.KwdId, -1, found, count);
                if (found && count == 0)
                    KeywordsWentOutOfUse(info, deleted);
            }
        }
        WriteRec(info.Query(), rec);
        ReportChange(info, EntityExtension, MakeEntityRQId(rec.ExtnId), ExtnTypeKeyword,
            existed ? OxReposChangeModified : OxReposChangeAdded);
    });
}

void TOxCvRepositoryAgentLocal::DeleteKeywordExtnRec(qint32 session, const QString& extnId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxKeywordExtnRec stored;
        // An unknown extension id ends the work quietly, with no count changed and nothing
        // reported.
        if (!ReadRecByKey(info.Query(), extnId, stored))
            return;
        bool found = false;
        qint32 count = 0;
        // The keyword to lower comes from the stored record, so the extension has to be read
        // before its row is deleted below.
        const QList<TOxKeywordIndexRec> deleted = AdjustKeywordRefCount(info, stored.KwdId, -1, found, count);
        if (found && count == 0)
            KeywordsWentOutOfUse(info, deleted);
        DeleteRowByKey(info.Query(), tnKeywordExtns, extnId);
        ReportChange(info, EntityExtension, MakeEntityRQId(extnId), ExtnTypeKeyword, OxReposChangeDeleted);
    });
}

void TOxCvRepositoryAgentLocal::GetItemKeywordCnxns(qint32 session, qint32 kwdId, QList<TOxItemKeywordCnxnRec>& cnxns)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // The rows are gathered in a local list and appended after the read has succeeded, so an
    // exception leaves cnxns as it was. The inner join leaves out keyword extensions that have no
    // row in Extensions, as they have no item to name.
    cnxns << RunRead([&] {
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("SELECT k.\"ExtnId\", e.\"ItemId\", k.\"KwdId\" FROM \"KeywordExtns\" k "
                                            "JOIN \"Extensions\" e ON e.\"Id\" = k.\"ExtnId\" "
                                            "WHERE k.\"KwdId\" = ?1 ORDER BY k.\"ExtnId\""));
        statement.BindInt64(1, kwdId);
        QList<TOxItemKeywordCnxnRec> found;
        while (statement.Step()) {
            TOxItemKeywordCnxnRec cnxn;
            cnxn.ExtnId = statement.ColumnText(0);
            cnxn.ItemId = statement.ColumnText(1);
            cnxn.KwdId = qint32(statement.ColumnInt64(2));
            found << cnxn;
        }
        statement.Reset();
        return found;
    });
}

// ---- The quick-file controller ----

// The quick files are derived data: a folder that cannot hold them leaves the
// repository usable without keyword look-ups.
void TOxCvRepositoryAgentLocal::StartQuickFiles(qint32 session)
{
    {
        // The lock is let go again before the controller is built, so look-ups need not wait for
        // Initialize; until SetQuickFileCtlr is called they find no controller.
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        if (FQuickFileCtlr)
            return;
    }
    auto ctlr = std::make_unique<TOxKIQuickFileCtlr>();
    ctlr->SetRepository(this);
    // The key is set before Initialize, so it is in place when the files are first used. If either
    // step throws an Exception, the unfinished controller is freed on return and FQuickFileCtlr is
    // not set, which lets a later call try again.
    try {
        // Keywords of an encrypted repository are never kept in clear beside it.
        ctlr->GetQuickFileSet().SetCipherKey(
            FindSession(session).Connection().KeyedSecret(QByteArrayLiteral("Keyword quick files")));
        ctlr->Initialize(session);
    } catch (const Exception& error) {
        DebugLog(QStringLiteral("Keyword quick files not started: ") + error.Message(), 1);
        return;
    }
    SetQuickFileCtlr(std::move(ctlr));
}
