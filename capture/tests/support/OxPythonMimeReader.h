#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A MIME message as python3's email package reads it (policy "default"): a
// second reader beside our own, for tests of what our writers make.
struct TOxPythonMimePart {
    QString ContentType;
    // Empty when the part names none.
    QString Charset;
    QString Location;
    QString Encoding;
    // The decoded body.
    QByteArray Payload;
    // Names of the defects python found in the part.
    QStringList Defects;
};

struct TOxPythonMimeMessage {
    // False when python3 could not be run or its answer not read.
    bool Read = false;
    // Decoded from encoded words.
    QString Subject;
    QString From;
    QString ContentType;
    QString Boundary;
    QStringList Defects;
    // The top-level parts, in order.
    QList<TOxPythonMimePart> Parts;
};

TOxPythonMimeMessage OxReadMimeWithPython(const QByteArray& message);
