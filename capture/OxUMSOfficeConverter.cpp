#include "OxUMSOfficeConverter.h"

#include <QFile>
#include <QXmlStreamReader>

#include <memory>
#include <zip.h>

namespace {

QString NotAvailable(const char* application, const QString& fileName)
{
    return QStringLiteral("%1 automation is not available on this system (%2)")
        .arg(QLatin1String(application), fileName);
}

struct TZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct TZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

QString TOxMSOfficeConverter::WordToText(const QString& fileName)
{
    throw EOxOfficeConverter(NotAvailable("Microsoft Word", fileName));
}

QString TOxMSOfficeConverter::ExcelToText(const QString& fileName)
{
    throw EOxOfficeConverter(NotAvailable("Microsoft Excel", fileName));
}

QString TOxMSOfficeConverter::PowerPointToText(const QString& fileName)
{
    throw EOxOfficeConverter(NotAvailable("Microsoft PowerPoint", fileName));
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
        const QString reason = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        throw EOxOfficeConverter(QStringLiteral("Error opening zip package \"%1\": %2").arg(fileName, reason));
    }
    QString text;
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), 0));
        if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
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
            if (bytes.size() + read > MaxEntrySize || total > MaxTotalSize) {
                throw EOxOfficeConverter(
                    QStringLiteral("Zip package \"%1\" inflates beyond its size limit at \"%2\"").arg(fileName, name));
            }
            bytes.append(buffer, qsizetype(read));
        }
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += XmlToPlainText(bytes);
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
    bool separate = false;
    while (!reader.atEnd()) {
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
