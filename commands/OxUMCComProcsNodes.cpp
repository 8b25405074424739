/*
 * Works out when a drag expands a tree node and which cursor a dragged page tab shows; neither
 * routine keeps anything between calls.
 */
#include "OxUMCComProcsNodes.h"

#include "OxDMGlobalSettings.h"
#include "OxSettingsLocator.h"
#include "OxXMLStore.h"

#include <QtGlobal>

void LoadAutoExpandSettings(TDMLocators* locators, int desktopHoverMs, int desktopHoverWidth, int desktopHoverHeight,
    int& delay, int& width, int& height)
{
    // The floor applies to the desktop's value alone: 400 becomes 1500 and 2000 stays, while a
    // delay read from the settings below is not compared with it.
    delay = qMax(1500, desktopHoverMs);
    width = desktopHoverWidth > 0 ? desktopHoverWidth : 10;
    height = desktopHoverHeight > 0 ? desktopHoverHeight : 10;
    TOxXMLStore* store = locators ? locators->AppSettingsXmlStore : nullptr;
    // The outputs are already filled, so each early return leaves the desktop's values or their
    // fallbacks.
    if (!store || !store->IsOpen() || !locators->UILocator)
        return;
    QString path = locators->UILocator->GetFullPath();
    while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    TOxXMLKey* key = store->RootKey()->OpenKey(path, false);
    if (!key)
        return;
    key->TryReadInteger(QStringLiteral("AutoExpandDelay"), delay);
    key->TryReadInteger(QStringLiteral("AutoExpandWidth"), width);
    key->TryReadInteger(QStringLiteral("AutoExpandHeight"), height);
}

TOxTabDragCursor OxTabDragCursor(bool accepted, bool overTreeView, bool ctrl, bool shift)
{
    if (!accepted)
        return tdcDefault;
    if (!overTreeView)
        return tdcDrag;
    return ctrl && !shift ? tdcCopy : tdcLink;
}
