#pragma once

#include <QString>

// "&", "<", ">", the double quote and "'" written as "&amp;", "&lt;",
// "&gt;", "&quot;" and "&#39;"; the "&" first, so no reference is encoded twice.
QString HtmlEncode(const QString& text);

// A default title for an address or a local path: the last non-empty segment
// of its host and path (percent-decoded for addresses), the query and fragment
// left out; the file name of a local path; "Untitled" when nothing is left.
QString UrlToTitle(const QString& url);
