#pragma once

#include <QString>
#include <QStringList>

// The comma text of a list of strings, as the records, streams and XML of
// several item classes keep their lists: entries joined by commas; an entry
// holding a character up to the blank, a comma or a double quote is put in
// double quotes with inner double quotes doubled.
QString OxGetCommaText(const QStringList& lines);
// Splits a comma text: commas or unquoted blanks separate, double quotes
// group (a doubled quote inside stands for one). Two commas in a row give an
// empty entry.
QStringList OxSplitCommaText(const QString& text);
