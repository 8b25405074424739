/*
 * Asks for a user name and password in a modal form and reports the choice through its modal
 * result. The caller sets the address and any known values, shows the form and reads the getters
 * after mrOk. The widgets themselves hold the state; only the address is kept separately. The
 * constructor builds the controls without captions, apart from the buttons, and InitializeForm
 * supplies the localized texts.
 */
#include "OxFormWebLogin.h"

#include "OxLocalize.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

TFormWebLogin::TFormWebLogin(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormWebLogin"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    // The title, description and field labels have no member pointers. InitializeForm finds them
    // by these object names and uses the result unchecked, so a name must be changed in both
    // places.
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(this);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);
    FGroup = new QGroupBox(this);
    FGroup->setObjectName(QStringLiteral("gb"));
    auto* form = new QFormLayout(FGroup);
    FUserName = new QComboBox(FGroup);
    FUserName->setObjectName(QStringLiteral("cboUserName"));
    FUserName->setEditable(true);
    FPassword = new QLineEdit(FGroup);
    FPassword->setObjectName(QStringLiteral("edPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    auto* userLabel = new QLabel(FGroup);
    userLabel->setObjectName(QStringLiteral("lblUserName"));
    auto* passwordLabel = new QLabel(FGroup);
    passwordLabel->setObjectName(QStringLiteral("lblPassword"));
    form->addRow(userLabel, FUserName);
    form->addRow(passwordLabel, FPassword);
    FStoreLogin = new QCheckBox(FGroup);
    FStoreLogin->setObjectName(QStringLiteral("cbxStoreLogin"));
    FStoreLogin->setChecked(true);
    form->addRow(FStoreLogin);
    layout->addWidget(FGroup);
    auto* buttons = new QDialogButtonBox(this);
    auto* login = buttons->addButton(QStringLiteral("&Login"), QDialogButtonBox::AcceptRole);
    login->setObjectName(QStringLiteral("btnLogin"));
    // The default button lets Enter in the password field confirm the form.
    login->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    // Each button sets the modal result itself; the accepted and rejected signals of the button
    // box are not connected.
    connect(login, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TFormWebLogin::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1430, QStringLiteral("Login")));
    findChild<QLabel*>(QStringLiteral("dlgTitle"))->setText(GetLocalizedText(1431, QStringLiteral("User Credentials")));
    findChild<QLabel*>(QStringLiteral("dlgDescription"))
        ->setText(GetLocalizedText(1432,
            QStringLiteral("Please provide the necessary authentication information to access the requested resource.")));
    FGroup->setTitle(GetLocalizedText(1433, QStringLiteral("Login Information")));
    findChild<QLabel*>(QStringLiteral("lblUserName"))->setText(GetLocalizedText(1434, QStringLiteral("Username:")));
    findChild<QLabel*>(QStringLiteral("lblPassword"))->setText(GetLocalizedText(1435, QStringLiteral("Password:")));
    FStoreLogin->setText(GetLocalizedText(1436, QStringLiteral("Remember my login information")));
}

void TFormWebLogin::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // Runs on every show, not just the first. A user name filled in beforehand is selected, so
    // typing replaces it.
    FUserName->setFocus();
    if (FUserName->lineEdit())
        FUserName->lineEdit()->selectAll();
}

void TFormWebLogin::SetUrl(const QString& url)
{
    // InitializeForm writes the same two captions, so the address must be set after it to stay
    // visible. The host leaves out scheme, port and path, and is empty when the text has no scheme
    // to parse it by.
    FUrl = url;
    setWindowTitle(url);
    FGroup->setTitle(QUrl(url).host());
}

QString TFormWebLogin::GetUserName() const
{
    return TrimText(FUserName->currentText());
}

void TFormWebLogin::SetUserName(const QString& userName)
{
    // Changes only the editable text; no entry is added to the drop-down list.
    FUserName->setEditText(userName);
}

QString TFormWebLogin::GetPassword() const
{
    return TrimText(FPassword->text());
}

void TFormWebLogin::SetPassword(const QString& password)
{
    FPassword->setText(password);
}

bool TFormWebLogin::GetStoreLogin() const
{
    return FStoreLogin->isChecked();
}

void TFormWebLogin::SetStoreLogin(bool store)
{
    FStoreLogin->setChecked(store);
}

void TFormWebLogin::SetStoreLoginVisible(bool visible)
{
    // Hiding the box leaves its check mark alone, so GetStoreLogin still returns true if the
    // initial state was never changed.
    FStoreLogin->setVisible(visible);
}
#include "moc_OxFormWebLogin.cpp"
