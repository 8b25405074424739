/*
 * Defines the main window's commands and bars as tables and holds the rules that act on them.
 * Literal rows become one list of action definitions with a name index over it, and menus,
 * toolbars and popups refer to actions by that name. The dispatch takes a definition's Handler
 * field to find the registered handler and asks it for the state or the execution. Another set of
 * rules picks the toolbar and the menu entries from the kind of form in front. A small file class
 * stores the bars' saved state under a version number.
 */
#include "OxMainActionTable.h"

#include "OxDataModule.h"
#include "OxUToolsPath.h"

#include <QHash>

namespace {

// One literal row of an action table, which AddRows copies into a TOxMainActionDef. An empty
// string stands for "none" in the text fields. The members are filled by position in the rows
// below, so a member added or moved here means touching the rows as well.
struct TRow {
    // The key that menus, toolbars and OxFindMainAction use for the action. It has to be unique
    // over all row arrays, not just within its own, because they end in one table with one index.
    const char* Name;
    // Tells the kind of command together with Kind. The class "TOxMCStdAction" has an effect of
    // its own in AddRows: it sends the action to the main window whatever list the row stands in.
    const char* Class;
    // Command within the class. Where it is empty the class says it all, and the caption id is
    // then looked up by the class name instead.
    const char* Kind;
    // Tells apart rows that share one Kind. The text sizes run from 4 (largest) to 0 (smallest),
    // so 0 is a real value there. For mcaOpticalZoom 1 and -1 are the steps in and out, while 50
    // to 400 are percentages.
    int Tag;
    // UTF-8 text with "&" before the mnemonic letter. OxActionHintText takes the mark out again
    // when it makes a hint from the caption.
    const char* Caption;
    // Shortcut as text, such as "Ctrl+Shift+Z". The same key may stand in two rows when their
    // scopes differ, as Ctrl+F does for actFindOnPage and rvActionFind1.
    const char* Key;
    // Left empty when the caption says enough; OxActionHintText then derives the hint from the
    // caption.
    const char* Hint;
    // Icon name in the style of the freedesktop icon themes, such as "edit-copy". Rows without a
    // picture leave it empty.
    const char* Icon;
};

// clang-format off
const TRow MainCmdHRows[] = {
    { "actClose", "TOxMainCmdHAction", "mcaClose", 0, "&Close", "", "", "window-close" },
    { "actOpen", "TOxMainCmdHAction", "mcaOpen", 0, "&Open", "", "", "document-open" },
    { "actCloseAll", "TOxMainCmdHAction", "mcaCloseAll", 0, "Close All", "", "", "" },
    { "actCloseOtherTabs", "TOxMainCmdHAction", "mcaCloseOtherTabs", 0, "Close &Other Tabs", "", "", "" },
    { "actCopy", "TOxMainCmdHAction", "mcaCopy", 0, "&Copy", "Ctrl+C", "", "edit-copy" },
    { "actCut", "TOxMainCmdHAction", "mcaCut", 0, "Cu&t", "Ctrl+X", "", "edit-cut" },
    { "actEditNodeName", "TOxMainCmdHAction", "mcaEditNodeName", 0, "Re&name", "", "", "" },
    { "actHoist", "TOxMainCmdHAction", "mcaHoist", 0, "&Hoist", "", "", "go-top" },
    { "actOpenInAuxDisplay", "TOxMainCmdHAction", "mcaOpenAuxDisplay", 0, "&Split-view", "", "Open in split-view", "" },
    { "actOpenEditInAuxDisplay", "TOxMainCmdHAction", "mcaOpenEditAux", 0, "Split-view for editing", "", "Open for editing in split-view", "" },
    { "actOpenEditFloating", "TOxMainCmdHAction", "mcaOpenEditFloating", 0, "New floating window for editing", "", "Open for editing in new floating window", "" },
    { "actOpenEditMain", "TOxMainCmdHAction", "mcaOpenEditMain", 0, "Main display for editing", "", "Open for editing in main display", "" },
    { "actOpenExternal", "TOxMainCmdHAction", "mcaOpenExternal", 0, "External application", "", "Open in external application", "" },
    { "actOpenFile", "TOxMainCmdHAction", "mcaOpenFile", 0, "Open &File...", "", "", "document-open" },
    { "actOpenFloating", "TOxMainCmdHAction", "mcaOpenFloatingWin", 0, "New floating window", "", "Open in new floating window", "window-new" },
    { "actOpenInMainDisplay", "TOxMainCmdHAction", "mcaOpenMainDisplay", 0, "&Main display", "", "Open in main display", "" },
    { "actOpenMainNewTab", "TOxMainCmdHAction", "mcaOpenMainNewTab", 0, "New tab", "", "Open in new tab", "tab-new" },
    { "actRefresh", "TOxMainCmdHAction", "mcaRefresh", 0, "Refresh", "F5", "", "view-refresh" },
    { "actSave", "TOxMainCmdHAction", "mcaSave", 0, "&Save", "Ctrl+S", "", "document-save" },
    { "actSaveAs", "TOxMainCmdHAction", "mcaSaveAs", 0, "Save &As", "", "", "document-save-as" },
    { "actShowInNavTree", "TOxMainCmdHAction", "mcaShowInNavTree", 0, "Show in tree", "", "", "go-jump" },
    { "actDelete", "TOxMainCmdHUndoableAction", "mcuaDelete", 0, "&Delete", "Del", "", "edit-delete" },
    { "actDeleteNoUndo", "TOxMainCmdHAction", "mcaDeleteNoUndo", 0, "Delete (no undo)", "Shift+Del", "", "" },
    { "actNewFolder", "TOxMainCmdHUndoableAction", "mcuaNewFolder", 0, "New &Folder", "", "", "folder-new" },
    { "actNewNote", "TOxMainCmdHUndoableAction", "mcuaNewNote", 0, "New &Note", "", "", "document-new" },
    { "actNewTask", "TOxMainCmdHUndoableAction", "mcuaNewTask", 0, "New Tas&k", "", "", "appointment-new" },
    { "actPaste", "TOxMainCmdHUndoableAction", "mcuaPaste", 0, "&Paste", "Ctrl+V", "", "edit-paste" },
    { "actProperties", "TOxMainCmdHUndoableAction", "mcuaProperties", 0, "Properties...", "", "", "document-properties" },
    { "actItemProperties", "TOxMainCmdHItemPropertiesAction", "", 0, "Properties...", "", "", "document-properties" },
    { "actRename", "TOxMainCmdHUndoableAction", "mcuaRename", 0, "Rename", "", "", "" },
    { "actTrashRestore", "TOxMainCmdHUndoableAction", "mcuaTrashRestore", 0, "Restore", "", "", "edit-undo" },
    { "actTrashEmpty", "TOxMainCmdHAction", "mcaTrashEmpty", 0, "Empt&y \"Deleted Items\" Folder", "", "", "user-trash" },
    { "actSortChildItemsByCaptionAsc", "TOxMainCmdHUndoableAction", "mcuaSortChildItemsByCaptionAsc", 0, "Sort child items by title ascending", "", "", "view-sort-ascending" },
    { "actSortChildItemsByCaptionDesc", "TOxMainCmdHUndoableAction", "mcuaSortChildItemsByCaptionDesc", 0, "Sort child items by title descending", "", "", "view-sort-descending" },
    { "actSeqNrInc", "TOxMainCmdHUndoableAction", "mcuaSeqNrInc", 0, "Move item down", "Ctrl+Down", "", "go-down" },
    { "actSeqNrDec", "TOxMainCmdHUndoableAction", "mcuaSeqNrDec", 0, "Move item up", "Ctrl+Up", "", "go-up" },
    { "actNewLocalRepository", "TOxMainCmdHUndoableAction", "mcuaNewLocalRepository", 0, "Local Repository", "", "New Local Repository", "drive-harddisk" },
    { "actNewServerRepository", "TOxMainCmdHUndoableAction", "mcuaNewServerRepository", 0, "Server Repository", "", "New Server Repository", "network-server" },
    { "actPasteSpecial", "TOxMainCmdHUndoableAction", "mcuaPasteSpecial", 0, "Paste &Special...", "", "", "" },
    { "actFullCollapse", "TOxMainCmdHAction", "mcaFullCollapse", 0, "Full Collapse", "", "", "" },
    { "actFullExpand", "TOxMainCmdHAction", "mcaFullExpand", 0, "Full Expand", "", "", "" },
    { "actManCAttribSets", "TOxMainCmdHAction", "mcaManCAttribSets", 0, "Manage Custom Attribute Sets...", "", "", "" },
    { "actManCAttribTypes", "TOxMainCmdHAction", "mcaManCAttribTypes", 0, "Manage Custom Attributes...", "", "", "" },
    { "actNewItemFromTemplate", "TOxMainCmdHNewItemFromTemplateAction", "", 0, "Item from Template", "", "New Item from Template", "" },
    { "actDragMoveDrop", "TOxMainCmdHDragMoveDropAction", "", 0, "Move", "", "", "" },
    { "actLockItems", "TOxMainCmdHAction", "mcaLockItems", 0, "Lock", "", "", "changes-prevent" },
    { "actUnlockItems", "TOxMainCmdHAction", "mcaUnlockItems", 0, "Unlock", "", "", "changes-allow" },
    { "actCheckin", "TOxMainCmdHAction", "mcaCheckin", 0, "Check-in", "", "", "" },
    { "actCheckout", "TOxMainCmdHAction", "mcaCheckout", 0, "Check-out...", "", "", "" },
    { "actUndoCheckout", "TOxMainCmdHAction", "mcaUndoCheckout", 0, "Undo Check-out", "", "", "" },
    { "actGetContent", "TOxMainCmdHAction", "mcaGetContent", 0, "Get", "", "", "" },
    { "actSelectAll", "TOxMainCmdHAction", "mcaSelectAll", 0, "Select All", "Ctrl+A", "", "edit-select-all" },
    { "actPrint", "TOxMainCmdHAction", "mcaPrint", 0, "&Print", "", "", "document-print" },
    { "actPrintPreview", "TOxMainCmdHAction", "mcaPrintPreview", 0, "Print Pre&view", "", "", "document-print-preview" },
    { "actPageSetup", "TOxMainCmdHAction", "mcaPageSetup", 0, "Page Set&up...", "", "", "document-page-setup" },
    { "actInsertFiles", "TOxMainCmdHUndoableAction", "mcuaInsertFiles", 0, "Insert Files...", "", "", "" },
    { "actSaveAttachments", "TOxMainCmdHAction", "mcaSaveAttachments", 0, "Save Attachments...", "", "", "" },
    { "actWorkOffline", "TOxMainCmdHAction", "mcaWorkOffline", 0, "Work Offline", "", "", "network-offline" },
    { "actTextZoomLargest", "TOxMainCmdHAction", "mcaTextZoom", 4, "Lar&gest", "", "", "" },
    { "actTextZoomLarge", "TOxMainCmdHAction", "mcaTextZoom", 3, "&Large", "", "", "" },
    { "actTextZoomMedium", "TOxMainCmdHAction", "mcaTextZoom", 2, "&Medium", "", "", "" },
    { "actTextZoomSmall", "TOxMainCmdHAction", "mcaTextZoom", 1, "&Small", "", "", "" },
    { "actTextZoomSmallest", "TOxMainCmdHAction", "mcaTextZoom", 0, "Sm&allest", "", "", "" },
    { "actCopyCvItemRefsToClipboard", "TOxMainCmdHAction", "mcaCopyCvItemRefsToClipboard", 0, "Copy Cv Item References to Clipboard", "", "", "" },
    { "actFindOnPage", "TOxMainCmdHAction", "mcaFindOnPage", 0, "Find On Page...", "Ctrl+F", "", "edit-find" },
    { "actFindNext", "TOxMainCmdHAction", "mcaFindNext", 0, "Find &Next", "", "Find next occurrence of word(s) in document", "" },
    { "actReplace", "TOxMainCmdHAction", "mcaReplace", 0, "&Replace...", "", "Find and replace word(s) in document", "edit-find-replace" },
    { "actPredItem", "TOxMainCmdHAction", "mcaPredItem", 0, "View &Predecessor Item", "", "", "go-previous" },
    { "actSuccItem", "TOxMainCmdHAction", "mcaSuccItem", 0, "View &Successor Item", "", "", "go-next" },
    { "actNewAssociation", "TOxMainCmdHNewAssnAction", "", 0, "&Association...", "", "New Association", "insert-link" },
    { "actAdvSearch", "TOxMainCmdHAction", "mcaAdvSearch", 0, "Advanced Search...", "", "Find items in your repository", "system-search" },
    { "actAddKeyword", "TOxMainCmdHUndoableAction", "mcuaAddKeyword", 0, "Add keyword for this item", "", "", "" },
    { "actOpenCheckedOutFileInExtApp", "TOxMainCmdHAction", "mcaOpenCheckedOutFileInExtApp", 0, "Open checked out/gotten file in external application", "", "", "" },
    { "actReindexItems", "TOxMainCmdHAction", "mcaReindexItems", 0, "Reindex Items", "", "Reindex selected items for text search purposes", "" },
    { "actRptItemCAttribVals", "TOxMainCmdHAction", "mcaReportItemsByCAttribSet", 0, "Report Custom Attribute Values", "", "Show custom attribute values (from a set) listed by item", "" },
    { "actBrowseCheckedOutAndGottenFiles", "TOxMainCmdHAction", "mcaBrowseCheckedOutAndGottenFiles", 0, "Browse checked out and gotten files", "", "Explore the checked out and gotten files for the selected repository", "folder-open" },
    { "actOpticalZoomIn", "TOxMainCmdHAction", "mcaOpticalZoom", 1, "Zoom &In", "Ctrl+=", "", "zoom-in" },
    { "actOpticalZoomOut", "TOxMainCmdHAction", "mcaOpticalZoom", -1, "Zoom &Out", "Ctrl+-", "", "zoom-out" },
    { "actOpticalZoom400", "TOxMainCmdHAction", "mcaOpticalZoom", 400, "400%", "", "", "" },
    { "actOpticalZoom200", "TOxMainCmdHAction", "mcaOpticalZoom", 200, "200%", "", "", "" },
    { "actOpticalZoom150", "TOxMainCmdHAction", "mcaOpticalZoom", 150, "150%", "", "", "" },
    { "actOpticalZoom125", "TOxMainCmdHAction", "mcaOpticalZoom", 125, "125%", "", "", "" },
    { "actOpticalZoom100", "TOxMainCmdHAction", "mcaOpticalZoom", 100, "100%", "Ctrl+0", "", "zoom-original" },
    { "actOpticalZoom75", "TOxMainCmdHAction", "mcaOpticalZoom", 75, "75%", "", "", "" },
    { "actOpticalZoom50", "TOxMainCmdHAction", "mcaOpticalZoom", 50, "50%", "", "", "" },
    { "actOpticalZoomCustom", "TOxMCStdAction", "", 0, "&Custom...", "", "", "" },
};

// Kinds that begin with "docua" go with the undoable class and those with "doca" with the plain
// one, so a new row has to get the matching pair. The rows with an empty Kind and the eaNone,
// eaAll and eaCurrent rows have no entry in CommandCaptionIds, and their CaptionId ends as 0.
const TRow DocCmdHRows[] = {
    { "actDocHtmlEditUndo", "TOxDocCmdHAction", "docaHtmlEditUndo", 0, "&Undo", "", "", "edit-undo" },
    { "actDocHtmlEditRedo", "TOxDocCmdHAction", "docaHtmlEditRedo", 0, "&Redo", "", "", "edit-redo" },
    { "actDocFormatFont", "TOxDocCmdHAction", "docaFormatFont", 0, "Format &Font", "", "", "preferences-desktop-font" },
    { "actDocFontName", "TOxDocCmdHAction", "docaFontName", 0, "Font &Name", "", "", "" },
    { "actDocFontSize", "TOxDocCmdHAction", "docaFontSize", 0, "Font Si&ze", "", "", "" },
    { "actDocBold", "TOxDocCmdHAction", "docaBold", 0, "&Bold", "", "", "format-text-bold" },
    { "actDocItalic", "TOxDocCmdHAction", "docaItalic", 0, "&Italic", "", "", "format-text-italic" },
    { "actDocStrikeThrough", "TOxDocCmdHAction", "docaStrikeThrough", 0, "&Strike-through", "", "", "format-text-strikethrough" },
    { "actDocUnderline", "TOxDocCmdHAction", "docaUnderline", 0, "&Underline", "", "", "format-text-underline" },
    { "actDocAlignLeft", "TOxDocCmdHAction", "docaAlignLeft", 0, "Align &Left", "", "", "format-justify-left" },
    { "actDocAlignCenter", "TOxDocCmdHAction", "docaAlignCenter", 0, "Align &Center", "", "", "format-justify-center" },
    { "actDocAlignRight", "TOxDocCmdHAction", "docaAlignRight", 0, "Align &Right", "", "", "format-justify-right" },
    { "actDocBulletList", "TOxDocCmdHAction", "docaBulletList", 0, "Bu&llets", "", "Bullet List", "format-list-unordered" },
    { "actDocNumberedList", "TOxDocCmdHAction", "docaNumberedList", 0, "&Numbered List", "", "", "format-list-ordered" },
    { "actDocOutdent", "TOxDocCmdHAction", "docaOutdent", 0, "&Decrease Indent", "", "", "format-indent-less" },
    { "actDocIndent", "TOxDocCmdHAction", "docaIndent", 0, "&Increase Indent", "", "", "format-indent-more" },
    { "actDocTextBackgroundColor", "TOxDocCmdHAction", "docaTextBackgroundColor", 0, "Text Bac&kground Color...", "", "", "" },
    { "actDocTextColor", "TOxDocCmdHAction", "docaTextColor", 0, "Text &Color...", "", "", "format-text-color" },
    { "actDocInsertHR", "TOxDocCmdHAction", "docaInsertHR", 0, "&Horizontal Line", "", "Insert Horizontal Line", "" },
    { "actDocInsertHyperlink", "TOxDocCmdHAction", "docaInsertHyperlink", 0, "&Hyperlink..", "", "Insert Hyperlink", "insert-link" },
    { "actDocInsertPicture", "TOxDocCmdHAction", "docaInsertPicture", 0, "&Picture", "", "Insert Picture", "insert-image" },
    { "actDocSubscript", "TOxDocCmdHAction", "docaSubscript", 0, "Subscript", "", "", "" },
    { "actDocSuperscript", "TOxDocCmdHAction", "docaSuperscript", 0, "Superscript", "", "", "" },
    { "actDocNewFile", "TOxDocCmdHUndoableAction", "docuaNewTopic", 0, "F&ile", "", "New File item", "document-new" },
    { "actDocNewTopicFromCurBwsrPage", "TOxDocCmdHUndoableAction", "docuaNewTopicFromCurBwsrPage", 0, "Add current page to my items collection", "", "", "bookmark-new" },
    { "actDocNewBlankDocument", "TOxDocCmdHUndoableAction", "docuaNewBlankDocument", 0, "New &Blank Document", "", "", "" },
    { "actDocBack", "TOxDocCmdHAction", "docaBack", 0, "&Back", "", "", "go-previous" },
    { "actDocForward", "TOxDocCmdHAction", "docaForward", 0, "&Forward", "", "", "go-next" },
    { "actDocStop", "TOxDocCmdHAction", "docaStop", 0, "&Stop", "", "", "process-stop" },
    { "actDocNewTabbedBrowser", "TOxDocCmdHAction", "docaNewTabbedBrowser", 0, "New Tab", "Ctrl+T", "New Tabbed Browser", "tab-new" },
    { "actDocNewBlankTabbedBrowser", "TOxDocCmdHAction", "docaNewBlankTabbedBrowser", 0, "New Blank Tabbed Browser", "", "", "" },
    { "actDocNewFloatingBrowser", "TOxDocCmdHAction", "docaNewFloatingBrowser", 0, "New Floating Browser", "", "", "" },
    { "actDocOpenLinkInNewTabbedBrowser", "TOxDocCmdHAction", "docaOpenLinkInNewTabbedBrowser", 0, "Open Link in New Tabbed Browser", "", "", "" },
    { "actDocOpenLinkInNewBackgroundTabbedBrowser", "TOxDocCmdHAction", "docaOpenLinkInNewBackgroundTabbedBrowser", 0, "Open Link in New Background Tabbed Browser", "", "", "" },
    { "actDocOpenLinkInNewFloatingBrowser", "TOxDocCmdHAction", "docaOpenLinkInNewFloatingBrowser", 0, "Open Link in New Floating Browser", "", "", "" },
    { "actDocViewSource", "TOxDocCmdHAction", "docaViewSource", 0, "View Source", "", "", "" },
    { "actDocSavePictureAs", "TOxDocCmdHAction", "docaSavePictureAs", 0, "Save P&icture As...", "", "", "" },
    { "actDocSaveTargetAs", "TOxDocCmdHAction", "docaSaveTargetAs", 0, "Save &Target As...", "", "", "" },
    { "actDocImportFilesAsTopics", "TOxDocCmdHUndoableAction", "docuaImportFilesAsTopics", 0, "Import &Files as Items...", "", "", "" },
    { "actDocImportIEFavorites", "TOxDocCmdHUndoableAction", "docuaImportIEFavorites", 0, "Import Favorites from Internet &Explorer...", "", "", "" },
    { "actDocImportWebContent", "TOxDocCmdHAction", "docaImportWebContent", 0, "Import &Website Structure...", "", "Create items to represent pages on a website", "" },
    { "actDocManageDynSiteParams", "TOxDocCmdHAction", "docaManageDynSiteParams", 0, "Manage Dynamic Website Parameters...", "", "", "" },
    { "actDocBulkUrlModify", "TOxDocCmdHAction", "docaBulkUrlModify", 0, "Batch Modification of URLs...", "", "", "" },
    { "actDocManageDirWatchers", "TOxDocCmdHAction", "docaManageDirWatchers", 0, "Manage Folder Watches...", "", "", "" },
    { "actDocPrevHighlight", "TOxDocCmdHAction", "docaPrevHighlight", 0, "Previous Highlight", "", "Show previous highlight", "" },
    { "actDocNextHighlight", "TOxDocCmdHAction", "docaNextHighlight", 0, "Next Highlight", "", "Show next highlight", "" },
    { "actDocToggleDragBand", "TOxDocCmdHAction", "docaToggleDragBand", 0, "Hide/Show Dragband", "", "", "" },
    { "actDocHighlight", "TOxDocCmdHHighlight", "", 0, "Highlight Selection", "", "", "format-text-highlight" },
    { "actDocDeleteHighlight", "TOxDocCmdHDeleteHighlight", "", 0, "Delete Highlight", "", "Delete the selected highlight", "" },
    { "actDocDeleteAnnotation", "TOxDocCmdHDeleteAnn", "", 0, "Delete Annotation", "", "", "" },
    { "actDocEditAnnotation", "TOxDocCmdHEditAnnotation", "", 0, "Edit Annotation...", "", "Add/Edit the highlight's annotation", "" },
    { "actDocHighlightWords", "TOxDocCmdHAction", "docaHighlightWords", 0, "Temporarily Highlight Words...", "", "", "" },
    { "actDocHighlightEmphasisNone", "TOxDocCmdHEmphasisAction", "eaNone", 0, "None", "", "", "" },
    { "actDocHighlightEmphasisAll", "TOxDocCmdHEmphasisAction", "eaAll", 0, "All Styles", "", "", "" },
    { "actDocHighlightEmphasisCurrent", "TOxDocCmdHEmphasisAction", "eaCurrent", 0, "Current Highlight Style", "", "", "" },
    { "actDocCopyRefToClipboard", "TOxDocCmdHAction", "docaCopyRefToClipboard", 0, "Copy reference/citation to clipboard", "", "", "" },
    { "actDocSynchronizeTopics", "TOxDocCmdHAction", "docaSynchronizeTopics", 0, "Synchronize...", "", "Fetch offline web pages from web servers", "emblem-synchronizing" },
    { "actDocCopyHyperlink", "TOxDocCmdHAction", "docaCopyHyperlink", 0, "Copy Hyperlink", "", "Copy hyperlink to clipboard", "" },
};

// These actions reach the main window by two routes that agree: their class is "TOxMCStdAction",
// and HandlerOfList gives ahMainWindow for alCommon. Changing the class of one row alone would
// therefore leave its handler as it is.
const TRow CommonRows[] = {
    { "actUndo", "TOxMCStdAction", "", 0, "Undo", "Ctrl+Z", "", "edit-undo" },
    { "actRedo", "TOxMCStdAction", "", 0, "Redo", "Ctrl+Shift+Z", "", "edit-redo" },
    { "actMasterBlockPopups", "TOxMCStdAction", "", 0, "Block Popups", "", "", "" },
    { "actGoHome", "TOxMCStdAction", "", 0, "Go Home", "", "Navigate to Home Item", "go-home" },
};

// These rows go to the notes handler like RichViewRows, but with window scope instead of
// note-editor scope. The last two have no Kind, so the class is what tells superscript and
// subscript apart.
const TRow NotesCmdHRows[] = {
    { "actNtInsertFiles", "TOxNotesCmdHUndoableAction", "ntuaInsertFiles", 0, "Insert Files", "", "", "mail-attachment" },
    { "actNtNewNote", "TOxNotesCmdHUndoableAction", "ntuaNewNote", 0, "&Note", "", "New Note", "document-new" },
    { "actNtSuperscript", "TOxRVSuperscript", "", 0, "Superscript", "", "", "" },
    { "actNtSubscript", "TOxRVSubscript", "", 0, "Subscript", "", "", "" },
};

// A single row is still written as an array, because AddRows takes its rows by reference to an
// array and reads the count from the type.
const TRow TasksCmdHRows[] = {
    { "actTskNewTask", "TOxTasksCmdHUndoableAction", "tkuaNewTask", 0, "&Task", "", "New Task", "appointment-new" },
};

// The name of an action and its Kind need not resemble each other: actDiscNewsgroups carries
// discuaEditDiscGroups. Bars look for the first, so renaming a Kind leaves them alone while
// renaming an action breaks their entries.
const TRow DiscCmdHRows[] = {
    { "actDiscNewServer", "TOxDiscCmdHUndoableAction", "discuaNewServer", 0, "D&iscussion Server...", "", "", "network-server" },
    { "actDiscNewsgroups", "TOxDiscCmdHUndoableAction", "discuaEditDiscGroups", 0, "Newsgroups", "", "", "" },
    { "actDiscGetMissingHeaders", "TOxDiscCmdHAction", "discaGetMissingHeaders", 0, "Get Missing Messages", "", "", "mail-send-receive" },
    { "actDiscGetNewHeaders", "TOxDiscCmdHAction", "discaGetNewHeaders", 0, "Get New Messages", "", "", "" },
    { "actDiscIgnoreConv", "TOxDiscCmdHAction", "discaIgnoreConv", 0, "Ignore Conversation", "", "", "" },
    { "actDiscMarkConvRead", "TOxDiscCmdHAction", "discaMarkConvRead", 0, "Mark conversation as read", "", "", "" },
    { "actDiscMarkMsgRead", "TOxDiscCmdHAction", "discaMarkMsgRead", 0, "Mark message as read", "", "", "mail-mark-read" },
    { "actDiscMarkMsgUnread", "TOxDiscCmdHAction", "discaMarkMsgUnread", 0, "Mark message as unread", "", "", "mail-mark-unread" },
    { "actDiscNewPost", "TOxDiscCmdHAction", "discaNewPost", 0, "New &Message...", "", "Compose a new message for posting to the group", "mail-message-new" },
    { "actDiscReply", "TOxDiscCmdHAction", "discaReply", 0, "Reply to Group", "", "", "mail-reply-all" },
    { "actDiscWatchConv", "TOxDiscCmdHAction", "discaWatchConv", 0, "Watch Conversation", "", "", "" },
};

// The Kinds eaNone, eaAll and eaCurrent also occur in DocCmdHRows. A Kind thus identifies a
// command only together with its Class, and code that compares the Kind alone would mix up the
// email and the document emphasis.
const TRow EmailCmdHRows[] = {
    { "actEmailHighlight", "TOxEmailCmdHHighlight", "", 0, "Highlight Selection", "", "", "format-text-highlight" },
    { "actEmailDeleteHighlight", "TOxEmailCmdHDeleteHighlight", "", 0, "Delete Highlight", "", "", "" },
    { "actEmailDeleteAnn", "TOxEmailCmdHDeleteAnn", "", 0, "Delete Annotation", "", "", "" },
    { "actEmailEditAnnotation", "TOxEmailCmdHEditAnnotation", "", 0, "Edit Annotation", "", "Add/Edit Annotation", "" },
    { "actEmailHltEmphasisNone", "TOxEmailCmdHEmphasisAction", "eaNone", 0, "None", "", "", "" },
    { "actEmailHltEmphasisAll", "TOxEmailCmdHEmphasisAction", "eaAll", 0, "All Styles", "", "", "" },
    { "actEmailHltEmphasisCurrent", "TOxEmailCmdHEmphasisAction", "eaCurrent", 0, "Current Highlight Style", "", "", "" },
};

// The rich-text editor's stock actions, with the editor platform's ordinary
// texts; the note editor runs them through the notes handler.
const TRow RichViewRows[] = {
    { "rvActionInsertTable1", "TrvActionInsertTable", "", 0, "&Insert Table...", "", "", "insert-table" },
    { "rvActionTableGrid1", "TrvActionTableGrid", "", 0, "Show &Grid Lines", "", "", "" },
    { "rvActionTableInsertRowsBelow1", "TrvActionTableInsertRowsBelow", "", 0, "Insert Row &Below", "", "", "" },
    { "rvActionTableProperties1", "TrvActionTableProperties", "", 0, "Table Prope&rties...", "", "", "" },
    { "rvActionTableInsertRowsAbove1", "TrvActionTableInsertRowsAbove", "", 0, "Insert Row &Above", "", "", "" },
    { "rvActionTableInsertColLeft1", "TrvActionTableInsertColLeft", "", 0, "Insert Column &Left", "", "", "" },
    { "rvActionTableInsertColRight1", "TrvActionTableInsertColRight", "", 0, "Insert Column &Right", "", "", "" },
    { "rvActionTableDeleteRows1", "TrvActionTableDeleteRows", "", 0, "Delete &Rows", "", "", "" },
    { "rvActionTableDeleteCols1", "TrvActionTableDeleteCols", "", 0, "Delete &Columns", "", "", "" },
    { "rvActionTableDeleteTable1", "TrvActionTableDeleteTable", "", 0, "Delete &Table", "", "", "" },
    { "rvActionTableMergeCells1", "TrvActionTableMergeCells", "", 0, "&Merge Cells", "", "", "" },
    { "rvActionTableSplitCells1", "TrvActionTableSplitCells", "", 0, "&Split Cells...", "", "", "" },
    { "rvActionTableSelectTable1", "TrvActionTableSelectTable", "", 0, "Select &Table", "", "", "" },
    { "rvActionTableSelectRows1", "TrvActionTableSelectRows", "", 0, "Select &Rows", "", "", "" },
    { "rvActionTableSelectCols1", "TrvActionTableSelectCols", "", 0, "Select &Columns", "", "", "" },
    { "rvActionTableSelectCell1", "TrvActionTableSelectCell", "", 0, "Select Cell", "", "", "" },
    { "rvActionTableCellVAlignTop1", "TrvActionTableCellVAlignTop", "", 0, "Align Cell to the &Top", "", "", "" },
    { "rvActionTableCellVAlignMiddle1", "TrvActionTableCellVAlignMiddle", "", 0, "Align Cell to the &Middle", "", "", "" },
    { "rvActionTableCellVAlignBottom1", "TrvActionTableCellVAlignBottom", "", 0, "Align Cell to the &Bottom", "", "", "" },
    { "rvActionTableCellVAlignDefault1", "TrvActionTableCellVAlignDefault", "", 0, "&Default Cell Vertical Alignment", "", "", "" },
    { "rvActionTableCellLeftBorder1", "TrvActionTableCellLeftBorder", "", 0, "&Left Border", "", "", "" },
    { "rvActionTableCellRightBorder1", "TrvActionTableCellRightBorder", "", 0, "&Right Border", "", "", "" },
    { "rvActionTableCellTopBorder1", "TrvActionTableCellTopBorder", "", 0, "&Top Border", "", "", "" },
    { "rvActionTableCellBottomBorder1", "TrvActionTableCellBottomBorder", "", 0, "&Bottom Border", "", "", "" },
    { "rvActionTableCellAllBorders1", "TrvActionTableCellAllBorders", "", 0, "&All Borders", "", "", "" },
    { "rvActionTableCellNoBorders1", "TrvActionTableCellNoBorders", "", 0, "&No Borders", "", "", "" },
    { "rvActionAddictSpell31", "TrvActionAddictSpell3", "", 0, "&Spell Check", "F7", "", "tools-check-spelling" },
    { "rvActionAddictThesaurus31", "TrvActionAddictThesaurus3", "", 0, "&Thesaurus", "Shift+F7", "", "" },
    { "rvActionFontEx1", "TrvActionFontEx", "", 0, "&Font...", "", "", "preferences-desktop-font" },
    { "rvActionFontBold1", "TrvActionFontBold", "", 0, "&Bold", "Ctrl+B", "", "format-text-bold" },
    { "rvActionFontItalic1", "TrvActionFontItalic", "", 0, "&Italic", "Ctrl+I", "", "format-text-italic" },
    { "rvActionFontUnderline1", "TrvActionFontUnderline", "", 0, "&Underline", "Ctrl+U", "", "format-text-underline" },
    { "rvActionFontStrikeout1", "TrvActionFontStrikeout", "", 0, "&Strikeout", "", "", "format-text-strikethrough" },
    { "rvActionFontColor1", "TrvActionFontColor", "", 0, "Text &Color...", "", "", "format-text-color" },
    { "rvActionFontBackColor1", "TrvActionFontBackColor", "", 0, "Text Bac&kground Color...", "", "", "" },
    { "rvActionParagraph1", "TrvActionParagraph", "", 0, "&Paragraph...", "", "", "" },
    { "rvActionParaBorder1", "TrvActionParaBorder", "", 0, "B&order and Background...", "", "", "" },
    { "rvActionWordWrap1", "TrvActionWordWrap", "", 0, "&Word Wrap", "", "", "" },
    { "rvActionAlignLeft1", "TrvActionAlignLeft", "", 0, "Align &Left", "", "", "format-justify-left" },
    { "rvActionAlignRight1", "TrvActionAlignRight", "", 0, "Align &Right", "", "", "format-justify-right" },
    { "rvActionAlignCenter1", "TrvActionAlignCenter", "", 0, "Align &Center", "", "", "format-justify-center" },
    { "rvActionAlignJustify1", "TrvActionAlignJustify", "", 0, "&Justify", "", "", "format-justify-fill" },
    { "rvActionIndentInc1", "TrvActionIndentInc", "", 0, "&Increase Indent", "", "", "format-indent-more" },
    { "rvActionIndentDec1", "TrvActionIndentDec", "", 0, "&Decrease Indent", "", "", "format-indent-less" },
    { "rvActionParaColor1", "TrvActionParaColor", "", 0, "Paragraph Bac&kground Color...", "", "", "" },
    { "rvActionLineSpacing1001", "TrvActionLineSpacing100", "", 0, "Single Line Spacing", "", "", "" },
    { "rvActionLineSpacing1501", "TrvActionLineSpacing150", "", 0, "1.5 Line Spacing", "", "", "" },
    { "rvActionLineSpacing2001", "TrvActionLineSpacing200", "", 0, "Double Line Spacing", "", "", "" },
    { "rvActionParaList1", "TrvActionParaList", "", 0, "Bullets and &Numbering...", "", "", "" },
    { "rvActionParaBullets1", "TrvActionParaBullets", "", 0, "&Bullets", "", "", "format-list-unordered" },
    { "rvActionParaNumbering1", "TrvActionParaNumbering", "", 0, "&Numbering", "", "", "format-list-ordered" },
    { "rvActionInsertFile1", "TrvActionInsertFile", "", 0, "&File...", "", "", "" },
    { "rvActionInsertPicture1", "TrvActionInsertPicture", "", 0, "&Picture...", "", "", "insert-image" },
    { "rvActionInsertHLine1", "TrvActionInsertHLine", "", 0, "&Line", "", "", "" },
    { "rvActionInsertHyperlink1", "TrvActionInsertHyperlink", "", 0, "&Hypertext Link...", "", "", "insert-link" },
    { "rvActionInsertSymbol1", "TrvActionInsertSymbol", "", 0, "&Symbol...", "", "", "insert-text" },
    { "rvActionInsertText1", "TrvActionInsertText", "", 0, "&Text...", "", "", "" },
    { "rvActionInsertPageBreak1", "TrvActionInsertPageBreak", "", 0, "&Page Break", "Ctrl+Return", "", "" },
    { "rvActionRemovePageBreak1", "TrvActionRemovePageBreak", "", 0, "&Remove Page Break", "", "", "" },
    { "rvActionShowSpecialCharacters1", "TrvActionShowSpecialCharacters", "", 0, "&Nonprinting Characters", "", "", "" },
    { "rvActionFind1", "TrvActionFind", "", 0, "&Find...", "Ctrl+F", "", "edit-find" },
    { "rvActionFindNext1", "TrvActionFindNext", "", 0, "Find &Next", "F3", "", "" },
    { "rvActionReplace1", "TrvActionReplace", "", 0, "&Replace...", "Ctrl+H", "", "edit-find-replace" },
};
// clang-format on

struct TCaptionIdRow {
    // A Kind or, for actions whose Kind is empty, a class name such as "TOxMainCmdHNewAssnAction".
    // Both live in one hash, so a class must not be spelled like a Kind.
    const char* Command;
    // Several commands may share an id when they share a text: mcaEditNodeName and mcuaRename both
    // have 720, mcuaProperties and TOxMainCmdHItemPropertiesAction both have 744. An id therefore
    // can't be turned back into a command. 0 is taken as "no id" by the lookup.
    int Id;
};

// The text ids of the main and document handlers' commands.
// clang-format off
const TCaptionIdRow CommandCaptionIds[] = {
    { "mcaOpen", 701 }, { "mcaOpenMainDisplay", 703 }, { "mcaOpenAuxDisplay", 702 }, { "mcaOpenMainNewTab", 704 },
    { "mcaOpenFloatingWin", 705 }, { "mcaOpenExternal", 706 }, { "mcaOpenEditMain", 707 }, { "mcaOpenEditAux", 708 },
    { "mcaOpenEditFloating", 709 }, { "mcaOpenCheckedOutFileInExtApp", 710 }, { "mcaOpenFile", 711 },
    { "mcaSave", 712 }, { "mcaSaveAs", 713 }, { "mcaClose", 714 }, { "mcaCloseAll", 715 },
    { "mcaCloseOtherTabs", 716 }, { "mcaTrashEmpty", 717 }, { "mcaCut", 718 }, { "mcaCopy", 719 },
    // Its own text: sharing "&Delete"'s would make the permanent delete read
    // as the undoable one once localised.
    { "mcaDeleteNoUndo", 750 },
    { "mcaSaveAttachments", 748 }, { "mcaSelectAll", 760 }, { "mcaPageSetup", 693 }, { "mcaPrint", 694 },
    { "mcaPrintPreview", 695 }, { "mcaEditNodeName", 720 }, { "mcaShowInNavTree", 721 }, { "mcaRefresh", 722 },
    { "mcaFindOnPage", 696 }, { "mcaFindNext", 697 }, { "mcaReplace", 698 }, { "mcaTextZoom", 779 },
    { "mcaOpticalZoom", 752 }, { "mcaEncoding", 780 }, { "mcaHoist", 723 }, { "mcaFullCollapse", 724 },
    { "mcaFullExpand", 725 }, { "mcaPredItem", 726 }, { "mcaSuccItem", 727 }, { "mcaManCAttribSets", 728 },
    { "mcaManCAttribTypes", 729 }, { "mcaLockItems", 730 }, { "mcaUnlockItems", 731 }, { "mcaCheckin", 732 },
    { "mcaCheckout", 733 }, { "mcaUndoCheckout", 734 }, { "mcaGetContent", 735 },
    { "mcaBrowseCheckedOutAndGottenFiles", 736 }, { "mcaWorkOffline", 737 },
    { "mcaCopyCvItemRefsToClipboard", 738 }, { "mcaReindexItems", 763 }, { "mcaAdvSearch", 739 },
    { "mcaReportItemsByCAttribSet", 764 },
    { "mcuaNewFolder", 740 }, { "mcuaNewNote", 741 }, { "mcuaNewTask", 742 }, { "mcuaProperties", 744 },
    { "mcuaPaste", 745 }, { "mcuaPasteSpecial", 746 }, { "mcuaDelete", 747 }, { "mcuaInsertFiles", 749 },
    { "mcuaTrashRestore", 751 }, { "mcuaRename", 720 }, { "mcuaSortChildItemsByCaptionAsc", 753 },
    { "mcuaSortChildItemsByCaptionDesc", 754 }, { "mcuaSeqNrInc", 755 }, { "mcuaSeqNrDec", 756 },
    { "mcuaNewLocalRepository", 757 }, { "mcuaNewServerRepository", 758 }, { "mcuaAddKeyword", 759 },
    { "TOxMainCmdHNewItemFromTemplateAction", 762 }, { "TOxMainCmdHDragMoveDropAction", 761 },
    { "TOxMainCmdHNewAssnAction", 743 }, { "TOxMainCmdHItemPropertiesAction", 744 },
    { "docaHtmlEditUndo", 699 }, { "docaHtmlEditRedo", 700 }, { "docaBold", 1474 }, { "docaItalic", 1475 },
    { "docaUnderline", 1476 }, { "docaAlignLeft", 1478 }, { "docaAlignCenter", 1479 }, { "docaAlignRight", 1480 },
    { "docaIndent", 1481 }, { "docaOutdent", 1482 }, { "docaBulletList", 1483 }, { "docaNumberedList", 1484 },
    { "docaInsertHyperlink", 1485 }, { "docaInsertPicture", 1486 }, { "docaInsertHR", 1487 },
    { "docaFormatFont", 1488 }, { "docaSubscript", 1489 }, { "docaSuperscript", 1490 },
    { "docaStrikeThrough", 1477 }, { "docaFontName", 1491 }, { "docaFontSize", 1492 }, { "docaTextColor", 1493 },
    { "docaTextBackgroundColor", 1494 }, { "docaBack", 765 }, { "docaForward", 766 }, { "docaStop", 767 },
    { "docaGoHome", 768 }, { "docaNewFloatingBrowser", 769 }, { "docaNewTabbedBrowser", 770 },
    { "docaNewBlankTabbedBrowser", 771 }, { "docaOpenLinkInNewTabbedBrowser", 772 },
    { "docaOpenLinkInNewBackgroundTabbedBrowser", 773 }, { "docaOpenLinkInNewFloatingBrowser", 774 },
    { "docaCopyHyperlink", 775 }, { "docaViewSource", 776 }, { "docaSavePictureAs", 777 },
    { "docaSaveTargetAs", 778 }, { "docaImportWebContent", 787 }, { "docaSynchronizeTopics", 788 },
    { "docaManageDynSiteParams", 789 }, { "docaBulkUrlModify", 790 }, { "docaManageDirWatchers", 791 },
    { "docaPrevHighlight", 792 }, { "docaNextHighlight", 793 }, { "docaToggleDragBand", 794 },
    { "docaHighlightWords", 795 }, { "docaCopyRefToClipboard", 781 },
    { "docuaNewTopic", 782 }, { "docuaNewTopicFromCurBwsrPage", 783 }, { "docuaNewBlankDocument", 784 },
    { "docuaImportFilesAsTopics", 785 }, { "docuaImportIEFavorites", 786 },
};
// clang-format on

TOxActionHandlerKind HandlerOfList(TOxActionList list)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a list is added. The rich-view list falls together with the notes list, which
    // means two lists but a single handler object for the note editor.
    switch (list) {
    case alMainCmdH:
        return ahMainCmdH;
    case alDocCmdH:
        return ahDocCmdH;
    case alNotesCmdH:
    case alRichView:
        return ahNotesCmdH;
    case alTasksCmdH:
        return ahTasksCmdH;
    case alDiscCmdH:
        return ahDiscCmdH;
    case alEmailCmdH:
        return ahEmailCmdH;
    case alHighlightCmdH:
        return ahHighlightsCmdH;
    case alCommon:
        break;
    }
    // Reached by alCommon and by a value that matches no label, so every call returns a usable
    // handler kind.
    return ahMainWindow;
}

// Appends one row array to the table, giving each row the list it came from. N is deduced from the
// array, so adding a row needs no count to be changed. Since it only appends, the order of the
// calls in OxMainActionTable is the order of the finished table.
template <size_t N> void AddRows(QList<TOxMainActionDef>& table, TOxActionList list, const TRow (&rows)[N])
{
    for (const TRow& row : rows) {
        TOxMainActionDef def;
        def.Name = QLatin1String(row.Name);
        def.List = list;
        def.Class = QLatin1String(row.Class);
        def.Kind = QLatin1String(row.Kind);
        def.Tag = row.Tag;
        // Caption and hint are read as UTF-8 because they are texts for the user and may hold
        // characters beyond ASCII. The identifiers, keys and icon names around them are read as
        // Latin-1, so those have to stay plain ASCII.
        def.Caption = QString::fromUtf8(row.Caption);
        def.Shortcut = QLatin1String(row.Key);
        def.Hint = QString::fromUtf8(row.Hint);
        def.Icon = QLatin1String(row.Icon);
        // The custom zoom sits in the main handler's list but the window decides it.
        def.Handler = def.Class == QLatin1String("TOxMCStdAction") ? ahMainWindow : HandlerOfList(list);
        // Rich-view rows repeat shortcuts of window actions, and the scope is what keeps such a
        // pair apart. It follows the list and not the handler: actNtNewNote has the same handler
        // as rvActionFind1 but gets ssWindow.
        def.Scope = list == alRichView ? ssNoteEditor : ssWindow;
        // CommandCaptionIds has entries for these two lists, so the others keep the default
        // CaptionId. actNewAssociation has no Kind and finds 743 by its class. actTextZoomLarge
        // finds 779 by "mcaTextZoom", and so do the other four text sizes: the id names the
        // command, not the single row, and the Tag is needed to tell them apart.
        if (list == alMainCmdH || list == alDocCmdH)
            def.CaptionId = OxCommandCaptionId(def.Kind.isEmpty() ? def.Class : def.Kind);
        table.append(def);
    }
}

} // namespace

// Gives the text id for a Kind or a class name, or 0 when CommandCaptionIds has no entry. The
// match is exact, including case. As 0 is the answer for "unknown", it must not be used as a real
// id in the table.
int OxCommandCaptionId(const QString& kindOrClass)
{
    // The lambda runs on the first call, and C++ makes sure that it runs once even when two
    // threads arrive together. Later calls just read the finished hash.
    static const QHash<QString, int> ids = [] {
        QHash<QString, int> made;
        // A command listed twice would not be reported: insert replaces the earlier value, and the
        // last row wins.
        for (const TCaptionIdRow& row : CommandCaptionIds)
            made.insert(QLatin1String(row.Command), row.Id);
        return made;
    }();
    return ids.value(kindOrClass, 0);
}

// Gives the one table of all actions, built on the first call and const from then on. Because it
// doesn't change or move, pointers and references into it stay good for the rest of the run, and
// callers may keep them instead of copying a definition.
const QList<TOxMainActionDef>& OxMainActionTable()
{
    // Never freed: handlers that outlive main (an exit() called from a
    // library) still look actions up while they go.
    static const QList<TOxMainActionDef>& table = *new QList<TOxMainActionDef>([] {
        QList<TOxMainActionDef> result;
        // The order of these calls decides the position of each action. OxFindMainAction stores
        // positions, but it works them out from the finished table, so a call may be moved or
        // added without a change there. A new row array has no effect until it gets a call here.
        AddRows(result, alMainCmdH, MainCmdHRows);
        AddRows(result, alDocCmdH, DocCmdHRows);
        AddRows(result, alCommon, CommonRows);
        AddRows(result, alNotesCmdH, NotesCmdHRows);
        AddRows(result, alTasksCmdH, TasksCmdHRows);
        AddRows(result, alDiscCmdH, DiscCmdHRows);
        AddRows(result, alEmailCmdH, EmailCmdHRows);
        AddRows(result, alRichView, RichViewRows);
        return result;
    }());
    return table;
}

// Finds an action by its exact name, or returns null. Callers must expect null, since bars also
// hold names that are no actions: "mFileNew" is a submenu and "miFileExit" a button. The
// definition belongs to the table and must not be deleted.
const TOxMainActionDef* OxFindMainAction(const QString& name)
{
    // Allocated and kept for the same reason as the table itself: a lookup that runs during exit
    // needs both, and a destroyed index would make the surviving table unreachable by name.
    static const QHash<QString, int>& index = *new QHash<QString, int>([] {
        QHash<QString, int> result;
        const QList<TOxMainActionDef>& table = OxMainActionTable();
        // The index keeps positions in the table. With two rows of one name the later insert
        // replaces the earlier, so the first row would stay in the table but could no longer be
        // found by name.
        for (int i = 0; i < table.size(); ++i)
            result.insert(table.at(i).Name, i);
        return result;
    }());
    const auto found = index.constFind(name);
    return found == index.constEnd() ? nullptr : &OxMainActionTable().at(*found);
}

// Gives the action's own hint if there is one, else the caption without its menu marks.
// actOpenFile has no hint, so "Open &File..." becomes "Open File". actFindNext has one, and it is
// returned unchanged.
QString OxActionHintText(const TOxMainActionDef& action)
{
    if (!action.Hint.isEmpty())
        return action.Hint;
    QString text = action.Caption;
    // Every "&" goes, a doubled one included, and "..." is removed wherever it stands. A caption
    // that is meant to show a real "&" therefore needs its own Hint in the row.
    text.remove(QLatin1Char('&'));
    text.remove(QLatin1String("..."));
    return text;
}

// ---- Bars ----

namespace {

// Entry for an action. The caption is given where the bar shows another text than the action's
// own, as with "&Folder" for actNewFolder. dropDown names a menu of OxPopupMenuTable that hangs on
// the button, such as "HStyleMenu".
TOxBarEntry A(const char* name, const char* caption = "", const char* dropDown = "")
{
    // Filled by position. The fourth member holds the drop-down menu here, while Btn puts the name
    // of the click handler in the same place, so its meaning depends on the entry's Kind.
    return { beAction, QLatin1String(name), QString::fromUtf8(caption), QLatin1String(dropDown) };
}

// Entry for an action that has a hint of its own on one bar. The search bar uses it to show
// "Advanced Search: Find items in Cv", while actAdvSearch keeps "Find items in your repository"
// elsewhere.
TOxBarEntry WithHint(const char* name, const char* hint)
{
    TOxBarEntry entry = A(name);
    entry.Hint = QString::fromUtf8(hint);
    return entry;
}

// Entry that opens another menu. The name has to match a menu in OxSubMenuTable, and it is that
// definition which holds the items and the title, so the tables here leave the caption out.
TOxBarEntry Sub(const char* name, const char* caption = "")
{
    return { beSubMenu, QLatin1String(name), QString::fromUtf8(caption), {} };
}

// A button named after its handler without "Click".
TOxBarEntry Btn(const char* handler, const char* caption)
{
    QString name = QLatin1String(handler);
    // "Click" has five letters: "miFileExitClick" becomes "miFileExit". chop doesn't look at what
    // it cuts, so a handler name without that ending would lose five letters of its real name.
    name.chop(5);
    return { beButton, name, QString::fromUtf8(caption), QLatin1String(handler) };
}

// Same as Btn but for a button that shows a checked state. Name and handler are derived in the
// same way, so the rule about the "Click" ending holds here too; just the Kind is replaced.
TOxBarEntry Check(const char* handler, const char* caption)
{
    TOxBarEntry entry = Btn(handler, caption);
    entry.Kind = beCheckButton;
    return entry;
}

// Entry for a box that is neither an action nor a button with a handler: the search pattern and
// the address. The fourth member stays empty, so the name is the only link to whatever is placed
// there.
TOxBarEntry Container(const char* name, const char* caption)
{
    return { beContainer, QLatin1String(name), QString::fromUtf8(caption), {} };
}

// Entry for a drop-down box. Its name is also the key for OxComboItems and OxComboInitialText, so
// renaming a box such as "miNtFontSize" here without doing so there would leave it without its
// list.
TOxBarEntry Combo(const char* name, const char* caption)
{
    return { beCombo, QLatin1String(name), QString::fromUtf8(caption), {} };
}

TOxBarEntry Sep()
{
    return { beSeparator, {}, {}, {} };
}

// Builds a menu definition from a braced list of entries. rebuilt marks a menu whose entries are
// not fixed in the table: mInsert, mFormat and mTable get theirs from OxRebuiltMenuEntries, by the
// form in front. The list is taken by value and moved, so it isn't copied a second time.
TOxMenuDef Menu(const char* name, const char* caption, QList<TOxBarEntry> items, bool rebuilt = false)
{
    return { QLatin1String(name), QString::fromUtf8(caption), std::move(items), rebuilt };
}

// Shared by mFileNew and miNewList, so both menus offer the same entries and a change here reaches
// the two of them. Under a menu called New the folder action reads "&Folder" instead of "New
// &Folder"; most of the others go without a caption of their own.
QList<TOxBarEntry> NewMenuItems()
{
    return { A("actDocNewTabbedBrowser"), Sep(), A("actNewFolder", "&Folder"), A("actDocNewFile"),
        A("actDocNewTopicFromCurBwsrPage"), A("actNtNewNote"), A("actNtInsertFiles", "File Attachment..."),
        A("actTskNewTask"), A("actDiscNewServer"), A("actDiscNewPost"), A("actNewLocalRepository"),
        A("actNewServerRepository"), Sub("mNewFromTemplate"), Sep(), A("actNewAssociation") };
}

// Shared by the mZoom submenu and the pumZoom popup. The actions between the separators differ
// just in their Tag, and a new percentage needs a row in MainCmdHRows as well as an entry here.
QList<TOxBarEntry> ZoomItems()
{
    return { A("actOpticalZoomIn"), A("actOpticalZoomOut"), Sep(), A("actOpticalZoom400"), A("actOpticalZoom200"),
        A("actOpticalZoom150"), A("actOpticalZoom125"), A("actOpticalZoom100"), A("actOpticalZoom75"),
        A("actOpticalZoom50"), Sep(), A("actOpticalZoomCustom") };
}

} // namespace

// The top-level menus. Unlike the action table this list is an ordinary static and is destroyed at
// exit, so code that runs that late must not use it. The three menus with an empty list and the
// rebuilt flag are placed here for their position and title; their entries come from
// OxRebuiltMenuEntries.
const QList<TOxMenuDef>& OxMainMenuTable()
{
    static const QList<TOxMenuDef> menus = {
        Menu("mFile", "&File",
            { Sub("mFileNew"), A("actOpen"), Sub("mOpenInMenu"), A("actOpenFile"), Sep(), A("actSave"), A("actSaveAs"),
                A("actSaveAttachments"), A("actClose"), A("actCloseAll"), Sep(), Sub("mImport"), Sep(),
                A("actPageSetup"), A("actPrintPreview"), A("actPrint"), Sep(), A("actWorkOffline"),
                A("actDocSynchronizeTopics"), Sep(), Btn("miUseOtherDBClick", "Use Other Database..."),
                Btn("miSorvaneClick", "Password Protect Database..."), Sep(), A("actTrashEmpty"), A("actProperties"),
                Sep(), Btn("miFileExitClick", "E&xit") }),
        Menu("mEdit", "&Edit",
            { A("actUndo"), A("actRedo"), Sep(), A("actCut"), A("actCopy"), A("actPaste"), A("actPasteSpecial"),
                A("actDelete"), A("actTrashRestore"), A("actSelectAll"), A("actEditNodeName"), Sep(),
                A("actDocCopyRefToClipboard"), Sep(), A("actSeqNrDec"), A("actSeqNrInc"),
                A("actSortChildItemsByCaptionAsc"), A("actSortChildItemsByCaptionDesc"), Sep(), A("actDiscNewsgroups"),
                Sep(), A("actFindOnPage"), A("actFindNext"), A("actReplace"), A("actAdvSearch") }),
        Menu("mView", "&View",
            { A("actOpenMainNewTab"), A("actOpenFloating", "New Floating &Window"), A("actHoist"), Sep(),
                A("actPredItem"), A("actSuccItem"),
                { beToolbarList, QStringLiteral("mViewToolbars"), QStringLiteral("Toolbars"), {} }, Sep(),
                Sub("mViewSplitViewPos"), A("actRefresh"), Sub("mBwsrTextZoom"), Sub("mZoom"), Sub("mEncoding"),
                A("actMasterBlockPopups"), A("actDocHighlightWords", "Temporarily Hi&ghlight Words..."), Sep(),
                Check("miNavDisplayClick", "Hide/Show &Navigation Pane"), Check("miHeaderMDClick", "Hide/Show Headers"),
                Check("miHideShowSplitClick", "Hide/Show &Split-view"), A("actDocToggleDragBand"),
                A("rvActionShowSpecialCharacters1"), Sep(), Btn("miViewRemindersClick", "Reminders Window"),
                A("actBrowseCheckedOutAndGottenFiles") }),
        Menu("mInsert", "&Insert", {}, true),
        Menu("mFormat", "F&ormat", {}, true),
        Menu("mTable", "Table", {}, true),
        Menu("mFavorites", "F&avorites",
            { Btn("miAddToFavoritesClick", "Add to Favorites..."),
                Btn("miOrganizeFavoritesClick", "Organize Favorites...") }),
        Menu("mTools", "&Tools",
            { Sub("mEmphasizeBasedOn"), Sep(), A("rvActionAddictSpell31"), A("rvActionAddictThesaurus31"), Sep(),
                A("actDocBulkUrlModify"), A("actDocManageDirWatchers"), Sep(),
                Btn("miEditUserProfileClick", "Edit User Profile..."), Sep(), A("actManCAttribSets"),
                A("actManCAttribTypes"), Sep(), A("actDocManageDynSiteParams"),
                Btn("miManageReferenceFormatsClick", "Manage Reference/Citation Formats..."), Sep(),
                Btn("miInternetOptionsClick", "Internet Options..."), Btn("miToolsOptionsClick", "Options..."),
                Btn("miTstDumpHighlightCacheLogClick", "Dump highlight cache log") }),
        Menu("mActions", "&Actions",
            { Sub("mLockCheckInOut"), A("actDiscNewPost"), A("actDiscReply"), A("actDiscNewsgroups"),
                A("actDiscGetMissingHeaders"), A("actDiscGetNewHeaders"), A("actDiscMarkMsgRead"),
                A("actDiscMarkMsgUnread"), A("actDiscMarkConvRead"), A("actDiscWatchConv"), A("actDiscIgnoreConv"),
                Sep(), Sub("mReports"), A("actReindexItems") }),
        Menu("mHelp", "&Help",
            { Btn("miHelpClick", "&Contents and Index..."), Sep(), Btn("miWelcomeToCvClick", "Welcome to Corvelle"),
                Btn("miShowATipClick", "Show me a tip"), Btn("miAppUpdatesClick", "Software Updates"),
                Btn("miKnownIssuesClick", "Known Issues"), Btn("miVideoTutorialsClick", "Video Tutorials"),
                Btn("miTellAFriendAboutCvClick", "Tell a friend about Corvelle..."),
                Btn("miContactHLVClick", "Contact HLV..."), Sep(), Btn("miAboutClick", "About Corvelle...") }),
    };
    return menus;
}

// The menus that Sub entries refer to by name. One menu may hang in several places: mOpenInMenu is
// in the File menu and in four of the popups, so an edit to it shows up in all of them. Submenus
// can hold submenus in turn, as mFileNew does with mNewFromTemplate.
const QList<TOxMenuDef>& OxSubMenuTable()
{
    // The first two menus have equal items but separate names and titles, because the File menu
    // refers to mFileNew and the standard toolbar to miNewList.
    static const QList<TOxMenuDef> menus = {
        Menu("mFileNew", "&New", NewMenuItems()),
        Menu("miNewList", "New", NewMenuItems()),
        Menu("mNewFromTemplate", "Item from Template", {}, true),
        Menu("mOpenInMenu", "Open &In",
            { A("actOpenMainNewTab"), A("actOpenEditMain"), A("actOpenFloating", "New Floating &Window"),
                A("actOpenEditFloating"), A("actOpenInAuxDisplay"), A("actOpenEditInAuxDisplay"),
                A("actOpenExternal") }),
        Menu("mImport", "I&mport/Export",
            { Btn("miImportWizardClick", "&Import Wizard..."), Btn("miExportWizardClick", "&Export Wizard..."), Sep(),
                A("actDocImportFilesAsTopics"), A("actDocImportIEFavorites"), A("actDocImportWebContent") }),
        Menu("mViewSplitViewPos", "Split-view Position",
            { Check("miViewSplitViewTopClick", "&Top"), Check("miViewSplitViewBottomClick", "&Bottom"),
                Check("miViewSplitViewLeftClick", "&Left"), Check("miViewSplitViewRightClick", "&Right"), Sep(),
                Check("miViewSplitViewOffClick", "&Off") }),
        Menu("mBwsrTextZoom", "Text Si&ze",
            { A("actTextZoomLargest"), A("actTextZoomLarge"), A("actTextZoomMedium"), A("actTextZoomSmall"),
                A("actTextZoomSmallest") }),
        Menu("mZoom", "&Zoom...", ZoomItems()),
        // Filled by the encoding controller.
        Menu("mEncoding", "Encoding", {}),
        Menu("mEmphasizeBasedOn", "Emphasize Highlights",
            { A("actDocHighlightEmphasisNone"), A("actDocHighlightEmphasisAll"), A("actDocHighlightEmphasisCurrent") }),
        Menu("mEmailHltEmphasize", "Emphasize Highlights",
            { A("actEmailHltEmphasisNone"), A("actEmailHltEmphasisAll"), A("actEmailHltEmphasisCurrent") }),
        Menu("mLockCheckInOut", "Lock/Unlock/Checkin/Checkout",
            { A("actLockItems"), A("actUnlockItems"), A("actCheckin"), A("actCheckout"), A("actUndoCheckout"),
                A("actGetContent") }),
        Menu("mReports", "Reports", { A("actRptItemCAttribVals") }),
        Menu("mNtOpenIn", "Open In", { A("actOpenInAuxDisplay") }),
        Menu("mTableInsert", "Insert",
            { A("rvActionInsertTable1"), Sep(), A("rvActionTableInsertRowsAbove1"), A("rvActionTableInsertRowsBelow1"),
                A("rvActionTableInsertColLeft1"), A("rvActionTableInsertColRight1") }),
        Menu("mTableDelete", "Delete",
            { A("rvActionTableDeleteTable1"), Sep(), A("rvActionTableDeleteRows1"), A("rvActionTableDeleteCols1") }),
        Menu("mTableSelect", "Select",
            { A("rvActionTableSelectTable1"), Sep(), A("rvActionTableSelectCols1"), A("rvActionTableSelectRows1"),
                A("rvActionTableSelectCell1") }),
        Menu("mTableAlignCellContents", "Align Cell Contents",
            { A("rvActionTableCellVAlignTop1"), A("rvActionTableCellVAlignMiddle1"),
                A("rvActionTableCellVAlignBottom1"), A("rvActionTableCellVAlignDefault1") }),
        Menu("mTableCellBorders", "Cell Borders",
            { A("rvActionTableCellLeftBorder1"), A("rvActionTableCellTopBorder1"), A("rvActionTableCellRightBorder1"),
                A("rvActionTableCellBottomBorder1"), A("rvActionTableCellAllBorders1"),
                A("rvActionTableCellNoBorders1") }),
        Menu("mAddRemoveNavButtons", "Add or Remove Buttoms",
            { Check("miDisplayHighlightsClick", "Highlights"), Check("miDisplayKeywordIndexClick", "Keyword Index"),
                Check("miDisplayTasksClick", "Tasks") }),
    };
    return menus;
}

// The toolbars with their entries. Five of them are named by OxFormTools as the tools of a form,
// so those names must be the same in both places. MainViewToolbar and AuxViewToolbar have no
// entries here: TOxViewToolbarMirror tells which form's tools each of them is to show.
const QList<TOxToolbarDef>& OxToolbarTable()
{
    // Btn and Check derive the entry's name from the handler, so the same button in two bars has
    // the same name: miExportWizard is both in the mImport menu and in StandardToolbar. An entry
    // is therefore unique only together with the bar it stands in.
    static const QList<TOxToolbarDef> bars = {
        { QStringLiteral("MainViewToolbar"), QStringLiteral("Main-view Tools"), 1, true, false, true, {} },
        { QStringLiteral("StandardToolbar"), QStringLiteral("Standard Tools"), 2, false, true, false,
            { Sub("miNewList"), Sep(), A("actPredItem"), A("actSuccItem"), Sep(), A("actGoHome"), Sep(), A("actSave"),
                A("actShowInNavTree"), A("actPrintPreview"), A("actPrint"), Sep(), A("actFindOnPage"), Sep(),
                A("actUndo"), A("actRedo"), Sep(), A("actCut"), A("actCopy"), A("actPaste"), Sep(),
                A("actMasterBlockPopups"), Btn("miExportWizardClick", "&Export Wizard..."),
                Btn("miImportWizardClick", "&Import Wizard..."), Sep(),
                Check("miNavDisplayClick", "Hide/Show &Navigation Pane"), Check("miHeaderMDClick", "Hide/Show Headers"),
                Check("miHideShowSplitClick", "Hide/Show &Split-view") } },
        { QStringLiteral("SimpleSearchToolbar"), QStringLiteral("SimpleSearchTool"), 2, false, true, false,
            { WithHint("actAdvSearch", "Advanced Search: Find items in Cv"),
                Container("cbSimpleSearch", "Search Pattern"), Btn("btnSimpleSearchClick", "Search Cv"),
                Btn("btnWebSearchClick", "Web Search") } },
        { QStringLiteral("HtmlEditToolbar"), QStringLiteral("Html Editor Tools"), 3, false, true, false,
            { A("actDocFormatFont"), Combo("actDocFontName", "Font Name"), Combo("actDocFontSize", "Font Size"),
                A("actDocBold"), A("actDocItalic"), A("actDocStrikeThrough"), A("actDocUnderline"), Sep(),
                A("actDocAlignLeft"), A("actDocAlignCenter"), A("actDocAlignRight"), Sep(), A("actDocBulletList"),
                A("actDocNumberedList", "&Numbering"), Sep(), A("actDocOutdent"), A("actDocIndent"), Sep(),
                A("actDocTextBackgroundColor"), A("actDocTextColor"), Sep(), A("actDocSuperscript"),
                A("actDocSubscript") } },
        { QStringLiteral("NotesCmdHToolbar"), QStringLiteral("Note Tools"), 4, false, false, false,
            { A("rvActionFontEx1"), Combo("miNtFontName", "Font"), Combo("miNtFontSize", "Size"),
                A("rvActionFontBold1"), A("rvActionFontItalic1"), A("rvActionFontStrikeout1"),
                A("rvActionFontUnderline1"), Sep(), A("rvActionAlignLeft1"), A("rvActionAlignCenter1"),
                A("rvActionAlignRight1"), A("rvActionAlignJustify1"), Sep(), A("rvActionParaBullets1"),
                A("rvActionParaNumbering1"), A("rvActionIndentDec1"), A("rvActionIndentInc1"), Sep(),
                A("rvActionFontBackColor1"), A("rvActionFontColor1"), Sep(), A("actNtSuperscript"), A("actNtSubscript"),
                A("rvActionShowSpecialCharacters1") } },
        { QStringLiteral("DocBrowserToolbar"), QStringLiteral("Document Browser Tools"), 5, false, false, false,
            // The address box and Go right after the page's own buttons: on a
            // narrow window the buttons after them go to the bar's overflow,
            // never the box a user types into.
            { A("actDocBack", "", "ppBrowserBHistory"), A("actDocForward", "", "ppBrowserFHistory"), A("actRefresh"),
                A("actDocStop"), Container("miBwsrAddressBar", "Address"), Btn("miBwsrGoClick", "Go"),
                Btn("miOpenMyComputerClick", "My Computer"), A("actDocToggleDragBand"),
                A("actDocNewTopicFromCurBwsrPage"), A("actDocHighlight", "", "HStyleMenu") } },
        { QStringLiteral("DiscCmdHToolbar"), QStringLiteral("Discussion Tools"), 6, false, false, false,
            { A("actDiscNewPost"), A("actDiscReply"), A("actDiscNewsgroups"), A("actDiscGetMissingHeaders") } },
        { QStringLiteral("EmailCmdHToolbar"), QStringLiteral("Email Tools"), 6, false, true, false,
            { A("actEmailHighlight", "", "HStyleMenu") } },
        { QStringLiteral("AuxViewToolbar"), QStringLiteral("Split-view Tools"), -1, false, false, true, {} },
    };
    return bars;
}

// The context menus, and the menus that hang as drop-downs on toolbar buttons. They have no
// caption, since a popup shows no title. HStyleMenu is shared by the document and the email
// highlight button, so whatever fills it has to know which of the two opened it.
const QList<TOxMenuDef>& OxPopupMenuTable()
{
    // For the navigation tree this is the fixed part. OxNavTreePopupExtra names one more action
    // for certain single selections, which is why actTrashEmpty and actDiscNewsgroups are not in
    // the list.
    static const QList<TOxMenuDef> menus = {
        Menu("NavTreePopup", "",
            { A("actHoist"), A("actOpen"), Sub("mOpenInMenu"), Sep(), Sub("mFileNew"), Sep(), A("actCut"), A("actCopy"),
                A("actPaste"), A("actPasteSpecial"), A("actDelete"), A("actEditNodeName"), Sep(), A("actSeqNrDec"),
                A("actSeqNrInc"), A("actSortChildItemsByCaptionAsc"), A("actSortChildItemsByCaptionDesc"), Sep(),
                A("actFullCollapse"), A("actFullExpand"), A("actRefresh"), Sep(), Sub("mLockCheckInOut"), Sep(),
                A("actDocImportWebContent"), A("actDocSynchronizeTopics"), Sep(), A("actProperties") }),
        Menu("AssnListPopup", "",
            { A("actOpen"), Sub("mOpenInMenu"), Sep(), A("actSelectAll"),
                Btn("miSelectListColumnsClick", "Select &Columns..."), A("actShowInNavTree"), Sep(),
                A("actNewAssociation", "New &Association..."), A("actPaste"), A("actDelete"), Sep(),
                A("actProperties") }),
        Menu("BrowserPopup", "",
            { A("actDocOpenLinkInNewTabbedBrowser"), A("actDocOpenLinkInNewBackgroundTabbedBrowser"),
                A("actDocOpenLinkInNewFloatingBrowser"), A("actDocSavePictureAs"), A("actDocSaveTargetAs"), Sep(),
                A("actAddKeyword"), A("actDocNewTopicFromCurBwsrPage"), Sep(), A("actSelectAll"), A("actCut"),
                A("actCopy"), A("actDocCopyHyperlink"), A("actPaste"), A("actDocCopyRefToClipboard"), Sep(),
                A("actDocHighlight", "", "HStyleMenu"), A("actDocDeleteHighlight"), Sub("mEmphasizeBasedOn"),
                A("actDocNextHighlight"), A("actDocPrevHighlight"), A("actDocEditAnnotation"), Sep(), A("actPrint"),
                A("actRefresh"), A("actDocViewSource"), Sep(), A("actDocToggleDragBand"), Sep(), A("actProperties") }),
        Menu("EmailBrowserPopup", "",
            { A("actAddKeyword"), Sep(), A("actSelectAll"), A("actCut"), A("actCopy"), Sep(),
                A("actEmailHighlight", "", "HStyleMenu"), A("actEmailDeleteHighlight"), Sub("mEmailHltEmphasize"),
                A("actEmailEditAnnotation"), A("actEmailDeleteAnn"), Sep(), A("actPrint") }),
        // Filled on opening by the address bar's history.
        Menu("ppBrowserBHistory", "", {}),
        Menu("ppBrowserFHistory", "", {}),
        // Filled with the highlight styles by the style menu.
        Menu("HStyleMenu", "", {}),
        Menu("TrashGridPopup", "",
            { A("actOpen"), A("actSelectAll"), A("actDelete"), Sep(), A("actTrashRestore"), Sep(),
                A("actTrashEmpty") }),
        Menu("LockedItemsGridPopup", "",
            { A("actUnlockItems"), A("actCheckin"), A("actUndoCheckout"), A("actProperties") }),
        Menu("SearchResultsPopup", "",
            { A("actOpen"), Sub("mOpenInMenu"), Sep(), A("actSelectAll"), A("actDelete"), Sep(), A("actShowInNavTree"),
                A("actProperties") }),
        Menu("TasksGridPopup", "",
            { A("actOpen"), A("actShowInNavTree"), A("actTskNewTask", "New &Task"),
                A("actNewAssociation", "New &Association..."), A("actSelectAll"), A("actDelete"), Sep(),
                A("actProperties") }),
        Menu("PostPopup", "",
            { A("actOpen"), A("actPrintPreview"), Sep(), A("actDiscReply"), Sep(), A("actCopy"), A("actDelete"),
                A("actSaveAs"), Sep(), A("actDiscMarkMsgRead"), A("actDiscMarkConvRead"), A("actDiscMarkMsgUnread"),
                Sep(), A("actDiscWatchConv"), A("actDiscIgnoreConv") }),
        Menu("PaneHighlightsPopup", "", { A("actOpen"), Sub("mOpenInMenu"), A("actDelete") }),
        Menu("HoistPopup", "",
            { A("actClose"), A("actCloseAll"), A("actCloseOtherTabs", "Close Other Tabs"), Sep(),
                A("actShowInNavTree") }),
        Menu("PgCtlTabPopup", "", { A("actClose"), A("actCloseAll"), A("actCloseOtherTabs", "Close Other Tabs") }),
        Menu("pumZoom", "", ZoomItems()),
        Menu("NavPaneMenu", "",
            { Btn("miMoreBtnsClick", "Show More Buttons"), Btn("miLessBtnsClick", "Show Fewer Buttons"),
                Btn("miNavOptionsClick", "Navigation Pane Options..."), Sub("mAddRemoveNavButtons") }),
    };
    return menus;
}

// Finds a menu by exact name in the main menus, the submenus and then the popups. The first match
// wins, so a popup named like a main menu would stay hidden behind it. The result belongs to a
// static table and must not be deleted; null means that no table has the name.
const TOxMenuDef* OxFindMenuDef(const QString& name)
{
    // Loops over pointers to the tables, not over copies. With copies, the returned address would
    // point into a list that is gone when the function ends.
    for (const QList<TOxMenuDef>* list : { &OxMainMenuTable(), &OxSubMenuTable(), &OxPopupMenuTable() })
        for (const TOxMenuDef& menu : *list)
            if (menu.Name == name)
                return &menu;
    return nullptr;
}

// Finds a toolbar by exact name, or returns null. The empty name that OxFormTools gives for a form
// without tools matches no bar, so it leads to null as well and a caller needs one test for both
// cases.
const TOxToolbarDef* OxFindToolbarDef(const QString& name)
{
    for (const TOxToolbarDef& bar : OxToolbarTable())
        if (bar.Name == name)
            return &bar;
    return nullptr;
}

// Fixed choices for the two font size boxes, found by the name given to Combo. Any other box gets
// an empty list, and that includes both font name boxes, whose choices have to come from
// elsewhere.
QStringList OxComboItems(const QString& name)
{
    // Each text begins with the HTML font size from 1 to 7 and adds the size in points for the
    // reader. Code that wants the HTML size needs the leading digit, not the number in brackets.
    if (name == QLatin1String("actDocFontSize"))
        return { QStringLiteral("1 (8 pt)"), QStringLiteral("2 (10 pt)"), QStringLiteral("3 (12 pt)"),
            QStringLiteral("4 (14 pt)"), QStringLiteral("5 (18 pt)"), QStringLiteral("6 (24 pt)"),
            QStringLiteral("7 (36 pt)") };
    // These are plain point sizes, 16 of them. split keeps empty parts, so the sizes must be
    // parted by exactly one space; a second one would put an empty line in the box.
    if (name == QLatin1String("miNtFontSize"))
        return QStringLiteral("8 9 10 11 12 14 16 18 20 22 24 26 28 36 48 72").split(QLatin1Char(' '));
    return {};
}

// The text shown before anything is chosen. It repeats the third item that OxComboItems gives for
// the same box, so the two have to be changed together. Other boxes get a null string and start
// empty.
QString OxComboInitialText(const QString& name)
{
    return name == QLatin1String("actDocFontSize") ? QStringLiteral("3 (12 pt)") : QString();
}

// ---- Rules that follow the focused form ----

TOxFormTools OxFormTools(TOxFormKind kind)
{
    // Maps the form in front to its toolbar and handler. Browser and HTML editor have different
    // toolbars but the same handler, so the handler alone doesn't tell which of them is in front.
    // As in HandlerOfList the missing default lets a compiler point out a new form kind.
    switch (kind) {
    case fkBrowser:
        return { QStringLiteral("DocBrowserToolbar"), ahDocCmdH, true };
    case fkHtmlEditor:
        return { QStringLiteral("HtmlEditToolbar"), ahDocCmdH, true };
    case fkNoteEditor:
        return { QStringLiteral("NotesCmdHToolbar"), ahNotesCmdH, true };
    case fkDiscPane:
        return { QStringLiteral("DiscCmdHToolbar"), ahDiscCmdH, true };
    case fkEmail:
        return { QStringLiteral("EmailCmdHToolbar"), ahEmailCmdH, true };
    case fkNone:
    case fkOther:
        break;
    }
    // A form without tools gets an empty Toolbar. Callers test that and HasHandler first, since
    // Handler means something only when HasHandler is true.
    return {};
}

// Gives the entries that mFormat, mInsert or mTable should have while a form of this kind is in
// front. It returns a complete new list, meant to replace the former one rather than add to it. An
// empty list is a normal result: it comes back for a form that has nothing to offer and for any
// other menu name.
QList<TOxBarEntry> OxRebuiltMenuEntries(const QString& menuName, TOxFormKind kind)
{
    QList<TOxBarEntry> items;
    if (menuName == QLatin1String("mFormat")) {
        // Only the editor's own toolbar qualifies: a browser page, though of
        // the same handler, gives nothing.
        if (kind == fkHtmlEditor)
            items = { A("actDocFormatFont"), A("actDocBold"), A("actDocItalic"), A("actDocStrikeThrough"),
                A("actDocUnderline"), Sep(), A("actDocAlignLeft"), A("actDocAlignCenter"), A("actDocAlignRight"), Sep(),
                A("actDocBulletList"), A("actDocNumberedList"), Sep(), A("actDocOutdent"), A("actDocIndent"), Sep(),
                A("actDocTextBackgroundColor"), A("actDocTextColor"), Sep(), A("actDocSuperscript"),
                A("actDocSubscript") };
        else if (kind == fkNoteEditor)
            items = { A("rvActionFontEx1"), A("rvActionFontBold1"), A("rvActionFontItalic1"),
                A("rvActionFontStrikeout1"), A("rvActionFontUnderline1"), Sep(), A("rvActionAlignLeft1"),
                A("rvActionAlignCenter1"), A("rvActionAlignRight1"), A("rvActionAlignJustify1"), Sep(),
                A("rvActionParaList1"), A("rvActionParaBullets1"), A("rvActionParaNumbering1"), Sep(),
                A("rvActionIndentDec1"), A("rvActionIndentInc1"), Sep(), A("rvActionFontBackColor1"),
                A("rvActionFontColor1"), A("rvActionParagraph1"), A("rvActionParaBorder1"), Sep(),
                A("actNtSuperscript"), A("actNtSubscript") };
    } else if (menuName == QLatin1String("mInsert")) {
        // With no form in front the Insert menu has nothing at all. This has to be tested early,
        // because each other kind, fkOther included, gets at least actAddKeyword at the end.
        if (kind == fkNone)
            return items;
        if (kind == fkHtmlEditor)
            items = { A("actDocInsertHyperlink"), A("actDocInsertPicture", "&Picture..."), A("actDocInsertHR") };
        else if (kind == fkNoteEditor)
            items = { A("actNtInsertFiles", "File Attachment..."), A("rvActionInsertFile1"),
                A("rvActionInsertPicture1"), A("rvActionInsertSymbol1"), A("rvActionInsertHLine1"),
                A("rvActionInsertPageBreak1"), A("rvActionRemovePageBreak1") };
        // The separator goes in only when something stands above it, so the menu doesn't begin
        // with one. The HTML editor gets three entries, the separator and actAddKeyword, five in
        // all; a browser gets actAddKeyword alone.
        if (!items.isEmpty())
            items.append(Sep());
        items.append(A("actAddKeyword"));
    } else if (menuName == QLatin1String("mTable")) {
        // Table commands exist for the note editor alone; for other forms the menu is empty. The
        // submenus named here are defined in OxSubMenuTable and are fixed, so this list is the
        // only part that depends on the form.
        if (kind == fkNoteEditor)
            items = { Sub("mTableInsert"), Sub("mTableDelete"), Sub("mTableSelect"), Sep(),
                Sub("mTableAlignCellContents"), Sep(), A("rvActionTableSplitCells1"), A("rvActionTableMergeCells1"),
                Sep(), Sub("mTableCellBorders"), A("rvActionTableGrid1"), Sep(), A("rvActionTableProperties1") };
    }
    return items;
}

// Names the one action that the navigation tree's popup needs besides its fixed entries, or gives
// an empty string when there is none. The result is a key for OxFindMainAction, not a text to
// show.
QString OxNavTreePopupExtra(int selectedCount, int itemType, const QString& itemEntityId)
{
    // itemType and itemEntityId describe one item, so with no selection or with several they can't
    // speak for it, and no extra action is offered.
    if (selectedCount != 1)
        return {};
    if (itemType == 4) // a discussion server
        return QStringLiteral("actDiscNewsgroups");
    // The same id may be written with large or small hex letters, so case is ignored. The rest has
    // to match exactly, braces and hyphens included. The type test above comes first and decides
    // when both would fit.
    if (itemEntityId.compare(QLatin1String("{92F2709E-C762-498E-B696-623098CBD526}"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("actTrashEmpty");
    return {};
}

// Works out what the two view toolbars must change for the forms now in front. It touches no bar
// itself: it compares with the names remembered from the last call and returns just the
// differences. The first call with a browser gives RefillMain "DocBrowserToolbar" and
// FitMainAddress; the same call again gives an empty result. The names are updated at once, so a
// caller that drops a result must call Forget, or the bar stays out of step.
TOxViewToolbarMirror::TResult TOxViewToolbarMirror::Update(
    TOxFormKind mainForm, bool splitVisible, TOxFormKind splitForm)
{
    TResult result;
    const TOxFormTools main = OxFormTools(mainForm);
    if (main.Toolbar.isEmpty() || !main.HasHandler) {
        // The tools of a form no longer in front would act on it unseen.
        result.ClearMain = !FMainName.isEmpty();
        // Cleared after ClearMain has been worked out from it; the other way round ClearMain would
        // be false each time. With the name empty, a further call for a form without tools doesn't
        // ask for clearing again.
        FMainName.clear();
    } else if (main.Toolbar != FMainName) {
        // The test is on the toolbar's name and not on the form, so going from one browser to
        // another keeps the bar as it is.
        result.RefillMain = main.Toolbar;
        FMainName = main.Toolbar;
        // Set together with a refill and true for both the browser's and the HTML editor's tools,
        // because OxFormTools gives ahDocCmdH for the two.
        result.FitMainAddress = main.Handler == ahDocCmdH;
    }
    // While the split view is hidden its bar is left out of the result, and FAuxName keeps its
    // value. When the view comes back with the same tools there is no RefillAux, so the bar's
    // content has to outlast the hiding.
    if (!splitVisible)
        return result;
    // This comes after the main part on purpose: FMainName already holds the tools of this call,
    // and the test below has to use the new name, not that of the form before.
    const TOxFormTools split = OxFormTools(splitForm);
    // Compared with what the main view toolbar shows: the same tools twice
    // help nobody.
    if (!split.Toolbar.isEmpty() && split.HasHandler && split.Toolbar != FMainName) {
        // With a browser in both views the second bar is hidden. If the main view then turns to a
        // note, FMainName becomes "NotesCmdHToolbar", the split view's "DocBrowserToolbar" is no
        // longer a double, and as FAuxName is empty it is returned as RefillAux.
        if (split.Toolbar != FAuxName) {
            result.RefillAux = split.Toolbar;
            FAuxName = split.Toolbar;
            result.FitAuxAddress = split.Handler == ahDocCmdH;
        }
    } else {
        // Reported on each such call, even when the bar is hidden already, so the caller must be
        // able to hide it twice.
        result.HideAux = true;
        // Forgetting the name makes the next use of the bar count as a change, and its tools are
        // then filled in again even if they are the same as before.
        FAuxName.clear();
    }
    return result;
}

// Makes the next Update treat both bars as unfilled, for when their content was lost by other
// means. After it, RefillMain comes even for the form that was in front before. A form without
// tools then gives no ClearMain, since no name is left to clear, so the bar should be empty when
// this is called.
void TOxViewToolbarMirror::Forget()
{
    FMainName.clear();
    FAuxName.clear();
}

// ---- Handlers ----

IOxActionHandler::~IOxActionHandler() = default;

// Does nothing by default, so a handler that has no use for a single item needn't override it.
// UpdateForItem and ExecuteForItem call it for whichever handler the action has.
void IOxActionHandler::SetActionItemId(const TOxMainActionDef&, const TOxRQId&)
{
}

// FHandlers is a plain array, and its pointers would hold random values without this. Null is the
// mark for "no handler registered" which the methods below test for.
TOxMainActionDispatch::TOxMainActionDispatch()
{
    std::fill(std::begin(FHandlers), std::end(FHandlers), nullptr);
}

// Puts a handler in the place of its kind, replacing the one before; null takes it out. Just the
// pointer is stored, so the handler has to be taken out before it is destroyed, or the next Update
// would call a dead object. kind serves as the index without a check and must be one of the enum's
// handler kinds.
void TOxMainActionDispatch::SetHandler(TOxActionHandlerKind kind, IOxActionHandler* handler)
{
    FHandlers[kind] = handler;
}

// A missing data module counts as exiting too. So before it exists and after it is gone, no
// handler is called, and handlers may count on having the data module when they run.
bool TOxMainActionDispatch::IsExiting()
{
    TDM1* dm = DM1();
    return !dm || dm->IsExiting();
}

// Asks the action's handler for its state and returns it without changing current. There are three
// outcomes: during exit the state comes back as it was, with no handler it comes back disabled,
// and else the handler decides.
TOxActionState TOxMainActionDispatch::Update(const TOxMainActionDef& action, const TOxActionState& current) const
{
    if (IsExiting())
        return current;
    TOxActionState state = current;
    IOxActionHandler* handler = FHandlers[action.Handler];
    if (!handler) {
        // Just Enabled changes. The other members keep what current had, so an action without a
        // handler turns grey but doesn't lose, say, a check mark.
        state.Enabled = false;
        return state;
    }
    // The handler edits a copy that starts out as the current state, so whatever it leaves alone
    // keeps its present value.
    handler->UpdateAction(action, state);
    return state;
}

// Runs the action through its handler. True means that the handler was called, not that the
// command succeeded, and false that nothing ran. Enabled isn't looked at here, so a caller that
// must respect it asks Update first.
bool TOxMainActionDispatch::Execute(const TOxMainActionDef& action) const
{
    IOxActionHandler* handler = FHandlers[action.Handler];
    // Looked at anew on each call, because a handler may be taken out, or the exit may begin,
    // between the update of an action and its click.
    if (IsExiting() || !handler)
        return false;
    handler->ExecuteAction(action);
    return true;
}

// Like Update, but for a given item instead of whatever the handler would take by itself. The id
// is handed over first, and the normal Update then runs, so both ways share the same rules for
// exit and for missing handlers.
TOxActionState TOxMainActionDispatch::UpdateForItem(
    const TOxMainActionDef& action, const TOxRQId& itemId, const TOxActionState& current) const
{
    // Without a handler, or during exit, the id step is skipped, and Update gives its usual answer
    // for that case. The tests are needed here as well because SetActionItemId is called on the
    // handler directly.
    if (IOxActionHandler* handler = FHandlers[action.Handler]; handler && !IsExiting())
        handler->SetActionItemId(action, itemId);
    return Update(action, current);
}

// Like Execute, with the item's id handed over first. It doesn't rely on an earlier UpdateForItem:
// another item may have been updated in between, and the command would then act on that one. The
// result has the same meaning as in Execute.
bool TOxMainActionDispatch::ExecuteForItem(const TOxMainActionDef& action, const TOxRQId& itemId) const
{
    IOxActionHandler* handler = FHandlers[action.Handler];
    if (IsExiting() || !handler)
        return false;
    // Must come before ExecuteAction, which would else run with the id from an earlier call or
    // with none.
    handler->SetActionItemId(action, itemId);
    handler->ExecuteAction(action);
    return true;
}

// ---- Toolbar layout ----

const QString TOxBarLayoutFile::FileName = QStringLiteral("MainBarManagerSettings.ini");
// Written with each saved state and compared on loading. Raising it makes Load ignore all states
// saved under another number, which is the way to drop layouts that no longer fit the toolbars.
const int TOxBarLayoutFile::LayoutVersion = 1;

namespace {

// The three texts below are used by both Load and Save, so what is written and what is looked for
// can't drift apart. Changing one makes existing files unreadable, which Load treats like having
// no saved layout.
const QLatin1String LayoutSection("[MainBarManager]");
// The "=" belongs to the text, so the value starts right behind it. A line with a space before the
// "=" isn't recognised.
const QLatin1String VersionName("Version=");
const QLatin1String StateName("State=");

} // namespace

// Just keeps the two parts of the path and doesn't touch the disk. An empty folder is allowed and
// means that there is no place for the file: Load then gives nothing and Save returns false.
TOxBarLayoutFile::TOxBarLayoutFile(const QString& folder, const QString& fileName)
    : FFolder(folder)
    , FFileName(fileName)
{
}

// Joined on each call from the stored parts. Load and Save test for an empty folder before they
// use it, so they don't end up with a bare file name in the current folder.
QString TOxBarLayoutFile::Path() const
{
    return JoinPath(FFolder, FFileName);
}

// Gives the saved state, or an empty array for anything that can't be used: no folder, no readable
// file, another version, no state line or damaged Base64. Callers can't tell these cases apart and
// have just one to handle. An empty state that was really saved looks the same.
QByteArray TOxBarLayoutFile::Load() const
{
    QString text;
    // The folder is tested first, and "||" then skips the reading altogether.
    if (FFolder.isEmpty() || !LoadTextFromFile(Path(), text))
        return {};
    bool inSection = false;
    bool versionMatches = false;
    QByteArray state;
    // Splitting at the line feed and trimming takes away a carriage return as well, so files with
    // Windows line ends work. For example "[MainBarManager]", "Version=1", "State=QUJD" gives the
    // three bytes "ABC"; with "Version=2" the result is empty.
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each line that begins with "[" decides anew, so a foreign section ends ours, and its
            // Version or State lines are passed over. The whole line must match, case included.
            inSection = line == LayoutSection;
        } else if (inSection && line.startsWith(VersionName)) {
            // Compared as text, so "01" doesn't count as 1. If the line occurs more than once, the
            // last one decides.
            versionMatches = line.mid(VersionName.size()) == QString::number(LayoutVersion);
        } else if (inSection && line.startsWith(StateName)) {
            // With this option a single bad character makes the whole decoding fail. Without it Qt
            // would skip such characters and return bytes that look like a state but aren't the
            // saved one. On failure state keeps what it had, normally empty.
            const auto decoded = QByteArray::fromBase64Encoding(
                line.mid(StateName.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                state = *decoded;
        }
    }
    // The version is judged after the loop, so it doesn't matter whether its line stands before or
    // after the state. A file without a version line is refused too, as versionMatches starts out
    // false.
    return versionMatches ? state : QByteArray();
}

// Writes the state with the current version in the form that Load reads. The text holds this one
// section and nothing from a former file is read back, so the file can't be shared with other
// settings. False comes back when there is no folder or when the writing reports failure.
bool TOxBarLayoutFile::Save(const QByteArray& state) const
{
    if (FFolder.isEmpty())
        return false;
    // The state is binary, and Base64 turns it into one line of ASCII without line breaks. Load
    // depends on that, since it takes the file apart line by line and would lose whatever followed
    // a break. The "=" signs that may end the Base64 text do no harm, because Load takes all that
    // follows the prefix.
    const QString text = LayoutSection + QLatin1Char('\n') + VersionName + QString::number(LayoutVersion)
        + QLatin1Char('\n') + StateName + QString::fromLatin1(state.toBase64()) + QLatin1Char('\n');
    return SaveTextToFile(Path(), text);
}
