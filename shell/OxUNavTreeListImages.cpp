#include "OxDataModule.h"
#include "OxUCvEmailItem.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUNavTreeList.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QStringList>
#include <QUrl>

namespace {

constexpr qint32 OxImageUnreadPosting = 30;

// The "system image list": icon names in the order first asked for.
QMutex gIconNamesLock;
QStringList gIconNames;

int SystemIndexOfIconName(const QString& name)
{
    if (name.isEmpty())
        return -1;
    QMutexLocker lock(&gIconNamesLock);
    qsizetype index = gIconNames.indexOf(name);
    if (index < 0) {
        gIconNames.append(name);
        index = gIconNames.size() - 1;
    }
    return int(index);
}

qint32 ImageOfMimeType(const QMimeType& type)
{
    TDM1* dm = DM1();
    if (!dm || !type.isValid())
        return -1;
    return dm->GetItemTypeImageForSystemImage(SystemIndexOfIconName(type.iconName()));
}

bool HasExtension(const std::shared_ptr<IOxCvItem>& item, quint8 extnType)
{
    // Most items have no extension: their empty list answers without an
    // iterator made, and without a second look for the session.
    TOxInfoSvcs* infoSvcs = item->GetInfoSvcs();
    TOxAllRepositoriesContext* context = item->GetAllReposContext();
    if (infoSvcs && context) {
        QStringList ids;
        infoSvcs->GetItemExtnIds(context->GetSessionHandle(infoSvcs), item->GetId(), ids);
        if (ids.isEmpty())
            return false;
    }
    auto extensions = item->GetExtensionsIterator(1u << extnType);
    extensions->First();
    return !extensions->IsDone();
}

qint32 FileItemImage(const std::shared_ptr<IOxCvItem>& item, IOxCvFileItem& file)
{
    if (file.GetIsContentStored())
        return GetIconIndexForExtension(file.GetContentFileExtn());
    const QString url = file.GetUrl().trimmed();
    if (url.isEmpty())
        return OxImageFileWithoutSource;
    const QUrl parsed = QUrl::fromUserInput(url);
    const QString local = parsed.isLocalFile() ? parsed.toLocalFile() : QString();
    if (!local.isEmpty() && QFileInfo(local).isFile())
        return GetIconIndexForFile(local);
    const QString segment = parsed.path().section(QLatin1Char('/'), -1);
    const QString extension = segment.contains(QLatin1Char('.')) ? segment.section(QLatin1Char('.'), -1) : QString();
    if (!extension.isEmpty())
        return GetIconIndexForExtension(extension);
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return GetIconIndexForExtension(QStringLiteral("html"));
    Q_UNUSED(item);
    return -1;
}

} // namespace

QString OxSystemIconName(int systemIndex)
{
    QMutexLocker lock(&gIconNamesLock);
    return systemIndex >= 0 && systemIndex < gIconNames.size() ? gIconNames.at(systemIndex) : QString();
}

qint32 GetIconIndexForExtension(const QString& extension)
{
    QString plain = extension;
    if (plain.startsWith(QLatin1Char('.')))
        plain.remove(0, 1);
    if (plain.isEmpty())
        return -1;
    return ImageOfMimeType(
        QMimeDatabase().mimeTypeForFile(QStringLiteral("dummy.") + plain, QMimeDatabase::MatchExtension));
}

qint32 GetIconIndexForFile(const QString& path)
{
    return ImageOfMimeType(QMimeDatabase().mimeTypeForFile(path));
}

qint32 GetItemImageIndex(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return -1;
    if (item->GetDisplayImageIndex() >= 0)
        return item->GetDisplayImageIndex();
    if (item->GetImageIndex() >= 0) {
        item->SetDisplayImageIndex(item->GetImageIndex());
        return item->GetImageIndex();
    }
    if (!DM1())
        return -1;
    qint32 index = -1;
    if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
        index = FileItemImage(item, *file);
    else if (auto* email = dynamic_cast<IOxCvEmailItem*>(item.get()))
        index = GetIconIndexForExtension(email->GetContentFileExtn());
    else if (item->GetItemType() == OxItemTypeDiscPosting)
        // The downloaded message files come with the discussions.
        index = OxImageUnreadPosting;
    item->SetDisplayImageIndex(index);
    return index;
}

qint32 GetItemStateImageIndex(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return -1;
    if (HasExtension(item, OxExtnTypeLock))
        return 1;
    if (item->GetItemType() == OxItemTypeDiscGroup)
        return -1;
    if (auto* task = item->AsTaskItem())
        if (task->GetStatus() != OxTaskStatusCompleted && HasExtension(item, OxExtnTypeRecurrence))
            return 3;
    if (item->GetHasAttachments())
        return 2;
    return -1;
}

qint32 GetItemOverlayIndex(const std::shared_ptr<IOxCvItem>& item)
{
    if (!item)
        return -1;
    // Each interface has the one class of its type code: see GetItemStateImageIndex.
    switch (item->GetItemType()) {
    case OxItemTypeLocalRepository: {
        auto* repository = dynamic_cast<IOxCvRepositoryItem*>(item.get());
        return repository && !repository->GetEnabled() ? OxNavOverlayUnavailable : -1;
    }
    case OxItemTypeFile:
        if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
            return file->GetIsContentStored() ? OxNavOverlayContentKept : -1;
        return -1;
    case OxItemTypeEmail:
        if (auto* email = dynamic_cast<IOxCvEmailItem*>(item.get()))
            return email->GetContentFileExtn().isEmpty() || email->GetContentSize() != 0 ? OxNavOverlayContentKept : -1;
        return -1;
    default:
        return -1;
    }
}
