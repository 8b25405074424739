/*
 * Keeps the user's settings as a list of named texts, filled from the "Main" key of the user
 * settings file and written back whole. LoadSettings has to run before the getters can reflect the
 * file; they parse the text at each call and fall back to a fixed value when it is unusable.
 * SetSplitViewAlign changes the list and saves it at once. CheckLastVersionRun works on a separate
 * application settings file and doesn't touch the list.
 */
#include "OxUMainSettings.h"

#include "OxDMGlobalSettings.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString MainKey = QStringLiteral("Main");

bool SystemIsMetric()
{
    return QLocale::system().measurementSystem() == QLocale::MetricSystem;
}

} // namespace

// A replaceable function pointer, consulted only when the default settings are written.
bool (*TOxMainSettings::IsMetricUnit)() = SystemIsMetric;

TOxMainSettings::TOxMainSettings(TDMLocators& locators)
    : FLocators(locators)
{
    FList.SetCaseSensitive(false);
}

bool TOxMainSettings::IsTrue(const QString& name) const
{
    // Text that is neither "True" nor "False" makes both IsTrue and IsFalse answer false, so a
    // caller can pick its own default by choosing which one to ask.
    return Value(name).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool TOxMainSettings::IsFalse(const QString& name) const
{
    return Value(name).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

void TOxMainSettings::WriteDefaultSettings()
{
    WithUserSettings(FLocators, true, [](TOxXMLStore& store) {
        TOxXMLKey* key = store.RootKey()->OpenKey(MainKey, true);
        key->WriteString(
            QStringLiteral("DistanceUnit"), IsMetricUnit() ? QStringLiteral("cm") : QStringLiteral("inch"));
        key->WriteString(QStringLiteral("ThesaurusFilePath"), QString());
        key->WriteString(QStringLiteral("ShowOnStartup"), QStringLiteral("LastViewed"));
        key->WriteString(QStringLiteral("SaveAutorecoveryEnabled"), QStringLiteral("True"));
        key->WriteString(QStringLiteral("SaveAutorecoveryInterval"), QStringLiteral("5"));
    });
}

void TOxMainSettings::LoadSettings()
{
    // Cleared first, so values of an earlier load don't survive when the key is absent.
    FList.Clear();
    // A missing file is created with defaults first, so a first run reads its values the same way
    // as later runs.
    if (!QFileInfo::exists(FLocators.GetSettingsFilePath()))
        WriteDefaultSettings();
    WithUserSettings(FLocators, false, [this](TOxXMLStore& store) {
        if (TOxXMLKey* key = store.RootKey()->OpenKey(MainKey, false))
            key->GetValues(FList);
    });
}

void TOxMainSettings::SaveSettings()
{
    WithUserSettings(FLocators, true, [this](TOxXMLStore& store) {
        // Rewritten whole, so a value dropped from the list leaves the file too.
        store.RootKey()->DeleteKey(MainKey);
        store.RootKey()->OpenKey(MainKey, true)->WriteValues(FList);
    });
}

int TOxMainSettings::DistanceUnit() const
{
    // The position in this list is the returned number, so the order must stay: "mm" gives 2,
    // "point" gives 5.
    static const QStringList units = { QStringLiteral("inch"), QStringLiteral("cm"), QStringLiteral("mm"),
        QStringLiteral("pica"), QStringLiteral("pixel"), QStringLiteral("point") };
    const QString value = Value(QStringLiteral("DistanceUnit"));
    for (int i = 0; i < units.size(); ++i) {
        if (value.compare(units[i], Qt::CaseInsensitive) == 0)
            return i;
    }
    // Unrecognised text counts as cm, whatever the system's measurement is.
    return 1;
}

qint64 TOxMainSettings::AutorecoveryIntervalMs() const
{
    bool ok = false;
    const int minutes = Value(QStringLiteral("SaveAutorecoveryInterval")).trimmed().toInt(&ok);
    // Widened before multiplying: 40000 minutes are 2400000000 ms, more than a 32-bit int holds.
    // Text that isn't a whole number gives 5 minutes, 300000 ms.
    return qint64(ok ? minutes : 5) * 60000;
}

int TOxMainSettings::SplitViewAlignFromText(const QString& text)
{
    // Compares with the texts SplitViewAlignText produces, so both directions share one table;
    // "Off" and unknown texts end as 0.
    for (int alignment = 1; alignment <= 4; ++alignment) {
        if (text.compare(SplitViewAlignText(alignment), Qt::CaseInsensitive) == 0)
            return alignment;
    }
    return 0;
}

QString TOxMainSettings::SplitViewAlignText(int alignment)
{
    switch (alignment) {
    case 1:
        return QStringLiteral("Top");
    case 2:
        return QStringLiteral("Bottom");
    case 3:
        return QStringLiteral("Left");
    case 4:
        return QStringLiteral("Right");
    default:
        return QStringLiteral("Off");
    }
}

void TOxMainSettings::SetSplitViewAlign(int alignment, bool offClearsVisibility)
{
    // Done before the test for 0 below, so an out-of-range alignment such as 7 is stored as "Off"
    // and can also clear the visibility.
    if (alignment < 0 || alignment > 4)
        alignment = 0;
    SetValue(QStringLiteral("SplitViewAlign"), SplitViewAlignText(alignment));
    if (alignment == 0 && offClearsVisibility)
        SetValue(QStringLiteral("SplitViewVisible"), QStringLiteral("False"));
    SaveSettings();
}

void TOxMainSettings::CheckLastVersionRun(const QString& appDataBaseDir, const QString& productVersion)
{
    if (appDataBaseDir.isEmpty())
        throw Exception(QStringLiteral("gAppDataBaseDir needs to be assigned"));
    const QString path = JoinPath(appDataBaseDir, QStringLiteral("CvAppSettings.xto"));
    TOxXMLStore& store = *FLocators.AppSettingsXmlStore;
    bool opened = false;
    try {
        opened = store.OpenAt(path);
    } catch (const std::exception& error) {
        // Rethrown with the path in front of the store's own message; an open that merely returns
        // false is reported below with the path alone.
        throw Exception(
            QStringLiteral("Error opening file: ") + path + QStringLiteral("\r\n") + QString::fromUtf8(error.what()));
    }
    if (!opened)
        throw Exception(QStringLiteral("Error opening file: ") + path);
    TOxXMLKey* key = store.RootKey()->OpenKey(MainKey, true);
    QString last;
    key->TryReadString(QStringLiteral("LastVersionRun"), last);
    // A first run, with no version stored, is treated like a version change. When the version
    // matches, apart from case, nothing is deleted or saved.
    if (last.isEmpty() || last.compare(productVersion, Qt::CaseInsensitive) != 0) {
        QFile::remove(JoinPath(QFileInfo(path).absolutePath(), QStringLiteral("MainBarManagerSettings.ini")));
        key->WriteString(QStringLiteral("LastVersionRun"), productVersion);
        store.Save();
    }
}
