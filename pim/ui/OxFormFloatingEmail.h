#pragma once

#include "OxFormBase.h"

class TFormEmail;

// An e-mail view in a window of its own, with its own task-bar entry.
class TFormFloatingEmail : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormFloatingEmail(QWidget* parent = nullptr);

    TFormEmail* EmailView() const { return FView; }

    std::function<void(TFormFloatingEmail* sender)> OnClosed;

protected:
    void FormClose() override;

private:
    TFormEmail* FView;
};
