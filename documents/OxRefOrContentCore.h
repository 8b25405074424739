#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QString>

class TOxAllRepositoriesContext;

// One entry of the template menu: a template (Tag: its index in
// TemplateRQIds) or a sub-menu of them (Tag -1).
struct TOxRefTemplateMenuEntry {
    QString Caption;
    quint8 ItemType = 0;
    int Tag = -1;
    QList<TOxRefTemplateMenuEntry> Children;

    bool IsSubMenu() const { return Tag < 0; }
};

// The rules of the reference-or-content dialog (TFormRefOrContent) without a
// screen: what the new item holds, and the template whose attribute sets it
// receives.
class TOxRefOrContentCore {
public:
    // What the new item holds.
    enum { smReference = 0, smCopy = 1, smMultiparent = 2 };

    // TemplatesRepositoryId starts as the default repository's id.
    explicit TOxRefOrContentCore(TOxAllRepositoriesContext* context);

    // Any value but the three selects the reference.
    void SetStoreMode(int mode);
    int GetStoreMode() const { return FStoreMode; }

    // The repository whose "Templates" folder is offered.
    QString TemplatesRepositoryId;
    // The chosen template; null when none.
    TOxRQId SelectedTemplateRQId;
    // The templates of the menu last built, by Tag.
    QList<TOxRQId> TemplateRQIds;

    // The menu built anew from the "Templates" folder: a template with
    // children becomes a sub-menu (a discussion group stays a template).
    // Raises the item-not-found error when the folder is missing.
    QList<TOxRefTemplateMenuEntry> BuildTemplateMenu();
    // Choosing a menu entry; a Tag outside TemplateRQIds is ignored.
    void ChooseTemplate(int tag);

private:
    TOxAllRepositoriesContext* FContext;
    int FStoreMode = smReference;
};
