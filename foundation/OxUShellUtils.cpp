/*
 * Finds the application registered for a document and turns its Exec template into a program with
 * arguments, without a shell. OxOpenCommandFor takes the document's MIME type to
 * GetMimeOpenCommand, which searches the desktop's association files for a usable entry, and gives
 * the Exec value found to OxExpandDesktopExec. ReadGroup does the parsing for each of these files.
 * Nothing is cached, so a lookup sees the files as they are now, and an empty result at any stage
 * means that no command was found.
 */
#include "OxUShellUtils.h"

#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace {

// The key=value pairs of one group of a desktop-style key file; the value's
// string escapes (\s \n \t \r \\) resolved.
QHash<QString, QString> ReadGroup(const QString& path, const QString& group)
{
    // A file that cannot be opened gives an empty map, so callers need not test whether it exists.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only the first group of that name is read; the next header ends the search.
            if (inGroup)
                break;
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins.
        if (values.contains(key))
            continue;
        const QString raw = line.mid(equals + 1).trimmed();
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                switch (next.unicode()) {
                case 's':
                    value += u' ';
                    break;
                case 'n':
                    value += u'\n';
                    break;
                case 't':
                    value += u'\t';
                    break;
                case 'r':
                    value += u'\r';
                    break;
                default:
                    // "\\" and any other escape keep the character after the
                    // backslash, and the backslash for what the Exec rules unescape.
                    if (next != u'\\')
                        value += u'\\';
                    value += next;
                    break;
                }
            } else {
                value += raw[i];
            }
        }
        values.insert(key, value);
    }
    return values;
}

QStringList ApplicationFolders()
{
    // standardLocations puts the user's own folder first, so a user's entry hides a system entry
    // of the same name.
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.append(QDir(data).filePath(QStringLiteral("applications")));
    return folders;
}

// The mimeapps.list files from the most to the least specific.
QStringList MimeAppsFiles()
{
    QStringList files;
    for (const QString& config : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files.append(QDir(config).filePath(QStringLiteral("mimeapps.list")));
    for (const QString& applications : ApplicationFolders())
        files.append(QDir(applications).filePath(QStringLiteral("mimeapps.list")));
    return files;
}

// A desktop id names a file in an application folder; a "-" in it may stand
// for a sub-folder.
QString FindDesktopFile(const QString& id)
{
    // An id must stay a name below the application folders, so separators and ".." are refused.
    if (id.isEmpty() || id.contains(QStringLiteral("..")) || id.contains(u'/'))
        return {};
    for (const QString& folder : ApplicationFolders()) {
        const QDir dir(folder);
        const QString direct = dir.filePath(id);
        if (QFileInfo(direct).isFile())
            return direct;
        QString nested = id;
        // Dashes turn into slashes from left to right and stay turned: "a-b-c.desktop" is tried as
        // "a/b-c.desktop", then as "a/b/c.desktop". "a-b/c.desktop" is not tried.
        for (qsizetype dash = nested.indexOf(u'-'); dash >= 0; dash = nested.indexOf(u'-', dash + 1)) {
            nested[dash] = u'/';
            if (QFileInfo(dir.filePath(nested)).isFile())
                return dir.filePath(nested);
        }
    }
    return {};
}

bool UsableEntry(const QString& path)
{
    const QHash<QString, QString> entry = ReadGroup(path, QStringLiteral("Desktop Entry"));
    return !entry.value(QStringLiteral("Exec")).isEmpty()
        && entry.value(QStringLiteral("Hidden")) != QStringLiteral("true");
}

// Takes a list such as "a.desktop;b.desktop;" in order of preference. Ids whose entry is missing
// or unusable are passed over, so a leftover association does not hide the next one.
QString FirstUsable(const QString& idList)
{
    for (const QString& id : idList.split(u';', Qt::SkipEmptyParts)) {
        const QString path = FindDesktopFile(id.trimmed());
        if (!path.isEmpty() && UsableEntry(path))
            return path;
    }
    return {};
}

QString FileUrl(const QString& path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// Splits the template into its arguments by the quoting rules; false for a
// template the rules refuse.
bool SplitExec(const QString& exec, QList<QPair<QString, bool>>& arguments)
{
    // The flag with each argument tells whether any part of it was quoted, which later stops field
    // codes from being expanded. The template app "a b" %f gives app (false), a b (true) and %f
    // (false). After a refusal the list may hold the arguments read so far, so it must not be
    // used.
    QString current;
    bool quoted = false;
    bool inArgument = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                // The argument goes on after the closing quote: only a blank or the end of the
                // template completes it.
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                arguments.append({ current, wasQuoted });
            current.clear();
            inArgument = false;
            wasQuoted = false;
            continue;
        }
        if (c == u'"') {
            quoted = true;
            wasQuoted = true;
            // Set apart from the text, so that an empty pair of quotes still gives an empty
            // argument.
            inArgument = true;
            continue;
        }
        // Reserved characters must be quoted: a template using them bare was
        // written for a shell, and no shell runs here.
        if (QStringView(u"`$<>|&;*?#()'\\").contains(c))
            return false;
        current += c;
        inArgument = true;
    }
    if (quoted)
        return false;
    if (inArgument)
        arguments.append({ current, wasQuoted });
    return true;
}

} // namespace

QStringList OxExpandDesktopExec(const QString& exec, const QStringList& files)
{
    QList<QPair<QString, bool>> parts;
    if (!SplitExec(exec, parts) || parts.isEmpty())
        return {};
    QStringList arguments;
    bool tookFiles = false;
    for (const auto& [part, quoted] : parts) {
        if (quoted) {
            // Field codes are not expanded inside quotes; "%%" still means "%".
            arguments.append(QString(part).replace(QStringLiteral("%%"), QStringLiteral("%")));
            continue;
        }
        // Standing alone, a list code becomes one argument for each file, and none for an empty
        // list.
        if (part == u"%F" || part == u"%U") {
            for (const QString& file : files)
                arguments.append(part == u"%F" ? file : FileUrl(file));
            tookFiles = true;
            continue;
        }
        // Codes inside an argument are replaced in place, in a single pass, so a "%" in a file
        // name is not read as a code. A lone "%" at the end stays as it is.
        QString expanded;
        bool keep = true;
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (part[i] != u'%' || i + 1 >= part.size()) {
                expanded += part[i];
                continue;
            }
            const QChar code = part[++i];
            switch (code.unicode()) {
            case '%':
                expanded += u'%';
                break;
            case 'f':
            case 'u':
                tookFiles = true;
                // Without a file a bare "%f" disappears, while "--file=%f" stays as "--file=".
                if (files.isEmpty())
                    keep = part.size() > 2;
                else
                    expanded += code == u'f' ? files.first() : FileUrl(files.first());
                break;
            case 'F':
            case 'U':
                // A list code inside a longer argument takes the first file.
                tookFiles = true;
                if (!files.isEmpty())
                    expanded += code == u'F' ? files.first() : FileUrl(files.first());
                break;
            default:
                // %i, %c, %k and the obsolete codes: nothing of ours to give.
                if (part.size() == 2)
                    keep = false;
                break;
            }
        }
        if (keep)
            arguments.append(expanded);
    }
    // A template without a file code still has to receive the document: "viewer" with "/tmp/a.txt"
    // gives viewer and /tmp/a.txt.
    if (!tookFiles)
        arguments.append(files);
    return arguments;
}

QString FindDefaultDesktopEntry(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return {};
    // The sources are tried in three full passes: defaults, added associations, then the cache of
    // what the installed entries declare. A default in the last mimeapps.list therefore outranks
    // an added association in the first.
    for (const QString& file : MimeAppsFiles()) {
        const QString ids = ReadGroup(file, QStringLiteral("Default Applications")).value(mimeType);
        const QString path = FirstUsable(ids);
        if (!path.isEmpty())
            return path;
    }
    for (const QString& file : MimeAppsFiles()) {
        const QString path = FirstUsable(ReadGroup(file, QStringLiteral("Added Associations")).value(mimeType));
        if (!path.isEmpty())
            return path;
    }
    for (const QString& folder : ApplicationFolders()) {
        const QString cache = QDir(folder).filePath(QStringLiteral("mimeinfo.cache"));
        const QString path = FirstUsable(ReadGroup(cache, QStringLiteral("MIME Cache")).value(mimeType));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QString GetMimeOpenCommand(const QString& mimeType)
{
    const QMimeDatabase database;
    // The type itself comes first and its ancestors follow, so C source without an application of
    // its own can open in one for text/plain. A name the database does not know is still looked up
    // as given.
    QStringList candidates { mimeType };
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (type.isValid())
        candidates += type.allAncestors();
    for (const QString& candidate : candidates) {
        const QString entry = FindDefaultDesktopEntry(candidate);
        if (!entry.isEmpty())
            return ReadGroup(entry, QStringLiteral("Desktop Entry")).value(QStringLiteral("Exec"));
    }
    return {};
}

bool GetAssocOpenCommand(const QString& extension, QString& command)
{
    command.clear();
    const QString bare = extension.startsWith(u'.') ? extension.mid(1) : extension;
    if (bare.isEmpty())
        return false;
    const QMimeDatabase database;
    // Only the extension counts, so the made-up name needs no file behind it: "pdf" and ".pdf"
    // both ask for "x.pdf". An unknown extension yields the default type, which is refused below
    // rather than opened with whatever handles arbitrary data.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + bare, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    command = GetMimeOpenCommand(type.name());
    return !command.isEmpty();
}

// The first element is the program, the rest its arguments. The list is also empty when an entry
// exists but its template breaks the quoting rules; TOxOpenDocumentThread then turns to
// ShellOpenAs.
QStringList OxOpenCommandFor(const QString& documentPath)
{
    const QMimeDatabase database;
    const QString command = GetMimeOpenCommand(database.mimeTypeForFile(documentPath).name());
    if (command.isEmpty())
        return {};
    return OxExpandDesktopExec(command, { documentPath });
}

bool ShellOpenAs(const QString& path)
{
    return ShellOpen(path);
}
