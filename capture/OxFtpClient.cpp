/*
 * Talks to an FTP server through libcurl: logs in, enters and makes folders, sends files. The
 * current folder is a string kept on this side, and requests after the login carry absolute paths
 * built from it, so going back to a remembered folder needs no request. For each request Prepare
 * resets the handle and sets the common options, the method adds its own, and Perform runs it and
 * throws EOxFtpError on failure. Connect must have succeeded first. The path methods repeat the
 * single steps and read reply 550 as "no such folder".
 */
#include "OxFtpClient.h"

#include "OxUCurlApi.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>
#include <mutex>

namespace {

// Typed long because easy_setopt is variadic and reads a long for this option. It limits
// connecting only, not the length of a transfer.
constexpr long ConnectTimeoutMs = 30000;
// A folder that cannot be entered or made.
constexpr int ReplyUnavailable = 550;

// The absolute form of path seen from the folder current.
QString Resolve(const QString& current, const QString& path)
{
    // An absolute path ignores current. "/a/b" with "../c" gives "/a/c"; an empty path gives
    // current itself; repeated and trailing slashes drop out, and ".." at the root stays at the
    // root.
    QStringList parts
        = path.startsWith(QLatin1Char('/')) ? QStringList() : current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (part != QLatin1String("."))
            parts << part;
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* userData)
{
    // QFile answers -1 on a read error, which must abort the upload; 0 would mean the end of the
    // file and pass a cut-off file as complete.
    const qint64 read = static_cast<QFile*>(userData)->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    // libcurl takes any other count than it passed as a write error. Without this callback it
    // would write received data to standard output.
    return size * count;
}

// Keeps the server's last reply line, whose text says why a command failed
// ("426 No space left on device").
size_t KeepReply(char* buffer, size_t size, size_t count, void* userData)
{
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    // Blank lines and lines not starting with a digit from 1 to 5 leave the former reply in place.
    // The text is cut at 512 bytes because it ends up in an error message.
    if (line.size() > 4 && line.at(0) >= '1' && line.at(0) <= '5')
        *static_cast<QByteArray*>(userData) = line.left(512);
    return size * count;
}

} // namespace

// The code is the server's three-digit reply, or 0 where none exists, as for a bad host name or an
// unreadable local file.
EOxFtpError::EOxFtpError(int replyCode, const QString& message)
    : std::runtime_error(message.toStdString())
    , FReplyCode(replyCode)
{
}

struct TOxFtpClient::TImpl {
    CURL* Handle = nullptr;
    // Owns the connection, so it must outlive the single requests; Handle is added to it only
    // while Run is at work.
    CURLM* Multi = nullptr;
    QString MultiError;
    QByteArray LastReply;
    QByteArray Base;
    QByteArray UserName;
    QByteArray Password;
    // Always absolute, with no trailing "/" except for the root itself.
    QString Current = QStringLiteral("/");
    // Set once the login worked and cleared by Disconnect. A failed request leaves it set, and
    // libcurl opens a new connection for the next one if the old is gone.
    bool IsConnected = false;

    // The address of an absolute folder (with a trailing "/") or file: its
    // parts encoded, the leading "/" as "%2F" so the server takes it from the root.
    QByteArray UrlOf(const QString& absolute, bool folder) const
    {
        // Base ends with "/", so the folder "/a b/c" becomes Base followed by "%2Fa%20b/c/". The
        // root is just Base and "%2F", with no further slash.
        QByteArray url = Base + "%2F";
        QStringList encoded;
        for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
        url += encoded.join(QLatin1Char('/')).toLatin1();
        if (folder && !encoded.isEmpty())
            url += '/';
        return url;
    }

    // The errorBuffer must hold CURL_ERROR_SIZE bytes and live until the request has run, since
    // libcurl keeps only the pointer.
    void Prepare(const QByteArray& url, char* errorBuffer)
    {
        // Clears what the last request set, such as NOBODY, UPLOAD or QUOTE, which would otherwise
        // change this one. The connection survives a reset.
        OxCurlApi().easy_reset(Handle);
        OxCurlApi().easy_setopt(Handle, CURLOPT_ERRORBUFFER, errorBuffer);
        OxCurlApi().easy_setopt(Handle, CURLOPT_URL, url.constData());
        OxCurlApi().easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L);
        OxCurlApi().easy_setopt(Handle, CURLOPT_PROTOCOLS_STR, "ftp");
        OxCurlApi().easy_setopt(Handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
        // The credentials go as options, never into an address that an
        // error text could repeat.
        OxCurlApi().easy_setopt(Handle, CURLOPT_USERNAME, UserName.constData());
        OxCurlApi().easy_setopt(Handle, CURLOPT_PASSWORD, Password.constData());
        // Sends one CWD with the whole folder path instead of one for each part.
        OxCurlApi().easy_setopt(Handle, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        OxCurlApi().easy_setopt(Handle, CURLOPT_WRITEFUNCTION, &Discard);
        // Otherwise a request failing before the server answers would quote the reply to an
        // earlier one.
        LastReply.clear();
        OxCurlApi().easy_setopt(Handle, CURLOPT_HEADERFUNCTION, &KeepReply);
        OxCurlApi().easy_setopt(Handle, CURLOPT_HEADERDATA, &LastReply);
        // No proxy: the environment's would take the password elsewhere.
        OxCurlApi().easy_setopt(Handle, CURLOPT_PROXY, "");
    }

    // Runs the prepared request on the one connection the multi handle keeps
    // between requests.
    CURLcode Run()
    {
        OxCurlApi().multi_add_handle(Multi, Handle);
        CURLcode code = CURLE_OK;
        int running = 1;
        CURLMcode state = CURLM_OK;
        for (;;) {
            state = OxCurlApi().multi_perform(Multi, &running);
            // libcurl sets a passive data connection up in one call and
            // connects it only in the next, with no socket or timer of its own
            // to wake it: left to the wait below, every file would wait out up
            // to a second there. A second call at once starts the connection.
            if (state == CURLM_OK && running)
                state = OxCurlApi().multi_perform(Multi, &running);
            if (state != CURLM_OK || !running)
                break;
            long timeout = -1;
            OxCurlApi().multi_timeout(Multi, &timeout);
            // A negative timeout means libcurl has no timer set; the wait is then held to a
            // second. With 0 the poll is skipped and the loop goes round at once.
            if (timeout < 0 || timeout > 1000)
                timeout = 1000;
            if (timeout > 0 && (state = OxCurlApi().multi_poll(Multi, nullptr, 0, int(timeout), nullptr)) != CURLM_OK)
                break;
        }
        int queued = 0;
        while (CURLMsg* message = OxCurlApi().multi_info_read(Multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == Handle)
                code = message->data.result;
        // Must come off again so that the next Run can add it; the connection stays with Multi.
        OxCurlApi().multi_remove_handle(Multi, Handle);
        // When the multi interface itself fails there may be no finished message, and code would
        // still say OK; Perform would then report success.
        if (state != CURLM_OK && code == CURLE_OK)
            code = CURLE_FAILED_INIT;
        MultiError = state == CURLM_OK ? QString() : QString::fromUtf8(OxCurlApi().multi_strerror(state));
        return code;
    }

    // Runs the prepared request; raises with the server's last reply.
    void Perform(char* errorBuffer, const QString& what)
    {
        errorBuffer[0] = '\0';
        const CURLcode code = Run();
        if (code == CURLE_OK)
            return;
        long reply = 0;
        OxCurlApi().easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &reply);
        // The most exact text wins: libcurl's own message, then the multi interface's error, then
        // the general text for the code.
        QString reason = QString::fromUtf8(errorBuffer).trimmed();
        if (reason.isEmpty())
            reason = MultiError;
        if (reason.isEmpty())
            reason = QString::fromUtf8(OxCurlApi().easy_strerror(code));
        // A refused login may leave no reply code; 530 is FTP's "not logged in", so callers can
        // still tell it from a network failure.
        if (code == CURLE_LOGIN_DENIED && reply == 0)
            reply = 530;
        // The server's own words on a refusal.
        if (LastReply.startsWith('4') || LastReply.startsWith('5'))
            reason += QStringLiteral(" (") + QString::fromUtf8(LastReply) + QLatin1Char(')');
        throw EOxFtpError(int(reply), what + QStringLiteral(": ") + reason);
    }
};

TOxFtpClient::TOxFtpClient()
    : F(std::make_unique<TImpl>())
{
}

TOxFtpClient::~TOxFtpClient()
{
    Disconnect();
}

void TOxFtpClient::Connect(const QString& host, int port, const QString& userName, const QString& password)
{
    // Drops any former session, so the handles made below replace nothing that is still open.
    Disconnect();
    if (!OxCurlLibrary().Load())
        throw EOxFtpError(0, OxCurlLibrary().ErrorText());
    static std::once_flag once;
    // Global set-up is wanted once per process, however many clients there are.
    std::call_once(once, [] { OxCurlApi().global_init(CURL_GLOBAL_DEFAULT); });
    F->Handle = OxCurlApi().easy_init();
    F->Multi = OxCurlApi().multi_init();
    if (!F->Handle || !F->Multi) {
        Disconnect();
        throw EOxFtpError(0, QStringLiteral("The FTP client could not be created"));
    }
    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
    base.setHost(host.trimmed());
    // A port outside 1 to 65535, such as 0 or 70000, falls back to FTP's standard 21.
    base.setPort(port > 0 && port < 65536 ? port : 21);
    base.setPath(QStringLiteral("/"));
    if (!base.isValid() || base.host().isEmpty()) {
        Disconnect();
        throw EOxFtpError(0, QStringLiteral("Not a host name: \"%1\"").arg(host));
    }
    F->Base = base.toEncoded();
    F->UserName = userName.toUtf8();
    F->Password = password.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    try {
        // The login folder, which relative paths start from.
        F->Prepare(F->Base, errorBuffer);
        // NOBODY leaves out the listing that an address ending in "/" would fetch, so the request
        // amounts to logging in.
        OxCurlApi().easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
        F->Perform(errorBuffer, QStringLiteral("Connecting to %1").arg(base.host()));
    } catch (...) {
        Disconnect();
        throw;
    }
    char* entry = nullptr;
    OxCurlApi().easy_getinfo(F->Handle, CURLINFO_FTP_ENTRY_PATH, &entry);
    // The entry path is what the server named as its folder after login; without one, paths start
    // from "/".
    F->Current = Resolve(QStringLiteral("/"), entry ? QString::fromUtf8(entry) : QString());
    F->IsConnected = true;
}

// Can be called at any time, also twice or before libcurl is loaded: null handles are skipped, and
// both are nulled here.
void TOxFtpClient::Disconnect()
{
    // The multi handle holds the connection: it goes first, sending QUIT.
    if (F->Multi)
        OxCurlApi().multi_cleanup(F->Multi);
    F->Multi = nullptr;
    if (F->Handle)
        OxCurlApi().easy_cleanup(F->Handle);
    F->Handle = nullptr;
    F->IsConnected = false;
    F->Password.fill('\0');
    F->Password.clear();
}

bool TOxFtpClient::Connected() const
{
    return F->IsConnected;
}

QString TOxFtpClient::CurrentDir() const
{
    return F->Current;
}

void TOxFtpClient::ChangeDir(const QString& path)
{
    if (!F->IsConnected)
        throw EOxFtpError(0, QStringLiteral("Not connected"));
    const QString target = Resolve(F->Current, path);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(F->UrlOf(target, true), errorBuffer);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
    F->Perform(errorBuffer, QStringLiteral("Changing to folder \"%1\"").arg(target));
    // Reached only when the server accepted the folder; after a throw the old one still holds.
    F->Current = target;
}

void TOxFtpClient::ChangeDirUp()
{
    ChangeDir(QStringLiteral(".."));
}

void TOxFtpClient::MakeDir(const QString& name)
{
    if (!F->IsConnected)
        throw EOxFtpError(0, QStringLiteral("Not connected"));
    const QString target = Resolve(F->Current, name);
    // A line break ends an FTP command, so a name holding one would be sent as two commands.
    if (target.contains(QLatin1Char('\r')) || target.contains(QLatin1Char('\n')))
        throw EOxFtpError(ReplyUnavailable, QStringLiteral("Not a folder name: \"%1\"").arg(name));
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The request itself goes to the root because the target does not exist yet; the MKD travels
    // as a quoted command with an absolute path.
    F->Prepare(F->UrlOf(QStringLiteral("/"), true), errorBuffer);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
    const QByteArray command = "MKD " + target.toUtf8();
    curl_slist* commands = OxCurlApi().slist_append(nullptr, command.constData());
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_QUOTE, commands);
    try {
        F->Perform(errorBuffer, QStringLiteral("Making folder \"%1\"").arg(target));
    } catch (...) {
        // libcurl does not copy the list, so it is freed only after Perform, on both ways out.
        OxCurlApi().slist_free_all(commands);
        throw;
    }
    OxCurlApi().slist_free_all(commands);
}

void TOxFtpClient::StoreFile(const QString& localPath, const QString& remoteName)
{
    if (!F->IsConnected)
        throw EOxFtpError(0, QStringLiteral("Not connected"));
    // Opened before any request, so an unreadable file leaves the server untouched. It must stay
    // open until Perform returns, as the read callback works on it.
    QFile source(localPath);
    if (!source.open(QIODevice::ReadOnly))
        throw EOxFtpError(0, QStringLiteral("Reading \"%1\": %2").arg(localPath, source.errorString()));
    const QString target = Resolve(F->Current, remoteName);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(F->UrlOf(target, false), errorBuffer);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_UPLOAD, 1L);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_READFUNCTION, &ReadFromFile);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_READDATA, &source);
    OxCurlApi().easy_setopt(F->Handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(source.size()));
    F->Perform(errorBuffer, QStringLiteral("Sending \"%1\"").arg(target));
}

// Tests whether each part of path can be entered, one after another, and puts the current folder
// back whatever happens. "/a/b" splits into "", "a" and "b" and tries "/", "/a" and "/a/b".
bool TOxFtpClient::ChangeDirPath(const QString& path)
{
    const QString remembered = CurrentDir();
    bool entered = true;
    try {
        const QStringList parts = path.split(QLatin1Char('/'));
        for (int i = 0; i < parts.size() && entered; ++i) {
            const QString& part = parts.at(i);
            try {
                // Only a leading empty part means the root; later ones, as in "a//b", are skipped.
                // An empty path also splits into one empty part and so tests the root.
                if (part.isEmpty() && i == 0)
                    ChangeDir(QStringLiteral("/"));
                else if (part == QLatin1String(".."))
                    ChangeDirUp();
                else if (!part.isEmpty())
                    ChangeDir(part);
            } catch (const EOxFtpError& error) {
                // Other replies, or 0 for a lost connection, say nothing about the folder and must
                // not be answered as false.
                if (error.ReplyCode() != ReplyUnavailable)
                    throw;
                entered = false;
            }
        }
    } catch (...) {
        F->Current = remembered;
        throw;
    }
    F->Current = remembered;
    return entered;
}

// Walks path as ChangeDirPath does but makes what is missing. With only "/a" there, "/a/b" enters
// "/" and "/a", gets 550 for "/a/b", makes it and enters it. Folders made before a failure remain.
void TOxFtpClient::MakeDirPath(const QString& path)
{
    const QString remembered = CurrentDir();
    try {
        const QStringList parts = path.split(QLatin1Char('/'));
        for (int i = 0; i < parts.size(); ++i) {
            const QString& part = parts.at(i);
            if (part.isEmpty() && i == 0) {
                ChangeDir(QStringLiteral("/"));
            } else if (part == QLatin1String("..")) {
                ChangeDirUp();
            } else if (!part.isEmpty()) {
                try {
                    ChangeDir(part);
                } catch (const EOxFtpError& error) {
                    if (error.ReplyCode() != ReplyUnavailable)
                        throw;
                    // A 550 can also mean no permission; making the folder then fails too, and
                    // that error reaches the caller.
                    MakeDir(part);
                    ChangeDir(part);
                }
            }
        }
    } catch (...) {
        // Assigning is enough, since the next request sends its absolute path anyway.
        F->Current = remembered;
        throw;
    }
    F->Current = remembered;
}
