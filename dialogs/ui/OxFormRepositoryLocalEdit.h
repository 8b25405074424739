#pragma once

#include "OxFormDlgBase.h"
#include "OxURepositoryPlugIn.h"
#include "OxURepositoryProps.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings of a local repository item: a new one under ParentItemRQId,
// or the one held by RelshipRQId. OK checks, then writes the item as pending
// updates of the main context; the caller commits. What saving raises is
// shown, the updates are discarded and the dialog stays open.
class TFormRepositoryLocalEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormRepositoryLocalEdit(QWidget* parent = nullptr);

    TOxLocalRepositoryProps& Props() { return FProps; }
    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }
    // The folder and Enabled, lent to the item-properties dialog.
    QWidget* SettingsPanel() const { return FSettings; }
    std::function<void()> OnModified;

    // Filled from the item or the defaults; false after reporting an error.
    bool Fill();
    // The check, then saving; false keeps the dialog open.
    bool CheckAndSave();

protected:
    void InitializeForm() override;

private:
    void Browse();
    void Edited();

    TOxLocalRepositoryProps FProps;
    QLabel* FTitle;
    QLineEdit* FName;
    QWidget* FSettings;
    QLineEdit* FDBDir;
    QLineEdit* FWorkDir;
    QCheckBox* FEnabled;
    bool FInitializing = false;
    bool FModified = false;
};

// The "Local Repository" page of a local repository item's properties.
class TOxLocalRepositoryEditorPlugIn : public TOxRepositoryEditorPlugIn<TFormRepositoryLocalEdit> {
public:
    TOxLocalRepositoryEditorPlugIn();
};

// Once the dialog that moved a repository has committed: the main window
// closes and the program starts again, when the user agreed to it.
void OxRestartIfRequested(bool requested);

// The new-local-repository dialog behind the main handler's New > Local
// Repository; the place of the item made goes to relshipId.
bool OxNewLocalRepositoryDialog(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId);
