#include "OxUHtmlSanitizer.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <gumbo.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class TOxHtmlNodeFate { Drop, Unwrap, Keep };

// Written back with their permitted attributes; every other element of the
// HTML namespace is left out with its tags alone (its text stays) unless it
// is one of those dropped with everything inside.
constexpr std::string_view KeptElements[] = { "a", "abbr", "acronym", "address", "area", "article", "aside", "b", "bdi",
    "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code", "col", "colgroup", "dd", "del", "details",
    "dfn", "dir", "div", "dl", "dt", "em", "fieldset", "figcaption", "figure", "font", "footer", "h1", "h2", "h3", "h4",
    "h5", "h6", "header", "hgroup", "hr", "i", "img", "ins", "kbd", "label", "legend", "li", "main", "map", "mark",
    "menu", "nav", "nobr", "ol", "p", "picture", "pre", "q", "rp", "rt", "ruby", "s", "samp", "section", "small",
    "source", "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td", "tfoot", "th", "thead",
    "time", "tr", "tt", "u", "ul", "var", "wbr" };

// What runs, loads a document, style sheet or plug-in, takes input or holds
// text a browser does not show. Style elements go too: their rules reach
// the whole page they land in and may load from elsewhere.
constexpr std::string_view DroppedElements[] = { "applet", "base", "basefont", "bgsound", "datalist", "embed", "frame",
    "frameset", "head", "iframe", "input", "isindex", "keygen", "link", "math", "meta", "noembed", "noframes",
    "noscript", "object", "optgroup", "option", "param", "plaintext", "portal", "script", "select", "style", "svg",
    "template", "textarea", "title", "xmp" };

constexpr std::string_view VoidElements[] = { "area", "br", "col", "hr", "img", "source", "wbr" };

constexpr std::string_view PlainAttributes[] = { "abbr", "align", "alt", "axis", "bgcolor", "border", "cellpadding",
    "cellspacing", "char", "charoff", "class", "clear", "color", "cols", "colspan", "compact", "coords", "datetime",
    "dir", "face", "frame", "headers", "height", "hspace", "id", "lang", "media", "noshade", "nowrap", "open", "rel",
    "reversed", "rows", "rowspan", "rules", "scope", "shape", "size", "sizes", "span", "start", "summary", "target",
    "title", "type", "valign", "value", "vspace", "width" };

constexpr std::string_view AddressAttributes[] = { "background", "cite", "href", "src" };

constexpr std::string_view LinkSchemes[]
    = { "cid", "cv", "cvhttp", "cvhttps", "file", "ftp", "http", "https", "mailto", "news", "nntp" };

template <size_t N> bool Among(const std::string_view (&names)[N], std::string_view name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i])
            return false;
    return true;
}

// The address as a browser's URL parser takes it: C0 controls and blanks
// trimmed, tabs and line breaks removed wherever they are. The parser
// decoded character references already.
bool AddressAllowed(std::string_view value, bool dataPicture)
{
    std::string url;
    size_t begin = 0, end = value.size();
    while (begin < end && uchar(value[begin]) <= ' ')
        ++begin;
    while (end > begin && uchar(value[end - 1]) <= ' ')
        --end;
    for (size_t i = begin; i < end; ++i)
        if (value[i] != '\t' && value[i] != '\n' && value[i] != '\r')
            url += value[i];
    const size_t stop = url.find_first_of(":/?#");
    if (stop == std::string::npos || url[stop] != ':')
        return true; // relative
    std::string scheme;
    for (size_t i = 0; i < stop; ++i) {
        const char c = Lower(url[i]);
        const bool letter = c >= 'a' && c <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false; // not a scheme a browser would read as relative either way: refused
        scheme += c;
    }
    if (Among(LinkSchemes, scheme))
        return true;
    return dataPicture && scheme == "data" && StartsWithNoCase(std::string_view(url).substr(stop + 1), "image/");
}

// Each address of a srcset list. Splitting at every comma as well as at
// blanks only ever adds pieces to check.
bool SourceSetAllowed(std::string_view value)
{
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (uchar(value[i]) <= ' ' || value[i] == ','))
            ++i;
        size_t j = i;
        while (j < value.size() && uchar(value[j]) > ' ' && value[j] != ',')
            ++j;
        if (j > i && !AddressAllowed(value.substr(i, j - i), true))
            return false;
        i = j;
    }
    return true;
}

void AppendCodePoint(std::string& out, unsigned code)
{
    out += code < 0x80 ? char(code) : '?';
}

// Style text as a CSS reader sees it (comments gone, escapes resolved,
// blanks ignored, lower case) holds nothing that runs or binds behaviour.
bool StyleAllowed(std::string_view css)
{
    std::string plain;
    for (size_t i = 0; i < css.size();) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const size_t close = css.find("*/", i + 2);
            i = close == std::string_view::npos ? css.size() : close + 2;
        } else if (c == '\\' && i + 1 < css.size()) {
            ++i;
            unsigned code = 0;
            int digits = 0;
            while (digits < 6 && i < css.size() && isxdigit(uchar(css[i]))) {
                const char h = Lower(css[i]);
                code = code * 16 + unsigned(h <= '9' ? h - '0' : h - 'a' + 10);
                ++digits;
                ++i;
            }
            if (digits > 0) {
                if (i < css.size() && uchar(css[i]) <= ' ')
                    ++i;
                AppendCodePoint(plain, code);
            } else {
                if (uchar(css[i]) > ' ')
                    plain += Lower(css[i]);
                ++i;
            }
        } else {
            if (uchar(c) > ' ')
                plain += Lower(c);
            ++i;
        }
    }
    for (const char* bad : { "expression(", "javascript:", "vbscript:", "-moz-binding", "behavior:", "behaviour:" })
        if (plain.find(bad) != std::string::npos)
            return false;
    return true;
}

void AppendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
        } else
            out += c;
    }
}

std::string_view TagName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    return {};
}

TOxHtmlNodeFate FateOf(const GumboNode& node)
{
    if (node.type == GUMBO_NODE_TEMPLATE)
        return TOxHtmlNodeFate::Drop;
    const GumboElement& element = node.v.element;
    // SVG and MathML: their parsing rules differ from HTML's, the way mutations hide in.
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return TOxHtmlNodeFate::Drop;
    const std::string_view name = TagName(element);
    if (name.empty())
        return TOxHtmlNodeFate::Unwrap;
    if (Among(DroppedElements, name))
        return TOxHtmlNodeFate::Drop;
    return Among(KeptElements, name) ? TOxHtmlNodeFate::Keep : TOxHtmlNodeFate::Unwrap;
}

void AppendAttributes(std::string& out, const GumboElement& element, std::string_view tag)
{
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        const std::string_view name = attribute->name;
        const std::string_view value = attribute->value;
        bool keep = false;
        if (Among(PlainAttributes, name))
            keep = true;
        else if (Among(AddressAttributes, name))
            keep = AddressAllowed(value, name == "src" && (tag == "img" || tag == "source"));
        else if (name == "srcset")
            keep = (tag == "img" || tag == "source") && SourceSetAllowed(value);
        else if (name == "name")
            keep = tag == "a" || tag == "map"; // elsewhere a name overrides the document's own members
        else if (name == "usemap")
            keep = value.starts_with('#');
        else if (name == "style")
            keep = StyleAllowed(value);
        if (!keep)
            continue;
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
    }
}

// Nesting deeper than this is written without its tags: a browser flattens
// such trees anyway, and the walk stays bounded.
constexpr size_t MaxKeptDepth = 256;

std::string SerializeBody(const GumboNode& body)
{
    struct TFrame {
        const GumboVector* Children;
        unsigned Next;
        std::string Close; // empty for an element left out with its tags
        bool LeadingNewline; // a pre's first line break, which its parser swallows
    };
    std::string out;
    std::vector<TFrame> frames { { &body.v.element.children, 0, {}, false } };
    size_t keptDepth = 0;
    while (!frames.empty()) {
        TFrame& frame = frames.back();
        if (frame.Next >= frame.Children->length) {
            if (!frame.Close.empty()) {
                out += frame.Close;
                --keptDepth;
            }
            frames.pop_back();
            continue;
        }
        const bool first = frame.Next == 0;
        const auto* node = static_cast<const GumboNode*>(frame.Children->data[frame.Next++]);
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            if (first && frame.LeadingNewline && node->v.text.text[0] == '\n')
                out += '\n';
            AppendEscaped(out, node->v.text.text, false);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            TOxHtmlNodeFate fate = FateOf(*node);
            const GumboElement& element = node->v.element;
            const std::string_view name = TagName(element);
            if (fate == TOxHtmlNodeFate::Keep && keptDepth >= MaxKeptDepth)
                fate = TOxHtmlNodeFate::Unwrap;
            if (fate == TOxHtmlNodeFate::Drop)
                break;
            if (fate == TOxHtmlNodeFate::Unwrap) {
                frames.push_back({ &element.children, 0, {}, false });
                break;
            }
            out += '<';
            out += name;
            AppendAttributes(out, element, name);
            out += '>';
            if (Among(VoidElements, name))
                break;
            ++keptDepth;
            frames.push_back({ &element.children, 0, "</" + std::string(name) + '>', name == "pre" });
            break;
        }
        default: // comments, the document
            break;
        }
    }
    return out;
}

// gumbo's tree builder scans the stack of open elements at every tag, so a
// page of tens of thousands of unclosed elements takes minutes (20,000
// unclosed divs took half a minute; the stack's depth bounds each scan).
// Browsers stop nesting at 512 levels, the cleaner writes no deeper than
// MaxKeptDepth; before parsing, start tags that would nest deeper than that
// are left out here (with their end tags), their content staying one level
// up. Only whole tags are removed, never added, and the result is parsed and
// cleaned like any page: a wrong guess here costs layout, never safety.
constexpr int MaxNesting = int(MaxKeptDepth);

constexpr std::string_view RawTextElements[]
    = { "iframe", "noembed", "noframes", "noscript", "script", "style", "textarea", "title", "xmp" };
constexpr std::string_view LeafElements[] = { "area", "base", "basefont", "bgsound", "br", "col", "embed", "hr",
    "image", "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr" };
// Elements a start tag of their own kind closes, which rarely nest.
constexpr std::string_view SiblingElements[] = { "caption", "colgroup", "dd", "dt", "li", "optgroup", "option", "p",
    "rb", "rp", "rt", "rtc", "tbody", "td", "tfoot", "th", "thead", "tr" };

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string LimitNesting(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    int depth = 0;
    std::vector<std::pair<std::string, int>> skipped; // name, start tags left out
    size_t copied = 0, i = 0;
    const auto findCaseless = [&](std::string_view needle, size_t from) {
        for (size_t at = from; at + needle.size() <= html.size(); ++at)
            if (StartsWithNoCase(html.substr(at), needle))
                return at;
        return std::string_view::npos;
    };
    while ((i = html.find('<', i)) != std::string_view::npos) {
        if (html.substr(i).starts_with("<!--")) {
            const size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        const size_t nameAt = i + (closing ? 2 : 1);
        if (nameAt >= html.size() || !IsAsciiLetter(html[nameAt])) {
            ++i;
            continue;
        }
        size_t j = nameAt;
        std::string name;
        while (j < html.size() && uchar(html[j]) > ' ' && html[j] != '/' && html[j] != '>')
            name += Lower(html[j++]);
        // The tag's end: quoted values may hold ">".
        char quote = 0;
        bool selfClosing = false;
        for (; j < html.size(); ++j) {
            const char c = html[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                selfClosing = html[j - 1] == '/';
                break;
            }
        }
        const size_t tagEnd = std::min(j + 1, html.size());
        if (closing) {
            auto found
                = std::find_if(skipped.begin(), skipped.end(), [&](const auto& entry) { return entry.first == name; });
            if (found != skipped.end() && found->second > 0) {
                --found->second;
                out.append(html.substr(copied, i - copied));
                copied = tagEnd;
            } else if (!Among(LeafElements, name) && !Among(SiblingElements, name) && depth > 0) {
                --depth;
            }
            i = tagEnd;
            continue;
        }
        if (Among(RawTextElements, name)) {
            const size_t end = findCaseless("</" + name, tagEnd);
            i = end == std::string_view::npos ? html.size() : end;
            continue;
        }
        if (name == "plaintext")
            break;
        if (selfClosing || Among(LeafElements, name) || Among(SiblingElements, name)) {
            i = tagEnd;
            continue;
        }
        if (depth >= MaxNesting) {
            out.append(html.substr(copied, i - copied));
            copied = tagEnd;
            auto found
                = std::find_if(skipped.begin(), skipped.end(), [&](const auto& entry) { return entry.first == name; });
            if (found == skipped.end())
                skipped.emplace_back(name, 1);
            else
                ++found->second;
        } else {
            ++depth;
        }
        i = tagEnd;
    }
    out.append(html.substr(std::min(copied, html.size())));
    return out;
}

const GumboNode* FindBody(const GumboNode* root)
{
    if (!root || root->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector& children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

} // namespace

QString OxSanitizeHtml(const QString& html)
{
    const std::string bytes = LimitNesting(html.toStdString());
    const auto destroy = [](GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); };
    const std::unique_ptr<GumboOutput, decltype(destroy)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, bytes.data(), bytes.size()), destroy);
    const GumboNode* body = output ? FindBody(output->root) : nullptr;
    return body ? QString::fromStdString(SerializeBody(*body)) : QString();
}

bool OxIsSafeHtmlLink(const QString& url)
{
    const QByteArray bytes = url.toUtf8();
    return AddressAllowed(std::string_view(bytes.constData(), size_t(bytes.size())), false);
}
