#pragma once

#include "OxCvInclude.h"
#include "OxUUserProfile.h"

#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;
class TOxBaseCmdH;

// The identity the user posts under: kept in the "Discussions" settings; the
// last one saved for a server becomes the default for new servers.
struct TOxDiscIdentity {
    QString FullName;
    QString EmailAddress;
    QString ReplyAddress;
    QString Organization;
};

// The settings of the discussion handler (the installed one when none is
// given), an empty name or e-mail address taken from the user's profile.
TOxDiscIdentity OxDiscGetUserIdentity();
TOxDiscIdentity OxDiscGetUserIdentity(TOxBaseCmdH* handler);
// Where that profile is read: the handler sets the main window's settings;
// unset, the data module's copy taken at start.
void OxDiscSetProfileReader(std::function<TOxUserProfile()> reader);
// Stores the four settings and saves them.
void OxDiscSetUserIdentity(const TOxDiscIdentity& identity);

// Which box a refused check hands the focus to.
enum TOxDiscServerField : quint8 {
    dsfNone,
    dsfCaption,
    dsfFullName,
    dsfEmailAddress,
    dsfReplyAddress,
    dsfHost,
    dsfPort,
    dsfAccountName,
    dsfPassword
};

// The settings of a discussion server item, new (under ParentItemRQId) or
// held by RelshipRQId, as the server property page edits them. The checks
// ask and tell the user through the program's prompts; Save writes and
// commits the main context.
class TOxDiscServerProps {
public:
    static constexpr int TestTimeout = 5000;
    static constexpr int MaxCredentialLength = 32;

    TOxRQId RelshipRQId;
    TOxRQId ParentItemRQId;
    // The page edits the caption (the item-properties dialog has its own).
    bool StandAlone = true;

    QString Caption;
    QString FullName;
    QString Organization;
    QString EmailAddress;
    QString ReplyAddress;
    QString Host;
    QString Port = QStringLiteral("119");
    bool RequiresLogon = false;
    QString AccountName;
    QString Password;

    // The server item held by RelshipRQId; null when none is set or the
    // item is no discussion server.
    std::shared_ptr<IOxCvItem> GetServerItem() const;
    bool IsNew() const { return !GetServerItem(); }
    // From the item, or the defaults of a new server with the user's
    // identity. Raises the command errors of a missing parent.
    void Initialize();
    // Each trims what it checks; false after telling the user why, with
    // the box to focus.
    bool ValidatePersonalInfo(TOxDiscServerField& focus);
    // confirmPassword asks for a password typed again; it runs only with
    // logon and only when asked for.
    bool ValidateServerInfo(
        TOxDiscServerField& focus, bool passwordTyped, const std::function<bool()>& confirmPassword);
    // Writes the item (made when new) and commits; then the identity. A
    // failure is reported and discarded.
    bool Save();
    // Connects (logging on with the account) within TestTimeout.
    bool TestConnection() const;
};

// A port the news connection can reach: digits only, 1 to 65535.
bool OxDiscIsValidPort(const QString& text, quint16* port = nullptr);
