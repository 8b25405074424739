#pragma once

#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>

// The text of office documents for the word index. Office automation does
// not exist here: the three automation converters raise, and their callers
// fall back to the words of a binary file. Zip packages (OpenXML and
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

    qint64 MaxEntrySize = DefaultMaxEntrySize;
    qint64 MaxTotalSize = DefaultMaxTotalSize;

    // Raise EOxOfficeConverter "... is not available on this system".
    QString WordToText(const QString& fileName);
    QString ExcelToText(const QString& fileName);
    QString PowerPointToText(const QString& fileName);

    // The character data of every ".xml" entry of the package, in the order
    // of the package, an entry's text items separated by blanks and entries
    // by line breaks; at most maxChars characters (0: no limit). Raises
    // EOxOfficeConverter when the file is no zip package or an entry
    // exceeds the size limits.
    QString OpenXmlToText(const QString& fileName, qint64 maxChars = 0);
};

// The character data of an XML document, its text items separated by
// blanks; what follows a syntax error is left out.
QString XmlToPlainText(const QByteArray& xml);
