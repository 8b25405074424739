#pragma once

#include "OxCvInclude.h"

#include <QString>
#include <QStringList>

class TOxStringList;

// The values the options dialog shows, read from and written to the three
// settings lists they live in: the main window's ("Main"), the main command
// handler's and the document handler's.
struct TOxOptionsValues {
    // 0 off, 1 top, 2 bottom, 3 left, 4 right.
    int SplitViewAlign = 0;
    bool ListOpenInSplitView = false;
    QStringList BrowserExtensions;
    bool ExtensionsChanged = false;
    bool SingleClickOpen = false;
    bool PopupsBlocked = false;
    bool OpenInNewTab = false;
    bool MultipleTabRows = false;
    int MaxTabCaptionLength = 38;
    bool SetOfflineOnDisconnect = false;
    QString HighlightsRepositoryId;
    bool BackspaceNavigation = true;
    QString ReminderSoundPath;
    int MinReindexIntervalMins = 30;
    // 0 inch, 1 centimetre (the drop-down's two entries).
    int DistanceUnit = 0;
    bool Unicode = false;
    bool AutoRecovery = true;
    int AutoRecoveryMins = 5;
    bool AddCitation = false;
    // 0 neither, 1 above, 2 below.
    int CitationPlace = 0;
    bool AutoCollectKeywords = true;
    TOxRQId HomeItem;
    // 0 the home item, 1 the last viewed file, 2 a blank page.
    int ShowOnStartup = 1;
    QString VirusScanProgPath;
    bool ScanImportedFiles = false;
    qint64 ScanIntervalMins = 15;
    bool ScanIntervalChanged = false;
    bool MinimizeToTray = true;
    bool HideOnMinimize = false;
    bool MinimizeOnClose = false;
    QString ThesaurusFilePath;
    bool ShowTipOnStartup = true;
    int TipTimeoutSecs = 15;
    bool AskDismissAll = true;
    bool PromptRefOrContent = true;
};

// Where the values live; none may be null.
struct TOxOptionsStores {
    TOxStringList* Main;
    TOxStringList* MainCmdH;
    TOxStringList* DocCmdH;
};

// Missing or unreadable values take their defaults. The pop-up blocking is
// the document handler's state, handed in.
void OxReadOptions(const TOxOptionsStores& stores, bool popupsBlocked, TOxOptionsValues& values);
// Writes what the dialog writes: some values only when changed against
// those read when it opened (before).
void OxWriteOptions(const TOxOptionsValues& values, const TOxOptionsValues& before, const TOxOptionsStores& stores);

// The folder-watch interval for the timer: minutes in 64 bits, so that no
// stored count of minutes wraps, clamped to the longest interval a timer keeps.
qint64 OxScanIntervalMs(qint64 minutes);

// A spin value outside its range becomes the nearest end; message 263 names
// the value typed. False when it was inside.
bool OxClampSpinValue(qint64& value, qint64 minimum, qint64 maximum, QString* message = nullptr);

// A stored text in the unit list ("inch", "cm", ...), else -1.
int OxDistanceUnitFromText(const QString& text);
QString OxDistanceUnitText(int unit);
