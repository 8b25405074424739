#include "OxSearchTermsXmlParser.h"

#include <gtest/gtest.h>

namespace {

// The expression in a short form: groups joined by " | ", criteria by " & ",
// a factor as field:condition:caField:value, a nested expression in brackets.
QString Describe(const TOxCvReposSearchExpression& list)
{
    QStringList groups;
    for (int i = 0; i < list.GetCount(); ++i) {
        QStringList criteria;
        const TOxCvReposSearchTermGroup& group = *list.GetItem(i);
        for (int j = 0; j < group.GetCount(); ++j) {
            const TOxCvReposSearchCriterium& c = *group.GetItem(j);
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
    const char* Name;
    const char* Xml;
    // The expression read, or the start of the error message.
    const char* Expected;
    bool Fails;
};

class SearchTermsParsing : public ::testing::TestWithParam<ParseCase> { };

TEST_P(SearchTermsParsing, ReadsOrRefuses)
{
    const ParseCase& c = GetParam();
    TOxSearchTermsXmlParser parser;
    TOxCvReposSearchExpression list;
    try {
        parser.LoadFromString(QString::fromUtf8(c.Xml));
        parser.GetSearchTerms(list);
        EXPECT_FALSE(c.Fails) << c.Name;
        EXPECT_EQ(Describe(list).toStdString(), c.Expected) << c.Name;
    } catch (const EOxSearchTermsXmlParserException& error) {
        EXPECT_TRUE(c.Fails) << c.Name << ": " << error.Message().toStdString();
        EXPECT_TRUE(error.Message().startsWith(QString::fromUtf8(c.Expected))) << error.Message().toStdString();
    }
}

const char* const NotSearchData = "TOxSearchTermsXmlParser.GetSearchTerms: The XML content is not holding";

INSTANTIATE_TEST_SUITE_P(Table, SearchTermsParsing,
    ::testing::Values(ParseCase { "empty text", "", "", false },
        ParseCase { "empty root", "<SearchTerms/>", "", false },
        ParseCase { "empty term", "<SearchTerms><SearchTerm/></SearchTerms>", "", false },
        ParseCase { "term with only a comment", "<SearchTerms><SearchTerm><!-- x --></SearchTerm></SearchTerms>", "",
            false },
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
        ParseCase { "unknown element in a term",
            "<SearchTerms><SearchTerm><Something/></SearchTerm></SearchTerms>", NotSearchData, true },
        ParseCase { "lower-case root", "<searchterms/>",
            "TOxSearchTermsXmlParser.LoadFromString: Invalid node name (searchterms)", true },
        ParseCase { "no XML", "<SearchTerms>", "TOxSearchTermsXmlParser.LoadFromString", true }),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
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
    EXPECT_EQ(Describe(again), QStringLiteral("18:10:{T}:1;5 & (3:4::)"));
    // A factor read without texts writes both, empty.
    EXPECT_TRUE(written.contains(QStringLiteral("CAField=\"\"")));
}

TEST(SearchTermsXmlParser, EmptyGroupsAndNestedCriteriaAreNotWritten)
{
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
    EXPECT_FALSE(written.contains(QStringLiteral("SearchFactor")));
    EXPECT_EQ(written.count(QStringLiteral("<SearchTerm>")) + written.count(QStringLiteral("<SearchTerm/>")), 1);
}

TEST(SearchTermsXmlParser, WithoutADocumentBothReadersRefuse)
{
    TOxSearchTermsXmlParser parser;
    TOxCvReposSearchExpression list;
    QString text;
    EXPECT_THROW(parser.GetSearchTerms(list), EOxSearchTermsXmlParserException);
    EXPECT_THROW(parser.SaveToString(text), EOxSearchTermsXmlParserException);
}

} // namespace
