/*
 * Edits one attribute type: its name, whether its values are restricted, and the list of allowed
 * values. The caller loads the fields through the setters, value type before values, shows the
 * dialog and reads the getters after OK; the dialog stores nothing itself. Edit List passes the
 * values to TFormCARestrictedValuesEdit and takes the result back through SetRestrictedValues.
 * FValues holds the stored texts while the list widget shows their display form.
 */
#include "OxFormCAttribTypeEdit.h"

#include "OxDlgConf.h"
#include "OxFormCARestrictedValuesEdit.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxUCAttribTypesEdit.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFormCAttribTypeEdit::TFormCAttribTypeEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormCAttribTypeEdit"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeading(Body(), layout, FTitle, FDescription);
    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Name:"), Body());
    FName = new QLineEdit(Body());
    FName->setObjectName(QStringLiteral("edName"));
    FName->setMaxLength(250);
    nameLabel->setBuddy(FName);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(FName, 1);
    layout->addLayout(nameRow);
    FRestrict = new QCheckBox(QStringLiteral("Restrict Values"), Body());
    FRestrict->setObjectName(QStringLiteral("cbRestrictValues"));
    layout->addWidget(FRestrict);
    layout->addWidget(new QLabel(QStringLiteral("RestrictedValues:"), Body()));
    auto* listRow = new QHBoxLayout;
    FList = new QListWidget(Body());
    FList->setObjectName(QStringLiteral("lbValues"));
    listRow->addWidget(FList, 1);
    FEditList = new QPushButton(QStringLiteral("&Edit List"), Body());
    FEditList->setObjectName(QStringLiteral("btnEditList"));
    FEditList->setAutoDefault(false);
    auto* side = new QVBoxLayout;
    side->addWidget(FEditList);
    side->addStretch();
    listRow->addLayout(side);
    layout->addLayout(listRow, 1);
    // Sets the enabled states directly, because the toggled connection is not made yet and
    // unticking an unticked box emits no signal anyway.
    SetRestrictValues(false);

    connect(FRestrict, &QCheckBox::toggled, this, [this](bool on) {
        FList->setEnabled(on);
        FEditList->setEnabled(on);
    });
    // textEdited fires for the user's typing but not for setText, so loading a name does not count
    // as an edit.
    connect(FName, &QLineEdit::textEdited, this, [this] { FNameEdited = true; });
    connect(FEditList, &QPushButton::clicked, this, &TFormCAttribTypeEdit::EditListClicked);
    DlgConfig()->OnValidate = [this](QObject* sender, bool& allow) {
        // A name the user left alone is accepted without asking OnCheckName.
        if (!FNameEdited)
            return;
        const QString name = FName->text().trimmed();
        FName->setText(name);
        bool acceptable = !name.isEmpty();
        try {
            // An empty name does not reach the callback, and with no callback set any non-empty
            // name passes.
            acceptable = acceptable && (!OnCheckName || OnCheckName(sender, name));
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
            // If the check itself fails, the name's state is unknown, so the dialog stays open.
            allow = false;
            return;
        }
        if (!acceptable) {
            OxMessageDlg(OxCAttribNameNotUniqueText(), mtError, mbOK);
            FName->setFocus();
            allow = false;
        }
    };
}

void TFormCAttribTypeEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(QStringLiteral("Edit Attribute"));
    FTitle->setText(QStringLiteral("Edit a Custom Attribute"));
    FDescription->setText(QStringLiteral(
        "You can use this dialog to rename a custom attribute, and to restrict the values which a user can input to "
        "be within a list of values which you can define."));
    FOkButton->setText(QStringLiteral("&OK"));
    FCancelButton->setText(QStringLiteral("&Cancel"));
    resize(420, 360);
}

void TFormCAttribTypeEdit::SetAttribName(const QString& name)
{
    FName->setText(name);
    FNameEdited = false;
}

QString TFormCAttribTypeEdit::GetAttribName() const
{
    return FName->text().trimmed();
}

// The two lists of calls overlap with the toggled handler on purpose: setChecked is silent when
// the state does not change.
void TFormCAttribTypeEdit::SetRestrictValues(bool on)
{
    FRestrict->setChecked(on);
    FList->setEnabled(on);
    FEditList->setEnabled(on);
}

bool TFormCAttribTypeEdit::GetRestrictValues() const
{
    return FRestrict->isChecked();
}

// Parses the text according to FValueType, so SetValueType has to be called first. The stored
// texts go to FValues and their display texts to the list, at the same positions.
void TFormCAttribTypeEdit::SetRestrictedValues(const QString& commaText)
{
    TOxCAttribValueList values(FValueType);
    values.SetValues(commaText);
    FValues = values.Values();
    FList->clear();
    for (int i = 0; i < FValues.size(); ++i)
        FList->addItem(values.DisplayText(i));
}

// Returns the stored texts, not the displayed ones, and does so even when the restriction is
// switched off.
QString TFormCAttribTypeEdit::GetRestrictedValues() const
{
    return OxGetCommaText(FValues);
}

void TFormCAttribTypeEdit::EditListClicked()
{
    try {
        std::unique_ptr<TFormCARestrictedValuesEdit> editor(
            TFormOxBase::Create<TFormCARestrictedValuesEdit>(this, FValueType));
        QStringList given = FValues;
        // Empty entries are dropped from a copy, so the values a, empty, b reach the editor as a,
        // b. If the editor is cancelled, FValues still has all three.
        given.removeAll(QString());
        editor->SetValues(OxGetCommaText(given));
        if (editor->ShowModal() == mrOk)
            SetRestrictedValues(editor->GetValues());
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}
#include "moc_OxFormCAttribTypeEdit.cpp"
