#pragma once

#include "OxDocHighlightActions.h"

#include <functional>

// The e-mail views' highlight commands: the document area's commands, on the
// e-mail view of the target (else the one in front in the main page area)
// and with the e-mail handler's style. A fixed target other than an e-mail
// view raises "Only objects of type TFormEmail may be assigned".
const TOxHighlightActionScope& OxEmailHighlightScope();
// The view in front in a page control (0 main, 1 auxiliary); set by the
// handler's views.
void OxSetEmailPageLookup(std::function<QObject*(int pageControl)> lookup);
QObject* OxEmailPageInFront(int pageControl);

class TOxEmailCmdHHighlight : public TOxDocCmdHHighlight {
    Q_OBJECT

public:
    explicit TOxEmailCmdHHighlight(QObject* owner = nullptr);
};

class TOxEmailCmdHDeleteHighlight : public TOxDocCmdHDeleteHighlight {
    Q_OBJECT

public:
    explicit TOxEmailCmdHDeleteHighlight(QObject* owner = nullptr);
};

class TOxEmailCmdHDeleteAnn : public TOxDocCmdHDeleteAnn {
    Q_OBJECT

public:
    explicit TOxEmailCmdHDeleteAnn(QObject* owner = nullptr);
};

class TOxEmailCmdHEditAnnotation : public TOxDocCmdHEditAnnotation {
    Q_OBJECT

public:
    explicit TOxEmailCmdHEditAnnotation(QObject* owner = nullptr);
};

// Acts on the highlight under the mouse as it is when the command runs,
// not as it was when the view's context menu last opened.
class TOxEmailCmdHEmphasisAction : public TOxDocCmdHEmphasisAction {
    Q_OBJECT

public:
    explicit TOxEmailCmdHEmphasisAction(QObject* owner = nullptr, TOxDocCmdHEmphasisActionType type = eaNone);

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
};

// Makes the command of an e-mail action of the main window's table
// (actEmailHighlight ...), null for another action.
TOxMCAction* OxNewEmailHighlightAction(const QString& actionClass, const QString& kind, QObject* owner);
// Runs Highlight Selection on the view (what a style chosen with a
// selection does).
void OxRunEmailHighlight(QObject* view);
