#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TOxSettingsLocator;

// The program as the desktop's handler of the "cv" URL scheme and of bundlet
// files: a desktop entry per class under the user's data folder, a MIME type
// of our own for the bundlet extension, and the default handler in the
// user's "mimeapps.list". A class that keeps a backup has the handler and the
// files it replaced recorded in the settings store and given back at exit;
// the URL scheme stays with the program.
struct TOxRootClass {
    QString Name;
    QString Caption;
    QString MimeType;
    QString DesktopFile;
    QString Option; // the program's option that receives the URL or file
    QString Extension; // with its dot; empty for a URL scheme
    bool KeepBackup = false;
    // The desktop keeps the web browser's defaults itself: asked and set
    // through xdg-settings and xdg-mime where they are installed.
    bool ThroughDesktopTools = false;
};

// The classes the program takes at every start: the "cv" scheme and bundlets.
const QList<TOxRootClass>& CvClasses();
// The classes of a web browser: the "http" and "https" schemes and web pages.
// The program takes them only when the user agrees, and gives them back at exit.
const QList<TOxRootClass>& WebBrowserClasses();

// Asked for a class the program is not the handler of; setAsDefault takes
// it, stopAsking asks about no further class.
using TOxNotDefault = std::function<void(const TOxRootClass& rootClass, bool& setAsDefault, bool& stopAsking)>;

// The registration over the desktop, its backups kept under the locator.
class TOxClassAssnManager {
public:
    TOxClassAssnManager(TOxSettingsLocator* backupLocator, const QString& programPath);

    bool IsDefault(const TOxRootClass& fileClass) const;
    void MakeDefault(const TOxRootClass& fileClass);
    void RestoreOldSettings(const TOxRootClass& fileClass);

    // At start: makes the program the handler of each class it is not yet
    // the handler of; answers the classes it replaced that keep a backup,
    // also those a run that never gave them back left with a backup.
    QStringList RegisterFileClasses();
    // Asks about each class the program is not the handler of and takes
    // those the user agrees to; answers the classes it replaced that keep a
    // backup (given back with RestoreFileClasses).
    QStringList CheckClasses(const QList<TOxRootClass>& classes, const TOxNotDefault& onDefaultNotSet);
    // The web browser classes at start: unless the user turned the question
    // off, asks about each one the program is not the handler of (as
    // CheckClasses does) and answers the classes it replaced.
    QStringList CheckDefaultBrowser(const TOxNotDefault& onDefaultNotSet);
    // Whether the start asks about the web browser classes (true until the
    // user turns it off).
    bool AsksForDefaultBrowser() const;
    void SetAsksForDefaultBrowser(bool asks);
    // At exit: gives the replaced classes back. Never raises.
    void RestoreFileClasses(const QStringList& replaced);

    static QString MimeAppsListPath();
    static QString ApplicationsFolder();
    static QString MimePackagePath(const TOxRootClass& fileClass);

    // The default handler's desktop file of a MIME type in the user's
    // "mimeapps.list"; empty when none is set there.
    static QString ReadDefault(const QString& mimeType);
    // The same in the given "mimeapps.list" (a system one included).
    static QString ReadDefault(const QString& mimeType, const QString& listPath);
    // An empty desktop file removes the entry.
    static void WriteDefault(const QString& mimeType, const QString& desktopFile);

    // A class's default handler as the desktop answers it: through
    // xdg-settings (the web browser) or xdg-mime where the class asks for
    // them and they are installed, the user's "mimeapps.list" otherwise.
    static QString DesktopDefault(const TOxRootClass& fileClass);
    // Empty gives the type no handler of the user's own (xdg-mime cannot,
    // so that goes through "mimeapps.list").
    static void SetDesktopDefault(const TOxRootClass& fileClass, const QString& desktopFile);

private:
    QString DesktopEntryText(const TOxRootClass& fileClass) const;
    QString BackupKey(const TOxRootClass& fileClass) const;
    bool HasBackup(const TOxRootClass& fileClass) const;
    void RefreshDesktopDatabases() const;

    TOxSettingsLocator* FBackupLocator;
    QString FProgramPath;
};
