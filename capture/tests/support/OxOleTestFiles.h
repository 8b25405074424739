#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Small structured-storage files written by a test through libgsf: Outlook
// messages and the binary office formats, made from nothing but the records
// their readers need.

struct TOxOleTestStream {
    // "/" separates sub-storages: "__nameid_version1.0/__substg1.0_00020102".
    QString Path;
    QByteArray Bytes;
};

// Writes a compound file holding the streams (and the storages their paths
// name); false when it cannot be written.
bool OxWriteOleTestFile(const QString& fileName, const QList<TOxOleTestStream>& streams);

// A "Workbook" stream (BIFF8): one sheet per entry, its name and one row of
// cells: a text cell, then a number cell.
struct TOxTestSheet {
    QString Name;
    QString Text;
    double Number = 0;
};
QByteArray OxTestWorkbookStream(const QList<TOxTestSheet>& sheets);
// A "WordDocument" stream whose text (Windows-1252) lies between the
// header's first and last text positions.
QByteArray OxTestWordDocumentStream(const QByteArray& text);
// A "PowerPoint Document" stream holding one list of slide texts.
QByteArray OxTestPowerPointStream(const QList<QByteArray>& texts);
