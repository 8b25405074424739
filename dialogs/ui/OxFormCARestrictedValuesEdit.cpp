/*
 * Edits a list of permitted values of one type, entered one at a time through an input widget that
 * suits the type. The type passed to the constructor picks the widget in CreateEditor, and
 * EditorValue and ResetEditor later find out which widget it is by casting FEditor. A value goes
 * from the widget through EditorValue into FValues, and ShowList then redraws the list box from
 * FValues, which holds the real data. SetAddDefault moves the default button between Add and OK as
 * the user starts and finishes an entry. Callers load and read the values as comma text with
 * SetValues and GetValues.
 */
#include "OxFormCARestrictedValuesEdit.h"

#include "OxDateTime.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxLocalize.h"
#include "OxUCAttribTypesEdit.h"
#include "OxUCvCAttributes.h"
#include "OxUPrompt.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

// The date editors' first date stands for no date.
const QDate NoDate(1752, 9, 14);

} // namespace

TFormCARestrictedValuesEdit::TFormCARestrictedValuesEdit(QWidget* parent, quint8 valueType)
    : TFormOxDlgBase(parent)
    , FValues(std::make_unique<TOxCAttribValueList>(valueType))
{
    setObjectName(QStringLiteral("FormCARestrictedValuesEdit"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeading(Body(), layout, FTitle, FDescription);
    FNewLabel = new QLabel(Body());
    layout->addWidget(FNewLabel);
    auto* editorRow = new QHBoxLayout;
    editorRow->setObjectName(QStringLiteral("editorRow"));
    layout->addLayout(editorRow);
    auto* listRow = new QHBoxLayout;
    FList = new QListWidget(Body());
    FList->setObjectName(QStringLiteral("lbValues"));
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listRow->addWidget(FList, 1);
    auto* side = new QVBoxLayout;
    FAdd = new QPushButton(Body());
    FAdd->setObjectName(QStringLiteral("btnAdd"));
    FDelete = new QPushButton(Body());
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    side->addWidget(FAdd);
    side->addWidget(FDelete);
    side->addStretch();
    listRow->addLayout(side);
    layout->addLayout(listRow, 1);
    // Both buttons start disabled: Add waits for an entry in the editor, Delete for a selected
    // row.
    FAdd->setEnabled(false);
    FDelete->setEnabled(false);
    connect(FAdd, &QPushButton::clicked, this, &TFormCARestrictedValuesEdit::AddClicked);
    connect(FDelete, &QPushButton::clicked, this, &TFormCARestrictedValuesEdit::DeleteClicked);
    connect(FList, &QListWidget::itemSelectionChanged, this,
        [this] { FDelete->setEnabled(!FList->selectedItems().isEmpty()); });
}

// FValues deletes its list here, where TOxCAttribValueList is a complete type.
TFormCARestrictedValuesEdit::~TFormCARestrictedValuesEdit() = default;

void TFormCARestrictedValuesEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(981, QStringLiteral("List Editor")));
    FTitle->setText(GetLocalizedText(982, QStringLiteral("Edit the List")));
    FDescription->setText(
        GetLocalizedText(983, QStringLiteral("Use this form to add new items to, or remove items from the list.")));
    FNewLabel->setText(GetLocalizedText(985, QStringLiteral("New Value:")));
    FAdd->setText(GetLocalizedText(5, QStringLiteral("&Add")));
    FDelete->setText(GetLocalizedText(7, QStringLiteral("&Delete")));
    FOkButton->setText(QStringLiteral("&OK"));
    FCancelButton->setText(QStringLiteral("&Cancel"));
    CreateEditor();
    resize(360, 340);
}

// Builds the one input widget for the value type and puts it into the row named editorRow. Meant
// to run once, as a second call would add another widget beside the first. Each widget's change
// signal makes Add ready.
void TFormCARestrictedValuesEdit::CreateEditor()
{
    const quint8 kind = FValues->ValueType() & OxCAttribValueTypeMask;
    QWidget* editor = nullptr;
    switch (kind) {
    case cavtBoolean: {
        auto* box = new QCheckBox(Body());
        // clicked comes only from the user, so the setChecked in ResetEditor does not make Add
        // ready again. The same holds for textEdited on the plain text line.
        connect(box, &QCheckBox::clicked, this, [this] { SetAddDefault(true); });
        editor = box;
        break;
    }
    case cavtInteger: {
        auto* spin = new QSpinBox(Body());
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        connect(spin, &QSpinBox::valueChanged, this, [this] { SetAddDefault(true); });
        editor = spin;
        break;
    }
    case cavtDateTime:
    case cavtDate:
    case cavtTime: {
        auto* edit = kind == cavtTime ? new QTimeEdit(Body()) : new QDateTimeEdit(Body());
        if (kind == cavtTime) {
            edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        } else {
            edit->setCalendarPopup(true);
            edit->setMinimumDate(NoDate);
            // The special text is shown at the minimum date, so the editor looks blank at NoDate.
            // It has to be a space because Qt takes an empty string as no special text at all.
            edit->setSpecialValueText(QStringLiteral(" "));
            edit->setDisplayFormat(kind == cavtDate ? QLocale().dateFormat(QLocale::ShortFormat)
                                                    : QLocale().dateTimeFormat(QLocale::ShortFormat));
            edit->setDate(NoDate);
        }
        // Connected after the initial setDate, so that setting up the editor does not count as an
        // entry.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { SetAddDefault(true); });
        editor = edit;
        break;
    }
    case cavtFloat:
    case cavtMoney: {
        auto* spin = new QDoubleSpinBox(Body());
        spin->setRange(-1e15, 1e15);
        spin->setDecimals(kind == cavtMoney ? 2 : 6);
        spin->setGroupSeparatorShown(kind == cavtMoney);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { SetAddDefault(true); });
        editor = spin;
        break;
    }
    default: {
        auto* line = new QLineEdit(Body());
        connect(line, &QLineEdit::textEdited, this, [this] { SetAddDefault(true); });
        editor = line;
        break;
    }
    }
    editor->setObjectName(QStringLiteral("edValue"));
    editor->installEventFilter(this);
    // A spin box or date editor holds an inner line edit that receives the mouse clicks on the
    // text, so it needs the filter too.
    for (QLineEdit* inner : editor->findChildren<QLineEdit*>())
        inner->installEventFilter(this);
    auto* row = Body()->findChild<QHBoxLayout*>(QStringLiteral("editorRow"));
    row->addWidget(editor, 1);
    setTabOrder(editor, FList);
    FEditor = editor;
    editor->setFocus();
    // A Boolean needs no typing: Add is ready while the list is empty.
    if (kind == cavtBoolean && FValues->Values().isEmpty())
        SetAddDefault(true);
}

// Enter in the editor adds the value, and returning true keeps the key from pressing the dialog's
// default button. A mouse press makes Add ready even without a change: a number editor already
// showing 0 sends no valueChanged, yet 0 may be the value wanted.
bool TFormCARestrictedValuesEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            AddClicked();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        SetAddDefault(true);
    }
    return TFormOxDlgBase::eventFilter(watched, event);
}

// Add and OK trade the default role, so exactly one of them is marked as default after each call.
// Turning it off also disables Add.
void TFormCARestrictedValuesEdit::SetAddDefault(bool on)
{
    FAdd->setEnabled(on);
    FAdd->setDefault(on);
    FOkButton->setDefault(!on);
}

// Has three outcomes: false when the text is not acceptable, with enteredText set for the message;
// true with a null value when nothing was entered; true with a value otherwise. An empty text line
// or a date left at NoDate gives the null value.
bool TFormCARestrictedValuesEdit::EditorValue(QVariant& value, QString& enteredText) const
{
    const quint8 kind = FValues->ValueType() & OxCAttribValueTypeMask;
    if (auto* box = qobject_cast<QCheckBox*>(FEditor)) {
        // An unchecked box is a real value, false, and not a missing one.
        value = box->isChecked();
        return true;
    }
    // This base class covers the integer, decimal, date and time editors. A lone "-" in the
    // integer editor, for example, is unfinished input and is refused here.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(FEditor)) {
        enteredText = spin->text();
        if (!spin->hasAcceptableInput())
            return false;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(FEditor))
        value = qint64(spin->value());
    else if (auto* edit = qobject_cast<QDateTimeEdit*>(FEditor)) {
        // Times all get the same fixed day, so that two values differ only by their time of day.
        // Midnight counts as a value, since a time editor has no blank state.
        if (kind == cavtTime)
            value = QVariant::fromValue(TOxDateTime::FromDate(QDate(1899, 12, 30), edit->time()));
        else if (edit->date() != NoDate)
            value = QVariant::fromValue(
                kind == cavtDate ? TOxDateTime::FromDate(edit->date()) : TOxDateTime::FromDateTime(edit->dateTime()));
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(FEditor))
        value = spin->value();
    else if (auto* line = qobject_cast<QLineEdit*>(FEditor)) {
        enteredText = line->text();
        if (!enteredText.isEmpty())
            value = enteredText;
    }
    return true;
}

void TFormCARestrictedValuesEdit::ResetEditor()
{
    if (auto* box = qobject_cast<QCheckBox*>(FEditor))
        box->setChecked(false);
    else if (auto* spin = qobject_cast<QSpinBox*>(FEditor))
        spin->setValue(0);
    else if (auto* edit = qobject_cast<QDateTimeEdit*>(FEditor)) {
        if ((FValues->ValueType() & OxCAttribValueTypeMask) == cavtTime)
            edit->setTime(QTime(0, 0));
        else
            edit->setDate(NoDate);
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(FEditor))
        spin->setValue(0);
    else if (auto* line = qobject_cast<QLineEdit*>(FEditor))
        line->clear();
}

// Runs for the Add button and for Enter in the editor. Refused input is reported and the editor
// cleared for another try; a null value is ignored without a message.
void TFormCARestrictedValuesEdit::AddClicked()
{
    QVariant value;
    QString entered;
    if (!EditorValue(value, entered)) {
        OxMessageDlg(GetLocalizedText(986, QStringLiteral("The value entered (%s) is not valid."))
                         .replace(QStringLiteral("%s"), entered),
            mtError, mbOK);
        ResetEditor();
        FEditor->setFocus();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(FEditor))
            spin->selectAll();
        return;
    }
    if (value.isNull())
        return;
    // The reset must come before SetAddDefault(false). After adding 5, setting the spin box back
    // to 0 fires valueChanged, which makes Add ready again; the next call then turns it off.
    ResetEditor();
    SetAddDefault(false);
    if (FValues->Add(value))
        ShowList();
}

void TFormCARestrictedValuesEdit::DeleteClicked()
{
    // Row numbers match value indexes because ShowList adds one item per value in order. They are
    // collected before anything is removed, so picking the first and third rows passes 0 and 2.
    QList<int> rows;
    for (int i = 0; i < FList->count(); ++i)
        if (FList->item(i)->isSelected())
            rows << i;
    FValues->Remove(rows);
    ShowList();
    // The rebuilt list has no selection, so there is nothing left to delete.
    FDelete->setEnabled(false);
}

void TFormCARestrictedValuesEdit::ShowList()
{
    FList->clear();
    for (int i = 0; i < FValues->Values().size(); ++i)
        FList->addItem(FValues->DisplayText(i));
}

void TFormCARestrictedValuesEdit::SetValues(const QString& commaText)
{
    FValues->SetValues(commaText);
    ShowList();
    // CreateEditor makes Add the default for a Boolean with an empty list. Once values are loaded
    // that no longer applies, and OK becomes the default again.
    if ((FValues->ValueType() & OxCAttribValueTypeMask) == cavtBoolean && !FValues->Values().isEmpty())
        SetAddDefault(false);
}

QString TFormCARestrictedValuesEdit::GetValues() const
{
    return FValues->GetValues();
}
#include "moc_OxFormCARestrictedValuesEdit.cpp"
