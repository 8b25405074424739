#pragma once

#include <QString>

// The UTF-8 bytes as text, exactly as QString::fromUtf8 makes it, into a text
// the caller overwrites. Plain ASCII is widened as it is checked, and into
// the text's own block when no other text shares it and it is large enough:
// a record read again and again into the same members allocates nothing.
// Null bytes give a null text.
void OxUtf8IntoText(const char* bytes, qsizetype size, QString& text);

// The same as a new text.
inline QString OxUtf8Text(const char* bytes, qsizetype size)
{
    QString text;
    OxUtf8IntoText(bytes, size, text);
    return text;
}
