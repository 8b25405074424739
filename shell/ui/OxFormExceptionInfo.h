#pragma once

#include "OxFormBase.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The modal "Error" dialog: a summary and details shown on request.
class TFormExceptionInfo : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormExceptionInfo(QWidget* parent = nullptr);

    void SetAbstract(const QString& text);
    QString GetDetails() const;
    void SetDetails(const QString& details);
    bool DetailsShown() const { return FDetailsShown; }

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

private:
    void ToggleDetails();
    void LayoutForm();

    QWidget* FAbstractPanel;
    QLabel* FAbstract;
    QLabel* FImage;
    QPlainTextEdit* FMemo;
    QPushButton* FDetailsButton;
    bool FDetailsShown = false;
};

// Shows the error dialog modally and releases it.
void ShowErrorDialog(const QString& summary, const QString& details);
