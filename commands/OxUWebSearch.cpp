/*
 * Builds the address of a web search from a URL template and the searched text, and passes it to
 * the caller's navigate function. The template and its display name are kept in the user's
 * settings, and an empty one is replaced by the built-in value when it is used. WebSearch shows
 * exceptions to the user, while the functions that read or write the settings let them through.
 */
#include "OxUWebSearch.h"

#include "OxDMGlobalSettings.h"
#include "OxLocalize.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsEncoding.h"
#include "OxXMLStore.h"

#include <QStringList>

const QString OxBuiltInWebSearchUrl = QStringLiteral("https://www.google.com/search?q={searchTerms}");
const QString OxBuiltInWebSearchName = QStringLiteral("Google");

namespace {

const QString WebSearchKeyName = QStringLiteral("WebSearch");
const QString SearchTermsPlaceholder = QStringLiteral("{searchTerms}");

void ShowNoPlaceholder()
{
    OxMessageDlg(GetLocalizedText(100, QStringLiteral("No placeholder found for search terms in search tool URL.")),
        mtError, mbOK);
}

} // namespace

TOxWebSearchScope ReadWebSearchScope(TDMLocators& locators)
{
    // Stays empty when the key does not exist, which the callers take as the sign to use the
    // built-in values.
    TOxWebSearchScope scope;
    WithUserSettings(locators, false, [&](TOxXMLStore& store) {
        if (TOxXMLKey* key = store.RootKey()->OpenKey(WebSearchKeyName, false)) {
            if (!key->TryReadString(QStringLiteral("ScopeUrl"), scope.Url))
                scope.Url.clear();
            if (!key->TryReadString(QStringLiteral("DisplayName"), scope.Name))
                scope.Name.clear();
        }
    });
    return scope;
}

void WriteWebSearchScope(TDMLocators& locators, const TOxWebSearchScope& scope)
{
    WithUserSettings(locators, true, [&](TOxXMLStore& store) {
        TOxXMLKey* key = store.RootKey()->OpenKey(WebSearchKeyName, true);
        key->WriteString(QStringLiteral("ScopeUrl"), scope.Url);
        key->WriteString(QStringLiteral("DisplayName"), scope.Name);
    });
}

QString GetWebSearchProviderName(TDMLocators& locators)
{
    const TOxWebSearchScope scope = ReadWebSearchScope(locators);
    // Decided by the name alone: a stored URL without a name is shown under the built-in name.
    return scope.Name.isEmpty() ? OxBuiltInWebSearchName : scope.Name;
}

bool MakeWebSearchUrl(const QString& scopeUrl, const QString& text, QString& url)
{
    // Cleared first, so a false answer leaves no earlier address behind.
    url.clear();
    const qsizetype question = scopeUrl.indexOf(u'?');
    if (question < 0)
        return false;
    QStringList kept;
    const QStringList parameters = scopeUrl.mid(question + 1).split(u'&', Qt::SkipEmptyParts);
    for (const QString& parameter : parameters) {
        const qsizetype brace = parameter.indexOf(u'{');
        // Parameters with some other placeholder are dropped, as there is no value to fill in; 11
        // is the length of "searchTerms". From q={searchTerms}&lang={language}&n=5 the parts
        // q={searchTerms} and n=5 remain.
        if (brace < 0 || parameter.mid(brace + 1, 11).compare(QLatin1String("searchTerms"), Qt::CaseInsensitive) == 0)
            kept << parameter;
    }
    QString query = kept.join(u'&');
    const qsizetype placeholder = query.indexOf(SearchTermsPlaceholder);
    if (placeholder < 0)
        return false;
    // Replaced by position, so just the first placeholder is filled. The text is encoded
    // beforehand; a raw "&" in it would start a new parameter.
    query.replace(placeholder, SearchTermsPlaceholder.size(), UrlEncodeUtf8(text));
    url = scopeUrl.left(question) + u'?' + query;
    return true;
}

void WebSearch(TDMLocators& locators, const QString& text, const std::function<void(const QString& url)>& navigate)
{
    // An empty text opens nothing and shows no message.
    if (text.isEmpty())
        return;
    try {
        QString scopeUrl = ReadWebSearchScope(locators).Url;
        if (scopeUrl.isEmpty())
            scopeUrl = OxBuiltInWebSearchUrl;
        QString url;
        if (!MakeWebSearchUrl(scopeUrl, text, url)) {
            ShowNoPlaceholder();
            return;
        }
        if (navigate)
            navigate(url);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}
