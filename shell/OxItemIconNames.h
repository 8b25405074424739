#pragma once

#include <QString>

// The freedesktop icon name of an item: the system folders by their fixed
// ids, every other item by its type (or the image index it stores). The
// screen takes the desktop theme's picture of that name, or its own.
QString OxItemIconName(int imageIndex, const QString& entityId = QString());
