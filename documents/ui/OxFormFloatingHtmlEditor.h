#pragma once

#include "OxFormBase.h"
#include "OxHtmlEditorForm.h"
#include "OxUMainCmdH.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QToolButton;
class TOxFormPersistence;
class TOxMCAction;

// Makes the HTML editor form a floating editor hosts (set by the program).
void OxSetHtmlEditorFactory(std::function<IOxHtmlEditorForm*(QWidget* owner)> factory);

// A window of its own that hosts one HTML editor form and gives it menus,
// a toolbar with font name and size boxes, and a status bar with the zoom;
// its commands go to the editor's own handlers.
class TFormFloatingHtmlEditor : public TFormOxBase, public IOxCmdHForm {
    Q_OBJECT

public:
    // The main commands of the window (its editor the target) are the
    // document handler's, never those of the main window's active page.
    TOxCmdHandlerKind OwningCmdHandler() const override { return chkDocument; }

    // The layout's file, in this folder beside the application settings.
    static const QString LayoutFolderName;
    static const QString LayoutFileName;

    // The folder holding the application settings file; the program's data
    // folder when empty. With an editor factory set, makes its editor.
    explicit TFormFloatingHtmlEditor(const QString& settingsFolder = {});
    ~TFormFloatingHtmlEditor() override;

    void SetEditor(IOxHtmlEditorForm* editor);
    IOxHtmlEditorForm* Editor() const { return FEditorWidget ? FEditor : nullptr; }
    // Runs each action's update through the editor.
    void UpdateActions();
    QAction* Action(const QString& name) const { return FActions.value(name); }
    QComboBox* FontNameBox() const { return FFontName; }
    QComboBox* FontSizeBox() const { return FFontSize; }
    // The address box "URL:": the edited item's address, for reading only.
    QComboBox* AddressBox() const { return FAddressBox; }
    // Shows the address of the relationship's item (empty without one).
    void ShowItemAddress(const TOxRQId& relshipId);
    QMainWindow* Bars() const { return FBars; }
    QString LayoutPath() const;

    // The leading number of a size box text ("5 (18 pt)" gives 5), 3 when
    // there is none.
    static int FontSizeOfText(const QString& text);

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override { close(); }

private:
    void BuildBars();
    QAction* AddCommand(const QString& name, const QString& caption, int captionId, const QString& command,
        const QString& shortcut = {});
    void DetachEditor();
    void FontNameChanged(const QString& name);
    void FontSizeChanged(int size);
    void ApplyFontBox(const QString& actionName);
    void ShowZoom();
    void SaveLayout();

    QString FSettingsFolder;
    TOxFormPersistence* FPlacement;
    QMainWindow* FBars;
    QComboBox* FFontName;
    QComboBox* FFontSize;
    QComboBox* FAddressBox;
    QToolButton* FZoomButton;
    QLabel* FStatusText;
    QMenu* FZoomMenu;
    IOxHtmlEditorForm* FEditor = nullptr;
    QPointer<QWidget> FEditorWidget;
    QHash<QString, QAction*> FActions;
    QHash<QAction*, QString> FCommands;
    QHash<QAction*, int> FCaptionIds;
    // Main commands with this window's editor as their target.
    QHash<QAction*, TOxMCAction*> FMainCommands;
    bool FClosingDown = false;
    bool FLayoutRestored = false;
    // The font boxes applied in this turn of the event loop.
    QSet<QString> FApplyingBoxes;
};

// Opens the relationship's item in a new floating editor; answers the window.
TFormFloatingHtmlEditor* OpenItemInFloatingHtmlEditor(const TOxRQId& relshipId);
// The floating windows (browsers and editors) open now.
QList<QWidget*> OxFloatingWindows();
void OxAddFloatingWindow(QWidget* window);
