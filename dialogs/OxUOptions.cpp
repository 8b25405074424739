/*
 * Moves the options between three name=value stores and one TOxOptionsValues record. OxReadOptions
 * fills the record, turning missing or unknown texts into defaults, and OxWriteOptions turns it
 * back into texts under the same names. Both go through the small helpers at the top, so the
 * spelling of booleans and the tolerance for case are settled in one place. The remaining
 * functions convert distance units, turn minutes into a timer interval and clamp spin box values.
 */
#include "OxUOptions.h"

#include "OxLocalize.h"
#include "OxUCvCommaText.h"
#include "OxStringList.h"

#include <limits>

namespace {

bool IsText(const QString& value, const char* text)
{
    return value.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

// "≠ False": ticked unless the text is "False".
bool NotFalse(const TOxStringList& list, const char* name)
{
    return !IsText(list.GetValue(QLatin1String(name)), "False");
}

// "= True": ticked only for "True".
bool IsTrue(const TOxStringList& list, const char* name)
{
    return IsText(list.GetValue(QLatin1String(name)), "True");
}

// The fallback covers a missing, empty or non-numeric text. A number that parses is returned
// without a range check, so zero and negative values pass through.
qint64 Number(const TOxStringList& list, const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = list.GetValue(QLatin1String(name)).trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void Put(TOxStringList& list, const char* name, const QString& value)
{
    list.SetValue(QLatin1String(name), value);
}

// A bare string literal passed as the value would choose this overload, since a pointer converts
// to bool before it converts to QString. Texts therefore have to arrive as QString or
// QLatin1String.
void Put(TOxStringList& list, const char* name, bool value)
{
    Put(list, name, BoolText(value));
}

// Deletes by index, so a name that is not in the list is skipped.
void Remove(TOxStringList& list, const char* name)
{
    const int index = list.IndexOfName(QLatin1String(name));
    if (index >= 0)
        list.Delete(index);
}

// The position in each table is the value kept in the record (Off is 0, Right is 4; inch is 0, cm
// is 1). Reordering changes what stored texts mean, and the loop bounds 5 and 6 must follow the
// table sizes.
const char* const SplitNames[] = { "Off", "Top", "Bottom", "Left", "Right" };
const char* const UnitNames[] = { "inch", "cm", "mm", "pica", "pixel", "point" };

} // namespace

int OxDistanceUnitFromText(const QString& text)
{
    // Case is ignored: "CM" gives 1. An unknown text gives -1, which OxDistanceUnitText turns into
    // an empty string.
    for (int unit = 0; unit < 6; ++unit)
        if (IsText(text, UnitNames[unit]))
            return unit;
    return -1;
}

QString OxDistanceUnitText(int unit)
{
    return unit >= 0 && unit < 6 ? QLatin1String(UnitNames[unit]) : QString();
}

qint64 OxScanIntervalMs(qint64 minutes)
{
    constexpr qint64 longest = std::numeric_limits<int>::max();
    if (minutes <= 0)
        return 0;
    // The limit is tested by division, before multiplying, so the product cannot overflow. 35791
    // minutes give 2147460000 ms; from 35792 on the result is the largest int, 2147483647.
    return minutes > longest / 60000 ? longest : minutes * 60000;
}

// Returns true when the value had to be changed. The message is optional and is built before the
// clamping, so it shows the rejected number: 120 with a range of 1 to 99 reports 120 and leaves
// 99.
bool OxClampSpinValue(qint64& value, qint64 minimum, qint64 maximum, QString* message)
{
    if (value >= minimum && value <= maximum)
        return false;
    if (message)
        *message = GetLocalizedText(263, QStringLiteral("Invalid value")) + QLatin1Char(' ') + QString::number(value);
    value = value < minimum ? minimum : maximum;
    return true;
}

// All three store pointers must be set. popupsBlocked comes from the caller rather than from a
// store, and OxWriteOptions does not write it.
void OxReadOptions(const TOxOptionsStores& stores, bool popupsBlocked, TOxOptionsValues& values)
{
    const TOxStringList& main = *stores.Main;
    const TOxStringList& cmd = *stores.MainCmdH;
    const TOxStringList& doc = *stores.DocCmdH;
    // Starts from a fresh record, so nothing from an earlier read survives, the changed flags
    // included.
    values = TOxOptionsValues();
    values.SplitViewAlign = 0;
    // Starts at 1 because "Off" and any unknown text both keep the 0 set above.
    for (int align = 1; align < 5; ++align)
        if (IsText(main.GetValue(QStringLiteral("SplitViewAlign")), SplitNames[align]))
            values.SplitViewAlign = align;
    values.ListOpenInSplitView = IsText(cmd.GetValue(QStringLiteral("ListOpenLocation")), "aux");
    for (const QString& entry : OxSplitCommaText(doc.GetValue(QStringLiteral("FileTypesInBrowser"))))
        if (!entry.trimmed().isEmpty())
            values.BrowserExtensions << entry.trimmed();
    values.BrowserExtensions.sort(Qt::CaseInsensitive);
    values.SingleClickOpen = IsTrue(cmd, "SingleClickOpen");
    values.PopupsBlocked = popupsBlocked;
    values.OpenInNewTab = IsTrue(doc, "MasterOpenInNewTab");
    values.MultipleTabRows = IsTrue(cmd, "MultipleTabRows");
    values.MaxTabCaptionLength = int(Number(cmd, "MaxTabCaptionLength", 38));
    values.SetOfflineOnDisconnect = IsTrue(cmd, "SetWinOfflineOnNWDisc");
    values.HighlightsRepositoryId = main.GetValue(QStringLiteral("HighlightsRepositoryId"));
    values.BackspaceNavigation = NotFalse(doc, "BackspaceNavigationEnabled");
    values.ReminderSoundPath = main.GetValue(QStringLiteral("ReminderSoundPath"));
    values.MinReindexIntervalMins = int(Number(doc, "MinReindexIntervalMins", 30));
    const int unit = OxDistanceUnitFromText(main.GetValue(QStringLiteral("DistanceUnit")));
    // Only inch and cm are kept: "mm" reads as 2 and an unknown text as -1, and both become 0,
    // inch.
    values.DistanceUnit = unit == 1 ? 1 : 0;
    values.Unicode = IsTrue(main, "Unicode");
    values.AutoRecovery = NotFalse(main, "SaveAutorecoveryEnabled");
    values.AutoRecoveryMins = int(Number(main, "SaveAutorecoveryInterval", 5));
    const QString citation = doc.GetValue(QStringLiteral("AddCitationToNewlyClippedTopic"));
    // Place 1 is above, 2 is below, and 0 means no citation; AddCitation is derived from it.
    values.CitationPlace = IsText(citation, "above") ? 1 : IsText(citation, "below") ? 2 : 0;
    values.AddCitation = values.CitationPlace != 0;
    values.AutoCollectKeywords = NotFalse(doc, "AutoCollectKeywords");
    const QString home = main.GetValue(QStringLiteral("HomeItemRQId"));
    // A text shorter than four characters is taken as no home item and is not parsed.
    values.HomeItem = home.size() < 4 ? NullRQId : StrToRQId(home);
    const QString startup = main.GetValue(QStringLiteral("ShowOnStartup"));
    // 0 is the home item and 2 the blank page; any other text, a missing one too, gives 1, which
    // is written back as "LastViewed".
    values.ShowOnStartup = IsText(startup, "HomeItem") ? 0 : IsText(startup, "BlankPage") ? 2 : 1;
    values.VirusScanProgPath = main.GetValue(QStringLiteral("VirusScanProgPath"));
    values.ScanImportedFiles = IsTrue(main, "ScanImportedFilesForVirus");
    values.ScanIntervalMins = Number(doc, "DirWatcherScanIntervalMins", 15);
    values.MinimizeToTray = NotFalse(main, "MinimizeToTray");
    values.HideOnMinimize = IsTrue(main, "HideOnMinimize");
    values.MinimizeOnClose = IsTrue(main, "MinimizeOnClose");
    values.ThesaurusFilePath = main.GetValue(QStringLiteral("ThesaurusFilePath"));
    values.ShowTipOnStartup = NotFalse(main, "ShowTipOfDayOnStartup");
    values.TipTimeoutSecs = int(Number(main, "TipTimeout", 15));
    values.AskDismissAll = NotFalse(main, "AskConfAlmAlertDismissAll");
    // The store holds the opposite sense, "dialog disabled", so the value is inverted here and
    // again when written.
    values.PromptRefOrContent = !IsTrue(doc, "OptionalDialogDisabledRefOrContentOnDragDrop");
}

// Expects SplitViewAlign within 0 to 4, as it indexes SplitNames directly. Most options are
// written whether or not they changed; a few are held back by a flag or a comparison.
void OxWriteOptions(const TOxOptionsValues& values, const TOxOptionsValues& before, const TOxOptionsStores& stores)
{
    TOxStringList& main = *stores.Main;
    TOxStringList& cmd = *stores.MainCmdH;
    TOxStringList& doc = *stores.DocCmdH;
    // Also an unknown stored placement is written as the one shown.
    if (!IsText(main.GetValue(QStringLiteral("SplitViewAlign")), SplitNames[values.SplitViewAlign]))
        Put(main, "SplitViewAlign", QLatin1String(SplitNames[values.SplitViewAlign]));
    Put(cmd, "ListOpenLocation", values.ListOpenInSplitView ? QStringLiteral("aux") : QStringLiteral("main"));
    // Reading trims and sorts the extensions, so without this flag merely confirming the options
    // could rewrite the stored list in another order.
    if (values.ExtensionsChanged)
        Put(doc, "FileTypesInBrowser", OxGetCommaText(values.BrowserExtensions));
    Put(cmd, "SingleClickOpen", values.SingleClickOpen);
    Put(doc, "MasterOpenInNewTab", values.OpenInNewTab);
    Put(cmd, "MultipleTabRows", values.MultipleTabRows);
    // Compares texts, not numbers: a stored "abc" is read as 38 and is then replaced by "38".
    if (QString::number(values.MaxTabCaptionLength) != cmd.GetValue(QStringLiteral("MaxTabCaptionLength")))
        Put(cmd, "MaxTabCaptionLength", QString::number(values.MaxTabCaptionLength));
    Put(cmd, "SetWinOfflineOnNWDisc", values.SetOfflineOnDisconnect);
    Put(main, "HighlightsRepositoryId", values.HighlightsRepositoryId);
    Put(doc, "BackspaceNavigationEnabled", values.BackspaceNavigation);
    Put(main, "ReminderSoundPath", values.ReminderSoundPath.trimmed());
    Put(doc, "MinReindexIntervalMins", QString::number(values.MinReindexIntervalMins));
    Put(main, "DistanceUnit", OxDistanceUnitText(values.DistanceUnit));
    Put(main, "Unicode", values.Unicode);
    Put(main, "SaveAutorecoveryEnabled", values.AutoRecovery);
    Put(main, "SaveAutorecoveryInterval", QString::number(values.AutoRecoveryMins));
    // No citation is stored as a missing entry, not as a text of its own.
    if (!values.AddCitation)
        Remove(doc, "AddCitationToNewlyClippedTopic");
    else if (values.CitationPlace == 1)
        Put(doc, "AddCitationToNewlyClippedTopic", QStringLiteral("above"));
    else if (values.CitationPlace == 2)
        Put(doc, "AddCitationToNewlyClippedTopic", QStringLiteral("below"));
    Put(doc, "AutoCollectKeywords", values.AutoCollectKeywords);
    Put(main, "HomeItemRQId", RQIdToStr(values.HomeItem));
    // The home page can be the startup choice only with a home item set; choice 0 without one is
    // stored as "LastViewed".
    const bool homeEnabled = !values.HomeItem.EntityId.isEmpty();
    Put(main, "ShowOnStartup",
        values.ShowOnStartup == 0 && homeEnabled ? QStringLiteral("HomeItem")
            : values.ShowOnStartup == 2          ? QStringLiteral("BlankPage")
                                                 : QStringLiteral("LastViewed"));
    Put(main, "VirusScanProgPath", values.VirusScanProgPath);
    Put(main, "ScanImportedFilesForVirus", values.ScanImportedFiles);
    // Left alone unless changed, so the default of 15 used for a missing entry is not stored by
    // itself.
    if (values.ScanIntervalChanged)
        Put(doc, "DirWatcherScanIntervalMins", QString::number(values.ScanIntervalMins));
    Put(main, "MinimizeToTray", values.MinimizeToTray);
    Put(main, "HideOnMinimize", values.HideOnMinimize);
    Put(main, "MinimizeOnClose", values.MinimizeOnClose);
    Put(main, "ThesaurusFilePath", values.ThesaurusFilePath.trimmed());
    Put(main, "ShowTipOfDayOnStartup", values.ShowTipOnStartup);
    Put(main, "TipTimeout", QString::number(values.TipTimeoutSecs));
    Put(main, "AskConfAlmAlertDismissAll", values.AskDismissAll);
    Put(doc, "OptionalDialogDisabledRefOrContentOnDragDrop", BoolText(!values.PromptRefOrContent));
    Q_UNUSED(before);
}
