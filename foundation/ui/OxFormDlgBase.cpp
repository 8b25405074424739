/*
 * Builds the frame of a dialog, with pages or a plain body above a row of buttons, and passes each
 * user action to the TOxDlgConfig it owns. Every showing that the program starts resets the cancel
 * and page state and initialises the config. After that the config's answers decide whether OK,
 * Cancel or the close box may end the dialog and whether a page change stands.
 */
#include "OxFormDlgBase.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUPrompt.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

TFormOxDlgBase::TFormOxDlgBase(QWidget* parent, bool withPages, bool withApply)
    : TFormOxBase(parent)
    , FDlgConfig(new TOxDlgConfig(this))
{
    FDlgConfig->setObjectName(QStringLiteral("DlgConfig"));
    auto* layout = new QVBoxLayout(this);
    if (withPages) {
        FPages = new QTabWidget(this);
        FPages->setObjectName(QStringLiteral("pcMain"));
        layout->addWidget(FPages, 1);
        // Connected before a derived form can add tabs, so FCurrentPage follows from the first tab
        // on.
        connect(FPages, &QTabWidget::currentChanged, this, &TFormOxDlgBase::PageChanged);
    } else {
        FBody = new QWidget(this);
        FBody->setObjectName(QStringLiteral("pnlBody"));
        layout->addWidget(FBody, 1);
    }
    auto* buttons = new QDialogButtonBox(this);
    FOkButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    FOkButton->setObjectName(QStringLiteral("btnOK"));
    FOkButton->setDefault(true);
    FCancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    if (withApply) {
        FApplyButton = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
        FApplyButton->setObjectName(QStringLiteral("btnApply"));
        connect(FApplyButton, &QPushButton::clicked, this, &TFormOxDlgBase::ApplyClicked);
    }
    FHelpButton = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    FHelpButton->setObjectName(QStringLiteral("btnHelp"));
    layout->addWidget(buttons);
    // The buttons are wired one by one: the button box's own accepted and
    // rejected would close the dialog before the protocol has spoken.
    connect(FOkButton, &QPushButton::clicked, this, &TFormOxDlgBase::OkClicked);
    connect(FCancelButton, &QPushButton::clicked, this, &TFormOxDlgBase::CancelClicked);
    connect(FHelpButton, &QPushButton::clicked, this, &TFormOxDlgBase::HelpClicked);
}

void TFormOxDlgBase::InitializeForm()
{
    FCancelButton->setText(GetLocalizedText(3, FCancelButton->text()));
}

void TFormOxDlgBase::SetApplyEnabled(bool enabled)
{
    // The button exists only in a dialog made with withApply, so forms may call this in either
    // case.
    if (FApplyButton)
        FApplyButton->setEnabled(enabled);
}

void TFormOxDlgBase::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimized window is
    // restored. Initialising again then would start the dialog over in the middle of its use.
    if (event->spontaneous())
        return;
    FHelpButton->setVisible(FDlgConfig->HelpVisible());
    FCancelled = false;
    FCurrentPage = FPages ? FPages->currentIndex() : -1;
    FDlgConfig->Initialize(this);
    // Comes after Initialize, because filling the controls can count as a value change and enable
    // Apply.
    SetApplyEnabled(false);
}

void TFormOxDlgBase::OkClicked()
{
    // A refused Accept leaves the dialog open with no result set.
    if (FDlgConfig->Accept(this))
        SetModalResult(mrOk);
}

void TFormOxDlgBase::ApplyClicked()
{
    FDlgConfig->Apply(this);
    SetApplyEnabled(false);
    setFocus();
}

void TFormOxDlgBase::CancelClicked()
{
    if (!FDlgConfig->ConfirmCancel(this))
        return;
    // SetModalResult goes to done() and not through reject(), so the Cancel button asks
    // ConfirmCancel alone and the user is not asked a second time by CloseQuery.
    FCancelled = true;
    SetModalResult(mrCancel);
}

// Escape and the close box arrive here without passing CancelClicked, so the config is asked
// before the base may end the form.
void TFormOxDlgBase::reject()
{
    if (!FDlgConfig->CloseQuery(this, mrCancel, FCancelled))
        return;
    TFormOxBase::reject();
}

void TFormOxDlgBase::HelpClicked()
{
    // Page -1 stands for a dialog without pages.
    FDlgConfig->Help(this, FPages ? FPages->currentIndex() : -1);
}

void TFormOxDlgBase::PageChanged(int page)
{
    // Switching back emits currentChanged again. If a change from page 0 to 2 is refused,
    // setCurrentIndex(0) re-enters here with page 0; the flag stops that from being asked as a new
    // change, and FCurrentPage stays 0.
    if (FRevertingPage)
        return;
    // A tab widget has already switched when it tells: a refused change is
    // switched back.
    if (FCurrentPage >= 0 && !FDlgConfig->PageChanging(this, FCurrentPage, page)) {
        FRevertingPage = true;
        FPages->setCurrentIndex(FCurrentPage);
        FRevertingPage = false;
        return;
    }
    FCurrentPage = page;
}
#include "moc_OxFormDlgBase.cpp"
