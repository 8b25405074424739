#pragma once

#include "OxObjectList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// A tolerant tokenizer that cuts an HTML byte text into a flat list of text
// runs, tags with their attributes, comments and server-script blocks. It
// builds no tree; only the content of script and style elements is taken as
// raw text. Items hold spans of the parser's input, so they live only as long
// as the parser and its input.

class THTMLParser;

// Codes of OnParseError. An unclosed construct ends the scan; an unclosed
// quoted value is reported and its value runs to the next white space.
enum THTMLParseError {
    hpeUnclosedConstruct = 1, // text: from the "<" to the end of the input
    hpeUnclosedQuote = 2, // text: "<" + the tag text + ">"
    hpeUnclosedScript = 3, // text: the input after the opening tag
    hpeUnclosedStyle = 4, // text: the input after the opening tag
};

using THTMLParseErrorEvent = std::function<void(int code, const QByteArray& text)>;

// One span of the input.
class THTMLItem {
public:
    explicit THTMLItem(const QByteArray* input = nullptr)
        : FInput(input)
    {
    }
    THTMLItem(const THTMLItem&) = delete;
    THTMLItem& operator=(const THTMLItem&) = delete;
    virtual ~THTMLItem();

    // A copy of the span; empty when there is none.
    virtual QByteArray GetText() const;
    virtual void SetText(qsizetype start, qsizetype length);

    // The span itself, valid while the parser's input is.
    QByteArrayView View() const
    {
        return FInput && FStart >= 0 && FLength > 0 ? QByteArrayView(*FInput).sliced(FStart, FLength)
                                                    : QByteArrayView();
    }
    qsizetype TextStart() const { return FStart; }
    qsizetype TextLength() const { return FLength; }

protected:
    const QByteArray* FInput;
    qsizetype FStart = -1;
    qsizetype FLength = 0;
};

// Text between tags.
class THTMLText : public THTMLItem {
public:
    using THTMLItem::THTMLItem;
};

// What lies between "<!--" and "-->".
class THTMLComment : public THTMLItem {
public:
    using THTMLItem::THTMLItem;
};

// What lies between "<%" and "%>".
class THTMLServerScript : public THTMLItem {
public:
    using THTMLItem::THTMLItem;
};

// One attribute: its whole source text, its name and its value as written
// (quotes included).
class THTMLAttrib {
public:
    explicit THTMLAttrib(const QByteArray* input)
        : Source(input)
        , Name(input)
        , Value(input)
    {
    }
    virtual ~THTMLAttrib();

    THTMLItem Source;
    THTMLItem Name;
    THTMLItem Value;
};

class THTMLItemList : public TOxObjectList<THTMLItem> { };

class THTMLAttribList : public TOxObjectList<THTMLAttrib> { };

// A tag; its text is what lies between "<" and ">" without a closing "/".
class THTMLTag : public THTMLItem {
public:
    THTMLTag(const QByteArray* input, THTMLParser* parser, THTMLParseErrorEvent onParseError);

    // Splits the tag text into the name and the attributes.
    void SetText(qsizetype start, qsizetype length) override;

    // As written: "a", "/body", "!DOCTYPE".
    QByteArray GetName() const { return FName.GetText(); }
    QByteArrayView NameView() const { return FName.View(); }
    // Everything between the angle brackets, a closing "/" included.
    QByteArray GetTagText() const;
    bool IsEmptyElement() const { return FEmptyElement; }
    const THTMLAttribList& Attributes() const { return FAttributes; }
    THTMLParser* Parser() const { return FParser; }

    // Names compare without regard to ASCII case.
    bool HasAttribute(const QByteArray& name) const;
    // The value of the last attribute of that name without one pair of
    // enclosing quotes; empty when there is none.
    QByteArray GetAttributeValue(const QByteArray& name) const;

private:
    THTMLItem FName;
    bool FEmptyElement = false;
    qsizetype FFullLength = 0;
    THTMLAttribList FAttributes;
    THTMLParseErrorEvent FOnParseError;
    THTMLParser* FParser;
};

// Walks the tags of one name (compared without regard to ASCII case).
class THTMLElementIterator {
public:
    THTMLElementIterator(const THTMLParser* parser, const QByteArray& tagName);

    void First();
    void Next();
    // Null when done.
    THTMLTag* Current() const;
    bool IsDone() const;

private:
    int FPosition = -1;
    const THTMLParser* FParser;
    QByteArray FTagName;
};

class THTMLParser {
public:
    THTMLParser() = default;
    THTMLParser(const THTMLParser&) = delete;
    THTMLParser& operator=(const THTMLParser&) = delete;

    // Clears the items, which hold spans of the old input.
    void SetInput(const QByteArray& html);
    const QByteArray& GetInput() const { return FInput; }

    // Tokenizes the whole input. Unless Force is set, an input that does not
    // look like HTML becomes one text item.
    void Parse();
    void Clear();

    const THTMLItemList& Items() const { return FItems; }
    // The first tag at or after start with that name, or -1.
    int FindTag(const QByteArray& name, int start) const;
    std::unique_ptr<THTMLElementIterator> CreateTagIterator(const QByteArray& name) const;

    THTMLParseErrorEvent OnParseError;
    bool Force = false;

private:
    qsizetype FindConstructEnd(qsizetype start) const;
    void AddConstruct(qsizetype start, qsizetype end);
    void AddText(qsizetype start, qsizetype end);
    void RaiseError(int code, qsizetype start, qsizetype end) const;

    QByteArray FInput;
    THTMLItemList FItems;
    QByteArray FLastTagName;
};

// True when the text holds, in any ASCII case, one of "<html", "<body",
// "<script", "<head", "<table", "<td", "<tr", "<ol", "<ul", "<li", "<font",
// "<style", "<i", "<b", "<input", "<a" or "<form".
bool LooksLikeHtml(const QByteArray& text);

// The text items outside script and style elements, each after a blank, with
// character references decoded. The bytes are read as UTF-8.
QString HtmlToPlainText(const QByteArray& html);
