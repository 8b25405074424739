/*
 * Builds a message box from the program's own type and button flags and turns the button taken
 * back into a modal result. The constructor adds the buttons and records each one's result in
 * FResults, which ModalResult later looks up by the clicked button. ForRequest wraps the
 * constructor for a whole prompt request and hands the caller a new box. Just before each showing,
 * showEvent widens the layout so that the title fits.
 */
#include "OxUMsgDlgChkBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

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
    // Reached for mtCustom, which carries no icon; CaptionOf likewise falls through, to the
    // application's name.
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

// The constructor adds buttons in this table's order, whatever the order of the flags. Help maps
// to mrNone, as it decides nothing.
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
    // Plain text shows a message holding characters such as < or & as written, where automatic
    // detection could take it for rich text.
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
    // False also when the box was made without a check box caption.
    return FCheckBox && FCheckBox->isChecked();
}

int TMsgDlgChkBox::ModalResult() const
{
    // clickedButton is null until a button is taken; null is not in the table, so the answer is
    // then mrCancel.
    return FResults.value(clickedButton(), mrCancel);
}

int TMsgDlgChkBox::TitleWidth() const
{
    // Window managers write the title in a bold face, beside the window's
    // icon and their own buttons (up to three).
    constexpr int FrameControlsWidth = 128;
    QFont titleFont = font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + FrameControlsWidth;
}

void TMsgDlgChkBox::showEvent(QShowEvent* event)
{
    // The box sizes itself to its message when shown; a short message under
    // a longer title would leave the title cut in the frame.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // One spacer serves every showing: it gets a row of its own below the others, spanning all
        // columns, and later only its width changes.
        if (!FTitleSpace) {
            FTitleSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            grid->addItem(FTitleSpace, grid->rowCount(), 0, 1, grid->columnCount());
        }
        const QMargins margins = grid->contentsMargins();
        // The margins already add to the box's width, so they come off: a title needing 328 pixels
        // with margins of 9 on each side asks for 310.
        FTitleSpace->changeSize(
            qMax(0, TitleWidth() - margins.left() - margins.right()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // A layout does not notice a changed spacer by itself; it must be invalidated before the
        // base class sizes the box.
        grid->invalidate();
    }
    QMessageBox::showEvent(event);
}

TMsgDlgChkBox* TMsgDlgChkBox::ForRequest(const TOxPromptRequest& request, QWidget* parent)
{
    auto* box = new TMsgDlgChkBox(
        request.Text, request.Type, request.Buttons, request.CheckBoxCaption, request.Checked, parent);
    // An empty caption keeps the one the constructor chose for the type.
    if (!request.Caption.isEmpty())
        box->setWindowTitle(request.Caption);
    if (!request.Details.isEmpty())
        box->setDetailedText(request.Details);
    return box;
}
#include "moc_OxUMsgDlgChkBox.cpp"
