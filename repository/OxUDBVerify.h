#pragma once

#include <QString>
#include <QStringList>

class EOxSqliteError;

// Checks a repository folder without changing it: the repository id file,
// the frames of the write-ahead log, the counter files, SQLite's integrity
// check (for an encrypted file also the authentication of every page) and
// the integrity of every text index.
class TOxDBVerifier {
public:
    enum TResult {
        dvrSound = 0,
        // Something is damaged; the report says what.
        dvrDamaged = 1,
        // The database could not be checked at all (no such folder, wrong
        // password).
        dvrNotChecked = 2,
        // Another program held a lock the check needed: nothing was found
        // damaged, and the check can be run again later.
        dvrBusy = 3,
    };

    explicit TOxDBVerifier(const QString& dbDirectory);

    // The password of an encrypted database; empty for a plain one.
    QString Password;

    TResult Run();
    // One line per check: "OK: ...", "DAMAGED: ...", "BUSY: ..." or "ERROR: ...".
    const QStringList& Report() const { return FReport; }

private:
    void CheckIdFile();
    bool CheckLog(const QString& fileName);
    void CheckCounterFiles();
    bool CheckDatabase();
    void CheckTextIndexes(const QString& fileName, const QString& password);
    void Ok(const QString& text);
    void Damaged(const QString& text);
    // A failure of the engine: busy is no damage.
    void Failed(const QString& what, const EOxSqliteError& error);

    QString FDBDirectory;
    QStringList FReport;
    bool FDamaged = false;
    bool FBusy = false;
    bool FEncrypted = false;
    // The log fails its check and the database alone too: no connection that
    // can write opens.
    bool FKeepLog = false;
};
