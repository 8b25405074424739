#pragma once

#include "OxFormBase.h"
#include "OxZoom.h"

class QLabel;
class QPushButton;
class QSpinBox;

// Asks for an optical zoom percentage for a browser control, within the
// browser's range; set the browser before showing it.
class TFormCustomZoom : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormCustomZoom(QWidget* parent = nullptr);

    IOxOpticalZoom* Browser() const { return FZoom.Browser(); }
    void SetBrowser(IOxOpticalZoom* browser) { FZoom.SetBrowser(browser); }
    QSpinBox* PercentEdit() const { return FPercent; }

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Accept();

    TOxCustomZoom FZoom;
    QLabel* FLabel;
    QSpinBox* FPercent;
    QPushButton* FOK;
    QPushButton* FCancel;
};
