#include "OxUEmailViews.h"

#include "OxDataModule.h"
#include "OxFormEmail.h"
#include "OxFormFloatingEmail.h"
#include "OxFormMain.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxPimTabs.h"
#include "OxUCmdHooks.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

namespace {

TOxPageControlInfoList* PageControls()
{
    auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPanePageCtrls* pane = form ? form->PanePageCtrls() : nullptr;
    return pane ? &pane->PageControlInfoList() : nullptr;
}

void RequestNavigate(const QUrl& url)
{
    if (TDM1* dm = DM1())
        dm->RequestNavigate(url.toString(), olocFloatingWin, olmDefault, omodDefault);
}

} // namespace

TOxEmailViews::TOxEmailViews(TOxEmailCmdH& handler)
    : FHandler(&handler)
{
    handler.OnShowView = [this](const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location) {
        const TOxRQId itemId = relationship->GetToItemRQId();
        TOxPageControlInfoList* pages = location == olocFloatingWin ? nullptr : PageControls();
        if (!pages) {
            const int index = FindFloatingView(itemId);
            if (index >= 0) {
                TFormFloatingEmail* window = FFloating.at(index);
                if (window->isMinimized())
                    window->showNormal();
                window->show();
                window->activateWindow();
                return;
            }
            auto* window = TFormOxBase::Create<TFormFloatingEmail>();
            // A closed window goes: its page must not outlive the browser profile.
            window->OnClosed = [this](TFormFloatingEmail* sender) {
                FFloating.removeAll(sender);
                sender->deleteLater();
            };
            window->EmailView()->OnRequestNavigate = RequestNavigate;
            FFloating.append(window);
            window->EmailView()->ShowEmail(relationship->GetRQId());
            window->setWindowTitle(relationship->GetCaption());
            window->show();
            return;
        }
        const int wanted = location == olocAuxPgCtl ? 1 : 0;
        if (TFormEmail* open = FindTabbedView(itemId)) {
            OxShowFormTabAt(pages, open, location);
            return;
        }
        auto* view = TFormOxBase::Create<TFormEmail>();
        view->OnRequestNavigate = RequestNavigate;
        view->OnClosed = [this](TFormEmail* sender) {
            FTabbed.removeAll(sender);
            if (TOxMainCmdH* main = TOxMainCmdH::Instance())
                if (main->ViewedDocItem() == sender->ItemRQId())
                    main->SetViewedDocItem(NullRQId);
        };
        FTabbed.append(view);
        pages->GetItem(wanted).DockFormInNewTab(view, relationship->GetRQId(), true, true, itemId);
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        if (QObject* sheet
            = pages->GetItem(wanted).ActiveTab() ? pages->GetItem(wanted).ActiveTab()->Sheet.data() : nullptr)
            pages->GetItem(wanted).PageControl->SetPageCaption(
                sheet, ShortenTabCaption(relationship->GetCaption(), main ? main->MaxTabCaptionLength() : 38));
        view->ShowEmail(relationship->GetRQId());
        view->show();
        if (wanted == 1)
            if (TDM1* dm = DM1())
                dm->SetSplitViewVisible(true);
    };
    handler.OnCloseViews = [this](const TOxRQIdList& itemIds) { CloseViews(itemIds); };
    handler.OnCloseQuery = [this] { return CloseQuery(); };
    handler.OnCloseAllViews = [this] { CloseAll(); };
}

TOxEmailViews::~TOxEmailViews()
{
    if (FHandler) {
        FHandler->OnShowView = nullptr;
        FHandler->OnCloseViews = nullptr;
        FHandler->OnCloseQuery = nullptr;
        FHandler->OnCloseAllViews = nullptr;
    }
    for (const QPointer<TFormFloatingEmail>& window : FFloating)
        if (window && !window->parent())
            delete window.data();
}

int TOxEmailViews::FindFloatingView(const TOxRQId& itemRQId) const
{
    for (int i = int(FFloating.size()) - 1; i >= 0; --i)
        if (FFloating.at(i) && FFloating.at(i)->EmailView()->ItemRQId() == itemRQId)
            return i;
    return -1;
}

QList<TFormFloatingEmail*> TOxEmailViews::FloatingViews() const
{
    QList<TFormFloatingEmail*> windows;
    for (const QPointer<TFormFloatingEmail>& window : FFloating)
        if (window)
            windows.append(window.data());
    return windows;
}

TFormEmail* TOxEmailViews::FindTabbedView(const TOxRQId& itemRQId) const
{
    for (const QPointer<TFormEmail>& view : FTabbed)
        if (view && view->ItemRQId() == itemRQId)
            return view.data();
    return nullptr;
}

void TOxEmailViews::CloseViews(const TOxRQIdList& itemIds)
{
    for (int i = 0; i < itemIds.GetCount(); ++i) {
        const TOxRQId& id = *itemIds.GetItem(i);
        const int index = FindFloatingView(id);
        if (index >= 0) {
            QPointer<TFormFloatingEmail> window = FFloating.takeAt(index);
            window->close();
            delete window.data();
        }
        if (TFormEmail* view = FindTabbedView(id))
            view->close();
    }
}

bool TOxEmailViews::CloseQuery()
{
    for (int i = int(FFloating.size()) - 1; i >= 0; --i) {
        QPointer<TFormFloatingEmail> window = FFloating.at(i);
        if (!window)
            continue;
        window->show();
        if (!window->close())
            return false;
    }
    return true;
}

void TOxEmailViews::CloseAll()
{
    for (int i = int(FFloating.size()) - 1; i >= 0; --i)
        if (QPointer<TFormFloatingEmail> window = FFloating.value(i)) {
            window->close();
            delete window.data();
        }
    FFloating.clear();
    for (int i = int(FTabbed.size()) - 1; i >= 0; --i)
        if (FTabbed.at(i))
            FTabbed.at(i)->close();
}
