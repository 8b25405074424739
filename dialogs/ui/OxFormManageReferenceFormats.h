#pragma once

#include "OxFormDlgBase.h"
#include "OxUReferenceManager.h"

#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QPushButton;
class QTableWidget;
class TFormEditReferenceFormat;

// "Manage Reference Formats": the formats with the active one ticked. New,
// edited and deleted formats and the active name stay pending until OK,
// which applies them through the manager as one undo group.
class TFormManageReferenceFormats : public TFormOxDlgBase {
    Q_OBJECT

public:
    enum TColumn { ColReposId, ColId, ColActive, ColFormatName, ColCreatedDate, ColLastModified, ColumnCount };

    TFormManageReferenceFormats(TOxReferenceManager& manager, QWidget* parent = nullptr);
    ~TFormManageReferenceFormats() override;

    void NewFormat();
    void EditFormat();
    void DeleteFormats();
    QString ChosenActiveName() const { return FActiveName; }
    int PendingNewCount() const { return int(FNew.size()); }
    int PendingEditCount() const { return int(FEdited.size()); }
    int PendingDeleteCount() const { return int(FDeleted.size()); }

    // Runs the designer modally; a test answers it instead. Answers whether
    // the designer was left with OK.
    std::function<bool(TFormEditReferenceFormat& designer)> RunDesigner;

protected:
    void InitializeForm() override;

private:
    void FillGrid();
    int AddRow(const QString& reposId, const QString& id, const QString& name, TOxDateTime created,
        TOxDateTime modified);
    QString MakeNameUnique(const QString& name, int exceptRow) const;
    void TickOnly(const QString& name);
    void ActiveClicked(int row);
    void UpdateButtons();
    QList<int> SelectedRows() const;
    TOxRefFmtInfo* FindPending(std::vector<TOxRefFmtInfo>& list, const QString& id);
    void Apply();
    void ClearPending();

    TOxReferenceManager& FManager;
    std::vector<TOxRefFmtInfo> FNew;
    std::vector<TOxRefFmtInfo> FEdited;
    QStringList FDeleted;
    QString FActiveName;
    bool FFilling = false;
    QTimer* FTimer;
    QTableWidget* FGrid;
    QPushButton* FNewButton;
    QPushButton* FEditButton;
    QPushButton* FDeleteButton;
};

// The manage dialog over the manager, modal.
void OxShowManageReferenceFormats(QWidget* owner, TOxReferenceManager& manager);
