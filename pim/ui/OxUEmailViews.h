#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QPointer>

class TFormEmail;
class TFormFloatingEmail;
class TOxEmailCmdH;

// The e-mail handler's views: floating windows in the order they opened
// (searched from the last), tabbed views in the main window's page areas.
class TOxEmailViews {
public:
    explicit TOxEmailViews(TOxEmailCmdH& handler);
    ~TOxEmailViews();

    // -1 when no floating window shows the item.
    int FindFloatingView(const TOxRQId& itemRQId) const;
    QList<TFormFloatingEmail*> FloatingViews() const;
    TFormEmail* FindTabbedView(const TOxRQId& itemRQId) const;
    // Closes the views of the items without asking.
    void CloseViews(const TOxRQIdList& itemIds);
    // Asks the floating windows from the last; stops at the first refusal.
    bool CloseQuery();
    void CloseAll();

private:
    QPointer<TOxEmailCmdH> FHandler;
    QList<QPointer<TFormFloatingEmail>> FFloating;
    QList<QPointer<TFormEmail>> FTabbed;
};
