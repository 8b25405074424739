#pragma once

#include "OxCvInclude.h"
#include "OxDiscussionsLib.h"
#include "OxFormBase.h"
#include "OxUAttachmentTransfer.h"
#include "OxUDiscNavigation.h"
#include "OxUDiscPostingView.h"

#include <QHash>
#include <QUrl>

#include <memory>

class IOxCvItem;
class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPrinter;
class QToolBar;
class TOxBrowserHost;
class TOxDataObject;
class TOxListDragOut;
class TOxFormPersistence;
class TOxMCAction;
class TOxPostPageInterceptor;

// A window of its own showing one posting: the header boxes, the attachment
// strip and the article in a browser that runs no script and loads nothing
// but the posting's own pictures. It fetches bodies through a news reader of
// its own, marks what it shows read and moves through the thread tree while
// the tree shows the posting's group.
class TFormPostReader : public TFormOxBase, public IOxAttachmentList, public IOxDiscPostingView {
    Q_OBJECT

public:
    explicit TFormPostReader(QWidget* parent = nullptr);
    ~TFormPostReader() override;

    // Shows the posting of the holding relationship (null empties the
    // window): its body fetched when not loaded, marked read with its
    // group's unread count lowered and committed, its tree row focused.
    // Raises 101 without the temporary folder, 10001 when its attachment
    // folder cannot be made, 104 for a posting without group or a group
    // without server. A body that cannot be had closes the window.
    void ShowPosting(const TOxRQId& relshipId);
    // The posting shown: code 300 without one (unless allowMissing), the
    // not-found errors, 301 for an item that is no posting.
    std::shared_ptr<IOxCvItem> GetPosting(bool allowMissing);
    TOxRQId GetPostingItemId(bool allowMissing);
    // Points the reader's news reader at the group's server (only when host,
    // port or logon changed) and group. The port is taken as written: text
    // that is no number raises the conversion error.
    void ConfigureReaderForGroup(const std::shared_ptr<IOxCvItem>& group);
    void ClearWindow();

    TOxRQId RelshipRQId() const { return FRelship; }
    TOxRQId ItemRQId() const { return FItem; }
    // The last body could not be had: the window closed (or, not yet shown,
    // is to be dropped).
    bool BodyFailed() const { return FBodyFailed; }

    TOxBrowserHost* Browser() const { return FBrowser; }
    QLineEdit* HeaderBox(int index) const { return FBoxes[index]; }
    QListWidget* Attachments() const { return FAttachments; }
    QWidget* AttachmentStrip() const { return FStrip; }
    TOxNNTPNewsReader& NewsReader() { return FNews; }
    TOxAttDataXfer& AttDataXfer() { return FXfer; }
    // The HTML last handed to the browser.
    QString ShownHtml() const { return FShownHtml; }
    QAction* Action(const QString& name) const { return FActions.value(name); }
    // The current text size, 0 (smallest) to 4 (largest).
    int TextSize() const { return FTextSize; }
    void SetTextSize(int size);
    bool IsComplete() const { return FComplete; }

    // The tree shows this reader's group.
    bool IsTreeGroup() const;
    bool CanNavigate(TOxDiscNav move);
    void Navigate(TOxDiscNav move);
    QAction* NavAction(TOxDiscNav move) const { return FNavActions[int(move)]; }
    // Enables the commands (each move's state worked out once per posting).
    void UpdateActions();

    // Writes the article as received to the file.
    void SaveArticle(const QString& path);
    void SaveAs();
    // Print or preview, the print dialog first.
    void Print(bool preview);
    // The header block, the attachment table and the article onto the
    // printer; false when nothing was printed.
    bool PrintTo(QPrinter* printer);
    bool OpenAttachment();
    // What a drag of the selected attachments offers (their files); null
    // without a selection.
    std::unique_ptr<TOxDataObject> AttachmentDragData();

    // A link of the article was followed; the program's navigate request
    // when unset.
    std::function<void(const QUrl& url)> OnRequestNavigate;

    // ---- IOxAttachmentList ----
    QList<TOxAttachmentEntry> AttachmentEntries() const override;
    // ---- IOxDiscPostingView ----
    TOxRQId ShownPostingRQId() const override { return FItem; }
    QString SelectedArticleText() const override;

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    void FormClose() override;

private:
    QAction* AddAction(
        const QString& name, const QString& caption, const QString& shortcut = {}, const QString& icon = {});
    void BuildActions();
    void BuildBars();
    // Runs a command; what it raises is told and the window stays.
    void Run(const std::function<void()>& command);
    void ShowPostingItem(const std::shared_ptr<IOxCvItem>& posting);
    void LoadAttachments(const std::shared_ptr<IOxCvItem>& posting);
    QModelIndex CurrentNode() const;
    void MarkRead(const std::shared_ptr<IOxCvItem>& posting);
    void SetHtml(const QString& html);
    void DocumentLoaded(bool ok);
    // A link of the article the user followed out.
    void SendLinkOut(const QUrl& url);
    void PrintSwallowingErrors(bool preview);
    void SavePlacement();
    void Copy();
    void SelectAll();
    void FindOnPage();
    // The document's title, kind and size.
    void ShowProperties();
    void OpenEditor(bool reply);
    QString AttachmentsHtml();
    bool Silent() const;

    QToolBar* FBar;
    QMenuBar* FMenu;
    QMenu* FBrowserPopup;
    QMenu* FAttachmentPopup;
    QHash<QString, QAction*> FActions;
    QAction* FNavActions[4] = {};
    TOxMCAction* FKeywordCommand = nullptr;
    QLineEdit* FBoxes[5] = {};
    QWidget* FStrip;
    QListWidget* FAttachments;
    TOxBrowserHost* FBrowser;
    TOxPostPageInterceptor* FInterceptor;
    TOxFormPersistence* FPlacement;
    TOxNNTPNewsReader FNews;
    TOxAttDataXfer FXfer;
    TOxListDragOut* FDragOut;
    TOxRQId FRelship;
    TOxRQId FItem;
    TOxRQId FGroup;
    TOxRQId FGroupRelship;
    TOxDiscNavStates FNavStates;
    QString FShownHtml;
    // The words of the last find, offered by the next.
    QString FFindWords;
    QUrl FBaseUrl;
    int FTextSize = 2;
    bool FComplete = false;
    bool FHighlightPending = false;
    bool FBodyFailed = false;
    bool FDestroying = false;
    bool FPlacementRestored = false;
};

// The header boxes of the reader, in order.
enum TOxPostReaderBox { prbFrom, prbReplyTo, prbDate, prbNewsgroup, prbSubject };
