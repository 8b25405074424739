#pragma once

#include <QString>

// A caption from outside made fit to show on one line: bidirectional
// controls (U+202A-U+202E, U+2066-U+2069) removed, control characters
// become "_", trimmed, cut to the longest prefix of at most 255 bytes in
// UTF-8 (whole characters) and trimmed again. MakeValidFileName
// (OxUToolsPath.h) is this with the file system's reserved characters
// replaced too.
QString OxCleanCaptionText(const QString& text);
