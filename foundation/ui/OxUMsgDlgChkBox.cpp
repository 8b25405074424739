#include "OxUMsgDlgChkBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

namespace {

QMessageBox::Icon IconOf(TOxMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

QString CaptionOf(TOxMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return QApplication::applicationName();
}

struct TButtonMap {
    TOxMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    int Result;
};

const TButtonMap ButtonMap[] = {
    { mbYes, QMessageBox::Yes, mrYes },
    { mbNo, QMessageBox::No, mrNo },
    { mbOK, QMessageBox::Ok, mrOk },
    { mbCancel, QMessageBox::Cancel, mrCancel },
    { mbAbort, QMessageBox::Abort, mrAbort },
    { mbRetry, QMessageBox::Retry, mrRetry },
    { mbIgnore, QMessageBox::Ignore, mrIgnore },
    { mbNoToAll, QMessageBox::NoToAll, mrNoToAll },
    { mbYesToAll, QMessageBox::YesToAll, mrYesToAll },
    { mbHelp, QMessageBox::Help, mrNone },
};

} // namespace

TMsgDlgChkBox::TMsgDlgChkBox(const QString& message, TOxMsgDlgType type, TOxMsgDlgButtons buttons,
    const QString& checkBoxCaption, bool checked, QWidget* parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("MsgDlgChkBox"));
    setIcon(IconOf(type));
    setWindowTitle(CaptionOf(type));
    setText(message);
    setTextFormat(Qt::PlainText);
    for (const TButtonMap& entry : ButtonMap) {
        if (!(buttons & entry.Button))
            continue;
        QAbstractButton* button = addButton(entry.Standard);
        if (button)
            FResults.insert(button, entry.Result);
    }
    // "All" has no standard button of its own.
    if (buttons & mbAll)
        FResults.insert(addButton(QStringLiteral("&All"), QMessageBox::AcceptRole), mrAll);
    if (!checkBoxCaption.isEmpty()) {
        FCheckBox = new QCheckBox(checkBoxCaption, this);
        FCheckBox->setObjectName(QStringLiteral("chkBox"));
        FCheckBox->setChecked(checked);
        setCheckBox(FCheckBox);
    }
}

bool TMsgDlgChkBox::IsChecked() const
{
    return FCheckBox && FCheckBox->isChecked();
}

int TMsgDlgChkBox::ModalResult() const
{
    return FResults.value(clickedButton(), mrCancel);
}

TMsgDlgChkBox* TMsgDlgChkBox::ForRequest(const TOxPromptRequest& request, QWidget* parent)
{
    auto* box = new TMsgDlgChkBox(
        request.Text, request.Type, request.Buttons, request.CheckBoxCaption, request.Checked, parent);
    if (!request.Caption.isEmpty())
        box->setWindowTitle(request.Caption);
    return box;
}
#include "moc_OxUMsgDlgChkBox.cpp"
