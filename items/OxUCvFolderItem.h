#pragma once

#include "OxUCvItem.h"

// Code that needs a folder asks an item for this interface
// (std::dynamic_pointer_cast<IOxCvFolderItem>) and treats the item as "not a
// folder" when the cast answers null. It adds nothing to IOxCvItem; the
// object behind it is the same one as behind the item's IOxCvItem.
class IOxCvFolderItem {
public:
    virtual ~IOxCvFolderItem() = default;
};

// The plain container of the item tree: the common item fields alone.
class TOxCvFolderItem : public TOxCvItem, public IOxCvFolderItem {
public:
    static constexpr quint8 ItemTypeCode = 0;
    // The image the views show while ImageIndex is -1.
    static constexpr qint32 DefaultDisplayImageIndex = 1;

    // Children sorted by caption (children sort style 1) until the item is
    // loaded or copied; neither loaded nor modified.
    TOxCvFolderItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    QString GetXMLTagName() const override;
    // The base's element, then an empty "Derived"/"FolderItem" (the out
    // element). Reading is the base's: the class of an imported item follows
    // its "itemType".
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
};

// Registers the folder class for item type 0 (replacing an earlier class).
void RegisterCvFolderItemClass();
