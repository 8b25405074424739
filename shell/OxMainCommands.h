#pragma once

#include "OxCvInclude.h"
#include "OxMainActionTable.h"

#include <QString>
#include <QStringList>

#include <functional>

class TOxMainSettings;
class TOxUndoController;

// The main window's own commands that no command handler owns: switching
// and protecting the database, going home, the undo captions, the help web
// pages and the options. The window supplies what only it can do through
// the callbacks and shows what these decide.
class TOxMainCommands {
public:
    explicit TOxMainCommands(TOxMainSettings& settings);

    // Marks the next close as a real close and closes the window.
    std::function<void()> OnCloseWindow;
    // The default repository's database folder, empty when it is no local repository.
    std::function<QString()> OnGetDefaultDBFolder;
    // The folder dialog: starts in current; false when cancelled.
    std::function<bool(const QString& current, QString& chosen)> OnSelectFolder;
    // Whether the program works offline.
    std::function<bool()> OnIsWorkingOffline;
    // Opens a floating browser window on the address.
    std::function<void(const QString& url)> OnOpenFloatingBrowser;
    // Opens an item with the default location, modifier and mode.
    std::function<void(const TOxRQId& itemId)> OnOpenItem;
    // The desktop's error sound.
    std::function<void()> OnErrorSound;
    // The options dialog, shown modally.
    std::function<void()> OnShowOptions;
    // "Custom..." of the zoom menu; unset, the entry is disabled.
    std::function<void()> OnCustomZoom;

    // "Use Other Database...": true when a new folder was taken and the
    // window closes to start again on it.
    bool UseOtherDatabase();
    // Whether two spellings name the same folder: one existing folder (the
    // same file system object, whatever the spelling or links), or, when one
    // does not exist, the same absolute path.
    static bool SameFolder(const QString& a, const QString& b);

    // "Password Protect Database...": true when the window closes to run the
    // encryption tool on the default repository's folder.
    bool PasswordProtectDatabase();
    // The encryption tool beside the program and its arguments.
    static QString EncryptionToolPath(const QString& programFolder);
    static QStringList EncryptionToolArguments(const QString& dbFolder);
    // Starts the tool without waiting (after the program's window has gone).
    static bool StartEncryptionTool(const QString& programFolder, const QString& dbFolder);

    // "Go Home".
    bool GoHomeEnabled() const;
    void GoHome();

    // The caption of Undo (redo false) or Redo with the base caption, and
    // whether it is enabled, from the undo controller's stacks.
    struct TUndoState {
        bool Enabled = false;
        QString Caption;
    };
    static TUndoState UndoState(const TOxUndoController& undo, bool redo);
    static QString UndoCaption(const QString& base, bool enabled, const QString& entryCaption);

    // The help web pages: false (after telling the user) while working offline.
    bool OpenHelpPage(const QString& target);
    // The web link target of a Help menu item ("miKnownIssues": "KnownIssues"),
    // empty for any other item.
    static QString HelpPageTarget(const QString& menuItemName);
    // "Options...".
    void ShowOptions();

private:
    TOxMainSettings& FSettings;
};

// The handler of the actions the window decides itself (actUndo, actRedo,
// actGoHome): Undo and Redo act on the undo controller of the application
// services and take the caption of what they would undo or redo.
class TOxMainWindowActionHandler : public IOxActionHandler {
public:
    explicit TOxMainWindowActionHandler(TOxMainCommands& commands);

    void UpdateAction(const TOxMainActionDef& action, TOxActionState& state) override;
    void ExecuteAction(const TOxMainActionDef& action) override;

private:
    TOxMainCommands& FCommands;
};
