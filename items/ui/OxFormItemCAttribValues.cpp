/*
 * Shows an item's custom attribute values in a tree, with sets as top rows and their attributes
 * below, and lets the user edit values and add or delete sets. A refresh notes which sets are
 * open, reloads the model and starts a timer that opens them again. An edit travels from the
 * delegate's editor as text into the model, whose change signal is passed on to the owner in two
 * steps, before and after. StoreAttributes then writes the model out. User actions and refreshes
 * run inside Guarded, which turns exceptions into messages and brings the buttons up to date.
 */
#include "OxFormItemCAttribValues.h"

#include "OxLocalize.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUPrompt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>

namespace {

// The delegate uses these forms both to read the stored text and to write it, so the two
// directions must keep sharing them. A time is held as "14:07:09"; fractions of a second are lost.
const QString DateTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString DateForm = QStringLiteral("yyyy-MM-dd");
const QString TimeForm = QStringLiteral("HH:mm:ss");

// The role's number is masked down to its type bits; unmasked, extra bits would make the switch in
// createEditor miss its case.
quint8 ValueType(const QModelIndex& index)
{
    return quint8(index.data(TOxItemCAttribValuesModel::ValueTypeRole).toUInt() & OxCAttribValueTypeMask);
}

// The names the user picks among the sets not shown; empty when cancelled.
QStringList PickSetNames(QWidget* parent, const QStringList& names)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FormPickSets"));
    dialog.setWindowTitle(QStringLiteral("Add Set"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lbNames"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->addItems(names);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // Cancelling, and accepting with nothing selected, both give an empty list, which AddSet takes
    // as nothing to do.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList picked;
    for (const QListWidgetItem* item : list->selectedItems())
        picked << item->text();
    return picked;
}

} // namespace

QWidget* TOxCAttribValueDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the value column is editable; a null editor tells the view not to open one.
    if (index.column() != 1)
        return nullptr;
    // The restriction is tested before the type, so a restricted attribute gets the list whatever
    // its type is.
    if (index.data(TOxItemCAttribValuesModel::RestrictRole).toBool()) {
        auto* combo = new QComboBox(parent);
        combo->addItems(index.data(TOxItemCAttribValuesModel::RestrictedListRole).toStringList());
        return combo;
    }
    switch (ValueType(index)) {
    case cavtBoolean:
        return new QCheckBox(parent);
    case cavtInteger: {
        auto* spin = new QSpinBox(parent);
        // A spin box goes from 0 to 99 by default and would clamp a stored 250 to 99, hence the
        // full 32-bit range.
        spin->setRange(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        return spin;
    }
    case cavtDateTime: {
        auto* edit = new QDateTimeEdit(parent);
        edit->setCalendarPopup(true);
        return edit;
    }
    case cavtDate: {
        auto* edit = new QDateEdit(parent);
        edit->setCalendarPopup(true);
        return edit;
    }
    case cavtTime:
        return new QTimeEdit(parent);
    case cavtFloat:
    case cavtMoney: {
        auto* edit = new QLineEdit(parent);
        auto* validator = new QDoubleValidator(edit);
        // Floats may be typed with an exponent, as in 1.5e3; money must be written out in plain
        // digits.
        validator->setNotation(
            ValueType(index) == cavtFloat ? QDoubleValidator::ScientificNotation : QDoubleValidator::StandardNotation);
        // Money takes at most four decimals: 12.3456 can be typed, 12.34567 cannot.
        if (ValueType(index) == cavtMoney)
            validator->setDecimals(4);
        // The validator has to follow the editor's locale, because setEditorData writes the number
        // and setModelData reads it in that same locale.
        validator->setLocale(edit->locale());
        edit->setValidator(validator);
        return edit;
    }
    case cavtText:
        return new QLineEdit(parent);
    default:
        return nullptr;
    }
    Q_UNUSED(option);
}

void TOxCAttribValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    // The order of the casts matters: QDateEdit and QTimeEdit derive from QDateTimeEdit, so they
    // must be tried first or their text would be parsed with the combined form. A text missing
    // from a restricted list gives index -1, which leaves the combo box without a selection. An
    // integer cell that is empty or not numeric starts at 0.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setCurrentIndex(combo->findText(text));
    else if (auto* check = qobject_cast<QCheckBox*>(editor))
        check->setChecked(text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(text.toInt());
    else if (auto* date = qobject_cast<QDateEdit*>(editor))
        date->setDate(text.isEmpty() ? QDate::currentDate() : QDate::fromString(text, DateForm));
    else if (auto* time = qobject_cast<QTimeEdit*>(editor))
        time->setTime(QTime::fromString(text, TimeForm));
    else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(editor))
        dateTime->setDateTime(
            text.isEmpty() ? QDateTime::currentDateTime() : QDateTime::fromString(text, DateTimeForm));
    else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const quint8 type = ValueType(index);
        // Stored numbers use a point whatever the locale, and are converted for the editor: "2.5"
        // appears as "2,5" where the comma is the decimal sign. Seventeen significant digits carry
        // a double without loss. An empty value stays empty instead of turning into 0.
        if ((type == cavtFloat || type == cavtMoney) && !text.isEmpty())
            line->setText(line->locale().toString(text.toDouble(), 'g', 17));
        else
            line->setText(text);
    }
}

void TOxCAttribValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QString text;
    // Mirrors setEditorData, with the same cast order for the same reason. Each branch must
    // produce the text form that setEditorData reads back, such as "True" and "False" for a check
    // box.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        text = combo->currentText();
    else if (auto* check = qobject_cast<QCheckBox*>(editor))
        text = check->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        text = QString::number(spin->value());
    else if (auto* date = qobject_cast<QDateEdit*>(editor))
        text = date->date().toString(DateForm);
    else if (auto* time = qobject_cast<QTimeEdit*>(editor))
        text = time->time().toString(TimeForm);
    else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(editor))
        text = dateTime->dateTime().toString(DateTimeForm);
    else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const quint8 type = ValueType(index);
        // Free text is taken as typed. Numbers go through OxCheckCAttribInput, which gets the
        // editor's locale and fills either the text to store or the message to show.
        if (type == cavtText) {
            text = line->text();
        } else {
            QString message;
            if (!OxCheckCAttribInput(type, line->text(), line->locale(), text, message)) {
                // The cell keeps its stored value.
                OxMessageDlg(message, mtError, mbOK);
                return;
            }
        }
    }
    model->setData(index, text, Qt::EditRole);
}

QString TOxCAttribValueDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    return QStyledItemDelegate::displayText(value, locale);
}

void TOxCAttribValueDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Inherited values are drawn in the disabled text colour. This follows the base call because
    // that call may itself set the text colour from the model.
    if (index.data(TOxItemCAttribValuesModel::InheritedRole).toBool())
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
}

TFormItemCAttribValues::TFormItemCAttribValues(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormItemCAttribValues"));
    FActAddSet = new QAction(this);
    FActAddSet->setObjectName(QStringLiteral("actAddSet"));
    FActDeleteSet = new QAction(this);
    FActDeleteSet->setObjectName(QStringLiteral("actDeleteSet"));
    // Both actions run through Guarded, since an exception must not escape from a slot into Qt's
    // event loop.
    connect(FActAddSet, &QAction::triggered, this, [this] { Guarded([this] { AddSet(); }); });
    connect(FActDeleteSet, &QAction::triggered, this, [this] { Guarded([this] { DeleteSet(); }); });
    FBtnAddSet = new QPushButton(this);
    FBtnAddSet->setObjectName(QStringLiteral("btnAddSet"));
    FBtnDeleteSet = new QPushButton(this);
    FBtnDeleteSet->setObjectName(QStringLiteral("btnDeleteSet"));
    // The buttons only trigger the actions, so a disabled action also stops its button, and the
    // work is connected in one place.
    connect(FBtnAddSet, &QPushButton::clicked, FActAddSet, &QAction::trigger);
    connect(FBtnDeleteSet, &QPushButton::clicked, FActDeleteSet, &QAction::trigger);

    FGrid = new QTreeView(this);
    FGrid->setObjectName(QStringLiteral("gridICAVals"));
    FGrid->setModel(&FModel);
    FGrid->setItemDelegate(new TOxCAttribValueDelegate(FGrid));
    FGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    FGrid->setAlternatingRowColors(true);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would listen to the old one.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    connect(&FModel, &TOxItemCAttribValuesModel::ContentChanged, this, [this] {
        // Sent at once, while the edit is still in progress. The later signal is tied to this form
        // and is dropped if the form is destroyed first.
        Q_EMIT BeforeContentChange(this);
        // Posted, so that the owner stores after the edit has ended.
        QTimer::singleShot(0, this, [this] { Q_EMIT AfterContentChange(this); });
    });

    FTmrRefresh = new QTimer(this);
    FTmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
    // Single shot and restarted by each request, so a burst of ScheduleRefresh calls ends in one
    // reload, 150 ms after the last.
    FTmrRefresh->setInterval(150);
    FTmrRefresh->setSingleShot(true);
    connect(FTmrRefresh, &QTimer::timeout, this, [this] { Guarded([this] { RefreshGrid(); }); });
    FTmrExpand = new QTimer(this);
    FTmrExpand->setObjectName(QStringLiteral("tmrExpand"));
    // RefreshGrid starts this timer after loading, so sets open 250 ms after the rows have
    // arrived.
    FTmrExpand->setInterval(250);
    FTmrExpand->setSingleShot(true);
    connect(FTmrExpand, &QTimer::timeout, this, [this] { ExpandSets(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FBtnAddSet);
    buttons->addWidget(FBtnDeleteSet);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(FGrid, 1);
    resize(460, 320);
}

void TFormItemCAttribValues::InitializeForm()
{
    FActAddSet->setText(QStringLiteral("Add Set"));
    FActDeleteSet->setText(QStringLiteral("Delete Set"));
    FBtnAddSet->setText(FActAddSet->text());
    FBtnDeleteSet->setText(FActDeleteSet->text());
    setSizeGripEnabled(true);
    UpdateActions();
}

void TFormItemCAttribValues::SetItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId,
    const QString& caption, bool readOnly)
{
    // Another item: nothing of the old one's expansion applies.
    if (itemId != FItemId || infoSvcs != FInfoSvcs) {
        // With FExpandAll set, the refresh below skips recording which rows of the old item are
        // open, and the new item shows all its sets opened. Setting the same item again leaves the
        // user's expansion in place.
        FExpandedSets.clear();
        FExpandAll = true;
    }
    FContext = context;
    FInfoSvcs = infoSvcs;
    FItemId = itemId;
    FCaption = caption;
    FReadOnly = readOnly;
    // The fields above must be set first, since RefreshGrid reads them.
    Guarded([this] { RefreshGrid(); });
}

void TFormItemCAttribValues::ScheduleRefresh()
{
    FTmrRefresh->start();
}

void TFormItemCAttribValues::ScheduleExpandAll()
{
    FExpandedSets.clear();
    FExpandAll = true;
    FTmrExpand->start();
}

void TFormItemCAttribValues::ExpandSets()
{
    FTmrExpand->stop();
    // A reload is still due and will start the expand timer again. Returning before the flag is
    // read keeps a request to expand all for the new rows.
    if (FTmrRefresh->isActive())
        return;
    // The flag is read and cleared in one step, so it serves one pass; later refreshes restore the
    // recorded sets instead.
    const bool all = std::exchange(FExpandAll, false);
    for (int row = 0; row < FModel.rowCount(); ++row) {
        const QModelIndex set = FModel.index(row, 0);
        // Sets are matched by id because a reload may move them to other rows. If only the second
        // of two sets was open, only that id is in the list, wherever its row now is.
        if (all || FExpandedSets.contains(set.data(TOxItemCAttribValuesModel::IdRole).toString()))
            FGrid->expand(set);
    }
}

bool TFormItemCAttribValues::IsReadOnly() const
{
    bool readOnly = FReadOnly;
    // The handler receives the form's own flag and may change it either way; its answer is final.
    if (OnQueryReadOnly)
        OnQueryReadOnly(const_cast<TFormItemCAttribValues*>(this), readOnly);
    return readOnly;
}

bool TFormItemCAttribValues::CanModify()
{
    // Checked when the action runs, and not only when the buttons are enabled, because the
    // handler's answer may have changed since.
    if (IsReadOnly()) {
        OxMessageDlg(GetLocalizedText(511, QStringLiteral("%s is marked read-only."))
                         .replace(QStringLiteral("%s"), QLatin1Char('"') + FCaption + QLatin1Char('"')),
            mtError, mbOK);
        return false;
    }
    // Without an item there is nothing to name in a message, so this refusal is silent.
    if (FItemId.isEmpty() || !FInfoSvcs)
        return false;
    const std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(FContext->GetSessionHandle(FInfoSvcs), FItemId);
    // A missing item is raised as an error and not answered with false; for AddSet and DeleteSet,
    // Guarded shows the message.
    if (!item)
        RaiseItemNotFound(TOxRQId { FInfoSvcs->GetRepositoryId(), FItemId });
    if (CheckItemAccess(item, 2))
        return true;
    // Works on a copy of the caption, as replace changes its string in place. Each ampersand is
    // doubled, so "A&B" is passed on as "A&&B"; an empty caption gives a general wording.
    const QString who = FCaption.isEmpty()
        ? GetLocalizedText(512, QStringLiteral("an item"))
        : QLatin1Char('"') + QString(FCaption).replace(QLatin1Char('&'), QStringLiteral("&&")) + QLatin1Char('"');
    OxMessageDlg(GetLocalizedText(509, QStringLiteral("You do not have the required access permission for %s"))
                     .replace(QStringLiteral("%s"), who),
        mtError, mbOK);
    return false;
}

void TFormItemCAttribValues::RefreshGrid()
{
    // This refresh answers any scheduled one, which would otherwise load the same rows a second
    // time.
    FTmrRefresh->stop();
    if (FItemId.isEmpty() || !FInfoSvcs) {
        FModel.Clear();
        setWindowTitle(QString());
        return;
    }
    QString title = FCaption;
    if (FReadOnly)
        title += QStringLiteral(" (") + GetLocalizedText(94, QStringLiteral("Read-only")) + QStringLiteral(")");
    setWindowTitle(title);
    // Recorded before Load replaces the rows. When everything is to be expanded anyway, the
    // current state is of no interest.
    if (!FExpandAll) {
        FExpandedSets.clear();
        for (int row = 0; row < FModel.rowCount(); ++row)
            if (FGrid->isExpanded(FModel.index(row, 0)))
                FExpandedSets << FModel.index(row, 0).data(TOxItemCAttribValuesModel::IdRole).toString();
    }
    // The model gets the combined answer of the flag and the handler, and gets it before it loads.
    FModel.SetReadOnly(IsReadOnly());
    FModel.Load(FContext, FInfoSvcs, FItemId);
    FTmrExpand->start();
    UpdateActions();
}

void TFormItemCAttribValues::SetShowSetHeaders(bool show)
{
    FShowSetHeaders = show;
    UpdateHeader();
}

void TFormItemCAttribValues::SetShowAttribHeaders(bool show)
{
    FShowAttribHeaders = show;
    UpdateHeader();
}

void TFormItemCAttribValues::UpdateHeader()
{
    // The tree has a single header for both kinds of caption, so it is hidden only when both are
    // off. With set headers on and attribute headers off it stays visible, and the model is told
    // not to show the value caption.
    FGrid->setHeaderHidden(!FShowSetHeaders && !FShowAttribHeaders);
    FModel.SetValueHeaderShown(FShowAttribHeaders);
}

void TFormItemCAttribValues::AddSet()
{
    // CanAddSet comes first, so the read-only and access messages appear only when adding would
    // otherwise be possible.
    if (!FModel.CanAddSet() || !CanModify())
        return;
    // Set types are read anew for each click, so the choice reflects the sets defined at that
    // moment.
    TOxCAttribSetTypesMgr sets(FContext, FInfoSvcs);
    sets.Load();
    const QStringList available = FModel.AvailableSetNames(sets);
    if (available.isEmpty()) {
        OxMessageDlg(
            GetLocalizedText(1500, QStringLiteral("There are no more available custom attribute sets to add.")),
            mtInformation, mbOK);
        return;
    }
    const QStringList picked = PickSetNames(this, available);
    if (picked.isEmpty())
        return;
    // Attribute types are loaded only once something is picked; a cancelled dialog costs no second
    // load.
    TOxCAttribTypesMgr types(FContext, FInfoSvcs);
    types.Load();
    FModel.AddSets(picked, sets, types);
    FGrid->expandAll();
}

void TFormItemCAttribValues::DeleteSet()
{
    QModelIndex current = FGrid->currentIndex();
    // The current row may be an attribute; its parent is the set to delete.
    if (current.isValid() && current.parent().isValid())
        current = current.parent();
    // The model is asked about the first column, whichever cell is current. With no current row
    // the index stays invalid and goes to CanDeleteSet as such.
    current = current.siblingAtColumn(0);
    if (!FModel.CanDeleteSet(current) || !CanModify())
        return;
    const QString question = GetLocalizedText(
        1499, QStringLiteral("Are you sure you want to delete all attributes from the set \"%s\" from this item?"))
                                 .replace(QStringLiteral("%s"), FModel.SetName(current));
    // Any answer but Yes, closing the dialog included, leaves the set alone.
    if (OxMessageDlg(question, mtConfirmation, TOxMsgDlgButtons(mbYes | mbNo)) != mrYes)
        return;
    FModel.DeleteSet(current);
}

void TFormItemCAttribValues::StoreAttributes()
{
    // An open editor hands its value over as it closes.
    FGrid->setCurrentIndex(QModelIndex());
    // Has its own handler because a failed store needs more than a message: the grid is reloaded,
    // so it shows what the repository holds and not the values that were refused. The reload runs
    // in Guarded since it can fail as well.
    try {
        FModel.Store();
    } catch (const Exception& e) {
        OxMessageDlg(e.Message(), mtError, mbOK);
        Guarded([this] { RefreshGrid(); });
    }
}

void TFormItemCAttribValues::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        OxMessageDlg(e.Message(), mtError, mbOK);
    } catch (const std::exception& e) {
        OxMessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
    }
    // Reached after a failure too, so the buttons match whatever state the action left behind.
    UpdateActions();
}

void TFormItemCAttribValues::UpdateActions()
{
    // Runs on each change of the current row as well as after guarded actions, so an
    // OnQueryReadOnly handler is called often and should be quick.
    const bool readOnly = IsReadOnly();
    FActAddSet->setEnabled(FModel.CanAddSet() && !readOnly);
    QModelIndex current = FGrid->currentIndex();
    // The same step up to the set row as in DeleteSet; the two must agree, or the button would be
    // enabled for a different row than the one deleted.
    if (current.isValid() && current.parent().isValid())
        current = current.parent();
    FActDeleteSet->setEnabled(FModel.CanDeleteSet(current.siblingAtColumn(0)) && !readOnly);
    FBtnAddSet->setEnabled(FActAddSet->isEnabled());
    FBtnDeleteSet->setEnabled(FActDeleteSet->isEnabled());
}
#include "moc_OxFormItemCAttribValues.cpp"
