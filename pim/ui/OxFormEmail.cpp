#include "OxFormEmail.h"

#include "HTMLPars.h"
#include "OxBrowserHost.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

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
    QList<std::pair<QString, qint64>> entries;
    auto it = item->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (it->First(); !it->IsDone(); it->Next()) {
        const auto child = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(it->GetCurrent()->GetToItemRQId()));
        if (child)
            entries.append({ it->GetCurrent()->GetCaption(), child->GetFileSize() });
    }
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    for (const auto& [caption, size] : entries) {
        FAttachmentCaptions.append(caption);
        FAttachments->addItem(caption + QStringLiteral(" (") + FormatByteSize(size) + u')');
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
