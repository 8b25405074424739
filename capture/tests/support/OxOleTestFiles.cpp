/*
 * Writes compound files through libgsf and builds the bytes of small office streams to put in
 * them. The stream functions only return bytes; a test passes them to OxWriteOleTestFile as the
 * Bytes of a stream. The workbook and slide streams are appended with the little-endian Put
 * helpers, while the Word stream fills fields in a zeroed header.
 */
#include "OxOleTestFiles.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

namespace {

// Low byte first on any machine: 0x0809 becomes 09 08.
void Put16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
}

void Put32(QByteArray& bytes, quint32 value)
{
    Put16(bytes, quint16(value & 0xFFFF));
    Put16(bytes, quint16(value >> 16));
}

// The size field has 16 bits, so a body must stay below 65536 bytes.
void PutRecord(QByteArray& bytes, quint16 type, const QByteArray& body)
{
    Put16(bytes, type);
    Put16(bytes, quint16(body.size()));
    bytes.append(body);
}

// The body has 16 bytes, 20 with the record header. The kind tells the workbook's own part
// (0x0005) from a sheet (0x0010).
QByteArray BiffBof(quint16 kind)
{
    QByteArray body;
    Put16(body, 0x0600);
    Put16(body, kind);
    Put16(body, 0x0DBB);
    Put16(body, 0x07CC);
    Put32(body, 0);
    Put32(body, 6);
    return body;
}

// Characters below 256 as "compressed" 8-bit text.
QByteArray BiffLatin1(const QString& text)
{
    // Characters outside Latin-1 don't survive this, so test texts must keep to it.
    return text.toLatin1();
}

} // namespace

bool OxWriteOleTestFile(const QString& fileName, const QList<TOxOleTestStream>& streams)
{
    gsf_init();
    GError* error = nullptr;
    GsfOutput* output = gsf_output_stdio_new(QFile::encodeName(fileName).constData(), &error);
    if (!output) {
        if (error)
            g_error_free(error);
        return false;
    }
    GsfOutfile* root = gsf_outfile_msole_new(output);
    QHash<QString, GsfOutfile*> storages;
    bool written = true;
    for (const TOxOleTestStream& stream : streams) {
        const QStringList parts = stream.Path.split(QLatin1Char('/'));
        GsfOutfile* parent = root;
        QString path;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            path += parts.at(i) + QLatin1Char('/');
            // Each storage is made once and found again by its path: "a/b/c" creates "a/" and
            // "a/b/", and a later "a/b/d" uses both. The reference is done with before the next
            // lookup can move the hash's entries.
            GsfOutfile*& storage = storages[path];
            if (!storage)
                storage = GSF_OUTFILE(gsf_outfile_new_child(parent, parts.at(i).toUtf8().constData(), TRUE));
            parent = storage;
        }
        GsfOutput* child = gsf_outfile_new_child(parent, parts.last().toUtf8().constData(), FALSE);
        // The write stands before "&& written", so later streams are still written after a
        // failure, and the failure is kept.
        written = gsf_output_write(
                      child, size_t(stream.Bytes.size()), reinterpret_cast<const guint8*>(stream.Bytes.constData()))
            && written;
        gsf_output_close(child);
        g_object_unref(child);
    }
    // Inner storages close before the ones that hold them.
    QStringList paths = storages.keys();
    // A storage's path begins with its holder's path and is longer, so sorting by length puts
    // "a/b/" before "a/".
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& path : paths) {
        gsf_output_close(GSF_OUTPUT(storages.value(path)));
        g_object_unref(storages.value(path));
    }
    // The root closes after all its children, and the output is released only after that, since
    // closing the root still writes to it.
    written = gsf_output_close(GSF_OUTPUT(root)) && written;
    g_object_unref(root);
    g_object_unref(output);
    return written;
}

QByteArray OxTestWorkbookStream(const QList<TOxTestSheet>& sheets)
{
    QByteArray bytes;
    PutRecord(bytes, 0x0809, BiffBof(0x0005));
    QByteArray codePage;
    Put16(codePage, 1252);
    PutRecord(bytes, 0x0042, codePage);
    QList<qsizetype> offsets;
    for (const TOxTestSheet& sheet : sheets) {
        const QByteArray name = BiffLatin1(sheet.Name);
        QByteArray body;
        // A placeholder for the sheet's position, which is known only once the sheet is appended
        // below.
        Put32(body, 0);
        Put16(body, 0);
        // The name's length takes one byte, so a name may have at most 255 characters.
        body.append(char(name.size())).append('\0').append(name);
        // Points at the placeholder, past the 4 bytes of record header. The two records before
        // take 20 and 6 bytes, so the first sheet's offset is 30.
        offsets << bytes.size() + 4;
        PutRecord(bytes, 0x0085, body);
    }
    PutRecord(bytes, 0x000A, QByteArray());
    for (int i = 0; i < sheets.size(); ++i) {
        // The current size is where this sheet's first record will start. Offsets are kept instead
        // of pointers because appending may move the buffer.
        qToLittleEndian(quint32(bytes.size()), bytes.data() + offsets.at(i));
        PutRecord(bytes, 0x0809, BiffBof(0x0010));
        const QByteArray text = BiffLatin1(sheets.at(i).Text);
        QByteArray label;
        // Row 0, column 0 and format 0; the number cell below differs in its column, 1.
        Put16(label, 0);
        Put16(label, 0);
        Put16(label, 0);
        Put16(label, quint16(text.size()));
        label.append('\0').append(text);
        PutRecord(bytes, 0x0204, label);
        QByteArray number;
        Put16(number, 0);
        Put16(number, 1);
        Put16(number, 0);
        const double value = sheets.at(i).Number;
        number.append(reinterpret_cast<const char*>(&value), sizeof value);
        PutRecord(bytes, 0x0203, number);
        PutRecord(bytes, 0x000A, QByteArray());
    }
    return bytes;
}

QByteArray OxTestWordDocumentStream(const QByteArray& text)
{
    constexpr quint32 textStart = 0x400;
    QByteArray bytes(textStart, '\0');
    qToLittleEndian(quint16(0xA5EC), bytes.data());
    qToLittleEndian(quint16(0x00C1), bytes.data() + 2);
    qToLittleEndian(textStart, bytes.data() + 0x18);
    // The end position counts from the start of the stream: 5 bytes of text give 0x400 and 0x405.
    qToLittleEndian(quint32(textStart + text.size()), bytes.data() + 0x1C);
    return bytes + text;
}

QByteArray OxTestPowerPointStream(const QList<QByteArray>& texts)
{
    // The atoms are built first because the list's header needs their total size, without its own
    // 8 bytes. Texts of 3 and 5 bytes make 11 + 13 = 24.
    QByteArray atoms;
    for (const QByteArray& text : texts) {
        Put16(atoms, 0);
        Put16(atoms, 0x0FA8);
        Put32(atoms, quint32(text.size()));
        atoms.append(text);
    }
    QByteArray bytes;
    Put16(bytes, 0x000F);
    Put16(bytes, 0x0FF0);
    Put32(bytes, quint32(atoms.size()));
    return bytes + atoms;
}
