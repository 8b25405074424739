#pragma once

#include "OxCvInclude.h"
#include "OxUCvRepository.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// The advanced search's criteria: what each field offers, how a typed value
// is checked and stored, and the rows of the criteria list with their join
// operators and parentheses.

// How a field's value is checked and stored.
enum TOxAdvSearchValueKind : quint8 {
    avkText,
    // Typed in local time, stored in UTC.
    avkDateTimeUtc,
    // Stored as typed.
    avkDateTimeLocal,
    avkDate,
    avkTime,
    avkInteger,
    avkPercent,
    avkFloat,
    avkMoney,
    avkStatus,
    avkPriority,
    avkImportance,
    avkBoolean,
};

constexpr quint8 OxAdvFieldBody = 0;
constexpr quint8 OxAdvFieldTitle = 1;
constexpr quint8 OxAdvFieldPercentComplete = 15;
constexpr quint8 OxAdvFieldImportance = 32;
constexpr quint8 OxAdvFieldKeyword = 33;
constexpr quint8 OxAdvFieldMax = 33;

constexpr quint8 OxAdvCondEquals = 0;
constexpr quint8 OxAdvCondNotEquals = 1;
constexpr quint8 OxAdvCondContains = 2;
constexpr quint8 OxAdvCondBetween = 10;
constexpr quint8 OxAdvCondYes = 12;
constexpr quint8 OxAdvCondMax = 27;

bool IsCAttribSearchField(int field);
TOxAdvSearchValueKind AdvSearchValueKind(int field);
// The conditions the field offers, in the order of the condition menu.
QList<quint8> AdvSearchConditionSet(int field);
// The condition set when the field is picked from the field menu.
quint8 AdvSearchDefaultCondition(int field);
bool AdvSearchConditionTakesValue(int condition);
// The value filled in when the field is picked ("Normal" for Importance).
QString AdvSearchDefaultValue(int field);
// The level names of Importance, Status and Priority, in the order of their
// stored digits; empty for other fields.
QStringList AdvSearchNamedValues(int field);

// The field column: the field's name, the attribute's caption for 18 to 25.
// A code above 33 raises a command error (code 1).
QString FieldNameToStr(int field, const QString& attributeCaption);
// A code above 27 raises a command error (code 1).
QString ConditionToStr(int condition);
// The condition menu's text (its entry for 9 is shorter).
QString ConditionMenuText(int condition);
// The search field of a custom-attribute value type; others raise (code 1).
quint8 AdvSearchFieldOfCAttribValueType(int valueType);

// Checking and storing a typed value. A refusal answers false with the
// message the user is shown.
bool CheckValue(int field, const QString& text, const QLocale& locale, QString& message);
// The whole criterium: value trimmed (written back), "is between" split, the
// named values and CheckValue.
bool ValidateCriterium(int field, int condition, QString& value, const QLocale& locale, QString& message);
// The stored form of a checked value; false when it cannot be encoded.
bool EncodeValue(
    int field, int condition, const QString& text, const QLocale& locale, QString& stored, QString& message);
// What a stored value shows as in the list and in the builder after Edit.
QString DisplayValue(int field, int condition, const QString& stored, const QLocale& locale);

// The texts of the search engine's error codes; empty for others.
QString GetSearchErrorText(int code);

enum TOxAdvSearchRowKind : quint8 { arkCriterium, arkOpen, arkClose };

struct TOxAdvSearchRow {
    TOxAdvSearchRowKind Kind = arkCriterium;
    // Set on criterium rows only.
    TOxCvReposSearchSimpleCriterium Criterium;
    // How the row joins the next one: the localised "AND", "OR", or empty.
    QString JoinOp;
};

// The rows of the criteria list: "(" and ")" rows around a sub-expression's
// rows, each row telling how it joins the next one.
class TOxAdvSearchRows {
public:
    TOxAdvSearchRows();

    QString AndText;
    QString OrText;
    QLocale Locale;

    QList<TOxAdvSearchRow> Rows;

    int Count() const { return int(Rows.size()); }
    void Clear() { Rows.clear(); }
    bool IsAnd(const QString& joinOp) const;

    // The criteria list's shape written out as rows from position on;
    // answers the position after the last row inserted.
    int InsertCriteria(int position, const TOxCvReposSearchExpression& list);
    void InsertCriterium(int position, const TOxCvReposSearchSimpleCriterium& criterium, const QString& joinOp);
    // An empty "(" ")" pair.
    void InsertSubExpr(int position);
    // Every row but the last joins the next: none on "(" rows and before a
    // ")" row, "AND" where nothing was set; the last row joins nothing.
    void NormalizeJoinOps();
    void BuildCriteriaList(TOxCvReposSearchExpression& list) const;

    // The ")" of a "(" row and the "(" of a ")" row, by nesting; -1 for others.
    int MatchingBracket(int row) const;
    // The selection grown by the brackets matching its "(" and ")" rows.
    QList<int> DeletionRows(const QList<int>& selected) const;
    void DeleteRows(const QList<int>& selected);
    bool CanMoveUp(const QList<int>& selected) const;
    bool CanMoveDown(const QList<int>& selected) const;
    // Answer the moved selection.
    QList<int> MoveUp(const QList<int>& selected);
    QList<int> MoveDown(const QList<int>& selected);
    // A join can be chosen on a row that is not the last, not "(" and not
    // followed by ")".
    bool CanSetJoinOp(int row) const;
    void SetJoinOp(int row, bool isAnd);

    QString FieldText(int row) const;
    // The condition's text, a blank and the value's display form.
    QString ConditionText(int row) const;

    // The words and phrases to highlight: equals and contains on text fields,
    // parsed as the search engine parses them, none that NOT excludes.
    QStringList CollectHighlightTerms() const;

private:
    int InsertLevel(int position, const TOxCvReposSearchExpression& list);
    void BuildLevel(int& row, TOxCvReposSearchExpression& list, QString& closingJoin) const;
};
