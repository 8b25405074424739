#pragma once

#include "OxHighlightActionRules.h"
#include "OxHighlightStyleMenu.h"
#include "OxUBaseCmdH.h"
#include "OxUMCActions.h"

#include <QPointer>

#include <functional>
#include <memory>

class TFormEditAnnotation;
class TFormBrowser;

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

// The page an object stands for: the object itself, or the highlight side
// of a browser form (made on first use, a child of the form); null for none.
IOxHighlightActionPage* OxHighlightActionPageOf(QObject* object);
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
    // Only a browser page (or null); raises for any other object.
    void SetBrowserTarget(QObject* page);
    TOxHighlightPageFlags PageFlags(QObject* control) const;

protected:
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
    // The highlight under the mouse on the page of the target, with its
    // highlighter; null without either.
    TOxHighlight* UnderMouse(QObject* target, TOxHighlighter*& highlighter) const;
    // Records a finished change for undo under the caption.
    void Record(std::unique_ptr<TOxHighlightActionInfo> record, const QString& caption);
    void ApplyState(TOxHighlightActionKind kind, QObject* target, bool autoHighlight = true);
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

class TOxDocCmdHEmphasisAction : public TOxMCAction {
    Q_OBJECT

public:
    explicit TOxDocCmdHEmphasisAction(QObject* owner = nullptr, TOxDocCmdHEmphasisActionType type = eaNone);
    TOxDocCmdHEmphasisActionType ActionType;
    int GetCaptionId() const override { return 802 + int(ActionType); }

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
};

// Makes the highlight command of an action of the main window's table
// (actDocHighlight ...), null for another action.
TOxMCAction* OxNewDocHighlightAction(const QString& actionClass, const QString& kind, QObject* owner);
