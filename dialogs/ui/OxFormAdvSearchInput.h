#pragma once

#include "OxFormBase.h"
#include "OxUAdvSearchSession.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;
class TOxAdvSearchRowsModel;
class TFormSimpleProgress;
class TOxSearchResultLists;

// Find Now's run as it drives the progress form and hands its results to
// the "Search Result" list of lists (none: the results are only counted);
// cancelled is asked beside the form's own Cancel.
TOxAdvSearchSink OxAdvSearchListSink(
    TOxSearchResultLists* lists, TFormSimpleProgress* form, const std::function<bool()>& cancelled);

// "Advanced Search": criteria built in rows, the item type, repositories and
// location, Find Now into the "Search Result" list, saved searches. Modeless
// and without a parent (its own task-bar entry); freed when closed.
class TFormAdvSearchInput : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormAdvSearchInput(QWidget* parent = nullptr);
    ~TFormAdvSearchInput() override;

    TOxAdvSearchSession& Session() { return FSession; }
    // Where Find Now puts its results; none: the results are only counted.
    TOxSearchResultLists* ResultLists = nullptr;

    // The builder: a field (with its attribute caption for 18 to 25), then a
    // condition, as the menus choose them.
    void ChooseField(int field, const QString& attributeCaption = {});
    void ChooseCondition(int condition);
    bool CanInsertCriterium() const;
    // Validates and inserts the builder's criterium; false when refused.
    bool InsertCriterium();
    void FindNow();
    // The join menu's choice for the selected row.
    void SetSelectedJoinOp(bool isAnd);

    QMenu* FieldMenu() const { return FFieldMenu; }
    QMenu* ConditionMenu() const { return FConditionMenu; }

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void BuildFieldMenu();
    void FillCAttribMenu(QMenu* menu, int mask);
    void ShowFieldMenu();
    void ShowConditionMenu();
    void ResetBuilder();
    // The display texts of the chosen attribute's allowed values (the
    // attribute of that caption in the first selected repository); empty when
    // its values are not restricted.
    QStringList RestrictedValues() const;
    void ShowScope();
    void ShowRows();
    void UpdateActions();
    void UpdatePending();
    QList<int> SelectedRows() const;
    void SelectRows(const QList<int>& rows);
    int InsertPosition() const;
    void RepositoryChecked();
    void ItemTypeChosen(int index);
    void EditRow();
    void DeleteRows();
    void MoveRows(bool up);
    void RowClicked(const QModelIndex& index);
    void SaveAs();
    void NewSearch();
    void Browse();
    void ChangeRows(const std::function<void()>& change);

    TOxAdvSearchSession FSession;
    TOxAdvSearchRowsModel* FModel;
    bool FFilling = false;
    bool FRunning = false;
    // Cancel or Escape ended the dialog: a loaded saved search keeps what is stored.
    bool FDiscard = false;
    int FField = -1;
    QString FCAField;
    int FCondition = -1;
    // The join of the row taken back into the builder by Edit.
    QString FEditJoinOp;

    QComboBox* FItemType;
    QListWidget* FRepositories;
    QLabel* FUnder;
    QToolButton* FBrowse;
    QPushButton* FLookInCurrent;
    QComboBox* FFieldBox;
    QComboBox* FConditionBox;
    QLineEdit* FValueEdit;
    QComboBox* FValueList;
    QPushButton* FInsert;
    QPushButton* FInsertSubExpr;
    QStackedWidget* FListStack;
    QTreeView* FCriteria;
    QPushButton* FDelete;
    QPushButton* FEdit;
    QToolButton* FMoveUp;
    QToolButton* FMoveDown;
    QPushButton* FFindNow;
    QLabel* FPending;
    QPushButton* FHelp;
    QPushButton* FClose;
    QPushButton* FCancel;
    QPushButton* FSaveAs;
    QPushButton* FNewSearch;
    QMenu* FFieldMenu;
    QMenu* FConditionMenu;
    QMenu* FJoinMenu;
    QTimer* FQueueCheck;
};
