/*
 * Runs a native-messaging host on a pair of file descriptors and manages the manifests through
 * which browsers and a mail program find it. NativeHostMain either changes the manifests and
 * returns, or enters RunNativeMessaging, which reads a frame, calls the handler and writes one
 * answer before it reads the next. For a handler's use, GetCvInstallFolder follows the desktop's
 * default handler to a program folder, and StartCaptureProgram runs a program of that folder to
 * its end. Registering and unregistering both take their paths from Places, so a manifest is found
 * again as long as the spec's name stays the same.
 */
#include "OxUNativeHost.h"

#include "OxUClassAssn.h"
#include "OxUWholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Reads exactly size bytes into data (or skips them when data is null);
// answers how many came before the stream ended.
qint64 ReadExactly(int fd, char* data, qint64 size)
{
    // Skipped bytes all land in this one buffer, so passing over a frame of almost 4 GB still
    // takes only 64 KB.
    char scrap[65536];
    qint64 got = 0;
    while (got < size) {
        char* into = data ? data + got : scrap;
        // Skipping asks for at most a buffer at a time: of 70000 bytes, the first read asks for
        // 65536 and, if it was filled, the second for 4464.
        const size_t want = size_t(data ? size - got : qMin<qint64>(size - got, qint64(sizeof scrap)));
        const ssize_t n = ::read(fd, into, want);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the stream and a read error look the same to the caller: a count below size.
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write stopped.
// After false, a part of the data may already be out.
bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

QJsonObject ErrorAnswer(const QString& text)
{
    return QJsonObject { { QStringLiteral("error"), text } };
}

// A desktop entry's string value: "\s", "\n", "\t", "\r" and "\\".
QString UnescapeDesktopValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Stepping over the escaped character keeps it from being read again: two backslashes and
        // an "s" give a backslash and an "s", not a backslash and a blank. Before other characters
        // the backslash is simply dropped.
        const QChar next = value.at(++i);
        out += next == u's' ? QChar(u' ')
            : next == u'n'  ? QChar(u'\n')
            : next == u't'  ? QChar(u'\t')
            : next == u'r'  ? QChar(u'\r')
                            : next;
    }
    return out;
}

// Answers the first Exec value of the main group, unescaped but not yet split into arguments;
// empty when the file cannot be opened or has none.
QString DesktopEntryExec(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each group header sets the flag anew, so the Exec line of a "[Desktop Action …]" group
        // is not taken for the program's own.
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec=")))
            return UnescapeDesktopValue(line.mid(5));
    }
    return {};
}

// The desktop file of the id in the applications folders, the user's first.
QString FindDesktopFile(const QString& id)
{
    // The id is joined to a folder below; one with a slash could name a file outside it and counts
    // as not found.
    if (id.isEmpty() || id.contains(u'/'))
        return {};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString path = data + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString HomePath()
{
    return QDir::homePath();
}

// A relative XDG_CONFIG_HOME counts as unset, as the XDG base directory rules ask.
QString ConfigHome()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = HomePath() + QStringLiteral("/.config");
    return config;
}

// One program's place for manifests, with the two signs by which Present recognizes the program.
struct TOxManifestPlace {
    QString Folder; // where the manifest goes
    QString OwnFolder; // the program's own folder in the home
    QStringList Programs; // its names on PATH
    // Chooses the key in ManifestBytes: allowed_origins when true, else allowed_extensions.
    bool Chromium;
};

// Built anew on each call from the current environment, so a changed home or configuration folder
// takes effect at once.
QList<TOxManifestPlace> Places(const TOxNativeHostSpec& spec)
{
    QList<TOxManifestPlace> places;
    if (spec.ForBrowsers) {
        places << TOxManifestPlace { HomePath() + QStringLiteral("/.mozilla/native-messaging-hosts"),
            HomePath() + QStringLiteral("/.mozilla"), { QStringLiteral("firefox"), QStringLiteral("firefox-esr") },
            false };
        places << TOxManifestPlace { ConfigHome() + QStringLiteral("/chromium/NativeMessagingHosts"),
            ConfigHome() + QStringLiteral("/chromium"), { QStringLiteral("chromium"), QStringLiteral("chromium-browser") },
            true };
        places << TOxManifestPlace { ConfigHome() + QStringLiteral("/google-chrome/NativeMessagingHosts"),
            ConfigHome() + QStringLiteral("/google-chrome"),
            { QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable") }, true };
    }
    if (spec.ForMail)
        places << TOxManifestPlace { HomePath() + QStringLiteral("/.thunderbird/native-messaging-hosts"),
            HomePath() + QStringLiteral("/.thunderbird"), { QStringLiteral("thunderbird") }, false };
    return places;
}

// Either sign is enough: a folder in the home for a program that is not on PATH, or a name on PATH
// for one that has not made its folder yet.
bool Present(const TOxManifestPlace& place)
{
    if (QFileInfo(place.OwnFolder).isDir())
        return true;
    for (const QString& program : place.Programs)
        if (!QStandardPaths::findExecutable(program).isEmpty())
            return true;
    return false;
}

// The two browser families name the permitted callers under different keys. Browsers on Linux want
// an absolute path to the host, and hostPath goes in unchanged, so the caller must pass it that
// way.
QByteArray ManifestBytes(const TOxNativeHostSpec& spec, const QString& hostPath, bool chromium)
{
    QJsonObject manifest { { QStringLiteral("name"), spec.Name }, { QStringLiteral("description"), spec.Description },
        { QStringLiteral("path"), hostPath }, { QStringLiteral("type"), QStringLiteral("stdio") } };
    if (chromium)
        manifest.insert(QStringLiteral("allowed_origins"), QJsonArray::fromStringList(spec.ChromiumOrigins));
    else
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray::fromStringList(spec.MozillaIds));
    return QJsonDocument(manifest).toJson();
}

} // namespace

TOxNativeFrameRead ReadNativeFrame(int fd, qint64 limit, QByteArray& message)
{
    // Cleared first, so that message is empty after every result but nfrMessage.
    message.clear();
    quint32 length = 0;
    const qint64 head = ReadExactly(fd, reinterpret_cast<char*>(&length), sizeof length);
    if (head == 0)
        return nfrEnd;
    if (head < qint64(sizeof length))
        return nfrCut;
    // Compared in 64 bits, a length of 0xFFFFFFF0 stays 4294967280 and cannot turn negative. A
    // stream that ends during the skipping is reported as cut, not as too large.
    if (qint64(length) > limit)
        return ReadExactly(fd, nullptr, length) == qint64(length) ? nfrTooLarge : nfrCut;
    // The buffer grows only after the check above, so limit also bounds the memory that a sender's
    // length can claim.
    message.resize(qsizetype(length));
    if (ReadExactly(fd, message.data(), length) != qint64(length)) {
        message.clear();
        return nfrCut;
    }
    return nfrMessage;
}

bool WriteNativeFrame(int fd, const QJsonObject& message)
{
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The length counts UTF-8 bytes, not characters: {"code":0} gives 10.
    const quint32 length = quint32(bytes.size());
    return WriteAll(fd, reinterpret_cast<const char*>(&length), sizeof length)
        && WriteAll(fd, bytes.constData(), bytes.size());
}

// Each whole frame gets exactly one answer, in order, and the handler runs to its end before the
// next read. The result is 0 when the stream ends between frames, and 1 when it is cut or an
// answer cannot be written.
int RunNativeMessaging(int in, int out, qint64 limit, const std::function<QJsonObject(const QJsonObject&)>& handler)
{
    for (;;) {
        QByteArray bytes;
        QJsonObject answer;
        switch (ReadNativeFrame(in, limit, bytes)) {
        case nfrEnd:
            return 0;
        case nfrCut:
            // Diagnostics go to standard error, because text on the output descriptor would be
            // read as a frame's length.
            std::fprintf(stderr, "The message stream ended inside a message.\n");
            return 1;
        case nfrTooLarge:
            answer = ErrorAnswer(QStringLiteral("The message is larger than %1 bytes.").arg(limit));
            break;
        case nfrMessage: {
            QJsonParseError parse {};
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
            // A frame of length zero also ends here, as empty bytes are no JSON object.
            if (parse.error != QJsonParseError::NoError || !document.isObject()) {
                answer = ErrorAnswer(QStringLiteral("The message is no JSON object."));
                break;
            }
            // An exception from the handler costs only this one message; the loop answers it and
            // goes on.
            try {
                answer = handler(document.object());
            } catch (const std::exception& error) {
                answer = ErrorAnswer(QString::fromUtf8(error.what()));
            }
            break;
        }
        }
        if (!WriteNativeFrame(out, answer))
            return 1;
    }
}

QString ExecProgramPath(const QString& exec)
{
    QString program;
    if (exec.startsWith(u'"') || exec.startsWith(u'\'')) {
        const QChar quote = exec.at(0);
        qsizetype i = 1;
        for (; i < exec.size() && exec.at(i) != quote; ++i) {
            // Inside double quotes a backslash takes the next character as it is.
            if (quote == u'"' && exec.at(i) == u'\\' && i + 1 < exec.size())
                ++i;
            program += exec.at(i);
        }
        if (i >= exec.size())
            return {};
    } else {
        // Starting at 1 also covers an empty value, for which nothing is found. In
        // "/usr/bin/corvelle -url %u" the blank is at 17, and the 17 characters before it are the
        // program.
        const qsizetype blank = exec.indexOf(u' ', 1);
        if (blank < 0)
            return {};
        program = exec.left(blank);
    }
    // A desktop entry writes a percent sign as "%%", so "/opt/100%%/corvelle" means
    // "/opt/100%/corvelle".
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QString GetCvInstallFolder()
{
    static const QString scheme = QStringLiteral("x-scheme-handler/cv");
    QStringList lists;
    for (const QString& config : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << config + QStringLiteral("/mimeapps.list");
    // The data folders' lists come after all configuration lists, so they decide only when none of
    // those leads to an installed entry.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        lists << data + QStringLiteral("/applications/mimeapps.list");
    for (const QString& list : lists) {
        const QString desktop = FindDesktopFile(TOxClassAssnManager::ReadDefault(scheme, list));
        if (desktop.isEmpty())
            continue;
        // The first entry with an installed desktop file is final: if its command is broken the
        // answer is empty, and no later list is asked.
        QString program = ExecProgramPath(DesktopEntryExec(desktop));
        if (!program.isEmpty() && !program.contains(u'/'))
            program = QStandardPaths::findExecutable(program);
        // A relative path would depend on the host's working folder, which the browser chooses.
        if (program.isEmpty() || QDir::isRelativePath(program))
            return {};
        const QString folder = QFileInfo(program).absolutePath();
        return QFileInfo(folder).isDir() ? folder : QString();
    }
    return {};
}

// Blocks the caller, up to 30 seconds for the start and 120 for the run. Started with ExitCode -1
// means that the program was killed here or crashed.
TOxCaptureStart StartCaptureProgram(const QString& folder, const QStringList& arguments)
{
    TOxCaptureStart result;
    QProcess process;
    process.setProgram(QDir(folder).filePath(OxCaptureProgramName));
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    // Standard output is the browser's message channel: never the child's.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000)) {
        result.ErrorText = process.errorString();
        return result;
    }
    result.Started = true;
    // The capture program waits up to 30 seconds for the list.
    if (!process.waitForFinished(120000)) {
        // After the kill the process is waited for, so that it is gone before the QProcess object
        // is destroyed.
        process.kill();
        process.waitForFinished();
        result.ErrorText = QStringLiteral("IESaveToCv did not finish.");
        return result;
    }
    // A crash has no exit code of its own; -1 keeps it from passing as success.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (result.ExitCode != 0)
        result.ErrorText = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return result;
}

QStringList NativeHostManifestPaths(const TOxNativeHostSpec& spec, bool present)
{
    QStringList paths;
    for (const TOxManifestPlace& place : Places(spec))
        if (!present || Present(place))
            paths << place.Folder + u'/' + spec.Name + QStringLiteral(".json");
    return paths;
}

// One program's failure does not stop the others. Failures are appended to error, one line each,
// and the string is not cleared first.
QStringList RegisterNativeHost(const TOxNativeHostSpec& spec, const QString& hostPath, QString& error)
{
    QStringList written;
    for (const TOxManifestPlace& place : Places(spec)) {
        if (!Present(place))
            continue;
        const QString path = place.Folder + u'/' + spec.Name + QStringLiteral(".json");
        QString failure;
        if (!QDir().mkpath(place.Folder))
            error += QStringLiteral("Cannot create the folder \"%1\".\n").arg(place.Folder);
        else if (OxTryWriteWholeFile(
                     path, ManifestBytes(spec, hostPath, place.Chromium), TOxFileAccess::Shared, &failure))
            written << path;
        else
            error += failure + u'\n';
    }
    return written;
}

QStringList UnregisterNativeHost(const TOxNativeHostSpec& spec)
{
    QStringList removed;
    // Asks for all places, not just those present, so a manifest also goes when its browser was
    // uninstalled in the meantime.
    for (const QString& path : NativeHostManifestPaths(spec, false))
        if (QFileInfo(path).isFile() && QFile::remove(path))
            removed << path;
    return removed;
}

int NativeHostMain(int argc, char* argv[], const TOxNativeHostSpec& spec, qint64 limit,
    const std::function<QJsonObject(const QJsonObject&)>& handler)
{
    // Must exist before the arguments and the program's own path are asked for.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--register"))) {
        QString error;
        const QStringList written = RegisterNativeHost(spec, QCoreApplication::applicationFilePath(), error);
        for (const QString& path : written)
            std::printf("Registered in %s\n", qPrintable(path));
        // Finding no program to register with is no failure: error stays empty and the exit code
        // is 0.
        if (written.isEmpty() && error.isEmpty())
            std::printf("No browser or mail program of this host was found; nothing registered.\n");
        std::fprintf(stderr, "%s", qPrintable(error));
        return error.isEmpty() ? 0 : 1;
    }
    if (arguments.contains(QStringLiteral("--unregister"))) {
        for (const QString& path : UnregisterNativeHost(spec))
            std::printf("Removed %s\n", qPrintable(path));
        return 0;
    }
    // A browser that went away ends the host at its next answer, not in
    // the middle of a capture.
    std::signal(SIGPIPE, SIG_IGN);
    // Firefox and Chromium pass the manifest's path or the caller's origin;
    // nothing of it is needed.
    return RunNativeMessaging(STDIN_FILENO, STDOUT_FILENO, limit, handler);
}
