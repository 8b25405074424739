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
    // raises with the parser's message.
    void LoadFromString(const QString& text);
    // Appends the groups of the loaded document to the list; what was
    // appended before an error stays there.
    void GetSearchTerms(TOxCvReposSearchExpression& list);
    // A new document for the expression; empty groups and nested criteria
    // without groups are left out.
    void SetSearchTerms(const TOxCvReposSearchExpression& list);
    void SaveToString(QString& text);
    // The loaded document; null before one was loaded or made.
    const QDomDocument* GetDocument() const { return FDocument.get(); }

private:
    std::unique_ptr<QDomDocument> FDocument;
};
