#pragma once

#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The text of office documents for the word index. The binary formats of
// Word, Excel and PowerPoint go through catdoc's converters, which read the
// file and never run what it holds; each runs with a time limit and is
// stopped once its output passes a limit. Zip packages (OpenXML and
// OpenDocument) are read directly, every entry with a size limit, so a
// package that inflates beyond it stops with an error instead of filling the
// memory or the disk.

class EOxOfficeConverter : public Exception {
public:
    using Exception::Exception;
};

class TOxMSOfficeConverter {
public:
    // The most bytes one entry may inflate to, and all entries together.
    static constexpr qint64 DefaultMaxEntrySize = 64 * 1024 * 1024;
    static constexpr qint64 DefaultMaxTotalSize = 256 * 1024 * 1024;

    static constexpr int DefaultTimeoutMs = 120000;
    static constexpr qint64 DefaultMaxOutputBytes = 64 * 1024 * 1024;

    qint64 MaxEntrySize = DefaultMaxEntrySize;
    qint64 MaxTotalSize = DefaultMaxTotalSize;
    // Limits of one converter run.
    int TimeoutMs = DefaultTimeoutMs;
    qint64 MaxOutputBytes = DefaultMaxOutputBytes;
    // Asked while a converter runs; true stops it.
    std::function<bool()> Cancelled;
    // Where the converters lie; empty: found on PATH.
    QString ConverterFolder;

    // The document's text: Word through "catdoc", PowerPoint through
    // "catppt", Excel through "xls2csv" as each sheet's comma-separated
    // values followed by CR LF. A converter whose output passes
    // MaxOutputBytes is stopped there and the text ends at the limit. Raise
    // EOxOfficeConverter when the converter is missing, fails, is cancelled
    // or runs out of time; the temporary output file is gone afterwards in
    // every case.
    QString WordToText(const QString& fileName);
    QString ExcelToText(const QString& fileName);
    QString PowerPointToText(const QString& fileName);
    // The full path of a converter program; empty when it cannot be found.
    QString ConverterProgram(const QString& name) const;

    // The character data of every ".xml" entry of the package, in the order
    // of the package, an entry's text items separated by blanks and entries
    // by line breaks; at most maxChars characters (0: no limit). Raises
    // EOxOfficeConverter when the file is no zip package or an entry
    // exceeds the size limits.
    QString OpenXmlToText(const QString& fileName, qint64 maxChars = 0);

private:
    QByteArray RunConverter(const QString& program, const QString& fileName, const QString& outputName);
};

// The character data of an XML document, its text items separated by
// blanks; what follows a syntax error is left out.
QString XmlToPlainText(const QByteArray& xml);
