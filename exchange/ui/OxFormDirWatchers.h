#pragma once

#include "OxFormDlgBase.h"
#include "OxUDirWatcherDlgRules.h"

#include <functional>

class IOxDirWatcherController;
class QPushButton;
class QTableWidget;
class TFormDirWatcherEdit;

// The list of folder watches on its own copy: additions, changes and
// deletions reach the controller only on Apply or OK.
class TFormDirWatchers : public TFormOxDlgBase {
    Q_OBJECT

public:
    enum TColumn { colFolder, colParent, colEnabled, colSubfolders, colDuplicates, colFilter, colExtensions, colCount };

    explicit TFormDirWatchers(QWidget* parent = nullptr);

    void SetController(IOxDirWatcherController* controller);
    TOxDirWatchersEdit& Edit() { return FEdit; }
    QTableWidget* Grid() const { return FGrid; }
    QPushButton* NewButton() const { return FNew; }
    QPushButton* EditButton() const { return FEditButton; }
    QPushButton* DeleteButton() const { return FDelete; }
    QPushButton* RunButton() const { return FRun; }
    QPushButton* ApplyButton() const { return FApplyButton; }
    QPushButton* OkButton() const { return FOkButton; }

    // Whether the folder may be watched beside the other rows; a refusal
    // is shown.
    bool CheckFolderOverlap(const QString& folder, int skipRow, bool includeSubfolders);

    // Made for New and Edit; a test may prepare each edit dialog.
    std::function<void(TFormDirWatcherEdit& form)> OnEditFormCreated;

    void NewWatch();
    void EditWatch();
    void DeleteWatches();
    void RunAll();

protected:
    void InitializeForm() override;

private:
    void Initialize();
    void Apply();
    void FillRow(int row);
    void CellChanged(int row, int column);
    void UpdateButtons();
    QList<int> SelectedRows() const;
    bool RunEditForm(TOxDirWatcher& watch);

    TOxDirWatcherController* FController = nullptr;
    TOxDirWatchersEdit FEdit;
    bool FFilling = false;
    QTableWidget* FGrid;
    QPushButton* FNew;
    QPushButton* FEditButton;
    QPushButton* FDelete;
    QPushButton* FRun;
};

// Shows the list dialog over the document handler's controller.
void OxShowDirWatchersDialog(IOxDirWatcherController& controller);
