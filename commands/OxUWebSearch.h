#pragma once

#include <QString>

#include <functional>

class TDMLocators;

// The search engine used when the user has chosen none.
extern const QString OxBuiltInWebSearchUrl;
extern const QString OxBuiltInWebSearchName;

// The user's web search scope, kept in the user's settings store under the
// key "WebSearch" ("ScopeUrl", "DisplayName"); values that are missing or
// not strings count as missing.
struct TOxWebSearchScope {
    QString Url;
    QString Name;
};
TOxWebSearchScope ReadWebSearchScope(TDMLocators& locators);
void WriteWebSearchScope(TDMLocators& locators, const TOxWebSearchScope& scope);
// The scope's name, or the built-in engine's when the scope has none.
QString GetWebSearchProviderName(TDMLocators& locators);

// The address that searches the scope for the text: the query's parameters
// holding another "{...}" placeholder than "{searchTerms}" are dropped, and
// the text, percent-encoded as UTF-8, replaces the first "{searchTerms}".
// False when the scope address has no query or its query no "{searchTerms}".
bool MakeWebSearchUrl(const QString& scopeUrl, const QString& text, QString& url);

// The web search of the search box: nothing for an empty text; a scope
// address without a placeholder is reported (text 100); otherwise navigate
// gets the address. Exceptions are reported, not raised.
void WebSearch(TDMLocators& locators, const QString& text, const std::function<void(const QString& url)>& navigate);
