/*
 * Builds the tree of settings locators and the two XML stores, and gives the rest of the program
 * short, bracketed access to the user's settings file. WithUserSettings is the usual way in: it
 * opens the store through EnsureXMLStoreOpen, runs the caller's work on it and closes it again,
 * saving or not as asked. The proxy credential functions at the end are built on it. File-based
 * locators ask LocatorCustomLocation for their folder, which is put together from their own path
 * and the sub-paths up the tree.
 */
#include "OxDMGlobalSettings.h"

#include "OxUAppFolders.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"

namespace {

// The instance created last, not owned; null before the first one and after that one is gone.
TDMLocators* gLocators = nullptr;

const QString SettingsFileName = QStringLiteral("Corvelle.xto");

// Both stores share these properties and differ only in id and title.
void SetUpStore(TOxXMLStore* store, const QString& id, const QString& title)
{
    store->Scope = ssCurrentUser;
    store->AppName = QStringLiteral("Corvelle");
    store->Author = QStringLiteral("HLV");
    store->Manufacturer = QStringLiteral("HLV");
    store->Subject = QStringLiteral("Settings of a desktop knowledge collector");
    store->Version = QStringLiteral("2.0");
    store->Title = title;
    store->SetID(id);
    store->SetOptions(xsoNodeAutoIndent);
    store->SetNodeIndentStr(QStringLiteral("  "));
}

} // namespace

TDMLocators::TDMLocators(QObject* owner)
    : QObject(owner)
{
    // The tree grows from the root down, since MakeLocator needs the parent locator to exist:
    // UILocator before LayoutsLocator, DefaultsLocator before DiscDefaultsLocator.
    LocalRootLocator = new TOxRootLocator(this);
    LocalRootLocator->SetManufacturer(QStringLiteral("HLV"));
    LocalRootLocator->SetProduct(QStringLiteral("Corvelle"));
    LocalRootLocator->SetVersion(QStringLiteral("2.0"));
    UILocator = MakeLocator(LocalRootLocator, QStringLiteral("UI Settings"), QString(), slFileCustomLocation);
    // The path is given again because a locator's folder uses only its own path; just the
    // sub-paths are gathered from its parents.
    LayoutsLocator
        = MakeLocator(UILocator, QStringLiteral("UI Settings"), QStringLiteral("Layouts"), slFileCustomLocation);
    DefaultsLocator
        = MakeLocator(LocalRootLocator, QStringLiteral("Default Settings"), QString(), slFileCustomLocation);
    DiscDefaultsLocator = MakeLocator(DefaultsLocator, QStringLiteral("Default Settings"),
        QStringLiteral("Discussion Settings"), slFileCustomLocation);
    LocalLocator = MakeLocator(LocalRootLocator, QString(), QString(), slRegCurrentUser);
    GlobalLocator = MakeLocator(LocalRootLocator, QString(), QString(), slRegAllUsers);
    Parameters = MakeLocator(LocalRootLocator, QStringLiteral("Params"), QString(), slRegCurrentUser);
    ClassAssnLocator = MakeLocator(LocalRootLocator, QStringLiteral("CA Backups"), QString(), slRegCurrentUser);

    XMLStore = new TOxXMLStore(this);
    SetUpStore(XMLStore, QStringLiteral("{04F7D838-5E63-4A86-B031-18B472B3660C}"), QStringLiteral("Corvelle"));
    AppSettingsXmlStore = new TOxXMLStore(this);
    SetUpStore(AppSettingsXmlStore, QStringLiteral("{77BE5099-C5CA-4FCC-B286-3CECFA4ED71A}"),
        QStringLiteral("Corvelle App Settings"));
    gLocators = this;
}

TDMLocators::~TDMLocators()
{
    // An older instance that goes away must not clear the pointer to a newer one.
    if (gLocators == this)
        gLocators = nullptr;
}

TDMLocators* TDMLocators::Instance()
{
    return gLocators;
}

TOxSettingsLocator* TDMLocators::MakeLocator(
    TOxRootLocator* root, const QString& path, const QString& subPath, TOxLocations location)
{
    auto* locator = new TOxSettingsLocator(this);
    locator->SetRootLocator(root);
    locator->SetManufacturer(QStringLiteral("HLV"));
    locator->SetProduct(QStringLiteral("Corvelle"));
    locator->SetVersion(QStringLiteral("2.0"));
    locator->SetPath(path);
    locator->SetSubPath(subPath);
    locator->SetLocation(location);
    // The handler captures this, so the locator must not ask for its location after this object is
    // gone.
    if (location == slFileCustomLocation)
        locator->OnCustomLocation
            = [this](TOxSettingsLocator* sender, QString& custom) { LocatorCustomLocation(sender, custom); };
    return locator;
}

QString TDMLocators::GetSettingsFilePath() const
{
    QString folder;
    if (!GetAppFolder(afkDataFolder, folder, true))
        throw Exception(QStringLiteral("Error getting application base directory.\r\n") + folder);
    return JoinPath(folder, SettingsFileName);
}

bool TDMLocators::EnsureXMLStoreOpen()
{
    // Worked out before the try block: a failing folder look-up reaches the caller as an
    // exception, while failures to register or open the store are answered with false.
    const QString path = GetSettingsFilePath();
    try {
        if (!XMLStore->IsRegistered())
            XMLStore->Register(path);
        if (!XMLStore->Open())
            return false;
        // The data folder moved since the store was registered.
        if (XMLStore->FilePath() != path) {
            // Closed without saving, then registered anew, so that the settings come from the file
            // in the current folder.
            XMLStore->Close(false);
            XMLStore->Unregister();
            XMLStore->Register(path);
            return XMLStore->Open();
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TDMLocators::CloseXMLStore(bool save)
{
    XMLStore->Close(save);
}

// location comes in as the base folder and is extended in place. For LayoutsLocator the base gains
// "UI Settings" and then "Layouts".
void TDMLocators::LocatorCustomLocation(TOxSettingsLocator* sender, QString& location) const
{
    if (!sender)
        return;
    const QString path = sender->GetPath();
    if (!path.isEmpty())
        location = JoinPath(location, path);
    QString chain;
    // Climbs from the sender to its parents and puts each sub-path in front, so sub-paths C, B, A
    // met on the way up give A\B\C. The cast ends the loop at the plain root locator or at null.
    for (TOxRootLocator* locator = sender; auto* settings = qobject_cast<TOxSettingsLocator*>(locator);
         locator = settings->GetRootLocator()) {
        const QString subPath = settings->GetSubPath();
        if (!subPath.isEmpty())
            chain = chain.isEmpty() ? subPath : subPath + QLatin1Char('\\') + chain;
    }
    if (!chain.isEmpty())
        location = JoinPath(location, chain);
}

// A false answer means the store did not open and work never ran.
bool WithUserSettings(TDMLocators& locators, bool save, const std::function<void(TOxXMLStore& store)>& work)
{
    if (!locators.EnsureXMLStoreOpen())
        return false;
    try {
        work(*locators.XMLStore);
    } catch (...) {
        // The store is closed on this way out too, with the same save flag, before the exception
        // goes on to the caller.
        locators.CloseXMLStore(save);
        throw;
    }
    locators.CloseXMLStore(save);
    return true;
}

void LoadProxyCredentials(TDMLocators& locators, QString& encryptedUserName, QString& encryptedPassword)
{
    // Cleared first, so a store that does not open, a missing key or a missing value leaves no old
    // text behind.
    encryptedUserName.clear();
    encryptedPassword.clear();
    WithUserSettings(locators, false, [&](TOxXMLStore& store) {
        TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("ProxyCredentials"), false);
        if (!key)
            return;
        key->TryReadString(QStringLiteral("EncryptedProxyUserName"), encryptedUserName);
        key->TryReadString(QStringLiteral("EncryptedProxyPassword"), encryptedPassword);
    });
}

void StoreProxyCredentials(TDMLocators& locators, const QString& encryptedUserName, const QString& encryptedPassword)
{
    WithUserSettings(locators, true, [&](TOxXMLStore& store) {
        // Opened with true, since the writes below use the key without a null test. The texts are
        // stored as they come; encrypting them is up to the caller.
        TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("ProxyCredentials"), true);
        key->WriteString(QStringLiteral("EncryptedProxyUserName"), encryptedUserName);
        key->WriteString(QStringLiteral("EncryptedProxyPassword"), encryptedPassword);
    });
}
#include "moc_OxDMGlobalSettings.cpp"
