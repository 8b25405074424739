/*
 * Checks how search expressions are read from XML and written back. One direction goes through
 * LoadFromString and GetSearchTerms, the other through SetSearchTerms and SaveToString, and a
 * parser object needs a document from LoadFromString or SetSearchTerms before it can give anything
 * out. The tests turn expressions into a short text with Describe, so that whole trees compare as
 * strings. They cover accepted and refused input, round trips, the dropping of empty parts, and
 * characters that XML does not allow.
 */
#include "OxSearchTermsXmlParser.h"

#include <gtest/gtest.h>

namespace {

// The expression in a short form: groups joined by " | ", criteria by " & ",
// a factor as field:condition:caField:value, a nested expression in brackets.
QString Describe(const TOxCvReposSearchExpression& list)
{
    // Calls itself for nested expressions, so brackets show the depth. No group at all and a
    // single empty group both give an empty text, while two empty groups would give " | ".
    QStringList groups;
    for (int i = 0; i < list.GetCount(); ++i) {
        QStringList criteria;
        const TOxCvReposSearchTermGroup& group = *list.GetItem(i);
        for (int j = 0; j < group.GetCount(); ++j) {
            const TOxCvReposSearchCriterium& c = *group.GetItem(j);
            // Empty texts keep their colons, so field 1 with condition 2 gives "1:2::". The two
            // strings go into one arg() call on purpose: put in one after the other, a "%4" inside
            // CAField would be replaced by the value.
            criteria << (c.IsNested ? QLatin1Char('(') + Describe(c.Nested) + QLatin1Char(')')
                                    : QStringLiteral("%1:%2:%3:%4")
                                          .arg(c.Simple.Field)
                                          .arg(c.Simple.Condition)
                                          .arg(c.Simple.CAField, c.Simple.Value));
        }
        groups << criteria.join(QStringLiteral(" & "));
    }
    return groups.join(QStringLiteral(" | "));
}

struct ParseCase {
    // Also becomes part of the test's name, so it must not be empty and must stay distinct after
    // the characters are replaced.
    const char* Name;
    const char* Xml;
    // The expression read, or the start of the error message.
    const char* Expected;
    // Decides how Expected is used: the full description when false, the beginning of the
    // exception's message when true.
    bool Fails;
};

class SearchTermsParsing : public ::testing::TestWithParam<ParseCase> { };

// Both calls stand in one try because either may refuse: LoadFromString rejects broken XML and a
// wrong root name, GetSearchTerms rejects content that does not form an expression.
TEST_P(SearchTermsParsing, ReadsOrRefuses)
{
    const ParseCase& c = GetParam();
    TOxSearchTermsXmlParser parser;
    TOxCvReposSearchExpression list;
    try {
        parser.LoadFromString(QString::fromUtf8(c.Xml));
        parser.GetSearchTerms(list);
        // Reached only when nothing was thrown, so a case that should fail is reported here.
        EXPECT_FALSE(c.Fails) << c.Name;
        EXPECT_EQ(Describe(list).toStdString(), c.Expected) << c.Name;
    } catch (const EOxSearchTermsXmlParserException& error) {
        EXPECT_TRUE(c.Fails) << c.Name << ": " << error.Message().toStdString();
        EXPECT_TRUE(error.Message().startsWith(QString::fromUtf8(c.Expected))) << error.Message().toStdString();
    }
}

// The beginning of the message shared by the cases whose XML is well formed but whose content is
// refused.
const char* const NotSearchData = "TOxSearchTermsXmlParser.GetSearchTerms: The XML content is not holding";

// Field 33 is read and field 34 refused, and a condition must be present and a number that is not
// negative. An empty text counts as an empty expression, while an unclosed root is an error. In
// "nested groups" the first term holds a factor and an expression of two terms, which gives
// "1:2::a & (3:4:: | 5:6::)", and the second term follows after " | ".
INSTANTIATE_TEST_SUITE_P(Table, SearchTermsParsing,
    ::testing::Values(ParseCase { "empty text", "", "", false },
        ParseCase { "empty root", "<SearchTerms/>", "", false },
        ParseCase { "empty term", "<SearchTerms><SearchTerm/></SearchTerms>", "", false },
        ParseCase {
            "term with only a comment", "<SearchTerms><SearchTerm><!-- x --></SearchTerm></SearchTerms>", "", false },
        ParseCase { "factor without texts",
            "<SearchTerms><SearchTerm><SearchFactor Field=\"1\" Condition=\"2\"/></SearchTerm></SearchTerms>",
            "1:2::", false },
        ParseCase { "white space and comments between factors",
            "<SearchTerms>\n <SearchTerm>\n  <SearchFactor Field=\"33\" Condition=\"27\" CAField=\"c\" Value=\"v\"/>\n"
            "  <!-- note -->\n  <SearchFactor Field=\"0\" Condition=\"0\"/>\n </SearchTerm>\n</SearchTerms>",
            "33:27:c:v & 0:0::", false },
        ParseCase { "nested groups",
            "<SearchTerms><SearchTerm><SearchFactor Field=\"1\" Condition=\"2\" Value=\"a\"/><SearchTerms>"
            "<SearchTerm><SearchFactor Field=\"3\" Condition=\"4\"/></SearchTerm><SearchTerm>"
            "<SearchFactor Field=\"5\" Condition=\"6\"/></SearchTerm></SearchTerms></SearchTerm>"
            "<SearchTerm><SearchFactor Field=\"7\" Condition=\"8\"/></SearchTerm></SearchTerms>",
            "1:2::a & (3:4:: | 5:6::) | 7:8::", false },
        ParseCase { "field 34",
            "<SearchTerms><SearchTerm><SearchFactor Field=\"34\" Condition=\"0\"/></SearchTerm></SearchTerms>",
            NotSearchData, true },
        ParseCase { "negative condition",
            "<SearchTerms><SearchTerm><SearchFactor Field=\"1\" Condition=\"-1\"/></SearchTerm></SearchTerms>",
            NotSearchData, true },
        ParseCase { "missing condition",
            "<SearchTerms><SearchTerm><SearchFactor Field=\"1\"/></SearchTerm></SearchTerms>", NotSearchData, true },
        ParseCase { "condition not a number",
            "<SearchTerms><SearchTerm><SearchFactor Field=\"1\" Condition=\"x\"/></SearchTerm></SearchTerms>",
            NotSearchData, true },
        ParseCase { "unknown element in a term", "<SearchTerms><SearchTerm><Something/></SearchTerm></SearchTerms>",
            NotSearchData, true },
        ParseCase { "lower-case root", "<searchterms/>",
            "TOxSearchTermsXmlParser.LoadFromString: Invalid node name (searchterms)", true },
        ParseCase { "no XML", "<SearchTerms>", "TOxSearchTermsXmlParser.LoadFromString", true }),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "field 34"
        // becomes "field_34". The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name;
        for (const char* p = info.param.Name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(SearchTermsXmlParser, NestedGroupsRoundTrip)
{
    const QString xml = QStringLiteral(
        "<SearchTerms><SearchTerm><SearchFactor Field=\"18\" Condition=\"10\" CAField=\"{T}\" Value=\"1;5\"/>"
        "<SearchTerms><SearchTerm><SearchFactor Field=\"3\" Condition=\"4\"/></SearchTerm></SearchTerms>"
        "</SearchTerm></SearchTerms>");
    TOxSearchTermsXmlParser parser;
    parser.LoadFromString(xml);
    TOxCvReposSearchExpression list;
    parser.GetSearchTerms(list);

    // Writing and reading again use new parser objects, so nothing kept from the first reading can
    // help the result.
    TOxSearchTermsXmlParser writer;
    writer.SetSearchTerms(list);
    QString written;
    writer.SaveToString(written);
    EXPECT_TRUE(written.startsWith(QStringLiteral("<?xml version=\"1.0\"?>")));
    TOxSearchTermsXmlParser reader;
    reader.LoadFromString(written);
    TOxCvReposSearchExpression again;
    reader.GetSearchTerms(again);
    EXPECT_EQ(Describe(again), Describe(list));
    // Compared with a fixed text as well, since the check above would also pass if both readings
    // had lost the same part.
    EXPECT_EQ(Describe(again), QStringLiteral("18:10:{T}:1;5 & (3:4::)"));
    // A factor read without texts writes both, empty.
    EXPECT_TRUE(written.contains(QStringLiteral("CAField=\"\"")));
}

TEST(SearchTermsXmlParser, EmptyGroupsAndNestedCriteriaAreNotWritten)
{
    // Builds two groups that hold no factor: one without criteria, and one whose only criterium is
    // nested and has an empty expression.
    TOxCvReposSearchExpression list;
    list.Add(new TOxCvReposSearchTermGroup);
    auto* group = new TOxCvReposSearchTermGroup;
    auto* nested = new TOxCvReposSearchCriterium;
    nested->IsNested = true;
    group->Add(nested);
    list.Add(group);
    TOxSearchTermsXmlParser writer;
    writer.SetSearchTerms(list);
    QString written;
    writer.SaveToString(written);
    // The tags counted below include their closing bracket, so the root element "SearchTerms" is
    // not taken for a term.
    EXPECT_FALSE(written.contains(QStringLiteral("SearchFactor")));
    // A group whose only criterium writes nothing writes nothing either.
    EXPECT_EQ(written.count(QStringLiteral("<SearchTerm>")) + written.count(QStringLiteral("<SearchTerm/>")), 0);
}

// Lets exceptions from either call pass, which the test of refused characters relies on.
QString Saved(const TOxCvReposSearchExpression& list)
{
    TOxSearchTermsXmlParser writer;
    writer.SetSearchTerms(list);
    QString text;
    writer.SaveToString(text);
    return text;
}

// One pass through reader and writer. The result may differ from the input, because empty terms
// and nested expressions without factors are dropped on the way.
QString Resaved(const QString& xml)
{
    TOxSearchTermsXmlParser reader;
    reader.LoadFromString(xml);
    TOxCvReposSearchExpression list;
    reader.GetSearchTerms(list);
    return Saved(list);
}

// A saved expression read and saved again is the same text: empty groups and
// nested expressions without factors never shift the nesting by a level.
TEST(SearchTermsXmlParser, ASavedExpressionSavesUnchanged)
{
    // Put in place of %1 in the cases below; Describe shows it as "1:2::a".
    const char* const factor = "<SearchFactor Field=\"1\" CAField=\"\" Condition=\"2\" Value=\"a\"/>";
    // Xml is the text read first, and Expected describes what is left after it has been saved
    // once. In the three-deep case the innermost term is empty, so each level around it has
    // nothing to write and only the factor remains. In "factor deep inside" the outer levels hold
    // nothing but an expression, yet they stay, as the double brackets show.
    const struct {
        const char* Name;
        QString Xml;
        QString Expected;
    } cases[] = {
        { "empty term beside a factor",
            QStringLiteral("<SearchTerms><SearchTerm/><SearchTerm>%1</SearchTerm></SearchTerms>").arg(factor),
            QStringLiteral("1:2::a") },
        { "term holding an empty nested expression",
            QStringLiteral("<SearchTerms><SearchTerm><SearchTerms/></SearchTerm><SearchTerm>%1</SearchTerm>"
                           "</SearchTerms>")
                .arg(factor),
            QStringLiteral("1:2::a") },
        { "nested expression of empty terms, three deep",
            QStringLiteral("<SearchTerms><SearchTerm>%1<SearchTerms><SearchTerm><SearchTerms><SearchTerm/>"
                           "</SearchTerms></SearchTerm></SearchTerms></SearchTerm></SearchTerms>")
                .arg(factor),
            QStringLiteral("1:2::a") },
        { "factor deep inside",
            QStringLiteral("<SearchTerms><SearchTerm><SearchTerms><SearchTerm><SearchTerms><SearchTerm>%1"
                           "</SearchTerm></SearchTerms></SearchTerm></SearchTerms></SearchTerm></SearchTerms>")
                .arg(factor),
            QStringLiteral("((1:2::a))") },
        { "nothing at all", QStringLiteral("<SearchTerms><SearchTerm><SearchTerms/></SearchTerm></SearchTerms>"),
            QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString first = Resaved(c.Xml);
        // Compares the second save with the first, not with the input, since the input may hold
        // empty parts that the first save removes.
        EXPECT_EQ(Resaved(first).toStdString(), first.toStdString());
        TOxSearchTermsXmlParser reader;
        reader.LoadFromString(first);
        TOxCvReposSearchExpression list;
        reader.GetSearchTerms(list);
        // Needed beside the comparison above, which would also hold if saving lost everything. The
        // null QString of the last case equals an empty text.
        EXPECT_EQ(Describe(list), c.Expected);
    }
}

// Characters XML cannot carry are refused when the expression is saved, with
// the character and the text named; tab, line feed and carriage return and
// everything else come back as they were.
TEST(SearchTermsXmlParser, ValuesXmlCannotCarryAreRefusedOnSave)
{
    const struct {
        QString Value;
        const char* Named; // empty: saved and read back unchanged
    } cases[] = {
        { QStringLiteral("a\u0001b"), "U+0001 at position 2" },
        { QString(QChar(0)) + u'x', "U+0000 at position 1" },
        { QStringLiteral("x\u0008"), "U+0008" },
        { QStringLiteral("\u000B"), "U+000B" },
        { QStringLiteral("\u000C"), "U+000C" },
        { QStringLiteral("\u001F"), "U+001F" },
        { QStringLiteral("x\uFFFE"), "U+FFFE" },
        { QStringLiteral("\uFFFF"), "U+FFFF" },
        { QString(QChar(0xD800)) + u'x', "U+D800" },
        { QString(u'x') + QChar(0xDC00), "U+DC00" },
        { QStringLiteral("tab\there"), "" },
        { QStringLiteral("two\nlines\r\nand CR\r"), "" },
        { QStringLiteral("  <&>\"' ]]> "), "" },
        { QStringLiteral("\u00A0\uFFFD\U0001F600\u2028"), "" },
    };
    for (const auto& c : cases) {
        // The label is the value's UTF-8 in hex, because many of these characters cannot be seen
        // in test output.
        SCOPED_TRACE(c.Value.toUtf8().toHex().toStdString());
        // Each value is tried in both texts of a factor, since the message has to say which of the
        // two holds the character.
        for (const bool inCAField : { false, true }) {
            TOxCvReposSearchExpression list;
            auto* group = new TOxCvReposSearchTermGroup;
            auto* factor = new TOxCvReposSearchCriterium;
            // The order is field, custom attribute, condition, value. The text not under test gets
            // plain content, so a refusal can only come from the other one.
            factor->Simple = { 18, inCAField ? c.Value : QStringLiteral("t"), 2, inCAField ? QString() : c.Value };
            group->Add(factor);
            list.Add(group);
            // A text in Named means the save must fail, and the loop then goes on without reading
            // anything back.
            if (*c.Named) {
                try {
                    Saved(list);
                    ADD_FAILURE() << "saved";
                } catch (const EOxSearchTermsXmlParserException& error) {
                    EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Named))) << error.Message().toStdString();
                    EXPECT_TRUE(error.Message().contains(
                        inCAField ? QStringLiteral("custom attribute") : QStringLiteral("the value")))
                        << error.Message().toStdString();
                }
                continue;
            }
            TOxSearchTermsXmlParser reader;
            reader.LoadFromString(Saved(list));
            TOxCvReposSearchExpression read;
            reader.GetSearchTerms(read);
            // Stops the test if the group was lost, because the next lines reach into the first
            // one.
            ASSERT_EQ(read.GetCount(), 1);
            // An XML reader turns a raw tab or line break in an attribute into a space, so these
            // values come back unchanged only if the writer has escaped them.
            EXPECT_EQ(read.GetItem(0)->GetItem(0)->Simple.Value, factor->Simple.Value);
            EXPECT_EQ(read.GetItem(0)->GetItem(0)->Simple.CAField, factor->Simple.CAField);
        }
    }
}

// Earlier builds wrote such characters as they were; their text is read with
// U+FFFD in their place instead of failing as a whole.
TEST(SearchTermsXmlParser, TextsEarlierBuildsWroteWithControlCharactersAreRead)
{
    // Reading is more lenient than saving: each forbidden character becomes one U+FFFD and the
    // rest of the value stays, so four characters remain four. U+FFFD itself may be saved, so an
    // expression read this way can be written again.
    TOxSearchTermsXmlParser reader;
    reader.LoadFromString(QStringLiteral("<?xml version=\"1.0\"?><SearchTerms><SearchTerm><SearchFactor Field=\"1\" "
                                         "CAField=\"\" Condition=\"2\" Value=\"a\u0001b\uFFFF\"/></SearchTerm>"
                                         "</SearchTerms>"));
    TOxCvReposSearchExpression list;
    reader.GetSearchTerms(list);
    EXPECT_EQ(Describe(list), QStringLiteral("1:2::a\uFFFDb\uFFFD"));
}

// A parser that was given nothing is not the same as one that loaded an empty text: the latter
// answers an empty expression, as the table's first case shows, while here both calls throw.
TEST(SearchTermsXmlParser, WithoutADocumentBothReadersRefuse)
{
    TOxSearchTermsXmlParser parser;
    TOxCvReposSearchExpression list;
    QString text;
    EXPECT_THROW(parser.GetSearchTerms(list), EOxSearchTermsXmlParserException);
    EXPECT_THROW(parser.SaveToString(text), EOxSearchTermsXmlParserException);
}

} // namespace
