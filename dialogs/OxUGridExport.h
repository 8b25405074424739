#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// A grid's shown columns and rows as they are saved to a file: each cell's
// text as the grid shows it and its typed value (null for an empty cell).
enum TOxExportCellKind : quint8 {
    eckText,
    eckBoolean,
    eckInteger,
    eckFloat,
    eckCurrency,
    eckDateTime,
    eckDate,
    eckTime
};

struct TOxGridExportTable {
    QString Title;
    QStringList Headers;
    QList<TOxExportCellKind> Kinds;
    QList<QStringList> Texts;
    QList<QList<QVariant>> Values;
    // Rows of a grouped grid, one entry per row (empty when not grouped):
    // -1 for an item's row, else the depth of a group heading, whose Texts
    // are the grouping column's header and the group's value.
    QList<int> GroupLevels;

    bool IsGroupRow(int row) const { return GroupLevels.value(row, -1) >= 0; }
    // "Contained in: House" for a group heading.
    QString GroupHeading(int row) const;
};

enum TOxGridExportFormat { gefNone, gefHtml, gefExcel, gefText, gefCsv, gefXml };

// By the file's extension without regard to case; gefNone for any other.
TOxGridExportFormat OxGridExportFormatOf(const QString& path);

// Writes the table in the format the extension names. The file is written
// beside the chosen one and renamed over it, so a failed save leaves the old
// file as it was. Raises "Unsupported format" (1800) for another extension,
// writing nothing, and the system's reason when the file cannot be written.
void OxExportGrid(const TOxGridExportTable& table, const QString& path);

// The single writers, each giving the file's bytes.
QByteArray OxGridToHtml(const TOxGridExportTable& table);
QByteArray OxGridToExcel(const TOxGridExportTable& table);
// Cells holding the separator, a quote or a line break are quoted, inner
// quotes doubled; lines end with CR LF.
QByteArray OxGridToSeparated(const TOxGridExportTable& table, QChar separator);
QByteArray OxGridToXml(const TOxGridExportTable& table);
