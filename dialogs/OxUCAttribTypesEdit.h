#pragma once

#include "OxUCvCAttributes.h"
#include "OxUCvCommaText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TOxAllRepositoriesContext;
class TOxCAttribTypesMgr;
class TOxInfoSvcs;

// Compares two stored value texts of one value type as values: texts
// without regard to case, numbers as numbers, dates and times in time order.
int OxCompareCAttribValues(quint8 valueType, const QString& a, const QString& b);

// The allowed values of one attribute type as the list editor keeps them:
// stored texts, sorted by value, no two equal.
class TOxCAttribValueList {
public:
    explicit TOxCAttribValueList(quint8 valueType)
        : FValueType(valueType)
    {
    }

    quint8 ValueType() const { return FValueType; }
    void SetValues(const QString& commaText);
    // Every row's stored text, also empty ones.
    QString GetValues() const { return OxGetCommaText(FValues); }
    const QStringList& Values() const { return FValues; }
    QString DisplayText(int row) const;
    // False when the value shows as nothing or an equal value is listed.
    bool Add(const QVariant& value);
    void Remove(QList<int> rows);

private:
    void Sort();

    quint8 FValueType;
    QStringList FValues;
};

// One row of the types list and what is pending for it.
struct TOxAttribRec {
    QString Id;
    quint8 ValueType = 0;
    bool IsNew = false;
    bool IsModified = false;
    quint8 RestrictValues = 0;
    QString RestrictedValues;
};

struct TOxCAttribTypeRow {
    QString Name;
    int SetCount = 0;
    QString UsedInSets;
    TOxAttribRec Rec;
};

// The rules of the attribute types dialog without its screen: the rows of
// one repository's types with their pending new, renamed, edited and removed
// entries, applied together.
class TOxCAttribTypesList {
public:
    // Raises the command error 300 without information services.
    TOxCAttribTypesList(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCAttribTypesList();

    // Ids the caller does not want listed (selection mode); never deleted.
    QStringList ExcludedIds;

    void Load();
    int Count() const { return int(FRows.size()); }
    TOxCAttribTypeRow* Row(int index) const { return FRows.at(size_t(index)).get(); }
    int IndexOf(const TOxCAttribTypeRow* row) const;
    QStringList Names() const;
    // Whether no row but the given one has the name, without regard to case.
    bool NameIsFree(const QString& name, const TOxCAttribTypeRow* except) const;

    TOxCAttribTypeRow* AddNew(const QString& name, quint8 valueType);
    // Trims the name; refuses an empty or taken one with message 1518.
    bool Rename(TOxCAttribTypeRow* row, const QString& name);
    void Edit(TOxCAttribTypeRow* row, const QString& name, bool restrictValues, const QString& restrictedValues);
    // Asks 1514 or 1515 first; false when the user says No.
    bool ConfirmAndRemove(const QList<TOxCAttribTypeRow*>& rows);

    // Removed types leave every set and go, new ones are made, renamed and
    // edited ones change; then the main context commits. Answers the ids of
    // the selected rows (new rows with their new ids).
    QStringList Apply(const QList<TOxCAttribTypeRow*>& selected);

private:
    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    std::unique_ptr<TOxCAttribTypesMgr> FTypes;
    std::vector<std::unique_ptr<TOxCAttribTypeRow>> FRows;
    // What the list showed at opening: only these can be deleted by Apply,
    // so a type another user adds meanwhile survives.
    QStringList FLoadedIds;
};

// "The name must be unique and not blank" (1518).
QString OxCAttribNameNotUniqueText();
// Asks the singular question for one row, the plural one (its "%d" the
// count) for several; true on Yes.
bool OxConfirmRowRemoval(
    int count, quint16 singularId, const QString& singular, quint16 pluralId, const QString& plural);
