#include "OxFtpClient.h"

#include "OxLazyLibrary.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>
#include <mutex>

namespace {

// libcurl is opened on the first connection, as for the HTTP client.
struct TFtpCurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};
TFtpCurlApi Curl;

TOxLazyLibrary& FtpCurlLibrary()
{
    static TOxLazyLibrary library("libcurl.so.4", [](TOxLazyLibrary& curl) {
        curl.Resolve(Curl.global_init, "curl_global_init");
        curl.Resolve(Curl.easy_init, "curl_easy_init");
        curl.Resolve(Curl.easy_setopt, "curl_easy_setopt");
        curl.Resolve(Curl.easy_perform, "curl_easy_perform");
        curl.Resolve(Curl.easy_getinfo, "curl_easy_getinfo");
        curl.Resolve(Curl.easy_reset, "curl_easy_reset");
        curl.Resolve(Curl.easy_cleanup, "curl_easy_cleanup");
        curl.Resolve(Curl.easy_strerror, "curl_easy_strerror");
        curl.Resolve(Curl.slist_append, "curl_slist_append");
        curl.Resolve(Curl.slist_free_all, "curl_slist_free_all");
    });
    return library;
}

constexpr long ConnectTimeoutMs = 30000;
// A folder that cannot be entered or made.
constexpr int ReplyUnavailable = 550;

// The absolute form of path seen from the folder current.
QString Resolve(const QString& current, const QString& path)
{
    QStringList parts = path.startsWith(QLatin1Char('/')) ? QStringList() : current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
    const qint64 read = static_cast<QFile*>(userData)->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

EOxFtpError::EOxFtpError(int replyCode, const QString& message)
    : std::runtime_error(message.toStdString())
    , FReplyCode(replyCode)
{
}

struct TOxFtpClient::TImpl {
    CURL* Handle = nullptr;
    QByteArray Base;
    QByteArray UserName;
    QByteArray Password;
    QString Current = QStringLiteral("/");
    bool IsConnected = false;

    // The address of an absolute folder (with a trailing "/") or file: its
    // parts encoded, the leading "/" as "%2F" so the server takes it from the root.
    QByteArray UrlOf(const QString& absolute, bool folder) const
    {
        QByteArray url = Base + "%2F";
        QStringList encoded;
        for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
        url += encoded.join(QLatin1Char('/')).toLatin1();
        if (folder && !encoded.isEmpty())
            url += '/';
        return url;
    }

    void Prepare(const QByteArray& url, char* errorBuffer)
    {
        Curl.easy_reset(Handle);
        Curl.easy_setopt(Handle, CURLOPT_ERRORBUFFER, errorBuffer);
        Curl.easy_setopt(Handle, CURLOPT_URL, url.constData());
        Curl.easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L);
        Curl.easy_setopt(Handle, CURLOPT_PROTOCOLS_STR, "ftp");
        Curl.easy_setopt(Handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
        // The credentials go as options, never into an address that an
        // error text could repeat.
        Curl.easy_setopt(Handle, CURLOPT_USERNAME, UserName.constData());
        Curl.easy_setopt(Handle, CURLOPT_PASSWORD, Password.constData());
        Curl.easy_setopt(Handle, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        Curl.easy_setopt(Handle, CURLOPT_WRITEFUNCTION, &Discard);
        // No proxy: the environment's would take the password elsewhere.
        Curl.easy_setopt(Handle, CURLOPT_PROXY, "");
    }

    // Runs the prepared request; raises with the server's last reply.
    void Perform(char* errorBuffer, const QString& what)
    {
        errorBuffer[0] = '\0';
        const CURLcode code = Curl.easy_perform(Handle);
        if (code == CURLE_OK)
            return;
        long reply = 0;
        Curl.easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &reply);
        QString reason = QString::fromUtf8(errorBuffer).trimmed();
        if (reason.isEmpty())
            reason = QString::fromUtf8(Curl.easy_strerror(code));
        if (code == CURLE_LOGIN_DENIED && reply == 0)
            reply = 530;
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
    Disconnect();
    if (!FtpCurlLibrary().Load())
        throw EOxFtpError(0, FtpCurlLibrary().ErrorText());
    static std::once_flag once;
    std::call_once(once, [] { Curl.global_init(CURL_GLOBAL_DEFAULT); });
    F->Handle = Curl.easy_init();
    if (!F->Handle)
        throw EOxFtpError(0, QStringLiteral("The FTP client could not be created"));
    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
    base.setHost(host.trimmed());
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
        Curl.easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
        F->Perform(errorBuffer, QStringLiteral("Connecting to %1").arg(base.host()));
    } catch (...) {
        Disconnect();
        throw;
    }
    char* entry = nullptr;
    Curl.easy_getinfo(F->Handle, CURLINFO_FTP_ENTRY_PATH, &entry);
    F->Current = Resolve(QStringLiteral("/"), entry ? QString::fromUtf8(entry) : QString());
    F->IsConnected = true;
}

void TOxFtpClient::Disconnect()
{
    if (F->Handle)
        Curl.easy_cleanup(F->Handle);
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
    Curl.easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
    F->Perform(errorBuffer, QStringLiteral("Changing to folder \"%1\"").arg(target));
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
    if (target.contains(QLatin1Char('\r')) || target.contains(QLatin1Char('\n')))
        throw EOxFtpError(ReplyUnavailable, QStringLiteral("Not a folder name: \"%1\"").arg(name));
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(F->UrlOf(QStringLiteral("/"), true), errorBuffer);
    Curl.easy_setopt(F->Handle, CURLOPT_NOBODY, 1L);
    const QByteArray command = "MKD " + target.toUtf8();
    curl_slist* commands = Curl.slist_append(nullptr, command.constData());
    Curl.easy_setopt(F->Handle, CURLOPT_QUOTE, commands);
    try {
        F->Perform(errorBuffer, QStringLiteral("Making folder \"%1\"").arg(target));
    } catch (...) {
        Curl.slist_free_all(commands);
        throw;
    }
    Curl.slist_free_all(commands);
}

void TOxFtpClient::StoreFile(const QString& localPath, const QString& remoteName)
{
    if (!F->IsConnected)
        throw EOxFtpError(0, QStringLiteral("Not connected"));
    QFile source(localPath);
    if (!source.open(QIODevice::ReadOnly))
        throw EOxFtpError(0, QStringLiteral("Reading \"%1\": %2").arg(localPath, source.errorString()));
    const QString target = Resolve(F->Current, remoteName);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    F->Prepare(F->UrlOf(target, false), errorBuffer);
    Curl.easy_setopt(F->Handle, CURLOPT_UPLOAD, 1L);
    Curl.easy_setopt(F->Handle, CURLOPT_READFUNCTION, &ReadFromFile);
    Curl.easy_setopt(F->Handle, CURLOPT_READDATA, &source);
    Curl.easy_setopt(F->Handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(source.size()));
    F->Perform(errorBuffer, QStringLiteral("Sending \"%1\"").arg(target));
}

bool TOxFtpClient::ChangeDirPath(const QString& path)
{
    const QString remembered = CurrentDir();
    bool entered = true;
    try {
        const QStringList parts = path.split(QLatin1Char('/'));
        for (int i = 0; i < parts.size() && entered; ++i) {
            const QString& part = parts.at(i);
            try {
                if (part.isEmpty() && i == 0)
                    ChangeDir(QStringLiteral("/"));
                else if (part == QLatin1String(".."))
                    ChangeDirUp();
                else if (!part.isEmpty())
                    ChangeDir(part);
            } catch (const EOxFtpError& error) {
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
                    MakeDir(part);
                    ChangeDir(part);
                }
            }
        }
    } catch (...) {
        F->Current = remembered;
        throw;
    }
    F->Current = remembered;
}
