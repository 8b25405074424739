#pragma once

#include "OxUCvRepository.h"
#include "OxUExceptions.h"

#include <QDomDocument>
#include <QString>

#include <memory>

constexpr int OxSearchFieldMax = 33;
constexpr int OxSearchConditionMax = 27;

class EOxSearchTermsXmlParserException : public Exception {
public:
    using Exception::Exception;
};

// The index of the first character XML 1.0 cannot carry in any form
// (U+0000-U+001F but tab, LF and CR; U+FFFE, U+FFFF; a lone surrogate), or -1.
qsizetype OxFirstCharXmlRefuses(const QString& text);

// Raises EOxSearchTermsXmlParserException naming the character and where it
// stands when the text holds one XML cannot carry; what (e.g. "the value")
// says what the text is.
void OxCheckSearchTermsText(const QString& text, const QString& what);

// Converts a search expression to and from its XML form: a root
// "SearchTerms", one "SearchTerm" per term group, and in each a "SearchFactor"
// (attributes "Field", "CAField", "Condition", "Value") or a nested
// "SearchTerms" per criterium. Names are compared exactly. The text may come
// from a file or a server: every field and condition code is checked against
// its table, an element of another name is refused, and text, comments and
// other nodes between the elements are skipped.
class TOxSearchTermsXmlParser {
public:
    TOxSearchTermsXmlParser();
    ~TOxSearchTermsXmlParser();
    TOxSearchTermsXmlParser(const TOxSearchTermsXmlParser&) = delete;
    TOxSearchTermsXmlParser& operator=(const TOxSearchTermsXmlParser&) = delete;

    // A text without a root element (empty) is accepted: nothing to read. A
    // root other than "SearchTerms" raises "TOxSearchTermsXmlParser.
    // LoadFromString: Invalid node name (<name>)"; text that is no XML
    // raises with the parser's message. Characters XML cannot carry, which
    // earlier builds wrote unchecked, are read as U+FFFD.
    void LoadFromString(const QString& text);
    // Appends the groups of the loaded document to the list; what was
    // appended before an error stays there.
    void GetSearchTerms(TOxCvReposSearchExpression& list);
    // A new document for the expression; groups that write no criterium and
    // nested criteria that write no group are left out, so what is read back
    // writes the same text again. A value or custom-attribute caption holding
    // a character XML cannot carry raises (OxCheckSearchTermsText).
    void SetSearchTerms(const TOxCvReposSearchExpression& list);
    void SaveToString(QString& text);
    // The loaded document; null before one was loaded or made.
    const QDomDocument* GetDocument() const { return FDocument.get(); }

private:
    std::unique_ptr<QDomDocument> FDocument;
};
