#pragma once

#include "OxFormDlgBase.h"

#include <QStringList>

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TOxCAttribTypeRow;
class TOxCAttribTypesList;
class TOxInfoSvcs;

// The bold title and the description over a dialog's controls.
void OxAddDialogHeading(QWidget* body, QVBoxLayout* layout, QLabel*& title, QLabel*& description);

// "Custom Attributes": the attribute types of one repository, to manage
// (New, Rename, Edit, Delete) or, in selection mode, to pick from. Nothing is
// stored before OK; then SelectedIds holds the selected rows' ids.
class TFormCAttribTypesEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormCAttribTypesEdit(QWidget* parent = nullptr);
    ~TFormCAttribTypesEdit() override;

    TOxInfoSvcs* InfoSvcs = nullptr;
    QStringList ExcludedIds;
    QStringList SelectedIds;

    void SetSelectionMode(bool on);
    bool SelectionMode() const { return FSelectionMode; }
    void SetMultiSelect(bool on);
    QTreeWidget* List() const { return FList; }

protected:
    void InitializeForm() override;

private:
    void Fill();
    void ShowRow(QTreeWidgetItem* item, const TOxCAttribTypeRow* row);
    QList<TOxCAttribTypeRow*> SelectedRows() const;
    void UpdateActions();
    void NewClicked();
    void RenameClicked();
    void EditClicked();
    void DeleteClicked();

    std::unique_ptr<TOxCAttribTypesList> FTypes;
    bool FSelectionMode = false;
    QLabel* FTitle;
    QLabel* FDescription;
    QTreeWidget* FList;
    QPushButton* FNew;
    QPushButton* FRename;
    QPushButton* FEdit;
    QPushButton* FDelete;
};
