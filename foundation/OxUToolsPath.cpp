/*
 * Handles file names, folders, file facts and addresses on a POSIX system. Some routines work on
 * the text of a path or URL alone, while others ask the file system through native calls. Folder
 * walks go through open descriptors: a start folder is opened by path, its entries are read and
 * sorted, and sub-folders are opened relative to their parent, so the walk does not depend on
 * paths being resolved again. Routines that create files test and create in one step and try
 * numbered names until one is free. Shared state is limited to the shell hook and the table of
 * replacement temporary folders, each behind its own mutex.
 */
#include "OxUToolsPath.h"

#include "OxUCaptionText.h"
#include "OxUExceptions.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QString SystemMessage(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

// A directory handle that closes itself.
class TOxDirFd {
public:
    // Takes ownership of the descriptor; a negative one is accepted and means that opening failed,
    // which callers test with IsOpen.
    explicit TOxDirFd(int fd)
        : FFd(fd)
    {
    }
    ~TOxDirFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // A copy would close the same descriptor twice, and the second close could hit a descriptor
    // opened in the meantime.
    TOxDirFd(const TOxDirFd&) = delete;
    TOxDirFd& operator=(const TOxDirFd&) = delete;
    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }

private:
    int FFd;
};

// An empty name means the current folder. Unlike OpenSubFolder this follows a symbolic link, so a
// walk may start at a link to a folder; O_DIRECTORY makes the call fail on anything that is not a
// folder.
int OpenFolder(const QString& folder)
{
    return ::open(
        Native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Sub-folders are opened without following a symbolic link, so that a link
// swapped in after the entry was read still cannot lead the walk outside.
int OpenSubFolder(int parentFd, const QByteArray& name)
{
    return ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct TOxDirEntry {
    // The bytes as the system gave them, used for every later call on the entry, because decoding
    // a name that is not valid in the file name encoding may not be reversible. Name serves for
    // matching, sorting and display.
    QByteArray NativeName;
    QString Name;
    mode_t Mode = 0;

    bool IsFolder() const { return S_ISDIR(Mode); }
    bool IsLink() const { return S_ISLNK(Mode); }
    bool IsRegular() const { return S_ISREG(Mode); }

    // Derives the attributes from the name and mode: a leading dot means hidden, and devices,
    // pipes and sockets count as system files. A folder ".cache" with mode 0555 gets faHidden,
    // faDirectory and faReadOnly. A link never gets faReadOnly, as its own mode bits say nothing
    // about its target.
    TOxFileAttributes Attributes() const
    {
        TOxFileAttributes attributes = 0;
        if (Name.startsWith(u'.'))
            attributes |= faHidden;
        if (IsFolder())
            attributes |= faDirectory;
        else if (!IsRegular() && !IsLink())
            attributes |= faSysFile;
        if (!IsLink() && (Mode & 0222) == 0)
            attributes |= faReadOnly;
        return attributes;
    }
};

// The wanted bits permit, they do not demand: a plain file passes with 0, while hidden, system and
// folder entries pass only if their bit is wanted. With faDirectory alone, ".cache" is refused for
// being hidden. faReadOnly is not among the tested bits and so never shuts an entry out.
bool AttributesMatch(TOxFileAttributes entryAttributes, TOxFileAttributes wanted)
{
    const TOxFileAttributes excluded = ~wanted & (faHidden | faSysFile | faDirectory);
    return (entryAttributes & excluded) == 0;
}

// Each entry of an open folder in the listing's order, "." and ".." left
// out; the folder's own descriptor stays open.
bool ForEachEntryOf(int folderFd, const std::function<void(const dirent&)>& visit)
{
    // fdopendir takes over the descriptor and closedir closes it, hence the duplicate. A duplicate
    // shares its read position with the original, so the listing is rewound before reading;
    // without that a second pass over the same folder would start at the end.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    // On failure the duplicate still belongs to this function and has to be closed here.
    if (!dir) {
        ::close(listFd);
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* item = ::readdir(dir)) {
        // The dirent is valid only during the visit, because the next readdir may overwrite it; a
        // visitor has to copy what it wants to keep.
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            visit(*item);
    }
    ::closedir(dir);
    return true;
}

// The entries of an open folder (not "." and ".."), sorted by name, each
// with its own type: links are reported as links.
bool ReadFolder(int folderFd, std::vector<TOxDirEntry>& entries)
{
    entries.clear();
    const bool listed = ForEachEntryOf(folderFd, [&](const dirent& item) {
        struct stat info;
        // The type is asked for relative to the open folder and without following links, so a link
        // to a folder is reported as a link and the walks do not descend into it.
        if (::fstatat(folderFd, item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return; // gone since it was listed
        TOxDirEntry entry;
        entry.NativeName = QByteArray(item.d_name);
        entry.Name = QFile::decodeName(entry.NativeName);
        entry.Mode = info.st_mode;
        entries.push_back(std::move(entry));
    });
    if (!listed)
        return false;
    // The system lists entries in no particular order; sorting makes the results of the walks
    // repeatable.
    std::sort(
        entries.begin(), entries.end(), [](const TOxDirEntry& a, const TOxDirEntry& b) { return a.Name < b.Name; });
    return true;
}

// Matches with "?" for one character and "*" for any run, including an empty one; letter case
// counts. Only the last "*" is remembered: on a mismatch it swallows one more character and
// matching resumes behind it. For "aab" and "*ab" the first try fails at the second "a", the star
// then takes one "a", and "ab" matches the rest.
bool WildcardMatch(QStringView name, QStringView mask)
{
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            // Going back to the latest star is enough, since whatever an earlier star could take,
            // the latest one can take as well.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so the rest of the mask may consist only of stars, which match nothing.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

bool MaskMatch(const QString& name, const QString& mask)
{
    // Taken as "everything"; the plain wildcard rule would demand a dot and miss names such as
    // "README".
    if (mask == QLatin1String("*.*"))
        return true;
    return WildcardMatch(name, mask);
}

void SplitMask(const QString& pathMask, QString& folder, QString& mask)
{
    const qsizetype slash = pathMask.lastIndexOf(PathDelim);
    if (slash < 0) {
        folder = QStringLiteral(".");
        mask = pathMask;
    } else {
        folder = slash == 0 ? QStringLiteral("/") : pathMask.left(slash);
        mask = pathMask.mid(slash + 1);
    }
}

// Follows symbolic links, so the facts are those of the target and a dangling link fails. An empty
// path fails without a system call.
bool StatPath(const QString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(Native(path).constData(), &info) == 0;
}

// Success does not mean that a birth time was delivered: the file system may not record one, and
// stx_mask tells whether stx_btime holds a value.
bool StatxPath(const QString& path, struct statx& info)
{
    return !path.isEmpty()
        && ::statx(AT_FDCWD, Native(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) == 0;
}

// Joins seconds and nanoseconds into milliseconds since 1970, dropping what is finer: 2 s and
// 500000000 ns become 2500. Before 1970 the seconds are negative and the nanoseconds still count
// forward, so -1 s and 500000000 ns give -500.
TOxDateTime FromTimestamp(const struct statx_timestamp& stamp)
{
    TOxDateTime result;
    FileTimeToDateTime(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, result);
    return result;
}

void CreationStampOf(const struct statx& info, TOxDateTime& time)
{
    if (info.stx_mask & STATX_BTIME) {
        time = FromTimestamp(info.stx_btime);
    } else {
        // Without a recorded birth time the earliest time the entry reports.
        const bool writeFirst = info.stx_mtime.tv_sec < info.stx_ctime.tv_sec
            || (info.stx_mtime.tv_sec == info.stx_ctime.tv_sec && info.stx_mtime.tv_nsec < info.stx_ctime.tv_nsec);
        time = FromTimestamp(writeFirst ? info.stx_mtime : info.stx_ctime);
    }
}

// Names handed to the creating routines stay inside their folder.
void CheckPlainName(const QString& name, const QString& routine)
{
    // A zero character is refused too, because the C calls would take it as the end of the name
    // and create a different file.
    if (name.contains(PathDelim) || name.contains(QChar(0)) || name == QLatin1String(".")
        || name == QLatin1String("..")) {
        throw EOSError(QStringLiteral("%1: Invalid file name \"%2\".").arg(routine, name), EINVAL);
    }
}

// Creates a new empty file; false when the name is taken, raises on any
// other failure.
bool CreateExclusive(const QString& path, mode_t mode)
{
    // O_EXCL makes the test and the creation one step, so two processes trying the same name
    // cannot both succeed. A symbolic link of that name, even a dangling one, also counts as
    // taken.
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return false;
    throw EOSError::FromErrno(QStringLiteral("Error creating file \"%1\"").arg(path), errno);
}

// Resolves "." and ".." by text alone: "/a/./b/../c" gives "a" and "c". The leading delimiter is
// lost, so the caller has to put it back. A ".." with nothing left to remove sets outOfBounds and
// returns an empty list, which is otherwise also the answer for "/" or ".".
QStringList FoldComponents(const QString& path, bool& outOfBounds)
{
    QStringList components;
    outOfBounds = false;
    for (const QString& part : path.split(PathDelim)) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (components.isEmpty()) {
                outOfBounds = true;
                return {};
            }
            components.removeLast();
            continue;
        }
        components.append(part);
    }
    return components;
}

// RFC 3986 section 5.2.4; Qt's own normalisation leaves an empty segment
// behind for "/./".
QString RemoveDotSegments(const QString& path)
{
    QString input = path;
    QString output;
    // Removes the last segment together with its slash; output without a slash becomes empty, so
    // surplus ".." segments stop at the root.
    auto dropLastSegment = [&output] {
        const qsizetype slash = output.lastIndexOf(u'/');
        output.truncate(slash < 0 ? 0 : slash);
    };
    // Each turn shortens the input or replaces it by "/", which the last branch then consumes, so
    // the loop ends. For "/a/b/../c" the output grows to "/a/b", "/../" cuts it back to "/a" and
    // leaves "/c", and the result is "/a/c".
    while (!input.isEmpty()) {
        if (input.startsWith(QLatin1String("../"))) {
            input.remove(0, 3);
        } else if (input.startsWith(QLatin1String("./"))) {
            input.remove(0, 2);
        } else if (input.startsWith(QLatin1String("/./"))) {
            input.remove(0, 2);
        } else if (input == QLatin1String("/.")) {
            input = QStringLiteral("/");
        } else if (input.startsWith(QLatin1String("/../"))) {
            input.remove(0, 3);
            dropLastSegment();
        } else if (input == QLatin1String("/..")) {
            input = QStringLiteral("/");
            dropLastSegment();
        } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
            input.clear();
        } else {
            // The search starts at 1 to skip the segment's own leading slash; the slash found is
            // left for the next segment.
            const qsizetype next = input.indexOf(u'/', 1);
            const qsizetype length = next < 0 ? input.size() : next;
            output += input.left(length);
            input.remove(0, length);
        }
    }
    return output;
}

QString FileUrlOfAbsolutePath(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Guards gShellOpenHook, which may be replaced while another thread opens something.
std::mutex gShellOpenMutex;
TOxShellOpenHook gShellOpenHook;

} // namespace

// An empty path stays empty, since adding a delimiter would turn it into the root folder.
QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (path.isEmpty() || path.endsWith(PathDelim))
        return path;
    return path + PathDelim;
}

// Removes one delimiter at most and leaves "/" alone, because the root would otherwise become an
// empty path.
QString ExcludeTrailingPathDelimiter(const QString& path)
{
    if (path.size() > 1 && path.endsWith(PathDelim))
        return path.left(path.size() - 1);
    return path;
}

// Without a delimiter lastIndexOf gives -1, so left(0) yields an empty string; otherwise the
// delimiter stays at the end of the result.
QString ExtractFilePath(const QString& fileName)
{
    return fileName.left(fileName.lastIndexOf(PathDelim) + 1);
}

QString ExtractFileDir(const QString& fileName)
{
    // For an entry directly in the root the result is "/" and not an empty string, which stands
    // for a name without a folder.
    const qsizetype slash = fileName.lastIndexOf(PathDelim);
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : fileName.left(slash);
}

QString ExtractFileName(const QString& fileName)
{
    return fileName.mid(fileName.lastIndexOf(PathDelim) + 1);
}

// The extension includes its dot. A dot before the last delimiter belongs to a folder, so "a.b/c"
// has no extension, while for ".profile" the whole name counts as one.
QString ExtractFileExt(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot < fileName.lastIndexOf(PathDelim))
        return {};
    return fileName.mid(dot);
}

// The new extension is appended as given and needs its own dot: "a/b.txt" with ".bak" gives
// "a/b.bak".
QString ChangeFileExt(const QString& fileName, const QString& extension)
{
    return RemoveFileExt(fileName) + extension;
}

// True for anything that is not a folder, devices and pipes included. Links are followed, so a
// dangling link does not exist here although EntryExists finds it.
bool FileExists(const QString& fileName)
{
    struct stat info;
    return StatPath(fileName, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const QString& folder)
{
    struct stat info;
    return StatPath(folder, info) && S_ISDIR(info.st_mode);
}

// Looks at the entry itself without following a link, which answers whether the name is taken.
bool EntryExists(const QString& path)
{
    struct stat info;
    return !path.isEmpty() && ::lstat(Native(path).constData(), &info) == 0;
}

// Works upwards first: for "/a/b/c" the parents are made before "c", and the recursion stops at
// the first folder that exists. The mode applies only to folders made here and is narrowed by the
// process's umask; existing ones keep theirs.
bool ForceDirectories(const QString& folder, bool privateToUser)
{
    const QString target = ExcludeTrailingPathDelimiter(folder);
    if (target.isEmpty())
        return false;
    if (DirectoryExists(target))
        return true;
    const QString parent = ExtractFileDir(target);
    // A relative name without a delimiter has an empty parent and the root is its own parent; both
    // end the recursion.
    if (!parent.isEmpty() && parent != target && !ForceDirectories(parent, privateToUser))
        return false;
    // EEXIST is accepted because another process may have made the folder since the check. The
    // last test then tells a folder from a file of that name.
    if (::mkdir(Native(target).constData(), privateToUser ? 0700 : 0777) != 0 && errno != EEXIST)
        return false;
    return DirectoryExists(target);
}

// Trims both sides and puts exactly one delimiter in place of one at the end of the folder and one
// at the start of the path: "a/" and "/b" give "a/b". An empty path returns the trimmed folder
// with its ending unchanged.
QString JoinPath(const QString& folder, const QString& path)
{
    QString head = TrimText(folder);
    QString tail = TrimText(path);
    if (tail.isEmpty())
        return head;
    if (head.endsWith(PathDelim))
        head.chop(1);
    if (tail.startsWith(PathDelim))
        tail.remove(0, 1);
    return head + PathDelim + tail;
}

QString JoinPaths(const QString& folder, const QStringList& parts)
{
    QString result = folder;
    for (const QString& part : parts)
        result = JoinPath(result, part);
    return result;
}

// Uses the same dot rule as ExtractFileExt, so the two results joined give the full name again;
// for ".profile" nothing is left here.
QString RemoveFileExt(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot < fileName.lastIndexOf(PathDelim))
        return fileName;
    return fileName.left(dot);
}

QString ExtractPathPart(const QString& pathOrUrl)
{
    const qsizetype slash = pathOrUrl.lastIndexOf(u'/');
    // Without a slash everything up to the last colon is kept, so "x:name" gives "x:"; without a
    // colon either, -1 + 1 leaves an empty string.
    if (slash < 0) {
        const qsizetype colon = pathOrUrl.lastIndexOf(u':');
        return pathOrUrl.left(colon + 1);
    }
    QString result = pathOrUrl.left(slash + 1);
    const bool doubled = result.size() >= 2 && result.at(result.size() - 2) == u'/';
    if (!doubled && result != QLatin1String("/"))
        result.chop(1);
    return result;
}

QString StripExtDot(const QString& extension)
{
    return extension.startsWith(u'.') ? extension.mid(1) : extension;
}

QString AddExtDot(const QString& extension)
{
    if (extension.isEmpty() || extension.startsWith(u'.'))
        return extension;
    return u'.' + extension;
}

QString ExcludeLeadingPathDelimiter(const QString& path)
{
    return path.startsWith(PathDelim) ? path.mid(1) : path;
}

// Unlike ExcludeTrailingPathDelimiter this also turns a lone "/" into an empty string.
QString ExcludeTrailingSlash(const QString& url)
{
    return url.endsWith(u'/') ? url.left(url.size() - 1) : url;
}

// Compares the canonical texts without asking the file system, so neither path has to exist and
// links are not resolved. A folder lies in itself; a blank argument, or a path whose ".." parts
// lead out of bounds, gives false.
bool IsPathInDir(const QString& folder, const QString& path)
{
    if (TrimText(folder).isEmpty() || TrimText(path).isEmpty())
        return false;
    QString canonicalFolder;
    QString canonicalPath;
    try {
        canonicalFolder = OxCanonicalizeFilePath(folder);
        canonicalPath = OxCanonicalizeFilePath(path);
    } catch (const Exception&) {
        return false;
    }
    if (canonicalFolder == canonicalPath)
        return true;
    if (canonicalFolder.isEmpty()) // the current folder: every relative path lies inside
        return !canonicalPath.startsWith(PathDelim);
    // The delimiter is added before comparing, so that "/a/bc" does not count as lying in "/a/b".
    return canonicalPath.startsWith(IncludeTrailingPathDelimiter(canonicalFolder));
}

// Makes a text usable as a visible name: direction controls are removed, control characters become
// "_", and the result is trimmed and cut to the byte limit. It may come out empty.
QString OxCleanCaptionText(const QString& text)
{
    QString name = TrimText(text);
    // Bidirectional embeddings, overrides and isolates would show a name
    // other than the file's ("invoice\u202Efdp.exe" reads "invoiceexe.pdf").
    name.removeIf([](QChar c) {
        return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
    });
    for (QChar& c : name) {
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u'_';
    }
    // Trimmed again, because removing direction controls can bring blanks to the ends.
    name = TrimText(name);

    // File systems here count a name's length in bytes.
    constexpr qsizetype maxBytes = 255;
    qsizetype bytes = 0;
    qsizetype keep = 0;
    for (qsizetype i = 0; i < name.size();) {
        const char32_t code = QChar::isHighSurrogate(name.at(i).unicode()) && i + 1 < name.size()
                && QChar::isLowSurrogate(name.at(i + 1).unicode())
            ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1))
            : name.at(i).unicode();
        const qsizetype units = code > 0xFFFF ? 2 : 1;
        // The UTF-8 length of the code point. Going by whole code points keeps the cut from
        // splitting one: of 200 "é" at 2 bytes each, 127 stay with 254 bytes, as the next would
        // make 256. A lone surrogate counts 3, the length of the replacement character it is
        // encoded as.
        const qsizetype width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += units;
        keep = i;
    }
    // The cut may fall right behind a blank, so the shortened name is trimmed once more.
    if (keep < name.size())
        name = TrimText(name.left(keep));
    return name;
}

QString MakeValidFileName(const QString& text)
{
    static const QString reserved = QStringLiteral("<>?*:\"/\\|~");
    QString name = text;
    for (QChar& c : name) {
        if (reserved.contains(c))
            c = u'_';
    }
    name = OxCleanCaptionText(name);
    // A name of dots alone could mean the current or the parent folder, so "..": becomes "__".
    // Both characters take one byte, so the length limit still holds.
    if (!name.isEmpty() && name.count(u'.') == name.size())
        name.fill(u'_');
    return name;
}

QString MakeValidFileNameW(const QString& text)
{
    return MakeValidFileName(text);
}

// Folds the path by text alone: "/a/./b/../c/" becomes "/a/c". An absolute path stays absolute, a
// relative one stays relative, and "." gives an empty string. More ".." than there are parts
// raises an exception instead of stopping at the root.
QString OxCanonicalizeFilePath(const QString& path)
{
    const QString text = TrimText(path);
    if (text.isEmpty())
        return {};
    bool outOfBounds = false;
    const QStringList components = FoldComponents(text, outOfBounds);
    if (outOfBounds)
        throw Exception(QStringLiteral("OxCanonicalizeFilePath: Error: Path \"%1\" goes out of bounds.").arg(path));
    const QString joined = components.join(PathDelim);
    return text.startsWith(PathDelim) ? PathDelim + joined : joined;
}

// An absolute path ignores the base. Otherwise the parts are applied to the folded base and may
// climb out of it: "../c" on "/a/b" gives "/a/c", and only a ".." with no part left raises. With a
// relative base the result is relative too.
QString OxNormalizeFilePath(const QString& path, const QString& baseFolder)
{
    const QString text = TrimText(path);
    if (text.isEmpty())
        return {};
    if (text.startsWith(PathDelim))
        return OxCanonicalizeFilePath(text);

    const QString base = TrimText(baseFolder);
    bool outOfBounds = false;
    QStringList components = FoldComponents(base, outOfBounds);
    if (!outOfBounds) {
        for (const QString& part : text.split(PathDelim)) {
            if (part.isEmpty() || part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                if (components.isEmpty()) {
                    outOfBounds = true;
                    break;
                }
                components.removeLast();
                continue;
            }
            components.append(part);
        }
    }
    if (outOfBounds)
        throw Exception(QStringLiteral("OxNormalizeFilePath: Path \"%1\" goes out of bounds.").arg(path));
    const QString joined = components.join(PathDelim);
    return base.startsWith(PathDelim) ? PathDelim + joined : joined;
}

// Completes a relative name from the process's current folder, so the result changes with that
// folder.
QString ExpandLongFileName(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    return QDir::cleanPath(QDir::current().absoluteFilePath(fileName));
}

// Replaces each %NAME% by its value in one pass; values are not searched for further names. An
// unset variable and "%%" both give nothing, and a "%" without a partner is copied along with the
// rest of the text.
QString ExpandEnvironmentVars(const QString& text)
{
    QString result;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != u'%') {
            result += text.at(i++);
            continue;
        }
        const qsizetype close = text.indexOf(u'%', i + 1);
        if (close < 0) {
            result += text.mid(i);
            break;
        }
        const QString name = text.mid(i + 1, close - i - 1);
        if (!name.isEmpty())
            result += qEnvironmentVariable(name.toLocal8Bit().constData());
        i = close + 1;
    }
    return result;
}

bool SaveTextToFile(const QString& fileName, const QString& text)
{
    if (fileName.isEmpty())
        return false;
    return OxTryWriteWholeFile(fileName, text.toUtf8());
}

bool LoadTextFromFile(const QString& fileName, QString& text)
{
    // Cleared first, so the caller finds an empty text after a failure and not the old one.
    text.clear();
    QFile file(fileName);
    if (fileName.isEmpty() || DirectoryExists(fileName) || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll cannot report a failure through its result; this check keeps a partly read file from
    // passing as a complete one.
    if (file.error() != QFileDevice::NoError)
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool GetFileCreationTime(const QString& fileName, TOxDateTime& time)
{
    struct statx info;
    if (!StatxPath(fileName, info))
        return false;
    CreationStampOf(info, time);
    return true;
}

bool GetFileLastWriteTime(const QString& fileName, TOxDateTime& time)
{
    struct statx info;
    if (!StatxPath(fileName, info))
        return false;
    time = FromTimestamp(info.stx_mtime);
    return true;
}

bool GetFileSizeByName(const QString& fileName, qint64& size)
{
    struct stat info;
    if (!StatPath(fileName, info))
        return false;
    // A folder's st_size describes its own bookkeeping and not its contents, so 0 is given.
    size = S_ISDIR(info.st_mode) ? 0 : qint64(info.st_size);
    return true;
}

// A null pointer means that the caller does not want that time. All three come from one statx call
// and so describe the same moment.
bool GetFileTimes(const QString& fileName, TOxDateTime* creation, TOxDateTime* lastAccess, TOxDateTime* lastWrite)
{
    struct statx info;
    if (!StatxPath(fileName, info))
        return false;
    if (creation)
        CreationStampOf(info, *creation);
    if (lastAccess)
        *lastAccess = FromTimestamp(info.stx_atime);
    if (lastWrite)
        *lastWrite = FromTimestamp(info.stx_mtime);
    return true;
}

// Sets access and write time; an empty optional leaves that time as it is. The creation time is
// accepted but not applied, as Linux offers no call for setting it. A time that cannot be
// converted ends the routine before anything is changed.
bool SetFileTimes(const QString& fileName, std::optional<TOxDateTime> creation, std::optional<TOxDateTime> lastAccess,
    std::optional<TOxDateTime> lastWrite)
{
    Q_UNUSED(creation);
    struct stat info;
    if (!StatPath(fileName, info))
        return false;
    struct timespec times[2];
    // The order is fixed by utimensat: access time first, then write time.
    const std::optional<TOxDateTime>* wanted[2] = { &lastAccess, &lastWrite };
    for (int i = 0; i < 2; ++i) {
        if (!wanted[i]->has_value()) {
            times[i].tv_sec = 0;
            times[i].tv_nsec = UTIME_OMIT;
            continue;
        }
        qint64 msecs = 0;
        if (!DateTimeToFileTimeRaw(msecs, **wanted[i]))
            return false;
        // Floor division keeps times before 1970 on the right second.
        qint64 seconds = msecs / 1000;
        qint64 rest = msecs % 1000;
        // For -500 ms the division gives 0 and a rest of -500, which turns into second -1 and 500
        // ms. tv_nsec has to lie between 0 and 999999999, so a negative rest would be refused.
        if (rest < 0) {
            rest += 1000;
            --seconds;
        }
        times[i].tv_sec = time_t(seconds);
        times[i].tv_nsec = long(rest * 1000000);
    }
    return ::utimensat(AT_FDCWD, Native(fileName).constData(), times, 0) == 0;
}

bool SetFileReadOnly(const QString& fileName, bool readOnly)
{
    struct stat info;
    if (!StatPath(fileName, info))
        return false;
    // Read-only takes the write bit from everyone, while writable gives it back to the owner only:
    // 0664 becomes 0444 and then 0644.
    const mode_t mode = readOnly ? (info.st_mode & ~mode_t(0222)) : (info.st_mode | S_IWUSR);
    if ((mode & 07777) != (info.st_mode & 07777) && ::chmod(Native(fileName).constData(), mode & 07777) != 0)
        return false;
    // The mode is read again, because some file systems accept chmod without storing the bits; the
    // answer tells what really holds.
    if (!StatPath(fileName, info))
        return false;
    return readOnly ? (info.st_mode & 0222) == 0 : (info.st_mode & S_IWUSR) != 0;
}

// Appends bare names without the folder and does not clear the list first. If the folder cannot be
// read, the list stays as it was.
void ListFiles(const QString& mask, TOxFileAttributes attributes, QStringList& list)
{
    QString folder;
    QString nameMask;
    SplitMask(mask, folder, nameMask);
    const TOxDirFd folderFd(OpenFolder(folder));
    std::vector<TOxDirEntry> entries;
    if (!folderFd.IsOpen() || !ReadFolder(folderFd.Get(), entries))
        return;
    for (const TOxDirEntry& entry : entries) {
        if (MaskMatch(entry.Name, nameMask) && AttributesMatch(entry.Attributes(), attributes))
            list.append(entry.Name);
    }
}

// The descriptor is lent for the duration of the visit and closed afterwards. It lets the visitor
// ask about an entry relative to the folder, as GetFileStatAt does, without building its path.
bool ForEachFolderEntry(const QString& folder, const std::function<void(int folderFd, const dirent& entry)>& visit)
{
    const TOxDirFd folderFd(OpenFolder(folder));
    return folderFd.IsOpen()
        && ForEachEntryOf(folderFd.Get(), [&](const dirent& entry) { visit(folderFd.Get(), entry); });
}

namespace {

// Walks depth first with the counters shared by all levels. For a folder "a" holding "c" beside a
// file "b", lfoBeforeDescending lists a, a/c, b and lfoAfterDescending lists a/c, a, b; the latter
// suits callers that must deal with contents before their folder.
void ListFolderRecursive(int folderFd, const QString& folder, TOxListFilesOrder order, TOxFileAttributes attributes,
    QStringList& list, int& doneCount, int& foundCount, const TOxListFilesProgress& progress)
{
    std::vector<TOxDirEntry> entries;
    if (!ReadFolder(folderFd, entries))
        return;
    // Filtering comes before the walk, so without faDirectory no sub-folder is entered, and
    // refused entries are not counted.
    std::erase_if(entries, [attributes](const TOxDirEntry& e) { return !AttributesMatch(e.Attributes(), attributes); });
    // The total grows as folders are read, so progress reports may show it rising along with
    // doneCount.
    foundCount += int(entries.size());
    const QString prefix = IncludeTrailingPathDelimiter(folder);
    for (const TOxDirEntry& entry : entries) {
        const QString path = prefix + entry.Name;
        if (order == lfoBeforeDescending)
            list.append(path);
        if (entry.IsFolder()) {
            const TOxDirFd subFd(OpenSubFolder(folderFd, entry.NativeName));
            // A sub-folder that cannot be opened is skipped, but it stays in the list and is
            // counted as done.
            if (subFd.IsOpen())
                ListFolderRecursive(subFd.Get(), path, order, attributes, list, doneCount, foundCount, progress);
        }
        if (order == lfoAfterDescending)
            list.append(path);
        ++doneCount;
        if (progress) {
            bool continueWalk = true;
            progress(foundCount, doneCount, continueWalk);
            if (!continueWalk)
                break;
        }
    }
}

// Works in two passes: the first deletes the matching entries, the second goes into the remaining
// folders for matches deeper down. A failure is kept in the result but does not stop the rest.
bool DeleteInFolder(int folderFd, const QString& mask, TOxFileAttributes attributes, bool recursive)
{
    std::vector<TOxDirEntry> entries;
    if (!ReadFolder(folderFd, entries))
        return false;
    bool ok = true;
    for (const TOxDirEntry& entry : entries) {
        if (!MaskMatch(entry.Name, mask) || !AttributesMatch(entry.Attributes(), attributes))
            continue;
        if (entry.IsFolder()) {
            if (recursive) {
                const TOxDirFd subFd(OpenSubFolder(folderFd, entry.NativeName));
                // The call stands before "&& ok", so it runs even after an earlier failure. The
                // folder has to be emptied first, because unlinkat removes only empty ones;
                // contents that the mask does not match keep it in place and make the result
                // false.
                ok = (subFd.IsOpen() && DeleteInFolder(subFd.Get(), mask, attributes, recursive)) && ok;
            }
            ok = ::unlinkat(folderFd, entry.NativeName.constData(), AT_REMOVEDIR) == 0 && ok;
        } else {
            // A symbolic link goes itself; what it points to is never touched.
            ok = ::unlinkat(folderFd, entry.NativeName.constData(), 0) == 0 && ok;
        }
    }
    if (recursive) {
        // Read again, since the first pass removed entries of the earlier listing. Neither mask
        // nor attributes limit the descent here, so "*.tmp" also reaches files in folders with
        // other names.
        if (!ReadFolder(folderFd, entries))
            return false;
        for (const TOxDirEntry& entry : entries) {
            if (!entry.IsFolder())
                continue;
            const TOxDirFd subFd(OpenSubFolder(folderFd, entry.NativeName));
            ok = (subFd.IsOpen() && DeleteInFolder(subFd.Get(), mask, attributes, recursive)) && ok;
        }
    }
    return ok;
}

bool ChangeModeInFolder(int folderFd, const TOxDirEntry& entry, mode_t mode)
{
    // Only permission bits are compared, because entry.Mode also carries the file type. An
    // unchanged mode needs no call, which could fail for a file of another owner.
    if ((mode & 07777) == (entry.Mode & 07777))
        return true;
    if (::fchmodat(folderFd, entry.NativeName.constData(), mode & 07777, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Without /proc the C library cannot change a mode without following
    // links; the entry was just seen to be no link.
    if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOSYS)
        return false;
    return ::fchmodat(folderFd, entry.NativeName.constData(), mode & 07777, 0) == 0;
}

// Changes the matching entries of this folder first and then, if recursive, goes into all
// sub-folders whatever their name. Links, devices and pipes are left alone.
bool SetReadOnlyInFolder(int folderFd, const QString& mask, bool readOnly, TOxFileAttributes attributes, bool recursive)
{
    std::vector<TOxDirEntry> entries;
    if (!ReadFolder(folderFd, entries))
        return false;
    bool ok = true;
    for (const TOxDirEntry& entry : entries) {
        if (!MaskMatch(entry.Name, mask) || !AttributesMatch(entry.Attributes(), attributes))
            continue;
        if (entry.IsRegular())
            ok = ChangeModeInFolder(folderFd, entry, readOnly ? (entry.Mode & ~mode_t(0222)) : (entry.Mode | S_IWUSR))
                && ok;
        else if (entry.IsFolder() && !readOnly)
            ok = ChangeModeInFolder(folderFd, entry, entry.Mode | S_IWUSR) && ok;
    }
    if (recursive) {
        for (const TOxDirEntry& entry : entries) {
            if (!entry.IsFolder())
                continue;
            const TOxDirFd subFd(OpenSubFolder(folderFd, entry.NativeName));
            ok = (subFd.IsOpen() && SetReadOnlyInFolder(subFd.Get(), mask, readOnly, attributes, recursive)) && ok;
        }
    }
    return ok;
}

} // namespace

// The counters start at zero, but the list is appended to. A folder that cannot be opened leaves
// both counters at zero.
void ListFilesRecursive(const QString& folder, TOxListFilesOrder order, TOxFileAttributes attributes, QStringList& list,
    int& doneCount, int& foundCount, const TOxListFilesProgress& progress)
{
    doneCount = 0;
    foundCount = 0;
    const TOxDirFd folderFd(OpenFolder(folder));
    if (folderFd.IsOpen())
        ListFolderRecursive(folderFd.Get(), folder, order, attributes, list, doneCount, foundCount, progress);
}

bool DeleteFiles(const QString& pathMask, TOxFileAttributes attributes, bool recursive)
{
    QString folder;
    QString mask;
    SplitMask(pathMask, folder, mask);
    const TOxDirFd folderFd(OpenFolder(folder));
    // A folder that does not exist counts as success, as there is nothing to delete in it; other
    // reasons for failing to open it give false.
    if (!folderFd.IsOpen())
        return errno == ENOENT;
    return DeleteInFolder(folderFd.Get(), mask, attributes, recursive);
}

bool SetFilesReadOnly(const QString& pathMask, bool readOnly, TOxFileAttributes attributes, bool recursive)
{
    QString folder;
    QString mask;
    SplitMask(pathMask, folder, mask);
    const TOxDirFd folderFd(OpenFolder(folder));
    if (!folderFd.IsOpen())
        return errno == ENOENT;
    return SetReadOnlyInFolder(folderFd.Get(), mask, readOnly, attributes, recursive);
}

qint64 OxFreeDiskSpace(const QString& folder)
{
    struct statvfs info;
    if (folder.isEmpty() || ::statvfs(Native(folder).constData(), &info) != 0)
        return -1;
    // f_bavail leaves out the blocks reserved for the superuser and is counted in units of
    // f_frsize. The product is formed in 64 bits and capped, so a huge volume cannot turn into a
    // negative number, which would read as the failure answer -1.
    const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return bytes > static_cast<unsigned long long>(std::numeric_limits<qint64>::max())
        ? std::numeric_limits<qint64>::max()
        : qint64(bytes);
}

namespace {

// Makes the folder (mode 0700) or takes the one there when it is a folder of
// ours that no one else may write to; anything else may hold what another
// user planted. Answers the reason when the folder is not fit.
QString MakePrivateFolder(const QString& folder)
{
    const QByteArray native = Native(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return SystemMessage(errno);
    // lstat looks at the entry itself, so a link set up under this name is seen as a link and not
    // as its target.
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return SystemMessage(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to the user with id %1").arg(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("other users may write to it");
    // A folder of ours with mode 0755 passes the tests above and is narrowed to 0700 here; the
    // owner was checked before, as only the owner may change the mode.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return SystemMessage(errno);
    return {};
}

// The folder made in place of an unfit one, per system temporary folder.
std::mutex gFreshTmpDirLock;
// Maps the system temporary folder to the fresh folder made for it in this process, so that
// repeated calls answer the same one. Guarded by gFreshTmpDirLock.
QHash<QString, QString> gFreshTmpDirs;

} // namespace

// Tries a folder below the user's runtime folder, then one in the system's temporary folder with
// the user id in its name, then a fresh one with a random ending. Each candidate passes
// MakePrivateFolder on every call, so the answer can change when a folder is altered. Raises only
// when the last way fails too.
QString GetTmpDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat info;
        // The runtime folder is the user's own by the desktop's rules; one
        // that is not is passed over.
        if (::stat(Native(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            const QString folder = ExcludeTrailingPathDelimiter(runtime) + QStringLiteral("/corvelle");
            if (MakePrivateFolder(folder).isEmpty())
                return folder;
        }
    }
    // A TMPDIR naming no folder gives an empty path, which would put the
    // folder at the file system's root.
    const QString systemTmp = QDir::tempPath();
    const QString base = systemTmp.isEmpty() ? QStringLiteral("/tmp") : systemTmp;
    const QString folder = base + QStringLiteral("/corvelle-") + QString::number(::geteuid());
    const QString reason = MakePrivateFolder(folder);
    if (reason.isEmpty())
        return folder;
    // Someone else's entry of that name must not keep the program from
    // starting: a fresh folder of a random name takes its place.
    const std::lock_guard lock(gFreshTmpDirLock);
    // The remembered folder is checked again, as it may have been changed since; if it is no
    // longer fit, another is made and replaces the entry. Holding the lock keeps two threads from
    // making one each.
    const QString made = gFreshTmpDirs.value(base);
    if (!made.isEmpty() && MakePrivateFolder(made).isEmpty())
        return made;
    // mkdtemp writes the chosen name over the six X in this buffer, which is why the pattern is a
    // writable copy.
    QByteArray pattern = Native(folder + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw EOSError(QStringLiteral("Error determining temp directory. \"%1\" cannot be used (%2), and no folder "
                                      "could be made beside it: %3")
                           .arg(folder, reason, SystemMessage(errno)),
            errno);
    }
    const QString fresh = QFile::decodeName(pattern);
    gFreshTmpDirs.insert(base, fresh);
    return fresh;
}

// Creates the file, empty, and returns its name, so the name is already reserved and the caller
// has to delete the file when done.
QString CreateTempFileName(const QString& folder, const QString& prefix)
{
    // An empty prefix is allowed; "x" stands in for it in the check only.
    CheckPlainName(prefix.isEmpty() ? QStringLiteral("x") : prefix, QStringLiteral("CreateTempFileName"));
    QByteArray pattern = Native(JoinPath(folder, prefix + QStringLiteral("XXXXXX.tmp")));
    // The 4 is the length of ".tmp": the six X have to stand directly before a suffix of exactly
    // that length.
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        throw EOSError::FromErrno(QStringLiteral("Error creating temporary file in \"%1\"").arg(folder), errno);
    }
    ::close(fd);
    return QFile::decodeName(pattern);
}

// Tries prefix, tick count and number, such as "p5000_1.tmp" and then "p5000_2.tmp"; the tick
// count makes a clash with earlier files unlikely. Mode 0600 keeps the content to the user. The
// loop goes on only for taken names, as CreateExclusive raises on other failures.
QString CreateUniqueTempFile(const QString& folder, const QString& prefix, const QString& extension)
{
    const QString tick = QString::number(GetTickCount32());
    const QString dottedExtension = AddExtDot(extension);
    for (quint64 n = 1;; ++n) {
        const QString name = prefix + tick + u'_' + QString::number(n) + dottedExtension;
        CheckPlainName(name, QStringLiteral("CreateUniqueTempFile"));
        const QString path = JoinPath(folder, name);
        if (CreateExclusive(path, 0600))
            return path;
    }
}

// The first try has no number and the second starts at 2: "Report.txt", then "Report (2).txt".
// Mode 0666 leaves the final rights to the umask, as for ordinary documents.
QString CreateUniqueFile(const QString& folder, const QString& name, const QString& extension)
{
    const QString dottedExtension = AddExtDot(extension);
    for (quint64 n = 1;; ++n) {
        const QString fileName = n == 1 ? name + dottedExtension
                                        : name + QStringLiteral(" (") + QString::number(n) + u')' + dottedExtension;
        CheckPlainName(fileName, QStringLiteral("CreateUniqueFile"));
        const QString path = JoinPath(folder, fileName);
        if (CreateExclusive(path, 0666))
            return path;
    }
}

// Only looks for a free name and creates nothing, so the name is not reserved. "a.txt" is answered
// unchanged if free, otherwise "a(1).txt", "a(2).txt" and so on.
QString MakeUniqueFileName(const QString& folder, const QString& fileName)
{
    if (!EntryExists(JoinPath(folder, fileName)))
        return fileName;
    const QString base = RemoveFileExt(fileName);
    const QString extension = fileName.mid(base.size());
    for (quint64 n = 1;; ++n) {
        const QString candidate = base + u'(' + QString::number(n) + u')' + extension;
        if (!EntryExists(JoinPath(folder, candidate)))
            return candidate;
    }
}

QString GetProductVersion()
{
    return QCoreApplication::applicationVersion();
}

QString GetFileTypeName(const QString& fileNameOrUrl)
{
    QString text = fileNameOrUrl;
    // The query goes first, because dots and slashes in it would be mistaken for those of the
    // path.
    const qsizetype query = text.indexOf(u'?');
    if (query >= 0)
        text.truncate(query);
    const qsizetype dot = text.lastIndexOf(u'.');
    const qsizetype slash = text.lastIndexOf(u'/');
    QString extension;
    // A web address whose last part has no extension names a page; a file
    // path without extension is just a file without one.
    if (dot < slash && text.contains(QLatin1String("://")))
        extension = QStringLiteral(".htm");
    else if (dot < 0 || dot < slash)
        return QStringLiteral("Unknown File");
    else
        extension = text.mid(dot);

    const QMimeDatabase database;
    // Only the extension matters, so a made-up name carries it and no file is opened. An unknown
    // extension yields the default type, and the text is then built from it: ".abcq" gives "ABCQ
    // File".
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x") + extension, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault() && !type.comment().isEmpty())
        return type.comment();
    return UpperCaseAscii(extension.mid(1)) + QStringLiteral(" File");
}

void SetShellOpenHook(TOxShellOpenHook hook)
{
    const std::lock_guard lock(gShellOpenMutex);
    gShellOpenHook = std::move(hook);
}

// Hands the target to the installed hook and returns its answer; without a hook, with an empty
// target or when the hook throws, the answer is false.
bool ShellOpen(const QString& documentFolderOrUrl)
{
    TOxShellOpenHook hook;
    {
        const std::lock_guard lock(gShellOpenMutex);
        // The hook is copied under the lock and called without it, so it may take long or even
        // call SetShellOpenHook without a deadlock.
        hook = gShellOpenHook;
    }
    if (!hook || documentFolderOrUrl.isEmpty())
        return false;
    try {
        return hook(documentFolderOrUrl);
    } catch (...) {
        return false;
    }
}

QString AddHttpPrefix(const QString& url)
{
    const qsizetype colon = url.indexOf(u':');
    const qsizetype slash = url.indexOf(u'/');
    // A colon counts as the end of a scheme only if no slash comes before it: "host/a:b" gets the
    // prefix, "mailto:x" stays.
    if (colon < 0 || (slash >= 0 && slash < colon))
        return QStringLiteral("http://") + url;
    return url;
}

// The answer tells whether the text is usable as an address. An existing file's name is accepted
// unchanged, while an address that cannot be parsed still leaves its prefixed form in url along
// with false.
bool CanonicalizeUrlInPlace(QString& url)
{
    if (url.isEmpty() || url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return false;
    if (FileExists(url))
        return true;

    QString text = url.startsWith(PathDelim) ? FileUrlOfAbsolutePath(url) : AddHttpPrefix(url);
    const qsizetype fileScheme = text.indexOf(QLatin1String("file://"));
    if (fileScheme >= 0) {
        const qsizetype query = text.indexOf(u'?', fileScheme);
        const qsizetype end = query < 0 ? text.size() : query;
        for (qsizetype i = fileScheme; i < end; ++i) {
            if (text.at(i) == u'\\')
                text[i] = u'/';
        }
    }
    // Such an address nests another one inside it, so it is handed back before the parser can
    // treat it as a single URL.
    if (text.startsWith(QLatin1String("mhtml:"), Qt::CaseInsensitive)) {
        url = text;
        return true;
    }

    QUrl parsed(text, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        url = text;
        return false;
    }
    // The encoded path is used so that an encoded slash is not taken for a segment border. Paths
    // without a leading slash, as in "mailto:x", have no segments to resolve and stay.
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        parsed.setPath(RemoveDotSegments(path), QUrl::TolerantMode);
    url = parsed.toString(QUrl::FullyEncoded);
    return true;
}

bool CanonicalizeUrl(const QString& url, QString& canonical)
{
    canonical = url;
    return CanonicalizeUrlInPlace(canonical);
}

bool FilePathToUrl(const QString& path, QString& url)
{
    if (path.isEmpty()) {
        url = QStringLiteral("file://");
        return true;
    }
    const QString absolute = path.startsWith(PathDelim) ? path : QDir::current().absoluteFilePath(path);
    url = FileUrlOfAbsolutePath(absolute);
    return CanonicalizeUrlInPlace(url);
}

QString UrlToFilePath(const QString& url)
{
    QString rest;
    if (url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        rest = url.mid(7);
    else if (url.startsWith(QLatin1String("mhtml:file://"), Qt::CaseInsensitive))
        rest = url.mid(13);
    else
        return url;
    // Removes the 9 letters of "localhost" and keeps the slash, which starts the path.
    if (rest.startsWith(QLatin1String("localhost/"), Qt::CaseInsensitive))
        rest.remove(0, 9);
    // A file on another machine has no local path.
    if (!rest.startsWith(PathDelim))
        return url;
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

// Brings both sides to one form and compares them without regard to letter case; the existence of
// a file of either name influences the outcome. An empty address equals only another empty one.
bool SameUrl(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();

    QString texts[2] = { a, b };
    bool isFile[2] = { false, false };
    for (int i = 0; i < 2; ++i) {
        // A file name keeps its "\": on this system it is part of the name.
        if (FileExists(texts[i])) {
            isFile[i] = FilePathToUrl(texts[i], texts[i]);
            continue;
        }
        texts[i].replace(u'\\', u'/');
    }
    const QString http = QStringLiteral("http://");
    for (int i = 0; i < 2; ++i) {
        QString& self = texts[i];
        const QString& other = texts[1 - i];
        if (!isFile[i] && self.startsWith(http) && !other.startsWith(http) && !other.contains(http))
            self.remove(0, http.size());
    }
    for (int i = 0; i < 2; ++i) {
        texts[i].replace(QLatin1String("mhtml:file://"), QLatin1String("file://"));
        CanonicalizeUrlInPlace(texts[i]);
        while (texts[i].endsWith(u'/'))
            texts[i].chop(1);
    }
    return texts[0].compare(texts[1], Qt::CaseInsensitive) == 0;
}

qint32 HashUrl(const QString& url)
{
    if (url.isEmpty())
        return 0;
    QStringView text(url);
    while (text.endsWith(u'/'))
        text.chop(1);
    // An address is nearly always ASCII, whose UTF-8 bytes are its units:
    // they are lowered and hashed as they are read, with no copy (an import
    // hashes one a file). Other text takes the whole conversion.
    quint32 hash = 2166136261u;
    for (const QChar c : text) {
        char16_t unit = c.unicode();
        if (unit >= 0x80) {
            // Starts again from the first character and drops the partial hash, so the result does
            // not depend on where the first non-ASCII character stands.
            const QByteArray bytes = LowerCaseAscii(text.toString()).toUtf8();
            return qint32(HashFNV1(bytes, int(bytes.size()), 2166136261u));
        }
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit - u'A' + u'a');
        // Multiplying before the exclusive-or is the FNV-1 order and has to agree with HashFNV1;
        // the product wraps at 32 bits by design of the hash.
        hash *= 16777619u;
        hash ^= unit;
    }
    return qint32(hash);
}

namespace {

bool FileStatOf(const struct statx& info, TOxFileStat& facts)
{
    // A folder is refused before anything is written, so facts stays as the caller had it.
    if (S_ISDIR(info.stx_mode))
        return false;
    facts.Size = qint64(info.stx_size);
    CreationStampOf(info, facts.Created);
    facts.LastWrite = FromTimestamp(info.stx_mtime);
    return true;
}

} // namespace

bool GetFileStat(const QString& fileName, TOxFileStat& facts)
{
    struct statx info;
    return StatxPath(fileName, info) && FileStatOf(info, facts);
}

// The name is resolved relative to folderFd, which suits a visitor of ForEachFolderEntry. Flag 0
// follows links, so a link to a file reports the file, and a link to a folder gives false.
bool GetFileStatAt(int folderFd, const char* name, TOxFileStat& facts)
{
    struct statx info;
    return ::statx(folderFd, name, 0, STATX_BASIC_STATS | STATX_BTIME, &info) == 0 && FileStatOf(info, facts);
}
