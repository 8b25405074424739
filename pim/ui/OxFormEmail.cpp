#include "OxFormEmail.h"

#include "HTMLPars.h"
#include "OxBrowserHost.h"
#include "OxLocalize.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMapiFileOps.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWorkingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <tuple>

namespace {

const char* const RowNames[] = { "From", "Sent", "To", "CC", "BCC", "Importance", "Subject", "Attachments" };

} // namespace

TFormEmail::TFormEmail(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormEmail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
            connect(FAttachments, &QListWidget::itemDoubleClicked, this, [this] { OpenAttachment(); });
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
}

TFormEmail::~TFormEmail()
{
    ClearBodyFile();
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
    return std::dynamic_pointer_cast<IOxCvEmailItem>(FindItem(FItemRQId));
}

void TFormEmail::ShowEmail(const TOxRQId& relshipRQId)
{
    if (GetTmpDir().isEmpty())
        throw EOxCmdHException(QStringLiteral("OxFormEmail: Error, gTempDirectory is not specified."), 101);
    if (FRelshipRQId != NullRQId && FRelshipRQId == relshipRQId)
        return;
    FItemRQId = {};
    FRelshipRQId = relshipRQId;
    const auto relationship = FindRelship(relshipRQId);
    if (!relationship)
        RaiseRelshipNotFound(relshipRQId);
    const TOxRQId itemId = relationship->GetToItemRQId();
    FItemRQId = itemId;
    const auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(FindItem(itemId));
    if (!email)
        RaiseItemNotFound(itemId);
    ShowItem(email);
}

void TFormEmail::ShowItem(const std::shared_ptr<IOxCvEmailItem>& email)
{
    const auto item = std::dynamic_pointer_cast<IOxCvItem>(email);
    FAttachments->clear();
    FAttachmentCaptions.clear();
    QList<std::tuple<QString, qint64, TOxRQId>> entries;
    auto it = item->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (it->First(); !it->IsDone(); it->Next()) {
        const auto child = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(it->GetCurrent()->GetToItemRQId()));
        if (child)
            entries.append({ it->GetCurrent()->GetCaption(), child->GetFileSize(), it->GetCurrent()->GetRQId() });
    }
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return std::get<0>(a).compare(std::get<0>(b), Qt::CaseInsensitive) < 0; });
    for (const auto& [caption, size, relshipId] : entries) {
        FAttachmentCaptions.append(caption);
        auto* entry = new QListWidgetItem(caption + QStringLiteral(" (") + FormatByteSize(size) + u')', FAttachments);
        entry->setData(Qt::UserRole, RQIdToStr(relshipId));
    }
    const QFontMetrics metrics(font());
    for (const TOxEmailHeaderField& field : OxEmailHeaderFields(*email, FAttachmentCaptions)) {
        QWidget* row = FRows.at(field.Row);
        row->findChild<QLabel*>()->setText(field.Label + u':');
        row->setVisible(field.Visible);
        if (field.Row == ehrAttachments) {
            row->setFixedHeight(AttachmentRowHeight());
            continue;
        }
        QPlainTextEdit* memo = FMemos.at(field.Row);
        memo->setPlainText(field.Value);
        const int lines = int(field.Value.count(u'\n')) + 1;
        // Above six lines the memo scrolls.
        memo->setVerticalScrollBarPolicy(lines > 6 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        row->setFixedHeight(OxEmailHeaderRowHeight(lines, metrics.height(), 1));
    }

    QString contentType;
    QString charset;
    QByteArray body;
    try {
        email->GetBodyText(contentType, charset, body);
    } catch (const std::exception&) {
        contentType = QStringLiteral("text/plain");
        body.clear();
    }
    const QString folder = JoinPath(GetTmpDir(), QStringLiteral("TempTopicFiles"));
    if (!QDir().mkpath(folder))
        throw EOxCmdHException(QStringLiteral("Error creating directory %1.").arg(folder), 10001);
    ClearBodyFile();
    FBodyFile = JoinPath(folder, MakeValidFileName(item->GetId()) + QStringLiteral(".htm"));
    QFile file(FBodyFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(OxEmailBodyPage(contentType, charset, body, email->GetSubject()));
    file.close();
    FBrowser->Navigate(QUrl::fromLocalFile(FBodyFile));
}

int TFormEmail::AttachmentRowHeight() const
{
    QList<int> widths;
    const QFontMetrics metrics(FAttachments->font());
    for (int i = 0; i < FAttachments->count(); ++i)
        widths.append(metrics.horizontalAdvance(FAttachments->item(i)->text()) + 18 + 8);
    return OxEmailAttachmentRowHeight(OxEmailAttachmentFlowRows(widths, qMax(FAttachments->width(), 1), 8));
}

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
        bytes = page.readAll();
    } else {
        QString contentType;
        QString charset;
        QByteArray body;
        email->GetBodyText(contentType, charset, body);
        QString text = QString::fromUtf8(OxEmailBodyPage(contentType, charset, body, {}));
        text = HtmlToPlainText(text.toUtf8());
        bytes = (OxEmailTextHeader(OxEmailHeaderFields(*email, FAttachmentCaptions), FAttachmentCaptions)
            + QStringLiteral("\r\n\r\n") + text)
                    .toUtf8();
    }
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes);
}

bool TFormEmail::OpenAttachment()
{
    const QList<QListWidgetItem*> selected = FAttachments->selectedItems();
    if (selected.size() != 1 || FItemRQId == NullRQId)
        return false;
    const auto relationship = FindRelship(StrToRQId(selected.first()->data(Qt::UserRole).toString()));
    if (!relationship)
        return false;
    const auto child = FindItem(relationship->GetToItemRQId());
    if (!std::dynamic_pointer_cast<IOxCvDocBaseItem>(child))
        return false;
    const QString folder
        = JoinPaths(GetTmpDir(), { QStringLiteral("TempAttFiles"), MakeValidFileName(FItemRQId.EntityId) });
    QDir().mkpath(folder);
    // The caption came from a message: a name of the folder only.
    const QString path
        = JoinPath(folder, OxSafeAttachmentFileName(relationship->GetCaption(), QStringLiteral("Attachment")));
    OxWriteWorkingFile(child, path, true);
    if (OxDesktopWouldRun(path)) {
        const QString question = QStringLiteral("\"%1\" is a file the desktop would run as a program rather than "
                                                "open.\r\nDo you want to run it?")
                                     .arg(QFileInfo(path).fileName());
        if (!OnConfirmRun || !OnConfirmRun(question))
            return false;
    }
    if (ShellOpen(path))
        return true;
    const QString text = GetLocalizedText(1498, QStringLiteral("Could not find an application to open this file."));
    if (OnShowError)
        OnShowError(text);
    else
        OxMessageDlg(text, mtError, mbOK);
    return false;
}

void TFormEmail::ClearBodyFile()
{
    if (!FBodyFile.isEmpty())
        QFile::remove(FBodyFile);
    FBodyFile.clear();
}

void TFormEmail::FormClose()
{
    TFormOxBase::FormClose();
    FAttachments->clear();
    FBrowser->Navigate(QUrl(QStringLiteral("about:blank")));
    ClearBodyFile();
    if (OnClosed)
        OnClosed(this);
}
