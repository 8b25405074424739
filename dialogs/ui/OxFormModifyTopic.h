#pragma once

#include "OxFormBase.h"
#include "OxUFileItemProps.h"
#include "OxUItemPropsPlugIn.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// "Properties of File": the pages of a file item (File, Browsing,
// Authentication, Offline Access, Statistics). The form stays hidden; its
// plug-in moves the pages into the item-properties dialog.
class TFormModifyTopic : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormModifyTopic(QWidget* parent = nullptr);

    TOxRQId RelshipId;
    bool Modified = false;
    bool Initializing = false;
    // An edit outside initialisation.
    std::function<void()> OnModified;
    // The Apply button of the dialog hosting the pages, if any.
    QWidget* Host = nullptr;

    // Reads the item into the pages; raises what the rules raise.
    void InitializePage();
    bool Validate();
    void Update();

    TOxFileItemProps& Props() { return FProps; }
    QTabWidget* PageControl() const { return FPages; }
    QWidget* FilePanel() const { return FFilePanel; }
    // The pages moved into the dialog, in order, with their captions and help
    // contexts (Browsing, Authentication, Offline Access, Statistics).
    QList<QWidget*> MovablePages() const { return FMovable; }

    void ApplyEnablingRules();
    void BrowseFiles();
    void UseCurrentUrl();
    void CalculateAggregates();

protected:
    void InitializeForm() override;

private:
    void Changed();
    void ReadBoxes();
    void ShowRating(QLabel* image, QLabel* text, int rating);

    TOxFileItemProps FProps;
    int FLoadedRating = 0;
    QTabWidget* FPages;
    QWidget* FFilePanel;
    QList<QWidget*> FMovable;

    QLineEdit* FUrl;
    QPushButton* FBrowse;
    QPushButton* FUseCurrent;
    QLineEdit* FAuthor;
    QLineEdit* FEmail;
    QCheckBox* FDoNotIndex;
    QLabel* FSize;
    QLabel* FCreated;
    QLabel* FModified;
    QLabel* FAccessed;
    QLabel* FSecondLabel;
    QLineEdit* FSecondUrl;

    QCheckBox* FPopups;
    QCheckBox* FPopupsLinks;
    QCheckBox* FFlash;
    QCheckBox* FNewTab;
    QCheckBox* FApplyBrowsing;

    QCheckBox* FAuthRequired;
    QLabel* FUserLabel;
    QLineEdit* FUserName;
    QLabel* FPasswordLabel;
    QLineEdit* FPassword;
    QCheckBox* FApplyAuth;

    QCheckBox* FOffline;
    QCheckBox* FSyncOnExit;
    QLabel* FDepthLabel;
    QSpinBox* FDepth;
    QLabel* FDepthTail;
    QCheckBox* FFollowExternal;
    QCheckBox* FOnlyHtml;
    QCheckBox* FImages;
    QCheckBox* FObjects;
    QCheckBox* FSoundVideo;
    QCheckBox* FScripts;
    QCheckBox* FApplyOffline;

    QComboBox* FRating;
    QLabel* FViewDuration;
    QLabel* FAggImage;
    QLabel* FAggRating;
    QLabel* FAggDuration;
    QPushButton* FCalculate;
};

// The file item pages of the item-properties dialog, for one selected file
// item; nothing for several.
class TOxTopicEditorPlugIn : public TOxBaseEditorPlugIn {
public:
    TOxTopicEditorPlugIn();
    ~TOxTopicEditorPlugIn() override;
    TOxTopicEditorPlugIn(const TOxTopicEditorPlugIn&) = delete;
    TOxTopicEditorPlugIn& operator=(const TOxTopicEditorPlugIn&) = delete;

    bool GetModified() override;
    void SetModified(bool modified) override;
    void InitializeEditorForm() override;
    void AddPages(QTabWidget* pageControl) override;
    bool DlgConfigValidate() override;
    void DlgConfigUpdate() override;
    void DlgConfigCancel(bool& allow) override;

    TFormModifyTopic* PageForm() const { return FPageForm; }

private:
    bool Single() const { return ItemIds && ItemIds->GetCount() == 1; }

    TFormModifyTopic* FPageForm;
};
