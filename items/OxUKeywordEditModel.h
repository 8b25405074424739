#pragma once

#include "OxUCvRepository.h"

#include <QAbstractListModel>
#include <QList>
#include <QMimeData>
#include <QStringList>

#include <memory>

class IOxCvItem;
class TOxInfoSvcs;
class TOxAllRepositoriesContext;

// What an edit of the keyword lines came to; the form turns the refusals
// into its messages.
enum class TOxKwdEditResult {
    Done,
    Nothing,
    Duplicate,
    // A top-level keyword with sub-keywords cannot be dragged.
    HasSubKeywords,
};

// The keywords of one item as two-level lines: a line starting with a TAB is
// a sub-keyword of the nearest line above it that does not. The model keeps
// the selection, so that every enabling rule is decided here. Keyword texts
// compare trimmed and without regard to letter case, and only with lines of
// the same level.
class TOxKeywordEditModel : public QAbstractListModel {
    Q_OBJECT
public:
    static const QString KeywordsMimeType;

    explicit TOxKeywordEditModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Lines can be dragged: a view starts no drag from an item without the flag.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the lines (as loaded); clears Modified and reselects the lines
    // whose text equals one selected before (letter case ignored).
    void SetLines(const QStringList& lines);
    QStringList Lines() const { return FLines; }
    bool IsModified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    bool CanEdit() const { return FCanEdit; }
    void SetCanEdit(bool value) { FCanEdit = value; }

    QList<int> Selection() const { return FSelection; }
    void SetSelection(QList<int> rows);
    void SelectAll();

    bool CanAdd(const QString& text) const;
    TOxKwdEditResult Add(const QString& text);
    bool CanDelete() const;
    TOxKwdEditResult Delete();
    bool CanIndent() const;
    TOxKwdEditResult Indent();
    bool CanOutdent() const;
    TOxKwdEditResult Outdent();
    bool CanMoveUp() const;
    TOxKwdEditResult MoveUp();
    bool CanMoveDown() const;
    TOxKwdEditResult MoveDown();
    bool CanSelectAll() const { return !FLines.isEmpty(); }

    // The full keyword of each selected line: a sub-keyword as parent TAB
    // sub-keyword.
    QStringList SelectedKeywords() const;
    // The selection as the program's keyword format (comma text) and as plain
    // text (TABs shown as ", "); null when nothing is selected.
    std::unique_ptr<QMimeData> CopySelection() const;
    bool CanPaste(const QMimeData* mime) const;
    TOxKwdEditResult Paste(const QMimeData* mime);
    // Finds or adds each TAB-separated level of the path.
    void AddKeywordPath(const QString& path);

    TOxKwdEditResult CanStartDrag(int row) const;
    // target -1 stands for the empty space below the lines.
    bool CanDrop(int dragRow, int target) const;
    TOxKwdEditResult Drop(int dragRow, int target);

    static bool IsSubKeyword(const QString& line) { return line.startsWith(QLatin1Char('\t')); }

Q_SIGNALS:
    // After every change of the lines; writeNow is false for the moves, whose
    // order the store does not keep.
    void LinesEdited(bool writeNow);

private:
    int ParentRow(int row) const;
    // The row after the last sub-keyword of the top-level row.
    int GroupEnd(int row) const;
    bool HasSubKeywords(int row) const;
    bool GroupHas(int parentRow, const QString& text, int except = -1) const;
    bool TopLevelHas(const QString& text) const;
    void Changed(bool writeNow, QList<int> selection);

    QStringList FLines;
    QList<int> FSelection;
    bool FModified = false;
    bool FCanEdit = true;
};

// The item's keywords as two-level lines, through the keyword hierarchy of its
// repository; raises the item-not-found error when the item is missing.
QStringList OxLoadItemKeywordLines(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId);

// Replaces the item's keyword extensions by those of the lines: stores the new
// keywords, adds the new extensions, erases the old ones and commits the
// session's pending updates, in one transaction (its own unless one is open).
// On an error the session's pending updates are discarded, the transaction it
// opened is rolled back and the error raised.
void OxStoreItemKeywordLines(IOxCvItem& item, const QStringList& lines);
