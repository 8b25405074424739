/*
 * Runs a top-level window that hosts one HTML editor, which a registered factory makes, and
 * surrounds it with menus, a toolbar, an address box and a status bar. The constructor builds the
 * bars first, then calls the factory and passes the result to SetEditor, whose callbacks use the
 * font boxes and the zoom button. Commands travel from an action to the editor by command name,
 * while enabled and checked states come back by polling the editor. Closing asks the editor for
 * consent, saves the layout, and detaches the editor before closing it. The factory has to be set
 * before a window is constructed, otherwise that window starts without an editor.
 */
#include "OxFormFloatingHtmlEditor.h"

#include "OxDMGlobalSettings.h"
#include "OxFormPersistence.h"
#include "OxLocalize.h"
#include "OxMainActionTable.h"
#include "OxMainActions.h"
#include "OxUAppServices.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUDocCmdHViews.h"
#include "OxUMainCmdHActions.h"
#include "OxUToolsPath.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The function-local static is constructed on first use, so registration does not depend on the
// start-up order of source files. It returns a reference so the setter can assign to it, and it is
// empty until then, which is why the constructor tests it before calling.
std::function<IOxHtmlEditorForm*(QWidget*)>& EditorFactory()
{
    static std::function<IOxHtmlEditorForm*(QWidget*)> factory;
    return factory;
}

// Each entry turns null by itself when its window is destroyed. Null entries stay in the list
// until the next add or remove, so readers must skip them.
QList<QPointer<QWidget>>& FloatingWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// Before the application services exist this answers false, so their absence does not count as
// exiting.
bool IsExiting()
{
    return AppServices() && AppServices()->IsExiting();
}

// One row of the command table. Name is the key under which menus and toolbar find the action, and
// Command is the text handed to the editor. A CaptionId of 0 leaves the caption out of
// localisation, and an empty Shortcut sets none.
struct TCommandDef {
    const char* Name;
    const char* Caption;
    int CaptionId;
    const char* Command;
    const char* Shortcut;
};

// The window's commands, each forwarded to the editor's handler of the same command.
// clang-format off
const TCommandDef Commands[] = {
    { "actSaveAs", "Save &As...", 713, "SaveAs", "" },
    { "actSave", "&Save", 712, "Save", "Ctrl+S" },
    { "actUndo", "&Undo", 699, "Undo", "Ctrl+Z" },
    { "actRedo", "&Redo", 700, "Redo", "Ctrl+Y" },
    { "actBold", "&Bold", 1474, "Bold", "" },
    { "actItalic", "&Italic", 1475, "Italic", "" },
    { "actUnderline", "Underline", 1476, "Underline", "" },
    { "actDelete", "&Delete", 747, "Delete", "" },
    { "actAlignLeft", "Align Left", 1478, "AlignLeft", "" },
    { "actAlignCenter", "Align Center", 1479, "AlignCenter", "" },
    { "actAlignRight", "Align Right", 1480, "AlignRight", "" },
    { "actIndent", "Indent", 1481, "Indent", "" },
    { "actOutdent", "Outdent", 1482, "Outdent", "" },
    { "actBulletList", "Bullet List", 1483, "BulletList", "" },
    { "actNumberedList", "Numbered List", 1484, "NumberedList", "" },
    { "actInsertHyperlink", "Hyperlink", 1485, "InsertHyperlink", "" },
    { "actInsertPicture", "Picture", 1486, "InsertPicture", "" },
    { "actInsertHR", "Horizontal Line", 1487, "InsertHR", "" },
    { "actFormatFont", "Font", 1488, "FormatFont", "" },
    { "actSubscript", "Subscript", 1489, "Subscript", "" },
    { "actSuperscript", "Superscript", 1490, "Superscript", "" },
    { "actStrikeThrough", "Strikethrough", 1477, "StrikeThrough", "" },
    { "actFontName", "Font Name", 1491, "FontName", "" },
    { "actFontSize", "Font Size", 1492, "FontSize", "" },
    { "actTextColor", "Text Color", 1493, "TextColor", "" },
    { "actTextBackgroundColor", "Text Background Color", 1494, "TextBackgroundColor", "" },
    { "actPrint", "&Print...", 694, "Print", "Ctrl+P" },
    { "actPrintPreview", "Print Pre&view", 695, "PrintPreview", "" },
    { "actPageSetup", "Page Set&up...", 693, "PageSetup", "" },
    { "actCut", "Cu&t", 718, "Cut", "Ctrl+X" },
    { "actCopy", "&Copy", 719, "Copy", "Ctrl+C" },
    { "actPaste", "&Paste", 745, "Paste", "Ctrl+V" },
    { "actFindOnPage", "Find On Page", 0, "FindOnPage", "" },
};
// clang-format on

const int ZoomSteps[] = { 400, 200, 150, 125, 100, 75, 50 };

} // namespace

// Restoring and saving both build the path from these two names, so changing either one leaves
// previously saved bar layouts unread.
const QString TFormFloatingHtmlEditor::LayoutFolderName = QStringLiteral("FormFloatingHtmlEditor");
const QString TFormFloatingHtmlEditor::LayoutFileName = QStringLiteral("BarManager.ini");

// Replacing the factory affects windows constructed afterwards; existing ones keep their editor,
// because the constructor is the one place that calls it.
void OxSetHtmlEditorFactory(std::function<IOxHtmlEditorForm*(QWidget* owner)> factory)
{
    EditorFactory() = std::move(factory);
}

// Returns a copy, so a caller may close windows while looping over it without disturbing the loop.
// The copied pointers are plain ones and do not turn null when a window is deleted.
QList<QWidget*> OxFloatingWindows()
{
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : FloatingWindows())
        if (window)
            windows << window.data();
    return windows;
}

// Clears out entries of destroyed windows before appending. It does not look for duplicates, so a
// window should be added once; removal drops every entry for it.
void OxAddFloatingWindow(QWidget* window)
{
    FloatingWindows().removeAll(nullptr);
    FloatingWindows() << window;
}

namespace {

// Called when the window closes and again from its destructor, which covers a window deleted
// without being closed. The second call finds nothing to remove and does no harm.
void RemoveFloatingWindow(QWidget* window)
{
    FloatingWindows().removeAll(window);
    FloatingWindows().removeAll(nullptr);
}

} // namespace

// An empty settingsFolder selects the application's data folder. BuildBars must come before
// SetEditor, since the editor may use the font boxes and the zoom button through its callbacks as
// soon as it is attached.
TFormFloatingHtmlEditor::TFormFloatingHtmlEditor(const QString& settingsFolder)
    : FSettingsFolder(settingsFolder.isEmpty() ? gAppDataBaseDir : settingsFolder)
    , FBars(new QMainWindow(nullptr, Qt::Widget))
{
    setObjectName(QStringLiteral("FormFloatingHtmlEditor"));
    // A window of its own with a task-bar entry, whatever the main window does.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // An accepted close deletes the window, so code that keeps a pointer to it beyond the current
    // call should hold a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FBars->setObjectName(QStringLiteral("dxBarManager"));
    // QMainWindow gives itself the window flag even when constructed with Qt::Widget. Reparenting
    // through this overload clears the window type, so the bars sit inside this form and do not
    // float as a second window.
    FBars->setParent(this);
    layout->addWidget(FBars);
    BuildBars();
    resize(692, 466);
    OxAddFloatingWindow(this);
    // The window's placement lives in the application settings, under the
    // layouts' key.
    FPlacement = new TOxFormPersistence(this);
    if (TDMLocators* locators = TDMLocators::Instance()) {
        QString path = JoinPath(locators->LayoutsLocator->GetFullPath(), QStringLiteral("FormFloatingHtmlEditor"));
        // Strips every leading separator, so the key is relative to the store: "//Layouts/X"
        // becomes "Layouts/X".
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        FPlacement->KeyPath = path;
        FPlacement->SetXmlStore(locators->AppSettingsXmlStore);
    }
    // The factory receives this window as the owner. If it returns null the window still opens,
    // and UpdateActions keeps the editor commands disabled.
    if (EditorFactory())
        if (IOxHtmlEditorForm* editor = EditorFactory()(this))
            SetEditor(editor);
    // The editor's handlers decide what is enabled; asked while idle.
    auto* updates = new QTimer(this);
    connect(updates, &QTimer::timeout, this, &TFormFloatingHtmlEditor::UpdateActions);
    // A toolbar button can lag behind the editor by about 300 ms; menus avoid this by calling
    // UpdateActions as they open. The timer is a child of the window and ends with it.
    updates->start(300);
}

// After a normal close the editor is already detached and the branch is skipped. It serves a
// window deleted without a close event, where the callbacks must be cleared before CloseEditor so
// that the editor cannot call into a half-destroyed window.
TFormFloatingHtmlEditor::~TFormFloatingHtmlEditor()
{
    RemoveFloatingWindow(this);
    if (IOxHtmlEditorForm* editor = Editor()) {
        DetachEditor();
        editor->CloseEditor();
    }
}

// Creates an action and registers it under its name. With an empty command nothing is connected,
// and the caller wires the trigger itself, as Close and the zoom entries do. Names must be unique,
// since a repeated name replaces the earlier entry in FActions.
QAction* TFormFloatingHtmlEditor::AddCommand(
    const QString& name, const QString& caption, int captionId, const QString& command, const QString& shortcut)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    static const QHash<QString, QString> icons { { QStringLiteral("actBold"), QStringLiteral("format-text-bold") },
        { QStringLiteral("actItalic"), QStringLiteral("format-text-italic") },
        { QStringLiteral("actUnderline"), QStringLiteral("format-text-underline") },
        { QStringLiteral("actAlignLeft"), QStringLiteral("format-justify-left") },
        { QStringLiteral("actAlignCenter"), QStringLiteral("format-justify-center") },
        { QStringLiteral("actAlignRight"), QStringLiteral("format-justify-right") },
        { QStringLiteral("actNumberedList"), QStringLiteral("format-list-ordered") },
        { QStringLiteral("actBulletList"), QStringLiteral("format-list-unordered") },
        { QStringLiteral("actOutdent"), QStringLiteral("format-indent-less") },
        { QStringLiteral("actIndent"), QStringLiteral("format-indent-more") },
        { QStringLiteral("actTextColor"), QStringLiteral("format-text-color") },
        { QStringLiteral("actInsertHyperlink"), QStringLiteral("insert-link") },
        { QStringLiteral("actInsertPicture"), QStringLiteral("insert-image") },
        { QStringLiteral("actSave"), QStringLiteral("document-save") },
        { QStringLiteral("actCut"), QStringLiteral("edit-cut") },
        { QStringLiteral("actCopy"), QStringLiteral("edit-copy") },
        { QStringLiteral("actPaste"), QStringLiteral("edit-paste") },
        { QStringLiteral("actUndo"), QStringLiteral("edit-undo") },
        { QStringLiteral("actRedo"), QStringLiteral("edit-redo") } };
    if (icons.contains(name))
        action->setIcon(OxActionIcon(icons.value(name)));
    // Adding the action to the window itself keeps its shortcut working whether or not a menu or
    // toolbar also shows it.
    addAction(action);
    FActions.insert(name, action);
    if (captionId > 0)
        FCaptionIds.insert(action, captionId);
    if (!command.isEmpty()) {
        FCommands.insert(action, command);
        connect(action, &QAction::triggered, this, [this, command] {
            if (FClosingDown || !Editor())
                return;
            FEditor->ExecuteCommand(command);
        });
    }
    return action;
}

// Actions are created before menus and toolbar because those look them up by name in FActions. A
// name without an action yields a null pointer there, so a renamed command must be changed in the
// table and in the lists below.
void TFormFloatingHtmlEditor::BuildBars()
{
    for (const TCommandDef& def : Commands)
        AddCommand(QString::fromLatin1(def.Name), QString::fromLatin1(def.Caption), def.CaptionId,
            QString::fromLatin1(def.Command), QString::fromLatin1(def.Shortcut));
    QAction* close = AddCommand(QStringLiteral("actClose"), QStringLiteral("&Close"), 714, {});
    connect(close, &QAction::triggered, this, &QWidget::close);

    FZoomMenu = new QMenu(this);
    FZoomMenu->setObjectName(QStringLiteral("pumZoom"));
    // A positive percent is an absolute zoom. The negative values are markers for relative steps:
    // -1 zooms out and -2 zooms in.
    const auto addZoom = [this](const QString& name, const QString& caption, int percent, const QString& key) {
        QAction* zoom = AddCommand(name, caption, 0, {}, key);
        connect(zoom, &QAction::triggered, this, [this, percent] {
            IOxHtmlEditorForm* editor = Editor();
            if (FClosingDown || !editor)
                return;
            const int current = editor->ZoomPercent();
            // Relative steps move by 10 points and stop at 10 on the way down: from 100, -1 gives
            // 90 and -2 gives 110, while from 15, -1 gives max(10, 5) = 10. ShowZoom then reads
            // the value back from the editor, so the button shows what the editor reports.
            editor->SetZoomPercent(percent > 0 ? percent : std::max(10, current + (percent == -1 ? -10 : 10)));
            ShowZoom();
        });
        FZoomMenu->addAction(zoom);
    };
    addZoom(QStringLiteral("actOpticalZoomIn"), QStringLiteral("Zoom &In"), -2, QStringLiteral("Ctrl++"));
    addZoom(QStringLiteral("actOpticalZoomOut"), QStringLiteral("Zoom &Out"), -1, QStringLiteral("Ctrl+-"));
    FZoomMenu->addSeparator();
    for (int percent : ZoomSteps)
        addZoom(QStringLiteral("actOpticalZoom%1").arg(percent), QStringLiteral("%1%").arg(percent), percent,
            percent == 100 ? QStringLiteral("Ctrl+0") : QString());
    FZoomMenu->addSeparator();
    // Any percentage, asked in the program's dialog.
    QAction* custom = AddCommand(QStringLiteral("actOpticalZoomCustom"), QStringLiteral("&Custom..."), 0, {});
    connect(custom, &QAction::triggered, this, [this] {
        if (!FClosingDown && !IsExiting() && Editor() && OxDocForms() && OxDocForms()->ShowCustomZoom(FEditorWidget))
            ShowZoom();
    });
    FZoomMenu->addAction(custom);

    // A keyword from the editor's selection for the item it edits.
    QAction* keyword = AddCommand(QStringLiteral("actAddKeyword"), QStringLiteral("Add keyword for this item"), 0, {});
    auto* addKeyword = new TOxMainCmdHUndoableAction(mcuaAddKeyword, this);
    // Kept apart from FCommands because this command is run by the main command handler with the
    // editor's widget as its target, not by the editor's ExecuteCommand. UpdateActions therefore
    // refreshes it in a separate loop.
    FMainCommands.insert(keyword, addKeyword);
    connect(keyword, &QAction::triggered, this, [this, addKeyword] {
        if (!FClosingDown && !IsExiting() && Editor())
            addKeyword->ExecuteTarget(FEditorWidget, true);
    });

    QMenuBar* menus = FBars->menuBar();
    menus->setObjectName(QStringLiteral("MainMenu"));
    // An empty string in the list, written as {} by the callers, becomes a separator.
    const auto addMenu = [this, menus](const QString& name, const QString& caption, const QStringList& actions) {
        QMenu* menu = menus->addMenu(caption);
        menu->setObjectName(name);
        for (const QString& action : actions) {
            if (action.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(FActions.value(action));
        }
        connect(menu, &QMenu::aboutToShow, this, &TFormFloatingHtmlEditor::UpdateActions);
        return menu;
    };
    addMenu(QStringLiteral("miFile"), QStringLiteral("&File"),
        { QStringLiteral("actSave"), QStringLiteral("actSaveAs"), {}, QStringLiteral("actPageSetup"),
            QStringLiteral("actPrintPreview"), QStringLiteral("actPrint"), {}, QStringLiteral("actClose") });
    addMenu(QStringLiteral("miEdit"), QStringLiteral("&Edit"),
        { QStringLiteral("actUndo"), QStringLiteral("actRedo"), {}, QStringLiteral("actCut"), QStringLiteral("actCopy"),
            QStringLiteral("actPaste"), QStringLiteral("actDelete"), {}, QStringLiteral("actFindOnPage"), {},
            QStringLiteral("actAddKeyword") });
    addMenu(QStringLiteral("miFormat"), QStringLiteral("F&ormat"),
        { QStringLiteral("actFormatFont"), QStringLiteral("actBold"), QStringLiteral("actItalic"),
            QStringLiteral("actUnderline"), QStringLiteral("actStrikeThrough"), QStringLiteral("actSubscript"),
            QStringLiteral("actSuperscript"), {}, QStringLiteral("actTextColor"),
            QStringLiteral("actTextBackgroundColor"), {}, QStringLiteral("actAlignLeft"),
            QStringLiteral("actAlignCenter"), QStringLiteral("actAlignRight"), {}, QStringLiteral("actIndent"),
            QStringLiteral("actOutdent"), QStringLiteral("actBulletList"), QStringLiteral("actNumberedList") });
    addMenu(QStringLiteral("miInsert"), QStringLiteral("&Insert"),
        { QStringLiteral("actInsertHyperlink"), QStringLiteral("actInsertPicture"), QStringLiteral("actInsertHR") });
    QMenu* view = addMenu(QStringLiteral("miView"), QStringLiteral("&View"), {});
    QMenu* zoom = view->addMenu(QStringLiteral("&Zoom"));
    zoom->setObjectName(QStringLiteral("miZoom"));
    // The View submenu shares the same action objects as the zoom button's popup, separators
    // included. The list is copied at this point, so an entry added to FZoomMenu later would be
    // missing here.
    zoom->addActions(FZoomMenu->actions());

    QToolBar* tools = FBars->addToolBar(QStringLiteral("MainToolbar"));
    // Qt's saveState and restoreState match toolbars by object name, so renaming this one makes
    // its saved position unusable.
    tools->setObjectName(QStringLiteral("MainToolbar"));
    FFontName = new QComboBox(tools);
    FFontName->setObjectName(QStringLiteral("miFontName"));
    FFontName->setEditable(true);
    FFontName->setInsertPolicy(QComboBox::NoInsert);
    FFontName->addItems(QFontDatabase::families());
    FFontName->setMinimumContentsLength(14);
    FFontSize = new QComboBox(tools);
    FFontSize->setObjectName(QStringLiteral("miFontSize"));
    FFontSize->setEditable(true);
    FFontSize->setInsertPolicy(QComboBox::NoInsert);
    FFontSize->addItems({ QStringLiteral("1 (8 pt)"), QStringLiteral("2 (10 pt)"), QStringLiteral("3 (12 pt)"),
        QStringLiteral("4 (14 pt)"), QStringLiteral("5 (18 pt)"), QStringLiteral("6 (24 pt)"),
        QStringLiteral("7 (36 pt)") });
    // Index 2 is "3 (12 pt)", the same size FontSizeOfText falls back to for unreadable text.
    FFontSize->setCurrentIndex(2);
    // Shows where the edited item comes from; nothing is opened from it.
    auto* urlLabel = new QLabel(QStringLiteral("URL:"), tools);
    urlLabel->setObjectName(QStringLiteral("lblUrl"));
    FAddressBox = new QComboBox(tools);
    FAddressBox->setObjectName(QStringLiteral("cbUrl"));
    // An editable box can show text that is not among its items, which setEditText in
    // ShowItemAddress relies on. The read-only line edit keeps the user from typing into it.
    FAddressBox->setEditable(true);
    FAddressBox->lineEdit()->setReadOnly(true);
    FAddressBox->setInsertPolicy(QComboBox::NoInsert);
    FAddressBox->setMinimumContentsLength(24);
    FAddressBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    urlLabel->setBuddy(FAddressBox);
    tools->addWidget(urlLabel);
    tools->addWidget(FAddressBox);
    tools->addWidget(FFontName);
    tools->addWidget(FFontSize);
    for (const auto& [box, actionName] : { std::pair { FFontName, QStringLiteral("actFontName") },
             std::pair { FFontSize, QStringLiteral("actFontSize") } }) {
        // Enter in the box's text reaches both: one key applies once.
        connect(box, &QComboBox::textActivated, this, [this, actionName] { ApplyFontBox(actionName); });
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this, actionName] { ApplyFontBox(actionName); });
    }
    for (const char* name : { "actBold", "actItalic", "actUnderline", "", "actAlignLeft", "actAlignCenter",
             "actAlignRight", "", "actNumberedList", "actBulletList", "actOutdent", "actIndent", "", "actTextColor",
             "actTextBackgroundColor", "", "actInsertHyperlink", "actInsertPicture", "actInsertHR" }) {
        if (!*name)
            tools->addSeparator();
        else
            tools->addAction(FActions.value(QLatin1String(name)));
    }

    QStatusBar* status = FBars->statusBar();
    status->setObjectName(QStringLiteral("StatusBar"));
    FStatusText = new QLabel(status);
    FStatusText->setObjectName(QStringLiteral("StatusText"));
    FStatusText->setMinimumWidth(500);
    status->addWidget(FStatusText, 1);
    FZoomButton = new QToolButton(status);
    FZoomButton->setObjectName(QStringLiteral("btnOpticalZoom"));
    FZoomButton->setText(QStringLiteral("100%"));
    FZoomButton->setMinimumWidth(60);
    status->addPermanentWidget(FZoomButton);
    connect(FZoomButton, &QToolButton::clicked, this,
        [this] { FZoomMenu->popup(FZoomButton->mapToGlobal(QPoint(0, FZoomButton->height()))); });
}

// Applies localised captions by the ids recorded in AddCommand, so it has to run after BuildBars.
// Ids are narrowed to 16 bits and must fit that range. The View and Zoom menus have no id and keep
// their built-in titles.
void TFormFloatingHtmlEditor::InitializeForm()
{
    setWindowTitle(QStringLiteral("HTML Editor"));
    for (auto it = FCaptionIds.cbegin(); it != FCaptionIds.cend(); ++it)
        it.key()->setText(GetLocalizedText(quint16(it.value()), it.key()->text()));
    const QHash<QString, int> menuIds { { QStringLiteral("miFile"), 1470 }, { QStringLiteral("miEdit"), 1471 },
        { QStringLiteral("miFormat"), 1472 }, { QStringLiteral("miInsert"), 1473 } };
    for (QMenu* menu : FBars->menuBar()->findChildren<QMenu*>())
        if (menuIds.contains(menu->objectName()))
            menu->setTitle(GetLocalizedText(quint16(menuIds.value(menu->objectName())), menu->title()));
}

// Passing the current editor changes nothing, and passing null just detaches. A replaced editor is
// detached but not closed, so closing it remains the caller's task.
void TFormFloatingHtmlEditor::SetEditor(IOxHtmlEditorForm* editor)
{
    if (editor == Editor())
        return;
    if (Editor())
        DetachEditor();
    FEditor = editor;
    FEditorWidget = editor ? editor->EditorWidget() : nullptr;
    if (!editor)
        return;
    if (FEditorWidget) {
        // The main window takes ownership of its central widget, which is why DetachEditor has to
        // take it out again before the bars are destroyed.
        FBars->setCentralWidget(FEditorWidget);
        FEditorWidget->show();
    }
    TOxHtmlEditorNotifications notifications;
    notifications.FontNameChanged = [this](const QString& name) { FontNameChanged(name); };
    notifications.FontSizeChanged = [this](int size) { FontSizeChanged(size); };
    // These two callbacks run the other way round: the editor pulls the wanted font name and size
    // out of the boxes while it carries out a font command.
    notifications.FontNameWanted = [this] { return FFontName->currentText(); };
    notifications.FontSizeWanted = [this] { return FontSizeOfText(FFontSize->currentText()); };
    notifications.ZoomChanged = [this] {
        if (!FClosingDown)
            ShowZoom();
    };
    // Queued, because closing the window calls CloseEditor. A direct call would re-enter the
    // editor while it is still reporting its own closing.
    notifications.EditorClosed = [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); };
    editor->SetNotifications(notifications);
}

// Callbacks go first, as they capture this window. Taking the central widget out returns its
// ownership, so destroying FBars no longer destroys the editor's widget. The editor itself stays
// open; callers that want it closed keep its pointer beforehand.
void TFormFloatingHtmlEditor::DetachEditor()
{
    if (IOxHtmlEditorForm* editor = Editor())
        editor->SetNotifications({});
    if (FEditorWidget && FBars->centralWidget() == FEditorWidget)
        FBars->takeCentralWidget();
    FEditor = nullptr;
    FEditorWidget = nullptr;
}

// An address is found only if the relationship leads to a file item. In every other case,
// including an exception on the way, the box is emptied, so no address from an earlier item
// remains.
void TFormFloatingHtmlEditor::ShowItemAddress(const TOxRQId& relshipId)
{
    QString address;
    try {
        const auto relationship = FindRelship(relshipId);
        const auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
            address = file->GetUrl().trimmed();
    } catch (const std::exception&) {
        // The editor reports an item it cannot open; the box stays empty.
    }
    FAddressBox->setEditText(address);
    FAddressBox->setToolTip(address);
}

// Reads the number before the first space: "5 (18 pt)" gives 5 and a typed "7" gives 7. Text that
// does not start with a plain number, such as "18pt", gives 3.
int TFormFloatingHtmlEditor::FontSizeOfText(const QString& text)
{
    bool ok = false;
    const int size = text.section(u' ', 0, 0).toInt(&ok);
    return ok ? size : 3;
}

// Matches the whole name without regard to case. A font missing from the list blanks the box.
// Setting the index from code does not emit textActivated, so the change is not sent back to the
// editor as a command.
void TFormFloatingHtmlEditor::FontNameChanged(const QString& name)
{
    FFontName->setCurrentIndex(FFontName->findText(name, Qt::MatchFixedString));
    if (FFontName->currentIndex() < 0)
        FFontName->setEditText(QString());
}

// Compares the leading numbers, so size 5 selects "5 (18 pt)" at index 4. A size with no matching
// entry leaves the box as it was.
void TFormFloatingHtmlEditor::FontSizeChanged(int size)
{
    for (int i = FFontSize->count() - 1; i >= 0; --i)
        if (FontSizeOfText(FFontSize->itemText(i)) == size) {
            FFontSize->setCurrentIndex(i);
            return;
        }
}

// The first of the two Enter signals records the action name, and the second finds it there and
// returns. The zero timer removes it on the next pass of the event loop, so a later Enter works
// again. Names are held separately, so the font box never blocks the size box.
void TFormFloatingHtmlEditor::ApplyFontBox(const QString& actionName)
{
    if (FClosingDown || IsExiting() || FApplyingBoxes.contains(actionName))
        return;
    FApplyingBoxes << actionName;
    QTimer::singleShot(0, this, [this, actionName] { FApplyingBoxes.remove(actionName); });
    // The editor reads the box through its font-wanted notification while
    // the action's flag says the value comes from the box.
    QAction* action = FActions.value(actionName);
    action->setData(1);
    // trigger() runs the connected command before it returns, so the flag has to be set before
    // this line and can be reset right after it.
    action->trigger();
    action->setData(0);
}

// With no editor, or while closing, everything bound to the editor is disabled and unchecked.
// Changing the checked state emits toggled, not triggered, so a refresh never executes a command.
void TFormFloatingHtmlEditor::UpdateActions()
{
    IOxHtmlEditorForm* editor = Editor();
    for (auto it = FCommands.cbegin(); it != FCommands.cend(); ++it) {
        bool checked = false;
        const bool enabled = !FClosingDown && editor && editor->UpdateCommand(it.value(), checked);
        it.key()->setEnabled(enabled);
        // An action becomes checkable the first time the editor reports it checked and stays so
        // afterwards. Commands such as Save that are not reported checked remain plain buttons.
        // This precedes setChecked because only a checkable action can show a check.
        it.key()->setCheckable(checked || it.key()->isCheckable());
        it.key()->setChecked(checked);
    }
    for (auto it = FMainCommands.cbegin(); it != FMainCommands.cend(); ++it) {
        const bool usable = !FClosingDown && !IsExiting() && editor;
        // The target has to be updated before GetEnabled is read below, or the answer would
        // describe the previous state.
        if (usable)
            it.value()->UpdateTarget(FEditorWidget);
        it.key()->setEnabled(usable && it.value()->GetEnabled());
    }
}

// Only "%1" is replaced and the last percent sign stays, so 125 is shown as "125%". Without an
// editor the button keeps its previous text.
void TFormFloatingHtmlEditor::ShowZoom()
{
    if (IOxHtmlEditorForm* editor = Editor())
        FZoomButton->setText(QStringLiteral("%1%").arg(editor->ZoomPercent()));
}

QString TFormFloatingHtmlEditor::LayoutPath() const
{
    return TOxBarLayoutFile(JoinPath(FSettingsFolder, LayoutFolderName), LayoutFileName).Path();
}

// Show events also arrive when a hidden window reappears. The flag limits restoring to the first
// one, so later ones do not undo what the user has moved, and it is set before the work so that a
// nested show event returns early.
void TFormFloatingHtmlEditor::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (FLayoutRestored)
        return;
    FLayoutRestored = true;
    FPlacement->RestorePlacement();
    // A missing or unreadable layout leaves the bars as built.
    const QByteArray state = TOxBarLayoutFile(JoinPath(FSettingsFolder, LayoutFolderName), LayoutFileName).Load();
    // restoreState rejects data saved under a different LayoutVersion and leaves the bars as
    // built.
    if (!state.isEmpty())
        FBars->restoreState(state, TOxBarLayoutFile::LayoutVersion);
}

// Placement is saved before the folder is checked, so a folder that cannot be created costs only
// the state of the bars.
void TFormFloatingHtmlEditor::SaveLayout()
{
    FPlacement->SavePlacement();
    const QString folder = JoinPath(FSettingsFolder, LayoutFolderName);
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        DebugLog(QStringLiteral("TFormFloatingHtmlEditor: Error creating directory ") + folder, 4);
        return;
    }
    TOxBarLayoutFile(folder, LayoutFileName).Save(FBars->saveState(TOxBarLayoutFile::LayoutVersion));
}

// A refusal from the editor leaves the window open and unchanged, which is why FClosingDown is set
// only after the query. From then on actions and zoom callbacks do nothing. The layout is saved
// while the editor is still attached, and detaching comes before CloseEditor so its notifications
// no longer reach this window.
void TFormFloatingHtmlEditor::closeEvent(QCloseEvent* event)
{
    if (FClosingDown) {
        event->accept();
        return;
    }
    if (IOxHtmlEditorForm* editor = Editor(); editor && !editor->EditorCloseQuery()) {
        event->ignore();
        return;
    }
    FClosingDown = true;
    RemoveFloatingWindow(this);
    SaveLayout();
    if (IOxHtmlEditorForm* editor = Editor()) {
        DetachEditor();
        editor->CloseEditor();
    }
    TFormOxBase::closeEvent(event);
    // Repeated after the base class has handled the event, so the close goes through whatever the
    // base left in it.
    event->accept();
}

// Returns null while the program exits. The title and address are filled in after OpenRelship,
// because the caption is that of the opened item. Without an editor the window is still shown and
// returned, and it deletes itself when closed.
TFormFloatingHtmlEditor* OpenItemInFloatingHtmlEditor(const TOxRQId& relshipId)
{
    if (IsExiting())
        return nullptr;
    auto* window = TFormOxBase::Create<TFormFloatingHtmlEditor>();
    window->show();
    if (IOxHtmlEditorForm* editor = window->Editor()) {
        editor->OpenRelship(relshipId);
        window->setWindowTitle(editor->EditorCaption());
        window->ShowItemAddress(relshipId);
    }
    return window;
}
#include "moc_OxFormFloatingHtmlEditor.cpp"
