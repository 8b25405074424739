#pragma once

#include "OxFormDlgBase.h"
#include "OxUOptions.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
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
    // Plays the reminder sound file; false when it cannot.
    std::function<bool(const QString& path)> OnPlaySound;
    // What the notes subsystem answers, installed by it at start: the spell
    // checker's options dialog (null while no notes handler runs), and the
    // auto-recovery settings put into effect for every open note editor.
    static inline std::function<bool(QWidget* parent)> ShowSpellingOptions;
    static inline std::function<void(bool enabled, int intervalMs)> ApplyAutoRecovery;

    void UseCurrentHomeItem();
    void BrowseHomeItem();
    void ClearHomeItem();
    void BrowseReminderSound();
    void PlayReminderSound();
    void BrowseScanProgram();
    void BrowseThesaurus();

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
    // Takes the relationship's item as the home item when it is a file,
    // note, task or e-mail; a missing relationship beeps.
    void TakeHomeRelship(const TOxRQId& relshipId);
    QString PickFile(const QString& title, const QString& start, const QStringList& filters, int filter);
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
    QPushButton* FScanBrowse;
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
