/*
 * Shows an e-mail as header rows, an attachment list and a body page in an embedded browser, and
 * runs the view's commands on them. ShowEmail resolves a relationship to its item, ShowItem fills
 * the rows, and WriteBodyPage writes the body to a temporary file and navigates to it. Loading is
 * asynchronous: the browser's signals set FLoading, and IsComplete holds back commands that need
 * the finished page. Printing loads a snapshot of the page into a hidden second view. FormClose
 * and the destructor remove the temporary files, and FDestroying makes late callbacks return
 * early.
 */
#include "OxFormEmail.h"

#include "HTMLPars.h"
#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxDocHighlightActions.h"
#include "OxHighlightBrowser.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxUBrowserPageRules.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentSnapshot.h"
#include "OxUEmailCmdHActions.h"
#include "OxUListDragOut.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMapiFileOps.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"
#include "OxUWorkingFiles.h"
#include "OxWordsHighlightBrowser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

#include <pwd.h>
#include <tuple>
#include <unistd.h>

namespace {

// Indexed by TOxEmailHeaderRow, so the order must match the enum; the names also become part of
// the widgets' object names.
const char* const RowNames[] = { "From", "Sent", "To", "CC", "BCC", "Importance", "Subject", "Attachments" };

// The name at the head of a printout: the user's full name, else the
// account's full name, else its login name.
QString PrintUserName()
{
    if (TDM1* dm = DM1())
        if (const QString name = dm->GetUserFullName(false).trimmed(); !name.isEmpty())
            return name;
    // The gecos field is a comma-separated list with the full name first: "A B,Room 5" gives "A
    // B".
    if (const passwd* entry = getpwuid(getuid())) {
        const QString gecos = QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).trimmed();
        return gecos.isEmpty() ? QString::fromLocal8Bit(entry->pw_name) : gecos;
    }
    return qEnvironmentVariable("USER");
}

// Without a data module the program counts as not exiting.
bool IsExiting()
{
    return DM1() && DM1()->IsExiting();
}

} // namespace

TFormEmail::TFormEmail(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormEmail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Rows are appended in enum order, so a row value is also its index in FRows. FMemos has no
    // entry for the attachments, and its indexes still match because that row comes last.
    for (int row = ehrFrom; row <= ehrAttachments; ++row) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnl") + QLatin1String(RowNames[row]));
        auto* rowLayout = new QHBoxLayout(panel);
        rowLayout->setContentsMargins(2, 1, 2, 1);
        auto* label = new QLabel(panel);
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(RowNames[row]));
        label->setFixedWidth(120);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rowLayout->addWidget(label);
        if (row == ehrAttachments) {
            FAttachments = new QListWidget(panel);
            FAttachments->setObjectName(QStringLiteral("lvAttachments"));
            FAttachments->setViewMode(QListView::IconMode);
            FAttachments->setFlow(QListView::LeftToRight);
            FAttachments->setWrapping(true);
            FAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
            FAttachments->setFrameShape(QFrame::NoFrame);
            FAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(FAttachments, &QListWidget::itemDoubleClicked, this, [this] { OpenAttachment(); });
            connect(FAttachments, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
                // Open, Save Attachments, Select All, Copy.
                QMenu menu(FAttachments);
                const std::pair<TOxEmailViewCommand, const char*> entries[]
                    = { { evcOpen, "&Open" }, { evcSaveAttachments, "Save Attachments..." },
                          { evcSelectAll, "Select All" }, { evcCopy, "&Copy" } };
                for (const auto& [command, caption] : entries) {
                    QAction* entry = menu.addAction(QString::fromUtf8(caption));
                    // The list is passed as the control here and on triggering, so Select All and
                    // Copy act on the attachments and not on the body.
                    entry->setEnabled(CanRunCommand(command, FAttachments, nullptr));
                    connect(entry, &QAction::triggered, this,
                        [this, command = command] { RunCommand(command, FAttachments, nullptr); });
                }
                menu.exec(FAttachments->viewport()->mapToGlobal(point));
            });
            FDragOut = new TOxListDragOut(FAttachments, [this](TOxDataObject* data) { FXfer.SetDataFormats(data); });
            // The entries wrap anew at every width.
            FAttachments->installEventFilter(this);
            rowLayout->addWidget(FAttachments);
        } else {
            auto* memo = new QPlainTextEdit(panel);
            memo->setObjectName(QStringLiteral("memo") + QLatin1String(RowNames[row]));
            memo->setReadOnly(true);
            memo->setFrameShape(QFrame::NoFrame);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->document()->setDocumentMargin(1);
            FMemos.append(memo);
            rowLayout->addWidget(memo);
        }
        FRows.append(panel);
        layout->addWidget(panel);
    }
    FBrowser = new TOxBrowserHost(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    // The body is a local file: nothing it names elsewhere is loaded.
    FBrowser->Page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    FBrowser->Page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    FBrowser->SetPageScriptsEnabled(false);
    // Two targets may load: the blank page and the current body file, so FBodyFile must be set
    // before Navigate is called. Any other address is cancelled and offered to OnRequestNavigate.
    FBrowser->OnBeforeNavigate2
        = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType, bool, bool& cancel) {
              if (url == QUrl(QStringLiteral("about:blank"))
                  || (!FBodyFile.isEmpty() && url == QUrl::fromLocalFile(FBodyFile)))
                  return;
              cancel = true;
              if (OnRequestNavigate)
                  OnRequestNavigate(url);
          };
    FBrowser->OnDocumentComplete = [this](TOxBrowserHost*, const QUrl&, bool) {
        if (OnDocumentComplete)
            OnDocumentComplete(this);
    };
    layout->addWidget(FBrowser, 1);

    connect(FBrowser->View(), &QWebEngineView::loadStarted, this, [this] {
        FLoading = true;
        // A reading of the page before is never answered.
        FFlagsReading = 0;
    });
    // The signal's success flag is not used: a failed load also ends the loading state, otherwise
    // IsComplete would stay false.
    connect(FBrowser->View(), &QWebEngineView::loadFinished, this, [this] {
        FLoading = false;
        DocumentLoaded();
    });
    connect(FBrowser->Page(), &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        if (OnStatusText && !IsExiting())
            OnStatusText(this, url);
    });
    // The view itself is watched for the wheel; mouse moves go to its focus proxy, which
    // DocumentLoaded puts under the same filter.
    FBrowser->View()->installEventFilter(this);
    FBrowser->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FBrowser->View(), &QWidget::customContextMenuRequested, this, &TFormEmail::ShowContextMenu);

    // The page highlighter, and the highlight side the commands act on.
    FHighlight = OxAttachPageHighlighter(FBrowser);
    FHighlight->Highlighter().OnAutoSelect = [this](TOxHighlighter*, TOxHighlightState, bool& done) {
        // True tells the highlighter that the selection is dealt with. While the form is going
        // away it stays true and nothing happens; it turns false when no handler is set.
        done = true;
        if (IsExiting() || FDestroying || IsClosing())
            return;
        if (OnHighlighterAutoSelect)
            OnHighlighterAutoSelect(this);
        else
            done = false;
    };
    // The hooks can be called after the form has gone, so they hold a guarded pointer; a vanished
    // form answers that it is closing.
    QPointer<TFormEmail> self(this);
    TOxHighlightPageHooks hooks;
    hooks.Browser = [self]() -> TOxHighlightBrowser* { return self ? self->FHighlight : nullptr; };
    hooks.Complete = [self] { return self && self->IsComplete(); };
    hooks.Closing = [self] { return !self || self->FDestroying || self->IsClosing(); };
    hooks.HasSelection = [self] { return self && self->FBrowser->Page()->hasSelection(); };
    hooks.ExecuteHighlight = [self] {
        if (self)
            OxRunEmailHighlight(self);
    };
    FHighlightPage = OxAttachHighlightActionPage(this, std::move(hooks));

    FXfer.SetListAttachments(this);
    FXfer.OnRenderError = [this](const std::exception& error) {
        if (OnShowError)
            OnShowError(QString::fromUtf8(error.what()));
        else
            ShowExceptionMessage(error);
    };
    FPageLayout = QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(19.05, 15, 19.05, 15), QPageLayout::Millimeter);
    // Without the main handler the middle one of the sizes 0 to 4 is used.
    const TOxMainCmdH* main = TOxMainCmdH::Instance();
    SetTextSize(main ? main->GetBrowserTextZoom() : 2);
    TOxMainActions::SetFormKind(this, fkEmail);
}

TFormEmail::~TFormEmail()
{
    // Set first, because the clean-up below can trigger signals and events whose handlers test
    // this flag.
    FDestroying = true;
    FHighlight->Highlighter().ClearPage();
    FAttachments->clear();
    ClearBodyFile();
    FXfer.CleanupTempFiles();
}

QPlainTextEdit* TFormEmail::Memo(TOxEmailHeaderRow row) const
{
    // The attachments row has no memo, so callers must expect null for it.
    return row == ehrAttachments ? nullptr : FMemos.value(row);
}

QWidget* TFormEmail::Row(TOxEmailHeaderRow row) const
{
    return FRows.value(row);
}

QString TFormEmail::RowText(TOxEmailHeaderRow row) const
{
    return row == ehrAttachments ? QString() : FMemos.value(row)->toPlainText();
}

std::shared_ptr<IOxCvEmailItem> TFormEmail::GetItem() const
{
    if (FItemRQId == NullRQId)
        return nullptr;
    // Looked up at each call instead of being kept, so the result can be null once the item is no
    // longer found or is not an e-mail.
    return std::dynamic_pointer_cast<IOxCvEmailItem>(FindItem(FItemRQId));
}

void TFormEmail::ShowEmail(const TOxRQId& relshipRQId)
{
    if (GetTmpDir().isEmpty())
        throw EOxCmdHException(QStringLiteral("OxFormEmail: Error, gTempDirectory is not specified."), 101);
    // Asking for the e-mail already on show does nothing. A failed showing resets the id below, so
    // the same request then runs again.
    if (FRelshipRQId != NullRQId && FRelshipRQId == relshipRQId)
        return;
    // Cleared before the lookups, so that after a failure GetItem does not return the previous
    // e-mail.
    FItemRQId = {};
    FRelshipRQId = relshipRQId;
    try {
        const auto relationship = FindRelship(relshipRQId);
        if (!relationship)
            RaiseRelshipNotFound(relshipRQId);
        const TOxRQId itemId = relationship->GetToItemRQId();
        // Each item gets a folder of its own, so attachments with the same name in two e-mails do
        // not overwrite each other.
        const QString attachments
            = JoinPaths(GetTmpDir(), { QStringLiteral("TempAttFiles"), MakeValidFileName(itemId.EntityId) });
        if (!QDir().mkpath(attachments))
            throw EOxCmdHException(
                QStringLiteral("OxFormEmail: Error creating directory \"%1\"").arg(attachments), 10001);
        // The previous e-mail's temporary files are cleaned up before the transfer object is given
        // the new folder.
        FXfer.CleanupTempFiles();
        FXfer.SetAttDirectory(attachments);
        // Must be set before ShowItem, because WriteBodyPage finds the e-mail through GetItem.
        FItemRQId = itemId;
        const auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(FindItem(itemId));
        if (!email)
            RaiseItemNotFound(itemId);
        // Remembered now because the page finishes loading later, when the data module's flag may
        // have changed.
        FSearchTermsPending = DM1() && DM1()->OpeningFromSearchResults;
        // An encoding the user picked belongs to the previous e-mail.
        FChosenCharset.clear();
        ShowItem(email);
    } catch (...) {
        // Not shown: showing it again must try again.
        FRelshipRQId = {};
        throw;
    }
}

void TFormEmail::ShowItem(const std::shared_ptr<IOxCvEmailItem>& email)
{
    const auto item = std::dynamic_pointer_cast<IOxCvItem>(email);
    FAttachments->clear();
    FAttachmentCaptions.clear();
    // Gathered first and sorted afterwards, so that the list and FAttachmentCaptions are filled in
    // the same order; AttachmentEntries pairs the two by index.
    QList<std::tuple<QString, qint64, TOxRQId>> entries;
    auto it = item->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (it->First(); !it->IsDone(); it->Next()) {
        // Embedded items that are not documents, or cannot be found, are left out of the list.
        const auto child = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(it->GetCurrent()->GetToItemRQId()));
        if (child)
            entries.append({ it->GetCurrent()->GetCaption(), child->GetFileSize(), it->GetCurrent()->GetRQId() });
    }
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return std::get<0>(a).compare(std::get<0>(b), Qt::CaseInsensitive) < 0; });
    for (const auto& [caption, size, relshipId] : entries) {
        FAttachmentCaptions.append(caption);
        auto* entry = new QListWidgetItem(caption + QStringLiteral(" (") + FormatByteSize(size) + u')', FAttachments);
        // The entry carries the id of the relationship, not of the attached item.
        entry->setData(Qt::UserRole, RQIdToStr(relshipId));
    }
    const QFontMetrics metrics(font());
    for (const TOxEmailHeaderField& field : OxEmailHeaderFields(*email, FAttachmentCaptions)) {
        QWidget* row = FRows.at(field.Row);
        row->findChild<QLabel*>()->setText(field.Label + u':');
        row->setVisible(field.Visible);
        // The height of this row depends on how the entries wrap, so SizeAttachmentRow sets it
        // after the loop.
        if (field.Row == ehrAttachments)
            continue;
        QPlainTextEdit* memo = FMemos.at(field.Row);
        memo->setPlainText(field.Value);
        // Counts line breaks, not wrapped lines: "a\nb" gives 2, and an empty value still gets one
        // line.
        const int lines = int(field.Value.count(u'\n')) + 1;
        // Above six lines the memo scrolls.
        memo->setVerticalScrollBarPolicy(lines > 6 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        row->setFixedHeight(OxEmailHeaderRowHeight(lines, metrics.height(), 1));
    }
    SizeAttachmentRow();

    WriteBodyPage();
}

// Also runs when the user picks another encoding: the body is read again, decoded with Charset()
// and written to a fresh file.
void TFormEmail::WriteBodyPage()
{
    const auto email = GetItem();
    if (!email)
        return;
    QString contentType;
    QString charset;
    QByteArray body;
    try {
        email->GetBodyText(contentType, charset, body);
    } catch (const std::exception&) {
        // A body that cannot be read is shown as an empty text page, so the header and attachments
        // remain usable.
        contentType = QStringLiteral("text/plain");
        body.clear();
    }
    // Must come before the page is built, as Charset() falls back to this value when the user has
    // chosen none.
    FBodyCharset = charset;
    const QString folder = JoinPath(GetTmpDir(), QStringLiteral("TempTopicFiles"));
    if (!QDir().mkpath(folder))
        throw EOxCmdHException(QStringLiteral("Error creating directory %1.").arg(folder), 10001);
    // The old file goes while FBodyFile still names it; the new name is then in place before
    // Navigate, which the navigation filter requires.
    ClearBodyFile();
    const auto item = std::dynamic_pointer_cast<IOxCvItem>(email);
    FBodyFile = JoinPath(folder, MakeValidFileName(item->GetId()) + QStringLiteral(".htm"));
    OxTryWriteWholeFile(FBodyFile, OxEmailBodyPage(contentType, Charset(), body, email->GetSubject()));
    // Set here and not left to loadStarted, so that IsComplete is false from this moment and no
    // command acts on the old page.
    FLoading = true;
    FBrowser->Navigate(QUrl::fromLocalFile(FBodyFile));
}

int TFormEmail::AttachmentRowHeight() const
{
    QList<int> widths;
    const QFontMetrics metrics(FAttachments->font());
    // Each entry's width is its text plus 26 pixels: a text of 100 counts as 126.
    for (int i = 0; i < FAttachments->count(); ++i)
        widths.append(metrics.horizontalAdvance(FAttachments->item(i)->text()) + 18 + 8);
    // Before the first layout the list can have no width; it is then taken as 1.
    return OxEmailAttachmentRowHeight(OxEmailAttachmentFlowRows(widths, qMax(FAttachments->width(), 1), 8));
}

void TFormEmail::SizeAttachmentRow()
{
    // The list's event filter is installed in the constructor before its row is added to FRows, so
    // a resize can arrive while there is no such row.
    if (FDestroying || IsExiting() || FRows.size() <= ehrAttachments)
        return;
    QWidget* row = FRows.at(ehrAttachments);
    // Setting a height starts a new layout, which can resize the list and lead back here; leaving
    // an unchanged height alone ends that circle.
    if (const int height = AttachmentRowHeight(); row->height() != height || row->minimumHeight() != height)
        row->setFixedHeight(height);
}

// Saves as a page or as text, depending on the path. The page form starts from the body file, so
// it has the encoding on show but no highlights made in the browser.
void TFormEmail::SaveAs(const QString& path)
{
    const auto email = GetItem();
    if (!email)
        return;
    QByteArray bytes;
    if (OxEmailSaveAsHtml(path)) {
        QFile page(FBodyFile);
        if (!page.open(QIODevice::ReadOnly))
            return;
        const QString withHeader = OxEmailPageWithHeader(QString::fromUtf8(page.readAll()), BuildPrintHeader());
        // An empty result means no page with a header could be made: it beeps and leaves the
        // target file untouched.
        if (withHeader.isEmpty()) {
            QApplication::beep();
            return;
        }
        bytes = withHeader.toUtf8();
    } else {
        QString contentType;
        QString charset;
        QByteArray body;
        email->GetBodyText(contentType, charset, body);
        // Every body goes through the page builder first and is then reduced to plain text, so
        // HTML and plain bodies take the same path.
        QString text = QString::fromUtf8(OxEmailBodyPage(contentType, charset, body, {}));
        text = HtmlToPlainText(text.toUtf8());
        bytes = (BuildTextHeader() + QStringLiteral("\r\n\r\n") + text).toUtf8();
    }
    QString error;
    if (!OxTryWriteWholeFile(path, bytes, TOxFileAccess::Shared, &error))
        OxMessageDlg(error, mtError, mbOK);
}

bool TFormEmail::OpenAttachment()
{
    // Opening works on exactly one attachment; with none or several selected it returns false
    // without a message.
    if (FAttachments->selectedItems().size() != 1 || FItemRQId == NullRQId)
        return false;
    if (FXfer.OpenSelected(true))
        return true;
    const QString text = GetLocalizedText(1498, QStringLiteral("Could not find an application to open this file."));
    if (OnShowError)
        OnShowError(text);
    else
        OxMessageDlg(text, mtError, mbOK);
    return false;
}

// Can be called repeatedly: once the name is cleared, a further call removes nothing.
void TFormEmail::ClearBodyFile()
{
    if (!FBodyFile.isEmpty())
        QFile::remove(FBodyFile);
    FBodyFile.clear();
}

void TFormEmail::closeEvent(QCloseEvent* event)
{
    TFormOxBase::closeEvent(event);
    // A docked view has no dialog to end: its close steps run here.
    if (event->isAccepted() && !isWindow())
        FormClose();
}

void TFormEmail::FormClose()
{
    if (FDestroying)
        return;
    TFormOxBase::FormClose();
    FAttachments->clear();
    // Loading is stopped and the browser sent to a blank page before the body file is deleted, so
    // that the page on show does not lose its file.
    FBrowser->View()->stop();
    FHighlight->Highlighter().ClearPage();
    FBrowser->Navigate(QUrl(QStringLiteral("about:blank")));
    ClearBodyFile();
    FXfer.CleanupTempFiles();
    // Last, so that a handler that disposes of the view finds the clean-up done.
    if (OnClosed)
        OnClosed(this);
}

// ---- The body: loading, search terms, context menu ----

bool TFormEmail::IsComplete()
{
    // True when a body page has finished loading and the form is not going away; the commands that
    // read or print the page depend on it.
    return !FLoading && !FBodyFile.isEmpty() && !FDestroying && !IsClosing() && !IsExiting();
}

// Runs after each load, the blank page's included. Installing the filter again on the same proxy
// does not deliver events twice.
void TFormEmail::DocumentLoaded()
{
    if (FDestroying || IsExiting())
        return;
    // The engine's widget takes the mouse; it may be new with the page.
    if (QWidget* proxy = FBrowser->View()->focusProxy())
        proxy->installEventFilter(this);
    const QUrl url = FBrowser->View()->url();
    if (FSearchTermsPending && url != QUrl(QStringLiteral("about:blank")) && DM1() && !DM1()->SearchTerms().isEmpty())
        HighlightWords(DM1()->SearchTerms(), true,
            GetLocalizedText(1460, QStringLiteral("These search terms have been highlighted:")));
    // Used up by the first load that finishes, so a reload for another encoding does not mark the
    // search terms again.
    FSearchTermsPending = false;
}

void TFormEmail::HighlightWords(const QStringList& terms, bool showLegend, const QString& legendText)
{
    try {
        OxShowWordHighlights(FBrowser, terms, showLegend, legendText, false);
    } catch (const std::exception&) {
        // The body shows without its marks.
    }
}

void TFormEmail::ShowContextMenu(const QPoint& point)
{
    if (FDestroying || IsExiting() || IsClosing())
        return;
    // An automatic mode ends where a menu begins.
    if (TOxHighlighter* highlighter = &FHighlight->Highlighter();
        highlighter->State() == hsAutoHighlight || highlighter->State() == hsAutoErase)
        highlighter->StopAutoMode();
    const QPoint global = FBrowser->View()->mapToGlobal(point);
    // The menu's own point replaces the last mouse position, so the flags are read for the place
    // where the menu opens.
    FMousePoint = point;
    // The menu opens from the callback, once the flags are known; by then the form may have been
    // destroyed, hence the guarded pointer.
    QPointer<TFormEmail> self(this);
    RefreshContextFlags([self, global] {
        if (self && self->OnContextPopup && !self->FDestroying && !IsExiting())
            self->OnContextPopup(self, global);
    });
}

void TFormEmail::RefreshContextFlags(std::function<void()> then)
{
    // Remembers which point the flags belong to, so that RefreshMovedContextFlags can tell whether
    // the mouse has moved since.
    FFlagsPoint = FMousePoint;
    // Counts the readings still unanswered; while it is not 0, mouse moves start no further ones.
    ++FFlagsReading;
    QPointer<TFormEmail> self(this);
    // Never over the body: nothing lies under the mouse.
    FHighlightPage->NoteContextMenuAt(FMousePoint.value_or(QPoint(-1, -1)), [self, then] {
        if (self)
            --self->FFlagsReading;
        // Called even when the form has gone, so the callback has to check for that itself.
        if (then)
            then();
    });
}

void TFormEmail::RefreshMovedContextFlags()
{
    if (FFlagsReading == 0 && FMousePoint != FFlagsPoint && IsComplete())
        RefreshContextFlags({});
}

bool TFormEmail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FAttachments && event->type() == QEvent::Resize)
        SizeAttachmentRow();
    // The event comes from the engine's inner widget, so the position goes through global
    // coordinates to become one of the view.
    if (watched == FBrowser->View()->focusProxy()
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress))
        FMousePoint = FBrowser->View()->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    if (watched == FBrowser->View() && event->type() == QEvent::Wheel) {
        // Ctrl and the wheel zoom the body in steps of 10.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A purely horizontal turn has a y of 0 and is left to the page.
        if ((wheel->modifiers() & Qt::ControlModifier) && IsComplete() && wheel->angleDelta().y() != 0) {
            // Only the direction counts: a fast turn and a slow one each give one step per event.
            // Returning true keeps the event from also scrolling the page.
            SetOpticalZoom(OxOpticalZoomForTag(wheel->angleDelta().y() > 0 ? 1 : -1, OpticalZoom()));
            return true;
        }
    }
    return TFormOxBase::eventFilter(watched, event);
}

// ---- Attachments ----

QList<TOxAttachmentEntry> TFormEmail::AttachmentEntries() const
{
    QList<TOxAttachmentEntry> entries;
    for (int i = 0; i < FAttachments->count(); ++i) {
        const QListWidgetItem* entry = FAttachments->item(i);
        // The caption comes from the separate list, because the entry's own text has the file size
        // appended, as in "a.pdf (3 KB)".
        entries.append(
            { StrToRQId(entry->data(Qt::UserRole).toString()), FAttachmentCaptions.value(i), entry->isSelected() });
    }
    return entries;
}

std::unique_ptr<TOxDataObject> TFormEmail::AttachmentDragData()
{
    return FDragOut ? FDragOut->DragData() : nullptr;
}

bool TFormEmail::ControlInAttachments(QObject* control) const
{
    // Walks up the parents, because the control may be an inner widget of the list such as its
    // viewport; a null control gives false.
    for (QObject* at = control; at; at = at->parent())
        if (at == FAttachments)
            return true;
    return false;
}

// ---- Zoom, text size, encoding ----

void TFormEmail::SetTextSize(int size)
{
    size = qBound(0, size, 4);
    // Both values are compared: the stored size could already match before the engine has been
    // given its font size.
    if (size == FTextSize
        && FBrowser->Page()->settings()->fontSize(QWebEngineSettings::DefaultFontSize) == OxEmailTextSizeFontSize(size))
        return;
    FTextSize = size;
    FBrowser->Page()->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, OxEmailTextSizeFontSize(size));
}

quint32 TFormEmail::OpticalZoomRange()
{
    // The minimum is in the low 16 bits and the maximum in the high 16: 25 + 500 * 65536 =
    // 32768025. These must agree with the limits in SetOpticalZoom.
    return quint32(25) | (quint32(500) << 16);
}

int TFormEmail::OpticalZoom()
{
    // Rounded, because a factor held as slightly less than 1.1 would otherwise be cut to 109.
    return qRound(FBrowser->View()->zoomFactor() * 100);
}

void TFormEmail::SetOpticalZoom(int percent)
{
    // Out-of-range requests are clamped: 510 becomes 500, a factor of 5.0. The listener is told
    // even if the value did not change.
    FBrowser->View()->setZoomFactor(qBound(25, percent, 500) / 100.0);
    if (OnZoomChanged && !IsExiting())
        OnZoomChanged(this);
}

QString TFormEmail::Charset() const
{
    // The user's choice goes before the encoding the message itself names.
    return FChosenCharset.isEmpty() ? FBodyCharset : FChosenCharset;
}

void TFormEmail::RequestCharset(std::function<void(const QString& charset)> answer)
{
    // The answer is given within the call, not later.
    answer(Charset());
}

void TFormEmail::ApplyCharset(const QString& charset)
{
    if (!IsComplete() || charset.isEmpty())
        return;
    try {
        // Set before the page is rewritten, as WriteBodyPage asks Charset() for the encoding to
        // decode with.
        FChosenCharset = charset;
        WriteBodyPage();
    } catch (const std::exception&) {
        // The body stays as it was shown.
    }
}

// ---- The handler's commands ----

bool TFormEmail::CanRunCommand(TOxEmailViewCommand command, QObject* control, TOxMCAction* action)
{
    // Besides the answer, the zoom and encoding cases set the action's check mark, so calling this
    // also updates the menu.
    if (FDestroying || IsExiting())
        return false;
    const bool inList = ControlInAttachments(control);
    const bool complete = IsComplete();
    switch (command) {
    case evcOpen:
        return inList && FAttachments->selectedItems().size() == 1;
    case evcCloseView:
        return true;
    case evcSaveAs:
    case evcPageSetup:
    case evcPrint:
    case evcPrintPreview:
    case evcFindOnPage:
        return complete;
    case evcSelectAll:
        // In the list there must be something to select; elsewhere the command means the body and
        // is allowed even while it loads.
        return !inList || FAttachments->count() > 0;
    case evcCopy:
        return inList ? !FAttachments->selectedItems().isEmpty() : complete && FBrowser->Page()->hasSelection();
    case evcSaveAttachments:
        return FAttachments->count() > 0;
    case evcTextZoom:
        if (action)
            action->SetChecked(action->Tag == FTextSize);
        return complete;
    case evcOpticalZoom:
        // Only tags that are percentages can match: the step tags 1 and -1 lie below the lowest
        // zoom of 25.
        if (action)
            action->SetChecked(action->Tag == OpticalZoom());
        return complete;
    case evcEncoding: {
        const QString charset = TOxDocCmdH::ActionCharset(action);
        // Case is ignored, so "UTF-8" is checked for a body marked "utf-8".
        if (action)
            action->SetChecked(!charset.isEmpty() && charset.compare(Charset(), Qt::CaseInsensitive) == 0);
        return complete && !charset.isEmpty();
    }
    }
    return false;
}

void TFormEmail::RunCommand(TOxEmailViewCommand command, QObject* control, TOxMCAction* action)
{
    // CanRunCommand is not asked again here; commands that need a finished page or a selection
    // check that themselves.
    if (FDestroying || IsExiting())
        return;
    const bool inList = ControlInAttachments(control);
    switch (command) {
    case evcOpen:
        OpenAttachment();
        break;
    case evcCloseView:
        close();
        break;
    case evcSaveAs:
        SaveAsDialog();
        break;
    case evcPageSetup:
        PageSetup();
        break;
    case evcPrint:
        PrintEmail(false);
        break;
    case evcPrintPreview:
        PrintEmail(true);
        break;
    case evcSelectAll:
        if (inList)
            FAttachments->selectAll();
        else
            // Our own script: the body's scripts are off, and the engine's
            // editing command wants the focus.
            FBrowser->Page()->runJavaScript(QStringLiteral("window.getSelection().selectAllChildren(document.body)"),
                QWebEngineScript::ApplicationWorld);
        break;
    case evcCopy:
        if (!inList) {
            FBrowser->Page()->triggerAction(QWebEnginePage::Copy);
        } else if (const HRESULT result = FXfer.CopyToClipboard(); result != S_OK) {
            // The cast to unsigned keeps a failure code, which is negative as an HRESULT, from
            // being printed with a minus sign.
            OxMessageDlg(
                QStringLiteral("Copy attachment to clipboard: error 0x") + QString::number(quint32(result), 16),
                mtError, mbOK);
        }
        break;
    case evcSaveAttachments:
        FXfer.SaveAttachments();
        break;
    case evcFindOnPage:
        FindOnPage();
        break;
    case evcTextZoom:
        if (action)
            SetTextSize(action->Tag);
        break;
    case evcOpticalZoom:
        if (action && IsComplete())
            SetOpticalZoom(OxOpticalZoomForTag(action->Tag, OpticalZoom()));
        break;
    case evcEncoding:
        if (action)
            ApplyCharset(TOxDocCmdH::ActionCharset(action));
        break;
    }
}

// A control inside a header memo yields that memo's whole text; for any other control it is the
// selection in the body. True can therefore come with an empty text when nothing is selected.
bool TFormEmail::KeywordText(QObject* control, QString& text)
{
    text.clear();
    if (FItemRQId == NullRQId || FDestroying || IsClosing())
        return false;
    for (QPlainTextEdit* memo : FMemos)
        for (QObject* at = control; at; at = at->parent())
            if (at == memo) {
                text = memo->toPlainText();
                return true;
            }
    if (!IsComplete())
        return false;
    text = FBrowser->Page()->selectedText();
    return true;
}

void TFormEmail::FindOnPage()
{
    OxFindOnPage(FBrowser, QStringLiteral("Find On Page"), FFindWords);
}

void TFormEmail::SaveAsDialog()
{
    if (!IsComplete())
        return;
    const auto email = GetItem();
    const QString suggested = JoinPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        MakeValidFileName(email ? email->GetSubject() : QString()) + QStringLiteral(".htm"));
    // A set callback takes the place of the file dialog; an empty path from either means the user
    // cancelled.
    const QString path = OnAskSaveFileName
        ? OnAskSaveFileName(suggested)
        : QFileDialog::getSaveFileName(this, QString(), suggested, QStringLiteral("HTML (*.htm *.html);;Text (*.txt)"));
    if (path.isEmpty())
        return;
    // A name without an extension is saved as a page.
    SaveAs(QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".htm") : path);
}

// ---- Printing ----

QString TFormEmail::BuildPrintHeader() const
{
    // Built from the same field list as the rows on screen, with the attachment captions in their
    // sorted order.
    const auto email = GetItem();
    if (!email)
        return {};
    return OxEmailPrintHeader(OxEmailHeaderFields(*email, FAttachmentCaptions), FAttachmentCaptions, PrintUserName());
}

QString TFormEmail::BuildTextHeader() const
{
    const auto email = GetItem();
    if (!email)
        return {};
    return OxEmailTextHeader(OxEmailHeaderFields(*email, FAttachmentCaptions), FAttachmentCaptions);
}

// Hands over the page with the print header on top. The callback runs once on each path, at once
// or after the snapshot, and an empty text means failure.
void TFormEmail::BuildPrintPage(std::function<void(const QString& html)> done)
{
    if (!IsComplete()) {
        done({});
        return;
    }
    // The page as shown, highlights and marks included.
    QPointer<TFormEmail> self(this);
    FBrowser->TakeSnapshot([self, done](std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString&) {
        if (!self || !snapshot) {
            done({});
            return;
        }
        done(OxEmailPageWithHeader(snapshot->OuterHtml, self->BuildPrintHeader()));
    });
}

void TFormEmail::PrintTo(QPrinter* printer, const std::function<void(bool ok)>& done)
{
    // One print at a time: a second request is answered false at once and leaves the running one's
    // flag alone.
    if (FPrinting) {
        done(false);
        return;
    }
    FPrinting = true;
    QPointer<TFormEmail> self(this);
    // The flag is cleared before the caller hears the result, so the caller may start another
    // print from its callback.
    const auto finish = [self, done](bool ok) {
        if (self)
            self->FPrinting = false;
        done(ok);
    };
    BuildPrintPage([self, printer, finish](const QString& html) {
        if (!self || html.isEmpty()) {
            finish(false);
            return;
        }
        // A view of its own, never shown, loads the page to print: with the
        // body's rules (no scripts, nothing from elsewhere).
        auto* view = new QWebEngineView(self);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setPage(new QWebEnginePage(self->FBrowser->Page()->profile(), view));
        QWebEngineSettings* settings = view->page()->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        // The new page has settings of its own, so the reader's text size has to be passed on to
        // it.
        settings->setFontSize(QWebEngineSettings::DefaultFontSize, OxEmailTextSizeFontSize(self->FTextSize));
        // Copied, because the load finishes later, when the form's layout may have been changed.
        const QPageLayout layout = self->FPageLayout;
        // deleteLater and not delete, since this runs inside signals of the view and its page.
        const auto end = [view, finish](bool ok) {
            view->deleteLater();
            finish(ok);
        };
        QObject::connect(view, &QWebEngineView::loadFinished, view, [view, printer, layout, end](bool loaded) {
            if (!loaded) {
                end(false);
                return;
            }
            // For a PDF file the engine writes the output itself; the printer supplies just the
            // file name, and the layout is passed separately.
            if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
                QObject::connect(view->page(), &QWebEnginePage::pdfPrintingFinished, view,
                    [end](const QString&, bool ok) { end(ok); });
                view->page()->printToPdf(printer->outputFileName(), layout);
                return;
            }
            // Printing goes on after print() returns, so the caller must keep the printer alive
            // until done is called; PrintEmail does so by waiting.
            QObject::connect(view, &QWebEngineView::printFinished, view, [end](bool ok) { end(ok); });
            view->print(printer);
        });
        // The body file serves as the base address, so relative references resolve as they do in
        // the form.
        view->setHtml(html, QUrl::fromLocalFile(self->FBodyFile));
    });
}

void TFormEmail::PageSetup()
{
    QPrinter printer;
    printer.setPageLayout(FPageLayout);
    QPageSetupDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PageSetup"));
    // The accepted layout is kept in the form and used by later previews and prints; cancelling
    // leaves it as it was.
    if (dialog.exec() == QDialog::Accepted)
        FPageLayout = printer.pageLayout();
}

void TFormEmail::PrintEmail(bool preview)
{
    if (!IsComplete() || FPrinting)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(FPageLayout);
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintPreview"));
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
            // The preview paints within this call: the engine is awaited here.
            QEventLoop wait;
            bool finished = false;
            // PrintTo can answer before it returns, for example when a print is already running.
            // Quitting a loop that has not started has no effect, so the flag decides whether to
            // wait at all.
            PrintTo(target, [&wait, &finished](bool) {
                finished = true;
                wait.quit();
            });
            if (!finished)
                wait.exec();
        });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The printer, the loop and both flags live on this stack frame and are used by reference from
    // the callback, so the function must not return before the callback has run.
    QEventLoop wait;
    bool finished = false;
    bool printed = false;
    PrintTo(&printer, [&](bool ok) {
        finished = true;
        printed = ok;
        wait.quit();
    });
    if (!finished)
        wait.exec();
    // A failed print is reported here; the preview above ignores the result.
    if (!printed)
        OxMessageDlg(QStringLiteral("The e-mail could not be printed."), mtError, mbOK);
}
#include "moc_OxFormEmail.cpp"
