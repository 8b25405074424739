/*
 * Runs the script error suppressor over an in-memory settings store and checks which values it
 * changes and which it puts back. Each case seeds the map, calls Suppress and then Restore on one
 * suppressor, and compares the whole map after each call, so an unexpected key or spelling fails
 * as well. A second test covers a store that cannot be opened.
 */
#include "OxUScriptErrorSettings.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

class TFakeScriptErrorSettings : public IOxScriptErrorSettings {
public:
    bool Available = true;
    QMap<QString, QString> Values;
    // Counts each write, including one that stores the value already there, which a comparison of
    // Values would miss.
    int Writes = 0;
    bool Open() override { return Available; }
    bool ReadValue(const QString& name, QString& value) override
    {
        // A missing name is reported apart from an empty text: "" is found and returns true, while
        // an absent name returns false and leaves value as it was.
        if (!Values.contains(name))
            return false;
        value = Values.value(name);
        return true;
    }
    void WriteValue(const QString& name, const QString& value) override
    {
        Values.insert(name, value);
        ++Writes;
    }
};

const QString Debugger = QStringLiteral("Disable Script Debugger");
const QString EveryError = QStringLiteral("Error Dlg Displayed On Every Error");
const QString Details = QStringLiteral("Error Dlg Details Pane Open");

TEST(OxScriptErrorSettings, SuppressAndRestoreTouchOnlyWhatTheyChanged)
{
    struct Case {
        const char* Name;
        QMap<QString, QString> Start;
        QMap<QString, QString> Suppressed;
        QMap<QString, QString> Restored;
    };
    // Matching ignores case but the old spelling is not kept: "No" becomes "yes" and comes back as
    // "no". Missing values come back as "no", "yes", "yes" instead of being removed, and texts
    // other than yes or no stay as they are through both calls.
    const QList<Case> cases {
        { "already suppressed", { { Debugger, "yes" }, { EveryError, "no" }, { Details, "no" } },
            { { Debugger, "yes" }, { EveryError, "no" }, { Details, "no" } },
            { { Debugger, "yes" }, { EveryError, "no" }, { Details, "no" } } },
        { "missing", {}, { { Debugger, "yes" }, { EveryError, "no" }, { Details, "no" } },
            { { Debugger, "no" }, { EveryError, "yes" }, { Details, "yes" } } },
        { "shown, any case", { { Debugger, "No" }, { EveryError, "YES" }, { Details, "yes" } },
            { { Debugger, "yes" }, { EveryError, "no" }, { Details, "no" } },
            { { Debugger, "no" }, { EveryError, "yes" }, { Details, "yes" } } },
        { "other texts", { { Debugger, "maybe" }, { EveryError, "1" }, { Details, "" } },
            { { Debugger, "maybe" }, { EveryError, "1" }, { Details, "" } },
            { { Debugger, "maybe" }, { EveryError, "1" }, { Details, "" } } },
    };
    for (const Case& c : cases) {
        TFakeScriptErrorSettings settings;
        settings.Values = c.Start;
        TOxScriptErrorSuppressor suppressor;
        suppressor.Suppress(settings);
        EXPECT_EQ(settings.Values, c.Suppressed) << c.Name;
        suppressor.Restore(settings);
        EXPECT_EQ(settings.Values, c.Restored) << c.Name;
    }
}

TEST(OxScriptErrorSettings, NothingWhenNotAvailable)
{
    TFakeScriptErrorSettings settings;
    settings.Available = false;
    TOxScriptErrorSuppressor suppressor;
    suppressor.Suppress(settings);
    suppressor.Restore(settings);
    EXPECT_EQ(settings.Writes, 0);
    TOxEngineScriptErrorSettings engine;
    EXPECT_FALSE(engine.Open());
    // Nothing is asserted after these two calls; they only have to return when the engine's
    // settings cannot be opened.
    SuppressIEScriptErrors();
    RestoreIEScriptErrors();
}

} // namespace
