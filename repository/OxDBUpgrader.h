#pragma once

#include "OxUExceptions.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class TOxSqliteDatabase;

class EOxDBUpgraderException : public Exception {
public:
    using Exception::Exception;
};
class EOxDBUpgraderUpgradeFileCorrupt : public EOxDBUpgraderException {
public:
    EOxDBUpgraderUpgradeFileCorrupt();
};
class EOxDBUpgraderUpgradeFileMissing : public EOxDBUpgraderException {
public:
    EOxDBUpgraderUpgradeFileMissing();
};
class EOxDBUpgraderUpgradeFileNotSpecified : public EOxDBUpgraderException {
public:
    EOxDBUpgraderUpgradeFileNotSpecified();
};
class EOxDBIncompleteUpgradeDetected : public EOxDBUpgraderException {
public:
    EOxDBIncompleteUpgradeDetected();
};
class EOxDBUpgraderDBHigherVersion : public EOxDBUpgraderException {
public:
    EOxDBUpgraderDBHigherVersion();
};
class EOxDBUpgraderAccessDenied : public EOxDBUpgraderException {
public:
    EOxDBUpgraderAccessDenied();
};

// The outcome of a run that did not raise: 1 a table already at its link's
// version, 2 a table above it, 3 an upgrade program missing or failing, 4 the
// script ended with the indicator table below the program's version.
struct TOxErrorInfo {
    int Code = 0;
    QString Text;
    void Clear()
    {
        Code = 0;
        Text.clear();
    }
};

struct TOxDBUTableVersionInfo {
    QString TableName;
    quint32 TableVersion = 0;
    QStringList UpgradeCommands;
};

struct TOxDBUVersionLink {
    quint32 Version = 0;
    QList<TOxDBUTableVersionInfo> Tables;
    QStringList PreUpgradeCommands;
    QStringList PostUpgradeCommands;
    QStringList PostUpgradeExes;
};

// Parses one VersionLink element; raises EOxDBUpgraderUpgradeFileCorrupt on a
// missing element or attribute.
TOxDBUVersionLink ParseVersionLink(const QDomElement& element);
// "2.05" for 2.5.
QString FormatDBVersion(quint32 version);

using TOxDBUpgraderProgressEvent = std::function<void(QObject* sender, const QString& text, quint16 percent)>;
using TOxDBUpgraderLogEvent = std::function<void(QObject* sender, const QString& text)>;
using TOxDBUpgraderContinueEvent = std::function<void(QObject* sender, bool& continueFlag)>;
using TOxDBUpgraderGetPasswordEvent = std::function<void(QObject* sender, QString& password, bool& continueFlag)>;

// Brings the tables of a repository's database folder to the layout the
// program expects, following the upgrade script. The table versions are the
// ones the local repository records beside its tables. A lock file in the
// database folder marks a run that has not finished. The events are raised
// on the thread that calls Upgrade.
class TOxDBUpgrader {
public:
    static const QString LockFileName;

    TOxDBUpgrader();
    ~TOxDBUpgrader();
    TOxDBUpgrader(const TOxDBUpgrader&) = delete;
    TOxDBUpgrader& operator=(const TOxDBUpgrader&) = delete;

    QString DBUpgradeFilePath;
    QString TempDir;
    QString DBVersionIndicatorTableName;
    quint16 ApplicationDBVersionMajor = 2;
    quint16 ApplicationDBVersionMinor = 5;
    // Where upgrade programs are taken from: the install folder unless set.
    QString ProgramFolder;

    const QString& DatabaseDir() const { return FDatabaseDir; }
    // Closes the database first.
    void SetDatabaseDir(const QString& folder);

    TOxDBUpgraderProgressEvent OnPreUpgradeProgress;
    TOxDBUpgraderProgressEvent OnPostUpgradeProgress;
    TOxDBUpgraderProgressEvent OnPostUpgradeExeProgress;
    TOxDBUpgraderProgressEvent OnTableProgress;
    TOxDBUpgraderProgressEvent OnNextTableProgress;
    TOxDBUpgraderProgressEvent OnNextVersionProgress;
    TOxDBUpgraderLogEvent OnTableLog;
    TOxDBUpgraderContinueEvent OnIncompleteUpgradeDiscovery;
    // Asked when the database is encrypted and none of the passwords given so
    // far opens it; asked again after a wrong one. No handler, a refusal or an
    // empty password raises EOxDBUpgraderAccessDenied before anything is
    // written.
    TOxDBUpgraderGetPasswordEvent OnPassword;
    // A password to try before asking; the ones answered are kept too, so
    // Upgrade after NeedsUpgrade does not ask again.
    void AddPassword(const QString& password);
    // The password that opened the database last; empty for a plain one.
    const QString& Password() const { return FOpenedPassword; }

    bool NeedsUpgrade();
    // True when the run completed; the lock file is then gone. False leaves
    // the reason in ErrorInfo() and the lock file in place.
    bool Upgrade();
    const TOxErrorInfo& ErrorInfo() const { return FErrorInfo; }

    quint32 ApplicationVersion() const
    {
        return (quint32(ApplicationDBVersionMajor) << 16) | ApplicationDBVersionMinor;
    }

private:
    void CheckFolders() const;
    bool LoadScript();
    TOxSqliteDatabase* Database();
    std::unique_ptr<TOxSqliteDatabase> OpenDatabase(const QString& fileName, bool readOnly);
    void CloseDatabase();
    bool TableExists(const QString& tableName);
    quint32 TableVersion(const QString& tableName);
    bool IndicatorNeedsUpgrade();
    bool RunScript(quint32 fromVersion);
    void RunCommands(const QStringList& commands, const QString& caption, const TOxDBUpgraderProgressEvent& event);
    bool RunPrograms(const QStringList& programs);
    void TableStep(const TOxDBUTableVersionInfo& table);
    void Progress(const TOxDBUpgraderProgressEvent& event, const QString& text, int percent);
    QString LockFilePath() const;

    QString FDatabaseDir;
    QStringList FPasswords;
    QString FOpenedPassword;
    std::unique_ptr<TOxSqliteDatabase> FDatabase;
    std::unique_ptr<QDomDocument> FScript;
    TOxErrorInfo FErrorInfo;
    bool FTableFailed = false;
    QString FTableFailure;
};
