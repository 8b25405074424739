#pragma once

#include "OxCvInclude.h"
#include "OxUObserverChangeCtlr.h"

#include <QString>

#include <functional>

// The facts the header strip shows about an item.
struct TOxMetaDataTexts {
    QString Title;
    QString Categories;
    QString Url;
    QString UrlLabel;
    QString FileType;
    QString Author;
    QString Description;
};

// The strip's captions and hints made from the texts. Captions have each "&"
// doubled (the URL label excepted); the URL's caption is shortened by the
// widget, which knows its width.
struct TOxMetaDataDisplay {
    QString Title;
    QString Categories;
    QString CategoriesHint;
    QString Author;
    QString AuthorHint;
    QString Description;
    QString DescriptionHint;
    QString FileType;
    QString UrlLabel;
    QString Url;
    // 20 pixels with a URL, else 1.
    int UrlRowHeight = 1;
    bool FileTypeShown = false;
};

TOxMetaDataDisplay OxMetaDataDisplay(const TOxMetaDataTexts& texts);

// The texts of the focused relationship and the To item it leads to; empty
// when either is missing. Goes through the command layer's look-ups.
TOxMetaDataTexts OxLoadMetaDataTexts(const TOxRQId& relshipRQId, TOxRQId& itemRQId);

// The state of the header strip: focused mode (the texts come from the
// focused relationship) and reload pending (asked for while the strip could
// not be seen). A direct fill leaves focused mode, so that a stale pending
// reload never overwrites it.
class TOxMetaData {
public:
    // Whether the strip can be seen: it can take focus and its holder is
    // higher than 0 pixels.
    std::function<bool()> CanShow;
    // Shows what was made; the widget's whole part of a fill.
    std::function<void(const TOxMetaDataDisplay&)> OnShow;

    void SetRelship(const TOxRQId& relshipRQId);
    void SetDisplayedInfo(const TOxMetaDataTexts& texts);
    void ClearFields();
    void ReloadIfPending();
    void RequestReload();
    void MarkReloadPending() { FReloadPending = true; }
    // Everything that goes wrong is swallowed: the strip shows what was made.
    void Reload();

    bool IsFocusedMode() const { return FFocusedMode; }
    bool IsReloadPending() const { return FReloadPending; }
    TOxRQId GetRelshipRQId() const { return FRelshipRQId; }
    TOxRQId GetItemRQId() const { return FItemRQId; }

private:
    void Show(const TOxMetaDataTexts& texts);

    bool FFocusedMode = true;
    bool FReloadPending = false;
    TOxRQId FRelshipRQId;
    TOxRQId FItemRQId;
};

// Keeps the strip on the focused relationship and refreshes it when that
// relationship or its item changes. Subscribes on creation.
class TOxPaneMetaDataObserver : public TOxObsChangeCtlrObserver {
public:
    explicit TOxPaneMetaDataObserver(TOxMetaData* pane);
    ~TOxPaneMetaDataObserver() override;

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void EndUpdate(const QString& topic) override;
    // The pane is gone: nothing more happens.
    void SetPane(TOxMetaData* pane) { FPane = pane; }

private:
    TOxMetaData* FPane;
};

// Calls the action for each change item of the notice, a single one counting
// as a list of one.
void OxForEachChangeItem(TOxObsChangeObject* change, const std::function<void(const TOxChangeItem&)>& action);
