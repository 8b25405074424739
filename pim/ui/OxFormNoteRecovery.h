#pragma once

#include "OxFormBase.h"
#include "OxUAutoRcvyCtlr.h"

class QLabel;
class QPushButton;
class QRadioButton;
class TOxRichTextEdit;

// Shows a note's stored content beside its auto-recovery copy and lets the
// user choose one.
class TFormNoteRecovery : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormNoteRecovery(QWidget* parent = nullptr);

    void SetContents(const QString& caption, const TOxRecoverySide& original, const TOxRecoverySide& recovered);
    TOxRecoveryChoice Choice() const;

    // Asks the user (modal); rcCancel when cancelled.
    static TOxRecoveryChoice Ask(
        const QString& caption, const TOxRecoverySide& original, const TOxRecoverySide& recovered);

protected:
    void InitializeForm() override;

private:
    TOxRichTextEdit* FOriginal;
    TOxRichTextEdit* FRecovered;
    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FOriginalCaption;
    QLabel* FRecoveredCaption;
    QLabel* FOriginalInfo;
    QLabel* FRecoveredInfo;
    QRadioButton* FUseOriginal;
    QRadioButton* FUseRecovered;
    QPushButton* FOk;
    QPushButton* FCancel;
};
