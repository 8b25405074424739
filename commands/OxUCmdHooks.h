#pragma once

#include "OxMainActionTable.h"

#include <QObject>
#include <QString>
#include <Qt>

#include <functional>

class QMimeData;
class TOxDataObject;

// What the command core needs of the screen, installed by the command UI
// library (InstallCommandsUi) or by a test. Every hook may be unset: the
// core then does without (no busy cursor, no focused control, keys up).
struct TOxCmdUiHooks {
    // The control that has the keyboard focus, null for none.
    std::function<QObject*()> FocusedControl;
    // The form (top window) that holds a control, null when none does.
    std::function<QObject*(QObject* control)> OwnerForm;
    // The program's main window, null before it exists.
    std::function<QObject*()> MainWindow;
    std::function<Qt::KeyboardModifiers()> KeyboardModifiers;
    std::function<Qt::MouseButtons()> MouseButtons;
    std::function<void()> BeginBusyCursor;
    std::function<void()> EndBusyCursor;
    // The program's "Error" dialog with a summary and details.
    std::function<void(const QString& summary, const QString& details)> ShowErrorDetails;
    // Puts a command handler behind the main window's actions of its kind
    // (null removes it).
    std::function<void(TOxActionHandlerKind kind, IOxActionHandler* handler)> SetActionHandler;
    // Hands a data object to the system clipboard, which takes it over;
    // false when no clipboard can be had.
    std::function<bool(TOxDataObject* data)> SetClipboardData;
    // The clipboard's content, null when none can be had.
    std::function<const QMimeData*()> GetClipboardData;
};

TOxCmdUiHooks& CmdUiHooks();

bool IsCtrlDown();
bool IsShiftDown();
bool IsAltDown();
