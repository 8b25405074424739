#include "OxFormPostReader.h"

#include "OxDiscussionsLib.h"
#include "OxHTMLUtils.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUMCComProcsLookup.h"

#include <QAction>
#include <QDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

TPaneDiscTree* ShownTree()
{
    TOxDiscCmdH* handler = DiscCmdH();
    return handler ? handler->TreePane() : nullptr;
}

} // namespace

TFormPostReader::TFormPostReader(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormPostReader"));
    setAttribute(Qt::WA_DeleteOnClose);
    FBar = new QToolBar(this);
    FBar->setObjectName(QStringLiteral("ToolBar"));
    const struct {
        TOxDiscNav Move;
        const char* Caption;
        const char* Name;
    } moves[] = {
        { TOxDiscNav::PrevConversation, "Previous conversation", "actPrevConversation" },
        { TOxDiscNav::NextConversation, "Next conversation", "actNextConversation" },
        { TOxDiscNav::PrevArticle, "Previous article", "actPrevArticle" },
        { TOxDiscNav::NextArticle, "Next article", "actNextArticle" },
    };
    for (const auto& m : moves) {
        auto* action = FBar->addAction(QString::fromLatin1(m.Caption));
        action->setObjectName(QString::fromLatin1(m.Name));
        const TOxDiscNav move = m.Move;
        connect(action, &QAction::triggered, this, [this, move] {
            try {
                Navigate(move);
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
            }
        });
        FNavActions[int(m.Move)] = action;
    }
    FView = new QTextBrowser(this);
    FView->setObjectName(QStringLiteral("Browser"));
    // Article text is written by strangers: nothing is followed or fetched.
    FView->setOpenLinks(false);
    FView->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FBar);
    layout->addWidget(FView, 1);
    resize(640, 480);
    UpdateNavActions();
}

TFormPostReader::~TFormPostReader() = default;

void TFormPostReader::LoadRelship(const TOxRQId& relshipId, const QString& headerHtml, const QString& bodyText)
{
    FRelship = relshipId;
    FView->setHtml(headerHtml + QStringLiteral("<br/><br/><pre>") + HtmlEncode(bodyText) + QStringLiteral("</pre>"));
}

void TFormPostReader::ShowPosting(const TOxRQId& relshipId)
{
    if (relshipId == FRelship && FItem != NullRQId)
        return;
    FItem = {};
    FNavStates.Reset();
    const auto relationship = FindRelship(relshipId);
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    const auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(item.get());
    if (!posting)
        throw EOxCmdHException(QStringLiteral("OxFormPostReader: Error, the item is not a discussion posting."), 301);
    const auto group = TPaneDiscTree::GroupOfPosting(item);
    FGroup = group ? group->GetRQId() : NullRQId;
    FItem = item->GetRQId();

    TOxDiscCmdH* handler = DiscCmdH();
    TPaneDiscTree* tree = ShownTree();
    QString body;
    const QString bodies = tree ? tree->NewsReader().BodyStorageLocation() : gNewsMsgsDir;
    // The tree's news reader talks to the server of the group it shows.
    if (IsTreeGroup() && handler && handler->GetAndParsePostingBody(item, &tree->NewsReader()))
        body = tree->NewsReader().GetBodyText(*posting->GetPost());
    else if (!bodies.isEmpty())
        GetStoredPostText(bodies, *posting->GetPost(), QDir::tempPath(), body);
    LoadRelship(relshipId, handler ? handler->BuildPostingHeaderHtml(item, {}) : QString(), body);
    setWindowTitle(relationship->GetCaption().isEmpty() ? posting->GetSubject() : relationship->GetCaption());
    MarkRead(item);
    UpdateNavActions();
}

void TFormPostReader::MarkRead(const std::shared_ptr<IOxCvItem>& item)
{
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    TPaneDiscTree* tree = ShownTree();
    if (IsTreeGroup()) {
        // The tree keeps its rows, counters and quick table in step.
        if (posting.GetIsUnread())
            tree->SetPostingsRead({ item->GetId() });
        if (tree->GetFocusedPostingId() != item->GetId())
            tree->FocusRowByEntityId(item->GetId());
        return;
    }
    if (!posting.GetIsUnread())
        return;
    posting.SetIsUnread(false);
    if (const auto group = TPaneDiscTree::GroupOfPosting(item))
        if (auto* data = dynamic_cast<IOxCvDiscGroupItem*>(group.get()))
            data->SetNumUnread(std::max(0, data->GetNumUnread() - 1));
    CommitUpdates();
}

bool TFormPostReader::IsTreeGroup() const
{
    TPaneDiscTree* tree = ShownTree();
    return tree && FGroup != NullRQId && tree->GetGroupItemRQId() == FGroup;
}

QModelIndex TFormPostReader::CurrentNode() const
{
    TPaneDiscTree* tree = ShownTree();
    if (!tree || FItem == NullRQId)
        return {};
    return OxDiscFindPostingNode(*tree->Model(), TOxDiscTreeModel::EntityIdRole, FItem.EntityId);
}

bool TFormPostReader::CanNavigate(TOxDiscNav move)
{
    // Another group in the tree: no move, and nothing kept for later.
    if (!IsTreeGroup())
        return false;
    return FNavStates.Enabled(move, [this, move] {
        const QModelIndex node = CurrentNode();
        return node.isValid() && OxDiscNavTarget(*ShownTree()->Model(), node, move).isValid();
    });
}

void TFormPostReader::Navigate(TOxDiscNav move)
{
    if (!CanNavigate(move))
        return;
    TPaneDiscTree* tree = ShownTree();
    const QModelIndex target = OxDiscNavTarget(*tree->Model(), CurrentNode(), move);
    if (!target.isValid())
        return;
    tree->Tree()->setCurrentIndex(target);
    tree->Tree()->scrollTo(target);
    const QString id = target.data(TOxDiscTreeModel::EntityIdRole).toString();
    const auto posting = tree->Store() ? tree->Store()->Posting(id) : nullptr;
    const auto place = posting ? posting->GetParentRelationships().GetIterator(OxNaturesHolding) : nullptr;
    if (!place)
        RaiseItemNotFound({ FItem.ReposId, id });
    place->First();
    if (place->IsDone())
        RaiseItemNotFound({ FItem.ReposId, id });
    ShowPosting(place->GetCurrent()->GetRQId());
}

void TFormPostReader::UpdateNavActions()
{
    for (int move = 0; move < 4; ++move)
        FNavActions[move]->setEnabled(CanNavigate(TOxDiscNav(move)));
}
