#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QString>

class TOxAllRepositoriesContext;

// One entry of the "Item from Template" menu: a template item, or a folder of
// them shown as a sub-menu.
struct TOxTemplateMenuEntry {
    QString Caption;
    quint8 ItemType = 0;
    TOxRQId ItemId;
    bool IsSubMenu = false;
    QList<TOxTemplateMenuEntry> Children;
};

// The repository whose templates are offered for the item a navigation tree
// shows: a repository item stands for the repository it names.
QString OxTemplateRepositoryId(const TOxRQId& itemId, int itemType);

// The templates of the repository, read through the context: every holding
// child of its "Templates" folder in the order of the holding relationships;
// a child with children becomes a sub-menu, except a discussion group, which
// is a template itself. Raises the "item not found" error (104) when the
// repository has no "Templates" folder.
QList<TOxTemplateMenuEntry> OxCollectTemplates(TOxAllRepositoriesContext* context, const QString& repositoryId);
