#pragma once

#include <QString>

#include <atomic>
#include <memory>

class TOxLocalizationCtlr;
class TOxUndoController;

// The application's state, with its stored numbers.
enum TOxAppState {
    apsCreated = 0,
    apsInitialising = 1,
    apsRunning = 2,
    apsExiting = 4,
};

// The process-wide services that the foundation and the item model take from
// the application: the localisation controller, the undo controller and the
// application state. The shell creates the one instance at start-up and frees
// it at the end, after its worker threads have stopped; while none exists,
// AppServices() answers null and the localised texts are the defaults.
class TOxAppServices {
public:
    static const QString DefaultLanguage;
    // The sub-folder of the application data folder that holds the texts.
    static const QString LocalizationFolderName;

    // Raises when an instance exists already.
    TOxAppServices();
    ~TOxAppServices();
    TOxAppServices(const TOxAppServices&) = delete;
    TOxAppServices& operator=(const TOxAppServices&) = delete;

    TOxLocalizationCtlr& LclznCtlr() const { return *FLclznCtlr; }
    // The subsystem position of the program's own texts (0).
    int GetLclznSubsysId() const { return FLclznSubsysId.load(); }
    void SetLclznSubsysId(int subsysId) { FLclznSubsysId.store(subsysId); }

    // The one undo controller; it keeps no size limit.
    TOxUndoController& UndoCtlr() const { return *FUndoCtlr; }

    TOxAppState GetAppState() const { return FAppState.load(); }
    void SetAppState(TOxAppState state) { FAppState.store(state); }
    bool IsExiting() const { return GetAppState() == apsExiting; }

    // Makes the application data folder and its localisation folder, each
    // missing level with mode 0700; raises EOSError naming the folder that
    // could not be made.
    static void CreateNeededDirectories(const QString& appDataDir);

    // Points the localisation controller at the localisation folder, loads it
    // and selects the language of the setting (the default language when the
    // setting is empty). Nothing here stops the start: without texts the
    // program runs with its built-in ones. Answers the language name the
    // setting should hold.
    QString StartLocalization(const QString& appDataDir, const QString& languageSetting);

private:
    std::unique_ptr<TOxLocalizationCtlr> FLclznCtlr;
    std::unique_ptr<TOxUndoController> FUndoCtlr;
    std::atomic<int> FLclznSubsysId { 0 };
    std::atomic<TOxAppState> FAppState { apsCreated };
};

// The one instance, or null before it was made and after it was freed.
TOxAppServices* AppServices();
