#pragma once

#include "OxUExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// A reader of RTF of our own, without widgets: paragraphs, character
// formats, hyperlinks and the pictures the RTF contains. It never fetches or
// opens anything the RTF names (a field's address or file, a linked
// picture): only the bytes inside the RTF are used. Groups are kept on a
// stack of its own, so no nesting depth reaches the machine's stack; content
// nested deeper than MaxDepth is left out.

class EOxRtfError : public Exception {
public:
    using Exception::Exception;
};

struct TOxRtfCharFormat {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    // 1 superscript, -1 subscript.
    int VerticalAlign = 0;
    // In half points; 0 when the RTF sets none.
    int FontSizeHalfPoints = 0;
    // "#rrggbb"; empty for the automatic colour.
    QString Color;

    bool operator==(const TOxRtfCharFormat&) const = default;
};

// Text of one format (a line break is "\n", a tab "\t") or a picture.
struct TOxRtfRun {
    QString Text;
    TOxRtfCharFormat Format;
    // The hyperlink the run belongs to; empty when none.
    QString LinkTarget;
    // A picture: its bytes and kind ("png" or "jpeg"), shown size in pixels
    // (0 when unknown).
    QByteArray Picture;
    QString PictureType;
    int PictureWidth = 0;
    int PictureHeight = 0;

    bool IsPicture() const { return !PictureType.isEmpty(); }
};

enum TOxRtfAlignment { raLeft, raCenter, raRight, raJustify };

struct TOxRtfParagraph {
    TOxRtfAlignment Alignment = raLeft;
    QList<TOxRtfRun> Runs;
};

// The paragraphs in order; the last one is what follows the last paragraph
// mark (often empty).
struct TOxRtfDocument {
    QList<TOxRtfParagraph> Paragraphs;
};

constexpr int OxRtfMaxDepth = 512;

// Raises EOxRtfError when the bytes do not begin as RTF ("{\rtf").
// Unbalanced braces are forgiven: extra closing braces are ignored and open
// groups end with the text.
TOxRtfDocument OxReadRtf(const QByteArray& rtf);

// The paragraphs separated by line breaks ("\n"); pictures give nothing.
QString OxRtfToPlainText(const TOxRtfDocument& document);

// An HTML document in UTF-8 with the title; pictureSource gives each
// picture's address (an empty one leaves the picture out).
QByteArray OxRtfToHtml(const TOxRtfDocument& document, const QString& title,
    const std::function<QString(const TOxRtfRun&)>& pictureSource);

// The address of a HYPERLINK field instruction ("#name" for a place in the
// document); empty for any other field and for addresses of a scheme other
// than http, https, ftp, mailto, news or cv.
QString OxRtfFieldHyperlink(const QString& instruction);
