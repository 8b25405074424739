#pragma once

#include "OxFormDlgBase.h"
#include "OxUOptions.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class TOxMainSettings;
class TOxStringList;

// "Options": the user's preferences on five pages, read when it opens,
// written and put into effect on OK or Apply.
class TFormOptions : public TFormOxDlgBase {
    Q_OBJECT

public:
    // The three settings lists; the main one is saved after each apply.
    TFormOptions(TOxMainSettings& mainSettings, TOxStringList& mainCmdH, TOxStringList& docCmdH,
        QWidget* parent = nullptr);

    const TOxOptionsValues& Values() const { return FValues; }

    // The start-on-login entry; 254 is shown when it cannot be written.
    static bool ReadStartOnLogin(bool& onLogin, bool& minimized);
    static bool WriteStartOnLogin(bool onLogin, bool minimized);

    // What applying puts into effect at once, set by the program.
    std::function<void(const TOxOptionsValues& values, const TOxOptionsValues& before)> OnApplied;
    // The relationship of the tab in front, for "Use Current".
    std::function<TOxRQId()> OnCurrentRelship;
    // The document handler's pop-up blocking as it stands, read on opening.
    bool PopupsBlocked = false;

    void UseCurrentHomeItem();
    void ClearHomeItem();

protected:
    void InitializeForm() override;

private:
    void BuildGeneralPage();
    void BuildBrowsingPage();
    void BuildOtherPage();
    void BuildSpellingPage();
    void BuildDialogsPage();
    void ShowValues();
    void TakeValues();
    void UpdateEnabling();
    void EditExtensions();
    void FillHighlightRepositories();
    void ShowHomeItem(const QString& caption);
    void CheckSpin(QSpinBox* spin);
    void Apply();

    TOxMainSettings& FMainSettings;
    TOxStringList& FMainCmdH;
    TOxStringList& FDocCmdH;
    TOxOptionsValues FValues;
    TOxOptionsValues FBefore;
    bool FFilling = false;
    bool FStartOnLogin = false;
    bool FStartMinimized = false;
    QStringList FHighlightIds;

    // General
    QLabel* FHomeCaption;
    QRadioButton* FStartHome;
    QRadioButton* FStartLast;
    QRadioButton* FStartBlank;
    QCheckBox* FAddCitation;
    QRadioButton* FAbove;
    QRadioButton* FBelow;
    QComboBox* FDistanceUnit;
    QCheckBox* FUnicode;
    QCheckBox* FAutoRecovery;
    QSpinBox* FAutoRecoveryMins;
    QSpinBox* FMinReindex;
    QCheckBox* FAutoCollect;
    // Browsing
    QListWidget* FExtensions;
    QCheckBox* FSingleClick;
    QCheckBox* FPopups;
    QCheckBox* FNewTab;
    QCheckBox* FTabRows;
    QSpinBox* FTabLength;
    QCheckBox* FOffline;
    QComboBox* FHighlightRepos;
    QCheckBox* FBackspace;
    // Other
    QRadioButton* FSplit[5];
    QRadioButton* FListMain;
    QRadioButton* FListSplit;
    QCheckBox* FScanFiles;
    QLineEdit* FScanProgram;
    QSpinBox* FScanInterval;
    QCheckBox* FToTray;
    QCheckBox* FHideOnMinimize;
    QCheckBox* FMinimizeOnClose;
    QCheckBox* FOnLogin;
    QCheckBox* FLoginMinimized;
    QLineEdit* FReminderSound;
    // Spelling and thesaurus
    QLineEdit* FThesaurus;
    // Dialogs
    QCheckBox* FShowTip;
    QSpinBox* FTipTimeout;
    QCheckBox* FAskDismissAll;
    QCheckBox* FPromptRefOrContent;
};
