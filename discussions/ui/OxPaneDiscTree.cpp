/*
 * Shows one discussion group as a thread tree and keeps it in step with the repository and the
 * news server. SetUp makes the folders; ShowGroup then builds a store, an importer on it and a
 * download on that, fills the tree from the quick table or the repository, and connects. While
 * headers arrive the reader calls HeadersProgress, which hands posts to the importer;
 * AfterDownload saves the group state, commits and rewrites the quick table. Changes made
 * elsewhere come through the observer, which stands back while a download runs. The marks strip
 * paints from the tree's rows and sends clicks back to the pane.
 */
#include "OxPaneDiscTree.h"

#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscNetProgress.h"
#include "OxUDiscPostHtml.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstring>

namespace {

const QString RepositoriesContentTopic = QStringLiteral("RepositoriesContent");

// Reads errno at the moment of the call, so it belongs right where a failed step is reported: a
// library call in between may replace the value.
QString SystemErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes the folder (and its parents); false when it is not there afterwards.
bool EnsureFolder(const QString& folder)
{
    // mkpath also answers true for a folder that is there already, so calling this at each start
    // does no harm.
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

// Bold and coloured as the model's roles say.
class TDiscRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class fills the option from the index first; called later, it could write over
        // the font set here.
        QStyledItemDelegate::initStyleOption(option, index);
        option->font.setBold(index.data(TOxDiscTreeModel::BoldRole).toBool());
        QColor colour;
        switch (index.data(TOxDiscTreeModel::ColourRole).toInt()) {
        case drcWatched:
            colour = Qt::red;
            break;
        case drcIgnored:
        case drcNoRecord:
            colour = Qt::gray;
            break;
        default:
            // Rows without a special state keep the palette they came with. The colour set below
            // is the Text role, so a selected row still shows the style's highlighted text colour.
            return;
        }
        option->palette.setColor(QPalette::Text, colour);
    }
};

// The two symbol columns beside the rows: the attachment at the left, the
// thread's watched or ignored state 22 pixels further; a click right of 17
// turns the thread's state on.
class TDiscMarksPanel : public QWidget {
public:
    TDiscMarksPanel(QTreeView* tree, TPaneDiscTree* pane)
        : QWidget(pane)
        , FTree(tree)
        , FPane(pane)
    {
        setObjectName(QStringLiteral("panMarks"));
        // Both columns are 20 wide, one starting at 0 and one at 22, so the second ends at 42 and
        // fits the fixed width.
        setFixedWidth(43);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        const int top = ViewportTop();
        // Starts at the row under the viewport's top edge and walks down row by row, so the cost
        // depends on the rows in view and not on the size of the group. An empty tree gives an
        // invalid index and nothing is drawn.
        for (QModelIndex row = FTree->indexAt(QPoint(1, 1)); row.isValid(); row = FTree->indexBelow(row)) {
            // visualRect answers in viewport coordinates; the shift by top accounts for the tree's
            // header and puts the mark level with its row.
            const QRect band = FTree->visualRect(row).translated(0, top);
            if (band.top() > height())
                break;
            if (row.data(TOxDiscTreeModel::HasAttachmentRole).toBool())
                painter.drawText(QRect(0, band.top(), 20, band.height()), Qt::AlignCenter, QStringLiteral("@"));
            const int state = row.data(TOxDiscTreeModel::ThreadStateRole).toInt();
            if (state == dtsWatched || state == dtsIgnored) {
                painter.setPen(state == dtsWatched ? Qt::red : Qt::gray);
                painter.drawText(QRect(22, band.top(), 20, band.height()), Qt::AlignCenter,
                    state == dtsWatched ? QStringLiteral("\u25C9") : QStringLiteral("\u2298"));
                // Puts the normal pen back, or the attachment sign of the next row would be drawn
                // in this row's red or gray.
                painter.setPen(palette().color(QPalette::WindowText));
            }
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || event->position().x() <= 17)
            return;
        const int top = ViewportTop();
        const QModelIndex row = FTree->indexAt(QPoint(1, int(event->position().y()) - top));
        if (!row.isValid())
            return;
        // The pane's setters act on the focused thread, so the clicked row has to become the
        // current one before they are called.
        FTree->setCurrentIndex(row);
        // Changing the state commits to the repository and may raise. The error is told here
        // because an exception must not leave a Qt event handler.
        try {
            const auto next = OxDiscNextThreadState(TOxDiscThreadState(row.data(TOxDiscTreeModel::ThreadStateRole).toInt()));
            if (next == dtsNone)
                FPane->SetFocusedThreadIgnored(false);
            else if (next == dtsWatched)
                FPane->SetFocusedThreadWatched(true);
            else
                FPane->SetFocusedThreadIgnored(true);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
        FTree->viewport()->update();
        update();
    }

private:
    // Where the tree's rows start, in the panel's coordinates (both lie in the pane).
    int ViewportTop() const { return FTree->viewport()->mapTo(FPane, QPoint(0, 0)).y() - y(); }

    QTreeView* FTree;
    TPaneDiscTree* FPane;
};

} // namespace

// ---- Observer ----

TOxDiscTreeObserver::TOxDiscTreeObserver(TPaneDiscTree* pane)
    : FPane(pane)
{
    // These are the kinds ObjectChanged acts on: 0 and 1 rebuild the rows, 3 is looked at for
    // relationships, 4 and 6 for posting items. A kind handled there must be listed here too.
    GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 0, 1, 3, 4, 6 }));
}

TOxDiscTreeObserver::~TOxDiscTreeObserver()
{
    // The registry was given a plain pointer to this observer, so it has to be taken out before
    // the object goes. Without a registry there is nothing to leave.
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

// Stops the tree from repainting for the length of a batch of changes. During a download the tree
// stays live, so that the rows the importer adds can be seen.
void TOxDiscTreeObserver::BeginUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::BeginUpdate(topic);
    if (FPane && !FPane->Busy())
        FPane->Tree()->setUpdatesEnabled(false);
}

void TOxDiscTreeObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    // Updates can nest, so painting comes back when the outermost one ends. Busy is not asked
    // here: a download begun since BeginUpdate must not leave the tree frozen.
    if (FPane && GetUpdateDepth() == 0)
        FPane->Tree()->setUpdatesEnabled(true);
}

// Turns repository changes into row changes. Kinds 0 and 1 rebuild the list; a new holding
// relationship adds a row, or removes one if it leads to the trash; kinds 4 and 6 on a posting
// delete or update its row. Each item is handled in its own try block, so one that fails does not
// hold up those after it.
void TOxDiscTreeObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    // A download makes the rows itself.
    if (!content || !FPane || FPane->Busy())
        return;
    QList<const TOxChangeItem*> changes;
    // A notice carries either a list of changes or a single one; both are brought into one list so
    // the loop below need not care.
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            if (const TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                changes.append(item);
    } else if (content->ChangeItem) {
        changes.append(content->ChangeItem);
    }
    const TOxRQId groupId = FPane->GetGroupItemRQId();
    for (const TOxChangeItem* item : changes) {
        if (!FPane)
            return;
        try {
            if (item->ChangeKind == 0 || item->ChangeKind == 1) {
                FPane->Refresh();
                // Refresh has read the rows anew from the repository, so the remaining items of
                // this notice need no handling of their own.
                return;
            }
            // Without a group shown there are no rows to keep, and ids are comparable only within
            // one repository.
            if (groupId.EntityId.isEmpty() || item->EntityId.ReposId != groupId.ReposId)
                continue;
            if (item->EntityKind == 1 && item->ChangeKind == 3 && item->Nature == OxNatureHolding) {
                // Being held by the trash means the posting left the group: its row goes, and no
                // parent or group is looked up.
                if (item->TypeCode == OxRelshipTypeTrash) {
                    if (!item->ToId.EntityId.isEmpty())
                        FPane->DeletePostingRow(item->ToId.EntityId);
                    continue;
                }
                const auto relationship = FindRelship(item->EntityId, true);
                if (!relationship || relationship->GetHidden())
                    continue;
                const auto child = FindItem(relationship->GetToItemRQId());
                const auto parent = FindItem(relationship->GetFromItemRQId());
                if (!child || !parent || child->GetItemType() != OxItemTypeDiscPosting)
                    continue;
                // The new posting may be a reply at some depth, and may belong to a group other
                // than the one shown, so its group is found by climbing its parents.
                const auto group = TPaneDiscTree::GroupOfPosting(child);
                // An empty parent id stands for a top row. A posting held by the group itself is
                // passed with one; a reply is passed with the id of the posting that holds it.
                if (group && group->GetId() == groupId.EntityId)
                    FPane->AddPostingRow(child->GetId(), parent->GetId() == groupId.EntityId ? QString() : parent->GetId());
            } else if (item->EntityKind == 0 && item->TypeCode == OxItemTypeDiscPosting) {
                if (item->ChangeKind == 4)
                    FPane->DeletePostingRow(item->EntityId.EntityId);
                else if (item->ChangeKind == 6)
                    FPane->UpdatePostingRow(item->EntityId.EntityId);
            }
        } catch (const std::exception&) {
            // A change that cannot be followed leaves the rows as they are.
        }
    }
}

// ---- Pane ----

TPaneDiscTree::TPaneDiscTree(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("PaneDiscTree"));
    setWindowTitle(QStringLiteral("Discussions"));
    FModel = new TOxDiscTreeModel(this);
    FTree = new QTreeView(this);
    FTree->setObjectName(QStringLiteral("MsgTree"));
    FTree->setModel(FModel);
    FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTree->setRootIsDecorated(true);
    // A double click opens the posting, so it must not open or close the thread as well.
    FTree->setExpandsOnDoubleClick(false);
    FTree->setSortingEnabled(true);
    // Lets the view take the height of one row for the rest instead of measuring them, which
    // matters in large groups. It holds as long as the delegate gives rows one height.
    FTree->setUniformRowHeights(true);
    FTree->setItemDelegate(new TDiscRowDelegate(FTree));
    // The spare width goes to the subject column, set to Stretch below, and not to the last one.
    FTree->header()->setStretchLastSection(false);
    FTree->setColumnWidth(TOxDiscTreeModel::colSubject, 332);
    FTree->setColumnWidth(TOxDiscTreeModel::colFrom, 159);
    FTree->setColumnWidth(TOxDiscTreeModel::colSent, 129);
    FTree->setColumnWidth(TOxDiscTreeModel::colSize, 37);
    FTree->header()->setSectionResizeMode(TOxDiscTreeModel::colSubject, QHeaderView::Stretch);
    // Dates and sizes are read whole: their widths follow what they show.
    FTree->header()->setSectionResizeMode(TOxDiscTreeModel::colSent, QHeaderView::ResizeToContents);
    FTree->header()->setSectionResizeMode(TOxDiscTreeModel::colSize, QHeaderView::ResizeToContents);
    FTree->sortByColumn(TOxDiscTreeModel::colSent, Qt::DescendingOrder);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    FMarks = new TDiscMarksPanel(FTree, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FMarks);
    layout->addWidget(FTree, 1);

    connect(FTree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        FModel->SetExpanded(index, true);
        // A thread opens whole: each reply's own replies open as it does.
        for (int row = 0; row < FModel->rowCount(index); ++row) {
            const QModelIndex child = FModel->index(row, 0, index);
            // expand emits expanded again, so this handler runs for the child in turn and the
            // opening travels down to the last reply. Children already open are passed over.
            if (FModel->hasChildren(child) && !FTree->isExpanded(child))
                FTree->expand(child);
        }
        FMarks->update();
    });
    connect(FTree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        FModel->SetExpanded(index, false);
        FMarks->update();
    });
    connect(FModel, &TOxDiscTreeModel::ChildrenLoadFailed, this, [](const QString&) {
        OxMessageDlg(QStringLiteral("The posting no longer exists."), mtError, mbOK);
    });
    connect(FTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const TOxQTDiscPostingRec* rec = FModel->Record(index);
        if (!rec || !OnOpenPosting || !FStore)
            return;
        try {
            // A posting is opened by the relationship that holds it, not by its own id. If it is
            // held in several places the first is taken; if in none, nothing opens.
            const auto posting = FStore->Posting(rec->Id);
            const auto place = posting ? posting->GetParentRelationships().GetIterator(OxNaturesHolding) : nullptr;
            if (!place)
                return;
            place->First();
            if (!place->IsDone())
                OnOpenPosting(place->GetCurrent()->GetRQId(), olocFloatingWin);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (OnContextMenu)
            OnContextMenu(FTree->viewport()->mapToGlobal(pos));
    });
    // The strip is a widget of its own and does not notice when the tree scrolls or its rows
    // change, so each of these signals asks for a repaint. Missing one would leave marks beside
    // the wrong rows.
    connect(FTree->verticalScrollBar(), &QAbstractSlider::valueChanged, FMarks, [this] { FMarks->update(); });
    connect(FModel, &QAbstractItemModel::dataChanged, FMarks, [this] { FMarks->update(); });
    connect(FModel, &QAbstractItemModel::layoutChanged, FMarks, [this] { FMarks->update(); });
    connect(FModel, &QAbstractItemModel::modelReset, FMarks, [this] { FMarks->update(); });
    connect(FModel, &QAbstractItemModel::rowsInserted, FMarks, [this] { FMarks->update(); });
    connect(FModel, &QAbstractItemModel::rowsRemoved, FMarks, [this] { FMarks->update(); });

    FReader.OnHeadersProgress = [this](TOxCustomNewsReader*, qint32 pos, qint32 min, qint32 max, TOxPost* post, bool&) {
        HeadersProgress(pos, min, max, post);
    };
    FReader.OnArticleProgress = [this](const QString&, int index, int count) { Progress(index, count); };
    // Made last: once registered it can be called with changes, and these reach for the tree and
    // the model.
    FObserver = std::make_unique<TOxDiscTreeObserver>(this);
}

TPaneDiscTree::~TPaneDiscTree()
{
    // The observer goes first, so no change is delivered to a pane being taken apart. The reader's
    // callbacks hold this pane's pointer and are cleared for the same reason.
    FObserver.reset();
    FReader.OnHeadersProgress = nullptr;
    FReader.OnArticleProgress = nullptr;
}

void TPaneDiscTree::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1370, QStringLiteral("Discussions")));
    FModel->setHeaderData(TOxDiscTreeModel::colSubject, Qt::Horizontal, QStringLiteral("Subject"));
}

// Closing hides the pane and refuses the event, so its group and rows stay loaded. A quick table
// that cannot be written does not stop this, as the rows can be built from the repository again.
void TPaneDiscTree::closeEvent(QCloseEvent* event)
{
    try {
        SaveQuickTable();
    } catch (const std::exception&) {
    }
    hide();
    event->ignore();
}

// Makes the working folders and tells the reader about them; it has to run before ShowGroup, since
// SaveQuickTable does nothing while its folder is unset. The cache, posting and quick table
// folders are required and raise 300 when they cannot be made. The paths are kept with a closing
// slash.
void TPaneDiscTree::SetUp()
{
    QString folder;
    if (!GetAppFolder(afkDiscussions, folder, true))
        throw EOxCmdHException(
            QStringLiteral("OxPaneDiscTree:  Error: Could not determine/create discussions cache directory.\r\n")
                + SystemErrorText(),
            300);
    FFolder = folder;
    const QString bodies = JoinPath(folder, QStringLiteral("newsmsgs")) + QLatin1Char('/');
    if (!EnsureFolder(bodies))
        throw EOxCmdHException(
            QStringLiteral("OxPaneDiscTree: Error creating discussion posting directory.\r\n") + SystemErrorText(), 300);
    FReader.SetBodyStorageLocation(bodies);
    FQuickTableFolder = JoinPath(folder, QStringLiteral("QuickTables")) + QLatin1Char('/');
    if (!EnsureFolder(FQuickTableFolder))
        throw EOxCmdHException(
            QStringLiteral("OxPaneDiscTree: Error creating discussion posting quick table directory.\r\n")
                + SystemErrorText(),
            300);
    const QString temp = JoinPath(gTempDirectory.isEmpty() ? QDir::tempPath() : gTempDirectory,
                             QStringLiteral("TempAttFiles"))
        + QLatin1Char('/');
    // The result is not looked at: unlike the folders above, a missing one for temporary
    // attachment files does not stop the set-up.
    EnsureFolder(temp);
    FReader.RenderingStyle.SetTempDir(temp);
    FReader.ReaderVersion = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

TOxRQId TPaneDiscTree::GetGroupItemRQId() const
{
    return FStore ? FStore->GroupItem()->GetRQId() : NullRQId;
}

// Without a group, quiet gives null and otherwise 300 is raised. No server found for a group
// counts as no group here, because ShowGroup then makes no store.
std::shared_ptr<IOxCvItem> TPaneDiscTree::GetGroupItem(bool quiet) const
{
    if (FStore)
        return FStore->GroupItem();
    if (!quiet)
        throw EOxCmdHException(QStringLiteral("OxPaneDiscTree: Error, DiscGroupRelshipRQId is empty."), 300);
    return nullptr;
}

// Gives the first holding parent that is a server; null for a null group or one held by no server.
std::shared_ptr<IOxCvItem> TPaneDiscTree::ServerOfGroup(const std::shared_ptr<IOxCvItem>& group)
{
    if (!group)
        return nullptr;
    const auto parents = group->GetParentRelationships().GetRelatedItemsIterator(OxNaturesHolding);
    for (parents->First(); !parents->IsDone(); parents->Next())
        if (parents->GetCurrent() && parents->GetCurrent()->GetItemType() == OxItemTypeDiscServer)
            return parents->GetCurrent();
    return nullptr;
}

// Climbs the holding parents until a group turns up. For a reply C to B, B to A, and A in group G,
// the rounds look at C, B and A, and the third returns G. On each level the first parent that is a
// posting ends the scan and is climbed next. A chain that ends without a group gives null.
std::shared_ptr<IOxCvItem> TPaneDiscTree::GroupOfPosting(const std::shared_ptr<IOxCvItem>& posting)
{
    std::shared_ptr<IOxCvItem> item = posting;
    // A holding cycle among postings ends the climb.
    for (int depth = 0; item && depth < 10000; ++depth) {
        std::shared_ptr<IOxCvItem> next;
        const auto parents = item->GetParentRelationships().GetRelatedItemsIterator(OxNaturesHolding);
        for (parents->First(); !parents->IsDone(); parents->Next()) {
            const auto parent = parents->GetCurrent();
            if (!parent)
                continue;
            if (parent->GetItemType() == OxItemTypeDiscGroup)
                return parent;
            if (parent->GetItemType() == OxItemTypeDiscPosting) {
                next = parent;
                break;
            }
        }
        item = next;
    }
    return nullptr;
}

// The order matters: the model lets go of the store as its child source before the store is
// destroyed, and the download goes before the importer it was built on, the importer before its
// store.
void TPaneDiscTree::Clear()
{
    FModel->SetChildSource(nullptr);
    FModel->Clear();
    FDownload.reset();
    FImporter.reset();
    FStore.reset();
    FCounters = {};
}

void TPaneDiscTree::ShowGroup(const TOxRQId& groupRelshipId)
{
    // The same group again is no work while it is loaded. If an earlier try ended without a store,
    // the same id runs through once more.
    if (groupRelshipId == FGroupRelship && (FStore || groupRelshipId.EntityId.isEmpty()))
        return;
    // Keeps the rows of the group being left for its next showing, unless the group itself is gone
    // from the repository. A failure here must not keep the new group from opening.
    if (FStore) {
        try {
            if (FindItem(FStore->GroupItem()->GetRQId(), true))
                SaveQuickTable();
        } catch (const std::exception&) {
        }
    }
    FGroupRelship = groupRelshipId;
    Clear();
    FReader.Reset();
    if (groupRelshipId.EntityId.isEmpty()) {
        ShowStatus();
        return;
    }
    const auto relationship = FindRelship(groupRelshipId);
    if (!relationship) {
        // The id was noted before the checks, so each failing check takes it back; otherwise
        // RelshipId and contents would disagree.
        FGroupRelship = NullRQId;
        RaiseItemNotFound(groupRelshipId);
    }
    const auto group = FindItem(relationship->GetToItemRQId());
    if (!group) {
        FGroupRelship = NullRQId;
        RaiseItemNotFound(relationship->GetToItemRQId());
    }
    if (group->GetItemType() != OxItemTypeDiscGroup) {
        FGroupRelship = NullRQId;
        throw EOxCmdHException(QStringLiteral("OxPaneDiscTree: Error, Item is not a Discussion Group."), 301);
    }
    const auto serverItem = ServerOfGroup(group);
    if (!serverItem) {
        OxMessageDlg(GetLocalizedText(1369, QStringLiteral("No discussion server could be found for the specified "
                                                            "discussion group.")),
            mtError, mbOK);
        return;
    }
    // Built from the bottom up, each on the one before. The group's saved state is loaded into the
    // importer and the counters before the download is made on them.
    FStore = std::make_unique<TOxDiscRepositoryPostingStore>(group);
    FImporter = std::make_unique<TOxDiscHeaderImporter>(*FStore, *FModel);
    FStore->LoadGroupState(*FImporter, FCounters);
    FDownload = std::make_unique<TOxDiscGroupDownload>(FReader, *FImporter, FCounters);
    FModel->SetChildSource(FStore.get());

    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TOxQTDiscPostingRecList rows;
        // The quick table spares reading the top rows from the repository. When there is none to
        // load, the rows are built and saved at once, so the next showing finds one.
        const bool cached = LoadQuickTable(FQuickTableFolder, group->GetId(), rows);
        if (cached)
            FModel->SetTopRecords(std::move(rows));
        QApplication::restoreOverrideCursor();
        if (!cached) {
            BuildRowsFromRepository();
            SaveQuickTable();
        }
    }
    ShowStatus();

    // The reference cast raises if the type does not fit; ServerOfGroup has picked the item by its
    // server type.
    auto& server = dynamic_cast<IOxCvDiscServerItem&>(*serverItem);
    QString serverCaption;
    GetItemCaption(serverItem, serverCaption);
    if (!server.GetEnabled()) {
        // An imported server waits until the user has seen its host and logon.
        OxMessageDlg(QStringLiteral("The discussion server \"%1\" is disabled: it was imported and has not been "
                                    "checked yet.\r\nOpen its properties to review its host and logon; saving them "
                                    "enables it.")
                         .arg(serverCaption),
            mtWarning, mbOK);
    } else {
        bool ok = false;
        // Checked in full before the cast to 16 bits, which would otherwise turn 65537 into 1. "
        // 119 " gives 119; an empty text, "abc", "0" and "70000" raise 300. The rows shown above
        // stay, but the reader is not set up and no connection is made.
        const uint port = server.GetPort().trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw EOxCmdHException(QStringLiteral("'%1' is not a valid port number.").arg(server.GetPort()), 300);
        FReader.SetHost(server.GetHost());
        FReader.SetPort(quint16(port));
        FReader.SetActiveGroup(relationship->GetCaption());
        // Without a logon both are set to empty, so the reader does not go on with those of the
        // server used before.
        FReader.SetUserName(server.GetRequiresLogon() ? server.GetUserName() : QString());
        FReader.SetPassword(server.GetRequiresLogon() ? server.GetPassword() : QString());
        // Right 4 is enough to connect; fetching headers asks for 1, 2 and 4 together in
        // CheckDownloadRights.
        if (CheckItemAccess(group, 4)) {
            // Tells the reader the range of message numbers the importer already has from the
            // group's saved state, and must be done before connecting.
            FReader.HighestReceived = FImporter->MsgIndexHigh;
            FReader.LowestReceived = FImporter->MsgIndexLow;
            Connect();
        }
    }
    // Done after Connect, so that the first row is picked from the list with the newly fetched
    // headers in it.
    if (FModel->rowCount() > 0) {
        const QModelIndex top = FTree->model()->index(0, 0);
        FTree->setCurrentIndex(top);
        FTree->scrollTo(top);
    }
}

// Opens the group on the server, commits the state this leaves in the importer and counters, then
// goes on to the new headers. A raised error or a failed opening ends it with the stored rows
// still on show; LastError 3 ends it without a message.
void TPaneDiscTree::Connect()
{
    bool opened = false;
    try {
        OxDiscRunNetwork(window(), QStringLiteral("Connecting to the discussion server"), FReader.Connection(),
            [this, &opened] { opened = FDownload->Open(); });
        if (opened) {
            FStore->SaveGroupState(*FImporter, FCounters);
            CommitGroup();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return;
    }
    if (!opened) {
        if (FReader.LastError != 3)
            OxMessageDlg(OxDiscNetworkErrorText(), mtError, mbOK);
        return;
    }
    GetNewHeaders();
}

void TPaneDiscTree::CommitGroup()
{
    try {
        FStore->Commit();
    } catch (...) {
        // Drops the pending changes before passing the error on, so that they are not carried into
        // the next commit.
        FStore->Discard();
        throw;
    }
}

// False without a group, silently, or when one of the rights 1, 2 and 4 is lacking, which is told
// to the user with the group's caption.
bool TPaneDiscTree::CheckDownloadRights()
{
    if (!FStore)
        return false;
    if (!CheckItemAccess(FStore->GroupItem(), 1 | 2 | 4)) {
        QString caption;
        GetItemCaption(FStore->GroupItem(), caption);
        ShowAccessDenied(caption);
        return false;
    }
    return true;
}

void TPaneDiscTree::HeadersProgress(qint32 pos, qint32 min, qint32 max, TOxPost* post)
{
    // Message numbers are turned into a count from one: with min 101, max 150 and pos 103 this
    // shows message 3 of 50. The 64-bit sums keep a wide range from overflowing.
    const qint64 count = qint64(max) - min + 1;
    const qint64 at = qint64(pos) - min + 1;
    SetStatusPanel(QStringLiteral("Downloading message %1 of %2").arg(at).arg(count));
    // A position past the end clears the bar.
    Progress(pos > max ? 0 : int(at), int(count));
    // A call without a post reports progress and brings nothing to import.
    if (!post || !FImporter)
        return;
    // A posting that cannot be made ends the download; the reader passes
    // the error on, and it is shown once what came before is committed.
    post->Date = LocalToUtc(post->Date);
    FImporter->AddPostingFromHeader(*post);
}

// Group state and new postings go into the same commit, and the quick table is written after it,
// so the cached rows do not run ahead of the repository. Needs a store and an importer. The status
// text comes last, over the panel cleared above.
void TPaneDiscTree::AfterDownload()
{
    if (FModel->rowCount() > 0)
        FTree->scrollTo(FTree->model()->index(0, 0));
    SetStatusPanel({});
    Progress(0, 0);
    FStore->SaveGroupState(*FImporter, FCounters);
    CommitGroup();
    SaveQuickTable();
    ShowStatus();
}

void TPaneDiscTree::GetNewHeaders()
{
    RunDownload([this] { FDownload->GetNewHeaders(); }, true);
}

void TPaneDiscTree::GetMissingHeaders()
{
    // With false a LastError of 1 goes untold here; raised errors and a list not read to its end
    // are still reported.
    RunDownload([this] { FDownload->GetMissingHeaders(); }, false);
}

// Runs one download with FBusy set, which makes the observer ignore the changes the importer
// causes; without it rows would be added twice. AfterDownload also runs when the download raises,
// to keep the headers received so far, and its own failure then gives way to the first error.
void TPaneDiscTree::RunDownload(const std::function<void()>& download, bool tellNetworkError)
{
    if (!FStore || !FDownload || !CheckDownloadRights())
        return;
    FBusy = true;
    Progress(0, 1);
    try {
        // Cleared first, so that the tests below see an error of this run and not one left from an
        // earlier call.
        FReader.LastError = 0;
        OxDiscRunNetwork(window(), QStringLiteral("Downloading message headers"), FReader.Connection(), download);
        AfterDownload();
    } catch (const std::exception& error) {
        FBusy = false;
        try {
            AfterDownload();
        } catch (const std::exception&) {
        }
        ShowExceptionMessage(error);
        return;
    }
    FBusy = false;
    if (FReader.LastError == 4)
        OxMessageDlg(QStringLiteral("The server's list of headers was not read to its end: %1\r\nThe headers received "
                                    "before are kept.")
                         .arg(FReader.LastErrorText),
            mtWarning, mbOK);
    else if (tellNetworkError && FReader.LastError == 1)
        OxMessageDlg(OxDiscNetworkErrorText(), mtError, mbOK);
}

void TPaneDiscTree::BuildRowsFromRepository()
{
    TOxQTDiscPostingRecList rows;
    // The empty id asks for the postings directly under the group. Replies are not read here; the
    // model gets them from its child source.
    FStore->PostingChildren({}, rows);
    FModel->SetTopRecords(std::move(rows));
}

// Throws the rows away and reads them again from the repository, passing by the quick table, which
// is then rewritten. Without a group just the reader is reset.
void TPaneDiscTree::Refresh()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FTree->setUpdatesEnabled(false);
    try {
        FModel->Clear();
        if (FStore) {
            BuildRowsFromRepository();
            SaveQuickTable();
            ShowStatus();
        } else {
            FReader.Reset();
        }
    } catch (...) {
        FTree->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
        throw;
    }
    FTree->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Does nothing before SetUp or without a group, so callers need not check. The leading colons pick
// the free function; without them the name would find this method.
void TPaneDiscTree::SaveQuickTable()
{
    if (!FStore || FQuickTableFolder.isEmpty())
        return;
    ::SaveQuickTable(FQuickTableFolder, FStore->GroupItem()->GetId(), FModel->TopRecords());
}

QStringList TPaneDiscTree::GetSelectedPostingIds() const
{
    QStringList ids;
    // selectedRows gives one index per row, so a posting is listed once and not once per column.
    for (const QModelIndex& index : FTree->selectionModel()->selectedRows())
        if (const TOxQTDiscPostingRec* rec = FModel->Record(index))
            ids << rec->Id;
    return ids;
}

QModelIndex TPaneDiscTree::FocusedRow() const
{
    // The current cell may lie in another column; the row is addressed by its first one. Without a
    // current row the index is invalid.
    return FTree->currentIndex().siblingAtColumn(0);
}

QString TPaneDiscTree::GetFocusedPostingId() const
{
    const TOxQTDiscPostingRec* rec = FModel->Record(FocusedRow());
    return rec ? rec->Id : QString();
}

bool TPaneDiscTree::IsFocusedThreadWatched() const
{
    return FocusedRow().isValid() && FocusedRow().data(TOxDiscTreeModel::ThreadStateRole).toInt() == dtsWatched;
}

bool TPaneDiscTree::IsFocusedThreadIgnored() const
{
    return FocusedRow().isValid() && FocusedRow().data(TOxDiscTreeModel::ThreadStateRole).toInt() == dtsIgnored;
}

// The state belongs to the thread's first posting, so a focused reply changes its whole thread.
// Switching off clears the given state and no other: ignored off on a watched thread leaves it
// watched. The commit comes before the model, so if it fails the row keeps showing the old state.
void TPaneDiscTree::SetFocusedThreadState(TOxDiscThreadState state, bool on)
{
    const QModelIndex root = FModel->ThreadRoot(FocusedRow());
    const TOxQTDiscPostingRec* rec = FModel->Record(root);
    if (!rec || !FStore)
        return;
    const TOxDiscThreadState now = OxDiscThreadStateOf(rec->Flags);
    const TOxDiscThreadState next = on ? state : (now == state ? dtsNone : now);
    FStore->SetThreadState(rec->Id, next);
    CommitGroup();
    FModel->SetThreadState(root, next);
    SaveQuickTable();
    FMarks->update();
}

void TPaneDiscTree::SetFocusedThreadWatched(bool on)
{
    SetFocusedThreadState(dtsWatched, on);
}

void TPaneDiscTree::SetFocusedThreadIgnored(bool on)
{
    SetFocusedThreadState(dtsIgnored, on);
}

void TPaneDiscTree::SetPostingsRead(const QStringList& ids)
{
    if (!FStore)
        return;
    // The counter moves by the number the store reports as changed, not by the length of the list:
    // 5 ids with 3 changed lower the unread count by 3. The new count is saved before the commit,
    // so it goes in with the flags.
    const int changed = FStore->SetPostingsUnread(ids, false);
    FModel->SetPostingsUnread(ids, false);
    OxDiscAddUnread(FCounters, -changed);
    FStore->SaveGroupState(*FImporter, FCounters);
    CommitGroup();
    SaveQuickTable();
    ShowStatus();
}

// The counterpart of SetPostingsRead, with the number changed added to the unread count.
void TPaneDiscTree::SetPostingsUnread(const QStringList& ids)
{
    if (!FStore)
        return;
    const int changed = FStore->SetPostingsUnread(ids, true);
    FModel->SetPostingsUnread(ids, true);
    OxDiscAddUnread(FCounters, changed);
    FStore->SaveGroupState(*FImporter, FCounters);
    CommitGroup();
    SaveQuickTable();
    ShowStatus();
}

// Widens the given postings to their whole threads and marks these read in one go, with one
// commit.
void TPaneDiscTree::SetConversationsRead(const QStringList& ids)
{
    if (!FStore)
        return;
    // Rows of the threads not expanded yet are not in the model: the
    // postings below them come from the repository.
    QStringList all;
    std::function<void(const QString&)> addSubtree = [&](const QString& id) {
        // Stops at an id already collected. This covers several chosen postings of one thread and
        // would also end a cycle among replies.
        if (all.contains(id))
            return;
        all << id;
        TOxQTDiscPostingRecList children;
        FStore->PostingChildren(id, children);
        for (const auto& child : children)
            addSubtree(child->Id);
    };
    for (const QString& id : ids) {
        // Two replies B and C of a thread A both lead to A, so the thread is walked once. An id
        // without a row in the model is taken as the start itself, and what lies below it is still
        // included.
        QModelIndex root = FModel->ThreadRoot(FModel->FindRow(id));
        const TOxQTDiscPostingRec* rec = FModel->Record(root);
        addSubtree(rec ? rec->Id : id);
    }
    SetPostingsRead(all);
}

// An id without a row leaves focus and scroll position as they are.
void TPaneDiscTree::FocusRowByEntityId(const QString& id)
{
    const QModelIndex row = FModel->FindRow(id);
    if (row.isValid()) {
        FTree->setCurrentIndex(row);
        FTree->scrollTo(row);
    }
}

// Reads the posting from the store into a new record, which the model then owns. An empty parent
// id makes a top row; a posting that is not found adds nothing.
void TPaneDiscTree::AddPostingRow(const QString& postingId, const QString& parentId)
{
    if (!FStore)
        return;
    const auto posting = FStore->Posting(postingId);
    if (!posting)
        return;
    auto rec = std::make_unique<TOxQTDiscPostingRec>();
    OxDiscFillPostingRecord(*posting, *rec);
    FModel->AddPostingRow(std::move(rec), parentId);
}

void TPaneDiscTree::DeletePostingRow(const QString& postingId)
{
    FModel->DeletePostingRow(postingId);
}

void TPaneDiscTree::UpdatePostingRow(const QString& postingId)
{
    // Changes to postings that have no row, such as replies in threads not opened yet, are dropped
    // before the store is asked.
    if (!FStore || !FModel->FindRow(postingId).isValid())
        return;
    const auto posting = FStore->Posting(postingId);
    if (!posting)
        return;
    TOxQTDiscPostingRec rec;
    OxDiscFillPostingRecord(*posting, rec);
    FModel->UpdatePostingRow(rec);
}

// Builds the text from the counters and the number of messages in the importer's gaps, and keeps
// it in FStatusText besides passing it on. Without a group the text is emptied.
void TPaneDiscTree::ShowStatus()
{
    if (!FStore) {
        FStatusText.clear();
    } else {
        FStatusText = OxDiscGroupStatusText(FCounters.NumDownloaded, FCounters.NumUnread,
            FImporter ? FImporter->Gaps.GetMsgCount() : 0);
    }
    SetStatusPanel(FStatusText);
}

void TPaneDiscTree::SetStatusPanel(const QString& text)
{
    if (OnStatusText)
        OnStatusText(text);
}

void TPaneDiscTree::Progress(int position, int max)
{
    if (OnProgress)
        OnProgress(position, max);
}
