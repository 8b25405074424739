/*
 * Fills, checks and stores the settings of a discussion server as a property page edits them.
 * Initialize loads them from the existing item or, for a new server, from defaults and the user's
 * identity. The two Validate methods clean the fields in place and name the box to correct; Save
 * does not call them, so they belong before it. Save writes the fields, commits, and then keeps
 * the identity for later servers. Whether the server is new is worked out afresh from RelshipRQId
 * each time, which is why Save sets that id after making an item.
 */
#include "OxUDiscServerProps.h"

#include "OxDataModule.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxNNTP.h"
#include "OxUBaseCmdH.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMainCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"
#include "OxUUserProfile.h"

namespace {

constexpr int CmdErrSetup = 300;
const QString DefaultPort = QStringLiteral("119");

QString NoParentText()
{
    return QStringLiteral("ParentItemRQId must be assigned when creating a new discussion server.");
}

// Returns false in each case, so that a check can show its message, set the focus and end in one
// return statement.
bool Refuse(TOxDiscServerField& focus, TOxDiscServerField field, const QString& text, TOxMsgDlgType type = mtWarning)
{
    OxMessageDlg(text, type, mbOK);
    focus = field;
    return false;
}

// Callers dereference the result unchecked, so an empty id is thrown as a command error and an
// unknown parent goes to RaiseItemNotFound instead of coming back as null.
std::shared_ptr<IOxCvItem> ParentItem(const TOxRQId& parentId)
{
    if (parentId.EntityId.isEmpty())
        throw EOxCmdHException(NoParentText(), CmdErrSetup);
    auto parent = FindItem(parentId);
    if (!parent)
        RaiseItemNotFound(parentId);
    return parent;
}

bool QueryInvalidEmail()
{
    return OxMessageDlg(GetLocalizedText(1340,
                            QStringLiteral("The specified e-mail address does not appear to be valid, do you want to "
                                           "use it anyway?")),
               mtWarning, mbYes | mbNo)
        == mrYes;
}

} // namespace

namespace {

// A function-local static is built on first use, so the reader can be set or asked for without
// depending on the order in which globals are initialised.
std::function<TOxUserProfile()>& ProfileReader()
{
    static std::function<TOxUserProfile()> reader;
    return reader;
}

} // namespace

void OxDiscSetProfileReader(std::function<TOxUserProfile()> reader)
{
    ProfileReader() = std::move(reader);
}

TOxDiscIdentity OxDiscGetUserIdentity()
{
    return OxDiscGetUserIdentity(CmdHandler(chkDiscussions));
}

// Name and e-mail address fall back separately: with a stored name but no address, only the
// address comes from the profile. Reply address and organization have no fallback and may stay
// empty. A null handler leaves the name and address to the profile.
TOxDiscIdentity OxDiscGetUserIdentity(TOxBaseCmdH* handler)
{
    TOxDiscIdentity identity;
    if (handler) {
        identity.FullName = handler->Settings.GetValue(QStringLiteral("UserFullName"));
        identity.EmailAddress = handler->Settings.GetValue(QStringLiteral("UserEMailAddress"));
        identity.ReplyAddress = handler->Settings.GetValue(QStringLiteral("UserReplyAddress"));
        identity.Organization = handler->Settings.GetValue(QStringLiteral("UserOrganization"));
    }
    if (!identity.FullName.isEmpty() && !identity.EmailAddress.isEmpty())
        return identity;
    TOxUserProfile profile;
    // An installed reader takes precedence over the data module's copy; with neither, the profile
    // stays empty.
    if (ProfileReader())
        profile = ProfileReader()();
    else if (TDM1* module = DM1())
        profile = { module->UserFirstName, module->UserLastName, module->UserEMail };
    if (identity.FullName.isEmpty())
        identity.FullName = OxUserFullName(OxTrimLow(profile.FirstName), OxTrimLow(profile.LastName));
    if (identity.EmailAddress.isEmpty())
        identity.EmailAddress = profile.Email;
    return identity;
}

void OxDiscSetUserIdentity(const TOxDiscIdentity& identity)
{
    TOxBaseCmdH* handler = CmdHandler(chkDiscussions);
    if (!handler)
        return;
    handler->Settings.SetValue(QStringLiteral("UserFullName"), identity.FullName);
    handler->Settings.SetValue(QStringLiteral("UserEMailAddress"), identity.EmailAddress);
    handler->Settings.SetValue(QStringLiteral("UserReplyAddress"), identity.ReplyAddress);
    handler->Settings.SetValue(QStringLiteral("UserOrganization"), identity.Organization);
    handler->SaveSettings();
}

bool OxDiscIsValidPort(const QString& text, quint16* port)
{
    // The box takes five digits; 0 and anything above 65535 name no port a
    // connection can reach (65536 would wrap to 0, 70000 to 4464).
    if (text.isEmpty() || text.size() > 5)
        return false;
    // isDigit also accepts digits of other scripts, hence the ASCII limit. Signs and blanks must
    // fail here, because toInt would take "+119" or " 119".
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    // Five ASCII digits give at most 99999, so the conversion cannot overflow an int.
    const int number = text.toInt();
    if (number < 1 || number > 65535)
        return false;
    // Written only on success; after a refusal the caller's variable keeps its old value.
    if (port)
        *port = quint16(number);
    return true;
}

// An id that leads to no discussion server gives null, which makes IsNew true and lets Save create
// an item.
std::shared_ptr<IOxCvItem> TOxDiscServerProps::GetServerItem() const
{
    if (RelshipRQId.EntityId.isEmpty())
        return nullptr;
    auto relationship = FindRelship(RelshipRQId);
    if (!relationship)
        return nullptr;
    auto item = FindItem(relationship->GetToItemRQId());
    return item && item->GetItemType() == OxItemTypeDiscServer ? item : nullptr;
}

void TOxDiscServerProps::Initialize()
{
    if (auto item = GetServerItem()) {
        auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get());
        Caption.clear();
        FullName = server->GetFullName();
        Organization = server->GetOrganization();
        EmailAddress = server->GetEmailAddr();
        ReplyAddress = server->GetReplyAddr();
        Host = server->GetHost();
        Port = server->GetPort();
        RequiresLogon = server->GetRequiresLogon();
        // Without logon the credentials are blanked here and again in Save, so switching logon off
        // and saving also erases the stored ones.
        AccountName = RequiresLogon ? server->GetUserName() : QString();
        Password = RequiresLogon ? server->GetPassword() : QString();
        return;
    }
    // Fetched before a field is changed, so an unset parent id raises its error with the object
    // left as it was.
    auto parent = ParentItem(ParentItemRQId);
    Caption = MakeChildCaptionUnique(
        *parent, GetLocalizedText(1307, QStringLiteral("New Discussion Server")), OxNaturesHolding, nullptr);
    Host.clear();
    Port = DefaultPort;
    RequiresLogon = false;
    AccountName.clear();
    Password.clear();
    const TOxDiscIdentity identity = OxDiscGetUserIdentity();
    FullName = identity.FullName;
    EmailAddress = identity.EmailAddress;
    ReplyAddress = identity.ReplyAddress;
    Organization = identity.Organization;
}

// The four fields are trimmed before the first check, so they stay trimmed even after a refusal.
// The checks stop at the first one that fails. An empty name or address is refused outright, while
// an odd-looking address is only asked about and passes if the user insists.
bool TOxDiscServerProps::ValidatePersonalInfo(TOxDiscServerField& focus)
{
    focus = dsfNone;
    Caption = TrimText(Caption);
    FullName = TrimText(FullName);
    EmailAddress = TrimText(EmailAddress);
    ReplyAddress = TrimText(ReplyAddress);
    if (StandAlone) {
        if (Caption.isEmpty())
            return Refuse(focus, dsfCaption,
                GetLocalizedText(
                    1337, QStringLiteral("Please enter a friendly name for this server. It cannot be empty")));
        // An existing server's caption is the item-properties dialog's.
        if (IsNew() && !IsChildCaptionUnique(*ParentItem(ParentItemRQId), Caption, OxNaturesHolding, nullptr))
            return Refuse(focus, dsfCaption,
                GetLocalizedText(319, QStringLiteral("Another sibling item has the same name, please choose another one.")),
                mtError);
    }
    if (FullName.isEmpty())
        return Refuse(focus, dsfFullName, GetLocalizedText(1338, QStringLiteral("Please enter your name.")));
    if (EmailAddress.isEmpty())
        return Refuse(
            focus, dsfEmailAddress, GetLocalizedText(1339, QStringLiteral("Please enter a valid e-mail address.")));
    if (!IsValidEmailAddress(EmailAddress) && !QueryInvalidEmail()) {
        focus = dsfEmailAddress;
        return false;
    }
    // The reply address is optional: left empty, it passes without a question.
    if (!ReplyAddress.isEmpty() && !IsValidEmailAddress(ReplyAddress) && !QueryInvalidEmail()) {
        focus = dsfReplyAddress;
        return false;
    }
    return true;
}

// Host is replaced by what ExtractUrlHost makes of it, and the checks and a later Save work on
// that value. Account name and password are looked at only when logon is required.
bool TOxDiscServerProps::ValidateServerInfo(
    TOxDiscServerField& focus, bool passwordTyped, const std::function<bool()>& confirmPassword)
{
    focus = dsfNone;
    Host = ExtractUrlHost(TrimText(Host));
    AccountName = TrimText(AccountName);
    if (Host.isEmpty())
        return Refuse(focus, dsfHost, GetLocalizedText(1341, QStringLiteral("Please enter a valid NNTP server.")));
    if (!IsValidHostName(Host)
        && OxMessageDlg(GetLocalizedText(1342,
                            QStringLiteral("The specified NNTP server does not appear to be valid, do you want to use "
                                           "it anyway?")),
               mtWarning, mbYes | mbNo)
            != mrYes) {
        focus = dsfHost;
        return false;
    }
    if (!OxDiscIsValidPort(Port))
        return Refuse(focus, dsfPort, GetLocalizedText(1343, QStringLiteral("Please enter a valid port.")));
    if (RequiresLogon) {
        if (AccountName.isEmpty())
            return Refuse(focus, dsfAccountName,
                GetLocalizedText(
                    1344, QStringLiteral("Please enter your account name for logging onto this server.")));
        // A typed password with no callback to confirm it counts as unconfirmed; the function is
        // tested first, since calling an empty std::function throws.
        if (passwordTyped && !(confirmPassword && confirmPassword())) {
            focus = dsfPassword;
            return false;
        }
    }
    return true;
}

// Both paths end in the same setters: an existing item is changed, a missing one is first created
// under ParentItemRQId. An exception on the way discards the pending updates, so item and fields
// are committed together or not at all.
bool TOxDiscServerProps::Save()
{
    const TOxRQId before = RelshipRQId;
    try {
        auto item = GetServerItem();
        if (!item) {
            auto parent = ParentItem(ParentItemRQId);
            std::shared_ptr<IOxCvRelationship> relationship;
            CreateChildItem(OxItemTypeDiscServer, parent, Caption, item, relationship);
            RelshipRQId = relationship->GetRQId();
        }
        auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get());
        if (!server)
            RaiseItemNotFound(item->GetRQId());
        server->SetFullName(FullName);
        server->SetOrganization(Organization);
        server->SetEmailAddr(EmailAddress);
        server->SetReplyAddr(ReplyAddress);
        server->SetHost(Host);
        server->SetPort(Port);
        server->SetRequiresLogon(RequiresLogon);
        server->SetUserName(RequiresLogon ? AccountName : QString());
        server->SetPassword(RequiresLogon ? Password : QString());
        // An imported server waits for its user to look at host and logon;
        // saving this page is that look.
        server->SetEnabled(true);
        CommitUpdates();
        // After the commit, so that a server that failed to save does not change the defaults for
        // new ones.
        OxDiscSetUserIdentity({ FullName, EmailAddress, ReplyAddress, Organization });
        return true;
    } catch (const std::exception& error) {
        // A server never made leaves no relationship to name.
        RelshipRQId = before;
        DiscardUpdates();
        ShowExceptionMessage(error);
        return false;
    }
}

// Tries the fields as they stand, without saving them. A bad port answers false before a
// connection is attempted, and an exception of whatever type also counts as a failed test.
bool TOxDiscServerProps::TestConnection() const
{
    TOxNNTP connection;
    connection.Host = TrimText(Host);
    quint16 port = 0;
    if (!OxDiscIsValidPort(Port, &port))
        return false;
    connection.Port = port;
    connection.ReadTimeout = TestTimeout;
    if (RequiresLogon) {
        connection.Username = AccountName;
        connection.Password = Password;
    }
    try {
        connection.Connect(TestTimeout);
        connection.Disconnect();
        return true;
    } catch (...) {
        return false;
    }
}
