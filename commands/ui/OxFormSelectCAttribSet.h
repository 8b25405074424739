#pragma once

#include "OxFormDlgBase.h"
#include "OxUSelectCAttribSet.h"

#include <QStringList>

class QComboBox;
class QTreeWidget;

// "Select Custom Attribute Set": a repository and one or more of its sets
// for the report. Set RepositoryId and SetRelshipIds to preselect, show
// modally, read both after OK.
class TFormSelectCAttribSet : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormSelectCAttribSet(QWidget* parent = nullptr);

    QString RepositoryId;
    QStringList SetRelshipIds;

    QComboBox* RepositoryBox() const { return FRepositories; }
    QTreeWidget* SetList() const { return FSets; }
    const TOxSelectCAttribSetModel& Model() const { return FModel; }

protected:
    void InitializeForm() override;

private:
    // The model's repositories in the box, the one with the id chosen.
    void ShowRepositories(const QString& chosenId);
    void RepositoryChosen(int index);
    QList<int> SelectedRows() const;

    TOxSelectCAttribSetModel FModel;
    QComboBox* FRepositories;
    QTreeWidget* FSets;
};
