#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The categories of an item as a check list: the names of the master
// category list and those the item has that the master list lacks. Kept
// sorted by name without regard to case; names compare without case.
class TOxCategoryList {
public:
    struct TEntry {
        QString Name;
        bool Checked = false;
        bool InMaster = false;
    };

    const QList<TEntry>& Entries() const { return FEntries; }
    int Count() const { return int(FEntries.size()); }
    void SetChecked(int index, bool checked) { FEntries[index].Checked = checked; }
    // Checks exactly the names of an item's category text; a name without an
    // entry joins checked, as not in the master list.
    void SetCheckedFromText(const QString& categoriesText);
    // Merges the default repository's master list (read through the data
    // module's main context); raises when there is no default repository.
    void MergeMasterList();
    // The master names join unchecked; entries the master list lacks stay
    // only while checked.
    void MergeMasterList(const QStringList& masterNames);
    // The texts of a check combo's items, in order; with markNotInMaster an
    // entry missing from the master list gets notInMasterText after a blank.
    QStringList ComboTexts(bool markNotInMaster, const QString& notInMasterText) const;
    // The combo's check states, in the order of ComboTexts.
    void ReadChecks(const QList<bool>& checks);
    QStringList CheckedNames() const;
    // The checked names as an item's category text: comma text (a name with
    // blanks or commas quoted) with ", " between the names.
    QString GetCheckedText() const;
    // -1 when no entry has the name.
    int IndexOfName(const QString& name) const;

private:
    void Sort();

    QList<TEntry> FEntries;
};

// The names of an item's category text.
QStringList OxCategoryNames(const QString& categoriesText);
// The default repository's master category list, through the main context.
QStringList OxReadMasterCategories();
// Replaces the stored master list as a whole.
void OxWriteMasterCategories(const QStringList& names);
