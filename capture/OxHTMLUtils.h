#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;

// Plain routines that take web addresses and HTML text apart and put them
// together again. They keep no state and never raise for malformed input: a
// search that fails answers false, 0 or an empty text. Positions are 1-based
// with 0 for "not found" (OxPosToIndex / OxIndexToPos). Text is QString; the
// clipboard HTML format and ISO-2022 bytes are QByteArray (UTF-8 or the raw
// bytes of the page).

// ---- URLs (none touches the network) ----

QString ExtractUrlHost(const QString& url);
// 0 when there is no port or it is no number.
int ExtractUrlPort(const QString& url);
// The host without all labels but the last two.
QString ExtractUrlDomain(const QString& url);
// Scheme and authority: the text before the first "/" after the scheme.
QString ExtractUrlRoot(const QString& url);
// Path and query; empty when there is none.
QString ExtractUrlPath(const QString& url);
// The folder of the address, normalised, always ending in "/".
QString ExtractUrlFolder(const QString& url);
// ".ext" of the last path segment, the query left out; empty when none.
QString ExtractUrlExtension(const QString& url);
bool SameUrlDomain(const QString& a, const QString& b);
// The scheme with "://" first (when there is one), then each path element;
// the query is appended to the last one unless dropQuery.
void SplitUrlPath(const QString& url, QStringList& list, bool dropQuery);
// A default title for an address or a local path: the last non-empty segment
// of its host and path (percent-decoded for addresses), the query and fragment
// left out; the file name of a local path; "Untitled" when nothing is left.
QString UrlToTitle(const QString& url);
// Against a base with "scheme://": the reference resolved as RFC 3986 does
// (backslashes read as slashes). Else: a url with a scheme (or drive) or an
// empty one stays; "/x" takes the base's root; anything else is joined to the
// base's folder with "../" folded.
void MakeUrlAbsolute(const QString& base, QString& url);
// The reference resolved against the base as RFC 3986 does (5.2); a
// reference with its own scheme (other than the base's) stays as it is.
QString ResolveUrlReference(const QString& base, const QString& reference);
// The address as a browser requests it: the path percent-encoded in UTF-8,
// the query in the page's charset (a character it lacks as an escaped
// decimal character reference), the fragment left out; existing escapes stay.
QString EncodeRequestUrl(const QString& url, const QString& charset);
// A display form of a url that fits maxWidth as measured by textWidth.
QString MinimizeUrl(
    const QString& url, const std::function<int(const QString&)>& textWidth, int maxWidth, bool dropQuery);

// ---- Scanning HTML; matches inside comments and scripts are skipped ----

void SkipWhitespace(const QString& text, int& pos);
bool IsInHtmlComment(const QString& text, int pos);
bool IsInHtmlScript(const QString& text, int pos);
// The position of the next tag of that name ("<" added when missing).
int FindHtmlTagPos(const QString& html, const QString& tag, int from);
// The next opening (such as "<img "): pos moves just past it; tagText is the
// text up to the next ">".
bool FindHtmlTag(const QString& html, const QString& opening, int& pos, QString& tagText);
// True when the attribute is present, even with an empty value.
bool GetTagAttribute(const QString& tagText, const QString& name, QString& value);
// At pos: blanks, "=", blanks, then a quoted or bare value; pos moves past it.
bool ParseTagAttrValue(const QString& text, int& pos, QString& value);
bool FindTagAttribute(const QString& html, const QString& opening, const QString& attrName, int& pos, QString& value);
// The next tag whose attribute, made absolute against a non-empty base, is a valid address.
bool FindTagUrlAttribute(
    const QString& html, const QString& base, const QString& opening, int& pos, QString& url, const QString& attrName);
bool FindAreaHref(const QString& html, const QString& base, QString& url, int& pos, QString& alt);
// pos and endPos bound the value of the next url(...) (endPos just past it).
bool FindCssUrl(const QString& text, int& pos, int& endPos);
bool FindCssPropertyUrl(const QString& text, const QString& base, const QString& property, int& pos, QString& url);
bool GetHtmlElementText(const QString& html, const QString& tag, QString& text, int& pos);
bool GetHtmlElementWord(const QString& html, const QString& tag, QString& text, int& pos);
// Only "<TITLE>", "<Title>" and "<title>" are recognised, as pages write them.
QString GetHtmlTitle(const QString& html);
bool GetHtmlBaseHref(const QString& html, QString& href, int& pos);
QString GetHtmlCharset(const QString& html);
bool FindMetaTag(const QString& html, QString& name, QString& content, int& pos);
void GetHtmlMetaInfo(const QString& html, QString& author, QString& description, QStringList& keywords);

// The page's document, answered by the browser layer.
class IOxHtmlElement {
public:
    virtual ~IOxHtmlElement() = default;
    // Null at the top. Raises when the document cannot answer.
    virtual const IOxHtmlElement* ParentElement() const = 0;
    virtual bool IsAnchor() const = 0;
    virtual QString Href() const = 0;
    virtual QString Target() const = 0;
};

class IOxHtmlDocument {
public:
    virtual ~IOxHtmlDocument() = default;
    virtual QString Url() const = 0;
    // The href of the first "base" element; empty when there is none.
    virtual QString FirstBaseHref() const = 0;
};

// False when no anchor encloses the element or the document raised.
bool GetEnclosingAnchor(const IOxHtmlElement* element, QString& href, QString& target);
bool GetDocumentBaseUrl(const IOxHtmlDocument& document, const QString& url, QString& base);

// ---- Editing and converting HTML ----

// "&", "<", ">", the double quote and "'" written as "&amp;", "&lt;",
// "&gt;", "&quot;" and "&#39;"; the "&" first, so no reference is encoded twice.
QString HtmlEncode(const QString& text);
// Named and numeric character references decoded (whole code points);
// anything malformed is copied as it stands.
QString HtmlDecodeToWide(const QString& text);
QString HtmlToText(const QString& html);
QString HtmlFragmentToText(const QString& html);
QString RemoveHtmlComments(const QString& html);
QString RemoveHtmlScripts(const QString& html);
QString TextToHtml(const QString& text, bool wholeDocument, bool linkify, bool newWindow, int tabSize,
    const QString& title, const QString& divStyle);
QString LinkifyText(const QString& text, bool newWindow);
// "#RRGGBB" of a colour value with red in the lowest byte, then green, then blue.
QString ColorToHtml(quint32 color);
QString MakeHtmlUrlsAbsolute(const QString& html, const QString& base);
// The same over a page's bytes read as Latin-1, each byte one character (the
// markup is ASCII in any charset a page may have): no wide copy of the page.
QByteArray MakeHtmlUrlsAbsoluteLatin1(const QByteArray& html, const QString& base);
QString MakeCssUrlsAbsolute(const QString& css, const QString& base);
// The addresses a style sheet pulls in, as written: those of @import rules
// (both forms) and those of every other url(); comments left out.
void FindCssReferences(const QString& css, QStringList& imports, QStringList& urls);
QString SetHtmlCharsetMeta(const QString& html, const QString& charset);
QByteArray SetHtmlCharsetMetaLatin1(const QByteArray& html, const QString& charset);
// Every charset declaration of the page made to name this charset (one put
// in when it has none): for a page written in another charset than its own.
QString ReplaceHtmlCharsetMeta(const QString& html, const QString& charset);
QString SetHtmlTitle(const QString& html, const QString& title);
// The text of a page's bytes by the charset its meta tag names (UTF-8 or
// Windows-1252 when it names none or an unknown one).
QString DecodeHtmlBytes(const QByteArray& html);
bool InsertHtmlBaseTag(QString& html, const QString& attributes);
// Inside ISO-2022 double-byte runs "<" and ">" become bytes 2 and 3 so that
// tag scanning never sees them; the reverse puts them back.
void ProtectIso2022Brackets(QByteArray& text);
void UnprotectIso2022Brackets(QByteArray& text);

// ---- MIME types and titles ----

QString ContentTypeFromExtension(const QString& extension);
// "text/html" when the extension gives none.
QString ContentTypeFromUrl(const QString& url);
// ".js" for "application/x-javascript"; false when the type has no extension.
bool ExtensionFromContentType(const QString& contentType, QString& extension);
// The decoded title of the page; empty for documents and media, or when the download fails.
QString DownloadPageTitle(const QString& url);

// ---- The clipboard HTML format ("HTML Format", offered as text/html) ----

struct TOxCfHtmlHeader {
    // False for plain HTML without a header: then the whole text is the HTML and the fragment.
    bool HasHeader = false;
    QString Version;
    int StartHtml = -1;
    int EndHtml = -1;
    int StartFragment = -1;
    int EndFragment = -1;
    int StartSelection = -1;
    int EndSelection = -1;
    QString SourceUrl;
};

// False for an empty text and for a header without StartHTML and EndHTML;
// plain HTML is taken as it is (HasHeader false).
bool ParseCfHtml(const QByteArray& text, TOxCfHtmlHeader& header);
// The header (offsets of the whole text, fragment and selection given within
// the HTML; a negative pair is left out) followed by the HTML.
QByteArray BuildCfHtml(const QByteArray& html, const QString& sourceUrl = QString(), int startFragment = -1,
    int endFragment = -1, int startSelection = -1, int endSelection = -1);
// The text as clipboard HTML: unchanged when it has a header already, else
// with a header naming the source page when one is known.
QByteArray MakeCfHtml(const QByteArray& text, const QString& sourceUrl = QString());
// The page that dragged or copied HTML comes from, as a browser names it
// beside the HTML (Firefox's "text/x-moz-url-priv", else the first line of
// "text/x-moz-url"); empty when none is given.
QString OxMimeSourceUrl(const QMimeData* data);
// The fragment's bytes, its offsets held to the text.
QByteArray CfHtmlFragment(const QByteArray& text, const TOxCfHtmlHeader& header);
