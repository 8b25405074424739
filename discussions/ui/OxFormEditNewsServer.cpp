/*
 * Edits the properties of a news server, either in a dialog of its own or as two sheets in the
 * shared item properties dialog. FProps holds the values, checks them and saves them; the form
 * copies them into its boxes on opening and back before each check, test and save. For the shared
 * dialog the plug-in owns a form that is not shown itself, lends that form's panels to the sheets
 * and passes the dialog's calls on to it. FInitializing tells changes made by the code from those
 * of the user, so that loading or tidying a box does not count as an edit.
 */
#include "OxFormEditNewsServer.h"

#include "OxDlgConf.h"
#include "OxFormEditItemProperties.h"
#include "OxFormVerifyPassword.h"
#include "OxLocalize.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int HelpGeneral = 156;
constexpr int HelpServerInfo = 56;
const QString DefaultPort = QStringLiteral("119");

// Adds a labelled line to the layout and returns its box. The label can be handed out through
// caption for callers that must later enable or disable it together with the box.
QLineEdit* AddBox(QWidget* owner, QFormLayout* fields, const char* label, const char* box, const QString& text,
    QLabel** caption = nullptr)
{
    auto* edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(box));
    auto* name = new QLabel(text, owner);
    name->setObjectName(QString::fromLatin1(label));
    name->setBuddy(edit);
    fields->addRow(name, edit);
    if (caption)
        *caption = name;
    return edit;
}

QLabel* SectionLabel(const QString& text, const char* name, QWidget* owner)
{
    auto* label = new QLabel(text, owner);
    label->setObjectName(QString::fromLatin1(name));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Brings the page (of this form or of the dialog it lends its panels to)
// that holds the widget to the front.
void ShowPageOf(QWidget* widget)
{
    // QTabWidget keeps its pages inside a QStackedWidget of its own, so the page is the ancestor
    // whose parent is such a stack and whose grandparent is the tab widget. Looking it up from the
    // widget each time works for both homes of a panel. A widget outside any tab widget changes
    // nothing.
    for (QWidget* at = widget; at && at->parentWidget(); at = at->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(at->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs) {
            tabs->setCurrentWidget(at);
            return;
        }
    }
}

} // namespace

// Personal and server information each sit in a holder widget of their own, apart from the title
// and caption, so that AddPages can lift out just these two panels and leave the rest behind.
TFormServerProperties::TFormServerProperties(QWidget* parent)
    : TFormOxDlgBase(parent, true, true)
{
    setObjectName(QStringLiteral("FormServerProperties"));
    setWindowTitle(QStringLiteral("News Server Properties"));

    FPageGeneral = new QWidget(Pages());
    FPageGeneral->setObjectName(QStringLiteral("PageGeneral"));
    auto* general = new QVBoxLayout(FPageGeneral);
    FTitleHolder = new QWidget(FPageGeneral);
    FTitleHolder->setObjectName(QStringLiteral("pnlTitleHolder"));
    auto* title = new QVBoxLayout(FTitleHolder);
    title->setContentsMargins(0, 0, 0, 0);
    title->addWidget(SectionLabel(
        GetLocalizedText(1318, QStringLiteral("Discussions Server Properties")), "dlgTitle", FTitleHolder));
    auto* description = new QLabel(GetLocalizedText(1319,
                                       QStringLiteral("This page allows you to edit the properties of a new or "
                                                      "existing news server. You can specify personal information to "
                                                      "be used when accessing the server.")),
        FTitleHolder);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    title->addWidget(description);
    auto* serverName = new QLabel(
        GetLocalizedText(1320, QStringLiteral("Type the name by which you would like to refer to this server.")),
        FTitleHolder);
    serverName->setObjectName(QStringLiteral("lbServerName"));
    title->addWidget(serverName);
    FCaption = new QLineEdit(FTitleHolder);
    FCaption->setObjectName(QStringLiteral("edCaption"));
    serverName->setBuddy(FCaption);
    title->addWidget(FCaption);
    general->addWidget(FTitleHolder);

    FPersonalInfo = new QWidget(FPageGeneral);
    FPersonalInfo->setObjectName(QStringLiteral("pnlPersonalInfoHolder"));
    auto* personal = new QVBoxLayout(FPersonalInfo);
    personal->setContentsMargins(0, 0, 0, 0);
    personal->addWidget(SectionLabel(
        GetLocalizedText(1321, QStringLiteral("Personal Information")), "lbSecPersonalInfo", FPersonalInfo));
    auto* personalFields = new QFormLayout;
    FFullName = AddBox(
        FPersonalInfo, personalFields, "lbName", "edFullName", GetLocalizedText(1322, QStringLiteral("Name:")));
    FOrganization = AddBox(FPersonalInfo, personalFields, "lbOrganization", "edOrganization",
        GetLocalizedText(1323, QStringLiteral("Organization:")));
    FEmailAddress = AddBox(FPersonalInfo, personalFields, "lbEmailAddress", "edEmailAddress",
        GetLocalizedText(1324, QStringLiteral("E-mail address:")));
    FReplyAddress = AddBox(FPersonalInfo, personalFields, "lbReplyAddress", "edReplyAddress",
        GetLocalizedText(1325, QStringLiteral("Reply address:")));
    personal->addLayout(personalFields);
    personal->addStretch(1);
    general->addWidget(FPersonalInfo, 1);
    Pages()->addTab(FPageGeneral, GetLocalizedText(1332, QStringLiteral("General")));

    FPageServerInfo = new QWidget(Pages());
    FPageServerInfo->setObjectName(QStringLiteral("PageServerInfo"));
    auto* serverPage = new QVBoxLayout(FPageServerInfo);
    FServerInfo = new QWidget(FPageServerInfo);
    FServerInfo->setObjectName(QStringLiteral("pnlServerInfoHolder"));
    auto* server = new QVBoxLayout(FServerInfo);
    server->setContentsMargins(0, 0, 0, 0);
    server->addWidget(
        SectionLabel(GetLocalizedText(1326, QStringLiteral("Server Information")), "lbSecServerInfo", FServerInfo));
    auto* serverFields = new QFormLayout;
    FHostName = AddBox(
        FServerInfo, serverFields, "lbHostName", "edHostName", GetLocalizedText(1327, QStringLiteral("Host name:")));
    FPort = new QLineEdit(FServerInfo);
    FPort->setObjectName(QStringLiteral("edPort"));
    // Limits typing to five digits and does not judge the number itself; an empty box remains
    // possible while editing.
    FPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,5}")), FPort));
    FDefaultPort = new QPushButton(QStringLiteral("Use Default"), FServerInfo);
    FDefaultPort->setObjectName(QStringLiteral("btnDefaultPort"));
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(FPort);
    portRow->addWidget(FDefaultPort);
    portRow->addStretch(1);
    auto* portLabel = new QLabel(GetLocalizedText(1328, QStringLiteral("Port number:")), FServerInfo);
    portLabel->setObjectName(QStringLiteral("lbPortNumber"));
    portLabel->setBuddy(FPort);
    serverFields->addRow(portLabel, portRow);
    server->addLayout(serverFields);
    FRequiresLogon
        = new QCheckBox(GetLocalizedText(1329, QStringLiteral("This server requires me to log on")), FServerInfo);
    FRequiresLogon->setObjectName(QStringLiteral("chkRequiresLogon"));
    server->addWidget(FRequiresLogon);
    auto* logonFields = new QFormLayout;
    FAccountName = AddBox(FServerInfo, logonFields, "lbAccountName", "edAccountName",
        GetLocalizedText(1330, QStringLiteral("Account name:")), &FAccountLabel);
    FPassword = AddBox(FServerInfo, logonFields, "lbPassword", "edPassword",
        GetLocalizedText(1331, QStringLiteral("Password:")), &FPasswordLabel);
    FPassword->setEchoMode(QLineEdit::Password);
    server->addLayout(logonFields);
    FTestConnection = new QPushButton(QStringLiteral("Test Connection"), FServerInfo);
    FTestConnection->setObjectName(QStringLiteral("btnTestConnection"));
    auto* testRow = new QHBoxLayout;
    testRow->addStretch(1);
    testRow->addWidget(FTestConnection);
    server->addLayout(testRow);
    server->addStretch(1);
    serverPage->addWidget(FServerInfo);
    Pages()->addTab(FPageServerInfo, GetLocalizedText(1334, QStringLiteral("Server Info")));

    FOkButton->setText(QStringLiteral("&Ok"));
    FCancelButton->setText(QStringLiteral("&Cancel"));

    // textEdited comes only from the user's input, textChanged also from setText. The first
    // notifies the plug-in's dialog, the second marks the form as modified unless FInitializing is
    // set.
    for (QLineEdit* edit : { FCaption, FFullName, FOrganization, FEmailAddress, FReplyAddress, FHostName, FPort }) {
        connect(edit, &QLineEdit::textEdited, this, [this] { Editing(); });
        connect(edit, &QLineEdit::textChanged, this, [this] { Edited(); });
    }
    connect(FAccountName, &QLineEdit::textChanged, this, [this] { CredentialEdited(false); });
    connect(FPassword, &QLineEdit::textChanged, this, [this] { CredentialEdited(true); });
    connect(FHostName, &QLineEdit::textChanged, this, [this] { HostChanged(); });
    connect(FPort, &QLineEdit::textChanged, this, [this] { PortChanged(); });
    connect(FRequiresLogon, &QCheckBox::toggled, this, [this] {
        LogonChanged();
        Edited();
        Editing();
    });
    // Setting the text emits textChanged, which marks the form as modified and lets PortChanged
    // disable this button.
    connect(FDefaultPort, &QPushButton::clicked, this, [this] { FPort->setText(DefaultPort); });
    connect(FTestConnection, &QPushButton::clicked, this, [this] { TestConnection(); });

    // Runs only when the form is shown as a dialog; AddPages calls DlgConfigInitialize directly
    // and so leaves the form's own tabs alone.
    DlgConfig()->OnInitialize = [this](QObject*) {
        Pages()->setCurrentIndex(0);
        DlgConfigInitialize();
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { allow = DlgConfigValidate(); };
    DlgConfig()->OnUpdate = [this](QObject*) { DlgConfigUpdate(); };
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) { DlgConfigCancel(allow); };
    DlgConfig()->OnHelp = [this](QObject*, int page) {
        OxShowHelp(Pages()->widget(page) == FPageServerInfo ? HelpServerInfo : HelpGeneral);
    };
}

// Cancel gets its text again after the base call, so that this text is the one that stays.
void TFormServerProperties::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FCancelButton->setText(QStringLiteral("&Cancel"));
}

// With a plug-in the properties work as part of another dialog; a null plug-in switches them back
// to standing alone.
void TFormServerProperties::SetPlugIn(TOxDiscServerEditorPlugIn* plugIn)
{
    FPlugIn = plugIn;
    FProps.StandAlone = !plugIn;
}

// Loads the properties and shows them without marking the form as modified. An error is reported
// and the form stays open, with the flags and the cursor reset in either case.
void TFormServerProperties::DlgConfigInitialize()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FInitializing = true;
    try {
        // The limits come before the texts, so that setText already cuts to them.
        FAccountName->setMaxLength(TOxDiscServerProps::MaxCredentialLength);
        FPassword->setMaxLength(TOxDiscServerProps::MaxCredentialLength);
        FPasswordTyped = false;
        FProps.Initialize();
        WriteBoxes();
        FRequiresLogon->setChecked(FProps.RequiresLogon);
        // Called by hand because the signals fire only on a real change: a box that is unchecked
        // and stays unchecked emits no toggled, and the account fields would remain enabled.
        HostChanged();
        PortChanged();
        LogonChanged();
        if (FProps.IsNew()) {
            FCaption->setFocus();
            FCaption->selectAll();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpGeneral);
    }
    // Cleared last, after all the boxes have been written.
    FModified = false;
    FInitializing = false;
    QApplication::restoreOverrideCursor();
}

void TFormServerProperties::ReadBoxes()
{
    FProps.Caption = FCaption->text();
    FProps.FullName = FFullName->text();
    FProps.Organization = FOrganization->text();
    FProps.EmailAddress = FEmailAddress->text();
    FProps.ReplyAddress = FReplyAddress->text();
    FProps.Host = FHostName->text();
    FProps.Port = FPort->text();
    FProps.RequiresLogon = FRequiresLogon->isChecked();
    FProps.AccountName = FAccountName->text();
    FProps.Password = FPassword->text();
}

// Puts the earlier value of FInitializing back instead of clearing it, because DlgConfigInitialize
// calls this in the middle of its own loading and still has the logon box to set.
void TFormServerProperties::WriteBoxes()
{
    const bool initializing = FInitializing;
    FInitializing = true;
    FCaption->setText(FProps.Caption);
    FFullName->setText(FProps.FullName);
    FOrganization->setText(FProps.Organization);
    FEmailAddress->setText(FProps.EmailAddress);
    FReplyAddress->setText(FProps.ReplyAddress);
    FHostName->setText(FProps.Host);
    FPort->setText(FProps.Port);
    FAccountName->setText(FProps.AccountName);
    FPassword->setText(FProps.Password);
    FInitializing = initializing;
}

// Brings the box the check complained about to the front, with its text selected for typing over;
// dsfNone leaves the focus where it is.
void TFormServerProperties::Focus(TOxDiscServerField field)
{
    QLineEdit* box = nullptr;
    switch (field) {
    case dsfCaption:
        box = FCaption;
        break;
    case dsfFullName:
        box = FFullName;
        break;
    case dsfEmailAddress:
        box = FEmailAddress;
        break;
    case dsfReplyAddress:
        box = FReplyAddress;
        break;
    case dsfHost:
        box = FHostName;
        break;
    case dsfPort:
        box = FPort;
        break;
    case dsfAccountName:
        box = FAccountName;
        break;
    case dsfPassword:
        box = FPassword;
        break;
    case dsfNone:
        return;
    }
    // Switching the page would make DlgConfigPageChanging check the page being left, and so start
    // a second check inside the first. The flag lets this one switch pass.
    FShowingRefusal = true;
    ShowPageOf(box);
    FShowingRefusal = false;
    box->setFocus();
    box->selectAll();
}

// Checks the caption and the personal fields, then writes them back, since the check may have
// changed the values. An exception is shown and counts as a refusal; when no field was named, the
// focus goes to the caption.
bool TFormServerProperties::ValidatePersonalInfo()
{
    ReadBoxes();
    TOxDiscServerField focus = dsfNone;
    bool ok = false;
    try {
        ok = FProps.ValidatePersonalInfo(focus);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpGeneral);
    }
    // The boxes show the checked values without turning the form modified.
    FInitializing = true;
    FCaption->setText(FProps.Caption);
    FFullName->setText(FProps.FullName);
    FEmailAddress->setText(FProps.EmailAddress);
    FReplyAddress->setText(FProps.ReplyAddress);
    FInitializing = false;
    if (!ok)
        Focus(focus == dsfNone ? dsfCaption : focus);
    return ok;
}

// Checks host, port and logon data. FProps is told whether the password was typed since loading
// and gets a callback with which it can ask for the password once more. Host and account name are
// written back as the check left them.
bool TFormServerProperties::ValidateServerInfo()
{
    ReadBoxes();
    TOxDiscServerField focus = dsfNone;
    const bool ok = FProps.ValidateServerInfo(focus, FPasswordTyped, [this] { return ConfirmPassword(); });
    FInitializing = true;
    FHostName->setText(FProps.Host);
    FAccountName->setText(FProps.AccountName);
    FInitializing = false;
    if (!ok)
        Focus(focus);
    return ok;
}

// Has the user repeat the password in a small dialog; anything but its OK counts as not confirmed.
bool TFormServerProperties::ConfirmPassword()
{
    std::unique_ptr<TFormVerifyPassword> verify(TFormOxBase::Create<TFormVerifyPassword>(this));
    return verify->VerifyPassword(FPassword->text()) == mrOk;
}

// The server part is checked only after the personal part has passed, so that the user gets one
// refusal and one focused box at a time.
bool TFormServerProperties::DlgConfigValidate()
{
    return ValidatePersonalInfo() && ValidateServerInfo();
}

void TFormServerProperties::DlgConfigUpdate()
{
    ReadBoxes();
    // When nothing was saved, the form stays marked as modified.
    if (FProps.Save())
        FModified = false;
}

// Drops the pending updates of the main services and never holds the cancel back.
void TFormServerProperties::DlgConfigCancel(bool& allow)
{
    DiscardMainUpdates();
    allow = true;
}

void TFormServerProperties::Edited()
{
    if (!FInitializing)
        FModified = true;
}

// Tells the surrounding dialog that the user is changing something. It does nothing for a form
// standing alone, and the handler is tested first because it may be unset.
void TFormServerProperties::Editing()
{
    if (FInitializing)
        return;
    if (FPlugIn && FPlugIn->GetOnModified())
        FPlugIn->GetOnModified()(FPlugIn);
}

// Used by the account and password boxes in place of Edited and Editing. It also remembers that
// the password was touched, which the later check needs; DlgConfigInitialize resets that.
void TFormServerProperties::CredentialEdited(bool password)
{
    if (FInitializing)
        return;
    FModified = true;
    if (password)
        FPasswordTyped = true;
    Editing();
}

void TFormServerProperties::HostChanged()
{
    // A host of blanks only counts as empty, so there is nothing to test.
    FTestConnection->setEnabled(!FHostName->text().trimmed().isEmpty());
}

void TFormServerProperties::PortChanged()
{
    // Compares text, not numbers: "119" disables the button, "0119" leaves it enabled.
    FDefaultPort->setEnabled(FPort->text() != DefaultPort);
}

// Enables the account and password fields, with their labels, only while logging on is required.
// The texts stay in the boxes when the check mark goes, so setting it again brings them back.
void TFormServerProperties::LogonChanged()
{
    const bool on = FRequiresLogon->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> { FAccountLabel, FAccountName, FPasswordLabel, FPassword })
        widget->setEnabled(on);
    const QString frame = on
        ? QStringLiteral("QLineEdit { border: 1px solid palette(highlight); background: palette(base); }")
        : QStringLiteral("QLineEdit { border: 1px solid palette(dark); background: palette(button); }");
    FAccountName->setStyleSheet(frame);
    FPassword->setStyleSheet(frame + QStringLiteral(" QLineEdit { lineedit-password-character: 183; }"));
}

// Tests with the values in the boxes, saved or not. They must pass the server check first, which
// points at the wrong box itself and may ask for the password again.
void TFormServerProperties::TestConnection()
{
    if (!ValidateServerInfo())
        return;
    // Read again because the check has rewritten the host and account boxes.
    ReadBoxes();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = FProps.TestConnection();
    QApplication::restoreOverrideCursor();
    // Titled after the button, so that the box says what it answers.
    TOxPromptRequest request;
    // An ampersand marks the shortcut key on a button but would show as a plain character in a
    // window title.
    request.Caption = FTestConnection->text().remove(QLatin1Char('&'));
    request.Text = ok ? GetLocalizedText(1335, QStringLiteral("Connection OK"))
                      : GetLocalizedText(1336, QStringLiteral("Connection failed"));
    request.Type = mtInformation;
    request.Buttons = mbOK;
    OxPromptMessage(request);
}

// The form is made without an owner, so the plug-in deletes it in its destructor. It is told of
// its plug-in at once, before anything is loaded into it.
TOxDiscServerEditorPlugIn::TOxDiscServerEditorPlugIn()
    : FForm(TFormOxBase::Create<TFormServerProperties>(nullptr))
{
    FForm->SetPlugIn(this);
}

TOxDiscServerEditorPlugIn::~TOxDiscServerEditorPlugIn()
{
    delete FForm;
}

bool TOxDiscServerEditorPlugIn::GetModified()
{
    return FForm->Modified();
}

void TOxDiscServerEditorPlugIn::SetModified(bool modified)
{
    FForm->SetModified(modified);
}

void TOxDiscServerEditorPlugIn::InitializeEditorForm()
{
    FForm->InitializeForm();
}

// Takes part only when a single item is shown. Otherwise no sheets are added and the later calls
// for checking, saving and cancelling do nothing.
void TOxDiscServerEditorPlugIn::AddPages(QTabWidget* pageControl)
{
    if (!Single() || !pageControl)
        return;
    FPages = pageControl;
    // The form must know its relationship before it loads. ShowModal is never called on this form,
    // so the loading is started here.
    FForm->RelshipRQId() = *ItemIds->GetItem(0);
    FForm->DlgConfigInitialize();
    const auto addSheet = [pageControl](QWidget* panel, const char* name, const QString& caption) {
        auto* sheet = new QWidget(pageControl);
        sheet->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(sheet);
        // The sheet becomes the panel's parent and owner, while the form keeps using the boxes
        // through its pointers. A new parent hides a widget, hence the show after the tab is
        // added.
        panel->setParent(sheet);
        layout->addWidget(panel);
        layout->addStretch(1);
        pageControl->addTab(sheet, caption);
        panel->show();
        return sheet;
    };
    FPersonalSheet = addSheet(
        FForm->PersonalInfoPanel(), "tsPersonalInfo", GetLocalizedText(1333, QStringLiteral("Personal Info")));
    FServerSheet
        = addSheet(FForm->ServerInfoPanel(), "tsServerInfo", GetLocalizedText(1334, QStringLiteral("Server Info")));
    // Personal information comes to the front once both sheets are in place.
    pageControl->setCurrentWidget(FPersonalSheet);
}

bool TOxDiscServerEditorPlugIn::DlgConfigValidate()
{
    // Several items pass at once, because nothing of theirs was edited here.
    return !Single() || FForm->DlgConfigValidate();
}

void TOxDiscServerEditorPlugIn::DlgConfigUpdate()
{
    if (Single())
        FForm->DlgConfigUpdate();
}

void TOxDiscServerEditorPlugIn::DlgConfigCancel(bool& allow)
{
    allow = true;
    if (Single())
        FForm->DlgConfigCancel(allow);
}

// Leaving one of the two sheets checks it, and a refusal keeps the user there. Leaving other pages
// is allowed without a check, and so is any change before both sheets exist or while Focus is
// switching pages to show a refusal.
void TOxDiscServerEditorPlugIn::DlgConfigPageChanging(int oldPage, int, bool& allow)
{
    allow = true;
    if (!FPages || !FPersonalSheet || !FServerSheet || FForm->ShowingRefusal())
        return;
    QWidget* leaving = FPages->widget(oldPage);
    if (leaving == FPersonalSheet)
        allow = FForm->ValidatePersonalInfo();
    else if (leaving == FServerSheet)
        allow = FForm->ValidateServerInfo();
}

// Runs the dialog for a server below the given parent and hands back the relationship it ends
// with.
bool OxDiscEditServer(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId)
{
    std::unique_ptr<TFormServerProperties> form(TFormOxBase::Create<TFormServerProperties>(owner));
    form->ParentItemRQId() = parentId;
    if (form->ShowModal() != mrOk)
        return false;
    relshipId = form->RelshipRQId();
    // After OK the id is handed over in any case, but an empty one answers false, so true means
    // that there is a relationship to work with.
    return !relshipId.EntityId.isEmpty();
}

// Makes a new plug-in, and with it a new form, for each call, so no values carry over from one
// server to the next.
bool OxDiscShowServerProperties(QWidget* owner, const TOxRQIdList& relshipIds)
{
    return OxShowItemPropertiesDialog(owner, relshipIds, std::make_shared<TOxDiscServerEditorPlugIn>());
}

#include "moc_OxFormEditNewsServer.cpp"
