/*
 * Keeps the choices of the reference-or-content dialog: the store mode and the template.
 * BuildTemplateMenu copies the template tree into menu entries and at the same time lists the
 * template ids in TemplateRQIds, and ChooseTemplate turns an entry's Tag back into an id through
 * that list. Tags therefore fit only the menu built last.
 */
#include "OxRefOrContentCore.h"

#include "OxMainActionTableTemplates.h"
#include "OxUCvServices.h"

#include <functional>

TOxRefOrContentCore::TOxRefOrContentCore(TOxAllRepositoriesContext* context)
    : FContext(context)
{
    if (TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr())
        TemplatesRepositoryId = controller->GetDefaultRepositoryId();
}

void TOxRefOrContentCore::SetStoreMode(int mode)
{
    FStoreMode = mode == smCopy || mode == smMultiparent ? mode : smReference;
}

QList<TOxRefTemplateMenuEntry> TOxRefOrContentCore::BuildTemplateMenu()
{
    // The constructor leaves the id empty when there is no controller yet, so it is asked for
    // again here.
    if (TemplatesRepositoryId.isEmpty()) {
        if (TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr())
            TemplatesRepositoryId = controller->GetDefaultRepositoryId();
    }
    TemplateRQIds.clear();
    const QList<TOxTemplateMenuEntry> templates = OxCollectTemplates(FContext, TemplatesRepositoryId);
    // A std::function, because the lambda has to call itself for sub-menus.
    std::function<QList<TOxRefTemplateMenuEntry>(const QList<TOxTemplateMenuEntry>&)> convert
        = [&](const QList<TOxTemplateMenuEntry>& entries) {
              QList<TOxRefTemplateMenuEntry> menu;
              for (const TOxTemplateMenuEntry& entry : entries) {
                  TOxRefTemplateMenuEntry item;
                  item.Caption = entry.Caption;
                  item.ItemType = entry.ItemType;
                  if (entry.IsSubMenu) {
                      item.Children = convert(entry.Children);
                  } else {
                      // The tag is read before the append, so it is the index the id is about to
                      // get. For A, a sub-menu of B and C, then D, the tags are 0, 1, 2 and 3; the
                      // sub-menu keeps -1 and takes no number.
                      item.Tag = int(TemplateRQIds.size());
                      TemplateRQIds.append(entry.ItemId);
                  }
                  menu.append(item);
              }
              return menu;
          };
    return convert(templates);
}

void TOxRefOrContentCore::ChooseTemplate(int tag)
{
    // With an unusable tag, such as a sub-menu's -1, the earlier choice stays.
    if (tag >= 0 && tag < TemplateRQIds.size())
        SelectedTemplateRQId = TemplateRQIds.at(tag);
}
