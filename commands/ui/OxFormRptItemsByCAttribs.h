#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUCAttribReport.h"
#include "OxUGridFormPrint.h"

#include <functional>
#include <memory>

class QAction;
class QStandardItemModel;
class QTreeView;

// The custom-attribute report in a page tab: one row per item, the fixed
// columns first (the item's id and type codes hidden), then one column per
// attribute. A double click opens the row's item.
class TFormRptItemsByCAttribs : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormRptItemsByCAttribs(QWidget* parent = nullptr);

    // Takes the builder's rows and copies them into the grid.
    void ShowResults(const TOxCAttribReport& report);
    const QString& ReposId() const { return FReposId; }
    const QStringList& SetRelshipIds() const { return FSetRelshipIds; }
    const QString& SetNames() const { return FSetNames; }
    QStandardItemModel* Model() const { return FModel; }
    void PageSetup() { FPrint->PageSetup(); }
    void Print() { FPrint->Print(false); }
    void PrintPreview() { FPrint->Print(true); }
    QString MakePrintHtml() const { return FPrint->MakePrintHtml(); }
    QTreeView* Grid() const { return FGrid; }

    // Builds the report again into this form (F5).
    void Refresh();
    QAction* RefreshAction() const { return FRefresh; }

    std::function<void(const TOxRQId& itemId)> OnOpenItemByRQId;
    std::function<void(TFormRptItemsByCAttribs* form)> OnRefresh;

protected:
    void InitializeForm() override;

private:
    QString FReposId;
    QStringList FSetRelshipIds;
    QString FSetNames;
    QList<quint8> FValueTypes;
    QStandardItemModel* FModel;
    QTreeView* FGrid;
    std::unique_ptr<TOxGridFormPrint> FPrint;
    QAction* FRefresh;
};
