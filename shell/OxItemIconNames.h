#pragma once

#include <QString>

// The freedesktop icon name of an item: the system folders by their fixed
// ids, every other item by its type. The screen takes the desktop theme's
// picture of that name, or its own.
QString OxItemIconName(int itemType, const QString& entityId = QString());
