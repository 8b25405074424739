#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class IOxCvItem;

// An item's icon by its item type (never the image index it stores, which
// numbers another image list): the desktop theme's picture of its
// freedesktop name (OxItemIconName), or the program's own drawing of it
// where the theme has none (or there is no theme, as on the offscreen
// platform).
QIcon OxItemIcon(int itemType, const QString& entityId = QString());
// The picture the navigation tree shows for the item.
QIcon OxItemIconOf(const IOxCvItem& item);
// The theme's picture of the icon name, or the program's drawing of it.
QIcon OxNamedItemIcon(const QString& name);
// The program's own drawing of an icon name; null for a name it does not draw.
QIcon OxDrawnIcon(const QString& name);
// The pictures of the item types 0 to 16, by item type, for the lists.
QList<QPixmap> OxItemTypeImages(int size = 16);
