#pragma once

#include "OxFormBase.h"

class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class TOxDlgConfig;

// A dialog that hosts a TOxDlgConfig and follows its protocol: OK validates
// then updates, Apply does the same and stays open, Cancel and the close box
// ask the cancel event, page changes ask the page-changing event, Help
// appears only when someone answers it. A dialog with pages puts them in
// Pages(); one without puts its controls in Body().
class TFormOxDlgBase : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormOxDlgBase(QWidget* parent = nullptr, bool withPages = false, bool withApply = false);

    TOxDlgConfig* DlgConfig() const { return FDlgConfig; }
    // Null in a dialog without pages.
    QTabWidget* Pages() const { return FPages; }
    QWidget* Body() const { return FBody; }
    bool IsCancelled() const { return FCancelled; }
    // Forms enable Apply when a value changes.
    void SetApplyEnabled(bool enabled);

    void reject() override;

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

    QPushButton* FOkButton;
    QPushButton* FCancelButton;
    QPushButton* FApplyButton = nullptr;
    QPushButton* FHelpButton;

private:
    void OkClicked();
    void ApplyClicked();
    void CancelClicked();
    void HelpClicked();
    void PageChanged(int page);

    TOxDlgConfig* FDlgConfig;
    QTabWidget* FPages = nullptr;
    QWidget* FBody = nullptr;
    bool FCancelled = false;
    int FCurrentPage = -1;
    bool FRevertingPage = false;
};
