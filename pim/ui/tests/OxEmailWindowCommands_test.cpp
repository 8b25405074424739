// The e-mail views as the assembled main window reaches them: its Encoding
// menu, the emphasis commands, an attachment drag, messages dropped on the
// tree and the close question before the window goes.
#include "OxEmailViewTestFixture.h"
#include "OxEncodingCtlr.h"
#include "OxFormFloatingEmail.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxUClipFormats.h"
#include "OxUCommandsUi.h"
#include "OxUDataObject.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMainCmdH.h"
#include "OxUMapiFileOps.h"
#include "OxUMsgFile.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxMsgTestFiles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWebEngineFindTextResult>

namespace {

// Refuses every close, as a window whose user said no.
class TRefuseClose : public QObject {
protected:
    // Ignoring the event makes QWidget::close() report false, and returning true keeps the event
    // from the window itself, so its own close handling never runs. A close event starts out
    // accepted, so swallowing it without ignore() would still count as a successful close.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // Other events pass through, so the window keeps painting and reacting while the filter is
        // installed.
        return QObject::eventFilter(watched, event);
    }
};

// Adds the command and document parts to the shared fixture, with helpers for moving the mouse,
// waiting for the page, finding floating windows and listing a folder's places.
class EmailWindowCommandsTest : public EmailViewTest {
protected:
    void SetUp() override
    {
        // The window's Encoding menu belongs to the document area.
        InstallCommandsUi();
        // Both installs come before the base SetUp because that one starts the main window, and
        // the Encoding menu has to be known by then.
        InstallDocumentsUi();
        EmailViewTest::SetUp();
    }

    // The mouse moved over the body to the point (view coordinates).
    static void MoveMouse(TFormEmail* view, const QPoint& point)
    {
        // The web view hands its input to a child widget, its focus proxy. A mouse event sent to
        // the view itself would not reach the page.
        QWidget* proxy = view->Browser()->View()->focusProxy();
        ASSERT_NE(proxy, nullptr);
        // The point goes through global coordinates, as the proxy need not share the view's
        // origin. The event then carries both the proxy's local position and the global one.
        const QPoint local = proxy->mapFromGlobal(view->Browser()->View()->mapToGlobal(point));
        QMouseEvent move(
            QEvent::MouseMove, local, proxy->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent returns once the widget has the event, but the page answers later. Callers
        // therefore wait with Settled or poll before they rely on the new position.
        QApplication::sendEvent(proxy, &move);
    }

    // Waits until the view read the page again (the reads are answered in
    // their order).
    static bool Settled(TFormEmail* view)
    {
        // The callback sets the flag after the reads queued before it were answered, so a true
        // result also covers a command run just before this call. False means that no answer came
        // within 30 seconds.
        bool done = false;
        view->RefreshContextFlags([&done] { done = true; });
        return OxWaitUntil([&] { return done; }, 30000);
    }

    static QList<TFormFloatingEmail*> OpenWindows()
    {
        QList<TFormFloatingEmail*> windows;
        // A closed window can stay among the top-level widgets until it is destroyed, so only
        // visible ones count as open.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* floating = qobject_cast<TFormFloatingEmail*>(widget); floating && floating->isVisible())
                windows.append(floating);
        return windows;
    }

    static TFormFloatingEmail* WindowOf(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        // Windows are matched by the id of the e-mail they show, not by title. The close test
        // opens three messages with the same subject, which only the id tells apart. Null means
        // that no visible window shows the item.
        for (TFormFloatingEmail* floating : OpenWindows())
            if (floating->EmailView()->ItemRQId() == relationship->GetToItemRQId())
                return floating;
        return nullptr;
    }

    // Builds a new list on each call, so a list taken before a drop stays as it was and can be
    // compared with one taken after it.
    QList<std::shared_ptr<IOxCvRelationship>> ChildPlaces(const TOxRQId& itemId)
    {
        QList<std::shared_ptr<IOxCvRelationship>> places;
        auto children = FindItem(itemId, true)->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (children->First(); !children->IsDone(); children->Next())
            places << children->GetCurrent();
        return places;
    }
};

// Goes from the wrong charset to the right one and back, with the focus in a different control
// each time, and checks that the menu's tick follows.
TEST_F(EmailWindowCommandsTest, TheWindowsEncodingMenuShowsAndRewritesTheCharsetOfTheEmailInFront)
{
    // The body's bytes are Windows-1251 though the message says Latin-1.
    const QString russian = QStringLiteral("Привет, мир");
    // The bytes and the declared charset disagree on purpose. The first letter is byte CF in
    // Windows-1251, which Latin-1 reads as "Ï", so the text is wrong until the reader picks the
    // Cyrillic entry.
    const QByteArray body
        = "<html><body><p id=\"text\">" + EncodeCharset(russian, QStringLiteral("windows-1251")) + "</p></body></html>";
    TFormEmail* view = OpenInTab(Capture(Message(body, "iso-8859-1", false)));
    ASSERT_NE(view, nullptr);
    QMenu* menu = window->Actions()->Menu(QStringLiteral("mEncoding"));
    ASSERT_NE(menu, nullptr);
    // The window offers the Western encodings; the menu's list takes a
    // Cyrillic one as it takes any.
    auto* encodings = DocCmdH() ? DocCmdH()->findChild<TOxEncodingCtlr*>() : nullptr;
    ASSERT_NE(encodings, nullptr);
    // The defaults are kept and one choice is added, since iso-8859-1 must stay in the menu for
    // the second case. This has to happen before entry() looks for windows-1251.
    QList<TOxEncodingChoice> offered = OxDefaultEncodings();
    offered.append({ QStringLiteral("windows-1251"), QStringLiteral("Cyrillic (Windows-1251)") });
    encodings->SetEncodings(offered);
    // Looks the action up by its charset on every call instead of keeping a pointer, so it still
    // holds if the menu's entries are replaced between two showings. Null when the charset is not
    // offered.
    const auto entry = [&](const char* charset) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->data().toString() == QLatin1String(charset))
                return action;
        return nullptr;
    };
    // Reads the paragraph from the live page each time, so the wait below sees the text change
    // when the body is loaded again.
    const auto text = [&] {
        return OxRunInAgentWorld(*view->Browser(), QStringLiteral("document.getElementById('text').textContent"))
            .toString();
    };
    ASSERT_NE(entry("windows-1251"), nullptr);
    // The text must be wrong at the start, or the first case would pass without the menu having
    // done anything.
    EXPECT_NE(text(), russian);

    // The focus in the body, then in a header line: the menu acts on the
    // view either way.
    struct Case {
        const char* Name;
        QWidget* Focused;
        const char* Charset;
        // Whether the paragraph equals the Russian text once this charset is applied.
        bool ShowsRight;
    };
    const Case cases[] = {
        { "focus in the body", view->Browser()->View(), "windows-1251", true },
        { "focus in a header line", view->Memo(ehrSubject), "iso-8859-1", false },
    };
    // The charset that should be ticked before the next choice: iso-8859-1 for the first row,
    // windows-1251 for the second.
    const char* shown = "iso-8859-1";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        Focus(row.Focused);
        // The menu is never popped up here. The signal stands in for its opening, so that the
        // enabled and checked states are read as a user would find them.
        Q_EMIT menu->aboutToShow();
        ASSERT_TRUE(entry(row.Charset)->isEnabled());
        EXPECT_TRUE(entry(shown)->isChecked());
        entry(row.Charset)->trigger();
        // IsComplete alone could still speak of the old page right after the trigger, so the text
        // is compared too. Before the first reload the text is not the Russian one while
        // ShowsRight is true. Before the second it is, while ShowsRight is false. Neither old page
        // can satisfy the condition.
        ASSERT_TRUE(OxWaitUntil([&] { return view->IsComplete() && (text() == russian) == row.ShowsRight; }, 30000))
            << text().toStdString();
        Q_EMIT menu->aboutToShow();
        EXPECT_TRUE(entry(row.Charset)->isChecked());
        shown = row.Charset;
    }
}

// Runs the command twice: once with a remembered highlight that the mouse has left, which must do
// nothing, and once with the mouse really over it.
TEST_F(EmailWindowCommandsTest, EmphasizingTheCurrentStyleLooksUnderTheMouseAsItIsWhenItRuns)
{
    TFormEmail* view = OpenHighlighted();
    ASSERT_NE(view, nullptr);
    const QPoint onHighlight = HighlightMiddle(view);
    ASSERT_FALSE(onHighlight.isNull());
    // The body is a single short paragraph, so 150 pixels further down there is no highlight.
    const QPoint away = onHighlight + QPoint(0, 150);
    TOxHighlighter& highlighter = view->PageHighlighter()->Highlighter();

    // The context menu opened over the highlight; then the mouse went
    // elsewhere on the page. The highlight the menu saw no longer counts.
    QMenu* popup = window->Actions()->Menu(QStringLiteral("EmailBrowserPopup"));
    ASSERT_NE(popup, nullptr);
    Focus(view->Browser()->View());
    // The request is emitted directly at the highlight. The popup appears only later, hence the
    // wait.
    Q_EMIT view->Browser()->View()->customContextMenuRequested(onHighlight);
    ASSERT_TRUE(OxWaitUntil([&] { return popup->isVisible(); }, 30000));
    popup->close();
    // The page must still remember the highlight after the menu closed. Otherwise the next steps
    // would not show that a stale one is dropped.
    ASSERT_NE(view->HighlightPage()->HighlightUnderMouse(), nullptr);
    ASSERT_NO_FATAL_FAILURE(MoveMouse(view, away));
    // The action is run on the view directly, without first asking whether it is enabled, so that
    // the lookup at run time is what gets tested.
    TOxEmailCmdHEmphasisAction current(nullptr, eaCurrent);
    current.ExecuteTarget(view);
    // Without this wait hsNormal would hold merely because the page had not answered yet.
    ASSERT_TRUE(Settled(view));
    EXPECT_EQ(highlighter.State(), hsNormal);
    EXPECT_EQ(view->HighlightPage()->HighlightUnderMouse(), nullptr);
    // The enabled state is worked out in UpdateTarget, so it is refreshed before it is read.
    current.UpdateTarget(view);
    EXPECT_FALSE(current.GetEnabled());

    // The mouse over the highlight, no menu: the window's command finds it.
    ASSERT_NO_FATAL_FAILURE(MoveMouse(view, onHighlight));
    // The page reports the new mouse position with a delay. Each pass updates the action again,
    // since GetEnabled alone would keep giving the last result.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            current.UpdateTarget(view);
            return current.GetEnabled();
        },
        30000));
    // This time the command goes through the main window's own action, and the matching "none"
    // command must bring the highlighter back to normal.
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actEmailHltEmphasisCurrent")));
    EXPECT_TRUE(OxWaitUntil([&] { return highlighter.State() == hsEmphasizing; }, 30000));
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actEmailHltEmphasisNone")));
    EXPECT_TRUE(OxWaitUntil([&] { return highlighter.State() == hsNormal; }, 30000));
}

// The first part saves under three answers to the file name question, the second searches the
// body. Both commands are triggered on the main window with the focus in the body.
TEST_F(EmailWindowCommandsTest, SaveAsAndFindOnPageOfTheWindowReachTheViewInFront)
{
    TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", false)));
    ASSERT_NE(view, nullptr);
    QTemporaryDir out;
    // Answer is the name the user gives, Written the file expected in the folder and Begins its
    // first characters. A null Written marks the cancelled question.
    struct Case {
        const char* Answer;
        const char* Written;
        const char* Begins;
    };
    // A name without extension gets ".htm" and is saved as markup. "Notes.TXT" keeps its spelling
    // and is saved as text that starts with the From line. The empty answer cancels.
    const Case cases[] = {
        { "plain", "plain.htm", "<" },
        { "Notes.TXT", "Notes.TXT", "From\t" },
        { "", nullptr, nullptr },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Answer);
        QString suggested;
        // Set again for each row because it refers to that row's answer and to the local that
        // records the suggested name.
        view->OnAskSaveFileName = [&](const QString& offered) {
            suggested = offered;
            // An empty answer becomes a null string. Passing it to filePath would give the
            // folder's own path instead of a cancel.
            return *row.Answer ? out.filePath(QLatin1String(row.Answer)) : QString();
        };
        // Listed before the command runs, so the cancelled row can show that nothing was added to
        // the two files saved earlier.
        const QStringList before = QDir(out.path()).entryList(QDir::Files);
        ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actSaveAs")));
        EXPECT_TRUE(suggested.endsWith(QLatin1String(".htm"))) << suggested.toStdString();
        if (!row.Written) {
            EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), before);
            continue;
        }
        QFile saved(out.filePath(QLatin1String(row.Written)));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        EXPECT_TRUE(bytes.startsWith(row.Begins)) << bytes.left(80).toStdString();
        EXPECT_TRUE(bytes.contains("alpha beta gamma"));
    }

    // Find On Page asks for the text and the body's engine looks for it.
    int matches = -1;
    // Connected before the command runs, so the result cannot be missed. "gamma" occurs once in
    // the body, so one match is expected.
    QObject::connect(view->Browser()->Page(), &QWebEnginePage::findTextFinished,
        [&matches](const QWebEngineFindTextResult& result) { matches = result.numberOfMatches(); });
    // The answer is prepared first because the command asks for it while it is being triggered.
    prompter.AnswerInput(QStringLiteral("gamma"));
    ASSERT_NO_FATAL_FAILURE(TriggerOn(view->Browser()->View(), QStringLiteral("actFindOnPage")));
    EXPECT_TRUE(OxWaitUntil([&] { return matches == 1; }, 30000)) << matches;
}

// Follows the attachments through a drag, a drop after their folder vanished, a paste after Copy,
// and a real mouse movement in the list.
TEST_F(EmailWindowCommandsTest, AnAttachmentDragCarriesTheWrittenCopiesUnderValidNames)
{
    const auto relationship = Capture(Message(BodyHtml, "utf-8", true));
    // The user renamed one attachment to a caption that climbs.
    const QString climbing = QStringLiteral("../../plan:b?.txt");
    // The lambda collects all places before the loop renames one, so no caption changes while the
    // iterator is still walking the relationships.
    for (const auto& place : [&] {
             QList<std::shared_ptr<IOxCvRelationship>> places;
             auto it = FindItem(relationship->GetToItemRQId(), true)
                           ->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
             for (it->First(); !it->IsDone(); it->Next())
                 places << it->GetCurrent();
             return places;
         }())
        if (place->GetCaption() == QLatin1String("plan.txt"))
            place->SetCaption(climbing);
    // The new caption is committed before the view opens, so the view is built from the renamed
    // attachment.
    CommitContextUpdates(RootItem()->GetAllReposContext());
    TFormEmail* view = OpenInTab(relationship);
    ASSERT_NE(view, nullptr);
    QListWidget* list = view->Attachments();
    ASSERT_EQ(list->count(), 2);

    EXPECT_EQ(view->AttachmentDragData(), nullptr) << "nothing selected";
    // The drag data is made from the selected entries, so both are selected to get both files.
    list->selectAll();
    const std::unique_ptr<TOxDataObject> data = view->AttachmentDragData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->formats().contains(QStringLiteral("text/uri-list")));
    QMap<QString, QByteArray> files;
    for (const QUrl& url : data->urls()) {
        ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        const QString path = url.toLocalFile();
        // Taken literally, the caption would lead two folders up. The path must lie inside the
        // attachment folder, and its parent must be that very folder, so a file in a subfolder
        // would fail as well.
        EXPECT_TRUE(IsPathInDir(view->AttDataXfer().AttDirectory(), path)) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(view->AttDataXfer().AttDirectory()).absoluteFilePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files.insert(QFileInfo(path).fileName(), file.readAll());
    }
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.value(QStringLiteral("notes.txt")), "first attachment");
    // With the known name removed, the one entry left is the renamed attachment. Its exact name is
    // not fixed here: it must keep the ".txt" ending and be free of the slash, colon and question
    // mark.
    files.remove(QStringLiteral("notes.txt"));
    const QString renamed = files.firstKey();
    EXPECT_EQ(files.first(), "second attachment");
    EXPECT_TRUE(renamed.endsWith(QLatin1String(".txt"))) << renamed.toStdString();
    for (const QChar reserved : QStringLiteral("/:?"))
        EXPECT_FALSE(renamed.contains(reserved)) << renamed.toStdString();

    // The folder gone before a drop asks: no files, and the user is told.
    QStringList shown;
    view->OnShowError = [&shown](const QString& text) { shown << text; };
    // Made while the folder still exists and asked for its files only after the folder is gone.
    // The order matters, as it shows that the files are looked for when the drop asks, not when
    // the drag starts.
    const std::unique_ptr<TOxDataObject> late = view->AttachmentDragData();
    ASSERT_TRUE(QDir(view->AttDataXfer().AttDirectory()).removeRecursively());
    EXPECT_TRUE(late->urls().isEmpty());
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().contains(QLatin1String("does not exist"))) << shown.first().toStdString();
    // So is a paste after Copy: the clipboard asks for the files only then.
    shown.clear();
    list->selectAll();
    // Copy acts on the control with the focus, so it is triggered on the list. From the body it
    // would concern the selected text.
    ASSERT_NO_FATAL_FAILURE(TriggerOn(list, QStringLiteral("actCopy")));
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->urls().isEmpty());
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().contains(QLatin1String("does not exist"))) << shown.first().toStdString();

    // A left-button move from the first entry onto the second drags the
    // entry out from the list.
    list->clearSelection();
    // The entries' centres are in viewport coordinates, which is why the mouse events go to the
    // viewport and not to the list.
    const QPoint from = list->visualItemRect(list->item(0)).center();
    const QPoint onto = list->visualItemRect(list->item(1)).center();
    OxPressAndMove(list->viewport(), from, onto);
    // A QDrag is a child of the widget it starts from, so counting the list's children shows that
    // one drag began there.
    EXPECT_EQ(list->findChildren<QDrag*>().size(), 1);
}

// Drops the same kind of content in two shapes, a .msg file given by name and bytes and a MIME
// message, and opens each result to compare its attachment list.
TEST_F(EmailWindowCommandsTest, MessagesDroppedOnTheTreeOpenWithTheirAttachments)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Mail"), &folderPlace);
    // The drop needs the folder's tree node, which is waited for after the folder was added.
    TOxNavNode* folder = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(folder, nullptr);

    // A message file as the mail program drags it: its name and its bytes.
    QTemporaryDir made;
    const QString msgFile = made.filePath(QStringLiteral("Figures.msg"));
    // Streams whose names start with this prefix belong to the attachment, those without it to the
    // message itself.
    const QString attachment = QStringLiteral("__attach_version1.0_#00000000/");
    QString error;
    ASSERT_TRUE(OxMakeMsgWithGsf(msgFile,
        { { OxMsgPropertiesStream, OxMsgPropsStream(32, { { OxPrHasAttach, 1 } }) },
            { OxMsgSubstg(0x001A001F), OxMsgUnicode(QStringLiteral("IPM.Note")) },
            { OxMsgSubstg(0x0037001F), OxMsgUnicode(QStringLiteral("Figures")) },
            { attachment + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, 1 } }) },
            { attachment + OxMsgSubstg(0x3707001F), OxMsgUnicode(QStringLiteral("sheet.csv")) },
            { attachment + OxMsgSubstg(0x37010102), "a;b\r\n" } },
        &error))
        << error.toStdString();
    QFile msg(msgFile);
    ASSERT_TRUE(msg.open(QIODevice::ReadOnly));
    // Only the bytes go into the drag. The file's path is not offered, so the drop cannot simply
    // open it from disk.
    const QByteArray msgBytes = msg.readAll();
    // Created with plain new because the first case takes ownership of it below. The MIME object
    // is handled the same way.
    auto* outlook = new TOxDataObject;
    SetDataObjectBuffer(outlook, GetClipboardFormatId(CFSTR_FILEDESCRIPTORW),
        OxBuildFileGroupDescriptor({ QStringLiteral("Figures.msg") }, true));
    // The contents are announced with an empty medium. The bytes are supplied by the callback when
    // the drop asks for the format.
    TOxFormatEtc contents;
    contents.Format = GetClipboardFormatId(CFSTR_FILECONTENTS);
    outlook->SetData(contents, TOxStgMedium(), true);
    // The bytes are captured by value, so the callback does not depend on the local array. Just
    // one file is described, so index 0 is the valid one and others get DV_E_LINDEX.
    outlook->SetOnRenderFormat([msgBytes](TOxDataObject*, const TOxFormatEtc& format, TOxStgMedium& medium, bool&) {
        if (format.Index != 0)
            return DV_E_LINDEX;
        medium.Tymed = TYMED_HGLOBAL;
        medium.Data = msgBytes;
        return S_OK;
    });
    // A MIME message as other mail programs drag it.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("message/rfc822"), Message(BodyHtml, "utf-8", true));

    struct Case {
        const char* Name;
        std::unique_ptr<QMimeData> Data;
        // Expected beginnings of the list entries, in order. The open parenthesis shows that the
        // name ends there and that more text follows it.
        QStringList Attachments;
    };
    Case cases[] = {
        { ".msg", std::unique_ptr<QMimeData>(outlook), { QStringLiteral("sheet.csv (") } },
        { ".eml", std::unique_ptr<QMimeData>(mime), { QStringLiteral("notes.txt ("), QStringLiteral("plan.txt (") } },
    };
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    // Taken by reference because a case owns its data through a unique_ptr and cannot be copied.
    // The drop only borrows the pointer.
    for (Case& row : cases) {
        SCOPED_TRACE(row.Name);
        // Both rows drop into the same folder, so the second round starts with the place the first
        // one left. The count is therefore compared with this list and not with a fixed number.
        const auto before = ChildPlaces(folderPlace->GetToItemRQId());
        main->AddDropUndoEntry(
            main->TopTreeDropTargetDrop(window->TopNavTree(), folder, DROPEFFECT_COPY, row.Data.get(), nullptr));
        auto places = ChildPlaces(folderPlace->GetToItemRQId());
        ASSERT_EQ(places.size(), before.size() + 1);
        std::shared_ptr<IOxCvRelationship> dropped;
        // The new place is the one whose id is absent from the earlier list. Ids are compared
        // because two lookups need not return the same object.
        for (const auto& place : places)
            if (std::none_of(
                    before.begin(), before.end(), [&](const auto& old) { return old->GetRQId() == place->GetRQId(); }))
                dropped = place;
        ASSERT_NE(dropped, nullptr);
        // The drop must have made an e-mail item. A message stored as some other kind of item
        // would fail here.
        ASSERT_NE(std::dynamic_pointer_cast<IOxCvEmailItem>(FindItem(dropped->GetToItemRQId(), true)), nullptr);

        TFormEmail* view = OpenInTab(dropped);
        ASSERT_NE(view, nullptr);
        QStringList shown;
        for (int i = 0; i < view->Attachments()->count(); ++i)
            shown << view->Attachments()->item(i)->text();
        ASSERT_EQ(shown.size(), row.Attachments.size()) << shown.join(u'|').toStdString();
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown.at(i).startsWith(row.Attachments.at(i))) << shown.at(i).toStdString();
        EXPECT_TRUE(view->Row(ehrAttachments)->isVisible());
        OxSaveScreenshot(view, QStringLiteral("email-dropped") + QLatin1String(row.Name));
    }
}

// Uses a subject with an ampersand to check the title, then follows the viewed item from opening
// to closing.
TEST_F(EmailWindowCommandsTest, AnEmailOpenedInTheAuxiliaryAreaTitlesTheSplitViewAndIsMeasuredWhileShown)
{
    const QByteArray message = Message(BodyHtml, "utf-8", false).replace("Quarterly figures", "R&D figures");
    const auto relationship = Capture(message);
    // Nothing is waited for afterwards: the title and the viewed item have to be right by the time
    // OpenItem returns.
    handler->OpenItem(relationship, olocAuxPgCtl, olmDefault, omodDefault);
    auto* title = window->findChild<QLabel*>(QStringLiteral("PnSplitTitle"));
    ASSERT_NE(title, nullptr);
    // A label shows "&&" as one "&".
    EXPECT_EQ(title->text(), QStringLiteral("R&&D figures"));
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    EXPECT_EQ(main->ViewedDocItem(), relationship->GetToItemRQId());
    // Index 1 asks for the page in the auxiliary area, whereas OpenInTab uses 0 for the main one.
    TFormEmail* view = qobject_cast<TFormEmail*>(OxEmailPageInFront(1));
    ASSERT_NE(view, nullptr);
    // Closing the view has to end the viewing too, so the handler must not go on reporting the
    // item as viewed.
    view->close();
    EXPECT_EQ(main->ViewedDocItem(), NullRQId);
}

TEST_F(EmailWindowCommandsTest, TheCloseQuestionStopsAtTheFirstFloatingWindowThatRefuses)
{
    const auto first = Capture(Message(BodyHtml, "utf-8", false));
    const auto second = Capture(Message(BodyHtml, "utf-8", false));
    const auto third = Capture(Message(BodyHtml, "utf-8", false));
    // The opening order matters, since the close question starts with the window opened last.
    for (const auto& relationship : { first, second, third })
        handler->OpenItem(relationship, olocFloatingWin, olmDefault, omodDefault);
    ASSERT_EQ(OpenWindows().size(), 3);
    TFormFloatingEmail* refusing = WindowOf(second);
    ASSERT_NE(refusing, nullptr);
    TRefuseClose refuse;
    // The middle window refuses, so both effects can be seen: one window asked before it and one
    // that should not be reached.
    refusing->installEventFilter(&refuse);

    // Asked from the last: the third closes, the second refuses, the first
    // is not asked.
    EXPECT_FALSE(handler->CloseQuery());
    EXPECT_EQ(WindowOf(third), nullptr);
    EXPECT_NE(WindowOf(second), nullptr);
    EXPECT_NE(WindowOf(first), nullptr);

    // With the refusal lifted, a second question closes the two windows that remained and
    // succeeds.
    refusing->removeEventFilter(&refuse);
    EXPECT_TRUE(handler->CloseQuery());
    EXPECT_TRUE(OpenWindows().isEmpty());
}

} // namespace
