/*
 * Turns a grid's table of texts and typed values into HTML, separated text, XML or a binary Excel
 * workbook, chosen by file extension. OxExportGrid builds the complete bytes in memory before
 * WriteFile touches the target, so a builder that throws leaves an existing file alone. HTML goes
 * through TTableSource, which presents the table to the list renderer. The Excel builder makes the
 * sheet first, because its cells fill the shared string list, then the globals that hold that
 * list, and wraps both in a compound file. Group rows become heading lines, except in XML, where
 * they nest.
 */
#include "OxUGridExport.h"

#include "OxDateTime.h"
#include "OxLocalize.h"
#include "OxUCvServices.h"
#include "OxUListViewToHtml.h"
#include "OxUWholeFile.h"

#include <QFileInfo>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <cmath>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

namespace {

// The table as the HTML renderer reads a list in report style.
class TTableSource : public QObject, public IOxListViewSource {
public:
    // Keeps a reference, so the table must outlive the source.
    explicit TTableSource(const TOxGridExportTable& table)
        : FTable(table)
    {
    }
    TOxViewStyle ViewStyle() const override { return vsReport; }
    int ItemCount() const override { return int(FTable.Texts.size()); }
    QString ItemCaption(int item) const override
    {
        // Column 0 is the caption and the sub-items start at column 1, so sub-item 0 reads text 1.
        // A row of four texts has three sub-items.
        return FTable.IsGroupRow(item) ? FTable.GroupHeading(item) : FTable.Texts.at(item).value(0);
    }
    int ItemImageIndex(int) const override { return -1; }
    int SubItemCount(int item) const override
    {
        // A group row reports no sub-items, which leaves its heading as the row's only text. The
        // lower bound keeps an empty row from giving -1.
        return FTable.IsGroupRow(item) ? 0 : std::max(0, int(FTable.Texts.at(item).size()) - 1);
    }
    QString SubItem(int item, int subItem) const override { return FTable.Texts.at(item).value(subItem + 1); }
    int SubItemImageIndex(int, int) const override { return -1; }
    int ColumnCount() const override { return int(FTable.Headers.size()); }
    QString ColumnCaption(int column) const override { return FTable.Headers.at(column); }
    TOxColumnAlignment ColumnAlignment(int column) const override
    {
        switch (FTable.Kinds.value(column, eckText)) {
        case eckInteger:
        case eckFloat:
        case eckCurrency:
            return taRightJustify;
        default:
            return taLeftJustify;
        }
    }
    int ColumnImageIndex(int) const override { return -1; }
    bool SaveImage(bool, int, const QString&) const override { return false; }
    QObject* SourceObject() override { return this; }

private:
    const TOxGridExportTable& FTable;
};

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// ---- BIFF8 ----

class TBiffWriter {
public:
    // Puts a four-byte head, type and length, before the data. The length has 16 bits and nothing
    // is split here, so callers must keep the data within BiffMaxData.
    void Record(quint16 type, const QByteArray& data)
    {
        U16(FOut, type);
        U16(FOut, quint16(data.size()));
        FOut += data;
    }
    QByteArray& Bytes() { return FOut; }

    static void U8(QByteArray& to, quint8 value) { to.append(char(value)); }
    static void U16(QByteArray& to, quint16 value)
    {
        char bytes[2];
        qToLittleEndian(value, bytes);
        to.append(bytes, 2);
    }
    static void U32(QByteArray& to, quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        to.append(bytes, 4);
    }
    static void F64(QByteArray& to, double value)
    {
        char bytes[8];
        qToLittleEndian(value, bytes);
        to.append(bytes, 8);
    }
    // A string with an 8-bit length, always in UTF-16.
    static void ShortString(QByteArray& to, const QString& text)
    {
        // The length byte allows at most 255 UTF-16 units. The byte after it is the option flag,
        // where 1 means two bytes per character.
        const QString cut = text.left(255);
        U8(to, quint8(cut.size()));
        U8(to, 1);
        for (const QChar c : cut)
            U16(to, c.unicode());
    }

private:
    QByteArray FOut;
};

constexpr quint16 BiffBof = 0x0809;
constexpr quint16 BiffEof = 0x000A;
constexpr quint16 BiffCodepage = 0x0042;
constexpr quint16 BiffWindow1 = 0x003D;
constexpr quint16 BiffFont = 0x0031;
constexpr quint16 BiffXf = 0x00E0;
constexpr quint16 BiffStyle = 0x0293;
constexpr quint16 BiffBoundSheet = 0x0085;
constexpr quint16 BiffSst = 0x00FC;
constexpr quint16 BiffContinue = 0x003C;
constexpr quint16 BiffDimensions = 0x0200;
constexpr quint16 BiffNumber = 0x0203;
constexpr quint16 BiffBoolErr = 0x0205;
constexpr quint16 BiffLabelSst = 0x00FD;
constexpr quint16 BiffWindow2 = 0x023E;
// The most data one BIFF8 record may carry; longer data goes on in CONTINUE records.
constexpr int BiffMaxData = 8224;
// Excel's limit of a cell's text.
constexpr int ExcelMaxCellText = 32767;
// Counts the header row, which leaves 65535 rows for the table.
constexpr int ExcelMaxRows = 65536;

// Cell formats: the built-in number formats Excel knows by index.
constexpr quint16 XfGeneral = 15;
constexpr quint16 XfDate = 16;
constexpr quint16 XfDateTime = 17;
constexpr quint16 XfTime = 18;
constexpr quint16 XfCurrency = 19;
constexpr quint16 XfHeader = 20;

// Starts a substream: kind 0x0005 opens the workbook globals and 0x0010 a worksheet. The version
// 0x0600 marks BIFF8, the format whose strings may be UTF-16.
QByteArray Bof(quint16 kind)
{
    QByteArray data;
    TBiffWriter::U16(data, 0x0600);
    TBiffWriter::U16(data, kind);
    TBiffWriter::U16(data, 0x0DBB);
    TBiffWriter::U16(data, 0x07CC);
    TBiffWriter::U32(data, 0);
    TBiffWriter::U32(data, 0x06);
    return data;
}

// Font and format are indexes, not values, so the font meant must stand at that index among the
// font records. The fields add up to the 20 bytes of a BIFF8 XF, and their order is fixed.
QByteArray Xf(quint16 font, quint16 format, bool style)
{
    QByteArray data;
    TBiffWriter::U16(data, font);
    TBiffWriter::U16(data, format);
    // Locked; a style XF has no parent (0xFFF), a cell XF has style 0.
    TBiffWriter::U16(data, style ? 0xFFF5 : 0x0001);
    TBiffWriter::U8(data, 0x20); // bottom aligned, general
    TBiffWriter::U8(data, 0);
    TBiffWriter::U8(data, 0);
    TBiffWriter::U8(data, style ? 0x00 : 0xF8);
    TBiffWriter::U32(data, 0);
    TBiffWriter::U32(data, 0);
    TBiffWriter::U16(data, 0x20C0);
    return data;
}

QByteArray Font(bool bold)
{
    QByteArray data;
    // The height is in twentieths of a point, so 200 is 10 points.
    TBiffWriter::U16(data, 200);
    TBiffWriter::U16(data, 0);
    TBiffWriter::U16(data, 0x7FFF);
    TBiffWriter::U16(data, bold ? 700 : 400);
    TBiffWriter::U16(data, 0);
    TBiffWriter::U8(data, 0);
    TBiffWriter::U8(data, 0);
    TBiffWriter::U8(data, 0);
    TBiffWriter::U8(data, 0);
    TBiffWriter::ShortString(data, QStringLiteral("Arial"));
    return data;
}

// The shared strings: each string whole in UTF-16; one that does not fit
// goes on in a CONTINUE record that starts with the option byte again.
void WriteSst(TBiffWriter& out, const QStringList& strings, int total)
{
    QList<QByteArray> records;
    QByteArray current;
    // The first count covers every use of a string by a cell, the second only the distinct
    // strings.
    TBiffWriter::U32(current, quint32(total));
    TBiffWriter::U32(current, quint32(strings.size()));
    for (const QString& text : strings) {
        // The length and option byte stay with the first characters.
        if (current.size() + 5 > BiffMaxData) {
            // The five bytes tested are the string's three-byte head and one character. The new
            // record needs no extra option byte, since the string's own head supplies it.
            records << current;
            current.clear();
        }
        TBiffWriter::U16(current, quint16(text.size()));
        TBiffWriter::U8(current, 1);
        int written = 0;
        while (written < text.size()) {
            // Only whole characters count, so an odd byte at the end stays unused. A first string
            // of 5000 characters has its text start at size 11: room is (8224 - 11) / 2 = 4106,
            // and the other 894 characters go into a CONTINUE record after its option byte.
            int room = (BiffMaxData - int(current.size())) / 2;
            if (room <= 0) {
                records << current;
                current.clear();
                TBiffWriter::U8(current, 1);
                room = (BiffMaxData - 1) / 2;
            }
            const int count = std::min(room, int(text.size()) - written);
            for (int i = 0; i < count; ++i)
                TBiffWriter::U16(current, text.at(written + i).unicode());
            written += count;
        }
    }
    // Flushes the record still being filled; with no strings at all it holds just the two counts.
    records << current;
    for (int i = 0; i < records.size(); ++i)
        out.Record(i == 0 ? BiffSst : BiffContinue, records.at(i));
}

quint16 XfOf(TOxExportCellKind kind)
{
    switch (kind) {
    case eckDate:
        return XfDate;
    case eckDateTime:
        return XfDateTime;
    case eckTime:
        return XfTime;
    case eckCurrency:
        return XfCurrency;
    default:
        return XfGeneral;
    }
}

double SerialOf(const QVariant& value, TOxExportCellKind kind)
{
    // The variant's own type picks the conversion, and the column kind matters only for the time
    // fraction. Other types are read as plain numbers.
    if (value.metaType() == QMetaType::fromType<TOxDateTime>()) {
        // In a time column 45000.75 gives 0.75, which is 18:00; in a date and time column it stays
        // whole.
        const double days = value.value<TOxDateTime>().Value();
        // A time alone is the fraction of the day.
        return kind == eckTime ? days - std::floor(days) : days;
    }
    if (value.metaType().id() == QMetaType::QDateTime)
        return TOxDateTime::FromDateTime(value.toDateTime()).Value();
    if (value.metaType().id() == QMetaType::QDate)
        return TOxDateTime::FromDate(value.toDate()).Value();
    if (value.metaType().id() == QMetaType::QTime)
        return value.toTime().msecsSinceStartOfDay() / double(TOxDateTime::MSecsPerDay);
    return value.toDouble();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!OxTryWriteWholeFile(path, bytes, TOxFileAccess::Shared, &error))
        throw EOxCmdHException(error, 10001);
}

} // namespace

QString TOxGridExportTable::GroupHeading(int row) const
{
    // Text 0 is the group's name and text 1 its value: "City" and "Bonn" give "City: Bonn". A
    // missing text leaves its side empty.
    const QStringList& texts = Texts.at(row);
    return texts.value(0) + QStringLiteral(": ") + texts.value(1);
}

TOxGridExportFormat OxGridExportFormatOf(const QString& path)
{
    // Only the last suffix counts, in any case: "List.CSV" is csv and "list.xls.txt" is text.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("htm") || extension == QLatin1String("html"))
        return gefHtml;
    if (extension == QLatin1String("xls"))
        return gefExcel;
    if (extension == QLatin1String("txt"))
        return gefText;
    if (extension == QLatin1String("csv"))
        return gefCsv;
    if (extension == QLatin1String("xml"))
        return gefXml;
    return gefNone;
}

void OxExportGrid(const TOxGridExportTable& table, const QString& path)
{
    switch (OxGridExportFormatOf(path)) {
    case gefHtml:
        WriteFile(path, OxGridToHtml(table));
        return;
    case gefExcel:
        WriteFile(path, OxGridToExcel(table));
        return;
    case gefText:
        WriteFile(path, OxGridToSeparated(table, u'\t'));
        return;
    case gefCsv:
        WriteFile(path, OxGridToSeparated(table, u','));
        return;
    case gefXml:
        WriteFile(path, OxGridToXml(table));
        return;
    case gefNone:
        break;
    }
    // Reached for an unknown extension, before anything is built or written.
    throw EOxCmdHException(GetLocalizedText(1800, QStringLiteral("Unsupported format")), 1800);
}

QByteArray OxGridToHtml(const TOxGridExportTable& table)
{
    // Declared before the renderer so that it is destroyed after it, since the renderer is given
    // its address.
    TTableSource source(table);
    TOxListViewToHtml renderer;
    renderer.TableAttributes = QStringLiteral("border=\"1\" cellspacing=\"0\" cellpadding=\"2\"");
    renderer.SetListView(&source);
    QString body;
    renderer.BuildHtml(body);
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>")
        + Escaped(table.Title) + QStringLiteral("</title></head>\n<body>\n") + body
        + QStringLiteral("\n</body></html>\n");
    return page.toUtf8();
}

QByteArray OxGridToSeparated(const TOxGridExportTable& table, QChar separator)
{
    const auto line = [separator](const QStringList& cells) {
        QString text;
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += separator;
            const QString& cell = cells.at(i);
            // A cell holding the separator, a quote or a line break is quoted, with inner quotes
            // doubled: 5" pipe becomes "5"" pipe". The test uses the given separator, so a comma
            // alone needs no quotes in tab-separated text.
            if (cell.contains(separator) || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r'))
                text += u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                text += cell;
        }
        return text + QStringLiteral("\r\n");
    };
    // The byte order mark lets spreadsheet programs read the text as UTF-8.
    QString text = QChar(0xFEFF) + line(table.Headers);
    // A group row gives a line of one cell, whatever the number of columns.
    for (int row = 0; row < table.Texts.size(); ++row)
        text += line(table.IsGroupRow(row) ? QStringList { table.GroupHeading(row) } : table.Texts.at(row));
    return text.toUtf8();
}

QByteArray OxGridToXml(const TOxGridExportTable& table)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Report"));
    xml.writeAttribute(QStringLiteral("title"), table.Title);
    // A group heading opens a Group element holding its rows and subgroups.
    QList<int> openGroups;
    for (int rowIndex = 0; rowIndex < table.Texts.size(); ++rowIndex) {
        const QStringList& row = table.Texts.at(rowIndex);
        if (table.IsGroupRow(rowIndex)) {
            const int level = table.GroupLevels.at(rowIndex);
            // Closes open groups of the same or a deeper level before the new one starts. With
            // levels 0, 1, 1, 0 the second 1 closes the first, and the last 0 closes both the open
            // 1 and the open 0.
            while (!openGroups.isEmpty() && openGroups.last() >= level) {
                xml.writeEndElement();
                openGroups.removeLast();
            }
            xml.writeStartElement(QStringLiteral("Group"));
            xml.writeAttribute(QStringLiteral("name"), row.value(0));
            xml.writeAttribute(QStringLiteral("value"), row.value(1));
            openGroups << level;
            continue;
        }
        xml.writeStartElement(QStringLiteral("Row"));
        // Driven by the headers: a short row gets empty cells, and texts beyond the last header
        // are left out.
        for (int column = 0; column < table.Headers.size(); ++column) {
            xml.writeStartElement(QStringLiteral("Cell"));
            xml.writeAttribute(QStringLiteral("name"), table.Headers.at(column));
            xml.writeCharacters(row.value(column));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // No later heading closes the groups still open after the last row, so they end here, before
    // the Report element.
    for (int i = 0; i < openGroups.size(); ++i)
        xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray OxGridToExcel(const TOxGridExportTable& table)
{
    // Texts as shared strings; a text never becomes a formula.
    QStringList strings;
    QHash<QString, int> stringIndex;
    int stringUses = 0;
    const auto sst = [&](const QString& text) {
        // Cut before the lookup, so texts that agree in their first 32767 characters share an
        // entry. The index is the position in strings, the order in which WriteSst writes them.
        const QString cut = text.left(ExcelMaxCellText);
        ++stringUses;
        auto found = stringIndex.constFind(cut);
        if (found != stringIndex.constEnd())
            return *found;
        strings << cut;
        stringIndex.insert(cut, int(strings.size()) - 1);
        return int(strings.size()) - 1;
    };

    TBiffWriter sheet;
    // Row 0 holds the headers, so table row n lands on sheet row n + 1. What exceeds the format's
    // limits is not written: 70000 table rows give a rowCount of 65536.
    const int rowCount = std::min(int(table.Texts.size()) + 1, ExcelMaxRows);
    const int columnCount = std::min(int(table.Headers.size()), 256);
    sheet.Record(BiffBof, Bof(0x0010));
    {
        QByteArray data;
        // The bounds are the first row and the last row plus one, then the same for columns. Three
        // table rows under two headers give 0, 4, 0, 2.
        TBiffWriter::U32(data, 0);
        TBiffWriter::U32(data, quint32(rowCount));
        TBiffWriter::U16(data, 0);
        TBiffWriter::U16(data, quint16(columnCount));
        TBiffWriter::U16(data, 0);
        sheet.Record(BiffDimensions, data);
    }
    const auto cellHead = [](QByteArray& data, int row, int column, quint16 xf) {
        TBiffWriter::U16(data, quint16(row));
        TBiffWriter::U16(data, quint16(column));
        TBiffWriter::U16(data, xf);
    };
    for (int column = 0; column < columnCount; ++column) {
        QByteArray data;
        cellHead(data, 0, column, XfHeader);
        TBiffWriter::U32(data, quint32(sst(table.Headers.at(column))));
        sheet.Record(BiffLabelSst, data);
    }
    for (int row = 1; row < rowCount; ++row) {
        if (table.IsGroupRow(row - 1)) {
            QByteArray data;
            cellHead(data, row, 0, XfGeneral);
            TBiffWriter::U32(data, quint32(sst(table.GroupHeading(row - 1))));
            sheet.Record(BiffLabelSst, data);
            continue;
        }
        const QStringList& texts = table.Texts.at(row - 1);
        // A row without typed values gives an empty list here, and its cells then fall back to
        // their texts.
        const QList<QVariant> values = table.Values.value(row - 1);
        for (int column = 0; column < columnCount; ++column) {
            const TOxExportCellKind kind = table.Kinds.value(column, eckText);
            const QVariant value = values.value(column);
            const QString text = texts.value(column);
            QByteArray data;
            // A null value is written as its text whatever the column kind, since converting it
            // would show a false zero. Empty text writes no record, which leaves the cell blank.
            if (kind == eckText || value.isNull() || !value.isValid()) {
                if (text.isEmpty())
                    continue;
                cellHead(data, row, column, XfGeneral);
                TBiffWriter::U32(data, quint32(sst(text)));
                sheet.Record(BiffLabelSst, data);
            } else if (kind == eckBoolean) {
                cellHead(data, row, column, XfGeneral);
                TBiffWriter::U8(data, value.toBool() ? 1 : 0);
                // Tells the reader that the byte before is a boolean and not an error code.
                TBiffWriter::U8(data, 0);
                sheet.Record(BiffBoolErr, data);
            } else {
                // The cell stores a bare number; only its XF makes it appear as a date, a time or
                // an amount.
                cellHead(data, row, column, XfOf(kind));
                TBiffWriter::F64(data, SerialOf(value, kind));
                sheet.Record(BiffNumber, data);
            }
        }
    }
    {
        QByteArray data;
        TBiffWriter::U16(data, 0x06B6);
        TBiffWriter::U16(data, 0);
        TBiffWriter::U16(data, 0);
        TBiffWriter::U16(data, 0x40);
        TBiffWriter::U16(data, 0);
        TBiffWriter::U16(data, 0);
        TBiffWriter::U16(data, 0);
        TBiffWriter::U32(data, 0);
        sheet.Record(BiffWindow2, data);
    }
    sheet.Record(BiffEof, {});

    TBiffWriter globals;
    globals.Record(BiffBof, Bof(0x0005));
    {
        QByteArray data;
        // 1200 is the code page number of UTF-16.
        TBiffWriter::U16(data, 1200);
        globals.Record(BiffCodepage, data);
    }
    {
        QByteArray data;
        for (const quint16 value : { 0, 0, 0x3000, 0x2000, 0x0038, 0, 0, 1, 600 })
            TBiffWriter::U16(data, value);
        globals.Record(BiffWindow1, data);
    }
    // Font 4 does not exist in the format; 0 to 3 plain, then the bold one at 5.
    for (int i = 0; i < 4; ++i)
        globals.Record(BiffFont, Font(false));
    globals.Record(BiffFont, Font(true));
    // Fifteen style XFs take the indexes 0 to 14, so the first cell XF is 15. Cells refer to an XF
    // by position alone, so the order of these records must match the Xf constants.
    for (int i = 0; i < 15; ++i)
        globals.Record(BiffXf, Xf(0, 0, true));
    globals.Record(BiffXf, Xf(0, 0, false)); // 15 general
    globals.Record(BiffXf, Xf(0, 14, false)); // 16 date
    globals.Record(BiffXf, Xf(0, 22, false)); // 17 date and time
    globals.Record(BiffXf, Xf(0, 21, false)); // 18 time
    globals.Record(BiffXf, Xf(0, 4, false)); // 19 #,##0.00
    globals.Record(BiffXf, Xf(5, 0, false)); // 20 header
    {
        QByteArray data;
        TBiffWriter::U16(data, 0x8000);
        TBiffWriter::U8(data, 0);
        TBiffWriter::U8(data, 0xFF);
        globals.Record(BiffStyle, data);
    }
    const QString sheetName = QStringLiteral("Sheet1");
    QByteArray boundSheet;
    TBiffWriter::U32(boundSheet, 0); // patched below
    TBiffWriter::U8(boundSheet, 0);
    TBiffWriter::U8(boundSheet, 0);
    TBiffWriter::ShortString(boundSheet, sheetName);
    // Taken before the record is added. Its data begins four bytes further on, past type and
    // length, and the offset to patch is the first field there.
    const int boundSheetAt = int(globals.Bytes().size()) + 4;
    globals.Record(BiffBoundSheet, boundSheet);
    // Possible only now, because building the sheet has filled strings and stringUses.
    WriteSst(globals, strings, stringUses);
    globals.Record(BiffEof, {});
    // The sheet follows the globals directly, so their final size is the stream offset of the
    // sheet's BOF. A record added to the globals after this line would make the offset wrong.
    qToLittleEndian(quint32(globals.Bytes().size()), globals.Bytes().data() + boundSheetAt);
    const QByteArray workbook = globals.Bytes() + sheet.Bytes();

    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* compound = gsf_outfile_msole_new(memory);
    // Excel finds the BIFF8 data by this stream name, so it must stay exactly as it is.
    GsfOutput* stream = gsf_outfile_new_child(compound, "Workbook", FALSE);
    const bool written = stream
        && gsf_output_write(stream, gsize(workbook.size()), reinterpret_cast<const guint8*>(workbook.constData()));
    if (stream) {
        // The stream is closed before its container, which completes the compound file when it is
        // closed in turn.
        gsf_output_close(stream);
        g_object_unref(stream);
    }
    gsf_output_close(GSF_OUTPUT(compound));
    g_object_unref(compound);
    // Closing the container may already have closed the memory output, so its state is asked
    // first.
    if (!gsf_output_is_closed(memory))
        gsf_output_close(memory);
    QByteArray bytes;
    // QByteArray copies the buffer, which belongs to the memory output and must not be used after
    // the unref below.
    if (written)
        bytes = QByteArray(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
            qsizetype(gsf_output_size(memory)));
    g_object_unref(memory);
    // Thrown only after the objects are released, so a failed write leaks none of them.
    if (!written)
        throw EOxCmdHException(QStringLiteral("The spreadsheet could not be written."), 10001);
    return bytes;
}
