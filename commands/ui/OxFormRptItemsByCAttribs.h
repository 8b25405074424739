#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxGridPrint.h"
#include "OxUCAttribReport.h"

#include <functional>
#include <memory>

class QMimeData;
class QModelIndex;

class QAction;
class QFrame;
class QMenu;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

// The custom-attribute report in a page tab: one row per item, the fixed
// columns first (the item's id and type code hidden, then its type, caption
// and container), then one column per attribute, typed by the attribute's
// value type for display and sorting. A double click opens the row's item.
class TFormRptItemsByCAttribs : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormRptItemsByCAttribs(QWidget* parent = nullptr);

    // Takes the builder's rows and copies them into the grid.
    void ShowResults(const TOxCAttribReport& report);
    const QString& ReposId() const { return FReposId; }
    const QStringList& SetRelshipIds() const { return FSetRelshipIds; }
    const QString& SetNames() const { return FSetNames; }
    const QString& ReportDateLine() const { return FReportDateLine; }
    QStandardItemModel* Model() const { return FModel; }
    void PageSetup();
    void Print();
    void PrintPreview();
    // The page printed: the shown rows under the report's heading and date.
    QString MakePrintHtml() const;
    QTreeView* Grid() const { return FGrid; }

    // Builds the report again into this form (F5).
    void Refresh();
    QAction* RefreshAction() const { return FRefresh; }
    QAction* Action(const QString& name) const;

    // The shown columns and the rows in the grid's order, for saving.
    struct TExportColumn {
        QString Header;
        // The attribute's value type; -1 for the item's own columns.
        int ValueType = -1;
    };
    QList<TExportColumn> ExportColumns() const;
    // Every row, groups expanded; with levels, a group heading's entry is
    // its depth and its texts the grouping column's header and the value,
    // an item's row's entry -1.
    void ExportRows(QList<QStringList>& texts, QList<QList<QVariant>>& values, QList<int>* levels = nullptr) const;

    // Grouping by columns, as dragging their headers to the group box does;
    // the columns of the item's id and type code cannot group.
    void GroupBy(int column);
    void Ungroup(int column);
    const QList<int>& GroupColumns() const { return FGroupColumns; }
    QFrame* GroupBox() const { return FGroupBox; }
    // What dragging the column's header carries.
    static QMimeData* ColumnDragData(int column);
    // Writes the grid to the file in the format its extension names
    // ("Unsupported format" otherwise).
    void SaveToFile(const QString& path);
    // The writers; installed by the dialogs at start.
    static inline std::function<void(TFormRptItemsByCAttribs& form, const QString& path)> FileWriter;

    std::function<void(const TOxRQId& itemId, bool aux, bool edit)> OnOpenItem;
    std::function<void(const TOxRQId& itemId)> OnOpenItemByRQId;
    std::function<void(const TOxRQId& itemId)> OnShowInTree;
    // Edits the items' properties (their holding relationships) as one command.
    std::function<void(const QList<TOxRQId>& relshipIds)> OnEditProperties;
    std::function<void(TFormRptItemsByCAttribs* form)> OnRefresh;

protected:
    void InitializeForm() override;

private:
    QAction* AddAction(const QString& name, const QString& text, const std::function<void()>& run);
    QList<int> SelectedSourceRows() const;
    // The builder's row of the grid's row; -1 for a group heading.
    int SourceRowOf(const QModelIndex& index) const;
    void ShowGrouping();
    void ConnectSelection();
    void UpdateActions();
    void OpenSelected();
    void ShowSelectedInTree();
    void EditSelectedProperties();
    void SaveAs();

    QString FReposId;
    QStringList FSetRelshipIds;
    QString FSetNames;
    QString FReportDateLine;
    QList<quint8> FValueTypes;
    QStandardItemModel* FModel;
    QSortFilterProxyModel* FSorted;
    QStandardItemModel* FGrouped;
    QList<int> FGroupColumns;
    QFrame* FGroupBox;
    QTreeView* FGrid;
    TOxGridPrinter FPrinter;
    QAction* FRefresh;
    QMenu* FPopup;
};
