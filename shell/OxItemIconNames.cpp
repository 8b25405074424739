#include "OxItemIconNames.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"


QString OxItemIconName(int itemType, const QString& entityId)
{
    struct TSystemFolder {
        QLatin1String Id;
        QString Icon;
    };
    static const TSystemFolder systemFolders[] = {
        { OxRootItemId, QStringLiteral("user-home") },
        { OxAdministrationFolderId, QStringLiteral("preferences-system") },
        { OxDeletedItemsFolderId, QStringLiteral("user-trash") },
        { OxSearchesFolderId, QStringLiteral("folder-saved-search") },
        { OxLockedItemsFolderId, QStringLiteral("folder-locked") },
        { OxTemplatesFolderId, QStringLiteral("folder-templates") },
        { OxUnfiledItemsFolderId, QStringLiteral("folder-documents") },
    };
    // Compared in place: a list asks for every row it shows, and an id
    // upper-cased for a hash look-up costs a text of its own each time.
    for (const TSystemFolder& folder : systemFolders)
        if (entityId.size() == folder.Id.size() && entityId.compare(folder.Id, Qt::CaseInsensitive) == 0)
            return folder.Icon;
    switch (itemType) {
    case OxItemTypeFolder:
        return QStringLiteral("folder");
    case OxItemTypeFile:
        return QStringLiteral("text-html");
    case OxItemTypeNote:
        return QStringLiteral("text-x-generic");
    case OxItemTypeTask:
        return QStringLiteral("x-office-calendar");
    case OxItemTypeDiscServer:
        return QStringLiteral("network-server");
    case OxItemTypeDiscGroup:
        return QStringLiteral("folder-remote");
    case OxItemTypeDiscPosting:
        return QStringLiteral("mail-message");
    case OxItemTypeAlarm:
        return QStringLiteral("alarm-symbolic");
    case OxItemTypeReferenceFormat:
        return QStringLiteral("format-text-bold");
    case OxItemTypeEmail:
        return QStringLiteral("mail-message");
    case OxItemTypeCAttribType:
    case OxItemTypeCAttribSetType:
        return QStringLiteral("document-properties");
    case OxItemTypeLocalRepository:
        return QStringLiteral("drive-harddisk");
    case OxItemTypeServerRepository:
        return QStringLiteral("network-server");
    case OxItemTypeDirWatcher:
        return QStringLiteral("folder-open");
    case OxItemTypeSearch:
        return QStringLiteral("system-search");
    default:
        return QStringLiteral("text-x-generic");
    }
}
