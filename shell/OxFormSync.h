#pragma once

#include "OxCvInclude.h"
#include "OxUObserverChangeCtlr.h"

#include <QString>

#include <functional>

class TOxInfoSvcs;

// What the docked forms need to know of the focused relationship, looked up
// through the command layer.
struct TOxFocusedItem {
    TOxRQId RelshipRQId;
    TOxRQId ItemRQId;
    TOxInfoSvcs* InfoSvcs = nullptr;
    bool RelshipExists = false;
    bool ItemExists = false;
    QString Caption;
    // The item's own read-only flag.
    bool ReadOnlyFlag = false;
    // The current user holds the right to change the item.
    bool CanChange = false;
};

// Never raises: what cannot be found stays empty.
TOxFocusedItem OxResolveFocusedItem(const TOxRQId& relshipRQId);

// A docked form as its observer drives it; the shell's widgets implement it
// over the keyword and attribute forms.
class IOxDockedItemForm {
public:
    virtual ~IOxDockedItemForm() = default;
    virtual TOxRQId GetRelshipRQId() const = 0;
    virtual TOxRQId GetItemRQId() const = 0;
    // Visible and enabled: work for a form that cannot be seen waits.
    virtual bool CanFocus() const = 0;
    virtual bool IsModified() = 0;
    // Writes the unsaved edits to the shown item; raises when that fails.
    virtual void StoreChanges() = 0;
    virtual void SetRelship(const TOxFocusedItem& focused) = 0;
    virtual void ScheduleRefresh() = 0;
    virtual void ScheduleExpandAll() = 0;
    virtual QString GetCaption() const = 0;
};

// Keeps a docked form on the focused relationship and refreshes it when a
// change concerns its item, postponing the work while a change batch is open
// or the form cannot be seen; the most recent focus wins.
class TOxDockedFormObserver : public TOxObsChangeCtlrObserver {
public:
    TOxDockedFormObserver() = default;
    ~TOxDockedFormObserver() override;

    // Not owned; null detaches (the form went).
    void SetForm(IOxDockedItemForm* form) { FForm = form; }
    IOxDockedItemForm* GetForm() const { return FForm; }
    // Subscribes to the focused relationship and to stored changes.
    void Subscribe();

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void EndUpdate(const QString& topic) override;
    // Outside a change batch, runs postponed work even while the form cannot
    // be seen (its page is being activated).
    void UpdateIfPending();

    bool IsFocusPending() const { return FFocusPending; }
    bool IsRefreshPending() const { return FRefreshPending; }
    TOxRQId GetPendingRQId() const { return FPendingRQId; }

    // The title strip above the auxiliary page control; unset when there is none.
    std::function<void(const QString& title)> SetTitle;
    // Whether the form's page is the active page of the auxiliary control.
    std::function<bool()> IsPageActive;
    // Reports an error that cannot go back to the one who caused it.
    std::function<void(const QString& message)> OnError;

protected:
    virtual void FocusChanged(const TOxRQId& relshipRQId) = 0;
    virtual bool Concerns(const TOxChangeItem& change) const = 0;
    virtual void ContentChanged(const TOxChangeItem& change) = 0;
    // Brings postponed work in: a pending focus first, then the refresh.
    virtual void RunPending() = 0;

    void ApplyPendingFocus();
    void ShowTitle(const QString& title);
    bool PageActive() const { return IsPageActive && IsPageActive(); }
    static QString Literal(QString text);
    static QString ReadOnlyMark();

    IOxDockedItemForm* FForm = nullptr;
    TOxRQId FPendingRQId;
    bool FFocusPending = false;
    bool FRefreshPending = false;
};

// The keyword editor's observer. A focus change first writes the editor's
// unsaved keywords to the item it shows.
class TOxItemKeywordEditFormObserver : public TOxDockedFormObserver {
public:
    // The keyword editor's title: the caption, marked read-only when the user
    // may not change the item; "&" doubled.
    static QString KeywordTitle(const TOxFocusedItem& focused);

protected:
    void FocusChanged(const TOxRQId& relshipRQId) override;
    bool Concerns(const TOxChangeItem& change) const override;
    void ContentChanged(const TOxChangeItem& change) override;
    void RunPending() override;

private:
    void Refresh();
};

// The attribute form's observer.
class TOxItemCAttribFormObserver : public TOxDockedFormObserver {
protected:
    void FocusChanged(const TOxRQId& relshipRQId) override;
    bool Concerns(const TOxChangeItem& change) const override;
    void ContentChanged(const TOxChangeItem& change) override;
    void RunPending() override;
};
