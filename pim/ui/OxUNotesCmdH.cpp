/*
 * Opens, saves, closes and recovers notes in editors, and turns commands aimed at a control into
 * calls on the editor holding it. Editors come from NewEditor, are wired by ConnectNoteEditor and
 * stay listed until CloseNoteEditor takes them out. Most commands are a pair: EditorCan tests,
 * then EditorRun or RunWithResultList lends the editor a target, and perhaps a result list, for
 * one call. Text edits reach the application's undo list through EditorChanged and PushUndoStep;
 * changes to items travel as id lists that TrashAgain and RestoreAgain replay. Initialize has to
 * run before the recovery folder, the distance unit and the font boxes are in place.
 */
#include "OxUNotesCmdH.h"

#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormEditItemProperties.h"
#include "OxFormMain.h"
#include "OxFormModifyNote.h"
#include "OxFormNoteEditor.h"
#include "OxFormNoteRecovery.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxNoteSpellDialogs.h"
#include "OxPageCtrls.h"
#include "OxPaneNotes.h"
#include "OxPanePageCtrls.h"
#include "OxPimTabs.h"
#include "OxRichTextEdit.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUItemKeyword.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMailClient.h"
#include "OxUMainCmdH.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"
#include "OxUNoteContent.h"
#include "OxUNoteCreator.h"
#include "OxUPrompt.h"
#include "OxUPropsCommandsUi.h"
#include "OxUSpellCheckSettings.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"
#include "OxUiThread.h"
#include "OxUndoRedo.h"
#include "OxXMLStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextList>
#include <QVBoxLayout>

namespace {

// Set by the constructor and cleared by the destructor, there only while it still names the
// handler being destroyed.
TOxNotesCmdH* gInstance = nullptr;

// The navigation tree the control belongs to, with its selected nodes.
TOxNavTreeRec* NavTreeOf(QObject* control, QList<TOxNavNode*>& selected)
{
    // Cleared before the first early return, so a caller that gets null also finds an empty list
    // and no nodes left from an earlier call.
    selected.clear();
    TDM1* dm = DM1();
    if (!dm)
        return nullptr;
    TOxNavTreeRec* tree = nullptr;
    // Climbs from the control through its parents, so a child widget inside a tree view finds that
    // tree too. The climb ends at the first registered view, or with null past the topmost parent.
    for (QObject* object = control; object && !tree; object = object->parent()) {
        const int index = dm->NavTreeList().IndexOfTreeView(object);
        if (index >= 0)
            tree = dm->NavTreeList().GetItem(index);
    }
    if (!tree)
        return nullptr;
    auto* view = qobject_cast<QAbstractItemView*>(tree->TreeView.data());
    // Rows without a node are passed over, so the list can be shorter than the selection. The
    // callers count nodes, not rows.
    if (view && view->selectionModel() && tree->TreeModel)
        for (const QModelIndex& row : view->selectionModel()->selectedRows())
            if (TOxNavNode* node = tree->TreeModel->NodeOf(row))
                selected.append(node);
    return tree;
}

// The item a new note goes under: the one selected node's, else the tree's root.
TOxRQId NewNoteTarget(TOxNavTreeRec* tree, const QList<TOxNavNode*>& selected)
{
    if (selected.size() == 1)
        return selected.first()->ItemId;
    // Both callers turn away a selection of more than one node first, so for them this means that
    // nothing is selected.
    return tree->RootItemId;
}

QString ProgramFolder()
{
    // Qt can tell the program's folder only while an application object exists; without one the
    // result is empty.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

TOxNotesCmdH::TOxNotesCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxNotesCmdH"));
    setObjectName(QStringLiteral("NotesCmdH"));
    gInstance = this;
    FPane = new TPaneNotes(this);
    // PushUndoStep finds the target of an undo step by its type among these actions, so a type
    // without a row here can't be undone through it. The drop callback also uses the caption as
    // the name of its undo group.
    const struct {
        TOxNotesCmdHUndoableActionType Type;
        const char* Name;
        const char* Caption;
    } undoables[] = { { ntuaDropFiles, "actNtDropFiles", "Drop Files" },
        { ntuaEditorChange, "actNtEditorChange", "Editor Change" }, { ntuaDelete, "actNtDelete", "Delete" },
        { ntuaInsertFiles, "actNtInsertFilesPane", "Attach Files..." } };
    for (const auto& undoable : undoables) {
        auto* action = new TOxNotesCmdHUndoableAction(undoable.Type, QString::fromLatin1(undoable.Caption), FPane);
        action->setObjectName(QString::fromLatin1(undoable.Name));
        FUndoableActions << action;
        // Attach Files sits in the editors' context menu: it acts on that editor.
        if (undoable.Type == ntuaInsertFiles)
            connect(action, &QAction::triggered, this, [this, action] {
                // FPopupEditor is read when the action fires, not when it is connected.
                // PopupActionsFor sets it each time it builds a menu, so the files go to the
                // editor whose menu was asked for last.
                if (FPopupEditor)
                    action->Execute(FPopupEditor->NoteEditor());
            });
    }
    // Takes the MsgEndUndoGroup that the drop callback posts and closes the undo group opened
    // there. Errors are shown here instead of being passed up to whatever delivers the message.
    // Other messages do nothing, and the answer is 0 for all.
    FWindow = std::make_unique<TOxMessageWindow>([](int message, quintptr, qintptr) -> qintptr {
        try {
            if (message == MsgEndUndoGroup)
                if (TOxAppServices* services = AppServices())
                    services->UndoCtlr().EndUndoGroup();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
        return 0;
    });
    // A change in the spelling options reaches the editors already open through this call. Editors
    // opened or activated later are brought up to date by ConnectNoteEditor and
    // SetActiveNoteEditor.
    FPane->OnConfigChanged = [this] {
        for (TFormNoteEditor* editor : NoteEditors())
            FPane->UpdateLiveSpelling(editor->NoteEditor());
    };
    // Set before the controller is announced on the next line, so nobody who gets it from
    // OxNoteRecoveryCtlr meets it without its secret.
    FRecoveryCtlr.SealingSecret = OxNoteRecoverySecret;
    OxSetNoteRecoveryCtlr(&FRecoveryCtlr);
}

TOxNotesCmdH::~TOxNotesCmdH()
{
    // The controller is a member and dies with this object, so the global pointer has to be
    // withdrawn. The test leaves it alone when another controller has been announced in the
    // meantime.
    if (OxNoteRecoveryCtlr() == &FRecoveryCtlr)
        OxSetNoteRecoveryCtlr(nullptr);
    if (gInstance == this)
        gInstance = nullptr;
    // An editor with a parent is left for that parent to delete; only parentless windows are
    // deleted here. Editors already destroyed read as null through their QPointer.
    for (const QPointer<TFormNoteEditor>& editor : FEditors)
        if (editor && !editor->parent())
            delete editor.data();
}

TOxNotesCmdH* TOxNotesCmdH::Instance()
{
    return gInstance;
}

int TOxNotesCmdH::GetActionHandlerKind() const
{
    return ahNotesCmdH;
}

void TOxNotesCmdH::Initialize()
{
    TOxBaseCmdH::Initialize();
    QString dataFolder;
    try {
        // A failure leaves dataFolder empty, and the steps below go by that.
        dataFolder = GetDataFolder();
    } catch (const std::exception&) {
        // Without a data folder there is no recovery folder and no own dictionary.
    }
    QString userName;
    SafeGetUserName(userName);
    // Runs without a data folder too, since the program's own folder is passed along as a second
    // place for dictionaries.
    FPane->ConfigureChecker(OxSpellDictionaryFolders(dataFolder, ProgramFolder()), userName);
    // Skipped for an empty folder, as the joined path would then have no base.
    if (!dataFolder.isEmpty())
        FRecoveryCtlr.SetRecoveryDirPath(JoinPath(dataFolder, QStringLiteral("NoteRecovery")));
    try {
        // A setting that can't be read must not stop the start: the error is logged and the unit
        // stays what it was, 1 on a first run.
        SetDistanceUnit(ReadDistanceUnit());
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxNotesCmdH.Initialize: ") + QString::fromUtf8(error.what()), 2);
    }
    if (auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr)) {
        if (TOxMainActions* actions = form->Actions()) {
            // The main form's actions keep the callbacks below, so these hold a guarded pointer
            // and do nothing once the handler is gone.
            QPointer<TOxNotesCmdH> self = this;
            // The null target makes ApplyFont take the active editor, because the font box itself
            // lies in no editor. An emptied box changes nothing.
            actions->SetComboHandler(QStringLiteral("miNtFontName"), [self](const QString& text) {
                if (self && !text.isEmpty())
                    self->ApplyFont(nullptr, [&](QTextCharFormat& format) { format.setFontFamilies({ text }); });
            });
            actions->SetComboHandler(QStringLiteral("miNtFontSize"), [self](const QString& text) {
                bool ok = false;
                // Only the part before the first blank is read: "12 pt" gives 12 and "10.5" gives
                // 10.5. A text such as "large" clears ok, and 0 fails the size test, so neither
                // touches the note.
                const double size = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
                if (self && ok && size > 0)
                    self->ApplyFont(nullptr, [&](QTextCharFormat& format) { format.setFontPointSize(size); });
            });
        }
    }
}

void TOxNotesCmdH::Finalize()
{
    // Loops over the copy from NoteEditors, since CloseNoteEditor takes entries out of FEditors.
    // With query false unsaved text is dropped, so a caller that wants the user asked has to run
    // CloseQuery first.
    for (TFormNoteEditor* editor : NoteEditors())
        CloseNoteEditor(editor, false);
    TOxBaseCmdH::Finalize();
}

bool TOxNotesCmdH::CloseQuery()
{
    // Asks from the editor opened last to the first and stops at the first refusal. Editors that
    // agreed before it stay closed: with A, B and C open, C closing and B refusing, the answer is
    // false and A and B remain.
    QList<TFormNoteEditor*> editors = NoteEditors();
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
        if (!CloseNoteEditor(*it, true))
            return false;
    return true;
}

namespace {

// One value for the whole process. SetDistanceUnit keeps it from 0 to 5, and it is 1 until a
// setting has been read.
int gDistanceUnit = 1;

} // namespace

int TOxNotesCmdH::DistanceUnit()
{
    return gDistanceUnit;
}

void TOxNotesCmdH::SetDistanceUnit(int unit)
{
    // A number out of range becomes 1 and not the nearest bound: -1 and 6 both give 1.
    gDistanceUnit = (unit >= 0 && unit <= 5) ? unit : 1;
}

int TOxNotesCmdH::ReadDistanceUnit()
{
    // Without the data module's locators there is no store to read, so the default unit is
    // returned.
    TDMLocators* locators = TDMLocators::Instance();
    if (!locators)
        return 1;
    // The main settings read the unit's name; only that value is taken from the store.
    TOxMainSettings settings(*locators);
    // The store holds a name and the caller needs a number; TOxMainSettings does the translation.
    // If the key or the value is absent, SetValue isn't called and the settings object answers
    // with its own default.
    WithUserSettings(*locators, false, [&settings](TOxXMLStore& store) {
        TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("Main"), false);
        QString value;
        if (key && key->TryReadString(QStringLiteral("DistanceUnit"), value))
            settings.SetValue(QStringLiteral("DistanceUnit"), value.trimmed());
    });
    return settings.DistanceUnit();
}

void TOxNotesCmdH::MeasureUnitsChanged()
{
    // After a failed read the former unit stays in force, and the editors below are still told to
    // apply it.
    try {
        SetDistanceUnit(ReadDistanceUnit());
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxNotesCmdH.MeasureUnitsChanged: ") + QString::fromUtf8(error.what()), 2);
    }
    for (TFormNoteEditor* editor : NoteEditors())
        editor->ApplyMeasureUnits(DistanceUnit());
}

QList<TFormNoteEditor*> TOxNotesCmdH::NoteEditors() const
{
    // Gives the live editors in the order they were opened, as a list of its own, so callers may
    // close editors while looping. The entries are plain pointers: don't keep the list beyond the
    // deletion of an editor.
    QList<TFormNoteEditor*> result;
    for (const QPointer<TFormNoteEditor>& editor : FEditors)
        if (editor)
            result << editor.data();
    return result;
}

TOxPageControlInfoList* TOxNotesCmdH::PageControls() const
{
    // Null when there is no main window of this type or it has no page area. NewEditor then shows
    // the editor as a window, and CloseNoteEditor deletes it as one. The list belongs to the pane,
    // not to the caller.
    auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPanePageCtrls* pane = form ? form->PanePageCtrls() : nullptr;
    return pane ? &pane->PageControlInfoList() : nullptr;
}

TFormNoteEditor* TOxNotesCmdH::GetActiveNoteEditor() const
{
    return FActiveEditor.data();
}

void TOxNotesCmdH::SetActiveNoteEditor(TFormNoteEditor* editor)
{
    FActiveEditor = editor;
    // Null only clears the active editor. Otherwise the live spelling is refreshed, since the
    // options may have changed while the editor was in the background.
    if (editor)
        FPane->UpdateLiveSpelling(editor->NoteEditor());
}

TFormNoteEditor* TOxNotesCmdH::GetOpenNoteEditor(const TOxRQId& itemRQId) const
{
    // An editor that shows no stored item can carry the null id as well, so a search for it would
    // return some unrelated editor.
    if (itemRQId == NullRQId)
        return nullptr;
    // An editor that is closing doesn't count, so opening its note again builds a new editor
    // instead of bringing forward one that is going away.
    for (TFormNoteEditor* editor : NoteEditors())
        if (!editor->IsClosing() && editor->ItemRQId() == itemRQId)
            return editor;
    return nullptr;
}

TFormNoteEditor* TOxNotesCmdH::GetNoteEditorOf(QObject* control) const
{
    // The search starts at the control itself, so an editor passed as the target finds itself.
    // Null, or a control outside the editors, gives null.
    for (QObject* object = control; object; object = object->parent())
        if (auto* editor = qobject_cast<TFormNoteEditor*>(object))
            return editor;
    return nullptr;
}

TFormNoteEditor* TOxNotesCmdH::TargetEditor(QObject* target) const
{
    // The editor around the target wins; the active one stands in when the focus is elsewhere, as
    // with a toolbar box. EditorCan and EditorRun use GetNoteEditorOf instead and have no such
    // fallback.
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    return editor ? editor : GetActiveNoteEditor();
}

void TOxNotesCmdH::ConnectNoteEditor(TFormNoteEditor* editor)
{
    // Editors with a parent outlive the handler's destructor, so the callbacks hold guarded
    // pointers and test them before each use.
    QPointer<TOxNotesCmdH> self = this;
    FEditors << editor;
    editor->OnActivated = [self](TFormNoteEditor* sender) {
        if (self)
            self->SetActiveNoteEditor(sender);
    };
    editor->OnStatusText = [](TFormNoteEditor* sender, const QString& text) {
        TDM1* dm = DM1();
        // While the program exits, the window's status bar may be on its way out, so texts are
        // dropped.
        if (dm && dm->IsExiting())
            return;
        if (auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr))
            if (QStatusBar* bar = form->findChild<QStatusBar*>())
                bar->showMessage(text);
        Q_UNUSED(sender);
    };
    editor->OnClosed = [self](TFormNoteEditor* sender) {
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        // Done ahead of the test of self, because it needs the main handler only. The viewed item
        // is cleared only while it is still this editor's; another document viewed since then
        // keeps its place.
        if (main && main->ViewedDocItem() == sender->ItemRQId())
            main->SetViewedDocItem({});
        if (!self)
            return;
        if (self->FActiveEditor == sender)
            self->FActiveEditor = nullptr;
        int control = -1;
        int tab = -1;
        // The editor is still inside its own close here, and deleting its tab now could take the
        // form away beneath it. The removal is therefore queued on the handler, and Qt drops the
        // call if the handler dies first.
        if (TOxPageControlInfoList* pages = self->PageControls(); pages && pages->FindTabByForm(sender, control, tab))
            QMetaObject::invokeMethod(
                self.data(),
                [pages, sender = QPointer<TFormNoteEditor>(sender)] {
                    // Searched anew, because CloseNoteEditor may have deleted the tab by now, or
                    // other tabs may have closed and shifted the numbers. The indexes found above
                    // can't be trusted at this point.
                    int c = -1;
                    int t = -1;
                    if (sender && pages->FindTabByForm(sender, c, t))
                        pages->GetItem(c).Tabs.Delete(t);
                },
                Qt::QueuedConnection);
    };
    editor->PopupActions = [self, editor = QPointer<TFormNoteEditor>(editor)] {
        return self && editor ? self->PopupActionsFor(editor) : QList<QAction*>();
    };
    // The editor hands over the action type as a plain int. PushUndoStep drops a value that
    // matches none of the actions.
    editor->OnPushUndo
        = [self](TFormNoteEditor*, int type, const QString& caption, std::unique_ptr<TOxCmdHUndoData> data) {
              if (self)
                  self->PushUndoStep(TOxNotesCmdHUndoableActionType(type), caption, std::move(data));
          };
    editor->OnDropFiles = [self](TFormNoteEditor* sender, const QStringList& files) {
        if (!self)
            return;
        TOxAppServices* services = AppServices();
        if (!services)
            return;
        // DropFiles takes only a target, so the file names reach it through this member.
        self->DropList = files;
        self->SetActiveNoteEditor(sender);
        const QString caption = self->UndoableAction(ntuaDropFiles)->text();
        // From here until the posted message arrives, the steps pushed by the drop and by the
        // editor fall into one group, so the user undoes the drop as a whole.
        services->UndoCtlr().BeginUndoGroup(caption);
        try {
            std::unique_ptr<TOxCmdHUndoData> data(self->DropFiles(sender->NoteEditor()));
            if (data)
                self->PushUndoStep(ntuaDropFiles, caption, std::move(data));
        } catch (const std::exception& error) {
            // Changes waiting in the store are thrown away, or the next commit would write half a
            // drop. An error in doing so is swallowed, so that the user sees the one that caused
            // the trouble.
            try {
                DiscardMainUpdates();
            } catch (const std::exception&) {
            }
            ShowExceptionMessage(error);
        }
        // The group closes once the drop itself has finished.
        self->FWindow->PostMessage(MsgEndUndoGroup);
        // Emptied after a failed drop as well, so that a later DropFiles call doesn't attach these
        // files again but beeps.
        self->DropList.clear();
    };
    // Qt sends this signal once for each new level of the document's undo stack, not for each key,
    // so typing that Qt merges becomes one step. The connection is to the present document: an
    // editor given another one would have to be wired again.
    connect(editor->NoteEditor()->document(), &QTextDocument::undoCommandAdded, editor,
        [self, sender = QPointer<TFormNoteEditor>(editor)] {
            if (self && sender)
                self->EditorChanged(sender);
        });
    FPane->UpdateLiveSpelling(editor->NoteEditor());
    if (auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr))
        if (TOxMainActions* actions = form->Actions()) {
            TOxMainActions::SetFormKind(editor, fkNoteEditor);
            actions->AttachNoteEditor(editor->NoteEditor());
            // The note toolbar's font lists show the font at the caret.
            QPointer<TOxMainActions> bar = actions;
            connect(editor->NoteEditor(), &QTextEdit::currentCharFormatChanged, editor,
                [bar](const QTextCharFormat& format) {
                    if (!bar)
                        return;
                    // The format at the caret may name no family; the resolved font then supplies
                    // it. The size below works the same way, as an unset point size reads as 0.
                    const QString family = format.fontFamilies().toStringList().value(0, format.font().family());
                    const double size
                        = format.fontPointSize() > 0 ? format.fontPointSize() : format.font().pointSizeF();
                    for (QComboBox* combo : bar->Combos(QStringLiteral("miNtFontName"))) {
                        // Setting the text makes the box report a change. If that reached the
                        // handler set in Initialize, moving the caret would already format text,
                        // so the signals are held back.
                        const QSignalBlocker blocker(combo);
                        combo->setCurrentText(family);
                    }
                    for (QComboBox* combo : bar->Combos(QStringLiteral("miNtFontSize"))) {
                        const QSignalBlocker blocker(combo);
                        // The box shows whole points: 10.5 appears as 11. The text itself keeps
                        // its size.
                        combo->setCurrentText(QString::number(qRound(size)));
                    }
                });
        }
}

bool TOxNotesCmdH::CloseNoteEditor(TFormNoteEditor* editor, bool query)
{
    // No editor counts as closed, so callers need no test of their own.
    if (!editor)
        return true;
    // Marked as unmodified before close(), so no unsaved change is left to ask about. The edits
    // are lost on purpose.
    if (!query)
        editor->NoteEditor()->document()->setModified(false);
    // A refusal leaves all as it was: the editor keeps its tab and its place in FEditors.
    if (!editor->close())
        return false;
    int control = -1;
    int tab = -1;
    // A docked editor goes with its tab. A free window is deleted only when control is back in the
    // event loop, because this may run from one of its own commands. An editor with a parent but
    // no tab is left to that parent.
    if (TOxPageControlInfoList* pages = PageControls(); pages && pages->FindTabByForm(editor, control, tab))
        pages->GetItem(control).Tabs.Delete(tab);
    else if (!editor->parent())
        editor->deleteLater();
    FEditors.removeAll(editor);
    return true;
}

TFormNoteEditor* TOxNotesCmdH::NewEditor(
    TOxOpenLocation location, const TOxRQId& relshipRQId, const TOxRQId& itemRQId, const QString& caption)
{
    TFormNoteEditor* editor = TFormOxBase::Create<TFormNoteEditor>();
    // Wired before it is docked or shown, so that what the editor reports while appearing already
    // reaches the handler.
    ConnectNoteEditor(editor);
    editor->SetNoteCaption(caption);
    if (TOxPageControlInfoList* pages = PageControls()) {
        // Only the auxiliary location leads to the second page control; the others, the default
        // among them, go to the main one.
        const int index = location == olocAuxPgCtl ? 1 : 0;
        pages->GetItem(index).DockFormInNewTab(editor, relshipRQId, true, true, itemRQId);
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        // The caption goes to the sheet active after docking, cut to the main handler's limit, or
        // to 38 when there is no main handler.
        if (QObject* sheet
            = pages->GetItem(index).ActiveTab() ? pages->GetItem(index).ActiveTab()->Sheet.data() : nullptr)
            pages->GetItem(index).PageControl->SetPageCaption(
                sheet, ShortenTabCaption(caption, main ? main->MaxTabCaptionLength() : 38));
        if (index == 1)
            if (TDM1* dm = DM1())
                try {
                    // The editor is docked by now, so a failure to show the split view is no
                    // reason to give up opening it.
                    dm->SetSplitViewVisible(true);
                } catch (const std::exception&) {
                }
    } else if (OnShowEditor) {
        OnShowEditor(editor);
    } else {
        editor->show();
    }
    // Made active here and not left to an activation callback, so commands without a target of
    // their own reach the new editor at once.
    SetActiveNoteEditor(editor);
    return editor;
}

// Judges location and mode alone. Whether the relationship leads to a note comes out only in
// OpenItem, which raises an error if it doesn't.
bool TOxNotesCmdH::CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(relationship);
    Q_UNUSED(modifier);
    return (location == olocDefault || location == olocMainPgCtl || location == olocAuxPgCtl)
        && (mode == omodDefault || mode == omodReadWrite);
}

void TOxNotesCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(modifier);
    Q_UNUSED(mode);
    if (!relationship)
        return;
    const TOxRQId itemId = relationship->GetToItemRQId();
    auto item = FindItem(itemId);
    // An item of another kind ends in the same error as an item that doesn't exist.
    auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(item);
    if (!note)
        RaiseItemNotFound(itemId);
    // Tested before an editor is made, so a denied note leaves no empty tab behind.
    if (!CheckItemAccess(item, 1)) {
        ShowAccessDenied(relationship->GetCaption());
        return;
    }
    bool opened = false;
    // A note that names an item of another application and has no content here is opened in the
    // mail client; with content of its own it gets an editor. The body the client reports is
    // posted for indexing, since the store has no text to index.
    if (!note->GetNativeAppItemId().isEmpty() && note->GetContentSize() == 0) {
        opened = OxOpenNoteInMailClient(
            note->GetNativeAppId(), note->GetNativeAppItemId(), MailClient(),
            [itemId](const QString& body) { OxPostNoteContentIndexRequest(itemId, body); },
            [](const QString& text) { OxMessageDlg(text, mtError, mbOK); });
    } else if (TFormNoteEditor* open = GetOpenNoteEditor(itemId)) {
        // A note has one editor at a time: a second open brings the first one forward, so two
        // editors can't overwrite each other's text.
        OxShowFormTabAt(PageControls(), open, location);
        SetActiveNoteEditor(open);
        opened = true;
    } else {
        // Has to come before the editor loads the note: accepting the recovered copy writes it to
        // the store, and an editor filled earlier would show the old text. False gives up the
        // opening.
        if (!CheckItemRecovery(relationship->GetCaption(), itemId))
            return;
        TFormNoteEditor* editor = NewEditor(location, relationship->GetRQId(), itemId, relationship->GetCaption());
        editor->OpenNote(relationship->GetRQId());
        opened = true;
    }
    // Set only after a successful open. The editor's OnClosed callback clears it again.
    if (opened)
        if (TOxMainCmdH* main = TOxMainCmdH::Instance())
            main->SetViewedDocItem(itemId);
}

bool TOxNotesCmdH::CanOpenFile(QObject* target)
{
    Q_UNUSED(target);
    return true;
}

TFormNoteEditor* TOxNotesCmdH::OpenNoteFile(QObject* target, const QString& path, quint8 loadType)
{
    // Runs before the load, since an accepted recovery rewrites the file. This is the one case
    // where the result is null.
    if (!CheckFileRecovery(QFileInfo(path).fileName(), path, loadType))
        return nullptr;
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    // A target inside an editor loads the file into that editor; otherwise a new tab is made. Only
    // the last suffix is cut from its caption: "plan.v2.txt" gives "plan.v2".
    if (!editor)
        editor = NewEditor(olocMainPgCtl, {}, {}, QFileInfo(path).completeBaseName());
    // A failed load still returns the editor, which stays open.
    if (!editor->OpenFile(path, loadType))
        return editor;
    SetActiveNoteEditor(editor);
    return editor;
}

void TOxNotesCmdH::OpenFile(QObject* target)
{
    try {
        const QList<TOxNoteFileFilter> filters = BuildOpenFilter();
        QString path;
        int filterIndex = FLastFilterIndex;
        bool chosen = false;
        if (OnChooseFile)
            chosen = OnChooseFile(path, filterIndex);
        else {
            QStringList names;
            for (const TOxNoteFileFilter& filter : filters)
                names << filter.Filter;
            // Filter indexes count from 1, the list from 0: index 2 selects names[1]. An index out
            // of range gives an empty name.
            QString selected = names.value(filterIndex - 1);
            path = QFileDialog::getOpenFileName(
                nullptr, QString(), FLastFolder, names.join(QStringLiteral(";;")), &selected);
            // The way back from list to index: position 1 becomes 2, and a filter that isn't
            // found, -1, becomes 0.
            filterIndex = int(names.indexOf(selected)) + 1;
            chosen = !path.isEmpty();
        }
        if (!chosen)
            return;
        // 0xFF means that the filter names no type of its own; the type is then taken from the
        // path.
        const quint8 type = FilterIndexToType(filters, filterIndex);
        // Folder and filter are remembered only once a file was chosen, so a cancelled dialog
        // leaves them alone.
        FLastFolder = QFileInfo(path).absolutePath();
        FLastFilterIndex = filterIndex;
        OpenNoteFile(target, path, type == 0xFF ? NoteLoadTypeOfPath(path) : type);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

bool TOxNotesCmdH::CanSave(QObject* target)
{
    // Works for the active editor too when the target lies in none; a read-only editor can't save.
    TFormNoteEditor* editor = TargetEditor(target);
    return editor && !editor->IsReadOnly();
}

void TOxNotesCmdH::Save(QObject* target)
{
    if (TFormNoteEditor* editor = TargetEditor(target))
        editor->SaveNote();
}

bool TOxNotesCmdH::QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently)
{
    Q_UNUSED(permanently);
    // Only items open in an editor cause a question. A "No" refuses the whole deletion, but the
    // editors of items already agreed to have been closed by then.
    for (int i = 0; i < itemIds.GetCount(); ++i) {
        const TOxRQId* itemId = itemIds.GetItem(i);
        TFormNoteEditor* editor = itemId ? GetOpenNoteEditor(*itemId) : nullptr;
        if (!editor)
            continue;
        const int answer = OxMessageDlg(
            GetLocalizedText(1566,
                QStringLiteral("The items to be deleted include the note \"%s\" which is open for editing.\r\nDo "
                               "you want to delete this item?\r\nClick \"Yes\" to continue or \"No\" to cancel the "
                               "deletion operation."))
                .replace(QStringLiteral("%s"), editor->NoteCaption()),
            mtWarning, mbYes | mbNo);
        if (answer != mrYes)
            return false;
        // The user has agreed to the deletion, so the editor gives up its way to cancel the close.
        // The query stays on, and CloseNoteEditor doesn't drop the changes by itself.
        editor->AllowCancelSave = false;
        CloseNoteEditor(editor, true);
    }
    return true;
}

bool TOxNotesCmdH::CanNewNote(QObject* target)
{
    // This test runs whenever the command's state is updated, so an error means "not available"
    // and is not shown.
    try {
        QList<TOxNavNode*> selected;
        TOxNavTreeRec* tree = NavTreeOf(target, selected);
        if (!tree || selected.size() > 1)
            return false;
        const TOxRQId targetId = NewNoteTarget(tree, selected);
        // Nothing new may go into the deleted items folder. Ids are compared without regard to
        // case.
        if (targetId.EntityId.compare(OxDeletedItemsFolderId, Qt::CaseInsensitive) == 0)
            return false;
        auto item = FindItem(targetId);
        return item && ItemAcceptsChildKind(item, OxItemSetNote);
    } catch (const std::exception&) {
        return false;
    }
}

TOxCmdHUndoData* TOxNotesCmdH::NewNote(QObject* target)
{
    // The target is worked out again and not taken over from CanNewNote, as the selection can
    // change between test and run.
    QList<TOxNavNode*> selected;
    TOxNavTreeRec* tree = NavTreeOf(target, selected);
    if (!tree || selected.size() > 1)
        return nullptr;
    TOxRQId parentId = NewNoteTarget(tree, selected);
    if (parentId == NullRQId)
        throw EOxCmdHException(QStringLiteral("Error creating new note: Empty Item Id for node or tree"), 108);
    auto parent = FindItem(parentId);
    if (!parent)
        RaiseItemNotFound(parentId);
    if (!CheckItemAccess(parent, 4)) {
        // With no node selected the parent is the tree's root, which has no caption at hand here.
        ShowAccessDenied(selected.isEmpty() ? QString() : selected.first()->Caption);
        return nullptr;
    }
    parent = OxNoteParentOf(parent);
    std::shared_ptr<IOxCvNoteItem> note;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateNote(parent, GetLocalizedText(1565, QStringLiteral("New Note")), note, relationship, false);
    if (!note)
        return nullptr;
    // A new item from a template run by the main handler names it there.
    std::shared_ptr<IOxCvItem> templateItem = TemplateItem;
    // A template set on this handler wins; the main handler's is looked up only when there is
    // none.
    if (TOxMainCmdH* main = TOxMainCmdH::Instance(); !templateItem && main && !main->TemplateItemId.EntityId.isEmpty())
        templateItem = FindItem(main->TemplateItemId);
    if (templateItem) {
        auto noteItem = std::dynamic_pointer_cast<IOxCvItem>(note);
        CopyItemCAttribs(noteItem, templateItem);
        // Attributes are copied from a template of any kind, content only from another note. The
        // format is set ahead of the content, because the stored bytes mean something only in the
        // format they were written in.
        if (auto templateNote = std::dynamic_pointer_cast<IOxCvNoteItem>(templateItem)) {
            note->SetNoteFormat(templateNote->GetNoteFormat());
            note->SetContentFromString(templateNote->GetContentAsString());
        }
    }
    // One commit after the template was applied, so the note and its first content are stored
    // together. An error before this line leaves the note uncommitted here.
    CommitMainUpdates();
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    // The undo data names the new relationship, not the note itself; the tree below is also shown
    // that relationship.
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    undoData->RQIds->Add(relationship->GetRQId());
    // Lets waiting events run before the tree is asked to show the new entry.
    QCoreApplication::processEvents();
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->PostShowRelship(tree->TreeView.data(), relationship->GetRQId(), true);
    // The caller takes ownership. Null from one of the returns above means there is nothing to
    // undo.
    return undoData.release();
}

bool TOxNotesCmdH::FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    if (command != QLatin1String("NewNote"))
        return false;
    // The found functions may be kept longer than the handler lives. Without it the test says no,
    // the run returns null and undo and redo do nothing.
    QPointer<TOxNotesCmdH> self = this;
    found.Can = [self](QObject* target) { return self && self->CanNewNote(target); };
    found.Run = [self](QObject* target) { return self ? self->NewNote(target) : nullptr; };
    // Undoing a new note moves it to "Deleted Items", redoing brings it back.
    found.Undo = [self](TOxCmdHUndoData& data) {
        if (!self)
            return;
        self->TrashAgain(data);
    };
    found.Redo = [self](TOxCmdHUndoData& data) {
        if (!self)
            return;
        self->RestoreAgain(data);
    };
    return true;
}

void TOxNotesCmdH::ApplyFont(QObject* target, const std::function<void(QTextCharFormat& format)>& change)
{
    TFormNoteEditor* editor = TargetEditor(target);
    if (!editor || editor->IsReadOnly())
        return;
    // Starts empty, so merging touches only what the change sets: a new size on text in two fonts
    // leaves both families as they are.
    QTextCharFormat format;
    change(format);
    editor->NoteEditor()->MergeFormatStep(format);
    // The focus went to the font box; it returns to the text so the user can type on.
    editor->NoteEditor()->setFocus();
}

bool TOxNotesCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    QPointer<TOxNotesCmdH> self = this;
    const auto editorOf = [self](QObject* target) { return self ? self->TargetEditor(target) : nullptr; };
    const auto writable = [editorOf](QObject* target) {
        TFormNoteEditor* editor = editorOf(target);
        return editor && !editor->IsReadOnly();
    };
    // A step on the writable editor of the target.
    const auto onEditor = [editorOf](std::function<void(TOxRichTextEdit & edit)> step) {
        // The editor is looked up and tested again when the command runs, because it may have
        // closed or become read-only since the last state update.
        return [editorOf, step](QObject* target) {
            TFormNoteEditor* editor = editorOf(target);
            if (editor && !editor->IsReadOnly())
                step(*editor->NoteEditor());
        };
    };
    // The change gets an empty format to fill and the format at the caret to read. Only the
    // properties it sets are merged, so a selection takes on the opposite of the caret's state as
    // a whole.
    const auto format = [onEditor](std::function<void(QTextCharFormat&, const QTextCharFormat&)> change) {
        return onEditor([change](TOxRichTextEdit& edit) {
            QTextCharFormat updated;
            change(updated, edit.currentCharFormat());
            edit.MergeFormatStep(updated);
        });
    };
    const auto align = [onEditor](Qt::Alignment alignment) {
        return onEditor([alignment](TOxRichTextEdit& edit) {
            // Set before the change, because setAlignment itself can add an undo level, and
            // EditorChanged then asks the editor for the step's caption at once.
            edit.SetLastStepKind(rskFormat);
            edit.setAlignment(alignment);
        });
    };
    const auto list = [onEditor](QTextListFormat::Style style) {
        return onEditor([style](TOxRichTextEdit& edit) {
            edit.SetLastStepKind(rskFormat);
            QTextCursor cursor = edit.textCursor();
            // Choosing the style a paragraph already has takes it out of its list: bullets on a
            // bulleted paragraph make it plain. With numbering it goes into a new numbered list
            // instead.
            if (QTextList* current = cursor.currentList(); current && current->format().style() == style) {
                QTextBlockFormat plain = cursor.blockFormat();
                // Index -1 ties the block to no list. The indent is set to 0 because
                // QTextList::remove passes the list's indent on to the paragraph, which would
                // otherwise stay shifted.
                plain.setObjectIndex(-1);
                plain.setIndent(0);
                current->remove(cursor.block());
                cursor.setBlockFormat(plain);
            } else
                cursor.createList(style);
        });
    };
    // The default test for the formatting commands; the search and spelling branches below put
    // their own in its place.
    can = writable;
    if (command == QLatin1String("TrvActionFontBold"))
        run = format([](QTextCharFormat& f, const QTextCharFormat& now) {
            // Weights from bold upward turn normal and lighter ones turn bold, so semi-bold text
            // becomes bold at the first use.
            f.setFontWeight(now.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
        });
    else if (command == QLatin1String("TrvActionFontItalic"))
        run = format([](QTextCharFormat& f, const QTextCharFormat& now) { f.setFontItalic(!now.fontItalic()); });
    else if (command == QLatin1String("TrvActionFontUnderline"))
        run = format([](QTextCharFormat& f, const QTextCharFormat& now) { f.setFontUnderline(!now.fontUnderline()); });
    else if (command == QLatin1String("TrvActionFontStrikeout"))
        run = format([](QTextCharFormat& f, const QTextCharFormat& now) { f.setFontStrikeOut(!now.fontStrikeOut()); });
    else if (command == QLatin1String("TOxRVSuperscript"))
        run = onEditor([](TOxRichTextEdit& edit) { edit.ShiftBaselineStep(50); });
    else if (command == QLatin1String("TOxRVSubscript"))
        run = onEditor([](TOxRichTextEdit& edit) { edit.ShiftBaselineStep(-50); });
    else if (command == QLatin1String("TrvActionAlignLeft"))
        run = align(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (command == QLatin1String("TrvActionAlignRight"))
        run = align(Qt::AlignRight | Qt::AlignAbsolute);
    else if (command == QLatin1String("TrvActionAlignCenter"))
        run = align(Qt::AlignHCenter);
    else if (command == QLatin1String("TrvActionAlignJustify"))
        run = align(Qt::AlignJustify);
    else if (command == QLatin1String("TrvActionParaBullets"))
        run = list(QTextListFormat::ListDisc);
    else if (command == QLatin1String("TrvActionParaNumbering"))
        run = list(QTextListFormat::ListDecimal);
    else if (command == QLatin1String("TrvActionInsertHLine"))
        run = onEditor([](TOxRichTextEdit& edit) { edit.InsertHtmlStep(QStringLiteral("<hr/>")); });
    else if (command == QLatin1String("FindNext") || command == QLatin1String("Replace")) {
        // The main handler's Find Next and Replace, for a control of an editor.
        const bool next = command == QLatin1String("FindNext");
        // These go through EditorCan and so need a target inside an editor, unlike the rich-text
        // rows of the next branch.
        can = [self, next](
                  QObject* target) { return self && (next ? self->CanFindNext(target) : self->CanReplace(target)); };
        run = [self, next](QObject* target) {
            if (self)
                next ? self->FindNext(target) : self->Replace(target);
        };
    } else if (command == QLatin1String("TrvActionFind") || command == QLatin1String("TrvActionFindNext")
        || command == QLatin1String("TrvActionReplace")) {
        // The rich-text rows act on the active editor when the focus is elsewhere.
        static const QHash<QString, QString> actions { { QStringLiteral("TrvActionFind"), QStringLiteral("rvActFind") },
            { QStringLiteral("TrvActionFindNext"), QStringLiteral("rvActFindNext") },
            { QStringLiteral("TrvActionReplace"), QStringLiteral("rvActReplace") } };
        const QString action = actions.value(command);
        // Replaces the writable test: the editor itself decides, so being read-only doesn't rule
        // out a search here.
        can = [editorOf, action](QObject* target) {
            TFormNoteEditor* editor = editorOf(target);
            return editor && editor->CanEditorAction(action, editor->NoteEditor());
        };
        run = [editorOf, action](QObject* target) {
            if (TFormNoteEditor* editor = editorOf(target))
                editor->RunEditorAction(action, editor->NoteEditor());
        };
    } else
        return OxFindNoteSpellCommand(*this, command, can, run);
    return true;
}

bool TOxNotesCmdH::CheckItemRecovery(const QString& caption, const TOxRQId& itemRQId)
{
    TOxRecoveryHooks hooks;
    // Each hook looks the note up again by its id instead of holding on to an object while a
    // dialog is open. A note that is gone or can't be converted reports false.
    hooks.ReadOriginal = [itemRQId](TOxRecoverySide& original) {
        auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(itemRQId));
        auto item = std::dynamic_pointer_cast<IOxCvItem>(note);
        if (!note || !item)
            return false;
        const QByteArray bytes = note->GetContentAsString();
        const TOxNoteContentHtml html = OxNoteContentToHtml(bytes, note->GetNoteFormat());
        original.Readable = html.Ok;
        original.Html = html.Html;
        original.Size = bytes.size();
        // Given in UTC.
        original.Modified = item->GetLastModified().ToDateTime(Qt::UTC);
        return html.Ok;
    };
    hooks.Ask = [caption](const TOxRecoverySide& original, const TOxRecoverySide& recovered) {
        return TFormNoteRecovery::Ask(caption, original, recovered);
    };
    hooks.WriteBack = [itemRQId](const QByteArray& copy, const TOxRecoverySide&) {
        auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(itemRQId));
        if (!note)
            RaiseItemNotFound(itemRQId);
        try {
            // The recovered copy is in RVF whatever the note used before, so the format has to
            // change together with the content.
            note->SetNoteFormat(OxNoteFormatRVF);
            note->SetContentFromString(copy);
            CommitMainUpdates();
        } catch (...) {
            // Format and content may be half changed by now; without the discard the next commit
            // from anywhere would store them. The error is then passed on.
            DiscardMainUpdates();
            throw;
        }
    };
    hooks.Tell = [](const QString& text) { OxMessageDlg(text, mtWarning, mbOK); };
    // Recovery copies are kept under a key: the item's id as text here, the file's path in
    // CheckFileRecovery.
    return OxCheckRecovery(FRecoveryCtlr, RQIdToStr(itemRQId), caption, hooks);
}

bool TOxNotesCmdH::CheckFileRecovery(const QString& caption, const QString& path, quint8 loadType)
{
    // Load types above the automatic one have no recovery check; true lets the opening go on.
    if (loadType > OxNoteLoadAutoText)
        return true;
    TOxRecoveryHooks hooks;
    hooks.ReadOriginal = [path, loadType](TOxRecoverySide& original) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        original.Size = bytes.size();
        original.Modified = QFileInfo(path).lastModified();
        // The automatic type is settled from the bytes, as Unicode or ANSI text, and the same
        // choice is made again in WriteBack.
        quint8 type = loadType == OxNoteLoadAutoText
            ? (OxIsUnicodeTextFile(bytes) ? OxNoteLoadUnicodeText : OxNoteLoadAnsiText)
            : loadType;
        if (type == OxNoteLoadRVF) {
            const TOxNoteContentHtml html = OxNoteContentToHtml(bytes, 1);
            original.Html = html.Html;
            return original.Readable = html.Ok;
        }
        if (type == OxNoteLoadRTF)
            return original.Readable = OxNoteHtmlFromRtf(bytes, original.Html);
        // Plain text is decoded by its type and wrapped as HTML, so that both sides of the
        // recovery question can be shown the same way.
        original.Html = OxNoteHtmlFromText(OxDecodeNoteText(bytes, type));
        return original.Readable = true;
    };
    hooks.Ask = [caption](const TOxRecoverySide& original, const TOxRecoverySide& recovered) {
        return TFormNoteRecovery::Ask(caption, original, recovered);
    };
    hooks.WriteBack = [path, loadType](const QByteArray& copy, const TOxRecoverySide& recovered) {
        QByteArray bytes = copy;
        quint8 type = loadType;
        // The file must keep its kind of encoding, so its first 1024 bytes are tested before it is
        // overwritten. A file that can't be opened counts as ANSI text.
        if (type == OxNoteLoadAutoText) {
            QFile original(path);
            type = original.open(QIODevice::ReadOnly) && OxIsUnicodeTextFile(original.read(1024))
                ? OxNoteLoadUnicodeText
                : OxNoteLoadAnsiText;
        }
        // An RVF file takes the copy as it is. For other types the file is built from the
        // recovered HTML: RTF keeps formatting, while the text types get the plain text only.
        if (type != OxNoteLoadRVF) {
            TOxRichTextDocument document;
            document.setHtml(recovered.Html);
            bytes = type == OxNoteLoadRTF ? OxRichTextToRtf(document) : OxEncodeNoteText(document.toPlainText(), type);
        }
        // A failed write raises an error, so the recovery is not taken for done.
        if (!OxTryWriteWholeFile(path, bytes))
            throw Exception(QStringLiteral("Error saving note file"));
    };
    hooks.Tell = [](const QString& text) { OxMessageDlg(text, mtWarning, mbOK); };
    return OxCheckRecovery(FRecoveryCtlr, path, caption, hooks);
}

// ---- The note editors' commands ----

QList<QAction*> TOxNotesCmdH::PopupActionsFor(TFormNoteEditor* editor)
{
    // Remembered for the Attach Files action, which is shared by the editors and reads this member
    // when it is triggered.
    FPopupEditor = editor;
    QList<QAction*> actions;
    if (TOxNotesCmdHUndoableAction* attach = UndoableAction(ntuaInsertFiles)) {
        // The action's state still reflects its last use, perhaps in another editor, so it is
        // updated for this one before the menu shows it. The keyword command below is treated
        // alike.
        attach->Update(editor->NoteEditor());
        actions << attach;
    }
    // The main window's keyword command, which takes the focused editor's selection.
    if (auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr))
        if (TOxMainActions* main = form->Actions())
            if (QAction* keyword = main->Action(QStringLiteral("actAddKeyword"))) {
                main->UpdateAction(keyword);
                actions << keyword;
            }
    return actions + FPane->PopupActions;
}

TOxNotesCmdHUndoableAction* TOxNotesCmdH::UndoableAction(TOxNotesCmdHUndoableActionType type) const
{
    // Null for a type that has no row in the constructor's table.
    for (TOxNotesCmdHUndoableAction* action : FUndoableActions)
        if (action->ActionType() == type)
            return action;
    return nullptr;
}

void TOxNotesCmdH::PushUndoStep(
    TOxNotesCmdHUndoableActionType type, const QString& caption, std::unique_ptr<TOxCmdHUndoData> data)
{
    TOxAppServices* services = AppServices();
    TOxNotesCmdHUndoableAction* target = UndoableAction(type);
    // Without the services, a target action or data no step is made, and the data is freed with
    // its unique_ptr.
    if (!services || !target || !data)
        return;
    auto* step = new TOxBasicUndoAction(caption);
    step->SetTarget(target);
    // Read before the data is moved into the step two lines below; afterwards the pointer is
    // empty.
    step->Context = data->UndoContext;
    data->OwnerCmdH = this;
    step->SetUndoData(std::move(data));
    services->UndoCtlr().AddAction(step);
}

void TOxNotesCmdH::EditorChanged(TFormNoteEditor* editor)
{
    // While EditorUndoRedo runs, changes come from the undo list itself and must not be added to
    // it again. Context 0 can't be found by FindNoteEditorByUndoContext, so a step with it could
    // never get back to its editor.
    if (FUndoRedoFlag || !editor || editor->UndoContext() == 0)
        return;
    // A new edit empties the document's redo stack. If redo is still possible, the signal doesn't
    // stand for one.
    if (editor->NoteEditor()->document()->isRedoAvailable())
        return;
    auto data = std::make_unique<TOxCmdHUndoData>();
    // The step carries only the editor's context; the text change stays in the document's own undo
    // stack. Each step replayed moves that stack by one, so the two must stay in pairs.
    data->UndoContext = editor->UndoContext();
    PushUndoStep(ntuaEditorChange, editor->GetUndoCaption(), std::move(data));
}

TFormNoteEditor* TOxNotesCmdH::FindNoteEditorByUndoContext(int context) const
{
    if (context == 0)
        return nullptr;
    for (TFormNoteEditor* editor : NoteEditors())
        if (editor->UndoContext() == context)
            return editor;
    return nullptr;
}

void TOxNotesCmdH::EditorUndoRedo(TOxCmdHUndoData& undoData, bool undo)
{
    // Raised before the document is touched and lowered by the guard on each way out, exceptions
    // included. If it stayed set, later typing would no longer reach the undo list.
    FUndoRedoFlag = true;
    const auto reset = qScopeGuard([this] { FUndoRedoFlag = false; });
    TFormNoteEditor* editor = FindNoteEditorByUndoContext(undoData.UndoContext);
    // The editor was closed since the step was made, and its undo stack went with it, so the step
    // does nothing.
    if (!editor)
        return;
    editor->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([editor] {
        editor->setUpdatesEnabled(true);
        editor->update();
    });
    // Brings the editor's tab to the front, so the user sees what the undo changes.
    if (TOxPageControlInfoList* pages = PageControls()) {
        int control = -1;
        int tab = -1;
        if (pages->FindTabByForm(editor, control, tab)) {
            IOxPageControl* pageControl = pages->GetItem(control).PageControl;
            // The page is looked up by its sheet, so the code doesn't rely on the tab list and the
            // page control numbering their pages alike.
            if (QObject* sheet = pages->GetItem(control).Tabs.GetItem(tab)->Sheet.data())
                pageControl->SetActivePageIndex(pageControl->IndexOfPage(sheet));
            // Page control 1 is the auxiliary area, which may be hidden, so the split view is
            // shown as well.
            if (control == 1)
                if (TDM1* dm = DM1())
                    dm->SetSplitViewVisible(true);
        }
    }
    if (undo)
        editor->NoteEditor()->undo();
    else
        editor->NoteEditor()->redo();
    if (editor->NoteEditor()->isVisible())
        editor->NoteEditor()->setFocus();
}

void TOxNotesCmdH::UndoEditorChange(TOxCmdHUndoData& undoData)
{
    EditorUndoRedo(undoData, true);
}

void TOxNotesCmdH::RedoEditorChange(TOxCmdHUndoData& undoData)
{
    EditorUndoRedo(undoData, false);
}

bool TOxNotesCmdH::EditorCan(QObject* target, const QString& action)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    if (!editor)
        return false;
    // A test can come while an action runs in the same editor, when EditorRun has a target set.
    // The former value is put back, not null, so that the running action keeps its target.
    QObject* previous = editor->HandlerTarget;
    editor->HandlerTarget = target;
    const bool can = editor->CanEditorAction(action, target);
    editor->HandlerTarget = previous;
    return can;
}

void TOxNotesCmdH::EditorRun(QObject* target, const QString& action)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    if (!editor)
        return;
    editor->HandlerTarget = target;
    // The action may close and destroy the editor, so the guard holds a QPointer and not the plain
    // pointer.
    const auto reset = qScopeGuard([editor = QPointer<TFormNoteEditor>(editor)] {
        if (editor)
            editor->HandlerTarget = nullptr;
    });
    editor->RunEditorAction(action, target);
}

TOxCmdHUndoData* TOxNotesCmdH::RunWithResultList(QObject* target, const QString& action, bool owner, quint8 pasteKind)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    if (!editor)
        return nullptr;
    auto list = std::make_unique<TOxRQIdList>();
    // Lent for one call: the editor writes the ids of the items it handled into the list, which
    // this method still owns.
    editor->HandlerResultList = list.get();
    editor->HandlerTarget = target;
    {
        // The inner block ends the loan before the list is read and moved into the undo data.
        // Otherwise the editor would keep a pointer to a list it must not fill any more.
        const auto reset = qScopeGuard([editor = QPointer<TFormNoteEditor>(editor)] {
            if (editor) {
                editor->HandlerResultList = nullptr;
                editor->HandlerTarget = nullptr;
            }
        });
        editor->RunEditorAction(action, target);
    }
    // No ids means no items were involved, as with pasted plain text. The text is then undone by
    // the editor's own step, and null tells the caller to add none.
    if (list->GetCount() == 0)
        return nullptr;
    auto data = std::make_unique<TOxCmdHUndoData>();
    data->RQIds = std::move(list);
    data->UndoContext = editor->UndoContext();
    // Paste and InsertFiles name this handler as the owner of the data, Delete does not.
    if (owner)
        data->OwnerCmdH = this;
    data->PasteKind = pasteKind;
    CommitMainUpdates();
    return data.release();
}

bool TOxNotesCmdH::CanOpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    // The selection opens only by default or in an external application, with no modifier and no
    // special mode; OpenSelection can therefore ignore these arguments.
    if ((location != olocDefault && location != olocExternalApp) || modifier != olmDefault || mode != omodDefault)
        return false;
    return EditorCan(target, QStringLiteral("actOpen"));
}

void TOxNotesCmdH::OpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(location);
    Q_UNUSED(modifier);
    Q_UNUSED(mode);
    EditorRun(target, QStringLiteral("actOpen"));
}

bool TOxNotesCmdH::CanCloseView(QObject* target)
{
    return GetNoteEditorOf(target) != nullptr;
}

void TOxNotesCmdH::CloseView(QObject* target)
{
    // Only the editor around the target is closed. There is no fallback to the active one, so
    // closing from another pane doesn't hit a note.
    if (TFormNoteEditor* editor = GetNoteEditorOf(target))
        CloseNoteEditor(editor, true);
}

bool TOxNotesCmdH::CanSelectAll(QObject* target)
{
    return EditorCan(target, QStringLiteral("actSelectAll"));
}

void TOxNotesCmdH::SelectAll(QObject* target)
{
    EditorRun(target, QStringLiteral("actSelectAll"));
}

bool TOxNotesCmdH::CanCut(QObject* target)
{
    return EditorCan(target, QStringLiteral("actCut"));
}

void TOxNotesCmdH::Cut(QObject* target)
{
    EditorRun(target, QStringLiteral("actCut"));
}

bool TOxNotesCmdH::CanCopy(QObject* target)
{
    return EditorCan(target, QStringLiteral("actCopy"));
}

void TOxNotesCmdH::Copy(QObject* target)
{
    EditorRun(target, QStringLiteral("actCopy"));
}

bool TOxNotesCmdH::CanPaste(QObject* target)
{
    return EditorCan(target, QStringLiteral("actPaste"));
}

TOxCmdHUndoData* TOxNotesCmdH::Paste(QObject* target)
{
    return RunWithResultList(target, QStringLiteral("actPaste"), true, 1);
}

void TOxNotesCmdH::UndoPasteCmd(TOxCmdHUndoData& undoData)
{
    // Undoing what added items moves them to the deleted items, and redoing brings them back. The
    // same pair serves attached and dropped files and new notes.
    TrashAgain(undoData);
}

void TOxNotesCmdH::RedoPasteCmd(TOxCmdHUndoData& undoData)
{
    RestoreAgain(undoData);
}

bool TOxNotesCmdH::CanDelete(QObject* target)
{
    return EditorCan(target, QStringLiteral("actDelete"));
}

TOxCmdHUndoData* TOxNotesCmdH::Delete(QObject* target)
{
    return RunWithResultList(target, QStringLiteral("actDelete"), false, OxPasteKindMove);
}

void TOxNotesCmdH::UndoDeleteCmd(TOxCmdHUndoData& undoData)
{
    // For a deletion the two helpers change places: undo restores, redo trashes.
    RestoreAgain(undoData);
}

void TOxNotesCmdH::RedoDeleteCmd(TOxCmdHUndoData& undoData)
{
    TrashAgain(undoData);
}

bool TOxNotesCmdH::CanDeleteNoUndo(QObject* target)
{
    return CanDelete(target);
}

void TOxNotesCmdH::DeleteNoUndo(QObject* target)
{
    // Runs without a result list, so no ids are gathered and no undo step can come of it.
    EditorRun(target, QStringLiteral("actDeleteNoUndo"));
    // Older steps may name what is gone now.
    if (TOxAppServices* services = AppServices())
        services->UndoCtlr().Clear();
    CommitMainUpdates();
}

bool TOxNotesCmdH::CanInsertFiles(QObject* target)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    if (!editor)
        editor = GetActiveNoteEditor();
    return editor && editor->CanEditorAction(QStringLiteral("actInsertFiles"), target);
}

TOxCmdHUndoData* TOxNotesCmdH::InsertFiles(QObject* target)
{
    // RunWithResultList knows only the editor around its target, so the active editor's text
    // control takes the place of a target outside. This matches the fallback in CanInsertFiles.
    if (!GetNoteEditorOf(target) && GetActiveNoteEditor())
        target = GetActiveNoteEditor()->NoteEditor();
    return RunWithResultList(target, QStringLiteral("actInsertFiles"), true, OxPasteKindMove);
}

void TOxNotesCmdH::UndoInsertFilesCmd(TOxCmdHUndoData& undoData)
{
    TrashAgain(undoData);
}

void TOxNotesCmdH::RedoInsertFilesCmd(TOxCmdHUndoData& undoData)
{
    RestoreAgain(undoData);
}

bool TOxNotesCmdH::CanSaveAs(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActExport"));
}

void TOxNotesCmdH::SaveAs(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActExport"));
}

bool TOxNotesCmdH::CanPageSetup(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActPageSetup"));
}

void TOxNotesCmdH::PageSetup(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActPageSetup"));
}

bool TOxNotesCmdH::CanPrint(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActPrint"));
}

void TOxNotesCmdH::Print(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActPrint"));
}

bool TOxNotesCmdH::CanPrintPreview(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActPrintPreview"));
}

void TOxNotesCmdH::PrintPreview(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActPrintPreview"));
}

bool TOxNotesCmdH::CanPasteSpecial(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActPasteSpecial"));
}

TOxCmdHUndoData* TOxNotesCmdH::PasteSpecial(QObject* target)
{
    // The pasted text is the editor's own undo step, like any typing.
    if (TFormNoteEditor* editor = GetNoteEditorOf(target))
        editor->RunEditorAction(QStringLiteral("rvActPasteSpecial"), nullptr);
    // Commits even when the target lies in no editor; the null below adds no step of the handler's
    // own.
    CommitMainUpdates();
    return nullptr;
}

bool TOxNotesCmdH::CanFindOnPage(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActFind"));
}

void TOxNotesCmdH::FindOnPage(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActFind"));
}

bool TOxNotesCmdH::CanFindNext(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActFindNext"));
}

void TOxNotesCmdH::FindNext(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActFindNext"));
}

bool TOxNotesCmdH::CanReplace(QObject* target)
{
    return EditorCan(target, QStringLiteral("rvActReplace"));
}

void TOxNotesCmdH::Replace(QObject* target)
{
    EditorRun(target, QStringLiteral("rvActReplace"));
}

// ---- Keywords from the selection ----

bool TOxNotesCmdH::CanAddKeyword(QObject* target)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    // Without an item id there is nothing to hang the keyword on. A target among the attachments
    // is refused, since the selection read is that of the note's text.
    return editor && editor->ItemRQId() != NullRQId && !editor->ControlInAttachments(target)
        && editor->NoteEditor()->textCursor().hasSelection();
}

TOxCmdHUndoData* TOxNotesCmdH::AddKeyword(QObject* target)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    if (!editor || editor->ItemRQId() == NullRQId)
        return nullptr;
    QString text = editor->NoteEditor()->textCursor().selectedText();
    // Paragraph and line breaks of the selection read as blanks.
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    return AddKeywordToNote(editor->ItemRQId(), text);
}

TOxCmdHUndoData* TOxNotesCmdH::AddKeywordToNote(const TOxRQId& itemRQId, const QString& text)
{
    // simplified() trims the ends and turns each run of blanks into one: "red" and "car" selected
    // across a line break arrive as "red car". A null result is passed on and adds no undo step.
    std::unique_ptr<TOxCmdHUndoData> undoData = OxAddItemKeyword(itemRQId, text.simplified());
    if (undoData)
        undoData->OwnerCmdH = this;
    return undoData.release();
}

void TOxNotesCmdH::UndoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxUndoItemKeyword(undoData);
}

void TOxNotesCmdH::RedoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxRedoItemKeyword(undoData);
}

bool TOxNotesCmdH::CanSaveAttachments(QObject* target)
{
    return EditorCan(target, QStringLiteral("actSaveAttachments"));
}

void TOxNotesCmdH::SaveAttachments(QObject* target)
{
    EditorRun(target, QStringLiteral("actSaveAttachments"));
}

TOxCmdHUndoData* TOxNotesCmdH::DropFiles(QObject* target)
{
    TFormNoteEditor* editor = GetNoteEditorOf(target);
    // DropList is filled only while the drop callback runs, so a call from elsewhere ends here
    // with a beep.
    if (DropList.isEmpty() || !editor) {
        QApplication::beep();
        return nullptr;
    }
    auto list = std::make_unique<TOxRQIdList>();
    // Nothing is committed and no undo step made when attaching fails or yields no ids.
    if (!editor->AttachFiles(DropList, list.get()) || list->GetCount() == 0)
        return nullptr;
    auto data = std::make_unique<TOxCmdHUndoData>();
    data->RQIds = std::move(list);
    // The owner isn't set here: the drop callback passes the data to PushUndoStep, which does
    // that.
    data->UndoContext = editor->UndoContext();
    CommitMainUpdates();
    return data.release();
}

void TOxNotesCmdH::UndoDropFiles(TOxCmdHUndoData& undoData)
{
    TrashAgain(undoData);
}

void TOxNotesCmdH::RedoDropFiles(TOxCmdHUndoData& undoData)
{
    RestoreAgain(undoData);
}

void TOxNotesCmdH::UndoNewNote(TOxCmdHUndoData& undoData)
{
    TrashAgain(undoData);
}

void TOxNotesCmdH::RedoNewNote(TOxCmdHUndoData& undoData)
{
    RestoreAgain(undoData);
}

bool TOxNotesCmdH::EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData)
{
    Q_UNUSED(itemType);
    // Set first, so that the caller reads a defined value after a cancelled dialog too.
    undoData = nullptr;
    QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    if (!OxShowItemPropertiesDialog(owner, itemIds, std::make_shared<TOxNoteEditorPlugIn>()))
        return false;
    // Only an edit of a single item hands out undo data, which the caller then owns. For several
    // items the result is true with undoData still null.
    if (itemIds.GetCount() == 1)
        undoData = new TOxCmdHUndoData;
    return true;
}

void TOxNotesCmdH::TrashAgain(TOxCmdHUndoData& undoData)
{
    // Redoing a deletion is the same work as undoing an insertion, so both use the inherited
    // delete pair. The commit is made here, and the callers must not forget it only if they bypass
    // this helper.
    RedoDelete(undoData);
    CommitMainUpdates();
}

void TOxNotesCmdH::RestoreAgain(TOxCmdHUndoData& undoData)
{
    // The counterpart of TrashAgain: it brings the items named in the data back and commits at
    // once.
    UndoDelete(undoData);
    CommitMainUpdates();
}
#include "moc_OxUNotesCmdH.cpp"
