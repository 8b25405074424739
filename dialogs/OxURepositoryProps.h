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

    // Asked to close the program after the user agreed to restart it.
    std::function<void()> OnRequestClose;

    bool IsNew() const { return RelshipRQId.EntityId.isEmpty(); }
    // Raises the command errors of a missing relationship, parent or item.
    void Initialize();
    // Trims the texts; false when the settings are refused, with the box to
    // focus. Missing folders are made after the user's Yes.
    bool Check(TOxLocalReposField& focus);
    // Raises what the repositories controller refuses.
    void Save();
};

// The error of a folder chosen that is the user's documents folder itself;
// empty when it is another folder.
QString OxDocumentsFolderRefusal(const QString& folder);
