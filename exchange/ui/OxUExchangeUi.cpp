#include "OxUExchangeUi.h"

#include "OxFormDirWatchers.h"
#include "OxUDirWatcherCtlr.h"
#include "OxUExchangeShellServices.h"
#include "OxUWexfileShellServices.h"
#include "OxUWebSiteWriter.h"
#include "OxItemIcons.h"
#include "OxUTasksCmdH.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

std::unique_ptr<TOxExchangeShellServices>& Installed()
{
    static std::unique_ptr<TOxExchangeShellServices> services;
    return services;
}

} // namespace

void OxInstallSiteHooks()
{
    // The site's icons are the pictures the navigation tree shows, by item type.
    OxSiteHooks().ImageBitmap = [](qint32 imageIndex) {
        const QList<QPixmap> images = OxItemTypeImages();
        const QImage image = imageIndex >= 0 && imageIndex < images.size()
            ? images.at(imageIndex).toImage()
            : OxItemIcon(imageIndex).pixmap(16, 16).toImage();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // BMP has no transparency: the pictures sit on the tree's white.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
        opaque.save(&buffer, "BMP");
        return bytes;
    };
    OxSiteHooks().TaskReminder = [](const TOxRQId& taskId) -> std::shared_ptr<IOxCvAlarmItem> {
        TOxTasksCmdH* tasks = TOxTasksCmdH::Instance();
        return tasks ? tasks->GetTaskReminder(taskId) : nullptr;
    };
}

void InstallExchangeUi()
{
    OxInstallSiteHooks();
    // Folder watches: the document handler's controller and its dialogs.
    InstallDirWatcherController();
    OxSetDirWatchersDialog([](IOxDirWatcherController& controller) { OxShowDirWatchersDialog(controller); });
    // Once per process: it keeps the services installed before it.
    if (!Installed()) {
        Installed() = std::make_unique<TOxExchangeShellServices>(&ShellServices());
        SetShellServices(Installed().get());
    }
    // The capture-queue importer, once per process as well.
    static std::unique_ptr<TOxWexfileShellServices> importer;
    if (!importer) {
        importer = std::make_unique<TOxWexfileShellServices>(&ShellServices());
        SetShellServices(importer.get());
    }
}
