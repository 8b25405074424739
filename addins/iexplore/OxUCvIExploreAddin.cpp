/*
 * Turns a browser message into one run of the capture program per page and collects a code and a
 * text for each. HandleIExploreMessage takes the pages in order, QueueUrl checks and starts, and
 * QueueUrlBoxText words the outcome. A page that fails does not stop those after it.
 */
#include "OxUCvIExploreAddin.h"

#include "OxUToolsText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// As a signed number this is -2147467259, the form in which the answer's "code" carries it.
constexpr qint32 E_FAIL_CODE = qint32(0x80004005);
// The capture program ran but queued nothing.
constexpr qint32 NotQueuedCode = 3;
// The shell's "access denied" stands for any failure to start it.
constexpr qint32 StartFailedCode = 5;

} // namespace

// The closing true and false are ForBrowsers and ForMail: this host gets no Thunderbird manifest.
const TOxNativeHostSpec& CvIExploreHostSpec()
{
    static const TOxNativeHostSpec spec { QStringLiteral("corvelle.oxcviexploreaddin"),
        QStringLiteral("Corvelle: hands the pages shown in the browser to the capture queue"),
        { QStringLiteral("oxcviexploreaddin@corvelle.org") },
        { QStringLiteral("chrome-extension://pkmjjhjlomgjgfpamceegilipbelojoc/") }, true, false };
    return spec;
}

// The checks run from the address to the folder to the program, so nothing is started until all
// three hold, and the first that fails gives the code.
qint32 QueueUrl(const QString& caption, const QString& url, QString& errorText)
{
    errorText.clear();
    const QString address = TrimText(url);
    if (address.isEmpty()) {
        errorText = QStringLiteral("URL is empty");
        return 87;
    }
    const QString folder = GetCvInstallFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        errorText = QStringLiteral("Unable to determine Cv installation directory.");
        return E_FAIL_CODE;
    }
    if (!QFileInfo(QDir(folder).filePath(OxCaptureProgramName)).isFile()) {
        errorText = QStringLiteral("Unable to find IESaveToCv");
        return 2;
    }
    // A title may hold quotes itself: "Tides" with its quotes goes out as -Caption=""Tides"", and
    // only the outer pair is taken off.
    QString title = TrimText(caption);
    if (title.isEmpty())
        title = QStringLiteral("Untitled Document");
    // One argument each; the capture program takes one pair of quotes off.
    const TOxCaptureStart start = StartCaptureProgram(folder,
        { QStringLiteral("-ItemType=1"), QStringLiteral("-Flags=0"), QStringLiteral("-AuxParam=0"),
            QStringLiteral("-SrcApp=\"Internet Explorer\""), QStringLiteral("-SrcRef=") + address,
            QStringLiteral("-Caption=\"") + title + u'"' });
    if (!start.Started) {
        errorText = QStringLiteral("Error returned from ShellExecute. ") + start.ErrorText;
        return StartFailedCode;
    }
    if (start.ExitCode != 0) {
        errorText = QStringLiteral("IESaveToCv did not queue the page (exit code %1). %2")
                        .arg(start.ExitCode)
                        .arg(start.ErrorText);
        return NotQueuedCode;
    }
    return 0;
}

QString QueueUrlBoxText(const QString& url, qint32 code, const QString& errorText)
{
    if (code == 0)
        return QStringLiteral("URL \"%1\" has been queued to Corvelle.").arg(url);
    // The code appears twice, signed and as eight hex digits of its unsigned value: 87 gives 87
    // (0x00000057).
    return QStringLiteral("Error saving URL to Corvelle.\r\nError code = %1 (0x%2)\r\n%3")
        .arg(code)
        .arg(quint32(code), 8, 16, QLatin1Char('0'))
        .arg(errorText);
}

QJsonObject HandleIExploreMessage(const QJsonObject& message)
{
    const QJsonValue pages = message.value(QStringLiteral("pages"));
    if (!pages.isArray())
        return { { QStringLiteral("error"), QStringLiteral("The message names no pages.") } };
    QJsonArray results;
    // Stays 0 for an empty list, which thus counts as success.
    qint32 last = 0;
    for (const QJsonValue& page : pages.toArray()) {
        // A page that is no object, or has no url string, gives an empty address here and so the
        // code 87.
        const QString url = page.toObject().value(QStringLiteral("url")).toString();
        const QString title = page.toObject().value(QStringLiteral("title")).toString();
        QString errorText;
        last = QueueUrl(title, url, errorText);
        // The address goes back as it was received, with the blanks that QueueUrl trimmed for its
        // own use.
        results.append(QJsonObject { { QStringLiteral("url"), url }, { QStringLiteral("code"), last },
            { QStringLiteral("text"), QueueUrlBoxText(url, last, errorText) } });
    }
    return { { QStringLiteral("results"), results }, { QStringLiteral("code"), last } };
}
