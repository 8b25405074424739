/*
 * Switches three script-error settings off and later puts back the ones it switched. Suppress
 * notes in FChanged which switches it changes and Restore relies on those notes, so both must
 * reach the same suppressor; the two process-wide functions share one static object for this.
 * Their engine settings answer false to Open, so both return before reading or writing.
 */
#include "OxUScriptErrorSettings.h"

namespace {

struct TSwitch {
    const char* Name;
    // Changed when missing or holding this; written so at start.
    const char* Changes;
    const char* Suppressed;
};

const TSwitch Switches[3] = {
    { "Disable Script Debugger", "no", "yes" },
    { "Error Dlg Displayed On Every Error", "yes", "no" },
    { "Error Dlg Details Pane Open", "yes", "no" },
};

TOxScriptErrorSuppressor& ProcessSuppressor()
{
    static TOxScriptErrorSuppressor suppressor;
    return suppressor;
}

} // namespace

void TOxScriptErrorSuppressor::Suppress(IOxScriptErrorSettings& settings)
{
    if (!settings.Open())
        return;
    for (int i = 0; i < 3; ++i) {
        QString value;
        const bool present = settings.ReadValue(QLatin1String(Switches[i].Name), value);
        // A switch holding "YES" where Changes is "yes" is flagged, written "no" and later
        // restored as "yes".
        FChanged[i] = !present || value.compare(QLatin1String(Switches[i].Changes), Qt::CaseInsensitive) == 0;
    }
    for (int i = 0; i < 3; ++i)
        if (FChanged[i])
            settings.WriteValue(QLatin1String(Switches[i].Name), QLatin1String(Switches[i].Suppressed));
}

void TOxScriptErrorSuppressor::Restore(IOxScriptErrorSettings& settings)
{
    if (!settings.Open())
        return;
    for (int i = 0; i < 3; ++i)
        if (FChanged[i])
            settings.WriteValue(QLatin1String(Switches[i].Name), QLatin1String(Switches[i].Changes));
}

void SuppressIEScriptErrors()
{
    TOxEngineScriptErrorSettings settings;
    ProcessSuppressor().Suppress(settings);
}

void RestoreIEScriptErrors()
{
    TOxEngineScriptErrorSettings settings;
    ProcessSuppressor().Restore(settings);
}
