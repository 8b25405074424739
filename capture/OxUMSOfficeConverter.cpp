/*
 * Turns office documents into plain text along two separate paths. A binary document is checked
 * for its signature, handed to an external converter that writes UTF-8 to a temporary file, and
 * read back from there by the three public methods that share this step. A zip package needs no
 * outside program: its XML entries are inflated in memory one after another and reduced to their
 * character data. The limits, the cancel callback and the converter folder are plain fields of the
 * object, so they must be set before the call they are meant for.
 */
#include "OxUMSOfficeConverter.h"

#include "OxUProcess.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <memory>
#include <zip.h>

namespace {

// Completes the error message of RunConverter, which lets Done and OutputTooLarge pass before it
// asks, so the default branch stands for a real failure.
QString OutcomeText(TOxConverterOutcome outcome)
{
    switch (outcome) {
    case TOxConverterOutcome::Missing:
        return QStringLiteral("the file or the converter does not exist");
    case TOxConverterOutcome::NotStarted:
        return QStringLiteral("the converter could not be started");
    case TOxConverterOutcome::TimedOut:
        return QStringLiteral("the converter ran out of time and was stopped");
    case TOxConverterOutcome::Cancelled:
        return QStringLiteral("the conversion was cancelled");
    default:
        return QStringLiteral("the converter failed");
    }
}

// The archive is opened for reading only, so it is discarded rather than closed: there is nothing
// to write back.
struct TZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct TZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

QString TOxMSOfficeConverter::ConverterProgram(const QString& name) const
{
    // With a folder set, PATH is not consulted, even when the program is missing from that folder.
    // RunConverter turns the empty result into an error.
    if (ConverterFolder.isEmpty())
        return QStandardPaths::findExecutable(name);
    const QString program = JoinPath(ConverterFolder, name);
    return QFileInfo(program).isExecutable() ? program : QString();
}

// The converter writes UTF-8 into a file of its own in the temporary folder,
// which goes whatever happens.
QByteArray TOxMSOfficeConverter::RunConverter(
    const QString& program, const QString& fileName, const QString& outputName)
{
    // The converters pass on what is no structured storage as text, and
    // xls2csv answers success with nothing: such a file is no document of
    // theirs.
    {
        QFile document(fileName);
        if (!document.open(QIODevice::ReadOnly))
            throw EOxOfficeConverter(QStringLiteral("Error opening \"%1\"").arg(fileName));
        // A file shorter than eight bytes yields a shorter array and is refused here as well. The
        // enclosing block closes the document before the converter starts.
        if (document.read(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            throw EOxOfficeConverter(QStringLiteral("\"%1\" is no Office document").arg(fileName));
    }
    const QString path = ConverterProgram(program);
    if (path.isEmpty())
        throw EOxOfficeConverter(QStringLiteral("The converter \"%1\" is not installed").arg(program));
    const QString output = CreateUniqueTempFile(GetTmpDir(), outputName, QStringLiteral(".txt"));
    // Removes the output on every way out, exceptions included. The QFile that reads the output is
    // declared later and so is closed before the removal.
    struct TRemove {
        QString Path;
        ~TRemove() { QFile::remove(Path); }
    } removeOutput { output };
    // The utf-8 argument sets the converter's output encoding, which the callers count on when
    // they decode the bytes.
    const TOxConverterOutcome outcome
        = RunFileConverter(fileName, output, path, { QStringLiteral("-d"), QStringLiteral("utf-8") },
            TOxProcessPriority::Idle, TimeoutMs, MaxOutputBytes, Cancelled);
    // A document whose text passes the limit keeps the text up to it.
    if (outcome != TOxConverterOutcome::Done && outcome != TOxConverterOutcome::OutputTooLarge) {
        throw EOxOfficeConverter(
            QStringLiteral("Error converting \"%1\" with %2: %3").arg(fileName, program, OutcomeText(outcome)));
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        throw EOxOfficeConverter(QStringLiteral("Error reading the output of %1 for \"%2\"").arg(program, fileName));
    QByteArray text = file.read(MaxOutputBytes);
    if (outcome == TOxConverterOutcome::OutputTooLarge) {
        // No character is cut in two.
        qsizetype lead = text.size();
        // Steps back over continuation bytes until lead stands just behind the first byte of the
        // last character. If ten bytes end in E2 82, lead goes from 10 to 9 and first is E2, which
        // announces three bytes; only two are there, so the text is cut to 8 bytes. With a final
        // AC the character is complete and stays.
        while (lead > 0 && text.size() - lead < 4 && (quint8(text.at(lead - 1)) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const quint8 first = quint8(text.at(lead - 1));
            const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (text.size() - (lead - 1) < length)
                text.truncate(lead - 1);
        }
    }
    return text;
}

QString TOxMSOfficeConverter::WordToText(const QString& fileName)
{
    return QString::fromUtf8(RunConverter(QStringLiteral("catdoc"), fileName, QStringLiteral("WordDoc")));
}

QString TOxMSOfficeConverter::ExcelToText(const QString& fileName)
{
    // The converter ends every sheet with a form feed.
    const QByteArray output = RunConverter(QStringLiteral("xls2csv"), fileName, QStringLiteral("ExcelSht"));
    // A closing form feed leaves an empty last part: "a\fb\f" splits into "a", "b" and "". Only a
    // blank last part is dropped, so output without the closing form feed loses nothing, and a
    // blank sheet in the middle still yields its line break.
    QList<QByteArray> sheets = output.split('\f');
    if (!sheets.isEmpty() && sheets.last().trimmed().isEmpty())
        sheets.removeLast();
    QString text;
    for (const QByteArray& sheet : sheets) {
        QByteArray csv = sheet;
        // A line feed right after the form feed would otherwise give the sheet an empty first row.
        if (csv.startsWith('\n'))
            csv.remove(0, 1);
        text += QString::fromUtf8(csv) + QStringLiteral("\r\n");
    }
    return text;
}

QString TOxMSOfficeConverter::PowerPointToText(const QString& fileName)
{
    return QString::fromUtf8(RunConverter(QStringLiteral("catppt"), fileName, QStringLiteral("Presentation")));
}

// The sizes an entry declares are not trusted: the inflated bytes are counted
// as they come.
QString TOxMSOfficeConverter::OpenXmlToText(const QString& fileName, qint64 maxChars)
{
    int error = 0;
    std::unique_ptr<zip_t, TZipCloser> archive(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, error);
        // The message belongs to zipError, so it is copied before zip_error_fini releases it.
        const QString reason = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        throw EOxOfficeConverter(QStringLiteral("Error opening zip package \"%1\": %2").arg(fileName, reason));
    }
    QString text;
    // Counts the inflated bytes of all XML entries together, while the size of bytes counts the
    // current entry alone. Skipped entries are not inflated and do not count.
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), 0));
        if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
        // Declared inside the loop, so each entry is closed before the next one opens and before
        // the archive goes.
        std::unique_ptr<zip_file_t, TZipFileCloser> entry(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!entry)
            throw EOxOfficeConverter(QStringLiteral("Error reading \"%1\" of \"%2\"").arg(name, fileName));
        QByteArray bytes;
        char buffer[16384];
        for (;;) {
            const zip_int64_t read = zip_fread(entry.get(), buffer, sizeof buffer);
            if (read < 0)
                throw EOxOfficeConverter(QStringLiteral("Error reading \"%1\" of \"%2\"").arg(name, fileName));
            if (read == 0)
                break;
            total += read;
            // Tested before the append, so bytes never grows past MaxEntrySize. With the default
            // limits four entries of exactly 64 MB are accepted, and the first byte of a fifth
            // raises the error.
            if (bytes.size() + read > MaxEntrySize || total > MaxTotalSize) {
                throw EOxOfficeConverter(
                    QStringLiteral("Zip package \"%1\" inflates beyond its size limit at \"%2\"").arg(fileName, name));
            }
            bytes.append(buffer, qsizetype(read));
        }
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += XmlToPlainText(bytes);
        // Entries after this point are not even opened, so an error or an excessive size in them
        // goes unnoticed.
        if (maxChars > 0 && text.size() >= maxChars) {
            text.truncate(qsizetype(maxChars));
            break;
        }
    }
    return text;
}

QString XmlToPlainText(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QString text;
    // Set by any tag and cleared by the next text, so several tags in a row give one blank:
    // <a>x<b>y</b></a> becomes "x y". Text pieces with only a comment between them are joined
    // directly.
    bool separate = false;
    while (!reader.atEnd()) {
        // A syntax error makes atEnd true, which ends the loop with the text gathered so far.
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
            separate = true;
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace()) {
                if (separate && !text.isEmpty())
                    text += QLatin1Char(' ');
                text += reader.text();
                separate = false;
            }
            break;
        default:
            break;
        }
    }
    return text;
}
