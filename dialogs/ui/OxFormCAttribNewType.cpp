/*
 * Asks for the name and value type of a new attribute and refuses a name that is empty or already
 * taken. The constructor builds the widgets and sets the validation hook, while InitializeForm
 * supplies the localized texts and puts the cursor in the name field. The caller fills
 * ExistingNames before the dialog is confirmed and reads the two getters after OK. Nothing is
 * created here; the dialog just collects the answers.
 */
#include "OxFormCAttribNewType.h"

#include "OxDlgConf.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxLocalize.h"
#include "OxUMCComProcsTexts.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

TFormCAttribNewType::TFormCAttribNewType(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormCAttribNewType"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeading(Body(), layout, FTitle, FDescription);
    auto* nameRow = new QHBoxLayout;
    FNameLabel = new QLabel(Body());
    FName = new QLineEdit(Body());
    FName->setObjectName(QStringLiteral("edName"));
    FName->setMaxLength(250);
    FNameLabel->setBuddy(FName);
    nameRow->addWidget(FNameLabel);
    nameRow->addWidget(FName, 1);
    layout->addLayout(nameRow);
    FValueTypeBox = new QGroupBox(Body());
    FValueTypeBox->setObjectName(QStringLiteral("rgValueType"));
    auto* grid = new QGridLayout(FValueTypeBox);
    FValueTypes = new QButtonGroup(this);
    // The button id is the value type code itself, so checkedId() needs no translation later. The
    // codes run down two columns of four: code 5 lands in row 1, column 1.
    for (int code = 0; code < 8; ++code) {
        auto* button = new QRadioButton(FValueTypeBox);
        button->setObjectName(QStringLiteral("rbValueType%1").arg(code));
        FValueTypes->addButton(button, code);
        grid->addWidget(button, code % 4, code / 4);
    }
    FValueTypes->button(0)->setChecked(true);
    layout->addWidget(FValueTypeBox);

    // The trimmed name goes back into the field, so the user sees exactly what was compared. With
    // "Color" in ExistingNames, " color " becomes "color" and is refused: allow turns false and
    // the focus returns to the name.
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        const QString name = FName->text().trimmed();
        FName->setText(name);
        const bool taken = std::any_of(ExistingNames.begin(), ExistingNames.end(),
            [&](const QString& other) { return other.compare(name, Qt::CaseInsensitive) == 0; });
        if (name.isEmpty() || taken) {
            OxMessageDlg(
                GetLocalizedText(1524, QStringLiteral("Please give a unique name to the attribute")), mtError, mbOK);
            FName->setFocus();
            allow = false;
        }
    };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(48); };
}

void TFormCAttribNewType::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1519, QStringLiteral("New Attribute")));
    FTitle->setText(GetLocalizedText(1520, QStringLiteral("Create a new Custom Attribute")));
    FDescription->setText(GetLocalizedText(
        1521, QStringLiteral("Give the new attribute a unique name, and specify the type of value it will contain.")));
    FNameLabel->setText(GetLocalizedText(1522, QStringLiteral("Name:")));
    FValueTypeBox->setTitle(GetLocalizedText(1523, QStringLiteral("Value Type")));
    // Must cover the same codes as the constructor's loop, since button() returns null for an id
    // that was not added.
    for (int code = 0; code < 8; ++code)
        FValueTypes->button(code)->setText(GetCAttribValueTypeText(quint8(code)));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
    FName->setFocus();
}

QString TFormCAttribNewType::GetAttribName() const
{
    return FName->text().trimmed();
}

quint8 TFormCAttribNewType::GetValueType() const
{
    const int chosen = FValueTypes->checkedId();
    // checkedId() is -1 when no button is checked, which falls back to code 0.
    return chosen < 0 ? 0 : quint8(chosen);
}
#include "moc_OxFormCAttribNewType.cpp"
