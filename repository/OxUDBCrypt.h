#pragma once

#include <QString>

#include <functional>

// Encrypts, decrypts or changes the password of the database file of a
// repository folder. The new file is written beside the old one, opened
// again with its password, checked (integrity and the row count of every
// table) and only then renamed over the old file, so that a crash or a full
// disk at any point leaves the folder with either the old file or the new
// one, complete. The repository must not be open in another program.
class TOxDBCrypt {
public:
    enum TPhase { dcpCopying, dcpVerifying, dcpReplacing, dcpDone };

    explicit TOxDBCrypt(const QString& dbDirectory);

    // The file written before it replaces the database file; a run removes
    // any left by an interrupted one before it starts.
    QString NewFileName() const;
    QString FileName() const;

    // Called with the phase and the percent done of the whole run (0-100);
    // answering false cancels (the old file stays).
    std::function<bool(TPhase phase, int percent)> OnProgress;

    // oldPassword empty: the file is plain now; newPassword empty: write a
    // plain file. Raises EOxRepositoryException: reAccessDenied for a wrong
    // old password, reInvalidOperation when the repository is in use or the
    // run was cancelled, reSystemError for everything else.
    void Run(const QString& oldPassword, const QString& newPassword);

    static QString PhaseText(TPhase phase);

private:
    bool Report(TPhase phase, int percent);

    QString FDBDirectory;
};
