#include "OxDocWindows.h"

#include "OxDocHighlightActions.h"
#include "OxEncodingCtlr.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormMain.h"
#include "OxHighlightStyle.h"
#include "OxMainActions.h"
#include "OxMainCommands.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCmdHooks.h"
#include "OxUDocCmdH.h"
#include "OxUDocHighlights.h"

#include <QMenu>
#include <QToolButton>

namespace {

// A command of the document handler the table names by its operation code.
class TRunAction : public TOxMCAction {
public:
    TRunAction(QObject* owner, std::function<bool()> can, std::function<void()> run)
        : TOxMCAction(owner)
        , FCan(std::move(can))
        , FRun(std::move(run))
    {
    }

protected:
    void DoUpdate(QObject*) override { SetEnabled(FCan()); }
    void DoExecute(QObject*) override { FRun(); }

private:
    std::function<bool()> FCan;
    std::function<void()> FRun;
};

// The page a command of the main window works on: the one holding the
// focus, else the one shown last.
TFormBrowser* ActivePage(TOxDocCmdH* handler)
{
    QObject* focused = CmdUiHooks().FocusedControl ? CmdUiHooks().FocusedControl() : nullptr;
    for (QObject* at = focused; at; at = at->parent())
        if (auto* page = qobject_cast<TFormBrowser*>(at))
            return page;
    return handler ? handler->ActiveBrowserPage() : nullptr;
}

void WireMainWindow(TOxDocCmdH* handler)
{
    auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    if (!window || !window->Actions())
        return;
    QPointer<TOxDocCmdH> owner(handler);
    if (QMenu* menu = window->Actions()->Menu(QStringLiteral("HStyleMenu"))) {
        auto* styles = new TOxHStyleMenu(handler);
        styles->SetMenu(menu);
        auto router = std::make_shared<TOxHighlightStyleRouter>();
        router->SetDocCurrentStyle = [](int styleIndex) { OxSetDocCurrentHighlightStyle(styleIndex); };
        router->BrowserPage = [owner]() -> IOxHighlightPage* { return OxHighlightActionPageOf(ActivePage(owner)); };
        styles->Items().OnStyleChanged = [router](const TOxHighlightStyle& style) { router->StyleChosen(style.Index); };
        styles->Items().OnEraserSelected = [router] { router->EraserChosen(); };
        // The styles may change in the options: read each time it opens.
        QObject::connect(menu, &QMenu::aboutToShow, styles, [styles] {
            const QList<TOxHighlightStyle> current = DocHighlights().MasterHighlighter().HighlightStyles.Items();
            if (styles->Items().Entries().size() != current.size() + 1)
                styles->LoadStyles(current);
        });
        styles->LoadStyles(DocHighlights().MasterHighlighter().HighlightStyles.Items());
    }
    if (QMenu* menu = window->Actions()->Menu(QStringLiteral("mEncoding"))) {
        auto* encodings = new TOxEncodingCtlr(handler);
        encodings->SetParentSubItem(menu);
        encodings->OnGetBrowser = [owner] { return OxEncodingPageOf(ActivePage(owner)); };
    }
    if (TOxMainCommands* commands = window->Commands())
        commands->OnOpenFloatingBrowser = [](const QString& url) { OpenUrlInFloatingBrowser(url); };
}

} // namespace

void OxInstallDocWindows(TOxDocCmdH* handler)
{
    QPointer<TOxDocCmdH> owner(handler);
    OxSetActiveBrowserPageLookup([owner]() -> QObject* { return ActivePage(owner); });
    OxSetCommandActionFactory(ahDocCmdH, [owner](const TOxMainActionDef& action, QObject* parent) -> TOxMCAction* {
        TOxMCAction* made = OxNewDocHighlightAction(action.Class, action.Kind, parent);
        if (!made && action.Name == QLatin1String("actDocNewFloatingBrowser"))
            made = new TRunAction(
                parent, [] { return true; },
                [owner] {
                    TFormBrowser* page = ActivePage(owner);
                    if (TFormFloatingBrowser* window = NewFloatingBrowser()) {
                        const QString url = page ? page->PageUrl() : QString();
                        window->BrowserForm()->NavigateTo(url.isEmpty() ? QStringLiteral("about:blank") : url);
                    }
                });
        if (made)
            made->SetCaption(action.Caption);
        return made;
    });
    WireMainWindow(handler);
}
