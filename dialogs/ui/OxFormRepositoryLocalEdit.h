#pragma once

#include "OxFormDlgBase.h"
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

protected:
    void InitializeForm() override;

private:
    void Fill();
    void Browse();
    void Edited();

    TOxLocalRepositoryProps FProps;
    QLabel* FTitle;
    QLineEdit* FName;
    QLineEdit* FDBDir;
    QLineEdit* FWorkDir;
    QCheckBox* FEnabled;
    bool FInitializing = false;
    bool FModified = false;
};

// The new-local-repository dialog behind the main handler's New > Local
// Repository; the place of the item made goes to relshipId.
bool OxNewLocalRepositoryDialog(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId);
