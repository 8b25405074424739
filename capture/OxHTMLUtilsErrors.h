#pragma once

#include <QString>

#include <functional>

// Reports of failed calls that should not fail: a message box through the
// prompter with the caller's text and the numeric code, then by mode nothing
// more, an exception, or the program's orderly fatal end. Each returns the
// success value it was given, so a call and its check read as one expression.

// Report modes.
enum : quint8 {
    ermNone = 0,
    ermNone1 = 1,
    ermWarning = 2,
    ermError = 3,
    ermRaise = 4, // an error box, then Exception with the same text
    ermFatal = 5, // an error box, then the fatal-end hook
};

struct TOxErrorInfo {
    qint32 Code = 0;
    bool AddSystemMessage = false;
    QString Text;
};

// The HRESULTs the program reports itself.
constexpr qint32 OxEAccessDenied = qint32(0x80070005);
constexpr qint32 OxEFail = qint32(0x80004005);
constexpr qint32 OxEOutOfMemory = qint32(0x8007000E);
constexpr qint32 OxEInvalidArg = qint32(0x80070057);
constexpr qint32 OxENotImpl = qint32(0x80004001);

// The fixed English text of a network error code 12001 to 12171; empty for
// any other code.
QString GetWinInetErrorText(int code);
// The text of an error number: a network code from that table, one of the
// HRESULTs above (a HRESULT wrapping a number gives that number's text), else
// the C library's text of the errno value.
QString OxErrorCodeText(qint32 code);

bool ReportErrorCode(bool success, qint32 code, const QString& text, quint8 mode);
bool ReportErrorInfo(bool success, const TOxErrorInfo& info, quint8 mode);
// True when hr is not negative; resultOut (may be null) receives hr.
bool CheckHResult(qint32 hr, const QString& text, quint8 mode, qint32* resultOut = nullptr);
// On failure reports errno, the thread's last system error.
bool CheckWin32Result(bool ok, const QString& text, quint8 mode);
void ClearErrorInfo(TOxErrorInfo& info);

// Mode 5 ends the program through this hook (the window sets it to its
// orderly end: settings saved, repositories closed). Without a hook the report
// raises as mode 4 does, so nothing ends with unsaved data.
void SetFatalEndHook(std::function<void(const QString& message)> hook);
