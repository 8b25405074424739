/*
 * Shows one item's keywords as lines in a list, with an edit field, buttons and a context menu to
 * change them. User actions run through Guarded into the model, whose Can... methods decide which
 * actions are enabled. Selection is held twice, in the view and in the model, and is kept equal by
 * SelectionToModel and SelectionFromModel. SetItem only records the item; the lines are read when
 * the form is shown, when LoadKeywords is called or when the refresh timer fires. They are written
 * by StoreKeywords, called by the owner or, with AutoStore on, after an edit that the model
 * reports as ready to write.
 */
#include "OxFormKeywordEdit.h"

#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUPrompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragMoveEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Marks a drag as a keyword line. The payload is the row number as text, but the drop takes the
// row from the form's DragRow.
const QString DragMimeType = QStringLiteral("application/x-corvelle-keyword-line");

}

TOxKeywordListView::TOxKeywordListView(TFormKeywordEdit* form)
    : QListView(form)
    , FForm(form)
{
    // Several lines can be selected for deleting or copying, though startDrag accepts just one.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
}

// Takes a position in viewport coordinates, as drag events deliver it, and gives -1 over empty
// space, which the model receives as the target.
int TOxKeywordListView::TargetRow(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

// Fixes the selection before the base class sees the press. A right click on an unselected line
// selects that line alone, so that the context menu acts on it; on a selected line it keeps a
// multiple selection. A press on empty space clears the selection.
void TOxKeywordListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        clearSelection();
    else if (event->button() == Qt::RightButton && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    QListView::mousePressEvent(event);
}

// Replaces the view's own drag, which would carry the model's data. The row is checked with the
// model first; only the refusal because of subkeywords is explained to the user, other refusals
// end silently.
void TOxKeywordListView::startDrag(Qt::DropActions)
{
    const QList<int> selection = FForm->Model().Selection();
    if (selection.size() != 1)
        return;
    const int row = selection.first();
    if (FForm->Model().CanStartDrag(row) == TOxKwdEditResult::HasSubKeywords) {
        OxMessageDlg(GetLocalizedText(1412,
                         QStringLiteral("Cannot move a keyword which has subkeywords.\r\nMove or delete the "
                                        "subkeywords and retry")),
            mtError, mbOK);
        return;
    }
    if (FForm->Model().CanStartDrag(row) != TOxKwdEditResult::Done)
        return;
    // Must be set before exec, which runs until the drag ends: the enter, move and drop events
    // arrive inside that call and test DragRow. It goes back to -1 afterwards, also when the drag
    // was cancelled.
    FForm->DragRow = row;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(DragMimeType, QByteArray::number(row));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    FForm->DragRow = -1;
}

bool TOxKeywordListView::IsOwnDrag(const QDropEvent* event) const
{
    // The dragged row is known only while this list's own drag runs.
    return FForm->DragRow >= 0 && event->mimeData() && event->mimeData()->hasFormat(DragMimeType);
}

void TOxKeywordListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsOwnDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Scrolls one scroll bar unit for each move event near an edge, then tests the row now under the
// pointer. With a viewport 300 pixels high, y up to 14 scrolls up and y from 260 scrolls down.
void TOxKeywordListView::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (pos.y() <= 14)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (pos.y() >= viewport()->height() - 40)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    // IsOwnDrag comes first, so the model is asked only with a DragRow of 0 or more.
    if (IsOwnDrag(event) && FForm->Model().CanDrop(FForm->DragRow, TargetRow(pos)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TOxKeywordListView::dropEvent(QDropEvent* event)
{
    if (!IsOwnDrag(event)) {
        event->ignore();
        return;
    }
    const int dragRow = FForm->DragRow;
    // The model moves the line itself: the view must not remove it again.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    FForm->DropLine(dragRow, TargetRow(event->position().toPoint()));
}

TFormKeywordEdit::TFormKeywordEdit(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormKeywordEdit"));
    // Starting a running timer restarts it, so requests at 0, 100 and 150 ms cause one load at 350
    // ms.
    FRefresh.setInterval(200);
    FRefresh.setSingleShot(true);
    connect(&FRefresh, &QTimer::timeout, this, [this] { Guarded([this] { LoadKeywords(); }); });

    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("LblNewKeyword"));
    FList = new TOxKeywordListView(this);
    FList->setObjectName(QStringLiteral("LBKeywords"));
    FList->setModel(&FModel);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("NewKeywordEdit"));
    FEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the Enter key before the edit field and the dialog do.
    FEdit->installEventFilter(this);
    FLabel->setBuddy(FEdit);

    auto makeAction = [this](const char* name, const std::function<void()>& handler) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        // Each action goes through Guarded, so a handler may throw, and the enabled states are
        // renewed after it.
        connect(action, &QAction::triggered, this, [this, handler] { Guarded(handler); });
        return action;
    };
    FActAdd = makeAction("actAdd", [this] { Add(); });
    FActDelete = makeAction("actDelete", [this] { Delete(); });
    FActIndent = makeAction("actIndent", [this] { Indent(); });
    FActOutdent = makeAction("actOutdent", [this] { Outdent(); });
    FActMoveUp = makeAction("actMoveUp", [this] { MoveUp(); });
    FActMoveDown = makeAction("actMoveDown", [this] { MoveDown(); });
    FActCut = makeAction("actCut", [this] { Cut(); });
    FActCopy = makeAction("actCopy", [this] { Copy(); });
    FActPaste = makeAction("actPaste", [this] { Paste(); });
    FActSelectAll = makeAction("actSelectAll", [this] { SelectAll(); });
    FActIndent->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    FActOutdent->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    FActMoveUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    FActMoveDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));

    // A button copies its action's look only when the action reports a change. The icons set above
    // therefore reach the buttons with a later change, such as the tooltips set in InitializeForm.
    auto makeButton = [this](const char* name, QAction* action) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [button, action] {
            button->setEnabled(action->isEnabled());
            button->setText(action->text());
            button->setIcon(action->icon());
            button->setToolTip(action->toolTip());
        });
        return button;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeButton("BtnAdd", FActAdd));
    buttons->addWidget(makeButton("BtnDelete", FActDelete));
    buttons->addStretch();
    buttons->addWidget(makeButton("BtnOutdent", FActOutdent));
    buttons->addWidget(makeButton("BtnIndent", FActIndent));
    buttons->addWidget(makeButton("BtnMoveUp", FActMoveUp));
    buttons->addWidget(makeButton("BtnMoveDown", FActMoveDown));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList, 1);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(FLabel);
    editRow->addWidget(FEdit, 1);
    layout->addLayout(editRow);
    layout->addLayout(buttons);

    connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionToModel(); });
    // A reset makes the view drop its selection, so the selection kept by the model is put back.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] { SelectionFromModel(); });
    connect(&FModel, &TOxKeywordEditModel::LinesEdited, this, [this](bool writeNow) { Edited(writeNow); });
    connect(FEdit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(FList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { ShowMenu(FList->viewport(), pos); });
    connect(FEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowMenu(FEdit, pos); });
    // The clipboard outlives the form; passing this as context ends the connection when the form
    // is destroyed.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateActions(); });
    resize(420, 360);
}

// Sets the localized texts. Indent, Outdent and the two move actions get a tooltip but no text, so
// their buttons show just an icon.
void TFormKeywordEdit::InitializeForm()
{
    FLabel->setText(GetLocalizedText(1410, QStringLiteral("New Keyword:")));
    FActAdd->setText(GetLocalizedText(5, QStringLiteral("&Add")));
    FActAdd->setToolTip(GetLocalizedText(1408, QStringLiteral("Add new keyword")));
    FActDelete->setText(GetLocalizedText(7, QStringLiteral("&Delete")));
    FActDelete->setToolTip(GetLocalizedText(1409, QStringLiteral("Delete selected keyword")));
    FActIndent->setToolTip(GetLocalizedText(1404, QStringLiteral("Indent")));
    FActOutdent->setToolTip(GetLocalizedText(1405, QStringLiteral("Outdent")));
    FActMoveUp->setToolTip(GetLocalizedText(1406, QStringLiteral("Move keyword up")));
    FActMoveDown->setToolTip(GetLocalizedText(1407, QStringLiteral("Move keyword down")));
    FActCut->setText(GetLocalizedText(26, QStringLiteral("Cu&t")));
    FActCopy->setText(GetLocalizedText(27, QStringLiteral("&Copy")));
    FActPaste->setText(GetLocalizedText(28, QStringLiteral("&Paste")));
    FActSelectAll->setText(GetLocalizedText(760, QStringLiteral("Select &All")));
    setSizeGripEnabled(true);
    // The buttons are not kept in fields, so this one is found by the object name given in the
    // constructor; the two names must stay equal.
    if (auto* add = findChild<QPushButton*>(QStringLiteral("BtnAdd")))
        add->setDefault(true);
    UpdateActions();
}

QString TFormKeywordEdit::Description() const
{
    return GetLocalizedText(1411,
        QStringLiteral("Use this form to add/remove keywords to the index.\r\nYou can create a two-level hierarchy of "
                       "keywords and subkeywords.\r\nUse the Indent button to demote a keyword to a subkeyword, and "
                       "the Outdent button to reverse this.\r\nDrag and drop keywords to move a keyword/subkeyword "
                       "to become a subkeyword of another keyword.\r\nNote that Indent/Outdent will not be enabled "
                       "if their operation would cause two keywords (sibling subkeywords) to have the same value."));
}

// Does not load: lines of the former item stay until the next load. A read-only item with the
// caption "Topic" gets the title "Topic (Read-only)"; without an item id the suffix is left out.
void TFormKeywordEdit::SetItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId,
    const QString& caption, bool readOnly)
{
    FContext = context;
    FInfoSvcs = infoSvcs;
    FItemId = itemId;
    QString title = caption;
    if (!itemId.isEmpty() && readOnly)
        title += QStringLiteral(" (") + GetLocalizedText(94, QStringLiteral("Read-only")) + QStringLiteral(")");
    setWindowTitle(title);
    SetCanEdit(!readOnly);
}

void TFormKeywordEdit::SetCanEdit(bool value)
{
    FModel.SetCanEdit(value);
    FEdit->setEnabled(value);
    UpdateActions();
}

// Replaces the lines with the stored ones, so changes not yet stored are dropped, as is text typed
// for a new keyword when an item is loaded.
void TFormKeywordEdit::LoadKeywords()
{
    FModel.SetModified(false);
    if (FItemId.isEmpty() || !FInfoSvcs) {
        FModel.SetLines({});
        return;
    }
    FEdit->clear();
    FModel.SetLines(OxLoadItemKeywordLines(FContext, FInfoSvcs, FItemId));
}

// Does nothing for unchanged lines or without an item. Errors are thrown to the caller, which must
// handle them; Edited does so through Guarded.
void TFormKeywordEdit::StoreKeywords()
{
    if (!FModel.IsModified() || FItemId.isEmpty())
        return;
    if (!FInfoSvcs)
        throw Exception(QStringLiteral("TFormKeywordEdit.StoreKeywords: Repository not found."));
    // Sent before the item is fetched. If fetching or storing throws, AfterContentChange does not
    // follow, so listeners must not rely on a pair.
    Q_EMIT BeforeContentChange(this);
    const std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(FContext->GetSessionHandle(FInfoSvcs), FItemId);
    if (!item)
        RaiseItemNotFound(TOxRQId { QString(), FItemId });
    OxStoreItemKeywordLines(*item, FModel.Lines());
    // Cleared only after the write, so that after an error the lines still count as modified and
    // can be stored again.
    FModel.SetModified(false);
    Q_EMIT AfterContentChange(this);
}

// Runs an action and shows its exception as a message, because exceptions must not travel through
// Qt's event handling. The actions are updated after success and failure alike.
void TFormKeywordEdit::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        OxMessageDlg(e.Message(), mtError, mbOK);
    } catch (const std::exception& e) {
        OxMessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
    }
    UpdateActions();
}

// Tells the user about a refused duplicate; other results pass without a message.
void TFormKeywordEdit::Report(TOxKwdEditResult result)
{
    if (result == TOxKwdEditResult::Duplicate)
        OxMessageDlg(
            GetLocalizedText(1413, QStringLiteral("Ignoring attempt to add a duplicate keyword")), mtInformation, mbOK);
}

// With AutoStore off, the change stays in the model until the owner calls StoreKeywords.
void TFormKeywordEdit::Edited(bool writeNow)
{
    if (writeNow && AutoStore)
        Guarded([this] { StoreKeywords(); });
}

void TFormKeywordEdit::Add()
{
    // UpdateActions tests the untrimmed text, so the trimmed text is tested again here.
    const QString text = FEdit->text().trimmed();
    if (!FModel.CanAdd(text))
        return;
    // The field is emptied even when the model then refuses the keyword as a duplicate.
    FEdit->clear();
    Report(FModel.Add(text));
}

void TFormKeywordEdit::Delete()
{
    FModel.Delete();
}

void TFormKeywordEdit::Indent()
{
    // The action is disabled in this case, but the method is public and can be called directly.
    if (!FModel.CanIndent()) {
        QApplication::beep();
        return;
    }
    FModel.Indent();
}

void TFormKeywordEdit::Outdent()
{
    FModel.Outdent();
}

void TFormKeywordEdit::MoveUp()
{
    FModel.MoveUp();
}

void TFormKeywordEdit::MoveDown()
{
    FModel.MoveDown();
}

// The focus decides whether the edit field or the list is meant; Cut, Paste and SelectAll follow
// the same rule.
void TFormKeywordEdit::Copy()
{
    if (FEdit->hasFocus()) {
        FEdit->copy();
        return;
    }
    // The clipboard takes ownership of the data, hence release. With no data from the model the
    // clipboard keeps its content.
    if (std::unique_ptr<QMimeData> mime = FModel.CopySelection())
        QApplication::clipboard()->setMimeData(mime.release());
}

void TFormKeywordEdit::Cut()
{
    if (FEdit->hasFocus()) {
        FEdit->cut();
        return;
    }
    // Copying comes first, while the lines still exist. If the model does not allow deleting, Cut
    // ends as a copy.
    Copy();
    if (FModel.CanDelete())
        FModel.Delete();
}

void TFormKeywordEdit::Paste()
{
    if (FEdit->hasFocus()) {
        FEdit->paste();
        return;
    }
    Report(FModel.Paste(QApplication::clipboard()->mimeData()));
}

void TFormKeywordEdit::SelectAll()
{
    if (FEdit->hasFocus()) {
        FEdit->selectAll();
        return;
    }
    FModel.SelectAll();
    // The model's selection reaches the view through this call.
    SelectionFromModel();
}

void TFormKeywordEdit::DropLine(int dragRow, int target)
{
    Guarded([&] { Report(FModel.Drop(dragRow, target)); });
    DragRow = -1;
}

void TFormKeywordEdit::SelectionToModel()
{
    // Ignores the signals that SelectionFromModel causes while it fills the view; otherwise they
    // would write back into the model it is reading.
    if (FSyncing)
        return;
    QList<int> rows;
    for (const QModelIndex& index : FList->selectionModel()->selectedRows())
        rows << index.row();
    FModel.SetSelection(rows);
    UpdateActions();
}

void TFormKeywordEdit::SelectionFromModel()
{
    FSyncing = true;
    QItemSelection selection;
    for (int row : FModel.Selection())
        selection.select(FModel.index(row), FModel.index(row));
    FList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Moves the current row to the first selected one, for keyboard use; NoUpdate keeps the
    // selection just made.
    if (!FModel.Selection().isEmpty())
        FList->selectionModel()->setCurrentIndex(
            FModel.index(FModel.Selection().first()), QItemSelectionModel::NoUpdate);
    FSyncing = false;
    UpdateActions();
}

void TFormKeywordEdit::UpdateActions()
{
    // Nothing can be updated until the constructor has created the actions.
    if (!FActAdd)
        return;
    FActAdd->setEnabled(FModel.CanAdd(FEdit->text()));
    FActDelete->setEnabled(FModel.CanDelete());
    FActIndent->setEnabled(FModel.CanIndent());
    FActOutdent->setEnabled(FModel.CanOutdent());
    FActMoveUp->setEnabled(FModel.CanMoveUp());
    FActMoveDown->setEnabled(FModel.CanMoveDown());
    FActCopy->setEnabled(!FModel.Selection().isEmpty());
    FActCut->setEnabled(FModel.CanDelete());
    FActPaste->setEnabled(FModel.CanPaste(QApplication::clipboard()->mimeData()));
    FActSelectAll->setEnabled(FModel.CanSelectAll());
}

// The position is relative to source, which for the list is its viewport, not the list widget
// itself.
void TFormKeywordEdit::ShowMenu(QWidget* source, const QPoint& pos)
{
    UpdateActions();
    QMenu menu(this);
    menu.addAction(FActCut);
    menu.addAction(FActCopy);
    menu.addAction(FActPaste);
    menu.addAction(FActSelectAll);
    menu.addSeparator();
    menu.addAction(FActDelete);
    menu.exec(source->mapToGlobal(pos));
}

bool TFormKeywordEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (FActAdd->isEnabled())
                FActAdd->trigger();
            // Enter is consumed even while Add is disabled; passed on, it could press the dialog's
            // default button.
            return true;
        }
    }
    return TFormOxBase::eventFilter(watched, event);
}

// Loads at each show event, so unstored changes do not survive hiding and showing the form again.
void TFormKeywordEdit::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    Guarded([this] { LoadKeywords(); });
}

void TFormKeywordEdit::FormClose()
{
    // A pending refresh must not load into a closed form.
    FRefresh.stop();
    TFormOxBase::FormClose();
}
#include "moc_OxFormKeywordEdit.cpp"
