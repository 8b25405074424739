/*
 * Keeps the names for a check combo, each with its check and whether the master list has it.
 * MergeMasterList rebuilds the list, ComboTexts gives it out, and ReadChecks takes the checks back
 * by position. No merge may run between those last two, or checks land on other names.
 */
#include "OxUCategoryList.h"

void TOxCategoryList::MergeMasterList(const QStringList& masterNames)
{
    QList<TEntry> merged;
    for (const QString& name : masterNames) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (std::any_of(merged.cbegin(), merged.cend(),
                [&](const TEntry& entry) { return entry.Name.compare(trimmed, Qt::CaseInsensitive) == 0; }))
            continue;
        TEntry entry { trimmed, false, true };
        // The check is carried over by name without regard to case, while the spelling comes from
        // the master list.
        for (const TEntry& old : FEntries)
            if (old.Name.compare(trimmed, Qt::CaseInsensitive) == 0)
                entry.Checked = old.Checked;
        merged << entry;
    }
    // Checked names missing from the master list follow after it; unchecked ones are dropped here.
    for (const TEntry& old : FEntries) {
        if (!old.Checked)
            continue;
        if (std::none_of(merged.cbegin(), merged.cend(),
                [&](const TEntry& entry) { return entry.Name.compare(old.Name, Qt::CaseInsensitive) == 0; }))
            merged << TEntry { old.Name, true, false };
    }
    FEntries = merged;
}

QStringList TOxCategoryList::ComboTexts(bool markNotInMaster, const QString& notInMasterText) const
{
    QStringList texts;
    for (const TEntry& entry : FEntries)
        texts << (markNotInMaster && entry.Checked && !entry.InMaster ? entry.Name + QLatin1Char(' ') + notInMasterText
                                                                      : entry.Name);
    return texts;
}

void TOxCategoryList::ReadChecks(const QList<bool>& checks)
{
    // Stops at the shorter list, so entries without a state keep their check.
    for (int i = 0; i < FEntries.size() && i < checks.size(); ++i)
        FEntries[i].Checked = checks.at(i);
}

QStringList TOxCategoryList::CheckedNames() const
{
    QStringList names;
    for (const TEntry& entry : FEntries)
        if (entry.Checked)
            names << entry.Name;
    return names;
}

QString TOxCategoryList::GetCheckedText() const
{
    QStringList parts;
    for (QString name : CheckedNames()) {
        // Quotes inside are doubled: Say "Hi" becomes "Say ""Hi""".
        if (name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('"')))
            name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        parts << name;
    }
    return parts.join(QLatin1Char(','));
}
