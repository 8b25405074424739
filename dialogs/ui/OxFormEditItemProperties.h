#pragma once

#include "OxFormDlgBase.h"
#include "OxUItemProps.h"
#include "OxUItemPropsPlugIn.h"
#include "OxUItemSecurity.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TFormItemCAttribValues;
class TFormKeywordEdit;
class TOxCheckComboBox;

// "Security": one row per grantee of the items' access list with the allow
// and deny boxes; docked into the properties dialog, which commits.
class TFormEditItemSecurity : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormEditItemSecurity(QWidget* parent = nullptr);
    // Loads the page; errors are reported and leave it locked and empty.
    void Show(const TOxRQIdList& relshipIds);
    bool IsModified() const { return FEditor.Modified; }
    void WriteSecurity() { FEditor.WriteSecurity(); }
    TOxItemSecurityEditor& Editor() { return FEditor; }
    std::function<void()> OnChange;

private:
    void Fill();
    void SelectRow(int row);
    void BoxClicked(QCheckBox* box, bool allow);
    void AddGrantee(bool isUser);
    void ShowOwner();

    TOxItemSecurityEditor FEditor;
    class QListWidget* FList;
    QLabel* FPermissions;
    QList<QCheckBox*> FAllow;
    QList<QCheckBox*> FDeny;
    QPushButton* FAddUser;
    QPushButton* FAddGroup;
    QPushButton* FRemove;
    QPushButton* FOwner;
    QCheckBox* FApply;
    bool FFilling = false;
};

// "Owner": an administrator gives the items a new owner.
class TFormEditItemOwner : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormEditItemOwner(QWidget* parent = nullptr);
    bool Load(const TOxRQIdList& relshipIds);
    TOxItemOwnerEditor& Editor() { return FEditor; }

private:
    TOxItemOwnerEditor FEditor;
    QLabel* FName;
    QLineEdit* FOwner;
    QCheckBox* FApply;
};

// "Properties": name, locations, read-only flag, categories and description
// of one or several items, their security, custom attribute values, locks
// and keywords, then the pages of the plug-in of the item kind.
class TFormEditItemProperties : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormEditItemProperties(QWidget* parent = nullptr);
    ~TFormEditItemProperties() override;

    void SetRelships(const TOxRQIdList& relshipIds);
    std::shared_ptr<IOxItemPropertiesEditorPlugIn> PlugIn;
    TOxItemPropsEditor& Editor() { return FEditor; }
    // An Apply or OK wrote and committed.
    bool Committed() const { return FCommitted; }

protected:
    void InitializeForm() override;

private:
    void DlgConfigInitialize();
    void DlgConfigValidate(bool& allow);
    void DlgConfigUpdate();
    void DlgConfigPageChanging(int oldPage, int newPage, bool& allow);
    void DlgConfigCancel(bool& allow);
    void EditingEvent();
    void FillCategories(bool showMarkers);
    void ReadCategories();
    void EditMasterList();
    void FillLocks();
    void Changed();

    TOxItemPropsEditor FEditor;
    TOxRQIdList FRelshipIds;
    bool FInitializing = false;
    bool FCommitted = false;
    bool FLocksLoaded = false;

    QWidget* FGeneral;
    QWidget* FSecurityPage;
    QWidget* FCAttribPage;
    QWidget* FLocksPage;
    QWidget* FKeywordsPage;
    QLabel* FImage;
    QLabel* FCount;
    QWidget* FNamePanel;
    QLineEdit* FName;
    QWidget* FLocationsPanel;
    QTreeWidget* FLocations;
    QCheckBox* FReadOnly;
    QCheckBox* FApplyRO;
    TOxCheckComboBox* FCategories;
    QLabel* FMultiple;
    QWidget* FDescriptionPanel;
    QPlainTextEdit* FDescription;
    QTreeWidget* FLocks;
    QLineEdit* FLocalPath;
    QList<QPushButton*> FLockButtons;

    TFormEditItemSecurity* FSecurityForm = nullptr;
    TFormItemCAttribValues* FCAttribForm = nullptr;
    TFormKeywordEdit* FKeywordForm = nullptr;
};

// Runs the dialog for the selection: true when it closed with OK.
bool OxShowItemPropertiesDialog(QWidget* owner, const TOxRQIdList& relshipIds,
    const std::shared_ptr<IOxItemPropertiesEditorPlugIn>& plugIn = nullptr);
