/*
 * Checks the rules behind the advanced search criteria without opening a repository: the
 * conditions and defaults of a field, the checking and storing of typed values, the rows of the
 * criteria list, the highlighted words and the error texts. Small helpers build a criteria tree,
 * in which groups are joined by OR and the criteria of a group by AND, and others turn trees and
 * rows into short strings. The row tests edit one list step by step and compare its whole text
 * after an edit, so each step depends on the ones before it.
 */
#include "OxTestSupport.h"
#include "OxUAdvSearchCriteria.h"
#include "OxUCvServices.h"

#include <gtest/gtest.h>

namespace {

TOxCvReposSearchSimpleCriterium Crit(quint8 field, const char* value, quint8 condition = OxAdvCondContains)
{
    return { field, QString(), condition, QString::fromUtf8(value) };
}

TOxCvReposSearchCriterium* Simple(const TOxCvReposSearchSimpleCriterium& simple)
{
    auto* criterium = new TOxCvReposSearchCriterium;
    criterium->Simple = simple;
    return criterium;
}

TOxCvReposSearchTermGroup* Group(std::initializer_list<TOxCvReposSearchCriterium*> criteria)
{
    auto* group = new TOxCvReposSearchTermGroup;
    for (TOxCvReposSearchCriterium* criterium : criteria)
        group->Add(criterium);
    return group;
}

// IsNested must be set along with the groups: Shape goes by that flag when it chooses between the
// nested groups and the simple value.
TOxCvReposSearchCriterium* Nested(std::initializer_list<TOxCvReposSearchTermGroup*> groups)
{
    auto* criterium = new TOxCvReposSearchCriterium;
    criterium->IsNested = true;
    for (TOxCvReposSearchTermGroup* group : groups)
        criterium->Nested.Add(group);
    return criterium;
}

// The shape as text: groups joined by "|", criteria by "&", values as written.
QString Shape(const TOxCvReposSearchExpression& list)
{
    QStringList groups;
    for (int g = 0; g < list.GetCount(); ++g) {
        QStringList criteria;
        for (int c = 0; c < list.GetItem(g)->GetCount(); ++c) {
            const TOxCvReposSearchCriterium* criterium = list.GetItem(g)->GetItem(c);
            // A nested criterium is written by recursion and set in brackets, so (A AND (B OR C))
            // OR D comes out as "(A&(B|C))|D".
            criteria << (criterium->IsNested ? u'(' + Shape(criterium->Nested) + u')' : criterium->Simple.Value);
        }
        groups << criteria.join(u'&');
    }
    return groups.join(u'|');
}

// Writes the rows from top to bottom, each with the join that leads to the next member behind it:
// "A AND, B" is two rows, the first joined to the second by AND.
QString RowsText(const TOxAdvSearchRows& rows)
{
    QStringList parts;
    for (const TOxAdvSearchRow& row : rows.Rows) {
        QString part = row.Kind == arkOpen ? QStringLiteral("(")
            : row.Kind == arkClose         ? QStringLiteral(")")
                                           : row.Criterium.Value;
        if (!row.JoinOp.isEmpty())
            part += u' ' + row.JoinOp;
        parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

TEST(AdvSearchFields, EachFieldOffersItsConditionSetAndDefault)
{
    OxEnsureCoreApplication();
    // The sets are compared as lists, so the order in which the conditions are offered counts as
    // well.
    const QList<quint8> body = AdvSearchConditionSet(OxAdvFieldBody);
    EXPECT_FALSE(body.contains(OxAdvCondEquals));
    EXPECT_EQ(body, (QList<quint8> { 2, 3, 4, 5 }));
    for (const int field : { 1, 3, 24 })
        EXPECT_TRUE(AdvSearchConditionSet(field).contains(OxAdvCondEquals)) << field;
    EXPECT_EQ(AdvSearchConditionSet(OxAdvFieldKeyword), QList<quint8> { OxAdvCondEquals });
    for (const int field : { 17, 32 })
        EXPECT_FALSE(AdvSearchConditionSet(field).contains(4)) << field;
    EXPECT_EQ(AdvSearchConditionSet(4).size(), 24);
    EXPECT_EQ(AdvSearchDefaultCondition(4), 14);
    EXPECT_EQ(AdvSearchDefaultCondition(18), OxAdvCondYes);
    EXPECT_EQ(AdvSearchDefaultValue(OxAdvFieldImportance), QStringLiteral("Normal"));
    EXPECT_EQ(ConditionMenuText(9), QStringLiteral("greater than or equals (on or after)"));
    EXPECT_EQ(ConditionToStr(9), QStringLiteral("is greater than or equals (on or after)"));
    EXPECT_EQ(FieldNameToStr(20, QStringLiteral("Due")), QStringLiteral("Due"));
    EXPECT_EQ(FieldNameToStr(33, QString()), QStringLiteral("Keyword"));
    // 33 is a known field and 34 is not: an unknown number raises instead of giving an empty name,
    // and the same holds for condition and value type numbers.
    EXPECT_THROW(FieldNameToStr(34, QString()), EOxCmdHException);
    EXPECT_THROW(ConditionToStr(28), EOxCmdHException);
    EXPECT_EQ(AdvSearchFieldOfCAttribValueType(3), 21);
    EXPECT_THROW(AdvSearchFieldOfCAttribValueType(8), EOxCmdHException);
    // Conditions 0 to 3 and 6 to 10 need a value; 4, 5 and those from 11 up do not. The default of
    // field 4, condition 14, is thus complete without a value.
    for (int condition = 0; condition <= OxAdvCondMax; ++condition)
        EXPECT_EQ(AdvSearchConditionTakesValue(condition), condition < 4 || (condition >= 6 && condition <= 10))
            << condition;
}

TEST(AdvSearchValues, CheckingAndStoringFollowTheLocaleAndTheTimeZone)
{
    OxEnsureCoreApplication();
    // In this notation the sign is reversed: UTC-2 is two hours ahead of UTC, so 10:30 local time
    // is stored as 08:30.
    TOxScopedTimeZone zone("UTC-2");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct TCase {
        const char* Name;
        QLocale Locale;
        int Field;
        int Condition;
        const char* Value;
        bool Valid;
        const char* Stored;
        const char* Message;
    };
    // The locale decides how a number reads. "1,000" is one thousand in the US locale and fails
    // only on the 0 to 100 range of field 15, while the German locale refuses it as a format and
    // takes "1.000" as 1000. Field 4 is converted to UTC; field 12 keeps the time as typed.
    const TCase cases[] = {
        { "percent with a thousand separator", us, 15, 0, "1,000", false, "",
            "The value must be a number between 0 and 100" },
        { "percent between", us, 15, 10, "10 AND 20", true, "10 and 20", "" },
        { "between without a second value", us, 15, 10, "10 and", false, "",
            "The value specified must be in the form: <value1> and <value2>" },
        { "percent not a number", us, 15, 0, "ten", false, "", "Value (ten) is not in correct format." },
        { "german comma is no thousand separator", de, 19, 0, "1,000", false, "",
            "Value (1,000) is not in correct format." },
        { "german thousand separator", de, 19, 0, "1.000", true, "1000", "" },
        { "item creation date to UTC", us, 4, 0, "3/14/2026 10:30 AM", true, "2026-03-14 08:30:00", "" },
        { "start date as typed", us, 12, 0, "3/14/2026 10:30 AM", true, "2026-03-14 10:30:00", "" },
        { "german date", de, 20, 0, "14.03.2026", true, "2026-03-14", "" },
        { "time attribute", de, 25, 0, "10:30", true, "10:30:00", "" },
        { "no date", us, 5, 0, "tomorrowish", false, "", "Value (tomorrowish) is not in correct format." },
        { "importance by name", us, 32, 0, "high", true, "2", "" },
        { "status not a level", us, 16, 0, "Sleeping", false, "",
            "The value for Status must be one of \"Not started\", \"In progress\", \"Blocked\", \"Deferred\", "
            "\"Cancelled\", \"Completed\"" },
        { "money with currency", us, 23, 0, "$1,234.50", true, "1234.50", "" },
        { "text trimmed", us, 1, 2, "  apple pie \t", true, "apple pie", "" },
        { "empty value", us, 1, 2, "   ", false, "", "You must enter a value to search for." },
        { "no value needed", us, 4, 14, "", true, "", "" },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        QString value = QString::fromUtf8(row.Value);
        QString message;
        const bool valid = ValidateCriterium(row.Field, row.Condition, value, row.Locale, message);
        EXPECT_EQ(valid, row.Valid) << message.toStdString();
        // Compared for accepted values too, where the message has to be empty.
        EXPECT_EQ(message, QString::fromUtf8(row.Message));
        // A refused value has no stored form to compare.
        if (!valid)
            continue;
        QString stored;
        ASSERT_TRUE(EncodeValue(row.Field, row.Condition, value, row.Locale, stored, message));
        EXPECT_EQ(stored, QString::fromUtf8(row.Stored));
    }
    // The list shows a stored UTC time in local time again.
    EXPECT_EQ(DisplayValue(4, 0, QStringLiteral("2026-03-14 08:30:00"), us), QStringLiteral("3/14/2026 10:30:00 AM"));
    QString message;
    QString none;
    // The value is empty in both calls, yet the message is about the field or the condition: these
    // are looked at before the value.
    EXPECT_FALSE(ValidateCriterium(-1, 0, none, us, message));
    EXPECT_EQ(message, QStringLiteral("Error determining search field."));
    EXPECT_FALSE(ValidateCriterium(1, -1, none, us, message));
    EXPECT_EQ(message, QStringLiteral("Error determining search condition."));
}

TEST(AdvSearchRows, NestedCriteriaComeBackUnchangedThroughTheRows)
{
    OxEnsureCoreApplication();
    // (A AND (B OR C)) OR D
    TOxCvReposSearchExpression list;
    // The inner OR needs two groups of one criterium each, because criteria within one group are
    // joined by AND.
    list.Add(Group({ Nested({ Group(
        { Simple(Crit(1, "A")), Nested({ Group({ Simple(Crit(1, "B")) }), Group({ Simple(Crit(1, "C")) }) }) }) }) }));
    list.Add(Group({ Simple(Crit(1, "D")) }));
    TOxAdvSearchRows rows;
    // Four criteria and two pairs of brackets make eight rows. The join of a bracketed part stands
    // on its closing row, and a row directly before a closing bracket has none.
    EXPECT_EQ(rows.InsertCriteria(0, list), 8);
    EXPECT_EQ(RowsText(rows), QStringLiteral("(, A AND, (, B OR, C, ), ) OR, D"));
    TOxCvReposSearchExpression built;
    rows.BuildCriteriaList(built);
    EXPECT_EQ(Shape(built), QStringLiteral("(A&(B|C))|D"));
    EXPECT_EQ(Shape(built), Shape(list));

    // Normalising changes nothing here; join choices follow the rules.
    rows.NormalizeJoinOps();
    EXPECT_EQ(RowsText(rows), QStringLiteral("(, A AND, (, B OR, C, ), ) OR, D"));
    // A join can be chosen only where another member follows on the same level. Row 0 opens a
    // bracket, row 4 is the last inside one and row 7 ends the list; row 6 closes the bracket
    // before D.
    EXPECT_FALSE(rows.CanSetJoinOp(0));
    EXPECT_FALSE(rows.CanSetJoinOp(4));
    EXPECT_TRUE(rows.CanSetJoinOp(6));
    EXPECT_FALSE(rows.CanSetJoinOp(7));
    // True chooses AND. The outer OR was what split the list into two groups, so D now falls into
    // the same group as the nested criterium.
    rows.SetJoinOp(6, true);
    // The expression still holds the earlier result; building replaces it and does not append.
    rows.BuildCriteriaList(built);
    EXPECT_EQ(Shape(built), QStringLiteral("(A&(B|C))&D"));
}

TEST(AdvSearchRows, InsertDeleteAndMoveKeepBracketsAndJoins)
{
    OxEnsureCoreApplication();
    TOxAdvSearchRows rows;
    // Position -1 appends. With no join given, AND is filled in as soon as another row follows.
    rows.InsertCriterium(-1, Crit(1, "A"), QString());
    rows.InsertCriterium(-1, Crit(1, "B"), QString());
    // Before the selected row.
    rows.InsertCriterium(1, Crit(1, "X"), QString());
    EXPECT_EQ(RowsText(rows), QStringLiteral("A AND, X AND, B"));
    // Position 3 is just past the last row, so the empty pair goes to the end and B gets a join to
    // it.
    rows.InsertSubExpr(3);
    EXPECT_EQ(RowsText(rows), QStringLiteral("A AND, X AND, B AND, (, )"));
    // An empty pair cannot be turned inside out.
    EXPECT_FALSE(rows.CanMoveDown({ 3 }));
    EXPECT_FALSE(rows.CanMoveUp({ 4 }));
    // The OR asked for is not kept, since C lands directly before the closing bracket and has
    // nothing to be joined to.
    rows.InsertCriterium(4, Crit(1, "C"), rows.OrText);
    EXPECT_EQ(RowsText(rows), QStringLiteral("A AND, X AND, B AND, (, C, )"));
    EXPECT_EQ(rows.MatchingBracket(3), 5);
    EXPECT_EQ(rows.MatchingBracket(5), 3);
    EXPECT_EQ(rows.MatchingBracket(4), -1);

    // A ")" cannot move up past its own "(" neighbour; rows move as a block.
    EXPECT_FALSE(rows.CanMoveUp({ 0 }));
    // The closing bracket may move up past C, which leaves C outside an empty pair; in the same
    // way C may move down out of the bracket.
    EXPECT_TRUE(rows.CanMoveUp({ 5 }));
    EXPECT_FALSE(rows.CanMoveDown({ 5 }));
    EXPECT_TRUE(rows.CanMoveDown({ 4 }));
    // The result is the new positions of the moved rows, which lets a caller keep them selected:
    // rows 1 and 2 pass A and become 0 and 1.
    EXPECT_EQ(rows.MoveUp({ 1, 2 }), (QList<int> { 0, 1 }));
    EXPECT_EQ(RowsText(rows), QStringLiteral("X AND, B AND, A AND, (, C, )"));
    EXPECT_EQ(rows.MoveDown({ 1 }), QList<int> { 2 });
    EXPECT_EQ(RowsText(rows), QStringLiteral("X AND, A AND, B AND, (, C, )"));

    // Deleting a ")" takes its "(" but not the rows between.
    EXPECT_EQ(rows.DeletionRows({ 5 }), (QList<int> { 3, 5 }));
    rows.DeleteRows({ 5 });
    EXPECT_EQ(RowsText(rows), QStringLiteral("X AND, A AND, B AND, C"));
    // C was the last row, so B loses its join when C goes.
    rows.DeleteRows({ 3 });
    EXPECT_EQ(RowsText(rows), QStringLiteral("X AND, A AND, B"));
}

TEST(AdvSearchRows, HighlightTermsAreTheWordsNotExcluded)
{
    OxEnsureCoreApplication();
    TOxAdvSearchRows rows;
    // A quoted phrase stays one term, and the word after NOT is left out because a hit does not
    // contain it.
    rows.InsertCriterium(-1, Crit(0, "\"pie crust\" apple NOT pear"), QString());
    // Not a text field, not equals or contains, or not parseable: nothing.
    rows.InsertCriterium(-1, Crit(15, "50", OxAdvCondEquals), QString());
    rows.InsertCriterium(-1, Crit(1, "plum", 3), QString());
    rows.InsertCriterium(-1, Crit(1, "(unclosed"), QString());
    rows.InsertCriterium(-1, Crit(33, "Fruit", OxAdvCondEquals), QString());
    // The terms keep the order of the rows and are in lower case: the keyword "Fruit" gives
    // "fruit".
    EXPECT_EQ(rows.CollectHighlightTerms(),
        (QStringList { QStringLiteral("pie crust"), QStringLiteral("apple"), QStringLiteral("fruit") }));
}

TEST(AdvSearchErrors, EachCodeHasItsText)
{
    OxEnsureCoreApplication();
    EXPECT_EQ(GetSearchErrorText(2), QStringLiteral("Missing Closing Parenthesis"));
    // Two codes may share one text, and a code without a text gives an empty string instead of
    // raising.
    EXPECT_EQ(GetSearchErrorText(11), GetSearchErrorText(5));
    EXPECT_EQ(GetSearchErrorText(13), QStringLiteral("Invalid search condition"));
    EXPECT_EQ(GetSearchErrorText(6), QString());
}
