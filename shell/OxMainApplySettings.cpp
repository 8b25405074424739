/*
 * Hands the stored settings to the running split view, debug log, alarm reminders, tray icon and
 * thesaurus. Unusable input is absorbed along the way: a debug level that is no number is ignored,
 * and an error from switching the tray icon is only logged. The thesaurus path can flow both ways,
 * as an empty setting is filled from the service.
 */
#include "OxMainApplySettings.h"

#include "OxNavPaneSplitView.h"
#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUMainSettings.h"
#include "OxUShellServices.h"
#include "OxUToolsText.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

QString ClassNameOf(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with free; when it
    // fails, the raw type name is logged instead.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : mangled);
}

void LogTrayError(const QString& className, const QString& message)
{
    DebugLog(QStringLiteral("Error enabling/disabling tray icon. %1. %2").arg(className, message), 2);
}

void ApplyDebugLevel(const QString& text)
{
    const std::shared_ptr<TOxDebugLog> log = ProcessDebugLog();
    if (!log || !IsNumericString(text))
        return;
    // "1.5" or "-" pass the character test but are no level; the start-up
    // must not end over a hand-edited setting.
    bool ok = false;
    // A number too large for an int, such as 99999999999, also clears ok and leaves the level as
    // it was.
    const int level = text.toInt(&ok);
    if (ok)
        log->SetDebugLevel(level);
}

void ApplyTray(const TOxMainSettings& settings, IOxSettingsTray& tray)
{
    // The icon is on unless the setting reads as false, whereas HideOnMinimize below has to read
    // as true.
    const bool enabled = !settings.IsFalse(QStringLiteral("MinimizeToTray"));
    try {
        if (tray.IsTrayIconEnabled() != enabled)
            tray.SetTrayIconEnabled(enabled);
    } catch (const Exception& e) {
        LogTrayError(ClassNameOf(e), e.Message());
    } catch (const std::exception& e) {
        LogTrayError(ClassNameOf(e), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogTrayError(QStringLiteral("unknown"), QString());
    }
    // Outside the try block, so it is also passed on after the icon failed to switch.
    tray.SetHideOnMinimize(settings.IsTrue(QStringLiteral("HideOnMinimize")));
}

} // namespace

void OxSetSplitViewAlign(
    TOxMainSettings& settings, TOxSplitViewCtlr& splitView, int alignment, bool offClearsVisibility)
{
    // The range test also guards the cast: 1 to 4 are sides, and 0 or a stray 7 is handled as off
    // below.
    if (alignment >= svaTop && alignment <= svaRight) {
        splitView.SetPosition(TOxSplitViewAlign(alignment));
        return;
    }
    if (offClearsVisibility) {
        splitView.SetPosition(svaOff);
        return;
    }
    splitView.SplitPanelVisCtrl(false, false);
    // Must be stored before the reload below, which takes its alignment from the settings.
    settings.SetSplitViewAlign(svaOff, false);
    // Checks "Off" and keeps the side the panel last sat on.
    splitView.LoadAlignFromSettings();
}

void OxApplyMainSettings(TOxMainSettings& settings, TOxSplitViewCtlr& splitView, IOxSettingsTray* tray)
{
    const int alignment = TOxMainSettings::SplitViewAlignFromText(settings.Value(QStringLiteral("SplitViewAlign")));
    // A stored "off" passes false and so keeps SplitViewVisible; for a side the flag is never
    // read.
    OxSetSplitViewAlign(settings, splitView, alignment, alignment != svaOff);

    ApplyDebugLevel(settings.Value(QStringLiteral("DebugLevel")));

    TOxShellServices& services = ShellServices();
    services.SetAlarmReminderSound(settings.Value(QStringLiteral("ReminderSoundPath")));
    services.SetAlarmAskDismissAll(!settings.IsFalse(QStringLiteral("AskConfAlmAlertDismissAll")));

    if (tray)
        ApplyTray(settings, *tray);

    const QString thesaurus = settings.Value(QStringLiteral("ThesaurusFilePath"));
    if (!thesaurus.isEmpty())
        services.SetThesaurusFilePath(thesaurus);
    else
        settings.SetValue(QStringLiteral("ThesaurusFilePath"), services.ThesaurusFilePath());
}
