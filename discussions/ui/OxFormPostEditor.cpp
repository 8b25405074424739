/*
 * Runs the window in which a new discussion message or a reply is written, given attachments, and
 * then sent, saved to a file or printed. SetGroup and SetReplyTo clear the form, list the
 * repository's servers, open an attachment folder and set up the news reader; a reply also loads
 * the quoted original. The body is a web page in design mode that answers asynchronously, so its
 * text is read by pumping events until FBodyReady is set and the page has answered. BuildOutgoing
 * gathers the fields for both Send and SaveAs. Late callbacks test Dead before they touch the
 * form.
 */
#include "OxFormPostEditor.h"

#include "OxBrowserHost.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormPersistence.h"
#include "OxLocalize.h"
#include "OxNNTP.h"
#include "OxPageAgent.h"
#include "OxPaneDiscTree.h"
#include "OxSettingsLocator.h"
#include "OxUAttachmentTransfer.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscPostHtml.h"
#include "OxUDiscPostSend.h"
#include "OxUDiscPrint.h"
#include "OxUDiscussionsUi.h"
#include "OxUListDragOut.h"
#include "OxUListViewSource.h"
#include "OxUListViewToHtml.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxXMLStore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

// The attachment list as the transfer component reads it: file entries
// named by the captions, which are file names in the attachment folder.
class TOxPostEditorAttachments : public IOxAttachmentList {
public:
    explicit TOxPostEditorAttachments(QListWidget* list)
        : FList(list)
    {
    }
    // Built anew from the list widget on each call, so the transfer component sees the present
    // captions and selection. The entries carry NullRQId because they stand for plain files, not
    // for stored items.
    QList<TOxAttachmentEntry> AttachmentEntries() const override
    {
        QList<TOxAttachmentEntry> entries;
        for (int i = 0; i < FList->count(); ++i)
            entries.append({ NullRQId, FList->item(i)->text(), FList->item(i)->isSelected() });
        return entries;
    }

private:
    // Borrowed from the form, which deletes this adapter in its destructor, before Qt deletes the
    // list as a child widget.
    QListWidget* FList;
};

namespace {

// Text from the server goes into one-line boxes: no line breaks survive.
QString OneLine(QString text)
{
    // The breaks are dropped, not turned into blanks: "ab\r\ncd" becomes "abcd".
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

// Goes from the relationship to the item it points to and raises if either is gone, so callers use
// the result without a null test.
std::shared_ptr<IOxCvItem> ItemOf(const TOxRQId& relshipId)
{
    const auto relationship = FindRelship(relshipId);
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    const auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    return item;
}

// The program's own temporary folder if one is set, else the system's.
QString TempRoot()
{
    return GetTmpDir().isEmpty() ? QDir::tempPath() : GetTmpDir();
}

// Keeps the event loop running while it polls, so user input, timers and page answers are handled
// inside this call. Callers must expect the form's state to have changed when it returns. The
// condition is tested once more at the end, so an answer that came with the last events still
// counts.
bool WaitFor(const std::function<bool()>& done, int patienceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < patienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The local files a file manager's drag or copy names.
QStringList LocalFiles(const QMimeData* data)
{
    // Folders, missing files and web links are left out, so an empty list means that there is
    // nothing to attach.
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    return files;
}

const char* const AttachFilter = "All Files (*.*);;html files (*.htm *.html);;word files (*.doc *.rtf);;"
                                 "spreadsheet files (*.xls);;powerpoint files (*.ppt);;text files (*.txt);;"
                                 "pdf files (*.pdf);;jpeg files (*.jpg *.jpeg);;gif files (*.gif);;"
                                 "bitmap files (*.bmp)";

// The order is also that of the web actions array in EditCommand, which is indexed by these
// values; change both together.
enum { ecCut, ecCopy, ecPaste, ecSelectAll };

QString NotReadyText()
{
    return GetLocalizedText(1383, QStringLiteral("The browser is not in a suitable state to perform this operation."));
}

} // namespace

// The order of construction matters: the drag-out helper is made before the form filters the
// list's events, and the body before BuildMenus, which connects to its page. The empty body is
// loaded last, when the handlers that follow its progress are in place.
TFormPostEditor::TFormPostEditor(QWidget* parent)
    : TFormOxBase(parent)
    , FXfer(new TOxAttDataXfer(this))
    , FPlacement(new TOxFormPersistence(this))
    , FFolders(TempRoot())
{
    setObjectName(QStringLiteral("FormPostEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own, with its own taskbar button.
    setWindowFlag(Qt::Window);
    setWindowTitle(GetLocalizedText(1379, QStringLiteral("New Message")));
    // Without a command handler the editor still opens; it is just not registered, and there is no
    // shared tree reader or network error report later.
    if (TOxDiscCmdH* handler = DiscCmdH())
        handler->RegisterPostEditor(this);
    const QString bodies
        = JoinPath(gNewsMsgsDir.isEmpty() ? JoinPath(TempRoot(), QStringLiteral("newsmsgs")) : gNewsMsgsDir, QString());
    // mkpath also succeeds when the folder exists already, so only a folder that can't be made
    // stops the editor from opening.
    if (!QDir().mkpath(bodies))
        throw EOxCmdHException(
            QStringLiteral(
                "TFormPostEditor.Create Error: Unable to determine or create folder for discussion body content."),
            300);
    FReader.SetBodyStorageLocation(bodies);
    FReader.ReaderVersion = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion();

    FServers = new QComboBox(this);
    FServers->setObjectName(QStringLiteral("Servers"));
    FServers->setEditable(false);
    FNewsgroups = new QLineEdit(this);
    FNewsgroups->setObjectName(QStringLiteral("Newsgroups"));
    FSubject = new QLineEdit(this);
    FSubject->setObjectName(QStringLiteral("Subject"));
    // The filter catches Tab here and sends the focus straight to the body.
    FSubject->installEventFilter(this);
    // The activated signal comes only from a choice by the user, which clears groups that belonged
    // to the former server. SelectServer sets the index from code, so it does not clear the box.
    connect(FServers, qOverload<int>(&QComboBox::activated), FNewsgroups, &QLineEdit::clear);

    FStrip = new QWidget(this);
    FStrip->setObjectName(QStringLiteral("AttachmentStrip"));
    FAttachments = new QListWidget(FStrip);
    FAttachments->setObjectName(QStringLiteral("Attachments"));
    FAttachments->setViewMode(QListView::ListMode);
    FAttachments->setFlow(QListView::LeftToRight);
    FAttachments->setWrapping(true);
    FAttachments->setSpacing(4);
    FAttachments->setIconSize(QSize(16, 16));
    FAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FAttachments->setContextMenuPolicy(Qt::ActionsContextMenu);
    FAttachments->setAcceptDrops(true);
    FAttachments->viewport()->setAcceptDrops(true);
    // Copies only: the files stay attached. Made before the form watches the
    // list, as the form's filter reads the body, which is made below.
    FDragOut = new TOxListDragOut(FAttachments, [this](TOxDataObject* data) { FXfer->SetDataFormats(data); });
    // Drag and drop events of an item view arrive at its viewport, while the list itself reports
    // its own resizing, so both are watched.
    FAttachments->viewport()->installEventFilter(this);
    FAttachments->installEventFilter(this);
    connect(FAttachments, &QListWidget::itemDoubleClicked, this, [this] {
        if (FAttachments->selectedItems().size() == 1)
            OpenSelectedAttachment();
    });
    auto* stripLayout = new QHBoxLayout(FStrip);
    stripLayout->setContentsMargins(4, 0, 4, 0);
    auto* stripLabel = new QLabel(QStringLiteral("Attachments:  "), FStrip);
    stripLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    stripLayout->addWidget(stripLabel);
    stripLayout->addWidget(FAttachments, 1);
    FStrip->hide();
    // A plain pointer owned by this form: it has no Qt parent and is deleted in the destructor.
    FListAdapter = new TOxPostEditorAttachments(FAttachments);
    FXfer->SetListAttachments(FListAdapter);
    FXfer->OnPasteCompleted = [this](TOxAttDataXfer*, quint32 effect, const QList<TOxRQId>&) {
        // Cut from here and pasted elsewhere: the files moved away.
        if (effect == 2 && !Dead())
            DeleteSelectedAttachments(false);
    };

    FBody = new TOxBrowserHost(this);
    FBody->setObjectName(QStringLiteral("Body"));
    // The page's own scripts stay off, as quoted text could bring some along; the program works on
    // the body through the page agent instead.
    FBody->SetPageScriptsEnabled(false);
    FBody->Page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    FBody->Page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    FBody->OnBeforeNavigate2
        = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType, bool, bool& cancel) {
              // Only the editor's own blank page: a link clicked in design
              // mode goes nowhere.
              cancel = !FBodyLoading && url != QUrl(QStringLiteral("about:blank"));
          };
    // The body's edit hook stops the engine's own paste and asks the
    // program for it: the clipboard's text goes in at the caret.
    auto previous = FBody->Agent().OnDocumentEvent;
    // The handler already in place is kept and called for the other events, so the browser host
    // goes on receiving them.
    FBody->Agent().OnDocumentEvent
        = [this, previous](const QString& path, const QString& name, const QJsonObject& detail) {
              if (name == QLatin1String("oxpaste")) {
                  // Queued, so that the paste starts after the page's event report has returned
                  // and not in the middle of it.
                  QMetaObject::invokeMethod(
                      this, [this] { PasteIntoBody(); }, Qt::QueuedConnection);
                  return;
              }
              if (previous)
                  previous(path, name, detail);
          };
    // Nor does a link asking for a window of its own: no new-window handler.
    connect(FBody->View(), &QWebEngineView::loadFinished, this, &TFormPostEditor::BodyLoaded);
    // A page whose process ended has no body to read: nothing is sent or
    // printed from it as if it were empty.
    connect(FBody->Page(), &QWebEnginePage::renderProcessTerminated, this, [this] { FBodyReady = false; });

    auto* header = new QFormLayout;
    header->setContentsMargins(6, 6, 6, 6);
    header->addRow(QStringLiteral("Server:"), FServers);
    header->addRow(QStringLiteral("Newsgroup:"), FNewsgroups);
    header->addRow(QStringLiteral("Subject:"), FSubject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildMenus();
    layout->addLayout(header);
    layout->addWidget(FStrip);
    layout->addWidget(FBody, 1);
    resize(680, 520);

    // The placement lives in the application settings, under the layouts' key.
    if (TDMLocators* locators = TDMLocators::Instance()) {
        QString path = JoinPath(locators->LayoutsLocator->GetFullPath(), QStringLiteral("Post Editor"));
        // Removes however many leading separators there are, so the key path is relative to the
        // root of the settings store.
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        FPlacement->KeyPath = path;
        FPlacement->SetXmlStore(locators->AppSettingsXmlStore);
    }
    // Keeps the last widget of this form that had the focus. When the focus goes to another window
    // or to nothing, the old value stays, and edit commands can still find their target.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now))
            FLastFocus = now;
    });
    LoadBody({});
}

TFormPostEditor::~TFormPostEditor()
{
    // Set first, as Dead reads it: callbacks that run during the teardown then leave at once.
    FDestroying = true;
    // The children go after this part of the object: no focus, clipboard or
    // page signal may reach it then.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    FBody->Page()->disconnect(this);
    FBody->View()->disconnect(this);
    delete FListAdapter;
    FXfer->SetListAttachments(nullptr);
}

// True while the form is being destroyed or the program is exiting. Callbacks and waits test it
// because page answers, focus changes and clipboard signals can arrive at both times.
bool TFormPostEditor::Dead() const
{
    const TDM1* dm = DM1();
    return FDestroying || (dm && dm->IsExiting());
}

// Needs the attachment list, the body and the form's layout to exist. The constructor calls it
// before it adds the header fields, which puts the menu bar and the toolbar at the top.
void TFormPostEditor::BuildMenus()
{
    auto* bar = new QMenuBar(this);
    auto* file = bar->addMenu(QStringLiteral("&File"));
    auto* edit = bar->addMenu(QStringLiteral("&Edit"));
    // Makes an action whose handler does nothing once the form is dead and shows exceptions in a
    // message, so that none escapes into Qt's event loop. Errors raised in Send or in the
    // attachment code reach the user this way.
    auto make = [this](const QString& name, const QString& caption, const std::function<void()>& run) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, run] {
            if (Dead())
                return;
            try {
                run();
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
            }
        });
        // Adding the action to the form itself lets its shortcut work while the menus are closed.
        addAction(action);
        return action;
    };
    FSend = make(QStringLiteral("actSend"), QStringLiteral("Send Message"), [this] { Send(); });
    FSend->setIconText(QStringLiteral("Send"));
    QAction* saveAs = make(QStringLiteral("actSaveAs"), QStringLiteral("Save As..."), [this] { SaveAsClick(); });
    QAction* attach
        = make(QStringLiteral("actAttachFiles"), QStringLiteral("Attach File(s)"), [this] { AttachFiles(); });
    FOpenAttachment = make(
        QStringLiteral("actOpenAttachment"), QStringLiteral("Open Attachment"), [this] { OpenSelectedAttachment(); });
    FSaveAttachments = make(QStringLiteral("actSaveAttachments"), QStringLiteral("Save Attachments..."),
        [this] { FXfer->SaveAttachments(); });
    QAction* pageSetup = make(QStringLiteral("actPageSetup"), QStringLiteral("Page Set&up..."), [this] {
        // The printer is made on first use and then shared with PrintPost, so what is chosen in
        // the page setup is still there for the preview and the print.
        if (!FPrinter)
            FPrinter = std::make_unique<QPrinter>();
        QPageSetupDialog(FPrinter.get(), this).exec();
    });
    QAction* preview
        = make(QStringLiteral("actPrintPreview"), QStringLiteral("Print Pre&view..."), [this] { PrintPost(true); });
    QAction* print = make(QStringLiteral("actPrint"), QStringLiteral("&Print"), [this] { PrintPost(false); });
    QAction* closeAction = make(QStringLiteral("actClose"), QStringLiteral("Close"), [this] { close(); });
    file->addActions({ FSend, saveAs, attach, FOpenAttachment, FSaveAttachments });
    file->addSeparator();
    file->addActions({ pageSetup, preview, print });
    file->addSeparator();
    file->addAction(closeAction);

    FCut = make(QStringLiteral("actCut"), QStringLiteral("Cut"), [this] { EditCommand(ecCut); });
    FCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    FCopy = make(QStringLiteral("actCopy"), QStringLiteral("Copy"), [this] { EditCommand(ecCopy); });
    FCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    FPaste = make(QStringLiteral("actPaste"), QStringLiteral("Paste"), [this] { EditCommand(ecPaste); });
    FPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    FDelete = make(
        QStringLiteral("actDelete"), QStringLiteral("&Delete Attachment"), [this] { DeleteSelectedAttachments(); });
    // The key belongs to this action only while it is enabled, and UpdateActions enables it just
    // for a selection in the focused attachment list. In the text boxes and the body, Delete
    // therefore keeps its usual effect.
    FDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    FSelectAll
        = make(QStringLiteral("actSelectAll"), QStringLiteral("Select All"), [this] { EditCommand(ecSelectAll); });
    QAction* find = make(QStringLiteral("actFind"), QStringLiteral("Find..."), [this] { Find(); });
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    for (QAction* action : { FCut, FCopy, FPaste, FDelete, FSelectAll, find })
        action->setShortcutContext(Qt::WindowShortcut);
    edit->addActions({ FCut, FCopy, FPaste });
    edit->addSeparator();
    edit->addActions({ FDelete, FSelectAll });
    edit->addSeparator();
    edit->addAction(find);
    // Refreshed before a menu opens, so its entries match the present focus, selection and
    // clipboard.
    connect(file, &QMenu::aboutToShow, this, &TFormPostEditor::UpdateActions);
    connect(edit, &QMenu::aboutToShow, this, &TFormPostEditor::UpdateActions);

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("PostEditorBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addActions({ FSend, FCut, FCopy, FPaste, attach });
    // The list uses the ActionsContextMenu policy, so the actions added here are its context menu.
    FAttachments->addActions({ FOpenAttachment, FSaveAttachments, attach, FDelete });

    auto* top = new QVBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(bar);
    top->addWidget(tools);
    static_cast<QVBoxLayout*>(layout())->addLayout(top);
    // The shortcuts follow the focus between the states' updates.
    connect(qApp, &QApplication::focusChanged, this, &TFormPostEditor::UpdateActions);
    connect(FAttachments, &QListWidget::itemSelectionChanged, this, &TFormPostEditor::UpdateActions);
    connect(FBody->Page(), &QWebEnginePage::selectionChanged, this, &TFormPostEditor::UpdateActions);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TFormPostEditor::UpdateActions);
}

// Falls back on the last focused widget when the focus is outside this form, for example after a
// switch to another window. The result is null if nothing in the form has had the focus yet or
// that widget is gone.
QWidget* TFormPostEditor::FocusedControl() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && isAncestorOf(focus) ? focus : FLastFocus.data();
}

// Sorts the focus into the three places that edit commands can act on. The server box and other
// widgets give etNone. The ancestor tests are needed because the list's viewport and the browser's
// inner widgets may hold the focus themselves.
TFormPostEditor::TOxEditTarget TFormPostEditor::EditTarget() const
{
    QWidget* focus = FocusedControl();
    if (!focus)
        return etNone;
    if (focus == FNewsgroups || focus == FSubject)
        return etLine;
    if (focus == FAttachments || FAttachments->isAncestorOf(focus))
        return etList;
    if (focus == FBody || FBody->isAncestorOf(focus))
        return etBody;
    return etNone;
}

// Sets the enabled state of the edit and attachment actions from the focus, the selections and the
// clipboard. It runs on signals for each of these, so it has to stay cheap and must not change
// what it reads.
void TFormPostEditor::UpdateActions()
{
    if (Dead())
        return;
    const TOxEditTarget target = EditTarget();
    // Null when the focused control is no line edit; it is used only for etLine, and tested there
    // as well.
    auto* line = qobject_cast<QLineEdit*>(FocusedControl());
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool listSelection = !FAttachments->selectedItems().isEmpty();
    bool cutCopy = false;
    bool paste = false;
    bool selectAll = true;
    switch (target) {
    case etLine:
        cutCopy = line && line->hasSelectedText();
        paste = clip && clip->hasText();
        break;
    case etList:
        cutCopy = listSelection;
        // The list takes files only, whereas the text boxes and the body take text. With copied
        // text on the clipboard, Paste is therefore off while the list has the focus.
        paste = !LocalFiles(clip).isEmpty();
        selectAll = FAttachments->count() > 0;
        break;
    case etBody:
        // The page is asked only once the body is ready, so a body still loading or whose process
        // has ended offers no cut, copy or paste.
        cutCopy = FBodyReady && FBody->Page()->hasSelection();
        paste = FBodyReady && clip && clip->hasText();
        break;
    case etNone:
        break;
    }
    FCut->setEnabled(cutCopy);
    FCopy->setEnabled(cutCopy);
    FPaste->setEnabled(paste);
    FSelectAll->setEnabled(selectAll);
    FDelete->setEnabled(target == etList && listSelection);
    // Enabled without a selection too, as OpenSelectedAttachment picks the first entry when none
    // is selected.
    FOpenAttachment->setEnabled(FAttachments->count() > 0);
    FSaveAttachments->setEnabled(FAttachments->count() > 0);
}

// Carries out cut, copy, paste or select all on whichever part of the form has the focus. The
// states are brought up to date before the command and again after it, since a cut or a select all
// changes the selection and the clipboard.
void TFormPostEditor::EditCommand(int command)
{
    UpdateActions();
    const TOxEditTarget target = EditTarget();
    if (target == etLine) {
        // The cast holds because EditTarget answers etLine just for the newsgroups and subject
        // boxes, and both are line edits.
        auto* line = static_cast<QLineEdit*>(FocusedControl());
        switch (command) {
        case ecCut:
            line->cut();
            break;
        case ecCopy:
            line->copy();
            break;
        case ecPaste:
            line->paste();
            break;
        default:
            line->selectAll();
            break;
        }
    } else if (target == etList) {
        switch (command) {
        case ecCut:
            // The entries stay in the list for now. They are removed by OnPasteCompleted, when the
            // paste elsewhere is reported as a move.
            FXfer->CutToClipboard();
            break;
        case ecCopy:
            FXfer->CopyToClipboard();
            break;
        case ecPaste:
            AttachMimeData(QApplication::clipboard()->mimeData());
            break;
        default:
            FAttachments->selectAll();
            break;
        }
    } else if (target == etBody) {
        // Indexed by the ec values, so Copy, with value 1, picks the second entry. The Paste entry
        // only keeps the positions right, because paste is handled apart below.
        static const QWebEnginePage::WebAction actions[]
            = { QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll };
        if (command == ecPaste)
            PasteIntoBody();
        else
            FBody->Page()->triggerAction(actions[command]);
    }
    UpdateActions();
}

// Inserts the clipboard's plain text at the caret, both for the Paste command and for the page's
// own paste event, so formatting and pictures do not come along. The answer's callback captures
// nothing of the form, which may be closed by then; a failure is only logged.
void TFormPostEditor::PasteIntoBody()
{
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    if (Dead() || !FBodyReady || !clip || !clip->hasText())
        return;
    FBody->Agent().Route(QStringLiteral("editInsert"), QJsonObject { { QStringLiteral("text"), clip->text() } }, {},
        [](const QJsonValue&, const QString& error) {
            if (!error.isEmpty())
                qWarning("The post editor could not paste into its body: %s", qPrintable(error));
        });
}

void TFormPostEditor::Find()
{
    OxFindOnPage(FBody, QStringLiteral("Find"), FFindWords);
}

// Starts the chain that fills the body: the blank page loads, BodyLoaded turns on design mode, the
// lines are set, and only then is FBodyReady true. The lines wait in FPendingLines in the
// meantime, and whatever was in the body is lost.
void TFormPostEditor::LoadBody(const QStringList& lines)
{
    FPendingLines = lines;
    FBodyReady = false;
    // Also lets the page's own load through OnBeforeNavigate2, which cancels navigation to
    // addresses other than about:blank while this is false.
    FBodyLoading = true;
    FBody->Page()->setHtml(QStringLiteral("<html><head><title></title></head><body></body></html>"));
}

void TFormPostEditor::BodyLoaded(bool)
{
    // Load reports that LoadBody did not ask for are ignored, and the flag is cleared so that one
    // load fills the body once.
    if (Dead() || !FBodyLoading)
        return;
    FBodyLoading = false;
    WatchBodyDrops();
    // The answers below can arrive after the form was closed and deleted. The guarded pointer
    // turns null then, so it is tested before each use.
    QPointer<TFormPostEditor> self(this);
    // Not inside the engine's own report: the page's answers come through
    // the event loop.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->Dead())
                return;
            self->FBody->Agent().Route(QStringLiteral("editHook"),
                QJsonObject { { QStringLiteral("designMode"), true } }, {},
                [self](const QJsonValue&, const QString& error) {
                    if (!self || self->Dead())
                        return;
                    // A failure is logged and the chain goes on, so the lines are still set.
                    if (!error.isEmpty())
                        qWarning("The post editor could not switch its body to design mode: %s", qPrintable(error));
                    const QJsonObject lines { { QStringLiteral("lines"),
                        QJsonArray::fromStringList(self->FPendingLines) } };
                    self->FBody->Agent().Route(
                        QStringLiteral("editSetLines"), lines, {}, [self](const QJsonValue&, const QString& failure) {
                            if (!self || self->Dead())
                                return;
                            if (!failure.isEmpty())
                                qWarning("The post editor could not set its body: %s", qPrintable(failure));
                            // Reached after a failure too, so that a page that refused the lines
                            // does not keep the form waiting for a body that will never be ready.
                            self->FPendingLines.clear();
                            self->FBodyReady = true;
                        });
                });
        },
        Qt::QueuedConnection);
}

// The wait also ends when the form dies, so closing does not have to sit out the time limit; the
// second test makes the answer false in that case unless the body was ready.
bool TFormPostEditor::WaitBodyReady(int patienceMs)
{
    return WaitFor([this] { return FBodyReady || Dead(); }, patienceMs) && FBodyReady;
}

// Turns the agent's asynchronous answer into a return value by pumping events until it comes. On
// failure the value is what the agent gave, or null if nothing came, and the reason goes to the
// error argument if the caller passed one.
QJsonValue TFormPostEditor::CallAgent(const QString& call, const QJsonObject& arguments, QString* error)
{
    struct TAnswer {
        bool Done = false;
        QJsonValue Value;
        QString Error;
    };
    // Shared with the callback, because an answer may still come after this function has given up
    // and returned; it then writes into memory that the callback keeps alive.
    auto answer = std::make_shared<TAnswer>();
    FBody->Agent().Route(call, arguments, {}, [answer](const QJsonValue& value, const QString& failure) {
        answer->Done = true;
        answer->Value = value;
        answer->Error = failure;
    });
    // Waits a second longer than the agent's own patience, which leaves room for the agent to
    // report its timeout before this wait ends.
    WaitFor([answer] { return answer->Done; }, FBody->Agent().PatienceMs + 1000);
    if (!answer->Done)
        answer->Error = QStringLiteral("The page did not answer");
    if (error)
        *error = answer->Error;
    return answer->Value;
}

// An empty result can mean an empty body, one that is not ready or a page that did not answer.
// Send, SaveAs and PrintPostTo therefore call WaitBodyReady first and refuse with a message.
QString TFormPostEditor::BodyText()
{
    if (!WaitBodyReady())
        return {};
    return CallAgent(QStringLiteral("bodyText"), {}).toObject().value(QStringLiteral("text")).toString();
}

QString TFormPostEditor::BodyHtml()
{
    if (!WaitBodyReady())
        return {};
    // The same agent call returns the plain text and the markup together; this reads the markup.
    return CallAgent(QStringLiteral("bodyText"), {}).toObject().value(QStringLiteral("html")).toString();
}

void TFormPostEditor::WatchBodyDrops()
{
    // The engine's widget that takes input comes and goes with pages.
    if (QWidget* input = FBody->View()->focusProxy()) {
        input->removeEventFilter(this);
        input->installEventFilter(this);
    }
}

// Handles three things for the watched widgets: files dropped on the list or the body become
// attachments, Tab leads from the subject to the body, and a resized list is laid out again. Other
// events go on to the base class.
bool TFormPostEditor::eventFilter(QObject* watched, QEvent* event)
{
    const bool onList = watched == FAttachments->viewport();
    // The browser's input widget may be missing between pages, so it is tested for null before the
    // comparison.
    const bool onBody = FBody->View()->focusProxy() && watched == FBody->View()->focusProxy();
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        if (!onList && !onBody)
            break;
        auto* drop = static_cast<QDropEvent*>(event);
        // Files only, and never a drag that started in this strip.
        const bool files = !LocalFiles(drop->mimeData()).isEmpty();
        // Refuses drags that carry no local files, drags that began in the attachment list and
        // drags onto a dying form. The exception below needs a source widget, which Qt reports
        // only for drags from within this program: text moved inside the body goes to the engine,
        // while text from another program is refused.
        if (drop->source() == FAttachments || drop->source() == FAttachments->viewport() || !files || Dead()) {
            // The page's own drags of text stay the engine's.
            if (onBody && drop->source() && !files)
                break;
            drop->ignore();
            return true;
        }
        // Forces a copy even if the source proposed a move, since a source that saw a move could
        // delete its file.
        drop->setDropAction(Qt::CopyAction);
        // The enter and move events only show that the drop is welcome; the files are attached at
        // the drop itself.
        if (event->type() == QEvent::Drop)
            AttachMimeData(drop->mimeData());
        drop->accept();
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == FSubject && key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            // Skips the attachment strip, which would otherwise come next in the tab order when it
            // is shown.
            FBody->View()->setFocus(Qt::TabFocusReason);
            return true;
        }
        break;
    }
    case QEvent::Resize:
        // The number of rows depends on the list's width. The event is still passed on, so the
        // list handles its own resizing.
        if (watched == FAttachments || onList)
            LayoutAttachments();
        break;
    default:
        break;
    }
    return TFormOxBase::eventFilter(watched, event);
}

// Empties the fields, the lists and the reply data, and starts loading an empty body. The files in
// the attachment folder are not touched here; SetGroup and SetReplyTo ask for a new folder
// afterwards when they are given an item.
void TFormPostEditor::ClearForm()
{
    FServers->clear();
    FServerIds.clear();
    FNewsgroups->clear();
    FSubject->clear();
    FAttachments->clear();
    FReplyRefs.clear();
    FReplyMsgId.clear();
    LayoutAttachments();
    LoadBody({});
}

// Fills the box with the repository's discussion servers that are reachable and pass the access
// check. Without a repository, a main context or an open session the list stays empty, and Send
// then has no server to use.
void TFormPostEditor::LoadServers(const QString& repositoryId)
{
    FServers->clear();
    FServerIds.clear();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(repositoryId) : nullptr;
    TDM1* dm = DM1();
    if (!infoSvcs || !infoSvcs->GetRepository() || !dm || !dm->MainContext())
        return;
    const qint32 session = dm->MainContext()->GetSessionHandle(infoSvcs);
    if (session == 0)
        return;
    QStringList ids;
    infoSvcs->GetRepository()->GetItemIdsByType(session, OxItemTypeDiscServer, ids);
    for (const QString& id : std::as_const(ids)) {
        const auto item = FindItem(MakeRQId(repositoryId, id));
        auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get());
        if (!server || !IsItemReachable(item) || !CheckItemAccess(item, 1))
            continue;
        // Box and id list grow together: the entry at an index belongs to the id at the same
        // index, which Send and BuildOutgoing rely on. Never add to one alone.
        FServers->addItem(server->GetHost());
        FServerIds << item->GetRQId();
    }
    // Qt selects the first entry added to an empty box. Clearing that leaves no server chosen
    // until SelectServer or the user picks one, so a message cannot go to a server by accident.
    FServers->setCurrentIndex(-1);
}

// Points the reader at one server after a reset, so nothing from the former one remains. The item
// must be a discussion server, or the reference cast throws.
void TFormPostEditor::ConfigureReader(const std::shared_ptr<IOxCvItem>& server, const QString& groupName)
{
    auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
    FReader.Reset();
    FReader.SetHost(data.GetHost());
    bool number = false;
    const int port = data.GetPort().trimmed().toInt(&number);
    // Text that is no number from 1 to 65535 gives the standard news port: "8119" is used as it
    // stands, while an empty text, "abc" and "70000" lead to 119.
    FReader.SetPort(number && port > 0 && port < 65536 ? quint16(port) : 119);
    FReader.SetActiveGroup(groupName);
    // A stored name and password are handed over only if the server is marked as requiring a
    // logon.
    FReader.SetUserName(data.GetRequiresLogon() ? data.GetUserName() : QString());
    FReader.SetPassword(data.GetRequiresLogon() ? data.GetPassword() : QString());
}

void TFormPostEditor::SelectServer(const std::shared_ptr<IOxCvItem>& server)
{
    auto* data = dynamic_cast<IOxCvDiscServerItem*>(server.get());
    if (!data)
        return;
    // Found by the host text. A server that LoadServers left out gives -1, which shows no choice.
    FServers->setCurrentIndex(FServers->findText(data->GetHost(), Qt::MatchExactly));
}

void TFormPostEditor::SetGroup(const TOxRQId& groupRelshipId)
{
    // Asking for the same group again keeps what has been typed, unless the form holds a reply.
    // The null id always goes on, so it can be used to empty the form.
    if (groupRelshipId == FGroupRelshipId && FReplyToRelshipId == NullRQId && groupRelshipId != NullRQId)
        return;
    FGroupRelshipId = groupRelshipId;
    FReplyToRelshipId = NullRQId;
    ClearForm();
    if (groupRelshipId == NullRQId)
        return;
    LoadServers(groupRelshipId.ReposId);
    const auto group = ItemOf(groupRelshipId);
    if (!dynamic_cast<IOxCvDiscGroupItem*>(group.get()))
        throw EOxCmdHException(QStringLiteral("OxFormPostEditor: Item is not a discussion group."), 301);
    // The folder and the transfer component's directory change together; if they differed, copying
    // or opening an attachment would look for its file in the old folder.
    FFolders.NewFolder();
    FXfer->SetAttDirectory(FFolders.Current());
    const auto server = TPaneDiscTree::ServerOfGroup(group);
    // A group without a known server leaves the server and newsgroup boxes empty for the user to
    // fill.
    if (server) {
        SelectServer(server);
        // The relationship can be used without a test because ItemOf above has already raised if
        // it was missing.
        const QString caption = OneLine(FindRelship(groupRelshipId)->GetCaption());
        ConfigureReader(server, caption);
        FNewsgroups->setText(caption);
    }
    setWindowTitle(GetLocalizedText(1379, QStringLiteral("New Message")));
}

void TFormPostEditor::SetReplyTo(const TOxRQId& postingRelshipId)
{
    // Repeating the same posting keeps the reply as typed. The null id always clears the form.
    if (postingRelshipId == FReplyToRelshipId && postingRelshipId != NullRQId)
        return;
    FReplyToRelshipId = postingRelshipId;
    ClearForm();
    if (postingRelshipId == NullRQId)
        return;
    LoadServers(postingRelshipId.ReposId);
    const auto item = ItemOf(postingRelshipId);
    if (!dynamic_cast<IOxCvDiscPostingItem*>(item.get()))
        throw EOxCmdHException(QStringLiteral("OxFormPostEditor: Item is not a discussion posting."), 301);
    FFolders.NewFolder();
    FXfer->SetAttDirectory(FFolders.Current());
    const auto group = TPaneDiscTree::GroupOfPosting(item);
    if (!group)
        throw EOxCmdHException(QStringLiteral("OxFormPostEditor: Error getting discussion group from posting."), 104);
    QString caption;
    // The newsgroup's name is the caption of the group's first holding relationship. That
    // relationship also becomes the form's group, so a later SetGroup compares with it. Without
    // one the caption stays empty.
    const auto groupPlaces = group->GetParentRelationships().GetIterator(OxNaturesHolding);
    if (groupPlaces) {
        groupPlaces->First();
        if (!groupPlaces->IsDone()) {
            caption = OneLine(groupPlaces->GetCurrent()->GetCaption());
            FGroupRelshipId = groupPlaces->GetCurrent()->GetRQId();
        }
    }
    const auto server = TPaneDiscTree::ServerOfGroup(group);
    if (server) {
        SelectServer(server);
        ConfigureReader(server, caption);
        FNewsgroups->setText(caption);
    }
    // Comes last, because it may fetch through FReader, which must be set up for the server by
    // then, and because ClearForm above would wipe its results.
    BuildReplyBody(item);
}

void TFormPostEditor::BuildReplyBody(const std::shared_ptr<IOxCvItem>& item)
{
    auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(item.get());
    // The body: fetched through the tree's reader while it shows the group,
    // else through this editor's own.
    QString text;
    TOxDiscCmdH* handler = DiscCmdH();
    TPaneDiscTree* tree = handler ? handler->TreePane() : nullptr;
    const auto group = TPaneDiscTree::GroupOfPosting(item);
    TOxNNTPNewsReader* reader
        = tree && group && tree->GetGroupItemRQId() == group->GetRQId() ? &tree->NewsReader() : &FReader;
    // If the fetch does not succeed or there is no handler, the quoted text is read from the
    // reader's stored bodies instead.
    if (handler && handler->GetAndParsePostingBody(item, reader))
        text = reader->GetBodyText(*posting->GetPost());
    else
        GetStoredPostText(reader->BodyStorageLocation(), *posting->GetPost(), QDir::tempPath(), text);
    const QString subject = OneLine(OxDiscReplySubject(posting->GetSubject()));
    FSubject->setText(subject);
    setWindowTitle(subject);
    // Kept until the message is built, where BuildOutgoing uses them to tie the reply to its
    // thread.
    FReplyRefs = posting->GetMsgRefs();
    FReplyMsgId = posting->GetMsgId();
    LoadBody(OxDiscQuotedReplyLines(posting->GetFromName(), posting->GetFromEmail(), text));
}

// Copies the file into the form's attachment folder and lists it. False means that it was not
// attached: the path is no existing file, or the folder refused it and the reason was shown.
bool TFormPostEditor::AddAttachment(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    // A form that has not been shown or given a group has no folder yet, so the first attachment
    // makes one.
    if (FFolders.Current().isEmpty()) {
        FFolders.NewFolder();
        FXfer->SetAttDirectory(FFolders.Current());
    }
    QString error;
    if (!FFolders.AddFile(path, error)) {
        OxMessageDlg(error, mtError, mbOK);
        return false;
    }
    // The caption is the bare file name and doubles as the key: sending, deleting and the transfer
    // component find the file in the folder by it, so it must not be changed for display.
    auto* entry = new QListWidgetItem(QFileIconProvider().icon(QFileInfo(path)), QFileInfo(path).fileName());
    FAttachments->addItem(entry);
    LayoutAttachments();
    UpdateActions();
    return true;
}

std::unique_ptr<TOxDataObject> TFormPostEditor::AttachmentDragData()
{
    return FDragOut->DragData();
}

// True means that the data named local files, even if AddAttachment refused some of them.
bool TFormPostEditor::AttachMimeData(const QMimeData* data)
{
    const QStringList files = LocalFiles(data);
    for (const QString& file : files)
        AddAttachment(file);
    return !files.isEmpty();
}

void TFormPostEditor::AttachFiles()
{
    // The hook, if set, takes the place of the file dialog. A cancelled dialog gives an empty
    // list, and nothing is attached.
    const QStringList files = OnChooseAttachFiles
        ? OnChooseAttachFiles()
        : QFileDialog::getOpenFileNames(
            this, QStringLiteral("Attach File(s)"), QString(), QString::fromLatin1(AttachFilter));
    for (const QString& file : files)
        AddAttachment(file);
}

// Asks first unless told not to; the transfer component's move report passes false, as the files
// have been pasted elsewhere by then.
void TFormPostEditor::DeleteSelectedAttachments(bool ask)
{
    const QList<QListWidgetItem*> selected = FAttachments->selectedItems();
    if (selected.isEmpty())
        return;
    if (ask) {
        const QString text = selected.size() == 1
            ? GetLocalizedText(1375, QStringLiteral("Are you sure you want to delete the selected attachment"))
                + QStringLiteral(" \"") + selected.first()->text() + QStringLiteral("\"?")
            : GetLocalizedText(1376, QStringLiteral("Are you sure you want to delete the %d selected attachments?"))
                  .replace(QLatin1String("%d"), QString::number(selected.size()));
        if (OxMessageDlg(text, mtConfirmation, mbYes | mbNo) != mrYes)
            return;
    }
    // Runs over a copy of the selection, so deleting entries does not disturb the loop. The file
    // goes first because its name is read from the entry, and deleting the entry also takes it out
    // of the list widget.
    for (QListWidgetItem* entry : selected) {
        FFolders.RemoveFile(entry->text());
        delete entry;
    }
    LayoutAttachments();
    UpdateActions();
}

void TFormPostEditor::OpenSelectedAttachment()
{
    // With nothing selected the first attachment is opened, which matches the menu entry being
    // enabled whenever there are attachments.
    if (FAttachments->selectedItems().isEmpty() && FAttachments->count() > 0)
        FAttachments->item(0)->setSelected(true);
    if (!FXfer->OpenSelected(false))
        OxMessageDlg(
            GetLocalizedText(1377, QStringLiteral("Could not find event handler for this file")), mtError, mbOK);
}

// Hides the strip when there are no attachments, and otherwise sets the list's height to the rows
// its entries need.
void TFormPostEditor::LayoutAttachments()
{
    // Showing the strip and setting its height resize the list, which leads back here through
    // eventFilter. The flag stops that recursion.
    if (FLayingOut)
        return;
    FLayingOut = true;
    const int count = FAttachments->count();
    if (count == 0) {
        FStrip->hide();
    } else {
        // Rows as the entries flow at the list's width, three at most.
        const int width = qMax(1, FAttachments->viewport()->width());
        int rows = 1;
        int x = 0;
        for (int i = 0; i < count; ++i) {
            const int w = FAttachments->visualItemRect(FAttachments->item(i)).width() + 8;
            // Starts a new row when the entry would pass the right edge. With a width of 300 and
            // entries counted as 100 each, three fill a row exactly and the fourth opens the
            // second. The test for x keeps an entry wider than the list from leaving an empty row
            // before it.
            if (x > 0 && x + w > width) {
                ++rows;
                x = 0;
            }
            x += w;
        }
        rows = qMin(rows, 3);
        // Two rows give 2 * 18 + 8 = 44 pixels plus the frame on both sides. Seven rows count as
        // three, so 62 plus the frame, and the rest is reached by scrolling.
        FAttachments->setFixedHeight(rows * 18 + 8 + 2 * FAttachments->frameWidth());
        FStrip->show();
    }
    FLayingOut = false;
}

// Collects the form's fields into one record for Send and SaveAs, and returns whether a server was
// found. A chosen server that no longer exists raises when sending but is accepted when saving,
// where the sender then stays empty.
bool TFormPostEditor::BuildOutgoing(TOxDiscOutgoingPost& post, bool forSending)
{
    std::shared_ptr<IOxCvItem> server;
    const int chosen = FServers->currentIndex();
    if (chosen >= 0 && chosen < FServerIds.size()) {
        server = FindItem(FServerIds.at(chosen));
        if (!server && forSending)
            RaiseItemNotFound(FServerIds.at(chosen));
    }
    if (auto* data = dynamic_cast<IOxCvDiscServerItem*>(server.get())) {
        post.FromName = data->GetFullName();
        post.FromAddress = data->GetEmailAddr();
        post.ReplyTo = data->GetReplyAddr();
        TOxDiscCmdH* handler = DiscCmdH();
        // The user's general identity stands in only if the server has neither a name nor an
        // address, so the two are not mixed from different sources. The reply address is filled
        // only if the server gives none.
        if (handler && post.FromName.isEmpty() && post.FromAddress.isEmpty()) {
            QString reply;
            QString organization;
            handler->GetUserIdentity(post.FromName, post.FromAddress, reply, organization);
            if (post.ReplyTo.isEmpty())
                post.ReplyTo = reply;
        }
    }
    post.Newsgroups = FNewsgroups->text();
    post.Subject = FSubject->text();
    post.BodyText = BodyText();
    // If the answered posting has been removed in the meantime, the message goes out as a new one
    // without references.
    if (FReplyToRelshipId != NullRQId && FindRelship(FReplyToRelshipId)) {
        post.InReplyToRefs = FReplyRefs;
        post.InReplyToMsgId = FReplyMsgId;
    }
    for (int i = 0; i < FAttachments->count(); ++i)
        post.AttachmentFiles << QDir(FFolders.Current()).filePath(FAttachments->item(i)->text());
    return server != nullptr;
}

// Checks the server, the newsgroups and the body in turn, posts, and closes the form on success.
// False leaves the form open with its content, so the user can correct it and try again.
bool TFormPostEditor::Send()
{
    if (FServers->currentIndex() < 0 || FServers->currentIndex() >= FServerIds.size())
        return false;
    const TOxRQId serverId = FServerIds.at(FServers->currentIndex());
    const auto server = FindItem(serverId);
    if (!server)
        RaiseItemNotFound(serverId);
    if (OxDiscSplitNewsgroups(FNewsgroups->text()).isEmpty()) {
        OxMessageDlg(
            QStringLiteral("Message could not be sent.\r\nYou must specify one or more newsgroups to post to."),
            mtError, mbOK);
        FNewsgroups->setFocus();
        return false;
    }
    if (!WaitBodyReady()) {
        OxMessageDlg(NotReadyText(), mtError, mbOK);
        return false;
    }
    TOxDiscOutgoingPost post;
    BuildOutgoing(post, true);
    // Set up again because the user may have chosen another server since SetGroup or SetReplyTo,
    // and its data may have changed; the active group is carried over, as the set-up resets the
    // reader.
    ConfigureReader(server, FReader.ActiveGroup());
    TOxDiscCmdH* handler = DiscCmdH();
    int posted = 0;
    try {
        // Qt stacks override cursors, so each one set here needs exactly one restore on every way
        // out. The question about a missing subject lifts the wait cursor while its box is open
        // and sets it again before it returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        posted = OxDiscSendPost(FReader, post, [] {
            QApplication::restoreOverrideCursor();
            const bool yes = OxMessageDlg(GetLocalizedText(1382,
                                              QStringLiteral("This message has no subject. Some news servers reject "
                                                             "messages with no subject.\r\nDo you want to send the "
                                                             "message anyway?")),
                                 mtWarning, mbYes | mbNo)
                == mrYes;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return yes;
        });
        QApplication::restoreOverrideCursor();
    } catch (const EIdSocketError& error) {
        QApplication::restoreOverrideCursor();
        if (handler)
            handler->ReportNetworkError(error);
        return false;
    } catch (const EIdConnectionTimedOut& error) {
        QApplication::restoreOverrideCursor();
        if (handler)
            handler->ReportNetworkError(error);
        return false;
    } catch (...) {
        QApplication::restoreOverrideCursor();
        // An unexpected error ends the connection and is thrown on; for the Send action, the
        // wrapper made in BuildMenus shows it.
        if (FReader.Connected())
            FReader.Disconnect();
        throw;
    }
    if (FReader.Connected())
        FReader.Disconnect();
    // Nothing was posted, as when the user declines to send without a subject, so the form stays
    // open with the focus on that box.
    if (posted == 0) {
        FSubject->setFocus();
        return false;
    }
    close();
    return true;
}

// Writes the message to a file without contacting a server, so neither a chosen server nor a
// newsgroup is required. False means that the body was not ready or the file could not be written,
// and the user has been told.
bool TFormPostEditor::SaveAs(const QString& path)
{
    if (!WaitBodyReady()) {
        OxMessageDlg(NotReadyText(), mtError, mbOK);
        return false;
    }
    TOxDiscOutgoingPost outgoing;
    BuildOutgoing(outgoing, false);
    TOxPost post(&FReader);
    post.ReplyTo = outgoing.ReplyTo;
    post.From = { outgoing.FromName, outgoing.FromAddress };
    // As typed: the whole newsgroups text is the header.
    post.Subject = outgoing.Subject;
    post.Newsgroups = outgoing.Newsgroups;
    // The answered message's id goes after its own references, so the chain runs from the start of
    // the thread to the direct parent.
    if (!outgoing.InReplyToMsgId.isEmpty()) {
        post.SetReferences(outgoing.InReplyToRefs);
        post.AddReferences(outgoing.InReplyToMsgId);
    }
    TOxPostBody& body = OxPostBody(post);
    body.PlainTextBody = std::make_unique<QStringList>(OxDiscWrapBody(outgoing.BodyText).split(QStringLiteral("\r\n")));
    for (const QString& file : std::as_const(outgoing.AttachmentFiles))
        body.AttachFile(file);
    const QString message = BuildPlainMessage(post);
    if (!SaveTextToFile(path, message)) {
        OxMessageDlg(QStringLiteral("The file \"%1\" could not be written.").arg(path), mtError, mbOK);
        return false;
    }
    return true;
}

void TFormPostEditor::SaveAsClick()
{
    const QString suggested = MakeValidFileName(FSubject->text().trimmed()) + QStringLiteral(".nws");
    QString path = OnChooseSaveFile ? OnChooseSaveFile(suggested)
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), suggested,
                                        QStringLiteral("News (*.nws);;Text File (*.txt)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty())
        return;
    // A name without an extension gets the default one: "draft" is saved as "draft.nws", while
    // "draft.txt" is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".nws");
    SaveAs(path);
}

// Builds the block printed above the body from the fields as they are now. The message has not
// been posted yet, so the current time serves as its date, and the sender line stays empty if no
// server is chosen.
QString TFormPostEditor::BuildPrintHeader()
{
    QString from;
    const int chosen = FServers->currentIndex();
    if (chosen >= 0 && chosen < FServerIds.size()) {
        const auto server = FindItem(FServerIds.at(chosen));
        if (auto* data = dynamic_cast<IOxCvDiscServerItem*>(server.get())) {
            from = data->GetFullName();
            // Gives the form "Name (address)", or the name alone when the server has no address.
            if (!data->GetEmailAddr().isEmpty())
                from += QStringLiteral(" (") + data->GetEmailAddr() + u')';
        }
    }
    QString attachments;
    if (FAttachments->count() > 0) {
        // The same list widget is rendered as an HTML table in one column with small icons, so the
        // print shows the attachments as the form does.
        TOxListViewSource source(FAttachments);
        source.SetSmallIconStyle(true);
        TOxListViewToHtml renderer;
        renderer.SetListView(&source);
        renderer.TableAttributes = QStringLiteral("style=\"font-size: small\"");
        renderer.NumCols = 1;
        renderer.PackItems = true;
        renderer.BuildHtml(attachments);
    }
    return BuildPostHeaderHtml(from, FNewsgroups->text().trimmed(), NowUtc(), attachments, FSubject->text().trimmed());
}

// Prints the message to the given printer and reports through the callback, which gets false at
// once if the body is not ready. Otherwise the callback is handed on to the page printing, so the
// result can come after this call has returned.
void TFormPostEditor::PrintPostTo(QPrinter* printer, const std::function<void(bool ok)>& done)
{
    if (!WaitBodyReady()) {
        OxMessageDlg(NotReadyText(), mtError, mbOK);
        if (done)
            done(false);
        return;
    }
    const QString body = QStringLiteral("<html><body>") + BodyHtml() + QStringLiteral("</body></html>");
    // Set for every print and preview, whatever orientation the page setup left in the printer.
    printer->setPageOrientation(QPageLayout::Portrait);
    OxPrintPostPage(BuildPrintHeader(), body, FFolders.Current(), printer, this, done);
}

void TFormPostEditor::PrintPost(bool preview)
{
    // Tested before a dialog opens, so the user does not choose a printer for a body that can't be
    // read.
    if (!WaitBodyReady()) {
        OxMessageDlg(NotReadyText(), mtError, mbOK);
        return;
    }
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>();
    if (preview) {
        QPrintPreviewDialog dialog(FPrinter.get(), this);
        // The preview expects its pages to be painted when this handler returns, but the page is
        // printed asynchronously. A local event loop holds the handler until the callback ends it.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this](QPrinter* target) {
            QEventLoop wait;
            PrintPostTo(target, [&wait](bool) { wait.quit(); });
            wait.exec();
        });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(FPrinter.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintPostTo(FPrinter.get(), [](bool) {});
}

void TFormPostEditor::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // A form shown without a group or posting still needs a folder for attachments. The exception
    // is caught here because it must not pass through Qt's event delivery.
    if (FFolders.Current().isEmpty()) {
        try {
            FFolders.NewFolder();
            FXfer->SetAttDirectory(FFolders.Current());
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    }
    // A reply keeps its subject as the title, which BuildReplyBody has set.
    if (FReplyToRelshipId == NullRQId)
        setWindowTitle(GetLocalizedText(1379, QStringLiteral("New Message")));
    // Repeated here because the list's real width is known only once the form is laid out for
    // showing.
    LayoutAttachments();
    RestorePlacement();
}

void TFormPostEditor::RestorePlacement()
{
    // Restored at the first showing only, so a form that is hidden and shown again stays where the
    // user has moved it.
    if (FPlacementRestored)
        return;
    FPlacementRestored = true;
    FPlacement->RestorePlacement();
}

void TFormPostEditor::SavePlacement()
{
    FPlacement->SavePlacement();
}

// Asks before the content is discarded, except while the program is exiting, when a question would
// hold up the shutdown. Refusing keeps the form open; otherwise the placement is saved first,
// because the accepted close also deletes the form.
void TFormPostEditor::closeEvent(QCloseEvent* event)
{
    if (FDestroying) {
        event->accept();
        return;
    }
    const TDM1* dm = DM1();
    if (!(dm && dm->IsExiting())
        && OxMessageDlg(GetLocalizedText(
                            1384, QStringLiteral("Are you sure you want to close this form and discard its content?")),
               mtConfirmation, mbYes | mbNo)
            != mrYes) {
        event->ignore();
        return;
    }
    SavePlacement();
    event->accept();
}
