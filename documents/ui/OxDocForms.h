#pragma once

#include "OxUDocCmdHViews.h"

#include <QStringList>

#include <functional>

class TFormBrowser;
class TFormHtmlEditor;
class TOxDocCmdH;

// The real forms of the document handler: browser pages, HTML editor pages,
// the main window's controls (found through the data module by name, each
// optional) and the handler's dialogs. Installed once by InstallDocumentsUi;
// tests that make a handler without it call it themselves.
void OxInstallDocForms();

// The handler's view of a browser form (made on first use) and back.
IOxBrowserPageView* OxBrowserPageViewOf(TFormBrowser* form);
TFormBrowser* OxFormOf(IOxBrowserPageView* page);
IOxHtmlEditorView* OxHtmlEditorViewOf(TFormHtmlEditor* form);

// The dialog the close check shows over the handler's watcher list while
// programs still hold items open (installed by the dialogs layer; without it
// a message box lists the files).
class TOxOpenDocumentThreadList;
extern std::function<bool(TOxOpenDocumentThreadList& threads)> OxExtTopicListDialog;

// The list editor asking for a list of words under the description; true
// after OK (installed by the dialogs layer; without it a one-line box asks).
extern std::function<bool(const QString& description, QStringList& words)> OxListEditorDialog;

// The handler's commands made of forms (OxUDocCmdHWeb.cpp).
// Runs the synchronisation form for the one relationship.
void OxDocSynchronizeRelship(QWidget* parent, const TOxRQId& relshipId);
bool OxDocFindWebCommand(TOxDocCmdH& handler, const QString& command, std::function<bool(QObject*)>& can,
    std::function<void(QObject*)>& run);
