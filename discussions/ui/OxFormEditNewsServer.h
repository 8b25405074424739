#pragma once

#include "OxFormDlgBase.h"
#include "OxUDiscServerProps.h"
#include "OxUItemPropsPlugIn.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TOxDiscServerEditorPlugIn;

// "News Server Properties": a new discussion server under ParentItemRQId,
// or the one held by RelshipRQId. Stand-alone it has its own pages; the
// plug-in lends its personal and server panels to the item-properties dialog.
class TFormServerProperties : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormServerProperties(QWidget* parent = nullptr);

    TOxDiscServerProps& Props() { return FProps; }
    TOxRQId& RelshipRQId() { return FProps.RelshipRQId; }
    TOxRQId& ParentItemRQId() { return FProps.ParentItemRQId; }
    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }
    void SetPlugIn(TOxDiscServerEditorPlugIn* plugIn);

    QWidget* PersonalInfoPanel() const { return FPersonalInfo; }
    QWidget* ServerInfoPanel() const { return FServerInfo; }

    void DlgConfigInitialize();
    bool ValidatePersonalInfo();
    bool ValidateServerInfo();
    bool DlgConfigValidate();
    void DlgConfigUpdate();
    void DlgConfigCancel(bool& allow);
    // A refused check is showing the page of its box.
    bool ShowingRefusal() const { return FShowingRefusal; }

    void InitializeForm() override;

private:
    void ReadBoxes();
    void WriteBoxes();
    void Focus(TOxDiscServerField field);
    void Edited();
    void Editing();
    void CredentialEdited(bool password);
    void HostChanged();
    void PortChanged();
    void LogonChanged();
    void TestConnection();
    bool ConfirmPassword();

    TOxDiscServerProps FProps;
    TOxDiscServerEditorPlugIn* FPlugIn = nullptr;
    bool FModified = false;
    bool FInitializing = false;
    bool FPasswordTyped = false;
    bool FShowingRefusal = false;

    QWidget* FPageGeneral;
    QWidget* FPageServerInfo;
    QWidget* FTitleHolder;
    QWidget* FPersonalInfo;
    QWidget* FServerInfo;
    QLineEdit* FCaption;
    QLineEdit* FFullName;
    QLineEdit* FOrganization;
    QLineEdit* FEmailAddress;
    QLineEdit* FReplyAddress;
    QLineEdit* FHostName;
    QLineEdit* FPort;
    QPushButton* FDefaultPort;
    QCheckBox* FRequiresLogon;
    QLabel* FAccountLabel;
    QLineEdit* FAccountName;
    QLabel* FPasswordLabel;
    QLineEdit* FPassword;
    QPushButton* FTestConnection;
};

// The "Personal Info" and "Server Info" pages of one discussion server in
// the item-properties dialog. Nothing is done for several items.
class TOxDiscServerEditorPlugIn : public TOxBaseEditorPlugIn {
public:
    TOxDiscServerEditorPlugIn();
    ~TOxDiscServerEditorPlugIn() override;
    TOxDiscServerEditorPlugIn(const TOxDiscServerEditorPlugIn&) = delete;
    TOxDiscServerEditorPlugIn& operator=(const TOxDiscServerEditorPlugIn&) = delete;

    bool GetModified() override;
    void SetModified(bool modified) override;
    void InitializeEditorForm() override;
    void AddPages(QTabWidget* pageControl) override;
    bool DlgConfigValidate() override;
    void DlgConfigUpdate() override;
    void DlgConfigCancel(bool& allow) override;
    void DlgConfigPageChanging(int oldPage, int newPage, bool& allow) override;

    TFormServerProperties* Form() const { return FForm; }
    // The dialog's two sheets; null until AddPages.
    QWidget* PersonalInfoSheet() const { return FPersonalSheet; }
    QWidget* ServerInfoSheet() const { return FServerSheet; }

private:
    bool Single() const { return ItemIds && ItemIds->GetCount() == 1; }

    TFormServerProperties* FForm;
    QTabWidget* FPages = nullptr;
    QWidget* FPersonalSheet = nullptr;
    QWidget* FServerSheet = nullptr;
};

// The stand-alone dialog for a new server under the parent: true after OK
// with the server made; relshipId is its holding relationship.
bool OxDiscEditServer(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId);
// The item-properties dialog of one discussion server with its pages.
bool OxDiscShowServerProperties(QWidget* owner, const TOxRQIdList& relshipIds);
