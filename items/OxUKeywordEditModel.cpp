/*
 * Edits the keywords of an item as a flat list of lines in which a top-level keyword is followed
 * by its sub-keywords, written with a leading tab. ParentRow() and GroupEnd() find the bounds of
 * such a group, and the editing methods build on them. An edit checks its conditions, opens a
 * model reset, alters FLines and closes through Changed(), which also sets the selection and
 * announces the edit. FSelection is kept sorted and within the list, as the methods index FLines
 * with it unchecked. Free functions at the end load the lines of an item and replace its stored
 * keywords.
 */
#include "OxUKeywordEditModel.h"

#include "OxUCvCommaText.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUKeywordIndexNode.h"

#include <algorithm>

namespace {

// Trimming also takes off the leading tab, so a keyword can be compared across levels.
QString Text(const QString& line)
{
    return line.trimmed();
}

// Ignores case, outer blanks and level: a top-level Red equals a sub-keyword red.
bool SameText(const QString& a, const QString& b)
{
    return QString::compare(Text(a), Text(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// The clipboard format that keeps the levels of a keyword, as comma text in UTF-8. Paste() prefers
// it to plain text.
const QString TOxKeywordEditModel::KeywordsMimeType = QStringLiteral("application/x-corvelle-keywords");

TOxKeywordEditModel::TOxKeywordEditModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int TOxKeywordEditModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FLines.size());
}

Qt::ItemFlags TOxKeywordEditModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QVariant TOxKeywordEditModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return FLines.at(index.row());
    return {};
}

// Carries the selection over by text, since row numbers mean nothing in the new list. The texts
// must be read before FLines is replaced. The new lines count as unmodified.
void TOxKeywordEditModel::SetLines(const QStringList& lines)
{
    QStringList remembered;
    for (int row : FSelection)
        remembered << FLines.at(row);
    beginResetModel();
    FLines = lines;
    FSelection.clear();
    // Whole lines are compared, tab included, so a top-level keyword does not select a sub-keyword
    // of the same name. Going through the rows in order keeps FSelection sorted.
    for (int row = 0; row < FLines.size(); ++row)
        for (const QString& old : remembered)
            if (QString::compare(FLines.at(row), old, Qt::CaseInsensitive) == 0) {
                FSelection << row;
                break;
            }
    endResetModel();
    FModified = false;
}

// Sorting comes first because std::unique only removes neighbours. With 5 lines, the rows 3, 1, 3,
// 9 become 1, 3. Other methods rely on this when they take first() as the topmost row or a size of
// 1 as a single row.
void TOxKeywordEditModel::SetSelection(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([this](int row) { return row < 0 || row >= FLines.size(); });
    FSelection = rows;
}

void TOxKeywordEditModel::SelectAll()
{
    FSelection.clear();
    for (int row = 0; row < FLines.size(); ++row)
        FSelection << row;
}

// Walks up to the nearest top-level line; a top-level row answers itself, and -1 means there is
// none above. In the lines A, tab B, tab C, row 2 answers 0.
int TOxKeywordEditModel::ParentRow(int row) const
{
    while (row >= 0 && IsSubKeyword(FLines.at(row)))
        --row;
    return row;
}

// The row behind the last sub-keyword, so the end is exclusive: in A, tab B, tab C it is 3 for row
// 0. Without sub-keywords it is row + 1.
int TOxKeywordEditModel::GroupEnd(int row) const
{
    int end = row + 1;
    while (end < FLines.size() && IsSubKeyword(FLines.at(end)))
        ++end;
    return end;
}

bool TOxKeywordEditModel::HasSubKeywords(int row) const
{
    return !IsSubKeyword(FLines.at(row)) && row + 1 < FLines.size() && IsSubKeyword(FLines.at(row + 1));
}

// The row given as except is left out. Drop() passes the dragged row, so a sub-keyword dropped on
// its own parent is not taken for its own duplicate.
bool TOxKeywordEditModel::GroupHas(int parentRow, const QString& text, int except) const
{
    for (int row = parentRow + 1; row < GroupEnd(parentRow); ++row)
        if (row != except && SameText(FLines.at(row), text))
            return true;
    return false;
}

bool TOxKeywordEditModel::TopLevelHas(const QString& text) const
{
    for (const QString& line : FLines)
        if (!IsSubKeyword(line) && SameText(line, text))
            return true;
    return false;
}

// Ends the reset that the caller must have begun before touching FLines. The selection is checked
// against the new lines, so it is set after they are final, and the signal comes last, when lines,
// selection and flag agree. MoveUp() and MoveDown() pass false for writeNow, the other edits true.
void TOxKeywordEditModel::Changed(bool writeNow, QList<int> selection)
{
    endResetModel();
    SetSelection(std::move(selection));
    FModified = true;
    Q_EMIT LinesEdited(writeNow);
}

bool TOxKeywordEditModel::CanAdd(const QString& text) const
{
    return FCanEdit && !text.isEmpty() && FSelection.size() <= 1;
}

// Without a selection the keyword becomes a top-level line at the end; with one selected row it
// joins that row's group, whether the row is the parent or a sub-keyword. Duplicates are looked
// for only where the keyword would go, so the same text may stand under different parents.
TOxKwdEditResult TOxKeywordEditModel::Add(const QString& text)
{
    const QString keyword = text.trimmed();
    if (!FCanEdit || keyword.isEmpty() || FSelection.size() > 1)
        return TOxKwdEditResult::Nothing;
    if (FSelection.isEmpty()) {
        if (TopLevelHas(keyword))
            return TOxKwdEditResult::Duplicate;
        beginResetModel();
        FLines << keyword;
        Changed(true, {});
        return TOxKwdEditResult::Done;
    }
    const int parent = ParentRow(FSelection.first());
    if (parent < 0 || GroupHas(parent, keyword))
        return TOxKwdEditResult::Duplicate;
    // In A, tab B, C with B selected, the parent is row 0 and the group ends at 2, so the new line
    // goes between B and C. The selected row lies above that point and keeps its number.
    const int at = GroupEnd(parent);
    beginResetModel();
    FLines.insert(at, QLatin1Char('\t') + keyword);
    Changed(true, FSelection);
    return TOxKwdEditResult::Done;
}

bool TOxKeywordEditModel::CanDelete() const
{
    return FCanEdit && !FSelection.isEmpty();
}

// Deleting a top-level keyword takes its sub-keywords along, as they would otherwise fall to the
// group above.
TOxKwdEditResult TOxKeywordEditModel::Delete()
{
    if (!CanDelete())
        return TOxKwdEditResult::Nothing;
    // Rows are marked first and removed from the bottom up, so no removal shifts a row still to be
    // handled, and a sub-keyword selected together with its parent is removed once.
    QList<bool> gone(FLines.size(), false);
    for (int row : FSelection) {
        gone[row] = true;
        if (!IsSubKeyword(FLines.at(row)))
            for (int sub = row + 1; sub < GroupEnd(row); ++sub)
                gone[sub] = true;
    }
    beginResetModel();
    for (int row = FLines.size() - 1; row >= 0; --row)
        if (gone.at(row))
            FLines.removeAt(row);
    Changed(true, {});
    return TOxKwdEditResult::Done;
}

// The first row has no line above to become its parent, and a line that already has a tab cannot
// go deeper this way.
bool TOxKeywordEditModel::CanIndent() const
{
    if (!FCanEdit || FSelection.size() != 1)
        return false;
    const int row = FSelection.first();
    const QString& line = FLines.at(row);
    if (row == 0 || line.contains(QLatin1Char('\t')))
        return false;
    // After the indent the line and its own sub-keywords are all siblings
    // under the parent: none of them may equal it.
    const int parent = ParentRow(row - 1);
    return !GroupHas(parent, line) && !GroupHas(row, line);
}

TOxKwdEditResult TOxKeywordEditModel::Indent()
{
    if (!CanIndent())
        return TOxKwdEditResult::Nothing;
    const int row = FSelection.first();
    beginResetModel();
    // The lines below need no change: in A, tab B, C, tab D, indenting C leaves B, C and D as
    // sub-keywords of A.
    FLines[row].prepend(QLatin1Char('\t'));
    Changed(true, { row });
    return TOxKwdEditResult::Done;
}

bool TOxKeywordEditModel::CanOutdent() const
{
    if (!FCanEdit || FSelection.size() != 1)
        return false;
    const QString& line = FLines.at(FSelection.first());
    return IsSubKeyword(line) && !TopLevelHas(QString(line).remove(QLatin1Char('\t')));
}

TOxKwdEditResult TOxKeywordEditModel::Outdent()
{
    if (!CanOutdent())
        return TOxKwdEditResult::Nothing;
    const int row = FSelection.first();
    beginResetModel();
    // The line stays in its place, so sub-keywords after it become its own: in A, tab B, tab C,
    // outdenting B puts C under B.
    FLines[row].remove(QLatin1Char('\t'));
    Changed(true, { row });
    return TOxKwdEditResult::Done;
}

// Only a top-level line without sub-keywords can move, because the move shifts one line and would
// leave the sub-keywords behind under another parent.
bool TOxKeywordEditModel::CanMoveUp() const
{
    if (FSelection.size() != 1)
        return false;
    const int row = FSelection.first();
    return row > 0 && !IsSubKeyword(FLines.at(row)) && !HasSubKeywords(row);
}

TOxKwdEditResult TOxKeywordEditModel::MoveUp()
{
    if (!CanMoveUp())
        return TOxKwdEditResult::Nothing;
    const int row = FSelection.first();
    // Jumps over the whole group above: in A, tab B, C, row 2 goes to row 0 and gives C, A, tab B.
    // Stopping at row 1 would split the group. The limit to 0 covers a list with no top-level line
    // above.
    const int to = ParentRow(row - 1);
    beginResetModel();
    FLines.move(row, std::max(to, 0));
    Changed(false, { std::max(to, 0) });
    return TOxKwdEditResult::Done;
}

bool TOxKeywordEditModel::CanMoveDown() const
{
    if (FSelection.size() != 1)
        return false;
    const int row = FSelection.first();
    return row < FLines.size() - 1 && !IsSubKeyword(FLines.at(row)) && !HasSubKeywords(row);
}

TOxKwdEditResult TOxKeywordEditModel::MoveDown()
{
    if (!CanMoveDown())
        return TOxKwdEditResult::Nothing;
    const int row = FSelection.first();
    // Behind the next line's whole group, also when the group ends the list.
    const int to = IsSubKeyword(FLines.at(row + 1)) ? row + 1 : GroupEnd(row + 1) - 1;
    beginResetModel();
    // QList::move() counts the target as the position after the line has been taken out. In C, A,
    // tab B, moving row 0 finds the group end 3, so the target is 2 and the result A, tab B, C.
    FLines.move(row, to);
    Changed(false, { to });
    return TOxKwdEditResult::Done;
}

// Joins a sub-keyword to its parent's line; its own tab becomes the separator, as in A, tab, B.
// AddKeywordPath() splits at that tab. A selected parent is listed alone, without sub-keywords
// that are not selected.
QStringList TOxKeywordEditModel::SelectedKeywords() const
{
    QStringList keywords;
    for (int row : FSelection) {
        const QString& line = FLines.at(row);
        const int parent = ParentRow(row);
        if (IsSubKeyword(line) && parent >= 0)
            keywords << FLines.at(parent) + line;
        else
            keywords << line;
    }
    return keywords;
}

// Answers null when nothing is selected; otherwise the caller owns the data.
std::unique_ptr<QMimeData> TOxKeywordEditModel::CopySelection() const
{
    if (FSelection.isEmpty())
        return nullptr;
    const QString commaText = OxGetCommaText(SelectedKeywords());
    auto mime = std::make_unique<QMimeData>();
    mime->setData(KeywordsMimeType, commaText.toUtf8());
    // The tab is replaced only in the plain text. The other format must keep it, since pasting
    // reads the levels from it.
    mime->setText(QString(commaText).replace(QLatin1Char('\t'), QStringLiteral(", ")));
    return mime;
}

bool TOxKeywordEditModel::CanPaste(const QMimeData* mime) const
{
    return FCanEdit && mime && (mime->hasFormat(KeywordsMimeType) || mime->hasText());
}

TOxKwdEditResult TOxKeywordEditModel::Paste(const QMimeData* mime)
{
    if (!CanPaste(mime))
        return TOxKwdEditResult::Nothing;
    QStringList paths;
    if (mime->hasFormat(KeywordsMimeType)) {
        QByteArray data = mime->data(KeywordsMimeType);
        // Other programs may end the text with its zero byte.
        const qsizetype zero = data.indexOf('\0');
        if (zero >= 0)
            data.truncate(zero);
        paths = OxSplitCommaText(QString::fromUtf8(data));
    } else {
        // Plain text is taken as one path: it is not split at commas, but a tab inside it still
        // separates levels.
        const QString text = mime->text().trimmed();
        if (!text.isEmpty())
            paths << text;
    }
    if (paths.isEmpty())
        return TOxKwdEditResult::Nothing;
    beginResetModel();
    for (const QString& path : paths)
        AddKeywordPath(path);
    // Adding a line empties FSelection, so the old selection survives only if the pasted keywords
    // were all there already.
    Changed(true, FSelection);
    return TOxKwdEditResult::Done;
}

// Finds or adds the levels of one path from the top down, each below the one before. Must run
// inside a model reset, as it alters FLines without announcing it. Blank levels are dropped first,
// so a path that starts with a tab begins at the top level.
void TOxKeywordEditModel::AddKeywordPath(const QString& path)
{
    QStringList levels;
    for (const QString& level : path.split(QLatin1Char('\t'))) {
        const QString text = level.trimmed();
        if (!text.isEmpty())
            levels << text;
    }
    int previous = -1;
    for (int depth = 0; depth < levels.size(); ++depth) {
        // Level n is written with n leading tabs, so the whole-line comparison below only matches
        // keywords of the same level.
        const QString line = QString(depth, QLatin1Char('\t')) + levels.at(depth);
        int found = -1;
        int end = FLines.size();
        int from = 0;
        if (previous >= 0) {
            from = previous + 1;
            // The search ends where the previous level's lines end, and a new line goes there. For
            // A, tab B, C and the path A, tab, D, the range is row 1 only, and D is inserted at
            // row 2, before C.
            end = from;
            // The lines below the previous level, at any deeper level.
            while (end < FLines.size() && FLines.at(end).size() - FLines.at(end).trimmed().size() >= depth
                && FLines.at(end).startsWith(QString(depth, QLatin1Char('\t'))))
                ++end;
        }
        for (int row = from; row < end; ++row)
            if (QString::compare(FLines.at(row), line, Qt::CaseInsensitive) == 0) {
                found = row;
                break;
            }
        if (found < 0) {
            FLines.insert(end, line);
            // The insertion may have shifted selected rows, so their numbers no longer hold.
            FSelection.clear();
            found = end;
        }
        previous = found;
    }
}

// Done means that the drag may start. A keyword with sub-keywords gets its own answer, so the
// caller can tell this refusal from the others.
TOxKwdEditResult TOxKeywordEditModel::CanStartDrag(int row) const
{
    if (!FCanEdit || row < 0 || row >= FLines.size())
        return TOxKwdEditResult::Nothing;
    return HasSubKeywords(row) ? TOxKwdEditResult::HasSubKeywords : TOxKwdEditResult::Done;
}

// A target outside the list stands for the empty area. Otherwise the target must be another line
// at the top level, since a sub-keyword cannot take the dragged line below it.
bool TOxKeywordEditModel::CanDrop(int dragRow, int target) const
{
    if (CanStartDrag(dragRow) != TOxKwdEditResult::Done)
        return false;
    if (target < 0 || target >= FLines.size())
        return true;
    return target != dragRow && !IsSubKeyword(FLines.at(target));
}

// Dropped on a top-level line, the dragged one becomes its first sub-keyword; dropped outside the
// list, a sub-keyword becomes the last top-level line. The checks run before the reset begins, so
// a refusal leaves the model untouched.
TOxKwdEditResult TOxKeywordEditModel::Drop(int dragRow, int target)
{
    const TOxKwdEditResult drag = CanStartDrag(dragRow);
    if (drag != TOxKwdEditResult::Done)
        return drag;
    if (!CanDrop(dragRow, target))
        return TOxKwdEditResult::Nothing;
    const QString line = FLines.at(dragRow);
    const QString text = Text(line);
    if (target < 0 || target >= FLines.size()) {
        // Already at the top level, so there is no level to change.
        if (!IsSubKeyword(line))
            return TOxKwdEditResult::Nothing;
        if (TopLevelHas(text))
            return TOxKwdEditResult::Duplicate;
        beginResetModel();
        FLines.removeAt(dragRow);
        FLines << text;
        Changed(true, { int(FLines.size()) - 1 });
        return TOxKwdEditResult::Done;
    }
    if (GroupHas(target, text, dragRow))
        return TOxKwdEditResult::Duplicate;
    beginResetModel();
    FLines.removeAt(dragRow);
    // Removing a line above the target moves the target up by one. Dragging row 0 onto row 2
    // leaves the target at 1, so the line goes in at 2; dragging row 2 onto row 0 leaves the
    // target at 0, and the line goes in at 1.
    const int at = dragRow < target ? target : target + 1;
    FLines.insert(at, IsSubKeyword(line) ? line : QLatin1Char('\t') + line);
    Changed(true, { at });
    return TOxKwdEditResult::Done;
}

// The node tree is only a means to order the keywords and is freed on return; the caller gets
// plain lines.
QStringList OxLoadItemKeywordLines(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId)
{
    const std::unique_ptr<TOxKeywordIndexNode> root = TOxKeywordIndexNode::CreateRoot(context, infoSvcs);
    root->AddItemKeywordsById(itemId);
    TOxStringList lines;
    root->AssignToStringList(lines);
    return lines.ToStringList();
}

// Replaces the item's keywords as a whole: new ones are stored, the old extensions erased, and the
// pending updates committed, all within one transaction. An error discards the updates and is
// raised again.
void OxStoreItemKeywordLines(IOxCvItem& item, const QStringList& lines)
{
    TOxInfoSvcs* infoSvcs = item.GetInfoSvcs();
    const qint32 session = item.GetSessionId();
    const std::shared_ptr<IOxCvRepository> repository
        = OxStoredRepositoryAccess(item.GetAllReposContext(), infoSvcs, QStringLiteral("Error: no repository agent."))
              .Repository;
    // The answer decides who ends the transaction: this function commits or rolls back only if the
    // call answered true.
    const bool started = repository->StartTransaction(session);
    try {
        // Collected before the new keywords are stored; gathered later, the list could include the
        // new extensions, and the loop below would erase them too.
        QList<std::shared_ptr<IOxCvExtension>> old;
        const auto extensions = item.GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            old << extensions->GetCurrent();
        TOxStringList list;
        list.SetStrings(lines);
        StoreItemKeywordList(item, list);
        for (const auto& extension : old)
            extension->Erase();
        infoSvcs->CommitPendingUpdates(session);
    } catch (...) {
        // The queued extensions name keywords the rollback takes away: a later
        // commit must not write them.
        infoSvcs->DiscardPendingUpdates(session);
        if (started)
            repository->RollbackTransaction(session);
        throw;
    }
    // Comes after the pending updates have been committed, so that they are part of the
    // transaction.
    if (started)
        repository->CommitTransaction(session);
}
#include "moc_OxUKeywordEditModel.cpp"
