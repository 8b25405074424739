#pragma once

#include <QString>
#include <QStringList>

// Checks a repository folder without changing it: the repository id file,
// the counter files, SQLite's integrity check (for an encrypted file also
// the authentication of every page) and the integrity of every text index.
class TOxDBVerifier {
public:
    enum TResult {
        dvrSound = 0,
        // Something is damaged; the report says what.
        dvrDamaged = 1,
        // The database could not be checked at all (no such folder, wrong
        // password).
        dvrNotChecked = 2,
    };

    explicit TOxDBVerifier(const QString& dbDirectory);

    // The password of an encrypted database; empty for a plain one.
    QString Password;

    TResult Run();
    // One line per check: "OK: ...", "DAMAGED: ..." or "ERROR: ...".
    const QStringList& Report() const { return FReport; }

private:
    void CheckIdFile();
    void CheckCounterFiles();
    bool CheckDatabase();
    void CheckTextIndexes(const QString& fileName, const QString& password);
    void Ok(const QString& text);
    void Damaged(const QString& text);

    QString FDBDirectory;
    QStringList FReport;
    bool FDamaged = false;
};
