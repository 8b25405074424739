/*
 * Binds the document area's highlight commands to e-mail views by giving each derived command one
 * shared scope: a class name, a test for e-mail pages, the page in front and the current style.
 * The page in front comes from a lookup set at run time, so the commands need no access to the tab
 * lists. A factory makes the commands by class name, and a direct entry runs the highlight on a
 * given view.
 */
#include "OxUEmailCmdHActions.h"

#include "OxFormEmail.h"
#include "OxUEmailCmdH.h"

#include <QCoreApplication>

namespace {

std::function<QObject*(int)>& PageLookup()
{
    // Built on first use, so a caller during static initialisation still finds it ready.
    static std::function<QObject*(int)> lookup;
    return lookup;
}

} // namespace

void OxSetEmailPageLookup(std::function<QObject*(int pageControl)> lookup)
{
    PageLookup() = std::move(lookup);
}

QObject* OxEmailPageInFront(int pageControl)
{
    // Without a lookup, or after an empty one was set, there is no page in front.
    return PageLookup() ? PageLookup()(pageControl) : nullptr;
}

const TOxHighlightActionScope& OxEmailHighlightScope()
{
    static const TOxHighlightActionScope scope {
        QStringLiteral("TFormEmail"),
        // Nothing is an e-mail page while the e-mail handler does not run.
        [](QObject* object) { return TOxEmailCmdH::Instance() && qobject_cast<TFormEmail*>(object); },
        [] { return OxEmailPageInFront(0); },
        [] { return TOxEmailCmdH::Instance() ? TOxEmailCmdH::Instance()->HighlightStyleIndex : 0; },
    };
    return scope;
}

TOxEmailCmdHHighlight::TOxEmailCmdHHighlight(QObject* owner)
    : TOxDocCmdHHighlight(owner)
{
    SetScope(OxEmailHighlightScope());
}

TOxEmailCmdHDeleteHighlight::TOxEmailCmdHDeleteHighlight(QObject* owner)
    : TOxDocCmdHDeleteHighlight(owner)
{
    SetScope(OxEmailHighlightScope());
}

TOxEmailCmdHDeleteAnn::TOxEmailCmdHDeleteAnn(QObject* owner)
    : TOxDocCmdHDeleteAnn(owner)
{
    SetScope(OxEmailHighlightScope());
}

TOxEmailCmdHEditAnnotation::TOxEmailCmdHEditAnnotation(QObject* owner)
    : TOxDocCmdHEditAnnotation(owner)
{
    SetScope(OxEmailHighlightScope());
}

TOxEmailCmdHEmphasisAction::TOxEmailCmdHEmphasisAction(QObject* owner, TOxDocCmdHEmphasisActionType type)
    : TOxDocCmdHEmphasisAction(owner, type)
{
    SetScope(OxEmailHighlightScope());
}

void TOxEmailCmdHEmphasisAction::DoUpdate(QObject* target)
{
    try {
        if (auto* view = qobject_cast<TFormEmail*>(OxScopedHighlightPage(Scope(), *this, target));
            view && !view->IsClosing())
            view->RefreshMovedContextFlags();
    } catch (const std::exception&) {
        // The update goes on with what the view knows.
    }
    TOxDocCmdHEmphasisAction::DoUpdate(target);
}

void TOxEmailCmdHEmphasisAction::DoExecute(QObject* target)
{
    QPointer<TFormEmail> view = qobject_cast<TFormEmail*>(OxScopedHighlightPage(Scope(), *this, target));
    if (!view || view->IsClosing())
        return;
    QPointer<TOxEmailCmdHEmphasisAction> self(this);
    // The base command runs from the callback. The command or the view may be gone by then, so
    // both are held by QPointer and checked. The call must stay qualified: a plain DoExecute would
    // land here again and start another refresh.
    view->RefreshContextFlags([self, view] {
        if (self && view)
            self->TOxDocCmdHEmphasisAction::DoExecute(view);
    });
}

TOxMCAction* OxNewEmailHighlightAction(const QString& actionClass, const QString& kind, QObject* owner)
{
    if (actionClass == QLatin1String("TOxEmailCmdHHighlight"))
        return new TOxEmailCmdHHighlight(owner);
    if (actionClass == QLatin1String("TOxEmailCmdHDeleteHighlight"))
        return new TOxEmailCmdHDeleteHighlight(owner);
    if (actionClass == QLatin1String("TOxEmailCmdHDeleteAnn"))
        return new TOxEmailCmdHDeleteAnn(owner);
    if (actionClass == QLatin1String("TOxEmailCmdHEditAnnotation"))
        return new TOxEmailCmdHEditAnnotation(owner);
    if (actionClass == QLatin1String("TOxEmailCmdHEmphasisAction"))
        return new TOxEmailCmdHEmphasisAction(owner, OxEmphasisActionTypeOf(kind));
    return nullptr;
}

void OxRunEmailHighlight(QObject* view)
{
    // One command serves later calls too. The application owns it, and the QPointer turns null
    // with it.
    static QPointer<TOxEmailCmdHHighlight> command;
    if (!command)
        command = new TOxEmailCmdHHighlight(QCoreApplication::instance());
    // The target is fixed for this one run and cleared afterwards, because the command is shared.
    command->SetBrowserTarget(view);
    command->ExecuteTarget(view);
    command->SetBrowserTarget(nullptr);
}
#include "moc_OxUEmailCmdHActions.cpp"
