/*
 * Supplies the plain container of the item tree: a TOxCvItem without fields of its own, set apart
 * by its type code, its XML tag and the presets for sort style and display image.
 */
#include "OxUCvFolderItem.h"

#include "OxUExpImpInclude.h"

TOxCvFolderItem::TOxCvFolderItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
    FChildrenSortStyle = 1;
    FDisplayImageIndex = DefaultDisplayImageIndex;
}

quint8 TOxCvFolderItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvFolderItem::GetXMLTagName() const
{
    return QStringLiteral("FolderItem");
}

bool TOxCvFolderItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    // Nested in the base's element, which keeps the common attributes.
    outElement = OxAddDerivedElement(element, GetXMLTagName());
    return true;
}

void RegisterCvFolderItemClass()
{
    RegisterCvItemClass<TOxCvFolderItem>(TOxCvFolderItem::ItemTypeCode);
}
