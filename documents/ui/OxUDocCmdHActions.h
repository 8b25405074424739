#pragma once

#include "OxDocHighlightActions.h"
#include "OxUMCActions.h"

#include <QString>

struct TOxMainActionDef;

// The document handler's plain commands, in their order.
enum TOxDocCmdHActionType : quint8 {
    docaHtmlEditUndo,
    docaHtmlEditRedo,
    docaBold,
    docaItalic,
    docaUnderline,
    docaAlignLeft,
    docaAlignCenter,
    docaAlignRight,
    docaIndent,
    docaOutdent,
    docaBulletList,
    docaNumberedList,
    docaInsertHyperlink,
    docaInsertPicture,
    docaInsertHR,
    docaFormatFont,
    docaSubscript,
    docaSuperscript,
    docaStrikeThrough,
    docaFontName,
    docaFontSize,
    docaTextColor,
    docaTextBackgroundColor,
    docaBack,
    docaForward,
    docaStop,
    docaGoHome,
    docaNewFloatingBrowser,
    docaNewTabbedBrowser,
    docaNewBlankTabbedBrowser,
    docaOpenLinkInNewTabbedBrowser,
    docaOpenLinkInNewBackgroundTabbedBrowser,
    docaOpenLinkInNewFloatingBrowser,
    docaCopyHyperlink,
    docaViewSource,
    docaSavePictureAs,
    docaSaveTargetAs,
    docaImportWebContent,
    docaSynchronizeTopics,
    docaManageDynSiteParams,
    docaBulkUrlModify,
    docaManageDirWatchers,
    docaPrevHighlight,
    docaNextHighlight,
    docaToggleDragBand,
    docaHighlightWords,
    docaCopyRefToClipboard,
};
constexpr int OxDocCmdHActionTypeCount = docaCopyRefToClipboard + 1;

enum TOxDocCmdHUndoableActionType : quint8 {
    docuaNewTopic,
    docuaNewTopicFromCurBwsrPage,
    docuaNewBlankDocument,
    docuaImportFilesAsTopics,
    docuaImportIEFavorites,
};
constexpr int OxDocCmdHUndoableActionTypeCount = docuaImportIEFavorites + 1;

QString OxDocCmdHActionTypeName(TOxDocCmdHActionType type);
QString OxDocCmdHUndoableActionTypeName(TOxDocCmdHUndoableActionType type);

// The document area's commands as the window's actions reach them: disabled
// while no document handler runs. The editor's commands follow the HTML
// editor that is the target or holds it, the browser's commands the
// target's browser page, else the one shown last; without one they are
// disabled. Every other command is the document handler's, by its name.
// A failed command discards what it left pending and is reported; a failed
// update only disables.
class TOxDocCmdHBaseAction : public TOxMCAction {
    Q_OBJECT

public:
    using TOxMCAction::TOxMCAction;
};

class TOxDocCmdHAction : public TOxDocCmdHBaseAction {
    Q_OBJECT

public:
    TOxDocCmdHAction(TOxDocCmdHActionType type, QObject* owner = nullptr);
    TOxDocCmdHActionType ActionType;
    int GetCaptionId() const override;
    // The keys that make New Tab open a blank tab although Ctrl is held.
    QString Shortcut;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
};

// Shares its base with the highlight commands.
class TOxDocCmdHUndoableAction : public TOxDocCmdHBaseUndoableAction {
    Q_OBJECT

public:
    TOxDocCmdHUndoableAction(TOxDocCmdHUndoableActionType type, QObject* owner = nullptr);
    TOxDocCmdHUndoableActionType ActionType;
    int GetCaptionId() const override;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
};

// The command action of a document row of the action table; null for a row
// of another class.
TOxMCAction* OxNewDocCmdHAction(const TOxMainActionDef& action, QObject* owner);
