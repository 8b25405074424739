#pragma once

#include "OxFormBase.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class QMenu;
class QToolButton;
class TFormEmail;
class TOxHStyleMenu;
class TOxHighlightStyleRouter;
class TOxMCAction;

// An e-mail view in a window of its own, with its own task-bar entry: a
// menu bar (hidden at start), the "Standard" toolbar with the highlight
// button and its style menu, a status bar with the zoom button, and the
// body's context menu. Its commands act on its own view; activating the
// window makes its style menu's choice the e-mail handler's.
class TFormFloatingEmail : public TFormOxBase {
    Q_OBJECT

public:
    // The highlight button's image for a style (redrawn in the style's
    // colour) and for the eraser.
    static constexpr int StyleImage = 103;
    static constexpr int EraserImage = 104;

    explicit TFormFloatingEmail(QWidget* parent = nullptr);
    ~TFormFloatingEmail() override;

    TFormEmail* EmailView() const { return FView; }
    // Detaches the view shown and attaches the new one (or none).
    void SetView(TFormEmail* view);

    QAction* Action(const QString& name) const { return FActions.value(name); }
    TOxMCAction* Command(const QString& name) const;
    QMenu* BrowserPopup() const { return FBrowserPopup; }
    QMenu* ZoomMenu() const { return FZoomMenu; }
    QToolButton* ZoomButton() const { return FZoomButton; }
    QToolButton* HighlightButton() const;
    TOxHStyleMenu* StyleMenu() const { return FStyleMenu; }
    QMainWindow* Bars() const { return FBars; }
    // The style image as last drawn.
    QPixmap StyleImagePixmap() const { return FStyleImage; }
    bool IsClosingDown() const { return FClosingDown; }

    // Asks every command for its state.
    void UpdateActions();
    // What activating the window does (the handler's style, the button's image).
    void Activated();

    std::function<void(TFormFloatingEmail* sender)> OnClosed;

protected:
    void InitializeForm() override;
    void FormClose() override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* AddAction(const QString& name, const QString& caption, const QString& icon = {});
    void BindCommand(QAction* action, TOxMCAction* command);
    void BuildActions();
    void BuildBars();
    void AttachView(TFormEmail* view);
    void DetachView();
    void StyleChanged(int styleIndex);
    void DrawStyleImage(int styleIndex);
    QIcon ImageForIndex(int image) const;
    bool Silent() const;

    QPointer<TFormEmail> FView;
    QMainWindow* FBars = nullptr;
    QHash<QString, QAction*> FActions;
    QHash<QString, TOxMCAction*> FCommands;
    QMenu* FBrowserPopup = nullptr;
    QMenu* FZoomMenu = nullptr;
    QToolButton* FZoomButton = nullptr;
    TOxHStyleMenu* FStyleMenu = nullptr;
    std::unique_ptr<TOxHighlightStyleRouter> FStyleRouter;
    QPixmap FStyleImage;
    bool FClosingDown = false;
    bool FStylesLoaded = false;
};
