// What the options dialog reads from and writes to the settings lists.
#include "OxStringList.h"
#include "OxUOptions.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// The stores hold pointers into this object, so it must live as long as they are used.
struct Lists {
    TOxStringList Main, Cmd, Doc;
    TOxOptionsStores Stores() { return { &Main, &Cmd, &Doc }; }
};

TEST(Options, StoredValuesAreReadAndWrittenBackAsTheDialogShowsThem)
{
    // One stored text, what the dialog shows for it, and what is in the list after writing.
    struct Case {
        const char* Name;
        char List; // 'm' main, 'c' main command handler, 'd' document handler
        const char* Key;
        const char* Stored; // nullptr: missing
        std::function<QString(const TOxOptionsValues&)> Shown;
        QString Shows;
        const char* Written; // nullptr: absent after writing
    };
    // Turns a bool member into a reader that gives "1" or "0", so that flags and numbers share one
    // expected column.
    const auto flag = [](bool TOxOptionsValues::* member) {
        return [member](const TOxOptionsValues& v) { return QString::number(v.*member); };
    };
    // Boxes differ in their default: MinimizeToTray is ticked when its key is missing,
    // SingleClickOpen is not. Writing normalises what was read, so "tRUE" becomes "True" and
    // "middle" becomes "Off", while a missing citation or scan interval key stays missing.
    const QList<Case> cases {
        { "a missing not-False box is ticked", 'm', "MinimizeToTray", nullptr,
            flag(&TOxOptionsValues::MinimizeToTray), "1", "True" },
        { "FALSE in capitals unticks it", 'm', "MinimizeToTray", "FALSE", flag(&TOxOptionsValues::MinimizeToTray),
            "0", "False" },
        { "a missing True box is unticked", 'c', "SingleClickOpen", nullptr,
            flag(&TOxOptionsValues::SingleClickOpen), "0", "False" },
        { "true in any case ticks it", 'c', "SingleClickOpen", "tRUE", flag(&TOxOptionsValues::SingleClickOpen), "1",
            "True" },
        { "a tab length that is no number is 38", 'c', "MaxTabCaptionLength", "abc",
            [](const TOxOptionsValues& v) { return QString::number(v.MaxTabCaptionLength); }, "38", "38" },
        { "an unknown split placement shows and writes Off", 'm', "SplitViewAlign", "middle",
            [](const TOxOptionsValues& v) { return QString::number(v.SplitViewAlign); }, "0", "Off" },
        { "the list opens in the split view for aux", 'c', "ListOpenLocation", "AUX",
            flag(&TOxOptionsValues::ListOpenInSplitView), "1", "aux" },
        { "a citation below", 'd', "AddCitationToNewlyClippedTopic", "Below",
            [](const TOxOptionsValues& v) { return QString::number(v.CitationPlace); }, "2", "below" },
        { "no citation stays without the key", 'd', "AddCitationToNewlyClippedTopic", nullptr,
            flag(&TOxOptionsValues::AddCitation), "0", nullptr },
        { "an untouched scan interval is not written", 'd', "DirWatcherScanIntervalMins", nullptr,
            [](const TOxOptionsValues& v) { return QString::number(v.ScanIntervalMins); }, "15", nullptr },
        { "the prompt is shown unless disabled", 'd', "OptionalDialogDisabledRefOrContentOnDragDrop", "True",
            flag(&TOxOptionsValues::PromptRefOrContent), "0", "True" },
        { "no home item: the home start reads as the last viewed", 'm', "ShowOnStartup", "HomeItem",
            [](const TOxOptionsValues& v) { return QString::number(v.ShowOnStartup); }, "0", "LastViewed" },
        { "the distance unit by its name", 'm', "DistanceUnit", "cm",
            [](const TOxOptionsValues& v) { return QString::number(v.DistanceUnit); }, "1", "cm" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // New lists for each case, so no key written by one case is read by the next.
        Lists lists;
        TOxStringList& list = c.List == 'm' ? lists.Main : c.List == 'c' ? lists.Cmd : lists.Doc;
        // A lone comma stands for no home item; the HomeItem case depends on it to fall back to
        // the last viewed.
        lists.Main.SetValue(QStringLiteral("HomeItemRQId"), QStringLiteral(","));
        if (c.Stored)
            list.SetValue(QLatin1String(c.Key), QLatin1String(c.Stored));
        TOxOptionsValues values;
        OxReadOptions(lists.Stores(), false, values);
        EXPECT_EQ(c.Shown(values), c.Shows);
        // The same values serve as new and as previous ones, as if the dialog were confirmed
        // untouched. What is then in the list comes from the writing alone, not from an edit.
        OxWriteOptions(values, values, lists.Stores());
        const int at = list.IndexOfName(QLatin1String(c.Key));
        if (c.Written)
            EXPECT_EQ(list.GetValue(QLatin1String(c.Key)), QLatin1String(c.Written));
        else
            EXPECT_EQ(at, -1) << list.GetValue(QLatin1String(c.Key)).toStdString();
    }
}

TEST(Options, ChangedValuesAreWrittenAndTheCitationKeyGoes)
{
    Lists lists;
    lists.Doc.SetValue(QStringLiteral("AddCitationToNewlyClippedTopic"), QStringLiteral("above"));
    lists.Doc.SetValue(QStringLiteral("FileTypesInBrowser"), QStringLiteral("txt,gif"));
    TOxOptionsValues values;
    OxReadOptions(lists.Stores(), true, values);
    EXPECT_TRUE(values.AddCitation);
    // The extensions are sorted on reading: stored as "txt,gif", shown as gif, txt.
    EXPECT_EQ(values.BrowserExtensions, (QStringList { "gif", "txt" }));
    EXPECT_TRUE(values.PopupsBlocked);
    // The copy must be taken before the edits, since the writing is given both states.
    const TOxOptionsValues before = values;
    values.AddCitation = false;
    values.ScanIntervalMins = 100000;
    // Minutes and extensions each carry a changed flag that is set along with the new value; in
    // the table above the interval was read as 15 without it and nothing was written.
    values.ScanIntervalChanged = true;
    values.BrowserExtensions << QStringLiteral("pdf");
    values.ExtensionsChanged = true;
    OxWriteOptions(values, before, lists.Stores());
    // Unticking the citation removes the key instead of storing an "off" word.
    EXPECT_EQ(lists.Doc.IndexOfName(QStringLiteral("AddCitationToNewlyClippedTopic")), -1);
    EXPECT_EQ(lists.Doc.GetValue(QStringLiteral("DirWatcherScanIntervalMins")), QStringLiteral("100000"))
        << "the stored minutes are kept";
    EXPECT_EQ(lists.Doc.GetValue(QStringLiteral("FileTypesInBrowser")), QStringLiteral("gif,txt,pdf"));
}

TEST(Options, NumbersAreClampedAndTheScanIntervalNeverWraps)
{
    // Message is both the expected text and the expected result: an empty one means the value was
    // in range and the call returns false. The text quotes the typed number, not the kept one, so
    // 20000 is reported while 10000 is kept.
    const struct {
        qint64 Typed, Min, Max, Kept;
        const char* Message;
    } spins[] = { { 3, 5, 10000, 5, "Invalid value 3" }, { 20000, 5, 10000, 10000, "Invalid value 20000" },
        { 38, 5, 10000, 38, "" } };
    for (const auto& s : spins) {
        qint64 value = s.Typed;
        QString message;
        EXPECT_EQ(OxClampSpinValue(value, s.Min, s.Max, &message), *s.Message != 0);
        EXPECT_EQ(value, s.Kept);
        EXPECT_EQ(message, QLatin1String(s.Message));
    }
    // The interval in milliseconds must fit an int. 35791 minutes are 2147460000 ms and fit; 35792
    // would be 2147520000, above 2147483647, so from there on the longest interval is used.
    constexpr qint64 longest = std::numeric_limits<int>::max();
    const struct {
        qint64 Minutes, Ms;
    } intervals[] = { { 15, 900000 }, { 35791, 2147460000 }, { 35792, longest }, { 100000, longest },
        { 2147483647, longest } };
    for (const auto& i : intervals)
        EXPECT_EQ(OxScanIntervalMs(i.Minutes), i.Ms) << i.Minutes;
}

} // namespace
