#include "OxUDiscPreviewLink.h"

#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxPageCtrls.h"
#include "OxPaneDiscTree.h"
#include "OxPanePageCtrls.h"
#include "OxPanePostPreview.h"
#include "OxUCmdHooks.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUDiscCmdH.h"
#include "OxUMCComProcsLookup.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>

namespace {

const char* const PreviewProperty = "OxPostPreview";

TOxTickSource& PreviewTicks()
{
    static TOxTickSource ticks;
    return ticks;
}

TOxRQId FocusedPostingRelship(TPaneDiscTree* tree)
{
    const QString id = tree->GetFocusedPostingId();
    if (id.isEmpty() || !tree->Store())
        return NullRQId;
    const auto posting = tree->Store()->Posting(id);
    const auto place = posting ? posting->GetParentRelationships().GetIterator(OxNaturesHolding) : nullptr;
    if (!place)
        return NullRQId;
    place->First();
    return place->IsDone() ? NullRQId : place->GetCurrent()->GetRQId();
}

void Dock(TPanePostPreview* preview, TPaneDiscTree* tree)
{
    auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
    if (!pages)
        return;
    // Beside the tree: in the other page control of the split view.
    int control = 0;
    int tab = -1;
    pages->PageControlInfoList().FindTabByForm(tree, control, tab);
    const int other = control == 0 ? 1 : 0;
    pages->PageControlInfoList().GetItem(other).DockFormInNewTab(preview, NullRQId, true, true, NullRQId);
    if (TDM1* dm = DM1())
        dm->SetSplitViewVisible(true);
}

} // namespace

void OxSetPostPreviewTicks(TOxTickSource ticks)
{
    PreviewTicks() = std::move(ticks);
}

TPanePostPreview* OxPostPreviewOf(TPaneDiscTree* tree)
{
    return tree ? qobject_cast<TPanePostPreview*>(tree->property(PreviewProperty).value<QObject*>()) : nullptr;
}

TPanePostPreview* OxAttachPostPreview(TOxDiscCmdH& handler, TPaneDiscTree* tree)
{
    if (TPanePostPreview* made = OxPostPreviewOf(tree))
        return made;
    auto* preview = TFormOxBase::Create<TPanePostPreview>(nullptr, PreviewTicks());
    tree->setProperty(PreviewProperty, QVariant::fromValue<QObject*>(preview));
    QObject::connect(tree, &QObject::destroyed, preview, &QObject::deleteLater);
    preview->SetNewsReader(&tree->NewsReader(), tree);
    QPointer<TOxDiscCmdH> cmdH(&handler);
    preview->OnGetBody = [cmdH](const std::shared_ptr<IOxCvItem>& posting, TOxNNTPNewsReader* reader) {
        return cmdH && cmdH->GetAndParsePostingBody(posting, reader);
    };
    // Links of the article, stranger's HTML, open in a browser window of their own.
    preview->OnRequestNavigate = [](const QUrl& url) {
        if (TDM1* dm = DM1())
            dm->RequestNavigate(url.toString(), olocFloatingWin, olmDefault, omodDefault);
    };
    // The window shows the discussion tools while the thread tree is in front.
    TOxMainActions::SetFormKind(tree, fkDiscPane);
    QPointer<TPaneDiscTree> pane(tree);
    preview->OnMessageRead = [pane](TPanePostPreview* sender) {
        if (!pane)
            return;
        try {
            const auto item = sender->GetPosting(true);
            auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(item.get());
            // Only while it is still unread and still the one focused.
            if (posting && posting->GetIsUnread() && pane->GetFocusedPostingId() == item->GetRQId().EntityId)
                pane->SetPostingsRead({ item->GetRQId().EntityId });
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    };
    QPointer<TPanePostPreview> target(preview);
    const auto follow = [pane, target] {
        if (!pane || !target)
            return;
        try {
            target->ShowPosting(FocusedPostingRelship(pane));
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    };
    QObject::connect(tree->Tree()->selectionModel(), &QItemSelectionModel::currentChanged, preview, follow);
    // Another group's rows replace the old ones without a current-row change.
    QObject::connect(tree->Model(), &QAbstractItemModel::modelReset, preview, follow);
    Dock(preview, tree);
    return preview;
}
