#pragma once

#include <functional>

class QObject;
class QString;
class TOxDocCmdH;

// Puts the document windows behind the document handler: the highlight
// commands and the floating-browser commands of the main window's table,
// the main window's highlight-style and Encoding menus over its browser
// pages, and the opening of addresses in floating browsers.
void OxInstallDocWindows(TOxDocCmdH* handler);

class IOxEncodingPage;

// Runs the Encoding menu's choice as the main command: the document handler
// shows target's page (the offered target's when null) in the charset.
void OxRunEncodingCommand(const QString& charset, QObject* target = nullptr);

class IOxHighlightPage;

// The e-mail views' part in the main window's style menu: the e-mail
// handler takes each choice too, and a view acts on it (the focused one
// before any browser page, the one in front after).
struct TOxEmailStyleHooks {
    std::function<void(int styleIndex)> SetCurrentStyle;
    std::function<IOxHighlightPage*()> FocusedView;
    std::function<IOxHighlightPage*()> ViewInFront;
    // The view the window's Encoding menu reads and changes when the
    // window's encoding command reaches one; null otherwise.
    std::function<IOxEncodingPage*()> EncodingPage;
};
void OxSetEmailStyleHooks(TOxEmailStyleHooks hooks);
