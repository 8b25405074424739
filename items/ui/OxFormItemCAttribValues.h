#pragma once

#include "OxFormBase.h"
#include "OxUItemCAttribValuesModel.h"

#include <QStyledItemDelegate>

#include <functional>

class QAction;
class QTimer;
class QPushButton;
class QTreeView;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;

// The editor of a value cell, chosen by the attribute's value type; a
// restricted attribute gets a drop-down of its values. Numbers are read in the
// user's locale.
class TOxCAttribValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

protected:
    // A set inherited from a template ancestor is drawn in grey.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Shows and edits the attribute sets and values of one item. It has no
// buttons of its own to close: its owner stores (StoreAttributes) when the
// content changed.
class TFormItemCAttribValues : public TFormOxBase {
    Q_OBJECT
public:
    explicit TFormItemCAttribValues(QWidget* parent = nullptr);

    void SetItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId,
        const QString& caption, bool readOnly = false);
    void RefreshGrid();
    // Restarts the refresh timer (150 ms), so that a burst of requests loads once.
    void ScheduleRefresh();
    // Expands every set once the grid has loaded (250 ms).
    void ScheduleExpandAll();
    bool IsModified() const { return FModel.IsModified(); }
    // The item's read-only flag at the last refresh, as the host's
    // OnQueryReadOnly answers it when assigned.
    bool IsReadOnly() const;
    // Whether the user may change the item now; tells the user why not.
    bool CanModify();
    // Writes the rows into the item; on an error reports it and reloads.
    void StoreAttributes();
    // The header line shows while either level's headers are shown.
    void SetShowSetHeaders(bool show);
    void SetShowAttribHeaders(bool show);
    QString ItemId() const { return FItemId; }

    std::function<void(TFormItemCAttribValues* sender, bool& readOnly)> OnQueryReadOnly;
    TOxItemCAttribValuesModel& Model() { return FModel; }

    void AddSet();
    void DeleteSet();

Q_SIGNALS:
    void BeforeContentChange(TFormItemCAttribValues* sender);
    void AfterContentChange(TFormItemCAttribValues* sender);

protected:
    void InitializeForm() override;

private:
    void UpdateActions();
    void UpdateHeader();
    void ExpandSets();
    void Guarded(const std::function<void()>& action);

    TOxItemCAttribValuesModel FModel;
    QTreeView* FGrid = nullptr;
    QAction* FActAddSet = nullptr;
    QAction* FActDeleteSet = nullptr;
    QPushButton* FBtnAddSet = nullptr;
    QPushButton* FBtnDeleteSet = nullptr;
    TOxAllRepositoriesContext* FContext = nullptr;
    TOxInfoSvcs* FInfoSvcs = nullptr;
    QString FItemId;
    QString FCaption;
    bool FReadOnly = false;
    bool FShowSetHeaders = true;
    bool FShowAttribHeaders = true;
    QTimer* FTmrRefresh = nullptr;
    QTimer* FTmrExpand = nullptr;
    // The sets whose rows were expanded before a refresh.
    QStringList FExpandedSets;
    bool FExpandAll = false;
};
