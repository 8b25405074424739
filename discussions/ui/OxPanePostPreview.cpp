#include "OxPanePostPreview.h"

#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxDiscussionsLib.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscPrint.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <tuple>

namespace {

TOxTickSource MonotonicTicks()
{
    return [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return quint32(clock.elapsed());
    };
}

bool Exiting()
{
    return DM1() && DM1()->IsExiting();
}

QLabel* AddLabel(QHBoxLayout* row, const QString& caption, const QString& name)
{
    auto* title = new QLabel(caption);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    auto* value = new QLabel;
    value->setObjectName(name);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value);
    return value;
}

} // namespace

TPanePostPreview::TPanePostPreview(QWidget* parent, TOxTickSource ticks)
    : TFormOxBase(parent)
    , FReadTimer(ticks ? std::move(ticks) : MonotonicTicks())
{
    setObjectName(QStringLiteral("PanePostPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 2, 4, 2);
    FFrom = AddLabel(row, QStringLiteral(" From:  "), QStringLiteral("FromValue"));
    FDate = AddLabel(row, QStringLiteral("   Date:  "), QStringLiteral("DateValue"));
    FSubject = AddLabel(row, QStringLiteral(" Subject:  "), QStringLiteral("SubjectValue"));
    row->addStretch(1);
    layout->addWidget(header);

    FStrip = new QWidget(this);
    FStrip->setObjectName(QStringLiteral("AttachmentStrip"));
    auto* strip = new QHBoxLayout(FStrip);
    strip->setContentsMargins(4, 0, 4, 0);
    strip->addWidget(new QLabel(QStringLiteral("Attachments:  ")));
    FAttachments = new QListWidget(FStrip);
    FAttachments->setObjectName(QStringLiteral("Attachments"));
    FAttachments->setFlow(QListView::LeftToRight);
    FAttachments->setWrapping(true);
    FAttachments->setSpacing(4);
    FAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // At most three rows of entries.
    FAttachments->setMaximumHeight(3 * 18 + 8);
    strip->addWidget(FAttachments, 1);
    FStrip->hide();
    layout->addWidget(FStrip);
    connect(FAttachments, &QListWidget::itemDoubleClicked, this, [this] {
        if (FAttachments->selectedItems().size() == 1)
            OpenAttachment();
    });

    FBrowser = new TOxBrowserHost(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    // Article HTML is written by strangers: no script runs, nothing remote
    // loads, local files only from the posting's own picture folder.
    FBrowser->SetPageScriptsEnabled(false);
    QWebEngineSettings* settings = FBrowser->Page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    FInterceptor = new TOxPostPageInterceptor(QString(), FBrowser->Page());
    FBrowser->Page()->setUrlRequestInterceptor(FInterceptor);
    FBrowser->View()->setAcceptDrops(false);
    FBrowser->OnBeforeNavigate2
        = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType, bool, bool& cancel) {
              if (url.scheme() == QLatin1String("data") || url == QUrl(QStringLiteral("about:blank"))
                  || (!FBaseUrl.isEmpty() && url == FBaseUrl))
                  return;
              cancel = true;
              if (OnRequestNavigate && !FDestroying && !Exiting())
                  OnRequestNavigate(url);
          };
    layout->addWidget(FBrowser, 1);

    FXfer.SetListAttachments(this);

    FPoll = new QTimer(this);
    FPoll->setInterval(100);
    connect(FPoll, &QTimer::timeout, this, &TPanePostPreview::PollReadTimer);
}

TPanePostPreview::~TPanePostPreview()
{
    FDestroying = true;
    FXfer.CleanupTempFiles();
}

void TPanePostPreview::SetNewsReader(TOxNNTPNewsReader* reader, QObject* lifetime)
{
    FReader = reader;
    FReaderLifetime = lifetime;
    if (lifetime)
        connect(lifetime, &QObject::destroyed, this, [this] { FReader = nullptr; });
}

void TPanePostPreview::ShowPosting(const TOxRQId& relshipId)
{
    // The same posting again stops the timer without restarting it.
    FReadTimer.Stop();
    FPoll->stop();
    if (relshipId == FRelship)
        return;
    FRelship = relshipId;
    FItem = {};
    if (relshipId == NullRQId) {
        FReadTimer.Show(QString(), false);
        ClearPreview();
        return;
    }
    try {
        const auto relationship = FindRelship(relshipId);
        if (!relationship)
            RaiseRelshipNotFound(relshipId);
        setWindowTitle(relationship->GetCaption());
        const TOxRQId itemId = relationship->GetToItemRQId();
        const QString folder = JoinPaths(GetTmpDir().isEmpty() ? QDir::tempPath() : GetTmpDir(),
            { QStringLiteral("TempAttFiles"), MakeValidFileName(itemId.EntityId) });
        if (!QDir().mkpath(folder))
            throw EOxCmdHException(
                QStringLiteral("OxFormPostReader: Error creating directory \"%1\"").arg(folder), 10001);
        FXfer.CleanupTempFiles();
        FXfer.SetAttDirectory(folder);
        FItem = itemId;
        const auto posting = GetPosting(false);
        // A body that cannot be had is never reported read.
        const bool shown = ShowPostingItem(posting);
        FReadTimer.Show(RQIdToStr(relshipId), shown && dynamic_cast<IOxCvDiscPostingItem&>(*posting).GetIsUnread());
        if (FReadTimer.Running())
            FPoll->start();
    } catch (...) {
        // Not shown: handing it over again must try again.
        FRelship = {};
        FReadTimer.Show(QString(), false);
        throw;
    }
}

std::shared_ptr<IOxCvItem> TPanePostPreview::GetPosting(bool allowMissing)
{
    if (FRelship == NullRQId) {
        if (allowMissing)
            return nullptr;
        throw EOxCmdHException(
            QStringLiteral("OxPanePostPreview: Discussion Posting Relationship RQId is not assigned."), 300);
    }
    if (FItem == NullRQId) {
        const auto relationship = FindRelship(FRelship);
        if (!relationship)
            RaiseRelshipNotFound(FRelship);
        FItem = relationship->GetToItemRQId();
    }
    const auto item = FindItem(FItem);
    if (!item)
        RaiseItemNotFound(FItem);
    if (!dynamic_cast<IOxCvDiscPostingItem*>(item.get()))
        throw EOxCmdHException(QStringLiteral("OxPanePostPreview: Error, the item is not a discussion posting."), 301);
    return item;
}

bool TPanePostPreview::ShowPostingItem(const std::shared_ptr<IOxCvItem>& item)
{
    if (!FReader)
        throw EOxCmdHException(QStringLiteral("OxPanePostPreview: NewsReader is not assigned."), 300);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    TOxPost& post = *posting.GetPost();
    const bool loaded = OnGetBody ? OnGetBody(item, FReader) : FReader->GetArticle(post);
    if (!loaded)
        return false;

    const QString name = posting.GetFromName();
    const QString address = posting.GetFromEmail();
    if (name.isEmpty())
        FFrom->setText(address);
    else if (address.isEmpty())
        FFrom->setText(name);
    else
        FFrom->setText(name + QStringLiteral(" [") + address + u']');
    const QDateTime date = posting.GetPostDate().ToDateTime(Qt::UTC).toLocalTime();
    const QLocale locale;
    FDate->setText(
        locale.toString(date.date(), QLocale::LongFormat) + u' ' + locale.toString(date.time(), QLocale::LongFormat));
    FSubject->setText(posting.GetSubject());

    FAttachments->clear();
    TOxPostBody& body = OxPostBody(post);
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
        auto* entry = new QListWidgetItem(caption + QStringLiteral(" (") + FormatByteSize(size) + u')', FAttachments);
        entry->setData(Qt::UserRole, RQIdToStr(relshipId));
        entry->setData(Qt::UserRole + 1, caption);
    }
    FStrip->setVisible(!body.Attachments.isEmpty() || FAttachments->count() > 0);

    // Pictures of the article are kept per message in the reader's folder.
    const QString pictures = FReader->RenderingStyle.TempDir() + OxMessageIdFileName(post.MessageId);
    FInterceptor->SetPictureFolder(pictures);
    FBaseUrl = QUrl::fromLocalFile(QDir(pictures).filePath(QStringLiteral("pposttmp.htm")));
    if (body.HtmlBody)
        SetHtml(body.HtmlBody->join(u'\n'));
    else if (body.HtmlRendering)
        SetHtml(body.HtmlRendering->join(u'\n'));
    else
        SetHtml(QString());
    return true;
}

void TPanePostPreview::SetHtml(const QString& html)
{
    FShownHtml = html;
    FBrowser->View()->setHtml(html, FBaseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : FBaseUrl);
}

void TPanePostPreview::ClearPreview()
{
    FReadTimer.Stop();
    FPoll->stop();
    FFrom->clear();
    FDate->clear();
    FSubject->clear();
    FBaseUrl = QUrl();
    SetHtml(QString());
    FAttachments->clear();
    FStrip->hide();
}

void TPanePostPreview::PollReadTimer()
{
    if (!FReadTimer.Poll())
        return;
    FPoll->stop();
    if (FDestroying || IsClosing() || Exiting())
        return;
    if (OnMessageRead)
        OnMessageRead(this);
}

QList<TOxAttachmentEntry> TPanePostPreview::AttachmentEntries() const
{
    QList<TOxAttachmentEntry> entries;
    for (int i = 0; i < FAttachments->count(); ++i) {
        const QListWidgetItem* row = FAttachments->item(i);
        TOxAttachmentEntry entry;
        entry.RelshipId = StrToRQId(row->data(Qt::UserRole).toString());
        entry.Caption = row->data(Qt::UserRole + 1).toString();
        entry.Selected = row->isSelected();
        entries.append(entry);
    }
    return entries;
}

bool TPanePostPreview::OpenAttachment()
{
    if (FXfer.OpenSelected(true))
        return true;
    throw EOxCmdHException(QStringLiteral("Could not find event handler for this file"), 1377);
}

void TPanePostPreview::closeEvent(QCloseEvent* event)
{
    // The pane is only hidden; its timer stops.
    FReadTimer.Stop();
    FPoll->stop();
    SetHtml(QString());
    hide();
    event->ignore();
}
