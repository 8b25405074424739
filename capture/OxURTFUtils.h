#pragma once

#include <QByteArray>
#include <QString>

class TOxStream;

// RTF into HTML (for the HTML editor) and plain text, through the reader of
// OxURTFReader.h: only pictures contained in the RTF are kept, nothing it
// names is fetched or opened. Every failure answers false.
class TOxRTFConverter {
public:
    // The most RTF read from a stream.
    static constexpr qint64 MaxRtfBytes = 256 * 1024 * 1024;

    // Pictures become files "img<n>.png" / "img<n>.jpeg" of this folder
    // (made when missing), addressed by file URL. Without a folder they go
    // into the HTML as data: URLs.
    void SetImagesFolder(const QString& folder);
    QString ImagesFolder() const { return FImagesFolder; }

    bool RtfToHtml(const QByteArray& rtf, const QString& title, QByteArray& html);
    // The whole rest of the input; the text is written as UTF-8.
    bool RtfToText(TOxStream& input, TOxStream& output);
    bool RtfToText(const QByteArray& rtf, QString& text);

private:
    QString FImagesFolder;
};
