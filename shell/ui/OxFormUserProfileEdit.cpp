/*
 * Lets the user edit a first name, last name and e-mail address in a modal dialog and stores the
 * result in the settings. EditUserProfile drives it: it fills the fields, shows the form and, on
 * OK, reads them back. While the form is open the line edits are the only copy of the profile, so
 * SetProfile has to run before Initialize, which picks its description from them. Initialize and
 * Validate are reached through the hooks of the base dialog's configuration.
 */
#include "OxFormUserProfileEdit.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUMainSettings.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TFormUserProfileEdit::TFormUserProfileEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormUserProfileEdit"));
    auto* layout = new QVBoxLayout(Body());
    FTitle = new QLabel(Body());
    FTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FDescription = new QLabel(Body());
    FDescription->setObjectName(QStringLiteral("lblDescription"));
    FDescription->setWordWrap(true);
    layout->addWidget(FTitle);
    layout->addWidget(FDescription);
    auto* fields = new QFormLayout;
    FFirstLabel = new QLabel(Body());
    FLastLabel = new QLabel(Body());
    FEmailLabel = new QLabel(Body());
    // The edits are created in the order first name, last name, e-mail because Qt's default tab
    // order follows creation.
    FFirstName = new QLineEdit(Body());
    FFirstName->setObjectName(QStringLiteral("EdFirstName"));
    FLastName = new QLineEdit(Body());
    FLastName->setObjectName(QStringLiteral("EdLastName"));
    FEmail = new QLineEdit(Body());
    FEmail->setObjectName(QStringLiteral("EdEmail"));
    fields->addRow(FFirstLabel, FFirstName);
    fields->addRow(FLastLabel, FLastName);
    fields->addRow(FEmailLabel, FEmail);
    layout->addLayout(fields);
    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { Validate(allow); };
    setMinimumWidth(420);
}

void TFormUserProfileEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(QStringLiteral("User Profile Editor"));
    FTitle->setText(GetLocalizedText(1423, QStringLiteral("User Profile Settings")));
    FDescription->setText(
        GetLocalizedText(1424, QStringLiteral("Use this form to view and change your profile settings.")));
    FFirstLabel->setText(GetLocalizedText(1426, QStringLiteral("First Name:")));
    FLastLabel->setText(GetLocalizedText(1427, QStringLiteral("Last Name:")));
    FEmailLabel->setText(GetLocalizedText(1428, QStringLiteral("Email:")));
}

void TFormUserProfileEdit::SetProfile(const TOxUserProfile& profile)
{
    FFirstName->setText(profile.FirstName);
    FLastName->setText(profile.LastName);
    FEmail->setText(profile.Email);
}

TOxUserProfile TFormUserProfileEdit::Profile() const
{
    // The initializers are positional and must follow the member order of TOxUserProfile.
    return { OxTrimLow(FFirstName->text()), OxTrimLow(FLastName->text()), OxTrimLow(FEmail->text()) };
}

QString TFormUserProfileEdit::FullName() const
{
    const TOxUserProfile profile = Profile();
    return OxUserFullName(profile.FirstName, profile.LastName);
}

void TFormUserProfileEdit::Initialize()
{
    // setMaxLength also cuts text that is already in the field: a stored first name of 60
    // characters shrinks to 49 here, before Profile() reads it below.
    FFirstName->setMaxLength(49);
    FLastName->setMaxLength(49);
    FEmail->setMaxLength(250);
    const TOxUserProfile profile = Profile();
    QString description;
    // Profile() trims, so fields holding only blanks count as empty and get the description for a
    // new profile.
    if (profile.FirstName.isEmpty() && profile.LastName.isEmpty() && profile.Email.isEmpty())
        description = GetLocalizedText(1425, OxUserProfileDescription({}, {}, {}));
    else
        description = GetLocalizedText(1424, OxUserProfileDescription(QStringLiteral("-"), {}, {}));
    FDescription->setText(description.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The new description may wrap to a different number of lines, so the size is computed after
    // the text is set.
    adjustSize();
    // The buttons come first in the focus chain; a user starts typing the name.
    FFirstName->setFocus();
}

void TFormUserProfileEdit::Validate(bool& allow)
{
    // Writing the trimmed values back shows the user exactly what Profile() will return for
    // storing.
    const TOxUserProfile profile = Profile();
    SetProfile(profile);
    // With a valid address allow keeps the value the caller gave it. An empty address does not
    // pass this test and leads to the question as well.
    if (!profile.Email.isEmpty() && IsValidEmailAddress(profile.Email))
        return;
    // Only Yes lets the dialog go on; any other answer sets allow to false.
    allow = OxMessageDlg(GetLocalizedText(1429,
                             QStringLiteral("You have entered an email address which appears to be invalid.\r\n"
                                            "Do you wish to proceed with the current value?")),
                mtWarning, mbYes | mbNo)
        == mrYes;
}

bool EditUserProfile(TOxMainSettings& settings, QWidget* parent)
{
    // The form has to outlive ShowModal because its fields are read afterwards; the unique_ptr
    // frees it on both returns.
    std::unique_ptr<TFormUserProfileEdit> form(TFormOxBase::Create<TFormUserProfileEdit>(parent));
    form->SetProfile(ReadUserProfile(settings));
    if (form->ShowModal() != mrOk)
        return false;
    StoreUserProfile(settings, form->Profile());
    return true;
}
#include "moc_OxFormUserProfileEdit.cpp"
