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
    // The view docked in the active tab of a page control (0 main, 1
    // auxiliary); null for another form or index.
    TFormEmail* GetEmailPage(int pageControl) const;
    // The view holding the control (the control itself when it is one).
    static TFormEmail* GetEmailForm(QObject* control);
    // The view the window's page commands reach (the main handler's way):
    // the focused one, else the one in front when no other handler's
    // control has the focus; null when they go elsewhere.
    TFormEmail* CommandView() const;
    // Closes the views of the items without asking.
    void CloseViews(const TOxRQIdList& itemIds);
    // Asks the floating windows from the last; stops at the first refusal.
    bool CloseQuery();
    void CloseAll();

private:
    void WireEmailForm(TFormEmail* view);
    void WireMainWindow();

    QPointer<TOxEmailCmdH> FHandler;
    QList<QPointer<TFormFloatingEmail>> FFloating;
    QList<QPointer<TFormEmail>> FTabbed;
};
