/*
 * Turns raw mail handed over as JSON into capture queue entries by way of temporary files.
 * HandleThunderbirdMessage decodes a message, has WriteRawMessage store it and passes the path to
 * QueueEmlFile, which reads the caption with ReadEmlSubject and runs the capture program.
 * SendFiles feeds files already on disk through the same QueueEmlFile. The file is the only link
 * between the steps, so it must be complete and closed before the capture program starts.
 */
#include "OxUCvThunderbirdAddon.h"

#include "OxUMimeParser.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Header lines go through the mail parser's own unfolding and decoding.
class TOxEmlHeaderReader : public TOxHeaderProcessor {
public:
    using TOxHeaderProcessor::ProcessHeaderLine;
};

// Bytes of header read at most: the subject is near the top.
constexpr qint64 HeaderReadLimit = 1 << 20;

// A message item whose raw text cannot be had.
constexpr qint32 BadMessageCode = 87;

} // namespace

const TOxNativeHostSpec& CvThunderbirdHostSpec()
{
    static const TOxNativeHostSpec spec { QStringLiteral("corvelle.oxcvthunderbirdaddon"),
        QStringLiteral("Corvelle: hands the messages chosen in Thunderbird to the capture queue"),
        { QStringLiteral("oxcvthunderbirdaddon@corvelle.org") }, {}, false, true };
    return spec;
}

QString ReadEmlSubject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    TOxEmlHeaderReader reader;
    qint64 read = 0;
    // The limit is tested before each read, so a line begun just below 1 MiB is still read, itself
    // up to 1 MiB long.
    while (!file.atEnd() && read < HeaderReadLimit) {
        QByteArray line = file.readLine(HeaderReadLimit);
        read += line.size();
        // Both line ends go, so a blank CRLF line reaches the reader as an empty one.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (reader.ProcessHeaderLine(line))
            break;
    }
    // A header block without its empty line still ends.
    reader.ProcessHeaderLine(QByteArray());
    return reader.Subject.trimmed();
}

qint32 QueueEmlFile(const QString& path, const TOxFolderFinder& findFolder, QString* errorText)
{
    QString scrap;
    QString& error = errorText ? *errorText : scrap;
    // Cleared first, so text from an earlier call does not outlive a success.
    error.clear();
    const QString subject = ReadEmlSubject(path);
    const QString folder = findFolder ? findFolder() : GetCvInstallFolder();
    if (folder.isEmpty()) {
        error = QStringLiteral("Unable to determine the Corvelle installation folder.");
        return 1;
    }
    QStringList arguments { QStringLiteral("-ItemType=10"), QStringLiteral("-Flags=1"), QStringLiteral("-AuxParam=0"),
        QStringLiteral("-SrcApp=\"Thunderbird\""), QStringLiteral("-ContentFileExtn=eml") };
    // One argument each; the capture program takes one pair of quotes off.
    if (!subject.isEmpty())
        arguments << QStringLiteral("-Caption=\"") + subject + u'"';
    // The capture program deletes only files under the temporary folder; a path from elsewhere is
    // queued but kept.
    arguments << QStringLiteral("-ContentFilePath=\"") + path + u'"' << QStringLiteral("-DeleteContentFile");
    const TOxCaptureStart start = StartCaptureProgram(folder, arguments);
    if (!start.Started) {
        error = QStringLiteral("IESaveToCv could not be started. ") + start.ErrorText;
        return 2;
    }
    // Its own exit codes all become 3 here: exit code 2, no data folder, returns 3 and the 2 shows
    // only in the text.
    if (start.ExitCode != 0) {
        error = QStringLiteral("IESaveToCv did not queue the message (exit code %1). %2")
                    .arg(start.ExitCode)
                    .arg(start.ErrorText);
        return 3;
    }
    return 0;
}

qint32 SendFiles(const QStringList& paths, QList<qint32>* results, const TOxFolderFinder& findFolder)
{
    qint32 first = 0;
    for (const QString& path : paths) {
        const qint32 result = QueueEmlFile(path, findFolder);
        if (results)
            *results << result;
        // Later failures do not replace the first: results 0, 3, 1 give 3.
        if (first == 0)
            first = result;
    }
    return first;
}

QString WriteRawMessage(const QByteArray& bytes)
{
    // mkstemps overwrites the six X in this buffer, so the real name can be read from it
    // afterwards; the 4 passed to it is the length of ".eml".
    QByteArray pattern = QFile::encodeName(JoinPath(GetTmpDir(), QStringLiteral("CvTbMsg-XXXXXX.eml")));
    // mkstemps makes the file new and the user's alone (0600).
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    const QString path = QFile::decodeName(pattern);
    QFile file;
    // The flush brings out a full disk here, while the failure can still be reported. Once opened,
    // the QFile owns the descriptor and closes it.
    bool written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        && file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QJsonObject HandleThunderbirdMessage(const QJsonObject& message)
{
    const QJsonValue messages = message.value(QStringLiteral("messages"));
    // A missing key also ends here, while an empty array passes and answers result 0 with empty
    // lists.
    if (!messages.isArray())
        return { { QStringLiteral("error"), QStringLiteral("The message names no messages.") } };
    QList<qint32> results;
    QStringList texts;
    qint32 result = 0;
    // One at a time: at most one message waits in the temporary folder.
    for (const QJsonValue& item : messages.toArray()) {
        // Without the abort option, stray characters would be skipped and a damaged message
        // queued. An item that is no object, or has no "raw", decodes to zero bytes and is refused
        // below.
        const auto decoded
            = QByteArray::fromBase64Encoding(item.toObject().value(QStringLiteral("raw")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
        // A message without bytes is no message.
        const QString path = decoded && !decoded.decoded.isEmpty() ? WriteRawMessage(*decoded) : QString();
        QString text;
        // Stands unless a file was written; the text tells a failed write from missing bytes.
        qint32 one = BadMessageCode;
        if (path.isEmpty())
            text = decoded && !decoded.decoded.isEmpty()
                ? QStringLiteral("The message could not be written to the temporary folder.")
                : QStringLiteral("The message came without its text.");
        else
            one = QueueEmlFile(path, {}, &text);
        // Both lists grow once per item, refused ones included, so index i answers message i.
        results << one;
        texts << text;
        if (result == 0)
            result = one;
        // The capture program deletes what it queued; what it did not take
        // is the host's to remove.
        if (!path.isEmpty() && QFileInfo::exists(path))
            QFile::remove(path);
    }
    QJsonArray answers;
    for (const qint32 one : results)
        answers.append(one);
    return { { QStringLiteral("result"), result }, { QStringLiteral("results"), answers },
        { QStringLiteral("texts"), QJsonArray::fromStringList(texts) } };
}
