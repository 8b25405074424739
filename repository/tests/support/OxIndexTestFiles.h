#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Documents made on the spot for the indexer's tests and benchmark.

// A one-page PDF whose page shows the text (ASCII) in Helvetica, one line
// per line of the text.
QByteArray MakePdf(const QString& text);
// A zip package of the entries (name, bytes), deflated.
bool WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries);
// The smallest word-processing packages that hold the text in a paragraph.
bool WriteDocx(const QString& path, const QString& text);
bool WriteOdt(const QString& path, const QString& text);
