#pragma once

#include "OxUNavTreeList.h"

#include <QList>
#include <QString>

// The hoisted trees: each a record of the data module's tree list, rooted at
// the item a relationship holds, shown in a tab of its own. The UI gives each
// record its view and tab sheet, which the record then owns.
class TOxHoists {
public:
    TOxHoists(TOxNavTreeList& list, TOxNavTreeSource& source);

    // Registers and fills a tree for the relationship's item; a relationship
    // hoisted already answers its record. Raises the item-not-found error
    // (EOxCmdHException 104) when the relationship cannot be found.
    TOxNavTreeRec* Hoist(const TOxRQId& relshipId);
    // The hoists in the order they were opened (the top tree is not one).
    QList<TOxNavTreeRec*> Records() const;
    TOxNavTreeRec* RecordOfTab(const QObject* tabSheet) const;
    // Unregisters the tree; its view and tab go with it.
    void Close(TOxNavTreeRec* rec);
    // A tab became active: a tree marked for a rebuild is filled again from
    // its root item, or emptied when that item is gone.
    void TabActivated(TOxNavTreeRec* rec);

    // Caption and hint of a hoist's tab for a relationship's caption.
    static void TabCaption(const QString& caption, QString& shown, QString& hint)
    {
        OxHoistTabCaption(caption, shown, hint);
    }

private:
    TOxNavTreeList& FList;
    TOxNavTreeSource& FSource;
};
