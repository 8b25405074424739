// The report's five file formats, each read back by an outside reader.
#include "OxDateTime.h"
#include "OxTestSupport.h"
#include "OxTestVolumes.h"
#include "OxUCvServices.h"
#include "OxUGridExport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A grid whose cells hold what breaks naive writers: separators, quotes,
// line breaks, markup and a text that looks like a formula.
TOxGridExportTable Fixture()
{
    // The rows exist twice: Texts holds what a reader should see, Values the typed data behind it.
    // Headers and Kinds have one entry per column, and the rows of Texts and Values must stay in
    // step with them.
    TOxGridExportTable table;
    table.Title = QStringLiteral("Report of <Costs> & \"Dates\"");
    table.Headers = { QStringLiteral("Item"), QStringLiteral("Contained in"), QStringLiteral("Count"),
        QStringLiteral("Price"), QStringLiteral("When"), QStringLiteral("Done"), QStringLiteral("Note") };
    // One kind per header, in the same order. The Excel case depends on them together with Values:
    // the count comes back as a number, the day as a date and the Done column as a Boolean.
    table.Kinds = { eckText, eckText, eckInteger, eckCurrency, eckDate, eckBoolean, eckText };
    const TOxDateTime day = TOxDateTime::FromDate(QDate(2024, 3, 5));
    // The price is written with a thousands comma, so in CSV it needs quoting just as the note
    // does. The second row leaves four cells blank to show that empty cells keep their place and
    // later ones don't shift left.
    table.Texts = {
        { QStringLiteral("Roof"), QStringLiteral("House"), QStringLiteral("3"), QStringLiteral("1,234.50"),
            QStringLiteral("05/03/2024"), QStringLiteral("Yes"), QStringLiteral("red, \"dark\"\nand wide") },
        { QStringLiteral("<b>Tiles</b> & co"), QStringLiteral("House"), QString(), QString(), QString(), QString(),
            QStringLiteral("=1+2") },
    };
    // The Item and Contained in values are null although their texts aren't, and Excel is still
    // expected to show "Roof" and "House": a text cell without a value falls back to its text.
    // "=1+2" is passed as a string and must come back as one.
    table.Values = {
        { QVariant(), QVariant(), qint64(3), 1234.5, QVariant::fromValue(day), true,
            QStringLiteral("red, \"dark\"\nand wide") },
        { QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral("=1+2") },
    };
    return table;
}

// Every row (the header first) as the reader gives it, as JSON.
const char* const Readers = R"PY(
import sys, json
kind, path = sys.argv[1], sys.argv[2]
rows = []
if kind == 'html':
    from html.parser import HTMLParser
    class P(HTMLParser):
        def __init__(self):
            super().__init__(); self.row = None; self.cell = None; self.title = ''; self.in_title = False
        def handle_starttag(self, tag, attrs):
            if tag == 'tr': self.row = []
            if tag in ('td', 'th'): self.cell = ''
            if tag == 'title': self.in_title = True
        def handle_endtag(self, tag):
            if tag in ('td', 'th'): self.row.append(self.cell); self.cell = None
            if tag == 'tr': rows.append(self.row)
            if tag == 'title': self.in_title = False
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
            if self.in_title: self.title += data
    p = P(); p.feed(open(path, encoding='utf-8').read()); rows.insert(0, [p.title])
elif kind in ('csv', 'txt'):
    import csv
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = [r for r in csv.reader(f, delimiter=',' if kind == 'csv' else '\t')]
elif kind == 'xml':
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    rows.append([root.get('title')])
    def walk(parent, depth):
        for row in parent:
            if row.tag == 'Group':
                rows.append(['%sgroup %s=%s' % ('  ' * depth, row.get('name'), row.get('value'))])
                walk(row, depth + 1)
            else:
                rows.append([c.get('name') + '=' + (c.text or '') for c in row])
    walk(root, 0)
elif kind == 'xls':
    import xlrd
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    for r in range(sheet.nrows):
        out = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                out.append('date %04d-%02d-%02d' % xlrd.xldate_as_tuple(cell.value, book.datemode)[:3])
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                out.append('bool %s' % bool(cell.value))
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                out.append('number %g' % cell.value)
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                out.append('text ' + cell.value)
            else:
                out.append('')
        rows.append(out)
print(json.dumps(rows))
)PY";

// Runs the script above on one file and turns its JSON, an array of rows that are arrays of
// strings, into string lists. When Python gives no output the result is an empty list, which
// matches none of the expected tables, so the calling test fails rather than passes.
QList<QStringList> ReadBack(const QString& kind, const QString& path)
{
    // The two arguments reach the script as sys.argv[1] and sys.argv[2]: kind chooses the parser,
    // path the file to parse.
    const std::optional<QByteArray> output = OxRunPython(QString::fromUtf8(Readers), {}, { kind, path });
    QList<QStringList> rows;
    if (!output)
        return rows;
    // A JSON null, such as a missing XML title attribute, becomes an empty string here because
    // toString() gives that for a value that isn't a string.
    for (const QJsonValue& row : QJsonDocument::fromJson(*output).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Exports one table to five files and compares what independent parsers find in them. The
// extension of File selects the writer, while Kind selects the parser, so the two have to be kept
// matching in each case.
TEST(GridExport, EachFormatReadsBackWithItsCellsWhole)
{
    QTemporaryDir dir;
    const TOxGridExportTable table = Fixture();
    // The HTML, tab and CSV parsers give the cells unchanged, so those cases share these three
    // rows. The XML and Excel branches of the script add the column name or the cell type in
    // front, and their rows are spelled out.
    const QStringList header = table.Headers;
    const QStringList first = table.Texts.at(0);
    const QStringList second = table.Texts.at(1);
    // HTML and XML results begin with a row holding only the title, which the script puts there.
    // The CSV and tab files start directly with the header, as their expected rows show, and XML
    // has no header row because each cell carries its column name.
    const struct {
        const char* Name;
        QString Kind;
        QString File;
        QList<QStringList> Rows;
    } cases[] = {
        { "HTML, by an extension in capitals", QStringLiteral("html"), QStringLiteral("report.HTML"),
            { { table.Title }, header, first, second } },
        { "tab text", QStringLiteral("txt"), QStringLiteral("report.txt"), { header, first, second } },
        { "CSV quotes the comma, the quotes and the line break", QStringLiteral("csv"), QStringLiteral("report.csv"),
            { header, first, second } },
        { "XML, one element per row with a child per column", QStringLiteral("xml"), QStringLiteral("report.xml"),
            { { table.Title },
                { QStringLiteral("Item=Roof"), QStringLiteral("Contained in=House"), QStringLiteral("Count=3"),
                    QStringLiteral("Price=1,234.50"), QStringLiteral("When=05/03/2024"), QStringLiteral("Done=Yes"),
                    QStringLiteral("Note=red, \"dark\"\nand wide") },
                { QStringLiteral("Item=<b>Tiles</b> & co"), QStringLiteral("Contained in=House"),
                    QStringLiteral("Count="), QStringLiteral("Price="), QStringLiteral("When="),
                    QStringLiteral("Done="), QStringLiteral("Note==1+2") } } },
        { "Excel, with numbers, dates and Booleans typed and a formula kept as text", QStringLiteral("xls"),
            QStringLiteral("report.xls"),
            { { QStringLiteral("text Item"), QStringLiteral("text Contained in"), QStringLiteral("text Count"),
                  QStringLiteral("text Price"), QStringLiteral("text When"), QStringLiteral("text Done"),
                  QStringLiteral("text Note") },
                { QStringLiteral("text Roof"), QStringLiteral("text House"), QStringLiteral("number 3"),
                    QStringLiteral("number 1234.5"), QStringLiteral("date 2024-03-05"), QStringLiteral("bool True"),
                    QStringLiteral("text red, \"dark\"\nand wide") },
                { QStringLiteral("text <b>Tiles</b> & co"), QStringLiteral("text House"), QString(), QString(),
                    QString(), QString(), QStringLiteral("text =1+2") } } },
    };
    // The files stay in the directory from case to case, which the count after the loop relies on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(c.File);
        OxExportGrid(table, path);
        EXPECT_EQ(ReadBack(c.Kind, path), c.Rows);
    }
    // Five cases with five different file names give five files, so a sixth entry would be
    // something an export left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5) << "no temporary file is left beside them";
}

// A grid grouped on two levels: each format writes every row under its
// group's heading, the XML nesting the groups.
TEST(GridExport, GroupedRowsAreWrittenUnderTheirHeadings)
{
    QTemporaryDir dir;
    TOxGridExportTable table;
    table.Title = QStringLiteral("Grouped");
    table.Headers = { QStringLiteral("Item"), QStringLiteral("Count") };
    table.Kinds = { eckText, eckInteger };
    // Adds a heading row. Its Texts entry is the grouping column's name and the group's value
    // instead of cells, its Values entry is empty, and its level is the nesting depth from 0. All
    // three lists grow together, since a row is found by the same index in each.
    const auto group = [&](int level, const QString& name, const QString& value) {
        table.Texts << QStringList { name, value };
        table.Values << QList<QVariant>();
        table.GroupLevels << level;
    };
    // Adds a data row, marked by level -1. A null count gives an empty text as well as a null
    // value, so the "Door" row tests a blank cell inside a group.
    const auto item = [&](const QString& caption, const QVariant& count) {
        table.Texts << QStringList { caption, count.isNull() ? QString() : count.toString() };
        table.Values << QList<QVariant> { QVariant(), count };
        table.GroupLevels << -1;
    };
    // The levels run 0, 1, -1, 1, -1, 0, 1, -1. The second 1 ends the group "Done: Yes" but stays
    // within "House"; the second 0 ends both open groups. A group therefore closes at the next
    // heading of the same or a lower level, which only the XML shows as structure.
    group(0, QStringLiteral("Contained in"), QStringLiteral("House"));
    group(1, QStringLiteral("Done"), QStringLiteral("Yes"));
    item(QStringLiteral("Roof"), qint64(3));
    group(1, QStringLiteral("Done"), QStringLiteral("No"));
    item(QStringLiteral("Door"), QVariant());
    group(0, QStringLiteral("Contained in"), QStringLiteral("Roof, \"old\""));
    group(1, QStringLiteral("Done"), QStringLiteral("Yes"));
    item(QStringLiteral("tile"), qint64(9));
    const QStringList header = table.Headers;
    // CSV and Excel flatten a heading to "name: value" in the first column. In XML the script
    // prints two blanks per depth, so "  group Done=Yes" proves that the element lies inside
    // another group. A CSV heading has a single cell, whereas the Excel parser pads it to the
    // sheet's two columns.
    const struct {
        const char* Name;
        QString Kind;
        QList<QStringList> Rows;
    } cases[] = {
        { "CSV: a heading is a line of its own", QStringLiteral("csv"),
            { header, { QStringLiteral("Contained in: House") }, { QStringLiteral("Done: Yes") },
                { QStringLiteral("Roof"), QStringLiteral("3") }, { QStringLiteral("Done: No") },
                { QStringLiteral("Door"), QString() }, { QStringLiteral("Contained in: Roof, \"old\"") },
                { QStringLiteral("Done: Yes") }, { QStringLiteral("tile"), QStringLiteral("9") } } },
        { "XML: groups hold their rows and subgroups", QStringLiteral("xml"),
            { { table.Title }, { QStringLiteral("group Contained in=House") }, { QStringLiteral("  group Done=Yes") },
                { QStringLiteral("Item=Roof"), QStringLiteral("Count=3") }, { QStringLiteral("  group Done=No") },
                { QStringLiteral("Item=Door"), QStringLiteral("Count=") },
                { QStringLiteral("group Contained in=Roof, \"old\"") }, { QStringLiteral("  group Done=Yes") },
                { QStringLiteral("Item=tile"), QStringLiteral("Count=9") } } },
        { "Excel: a heading is a text cell", QStringLiteral("xls"),
            { { QStringLiteral("text Item"), QStringLiteral("text Count") },
                { QStringLiteral("text Contained in: House"), QString() },
                { QStringLiteral("text Done: Yes"), QString() },
                { QStringLiteral("text Roof"), QStringLiteral("number 3") },
                { QStringLiteral("text Done: No"), QString() }, { QStringLiteral("text Door"), QString() },
                { QStringLiteral("text Contained in: Roof, \"old\""), QString() },
                { QStringLiteral("text Done: Yes"), QString() },
                { QStringLiteral("text tile"), QStringLiteral("number 9") } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Here Kind serves as the extension too, so one word selects both writer and parser.
        const QString path = dir.filePath(QStringLiteral("grouped.") + c.Kind);
        OxExportGrid(table, path);
        EXPECT_EQ(ReadBack(c.Kind, path), c.Rows);
    }
    // HTML: the headings are rows too, in order, between the item rows.
    const QString path = dir.filePath(QStringLiteral("grouped.html"));
    // Only the first cell of each HTML row is compared, which checks the order of the headings
    // without fixing how many cells a heading row has. value(0) gives an empty string for a row
    // without cells instead of failing.
    OxExportGrid(table, path);
    QStringList firstCells;
    for (const QStringList& row : ReadBack(QStringLiteral("html"), path))
        firstCells << row.value(0);
    EXPECT_EQ(firstCells,
        QStringList({ table.Title, QStringLiteral("Item"), QStringLiteral("Contained in: House"),
            QStringLiteral("Done: Yes"), QStringLiteral("Roof"), QStringLiteral("Done: No"), QStringLiteral("Door"),
            QStringLiteral("Contained in: Roof, \"old\""), QStringLiteral("Done: Yes"), QStringLiteral("tile") }));
}

// An unknown extension must be refused with an error and must not leave even an empty file behind.
TEST(GridExport, AnotherExtensionWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.doc"));
    try {
        OxExportGrid(Fixture(), path);
        // ADD_FAILURE records the failure and goes on, so the directory is still checked when no
        // exception came.
        ADD_FAILURE() << "no error";
    } catch (const EOxCvException& error) {
        // The refusal is an EOxCvException with a code, unlike the full disk below, which is
        // reported as an EOxCmdHException with the file's path. Another exception type would leave
        // this handler and fail the test.
        EXPECT_EQ(error.ErrorCode(), 1800);
        EXPECT_STREQ(error.what(), "Unsupported format");
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A disk that fills: each format's export fails with the disk's reason and
// leaves the earlier export whole.
TEST(GridExport, AFullDiskKeepsTheEarlierExportAndIsTold)
{
    // The volume has 64 KiB, enough for five exports of the small fixture and quick to fill up.
    // Where it can't be mounted the test is skipped.
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    const QStringList extensions { QStringLiteral("htm"), QStringLiteral("xls"), QStringLiteral("csv"),
        QStringLiteral("txt"), QStringLiteral("xml") };
    // These first exports must succeed while there is room; they are the earlier files that the
    // failing exports may not damage.
    for (const QString& extension : extensions)
        OxExportGrid(Fixture(), volume.FilePath(QStringLiteral("report.") + extension));
    QHash<QString, QByteArray> earlier;
    for (const QString& extension : extensions) {
        QFile file(volume.FilePath(QStringLiteral("report.") + extension));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        earlier.insert(extension, file.readAll());
        // An empty earlier file would make the later comparison pass without proving anything, so
        // that is ruled out first.
        ASSERT_FALSE(earlier.value(extension).isEmpty());
    }
    // Filling comes after the earlier contents are in memory. From here on each export of the same
    // table to the same path is expected to throw.
    volume.Fill();
    for (const QString& extension : extensions) {
        SCOPED_TRACE(extension.toStdString());
        const QString path = volume.FilePath(QStringLiteral("report.") + extension);
        try {
            OxExportGrid(Fixture(), path);
            ADD_FAILURE() << "no error";
        } catch (const EOxCmdHException& error) {
            // The message names the report's own path, not that of some temporary file, followed
            // by the system's reason.
            EXPECT_EQ(error.Message(), QStringLiteral("Cannot create file \"%1\". No space left on device").arg(path));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Byte equality shows that the target was neither truncated nor partly overwritten before
        // the lack of space was noticed.
        EXPECT_EQ(file.readAll(), earlier.value(extension));
    }
}

// A text longer than an Excel record goes on in CONTINUE records: the reader
// gets it whole, and so the rows after it.
TEST(GridExport, ExcelKeepsLongAndManyTexts)
{
    QTemporaryDir dir;
    TOxGridExportTable table;
    table.Headers = { QStringLiteral("Note") };
    table.Kinds = { eckText };
    // 9003 characters exceed the 8224 data bytes a BIFF8 record can carry even at one byte each.
    // The closing "end" shows that the tail survives the split, which a run of equal letters alone
    // would not show so clearly.
    const QString longText = QString(9000, u'x') + QStringLiteral("end");
    table.Texts = { { longText } };
    for (int i = 0; i < 1500; ++i)
        table.Texts << QStringList { QStringLiteral("row %1 ").arg(i) + QString(20, u'\u00e9') };
    // Gives every row an empty list of values so that Values has as many rows as Texts. The cells
    // then come from the texts alone.
    table.Values.resize(table.Texts.size());
    const QString path = dir.filePath(QStringLiteral("long.xls"));
    OxExportGrid(table, path);
    const QList<QStringList> rows = ReadBack(QStringLiteral("xls"), path);
    // One header, the long text and 1500 numbered rows make 1502. This is an ASSERT because the
    // lines below index into the rows.
    ASSERT_EQ(rows.size(), 1502);
    EXPECT_EQ(rows.at(1).value(0), QStringLiteral("text ") + longText);
    // The last row has number 1499, as counting starts at 0. Reading it correctly shows that
    // nothing slipped after the long text, and that the accented letters are kept.
    EXPECT_EQ(rows.last().value(0), QStringLiteral("text row 1499 ") + QString(20, u'\u00e9'));
}

} // namespace
