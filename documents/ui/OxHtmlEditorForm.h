#pragma once

#include "OxCvInclude.h"

#include <QString>

#include <functional>

class QWidget;

// What the HTML editor form tells the window that hosts it.
struct TOxHtmlEditorNotifications {
    // The caret moved into text of this font.
    std::function<void(const QString& name)> FontNameChanged;
    // HTML size 1 to 7.
    std::function<void(int size)> FontSizeChanged;
    // What the host's font boxes hold when the editor applies them.
    std::function<QString()> FontNameWanted;
    std::function<int()> FontSizeWanted;
    std::function<void()> ZoomChanged;
    std::function<void()> EditorClosed;
};

// The HTML editor form as a window hosting it sees it: a widget to dock,
// its own command handlers by command name ("Bold", "AlignRight",
// "FontSize", ...), its close question and its notifications.
class IOxHtmlEditorForm {
public:
    virtual ~IOxHtmlEditorForm() = default;

    virtual QWidget* EditorWidget() = 0;
    // The editor's update handler of the command: whether it is enabled,
    // and its check mark.
    virtual bool UpdateCommand(const QString& command, bool& checked) = 0;
    // The editor's execute handler of the command.
    virtual void ExecuteCommand(const QString& command) = 0;
    // False keeps the window open (unsaved edits the user did not let go).
    virtual bool EditorCloseQuery() = 0;
    virtual void CloseEditor() = 0;
    // Shows the relationship's item for editing.
    virtual void OpenRelship(const TOxRQId& relshipId) = 0;
    virtual QString EditorCaption() = 0;
    virtual int ZoomPercent() = 0;
    virtual void SetZoomPercent(int percent) = 0;
    // Replaces every notification (empty ones clear them).
    virtual void SetNotifications(const TOxHtmlEditorNotifications& notifications) = 0;
};
