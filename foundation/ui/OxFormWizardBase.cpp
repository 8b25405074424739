/*
 * Builds a frame with a stack of pages and a row of five buttons, and puts the decisions behind
 * them to the TOxDlgConfig made in the constructor. Back and Next go through GoToPage, which asks
 * PageChanging before it switches the stack. Finish sets mrOk only after Accept agrees, and Cancel
 * sets mrCancel only after ConfirmCancel does. PageShown works out the frame's title and the
 * enabled buttons afresh, so it has to follow whatever changes the current page or the number of
 * pages.
 */
#include "OxFormWizardBase.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUPrompt.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QPushButton* AddButton(QHBoxLayout* row, QWidget* parent, const QString& caption, const char* name)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    return button;
}

} // namespace

TFormOxWizardBase::TFormOxWizardBase(QWidget* parent)
    : TFormOxBase(parent)
    , FDlgConfig(new TOxDlgConfig(this))
{
    FDlgConfig->setObjectName(QStringLiteral("DlgConfig"));
    auto* layout = new QVBoxLayout(this);
    FFrame = new QGroupBox(this);
    FFrame->setObjectName(QStringLiteral("gbFrame"));
    auto* frameLayout = new QVBoxLayout(FFrame);
    FPages = new QStackedWidget(FFrame);
    FPages->setObjectName(QStringLiteral("pcWizard"));
    frameLayout->addWidget(FPages);
    layout->addWidget(FFrame, 1);

    auto* row = new QHBoxLayout;
    FHelpButton = AddButton(row, this, QStringLiteral("&Help"), "btnHelp");
    row->addStretch(1);
    FBackButton = AddButton(row, this, QStringLiteral("< &Back"), "btnBack");
    FNextButton = AddButton(row, this, QStringLiteral("&Next >"), "btnNext");
    FFinishButton = AddButton(row, this, QStringLiteral("&Finish"), "btnFinish");
    FCancelButton = AddButton(row, this, QStringLiteral("Cancel"), "btnCancel");
    layout->addLayout(row);

    connect(FBackButton, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage() - 1); });
    connect(FNextButton, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage() + 1); });
    connect(FFinishButton, &QPushButton::clicked, this, [this] {
        if (FDlgConfig->Accept(this))
            SetModalResult(mrOk);
    });
    connect(FCancelButton, &QPushButton::clicked, this, [this] {
        if (!FDlgConfig->ConfirmCancel(this))
            return;
        // Set before the modal result, so that a reject() that follows passes CloseQuery the news
        // that the user has already confirmed.
        FCancelled = true;
        SetModalResult(mrCancel);
    });
    connect(FHelpButton, &QPushButton::clicked, this, [this] { FDlgConfig->Help(this, CurrentPage()); });
}

void TFormOxWizardBase::InitializeForm()
{
    FCancelButton->setText(GetLocalizedText(3, FCancelButton->text()));
}

// The stack makes its first page current by itself. PageShown runs for later pages too, because a
// larger count changes the title and can enable Next.
int TFormOxWizardBase::AddPage(QWidget* page)
{
    const int index = FPages->addWidget(page);
    PageShown();
    return index;
}

int TFormOxWizardBase::CurrentPage() const
{
    return FPages->currentIndex();
}

int TFormOxWizardBase::PageCount() const
{
    return FPages->count();
}

// The range check also covers the button handlers, which pass -1 or PageCount() at the ends.
// Asking for the current page answers false without raising the page-changing event.
bool TFormOxWizardBase::GoToPage(int page)
{
    if (page < 0 || page >= PageCount() || page == CurrentPage())
        return false;
    if (!FDlgConfig->PageChanging(this, CurrentPage(), page))
        return false;
    FPages->setCurrentIndex(page);
    PageShown();
    return true;
}

// shownPage counts the pages in use before the current one, so it starts at 0. With four pages,
// page 1 out of use and page 2 current, PageCaption gets 1 and 3. The current page counts even if
// PageInUse denies it. With no pages the index is -1 and both Back and Next are disabled.
void TFormOxWizardBase::PageShown()
{
    const int page = CurrentPage();
    const int count = PageCount();
    int shownPage = 0;
    int shownCount = 0;
    for (int i = 0; i < count; ++i) {
        if (i == page || PageInUse(i)) {
            if (i < page)
                ++shownPage;
            ++shownCount;
        }
    }
    FFrame->setTitle(FDlgConfig->PageCaption(shownPage, shownCount));
    // The buttons go by real stack positions, not by the shown numbers.
    FBackButton->setEnabled(page > 0);
    FNextButton->setEnabled(page < count - 1);
    FFinishButton->setEnabled(FDlgConfig->FinishEnabled(page, count));
}

void TFormOxWizardBase::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing. It must
    // not run Initialize again or forget a confirmed cancel.
    if (event->spontaneous())
        return;
    FHelpButton->setVisible(FDlgConfig->HelpVisible());
    FCancelled = false;
    FDlgConfig->Initialize(this);
    // Comes after Initialize, so that the title and buttons reflect whatever state that left.
    PageShown();
}

// FCancelled tells CloseQuery whether the Cancel button has already had its confirmation. A
// refusal returns before the base class can close the form.
void TFormOxWizardBase::reject()
{
    if (!FDlgConfig->CloseQuery(this, mrCancel, FCancelled))
        return;
    TFormOxBase::reject();
}
#include "moc_OxFormWizardBase.cpp"
