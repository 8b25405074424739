/*
 * Generates small documents without an office suite or PDF library. The PDF is assembled in memory
 * as numbered objects followed by a table of their byte offsets. The two word-processing formats
 * are minimal XML parts that go through the shared zip writer, whose result they return.
 */
#include "support/OxIndexTestFiles.h"

#include <QFile>
#include <QStringList>

#include <zip.h>

QByteArray MakePdf(const QString& text)
{
    QByteArray stream = "BT /F1 12 Tf 72 720 Td 14 TL\n";
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QByteArray escaped = line.toLatin1();
        // Backslashes go first; otherwise those added before the parentheses would be doubled.
        // "(a)" becomes "\(a\)".
        escaped.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
        stream += "(" + escaped + ") Tj T*\n";
    }
    stream += "ET\n";
    // Object numbers are list positions plus one, and references such as "4 0 R" rely on that
    // order. The stream must be complete by now, as its size is written into object 4.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte. The first
        // is 9, the length of the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes: ten offset digits and ten fixed characters, the
    // space before the newline included. Offset 9 is written as 0000000009.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

bool WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // The buffers must live until zip_close writes them.
    QList<QByteArray> kept;
    for (const auto& entry : entries) {
        kept << entry.second;
        // The final 0 leaves the buffer's ownership here, so libzip does not free it.
        zip_source_t* source = zip_source_buffer(archive, kept.last().constData(), zip_uint64_t(kept.last().size()), 0);
        if (!source || zip_file_add(archive, entry.first.toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0) {
            // The archive owns a source only after a successful add, so a failed one is freed
            // here. Discarding then drops the archive without writing it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The package is written at this point, so a write error shows up in this result.
    return zip_close(archive) == 0;
}

bool WriteDocx(const QString& path, const QString& text)
{
    // The text is escaped to keep the XML well formed: "a<b" is stored as "a&lt;b". Line breaks in
    // it do not start new paragraphs.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                            "<w:body><w:p><w:r><w:t>"
        + text.toHtmlEscaped().toUtf8() + "</w:t></w:r></w:p></w:body></w:document>";
    const QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    return WriteZip(
        path, { { QStringLiteral("[Content_Types].xml"), types }, { QStringLiteral("word/document.xml"), body } });
}

bool WriteOdt(const QString& path, const QString& text)
{
    const QByteArray content
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
          "<office:body><office:text><text:p>"
        + text.toHtmlEscaped().toUtf8() + "</text:p></office:text></office:body></office:document-content>";
    return WriteZip(path,
        { { QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text" },
            { QStringLiteral("content.xml"), content } });
}
