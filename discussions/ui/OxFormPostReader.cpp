/*
 * Shows one news posting in a window of its own, with header boxes, the article as a browser page
 * and a strip of attachments. ShowPosting turns a holding relationship into a posting item, points
 * FNews at the group's server, has the body fetched when it is not loaded, fills the window and
 * marks the posting read. Loading a page is asynchronous: FComplete and FHighlightPending carry
 * the state from the start of a load to DocumentLoaded. InitializeForm has to give FNews its
 * folders before a posting is shown. Commands come in through named actions that run inside Run,
 * and a timer keeps their enabled states current.
 */
#include "OxFormPostReader.h"

#include "OxBrowserHost.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormPersistence.h"
#include "OxFormPostEditor.h"
#include "OxLocalize.h"
#include "OxPaneDiscTree.h"
#include "OxUAppFolders.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDataObject.h"
#include "OxUDebugLog.h"
#include "OxUDiscAttachmentList.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscPrint.h"
#include "OxUDiscussionsUi.h"
#include "OxUEmailViewRules.h"
#include "OxUExceptions.h"
#include "OxUListDragOut.h"
#include "OxUListViewSource.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdHActions.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"
#include "OxWordsHighlightBrowser.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <tuple>

namespace {

// Asked anew at each use, so no pointer to the pane is held here. The result may be null, with no
// handler or with a handler that has no pane, and callers must test it.
TPaneDiscTree* ShownTree()
{
    TOxDiscCmdH* handler = DiscCmdH();
    return handler ? handler->TreePane() : nullptr;
}

// Without a data module the answer is false, so a reader made without one still works normally.
bool Exiting()
{
    return DM1() && DM1()->IsExiting();
}

// The printer of every reader: page setup holds until the program ends.
QPrinter& SharedPrinter()
{
    // Never destroyed: it may outlive the application object.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

} // namespace

TFormPostReader::TFormPostReader(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormPostReader"));
    // A window of its own with its own taskbar button.
    setWindowFlags(Qt::Window);
    setSizeGripEnabled(true);
    // Closing the window also ends the object, so code that holds a pointer to a reader must not
    // use it after the close has been processed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FMenu = new QMenuBar(this);
    FMenu->setObjectName(QStringLiteral("Menu"));
    layout->setMenuBar(FMenu);
    FBar = new QToolBar(this);
    FBar->setObjectName(QStringLiteral("ToolBar"));
    layout->addWidget(FBar);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("Header"));
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    const char* captions[5] = { "From:", "Reply-To:", "Date:", "Newsgroup:", "Subject:" };
    const char* names[5] = { "EdFrom", "EdReplyTo", "EdDate", "EdNewsgroup", "EdSubject" };
    // The row number doubles as the index into FBoxes, which ShowPostingItem addresses by the prb
    // constants. A change in the order of captions and names must be matched there, or a value
    // lands beside the wrong caption.
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString::fromLatin1(captions[i]), header);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        FBoxes[i] = new QLineEdit(header);
        FBoxes[i]->setObjectName(QString::fromLatin1(names[i]));
        FBoxes[i]->setReadOnly(true);
        FBoxes[i]->setFrame(false);
        label->setBuddy(FBoxes[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(FBoxes[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(header);

    FBrowser = new TOxBrowserHost(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    // Article HTML is written by strangers.
    FInterceptor = OxSecureArticleBrowser(FBrowser);
    FBrowser->OnBeforeNavigate2
        = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType type, bool, bool& cancel) {
              // The test compares with FBaseUrl, so that field must be set before a load starts.
              // Otherwise the window's own article could be taken for a foreign address and
              // cancelled.
              if (OxArticleLoadsInPlace(url, FBaseUrl))
                  return;
              // Cancelled before the second test, so a navigation that neither belongs to the
              // article nor counts as an outgoing link ends here without effect.
              cancel = true;
              if (OxArticleLinkGoesOut(url, type))
                  SendLinkOut(url);
          };
    // A link asking for a window of its own goes out as a clicked link does;
    // a window the article asks for by itself never.
    FBrowser->OnNewWindow2
        = [this](TOxBrowserHost*, QWebEnginePage::WebWindowType, const QUrl& url, bool userInitiated) {
              if (userInitiated && OxArticleLinkGoesOut(url, QWebEnginePage::NavigationTypeLinkClicked))
                  SendLinkOut(url);
          };
    // Covers loads that did not start in SetHtml as well. Until DocumentLoaded sets the flag
    // again, Find, Properties and the text sizes stay disabled.
    connect(FBrowser->View(), &QWebEngineView::loadStarted, this, [this] { FComplete = false; });
    connect(FBrowser->View(), &QWebEngineView::loadFinished, this, &TFormPostReader::DocumentLoaded);
    layout->addWidget(FBrowser, 1);

    FStrip = new QWidget(this);
    FAttachments = OxBuildPostAttachmentStrip(FStrip);
    layout->addWidget(FStrip);
    connect(FAttachments, &QListWidget::itemDoubleClicked, this, [this] {
        // Follows the rule UpdateActions uses for the menu command: exactly one attachment must be
        // selected. A double click with several selected opens none.
        if (FAttachments->selectedItems().size() == 1)
            Run([this] { OpenAttachment(); });
    });
    FXfer.SetListAttachments(this);
    FXfer.OnRenderError = [this](const std::exception& error) {
        if (!Silent())
            ShowExceptionMessage(error);
    };
    // A drag gets its formats from FXfer, the same object that serves copying to the clipboard and
    // saving, so the list has one source of data for all three.
    FDragOut = new TOxListDragOut(FAttachments, [this](TOxDataObject* data) { FXfer.SetDataFormats(data); });

    // BuildActions has to come first: BuildBars looks the actions up by name in FActions, and
    // UpdateActions expects FNavActions and FKeywordCommand to be filled.
    BuildActions();
    BuildBars();

    FPlacement = new TOxFormPersistence(this);
    if (TDMLocators* locators = TDMLocators::Instance()) {
        QString path = JoinPath(locators->LayoutsLocator->GetFullPath(), QStringLiteral("Post Reader"));
        // The key path must not begin with a separator, so all leading ones go: "/Layouts/Post
        // Reader" would become "Layouts/Post Reader".
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        FPlacement->KeyPath = path;
        FPlacement->SetXmlStore(locators->AppSettingsXmlStore);
    }
    // Medium, the middle of the sizes 0 to 4. It needs FBrowser, so it cannot move above the
    // browser's creation.
    SetTextSize(2);

    // The handler owns its readers: they go with it, before the browser
    // profile does.
    if (TOxDiscCmdH* handler = DiscCmdH())
        connect(handler, &QObject::destroyed, this, [this] {
            // The program ends with the window open: it opens there next time.
            SavePlacement();
            // Deleted at once and not through deleteLater, because at the program's end the event
            // loop may not run again. Nothing of this window may be touched after this line.
            delete this;
        });

    // The commands' states follow the focus and the page while the window shows.
    auto* timer = new QTimer(this);
    // Polling also catches changes made outside this window, such as another group chosen in the
    // tree, which UpdateActions learns of only by asking.
    connect(timer, &QTimer::timeout, this, [this] {
        if (isVisible() && !Silent())
            UpdateActions();
    });
    timer->start(300);
}

TFormPostReader::~TFormPostReader()
{
    // Set before anything is taken down, so that Silent() holds and callbacks arriving during
    // destruction return without touching half-destroyed members.
    FDestroying = true;
    FXfer.CleanupTempFiles();
}

// Prepares FNews: a lasting folder for article bodies and a temporary one for what rendering
// writes. A failure to get the first throws code 300, since bodies would have nowhere to go.
void TFormPostReader::InitializeForm()
{
    QString folder;
    if (!GetAppFolder(afkDiscussions, folder, true) || !QDir().mkpath(JoinPath(folder, QStringLiteral("newsmsgs"))))
        throw EOxCmdHException(
            QStringLiteral(
                "TFormPostReader.Create Error: Unable to determine or create folder for discussion postings."),
            300);
    FNews.SetBodyStorageLocation(JoinPath(folder, QStringLiteral("newsmsgs")));
    // The closing slash is needed: ShowPostingItem and PrintTo append the message's file name
    // straight to TempDir(), so without it the folder name and the file name would run together.
    const QString temp
        = JoinPath(gTempDirectory.isEmpty() ? QDir::tempPath() : gTempDirectory, QStringLiteral("TempAttFiles"))
        + QLatin1Char('/');
    QDir().mkpath(temp);
    FNews.RenderingStyle.SetTempDir(temp);
    FNews.ReaderVersion
        = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

// The common guard of timer, menu and browser callbacks. It is true while this window is being
// destroyed or the program is exiting, when dialogs and calls into the handler must not start.
bool TFormPostReader::Silent() const
{
    return FDestroying || Exiting();
}

// Makes an action and files it under its name in FActions, where BuildBars and UpdateActions find
// it. Names must be unique, as a second insert would replace the first. The action is also added
// to the window itself, so its shortcut works without depending on a menu or toolbar that holds
// it.
QAction* TFormPostReader::AddAction(
    const QString& name, const QString& caption, const QString& shortcut, const QString& icon)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    // The shortcut works whichever control of this window has the focus, and two open readers do
    // not compete for the same key.
    action->setShortcutContext(Qt::WindowShortcut);
    if (!icon.isEmpty())
        action->setIcon(QIcon::fromTheme(icon));
    addAction(action);
    FActions.insert(name, action);
    return action;
}

// Commands report failure by throwing, and an exception must not travel through Qt's signal
// delivery into the event loop. This is the place where it becomes a message. Commands started in
// other ways need a catch of their own.
void TFormPostReader::Run(const std::function<void()>& command)
{
    if (Silent())
        return;
    try {
        command();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TFormPostReader::BuildActions()
{
    const auto bind = [this](QAction* action, std::function<void()> command) {
        connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    };
    bind(AddAction(
             QStringLiteral("actNew"), QStringLiteral("New"), QStringLiteral("Ctrl+N"), QStringLiteral("document-new")),
        [this] { OpenEditor(false); });
    bind(AddAction(QStringLiteral("actSaveAs"), QStringLiteral("Save As..."), {}, QStringLiteral("document-save-as")),
        [this] { SaveAs(); });
    bind(AddAction(QStringLiteral("actOpenAttachment"), QStringLiteral("Open Attachment")),
        [this] { OpenAttachment(); });
    bind(AddAction(QStringLiteral("actSaveAttachments"), QStringLiteral("Save Attachments...")),
        [this] { FXfer.SaveAttachments(); });
    bind(AddAction(QStringLiteral("actPageSetup"), QStringLiteral("Page Set&up...")), [this] {
        // The dialog edits the shared printer in place, so its settings apply to the next print
        // from another reader too.
        QPageSetupDialog dialog(&SharedPrinter(), this);
        dialog.exec();
    });
    // Both print commands catch their own errors, so Run never sees a std::exception from them and
    // shows no message.
    bind(AddAction(QStringLiteral("actPrintPreview"), QStringLiteral("Print Pre&view..."), {},
             QStringLiteral("document-print-preview")),
        [this] { PrintSwallowingErrors(true); });
    bind(AddAction(QStringLiteral("actPrint"), QStringLiteral("&Print"), QStringLiteral("Ctrl+P"),
             QStringLiteral("document-print")),
        [this] { PrintSwallowingErrors(false); });
    bind(AddAction(QStringLiteral("actProperties"), QStringLiteral("Properties..."), {},
             QStringLiteral("document-properties")),
        [this] { ShowProperties(); });
    bind(AddAction(QStringLiteral("actClose"), QStringLiteral("Close"), {}, QStringLiteral("window-close")),
        [this] { close(); });
    bind(AddAction(QStringLiteral("actCopy"), QStringLiteral("Copy"), {}, QStringLiteral("edit-copy")),
        [this] { Copy(); });
    bind(AddAction(QStringLiteral("actSelectAll"), QStringLiteral("Select All"), QStringLiteral("Ctrl+A")),
        [this] { SelectAll(); });
    bind(AddAction(QStringLiteral("actFindOnPage"), QStringLiteral("Find on page..."), QStringLiteral("Ctrl+F"),
             QStringLiteral("edit-find")),
        [this] { FindOnPage(); });
    bind(AddAction(QStringLiteral("actReplyGroup"), QStringLiteral("Reply Group"), QStringLiteral("Ctrl+G"),
             QStringLiteral("mail-reply-all")),
        [this] { OpenEditor(true); });

    // The numeric value of Move is the index into FNavActions, and UpdateActions walks that array
    // from 0 to 3. The order of the rows here is free, but each of the four values must have one.
    const struct {
        TOxDiscNav Move;
        const char* Caption;
        const char* Name;
        const char* Icon;
    } moves[] = {
        { TOxDiscNav::PrevConversation, "Previous conversation", "actPrevConversation", "go-first" },
        { TOxDiscNav::NextConversation, "Next conversation", "actNextConversation", "go-last" },
        { TOxDiscNav::PrevArticle, "Previous article", "actPrevArticle", "go-previous" },
        { TOxDiscNav::NextArticle, "Next article", "actNextArticle", "go-next" },
    };
    for (const auto& m : moves) {
        QAction* action
            = AddAction(QString::fromLatin1(m.Name), QString::fromLatin1(m.Caption), {}, QString::fromLatin1(m.Icon));
        // Copied out of the row because the table is local to this method, while the lambda lives
        // as long as the action.
        const TOxDiscNav move = m.Move;
        bind(action, [this, move] { Navigate(move); });
        FNavActions[int(m.Move)] = action;
    }

    // The Size values must agree with the array in UpdateActions, which is indexed by size:
    // "actTextSizeLarge" has 3 here and stands at position 3 there. A mismatch would put the check
    // mark on the wrong entry.
    const struct {
        const char* Name;
        const char* Caption;
        int Size;
    } sizes[] = {
        { "actTextSizeLargest", "Lar&gest", 4 },
        { "actTextSizeLarge", "&Large", 3 },
        { "actTextSizeMedium", "&Medium", 2 },
        { "actTextSizeSmall", "&Small", 1 },
        { "actTextSizeSmallest", "Sm&allest", 0 },
    };
    for (const auto& row : sizes) {
        QAction* action = AddAction(QString::fromLatin1(row.Name), QString::fromLatin1(row.Caption));
        // No action group keeps the marks exclusive. A click toggles only its own mark, and
        // UpdateActions then checks the entry equal to FTextSize and unchecks the others.
        action->setCheckable(true);
        const int size = row.Size;
        bind(action, [this, size] { SetTextSize(size); });
    }

    // The main handler's command, with this window as its target.
    QAction* keyword = AddAction(QStringLiteral("actAddKeyword"), QStringLiteral("Add keyword for this item"));
    FKeywordCommand = new TOxMainCmdHUndoableAction(mcuaAddKeyword, this);
    FKeywordCommand->SetTargetComponent(this);
    connect(keyword, &QAction::triggered, this, [this] {
        if (!Silent())
            FKeywordCommand->ExecuteTarget(this, true);
    });
    // The menu entry has no state of its own. UpdateActions asks the command to look at this
    // window again, and the entry follows through this signal.
    connect(FKeywordCommand, &TOxMCAction::Changed, keyword,
        [keyword, this] { keyword->setEnabled(FKeywordCommand->GetEnabled()); });
}

void TFormPostReader::BuildBars()
{
    // Fills a menu or a toolbar from a list of action names. An empty name stands for a separator,
    // which the two kinds of widget add through different classes, hence the casts.
    const auto fill = [this](QWidget* into, const QStringList& names) {
        for (const QString& name : names) {
            if (name.isEmpty()) {
                if (auto* menu = qobject_cast<QMenu*>(into))
                    menu->addSeparator();
                else if (auto* bar = qobject_cast<QToolBar*>(into))
                    bar->addSeparator();
                continue;
            }
            // The lookup yields null for a name that AddAction never registered, so the spelling
            // in the lists below must match BuildActions exactly.
            into->addAction(FActions.value(name));
        }
    };
    const auto addMenu
        = [this, fill](QWidget* into, const QString& name, const QString& caption, const QStringList& names) {
              auto* menu = new QMenu(caption, into);
              menu->setObjectName(name);
              fill(menu, names);
              // Refreshes the states as the menu opens, so it does not show what was true up to
              // 300 ms earlier at the last timer tick.
              connect(menu, &QMenu::aboutToShow, this, &TFormPostReader::UpdateActions);
              return menu;
          };
    FMenu->addMenu(addMenu(FMenu, QStringLiteral("miFile"), QStringLiteral("&File"),
        { QStringLiteral("actNew"), QStringLiteral("actSaveAs"), {}, QStringLiteral("actOpenAttachment"),
            QStringLiteral("actSaveAttachments"), {}, QStringLiteral("actPageSetup"), QStringLiteral("actPrintPreview"),
            QStringLiteral("actPrint"), {}, QStringLiteral("actProperties"), {}, QStringLiteral("actClose") }));
    FMenu->addMenu(addMenu(FMenu, QStringLiteral("miEdit"), QStringLiteral("&Edit"),
        { QStringLiteral("actCopy"), QStringLiteral("actSelectAll"), {}, QStringLiteral("actFindOnPage") }));
    // The empty last entry puts a separator between the four moves and the Text Size submenu that
    // is added next.
    QMenu* view = addMenu(FMenu, QStringLiteral("miView"), QStringLiteral("&View"),
        { QStringLiteral("actPrevConversation"), QStringLiteral("actNextConversation"),
            QStringLiteral("actPrevArticle"), QStringLiteral("actNextArticle"), {} });
    view->addMenu(addMenu(view, QStringLiteral("miTextSize"), QStringLiteral("Text Size"),
        { QStringLiteral("actTextSizeLargest"), QStringLiteral("actTextSizeLarge"), QStringLiteral("actTextSizeMedium"),
            QStringLiteral("actTextSizeSmall"), QStringLiteral("actTextSizeSmallest") }));
    FMenu->addMenu(view);
    FMenu->addMenu(
        addMenu(FMenu, QStringLiteral("miInsert"), QStringLiteral("&Insert"), { QStringLiteral("actAddKeyword") }));
    FMenu->addMenu(
        addMenu(FMenu, QStringLiteral("miMessage"), QStringLiteral("&Message"), { QStringLiteral("actReplyGroup") }));

    fill(FBar,
        { QStringLiteral("actNew"), QStringLiteral("actReplyGroup"), {}, QStringLiteral("actPrint"),
            QStringLiteral("actCopy"), {}, QStringLiteral("actPrevConversation"), QStringLiteral("actNextConversation"),
            QStringLiteral("actPrevArticle"), QStringLiteral("actNextArticle") });

    // Our menu in place of the browser's own.
    FBrowserPopup = addMenu(this, QStringLiteral("BrowserPopup"), QString(),
        { QStringLiteral("actReplyGroup"), {}, QStringLiteral("actCopy"), QStringLiteral("actSelectAll"), {},
            QStringLiteral("actNextArticle"), QStringLiteral("actPrevArticle"), {}, QStringLiteral("actFindOnPage"),
            QStringLiteral("actProperties") });
    // With this policy the view emits a signal instead of opening its own menu. Both popups of
    // this window depend on it.
    FBrowser->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FBrowser->View(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!Silent())
            FBrowserPopup->popup(FBrowser->View()->mapToGlobal(at));
    });
    FAttachmentPopup = addMenu(this, QStringLiteral("AttachmentPopup"), QString(),
        { QStringLiteral("actOpenAttachment"), QStringLiteral("actSaveAttachments") });
    FAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FAttachments, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A scroll area reports the point in the coordinates of its viewport, so the viewport has
        // to do the mapping. Mapping through the list itself would be off by the width of its
        // frame.
        if (!Silent())
            FAttachmentPopup->popup(FAttachments->viewport()->mapToGlobal(at));
    });
}

// ---- Showing ----

void TFormPostReader::ShowPosting(const TOxRQId& relshipId)
{
    // Checked before any field changes, so this error leaves the posting shown so far, and its
    // commands, as they were.
    if (gTempDirectory.isEmpty())
        throw EOxCmdHException(QStringLiteral("OxFormPostReader: Error, gTempDirectory is not specified."), 101);
    // Handing over the posting already on show does nothing: no new load, no lost scroll position.
    // FItem is part of the test because a failed attempt empties it while FRelship keeps the new
    // value, and the next attempt must then go through.
    if (relshipId == FRelship && FItem != NullRQId)
        return;
    // From here until the item is found the window counts as showing nothing. The navigation
    // states are dropped too, since they were worked out for the former posting's place in the
    // tree.
    FItem = {};
    FNavStates.Reset();
    FRelship = relshipId;
    try {
        if (relshipId == NullRQId) {
            ClearWindow();
            UpdateActions();
            return;
        }
        const auto relationship = FindRelship(relshipId);
        if (!relationship)
            RaiseRelshipNotFound(relshipId);
        setWindowTitle(relationship->GetCaption());
        const TOxRQId itemId = relationship->GetToItemRQId();
        // Each posting gets a folder named after its entity id, so equally named attachments of
        // two postings do not overwrite each other.
        const QString folder
            = JoinPaths(gTempDirectory, { QStringLiteral("TempAttFiles"), MakeValidFileName(itemId.EntityId) });
        if (!QDir().mkpath(folder))
            throw EOxCmdHException(
                QStringLiteral("OxFormPostReader: Error creating directory \"%1\"").arg(folder), 10001);
        // Done while FXfer still has the former posting's directory. Only then is it given the new
        // one.
        FXfer.CleanupTempFiles();
        FXfer.SetAttDirectory(folder);
        // Must be set before GetPosting, which works from FItem and would otherwise look the
        // relationship up a second time.
        FItem = itemId;
        ShowPostingItem(GetPosting(false));
    } catch (...) {
        // Not shown: handing it over again must try again.
        FItem = {};
        throw;
    }
    UpdateActions();
}

// Finds the current posting's item, afresh on each call. Null comes back only when allowMissing is
// set and no relationship is assigned; an item that has vanished or is of another kind still
// throws. Because the kind is checked here, callers can cast the result to IOxCvDiscPostingItem by
// reference.
std::shared_ptr<IOxCvItem> TFormPostReader::GetPosting(bool allowMissing)
{
    const TOxRQId itemId = GetPostingItemId(allowMissing);
    if (itemId == NullRQId)
        return nullptr;
    const auto item = FindItem(itemId);
    if (!item)
        RaiseItemNotFound(itemId);
    if (!dynamic_cast<IOxCvDiscPostingItem*>(item.get()))
        throw EOxCmdHException(QStringLiteral("OxFormPostReader: Error, the item is not a discussion posting."), 301);
    return item;
}

// Returns the cached FItem, or works it out from FRelship and keeps it. Without a relationship the
// result is a null id or, when allowMissing is false, an exception with code 300.
TOxRQId TFormPostReader::GetPostingItemId(bool allowMissing)
{
    if (FRelship == NullRQId) {
        if (allowMissing)
            return {};
        throw EOxCmdHException(
            QStringLiteral("OxFormPostReader: Discussion Posting Relationship RQId is not assigned."), 300);
    }
    if (FItem == NullRQId) {
        const auto relationship = FindRelship(FRelship);
        if (!relationship)
            RaiseRelshipNotFound(FRelship);
        FItem = relationship->GetToItemRQId();
    }
    return FItem;
}

void TFormPostReader::ShowPostingItem(const std::shared_ptr<IOxCvItem>& item)
{
    // Read now and kept in a field, because the page finishes loading later, when the search's
    // opening may be over and its flag changed.
    FHighlightPending = DM1() && DM1()->OpeningFromSearchResults;
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    const auto group = TPaneDiscTree::GroupOfPosting(item);
    if (!group)
        throw EOxCmdHException(
            QStringLiteral("OxFormPostReader: Error unable to get Discussion Group Item for posting."), 104);
    QString groupCaption;
    GetItemCaption(group, groupCaption);
    FBoxes[prbNewsgroup]->setText(groupCaption);
    // The server is looked up only when the group changes. FGroup is assigned after the
    // configuration has succeeded, so a group whose server could not be set up is tried again with
    // the next posting.
    if (group->GetRQId() != FGroup) {
        ConfigureReaderForGroup(group);
        FGroup = group->GetRQId();
        // Takes the first relationship that holds the group. OpenEditor needs it to write a new
        // post, and when there is none the null id keeps the New command disabled.
        const auto places = group->GetParentRelationships().GetIterator(OxNaturesHolding);
        FGroupRelship = {};
        if (places) {
            places->First();
            if (!places->IsDone())
                FGroupRelship = places->GetCurrent()->GetRQId();
        }
    }

    TOxPost& post = *posting.GetPost();
    // A body loaded earlier is used as it is. Otherwise the handler fetches it over this window's
    // own FNews; without a handler the reader is asked directly.
    if (!post.BodyLoaded) {
        TOxDiscCmdH* handler = DiscCmdH();
        const bool loaded = handler ? handler->GetAndParsePostingBody(item, &FNews) : FNews.GetArticle(post);
        if (!loaded) {
            // The handler told the user why.
            FBodyFailed = true;
            // Qt carries out the deletion on close later, from the event loop, so this method and
            // ShowPosting can still return through a living object.
            if (isVisible())
                close();
            return;
        }
    }

    const QString name = posting.GetFromName();
    const QString address = posting.GetFromEmail();
    // A sender without a display name is shown by address, so the From box is not left blank while
    // an address is known.
    FBoxes[prbFrom]->setText(name.isEmpty() ? address : name);
    FBoxes[prbReplyTo]->setText(address);
    // The stored time is UTC and the reader sees local time, so even the day may differ: 23:30 on
    // 5 March becomes 00:30 on 6 March one hour east.
    const QDateTime date = posting.GetPostDate().ToDateTime(Qt::UTC).toLocalTime();
    const QLocale locale;
    FBoxes[prbDate]->setText(
        locale.toString(date.date(), QLocale::LongFormat) + u' ' + locale.toString(date.time(), QLocale::LongFormat));
    FBoxes[prbSubject]->setText(posting.GetSubject());
    // Setting text leaves the cursor at its end, which would scroll a long subject or address so
    // that its beginning is hidden.
    for (QLineEdit* box : FBoxes)
        box->setCursorPosition(0);

    TOxPostBody& body = OxPostBody(post);
    LoadAttachments(item);
    FStrip->setVisible(!body.Attachments.isEmpty() || FAttachments->count() > 0);

    // Pictures of the article are kept per message in the reader's folder.
    const QString pictures = FNews.RenderingStyle.TempDir() + OxMessageIdFileName(post.MessageId);
    FInterceptor->SetPictureFolder(pictures);
    // The base address lies inside the message's picture folder, so relative picture names in the
    // article resolve there. It has to be set before SetHtml, which passes it on with the page.
    FBaseUrl = QUrl::fromLocalFile(QDir(pictures).filePath(QStringLiteral("pposttmp.htm")));
    if (!body.PageFile.isEmpty()) {
        // A large article's page, written from the store: loaded, not held.
        FBaseUrl = QUrl::fromLocalFile(body.PageFile);
        // With no text held, DocumentLoaded finds FShownHtml empty and adds no search highlights
        // to such a page.
        FShownHtml.clear();
        FComplete = false;
        OxLoadArticleHtml(FBrowser->View(), QString(), FBaseUrl, true);
    } else if (body.HtmlBody)
        SetHtml(body.HtmlBody->join(u'\n'));
    else if (body.HtmlRendering)
        SetHtml(body.HtmlRendering->join(u'\n'));
    else
        SetHtml(QString());

    // Reached only with the body at hand: a failed fetch has returned above and leaves the posting
    // unread.
    MarkRead(item);
    // Brings forward a window that is already open. One that is still hidden is left for its
    // opener to show.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TFormPostReader::ConfigureReaderForGroup(const std::shared_ptr<IOxCvItem>& group)
{
    const auto serverItem = TPaneDiscTree::ServerOfGroup(group);
    auto* server = dynamic_cast<IOxCvDiscServerItem*>(serverItem.get());
    if (!server)
        throw EOxCmdHException(QStringLiteral("OxFormPostReader: Error, unable to get discussion server item."), 104);
    // The port as written: no default takes the place of a wrong one.
    bool number = false;
    // Spaces around the number are accepted, but the rest must be digits: " 119 " gives 119, while
    // "119a" or an empty port throws.
    const int port = server->GetPort().trimmed().toInt(&number);
    if (!number)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(server->GetPort()));
    // Checked before the conversion to 16 bits, which would wrap silently: 70000 would turn into
    // port 4464.
    if (port < 1 || port > 65535)
        throw EOxCmdHException(QStringLiteral("'%1' is not a valid port number.").arg(server->GetPort()), 300);
    // A server that needs no logon gets empty credentials even if its item still stores some. The
    // comparison below then does not see stored but unused values as a difference.
    const QString user = server->GetRequiresLogon() ? server->GetUserName() : QString();
    const QString password = server->GetRequiresLogon() ? server->GetPassword() : QString();
    // Another server may share the host: its port or logon tell it apart.
    if (FNews.Host() != server->GetHost() || FNews.Port() != port || FNews.UserName() != user
        || FNews.Password() != password) {
        // Only a change of host, port, user or password gets here. Moving between two groups of
        // one server keeps the reader as it is and changes just the active group.
        FNews.Reset();
        FNews.SetHost(server->GetHost());
        FNews.SetPort(quint16(port));
        FNews.SetUserName(user);
        FNews.SetPassword(password);
    }
    QString caption;
    GetItemCaption(group, caption);
    // The group item's caption serves as the group's name for the reader, so it must be the name
    // the server knows.
    FNews.SetActiveGroup(caption);
    // The index range held by the group item is handed to the reader, which otherwise would keep
    // the numbers of the group before.
    if (auto* data = dynamic_cast<IOxCvDiscGroupItem*>(group.get())) {
        FNews.LowestReceived = data->GetMsgIndexLow();
        FNews.HighestReceived = data->GetMsgIndexHigh();
    }
}

void TFormPostReader::LoadAttachments(const std::shared_ptr<IOxCvItem>& item)
{
    OxFillPostAttachmentList(FAttachments, item);
}

// OnRequestNavigate, when set, replaces the program's own way of opening links. With neither a
// callback nor a data module the link is dropped.
void TFormPostReader::SendLinkOut(const QUrl& url)
{
    if (Silent())
        return;
    if (OnRequestNavigate)
        OnRequestNavigate(url);
    else if (DM1())
        DM1()->RequestNavigate(url.toString(), olocFloatingWin, olmDefault, omodDefault);
}

void TFormPostReader::ClearWindow()
{
    for (QLineEdit* box : FBoxes)
        box->clear();
    FAttachments->clear();
    FStrip->hide();
    // Emptied before SetHtml, which loads the blank page with whatever base address this field
    // holds.
    FBaseUrl = QUrl();
    SetHtml(QString());
    FNews.Reset();
}

// Loads the text and keeps a copy in FShownHtml, from which printing, Properties and the highlight
// test work, as the browser page cannot be read back synchronously.
void TFormPostReader::SetHtml(const QString& html)
{
    FShownHtml = html;
    // Cleared here and not just on loadStarted, so that no command sees the former page as
    // complete before that signal arrives.
    FComplete = false;
    OxLoadArticleHtml(FBrowser->View(), html, FBaseUrl);
}

void TFormPostReader::DocumentLoaded(bool ok)
{
    // Set for a failed load too. The flag says that loading has ended, not that the article is
    // there, so the commands do not stay disabled after a failure.
    FComplete = true;
    if (Silent())
        return;
    // Taken and cleared at once, so one opening from search results highlights one load. A later
    // load does not mark the words again.
    const bool pending = FHighlightPending;
    FHighlightPending = false;
    if (!ok || !pending || FItem == NullRQId || FShownHtml.isEmpty() || !DM1() || DM1()->SearchTerms().isEmpty())
        return;
    // Failures leave the article as it is.
    OxShowWordHighlights(FBrowser, DM1()->SearchTerms(), true,
        GetLocalizedText(1460, QStringLiteral("These search terms have been highlighted:")), false);
}

void TFormPostReader::MarkRead(const std::shared_ptr<IOxCvItem>& item)
{
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    TPaneDiscTree* tree = ShownTree();
    if (IsTreeGroup()) {
        // The tree keeps its rows, counters and quick table in step.
        if (posting.GetIsUnread())
            tree->SetPostingsRead({ item->GetId() });
        // This is also how the tree's row follows a move made in this window. The test avoids
        // focusing a row that has the focus already.
        if (tree->GetFocusedPostingId() != item->GetId())
            tree->FocusRowByEntityId(item->GetId());
        return;
    }
    if (!posting.GetIsUnread())
        return;
    // Without the group in the tree, the flag and the group's counter have to be changed by hand.
    // A posting already read has returned above, so it is not counted off twice.
    posting.SetIsUnread(false);
    // The counter is held at zero: with 3 unread it becomes 2, and with 0 it stays 0 even if it
    // was out of step.
    if (const auto group = TPaneDiscTree::GroupOfPosting(item))
        if (auto* data = dynamic_cast<IOxCvDiscGroupItem*>(group.get()))
            data->SetNumUnread(std::max(0, data->GetNumUnread() - 1));
    // Comes after both changes, so that the flag and the counter are saved together.
    CommitUpdates();
}

// ---- Moves through the tree ----

bool TFormPostReader::IsTreeGroup() const
{
    // The test for a null FGroup matters: without it, a tree with no group and a window with no
    // group would count as the same group.
    TPaneDiscTree* tree = ShownTree();
    return tree && FGroup != NullRQId && tree->GetGroupItemRQId() == FGroup;
}

// Finds the posting's row by entity id on each call, since the tree may have been refilled in
// between. The index is invalid when the tree has no row for the posting.
QModelIndex TFormPostReader::CurrentNode() const
{
    TPaneDiscTree* tree = ShownTree();
    if (!tree || FItem == NullRQId)
        return {};
    return OxDiscFindPostingNode(*tree->Model(), TOxDiscTreeModel::EntityIdRole, FItem.EntityId);
}

bool TFormPostReader::CanNavigate(TOxDiscNav move)
{
    // Another group in the tree: no move, and nothing kept for later.
    if (!IsTreeGroup())
        return false;
    // The search through the tree is passed as a function, so FNavStates decides whether it has to
    // run. This method is called for all four moves at every timer tick.
    return FNavStates.Enabled(move, [this, move] {
        const QModelIndex node = CurrentNode();
        return node.isValid() && OxDiscNavTarget(*ShownTree()->Model(), node, move).isValid();
    });
}

void TFormPostReader::Navigate(TOxDiscNav move)
{
    if (!CanNavigate(move))
        return;
    TPaneDiscTree* tree = ShownTree();
    // Searched again rather than trusted from CanNavigate, whose answer may date from before the
    // tree changed.
    const QModelIndex target = OxDiscNavTarget(*tree->Model(), CurrentNode(), move);
    if (!target.isValid())
        return;
    // The tree's row follows once the body is here (MarkRead): moved first,
    // the preview beside it would fetch the same body and tell a failure
    // again.
    const QString id = target.data(TOxDiscTreeModel::EntityIdRole).toString();
    const auto posting = tree->Store() ? tree->Store()->Posting(id) : nullptr;
    const auto place = posting ? posting->GetParentRelationships().GetIterator(OxNaturesHolding) : nullptr;
    // The code below relies on RaiseItemNotFound not returning, both here for a null iterator and
    // after First() for an empty one.
    if (!place)
        RaiseItemNotFound({ FItem.ReposId, id });
    place->First();
    if (place->IsDone())
        RaiseItemNotFound({ FItem.ReposId, id });
    // Uses the target's first holding relationship, since ShowPosting takes a relationship and not
    // an item. All fetching, showing and marking as read then goes the usual way.
    ShowPosting(place->GetCurrent()->GetRQId());
}

// ---- Commands ----

void TFormPostReader::UpdateActions()
{
    if (Silent())
        return;
    for (int move = 0; move < 4; ++move)
        FNavActions[move]->setEnabled(CanNavigate(TOxDiscNav(move)));
    const bool shown = FItem != NullRQId;
    const int selected = int(FAttachments->selectedItems().size());
    // Copy and SelectAll make the same test, so the state shown and the action carried out refer
    // to the same control. In any other case the page is the target.
    const bool listFocused = focusWidget() == FAttachments;
    Action(QStringLiteral("actNew"))->setEnabled(FGroupRelship != NullRQId);
    Action(QStringLiteral("actReplyGroup"))->setEnabled(shown);
    Action(QStringLiteral("actSaveAs"))->setEnabled(shown);
    Action(QStringLiteral("actPrint"))->setEnabled(shown);
    Action(QStringLiteral("actPrintPreview"))->setEnabled(shown);
    Action(QStringLiteral("actOpenAttachment"))->setEnabled(selected == 1);
    Action(QStringLiteral("actSaveAttachments"))->setEnabled(FAttachments->count() > 0);
    Action(QStringLiteral("actCopy"))
        ->setEnabled(listFocused ? FAttachments->count() > 0 : FComplete && FBrowser->Page()->hasSelection());
    Action(QStringLiteral("actFindOnPage"))->setEnabled(FComplete);
    Action(QStringLiteral("actProperties"))->setEnabled(FComplete && shown);
    // The position in this array is the text size itself, from 0 for smallest to 4 for largest.
    const char* sizes[5]
        = { "actTextSizeSmallest", "actTextSizeSmall", "actTextSizeMedium", "actTextSizeLarge", "actTextSizeLargest" };
    for (int size = 0; size < 5; ++size) {
        QAction* action = Action(QString::fromLatin1(sizes[size]));
        action->setEnabled(FComplete);
        action->setChecked(size == FTextSize);
    }
    FKeywordCommand->UpdateTarget(this);
}

void TFormPostReader::SetTextSize(int size)
{
    // Values outside the range are pulled to its ends: 7 becomes 4 and -1 becomes 0. This keeps
    // FTextSize equal to one of the menu's sizes, so one entry can always be checked.
    FTextSize = qBound(0, size, 4);
    // Changes the default size only. Text for which the article sets a fixed size of its own keeps
    // it.
    FBrowser->Page()->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, OxEmailTextSizeFontSize(FTextSize));
}

void TFormPostReader::Copy()
{
    if (focusWidget() == FAttachments) {
        // A refused clipboard is turned into an exception, which Run shows. The page's copy below
        // gives no such answer, as the browser carries it out on its own.
        if (FXfer.CopyToClipboard() != S_OK)
            throw EOxCmdHException(QStringLiteral("Copy attachment to clipboard"), 3);
        return;
    }
    FBrowser->Page()->triggerAction(QWebEnginePage::Copy);
}

void TFormPostReader::SelectAll()
{
    if (focusWidget() == FAttachments) {
        FAttachments->selectAll();
        return;
    }
    // Moves the focus to the page, so that keys pressed next, such as Ctrl+C, reach the text just
    // selected.
    FBrowser->View()->setFocus();
    FBrowser->Page()->triggerAction(QWebEnginePage::SelectAll);
}

void TFormPostReader::FindOnPage()
{
    if (!FComplete)
        return;
    FBrowser->View()->setFocus();
    OxFindOnPage(FBrowser, QStringLiteral("Find On Page"), FFindWords);
}

void TFormPostReader::ShowProperties()
{
    if (!FComplete || FItem == NullRQId)
        return;
    // What the browser knows of the document it shows.
    const QString type = FShownHtml.isEmpty() ? QStringLiteral("Empty document") : QStringLiteral("HTML Document");
    // The size is that of the text in UTF-8, so it counts bytes and not characters: "é" adds two.
    OxMessageDlg(QStringLiteral("Title: %1\r\nType: %2\r\nSize: %3")
                     .arg(FBrowser->View()->title(), type, FormatByteSize(FShownHtml.toUtf8().size())),
        mtInformation, mbOK);
}

void TFormPostReader::OpenEditor(bool reply)
{
    TOxDiscCmdH* handler = DiscCmdH();
    if (!handler)
        return;
    // A reply needs the posting's relationship and a new post needs the group's. The two are
    // independent, so each case tests only its own.
    if (reply ? FRelship == NullRQId : FGroupRelship == NullRQId)
        return;
    // Held by the unique_ptr until it is filled: if SetReplyTo or SetGroup throws, the editor is
    // deleted and no empty window is left behind.
    std::unique_ptr<TFormPostEditor> editor(TFormOxBase::Create<TFormPostEditor>());
    if (reply)
        editor->SetReplyTo(FRelship);
    else
        editor->SetGroup(FGroupRelship);
    // The editor entered the handler's list when it was made.
    TFormPostEditor* shown = editor.release();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

// Writes the article's raw lines and not the rendered page, so a body not yet loaded has to be
// fetched first. If that fails, no file is written. A failure in writing throws with the path and
// the reason.
void TFormPostReader::SaveArticle(const QString& path)
{
    const auto item = GetPosting(false);
    TOxPost& post = *dynamic_cast<IOxCvDiscPostingItem&>(*item).GetPost();
    if (!post.BodyLoaded) {
        TOxDiscCmdH* handler = DiscCmdH();
        if (!(handler ? handler->GetAndParsePostingBody(item, &FNews) : FNews.GetArticle(post)))
            return;
    }
    // As received: one byte a character, each line ended as on the wire.
    QByteArray text;
    // Each character of a raw line stands for one received byte, and Latin-1 turns it back into
    // that byte. An "é" sent in UTF-8 as C3 A9 is held as two characters and is written as the
    // same two bytes, whatever the article's character set.
    for (const QString& line : OxPostBody(post).RawLines) {
        text += line.toLatin1();
        text += "\r\n";
    }
    QString error;
    if (!OxTryWriteWholeFile(path, text, TOxFileAccess::Shared, &error))
        throw EOxCmdHException(QStringLiteral("The posting could not be saved to \"%1\".\r\n%2").arg(path, error), 3);
}

void TFormPostReader::SaveAs()
{
    // Fetched before the dialog opens, so a missing posting is reported before the user has chosen
    // a file.
    const auto item = GetPosting(false);
    // The subject may hold characters that file names do not allow, so it is converted first. A
    // subject "Hello" suggests "Hello.nws" in the documents folder.
    const QString suggested = JoinPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        MakeValidFileName(dynamic_cast<IOxCvDiscPostingItem&>(*item).GetSubject()) + QStringLiteral(".nws"));
    QFileDialog dialog(this, QString(), suggested, QStringLiteral("News Posting (*.nws)"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without an ending: "letter" is saved as "letter.nws".
    dialog.setDefaultSuffix(QStringLiteral("nws"));
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    SaveArticle(dialog.selectedFiles().first());
}

// Renders the attachment list as it stands in the strip. PrintTo passes the result to the handler
// as part of the header above the printed article.
QString TFormPostReader::AttachmentsHtml()
{
    TOxListViewSource source(FAttachments);
    source.SetSmallIconStyle(true);
    TOxListViewToHtml renderer;
    renderer.SetListView(&source);
    QString html;
    renderer.BuildHtml(html);
    return html;
}

bool TFormPostReader::PrintTo(QPrinter* printer)
{
    // With no posting assigned the answer is false and not an exception. One that is assigned but
    // cannot be found still throws.
    const auto item = GetPosting(true);
    if (!item)
        return false;
    TOxDiscCmdH* handler = DiscCmdH();
    TOxPost& post = *dynamic_cast<IOxCvDiscPostingItem&>(*item).GetPost();
    if (!post.BodyLoaded && !(handler ? handler->GetAndParsePostingBody(item, &FNews) : FNews.GetArticle(post)))
        return false;
    const QString header = handler ? handler->BuildPostingHeaderHtml(item, AttachmentsHtml()) : QString();
    const QString pictures = FNews.RenderingStyle.TempDir() + OxMessageIdFileName(post.MessageId);
    // Printing reports its end through a callback, while callers such as the preview need the
    // pages done on return. This local loop waits for it. The callback must come after exec() has
    // started, since quit() on a loop that is not running is lost. The captured locals stay valid
    // because this method does not return before then.
    QEventLoop wait;
    bool printed = false;
    // Prints from the kept HTML together with the header and the message's picture folder, so the
    // page in the window is not altered.
    OxPrintPostPage(header, FShownHtml, pictures, printer, this, [&wait, &printed](bool ok) {
        printed = ok;
        wait.quit();
    });
    wait.exec();
    return printed;
}

void TFormPostReader::PrintSwallowingErrors(bool preview)
{
    // A posting that cannot be printed leaves the window as it is.
    try {
        // Caught here, before Run could turn the error into a message. It goes to the debug log
        // instead.
        Print(preview);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TFormPostReader: not printed: ") + QString::fromUtf8(error.what()), 3);
    }
}

void TFormPostReader::Print(bool preview)
{
    // Tested before a dialog opens, so an empty window does not ask for a printer.
    if (GetPosting(true) == nullptr)
        return;
    QPrinter& printer = SharedPrinter();
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintPreview"));
        // The preview asks for the pages again whenever its layout changes, for example after a
        // switch to landscape, so PrintTo can run several times for one preview. It must draw on
        // the printer handed over.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this](QPrinter* target) { PrintTo(target); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() == QDialog::Accepted)
        PrintTo(&printer);
}

// Returns true or throws; false never comes back. The exception carries code 1377, and Run shows
// its text to the user.
bool TFormPostReader::OpenAttachment()
{
    if (FXfer.OpenSelected(true))
        return true;
    throw EOxCmdHException(QStringLiteral("Could not find event handler for this file"), 1377);
}

std::unique_ptr<TOxDataObject> TFormPostReader::AttachmentDragData()
{
    return FDragOut->DragData();
}

QList<TOxAttachmentEntry> TFormPostReader::AttachmentEntries() const
{
    return OxPostAttachmentEntries(FAttachments);
}

QString TFormPostReader::SelectedArticleText() const
{
    return FBrowser->Page()->selectedText();
}

// ---- Window ----

void TFormPostReader::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (FPlacementRestored)
        return;
    // Restored on the first show only. On later shows the window keeps the place the user has
    // given it since.
    FPlacementRestored = true;
    FPlacement->RestorePlacement();
}

void TFormPostReader::SavePlacement()
{
    // A window that was never shown has not restored its placement either. Saving it would replace
    // the stored one with the constructor's 720 by 560.
    if (isVisible())
        FPlacement->SavePlacement();
}

void TFormPostReader::FormClose()
{
    // The close box, File > Close and Escape all come here.
    SavePlacement();
    // Has to follow SavePlacement, which does nothing once the window is no longer visible.
    TFormOxBase::FormClose();
}
