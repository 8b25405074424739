#pragma once

#include <QString>

// The one cleaner of HTML from outside (pasted, dropped, received, published).
// The input is parsed as a browser parses it (the HTML5 parsing algorithm, so
// that what a browser would see is what gets checked) and its body written
// back with only a list of known harmless elements and attributes: no
// scripts, handlers, style sheets, frames, plug-ins, form controls, SVG or
// MathML, and addresses only of the schemes a page may link to (http, https,
// ftp, mailto, news, file, cid, the program's own cv, cvhttp and cvhttps;
// data: pictures in img and picture sources). Text and attribute values are
// escaped anew, comments dropped. Takes a whole page or a fragment; gives the
// body's content.
QString OxSanitizeHtml(const QString& html);

// Whether an address may stand in a link of a cleaned page.
bool OxIsSafeHtmlLink(const QString& url);
