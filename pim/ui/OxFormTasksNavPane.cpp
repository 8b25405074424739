/*
 * Gathers the choices of a task filter (due range, status, repositories, categories, keywords) and
 * hands them in one call to the tasks pane. Changing a control only enables the apply button; its
 * click, or the end of LoadSettings when a pane already exists, runs ApplyFilters, which reads the
 * controls afresh. LoadSettings fills the lists and has to run before the status and repository
 * choices mean anything. The repository combo knows only row numbers, so a parallel id list filled
 * together with it turns rows into ids. Checked repositories are stored through the tasks handler
 * when their popup closes.
 */
#include "OxFormTasksNavPane.h"

#include "OxLocalize.h"
#include "OxPaneTasks.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUTasksCmdH.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

const QString CheckedReposIdsKey = QStringLiteral("CheckedReposIds");

// May return null, so LoadSettings and StoreCheckedRepositories test the result before they touch
// its settings.
TOxTasksCmdH* Handler()
{
    return TOxTasksCmdH::Instance();
}

} // namespace

// ---- The pane ----

TFormTasksNavPane::TFormTasksNavPane(QWidget* parent)
    : TFormOxBase(parent)
    , FTitle(new QLabel(QStringLiteral("Tasks"), this))
    , FViewTitle(new QLabel(QStringLiteral("Current View"), this))
    , FStatusLabel(new QLabel(QStringLiteral("Having status:"), this))
    , FStatus(new QComboBox(this))
    , FReposLabel(new QLabel(QStringLiteral("Repositories:"), this))
    , FRepositories(new TOxCheckComboBox(this))
    , FCategoriesLabel(new QLabel(QStringLiteral("In Categories:"), this))
    , FCategoryCombo(new TOxCheckComboBox(this))
    , FKeywordsLabel(new QLabel(QStringLiteral("With Keywords (separate with semicolon):"), this))
    , FKeywords(new QLineEdit(this))
    , FApply(new QPushButton(QStringLiteral("Apply Filters"), this))
{
    setObjectName(QStringLiteral("FormTasksNavPane"));
    FTitle->setObjectName(QStringLiteral("PnlTitle"));
    FViewTitle->setObjectName(QStringLiteral("PnlCurrentViewTitle"));
    FViewTitle->setFrameShape(QFrame::StyledPanel);
    // The position in these two arrays is the due choice itself: DueChoiceIndex returns it,
    // DueChoice looks a button up by it and InitializeForm adds it to a text number. A new or
    // moved entry must keep all of them in step.
    const char* dueNames[] = { "RBAllTasks", "RBOverdue", "RBDueToday", "RBDue7Days", "RBDue30Days" };
    const QStringList dueTexts = { QStringLiteral("All tasks"), QStringLiteral("Overdue"), QStringLiteral("Due today"),
        QStringLiteral("Due within 7 days"), QStringLiteral("Due within 30 days") };
    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    for (int i = 0; i < 5; ++i) {
        auto* button = new QRadioButton(dueTexts.at(i), body);
        button->setObjectName(QLatin1String(dueNames[i]));
        // The clicked signal comes from the user's click and not from setChecked, so the
        // preselection of the first button below leaves the apply button disabled.
        connect(button, &QRadioButton::clicked, this, &TFormTasksNavPane::FilterChanged);
        FDue << button;
        form->addWidget(button);
    }
    FDue.first()->setChecked(true);
    FStatusLabel->setObjectName(QStringLiteral("LblHavingStatus"));
    FStatus->setObjectName(QStringLiteral("CboStatus"));
    FReposLabel->setObjectName(QStringLiteral("lblRepositories"));
    FRepositories->setObjectName(QStringLiteral("cboRepositories"));
    FCategoriesLabel->setObjectName(QStringLiteral("lblInCategories"));
    FCategoryCombo->setObjectName(QStringLiteral("cbCategories"));
    FCategoryCombo->EmptySelectionText = QStringLiteral("<Any category>");
    FKeywordsLabel->setObjectName(QStringLiteral("lblWithKeywords"));
    FKeywords->setObjectName(QStringLiteral("edKeywords"));
    FApply->setObjectName(QStringLiteral("btnApplyFilters"));
    FApply->setDefault(true);
    FApply->setEnabled(false);
    // Adding the widgets to this layout moves them from the pane to the scrolled body, so they
    // scroll together with the due buttons.
    for (QWidget* widget : std::initializer_list<QWidget*> { FStatusLabel, FStatus, FReposLabel, FRepositories,
             FCategoriesLabel, FCategoryCombo, FKeywordsLabel, FKeywords, FApply })
        form->addWidget(widget);
    form->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTitle);
    layout->addWidget(FViewTitle);
    layout->addWidget(scroll);

    connect(FStatus, &QComboBox::currentIndexChanged, this, &TFormTasksNavPane::FilterChanged);
    connect(FRepositories, &TOxCheckComboBox::ChecksChanged, this, &TFormTasksNavPane::FilterChanged);
    connect(FCategoryCombo, &TOxCheckComboBox::ChecksChanged, this, &TFormTasksNavPane::FilterChanged);
    connect(FKeywords, &QLineEdit::textChanged, this, &TFormTasksNavPane::FilterChanged);
    connect(FApply, &QPushButton::clicked, this, [this] {
        // Exceptions must not travel through Qt's signal delivery, so the slot reports them
        // itself.
        try {
            if (OnShowTasksPane)
                OnShowTasksPane();
            // Runs after the callback, so that a pane which the callback brings up is found by
            // TasksPane here. The button is disabled only once this succeeded; after an exception
            // it stays enabled and the user can try again.
            ApplyFilters();
            FApply->setEnabled(false);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    connect(FRepositories, &TOxCheckComboBox::PopupOpening, this, [this] {
        try {
            // The checks are saved as ids before the refill, because a repository may get another
            // row when the list is rebuilt. With B checked in row 1 and A gone from the list, B is
            // checked again in its new row 0. A checked repository that is no longer listed drops
            // out of the selection.
            const QStringList checked = GetCheckedRepositories();
            FillRepositories();
            SetCheckedRepositories(checked);
        } catch (const std::exception&) {
            // The list stays as it was.
        }
    });
    connect(FRepositories, &TOxCheckComboBox::CloseUp, this, &TFormTasksNavPane::StoreCheckedRepositories);
    connect(FCategoryCombo, &TOxCheckComboBox::PopupOpening, this, [this] {
        // While the popup is open the rows carry the longer texts made with the "not in master
        // list" note; closing puts the short ones back. Replacing the items is no user edit, hence
        // the blocked signals, and the checks are restored from FCategories, whose entries match
        // the rows by index.
        const QSignalBlocker blocker(FCategoryCombo);
        FCategoryCombo->SetItems(FCategories.ComboTexts(true, QStringLiteral("(Not in Master Category List)")));
        for (int i = 0; i < FCategories.Entries().size(); ++i)
            FCategoryCombo->SetChecked(i, FCategories.Entries().at(i).Checked);
    });
    connect(FCategoryCombo, &TOxCheckComboBox::CloseUp, this, [this] {
        // Must come before SetItems: FCategories keeps the checks between popups, and the loop
        // below restores them from there.
        FCategories.ReadChecks(FCategoryCombo->CheckStates());
        const QSignalBlocker blocker(FCategoryCombo);
        FCategoryCombo->SetItems(FCategories.ComboTexts(false, QString()));
        for (int i = 0; i < FCategories.Entries().size(); ++i)
            FCategoryCombo->SetChecked(i, FCategories.Entries().at(i).Checked);
    });
}

void TFormTasksNavPane::InitializeForm()
{
    FTitle->setText(GetLocalizedText(1209, FTitle->text()));
    FViewTitle->setText(GetLocalizedText(1210, FViewTitle->text()));
    // The text numbers of the due buttons are consecutive in button order: button 0 takes 1211,
    // button 2 ("Due today") 1213 and button 4 1215. The next number, 1216, belongs to the status
    // label.
    for (int i = 0; i < FDue.size(); ++i)
        FDue[i]->setText(GetLocalizedText(quint16(1211 + i), FDue[i]->text()));
    FStatusLabel->setText(GetLocalizedText(1216, FStatusLabel->text()));
    FKeywordsLabel->setText(GetLocalizedText(1217, FKeywordsLabel->text()));
    FCategoryCombo->EmptySelectionText = GetLocalizedText(1219, FCategoryCombo->EmptySelectionText);
}

void TFormTasksNavPane::FilterChanged()
{
    FApply->setEnabled(true);
}

// The child widgets are deleted by the base class destructor, when the lambdas connected above
// could no longer use this pane's members. Null for signal and slot removes every connection from
// the combo to this pane, lambdas included, since they were connected with this as their context.
TFormTasksNavPane::~TFormTasksNavPane()
{
    // The combo boxes close up when the dialog hides them on its way out,
    // after this pane's members are gone.
    disconnect(FRepositories, nullptr, this, nullptr);
    disconnect(FCategoryCombo, nullptr, this, nullptr);
}

// Rebuilds the id list and the combo rows together, so that row i always stands for FReposIds[i].
// The default repository comes first, which LoadSettings relies on; without a default id both
// lists end up empty. The new rows' checks are left to the caller, who follows up with
// SetCheckedRepositories.
void TFormTasksNavPane::FillRepositories()
{
    FReposIds.clear();
    QStringList captions;
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    const QString defaultId = controller ? controller->GetDefaultRepositoryId() : QString();
    if (!defaultId.isEmpty()) {
        FReposIds << defaultId;
        captions << GetLocalizedText(1105, QStringLiteral("Core"));
        for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
            const QString id = infoSvcs->GetRepositoryId();
            if (id == defaultId)
                continue;
            // The repository's item in the default repository names it.
            QString caption;
            // A repository without an item or with an empty caption is left out of both lists,
            // which keeps them the same length. With default A and open repositories A, B and C,
            // where C has no caption, the ids are A, B.
            if (auto item = FindItem(MakeRQId(defaultId, id));
                item && GetItemCaption(item, caption) && !caption.isEmpty()) {
                FReposIds << id;
                captions << caption;
            }
        }
    }
    const QSignalBlocker blocker(FRepositories);
    FRepositories->SetItems(captions);
}

// Sets every row, so rows whose id is not in the list are unchecked, and ids without a row are
// ignored. With rows A, B and the ids B, X only B ends up checked. Signals are blocked because
// this is not a user's filter change.
void TFormTasksNavPane::SetCheckedRepositories(const QStringList& ids)
{
    const QSignalBlocker blocker(FRepositories);
    for (int i = 0; i < FRepositories->Count(); ++i)
        FRepositories->SetChecked(i, ids.contains(FReposIds.value(i)));
}

// The ids come in row order, not in the order of checking, so the same selection over the same
// rows gives the same text to store.
QStringList TFormTasksNavPane::GetCheckedRepositories() const
{
    QStringList ids;
    for (int i = 0; i < FRepositories->Count() && i < FReposIds.size(); ++i)
        if (FRepositories->Checked(i))
            ids << FReposIds.at(i);
    return ids;
}

void TFormTasksNavPane::LoadSettings()
{
    try {
        TOxTasksCmdH* handler = Handler();
        // Without a handler the stored text is empty, and the fallback below then checks the first
        // row.
        const QString stored = handler ? handler->Settings.GetValue(CheckedReposIdsKey) : QString();
        FillRepositories();
        SetCheckedRepositories(OxReposIdsFromCommaText(stored));
        // Also reached when none of the stored repositories is listed now. Row 0 is the default
        // repository; the fallback is not written to the settings here.
        if (GetCheckedRepositories().isEmpty() && FRepositories->Count() > 0) {
            const QSignalBlocker blocker(FRepositories);
            FRepositories->SetChecked(0, true);
        }
        {
            const QSignalBlocker blocker(FStatus);
            FStatus->clear();
            QStringList statuses;
            TOxTasksCmdH::GetStatusTexts(statuses);
            // The "any" entry takes index 0, so the first status text is at index 1. CurrentFilter
            // passes this index on unchanged, which makes the order of the entries part of the
            // filter's meaning.
            FStatus->addItem(GetLocalizedText(1218, QStringLiteral("<Any status>")));
            FStatus->addItems(statuses);
            FStatus->setCurrentIndex(0);
        }
        FCategories.MergeMasterList(MasterCategories ? MasterCategories() : QStringList());
        {
            const QSignalBlocker blocker(FCategoryCombo);
            FCategoryCombo->SetItems(FCategories.ComboTexts(false, QString()));
        }
        // Comes last because ApplyFilters reads the controls filled above. Without a pane nothing
        // is applied yet.
        if (TasksPane && TasksPane())
            ApplyFilters();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TFormTasksNavPane::StoreCheckedRepositories()
{
    try {
        TOxTasksCmdH* handler = Handler();
        if (!handler)
            return;
        const QString text = OxReposIdsToCommaText(GetCheckedRepositories());
        // Compares first, so that opening and closing the popup without a change does not save the
        // settings again.
        if (text != handler->Settings.GetValue(CheckedReposIdsKey)) {
            handler->Settings.SetValue(CheckedReposIdsKey, text);
            handler->SaveSettings();
        }
    } catch (const std::exception&) {
        // The choice is stored at the next close-up.
    }
}

int TFormTasksNavPane::DueChoiceIndex() const
{
    for (int i = 0; i < FDue.size(); ++i)
        if (FDue.at(i)->isChecked())
            return i;
    return tdcAllTasks;
}

QRadioButton* TFormTasksNavPane::DueChoice(TOxTaskDueChoice choice) const
{
    // Gives null for a choice that has no button, as QList::value does outside its range.
    return FDue.value(choice);
}

TOxTaskViewFilter TFormTasksNavPane::CurrentFilter() const
{
    // The due ranges are counted from this moment, so it is taken anew at each call. Now, when
    // set, replaces the system clock.
    return OxTaskViewFilter(DueChoiceIndex(), FStatus->currentIndex(), Now ? Now() : QDateTime::currentDateTime());
}

QStringList TFormTasksNavPane::CurrentKeywordPaths() const
{
    return OxTaskKeywordPaths(FKeywords->text());
}

// Does nothing without a pane. Exceptions from SetFilters pass to the caller; ApplyFiltersReported
// is the variant that shows them instead.
void TFormTasksNavPane::ApplyFilters()
{
    TPaneTasks* pane = TasksPane ? TasksPane() : nullptr;
    if (!pane)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so each one set needs exactly one restore. The destructor
    // provides it even when SetFilters throws.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    pane->SetFilters(GetCheckedRepositories(), CurrentFilter(), CurrentKeywordPaths(), CurrentCategories());
}

void TFormTasksNavPane::ApplyFiltersReported()
{
    try {
        ApplyFilters();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}
#include "moc_OxFormTasksNavPane.cpp"
