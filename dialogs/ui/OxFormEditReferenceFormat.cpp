/*
 * Edits the fields of a citation format through a grid. Grid row n stands for field n of FFormat,
 * and both must stay in step. FillGrid and FillRow copy fields into cells; CellChanged takes an
 * edited cell back into its field at once, without waiting for OK; DrawPreview then renders the
 * result. FFilling is set while code writes cells, so that those writes are not taken for user
 * edits. Adding, deleting and moving change FFormat first and then refresh the grid from it. The
 * name and the active flag stay in their widgets and are not written to FFormat here.
 */
#include "OxFormEditReferenceFormat.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUPrompt.h"
#include "OxUReferenceManager.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Has a bit set above the 24 colour bits, so no "#RRGGBB" text can yield it: ColorFromText gives
// at most 0x00FFFFFF for those.
constexpr qint32 DefaultColor = 0x20000000;

// Red sits in the lowest byte of the number and blue in the third, so the bytes are printed from
// the lowest up: 0x000080 gives "#800000".
QString ColorText(qint32 color)
{
    if (color == DefaultColor)
        return QStringLiteral("Default");
    const quint32 c = quint32(color);
    return QString::asprintf("#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// "Default" or "#RRGGBB"; false for anything else.
bool ColorFromText(const QString& text, qint32& color)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0) {
        color = DefaultColor;
        return true;
    }
    // Stays false when the text lacks the "#" or is not seven characters long, because toUInt does
    // not run then. In that case color keeps the caller's value.
    bool ok = false;
    const uint rgb = t.startsWith(QLatin1Char('#')) && t.size() == 7 ? t.mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        return false;
    // Swaps the red and blue bytes and leaves green in place, the reverse of ColorText: "#FF8000"
    // is read as 0xFF8000 and stored as 0x0080FF.
    color = qint32(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
    return true;
}

// The drop-downs of the type, colour, size and font cells.
class TFieldDelegate : public QStyledItemDelegate {
public:
    TFieldDelegate(QStringList typeNames, QObject* parent)
        : QStyledItemDelegate(parent)
        , FTypeNames(std::move(typeNames))
    {
    }

    // Picks the editor by column. The type list is closed, while colour and size also accept typed
    // text, which CellChanged has to check. The remaining columns get the standard editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        switch (index.column()) {
        case TFormEditReferenceFormat::ColType: {
            auto* box = new QComboBox(parent);
            box->addItems(FTypeNames);
            return box;
        }
        case TFormEditReferenceFormat::ColColor: {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->addItems({ QStringLiteral("Default"), QStringLiteral("#000000"), QStringLiteral("#800000"),
                QStringLiteral("#008000"), QStringLiteral("#000080"), QStringLiteral("#808080"),
                QStringLiteral("#FF0000"), QStringLiteral("#0000FF") });
            return box;
        }
        case TFormEditReferenceFormat::ColFontSize: {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            for (int size : { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 })
                box->addItem(QString::number(size));
            return box;
        }
        case TFormEditReferenceFormat::ColFontName:
            return new QFontComboBox(parent);
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // QFontComboBox derives from QComboBox, so this branch serves the font column too.
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            const QString text = index.data().toString();
            const int at = box->findText(text);
            // A value missing from the list, such as size 13, is put in the edit line so that
            // opening the editor does not replace it with a list entry.
            if (at >= 0)
                box->setCurrentIndex(at);
            else if (box->isEditable())
                box->setEditText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Writing to the model fires itemChanged, which is how a choice made in a drop-down
            // reaches CellChanged.
            model->setData(index, box->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    QStringList FTypeNames;
};

} // namespace

// The position of a name in FTypeNames is the field type number: FillRow looks the name up by type
// and CellChanged finds the type by name. The delegate must therefore offer the same list.
TFormEditReferenceFormat::TFormEditReferenceFormat(TOxReferenceManager& manager, QWidget* parent)
    : TFormOxDlgBase(parent)
    , FManager(manager)
    , FFormat(TOxReferenceManager::NewPrivateFormat())
    , FTypeNames(OxReferenceFieldTypeNames())
    , FName(new QLineEdit(this))
    , FActive(new QCheckBox(this))
    , FGrid(new QTableWidget(0, ColumnCount, this))
    , FNew(new QPushButton(this))
    , FDelete(new QPushButton(this))
    , FUp(new QPushButton(QStringLiteral("\u25B2"), this))
    , FDown(new QPushButton(QStringLiteral("\u25BC"), this))
    , FPreview(new QTextEdit(this))
{
    setObjectName(QStringLiteral("FormEditReferenceFormat"));
    FName->setObjectName(QStringLiteral("edFormatName"));
    FActive->setObjectName(QStringLiteral("chkActive"));
    FGrid->setObjectName(QStringLiteral("tvFields"));
    FNew->setObjectName(QStringLiteral("btnNew"));
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    FUp->setObjectName(QStringLiteral("btnMoveUp"));
    FDown->setObjectName(QStringLiteral("btnMoveDown"));
    FPreview->setObjectName(QStringLiteral("richEdit"));
    FPreview->setReadOnly(true);

    auto* title = new QLabel(GetLocalizedText(825, QStringLiteral("Reference Format Designer")), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    auto* description = new QLabel(GetLocalizedText(826,
                                       QStringLiteral("Use this form to design the layout and appearance of the "
                                                      "various fields that make up the reference/citation format.")),
        this);
    description->setWordWrap(true);
    FActive->setText(GetLocalizedText(831, QStringLiteral("Active (use as default format)")));
    FNew->setText(GetLocalizedText(827, QStringLiteral("&New")));
    FDelete->setText(GetLocalizedText(828, QStringLiteral("&Delete")));
    FUp->setToolTip(GetLocalizedText(829, QStringLiteral("Move selection up")));
    FDown->setToolTip(GetLocalizedText(830, QStringLiteral("Move selection down")));

    FGrid->setHorizontalHeaderLabels({ QStringLiteral("Id"), QStringLiteral("Name"),
        GetLocalizedText(833, QStringLiteral("Type")), GetLocalizedText(834, QStringLiteral("Format String")),
        GetLocalizedText(835, QStringLiteral("Date Format")), GetLocalizedText(836, QStringLiteral("Color")),
        GetLocalizedText(837, QStringLiteral("FontSize")), GetLocalizedText(838, QStringLiteral("FontName")),
        GetLocalizedText(839, QStringLiteral("B")), GetLocalizedText(840, QStringLiteral("I")),
        GetLocalizedText(841, QStringLiteral("U")), GetLocalizedText(842, QStringLiteral("S")) });
    // Id and name are filled by FillRow but not shown; CellChanged ignores both columns.
    FGrid->setColumnHidden(ColId, true);
    FGrid->setColumnHidden(ColName, true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->verticalHeader()->hide();
    // setItemDelegate does not take ownership, so the grid is also made the parent and deletes the
    // delegate.
    FGrid->setItemDelegate(new TFieldDelegate(FTypeNames, FGrid));
    FGrid->setColumnWidth(ColType, 130);
    FGrid->setColumnWidth(ColFormatString, 170);
    FGrid->setColumnWidth(ColDateFormat, 110);
    FGrid->setColumnWidth(ColColor, 80);
    FGrid->setColumnWidth(ColFontSize, 70);
    FGrid->setColumnWidth(ColFontName, 130);
    for (int column : { ColBold, ColItalic, ColUnderline, ColStrikeOut })
        FGrid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(title);
    layout->addWidget(description);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(GetLocalizedText(832, QStringLiteral("Format Name:")), this));
    nameRow->addWidget(FName, 1);
    nameRow->addWidget(FActive);
    layout->addLayout(nameRow);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(FGrid, 1);
    auto* side = new QVBoxLayout;
    for (QPushButton* button : { FNew, FDelete, FUp, FDown })
        side->addWidget(button);
    side->addStretch();
    gridRow->addLayout(side);
    layout->addLayout(gridRow, 2);
    layout->addWidget(new QLabel(QStringLiteral("Preview:"), this));
    layout->addWidget(FPreview, 1);
    FOkButton->setText(QStringLiteral("&OK"));
    resize(920, 520);

    connect(FNew, &QPushButton::clicked, this, &TFormEditReferenceFormat::NewField);
    connect(FDelete, &QPushButton::clicked, this, &TFormEditReferenceFormat::DeleteFields);
    connect(FUp, &QPushButton::clicked, this, &TFormEditReferenceFormat::MoveUp);
    connect(FDown, &QPushButton::clicked, this, &TFormEditReferenceFormat::MoveDown);
    connect(FGrid, &QTableWidget::itemChanged, this, &TFormEditReferenceFormat::CellChanged);
    connect(FGrid, &QTableWidget::itemSelectionChanged, this, &TFormEditReferenceFormat::UpdateButtons);
    // textEdited fires for typing but not for setText, so SetFormatName and the trimming in
    // OnValidate do not bring up this message.
    connect(FName, &QLineEdit::textEdited, this, [](const QString& text) {
        if (TrimText(text).isEmpty())
            OxMessageDlg(GetLocalizedText(849, QStringLiteral("The format name may not be blank.")), mtError, mbOK);
    });

    // Reads the name and FFormat as they are at this moment. Both have to be set before it runs,
    // since later calls to SetFormatName do not touch the title and changes made directly to
    // FFormat do not show in the grid.
    DlgConfig()->OnInitialize = [this](QObject*) {
        const QString name = GetFormatName();
        setWindowTitle(name.isEmpty() ? GetLocalizedText(851, QStringLiteral("New Format")) : name);
        FillGrid();
        DrawPreview();
    };
    // Puts the trimmed name back into the edit before testing it, so a name of blanks only is
    // refused and an accepted one shows without outer blanks.
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        FName->setText(GetFormatName());
        allow = !FName->text().isEmpty();
        if (!allow)
            OxMessageDlg(GetLocalizedText(849, QStringLiteral("The format name may not be blank.")), mtError, mbOK);
    };
}

TFormEditReferenceFormat::~TFormEditReferenceFormat() = default;

void TFormEditReferenceFormat::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(825, QStringLiteral("Reference Format Designer")));
}

// The format object offers its fields through a second interface. The cast is to a reference, so
// an object without that interface raises std::bad_cast instead of giving null.
IOxCvReferenceFormatItem& TFormEditReferenceFormat::Fields() const
{
    return dynamic_cast<IOxCvReferenceFormatItem&>(*FFormat);
}

QString TFormEditReferenceFormat::GetFormatName() const
{
    return TrimText(FName->text());
}

void TFormEditReferenceFormat::SetFormatName(const QString& name)
{
    FName->setText(name);
}

bool TFormEditReferenceFormat::GetActive() const
{
    return FActive->isChecked();
}

void TFormEditReferenceFormat::SetActive(bool active)
{
    FActive->setChecked(active);
}

// Rebuilds all rows from FFormat. The buttons are updated last because their state depends on the
// new row count.
void TFormEditReferenceFormat::FillGrid()
{
    FFilling = true;
    FGrid->setRowCount(Fields().GetFieldCount());
    for (int row = 0; row < FGrid->rowCount(); ++row)
        FillRow(row);
    FFilling = false;
    UpdateButtons();
}

// Also serves to undo a rejected entry, since it shows again what the field still holds. The row
// must have a field, as the result of GetField is used unchecked.
void TFormEditReferenceFormat::FillRow(int row)
{
    // The earlier state is put back at the end instead of false, so that a call from within
    // FillGrid or NewField does not end their guard too early.
    const bool filling = FFilling;
    FFilling = true;
    TOxReferenceFormatField& field = *Fields().GetField(row);
    const TOxReferenceFormatTextAttributes a = field.GetTextAttributes();
    // Each call puts a new item in the cell, and QTableWidget deletes the one it replaces. Item
    // pointers taken from this row before FillRow are invalid afterwards.
    const auto set = [this, row](int column, const QString& text) {
        auto* cell = new QTableWidgetItem(text);
        FGrid->setItem(row, column, cell);
        return cell;
    };
    set(ColId, QString::number(field.FieldId));
    set(ColName, field.GetFieldName());
    set(ColType, FTypeNames.value(field.GetFieldType()));
    set(ColFormatString, field.GetFormatString());
    set(ColDateFormat, field.GetDateFormat());
    set(ColColor, ColorText(a.Color));
    set(ColFontSize, QString::number(a.FontSize));
    set(ColFontName, a.FontName);
    // Listed in the order of the columns from ColBold to ColStrikeOut, because the loop pairs
    // bits[i] with column ColBold + i.
    const int bits[] = { OxRefFontStyleBold, OxRefFontStyleItalic, OxRefFontStyleUnderline, OxRefFontStyleStrikeOut };
    for (int i = 0; i < 4; ++i) {
        QTableWidgetItem* cell = set(ColBold + i, QString());
        // Without ItemIsEditable the cell opens no text editor and only its tick can be changed.
        cell->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cell->setCheckState((a.FontStyle & bits[i]) ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = filling;
}

// Handles user edits only; writes made under FFilling return here. A valid entry goes into the
// field, while an unknown type, a bad format string or an unreadable colour makes FillRow show the
// old value again.
void TFormEditReferenceFormat::CellChanged(QTableWidgetItem* cell)
{
    if (FFilling || !cell)
        return;
    const int row = cell->row();
    if (row < 0 || row >= Fields().GetFieldCount())
        return;
    TOxReferenceFormatField& field = *Fields().GetField(row);
    // A working copy: the cases below change it, and it is compared with the field after the
    // switch to see whether anything has to be stored.
    TOxReferenceFormatTextAttributes a = field.GetTextAttributes();
    const QString text = cell->text();
    switch (cell->column()) {
    case ColType: {
        const int type = int(FTypeNames.indexOf(text));
        if (type >= 0)
            field.SetFieldType(quint8(type));
        else
            FillRow(row);
        break;
    }
    case ColFormatString:
        // A change to this column that arrives while another is still being handled, for instance
        // with the error message open, is dropped.
        if (FInFormatString)
            return;
        FInFormatString = true;
        // The check comes before the setter, so a string that fails it never reaches the field or
        // the preview.
        if (TOxReferenceManager::IsValidFormatString(text)) {
            field.SetFormatString(text);
        } else {
            OxMessageDlg(
                GetLocalizedText(812, QStringLiteral("Invalid format string")) + QStringLiteral(": ") + text, mtError,
                mbOK);
            FillRow(row);
        }
        FInFormatString = false;
        break;
    case ColDateFormat:
        field.SetDateFormat(text);
        break;
    case ColColor:
        if (!ColorFromText(text, a.Color))
            FillRow(row);
        break;
    case ColFontSize: {
        bool ok = false;
        const int size = text.trimmed().toInt(&ok);
        a.FontSize = ok ? size : 10;
        if (!ok)
            FillRow(row);
        break;
    }
    case ColFontName:
        a.FontName = text;
        break;
    case ColBold:
    case ColItalic:
    case ColUnderline:
    case ColStrikeOut: {
        // Bold gives 1, italic 2, underline 4 and strike-out 8, which must agree with the
        // OxRefFontStyle constants used in FillRow. Unticking underline in style 5 gives 5 & ~4 =
        // 1, leaving bold.
        const int bit = 1 << (cell->column() - ColBold);
        a.FontStyle = cell->checkState() == Qt::Checked ? (a.FontStyle | bit) : (a.FontStyle & ~bit);
        break;
    }
    default:
        return;
    }
    // Colour, size, font and style are the field's own: the copy's
    // modified time is stamped by the setters of type and strings only.
    if (!(a == field.GetTextAttributes())) {
        const bool filling = FFilling;
        FFilling = true;
        // SetValues takes the whole field, so everything except the four attributes is passed back
        // as the field now holds it.
        field.SetValues(field.FieldId, field.GetIndex(), field.GetFieldName(), field.GetFieldType(),
            field.GetFormatString(), field.GetDateFormat(), a.Color, a.FontSize, a.FontName, a.FontStyle);
        if (cell->column() == ColFontSize)
            FGrid->item(row, ColFontSize)->setText(QString::number(a.FontSize));
        FFilling = filling;
    }
    DrawPreview();
}

// Sorted because the selection model promises no order, while the callers take first() and last()
// as the topmost and lowest row and move fields in sequence.
QList<int> TFormEditReferenceFormat::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Up is off as soon as the top row is part of the selection, and Down likewise for the bottom row,
// matching the early returns in MoveUp and MoveDown.
void TFormEditReferenceFormat::UpdateButtons()
{
    const QList<int> rows = SelectedRows();
    FDelete->setEnabled(!rows.isEmpty());
    FUp->setEnabled(!rows.isEmpty() && rows.first() > 0);
    FDown->setEnabled(!rows.isEmpty() && rows.last() < FGrid->rowCount() - 1);
}

void TFormEditReferenceFormat::NewField()
{
    auto field = std::make_unique<TOxReferenceFormatField>();
    // The count before adding is the position of the new last field, and so also its grid row.
    const int index = Fields().GetFieldCount();
    field->SetValues(0, index, QString(), 0, QStringLiteral("%s "), QString(), DefaultColor, 10,
        QStringLiteral("MS Sans Serif"), 0);
    // Must come before FillRow, which reads the field back from the format. Ownership passes to
    // the format, and the local pointer is null from here on.
    Fields().AddField(std::move(field));
    // Covers insertRow as well as the filling, so CellChanged stays out until the row is complete.
    FFilling = true;
    FGrid->insertRow(index);
    FillRow(index);
    FFilling = false;
    FGrid->clearSelection();
    FGrid->setCurrentCell(index, ColType);
    FGrid->selectRow(index);
    DrawPreview();
}

// Does nothing without a selection, or unless the question is answered with Yes.
void TFormEditReferenceFormat::DeleteFields()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (OxMessageDlg(GetLocalizedText(850, QStringLiteral("Are you you want to delete the selected field(s)?")),
            mtConfirmation, mbYes | mbNo)
        != mrYes)
        return;
    // From the last, so that the positions taken first stay right.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        Fields().DeleteField(*it);
    Fields().RenumberFields(false);
    FillGrid();
    DrawPreview();
}

// Moves the selected fields up by one as a group, gaps between them included. If the top row is
// selected nothing moves, so the group keeps its shape.
void TFormEditReferenceFormat::MoveUp()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty() || rows.first() == 0)
        return;
    // Goes from the top so that each field steps into a place already cleared. With A B C D and
    // rows 2 and 3 selected, C moves to 1 and then D to 2, giving A C D B; the other order would
    // move D twice.
    for (int row : rows)
        Fields().MoveField(row, row - 1);
    FillGrid();
    // The selection belongs to positions, not fields, so it is set anew one row higher. The Select
    // flag adds each row to those already chosen, which keeps a multiple selection.
    FGrid->clearSelection();
    for (int row : rows)
        FGrid->selectionModel()->select(
            FGrid->model()->index(row - 1, ColType), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    DrawPreview();
}

// The mirror of MoveUp: it stops if the last row is selected and works from the bottom. With A B C
// D and rows 1 and 2 selected, C goes to 3 and B to 2, giving A D B C with rows 2 and 3 selected.
void TFormEditReferenceFormat::MoveDown()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty() || rows.last() >= FGrid->rowCount() - 1)
        return;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        Fields().MoveField(*it, *it + 1);
    FillGrid();
    FGrid->clearSelection();
    for (int row : rows)
        FGrid->selectionModel()->select(
            FGrid->model()->index(row + 1, ColType), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    DrawPreview();
}

// Renders FFormat as it stands with fixed sample data, except for one time that is the current
// moment.
void TFormEditReferenceFormat::DrawPreview()
{
    FPreview->clear();
    // This runs from signal handlers, and Qt does not support exceptions passing through them, so
    // a rendering error is shown as a message and the dialog stays usable.
    try {
        QTextCursor cursor(FPreview->document());
        FManager.RenderCitation(cursor, FFormat, QStringLiteral("Doe, Jane"),
            QStringLiteral("A History of Reading Rooms"), TOxDateTime::FromDate(QDate(1865, 12, 31), QTime(12, 0)),
            NowUtc(), QStringLiteral("https://www.example.org/reading-rooms"), true);
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

#include "moc_OxFormEditReferenceFormat.cpp"
