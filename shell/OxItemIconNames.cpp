#include "OxItemIconNames.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

#include <QHash>

QString OxItemIconName(int itemType, const QString& entityId)
{
    static const QHash<QString, QString> systemFolders {
        { QString(OxRootItemId), QStringLiteral("user-home") },
        { QString(OxAdministrationFolderId), QStringLiteral("preferences-system") },
        { QString(OxDeletedItemsFolderId), QStringLiteral("user-trash") },
        { QString(OxSearchesFolderId), QStringLiteral("folder-saved-search") },
        { QString(OxLockedItemsFolderId), QStringLiteral("folder-locked") },
        { QString(OxTemplatesFolderId), QStringLiteral("folder-templates") },
        { QString(OxUnfiledItemsFolderId), QStringLiteral("folder-documents") },
    };
    if (!entityId.isEmpty()) {
        const auto found = systemFolders.constFind(entityId.toUpper());
        if (found != systemFolders.constEnd())
            return *found;
    }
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
