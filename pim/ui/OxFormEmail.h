#pragma once

#include "OxCvInclude.h"
#include "OxEncodingCtlr.h"
#include "OxFormBase.h"
#include "OxUAttachmentTransfer.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailViewRules.h"
#include "OxZoom.h"

#include <QPageLayout>
#include <QPoint>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class IOxCvEmailItem;
class IOxHighlightActionPage;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QWidget;
class TOxBrowserHost;
class TOxHighlightBrowser;
class TOxListDragOut;
class TOxMCAction;

// Shows one e-mail item: the header rows and, below them, the body in a
// browser with the pages' scripts off that never loads from elsewhere. Links
// leave the view through OnRequestNavigate. Attachments are the item's
// embedded document children, listed with their sizes; they are opened,
// dragged, copied and saved through the view's attachment transfer. The
// body takes highlights (the page highlighter) and search terms.
class TFormEmail : public TFormOxBase, public IOxAttachmentList, public IOxOpticalZoom, public IOxEncodingPage {
    Q_OBJECT

public:
    explicit TFormEmail(QWidget* parent = nullptr);
    ~TFormEmail() override;

    // Raises code 101 without a temporary folder and the not-found errors
    // when the relationship or its item is gone; the same relationship twice
    // does not reload.
    void ShowEmail(const TOxRQId& relshipRQId);
    std::shared_ptr<IOxCvEmailItem> GetItem() const;
    TOxRQId RelshipRQId() const { return FRelshipRQId; }
    TOxRQId ItemRQId() const { return FItemRQId; }
    QString BodyFile() const { return FBodyFile; }

    TOxBrowserHost* Browser() const { return FBrowser; }
    TOxHighlightBrowser* PageHighlighter() const { return FHighlight; }
    IOxHighlightActionPage* HighlightPage() const { return FHighlightPage; }
    QWidget* Row(TOxEmailHeaderRow row) const;
    QListWidget* Attachments() const { return FAttachments; }
    QPlainTextEdit* Memo(TOxEmailHeaderRow row) const;
    // The attachment row's height from the entries' flow.
    int AttachmentRowHeight() const;
    // The row's memo text (header rows other than attachments).
    QString RowText(TOxEmailHeaderRow row) const;
    // Writes the text form or the HTML form by the path's extension.
    void SaveAs(const QString& path);
    // The selected attachment, written read-only below "TempAttFiles" and
    // opened with the desktop (one it would run is confirmed first); (text
    // 1498) "Could not find an application to open this file." when that
    // fails. False when nothing opened.
    bool OpenAttachment();
    TOxAttDataXfer& AttDataXfer() { return FXfer; }
    // What a drag of the selected attachments carries (the transfer's
    // formats: the files are written when a drop asks, and a failure to
    // write them is shown); null without a selection.
    std::unique_ptr<TOxDataObject> AttachmentDragData();

    // The body's document is completely loaded and the view not closing.
    bool IsComplete() override;
    // Colours the terms in the body (a failure is swallowed).
    void HighlightWords(const QStringList& terms, bool showLegend, const QString& legendText);

    // Text size 0 (smallest) to 4 (largest).
    int TextSize() const { return FTextSize; }
    void SetTextSize(int size);
    quint32 OpticalZoomRange() override;
    int OpticalZoom() override;
    // Raises OnZoomChanged.
    void SetOpticalZoom(int percent) override;
    // The charset the body is shown in: the message's own unless one was
    // chosen; showing it in another writes the page again from the
    // message's bytes.
    QString Charset() const;
    void RequestCharset(std::function<void(const QString& charset)> answer) override;
    void ApplyCharset(const QString& charset) override;

    // The handler's commands: may it run (action: the zoom or encoding
    // action, whose check mark follows the view), and run it.
    bool CanRunCommand(TOxEmailViewCommand command, QObject* control, TOxMCAction* action);
    void RunCommand(TOxEmailViewCommand command, QObject* control, TOxMCAction* action);
    // Reads anew, at the mouse's last place over the body, the highlight
    // under it and the body's selection, then runs the step: what the
    // emphasis commands act on.
    void RefreshContextFlags(std::function<void()> then);
    // Starts that reading when the mouse moved over the body since the last
    // one: an update cannot wait for the page, so the next one sees it.
    void RefreshMovedContextFlags();
    // The text a keyword takes from the control: the body's selection, or a
    // header line's text; false while it cannot be read.
    bool KeywordText(QObject* control, QString& text);

    // The header block of a printout and the text form's header.
    QString BuildPrintHeader() const;
    QString BuildTextHeader() const;
    // Prints or previews header and body (on a complete document only).
    void PrintEmail(bool preview);
    // Prints to the printer as set; a PDF file printer gets the engine's
    // PDF with its text. done runs when through (false: failed).
    void PrintTo(QPrinter* printer, const std::function<void(bool ok)>& done);
    void PageSetup();
    QPageLayout PageLayout() const { return FPageLayout; }
    void SetPageLayout(const QPageLayout& layout) { FPageLayout = layout; }
    // The page (header and body) a print shows; empty while none is shown.
    void BuildPrintPage(std::function<void(const QString& html)> done);
    // The browser's find bar ("Find on Page").
    void FindOnPage();
    // Asks for the file name (unset: a save dialog) and saves.
    void SaveAsDialog();
    std::function<QString(const QString& suggested)> OnAskSaveFileName;

    // ---- IOxAttachmentList ----
    QList<TOxAttachmentEntry> AttachmentEntries() const override;

    std::function<void(const QUrl& url)> OnRequestNavigate;
    std::function<void(TFormEmail* sender)> OnClosed;
    std::function<void(TFormEmail* sender)> OnDocumentComplete;
    std::function<void(const QString& text)> OnShowError;
    std::function<void(TFormEmail* sender)> OnZoomChanged;
    std::function<void(TFormEmail* sender, const QString& text)> OnStatusText;
    // The browser's context menu was asked for at the global point (the
    // highlight under the mouse is known by then).
    std::function<void(TFormEmail* sender, const QPoint& globalPoint)> OnContextPopup;
    // The page highlighter's automatic mode saw a selection.
    std::function<void(TFormEmail* sender)> OnHighlighterAutoSelect;

protected:
    void FormClose() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowItem(const std::shared_ptr<IOxCvEmailItem>& email);
    void WriteBodyPage();
    // The attachment row's height from the entries' flow at the list's width
    // (nothing while the program exits or the view goes).
    void SizeAttachmentRow();
    void ClearBodyFile();
    void DocumentLoaded();
    bool ControlInAttachments(QObject* control) const;
    void ShowContextMenu(const QPoint& point);

    TOxRQId FRelshipRQId;
    TOxRQId FItemRQId;
    QString FBodyFile;
    TOxBrowserHost* FBrowser = nullptr;
    TOxHighlightBrowser* FHighlight = nullptr;
    IOxHighlightActionPage* FHighlightPage = nullptr;
    QListWidget* FAttachments = nullptr;
    QList<QWidget*> FRows;
    QList<QPlainTextEdit*> FMemos;
    QStringList FAttachmentCaptions;
    TOxAttDataXfer FXfer;
    int FTextSize = 2;
    QString FChosenCharset;
    QString FBodyCharset;
    // The words of the last find, offered by the next.
    QString FFindWords;
    bool FSearchTermsPending = false;
    bool FLoading = false;
    bool FDestroying = false;
    TOxListDragOut* FDragOut = nullptr;
    // Where the mouse last moved or pressed over the body (view coordinates).
    std::optional<QPoint> FMousePoint;
    // Where the context flags were last read, and the readings under way.
    std::optional<QPoint> FFlagsPoint;
    int FFlagsReading = 0;
    QPageLayout FPageLayout;
    bool FPrinting = false;
};
