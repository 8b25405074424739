/*
 * Turns numeric error codes into readable text and reports failures in the way the caller's mode
 * asks for: silently, with a dialog, with an exception or as a fatal end. The Check functions and
 * ReportErrorInfo build a message and pass it to ReportErrorCode, where the mode is acted on.
 * Success returns early, before any text is built. The fatal hook is the one piece of shared
 * mutable state; a mutex guards it.
 */
#include "OxHTMLUtilsErrors.h"

#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUPrompt.h"

#include <cstring>
#include <mutex>

namespace {

// Text points at a string literal, so entries own nothing and the pointer stays valid for the
// whole run.
struct TCodeText {
    int Code;
    const char* Text;
};

// Searched from the top and the first match wins, so the order is free but a duplicate code would
// be ignored. The numbers have gaps, such as 12034, for which the lookup gives an empty text.
const TCodeText WinInetErrors[] = {
    { 12001, "Out of handles" },
    { 12002, "Timeout" },
    { 12003, "Extended error" },
    { 12004, "Internal WinInet error" },
    { 12005, "Invalid URL" },
    { 12006, "Unrecognized scheme" },
    { 12007,
        "Name not resolved. The domain name server is either not reachable, or cannot translate the URL into an "
        "internet address." },
    { 12008, "Protocol not found" },
    { 12009, "Invalid option" },
    { 12010, "Bad option length" },
    { 12011, "Option not settable" },
    { 12012, "Shutdown" },
    { 12013, "Incorrect user name" },
    { 12014, "Incorrect password" },
    { 12015, "Login failure" },
    { 12016, "Invalid operation" },
    { 12017, "Operation cancelled" },
    { 12018, "Incorrect handle type" },
    { 12019, "Incorrect handle state" },
    { 12020, "Not proxy request" },
    { 12021, "Registry value not found" },
    { 12022, "Bad registry parameter" },
    { 12023, "No direct access" },
    { 12024, "No context" },
    { 12025, "No callback" },
    { 12026, "Request pending" },
    { 12027, "Incorrect format" },
    { 12028, "Item not found" },
    { 12029, "Cannot connect" },
    { 12030, "Connection aborted" },
    { 12031, "Connection reset" },
    { 12032, "Force retry" },
    { 12033, "Invalid proxy request" },
    { 12036, "Handle exists" },
    { 12037, "Security certificate date is invalid" },
    { 12038, "Security certificate CN is invalid" },
    { 12039, "HTTP to HTTPS on redirection" },
    { 12040, "HTTPS to HTTP on redirection" },
    { 12041, "Mixed security" },
    { 12042, "Chg post is not secure" },
    { 12043, "Post is not secure" },
    { 12044, "Client authentication certificate is needed" },
    { 12045, "Invalid certification authority" },
    { 12046, "Client authentication is not set up" },
    { 12047, "Asynchronous thread failed" },
    { 12048, "Redirect scheme changed" },
    { 12049, "Dialog pending" },
    { 12050, "Retry dialog" },
    { 12052, "HTTPS HTTP submit redirection" },
    { 12053, "Insert CD-ROM" },
    { 12110, "FTP transfer in progress" },
    { 12111, "FTP dropped" },
    { 12112, "FTP no passive mode" },
    { 12130, "Gopher protocol error" },
    { 12131, "Gopher not a file" },
    { 12132, "Gopher data error" },
    { 12133, "Gopher end of data" },
    { 12134, "Gopher invalid locator" },
    { 12135, "Gopher indirect locator type" },
    { 12136, "Gopher not Gopher Plus" },
    { 12137, "Gopher attribute not found" },
    { 12138, "Gopher unknown locator" },
    { 12150, "HTTP header not found" },
    { 12151, "HTTP downlevel server" },
    { 12152, "HTTP invalid server response" },
    { 12153, "HTTP invalid header" },
    { 12154, "HTTP invalid query request" },
    { 12155, "HTTP header already exists" },
    { 12156, "HTTP redirection failed" },
    { 12157, "Security channel error" },
    { 12158, "Unable to cache file" },
    { 12159, "TCP/IP not installed" },
    { 12160, "HTTP not redirected" },
    { 12161, "HTTP cookie needs confirmation" },
    { 12162, "HTTP cookie declined" },
    { 12163, "Disconnected" },
    { 12164, "Server unreachable" },
    { 12165, "Proxy server unreachable" },
    { 12166, "Bad auto-proxy script" },
    { 12167, "Unable to download script" },
    { 12168, "HTTP redirection needs confirmation" },
    { 12169, "Invalid security certificate" },
    { 12170, "Security certificate revoked" },
    { 12171, "Failed due to security check" },
};

std::mutex HookLock;
// Hands out a reference to the stored hook, so hold HookLock for as long as the reference is used.
// The local static is built on first call, which lets other static initialisers set a hook early.
std::function<void(const QString&)>& FatalEndHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

QString GetWinInetErrorText(int code)
{
    for (const TCodeText& entry : WinInetErrors)
        if (entry.Code == code)
            return QString::fromLatin1(entry.Text);
    return {};
}

// The named codes are matched on the full value before any unwrapping, so they keep their own
// wording.
QString OxErrorCodeText(qint32 code)
{
    switch (code) {
    case OxEFail:
        return QStringLiteral("Unspecified error");
    case OxENotImpl:
        return QStringLiteral("Not implemented");
    case OxEOutOfMemory:
        return QStringLiteral("Not enough memory resources are available to complete this operation.");
    case OxEInvalidArg:
        return QStringLiteral("The parameter is incorrect.");
    case OxEAccessDenied:
        return QStringLiteral("Access is denied.");
    default:
        break;
    }
    // A HRESULT of facility 7 wraps a plain error number in its low word.
    const qint32 number = (quint32(code) & 0xFFFF0000u) == 0x80070000u ? qint32(code & 0xFFFF) : code;
    // For example 0x80072EE2 has the low word 0x2EE2, which is 12002, and gives "Timeout".
    const QString network = GetWinInetErrorText(number);
    if (!network.isEmpty())
        return network;
    // Other failing HRESULTs are still negative here, and 0x80070000 unwraps to 0. The message
    // shows the code as passed in, not the unwrapped number.
    if (number <= 0)
        return QStringLiteral("Unknown error %1").arg(code);
    return QString::fromLocal8Bit(strerror(number));
}

// Returns success unchanged when it returns at all; ermRaise, and a fatal mode without a hook,
// leave by exception after the dialog.
bool ReportErrorCode(bool success, qint32 code, const QString& text, quint8 mode)
{
    // Modes are compared by numeric order here and at ermFatal, so their values must keep that
    // order.
    if (success || mode <= ermNone1)
        return success;
    QString message = text.isEmpty() ? QString() : text + u' ';
    // The unsigned cast gives a negative code its 32-bit form: -2147467259 becomes 80004005, and 5
    // is padded to 00000005.
    const QString hex = QString::number(quint32(code), 16).rightJustified(8, u'0').toUpper();
    // Only the fixed suffix goes through arg(), so a "%1" inside the caller's text stays as it is.
    message += QStringLiteral("Error Code = %1 (0x%2)").arg(code).arg(hex);
    OxMessageDlg(message, mode == ermWarning ? mtWarning : mtError, mbOK);
    if (mode == ermRaise)
        throw Exception(message);
    if (mode >= ermFatal) {
        DebugLog(QStringLiteral("Fatal error: ") + message, 1);
        // The hook is copied under the lock and called after its release. The mutex is not
        // recursive, so a hook that calls SetFatalEndHook would otherwise deadlock.
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(HookLock);
            hook = FatalEndHook();
        }
        if (!hook)
            throw Exception(message);
        // If the hook returns, control falls through and the caller gets false.
        hook(message);
    }
    return success;
}

bool ReportErrorInfo(bool success, const TOxErrorInfo& info, quint8 mode)
{
    if (success)
        return success;
    QString text = info.Text;
    // A code of 0 adds no system text, though the numeric suffix still follows in ReportErrorCode.
    if (info.AddSystemMessage && info.Code != 0)
        text = (text.isEmpty() ? QString() : text + u' ') + OxErrorCodeText(info.Code);
    return ReportErrorCode(false, info.Code, text, mode);
}

bool CheckHResult(qint32 hr, const QString& text, quint8 mode, qint32* resultOut)
{
    // Stored before the test, so the caller also gets non-zero success values such as 1, and has
    // the result even when reporting throws.
    if (resultOut)
        *resultOut = hr;
    if (hr >= 0)
        return true;
    // Trimming drops the leading blank left by an empty text.
    ReportErrorCode(false, hr, (text + u' ' + OxErrorCodeText(hr)).trimmed(), mode);
    return false;
}

bool CheckWin32Result(bool ok, const QString& text, quint8 mode)
{
    if (ok)
        return true;
    // Read before any string or dialog work, since those calls may overwrite errno. Callers
    // likewise must make no other call between the failing one and this check.
    const int error = errno;
    ReportErrorCode(false, error, (text + u' ' + OxErrorCodeText(error)).trimmed(), mode);
    return false;
}

void ClearErrorInfo(TOxErrorInfo& info)
{
    info = TOxErrorInfo();
}

// Replaces the previous hook; an empty function removes it, and fatal errors then throw again.
void SetFatalEndHook(std::function<void(const QString& message)> hook)
{
    std::lock_guard lock(HookLock);
    FatalEndHook() = std::move(hook);
}
