#pragma once

#include "OxSettingsLocator.h"
#include "OxXMLStore.h"

#include <QObject>
#include <QString>

// Where the program keeps its settings: the settings locators, the user's
// settings store ("Corvelle.xto", opened around each use) and the
// application settings store ("CvAppSettings.xto", open for the whole run).
// Created first by the program entry and freed last.
class TDMLocators : public QObject {
    Q_OBJECT

public:
    explicit TDMLocators(QObject* owner = nullptr);
    ~TDMLocators() override;

    static TDMLocators* Instance();

    TOxRootLocator* LocalRootLocator;
    TOxSettingsLocator* UILocator;
    TOxSettingsLocator* LayoutsLocator;
    TOxSettingsLocator* DefaultsLocator;
    TOxSettingsLocator* DiscDefaultsLocator;
    TOxSettingsLocator* LocalLocator;
    TOxSettingsLocator* GlobalLocator;
    TOxSettingsLocator* Parameters;
    TOxSettingsLocator* ClassAssnLocator;

    TOxXMLStore* XMLStore;
    TOxXMLStore* AppSettingsXmlStore;

    // The data folder joined with "Corvelle.xto"; raises when the folder
    // cannot be had.
    QString GetSettingsFilePath() const;
    // Opens the user's settings store on the current settings file; false when
    // it cannot be opened.
    bool EnsureXMLStoreOpen();
    void CloseXMLStore(bool save);
    void LocatorCustomLocation(TOxSettingsLocator* sender, QString& location) const;

private:
    TOxSettingsLocator* MakeLocator(
        TOxRootLocator* root, const QString& path, const QString& subPath, TOxLocations location);
};

// Every user of the user's settings store: open, read or write, close (with
// saving after a write, also when the work raises). Nothing happens when the
// store cannot be opened; the answer says whether the work ran.
bool WithUserSettings(TDMLocators& locators, bool save, const std::function<void(TOxXMLStore& store)>& work);

// The remembered proxy credentials, kept as the credentials manager hands
// them over: encrypted.
void LoadProxyCredentials(TDMLocators& locators, QString& encryptedUserName, QString& encryptedPassword);
void StoreProxyCredentials(TDMLocators& locators, const QString& encryptedUserName, const QString& encryptedPassword);
