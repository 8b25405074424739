/*
 * Binds the main handler to live widgets through callbacks, so the handler reaches the forms only
 * through these functions. Long commands run inside the simple progress form behind a small
 * adapter, while trash requests find their pane from the target widget or from the window.
 * Renaming runs in two stages: the editor's text is stored in the handler, then the rename action
 * is triggered once the editor is done. Window and handler are held by guarded pointers, because
 * the callbacks stay installed after binding returns.
 */
#include "OxUTreeEditCommandsUi.h"

#include "OxFormMain.h"
#include "OxFormSimpleProgress.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxPaneNav.h"
#include "OxPaneTrash.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeView.h"
#include "OxUPrompt.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include <memory>

namespace {

// ExecuteWithSimpleProgress is given the minimum show time before the delay, the reverse of the
// order here; both are plain ints, so swapped arguments would still compile.
constexpr int ProgressShowDelay = 2000;
constexpr int ProgressMinShowDuration = 1000;

// The handler's view of the simple progress form.
class TFormProgress : public TOxMainCmdH::IOxDeleteProgress {
public:
    explicit TFormProgress(TFormSimpleProgress* form)
        : FForm(form)
    {
    }
    void SetCaption(const QString& caption) override { FForm->setWindowTitle(caption); }
    int Position() const override { return FForm->GetPosition(); }
    void SetProgress(int position, int max) override { FForm->SetProgress(position, max); }
    // Pumping the event loop lets a pending click on Cancel reach the form before its flag is
    // read. Other handlers can run then too, so a caller must expect state to change across this
    // call.
    bool IsCancelled() override
    {
        QCoreApplication::processEvents();
        return FForm->IsCancelled();
    }

private:
    TFormSimpleProgress* FForm;
};

TPaneTrash* TrashPaneOf(QObject* target)
{
    for (QObject* at = target; at; at = at->parent())
        if (auto* pane = qobject_cast<TPaneTrash*>(at))
            return pane;
    return nullptr;
}

} // namespace

void OxBindTreeEditCommands(TOxMainCmdH& handler, TFormMain* window)
{
    QPointer<TFormMain> form = window;
    QPointer<TOxMainCmdH> main = &handler;
    handler.OnExecuteWithProgress
        = [form](const QString& caption, const std::function<void(TOxMainCmdH::IOxDeleteProgress&)>& execute,
              const std::function<void(bool& allow)>& cancel) {
              ExecuteWithSimpleProgress(
                  caption, form, false,
                  [&](TFormSimpleProgress* progressForm) {
                      TFormProgress progress(progressForm);
                      execute(progress);
                  },
                  true, [&](QObject*, bool& allow) { cancel(allow); }, ProgressMinShowDuration, ProgressShowDelay);
          };
    handler.OnSendDeleteKey = [](QObject* editBox) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(editBox, &press);
    };
    handler.OnGetTrashSelection = [](QObject* target, TOxRQIdList& trashIds, bool& focusedRow) {
        TPaneTrash* pane = TrashPaneOf(target);
        if (!pane)
            return false;
        pane->GetSelectedTrashRelshipRQIds(trashIds);
        focusedRow = pane->HasFocusedRow();
        return true;
    };
    handler.OnTrashPaneActive = [form] {
        TPaneTrash* pane = form ? form->TrashPane() : nullptr;
        return pane && pane->isVisible();
    };
    handler.OnReloadTrashPane = [form] {
        if (TPaneTrash* pane = form ? form->TrashPane() : nullptr)
            pane->Reload();
    };
    // A tree's in-place editor hands its text to the rename action, which
    // runs as the editor closes, once the tree has the focus again (the
    // Enter that closed it may open the item next, by its new name).
    const auto wireRename = [form, main](TOxNavTreeView* tree) {
        QAbstractItemDelegate* delegate = tree ? tree->itemDelegate() : nullptr;
        if (!delegate)
            return;
        // Both connections hold copies of the rename lambda, so the flag is shared on the heap:
        // commitData sets it, and whichever of closeEditor or the queued call comes first clears
        // it. The other then returns at once, so one edit triggers one rename.
        auto pending = std::make_shared<bool>(false);
        const auto rename = [form, tree, pending] {
            if (!*pending)
                return;
            *pending = false;
            QAction* action = form && form->Actions() ? form->Actions()->Action(QStringLiteral("actRename")) : nullptr;
            if (!action)
                return;
            tree->setFocus();
            // The enabled state is worked out anew after the focus has moved, so a state left from
            // the time of editing does not decide the rename.
            form->Actions()->UpdateAction(action);
            if (action->isEnabled())
                action->trigger();
        };
        QObject::connect(delegate, &QAbstractItemDelegate::commitData, tree, [main, tree, pending, rename](QWidget* editor) {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            if (!edit || !main)
                return;
            main->RenameText = edit->text().trimmed();
            *pending = true;
            // Data handed over without the editor closing still renames.
            QMetaObject::invokeMethod(tree, rename, Qt::QueuedConnection);
        });
        QObject::connect(delegate, &QAbstractItemDelegate::closeEditor, tree, [rename] { rename(); });
    };
    // Without a window the callbacks above remain installed; only the editor wiring is skipped.
    if (!window)
        return;
    wireRename(window->TopNavTree());
    if (TPaneNav* nav = window->PaneNav()) {
        // An earlier callback is kept and run first, since the assignment would otherwise drop it.
        auto created = nav->OnHoistViewCreated;
        nav->OnHoistViewCreated = [created, wireRename](TOxNavTreeView* view) {
            if (created)
                created(view);
            wireRename(view);
        };
    }
}
#include "moc_OxUTreeEditCommandsUi.cpp"
