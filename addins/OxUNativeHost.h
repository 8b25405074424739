#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

// What the browser and mail hosts share: the native-messaging frames on the
// standard streams (a 32-bit length in the machine's order, then that many
// bytes of JSON), the main program's folder, starting the capture program
// and the hosts' manifests in the user's browsers.

enum TOxNativeFrameRead {
    nfrMessage, // a whole frame within the limit
    nfrEnd, // the stream ended between frames
    nfrCut, // the stream ended inside a frame
    nfrTooLarge, // the frame's bytes were skipped
};

// Reads one frame from the file descriptor. A frame longer than limit is
// read past, never held, so the next frame is found again.
TOxNativeFrameRead ReadNativeFrame(int fd, qint64 limit, QByteArray& message);
// Writes the object as one frame; false when the stream is gone.
bool WriteNativeFrame(int fd, const QJsonObject& message);

// Answers each frame with the handler's object, and a frame that is too
// large or no JSON object with {"error": text}, until the stream ends.
int RunNativeMessaging(int in, int out, qint64 limit, const std::function<QJsonObject(const QJsonObject&)>& handler);

// The program of a desktop entry's Exec value: a quoted first argument up to
// its closing quote, else the text before the first blank; empty when the
// quote is not closed or an unquoted command has no blank.
QString ExecProgramPath(const QString& exec);
// The main program's folder: that of the Exec program of the default
// handler of "x-scheme-handler/cv", the user's "mimeapps.list" before the
// system's; empty when there is none or the folder does not exist.
QString GetCvInstallFolder();

inline const QString OxCaptureProgramName = QStringLiteral("IESaveToCv");

struct TOxCaptureStart {
    bool Started = false;
    int ExitCode = -1;
    QString ErrorText;
};
// Starts the capture program of the folder with the arguments, the folder as
// working folder, and waits for it: a capture program that did not queue is
// told rather than taken as done.
TOxCaptureStart StartCaptureProgram(const QString& folder, const QStringList& arguments);

// A host as the user's browsers and mail program know it.
struct TOxNativeHostSpec {
    QString Name; // "corvelle.…", the manifest's file name without ".json"
    QString Description;
    QStringList MozillaIds; // allowed_extensions of Firefox and Thunderbird
    QStringList ChromiumOrigins; // allowed_origins of Chromium and Chrome
    bool ForBrowsers = true; // Firefox, Chromium and Chrome
    bool ForMail = false; // Thunderbird
};

// The manifest files of the host under the user's home (those of the
// programs the host is for); with present, only of programs installed or
// with a folder of their own there.
QStringList NativeHostManifestPaths(const TOxNativeHostSpec& spec, bool present);
// Writes the manifests naming the host program; answers the files written
// and, in error, what failed.
QStringList RegisterNativeHost(const TOxNativeHostSpec& spec, const QString& hostPath, QString& error);
// Removes the host's manifests; answers the files removed.
QStringList UnregisterNativeHost(const TOxNativeHostSpec& spec);

// A host program's main: "--register" and "--unregister", else the frames
// of standard input answered on standard output.
int NativeHostMain(int argc, char* argv[], const TOxNativeHostSpec& spec, qint64 limit,
    const std::function<QJsonObject(const QJsonObject&)>& handler);
