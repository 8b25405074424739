#pragma once

#include "OxFormDlgBase.h"

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class TOxCAttribSetContent;
class TOxCAttribTypeInfoList;
class TOxInfoSvcs;

// The attribute types of one set (the caption is the set's name): Add picks
// them in the types dialog's selection mode; OK changes the given list.
class TFormCAttribSetContentEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormCAttribSetContentEdit(QWidget* parent = nullptr);
    ~TFormCAttribSetContentEdit() override;

    TOxInfoSvcs* InfoSvcs = nullptr;
    TOxCAttribTypeInfoList* Attributes = nullptr;

    QTreeWidget* List() const { return FList; }

protected:
    void InitializeForm() override;

private:
    void Fill();
    void AddClicked();
    void DeleteClicked();

    std::unique_ptr<TOxCAttribSetContent> FContent;
    QLabel* FTitle;
    QLabel* FDescription;
    QTreeWidget* FList;
    QPushButton* FAdd;
    QPushButton* FDelete;
};
