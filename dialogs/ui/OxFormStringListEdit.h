#pragma once

#include "OxFormDlgBase.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "List Editor": adds names to and removes names from the caller's list.
// After OK the list is changed; Added and Removed name this session's
// changes. A name the list holds in any case is dropped without a message.
class TFormStringListEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormStringListEdit(QWidget* parent = nullptr);

    QStringList* Items = nullptr;
    const QStringList& Added() const { return FAdded; }
    const QStringList& Removed() const { return FRemoved; }
    bool IsModified() const { return FModified; }
    void SetTitle(const QString& title);
    void SetDescription(const QString& description);

protected:
    void InitializeForm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void LoadItems();
    virtual void StoreItems();

    QLabel* FNewLabel;

private:
    void AddClicked();
    void DeleteClicked();
    void SetAddDefault(bool add);

    QLabel* FTitle;
    QLabel* FDescription;
    QLineEdit* FNewItem;
    QPushButton* FAdd;
    QPushButton* FDelete;
    QListWidget* FList;
    QStringList FAdded;
    QStringList FRemoved;
    bool FModified = false;
};

// "Master Category List": the default repository's master list, written as
// a whole after OK.
class TFormMasterCategoryList : public TFormStringListEdit {
    Q_OBJECT

public:
    explicit TFormMasterCategoryList(QWidget* parent = nullptr);

protected:
    void InitializeForm() override;
    void LoadItems() override;
    void StoreItems() override;

private:
    QStringList FMaster;
};
