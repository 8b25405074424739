#pragma once

#include "OxUPrompt.h"

#include <QMessageBox>

class QCheckBox;
class QSpacerItem;

// A message box with a check box under the message, for answers such as
// "Do not alert me to any more of these for the remainder of this session".
class TMsgDlgChkBox : public QMessageBox {
    Q_OBJECT

public:
    TMsgDlgChkBox(const QString& message, TOxMsgDlgType type, TOxMsgDlgButtons buttons, const QString& checkBoxCaption,
        bool checked, QWidget* parent = nullptr);

    bool IsChecked() const;
    QCheckBox* CheckBox() const { return FCheckBox; }
    // The modal result of the button taken (mrYes, mrNo, ...), or mrCancel.
    int ModalResult() const;

    // The box for a request of the prompt interface (with or without a check box).
    static TMsgDlgChkBox* ForRequest(const TOxPromptRequest& request, QWidget* parent = nullptr);
    // The width the window's title needs in its frame.
    int TitleWidth() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* FCheckBox = nullptr;
    QSpacerItem* FTitleSpace = nullptr;
    QHash<QAbstractButton*, int> FResults;
};
