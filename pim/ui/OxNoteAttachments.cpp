/*
 * Shows the attachments of one note as a row of icons and keeps that row current.
 * LoadAttachmentsList fills the list from the note and then points the observer at it; from there
 * on repository changes arrive through ObjectChanged, and HandleChange adds or removes single
 * entries. The relationship id stored in each entry is the key that lookups, removal, selection
 * and cut marking share. After a change of entries UpdateAttachmentsPanel must run, as it works
 * out the rows, the height and whether the strip shows at all.
 */
#include "OxNoteAttachments.h"

#include "OxDataModule.h"
#include "OxItemIcons.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDropSource.h"
#include "OxUListDragOut.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "OxUPrompt.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

namespace {

const QString RepositoriesContentTopic = QStringLiteral("RepositoriesContent");
// Holds the relationship id as text; the role after it, Qt::UserRole + 2, holds the relationship's
// caption.
constexpr int RelshipRole = Qt::UserRole + 1;

// A null entry gives a default id instead of failing.
TOxRQId RelshipOf(const QListWidgetItem* entry)
{
    return entry ? StrToRQId(entry->data(RelshipRole).toString()) : TOxRQId();
}

} // namespace

// Uses the registry only if one exists, since the observer may be destroyed when there is none to
// unregister from.
TOxListAttachmentsObserver::~TOxListAttachmentsObserver()
{
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

// Registers for the kinds 3 and 4, the same two values HandleChange acts on; a further kind would
// have to be added in both places. A null strip ends the watching.
void TOxListAttachmentsObserver::SetListView(TOxNoteAttachmentStrip* strip)
{
    FStrip = strip;
    if (strip)
        GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 3, 4 }));
    else if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxListAttachmentsObserver::BeginUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::BeginUpdate(topic);
    if (FStrip)
        FStrip->ListAttachments()->setUpdatesEnabled(false);
}

// Updates can nest, so painting resumes only when the depth is back to 0: after two begins, the
// first end leaves the list frozen. The base call comes first so that the depth read here already
// counts this end.
void TOxListAttachmentsObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    if (FStrip && GetUpdateDepth() == 0)
        FStrip->ListAttachments()->setUpdatesEnabled(true);
}

// Does nothing while the application is exiting or once the strip is gone. A change carries either
// a list or a single item, and the list wins when both are set. FStrip is a QPointer that turns
// null when the strip is destroyed, so the loop tests it again before each item.
void TOxListAttachmentsObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    TDM1* dm = DM1();
    if ((dm && dm->IsExiting()) || !FStrip)
        return;
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content)
        return;
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount() && FStrip; ++i)
            if (TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                HandleChange(*item);
    } else if (content->ChangeItem) {
        HandleChange(*content->ChangeItem);
    }
}

// Lets through only embedding relationships that start at the watched note; with no note set,
// nothing passes. Kind 3 adds an entry and kind 4 removes one.
void TOxListAttachmentsObserver::HandleChange(const TOxChangeItem& change)
{
    if (!FStrip || change.EntityKind != 1 || change.Nature != OxNatureEmbedding || FNoteItemId == NullRQId
        || change.FromId != FNoteItemId)
        return;
    try {
        if (change.ChangeKind == 3) {
            // The relationship may already be listed, for example from the initial load; adding it
            // again would show the attachment twice.
            if (FStrip->IndexOfRelship(change.EntityId) >= 0)
                return;
            TOxNoteAttachment attachment;
            attachment.Relationship = FindRelship(change.EntityId);
            if (!attachment.Relationship)
                return;
            // The target of the relationship must be a document item; a target that is missing or
            // of another type adds no entry.
            attachment.Document
                = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(attachment.Relationship->GetToItemRQId()));
            if (!attachment.Document)
                return;
            FStrip->AddAttachmentListItem(attachment);
            FStrip->UpdateAttachmentsPanel();
        } else if (change.ChangeKind == 4) {
            // The rows are worked out again only when an entry really went away.
            if (FStrip->RemoveRelship(change.EntityId))
                FStrip->UpdateAttachmentsPanel();
        }
    } catch (const std::exception&) {
        // A change of a repository that closed meanwhile shows nothing.
    }
}

// Builds the label and a wrapping left-to-right list, and hooks up drag-out and data transfer. The
// strip starts hidden and appears when UpdateAttachmentsPanel finds rows to show.
TOxNoteAttachmentStrip::TOxNoteAttachmentStrip(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlAttachments"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    FLabel = new QLabel(QStringLiteral("Attachments:  "), this);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(FLabel);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("ListAttachments"));
    FList->setViewMode(QListView::ListMode);
    FList->setFlow(QListView::LeftToRight);
    FList->setWrapping(true);
    FList->setSpacing(0);
    FList->setIconSize(QSize(16, 16));
    FList->setFrameShape(QFrame::NoFrame);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Context menu events reach a scroll area through its viewport, so the filter has to sit there
    // for eventFilter to see them.
    FList->viewport()->installEventFilter(this);
    FList->installEventFilter(this);
    FDragOut = new TOxListDragOut(FList, [this](TOxDataObject* data) { FXfer.SetDataFormats(data); });
    layout->addWidget(FList, 1);
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] {
        if (OnOpen)
            OnOpen();
    });
    FXfer.SetListAttachments(this);
    hide();
}

// Both members hold a pointer back to this strip, so they are detached while it is still whole.
TOxNoteAttachmentStrip::~TOxNoteAttachmentStrip()
{
    FObserver.SetListView(nullptr);
    FXfer.SetListAttachments(nullptr);
}

// Stops watching as well as emptying the list; otherwise later changes to the former note would
// put entries back.
void TOxNoteAttachmentStrip::Clear()
{
    FList->clear();
    FObserver.SetListView(nullptr);
    FObserver.SetNoteItem({});
    UpdateAttachmentsPanel();
}

// The note's id is set before the strip is registered, so a newly registered observer never
// compares changes with the former note. Painting is off during the refill to avoid flicker.
void TOxNoteAttachmentStrip::LoadAttachmentsList(const std::shared_ptr<IOxCvItem>& note)
{
    FList->setUpdatesEnabled(false);
    FList->clear();
    if (note) {
        for (const TOxNoteAttachment& attachment : OxNoteAttachments(note))
            AddAttachmentListItem(attachment);
        FObserver.SetNoteItem(note->GetRQId());
        FObserver.SetListView(this);
    } else {
        FObserver.SetListView(nullptr);
        FObserver.SetNoteItem({});
    }
    FList->setUpdatesEnabled(true);
    UpdateAttachmentsPanel();
}

// Skips an attachment that lacks its relationship or document. A document that is not also an
// IOxCvItem is still listed, with an empty icon.
void TOxNoteAttachmentStrip::AddAttachmentListItem(const TOxNoteAttachment& attachment)
{
    if (!attachment.Relationship || !attachment.Document)
        return;
    auto item = std::dynamic_pointer_cast<IOxCvItem>(attachment.Document);
    auto* entry
        = new QListWidgetItem(item ? OxItemIconOf(*item) : QIcon(), OxAttachmentEntryCaption(attachment));
    entry->setData(RelshipRole, RQIdToStr(attachment.Relationship->GetRQId()));
    entry->setData(Qt::UserRole + 2, attachment.Relationship->GetCaption());
    FList->addItem(entry);
}

int TOxNoteAttachmentStrip::IndexOfRelship(const TOxRQId& relshipId) const
{
    for (int row = 0; row < FList->count(); ++row)
        if (RelshipOf(FList->item(row)) == relshipId)
            return row;
    return -1;
}

// Runs from the last row up, because taking a row shifts those below it: with matches in rows 1
// and 2, row 2 goes first and row 1 keeps its place. takeItem gives up ownership, hence the
// delete.
bool TOxNoteAttachmentStrip::RemoveRelship(const TOxRQId& relshipId)
{
    bool removed = false;
    for (int row = FList->count() - 1; row >= 0; --row)
        if (RelshipOf(FList->item(row)) == relshipId) {
            delete FList->takeItem(row);
            removed = true;
        }
    return removed;
}

QList<TOxRQId> TOxNoteAttachmentStrip::RelshipIds() const
{
    QList<TOxRQId> ids;
    for (int row = 0; row < FList->count(); ++row)
        ids << RelshipOf(FList->item(row));
    return ids;
}

// Ids come in row order, not in the order of selection.
QList<TOxRQId> TOxNoteAttachmentStrip::SelectedRelshipIds() const
{
    QList<TOxRQId> ids;
    for (int row = 0; row < FList->count(); ++row)
        if (FList->item(row)->isSelected())
            ids << RelshipOf(FList->item(row));
    return ids;
}

QList<TOxAttachmentEntry> TOxNoteAttachmentStrip::AttachmentEntries() const
{
    QList<TOxAttachmentEntry> entries;
    for (int row = 0; row < FList->count(); ++row) {
        TOxAttachmentEntry entry;
        entry.RelshipId = RelshipOf(FList->item(row));
        // The relationship's own caption, which may differ from the text shown in the list.
        entry.Caption = FList->item(row)->data(Qt::UserRole + 2).toString();
        entry.Selected = FList->item(row)->isSelected();
        entries << entry;
    }
    return entries;
}

// Sets the colour of all entries, not just the cut ones, so a call with an empty list turns every
// entry back to normal.
void TOxNoteAttachmentStrip::ShowCutEntries(const QList<TOxRQId>& relshipIds)
{
    for (int row = 0; row < FList->count(); ++row) {
        QListWidgetItem* entry = FList->item(row);
        const bool cut = relshipIds.contains(RelshipOf(entry));
        entry->setForeground(cut ? palette().brush(QPalette::Disabled, QPalette::Text) : palette().text());
    }
}

// Setting the height or showing the strip can trigger resizeEvent, which calls back here; FSizing
// breaks that loop.
void TOxNoteAttachmentStrip::UpdateAttachmentsPanel()
{
    if (FSizing)
        return;
    FSizing = true;
    QList<int> widths;
    const QFontMetrics metrics(FList->font());
    // Text width plus icon plus 8 pixels of padding: a 60 pixel caption with the 16 pixel icon
    // takes 84.
    for (int row = 0; row < FList->count(); ++row)
        widths << metrics.horizontalAdvance(FList->item(row)->text()) + FList->iconSize().width() + 8;
    // Before its first show the strip has no width of its own: its editor's counts.
    const int outer = isVisible() || !parentWidget() ? width() : parentWidget()->width();
    // What is left beside the label: 400 pixels outside and a label of 80 leave 312. The lower
    // bound of 1 keeps a very narrow strip from passing zero or a negative width on.
    const int available = qMax(1, outer - FLabel->sizeHint().width() - 8);
    FRows = OxFlowRows(widths, available);
    if (FRows == 0) {
        hide();
    } else {
        setFixedHeight(OxAttachmentStripHeight(FRows));
        show();
    }
    FSizing = false;
}

// A new width can change how entries wrap. A hidden strip is skipped, and so is a resize caused by
// UpdateAttachmentsPanel itself.
void TOxNoteAttachmentStrip::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (isVisible() && !FSizing)
        UpdateAttachmentsPanel();
}

bool TOxNoteAttachmentStrip::Dragging() const
{
    return FDragOut->Dragging();
}

void TOxNoteAttachmentStrip::StartDrag()
{
    FDragOut->Start();
}

// The menu is built afresh for each request and filled by OnContextMenu; if it stays empty,
// nothing pops up. Returning true ends the event here in both cases, while other events take the
// normal path.
bool TOxNoteAttachmentStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FList->viewport()) {
        if (event->type() == QEvent::ContextMenu) {
            QMenu menu(FList);
            if (OnContextMenu)
                OnContextMenu(&menu);
            if (!menu.isEmpty())
                menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
#include "moc_OxNoteAttachments.cpp"
