/*
 * Selects the language of the user's texts, replaces the main window's captions and hints by
 * localised ones, and writes and opens the help pages. ApplyLanguage takes the language from the
 * settings and hands it to the localisation controller; OxLocalizeControls then walks a table of
 * control names and text ids that is built once per process. Failures while loading the tables,
 * selecting a language or running the localisation pass are caught here, so the window goes on
 * with the texts it has. The help is separate: OxShowHelp has OxWriteHelpPages write the pages,
 * then gives one of them to the desktop.
 */
#include "OxLocalize.h"
#include "OxMainActionTable.h"
#include "OxUAppServices.h"
#include "OxUDebugLog.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"
#include "OxUShellServices.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

// ApplyLanguage also stores this name in the settings, so a later SaveSettings writes it like a
// language the user chose.
const QString OxDefaultLanguage = QStringLiteral("English (US)");

// Loads the tables on the first call and only selects the language on later ones, so it can be
// called again whenever the setting changes. gAppDataBaseDir must be set before the first call,
// because the folder of the tables is built from it.
void TOxMainWindowCore::ApplyLanguage()
{
    QString language = FSettings.Value(QStringLiteral("Language"));
    // The default goes into the settings in memory even when there are no application services and
    // the method returns just below.
    if (language.isEmpty()) {
        language = OxDefaultLanguage;
        FSettings.SetValue(QStringLiteral("Language"), language);
    }
    if (!AppServices())
        return;
    TOxLocalizationCtlr& controller = AppServices()->LclznCtlr();
    // The directory doubles as the mark that loading was tried. It is set before Load, so tables
    // that failed to load are not tried again by the next call.
    if (controller.GetDBDirectory().isEmpty()) {
        controller.SetDBDirectory(QDir(gAppDataBaseDir).filePath(TOxAppServices::LocalizationFolderName));
        try {
            controller.Load();
        } catch (const std::exception& error) {
            // A failed load is not the end: the language is still selected below, where a refusal
            // has its own handler.
            DebugLog(QStringLiteral("Localisation tables not loaded: ") + QString::fromUtf8(error.what()), 2);
        }
    }
    // Has to be read before SetLanguage, because a failed selection drops the language in use.
    const QString previous = controller.GetLanguage();
    try {
        controller.SetLanguage(language);
    } catch (const std::exception&) {
        // An unknown language leaves the one in use; the controller has
        // dropped it, so it is selected again.
        try {
            // Empty when no language was selected before; then there is nothing to go back to.
            // Only the controller goes back: the setting keeps the name that was refused.
            if (!previous.isEmpty())
                controller.SetLanguage(previous);
        } catch (const std::exception&) {
        }
    }
}

// One try block covers the whole pass: an exception from one handler kind skips the kinds after it
// and the window's own captions, which then keep their present texts.
void TOxMainWindowCore::ApplyLocalization()
{
    try {
        for (TOxCmdHandlerKind kind :
            { chkMain, chkDocument, chkNotes, chkTasks, chkEmail, chkDiscussions, chkHighlights })
            ShellServices().InitializeCmdHandlerViews(kind);
        FHost.ApplyLocalization();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Localisation pass ended early: ") + QString::fromUtf8(error.what()), 2);
    }
}

// The hand-written entries come first and the command actions are added after them, so that an
// entry here takes precedence over the action table. One id may serve several controls: 674 is the
// text of miDisplayAllFolders, AllFoldersPage and PnlAllFoldersTitle. A control may also have more
// than one entry.
const QList<TOxCaptionId>& OxMainWindowCaptionIds()
{
    // Built by the lambda on the first call and kept for the process, so the returned reference
    // stays valid and the action table is read once.
    static const QList<TOxCaptionId> ids = [] {
        QList<TOxCaptionId> list;
        // Without a third argument only the caption is localised and the control's hint stays as
        // it is.
        const auto add = [&list](const char* name, quint16 id, TOxCaptionPart part = cpCaption) {
            list.append({ QLatin1String(name), id, part });
        };
        add("mFile", 544);
        add("mEdit", 545);
        add("mView", 546);
        add("mFormat", 548);
        add("mTools", 549);
        add("mFavorites", 550);
        add("mHelp", 551);
        add("mFileNew", 552);
        add("mImport", 553);
        add("mInsert", 554);
        add("mViewSplitViewPos", 555);
        add("mViewToolbars", 556);
        add("mAddRemoveNavButtons", 557);
        add("mTable", 558);
        add("mTableSelect", 559);
        add("mTableAlignCellContents", 560);
        add("mTableCellBorders", 561);
        add("mEmphasizeBasedOn", 562);
        add("mOpenInMenu", 563);
        add("mNtOpenIn", 563);
        add("mBwsrTextZoom", 779);
        add("mEncoding", 780);
        add("miFileExit", 564);
        add("miUseXPTheme", 565);
        add("miNavDisplay", 566);
        add("miDisplayTasks", 676);
        add("miDisplayKeywordIndex", 567);
        add("miDisplayHighlights", 568);
        add("miDisplayAllFolders", 674);
        add("miAbout", 589);
        add("miHelp", 590);
        add("miKnownIssues", 591);
        add("miWelcomeToCv", 592);
        add("miAppUpdates", 593);
        add("miVideoTutorials", 594);
        add("miTellAFriendAboutCv", 595);
        add("miContactHLV", 596);
        add("miUseOtherDB", 598);
        add("miSorvane", 599);
        add("miMoreBtns", 569);
        add("miLessBtns", 570);
        add("miNavOptions", 571);
        add("miToolsOptions", 572);
        add("miViewSplitViewTop", 573);
        add("miViewSplitViewBottom", 574);
        add("miViewSplitViewLeft", 575);
        add("miViewSplitViewRight", 576);
        add("miViewSplitViewOff", 577);
        add("miNtFontName", 578);
        add("miNtFontSize", 579);
        add("miBwsrGo", 580);
        add("miBwsrAddressBar", 581);
        add("miHideShowSplit", 583);
        add("miViewReminders", 587);
        add("miEditUserProfile", 588);
        add("miInternetOptions", 1462);
        add("miAddToFavorites", 1463);
        add("miOrganizeFavorites", 1464);
        add("BtnShowInNativeMode", 584, cpCaptionAndHint);
        add("btnCloseSplitView", 585, cpHint);
        add("miShowATip", 586);
        add("actTextZoomSmallest", 600);
        add("actTextZoomSmall", 601);
        add("actTextZoomMedium", 602);
        add("actTextZoomLarge", 603);
        add("actTextZoomLargest", 604);
        add("miTaskbarOpen", 609);
        add("miTaskBarExit", 564);
        add("miManageReferenceFormats", 612);
        add("miNewFolder", 613);
        add("miNewTopic", 615);
        add("miNewNote", 617);
        add("miNewDiscServer", 618);
        add("miNewAssociation", 619);
        add("miNewTask", 620);
        add("miOpenInMain", 624);
        add("miOpenInNewTab", 621);
        add("miOpenInNewWindow", 622);
        add("miOpenInExternal", 623);
        // Two entries for one control, since its caption and hint have different texts;
        // cpCaptionAndHint would put the same text into both.
        add("actMasterBlockPopups", 626);
        add("actMasterBlockPopups", 627, cpHint);
        add("actGoHome", 628, cpCaptionAndHint);
        add("AllFoldersPage", 674);
        add("TasksPage", 676);
        add("KeywordIndexPage", 675);
        add("HighlightsPage", 677);
        add("PnlAllFoldersTitle", 674);
        add("PnlKeywordIndexTitle", 675);
        add("PnlTopTreeTitle", 678);
        add("PnlHoistsTitle", 679);
        add("PnlAssItemsTitle", 680);
        add("PnlKwdIndexListTitle", 681);
        // The command actions by their commands' text ids, where the window
        // names none of its own. A family told apart by its tag (text size,
        // zoom) shares one id, whose one text would give every member the
        // same caption: its members keep their own.
        for (const TOxMainActionDef& action : OxMainActionTable()) {
            // Searches everything added so far, including actions appended by earlier rounds of
            // this loop. An action named actGoHome therefore keeps id 628 from above, and of two
            // actions with the same name only the first is added.
            const bool named = std::any_of(
                list.cbegin(), list.cend(), [&action](const TOxCaptionId& entry) { return entry.Name == action.Name; });
            const bool family
                = action.Kind == QLatin1String("mcaTextZoom") || action.Kind == QLatin1String("mcaOpticalZoom");
            // A CaptionId of 0 means the action has no text id, so its caption stays. The others
            // get the one text as both caption and hint.
            if (action.CaptionId != 0 && !named && !family)
                list.append({ action.Name, quint16(action.CaptionId), cpCaptionAndHint });
        }
        return list;
    }();
    return ids;
}

// Hands the text a control shows now to GetLocalizedText as the fallback. In a second pass that
// may be the text of the language used before.
void OxLocalizeControls(IOxCaptionTarget& target)
{
    for (const TOxCaptionId& entry : OxMainWindowCaptionIds()) {
        QString text;
        // The two tests are written as "not the other part", so cpCaptionAndHint passes both.
        // btnCloseSplitView with cpHint skips this one and sets only its hint below; a cpCaption
        // entry does the reverse.
        if (entry.Part != cpHint && target.GetCaption(entry.Name, false, text))
            target.SetCaption(entry.Name, false, GetLocalizedText(entry.Id, text));
        // The variable still holds the caption here, so GetCaption must overwrite it whenever it
        // answers true.
        if (entry.Part != cpCaption && target.GetCaption(entry.Name, true, text))
            target.SetCaption(entry.Name, true, GetLocalizedText(entry.Id, text));
    }
}

// Several controls may share a context: AssnList, miPredItem and miSuccItem all have 11. Of the
// numbers listed, 96, 85 and 194 have a page of their own in HelpPages; the others lead to the
// contents page.
const QList<std::pair<QString, int>>& OxMainWindowHelpContexts()
{
    static const QList<std::pair<QString, int>> contexts = {
        { QStringLiteral("FormMain"), 96 },
        { QStringLiteral("dxBarManager"), 133 },
        { QStringLiteral("NavPane"), 198 },
        { QStringLiteral("AssnList"), 11 },
        { QStringLiteral("TopNavTree"), 85 },
        { QStringLiteral("PgCtlHoists"), 83 },
        { QStringLiteral("PnlFrameHolder"), 194 },
        { QStringLiteral("miNavDisplay"), 59 },
        { QStringLiteral("miHeaderMD"), 58 },
        { QStringLiteral("miHideShowSplit"), 52 },
        { QStringLiteral("miPredItem"), 11 },
        { QStringLiteral("miSuccItem"), 11 },
        { QStringLiteral("miShowInNavTree"), 117 },
        { QStringLiteral("BtnShowInNativeMode"), 136 },
        { QStringLiteral("miToggleDragBand"), 7 },
        { QStringLiteral("miMasterBlockPopups"), 21 },
        { QStringLiteral("miDocHighlight"), 17 },
        { QStringLiteral("miDiscHeaders"), 78 },
        { QStringLiteral("miDiscUpdate"), 78 },
        { QStringLiteral("miDiscReply"), 170 },
        { QStringLiteral("miDiscNewPost"), 184 },
        { QStringLiteral("miWatch"), 6 },
        { QStringLiteral("miDiscNewsgroups"), 186 },
        { QStringLiteral("miFindOnPage"), 72 },
    };
    return contexts;
}

namespace {

// One page of the help. FileName is also the target of the links inside the bodies, so renaming a
// file means changing those links. Title and Body go into the HTML unescaped: a "<" or "&" in them
// has to be written as markup. The contents page must stay first in the table, because it is the
// answer for contexts without a page.
struct THelpPage {
    int Context;
    const char* FileName;
    const char* Title;
    const char* Body;
};

// The program's help: a few pages, written out on demand and opened by the
// desktop's browser.
const THelpPage HelpPages[] = {
    { 96, "index.html", "Corvelle",
        "<p>Corvelle collects folders, notes, web pages, files and tasks in a repository on your "
        "computer.</p><ul><li><a href=\"navigation.html\">The navigation tree</a></li>"
        "<li><a href=\"repository.html\">Your repository</a></li>"
        "<li><a href=\"capture.html\">Capturing a web page</a></li></ul>" },
    { 85, "navigation.html", "The navigation tree",
        "<p>The tree on the left shows the folders of your default repository. Select a folder to see "
        "what it holds; drag items to move them.</p><p><a href=\"index.html\">Contents</a></p>" },
    { 194, "repository.html", "Your repository",
        "<p>Everything you collect is kept in the database folder chosen at the first start. The window's "
        "title shows it. When the program did not end normally, it offers to check the database at the next "
        "start.</p><p><a href=\"index.html\">Contents</a></p>" },
    // Reached from the contents only.
    { -1, "capture.html", "Capturing a web page",
        "<p>Press Ctrl+T (File &gt; New &gt; New Tab) for a new page: the address box of the page tools, above the "
        "page, takes the focus. Type the page's address and press Enter or click Go.</p>"
        "<p>To keep the page, choose File &gt; New &gt; Add current page to my items collection. It is filed "
        "in the folder you last clicked in the tree; choose Content to store a copy that shows without the "
        "network, or Reference to keep only a link.</p>"
        "<p>You can also drag an address or a selection from your web browser onto a folder of the tree, or "
        "copy an address and paste it on a folder: it becomes a link to the page.</p>"
        "<p><a href=\"index.html\">Contents</a></p>" },
};

} // namespace

// Writes all the pages on each call, not just the one asked for, because they link to each other.
// With context 85 the result is first index.html and is then replaced by navigation.html; with
// context 11 no page matches and index.html stays.
QString OxWriteHelpPages(const QString& folder, int context)
{
    // mkpath also answers true when the folder is already there, so repeated calls pass.
    if (!QDir().mkpath(folder))
        throw EOSError(QStringLiteral("Cannot create the help folder ") + folder, errno);
    QString chosen;
    for (const THelpPage& page : HelpPages) {
        const QString path = JoinPath(folder, QLatin1String(page.FileName));
        // The bytes are written as they stand, and the charset line tells the browser to read them
        // as UTF-8.
        const QByteArray html = QByteArrayLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>")
            + page.Title + "</title></head><body><h1>" + page.Title + "</h1>" + page.Body + "</body></html>\n";
        QString error;
        // The first page that cannot be written ends the call; pages written before it stay in the
        // folder.
        if (!OxTryWriteWholeFile(path, html, TOxFileAccess::Shared, &error))
            throw EOSError(QStringLiteral("Cannot write the help page ") + path + QStringLiteral(": ") + error, 0);
        // An unknown context opens the contents page, the first.
        if (chosen.isEmpty() || page.Context == context)
            chosen = path;
    }
    return chosen;
}

// Catches the standard exceptions of writing and opening, so the caller only gets true or false
// and the user has already been told of a failure.
bool OxShowHelp(int context)
{
    // Declared outside the try block because the message below depends on it: empty means that
    // writing failed, filled means that the pages are there but nothing opened them.
    QString page;
    try {
        // MainExit empties gTempDirectory, so the pages do not outlast the run there and are
        // written anew for each request.
        const QString folder
            = JoinPath(gTempDirectory.isEmpty() ? GetTmpDir() : gTempDirectory, QStringLiteral("help"));
        page = OxWriteHelpPages(folder, context);
        // A false answer falls through to the message below, just as an exception does.
        if (ShellOpen(page))
            return true;
        DebugLog(QStringLiteral("Help not shown: the desktop opened nothing for ") + page, 2);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Help not shown: ") + QString::fromUtf8(error.what()), 2);
    }
    // The user chose Help and must learn why nothing came, and where the pages are.
    OxMessageDlg(page.isEmpty()
            ? QStringLiteral("The help pages could not be written.")
            : QStringLiteral("The help could not be shown: this desktop has no program set up to open web pages. "
                             "The help pages are in %1.")
                  .arg(QDir::toNativeSeparators(QFileInfo(page).absolutePath())),
        mtError, mbOK);
    return false;
}
