/*
 * Builds the place where settings live from four shared parts, a chain of sub-paths and a location
 * kind. The getters of a settings locator ask its root locator first, so a call climbs the chain
 * and the topmost non-empty value wins. Nothing is cached: a change at the root shows in the
 * locators below it at their next call. GetFullPath joins the parts with backslashes and fits them
 * to the registry, a data folder or the custom handler; OpenKey uses that result for the registry
 * kinds.
 */
#include "OxSettingsLocator.h"

#include "OxPlatformRegistry.h"
#include "OxUAppFolders.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"

namespace {

constexpr QChar KeyDelimiter = u'\\';

void AppendPart(QString& path, const QString& part)
{
    // Each part brings its own leading backslash, so an empty one leaves no doubled delimiter:
    // manufacturer "Maker" and path "Main" alone give "\Maker\Main".
    if (!part.isEmpty())
        path += KeyDelimiter + part;
}

} // namespace

TOxRootLocator::TOxRootLocator(QObject* owner)
    : QObject(owner)
{
}

QString TOxRootLocator::GetManufacturer() const
{
    return FManufacturer;
}

QString TOxRootLocator::GetProduct() const
{
    return FProduct;
}

QString TOxRootLocator::GetVersion() const
{
    return FVersion;
}

QString TOxRootLocator::GetPath() const
{
    return FPath;
}

void TOxRootLocator::SetManufacturer(const QString& manufacturer)
{
    FManufacturer = manufacturer;
}

void TOxRootLocator::SetProduct(const QString& product)
{
    FProduct = product;
}

void TOxRootLocator::SetVersion(const QString& version)
{
    FVersion = version;
}

void TOxRootLocator::SetPath(const QString& path)
{
    FPath = path;
}

QString TOxRootLocator::GetFullPath() const
{
    // The getters are virtual, so for a settings locator these are the parts as resolved through
    // its root locator, not its own fields.
    QString path;
    AppendPart(path, GetManufacturer());
    AppendPart(path, GetProduct());
    AppendPart(path, GetVersion());
    AppendPart(path, GetPath());
    return path;
}

TOxSettingsLocator::TOxSettingsLocator(QObject* owner)
    : TOxRootLocator(owner)
{
}

TOxSettingsLocator* TOxSettingsLocator::RootSettingsLocator() const
{
    // Null without a root locator and also for a plain TOxRootLocator, which supplies the four
    // parts but has no location or sub-path.
    return qobject_cast<TOxSettingsLocator*>(FRootLocator.data());
}

QString TOxSettingsLocator::GetManufacturer() const
{
    // The locator's own value shows again once the root's becomes empty or the root is destroyed.
    if (FRootLocator && !FRootLocator->GetManufacturer().isEmpty())
        return FRootLocator->GetManufacturer();
    return TOxRootLocator::GetManufacturer();
}

QString TOxSettingsLocator::GetProduct() const
{
    if (FRootLocator && !FRootLocator->GetProduct().isEmpty())
        return FRootLocator->GetProduct();
    return TOxRootLocator::GetProduct();
}

QString TOxSettingsLocator::GetVersion() const
{
    if (FRootLocator && !FRootLocator->GetVersion().isEmpty())
        return FRootLocator->GetVersion();
    return TOxRootLocator::GetVersion();
}

QString TOxSettingsLocator::GetPath() const
{
    if (FRootLocator && !FRootLocator->GetPath().isEmpty())
        return FRootLocator->GetPath();
    return TOxRootLocator::GetPath();
}

void TOxSettingsLocator::SetManufacturer(const QString& manufacturer)
{
    // A value refused here is dropped silently, not kept for later: if the root's value is cleared
    // afterwards, the getter answers what was stored before.
    if (!FRootLocator || FRootLocator->GetManufacturer().isEmpty())
        TOxRootLocator::SetManufacturer(manufacturer);
}

void TOxSettingsLocator::SetProduct(const QString& product)
{
    if (!FRootLocator || FRootLocator->GetProduct().isEmpty())
        TOxRootLocator::SetProduct(product);
}

void TOxSettingsLocator::SetVersion(const QString& version)
{
    if (!FRootLocator || FRootLocator->GetVersion().isEmpty())
        TOxRootLocator::SetVersion(version);
}

void TOxSettingsLocator::SetPath(const QString& path)
{
    if (!FRootLocator || FRootLocator->GetPath().isEmpty())
        TOxRootLocator::SetPath(path);
}

TOxLocations TOxSettingsLocator::GetLocation() const
{
    // Recurses up to the last settings locator of the chain, whose FLocation then counts for the
    // ones below it.
    if (const TOxSettingsLocator* root = RootSettingsLocator())
        return root->GetLocation();
    return FLocation;
}

QString TOxSettingsLocator::GetSubPath() const
{
    return FSubPath;
}

void TOxSettingsLocator::SetLocation(TOxLocations location)
{
    if (RootSettingsLocator() == nullptr)
        FLocation = location;
}

void TOxSettingsLocator::SetSubPath(const QString& subPath)
{
    FSubPath = subPath;
}

void TOxSettingsLocator::SetRootLocator(TOxRootLocator* rootLocator)
{
    // A chain that comes back to this locator would make every getter recurse forever.
    for (TOxRootLocator* locator = rootLocator; locator != nullptr;) {
        if (locator == this)
            throw Exception(
                QStringLiteral("TOxSettingsLocator.SetRootLocator The root locator leads back to this locator."));
        const auto* settingsLocator = qobject_cast<TOxSettingsLocator*>(locator);
        // A plain root locator has no root of its own, so the walk ends there.
        locator = settingsLocator != nullptr ? settingsLocator->GetRootLocator() : nullptr;
    }
    // Reached only after the whole chain has been checked, so a rejected locator leaves the
    // present root in place; null skips the loop and detaches.
    FRootLocator = rootLocator;
}

QString TOxSettingsLocator::SubPathChain() const
{
    QString chain;
    for (const TOxSettingsLocator* locator = this; locator != nullptr; locator = locator->RootSettingsLocator()) {
        const QString subPath = locator->GetSubPath();
        // The walk goes upwards, so each sub-path found goes in front: "Grid" here and "Forms" at
        // the root give "Forms\Grid".
        if (!subPath.isEmpty())
            chain = chain.isEmpty() ? subPath : subPath + KeyDelimiter + chain;
    }
    return chain;
}

QString TOxSettingsLocator::GetFullPath() const
{
    // Empty or starting with a backslash, which lets the prefixes below be joined to it without a
    // delimiter.
    QString path = TOxRootLocator::GetFullPath();
    AppendPart(path, SubPathChain());
    switch (GetLocation()) {
    case slRegCurrentUser:
    case slRegAllUsers:
        return QStringLiteral("\\Software") + path;
    case slFileCurrentUser:
    case slFileAllUsers: {
        QString folder;
        if (!GetSpecialFolder(GetLocation() == slFileCurrentUser ? sfkLocalAppData : sfkCommonAppData, folder))
            throw Exception(QStringLiteral("TOxSettingsLocator.GetFullPath The data folder is not known."));
        // The folder loses its trailing delimiter because path brings a leading one. Backslashes
        // inside the parts are replaced too, so they also separate folders.
        return ExcludeTrailingPathDelimiter(folder) + path.replace(KeyDelimiter, PathDelim);
    }
    case slFileCustomLocation:
        break;
    }
    if (!OnCustomLocation)
        throw Exception(QStringLiteral("TOxSettingsLocator: ERROR: Must implement OnCustomLocation."));
    // The handler edits path in place, and whatever it leaves there is the answer; if it changes
    // nothing, the bare joined path is returned.
    OnCustomLocation(const_cast<TOxSettingsLocator*>(this), path);
    return path;
}

bool TOxSettingsLocator::OpenKey(TRegistry& registry, const QString& subKey, bool canCreate) const
{
    const TOxLocations location = GetLocation();
    if (location != slRegCurrentUser && location != slRegAllUsers)
        throw Exception(QStringLiteral("ERROR: Call to OpenKey failed.\r\nThe settings locator is setup to use the "
                                       "file system, not the regisstry."));
    // The full path names no hive, so the hive has to be chosen before the key is opened.
    registry.SetRootKey(location == slRegAllUsers ? TRegRootKey::LocalMachine : TRegRootKey::CurrentUser);
    return registry.OpenKey(GetFullPath() + KeyDelimiter + subKey, canCreate);
}

bool TOxSettingsLocator::OpenRootKey(TRegistry& registry, bool canCreate) const
{
    // With the empty sub-key, the path that OpenKey passes on ends in a backslash.
    return OpenKey(registry, QString(), canCreate);
}
#include "moc_OxSettingsLocator.cpp"
