#include "OxFormPostEditor.h"

#include "OxDiscussionsLib.h"
#include "OxNNTP.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscPostSend.h"
#include "OxUDiscussionsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Text from the server goes into one-line boxes: no line breaks survive.
QString OneLine(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

std::shared_ptr<IOxCvItem> ItemOf(const TOxRQId& relshipId)
{
    const auto relationship = FindRelship(relshipId);
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    const auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    return item;
}

QString TempRoot()
{
    return GetTmpDir().isEmpty() ? QDir::tempPath() : GetTmpDir();
}

} // namespace

TFormPostEditor::TFormPostEditor(QWidget* parent)
    : TFormOxBase(parent)
    , FFolders(TempRoot())
{
    setObjectName(QStringLiteral("FormPostEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New Message"));
    auto* bar = new QToolBar(this);
    FSend = bar->addAction(QStringLiteral("Send"));
    FSend->setObjectName(QStringLiteral("actSend"));
    connect(FSend, &QAction::triggered, this, [this] {
        try {
            Send();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    FServers = new QComboBox(this);
    FServers->setObjectName(QStringLiteral("Servers"));
    FNewsgroups = new QLineEdit(this);
    FNewsgroups->setObjectName(QStringLiteral("Newsgroups"));
    FSubject = new QLineEdit(this);
    FSubject->setObjectName(QStringLiteral("Subject"));
    FAttachments = new QListWidget(this);
    FAttachments->setObjectName(QStringLiteral("Attachments"));
    FAttachments->setFlow(QListView::LeftToRight);
    FAttachments->setMaximumHeight(3 * 18 + 8);
    FAttachments->hide();
    FBody = new QTextEdit(this);
    FBody->setObjectName(QStringLiteral("Body"));
    FBody->setAcceptRichText(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("News Server:"), FServers);
    form->addRow(QStringLiteral("Newsgroups:"), FNewsgroups);
    form->addRow(QStringLiteral("Subject:"), FSubject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addLayout(form);
    layout->addWidget(FAttachments);
    layout->addWidget(FBody, 1);
    resize(640, 480);
}

TFormPostEditor::~TFormPostEditor() = default;

void TFormPostEditor::StartFolder()
{
    FFolders.NewFolder();
    FAttachments->clear();
    FAttachments->hide();
}

void TFormPostEditor::UseServer(const std::shared_ptr<IOxCvItem>& server)
{
    FServers->clear();
    auto* data = dynamic_cast<IOxCvDiscServerItem*>(server.get());
    if (data)
        FServers->addItem(data->GetHost(), RQIdToStr(server->GetRQId()));
}

void TFormPostEditor::SetGroup(const TOxRQId& groupRelshipId)
{
    const auto group = ItemOf(groupRelshipId);
    if (!dynamic_cast<IOxCvDiscGroupItem*>(group.get()))
        throw EOxCmdHException(QStringLiteral("OxFormPostEditor: Error, the item is not a discussion group."), 301);
    StartFolder();
    FReplyRefs.clear();
    FReplyMsgId.clear();
    UseServer(TPaneDiscTree::ServerOfGroup(group));
    FNewsgroups->setText(OneLine(FindRelship(groupRelshipId)->GetCaption()));
    setWindowTitle(QStringLiteral("New Message"));
}

void TFormPostEditor::SetReplyTo(const TOxRQId& postingRelshipId)
{
    const auto item = ItemOf(postingRelshipId);
    auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(item.get());
    if (!posting)
        throw EOxCmdHException(QStringLiteral("OxFormPostEditor: Error, the item is not a discussion posting."), 301);
    StartFolder();
    const auto group = TPaneDiscTree::GroupOfPosting(item);
    if (group) {
        UseServer(TPaneDiscTree::ServerOfGroup(group));
        QString caption;
        const auto groupPlaces = group->GetParentRelationships().GetIterator(OxNaturesHolding);
        if (groupPlaces) {
            groupPlaces->First();
            if (!groupPlaces->IsDone())
                caption = groupPlaces->GetCurrent()->GetCaption();
        }
        FNewsgroups->setText(OneLine(caption));
    }
    // The body: fetched through the tree's reader while it shows the group,
    // else the stored one.
    QString text;
    TOxDiscCmdH* handler = DiscCmdH();
    TPaneDiscTree* tree = handler ? handler->TreePane() : nullptr;
    if (tree && group && tree->GetGroupItemRQId() == group->GetRQId()
        && handler->GetAndParsePostingBody(item, &tree->NewsReader()))
        text = tree->NewsReader().GetBodyText(*posting->GetPost());
    else
        GetStoredPostText(tree ? tree->NewsReader().BodyStorageLocation() : gNewsMsgsDir, *posting->GetPost(),
            QDir::tempPath(), text);
    const QString subject = OneLine(OxDiscReplySubject(posting->GetSubject()));
    FSubject->setText(subject);
    setWindowTitle(subject);
    FReplyRefs = posting->GetMsgRefs();
    FReplyMsgId = posting->GetMsgId();
    FBody->setHtml(OxDiscQuotedReplyHtml(posting->GetFromName(), posting->GetFromEmail(), text));
}

bool TFormPostEditor::AddAttachment(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QString error;
    if (!FFolders.AddFile(path, error)) {
        OxMessageDlg(error, mtError, mbOK);
        return false;
    }
    FAttachments->addItem(QFileInfo(path).fileName());
    FAttachments->show();
    return true;
}

bool TFormPostEditor::Send()
{
    if (FServers->currentIndex() < 0)
        return false;
    const TOxRQId serverId = StrToRQId(FServers->currentData().toString());
    const auto server = FindItem(serverId);
    if (!server)
        RaiseItemNotFound(serverId);
    auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
    TOxNNTPNewsReader reader;
    reader.SetHost(data.GetHost());
    bool number = false;
    const int port = data.GetPort().toInt(&number);
    reader.SetPort(number && port > 0 && port < 65536 ? quint16(port) : 119);
    if (data.GetRequiresLogon()) {
        reader.SetUserName(data.GetUserName());
        reader.SetPassword(data.GetPassword());
    }
    TOxDiscOutgoingPost post;
    post.Newsgroups = FNewsgroups->text();
    post.Subject = FSubject->text();
    post.BodyText = FBody->toPlainText();
    post.FromName = data.GetFullName();
    post.FromAddress = data.GetEmailAddr();
    post.ReplyTo = data.GetReplyAddr();
    TOxDiscCmdH* handler = DiscCmdH();
    if (handler && post.FromName.isEmpty() && post.FromAddress.isEmpty()) {
        QString reply;
        QString organization;
        handler->GetUserIdentity(post.FromName, post.FromAddress, reply, organization);
        if (post.ReplyTo.isEmpty())
            post.ReplyTo = reply;
    }
    post.InReplyToRefs = FReplyRefs;
    post.InReplyToMsgId = FReplyMsgId;
    for (int i = 0; i < FAttachments->count(); ++i)
        post.AttachmentFiles << QDir(FFolders.Current()).filePath(FAttachments->item(i)->text());
    if (OxDiscSplitNewsgroups(post.Newsgroups).isEmpty()) {
        OxMessageDlg(
            QStringLiteral("Message could not be sent.\r\nYou must specify one or more newsgroups to post to."),
            mtError, mbOK);
        FNewsgroups->setFocus();
        return false;
    }
    int posted = 0;
    try {
        posted = OxDiscSendPost(reader, post, [] {
            return OxMessageDlg(QStringLiteral("This message has no subject. Some news servers reject messages with "
                                               "no subject.\r\nDo you want to send the message anyway?"),
                       mtWarning, mbYes | mbNo)
                == mrYes;
        });
    } catch (const EIdSocketError& error) {
        if (handler)
            handler->ReportNetworkError(error);
        return false;
    } catch (const EIdConnectionTimedOut& error) {
        if (handler)
            handler->ReportNetworkError(error);
        return false;
    }
    if (posted == 0) {
        FSubject->setFocus();
        return false;
    }
    close();
    return true;
}
