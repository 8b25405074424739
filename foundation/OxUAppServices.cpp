#include "OxUAppServices.h"

#include "OxLocalize.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUndoRedo.h"

#include <QDir>

#include <cerrno>

const QString TOxAppServices::DefaultLanguage = QStringLiteral("English (US)");
const QString TOxAppServices::LocalizationFolderName = QStringLiteral("localization");

namespace {

std::atomic<TOxAppServices*> gAppServices { nullptr };

// The folders hold one user's data: the levels made here get mode 0700.
void ForcePrivateDirectory(const QString& folder)
{
    errno = 0;
    if (!ForceDirectories(folder, true))
        throw EOSError::FromErrno(
            QStringLiteral("Cannot create the folder \"%1\"").arg(folder), errno != 0 ? errno : EIO);
}

} // namespace

TOxAppServices::TOxAppServices()
    : FLclznCtlr(std::make_unique<TOxLocalizationCtlr>())
    , FUndoCtlr(std::make_unique<TOxUndoController>())
{
    FUndoCtlr->SetMaxUndoSize(0);
    TOxAppServices* expected = nullptr;
    if (!gAppServices.compare_exchange_strong(expected, this))
        throw Exception(QStringLiteral("There can only be one instance of TOxAppServices."));
}

TOxAppServices::~TOxAppServices()
{
    // Lookups from here on answer their defaults instead of reaching
    // controllers that are going away.
    TOxAppServices* self = this;
    gAppServices.compare_exchange_strong(self, nullptr);
}

void TOxAppServices::CreateNeededDirectories(const QString& appDataDir)
{
    if (appDataDir.trimmed().isEmpty())
        throw EOSError::FromErrno(QStringLiteral("Cannot create the application data folder: no folder given"), ENOENT);
    ForcePrivateDirectory(appDataDir);
    ForcePrivateDirectory(QDir(appDataDir).filePath(LocalizationFolderName));
}

QString TOxAppServices::StartLocalization(const QString& appDataDir, const QString& languageSetting)
{
    FLclznCtlr->SetDBDirectory(QDir(appDataDir).filePath(LocalizationFolderName));
    try {
        FLclznCtlr->Load();
    } catch (const std::exception&) {
        // Broken tables leave the built-in texts in place.
    }
    const QString language = languageSetting.isEmpty() ? DefaultLanguage : languageSetting;
    try {
        FLclznCtlr->SetLanguage(language);
    } catch (const std::exception&) {
        // An unknown language leaves none selected: the built-in texts show.
    }
    return language;
}

TOxAppServices* AppServices()
{
    return gAppServices.load();
}
