#pragma once

#include "OxDateTime.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct dirent;

// Paths are POSIX paths: "/" is the only delimiter, there are no drive
// letters and no network-path forms, and "\" is an ordinary character of a
// name. Names compare case-sensitively. Routines that answer a boolean never
// raise; routines that create files or resolve paths raise (EOSError for a
// failed system call, Exception for a path that leaves its bounds).

constexpr QChar PathDelim = u'/';

// The run-time library's path helpers, in one place for the whole tree.
// A root "/" keeps its delimiter wherever a trailing one would be dropped.
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
// Up to and including the last "/" (ExtractFilePath), or without it
// (ExtractFileDir); the name after the last "/"; the extension with its "."
// (empty when the name has none).
QString ExtractFilePath(const QString& fileName);
QString ExtractFileDir(const QString& fileName);
QString ExtractFileName(const QString& fileName);
QString ExtractFileExt(const QString& fileName);
QString ChangeFileExt(const QString& fileName, const QString& extension);
// An existing entry that is not a folder, following symbolic links.
bool FileExists(const QString& fileName);
bool DirectoryExists(const QString& folder);
// An entry of any kind, a dangling symbolic link included; nothing is followed.
bool EntryExists(const QString& path);
// Creates the folder and every missing parent; with privateToUser the levels
// created here get mode 0700 (existing levels are left alone). True when the
// folder exists afterwards.
bool ForceDirectories(const QString& folder, bool privateToUser = false);
// The bytes an unprivileged user may still write on the volume of the
// folder (statvfs, so it answers inside a chroot or a sandbox whose root is
// no mount of its own); -1 when that cannot be known.
qint64 OxFreeDiskSpace(const QString& folder);

// Path texts.

// Both sides trimmed (TrimText); the folder loses one trailing "/", the path
// one leading "/"; joined with exactly one "/". An empty path gives the folder.
QString JoinPath(const QString& folder, const QString& path);
QString JoinPaths(const QString& folder, const QStringList& parts);
// Drops the part from the last "." when that "." comes after the last "/".
QString RemoveFileExt(const QString& fileName);
// Everything up to the last "/" of a path or URL; a trailing "/" is dropped
// unless it is doubled (so "http://host" keeps "http://") or the whole result
// (the root). A text without "/" is cut after its last ":" ("about:blank"
// gives "about:"), and without either gives an empty text.
QString ExtractPathPart(const QString& pathOrUrl);
QString StripExtDot(const QString& extension);
QString AddExtDot(const QString& extension);
QString ExcludeLeadingPathDelimiter(const QString& path);
QString ExcludeTrailingSlash(const QString& url);
// True when the path is the folder itself or lies inside it. Both are folded
// first ("." and ".." resolved as text, repeated and trailing "/" ignored), so
// "dir/../x" is not inside "dir"; a path that climbs out of its start, and an
// empty folder or path, answer false. Symbolic links are not resolved.
bool IsPathInDir(const QString& folder, const QString& path);
// A text made usable as a file name on this system and on the systems files
// travel to: bidirectional controls (U+202A-U+202E, U+2066-U+2069) removed;
// < > ? * : " / \ | ~ and control characters become "_"; trimmed;
// cut to the longest prefix of at most 255 bytes in UTF-8 (whole characters)
// and trimmed again; a name of dots only ("." or "..") has its dots replaced.
QString MakeValidFileName(const QString& text);
QString MakeValidFileNameW(const QString& text);
// Folds "." and ".." and repeated "/" as text; a leading "/" stays, a
// trailing one goes. Raises Exception "OxCanonicalizeFilePath: Error: Path
// \"%s\" goes out of bounds." for a ".." that would climb above the start.
QString OxCanonicalizeFilePath(const QString& path);
// Resolves a path against a base folder: an absolute path is only folded, a
// relative one is appended to the base and folded. Raises Exception
// "OxNormalizeFilePath: Path \"%s\" goes out of bounds." when ".." climbs
// above the base's start.
QString OxNormalizeFilePath(const QString& path, const QString& baseFolder);
// The absolute form of a file name (relative to the current folder), folded.
QString ExpandLongFileName(const QString& fileName);
// "%NAME%" becomes the environment variable's value (empty when unset); "%%"
// gives nothing; text after an unmatched "%" is copied unchanged.
QString ExpandEnvironmentVars(const QString& text);

// Files and folders.

// Writes the text as UTF-8, replacing the file only once everything is
// written (an old file survives a failed write).
bool SaveTextToFile(const QString& fileName, const QString& text);
// Reads the whole file as UTF-8; false and an empty text on any error.
bool LoadTextFromFile(const QString& fileName, QString& text);
// Times are UTC. The creation time is the file's birth time where the file
// system records it, else the earlier of its last write and status change.
bool GetFileCreationTime(const QString& fileName, TOxDateTime& time);
bool GetFileLastWriteTime(const QString& fileName, TOxDateTime& time);
bool GetFileSizeByName(const QString& fileName, qint64& size);
// Each output may be nullptr.
bool GetFileTimes(const QString& fileName, TOxDateTime* creation, TOxDateTime* lastAccess, TOxDateTime* lastWrite);
// Sets the given times (UTC). The creation time cannot be set on this system
// and is ignored.
bool SetFileTimes(const QString& fileName, std::optional<TOxDateTime> creation, std::optional<TOxDateTime> lastAccess,
    std::optional<TOxDateTime> lastWrite);
// Read-only means no write permission for anybody; clearing it gives the
// owner write permission. True when the file exists and is as asked.
bool SetFileReadOnly(const QString& fileName, bool readOnly);

// Attribute sets of the listing routines. An entry is listed when each of
// its hidden (name beginning with "."), special (device, pipe, socket) and
// folder attributes is in the set; faReadOnly and faArchive never exclude.
// A symbolic link is an ordinary entry: it is listed, deleted or skipped
// itself, never followed.
using TOxFileAttributes = int;
constexpr TOxFileAttributes faReadOnly = 0x01;
constexpr TOxFileAttributes faHidden = 0x02;
constexpr TOxFileAttributes faSysFile = 0x04;
constexpr TOxFileAttributes faDirectory = 0x10;
constexpr TOxFileAttributes faArchive = 0x20;
constexpr TOxFileAttributes faAnyFile = 0x3F;

// Masks hold "*" and "?" as wildcards ("*.*" matches every name) and match
// case-sensitively; "." and ".." are never listed.
void ListFiles(const QString& mask, TOxFileAttributes attributes, QStringList& list);

enum TOxListFilesOrder { lfoBeforeDescending = 0, lfoAfterDescending = 1 };
// Called after each entry; setting continueWalk to false stops the walk of the
// folder being listed.
using TOxListFilesProgress = std::function<void(int foundCount, int doneCount, bool& continueWalk)>;
// Adds the full path of every entry below the folder, before or after the
// entries below it. The counts start at 0.
void ListFilesRecursive(const QString& folder, TOxListFilesOrder order, TOxFileAttributes attributes, QStringList& list,
    int& doneCount, int& foundCount, const TOxListFilesProgress& progress = {});
// Deletes the entries of the mask's folder that match the mask and the
// attributes (a matching folder, when recursive, after the matching entries
// inside it); when recursive, applies the mask in every sub-folder too. True
// when every deletion succeeded (a folder that does not exist has nothing to
// delete); a failure does not stop the walk.
bool DeleteFiles(const QString& pathMask, TOxFileAttributes attributes, bool recursive);
// Sets or clears read-only on the matching files; clearing also reaches the
// matching folders, setting never does (a folder without write permission
// could not be emptied any more).
bool SetFilesReadOnly(const QString& pathMask, bool readOnly, TOxFileAttributes attributes, bool recursive);

// Temporary and unique files.

// The user's own temporary folder, without trailing "/", mode 0700:
// "corvelle" in $XDG_RUNTIME_DIR when that is set and the user's; otherwise
// "corvelle-<uid>" in the system temporary folder ($TMPDIR, else /tmp). When
// an entry of that name is not a folder of the user that only the user may
// write to (another user may have made it first), a fresh folder
// "corvelle-<uid>-XXXXXX" is made beside it and kept for the process. Raises
// EOSError "Error determining temp directory. ..." naming the folder and the
// reason only when no folder can be had.
QString GetTmpDir();
// A new empty file "<prefix>XXXXXX.tmp" with a random part, mode 0600.
QString CreateTempFileName(const QString& folder, const QString& prefix);
// A new empty file prefix + tick count + "_" + n + extension, n = 1, 2, ...,
// created exclusively with mode 0600.
QString CreateUniqueTempFile(const QString& folder, const QString& prefix, const QString& extension);
// A new empty file name + extension, else name + " (2)" + extension, 3, ...
QString CreateUniqueFile(const QString& folder, const QString& name, const QString& extension);
// The name itself when nothing of that name is in the folder, else
// name-without-extension + "(n)" + extension for the first free n from 1.
QString MakeUniqueFileName(const QString& folder, const QString& fileName);
// The program's version as the application object reports it.
QString GetProductVersion();
// The display name of a file's or URL's type, from the shared MIME database.
QString GetFileTypeName(const QString& fileNameOrUrl);

// Opening with the desktop. The core links no GUI library: the UI installs
// the opener (QDesktopServices) at start-up; without it nothing opens.
using TOxShellOpenHook = std::function<bool(const QString& target)>;
void SetShellOpenHook(TOxShellOpenHook hook);
bool ShellOpen(const QString& documentFolderOrUrl);

// URLs.

// "http://" in front when the text has no ":" or its first "/" comes before
// its first ":".
QString AddHttpPrefix(const QString& url);
// Empty or "about:blank": false, unchanged. An existing file: unchanged,
// true. An absolute path becomes a "file://" URL; any other text gets
// AddHttpPrefix; a "mhtml:" text stays as it is. The rest is parsed as a URL:
// percent-encoded where needed, "." and ".." segments folded, scheme and host
// lower-cased. False (text as far as it came) when it is no valid URL.
bool CanonicalizeUrlInPlace(QString& url);
bool CanonicalizeUrl(const QString& url, QString& canonical);
// The canonical "file://" URL of a path (a relative path is taken from the
// current folder); an empty path gives "file://".
bool FilePathToUrl(const QString& path, QString& url);
// A "file://" or "mhtml:file://" URL of this machine ("localhost" or no host)
// becomes its path with every percent escape decoded (UTF-8); other texts are
// returned unchanged.
QString UrlToFilePath(const QString& url);
// True when both name the same resource after normalising and canonicalising
// both; letter case and trailing "/" do not count.
bool SameUrl(const QString& a, const QString& b);
// FNV-1 over the UTF-8 bytes of the URL without trailing "/" and with ASCII
// letters lower-cased; 0 for an empty URL.
qint32 HashUrl(const QString& url);

// What one look at a file gives; false for a missing path and for a folder.
struct TOxFileStat {
    qint64 Size = 0;
    TOxDateTime Created;
    TOxDateTime LastWrite;
};
// Calls visit with each entry of the folder in the listing's order, "." and
// ".." left out, the folder open as folderFd for a look at an entry by its
// name (the listing's type spares a look at most); false when the folder
// cannot be opened or listed.
bool ForEachFolderEntry(const QString& folder, const std::function<void(int folderFd, const dirent& entry)>& visit);
bool GetFileStat(const QString& fileName, TOxFileStat& facts);
// The same look at a file named within an open folder (a link is followed):
// a walk that holds the folder open spares the kernel the folder's path.
bool GetFileStatAt(int folderFd, const char* name, TOxFileStat& facts);
