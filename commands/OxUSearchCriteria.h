#pragma once

#include "OxCvInclude.h"
#include "OxUCvRepository.h"

#include <QString>
#include <QStringList>

class TDMLocators;
class TOxXMLKey;

// The shown names of the search field and condition codes; empty for a code
// outside its table and for the custom-attribute fields (18 to 25), which show
// the criterium's CAField instead.
QString OxSearchFieldName(int field);
QString OxSearchConditionName(int condition);
// What a criterium's field shows: its name, or its CAField for an attribute.
QString OxSearchFieldCaption(const TOxCvReposSearchSimpleCriterium& criterium);

// The user's last advanced search.
struct TOxAdvancedSearch {
    TOxRQId SavedSearchRelship;
    int TargetItemType = 0;
    QStringList ReposIds;
    TOxRQId LookInRelship;
    TOxCvReposSearchExpression Terms;
};

// The "SearchTerms" key and its subkeys "SearchTerm1".. for the terms; the
// criteria of a term share one position counter ("SearchFactor1",
// "SearchTerms2", ...). A key that cannot be made, or a value XML cannot
// carry, answers false.
bool WriteSearchTermsKey(TOxXMLKey* key, const TOxCvReposSearchExpression& terms);
bool WriteSearchTermKey(TOxXMLKey* key, const TOxCvReposSearchTermGroup& term);
bool WriteSearchFactorKey(TOxXMLKey* key, const TOxCvReposSearchSimpleCriterium& factor);
// Codes are checked against their tables: a factor missing a value or with a
// code out of range fails its term (freed) and the whole read.
bool ReadSearchTermsKey(TOxXMLKey* key, TOxCvReposSearchExpression& terms);
bool ReadSearchTermKey(TOxXMLKey* key, TOxCvReposSearchExpression& terms);
bool ReadSearchFactorKey(TOxXMLKey* key, TOxCvReposSearchSimpleCriterium& factor);

// Writes the key "AdvancedSearch" below root. The new tree is written beside
// the old one and only a complete tree replaces it, so a failed write leaves
// the previous search as it was.
bool SaveAdvancedSearchKey(TOxXMLKey* root, const TOxAdvancedSearch& search);
// True when a complete set was read; terms read before a failure stay.
bool LoadAdvancedSearchKey(TOxXMLKey* root, TOxAdvancedSearch& search);

// The same in the user's settings store (saved after writing, also when the
// writing failed; false when the store cannot be opened or anything raises).
bool SaveAdvancedSearch(TDMLocators& locators, const TOxAdvancedSearch& search);
bool LoadAdvancedSearch(TDMLocators& locators, TOxAdvancedSearch& search);
