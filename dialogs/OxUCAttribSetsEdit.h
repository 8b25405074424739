#pragma once

#include "OxUCvCAttributes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TOxAllRepositoriesContext;
class TOxCAttribSetTypesMgr;
class TOxInfoSvcs;

// One row of the sets list and what is pending for it.
struct TOxCAttribSetRec {
    QString Id;
    bool IsNew = false;
    bool IsModified = false;
    // The set's types as edited; none for a stored set until its content is
    // first edited.
    std::unique_ptr<TOxCAttribTypeInfoList> Attributes;
};

struct TOxCAttribSetRow {
    QString Name;
    int AttribCount = 0;
    TOxCAttribSetRec Rec;
};

// The rules of the attribute sets dialog without its screen.
class TOxCAttribSetsList {
public:
    // Raises the command error 300 without information services.
    TOxCAttribSetsList(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCAttribSetsList();

    TOxInfoSvcs* InfoSvcs() const { return FInfoSvcs; }
    void Load();
    int Count() const { return int(FRows.size()); }
    TOxCAttribSetRow* Row(int index) const { return FRows.at(size_t(index)).get(); }
    int IndexOf(const TOxCAttribSetRow* row) const;

    // The name, or with " (n)" the first that no row but the excluded one has.
    QString MakeUniqueName(const QString& name, const TOxCAttribSetRow* except) const;
    // A new set named after "New Set" (1534), with no attributes.
    TOxCAttribSetRow* AddNew();
    // Trims; refuses an empty or taken name with 1518.
    bool Rename(TOxCAttribSetRow* row, const QString& name);
    // Asks 1535 or 1536 first; false on No.
    bool ConfirmAndRemove(const QList<TOxCAttribSetRow*>& rows);
    // The row's attribute list to edit, loaded from the store the first time.
    TOxCAttribTypeInfoList* ContentOf(TOxCAttribSetRow* row);
    // After the content dialog's OK: the row is modified; the counts shown
    // stay the stored ones until Apply.
    void ContentEdited(TOxCAttribSetRow* row);
    // Whether Report Values can run: a stored set among the rows.
    static bool AnyStored(const QList<TOxCAttribSetRow*>& rows);
    // The holding relationships of the stored sets among the rows.
    QStringList ReportRelshipIds(const QList<TOxCAttribSetRow*>& rows) const;
    QString RepositoryId() const;

    // Deletes what the user removed, makes the new sets, renames and
    // re-fills the changed ones, commits, drops references to types that no
    // longer exist and commits again.
    void Apply();

private:
    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    std::unique_ptr<TOxCAttribSetTypesMgr> FSets;
    std::vector<std::unique_ptr<TOxCAttribSetRow>> FRows;
    // What the list showed at opening: only these can be deleted by Apply.
    QStringList FLoadedIds;
};

// The content dialog's rules: a set's attribute list with what the user
// added and removed, written into the list on OK.
class TOxCAttribSetContent {
public:
    // Raises the command errors 300 without information services or list.
    TOxCAttribSetContent(TOxInfoSvcs* infoSvcs, TOxCAttribTypeInfoList* list);

    struct TShownRow {
        QString Id;
        QString Name;
        quint8 ValueType = 0;
    };
    const QList<TShownRow>& Rows() const { return FRows; }
    QStringList ShownIds() const;
    // The types the types dialog chose, known to its manager; answers the rows added.
    QList<int> AddTypes(const QStringList& typeIds, TOxAllRepositoriesContext* context);
    // Asks 1527 or 1528 first; false on No.
    bool ConfirmAndRemove(QList<int> rows);
    void Apply();

private:
    TOxInfoSvcs* FInfoSvcs;
    TOxCAttribTypeInfoList* FList;
    QList<TShownRow> FRows;
    TOxCAttribTypeInfoList FAdded;
    TOxCAttribTypeInfoList FRemoved;
};
