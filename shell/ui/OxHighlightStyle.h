#pragma once

#include "OxHighlightStyleMenu.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QMenu;

// The highlight button's image: a 16 by 16 copy whose band from (1, 12) to
// (16, 16) shows the style's colour.
QPixmap OxHighlightButtonImage(const QPixmap& image, const QColor& color);

// Fills a menu with one entry per highlight style and "Eraser", and shows
// the choice on the trigger button; the rules are TOxHStyleMenuItems'.
class TOxHStyleMenu : public QObject {
    Q_OBJECT

public:
    explicit TOxHStyleMenu(QObject* owner = nullptr);

    TOxHStyleMenuItems& Items() { return FItems; }
    // Entries of other kinds in the menu stay when the styles are rebuilt.
    void SetMenu(QMenu* menu) { FMenu = menu; }
    QMenu* Menu() const { return FMenu; }
    // The button that opens the menu; its image index is its "ImageIndex" property.
    void SetTrigger(QToolButton* trigger) { FTrigger = trigger; }
    QToolButton* Trigger() const { return FTrigger; }
    // The picture of an image index (trigger and eraser).
    std::function<QIcon(int image)> ImageForIndex;

    void LoadStyles(const QList<TOxHighlightStyle>& styles);
    void ClearStyles();
    // Whether an action of the menu is one of the style entries.
    static bool IsStyleEntry(const QAction* action);

private:
    int TriggerImage() const;
    void SetTriggerImage(int image);

    TOxHStyleMenuItems FItems;
    QPointer<QMenu> FMenu;
    QPointer<QToolButton> FTrigger;
};

// A toolbar button that can be kept drawn pressed; bound to its action's
// check mark.
class TOxBarButton : public QToolButton {
    Q_OBJECT

public:
    explicit TOxBarButton(QWidget* parent = nullptr);

    // With an action, takes its check mark first.
    bool GetForceDown();
    void SetForceDown(bool forceDown);
    void SetAction(QAction* action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QAction> FAction;
    bool FForceDown = false;
};
