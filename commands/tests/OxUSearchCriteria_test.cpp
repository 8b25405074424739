/*
 * Checks that a search expression, a tree of terms, factors and nested groups, survives being
 * stored and read back, both as nested keys in the user's settings and as XML text. Small builders
 * make the trees, and Describe turns a tree into one line of text so that two of them can be
 * compared. The settings tests save a search, inspect or spoil the raw keys through WithRoot, and
 * then load it again. They also pin down the failures: a bad stored value makes the load fail, and
 * an unfinished save leaves the previous search in place.
 */
#include "OxDMGlobalSettings.h"
#include "OxSearchTermsXmlParser.h"
#include "OxUSearchCriteria.h"
#include "OxXMLStore.h"
#include "support/OxSettingsUserSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// The attribute name comes last in the parameters because few factors need it, but second in the
// initialiser, whose order is field, attribute name, condition, value.
TOxCvReposSearchCriterium* Factor(quint8 field, quint8 condition, const QString& value, const QString& caField = {})
{
    auto* criterium = new TOxCvReposSearchCriterium;
    criterium->Simple = { field, caField, condition, value };
    return criterium;
}

TOxCvReposSearchTermGroup* Term(std::initializer_list<TOxCvReposSearchCriterium*> criteria)
{
    auto* term = new TOxCvReposSearchTermGroup;
    for (TOxCvReposSearchCriterium* criterium : criteria)
        term->Add(criterium);
    return term;
}

// IsNested decides which half of a criterium counts. Here it is Nested, and Simple is left alone.
TOxCvReposSearchCriterium* Group(std::initializer_list<TOxCvReposSearchTermGroup*> terms)
{
    auto* criterium = new TOxCvReposSearchCriterium;
    criterium->IsNested = true;
    for (TOxCvReposSearchTermGroup* term : terms)
        criterium->Nested.Add(term);
    return criterium;
}

// A readable form of an expression: terms in [], groups in {}.
QString Describe(const TOxCvReposSearchExpression& terms)
{
    // Calls itself for groups. A factor with field 1, condition 2 and value a gives "[1//2/a]",
    // the empty attribute name leaving two slashes together; the same factor inside a group gives
    // "[{[1//2/a]}]". Empty terms and groups still show as [] and {}, so a lost one changes the
    // text.
    QStringList parts;
    for (const TOxCvReposSearchTermGroup* term : terms) {
        QStringList criteria;
        // Field and Condition are printed as numbers. The value is filled in last, so a percent
        // sign followed by a digit inside it is not mistaken for a place marker.
        for (const TOxCvReposSearchCriterium* criterium : *term)
            criteria << (criterium->IsNested ? QLatin1Char('{') + Describe(criterium->Nested) + QLatin1Char('}')
                                             : QStringLiteral("%1/%2/%3/%4")
                                                   .arg(criterium->Simple.Field)
                                                   .arg(criterium->Simple.CAField)
                                                   .arg(criterium->Simple.Condition)
                                                   .arg(criterium->Simple.Value));
        parts << QLatin1Char('[') + criteria.join(u',') + QLatin1Char(']');
    }
    return parts.join(u' ');
}

// A user of their own with the real settings store (closed and opened
// again around every use, as in the program).
class SearchCriteriaTest : public ::testing::Test {
protected:
    // Runs the work on the store's root key as it is on disk now.
    void WithRoot(bool save, const std::function<void(TOxXMLKey*)>& work)
    {
        // The key belongs to the opened store, so the work must not keep it beyond the call. A
        // failing ASSERT here ends only this helper, and the calling test goes on.
        ASSERT_TRUE(WithUserSettings(*user.Locators, save, [&](TOxXMLStore& store) { work(store.RootKey()); }));
    }

    TOxSettingsUser user;
    TDMLocators& locators() { return *user.Locators; }
};

TEST_F(SearchCriteriaTest, NamesComeFromTheTablesAndAttributesShowTheirCaption)
{
    // Field codes run from 0 to 33 and condition codes from 0 to 27. The first code past either
    // end gives an empty name.
    EXPECT_EQ(OxSearchFieldName(0), QStringLiteral("Body"));
    EXPECT_EQ(OxSearchFieldName(17), QStringLiteral("Priority"));
    EXPECT_EQ(OxSearchFieldName(26), QStringLiteral("Sent"));
    EXPECT_EQ(OxSearchFieldName(33), QStringLiteral("Keyword"));
    EXPECT_EQ(OxSearchFieldName(34), QString());
    EXPECT_EQ(OxSearchConditionName(3), QStringLiteral("doesn't contain"));
    EXPECT_EQ(OxSearchConditionName(27), QStringLiteral("in the future"));
    EXPECT_EQ(OxSearchConditionName(28), QString());
    // Field 20 is shown by its own attribute name, while field 1 keeps its table name even if an
    // attribute name is filled in.
    EXPECT_EQ(OxSearchFieldCaption({ 20, QStringLiteral("Colour"), 0, QString() }), QStringLiteral("Colour"));
    EXPECT_EQ(OxSearchFieldCaption({ 1, QStringLiteral("ignored"), 0, QString() }), QStringLiteral("Title"));
}

TEST_F(SearchCriteriaTest, AGroupOfTwoTermsIsWrittenAsNestedKeysAndReadBackAfterReopening)
{
    TOxAdvancedSearch search;
    search.SavedSearchRelship = { QStringLiteral("R1"), QStringLiteral("S1") };
    search.TargetItemType = 7;
    search.ReposIds = { QStringLiteral("R1"), QStringLiteral("R2") };
    search.LookInRelship = { QStringLiteral("R2"), QStringLiteral("F9") };
    // The first term consists of nothing but a group of two terms, which makes the writer nest
    // keys straight away.
    search.Terms.Add(Term({ Group({ Term({ Factor(1, 2, QStringLiteral("apple")) }),
        Term({ Factor(20, 0, QStringLiteral("red & \"green\""), QStringLiteral("Colour")) }) }) }));
    // A group between two plain factors shows how mixed criteria are numbered in the stored keys.
    search.Terms.Add(Term({ Factor(0, 2, QStringLiteral("pie")), Group({ Term({ Factor(4, 14, QString()) }) }),
        Factor(3, 3, QStringLiteral("tart")) }));
    ASSERT_TRUE(SaveAdvancedSearch(locators(), search));

    WithRoot(false, [](TOxXMLKey* root) {
        const QString base = QStringLiteral("AdvancedSearch\\SearchTerms\\");
        // Factors and groups share one count within their term. The second term holds a factor, a
        // group and a factor, which become SearchFactor1, SearchTerms2 and SearchFactor3, so the
        // number keeps the original order across both kinds of key.
        for (const char* path : { "SearchTerm1\\SearchFactors\\SearchTerms1\\SearchTerm1\\SearchFactors\\SearchFactor1",
                 "SearchTerm1\\SearchFactors\\SearchTerms1\\SearchTerm2\\SearchFactors\\SearchFactor1",
                 "SearchTerm2\\SearchFactors\\SearchFactor1",
                 "SearchTerm2\\SearchFactors\\SearchTerms2\\SearchTerm1\\SearchFactors\\SearchFactor1",
                 "SearchTerm2\\SearchFactors\\SearchFactor3" })
            EXPECT_NE(root->OpenKey(base + QLatin1String(path), false), nullptr) << path;
        // No key of this name may remain once a save has succeeded.
        EXPECT_EQ(root->OpenKey(QStringLiteral("AdvancedSearchNew"), false), nullptr);
        TOxXMLKey* factor = root->OpenKey(base + QStringLiteral("SearchTerm2\\SearchFactors\\SearchFactor1"), false);
        // Ends only the lambda if the key is missing, which is enough to keep the null pointer
        // from being used below.
        ASSERT_NE(factor, nullptr);
        EXPECT_EQ(factor->ReadInteger(QStringLiteral("Condition")), 2);
        EXPECT_EQ(factor->ReadString(QStringLiteral("Value")), QStringLiteral("pie"));
    });

    // Makes the load start from what was written to disk and not from anything still held in
    // memory.
    user.Restart();
    TOxAdvancedSearch loaded;
    ASSERT_TRUE(LoadAdvancedSearch(locators(), loaded));
    EXPECT_EQ(loaded.SavedSearchRelship, search.SavedSearchRelship);
    EXPECT_EQ(loaded.TargetItemType, 7);
    EXPECT_EQ(loaded.ReposIds, search.ReposIds);
    EXPECT_EQ(loaded.LookInRelship, search.LookInRelship);
    EXPECT_EQ(Describe(loaded.Terms), Describe(search.Terms));
}

TEST_F(SearchCriteriaTest, NoSavedSearchAndNoTermsReadBackAsTheNullIdAndAnEmptyList)
{
    TOxAdvancedSearch search;
    search.TargetItemType = 3;
    ASSERT_TRUE(SaveAdvancedSearch(locators(), search));
    WithRoot(false, [](TOxXMLKey* root) {
        TOxXMLKey* key = root->OpenKey(QStringLiteral("AdvancedSearch"), false);
        ASSERT_NE(key, nullptr);
        // A search without a saved origin is stored by leaving both values out, not by writing
        // empty ones.
        EXPECT_FALSE(key->ValueExists(QStringLiteral("SearchRelshipReposId")));
        EXPECT_FALSE(key->ValueExists(QStringLiteral("SearchRelshipEntityId")));
        TOxXMLKey* terms = key->OpenKey(QStringLiteral("SearchTerms"), false);
        // The key for the terms exists even with no terms in it, so an empty list differs from a
        // missing one.
        ASSERT_NE(terms, nullptr);
        EXPECT_EQ(terms->GetKeyCount(), 0);
    });
    TOxAdvancedSearch loaded;
    // Filled beforehand to show that loading resets the id when the values are absent instead of
    // leaving the old one.
    loaded.SavedSearchRelship = { QStringLiteral("stale"), QStringLiteral("stale") };
    ASSERT_TRUE(LoadAdvancedSearch(locators(), loaded));
    EXPECT_EQ(loaded.SavedSearchRelship, NullRQId);
    EXPECT_EQ(loaded.LookInRelship, NullRQId);
    EXPECT_EQ(loaded.Terms.GetCount(), 0);
}

TEST_F(SearchCriteriaTest, StoredValuesOutsideTheirTablesMistypedOrMissingFailTheLoad)
{
    // Both paths are relative to the AdvancedSearch key. They match the search built in the loop,
    // one plain factor in the first term and one inside a group in the second.
    const QString factor = QStringLiteral("SearchTerms\\SearchTerm1\\SearchFactors\\SearchFactor1");
    const QString nestedFactor = QStringLiteral(
        "SearchTerms\\SearchTerm2\\SearchFactors\\SearchTerms1\\SearchTerm1\\SearchFactors\\SearchFactor1");
    // Returns the spoiling step to be run later. It captures by copy, because path and value are
    // gone once this helper has returned.
    auto integer = [](const QString& path, const char* name, int value) {
        return [=](TOxXMLKey* key) { key->OpenKey(path, false)->WriteInteger(QLatin1String(name), value); };
    };
    // Writes 2 as a string. For a condition the number itself would be valid, so only its type can
    // make the load fail.
    auto text = [](const QString& path, const char* name) {
        return
            [=](TOxXMLKey* key) { key->OpenKey(path, false)->WriteString(QLatin1String(name), QStringLiteral("2")); };
    };
    struct TCase {
        const char* Name;
        std::function<void(TOxXMLKey* advancedSearch)> Spoil;
    };
    // 28 and 34 are the first codes past the condition and field tables, and -1 lies below both.
    // The nested row makes sure that the check also reaches factors inside groups.
    const TCase cases[] = {
        { "condition 28", integer(factor, "Condition", 28) },
        { "field 34", integer(factor, "Field", 34) },
        { "negative field", integer(factor, "Field", -1) },
        { "condition as text", text(factor, "Condition") },
        { "condition 28 inside a group", integer(nestedFactor, "Condition", 28) },
        { "target item type as text", text(QString(), "TargetItemType") },
        { "factor without its values",
            [&](TOxXMLKey* key) {
                // Rebuilds the factor with a field only, so its condition and value are missing
                // altogether.
                key->DeleteKey(factor);
                key->OpenKey(factor, true)->WriteInteger(QStringLiteral("Field"), 1);
            } },
    };
    for (const TCase& row : cases) {
        // Each row saves a good search anew, so damage from the row before cannot be the cause of
        // this failure.
        TOxAdvancedSearch search;
        search.Terms.Add(Term({ Factor(1, 2, QStringLiteral("a")) }));
        search.Terms.Add(Term({ Group({ Term({ Factor(1, 2, QStringLiteral("b")) }) }) }));
        ASSERT_TRUE(SaveAdvancedSearch(locators(), search)) << row.Name;
        // Opened for saving, since the damage has to be in the store when the load below opens it
        // again.
        WithRoot(true, [&](TOxXMLKey* root) {
            TOxXMLKey* key = root->OpenKey(QStringLiteral("AdvancedSearch"), false);
            ASSERT_NE(key, nullptr);
            row.Spoil(key);
        });
        TOxAdvancedSearch loaded;
        EXPECT_FALSE(LoadAdvancedSearch(locators(), loaded)) << row.Name;
    }
}

TEST_F(SearchCriteriaTest, AMissingKeyLoadsNothing)
{
    // Nothing has been saved for this user, so the load reports failure and leaves the list of
    // terms empty.
    TOxAdvancedSearch loaded;
    EXPECT_FALSE(LoadAdvancedSearch(locators(), loaded));
    EXPECT_EQ(loaded.Terms.GetCount(), 0);
}

TEST_F(SearchCriteriaTest, ASaveThatFailsHalfWayKeepsThePreviousSearch)
{
    TOxAdvancedSearch first;
    // The two searches differ in type, 1 against 2, as well as in their terms, so a mixture of old
    // and new would be noticed.
    first.TargetItemType = 1;
    first.Terms.Add(Term({ Factor(1, 2, QStringLiteral("kept")) }));
    ASSERT_TRUE(SaveAdvancedSearch(locators(), first));

    // The second term's value holds a character no XML file can carry: the
    // first term is written already when the writing stops.
    TOxAdvancedSearch second;
    second.TargetItemType = 2;
    second.Terms.Add(Term({ Factor(1, 2, QStringLiteral("new")) }));
    // The escape ends at the v, which is not a hex digit, so the value holds the single control
    // character U+0001 between "bad" and "value".
    second.Terms.Add(Term({ Factor(1, 2, QStringLiteral("bad\x01value")) }));
    EXPECT_FALSE(SaveAdvancedSearch(locators(), second));

    user.Restart();
    TOxAdvancedSearch loaded;
    ASSERT_TRUE(LoadAdvancedSearch(locators(), loaded));
    EXPECT_EQ(loaded.TargetItemType, 1);
    EXPECT_EQ(Describe(loaded.Terms), Describe(first.Terms));
    WithRoot(
        false, [](TOxXMLKey* root) { EXPECT_EQ(root->OpenKey(QStringLiteral("AdvancedSearchNew"), false), nullptr); });

    // A later good save replaces it.
    second.Terms.Delete(1);
    // Index 1 was the term with the bad character, so only the term "new" is left and the save can
    // finish.
    ASSERT_TRUE(SaveAdvancedSearch(locators(), second));
    TOxAdvancedSearch replaced;
    ASSERT_TRUE(LoadAdvancedSearch(locators(), replaced));
    EXPECT_EQ(replaced.TargetItemType, 2);
    EXPECT_EQ(Describe(replaced.Terms), Describe(second.Terms));
}

TEST_F(SearchCriteriaTest, TheXmlFormDropsEmptyGroupsAndTermsAndRefusesOutOfRangeCodes)
{
    // Emptiness works its way upwards. The first term loses its empty group but keeps its factor,
    // the second has nothing in it, and in the third the empty inner term empties the group and
    // then the term around it. Of three terms only "[1//2/a]" comes back.
    TOxCvReposSearchExpression terms;
    terms.Add(Term({ Factor(1, 2, QStringLiteral("a")), Group({}) }));
    terms.Add(Term({}));
    terms.Add(Term({ Group({ Term({}) }) }));
    TOxSearchTermsXmlParser writer;
    writer.SetSearchTerms(terms);
    QString xml;
    writer.SaveToString(xml);
    TOxSearchTermsXmlParser reader;
    reader.LoadFromString(xml);
    TOxCvReposSearchExpression read;
    reader.GetSearchTerms(read);
    EXPECT_EQ(Describe(read), QStringLiteral("[1//2/a]"));

    // The text is well-formed and loads; the code 28, one past the last condition, is refused only
    // when the terms are fetched. That is why just GetSearchTerms stands inside the EXPECT_THROW.
    TOxSearchTermsXmlParser refusing;
    refusing.LoadFromString(QStringLiteral("<SearchTerms><SearchTerm><SearchFactor Field=\"1\" CAField=\"\" "
                                           "Condition=\"28\" Value=\"x\"/></SearchTerm></SearchTerms>"));
    TOxCvReposSearchExpression none;
    EXPECT_THROW(refusing.GetSearchTerms(none), EOxSearchTermsXmlParserException);
}

} // namespace
