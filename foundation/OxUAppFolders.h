#pragma once

#include <QString>

// Every folder the program reads or writes outside a repository is found
// here. Nothing is remembered: each call looks at the environment and the
// disk again. Per-user folders follow the XDG base directories.

// Kinds of GetSpecialFolder.
enum TOxSpecialFolderKind {
    sfkSystem = 0, // no such folder here: always false
    sfkTemp = 1, // GetTmpDir
    sfkProgramFiles = 2, // /usr/bin
    sfkCommonAppData = 3, // the first of $XDG_DATA_DIRS
    sfkAppData = 4, // $XDG_DATA_HOME
    sfkLocalAppData = 5, // $XDG_DATA_HOME as well: nothing roams here
    sfkPersonal = 6, // the XDG documents folder
    sfkFavorites = 7, // no such folder here: always false
};

// Kinds of GetAppFolder.
enum TOxAppFolderKind {
    afkDocuments = 0, // special folder 6
    afkAppData = 1, // special folder 4
    afkCommonAppData = 2, // special folder 3
    afkDiscussions = 3, // data folder + "Discussions/"
    afkCommonData = 5, // special folder 3 + "/HLV/Corvelle/CommonData/"
    afkTemp = 6, // temporary folder + "CvTemp"
    afkBinaries = 7, // install folder + "Binaries/"
    afkFavorites = 8, // special folder 7
    afkSystem = 9, // special folder 0
    afkProgramFiles = 10, // special folder 2
    afkDictionaries = 11, // data folder + "Dictionaries"
    afkDataFolder = 12, // the data folder
    afkAuxFiles = 13, // the auxiliary-files folder
    afkInstallFolder = 14, // the install folder
};

// True with the folder's path; false with an empty path for an unknown kind
// or a folder that cannot be determined. The temporary folder raises its own
// errors (GetTmpDir).
bool GetSpecialFolder(int kind, QString& path);
// Computes the folder of the kind and, with create, makes it and its missing
// parents (per-user folders with mode 0700). True only when the folder exists
// afterwards; the path holds the computed folder even then.
bool GetAppFolder(int kind, QString& path, bool create);

// The folder of the running program (never a folder read from a setting that
// the user's programs could rewrite), or empty. Never raises.
QString GetInstallFolder();
// Install folder + "AuxFiles", or empty.
QString GetAuxFilesFolder();
// The data folder: for a portable installation the folder that
// "AppDataIndirect.txt" in the auxiliary-files folder names (resolved from
// that folder) or the auxiliary-files folder + "AppDataP"; otherwise the
// user's data folder + "/HLV/Corvelle/". Empty when it cannot be had.
QString GetDataFolder();
// The auxiliary-files folder holds the file "PortableInstallation".
bool IsPortableInstallation();
// The auxiliary-files folder holds "AppDataIndirect.txt" or a folder "AppDataP".
bool PortableAppDataExists();
// Auxiliary-files folder + "AppDataP", or empty.
QString GetDefaultPortableAppDataDir();
// Makes the folder the data folder of the portable installation: the default
// folder is created and the pointer file removed; any other folder is written
// to the pointer file (and not created). Raises EOSError on failure.
void OxSetPortableAppDataDir(const QString& folder);

// Tests point the install folder elsewhere; an empty folder restores the
// running program's folder.
void SetInstallFolderForTesting(const QString& folder);
