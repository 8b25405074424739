// Values of saved searches through store, restart and export over the local
// agent: what is stored can always be read back, and what cannot be stored is
// refused when the search is saved.
#include "OxSearchTermsXmlParser.h"
#include "OxUCvSearchItem.h"
#include "support/OxAgentItemTestSupport.h"

namespace {

class SearchItemValuesTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        AgentItemTest::SetUp();
        RegisterCvSearchItemClass();
    }

    static void SetTerms(IOxCvSearchItem& search, const QString& caField, const QString& value)
    {
        TOxCvReposSearchExpression expression;
        auto* group = new TOxCvReposSearchTermGroup;
        auto* factor = new TOxCvReposSearchCriterium;
        factor->Simple = { 18, caField, 2, value };
        group->Add(factor);
        expression.Add(group);
        search.SetSearchTerms(expression);
    }

    // The one factor of the item's expression: its custom-attribute caption and value.
    static QStringList Terms(IOxCvSearchItem& search)
    {
        TOxCvReposSearchExpression expression;
        search.GetSearchTerms(expression);
        if (expression.GetCount() != 1 || expression.GetItem(0)->GetCount() != 1)
            return { QStringLiteral("(%1 groups)").arg(expression.GetCount()) };
        const TOxCvReposSearchSimpleCriterium& simple = expression.GetItem(0)->GetItem(0)->Simple;
        return { simple.CAField, simple.Value };
    }

    // A committed search holding the factor; its id.
    QString NewSearch(const QString& caField, const QString& value)
    {
        const IOxCvItemPtr item
            = NewChild(Get(QString(OxSearchesFolderId)), OxItemTypeSearch, QStringLiteral("Saved %1").arg(++saved));
        SetTerms(dynamic_cast<IOxCvSearchItem&>(*item), caField, value);
        Commit();
        return item->GetId();
    }

    // After a restart, through the services: the factor read back, the factor
    // of the exported element imported into a new item, and what export and
    // import reported.
    void CheckAfterRestart(const QString& id, const QStringList& expected)
    {
        Reopen();
        const auto fetched = Get<IOxCvSearchItem>(id);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(Terms(*fetched), expected);
        errorKinds.clear();
        QDomElement element = Export(*std::dynamic_pointer_cast<IOxCvItem>(fetched));
        const QDomElement own = OxFindDerivedElement(element, QStringLiteral("SearchItem"));
        EXPECT_FALSE(OxFindChildElement(own, QStringLiteral("SearchTerms")).isNull()) << "export left the terms out";
        bool readResult = false;
        const IOxCvItemPtr imported = Import(element, OxItemTypeSearch, &readResult);
        EXPECT_TRUE(readResult);
        EXPECT_EQ(Terms(dynamic_cast<IOxCvSearchItem&>(*imported)), expected);
        EXPECT_TRUE(errorKinds.isEmpty());
    }

    int saved = 0;
};

TEST_F(SearchItemValuesTest, HostileValuesAreRefusedOnSaveAndEverythingStoredReadsBack)
{
    const struct {
        const char* Name;
        QString Value;
        const char* Refused; // the character named in the message; empty: stored
    } cases[] = {
        { "U+0001", QStringLiteral("tax\u0001"), "U+0001" },
        { "U+0000", QString(QChar(0)), "U+0000" },
        { "backspace", QStringLiteral("a\u0008b"), "U+0008" },
        { "vertical tab", QStringLiteral("\u000B"), "U+000B" },
        { "form feed", QStringLiteral("page\u000C"), "U+000C" },
        { "escape", QStringLiteral("\u001B[0m"), "U+001B" },
        { "U+001F", QStringLiteral("\u001F"), "U+001F" },
        { "U+FFFE", QStringLiteral("\uFFFE"), "U+FFFE" },
        { "U+FFFF", QStringLiteral("x\uFFFFy"), "U+FFFF" },
        { "lone surrogate", QString(QChar(0xDBFF)), "U+DBFF" },
        { "tab, LF and CR", QStringLiteral("a\tb\nc\r\nd\r"), "" },
        { "markup", QStringLiteral("<SearchTerm/> & \"'\" ]]>"), "" },
        { "blanks around", QStringLiteral("  both ends  "), "" },
        { "other planes", QStringLiteral("\U0001F600 \u00A0\uFFFD\u2028"), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool inCAField : { false, true }) {
            SCOPED_TRACE(inCAField ? "custom attribute" : "value");
            const QStringList hostile { inCAField ? c.Value : QStringLiteral("Price"),
                inCAField ? QStringLiteral("10") : c.Value };
            if (!*c.Refused) {
                CheckAfterRestart(NewSearch(hostile[0], hostile[1]), hostile);
                continue;
            }
            // A search saved before keeps what it had.
            const QString id = NewSearch(QStringLiteral("Price"), QStringLiteral("kept"));
            auto& search = dynamic_cast<IOxCvSearchItem&>(*Get(id));
            try {
                SetTerms(search, hostile[0], hostile[1]);
                ADD_FAILURE() << "stored without error";
            } catch (const EOxSearchTermsXmlParserException& error) {
                EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Refused))) << error.Message().toStdString();
            }
            // So is raw XML that holds such a character.
            EXPECT_THROW(search.SetSearchTermsXml(QStringLiteral("<SearchTerms><SearchTerm><SearchFactor Field=\"0\" "
                                                                 "Condition=\"2\" Value=\"%1\"/></SearchTerm>"
                                                                 "</SearchTerms>")
                                                      .arg(c.Value)),
                EOxSearchTermsXmlParserException);
            Commit();
            CheckAfterRestart(id, { QStringLiteral("Price"), QStringLiteral("kept") });
        }
    }
}

// A row an earlier build stored with such a character loads after a restart
// and exports whole, the character read as U+FFFD.
TEST_F(SearchItemValuesTest, RowsEarlierBuildsStoredWithControlCharactersLoadAndExport)
{
    const QString id = NewSearch(QStringLiteral("Price"), QStringLiteral("x"));
    TOxCvSearchItemRec rec;
    ASSERT_TRUE(agent->ReadSearchItemRec(session, id, rec));
    rec.SearchTermsXmlString
        = QStringLiteral("<?xml version=\"1.0\"?><SearchTerms><SearchTerm><SearchFactor "
                         "Field=\"18\" CAField=\"Pri\u0002ce\" Condition=\"2\" Value=\"a\u0001b\"/>"
                         "</SearchTerm></SearchTerms>");
    agent->WriteSearchItemRec(session, rec);
    CheckAfterRestart(id, { QStringLiteral("Pri\uFFFDce"), QStringLiteral("a\uFFFDb") });
}

} // namespace
