#pragma once

#include "OxFormDlgBase.h"

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TOxCAttribSetRow;
class TOxCAttribSetsList;
class TOxInfoSvcs;

// "Edit Custom Attribute Sets": create, rename, delete and fill the sets of
// one repository, and report the values of chosen sets. Nothing is stored
// before OK.
class TFormCAttribSetsEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormCAttribSetsEdit(QWidget* parent = nullptr);
    ~TFormCAttribSetsEdit() override;

    TOxInfoSvcs* InfoSvcs = nullptr;
    // Runs the report of the sets' holding relationships in the repository.
    std::function<void(const QString& reposId, const QStringList& setRelshipIds)> OnReportValues;

    QTreeWidget* List() const { return FList; }

protected:
    void InitializeForm() override;

private:
    void ShowRow(QTreeWidgetItem* item, const TOxCAttribSetRow* row);
    QList<TOxCAttribSetRow*> SelectedRows() const;
    void UpdateActions();
    void NewClicked();
    void RenameClicked();
    void EditClicked();
    void DeleteClicked();
    void ReportClicked();

    std::unique_ptr<TOxCAttribSetsList> FSets;
    QLabel* FTitle;
    QLabel* FDescription;
    QTreeWidget* FList;
    QPushButton* FNew;
    QPushButton* FEdit;
    QPushButton* FRename;
    QPushButton* FDelete;
    QPushButton* FReport;
};
