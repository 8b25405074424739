/*
 * Keeps an item's categories and the repository's master category list together in one sorted
 * check list, and converts between that list and comma text. Data runs from the item's text
 * through SetCheckedFromText and MergeMasterList into FEntries, out to a combo as ComboTexts, back
 * as positional flags through ReadChecks, and on to text through GetCheckedText. Both filling
 * methods add a name only after IndexOfName misses it, so entries stay unique without regard to
 * case, and both end by sorting. The free functions read and replace the master list on the
 * default repository.
 */
#include "OxUCategoryList.h"

#include "OxDataModule.h"
#include "OxUCvCommaText.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"

#include <algorithm>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The default repository's agent and the main context's session on it.
std::shared_ptr<IOxCvRepository> DefaultRepository(qint32& session, const QString& error)
{
    TDM1* dm = DM1();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(controller->GetDefaultRepositoryId()) : nullptr;
    session = dm ? dm->GetDefaultReposContext() : 0;
    // The session is assigned before this test, so the caller's variable changes even when the
    // call throws. A session of 0 counts as having no repository.
    if (!infoSvcs || !infoSvcs->GetRepository() || session == 0)
        throw EOxCmdHException(error, OxCmdErrUnexpectedType);
    return infoSvcs->GetRepository();
}

} // namespace

QStringList OxCategoryNames(const QString& categoriesText)
{
    QStringList names;
    // Blank parts are dropped, but repeated names are kept for the caller to deal with.
    for (const QString& name : OxSplitCommaText(categoriesText))
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    return names;
}

QStringList OxReadMasterCategories()
{
    qint32 session = 0;
    auto repository
        = DefaultRepository(session, QStringLiteral("OxUCategoryList Error: No default repository assigned."));
    QStringList names;
    repository->GetCategories(session, names);
    return names;
}

void OxWriteMasterCategories(const QStringList& names)
{
    qint32 session = 0;
    auto repository
        = DefaultRepository(session, QStringLiteral("FormMasterCategoryList Error: Default repository not assigned"));
    repository->SetCategories(session, names);
}

void TOxCategoryList::Sort()
{
    std::stable_sort(FEntries.begin(), FEntries.end(),
        [](const TEntry& a, const TEntry& b) { return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0; });
}

void TOxCategoryList::SetCheckedFromText(const QString& categoriesText)
{
    const QStringList names = OxCategoryNames(categoriesText);
    // Every entry is set, so one that the text lacks loses its check. If the master list lacks it
    // too, it stays listed until the next merge.
    for (TEntry& entry : FEntries)
        entry.Checked
            = std::any_of(names.cbegin(), names.cend(), [&](const QString& n) { return SameName(n, entry.Name); });
    // The lookup sees names added by earlier passes, so "Work, work" adds one entry, spelled
    // "Work".
    for (const QString& name : names)
        if (IndexOfName(name) < 0)
            FEntries << TEntry { name, true, false };
    Sort();
}

void TOxCategoryList::MergeMasterList()
{
    MergeMasterList(OxReadMasterCategories());
}

void TOxCategoryList::MergeMasterList(const QStringList& masterNames)
{
    QStringList master;
    for (const QString& name : masterNames)
        if (!name.trimmed().isEmpty())
            master << name.trimmed();
    const auto inMaster = [&](const QString& name) {
        return std::any_of(master.cbegin(), master.cend(), [&](const QString& m) { return SameName(m, name); });
    };
    // Runs from the end because removeAt shifts the later entries, which have been handled by
    // then. An unchecked "Old" that the master list lacks goes; a checked one stays with InMaster
    // false.
    for (int i = int(FEntries.size()) - 1; i >= 0; --i) {
        TEntry& entry = FEntries[i];
        if (inMaster(entry.Name))
            entry.InMaster = true;
        else if (entry.Checked)
            entry.InMaster = false;
        else
            FEntries.removeAt(i);
    }
    for (const QString& name : master)
        if (IndexOfName(name) < 0)
            FEntries << TEntry { name, false, true };
    Sort();
}

QStringList TOxCategoryList::ComboTexts(bool markNotInMaster, const QString& notInMasterText) const
{
    QStringList texts;
    for (const TEntry& entry : FEntries)
        texts << (markNotInMaster && !entry.InMaster ? entry.Name + QLatin1Char(' ') + notInMasterText : entry.Name);
    return texts;
}

void TOxCategoryList::ReadChecks(const QList<bool>& checks)
{
    // Flags pair with entries by position, so no sort or merge may come between ComboTexts and
    // this call. Entries past the end of a short list become unchecked, and surplus flags are
    // ignored.
    for (int i = 0; i < FEntries.size(); ++i)
        FEntries[i].Checked = i < checks.size() && checks.at(i);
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
    // Each name is quoted on its own, so a comma inside a quoted name stays.
    QStringList parts;
    for (const QString& name : CheckedNames())
        parts << OxGetCommaText({ name });
    return parts.join(QStringLiteral(", "));
}

int TOxCategoryList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < FEntries.size(); ++i)
        if (SameName(FEntries.at(i).Name, name))
            return i;
    return -1;
}
