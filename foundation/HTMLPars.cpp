/*
 * Cuts an HTML byte text into a flat list of items and, on top of that, turns HTML into plain
 * text. Parse moves from one "<" to the next: FindConstructEnd locates the closing bracket,
 * AddConstruct files the span as server script, comment or tag, and the bytes up to the next "<"
 * become a text item. A tag splits itself into name and attributes as soon as it gets its span.
 * Items keep offsets and a pointer to FInput, so SetInput comes before Parse, and both drop the
 * earlier items. FLastTagName carries the latest tag name forward, because script and style switch
 * the search to raw text.
 */
#include "HTMLPars.h"

#include "OxUToolsText.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool SameNameNoCase(QByteArrayView a, QByteArrayView b)
{
    // Both lengths are passed, so the views need no terminating zero and a prefix is no match:
    // "td" and "tdx" differ.
    return qstrnicmp(a.constData(), a.size(), b.constData(), b.size()) == 0;
}

// Index of the pattern at or after from, or -1.
qsizetype FindBytes(const QByteArray& input, const QByteArray& pattern, qsizetype from)
{
    // A construct opened by the last bytes of the input, such as "<%" at the very end, arrives
    // here with from equal to the size and counts as not found.
    if (from < 0 || from >= input.size())
        return -1;
    return OxPosToIndex(SearchBM(input, pattern, OxIndexToPos(from)));
}

qsizetype FindBytesNoCase(const QByteArray& input, const QByteArray& pattern, qsizetype from)
{
    if (from < 0 || from >= input.size())
        return -1;
    return OxPosToIndex(SearchBMNoCase(input, pattern, OxIndexToPos(from)));
}

// A double or single quote opens a run that ends at the next quote of the
// same kind; the character is looked for only outside such runs.
template <typename Match>
qsizetype FindOutsideQuotes(const QByteArray& input, qsizetype from, qsizetype to, Match match)
{
    // Holds the quote character of the open run, or 0 outside one. In a="x>y"> a search for ">"
    // passes over the one between the quotes and returns the last one. A quote that is never
    // closed hides everything up to to, and the result is -1.
    char quote = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i) {
        const char c = input[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (match(c)) {
            return i;
        }
    }
    return -1;
}

qsizetype FindCharOutsideQuotes(const QByteArray& input, char wanted, qsizetype from, qsizetype to)
{
    return FindOutsideQuotes(input, from, to, [wanted](char c) { return c == wanted; });
}

qsizetype FindWhiteOutsideQuotes(const QByteArray& input, qsizetype from, qsizetype to)
{
    return FindOutsideQuotes(input, from, to, IsWhite);
}

// Ignores quotes, which makes it fit for finding a closing quote itself. Unlike FindOutsideQuotes
// it does not clamp from, so callers pass a range that lies inside the input.
qsizetype FindChar(const QByteArray& input, char wanted, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (input[i] == wanted)
            return i;
    }
    return -1;
}

qsizetype SkipWhite(const QByteArray& input, qsizetype from, qsizetype to)
{
    while (from < to && IsWhite(input[from]))
        ++from;
    // Returns to when only white space is left; callers test for that before they read the byte.
    return from;
}

struct TEntity {
    const char* Name;
    char32_t CodePoint;
};

// The named character references of HTML 4 and "apos", sorted by name.
const TEntity Entities[] = {
    { "AElig", 198 },
    { "Aacute", 193 },
    { "Acirc", 194 },
    { "Agrave", 192 },
    { "Alpha", 913 },
    { "Aring", 197 },
    { "Atilde", 195 },
    { "Auml", 196 },
    { "Beta", 914 },
    { "Ccedil", 199 },
    { "Chi", 935 },
    { "Dagger", 8225 },
    { "Delta", 916 },
    { "ETH", 208 },
    { "Eacute", 201 },
    { "Ecirc", 202 },
    { "Egrave", 200 },
    { "Epsilon", 917 },
    { "Eta", 919 },
    { "Euml", 203 },
    { "Gamma", 915 },
    { "Iacute", 205 },
    { "Icirc", 206 },
    { "Igrave", 204 },
    { "Iota", 921 },
    { "Iuml", 207 },
    { "Kappa", 922 },
    { "Lambda", 923 },
    { "Mu", 924 },
    { "Ntilde", 209 },
    { "Nu", 925 },
    { "OElig", 338 },
    { "Oacute", 211 },
    { "Ocirc", 212 },
    { "Ograve", 210 },
    { "Omega", 937 },
    { "Omicron", 927 },
    { "Oslash", 216 },
    { "Otilde", 213 },
    { "Ouml", 214 },
    { "Phi", 934 },
    { "Pi", 928 },
    { "Prime", 8243 },
    { "Psi", 936 },
    { "Rho", 929 },
    { "Scaron", 352 },
    { "Sigma", 931 },
    { "THORN", 222 },
    { "Tau", 932 },
    { "Theta", 920 },
    { "Uacute", 218 },
    { "Ucirc", 219 },
    { "Ugrave", 217 },
    { "Upsilon", 933 },
    { "Uuml", 220 },
    { "Xi", 926 },
    { "Yacute", 221 },
    { "Yuml", 376 },
    { "Zeta", 918 },
    { "aacute", 225 },
    { "acirc", 226 },
    { "acute", 180 },
    { "aelig", 230 },
    { "agrave", 224 },
    { "alefsym", 8501 },
    { "alpha", 945 },
    { "amp", 38 },
    { "and", 8743 },
    { "ang", 8736 },
    { "apos", 39 },
    { "aring", 229 },
    { "asymp", 8776 },
    { "atilde", 227 },
    { "auml", 228 },
    { "bdquo", 8222 },
    { "beta", 946 },
    { "brvbar", 166 },
    { "bull", 8226 },
    { "cap", 8745 },
    { "ccedil", 231 },
    { "cedil", 184 },
    { "cent", 162 },
    { "chi", 967 },
    { "circ", 710 },
    { "clubs", 9827 },
    { "cong", 8773 },
    { "copy", 169 },
    { "crarr", 8629 },
    { "cup", 8746 },
    { "curren", 164 },
    { "dArr", 8659 },
    { "dagger", 8224 },
    { "darr", 8595 },
    { "deg", 176 },
    { "delta", 948 },
    { "diams", 9830 },
    { "divide", 247 },
    { "eacute", 233 },
    { "ecirc", 234 },
    { "egrave", 232 },
    { "empty", 8709 },
    { "emsp", 8195 },
    { "ensp", 8194 },
    { "epsilon", 949 },
    { "equiv", 8801 },
    { "eta", 951 },
    { "eth", 240 },
    { "euml", 235 },
    { "euro", 8364 },
    { "exist", 8707 },
    { "fnof", 402 },
    { "forall", 8704 },
    { "frac12", 189 },
    { "frac14", 188 },
    { "frac34", 190 },
    { "frasl", 8260 },
    { "gamma", 947 },
    { "ge", 8805 },
    { "gt", 62 },
    { "hArr", 8660 },
    { "harr", 8596 },
    { "hearts", 9829 },
    { "hellip", 8230 },
    { "iacute", 237 },
    { "icirc", 238 },
    { "iexcl", 161 },
    { "igrave", 236 },
    { "image", 8465 },
    { "infin", 8734 },
    { "int", 8747 },
    { "iota", 953 },
    { "iquest", 191 },
    { "isin", 8712 },
    { "iuml", 239 },
    { "kappa", 954 },
    { "lArr", 8656 },
    { "lambda", 955 },
    { "lang", 9001 },
    { "laquo", 171 },
    { "larr", 8592 },
    { "lceil", 8968 },
    { "ldquo", 8220 },
    { "le", 8804 },
    { "lfloor", 8970 },
    { "lowast", 8727 },
    { "loz", 9674 },
    { "lrm", 8206 },
    { "lsaquo", 8249 },
    { "lsquo", 8216 },
    { "lt", 60 },
    { "macr", 175 },
    { "mdash", 8212 },
    { "micro", 181 },
    { "middot", 183 },
    { "minus", 8722 },
    { "mu", 956 },
    { "nabla", 8711 },
    { "nbsp", 160 },
    { "ndash", 8211 },
    { "ne", 8800 },
    { "ni", 8715 },
    { "not", 172 },
    { "notin", 8713 },
    { "nsub", 8836 },
    { "ntilde", 241 },
    { "nu", 957 },
    { "oacute", 243 },
    { "ocirc", 244 },
    { "oelig", 339 },
    { "ograve", 242 },
    { "oline", 8254 },
    { "omega", 969 },
    { "omicron", 959 },
    { "oplus", 8853 },
    { "or", 8744 },
    { "ordf", 170 },
    { "ordm", 186 },
    { "oslash", 248 },
    { "otilde", 245 },
    { "otimes", 8855 },
    { "ouml", 246 },
    { "para", 182 },
    { "part", 8706 },
    { "permil", 8240 },
    { "perp", 8869 },
    { "phi", 966 },
    { "pi", 960 },
    { "piv", 982 },
    { "plusmn", 177 },
    { "pound", 163 },
    { "prime", 8242 },
    { "prod", 8719 },
    { "prop", 8733 },
    { "psi", 968 },
    { "quot", 34 },
    { "rArr", 8658 },
    { "radic", 8730 },
    { "rang", 9002 },
    { "raquo", 187 },
    { "rarr", 8594 },
    { "rceil", 8969 },
    { "rdquo", 8221 },
    { "real", 8476 },
    { "reg", 174 },
    { "rfloor", 8971 },
    { "rho", 961 },
    { "rlm", 8207 },
    { "rsaquo", 8250 },
    { "rsquo", 8217 },
    { "sbquo", 8218 },
    { "scaron", 353 },
    { "sdot", 8901 },
    { "sect", 167 },
    { "shy", 173 },
    { "sigma", 963 },
    { "sigmaf", 962 },
    { "sim", 8764 },
    { "spades", 9824 },
    { "sub", 8834 },
    { "sube", 8838 },
    { "sum", 8721 },
    { "sup", 8835 },
    { "sup1", 185 },
    { "sup2", 178 },
    { "sup3", 179 },
    { "supe", 8839 },
    { "szlig", 223 },
    { "tau", 964 },
    { "there4", 8756 },
    { "theta", 952 },
    { "thetasym", 977 },
    { "thinsp", 8201 },
    { "thorn", 254 },
    { "tilde", 732 },
    { "times", 215 },
    { "trade", 8482 },
    { "uArr", 8657 },
    { "uacute", 250 },
    { "uarr", 8593 },
    { "ucirc", 251 },
    { "ugrave", 249 },
    { "uml", 168 },
    { "upsih", 978 },
    { "upsilon", 965 },
    { "uuml", 252 },
    { "weierp", 8472 },
    { "xi", 958 },
    { "yacute", 253 },
    { "yen", 165 },
    { "yuml", 255 },
    { "zeta", 950 },
    { "zwj", 8205 },
    { "zwnj", 8204 },
};

char32_t FindEntity(const QByteArray& name)
{
    // The binary search compares with strcmp, so the table must stay in plain byte order: capitals
    // before small letters, digits before letters, a prefix before the longer name ("sup", "sup1",
    // "supe"). An entry in the wrong place may never be found.
    const auto it = std::lower_bound(std::begin(Entities), std::end(Entities), name,
        [](const TEntity& entity, const QByteArray& key) { return std::strcmp(entity.Name, key.constData()) < 0; });
    // lower_bound yields the first entry that is not smaller, not a match: "am" lands on "amp" and
    // is turned down here. The comparison respects case, as "Dagger" and "dagger" are different
    // characters.
    if (it != std::end(Entities) && name == it->Name)
        return it->CodePoint;
    // No entry has code point 0, so 0 is free to mean unknown.
    return 0;
}

// 0 when the text is no valid decimal or hexadecimal code point.
char32_t ParseNumericReference(QStringView digits)
{
    int base = 10;
    // The "#" is already gone: "x41" becomes base 16 with the digits "41" and gives 65, while "65"
    // stays decimal and gives the same.
    if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
        base = 16;
        digits = digits.sliced(1);
    }
    // Leading zeros count towards the eight digits, so a longer reference is refused even if its
    // value is small.
    if (digits.isEmpty() || digits.size() > 8)
        return 0;
    bool ok = false;
    const uint value = digits.toUInt(&ok, base);
    // toUInt accepts a leading sign, which a reference may not have, so signs are refused
    // separately. The upper bound is the last Unicode code point, and surrogates are no characters
    // on their own.
    if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-') || value == 0 || value > 0x10FFFF
        || QChar::isSurrogate(value))
        return 0;
    return char32_t(value);
}

// The limit covers the "&" and the ";" too: with the "&" at index 0, a ";" counts up to index 49.
constexpr qsizetype MaxReferenceLength = 50;

// Named, decimal and hexadecimal character references; a reference that is
// unknown, longer than 50 characters or without its ";" stays as it is.
QString DecodeCharacterReferences(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A ";" past the longest reference ends none, so the search stops
        // there: a long run of "&" stays linear.
        const qsizetype semicolon = text[i] == u'&'
            ? QStringView(text).first(std::min(text.size(), i + MaxReferenceLength)).indexOf(u';', i + 1)
            : -1;
        if (semicolon < 0) {
            result.append(text[i]);
            ++i;
            continue;
        }
        // For "&amp;" at i = 0 the semicolon is at 4, and the slice of 3 characters from 1 is
        // "amp".
        const QStringView name = QStringView(text).sliced(i + 1, semicolon - i - 1);
        const char32_t codePoint
            = name.startsWith(u'#') ? ParseNumericReference(name.sliced(1)) : FindEntity(name.toLatin1());
        // Only the "&" is copied and the scan goes on right behind it, so a reference inside the
        // rejected stretch still gets its turn: "&x&amp;" fails as "x&amp" and ends up as "&x&".
        if (codePoint == 0) {
            result.append(text[i]);
            ++i;
            continue;
        }
        // fromUcs4 makes a surrogate pair of a code point above 0xFFFF, so one reference can add
        // two QChars.
        result.append(QString::fromUcs4(&codePoint, 1));
        // Continues after the ";", so decoded text is not decoded again: "&amp;lt;" becomes "&lt;"
        // and not "<".
        i = semicolon + 1;
    }
    return result;
}

// Gives an empty name for items that are not tags, so callers can compare names without checking
// the type first.
QByteArray LowerName(const THTMLItem* item)
{
    const auto* tag = dynamic_cast<const THTMLTag*>(item);
    return tag ? tag->GetName().toLower() : QByteArray();
}

} // namespace

THTMLItem::~THTMLItem() = default;

QByteArray THTMLItem::GetText() const
{
    if (!FInput || FStart < 0 || FLength <= 0)
        return QByteArray();
    return FInput->mid(FStart, FLength);
}

void THTMLItem::SetText(qsizetype start, qsizetype length)
{
    FStart = start;
    FLength = length;
}

THTMLAttrib::~THTMLAttrib() = default;

THTMLTag::THTMLTag(const QByteArray* input, THTMLParser* parser, THTMLParseErrorEvent onParseError)
    : THTMLItem(input)
    , FName(input)
    , FOnParseError(std::move(onParseError))
    , FParser(parser)
{
}

QByteArray THTMLTag::GetTagText() const
{
    // Uses FFullLength rather than FLength, because SetText shortens the latter by a closing "/".
    if (!FInput || FStart < 0 || FFullLength <= 0)
        return QByteArray();
    return FInput->mid(FStart, FFullLength);
}

// Splits the span in place; start and all positions below are offsets into the whole input, not
// into the tag. FInput must not be null here. Attributes and the empty-element flag are reset
// first, so a second call leaves nothing of the first.
void THTMLTag::SetText(qsizetype start, qsizetype length)
{
    FAttributes.Clear();
    FEmptyElement = false;
    FFullLength = length;
    const QByteArray& input = *FInput;
    // For "<br/>" the span is "br/": the flag is set and length drops from 3 to 2, so the "/" gets
    // into neither the name nor the last value. FFullLength was stored before and keeps 3.
    if (length > 0 && input[start + length - 1] == '/') {
        FEmptyElement = true;
        --length;
    }
    THTMLItem::SetText(start, length);
    const qsizetype end = start + length;
    const qsizetype nameEnd = FindWhiteOutsideQuotes(input, start, end);
    // Without white space the whole text is the name, as in "/b" or "br", and there are no
    // attributes.
    if (nameEnd < 0) {
        FName.SetText(start, length);
        return;
    }
    FName.SetText(start, nameEnd - start);

    qsizetype position = nameEnd;
    // Each round takes one attribute and leaves position behind it. For <a href="x y" b> at offset
    // 0, start is 1 and end is 15: the name stops at 7, the value runs from 8 to 13 with its
    // quotes, and the next round takes "b" at 14 as the last, bare attribute.
    for (;;) {
        position = SkipWhite(input, position, end);
        if (position >= end)
            break;
        // The searches below begin at nameStart + 1, so a name has at least one byte. A stray "="
        // in front thus becomes part of a name, and the loop still moves forward.
        const qsizetype nameStart = position;
        // An "=" beyond the white space cannot end the name: searching only up
        // to it keeps a tag of many bare attributes linear.
        const qsizetype white = FindWhiteOutsideQuotes(input, nameStart + 1, end);
        const qsizetype equals = FindChar(input, '=', nameStart + 1, white < 0 ? end : white);
        auto* attrib = new THTMLAttrib(FInput);
        if (equals < 0 && white < 0) {
            // The last attribute, without a value.
            attrib->Name.SetText(nameStart, end - nameStart);
            attrib->Value.SetText(end, 0);
            attrib->Source.SetText(nameStart, end - nameStart);
            FAttributes.Add(attrib);
            break;
        }
        const qsizetype nameStop = equals < 0 ? white : (white < 0 ? equals : std::min(equals, white));
        attrib->Name.SetText(nameStart, nameStop - nameStart);
        // White space around the "=" is allowed, so a = 1 is one attribute. If something else
        // follows, the name stands alone with an empty value, and the next round begins at that
        // byte.
        const qsizetype afterName = SkipWhite(input, nameStop, end);
        if (afterName >= end || input[afterName] != '=') {
            attrib->Value.SetText(afterName, 0);
            attrib->Source.SetText(nameStart, end - nameStart);
            FAttributes.Add(attrib);
            position = afterName;
            continue;
        }
        const qsizetype valueStart = SkipWhite(input, afterName + 1, end);
        qsizetype valueEnd = -1;
        if (valueStart < end && (input[valueStart] == '"' || input[valueStart] == '\'')) {
            const qsizetype closing = FindChar(input, input[valueStart], valueStart + 1, end);
            if (closing >= 0) {
                // The value includes its closing quote. The next attribute may follow without
                // white space, as in a="1"b="2".
                valueEnd = closing + 1;
            } else {
                // The event can quote the tag here because the start and the full length were
                // stored before the attributes were split.
                if (FOnParseError)
                    FOnParseError(hpeUnclosedQuote, '<' + GetTagText() + '>');
                valueEnd = FindWhiteOutsideQuotes(input, valueStart, end);
            }
        } else {
            valueEnd = FindWhiteOutsideQuotes(input, valueStart, end);
        }
        // No white space outside quotes is left, so the value takes the rest of the tag. This also
        // covers an "=" at the very end, which gives an empty value.
        if (valueEnd < 0)
            valueEnd = end;
        attrib->Value.SetText(valueStart, valueEnd - valueStart);
        attrib->Source.SetText(nameStart, valueEnd - nameStart);
        FAttributes.Add(attrib);
        position = valueEnd;
    }
}

bool THTMLTag::HasAttribute(const QByteArray& name) const
{
    return std::any_of(FAttributes.begin(), FAttributes.end(),
        [&name](const THTMLAttrib* attrib) { return SameNameNoCase(attrib->Name.View(), name); });
}

// An empty result can mean a missing attribute, one without a value or one with an empty value;
// HasAttribute tells the first case from the others.
QByteArray THTMLTag::GetAttributeValue(const QByteArray& name) const
{
    // Runs backwards so that the last duplicate wins: a="1" a="2" gives 2.
    for (int i = FAttributes.GetCount() - 1; i >= 0; --i) {
        const THTMLAttrib* attrib = FAttributes.GetItem(i);
        if (!SameNameNoCase(attrib->Name.View(), name))
            continue;
        QByteArray value = attrib->Value.GetText();
        // The size check keeps a lone quote from being taken for both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

// A new iterator stands at -1, before the first item: Current gives null, but IsDone is not yet
// true. Call First or Next before reading.
THTMLElementIterator::THTMLElementIterator(const THTMLParser* parser, const QByteArray& tagName)
    : FParser(parser)
    , FTagName(tagName)
{
}

void THTMLElementIterator::First()
{
    FPosition = -1;
    Next();
}

void THTMLElementIterator::Next()
{
    const int count = FParser->Items().GetCount();
    // Once at the end it stays there, so further calls do not start the walk again.
    if (FPosition >= count)
        return;
    const int found = FParser->FindTag(FTagName, FPosition + 1);
    // The item count serves as the end mark that IsDone tests for. It is read from the parser each
    // time, so parsing again during a walk leaves FPosition pointing into a different list.
    FPosition = found < 0 ? count : found;
}

THTMLTag* THTMLElementIterator::Current() const
{
    if (FPosition < 0 || IsDone())
        return nullptr;
    return dynamic_cast<THTMLTag*>(FParser->Items().GetItem(FPosition));
}

bool THTMLElementIterator::IsDone() const
{
    return FPosition >= FParser->Items().GetCount();
}

void THTMLParser::SetInput(const QByteArray& html)
{
    // The items point at the member FInput and not at a buffer of their own, so they have to go
    // before its bytes change; otherwise their offsets would refer to the new text.
    Clear();
    FInput = html;
}

void THTMLParser::Clear()
{
    FItems.Clear();
}

// The name is compared as a whole with its slash: "td" finds opening tags and "/td" closing ones.
// A negative start counts as 0.
int THTMLParser::FindTag(const QByteArray& name, int start) const
{
    for (int i = std::max(start, 0); i < FItems.GetCount(); ++i) {
        const auto* tag = dynamic_cast<const THTMLTag*>(FItems.GetItem(i));
        if (tag && SameNameNoCase(tag->GetName(), name))
            return i;
    }
    return -1;
}

std::unique_ptr<THTMLElementIterator> THTMLParser::CreateTagIterator(const QByteArray& name) const
{
    return std::make_unique<THTMLElementIterator>(this, name);
}

void THTMLParser::RaiseError(int code, qsizetype start, qsizetype end) const
{
    if (OnParseError)
        OnParseError(code, FInput.mid(start, end - start));
}

// Returns the index of the final ">", or -1 when the construct never closes. The server-script and
// comment forms are tested first, since a ">" inside them ends nothing.
qsizetype THTMLParser::FindConstructEnd(qsizetype start) const
{
    const qsizetype length = FInput.size();
    if (start + 1 < length && FInput[start + 1] == '%') {
        const qsizetype close = FindBytes(FInput, QByteArrayLiteral("%>"), start + 2);
        return close < 0 ? -1 : close + 1;
    }
    if (start + 3 < length && SameNameNoCase(QByteArrayView(FInput).sliced(start + 1, 3), "!--")) {
        // The search begins behind the four opening bytes, so the dashes of "<!-->" cannot serve
        // as the closing ones too. The shortest comment is "<!---->" with 7 bytes, which
        // AddConstruct relies on.
        const qsizetype close = FindBytes(FInput, QByteArrayLiteral("-->"), start + 4);
        return close < 0 ? -1 : close + 2;
    }
    return FindCharOutsideQuotes(FInput, '>', start + 1, length);
}

// Here end is the index of the closing ">" itself, so the length is end - start + 1. AddText, in
// contrast, takes an end just past its last byte.
void THTMLParser::AddConstruct(qsizetype start, qsizetype end)
{
    const qsizetype length = end - start + 1;
    if (length < 2)
        return;
    if (FInput[start + 1] == '%') {
        auto* item = new THTMLServerScript(&FInput);
        // Takes off two bytes on each side: "<%x%>" has length 5 and leaves one byte at start + 2.
        item->SetText(start + 2, length - 4);
        FItems.Add(item);
    } else if (length >= 7 && SameNameNoCase(QByteArrayView(FInput).sliced(start + 1, 3), "!--")) {
        auto* item = new THTMLComment(&FInput);
        // Takes off four bytes in front and three behind; "<!---->" leaves a length of 0.
        item->SetText(start + 4, length - 7);
        FItems.Add(item);
    } else {
        auto* tag = new THTMLTag(&FInput, this, OnParseError);
        FItems.Add(tag);
        tag->SetText(start + 1, length - 2);
        // Read only while this pass runs: the name stays in the input.
        FLastTagName = QByteArray::fromRawData(tag->NameView().data(), tag->NameView().size());
    }
}

void THTMLParser::AddText(qsizetype start, qsizetype end)
{
    auto* item = new THTMLText(&FInput);
    item->SetText(start, end - start);
    FItems.Add(item);
}

void THTMLParser::Parse()
{
    Clear();
    // The name refers to bytes of an earlier input without holding them, so it must be dropped
    // before the first comparison below.
    FLastTagName.clear();
    const qsizetype length = FInput.size();
    if (length == 0)
        return;
    if (!Force && !LooksLikeHtml(FInput)) {
        AddText(0, length);
        return;
    }
    qsizetype position = 0;
    // Index of the last byte already turned into an item. With -1 the search for the first "<"
    // starts at 0, so text before the first tag is kept.
    qsizetype previousEnd = -1;
    // For "a<b>c" the first round finds "<" at 1 and adds "a". The second adds the tag from 1 to
    // 3, finds no further "<", sets next to 5 and adds "c" from 4. After the first round, position
    // is at a "<" or at the end.
    while (position < length) {
        if (FInput[position] == '<') {
            const qsizetype end = FindConstructEnd(position);
            if (end < 0) {
                // The items found so far stay in the list, but the rest of the input goes only to
                // the event and gets no item.
                RaiseError(hpeUnclosedConstruct, position, length);
                return;
            }
            AddConstruct(position, end);
            position = previousEnd = end;
        }
        qsizetype next = -1;
        // Inside script and style a "<" is plain content, so only the matching closing tag ends
        // the text. That tag is then read as a normal one, and its name "/script" or "/style" ends
        // the raw mode.
        if (SameNameNoCase(FLastTagName, QByteArrayLiteral("script"))
            || SameNameNoCase(FLastTagName, QByteArrayLiteral("style"))) {
            const bool script = SameNameNoCase(FLastTagName, QByteArrayLiteral("script"));
            next = FindBytesNoCase(
                FInput, script ? QByteArrayLiteral("</script") : QByteArrayLiteral("</style"), previousEnd + 1);
            // The opening tag remains as the last item; its content goes to the event and not into
            // a text item.
            if (next < 0) {
                RaiseError(script ? hpeUnclosedScript : hpeUnclosedStyle, previousEnd + 1, length);
                return;
            }
        } else {
            next = FInput.indexOf('<', previousEnd + 1);
            if (next < 0)
                next = length;
        }
        // Tags that touch each other leave nothing between them, and no empty text item is added.
        if (next > previousEnd + 1)
            AddText(previousEnd + 1, next);
        position = next;
    }
}

bool LooksLikeHtml(const QByteArray& text)
{
    static const char* const markers[] = { "<html", "<body", "<script", "<head", "<table", "<td", "<tr", "<ol", "<ul",
        "<li", "<font", "<style", "<i", "<b", "<input", "<a", "<form" };
    // The markers are plain prefixes without a word boundary: "<b" also matches "<br>" and "<i"
    // matches "<img>". An input made up only of tags such as "<p>" matches none, and Parse then
    // returns it as one text item.
    const QByteArray lower = text.toLower();
    return std::any_of(
        std::begin(markers), std::end(markers), [&lower](const char* marker) { return lower.contains(marker); });
}

QString HtmlToPlainText(const QByteArray& html)
{
    THTMLParser parser;
    // Without Force a fragment such as "<p>x</p>" would come back with its tags as text.
    parser.Force = true;
    parser.SetInput(html);
    parser.Parse();
    const THTMLItemList& items = parser.Items();
    QByteArray text;
    for (int i = 0; i < items.GetCount(); ++i) {
        const THTMLItem* item = items.GetItem(i);
        const QByteArray name = LowerName(item);
        // Moves i onto the closing tag, and the loop header then steps past it. With the items
        // script, text, /script, text, i goes from 0 to 1, then to 2, and the loop goes on at 3.
        // Without a closing tag i passes the count and the loop ends.
        if (name == "script" || name == "style") {
            const QByteArray closing = '/' + name;
            while (i + 1 < items.GetCount() && LowerName(items.GetItem(i + 1)) != closing)
                ++i;
            ++i;
            continue;
        }
        if (dynamic_cast<const THTMLText*>(item)) {
            // The blank keeps words apart that only a tag separated: "a<br>b" gives " a b". The
            // result therefore starts with a blank whenever there is any text item.
            text.append(' ');
            text.append(item->GetText());
        }
    }
    // Decoding comes last, after the tags are gone, so "&lt;b&gt;" ends up as the visible text
    // "<b>" and is not read as a tag.
    return DecodeCharacterReferences(QString::fromUtf8(text));
}
