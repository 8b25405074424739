#pragma once

#include "OxCvInclude.h"

#include <QString>

#include <functional>

// Which box a refused check hands the focus to.
enum TOxLocalReposField : quint8 { lrfNone, lrfName, lrfDBDirectory };

// The settings of a local repository item, new or existing, as the local
// repository dialog edits them: filled by Initialize, checked by Check (which
// asks and tells the user through the program's prompts) and written by Save
// as pending updates of the main context; the caller commits or discards.
class TOxLocalRepositoryProps {
public:
    // The holding relationship of the item edited; empty for a new one until
    // Save has made it.
    TOxRQId RelshipRQId;
    // The parent of a new repository item.
    TOxRQId ParentItemRQId;

    QString Title;
    QString Caption;
    QString Name;
    QString DBDirectory;
    QString LocalWorkDirectory;
    bool Enabled = true;

    // The user agreed to restart the program after the folder moved; the
    // caller closes the main window once the dialog has committed.
    bool RestartRequested = false;

    bool IsNew() const { return RelshipRQId.EntityId.isEmpty(); }
    // Raises the command errors of a missing relationship, parent or item.
    void Initialize();
    // Trims the texts; false when the settings are refused, with the box to
    // focus. Missing folders are made after the user's Yes.
    bool Check(TOxLocalReposField& focus);
    // Raises what the repositories controller refuses.
    void Save();
};

// Which box a refused server check hands the focus to.
enum TOxServerReposField : quint8 { srfNone, srfName, srfHostName, srfPort, srfReadTimeout, srfWorkDir, srfBrowse };

// The settings of a server repository item, new or existing, as the server
// repository dialog edits them; the numbers stay the texts of their boxes
// until the check has read them.
class TOxServerRepositoryProps {
public:
    static constexpr qint32 DefaultPort = 65102;
    static constexpr qint32 DefaultReadTimeout = 60000;
    static constexpr qint32 MinReadTimeout = 30000;

    TOxRQId RelshipRQId;
    TOxRQId ParentItemRQId;

    QString Title;
    QString Caption;
    QString Name;
    QString HostName;
    QString Port;
    QString ReadTimeout;
    bool Encrypt = false;
    QString UserName;
    QString Password;
    QString LocalWorkDirectory;
    bool Enabled = true;

    bool IsNew() const { return RelshipRQId.EntityId.isEmpty(); }
    void Initialize();
    // The password kept in the item; empty for a new one.
    QString StoredPassword();
    bool Check(TOxServerReposField& focus);
    // Saves the settings as pending updates; an open repository whose
    // settings were modified drops its caches and the main session.
    void Save(bool modified);
    // Logs on with the boxes' host, port, user and password and reads the
    // service information; raises what the agent raises.
    void TestConnection();
};

// At least 30000 ms: false after showing why not.
bool OxCheckReadTimeout(const QString& text);
// A port the transport can reach (0 to 65535): false after showing why not.
bool OxCheckServerPort(const QString& text);

// The error of a folder chosen that is the user's documents folder itself;
// empty when it is another folder.
QString OxDocumentsFolderRefusal(const QString& folder);
