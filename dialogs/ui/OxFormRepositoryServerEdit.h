#pragma once

#include "OxFormDlgBase.h"
#include "OxURepositoryPlugIn.h"
#include "OxURepositoryProps.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings of a server repository item: a new one under ParentItemRQId,
// or the one held by RelshipRQId. As with the local repository dialog, OK
// checks and writes pending updates; what saving raises is shown, the
// updates are discarded and the dialog stays open.
class TFormRepositoryServerEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormRepositoryServerEdit(QWidget* parent = nullptr);

    TOxServerRepositoryProps& Props() { return FProps; }
    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }
    // Everything but the name, lent to the item-properties dialog.
    QWidget* SettingsPanel() const { return FSettings; }
    std::function<void()> OnModified;

    // Filled from the item or the defaults; false after reporting an error.
    bool Fill();
    // The check, then saving; false keeps the dialog open.
    bool CheckAndSave();

protected:
    void InitializeForm() override;

private:
    void Edited();
    void PasswordEdited();
    void VerifyPassword();
    void TestConnection();
    void Browse();

    TOxServerRepositoryProps FProps;
    QLabel* FTitle;
    QWidget* FNameRow;
    QLineEdit* FName;
    QWidget* FSettings;
    QLineEdit* FHost;
    QLineEdit* FPort;
    QLineEdit* FReadTimeout;
    QCheckBox* FEncrypt;
    QLineEdit* FUser;
    QLineEdit* FPassword;
    QLineEdit* FWorkDir;
    QPushButton* FBrowse;
    QCheckBox* FEnabled;
    bool FInitializing = false;
    bool FModified = false;
    bool FPasswordChanged = false;
    bool FVerificationFailed = false;
};

// The "Server Repository" page of a server repository item's properties.
class TOxServerRepositoryEditorPlugIn : public TOxRepositoryEditorPlugIn<TFormRepositoryServerEdit> {
public:
    TOxServerRepositoryEditorPlugIn();
};

// The new-server-repository dialog behind New > Server Repository.
bool OxNewServerRepositoryDialog(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId);
