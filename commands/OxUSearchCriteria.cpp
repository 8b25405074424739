/*
 * Turns search field and condition codes into localized captions, and stores an advanced search as
 * a tree of XML keys that can be read back. Writing descends from expression to term to factor,
 * and a nested group enters the expression level again, so both directions recurse as deep as the
 * search is nested. A failure travels up as false. On save that answer decides whether the newly
 * built tree takes the place of the earlier one; on load the caller's structure is filled along
 * the way and may be left partly filled. The last two functions run the same work on the user's
 * settings.
 */
#include "OxUSearchCriteria.h"

#include "OxDMGlobalSettings.h"
#include "OxLocalize.h"
#include "OxSearchTermsXmlParser.h"
#include "OxUCvCommaText.h"
#include "OxXMLStore.h"

#include <array>
#include <memory>

namespace {

const QString AdvancedSearchKeyName = QStringLiteral("AdvancedSearch");
// The tree being written; it takes the name above only once complete.
const QString NewAdvancedSearchKeyName = QStringLiteral("AdvancedSearchNew");
const QString SearchTermsName = QStringLiteral("SearchTerms");
const QString SearchTermName = QStringLiteral("SearchTerm");
const QString SearchFactorsName = QStringLiteral("SearchFactors");
const QString SearchFactorName = QStringLiteral("SearchFactor");

// The position of a name is its stored field code, so the order must not change. The eight empty
// entries hold the places of codes 18 to 25, which puts "Sent" at 26 and "Keyword" at 33.
constexpr std::array<const char*, OxSearchFieldMax + 1> FieldNames { "Body", "Title", "Category", "Description",
    "Item Creation Date", "Item Last Modified", "Content Creation Date", "Content Last Accessed",
    "Content Last Modified", "Author", "Author Email", "Url", "Start Date", "Finish Date", "Owner", "Percent Complete",
    "Status", "Priority", "", "", "", "", "", "", "", "", "Sent", "Received", "From", "To", "CC", "BCC", "Importance",
    "Keyword" };

// Indexed by the stored condition code, from "equals" at 0 to "in the future" at 27; moving an
// entry would change the meaning of searches already saved.
constexpr std::array<const char*, OxSearchConditionMax + 1> ConditionNames { "equals", "is not equal to", "contains",
    "doesn't contain", "is empty", "is not empty", "is less than (before)", "is less than or equals (on or before)",
    "is greater than (after)", "is greater than or equals (on or after)", "is between", "No (False)", "Yes (True)",
    "Yesterday", "Today", "Tomorrow", "last 7 days", "next 7 days", "last 30 days", "next 30 days", "last week",
    "this week", "next week", "last month", "this month", "next month", "in the past", "in the future" };

constexpr int FirstCAttribField = 18;
constexpr int LastCAttribField = 25;

bool IsCAttribField(int field)
{
    return field >= FirstCAttribField && field <= LastCAttribField;
}

bool ValidText(const QString& text)
{
    // The helper answers a position, so 0 already means a refused first character and a negative
    // value means none was found.
    return OxFirstCharXmlRefuses(text) < 0;
}

} // namespace

QString OxSearchFieldName(int field)
{
    // The range is tested before the table is indexed; a negative code cast to size_t would point
    // far outside it.
    if (field < 0 || field > OxSearchFieldMax || IsCAttribField(field))
        return {};
    // Text ids follow the field codes: "Title" (1) is 1685 and "Keyword" (33) is 1717. The
    // condition texts begin at 1718, so there is no free id for a field 34.
    return GetLocalizedText(quint16(1684 + field), QString::fromLatin1(FieldNames[size_t(field)]));
}

QString OxSearchConditionName(int condition)
{
    if (condition < 0 || condition > OxSearchConditionMax)
        return {};
    return GetLocalizedText(quint16(1718 + condition), QString::fromLatin1(ConditionNames[size_t(condition)]));
}

QString OxSearchFieldCaption(const TOxCvReposSearchSimpleCriterium& criterium)
{
    return IsCAttribField(criterium.Field) ? criterium.CAField : OxSearchFieldName(criterium.Field);
}

// Both texts are checked before the first value is written, so a refused factor leaves its key
// without values. A null key from the caller's OpenKey is caught here as well.
bool WriteSearchFactorKey(TOxXMLKey* key, const TOxCvReposSearchSimpleCriterium& factor)
{
    // A character XML cannot carry would leave the whole settings file unreadable.
    if (!key || !ValidText(factor.CAField) || !ValidText(factor.Value))
        return false;
    key->WriteInteger(QStringLiteral("Field"), factor.Field);
    key->WriteString(QStringLiteral("CAField"), factor.CAField);
    key->WriteInteger(QStringLiteral("Condition"), factor.Condition);
    key->WriteString(QStringLiteral("Value"), factor.Value);
    return true;
}

bool WriteSearchTermKey(TOxXMLKey* key, const TOxCvReposSearchTermGroup& term)
{
    // The key is made even for a term without criteria. Reading skips such an empty key, so an
    // empty term does not come back after a save and load.
    TOxXMLKey* factors = key ? key->OpenKey(SearchFactorsName, true) : nullptr;
    if (!factors)
        return false;
    for (int n = 0; n < term.GetCount(); ++n) {
        const TOxCvReposSearchCriterium* criterium = term[n];
        // The number keeps sibling names apart. The reader does not parse it but takes the
        // criteria in the order of the keys.
        const QString position = QString::number(n + 1);
        if (criterium->IsNested) {
            TOxXMLKey* group = factors->OpenKey(SearchTermsName + position, true);
            if (!group || !WriteSearchTermsKey(group, criterium->Nested))
                return false;
        } else if (!WriteSearchFactorKey(factors->OpenKey(SearchFactorName + position, true), criterium->Simple)) {
            return false;
        }
    }
    return true;
}

// An expression without terms writes no subkeys and still succeeds.
bool WriteSearchTermsKey(TOxXMLKey* key, const TOxCvReposSearchExpression& terms)
{
    if (!key)
        return false;
    for (int k = 0; k < terms.GetCount(); ++k)
        if (!WriteSearchTermKey(key->OpenKey(SearchTermName + QString::number(k + 1), true), *terms[k]))
            return false;
    return true;
}

bool ReadSearchFactorKey(TOxXMLKey* key, TOxCvReposSearchSimpleCriterium& factor)
{
    // The values are gathered in locals and assigned together at the end, so a failed read leaves
    // the caller's factor as it was. The range checks must come before the casts to quint8: a
    // stored 256 would otherwise become 0 and read as "Body".
    int field = -1;
    int condition = -1;
    QString caField;
    QString value;
    if (!key->TryReadInteger(QStringLiteral("Field"), field) || field < 0 || field > OxSearchFieldMax)
        return false;
    if (!key->TryReadString(QStringLiteral("CAField"), caField))
        return false;
    if (!key->TryReadInteger(QStringLiteral("Condition"), condition) || condition < 0
        || condition > OxSearchConditionMax)
        return false;
    if (!key->TryReadString(QStringLiteral("Value"), value))
        return false;
    factor = { quint8(field), caField, quint8(condition), value };
    return true;
}

bool ReadSearchTermKey(TOxXMLKey* key, TOxCvReposSearchExpression& terms)
{
    TOxXMLKey* factors = key->OpenKey(SearchFactorsName, false);
    if (!factors || factors->GetKeyCount() == 0)
        return true;
    // The term belongs to this pointer until the loop is over. A bad factor returns at once and
    // frees it with the criteria read so far, while a failure in a nested group just ends the
    // loop, so that the partly read term is still added.
    auto term = std::make_unique<TOxCvReposSearchTermGroup>();
    bool ok = true;
    for (int i = 0; ok && i < factors->GetKeyCount(); ++i) {
        TOxXMLKey* child = factors->GetKey(i);
        const QString name = child->GetName();
        // Told apart by name: "SearchFactor1" is a simple factor and "SearchTerms2" a nested
        // group. A key with neither name is passed over without failing the read.
        if (name.contains(SearchFactorName)) {
            auto criterium = std::make_unique<TOxCvReposSearchCriterium>();
            if (!ReadSearchFactorKey(child, criterium->Simple))
                return false;
            term->Add(criterium.release());
        } else if (name.contains(SearchTermsName)) {
            auto criterium = std::make_unique<TOxCvReposSearchCriterium>();
            criterium->IsNested = true;
            // A group keeps the terms read before a failure, which still fails the whole read.
            ok = ReadSearchTermsKey(child, criterium->Nested);
            term->Add(criterium.release());
        }
    }
    terms.Add(term.release());
    return ok;
}

bool ReadSearchTermsKey(TOxXMLKey* key, TOxCvReposSearchExpression& terms)
{
    for (int i = 0; i < key->GetKeyCount(); ++i) {
        TOxXMLKey* child = key->GetKey(i);
        if (child->GetName().startsWith(SearchTermName) && !ReadSearchTermKey(child, terms))
            return false;
    }
    return true;
}

bool SaveAdvancedSearchKey(TOxXMLKey* root, const TOxAdvancedSearch& search)
{
    // Removes what an interrupted save may have left; opening that key again would mix its old
    // subkeys into the new tree.
    root->DeleteKey(NewAdvancedSearchKeyName);
    TOxXMLKey* key = root->OpenKey(NewAdvancedSearchKeyName, true);
    if (!key)
        return false;
    bool written = false;
    try {
        // Written when either part is filled. Without these two values the load answers the null
        // id for the saved search.
        if (!search.SavedSearchRelship.ReposId.isEmpty() || !search.SavedSearchRelship.EntityId.isEmpty()) {
            key->WriteString(QStringLiteral("SearchRelshipReposId"), search.SavedSearchRelship.ReposId);
            key->WriteString(QStringLiteral("SearchRelshipEntityId"), search.SavedSearchRelship.EntityId);
        }
        key->WriteInteger(QStringLiteral("TargetItemType"), search.TargetItemType);
        key->WriteString(QStringLiteral("ReposIds"), OxGetCommaText(search.ReposIds));
        key->WriteString(QStringLiteral("LookInRelshipReposId"), search.LookInRelship.ReposId);
        key->WriteString(QStringLiteral("LookInRelshipId"), search.LookInRelship.EntityId);
        written = WriteSearchTermsKey(key->OpenKey(SearchTermsName, true), search.Terms);
    } catch (...) {
        // The store is saved even after a failure, so the partial tree has to be removed before
        // the exception goes on.
        root->DeleteKey(NewAdvancedSearchKeyName);
        throw;
    }
    if (!written) {
        root->DeleteKey(NewAdvancedSearchKeyName);
        return false;
    }
    // The old key goes first, because otherwise two keys under the root would bear the same name
    // after the renaming.
    root->DeleteKey(AdvancedSearchKeyName);
    key->SetName(AdvancedSearchKeyName);
    return true;
}

bool LoadAdvancedSearchKey(TOxXMLKey* root, TOxAdvancedSearch& search)
{
    // Reset before the key is looked up, so both ids are null when there is no stored search. The
    // other members are not cleared, and terms read are appended to those already in the
    // structure.
    search.SavedSearchRelship = NullRQId;
    search.LookInRelship = NullRQId;
    TOxXMLKey* key = root->OpenKey(AdvancedSearchKeyName, false);
    if (!key)
        return false;
    QString reposId;
    QString entityId;
    // The id is taken over when both parts are present; with one missing it stays null and the
    // load goes on. The item type and the look-in relationship below are required instead.
    if (key->TryReadString(QStringLiteral("SearchRelshipReposId"), reposId)
        && key->TryReadString(QStringLiteral("SearchRelshipEntityId"), entityId))
        search.SavedSearchRelship = { reposId, entityId };
    if (!key->TryReadInteger(QStringLiteral("TargetItemType"), search.TargetItemType))
        return false;
    QString reposIds;
    if (key->TryReadString(QStringLiteral("ReposIds"), reposIds))
        search.ReposIds = OxSplitCommaText(reposIds);
    QString lookInReposId;
    QString lookInId;
    if (!key->TryReadString(QStringLiteral("LookInRelshipReposId"), lookInReposId)
        || !key->TryReadString(QStringLiteral("LookInRelshipId"), lookInId))
        return false;
    search.LookInRelship = { lookInReposId, lookInId };
    TOxXMLKey* terms = key->OpenKey(SearchTermsName, false);
    // A missing terms key counts as a search without terms, not as a failure.
    return !terms || ReadSearchTermsKey(terms, search.Terms);
}

namespace {

// The work on the user's settings store; false when the store cannot be
// opened or anything raises.
bool InUserSettings(TDMLocators& locators, bool save, const std::function<bool(TOxXMLKey* root)>& work)
{
    bool answer = false;
    try {
        WithUserSettings(locators, save, [&](TOxXMLStore& store) { answer = work(store.RootKey()); });
    } catch (...) {
        // Not answer, which may already be true when the exception comes after the work, for
        // instance while the store is being saved.
        return false;
    }
    return answer;
}

} // namespace

bool SaveAdvancedSearch(TDMLocators& locators, const TOxAdvancedSearch& search)
{
    return InUserSettings(locators, true, [&](TOxXMLKey* root) { return SaveAdvancedSearchKey(root, search); });
}

bool LoadAdvancedSearch(TDMLocators& locators, TOxAdvancedSearch& search)
{
    // Needed here too, since LoadAdvancedSearchKey is not reached when the store cannot be opened.
    search.SavedSearchRelship = NullRQId;
    search.LookInRelship = NullRQId;
    return InUserSettings(locators, false, [&](TOxXMLKey* root) { return LoadAdvancedSearchKey(root, search); });
}
