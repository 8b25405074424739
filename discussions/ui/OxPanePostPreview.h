#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUAttachmentTransfer.h"
#include "OxUDiscReadTimer.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class IOxCvItem;
class QLabel;
class QListWidget;
class QTimer;
class TOxBrowserHost;
class TOxNNTPNewsReader;
class TOxPostPageInterceptor;

// Shows the posting selected in the thread tree: sender, date and subject,
// its attachments and the article in a browser that runs no script and loads
// nothing but the post's own pictures. An unread posting shown for the whole
// read interval is reported once through OnMessageRead.
class TPanePostPreview : public TFormOxBase, public IOxAttachmentList {
    Q_OBJECT

public:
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
    void ClearPreview();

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // False when the body cannot be had.
    bool ShowPostingItem(const std::shared_ptr<IOxCvItem>& posting);
    void SetHtml(const QString& html);

    QLabel* FFrom;
    QLabel* FDate;
    QLabel* FSubject;
    QWidget* FStrip;
    QListWidget* FAttachments;
    TOxBrowserHost* FBrowser;
    TOxPostPageInterceptor* FInterceptor;
    QTimer* FPoll;
    TOxAttDataXfer FXfer;
    TOxDiscReadTimer FReadTimer;
    QPointer<QObject> FReaderLifetime;
    TOxNNTPNewsReader* FReader = nullptr;
    TOxRQId FRelship;
    TOxRQId FItem;
    QString FShownHtml;
    QUrl FBaseUrl;
    bool FDestroying = false;
};
