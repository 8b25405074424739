/*
 * Converts RTF bytes by parsing them into a document and handing that to the HTML or plain text
 * writer. Pictures go inline into the HTML, or become files when an images folder was set before
 * the conversion. Exceptions thrown while parsing or writing end here as a false answer, and the
 * byte array overloads empty their result first, so a failed call leaves no earlier content in it.
 */
#include "OxURTFUtils.h"

#include "OxStreams.h"
#include "OxURTFReader.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QUrl>

void TOxRTFConverter::SetImagesFolder(const QString& folder)
{
    // Names are appended directly to the folder, hence the closing slash. An empty folder stays
    // empty, because that selects inline pictures and must not turn into "/".
    FImagesFolder = folder;
    if (!FImagesFolder.isEmpty() && !FImagesFolder.endsWith(QLatin1Char('/')))
        FImagesFolder += QLatin1Char('/');
}

bool TOxRTFConverter::RtfToHtml(const QByteArray& rtf, const QString& title, QByteArray& html)
{
    html.clear();
    try {
        const TOxRtfDocument document = OxReadRtf(rtf);
        if (!FImagesFolder.isEmpty() && !QDir().mkpath(FImagesFolder))
            return false;
        bool written = true;
        int number = 0;
        const auto pictureSource = [&](const TOxRtfRun& run) -> QString {
            if (FImagesFolder.isEmpty()) {
                return QStringLiteral("data:image/%1;base64,%2")
                    .arg(run.PictureType, QString::fromLatin1(run.Picture.toBase64()));
            }
            // The counter restarts with each conversion: a first PNG asks for "img1.png", a JPEG
            // after it for "img2.jpeg".
            const QString name
                = MakeUniqueFileName(FImagesFolder, QStringLiteral("img%1.%2").arg(++number).arg(run.PictureType));
            QFile file(FImagesFolder + name);
            // NewOnly refuses to overwrite an existing file. A failure does not stop the writer:
            // the empty address leaves this picture out, and the flag then fails the whole
            // conversion.
            if (!file.open(QIODevice::NewOnly) || file.write(run.Picture) != run.Picture.size()) {
                written = false;
                return QString();
            }
            return QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
        };
        html = OxRtfToHtml(document, title, pictureSource);
        if (!written)
            html.clear();
        return written;
    } catch (const std::exception&) {
        return false;
    }
}

bool TOxRTFConverter::RtfToText(const QByteArray& rtf, QString& text)
{
    text.clear();
    try {
        text = OxRtfToPlainText(OxReadRtf(rtf));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TOxRTFConverter::RtfToText(TOxStream& input, TOxStream& output)
{
    try {
        // Counts from the current position: a stream of 100 bytes standing at 40 gives 60.
        const qint64 size = input.GetSize() - input.GetPosition();
        if (size > MaxRtfBytes)
            return false;
        QString text;
        if (!RtfToText(input.ReadBytes(size), text))
            return false;
        output.WriteBuffer(text.toUtf8());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
