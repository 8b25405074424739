#pragma once

#include "OxUBaseCmdH.h"
#include "OxUEmailCreators.h"
#include "OxUEmailFromMessage.h"

#include <functional>
#include <memory>

class IOxCvEmailItem;

// The mail program's side of e-mail items captured from it: shows the
// message of an entry id and answers its properties. On Linux no program
// answers; tests give a fake.
class IOxMailItemClient {
public:
    virtual ~IOxMailItemClient() = default;
    // The message shown (not modal); null when it cannot be reached.
    virtual std::unique_ptr<IOxMailItem> DisplayMailItem(const QString& entryId) = 0;
};

// The installed client; "not available" until one is set. The caller keeps
// ownership; null returns to the default.
IOxMailItemClient& MailItemClient();
void SetMailItemClient(IOxMailItemClient* client);

// The commands the handler forwards to the e-mail view of a control.
enum TOxEmailViewCommand {
    evcOpen,
    evcCloseView,
    evcSaveAs,
    evcPageSetup,
    evcPrint,
    evcPrintPreview,
    evcSelectAll,
    evcCopy,
    evcSaveAttachments,
    evcFindOnPage,
    evcTextZoom,
    evcOpticalZoom,
    evcEncoding,
};

// The command handler of the e-mail area: opens e-mail items (in the mail
// program for items captured from it, with the desktop's program, or in a
// view the UI layer shows) and asks its views before items go.
class TOxEmailCmdH : public TOxBaseCmdH, public IOxEmailFromMessage {
    Q_OBJECT

public:
    // Raises code 3 "There can only be one instance of the TOxEmailCmdH.".
    explicit TOxEmailCmdH(QObject* owner = nullptr);
    ~TOxEmailCmdH() override;

    static TOxEmailCmdH* Instance();

    int GetActionHandlerKind() const override;
    QString GetCmdHName() const override { return QStringLiteral("EmailCmdH"); }

    // Closes every view without asking.
    void Finalize() override;
    // Asks the views (floating windows from the last); stops at the first
    // refusal.
    bool CloseQuery() override;
    // Never for editing.
    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    // The e-mail handler never vetoes a deletion: the views of the items
    // close (OnCloseViews).
    bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently) override;

    // True when the mail program showed the message; otherwise (text 162)
    // "Unable to open in %s. Check that %s is still available, and the email
    // is not deleted." goes to the error box.
    bool OpenInMailClient(const std::shared_ptr<IOxCvEmailItem>& item);
    // The stored message written to its temporary file and opened with the
    // desktop's program; one the desktop would run is confirmed first.
    bool OpenExternal(const std::shared_ptr<IOxCvEmailItem>& item);
    // "TempTopicFiles" of the temporary folder, the file the entity id and
    // the content extension name; raises code 10001 "Error creating directory
    // %s.\r\n%s" when the folder cannot be made, and code 10003 for an
    // extension that is not letters and digits.
    QString GetTempContentPath(const std::shared_ptr<IOxCvEmailItem>& item);

    // ---- Commands of the view that holds the control (OnViewCommand) ----
    bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanCloseView(QObject* target) override;
    void CloseView(QObject* target) override;
    bool CanSaveAs(QObject* target) override;
    void SaveAs(QObject* target) override;
    bool CanPageSetup(QObject* target) override;
    void PageSetup(QObject* target) override;
    bool CanPrint(QObject* target) override;
    void Print(QObject* target) override;
    bool CanPrintPreview(QObject* target) override;
    void PrintPreview(QObject* target) override;
    bool CanSelectAll(QObject* target) override;
    void SelectAll(QObject* target) override;
    bool CanCopy(QObject* target) override;
    void Copy(QObject* target) override;
    bool CanSaveAttachments(QObject* target) override;
    void SaveAttachments(QObject* target) override;
    bool CanFindOnPage(QObject* target) override;
    void FindOnPage(QObject* target) override;
    // The zoom, text size and encoding of the control's view, else of the
    // view in front in the main page area; the action carries the choice.
    bool UpdateTextZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteTextZoom(TOxMCAction* action, QObject* target) override;
    bool UpdateOpticalZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteOpticalZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteOpticalZoomCustom(QObject* sender, QObject* target) override;
    bool UpdateEncoding(TOxMCAction* action, QObject* target) override;
    void ExecuteEncoding(TOxMCAction* action, QObject* target) override;

    // A keyword from the view's selection or header line; text of blanks
    // gives no undo data. Undo takes away only a connection it made.
    bool CanAddKeyword(QObject* target) override;
    TOxCmdHUndoData* AddKeyword(QObject* target) override;
    void UndoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    void RedoAddKeywordCmd(TOxCmdHUndoData& undoData) override;

    // The style chosen last in a style menu (the main window's or a
    // floating window's); -1 is the eraser.
    int HighlightStyleIndex = 0;

    // ---- IOxEmailFromMessage: the creators, reports in error boxes ----
    TOxRQId NewEmailFromMsgFile(const std::shared_ptr<IOxCvItem>& parent, const QString& name, const QString& path,
        const QStringList& headerValues) override;
    TOxRQId NewEmailFromEmlBytes(
        const std::shared_ptr<IOxCvItem>& parent, const QString& path, const QByteArray& message) override;

    // The views are the UI layer's: it shows a relationship in a tab or
    // floating window and closes the views of items.
    std::function<void(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location)> OnShowView;
    std::function<void(const TOxRQIdList& itemIds)> OnCloseViews;
    std::function<bool()> OnCloseQuery;
    std::function<void()> OnCloseAllViews;
    // A view's command for the control (run false: may it run?); false
    // without a view. The zoom kinds read and set the action.
    std::function<bool(QObject* control, TOxEmailViewCommand command, TOxMCAction* action, bool run)> OnViewCommand;
    // The "Custom Zoom" dialog on the control's view.
    std::function<void(QObject* control)> OnCustomZoom;
    // The item of the control's view and the text a keyword would take
    // (the body's selection or a header line); false without a view or
    // while the text cannot be read.
    std::function<bool(QObject* control, TOxRQId& itemRQId, QString& text)> OnKeywordSource;
    // Runs the making of a message item with its attachments under the UI
    // layer's progress (a dialog with Cancel); without it the work runs as
    // it is. The work's error comes out of it.
    std::function<void(const std::function<void(const TOxAttachmentProgress& progress)>& work)> OnAttachmentProgress;
    // The error box and the question of OpenExternal (tests answer them).
    std::function<void(const QString& text)> OnShowError;
    // What a capture left out by the user's cancel (an information box) or
    // by the attachment limit (a warning).
    std::function<void(const QString& text, TOxEmailReportKind kind)> OnShowNotice;
    std::function<bool(const QString& question)> OnConfirmRun;

private:
    void WithAttachmentProgress(const std::function<void(const TOxAttachmentProgress& progress)>& work);
    void ShowReports(const QList<QPair<QString, TOxEmailReportKind>>& reports);
};
