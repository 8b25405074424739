/*
 * Handles the commands for email items: opening one in its mail client, an external program or a
 * view, making new items from message files, and adding keywords. Most work on the screen is
 * passed to hooks, which are tested before each call, so a missing hook means a default answer or
 * no action. A capture collects its reports while progress is shown and tells them afterwards.
 * Commands of the views go through one hook that either asks whether a command is possible or runs
 * it.
 */
#include "OxUEmailCmdH.h"

#include "OxLocalize.h"
#include "OxMainActionTable.h"
#include "OxStreams.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCActions.h"
#include "OxUItemKeyword.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Points to the one live handler without owning it; the constructor sets it and the destructor
// clears it.
TOxEmailCmdH* gInstance = nullptr;

// Fallback used while no client is set. Its null answer leads OpenInMailClient to its error
// message, so callers of MailItemClient always have an object to call.
class TOxUnavailableMailItemClient : public IOxMailItemClient {
public:
    std::unique_ptr<IOxMailItem> DisplayMailItem(const QString&) override { return nullptr; }
};

TOxUnavailableMailItemClient gUnavailable;
IOxMailItemClient* gClient = nullptr;

} // namespace

IOxMailItemClient& MailItemClient()
{
    return gClient ? *gClient : gUnavailable;
}

// The client is not owned and must stay alive while it is set. Passing null brings the fallback
// back.
void SetMailItemClient(IOxMailItemClient* client)
{
    gClient = client;
}

TOxEmailCmdH::TOxEmailCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    // Thrown before gInstance changes. The destructor does not run for an object whose constructor
    // threw, so the first handler stays registered.
    if (gInstance)
        throw EOxCmdHException(QStringLiteral("There can only be one instance of the TOxEmailCmdH."), 3);
    gInstance = this;
    OnShowError = [](const QString& text) { OxMessageDlg(text, mtError, mbOK); };
    // A cancel appears as information and the other kinds as a warning.
    OnShowNotice = [](const QString& text, TOxEmailReportKind kind) {
        OxMessageDlg(text, kind == TOxEmailReportKind::Cancelled ? mtInformation : mtWarning, mbOK);
    };
    // Only a plain Yes lets the file run; closing the box in another way counts as No.
    OnConfirmRun = [](const QString& question) { return OxMessageDlg(question, mtWarning, mbYes | mbNo) == mrYes; };
}

TOxEmailCmdH::~TOxEmailCmdH()
{
    if (gInstance == this)
        gInstance = nullptr;
}

TOxEmailCmdH* TOxEmailCmdH::Instance()
{
    return gInstance;
}

int TOxEmailCmdH::GetActionHandlerKind() const
{
    return ahEmailCmdH;
}

void TOxEmailCmdH::Finalize()
{
    // The views close first, before the base class finalizes.
    if (OnCloseAllViews)
        OnCloseAllViews();
    TOxBaseCmdH::Finalize();
}

bool TOxEmailCmdH::CloseQuery()
{
    // Without a hook nothing objects to closing.
    return OnCloseQuery ? OnCloseQuery() : true;
}

bool TOxEmailCmdH::CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(relationship);
    Q_UNUSED(location);
    Q_UNUSED(modifier);
    // Only the mode decides; the item, the location and the modifier are not looked at.
    return mode == omodDefault || mode == omodReadOnly;
}

void TOxEmailCmdH::OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
    TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    Q_UNUSED(modifier);
    Q_UNUSED(mode);
    if (!relationship)
        return;
    const TOxRQId itemId = relationship->GetToItemRQId();
    const std::shared_ptr<IOxCvItem> item = FindItem(itemId);
    // A missing item and one that is not an email both end as null here. RaiseItemNotFound must
    // not return, as the code below uses the pointer.
    const auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(item);
    if (!email)
        RaiseItemNotFound(itemId);
    // Access is checked before any content is written out or shown.
    if (!CheckItemAccess(item, 1)) {
        ShowAccessDenied(relationship->GetCaption());
        return;
    }
    bool tracking = true;
    // An item with a native id but no stored content can only be shown by its mail client, so this
    // case comes first and the wanted location is ignored.
    if (!email->GetNativeAppItemId().isEmpty() && email->GetContentSize() == 0)
        tracking = OpenInMailClient(email);
    else if (location == olocExternalApp)
        OpenExternal(email);
    else if (OnShowView)
        OnShowView(relationship, location);
    // The flag turns false only when the mail client could not show the message; the main handler
    // then keeps the document it had.
    if (tracking)
        if (TOxMainCmdH* main = TOxMainCmdH::Instance())
            main->SetViewedDocItem(itemId);
}

// Never refuses a deletion: it only closes the views of the items beforehand.
bool TOxEmailCmdH::QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently)
{
    Q_UNUSED(permanently);
    if (OnCloseViews)
        OnCloseViews(itemIds);
    return true;
}

bool TOxEmailCmdH::OpenInMailClient(const std::shared_ptr<IOxCvEmailItem>& item)
{
    bool shown = false;
    // Only items with native application id 1 are tried; a null item or another id goes straight
    // to the error message.
    if (item && item->GetNativeAppId() == 1) {
        try {
            if (std::unique_ptr<IOxMailItem> mailItem = MailItemClient().DisplayMailItem(item->GetNativeAppItemId())) {
                // The item takes its properties from the displayed message and the change is
                // committed. The flag is set last, so an exception in either step is reported as a
                // failure to open.
                GetEmailPropertiesFromOLEmailItem(item, *mailItem);
                const auto asItem = std::dynamic_pointer_cast<IOxCvItem>(item);
                CommitReposUpdates(asItem->GetInfoSvcs(), asItem->GetAllReposContext());
                shown = true;
            }
        } catch (const std::exception&) {
            shown = false;
        }
    }
    if (!shown) {
        const QString client = GetMailClientName(item ? item->GetNativeAppId() : 0);
        const QString text = GetLocalizedText(162,
            QStringLiteral("Unable to open in %s. Check that %s is still available, and the email is not deleted."));
        QString message = text;
        // Each replacement takes the first "%s" still left, so the second one finds the other
        // mark. A translation of this text must therefore keep both.
        message.replace(message.indexOf(QStringLiteral("%s")), 2, client);
        message.replace(message.indexOf(QStringLiteral("%s")), 2, client);
        if (OnShowError)
            OnShowError(message);
    }
    return shown;
}

// The path depends only on the item's id and extension, so opening the same item again uses the
// same file. The item must not be null.
QString TOxEmailCmdH::GetTempContentPath(const std::shared_ptr<IOxCvEmailItem>& item)
{
    const QString folder = JoinPath(GetTmpDir(), QStringLiteral("TempTopicFiles"));
    if (!QDir().mkpath(folder))
        throw EOxCmdHException(
            QStringLiteral("Error creating directory %1.\r\n%2").arg(folder, OxLastSystemMessage()), 10001);
    // The extension comes from the item and must be fit for a file name. An empty result stops the
    // opening with an exception.
    const QString extension = OxSafeContentExtn(item->GetContentFileExtn());
    if (extension.isEmpty())
        throw EOxCmdHException(
            QStringLiteral("The content extension \"%1\" cannot name a file.").arg(item->GetContentFileExtn()), 10003);
    const auto asItem = std::dynamic_pointer_cast<IOxCvItem>(item);
    return JoinPath(folder, MakeValidFileName(asItem->GetId()) + u'.' + extension);
}

// Writes the content to the temporary path, asks the user if the desktop would run it, then hands
// it to the shell. False means it was refused or did not open.
bool TOxEmailCmdH::OpenExternal(const std::shared_ptr<IOxCvEmailItem>& item)
{
    const QString path = GetTempContentPath(item);
    const auto asItem = std::dynamic_pointer_cast<IOxCvItem>(item);
    OxWriteWorkingFile(asItem, path, false);
    if (OxDesktopWouldRun(path)) {
        const QString question = QStringLiteral("\"%1\" is a file the desktop would run as a program rather than "
                                                "open.\r\nDo you want to run it?")
                                     .arg(QFileInfo(path).fileName());
        // A missing hook counts as a No. The written file stays in the temporary folder either
        // way.
        if (!OnConfirmRun || !OnConfirmRun(question))
            return false;
    }
    const bool opened = ShellOpen(path);
    // The main handler is told only after the shell has accepted the file.
    if (opened)
        if (TOxMainCmdH* main = TOxMainCmdH::Instance())
            main->SetViewedDocItem(asItem->GetRQId());
    return opened;
}

TOxRQId TOxEmailCmdH::NewEmailFromMsgFile(
    const std::shared_ptr<IOxCvItem>& parent, const QString& name, const QString& path, const QStringList& headerValues)
{
    std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(path);
    IOxCvEmailItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    // Reports are gathered here rather than shown at once, because the progress is still open
    // while the capture runs.
    QList<QPair<QString, TOxEmailReportKind>> reports;
    // The lambda uses local variables by reference, so the work must be finished when
    // WithAttachmentProgress returns.
    WithAttachmentProgress([&](const TOxAttachmentProgress& progress) {
        NewEmailFromStorage(
            parent, name, item, relationship, headerValues, *storage,
            [&reports](const QString& text, TOxEmailReportKind kind) {
                reports.append({ text, kind });
            },
            progress);
    });
    ShowReports(reports);
    // No relationship means that no item was placed under the parent, and the caller gets the null
    // id.
    return relationship ? relationship->GetRQId() : NullRQId;
}

// Follows the same course as for a message file on disk, but the bytes are already in memory and
// the path is only passed along.
TOxRQId TOxEmailCmdH::NewEmailFromEmlBytes(
    const std::shared_ptr<IOxCvItem>& parent, const QString& path, const QByteArray& message)
{
    TOxMemoryStream stream;
    stream.WriteBuffer(message);
    IOxCvEmailItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    QList<QPair<QString, TOxEmailReportKind>> reports;
    WithAttachmentProgress([&](const TOxAttachmentProgress& progress) {
        NewEmailFromEml(
            parent, path, item, relationship, stream,
            [&reports](const QString& text, TOxEmailReportKind kind) {
                reports.append({ text, kind });
            },
            progress);
    });
    ShowReports(reports);
    return relationship ? relationship->GetRQId() : NullRQId;
}

void TOxEmailCmdH::WithAttachmentProgress(const std::function<void(const TOxAttachmentProgress& progress)>& work)
{
    // The hook must call the work itself, and before it returns: both captures read their results
    // straight afterwards. Without a hook the work runs with an empty progress value.
    if (OnAttachmentProgress)
        OnAttachmentProgress(work);
    else
        work({});
}

// What the capture left out, told once its progress has closed: failures in
// an error box; a cancel the user chose or the limit reached as a notice.
void TOxEmailCmdH::ShowReports(const QList<QPair<QString, TOxEmailReportKind>>& reports)
{
    // Failures are joined line by line, so three of them make one box.
    QStringList failures;
    for (const auto& [text, kind] : reports)
        if (kind == TOxEmailReportKind::Failure)
            failures << text;
    if (!failures.isEmpty() && OnShowError)
        OnShowError(failures.join(QStringLiteral("\r\n")));
    // Notices come after the failures, each in its own call because the kind goes with the text.
    for (const auto& [text, kind] : reports)
        if (kind != TOxEmailReportKind::Failure && OnShowNotice)
            OnShowNotice(text, kind);
}

// ---- Commands of the views ----

namespace {

// With run false this only asks whether the command is possible, with true it carries it out. The
// action is null for commands that have none. Without a hook the answer is false, which makes the
// command unavailable.
bool RunViewCommand(
    TOxEmailCmdH& handler, QObject* target, TOxEmailViewCommand command, bool run, TOxMCAction* action = nullptr)
{
    return handler.OnViewCommand && handler.OnViewCommand(target, command, action, run);
}

} // namespace

bool TOxEmailCmdH::CanOpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    // The default and the external location are accepted, but only with the default modifier and
    // mode.
    if ((location != olocDefault && location != olocExternalApp) || modifier != olmDefault || mode != omodDefault)
        return false;
    return RunViewCommand(*this, target, evcOpen, false);
}

void TOxEmailCmdH::OpenSelection(QObject* target, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
    RunViewCommand(*this, target, evcOpen, true);
}

// Makes a pair of methods per command: CloseView gives CanCloseView, which asks, and CloseView,
// which runs. Both use the same command value, so the hook sees them as one command.
#define OX_EMAIL_VIEW_COMMAND(Name, Command)                                                                           \
    bool TOxEmailCmdH::Can##Name(QObject* target)                                                                      \
    {                                                                                                                  \
        return RunViewCommand(*this, target, Command, false);                                                          \
    }                                                                                                                  \
    void TOxEmailCmdH::Name(QObject* target)                                                                           \
    {                                                                                                                  \
        RunViewCommand(*this, target, Command, true);                                                                  \
    }

// Each first argument must match a pair of methods declared in the class, since the macro builds
// their names from it.
OX_EMAIL_VIEW_COMMAND(CloseView, evcCloseView)
OX_EMAIL_VIEW_COMMAND(SaveAs, evcSaveAs)
OX_EMAIL_VIEW_COMMAND(PageSetup, evcPageSetup)
OX_EMAIL_VIEW_COMMAND(Print, evcPrint)
OX_EMAIL_VIEW_COMMAND(PrintPreview, evcPrintPreview)
OX_EMAIL_VIEW_COMMAND(SelectAll, evcSelectAll)
OX_EMAIL_VIEW_COMMAND(Copy, evcCopy)
OX_EMAIL_VIEW_COMMAND(SaveAttachments, evcSaveAttachments)
OX_EMAIL_VIEW_COMMAND(FindOnPage, evcFindOnPage)

#undef OX_EMAIL_VIEW_COMMAND

#define OX_EMAIL_VIEW_ACTION(Name, Command)                                                                            \
    bool TOxEmailCmdH::Update##Name(TOxMCAction* action, QObject* target)                                              \
    {                                                                                                                  \
        const bool enabled = RunViewCommand(*this, target, Command, false, action);                                    \
        action->SetEnabled(enabled);                                                                                   \
        return enabled;                                                                                                \
    }                                                                                                                  \
    void TOxEmailCmdH::Execute##Name(TOxMCAction* action, QObject* target)                                             \
    {                                                                                                                  \
        RunViewCommand(*this, target, Command, true, action);                                                          \
    }

OX_EMAIL_VIEW_ACTION(TextZoom, evcTextZoom)
OX_EMAIL_VIEW_ACTION(OpticalZoom, evcOpticalZoom)
OX_EMAIL_VIEW_ACTION(Encoding, evcEncoding)

#undef OX_EMAIL_VIEW_ACTION

void TOxEmailCmdH::ExecuteOpticalZoomCustom(QObject* sender, QObject* target)
{
    // The custom zoom has its own hook and does not pass through the view command hook.
    Q_UNUSED(sender);
    if (OnCustomZoom)
        OnCustomZoom(target);
}

// ---- Keywords from the view ----

bool TOxEmailCmdH::CanAddKeyword(QObject* target)
{
    // Asks the source for the item and text only to test them; nothing is kept. Text of blanks
    // alone is refused.
    TOxRQId itemRQId;
    QString text;
    return target && OnKeywordSource && OnKeywordSource(target, itemRQId, text) && itemRQId != NullRQId
        && !text.trimmed().isEmpty();
}

TOxCmdHUndoData* TOxEmailCmdH::AddKeyword(QObject* target)
{
    TOxRQId itemRQId;
    QString text;
    // Asks the source again, as the selection may have changed since CanAddKeyword was called.
    if (!target || !OnKeywordSource || !OnKeywordSource(target, itemRQId, text) || itemRQId == NullRQId)
        return nullptr;
    std::unique_ptr<TOxCmdHUndoData> undoData = OxAddItemKeyword(itemRQId, text);
    // The undo data names this handler as its owner, whose undo and redo methods below take it
    // back.
    if (undoData)
        undoData->OwnerCmdH = this;
    // Ownership passes to the caller. Null means that there is nothing to undo.
    return undoData.release();
}

void TOxEmailCmdH::UndoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxUndoItemKeyword(undoData);
}

void TOxEmailCmdH::RedoAddKeywordCmd(TOxCmdHUndoData& undoData)
{
    OxRedoItemKeyword(undoData);
}
#include "moc_OxUEmailCmdH.cpp"
