#include "OxItemIconNames.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

namespace {

// The first eight hex digits of a braced id, of either case; 0 when the id
// does not start so. A cheap key that tells almost every id from the
// system folders' without comparing the whole text.
quint32 LeadingGroup(QStringView id)
{
    if (id.size() < 9 || id.front() != u'{')
        return 0;
    quint32 group = 0;
    for (qsizetype i = 1; i <= 8; ++i) {
        const char16_t c = id[i].unicode();
        const char16_t lower = c | 0x20;
        quint32 digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (lower >= u'a' && lower <= u'f')
            digit = lower - u'a' + 10;
        else
            return 0;
        group = group << 4 | digit;
    }
    return group;
}

} // namespace

QString OxItemIconName(int itemType, const QString& entityId)
{
    struct TSystemFolder {
        QLatin1String Id;
        QString Icon;
        quint32 Group;
    };
    static const TSystemFolder systemFolders[] = {
        { OxRootItemId, QStringLiteral("user-home"), LeadingGroup(QString(OxRootItemId)) },
        { OxAdministrationFolderId, QStringLiteral("preferences-system"),
            LeadingGroup(QString(OxAdministrationFolderId)) },
        { OxDeletedItemsFolderId, QStringLiteral("user-trash"), LeadingGroup(QString(OxDeletedItemsFolderId)) },
        { OxSearchesFolderId, QStringLiteral("folder-saved-search"), LeadingGroup(QString(OxSearchesFolderId)) },
        { OxLockedItemsFolderId, QStringLiteral("folder-locked"), LeadingGroup(QString(OxLockedItemsFolderId)) },
        { OxTemplatesFolderId, QStringLiteral("folder-templates"), LeadingGroup(QString(OxTemplatesFolderId)) },
        { OxUnfiledItemsFolderId, QStringLiteral("folder-documents"), LeadingGroup(QString(OxUnfiledItemsFolderId)) },
    };
    // A list asks for every row it shows: an id upper-cased for a look-up
    // costs a text of its own each time, and a whole comparison of every id
    // with each folder's costs as much. The leading group sorts out the rest.
    const quint32 group = LeadingGroup(entityId);
    for (const TSystemFolder& folder : systemFolders)
        if (group == folder.Group && entityId.size() == folder.Id.size()
            && entityId.compare(folder.Id, Qt::CaseInsensitive) == 0)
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
