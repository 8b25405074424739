/*
 * Asks whether an operation covers just the selected items or their subfolders and children as
 * well, and hands the answer back as a bool. OxQueryApplyToChildItemsDialog creates the form, sets
 * its wording and operation text, runs it modally and reads the radio buttons after OK. The
 * constructor lays out widgets without captions; InitializeForm and SetPlural fill them in from
 * the localized texts. Both work from FPlural, so the wording comes out right whichever of them
 * runs first.
 */
#include "OxFormQueryApplyToChildItems.h"

#include "OxLocalize.h"
#include "OxUCmdHooks.h"
#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

TFormQueryApplyToChildItems::TFormQueryApplyToChildItems(QWidget* parent)
    : TFormOxBase(parent)
    , FIntro(new QLabel(this))
    , FOperation(new QLabel(this))
    , FQuestion(new QLabel(this))
    , FSelectionOnly(new QRadioButton(this))
    , FIncludeSubitems(new QRadioButton(this))
    , FOk(new QPushButton(this))
    , FCancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("FormQueryApplyToChildItems"));
    FOperation->setObjectName(QStringLiteral("lblOperation"));
    QFont bold = FOperation->font();
    bold.setBold(true);
    FOperation->setFont(bold);
    FQuestion->setObjectName(QStringLiteral("lblQuestion"));
    FSelectionOnly->setObjectName(QStringLiteral("rbSelectionOnly"));
    FIncludeSubitems->setObjectName(QStringLiteral("rbIncludeSubitems"));
    FOk->setObjectName(QStringLiteral("btnOk"));
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* layout = new QVBoxLayout(this);
    for (QWidget* widget :
        std::initializer_list<QWidget*> { FIntro, FOperation, FQuestion, FSelectionOnly, FIncludeSubitems })
        layout->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    layout->addLayout(buttons);
    FOk->setDefault(true);
    // Neither choice is checked at first, so the user has to answer before OK can be pressed;
    // Enter cannot accept a preset.
    FOk->setEnabled(false);
    // Checking one button unchecks the other, which fires toggled for both. That does no harm, as
    // the handlers only ever enable OK.
    connect(FSelectionOnly, &QRadioButton::toggled, this, [this] { FOk->setEnabled(true); });
    connect(FIncludeSubitems, &QRadioButton::toggled, this, [this] { FOk->setEnabled(true); });
    connect(FOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(FCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

// Repeats the wording for the stored FPlural, so a value set before this runs is kept.
void TFormQueryApplyToChildItems::InitializeForm()
{
    FIntro->setText(GetLocalizedText(1788, QStringLiteral("You have chosen the following operation:")));
    FOk->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancel->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    SetPlural(FPlural);
}

// Swaps the question and both choices together so that they agree in number: true takes texts
// 1790, 1792 and 1794, false takes 1789, 1791 and 1793.
void TFormQueryApplyToChildItems::SetPlural(bool plural)
{
    FPlural = plural;
    if (plural) {
        FQuestion->setText(GetLocalizedText(1790,
            QStringLiteral("Do you want this operation to apply to the selected items only,\r\nor do you want to "
                           "include all subfolders and child items too?")));
        FSelectionOnly->setText(GetLocalizedText(1792, QStringLiteral("Apply operation to these items only")));
        FIncludeSubitems->setText(
            GetLocalizedText(1794, QStringLiteral("Apply operation to these items and all subfolders and items")));
    } else {
        FQuestion->setText(GetLocalizedText(1789,
            QStringLiteral("Do you want this operation to apply to the selected item only,\r\nor do you want to "
                           "include all subfolders and child items too?")));
        FSelectionOnly->setText(GetLocalizedText(1791, QStringLiteral("Apply operation to this item only")));
        FIncludeSubitems->setText(
            GetLocalizedText(1793, QStringLiteral("Apply operation to this item and all subfolders and items")));
    }
}

void TFormQueryApplyToChildItems::SetOperationText(const QString& text)
{
    // A label takes no accelerator, so the text shows as it stands; the
    // window title names the operation as well.
    FOperation->setText(text);
    setWindowTitle(text);
}

// Also false while nothing is chosen, so the answer means something only after OK.
bool TFormQueryApplyToChildItems::GetIncludeSubitems() const
{
    return FIncludeSubitems->isChecked();
}

// On cancel includeChildren keeps the caller's value, so callers must test the result before using
// it.
bool OxQueryApplyToChildItemsDialog(const QString& operation, bool plural, bool& includeChildren)
{
    // The hook may be unset or return something that is not a widget; the form then has no owner.
    QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    std::unique_ptr<TFormQueryApplyToChildItems> form(TFormOxBase::Create<TFormQueryApplyToChildItems>(owner));
    form->SetPlural(plural);
    form->SetOperationText(operation);
    if (form->ShowModal() != mrOk)
        return false;
    includeChildren = form->GetIncludeSubitems();
    return true;
}
#include "moc_OxFormQueryApplyToChildItems.cpp"
