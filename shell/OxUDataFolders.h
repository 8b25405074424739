#pragma once

#include <QString>

#include <functional>

class TOxMainSettings;

// The folders the program lives in: the data folder with its localisation
// tables, the temporary folder, and the database folder of the default
// repository with its id file and work folder.

// Creates each folder when missing; on failure reports "Fatal error creating
// the necessary directories" with the folder and answers false.
bool CreateNeededDirectories(const QString& appDataBaseDir, const QString& tempDir);
// Whether a file can be made (and removed again) in the folder.
bool CanCreateFilesIn(const QString& folder);
// As CanCreateFilesIn, telling the user when not.
bool CheckFolderWritable(const QString& folder);

// First-start proposal for the database folder: "Ra Devovuduv" in the
// user's documents folder, or in the program folder for a portable install.
QString ProposeDatabaseFolder();
// A chosen portable data folder inside the program folder is kept relative
// to it, so the installation can move.
QString PortableDataDirToStore(const QString& chosen, const QString& programFolder);

// "RepositoryId.txt": a missing file gets a new id; a readable one is kept
// as it is. A file that exists but cannot be read is refused (its id may be
// what other repositories know this one by), as is one that cannot be written:
// false with the reason in error.
bool EnsureRepositoryIdFile(const QString& databaseFolder, QString& error);

struct TOxDefaultRepositoryFolders {
    QString DBDirectory;
    QString LocalWorkDirectory;
};

// Finds a usable database folder for the default repository (asking the user
// through chooseFolder, which answers false on cancel) and prepares it. False
// when the user cancelled or a needed file or folder could not be made.
bool PrepareDefaultRepository(TOxMainSettings& settings,
    const std::function<bool(const QString& proposal, QString& chosen)>& chooseFolder,
    TOxDefaultRepositoryFolders& folders);
