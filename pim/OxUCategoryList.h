#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The categories a user can check in a filter: the names of the master
// category list and those checked earlier that it no longer holds. Its least
// form: the master list comes from the caller (nothing keeps one yet, so it
// is empty until then).
class TOxCategoryList {
public:
    struct TEntry {
        QString Name;
        bool Checked = false;
        bool InMaster = false;
    };

    const QList<TEntry>& Entries() const { return FEntries; }
    // The master names join the list (compared without case); entries no
    // longer in it stay only while checked.
    void MergeMasterList(const QStringList& masterNames);
    // The texts of a check combo's items, in order; with markNotInMaster a
    // checked entry missing from the master list gets notInMasterText after a blank.
    QStringList ComboTexts(bool markNotInMaster, const QString& notInMasterText) const;
    // The combo's check states, in the order of ComboTexts.
    void ReadChecks(const QList<bool>& checks);
    QStringList CheckedNames() const;
    // The checked names as comma text (a name with blanks or commas quoted).
    QString GetCheckedText() const;

private:
    QList<TEntry> FEntries;
};
