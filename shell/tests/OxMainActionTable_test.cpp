/*
 * Checks the tables that describe the main window's actions, menus and toolbars, and the classes
 * that act on them. The tables refer to each other by name, so the tests resolve the names through
 * OxFindMainAction and OxFindMenuDef and compare the results with fixed expectations. The later
 * tests drive objects that keep state between calls: the toolbar mirror remembers what it filled,
 * the dispatch asks the application state and its registered handlers, and the layout file keeps a
 * binary state on disk. In those tests the order of the calls is part of what is checked.
 */
#include "OxDataModule.h"
#include "OxMainActionTable.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <OxTestSupport.h>
#include <map>

#include <gtest/gtest.h>

namespace {

TEST(MainActionTable, EveryActionOnceWithItsListHandlerAndKey)
{
    QSet<QString> names;
    // Reading a list that has no entry through operator[] creates a zero, which is how
    // alHighlightCmdH can be expected to count 0 below.
    std::map<TOxActionList, int> perList;
    // Keys by scope, compared without case and spacing, as typed.
    std::map<std::pair<TOxShortcutScope, QString>, QString> keys;
    for (const TOxMainActionDef& action : OxMainActionTable()) {
        EXPECT_FALSE(names.contains(action.Name)) << action.Name.toStdString();
        names.insert(action.Name);
        ++perList[action.List];
        EXPECT_FALSE(action.Caption.isEmpty()) << action.Name.toStdString();
        // The addresses are compared, not the contents: the lookup has to return the table's own
        // row, so the table must be one lasting object and not a copy made for each call.
        EXPECT_EQ(OxFindMainAction(action.Name), &action);
        // A hint that is only the caption would say nothing the table does not.
        EXPECT_NE(action.Hint,
            OxActionHintText({ {}, alCommon, {}, {}, 0, action.Caption, {}, {}, {}, ahMainWindow, ssWindow }))
            << action.Name.toStdString();
        if (!action.Shortcut.isEmpty()) {
            // "Ctrl+Shift+Z" is stored as "ctrl+shift+z", so spellings that differ only in case or
            // spaces collide. The scope is part of the key, so the note editor may use a shortcut
            // that the window uses as well.
            const auto key = std::make_pair(action.Scope, action.Shortcut.toLower().remove(QLatin1Char(' ')));
            // The message is built only when the check fails, so keys[key] adds no entry on the
            // passing path.
            EXPECT_EQ(keys.count(key), 0u) << action.Name.toStdString() << " and " << keys[key].toStdString();
            keys[key] = action.Name;
        }
    }
    // These counts are exact: adding an action to a list, removing one or moving it to another
    // list means changing the number here too.
    EXPECT_EQ(perList[alMainCmdH], 86);
    EXPECT_EQ(perList[alDocCmdH], 58);
    EXPECT_EQ(perList[alCommon], 4);
    EXPECT_EQ(perList[alNotesCmdH], 4);
    EXPECT_EQ(perList[alTasksCmdH], 1);
    EXPECT_EQ(perList[alDiscCmdH], 11);
    EXPECT_EQ(perList[alEmailCmdH], 7);
    EXPECT_EQ(perList[alRichView], 63);
    EXPECT_EQ(perList[alHighlightCmdH], 0);
    // An unknown name answers null, so a caller has to test the result before using it.
    EXPECT_EQ(OxFindMainAction(QStringLiteral("actNoSuchThing")), nullptr);
}

TEST(MainActionTable, RowsCarryTheirHandlerKindTagAndHint)
{
    struct Case {
        const char* Name;
        TOxActionHandlerKind Handler;
        const char* Kind;
        // The tag is signed: actOpticalZoomOut carries -1 together with the kind mcaOpticalZoom.
        int Tag;
        const char* Shortcut;
        const char* HintText;
        TOxShortcutScope Scope;
    };
    const Case cases[] = {
        { "actDelete", ahMainCmdH, "mcuaDelete", 0, "Del", "Delete", ssWindow },
        { "actTrashEmpty", ahMainCmdH, "mcaTrashEmpty", 0, "", "Empty \"Deleted Items\" Folder", ssWindow },
        { "actTextZoomSmallest", ahMainCmdH, "mcaTextZoom", 0, "", "Smallest", ssWindow },
        { "actOpticalZoomOut", ahMainCmdH, "mcaOpticalZoom", -1, "Ctrl+-", "Zoom Out", ssWindow },
        // In the main handler's list, decided by the window.
        { "actOpticalZoomCustom", ahMainWindow, "", 0, "", "Custom", ssWindow },
        { "actItemProperties", ahMainCmdH, "", 0, "", "Properties", ssWindow },
        { "actOpenInAuxDisplay", ahMainCmdH, "mcaOpenAuxDisplay", 0, "", "Open in split-view", ssWindow },
        { "actRedo", ahMainWindow, "", 0, "Ctrl+Shift+Z", "Redo", ssWindow },
        { "actDocNewTabbedBrowser", ahDocCmdH, "docaNewTabbedBrowser", 0, "Ctrl+T", "New Tabbed Browser", ssWindow },
        { "actEmailHltEmphasisAll", ahEmailCmdH, "eaAll", 0, "", "All Styles", ssWindow },
        { "actDiscNewsgroups", ahDiscCmdH, "discuaEditDiscGroups", 0, "", "Newsgroups", ssWindow },
        { "actTskNewTask", ahTasksCmdH, "tkuaNewTask", 0, "", "New Task", ssWindow },
        { "actNtSubscript", ahNotesCmdH, "", 0, "", "Subscript", ssWindow },
        { "rvActionFind1", ahNotesCmdH, "", 0, "Ctrl+F", "Find", ssNoteEditor },
        { "rvActionInsertPageBreak1", ahNotesCmdH, "", 0, "Ctrl+Return", "Page Break", ssNoteEditor },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOxMainActionDef* action = OxFindMainAction(QLatin1String(c.Name));
        // ASSERT leaves the whole test at once, so the lines below never dereference null, and the
        // rows after a missing action are not checked.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->Handler, c.Handler);
        // An empty literal equals a null QString as well as an empty one, so a row without a kind
        // may hold either. The same goes for the shortcut.
        EXPECT_EQ(action->Kind, QLatin1String(c.Kind));
        EXPECT_EQ(action->Tag, c.Tag);
        EXPECT_EQ(action->Shortcut, QLatin1String(c.Shortcut));
        EXPECT_EQ(OxActionHintText(*action), QString::fromUtf8(c.HintText));
        EXPECT_EQ(action->Scope, c.Scope);
    }
}

// Every entry of every menu, toolbar and pop-up names something that exists.
TEST(MainActionTable, BarsNameOnlyWhatExists)
{
    // Only pointers to the item lists are kept, so the table functions must return references to
    // objects that outlive the loops filling this list.
    QList<std::pair<QString, const QList<TOxBarEntry>*>> bars;
    for (const QList<TOxMenuDef>* list : { &OxMainMenuTable(), &OxSubMenuTable(), &OxPopupMenuTable() })
        for (const TOxMenuDef& menu : *list)
            bars.append({ menu.Name, &menu.Items });
    for (const TOxToolbarDef& bar : OxToolbarTable())
        bars.append({ bar.Name, &bar.Items });
    const TOxFormKind kinds[] = { fkNone, fkOther, fkBrowser, fkHtmlEditor, fkNoteEditor, fkDiscPane, fkEmail };
    // Owns the lists that are computed on request: three menus times seven form kinds make 21,
    // many of them empty.
    QList<QList<TOxBarEntry>> rebuilt;
    for (const char* menu : { "mInsert", "mFormat", "mTable" })
        for (TOxFormKind kind : kinds)
            rebuilt.append(OxRebuiltMenuEntries(QLatin1String(menu), kind));
    // The addresses are taken in a second loop because appending to rebuilt can move its elements
    // and would leave earlier pointers dangling.
    for (const QList<TOxBarEntry>& items : rebuilt)
        bars.append({ QStringLiteral("rebuilt"), &items });

    QSet<QString> handlers;
    // Remembers the caption first seen for a button, so that the same name in another bar can be
    // compared with it.
    QHash<QString, QString> captionOfItem;
    for (const auto& [barName, items] : bars) {
        for (const TOxBarEntry& entry : *items) {
            SCOPED_TRACE((barName + QLatin1Char(' ') + entry.Name).toStdString());
            // The kind decides what Name and Handler refer to, so each case looks them up in a
            // different way.
            switch (entry.Kind) {
            case beAction:
                EXPECT_NE(OxFindMainAction(entry.Name), nullptr);
                // For an action entry a handler is optional and names a menu. For a button,
                // further down, it names a click method instead.
                if (!entry.Handler.isEmpty())
                    EXPECT_NE(OxFindMenuDef(entry.Handler), nullptr);
                break;
            case beSubMenu:
                // A submenu entry holds only the name of its menu, which must resolve or there
                // would be nothing to open.
                EXPECT_NE(OxFindMenuDef(entry.Name), nullptr);
                break;
            case beButton:
            case beCheckButton:
                EXPECT_TRUE(entry.Name.startsWith(QLatin1String("mi")) || entry.Name.startsWith(QLatin1String("btn")));
                // The handler follows from the item's name: miFileExit must carry miFileExitClick.
                // Renaming an item therefore means renaming its handler too.
                EXPECT_EQ(entry.Handler, entry.Name + QLatin1String("Click"));
                // One item wherever it shows: the same caption everywhere.
                if (captionOfItem.contains(entry.Name))
                    EXPECT_EQ(captionOfItem.value(entry.Name), entry.Caption);
                captionOfItem.insert(entry.Name, entry.Caption);
                handlers.insert(entry.Handler);
                break;
            case beCombo:
            case beContainer:
            case beToolbarList:
                // The names of these kinds are not looked up anywhere here; the entry only has to
                // bring a caption of its own.
                EXPECT_FALSE(entry.Caption.isEmpty());
                break;
            case beSeparator:
                break;
            }
        }
        // A group starts after something and never doubles.
        for (qsizetype i = 0; i < items->size(); ++i)
            if (items->at(i).Kind == beSeparator)
                EXPECT_TRUE(i > 0 && i + 1 < items->size() && items->at(i - 1).Kind != beSeparator)
                    << barName.toStdString();
    }
    // With empty tables the loops above would pass without checking anything. Finding two known
    // handlers shows that the bars were really walked.
    EXPECT_TRUE(handlers.contains(QStringLiteral("miFileExitClick")));
    EXPECT_TRUE(handlers.contains(QStringLiteral("miViewSplitViewOffClick")));
    // The toolbar's "New" and the File menu's hold the same entries.
    EXPECT_EQ(OxFindMenuDef(QStringLiteral("miNewList"))->Items.size(),
        OxFindMenuDef(QStringLiteral("mFileNew"))->Items.size());
}

// Writes a list of entries as one line, so that a whole menu can be compared with a literal. A
// separator becomes "|", an entry without a caption of its own is just its name, and one with a
// caption is joined to it: actDocInsertPicture with "&Picture..." gives
// "actDocInsertPicture=&Picture...". An empty list gives an empty text.
QString Describe(const QList<TOxBarEntry>& items)
{
    QStringList parts;
    for (const TOxBarEntry& entry : items) {
        if (entry.Kind == beSeparator)
            parts << QStringLiteral("|");
        else if (entry.Caption.isEmpty())
            parts << entry.Name;
        else
            parts << entry.Name + QLatin1Char('=') + entry.Caption;
    }
    return parts.join(QLatin1Char(' '));
}

TEST(MainActionTable, MenusThatFollowTheFocusedForm)
{
    struct Case {
        const char* Menu;
        TOxFormKind Kind;
        const char* Expected;
    };
    const Case cases[] = {
        // A browser page has the document handler but not the editor's tools.
        { "mFormat", fkBrowser, "" },
        { "mTable", fkBrowser, "" },
        { "mInsert", fkBrowser, "actAddKeyword" },
        { "mInsert", fkOther, "actAddKeyword" },
        { "mInsert", fkEmail, "actAddKeyword" },
        { "mInsert", fkNone, "" },
        { "mFormat", fkNone, "" },
        { "mInsert", fkHtmlEditor,
            "actDocInsertHyperlink actDocInsertPicture=&Picture... actDocInsertHR | actAddKeyword" },
        { "mInsert", fkNoteEditor,
            "actNtInsertFiles=File Attachment... rvActionInsertFile1 rvActionInsertPicture1 rvActionInsertSymbol1 "
            "rvActionInsertHLine1 rvActionInsertPageBreak1 rvActionRemovePageBreak1 | actAddKeyword" },
        { "mFormat", fkHtmlEditor,
            "actDocFormatFont actDocBold actDocItalic actDocStrikeThrough actDocUnderline | actDocAlignLeft "
            "actDocAlignCenter actDocAlignRight | actDocBulletList actDocNumberedList | actDocOutdent actDocIndent | "
            "actDocTextBackgroundColor actDocTextColor | actDocSuperscript actDocSubscript" },
        { "mFormat", fkNoteEditor,
            "rvActionFontEx1 rvActionFontBold1 rvActionFontItalic1 rvActionFontStrikeout1 rvActionFontUnderline1 | "
            "rvActionAlignLeft1 rvActionAlignCenter1 rvActionAlignRight1 rvActionAlignJustify1 | rvActionParaList1 "
            "rvActionParaBullets1 rvActionParaNumbering1 | rvActionIndentDec1 rvActionIndentInc1 | "
            "rvActionFontBackColor1 rvActionFontColor1 rvActionParagraph1 rvActionParaBorder1 | actNtSuperscript "
            "actNtSubscript" },
        { "mTable", fkHtmlEditor, "" },
        { "mTable", fkNoteEditor,
            "mTableInsert mTableDelete mTableSelect | mTableAlignCellContents | rvActionTableSplitCells1 "
            "rvActionTableMergeCells1 | mTableCellBorders rvActionTableGrid1 | rvActionTableProperties1" },
        { "mFile", fkNoteEditor, "" },
    };
    // An empty expectation means an empty list, not an error. That is the answer for mFile too,
    // which does not follow the focused form even when a note editor has the focus, and for each
    // menu tried here without a form.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(OxRebuiltMenuEntries(QLatin1String(c.Menu), c.Kind)), QLatin1String(c.Expected))
            << c.Menu << " " << int(c.Kind);
}

TEST(MainActionTable, NavTreePopupExtras)
{
    // The lower-case row below shows that the id is compared without regard to case.
    const QString deletedItems = QStringLiteral("{92F2709E-C762-498E-B696-623098CBD526}");
    struct Case {
        // An extra entry appears only for exactly one selected item: the rows with a count of 0
        // and 2 give nothing, although their type or id alone would match.
        int Count;
        int Type;
        QString Id;
        const char* Expected;
    };
    const Case cases[] = {
        { 1, 4, QStringLiteral("{A}"), "actDiscNewsgroups" },
        { 1, 0, deletedItems, "actTrashEmpty" },
        { 1, 0, deletedItems.toLower(), "actTrashEmpty" },
        // A discussion server wins over the id (it never has it anyway).
        { 1, 4, deletedItems, "actDiscNewsgroups" },
        { 1, 0, QStringLiteral("{A}"), "" },
        { 2, 4, QStringLiteral("{A}"), "" },
        { 0, 0, deletedItems, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxNavTreePopupExtra(c.Count, c.Type, c.Id), QLatin1String(c.Expected))
            << c.Count << " " << c.Type << " " << c.Id.toStdString();
}

TEST(MainActionTable, ViewToolbarsMirrorTheFormsOfBothAreas)
{
    // Expected answer for one update. RefillMain and RefillAux name the toolbar whose entries are
    // to be filled in, and an empty name leaves that bar as it is. In these steps a fit flag is
    // set only together with a refill from HtmlEditToolbar or DocBrowserToolbar; the notes, email
    // and discussion toolbars come without it.
    struct Step {
        TOxFormKind Main;
        bool SplitVisible;
        TOxFormKind Split;
        const char* RefillMain;
        bool ClearMain;
        const char* RefillAux;
        bool HideAux;
        bool FitMain;
        bool FitAux;
    };
    // One window's life: each step sees what the steps before remembered.
    const Step steps[] = {
        { fkHtmlEditor, true, fkBrowser, "HtmlEditToolbar", false, "DocBrowserToolbar", false, true, true },
        // Nothing changed: nothing is filled again.
        { fkHtmlEditor, true, fkBrowser, "", false, "", false, false, false },
        // Browser pages in both areas: the split toolbar would repeat the main one.
        { fkBrowser, true, fkBrowser, "DocBrowserToolbar", false, "", true, true, false },
        { fkBrowser, true, fkNoteEditor, "", false, "NotesCmdHToolbar", false, false, false },
        // The split view closes: its bar is left alone.
        { fkBrowser, false, fkNoteEditor, "", false, "", false, false, false },
        { fkBrowser, true, fkNoteEditor, "", false, "", false, false, false },
        // A form without a toolbar in the main area empties the main bar, once,
        // and the split area's tools no longer repeat it.
        { fkOther, true, fkBrowser, "", true, "DocBrowserToolbar", false, false, true },
        { fkOther, true, fkEmail, "", false, "EmailCmdHToolbar", false, false, false },
        { fkNone, true, fkNone, "", false, "", true, false, false },
        { fkDiscPane, true, fkEmail, "DiscCmdHToolbar", false, "EmailCmdHToolbar", false, false, false },
    };
    // One mirror serves all steps, so their order matters. Closing the split view keeps its
    // memory: the note editor's tools are filled in the fourth step and, after the fifth closes
    // the view, are not filled again in the sixth. Hiding the split toolbar drops it: the email
    // tools filled in the eighth step are filled again in the tenth, because the ninth hid them.
    // The ninth step does not clear the main bar either, since the seventh already did.
    TOxViewToolbarMirror mirror;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        const TOxViewToolbarMirror::TResult result = mirror.Update(step.Main, step.SplitVisible, step.Split);
        EXPECT_EQ(result.RefillMain, QLatin1String(step.RefillMain));
        EXPECT_EQ(result.ClearMain, step.ClearMain);
        EXPECT_EQ(result.RefillAux, QLatin1String(step.RefillAux));
        EXPECT_EQ(result.HideAux, step.HideAux);
        EXPECT_EQ(result.FitMainAddress, step.FitMain);
        EXPECT_EQ(result.FitAuxAddress, step.FitAux);
    }
    // The last step left the discussion toolbar in the main bar, so the same input would now
    // refill nothing. Forget drops that memory and the name comes back.
    mirror.Forget();
    EXPECT_EQ(mirror.Update(fkDiscPane, true, fkEmail).RefillMain, QStringLiteral("DiscCmdHToolbar"));
}

// Stands in for a real handler: it notes the names of the actions it is asked about or told to
// run, and answers with a state the test can predict. An empty list of names therefore proves that
// the dispatch never reached it.
class TRecordingHandler : public IOxActionHandler {
public:
    void UpdateAction(const TOxMainActionDef& action, TOxActionState& state) override
    {
        Updated << action.Name;
        state.Enabled = !Disabled.contains(action.Name);
        // Derives the check mark from the action's tag, so a checked result can only have come
        // through this handler with the right action.
        state.Checked = action.Tag == 2;
    }
    void ExecuteAction(const TOxMainActionDef& action) override { Executed << action.Name; }
    QStringList Updated;
    QStringList Executed;
    QSet<QString> Disabled;
};

TEST(MainActionTable, DispatchReachesTheOwningHandlerOnlyWhileRunning)
{
    TRecordingHandler main;
    TRecordingHandler window;
    TOxMainActionDispatch dispatch;
    // The handlers are local variables passed by address: the dispatch must not delete them, and
    // they have to live as long as it may call them.
    dispatch.SetHandler(ahMainCmdH, &main);
    dispatch.SetHandler(ahMainWindow, &window);
    // These references point into the action table and stay usable for the whole test. The lookups
    // are dereferenced unchecked, so the three names must exist in the table.
    const TOxMainActionDef& medium = *OxFindMainAction(QStringLiteral("actTextZoomMedium"));
    const TOxMainActionDef& custom = *OxFindMainAction(QStringLiteral("actOpticalZoomCustom"));
    const TOxMainActionDef& newPost = *OxFindMainAction(QStringLiteral("actDiscNewPost"));
    const TOxActionState shown { true, false, true, {} };

    // Before the data module exists the program counts as exiting: nothing runs.
    ASSERT_EQ(DM1(), nullptr);
    EXPECT_TRUE(TOxMainActionDispatch::IsExiting());
    EXPECT_FALSE(dispatch.Execute(medium));
    // While the program counts as exiting, the state passed in comes back unchanged instead of
    // being switched off, and the handler is not asked.
    EXPECT_TRUE(dispatch.Update(medium, shown).Enabled);
    EXPECT_TRUE(main.Updated.isEmpty());

    // From here the data module's state decides. It must be set to running before an action can
    // get through, and setting it to exiting further down stops them again.
    TDM1 dm;
    dm.SetAppState(apsRunning);
    EXPECT_TRUE(dispatch.Execute(medium));
    EXPECT_TRUE(dispatch.Execute(custom));
    // Each handler has noted only its own action: the dispatch chooses by the action's Handler
    // field, and custom goes to the window although it stands in the main handler's list.
    EXPECT_EQ(main.Executed, QStringList { "actTextZoomMedium" });
    EXPECT_EQ(window.Executed, QStringList { "actOpticalZoomCustom" });
    // The state passed in is empty this time, so both the enabled and the checked flag must come
    // from the handler.
    const TOxActionState state = dispatch.Update(medium, {});
    EXPECT_TRUE(state.Enabled);
    EXPECT_TRUE(state.Checked); // tag 2: the handler's own rule here
    // The handler's refusal wins over the enabled state that is passed in as shown.
    main.Disabled.insert(QStringLiteral("actTextZoomMedium"));
    EXPECT_FALSE(dispatch.Update(medium, shown).Enabled);

    // The discussions handler is not there: its actions are off and run nothing.
    EXPECT_FALSE(dispatch.Update(newPost, shown).Enabled);
    EXPECT_FALSE(dispatch.Execute(newPost));

    dm.SetAppState(apsExiting);
    EXPECT_FALSE(dispatch.Execute(medium));
    // Cleared so that the check below sees only calls made after the program began to exit.
    main.Updated.clear();
    EXPECT_TRUE(dispatch.Update(medium, shown).Enabled); // left as it shows
    EXPECT_TRUE(main.Updated.isEmpty());
    // Still the single run from the running phase; the attempt made while exiting added none.
    EXPECT_EQ(main.Executed.size(), 1);

    dm.SetAppState(apsRunning);
    // Setting null takes the handler out again. While running, an action without a handler is
    // switched off even if it shows as enabled; only while exiting does it keep its look.
    dispatch.SetHandler(ahMainCmdH, nullptr);
    EXPECT_FALSE(dispatch.Execute(medium));
    EXPECT_FALSE(dispatch.Update(medium, shown).Enabled);
}

TEST(MainActionTable, LayoutFileKeepsTheStateAndRefusesWhatIsNotOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TOxBarLayoutFile file(dir.path());
    EXPECT_EQ(file.Path(), JoinPath(dir.path(), QStringLiteral("MainBarManagerSettings.ini")));
    EXPECT_TRUE(file.Load().isEmpty()); // none yet

    // As 7 is odd, the 600 steps pass through all 256 byte values and repeat them, zeros and line
    // ends included. The file must bring every one of them back unchanged.
    QByteArray state;
    for (int i = 0; i < 600; ++i)
        state.append(char(i * 7));
    ASSERT_TRUE(file.Save(state));
    EXPECT_EQ(file.Load(), state);
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. The other characters have a meaning of their own in an ini file. The second save
    // also shows that a shorter state replaces a longer one completely.
    ASSERT_TRUE(file.Save(QByteArray("\0\n=[", 4)));
    EXPECT_EQ(file.Load(), QByteArray("\0\n=[", 4));

    struct Case {
        const char* Name;
        // Held as a byte array so that a row can contain a zero byte, as the binary one does.
        QByteArray Text;
    };
    const Case cases[] = {
        { "other version", "[MainBarManager]\nVersion=99\nState=AAEC\n" },
        { "no version", "[MainBarManager]\nState=AAEC\n" },
        { "bad base64", "[MainBarManager]\nVersion=1\nState=A*EC\n" },
        { "other section", "[Other]\nVersion=1\nState=AAEC\n" },
        { "binary", QByteArray("\xff\xfe\x00\x01", 4) },
        { "empty", "" },
    };
    // Each text is refused as a whole, with an empty state as the answer. AAEC itself is a valid
    // state, as the accepted file further down shows, so the rows that use it fail for their
    // version or section alone.
    for (const Case& c : cases) {
        QFile out(file.Path());
        // Written past Save, since Save would only produce a valid file. Truncate keeps the tail
        // of a longer earlier text from staying behind a shorter one.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.Text);
        // Closing flushes the buffered text; without it Load could still read an empty or partial
        // file.
        out.close();
        EXPECT_TRUE(file.Load().isEmpty()) << c.Name;
    }
    QFile out(file.Path());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same layout with Windows line ends is accepted, and the carriage returns do not end up
    // in the version or the state.
    out.write("[MainBarManager]\r\nVersion=1\r\nState=AAEC\r\n");
    out.close();
    EXPECT_EQ(file.Load(), QByteArray("\0\1\2", 3));
    // Without a folder there is no layout: Load answers empty and Save reports failure.
    EXPECT_TRUE(TOxBarLayoutFile(QString()).Load().isEmpty());
    EXPECT_FALSE(TOxBarLayoutFile(QString()).Save(state));
}

TEST(MainActionTable, LayoutFileInAFolderThatCannotBeWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = JoinPath(dir.path(), QStringLiteral("settings"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The first layout has to be saved while the folder can still be written; it is what the
    // failed save below must leave in place.
    ASSERT_TRUE(TOxBarLayoutFile(folder).Save("kept"));
    OxGiveToUnprivilegedUser(dir.path());
    // Reading and entering stay allowed, so the existing file can still be opened. Without the
    // write right nothing can be created, renamed or removed in the folder.
    QFile::setPermissions(folder,
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // The superuser is not bound by these permission bits, so the attempt has to run as an
    // ordinary user, or the save could succeed.
    OxRunUnprivileged([&] {
        // A new object is used, so what Load returns comes from the disk and not from anything an
        // earlier object remembered.
        TOxBarLayoutFile file(folder);
        EXPECT_FALSE(file.Save("new"));
        EXPECT_EQ(file.Load(), QByteArray("kept")); // the old layout stays whole
    });
}

} // namespace
