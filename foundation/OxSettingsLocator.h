#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TRegistry;

// Where a group of settings lives: a registry key of the current user's or
// the local machine's hive, a folder of the user's or the shared data, or a
// place the owner computes. Locators are chained: a settings locator takes
// manufacturer, product, version and path from its root locator where that
// one has them and adds its own sub-path.

// The common part: "\" + Manufacturer, "\" + Product, "\" + Version and
// "\" + Path, each only when not empty.
class TOxRootLocator : public QObject {
    Q_OBJECT

public:
    explicit TOxRootLocator(QObject* owner = nullptr);

    virtual QString GetManufacturer() const;
    virtual QString GetProduct() const;
    virtual QString GetVersion() const;
    virtual QString GetPath() const;
    virtual void SetManufacturer(const QString& manufacturer);
    virtual void SetProduct(const QString& product);
    virtual void SetVersion(const QString& version);
    virtual void SetPath(const QString& path);
    virtual QString GetFullPath() const;

private:
    QString FManufacturer;
    QString FProduct;
    QString FVersion;
    QString FPath;
};

enum TOxLocations {
    slRegCurrentUser = 0,
    slRegAllUsers = 1,
    slFileCurrentUser = 2,
    slFileAllUsers = 3,
    slFileCustomLocation = 4,
};

class TOxSettingsLocator;

// Receives the locator's path below its root and answers the full location.
using TOxCustomLocationEvent = std::function<void(TOxSettingsLocator* sender, QString& customLocation)>;

class TOxSettingsLocator : public TOxRootLocator {
    Q_OBJECT

public:
    explicit TOxSettingsLocator(QObject* owner = nullptr);

    TOxCustomLocationEvent OnCustomLocation;

    // The root locator's value where it has one, else this locator's own.
    QString GetManufacturer() const override;
    QString GetProduct() const override;
    QString GetVersion() const override;
    QString GetPath() const override;
    // Stored only while the root locator has no value of its own for it.
    void SetManufacturer(const QString& manufacturer) override;
    void SetProduct(const QString& product) override;
    void SetVersion(const QString& version) override;
    void SetPath(const QString& path) override;
    // The registry kinds: "\Software" and the path; the file kinds: the data
    // folder and the path with "/" delimiters; the custom kind: what
    // OnCustomLocation answers (Exception when it is not set).
    QString GetFullPath() const override;

    // A settings locator as root locator decides the location.
    virtual TOxLocations GetLocation() const;
    virtual QString GetSubPath() const;
    virtual void SetLocation(TOxLocations location);
    virtual void SetSubPath(const QString& subPath);

    // The locator forgets its root locator when that one is destroyed.
    TOxRootLocator* GetRootLocator() const { return FRootLocator.data(); }
    // Raises Exception for a root locator that would lead back to this one.
    void SetRootLocator(TOxRootLocator* rootLocator);

    // Opens FullPath + "\" + sub-key in the registry object, under the local
    // machine's hive for slRegAllUsers and the current user's otherwise.
    // Raises Exception for the file kinds.
    bool OpenKey(TRegistry& registry, const QString& subKey, bool canCreate) const;
    bool OpenRootKey(TRegistry& registry, bool canCreate) const;

private:
    TOxSettingsLocator* RootSettingsLocator() const;
    QString SubPathChain() const;

    TOxLocations FLocation = slRegCurrentUser;
    QString FSubPath;
    QPointer<TOxRootLocator> FRootLocator;
};
