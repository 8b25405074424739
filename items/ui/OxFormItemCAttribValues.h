#pragma once

#include "OxFormBase.h"
#include "OxUItemCAttribValuesModel.h"

#include <QStyledItemDelegate>

class QAction;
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
    bool IsModified() const { return FModel.IsModified(); }
    bool IsReadOnly() const { return FModel.IsReadOnly(); }
    // Writes the rows into the item; on an error reports it and reloads.
    void StoreAttributes();
    void SetShowSetHeaders(bool show);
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
};
