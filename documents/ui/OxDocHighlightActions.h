#pragma once

#include "OxHighlightActionRules.h"
#include "OxHighlightStyleMenu.h"
#include "OxUBaseCmdH.h"
#include "OxUMCActions.h"

#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class TFormEditAnnotation;
class TFormBrowser;
class TOxHighlightBrowser;

// A browser page as the highlight commands and the style menu see it.
class IOxHighlightActionPage : public IOxHighlightPage {
public:
    // The object the commands take as their target.
    virtual QObject* PageObject() = 0;
    virtual TOxHighlighter* PageHighlighter() = 0;
    virtual bool IsPageClosing() = 0;
    virtual bool IsPageComplete() = 0;
    // The highlight under the mouse when the page's context menu was last
    // prepared; null for none.
    virtual TOxHighlight* HighlightUnderMouse() = 0;
    // Reads the page's selection anew, then runs the step.
    virtual void RunWithFreshState(std::function<void()> step) { step(); }
    // Notes what lies under the point of a context menu, then runs the step.
    virtual void NoteContextMenuAt(const QPoint& point, std::function<void()> then)
    {
        Q_UNUSED(point);
        if (then)
            then();
    }

    // IOxHighlightPage over the highlighter; ExecuteHighlight runs the
    // page's Highlight Selection command.
    TOxHighlighterMode HighlighterMode() override;
    bool IsApplyingStoredHighlights() override;
    bool HasTextSelection() override;
    void SetDefaultStyle(int styleIndex) override;
    void ExecuteHighlight() override;
    void StopAutoMode() override;
    void StartAutoHighlight() override;
    void StartAutoErase() override;
};

// The page an object stands for: the object itself, the highlight side a
// form was given (OxAttachHighlightActionPage), or that of a browser form
// (made on first use, a child of the form); null for none.
IOxHighlightActionPage* OxHighlightActionPageOf(QObject* object);

// What the highlight side of a form asks of it.
struct TOxHighlightPageHooks {
    std::function<TOxHighlightBrowser*()> Browser;
    std::function<bool()> Complete;
    // Unset: closing once the form is gone.
    std::function<bool()> Closing;
    // Whether the page has a selection now; unset: as last read.
    std::function<bool()> HasSelection;
    // The form's own Highlight Selection command; unset: the document area's.
    std::function<void()> ExecuteHighlight;
};
// Gives a form showing a page through a highlight browser its highlight
// side (a child of the form).
IOxHighlightActionPage* OxAttachHighlightActionPage(QObject* form, TOxHighlightPageHooks hooks);

// Where a family of highlight commands finds its page and style: the
// document area's browser pages, or another area's views.
struct TOxHighlightActionScope {
    // The class a fixed target must be (the refusal names it).
    QString PageClass;
    // The objects that are pages of the family.
    std::function<bool(QObject* object)> IsPage;
    // The page when neither the fixed target nor the control is one.
    std::function<QObject*()> DefaultPage;
    // The chosen style; -1 is the eraser.
    std::function<int()> CurrentStyle;
};
const TOxHighlightActionScope& OxDocHighlightScope();
// What the commands read of a page (nothing of a null page).
TOxHighlightPageFlags OxHighlightFlagsOf(IOxHighlightActionPage* page);
// The page the commands use when their target is no page: the browser page
// shown in the main page area. Set by the document handler.
void OxSetActiveBrowserPageLookup(std::function<QObject*()> lookup);
// The document handler's current highlight style; -1 is the eraser.
int OxDocCurrentHighlightStyle();
void OxSetDocCurrentHighlightStyle(int styleIndex);

// The undo data of a highlight command: its highlight action record.
class TOxHighlightUndoData : public TOxCmdHUndoData {
public:
    ~TOxHighlightUndoData() override;
    std::unique_ptr<TOxHighlightActionInfo> Record;
};

// What the highlight commands share: the page they work on and their state.
class TOxDocCmdHBaseUndoableAction : public TOxMCUndoableAction {
    Q_OBJECT

public:
    using TOxMCUndoableAction::TOxMCUndoableAction;
    // The action's fixed page, else the control when it is a page, else
    // the page holding the control, else the active browser page.
    QObject* GetBrowserForm(QObject* control) const;
    // Only a page of the scope (or null); raises for any other object.
    void SetBrowserTarget(QObject* page);
    TOxHighlightPageFlags PageFlags(QObject* control) const;
    // The document area's unless set; the scope outlives the action.
    void SetScope(const TOxHighlightActionScope& scope) { FScope = &scope; }
    const TOxHighlightActionScope& Scope() const { return *FScope; }

protected:
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
    // The highlight under the mouse on the page of the target, with its
    // highlighter; null without either.
    TOxHighlight* UnderMouse(QObject* target, TOxHighlighter*& highlighter) const;
    // Records a finished change for undo under the caption.
    void Record(std::unique_ptr<TOxHighlightActionInfo> record, const QString& caption);
    void ApplyState(TOxHighlightActionKind kind, QObject* target, bool autoHighlight = true);

private:
    const TOxHighlightActionScope* FScope = &OxDocHighlightScope();
};

class TOxDocCmdHHighlight : public TOxDocCmdHBaseUndoableAction {
    Q_OBJECT

public:
    using TOxDocCmdHBaseUndoableAction::TOxDocCmdHBaseUndoableAction;
    // Without a selection a click switches the auto modes.
    bool AutoHighlight = true;
    int GetCaptionId() const override { return FCaptionId; }

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;

private:
    int FCaptionId = 0;
};

class TOxDocCmdHDeleteHighlight : public TOxDocCmdHBaseUndoableAction {
    Q_OBJECT

public:
    using TOxDocCmdHBaseUndoableAction::TOxDocCmdHBaseUndoableAction;
    int GetCaptionId() const override { return 799; }

protected:
    void DoUpdate(QObject* target) override { ApplyState(hakDeleteHighlight, target); }
    void DoExecute(QObject* target) override;
};

class TOxDocCmdHDeleteAnn : public TOxDocCmdHBaseUndoableAction {
    Q_OBJECT

public:
    using TOxDocCmdHBaseUndoableAction::TOxDocCmdHBaseUndoableAction;
    int GetCaptionId() const override { return 801; }

protected:
    void DoUpdate(QObject* target) override { ApplyState(hakDeleteAnnotation, target); }
    void DoExecute(QObject* target) override;
};

class TOxDocCmdHEditAnnotation : public TOxDocCmdHBaseUndoableAction {
    Q_OBJECT

public:
    explicit TOxDocCmdHEditAnnotation(QObject* owner = nullptr);
    ~TOxDocCmdHEditAnnotation() override;
    int GetCaptionId() const override { return 800; }
    // One form serves every edit of the action.
    TFormEditAnnotation* Form() const { return FForm; }

protected:
    void DoUpdate(QObject* target) override { ApplyState(hakEditAnnotation, target); }
    void DoExecute(QObject* target) override;

private:
    TFormEditAnnotation* FForm;
};

enum TOxDocCmdHEmphasisActionType { eaNone, eaAll, eaCurrent };
// The type an action table names ("eaAll"); eaNone for any other text.
TOxDocCmdHEmphasisActionType OxEmphasisActionTypeOf(const QString& kind);

class TOxDocCmdHEmphasisAction : public TOxMCAction {
    Q_OBJECT

public:
    explicit TOxDocCmdHEmphasisAction(QObject* owner = nullptr, TOxDocCmdHEmphasisActionType type = eaNone);
    TOxDocCmdHEmphasisActionType ActionType;
    int GetCaptionId() const override { return 802 + int(ActionType); }
    void SetScope(const TOxHighlightActionScope& scope) { FScope = &scope; }
    const TOxHighlightActionScope& Scope() const { return *FScope; }

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;

private:
    const TOxHighlightActionScope* FScope = &OxDocHighlightScope();
};

// The page of a scope the action works on for the control (see
// GetBrowserForm); null for none.
QObject* OxScopedHighlightPage(const TOxHighlightActionScope& scope, const TOxMCAction& action, QObject* control);

// Makes the highlight command of an action of the main window's table
// (actDocHighlight ...), null for another action.
TOxMCAction* OxNewDocHighlightAction(const QString& actionClass, const QString& kind, QObject* owner);
