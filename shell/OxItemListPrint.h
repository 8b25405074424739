#pragma once

#include <QString>

// A printed list: the list's HTML table in a page titled by the list's
// caption, with the subtitle (HTML-encoded, "&" as it is shown) as a span of
// class "subtitle" right after the body tag when it is not empty.
QString OxItemListPrintHtml(const QString& tableHtml, const QString& title, const QString& subtitle);
// The name of the print file made from a caption: characters that would
// reach another folder or are not allowed in a name become "_".
QString OxItemListPrintFileName(const QString& caption);
