/*
 * Hosts one HTML page in design mode and carries commands, pastes, drops and saves between the
 * user, the page and the item the page came from. LoadItem picks or writes a file and LoadFile
 * shows it; LoadFinished and AfterLoad then switch the page to editing and keep its markup as the
 * baseline that IsModified compares with. The page is reached through the browser host's agent,
 * either waited for in CallAgent or answered later by a callback. FLoading, FBusy and FClosing
 * guard the calls that can arrive during such waits, and FFocusPath names the frame that commands
 * go to.
 */
#include "OxFormHtmlEditor.h"

#include "OxBrowserHost.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxHTMLUtils.h"
#include "OxHostPageCommands.h"
#include "OxMainActions.h"
#include "OxLocalize.h"
#include "OxPageAgent.h"
#include "OxStreams.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUHtmlEditRules.h"
#include "OxUHtmlSanitizer.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUMimeParser.h"
#include "OxUPrompt.h"
#include "OxURTFUtils.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>

#include <cmath>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

namespace {

constexpr int LoadPatienceMs = 10000;

// The program's temporary folder for the editor's files.
QString EditorTempFolder(const QString& sub = QString())
{
    // The folder is created on each call if it is missing, so callers can write into the returned
    // path at once. An empty sub gives the temporary folder itself.
    QDir folder(GetTmpDir());
    const QString path = sub.isEmpty() ? folder.path() : folder.filePath(sub);
    QDir().mkpath(path);
    return path;
}

// The web address the archive's page (its first HTML part) was captured
// from; empty when it names none or only a file of some computer.
QString ArchivePageAddress(const QString& path)
{
    TOxMimeDocument archive;
    // An archive that cannot be read counts as one that names no address, so a save goes on
    // without it.
    try {
        archive.LoadFromFile(path);
    } catch (const std::exception&) {
        return {};
    }
    // Searches depth first in document order. The lambda calls itself through the std::function it
    // captures by reference. A part without children is a leaf and matches only as text/html; a
    // container gives its first matching descendant.
    const std::function<const TOxMimePart*(const TOxMimePart*)> page
        = [&page](const TOxMimePart* part) -> const TOxMimePart* {
        if (part->GetPartCount() == 0)
            return part->GetContentType().compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
                    && part->GetContentSubtype().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0
                ? part
                : nullptr;
        for (int i = 0; i < part->GetPartCount(); ++i)
            if (const TOxMimePart* found = page(part->GetChild(i)))
                return found;
        return nullptr;
    };
    const TOxMimePart* found = archive.GetRoot() ? page(archive.GetRoot()) : nullptr;
    const QString location = found ? found->GetHeader(QStringLiteral("Content-Location")).trimmed() : QString();
    const QString scheme = QUrl(location).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? location : QString();
}

// Maps an action to its command name by dropping a leading "act": "actSave" gives "Save", while a
// name without the prefix is used whole. The comparison is case sensitive.
QString ActionName(const QAction* action)
{
    const QString name = action->objectName();
    return name.startsWith(QLatin1String("act")) ? name.mid(3) : name;
}

// The tag carries the zoom choice of the OpticalZoom actions. An action without the property gives
// 0.
int ActionTag(const QAction* action)
{
    return action->property("tag").toInt();
}

// The type is filled in before the base64 text is appended, so the data itself never passes
// through arg. With "image/png" the result starts "data:image/png;base64,".
QString DataUrl(const QByteArray& bytes, const QString& type)
{
    return QStringLiteral("data:%1;base64,").arg(type) + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// Builds the host, then puts the editor between the page and its events: navigation is filtered,
// "ox" events of the agent are taken here, and loadFinished starts the switch to design mode.
TFormHtmlEditor::TFormHtmlEditor(QWidget* parent)
    : QWidget(parent)
    , FHost(new TOxBrowserHost(this))
    , FPageCommands(new TOxHostPageCommands(FHost, this))
{
    setObjectName(QStringLiteral("FormHtmlEditor"));
    setWindowTitle(QStringLiteral("HTML Editor"));
    TOxMainActions::SetFormKind(this, fkHtmlEditor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FHost);
    FHost->SetPageScriptsEnabled(false);
    // Copying from the page is the engine's own command.
    FHost->Page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    FHost->OnBeforeNavigate2
        = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType, bool, bool& cancel) {
              // Only a load the editor started; a link clicked in design mode
              // goes nowhere.
              cancel = !FLoading && url != QUrl(QStringLiteral("about:blank"));
          };
    // The handler found here is kept and still gets every event whose name does not start with
    // "ox". Replacing it without passing those on would cut off whoever set it first.
    auto previous = FHost->Agent().OnDocumentEvent;
    FHost->Agent().OnDocumentEvent
        = [this, previous](const QString& path, const QString& name, const QJsonObject& detail) {
              if (name.startsWith(QLatin1String("ox")))
                  DocumentEvent(path, name);
              else if (previous)
                  previous(path, name, detail);
          };
    connect(FHost->View(), &QWebEngineView::loadFinished, this, &TFormHtmlEditor::LoadFinished);
}

// FClosing is set first so that anything still reaching the object during destruction turns back.
// CloseEditor empties FContentPath, so a temporary copy it removed is not removed a second time
// here.
TFormHtmlEditor::~TFormHtmlEditor()
{
    FClosing = true;
    if (FTemporaryContent && !FContentPath.isEmpty())
        QFile::remove(FContentPath);
}

// Keeps the event loop running while it waits, because the page's answers arrive through that
// loop. User input is handled too, so other methods can be entered during the wait; callers set
// FBusy for that reason. The condition is tested once more at the end, so an answer from the last
// pass still counts.
bool TFormHtmlEditor::WaitFor(const std::function<bool()>& done, int patienceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < patienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Turns the agent's callback into a plain return value by waiting in WaitFor. On failure the error
// is logged, handed out through error if the caller gave one, and the value returned is whatever
// arrived, null without an answer. It must not be called from inside a report of the page, since
// the answer could not arrive then.
QJsonValue TFormHtmlEditor::CallAgent(
    const QString& call, const QJsonObject& arguments, bool everyDocument, QString* error, const QList<int>& path)
{
    struct TAnswer {
        bool Done = false;
        QJsonValue Value;
        QString Error;
    };
    // The answer is shared with the callback, not kept on the stack: a callback that comes after
    // the wait has given up still writes into live memory.
    auto answer = std::make_shared<TAnswer>();
    auto take = [answer](const QJsonValue& value, const QString& failure) {
        answer->Done = true;
        answer->Value = value;
        answer->Error = failure;
    };
    // Collect asks the page and its frames and gives a tree of answers; Route asks the one
    // document that path leads to.
    if (everyDocument)
        FHost->Agent().Collect(call, arguments, take);
    else
        FHost->Agent().Route(call, arguments, path, take);
    // The former value is put back afterwards, not false, because a call can be made while an
    // outer operation has already marked the editor busy.
    const bool wasBusy = FBusy;
    FBusy = true;
    WaitFor([answer] { return answer->Done; }, FHost->Agent().PatienceMs + 1000);
    FBusy = wasBusy;
    if (!answer->Done)
        answer->Error = QStringLiteral("The page did not answer");
    if (!answer->Error.isEmpty())
        qWarning("The page agent's %s failed: %s", qPrintable(call), qPrintable(answer->Error));
    if (error)
        *error = answer->Error;
    return answer->Value;
}

void TFormHtmlEditor::LoadItem(const TOxRQId& relshipId)
{
    if (FClosing)
        return;
    try {
        FLoading = true;
        if (relshipId == NullRQId) {
            LoadFile(QString(), false);
            return;
        }
        bool mayProceed = true;
        QuerySave(false, mayProceed);
        auto relationship = FindRelship(relshipId);
        if (!relationship)
            throw Exception(QStringLiteral("The relationship could not be found."));
        FCaption = relationship->GetCaption();
        setWindowTitle(FCaption);
        FRelshipId = relshipId;
        auto item = FindItem(relationship->GetToItemRQId());
        auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
        if (!file) {
            FLoading = false;
            return;
        }
        FItemId = item->GetRQId();
        // Cleared for each item, so that Save cannot write this item's page into the working file
        // of the one edited before.
        FWorkingFile.clear();
        if (!file->GetIsContentStored()) {
            FLoading = false;
            return;
        }
        // Content without a file extension is treated as a web page archive.
        const QString suffix
            = file->GetContentFileExtn().isEmpty() ? QStringLiteral("mht") : file->GetContentFileExtn();
        // A checked-out item is edited in its working file, which its
        // check-in takes back; a save into the item would be lost then.
        bool lockedByUser = false;
        QByteArray content;
        if (IsItemLocked(item, GetReposUserId(item), lockedByUser) && lockedByUser) {
            const QString working = GetWorkingFilePath(relationship);
            QFile workingFile(working);
            if (!working.isEmpty() && QFileInfo(working).isFile() && workingFile.open(QIODevice::ReadOnly)) {
                content = workingFile.readAll();
                FWorkingFile = working;
                // The working file itself is shown only if the engine can read it as it stands. An
                // archive whose line ends would change under OxArchiveWithCrLf falls through to
                // the copy below; FWorkingFile stays set, so a save still goes to the working
                // file.
                if (!OxIsArchiveExtension(suffix) || OxArchiveWithCrLf(content) == content) {
                    LoadFile(working, false);
                    return;
                }
            }
        }
        // A copy of our own: the engine reads archives only with CR LF lines,
        // and the item (or its working file) stays as it is until a save.
        const QString path = OxUniqueFileName(EditorTempFolder(QStringLiteral("TempTopicFiles")),
            MakeValidFileName(FCaption) + QLatin1Char('.') + suffix);
        // With a working file, content already holds its bytes and must not be replaced by the
        // item's stored content, which may be older.
        if (FWorkingFile.isEmpty())
            content = file->GetContentAsString();
        if (OxIsArchiveExtension(suffix))
            content = OxArchiveWithCrLf(content);
        QFile out(path);
        // A short write counts as a failure too. The exception ends in the handler below, which
        // clears FLoading and shows the message.
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            throw Exception(QStringLiteral("The content could not be written to %1").arg(path));
        out.close();
        LoadFile(path, true);
    } catch (const Exception& failure) {
        FLoading = false;
        OxMessageDlg(failure.Message(), mtError, mbOK);
    }
}

// Makes path the shown content and resets what belonged to the former page: its temporary copy,
// its modified mark, its snapshots and its pending state question. With temporary set, the editor
// owns the file and deletes it at the next load or on closing. FBusy stays set until AfterLoad has
// its last answer, and CloseQuery refuses to close until then.
void TFormHtmlEditor::LoadFile(const QString& path, bool temporary)
{
    if (FTemporaryContent && !FContentPath.isEmpty() && FContentPath != path)
        QFile::remove(FContentPath);
    FContentPath = path;
    FTemporaryContent = temporary;
    FModified = false;
    FSnapshots.clear();
    FLoading = true;
    FBusy = true;
    // The new number makes PushStates drop an answer meant for the former page. That dropped
    // answer does not clear FStatesAsked, so it is cleared here; otherwise no state question would
    // be sent again.
    ++FStatesGeneration;
    FStatesAsked = false;
    FStatesStale = false;
    if (path.isEmpty()) {
        // A new blank document: an empty page to write into.
        FHost->Page()->setHtml(QStringLiteral("<html><head><title></title></head><body></body></html>"));
        return;
    }
    FHost->Navigate(QUrl::fromLocalFile(path));
}

void TFormHtmlEditor::LoadFinished(bool)
{
    // Only a load begun by LoadFile or LoadItem counts. Another finished load must not switch the
    // page over again or replace the baseline.
    if (FClosing || !FLoading)
        return;
    // From here on OnBeforeNavigate2 cancels navigation again, apart from about:blank.
    FLoading = false;
    FBusy = true;
    WatchDrops();
    // Not inside the engine's own report: the page's answers cannot arrive
    // while it runs.
    QMetaObject::invokeMethod(this, &TFormHtmlEditor::AfterLoad, Qt::QueuedConnection);
}

// Two questions follow one another: first the switch to design mode, then the markup for the
// baseline. This order keeps any change the switch makes to the markup from looking like a user's
// edit. A failed switch is only logged, and the baseline is still taken.
void TFormHtmlEditor::AfterLoad()
{
    if (FClosing)
        return;
    FModified = false;
    FBusy = true;
    // Without waiting: the page answers through the event loop.
    QPointer<TFormHtmlEditor> self(this);
    FHost->Agent().Collect(QStringLiteral("editHook"), QJsonObject { { QStringLiteral("designMode"), true } },
        [self](const QJsonValue&, const QString& error) {
            // The window may be gone or closing when the answer comes, so the weak pointer is
            // tested before any member is touched.
            if (!self || self->FClosing)
                return;
            if (!error.isEmpty())
                qWarning("The editor could not switch the page to design mode: %s", qPrintable(error));
            self->FHost->Agent().Collect(
                QStringLiteral("outerHtml"), {}, [self](const QJsonValue& tree, const QString& failure) {
                    if (!self || self->FClosing)
                        return;
                    // The editor can be closed again only from here on. It is cleared even if the
                    // snapshot failed, so the user is not held in a window with a broken page.
                    self->FBusy = false;
                    if (!failure.isEmpty() || !self->KeepSnapshot(tree))
                        OxMessageDlg(QStringLiteral("Error loading content"), mtError, mbOK);
                    self->FHost->View()->setFocus();
                    self->PushStates();
                    if (self->OnReady)
                        self->OnReady(self);
                });
        });
}

// Stores the markup of each document by its address. A node of the tree has "result" with "url"
// and "html", and "frames" with nodes of the same shape; of several documents with one address the
// first is kept. It answers false when the tree held no document at all.
bool TFormHtmlEditor::KeepSnapshot(const QJsonValue& tree)
{
    FSnapshots.clear();
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        const QJsonObject result = node.value(QStringLiteral("result")).toObject();
        const QString url = result.value(QStringLiteral("url")).toString();
        if (!result.isEmpty() && !FSnapshots.contains(url))
            FSnapshots.insert(url, result.value(QStringLiteral("html")).toString());
        for (const QJsonValue& frame : node.value(QStringLiteral("frames")).toArray())
            walk(frame.toObject());
    };
    walk(tree.toObject());
    return !FSnapshots.isEmpty();
}

// Makes the present markup the new baseline. If the page does not answer, the former snapshots
// stay, because KeepSnapshot, which clears them, is not reached.
bool TFormHtmlEditor::TakeSnapshot()
{
    QString error;
    const QJsonValue tree = CallAgent(QStringLiteral("outerHtml"), {}, true, &error);
    return error.isEmpty() && KeepSnapshot(tree);
}

// FModified covers commands and insertions made through the editor. Typing goes straight into the
// page and sets no flag, so it is found by comparing the present markup with the snapshots. A
// document without a snapshot is passed over, and a page that fails to answer is reported as
// unchanged. This waits for the page, so the event loop runs meanwhile.
bool TFormHtmlEditor::IsModified()
{
    if (FModified)
        return true;
    QString error;
    const QJsonValue tree = CallAgent(QStringLiteral("outerHtml"), {}, true, &error);
    if (!error.isEmpty())
        return false;
    bool changed = false;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        const QJsonObject result = node.value(QStringLiteral("result")).toObject();
        const QString url = result.value(QStringLiteral("url")).toString();
        if (FSnapshots.contains(url) && FSnapshots.value(url) != result.value(QStringLiteral("html")).toString())
            changed = true;
        for (const QJsonValue& frame : node.value(QStringLiteral("frames")).toArray())
            if (!changed)
                walk(frame.toObject());
    };
    walk(tree.toObject());
    return changed;
}

// Gives two results that callers read together. The return value is false only when the user chose
// Yes and the save failed. Choosing Cancel returns true but sets mayProceed to false. Without an
// item, or without changes, nothing is asked.
bool TFormHtmlEditor::QuerySave(bool allowCancel, bool& mayProceed)
{
    if ((FItemId == NullRQId) || !IsModified())
        return true;
    const QString question = QStringLiteral("Do you want to save your changes to \"%1\"?").arg(windowTitle());
    const int answer = OxMessageDlg(question, mtWarning, mbYes | mbNo | (allowCancel ? mbCancel : 0));
    if (answer == mrYes) {
        if (Save())
            return true;
        // Yes that keeps the window says why.
        OxMessageDlg(FLastSaveError, mtError, mbOK);
        return false;
    }
    if (answer == mrNo) {
        // The edits stay in the page but become the new baseline, so the same changes are not
        // asked about a second time.
        FModified = false;
        TakeSnapshot();
        return true;
    }
    mayProceed = false;
    return true;
}

// Writes the page as an archive into a temporary file first and only then replaces the stored
// content, so a failed or cancelled generation leaves the item as it was. On failure it returns
// false with the reason in FLastSaveError and shows no final message; the callers do that.
bool TFormHtmlEditor::Save()
{
    FLastSaveError.clear();
    std::shared_ptr<IOxCvItem> item;
    IOxCvFileItem* file = nullptr;
    try {
        item = (FItemId == NullRQId) ? nullptr : FindItem(FItemId);
        file = dynamic_cast<IOxCvFileItem*>(item.get());
    } catch (const Exception& failure) {
        FLastSaveError = failure.Message();
        return false;
    }
    if (!file) {
        FLastSaveError = QStringLiteral("The edited item could not be found.");
        return false;
    }
    // The generator below produces an archive, so an item of another type would end up with
    // content that does not match its extension.
    if (!file->GetIsContentStored()
        || file->GetContentFileExtn().compare(QLatin1String("mht"), Qt::CaseInsensitive) != 0) {
        FLastSaveError = QStringLiteral("\"%1\" was not saved: only an item that keeps a web page archive (.mht) "
                                        "can be saved from the HTML editor.")
                             .arg(windowTitle());
        return false;
    }
    // The page as it stands now, frames included.
    std::shared_ptr<TOxDocumentSnapshot> snapshot;
    QString error;
    bool answered = false;
    FBusy = true;
    FHost->TakeSnapshot([&](std::shared_ptr<TOxDocumentSnapshot> taken, const QString& failure) {
        snapshot = std::move(taken);
        error = failure;
        answered = true;
    });
    WaitFor([&answered] { return answered; }, FHost->Agent().PatienceMs + 1000);
    // The wait is over, and the rest of the save runs without further page questions until the new
    // baseline is taken.
    FBusy = false;
    if (!snapshot) {
        FLastSaveError
            = QStringLiteral("MHT Generation Error. ") + (error.isEmpty() ? QStringLiteral("No answer") : error);
        return false;
    }
    const QString target = OxUniqueFileName(EditorTempFolder(), QStringLiteral("heditsav.mht"));
    bool ignoreAll = false;
    bool generated = false;
    try {
        TOxMimeHtmlGenerator generator;
        generator.SourceMhtFile = FContentPath;
        // Without an address of its own the page keeps the one its archive
        // names: resolved against the file shown, its relative links would
        // lose their pictures.
        QString pageUrl = file->GetSourceUrl();
        // The item's own source address comes first, then the one named in the archive shown. If
        // both are empty, UseContentLocation is false.
        if (pageUrl.isEmpty())
            pageUrl = ArchivePageAddress(FContentPath);
        generator.Url = pageUrl;
        generator.UseContentLocation = !pageUrl.isEmpty();
        generator.ContentLocation = OxEditedPageLocation(pageUrl);
        generator.From = QStringLiteral("<Saved by %1 version %2>")
                             .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        generator.OnError
            = [&ignoreAll](TOxMimeHtmlWriter&, TOxMimeHtmlGenError, const QString& message, bool& cancel) {
                  // The answer All is remembered for the rest of this save, so later errors pass
                  // without a dialog. Ignore lets just this one pass, and Abort cancels the
                  // generation.
                  if (ignoreAll)
                      return;
                  const int answer = OxMessageDlg(
                      QStringLiteral("MHT Generation Error. ") + message, mtError, mbAbort | mbIgnore | mbAll);
                  if (answer == mrAll)
                      ignoreAll = true;
                  else if (answer == mrAbort)
                      cancel = true;
              };
        {
            // The inner block closes the stream before the file's size is read and the file is
            // opened again below.
            TOxFileStream stream(target, fmCreate);
            generator.Generate(stream, *snapshot);
        }
        // A cancelled run or an empty file is not stored; the save then ends with the cancelled
        // message.
        generated = !generator.Cancelled() && QFileInfo(target).size() > 0;
        if (generated) {
            if (FWorkingFile.isEmpty()) {
                file->SetContentFromFile(target);
            } else {
                // The working file is replaced whole or not at all.
                QFile saved(target);
                QString failure;
                const bool replaced = saved.open(QIODevice::ReadOnly)
                    && OxTryWriteWholeFile(
                        FWorkingFile,
                        [&saved](QIODevice& out) {
                            // Copies in pieces of at most 1 << 20 bytes, that is 1,048,576, so a
                            // large archive is not held in memory whole. An empty piece before the
                            // end, a short write or a read error returns false, and the
                            // replacement is then reported as failed.
                            while (!saved.atEnd()) {
                                const QByteArray chunk = saved.read(1 << 20);
                                if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                                    return false;
                            }
                            return saved.error() == QFileDevice::NoError;
                        },
                        TOxFileAccess::Shared, &failure);
                if (!replaced)
                    throw Exception(QStringLiteral("The working file %1 could not be replaced. %2")
                                        .arg(FWorkingFile, failure.isEmpty() ? saved.errorString() : failure));
            }
            CommitMainUpdates();
        }
    } catch (const Exception& failure) {
        QFile::remove(target);
        // Drops the updates that SetContentFromFile may have begun, so a failed save leaves
        // nothing half done for a later commit.
        DiscardMainUpdates();
        FLastSaveError = failure.Message();
        return false;
    }
    QFile::remove(target);
    if (!generated) {
        FLastSaveError = QStringLiteral("The save was cancelled.");
        return false;
    }
    // The saved markup becomes the baseline. Without this the comparison in IsModified would still
    // find the typed changes and ask to save them again.
    TakeSnapshot();
    FModified = false;
    return true;
}

// Decides whether the window may close, asking about unsaved changes at most once: after an
// approval, later calls answer true without a question. A host can therefore ask first and then
// close, and closeEvent does not repeat the dialog.
bool TFormHtmlEditor::CloseQuery()
{
    if (FClosing || FCloseApproved)
        return true;
    // While the page is loading or a wait is running, a close would pull the object away under the
    // method that waits, so it is refused.
    if (FBusy || FLoading)
        return false;
    bool mayProceed = true;
    bool answer = QuerySave(CanCancelClose, mayProceed);
    // CanCancelClose holds for one question only; a host that wants no Cancel button must clear it
    // before each close.
    CanCancelClose = true;
    FCloseApproved = answer && mayProceed;
    return FCloseApproved;
}

// Runs once; a second call returns at the guard. FClosing is set before anything else so that
// answers arriving later are ignored. Only a temporary copy is deleted, never a working file that
// was opened directly, and the host is told last.
void TFormHtmlEditor::CloseEditor()
{
    if (FClosing)
        return;
    FClosing = true;
    FHost->Page()->triggerAction(QWebEnginePage::Stop);
    if (FTemporaryContent && !FContentPath.isEmpty())
        QFile::remove(FContentPath);
    FContentPath.clear();
    if (OnEditorClose)
        OnEditorClose(this);
}

void TFormHtmlEditor::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    CloseEditor();
    event->accept();
}

namespace {

// The point sizes of the HTML font sizes 1 to 7.
constexpr double HtmlFontPoints[] = { 7.5, 10, 12, 13.5, 18, 24, 36 };

int HtmlFontSizeOf(double points)
{
    int nearest = 0;
    for (int i = 1; i < 7; ++i)
        if (std::abs(HtmlFontPoints[i] - points) < std::abs(HtmlFontPoints[nearest] - points))
            nearest = i;
    return nearest + 1;
}

} // namespace

// The font dialog starts at the caret's font; what is chosen there (family,
// size, bold, italic, underline, strikeout) goes onto the selection.
bool TFormHtmlEditor::FormatFont()
{
    // The order of these names must match that of the wanted array below, since both are read with
    // the same index.
    static const char* const toggles[] = { "bold", "italic", "underline", "strikeThrough" };
    QJsonArray names { QStringLiteral("fontName"), QStringLiteral("fontSize") };
    for (const char* name : toggles)
        names.append(QLatin1String(name));
    QString error;
    const QJsonObject states = CallAgent(QStringLiteral("editStates"), QJsonObject { { QStringLiteral("names"), names } },
        false, &error, FFocusPath)
                                   .toObject()
                                   .value(QStringLiteral("states"))
                                   .toObject();
    const auto value = [&](const char* name) {
        return states.value(QLatin1String(name)).toObject().value(QStringLiteral("value")).toString();
    };
    const auto checked = [&](const char* name) {
        return states.value(QLatin1String(name)).toObject().value(QStringLiteral("checked")).toBool();
    };
    QFont start = font();
    // The page may give a quoted list of families. "Open Sans", Arial loses its quotes and is cut
    // at the comma, leaving Open Sans as the dialog's start.
    const QString family = value("fontName").remove(QLatin1Char('"')).section(QLatin1Char(','), 0, 0).trimmed();
    if (!family.isEmpty())
        start.setFamily(family);
    bool known = false;
    const int size = value("fontSize").toInt(&known);
    // The page's size is 1 to 7 and the table starts at index 0, so size 3 gives
    // HtmlFontPoints[2], 12 points. Anything else keeps the widget's own size.
    if (known && size >= 1 && size <= 7)
        start.setPointSizeF(HtmlFontPoints[size - 1]);
    start.setBold(checked("bold"));
    start.setItalic(checked("italic"));
    start.setUnderline(checked("underline"));
    start.setStrikeOut(checked("strikeThrough"));
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, start, this, GetLocalizedText(1488, QStringLiteral("Font")));
    if (!ok)
        return false;
    // The dialog names a family that several foundries make "Family [Foundry]";
    // a page knows only the family.
    QString chosenFamily = chosen.family();
    // "Helvetica [Adobe]" becomes "Helvetica". Only a bracket at the end of the name is cut.
    chosenFamily.remove(QRegularExpression(QStringLiteral("\\s*\\[[^\\]]*\\]$")));
    bool done = ExecCommand(QStringLiteral("fontName"), chosenFamily);
    // The command stands before "&& done" so that it runs even when the one before it failed; the
    // result is true only if all succeeded.
    done = ExecCommand(QStringLiteral("fontSize"), QString::number(HtmlFontSizeOf(chosen.pointSizeF()))) && done;
    const bool wanted[] = { chosen.bold(), chosen.italic(), chosen.underline(), chosen.strikeOut() };
    // These commands flip the present state, so one is sent only where the choice differs. If the
    // text was bold and Bold stayed ticked, sending "bold" would take it away.
    for (int i = 0; i < 4; ++i)
        if (checked(toggles[i]) != wanted[i])
            done = ExecCommand(QLatin1String(toggles[i])) && done;
    return done;
}

// Runs one editing command in the document that last reported an event. A null value leaves the
// argument out altogether, while an empty but non-null one is sent. True means that the page
// answered and reported the command as done.
bool TFormHtmlEditor::ExecCommand(const QString& name, const QString& value)
{
    QJsonObject arguments { { QStringLiteral("name"), name } };
    if (!value.isNull())
        arguments.insert(QStringLiteral("value"), value);
    QString error;
    const QJsonValue answer = CallAgent(QStringLiteral("editCommand"), arguments, false, &error, FFocusPath);
    return error.isEmpty() && answer.toObject().value(QStringLiteral("done")).toBool();
}

// Keeps at most one state question on its way. Calls made meanwhile only mark the answer as stale,
// and then one new question replaces them all: five calls during a question lead to one further
// question, not five.
void TFormHtmlEditor::PushStates()
{
    if (FStatesAsked) {
        FStatesStale = true;
        return;
    }
    FStatesAsked = true;
    FStatesStale = false;
    // Asked without waiting: the answer lands when the page gives it.
    QJsonArray names;
    // The clipboard's commands are never asked: asking them waits on the
    // clipboard. Cut and copy follow the selection, paste is ours.
    static const QStringList clipboard { QStringLiteral("cut"), QStringLiteral("copy"), QStringLiteral("paste") };
    for (const TOxEditCommandRow& row : OxHtmlEditCommands())
        if (!clipboard.contains(QLatin1String(row.ExecName)))
            names.append(QLatin1String(row.ExecName));
    for (const char* name : { "fontName", "fontSize", "foreColor", "backColor" })
        names.append(QLatin1String(name));
    QPointer<TFormHtmlEditor> self(this);
    const int generation = FStatesGeneration;
    FHost->Agent().Route(QStringLiteral("editStates"), QJsonObject { { QStringLiteral("names"), names } }, FFocusPath,
        [self, generation](const QJsonValue& value, const QString& error) {
            // Tested before FStatesAsked is touched: after a new load that flag belongs to the new
            // page's question, and an old answer must not clear it.
            if (!self || generation != self->FStatesGeneration)
                return;
            self->FStatesAsked = false;
            if (self->FStatesStale && !self->FClosing) {
                self->PushStates();
                return;
            }
            if (self->FClosing || !error.isEmpty())
                return;
            self->FStates = value.toObject().value(QStringLiteral("states")).toObject();
            // The selection flag is kept among the command states under its own key, so it is
            // replaced together with them.
            self->FStates.insert(
                QStringLiteral("hasSelection"), value.toObject().value(QStringLiteral("hasSelection")));
            const QJsonObject font = self->FStates.value(QStringLiteral("fontName")).toObject();
            const QString fontName = font.value(QStringLiteral("value")).toString().remove(QLatin1Char('"'));
            if (!fontName.isEmpty() && self->OnSetFontName && self->OnGetFontName) {
                QString hostName;
                self->OnGetFontName(self, hostName);
                // The host is told only when its name really differs, ignoring case, since "arial"
                // and "Arial" are the same family to it.
                if (hostName.compare(fontName, Qt::CaseInsensitive) != 0) {
                    // Setting the host's box can send a FontName command back. While this flag is
                    // set RunCommand ignores it, so merely moving the caret does not write a font
                    // into the page.
                    self->FUpdatingHost = true;
                    self->OnSetFontName(self, fontName);
                    self->FUpdatingHost = false;
                }
            }
            bool ok = false;
            const int size = self->FStates.value(QStringLiteral("fontSize"))
                                 .toObject()
                                 .value(QStringLiteral("value"))
                                 .toString()
                                 .toInt(&ok);
            if (ok && self->OnSetFontSize && self->OnGetFontSize) {
                int hostSize = 0;
                self->OnGetFontSize(self, hostSize);
                if (hostSize != size) {
                    self->FUpdatingHost = true;
                    self->OnSetFontSize(self, size);
                    self->FUpdatingHost = false;
                }
            }
        });
}

// Each event also tells where the user is working. A path "0/2" becomes the list 0, 2, and an
// empty path means the top document; ExecCommand, Insert and PushStates send their calls there
// until the next event.
void TFormHtmlEditor::DocumentEvent(const QString& path, const QString& name)
{
    if (FClosing)
        return;
    FFocusPath.clear();
    for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        FFocusPath << step.toInt();
    if (name == QLatin1String("oxpaste")) {
        // Pasting waits for the page's answer, which cannot come while the page is still
        // delivering this event, so it is put off to the next turn of the loop.
        QMetaObject::invokeMethod(
            this, [this] { PasteFromClipboard(); }, Qt::QueuedConnection);
    } else if (name == QLatin1String("oxstate")) {
        PushStates();
    }
}

// Rounding is needed because the factor is a fraction: 1.1 * 100 can come out slightly off 110 and
// would then miss the tag of a zoom action.
int TFormHtmlEditor::Zoom() const
{
    return qRound(FHost->View()->zoomFactor() * 100);
}

void TFormHtmlEditor::SetZoom(int percent)
{
    // The engine's range: 25% to 500%.
    FHost->View()->setZoomFactor(qBound(25, percent, 500) / 100.0);
}

// For zoom changes that start in the editor, by command or wheel. SetZoom alone tells nobody, so a
// host can call it from its own zoom control without hearing back.
void TFormHtmlEditor::SetZoomAndTell(int percent)
{
    SetZoom(percent);
    if (OnZoomChanged)
        OnZoomChanged(this);
}

void TFormHtmlEditor::UpdateAction(QAction* action)
{
    if (!action || FClosing)
        return;
    bool checked = false;
    action->setEnabled(CommandEnabled(ActionName(action), ActionTag(action), checked));
    action->setChecked(checked);
}

bool TFormHtmlEditor::UpdateCommand(const QString& command, bool& checked)
{
    checked = false;
    return !FClosing && CommandEnabled(command, 0, checked);
}

// Answers from the states that PushStates stored last and never asks the page, so it can be called
// as often as a toolbar refreshes. Before the first answer the editing commands are disabled,
// because a missing state reads as false. Unknown names are disabled as well.
bool TFormHtmlEditor::CommandEnabled(const QString& name, int tag, bool& checked)
{
    checked = false;
    try {
        const bool ready = !FLoading && !FContentPath.isEmpty();
        if (const TOxEditCommandRow* row = OxFindEditCommand(name)) {
            const QJsonObject state = FStates.value(QLatin1String(row->ExecName)).toObject();
            checked = state.value(QStringLiteral("checked")).toBool();
            return ready && state.value(QStringLiteral("enabled")).toBool();
        }
        if (name == QLatin1String("Save") || name == QLatin1String("SelectAll") || name == QLatin1String("FindOnPage")
            || name == QLatin1String("Paste")) {
            return ready;
        }
        if (name == QLatin1String("OpticalZoom")) {
            // A fixed zoom entry is ticked when its tag equals the present percentage. The step
            // tags -1 and 1 and the reset tag 0 do not match, as the zoom is at least 25.
            checked = tag == Zoom();
            return ready;
        }
        if (name == QLatin1String("FontName") || name == QLatin1String("FontSize") || name == QLatin1String("TextColor")
            || name == QLatin1String("TextBackgroundColor")) {
            return ready;
        }
        // The page commands stay disabled while a print is under way, so a second one cannot be
        // started over it.
        if (name == QLatin1String("PageSetup") || name == QLatin1String("Print")
            || name == QLatin1String("PrintPreview"))
            return ready && !FPageCommands->IsPrinting();
        if (name == QLatin1String("SaveAs") || name == QLatin1String("Properties"))
            return ready;
        return false;
    } catch (...) {
        return false;
    }
}

void TFormHtmlEditor::ExecuteAction(QAction* action)
{
    if (action)
        RunCommand(ActionName(action), ActionTag(action));
}

void TFormHtmlEditor::ExecuteCommand(const QString& command)
{
    RunCommand(command, 0);
}

// Runs a command by name. Names in the edit command table are looked up first, the others in the
// chain below. Branches that set done fall through to the end, which marks the page modified and
// refreshes the states; the rest return early.
void TFormHtmlEditor::RunCommand(const QString& name, int tag)
{
    if (FClosing)
        return;
    try {
        bool done = false;
        bool changes = true;
        if (const TOxEditCommandRow* row = OxFindEditCommand(name)) {
            changes = row->SetsModified;
            switch (row->Prompt) {
            case epNone:
                done = ExecCommand(QLatin1String(row->ExecName));
                break;
            case epLink: {
                QString url;
                // A cancelled or blank input, or a link that OxIsSafeHtmlLink turns down, leaves
                // done false, so the page is not marked as modified.
                if (OxInputQuery(QStringLiteral("Hyperlink"), QStringLiteral("URL:"), url) && !url.trimmed().isEmpty()
                    && OxIsSafeHtmlLink(url.trimmed()))
                    done = ExecCommand(QStringLiteral("createLink"), url.trimmed());
                break;
            }
            case epPicture: {
                const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Picture"), QString(),
                    QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp)"));
                QFile picture(path);
                // The picture's bytes go into the page as a data URL, so the archive does not
                // depend on the chosen file afterwards. A cancelled dialog gives an empty path and
                // nothing happens.
                if (!path.isEmpty() && picture.open(QIODevice::ReadOnly)) {
                    const QByteArray bytes = picture.readAll();
                    done = ExecCommand(QStringLiteral("insertImage"),
                        DataUrl(bytes, ContentTypeFromExtension(QFileInfo(path).suffix())));
                }
                break;
            }
            case epFont:
                done = FormatFont();
                break;
            }
        } else if (name == QLatin1String("Save")) {
            if (!Save())
                OxMessageDlg(FLastSaveError, mtError, mbOK);
            // Returns before the modified mark below, which Save has just cleared.
            return;
        } else if (name == QLatin1String("Paste")) {
            PasteFromClipboard();
            return;
        } else if (name == QLatin1String("SelectAll")) {
            ExecCommand(QStringLiteral("selectAll"));
            return;
        } else if (name == QLatin1String("PageSetup")) {
            FPageCommands->PageSetup();
            return;
        } else if (name == QLatin1String("Print")) {
            FPageCommands->Print();
            return;
        } else if (name == QLatin1String("PrintPreview")) {
            FPageCommands->PrintPreview();
            return;
        } else if (name == QLatin1String("Properties")) {
            FPageCommands->ShowProperties(FCaption);
            return;
        } else if (name == QLatin1String("SaveAs")) {
            // A copy of the page as edited so far; the item stays as it is.
            FPageCommands->SaveAs(FCaption,
                [this](const QString& caption, const QString& suggested) {
                    return QFileDialog::getSaveFileName(this, caption, QDir::home().filePath(suggested));
                },
                {});
            return;
        } else if (name == QLatin1String("FindOnPage")) {
            OxFindOnPage(FHost, QStringLiteral("Find"), FFindWords);
            return;
        } else if (name == QLatin1String("OpticalZoom")) {
            // The tag is a step or a target: at 100 percent, 1 gives 110, -1 gives 90, 0 gives
            // 100, and 150 gives 150. SetZoom keeps the result within its range.
            SetZoomAndTell(tag == -1 ? Zoom() - 10 : tag == 1 ? Zoom() + 10 : tag == 0 ? 100 : tag);
            return;
        } else if (name == QLatin1String("FontName") || name == QLatin1String("FontSize")) {
            // The host's box changed because PushStates set it from the page, so there is nothing
            // to apply.
            if (FUpdatingHost)
                return;
            if (name == QLatin1String("FontName") && OnGetFontName) {
                QString font;
                OnGetFontName(this, font);
                done = ExecCommand(QStringLiteral("fontName"), font);
            } else if (name == QLatin1String("FontSize") && OnGetFontSize) {
                // 3 stands if the host leaves the size untouched. The value is held to HTML's
                // sizes, so 9 is sent as 7 and 0 as 1.
                int size = 3;
                OnGetFontSize(this, size);
                done = ExecCommand(QStringLiteral("fontSize"), QString::number(qBound(1, size, 7)));
            }
        } else if (name == QLatin1String("TextColor") || name == QLatin1String("TextBackgroundColor")) {
            const QString command
                = name == QLatin1String("TextColor") ? QStringLiteral("foreColor") : QStringLiteral("backColor");
            // The dialog starts at the colour last reported by the page, or at black if that text
            // is no colour QColor can read. A cancelled dialog gives an invalid colour and nothing
            // is sent.
            const QColor start(FStates.value(command).toObject().value(QStringLiteral("value")).toString());
            const QColor chosen = QColorDialog::getColor(start.isValid() ? start : Qt::black, this);
            if (chosen.isValid())
                done = ExecCommand(command, chosen.name());
        }
        // Commands whose row does not set SetsModified leave the mark alone, as do commands the
        // page did not carry out.
        if (done && changes)
            FModified = true;
        PushStates();
    } catch (const Exception& failure) {
        OxMessageDlg(failure.Message(), mtError, mbOK);
    }
}

// Puts html or text into the page and marks it modified if the page reports success. With a point,
// the call goes to the top document, because the coordinates are those of the whole page; without
// one it goes to the document that last reported an event.
bool TFormHtmlEditor::Insert(const QJsonObject& what, std::optional<QPoint> point)
{
    QJsonObject arguments = what;
    if (point)
        arguments.insert(QStringLiteral("point"), QJsonArray { point->x(), point->y() });
    QString error;
    const QJsonValue answer
        = CallAgent(QStringLiteral("editInsert"), arguments, false, &error, point ? QList<int>() : FFocusPath);
    const bool done = error.isEmpty() && answer.toObject().value(QStringLiteral("done")).toBool();
    if (done)
        FModified = true;
    return done;
}

// Stores the picture as a BMP file and returns its path, or an empty string if decoding or writing
// failed. MimeInsertion ignores the result, so a failure here does not stop the paste.
QString TFormHtmlEditor::SaveClipboardPicture(const QByteArray& png)
{
    const QString path = OxUniqueClipboardImagePath(EditorTempFolder(QStringLiteral("ClipboardImages")));
    QImage image;
    if (!image.loadFromData(png) || !image.save(path, "BMP"))
        return QString();
    return path;
}

// Turns clipboard or drag data into the arguments of "editInsert": an object with either "html" or
// "text". No value means that there is nothing usable or that a conversion failed, and the callers
// then insert nothing.
std::optional<QJsonObject> TFormHtmlEditor::MimeInsertion(const QMimeData* data)
{
    switch (OxChooseInsertFormat(data)) {
    case ifHtml: {
        // The raw bytes come first, and Qt's own text is the fallback when that format is empty.
        QByteArray html = data->data(QStringLiteral("text/html"));
        if (html.isEmpty())
            html = data->html().toUtf8();
        return QJsonObject { { QStringLiteral("html"), OxHtmlForInsertion(html, OxMimeSourceUrl(data)) } };
    }
    case ifRtf: {
        QByteArray rtf;
        // The same data can be offered under three type names; the first that is not empty is
        // used.
        for (const char* type : { "text/rtf", "application/rtf", "text/richtext" })
            if (rtf.isEmpty())
                rtf = data->data(QLatin1String(type));
        // No images folder: an archive loads only its own parts and data: URLs.
        TOxRTFConverter converter;
        QByteArray html;
        if (!converter.RtfToHtml(rtf, QString(), html))
            return std::nullopt;
        return QJsonObject { { QStringLiteral("html"),
            OxSanitizeHtml(QString::fromUtf8(html)) } };
    }
    case ifBitmap: {
        QImage image = qvariant_cast<QImage>(data->imageData());
        // If no ready image is offered, each image format is tried in turn until one can be
        // decoded.
        if (image.isNull())
            for (const QString& format : data->formats())
                if (format.startsWith(QLatin1String("image/")) && image.loadFromData(data->data(format)))
                    break;
        if (image.isNull())
            return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Kept as the clipboard's picture file; the page takes it inline,
        // since an archive loads nothing from outside.
        SaveClipboardPicture(png);
        return QJsonObject { { QStringLiteral("html"),
            QStringLiteral("<img src=\"%1\"/>").arg(DataUrl(png, QStringLiteral("image/png"))) } };
    }
    case ifUrlW:
    case ifUrl: {
        // The first address is used even if several were dragged. The other format holds the
        // address on its first line and a title after it, so the text is cut at the line break.
        QString text = data->hasUrls() && !data->urls().isEmpty()
            ? data->urls().first().toString()
            : QString::fromUtf8(data->data(QStringLiteral("text/x-moz-url")));
        return QJsonObject { { QStringLiteral("text"), text.section(QLatin1Char('\n'), 0, 0).trimmed() } };
    }
    case ifUnicodeText:
    case ifText:
        return QJsonObject { { QStringLiteral("text"), data->text() } };
    case ifNone:
        break;
    }
    return std::nullopt;
}

bool TFormHtmlEditor::InsertMimeData(const QMimeData* data, std::optional<QPoint> point)
{
    if (FClosing || !data)
        return false;
    try {
        const std::optional<QJsonObject> what = MimeInsertion(data);
        if (!what)
            return false;
        // The default "x" stands for a missing key, so only a key that is present with an empty
        // value matches. {"text": "abc"} reads as "x" and "abc" and goes on; {"html": ""} returns
        // true as handled, without touching the page or its modified mark.
        if (what->value(QStringLiteral("html")).toString(QStringLiteral("x")).isEmpty()
            || what->value(QStringLiteral("text")).toString(QStringLiteral("x")).isEmpty())
            return true;
        return Insert(*what, point);
    } catch (const Exception& failure) {
        OxMessageDlg(QStringLiteral("DoDropPasteData\r\n") + failure.Message(), mtError, mbOK);
    }
    return false;
}

void TFormHtmlEditor::PasteFromPage(const QList<int>& path)
{
    // Asked from the page's own event: the answer comes later, never waited for.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard is read right away; just the insertion is left to the page. The modified mark
    // is set later, once the page reports that it was done.
    const std::optional<QJsonObject> what = data ? MimeInsertion(data) : std::nullopt;
    if (!what)
        return;
    QPointer<TFormHtmlEditor> self(this);
    FHost->Agent().Route(
        QStringLiteral("editInsert"), *what, path, [self](const QJsonValue& value, const QString& error) {
            if (self && error.isEmpty() && value.toObject().value(QStringLiteral("done")).toBool())
                self->FModified = true;
        });
}

bool TFormHtmlEditor::PasteFromClipboard()
{
    // A closing editor counts as having handled the paste, so no message appears.
    if (FClosing)
        return true;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) {
        OxMessageDlg(QStringLiteral("The clipboard cannot be read."), mtError, mbOK);
        return false;
    }
    return InsertMimeData(data);
}

void TFormHtmlEditor::WatchDrops()
{
    // The engine's widget that takes input comes and goes with pages.
    if (QWidget* input = FHost->View()->focusProxy()) {
        // The web view hands its input to its focus proxy, so a filter on the view itself would
        // miss the drops and wheel turns. LoadFinished calls this after each load because the
        // widget may have changed.
        input->removeEventFilter(this);
        input->installEventFilter(this);
    }
}

// Takes drags from outside and Ctrl+wheel before the engine sees them, and leaves everything else
// to it. Returning true ends an event here, even for a drag that is turned down.
bool TFormHtmlEditor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // The enter and move events derive from QDropEvent, so this cast holds for all three
        // types.
        auto* drop = static_cast<QDropEvent*>(event);
        // A drag inside the page is the engine's (it moves; Ctrl copies).
        if (drop->source() || FClosing)
            break;
        const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
        // The actions are passed on as bits: 1 copy, 2 move, 4 link. A source that offers copy and
        // link gives 5. The chosen effect comes back in the same bits and is turned into a Qt
        // action below.
        quint32 allowed = 0;
        if (drop->possibleActions() & Qt::CopyAction)
            allowed |= 1;
        if (drop->possibleActions() & Qt::MoveAction)
            allowed |= 2;
        if (drop->possibleActions() & Qt::LinkAction)
            allowed |= 4;
        const quint32 effect = OxChooseDropEffect(allowed, keys & Qt::ControlModifier, keys & Qt::ShiftModifier);
        if (effect == 0 || OxChooseInsertFormat(drop->mimeData()) == ifNone) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(effect == 1 ? Qt::CopyAction : effect == 2 ? Qt::MoveAction : Qt::LinkAction);
        if (event->type() == QEvent::Drop) {
            // Where the drop lands, in the page's own coordinates.
            const QPointF at = drop->position() / FHost->View()->zoomFactor();
            if (InsertMimeData(drop->mimeData(), at.toPoint()))
                drop->accept();
            else
                drop->ignore();
        } else {
            drop->accept();
        }
        return true;
    }
    case QEvent::Wheel: {
        // Taken before the page sees it: a page listener cannot always stop
        // the engine's own zoom, and the two would add up.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier) || FClosing)
            break;
        // Only the direction counts: a turn of 120 or of 240 both change the zoom by 10. A purely
        // sideways turn changes nothing but is still kept from the page.
        if (const int steps = wheel->angleDelta().y(); steps != 0)
            SetZoomAndTell(Zoom() + (steps > 0 ? 10 : -10));
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Translates the host's plain callbacks into the editor's events. Each lambda holds its own copy
// of the set, since it is called long after the parameter is gone. A later call replaces all six
// events. PushStates needs both the wanted and the changed callback of a font box before it
// updates that box.
void TFormHtmlEditor::SetNotifications(const TOxHtmlEditorNotifications& notifications)
{
    // An empty notification leaves its event empty: the editor then does not ask.
    const TOxHtmlEditorNotifications n = notifications;
    OnSetFontName = nullptr;
    OnSetFontSize = nullptr;
    OnGetFontName = nullptr;
    OnGetFontSize = nullptr;
    OnZoomChanged = nullptr;
    OnEditorClose = nullptr;
    if (n.FontNameChanged)
        OnSetFontName = [n](TFormHtmlEditor*, const QString& name) { n.FontNameChanged(name); };
    if (n.FontSizeChanged)
        OnSetFontSize = [n](TFormHtmlEditor*, int size) { n.FontSizeChanged(size); };
    if (n.FontNameWanted)
        OnGetFontName = [n](TFormHtmlEditor*, QString& name) { name = n.FontNameWanted(); };
    if (n.FontSizeWanted)
        OnGetFontSize = [n](TFormHtmlEditor*, int& size) { size = n.FontSizeWanted(); };
    if (n.ZoomChanged)
        OnZoomChanged = [n](TFormHtmlEditor*) { n.ZoomChanged(); };
    if (n.EditorClosed)
        OnEditorClose = [n](TFormHtmlEditor*) { n.EditorClosed(); };
}

// Registers how an editor is made for a floating window. It has to run before such a window is
// created, since the window asks the factory in its constructor.
void OxInstallHtmlEditorForm()
{
    OxSetHtmlEditorFactory([](QWidget* owner) -> IOxHtmlEditorForm* {
        auto* editor = new TFormHtmlEditor(owner);
        // The window hands the editor back when it closes; it goes with the window.
        QObject::connect(owner, &QObject::destroyed, editor, &QObject::deleteLater);
        return editor;
    });
}
#include "moc_OxFormHtmlEditor.cpp"
