/*
 * Lets the user find keywords in a repository's index, gather several of them and show the items
 * that carry them. Rows selected in FKeywords and the keywords in FSelected are separate: LookFor
 * only moves the row selection as the user types, CollectSelection turns the selected rows into
 * ids, and ApplyFilter hands those ids to ResultLists. FModel supplies the rows for the repository
 * chosen in the combo box. Changes reported through FObserver set FPending, and the list is then
 * read again at once if it is visible, or by the next LoadIfNeeded.
 */
#include "OxPaneKwdIndexLookup.h"

#include "OxFormCvItemList.h"
#include "OxLocalize.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUSearchCommandsUi.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Help topic of the pane and of the errors ApplyFilter reports.
constexpr int HelpContext = 110;

// The list's own type-ahead asks the keyword index for the position, so it
// never reads the rows one by one.
class TOxKeywordListView : public QListView {
public:
    TOxKeywordListView(TOxKwdIndexModel& model, QWidget* parent)
        : QListView(parent)
        , FModel(model)
    {
    }
    void keyboardSearch(const QString& search) override
    {
        // A negative row means that nothing was found; the current row then stays where it is.
        const int row = FModel.FindRow(search);
        if (row >= 0)
            setCurrentIndex(FModel.index(row));
    }

private:
    TOxKwdIndexModel& FModel;
};

} // namespace

TPaneKwdIndexLookup::TPaneKwdIndexLookup(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("PaneKwdIndexLookup"));
    FBack = new QWidget(this);
    FBack->setObjectName(QStringLiteral("PnlKwdLookupBack"));
    FBack->setProperty("helpContext", HelpContext);
    auto* layout = new QGridLayout(FBack);
    FRepository = new QComboBox(FBack);
    FRepository->setObjectName(QStringLiteral("cboRepository"));
    layout->addWidget(new QLabel(QStringLiteral("Repository:"), FBack), 0, 0);
    layout->addWidget(FRepository, 0, 1);
    FLookFor = new QLineEdit(FBack);
    FLookFor->setObjectName(QStringLiteral("edLookFor"));
    FRecent = new QComboBox(FBack);
    FRecent->setObjectName(QStringLiteral("CBLookFor"));
    FRecent->setEditable(true);
    auto* lookFor = new QLabel(GetLocalizedText(1104, QStringLiteral("Look for:")), FBack);
    lookFor->setBuddy(FLookFor);
    layout->addWidget(lookFor, 1, 0);
    layout->addWidget(FLookFor, 1, 1);
    layout->addWidget(FRecent, 2, 1);
    FKeywords = new TOxKeywordListView(FModel, FBack);
    FKeywords->setObjectName(QStringLiteral("LBKeywords"));
    FKeywords->setModel(&FModel);
    FKeywords->setUniformItemSizes(true);
    FKeywords->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FKeywords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(FKeywords, 3, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Selected Keywords:"), FBack), 4, 0, 1, 2);
    FMemo = new QPlainTextEdit(FBack);
    FMemo->setObjectName(QStringLiteral("MemoKwds"));
    FMemo->setReadOnly(true);
    FMemo->setMaximumHeight(60);
    layout->addWidget(FMemo, 5, 0, 1, 2);
    FClear = new QPushButton(QStringLiteral("&Clear Selection"), FBack);
    FClear->setObjectName(QStringLiteral("actClearSelection"));
    FApply = new QPushButton(QStringLiteral("A&pply Filter"), FBack);
    FApply->setObjectName(QStringLiteral("actApplyFilter"));
    layout->addWidget(FClear, 6, 0);
    layout->addWidget(FApply, 6, 1);
    layout->setRowStretch(3, 1);
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->addWidget(FBack);

    // The two filters feed eventFilter, which handles typing in the look-for box and the Enter and
    // arrow keys in the list.
    FLookFor->installEventFilter(this);
    FKeywords->installEventFilter(this);
    connect(FClear, &QPushButton::clicked, this, &TPaneKwdIndexLookup::ClearSelection);
    connect(FApply, &QPushButton::clicked, this, &TPaneKwdIndexLookup::ApplyFilter);
    connect(FKeywords, &QListView::clicked, this, [this] {
        CollectSelection();
        ShowMemo();
    });
    connect(FKeywords, &QListView::doubleClicked, this, [this] {
        CollectSelection();
        ShowMemo();
        if (FSelected.Count() > 0)
            ApplyFilter();
    });
    // Connected after setModel, because setModel gives the view a new selection model and a
    // connection to the earlier one would not report anything.
    connect(FKeywords->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    // activated comes only from a choice by the user, so filling the combo boxes from code starts
    // no reload and no search.
    connect(FRepository, &QComboBox::activated, this, [this] { Reload(); });
    connect(FRecent, &QComboBox::activated, this, &TPaneKwdIndexLookup::RecentChosen);
    connect(&FModel, &TOxKwdIndexModel::FetchFailed, this,
        [](const QString& message) { OxMessageDlg(message, mtError, mbOK); });

    // The callbacks are all in place before Attach, so the observer never meets a half-filled set.
    // They capture this, which is why the destructor detaches.
    FObserver.ShownRepositoryId = [this] { return ChosenRepositoryId(); };
    FObserver.OnPending = [this] { FPending = true; };
    FObserver.IsPending = [this] { return FPending; };
    FObserver.OnTimer = [this] { ReloadIfVisible(); };
    FObserver.Attach();
    UpdateActions();
}

TPaneKwdIndexLookup::~TPaneKwdIndexLookup()
{
    FObserver.Detach();
}

// The combo box itself is the store of recent searches; there is no second list to keep in step.
QStringList TPaneKwdIndexLookup::RecentSearches() const
{
    QStringList recent;
    for (int i = 0; i < FRecent->count(); ++i)
        recent << FRecent->itemText(i);
    return recent;
}

// Empties the model without reading the index; the reading is left to LoadIfNeeded or Reload.
void TPaneKwdIndexLookup::Initialize()
{
    FModel.Clear();
    FillRepositories();
}

// Rebuilds the chooser. FRepositoryIds runs parallel to the combo box, entry by entry, so both
// must be extended together; entry 0 is the default repository. A repository whose item or caption
// cannot be found is left out of both.
void TPaneKwdIndexLookup::FillRepositories()
{
    // Taken before clear(), which would leave no current entry to read.
    const QString chosen = ChosenRepositoryId();
    FRepository->clear();
    FRepositoryIds.clear();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    const QString defaultId = controller ? controller->GetDefaultRepositoryId() : QString();
    FRepository->addItem(GetLocalizedText(1105, QStringLiteral("Core")));
    FRepositoryIds << defaultId;
    try {
        for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
            const QString id = infoSvcs->GetRepositoryId();
            // The default repository already stands in entry 0 and would otherwise be listed
            // twice.
            if (id == defaultId)
                continue;
            QString caption;
            auto reposItem = FindItem(MakeRQId(defaultId, id));
            if (reposItem && GetItemCaption(reposItem, caption)) {
                FRepository->addItem(caption);
                FRepositoryIds << id;
            }
        }
    } catch (const std::exception&) {
        // The chooser keeps what it could list.
    }
    // Returns to the earlier choice if it is still listed. Otherwise indexOf gives -1 and max
    // turns that into 0, the default repository.
    FRepository->setCurrentIndex(std::max(0, int(FRepositoryIds.indexOf(chosen))));
}

// Gives an empty string when the combo box has no current entry, so callers need no range check.
QString TPaneKwdIndexLookup::ChosenRepositoryId() const
{
    const int index = FRepository->currentIndex();
    return index >= 0 && index < FRepositoryIds.size() ? FRepositoryIds[index] : QString();
}

void TPaneKwdIndexLookup::LoadIfNeeded()
{
    if (!FModel.EverLoaded() || FPending)
        Reload();
}

void TPaneKwdIndexLookup::Reload()
{
    FModel.Reload(KwdIndexSourceOf(ChosenRepositoryId()));
    // The rows are now up to date with the reported changes, so LoadIfNeeded need not read them
    // again.
    FPending = false;
    UpdateActions();
}

void TPaneKwdIndexLookup::ReloadIfVisible()
{
    // Set before the visibility test, so that an early return leaves the reload owed to the next
    // LoadIfNeeded.
    FPending = true;
    // IsPageActive is optional; when it is not set, being enabled and visible is enough.
    if (!isEnabled() || !FBack->isVisible() || (IsPageActive && !IsPageActive()))
        return;
    const int focused = FKeywords->currentIndex().row();
    Reload();
    // The position is kept by row number, not by keyword. If row 7 was current and only 5 rows are
    // left, no row is made current.
    if (focused >= 0 && focused < FModel.rowCount())
        FKeywords->setCurrentIndex(FModel.index(focused));
}

// Rebuilds FSelected from the selected rows each time, so a row deselected since the last call
// drops out. Rows without a keyword, or whose keyword has no id in the chosen repository, are
// passed over.
void TPaneKwdIndexLookup::CollectSelection()
{
    FSelected.Clear();
    const TOxKwdIndexSource source = KwdIndexSourceOf(ChosenRepositoryId());
    for (const QModelIndex& index : FKeywords->selectionModel()->selectedIndexes()) {
        const QString full = FModel.FullKeyword(index.row());
        qint32 id = 0;
        // The lookup needs the full keyword; the display name is used only for the caption.
        if (!full.isEmpty() && source.FindId && source.FindId(full, id))
            FSelected.Add(id, KwdDisplayName(full));
    }
    UpdateActions();
}

void TPaneKwdIndexLookup::ShowMemo()
{
    FMemo->setPlainText(FSelected.Caption());
}

void TPaneKwdIndexLookup::UpdateActions()
{
    FApply->setEnabled(FSelected.Count() > 0);
    // Rows can be selected without having been collected yet, as after typing in the look-for box,
    // and Clear must be available for those too.
    FClear->setEnabled(FSelected.Count() > 0 || FKeywords->selectionModel()->hasSelection());
}

// Moves the selection to the row that fits the typed text, without collecting it. Rows passed over
// while typing are deselected, but collected ones stay: after Enter on row 2, typing on to row 9
// leaves both selected, and the next Enter collects both.
void TPaneKwdIndexLookup::LookFor(const QString& typed)
{
    const int row = FModel.FindRow(NormalizeKwdLookFor(typed));
    QItemSelectionModel* selection = FKeywords->selectionModel();
    const QModelIndex focused = FKeywords->currentIndex();
    if (row == focused.row() && focused.isValid() && selection->isSelected(focused))
        return;
    if (focused.isValid()) {
        const TOxKwdIndexSource source = KwdIndexSourceOf(ChosenRepositoryId());
        qint32 id = 0;
        const QString full = FModel.FullKeyword(focused.row());
        // Without an id the row cannot be in FSelected, so it is deselected as well.
        if (!(source.FindId && source.FindId(full, id) && FSelected.Contains(id)))
            selection->select(focused, QItemSelectionModel::Deselect);
    }
    if (row >= 0) {
        // Plain Select adds this row to the selection; the view's own setCurrentIndex could drop
        // the collected rows.
        selection->setCurrentIndex(FModel.index(row), QItemSelectionModel::Select);
        FKeywords->scrollTo(FModel.index(row));
    }
}

bool TPaneKwdIndexLookup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FLookFor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The filter sees the key before the box does, so the coming text is worked out here. With
        // the caret at the end of "key", typing w looks up "keyw", and Backspace after that looks
        // up "key" again.
        QString text = FLookFor->text();
        if (key->key() == Qt::Key_Backspace)
            text.chop(1);
        else if (!FLookFor->hasSelectedText() && !enter && !key->text().isEmpty() && key->text().at(0).isPrint())
            text += key->text();
        LookFor(text);
        if (enter) {
            const QString before = FSelected.Caption();
            CollectSelection();
            ShowMemo();
            FLookFor->selectAll();
            // The first Enter collects and changes the caption; a second Enter changes nothing
            // more, so the captions match and the filter is applied.
            if (FSelected.Count() > 0 && before.compare(FSelected.Caption(), Qt::CaseInsensitive) == 0)
                ApplyFilter();
            return true;
        }
    } else if (watched == FLookFor && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete is handled on release, when the box has already changed and its text can be read
        // directly.
        LookFor(FLookFor->text());
    } else if (watched == FKeywords && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The press is swallowed because Enter is acted on at release, below.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    } else if (watched == FKeywords && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up || key == Qt::Key_Down
            || key == Qt::Key_Home || key == Qt::Key_End) {
            // By the time the key is released, the view has moved its selection, so the rows
            // collected are the new ones.
            CollectSelection();
            ShowMemo();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FApply->isEnabled())
                ApplyFilter();
        }
    }
    return TFormOxBase::eventFilter(watched, event);
}

void TPaneKwdIndexLookup::ApplyFilter()
{
    if (FSelected.Count() == 0)
        return;
    const QModelIndex focused = FKeywords->currentIndex();
    // Only a current row that is also selected goes into the recent searches; the filter itself
    // runs either way.
    if (focused.isValid() && FKeywords->selectionModel()->isSelected(focused)) {
        QStringList recent = RecentSearches();
        AddRecentKwdSearch(recent, KwdDisplayName(FModel.FullKeyword(focused.row())));
        FRecent->clear();
        FRecent->addItems(recent);
        // Filling the box and setting its index from code does not emit activated, so RecentChosen
        // is not called.
        FRecent->setCurrentIndex(0);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (ResultLists)
            ResultLists->ShowKeywordResults(ChosenRepositoryId(), FSelected.Ids(), FSelected.Caption());
    } catch (const std::exception& error) {
        // The wait cursor goes before the message is shown, and this path returns, so it is
        // restored once only.
        QApplication::restoreOverrideCursor();
        ShowExceptionMessage(error, HelpContext);
        return;
    }
    QApplication::restoreOverrideCursor();
}

void TPaneKwdIndexLookup::ClearSelection()
{
    // FSelected is emptied first, because clearSelection makes the view report a change and
    // UpdateActions then already counts zero keywords.
    FSelected.Clear();
    FMemo->clear();
    FKeywords->clearSelection();
    UpdateActions();
}

// Jumps to a recent keyword and collects it along with the rows already selected. A keyword that
// the index shown does not find changes nothing.
void TPaneKwdIndexLookup::RecentChosen(int index)
{
    if (index < 0)
        return;
    const QString text = FRecent->itemText(index);
    const int row = FModel.FindRow(text);
    if (row < 0)
        return;
    FKeywords->selectionModel()->setCurrentIndex(FModel.index(row), QItemSelectionModel::Select);
    FKeywords->scrollTo(FModel.index(row), QAbstractItemView::PositionAtTop);
    // Setting the text sends no key event, so LookFor does not run and the selection made above
    // stays.
    FLookFor->setText(text);
    CollectSelection();
    ShowMemo();
}

#include "moc_OxPaneKwdIndexLookup.cpp"
