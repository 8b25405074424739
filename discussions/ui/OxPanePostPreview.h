#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUAttachmentTransfer.h"
#include "OxUDiscPostingView.h"
#include "OxUDiscReadTimer.h"

#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class IOxCvItem;
class QAction;
class QMenu;
class QLabel;
class QListWidget;
class QTimer;
class TOxBrowserHost;
class TOxListDragOut;
class TOxNNTPNewsReader;
class TOxPostPageInterceptor;

// The pane's commands, for its attachment menu and the handler's Open,
// Select All, Copy, Save Attachments and Find.
enum TOxPreviewCommand { ppcOpen, ppcSelectAll, ppcCopy, ppcSaveAttachments, ppcFindOnPage };

// Shows the posting selected in the thread tree: sender, date and subject,
// its attachments and the article in a browser that runs no script and loads
// nothing but the post's own pictures. An unread posting shown for the whole
// read interval is reported once through OnMessageRead.
class TPanePostPreview : public TFormOxBase, public IOxAttachmentList, public IOxDiscPostingView {
    Q_OBJECT

public:
    static constexpr int HelpContext = 33;

    // ticks: the clock of the read timer (the process's monotonic clock
    // when empty).
    explicit TPanePostPreview(QWidget* parent = nullptr, TOxTickSource ticks = {});
    ~TPanePostPreview() override;

    // Not owned; forgotten when it goes.
    void SetNewsReader(TOxNNTPNewsReader* reader, QObject* lifetime = nullptr);
    // Shows the posting of the holding relationship (null clears the pane).
    void ShowPosting(const TOxRQId& relshipId);
    // The posting shown: code 300 without one (unless allowMissing), the
    // not-found errors, 301 for an item that is no posting.
    std::shared_ptr<IOxCvItem> GetPosting(bool allowMissing);
    // Empties the pane, its caption and its tab's back to "Preview".
    void ClearPreview();
    // The pane's caption and its tab's: the shown posting's name.
    void SetCaption(const QString& caption);
    static QString EmptyCaption();

    TOxRQId PostingRelshipRQId() const { return FRelship; }
    bool ReadTimerRunning() const { return FReadTimer.Running(); }
    // Checks the read timer now (the pane's own timer does so while it runs).
    void PollReadTimer();

    QLabel* FromLabel() const { return FFrom; }
    QLabel* DateLabel() const { return FDate; }
    QLabel* SubjectLabel() const { return FSubject; }
    QListWidget* Attachments() const { return FAttachments; }
    TOxBrowserHost* Browser() const { return FBrowser; }
    TOxAttDataXfer& AttDataXfer() { return FXfer; }
    // The HTML last handed to the browser.
    QString ShownHtml() const { return FShownHtml; }

    std::function<void(TPanePostPreview* sender)> OnMessageRead;
    // A link of the article was followed.
    std::function<void(const QUrl& url)> OnRequestNavigate;
    // The body is fetched (or read from the store) and parsed; false when it
    // cannot be had. The handler's; without it the stored body is used.
    std::function<bool(const std::shared_ptr<IOxCvItem>& posting, TOxNNTPNewsReader* reader)> OnGetBody;

    // ---- IOxAttachmentList ----
    QList<TOxAttachmentEntry> AttachmentEntries() const override;

    bool OpenAttachment();

    // ---- Commands ----
    // Asked about the target control; the focused control when null.
    bool CanRunCommand(TOxPreviewCommand command, QObject* target = nullptr);
    void RunCommand(TOxPreviewCommand command, QObject* target = nullptr);
    // The pane's action of the command ("actOpen", "actSelectAll", "actCopy",
    // "actSaveAttachments", "actFindOnPage"), acting on the focused control.
    QAction* Action(TOxPreviewCommand command) const;
    // The attachment list's menu: Open, Save Attachments, Select All, Copy.
    QMenu* AttachmentMenu() const { return FAttachmentMenu; }
    // The article finished loading and the pane is not going.
    bool IsComplete() const;
    // The selected attachments as the drag offers them; null without a selection.
    std::unique_ptr<TOxDataObject> AttachmentDragData();

    // ---- IOxDiscPostingView ----
    TOxRQId ShownPostingRQId() const override;
    QString SelectedArticleText() const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool InAttachments(QObject* control) const;
    void ShowSplitTitle();
    void DocumentLoaded(bool ok);
    void NewWindowRequested(const QUrl& url, bool userInitiated);

    // False when the body cannot be had.
    bool ShowPostingItem(const std::shared_ptr<IOxCvItem>& posting);
    void SetHtml(const QString& html, bool written = false);

    QLabel* FFrom;
    QLabel* FDate;
    QLabel* FSubject;
    QWidget* FStrip;
    QListWidget* FAttachments;
    QMenu* FAttachmentMenu;
    QList<QAction*> FActions;
    TOxBrowserHost* FBrowser;
    TOxPostPageInterceptor* FInterceptor;
    QTimer* FPoll;
    TOxAttDataXfer FXfer;
    TOxDiscReadTimer FReadTimer;
    QPointer<QObject> FReaderLifetime;
    TOxNNTPNewsReader* FReader = nullptr;
    TOxRQId FRelship;
    TOxRQId FItem;
    // The posting whose article the browser shows.
    TOxRQId FShownItem;
    QString FShownHtml;
    // The words of the last find, offered by the next.
    QString FFindWords;
    QUrl FBaseUrl;
    TOxListDragOut* FDragOut;
    bool FLoading = false;
    // Reached from the search results: the terms are marked once it loads.
    bool FSearchTermsPending = false;
    bool FDestroying = false;
};
