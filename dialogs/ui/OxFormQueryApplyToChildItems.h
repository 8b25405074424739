#pragma once

#include "OxFormBase.h"

class QLabel;
class QPushButton;
class QRadioButton;

// Whether an operation on the selected items applies to them only or to
// all their subfolders and child items too. OK waits for a choice.
class TFormQueryApplyToChildItems : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormQueryApplyToChildItems(QWidget* parent = nullptr);

    void SetPlural(bool plural);
    void SetOperationText(const QString& text);
    bool GetIncludeSubitems() const;

protected:
    void InitializeForm() override;

private:
    bool FPlural = true;
    QLabel* FIntro;
    QLabel* FOperation;
    QLabel* FQuestion;
    QRadioButton* FSelectionOnly;
    QRadioButton* FIncludeSubitems;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// Asks with the form; false when cancelled.
bool OxQueryApplyToChildItemsDialog(const QString& operation, bool plural, bool& includeChildren);
