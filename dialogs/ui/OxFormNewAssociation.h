#pragma once

#include "OxCvInclude.h"
#include "OxFormDlgBase.h"
#include "OxFormStringListEdit.h"

#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;

// "New Association": item 2, caption, strength and the arrow tips of a new
// association from item 1. After OK the caller reads the results and creates
// the association; a caption not yet offered has joined the default
// repository's list.
class TFormNewAssociation : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormNewAssociation(QWidget* parent = nullptr);

    TOxRQId FromItemRQId;
    TOxRQId ToItemRQId;
    bool ArrowAtItem1 = true;
    bool ArrowAtItem2 = true;
    QString AssnCaption;
    int AssnStrength = 0;
    int AssnDirection = 3;
    QString AssnDescription;
    bool ClosedByCancel = false;

    void SetFromItemCaption(const QString& caption);
    // The item picker: the start relationship in, the chosen one out; false
    // when cancelled. The item tree by default.
    std::function<bool(const TOxRQId& start, TOxRQId& chosen)> PickRelship;

    // Run the controls' actions as a click would.
    void ChooseItem2();
    void ToggleArrowAtItem1();
    void ToggleArrowAtItem2();
    void EditCaptionList();

    QComboBox* CaptionBox() const { return FCaption; }
    QComboBox* StrengthBox() const { return FStrength; }
    QString FromCaption() const;
    QString ToCaption() const;

    // The relationship last chosen with an Item 2 button in this run.
    static TOxRQId LastItem2Relship();
    static void ForgetLastItem2Relship();

protected:
    void InitializeForm() override;
    virtual void Initialize();
    virtual bool Validate();
    virtual void Save();
    void ShowArrows();
    void ShowItem(QLabel* caption, QLabel* image, const QString& text, const std::shared_ptr<class IOxCvItem>& item);
    // The chosen relationship's child, checked against the item at the other
    // end; null, the user told, when refused.
    std::shared_ptr<class IOxCvItem> ChosenItem(const TOxRQId& relshipId, const TOxRQId& otherEnd);

    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FFromLabel;
    QPushButton* FBrowseFrom;
    QLabel* FFromCaption;
    QLabel* FFromImage;
    QPushButton* FBrowseTo;
    QLabel* FToCaption;
    QLabel* FToImage;
    QToolButton* FDirTop;
    QToolButton* FDirBottom;
    QComboBox* FCaption;
    QComboBox* FStrength;
    QPlainTextEdit* FDescriptionEdit;
    bool FHasFromCaption = false;
};

// "Association Properties": shows an association and writes the changes,
// either item included, into it as pending updates of the main context.
class TFormModifyAssociation : public TFormNewAssociation {
    Q_OBJECT

public:
    explicit TFormModifyAssociation(QWidget* parent = nullptr);

    TOxRQId AssociationRQId;
    TOxRQId FromRelshipRQId;
    // Set when initialisation failed and the dialog closes as cancelled.
    bool InitializationFailed = false;

    void ChooseItem1();

protected:
    void InitializeForm() override;
    void Initialize() override;
    bool Validate() override;
    void Save() override;
};

// "Association Caption List": the default repository's captions, sorted
// without regard to case; OK stores what was added and removed.
class TFormAssnCaptionList : public TFormStringListEdit {
    Q_OBJECT

public:
    explicit TFormAssnCaptionList(QWidget* parent = nullptr);

protected:
    void InitializeForm() override;
    void LoadItems() override;
    void StoreItems() override;

private:
    QStringList FCaptions;
};

// The picture of a strength, 0 to 5.
QIcon OxAssnStrengthIcon(int strength);
