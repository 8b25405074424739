#pragma once

#include "OxFormBase.h"

class QGroupBox;
class QPushButton;
class QStackedWidget;
class TOxDlgConfig;

// A wizard that hosts a TOxDlgConfig: pages one after the other in a frame
// whose caption counts them, Back and Next asking the page-changing event,
// Finish enabled from the first optional page on, and the dialog protocol for
// Finish (validate, then update) and Cancel.
class TFormOxWizardBase : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormOxWizardBase(QWidget* parent = nullptr);

    TOxDlgConfig* DlgConfig() const { return FDlgConfig; }
    int AddPage(QWidget* page);
    int CurrentPage() const;
    int PageCount() const;
    // Through the page-changing event; false when it refused.
    bool GoToPage(int page);
    bool IsCancelled() const { return FCancelled; }

    void reject() override;

protected:
    void InitializeForm() override;
    // A page the wizard passes over in its present state; the frame's
    // "Page n of m" counts only the pages in use.
    virtual bool PageInUse(int page) const
    {
        Q_UNUSED(page);
        return true;
    }
    void showEvent(QShowEvent* event) override;

private:
    void PageShown();

    TOxDlgConfig* FDlgConfig;
    QGroupBox* FFrame;
    QStackedWidget* FPages;
    QPushButton* FBackButton;
    QPushButton* FNextButton;
    QPushButton* FFinishButton;
    QPushButton* FCancelButton;
    QPushButton* FHelpButton;
    bool FCancelled = false;
};
