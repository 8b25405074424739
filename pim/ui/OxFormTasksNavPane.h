#pragma once

#include "OxCheckComboBox.h"
#include "OxFormBase.h"
#include "OxUCategoryList.h"
#include "OxUTaskFilters.h"

#include <QComboBox>
#include <QDateTime>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class TPaneTasks;

// The Tasks page of the navigation bar: which repositories, which due
// dates, status, categories and keywords the tasks pane lists.
class TFormTasksNavPane : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormTasksNavPane(QWidget* parent = nullptr);
    ~TFormTasksNavPane() override;

    void FillRepositories();
    void SetCheckedRepositories(const QStringList& ids);
    QStringList GetCheckedRepositories() const;
    const QStringList& RepositoryIds() const { return FReposIds; }
    // Reads "CheckedReposIds" and fills the lists; applies the filters when
    // the tasks pane exists.
    void LoadSettings();
    void ApplyFilters();
    void ApplyFiltersReported();

    // What ApplyFilters hands to the pane.
    TOxTaskViewFilter CurrentFilter() const;
    QStringList CurrentKeywordPaths() const;
    QStringList CurrentCategories() const { return FCategories.CheckedNames(); }
    TOxCategoryList& Categories() { return FCategories; }

    QRadioButton* DueChoice(TOxTaskDueChoice choice) const;
    QComboBox* StatusCombo() const { return FStatus; }
    TOxCheckComboBox* RepositoriesCombo() const { return FRepositories; }
    TOxCheckComboBox* CategoriesCombo() const { return FCategoryCombo; }
    QLineEdit* KeywordsEdit() const { return FKeywords; }
    QPushButton* ApplyButton() const { return FApply; }

    // The tasks pane when it exists (the handler's).
    std::function<TPaneTasks*()> TasksPane;
    // Creates or activates the tasks pane (the handler's ShowTasksPane).
    std::function<void()> OnShowTasksPane;
    // The local date and time the due choices count from (unset: now).
    std::function<QDateTime()> Now;
    // The default repository's master category list (unset: none yet).
    std::function<QStringList()> MasterCategories;

    // Localises the captions again (the handler's InitializeViews).
    void Localize() { InitializeForm(); }

protected:
    void InitializeForm() override;

private:
    void FilterChanged();
    void StoreCheckedRepositories();
    int DueChoiceIndex() const;

    QLabel* FTitle;
    QLabel* FViewTitle;
    QList<QRadioButton*> FDue;
    QLabel* FStatusLabel;
    QComboBox* FStatus;
    QLabel* FReposLabel;
    TOxCheckComboBox* FRepositories;
    QLabel* FCategoriesLabel;
    TOxCheckComboBox* FCategoryCombo;
    QLabel* FKeywordsLabel;
    QLineEdit* FKeywords;
    QPushButton* FApply;
    QStringList FReposIds;
    QStringList FRememberedChecks;
    TOxCategoryList FCategories;
};
