#include "OxUEmailCmdHActions.h"

#include "OxFormEmail.h"
#include "OxUEmailCmdH.h"

#include <QCoreApplication>

namespace {

std::function<QObject*(int)>& PageLookup()
{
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
    static QPointer<TOxEmailCmdHHighlight> command;
    if (!command)
        command = new TOxEmailCmdHHighlight(QCoreApplication::instance());
    command->SetBrowserTarget(view);
    command->ExecuteTarget(view);
    command->SetBrowserTarget(nullptr);
}
